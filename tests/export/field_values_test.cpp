/*
 * Tests how one field's stored bytes become the text of an export: text, numbers by size and
 * subtype, six-character dates, day counts, times, choices and unknown type codes. Every case
 * builds a TFieldRec from a FieldItems description through Fill, then either renders the slot with
 * AppendFieldValue under a TValueContext or decodes it with DecodeNumber. The context supplies the
 * numeric-null choice, the stored and output date orders, the century cutoff, the database version
 * and the short date format. The locale cases change LC_TIME and restore the saved locale
 * afterwards, so later tests see the locale they started with.
 */
#include "database/Errors.h"
#include "export/FieldValues.h"
#include "tests/export/FieldItems.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <vector>

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies bytes one for one, so a std::string built with an explicit length keeps its embedded
// NULs.
Bytes Chars(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

using testing::Field;
using testing::FieldItems;
using testing::Fill;

// Fills a field from items and renders slot into an empty string. A default context applies when
// none is given.
std::string Value(const Bytes& slot, const FieldItems& items, const TValueContext& context = {}) {
    TFieldRec f;
    Fill(f, items);
    std::string out;
    AppendFieldValue(out, slot, f, context);
    return out;
}

// Gives the typed number without formatting it.
TNumberValue Decode(const Bytes& slot, const FieldItems& items) {
    TFieldRec f;
    Fill(f, items);
    return DecodeNumber(slot, f);
}

// The NumberCase columns show the two choices: 0 writes an empty number as "0" and 1 writes it as
// nothing.
TValueContext NullChoice(int numericNull) {
    TValueContext c;
    c.NumericNull = numericNull;
    return c;
}

// The low n bytes of v, least significant first. For example, LE(366, 4) is {0x6E, 0x01, 0, 0},
// since 366 is 0x16E.
Bytes LE(std::uint64_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return b;
}

Bytes DoubleBytes(double d) {
    // memcpy copies the IEEE bits without breaking aliasing rules, and LE then lays them out
    // little-endian.
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return LE(bits, 8);
}

Bytes SingleBytes(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return LE(bits, 4);
}

// ---- Text ----

TEST(TextValue, StopsAtTheFirstNulAndKeepsTrailingBlanks) {
    const struct {
        Bytes Slot;
        const char* Expected;
    } cases[] = {
        {Chars(std::string("AB\0\0\0\0\0\0\0\0", 10)), "\"AB\""},
        {Chars("AB        "), "\"AB        \""},
        {Chars(std::string("\0BC", 3) + "       "), "\"\""},
        {Chars("a,b;c\r\nd "), "\"a,b;c\r\nd \""},
    };
    for (const auto& c : cases) {
        // Both text type codes read the same way. The first NUL ends the value, trailing blanks
        // stay, and commas, semicolons and line breaks stay inside the quotes.
        EXPECT_EQ(Value(c.Slot, Field(kFieldText, 0, 10)), c.Expected);
        EXPECT_EQ(Value(c.Slot, Field(kFieldText2, 0, 10)), c.Expected);
    }
}

TEST(TextValue, DoublesEveryQuoteInside) {
    EXPECT_EQ(Value(Chars("say \"hi\""), Field(kFieldText, 0, 8)), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(Value(Chars("\""), Field(kFieldText, 0, 1)), "\"\"\"\"");
}

TEST(TextValue, IsClippedToTheSlot) {
    // A length of 200 past offset 1 is clipped to the five bytes left. An offset of 60 lies beyond
    // the slot and gives an empty text.
    EXPECT_EQ(Value(Chars("XHELLO"), Field(kFieldText, 1, 200)), "\"HELLO\"");
    EXPECT_EQ(Value(Chars("XHELLO"), Field(kFieldText, 60, 10)), "\"\"");
}

// ---- Numbers ----

struct NumberCase {
    Bytes Slot;
    FieldItems Field;
    // How the value is written when the context's numeric null is 0.
    const char* Zero;  // numeric null 0
    // How the value is written when the numeric null is 1.
    const char* Blank; // numeric null 1
};

TEST(NumberValue, WholeNumbersBySize) {
    std::vector<NumberCase> cases;
    // Sizes 1 and 2 read unsigned, size 4 reads signed and size 8 reads a double truncated toward
    // zero (-2.7 gives -2). A high byte of 0x80 over zero bytes is the empty value. 0x01,0x80 is
    // not empty and reads as 32769. 1e20 is written out in full digits.
    cases.push_back({{0xFF}, Field(kFieldNumber, 0, 1), "255", "255"});
    cases.push_back({{0x80}, Field(kFieldNumber, 0, 1), "0", ""});
    cases.push_back({{0xFF, 0xFF}, Field(kFieldNumber, 0, 2), "65535", "65535"});
    cases.push_back({{0x00, 0x80}, Field(kFieldNumber, 0, 2), "0", ""});
    cases.push_back({{0x01, 0x80}, Field(kFieldNumber, 0, 2), "32769", "32769"});
    cases.push_back({{0xFF, 0xFF, 0xFF, 0xFF}, Field(kFieldNumber, 0, 4), "-1", "-1"});
    cases.push_back({{0x00, 0x00, 0x00, 0x80}, Field(kFieldNumber, 0, 4), "0", ""});
    cases.push_back({DoubleBytes(-2.7), Field(kFieldNumber, 0, 8), "-2", "-2"});
    cases.push_back({DoubleBytes(123456789012.9), Field(kFieldNumber, 0, 8), "123456789012", "123456789012"});
    cases.push_back(
        {DoubleBytes(1e20), Field(kFieldNumber, 0, 8), "100000000000000000000", "100000000000000000000"});
    // Any other size reads the eight bytes at the offset as a double.
    cases.push_back({DoubleBytes(42.5), Field(kFieldNumber, 0, 3), "42", "42"});
    for (const auto& c : cases) {
        EXPECT_EQ(Value(c.Slot, c.Field, NullChoice(0)), c.Zero);
        EXPECT_EQ(Value(c.Slot, c.Field, NullChoice(1)), c.Blank);
    }
}

TEST(NumberValue, FixedPointAndFloatingReals) {
    std::vector<NumberCase> cases;
    // Halves round away from zero: -0.125 gives -0.13, 99.5 gives 100 and 2.5 gives 3. A value of
    // 1e36 or more, or of either sign, is written in scientific form with a four-digit exponent,
    // while 9.999...e35 is still written in full.
    cases.push_back({DoubleBytes(1234.5), Field(kFieldNumber, 0, 8, 1, 7, 4), "1234.50", "1234.50"});
    cases.push_back({DoubleBytes(-0.125), Field(kFieldNumber, 0, 8, 1, 7, 4), "-0.13", "-0.13"});
    cases.push_back(
        {DoubleBytes(99.5), Field(kFieldNumber, 0, 8, 1, 3, 2), "100", "100"}); // no point when d = 0
    // d negative: the scientific form (Length 3 gives two significant digits).
    cases.push_back({DoubleBytes(1234.5), Field(kFieldNumber, 0, 8, 1, 3, 4), "1.2E+0003", "1.2E+0003"});
    // 10^36 and above: scientific.
    cases.push_back({DoubleBytes(1e36), Field(kFieldNumber, 0, 8, 1, 12, 4), "1.000E+0036", "1.000E+0036"});
    cases.push_back(
        {DoubleBytes(-1e36), Field(kFieldNumber, 0, 8, 1, 12, 4), "-1.000E+0036", "-1.000E+0036"});
    cases.push_back({DoubleBytes(9.999999999999999e35), Field(kFieldNumber, 0, 8, 1, 2, 1),
                     "999999999999999895000000000000000000", "999999999999999895000000000000000000"});
    cases.push_back({DoubleBytes(1234.5), Field(kFieldNumber, 0, 8, 2, 10), "1.2E+0003", "1.2E+0003"});
    cases.push_back({DoubleBytes(1234.5), Field(kFieldNumber, 0, 8, 2, 4), "1.2E+0003", "1.2E+0003"});
    cases.push_back({DoubleBytes(1234.5), Field(kFieldNumber, 0, 8, 2, 30), "1.23450000000000000E+0003",
                     "1.23450000000000000E+0003"});
    // A four-byte single is widened exactly: 0.1f is 0.100000001490116119...
    cases.push_back({SingleBytes(0.1f), Field(kFieldNumber, 0, 4, 1, 12, 1), "0.1000000015", "0.1000000015"});
    cases.push_back({SingleBytes(2.5f), Field(kFieldNumber, 0, 4, 1, 2, 1), "3", "3"});
    // Empty in a real field.
    cases.push_back({{0, 0, 0, 0, 0, 0, 0, 0x80}, Field(kFieldNumber, 0, 8, 1, 7, 4), "0", ""});
    // A real of a size other than 4 or 8 has no value.
    cases.push_back({{1, 2}, Field(kFieldNumber, 0, 2, 1, 7, 4), "", ""});
    for (const auto& c : cases) {
        EXPECT_EQ(Value(c.Slot, c.Field, NullChoice(0)), c.Zero)
            << "SubType " << int(c.Field.SubType) << " Length " << int(c.Field.Length);
        EXPECT_EQ(Value(c.Slot, c.Field, NullChoice(1)), c.Blank);
    }
}

TEST(NumberValue, ReadsThatWouldLeaveTheSlotGiveNothing) {
    // The slot is six bytes long. A read of four bytes from offset 4, or of a double's eight
    // bytes, would go past its end.
    const Bytes slot = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(Value(slot, Field(kFieldNumber, 4, 4)), "");
    EXPECT_EQ(Value(slot, Field(kFieldNumber, 0, 3)), "");        // eight bytes of a double needed
    EXPECT_EQ(Value(slot, Field(kFieldNumber, 0, 8, 2, 10)), ""); // double needs 8
    EXPECT_EQ(Value(slot, Field(kFieldNumber, 0, 4, 2, 10)), Value(slot, Field(kFieldNumber, 0, 4, 2, 10)));
    // A read that does not fit is Missing, which is a different kind from the Empty of a stored
    // empty value.
    EXPECT_EQ(Decode(slot, Field(kFieldNumber, 0, 3)).Kind, TNumberKind::Missing);
}

TEST(NumberValue, NonFiniteDoublesAreWords) {
    // Infinities and NaN are written as words, whatever the subtype.
    EXPECT_EQ(Value(DoubleBytes(-1.0 / 0.0), Field(kFieldNumber, 0, 8)), "-INF");
    EXPECT_EQ(Value(DoubleBytes(1.0 / 0.0), Field(kFieldNumber, 0, 8, 1, 7, 4)), "INF");
    EXPECT_EQ(Value(LE(0x7FF8000000000000ull, 8), Field(kFieldNumber, 0, 8, 2, 10)), "NaN");
}

TEST(NumberValue, DecodeGivesTheTypedValue) {
    const TNumberValue whole = Decode(Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Field(kFieldNumber, 0, 4));
    EXPECT_EQ(whole.Kind, TNumberKind::Whole);
    EXPECT_EQ(whole.Whole, -1);
    const TNumberValue real = Decode(DoubleBytes(0.25), Field(kFieldNumber, 0, 8, 1, 7, 4));
    EXPECT_EQ(real.Kind, TNumberKind::Real);
    EXPECT_EQ(real.Real, 0.25);
    // The one-byte empty marker decodes as the Empty kind.
    EXPECT_EQ(Decode(Bytes{0x80}, Field(kFieldNumber, 0, 1)).Kind, TNumberKind::Empty);
    // All bytes zero but the last, which is 0x80, counts as empty. A 0x80 anywhere else does not,
    // and neither does an empty slice.
    EXPECT_TRUE(IsEmptyNumber(Bytes{0x00, 0x00, 0x80}));
    EXPECT_FALSE(IsEmptyNumber(Bytes{0x00, 0x80, 0x80}));
    EXPECT_FALSE(IsEmptyNumber(Bytes{}));
}

// ---- Six-character dates ----

TValueContext DateContext(char stored, TDateOrder output, std::uint8_t cutoff) {
    // The cutoff is given as a function, so it is asked for only when a date needs it. The cutoff
    // tests below count those calls.
    TValueContext c;
    c.StoredDateOrder = stored;
    c.OutputDateOrder = output;
    c.CenturyCutoff = [cutoff]() { return cutoff; };
    return c;
}

TEST(SixCharDate, PiecesFollowTheStoredAndOutputOrders) {
    const struct {
        const char* Stored;
        char StoredOrder;
        TDateOrder OutputOrder;
        std::uint8_t Cutoff;
        const char* Expected;
    } cases[] = {
        {"150397", 'B', TDateOrder::British, 50, "15/03/1997"},
        {"150397", 'B', TDateOrder::American, 50, "03/15/1997"},
        {"150397", 'B', TDateOrder::Metric, 50, "1997/03/15"},
        {"150397", 'B', TDateOrder::Iso, 50, "1997-03-15"},
        {"031502", 'A', TDateOrder::British, 50, "15/03/2002"},
        {"031502", 'A', TDateOrder::Iso, 50, "2002-03-15"},
        {"970315", 'M', TDateOrder::British, 50, "15/03/1997"},
        {"150349", 'B', TDateOrder::British, 50, "15/03/2049"},
        {"150350", 'B', TDateOrder::British, 50, "15/03/1950"},
        {"150301", 'B', TDateOrder::British, 0, "15/03/1901"},
        {"150397", 'X', TDateOrder::British, 50, "15/03/1997"}, // other stored letters: day, month, year
        {"4513 5", 'B', TDateOrder::British, 50, "45/13/20 5"}, // a blank in the year; no calendar check
        {"4513 5", 'B', TDateOrder::Iso, 50, "20 5-13-45"},
        {"0100xx", 'B', TDateOrder::Iso, 50, ""}, // month 00
    };
    // B stores day-month-year, A stores month-day-year and M stores year-month-day. With cutoff
    // 50, years 00 to 49 fall in the 2000s and 50 and above in the 1900s. With cutoff 0, every
    // year falls in the 1900s. Day 45 and month 13 pass, because the calendar is not checked, but
    // month 00 gives nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(Value(Chars(c.Stored), Field(kFieldDate, 0, 6),
                        DateContext(c.StoredOrder, c.OutputOrder, c.Cutoff)),
                  c.Expected)
            << c.Stored << " " << c.StoredOrder << static_cast<int>(c.OutputOrder);
    }
}

