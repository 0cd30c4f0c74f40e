/*
 * Turns the bytes of one field in a record slot into export text. Decoders (DecodeText,
 * DecodeNumber, DecodeSixCharDate, DayCountToDate) read bounded bytes into typed values, and
 * appenders write those values onto a caller-owned string. AppendValue picks the pair by value
 * kind. AppendColumn wraps it for delimited lines, where text is always quoted and other kinds
 * only when NeedsQuotes finds a delimiter, quote, CR or LF. Date formats pass IsPlainDateFormat
 * first: plain ones are written piece by piece here, and any other goes to the platform's date
 * formatter.
 */
#include "export/FieldValues.h"

#include "database/Errors.h"
#include "export/NumberFormat.h"

#include "platform/Platform.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace corvane {

namespace {

// The six stored characters of a date or a time; AppendTime checks the same count.
constexpr std::size_t kDateChars = 6;
constexpr std::size_t kDayCountBytes = 4;
constexpr std::size_t kDoubleBytes = 8;
constexpr std::size_t kSingleBytes = 4;

// Two digits of |v| % 100, the tens digit replaced by pad when it is zero.
char* WriteTwoDigits(char* p, std::int64_t v, char pad) {
    // A negative value writes the digits of its magnitude, so the year -45 under %y gives "45".
    if (v < 0) {
        v = -v;
    }
    // Only the last two digits count: the year 2024 gives "24", and day 5 with pad ' ' gives " 5".
    v %= 100;
    *p++ = v < 10 ? pad : static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
}

// A day or month (1 to 31) without a leading zero.
char* WriteUnpadded(char* p, int v) {
    // A day or month needs at most two digits: 7 writes "7", 12 writes "12".
    if (v >= 10) {
        *p++ = static_cast<char>('0' + v / 10 % 10);
    }
    *p++ = static_cast<char>('0' + v % 10);
    return p;
}

// The whole year, at least four digits: the four of every year up to 9999 straight to their places (a
// day-count date writes one for each record), others as to_chars writes them.
char* WriteYear(char* p, std::int64_t year) {
    if (year >= 0 && year < 10000) {
        const auto y = static_cast<unsigned>(year);
        p[0] = static_cast<char>('0' + y / 1000);
        p[1] = static_cast<char>('0' + y / 100 % 10);
        p[2] = static_cast<char>('0' + y / 10 % 10);
        p[3] = static_cast<char>('0' + y % 10);
        return p + 4;
    }
    // Negative years and years of five or more digits land here without padding, so -5 writes
    // "-5"; kDatePieceChars (20) holds any int64 with its sign.
    return std::to_chars(p, p + kDatePieceChars, year).ptr;
}

bool PieceEmpty(const char piece[2]) {
    // "00" or anything that sorts below it, compared as unsigned bytes.
    const auto a = static_cast<unsigned char>(piece[0]);
    const auto b = static_cast<unsigned char>(piece[1]);
    // "00", "0 ", " 5" and any piece starting with NUL are empty, while "01" and "10" are not.
    return a < '0' || (a == '0' && b <= '0');
}

// The year piece as the number it spells: leading blanks, an optional sign, then only decimal digits.
bool ParseYearPiece(const char piece[2], int& number) {
    std::size_t i = 0;
    while (i < 2 && piece[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < 2 && (piece[i] == '-' || piece[i] == '+')) {
        negative = piece[i] == '-';
        ++i;
    }
    // A piece holding only blanks or a sign has no digit, so it is not a number.
    if (i == 2) {
        return false;
    }
    int n = 0;
    for (; i < 2; ++i) {
        if (piece[i] < '0' || piece[i] > '9') {
            return false;
        }
        // For example "-5" gives -5, " 7" gives 7, and "1a" fails at 'a'.
        n = n * 10 + (piece[i] - '0');
    }
    number = negative ? -n : n;
    return true;
}

} // namespace

// ClippedSpan keeps the read inside the slot, and the returned view points into the slot's bytes.
std::string_view DecodeText(ByteSpan slot, std::size_t offset, std::size_t size) {
    const ByteSpan bytes = ClippedSpan(slot, offset, size);
    std::size_t n = 0;
    // Without a NUL, the whole clipped size is the text.
    while (n < bytes.size() && bytes[n] != 0) {
        ++n;
    }
    return {reinterpret_cast<const char*>(bytes.data()), n};
}

void AppendQuotedText(std::string& out, std::string_view text) {
    out += '"';
    std::size_t start = 0;
    // Each quote is copied together with the text before it and then written once more, so a"b
    // becomes "a""b" with its enclosing quotes.
    for (std::size_t q = text.find('"'); q != std::string_view::npos; q = text.find('"', q + 1)) {
        out.append(text.substr(start, q + 1 - start));
        out += '"';
        start = q + 1;
    }
    out.append(text.substr(start));
    out += '"';
}

bool NeedsQuotes(std::string_view text, char delimiter) {
    for (const char c : text) {
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') {
            return true;
        }
    }
    return false;
}

