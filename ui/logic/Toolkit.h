#pragma once
// What the window logic needs of the widget toolkit. The windows' handlers are written against these small
// interfaces, so that they run in tests with fakes and with the Qt widgets in the program. Texts are
// single-byte strings; how a toolkit shows them is its own business, but what it hands back must be what it
// was given.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::ui {

// Where a window stands on the desktop and its outer size, in pixels.
struct TPlacement {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

// A window: its title, its placement, and closing it from code (which runs its close handler).
class IWindow {
public:
    virtual ~IWindow() = default;
    virtual std::string GetTitle() const = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void Close() = 0;
    // Where the window stands now.
    virtual TPlacement GetPlacement() const = 0;
    // Moves and sizes the window, kept within the screen it lands on (a placement remembered from a larger
    // screen, or one now gone, is pulled onto the screen and shrunk to fit); no smaller than the window's
    // least size.
    virtual void SetPlacement(const TPlacement& placement) = 0;
};

// A one-line edit.
class IEdit {
public:
    virtual ~IEdit() = default;
    virtual std::string GetText() const = 0;
    virtual void SetText(const std::string& text) = 0;
    // A disabled edit is greyed and takes no input (an option that does not apply).
    virtual void SetEnabled(bool enabled) = 0;
};

class ICheckBox {
public:
    virtual ~ICheckBox() = default;
    virtual bool IsChecked() const = 0;
    virtual void SetChecked(bool checked) = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

// A radio group: the 0-based index of the selected item (-1 when none is).
class IRadioGroup {
public:
    virtual ~IRadioGroup() = default;
    virtual int ItemIndex() const = 0;
    // Selects item index; an index outside the items changes nothing.
    virtual void SetItemIndex(int index) = 0;
    // The whole group, its caption and items.
    virtual void SetEnabled(bool enabled) = 0;
};

// A drop-down choice of one item among fixed lines: the 0-based index of the selected one (-1 when none is).
class IChoiceBox {
public:
    virtual ~IChoiceBox() = default;
    virtual void SetItems(const std::vector<std::string>& items) = 0;
    virtual int ItemIndex() const = 0;
    // Selects item index; an index outside the items changes nothing.
    virtual void SetItemIndex(int index) = 0;
};

class ILabel {
public:
    virtual ~ILabel() = default;
    virtual void SetText(const std::string& text) = 0;
};

// A list of lines, each with its own tick box. In sorted mode the control keeps its lines in CheckListLess
// order.
class ICheckList {
public:
    virtual ~ICheckList() = default;
    virtual void Clear() = 0;
    virtual void AddLine(const std::string& text) = 0;
    virtual void SetSorted(bool sorted) = 0;
    virtual int Count() const = 0;
    virtual std::string LineText(int index) const = 0;
    virtual bool IsTicked(int index) const = 0;
    virtual void SetTicked(int index, bool ticked) = 0;
    virtual void Repaint() = 0;
    virtual void SetFocus() = 0;
    // AddLine with a note shown beside the line (its record count, "view"): the note is no part of the
    // line's text and plays no part in the order.
    virtual void AddLineWithNote(const std::string& text, const std::string& note) = 0;
    // The index of the highlighted line (the one whose preview is shown), -1 when none is.
    virtual int SelectedIndex() const = 0;
};

// The preview of one form: its fields and its first records as the chosen format writes them. Every text is
// UTF-8.
struct TPreview {
    struct TField {
        std::string Name;
        std::string Type; // "Text (20)", "Number", "Date" ...
    };
    std::string Title;          // the form and its record count; empty with no form shown
    std::vector<TField> Fields; // in the export's column order
    std::string Records;        // the text as the format writes it, heading included
    std::string Note;           // one line under the records: how many are shown, or why none are
};

// The pane that shows the preview of the highlighted form.
class IPreviewPane {
public:
    virtual ~IPreviewPane() = default;
    // Replaces what the pane shows; a preview with an empty Title and Note empties it.
    virtual void Show(const TPreview& preview) = 0;
};

// A single-selection list of lines, never sorted.
class IListBox {
public:
    virtual ~IListBox() = default;
    virtual void Clear() = 0;
    virtual void AddLine(const std::string& text) = 0;
    // The index of the selected line, -1 when none is selected.
    virtual int SelectedIndex() const = 0;
};

// A folder-browse dialog that opens at a top folder. The main window's lets the user choose any folder; the
// database selection dialog's opens at the folder in its box ("Up Folder" moves it up), and whether it keeps
// to that folder and the folders below it is the toolkit's (the Win32 one lets every drive, share and folder
// be reached).
class IFolderBrowser {
public:
    virtual ~IFolderBrowser() = default;
    virtual void SetTopFolder(const std::string& folder) = 0;
    virtual std::string TopFolder() const = 0;
    // Runs modally: the chosen folder's path (without a trailing separator, except for the root), or nothing
    // when cancelled.
    virtual std::optional<std::string> Run() = 0;
};

// A save-file dialog: asks for the name of one file to write.
class ISaveFileDialog {
public:
    virtual ~ISaveFileDialog() = default;
    // Runs modally, opening in directory with suggestedName in its name box and offering files ending in
    // "." extension: the chosen path (with that extension added when the user typed none), or nothing when
    // cancelled.
    virtual std::optional<std::string> Run(const std::string& directory, const std::string& suggestedName,
                                           const std::string& extension) = 0;
};

// Modal message boxes.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // Information icon, one OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // Warning icon, one OK button: something did not work, and text says what (several failures in one box).
    virtual void ShowWarning(const std::string& text) = 0;
    // A question with the buttons Yes and No: true for Yes; No, Esc and the close box give false.
    virtual bool Ask(const std::string& text) = 0;
    // An error that left a handler, in words: what failed, on which file, why, and what to do.
    virtual void ShowError(const std::string& message) = 0;
};

// The modal dialogs the main window opens.
class IModalDialogs {
public:
    virtual ~IModalDialogs() = default;
    // Shows the database selection dialog; returns when it has closed.
    virtual void ShowDatabaseSelection() = 0;
    virtual void ShowAbout() = 0;
};

// Progress of an export run, with a way to ask it to stop after the current form.
class IProgress {
public:
    virtual ~IProgress() = default;
    // A run of formCount forms begins; recordCount is the sum of the slots the dictionary counts in their
    // data files, so that the progress can count records rather than forms.
    virtual void Start(int formCount, std::int64_t recordCount) = 0;
    // Form index (0-based) of formCount begins; name is the line as listed.
    virtual void FormStarted(int index, int formCount, const std::string& name) = 0;
    // Of the form that started last: done of total record slots read (live and deleted alike: the progress
    // says it counts slots read, the message after the run the records written).
    virtual void Records(std::int64_t done, std::int64_t total) = 0;
    // The forms are done and the one file (the workbook ...) is written out, which may take long: the
    // progress says so. CancelRequested is asked every few milliseconds meanwhile, and must let the user
    // press Cancel then (a cancel abandons the file).
    virtual void WritingOut(const std::string& fileName) = 0;
    virtual bool CancelRequested() = 0;
    virtual void Finish() = 0;
};

// A progress that shows nothing and is never cancelled.
class TNoProgress : public IProgress {
public:
    void Start(int, std::int64_t) override {}
    void FormStarted(int, int, const std::string&) override {}
    void Records(std::int64_t, std::int64_t) override {}
    void WritingOut(const std::string&) override {}
    bool CancelRequested() override { return false; }
    void Finish() override {}
};

// The process and its surroundings.
class IProcess {
public:
    virtual ~IProcess() = default;
    // The value of an environment variable, "" when unset.
    virtual std::string GetEnv(const std::string& name) const = 0;
    // The program's directory, with a trailing separator.
    virtual std::string ProgramDirectory() const = 0;
    // The settings file (corvane.ini) the main window reads at creation and writes at close.
    virtual std::string SettingsFileName() const = 0;
    // The user's home directory, with a trailing separator: the default of the directories the windows use.
    virtual std::string HomeDirectory() const = 0;
    // True when dir names a directory the process could make its current directory.
    virtual bool CanEnterDirectory(const std::string& dir) const = 0;
    // Shows folder in the desktop's file manager, without waiting for it; false when none could be started.
    virtual bool OpenFolder(const std::string& folder) const = 0;
};

// The order of a sorted check list: alphabetical without regard to ASCII case, as unsigned bytes, so that
// lines beginning with a blank come first.
bool CheckListLess(const std::string& a, const std::string& b);

} // namespace corvane::ui
