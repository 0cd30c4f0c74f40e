#pragma once
// What an export run writes and how: the format, the destination and the options of its values.
#include "export/FieldValues.h"
#include "text/CodePage.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A format, known by its word: as --format and Python's export take it, as corvane.ini keeps it, and as the
// format registry (export/FormatRegistry.h) finds what writes it and what the front ends say of it.
class TOutputFormat {
public:
    constexpr TOutputFormat() = default;
    // Words are literals of the program, so that a format never outlives its text; a word a user typed is
    // found in the registry instead.
    consteval explicit TOutputFormat(std::string_view word) : word_(word) {}

    constexpr std::string_view Word() const { return word_; }
    friend constexpr bool operator==(const TOutputFormat&, const TOutputFormat&) = default;

    // The formats of this program, for callers that name one.
    static const TOutputFormat Delimited;  // "csv": one delimited text file per form
    static const TOutputFormat Jsonl;      // "jsonl": one JSON Lines file per form
    static const TOutputFormat Sqlite;     // "sqlite": one SQLite file for the run
    static const TOutputFormat Xlsx;       // "xlsx": one workbook for the run
    static const TOutputFormat PostgreSql; // "postgresql": one SQL script for the run

private:
    std::string_view word_ = "csv";
};

inline constexpr TOutputFormat TOutputFormat::Delimited{"csv"};
inline constexpr TOutputFormat TOutputFormat::Jsonl{"jsonl"};
inline constexpr TOutputFormat TOutputFormat::Sqlite{"sqlite"};
inline constexpr TOutputFormat TOutputFormat::Xlsx{"xlsx"};
inline constexpr TOutputFormat TOutputFormat::PostgreSql{"postgresql"};

// The destination that names standard output.
inline constexpr std::string_view kStandardOutputName = "-";

struct TExportOptions {
    TOutputFormat Format = TOutputFormat::Delimited;
    // Per-form formats: the directory of the files. One-file formats: the file. "-": standard output (one
    // form, or a one-file format that streams).
    std::string Destination;
    std::string Extension = "csv"; // the files of a format that takes a chosen extension (delimited text)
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
    // Also the whole records a data file holds past the dictionary's count (a count left stale); without
    // it they are counted and named in a warning only.
    bool BeyondCount = false;
};

// A usage problem of options, in one line, or nullopt: an extension holding a separator or a NUL, or
// equal to "." or ".."; a delimiter that is CR, LF, NUL or a double quote; a schema name longer than the 63
// bytes PostgreSQL keeps of a name (two schemas differing past them would be one on the server).
std::optional<std::string> CheckExportOptions(const TExportOptions& options);

// "live", "deleted", "all" for 'L', 'D', 'A'; "none" for any other letter (which takes no record).
std::string_view SelectionName(char selection);
// The selection letter of "live", "deleted" or "all" (lower case, as the command line, the Python module
// and the settings write them), or nullopt.
std::optional<char> SelectionByName(std::string_view word);
// The date order of "british", "american", "metric" or "iso" (lower case), or nullopt.
std::optional<TDateOrder> DateOrderByName(std::string_view word);

// The file of a JSON Lines run, beside the forms' files, that lists the values written as null because their
// column's type cannot hold them.
inline constexpr std::string_view kRejectedJsonlFile = "_rejected.jsonl";

} // namespace corvane
