#include "ui/logic/MainWindow.h"

#include "database/Errors.h"
#include "database/OpenDatabase.h"
#include "database/PlatformFile.h"
#include "environment/Environment.h"
#include "environment/IniFile.h"
#include "export/DataFile.h"
#include "export/ExportRun.h"
#include "export/FieldValues.h"
#include "export/FormExport.h"
#include "export/Outputs.h"
#include "formats/Formats.h"
#include "platform/Platform.h"
#include "text/Calendar.h"
#include "text/TextUtils.h"
#include "ui/logic/Handlers.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

namespace corvane::ui {

namespace {
constexpr const char* kSettingsSection = "paths";
constexpr const char* kWindowSection = "window";
constexpr const char* kDateKeys[] = {"british", "american", "metric", "iso"};
constexpr TDateOrder kDateOrders[] = {TDateOrder::British, TDateOrder::American, TDateOrder::Metric,
                                      TDateOrder::Iso};
constexpr const char* kNumericNullKeys[] = {"zero", "blank"};
// A failed run's message lists this many forms' errors; the strip holds them all.
constexpr std::size_t kFailuresShown = 8;

std::string Lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return text;
}

// "x y width height", as the settings file keeps a placement.
std::string PlacementText(const TPlacement& p) {
    return std::to_string(p.X) + " " + std::to_string(p.Y) + " " + std::to_string(p.Width) + " " +
           std::to_string(p.Height);
}

std::optional<TPlacement> PlacementOfText(const std::string& text) {
    std::istringstream in(text);
    TPlacement p;
    std::string rest;
    if (!(in >> p.X >> p.Y >> p.Width >> p.Height) || (in >> rest) || p.Width <= 0 || p.Height <= 0) {
        return std::nullopt;
    }
    return p;
}

// The DataEase program directory variable of the process.
std::string DEPathVariable(const IProcess& process) {
    return corvane::DEPathVariable([&process](const char* name) { return process.GetEnv(name); });
}
} // namespace

std::vector<TFormatChoice> FormatChoices(const TFormatRegistry& formats) {
    std::vector<TFormatChoice> choices;
    for (const TFormat& format : formats.Formats()) {
        if (format.Connects) {
            // The window asks for a file, not for a connection string: such a format is the command line's
            // and the Python module's for now.
            continue;
        }
        const std::string word(format.Format.Word());
        choices.push_back({format.Format, format.Title.empty() ? word : std::string(format.Title),
                           format.IsOneFile() ? std::string(format.Extension) : std::string()});
    }
    return choices;
}

std::vector<TCharactersChoice> CharactersChoices() {
    using TKind = TCharactersChoice::TKind;
    std::vector<TCharactersChoice> choices = {
        {TKind::Stored, TCodePage::Raw, "As stored", "stored"},
        {TKind::VersionDefault, TCodePage::Raw, "UTF-8 from the version's code page", "default"},
    };
    // Every code page the library converts from, in its own order.
    const std::string_view names = CodePageNames();
    for (std::size_t start = 0; start < names.size();) {
        std::size_t end = names.find(", ", start);
        if (end == std::string_view::npos) {
            end = names.size();
        }
        const std::string_view name = names.substr(start, end - start);
        const std::optional<TCodePage> page = CodePageByName(name);
        if (page && *page != TCodePage::Raw) {
            choices.push_back({TKind::CodePage, *page, "UTF-8 from " + std::string(name), std::string(name)});
        }
        start = end + 2;
    }
    return choices;
}

std::string SuggestedFileStem(const std::string& databaseName) {
    std::string stem;
    for (const char c : databaseName) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == ' ' || c == '-' || c == '_';
        stem += keep ? c : '_';
    }
    const auto first = stem.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "corvane";
    }
    stem = stem.substr(first, stem.find_last_not_of(' ') - first + 1);
    return stem.find_first_not_of('_') == std::string::npos ? "corvane" : stem;
}

std::optional<std::string> RecordSelection(bool live, bool deleted) {
    if (live && deleted) {
        return std::string("=A");
    }
    if (deleted) {
        return std::string("=D");
    }
    if (live) {
        return std::string();
    }
    return std::nullopt;
}

char DelimiterOfText(const std::string& text) {
    if (text == "\t" || Lowered(text) == "tab") {
        return '\t';
    }
    return FirstCharOr(text, ',');
}

std::string GroupedCount(std::int64_t count) {
    std::string digits = std::to_string(count < 0 ? -count : count);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return (count < 0 ? "-" : "") + digits;
}

TRecordCounts CountRecords(const TFormRec& form) {
    TRecordCounts counts;
    try {
        const std::unique_ptr<TByteSource> data = OpenDataFile(form);
        if (!data) {
            counts.Known = true; // no data file: no record
            return counts;
        }
        TSlotReader reader(*data, form.RecordLength, SlotsToScan(form, *data));
        for (;;) {
            const ByteSpan slots = reader.NextSlots(4096);
            if (slots.empty() || form.RecordLength == 0) {
                break;
            }
            for (std::size_t at = 0; at + form.RecordLength <= slots.size(); at += form.RecordLength) {
                ++(SlotSelected(slots[at], kSelectDeleted) ? counts.Deleted : counts.Live);
            }
        }
        counts.Known = true;
    } catch (const std::exception&) {
        // The export says what is wrong with the file; the list shows the catalogue's count.
    }
    return counts;
}

