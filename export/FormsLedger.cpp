/*
 * Builds the lines of "_forms" and "_rejected" as a one-file writer's forms arrive. BeginForm
 * opens a line, AddTable and Rejected fill it, and EndForm closes it with the run's counts.
 * FormFailed either keeps the open line with its error or drops it with its rejected rows,
 * depending on the TFailedForm given at construction. AddTable, Rejected and the row counts write
 * to the last line without a check, so they need a BeginForm first.
 */
#include "export/FormsLedger.h"

#include "export/ExportPlan.h"
#include "export/ExportResults.h"

namespace corvane {

const std::string& TFormsRow::Table() const {
    // A static empty string lets Table return a reference even when there is no table.
    static const std::string kNone;
    return Tables.empty() ? kNone : Tables.front();
}

void TFormsLedger::BeginForm(const TTypedForm& form) {
    TFormsRow& row = forms_.emplace_back();
    row.Form = form.Form;
    row.Name = form.Name;
    row.DataFile = form.DataFile;
    row.Selection = form.Entry.Selection;
    open_ = true;
}

void TFormsLedger::AddTable(std::string table) {
    forms_.back().Tables.push_back(std::move(table));
}

void TFormsLedger::Rejected(const TTypedForm& form, const TRejectedValue& value) {
    TFormsRow& row = forms_.back();
    ++row.Rejected;
    // Takes the latest table, so values after a continuation sheet point to that sheet.
    rejected_.push_back({row.Name, row.Tables.empty() ? std::string() : row.Tables.back(), value.Record,
                         form.Columns[value.Column].Name, value.StoredText, value.Reason, value.Detail});
}

void TFormsLedger::EndForm(const TFormResult& result) {
    // Does nothing after FormFailed or without an open line.
    if (!open_) {
        return;
    }
    open_ = false;
    // The records the scan took, also for a form without a table, which counted no row of its own.
    forms_.back().Records = result.RecordsWritten;
    forms_.back().Warning = result.Warning;
    forms_.back().UndefinedTexts = result.UndefinedTexts;
}

void TFormsLedger::FormFailed(const TPlanItem& item, const std::string& utf8Label, const std::string& error) {
    if (open_ && forms_.back().Form == item.Form) {
        open_ = false;
        if (failed_ == TFailedForm::KeepsItsRows) {
            forms_.back().Error = error;
            return;
        }
        // A form's rejected rows are the last ones added, so trimming by its count removes exactly
        // those: 30 rows with 4 from this form leave 26.
        rejected_.resize(rejected_.size() - static_cast<std::size_t>(forms_.back().Rejected));
        forms_.pop_back();
    }
    // From here on, the failure gets a fresh line, like a form that failed before it began.
    open_ = false;
    TFormsRow& row = forms_.emplace_back();
    row.Form = item.Form;
    row.Name = utf8Label;
    row.Selection = item.Selection;
    row.Error = error;
    // Only LosesItsRows names the data file, converted from the ledger's code page to UTF-8.
    if (failed_ == TFailedForm::LosesItsRows && item.Form != nullptr) {
        row.DataFile = ToUtf8(item.Form->DataFile, codePage_);
    }
}

std::string TFormsLedger::TableOf(const TTypedForm& form) const {
    // Searches from the end, so the latest line of a repeated form wins.
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) {
        if (it->Form == form.Form) {
            return it->Table();
        }
    }
    return {};
}

} // namespace corvane
