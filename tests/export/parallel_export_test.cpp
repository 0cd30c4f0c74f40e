/*
 * Tests ScanInBatches, which takes fixed-length slots from a TSlotReader in batches, gives each
 * batch to a formatter made for one worker, and passes the formatted text and progress to
 * callbacks on the calling thread. Each synthetic slot carries its own index. That lets the
 * Formatters helper show that text arrives in slot order whatever the thread count and batch size,
 * and lets it throw at a chosen slot. Further cases check the per-batch byte limit, that
 * formatter, write and read errors reach the caller with nothing written past them, and how a
 * short source ends the scan. DefaultScanPlan's thread choice and a threaded export of a generated
 * database are checked against the one-thread path.
 */
#include "database/ByteReader.h"
#include "database/Errors.h"
#include "database/PlatformFile.h"
#include "export/DataFile.h"
#include "export/ExportRun.h"
#include "export/OutputFile.h"
#include "export/ParallelExport.h"
#include "tools/testwriter/TestWriter.h"

#include "support/ExpectError.h"
#include "support/ExportToMemory.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace corvane {
namespace {

namespace tw = corvane::testwriter;

// Slot length for the scan tests: a 4-byte little-endian index followed by two zero bytes.
constexpr std::size_t kLength = 6;

// count slots of kLength bytes, each starting with its index (4 bytes).
std::vector<std::uint8_t> IndexedSlots(std::size_t count) {
    std::vector<std::uint8_t> bytes(count * kLength, 0);
    for (std::size_t i = 0; i < count; ++i) {
        for (int b = 0; b < 4; ++b) {
            // Byte b of the index, low byte first; slot 300 (0x12C) starts 2C 01 00 00, which
            // DecodeLE<std::uint32_t> reads back as 300.
            bytes[i * kLength + b] = static_cast<std::uint8_t>(i >> (8 * b));
        }
    }
    return bytes;
}

// Appends s after the Size bytes already in use and grows Bytes to fit; with Size 3, appending a
// two-character string leaves both Bytes and Size at 5.
void AppendText(TLineText& text, const std::string& s) {
    text.Bytes.resize(text.Size + s.size());
    std::copy(s.begin(), s.end(), text.Bytes.begin() + static_cast<std::ptrdiff_t>(text.Size));
    text.Size += s.size();
}

// A formatter writing "<index>\n" for each slot whose index is not a multiple of 5 (taking those), that
// records the threads it ran on and throws std::runtime_error("slot <index>") at slot throwAt.
struct Formatters {
    // Index at which a formatter throws; -1 matches no slot, since an index decoded from 4
    // unsigned bytes is never negative.
    std::int64_t throwAt = -1;
    // Guards threadsOf, which several worker threads update at once.
    std::mutex mutex;
    std::map<int, std::set<std::thread::id>> threadsOf; // by formatter number
    // Formatters handed out so far, which is also the number the next one gets.
    int made = 0;

    // Numbers each formatter it makes, so threadsOf can show whether one formatter ran on more
    // than one thread.
    TFormatBatch Make() {
        const int number = made++;
        return [this, number](ByteSpan slots, TLineText& text) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                threadsOf[number].insert(std::this_thread::get_id());
            }
            // Counts the slots that gave a line; the tests expect ScanInBatches to return the sum
            // of these counts.
            std::int64_t taken = 0;
            for (std::size_t pos = 0; pos < slots.size(); pos += kLength) {
                const auto index = static_cast<std::int64_t>(DecodeLE<std::uint32_t>(slots.data() + pos));
                // Throws before this slot's line is appended; the exception test checks that
                // nothing from the throwing batch is written.
                if (index == throwAt) {
                    throw std::runtime_error("slot " + std::to_string(index));
                }
                // Multiples of 5 are skipped, so 1000 of 5000 slots give no line and 4000 are
                // taken.
                if (index % 5 != 0) {
                    AppendText(text, std::to_string(index) + "\n");
                    ++taken;
                }
            }
            return taken;
        };
    }
};

// Text the formatters give for slots 0 to count-1 in slot order; ExpectedText(11) holds 1 to 4 and
// 6 to 9, one per line.
std::string ExpectedText(std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 5 != 0) {
            s += std::to_string(i) + "\n";
        }
    }
    return s;
}