std::string RecordCountsText(const TFormRec& form, const TRecordCounts& counts) {
    if (!counts.Known) {
        const std::int64_t count = form.RecordCount > 0 ? form.RecordCount : 0;
        return GroupedCount(count) + (count == 1 ? " record" : " records");
    }
    std::string text = GroupedCount(counts.Live) + (counts.Live == 1 ? " record" : " records");
    if (counts.Deleted > 0) {
        text += ", " + GroupedCount(counts.Deleted) + " deleted";
    }
    return text;
}

std::string FormLineNote(const TFormRec& form, const TRecordCounts& counts, bool checkFindings) {
    std::string note = (checkFindings ? "! " : "") + RecordCountsText(form, counts);
    if (form.SystemForm) {
        note += ", system form";
    } else if (form.VariantLevel != 0) {
        note += ", view";
    }
    return note;
}

namespace {
// A line of the library's in the window's words: its command line switch becomes the check box's caption.
std::string InWindowWords(std::string line) {
    static const std::string kSwitch = "--beyond-count";
    const std::string caption = std::string("\"") + kBeyondCountCaption + "\"";
    for (std::size_t at = line.find(kSwitch); at != std::string::npos; at = line.find(kSwitch, at)) {
        line.replace(at, kSwitch.size(), caption);
        at += caption.size();
    }
    return line;
}
} // namespace

std::vector<std::string> CheckNoteLines(const TFormCheck& check, bool beyondCount, TCodePage display) {
    std::vector<std::string> lines;
    if (!check.Error.empty()) {
        lines.push_back("the form cannot be read: " + check.Error);
        return lines;
    }
    const TFormFindings& f = check.Findings;
    auto records = [](std::int64_t count) {
        return GroupedCount(count) + (count == 1 ? " record" : " records");
    };
    if (f.DataFileMissing) {
        lines.push_back("its data file " + ToUtf8(check.DataFile, display) +
                        " is missing, while the dictionary counts " + records(f.Counted));
    }
    if (f.Short()) {
        lines.push_back("its data file holds " + GroupedCount(f.SlotsHeld) + " whole records of " +
                        GroupedCount(f.Counted) + " counted");
    }
    for (const std::string& line : FindingTexts(f, beyondCount)) {
        lines.push_back(InWindowWords(ToUtf8(line, display)));
    }
    for (const TRejectFinding& r : f.Rejected) {
        std::string line = GroupedCount(r.Count) + (r.Count == 1 ? " value" : " values") + " of field " +
                           ToUtf8(r.Field, display) + " that a typed format rejects (" + r.Reason + ")";
        for (std::size_t i = 0; i < r.Samples.size(); ++i) {
            line += (i == 0 ? ", such as \"" : ", \"") + r.Samples[i] + "\"";
        }
        lines.push_back(std::move(line));
    }
    if (f.UndefinedByteTexts > 0) {
        lines.push_back(GroupedCount(f.UndefinedByteTexts) +
                        (f.UndefinedByteTexts == 1 ? " text holds" : " texts hold") +
                        " a byte its code page does not define");
    }
    return lines;
}

std::string DatesNoteText(TDateOrder order, const std::string& shortDateFormat) {
    // The example: 15 March 2002, whose day and month cannot be mistaken for each other.
    const TCivilDate example{2002, 3, 15};
    std::string written;
    AppendFormattedDate(written, example, DayCountFormat(order, WithFourDigitYear(shortDateFormat)));
    if (order == TDateOrder::Iso) {
        return "Every date is written as yyyy-mm-dd: " + written + ".";
    }
    return "Dates of 5.x and DfW stored as day counts follow the system's short date: " + written + ".";
}

TApplicableOptions ApplicableOptions(const TFormatRegistry& formats, TOutputFormat format) {
    TApplicableOptions options;
    const TFormat* known = formats.Find(format);
    const bool delimited = format == TOutputFormat::Delimited;
    options.Delimiter = delimited;
    options.NumericNull = delimited;
    // The workbook keeps dates as dates and shows them in the chosen order; the other typed formats write
    // them as yyyy-mm-dd whatever is chosen.
    options.Dates = delimited || format == TOutputFormat::Xlsx;
    options.ChosenExtension = known != nullptr ? known->ChosenExtension : delimited;
    options.Extension = known != nullptr ? std::string(known->Extension) : std::string(format.Word());
    return options;
}

std::string FieldTypeName(const TFieldRec& field) {
    switch (field.FieldType) {
    case kFieldText:
    case kFieldText2:
        return "Text (" + std::to_string(field.Length) + ")";
    case kFieldNumber:
        return "Number";
    case kFieldDate:
        return "Date";
    case kFieldTime:
        return "Time";
    case kFieldChoice:
        return "Choice";
    default:
        return "Type " + std::to_string(field.FieldType);
    }
}

TForm1::TForm1(TMainWindowControls controls, TDatabaseSelectionDialogue& selection, IModalDialogs& dialogs,
               IMessageBox& messageBox, IProgress& progress, const IProcess& process, TFormatRegistry formats)
    : Controls(controls), selection_(selection), dialogs_(dialogs), messageBox_(messageBox),
      progress_(progress), process_(process), formats_(std::move(formats)),
      formatChoices_(FormatChoices(formats_)), charactersChoices_(CharactersChoices()) {}

