/*
 * Each fake keeps what the code under test hands it in public members and returns what a test
 * stored there, counting the calls a test wants to count, such as closes, runs, repaints and
 * dialogs shown. FakeWindow::Close and FakeProgress::FormStarted run optional callbacks, which
 * lets a test act in the middle of a close or of an export run. FakeDialogs plays the modal
 * dialogs: showing the selection dialog activates it and then runs the next queued action, or
 * Cancel when none is left. FakeProcess reaches the real file system only to tell whether a
 * directory can be entered.
 */
#pragma once
// Fakes of the toolkit interfaces: plain members the tests set and inspect.

#include "ui/logic/DatabaseSelection.h"
#include "ui/logic/MainWindow.h"
#include "ui/logic/Toolkit.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::ui::fakes {

class FakeWindow : public IWindow {
public:
    std::string GetTitle() const override { return Title; }
    // Titles keeps every title set, in order, so a test can see a title that was replaced later.
    void SetTitle(const std::string& title) override {
        Title = title;
        Titles.push_back(title);
    }
    // Like the toolkit: closing runs the close handler.
    void Close() override {
        // The count goes up before the handler runs, so a handler that looks at it sees its own
        // close.
        ++CloseCount;
        if (OnClose) {
            OnClose();
        }
    }
    TPlacement GetPlacement() const override { return Placement; }
    void SetPlacement(const TPlacement& placement) override { Placement = placement; }
    std::string Title;
    std::vector<std::string> Titles;
    int CloseCount = 0;
    std::function<void()> OnClose;
    // The placement the settings file records when nothing moves the window: main=10 20 568 381.
    TPlacement Placement{10, 20, 568, 381};
};

class FakeEdit : public IEdit {
public:
    // The initial text plays the control's state at program start, as with the main window's comma
    // delimiter.
    explicit FakeEdit(std::string text = {}) : Text(std::move(text)) {}
    std::string GetText() const override { return Text; }
    void SetText(const std::string& text) override { Text = text; }
    void SetEnabled(bool enabled) override { Enabled = enabled; }
    std::string Text;
    bool Enabled = true;
};

class FakeCheckBox : public ICheckBox {
public:
    explicit FakeCheckBox(bool checked = false) : Checked(checked) {}
    bool IsChecked() const override { return Checked; }
    void SetChecked(bool checked) override { Checked = checked; }
    void SetEnabled(bool enabled) override { Enabled = enabled; }
    bool Checked;
    bool Enabled = true;
};

class FakeRadioGroup : public IRadioGroup {
public:
    explicit FakeRadioGroup(int index = 0) : Index(index) {}
    int ItemIndex() const override { return Index; }
    void SetItemIndex(int index) override { Index = index; }
    void SetEnabled(bool enabled) override { Enabled = enabled; }
    int Index;
    bool Enabled = true;
};

class FakeChoiceBox : public IChoiceBox {
public:
    void SetItems(const std::vector<std::string>& items) override {
        Items = items;
        // New items reset the choice to the first one, or to -1 when there are none.
        Index = items.empty() ? -1 : 0;
    }
    int ItemIndex() const override { return Index; }
    void SetItemIndex(int index) override {
        // An index outside the items is ignored and the choice stays as it was.
        if (index >= 0 && index < static_cast<int>(Items.size())) {
            Index = index;
        }
    }
    // Selects the item of caption; fails the test when there is none.
    void Choose(const std::string& caption);
    std::vector<std::string> Items;
    int Index = -1;
};

class FakeSaveFileDialog : public ISaveFileDialog {
public:
    // Records the arguments of each run for the test to inspect and answers with Answer, where
    // nullopt is a cancelled dialog.
    std::optional<std::string> Run(const std::string& directory, const std::string& suggestedName,
                                   const std::string& extension) override {
        ++Runs;
        Directory = directory;
        SuggestedName = suggestedName;
        Extension = extension;
        return Answer;
    }
    std::optional<std::string> Answer;
    std::string Directory, SuggestedName, Extension;
    int Runs = 0;
};

