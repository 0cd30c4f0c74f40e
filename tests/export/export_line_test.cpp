/*
 * Checks that a TLineBuilder, made by test::LineBuilderOf from field records, a slot length, a
 * delimiter and a TValueContext, writes each slot as one line ending in CR LF whose columns match
 * what AppendFieldValue gives field by field. Each slot is hand-built from raw bytes: byte 0 is
 * the status and each value sits at its field's Offset. Most tests build a slot once at the
 * builder's own length and again one byte longer, so both the fast writers and the general way are
 * compared against the same expectation. The last tests cover slot selection in AppendLines,
 * asking the century cutoff once, the ISO date order, and quoting checked with a local CSV
 * splitter.
 */
#include "database/DEInfoRec.h"
#include "database/Errors.h"
#include "export/DataFile.h"
#include "export/FieldValues.h"
#include "formats/csv/ExportLine.h"

#include "support/LineBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace corvane {
namespace {

// A number field of one column, its value at byte 1 of a slot (byte 0 is the status).
struct NumberCase {
    // Count of value bytes; NumberSlot allocates one status byte plus Size.
    std::uint8_t Size;
    // SubType 0 below 8 bytes is written as whole bytes; any other SubType, or Size 8, is written
    // as a float or a double chosen by Size.
    std::uint8_t SubType;
    // Length and IntDigits only reach the field record; NumberSlot never reads them.
    std::uint8_t Length;
    std::uint8_t IntDigits;
    double Value; // stored as the size asks: whole bytes for SubType 0 below 8 bytes, else a single or double
    // When set, Value is ignored and only the marker byte is written.
    bool Empty;
};

// Builds the slot for a single field at Offset 1, status byte left zero.
std::vector<std::uint8_t> NumberSlot(const NumberCase& c) {
    std::vector<std::uint8_t> slot(1 + c.Size, 0);
    std::uint8_t* v = slot.data() + 1;
    if (c.Empty) {
        // An empty value is all zeros except 0x80 in the last value byte; for Size 1 that is the
        // only value byte.
        v[c.Size - 1] = 0x80;
    } else if (c.SubType == 0 && c.Size < 8) {
        // The cast truncates toward zero; a negative whole value keeps its two's-complement bits,
        // so -1 in 4 bytes becomes FF FF FF FF.
        const auto whole = static_cast<std::int64_t>(c.Value);
        for (int i = 0; i < c.Size; ++i) {
            // Little-endian: byte i takes bits 8i to 8i+7, so 10000 (0x2710) in 2 bytes is stored
            // as 10 27.
            v[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(whole) >> (8 * i));
        }
    } else if (c.Size == 4) {
        // A 4-byte non-whole value is narrowed to float; 3.4e38 stays finite because it is below
        // the float maximum.
        const float f = static_cast<float>(c.Value);
        std::memcpy(v, &f, 4);
    } else {
        // Every 8-byte case lands here, SubType 0 included, so those cases hold the double's own
        // bytes in native order.
        std::memcpy(v, &c.Value, 8);
    }
    return slot;
}

// The fast writers of the line builder give what the general conversion gives, at the edges of each.
TEST(TLineBuilder, NumbersMatchTheGeneralConversionAtTheEdges) {
    const double inf = std::numeric_limits<double>::infinity();
    // Values sit on both sides of each digit-count step (9/10, 99/100, 9999/10000,
    // 999999/1000000), at the limits of each width, past the 64-bit integer range, and at NaN and
    // both infinities, each width with an empty case.
    const std::vector<NumberCase> cases = {
        {1, 0, 3, 0, 0, false},
        {1, 0, 3, 0, 9, false},
        {1, 0, 3, 0, 10, false},
        {1, 0, 3, 0, 255, false},
        {1, 0, 3, 0, 0, true},
        {2, 0, 5, 0, 99, false},
        {2, 0, 5, 0, 100, false},
        {2, 0, 5, 0, 9999, false},
        {2, 0, 5, 0, 10000, false},
        {2, 0, 5, 0, 65535, false},
        {2, 0, 5, 0, 0, true},
        {4, 0, 10, 0, -1, false},
        {4, 0, 10, 0, 999999, false},
        {4, 0, 10, 0, 1000000, false},
        {4, 0, 10, 0, 2147483647, false},
        {4, 0, 10, 0, -2147483648.0, false},
        {4, 0, 10, 0, 0, true},
        {8, 0, 20, 0, 0, false},
        {8, 0, 20, 0, -0.5, false},
        {8, 0, 20, 0, 12345678901234567.0, false},
        {8, 0, 20, 0, 9.2e18, false},
        {8, 0, 20, 0, -9223372036854775808.0, false},
        {8, 0, 20, 0, 9223372036854775808.0, false},
        {8, 0, 20, 0, 1e300, false},
        {8, 0, 20, 0, -inf, false},
        {8, 0, 20, 0, std::nan(""), false},
        {8, 0, 20, 0, 0, true},
        {8, 1, 10, 7, 6093.36, false},
        {8, 1, 10, 7, -0.005, false},
        {8, 1, 10, 7, 1e17, false},
        {8, 1, 10, 7, 1e300, false},
        {8, 1, 10, 7, 0, true},
        {4, 1, 8, 4, 12.5, false},
        {8, 2, 14, 0, 25.447, false},
        {8, 2, 14, 0, -1e-300, false},
        {8, 2, 14, 0, inf, false},
        {4, 2, 12, 0, 3.4e38, false},
        {8, 2, 26, 0, 1.0 / 3, false},
    };
    TValueContext context;
    context.Version = kVersion5x;
    // Each case runs under both NumericNull settings, so both roads must follow the context the
    // same way.
    for (const int numericNull : {0, 1}) {
        context.NumericNull = numericNull;
        for (const NumberCase& c : cases) {
            SCOPED_TRACE("size " + std::to_string(c.Size) + " subtype " + std::to_string(c.SubType) +
                         " value " + std::to_string(c.Value) + (c.Empty ? " empty" : "") + " null " +
                         std::to_string(numericNull));
            TFieldRec field;
            field.FieldType = kFieldNumber;
            field.Size = c.Size;
            field.SubType = c.SubType;
            field.Length = c.Length;
            field.IntDigits = c.IntDigits;
            // Offset 1 matches NumberSlot, which puts the value right after the status byte.
            field.Offset = 1;
            const std::vector<std::uint8_t> bytes = NumberSlot(c);
            const ByteSpan slot(bytes.data(), bytes.size());
            std::string expected;
            // With a single column there is no delimiter, so the line is the value followed by CR
            // LF.
            AppendFieldValue(expected, slot, field, context);
            // The builder's length equals the slot's, so Build takes the fast writers under test.
            TLineBuilder builder = test::LineBuilderOf({&field}, bytes.size(), ',', context);
            EXPECT_EQ(builder.Build(slot), expected + "\r\n");
        }
    }
}

// Texts of every length around the eight-byte steps, with a NUL, quotes and high bytes at the edges of a
// step, and fields cut by the end of the slot.
TEST(TLineBuilder, TextsMatchTheGeneralConversion) {
    std::vector<std::string> texts;
    // Lengths 0 to 26 run through 'a'..'z' and cross the 8, 16 and 24 byte steps.
    for (std::size_t n = 0; n <= 26; ++n) {
        std::string t;
        for (std::size_t i = 0; i < n; ++i) {
            t += static_cast<char>('a' + i);
        }
        texts.push_back(t);
    }
    // Positions on both sides of each eight-byte step inside a 24-character text.
    for (const std::size_t at : {0, 1, 7, 8, 9, 15, 16, 23}) {
        for (const char c : {'\0', '"', '\x80', '\xA2', '\x01', '!', '#', '\xFF'}) {
            std::string t(24, 'x');
            t[at] = c;
            texts.push_back(t);
        }
    }
    texts.push_back(std::string(24, '"'));
    // Built from a C string, this stops at the NUL, so the text pushed is the three characters ""
    // followed by a.
    texts.push_back("\"\"a\0\"");
    TValueContext context;
    for (const std::uint8_t size : {3, 8, 16, 24}) {
        // A slot of 1 + size fits the field exactly; a 12-byte slot cuts the 16- and 24-byte
        // fields short and leaves zeros after the 3- and 8-byte ones.
        for (const std::size_t slotLength : {std::size_t{1} + size, std::size_t{12}}) {
            TFieldRec field;
            field.FieldType = kFieldText;
            field.Size = size;
            field.Offset = 1;
            TLineBuilder builder = test::LineBuilderOf({&field}, slotLength, ',', context);
            for (const std::string& t : texts) {
                std::vector<std::uint8_t> slot(slotLength, 0);
                // Copying stops at the end of the slot, so texts longer than the slot are cut and
                // unwritten bytes stay zero.
                for (std::size_t i = 0; i < t.size() && 1 + i < slotLength; ++i) {
                    slot[1 + i] = static_cast<std::uint8_t>(t[i]);
                }
                const ByteSpan span(slot.data(), slot.size());
                std::string expected;
                AppendFieldValue(expected, span, field, context);
                EXPECT_EQ(builder.Build(span), expected + "\r\n")
                    << "size " << int{size} << ", slot " << slotLength << ", text of " << t.size();
            }
        }
    }
}

// Day-count dates in every short date format the locales give, padded and unpadded days and months alike.
TEST(TLineBuilder, DayCountsMatchTheGeneralConversion) {
    TFieldRec field;
    field.FieldType = kFieldDate;
    // SubType 1 with 4 bytes is the day-count date kind.
    field.SubType = 1;
    field.Size = 4;
    field.Offset = 1;
    // Besides padded, unpadded and two-digit forms, the list holds a literal %% and an unknown %-q
    // with a trailing %-, so both roads must agree on odd formats too.
    for (const char* format : {"%d/%m/%Y", "%-m/%-d/%Y", "%-d.%-m.%y", "%e %m %Y", "%Y-%m-%d %%", "%-q%-"}) {
        TValueContext context;
        context.Version = kVersion5x;
        context.ShortDateFormat = format;
        TLineBuilder builder = test::LineBuilderOf({&field}, 5, ',', context);
        // Day counts on month and year edges, large counts and a negative one.
        for (const std::int32_t n : {1, 9, 10, 31, 32, 366, 70000, 90000, -5}) {
            std::vector<std::uint8_t> slot(5, 0);
            for (int i = 0; i < 4; ++i) {
                // Little-endian 32-bit store; -5 is stored as FB FF FF FF.
                slot[1 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(n) >> (8 * i));
            }
            const ByteSpan span(slot.data(), slot.size());
            std::string expected;
            AppendFieldValue(expected, span, field, context);
            EXPECT_EQ(builder.Build(span), expected + "\r\n") << format << ", day " << n;
        }
    }
}

TEST(TLineBuilder, AppendLinesTakesTheSelectedSlotsOnly) {
    TFieldRec field;
    field.FieldType = kFieldNumber;
    field.Size = 1;
    field.Length = 3;
    field.Offset = 1;
    // Status, value: live 1, deleted 2, live 3.
    const std::vector<std::uint8_t> slots = {0x00, 1, 0x01, 2, 0x00, 3};
    TValueContext context;
    TLineBuilder builder = test::LineBuilderOf({&field}, 2, ';', context);
    const struct {
        char Selection;
        std::string Text;
        std::int64_t Lines;
    } cases[] = {{kSelectLive, "1\r\n3\r\n", 2},
                 {kSelectDeleted, "2\r\n", 1},
                 {kSelectAll, "1\r\n2\r\n3\r\n", 3},
                 {'X', "", 0}};
    for (const auto& c : cases) {
        TLineText text;
        // Emptying the text before each case keeps one case's lines out of the next.
        text.Size = 0;
        // The return value is the number of lines appended.
        EXPECT_EQ(builder.AppendLines(ByteSpan(slots.data(), slots.size()), c.Selection, text), c.Lines);
        EXPECT_EQ(text.View(), c.Text) << c.Selection;
    }
    // Appends after what the text holds.
    TLineText text;
    // Two single-slot calls on one text: the second must add after the first, not replace it.
    builder.AppendLines(ByteSpan(slots.data(), 2), kSelectLive, text);
    builder.AppendLines(ByteSpan(slots.data() + 4, 2), kSelectLive, text);
    EXPECT_EQ(text.View(), "1\r\n3\r\n");
}

// The cutoff is asked once, before any line, and a copy of the builder keeps the answer without asking.
TEST(TLineBuilder, FetchCenturyCutoffAsksOnceAndCopiesKeepTheAnswer) {
    TFieldRec date;
    date.FieldType = kFieldDate;
    date.Size = 6;
    date.Offset = 1;
    // A six-character date holding 150329 at Offset 1, filling the 7-byte slot.
    std::vector<std::uint8_t> slot = {0, '1', '5', '0', '3', '2', '9'};
    const struct {
        bool Fails;
        std::string Line;
    } cases[] = {{false, "15/03/2029\r\n"}, {true, "Error\r\n"}};
    for (const auto& c : cases) {
        int asked = 0;
        TValueContext context;
        // Counts each call and throws when the case fails, so the count shows how often the
        // builder asks.
        context.CenturyCutoff = [&asked, &c]() -> std::uint8_t {
            ++asked;
            if (c.Fails) {
                throw EInOutError(100, "Read beyond end of file");
            }
            return 30;
        };
        TLineBuilder builder = test::LineBuilderOf({&date}, slot.size(), ',', context);
        // The thrown error does not escape FetchCenturyCutoff; the failing case instead writes
        // "Error" in the line.
        builder.FetchCenturyCutoff();
        EXPECT_EQ(asked, 1);
        // The copy is made after the fetch, so it has to carry the answer it was given.
        TLineBuilder copy = builder;
        EXPECT_EQ(copy.Build(ByteSpan(slot.data(), slot.size())), c.Line);
        // A slot of another length goes the general way, which asks the context: it gets the kept answer.
        slot.push_back(0);
        EXPECT_EQ(copy.Build(ByteSpan(slot.data(), slot.size())), c.Line);
        slot.pop_back();
        EXPECT_EQ(builder.Build(ByteSpan(slot.data(), slot.size())), c.Line);
        // Three builds across two objects still leave a single ask.
        EXPECT_EQ(asked, 1);
    }

    // Without a six-character date the cutoff is never asked.
    TFieldRec number;
    number.FieldType = kFieldNumber;
    number.Size = 1;
    number.Offset = 1;
    int asked = 0;
    TValueContext context;
    // Returns a rising count, so any call would show in asked.
    context.CenturyCutoff = [&asked]() -> std::uint8_t { return static_cast<std::uint8_t>(++asked); };
    TLineBuilder builder = test::LineBuilderOf({&number}, 2, ',', context);
    builder.FetchCenturyCutoff();
    // With no six-character date among the columns, FetchCenturyCutoff makes no call.
    EXPECT_EQ(asked, 0);
}

// The ISO order writes both kinds of date as yyyy-mm-dd, whatever the short date format, on both roads.
TEST(TLineBuilder, IsoOrderWritesEveryDateAsYearMonthDay) {
    TFieldRec six;
    six.FieldType = kFieldDate;
    six.Size = 6;
    six.Offset = 1;
    TFieldRec count;
    count.FieldType = kFieldDate;
    count.SubType = 1;
    count.Size = 4;
    // The day count takes bytes 7 to 10, after the six-character date at 1 to 6.
    count.Offset = 7;
    std::vector<std::uint8_t> slot = {0, '1', '5', '0', '3', '9', '7', 0x6E, 0x01, 0, 0}; // day count 366
    TValueContext context;
    context.Version = kVersion5x;
    context.OutputDateOrder = TDateOrder::Iso;
    // A month-first format, which the ISO order must override for both dates.
    context.ShortDateFormat = "%-m/%-d/%y";
    TLineBuilder builder = test::LineBuilderOf({&six, &count}, slot.size(), ',', context);
    EXPECT_EQ(builder.Build(ByteSpan(slot.data(), slot.size())), "1997-03-15,1777-01-01\r\n");
    // The same slot one byte longer checks the general way gives the same line.
    slot.push_back(0);
    EXPECT_EQ(builder.Build(ByteSpan(slot.data(), slot.size())), "1997-03-15,1777-01-01\r\n");
}

// One column of a line as a CSV reader splits it.
struct ParsedColumn {
    std::string Text;
    // Set when the column began with a double quote.
    bool Quoted = false;
};

// Splits a line (without its CR LF) the way a CSV reader does: a column that begins with a double quote runs
// to its closing quote, "" inside standing for one quote, and must end there. nullopt for anything else.
std::optional<std::vector<ParsedColumn>> SplitLine(std::string_view line, char delimiter) {
    std::vector<ParsedColumn> columns;
    std::size_t i = 0;
    while (true) {
        ParsedColumn column;
        if (i < line.size() && line[i] == '"') {
            column.Quoted = true;
            // Scans to the closing quote; running out of line first means the quote was never
            // closed.
            for (++i;; ++i) {
                if (i == line.size()) {
                    return std::nullopt;
                }
                if (line[i] == '"') {
                    // A doubled quote inside a quoted column stands for one quote and does not
                    // close it.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        column.Text += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                column.Text += line[i];
            }
            // After the closing quote only the delimiter or the end may follow, so "a"b is
            // rejected.
            if (i < line.size() && line[i] != delimiter) {
                return std::nullopt;
            }
        } else {
            // find gives npos when no delimiter is left; min clamps it to the end of the line.
            const std::size_t end = std::min(line.find(delimiter, i), line.size());
            column.Text = std::string(line.substr(i, end - i));
            // A quote inside an unquoted column means the writer should have quoted it.
            if (column.Text.find('"') != std::string::npos) {
                return std::nullopt;
            }
            i = end;
        }
        columns.push_back(std::move(column));
        // A line ending just after a delimiter yields a last empty column, so "a," splits into "a"
        // and "".
        if (i == line.size()) {
            return columns;
        }
        ++i; // the delimiter
    }
}

// Every kind of value, with the delimiter, quotes and line breaks inside, splits back into its own column
// under every delimiter: quoted exactly when it holds one of them, on the fast and on the general road alike.
TEST(TLineBuilder, EveryValueSplitsBackIntoItsColumn) {
    std::vector<TFieldRec> fields(8);
    const struct {
        std::uint8_t Type, SubType, Size, Length, IntDigits;
        std::size_t Offset;
    } layout[] = {
        {kFieldChoice, 0, 1, 1, 0, 1},  {kFieldNumber, 1, 8, 7, 4, 2},   {kFieldNumber, 0, 4, 6, 0, 10},
        {kFieldDate, 0, 6, 6, 0, 14},   {kFieldTime, 0, 6, 6, 0, 20},    {kFieldDate, 1, 4, 4, 0, 26},
        {kFieldText, 0, 10, 10, 0, 30}, {kFieldNumber, 2, 8, 10, 0, 40},
    };
    std::vector<const TFieldRec*> columns;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i].FieldType = layout[i].Type;
        fields[i].SubType = layout[i].SubType;
        fields[i].Size = layout[i].Size;
        fields[i].Length = layout[i].Length;
        fields[i].IntDigits = layout[i].IntDigits;
        fields[i].Offset = static_cast<std::uint16_t>(layout[i].Offset);
        columns.push_back(&fields[i]);
    }
    // Choices hold a comma, quotes, a tab, CR LF and most of the delimiters below; record choice 9
    // lies past these six entries.
    fields[0].Choices = {"", "Yes, paid", "say \"hi\" | x/y:z.-", "plain", "tab\there", "two\r\nlines"};
    constexpr std::size_t kLength = 48;

