#pragma once
// What a one-file format lists besides the forms' own tables: a line of "_forms" for each form of the run
// (its table, records, rejected values, warning or error) and a line of "_rejected" for each value that went
// in empty. Each writer keeps its lines here and only renders them into its file.

#include "export/ExportResults.h"
#include "export/FormatRegistry.h"
#include "export/TypedExport.h"
#include "export/TypedValues.h"
#include "text/CodePage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct TFormResult;
struct TPlanItem;

// One line of "_forms". Texts are UTF-8; an empty text is written as NULL (or left out).
struct TFormsRow {
    const TFormRec* Form = nullptr;
    std::string Name;
    // The tables (sheets) that hold the form's rows in order: none for a form that got no table, more than
    // one for a form continued on further sheets.
    std::vector<std::string> Tables;
    std::string DataFile;
    char Selection = 'L';
    std::int64_t Records = 0;
    std::int64_t Rejected = 0;
    std::string Error;
    std::string Warning;
    // Texts that held a byte the code page leaves undefined (each written as its stand-in character).
    std::int64_t UndefinedTexts = 0;

    // The table that names the form: its first, or "" for none.
    const std::string& Table() const;
};

// One line of "_rejected".
struct TRejectedRow {
    std::string Form;
    std::string Table; // the table (sheet) the value's row went to; "" for none
    std::int64_t Record = 0;
    std::string Field;
    std::string StoredText;
    TRejectReason Reason = TRejectReason::None;
    std::string Detail; // ReasonText's detail
};

// What a form that fails after it began leaves in the file.
enum class TFailedForm {
    // Its rows stay (a script already streamed them): its line names the error and counts them. The line
    // of a form that failed before it began names no data file.
    KeepsItsRows,
    // Its table is dropped with its rejected values (the writer drops it): its line is that of a form that
    // failed before it began, with no table and no records, and names the form's data file.
    LosesItsRows,
};

class TFormsLedger {
public:
    // codePage: that of the data file names of forms that failed before they began.
    TFormsLedger(TFailedForm failed, TCodePage codePage) : failed_(failed), codePage_(codePage) {}

    // Opens the line of form, until EndForm or FormFailed.
    void BeginForm(const TTypedForm& form);
    // A table (sheet) of the open form, which its later rows and rejected values go to.
    void AddTable(std::string table);
    // One row, or so many rows, written into the open form's table.
    void CountRow() { ++forms_.back().Records; }
    void CountRows(std::int64_t rows) { forms_.back().Records += rows; }
    // A value of the open form that went in empty.
    void Rejected(const TTypedForm& form, const TRejectedValue& value);
    // Closes the open line with what the run counted.
    void EndForm(const TFormResult& result);
    // The line of a form that failed: the open one, when it is item's, or a new one named utf8Label.
    void FormFailed(const TPlanItem& item, const std::string& utf8Label, const std::string& error);

    // The table that names form (Table of its latest line), or "".
    std::string TableOf(const TTypedForm& form) const;

    const std::vector<TFormsRow>& Forms() const { return forms_; }
    const std::vector<TRejectedRow>& RejectedRows() const { return rejected_; }

private:
    TFailedForm failed_;
    TCodePage codePage_;
    std::vector<TFormsRow> forms_;
    std::vector<TRejectedRow> rejected_;
    bool open_ = false; // the last line is between BeginForm and EndForm or FormFailed
};

// A one-file writer whose forms and rejected values are kept by a ledger: the writer renders the forms'
// rows as they come and, at Commit, the ledger's lines.
class TLedgerWriter : public IOneFileWriter {
public:
    TLedgerWriter(TFailedForm failed, TCodePage codePage) : ledger_(failed, codePage) {}

    void Rejected(const TTypedForm& form, const TRejectedValue& value) override {
        ledger_.Rejected(form, value);
    }
    void EndForm(const TTypedForm& /*form*/, const TFormResult& result) final {
        CloseForm(false);
        ledger_.EndForm(result);
    }
    void FormFailed(const TPlanItem& item, const std::string& utf8Label, const std::string& error) final {
        CloseForm(true);
        ledger_.FormFailed(item, utf8Label, error);
    }
    std::string TableOf(const TTypedForm& form) const final { return ledger_.TableOf(form); }

protected:
    // Ends what the writer holds open for the current form (a COPY block, a sheet), if anything: after its
    // last row, or when it failed (before the ledger keeps or drops its line).
    virtual void CloseForm(bool failed) = 0;

    TFormsLedger& Ledger() { return ledger_; }
    const TFormsLedger& Ledger() const { return ledger_; }

    // Begins form in the ledger. False for a form of no column (and no "_deleted"), which gets no table, as
    // a table needs a column: the observer (if any) is told so.
    bool BeginFormTable(const TTypedForm& form, IExportObserver* observer) {
        ledger_.BeginForm(form);
        if (!form.Columns.empty() || form.WithDeleted) {
            return true;
        }
        if (observer != nullptr) {
            observer->Message("Warning: form " + form.Form->Name +
                              " has no exported fields; no table was written.");
        }
        return false;
    }

private:
    TFormsLedger ledger_;
};

} // namespace corvane