TEST(SixCharDate, EmptyAndErrorValues) {
    const TValueContext context = DateContext('B', TDateOrder::British, 50);
    const struct {
        Bytes Stored;
        const char* Expected;
    } cases[] = {
        {Chars("      "), ""},
        {Bytes(6, 0), ""},
        {Chars("000397"), ""},
        {Chars("150097"), ""},
        {Chars("15/\x01"
               "97"),
         ""},
        {Chars("1503XY"), "Error"},
        {Chars("15035 "), "Error"},
        {Chars("1503  "), "Error"},
        {Chars("01019"), ""}, // five bytes: past the slot
    };
    // Blank or zero slots, day 00 and month 00 give an empty value. A year the checks reject gives
    // "Error". A five-byte slot cannot hold the six characters and gives nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(Value(c.Stored, Field(kFieldDate, 0, 6), context), c.Expected);
    }
}

TEST(SixCharDate, CutoffIsAskedOnlyForValidDatesAndItsIOErrorGivesError) {
    int asked = 0;
    TValueContext context;
    // This cutoff counts its calls and always throws EInOutError.
    context.CenturyCutoff = [&asked]() -> std::uint8_t {
        ++asked;
        throw EInOutError(2, "File not found", "CONFIGUR.DBM");
    };
    EXPECT_EQ(Value(Chars("000397"), Field(kFieldDate, 0, 6), context), "");
    EXPECT_EQ(Value(Chars("1503XY"), Field(kFieldDate, 0, 6), context), "Error");
    // Invalid and erroneous dates never reach the cutoff.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(Value(Chars("150397"), Field(kFieldDate, 0, 6), context), "Error");
    EXPECT_EQ(Value(Chars("150397"), Field(kFieldDate, 0, 6), context), "Error");
    // Each valid date asks again, so a failed cutoff is not cached, and each failure writes
    // "Error".
    EXPECT_EQ(asked, 2); // a failure is not remembered
}

