/*
 * Builds test databases through the test writer and parses the writers' JSON output. One database,
 * written for a chosen version, holds accented text, empty values, dates, times and a deleted
 * record. The other holds values a typed column cannot hold, forms carrying an over-long choice
 * text, and a form whose dictionary claims more records than its data file holds. LoadDatabase
 * opens such a directory through TDEInfoRec, setting directory and dictionary name before Load.
 * JsonReader turns one line of output into key and value pairs in source order, so tests can check
 * names, order, value kinds and whether a number was written as an integer.
 */
#pragma once
// A database for the typed writers (SQLite, JSON Lines): accented text in the version's usual code page
// (cp437 for 3 and 5, cp1252 for 6 and 7), empty numbers, dates and times, and a deleted record. Also a tiny
// JSON reader for checking what the writers produce.

#include "database/DEInfoRec.h"
#include "tools/testwriter/TestWriter.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::testing {

namespace tw = corvane::testwriter;

// "Café Müller", "Straße" and "Größe" in the version's code page.
struct AccentTexts {
    // Each text is raw bytes in the version's code page, not UTF-8. Strasse also serves as a field
    // name.
    std::string Cafe, Strasse, Groesse;
};

inline AccentTexts AccentsFor(int version) {
    // Versions 6 and 7 take the first spelling. Any other version, 3 and 5 included, gets the
    // second.
    if (version == 6 || version == 7) {
        // Each literal is split where a hex escape is followed by a letter. A hex escape swallows
        // every following hex digit, so "\xDF" directly followed by "e" would be read as one
        // escape.
        return {"Caf\xE9 M\xFCller",
                "Stra\xDF"
                "e",
                "Gr\xF6\xDF"
                "e"};
    }
    return {"Caf\x82 M\x81ller",
            "Stra\xE1"
            "e",
            "Gr\x94\xE1"
            "e"};
}

inline void WriteAccentDatabase(const std::filesystem::path& dir, int version) {
    const AccentTexts a = AccentsFor(version);
    tw::FieldDef colour = tw::ChoiceField("Colour", {"Red", "Green"});
    // The date field depends on the version: 5 and up get a day-count date, older versions a
    // six-character date. The last field's name is itself accented, so column names also come in
    // the code page. The second record leaves the numbers and the date Empty and stores the time
    // as six raw spaces. It omits Colour and the accented field, and its name holds double quotes
    // that the JSON output has to escape.
    tw::DatabaseSpec desc{
        .Version = version,
        .Name = "Accents",
        .Forms = {{
            .Name = "Kunden",
            .Fields = {tw::TextField("Name", 20), tw::WholeNumber("Count", 2),
                       tw::FixedPoint("Price", 7, 4, 4), tw::FloatNumber("Ratio", 12, 4),
                       version >= 5 ? tw::DayCountDate("Since") : tw::SixCharDate("Since"),
                       tw::TimeField("At"), colour, tw::TextField(a.Strasse, 10)},
            .Records = {{.Values = {{"Name", a.Cafe},
                                    {"Count", 3},
                                    {"Price", 0.1f},
                                    {"Ratio", 0.1f},
                                    {"Since", tw::Date{1997, 3, 15}},
                                    {"At", "093015"},
                                    {"Colour", "Green"},
                                    {a.Strasse, a.Groesse}}},
                        {.Values = {{"Name", "Empty \"values\""},
                                    {"Count", tw::Empty{}},
                                    {"Price", tw::Empty{}},
                                    {"Ratio", tw::Empty{}},
                                    {"Since", tw::Empty{}},
                                    {"At", tw::RawValue{tw::ToBytes("      ")}}}},
                        {.Deleted = true,
                         .Values = {{"Name", "Gone"}, {"Count", 7}, {"Price", -0.125f}, {"Colour", 1}}}},
        }},
    };
    // Only version 3 gets a configuration, with DateOrder 2 and CenturyCutoff 30. The other
    // versions are written without one.
    if (version == 3) {
        desc.Configuration = tw::ConfigurationSpec{.DateOrder = 2, .CenturyCutoff = 30};
    }
    tw::WriteDatabase(dir, desc);
}

inline void WriteAccentDatabase(const tw::TempDir& dir, int version) {
    // Overload for the test writer's TempDir, passing on its path.
    WriteAccentDatabase(dir.Path(), version);
}

// The characters of the long choice text of WriteRejectDatabase: more than a workbook cell holds.
inline constexpr std::size_t kLongChoiceChars = 40000;

