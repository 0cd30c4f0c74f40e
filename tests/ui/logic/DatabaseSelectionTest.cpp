/*
 * Tests TDatabaseSelectionDialogue, the dialog that searches one folder for dictionary files and
 * lists each as a version label and a database name, against fake controls and databases the test
 * writer puts in a temporary folder. FileNames follows the listed order so that a line's index
 * gives its file, SearchDirectory holds the folder last searched with a final separator, and
 * SelectedFile holds what O.K. or a double click chose before closing. FormActivate,
 * FindDatabases, Enter in the box, Browse and the up-folder button each start a search; UpFolder
 * and IsWithinFolder are checked by table.
 */
#include "logic/Fakes.h"

#include "database/Errors.h"
#include "text/TextUtils.h"
#include "tools/testwriter/TestWriter.h"
#include "ui/logic/DatabaseSelection.h"

#include "support/ExpectError.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tw = corvane::testwriter;
using namespace corvane;
using namespace corvane::ui;
using namespace corvane::ui::fakes;

namespace {

// The dialogue is declared last so that the fakes whose addresses it takes are constructed before
// it, as members are built in declaration order.
class SelectionTest : public ::testing::Test {
protected:
    // Constructing the dialogue already fills the directory box from the fake process's home
    // directory, as the first test checks.
    SelectionTest() : dialogue({&window, &edit, &list, &browser, &messageBox, &status}, process) {}

    // Writes a database under the given dictionary file name, version number and database name,
    // with the one form Items, into the temporary folder.
    void WriteDb(const std::string& dictionary, int version, const std::string& name) {
        tw::WriteDatabase(dir.Path(), {.Version = version,
                                       .DictionaryName = dictionary,
                                       .Name = name,
                                       .Forms = {{.Name = "Items", .Fields = {tw::TextField("Name", 10)}}}});
    }

    tw::TempDir dir;
    FakeProcess process;
    FakeWindow window;
    FakeEdit edit;
    FakeListBox list;
    FakeFolderBrowser browser;
    FakeMessageBox messageBox;
    FakeLabel status;
    TDatabaseSelectionDialogue dialogue;
};

} // namespace

TEST_F(SelectionTest, DirectoryBoxStartsAtHome) {
    EXPECT_EQ(edit.Text, "/home/tester/");
}

TEST_F(SelectionTest, ListsInFileNameOrderAndMapsIndexToFile) {
    // The lines' alphabetical order ("DfW  Alpha" < "5.x  Zeta" is false, but "Alpha" < "Zeta") differs from
    // the order of the files.
    WriteDb("RDRRAAAA.DBM", 5, "Zeta");
    WriteDb("RDRRBAAA.DBM", 6, "Alpha");
    edit.Text = dir.Path().string(); // without the final separator
    dialogue.FormActivate();
    EXPECT_EQ(list.Lines, (std::vector<std::string>{"5.x  Zeta", "DfW  Alpha"}));
    EXPECT_EQ(dialogue.FileNames, (std::vector<std::string>{"RDRRAAAA.DBM", "RDRRBAAA.DBM"}));
    // The box held no final separator, yet SearchDirectory ends with one, as dir.Dir() does.
    EXPECT_EQ(dialogue.SearchDirectory, dir.Dir());

    list.Selected = 1;
    dialogue.BitBtn1Click();
    EXPECT_EQ(dialogue.SelectedFile, "RDRRBAAA.DBM");
    EXPECT_EQ(window.CloseCount, 1);
}

TEST_F(SelectionTest, LabelsByVersion) {
    // Version 3 is labelled 4.x, 5 is 5.x, 6 is DfW, and 7 gets no label, only its name.
    WriteDb("RDRRAAAA.DBM", 3, "Four");
    WriteDb("RDRRBAAA.DBM", 6, "Windows");
    WriteDb("RDRRCAAA.DBM", 7, "Seven");
    WriteDb("rdrrdaaa.dbm", 5, "Five"); // the pattern matches without regard to case
    edit.Text = dir.Dir();
    dialogue.FindDatabases();
    EXPECT_EQ(list.Lines, (std::vector<std::string>{"4.x  Four", "DfW  Windows", "Seven", "5.x  Five"}));
    EXPECT_EQ(dialogue.FileNames.back(), "rdrrdaaa.dbm") << "the name as listed";
}

TEST_F(SelectionTest, NameShownUpToNul) {
    // The stored name holds a NUL as its third byte; the line shows only Ab.
    WriteDb("RDRRAAAA.DBM", 5, std::string("Ab\0cd", 5));
    edit.Text = dir.Dir();
    dialogue.FindDatabases();
    EXPECT_EQ(list.Lines, (std::vector<std::string>{"5.x  Ab"}));
}