// What one scan delivered: the joined text, the returned taken count, each progress value, and
// whether each callback ran on the thread that called Scan.
struct Scanned {
    std::string Text;
    std::int64_t Taken = 0;
    std::vector<std::int64_t> SlotsDone;
    bool CallbacksOnCallingThread = true;
};

// Runs ScanInBatches with one fresh formatter per factory call, gathers text and progress, and
// checks the thread of each callback.
Scanned Scan(TByteSource& source, std::int64_t slotCount, const TScanPlan& plan, Formatters& formatters) {
    Scanned s;
    TSlotReader reader(source, kLength, slotCount);
    const std::thread::id caller = std::this_thread::get_id();
    s.Taken = ScanInBatches(
        reader, kLength, plan, [&formatters]() { return formatters.Make(); },
        [&](std::string_view text) {
            // Writes and progress must stay on the calling thread; one call from a worker turns
            // the flag false for the rest of the scan.
            s.CallbacksOnCallingThread &= std::this_thread::get_id() == caller;
            s.Text.append(text);
        },
        [&](std::int64_t done) {
            s.CallbacksOnCallingThread &= std::this_thread::get_id() == caller;
            s.SlotsDone.push_back(done);
        });
    return s;
}

TEST(ScanInBatches, WritesEveryBatchInSlotOrderWhateverTheThreadsAndBatches) {
    const std::size_t count = 5000;
    // Each plan pairs a thread count with BatchSlots, including one-slot batches, sizes that do
    // not divide 5000, and batches larger than the whole source.
    const TScanPlan plans[] = {{1, 2048}, {1, 7}, {2, 1}, {2, 64}, {3, 1000}, {4, 4999}, {4, 9000}};
    for (const TScanPlan& plan : plans) {
        SCOPED_TRACE(std::to_string(plan.Threads) + " threads, batches of " +
                     std::to_string(plan.BatchSlots));
        TBufferSource source(IndexedSlots(count));
        Formatters formatters;
        const Scanned s = Scan(source, count, plan, formatters);
        EXPECT_EQ(s.Text, ExpectedText(count));
        EXPECT_EQ(s.Taken, 4000);
        EXPECT_TRUE(s.CallbacksOnCallingThread);
        ASSERT_FALSE(s.SlotsDone.empty());
        // The last progress value is the full slot count, and the values never go down.
        EXPECT_EQ(s.SlotsDone.back(), static_cast<std::int64_t>(count));
        EXPECT_TRUE(std::is_sorted(s.SlotsDone.begin(), s.SlotsDone.end()));
        // One formatter per worker, each used by one thread only, never the calling one.
        EXPECT_EQ(formatters.made, static_cast<int>(std::max(1U, plan.Threads)));
        for (const auto& [number, threads] : formatters.threadsOf) {
            EXPECT_EQ(threads.size(), 1u) << "formatter " << number;
            if (plan.Threads > 1) {
                // Only threaded plans check that the calling thread never formats.
                EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "formatter " << number;
            }
        }
    }
}

TEST(ScanInBatches, ABatchHoldsNoMoreThanItsByteLimit) {
    const std::size_t length = 40000;
    const std::size_t count = 20;
    // Whole slots that fit in kMaxBatchBytes; the largest batch must hold exactly this many, so
    // the byte limit and not BatchSlots sets the size.
    const std::size_t perBatch = kMaxBatchBytes / length;
    for (const unsigned threads : {1U, 2U}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        TBufferSource source(std::vector<std::uint8_t>(length * count, 0));
        TSlotReader reader(source, static_cast<std::uint16_t>(length), count);
        std::mutex mutex;
        std::size_t largest = 0;
        std::size_t batches = 0;
        const std::int64_t taken = ScanInBatches(
            reader, length, {threads, 2048},
            [&]() -> TFormatBatch {
                return [&](ByteSpan slots, TLineText&) {
                    const std::lock_guard<std::mutex> lock(mutex);
                    largest = std::max(largest, slots.size());
                    // Reports every slot as taken and appends no text, so only slot counts and
                    // batch sizes matter here.
                    return static_cast<std::int64_t>(slots.size() / length);
                };
            },
            [&batches](std::string_view) { ++batches; }, [](std::int64_t) {});
        EXPECT_EQ(taken, static_cast<std::int64_t>(count));
        EXPECT_EQ(largest, perBatch * length);
        // Ceiling division: at 6 slots per batch, 20 slots would give (20 + 5) / 6 = 4 batches.
        EXPECT_EQ(batches, (count + perBatch - 1) / perBatch);
    }
}