void TForm1::FormCreate() {
    ActiveDatabase = std::make_unique<TDEInfoRec>();
    ActiveDatabase->SetDEPath(DEPathVariable(process_));

    const TIniFile settings(process_.SettingsFileName());
    const std::string home = process_.HomeDirectory();
    Controls.DirectoryEdit->SetText(settings.ReadString(kSettingsSection, "destination", home));
    SourceDirectory = settings.ReadString(kSettingsSection, "source", home);
    Controls.SelectFolderDialog->SetTopFolder(Controls.DirectoryEdit->GetText());
    ReadExportSettings(settings);
    OptionsChange();

    // Already filled at start-up; this call changes nothing.
    InitEnvironment(0);
    Controls.Window->SetTitle(Controls.Window->GetTitle() + " Build:" + Environment.BuildStamp);

    if (const auto placement = PlacementOfText(settings.ReadString(kWindowSection, "main", ""))) {
        Controls.Window->SetPlacement(*placement);
    }
    if (const auto placement = PlacementOfText(settings.ReadString(kWindowSection, "selection", ""))) {
        selection_.Controls.Dialog->SetPlacement(*placement);
    }
    // The database of the last run opens again when its dictionary is still there.
    const std::string last = settings.ReadString(kSettingsSection, "database", "");
    // Through the platform layer, which takes the path as UTF-8 on every system.
    if (!last.empty() && platform::StatusOf(last).IsRegular) {
        const std::size_t slash = last.find_last_of(kPathSeparator);
        if (slash != std::string::npos && slash + 1 < last.size()) {
            OpenDatabase(last.substr(0, slash + 1), last.substr(slash + 1));
        }
    }
}

void TForm1::FormActivate() {
    if (aboutShown_) {
        return;
    }
    aboutShown_ = true;
    dialogs_.ShowAbout();
}

void TForm1::Button1Click() {
    if (!ActiveDatabase) {
        return; // the window has closed
    }
    selection_.SetStartDirectory(SourceDirectory);
    dialogs_.ShowDatabaseSelection();
    SourceDirectory = selection_.SearchDirectory;
    if (selection_.SelectedFile.empty()) {
        // Without a choice the window stays as it was once a database is open; before that there is nothing
        // to go back to, and the program ends.
        if (!databaseOpen_) {
            Controls.Window->Close();
        }
        return;
    }
    OpenDatabase(selection_.SearchDirectory, selection_.SelectedFile);
}

void TForm1::OpenDatabase(const std::string& directory, const std::string& file) {
    Controls.Window->SetTitle(directory + file);

    TDEInfoRec& database = *ActiveDatabase;
    // A new database starts afresh: no tick, no "Select All", no message or preview of the one before.
    databaseOpen_ = false;
    counts_.clear();
    Controls.Label1->SetText("");
    Controls.CheckBox1->SetChecked(false);
    if (Controls.Preview != nullptr) {
        Controls.Preview->Show({});
    }
    try {
        LoadDatabaseAt(database, {directory, file},
                       {"", DEPathVariable(process_), process_.ProgramDirectory()});
    } catch (...) {
        // No line of the previous database may stay on screen once its forms are gone.
        Controls.ListBox1->Clear();
        throw;
    }

    // The check of every form "every form" exports, by the code the command line's check runs: its
    // findings mark the lines and fill the preview's note, and its record counts are the lines' counts.
    checks_.clear();
    std::string status;
    try {
        TDatabaseCheck check = CheckDatabase(database);
        const TExportPlan plan = PlanOfEveryForm(database, kSelectLive);
        for (std::size_t i = 0; i < plan.size() && i < check.Forms.size(); ++i) {
            if (plan[i].Form != nullptr && plan[i].Form->Name == check.Forms[i].Name) {
                checks_[plan[i].Form] = std::move(check.Forms[i]);
            }
        }
        status = check.Settings.Warning();
    } catch (const std::exception& error) {
        status = "The check of the database could not be run: " +
                 ErrorInWords(std::current_exception(), error.what());
    }
    Controls.Label1->SetText(status);

    ICheckList& list = *Controls.ListBox1;
    list.Clear();
    list.SetSorted(true);
    counts_.clear();
    for (const TFormRec* form : ListedForms(database)) {
        const auto checked = checks_.find(form);
        TRecordCounts counts;
        if (checked != checks_.end() && checked->second.Error.empty()) {
            // The check read every slot an export reads.
            counts = {checked->second.Findings.Live, checked->second.Findings.Deleted, true};
        } else {
            counts = CountRecords(*form);
        }
        counts_[form] = counts;
        const bool findings = checked != checks_.end() && checked->second.AnyFinding();
        list.AddLineWithNote(FormListLine(*form), FormLineNote(*form, counts, findings));
    }
    list.Repaint();
    list.SetFocus();
    databaseOpen_ = true;
    Controls.Window->SetTitle("DataEase Data Extraction: " + database.GetDisplayName());
}

void TForm1::Button2Click() {
    Controls.Window->Close();
}

