#pragma once
// The export run of a few form entries, for the tests: the entries resolved as a user's would be, run with
// the options and setup given, the outputs kept in memory (or written to the file system, for a test about
// files), and back come the run's result, the observer's messages and the bytes of the files.
//
//     const auto e = test::ExportToMemory(db, {"Kunden=A"}, {.Destination = "out"});
//     EXPECT_EQ(e.File("Kunden.csv"), "Name\r\n...");
//     test::ExpectError<EInOutError>([&] { e.Rethrow(); }, "File not found");

#include "database/DEInfoRec.h"
#include "export/ExportRun.h"
#include "export/Outputs.h"
#include "text/TextUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace corvane::test {

struct TExported {
    TRunResult Run;
    // The observer's message lines, each ended by "\n".
    std::string Messages;
    // The done counts of the progress reports, and whether each came on the thread that ran the export.
    std::vector<std::int64_t> Progress;
    bool ProgressOnCallingThread = true;
    // The destination with its trailing separator: the directory of a per-form run's files.
    std::string Directory;
    // In memory: every committed output by its final name. Empty for a run written to the file system.
    std::map<std::string, std::string> Files;
    bool InMemory = true;

    // The result of the plan's form index; a failure of the test when the run did not reach it.
    const TFormResult& Form(std::size_t index = 0) const {
        if (index >= Run.Forms.size()) {
            ADD_FAILURE() << "the run has no result for form " << index << " (" << Run.Forms.size()
                          << " results)";
            static const TFormResult none;
            return none;
        }
        return Run.Forms[index];
    }

    // The bytes of the output finalName (in memory, or read back from the file system); a failure of the
    // test and "" when there is none.
    std::string Output(const std::string& finalName) const {
        if (InMemory) {
            const auto it = Files.find(finalName);
            if (it == Files.end()) {
                ADD_FAILURE() << "no output " << finalName << " was committed";
                return {};
            }
            return it->second;
        }
        std::ifstream in(finalName, std::ios::binary);
        if (!in) {
            ADD_FAILURE() << "no file " << finalName << " was written";
            return {};
        }
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The bytes of the file name in the destination directory.
    std::string File(const std::string& name) const { return Output(Directory + name); }
    // The bytes of the file of the plan's form index.
    std::string FormFile(std::size_t index = 0) const { return Output(Form(index).FileName); }

    // Throws the error that failed the plan's form index, as the run caught it; returns when it has none.
    void Rethrow(std::size_t index = 0) const {
        if (const std::exception_ptr error = Form(index).ErrorObject) {
            std::rethrow_exception(error);
        }
    }
};

namespace detail {

class TRecordingObserver final : public IExportObserver {
public:
    explicit TRecordingObserver(TExported& exported) : exported_(exported) {}
    void Records(std::int64_t done, std::int64_t /*total*/) override {
        exported_.ProgressOnCallingThread &= std::this_thread::get_id() == caller_;
        exported_.Progress.push_back(done);
    }
    void Message(const std::string& line) override { exported_.Messages += line + '\n'; }

private:
    TExported& exported_;
    std::thread::id caller_ = std::this_thread::get_id();
};

inline TExported RunEntries(TDEInfoRec& database, const std::vector<std::string>& entries,
                            const TExportOptions& options, TRunSetup setup, bool inMemory) {
    TExported exported;
    exported.InMemory = inMemory;
    exported.Directory = WithTrailingSeparator(options.Destination);
    TExportPlan plan;
    for (const std::string& entry : entries) {
        plan.push_back(ResolveFormEntry(database, entry));
    }
    TMemoryOutputTarget memory;
    setup.Output = inMemory ? &memory : nullptr;
    TRecordingObserver observer(exported);
    exported.Run = RunExport(database, plan, options, observer, setup);
    exported.Files = memory.Committed();
    return exported;
}

} // namespace detail

// Exports entries ("NAME", "NAME=D" ...) of database with options and setup (whose Output is replaced),
// every output kept in memory. Throws what RunExport throws.
inline TExported ExportToMemory(TDEInfoRec& database, const std::vector<std::string>& entries,
                                const TExportOptions& options, const TRunSetup& setup = {}) {
    return detail::RunEntries(database, entries, options, setup, true);
}

// ExportToMemory writing its files to the file system, for tests of what an export does to files.
inline TExported ExportToFiles(TDEInfoRec& database, const std::vector<std::string>& entries,
                               const TExportOptions& options, const TRunSetup& setup = {}) {
    return detail::RunEntries(database, entries, options, setup, false);
}

} // namespace corvane::test
