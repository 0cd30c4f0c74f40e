/*
 * Tests the conversion between civil dates and day counts from 1970-01-01. It checks fixed dates
 * both ways, round-trips every day from 1600 to 2000 while chaining each to the day before, and
 * checks the leap-year and month-length rules.
 */
#include "text/Calendar.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Calendar, KnownDaysBothWays) {
    struct TCase {
        std::int64_t Year;
        int Month, Day;
        std::int64_t Days;
    };
    // 1899-12-30 is the epoch of workbook serials and DOS file dates; 1776-01-01 that of stored day counts.
    static constexpr TCase kCases[] = {
        {1970, 1, 1, 0},        {1969, 12, 31, -1},    {2000, 2, 29, 11016}, {2000, 3, 1, 11017},
        {1899, 12, 30, -25569}, {1776, 1, 1, -70857},  {1, 1, 1, -719162},   {9999, 12, 31, 2932896},
        {1900, 3, 1, -25508},   {2024, 12, 31, 20088},
    };
    // Around 1900, which is no leap year: -25569 (1899-12-30) to -25508 (1900-03-01) is 61 days, 2
    // in December, 31 in January and 28 in February.
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Days);
        EXPECT_EQ(DaysFromCivil(c.Year, c.Month, c.Day), c.Days);
        const TCivilDate date = CivilFromDays(c.Days);
        EXPECT_EQ(date.Year, c.Year);
        EXPECT_EQ(date.Month, c.Month);
        EXPECT_EQ(date.Day, c.Day);
    }
}

// These four centuries hold every leap rule: 1600 and 2000 are leap years, while 1700, 1800 and
// 1900 are not.
TEST(Calendar, EveryDayOfFourCenturiesRoundTrips) {
    const std::int64_t first = DaysFromCivil(1600, 1, 1);
    const std::int64_t last = DaysFromCivil(2000, 12, 31);
    // Starting one day before 1600-01-01 means the first day is checked too, as the first of the
    // month after a 31-day December.
    TCivilDate previous = CivilFromDays(first - 1);
    for (std::int64_t n = first; n <= last; ++n) {
        const TCivilDate date = CivilFromDays(n);
        ASSERT_TRUE(IsCalendarDay(date.Year, date.Month, date.Day)) << n;
        // ASSERT stops at the first wrong day instead of reporting each of the roughly 146,000
        // days that follow.
        ASSERT_EQ(DaysFromCivil(date.Year, date.Month, date.Day), n);
        // Each day follows the one before it: the next day of the month, or the first of the next month.
        const bool nextDay = date.Day == previous.Day + 1 && date.Month == previous.Month;
        const bool nextMonth = date.Day == 1 && previous.Day == DaysInMonth(previous.Year, previous.Month);
        ASSERT_TRUE(nextDay || nextMonth) << n;
        previous = date;
    }
}

TEST(Calendar, LeapYearsAndDaysOfTheCalendar) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(1996));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2001));
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(1999, 12), 31);
    EXPECT_TRUE(IsCalendarDay(2000, 2, 29));
    EXPECT_FALSE(IsCalendarDay(1999, 2, 29));
    EXPECT_FALSE(IsCalendarDay(1999, 2, 31));
    EXPECT_FALSE(IsCalendarDay(1999, 13, 1));
    EXPECT_FALSE(IsCalendarDay(1999, 0, 1));
    EXPECT_FALSE(IsCalendarDay(1999, 1, 0));
    EXPECT_FALSE(IsCalendarDay(0, 1, 1));
}

} // namespace
} // namespace corvane