void TForm1::CheckBox1Click() {
    const bool ticked = Controls.CheckBox1->IsChecked();
    ICheckList& list = *Controls.ListBox1;
    for (int i = 0; i < list.Count(); ++i) {
        const TFormRec* form =
            ActiveDatabase ? ActiveDatabase->FindFormExactFirst(list.LineText(i)) : nullptr;
        if (form && form->VariantLevel == 0) {
            list.SetTicked(i, ticked);
        }
    }
}

namespace {

// The index of value among keys (without regard to ASCII case), or nullopt.
template <typename Keys, typename KeyOf>
std::optional<int> IndexOfKey(const Keys& keys, const std::string& value, KeyOf keyOf) {
    const std::string wanted = Lowered(value);
    int index = 0;
    for (const auto& key : keys) {
        if (Lowered(std::string(keyOf(key))) == wanted) {
            return index;
        }
        ++index;
    }
    return std::nullopt;
}

std::optional<bool> FlagOf(const std::string& value) {
    if (value == "1") {
        return true;
    }
    if (value == "0") {
        return false;
    }
    return std::nullopt;
}

std::string ErrorInWords(const TFormResult& result) {
    return ErrorInWords(result.ErrorObject, result.Error,
                        result.OutputError ? TErrorAction::Write : TErrorAction::Read);
}

// The run as the window shows it: progress in its progress indication, and the lines for the strip: the
// run's diagnostics, each failed form by its error. Failures are collected and shown once the run has ended.
class TWindowObserver final : public IExportObserver {
public:
    TWindowObserver(IProgress& progress, const bool& cancelRequested)
        : progress_(progress), cancelRequested_(cancelRequested) {}

    void FormStarted(std::size_t index, std::size_t count, const TPlanItem& item) override {
        FlushForm();
        progress_.FormStarted(static_cast<int>(index), static_cast<int>(count), item.Label);
    }
    void Records(std::int64_t done, std::int64_t total) override { progress_.Records(done, total); }
    void Message(const std::string& line) override {
        formLines_.push_back(line);
        warnings_.push_back(line);
    }
    void FormFailed(const TFormResult& result) override {
        // The form's own diagnostics ("Table X doesn't exist." for a form whose definition holds no field)
        // give way to the error that says what went wrong.
        for (const std::string& line : formLines_) {
            std::erase(warnings_, line);
        }
        formLines_.clear();
        failures_.push_back(FailureLine(result));
        formLines_.push_back(failures_.back());
    }
    bool CancelRequested() override {
        // The progress is asked first: it is where the user's Cancel (and a close of the window) arrives.
        const bool progressCancel = progress_.CancelRequested();
        return progressCancel || cancelRequested_;
    }
    void WritingOut(const std::string& fileName) override { progress_.WritingOut(fileName); }

    // The strip's text once the run has ended.
    std::string Strip() {
        FlushForm();
        return strip_;
    }
    const std::vector<std::string>& Failures() const { return failures_; }
    // What the run said of the forms it wrote: short data files, rejected values, forms left out ...
    const std::vector<std::string>& Warnings() const { return warnings_; }

    static std::string FailureLine(const TFormResult& result) {
        // An entry that named no form has only its label, which its error already holds.
        return result.Found ? result.Label + ": " + ErrorInWords(result) : result.Error;
    }

private:
    void FlushForm() {
        for (const std::string& line : formLines_) {
            strip_ += (strip_.empty() ? "" : "\n") + line;
        }
        formLines_.clear();
    }

    IProgress& progress_;
    const bool& cancelRequested_;
    std::vector<std::string> formLines_;
    std::vector<std::string> failures_;
    std::vector<std::string> warnings_;
    std::string strip_;
};

// The last part of a path: the file name.
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of(kPathSeparator);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory part of a path, with its trailing separator ("" for a bare name).
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(kPathSeparator);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string RecordsText(std::int64_t count) {
    return GroupedCount(count) + (count == 1 ? " record" : " records");
}

// The files a run wrote with their records: one line per file, or for the one file one line per table.
std::string WrittenList(const TRunResult& run) {
    std::vector<std::string> lines;
    for (const TFormResult& result : run.Forms) {
        if (result.Written && result.Error.empty()) {
            const std::string where = run.Summary.OneFile.empty() ? BaseName(result.FileName) : result.Label;
            lines.push_back(where + ": " + RecordsText(result.RecordsWritten));
        }
    }
    std::string text;
    if (!run.Summary.OneFile.empty()) {
        text += "\n" + run.Summary.OneFile + ":";
    }
    for (std::size_t i = 0; i < lines.size() && i < kFilesListed; ++i) {
        text += "\n" + lines[i];
    }
    if (lines.size() > kFilesListed) {
        text += "\n(and " + std::to_string(lines.size() - kFilesListed) + " more)";
    }
    return text;
}

// The plan's records as the dictionary counts them: what the progress counts towards.
std::int64_t PlanRecords(const TExportPlan& plan) {
    std::int64_t records = 0;
    for (const TPlanItem& item : plan) {
        records += item.Form != nullptr && item.Form->RecordCount > 0 ? item.Form->RecordCount : 0;
    }
    return records;
}

std::string FailureList(const std::vector<std::string>& failures) {
    std::string text;
    for (std::size_t i = 0; i < failures.size() && i < kFailuresShown; ++i) {
        text += "\n" + failures[i];
    }
    if (failures.size() > kFailuresShown) {
        text += "\n(and " + std::to_string(failures.size() - kFailuresShown) + " more)";
    }
    return text;
}

} // namespace