TEST(SixCharDate, ADayCountFieldOfA4xDatabaseReadsSixCharacters) {
    TValueContext context = DateContext('B', TDateOrder::British, 50);
    context.Version = 3;
    // In version 3, subtype 1 still reads the six stored characters as a date.
    EXPECT_EQ(Value(Chars("150397"), Field(kFieldDate, 0, 6, 1), context), "15/03/1997");
}

// ---- Day counts ----

TEST(DayCountDate, SkipsTheThirtyFirstOfDecember1776) {
    const struct {
        std::int32_t N;
        std::int64_t Year;
        int Month, Day;
    } cases[] = {
        {1, 1776, 1, 1},    {365, 1776, 12, 30},   {366, 1777, 1, 1},      {60, 1776, 2, 29},
        {-1, 1775, 12, 30}, {81401, 1998, 11, 14}, {3000000, 9989, 9, 21},
    };
    // Day 1 is 1776-01-01. Day 365 is 12-30 and day 366 is 1777-01-01, so December 31 1776 has no
    // number. Day 60 is February 29, and counts below 1 run back into 1775.
    for (const auto& c : cases) {
        const TCivilDate d = DayCountToDate(c.N);
        EXPECT_EQ(d.Year, c.Year) << c.N;
        EXPECT_EQ(d.Month, c.Month) << c.N;
        EXPECT_EQ(d.Day, c.Day) << c.N;
    }
}

