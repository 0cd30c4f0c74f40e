#include "formats/jsonl/JsonlExport.h"

#include "export/ExportRun.h"
#include "export/FormatRegistry.h"
#include "export/NumberFormat.h"
#include "export/OutputFile.h"
#include "export/TypedExport.h"
#include "export/TypedScan.h"
#include "text/TextUtils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace corvane {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The bytes a JSON string cannot hold as they are: the quote, the backslash, control characters and DEL.
constexpr std::array<bool, 256> kJsonEscaped = [] {
    std::array<bool, 256> escaped{};
    for (int b = 0; b < 0x20; ++b) {
        escaped[b] = true;
    }
    escaped['"'] = escaped['\\'] = escaped[0x7F] = true;
    return escaped;
}();

} // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    // Runs of bytes that stand as they are are appended whole.
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t end = i;
        while (end < utf8.size() && !kJsonEscaped[static_cast<unsigned char>(utf8[end])]) {
            ++end;
        }
        out.append(utf8.data() + i, end - i);
        if (end == utf8.size()) {
            break;
        }
        const char c = utf8[end];
        const auto b = static_cast<unsigned char>(c);
        i = end + 1;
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
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    out += '"';
}

void AppendJsonReal(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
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

TJsonlWriter::TJsonlWriter(IOutput& out, TFormResult& result, IExportObserver& observer,
                           bool toStandardOutput, std::string& rejectedLines)
    : out_(out), result_(result), observer_(observer), toStandardOutput_(toStandardOutput),
      rejectedLines_(rejectedLines) {}

void TJsonlWriter::Rejected(const TTypedForm& form, const TRejectedValue& value) {
    if (toStandardOutput_) {
        // Standard output holds one form's lines and nothing beside them: each value is named here.
        observer_.Message("Warning: form " + result_.Label + ": record " + std::to_string(value.Record) +
                          ", field " + form.Columns[value.Column].Name + ": \"" + value.StoredText +
                          "\" went in as null (" + ReasonText(value.Reason, 0) + ")");
        return;
    }
    AppendRejectedJsonLine(rejectedLines_, form.Name, value.Record, form.Columns[value.Column].Name,
                           value.StoredText, ReasonText(value.Reason, 0));
}

void TJsonlWriter::BeginForm(const TTypedForm& form) {
    keys_.clear();
    withDeleted_ = form.WithDeleted;
    for (const TTypedColumn& column : form.Columns) {
        std::string key;
        AppendJsonString(key, column.Name);
        key += ':';
        keys_.push_back(std::move(key));
    }
}

namespace {

// Appends the line of one row: the values under their keys, then "_deleted" when the form takes deleted
// records.
void AppendJsonLine(std::string& out, const std::vector<std::string>& keys,
                    const std::vector<TTypedValue>& values, bool withDeleted, bool deleted) {
    out += '{';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        out += keys[i];
        AppendJsonValue(out, values[i]);
    }
    if (withDeleted) {
        out += values.empty() ? "" : ",";
        AppendJsonString(out, kDeletedColumn);
        out += deleted ? ":true" : ":false";
    }
    out += "}\n";
}

// The most bytes WriteJsonValue writes for a value other than a text: a 64-bit integer (20), the shortest
// form of a double (at most 24), null.
constexpr std::size_t kJsonNumberBytes = 32;

// AppendJsonString at p, which has room for 6 * utf8.size() + 2 bytes; returns the end.
char* WriteJsonString(char* p, std::string_view utf8) {
    *p++ = '"';
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (!kJsonEscaped[b]) {
            *p++ = c;
            continue;
        }
        *p++ = '\\';
        switch (c) {
        case '"':
        case '\\':
            *p++ = c;
            continue;
        case '\n':
            *p++ = 'n';
            continue;
        case '\r':
            *p++ = 'r';
            continue;
        case '\t':
            *p++ = 't';
            continue;
        case '\b':
            *p++ = 'b';
            continue;
        case '\f':
            *p++ = 'f';
            continue;
        default:
            break;
        }
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = kHex[b >> 4];
        *p++ = kHex[b & 0x0F];
    }
    *p++ = '"';
    return p;
}

