/*
 * Tests TSlotReader, which reads a data file in blocks and hands out fixed-length slots one at a
 * time through Next, or several at a time through NextSlots and ReadSlots. The reader stops at the
 * catalogue slot count or at the last whole slot in the file, whichever comes first. EndedShort
 * reports when the file ran out before the count. The test sources stamp each slot with its index
 * so that order, block boundaries and 64-bit positions can be checked, and counting sources show
 * how many reads were made.
 */
#include "database/ByteReader.h"
#include "database/PlatformFile.h"
#include "export/DataFile.h"

#include "support/CountingSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace corvane {
namespace {

// A very large data file that is never materialised: each slot begins with its own index (8 bytes), taken
// from the position asked for, so a position cut to 32 bits shows up as a wrong index.
class TIndexedSlots final : public TByteSource {
public:
    TIndexedSlots(std::uint16_t recordLength, std::int64_t slots)
        : recordLength_(recordLength), slots_(slots) {}
    // A 64-bit product, so 80000 slots of 60000 bytes give 4.8e9 without overflow.
    std::int64_t Size() const override { return slots_ * recordLength_; }
    std::size_t ReadSome(std::int64_t pos, void* buf, std::size_t count) override {
        ++calls;
        // Highest read position seen; checked later to lie past 4 GiB.
        maxPosition = std::max(maxPosition, pos);
        // Clamps the read to the end of the file; a read starting at or past it returns 0.
        const std::int64_t end = std::min<std::int64_t>(Size(), pos + static_cast<std::int64_t>(count));
        if (pos >= end) {
            return 0;
        }
        auto* out = static_cast<std::uint8_t*>(buf);
        // Reads must start on a slot boundary, or the index stamped below would land mid-slot.
        EXPECT_EQ(pos % recordLength_, 0);
        // Stamps the 8-byte little-endian index at each slot start in range, skipping a start with
        // fewer than 8 bytes left; other bytes keep whatever the caller's buffer held.
        for (std::int64_t p = pos; p + 8 <= end; p += recordLength_) {
            const auto index = static_cast<std::uint64_t>(p / recordLength_);
            for (int i = 0; i < 8; ++i) {
                out[p - pos + i] = static_cast<std::uint8_t>(index >> (8 * i));
            }
        }
        return static_cast<std::size_t>(end - pos);
    }
    const std::string& Name() const override { return name_; }

