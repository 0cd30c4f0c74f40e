#pragma once
// Typed values of one record slot, for writers that keep types (SQLite, JSON Lines) rather than text. Each
// value is NULL, a whole number, a real number, a UTF-8 text, a date or a time; dates and times travel as
// numbers, checked against the calendar and the clock once, when decoded, so that every writer formats them
// from the numbers without asking again. The decoding reuses the steps of the delimited export, so both read
// the same bytes.

#include "database/ByteReader.h"
#include "database/FieldRec.h"
#include "export/ColumnPlan.h"
#include "export/NumberFormat.h"
#include "text/Calendar.h"
#include "text/CodePage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

enum class TValueType : std::uint8_t {
    Null,
    Integer,
    Real,
    Text,
    Date, // Date: a day of the calendar from the year 1 to 9999
    Time, // Integer: seconds since midnight, 0 to 86399, and 86400 for 24:00:00 where the target takes it
};

struct TTypedValue {
    TValueType Type = TValueType::Null;
    // A Date's month and day; Integer holds its year (Date() gives the three).
    std::uint8_t Month = 0;
    std::uint8_t Day = 0;
    // A Real's decimal that it reads back from, when the decoder knows it (a fixed-point number, a single),
    // so that a writer of text writes its digits rather than searching them: Integer holds the digits, Places
    // the places (-1: none is known), NegativeDecimal the sign (Decimal() gives the three). Kept in these
    // bytes rather than beside them, so that the many values of a batch stay small.
    std::int8_t Places = -1;
    bool NegativeDecimal = false;
    std::int64_t Integer = 0;
    double Real = 0;
    std::string Text; // UTF-8

    TCivilDate Date() const { return {Integer, Month, Day}; }
    void SetDate(const TCivilDate& date) {
        Type = TValueType::Date;
        Integer = date.Year;
        Month = static_cast<std::uint8_t>(date.Month);
        Day = static_cast<std::uint8_t>(date.Day);
    }
    TKnownDecimal Decimal() const { return {static_cast<std::uint64_t>(Integer), Places, NegativeDecimal}; }
    // Sets Real and, when decimal.Decimals is not below 0, the decimal it reads back from.
    void SetReal(double real, const TKnownDecimal& decimal = {}) {
        Type = TValueType::Real;
        Real = real;
        Places = static_cast<std::int8_t>(decimal.Decimals < 0 ? -1 : decimal.Decimals);
        if (Places >= 0) {
            Integer = static_cast<std::int64_t>(decimal.Digits);
            NegativeDecimal = decimal.Negative;
        }
    }
};

// The ten characters "YYYY-MM-DD" of date (a year from 0 to 9999) at p; returns the end.
inline constexpr std::size_t kIsoDateChars = 10;
char* WriteIsoDate(char* p, const TCivilDate& date);
// The eight characters "HH:MM:SS" of seconds since midnight (0 to 86400, which is 24:00:00) at p; returns
// the end.
inline constexpr std::size_t kIsoTimeChars = 8;
char* WriteIsoTime(char* p, std::int64_t seconds);
// The ISO text of a Date or Time value, the text of a Text value; empty for every other type.
std::string IsoText(const TTypedValue& value);

// The typed formats read the run's settings as the delimited text does: Version, StoredDateOrder, CodePage
// and CenturyCutoff (a cutoff that cannot be read rejects each six-character date: NoCenturyCutoff).
using TTypedContext = TValueContext;

// Why a typed target cannot hold a decoded value.
enum class TRejectReason : std::uint8_t {
    None,
    NoCalendarDay, // a date that names no day of the calendar (31/02, month 13, a year that is no number)
    NoClockTime,   // a time that is no time of day (past 24:00:00, blanks or letters among its digits)
    NotFinite,     // a number stored as NaN or an infinity
    TooLong,       // a text longer than the target's cells hold
    // a six-character date whose century cannot be told: the "Configuration" data file that holds the
    // century cutoff could not be read
    NoCenturyCutoff,
};

