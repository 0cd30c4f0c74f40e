#pragma once
// Typed values of one record slot, for writers that keep types (SQLite, JSON Lines) rather than text. Each
// value is NULL, a whole number, a real number or a UTF-8 text; dates are ISO-8601 "YYYY-MM-DD" texts and
// times "HH:MM:SS". The decoding reuses the steps of the delimited export, so both read the same bytes.

#include "database/ByteReader.h"
#include "database/FieldRec.h"
#include "export/ColumnPlan.h"
#include "text/CodePage.h"

#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

enum class TValueType : std::uint8_t { Null, Integer, Real, Text };

struct TTypedValue {
    TValueType Type = TValueType::Null;
    std::int64_t Integer = 0;
    double Real = 0;
    std::string Text; // UTF-8
};

// The typed formats read the run's settings as the delimited text does: Version, StoredDateOrder, CodePage
// and CenturyCutoff (a cutoff that cannot be read makes that one date NULL).
using TTypedContext = TValueContext;

// Decodes field's value in slot into value (its text buffer is reused):
// - texts and choices: the text converted to UTF-8; an empty text or choice 0 is NULL;
// - numbers: the empty number, a value outside the slot, NaN and infinities are NULL; whole numbers
//   Integer (a whole-number double beyond the 64-bit range Real, truncated); fixed point Real, rounded to
//   its decimals as the delimited export rounds it; floating Real, a four-byte single taken at its own
//   precision (0.1 stays 0.1 rather than its widened binary value);
// - dates: "YYYY-MM-DD"; day count 0, an empty six-character date, a year that is not a number or a century
//   cutoff that cannot be read are NULL;
// - times: "HH:MM:SS" as stored; a first byte NUL or six blanks are NULL;
// - any other field type: NULL.
void DecodeTypedValue(ByteSpan slot, const TPlanColumn& column, const TTypedContext& context,
                      TTypedValue& value);
// The same for field, of the kind ValueKindOf gives in a database of context.Version.
void DecodeTypedValue(ByteSpan slot, const TFieldRec& field, const TTypedContext& context,
                      TTypedValue& value);

// Why a typed target cannot hold a decoded value.
enum class TRejectReason : std::uint8_t {
    None,
    NoCalendarDay, // a date that names no day of the calendar (31/02, month 13, a year that is no number)
    NoClockTime,   // a time that is no time of day (past 24:00:00, blanks or letters among its digits)
    NotFinite,     // a number stored as NaN or an infinity
    TooLong,       // a text longer than the target's cells hold
};

// "no calendar day", "no time of day", "not a finite number", "longer than 32767 characters" (the limit of
// limits).
std::string ReasonText(TRejectReason reason, std::size_t maxTextChars);

// What a typed target holds beyond the common types.
struct TTypedLimits {
    bool Midnight24 = true;       // "24:00:00", the end of a day, is a time of the target
    std::size_t MaxTextChars = 0; // the most characters a text cell takes; 0: no limit
};

// The UTF-8 characters of text (its bytes that are not continuation bytes).
std::size_t Utf8Chars(std::string_view text);

// Checks value, as DecodeTypedValue gave it for field in slot, against what every typed target holds: a
// date that is a calendar day from the year 1 to 9999, a time from 00:00:00 to 23:59:59 (and 24:00:00 with
// limits.Midnight24), a finite number, a text of at most limits.MaxTextChars characters. Returns None when
// it holds. Otherwise value becomes NULL and storedText the value as stored, in UTF-8 of context's code page:
// the six characters of a date or time (NulAsBlank), a day count in decimal, "NaN", "Infinity" or
// "-Infinity", or the whole text.
TRejectReason RejectUnholdable(ByteSpan slot, const TPlanColumn& column, const TTypedContext& context,
                               const TTypedLimits& limits, TTypedValue& value, std::string& storedText);
TRejectReason RejectUnholdable(ByteSpan slot, const TFieldRec& field, const TTypedContext& context,
                               const TTypedLimits& limits, TTypedValue& value, std::string& storedText);

} // namespace corvane