// A folder without a database says so; "O.K." then says it again and leaves the dialog open.
TEST_F(SelectionTest, NoDictionariesSaysSoAndOkStaysOpen) {
    // Neither file fits the dictionary pattern: one has another name, the other the extension DBX.
    tw::WriteFile(dir / "notes.txt", "x");
    tw::WriteFile(dir / "RDRRAAAA.DBX", "x");
    edit.Text = dir.Dir();
    dialogue.FormActivate();
    EXPECT_TRUE(list.Lines.empty());
    EXPECT_EQ(status.Text, kNoDatabaseHere);
    dialogue.BitBtn1Click();
    EXPECT_EQ(dialogue.SelectedFile, "");
    EXPECT_EQ(window.CloseCount, 0);
    EXPECT_EQ(messageBox.Messages, (std::vector<std::string>{kNoDatabaseHere}));
}

// "O.K." without a line: the only database listed is taken; among several the user is asked to choose.
TEST_F(SelectionTest, OkWithoutALineTakesTheOnlyDatabaseOrAsksForAChoice) {
    WriteDb("RDRRAAAA.DBM", 5, "One");
    edit.Text = dir.Dir();
    dialogue.FormActivate();
    // One database found: the status label stays empty.
    EXPECT_EQ(status.Text, "");
    dialogue.BitBtn1Click();
    EXPECT_EQ(dialogue.SelectedFile, "RDRRAAAA.DBM");
    EXPECT_EQ(window.CloseCount, 1);

    WriteDb("RDRRBAAA.DBM", 5, "Two");
    // FormActivate searches again, so the list now holds two lines and no line is selected.
    dialogue.FormActivate();
    dialogue.BitBtn1Click();
    EXPECT_EQ(dialogue.SelectedFile, "");
    EXPECT_EQ(window.CloseCount, 1) << "still open";
    EXPECT_EQ(messageBox.Messages, (std::vector<std::string>{kChooseADatabase}));
}

TEST_F(SelectionTest, EmptyDirectoryBoxKeepsSearchDirectory) {
    WriteDb("RDRRAAAA.DBM", 5, "One");
    edit.Text = dir.Dir();
    dialogue.FindDatabases();
    // After a search that found one database, an emptied box clears the list and FileNames but
    // leaves SearchDirectory at the folder searched before.
    edit.Text = "";
    dialogue.FindDatabases();
    EXPECT_TRUE(list.Lines.empty());
    EXPECT_TRUE(dialogue.FileNames.empty());
    EXPECT_EQ(dialogue.SearchDirectory, dir.Dir());
}

// A damaged dictionary is named in the list, where it cannot be chosen; the search goes on past it.
TEST_F(SelectionTest, ADamagedDatabaseIsNamedInTheListInsteadOfRaising) {
    WriteDb("RDRRAAAA.DBM", 5, "Good");
    // A two-byte file under a dictionary name, which fails to load.
    tw::WriteFile(dir / "RDRRBAAA.DBM", std::string("\x05\x00", 2)); // far too short for a header
    WriteDb("RDRRCAAA.DBM", 5, "Also good");
    edit.Text = dir.Dir();
    dialogue.FindDatabases();
    // The damaged file still gets a line and a FileNames entry, so the indexes stay aligned with
    // the files after it.
    EXPECT_EQ(list.Lines, (std::vector<std::string>{"5.x  Good", "RDRRBAAA.DBM: damaged, cannot be read",
                                                    "5.x  Also good"}));
    EXPECT_EQ(dialogue.FileNames, (std::vector<std::string>{"RDRRAAAA.DBM", "RDRRBAAA.DBM", "RDRRCAAA.DBM"}));
    EXPECT_EQ(status.Text, "1 database of this folder cannot be read (marked damaged in the list).");
    // Choosing the damaged line shows the read error, with the full path, as a warning, and
    // neither sets SelectedFile nor closes the window.
    list.Selected = 1;
    dialogue.BitBtn1Click();
    EXPECT_EQ(dialogue.SelectedFile, "");
    EXPECT_EQ(window.CloseCount, 0);
    ASSERT_EQ(messageBox.Warnings.size(), 1u);
    EXPECT_EQ(messageBox.Warnings[0],
              "Cannot read " + dir.Dir() +
                  "RDRRBAAA.DBM: the file ends before the data it should hold; it is "
                  "damaged or is no DataEase file. Choose another database, or a copy "
                  "of this one from a backup.");
    list.Selected = 2;
    dialogue.BitBtn1Click();
    EXPECT_EQ(dialogue.SelectedFile, "RDRRCAAA.DBM");
}

