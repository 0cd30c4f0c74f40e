// corvane-cli export: one database, or every database below a directory.

#include "cli/Commands.h"
#include "database/DEInfoRec.h"
#include "database/Errors.h"
#include "database/PlatformFile.h"
#include "export/ConnectionString.h"
#include "export/DataFile.h"
#include "export/ExportRun.h"
#include "export/OutputFile.h"
#include "export/Outputs.h"
#include "export/SqlSchema.h"
#include "formats/Formats.h"
#include "text/TextUtils.h"

#include "platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace corvane {

namespace {

constexpr const char* kStandardOutput = "-";

// The formats that can go to standard output: those written as a stream of bytes, with no file to build.
bool StreamsToStandardOutput(TOutputFormat format) {
    const TFormat* known = BuildFormats().Find(format);
    return known != nullptr && known->Streams;
}

// A progress line on standard error, redrawn at most a few times a second: in place on a terminal (by an
// escape sequence where it takes them, else by a carriage return and blanks), one line per report elsewhere,
// so that a pipe or a file holds plain lines.
class TProgressLine {
public:
    TProgressLine(std::ostream& err, bool enabled, platform::TTerminal terminal = platform::TTerminal::None)
        : err_(err), enabled_(enabled), terminal_(terminal) {}

    bool Enabled() const { return enabled_; }

    // Form index (0-based) of count: its records done of total, and the rate since the form began.
    void Form(std::size_t index, std::size_t count, const std::string& label) {
        index_ = index;
        count_ = count;
        label_ = label;
        formStart_ = std::chrono::steady_clock::now();
    }
    void Records(std::int64_t done, std::int64_t total) {
        if (!Due(done < total)) {
            return;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - formStart_).count();
        std::ostringstream line;
        line << "[" << index_ + 1 << "/" << count_ << " forms] " << EscapeControls(label_) << ": " << done
             << " / " << total << " records";
        if (seconds > 0.2) {
            line << ", " << static_cast<std::int64_t>(static_cast<double>(done) / seconds) << " records/s";
        }
        Show(line.str());
    }
    // Databases done of total (the export of many databases).
    void Databases(std::size_t done, std::size_t total) {
        if (!Due(done < total)) {
            return;
        }
        Show(std::to_string(done) + " / " + std::to_string(total) + " databases");
    }

    // Takes the line away before other text is written (nothing to take away from a pipe's lines).
    void Clear() {
        if (!shown_) {
            return;
        }
        shown_ = false;
        if (terminal_ == platform::TTerminal::Escapes) {
            err_ << "\r\033[K" << std::flush;
        } else if (terminal_ == platform::TTerminal::Plain) {
            err_ << "\r" << std::string(width_, ' ') << "\r" << std::flush;
        }
        width_ = 0;
    }

private:
    bool Due(bool unfinished) {
        if (!enabled_) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && unfinished && now - last_ < std::chrono::milliseconds(200)) {
            return false;
        }
        last_ = now;
        shown_ = true;
        return true;
    }

    void Show(const std::string& line) {
        switch (terminal_) {
        case platform::TTerminal::Escapes:
            err_ << "\r\033[K" << line;
            break;
        case platform::TTerminal::Plain:
            // Blanks over what the longer line before left.
            err_ << "\r" << line << std::string(width_ > line.size() ? width_ - line.size() : 0, ' ');
            width_ = std::max(width_, line.size());
            break;
        case platform::TTerminal::None:
            err_ << line << "\n";
            break;
        }
        err_ << std::flush;
    }

    std::ostream& err_;
    bool enabled_;
    platform::TTerminal terminal_;
    std::size_t width_ = 0; // of the longest line shown in place since the last Clear
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
    std::chrono::steady_clock::time_point formStart_{};
    std::size_t index_ = 0;
    std::size_t count_ = 0;
    std::string label_;
};