// Values that a typed column cannot hold, in a DataEase 5.x database (no "Configuration": years 19xx):
// form "Values", records
//   1 "good"      15/03/1997, 09:30:15, 1234.5, 5, 1.5
//   2 "31 Feb"    31/02/1999, 24:00:00, 99999.99 (4 integer digits shown), 2^63, NaN
//   3 "29 Feb 01" 29/02/1901, 25:00:00, -0.125, -1e20, +infinity
//   4 "month 13"  01/13/1999 stored 011399, a time stored "12", NUL, " 3", NUL, -infinity
//   5 deleted "gone";
// forms "LongFirst" and "LongSecond", the long choice text (kLongChoiceChars "x") in the first and in the
// second column of the record between two ordinary ones; form "Short", whose dictionary counts 5 records
// of the 2 its data file holds (one of them deleted).
inline void WriteRejectDatabase(const std::filesystem::path& dir) {
    const std::string longText(kLongChoiceChars, 'x');
    // The long text is the second choice, so the records' Kind 2 selects it and Kind 1 selects
    // "short".
    tw::FieldDef kind = tw::ChoiceField("Kind", {"short", longText});
    tw::FormSpec values{.Name = "Values",
                        .Fields = {tw::TextField("Label", 10), tw::SixCharDate("Day"), tw::TimeField("At"),
                                   tw::FixedPoint("Amount", 7, 4), tw::WholeNumber("Big", 8),
                                   tw::FloatNumber("Ratio", 12)},
                        .Records = {{.Values = {{"Label", "good"},
                                                {"Day", "150397"},
                                                {"At", "093015"},
                                                {"Amount", 1234.5},
                                                {"Big", 5},
                                                {"Ratio", 1.5}}},
                                    {.Values = {{"Label", "31 Feb"},
                                                {"Day", "310299"},
                                                {"At", "240000"},
                                                {"Amount", 99999.99},
                                                {"Big", 9223372036854775808.0},
                                                {"Ratio", std::numeric_limits<double>::quiet_NaN()}}},
                                    {.Values = {{"Label", "29 Feb 01"},
                                                {"Day", "290201"},
                                                {"At", "250000"},
                                                {"Amount", -0.125},
                                                {"Big", -1e20},
                                                {"Ratio", std::numeric_limits<double>::infinity()}}},
                                    {.Values = {{"Label", "month 13"},
                                                {"Day", "011399"},
                                                {"At", tw::RawValue{{'1', '2', 0, ' ', '3', 0}}},
                                                {"Ratio", -std::numeric_limits<double>::infinity()}}},
                                    {.Deleted = true, .Values = {{"Label", "gone"}, {"Day", "010100"}}}}};
    // Builds the two long-choice forms, each with its own copy of kind. With first false, the swap
    // puts Label before Kind, so the long text lands in the second column.
    auto longForm = [&kind](std::string name, bool first) {
        std::vector<tw::FieldDef> fields = {kind, tw::TextField("Label", 10)};
        if (!first) {
            std::swap(fields[0], fields[1]);
        }
        return tw::FormSpec{.Name = std::move(name),
                            .Fields = fields,
                            .Records = {{.Values = {{"Label", "before"}, {"Kind", 1}}},
                                        {.Values = {{"Label", "long"}, {"Kind", 2}}},
                                        {.Values = {{"Label", "after"}, {"Kind", 1}}}}};
    };
    // RecordCount 5 sets the count the dictionary states, while only two records, one of them
    // deleted, are written to the data file.
    tw::FormSpec shortForm{
        .Name = "Short",
        .RecordCount = 5,
        .Fields = {tw::TextField("Label", 10)},
        .Records = {{.Values = {{"Label", "kept"}}}, {.Deleted = true, .Values = {{"Label", "deleted"}}}}};
    tw::WriteDatabase(
        dir, {.Version = 5,
              .Name = "Rejects",
              .Forms = {values, longForm("LongFirst", true), longForm("LongSecond", false), shortForm}});
}

inline void LoadDatabase(TDEInfoRec& db, const tw::TempDir& dir) {
    // The directory and the dictionary name must both be set before Load, which reads the
    // dictionary named here from that directory.
    db.SetDirectory(dir.Dir());
    db.SetDictionaryName("RDRRAAAA.DBM");
    db.Load();
}

// One JSON value as the typed writers produce them.
struct JsonValue {
    // Type says which of the other members holds the value. A default JsonValue is null.
    enum class Kind { Null, Bool, Number, String } Type = Kind::Null;
    bool Bool = false;
    double Number = 0;
    bool Integral = false; // the number was written without a point or exponent
    std::string Text;
};
using JsonObject = std::vector<std::pair<std::string, JsonValue>>;

// Parses one JSON object whose values are null, booleans, numbers or strings; throws std::runtime_error for
// anything that is not valid JSON of that shape (also trailing characters).
class JsonReader {
public:
    // The reader keeps only a view, so the text must outlive it.
    explicit JsonReader(std::string_view text) : s_(text) {}

