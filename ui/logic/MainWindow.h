#pragma once
// The main window: opens a database through the selection dialog, lists its forms in a check list, collects
// the output options and runs the export of the ticked forms.

#include "database/DEInfoRec.h"
#include "environment/IniFile.h"
#include "export/Check.h"
#include "export/ExportRun.h"
#include "ui/logic/DatabaseSelection.h"
#include "ui/logic/Toolkit.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::ui {

inline constexpr const char* kInitialTitle = "DataEase Data Extraction - Corvane 2009";
inline constexpr const char* kExportsComplete = "Exports complete.";
inline constexpr const char* kTickRecordsMessage =
    "Tick \"Live\", \"Deleted\" or both to choose the records to export. Nothing was exported.";
inline constexpr const char* kNothingTicked =
    "No form is ticked: tick the forms to export in the list (or \"Select All\"). Nothing was exported.";
inline constexpr const char* kNoDatabase = "No database is open: choose one with \"Find Database\" first.";
inline constexpr const char* kStopExportQuestion =
    "An export is running. Stop it and close the window? Files not finished are not kept.";
inline constexpr const char* kOpenFolderQuestion = "Open the destination folder?";
// The check box that exports the whole records a data file holds past the dictionary's count.
inline constexpr const char* kBeyondCountCaption = "Also the records past the dictionary's count";
// The preview shows at most this many records of a form.
inline constexpr std::int64_t kPreviewRecords = 100;
// The message after an export lists at most this many files.
inline constexpr std::size_t kFilesListed = 12;

struct TMainWindowControls {
    IWindow* Window = nullptr;
    IRadioGroup* DateRadioGroup = nullptr;
    ICheckBox* FieldNameCheckBox = nullptr;
    IEdit* DelimiterEdit = nullptr;
    IRadioGroup* NumericNullRadioGroup = nullptr;
    IEdit* DirectoryEdit = nullptr;
    IEdit* Edit1 = nullptr;         // "File Type:"
    ICheckBox* CheckBox1 = nullptr; // "Select All"
    ICheckBox* LiveCheckBox = nullptr;
    ICheckBox* DeletedCheckBox = nullptr;
    ICheckList* ListBox1 = nullptr;
    ILabel* Label1 = nullptr; // the bottom strip: the messages of the last export run
    IFolderBrowser* SelectFolderDialog = nullptr;
    IChoiceBox* FormatBox = nullptr;           // "Format"
    IChoiceBox* CharactersBox = nullptr;       // "Characters"
    ISaveFileDialog* SaveFileDialog = nullptr; // the file of a one-file format
    IPreviewPane* Preview = nullptr;           // the highlighted form's fields and first records
    ILabel* DatesNote = nullptr; // beside "Output Dates": how day-count dates are written, with an example
    ICheckBox* BeyondCountCheckBox = nullptr; // kBeyondCountCaption
};

// The records of a form's data file: the live and the deleted ones; Known is false when the file could not be
// read (the catalogue's count is then all there is to show).
struct TRecordCounts {
    std::int64_t Live = 0;
    std::int64_t Deleted = 0;
    bool Known = false;
};

// One line of "Format": the format, its caption, and for a one-file format the extension of its file.
struct TFormatChoice {
    TOutputFormat Format = TOutputFormat::Delimited;
    std::string Caption;
    std::string FileExtension;
};

// The formats the window offers, in the order of its "Format" lines: those of formats, in its order, under
// their titles (a format without one under its word).
std::vector<TFormatChoice> FormatChoices(const TFormatRegistry& formats);

// The formats this program's window can write: every one this build has.
TFormatRegistry WindowFormatRegistry();

// One line of "Characters": the bytes as stored, UTF-8 from the code page a database's version most likely
// uses, or UTF-8 from one code page.
struct TCharactersChoice {
    enum class TKind { Stored, VersionDefault, CodePage };
    TKind Kind = TKind::Stored;
    TCodePage CodePage = TCodePage::Raw; // for CodePage
    std::string Caption;
    std::string Key; // in the settings file: "stored", "default" or the code page's name
};

std::vector<TCharactersChoice> CharactersChoices();

// The export choices the window keeps in the settings file, section "export", beside "paths".
inline constexpr const char* kExportSection = "export";

class TForm1 {
public:
    // formats: the formats offered under "Format".
    TForm1(TMainWindowControls controls, TDatabaseSelectionDialogue& selection, IModalDialogs& dialogs,
           IMessageBox& messageBox, IProgress& progress, const IProcess& process,
           TFormatRegistry formats = WindowFormatRegistry());