TEST(ScanInBatches, AFormatterExceptionReachesTheCallerAfterTheEarlierBatchesOnly) {
    const std::size_t count = 3000;
    const TScanPlan plans[] = {{1, 100}, {2, 100}, {4, 1}};
    for (const TScanPlan& plan : plans) {
        SCOPED_TRACE(std::to_string(plan.Threads) + " threads, batches of " +
                     std::to_string(plan.BatchSlots));
        TBufferSource source(IndexedSlots(count));
        Formatters formatters;
        // Slot 1234 throws; it opens its own batch when batches hold 1 slot and sits inside slots
        // 1200 to 1299 when they hold 100.
        formatters.throwAt = 1234;
        std::string written;
        TSlotReader reader(source, kLength, count);
        test::ExpectError<std::runtime_error>(
            [&] {
                ScanInBatches(
                    reader, kLength, plan, [&formatters]() { return formatters.Make(); },
                    [&written](std::string_view text) { written.append(text); }, [](std::int64_t) {});
            },
            "slot 1234");
        // First slot of the batch holding slot 1234: 1234 / 100 * 100 = 1200 for batches of 100,
        // or 1234 for batches of 1; only slots before it may be written.
        const std::size_t batchStart = 1234 / plan.BatchSlots * plan.BatchSlots;
        EXPECT_EQ(written, ExpectedText(batchStart));
    }
}

TEST(ScanInBatches, AWriteExceptionStopsTheWorkersAndReachesTheCaller) {
    const std::size_t count = 10000;
    TBufferSource source(IndexedSlots(count));
    Formatters formatters;
    TSlotReader reader(source, kLength, count);
    int writes = 0;
    // Two workers and batches of 10 slots; the third write fails with the error a full disk gives.
    const auto scan = [&] {
        ScanInBatches(
            reader, kLength, {2, 10}, [&formatters]() { return formatters.Make(); },
            [&writes](std::string_view) {
                if (++writes == 3) {
                    throw EOutputWriteError(28, "No space left on device", "out.csv");
                }
            },
            [](std::int64_t) {});
    };
    if (const auto e = test::ExpectError<EOutputWriteError>(scan, "No space left on device")) {
        EXPECT_EQ(e->ErrorCode(), 28);
    }
    // No write follows the one that threw.
    EXPECT_EQ(writes, 3);
    // The workers stop reading once the write fails, so part of the 10000 slots stays unread.
    EXPECT_LT(reader.SlotsRead(), static_cast<std::int64_t>(count));
}

// Fails every read from position failAt on.
class TFailingSource final : public TByteSource {
public:
    TFailingSource(std::vector<std::uint8_t> bytes, std::int64_t failAt)
        : inner_(std::move(bytes)), failAt_(failAt) {}
    std::int64_t Size() const override { return inner_.Size(); }
    std::size_t ReadSome(std::int64_t pos, void* buf, std::size_t count) override {
        // A read is refused when any of its bytes would lie at or past failAt, so a read ending
        // exactly at failAt still succeeds.
        if (pos + static_cast<std::int64_t>(count) > failAt_) {
            throw EInOutError(5, "Input/output error", "data.dbm");
        }
        return inner_.ReadSome(pos, buf, count);
    }
    const std::string& Name() const override { return inner_.Name(); }

private:
    TBufferSource inner_;
    std::int64_t failAt_;
};

