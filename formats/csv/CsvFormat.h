#pragma once
// The registration of delimited text: one file per form, its extension and delimiter chosen by the run.

#include "export/FormatRegistry.h"

namespace corvane {

// Adds TOutputFormat::Delimited to registry.
void RegisterCsvFormat(TFormatRegistry& registry);

} // namespace corvane
