#include "export/TypedValues.h"

#include "database/Errors.h"
#include "export/FieldValues.h"
#include "export/NumberFormat.h"
#include "export/TypedCalendar.h"

#include <charconv>
#include <cmath>

namespace corvane {

namespace {

constexpr std::size_t kTimeChars = 6;
constexpr std::size_t kDayCountBytes = 4;

void SetNull(TTypedValue& value) {
    value.Type = TValueType::Null;
}

void SetReal(TTypedValue& value, double v) {
    if (!std::isfinite(v)) {
        SetNull(value);
        return;
    }
    value.Type = TValueType::Real;
    value.Real = v;
}

// Writes date, of a year from 1000 to 9999, as the ten characters "YYYY-MM-DD" at p.
void WriteIsoDate(char* p, const TCivilDate& date) {
    auto year = static_cast<int>(date.Year);
    for (int i = 3; i >= 0; --i) {
        p[i] = static_cast<char>('0' + year % 10);
        year /= 10;
    }
    p[4] = '-';
    p[5] = static_cast<char>('0' + date.Month / 10);
    p[6] = static_cast<char>('0' + date.Month % 10);
    p[7] = '-';
    p[8] = static_cast<char>('0' + date.Day / 10);
    p[9] = static_cast<char>('0' + date.Day % 10);
}

// Converts the bytes collected in scratch into value's UTF-8 text; NULL when there are none.
void SetText(TTypedValue& value, std::string_view bytes, TCodePage codePage) {
    if (bytes.empty()) {
        SetNull(value);
        return;
    }
    value.Type = TValueType::Text;
    value.Text.clear();
    AppendUtf8(value.Text, bytes, UnicodeCodePage(codePage));
}

double ParseDouble(const std::string& text) {
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

void DecodeNumberValue(ByteSpan slot, const TFieldRec& field, const TNumberStyle& style, TTypedValue& value,
                       std::string& scratch) {
    const TNumberValue number = DecodeNumber(slot, field);
    switch (number.Kind) {
    case TNumberKind::Missing:
    case TNumberKind::Empty:
        SetNull(value);
        return;
    case TNumberKind::Whole:
        value.Type = TValueType::Integer;
        value.Integer = number.Whole;
        return;
    case TNumberKind::WholeReal:
        SetReal(value, std::trunc(number.Real));
        return;
    case TNumberKind::Real:
        break;
    }
    if (!std::isfinite(number.Real)) {
        SetNull(value);
        return;
    }
    if (WritesFixed(style, number.Real)) {
        // The number the delimited export writes, so both exports agree to the last digit.
        double rounded = 0;
        if (FixedFastValue(number.Real, style.Decimals, rounded)) {
            SetReal(value, rounded);
            return;
        }
        scratch.clear();
        AppendFixed(scratch, number.Real, style.Decimals);
        SetReal(value, ParseDouble(scratch));
        return;
    }
    if (field.Size == 4) {
        // The shortest decimal text that reads back as the same single, taken as a double.
        char buffer[32];
        const auto single = static_cast<float>(number.Real);
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, single).ptr;
        scratch.assign(buffer, end);
        SetReal(value, ParseDouble(scratch));
        return;
    }
    SetReal(value, number.Real);
}

void DecodeDateValue(ByteSpan slot, TValueKind kind, const TFieldRec& field, const TTypedContext& context,
                     TTypedValue& value, std::string& scratch) {
    scratch.clear();
    if (kind == TValueKind::DayCountDate) {
        if (!InBounds(slot, field.Offset, kDayCountBytes)) {
            SetNull(value);
            return;
        }
        const auto n = DecodeLE<std::int32_t>(slot.data() + field.Offset);
        if (n == 0) {
            SetNull(value);
            return;
        }
        const TCivilDate date = DayCountToDate(n);
        if (date.Year < 1000 || date.Year > 9999) {
            // Years of other widths (and signs) go through the general writer.
            AppendFormattedDate(scratch, date, "%Y-%m-%d");
            SetText(value, scratch, TCodePage::Latin1);
            return;
        }
        value.Type = TValueType::Text;
        value.Text.resize(10);
        WriteIsoDate(value.Text.data(), date);
        return;
    }
    TSixCharDate date;
    if (DecodeSixCharDate(slot, field.Offset, context.StoredDateOrder, date) != TSixCharDateState::Valid) {
        SetNull(value);
        return;
    }
    std::uint8_t cutoff = 0;
    try {
        cutoff = context.CenturyCutoff ? context.CenturyCutoff() : 0;
    } catch (const EInOutError&) {
        SetNull(value);
        return;
    }
    AppendSixCharDate(scratch, date, cutoff, TDateOrder::Iso);
    SetText(value, scratch, context.CodePage);
}

void DecodeTimeValue(ByteSpan slot, const TFieldRec& field, const TTypedContext& context, TTypedValue& value,
                     std::string& scratch) {
    if (!InBounds(slot, field.Offset, kTimeChars)) {
        SetNull(value);
        return;
    }
    const ByteSpan chars = slot.subspan(field.Offset, kTimeChars);
    bool blank = true;
    for (const std::uint8_t c : chars) {
        blank = blank && NulAsBlank(static_cast<char>(c)) == ' ';
    }
    scratch.clear();
    if (!blank) {
        AppendTime(scratch, slot, field.Offset);
    }
    SetText(value, scratch, context.CodePage);
}

// The six characters at offset as stored, a NUL as a blank, in UTF-8.
void StoredChars(std::string& out, ByteSpan slot, std::size_t offset, TCodePage codePage) {
    std::string bytes;
    if (InBounds(slot, offset, kTimeChars)) {
        for (std::size_t i = 0; i < kTimeChars; ++i) {
            bytes += NulAsBlank(static_cast<char>(slot[offset + i]));
        }
    }
    out.clear();
    AppendUtf8(out, bytes, UnicodeCodePage(codePage));
}

TRejectReason RejectDate(ByteSpan slot, TValueKind kind, const TFieldRec& field, const TTypedContext& context,
                         const TTypedValue& value, std::string& storedText) {
    if (kind == TValueKind::DayCountDate) {
        TCalendarDate date;
        if (value.Type != TValueType::Text || ParseCalendarDate(value.Text, date)) {
            return TRejectReason::None;
        }
        storedText = std::to_string(DecodeLE<std::int32_t>(slot.data() + field.Offset));
        return TRejectReason::NoCalendarDay;
    }
    TCalendarDate date;
    if (value.Type == TValueType::Text) {
        if (ParseCalendarDate(value.Text, date)) {
            return TRejectReason::None;
        }
    } else {
        // NULL is an empty date, or one whose year is no number (which the delimited text writes "Error").
        TSixCharDate pieces;
        if (DecodeSixCharDate(slot, field.Offset, context.StoredDateOrder, pieces) !=
            TSixCharDateState::Error) {
            return TRejectReason::None;
        }
    }
    StoredChars(storedText, slot, field.Offset, context.CodePage);
    return TRejectReason::NoCalendarDay;
}

} // namespace

std::string ReasonText(TRejectReason reason, std::size_t maxTextChars) {
    switch (reason) {
    case TRejectReason::None:
        break;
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

std::size_t Utf8Chars(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

namespace {

TRejectReason RejectUnholdable(ByteSpan slot, TValueKind kind, const TFieldRec& field,
                               const TTypedContext& context, const TTypedLimits& limits, TTypedValue& value,
                               std::string& storedText) {
    TRejectReason reason = TRejectReason::None;
    switch (kind) {
    case TValueKind::Whole:
    case TValueKind::FixedPoint:
    case TValueKind::Floating:
        if (value.Type == TValueType::Null) {
            const TNumberValue number = DecodeNumber(slot, field);
            if ((number.Kind == TNumberKind::Real || number.Kind == TNumberKind::WholeReal) &&
                !std::isfinite(number.Real)) {
                storedText = std::isnan(number.Real) ? "NaN" : number.Real > 0 ? "Infinity" : "-Infinity";
                reason = TRejectReason::NotFinite;
            }
        }
        break;
    case TValueKind::SixCharDate:
    case TValueKind::DayCountDate:
        if (InBounds(slot, field.Offset, kind == TValueKind::DayCountDate ? kDayCountBytes : kTimeChars)) {
            reason = RejectDate(slot, kind, field, context, value, storedText);
        }
        break;
    case TValueKind::Time: {
        TClockTime time;
        if (value.Type == TValueType::Text && !ParseClockTime(value.Text, time) &&
            !(limits.Midnight24 && value.Text == "24:00:00")) {
            StoredChars(storedText, slot, field.Offset, context.CodePage);
            reason = TRejectReason::NoClockTime;
        }
        break;
    }
    case TValueKind::Text:
    case TValueKind::Choice:
    case TValueKind::Unknown:
        break;
    }
    if (reason == TRejectReason::None && limits.MaxTextChars != 0 && value.Type == TValueType::Text &&
        value.Text.size() > limits.MaxTextChars && Utf8Chars(value.Text) > limits.MaxTextChars) {
        storedText = value.Text;
        reason = TRejectReason::TooLong;
    }
    if (reason != TRejectReason::None) {
        value.Type = TValueType::Null;
    }
    return reason;
}

void DecodeTypedValue(ByteSpan slot, TValueKind kind, const TNumberStyle& style, const TFieldRec& field,
                      const TTypedContext& context, TTypedValue& value) {
    thread_local std::string scratch;
    switch (kind) {
    case TValueKind::Text:
        SetText(value, DecodeText(slot, field.Offset, field.Size), context.CodePage);
        return;
    case TValueKind::Whole:
    case TValueKind::FixedPoint:
    case TValueKind::Floating:
        DecodeNumberValue(slot, field, style, value, scratch);
        return;
    case TValueKind::SixCharDate:
    case TValueKind::DayCountDate:
        DecodeDateValue(slot, kind, field, context, value, scratch);
        return;
    case TValueKind::Time:
        DecodeTimeValue(slot, field, context, value, scratch);
        return;
    case TValueKind::Choice:
        scratch.clear();
        if (InBounds(slot, field.Offset, 1)) {
            AppendChoice(scratch, slot[field.Offset], field.Choices);
        }
        SetText(value, scratch, context.CodePage);
        return;
    case TValueKind::Unknown:
        SetNull(value);
        return;
    }
}

} // namespace

TRejectReason RejectUnholdable(ByteSpan slot, const TPlanColumn& column, const TTypedContext& context,
                               const TTypedLimits& limits, TTypedValue& value, std::string& storedText) {
    return RejectUnholdable(slot, column.Kind, *column.Field, context, limits, value, storedText);
}

TRejectReason RejectUnholdable(ByteSpan slot, const TFieldRec& field, const TTypedContext& context,
                               const TTypedLimits& limits, TTypedValue& value, std::string& storedText) {
    return RejectUnholdable(slot, ValueKindOf(field, context.Version), field, context, limits, value,
                            storedText);
}

void DecodeTypedValue(ByteSpan slot, const TPlanColumn& column, const TTypedContext& context,
                      TTypedValue& value) {
    DecodeTypedValue(slot, column.Kind, column.Number, *column.Field, context, value);
}

void DecodeTypedValue(ByteSpan slot, const TFieldRec& field, const TTypedContext& context,
                      TTypedValue& value) {
    DecodeTypedValue(slot, ValueKindOf(field, context.Version), NumberStyleOf(field), field, context, value);
}

} // namespace corvane