void AppendColumnText(std::string& out, std::string_view text, char delimiter) {
    if (NeedsQuotes(text, delimiter)) {
        AppendQuotedText(out, text);
    } else {
        out.append(text);
    }
}

TNumberValue DecodeNumber(ByteSpan slot, const TFieldRec& field) {
    TNumberValue v;
    // Bytes outside the slot leave the kind Missing, so nothing is written for the value.
    if (!InBounds(slot, field.Offset, field.Size)) {
        return v;
    }
    // This test runs before the subtype is read, so the empty marker wins over any reading of the
    // bytes: a four-byte 00 00 00 80 is Empty, not a negative integer.
    if (IsEmptyNumber(slot.subspan(field.Offset, field.Size))) {
        v.Kind = TNumberKind::Empty;
        return v;
    }
    const std::uint8_t* p = slot.data() + field.Offset;
    if (field.SubType == 0) {
        switch (field.Size) {
        case 1:
            // One- and two-byte wholes are unsigned (0xFF gives 255), while four-byte wholes are
            // signed.
            v.Whole = p[0];
            v.Kind = TNumberKind::Whole;
            return v;
        case 2:
            v.Whole = DecodeLE<std::uint16_t>(p);
            v.Kind = TNumberKind::Whole;
            return v;
        case 4:
            v.Whole = DecodeLE<std::int32_t>(p);
            v.Kind = TNumberKind::Whole;
            return v;
        default:
            // Any other size of SubType 0 is read as an eight-byte double, so the bounds are
            // checked again for eight bytes; a size-3 field passed only the three-byte test above.
            if (!InBounds(slot, field.Offset, kDoubleBytes)) {
                return v;
            }
            v.Real = DecodeDoubleLE(p);
            // When the double truncates into the 64-bit range, it becomes a Whole; otherwise the
            // double is kept and truncated only when written (AppendTruncated).
            v.Kind = TruncatedWhole(v.Real, v.Whole) ? TNumberKind::Whole : TNumberKind::WholeReal;
            return v;
        }
    }
    // A real of any size other than 4 or 8 stays Missing.
    if (field.Size == kSingleBytes) {
        v.Real = static_cast<double>(DecodeSingleLE(p));
        v.Kind = TNumberKind::Real;
    } else if (field.Size == kDoubleBytes) {
        v.Real = DecodeDoubleLE(p);
        v.Kind = TNumberKind::Real;
    }
    return v;
}

void AppendNumber(std::string& out, const TNumberValue& value, const TNumberStyle& style, int numericNull) {
    switch (value.Kind) {
    // Missing writes nothing, so the column stays empty.
    case TNumberKind::Missing:
        return;
    case TNumberKind::Empty:
        out += EmptyNumberText(numericNull);
        return;
    case TNumberKind::Whole:
        AppendInteger(out, value.Whole);
        return;
    case TNumberKind::WholeReal:
        AppendTruncated(out, value.Real);
        return;
    case TNumberKind::Real:
        break;
    }
    // Decimals >= 0 with a magnitude below 1e36 writes fixed decimals. Floating numbers (negative
    // Decimals) and larger values use scientific form with SignificantDigits.
    if (WritesFixed(style, value.Real)) {
        AppendFixed(out, value.Real, style.Decimals);
    } else {
        AppendScientific(out, value.Real, style.SignificantDigits);
    }
}

