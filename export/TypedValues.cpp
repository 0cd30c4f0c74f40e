/*
 * Decodes a record's stored field bytes into typed values (null, integer, real, text, date, time)
 * for the typed exports, and writes ISO date and time text. TTypedDecoder holds a context whose
 * code page it converts once to a Unicode one, the target's limits, a century cutoff read lazily
 * and a count of texts with undefined bytes. Its Decode dispatches on the column's kind to a
 * helper per kind. Each helper sets the value and returns a reject reason; when a value cannot be
 * held it becomes NULL and its stored text is filled. The DecodeTypedValue functions run a decoder
 * of their own for one value.
 */
#include "export/TypedValues.h"

#include "database/Errors.h"
#include "export/FieldValues.h"
#include "export/NumberFormat.h"
#include "text/ByteWords.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace corvane {

namespace {

// A time field and a six-character date each take six stored characters.
constexpr std::size_t kTimeChars = 6;
// A day-count date is a little-endian 32-bit integer.
constexpr std::size_t kDayCountBytes = 4;
constexpr std::int64_t kSecondsPerDay = 86400;
// WriteIsoDate writes four year digits, so later years are rejected.
constexpr std::int64_t kLastYear = 9999;

void SetNull(TTypedValue& value) {
    value.Type = TValueType::Null;
}

void SetReal(TTypedValue& value, double v) {
    value.SetReal(v);
}

// Converts bytes into value's UTF-8 text; NULL when there are none.
void SetText(TTypedValue& value, std::string_view bytes, TCodePage unicodeCodePage) {
    // An empty input becomes NULL, not an empty text.
    if (bytes.empty()) {
        SetNull(value);
        return;
    }
    value.Type = TValueType::Text;
    if (AsciiPrefix(bytes) == bytes.size()) {
        // Every code page maps ASCII to itself: the common case is a plain copy.
        value.Text.assign(bytes);
        return;
    }
    // Cleared because AppendUtf8 appends, and value may still hold the text of an earlier row.
    value.Text.clear();
    AppendUtf8(value.Text, bytes, unicodeCodePage);
}

// The stored text of a text field (up to size bytes from offset, clipped to the slot, ending before the first
// NUL, as DecodeText reads it) into value; NULL when empty. One pass over words of eight bytes finds its end
// and whether it is all ASCII. True when the text holds a byte the code page leaves undefined.
bool SetStoredText(TTypedValue& value, ByteSpan slot, std::size_t offset, std::size_t size,
                   TCodePage unicodeCodePage) {
    // Keeps the top bit of each byte: any bit left set means a byte that is not ASCII.
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    const ByteSpan bytes = ClippedSpan(slot, offset, size);
    const char* text = reinterpret_cast<const char*>(bytes.data());
    std::uint64_t high = 0;
    std::size_t n = 0;
    // Whole words are read while at least eight bytes remain; a word holding a NUL ends this loop,
    // and the byte loop below finds where the NUL is.
    for (; bytes.size() - n >= kWordBytes; n += kWordBytes) {
        const std::uint64_t word = LoadWord(text + n);
        if (AnyByteIs(word, 0)) {
            break;
        }
        // The high bits are OR-ed together, so a single test at the end tells whether any byte is
        // not ASCII.
        high |= word & kHighs;
    }
    // Finishes byte by byte: the tail shorter than a word, or the word that held the NUL.
    for (; n < bytes.size() && bytes[n] != 0; ++n) {
        high |= bytes[n] & 0x80U;
    }
    // An empty span or a NUL as the first byte gives NULL.
    if (n == 0) {
        SetNull(value);
        return false;
    }
    value.Type = TValueType::Text;
    if (high == 0) {
        // Copied a word at a time, the last word overlapping the one before (std::string::assign and memcpy
        // of a size known only here are made into a string move instruction, slow to start for short texts).
        value.Text.resize(n);
        char* out = value.Text.data();
        // The overlapping copy of the last word needs at least eight bytes, so shorter texts are
        // copied byte by byte.
        if (n < kWordBytes) {
            std::copy(text, text + n, out);
            return false;
        }
        // Full words are copied while a whole word lies past i; the overlapping copy below covers
        // the rest. With n = 19 this copies bytes 0 to 7 and 8 to 15, then 11 to 18.
        for (std::size_t i = 0; i + kWordBytes < n; i += kWordBytes) {
            std::memcpy(out + i, text + i, kWordBytes);
        }
        std::memcpy(out + n - kWordBytes, text + n - kWordBytes, kWordBytes);
        return false;
    }
    value.Text.clear();
    AppendUtf8(value.Text, {text, n}, unicodeCodePage);
    // Only a text with a high byte can hold an undefined one, so the check runs on this path
    // alone.
    return HoldsUndefinedByte({text, n}, unicodeCodePage);
}

// "00" to "99".
constexpr std::array<char, 200> kTwoDigits = [] {
    // The digits of n sit at 2n and 2n + 1: 42 puts '4' at index 84 and '2' at index 85.
    std::array<char, 200> digits{};
    for (std::size_t n = 0; n < 100; ++n) {
        digits[2 * n] = static_cast<char>('0' + n / 10);
        digits[2 * n + 1] = static_cast<char>('0' + n % 10);
    }
    return digits;
}();

// Writes two digits of n (0 to 99) at p.
char* WriteTwo(char* p, std::int64_t n) {
    std::memcpy(p, &kTwoDigits[static_cast<std::size_t>(2 * n)], 2);
    return p + 2;
}

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number of the two digits at p, or -1 when one of them is not a digit.
int TwoDigits(const char* p) {
    return IsDigit(p[0]) && IsDigit(p[1]) ? (p[0] - '0') * 10 + (p[1] - '0') : -1;
}

// The six characters at offset as stored, a NUL as a blank, in UTF-8.
void StoredChars(std::string& out, ByteSpan slot, std::size_t offset, TCodePage unicodeCodePage) {
    // A field past the end of the slot leaves bytes empty, so out becomes an empty text.
    std::string bytes;
    if (InBounds(slot, offset, kTimeChars)) {
        for (std::size_t i = 0; i < kTimeChars; ++i) {
            bytes += NulAsBlank(static_cast<char>(slot[offset + i]));
        }
    }
    out.clear();
    AppendUtf8(out, bytes, unicodeCodePage);
}

TRejectReason RejectNotFinite(double v, TTypedValue& value, std::string& storedText) {
    // Names the value that cannot be held: NaN, or Infinity with the sign of v.
    storedText = std::isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity";
    SetNull(value);
    return TRejectReason::NotFinite;
}

TRejectReason DecodeNumberValue(ByteSpan slot, const TFieldRec& field, const TNumberStyle& style,
                                TTypedValue& value, std::string& scratch, std::string& storedText) {
    const TNumberValue number = DecodeNumber(slot, field);
    // Missing and empty numbers are NULL, and whole numbers become exact integers; only the real
    // kinds go on to the checks below.
    switch (number.Kind) {
    case TNumberKind::Missing:
    case TNumberKind::Empty:
        SetNull(value);
        return TRejectReason::None;
    case TNumberKind::Whole:
        value.Type = TValueType::Integer;
        value.Integer = number.Whole;
        return TRejectReason::None;
    case TNumberKind::WholeReal:
    case TNumberKind::Real:
        break;
    }
    // NaN and the infinities are rejected before any rounding.
    if (!std::isfinite(number.Real)) {
        return RejectNotFinite(number.Real, value, storedText);
    }
    if (number.Kind == TNumberKind::WholeReal) {
        // A whole real loses any fraction but stays a real.
        SetReal(value, std::trunc(number.Real));
        return TRejectReason::None;
    }
    if (WritesFixed(style, number.Real)) {
        // The number the delimited export writes, so both exports agree to the last digit.
        double rounded = 0;
        TKnownDecimal decimal;
        // The fast path gives the rounded double and its known decimal at once; otherwise the
        // fixed text is built and read back.
        if (FixedFastValue(number.Real, style.Decimals, rounded, decimal)) {
            value.SetReal(rounded, decimal);
            return TRejectReason::None;
        }
        scratch.clear();
        AppendFixed(scratch, number.Real, style.Decimals);
        // Reads back the digits AppendFixed wrote, so the value is the nearest double to the
        // delimited text.
        std::from_chars(scratch.data(), scratch.data() + scratch.size(), rounded);
        SetReal(value, rounded);
        return TRejectReason::None;
    }
    if (field.Size == 4) {
        // A single is taken as the shortest decimal text that reads back as the same single.
        TKnownDecimal decimal;
        const double real = SingleAsDecimal(static_cast<float>(number.Real), decimal);
        value.SetReal(real, decimal);
        return TRejectReason::None;
    }
    SetReal(value, number.Real);
    return TRejectReason::None;
}

TRejectReason DecodeDayCountDate(ByteSpan slot, const TFieldRec& field, TTypedValue& value,
                                 std::string& storedText) {
    // A field cut off by a short record is NULL, not rejected.
    if (!InBounds(slot, field.Offset, kDayCountBytes)) {
        SetNull(value);
        return TRejectReason::None;
    }
    const auto n = DecodeLE<std::int32_t>(slot.data() + field.Offset);
    // A day count of 0 is an empty date.
    if (n == 0) {
        SetNull(value);
        return TRejectReason::None;
    }
    const TCivilDate date = DayCountToDate(n);
    // A count whose day falls outside years 1 to 9999 is rejected, and the raw count is kept as
    // its stored text.
    if (date.Year < 1 || date.Year > kLastYear) {
        storedText = std::to_string(n);
        SetNull(value);
        return TRejectReason::NoCalendarDay;
    }
    value.SetDate(date);
    return TRejectReason::None;
}

TRejectReason DecodeTimeValue(ByteSpan slot, const TFieldRec& field, const TTypedLimits& limits,
                              TCodePage unicodeCodePage, TTypedValue& value, std::string& storedText) {
    // Set first, so that every early return leaves the value NULL.
    SetNull(value);
    if (!InBounds(slot, field.Offset, kTimeChars)) {
        return TRejectReason::None;
    }
    char chars[kTimeChars];
    bool blank = true;
    for (std::size_t i = 0; i < kTimeChars; ++i) {
        chars[i] = NulAsBlank(static_cast<char>(slot[field.Offset + i]));
        blank = blank && chars[i] == ' ';
    }
    // All blanks, or a NUL as the first byte, means that no time was entered.
    if (blank || slot[field.Offset] == 0) {
        return TRejectReason::None;
    }
    const int hour = TwoDigits(chars);
    const int minute = TwoDigits(chars + 2);
    const int second = TwoDigits(chars + 4);
    // 24:00:00 is taken only when the target allows it (limits.Midnight24), and is then 86400
    // seconds.
    const bool endOfDay = hour == 24 && minute == 0 && second == 0;
    if (hour < 0 || minute < 0 || second < 0 || minute > 59 || second > 59 ||
        (hour > 23 && !(endOfDay && limits.Midnight24))) {
        StoredChars(storedText, slot, field.Offset, unicodeCodePage);
        return TRejectReason::NoClockTime;
    }
    value.Type = TValueType::Time;
    // Seconds since midnight: stored "134509" gives 13 * 3600 + 45 * 60 + 9 = 49509.
    value.Integer = hour * std::int64_t{3600} + minute * 60 + second;
    return TRejectReason::None;
}

} // namespace

