#include "ui/logic/DatabaseSelection.h"

#include "database/DatabaseList.h"
#include "database/Errors.h"
#include "text/TextUtils.h"
#include "ui/logic/Handlers.h"

#include <cerrno>
#include <exception>

namespace corvane::ui {

namespace {
std::string WithoutTrailingSeparators(std::string s) {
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
    if (f.empty()) {
        return false;
    }
    if (p == f) {
        return true;
    }
    const std::string prefix = f.back() == kPathSeparator ? f : f + kPathSeparator;
    return p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0;
}

TDatabaseSelectionDialogue::TDatabaseSelectionDialogue(TDatabaseSelectionControls controls,
                                                       const IProcess& process)
    : Controls(controls), process_(process) {
    Controls.Edit1->SetText(process_.HomeDirectory());
}

void TDatabaseSelectionDialogue::FormCreate() {
    FileNames.clear();
}

void TDatabaseSelectionDialogue::SetStartDirectory(const std::string& dir) {
    if (dir.empty()) {
        return;
    }
    const std::string start = process_.CanEnterDirectory(dir) ? dir : process_.HomeDirectory();
    Controls.Edit1->SetText(start);
    Controls.SelectFolderDialog->SetTopFolder(start);
}

void TDatabaseSelectionDialogue::FindDatabases() {
    FileNames.clear();
    Damaged.clear();
    Controls.DatabaseListBox->Clear();
    SelectedFile.clear();
    if (Controls.Status != nullptr) {
        Controls.Status->SetText("");
    }
    const std::string dir = Controls.Edit1->GetText();
    if (dir.empty()) {
        return;
    }
    SearchDirectory = WithTrailingSeparator(dir);
    const TDatabaseListing listing = ListDatabases(SearchDirectory, TListingMode::ReportEachError);
    // The readable and the damaged ones, together in file-name order.
    std::size_t entry = 0;
    std::size_t failure = 0;
    while (entry < listing.Entries.size() || failure < listing.Failures.size()) {
        const bool takeFailure = failure < listing.Failures.size() &&
                                 (entry == listing.Entries.size() ||
                                  listing.Failures[failure].FileName < listing.Entries[entry].FileName);
        if (takeFailure) {
            const TDatabaseFailure& damaged = listing.Failures[failure++];
            Controls.DatabaseListBox->AddLine(damaged.FileName + ": damaged, cannot be read");
            FileNames.push_back(damaged.FileName);
            Damaged.push_back(ErrorInWords(damaged.Error, "the dictionary cannot be read"));
        } else {
            const TDatabaseEntry& database = listing.Entries[entry++];
            Controls.DatabaseListBox->AddLine(database.Line());
            FileNames.push_back(database.FileName);
            Damaged.emplace_back();
        }
    }
    if (FileNames.empty()) {
        Say(kNoDatabaseHere);
    } else if (!listing.Failures.empty() && Controls.Status != nullptr) {
        Controls.Status->SetText(std::to_string(listing.Failures.size()) +
                                 (listing.Failures.size() == 1 ? " database" : " databases") +
                                 " of this folder cannot be read (marked damaged in the list).");
    }
}

void TDatabaseSelectionDialogue::Say(const std::string& text) {
    // The line under the list, where there is one: a search never opens a message of its own.
    if (Controls.Status != nullptr) {
        Controls.Status->SetText(text);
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
    if (up == text) {
        return;
    }
    Controls.Edit1->SetText(up);
    Controls.SelectFolderDialog->SetTopFolder(up);
    FindDatabases();
}

void TDatabaseSelectionDialogue::BitBtn1Click() {
    int index = Controls.DatabaseListBox->SelectedIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= FileNames.size()) {
        index = -1;
        // One database listed needs no choosing.
        if (FileNames.size() == 1 && Damaged.front().empty()) {
            index = 0;
        }
    }
    if (index < 0) {
        const std::string why = FileNames.empty() ? kNoDatabaseHere : kChooseADatabase;
        if (Controls.MessageBox != nullptr) {
            Controls.MessageBox->ShowMessage(why);
        } else {
            Say(why);
        }
        return;
    }
    const std::string& damaged = Damaged[static_cast<std::size_t>(index)];
    if (!damaged.empty()) {
        const std::string why = damaged.find("Choose another database") == std::string::npos
                                    ? damaged + " Choose another database."
                                    : damaged;
        if (Controls.MessageBox != nullptr) {
            Controls.MessageBox->ShowWarning(why);
        } else {
            Say(why);
        }
        return;
    }
    SelectedFile = FileNames[static_cast<std::size_t>(index)];
    Controls.Dialog->Close();
}

void TDatabaseSelectionDialogue::DatabaseListBoxDblClick() {
    // A double-click beside the lines chooses nothing and says nothing.
    const int index = Controls.DatabaseListBox->SelectedIndex();
    if (index >= 0 && static_cast<std::size_t>(index) < FileNames.size()) {
        BitBtn1Click();
    }
}

void TDatabaseSelectionDialogue::BitBtn2Click() {
    Controls.Dialog->Close();
}

} // namespace corvane::ui
