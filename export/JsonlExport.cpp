/*
 * Writes JSON pieces: escaped strings, reals, typed values, and one-object lines for rejected
 * values. ExportFormJsonl runs a single form through RunExport in JSON Lines format and copies
 * that form's result into a TJsonlResult.
 */
#include "export/JsonlExport.h"

#include "export/ExportRun.h"
#include "export/NumberFormat.h"
#include "export/OutputFile.h"
#include "export/TypedExport.h"
#include "text/TextUtils.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace corvane {

namespace {

constexpr char kHex[] = "0123456789abcdef";

} // namespace

// Escapes quotes, backslashes and control bytes. Bytes of 0x80 and above pass through unchanged,
// so multibyte UTF-8 stays intact.
void AppendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\f':
            out += "\\f";
            continue;
        default:
            break;
        }
        if (b < 0x20 || b == 0x7F) {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendJsonReal(std::string& out, double value) {
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    // to_chars without a precision writes the shortest text that reads back as the same double,
    // which fits in 32 bytes.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void AppendJsonValue(std::string& out, const TTypedValue& value) {
    switch (value.Type) {
    case TValueType::Null:
        out += "null";
        return;
    case TValueType::Integer:
        AppendInteger(out, value.Integer);
        return;
    case TValueType::Real:
        AppendJsonReal(out, value.Real);
        return;
    case TValueType::Text:
        AppendJsonString(out, value.Text);
        return;
    }
}

void AppendRejectedJsonLine(std::string& out, std::string_view form, std::int64_t record,
                            std::string_view field, std::string_view storedText, std::string_view reason) {
    // Each call writes one complete object ending in a newline, so the output reads line by line
    // as JSON Lines.
    out += "{\"form_name\":";
    AppendJsonString(out, form);
    out += ",\"record\":" + std::to_string(record) + ",\"field_name\":";
    AppendJsonString(out, field);
    out += ",\"stored_text\":";
    AppendJsonString(out, storedText);
    out += ",\"reason\":";
    AppendJsonString(out, reason);
    out += "}\n";
}

TJsonlResult ExportFormJsonl(const std::string& formEntry, const std::string& destination,
                             TDEInfoRec& database, TCodePage codePage, char storedDateOrder,
                             std::ostream& messages, const TExportHost& host) {
    TExportOptions options;
    options.Format = TOutputFormat::Jsonl;
    options.Destination = destination;
    options.Encoding = codePage;
    THostObserver observer(host, messages);
    TRunSetup setup;
    setup.StoredDateOrder = storedDateOrder;
    const TRunResult run =
        RunExport(database, {ResolveFormEntry(database, formEntry)}, options, observer, setup);
    // The run was given one entry, so the first result is that form's.
    const TFormResult& form = run.Forms.front();
    TJsonlResult result;
    // When the run named no file, the name is built from the destination, the entry's stem and
    // ".jsonl".
    result.FileName = form.FileName.empty()
                          ? WithTrailingSeparator(destination) + SplitFormEntry(formEntry).Stem + ".jsonl"
                          : form.FileName;
    result.FormFound = form.Found;
    result.DataFileOpened = form.DataFileOpened;
    result.DataFileShort = form.DataFileShort;
    result.RecordsWritten = form.RecordsWritten;
    result.FileWritten = form.Written;
    // A form that was not found is only reported; any other error is rethrown, and the result
    // built so far is discarded.
    if (!form.Found) {
        messages << form.Error << '\n';
    } else if (form.ErrorObject) {
        std::rethrow_exception(form.ErrorObject);
    }
    return result;
}

} // namespace corvane