void AppendNumber(std::string& out, const TNumberValue& value, const TFieldRec& field, int numericNull) {
    AppendNumber(out, value, NumberStyleOf(field), numericNull);
}

TCivilDate DayCountToDate(std::int32_t n) {
    // Both bounds are computed once, on the first call.
    static const std::int64_t base = DaysFromCivil(1776, 1, 1);
    static const std::int64_t lastPlain = DaysFromCivil(1776, 12, 30);
    // Day 1 is base itself. For example, n=365 gives 30 December 1776 (1776 is a leap year), and
    // n=366 lands on 31 December, is past lastPlain, and moves to 1 January 1777.
    std::int64_t day = base + static_cast<std::int64_t>(n) - 1;
    if (day > lastPlain) {
        ++day;
    }
    return CivilFromDays(day);
}

TDatePiece NextDatePiece(std::string_view format, std::size_t& i) {
    // A plain character, or a lone '%' at the end, is written as it stands.
    if (format[i] != '%' || i + 1 == format.size()) {
        return {false, format[i++]};
    }
    // %-d and %-m take three characters. A %- followed by any other letter falls to the switch,
    // writes '%', and leaves '-' as the next plain piece.
    if (format[i + 1] == '-' && i + 2 < format.size() && (format[i + 2] == 'd' || format[i + 2] == 'm')) {
        // Day or month without a leading zero: the upper-case letter marks it.
        const char c = format[i + 2] == 'd' ? 'D' : 'M';
        i += 3;
        return {true, c};
    }
    switch (const char c = format[i + 1]) {
    case 'd':
    case 'e':
    case 'm':
    case 'Y':
    case 'y':
        i += 2;
        return {true, c};
    // %% takes two characters and writes one '%'.
    case '%':
        i += 2;
        return {false, '%'};
    default:
        // No directive: the percent sign is written, and the character after it as the next piece.
        ++i;
        return {false, '%'};
    }
}

std::vector<TDatePiece> ParseDateFormat(std::string_view format) {
    std::vector<TDatePiece> pieces;
    // A piece takes at least one character of the format.
    pieces.reserve(format.size());
    for (std::size_t i = 0; i < format.size();) {
        pieces.push_back(NextDatePiece(format, i));
    }
    return pieces;
}

char* WriteFormattedDate(char* p, const TCivilDate& date, const TDatePiece* pieces, std::size_t count) {
    for (const TDatePiece* piece = pieces; piece != pieces + count; ++piece) {
        // A non-directive piece is one character written as it stands.
        if (!piece->Directive) {
            *p++ = piece->C;
            continue;
        }
        switch (piece->C) {
        case 'd':
            p = WriteTwoDigits(p, date.Day, '0');
            break;
        case 'e':
            p = WriteTwoDigits(p, date.Day, ' ');
            break;
        case 'm':
            p = WriteTwoDigits(p, date.Month, '0');
            break;
        case 'D':
        case 'M':
            p = WriteUnpadded(p, piece->C == 'D' ? date.Day : date.Month);
            break;
        case 'Y':
            p = WriteYear(p, date.Year);
            break;
        // NextDatePiece makes no other directive letter. The year is written with a zero pad, so
        // the year 5 gives "05".
        default: // 'y'
            p = WriteTwoDigits(p, date.Year, '0');
            break;
        }
    }
    return p;
}

