// A cancel while the one file of a run is written out: the run returns at once, and the file is finished and
// thrown away in the background, its temporary file removed.

#include "database/DEInfoRec.h"
#include "export/ExportRun.h"
#include "export/FormatRegistry.h"
#include "tools/testwriter/TestWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

namespace corvane {
namespace {

namespace tw = testwriter;
namespace fs = std::filesystem;

// A one-file writer whose writing out waits until the test opens its gate. It keeps a temporary file for as
// long as it lives uncommitted, as the real writers do.
class TGatedWriter final : public IOneFileWriter {
public:
    TGatedWriter(std::string fileName, std::shared_future<void> gate)
        : fileName_(std::move(fileName)), temporary_(fileName_ + ".partial"), gate_(std::move(gate)) {
        tw::WriteFile(temporary_, "");
    }
    ~TGatedWriter() override {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
    void BeginForm(const TTypedForm&) override {}
    void Row(const TTypedForm&, const std::vector<TTypedValue>&, bool) override {}
    void EndForm(const TTypedForm&, const TFormResult&) override {}
    void FormFailed(const TPlanItem&, const std::string&, const std::string&) override {}
    std::string TableOf(const TTypedForm&) const override { return "t"; }
    void Finish() override { gate_.wait(); }
    bool FinishTakesLong() const override { return true; }
    void Commit() override { fs::rename(temporary_, fileName_); }

private:
    std::string fileName_;
    std::string temporary_;
    std::shared_future<void> gate_;
};

// Asks for a cancel once the writing out has begun.
struct TCancelWhileWritingOut final : IExportObserver {
    std::atomic<bool> WritingOutSeen{false};
    void WritingOut(const std::string&) override { WritingOutSeen = true; }
    bool CancelRequested() override { return WritingOutSeen; }
};

TEST(AbandonedWriteOut, ACancelReturnsAtOnceAndTheFileGoesInTheBackground) {
    tw::TempDir dir, out;
    tw::WriteDatabase(dir.Path(), {.Version = 5,
                                   .Forms = {{.Name = "Items",
                                              .Fields = {tw::TextField("N", 8)},
                                              .Records = {{.Values = {{"N", "pen"}}}}}}});
    TDEInfoRec db;
    db.SetDirectory(dir.Dir());
    db.SetDictionaryName("RDRRAAAA.DBM");
    db.Load();

    std::promise<void> gate;
    const std::shared_future<void> opened = gate.get_future().share();
    TFormatRegistry formats;
    formats.Add({.Format = TOutputFormat::Xlsx,
                 .Extension = "xlsx",
                 .OneFile = [opened](const std::string& fileName, const TOneFileContext&) {
                     return std::make_unique<TGatedWriter>(fileName, opened);
                 }});
    TExportOptions options;
    options.Format = TOutputFormat::Xlsx;
    options.Destination = (out / "all.xlsx").string();
    TRunSetup setup;
    setup.Formats = &formats;
    TCancelWhileWritingOut observer;

    std::future<TRunResult> running = std::async(std::launch::async, [&] {
        return RunExport(db, PlanOfEveryForm(db, 'L'), options, observer, setup);
    });
    // The writing out is held at the gate: only a run that leaves it behind can return.
    const bool returned = running.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the run waited for the writing out it had cancelled";
    EXPECT_TRUE(fs::exists(out / "all.xlsx.partial")) << "still being written out in the background";
    gate.set_value();
    const TRunResult run = running.get();
    EXPECT_TRUE(observer.WritingOutSeen);
    EXPECT_TRUE(run.Summary.Cancelled);
    EXPECT_TRUE(run.Summary.OneFile.empty());

    WaitForAbandonedWriteOuts();
    EXPECT_FALSE(fs::exists(out / "all.xlsx.partial")) << "the temporary file is removed";
    EXPECT_FALSE(fs::exists(out / "all.xlsx")) << "an abandoned file is never put in place";
}

} // namespace
} // namespace corvane