// Writes YYYY-MM-DD and returns the end; the year goes out as two pairs of digits, so year 305
// becomes "0305". The year must lie in 0 to 9999.
char* WriteIsoDate(char* p, const TCivilDate& date) {
    p = WriteTwo(p, date.Year / 100);
    p = WriteTwo(p, date.Year % 100);
    *p++ = '-';
    p = WriteTwo(p, date.Month);
    *p++ = '-';
    return WriteTwo(p, date.Day);
}

// Writes HH:MM:SS from seconds since midnight; 86400 writes "24:00:00".
char* WriteIsoTime(char* p, std::int64_t seconds) {
    p = WriteTwo(p, seconds / 3600);
    *p++ = ':';
    p = WriteTwo(p, seconds / 60 % 60);
    *p++ = ':';
    return WriteTwo(p, seconds % 60);
}

// Dates and times become their ISO text and texts stay as they are; NULL and numbers give an empty
// string.
std::string IsoText(const TTypedValue& value) {
    char buffer[kIsoDateChars];
    switch (value.Type) {
    case TValueType::Date:
        return {buffer, WriteIsoDate(buffer, value.Date())};
    case TValueType::Time:
        return {buffer, WriteIsoTime(buffer, value.Integer)};
    case TValueType::Text:
        return value.Text;
    case TValueType::Null:
    case TValueType::Integer:
    case TValueType::Real:
        break;
    }
    return {};
}