bool IsPlainDateFormat(std::string_view format) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            continue;
        }
        const std::string_view rest = format.substr(i + 1);
        // The '-' and its letter are skipped, so the letter is not read again as text.
        if (rest.size() >= 2 && rest[0] == '-' && (rest[1] == 'd' || rest[1] == 'm')) {
            i += 2;
        } else if (!rest.empty() && std::string_view("demYy%").find(rest[0]) != std::string_view::npos) {
            i += 1;
        } else {
            // Any other directive, %- before another letter, or a lone '%' at the end sends the
            // whole format to the system formatter.
            return false;
        }
    }
    return true;
}

void AppendSystemDate(std::string& out, const TCivilDate& date, const std::string& format) {
    std::string text;
    // Only years 1 to 9999 reach the platform; any other year leaves text empty.
    if (date.Year >= 1 && date.Year <= 9999) {
        text = platform::FormatDate(format, static_cast<int>(date.Year), date.Month, date.Day);
    }
    if (text.empty()) {
        // A date the formatter cannot write (before the year 1, past 9999) is not lost: its numbers.
        AppendFormattedDate(out, date, "%Y-%m-%d");
        return;
    }
    // Never cut inside a character of UTF-8.
    std::size_t size = std::min(text.size(), kSystemDateChars);
    // The cut is at 128 bytes, then moved back over UTF-8 continuation bytes (10xxxxxx), so a
    // character that straddles the cut is dropped whole.
    while (size < text.size() && size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
        --size;
    }
    out.append(text, 0, size);
}

void AppendFormattedDate(std::string& out, const TCivilDate& date, std::string_view format) {
    if (!IsPlainDateFormat(format)) {
        AppendSystemDate(out, date, std::string(format));
        return;
    }
    // Pieces are written one at a time, so a single buffer of kDatePieceChars is enough and no
    // piece vector is built.
    char buffer[kDatePieceChars];
    for (std::size_t i = 0; i < format.size();) {
        const TDatePiece piece = NextDatePiece(format, i);
        out.append(buffer, WriteFormattedDate(buffer, date, &piece, 1));
    }
}

std::string LocaleShortDateFormat() {
    return WithFourDigitYear(platform::ShortDateFormat());
}

std::string WithFourDigitYear(std::string format) {
    // The default goes through the loop too, and its %Y is left as it is.
    if (format.empty()) {
        format = "%d/%m/%Y";
    }
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] == '%') {
            // "%y" becomes "%Y" in place, and "%Oy" becomes "%Y" by the replace, which shortens
            // the string by one.
            if (format[i + 1] == 'y') {
                format[i + 1] = 'Y';
            } else if (format.compare(i + 1, 2, "Oy") == 0) {
                // The locale's other digits have no four-digit year: the century is kept in ours.
                format.replace(i + 1, 2, "Y");
            }
            // The character after every '%' is skipped, so "%%y" stays a literal percent sign
            // followed by 'y'.
            ++i;
        }
    }
    return format;
}

TSixCharDateState DecodeSixCharDate(ByteSpan slot, std::size_t offset, char storedOrder, TSixCharDate& date) {
    if (!InBounds(slot, offset, kDateChars)) {
        return TSixCharDateState::Empty;
    }
    const char* p = reinterpret_cast<const char*>(slot.data() + offset);
    const char* day = p;
    const char* month = p + 2;
    const char* year = p + 4;
    // The stored order 'A' reads MMDDYY, 'M' reads YYMMDD, and any other value reads DDMMYY;
    // "122524" under 'A' is month 12, day 25, year 24.
    if (storedOrder == 'A') {
        month = p;
        day = p + 2;
    } else if (storedOrder == 'M') {
        year = p;
        month = p + 2;
        day = p + 4;
    }
    for (int i = 0; i < 2; ++i) {
        date.Day[i] = day[i];
        date.Month[i] = month[i];
        date.Year[i] = year[i];
    }
    // Emptiness is decided before the year is read, so an empty day or month with a bad year gives
    // Empty, not Error.
    if (PieceEmpty(date.Day) || PieceEmpty(date.Month)) {
        return TSixCharDateState::Empty;
    }
    // A piece starting with NUL was already Empty above, so only a second-character NUL is
    // blanked: day "1\0" becomes "1 ". The year piece is read raw.
    for (int i = 0; i < 2; ++i) {
        date.Day[i] = NulAsBlank(date.Day[i]);
        date.Month[i] = NulAsBlank(date.Month[i]);
    }
    return ParseYearPiece(date.Year, date.YearNumber) ? TSixCharDateState::Valid : TSixCharDateState::Error;
}