    std::size_t calls = 0;
    std::int64_t maxPosition = 0;

private:
    std::uint16_t recordLength_;
    std::int64_t slots_;
    std::string name_ = "big.dbm";
};

// Sound behaviour: slot positions are 64-bit, so a data file beyond 2 GiB (and 4 GiB) reads whole.
TEST(TSlotReader, ReadsSlotsBeyondFourGiB) {
    const std::uint16_t length = 60000;
    const std::int64_t slots = 80000; // 4.8 GB
    TIndexedSlots source(length, slots);
    TSlotReader reader(source, length, slots);
    std::int64_t expected = 0;
    for (ByteSpan slot = reader.Next(); !slot.empty(); slot = reader.Next()) {
        ASSERT_EQ(slot.size(), length);
        ASSERT_EQ(DecodeLE<std::uint64_t>(slot.data()), static_cast<std::uint64_t>(expected));
        ++expected;
    }
    EXPECT_EQ(expected, slots);
    EXPECT_EQ(reader.SlotsRead(), slots);
    EXPECT_FALSE(reader.EndedShort());
    // Slot 71583 is the first to start past 2^32 bytes (71583 * 60000 = 4294980000), so the reader
    // reached offsets that no 32-bit position can hold.
    EXPECT_GT(source.maxPosition, std::int64_t{1} << 32);
}

// Marks each slot's first byte with the low 8 bits of its index; the tests cast n the same way, so
// slot 256 reads as 0 again.
std::vector<std::uint8_t> NumberedSlots(std::size_t length, std::size_t count) {
    std::vector<std::uint8_t> bytes(length * count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i * length] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

TEST(TSlotReader, ReadsInLargeBlocksNotOnceASlot) {
    test::TCountingSource source(NumberedSlots(10, 1000));
    TSlotReader reader(source, 10, 1000);
    int n = 0;
    for (ByteSpan slot = reader.Next(); !slot.empty(); slot = reader.Next()) {
        EXPECT_EQ(slot[0], static_cast<std::uint8_t>(n));
        ++n;
    }
    EXPECT_EQ(n, 1000);
    // All 10000 bytes come in one read, and reaching the count of 1000 ends reading with no
    // further call.
    EXPECT_EQ(source.ReadCalls(), 1u);
}

TEST(TSlotReader, SlotsSpanningSeveralBlocksArriveInOrder) {
    test::TCountingSource source(NumberedSlots(7, 100));
    TSlotReader reader(source, 7, 100, 30); // four slots a block
    int n = 0;
    for (ByteSpan slot = reader.Next(); !slot.empty(); slot = reader.Next()) {
        EXPECT_EQ(slot[0], static_cast<std::uint8_t>(n));
        ++n;
    }
    EXPECT_EQ(n, 100);
    // 100 slots at four per block need exactly 25 reads.
    EXPECT_EQ(source.ReadCalls(), 25u);
}

TEST(TSlotReader, StopsAtTheCatalogueCountOrTheLastWholeSlot) {
    // Each case gives the file size, catalogue count and block size for 10-byte slots, then the
    // slots expected and whether the reader ends short.
    const struct {
        std::size_t FileBytes;
        std::int64_t Count;
        std::size_t Block;
        std::int64_t Delivered;
        bool Short;
    } cases[] = {
        {50, 3, 1 << 20, 3, false},                            // more in the file than the catalogue counts
        {50, 5, 1 << 20, 5, false}, {55, 7, 1 << 20, 5, true}, // a partial sixth slot is never delivered
        {55, 7, 20, 5, true},       {50, 7, 20, 5, true},        {0, 2, 1 << 20, 0, true},
        {50, 0, 1 << 20, 0, false}, {50, -1, 1 << 20, 0, false},
    };
    // A count of 0 or -1 yields no slots and does not end short, while an empty file with count 2
    // does end short.
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes(c.FileBytes, 0);
        TBufferSource source(bytes);
        TSlotReader reader(source, 10, c.Count, c.Block);
        std::int64_t n = 0;
        while (!reader.Next().empty()) {
            ++n;
        }
        EXPECT_EQ(n, c.Delivered) << c.FileBytes << " bytes, count " << c.Count << ", block " << c.Block;
        EXPECT_EQ(reader.EndedShort(), c.Short) << c.FileBytes << " bytes, count " << c.Count;
        // Once finished, Next keeps returning an empty span.
        EXPECT_TRUE(reader.Next().empty());
    }
}

// NextSlots and ReadSlots deliver the slots Next would, in order, in runs of at most the count asked for, and
// stop where it stops; ReadSlots first hands out what a block loaded by Next still holds.
TEST(TSlotReader, BatchReadsDeliverTheSlotsNextWould) {
    const struct {
        std::size_t FileBytes;
        std::int64_t Count;
        std::size_t Block;
        std::size_t Batch;
        std::int64_t Delivered;
        bool Short;
    } cases[] = {
        {1000, 100, 1 << 20, 7, 100, false}, {1000, 60, 1 << 20, 7, 60, false},
        {1000, 100, 30, 7, 100, false},      {995, 100, 1 << 20, 7, 99, true},
        {995, 100, 40, 1, 99, true},         {990, 100, 1 << 20, 9, 99, true},
        {0, 5, 1 << 20, 3, 0, true},         {1000, 0, 1 << 20, 3, 0, false},
    };
    for (const auto& c : cases) {
        for (const bool copying : {false, true}) {
            SCOPED_TRACE(std::to_string(c.FileBytes) + " bytes, count " + std::to_string(c.Count) +
                         ", block " + std::to_string(c.Block) + ", batch " + std::to_string(c.Batch) +
                         (copying ? ", ReadSlots" : ", NextSlots"));
            std::vector<std::uint8_t> bytes = NumberedSlots(10, 100);
            bytes.resize(c.FileBytes);
            TBufferSource source(bytes);
            TSlotReader reader(source, 10, c.Count, c.Block);
            std::int64_t n = 0;
            // Needs a count above 2 and at least 20 bytes, so both Next calls have a slot to
            // return.
            if (copying && c.Count > 2 && c.FileBytes >= 20) {
                // Two slots through Next leave the rest of a block for ReadSlots.
                EXPECT_EQ(reader.Next()[0], 0);
                EXPECT_EQ(reader.Next()[0], 1);
                n = 2;
            }
            // Room for one full batch of 10-byte slots; NextSlots results are copied here so both
            // paths are checked the same way.
            std::vector<std::uint8_t> dest(c.Batch * 10);
            for (;;) {
                std::size_t got = 0;
                if (copying) {
                    got = reader.ReadSlots(dest.data(), c.Batch);
                } else {
                    const ByteSpan slots = reader.NextSlots(c.Batch);
                    // NextSlots returns whole slots only.
                    ASSERT_EQ(slots.size() % 10, 0u);
                    got = slots.size() / 10;
                    std::copy(slots.begin(), slots.end(), dest.begin());
                }
                if (got == 0) {
                    break;
                }
                // A batch read may return fewer slots than asked for, but never more.
                ASSERT_LE(got, c.Batch);
                for (std::size_t i = 0; i < got; ++i) {
                    ASSERT_EQ(dest[i * 10], static_cast<std::uint8_t>(n)) << "slot " << n;
                    ++n;
                }
            }
            EXPECT_EQ(n, c.Delivered);
            EXPECT_EQ(reader.SlotsRead(), c.Delivered);
            EXPECT_EQ(reader.EndedShort(), c.Short);
            EXPECT_TRUE(reader.Next().empty());
        }
    }
}

TEST(TSlotReader, ZeroRecordLengthReadsNothing) {
    test::TCountingSource source(std::vector<std::uint8_t>(20, 0));
    TSlotReader reader(source, 0, 5);
    EXPECT_TRUE(reader.Next().empty());
    // A zero length ends the reader before any read is made.
    EXPECT_EQ(source.ReadCalls(), 0u);
}

} // namespace
} // namespace corvane
