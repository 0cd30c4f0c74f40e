/*
 * Decodes the selected record slots of a data file into typed rows, batch by batch, on worker
 * threads. ScanTypedRows sizes the batches and gives ScanBatches a work factory; each call of it
 * builds a new TRowDecoder, which keeps its own TTypedDecoder, formatter and finisher for its
 * whole life. Each Decode call refills a reused TDecodedRows, then runs the formatter and finisher
 * on that worker before the rows reach take.
 */
#include "export/TypedScan.h"

#include "export/BatchScan.h"

#include <algorithm>

namespace corvane {

namespace {

class TRowDecoder {
public:
    TRowDecoder(const TTypedScanSetup& setup, std::size_t recordLength, std::size_t textValueLimit)
        : columns_(*setup.Columns), decoder_(setup.Context, setup.Limits), selection_(setup.Selection),
          recordLength_(recordLength), textValueLimit_(textValueLimit),
          formatter_(setup.MakeFormatter ? setup.MakeFormatter() : nullptr),
          finisher_(setup.MakeFinisher ? setup.MakeFinisher() : nullptr) {}

    // Returns how many slots it consumed: all of them, unless the text-value budget ends the batch
    // early. Bytes after the last whole record are left out by the integer division.
    std::size_t Decode(std::int64_t firstSlot, ByteSpan slots, TDecodedRows& rows) {
        // Only the counters and per-batch lists are reset: earlier rows stay in Values, Deleted
        // and TextBytes so their buffers are reused, which is why rows are indexed by rows.Rows
        // and not by size.
        rows.Rows = 0;
        rows.FirstSlot = firstSlot;
        rows.Rejected.clear();
        rows.RejectedRows.clear();
        rows.Text.Size = 0;
        rows.TextValueBytes = 0;
        const std::size_t count = slots.size() / recordLength_;
        if (rows.Values.size() < count) {
            // Room for a row per slot at once, rather than growing row by row.
            rows.Values.reserve(count);
            rows.Deleted.reserve(count);
            rows.TextBytes.reserve(count);
        }
        std::size_t done = count;
        for (std::size_t s = 0; s < count; ++s) {
            const ByteSpan slot = slots.subspan(s * recordLength_, recordLength_);
            if (!SlotSelected(slot[0], selection_)) {
                continue;
            }
            if (rows.Values.size() <= rows.Rows) {
                rows.Values.emplace_back(columns_.size());
                rows.Deleted.push_back(0);
                rows.TextBytes.push_back(0);
            }
            std::size_t textBytes = 0;
            std::vector<TTypedValue>& row = rows.Values[rows.Rows];
            for (std::size_t c = 0; c < columns_.size(); ++c) {
                const TPlanColumn& column = columns_[c];
                TTypedValue& value = row[c];
                const TRejectReason reason = decoder_.Decode(slot, column, value, stored_);
                if (reason != TRejectReason::None) {
                    // Record is counted from 1: with firstSlot 100 (counted from 0) and s = 2, the
                    // record is 103.
                    rows.Rejected.push_back({firstSlot + static_cast<std::int64_t>(s) + 1, c, stored_, reason,
                                             reason == TRejectReason::NoCenturyCutoff
                                                 ? decoder_.CenturyCutoffError()
                                                 : std::string()});
                    rows.RejectedRows.push_back(rows.Rows);
                }
                if (value.Type == TValueType::Text) {
                    textBytes += value.Text.size();
                }
            }
            rows.TextBytes[rows.Rows] = textBytes;
            rows.TextValueBytes += textBytes;
            // A row is marked deleted exactly when a live-only selection would have skipped its
            // slot.
            rows.Deleted[rows.Rows] = SlotSelected(slot[0], kSelectLive) ? 0 : 1;
            ++rows.Rows;
            // The slot that reaches the budget still ends its row; the batch stops only if slots
            // remain. With a 1000-byte limit and 400 text bytes per row, three selected slots stop
            // a ten-slot batch with done = 3.
            if (rows.TextValueBytes >= textValueLimit_ && s + 1 < count) {
                done = s + 1;
                break;
            }
        }
        rows.UndefinedTexts = decoder_.TakeUndefinedTexts();
        if (formatter_) {
            formatter_->AppendRows(rows, rows.Text);
        }
        if (finisher_) {
            finisher_(rows);
        }
        return done;
    }

private:
    const std::vector<TTypedColumn>& columns_;
    TTypedDecoder decoder_;
    char selection_;
    std::size_t recordLength_;
    std::size_t textValueLimit_;
    std::unique_ptr<TRowFormatter> formatter_;
    std::function<void(TDecodedRows&)> finisher_;
    std::string stored_;
};

} // namespace

void ScanTypedRows(TSlotReader& reader, std::size_t recordLength, const TTypedScanSetup& setup,
                   const std::function<void(TDecodedRows& rows)>& take,
                   const std::function<void(std::int64_t slotsDone)>& slotsDone) {
    // A form with no columns counts as one, so the division below never divides by zero.
    const std::size_t columns = std::max<std::size_t>(1, setup.Columns->size());
    // Two bounds on the slots per batch, by bytes and by values, the smaller winning and never
    // below one: 50 columns allow 32768 / 50 = 655 slots by values.
    const std::size_t fitting =
        std::max<std::size_t>(1, std::min(recordLength == 0 ? std::size_t{1} : kMaxBatchBytes / recordLength,
                                          kMaxBatchValues / columns));
    const std::size_t batchSlots = std::clamp<std::size_t>(setup.Plan.BatchSlots, 1, fitting);
    const std::size_t textValueLimit = std::max<std::size_t>(1, setup.Plan.BatchTextBytes / 4);
    auto makeWork = [&setup, recordLength, textValueLimit]() {
        return [decoder = TRowDecoder(setup, recordLength, textValueLimit)](
                   std::int64_t firstSlot, ByteSpan slots, TDecodedRows& rows) mutable {
            return decoder.Decode(firstSlot, slots, rows);
        };
    };
    ScanBatches<TDecodedRows>(reader, recordLength, setup.Plan.Threads, batchSlots, makeWork, take,
                              slotsDone);
}

} // namespace corvane
