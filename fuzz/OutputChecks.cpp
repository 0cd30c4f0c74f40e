/*
 * Parses and checks what the export formats write, so that the fuzz targets can compare each
 * output with what its format promises. It splits delimited text into fields and CR LF records,
 * reads one JSON object per line into its top-level members, and counts the tables, columns and
 * rows of a PostgreSQL script's COPY blocks. When built with zlib it reads the row numbers of a
 * worksheet out of the workbook's zip archive, and when built with SQLite it runs integer queries
 * on a database file. Malformed output is reported through why with an empty optional or false.
 * Fields, members and first rows are views into the text passed in, so that text must outlive the
 * result.
 */
#include "fuzz/OutputChecks.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#ifdef CORVANE_FUZZ_SQLITE
#include <sqlite3.h>
#endif
#ifdef CORVANE_FUZZ_XLSX
#include <zlib.h>
#endif

namespace corvane::fuzz {

// ---- Delimited text ----

std::string DelimitedField::Value() const {
    // Unquoted text, and quoted text without any quote inside, is already the value as written;
    // only a quoted field with doubled quotes needs a copy.
    if (!Quoted || Text.find('"') == std::string_view::npos) {
        return std::string(Text);
    }
    std::string value;
    value.reserve(Text.size());
    // SplitDelimited ends a quoted field at the first quote that is not doubled, so every quote
    // inside the text is the first of a pair. Keeping it and skipping the next one turns a""b into
    // a"b.
    for (std::size_t i = 0; i < Text.size(); ++i) {
        value += Text[i];
        if (Text[i] == '"') {
            ++i; // the second quote of a doubled one
        }
    }
    return value;
}

// Every record must end in CR LF. Each field is a view into text, and Ends records where each
// record stops. Empty text gives no records. A failure names the record by records.Count() at the
// moment of failure.
std::optional<DelimitedRecords> SplitDelimited(std::string_view text, char delimiter, std::string& why) {
    DelimitedRecords records;
    // Every field but the last of a record ends at a delimiter, and every record at an LF: bounds that hold
    // whatever the quotes enclose.
    const auto lineEnds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    records.Fields.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter)) +
                           lineEnds);
    records.Ends.reserve(lineEnds);
    std::size_t i = 0;
    // Returns std::nullopt, which converts to the function's optional result. This lets each fault
    // end the parse in one line.
    const auto fail = [&why, &records](const char* what) {
        why = "record " + std::to_string(records.Count()) + ": " + what;
        return std::nullopt;
    };
    while (i < text.size()) {
        // The field is added before its text is read, so an empty position still counts. With
        // delimiter ',' the text ",\r\n" gives two empty fields and one record.
        DelimitedField& field = records.Fields.emplace_back();
        const std::size_t start = i;
        if (text[i] == '"') {
            // A quoted field: up to the next quote that is not doubled.
            field.Quoted = true;
            // For "a""b", the quote at index 3 is followed by another, so i skips to 4. The quote
            // at 5 is followed by a comma, so the loop stops with i = 5.
            for (++i;; ++i) {
                if (i >= text.size()) {
                    return fail("a quote left open");
                }
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            // The text excludes both quotes. i then steps past the closing quote, so only a
            // delimiter or CR may come next.
            field.Text = text.substr(start + 1, i - start - 1);
            ++i;
        } else {
            // A bare LF also stops the field here, but the line-end check below rejects it,
            // because only CR LF ends a record.
            while (i < text.size() && text[i] != delimiter && text[i] != '\r' && text[i] != '\n') {
                if (text[i] == '"') {
                    return fail("a quote inside an unquoted field");
                }
                ++i;
            }
            field.Text = text.substr(start, i - start);
        }
        // This catches output that stops right after a field, with neither a delimiter nor a line
        // end.
        if (i >= text.size()) {
            return fail("the last record has no line end");
        }
        if (text[i] == delimiter) {
            ++i;
            continue;
        }
        // A lone CR, a lone LF, or any other character after a closing quote fails here.
        if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') {
            return fail(text[i] == '\r' || text[i] == '\n' ? "a line break that ends no record"
                                                           : "text after a closing quote");
        }
        i += 2;
        // Ends holds the field count after each record, so record k spans Fields from Ends[k-1]
        // (or 0) up to Ends[k].
        records.Ends.push_back(records.Fields.size());
    }
    return records;
}