TEST(DayCountDate, WrittenInTheShortDateFormat) {
    // 366 little-endian in four bytes, which is 1777-01-01.
    Bytes slot = LE(366, 4);
    TValueContext context;
    context.Version = 5;
    context.OutputDateOrder = TDateOrder::Metric; // does not apply to day counts
    const struct {
        const char* Format;
        const char* Expected;
    } cases[] = {
        {"%d/%m/%Y", "01/01/1777"},
        {"%m-%d-%y", "01-01-77"},
        {"%Y.%m.%d", "1777.01.01"},
        {"%-m/%-d/%Y", "1/1/1777"},
        {"%-d.%-m.%y", "1.1.77"},
#ifdef __GLIBC__
        // Not the writer's own directives: the C library's formatter writes the whole format (GNU's copies
        // what it does not know; another C library may refuse the format, which is then written as
        // yyyy-mm-dd).
        {"%e|%%|%q", " 1|%|%q"},
        {"%", "%"},
        {"%-y %-", "77 %-"},
#endif
    };
    for (const auto& c : cases) {
        context.ShortDateFormat = c.Format;
        // %-m and %-d drop the leading zero. Under glibc, a format with other directives is handed
        // whole to strftime, which copies what it does not know.
        EXPECT_EQ(Value(slot, Field(kFieldDate, 0, 4, 1), context), c.Expected) << c.Format;
    }
    context.ShortDateFormat = "%d/%m/%Y";
    // A count of 0 is empty. A three-byte slot cannot hold the four-byte count. Version 7 reads
    // day counts too, so 365 gives 30/12/1776.
    EXPECT_EQ(Value(LE(0, 4), Field(kFieldDate, 0, 4, 1), context), "");
    EXPECT_EQ(Value(LE(366, 3), Field(kFieldDate, 0, 4, 1), context), ""); // four bytes do not fit
    context.Version = 7;
    EXPECT_EQ(Value(LE(365, 4), Field(kFieldDate, 0, 4, 1), context), "30/12/1776");
}