char* WriteOrderedDate(char* p, const TSixCharDate& date, std::uint8_t cutoff, TDateOrder outputOrder) {
    // Each piece straight to its place: the delimited writer asks this of every six-character date.
    const bool after2000 = date.YearNumber < cutoff;
    const auto year = [&date, after2000](char* at) {
        at[0] = after2000 ? '2' : '1';
        at[1] = after2000 ? '0' : '9';
        at[2] = date.Year[0];
        at[3] = date.Year[1];
    };
    const auto pair = [](char* at, const char(&piece)[2]) {
        at[0] = piece[0];
        at[1] = piece[1];
    };
    switch (outputOrder) {
    case TDateOrder::American: // mm/dd/yyyy
        pair(p, date.Month);
        p[2] = '/';
        pair(p + 3, date.Day);
        p[5] = '/';
        year(p + 6);
        break;
    case TDateOrder::Iso:    // yyyy-mm-dd
    case TDateOrder::Metric: // yyyy/mm/dd
        year(p);
        // Iso and Metric differ only in this separator.
        p[4] = p[7] = outputOrder == TDateOrder::Iso ? '-' : '/';
        pair(p + 5, date.Month);
        pair(p + 8, date.Day);
        break;
    case TDateOrder::British: // dd/mm/yyyy
        pair(p, date.Day);
        p[2] = '/';
        pair(p + 3, date.Month);
        p[5] = '/';
        year(p + 6);
        break;
    }
    // Every order writes exactly ten characters.
    return p + kOrderedDateChars;
}

void AppendSixCharDate(std::string& out, const TSixCharDate& date, std::uint8_t cutoff,
                       TDateOrder outputOrder) {
    char buffer[kOrderedDateChars];
    out.append(buffer, WriteOrderedDate(buffer, date, cutoff, outputOrder));
}

std::string_view DayCountFormat(TDateOrder outputOrder, std::string_view shortDateFormat) {
    return outputOrder == TDateOrder::Iso ? std::string_view("%Y-%m-%d") : shortDateFormat;
}

void AppendTime(std::string& out, ByteSpan slot, std::size_t offset) {
    // A first character of NUL means no time is stored; WriteTime turns any later NUL into a
    // blank.
    if (!InBounds(slot, offset, kDateChars) || slot[offset] == 0) {
        return;
    }
    char buffer[kTimeTextChars];
    out.append(buffer, WriteTime(buffer, slot.data() + offset));
}

std::string_view ChoiceText(std::uint8_t c, const std::vector<std::string>& choices,
                            char (&number)[kChoiceNumberChars]) {
    // c indexes choices from 0.
    if (c < choices.size()) {
        return choices[c];
    }
    constexpr std::string_view prefix = "Choice_";
    std::memcpy(number, prefix.data(), prefix.size());
    // "Choice_" is 7 characters and a byte adds at most 3, so "Choice_255" exactly fills
    // kChoiceNumberChars. The returned view points into the caller's number array.
    const char* end = std::to_chars(number + prefix.size(), number + kChoiceNumberChars, c).ptr;
    return {number, static_cast<std::size_t>(end - number)};
}

void AppendChoice(std::string& out, std::uint8_t c, const std::vector<std::string>& choices) {
    char number[kChoiceNumberChars];
    out += ChoiceText(c, choices, number);
}

