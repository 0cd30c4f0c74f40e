#include "formats/xlsx/XlsxExport.h"

#include "database/Errors.h"
#include "database/FieldRec.h"
#include "database/PlatformFile.h"
#include "export/FormsLedger.h"
#include "export/NumberFormat.h"
#include "export/SqlSchema.h"
#include "text/CaseFold.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

namespace corvane {

namespace {

// Excel keeps 15 significant digits of a number, and a double holds whole numbers exactly only up to 2^53:
// a whole number past either limit is written as text that keeps every digit.
constexpr std::int64_t kExactWholeLimit = std::int64_t{1} << 53;
constexpr std::uint64_t kFirstSixteenDigits = 1000000000000000;
constexpr int kCellSignificantDigits = 15;
constexpr double kSecondsPerDay = 86400.0;
// The first day that a workbook's date serial numbers reach.
constexpr int kFirstSerialYear = 1900;
// The most characters a cell holds.
constexpr std::size_t kCellChars = 32767;

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

std::size_t CharCount(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return !IsContinuation(static_cast<unsigned char>(c)); }));
}

std::string CutChars(std::string_view s, std::size_t chars) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!IsContinuation(static_cast<unsigned char>(s[i])) && count++ == chars) {
            return std::string(s.substr(0, i));
        }
    }
    return std::string(s);
}

bool IsTakenSheet(const std::vector<std::string>& taken, const std::string& name) {
    // A spreadsheet compares sheet names without regard to the case of any letter, not only of ASCII ones.
    const std::string key = FoldCaseUtf8(name);
    return std::any_of(taken.begin(), taken.end(),
                       [&key](const std::string& t) { return FoldCaseUtf8(t) == key; });
}

std::string SheetCandidate(const std::string& stem, const std::string& suffix) {
    const std::size_t room = kXlsxSheetNameChars - std::min(CharCount(suffix), kXlsxSheetNameChars - 1);
    std::string name = CutChars(stem, room) + suffix;
    // A sheet name may neither begin nor end with an apostrophe.
    if (name.front() == '\'') {
        name.front() = '_';
    }
    if (name.back() == '\'') {
        name.back() = '_';
    }
    return name;
}

// The significant digits of a number's decimal text: its digits without the zeros that lead or trail them
// ("1000000000000000.50" has 17, "0.10" one).
int SignificantDigits(std::string_view text) {
    const std::size_t first = text.find_first_of("123456789");
    if (first == std::string_view::npos) {
        return 0;
    }
    const std::size_t last = text.find_last_of("123456789");
    return static_cast<int>(std::count_if(text.begin() + static_cast<std::ptrdiff_t>(first),
                                          text.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                                          [](char c) { return c >= '0' && c <= '9'; }));
}

// True when a spreadsheet keeps whole number v exactly as a number: at most 2^53 from zero, and at most 15
// significant digits (trailing zeros are not significant: 10^15 is kept, 10^15 + 1 is not).
bool IsExactWholeCell(std::int64_t v) {
    if (v > kExactWholeLimit || v < -kExactWholeLimit) {
        return false;
    }
    auto magnitude = static_cast<std::uint64_t>(v < 0 ? -v : v);
    while (magnitude != 0 && magnitude % 10 == 0) {
        magnitude /= 10;
    }
    return magnitude < kFirstSixteenDigits;
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// One to three letters and then digits only, as the cell references "A1" or "xfd1048576". Past the last
// column or row it is no reference, but quoting it costs nothing.
bool LooksLikeA1Reference(std::string_view name) {
    std::size_t letters = 0;
    while (letters < name.size() && IsAsciiLetter(name[letters])) {
        ++letters;
    }
    if (letters == 0 || letters > 3 || letters == name.size()) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(letters), name.end(), IsAsciiDigit);
}

// The names a formula reads as a row or column in R1C1 notation: "R", "C", "RC", and a name that begins with
// "R" or "C" and a digit ("R1C1", "C3PO") or with "RC" and a digit, whatever their case.
bool LooksLikeR1C1Reference(std::string_view name) {
    std::string upper;
    for (const char c : name.substr(0, 3)) {
        upper += AsciiUpper(c);
    }
    if (name.size() <= 2 && (upper == "R" || upper == "C" || upper == "RC")) {
        return true;
    }
    const bool rowOrColumn = !upper.empty() && (upper[0] == 'R' || upper[0] == 'C');
    if (rowOrColumn && upper.size() > 1 && IsAsciiDigit(upper[1])) {
        return true;
    }
    return upper.size() > 2 && upper[0] == 'R' && upper[1] == 'C' && IsAsciiDigit(upper[2]);
}

