/*
 * Registers the workbook format by passing the registry to its own registration.
 */
#include "formats/Formats.h"

#include "formats/xlsx/XlsxExport.h"

namespace corvane {

void RegisterXlsxIfBuilt(TFormatRegistry& registry) {
    RegisterXlsxFormat(registry);
}

} // namespace corvane