void TForm1::ReadExportSettings(const TIniFile& settings) {
    auto read = [&settings](const char* key) { return settings.ReadString(kExportSection, key, ""); };
    std::vector<std::string> captions;
    for (const TFormatChoice& choice : formatChoices_) {
        captions.push_back(choice.Caption);
    }
    Controls.FormatBox->SetItems(captions);
    Controls.FormatBox->SetItemIndex(IndexOfKey(formatChoices_, read("format"), [](const TFormatChoice& c) {
                                         return c.Format.Word();
                                     }).value_or(0));
    captions.clear();
    for (const TCharactersChoice& choice : charactersChoices_) {
        captions.push_back(choice.Caption);
    }
    Controls.CharactersBox->SetItems(captions);
    Controls.CharactersBox->SetItemIndex(
        IndexOfKey(charactersChoices_, read("characters"), [](const TCharactersChoice& c) {
            return c.Key;
        }).value_or(0));

    if (const auto index = IndexOfKey(kDateKeys, read("dates"), [](const char* k) { return k; })) {
        Controls.DateRadioGroup->SetItemIndex(*index);
    }
    if (const auto index =
            IndexOfKey(kNumericNullKeys, read("numeric null"), [](const char* k) { return k; })) {
        Controls.NumericNullRadioGroup->SetItemIndex(*index);
    }
    if (const auto flag = FlagOf(read("text qualifier"))) {
        Controls.FieldNameCheckBox->SetChecked(*flag);
    }
    if (const auto flag = FlagOf(read("live"))) {
        Controls.LiveCheckBox->SetChecked(*flag);
    }
    if (const auto flag = FlagOf(read("deleted"))) {
        Controls.DeletedCheckBox->SetChecked(*flag);
    }
    if (const auto flag = FlagOf(read("beyond count")); flag && Controls.BeyondCountCheckBox != nullptr) {
        Controls.BeyondCountCheckBox->SetChecked(*flag);
    }
    // Written between double quotes, so that a blank delimiter survives the reader's trimming.
    std::string delimiter = read("delimiter");
    if (delimiter.size() >= 2 && delimiter.front() == '"' && delimiter.back() == '"') {
        delimiter = delimiter.substr(1, delimiter.size() - 2);
    }
    if (delimiter.size() == 1 && delimiter != "\"") {
        Controls.DelimiterEdit->SetText(delimiter);
    }
    // An empty file type is a choice of its own (files without an extension); only a missing key keeps "csv".
    const std::string fileType = settings.ReadString(kExportSection, "file type", "\n");
    if (fileType != "\n" && fileType.size() <= 3) {
        Controls.Edit1->SetText(fileType);
    }
    typedExtension_ = Controls.Edit1->GetText();
    extensionTyped_ = true;
}

TFormatChoice TForm1::ChosenFormat() const {
    const int format = Controls.FormatBox->ItemIndex();
    if (format >= 0 && static_cast<std::size_t>(format) < formatChoices_.size()) {
        return formatChoices_[static_cast<std::size_t>(format)];
    }
    return formatChoices_.empty() ? TFormatChoice{} : formatChoices_.front();
}

void TForm1::OptionsChange() {
    const TApplicableOptions applicable = ApplicableOptions(formats_, ChosenFormat().Format);
    Controls.DelimiterEdit->SetEnabled(applicable.Delimiter);
    Controls.FieldNameCheckBox->SetEnabled(applicable.Delimiter);
    Controls.NumericNullRadioGroup->SetEnabled(applicable.NumericNull);
    Controls.DateRadioGroup->SetEnabled(applicable.Dates);
    // "File Type:" shows what the files will be called: the typed extension where the format takes one,
    // the format's own otherwise (and the typed one comes back with the format).
    if (applicable.ChosenExtension != extensionTyped_) {
        if (extensionTyped_) {
            typedExtension_ = Controls.Edit1->GetText();
        }
        extensionTyped_ = applicable.ChosenExtension;
        Controls.Edit1->SetText(extensionTyped_ ? typedExtension_ : applicable.Extension);
    } else if (!extensionTyped_) {
        Controls.Edit1->SetText(applicable.Extension);
    }
    Controls.Edit1->SetEnabled(applicable.ChosenExtension);
    if (Controls.BeyondCountCheckBox != nullptr) {
        // Every format takes the records past the count.
        Controls.BeyondCountCheckBox->SetEnabled(true);
    }
    if (Controls.DatesNote != nullptr) {
        const int dateIndex = Controls.DateRadioGroup->ItemIndex();
        const TDateOrder order = dateIndex >= 0 && dateIndex < static_cast<int>(std::size(kDateOrders))
                                     ? kDateOrders[dateIndex]
                                     : TDateOrder::British;
        Controls.DatesNote->SetText(
            applicable.Dates || order == TDateOrder::Iso
                ? DatesNoteText(order, LocaleShortDateFormat())
                : "Every date is written as yyyy-mm-dd in this format, whatever is chosen here.");
    }
    ListBox1Click();
}