TEST_F(SelectionTest, ActivationEmptiesTheChoice) {
    WriteDb("RDRRAAAA.DBM", 5, "One");
    edit.Text = dir.Dir();
    dialogue.FormActivate();
    list.Selected = 0;
    dialogue.BitBtn1Click();
    ASSERT_EQ(dialogue.SelectedFile, "RDRRAAAA.DBM");
    // A second FormActivate clears the choice the earlier O.K. made, and Cancel leaves it empty.
    dialogue.FormActivate();
    EXPECT_EQ(dialogue.SelectedFile, "");
    dialogue.BitBtn2Click();
    EXPECT_EQ(dialogue.SelectedFile, "");
}

TEST_F(SelectionTest, DoubleClickWithoutSelectionDoesNothing) {
    WriteDb("RDRRAAAA.DBM", 5, "One");
    WriteDb("RDRRBAAA.DBM", 5, "Two");
    edit.Text = dir.Dir();
    dialogue.FormActivate();
    // With two databases and no line selected, a double click neither chooses nor shows the
    // message O.K. would show.
    dialogue.DatabaseListBoxDblClick();
    EXPECT_EQ(dialogue.SelectedFile, "");
    EXPECT_EQ(window.CloseCount, 0);
    EXPECT_TRUE(messageBox.Messages.empty());
    list.Selected = 0;
    dialogue.DatabaseListBoxDblClick();
    EXPECT_EQ(dialogue.SelectedFile, "RDRRAAAA.DBM");
    EXPECT_EQ(window.CloseCount, 1);
}

TEST_F(SelectionTest, SetStartDirectory) {
    // An empty start directory is ignored: the box keeps home and the browse top stays unset.
    dialogue.SetStartDirectory("");
    EXPECT_EQ(edit.Text, "/home/tester/") << "empty: nothing changes";
    EXPECT_EQ(browser.Top, "");

    dialogue.SetStartDirectory(dir.Dir());
    EXPECT_EQ(edit.Text, dir.Dir());
    EXPECT_EQ(browser.Top, dir.Dir());

    // A folder that cannot be entered, which FakeProcess tells with std::filesystem::is_directory,
    // moves both the box and the browse top to the home directory instead.
    dialogue.SetStartDirectory(dir.Dir() + "gone/");
    EXPECT_EQ(edit.Text, "/home/tester/") << "a directory that cannot be entered gives the home directory";
    EXPECT_EQ(browser.Top, "/home/tester/");
}

TEST_F(SelectionTest, BrowseSearchesTheChosenFolder) {
    std::filesystem::create_directories(dir / "sub");
    tw::WriteDatabase(dir / "sub", {.Version = 5, .Name = "Below", .Forms = {{.Name = "A"}}});
    browser.Top = dir.Dir();
    // nullopt is what a cancelled folder dialog returns, so Button1Click changes nothing and
    // searches nothing.
    browser.Answer = std::nullopt;
    edit.Text = "/typed";
    dialogue.Button1Click();
    EXPECT_EQ(edit.Text, "/typed") << "cancelled: nothing changes";
    EXPECT_TRUE(list.Lines.empty());

    browser.Answer = (dir / "sub").string();
    dialogue.Button1Click();
    // The browser still had the old top when it ran; only afterwards do the box and the top move
    // to the chosen folder, which is then searched.
    EXPECT_EQ(browser.TopWhenRun, dir.Dir());
    EXPECT_EQ(edit.Text, (dir / "sub").string());
    EXPECT_EQ(browser.Top, (dir / "sub").string());
    EXPECT_EQ(list.Lines, (std::vector<std::string>{"5.x  Below"}));
    // The box and the browse top keep the folder as chosen, without a final separator;
    // SearchDirectory adds one.
    EXPECT_EQ(dialogue.SearchDirectory, WithTrailingSeparator((dir / "sub").string()));
}