struct TCellColumn {
    TCellKind Kind = TCellKind::Text;
    lxw_format* Format = nullptr;
    int Decimals = -1; // a fixed-point number's decimals; -1 for every other column
};

class TXlsxWriter final : public TLedgerWriter {
public:
    TXlsxWriter(const std::string& fileName, const TOneFileContext& context, std::int64_t sheetRows)
        : TLedgerWriter(TFailedForm::KeepsItsRows, context.CodePage), out_(fileName),
          sheetRows_(std::max<std::int64_t>(sheetRows, 2)),
          version_(context.Database != nullptr ? context.Database->GetVersion() : 0),
          codePage_(CodePageName(context.CodePage)) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.use_zip64 = LXW_TRUE;
        workbook_ = workbook_new_opt(out_.TemporaryName().c_str(), &options);
        if (workbook_ == nullptr) {
            throw EXlsxError(ENOMEM, "the workbook cannot be started", fileName);
        }
        bold_ = workbook_add_format(workbook_);
        format_set_bold(bold_);
        dateOrder_ = context.Options != nullptr ? context.Options->OutputDateOrder : TDateOrder::Iso;
        // The formats of dates and times first, as every workbook has them.
        for (const TCellKind kind : {TCellKind::Date, TCellKind::Time}) {
            TTypedType type;
            type.Cell = kind;
            FormatOf(type);
        }
        // Names the sheets of forms may not take: the forms sheet, and a name the spreadsheet keeps for
        // itself.
        taken_ = {std::string(kFormsTableName), std::string(kRejectedTableName), "History"};
    }

    TTypedLimits Limits() const override { return {true, kCellChars}; }

    ~TXlsxWriter() override {
        if (workbook_ != nullptr) {
            // Frees the workbook and its streamed sheets without writing the file.
            lxw_workbook_free(workbook_);
        }
    }

    TXlsxWriter(const TXlsxWriter&) = delete;
    TXlsxWriter& operator=(const TXlsxWriter&) = delete;

    void BeginForm(const TTypedForm& form) override {
        EndSheet();
        Ledger().BeginForm(form);
        columns_.clear();
        headers_.clear();
        withDeleted_ = form.WithDeleted;
        if (form.Columns.empty() && !form.WithDeleted) {
            // A sheet of no columns would show nothing; the form is listed in "_forms" without one.
            return;
        }
        for (const TTypedColumn& column : form.Columns) {
            columns_.push_back({column.Type.Cell, FormatOf(column.Type), column.Type.Decimals});
            headers_.push_back(column.Name);
        }
        if (form.WithDeleted) {
            headers_.emplace_back(kDeletedColumn);
        }
        StartSheet(XlsxSheetName(form.Name, taken_));
    }

    void Row(const TTypedForm& /*form*/, const std::vector<TTypedValue>& values, bool deleted) override {
        if (sheet_ == nullptr) {
            return;
        }
        if (row_ >= sheetRows_) {
            EndSheet();
            const TFormsRow& entry = Ledger().Forms().back();
            StartSheet(
                XlsxSheetName(entry.Name, taken_, " (" + std::to_string(entry.Tables.size() + 1) + ")"));
        }
        const auto row = static_cast<lxw_row_t>(row_);
        lxw_col_t col = 0;
        for (std::size_t i = 0; i < values.size() && i < columns_.size(); ++i, ++col) {
            WriteCell(row, col, values[i], columns_[i]);
        }
        if (withDeleted_) {
            Check(worksheet_write_boolean(sheet_, row, col, deleted ? 1 : 0, nullptr));
        }
        ++row_;
        Ledger().CountRow();
    }

    bool FinishTakesLong() const override { return true; }

    // Writes the workbook out into its temporary file (the long part, which the run may abandon).
    void Finish() override {
        if (finished_) {
            return;
        }
        finished_ = true;
        EndSheet();
        WriteFormsSheet();
        WriteRejectedSheet();
        errno = 0;
        const lxw_error closed = workbook_close(workbook_);
        // workbook_close frees the workbook whatever its result.
        workbook_ = nullptr;
        if (closed != LXW_NO_ERROR) {
            const int code = errno != 0 ? errno : EIO;
            throw EXlsxError(code, std::string("workbook: ") + lxw_strerror(closed), out_.FinalName());
        }
    }

    void Commit() override {
        Finish();
        out_.Commit();
    }

