#include "formats/Formats.h"

namespace corvane {

// This build has no ODBC driver manager: the run reports the format as not available.
void RegisterOdbcIfBuilt(TFormatRegistry& /*registry*/) {}

} // namespace corvane
