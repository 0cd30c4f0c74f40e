#include "database/DEInfoRec.h"
#include "database/FieldRec.h"
#include "export/FieldValues.h"
#include "export/TypedValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A slot of one status byte and the value's bytes at offset 1.
Bytes Slot(const Bytes& value) {
    Bytes slot(value.size() + 1, 0);
    std::copy(value.begin(), value.end(), slot.begin() + 1);
    return slot;
}

Bytes Chars(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

template <class T> Bytes Raw(T v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

struct RejectCase {
    const char* Name;
    std::uint8_t FieldType, Size, SubType;
    Bytes Value;
    TTypedLimits Limits;
    TRejectReason Reason;
    std::string StoredText; // when rejected
};

class RejectUnholdableTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(RejectUnholdableTest, RejectsWhatNoColumnHolds) {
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
    DecodeTypedValue(slot, field, context, value);
    const bool wasNull = value.Type == TValueType::Null;
    std::string stored = "untouched";
    EXPECT_EQ(RejectUnholdable(slot, field, context, c.Limits, value, stored), c.Reason) << c.Name;
    if (c.Reason == TRejectReason::None) {
        EXPECT_EQ(stored, "untouched") << c.Name;
        EXPECT_EQ(value.Type == TValueType::Null, wasNull) << c.Name;
    } else {
        EXPECT_EQ(stored, c.StoredText) << c.Name;
        EXPECT_EQ(value.Type, TValueType::Null) << c.Name;
    }
}

constexpr TTypedLimits kAny{};
constexpr TTypedLimits kNoEndOfDay{false, 0};
constexpr TTypedLimits kFiveChars{true, 5};
constexpr double kInf = std::numeric_limits<double>::infinity();
const Bytes kNulTime = {'1', '2', 0, ' ', '3', 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, RejectUnholdableTest,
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

TEST(NulAsBlankTest, DatesAndTimesOfTheDelimitedTextHoldNoNul) {
    TFieldRec time;
    time.FieldType = kFieldTime;
    time.Offset = 1;
    time.Size = 6;
    std::string out;
    AppendFieldValue(out, Slot(kNulTime), time, {});
    EXPECT_EQ(out, "12:  :3 ");

    TFieldRec date;
    date.FieldType = kFieldDate;
    date.Offset = 1;
    date.Size = 6;
    out.clear();
    AppendFieldValue(out, Slot({'1', 0, '0', '3', '9', '7'}), date, {});
    EXPECT_EQ(out, "1 /03/1997");
}

} // namespace
} // namespace corvane
