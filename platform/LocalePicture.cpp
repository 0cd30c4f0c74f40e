/*
 * Turns Windows date and time pictures into the strftime form, widens short year runs, and builds
 * a std::tm for the C library's formatters. Both text functions walk the picture once, copy
 * single-quoted text literally and read everything else as runs of one repeated letter, whose
 * length picks the directive: "dd/MM/yyyy" gives "%d/%m/%Y". CalendarTm computes the weekday and
 * day of the year itself, because strftime reads those fields rather than deriving them.
 */
#include "platform/LocalePicture.h"

namespace corvane::platform {

std::string FormatOfPicture(std::string_view picture) {
    std::string format;
    for (std::size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            // A quoted literal; two quotes in a row stand for one.
            ++i;
            // A quote left open runs to the picture's end; a '%' inside is doubled so that
            // strftime prints it as text.
            while (i < picture.size()) {
                if (picture[i] == '\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                        format += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                format += picture[i] == '%' ? "%%" : std::string(1, picture[i]);
                ++i;
            }
            continue;
        }
        // The whole run is read at once, so "MMMM" becomes a single %B, not four directives.
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) {
            ++run;
        }
        switch (c) {
        case 'd':
            format += run == 1 ? "%-d" : run == 2 ? "%d" : run == 3 ? "%a" : "%A";
            break;
        case 'M':
            format += run == 1 ? "%-m" : run == 2 ? "%m" : run == 3 ? "%b" : "%B";
            break;
        case 'y':
            format += run <= 2 ? "%y" : "%Y";
            break;
        case 'H':
            format += "%H";
            break;
        case 'h':
            format += "%I";
            break;
        case 'm':
            format += "%M";
            break;
        case 's':
            format += "%S";
            break;
        case 't':
            format += "%p";
            break;
        case 'g':
            format += "%EC";
            break;
        case '%':
            format.append(2 * run, '%');
            break;
        default:
            format.append(run, c);
            break;
        }
        i += run;
    }
    return format;
}

std::string WithWholeYears(std::string_view picture) {
    std::string widened;
    bool quoted = false;
    for (std::size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            // Each quote flips the state, so a doubled quote flips it twice and leaves it
            // unchanged; the quote itself is copied.
            quoted = !quoted;
        }
        if (quoted || c != 'y') {
            widened += c;
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == 'y') {
            ++run;
        }
        // One or two letters become four and longer runs stay as they are: "d/M/yy" gives
        // "d/M/yyyy".
        widened.append(run <= 2 ? 4 : run, 'y');
        i += run;
    }
    return widened;
}

std::tm CalendarTm(int year, int month, int day) {
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    // Days since 1 January 1970 (a Thursday), by the civil-from-days rule of the proleptic Gregorian
    // calendar.
    const int y = month <= 2 ? year - 1 : year;
    // Floors the division, so negative years fall into the era below.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01: y 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 584388 +
    // 135080 − 719468 = 0.
    const long long days = static_cast<long long>(era) * 146097 + dayOfEra - 719468;
    // Adding 11 keeps the negative remainders of days before 1970 non-negative and maps day 0 to
    // 4, Thursday.
    date.tm_wday = static_cast<int>(((days % 7) + 11) % 7);
    static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    date.tm_yday = kDaysBefore[month - 1] + day - 1 + (leap && month > 2 ? 1 : 0);
    return date;
}

} // namespace corvane::platform
