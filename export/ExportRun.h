#pragma once
// The export run: a plan of forms, one options value and an observer in; one result per form and a summary
// out. Every front end (the command-line tool, the window, the Python module) calls this run, so the rules
// of which forms are exported, how their files are named and what a failure costs live here once.

#include "database/DEInfoRec.h"
#include "export/ExportOptions.h"
#include "export/ExportPlan.h"
#include "export/ExportResults.h"
#include "export/FormatRegistry.h"
#include "export/OutputTarget.h"
#include "text/CodePage.h"

#include <cstdint>
#include <optional>

namespace corvane {

struct TScanPlan;

enum class TStopRule {
    GoOn,         // a form that fails is reported and the run goes on with the next
    AtFirstError, // the first form that fails ends the run (the window)
};

struct TRunSetup {
    IOutputTarget* Output = nullptr;          // nullptr: the file system
    const TFormatRegistry* Formats = nullptr; // the formats (csv and jsonl are there without it)
    TStopRule Stop = TStopRule::GoOn;
    const TScanPlan* Scan = nullptr; // nullptr: the default spread of a scan over threads
    // The stored date order to use instead of the database's own (callers that read it themselves).
    std::optional<char> StoredDateOrder;
    // At most this many records of each form (0: all of them), for a preview. A form cut short gets no
    // warning of a short data file, since its file was not read to its end.
    std::int64_t RecordLimit = 0;
};

// Runs plan over database. Throws only for options that CheckExportOptions refuses (std::invalid_argument);
// every other failure is a form's result.
// A cancel while a one file is written out returns at once: the file is finished in the background and
// destroyed without being committed, its temporary file removed.
TRunResult RunExport(TDEInfoRec& database, const TExportPlan& plan, const TExportOptions& options,
                     IExportObserver& observer, const TRunSetup& setup = {});

// A one-file run cancelled while its file was written out returns at once and leaves the writing out to end
// in the background, its temporary file then removed. Waits until every such write-out has ended (the
// program's end waits for them too).
void WaitForAbandonedWriteOuts();

} // namespace corvane
