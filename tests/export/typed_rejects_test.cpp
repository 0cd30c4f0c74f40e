/*
 * Tests DecodeTypedValue and TTypedDecoder, which turn one field of a slot into a typed date,
 * time, number or text value, or reject it with a reason and the field's stored text. A
 * parameterised table covers values no column can hold: impossible calendar days, clock times past
 * the end of a day, non-finite numbers and over-long text. A second table checks that dates and
 * times decode into numbers under each stored date order, century cutoff and day-count form.
 * Another test checks that a decoder asks for the century cutoff once. The last test checks that
 * AppendFieldValue writes NUL bytes in dates and times as blanks.
 */
#include "database/DEInfoRec.h"
#include "database/Errors.h"
#include "database/FieldRec.h"
#include "export/FieldValues.h"
#include "export/TypedValues.h"
#include "text/Calendar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A slot of one status byte and the value's bytes at offset 1.
Bytes Slot(const Bytes& value) {
    // Byte 0 is a status byte left at zero; the fields here use Offset 1 to read the value after
    // it.
    Bytes slot(value.size() + 1, 0);
    std::copy(value.begin(), value.end(), slot.begin() + 1);
    return slot;
}

Bytes Chars(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Copies the bytes of v in host byte order, as a stored value is laid out in the slot.
template <class T> Bytes Raw(T v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// One table row: field type, size and subtype, the stored value, the limits, the expected reason
// and, when the value is rejected, the text expected in stored.
struct RejectCase {
    const char* Name;
    std::uint8_t FieldType, Size, SubType;
    Bytes Value;
    TTypedLimits Limits;
    TRejectReason Reason;
    std::string StoredText; // when rejected
};

class DecodeTypedValueTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(DecodeTypedValueTest, RejectsWhatNoColumnHolds) {
    const RejectCase& c = GetParam();
    TFieldRec field;
    field.FieldType = c.FieldType;
    field.Offset = 1;
    field.Size = c.Size;
    field.SubType = c.SubType;
    field.Length = c.FieldType == kFieldNumber ? 12 : c.Size;
    TTypedContext context;
    context.Version = kVersion5x;
    const Bytes slot = Slot(c.Value);
    TTypedValue value;
    // A marker string that shows an accepted value leaves stored alone.
    std::string stored = "untouched";
    EXPECT_EQ(DecodeTypedValue(slot, field, context, c.Limits, value, stored), c.Reason) << c.Name;
    if (c.Reason == TRejectReason::None) {
        EXPECT_EQ(stored, "untouched") << c.Name;
    } else {
        EXPECT_EQ(stored, c.StoredText) << c.Name;
        // A rejected value is left as Null.
        EXPECT_EQ(value.Type, TValueType::Null) << c.Name;
    }
}

// Going by the cases, kNoEndOfDay refuses 240000, which kAny accepts, and kFiveChars caps text at
// five characters.
constexpr TTypedLimits kAny{};
constexpr TTypedLimits kNoEndOfDay{false, 0};
constexpr TTypedLimits kFiveChars{true, 5};
constexpr double kInf = std::numeric_limits<double>::infinity();
// A time with NUL bytes at offsets 2 and 5; its rejection text shows each NUL as a blank.
const Bytes kNulTime = {'1', '2', 0, ' ', '3', 0};

// 290200 fails because its year is 1900, which is no leap year; the day count 0x7FFFFFFF lies past
// 9999 and is stored as its decimal count; NaN and the infinities are rejected with their names as
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTypedValueTest,
    ::testing::Values(
        RejectCase{"a calendar day", kFieldDate, 6, 0, Chars("290296"), kAny, TRejectReason::None, ""},
        RejectCase{"31 February", kFieldDate, 6, 0, Chars("310299"), kAny, TRejectReason::NoCalendarDay,
                   "310299"},
        RejectCase{"29 February 1900", kFieldDate, 6, 0, Chars("290200"), kAny, TRejectReason::NoCalendarDay,
                   "290200"},
        RejectCase{"month 13", kFieldDate, 6, 0, Chars("011399"), kAny, TRejectReason::NoCalendarDay,
                   "011399"},
        RejectCase{"a year that is no number", kFieldDate, 6, 0, Chars("0101XY"), kAny,
                   TRejectReason::NoCalendarDay, "0101XY"},
        RejectCase{"an empty date", kFieldDate, 6, 0, Chars("      "), kAny, TRejectReason::None, ""},
        RejectCase{"a day count past 9999", kFieldDate, 4, 1, Raw<std::int32_t>(0x7FFFFFFF), kAny,
                   TRejectReason::NoCalendarDay, "2147483647"},
        RejectCase{"the end of a day", kFieldTime, 6, 0, Chars("240000"), kAny, TRejectReason::None, ""},
        RejectCase{"the end of a day, without it", kFieldTime, 6, 0, Chars("240000"), kNoEndOfDay,
                   TRejectReason::NoClockTime, "240000"},
        RejectCase{"a second too many", kFieldTime, 6, 0, Chars("235960"), kAny, TRejectReason::NoClockTime,
                   "235960"},
        RejectCase{"a blank time", kFieldTime, 6, 0, Chars("      "), kAny, TRejectReason::None, ""},
        RejectCase{"NUL inside a time", kFieldTime, 6, 0, kNulTime, kAny, TRejectReason::NoClockTime,
                   "12  3 "},
        RejectCase{"NaN", kFieldNumber, 8, 2, Raw(std::numeric_limits<double>::quiet_NaN()), kAny,
                   TRejectReason::NotFinite, "NaN"},
        RejectCase{"a single's infinity", kFieldNumber, 4, 1, Raw(-std::numeric_limits<float>::infinity()),
                   kAny, TRejectReason::NotFinite, "-Infinity"},
        RejectCase{"a whole number's infinity", kFieldNumber, 8, 0, Raw(kInf), kAny, TRejectReason::NotFinite,
                   "Infinity"},
        RejectCase{"a finite double", kFieldNumber, 8, 2, Raw(1e300), kAny, TRejectReason::None, ""},
        RejectCase{"a text past the limit", kFieldText, 6, 0, Chars("abcdef"), kFiveChars,
                   TRejectReason::TooLong, "abcdef"},
        // cp437 0x8E is "Ä", two bytes of UTF-8: the limit counts characters.
        RejectCase{"five characters of ten bytes", kFieldText, 5, 0, Bytes(5, 0x8E), kFiveChars,
                   TRejectReason::None, ""}));

// The stored day count of year-month-day (DayCountToDate: day 1 is 1 January 1776, and the days after 30
// December 1776 are counted one short).
Bytes DayCount(std::int64_t year, int month, int day) {
    const std::int64_t days = DaysFromCivil(year, month, day);
    // Worked example: 1 January 1776 gives 0 + 1 = 1; 1 January 1777 is 366 days later (1776 is a
    // leap year) and past 30 December, so it gives 366 + 1 - 1 = 366.
    const std::int64_t n =
        days - DaysFromCivil(1776, 1, 1) + 1 - (days > DaysFromCivil(1776, 12, 30) ? 1 : 0);
    return Raw(static_cast<std::int32_t>(n));
}

// Dates and times are decoded into numbers once: a calendar day or seconds since midnight, which every
// writer formats as it needs; what makes no date or time is rejected there.
TEST(DecodeTypedValueTest, DatesAndTimesAreNumbers) {
    // Makes a cutoff callback that returns the fixed two-digit cutoff c.
    const auto cutoff = [](std::uint8_t c) { return [c] { return c; }; };
    // A cutoff callback that fails the way an unreadable configuration file does.
    const std::function<std::uint8_t()> unreadable = []() -> std::uint8_t {
        throw EInOutError(5, "cannot read the cutoff", "CONFIGUR.DBM");
    };
    // Rows that omit Reason expect None; rows with Type Null and no reason are empty values, such
    // as day count 0 or a time starting with NUL.
    const struct {
        const char* Name;
        std::uint8_t FieldType, Size, SubType;
        Bytes Value;
        char StoredOrder;
        std::function<std::uint8_t()> Cutoff;
        TTypedLimits Limits;
        TValueType Type;
        std::string Iso;     // IsoText of the value
        std::int64_t Number; // a time's seconds, a date's days since 1970-01-01
        TRejectReason Reason = TRejectReason::None;
    } cases[] = {
        {"day-month-year",
         kFieldDate,
         6,
         0,
         Chars("290296"),
         'B',
         {},
         kAny,
         TValueType::Date,
         "1996-02-29",
         DaysFromCivil(1996, 2, 29)},
        {"month-day-year",
         kFieldDate,
         6,
         0,
         Chars("122497"),
         'A',
         {},
         kAny,
         TValueType::Date,
         "1997-12-24",
         DaysFromCivil(1997, 12, 24)},
        {"year-month-day",
         kFieldDate,
         6,
         0,
         Chars("970102"),
         'M',
         {},
         kAny,
         TValueType::Date,
         "1997-01-02",
         DaysFromCivil(1997, 1, 2)},
        {"a year below the cutoff", kFieldDate, 6, 0, Chars("010120"), 'B', cutoff(30), kAny,
         TValueType::Date, "2020-01-01", DaysFromCivil(2020, 1, 1)},
        {"a year at the cutoff", kFieldDate, 6, 0, Chars("010130"), 'B', cutoff(30), kAny, TValueType::Date,
         "1930-01-01", DaysFromCivil(1930, 1, 1)},
        {"a cutoff that cannot be read", kFieldDate, 6, 0, Chars("010130"), 'B', unreadable, kAny,
         TValueType::Null, "", 0, TRejectReason::NoCenturyCutoff},
        {"a blank inside the year",
         kFieldDate,
         6,
         0,
         Chars("0101 5"),
         'B',
         {},
         kAny,
         TValueType::Null,
         "",
         0,
         TRejectReason::NoCalendarDay},
        {"the first day count",
         kFieldDate,
         4,
         1,
         Raw<std::int32_t>(1),
         'B',
         {},
         kAny,
         TValueType::Date,
         "1776-01-01",
         DaysFromCivil(1776, 1, 1)},
        {"a day count of the year 999",
         kFieldDate,
         4,
         1,
         DayCount(999, 12, 31),
         'B',
         {},
         kAny,
         TValueType::Date,
         "0999-12-31",
         DaysFromCivil(999, 12, 31)},
        {"a day count of the year 9999",
         kFieldDate,
         4,
         1,
         DayCount(9999, 12, 31),
         'B',
         {},
         kAny,
         TValueType::Date,
         "9999-12-31",
         DaysFromCivil(9999, 12, 31)},
        {"a day count of the year 0",
         kFieldDate,
         4,
         1,
         DayCount(0, 12, 31),
         'B',
         {},
         kAny,
         TValueType::Null,
         "",
         0,
         TRejectReason::NoCalendarDay},
        {"day count 0", kFieldDate, 4, 1, Raw<std::int32_t>(0), 'B', {}, kAny, TValueType::Null, "", 0},
        {"a time", kFieldTime, 6, 0, Chars("093015"), 'B', {}, kAny, TValueType::Time, "09:30:15", 34215},
        {"midnight", kFieldTime, 6, 0, Chars("000000"), 'B', {}, kAny, TValueType::Time, "00:00:00", 0},
        {"the end of a day",
         kFieldTime,
         6,
         0,
         Chars("240000"),
         'B',
         {},
         kAny,
         TValueType::Time,
         "24:00:00",
         86400},
        {"a minute past the end of a day",
         kFieldTime,
         6,
         0,
         Chars("240100"),
         'B',
         {},
         kAny,
         TValueType::Null,
         "",
         0,
         TRejectReason::NoClockTime},
        {"a first byte NUL",
         kFieldTime,
         6,
         0,
         {0, '1', '2', '0', '0', '0'},
         'B',
         {},
         kAny,
         TValueType::Null,
         "",
         0},
    };
    // 'B', 'A' and 'M' read six-character dates as day-month-year, month-day-year and
    // year-month-day. With cutoff 30, year 20 becomes 2020 and year 30 becomes 1930. 093015 is 9 *
    // 3600 + 30 * 60 + 15 = 34215 seconds, and 240000 is 86400.
    for (const auto& c : cases) {
        TFieldRec field;
        field.FieldType = c.FieldType;
        field.Offset = 1;
        field.Size = c.Size;
        field.SubType = c.SubType;
        field.Length = c.Size;
        TTypedContext context;
        context.Version = kVersion5x;
        context.StoredDateOrder = c.StoredOrder;
        // Most rows give an empty cutoff function; their two-digit years 96 and 97 decode into the
        // 1900s.
        context.CenturyCutoff = c.Cutoff;
        TTypedValue value;
        std::string stored;
        EXPECT_EQ(DecodeTypedValue(Slot(c.Value), field, context, c.Limits, value, stored), c.Reason)
            << c.Name;
        EXPECT_EQ(value.Type, c.Type) << c.Name;
        EXPECT_EQ(IsoText(value), c.Iso) << c.Name;
        if (c.Type == TValueType::Date) {
            // A date holds its year in Integer beside Month and Day; DaysFromCivil turns them into
            // one day number for the comparison.
            EXPECT_EQ(DaysFromCivil(value.Integer, value.Month, value.Day), c.Number) << c.Name;
        } else if (c.Type == TValueType::Time) {
            EXPECT_EQ(value.Integer, c.Number) << c.Name;
        }
    }
}

// One decoder asks for the century cutoff once, however many dates it decodes; when it could not be read,
// every six-character date is rejected with its stored characters and the error.
TEST(DecodeTypedValueTest, TheCutoffIsReadOncePerDecoder) {
    TFieldRec field;
    field.FieldType = kFieldDate;
    field.Offset = 1;
    field.Size = 6;
    field.Length = 6;
    TTypedContext context;
    context.Version = kVersion5x;
    int asked = 0;
    // Fails on the first call and returns 50 on later ones, so the count shows how often each
    // decoder asked.
    context.CenturyCutoff = [&asked]() -> std::uint8_t {
        if (++asked == 1) {
            throw EInOutError(5, "cannot read the cutoff", "CONFIGUR.DBM");
        }
        return 50;
    };
    const Bytes slot = Slot(Chars("241249"));
    TTypedValue value;
    std::string stored;
    // This decoder meets the failure and keeps it: three decodes, but only one request.
    TTypedDecoder failed(context, kAny);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(failed.Decode(slot, field, value, stored), TRejectReason::NoCenturyCutoff);
        EXPECT_EQ(value.Type, TValueType::Null);
        EXPECT_EQ(stored, "241249");
    }
    // The decoder keeps the failure's message for reporting.
    EXPECT_EQ(failed.CenturyCutoffError(), "cannot read the cutoff");
    EXPECT_EQ(asked, 1);
    // A new decoder asks again and gets 50: 241249 is day 24, month 12, year 49, which is below
    // 50, so 2049.
    TTypedDecoder read(context, kAny);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read.Decode(slot, field, value, stored), TRejectReason::None);
        EXPECT_EQ(IsoText(value), "2049-12-24");
    }
    EXPECT_EQ(asked, 2);
}

TEST(NulAsBlankTest, DatesAndTimesOfTheDelimitedTextHoldNoNul) {
    TFieldRec time;
    time.FieldType = kFieldTime;
    time.Offset = 1;
    time.Size = 6;
    std::string out;
    // With empty options the time is written as HH:MM:SS from its six characters, and each NUL
    // becomes a blank.
    AppendFieldValue(out, Slot(kNulTime), time, {});
    EXPECT_EQ(out, "12:  :3 ");

    TFieldRec date;
    date.FieldType = kFieldDate;
    date.Offset = 1;
    date.Size = 6;
    out.clear();
    // With empty options the date reads day-month-year, the two-digit year 97 is written as 1997,
    // and the NUL in the day becomes a blank.
    AppendFieldValue(out, Slot({'1', 0, '0', '3', '9', '7'}), date, {});
    EXPECT_EQ(out, "1 /03/1997");
}

} // namespace
} // namespace corvane
