/*
 * Registers the SQLite format by passing the registry to its own registration.
 */
#include "formats/Formats.h"

#include "formats/sqlite/SqliteExport.h"

namespace corvane {

void RegisterSqliteIfBuilt(TFormatRegistry& registry) {
    RegisterSqliteFormat(registry);
}

} // namespace corvane