void TForm1::AboutClick() {
    dialogs_.ShowAbout();
}

void TForm1::WriteExportSettings(TIniFile& settings) const {
    auto write = [&settings](const char* key, const std::string& value) {
        settings.WriteString(kExportSection, key, value);
    };
    const int format = Controls.FormatBox->ItemIndex();
    if (format >= 0 && static_cast<std::size_t>(format) < formatChoices_.size()) {
        write("format", std::string(formatChoices_[static_cast<std::size_t>(format)].Format.Word()));
    }
    const int characters = Controls.CharactersBox->ItemIndex();
    if (characters >= 0 && static_cast<std::size_t>(characters) < charactersChoices_.size()) {
        write("characters", charactersChoices_[static_cast<std::size_t>(characters)].Key);
    }
    const int dates = Controls.DateRadioGroup->ItemIndex();
    if (dates >= 0 && dates < static_cast<int>(std::size(kDateKeys))) {
        write("dates", kDateKeys[dates]);
    }
    const int numericNull = Controls.NumericNullRadioGroup->ItemIndex();
    if (numericNull >= 0 && numericNull < 2) {
        write("numeric null", kNumericNullKeys[numericNull]);
    }
    write("text qualifier", Controls.FieldNameCheckBox->IsChecked() ? "1" : "0");
    write("delimiter", "\"" + Controls.DelimiterEdit->GetText() + "\"");
    write("file type", extensionTyped_ ? Controls.Edit1->GetText() : typedExtension_);
    write("live", Controls.LiveCheckBox->IsChecked() ? "1" : "0");
    write("deleted", Controls.DeletedCheckBox->IsChecked() ? "1" : "0");
    if (Controls.BeyondCountCheckBox != nullptr) {
        write("beyond count", Controls.BeyondCountCheckBox->IsChecked() ? "1" : "0");
    }
}

std::optional<TExportOptions> TForm1::OptionsOfControls(bool askForFile) {
    TExportOptions options;
    const int format = Controls.FormatBox->ItemIndex();
    const TFormatChoice formatChoice = format >= 0 && static_cast<std::size_t>(format) < formatChoices_.size()
                                           ? formatChoices_[static_cast<std::size_t>(format)]
                                           : TFormatChoice{};
    options.Format = formatChoice.Format;
    options.Destination = WithTrailingSeparator(Controls.DirectoryEdit->GetText());
    options.Extension = extensionTyped_ ? Controls.Edit1->GetText() : typedExtension_;
    const int dateIndex = Controls.DateRadioGroup->ItemIndex();
    options.OutputDateOrder = dateIndex >= 0 && dateIndex < static_cast<int>(std::size(kDateOrders))
                                  ? kDateOrders[dateIndex]
                                  : TDateOrder::British;
    options.Delimiter = DelimiterOfText(Controls.DelimiterEdit->GetText());
    options.HeadingQualifier = Controls.FieldNameCheckBox->IsChecked() ? "\"" : "";
    options.NumericNull = Controls.NumericNullRadioGroup->ItemIndex();
    options.BeyondCount =
        Controls.BeyondCountCheckBox != nullptr && Controls.BeyondCountCheckBox->IsChecked();

    const int characters = Controls.CharactersBox->ItemIndex();
    if (characters >= 0 && static_cast<std::size_t>(characters) < charactersChoices_.size()) {
        const TCharactersChoice& choice = charactersChoices_[static_cast<std::size_t>(characters)];
        if (choice.Kind == TCharactersChoice::TKind::VersionDefault) {
            options.Encoding = DefaultCodePage(ActiveDatabase->GetVersion());
        } else if (choice.Kind == TCharactersChoice::TKind::CodePage) {
            options.Encoding = choice.CodePage;
        }
        // As stored: the delimited export writes the bytes unchanged; the typed formats, whose text is UTF-8
        // by their nature, convert from the version's code page.
    }

    if (IsOneFileFormat(options.Format) && askForFile) {
        const std::optional<std::string> file = Controls.SaveFileDialog->Run(
            options.Destination,
            SuggestedFileStem(ActiveDatabase->GetDisplayName()) + "." + formatChoice.FileExtension,
            formatChoice.FileExtension);
        if (!file) {
            return std::nullopt;
        }
        options.Destination = *file;
    }
    return options;
}

