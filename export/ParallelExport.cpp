#include "export/ParallelExport.h"

#include "export/BatchScan.h"

#include <algorithm>
#include <thread>

namespace corvane {

namespace {

// Readies text for a formatter call: empty, with its limit, and no early stop yet.
void ResetText(TLineText& text, std::size_t byteLimit) {
    text.Size = 0;
    text.ByteLimit = byteLimit;
    text.SlotsTaken = TLineText::kAllSlots;
}

// The slots of count that a formatter went through: all of them unless it stopped early after one or more.
std::size_t SlotsTaken(const TLineText& text, std::size_t count) {
    return text.SlotsTaken == 0 || text.SlotsTaken >= count ? count : text.SlotsTaken;
}

// The text of a batch and the number of records its formatter took.
struct TTextProduct {
    TLineText Text;
    std::int64_t Taken = 0;
};

} // namespace

TScanPlan DefaultScanPlan(std::int64_t slotCount, std::size_t lineBound) {
    TScanPlan plan;
    if (slotCount >= kParallelScanMinSlots && lineBound <= kParallelScanMaxLineBytes) {
        plan.Threads = std::clamp(std::thread::hardware_concurrency(), 1U, kMaxScanThreads);
    }
    return plan;
}

std::int64_t ScanInBatches(TSlotReader& reader, std::size_t recordLength, const TScanPlan& plan,
                           const std::function<TFormatBatch()>& makeFormatter,
                           const std::function<void(std::string_view)>& write,
                           const std::function<void(std::int64_t)>& slotsDone) {
    const std::size_t fitting =
        recordLength == 0 ? 1 : std::max<std::size_t>(1, kMaxBatchBytes / recordLength);
    const TScanPlan clamped{plan.Threads, std::clamp<std::size_t>(plan.BatchSlots, 1, fitting),
                            std::max<std::size_t>(plan.BatchTextBytes, 1)};
    std::int64_t taken = 0;
    auto makeWork = [&makeFormatter, byteLimit = clamped.BatchTextBytes, recordLength]() {
        return [format = makeFormatter(), byteLimit, recordLength](std::int64_t /*firstSlot*/, ByteSpan slots,
                                                                   TTextProduct& product) {
            ResetText(product.Text, byteLimit);
            product.Taken = format(slots, product.Text);
            return SlotsTaken(product.Text, recordLength == 0 ? 0 : slots.size() / recordLength);
        };
    };
    auto take = [&write, &taken](TTextProduct& product) {
        write(product.Text.View());
        taken += product.Taken;
    };
    ScanBatches<TTextProduct>(reader, recordLength, plan.Threads, clamped.BatchSlots, makeWork, take,
                              slotsDone);
    return taken;
}

} // namespace corvane
