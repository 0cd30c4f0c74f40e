#pragma once
// The formats of this build: delimited text, JSON Lines and the PostgreSQL script always, SQLite and the
// workbook where their libraries were found when the build was configured.

#include "export/ExportRun.h"

#include <string_view>
#include <vector>

namespace corvane {

// Adds every format this build has to registry.
void RegisterBuildFormats(TFormatRegistry& registry);

// The registry of every format this build has, made once.
const TFormatRegistry& BuildFormats();

// The names of BuildFormats in their order ("csv", "jsonl" ...), for the command line's --format.
std::vector<std::string_view> BuildFormatNames();

// Each adds its format when this build has it, and nothing otherwise.
void RegisterSqliteIfBuilt(TFormatRegistry& registry);
void RegisterXlsxIfBuilt(TFormatRegistry& registry);

} // namespace corvane
