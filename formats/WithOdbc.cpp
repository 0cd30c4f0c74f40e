/*
 * Registers the ODBC format by passing the registry to its own registration.
 */
#include "formats/Formats.h"

#include "formats/odbc/OdbcExport.h"

namespace corvane {

void RegisterOdbcIfBuilt(TFormatRegistry& registry) {
    RegisterOdbcFormat(registry);
}

} // namespace corvane