private:
    void CloseForm(bool /*failed*/) override { EndSheet(); }

    void Check(lxw_error error) {
        if (error != LXW_NO_ERROR) {
            throw EXlsxError(EIO, std::string("workbook: ") + lxw_strerror(error), out_.FinalName());
        }
    }

    lxw_format* NumberFormat(const std::string& pattern) {
        lxw_format* format = workbook_add_format(workbook_);
        format_set_num_format(format, pattern.c_str());
        return format;
    }

    // The cell format of a column of type, one per number format; nullptr for the general format.
    lxw_format* FormatOf(const TTypedType& type) {
        const std::string pattern = WorkbookNumberFormat(type, dateOrder_);
        if (pattern.empty()) {
            return nullptr;
        }
        auto it = formats_.find(pattern);
        if (it == formats_.end()) {
            it = formats_.emplace(pattern, NumberFormat(pattern)).first;
        }
        return it->second;
    }

    // Adds the sheet name, or returns nullptr when the library refuses it.
    lxw_worksheet* AddSheet(const std::string& name) {
        lxw_worksheet* sheet = workbook_add_worksheet(workbook_, name.c_str());
        if (sheet == nullptr) {
            return nullptr;
        }
        // The library quotes a sheet name in formulas (the autofilter's defined name) only when it holds
        // characters other than letters, digits, "_" and "."; a formula reads "A1", "R1C1", "1Q" or "TRUE"
        // unquoted as something else than a sheet, and the workbook would need repair.
        const std::string quoted = XlsxQuotedSheetName(name);
        if (sheet->quoted_name == nullptr || quoted != sheet->quoted_name) {
            char* copy = lxw_strdup(quoted.c_str());
            if (copy == nullptr) {
                throw EXlsxError(ENOMEM, "workbook: the sheet name " + name + " cannot be kept",
                                 out_.FinalName());
            }
            std::free(sheet->quoted_name);
            sheet->quoted_name = copy;
        }
        return sheet;
    }

    void StartSheet(const std::string& name) {
        sheet_ = AddSheet(name);
        if (sheet_ == nullptr) {
            throw EXlsxError(EINVAL, "workbook: the sheet name " + name + " is refused", out_.FinalName());
        }
        Ledger().AddTable(name);
        for (std::size_t i = 0; i < headers_.size(); ++i) {
            const auto col = static_cast<lxw_col_t>(i);
            double width = std::max(8.43, static_cast<double>(CharCount(headers_[i])) + 2);
            if (i < columns_.size() && columns_[i].Kind == TCellKind::Date) {
                width = std::max(width, 11.0);
            }
            Check(worksheet_set_column(sheet_, col, col, width, nullptr));
            WriteText(0, col, headers_[i], bold_);
        }
        worksheet_freeze_panes(sheet_, 1, 0);
        row_ = 1;
    }

    void EndSheet() {
        if (sheet_ == nullptr) {
            return;
        }
        if (!headers_.empty()) {
            Check(worksheet_autofilter(sheet_, 0, 0, static_cast<lxw_row_t>(row_ - 1),
                                       static_cast<lxw_col_t>(headers_.size() - 1)));
        }
        sheet_ = nullptr;
    }

    void WriteText(lxw_row_t row, lxw_col_t col, const std::string& text, lxw_format* format = nullptr) {
        const char* chars = text.c_str();
        if (text.find("_x") != std::string::npos) {
            escaped_ = XlsxEscapedText(text);
            chars = escaped_.c_str();
        }
        Check(worksheet_write_string(sheet_, row, col, chars, format));
    }

    void WriteCell(lxw_row_t row, lxw_col_t col, const TTypedValue& value, const TCellColumn& column) {
        switch (value.Type) {
        case TValueType::Null:
            return;
        case TValueType::Integer:
            if (!IsExactWholeCell(value.Integer)) {
                WriteText(row, col, std::to_string(value.Integer));
                return;
            }
            Check(
                worksheet_write_number(sheet_, row, col, static_cast<double>(value.Integer), column.Format));
            return;
        case TValueType::Real:
            // A whole number past the 64-bit range comes as a double: its digits, as the delimited export
            // writes them.
            if (column.Kind == TCellKind::Whole &&
                !(std::fabs(value.Real) <= static_cast<double>(kExactWholeLimit) &&
                  IsExactWholeCell(static_cast<std::int64_t>(value.Real)))) {
                std::string digits;
                AppendTruncated(digits, value.Real);
                WriteText(row, col, digits);
                return;
            }
            // A fixed-point number whose decimal text has more significant digits than a spreadsheet keeps:
            // that text, as the delimited export writes it. Below 10^(14 - decimals) none can have.
            if (column.Decimals >= 0 &&
                std::fabs(value.Real) >= std::pow(10.0, kCellSignificantDigits - 1 - column.Decimals)) {
                digits_.clear();
                AppendFixed(digits_, value.Real, column.Decimals);
                if (SignificantDigits(digits_) > kCellSignificantDigits) {
                    WriteText(row, col, digits_);
                    return;
                }
            }
            Check(worksheet_write_number(sheet_, row, col, value.Real, column.Format));
            return;
        case TValueType::Date:
            if (value.Integer >= kFirstSerialYear) {
                lxw_datetime when{static_cast<int>(value.Integer), value.Month, value.Day, 0, 0, 0};
                Check(worksheet_write_datetime(sheet_, row, col, &when, column.Format));
                return;
            }
            // Before the workbook's first day: the text.
            WriteText(row, col, IsoText(value));
            return;
        case TValueType::Time:
            if (value.Integer == kSecondsPerDay) {
                // The end of a day: one whole day, shown in elapsed hours so that it reads 24:00:00.
                if (endOfDay_ == nullptr) {
                    endOfDay_ = NumberFormat("[hh]:mm:ss");
                }
                Check(worksheet_write_number(sheet_, row, col, 1.0, endOfDay_));
                return;
            }
            Check(worksheet_write_number(sheet_, row, col,
                                         static_cast<double>(value.Integer) / kSecondsPerDay, column.Format));
            return;
        case TValueType::Text:
            break;
        }
        WriteText(row, col, value.Text);
    }

    void WriteFormsSheet() {
        headers_ = {"form_name",    "sheet_name",     "sheet_count", "data_file",
                    "record_count", "version",        "code_page",   "error",
                    "selection",    "rejected_count", "warning",     "undefined_byte_texts"};
        columns_.clear();
        withDeleted_ = false;
        sheet_ = AddSheet(std::string(kFormsTableName));
        if (sheet_ == nullptr) {
            throw EXlsxError(EINVAL, "workbook: the forms sheet is refused", out_.FinalName());
        }
        for (std::size_t i = 0; i < headers_.size(); ++i) {
            WriteText(0, static_cast<lxw_col_t>(i), headers_[i], bold_);
        }
        worksheet_freeze_panes(sheet_, 1, 0);
        row_ = 1;
        for (const TFormsRow& entry : Ledger().Forms()) {
            const auto row = static_cast<lxw_row_t>(row_++);
            auto text = [&](lxw_col_t col, const std::string& t) {
                if (!t.empty()) {
                    WriteText(row, col, t);
                }
            };
            text(0, entry.Name);
            text(1, entry.Table());
            Check(worksheet_write_number(sheet_, row, 2, static_cast<double>(entry.Tables.size()), nullptr));
            text(3, entry.DataFile);
            Check(worksheet_write_number(sheet_, row, 4, static_cast<double>(entry.Records), nullptr));
            Check(worksheet_write_number(sheet_, row, 5, version_, nullptr));
            text(6, codePage_);
            text(7, entry.Error);
            text(8, std::string(SelectionName(entry.Selection)));
            Check(worksheet_write_number(sheet_, row, 9, static_cast<double>(entry.Rejected), nullptr));
            text(10, entry.Warning);
            Check(
                worksheet_write_number(sheet_, row, 11, static_cast<double>(entry.UndefinedTexts), nullptr));
        }
        EndSheet();
    }

    // The values that went in as empty cells. A text longer than a cell continues on the rows after its
    // first, a cell's worth each, so that none of it is lost.
    void WriteRejectedSheet() {
        headers_ = {"form_name", "sheet_name", "record", "field_name", "stored_text", "reason"};
        sheet_ = workbook_add_worksheet(workbook_, std::string(kRejectedTableName).c_str());
        if (sheet_ == nullptr) {
            throw EXlsxError(EINVAL, "workbook: the rejected values' sheet is refused", out_.FinalName());
        }
        for (std::size_t i = 0; i < headers_.size(); ++i) {
            Check(worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(i), headers_[i].c_str(), bold_));
        }
        worksheet_freeze_panes(sheet_, 1, 0);
        row_ = 1;
        for (const TRejectedRow& rejected : Ledger().RejectedRows()) {
            const std::size_t chars = Utf8Chars(rejected.StoredText);
            const std::size_t parts = chars == 0 ? 1 : (chars + kCellChars - 1) / kCellChars;
            std::string_view rest = rejected.StoredText;
            for (std::size_t part = 1; part <= parts; ++part) {
                const std::string piece = CutChars(rest, kCellChars);
                rest.remove_prefix(piece.size());
                const auto row = static_cast<lxw_row_t>(row_++);
                WriteText(row, 0, rejected.Form);
                if (!rejected.Table.empty()) {
                    WriteText(row, 1, rejected.Table);
                }
                Check(worksheet_write_number(sheet_, row, 2, static_cast<double>(rejected.Record), nullptr));
                WriteText(row, 3, rejected.Field);
                if (!piece.empty()) {
                    WriteText(row, 4, piece);
                }
                const std::string reason = ReasonText(rejected.Reason, kCellChars, rejected.Detail);
                WriteText(row, 5,
                          parts == 1 ? reason
                                     : reason + " (part " + std::to_string(part) + " of " +
                                           std::to_string(parts) + ")");
            }
        }
        EndSheet();
    }

    TOutputFile out_;
    std::int64_t sheetRows_;
    std::uint8_t version_;
    std::string codePage_;
    lxw_workbook* workbook_ = nullptr;
    bool finished_ = false;
    lxw_format* bold_ = nullptr;
    TDateOrder dateOrder_ = TDateOrder::Iso;
    lxw_format* endOfDay_ = nullptr;
    std::map<std::string, lxw_format*> formats_;
    std::vector<std::string> taken_;
    // The sheet being written, its next row, and the columns of its form.
    lxw_worksheet* sheet_ = nullptr;
    std::int64_t row_ = 0;
    std::vector<TCellColumn> columns_;
    std::vector<std::string> headers_;
    bool withDeleted_ = false;
    // The text of the cell being written, when it is not the value's own.
    std::string escaped_;
    std::string digits_; // a fixed-point number written as text
};

} // namespace