    struct Record {
        std::uint8_t Choice;
        double Fixed;
        std::int32_t Whole;
        const char* Date;
        std::string Time;
        std::int32_t DayCount;
        std::string Text;
        double Floating;
    };
    // The explicit-length strings keep the embedded NUL and the quote with CR LF at exactly six
    // bytes each.
    const std::vector<Record> records = {
        {1, -1234.5, -7, "150397", "093015", 366, "a,b\"c", 1234.5},
        {2, 0.5, 42, "1|0397", std::string("1\"\r\n4,", 6), 0, "plain", -2.5e-7},
        {3, 99.999, 0, "31-297", "12.3:4", 70000, "", 1e300},
        {4, -0.125, -2147483647, "0100xx", "\t0 E_|", 1, "x", -0.0},
        {5, 1e40, 123, "45XY97", "ab/cd-", 2, "\r\n", 6.02e23},
        {9, 7, 5, "150349", std::string("\0abcde", 6), -5, "\"", 1},
    };
    std::vector<std::vector<std::uint8_t>> slots;
    for (const Record& r : records) {
        std::vector<std::uint8_t> slot(kLength, 0);
        slot[1] = r.Choice;
        std::memcpy(slot.data() + 2, &r.Fixed, 8);
        std::memcpy(slot.data() + 10, &r.Whole, 4);
        std::memcpy(slot.data() + 14, r.Date, 6);
        std::memcpy(slot.data() + 20, r.Time.data(), 6);
        std::memcpy(slot.data() + 26, &r.DayCount, 4);
        // Texts are at most 10 bytes, the text field's Size; shorter ones leave zeros after them.
        std::memcpy(slot.data() + 30, r.Text.data(), r.Text.size());
        std::memcpy(slot.data() + 40, &r.Floating, 8);
        slots.push_back(std::move(slot));
    }

