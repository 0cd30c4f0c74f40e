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

// The one-file formats this build has; a front end adds those it links (for example RegisterSqliteFormat).
class TFormatRegistry {
public:
    void Add(TOutputFormat format, TOneFileWriterFactory factory) { factories_[format] = std::move(factory); }
    const TOneFileWriterFactory* Find(TOutputFormat format) const {
        const auto it = factories_.find(format);
        return it == factories_.end() ? nullptr : &it->second;
    }

private:
    std::map<TOutputFormat, TOneFileWriterFactory> factories_;
};

} // namespace corvane
