/*
 * Path helpers and the logic of the dialog that picks a database. The user names a folder by
 * typing it, browsing for it or going up a level; FindDatabases lists the databases there, and OK
 * or a double-click records the chosen file and closes. FileNames holds the file names in the
 * order of the list box's lines, so a selected index maps straight to a file. FindDatabases clears
 * both lists and SelectedFile each time it runs.
 */
#include "ui/logic/DatabaseSelection.h"

#include "database/DatabaseList.h"
#include "database/Errors.h"
#include "text/TextUtils.h"

#include <cerrno>
#include <exception>

namespace corvane::ui {

namespace {
std::string WithoutTrailingSeparators(std::string s) {
    // size > 1 keeps a lone root separator, so the root stays the root while a path with several
    // trailing separators loses all of them.
    while (s.size() > 1 && s.back() == kPathSeparator) {
        s.pop_back();
    }
    return s;
}
} // namespace

std::string UpFolder(const std::string& dir) {
    if (LastCharPos(kPathSeparator, dir) == 0) {
        return dir;
    }
    const std::string trimmed = WithoutTrailingSeparators(dir);
    const std::size_t p = LastCharPos(kPathSeparator, trimmed);
    if (p == 0) {
        // "name/": the separator only ended the text; there is no level above.
        return dir;
    }
    if (trimmed.size() == 1) {
        return trimmed; // the root
    }
    return trimmed.substr(0, p);
}

bool IsWithinFolder(const std::string& path, const std::string& folder) {
    const std::string p = WithoutTrailingSeparators(path);
    const std::string f = WithoutTrailingSeparators(folder);
    // A folder that is empty after trimming contains nothing, not even an empty path.
    if (f.empty()) {
        return false;
    }
    if (p == f) {
        return true;
    }
    // The prefix ends in a separator so that a sibling whose name merely starts the same is not
    // counted as inside. The root already ends in one and is used as it is.
    const std::string prefix = f.back() == kPathSeparator ? f : f + kPathSeparator;
    // Strictly longer: the folder itself is matched only by the equality test above.
    return p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0;
}

TDatabaseSelectionDialogue::TDatabaseSelectionDialogue(TDatabaseSelectionControls controls,
                                                       const IProcess& process)
    : Controls(controls), process_(process) {
    // The folder box shows the home directory until SetStartDirectory gives another.
    Controls.Edit1->SetText(process_.HomeDirectory());
}

void TDatabaseSelectionDialogue::FormCreate() {
    FileNames.clear();
}

void TDatabaseSelectionDialogue::SetStartDirectory(const std::string& dir) {
    // An empty directory leaves the home directory already shown.
    if (dir.empty()) {
        return;
    }
    // A remembered folder that can no longer be entered falls back to the home directory.
    const std::string start = process_.CanEnterDirectory(dir) ? dir : process_.HomeDirectory();
    Controls.Edit1->SetText(start);
    Controls.SelectFolderDialog->SetTopFolder(start);
}

void TDatabaseSelectionDialogue::FindDatabases() {
    // These are cleared before the empty-folder return, so an empty box leaves an empty list and
    // no selection.
    FileNames.clear();
    Controls.DatabaseListBox->Clear();
    SelectedFile.clear();
    const std::string dir = Controls.Edit1->GetText();
    if (dir.empty()) {
        return;
    }
    // SearchDirectory keeps the trailing separator, and BitBtn1Click names it in its message.
    SearchDirectory = WithTrailingSeparator(dir);
    const TDatabaseListing listing = ListDatabases(SearchDirectory);
    for (const TDatabaseEntry& entry : listing.Entries) {
        Controls.DatabaseListBox->AddLine(entry.Line());
        FileNames.push_back(entry.FileName);
    }
    // The entries read before an error stay listed and recorded. The error is rethrown only after
    // them, so a failing listing still shows what it found.
    if (listing.Error) {
        std::rethrow_exception(listing.Error);
    }
}

void TDatabaseSelectionDialogue::FormActivate() {
    SelectedFile.clear();
    FindDatabases();
}

void TDatabaseSelectionDialogue::Button1Click() {
    const std::optional<std::string> folder = Controls.SelectFolderDialog->Run();
    if (!folder) {
        return;
    }
    Controls.Edit1->SetText(*folder);
    Controls.SelectFolderDialog->SetTopFolder(*folder);
    FindDatabases();
}

void TDatabaseSelectionDialogue::Edit1KeyPress(char key) {
    // Only Enter acts; any other key just edits the text.
    if (key != '\r') {
        return;
    }
    const std::string folder = Controls.Edit1->GetText();
    if (folder.empty()) {
        return;
    }
    // A typed folder that does not exist leaves the dialog as it was and says so.
    if (!process_.CanEnterDirectory(folder)) {
        throw MakeIOError(ENOENT, folder);
    }
    Controls.SelectFolderDialog->SetTopFolder(folder);
    FindDatabases();
}

void TDatabaseSelectionDialogue::Button2Click() {
    const std::string text = Controls.Edit1->GetText();
    const std::string up = UpFolder(text);
    // UpFolder returns its input unchanged when there is no level above, and then the button does
    // nothing. Going up does not list the folder again.
    if (up == text) {
        return;
    }
    Controls.Edit1->SetText(up);
    Controls.SelectFolderDialog->SetTopFolder(up);
}

void TDatabaseSelectionDialogue::BitBtn1Click() {
    int index = Controls.DatabaseListBox->SelectedIndex();
    if ((index < 0 || static_cast<std::size_t>(index) >= FileNames.size()) && FileNames.size() == 1) {
        index = 0; // the only database listed needs no choosing
    }
    if (index < 0 || static_cast<std::size_t>(index) >= FileNames.size()) {
        // Closing here would leave the user with no database and, at start-up, end the program.
        if (Controls.MessageBox != nullptr) {
            // Before any search SearchDirectory is empty, so the message names the text in the box
            // instead.
            const std::string folder = SearchDirectory.empty() ? Controls.Edit1->GetText() : SearchDirectory;
            Controls.MessageBox->ShowMessage(
                FileNames.empty() ? "No database was found in " + folder +
                                        ". Choose the folder that holds one with \"...\", or press Cancel."
                                  : std::string(kChooseDatabase));
        }
        return;
    }
    SelectedFile = FileNames[static_cast<std::size_t>(index)];
    // SelectedFile is set only on this path. Cancel closes with it as FormActivate or
    // FindDatabases left it, empty.
    Controls.Dialog->Close();
}

void TDatabaseSelectionDialogue::DatabaseListBoxDblClick() {
    // A double-click acts as OK on the selected line, including its checks.
    BitBtn1Click();
}

void TDatabaseSelectionDialogue::BitBtn2Click() {
    Controls.Dialog->Close();
}

} // namespace corvane::ui