    TValueContext context;
    context.Version = kVersion5x;
    context.ShortDateFormat = "%d.%m.%Y";
    context.CenturyCutoff = []() -> std::uint8_t { return 50; };
    // Delimiters include characters that occur inside numbers and dates ('.', '-', 'E', '0', ' '),
    // forcing those values to be quoted.
    for (const char delimiter : {',', '/', ':', '.', '-', '|', ';', '\t', ' ', '_', 'E', '0'}) {
        TLineBuilder builder = test::LineBuilderOf(columns, kLength, delimiter, context);
        for (const std::vector<std::uint8_t>& bytes : slots) {
            const ByteSpan slot(bytes.data(), bytes.size());
            // The same slot one byte longer goes the general way.
            std::vector<std::uint8_t> longer = bytes;
            longer.push_back(0);
            // Each slot goes through Build at the builder's length and one byte longer.
            for (const ByteSpan s : {slot, ByteSpan(longer.data(), longer.size())}) {
                const std::string line(builder.Build(s));
                SCOPED_TRACE("delimiter '" + std::string(1, delimiter) + "', line " + line);
                ASSERT_GE(line.size(), 2U);
                ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
                const auto parsed = SplitLine(std::string_view(line).substr(0, line.size() - 2), delimiter);
                ASSERT_TRUE(parsed.has_value());
                ASSERT_EQ(parsed->size(), fields.size());
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    const ParsedColumn& column = (*parsed)[i];
                    if (fields[i].FieldType == kFieldText) {
                        // Text columns must come out quoted under every delimiter here, whatever
                        // they hold.
                        EXPECT_TRUE(column.Quoted);
                        EXPECT_EQ(column.Text, DecodeText(slot, fields[i].Offset, fields[i].Size));
                        continue;
                    }
                    std::string value;
                    // Other columns must equal AppendFieldValue's value, quoted exactly when
                    // NeedsQuotes says so for this delimiter.
                    AppendFieldValue(value, slot, fields[i], context);
                    EXPECT_EQ(column.Text, value) << "column " << i;
                    EXPECT_EQ(column.Quoted, NeedsQuotes(value, delimiter)) << "column " << i;
                }
            }
        }
    }
}

} // namespace
} // namespace corvane