char* WriteNull(char* p) {
    constexpr std::string_view kNull = "null";
    return std::copy(kNull.begin(), kNull.end(), p);
}

// AppendJsonValue at p, which has room for kJsonNumberBytes, or 6 * the text's size + 2 for a text.
char* WriteJsonValue(char* p, const TTypedValue& value) {
    switch (value.Type) {
    case TValueType::Null:
        break;
    case TValueType::Integer:
        return std::to_chars(p, p + kJsonNumberBytes, value.Integer).ptr;
    case TValueType::Real:
        if (!std::isfinite(value.Real)) {
            break;
        }
        return std::to_chars(p, p + kJsonNumberBytes, value.Real).ptr;
    case TValueType::Text:
        return WriteJsonString(p, value.Text);
    }
    return WriteNull(p);
}

// The lines of rows, written straight into the batch's text: each line's room is made once, from a bound
// of its bytes.
class TJsonlRowFormatter final : public TRowFormatter {
public:
    TJsonlRowFormatter(std::vector<std::string> keys, bool withDeleted) : keys_(std::move(keys)) {
        fixedBytes_ = 3; // '{', '}', '\n'
        for (const std::string& key : keys_) {
            fixedBytes_ += 1 + key.size() + kJsonNumberBytes;
        }
        if (withDeleted) {
            AppendJsonString(deleted_, kDeletedColumn);
            deleted_.insert(0, keys_.empty() ? "" : ",");
            fixedBytes_ += deleted_.size() + 6;
        }
    }

    void AppendRows(const TDecodedRows& rows, TRowText& out) override {
        for (std::size_t r = 0; r < rows.Rows; ++r) {
            const std::vector<TTypedValue>& values = rows.Values[r];
            std::size_t bound = fixedBytes_;
            for (const TTypedValue& value : values) {
                if (value.Type == TValueType::Text) {
                    bound += 6 * value.Text.size() + 2;
                }
            }
            char* p = out.Room(bound);
            *p++ = '{';
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (i != 0) {
                    *p++ = ',';
                }
                p = std::copy(keys_[i].begin(), keys_[i].end(), p);
                p = WriteJsonValue(p, values[i]);
            }
            if (!deleted_.empty()) {
                p = std::copy(deleted_.begin(), deleted_.end(), p);
                const std::string_view flag = rows.Deleted[r] != 0 ? ":true" : ":false";
                p = std::copy(flag.begin(), flag.end(), p);
            }
            *p++ = '}';
            *p++ = '\n';
            out.End(p);
        }
    }

private:
    std::vector<std::string> keys_;
    std::string deleted_; // the "_deleted" key with the comma before it, when deleted records are taken
    std::size_t fixedBytes_ = 0;
};

} // namespace

void TJsonlWriter::Row(const TTypedForm& form, const std::vector<TTypedValue>& values, bool deleted) {
    line_.clear();
    AppendJsonLine(line_, keys_, values, form.WithDeleted, deleted);
    OnOutput(result_, [&] { out_.Write(line_); });
}

std::unique_ptr<TRowFormatter> TJsonlWriter::MakeRowFormatter() const {
    return std::make_unique<TJsonlRowFormatter>(keys_, withDeleted_);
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
    const TFormResult& form = run.Forms.front();
    TJsonlResult result;
    result.FileName = form.FileName.empty()
                          ? WithTrailingSeparator(destination) + SplitFormEntry(formEntry).Stem + ".jsonl"
                          : form.FileName;
    result.FormFound = form.Found;
    result.DataFileOpened = form.DataFileOpened;
    result.DataFileShort = form.DataFileShort;
    result.RecordsWritten = form.RecordsWritten;
    result.FileWritten = form.Written;
    if (!form.Found) {
        messages << form.Error << '\n';
    } else if (form.ErrorObject) {
        std::rethrow_exception(form.ErrorObject);
    }
    return result;
}

} // namespace corvane
