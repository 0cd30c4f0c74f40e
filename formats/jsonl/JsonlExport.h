#pragma once
// Writing one form as JSON Lines: one JSON object per selected record, one record per line ("\n"), keys the
// column names of the typed export, values typed (numbers, strings, null), text in UTF-8.

#include "database/DEInfoRec.h"
#include "export/ExportResults.h"
#include "export/FormatRegistry.h"
#include "export/OutputTarget.h"
#include "export/TypedExport.h"
#include "export/TypedScan.h"
#include "export/TypedValues.h"
#include "text/CodePage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Appends a finite double as a JSON number in its shortest exact form ("0.1", "1e+36", "-0"); null for NaN
// and infinities, which JSON cannot hold.
void AppendJsonReal(std::string& out, double value);

// Appends one line of "_rejected.jsonl": {"form_name", "file_name", "record", "field_name", "stored_text",
// "reason"}; file the name of the form's file (two forms of one name have files of their own).
void AppendRejectedJsonLine(std::string& out, std::string_view form, std::string_view file,
                            std::int64_t record, std::string_view field, std::string_view storedText,
                            std::string_view reason);

// The lines of one form's rows: each an object of the columns' values under their names, then "_deleted"
// (false/true) when the form takes deleted records. A formatter of the typed scan, used by one thread.
class TJsonlLines final : public TRowFormatter {
public:
    explicit TJsonlLines(const TTypedForm& form);
    // Appends the line of one row (a value for each column) to out.
    void AppendLine(TRowText& out, const std::vector<TTypedValue>& values, bool deleted) const;
    void AppendRows(const TDecodedRows& rows, TRowText& out) override;

private:
    // What the lines take from the form's columns: made once, and shared by the copies of the formatter that
    // the threads of the scan use.
    struct TKeys {
        // Each column's name as a JSON string, then ':', one after the other, and bytes of slack after them:
        // a short key is copied in one go of a fixed size, its value then written over what came with it.
        std::string Bytes;
        std::vector<std::size_t> Ends; // where each key ends in Bytes
        std::string Deleted;           // the "_deleted" key, after a comma when there are columns
        std::size_t FixedBytes = 0;    // the most bytes of a line but its texts
    };

    // Writes the line at p, which has room for FixedBytes and six bytes for each byte of the texts.
    char* WriteLine(char* p, const std::vector<TTypedValue>& values, bool deleted) const;

    std::shared_ptr<const TKeys> keys_;
};

// One form's lines, written to out as the run's scan hands over its records. A value its column cannot hold
// is named to observer when the lines go to standard output (which holds nothing beside them), and appended
// to rejectedLines, the run's "_rejected.jsonl", otherwise. A failed write is the output's (result).
class TJsonlWriter final : public TTypedSink {
public:
    TJsonlWriter(IOutput& out, TFormResult& result, IExportObserver& observer, bool toStandardOutput,
                 std::string& rejectedLines);
    void Rejected(const TTypedForm& form, const TRejectedValue& value) override;
    void BeginForm(const TTypedForm& form) override;
    void Row(const TTypedForm& form, const std::vector<TTypedValue>& values, bool deleted) override;
    std::unique_ptr<TRowFormatter> MakeRowFormatter() const override;
    void RowsText(const TTypedForm& form, std::string_view text, std::int64_t rows) override;

private:
    IOutput& out_;
    TFormResult& result_;
    IExportObserver& observer_;
    bool toStandardOutput_;
    std::string& rejectedLines_;
    std::optional<TJsonlLines> lines_; // from BeginForm
    TRowText line_;
};

// Writes a run's rejectedLines as directory + "_rejected.jsonl" when there are any, and over an older file
// of an earlier run (which would otherwise list its values as this run's). A failure to write it counts as
// one failure of summary and is reported to observer.
void WriteRejectedJsonl(IOutputTarget& output, const std::string& directory, const std::string& rejectedLines,
                        IExportObserver& observer, TRunSummary& summary);

// Adds TOutputFormat::Jsonl to registry: a file per form, and the run's rejected values in
// "_rejected.jsonl" beside them.
void RegisterJsonlFormat(TFormatRegistry& registry);

} // namespace corvane
