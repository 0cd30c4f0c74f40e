#pragma once
// The record scan behind the Python module, in plain C++: a form's selected records decoded by the typed
// value scan into column buffers, a batch at a time, so that the interpreter's lock can be released while the
// files are read and the values decoded. Python objects are made from the buffers afterwards.

#include "database/DEInfoRec.h"
#include "database/PlatformFile.h"
#include "export/DataFile.h"
#include "export/ParallelExport.h"
#include "export/TypedExport.h"
#include "export/TypedScan.h"
#include "text/CodePage.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace corvane::python {

// What a column holds: its typed class in the form's column plan.
using TColumnKind = TTypedClass;

// Memory for one entry per row that is not filled when it is sized: the scan writes every row, so the pages
// are first touched by the threads that write them, once.
template <class T> struct TUnfilledAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = TUnfilledAllocator<U>; };
    TUnfilledAllocator() = default;
    template <class U> TUnfilledAllocator(const TUnfilledAllocator<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};
template <class T> using TRowVector = std::vector<T, TUnfilledAllocator<T>>;

// The state of one value of a column. Value is 0 and Null 1, so that the states of a column of only those
// are its mask of empty values as they stand.
enum class TCellState : std::uint8_t {
    Value, // Integers / Reals / Days / Seconds / the text, by the column's kind
    Null,
    WholeReal, // a whole number beyond the 64-bit range: the bits of its double in Integers
    Text,      // a date or time that is no calendar date or time of day: the text the typed scan gives
};

// A value that Python's types cannot hold (a date that is no calendar day, a time past 23:59:59, NaN or an
// infinity): None in its column, kept here.
struct TRejectedCell {
    std::int64_t Record = 0; // the record's slot in the data file, counted from 1
    std::size_t Row = 0;     // its row in the batch
    std::string StoredText;  // UTF-8 (RejectUnholdable)
    TRejectReason Reason = TRejectReason::None;
    std::string Detail; // ReasonText's detail
};

struct TColumnBuffer {
    std::string Name; // the heading name (UTF-8, unique within the form)
    TColumnKind Kind = TColumnKind::Text;
    const TFieldRec* Field = nullptr;
    TValueKind ValueKind = TValueKind::Unknown; // the column plan's kind of its values
    TRowVector<TCellState> States;
    // Integer: the value; Date: days since 1970-01-01 (INT64_MIN when empty, in a read's batch); Time:
    // seconds
    TRowVector<std::int64_t> Integers;
    TRowVector<double> Reals; // Real
    // Texts of the Text kind and of Text cells, one after another; TextEnds[i] is the end of row i's text.
    // Empty in a read's batch when an IRowsTaker takes the texts.
    std::string TextBytes;
    std::vector<std::size_t> TextEnds;
    bool AnyWholeReal = false;
    bool AnyText = false; // a Date or Time column holds Text cells
    bool AnyNull = false;
    std::vector<TRejectedCell> Rejected; // in row order

    std::size_t Rows() const { return States.size(); }
    std::string_view TextOf(std::size_t row) const {
        const std::size_t begin = row == 0 ? 0 : TextEnds[row - 1];
        return std::string_view(TextBytes).substr(begin, TextEnds[row] - begin);
    }
};

struct TRecordBatch {
    std::vector<TColumnBuffer> Columns;
    TRowVector<std::uint8_t> Deleted; // one flag per row when the selection takes deleted records
    bool WithDeleted = false;
    std::size_t Rows() const { return Columns.empty() ? Deleted.size() : Columns.front().Rows(); }
};

// Given each batch of a read, in row order, on the thread that reads, while the workers decode the batches
// after it: for what is made of the texts there rather than from whole columns afterwards.
class IRowsTaker {
public:
    virtual ~IRowsTaker() = default;
    // Before the first batch: the read's batch (its columns), which gives at most rows rows.
    virtual void Start(const TRecordBatch& batch, std::size_t rows) = 0;
    // part's rows are the read's rows from firstRow on; its columns are those of NewBatch, with the texts.
    virtual void Take(const TRecordBatch& part, std::size_t firstRow) = 0;
};

// Reads one form's selected records. The constructor reads the field list and opens the data file; both
// throw what the library throws (EInOutError for files, EDELibError, ERangeError). A missing data file is an
// error unless the catalogue says the form holds no records (DataEase creates the file with the first one).
class TFormReader {
public:
    // raw: texts are delivered as the stored bytes (codePage is then ignored for them).
    // beyondCount: also the whole slots the data file holds past the dictionary's count.
    TFormReader(TDEInfoRec& database, TFormRec& form, char selection, TCodePage codePage, bool raw,
                bool beyondCount = false);
    TFormReader(const TFormReader&) = delete;
    TFormReader& operator=(const TFormReader&) = delete;

    // An empty batch with the form's columns.
    TRecordBatch NewBatch() const;
    // Reads up to maxRows selected records (0: every record left) into batch, which it clears first; 0 rows
    // at the end. With taker, the texts go to taker rather than into batch. Throws EInOutError on a read
    // error, and what taker throws.
    std::size_t ReadBatch(TRecordBatch& batch, std::size_t maxRows, IRowsTaker* taker = nullptr);
    // After the end: the warning line when the data file held fewer records than the catalogue says, or "".
    std::string ShortFileWarning() const;
    // After the end: every warning of the read, each a line: the database's settings that could not be read,
    // slots past the count, fields of unknown type or past the record length (as the export words them),
    // then ShortFileWarning.
    std::vector<std::string> Warnings() const;

private:
    static constexpr std::size_t kChunkRows = 16384;
    // A batch of fewer values than this is decoded on one thread.
    static constexpr std::size_t kValuesPerThread = 32768;
    // Room reserved for at most this many bytes of a text column's texts, when they are joined.
    static constexpr std::size_t kReserveTextBytesMost = std::size_t{1} << 28;

    // A batch's rows turned into columns on the worker that decoded them; Placed: their numbers and states
    // are already in the read's batch, at the row of their first slot.
    struct TColumnChunk final : TRowsExtra {
        TRecordBatch Batch;
        bool Placed = false;
    };

    // Sizes batch for at most rows rows, unfilled.
    void Size(TRecordBatch& batch, std::size_t rows, bool joinTexts) const;
    // Reads the records of reader that selection takes into batch (sized for at most rows rows), through the
    // typed scan of plan. records, when not empty, gives the file's slot number of each slot of reader.
    void Scan(TSlotReader& reader, char selection, const TScanPlan& plan, TRecordBatch& batch,
              std::size_t rows, const std::vector<std::int64_t>& records, IRowsTaker* taker);

    TDEInfoRec& database_;
    TFormRec& form_;
    char selection_;
    bool raw_;
    std::vector<TTypedColumn> columns_;
    std::vector<TColumnKind> kinds_;
    TTypedContext context_;
    std::unique_ptr<TByteSource> data_;
    std::unique_ptr<TSlotReader> reader_;
    std::int64_t slotsToScan_ = 0;
    std::vector<std::string> warnings_;
};

// The form of database whose name is name: first the one whose name is exactly name (the stored bytes, or
// for a UTF-8 name the name decoded from codePage), then by name key. nullptr when none.
TFormRec* FindFormByName(const TDEInfoRec& database, const std::string& name, bool utf8, TCodePage codePage);

} // namespace corvane::python