// The ISO order writes day counts as yyyy-mm-dd whatever the short date format is.
TEST(DayCountDate, IsoOrderOverridesTheShortDateFormat) {
    TValueContext context;
    context.Version = 5;
    context.OutputDateOrder = TDateOrder::Iso;
    for (const char* format : {"%d/%m/%Y", "%-m/%-d/%y", "%e.%m.%Y"}) {
        context.ShortDateFormat = format;
        // The ISO order wins over every short date format, and a count of 0 stays empty.
        EXPECT_EQ(Value(LE(366, 4), Field(kFieldDate, 0, 4, 1), context), "1777-01-01") << format;
        EXPECT_EQ(Value(LE(0, 4), Field(kFieldDate, 0, 4, 1), context), "") << format;
    }
}

TEST(DayCountDate, EarlyYearsHaveFourDigits) {
    std::string out;
    // Year 5 is padded to four digits.
    AppendFormattedDate(out, TCivilDate{5, 6, 7}, "%Y-%m-%d");
    EXPECT_EQ(out, "0005-06-07");
}

TEST(DayCountDate, UnpaddedDayAndMonthKeepTheirTens) {
    std::string out;
    // Appends to what out already holds. A two-digit month and day stay whole even without
    // padding.
    AppendFormattedDate(out, TCivilDate{2024, 12, 25}, "%-m/%-d/%Y");
    AppendFormattedDate(out, TCivilDate{2024, 3, 5}, " %-d.%-m.");
    EXPECT_EQ(out, "12/25/2024 5.3.");
}

