#include "export/ExportRun.h"

#include "database/DatabaseSettings.h"
#include "database/Errors.h"
#include "database/PlatformFile.h"
#include "export/ConnectionString.h"
#include "export/DataFile.h"
#include "export/FieldValues.h"
#include "export/FormRun.h"
#include "export/OutputFile.h"
#include "export/Outputs.h"
#include "export/ParallelExport.h"
#include "export/SqlSchema.h"
#include "export/TypedScan.h"
#include "formats/csv/CsvFormat.h"
#include "formats/csv/ExportLine.h"
#include "formats/jsonl/JsonlExport.h"
#include "text/CaseFold.h"
#include "text/TextUtils.h"

#include "platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <future>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

namespace corvane {

// What every form of a run shares: read once, before the first form.
struct TRunState {
    TRunState(TDEInfoRec& database, const TExportOptions& options, IExportObserver& observer,
              const TRunSetup& setup, IOutputTarget& output)
        : Database(database), Options(options), Observer(observer), Setup(setup), Output(output) {}

    TDEInfoRec& Database;
    const TExportOptions& Options;
    IExportObserver& Observer;
    const TRunSetup& Setup;
    IOutputTarget& Output;
    TRunSettings Settings;
    std::string ShortDateFormat;
    TCodePage TypedCodePage = TCodePage::Cp437;
    // JSON Lines: the run's rejected values, as the lines of its "_rejected.jsonl".
    std::string RejectedLines;

    // The settings every value of the run is converted with.
    TValueContext ValueContext() const {
        TValueContext context;
        context.Version = Database.GetVersion();
        ApplyRunSettings(context, Settings);
        context.OutputDateOrder = Options.OutputDateOrder;
        context.NumericNull = Options.NumericNull;
        context.ShortDateFormat = ShortDateFormat;
        context.CodePage = TypedCodePage;
        return context;
    }
};

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::int64_t kProgressEvery = 4096;

// Thrown from inside a scan when the observer asks to stop; never leaves the run.
struct TRunCancelled {};
// Thrown from inside a scan when a preview has its records; never leaves the form's export.
struct TRecordLimitReached {};

// ------------------------------------------------------------------------------------------------------
// Names

// The file stem of a form name: the path separators removed (so the file always lands in the destination),
// NUL and the other control characters replaced by "_" (they would cut or garble the name); a stem that ends
// up empty, "." or ".." is "form".
std::string SafeStem(const std::string& formName) {
    std::string stem;
    stem.reserve(formName.size());
    for (const char c : formName) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') {
            continue;
        }
        stem += (b < 0x20 || b == 0x7F) ? '_' : c;
    }
    if (stem.empty() || stem == "." || stem == "..") {
        return "form";
    }
    return stem;
}

// The file of a plan item.
struct TPlannedFile {
    std::string Name;     // empty for an item that names no form
    bool Renamed = false; // the form's own name was taken
};

// The files of the plan's forms in directory (empty, or ending in a separator), named by the form's name
// decoded from namePage into UTF-8 (which the platform layer hands to the system as the file system's own
// encoding: UTF-16 on Windows), their names unique within the run without regard to the case of any letter
// of the code page (the exports may be copied to a disk that does not tell case apart): a later form whose
// name is taken gets "_2", "_3" ...
std::vector<TPlannedFile> PlanFiles(const TExportPlan& plan, std::string_view directory,
                                    std::string_view extension, TCodePage namePage,
                                    std::string_view reserved = {}) {
    std::vector<TPlannedFile> files;
    files.reserve(plan.size());
    std::unordered_set<std::string> taken; // the names' folded forms
    if (!reserved.empty()) {
        taken.insert(FoldCaseUtf8(reserved));
    }
    for (const TPlanItem& item : plan) {
        TPlannedFile& file = files.emplace_back();
        if (item.Form == nullptr) {
            continue;
        }
        const std::string stem = ToUtf8(SafeStem(item.Stem.empty() ? item.Form->Name : item.Stem), namePage);
        std::string& name = file.Name;
        name.reserve(directory.size() + stem.size() + 1 + extension.size());
        name.append(directory).append(stem).append(".").append(extension);
        for (int n = 2; !taken.insert(FoldCaseUtf8(std::string_view(name).substr(directory.size()))).second;
             ++n) {
            name.resize(directory.size() + stem.size());
            name.append("_").append(std::to_string(n)).append(".").append(extension);
            file.Renamed = true;
        }
    }
    return files;
}