TEST(ScanInBatches, AReadErrorReachesTheCaller) {
    for (const unsigned threads : {1U, 3U}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const std::size_t count = 4000;
        // Reads fail from byte 12000 on, which is where slot 2000 starts.
        TFailingSource source(IndexedSlots(count), 2000 * kLength);
        Formatters formatters;
        std::string written;
        TSlotReader reader(source, kLength, count);
        const auto scan = [&] {
            ScanInBatches(
                reader, kLength, {threads, 100}, [&formatters]() { return formatters.Make(); },
                [&written](std::string_view text) { written.append(text); }, [](std::int64_t) {});
        };
        if (const auto e = test::ExpectError<EInOutError>(scan, "Input/output error")) {
            EXPECT_EQ(e->ErrorCode(), 5);
            EXPECT_EQ(e->FileName(), "data.dbm");
        }
        // Nothing past the failed read; the one-thread reader reads a block at a time, so it may stop sooner.
        EXPECT_EQ(ExpectedText(count).compare(0, written.size(), written), 0);
        EXPECT_LE(written.size(), ExpectedText(2000).size());
    }
}

TEST(ScanInBatches, AShortSourceGivesItsWholeSlotsOnEveryPlan) {
    // Each case gives the source length, the catalogue slot count, the slots expected, and whether
    // the reader should report ending short.
    const struct {
        std::size_t Bytes;
        std::int64_t Count;
        std::size_t Delivered;
        bool Short;
    } cases[] = {
        {999 * kLength + 3, 5000, 999, true}, // ends inside a slot
        {999 * kLength, 5000, 999, true},     // ends at a slot boundary
        {999 * kLength, 500, 500, false},     // holds more than the count
        {0, 10, 0, true},
    };
    for (const auto& c : cases) {
        for (const TScanPlan& plan : {TScanPlan{1, 64}, TScanPlan{2, 64}, TScanPlan{3, 1}}) {
            SCOPED_TRACE(std::to_string(c.Bytes) + " bytes, " + std::to_string(plan.Threads) + " threads");
            // Builds one slot more than needed and cuts the bytes to the case's length, so 999 * 6
            // + 3 bytes leave 999 whole slots and 3 bytes of slot 999.
            std::vector<std::uint8_t> bytes = IndexedSlots(c.Bytes / kLength + 1);
            bytes.resize(c.Bytes);
            TBufferSource source(bytes);
            TSlotReader reader(source, kLength, c.Count);
            Formatters formatters;
            std::string written;
            ScanInBatches(
                reader, kLength, plan, [&formatters]() { return formatters.Make(); },
                [&written](std::string_view text) { written.append(text); }, [](std::int64_t) {});
            EXPECT_EQ(written, ExpectedText(c.Delivered));
            EXPECT_EQ(reader.SlotsRead(), static_cast<std::int64_t>(c.Delivered));
            // EndedShort is false only where the count stops the reader before the data runs out.
            EXPECT_EQ(reader.EndedShort(), c.Short);
        }
    }
}

TEST(DefaultScanPlan, OneThreadForSmallFormsAtMostFourOtherwise) {
    EXPECT_EQ(DefaultScanPlan(0).Threads, 1u);
    EXPECT_EQ(DefaultScanPlan(kParallelScanMinSlots - 1).Threads, 1u);
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, so the expected count is at least 1 and at most
    // kMaxScanThreads.
    const unsigned expected = std::min(std::max(cores, 1U), kMaxScanThreads);
    EXPECT_EQ(DefaultScanPlan(kParallelScanMinSlots).Threads, expected);
    // Even 2^40 slots get no more than the capped thread count.
    EXPECT_EQ(DefaultScanPlan(std::int64_t{1} << 40).Threads, expected);
}

// The export itself on a threaded plan: code page conversion, selection letters, progress and a short data
// file give what the one-thread scan gives.
class ThreadedExport : public ::testing::Test {
protected:
    // Writes a version 5 database with one form of 3000 records into a temporary directory and
    // loads it.
    void SetUp() override {
        tw::FormSpec form{
            .Name = "People",
            .Fields = {tw::TextField("Name", 12), tw::WholeNumber("N", 4), tw::SixCharDate("D")}};
        for (int i = 0; i < 3000; ++i) {
            // Each record whose number is a multiple of 7 is deleted, starting at record 0: 429 of
            // 3000. Each third name holds a non-ASCII byte so code-page conversion is exercised.
            // Dates cycle through 40 years, 12 months and 28 days.
            tw::RecordSpec r{.Deleted = i % 7 == 0,
                             .Values = {{"Name", i % 3 == 0 ? std::string("M\x81ller") : "Smith"},
                                        {"N", i},
                                        {"D", tw::Date{1990 + i % 40, 1 + i % 12, 1 + i % 28}}}};
            form.Records.push_back(r);
        }
        tw::WriteDatabase(dir.Path(), {.Version = 5,
                                       .Name = "T",
                                       .Forms = {form},
                                       .Configuration = tw::ConfigurationSpec{.CenturyCutoff = 20}});
        db.SetDirectory(dir.Dir());
        db.SetDictionaryName("RDRRAAAA.DBM");
        db.Load();
    }