// ---- JSON ----

namespace {

// A recursive-descent checker for text that must be exactly one JSON object. The position p_ and
// the message why_ are shared by every method. Only the members of the top object are stored;
// nested objects and arrays are validated and kept as raw text.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : s_(text) {}

    // The members of the one object of the text into members (reusing its strings).
    bool TopObject(std::vector<JsonMember>& members, std::string& why) {
        // used_ counts the members written so far. Existing elements of members are overwritten in
        // place, which keeps their strings' capacity between lines.
        used_ = 0;
        Blanks();
        if (!Object(&members, 0)) {
            why = "no JSON object: " + why_ + " at byte " + std::to_string(p_);
            return false;
        }
        // Drops members left over from a previous, longer line.
        members.resize(used_);
        Blanks();
        if (p_ != s_.size()) {
            why = "text after the JSON object at byte " + std::to_string(p_);
            return false;
        }
        return true;
    }

private:
    // Value fails beyond this nesting depth, so deeply nested input is rejected before the
    // recursion can run out of stack.
    static constexpr int kMaxDepth = 64;

    bool Fail(const char* what) {
        why_ = what;
        return false;
    }
    void Blanks() {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) {
            ++p_;
        }
    }
    bool Take(char c) {
        if (p_ < s_.size() && s_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }

    bool Object(std::vector<JsonMember>* members, int depth) {
        if (!Take('{')) {
            return Fail("an object must begin with {");
        }
        Blanks();
        if (Take('}')) {
            return true;
        }
        for (;;) {
            Blanks();
            // The top object's members are read into their place; a nested object's only checked.
            JsonMember* member = nullptr;
            if (members != nullptr) {
                if (used_ == members->size()) {
                    members->emplace_back();
                }
                member = &(*members)[used_++];
            }
            if (!String(member != nullptr ? &member->Name : nullptr)) {
                return false;
            }
            Blanks();
            if (!Take(':')) {
                return Fail("a member name without a colon");
            }
            Blanks();
            const std::size_t start = p_;
            // Whether the value is null is decided from the text before parsing, because Value
            // consumes null as a plain word. Anything after it, as in nullx, then fails at the
            // comma check.
            const bool null = s_.substr(p_, 4) == "null";
            const bool text = p_ < s_.size() && s_[p_] == '"';
            if (!(text ? String(member != nullptr ? &member->Value : nullptr) : Value(depth + 1))) {
                return false;
            }
            if (member != nullptr) {
                member->Null = null;
                if (!text) {
                    // A value that is not a string keeps its source text as Raw, for example 12.5,
                    // true or {"a":1}.
                    member->Value.Raw = s_.substr(start, p_ - start);
                    member->Value.Escaped = false;
                }
            }
            Blanks();
            if (Take('}')) {
                return true;
            }
            if (!Take(',')) {
                return Fail("members must be separated by commas");
            }
        }
    }

    bool Array(int depth) {
        // Only Value calls this, and only when s_[p_] is '[', so the opening bracket is skipped
        // without a check.
        ++p_; // [
        Blanks();
        if (Take(']')) {
            return true;
        }
        for (;;) {
            Blanks();
            if (!Value(depth + 1)) {
                return false;
            }
            Blanks();
            if (Take(']')) {
                return true;
            }
            if (!Take(',')) {
                return Fail("elements must be separated by commas");
            }
        }
    }

    bool Value(int depth) {
        if (depth > kMaxDepth) {
            return Fail("nested too deep");
        }
        if (p_ >= s_.size()) {
            return Fail("a value is missing");
        }
        const char c = s_[p_];
        if (c == '{') {
            return Object(nullptr, depth);
        }
        if (c == '[') {
            return Array(depth);
        }
        if (c == '"') {
            return String(nullptr);
        }
        // The words are matched by prefix only; whatever follows them is checked by the caller,
        // which needs a comma or a closing bracket.
        for (const std::string_view word : {"null", "true", "false"}) {
            if (s_.substr(p_, word.size()) == word) {
                p_ += word.size();
                return true;
            }
        }
        return Number();
    }

    bool Digits() {
        const std::size_t start = p_;
        while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') {
            ++p_;
        }
        return p_ > start;
    }

    // Follows the JSON number grammar. For "01" only "0" is taken, and the caller then fails on
    // the 1. A lone "-" fails with "not a value".
    bool Number() {
        Take('-');
        if (Take('0')) {
            // No leading zeros.
        } else if (!Digits()) {
            return Fail("not a value");
        }
        // A dot is consumed whenever it is present, so a trailing dot in "1." fails rather than
        // being left to the caller.
        if (Take('.') && !Digits()) {
            return Fail("a fraction without digits");
        }
        if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
            ++p_;
            if (!Take('+')) {
                Take('-');
            }
            if (!Digits()) {
                return Fail("an exponent without digits");
            }
        }
        return true;
    }

    static int HexValue(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    // The length of the well-formed UTF-8 sequence at p_, or 0.
    std::size_t Utf8Length() const {
        const auto b = [this](std::size_t k) {
            return p_ + k < s_.size() ? static_cast<unsigned char>(s_[p_ + k]) : 0U;
        };
        const unsigned c = b(0);
        const auto cont = [&b](std::size_t k) { return (b(k) & 0xC0U) == 0x80U; };
        if (c < 0x80) {
            return 1;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            return cont(1) ? 2 : 0;
        }
        if (c >= 0xE0 && c <= 0xEF) {
            const unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned hi = c == 0xED ? 0x9F : 0xBF;
            return b(1) >= lo && b(1) <= hi && cont(2) ? 3 : 0;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            const unsigned lo = c == 0xF0 ? 0x90 : 0x80;
            const unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
            return b(1) >= lo && b(1) <= hi && cont(2) && cont(3) ? 4 : 0;
        }
        return 0;
    }

    // A string at p_, into out when given: a view of the text until an escape, from there an unescaped copy.
    bool String(JsonText* out) {
        if (!Take('"')) {
            return Fail("a string must begin with a quote");
        }
        // The start is kept so that a string without escapes can end up as a plain view, with no
        // copy.
        const std::size_t begin = p_;
        if (out != nullptr) {
            out->Escaped = false;
        }
        for (;;) {
            if (p_ >= s_.size()) {
                return Fail("a string left open");
            }
            const char c = s_[p_];
            if (c == '"') {
                if (out != nullptr && !out->Escaped) {
                    out->Raw = s_.substr(begin, p_ - begin);
                }
                ++p_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return Fail("a control character inside a string");
            }
            // On the first escape, the text so far is copied into Unescaped, and every later
            // character is appended to it. Raw is then not set at the closing quote.
            if (c == '\\') {
                if (out != nullptr && !out->Escaped) {
                    out->Escaped = true;
                    out->Unescaped.assign(s_.substr(begin, p_ - begin));
                }
                ++p_;
                if (p_ >= s_.size()) {
                    return Fail("an escape left open");
                }
                const char e = s_[p_++];
                static constexpr std::string_view kSimple = "\"\\/bfnrt";
                static constexpr std::string_view kMeaning = "\"\\/\b\f\n\r\t";
                if (const std::size_t k = kSimple.find(e); k != std::string_view::npos) {
                    if (out != nullptr) {
                        out->Unescaped += kMeaning[k];
                    }
                    continue;
                }
                // The bound is checked before the four digits are read, so the loop below never
                // reads past the end.
                if (e != 'u' || p_ + 4 > s_.size()) {
                    return Fail("an escape that JSON does not know");
                }
                unsigned code = 0;
                for (int k = 0; k < 4; ++k) {
                    const int h = HexValue(s_[p_++]);
                    if (h < 0) {
                        return Fail("a \\u escape without four hexadecimal digits");
                    }
                    code = code * 16 + static_cast<unsigned>(h);
                }
                if (out != nullptr && code < 0x80) {
                    out->Unescaped += static_cast<char>(code);
                } else if (out != nullptr) {
                    // Names compare as written: the writers escape only control characters.
                    out->Unescaped.append(s_.substr(p_ - 6, 6));
                }
                continue;
            }
            const std::size_t n = Utf8Length();
            if (n == 0) {
                return Fail("a string that is not UTF-8");
            }
            // Before any escape, the view set at the closing quote already covers these bytes, so
            // only an escaped string copies them.
            if (out != nullptr && out->Escaped) {
                out->Unescaped.append(s_.substr(p_, n));
            }
            p_ += n;
        }
    }

    std::string_view s_;
    std::size_t p_ = 0;
    std::size_t used_ = 0; // members of the top object read so far
    std::string why_;
};

} // namespace