// ------------------------------------------------------------------------------------------------------
// Where the run may write

std::string ParentDirectory(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The files the database is read from (its dictionary, each form's definition and data file), as files: an
// output may go anywhere, into the database's folder too, but never onto one of them, by whatever name or
// link it is reached. Since the database finds its files without regard to case, a file beside one of them
// whose name differs only in case is refused too (the database could take it for its own).
class TProtectedFiles {
public:
    static TProtectedFiles Of(const TDEInfoRec& database) {
        TProtectedFiles files;
        if (!database.DictionaryName.empty()) {
            files.Add(database.ResolvePath(database.GetDirectory(), database.DictionaryName));
        }
        for (const TFormRec* form = database.FirstForm(); form != nullptr; form = form->Next.get()) {
            // A file whose name cannot be made (a system form without DEPath) is read by no one either.
            try {
                files.Add(DataFilePath(*form));
            } catch (const std::exception&) {
            }
            try {
                files.Add(form->DefinitionFile());
            } catch (const std::exception&) {
            }
        }
        return files;
    }

    // An error text when writing path would replace a file of the database, else empty.
    std::string Problem(const std::string& path) const {
        if (files_.empty()) {
            return {};
        }
        platform::TFileIdentity identity;
        const bool exists = platform::FileIdentityOf(path, identity);
        platform::TFileIdentity directory;
        const bool inDirectory = platform::FileIdentityOf(ParentDirectory(path), directory);
        const std::string key = UpperCaseAscii(BaseNameOf(path));
        for (const TFile& file : files_) {
            if ((exists && file.Identity == identity) ||
                (inDirectory && file.HasDirectory && file.Directory == directory && file.NameKey == key)) {
                return "refusing to write " + path + ": it is the database's own file " + file.Path +
                       ", which an export must never replace. Choose another destination or file name.";
            }
        }
        return {};
    }

private:
    struct TFile {
        std::string Path;
        platform::TFileIdentity Identity;
        platform::TFileIdentity Directory;
        bool HasDirectory = false;
        std::string NameKey; // the name without regard to ASCII case
    };

    static std::string BaseNameOf(const std::string& path) {
        const std::size_t slash = path.find_last_of("/\\");
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    void Add(const std::string& path) {
        TFile file;
        if (path.empty() || !platform::FileIdentityOf(path, file.Identity)) {
            return; // a file that is not there cannot be replaced, and a new one is not the database's
        }
        file.Path = path;
        file.HasDirectory = platform::FileIdentityOf(ParentDirectory(path), file.Directory);
        file.NameKey = UpperCaseAscii(BaseNameOf(path));
        files_.push_back(std::move(file));
    }

    std::vector<TFile> files_;
};

// ------------------------------------------------------------------------------------------------------
// Write-outs the user cancelled

// Each is waited for on a thread of its own and then destroyed uncommitted, which removes its temporary
// file. Those still going when the program ends are waited for then.
class TAbandonedWriteOuts {
public:
    TAbandonedWriteOuts() = default;
    TAbandonedWriteOuts(const TAbandonedWriteOuts&) = delete;
    TAbandonedWriteOuts& operator=(const TAbandonedWriteOuts&) = delete;
    ~TAbandonedWriteOuts() { WaitAll(); }

    void Add(std::unique_ptr<IOneFileWriter> writer, std::future<void> finished) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(pending_, [](const std::future<void>& done) {
            return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        pending_.push_back(std::async(std::launch::async,
                                      [owned = std::move(writer), writing = std::move(finished)]() mutable {
                                          try {
                                              writing.get();
                                          } catch (...) {
                                              // The file is abandoned however its writing out ended.
                                          }
                                          owned.reset();
                                      }));
    }

    void WaitAll() {
        std::vector<std::future<void>> pending;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            pending.swap(pending_);
        }
        for (std::future<void>& done : pending) {
            done.wait();
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::future<void>> pending_;
};

TAbandonedWriteOuts& AbandonedWriteOuts() {
    static TAbandonedWriteOuts writeOuts;
    return writeOuts;
}

void AbandonWriteOut(std::unique_ptr<IOneFileWriter> writer, std::future<void> finished) {
    AbandonedWriteOuts().Add(std::move(writer), std::move(finished));
}
} // namespace

void WaitForAbandonedWriteOuts() {
    AbandonedWriteOuts().WaitAll();
}

namespace {

// ------------------------------------------------------------------------------------------------------
// The run

// The parts one after another, in a string of one allocation.
std::string Joined(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) {
        size += part.size();
    }
    std::string text;
    text.reserve(size);
    for (const std::string_view part : parts) {
        text.append(part);
    }
    return text;
}

// The progress of a scan: reports to the observer and stops the scan when it asks to cancel. Handed to a scan
// by std::ref, so that the scan's std::function holds a reference rather than a copy on the heap.
class TProgress {
public:
    TProgress(IExportObserver& observer, std::int64_t total) : observer_(observer), total_(total) {}

    void operator()(std::int64_t slotsDone) {
        if (slotsDone / kProgressEvery != reported_ / kProgressEvery || slotsDone == total_) {
            observer_.Records(slotsDone, total_);
            // A form whose records are all read is finished, whatever is asked now.
            if (slotsDone < total_ && observer_.CancelRequested()) {
                throw TRunCancelled{};
            }
        }
        reported_ = slotsDone;
    }

private:
    IExportObserver& observer_;
    std::int64_t total_;
    std::int64_t reported_ = 0;
};

std::string HeadingLine(const TColumnPlan& plan, const TExportOptions& options) {
    std::size_t bytes = kLineEnd.size();
    for (const TPlanColumn& column : plan.Columns) {
        bytes += column.Heading.size() + 2 * options.HeadingQualifier.size() + 1;
    }
    std::string line;
    line.reserve(bytes);
    for (std::size_t i = 0; i < plan.Columns.size(); ++i) {
        if (i != 0) {
            line += options.Delimiter;
        }
        // A name that holds the delimiter, a quote or a line break is quoted whatever the qualifier, its
        // quotes doubled, so that the heading has as many columns as every line.
        const std::string& name = plan.Columns[i].Heading;
        if (NeedsQuotes(name, options.Delimiter)) {
            AppendQuotedText(line, name);
            continue;
        }
        line += options.HeadingQualifier;
        line += name;
        line += options.HeadingQualifier;
    }
    line.append(kLineEnd);
    return line;
}

// Adds line (one line, no line end) to the warnings of result and hands it to the observer.
void AddWarning(TRunState& run, TFormResult& result, const std::string& line) {
    result.Warning += result.Warning.empty() ? line : "\n" + line;
    run.Observer.Message(line);
}

// The warnings of a form's findings (slots past the count, fields the export cannot read as defined).
void WarnFindings(TRunState& run, const TFormFindings& findings, TFormResult& result) {
    for (const std::string& line : FindingWarnings(result.Label, findings, run.Options.BeyondCount)) {
        AddWarning(run, result, line);
    }
}

void WarnMissingDataFile(TRunState& run, const TFormRec& form, TFormResult& result) {
    if (form.RecordCount > 0) {
        AddWarning(run, result,
                   "Warning: form " + result.Label + ": the dictionary counts " +
                       std::to_string(form.RecordCount) + " records, but its data file " + form.DataFile +
                       " does not exist (0 records); " +
                       (result.FileName.empty() ? std::string("no records were exported")
                                                : result.FileName + " holds the heading line only"));
    }
}

// The warning of a data file shorter than its count, kept in result and handed to the observer.
void WarnShortDataFile(TRunState& run, const TFormRec& form, const TSlotReader& reader, TFormResult& result) {
    const std::string warning = DataFileShortWarning(form, reader);
    result.DataFileShort = !warning.empty();
    if (result.DataFileShort) {
        AddWarning(run, result, warning);
    }
}

// The warning of a form whose texts held bytes that codePage leaves undefined.
void WarnUndefinedTexts(TRunState& run, TCodePage codePage, const TFormResult& result) {
    if (result.UndefinedTexts == 0) {
        return;
    }
    run.Observer.Message(Joined({"Warning: form ", result.Label, ": ", std::to_string(result.UndefinedTexts),
                                 result.UndefinedTexts == 1 ? " text holds" : " texts hold", " a byte that ",
                                 CodePageName(codePage),
                                 " defines no character for; each such byte is written as a character of its "
                                 "own (U+0080 to U+00FF of its number, or a private-use one)"}));
}

// The error of a form whose definition gives no field to export: a damaged definition file.
std::string NoFieldsError(const TFormRec& form) {
    std::string file;
    try {
        file = form.DefinitionFile();
    } catch (const std::exception&) {
        // The name was found when the fields were read; it is only wanted for the message.
    }
    const std::size_t slash = file.find_last_of("/\\");
    file = slash == std::string::npos ? file : file.substr(slash + 1);
    return "definition file " + (file.empty() ? std::string("of the form") : file) +
           " is damaged: it gives no field to export";
}

// One form as delimited text.
void ExportDelimited(TRunState& run, const TPlanItem& item, TFormResult& result) {
    TFormRec& form = *item.Form;
    const TExportOptions& options = run.Options;
    const TFieldRec* fields = form.GetFields();
    TPreparedForm prepared =
        PrepareForm(form, run.ValueContext(), TakesDeleted(item.Selection), options.BeyondCount);
    TColumnPlan plan = std::move(prepared.Plan);
    result.Columns = plan.Columns.size();
    std::unique_ptr<TByteSource> data = std::move(prepared.Data);

    std::unique_ptr<IOutput> out = OnOutput(result, [&] { return run.Output.Create(result.FileName); });
    const TCodePage encoding = options.Encoding.value_or(TCodePage::Raw);
    std::string heading = HeadingLine(plan, options);
    if (encoding != TCodePage::Raw) {
        heading = ToUtf8(heading, encoding);
    }
    if (fields == nullptr) {
        // Once for each of the two passes over the (empty) field list.
        run.Observer.Message("Table " + result.Label + " doesn't exist.");
        run.Observer.Message("Table " + result.Label + " doesn't exist.");
    }
    auto write = [&out, &result](std::string_view text) { OnOutput(result, [&] { out->Write(text); }); };
    write(heading);
    WarnFindings(run, prepared.Findings, result);

    if (data) {
        result.DataFileOpened = true;
        const std::int64_t total = prepared.SlotsToScan;
        TSlotReader reader(*data, form.RecordLength, total);
        // Text written as stored loses no byte; converted, a byte the code page leaves undefined is said.
        std::vector<TPlanColumn> textColumns;
        if (encoding != TCodePage::Raw && HasUndefinedBytes(encoding)) {
            std::copy_if(plan.Columns.begin(), plan.Columns.end(), std::back_inserter(textColumns),
                         [](const TPlanColumn& column) { return column.Kind == TValueKind::Text; });
        }
        std::atomic<std::int64_t> undefinedTexts{0};
        TLineBuilder builder(std::move(plan), form.RecordLength, options.Delimiter);
        // Asked here, once, so that no copy of the builder on another thread touches the database.
        builder.FetchCenturyCutoff();
        builder.ConvertedFrom(encoding);
        const char selection = item.Selection;
        const std::size_t recordLength = form.RecordLength;
        auto makeFormatter = [&builder, &textColumns, &undefinedTexts, selection, encoding,
                              recordLength]() -> TFormatBatch {
            return [lines = builder, &textColumns, &undefinedTexts, selection, encoding, recordLength,
                    raw = TLineText(), utf8 = std::string()](ByteSpan slots, TLineText& text) mutable {
                if (encoding == TCodePage::Raw) {
                    return lines.AppendLines(slots, selection, text);
                }
                // A character of the code page is at most three bytes of UTF-8.
                raw.Size = 0;
                raw.ByteLimit = std::max<std::size_t>(1, text.ByteLimit / 3);
                raw.SlotsTaken = TLineText::kAllSlots;
                const std::int64_t taken = lines.AppendLines(slots, selection, raw);
                text.SlotsTaken = raw.SlotsTaken;
                if (!textColumns.empty() && recordLength > 0) {
                    const std::size_t count = std::min(slots.size() / recordLength, raw.SlotsTaken);
                    std::int64_t found = 0;
                    for (std::size_t s = 0; s < count; ++s) {
                        const ByteSpan slot = slots.subspan(s * recordLength, recordLength);
                        if (SlotSelected(slot[0], selection)) {
                            found += UndefinedTexts(slot, textColumns, encoding);
                        }
                    }
                    undefinedTexts += found;
                }
                utf8.clear();
                AppendUtf8(utf8, raw.View(), encoding);
                text.Bytes.assign(utf8.begin(), utf8.end());
                text.Size = utf8.size();
                return taken;
            };
        };
        const std::int64_t limit = run.Setup.RecordLimit;
        TProgress progress(run.Observer, total);
        if (limit <= 0) {
            result.RecordsWritten = ScanInBatches(
                reader, form.RecordLength,
                run.Setup.Scan != nullptr ? *run.Setup.Scan : DefaultScanPlan(total, builder.LineBound()),
                makeFormatter, write, std::ref(progress));
        } else {
            // A preview: one slot per batch on this thread, so that the scan stops right after the line of
            // the last record wanted.
            std::int64_t taken = 0;
            auto counting = [&makeFormatter, &taken]() -> TFormatBatch {
                return [inner = makeFormatter(), &taken](ByteSpan slots, TLineText& text) mutable {
                    const std::int64_t n = inner(slots, text);
                    taken += n;
                    return n;
                };
            };
            auto writeUpToLimit = [&write, &taken, limit](std::string_view text) {
                write(text);
                if (taken >= limit) {
                    throw TRecordLimitReached{};
                }
            };
            try {
                ScanInBatches(reader, form.RecordLength, TScanPlan{.Threads = 1, .BatchSlots = 1}, counting,
                              writeUpToLimit, std::ref(progress));
            } catch (const TRecordLimitReached&) {
            }
            result.RecordsWritten = taken;
        }
        result.SlotsRead = reader.SlotsRead();
        result.UndefinedTexts = undefinedTexts;
        WarnUndefinedTexts(run, encoding, result);
        if (limit <= 0 || result.RecordsWritten < limit) {
            WarnShortDataFile(run, form, reader, result);
        }
        data->Close();
    } else {
        WarnMissingDataFile(run, form, result);
    }
    OnOutput(result, [&] { out->Commit(); });
    result.Written = true;
    if (result.Columns == 0) {
        result.Error = NoFieldsError(form) + "; " + result.FileName + " holds no columns";
    }
}

// The typed record scan of one form into sink, for JSON Lines and the one-file formats.
class TTypedScan {
public:
    TTypedScan(TRunState& run, const TPlanItem& item, TFormResult& result) : run_(run), result_(result) {
        TFormRec& form = *item.Form;
        typed_.Form = &form;
        typed_.Entry.FormName = form.Name;
        typed_.Entry.Stem = SafeStem(form.Name);
        typed_.Entry.Selection = item.Selection;
        typed_.Name = ToUtf8(form.Name, run.TypedCodePage);
        typed_.DataFile = ToUtf8(form.DataFile, run.TypedCodePage);
        typed_.WithDeleted = TakesDeleted(item.Selection);
        TPreparedForm prepared =
            PrepareForm(form, run.ValueContext(), typed_.WithDeleted, run.Options.BeyondCount);
        typed_.Columns = std::move(prepared.Plan.Columns);
        result.Columns = typed_.Columns.size();
        data_ = std::move(prepared.Data);
        slotsToScan_ = prepared.SlotsToScan;
        findings_ = std::move(prepared.Findings);
    }

    const TTypedForm& Form() const { return typed_; }

    // Hands the selected records to sink (after BeginForm, which the caller calls).
    void Run(TTypedSink& sink) {
        WarnFindings(run_, findings_, result_);
        if (!data_) {
            WarnMissingDataFile(run_, *typed_.Form, result_);
            return;
        }
        result_.DataFileOpened = true;
        const TFormRec& form = *typed_.Form;
        const std::int64_t total = slotsToScan_;
        const std::int64_t limit = run_.Setup.RecordLimit;
        TProgress progress(run_.Observer, total);
        TSlotReader reader(*data_, form.RecordLength, total);

        TTypedScanSetup setup;
        setup.Columns = &typed_.Columns;
        setup.Context = run_.ValueContext();
        setup.Limits = sink.Limits();
        setup.Selection = typed_.Entry.Selection;
        // A preview: one slot per batch on this thread, so that the scan stops right after the last record
        // wanted.
        setup.Plan = limit > 0                    ? TScanPlan{.Threads = 1, .BatchSlots = 1}
                     : run_.Setup.Scan != nullptr ? *run_.Setup.Scan
                                                  : DefaultScanPlan(total);
        const bool text = sink.MakeRowFormatter() != nullptr;
        if (text) {
            setup.MakeFormatter = [&sink]() { return sink.MakeRowFormatter(); };
        }
        auto take = [&](TDecodedRows& rows) {
            std::size_t next = 0; // the next rejected value of rows to report
            for (std::size_t r = 0; r < rows.Rows; ++r) {
                for (; next < rows.Rejected.size() && rows.RejectedRows[next] == r; ++next) {
                    Reject(sink, rows.Rejected[next], setup.Limits);
                }
                if (!text) {
                    sink.Row(typed_, rows.Values[r], rows.Deleted[r] != 0);
                }
            }
            if (text) {
                sink.RowsText(typed_, rows.Text.View(), static_cast<std::int64_t>(rows.Rows));
            }
            result_.RecordsWritten += static_cast<std::int64_t>(rows.Rows);
            result_.UndefinedTexts += rows.UndefinedTexts;
            if (limit > 0 && result_.RecordsWritten >= limit) {
                throw TRecordLimitReached{};
            }
        };
        try {
            // Both by std::ref, so that the scan's std::function holds a reference rather than a copy.
            ScanTypedRows(reader, form.RecordLength, setup, std::ref(take), std::ref(progress));
        } catch (const TRecordLimitReached&) {
        }
        result_.SlotsRead = reader.SlotsRead();
        progress(total);
        WarnUndefinedTexts(run_, run_.TypedCodePage, result_);
        if (limit <= 0 || result_.RecordsWritten < limit) {
            WarnShortDataFile(run_, form, reader, result_);
        }
        data_->Close();
    }

    // The one warning of a form whose values were rejected, after its scan: each of them is listed in
    // listedIn, or named above when that is empty.
    void WarnRejected(std::string_view listedIn) const {
        if (result_.Rejected == 0) {
            return;
        }
        run_.Observer.Message(
            Joined({"Warning: form ", result_.Label, ": ", std::to_string(result_.Rejected),
                    result_.Rejected == 1 ? " value" : " values",
                    " that the column's type cannot hold went in empty (the first: ", first_, "); ",
                    listedIn.empty() ? "each is named above" : "each is listed in ", listedIn}));
    }

private:
    void Reject(TTypedSink& sink, const TRejectedValue& rejected, const TTypedLimits& limits) {
        if (result_.Rejected++ == 0) {
            // The field's name as stored, as every other message names forms and fields.
            first_ = Joined({"record ", std::to_string(rejected.Record), ", field ",
                             typed_.Columns[rejected.Column].Heading, ", ",
                             ReasonText(rejected.Reason, limits.MaxTextChars, rejected.Detail)});
        }
        sink.Rejected(typed_, rejected);
    }

public:
private:
    TRunState& run_;
    TFormResult& result_;
    TTypedForm typed_;
    std::unique_ptr<TByteSource> data_;
    std::int64_t slotsToScan_ = 0;
    TFormFindings findings_;
    std::string first_; // where the first rejected value is, for the warning
};

void ExportJsonl(TRunState& run, const TPlanItem& item, TFormResult& result) {
    TTypedScan scan(run, item, result);
    std::unique_ptr<IOutput> out = OnOutput(result, [&] { return run.Output.Create(result.FileName); });
    TJsonlWriter sink(*out, result, run.Observer, run.Options.Destination == kStandardOutputName,
                      run.RejectedLines);
    sink.BeginForm(scan.Form());
    scan.Run(sink);
    OnOutput(result, [&] { out->Commit(); });
    result.Written = true;
    scan.WarnRejected(run.Options.Destination == kStandardOutputName ? std::string_view()
                                                                     : kRejectedJsonlFile);
}

// Whether a failed form ends a run that stops at its first error: an output that could not be created or
// written is reported in place and the run goes on, as is an entry that names no form.
bool EndsRun(const TFormResult& result) {
    return !result.OutputError && result.Found && result.ErrorObject != nullptr;
}

void Fail(TFormResult& result, const std::exception& error) {
    result.Error = DescribeError(error);
    if (const auto* io = dynamic_cast<const EInOutError*>(&error)) {
        result.ErrorCode = io->ErrorCode();
    }
    result.ErrorObject = std::current_exception();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// The run

void ExportDelimitedForm(TRunState& run, const TPlanItem& item, TFormResult& result) {
    ExportDelimited(run, item, result);
}

void ExportJsonlForm(TRunState& run, const TPlanItem& item, TFormResult& result) {
    ExportJsonl(run, item, result);
}

void EndJsonlRun(TRunState& run, TRunSummary& summary) {
    WriteRejectedJsonl(run.Output, WithTrailingSeparator(run.Options.Destination), run.RejectedLines,
                       run.Observer, summary);
}

TRunResult RunExport(TDEInfoRec& database, const TExportPlan& plan, const TExportOptions& options,
                     IExportObserver& observer, const TRunSetup& setup) {
    if (const auto problem = CheckExportOptions(options)) {
        throw std::invalid_argument(*problem);
    }
    TFileOutputTarget files;
    TRunState run(database, options, observer, setup, setup.Output != nullptr ? *setup.Output : files);
    TRunResult runResult;
    TRunSummary& summary = runResult.Summary;
    summary.Forms = plan.size();
    runResult.Forms.reserve(plan.size());

    // What the database knows is read once per run: the stored date order and the century cutoff. A
    // "Configuration" data file that cannot be read costs them, never the export: one warning says so.
    run.Settings = ReadRunSettings(database, setup.StoredDateOrder);
    if (const std::string warning = run.Settings.Warning(); !warning.empty()) {
        observer.Message(warning);
        summary.SettingsWarning = warning;
    }
    run.ShortDateFormat = options.ShortDateFormat.empty() ? LocaleShortDateFormat() : options.ShortDateFormat;
    // The per-form formats of the library are there whatever registry the caller gives; a format the
    // registries lack is taken for a one-file one, whose writer is then missing: each form fails.
    static const TFormatRegistry perFormFormats = [] {
        TFormatRegistry registry;
        RegisterCsvFormat(registry);
        RegisterJsonlFormat(registry);
        return registry;
    }();
    const TFormat* format = setup.Formats ? setup.Formats->Find(options.Format) : nullptr;
    if (format == nullptr || format->IsOneFile()) {
        const TFormat* perFormFormat = perFormFormats.Find(options.Format);
        format = perFormFormat != nullptr ? perFormFormat : format;
    }
    const TPerFormExport perForm = format != nullptr ? format->PerForm : nullptr;
    const bool typed = format == nullptr || format->Typed;
    const TCodePage typedPage = options.Encoding.value_or(DefaultCodePage(database.GetVersion()));
    run.TypedCodePage = UnicodeCodePage(typedPage);
    summary.CodePage = typed ? typedPage : options.Encoding.value_or(TCodePage::Raw);

    // A format that loads into a database server writes no file: its destination is a connection string,
    // shown without its password.
    const bool connects = format != nullptr && format->Connects;
    const std::string shownDestination =
        connects ? ShownConnection(options.Destination) : options.Destination;
    // Only outputs on disk can replace a file of the database.
    const TProtectedFiles protectedFiles =
        run.Output.WritesFiles() && !connects ? TProtectedFiles::Of(database) : TProtectedFiles{};
    const bool oneFile = perForm == nullptr;
    std::string refused;
    std::vector<TPlannedFile> planned;
    if (oneFile) {
        planned.assign(plan.size(), TPlannedFile{shownDestination});
        if (!connects) {
            refused = protectedFiles.Problem(options.Destination);
        }
    } else {
        const std::string_view extension =
            format->ChosenExtension ? std::string_view(options.Extension) : format->Extension;
        // A form whose file would take the name of the run's own file ("_rejected.jsonl") gives way to it.
        planned = PlanFiles(plan, WithTrailingSeparator(options.Destination), extension, run.TypedCodePage,
                            format->RunFile);
    }

    // The one file of a one-file format, created before the first form.
    std::unique_ptr<IOneFileWriter> writer;
    std::string writerError;
    std::exception_ptr writerErrorObject;
    if (oneFile && refused.empty() && run.Output.WritesFiles() && !connects) {
        // The one-file writers build their temporaries themselves.
        RemoveAbandonedTemporaries(ParentDirectory(options.Destination));
    }
    if (oneFile && refused.empty()) {
        if (format == nullptr || !format->OneFile) {
            writerError =
                "the " + std::string(options.Format.Word()) + " format is not available in this build";
        } else {
            try {
                TOneFileContext context{&database,   &options,  run.TypedCodePage,
                                        &run.Output, &observer, &plan};
                writer = format->OneFile(options.Destination, context);
            } catch (const std::exception& error) {
                writerError = DescribeError(error);
                writerErrorObject = std::current_exception();
            }
        }
    }

    for (std::size_t i = 0; i < plan.size(); ++i) {
        const TPlanItem& item = plan[i];
        if (observer.CancelRequested()) {
            summary.Cancelled = true;
            break;
        }
        observer.FormStarted(i, plan.size(), item);
        TFormResult& result = runResult.Forms.emplace_back();
        result.Form = item.Form;
        result.Label = item.Label;
        result.Selection = item.Selection;
        result.Found = item.Form != nullptr;
        result.FileName = std::move(planned[i].Name);
        result.Renamed = planned[i].Renamed;
        try {
            if (item.Form == nullptr) {
                result.Error = "Table " + item.Label + " doesn't exist.";
            } else if (!refused.empty()) {
                result.Error = refused;
                result.OutputError = true;
            } else if (const std::string problem =
                           oneFile ? std::string() : protectedFiles.Problem(result.FileName);
                       !problem.empty()) {
                result.Error = problem;
                result.OutputError = true;
            } else if (oneFile && !writer) {
                result.Error = writerError;
                result.ErrorObject = writerErrorObject;
                result.OutputError = true;
            } else if (oneFile) {
                TTypedScan scan(run, item, result);
                writer->BeginForm(scan.Form());
                scan.Run(*writer);
                result.Table = writer->TableOf(scan.Form());
                writer->EndForm(scan.Form(), result);
                scan.WarnRejected(kRejectedTableName);
            } else {
                perForm(run, item, result);
            }
        } catch (const TRunCancelled&) {
            summary.Cancelled = true;
            runResult.Forms.pop_back();
            break;
        } catch (const std::exception& error) {
            Fail(result, error);
        }
        if (!result.Error.empty()) {
            ++summary.Failed;
            observer.FormFailed(result);
            if (writer) {
                writer->FormFailed(item, ToUtf8(item.Label, run.TypedCodePage), result.Error);
            }
            if (setup.Stop == TStopRule::AtFirstError && EndsRun(result)) {
                summary.Stopped = true;
                break;
            }
            continue;
        }
        ++summary.Exported;
        summary.Records += result.RecordsWritten;
        summary.Rejected += result.Rejected;
    }
    if (perForm != nullptr && format->RunEnd != nullptr && refused.empty() && summary.Exported > 0 &&
        !summary.Cancelled && options.Destination != kStandardOutputName) {
        format->RunEnd(run, summary);
    }

    // A one-file run in which no form exported would replace an older file with one that holds nothing.
    if (writer && !summary.Cancelled && (summary.Exported > 0 || summary.Failed == 0)) {
        try {
            // Written out on a thread of its own while this one keeps asking for a cancel, which abandons the
            // file: the writer cannot be stopped midway, so the run returns at once and leaves it to finish
            // in the background, destroyed uncommitted.
            summary.Cancelled = observer.CancelRequested();
            if (!summary.Cancelled) {
                observer.WritingOut(shownDestination);
                if (writer->FinishTakesLong()) {
                    IOneFileWriter* const finishing = writer.get();
                    std::future<void> finished =
                        std::async(std::launch::async, [finishing] { finishing->Finish(); });
                    while (finished.wait_for(std::chrono::milliseconds(kWritingOutPollMs)) !=
                           std::future_status::ready) {
                        if (observer.CancelRequested()) {
                            summary.Cancelled = true;
                            break;
                        }
                    }
                    if (summary.Cancelled) {
                        // The run returns at once; the writer is left to end in the background.
                        AbandonWriteOut(std::move(writer), std::move(finished));
                    } else {
                        finished.get();
                    }
                } else {
                    writer->Finish();
                }
                summary.Cancelled = summary.Cancelled || observer.CancelRequested();
            }
            if (!summary.Cancelled) {
                writer->Commit();
                summary.OneFile = shownDestination;
                for (TFormResult& result : runResult.Forms) {
                    result.Written = result.Error.empty();
                }
            }
        } catch (const std::exception& error) {
            // Nothing of the run reached the file: every form that had been written fails with it.
            for (TFormResult& result : runResult.Forms) {
                if (result.Error.empty()) {
                    Fail(result, error);
                    result.OutputError = true;
                    --summary.Exported;
                    ++summary.Failed;
                    summary.Records -= result.RecordsWritten;
                    summary.Rejected -= result.Rejected;
                    observer.FormFailed(result);
                }
            }
        }
    }
    return runResult;
}

} // namespace corvane
