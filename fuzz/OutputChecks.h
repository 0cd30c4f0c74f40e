#pragma once
// Strict readers of what the export formats write, for the export fuzz target: each answers whether the
// output keeps the promise of its format, and what it holds (records, fields, members), so that the target
// can compare the formats of one run with each other and with the run's results.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::fuzz {

// One field of delimited text as it stands in the text: Text is what lies between the delimiters, without the
// enclosing quotes of a quoted field, whose quotes inside stay doubled.
struct DelimitedField {
    std::string_view Text;
    bool Quoted = false;

    // The field's value: Text with each doubled quote made one.
    std::string Value() const;
};

// The records of delimited text: the fields of every record in text order, and where each record ends.
struct DelimitedRecords {
    std::vector<DelimitedField> Fields;
    std::vector<std::size_t> Ends; // per record, one past its last field

    std::size_t Count() const { return Ends.size(); }
    std::span<const DelimitedField> Record(std::size_t record) const {
        const std::size_t begin = record == 0 ? 0 : Ends[record - 1];
        return std::span<const DelimitedField>(Fields).subspan(begin, Ends[record] - begin);
    }
};

// Delimited text as RFC 4180 reads it with the given delimiter: records end with CR LF; a field that begins
// with a double quote runs to the next lone quote (quotes inside doubled, delimiters and line breaks kept);
// any other field holds no quote, CR or LF. Returns the records, whose fields view text, or nothing (and
// why) when text breaks a rule: a quote inside an unquoted field, text after a closing quote, a CR or LF
// outside quotes that is not a record's end, a quote left open, or a last record without its line end.
std::optional<DelimitedRecords> SplitDelimited(std::string_view text, char delimiter, std::string& why);

// A string read from JSON: a view of the text read where the string held no escape, else its unescaped copy.
struct JsonText {
    std::string_view Raw;
    std::string Unescaped;
    bool Escaped = false;

    std::string_view View() const { return Escaped ? std::string_view(Unescaped) : Raw; }
};

// One member of a JSON object: its name and value (a string unescaped, any other value as written), and
// whether the value is null. They view the line read, so hold as long as it does.
struct JsonMember {
    JsonText Name;
    JsonText Value;
    bool Null = false;
};

// One line of JSON Lines (without its LF): a JSON object (RFC 8259, strings well-formed UTF-8) and nothing
// after it but blanks. Reads its members in order into members, reusing the ones of the line before (a run
// of many lines allocates little); false (and why) when the line is no such object.
bool ParseJsonObject(std::string_view line, std::vector<JsonMember>& members, std::string& why);

// One COPY block of a PostgreSQL script: the table named (unquoted), its count of columns and of rows, and
// the fields of its first row as written (a NULL as "\N", other fields still escaped). Every row is checked
// alike; only the first is kept.
struct CopyBlock {
    std::string Table;
    std::size_t ColumnCount = 0;
    std::size_t RowCount = 0;
    std::vector<std::string_view> FirstRow;
};

// Every COPY ... FROM stdin block of script, whose fields view it. Returns nothing (and why) when one breaks
// the text format: a row whose field count is not the column count, a backslash that starts no escape, or a
// block without its end line "\.".
std::optional<std::vector<CopyBlock>> ReadCopyBlocks(std::string_view script, std::string& why);

// The rows of the worksheet named sheetName of a workbook file, by their row numbers (1-based) in file
// order. Nothing (and why) when the file is no workbook, has no such sheet, or its sheet cannot be read.
std::optional<std::vector<std::int64_t>> WorksheetRows(const std::string& fileName,
                                                       const std::string& sheetName, std::string& why);

// The integers the queries give (each its first row's first column) from an SQLite file, opened once, or
// nothing (and why).
std::optional<std::vector<std::int64_t>>
SqliteIntegers(const std::string& fileName, std::span<const std::string_view> queries, std::string& why);

} // namespace corvane::fuzz