void TForm1::Button3Click() {
    if (!ActiveDatabase || running_) {
        return; // the window has closed, or a run is going on
    }
    const std::optional<std::string> selection =
        RecordSelection(Controls.LiveCheckBox->IsChecked(), Controls.DeletedCheckBox->IsChecked());
    if (!selection) {
        messageBox_.ShowMessage(kTickRecordsMessage);
        return;
    }
    const char letter = selection->empty() ? kSelectLive : (*selection)[1];

    TDEInfoRec& database = *ActiveDatabase;
    ICheckList& list = *Controls.ListBox1;
    TExportPlan plan;
    // Two forms of one name have two lines of one text: the n-th such line is the n-th such form.
    std::map<std::string, int> occurrences;
    const TFormsByLine forms = ListedFormsByLine(database);
    for (int i = 0; i < list.Count(); ++i) {
        const std::string line = list.LineText(i);
        const int occurrence = occurrences[line]++;
        if (list.IsTicked(i)) {
            plan.push_back(PlanItemOfLine(forms, line, letter, occurrence));
        }
    }
    // A run that would do nothing says why, rather than reporting a completed export.
    if (plan.empty()) {
        messageBox_.ShowMessage(databaseOpen_ ? kNothingTicked : kNoDatabase);
        return;
    }

    const std::optional<TExportOptions> options = OptionsOfControls(true);
    if (!options) {
        return; // the user cancelled choosing the file
    }
    Controls.Label1->SetText("");
    try {
        CreateOutputDirectory(*options);
    } catch (const std::exception& error) {
        messageBox_.ShowWarning("Nothing was exported. " + ErrorInWords(error, TErrorAction::Write));
        return;
    }

    TRunSetup setup;
    setup.Stop = TStopRule::AtFirstError;
    setup.Formats = &formats_;
    cancelRequested_ = false;
    closeAfterRun_ = false;
    TWindowObserver observer(progress_, cancelRequested_);
    progress_.Start(static_cast<int>(plan.size()), PlanRecords(plan));
    running_ = true;
    TRunResult run;
    try {
        run = RunExport(database, plan, *options, observer, setup);
    } catch (...) {
        running_ = false;
        progress_.Finish();
        Controls.Label1->SetText(observer.Strip());
        throw;
    }
    running_ = false;
    // The progress indication is gone before any message of the run's end is shown.
    progress_.Finish();
    Controls.Label1->SetText(observer.Strip());
    if (closeAfterRun_) {
        // The user asked to close the window during the run and to stop it: no message keeps it open.
        Controls.Window->Close();
        return;
    }

    std::size_t written = 0;
    for (const TFormResult& result : run.Forms) {
        written += result.Written && result.Error.empty() ? 1 : 0;
    }
    const std::string exported =
        std::to_string(written) + " of " + std::to_string(plan.size()) + " forms exported.";
    const std::string failed =
        std::to_string(observer.Failures().size()) + " of " + std::to_string(plan.size()) + " forms failed:";
    if (run.Summary.Stopped) {
        // An error reading the database ends the run; it goes to the program's error reporting, naming the
        // form it happened in.
        const TFormResult& last = run.Forms.back();
        messageBox_.ShowError(TWindowObserver::FailureLine(last) +
                              "\nThe export stopped at this form: " + exported);
        return;
    }
    if (run.Summary.Cancelled) {
        std::string text = "Export cancelled: " + exported;
        if (IsOneFileFormat(options->Format)) {
            text += " The file " + options->Destination + " was not written.";
        }
        if (!observer.Failures().empty()) {
            text += "\n" + failed + FailureList(observer.Failures());
        }
        messageBox_.ShowMessage(text);
        return;
    }
    if (!observer.Failures().empty()) {
        // When no file was written the message says so first.
        std::string text =
            written > 0 ? "Exports finished, but " + failed : "Nothing was exported: " + failed;
        text += FailureList(observer.Failures());
        if (!observer.Warnings().empty()) {
            text += "\n\nWarnings:" + FailureList(observer.Warnings());
        }
        if (written > 0) {
            text += "\n\nWritten:" + WrittenList(run);
        }
        messageBox_.ShowWarning(text);
        return;
    }
    if (!observer.Warnings().empty()) {
        messageBox_.ShowWarning(std::string("Exports complete, with warnings:") +
                                FailureList(observer.Warnings()) + "\n\nWritten:" + WrittenList(run));
        return;
    }
    const std::string folder =
        IsOneFileFormat(options->Format) ? DirectoryOf(options->Destination) : options->Destination;
    if (messageBox_.Ask(std::string(kExportsComplete) + "\n" + WrittenList(run) + "\n\n" +
                        kOpenFolderQuestion)) {
        if (!process_.OpenFolder(folder)) {
            messageBox_.ShowWarning("The folder " + folder +
                                    " could not be opened: no file manager was found.");
        }
    }
}

bool TForm1::FormCloseQuery() {
    if (!running_) {
        return true;
    }
    if (messageBox_.Ask(kStopExportQuestion)) {
        cancelRequested_ = true;
        closeAfterRun_ = true;
    }
    return false;
}

void TForm1::FormKeyPress(char key) {
    if (key == '\r') {
        Button3Click();
    }
}

