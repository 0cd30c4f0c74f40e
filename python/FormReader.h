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
#include <string>
#include <vector>

namespace corvane::python {

// What a column holds: its typed class in the form's column plan.
using TColumnKind = TTypedClass;

// The state of one value of a column.
enum class TCellState : std::uint8_t {
    Null,
    Value,     // Integers / Reals / Days / Seconds / the text, by the column's kind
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
};

struct TColumnBuffer {
    std::string Name; // the heading name (UTF-8, unique within the form)
    TColumnKind Kind = TColumnKind::Text;
    const TFieldRec* Field = nullptr;
    TValueKind ValueKind = TValueKind::Unknown; // the column plan's kind of its values
    std::vector<TCellState> States;
    std::vector<std::int64_t> Integers; // Integer: the value; Date: days since 1970-01-01; Time: seconds
    std::vector<double> Reals;          // Real
    // Texts of the Text kind and of Text cells, one after another; TextEnds[i] is the end of row i's text.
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
    std::vector<std::uint8_t> Deleted; // one flag per row when the selection takes deleted records
    bool WithDeleted = false;
    std::size_t Rows() const { return Columns.empty() ? Deleted.size() : Columns.front().Rows(); }
};

// Reads one form's selected records. The constructor reads the field list and opens the data file; both
// throw what the library throws (EInOutError for files, EDELibError, ERangeError). A missing data file is an
// error unless the catalogue says the form holds no records (DataEase creates the file with the first one).
class TFormReader {
public:
    // raw: texts are delivered as the stored bytes (codePage is then ignored for them).
    TFormReader(TDEInfoRec& database, TFormRec& form, char selection, TCodePage codePage, bool raw);
    TFormReader(const TFormReader&) = delete;
    TFormReader& operator=(const TFormReader&) = delete;

    // An empty batch with the form's columns.
    TRecordBatch NewBatch() const;
    // Appends up to maxRows selected records to batch (which it clears first); 0 rows at the end. Throws
    // EInOutError on a read error.
    std::size_t ReadBatch(TRecordBatch& batch, std::size_t maxRows);
    // After the end: the warning line when the data file held fewer records than the catalogue says, or "".
    std::string ShortFileWarning() const;

private:
    static constexpr std::size_t kChunkRows = 16384;
    // A batch of fewer values than this is decoded on one thread.
    static constexpr std::size_t kValuesPerThread = 32768;
    // Room reserved for at most this many rows at once; beyond, the buffers grow as they fill.
    static constexpr std::int64_t kReserveRowsMost = std::int64_t{1} << 24;
    // And room for at most this many bytes of a text column's texts.
    static constexpr std::size_t kReserveTextBytesMost = std::size_t{1} << 28;

    // A batch's rows turned into columns on the worker that decoded them.
    struct TColumnChunk final : TRowsExtra {
        TRecordBatch Batch;
    };

    void Reserve(TRecordBatch& batch, std::size_t rows) const;
    // Appends the records of reader that selection takes to batch, through the typed scan of plan. records,
    // when not empty, gives the file's slot number of each slot of reader.
    void Scan(TSlotReader& reader, char selection, const TScanPlan& plan, TRecordBatch& batch,
              const std::vector<std::int64_t>& records);

    TDEInfoRec& database_;
    TFormRec& form_;
    char selection_;
    bool raw_;
    std::vector<TTypedColumn> columns_;
    std::vector<TColumnKind> kinds_;
    TTypedContext context_;
    std::unique_ptr<TByteSource> data_;
    std::unique_ptr<TSlotReader> reader_;
    std::uint8_t cutoff_ = 0;
    std::exception_ptr cutoffError_;
};

// The form of database whose name is name: first the one whose name is exactly name (the stored bytes, or
// for a UTF-8 name the name decoded from codePage), then by name key. nullptr when none.
TFormRec* FindFormByName(const TDEInfoRec& database, const std::string& name, bool utf8, TCodePage codePage);

} // namespace corvane::python
