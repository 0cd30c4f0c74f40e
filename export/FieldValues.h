#pragma once
// The text of one field of one record slot. Each kind of value has a decoding step (slot bytes in, a typed
// value out) and a formatting step (typed value in, text appended to a caller-owned buffer), so the export, a
// benchmark and other exporters can take either piece. No read ever leaves the slot: a value whose bytes
// would run past it is empty.

#include "database/ByteReader.h"
#include "database/FieldRec.h"
#include "export/ColumnPlan.h"
#include "text/Calendar.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// ---- Text (field types 1 and 2) ----

// The stored bytes: up to size bytes from offset, clipped to the slot, ending before the first NUL.
std::string_view DecodeText(ByteSpan slot, std::size_t offset, std::size_t size);
// The text between two double quotes, each quote inside doubled so that the column parses back whole.
void AppendQuotedText(std::string& out, std::string_view text);

// ---- Columns of the delimited text ----

// True when text holds the delimiter, a double quote, CR or LF: written as it stands, it would split its
// line into more columns than the heading has (or more lines), so it has to go between double quotes.
bool NeedsQuotes(std::string_view text, char delimiter);
// text as a column of a line: as it stands, or quoted by AppendQuotedText when NeedsQuotes.
void AppendColumnText(std::string& out, std::string_view text, char delimiter);

// ---- Numbers (field type 3) ----

enum class TNumberKind : std::uint8_t {
    Missing,   // the value's bytes do not lie inside the slot, or a real of a size other than 4 or 8: nothing
    Empty,     // the stored empty number (zeros, then 0x80)
    Whole,     // SubType 0 of size 1, 2 or 4, and eight-byte doubles truncated into the 64-bit range: Whole
    WholeReal, // SubType 0, a double outside the 64-bit range (or not finite): Real, truncated when written
    Real,      // any other SubType: Real (a single widened exactly)
};

struct TNumberValue {
    TNumberKind Kind = TNumberKind::Missing;
    std::int64_t Whole = 0;
    double Real = 0;
};