// An output file that could not be created (rather than written, or refused by the run).
bool IsCreationError(const TFormResult& result) {
    if (!result.OutputError || result.ErrorCode == 0 || !result.ErrorObject) {
        return false;
    }
    try {
        std::rethrow_exception(result.ErrorObject);
    } catch (const EOutputWriteError&) {
        return false;
    } catch (const EInOutError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The run as the command line shows it: messages and failures on standard error, progress on a terminal.
class TCliObserver final : public IExportObserver {
public:
    TCliObserver(std::ostream& err, TProgressLine& progress) : err_(err), progress_(progress) {}

    void FormStarted(std::size_t index, std::size_t count, const TPlanItem& item) override {
        progress_.Form(index, count, item.Label);
    }
    void Records(std::int64_t done, std::int64_t total) override { progress_.Records(done, total); }
    void Message(const std::string& line) override {
        progress_.Clear();
        err_ << EscapeControls(line) << "\n";
    }
    void FormFailed(const TFormResult& result) override {
        progress_.Clear();
        if (!result.Found) {
            err_ << "corvane-cli: " << EscapeControls(result.Error) << "\n";
        } else if (IsCreationError(result)) {
            err_ << "corvane-cli: " << EscapeControls(result.Label) << ": IO Error: " << result.ErrorCode
                 << " (" << std::strerror(result.ErrorCode) << ")\n";
        } else {
            err_ << "corvane-cli: " << EscapeControls(result.Label) << ": " << EscapeControls(result.Error)
                 << "\n";
        }
    }
    void Done() { progress_.Clear(); }

private:
    std::ostream& err_;
    TProgressLine& progress_;
};

// The plan of a database as the command line asks for it; the forms it leaves out are named on err and in
// leftOutNames (", "-separated).
TExportPlan PlanOf(const TDEInfoRec& database, const TExportArgs& args, std::ostream& err,
                   std::string& leftOutNames) {
    TExportPlan plan;
    if (args.Forms.empty()) {
        std::vector<TLeftOutForm> leftOut;
        plan = PlanOfEveryForm(database, args.Selection, &leftOut);
        for (const TLeftOutForm& form : leftOut) {
            err << "corvane-cli: " << EscapeControls(form.Form->Name) << ": left out, "
                << EscapeControls(form.Reason) << "\n";
            leftOutNames += (leftOutNames.empty() ? "" : ", ") + EscapeControls(form.Form->Name);
        }
    } else {
        for (const std::string& entry : args.Forms) {
            plan.push_back(ResolveFormEntry(database, entry, args.Selection));
        }
    }
    return plan;
}

// Exports database as args ask into options.Destination through output (nullptr: the file system); the
// messages go to err, the summary too (its lines start with "corvane-cli: " and prefix). Returns the status.
int ExportDatabase(TDEInfoRec& database, const TExportArgs& args, const TExportOptions& options,
                   IOutputTarget* output, TProgressLine& progress, std::ostream& err,
                   const std::string& prefix) {
    std::string leftOut;
    const TExportPlan plan = PlanOf(database, args, err, leftOut);
    const bool toStandardOutput = options.Destination == kStandardOutput;
    if (toStandardOutput && !IsOneFileFormat(options.Format) && plan.size() != 1) {
        throw EUsageError("export", "--out -: standard output takes exactly one form, and " +
                                        std::to_string(plan.size()) +
                                        " are to be exported; name it with --form");
    }
    const TFormat* format = BuildFormats().Find(options.Format);
    // A connection string names no directory to create, and is shown without its password.
    const bool connects = format != nullptr && format->Connects;
    const std::string created = toStandardOutput || connects ? std::string() : CreateOutputDirectory(options);

    TRunSetup setup;
    setup.Formats = &BuildFormats();
    setup.Output = output;
    TCliObserver observer(err, progress);
    const TRunResult run = RunExport(database, plan, options, observer, setup);
    observer.Done();

    const TRunSummary& summary = run.Summary;
    if (args.Quiet) {
        return summary.Failed == 0 ? 0 : 1;
    }
    for (const TFormResult& form : run.Forms) {
        if (form.Written && form.Renamed) {
            // Its name was taken by an earlier form of the run: say where it went.
            err << "corvane-cli: " << prefix << EscapeControls(form.Label) << " -> "
                << EscapeControls(
                       form.FileName.substr(form.FileName.find_last_of(platform::kPathSeparators) + 1))
                << "\n";
        }
    }
    const bool typed = format == nullptr || format->Typed;
    std::string out = connects                          ? ShownConnection(options.Destination)
                      : IsOneFileFormat(options.Format) ? options.Destination
                                                        : WithTrailingSeparator(options.Destination);
    if (toStandardOutput) {
        out = "standard output";
    }
    std::string detail = typed ? ", text from " + std::string(CodePageName(summary.CodePage)) : "";
    if (summary.Rejected != 0) {
        detail += ", " + std::to_string(summary.Rejected) + (summary.Rejected == 1 ? " value" : " values") +
                  " rejected";
    }
    if (!created.empty()) {
        detail += ", created " + WithTrailingSeparator(created);
    }
    if (!leftOut.empty()) {
        detail += ", left out: " + leftOut + " (named above)";
    }
    return PrintExportSummary(err, static_cast<int>(summary.Exported), summary.Forms, EscapeControls(out),
                              summary.Records, detail, static_cast<int>(summary.Failed), summary.Stopped,
                              prefix);
}

// The file extension of a one-file format below the output directory of many databases.
std::string OneFileExtension(TOutputFormat format) {
    const TFormat* known = BuildFormats().Find(format);
    return std::string(known != nullptr ? known->Extension : format.Word());
}

// Every database below args.Database, each into its own place below args.Out, args.Jobs at once. Each job
// loads its own database, so what one holds in memory is freed before the next starts.
int ExportBelow(const TExportArgs& args, std::ostream& err) {
    if (args.Out == kStandardOutput) {
        throw EUsageError("export",
                          "--out -: standard output takes one form of one database, not --recursive");
    }
    if (const TFormat* format = BuildFormats().Find(args.Options.Format);
        format != nullptr && format->Connects) {
        throw EUsageError("export", "--recursive: " + std::string(format->Format.Word()) +
                                        " loads one database into the server; export each on its own");
    }
    if (!IsDirectory(args.Database)) {
        err << "corvane-cli: " << args.Database << ": not a directory\n";
        return 1;
    }
    std::vector<std::string> problems;
    const std::vector<TFoundDatabase> found = FindDatabasesBelow(args.Database, problems);
    int status = 0;
    for (const std::string& problem : problems) {
        err << "corvane-cli: " << problem << "\n";
        status = 1;
    }
    if (found.empty()) {
        err << "corvane-cli: " << args.Database << ": no DataEase database in this directory or below it\n";
        return 1;
    }

    const std::string top = WithTrailingSeparator(args.Out);
    const bool oneFile = IsOneFileFormat(args.Options.Format);
    unsigned jobs = args.Jobs != 0 ? args.Jobs : std::max(1U, std::thread::hardware_concurrency());
    jobs = std::min<unsigned>(jobs, static_cast<unsigned>(found.size()));

    std::mutex errMutex;
    const platform::TTerminal terminal = platform::PrepareTerminal(2);
    TProgressLine overall(err, !args.Quiet && (args.Progress || terminal != platform::TTerminal::None),
                          terminal);
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;
    std::size_t exported = 0;
    bool failed = false;
    auto job = [&]() {
        for (std::size_t i = next++; i < found.size(); i = next++) {
            const TFoundDatabase& database = found[i];
            std::ostringstream lines; // the database's lines, written together
            TProgressLine silent(lines, false);
            const std::string prefix = EscapeControls(database.RelativeFile) + ": ";
            if (!database.TakenOutputPath.empty() && !args.Quiet) {
                const std::string extension = oneFile ? "." + OneFileExtension(args.Options.Format) : "";
                lines << "corvane-cli: " << prefix << "exported to "
                      << EscapeControls(top + database.OutputPath + extension) << ", as "
                      << EscapeControls(top + database.TakenOutputPath + extension)
                      << " is an earlier database's\n";
            }
            int result = 1;
            try {
                TExportOptions options = args.Options;
                options.Destination = oneFile
                                          ? top + database.OutputPath + "." + OneFileExtension(options.Format)
                                          : top + database.OutputPath;
                TDEInfoRec loaded;
                LoadDatabase(loaded, database.Directory + database.DictionaryName, args.DEPath);
                result = ExportDatabase(loaded, args, options, nullptr, silent, lines, prefix);
            } catch (const std::exception& error) {
                // An error that names its file needs no other name in front.
                const auto* io = dynamic_cast<const EInOutError*>(&error);
                lines << "corvane-cli: " << (io != nullptr && !io->FileName().empty() ? "" : prefix)
                      << EscapeControls(DescribeError(error)) << "\n";
            }
            const std::lock_guard lock(errMutex);
            overall.Clear();
            err << lines.str() << std::flush;
            ++done;
            if (result == 0) {
                ++exported;
            } else {
                failed = true;
            }
            overall.Databases(done, found.size());
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < jobs; ++t) {
        threads.emplace_back(job);
    }
    job();
    for (std::thread& thread : threads) {
        thread.join();
    }
    overall.Clear();
    if (!args.Quiet) {
        const auto renamed = std::count_if(found.begin(), found.end(), [](const TFoundDatabase& database) {
            return !database.TakenOutputPath.empty();
        });
        err << "corvane-cli: " << exported << " of " << found.size() << " databases exported to " << top;
        if (renamed != 0) {
            err << " (" << renamed << " under a name made unique)";
        }
        err << "\n";
    }
    return failed || status != 0 ? 1 : 0;
}

} // namespace

int RunSchemaCommand(const TExportArgs& args, TSchemaDialect dialect, std::ostream& out, std::ostream& err) {
    TDEInfoRec database;
    LoadDatabase(database, args.Database, args.DEPath);
    std::string leftOut;
    const TExportPlan plan = PlanOf(database, args, err, leftOut);
    int status = 0;
    TExportPlan found;
    for (const TPlanItem& item : plan) {
        if (item.Form == nullptr) {
            err << "corvane-cli: Table " << EscapeControls(item.Label) << " doesn't exist.\n";
            status = 1;
        } else {
            found.push_back(item);
        }
    }
    const TCodePage codePage = args.Options.Encoding.value_or(DefaultCodePage(database.GetVersion()));
    std::string ddl;
    WriteSchema(found, dialect, codePage, args.Options, ddl);
    out << ddl;
    return status;
}

int RunExportCommand(const TExportArgs& args, std::ostream& err) {
    if (args.Options.ShortDateFormat.empty()) {
        // Day-count dates follow the user's short date format.
        std::setlocale(LC_TIME, "");
    }
    if (args.Recursive) {
        return ExportBelow(args, err);
    }
    TExportOptions options = args.Options;
    options.Destination = args.Out;
    const bool toStandardOutput = options.Destination == kStandardOutput;
    if (toStandardOutput && !StreamsToStandardOutput(options.Format)) {
        throw EUsageError("export", "--out -: " + std::string(options.Format.Word()) +
                                        " builds a file of its own and cannot go to standard output; name "
                                        "the file with --out");
    }
    TDEInfoRec database;
    LoadDatabase(database, args.Database, args.DEPath);
    TStdoutOutputTarget standardOutput;
    const platform::TTerminal terminal = platform::PrepareTerminal(2);
    TProgressLine progress(err, !args.Quiet && (args.Progress || terminal != platform::TTerminal::None),
                           terminal);
    return ExportDatabase(database, args, options, toStandardOutput ? &standardOutput : nullptr, progress,
                          err, "");
}

} // namespace corvane
