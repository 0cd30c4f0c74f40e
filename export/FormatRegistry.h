#pragma once
// The formats a run can write, each found by its format through one registry.
#include "database/DEInfoRec.h"
#include "export/ExportOptions.h"
#include "export/ExportPlan.h"
#include "export/ExportResults.h"
#include "export/OutputTarget.h"
#include "export/TypedExport.h"
#include "text/CodePage.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct TFormResult;
struct TRunSummary;
class IExportObserver;

// Writes the typed records of the run's forms into one file. The run calls BeginForm, Row for each record,
// EndForm, for each form in plan order; FormFailed for a form that failed (listed in the file's table of
// forms with its error); then Commit when the run has ended. Destroyed without Commit, it leaves nothing.
class IOneFileWriter : public TTypedSink {
public:
    // After the last Row of a form.
    virtual void EndForm(const TTypedForm& form, const TFormResult& result) = 0;
    // A form of the plan that failed; label names it as the user knows it (UTF-8).
    virtual void FormFailed(const TPlanItem& item, const std::string& utf8Label,
                            const std::string& error) = 0;
    // Completes the file and puts it under its final name.
    virtual void Commit() = 0;
    // The name of the table, sheet ... that holds form (UTF-8), once BeginForm has run; empty for none.
    virtual std::string TableOf(const TTypedForm& form) const = 0;
    // Writes out what Commit would put under the final name, without putting it there: a writer whose
    // writing out takes long (the workbook) does it here, which the run calls on a thread of its own so that
    // a cancel can still abandon the file. Commit after Finish only puts the file in place. Default: nothing.
    virtual void Finish() {}
    // Whether Finish takes long enough to want that thread; the others finish on the run's own thread.
    virtual bool FinishTakesLong() const { return false; }
};

struct TOneFileContext {
    TDEInfoRec* Database = nullptr;
    const TExportOptions* Options = nullptr;
    TCodePage CodePage = TCodePage::Cp437; // the code page of the text (never Raw)
    IOutputTarget* Output = nullptr;       // for writers that stream (the PostgreSQL script)
    IExportObserver* Observer = nullptr;   // for the writer's warnings
    // The run's forms, for a writer that must look at every table it will make before it writes anything
    // (the database server refuses tables that exist already).
    const TExportPlan* Plan = nullptr;
};

using TOneFileWriterFactory = std::function<std::unique_ptr<IOneFileWriter>(const std::string& fileName,
                                                                            const TOneFileContext& context)>;

// What the run shares between the forms of a per-form format (the run's own).
struct TRunState;

// Writes one form of a per-form format into its own file (result.FileName); what fails is thrown or put in
// result.
using TPerFormExport = void (*)(TRunState& run, const TPlanItem& item, TFormResult& result);
// What a per-form format writes after the run's last form, beside the forms' files.
using TPerFormRunEnd = void (*)(TRunState& run, TRunSummary& summary);

// One format, as its folder registers it: what the run writes it with and what the front ends say of it.
struct TFormat {
    TOutputFormat Format{};       // its word ("sqlite"): --format, Python's format=, corvane.ini
    std::string_view Title{};     // its line in the window's Format box ("SQLite database")
    std::string_view Help{};      // what it writes, for the command line's help, in a few words
    std::string_view Extension{}; // of its files: each form's (per-form) or the run's one file; no dot
    // Exactly one of the two: the export of each form of a per-form format, or the writer of a one-file
    // format's file.
    TPerFormExport PerForm = nullptr;
    TOneFileWriterFactory OneFile{};
    bool Streams = false; // it can be written to standard output (a per-form format: one form)
    bool Typed = true;    // its text is UTF-8 (from the version's code page unless one is chosen)
    // One-file: the destination is the connection string of a database server rather than a file. Nothing
    // is made on disk for it, and it is shown only as ShownConnection gives it (without its password).
    bool Connects = false;
    // Per-form: the files take TExportOptions::Extension (whose default is Extension) instead.
    bool ChosenExtension = false;
    // Per-form: the name of a file of the run beside the forms' files, which no form's file takes, and what
    // writes it after the last form.
    std::string_view RunFile{};
    TPerFormRunEnd RunEnd = nullptr;

    bool IsOneFile() const { return PerForm == nullptr; }
};

// Every format a build has, per-form and one-file alike, in the order they were added: the run writes a
// format only through its entry here, so a format that has none fails each form with "not available in
// this build".
class TFormatRegistry {
public:
    // Adds format, in place of one of the same word.
    void Add(TFormat format) {
        for (TFormat& known : formats_) {
            if (known.Format == format.Format) {
                known = std::move(format);
                return;
            }
        }
        formats_.push_back(std::move(format));
    }

    // The format, or nullptr when this registry lacks it.
    const TFormat* Find(TOutputFormat format) const { return FindWord(format.Word()); }
    // The format of word (exactly as registered), or nullptr.
    const TFormat* FindWord(std::string_view word) const {
        for (const TFormat& format : formats_) {
            if (format.Format.Word() == word) {
                return &format;
            }
        }
        return nullptr;
    }
    bool Has(TOutputFormat format) const { return Find(format) != nullptr; }
    const std::vector<TFormat>& Formats() const { return formats_; }

private:
    std::vector<TFormat> formats_;
};

// The export of one form as delimited text and as JSON Lines, and what JSON Lines writes after the last
// form ("_rejected.jsonl"), for the registrations of their formats.
void ExportDelimitedForm(TRunState& run, const TPlanItem& item, TFormResult& result);
void ExportJsonlForm(TRunState& run, const TPlanItem& item, TFormResult& result);
void EndJsonlRun(TRunState& run, TRunSummary& summary);

} // namespace corvane