// True when bytes are all 0x00 but the last, which is 0x80 (a one-byte field: the byte is 0x80).
// Inline: the delimited writer asks it of every number.
inline bool IsEmptyNumber(ByteSpan bytes) {
    if (bytes.empty() || bytes.back() != 0x80) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TNumberValue DecodeNumber(ByteSpan slot, const TFieldRec& field);

// The text of the stored empty number: "0" when numericNull is 0, otherwise nothing.
inline std::string_view EmptyNumberText(int numericNull) {
    return numericNull == 0 ? "0" : "";
}

// True when a real of style is written with its fixed decimals: a fixed-point number below 1e36 (beyond, and
// for every floating number, scientific form).
inline bool WritesFixed(const TNumberStyle& style, double value) {
    return style.Decimals >= 0 && !(value >= 1e36 || value <= -1e36);
}

// Writes a decoded number in style. numericNull 0 writes an empty number as "0", any other value as nothing.
void AppendNumber(std::string& out, const TNumberValue& value, const TNumberStyle& style, int numericNull);
// The same in the style of field (NumberStyleOf).
void AppendNumber(std::string& out, const TNumberValue& value, const TFieldRec& field, int numericNull);

// ---- Dates (field type 4) ----

// The date of a stored day count (n != 0): 1 January 1776 is day 1; days after 30 December 1776 land one day
// later, so 31 December 1776 is never produced.
TCivilDate DayCountToDate(std::int32_t n);

// True when format's directives are all the date writer's own: %d and %m two digits, %-d and %-m without a
// leading zero, %e the day padded with a blank, %Y the whole year (at least four digits), %y its last two
// digits, %% a percent sign.
bool IsPlainDateFormat(std::string_view format);

// Appends date in an strftime format: a plain one (IsPlainDateFormat) by the date writer, every other
// character as it stands; any other (%b, %Ey, %Oy ...) by the system's date formatter (platform::FormatDate),
// which writes every directive as the locale means it (or, for a date it cannot write, the date as %Y-%m-%d).
void AppendFormattedDate(std::string& out, const TCivilDate& date, std::string_view format);

// The most bytes a date of the system's date formatter takes; a longer one is cut.
inline constexpr std::size_t kSystemDateChars = 128;
// Appends date written by the system's date formatter in format (see AppendFormattedDate).
void AppendSystemDate(std::string& out, const TCivilDate& date, const std::string& format);

// A date format read once, for writers that format many dates: each piece a character written as it stands
// or a directive of AppendFormattedDate ('d', 'e', 'm', 'Y', 'y'; 'D' and 'M' for %-d and %-m).
struct TDatePiece {
    bool Directive = false;
    char C = 0;
};
// The most characters one piece writes (a year of any day count, sign included).
inline constexpr std::size_t kDatePieceChars = 20;

// The piece of format that starts at i (< format.size()); moves i past it.
TDatePiece NextDatePiece(std::string_view format, std::size_t& i);
std::vector<TDatePiece> ParseDateFormat(std::string_view format);
// Writes date by count pieces at p, which has room for count * kDatePieceChars characters; returns the end.
char* WriteFormattedDate(char* p, const TCivilDate& date, const TDatePiece* pieces, std::size_t count);

// The user's short date format (on POSIX the current LC_TIME locale's, on Windows the user's regional
// setting) with a two-digit year (%y) widened to %Y, so that no century is lost. The library never calls
// setlocale: on POSIX it reads the locale as the program has set it.
std::string LocaleShortDateFormat();

// format with every two-digit year (%y, and %Oy, the year in the locale's other digits) widened to %Y;
// "%d/%m/%Y" for a system that names no format.
std::string WithFourDigitYear(std::string format);

// The six stored characters of a date, split by the stored date order ('A' month-day-year, 'M'
// year-month-day, any other letter day-month-year).
struct TSixCharDate {
    char Day[2] = {};
    char Month[2] = {};
    char Year[2] = {};
    int YearNumber = 0; // the year piece read as a decimal number
};

enum class TSixCharDateState : std::uint8_t { Empty, Error, Valid };

// Empty when day or month is "00" or sorts below it (or the six characters do not lie inside the slot), Error
// when the year piece is not a decimal number (leading blanks allowed), otherwise Valid with date filled (a
// NUL of the day or month piece given as a blank, NulAsBlank).
TSixCharDateState DecodeSixCharDate(ByteSpan slot, std::size_t offset, char storedOrder, TSixCharDate& date);

// day/month/year in the output order (American month/day/year, Metric year/month/day, Iso year-month-day,
// British day/month/year), the year as "20" + its two stored characters when YearNumber is below cutoff,
// "19" + them otherwise.
void AppendSixCharDate(std::string& out, const TSixCharDate& date, std::uint8_t cutoff,
                       TDateOrder outputOrder);
// The same at p, which has room for kOrderedDateChars characters; returns the end.
inline constexpr std::size_t kOrderedDateChars = 10;
char* WriteOrderedDate(char* p, const TSixCharDate& date, std::uint8_t cutoff, TDateOrder outputOrder);

// The format of day-count dates: yyyy-mm-dd for Iso, shortDateFormat for every other order.
std::string_view DayCountFormat(TDateOrder outputOrder, std::string_view shortDateFormat);

// A NUL byte inside a stored date or time is written as a blank, in every format: a workbook or a SQL text
// cannot hold it, and DataEase leaves an unfilled position as NUL or blank alike. (Texts end at their first
// NUL, choice texts cannot hold one.)
constexpr char NulAsBlank(char c) {
    return c == '\0' ? ' ' : c;
}

// ---- Times (field type 5) ----

// hh:mm:ss from the six stored characters (NulAsBlank); nothing when the first is NUL or they do not lie
// inside the slot.
void AppendTime(std::string& out, ByteSpan slot, std::size_t offset);
// hh:mm:ss from the six stored characters at chars (NulAsBlank), at p; returns the end. Inline: the delimited
// writer asks it of every time.
inline constexpr std::size_t kTimeTextChars = 8;
inline char* WriteTime(char* p, const std::uint8_t* chars) {
    for (int i = 0; i < 6; ++i) {
        if (i == 2 || i == 4) {
            *p++ = ':';
        }
        *p++ = NulAsBlank(static_cast<char>(chars[i]));
    }
    return p;
}

// ---- Choices (field type 8) ----

// Room for the text of a choice number that names no entry.
inline constexpr std::size_t kChoiceNumberChars = 10;
// Entry c of choices when c is smaller than their number, otherwise "Choice_" + c, written into number.
std::string_view ChoiceText(std::uint8_t c, const std::vector<std::string>& choices,
                            char (&number)[kChoiceNumberChars]);
void AppendChoice(std::string& out, std::uint8_t c, const std::vector<std::string>& choices);

// ---- One field ----

// Appends the text of column's value in slot: a text between double quotes, every other kind as it stands.
void AppendFieldValue(std::string& out, ByteSpan slot, const TPlanColumn& column,
                      const TValueContext& context);
// The same for field, of the kind ValueKindOf gives in a database of context.Version.
void AppendFieldValue(std::string& out, ByteSpan slot, const TFieldRec& field, const TValueContext& context);

// Appends field's column of the line of slot, as the delimited export writes it: AppendFieldValue, a value of
// any other kind than text quoted when it holds the delimiter, a double quote, CR or LF (AppendColumnText).
void AppendFieldColumn(std::string& out, ByteSpan slot, const TPlanColumn& column,
                       const TValueContext& context, char delimiter);
void AppendFieldColumn(std::string& out, ByteSpan slot, const TFieldRec& field, const TValueContext& context,
                       char delimiter);

} // namespace corvane