TPreview TForm1::PreviewOfLine(int index) {
    TPreview preview;
    ICheckList& list = *Controls.ListBox1;
    if (!ActiveDatabase || !databaseOpen_ || index < 0 || index >= list.Count()) {
        return preview;
    }
    TDEInfoRec& database = *ActiveDatabase;
    const std::string line = list.LineText(index);
    int occurrence = 0;
    for (int i = 0; i < index; ++i) {
        occurrence += list.LineText(i) == line ? 1 : 0;
    }
    const std::optional<std::string> selection =
        RecordSelection(Controls.LiveCheckBox->IsChecked(), Controls.DeletedCheckBox->IsChecked());
    const char letter = !selection ? kSelectLive : selection->empty() ? kSelectLive : (*selection)[1];
    const TPlanItem item = PlanItemOfLine(database, line, letter, occurrence);
    const TCodePage display = DefaultCodePage(database.GetVersion());
    if (item.Form == nullptr) {
        preview.Note = "No form of this line was found.";
        return preview;
    }
    const TFormRec& form = *item.Form;
    const auto counted = counts_.find(&form);
    preview.Title = ToUtf8(form.Name, display) + ": " +
                    RecordCountsText(form, counted != counts_.end() ? counted->second : TRecordCounts{});

    std::optional<TExportOptions> options = OptionsOfControls(false);
    TExportOptions shown = *options;
    // The one-file formats that build real files (SQLite, the workbook): their preview is the typed values
    // they receive, as JSON Lines. The PostgreSQL script streams, and shows itself.
    const TFormat* format = formats_.Find(shown.Format);
    const bool asJsonl = format != nullptr && format->IsOneFile() && !format->Streams;
    if (asJsonl) {
        shown.Format = TOutputFormat::Jsonl;
    }
    if (IsOneFileFormat(shown.Format)) {
        shown.Destination = "preview";
    } else {
        shown.Destination = WithTrailingSeparator("preview");
    }
    TMemoryOutputTarget memory;
    TRunSetup setup;
    setup.Output = &memory;
    setup.Formats = &formats_;
    setup.RecordLimit = kPreviewRecords;
    // What the run says of the form (a short data file, rejected values) goes under the records.
    class TRecordingObserver final : public IExportObserver {
    public:
        void Message(const std::string& line) override { Lines.push_back(line); }
        std::vector<std::string> Lines;
    } quiet;
    try {
        for (const TFieldRec* field : ExportColumns(item.Form->GetFields())) {
            preview.Fields.push_back({ToUtf8(HeadingName(field->Name), display), FieldTypeName(*field)});
        }
    } catch (const std::exception& error) {
        preview.Note = "The fields cannot be read: " + ErrorInWords(std::current_exception(), error.what());
        return preview;
    }
    TRunResult run;
    try {
        run = RunExport(database, {item}, shown, quiet, setup);
    } catch (const std::exception& error) {
        preview.Note = "No preview: " + ErrorInWords(std::current_exception(), error.what());
        return preview;
    }
    if (!run.Forms.empty() && !run.Forms.front().Error.empty()) {
        preview.Note = "No preview: " + ErrorInWords(run.Forms.front());
        return preview;
    }
    for (const auto& [name, bytes] : memory.Committed()) {
        // The delimited text as stored is shown in the database's code page; everything else is UTF-8
        // already.
        const bool raw = format != nullptr && !format->Typed && !shown.Encoding;
        preview.Records += raw ? ToUtf8(bytes, display) : bytes;
    }
    const std::int64_t records = run.Forms.empty() ? 0 : run.Forms.front().RecordsWritten;
    preview.Note = records >= kPreviewRecords ? "The first " + GroupedCount(kPreviewRecords) + " records"
                                              : RecordsText(records);
    preview.Note += asJsonl ? ", as the typed values the file receives (shown as JSON Lines)."
                            : ", as the file holds them.";
    for (const std::string& line : quiet.Lines) {
        preview.Note +=
            (line.starts_with("Warning") ? "\n" : "\nWarning: ") + InWindowWords(ToUtf8(line, display));
    }
    // What the check found in the whole form; a finding the preview's run has said already is not repeated.
    if (const auto checked = checks_.find(&form); checked != checks_.end()) {
        for (const std::string& line : CheckNoteLines(checked->second, shown.BeyondCount, display)) {
            if (preview.Note.find(line) == std::string::npos) {
                preview.Note += "\nCheck: " + line;
            }
        }
    }
    return preview;
}

void TForm1::ListBox1Click() {
    if (Controls.Preview == nullptr || running_) {
        return;
    }
    Controls.Preview->Show(PreviewOfLine(Controls.ListBox1->SelectedIndex()));
}

void TForm1::Button4Click() {
    // The browse opens at the destination as it stands, typed or chosen.
    if (const std::string typed = Controls.DirectoryEdit->GetText(); !typed.empty()) {
        Controls.SelectFolderDialog->SetTopFolder(typed);
    }
    const std::optional<std::string> folder = Controls.SelectFolderDialog->Run();
    if (!folder) {
        return;
    }
    Controls.DirectoryEdit->SetText(*folder);
    Controls.SelectFolderDialog->SetTopFolder(*folder);
}

void TForm1::FormClose() {
    const std::string database = databaseOpen_ && ActiveDatabase
                                     ? ActiveDatabase->GetDirectory() + ActiveDatabase->DictionaryName
                                     : std::string();
    ActiveDatabase.reset();
    TIniFile settings(process_.SettingsFileName());
    settings.WriteString(kSettingsSection, "destination", Controls.DirectoryEdit->GetText());
    settings.WriteString(kSettingsSection, "source", SourceDirectory);
    settings.WriteString(kSettingsSection, "database", database);
    settings.WriteString(kWindowSection, "main", PlacementText(Controls.Window->GetPlacement()));
    settings.WriteString(kWindowSection, "selection",
                         PlacementText(selection_.Controls.Dialog->GetPlacement()));
    WriteExportSettings(settings);
    settings.UpdateFile();
}

} // namespace corvane::ui
