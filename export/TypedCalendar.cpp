#include "export/TypedCalendar.h"

#include "text/Calendar.h"

namespace corvane {

namespace {

// The number of the digits text[at, at + count), or -1 when one of them is not a digit.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
    int n = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

// The three numbers of text when it is a first number of firstDigits digits, then two of two digits, each
// after separator ("YYYY-MM-DD", "HH:MM:SS").
bool ThreeNumbers(std::string_view text, std::size_t firstDigits, char separator, int (&n)[3]) {
    if (text.size() != firstDigits + 6 || text[firstDigits] != separator ||
        text[firstDigits + 3] != separator) {
        return false;
    }
    n[0] = Digits(text, 0, firstDigits);
    n[1] = Digits(text, firstDigits + 1, 2);
    n[2] = Digits(text, firstDigits + 4, 2);
    return n[0] >= 0 && n[1] >= 0 && n[2] >= 0;
}

} // namespace

bool ParseCalendarDate(std::string_view text, TCalendarDate& date) {
    int n[3];
    if (!ThreeNumbers(text, 4, '-', n) || !IsCalendarDay(n[0], n[1], n[2])) {
        return false;
    }
    date = {n[0], n[1], n[2]};
    return true;
}

bool ParseClockTime(std::string_view text, TClockTime& time) {
    int n[3];
    if (!ThreeNumbers(text, 2, ':', n) || n[0] > 23 || n[1] > 59 || n[2] > 59) {
        return false;
    }
    time = {n[0], n[1], n[2]};
    return true;
}

} // namespace corvane