class FakeLabel : public ILabel {
public:
    void SetText(const std::string& text) override { Text = text; }
    std::string Text;
};

class FakeCheckList : public ICheckList {
public:
    struct Line {
        std::string Text;
        bool Ticked = false;
        // Text shown beside the line that is no part of its text, such as a record count.
        std::string Note;
    };
    void Clear() override {
        Lines.clear();
        // Clearing also drops the selection, as the lines it pointed into are gone.
        Selected = -1;
    }
    void AddLine(const std::string& text) override { AddLineWithNote(text, {}); }
    void AddLineWithNote(const std::string& text, const std::string& note) override {
        // In sorted mode a line goes after every line that CheckListLess does not put after it, so
        // lines of equal order keep the order they arrived in.
        if (Sorted) {
            const auto at =
                std::upper_bound(Lines.begin(), Lines.end(), text, [](const std::string& t, const Line& l) {
                    return CheckListLess(t, l.Text);
                });
            Lines.insert(at, Line{text, false, note});
        } else {
            Lines.push_back(Line{text, false, note});
        }
    }
    int SelectedIndex() const override { return Selected; }
    // The index of the line of text, -1 when there is none.
    int IndexOf(const std::string& text) const {
        for (std::size_t i = 0; i < Lines.size(); ++i) {
            if (Lines[i].Text == text) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    void SetSorted(bool sorted) override { Sorted = sorted; }
    int Count() const override { return static_cast<int>(Lines.size()); }
    // at() throws std::out_of_range for an index outside the lines.
    std::string LineText(int index) const override { return Lines.at(static_cast<std::size_t>(index)).Text; }
    bool IsTicked(int index) const override { return Lines.at(static_cast<std::size_t>(index)).Ticked; }
    void SetTicked(int index, bool ticked) override {
        Lines.at(static_cast<std::size_t>(index)).Ticked = ticked;
    }
    void Repaint() override { ++Repaints; }
    void SetFocus() override { ++Focused; }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Line& l : Lines) {
            texts.push_back(l.Text);
        }
        return texts;
    }
    // Ticks or unticks every line of that text; a text with no line changes nothing.
    void Tick(const std::string& text, bool ticked = true) {
        for (Line& l : Lines) {
            if (l.Text == text) {
                l.Ticked = ticked;
            }
        }
    }
    std::vector<Line> Lines;
    // Set by the tests to play a click on a line; -1 is no selection.
    int Selected = -1;
    bool Sorted = false;
    int Repaints = 0;
    int Focused = 0;
};

class FakeListBox : public IListBox {
public:
    void Clear() override {
        Lines.clear();
        Selected = -1;
    }
    // Lines keep the order they were added in; this list never sorts.
    void AddLine(const std::string& text) override { Lines.push_back(text); }
    int SelectedIndex() const override { return Selected; }
    std::vector<std::string> Lines;
    int Selected = -1;
};

class FakeFolderBrowser : public IFolderBrowser {
public:
    void SetTopFolder(const std::string& folder) override { Top = folder; }
    std::string TopFolder() const override { return Top; }
    std::optional<std::string> Run() override {
        ++Runs;
        // The top folder at the moment of the run, kept apart because the code may move Top once
        // the run returns.
        TopWhenRun = Top;
        return Answer;
    }
    std::string Top;
    std::string TopWhenRun;
    std::optional<std::string> Answer;
    int Runs = 0;
};

class FakeMessageBox : public IMessageBox {
public:
    void ShowMessage(const std::string& text) override { Messages.push_back(text); }
    void ShowWarning(const std::string& text) override { Warnings.push_back(text); }
    bool Ask(const std::string& text) override {
        Questions.push_back(text);
        return Answer;
    }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
    std::vector<std::string> Messages;
    std::vector<std::string> Warnings;
    std::vector<std::string> Questions;
    bool Answer = false; // to every question
    std::vector<std::string> Errors;
};

class FakePreviewPane : public IPreviewPane {
public:
    void Show(const TPreview& preview) override {
        // Keeps a copy of the last preview shown and counts the showings.
        Shown = preview;
        ++Shows;
    }
    TPreview Shown;
    int Shows = 0;
};

