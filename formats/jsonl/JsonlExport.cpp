#include "formats/jsonl/JsonlExport.h"

#include "export/ExportRun.h"
#include "export/FormatRegistry.h"
#include "export/NumberFormat.h"
#include "export/OutputFile.h"
#include "export/TypedExport.h"
#include "export/TypedScan.h"
#include "text/JsonString.h"
#include "text/TextUtils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace corvane {

namespace {

// The bytes of a column's key copied in one go (the room of its value, at least kJsonNumberBytes, is written
// over after it).
constexpr std::size_t kKeyCopyBytes = 32;

// The most bytes a number, null, date or time takes: a 64-bit integer (20), the shortest form of a double (at
// most 24).
constexpr std::size_t kJsonNumberBytes = 32;

// The writers below write at p, which has room for the bound of what they write, and return the end.

char* WriteJsonReal(char* p, double value) {
    if (!std::isfinite(value)) {
        constexpr std::string_view kNull = "null";
        return std::copy(kNull.begin(), kNull.end(), p);
    }
    return ShortestChars(p, p + kJsonNumberBytes, value).ptr;
}

char* WriteJsonValue(char* p, const TTypedValue& value) {
    switch (value.Type) {
    case TValueType::Null:
        break;
    case TValueType::Integer:
        return std::to_chars(p, p + kJsonNumberBytes, value.Integer).ptr;
    case TValueType::Real:
        if (value.Places >= 0) {
            return ShortestChars(p, p + kJsonNumberBytes, value.Real, value.Decimal()).ptr;
        }
        return WriteJsonReal(p, value.Real);
    case TValueType::Text:
        return WriteJsonString(p, value.Text);
    case TValueType::Date:
        *p++ = '"';
        p = WriteIsoDate(p, value.Date());
        *p++ = '"';
        return p;
    case TValueType::Time:
        *p++ = '"';
        p = WriteIsoTime(p, value.Integer);
        *p++ = '"';
        return p;
    }
    return WriteJsonReal(p, std::numeric_limits<double>::quiet_NaN());
}

// Appends what write writes, given room for bound bytes, to out.
template <class Write> void AppendWritten(std::string& out, std::size_t bound, Write write) {
    const std::size_t size = out.size();
    out.resize(size + bound);
    const char* end = write(out.data() + size);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

} // namespace

void AppendJsonReal(std::string& out, double value) {
    AppendWritten(out, kJsonNumberBytes, [value](char* p) { return WriteJsonReal(p, value); });
}

void AppendRejectedJsonLine(std::string& out, std::string_view form, std::string_view file,
                            std::int64_t record, std::string_view field, std::string_view storedText,
                            std::string_view reason) {
    out += "{\"form_name\":";
    AppendJsonString(out, form);
    out += ",\"file_name\":";
    AppendJsonString(out, file);
    out += ",\"record\":";
    AppendWritten(out, kJsonNumberBytes,
                  [record](char* p) { return std::to_chars(p, p + kJsonNumberBytes, record).ptr; });
    out += ",\"field_name\":";
    AppendJsonString(out, field);
    out += ",\"stored_text\":";
    AppendJsonString(out, storedText);
    out += ",\"reason\":";
    AppendJsonString(out, reason);
    out += "}\n";
}

TJsonlLines::TJsonlLines(const TTypedForm& form) {
    auto keys = std::make_shared<TKeys>();
    // Room for the most each key takes while it is written: its bound and the ':'.
    std::size_t room = kKeyCopyBytes;
    for (const TTypedColumn& column : form.Columns) {
        room += JsonStringBound(column.Name) + 1;
    }
    keys->Bytes.reserve(room);
    keys->Ends.reserve(form.Columns.size());
    keys->FixedBytes = 3; // '{', '}', '\n'
    for (const TTypedColumn& column : form.Columns) {
        const std::size_t start = keys->Bytes.size();
        AppendJsonString(keys->Bytes, column.Name);
        keys->Bytes += ':';
        keys->Ends.push_back(keys->Bytes.size());
        keys->FixedBytes += 1 + (keys->Bytes.size() - start) + kJsonNumberBytes;
    }
    keys->Bytes.append(kKeyCopyBytes, '\0');
    if (form.WithDeleted) {
        // The name needs no escape.
        keys->Deleted = form.Columns.empty() ? "\"" : ",\"";
        keys->Deleted += kDeletedColumn;
        keys->Deleted += '"';
        keys->FixedBytes += keys->Deleted.size() + 6;
    }
    keys_ = std::move(keys);
}

char* TJsonlLines::WriteLine(char* p, const std::vector<TTypedValue>& values, bool deleted) const {
    *p++ = '{';
    const TKeys& keys = *keys_;
    const char* bytes = keys.Bytes.data();
    std::size_t start = 0;
    for (std::size_t i = 0; i < values.size() && i < keys.Ends.size(); ++i) {
        if (i != 0) {
            *p++ = ',';
        }
        // Every column's room is at least its key and kJsonNumberBytes: a short key is copied whole in one
        // go of kKeyCopyBytes.
        const std::size_t size = keys.Ends[i] - start;
        if (size <= kKeyCopyBytes) {
            std::memcpy(p, bytes + start, kKeyCopyBytes);
        } else {
            std::memcpy(p, bytes + start, size);
        }
        p += size;
        start = keys.Ends[i];
        p = WriteJsonValue(p, values[i]);
    }
    if (!keys.Deleted.empty()) {
        p = std::copy(keys.Deleted.begin(), keys.Deleted.end(), p);
        const std::string_view flag = deleted ? ":true" : ":false";
        p = std::copy(flag.begin(), flag.end(), p);
    }
    *p++ = '}';
    *p++ = '\n';
    return p;
}

void TJsonlLines::AppendLine(TRowText& out, const std::vector<TTypedValue>& values, bool deleted) const {
    std::size_t textBytes = 0;
    for (const TTypedValue& value : values) {
        if (value.Type == TValueType::Text) {
            textBytes += value.Text.size();
        }
    }
    out.End(WriteLine(out.Room(keys_->FixedBytes + 6 * textBytes), values, deleted));
}

void TJsonlLines::AppendRows(const TDecodedRows& rows, TRowText& out) {
    const std::size_t fixedBytes = keys_->FixedBytes;
    for (std::size_t r = 0; r < rows.Rows; ++r) {
        // The line's room is made once, from a bound of its bytes (a text at most six bytes a byte, its
        // quotes within the room of a number); the values are written straight into it.
        out.End(
            WriteLine(out.Room(fixedBytes + 6 * rows.TextBytes[r]), rows.Values[r], rows.Deleted[r] != 0));
    }
}

TJsonlWriter::TJsonlWriter(IOutput& out, TFormResult& result, IExportObserver& observer,
                           bool toStandardOutput, std::string& rejectedLines)
    : out_(out), result_(result), observer_(observer), toStandardOutput_(toStandardOutput),
      rejectedLines_(rejectedLines) {}

void TJsonlWriter::Rejected(const TTypedForm& form, const TRejectedValue& value) {
    if (toStandardOutput_) {
        // Standard output holds one form's lines and nothing beside them: each value is named here.
        observer_.Message("Warning: form " + result_.Label + ": record " + std::to_string(value.Record) +
                          ", field " + form.Columns[value.Column].Name + ": \"" + value.StoredText +
                          "\" went in as null (" + ReasonText(value.Reason, 0, value.Detail) + ")");
        return;
    }
    const std::string_view file = result_.FileName;
    AppendRejectedJsonLine(rejectedLines_, form.Name, file.substr(file.find_last_of("/\\") + 1), value.Record,
                           form.Columns[value.Column].Name, value.StoredText,
                           ReasonText(value.Reason, 0, value.Detail));
}

void TJsonlWriter::BeginForm(const TTypedForm& form) {
    lines_.emplace(form);
}

void TJsonlWriter::Row(const TTypedForm& /*form*/, const std::vector<TTypedValue>& values, bool deleted) {
    line_.Size = 0;
    lines_->AppendLine(line_, values, deleted);
    OnOutput(result_, [&] { out_.Write(line_.View()); });
}

std::unique_ptr<TRowFormatter> TJsonlWriter::MakeRowFormatter() const {
    return std::make_unique<TJsonlLines>(*lines_);
}

void TJsonlWriter::RowsText(const TTypedForm& /*form*/, std::string_view text, std::int64_t /*rows*/) {
    OnOutput(result_, [&] { out_.Write(text); });
}

// The run's "_rejected.jsonl": written when a value was rejected, and over an older one from an earlier run
// (which would otherwise list values of that run as this one's); a run that rejected none leaves no new file.
void WriteRejectedJsonl(IOutputTarget& output, const std::string& directory, const std::string& rejectedLines,
                        IExportObserver& observer, TRunSummary& summary) {
    const std::string name = directory + std::string(kRejectedJsonlFile);
    const bool older = output.WritesFiles() && FileModificationTime(name).has_value();
    if (rejectedLines.empty() && !older) {
        return;
    }
    try {
        std::unique_ptr<IOutput> out = output.Create(name);
        out->Write(rejectedLines);
        out->Commit();
    } catch (const std::exception& error) {
        ++summary.Failed;
        observer.Message("Error: " + name + " could not be written: " + DescribeError(error));
    }
}

void RegisterJsonlFormat(TFormatRegistry& registry) {
    registry.Add({.Format = TOutputFormat::Jsonl,
                  .Title = "JSON Lines",
                  .Help = "JSON Lines: a file <form>.jsonl per form",
                  .Extension = "jsonl",
                  .PerForm = ExportJsonlForm,
                  .Streams = true,
                  .RunFile = kRejectedJsonlFile,
                  .RunEnd = EndJsonlRun});
}

} // namespace corvane
