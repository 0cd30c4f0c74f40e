#include "formats/csv/ExportLine.h"

#include "database/Errors.h"
#include "export/DataFile.h"
#include "export/NumberFormat.h"
#include "text/ByteWords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane {

namespace {

constexpr std::size_t kSixChars = 6;
constexpr std::size_t kDayCountBytes = 4;
// Room for any whole number, sign included.
constexpr std::size_t kWholeChars = 20;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of v.
int DigitCount(std::uint64_t v) {
    for (int n = 1;; n += 4) {
        if (v < 10) {
            return n;
        }
        if (v < 100) {
            return n + 1;
        }
        if (v < 1000) {
            return n + 2;
        }
        if (v < 10000) {
            return n + 3;
        }
        v /= 10000;
    }
}

// The digits go straight to their places, last pair first: no buffer to copy from.
char* WriteInteger(char* p, std::int64_t value) {
    std::uint64_t v = static_cast<std::uint64_t>(value);
    if (value < 0) {
        *p++ = '-';
        v = 0 - v;
    }
    char* const end = p + DigitCount(v);
    char* q = end;
    while (v >= 100) {
        const std::size_t pair = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        q -= 2;
        q[0] = kDigitPairs[pair];
        q[1] = kDigitPairs[pair + 1];
    }
    if (v >= 10) {
        q[-2] = kDigitPairs[v * 2];
        q[-1] = kDigitPairs[v * 2 + 1];
    } else {
        q[-1] = static_cast<char>('0' + v);
    }
    return end;
}

// True when one of the eight bytes of w is zero.
constexpr bool HasZeroByte(std::uint64_t w) {
    return ((w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL) != 0;
}

// The text of the count stored bytes at text up to the first NUL, between double quotes, each quote inside
// doubled. Eight bytes at a time while they hold neither a NUL nor a quote; never reads past count bytes.
char* WriteQuotedText(char* p, const std::uint8_t* text, std::size_t count) {
    constexpr std::uint64_t kQuotes = 0x2222222222222222ULL;
    *p++ = '"';
    std::size_t i = 0;
    for (; count - i >= 8; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text + i, 8);
        if (HasZeroByte(w) || HasZeroByte(w ^ kQuotes)) {
            break;
        }
        std::memcpy(p, &w, 8);
        p += 8;
    }
    for (; i < count && text[i] != 0; ++i) {
        *p++ = static_cast<char>(text[i]);
        if (text[i] == '"') {
            *p++ = '"';
        }
    }
    *p++ = '"';
    return p;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// True when c is a byte that a number's text may hold: digits, the letters of an exponent, "NaN" and "INF",
// signs, the point and the blanks of a trimmed field.
bool InNumberText(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' ||
           c == '.' || c == ' ';
}

// True when c would make a column of the delimited text need quotes.
bool Special(char c, char delimiter) {
    return c == delimiter || c == '"' || c == '\r' || c == '\n';
}

// True when one of the six bytes at v may make a column need quotes: a word's test or two rather than a look
// at each byte. A quote, CR and LF lie below 0x23, so one test finds them with every other byte below it
// (blanks, which the exact look after writing then clears); the two bytes past the six are set to "0" in the
// word, which neither test finds (a delimiter is never a digit where this is asked).
bool AnySpecialOfSix(const std::uint8_t* v, char delimiter) {
    std::uint8_t bytes[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
    std::memcpy(bytes, v, 6);
    const std::uint64_t w = LoadWord(reinterpret_cast<const char*>(bytes));
    const auto d = static_cast<unsigned char>(delimiter);
    return AnyByteBelow(w, 0x23) || (d >= 0x23 && AnyByteIs(w, d));
}

} // namespace

TLineBuilder::TLineBuilder(TColumnPlan plan, std::size_t recordLength, char delimiter)
    : context_(std::move(plan.Context)) {
    auto form = std::make_shared<TPreparedForm>();
    form->PlanColumns = std::move(plan.Columns);
    form->RecordLength = recordLength;
    form->Delimiter = delimiter;
    std::vector<TColumn>& columns = form->Columns;
    columns.reserve(form->PlanColumns.size());
    // What the fast writer settles once per form: which values lie whole inside a slot of this length, so
    // that writing a line checks no bounds.
    const auto inSlot = [recordLength](std::size_t offset, std::size_t count) {
        return InBounds(recordLength, offset, count);
    };
    for (std::size_t i = 0; i < form->PlanColumns.size(); ++i) {
        const TPlanColumn& p = form->PlanColumns[i];
        const TFieldRec* f = p.Field;
        TColumn c;
        c.Index = i;
        c.Field = f;
        c.Offset = f->Offset;
        switch (p.Kind) {
        case TValueKind::Text:
        case TValueKind::Unknown: // its stored bytes, as a text of its size
            c.Kind = TKind::Text;
            c.ByteCount = ClippedCount(recordLength, f->Offset, f->Size);
            break;
        case TValueKind::Whole:
            c.ByteCount = f->Size;
            if (!inSlot(f->Offset, f->Size)) {
                c.Kind = TKind::Nothing;
            } else {
                c.Kind = f->Size == 1   ? TKind::Whole1
                         : f->Size == 2 ? TKind::Whole2
                         : f->Size == 4 ? TKind::Whole4
                         : f->Size == 8 ? TKind::WholeDouble
                                        : TKind::Number;
            }
            break;
        case TValueKind::FixedPoint:
        case TValueKind::Floating:
            c.ByteCount = f->Size;
            if (!inSlot(f->Offset, f->Size)) {
                c.Kind = TKind::Nothing;
            } else if (f->Size == 4 || f->Size == 8) {
                c.Kind = TKind::Real;
                c.Fixed = p.Kind == TValueKind::FixedPoint;
                c.Digits = c.Fixed ? p.Number.Decimals : p.Number.SignificantDigits;
            } else {
                c.Kind = TKind::Number;
            }
            break;
        case TValueKind::DayCountDate:
            c.Kind = inSlot(f->Offset, kDayCountBytes) ? TKind::DayCount : TKind::Nothing;
            break;
        case TValueKind::SixCharDate:
            c.Kind = inSlot(f->Offset, kSixChars) ? TKind::SixCharDate : TKind::Nothing;
            break;
        case TValueKind::Time:
            c.Kind = inSlot(f->Offset, kSixChars) ? TKind::Time : TKind::Nothing;
            break;
        case TValueKind::Choice:
            c.Kind = inSlot(f->Offset, 1) ? TKind::Choice : TKind::Nothing;
            for (const std::string& text : f->Choices) {
                c.ByteCount = std::max(c.ByteCount, text.size());
            }
            break;
        }
        columns.push_back(c);
    }

    const std::string_view format = DayCountFormat(context_.OutputDateOrder, context_.ShortDateFormat);
    form->DateFormat = ParseDateFormat(format);
    if (!IsPlainDateFormat(format)) {
        form->SystemDateFormat = std::string(format);
    }
    for (const char c : {delimiter, '"', '\r', '\n'}) {
        form->Special[static_cast<unsigned char>(c)] = true;
    }
    // Which values can ever need quotes, from the bytes each kind can write: the check after writing a value
    // is then left out for most columns (whole numbers, say, unless the delimiter is "-" or a digit).
    bool dateLiteralSpecial = false;
    for (const TDatePiece& piece : form->DateFormat) {
        dateLiteralSpecial |= !piece.Directive && Special(piece.C, delimiter);
    }
    const bool dayCountSpecial = dateLiteralSpecial || IsDigit(delimiter) || delimiter == ' ' ||
                                 delimiter == '-' || !form->SystemDateFormat.empty();
    for (TColumn& c : columns) {
        switch (c.Kind) {
        case TKind::Whole1:
        case TKind::Whole2:
        case TKind::Whole4:
            c.MayNeedQuotes = IsDigit(delimiter) || delimiter == '-';
            break;
        case TKind::WholeDouble:
        case TKind::Real:
        case TKind::Number:
            c.MayNeedQuotes = InNumberText(delimiter);
            break;
        case TKind::DayCount:
            c.MayNeedQuotes = dayCountSpecial;
            break;
        case TKind::SixCharDate:
        case TKind::Time:
            // The stored characters are written as they are, with blanks for NULs, among the digits of the
            // century, the separators "/", "-" and ":" or as "Error".
            c.MayNeedQuotes = true;
            c.SpecialOnlyWhenStored =
                std::string_view(" 0123456789/-:Eor").find(delimiter) == std::string_view::npos;
            break;
        case TKind::Choice:
            c.MayNeedQuotes = InNumberText(delimiter) || delimiter == '_';
            for (const std::string& text : c.Field->Choices) {
                c.MayNeedQuotes |= NeedsQuotes(text, delimiter);
            }
            break;
        case TKind::Text:    // always quoted
        case TKind::Nothing: // always empty
        case TKind::General: // quoted by AppendFieldColumn
            break;
        }
    }

    // The most any column but a General one (and a number written through AppendNumber) can write: the line's
    // buffer is grown once per line by this much, and only those two grow it further.
    std::size_t& bound = form->FixedBound;
    bound = columns.size() + 2;
    for (const TColumn& c : columns) {
        switch (c.Kind) {
        case TKind::Text:
            bound += 2 * c.ByteCount + 2;
            break;
        case TKind::Whole1:
        case TKind::Whole2:
        case TKind::Whole4:
            bound += kWholeChars + 1;
            break;
        case TKind::WholeDouble:
        case TKind::Real:
        case TKind::Number:
            bound += kFastNumberChars;
            break;
        case TKind::DayCount:
            bound +=
                form->SystemDateFormat.empty() ? form->DateFormat.size() * kDatePieceChars : kSystemDateChars;
            break;
        case TKind::SixCharDate:
        case TKind::Time:
            bound += 10;
            break;
        case TKind::Choice:
            bound += std::max<std::size_t>(c.ByteCount, 16);
            break;
        case TKind::Nothing:
        case TKind::General:
            break;
        }
    }
    form_ = std::move(form);
}

char* TLineBuilder::Grow(char* p, std::size_t more) {
    const std::size_t used = static_cast<std::size_t>(p - out_->data());
    out_->resize(std::max(out_->size() * 2, used + more));
    return out_->data() + used;
}

std::string_view TLineBuilder::Build(ByteSpan slot) {
    // Sized at the first line, not when the builder is made: a builder that only appends lines to a
    // caller's text (and every copy of it) holds no line buffer as long as its longest line.
    const TPreparedForm& form = *form_;
    if (line_.size() < form.FixedBound) {
        line_.resize(std::max<std::size_t>(4096, 2 * form.FixedBound));
    }
    out_ = &line_;
    char* p = line_.data();
    if (slot.size() != form.RecordLength) {
        // Not the slot the columns were prepared for: every value the general way.
        for (std::size_t i = 0; i < form.Columns.size(); ++i) {
            if (i != 0) {
                p = Reserve(p, 1);
                *p++ = form.Delimiter;
            }
            p = WriteGeneral(p, form.Columns[i], slot);
        }
        p = Reserve(p, 2);
        *p++ = '\r';
        *p++ = '\n';
    } else {
        // line_ holds at least FixedBound bytes.
        p = WriteLine(p, slot);
    }
    return {line_.data(), static_cast<std::size_t>(p - line_.data())};
}

std::int64_t TLineBuilder::AppendLines(ByteSpan slots, char selection, TLineText& text) {
    const std::size_t recordLength = form_->RecordLength;
    if (recordLength == 0) {
        return 0;
    }
    out_ = &text.Bytes;
    char* p = text.Bytes.data() + text.Size;
    std::int64_t lines = 0;
    for (std::size_t pos = 0; slots.size() - pos >= recordLength; pos += recordLength) {
        if (pos != 0 && static_cast<std::size_t>(p - out_->data()) >= text.ByteLimit) {
            text.SlotsTaken = pos / recordLength;
            break;
        }
        const ByteSpan slot = slots.subspan(pos, recordLength);
        if (SlotSelected(slot[0], selection)) {
            p = WriteLine(Reserve(p, form_->FixedBound), slot);
            ++lines;
        }
    }
    text.Size = static_cast<std::size_t>(p - text.Bytes.data());
    return lines;
}

char* TLineBuilder::WriteLine(char* p, ByteSpan slot) {
    // The buffer holds at least FixedBound bytes from p; a column that writes more reserves for itself.
    // The columns and the delimiter held in locals: the calls below would otherwise have them read again
    // from the form for every column.
    const TColumn* const first = form_->Columns.data();
    const TColumn* const last = first + form_->Columns.size();
    const char delimiter = form_->Delimiter;
    for (const TColumn* c = first; c != last; ++c) {
        if (c != first) {
            *p++ = delimiter;
        }
        const TColumn& column = *c;
        if (column.MayNeedQuotes &&
            (!column.SpecialOnlyWhenStored || AnySpecialOfSix(slot.data() + column.Offset, delimiter))) {
            // As an offset: writing the value may move the buffer.
            const std::size_t start = static_cast<std::size_t>(p - out_->data());
            p = WriteColumn(p, column, slot);
            p = QuoteIfNeeded(out_->data() + start, p);
        } else {
            p = WriteColumn(p, column, slot);
        }
    }
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

bool TLineBuilder::ReadCutoffOnce() {
    if (!cutoffRead_) {
        cutoffRead_ = true;
        try {
            cutoff_ = context_.CenturyCutoff ? context_.CenturyCutoff() : 0;
        } catch (const EInOutError&) {
            cutoffFailed_ = true;
        }
    }
    return !cutoffFailed_;
}

void TLineBuilder::FetchCenturyCutoff() {
    bool sixCharDates = false;
    for (const TPlanColumn& c : form_->PlanColumns) {
        sixCharDates |= c.Kind == TValueKind::SixCharDate;
    }
    if (!sixCharDates) {
        // Nothing here ever asks for it.
        context_.CenturyCutoff = nullptr;
        return;
    }
    // The general conversion asks the context each time: it gets the kept answer.
    if (!ReadCutoffOnce()) {
        context_.CenturyCutoff = []() -> std::uint8_t {
            throw EInOutError(0, "the century cutoff could not be read");
        };
    } else {
        context_.CenturyCutoff = [cutoff = *cutoff_]() { return cutoff; };
    }
}

char* TLineBuilder::WriteColumn(char* p, const TColumn& column, ByteSpan slot) {
    // Every kind but Nothing and General has its bytes inside the slot.
    const std::uint8_t* v = slot.data() + std::min(column.Offset, slot.size());
    switch (column.Kind) {
    case TKind::Text:
        return WriteQuotedText(p, v, column.ByteCount);
    // The stored numbers each written here, in the one switch: this runs for every value of a line.
    case TKind::Whole1:
    case TKind::Whole2:
    case TKind::Whole4:
        if (IsEmptyNumber(ByteSpan(v, column.ByteCount))) {
            return WriteEmptyNumber(p);
        }
        return WriteInteger(p, column.Kind == TKind::Whole1   ? std::int64_t{v[0]}
                               : column.Kind == TKind::Whole2 ? std::int64_t{DecodeLE<std::uint16_t>(v)}
                                                              : std::int64_t{DecodeLE<std::int32_t>(v)});
    case TKind::WholeDouble:
        if (IsEmptyNumber(ByteSpan(v, column.ByteCount))) {
            return WriteEmptyNumber(p);
        }
        if (std::int64_t whole = 0; TruncatedWhole(DecodeDoubleLE(v), whole)) {
            return WriteInteger(p, whole);
        }
        return WriteNumber(p, column, slot);
    case TKind::Real: {
        if (IsEmptyNumber(ByteSpan(v, column.ByteCount))) {
            return WriteEmptyNumber(p);
        }
        const double x = column.ByteCount == 4 ? static_cast<double>(DecodeSingleLE(v)) : DecodeDoubleLE(v);
        char* end =
            column.Fixed ? WriteFixedFast(p, x, column.Digits) : WriteScientificFast(p, x, column.Digits);
        return end != nullptr ? end : WriteNumber(p, column, slot);
    }
    case TKind::Number:
        return WriteNumber(p, column, slot);
    case TKind::DayCount: {
        const auto n = DecodeLE<std::int32_t>(v);
        return n == 0 ? p : WriteDayCount(p, n);
    }
    case TKind::SixCharDate:
        return WriteSixCharDate(p, column, slot);
    case TKind::Time:
        return v[0] == 0 ? p : WriteTime(p, v);
    case TKind::Choice: {
        char number[kChoiceNumberChars];
        const std::string_view text = ChoiceText(v[0], column.Field->Choices, number);
        std::memcpy(p, text.data(), text.size());
        return p + text.size();
    }
    case TKind::Nothing:
        return p;
    case TKind::General:
        break;
    }
    return WriteGeneral(p, column, slot);
}

char* TLineBuilder::WriteEmptyNumber(char* p) const {
    const std::string_view empty = EmptyNumberText(context_.NumericNull);
    std::memcpy(p, empty.data(), empty.size());
    return p + empty.size();
}

char* TLineBuilder::WriteNumber(char* p, const TColumn& column, ByteSpan slot) {
    const TNumberValue value = DecodeNumber(slot, *column.Field);
    if (value.Kind == TNumberKind::Whole) {
        return WriteInteger(p, value.Whole);
    }
    scratch_.clear();
    AppendNumber(scratch_, value, form_->PlanColumns[column.Index].Number, context_.NumericNull);
    p = Reserve(p, scratch_.size() + form_->FixedBound);
    std::memcpy(p, scratch_.data(), scratch_.size());
    return p + scratch_.size();
}

char* TLineBuilder::WriteDayCount(char* p, std::int32_t n) {
    if (!form_->SystemDateFormat.empty()) {
        const TCivilDate date = DayCountToDate(n);
        scratch_.clear();
        AppendSystemDate(scratch_, date, form_->SystemDateFormat);
        if (lineCodePage_ != TCodePage::Raw) {
            if (std::optional<std::string> bytes = FromUtf8(scratch_, lineCodePage_)) {
                scratch_ = std::move(*bytes);
            } else {
                scratch_.clear();
                AppendFormattedDate(scratch_, date, "%Y-%m-%d");
            }
        }
        std::memcpy(p, scratch_.data(), scratch_.size());
        return p + scratch_.size();
    }
    return WriteFormattedDate(p, DayCountToDate(n), form_->DateFormat.data(), form_->DateFormat.size());
}

char* TLineBuilder::WriteSixCharDate(char* p, const TColumn& column, ByteSpan slot) {
    TSixCharDate date;
    switch (DecodeSixCharDate(slot, column.Offset, context_.StoredDateOrder, date)) {
    case TSixCharDateState::Empty:
        return p;
    case TSixCharDateState::Error:
        std::memcpy(p, "Error", 5);
        return p + 5;
    case TSixCharDateState::Valid:
        break;
    }
    if (!ReadCutoffOnce()) {
        std::memcpy(p, "Error", 5);
        return p + 5;
    }
    return WriteOrderedDate(p, date, *cutoff_, context_.OutputDateOrder);
}

char* TLineBuilder::WriteGeneral(char* p, const TColumn& column, ByteSpan slot) {
    scratch_.clear();
    AppendFieldColumn(scratch_, slot, form_->PlanColumns[column.Index], context_, form_->Delimiter);
    p = Reserve(p, scratch_.size() + form_->FixedBound);
    std::memcpy(p, scratch_.data(), scratch_.size());
    return p + scratch_.size();
}

char* TLineBuilder::QuoteIfNeeded(char* start, char* p) {
    const std::array<bool, 256>& special = form_->Special;
    bool needed = false;
    for (const char* c = start; c != p; ++c) {
        needed |= special[static_cast<unsigned char>(*c)];
    }
    if (!needed) {
        return p;
    }
    const auto quotes = static_cast<std::size_t>(std::count(start, p, '"'));
    const auto from = static_cast<std::size_t>(start - out_->data());
    const auto length = static_cast<std::size_t>(p - start);
    // The columns after this one keep the room the line was given for them.
    p = Reserve(p, quotes + 2 + form_->FixedBound);
    start = out_->data() + from;
    // From the end backwards, so that every byte is moved before its place is overwritten.
    char* const end = start + length + quotes + 2;
    char* dst = end;
    *--dst = '"';
    for (const char* src = start + length; src != start;) {
        const char c = *--src;
        *--dst = c;
        if (c == '"') {
            *--dst = '"';
        }
    }
    *--dst = '"';
    return end;
}

} // namespace corvane