    // An export's captured result together with the text of the form's output file.
    struct Run {
        test::TExported Exported;
        std::string Text;
        const TFormResult& Result() const { return Exported.Form(); }
    };

    // Exports one entry to memory with the given scan plan and encoding; stored dates are read in
    // order 'B' and written day/month/year.
    Run Export(const std::string& entry, const TScanPlan& plan, TCodePage encoding) {
        TExportOptions options;
        options.Destination = "out";
        options.ShortDateFormat = "%d/%m/%Y";
        options.Encoding = encoding;
        TRunSetup setup;
        // setup holds a pointer to plan, which stays alive for the whole Export call.
        setup.Scan = &plan;
        setup.StoredDateOrder = 'B';
        Run run{test::ExportToMemory(db, {entry}, options, setup), {}};
        run.Text = run.Exported.FormFile();
        return run;
    }

    tw::TempDir dir;
    TDEInfoRec db;
};

TEST_F(ThreadedExport, GivesTheBytesOfTheOneThreadScan) {
    // The plain form and two selection-letter entries, each exported as raw bytes and converted
    // from cp437.
    for (const std::string entry : {"People", "People=D", "People=A"}) {
        for (const TCodePage encoding : {TCodePage::Raw, TCodePage::Cp437}) {
            SCOPED_TRACE(entry + (encoding == TCodePage::Raw ? " raw" : " cp437"));
            // The reference is the one-thread scan with large batches; the threaded run uses three
            // workers and 10-slot batches, so 300 batches must come back in order.
            const Run one = Export(entry, {1, 2048}, encoding);
            const Run threaded = Export(entry, {3, 10}, encoding);
            EXPECT_EQ(threaded.Text, one.Text);
            EXPECT_EQ(threaded.Result().RecordsWritten, one.Result().RecordsWritten);
            // SlotsRead counts deleted records too: all 3000 slots are read.
            EXPECT_EQ(threaded.Result().SlotsRead, 3000);
            EXPECT_EQ(threaded.Exported.Messages, "");
            EXPECT_TRUE(threaded.Exported.ProgressOnCallingThread);
            ASSERT_FALSE(threaded.Exported.Progress.empty());
            EXPECT_EQ(threaded.Exported.Progress.back(), 3000);
        }
    }
    const Run utf8 = Export("People", {2, 10}, TCodePage::Cp437);
    // Record 3 is live (3 is no multiple of 7), has the converted name (3 is a multiple of 3), N
    // is 3, and its date is 1990 + 3, month 1 + 3, day 1 + 3.
    EXPECT_NE(utf8.Text.find("\"M\xC3\xBCller\",3,04/04/1993\r\n"), std::string::npos);
    // Deleted records are not written: 3000 - 429 = 2571.
    EXPECT_EQ(utf8.Result().RecordsWritten, 3000 - 429);
}

TEST_F(ThreadedExport, ShortDataFileWarnsAlike) {
    const std::filesystem::path data = dir.Path() / tw::DefaultDataFileName("People");
    // Cuts the data file to two thirds of its length plus 5 bytes, which the SlotsRead check below
    // expects to leave 2000 readable slots.
    std::filesystem::resize_file(data, std::filesystem::file_size(data) * 2 / 3 + 5);
    const Run one = Export("People", {1, 2048}, TCodePage::Raw);
    const Run threaded = Export("People", {2, 33}, TCodePage::Raw);
    EXPECT_EQ(threaded.Text, one.Text);
    // The threaded scan must warn about the short data file in the same words as the one-thread
    // scan.
    EXPECT_EQ(threaded.Exported.Messages, one.Exported.Messages);
    EXPECT_TRUE(threaded.Result().DataFileShort);
    EXPECT_EQ(threaded.Result().SlotsRead, 2000);
}

} // namespace
} // namespace corvane