    // Reads '{', then key, colon and value pairs separated by commas, then '}'. Duplicate keys are
    // kept as separate entries. "{}" is accepted, but a trailing comma is not, because the loop
    // then expects another key. Only spaces or tabs may follow the closing brace.
    JsonObject Object() {
        JsonObject object;
        Expect('{');
        Skip();
        if (Peek() == '}') {
            ++i_;
        } else {
            for (;;) {
                Skip();
                std::string key = String();
                Skip();
                Expect(':');
                Skip();
                object.emplace_back(std::move(key), Value());
                Skip();
                if (Peek() == ',') {
                    ++i_;
                    continue;
                }
                Expect('}');
                break;
            }
        }
        Skip();
        if (i_ != s_.size()) {
            throw std::runtime_error("trailing characters");
        }
        return object;
    }

private:
    // Past the end this returns NUL, which matches no expected character, so callers need no
    // bounds check of their own.
    char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    // Only spaces and tabs are skipped, so the text must be a single line without its newline, or
    // parsing throws.
    void Skip() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) {
            ++i_;
        }
    }
    void Expect(char c) {
        if (Peek() != c) {
            throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(i_));
        }
        ++i_;
    }
    bool Word(std::string_view w) {
        // substr clamps at the end of the text, so a short remainder simply fails to match, and i_
        // advances only on a full match.
        if (s_.substr(i_, w.size()) == w) {
            i_ += w.size();
            return true;
        }
        return false;
    }
    JsonValue Value() {
        JsonValue v;
        if (Word("null")) {
            return v;
        }
        if (Word("true") || Word("false")) {
            v.Type = JsonValue::Kind::Bool;
            // After a match, the last two characters are 'u' and 'e' only for "true", since
            // "false" ends in 's' and 'e'.
            v.Bool = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';
            return v;
        }
        if (Peek() == '"') {
            v.Type = JsonValue::Kind::String;
            v.Text = String();
            return v;
        }
        const std::size_t start = i_;
        if (Peek() == '-') {
            ++i_;
        }
        if (!std::isdigit(static_cast<unsigned char>(Peek()))) {
            throw std::runtime_error("bad value at " + std::to_string(i_));
        }
        // A 0 followed by another digit is rejected, as JSON forbids leading zeros, while "0" and
        // "0.5" pass.
        if (Peek() == '0' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))) {
            throw std::runtime_error("leading zero");
        }
        v.Integral = true;
        // The loop takes every character that may occur in a number and leaves strtod to reject
        // bad arrangements: for "1.2.3" or "1e", strtod stops before the end. The minus sign is
        // consumed before the loop, so "-5" stays Integral while "5.0" and "1e3" do not.
        while (i_ < s_.size() && std::string_view("0123456789.eE+-").find(s_[i_]) != std::string_view::npos) {
            v.Integral = v.Integral && std::isdigit(static_cast<unsigned char>(s_[i_]));
            ++i_;
        }
        const std::string number(s_.substr(start, i_ - start));
        char* end = nullptr;
        v.Number = std::strtod(number.c_str(), &end);
        if (end != number.c_str() + number.size()) {
            throw std::runtime_error("bad number " + number);
        }
        v.Type = JsonValue::Kind::Number;
        return v;
    }
    std::string String() {
        Expect('"');
        std::string out;
        for (;;) {
            if (i_ >= s_.size()) {
                throw std::runtime_error("unterminated string");
            }
            const char c = s_[i_++];
            if (c == '"') {
                return out;
            }
            // JSON requires raw characters below 0x20 to be escaped, so finding one in a string
            // throws.
            if (static_cast<unsigned char>(c) < 0x20) {
                throw std::runtime_error("control character in string");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = s_[i_++];
            const std::map<char, char> simple = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'n', '\n'},
                                                 {'r', '\r'}, {'t', '\t'},  {'b', '\b'}, {'f', '\f'}};
            if (simple.count(e) != 0) {
                out += simple.at(e);
            } else if (e == 'u') {
                const unsigned cp =
                    static_cast<unsigned>(std::stoul(std::string(s_.substr(i_, 4)), nullptr, 16));
                i_ += 4;
                if (cp >= 0x80) {
                    throw std::runtime_error("escape beyond ASCII not expected");
                }
                out += static_cast<char>(cp);
            } else {
                throw std::runtime_error("bad escape");
            }
        }
    }

    // s_ is the text and i_ the index of the next unread character. Every method advances i_ past
    // what it consumed.
    std::string_view s_;
    std::size_t i_ = 0;
};

} // namespace corvane::testing