namespace {

void AppendValue(std::string& out, ByteSpan slot, TValueKind kind, const TNumberStyle& style,
                 const TFieldRec& field, const TValueContext& context) {
    switch (kind) {
    case TValueKind::Text:
    case TValueKind::Unknown: // its stored bytes, as a text of its size
        // Text is always quoted, whatever it holds.
        AppendQuotedText(out, DecodeText(slot, field.Offset, field.Size));
        return;
    case TValueKind::Whole:
    case TValueKind::FixedPoint:
    case TValueKind::Floating:
        AppendNumber(out, DecodeNumber(slot, field), style, context.NumericNull);
        return;
    case TValueKind::DayCountDate: {
        // A day-count date is an int32 of four bytes, whatever field.Size says.
        if (!InBounds(slot, field.Offset, kDayCountBytes)) {
            return;
        }
        const auto n = DecodeLE<std::int32_t>(slot.data() + field.Offset);
        // Day count 0 means no date, so nothing is written.
        if (n != 0) {
            AppendFormattedDate(out, DayCountToDate(n),
                                DayCountFormat(context.OutputDateOrder, context.ShortDateFormat));
        }
        return;
    }
    case TValueKind::SixCharDate: {
        TSixCharDate date;
        // Empty writes nothing, and Error writes "Error" in place of the value.
        switch (DecodeSixCharDate(slot, field.Offset, context.StoredDateOrder, date)) {
        case TSixCharDateState::Empty:
            return;
        case TSixCharDateState::Error:
            out += "Error";
            return;
        case TSixCharDateState::Valid:
            break;
        }
        std::uint8_t cutoff = 0;
        try {
            // The cutoff is asked for only for a Valid date. Without a callback the cutoff is 0,
            // so every year of 0 or more gets "19". A read failure from the callback spoils only
            // this value.
            cutoff = context.CenturyCutoff ? context.CenturyCutoff() : 0;
        } catch (const EInOutError&) {
            out += "Error";
            return;
        }
        AppendSixCharDate(out, date, cutoff, context.OutputDateOrder);
        return;
    }
    case TValueKind::Time:
        AppendTime(out, slot, field.Offset);
        return;
    case TValueKind::Choice:
        // A choice is one stored byte indexing field.Choices.
        if (InBounds(slot, field.Offset, 1)) {
            AppendChoice(out, slot[field.Offset], field.Choices);
        }
        return;
    }
}

void AppendColumn(std::string& out, ByteSpan slot, TValueKind kind, const TNumberStyle& style,
                  const TFieldRec& field, const TValueContext& context, char delimiter) {
    // Text arrives already quoted by AppendValue. Other kinds are built in a scratch string first,
    // so NeedsQuotes sees the whole value, such as a locale date holding a comma or a choice text
    // holding the delimiter.
    if (kind == TValueKind::Text || kind == TValueKind::Unknown) {
        AppendValue(out, slot, kind, style, field, context);
        return;
    }
    std::string value;
    AppendValue(value, slot, kind, style, field, context);
    AppendColumnText(out, value, delimiter);
}

} // namespace

void AppendFieldValue(std::string& out, ByteSpan slot, const TPlanColumn& column,
                      const TValueContext& context) {
    // The plan column carries its kind and number style worked out once; column.Field must not be
    // null.
    AppendValue(out, slot, column.Kind, column.Number, *column.Field, context);
}

void AppendFieldValue(std::string& out, ByteSpan slot, const TFieldRec& field, const TValueContext& context) {
    // This overload works out the kind and style from the field on every call.
    AppendValue(out, slot, ValueKindOf(field, context.Version), NumberStyleOf(field), field, context);
}

void AppendFieldColumn(std::string& out, ByteSpan slot, const TPlanColumn& column,
                       const TValueContext& context, char delimiter) {
    AppendColumn(out, slot, column.Kind, column.Number, *column.Field, context, delimiter);
}

void AppendFieldColumn(std::string& out, ByteSpan slot, const TFieldRec& field, const TValueContext& context,
                       char delimiter) {
    AppendColumn(out, slot, ValueKindOf(field, context.Version), NumberStyleOf(field), field, context,
                 delimiter);
}

} // namespace corvane
