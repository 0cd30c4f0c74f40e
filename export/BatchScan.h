#pragma once
// The engine under every record scan: the slots of a data file read in batches, each batch worked into a
// product (lines of text, decoded rows ...) and the products handed over in slot order. On one thread the
// batches are read, worked and handed over in turn. On several, the calling thread reads the batches and
// hands the products over while worker threads work them, each with a work function of its own. The memory
// held is a fixed number of batches, whatever the size of the file.

#include "database/ByteReader.h"
#include "export/DataFile.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvane {

// A work function, std::size_t(std::int64_t firstSlot, ByteSpan slots, TProduct& product), works the slots
// of a batch (whole slots side by side; the first is slot firstSlot + 1 of the file, counted from 1) into
// product, which keeps what it holds from the batch before. It returns the number of slots it went through:
// all of them, or fewer (at least one) when the product has grown large enough; it is then called again with
// the slots after those, once the product has been handed over.
//
// Reads the slots of reader in batches of batchSlots (at least 1), works each batch and passes its product to
// take(TProduct&), in slot order; after each batch, calls slotsDone(std::int64_t) with the number of slots
// handed over so far. With more than one thread, makeWork() is called once per worker (on the calling
// thread) and each worker uses only the work function it returned; otherwise it is called once. take and
// slotsDone always run on the calling thread. An exception of a work function, of take, of slotsDone or of
// the reader stops the workers and is thrown here, after the products of the batches before it have been
// taken. The callables are taken as they are, not as std::function, so that a scan of a few slots costs no
// allocation for them.
template <class TProduct, class TMakeWork, class TTake, class TSlotsDone>
void ScanBatches(TSlotReader& reader, std::size_t recordLength, unsigned threads, std::size_t batchSlots,
                 const TMakeWork& makeWork, TTake&& take, TSlotsDone&& slotsDone);

namespace detail {

template <class TProduct, class TWork, class TTake, class TSlotsDone>
void ScanBatchesOnOneThread(TSlotReader& reader, std::size_t recordLength, std::size_t batchSlots,
                            TWork& work, TTake& take, TSlotsDone& slotsDone) {
    TProduct product{};
    for (;;) {
        std::int64_t first = reader.SlotsRead();
        ByteSpan slots = reader.NextSlots(batchSlots);
        if (slots.empty()) {
            break;
        }
        for (;;) {
            const std::size_t count = recordLength == 0 ? 0 : slots.size() / recordLength;
            const std::size_t done = std::min(count, std::max<std::size_t>(1, work(first, slots, product)));
            take(product);
            if (done >= count) {
                break;
            }
            slots = slots.subspan(done * recordLength);
            first += static_cast<std::int64_t>(done);
        }
        slotsDone(reader.SlotsRead());
    }
}

// The batches in flight form a ring: batch number n lives in ring[n % size]. The calling thread reads batch
// filled_, workers take batch next_ (below filled_), the calling thread hands over batch taken once it is
// worked, and only then reads a new batch into its place. A batch whose work stopped early goes back to the
// workers (redo_, taken before any other) after its product is handed over, as often as it takes.
template <class TProduct> class TParallelBatchScan {
public:
    TParallelBatchScan(TSlotReader& reader, std::size_t recordLength, unsigned threads,
                       std::size_t batchSlots)
        : reader_(reader), recordLength_(recordLength), batchSlots_(batchSlots),
          ring_(2 * static_cast<std::size_t>(threads) + 2) {
        for (TBatch& batch : ring_) {
            batch.Slots.resize(batchSlots_ * recordLength_);
        }
    }

    ~TParallelBatchScan() { Stop(); }
    TParallelBatchScan(const TParallelBatchScan&) = delete;
    TParallelBatchScan& operator=(const TParallelBatchScan&) = delete;

    template <class TMakeWork, class TTake, class TSlotsDone>
    void Run(unsigned threads, const TMakeWork& makeWork, TTake& take, TSlotsDone& slotsDone) {
        using TWork = decltype(makeWork());
        std::vector<TWork> works;
        works.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) {
            works.push_back(makeWork());
        }
        for (TWork& work : works) {
            workers_.emplace_back([this, w = std::move(work)]() mutable { Work(w); });
        }

        std::int64_t slotsTaken = 0;
        bool endOfInput = false;
        std::size_t filled = 0; // the calling thread's own copy of filled_
        for (std::size_t taken = 0;; ++taken) {
            while (!endOfInput && filled - taken < ring_.size()) {
                TBatch& batch = ring_[filled % ring_.size()];
                batch.FirstSlot = reader_.SlotsRead();
                batch.SlotCount = reader_.ReadSlots(batch.Slots.data(), batchSlots_);
                if (batch.SlotCount == 0) {
                    endOfInput = true;
                    break;
                }
                batch.Start = 0;
                batch.Worked = false;
                batch.Error = nullptr;
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    filled_ = ++filled;
                }
                workAvailable_.notify_one();
            }
            if (taken == filled) {
                break;
            }
            const std::size_t place = taken % ring_.size();
            TBatch& batch = ring_[place];
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    batchWorked_.wait(lock, [&batch]() { return batch.Worked; });
                }
                if (batch.Error) {
                    std::rethrow_exception(batch.Error);
                }
                take(batch.Product);
                batch.Start += batch.Done;
                if (batch.Start >= batch.SlotCount) {
                    break;
                }
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    batch.Worked = false;
                    redo_ = place;
                }
                workAvailable_.notify_one();
            }
            slotsTaken += static_cast<std::int64_t>(batch.SlotCount);
            slotsDone(slotsTaken);
        }
    }

