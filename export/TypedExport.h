#pragma once
// What the export run's record scan hands the typed writers (SQLite, JSON Lines ...): one form's columns with
// unique names and types, and its selected records as rows of typed values, through a sink.

#include "database/DEInfoRec.h"
#include "export/FormExport.h"
#include "export/TypedValues.h"
#include "text/CodePage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The name of the column that flags deleted records, present when deleted records are exported.
inline constexpr std::string_view kDeletedColumn = "_deleted";

// A column of a typed form is a column of its plan: Name is its unique UTF-8 name, Type its typed type.
using TTypedColumn = TPlanColumn;

struct TTypedForm {
    const TFormRec* Form = nullptr;
    std::string Name;     // the form's name, UTF-8
    std::string DataFile; // the data file's name, UTF-8
    TFormEntry Entry;     // the form's name, file stem and selection letter (raw bytes)
    // The exported fields in the delimited export's column order, named by their heading names converted
    // to UTF-8. Names that would clash (compared without regard to ASCII case, as SQLite compares them) get
    // "_2", "_3" ... appended; an empty name becomes "column_<position>".
    std::vector<TTypedColumn> Columns;
    bool WithDeleted = false; // the selection takes deleted records: each row carries its deleted flag
};

// A value that the sink's target cannot hold: written there as NULL and handed to the sink on its own, so
// that it is never lost.
struct TRejectedValue {
    std::int64_t Record = 0; // the record's slot in the data file, counted from 1
    std::size_t Column = 0;  // its column in TTypedForm::Columns
    std::string StoredText;  // the value as stored, UTF-8 (RejectUnholdable)
    TRejectReason Reason = TRejectReason::None;
    std::string Detail; // NoCenturyCutoff: why it could not be read (ReasonText's detail)
};

struct TDecodedRows;
struct TRowText;

// Writes decoded rows (TypedScan.h) as a sink's text, on a worker thread of the scan; each worker has its
// own.
class TRowFormatter {
public:
    virtual ~TRowFormatter() = default;
    // Appends the text of the first rows.Rows rows to out.
    virtual void AppendRows(const TDecodedRows& rows, TRowText& out) = 0;
};

class TTypedSink {
public:
    virtual ~TTypedSink() = default;
    // What the target holds beyond the common types; asked once per form, after BeginForm.
    virtual TTypedLimits Limits() const { return {}; }
    // A value of the row that follows, which went in as NULL.
    virtual void Rejected(const TTypedForm& /*form*/, const TRejectedValue& /*value*/) {}
    // Once, before the first row.
    virtual void BeginForm(const TTypedForm& form) = 0;
    // One selected record: a value for each column, in column order.
    virtual void Row(const TTypedForm& form, const std::vector<TTypedValue>& values, bool deleted) = 0;
    // A sink that writes text: a formatter of its rows for one thread of the scan, asked after BeginForm
    // (once per worker thread, on the calling thread); the scan then hands the text to RowsText instead of
    // calling Row. nullptr (the default): the sink takes its rows by Row.
    virtual std::unique_ptr<TRowFormatter> MakeRowFormatter() const { return nullptr; }
    // The text of rows records that a formatter of MakeRowFormatter wrote, in slot order, after the Rejected
    // calls of their values.
    virtual void RowsText(const TTypedForm& /*form*/, std::string_view /*text*/, std::int64_t /*rows*/) {}
};

// The columns of a form as TTypedForm names them: the plan of the fields from firstField, names converted
// from codePage, in a database of no known version (a date's kind is then that of six characters; its
// typed type is the same either way). Reads the fields with GetFields, which may throw.
std::vector<TTypedColumn> TypedColumns(const TFieldRec* firstField, TCodePage codePage, bool withDeleted);

} // namespace corvane
