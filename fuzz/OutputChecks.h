#pragma once
// Strict readers of what the export formats write, for the export fuzz target: each answers whether the
// output keeps the promise of its format, and what it holds (records, fields, members), so that the target
// can compare the formats of one run with each other and with the run's results.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::fuzz {

// Delimited text as RFC 4180 reads it with the given delimiter: records end with CR LF; a field that begins
// with a double quote runs to the next lone quote (quotes inside doubled, delimiters and line breaks kept);
// any other field holds no quote, CR or LF. Fields come back unquoted. Returns the records, or nothing (and
// why) when text breaks a rule: a quote inside an unquoted field, text after a closing quote, a CR or LF
// outside quotes that is not a record's end, a quote left open, or a last record without its line end.
std::optional<std::vector<std::vector<std::string>>> SplitDelimited(std::string_view text, char delimiter,
                                                                    std::string& why);

// One member of a JSON object: its name and value (a string unescaped, any other value as written), and
// whether the value is null.
struct JsonMember {
    std::string Name;
    std::string Value;
    bool Null = false;
};

// One line of JSON Lines (without its LF): a JSON object (RFC 8259, strings well-formed UTF-8) and nothing
// after it but blanks. Returns its members in order, or nothing (and why).
std::optional<std::vector<JsonMember>> ParseJsonObject(std::string_view line, std::string& why);
// The same into members, whose strings are reused from the line before (a run of many lines allocates
// little); false (and why) where ParseJsonObject gives nothing.
bool ParseJsonObjectInto(std::string_view line, std::vector<JsonMember>& members, std::string& why);

// One COPY block of a PostgreSQL script: the table named (unquoted), its column names, its count of rows
// and the fields of its first row (a field "\N" is a NULL, every other field unescaped). Every row is
// checked alike; only the first is kept.
struct CopyBlock {
    std::string Table;
    std::vector<std::string> Columns;
    std::size_t RowCount = 0;
    std::vector<std::optional<std::string>> FirstRow;
};

// Every COPY ... FROM stdin block of script. Returns nothing (and why) when one breaks the text format:
// a row whose field count is not the column count, a backslash that starts no escape, or a block without
// its end line "\.".
std::optional<std::vector<CopyBlock>> ReadCopyBlocks(std::string_view script, std::string& why);

// The rows of the worksheet named sheetName of a workbook file, by their row numbers (1-based) in file
// order. Nothing (and why) when the file is no workbook, has no such sheet, or its sheet cannot be read.
std::optional<std::vector<std::int64_t>> WorksheetRows(const std::string& fileName,
                                                       const std::string& sheetName, std::string& why);

// The integers the queries give (each its first row's first column) from an SQLite file, opened once, or
// nothing (and why).
std::optional<std::vector<std::int64_t>>
SqliteIntegers(const std::string& fileName, const std::vector<std::string>& queries, std::string& why);

} // namespace corvane::fuzz