// For a century cutoff, detail replaces the general wording when the decoder caught an error
// message; maxTextChars is used only in the TooLong text.
std::string ReasonText(TRejectReason reason, std::size_t maxTextChars, std::string_view detail) {
    switch (reason) {
    case TRejectReason::None:
        break;
    case TRejectReason::NoCenturyCutoff:
        return detail.empty() ? std::string("the century cutoff could not be read") : std::string(detail);
    case TRejectReason::NoCalendarDay:
        return "no calendar day";
    case TRejectReason::NoClockTime:
        return "no time of day";
    case TRejectReason::NotFinite:
        return "not a finite number";
    case TRejectReason::TooLong:
        return "longer than " + std::to_string(maxTextChars) + " characters";
    }
    return {};
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so "é", two bytes in UTF-8, counts
// once.
std::size_t Utf8Chars(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

TTypedDecoder::TTypedDecoder(const TTypedContext& context, const TTypedLimits& limits)
    : context_(context), limits_(limits) {
    // Replaces the code page once with UnicodeCodePage's result, so every conversion below uses
    // it.
    context_.CodePage = UnicodeCodePage(context.CodePage);
}

// The cutoff is read at most once: a value is kept, and an EInOutError is kept as its message so
// the read is not tried again. With no reader the cutoff is 0; other exceptions pass through.
std::optional<std::uint8_t> TTypedDecoder::Cutoff() {
    if (!cutoff_ && cutoffError_.empty()) {
        try {
            cutoff_ = context_.CenturyCutoff ? context_.CenturyCutoff() : 0;
        } catch (const EInOutError& error) {
            cutoffError_ = error.what();
        }
    }
    return cutoff_;
}

TRejectReason TTypedDecoder::DecodeSixCharDate(ByteSpan slot, const TFieldRec& field, TTypedValue& value,
                                               std::string& storedText) {
    SetNull(value);
    TSixCharDate date;
    const TSixCharDateState state =
        corvane::DecodeSixCharDate(slot, field.Offset, context_.StoredDateOrder, date);
    // An empty date is NULL and gives no reason.
    if (state == TSixCharDateState::Empty) {
        return TRejectReason::None;
    }
    if (state == TSixCharDateState::Valid) {
        const std::optional<std::uint8_t> cutoff = Cutoff();
        if (!cutoff) {
            // The date is kept as stored, with the reason: nothing says which century it means.
            StoredChars(storedText, slot, field.Offset, context_.CodePage);
            return TRejectReason::NoCenturyCutoff;
        }
        const int day = TwoDigits(date.Day);
        const int month = TwoDigits(date.Month);
        const int yearDigits = TwoDigits(date.Year);
        // With a cutoff of 30, a YearNumber of 29 gives 2029 and one of 30 gives 1930.
        const int year = (date.YearNumber < *cutoff ? 2000 : 1900) + yearDigits;
        // Each piece must be digits and together they must name a real day; day 31 in month 4
        // fails.
        if (day >= 0 && month >= 0 && yearDigits >= 0 && IsCalendarDay(year, month, day)) {
            value.SetDate({year, month, day});
            return TRejectReason::None;
        }
    }
    // A year that is no number (the delimited text writes "Error"), or pieces that name no day.
    StoredChars(storedText, slot, field.Offset, context_.CodePage);
    return TRejectReason::NoCalendarDay;
}

TRejectReason TTypedDecoder::Decode(ByteSpan slot, const TPlanColumn& column, TTypedValue& value,
                                    std::string& storedText) {
    const TFieldRec& field = *column.Field;
    switch (column.Kind) {
    case TValueKind::Text:
    case TValueKind::Unknown: // its stored bytes, as a text of its size
        // Counts the texts holding a byte the code page leaves undefined; the scan collects this
        // count batch by batch.
        undefinedTexts_ += SetStoredText(value, slot, field.Offset, field.Size, context_.CodePage) ? 1 : 0;
        break;
    case TValueKind::Choice: {
        // number is room for ChoiceText's text; a field past the end of the slot gives an empty
        // text, and so NULL.
        char number[kChoiceNumberChars];
        SetText(value,
                InBounds(slot, field.Offset, 1) ? ChoiceText(slot[field.Offset], field.Choices, number)
                                                : std::string_view(),
                context_.CodePage);
        break;
    }
    case TValueKind::Whole:
    case TValueKind::FixedPoint:
    case TValueKind::Floating:
        return DecodeNumberValue(slot, field, column.Number, value, scratch_, storedText);
    case TValueKind::SixCharDate:
        return DecodeSixCharDate(slot, field, value, storedText);
    case TValueKind::DayCountDate:
        return DecodeDayCountDate(slot, field, value, storedText);
    case TValueKind::Time:
        return DecodeTimeValue(slot, field, limits_, context_.CodePage, value, storedText);
    }
    // MaxTextChars 0 means no limit. The byte size is tested first because a text never has more
    // characters than bytes; characters are counted only when that test passes.
    if (limits_.MaxTextChars != 0 && value.Type == TValueType::Text &&
        value.Text.size() > limits_.MaxTextChars && Utf8Chars(value.Text) > limits_.MaxTextChars) {
        // The whole converted text is kept as the stored text, so the rejected value is not lost.
        storedText = value.Text;
        SetNull(value);
        return TRejectReason::TooLong;
    }
    return TRejectReason::None;
}

// Builds a one-off plan column from the field and the context's version, for callers that have no
// plan.
TRejectReason TTypedDecoder::Decode(ByteSpan slot, const TFieldRec& field, TTypedValue& value,
                                    std::string& storedText) {
    TPlanColumn column;
    column.Field = &field;
    column.Kind = ValueKindOf(field, context_.Version);
    column.Number = NumberStyleOf(field);
    return Decode(slot, column, value, storedText);
}

// Builds a new decoder on each call, so the century cutoff is read again for each value.
TRejectReason DecodeTypedValue(ByteSpan slot, const TPlanColumn& column, const TTypedContext& context,
                               const TTypedLimits& limits, TTypedValue& value, std::string& storedText) {
    TTypedDecoder decoder(context, limits);
    return decoder.Decode(slot, column, value, storedText);
}

TRejectReason DecodeTypedValue(ByteSpan slot, const TFieldRec& field, const TTypedContext& context,
                               const TTypedLimits& limits, TTypedValue& value, std::string& storedText) {
    TTypedDecoder decoder(context, limits);
    return decoder.Decode(slot, field, value, storedText);
}

} // namespace corvane