std::string XlsxSheetName(const std::string& utf8Name, std::vector<std::string>& taken,
                          const std::string& suffix) {
    std::string stem;
    for (const char c : utf8Name) {
        const bool refused = std::string_view("[]:*?/\\").find(c) != std::string_view::npos ||
                             static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        stem += refused ? '_' : c;
    }
    if (stem.empty()) {
        stem = "Form";
    }
    std::string result = SheetCandidate(stem, suffix);
    for (int n = 2; IsTakenSheet(taken, result); ++n) {
        result = SheetCandidate(stem, "_" + std::to_string(n) + suffix);
    }
    taken.push_back(result);
    return result;
}

std::string XlsxQuotedSheetName(const std::string& name) {
    bool plain = !name.empty() && !IsAsciiDigit(name.front()) && name.front() != '.';
    for (const char c : name) {
        plain = plain && (IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == '.');
    }
    if (plain) {
        std::string upper;
        for (const char c : name) {
            upper += AsciiUpper(c);
        }
        plain = !LooksLikeA1Reference(name) && !LooksLikeR1C1Reference(name) && upper != "TRUE" &&
                upper != "FALSE";
    }
    if (plain) {
        return name;
    }
    std::string quoted = "'";
    for (const char c : name) {
        if (c == '\'') {
            quoted += '\'';
        }
        quoted += c;
    }
    return quoted + "'";
}

std::string XlsxEscapedText(std::string_view text) {
    auto isHex = [](char c) { return IsAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every "_" that begins "_xHHHH_", also where runs overlap ("_x0041_x0042_"): a reader decodes the
        // runs from the left, so each one would otherwise be taken for a character.
        const bool escape = text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' &&
                            isHex(text[i + 2]) && isHex(text[i + 3]) && isHex(text[i + 4]) &&
                            isHex(text[i + 5]) && text[i + 6] == '_';
        if (escape) {
            out += "_x005F_";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::unique_ptr<IOneFileWriter> MakeXlsxWriter(const std::string& fileName, const TOneFileContext& context,
                                               std::int64_t sheetRows) {
    return std::make_unique<TXlsxWriter>(fileName, context, sheetRows);
}

void RegisterXlsxFormat(TFormatRegistry& registry) {
    registry.Add({.Format = TOutputFormat::Xlsx,
                  .Title = "Workbook (xlsx)",
                  .Help = "one workbook OUT: a sheet per form",
                  .Extension = "xlsx",
                  .OneFile = [](const std::string& fileName, const TOneFileContext& context) {
                      return MakeXlsxWriter(fileName, context);
                  }});
}

} // namespace corvane