private:
    struct TBatch {
        std::vector<std::uint8_t> Slots;
        std::int64_t FirstSlot = 0; // slots of the file before the batch
        std::size_t SlotCount = 0;
        std::size_t Start = 0; // slots whose product is handed over; the work begins after them
        std::size_t Done = 0;  // slots from Start that the last work went through
        TProduct Product{};
        std::exception_ptr Error;
        bool Worked = false; // guarded by the scan's mutex
    };

    template <class TWork> void Work(TWork& work) {
        for (;;) {
            std::size_t place = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                workAvailable_.wait(lock, [this]() { return stopping_ || redo_ || next_ < filled_; });
                if (stopping_) {
                    return;
                }
                if (redo_) {
                    place = *redo_;
                    redo_.reset();
                } else {
                    place = next_++ % ring_.size();
                }
            }
            TBatch& batch = ring_[place];
            try {
                const std::size_t count = batch.SlotCount - batch.Start;
                const ByteSpan slots(batch.Slots.data() + batch.Start * recordLength_, count * recordLength_);
                batch.Done = std::min(
                    count,
                    std::max<std::size_t>(1, work(batch.FirstSlot + static_cast<std::int64_t>(batch.Start),
                                                  slots, batch.Product)));
            } catch (...) {
                batch.Error = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                batch.Worked = true;
            }
            batchWorked_.notify_one();
        }
    }

    void Stop() noexcept {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        workAvailable_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
        workers_.clear();
    }

    TSlotReader& reader_;
    std::size_t recordLength_;
    std::size_t batchSlots_;
    std::vector<TBatch> ring_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable batchWorked_;
    std::size_t filled_ = 0;          // batches read
    std::size_t next_ = 0;            // batches taken by a worker
    std::optional<std::size_t> redo_; // the place of a batch to work on from its Start
    bool stopping_ = false;
};

} // namespace detail

template <class TProduct, class TMakeWork, class TTake, class TSlotsDone>
void ScanBatches(TSlotReader& reader, std::size_t recordLength, unsigned threads, std::size_t batchSlots,
                 const TMakeWork& makeWork, TTake&& take, TSlotsDone&& slotsDone) {
    batchSlots = std::max<std::size_t>(batchSlots, 1);
    if (threads <= 1 || recordLength == 0) {
        auto work = makeWork();
        detail::ScanBatchesOnOneThread<TProduct>(reader, recordLength, batchSlots, work, take, slotsDone);
        return;
    }
    detail::TParallelBatchScan<TProduct> scan(reader, recordLength, threads, batchSlots);
    scan.Run(threads, makeWork, take, slotsDone);
}

} // namespace corvane
