#pragma once
// The formats of this build: delimited text, JSON Lines and the PostgreSQL script always, SQLite, the
// workbook and the load through ODBC where their libraries were found when the build was configured. The
// front ends take their lists of formats, and what they say of each, from here.

#include "export/ExportOptions.h"
#include "export/FormatRegistry.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Adds every format this build has to registry, in the order the front ends list them.
void RegisterBuildFormats(TFormatRegistry& registry);

// The registry of every format this build has, made once.
const TFormatRegistry& BuildFormats();

// The words of BuildFormats in their order ("csv", "jsonl" ...).
std::vector<std::string_view> BuildFormatNames();

// The words of BuildFormats as a sentence lists them: "csv, jsonl, sqlite, xlsx or postgresql".
std::string BuildFormatList();
// words as a sentence lists them: "a, b or c".
std::string ListedInWords(const std::vector<std::string>& words);

// True for a format of this build that writes the whole run into one file (the destination names that
// file); false for a per-form one and for a format this build lacks.
bool IsOneFileFormat(TOutputFormat format);

// The directory an export of options writes into: the destination of a per-form format, the directory part
// of a one-file format's file ("" for the current directory).
std::string OutputDirectory(const TExportOptions& options);
// Creates OutputDirectory(options) with its parents when it is missing; returns it then, "" when it was there
// (or is the current directory). Throws EInOutError when it cannot be created.
std::string CreateOutputDirectory(const TExportOptions& options);

// Each adds its format when this build has it, and nothing otherwise.
void RegisterSqliteIfBuilt(TFormatRegistry& registry);
void RegisterXlsxIfBuilt(TFormatRegistry& registry);
void RegisterOdbcIfBuilt(TFormatRegistry& registry);

} // namespace corvane
