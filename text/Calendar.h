#pragma once

#include <cstdint>

namespace corvane {

// The proleptic Gregorian calendar, days counted from 1 January 1970 (day 0). Every date the library reads or
// writes goes through these, so a stored day count, a parsed date and a workbook serial agree.

struct TCivilDate {
    std::int64_t Year = 0;
    int Month = 0; // 1..12
    int Day = 0;   // 1..31
};

bool IsLeapYear(std::int64_t year);

// The days of month (1..12) in year.
int DaysInMonth(std::int64_t year, int month);

// True when year-month-day is a day of the calendar (year 1 or later).
bool IsCalendarDay(std::int64_t year, int month, int day);

// Days from 1 January 1970 to year-month-day (month 1..12, day 1..31); negative before 1970.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);

// The date that lies days after 1 January 1970.
TCivilDate CivilFromDays(std::int64_t days);

} // namespace corvane