TEST_F(SelectionTest, EnterInTheDirectoryBoxSearchesTheTypedFolder) {
    tw::WriteDatabase(dir / "typed", {.Version = 5, .Name = "Typed", .Forms = {{.Name = "A"}}});
    tw::WriteDatabase(dir / "first", {.Version = 6, .Name = "First", .Forms = {{.Name = "A"}}});
    edit.Text = (dir / "first").string();
    dialogue.FormActivate();
    ASSERT_EQ(list.Lines, (std::vector<std::string>{"DfW  First"}));
    list.Selected = 0;

    edit.Text = (dir / "typed").string();
    dialogue.Edit1KeyPress('x');
    EXPECT_EQ(list.Lines, (std::vector<std::string>{"DfW  First"})) << "typing alone starts no search";
    // Enter ('\r') searches the folder now typed, replacing the list of the first folder.
    dialogue.Edit1KeyPress('\r');
    EXPECT_EQ(list.Lines, (std::vector<std::string>{"5.x  Typed"}));
    // A spec without DictionaryName is written as RDRRAAAA.DBM.
    EXPECT_EQ(dialogue.FileNames, (std::vector<std::string>{"RDRRAAAA.DBM"}));
    EXPECT_EQ(dialogue.SearchDirectory, WithTrailingSeparator((dir / "typed").string()));
    EXPECT_EQ(browser.Top, (dir / "typed").string());
    EXPECT_EQ(dialogue.SelectedFile, "") << "a new search, no choice yet";
    EXPECT_EQ(window.CloseCount, 0) << "Enter never closes the dialog";

    // A folder that does not exist: said so, and the dialog stays as it was.
    edit.Text = (dir / "missing").string();
    // ExpectError requires the search to throw an EInOutError with the text File not found;
    // DescribeError then puts the typed path before that text.
    if (const auto e =
            test::ExpectError<EInOutError>([&] { dialogue.Edit1KeyPress('\r'); }, "File not found")) {
        EXPECT_EQ(DescribeError(*e), (dir / "missing").string() + ": File not found");
    }
    // The failed search leaves the earlier list and SearchDirectory in place.
    EXPECT_EQ(list.Lines, (std::vector<std::string>{"5.x  Typed"}));
    EXPECT_EQ(dialogue.SearchDirectory, WithTrailingSeparator((dir / "typed").string()));
    EXPECT_EQ(window.CloseCount, 0);

    edit.Text = "";
    // Unlike FindDatabases on an empty box, which empties the list, Enter on an empty box leaves
    // the list as it was.
    dialogue.Edit1KeyPress('\r');
    EXPECT_EQ(list.Lines, (std::vector<std::string>{"5.x  Typed"})) << "an empty box searches nothing";
}

TEST(UpFolder, Cases) {
    // UpFolder drops the last path component, whether or not it ends in a separator, and keeps the
    // parent's final separator: "a/b" gives "a/". The root stays the root, repeated final
    // separators go before the step up, and a path with no separator before its last component
    // comes back unchanged.
    struct Case {
        const char* In;
        const char* Out;
    };
    const Case cases[] = {
        {"/home/user/db/", "/home/user/"},
        {"/home/user/db", "/home/user/"}, // a folder chosen by browsing carries no final separator
        {"/home/", "/"},
        {"/home", "/"},
        {"/", "/"},
        {"", ""},
        {"relative", "relative"},
        {"relative/", "relative/"},
        {"a/b", "a/"},
        {"/data//", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpFolder(c.In), c.Out) << "'" << c.In << "'";
    }
}

TEST_F(SelectionTest, UpFolderMovesTheBoxAndTheBrowseTopAndSearchesThere) {
    std::filesystem::create_directories(dir / "db");
    tw::WriteDatabase(dir / "db", {.Version = 5, .Name = "Kept", .Forms = {{.Name = "A"}}});
    // The test folder itself holds another database, under RDRRBAAA.DBM, so the listing shows
    // which folder was searched.
    tw::WriteDatabase(
        dir.Path(),
        {.Version = 5, .DictionaryName = "RDRRBAAA.DBM", .Name = "Above", .Forms = {{.Name = "B"}}});
    edit.Text = dir.Dir() + "db/";
    dialogue.FormActivate();
    EXPECT_EQ(list.Lines, (std::vector<std::string>{"5.x  Kept"}));
    // Button2Click moves the box and the browse top to the parent folder and searches there.
    dialogue.Button2Click();
    EXPECT_EQ(edit.Text, dir.Dir());
    EXPECT_EQ(browser.Top, dir.Dir());
    EXPECT_EQ(list.Lines, (std::vector<std::string>{"5.x  Above"})) << "the list follows the box";
    EXPECT_EQ(dialogue.SearchDirectory, dir.Dir());
    list.Selected = 0;
    dialogue.BitBtn1Click();
    EXPECT_EQ(dialogue.SelectedFile, "RDRRBAAA.DBM");

    // At the root there is no parent, so the box stays and the browse top keeps a value the dialog
    // never set.
    edit.Text = "/";
    browser.Top = "unchanged";
    dialogue.Button2Click();
    EXPECT_EQ(edit.Text, "/");
    EXPECT_EQ(browser.Top, "unchanged") << "at the root nothing changes";
}

TEST(IsWithinFolder, Cases) {
    // IsWithinFolder compares whole components, so /home/user is not within /home/u; a final
    // separator on either path makes no difference, / contains every absolute path, and an empty
    // folder contains nothing.
    struct Case {
        const char* Path;
        const char* Folder;
        bool Expected;
    };
    const Case cases[] = {
        {"/home/u", "/home/u", true},
        {"/home/u/", "/home/u", true},
        {"/home/u/x", "/home/u/", true},
        {"/home/u/x/y", "/home/u", true},
        {"/home/user", "/home/u", false},
        {"/home", "/home/u", false},
        {"/anything", "/", true},
        {"/", "/", true},
        {"/x", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWithinFolder(c.Path, c.Folder), c.Expected) << c.Path << " in " << c.Folder;
    }
}