    void FormCreate();
    // Shows the about dialog, the first time only.
    void FormActivate();
    // "Find Database".
    void Button1Click();
    // "Quit".
    void Button2Click();
    // "Select All" changed.
    void CheckBox1Click();
    // "Export Data".
    void Button3Click();
    // "..." beside the destination box.
    void Button4Click();
    // The window closes: releases the database and writes the settings.
    void FormClose();
    // The window is asked to close: true lets it. During an export the user is asked whether to stop it; a
    // yes cancels the run, and the window closes when the run has ended.
    bool FormCloseQuery();
    // Another line highlighted, or an option that changes what the export writes: the preview follows.
    void ListBox1Click();
    // A key typed in the main window: Enter is "Export Data".
    void FormKeyPress(char key);
    // "Format", "Output Dates" or another option changed: only the options that apply to the format are
    // enabled, "File Type:" shows the format's extension, the dates note and the preview follow.
    void OptionsChange();
    // "About" (Alt+A): the about dialog again.
    void AboutClick();

    // Loads the database of dictionary file in directory (with a trailing separator) and lists its forms.
    void OpenDatabase(const std::string& directory, const std::string& file);
    // The preview of the form of line index of the list with the options of the controls.
    TPreview PreviewOfLine(int index);
    // True while an export runs.
    bool Running() const { return running_; }

    TMainWindowControls Controls;
    std::unique_ptr<TDEInfoRec> ActiveDatabase;
    std::string SourceDirectory;

private:
    void ReadExportSettings(const TIniFile& settings);
    // The choice of "Format" (the first line's when none is selected).
    TFormatChoice ChosenFormat() const;
    void WriteExportSettings(TIniFile& settings) const;
    // The export options of the controls; nullopt when the user cancelled choosing the one file.
    std::optional<TExportOptions> OptionsOfControls(bool askForFile);

    TDatabaseSelectionDialogue& selection_;
    IModalDialogs& dialogs_;
    IMessageBox& messageBox_;
    IProgress& progress_;
    const IProcess& process_;
    bool aboutShown_ = false;
    bool databaseOpen_ = false;
    bool running_ = false;
    bool cancelRequested_ = false;
    bool closeAfterRun_ = false;
    TFormatRegistry formats_;
    std::vector<TFormatChoice> formatChoices_;
    std::vector<TCharactersChoice> charactersChoices_;
    // The extension typed for the delimited files, kept while another format shows its own.
    std::string typedExtension_ = "csv";
    bool extensionTyped_ = true; // the File Type box holds typedExtension_ (the format takes a chosen one)
    // Of each listed form, its live and deleted records as its data file holds them (read when listed).
    std::map<const TFormRec*, TRecordCounts> counts_;
    // What the check found of each form that "every form" exports (read when listed).
    std::map<const TFormRec*, TFormCheck> checks_;
};

// The stem of a one-file format's suggested file name: the database's name with every character but ASCII
// letters, digits, blanks, "-" and "_" replaced by "_"; "corvane" when that leaves nothing.
std::string SuggestedFileStem(const std::string& databaseName);

// The record selection the two check boxes ask for: "" live only, "=D" deleted only, "=A" both; nullopt for
// neither.
std::optional<std::string> RecordSelection(bool live, bool deleted);

// The delimiter of the delimiter box's text: "Tab" (in any case) or a tab character is a tab; otherwise the
// first character, "," when the box is empty.
char DelimiterOfText(const std::string& text);

// Reads form's data file for its live and deleted record slots (as many as an export would read).
TRecordCounts CountRecords(const TFormRec& form);

// The records of a form as the list and the preview name them: "4 records, 1 deleted" ("1 deleted" only
// when there are deleted ones); the catalogue's count when the file could not be counted.
std::string RecordCountsText(const TFormRec& form, const TRecordCounts& counts);

// The note beside a form's line: its records (RecordCountsText), and "view" or "system form" for the lines
// that "Select All" leaves alone; "! " first when the check found something in the form.
std::string FormLineNote(const TFormRec& form, const TRecordCounts& counts = {}, bool checkFindings = false);

// What the check found in a form, one line each without a line end, in UTF-8 (names decoded from display):
// a form that cannot be read, a data file missing or shorter than its count, whole records past the count
// (which beyondCount exports), fields of unknown type or past the record length, values a typed format
// rejects, texts with a byte their code page does not define. Empty when it found nothing.
std::vector<std::string> CheckNoteLines(const TFormCheck& check, bool beyondCount, TCodePage display);

// The dates note for an output date order and the system's short date format: how day-count dates (5.x,
// DfW) will be written, with an example.
std::string DatesNoteText(TDateOrder order, const std::string& shortDateFormat);

// Which options apply to a format: the others are greyed.
struct TApplicableOptions {
    bool Delimiter = false;       // "Delimiter" and "Text Qualifier"
    bool Dates = false;           // "Output Dates"
    bool NumericNull = false;     // "Numeric Null Values"
    bool ChosenExtension = false; // "File Type:" (otherwise it shows the format's own extension)
    std::string Extension;        // the format's own extension
};
TApplicableOptions ApplicableOptions(const TFormatRegistry& formats, TOutputFormat format);

// A field's type as the preview names it: "Text (20)", "Number", "Date", "Time", "Choice", "Type 9".
std::string FieldTypeName(const TFieldRec& field);

// "1,234,567": a count with a comma between groups of three digits.
std::string GroupedCount(std::int64_t count);

} // namespace corvane::ui
