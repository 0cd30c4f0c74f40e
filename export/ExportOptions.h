#pragma once
// What an export run writes and how: the format, the destination and the options of its values.
#include "export/FieldValues.h"
#include "text/CodePage.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

enum class TOutputFormat {
    Delimited,  // one delimited text file per form
    Jsonl,      // one JSON Lines file per form
    Sqlite,     // one SQLite file for the run
    Xlsx,       // one workbook for the run
    PostgreSql, // one SQL script for the run
};

// True for the formats that write the whole run into one file (Destination names that file).
bool IsOneFileFormat(TOutputFormat format);
// "csv", "jsonl", "sqlite", "xlsx", "postgresql"; "unknown" for a value of none of them.
std::string_view FormatName(TOutputFormat format);
std::optional<TOutputFormat> FormatByName(std::string_view name);

// The destination that names standard output.
inline constexpr std::string_view kStandardOutputName = "-";

struct TExportOptions {
    TOutputFormat Format = TOutputFormat::Delimited;
    // Per-form formats: the directory of the files. One-file formats: the file. "-": standard output (one
    // form, or a one-file format that can stream).
    std::string Destination;
    std::string Extension = "csv"; // delimited files only
    char Delimiter = ',';
    std::string HeadingQualifier; // written before and after every heading name
    TDateOrder OutputDateOrder = TDateOrder::British;
    int NumericNull = 0; // 0: an empty number is "0"; otherwise nothing
    // nullopt: the bytes as stored for delimited text, DefaultCodePage of the version for the typed formats.
    std::optional<TCodePage> Encoding;
    std::string ShortDateFormat; // for day-count dates; empty: the locale's
    // PostgreSQL script: tables in this schema (empty: none), and DROP TABLE before each CREATE.
    std::string Schema;
    bool DropTables = false;
};

// A usage problem of options, in one line, or nullopt: an extension holding a separator or a NUL, or
// equal to "." or ".."; a delimiter that is CR, LF, NUL or a double quote.
std::optional<std::string> CheckExportOptions(const TExportOptions& options);

// "live", "deleted", "all" for 'L', 'D', 'A'; "none" for any other letter (which takes no record).
std::string_view SelectionName(char selection);

// The file of a JSON Lines run, beside the forms' files, that lists the values written as null because their
// column's type cannot hold them.
inline constexpr std::string_view kRejectedJsonlFile = "_rejected.jsonl";

} // namespace corvane