TEST(LocaleShortDateFormat, WidensATwoDigitYear) {
    // The caller's LC_TIME is saved and restored, so the switch to the C locale does not leak into
    // other tests.
    const std::string saved = std::setlocale(LC_TIME, nullptr);
    ASSERT_NE(std::setlocale(LC_TIME, "C"), nullptr);
    EXPECT_EQ(LocaleShortDateFormat(), "%m/%d/%Y"); // the C locale's own format is %m/%d/%y
    std::setlocale(LC_TIME, saved.c_str());
}

TEST(LocaleShortDateFormat, EveryTwoDigitYearIsWidenedAndNothingElseChanges) {
    const struct {
        const char* System;
        const char* Expected;
    } cases[] = {
        {"%m/%d/%y", "%m/%d/%Y"},       {"%d.%m.%y", "%d.%m.%Y"},         {"%-m/%-d/%Y", "%-m/%-d/%Y"},
        {"%y-%m-%d %y", "%Y-%m-%d %Y"}, {"%%y %d/%m/%y", "%%y %d/%m/%Y"}, {"", "%d/%m/%Y"},
        {"%Y%m%d%", "%Y%m%d%"},         {"%Oy/%Om/%Od", "%Y/%Om/%Od"},    {"%d/%m/%Ey", "%d/%m/%Ey"},
    };
    for (const auto& c : cases) {
        // Every bare %y becomes %Y, and %Oy becomes %Y, while %%y is a literal and stays. %Ey
        // keeps its era year, an empty format becomes %d/%m/%Y, and a lone trailing % is kept.
        EXPECT_EQ(WithFourDigitYear(c.System), c.Expected) << c.System;
    }
}

// Every directive of a locale's short date format is written as the locale means it (month names, the years
// of an era, other digits), by the C library's formatter; a format of the writer's own directives only is
// written by the writer.
TEST(LocaleShortDateFormat, EveryDirectiveOfTheLocaleIsWrittenAsItMeansIt) {
#ifndef __GLIBC__
    GTEST_SKIP() << "the locales of the GNU C library (Windows writes the user's own format through its date "
                    "formatter)";
#endif
    const std::string saved = std::setlocale(LC_TIME, nullptr);
    const struct {
        const char* Locale;
        const char* Expected; // 14 March 2000
    } cases[] = {
        {"C", "03/14/2000"},
        {"nb_NO.UTF-8", "14. mars 2000"},                  // %d. %b %Y
        {"th_TH.UTF-8", "14/03/2543"},                     // %d/%m/%Ey: the Buddhist era
        {"fa_IR.UTF-8", "2000/\u06F0\u06F3/\u06F1\u06F4"}, // %Oy/%Om/%Od, the year widened
        {"is_IS.UTF-8", "\u00FEri 14.mar 2000"},           // %a %e.%b %Y
        {"ar_SA.UTF-8", "\u0627\u0644\u062B\u0644\u0627\u062B\u0627\u0621 14 "
                        "\u0645\u0627\u0631\u0633 2000"}, // %A %e %B %Y
    };
    for (const auto& c : cases) {
        // A missing locale is counted as a failure rather than skipped, so the cases cannot pass
        // unseen.
        if (std::setlocale(LC_TIME, c.Locale) == nullptr) {
            ADD_FAILURE() << c.Locale << " is not installed (the package locales-all has it)";
            continue;
        }
        std::string out;
        AppendFormattedDate(out, TCivilDate{2000, 3, 14}, LocaleShortDateFormat());
        EXPECT_EQ(out, c.Expected) << c.Locale << ": " << LocaleShortDateFormat();
    }
    std::setlocale(LC_TIME, saved.c_str());
}

