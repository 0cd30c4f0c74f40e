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
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

struct TFormResult;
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
};

struct TOneFileContext {
    TDEInfoRec* Database = nullptr;
    const TExportOptions* Options = nullptr;
    TCodePage CodePage = TCodePage::Cp437; // the code page of the text (never Raw)
    IOutputTarget* Output = nullptr;       // for writers that stream (the PostgreSQL script)
    IExportObserver* Observer = nullptr;   // for the writer's warnings
};

using TOneFileWriterFactory = std::function<std::unique_ptr<IOneFileWriter>(const std::string& fileName,
                                                                            const TOneFileContext& context)>;

// What the run shares between the forms of a per-form format (the run's own).
struct TRunState;

// Writes one form of a per-form format into its own file (result.FileName); what fails is thrown or put in
// result.
using TPerFormExport = void (*)(TRunState& run, const TPlanItem& item, TFormResult& result);

// Every format this build has, per-form and one-file alike: the run writes a format only through its entry
// here, so a format that has none fails each form with "not available in this build".
class TFormatRegistry {
public:
    // A one-file format and the writer of its file.
    void Add(TOutputFormat format, TOneFileWriterFactory factory) {
        entries_[format] = TEntry{nullptr, std::move(factory)};
    }
    // A per-form format and the export of each of its forms.
    void AddPerForm(TOutputFormat format, TPerFormExport exporter) {
        entries_[format] = TEntry{exporter, {}};
    }

    // The writer of a one-file format, or nullptr (a per-form format, or one this registry lacks).
    const TOneFileWriterFactory* Find(TOutputFormat format) const {
        const auto it = entries_.find(format);
        return it == entries_.end() || it->second.PerForm != nullptr ? nullptr : &it->second.OneFile;
    }
    // The export of a per-form format's form, or nullptr (a one-file format, or one this registry lacks).
    TPerFormExport FindPerForm(TOutputFormat format) const {
        const auto it = entries_.find(format);
        return it == entries_.end() ? nullptr : it->second.PerForm;
    }
    bool Has(TOutputFormat format) const { return entries_.count(format) != 0; }
    // The formats it has, in the order of TOutputFormat.
    std::vector<TOutputFormat> Formats() const {
        std::vector<TOutputFormat> formats;
        for (const auto& entry : entries_) {
            formats.push_back(entry.first);
        }
        return formats;
    }

private:
    struct TEntry {
        TPerFormExport PerForm = nullptr;
        TOneFileWriterFactory OneFile;
    };
    std::map<TOutputFormat, TEntry> entries_;
};

// Adds the per-form formats the export library writes itself: delimited text and JSON Lines.
void RegisterPerFormFormats(TFormatRegistry& registry);

} // namespace corvane