class FakeProgress : public IProgress {
public:
    void Start(int formCount, std::int64_t recordCount) override {
        ++Starts;
        Total = formCount;
        // The record count the run announces at its start, apart from the counts Records reports
        // as it goes.
        RecordsOfRun = recordCount;
    }
    void FormStarted(int index, int formCount, const std::string& name) override {
        Forms.push_back(name);
        LastIndex = index;
        Total = formCount;
        // The callback runs after the form's name is recorded, so it sees the form that just
        // started in Forms.
        if (OnFormStarted) {
            OnFormStarted();
        }
    }
    void WritingOut(const std::string& fileName) override { WritingOutFile = fileName; }
    void Records(std::int64_t done, std::int64_t total) override {
        RecordsDone = done;
        RecordsTotal = total;
    }
    // Cancelled once CancelAfterForms forms have started.
    // ... or once the one file is being written out, with CancelWhileWritingOut.
    bool CancelRequested() override {
        // A negative CancelAfterForms never cancels; with 1, cancel is asked for as soon as the
        // first form has started, which in the tests lets that form finish and starts no other.
        return (CancelAfterForms >= 0 && static_cast<int>(Forms.size()) >= CancelAfterForms) ||
               (CancelWhileWritingOut && !WritingOutFile.empty());
    }
    void Finish() override { ++Finishes; }
    int Starts = 0, Finishes = 0, Total = 0, LastIndex = -1, CancelAfterForms = -1;
    bool CancelWhileWritingOut = false;
    std::int64_t RecordsDone = 0, RecordsTotal = 0, RecordsOfRun = 0;
    std::vector<std::string> Forms;
    std::string WritingOutFile;
    std::function<void()> OnFormStarted;
};

class FakeProcess : public IProcess {
public:
    std::string GetEnv(const std::string& name) const override {
        const auto it = Env.find(name);
        // An unset name gives an empty string, so unset and empty look the same to the code under
        // test.
        return it == Env.end() ? std::string() : it->second;
    }
    std::string ProgramDirectory() const override { return ProgramDir; }
    std::string SettingsFileName() const override { return SettingsFile; }
    std::string HomeDirectory() const override { return Home; }
    bool CanEnterDirectory(const std::string& dir) const override;
    bool OpenFolder(const std::string& folder) const override {
        // Records the folder and reports success; the list is mutable because the interface method
        // is const.
        OpenedFolders.push_back(folder);
        return true;
    }
    mutable std::vector<std::string> OpenedFolders;
    std::map<std::string, std::string> Env;
    // The program directory shows up in the DEPath a version 7 database gets with depath unset:
    // /opt/corvane/7/.
    std::string ProgramDir = "/opt/corvane/";
    std::string SettingsFile;
    std::string Home = "/home/tester/";
};

// Modal dialogs whose showing runs a script: the selection dialog's showing activates it (a search) and then
// runs the next queued action, which picks, cancels ...
class FakeDialogs : public IModalDialogs {
public:
    // Keeps a reference, so the dialogue must outlive these dialogs.
    explicit FakeDialogs(TDatabaseSelectionDialogue& selection) : selection_(selection) {}
    void ShowDatabaseSelection() override {
        ++SelectionShown;
        selection_.FormActivate();
        if (!Actions.empty()) {
            // The action is moved out and popped before it runs, so an action may queue further
            // actions for later showings.
            auto action = std::move(Actions.front());
            Actions.pop_front();
            action(selection_);
        } else {
            // With no action queued, the dialog is cancelled.
            selection_.BitBtn2Click();
        }
    }
    // The about dialog does nothing here but count its showings.
    void ShowAbout() override { ++AboutShown; }
    std::deque<std::function<void(TDatabaseSelectionDialogue&)>> Actions;
    int SelectionShown = 0;
    int AboutShown = 0;

private:
    TDatabaseSelectionDialogue& selection_;
};

} // namespace corvane::ui::fakes