// "no calendar day", "no time of day", "not a finite number", "longer than 32767 characters" (the limit of
// limits); for NoCenturyCutoff detail (the error of the cutoff's read, TRejectedValue::Detail) when given.
std::string ReasonText(TRejectReason reason, std::size_t maxTextChars, std::string_view detail = {});

// What a typed target holds beyond the common types.
struct TTypedLimits {
    bool Midnight24 = true;       // "24:00:00", the end of a day, is a time of the target
    std::size_t MaxTextChars = 0; // the most characters a text cell takes; 0: no limit
};

// The UTF-8 characters of text (its bytes that are not continuation bytes).
std::size_t Utf8Chars(std::string_view text);

// Decodes the values of record slots for a typed target, keeping what it needs from one value to the next
// (the century cutoff, once it was read; a buffer). One decoder serves one thread.
class TTypedDecoder {
public:
    TTypedDecoder(const TTypedContext& context, const TTypedLimits& limits);

    // Decodes column's value in slot into value (its text buffer is reused):
    // - texts and choices: the text converted to UTF-8; an empty text or choice 0 is NULL;
    // - numbers: the empty number and a value outside the slot are NULL; whole numbers Integer (a
    //   whole-number double beyond the 64-bit range Real, truncated); fixed point Real, rounded to its
    //   decimals as the delimited export rounds it; floating Real, a four-byte single taken at its own
    //   precision (0.1 stays 0.1 rather than its widened binary value);
    // - dates: Date; day count 0 or an empty six-character date are NULL; a six-character date whose century
    //   cutoff cannot be read is rejected (NoCenturyCutoff, CenturyCutoffError says why);
    // - times: Time; a first byte NUL or six blanks are NULL;
    // - any other field type: its stored bytes as a text of its size.
    // Returns None, or why the target cannot hold the value: a date that is no calendar day from the year 1
    // to 9999 (31/02, month 13, a year that is no number), a time past 23:59:59 (24:00:00 is one with
    // limits.Midnight24), NaN or an infinity, a text of more than limits.MaxTextChars characters. The value
    // is then NULL and storedText the value as stored, in UTF-8 of the code page: the six characters of a
    // date or time (NulAsBlank), a day count in decimal, "NaN", "Infinity" or "-Infinity", or the whole text.
    TRejectReason Decode(ByteSpan slot, const TPlanColumn& column, TTypedValue& value,
                         std::string& storedText);
    // The same for field, of the kind ValueKindOf gives in a database of the context's Version.
    TRejectReason Decode(ByteSpan slot, const TFieldRec& field, TTypedValue& value, std::string& storedText);
    // Why the century cutoff could not be read, once a date was rejected for it; empty otherwise.
    const std::string& CenturyCutoffError() const { return cutoffError_; }

    // The texts decoded since the last call that held a byte the code page leaves undefined (each reads as
    // its stand-in character, see CodePointOf).
    std::int64_t TakeUndefinedTexts() { return std::exchange(undefinedTexts_, 0); }

private:
    TRejectReason DecodeSixCharDate(ByteSpan slot, const TFieldRec& field, TTypedValue& value,
                                    std::string& storedText);
    // The century cutoff, read once; nothing when it cannot be read.
    std::optional<std::uint8_t> Cutoff();

    TTypedContext context_;
    TTypedLimits limits_;
    std::optional<std::uint8_t> cutoff_;
    std::string cutoffError_;
    std::string scratch_;
    std::int64_t undefinedTexts_ = 0;
};

// One value decoded by a decoder of its own (TTypedDecoder::Decode), for a caller that decodes few.
TRejectReason DecodeTypedValue(ByteSpan slot, const TPlanColumn& column, const TTypedContext& context,
                               const TTypedLimits& limits, TTypedValue& value, std::string& storedText);
TRejectReason DecodeTypedValue(ByteSpan slot, const TFieldRec& field, const TTypedContext& context,
                               const TTypedLimits& limits, TTypedValue& value, std::string& storedText);

} // namespace corvane
