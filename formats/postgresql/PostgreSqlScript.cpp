/*
 * Writes one SQL script for psql that loads the forms into PostgreSQL. The script opens with the
 * encoding settings and BEGIN, then creates "_forms" and "_rejected". Each form then gets a CREATE
 * TABLE and a COPY ... FROM stdin block whose lines are its rows in COPY text format. The script
 * ends with COPY blocks for the ledger's forms and rejected rows, then COMMIT. TPostgreSqlWriter
 * collects the script in a buffer and writes it out once the buffer reaches 64 KiB. Rows come
 * either one at a time through Row, or through RowsText as text already made by a
 * TCopyRowFormatter built from the writer's current column types. Rows that arrive while no COPY
 * block is open are neither written nor counted.
 */
#include "formats/postgresql/PostgreSqlScript.h"

#include "export/FormsLedger.h"
#include "export/NumberFormat.h"
#include "export/Outputs.h"
#include "export/TypedScan.h"
#include "text/ByteWords.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace corvane {

namespace {

// 64 << 10 is 65536 bytes, the buffer size at which Row and RowsText hand the buffer to the
// output.
constexpr std::size_t kFlushBytes = std::size_t{64} << 10;
// COPY text's marker for a null value.
constexpr std::string_view kNull = "\\N";

// The bytes that AppendCopyText escapes or leaves out.
constexpr bool IsCopySpecial(char c) {
    return c == '\\' || c == '\t' || c == '\n' || c == '\r' || c == '\0';
}

// 32 bytes hold any 64-bit integer; the longest, the minimum, takes 20 characters.
template <typename T> void AppendNumber(std::string& out, T value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The most bytes a whole number, the shortest form of a double or \N takes.
constexpr std::size_t kCopyNumberBytes = 32;
// The most bytes a numeric value takes: the largest double (309 digits) with the largest scale (1000
// decimals).
constexpr std::size_t kCopyNumericBytes = 1400;

// The most bytes the COPY text of value in a column of type takes: a text at most doubled by its escapes.
std::size_t CopyValueBound(const TTypedValue& value, const TPostgreSqlType& type) {
    if (value.Type == TValueType::Text) {
        // Each byte becomes at most two (a backslash and a letter), and a NUL becomes none; the
        // extra 32 cover a column type that writes \N or a number instead. For example, "a\tb" is
        // given room for 6 + 32 = 38 bytes and takes 4.
        return 2 * value.Text.size() + kCopyNumberBytes;
    }
    // A non-text value in a numeric column may take up to FixedChars' length; in any other column
    // it takes a number's length or \N.
    return type.Kind == TPostgreSqlKind::Numeric ? kCopyNumericBytes : kCopyNumberBytes;
}

// The writers below write at p, which has room for the bound of what they write, and return the end.

char* WriteNull(char* p) {
    return std::copy(kNull.begin(), kNull.end(), p);
}

char* WriteNumber(char* p, std::int64_t value) {
    return std::to_chars(p, p + kCopyNumberBytes, value).ptr;
}

// Each special byte except NUL becomes two bytes, so the output is never more than twice the
// input.
char* WriteCopyByte(char* p, char c) {
    if (!IsCopySpecial(c)) {
        *p++ = c;
        return p;
    }
    switch (c) {
    case '\\':
        *p++ = '\\';
        *p++ = '\\';
        break;
    case '\t':
        *p++ = '\\';
        *p++ = 't';
        break;
    case '\n':
        *p++ = '\\';
        *p++ = 'n';
        break;
    case '\r':
        *p++ = '\\';
        *p++ = 'r';
        break;
    // A NUL is dropped: nothing is written for it.
    default: // NUL
        break;
    }
    return p;
}

// Whether a byte of word is one that IsCopySpecial names.
constexpr bool AnyCopySpecial(std::uint64_t word) {
    // The test WriteEscapedWords receives, paired with WriteCopyByte as the writer for single
    // bytes.
    return AnyByteIs(word, '\\') || AnyByteIs(word, '\t') || AnyByteIs(word, '\n') || AnyByteIs(word, '\r') ||
           AnyByteIs(word, '\0');
}

char* WriteCopyText(char* p, std::string_view text) {
    return WriteEscapedWords(
        p, text, [](std::uint64_t word) { return AnyCopySpecial(word); },
        [](char* out, char c) { return WriteCopyByte(out, c); });
}

char* WriteWhole(char* p, const TTypedValue& value, std::int64_t min, std::int64_t max) {
    // An integer out of the column's range becomes \N. For example, 40000 in a SmallInt column
    // (-32768..32767) becomes \N.
    if (value.Type != TValueType::Integer || value.Integer < min || value.Integer > max) {
        // A Real here is a whole number beyond 64 bits, which no integer column holds.
        return WriteNull(p);
    }
    return WriteNumber(p, value.Integer);
}

// Writes the value with type.Scale decimals. If the result has more whole digits than numeric(p,s)
// allows, it writes \N instead, so the load is not refused.
char* WriteNumeric(char* p, const TTypedValue& value, const TPostgreSqlType& type) {
    double v = 0;
    TKnownDecimal decimal;
    if (value.Type == TValueType::Real) {
        v = value.Real;
        decimal = value.Decimal();
    } else if (value.Type == TValueType::Integer && type.Scale == 0) {
        // Every digit: a double would round a whole number past 2^53.
        return WriteNumber(p, value.Integer);
    } else if (value.Type == TValueType::Integer) {
        // A scaled column takes the integer through a double, which may round a value past 2^53.
        v = static_cast<double>(value.Integer);
    } else {
        return WriteNull(p);
    }
    const auto written = FixedChars(p, p + kCopyNumericBytes, v, type.Scale, decimal);
    // A value FixedChars cannot write becomes \N.
    if (written.ec != std::errc()) {
        return WriteNull(p);
    }
    // numeric(p,s) refuses a value of more than p - s integer digits, and the refusal would end the load;
    // no double has more than 309.
    constexpr int kMostWholeDigits = 309;
    // A precision of 0 sets no limit on whole digits, and a limit of 309 or more cannot be passed
    // by any double.
    if (type.Precision == 0 || type.Precision - type.Scale >= kMostWholeDigits) {
        return written.ptr;
    }
    const std::string_view text(p, static_cast<std::size_t>(written.ptr - p));
    const std::size_t sign = text[0] == '-' ? 1 : 0;
    const std::size_t point = text.find('.');
    // Counts the digits before the '.' (or all of them when there is no point), not counting a
    // leading '-'. With numeric(5,2), "1234.50" has 4 whole digits, more than 5 - 2 = 3, so it
    // becomes \N.
    const std::size_t intDigits = (point == std::string_view::npos ? text.size() : point) - sign;
    // A lone 0 before the point is not a whole digit, so "0.50" still fits numeric(2,2), where p -
    // s is 0.
    const bool zero = intDigits == 1 && text[sign] == '0';
    if (type.Precision != 0 && !zero && intDigits > static_cast<std::size_t>(type.Precision - type.Scale)) {
        return WriteNull(p);
    }
    return written.ptr;
}

char* WriteFloating(char* p, const TTypedValue& value) {
    if (value.Type == TValueType::Real) {
        return ShortestChars(p, p + kCopyNumberBytes, value.Real, value.Decimal()).ptr;
    }
    if (value.Type == TValueType::Integer) {
        // An integer keeps all its digits, even in a real or double column.
        return WriteNumber(p, value.Integer);
    }
    return WriteNull(p);
}

char* WriteCopyValue(char* p, const TTypedValue& value, const TPostgreSqlType& type) {
    // A null becomes \N whatever the column's type.
    if (value.Type == TValueType::Null) {
        return WriteNull(p);
    }
    switch (type.Kind) {
    case TPostgreSqlKind::SmallInt:
        return WriteWhole(p, value, std::numeric_limits<std::int16_t>::min(),
                          std::numeric_limits<std::int16_t>::max());
    case TPostgreSqlKind::Integer:
        return WriteWhole(p, value, std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::int32_t>::max());
    case TPostgreSqlKind::BigInt:
        return WriteWhole(p, value, std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::max());
    case TPostgreSqlKind::Numeric:
        return WriteNumeric(p, value, type);
    case TPostgreSqlKind::Real:
    case TPostgreSqlKind::Double:
        return WriteFloating(p, value);
    case TPostgreSqlKind::Date:
        return value.Type == TValueType::Date ? WriteIsoDate(p, value.Date()) : WriteNull(p);
    case TPostgreSqlKind::Time:
        // 24:00:00, the end of a day, is a time of PostgreSQL's.
        return value.Type == TValueType::Time ? WriteIsoTime(p, value.Integer) : WriteNull(p);
    case TPostgreSqlKind::Text:
        break;
    }
    // Only text columns get this far. Texts are escaped, dates and times are written in ISO form,
    // and integers and reals go through WriteFloating.
    switch (value.Type) {
    case TValueType::Text:
        return WriteCopyText(p, value.Text);
    case TValueType::Date:
        return WriteIsoDate(p, value.Date());
    case TValueType::Time:
        return WriteIsoTime(p, value.Integer);
    case TValueType::Null:
    case TValueType::Integer:
    case TValueType::Real:
        break;
    }
    return WriteFloating(p, value);
}

// Appends what write writes, given room for bound bytes, to out.
template <class Write> void AppendWritten(std::string& out, std::size_t bound, Write write) {
    // Grows out by bound, writes into the new room, then shrinks out to where the writer stopped.
    // The writer must stay within bound, and the pointer it gets is taken after the resize.
    const std::size_t size = out.size();
    out.resize(size + bound);
    const char* end = write(out.data() + size);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

// The most bytes the line of values takes (the tabs, the deleted flag and the line feed included).
std::size_t CopyLineBound(const std::vector<TTypedValue>& values, const std::vector<TPostgreSqlType>& types) {
    // The 3 cover the deleted flag, its tab and the line feed. Each column adds its tab and its
    // value's bound. For an integer and the text "ab": 3 + (1 + 32) + (1 + 4 + 32) = 73.
    std::size_t bound = 3;
    // Only as many values as there are types are counted, as WriteCopyLine writes.
    for (std::size_t i = 0; i < values.size() && i < types.size(); ++i) {
        bound += 1 + CopyValueBound(values[i], types[i]);
    }
    return bound;
}

// Writes the line of one row in the form's COPY block: the values in their columns' types, then the deleted
// flag when the form takes deleted records.
char* WriteCopyLine(char* p, const std::vector<TTypedValue>& values,
                    const std::vector<TPostgreSqlType>& types, bool withDeleted, bool deleted) {
    for (std::size_t i = 0; i < values.size() && i < types.size(); ++i) {
        if (i != 0) {
            *p++ = '\t';
        }
        p = WriteCopyValue(p, values[i], types[i]);
    }
    if (withDeleted) {
        // The flag has no tab before it when the form has no column types.
        if (!types.empty()) {
            *p++ = '\t';
        }
        *p++ = deleted ? 't' : 'f';
    }
    *p++ = '\n';
    return p;
}

void AppendCopyLine(std::string& out, const std::vector<TTypedValue>& values,
                    const std::vector<TPostgreSqlType>& types, bool withDeleted, bool deleted) {
    AppendWritten(out, CopyLineBound(values, types),
                  [&](char* p) { return WriteCopyLine(p, values, types, withDeleted, deleted); });
}

// Turns a batch of decoded rows into COPY lines. It uses the column types and flags the writer had
// when it was made, and writes nothing when no COPY block was open then.
class TCopyRowFormatter final : public TRowFormatter {
public:
    TCopyRowFormatter(std::vector<TPostgreSqlType> types, bool copyOpen, bool withDeleted)
        : types_(std::move(types)), copyOpen_(copyOpen), withDeleted_(withDeleted) {
        // Matches CopyLineBound without the texts. Every non-numeric column gets 32 bytes, which
        // is what CopyValueBound adds on top of twice a text's size, so fixedBytes_ + 2 *
        // TextBytes[r] covers the whole line.
        fixedBytes_ = 3;
        for (const TPostgreSqlType& type : types_) {
            fixedBytes_ += 1 + (type.Kind == TPostgreSqlKind::Numeric ? kCopyNumericBytes : kCopyNumberBytes);
        }
    }

    void AppendRows(const TDecodedRows& rows, TRowText& out) override {
        if (!copyOpen_) {
            return;
        }
        for (std::size_t r = 0; r < rows.Rows; ++r) {
            // The line's room is made once, from a bound of its bytes (CopyLineBound's, from the row's text
            // bytes); the values are written straight into it.
            char* p = out.Room(fixedBytes_ + 2 * rows.TextBytes[r]);
            // A nonzero Deleted entry writes 't' as the flag, zero writes 'f'.
            out.End(WriteCopyLine(p, rows.Values[r], types_, withDeleted_, rows.Deleted[r] != 0));
        }
    }

private:
    std::vector<TPostgreSqlType> types_;
    bool copyOpen_;
    bool withDeleted_;
    std::size_t fixedBytes_ = 0; // the most bytes of a line but its texts
};

class TPostgreSqlWriter final : public TLedgerWriter {
public:
    // The whole script sits between BEGIN and COMMIT, so "_forms" and "_rejected" are created
    // before any form.
    TPostgreSqlWriter(const std::string& fileName, const TOneFileContext& context)
        : TLedgerWriter(TFailedForm::KeepsItsRows, context.CodePage),
          version_(context.Database != nullptr ? context.Database->GetVersion() : 0),
          codePage_(CodePageName(context.CodePage)) {
        if (context.Options != nullptr) {
            schema_ = context.Options->Schema;
            drop_ = context.Options->DropTables;
        }
        // Without an output target in the context, the script goes to a file named fileName.
        output_ = context.Output != nullptr ? context.Output->Create(fileName)
                                            : TFileOutputTarget().Create(fileName);
        buffer_ += "-- Written by Corvane. Load it with: psql -v ON_ERROR_STOP=1 -f FILE\n"
                   "SET client_encoding = 'UTF8';\n"
                   "SET standard_conforming_strings = on;\n"
                   "BEGIN;\n";
        if (!schema_.empty()) {
            buffer_ += "CREATE SCHEMA IF NOT EXISTS ";
            AppendQuotedSqlIdentifier(buffer_, schema_);
            buffer_ += ";\n";
        }
        AppendPostgreSqlFormsTable(buffer_, QualifiedTable(kFormsTableName), drop_);
        AppendPostgreSqlRejectedTable(buffer_, QualifiedTable(kRejectedTableName), drop_);
    }

    void BeginForm(const TTypedForm& form) override {
        // Closes the previous form's COPY block before this form's statements follow.
        EndCopy();
        Ledger().BeginForm(form);
        withDeleted_ = form.WithDeleted;
        types_.clear();
        // No table and no open block here, so Row and RowsText drop this form's rows.
        if (form.Columns.empty() && !form.WithDeleted) {
            // A table needs a column; the form is listed in "_forms" without one.
            return;
        }
        // tables_ starts with the two ledger tables, so a form named like one of them gets another
        // name, at most kPostgreSqlNameBytes long.
        const std::string name = UniqueTableName(form.Name, tables_, kPostgreSqlNameBytes);
        Ledger().AddTable(name);
        // The view stays valid only until the next QualifiedTable call, and none comes before its
        // last use below.
        const std::string_view table = QualifiedTable(name);
        const TSqlColumnNames columns(form, kPostgreSqlNameBytes);
        const std::vector<std::string_view>& names = columns.Names();
        buffer_ += '\n';
        AppendPostgreSqlCreateTable(buffer_, table, form, names, drop_);
        buffer_ += "COPY ";
        buffer_ += table;
        buffer_ += " (";
        for (std::size_t i = 0; i < names.size(); ++i) {
            buffer_ += i == 0 ? "" : ", ";
            AppendQuotedSqlIdentifier(buffer_, names[i]);
        }
        buffer_ += ") FROM stdin;\n";
        // One type per column, in the order of form.Columns, as WriteCopyLine pairs them with the
        // values.
        types_.reserve(form.Columns.size());
        for (const TTypedColumn& column : form.Columns) {
            types_.push_back(column.Type.PostgreSql);
        }
        copyOpen_ = true;
    }

    void Row(const TTypedForm& /*form*/, const std::vector<TTypedValue>& values, bool deleted) override {
        if (!copyOpen_) {
            return;
        }
        AppendCopyLine(buffer_, values, types_, withDeleted_, deleted);
        Ledger().CountRow();
        if (buffer_.size() >= kFlushBytes) {
            Flush();
        }
    }

    std::unique_ptr<TRowFormatter> MakeRowFormatter() const override {
        // The formatter copies types_ now, so it must be made after this form's BeginForm.
        return std::make_unique<TCopyRowFormatter>(copyOpen_ ? types_ : std::vector<TPostgreSqlType>(),
                                                   copyOpen_, withDeleted_);
    }

    void RowsText(const TTypedForm& /*form*/, std::string_view text, std::int64_t rows) override {
        if (!copyOpen_) {
            return;
        }
        Ledger().CountRows(rows);
        // Small texts join the buffer. A larger one is written out directly after the buffer is
        // flushed, which keeps the script in order.
        if (buffer_.size() + text.size() < kFlushBytes) {
            buffer_ += text;
            return;
        }
        Flush();
        output_->Write(text);
    }

    void Commit() override {
        // Ends any open block, then writes one "_forms" line per ledger form.
        EndCopy();
        buffer_ += "\nCOPY ";
        buffer_ += QualifiedTable(kFormsTableName);
        buffer_ += " (\"form_name\", \"table_name\", \"data_file\", \"record_count\", \"version\", "
                   "\"code_page\", \"error\", \"selection\", \"rejected_count\", \"warning\", "
                   "\"undefined_byte_texts\") FROM stdin;\n";
        for (const TFormsRow& row : Ledger().Forms()) {
            AppendCopyText(buffer_, row.Name);
            buffer_ += '\t';
            // A form without a table gets \N as its table name.
            AppendTextOrNull(buffer_, row.Table());
            buffer_ += '\t';
            AppendTextOrNull(buffer_, row.DataFile);
            buffer_ += '\t';
            AppendNumber(buffer_, row.Records);
            buffer_ += '\t';
            AppendNumber(buffer_, static_cast<int>(version_));
            buffer_ += '\t';
            AppendCopyText(buffer_, codePage_);
            buffer_ += '\t';
            AppendTextOrNull(buffer_, row.Error);
            buffer_ += '\t';
            buffer_ += SelectionName(row.Selection);
            buffer_ += '\t';
            AppendNumber(buffer_, row.Rejected);
            buffer_ += '\t';
            AppendTextOrNull(buffer_, row.Warning);
            buffer_ += '\t';
            AppendNumber(buffer_, row.UndefinedTexts);
            buffer_ += '\n';
        }
        buffer_ += "\\.\n";
        // "_rejected" already exists from the header; its COPY block is written only when there
        // are rejected rows.
        if (!Ledger().RejectedRows().empty()) {
            buffer_ += "\nCOPY ";
            buffer_ += QualifiedTable(kRejectedTableName);
            buffer_ += " (\"form_name\", \"table_name\", \"record\", \"field_name\", \"stored_text\", "
                       "\"reason\") FROM stdin;\n";
            for (const TRejectedRow& row : Ledger().RejectedRows()) {
                AppendCopyText(buffer_, row.Form);
                buffer_ += '\t';
                AppendTextOrNull(buffer_, row.Table);
                buffer_ += '\t';
                AppendNumber(buffer_, row.Record);
                buffer_ += '\t';
                AppendCopyText(buffer_, row.Field);
                buffer_ += '\t';
                AppendCopyText(buffer_, row.StoredText);
                buffer_ += '\t';
                AppendCopyText(buffer_, ReasonText(row.Reason, 0, row.Detail));
                buffer_ += '\n';
            }
            buffer_ += "\\.\n";
        }
        buffer_ += "COMMIT;\n";
        Flush();
        output_->Commit();
    }

private:
    // The block is closed whether or not the form failed; rows already written stay in the script.
    void CloseForm(bool /*failed*/) override { EndCopy(); }

    void EndCopy() {
        if (copyOpen_) {
            // "\." ends a COPY block's data.
            buffer_ += "\\.\n";
            copyOpen_ = false;
        }
    }

    // table quoted, in the schema when there is one; valid until the next call.
    std::string_view QualifiedTable(std::string_view table) {
        // Reuses one string, which is why each result is valid only until the next call.
        qualifiedTable_.clear();
        AppendQualifiedTable(qualifiedTable_, schema_, table);
        return qualifiedTable_;
    }

    static void AppendTextOrNull(std::string& out, const std::string& text) {
        // An empty text is written as \N, so it cannot be told apart from a null in these columns.
        if (text.empty()) {
            out += kNull;
        } else {
            AppendCopyText(out, text);
        }
    }

    void Flush() {
        output_->Write(buffer_);
        buffer_.clear();
    }

    std::uint8_t version_;
    std::string codePage_;
    std::string schema_;
    bool drop_ = false;
    std::string qualifiedTable_; // QualifiedTable's
    std::unique_ptr<IOutput> output_;
    std::string buffer_;
    std::vector<std::string> tables_{std::string(kFormsTableName), std::string(kRejectedTableName)};
    std::vector<TPostgreSqlType> types_;
    bool withDeleted_ = false;
    bool copyOpen_ = false;
};

} // namespace

void AppendCopyText(std::string& out, std::string_view text) {
    // A text is always written as text, so twice its size is enough room.
    AppendWritten(out, 2 * text.size(), [text](char* p) { return WriteCopyText(p, text); });
}

void AppendCopyValue(std::string& out, const TTypedValue& value, const TPostgreSqlType& type) {
    AppendWritten(out, CopyValueBound(value, type), [&](char* p) { return WriteCopyValue(p, value, type); });
}

std::unique_ptr<IOneFileWriter> MakePostgreSqlWriter(const std::string& fileName,
                                                     const TOneFileContext& context) {
    return std::make_unique<TPostgreSqlWriter>(fileName, context);
}

void RegisterPostgreSqlFormat(TFormatRegistry& registry) {
    registry.Add({.Format = TOutputFormat::PostgreSql,
                  .Title = "PostgreSQL script",
                  .Help = "one SQL script OUT for psql: a table per form",
                  .Extension = "sql",
                  .OneFile = MakePostgreSqlWriter,
                  .Streams = true});
}

} // namespace corvane
