#pragma once
// The typed record scan: a form's selected records decoded into typed values, in batches of slots on worker
// threads (ScanBatches), and handed over in slot order as decoded rows, with the values that the target
// cannot hold and, for writers of text, the text of the rows already written by a formatter of the writer's.

#include "database/ByteReader.h"
#include "export/DataFile.h"
#include "export/ParallelExport.h"
#include "export/TypedExport.h"
#include "export/TypedValues.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A batch holds at most this many values (but always one row), so that forms of many columns do not make the
// batches in flight large.
inline constexpr std::size_t kMaxBatchValues = 32768;

// Text written through a pointer: Bytes keeps its room from batch to batch, and its first Size bytes are the
// text.
struct TRowText {
    std::vector<char> Bytes;
    std::size_t Size = 0;

    // Where the text goes on, with room for more bytes from there.
    char* Room(std::size_t more) {
        if (Bytes.size() - Size < more) {
            Bytes.resize(std::max(2 * Bytes.size(), Size + more));
        }
        return Bytes.data() + Size;
    }
    // The text now ends at end (a pointer Room gave, moved past what was written there).
    void End(const char* end) { Size = static_cast<std::size_t>(end - Bytes.data()); }
    void Append(std::string_view text) {
        char* p = Room(text.size());
        std::copy(text.begin(), text.end(), p);
        Size += text.size();
    }
    std::string_view View() const { return {Bytes.data(), Size}; }
};

// What a reader makes of a batch's rows on the worker beyond them (a type of its own): TTypedScanSetup's
// MakeFinisher.
struct TRowsExtra {
    virtual ~TRowsExtra() = default;
};

// The decoded rows of one batch. The values of earlier batches are kept (their text buffers reused): only
// the first Rows rows are this batch's.
struct TDecodedRows {
    std::size_t Rows = 0;
    std::int64_t FirstSlot = 0;                   // the file's slot of the batch's first slot, counted from 0
    std::vector<std::vector<TTypedValue>> Values; // Values[r]: row r, one value per column
    std::vector<std::uint8_t> Deleted;            // Deleted[r]: row r is a deleted record
    std::vector<std::size_t> TextBytes;           // TextBytes[r]: the bytes of row r's text values
    // The values that RejectUnholdable refused (NULL in their rows), in row and column order; RejectedRows
    // holds the row of each.
    std::vector<TRejectedValue> Rejected;
    std::vector<std::size_t> RejectedRows;
    // The batch's texts that held a byte the code page leaves undefined.
    std::int64_t UndefinedTexts = 0;
    TRowText Text;                     // what the writer's formatter wrote of the rows
    std::size_t TextValueBytes = 0;    // the bytes of the rows' text values, to bound a batch
    std::unique_ptr<TRowsExtra> Extra; // kept from batch to batch, for a finisher to reuse
};

struct TTypedScanSetup {
    const std::vector<TTypedColumn>* Columns = nullptr;
    // Asked for the century cutoff at most once per worker; it must be safe to call from several threads.
    TTypedContext Context;
    TTypedLimits Limits;
    char Selection = kSelectLive;
    TScanPlan Plan;
    // Makes a formatter for each worker (on the calling thread); unset: no text is written.
    std::function<std::unique_ptr<TRowFormatter>()> MakeFormatter;
    // Makes, for each worker (on the calling thread), what it does with each batch's rows once they are
    // decoded and formatted, there: a reader that turns them into columns of its own (in rows.Extra) while
    // the calling thread takes earlier batches. Unset: nothing.
    std::function<std::function<void(TDecodedRows& rows)>()> MakeFinisher;
};

// Decodes the selected records of reader (slots of recordLength bytes) and hands them to take, batch by
// batch in slot order, on the calling thread; slotsDone as for ScanBatches. A batch stops early, after one
// row at least, once its text values reach setup.Plan.BatchTextBytes / 4 bytes. Throws what the reader, take
// and slotsDone throw.
void ScanTypedRows(TSlotReader& reader, std::size_t recordLength, const TTypedScanSetup& setup,
                   const std::function<void(TDecodedRows& rows)>& take,
                   const std::function<void(std::int64_t slotsDone)>& slotsDone);

} // namespace corvane
