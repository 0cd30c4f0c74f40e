#pragma once
// One line of the delimited export, built fast. The columns are prepared once per form from its column plan:
// each gets the conversion its value kind and size call for, with every bounds check that depends only on the
// record length done then, so a record costs a pass over its columns writing straight into one reused buffer.
// The text of every value is exactly what AppendFieldValue gives; columns outside the common cases go through
// it.

#include "database/ByteReader.h"
#include "database/FieldRec.h"
#include "export/FieldValues.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The text of a run of lines, in a buffer that keeps its room from one run to the next.
struct TLineText {
    static constexpr std::size_t kAllSlots = SIZE_MAX;

    std::vector<char> Bytes; // Size bytes of text, then room
    std::size_t Size = 0;
    // A formatter given slots takes no further slot once Size has reached ByteLimit (but always takes the
    // first), so that the text of a run holds at most ByteLimit bytes and one line whatever the lines are.
    std::size_t ByteLimit = SIZE_MAX;
    // Where a formatter that stopped early stopped: the number of slots it went through. kAllSlots: all.
    std::size_t SlotsTaken = kAllSlots;

    std::string_view View() const { return {Bytes.data(), Size}; }
};

// A builder may be copied: each copy has its own buffers, so copies can build lines on different threads at
// once (the columns prepared once per form are shared by the copies and only read). Before copies go to other
// threads, FetchCenturyCutoff must have been called, so that none of them asks the context for the cutoff.
class TLineBuilder {
public:
    // The columns of plan, with its context; recordLength the length of every slot Build is given. Its
    // CenturyCutoff is asked at most once, at the first valid six-character date (an EInOutError then makes
    // every valid six-character date "Error", as it would each time).
    TLineBuilder(TColumnPlan plan, std::size_t recordLength, char delimiter);

    // The line of slot: the values separated by the delimiter, then CR LF. Valid until the next call.
    std::string_view Build(ByteSpan slot);

    // Appends to text the line of each slot of slots (whole slots of the record length, side by side) whose
    // status byte selection takes (kSelectLive, kSelectDeleted, kSelectAll); returns the number of lines.
    // Stops before a slot when text.Size has reached text.ByteLimit (never before the first), and then sets
    // text.SlotsTaken to the slots it went through.
    std::int64_t AppendLines(ByteSpan slots, char selection, TLineText& text);

    // The most bytes a line takes when no column is written the general way (those may take more).
    std::size_t LineBound() const { return form_->FixedBound; }

    // Asks the context for the century cutoff now, when a column is a six-character date, and keeps the
    // answer (or its failure): from then on neither this builder nor a copy of it calls the context's
    // CenturyCutoff.
    void FetchCenturyCutoff();

    // The lines are converted from codePage into UTF-8 once built (Raw: written as built): a date of the
    // system's date formatter, in UTF-8, is then written in codePage's bytes, or, when codePage lacks one of
    // its characters, as yyyy-mm-dd. Set before copies are made.
    void ConvertedFrom(TCodePage codePage) { lineCodePage_ = codePage; }

private:
    enum class TKind : std::uint8_t {
        Text,   // ByteCount = the stored bytes inside the slot (numbers: the field's size)
        Whole1, // whole numbers of 1, 2, 4 bytes inside the slot
        Whole2,
        Whole4,
        WholeDouble, // a whole number stored as an 8-byte double, inside the slot
        Real,        // a fixed-point or floating number of 4 or 8 bytes inside the slot
        Number,      // any other number inside the slot
        DayCount,    // four bytes inside the slot
        SixCharDate, // six characters inside the slot
        Time,        // six characters inside the slot
        Choice,      // one byte inside the slot
        Nothing,     // a value that is always empty (its bytes lie outside the slot)
        General,     // through AppendFieldValue
    };
    struct TColumn {
        TKind Kind = TKind::General;
        std::size_t Index = 0; // in the plan's columns
        const TFieldRec* Field = nullptr;
        std::size_t Offset = 0;
        std::size_t ByteCount = 0;
        bool Fixed = false; // Real: fixed point with Digits decimals, or scientific with Digits digits
        int Digits = 0;
        // The value's text may hold the delimiter, a quote, CR or LF, and is looked at after it is written
        // (never for a text, which is always quoted).
        bool MayNeedQuotes = false;
        // A date or time whose text is its six stored characters and characters the writer adds that are
        // never special here: it needs the look after writing only when one of the six is special.
        bool SpecialOnlyWhenStored = false;
    };

    // p, or where it moved to when the buffer had to grow to hold more bytes from p.
    char* Reserve(char* p, std::size_t more) {
        return out_->data() + out_->size() - p >= static_cast<std::ptrdiff_t>(more) ? p : Grow(p, more);
    }
    char* Grow(char* p, std::size_t more);
    char* WriteLine(char* p, ByteSpan slot);
    char* WriteColumn(char* p, const TColumn& column, ByteSpan slot);
    // The text of the stored empty number, "0" or nothing as the run asks.
    char* WriteEmptyNumber(char* p) const;
    char* WriteNumber(char* p, const TColumn& column, ByteSpan slot);
    char* WriteDayCount(char* p, std::int32_t n);
    char* WriteSixCharDate(char* p, const TColumn& column, ByteSpan slot);
    // Reads the century cutoff from the context the first time it is asked; false when that read failed.
    bool ReadCutoffOnce();
    char* WriteGeneral(char* p, const TColumn& column, ByteSpan slot);
    // The value written from start to p, quoted in place when it needs to be; returns its new end.
    char* QuoteIfNeeded(char* start, char* p);

    // What the constructor settles for the form, the same for every copy.
    struct TPreparedForm {
        std::vector<TPlanColumn> PlanColumns;
        std::vector<TColumn> Columns;
        std::size_t RecordLength = 0;
        std::size_t FixedBound = 0;
        char Delimiter = ',';
        std::array<bool, 256> Special{};    // the bytes that make a value need quotes
        std::vector<TDatePiece> DateFormat; // the day-count date format, read once
        // Not empty: the day-count format is not plain (IsPlainDateFormat), and every day count is written by
        // the system's date formatter in it.
        std::string SystemDateFormat;
    };

    std::shared_ptr<const TPreparedForm> form_;
    // The builder's own copy: FetchCenturyCutoff replaces its CenturyCutoff.
    TValueContext context_;
    std::optional<std::uint8_t> cutoff_;
    bool cutoffFailed_ = false;
    bool cutoffRead_ = false;
    TCodePage lineCodePage_ = TCodePage::Raw;
    std::string scratch_;
    std::vector<char> line_;
    // The buffer being written by the current call (line_ or a caller's); set by every call that writes.
    std::vector<char>* out_ = nullptr;
};

} // namespace corvane