// Only a line that is exactly one object, with optional blanks around it, is accepted. The
// members' views point into line.
bool ParseJsonObject(std::string_view line, std::vector<JsonMember>& members, std::string& why) {
    return JsonReader(line).TopObject(members, why);
}

// ---- PostgreSQL COPY blocks ----

namespace {

// A quoted identifier at text[p] ("" inside for a quote): advances p past it and gives its name to name
// when given. False when text holds none at p.
bool QuotedIdentifier(std::string_view text, std::size_t& p, std::string* name) {
    if (p >= text.size() || text[p] != '"') {
        return false;
    }
    if (name != nullptr) {
        name->clear();
    }
    // If the text ends before a closing quote, the function returns false with p at the end. For
    // "a""b" the name becomes a"b.
    for (++p; p < text.size(); ++p) {
        if (text[p] == '"') {
            if (p + 1 >= text.size() || text[p + 1] != '"') {
                ++p;
                return true;
            }
            ++p; // a doubled quote: the name holds one
        }
        if (name != nullptr) {
            *name += text[p];
        }
    }
    return false;
}

// Whether field is a field of a COPY row: \N, or text without a CR whose every backslash starts one of the
// escapes the writer uses.
bool IsCopyField(std::string_view field) {
    if (field == "\\N") {
        return true;
    }
    // Tabs and LFs cannot occur here, because the caller splits rows on both. A trailing lone
    // backslash fails.
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\r') {
            return false;
        }
        if (field[i] == '\\') {
            if (++i >= field.size()) {
                return false;
            }
            const char e = field[i];
            if (e != '\\' && e != 't' && e != 'n' && e != 'r') {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Walks the script in two modes. Statements are skipped up to an LF outside any quote, so quoted
// identifiers and strings may span lines. A line beginning "COPY " outside a quote starts a block:
// the table name is taken, the columns are counted, and rows are read up to the line holding only
// \. . Each row must have one COPY field per column, and the fields of the first row are kept as
// views.
std::optional<std::vector<CopyBlock>> ReadCopyBlocks(std::string_view script, std::string& why) {
    std::vector<CopyBlock> blocks;
    // At most one block per line that begins "COPY ".
    std::size_t copyLines = script.starts_with("COPY ") ? 1 : 0;
    for (std::size_t at = script.find("\nCOPY "); at != std::string_view::npos;
         at = script.find("\nCOPY ", at + 1)) {
        ++copyLines;
    }
    blocks.reserve(copyLines);
    std::size_t p = 0;
    const auto nextLine = [&script, &p]() -> std::optional<std::string_view> {
        if (p >= script.size()) {
            return std::nullopt;
        }
        std::size_t end = script.find('\n', p);
        end = end == std::string_view::npos ? script.size() : end;
        const std::string_view line = script.substr(p, end - p);
        // p moves past the LF, or to the end of the script for a last line without one.
        p = std::min(end + 1, script.size());
        return line;
    };
    char quote = 0; // the quote of the identifier or string the statements are inside, if any
    while (p < script.size()) {
        if (quote != 0 || script.substr(p, 5) != "COPY ") {
            // Statements: their identifiers and strings may hold line breaks.
            for (; p < script.size(); ++p) {
                const char c = script[p];
                if (quote == 0 && (c == '"' || c == '\'')) {
                    quote = c;
                } else if (c == quote) {
                    // In 'it''s', the second quote closes and the third reopens, so the text stays
                    // inside the string until the last quote.
                    quote = 0; // a doubled quote closes and opens again
                } else if (quote == 0 && c == '\n') {
                    ++p;
                    break;
                }
            }
            continue;
        }
        CopyBlock& block = blocks.emplace_back();
        std::size_t q = p + 5;
        // The statement must read COPY "table" (, with exactly one space between the parts.
        if (!QuotedIdentifier(script, q, &block.Table) || script.substr(q, 2) != " (") {
            why = "a COPY statement without its table";
            return std::nullopt;
        }
        q += 2;
        // Columns are "a", "b") FROM stdin; followed by an LF. They are counted, but their names
        // are not kept.
        for (;;) {
            if (!QuotedIdentifier(script, q, nullptr)) {
                why = "a COPY statement of table " + block.Table + " without its columns";
                return std::nullopt;
            }
            ++block.ColumnCount;
            if (script.substr(q, 2) == ", ") {
                q += 2;
                continue;
            }
            constexpr std::string_view kEnd = ") FROM stdin;\n";
            if (script.substr(q, kEnd.size()) != kEnd) {
                why = "a COPY statement of table " + block.Table + " that ends oddly";
                return std::nullopt;
            }
            // Rows begin on the line after the statement. nextLine reads from p.
            p = q + kEnd.size();
            break;
        }
        bool ended = false;
        block.FirstRow.reserve(block.ColumnCount);
        // An empty row line gives one empty field, so it is accepted only when the table has one
        // column.
        for (auto row = nextLine(); row; row = nextLine()) {
            if (*row == "\\.") {
                ended = true;
                break;
            }
            const bool first = block.RowCount == 0;
            std::size_t fields = 0;
            std::size_t start = 0;
            for (;;) {
                const std::size_t tab = row->find('\t', start);
                // When no tab follows, tab is npos, and substr takes the rest of the line.
                const std::string_view field = row->substr(start, tab - start);
                if (first) {
                    block.FirstRow.push_back(field);
                }
                if (!IsCopyField(field)) {
                    why = "table " + block.Table + " row " + std::to_string(block.RowCount + 1) +
                          ": a field that is not COPY text";
                    return std::nullopt;
                }
                ++fields;
                if (tab == std::string_view::npos) {
                    break;
                }
                start = tab + 1;
            }
            if (fields != block.ColumnCount) {
                why = "table " + block.Table + " row " + std::to_string(block.RowCount + 1) + " has " +
                      std::to_string(fields) + " fields for " + std::to_string(block.ColumnCount) +
                      " columns";
                return std::nullopt;
            }
            ++block.RowCount;
        }
        // A script that ends before \. fails, even if every row read so far was valid.
        if (!ended) {
            why = "the COPY of table " + block.Table + " has no end line";
            return std::nullopt;
        }
    }
    // A statement whose identifier or string is still open at the end of the script fails, even
    // when every COPY block ended.
    if (quote != 0) {
        why = "an identifier or string left open";
        return std::nullopt;
    }
    return blocks;
}

// ---- The workbook ----

#ifdef CORVANE_FUZZ_XLSX

namespace {

// Little-endian: the bytes 50 4B 05 06 at at give 0x06054b50.
std::uint32_t Le(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

// The members of a zip archive by name, inflated.
std::optional<std::string> ZipMember(const std::string& zip, const std::string& name, std::string& why) {
    constexpr std::size_t kEndSize = 22;
    if (zip.size() < kEndSize) {
        why = "no zip archive";
        return std::nullopt;
    }
    // Searches backward for the end-of-directory signature. It starts at the last position where
    // the 22-byte record fits and gives up 65557 bytes from the end, which is the record plus the
    // largest zip comment.
    std::size_t end = zip.size() - kEndSize;
    while (Le(zip, end, 4) != 0x06054b50U) {
        if (end == 0 || zip.size() - end > 65557) {
            why = "no end of the zip directory";
            return std::nullopt;
        }
        --end;
    }
    // The end record holds the entry count at offset 10 and the offset of the central directory at
    // offset 16.
    const std::size_t entries = Le(zip, end + 10, 2);
    std::size_t at = Le(zip, end + 16, 4);
    for (std::size_t e = 0; e < entries; ++e) {
        // Each central directory header has 46 fixed bytes, followed by the name, extra field and
        // comment, whose lengths come next.
        if (at + 46 > zip.size() || Le(zip, at, 4) != 0x02014b50U) {
            why = "a damaged zip directory";
            return std::nullopt;
        }
        const std::uint32_t method = Le(zip, at + 10, 2);
        const std::uint32_t packed = Le(zip, at + 20, 4);
        const std::uint32_t size = Le(zip, at + 24, 4);
        const std::size_t nameLength = Le(zip, at + 28, 2);
        const std::size_t extra = Le(zip, at + 30, 2);
        const std::size_t comment = Le(zip, at + 32, 2);
        const std::size_t local = Le(zip, at + 42, 4);
        if (at + 46 + nameLength > zip.size()) {
            why = "a damaged zip directory";
            return std::nullopt;
        }
        // compare with nameLength matches the stored name against name, and the length test rules
        // out a longer name that merely starts the same way.
        if (zip.compare(at + 46, nameLength, name) == 0 && nameLength == name.size()) {
            if (local + 30 > zip.size() || Le(zip, local, 4) != 0x04034b50U) {
                why = "a damaged zip member " + name;
                return std::nullopt;
            }
            // The local header has its own name and extra lengths, at offsets 26 and 28, and these
            // may differ from the directory's. The data starts after them.
            const std::size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
            // Sizes of 0xFFFFFFFF and members over 64 MiB are refused, which bounds the buffer
            // allocated below.
            if (packed == 0xFFFFFFFFU || data + packed > zip.size() || size > (64U << 20)) {
                why = "a zip member out of bounds: " + name;
                return std::nullopt;
            }
            if (method == 0) {
                return zip.substr(data, packed);
            }
            std::string out(size, '\0');
            z_stream z{};
            // Method 8 is raw deflate without a zlib header, which -MAX_WBITS selects.
            if (method != 8 || inflateInit2(&z, -MAX_WBITS) != Z_OK) {
                why = "a zip member of an unknown method: " + name;
                return std::nullopt;
            }
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
            z.avail_in = packed;
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = size;
            const int rc = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            // The stream must end exactly at the declared size; a shorter or a truncated stream
            // fails.
            if (rc != Z_STREAM_END || z.total_out != size) {
                why = "a zip member that does not inflate: " + name;
                return std::nullopt;
            }
            return out;
        }
        at += 46 + nameLength + extra + comment;
    }
    why = "no zip member " + name;
    return std::nullopt;
}

// Escapes the sheet name so that it can be matched against the attribute text in workbook.xml.
// Apostrophes are left as they are.
std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

// Reads the whole file, finds the position of the sheet among the workbook's <sheet elements,
// inflates sheetN.xml for that position, and returns the r attribute of each row in document
// order. A missing file reads as empty and fails as "no zip archive".
std::optional<std::vector<std::int64_t>> WorksheetRows(const std::string& fileName,
                                                       const std::string& sheetName, std::string& why) {
    std::ifstream in(fileName, std::ios::binary | std::ios::ate);
    // Opening at the end makes tellg give the size; a failed open gives 0.
    std::string zip(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(zip.data(), static_cast<std::streamsize>(zip.size()));
    // gcount trims zip to the bytes actually read.
    zip.resize(static_cast<std::size_t>(in.gcount()));
    const auto workbook = ZipMember(zip, "xl/workbook.xml", why);
    if (!workbook) {
        return std::nullopt;
    }
    // The sheets are numbered in the order the workbook lists them.
    const std::string wanted = "<sheet name=\"" + XmlEscaped(sheetName) + "\"";
    std::size_t index = 0;
    std::size_t found = 0;
    for (std::size_t at = workbook->find("<sheet "); at != std::string::npos;
         at = workbook->find("<sheet ", at + 1)) {
        ++index;
        if (workbook->compare(at, wanted.size(), wanted) == 0) {
            found = index;
            break;
        }
    }
    if (found == 0) {
        why = "no sheet " + sheetName;
        return std::nullopt;
    }
    // The sheet found first is read from sheet1.xml, the second from sheet2.xml, and so on.
    const auto sheet = ZipMember(zip, "xl/worksheets/sheet" + std::to_string(found) + ".xml", why);
    if (!sheet) {
        return std::nullopt;
    }
    std::vector<std::int64_t> rows;
    for (std::size_t at = sheet->find("<row r=\""); at != std::string::npos;
         at = sheet->find("<row r=\"", at + 1)) {
        // stoll reads the leading digits and stops at the closing quote. Twelve characters are
        // enough for any row number a sheet holds.
        rows.push_back(std::stoll(sheet->substr(at + 8, 12)));
    }
    return rows;
}

#else

// Without zlib no workbook can be read, so every call fails with the message below.
std::optional<std::vector<std::int64_t>> WorksheetRows(const std::string&, const std::string&,
                                                       std::string& why) {
    why = "this build has no workbook";
    return std::nullopt;
}

#endif

// ---- SQLite ----

#ifdef CORVANE_FUZZ_SQLITE

namespace {

// Every connection of SQLite takes a lookaside block of some 120 KB, which the sanitizer's allocator hands
// out and takes back twice an input (the export's connection and this reader's): none of it is needed for the
// few statements of a fuzz input. Set before SQLite starts.
[[maybe_unused]] const int kNoLookaside = sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);

} // namespace

// Opens the file read-only, runs each query, and takes the first column of its first row as an
// integer. The first query that fails to prepare or gives no row stops the run, and why gets
// SQLite's message with that query. Results are all or nothing.
std::optional<std::vector<std::int64_t>>
SqliteIntegers(const std::string& fileName, std::span<const std::string_view> queries, std::string& why) {
    sqlite3* db = nullptr;
    std::vector<std::int64_t> results;
    results.reserve(queries.size());
    // Stays as the message when sqlite3_open_v2 itself fails.
    std::string failed = "cannot open";
    if (sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        for (const std::string_view query : queries) {
            sqlite3_stmt* stmt = nullptr;
            // The length is passed, so a query needs no terminating NUL.
            const bool row = sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()), &stmt,
                                                nullptr) == SQLITE_OK &&
                             sqlite3_step(stmt) == SQLITE_ROW;
            if (row) {
                results.push_back(sqlite3_column_int64(stmt, 0));
            }
            // sqlite3_finalize accepts null, so a failed prepare needs no special case.
            sqlite3_finalize(stmt);
            if (!row) {
                failed = std::string(sqlite3_errmsg(db)) + ": " + std::string(query);
                break;
            }
        }
    }
    // sqlite3_close accepts null and also releases a handle left by a failed open, so it runs on
    // every path.
    sqlite3_close(db);
    // A result is missing exactly when the open or a query failed.
    if (results.size() != queries.size()) {
        why = failed;
        return std::nullopt;
    }
    return results;
}

#else

// Without SQLite nothing can be queried, so every call fails with the message below.
std::optional<std::vector<std::int64_t>> SqliteIntegers(const std::string&, std::span<const std::string_view>,
                                                        std::string& why) {
    why = "this build has no SQLite";
    return std::nullopt;
}

#endif

} // namespace corvane::fuzz
