#pragma once
// What an export run reports while it runs (the observer) and when it has run (a result per form, a summary).
#include "database/DEInfoRec.h"
#include "database/Errors.h"
#include "export/ExportPlan.h"
#include "export/FormExport.h"
#include "text/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <vector>

namespace corvane {

struct TFormResult;

class IExportObserver {
public:
    virtual ~IExportObserver() = default;
    // Before form index (0-based) of count.
    virtual void FormStarted(std::size_t /*index*/, std::size_t /*count*/, const TPlanItem& /*item*/) {}
    // Now and then during a form's record scan.
    virtual void Records(std::int64_t /*slotsDone*/, std::int64_t /*slotsTotal*/) {}
    // A diagnostic line (a warning, "Table X doesn't exist."), without a line end.
    virtual void Message(const std::string& /*line*/) {}
    // A form failed: its result carries the error.
    virtual void FormFailed(const TFormResult& /*result*/) {}
    // Asked between forms and between batches of records; true ends the run early. While the one file is
    // written out it is asked every kWritingOutPollMs.
    virtual bool CancelRequested() { return false; }
    // The one file of a one-file format is being written out (after the last form); a cancel now abandons it.
    virtual void WritingOut(const std::string& /*fileName*/) {}
};

// How often the run asks for a cancel while the one file is written out.
inline constexpr int kWritingOutPollMs = 50;

struct TFormResult {
    const TFormRec* Form = nullptr;
    std::string Label; // as in the plan item
    char Selection = 'L';
    bool Found = false; // the plan item named a form
    bool DataFileOpened = false;
    bool DataFileShort = false; // the data file held fewer whole slots than RecordCount
    // The warning about the data file (shorter than its count, missing although records are counted), as
    // the observer was given it; empty when none.
    std::string Warning;
    std::int64_t SlotsRead = 0;
    std::int64_t RecordsWritten = 0;
    // Typed formats: values their columns cannot hold, written as NULL and listed in the run's "_rejected".
    std::int64_t Rejected = 0;
    // Texts that held a byte the code page the run converts with leaves undefined: each such byte was
    // written as its stand-in character (see CodePointOf). 0 when text is written as stored.
    std::int64_t UndefinedTexts = 0;
    std::size_t Columns = 0;
    std::string FileName; // the file that holds the form (the one file for one-file formats)
    bool Renamed = false; // its file name was taken by an earlier form of the run: a suffix was added
    std::string Table;    // one-file formats: its table or sheet (UTF-8)
    bool Written = false; // its records are in FileName under its final name
    std::string Error;    // empty when the form was exported
    // The failure was the output's (it could not be created or written), not the database's; ErrorCode is
    // the platform's code of it.
    bool OutputError = false;
    int ErrorCode = 0;
    std::exception_ptr ErrorObject; // the exception behind Error, when there was one
};

struct TRunSummary {
    std::size_t Forms = 0; // items of the plan
    std::size_t Exported = 0;
    std::size_t Failed = 0;
    std::int64_t Records = 0;
    std::int64_t Rejected = 0; // of the forms exported
    bool Cancelled = false;
    bool Stopped = false;                // the run ended at a failed form (TStopRule::AtFirstError)
    TCodePage CodePage = TCodePage::Raw; // the code page text was converted from (Raw: as stored)
    std::string OneFile;                 // one-file formats: the file written (empty when none was)
    // The run's warning about the database's settings that could not be read (TRunSettings::Warning), as
    // the observer was given it; empty when none.
    std::string SettingsWarning;
};

struct TRunResult {
    std::vector<TFormResult> Forms; // one per plan item that the run reached, in plan order
    TRunSummary Summary;
};

// Runs an operation of the output; a failure of it is the output's, not the database's.
template <class Operation> auto OnOutput(TFormResult& result, Operation operation) {
    try {
        return operation();
    } catch (const EInOutError&) {
        result.OutputError = true;
        throw;
    }
}

} // namespace corvane
