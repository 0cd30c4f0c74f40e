#pragma once
// Windows names its date and time formats by pictures ("dd/MM/yyyy", "H:mm:ss"); the date writer takes the
// strftime-like form. Plain text conversion, so it is built and tested on every system.

#include <ctime>
#include <string>
#include <string_view>

namespace corvane::platform {

// The strftime form of a Windows date or time picture: d %-d, dd %d, ddd %a, dddd and longer %A, M %-m, MM
// %m, MMM %b, MMMM and longer %B, y and yy %y, yyy and longer %Y, g and gg (the era) %EC, H and HH %H, h and
// hh %I, m and mm %M, s and ss %S, t and tt %p; text in single quotes ('' for a quote) and every other
// character as it stands, "%" as "%%".
std::string FormatOfPicture(std::string_view picture);

// picture with each year of fewer than three letters ("y", "yy") widened to "yyyy", so that no century is
// lost; quoted text as it stands.
std::string WithWholeYears(std::string_view picture);

// The calendar day year-month-day (proleptic Gregorian) as a std::tm for the C library's date formatters,
// with its weekday and day of the year filled in, as %a, %A, %j and %U need.
std::tm CalendarTm(int year, int month, int day);

} // namespace corvane::platform