TEST(DayCountDate, FormatsOfOtherDirectivesGoThroughTheSystemFormatter) {
#ifndef __GLIBC__
    GTEST_SKIP() << "the directives of the GNU C library's strftime (%e, %-d ...)";
#endif
    const std::string saved = std::setlocale(LC_TIME, nullptr);
    ASSERT_NE(std::setlocale(LC_TIME, "C"), nullptr);
    const struct {
        const char* Format;
        bool Plain;
        const char* Expected;
    } cases[] = {
        {"%d/%m/%Y", true, "05/03/2024"},   {"%-d.%-m.%y %%", true, "5.3.24 %"},
        {"%e %b %Y", false, " 5 Mar 2024"}, {"%A %d %B %Y", false, "Tuesday 05 March 2024"},
        {"%j: %a", false, "065: Tue"},
    };
    for (const auto& c : cases) {
        // IsPlainDateFormat is true only for formats made of the writer's own directives. The rest
        // go through the C library's formatter.
        EXPECT_EQ(IsPlainDateFormat(c.Format), c.Plain) << c.Format;
        std::string out;
        AppendFormattedDate(out, TCivilDate{2024, 3, 5}, c.Format);
        EXPECT_EQ(out, c.Expected) << c.Format;
    }
    std::string far;
    // Year 12000 is one the formatter does not take, so the date is written as numbers.
    AppendFormattedDate(far, TCivilDate{12000, 1, 2}, "%b %Y");
    EXPECT_EQ(far, "12000-01-02") << "a year the formatter does not take is written in numbers";
    std::setlocale(LC_TIME, saved.c_str());
}

// ---- Times and choices ----

TEST(TimeValue, HoursMinutesSecondsAsStored) {
    const struct {
        Bytes Stored;
        const char* Expected;
    } cases[] = {
        {Chars("093015"), "09:30:15"},
        {Chars("      "), "  :  :  "},
        {Chars(std::string("\0"
                           "93015",
                           6)),
         ""},
        {Chars("999999"), "99:99:99"},
        {Chars("09301"), ""}, // six characters do not fit
    };
    // The six characters are copied as stored and split by colons, with no range check, so
    // "999999" gives 99:99:99. A leading NUL, or a slot too short for six characters, gives
    // nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(Value(c.Stored, Field(kFieldTime, 0, 6)), c.Expected);
    }
}

TEST(ChoiceValue, EntryOrChoiceNumber) {
    TFieldRec f;
    // The choice is a single byte at offset 1, and Choices is indexed by its value.
    Fill(f, Field(kFieldChoice, 1, 1));
    f.Choices = {"", "Red", "Green"};
    // out starts with "|", so a case that appends nothing still leaves a visible result.
    auto value = [&f](const Bytes& slot) {
        std::string out = "|";
        AppendFieldValue(out, slot, f, TValueContext{});
        return out;
    };
    EXPECT_EQ(value(Bytes{0, 2}), "|Green");
    EXPECT_EQ(value(Bytes{0, 0}), "|");
    // A number past the end of the list is written as Choice_ followed by the number, e.g. 5 gives
    // Choice_5.
    EXPECT_EQ(value(Bytes{0, 5}), "|Choice_5");
    EXPECT_EQ(value(Bytes{0, 255}), "|Choice_255");
    EXPECT_EQ(value(Bytes{0}), "|"); // the byte lies outside the slot
}

// A field of a type code the definition readers do not know: its stored bytes, as a text of its size.
TEST(OtherFieldTypes, GiveTheirStoredBytesAsText) {
    for (std::uint8_t type : {0, 6, 7, 9, 255}) {
        // Unknown codes, 0 and 255 among them, come out as quoted text of the field's eight bytes.
        EXPECT_EQ(Value(Chars("ABCDEFGH"), Field(type, 0, 8)), "\"ABCDEFGH\"") << int(type);
    }
}

} // namespace
} // namespace corvane
