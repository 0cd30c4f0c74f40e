/*
 * Tests TForm1, the main window's logic, against fake controls and DataEase databases that the
 * test writer lays out in a temporary folder. The fixture points the settings file and the home
 * directory into that folder, so each test can check what FormCreate took from the settings and
 * what FormClose wrote back. Opening goes through the real selection dialogue, scripted by
 * FakeDialogs; exports run for real and are checked by the bytes of the files in the out folder
 * and by what the fake message box, progress and preview received. Free functions of the window
 * logic are checked by table.
 */
#include "logic/Fakes.h"

#include "database/Errors.h"
#include "environment/Environment.h"
#include "export/ExportRun.h"
#include "text/TextUtils.h"
#include "tools/testwriter/TestWriter.h"
#include "ui/logic/Handlers.h"
#include "ui/logic/MainWindow.h"
#include "ui/logic/SystemProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;
namespace tw = corvane::testwriter;
using namespace corvane;
using namespace corvane::ui;
using namespace corvane::ui::fakes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// A main window with fake controls in its initial states, its selection dialog and scripted modal dialogs.
class MainWindowTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so selection, dialogs and form come after the fakes
    // they are given, and form after the two objects it holds; the selection dialogue gets five
    // controls, without the status label its own tests pass.
    MainWindowTest()
        : selection({&selectionWindow, &selectionEdit, &selectionList, &selectionBrowser, &selectionMessages},
                    process),
          dialogs(selection), form(Controls(), selection, dialogs, messageBox, progress, process) {
        // The settings file and home live in the temporary folder; out exists from the start, so
        // tests can check with fs::is_empty that an export wrote nothing.
        process.SettingsFile = (dir / "corvane.ini").string();
        process.Home = dir.Dir() + "home/";
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "out");
        window.Title = kInitialTitle;
        // As the toolkit would, closing the window runs FormClose, which releases the database and
        // writes the settings, as the tests on closing check.
        window.OnClose = [this] { form.FormClose(); };
    }

    TMainWindowControls Controls() {
        // Built fresh on each call, so a test can swap single controls and make a second TForm1
        // that shares the rest with the fixture's form.
        TMainWindowControls controls{&window,    &dateGroup, &fieldName, &delimiter, &numericNull,
                                     &directory, &extension, &selectAll, &live,      &deleted,
                                     &list,      &label,     &browser,   &formatBox, &charactersBox,
                                     &saveFile,  &preview};
        // Set by name after the positional list.
        controls.BeyondCountCheckBox = &beyondCount;
        return controls;
    }

    // Opens the database of directory through "Find Database", choosing the line of the given file name.
    void Open(const std::string& directory, const std::string& dictionary = "RDRRAAAA.DBM") {
        // Setting SourceDirectory first makes that folder the one listed when Button1Click shows
        // the dialog, as every test that opens a database relies on.
        form.SourceDirectory = directory;
        dialogs.Actions.push_back([this, dictionary](TDatabaseSelectionDialogue& d) {
            // FileNames follows the list's order, so the dictionary's position there is the line
            // to select before O.K.
            const auto it = std::find(d.FileNames.begin(), d.FileNames.end(), dictionary);
            // An ASSERT in the lambda returns only from the lambda; the test is marked failed and
            // the dialog is left without a choice.
            ASSERT_NE(it, d.FileNames.end()) << dictionary << " is not listed";
            selectionList.Selected = static_cast<int>(it - d.FileNames.begin());
            d.BitBtn1Click();
        });
        form.Button1Click();
    }

    // Reads a file the export wrote into the out folder, once the destination box points there.
    std::string Out(const std::string& name) { return tw::ReadFileText(dir / "out" / name); }

    tw::TempDir dir;
    FakeProcess process;
    FakeWindow window;
    FakeRadioGroup dateGroup{0};
    FakeCheckBox fieldName{false};
    FakeEdit delimiter{","};
    FakeRadioGroup numericNull{0};
    FakeEdit directory;
    FakeEdit extension{"csv"};
    FakeCheckBox selectAll{false};
    FakeCheckBox live{true};
    FakeCheckBox deleted{false};
    FakeCheckBox beyondCount{false};
    FakeCheckList list;
    FakeLabel label;
    FakeFolderBrowser browser;
    FakeChoiceBox formatBox;
    FakeChoiceBox charactersBox;
    FakeSaveFileDialog saveFile;
    FakePreviewPane preview;
    FakeMessageBox messageBox;
    FakeProgress progress;

    FakeWindow selectionWindow;
    FakeEdit selectionEdit;
    FakeListBox selectionList;
    FakeFolderBrowser selectionBrowser;
    FakeMessageBox selectionMessages;
    TDatabaseSelectionDialogue selection;
    FakeDialogs dialogs;
    TForm1 form;
};

// A 4.x database: two ordinary forms, "users", the system form Configuration, and one form per record kind.
tw::DatabaseSpec SalesDb() {
    // Version 3 is a 4.x database. Orders holds a deleted record, Gone, and a record with an empty
    // Qty, which the tests see written as 0 by default; UsErS checks that a form named users in
    // any case is never listed.
    return {.Version = 3,
            .Name = "Sales",
            .Forms = {{.Name = "Orders",
                       .Fields = {tw::TextField("Item", 8), tw::WholeNumber("Qty", 2)},
                       .Records = {{.Values = {{"Item", "Pen"}, {"Qty", 3}}},
                                   {.Deleted = true, .Values = {{"Item", "Gone"}, {"Qty", 1}}},
                                   {.Values = {{"Item", "Ink"}, {"Qty", tw::Empty{}}}}}},
                      {.Name = "customers",
                       .Fields = {tw::TextField("Name", 10)},
                       .Records = {{.Values = {{"Name", "Smith"}}}}},
                      {.Name = "UsErS", .Fields = {tw::TextField("Login", 8)}}},
            .Configuration = tw::ConfigurationSpec{}};
}

// A 4.x database whose one form holds a name with an accented letter: "Caf" and cp437's e acute (0x82).
tw::DatabaseSpec CafeDb() {
    return {.Version = 3,
            .Name = "Sales",
            .Forms = {{.Name = "Places",
                       .Fields = {tw::TextField("Name", 8)},
                       .Records = {{.Values = {{"Name", "Caf\x82"}}}}}},
            .Configuration = tw::ConfigurationSpec{}};
}

// The rows of a query on an SQLite file, each row's columns joined by "|".
std::vector<std::string> SqliteRows(const std::string& file, const std::string& query) {
    // The handle is closed even when opening fails, as SQLite may allocate one then.
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << file;
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    // A failed prepare leaves statement null, so the loop is skipped and finalize gets null.
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = sqlite3_column_text(statement, i);
            // A NULL column reads as the text NULL, so rows stay comparable as strings.
            row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

} // namespace

TEST_F(MainWindowTest, FormCreateWithoutSettingsUsesHome) {
    // The depath variable gains a final separator: /opt/dataease gives /opt/dataease/.
    process.Env["depath"] = "/opt/dataease";
    form.FormCreate();
    ASSERT_NE(form.ActiveDatabase, nullptr);
    EXPECT_EQ(form.ActiveDatabase->GetDEPath(), "/opt/dataease/");
    // Without a settings file, the destination box, the source folder and the browse top all start
    // at home.
    EXPECT_EQ(directory.Text, process.Home);
    EXPECT_EQ(form.SourceDirectory, process.Home);
    EXPECT_EQ(browser.Top, process.Home);
    // The title gets the build stamp of the global Environment appended after Build:.
    EXPECT_EQ(window.Title, std::string(kInitialTitle) + " Build:" + Environment.BuildStamp);
    EXPECT_FALSE(Environment.ProgramDirectory.empty()) << "FormCreate makes sure the environment is filled";
}

TEST_F(MainWindowTest, FormCreateReadsSettings) {
    // destination fills the box and the browse top; source becomes SourceDirectory as written,
    // with its separator.
    tw::WriteFile(dir / "corvane.ini", "[paths]\ndestination=/srv/out\nsource=/srv/db/\n");
    form.FormCreate();
    EXPECT_EQ(directory.Text, "/srv/out");
    EXPECT_EQ(form.SourceDirectory, "/srv/db/");
    EXPECT_EQ(browser.Top, "/srv/out");
    // The fake environment starts empty, so the active database gets no DEPath.
    EXPECT_EQ(form.ActiveDatabase->GetDEPath(), "") << "depath unset";
    // A settings file without the export section: every export control keeps its initial state.
    EXPECT_EQ(formatBox.Index, 0);
    EXPECT_EQ(formatBox.Items.front(), "Delimited text");
    EXPECT_EQ(charactersBox.Index, 0);
    EXPECT_EQ(charactersBox.Items.front(), "As stored");
    EXPECT_EQ(dateGroup.Index, 0);
    EXPECT_EQ(numericNull.Index, 0);
    EXPECT_FALSE(fieldName.Checked);
    EXPECT_EQ(delimiter.Text, ",");
    EXPECT_EQ(extension.Text, "csv");
    EXPECT_TRUE(live.Checked);
    EXPECT_FALSE(deleted.Checked);
}

TEST_F(MainWindowTest, AboutShownOnce) {
    form.FormCreate();
    form.FormActivate();
    form.FormActivate();
    EXPECT_EQ(dialogs.AboutShown, 1);
}

TEST_F(MainWindowTest, CancellingFindDatabaseBeforeAnyDatabaseClosesAndWritesSource) {
    tw::WriteFile(dir / "corvane.ini",
                  "[paths]\ndestination=" + dir.Dir() + "out\nsource=" + dir.Dir() + "\n");
    form.FormCreate();
    // The scripted dialog searches a second folder and then cancels; with no database open yet,
    // the main window then closes.
    dialogs.Actions.push_back([](TDatabaseSelectionDialogue& d) {
        d.Controls.Edit1->SetText(d.SearchDirectory + "home");
        d.FindDatabases(); // a second search elsewhere, then Cancel
        d.BitBtn2Click();
    });
    form.Button1Click();
    EXPECT_EQ(window.CloseCount, 1);
    EXPECT_EQ(form.ActiveDatabase, nullptr) << "released at close";
    // The source written at close is the folder of the dialog's last search, with its separator,
    // and database= is empty.
    EXPECT_THAT(tw::ReadFileText(dir / "corvane.ini"),
                ::testing::StartsWith("[paths]\ndestination=" + dir.Dir() + "out\nsource=" + dir.Dir() +
                                      "home/\ndatabase=\n[window]\n"));
}

TEST_F(MainWindowTest, OkAtStartUpNeverEndsTheProgram) {
    // Two databases in one folder, another folder with one.
    tw::WriteDatabase(dir / "two", SalesDb());
    // A second database in two, so O.K. without a line cannot pick one by itself.
    tw::WriteDatabase(dir / "two", {.Version = 5,
                                    .DictionaryName = "RDRRBAAA.DBM",
                                    .Name = "Other",
                                    .Forms = {{.Name = "Items", .Fields = {tw::TextField("Name", 10)}}}});
    tw::WriteDatabase(dir / "one", SalesDb());
    form.FormCreate();
    form.SourceDirectory = dir.Dir() + "two/";
    // "O.K." with no line selected: the dialog says what to do and stays open; the user then picks "Cancel"
    // only after choosing the other folder, whose one database "O.K." opens.
    dialogs.Actions.push_back([this](TDatabaseSelectionDialogue& d) {
        selectionList.Selected = -1;
        d.BitBtn1Click();
        EXPECT_EQ(selectionMessages.Messages, (std::vector<std::string>{kChooseADatabase}));
        EXPECT_EQ(selectionWindow.CloseCount, 0);
        d.Controls.Edit1->SetText(dir.Dir() + "one");
        d.FindDatabases();
        // one holds a single database, so O.K. takes it with no line selected.
        d.BitBtn1Click();
        EXPECT_EQ(selectionWindow.CloseCount, 1);
    });
    form.Button1Click();
    EXPECT_EQ(window.CloseCount, 0) << "the program goes on";
    EXPECT_EQ(window.Title, "DataEase Data Extraction: Sales");
    // SourceDirectory follows the folder where the database was chosen.
    EXPECT_EQ(form.SourceDirectory, WithTrailingSeparator(dir.Dir() + "one"));
}

TEST_F(MainWindowTest, SettingsWrittenAtCloseWithoutDatabase) {
    form.FormCreate();
    form.Button2Click();
    EXPECT_EQ(window.CloseCount, 1);
    // The whole file when nothing changed: paths at home, an empty database, both placements at
    // FakeWindow's default and every export choice at its initial state, from format=csv to beyond
    // count=0.
    EXPECT_EQ(tw::ReadFileText(dir / "corvane.ini"),
              "[paths]\ndestination=" + process.Home + "\nsource=" + process.Home +
                  "\ndatabase=\n[window]\nmain=10 20 568 381\nselection=10 20 568 381"
                  "\n[export]\nformat=csv\ncharacters=stored\ndates=british\nnumeric null=zero\n"
                  "text qualifier=0\ndelimiter=\",\"\nfile type=csv\nlive=1\ndeleted=0\nbeyond count=0\n");
}

TEST_F(MainWindowTest, OpensDatabaseAndListsForms) {
    tw::WriteDatabase(dir / "db", SalesDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    // customers sorts before Orders because the list's order ignores case.
    EXPECT_EQ(list.Texts(), (std::vector<std::string>{"customers", "Orders"}))
        << "users never listed; system forms not listed while depath is unset";
    EXPECT_TRUE(list.Sorted);
    // Filling the list repaints it and gives it focus, once each.
    EXPECT_EQ(list.Repaints, 1);
    EXPECT_EQ(list.Focused, 1);
    ASSERT_GE(window.Titles.size(), 3u);
    // The title before the last is the dictionary's full path; the database's name replaces it.
    EXPECT_EQ(window.Titles[window.Titles.size() - 2], dir.Dir() + "db/RDRRAAAA.DBM");
    EXPECT_EQ(window.Title, "DataEase Data Extraction: Sales");
    EXPECT_EQ(form.SourceDirectory, dir.Dir() + "db/");
}

TEST_F(MainWindowTest, SystemFormsByVersionAndDEPath) {
    struct Case {
        int Version;
        bool DEPathSet;
        std::vector<std::string> Expected;
    };
    // A version 3 database lists the Configuration system form only with depath set; versions 5
    // and 6 never do; version 7 lists it even with depath unset, as its DEPath then falls back to
    // the program directory plus 7/. A system form's line starts with a blank, which sorts it
    // first.
    const Case cases[] = {
        {3, false, {"Orders"}}, {3, true, {" Configuration", "Orders"}},  {5, true, {"Orders"}},
        {6, true, {"Orders"}},  {7, false, {" Configuration", "Orders"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a folder of its own, and FormCreate runs again so that the changed depath
        // is read.
        const fs::path db = dir / ("db" + std::to_string(n++));
        tw::WriteDatabase(db, {.Version = c.Version,
                               .Name = "V",
                               .Forms = {{.Name = "Orders", .Fields = {tw::TextField("Item", 8)}}},
                               .Configuration = tw::ConfigurationSpec{},
                               .ApplicationObjects = true});
        if (c.DEPathSet) {
            process.Env["depath"] = dir.Dir() + "depath";
        } else {
            process.Env.erase("depath");
        }
        form.FormCreate();
        Open(db.string() + "/");
        std::vector<std::string> texts = list.Texts();
        // DfW lists its Application Objects form as a system form as well; only the Configuration matters
        // here.
        std::erase(texts, " Application Objects");
        EXPECT_EQ(texts, c.Expected) << "version " << c.Version << " depath " << c.DEPathSet;
        if (c.Version == 7) {
            // /opt/corvane/ is FakeProcess's program directory.
            EXPECT_EQ(form.ActiveDatabase->GetDEPath(), "/opt/corvane/7/");
        }
    }
}

TEST_F(MainWindowTest, SelectAllTouchesOnlyOrdinaryForms) {
    // Base View is a view on the form Base.
    tw::WriteDatabase(dir / "db", {.Version = 6,
                                   .Name = "Win",
                                   .Forms = {{.Name = "Base", .Fields = {tw::TextField("A", 4)}},
                                             {.Name = "Other", .Fields = {tw::TextField("A", 4)}}},
                                   .Variants = {{.Name = "Base View", .BaseForm = "Base"}}});
    form.FormCreate();
    Open(dir.Dir() + "db/");
    const std::vector<std::string> texts = list.Texts();
    ASSERT_NE(std::find(texts.begin(), texts.end(), "Base View"), texts.end());
    list.Tick("Base View");
    list.Tick(" Application Objects");
    // Pushed straight into the fake's lines, this ticked line names no form of the database.
    list.Lines.push_back({"No Such Form", true, ""});

    selectAll.Checked = true;
    form.CheckBox1Click();
    for (const auto& line : list.Lines) {
        EXPECT_TRUE(line.Ticked) << line.Text;
    }
    // Unticking Select All clears only the ordinary forms' ticks: the view, the system form and
    // the line with no form keep theirs.
    selectAll.Checked = false;
    form.CheckBox1Click();
    for (const auto& line : list.Lines) {
        const bool kept =
            line.Text == "Base View" || line.Text == " Application Objects" || line.Text == "No Such Form";
        EXPECT_EQ(line.Ticked, kept) << line.Text;
    }
}

TEST_F(MainWindowTest, FailedLoadEmptiesTheList) {
    tw::WriteDatabase(dir / "db", SalesDb());
    tw::WriteDatabase(dir / "bad", SalesDb());
    // A one-byte dictionary replaces the one written, so the load fails.
    tw::WriteFile(dir / "bad" / "RDRRAAAA.DBM", std::string("\x02", 1));
    form.FormCreate();
    Open(dir.Dir() + "db/");
    ASSERT_EQ(list.Count(), 2);
    // The selection dialog itself lists nothing there (the candidate fails), so the choice is made directly.
    dialogs.Actions.push_back([this](TDatabaseSelectionDialogue& d) {
        // The action sets the choice directly; since an action ran, FakeDialogs does not cancel.
        d.SearchDirectory = dir.Dir() + "bad/";
        d.SelectedFile = "RDRRAAAA.DBM";
    });
    form.SourceDirectory = dir.Dir() + "home/";
    // The load error leaves Button1Click as EInOutError, with the list already emptied and the
    // title still at the dictionary's path.
    EXPECT_THROW(form.Button1Click(), EInOutError);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(window.Title, dir.Dir() + "bad/RDRRAAAA.DBM");
}

TEST_F(MainWindowTest, ExportWritesTickedFormsInListOrder) {
    tw::WriteDatabase(dir / "db", SalesDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out"; // no final separator: the run adds it
    list.Tick("Orders");
    list.Tick("customers");
    form.Button3Click();
    EXPECT_THAT(messageBox.Questions, ElementsAre(StartsWith(kExportsComplete)));
    // Forms run in the list's sorted order, customers then Orders, not in the order they were
    // ticked.
    EXPECT_THAT(progress.Forms, ElementsAre("customers", "Orders"));
    EXPECT_EQ(progress.Starts, 1);
    EXPECT_EQ(progress.Finishes, 1);
    // By default the header is unquoted, text values are quoted and numbers are not, lines end in
    // CR LF, the deleted Gone is left out and the empty Qty is written 0.
    EXPECT_EQ(Out("Orders.csv"), "Item,Qty\r\n\"Pen\",3\r\n\"Ink\",0\r\n");
    EXPECT_EQ(Out("customers.csv"), "Name\r\n\"Smith\"\r\n");
    EXPECT_EQ(label.Text, "");
}

TEST_F(MainWindowTest, ExportOptionsReachTheFile) {
    tw::WriteDatabase(dir / "db", SalesDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    // This time the destination carries its separator; the files land in the same folder.
    directory.Text = dir.Dir() + "out/";
    list.Tick("Orders");
    fieldName.Checked = true;
    delimiter.Text = ""; // gives ","
    numericNull.Index = 1;
    extension.Text = "txt";
    form.Button3Click();
    // Ticking the field-name box quotes the header names; numeric null index 1 writes an empty Qty
    // instead of 0.
    EXPECT_EQ(Out("Orders.txt"), "\"Item\",\"Qty\"\r\n\"Pen\",3\r\n\"Ink\",\r\n");

    delimiter.Text = " ";
    extension.Text = "";
    form.Button3Click();
    // A blank delimiter is kept, and an empty file type leaves the name ending in a dot.
    EXPECT_EQ(Out("Orders."), "\"Item\" \"Qty\"\r\n\"Pen\" 3\r\n\"Ink\" \r\n");
}

TEST_F(MainWindowTest, LiveAndDeletedChooseTheRecords) {
    tw::WriteDatabase(dir / "db", SalesDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Tick("Orders");
    struct Case {
        bool Live, Deleted;
        const char* Expected;
    };
    // Live only drops Gone, deleted only keeps just Gone, and both write every record in the
    // file's order.
    const Case cases[] = {
        {true, false, "Item,Qty\r\n\"Pen\",3\r\n\"Ink\",0\r\n"},
        {false, true, "Item,Qty\r\n\"Gone\",1\r\n"},
        {true, true, "Item,Qty\r\n\"Pen\",3\r\n\"Gone\",1\r\n\"Ink\",0\r\n"},
    };
    for (const Case& c : cases) {
        live.Checked = c.Live;
        deleted.Checked = c.Deleted;
        form.Button3Click();
        EXPECT_EQ(Out("Orders.csv"), c.Expected) << c.Live << c.Deleted;
    }
}

TEST_F(MainWindowTest, NeitherLiveNorDeletedExportsNothing) {
    tw::WriteDatabase(dir / "db", SalesDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Tick("Orders");
    live.Checked = false;
    form.Button3Click();
    EXPECT_THAT(messageBox.Messages, ElementsAre(kTickRecordsMessage));
    EXPECT_FALSE(fs::exists(dir / "out" / "Orders.csv"));
    EXPECT_EQ(progress.Starts, 0);
}

TEST_F(MainWindowTest, SystemFormLineExports) {
    tw::DatabaseSpec description = SalesDb();
    // The writer also lays out a DEPath folder, which the depath variable points at.
    description.DEPathDir = dir / "depath";
    tw::WriteDatabase(dir / "db", description);
    process.Env["depath"] = dir.Dir() + "depath";
    form.FormCreate();
    Open(dir.Dir() + "db/");
    ASSERT_EQ(list.LineText(0), " Configuration");
    directory.Text = dir.Dir() + "out";
    list.Tick(" Configuration");
    form.Button3Click();
    EXPECT_THAT(messageBox.Questions, ElementsAre(StartsWith(kExportsComplete)));
    // The file is named after the form, without the line's leading blank.
    EXPECT_EQ(Out("Configuration.csv"), "Date_Order,Century_Cutoff\r\n2,0\r\n");
}

TEST_F(MainWindowTest, PlanItemOfLine) {
    tw::DatabaseSpec description = SalesDb();
    tw::WriteDatabase(dir / "db", description);
    // A database loaded directly, without the window, with DEPath set so that system forms can be
    // found.
    TDEInfoRec db;
    db.SetDirectory(dir.Dir() + "db/");
    db.SetDictionaryName("RDRRAAAA.DBM");
    db.Load();
    db.SetDEPath(dir.Dir());
    // A line with a leading blank is looked up as a system form; the label drops the blank and the
    // selection letter is passed through.
    const TPlanItem system = PlanItemOfLine(db, " Configuration", 'D');
    ASSERT_NE(system.Form, nullptr) << "a system form's line finds its form";
    EXPECT_EQ(system.Form->Name, "Configuration");
    EXPECT_EQ(system.Label, "Configuration");
    EXPECT_EQ(system.Selection, 'D');
    EXPECT_EQ(PlanItemOfLine(db, " Orders", 'L').Form, nullptr) << "not a system form: no line of that text";
    const TPlanItem orders = PlanItemOfLine(db, "Orders", 'A');
    ASSERT_NE(orders.Form, nullptr);
    EXPECT_EQ(orders.Form->Name, "Orders");
    EXPECT_EQ(PlanItemOfLine(db, "Orders", 'A', 1).Form, nullptr) << "one form, one line";
}

TEST_F(MainWindowTest, RecordSelection) {
    // Live only selects with an empty string, deleted only with =D, both with =A; neither gives
    // nullopt, the case that exports nothing.
    EXPECT_EQ(RecordSelection(true, false), "");
    EXPECT_EQ(RecordSelection(false, true), "=D");
    EXPECT_EQ(RecordSelection(true, true), "=A");
    EXPECT_EQ(RecordSelection(false, false), std::nullopt);
}

TEST_F(MainWindowTest, ExportMessagesShownInTheStrip) {
    tw::WriteDatabase(dir / "db", SalesDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    // Two ticked lines that name no form of the database.
    list.Lines.push_back({"Missing", true, ""});
    list.Lines.push_back({"Also Missing", true, ""});
    form.Button3Click();
    // The strip joins each form's message with newlines; the single warning puts the count of
    // failures before them.
    EXPECT_EQ(label.Text, "Table Missing doesn't exist.\nTable Also Missing doesn't exist.");
    EXPECT_THAT(messageBox.Warnings,
                ElementsAre("Nothing was exported: 2 of 2 forms failed:\nTable Missing doesn't exist.\n"
                            "Table Also Missing doesn't exist."));
    EXPECT_TRUE(messageBox.Messages.empty());
}

TEST_F(MainWindowTest, NothingTickedOrNoDatabaseSaysSoAndWritesNothing) {
    form.FormCreate();
    // With no database open the export says kNoDatabase; once one is open but nothing is ticked it
    // says kNothingTicked, before any save dialog even for the SQLite format.
    form.Button3Click();
    tw::WriteDatabase(dir / "db", SalesDb());
    Open(dir.Dir() + "db/");
    formatBox.Choose("SQLite database");
    form.Button3Click();
    EXPECT_THAT(messageBox.Messages, ElementsAre(kNoDatabase, kNothingTicked));
    EXPECT_EQ(saveFile.Runs, 0) << "nothing to export asks for no file";
    EXPECT_EQ(progress.Starts, 0);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST_F(MainWindowTest, CancelStopsAfterTheCurrentForm) {
    tw::WriteDatabase(dir / "db", SalesDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Tick("Orders");
    list.Tick("customers");
    // Cancel is asked for once the first form, customers, has started: that form is written,
    // Orders never starts and the progress still finishes once.
    progress.CancelAfterForms = 1;
    form.Button3Click();
    EXPECT_THAT(progress.Forms, ElementsAre("customers"));
    EXPECT_TRUE(fs::exists(dir / "out" / "customers.csv"));
    EXPECT_FALSE(fs::exists(dir / "out" / "Orders.csv"));
    EXPECT_THAT(messageBox.Messages, ElementsAre("Export cancelled: 1 of 2 forms exported."));
    EXPECT_EQ(progress.Finishes, 1);
}

TEST_F(MainWindowTest, MissingDestinationFolderIsCreated) {
    tw::WriteDatabase(dir / "db", SalesDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    // Three levels of missing folders are created for the run.
    directory.Text = dir.Dir() + "no/such/dir";
    list.Tick("customers");
    form.Button3Click();
    EXPECT_EQ(tw::ReadFileText(dir / "no/such/dir/customers.csv"), "Name\r\n\"Smith\"\r\n");
    EXPECT_THAT(messageBox.Questions, ElementsAre(StartsWith(kExportsComplete)));
    EXPECT_TRUE(messageBox.Warnings.empty());
}

TEST_F(MainWindowTest, DestinationFolderThatCannotBeCreatedIsAnErrorInWords) {
    tw::WriteDatabase(dir / "db", SalesDb());
    tw::WriteFile(dir / "plain", "a file, not a folder");
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "plain/out";
    list.Tick("customers");
    // RunHandler returns true because nothing was thrown to it; the handler reported the failure
    // itself as a warning.
    EXPECT_TRUE(RunHandler(messageBox, [this] { form.Button3Click(); }));
    ASSERT_EQ(messageBox.Warnings.size(), 1u);
    EXPECT_THAT(messageBox.Warnings[0],
                StartsWith("Nothing was exported. Cannot write " + dir.Dir() + "plain/out"));
    EXPECT_THAT(messageBox.Warnings[0], HasSubstr(". Choose another destination."));
    EXPECT_TRUE(messageBox.Errors.empty());
    EXPECT_EQ(progress.Starts, 0) << "no run without its folder";
}

TEST_F(MainWindowTest, OutputFilesThatCannotBeCreatedAreCollectedInOneWarningInWords) {
    tw::WriteDatabase(dir / "db", SalesDb());
    // Folders where the files would go: neither can be created, whoever runs the test.
    fs::create_directories(dir / "out" / "customers.csv");
    fs::create_directories(dir / "out" / "Orders.csv");
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Tick("Orders");
    list.Tick("customers");
    form.Button3Click();
    const std::string out = dir.Dir() + "out/";
    EXPECT_TRUE(messageBox.Messages.empty()) << "no box per failed form";
    ASSERT_EQ(messageBox.Warnings.size(), 1u);
    // Nothing was written, and the message says so first; each file in words with what to do.
    EXPECT_EQ(messageBox.Warnings[0],
              "Nothing was exported: 2 of 2 forms failed:\ncustomers: Cannot write " + out +
                  "customers.csv: is a directory. Choose another destination.\n" + "Orders: Cannot write " +
                  out + "Orders.csv: is a directory. Choose another destination.");
    EXPECT_TRUE(messageBox.Questions.empty());
}

TEST_F(MainWindowTest, ErrorInsideTheExportEndsTheRun) {
    tw::DatabaseSpec description = SalesDb();
    // customers has no definition file, so reading it fails; the missing file, CUSTOMER.DBA, is
    // named from the first eight letters of the form's name in capitals.
    description.Forms[1].WriteDefinition = false; // "customers" has no definition file
    tw::WriteDatabase(dir / "db", description);
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Tick("Orders");
    list.Tick("customers");
    form.Button3Click();
    EXPECT_TRUE(messageBox.Messages.empty()) << "no \"Exports complete.\"";
    ASSERT_EQ(messageBox.Errors.size(), 1u) << "the error goes to the error reporting, naming the form";
    // The error names the form first and ends with how far the run got; customers runs first, so 0
    // forms were exported and the later Orders never ran.
    EXPECT_EQ(messageBox.Errors[0], "customers: Cannot read " + dir.Dir() +
                                        "db/CUSTOMER.DBA: the file is not there. Check that the database is "
                                        "complete.\nThe export stopped at this form: 0 of 2 forms exported.");
    EXPECT_FALSE(fs::exists(dir / "out" / "Orders.csv")) << "the later form is not exported";
    // A failed run keeps the ticks.
    EXPECT_TRUE(list.IsTicked(0));
    EXPECT_TRUE(list.IsTicked(1));
    EXPECT_EQ(progress.Finishes, 1);
}

TEST_F(MainWindowTest, DestinationBrowse) {
    form.FormCreate();
    // A cancelled browse leaves the destination at home, where the browse opened.
    browser.Answer = std::nullopt;
    form.Button4Click();
    EXPECT_EQ(directory.Text, process.Home);
    EXPECT_EQ(browser.TopWhenRun, process.Home);

    browser.Answer = process.Home + "exports";
    form.Button4Click();
    EXPECT_EQ(directory.Text, process.Home + "exports");
    // A chosen folder fills the box and becomes the next browse's top.
    EXPECT_EQ(browser.Top, process.Home + "exports");
}

TEST_F(MainWindowTest, FormatAndCharactersReachTheRun) {
    tw::WriteDatabase(dir / "db", CafeDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Tick("Places");
    // The formats of the registry in its order: the per-form ones first, then the one-file ones of this
    // build; the PostgreSQL script is always built.
    ASSERT_GE(formatBox.Items.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(formatBox.Items.begin(), formatBox.Items.begin() + 3),
              (std::vector<std::string>{"Delimited text", "JSON Lines", "SQLite database"}));
    EXPECT_THAT(formatBox.Items, ::testing::Contains("PostgreSQL script"));
    // Every characters choice the box offers, in order; for this 4.x database the version's code
    // page is cp437, as the second case below shows.
    EXPECT_EQ(charactersBox.Items,
              (std::vector<std::string>{"As stored", "UTF-8 from the version's code page", "UTF-8 from cp437",
                                        "UTF-8 from cp850", "UTF-8 from cp852", "UTF-8 from cp1250",
                                        "UTF-8 from cp1252", "UTF-8 from latin1"}));
    struct Case {
        const char* Format;
        const char* Characters;
        const char* File;
        std::string Expected;
    };
    // The stored byte 0x82 is kept as is; read as cp437's e acute it becomes C3 A9 in UTF-8, and
    // read as cp1252, where 0x82 is a low single quote, E2 80 9A. JSON Lines writes C3 A9 even for
    // As stored, so there it still converts from the version's code page; latin1 gives the control
    // character U+0082, C2 82.
    const Case cases[] = {
        {"Delimited text", "As stored", "Places.csv", "Name\r\n\"Caf\x82\"\r\n"},
        {"Delimited text", "UTF-8 from the version's code page", "Places.csv", "Name\r\n\"Caf\xC3\xA9\"\r\n"},
        {"Delimited text", "UTF-8 from cp1252", "Places.csv", "Name\r\n\"Caf\xE2\x80\x9A\"\r\n"},
        {"JSON Lines", "As stored", "Places.jsonl", "{\"Name\":\"Caf\xC3\xA9\"}\n"},
        {"JSON Lines", "UTF-8 from latin1", "Places.jsonl", "{\"Name\":\"Caf\xC2\x82\"}\n"},
    };
    for (const Case& c : cases) {
        formatBox.Choose(c.Format);
        charactersBox.Choose(c.Characters);
        messageBox.Questions.clear();
        form.Button3Click();
        EXPECT_THAT(messageBox.Questions, ElementsAre(StartsWith(kExportsComplete)))
            << c.Format << " " << c.Characters;
        EXPECT_EQ(Out(c.File), c.Expected) << c.Format << " " << c.Characters;
    }
    EXPECT_EQ(saveFile.Runs, 0) << "the per-file formats write into the destination folder";
}

TEST_F(MainWindowTest, SqliteAsksForItsFile) {
    tw::WriteDatabase(dir / "db", CafeDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Tick("Places");
    formatBox.Choose("SQLite database");

    saveFile.Answer = std::nullopt; // cancelled: nothing is written and nothing said
    form.Button3Click();
    // The save dialog opens in the destination with its separator and suggests the database's name
    // with the sqlite extension.
    EXPECT_EQ(saveFile.Runs, 1);
    EXPECT_EQ(saveFile.Directory, dir.Dir() + "out/");
    EXPECT_EQ(saveFile.SuggestedName, "Sales.sqlite");
    EXPECT_EQ(saveFile.Extension, "sqlite");
    EXPECT_TRUE(messageBox.Messages.empty());
    EXPECT_EQ(progress.Starts, 0);
    EXPECT_TRUE(fs::is_empty(dir / "out"));

    const std::string file = dir.Dir() + "out/cafe.sqlite";
    saveFile.Answer = file;
    charactersBox.Choose("UTF-8 from cp850");
    form.Button3Click();
    // The completion question names the one file and then each form with its record count.
    EXPECT_THAT(messageBox.Questions, ElementsAre(std::string(kExportsComplete) + "\n\n" + file +
                                                  ":\nPlaces: 1 record\n\n" + kOpenFolderQuestion));
    EXPECT_THAT(SqliteRows(file, "SELECT Name FROM Places"), ElementsAre("Caf\xC3\xA9"));
    // The file's _forms table records each form with its count and the code page its characters
    // were read from.
    EXPECT_THAT(SqliteRows(file, "SELECT form_name, record_count, code_page FROM _forms"),
                ElementsAre("Places|1|cp850"));

    // Nothing ticked: no file is asked for.
    list.Tick("Places", false);
    messageBox.Messages.clear();
    form.Button3Click();
    // Runs stays at 2: nothing ticked is said before a file is asked for.
    EXPECT_EQ(saveFile.Runs, 2);
    EXPECT_THAT(messageBox.Messages, ElementsAre(kNothingTicked));
}

TEST_F(MainWindowTest, CancelledOneFileRunReportsNothingExported) {
    tw::WriteDatabase(dir / "db", SalesDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Tick("Orders");
    list.Tick("customers");
    formatBox.Choose("SQLite database");
    saveFile.Answer = dir.Dir() + "out/sales.sqlite";
    // Cancel comes after customers has started; customers is read, yet the count is 0 of 2 because
    // the one file is never written.
    progress.CancelAfterForms = 1;
    form.Button3Click();
    EXPECT_THAT(progress.Forms, ElementsAre("customers"));
    EXPECT_THAT(messageBox.Messages, ElementsAre("Export cancelled: 0 of 2 forms exported. The file " +
                                                 dir.Dir() + "out/sales.sqlite was not written."))
        << "the one file is not written when the run is cancelled";
    // No file is left in out, not even a partial one.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST_F(MainWindowTest, DamagedDefinitionNamesTheFormAndItsError) {
    tw::DatabaseSpec description = SalesDb();
    description.Version = 5;
    // Version 5 with the form renamed Customers; the loop below cuts short its .tdf file.
    description.Forms[1].Name = "Customers";
    const tw::WrittenDatabase written = tw::WriteDatabase(dir / "db", description);
    // Customers' definition file cut short.
    for (const fs::path& file : written.Files) {
        if (file.filename().string().starts_with("CUSTOMER") && file.extension() == ".tdf") {
            // Nine bytes are all the definition file keeps.
            tw::WriteFile(file, std::string("DETagged\x04", 9));
        }
    }
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Tick("Customers");
    list.Tick("Orders");
    deleted.Checked = true; // the "=A" selection
    form.Button3Click();

    // Messages, warnings and errors are gathered together so that the test can require exactly one
    // report of any kind.
    std::vector<std::string> said = messageBox.Messages;
    said.insert(said.end(), messageBox.Warnings.begin(), messageBox.Warnings.end());
    for (const auto& error : messageBox.Errors) {
        said.push_back(error);
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0], kExportsComplete);
    EXPECT_THAT(said[0], HasSubstr("\nCustomers: ")) << said[0];
    // Orders still exports, so one of the two forms was done.
    EXPECT_THAT(said[0], HasSubstr("1 of 2 forms")) << said[0];
    for (const std::string& text : {said[0], label.Text}) {
        // Neither the report nor the strip shows the =A selection string or a claim that the form
        // does not exist.
        EXPECT_THAT(text, Not(HasSubstr("=A"))) << text;
        EXPECT_THAT(text, Not(HasSubstr("doesn't exist"))) << text;
    }
    EXPECT_THAT(label.Text, ::testing::StartsWith("Customers: ")) << "the strip names the form and its error";
}

TEST_F(MainWindowTest, ExportChoicesRoundTripThroughTheSettingsFile) {
    form.FormCreate();
    formatBox.Choose("JSON Lines");
    charactersBox.Choose("UTF-8 from cp852");
    dateGroup.Index = 2;
    numericNull.Index = 1;
    fieldName.Checked = true;
    delimiter.Text = " ";
    extension.Text = "";
    live.Checked = false;
    deleted.Checked = true;
    form.Button2Click();
    const std::string written = tw::ReadFileText(dir / "corvane.ini");
    // Format, characters and dates go to the settings as jsonl, cp852 and metric; dates index 2 is
    // metric.
    EXPECT_THAT(written, HasSubstr("\n[export]\nformat=jsonl\ncharacters=cp852\ndates=metric\n"));

    // A second program run with controls in their initial states.
    FakeRadioGroup dates2{0}, nulls2{0};
    // Fresh controls in their initial states, as a second run of the program would have, reading
    // the same settings file.
    FakeCheckBox qualifier2{false}, live2{true}, deleted2{false};
    FakeEdit delimiter2{","}, extension2{"csv"};
    FakeChoiceBox format2, characters2;
    TMainWindowControls controls = Controls();
    controls.DateRadioGroup = &dates2;
    controls.NumericNullRadioGroup = &nulls2;
    controls.FieldNameCheckBox = &qualifier2;
    controls.LiveCheckBox = &live2;
    controls.DeletedCheckBox = &deleted2;
    controls.DelimiterEdit = &delimiter2;
    controls.Edit1 = &extension2;
    controls.FormatBox = &format2;
    controls.CharactersBox = &characters2;
    TForm1 second(controls, selection, dialogs, messageBox, progress, process);
    second.FormCreate();
    EXPECT_EQ(format2.Items.at(static_cast<std::size_t>(format2.Index)), "JSON Lines");
    EXPECT_EQ(characters2.Items.at(static_cast<std::size_t>(characters2.Index)), "UTF-8 from cp852");
    EXPECT_EQ(dates2.Index, 2);
    EXPECT_EQ(nulls2.Index, 1);
    EXPECT_TRUE(qualifier2.Checked);
    EXPECT_EQ(delimiter2.Text, " ") << "a blank delimiter survives";
    EXPECT_EQ(extension2.Text, "jsonl") << "JSON Lines names its own files";
    EXPECT_FALSE(extension2.Enabled);
    format2.Choose("Delimited text");
    second.OptionsChange();
    EXPECT_EQ(extension2.Text, "") << "an empty file type survives";
    EXPECT_TRUE(extension2.Enabled);
    EXPECT_FALSE(live2.Checked);
    EXPECT_TRUE(deleted2.Checked);
}

TEST_F(MainWindowTest, UnknownSettingsValuesKeepTheInitialStates) {
    // Every export value is unknown or malformed: a format the window lacks, an unknown code page,
    // a two-character delimiter, a file type too long and live=yes.
    tw::WriteFile(dir / "corvane.ini",
                  "[paths]\ndestination=/srv/out\n[export]\nformat=dbase\ncharacters=ebcdic\n"
                  "dates=lunar\nnumeric null=9\ntext qualifier=maybe\ndelimiter=;;\n"
                  "file type=toolong\nlive=yes\n");
    form.FormCreate();
    EXPECT_EQ(formatBox.Index, 0) << "a format this window does not offer";
    EXPECT_EQ(charactersBox.Index, 0);
    EXPECT_EQ(dateGroup.Index, 0);
    EXPECT_EQ(numericNull.Index, 0);
    EXPECT_FALSE(fieldName.Checked);
    EXPECT_EQ(delimiter.Text, ",");
    EXPECT_EQ(extension.Text, "csv");
    EXPECT_TRUE(live.Checked);
    // Each bad value is ignored on its own; the destination, which is valid, is still read.
    EXPECT_EQ(directory.Text, "/srv/out");
}

TEST_F(MainWindowTest, CancellingFindDatabaseWithADatabaseOpenKeepsTheWindowAsItWas) {
    tw::WriteDatabase(dir / "db", SalesDb());
    // A second database beside it, so that "O.K." has to be told which.
    tw::WriteDatabase(dir / "db", {.Version = 5,
                                   .DictionaryName = "RDRRBAAA.DBM",
                                   .Name = "Other",
                                   .Forms = {{.Name = "Items", .Fields = {tw::TextField("Name", 10)}}}});
    form.FormCreate();
    Open(dir.Dir() + "db/");
    list.Tick("Orders");
    const std::string title = window.Title;
    // Cancel, then "O.K." with no line selected among two databases: neither ends the program nor touches
    // the list.
    tw::WriteDatabase(dir / "db", {.Version = 5, .DictionaryName = "RDRRBAAA.DBM", .Name = "Second"});
    dialogs.Actions.push_back([](TDatabaseSelectionDialogue& d) { d.BitBtn2Click(); });
    form.Button1Click();
    // The second showing refuses an O.K. without a line among the listed databases and is then
    // cancelled.
    dialogs.Actions.push_back([this](TDatabaseSelectionDialogue& d) {
        selectionList.Selected = -1;
        d.BitBtn1Click();
        EXPECT_EQ(selectionMessages.Messages, (std::vector<std::string>{kChooseADatabase}));
        d.BitBtn2Click();
    });
    form.Button1Click();
    EXPECT_EQ(window.CloseCount, 0);
    EXPECT_EQ(selectionWindow.CloseCount, 3) << "closed by the first choice and by each Cancel only";
    ASSERT_NE(form.ActiveDatabase, nullptr);
    EXPECT_EQ(window.Title, title);
    // The list and its tick are those of the database opened first.
    EXPECT_EQ(list.Texts(), (std::vector<std::string>{"customers", "Orders"}));
    EXPECT_TRUE(list.IsTicked(list.IndexOf("Orders")));
    directory.Text = dir.Dir() + "out";
    form.Button3Click();
    EXPECT_EQ(Out("Orders.csv"), "Item,Qty\r\n\"Pen\",3\r\n\"Ink\",0\r\n")
        << "the open database still exports";
}

TEST_F(MainWindowTest, DestinationBrowseTakesAFolderAboveTheTop) {
    // No FormCreate: the browse works on the controls as the test sets them.
    directory.Text = dir.Dir() + "out/deep";
    browser.Top = dir.Dir() + "out/deep";
    // An answer outside the current top is taken as it is.
    browser.Answer = dir.Dir();
    form.Button4Click();
    EXPECT_EQ(directory.Text, dir.Dir());
    EXPECT_EQ(browser.Top, dir.Dir()) << "the next browse opens there";
    directory.Text = dir.Dir() + "typed";
    browser.Answer.reset();
    form.Button4Click();
    EXPECT_EQ(browser.TopWhenRun, dir.Dir() + "typed") << "a typed destination is where the browse opens";
    EXPECT_EQ(directory.Text, dir.Dir() + "typed") << "a cancelled browse changes nothing";
}

TEST_F(MainWindowTest, ANewDatabaseResetsSelectAllTheStripAndThePreview) {
    tw::WriteDatabase(dir / "db", SalesDb());
    tw::WriteDatabase(dir / "db2", CafeDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    // Select All ticks every line, and the strip and the preview are filled too, so the next open
    // has something to reset.
    selectAll.Checked = true;
    form.CheckBox1Click();
    label.Text = "Table Missing doesn't exist.";
    list.Selected = list.IndexOf("Orders");
    form.ListBox1Click();
    ASSERT_FALSE(preview.Shown.Title.empty());

    Open(dir.Dir() + "db2/");
    EXPECT_EQ(list.Texts(), std::vector<std::string>{"Places"});
    EXPECT_FALSE(selectAll.Checked);
    EXPECT_FALSE(list.IsTicked(0));
    EXPECT_EQ(label.Text, "");
    EXPECT_EQ(preview.Shown.Title, "");
    EXPECT_EQ(list.SelectedIndex(), -1);
}

TEST_F(MainWindowTest, LinesNoteRecordCountsViewsAndSystemForms) {
    // Base's catalogue counts 1234567 records but its file holds one; Other's file matches its
    // count.
    tw::WriteDatabase(dir / "db", {.Version = 6,
                                   .Name = "Win",
                                   .Forms = {{.Name = "Base",
                                              .RecordCount = 1234567,
                                              .Fields = {tw::TextField("A", 4)},
                                              .Records = {{.Values = {{"A", "x"}}}}},
                                             {.Name = "Other",
                                              .Fields = {tw::TextField("A", 4)},
                                              .Records = {{.Values = {{"A", "y"}}}}}},
                                   .Variants = {{.Name = "Base View", .BaseForm = "Base"}}});
    form.FormCreate();
    Open(dir.Dir() + "db/");
    std::map<std::string, std::string> notes;
    for (const auto& line : list.Lines) {
        notes[line.Text] = line.Note;
    }
    EXPECT_EQ(notes["Base"], "! 1 record")
        << "what the data file holds, not the catalogue's count; marked: the file is shorter than its count";
    EXPECT_EQ(notes["Other"], "1 record");
    // A view's note ends in ", view" after its count.
    EXPECT_THAT(notes["Base View"], ::testing::EndsWith(", view"));
    EXPECT_EQ(list.Texts().size(), notes.size()) << "the notes are no part of the lines' texts";

    tw::WriteDatabase(dir / "db4", SalesDb());
    // depath points at the folder of a 4.x database, so its Configuration form is listed and noted
    // as a system form.
    process.Env["depath"] = dir.Dir() + "db4/";
    Open(dir.Dir() + "db4/");
    ASSERT_EQ(list.LineText(0), " Configuration");
    EXPECT_EQ(list.Lines[0].Note, "1 record, system form");
    EXPECT_EQ(list.Lines[1].Note, "1 record") << list.LineText(1);
}

TEST(GroupedCount, Cases) {
    // Commas every three digits from the right, with the sign kept in front: -12345 gives -12,345.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {2000000, "2,000,000"}, {-12345, "-12,345"}};
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(GroupedCount(count), text) << count;
    }
}

TEST(DelimiterOfText, TabByNameAndTheFirstCharacterOtherwise) {
    // Tab in any case gives a tab; otherwise the first character counts, so ta gives t, and an
    // empty text gives the comma.
    const std::pair<const char*, char> cases[] = {{"Tab", '\t'}, {"tab", '\t'}, {"TAB", '\t'}, {"\t", '\t'},
                                                  {";", ';'},    {"", ','},     {" ", ' '},    {"ta", 't'}};
    for (const auto& [text, delimiter] : cases) {
        EXPECT_EQ(DelimiterOfText(text), delimiter) << "\"" << text << "\"";
    }
}

TEST_F(MainWindowTest, TabDelimiterAndEnterExports) {
    tw::WriteDatabase(dir / "db", SalesDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    delimiter.Text = "Tab";
    list.Tick("Orders");
    form.FormKeyPress('x');
    EXPECT_FALSE(fs::exists(dir / "out" / "Orders.csv")) << "only Enter exports";
    form.FormKeyPress('\r');
    // Tab as the delimiter separates both the header and the values.
    EXPECT_EQ(Out("Orders.csv"), "Item\tQty\r\n\"Pen\"\t3\r\n\"Ink\"\t0\r\n");
}

TEST_F(MainWindowTest, CompletedExportListsTheFilesAndOpensTheFolderWhenAsked) {
    tw::WriteDatabase(dir / "db", SalesDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Tick("Orders");
    list.Tick("customers");
    messageBox.Answer = false;
    form.Button3Click();
    // The question lists each file with its record count, in run order, between the completion
    // words and the question whether to open the folder.
    EXPECT_THAT(messageBox.Questions,
                ElementsAre(std::string(kExportsComplete) +
                            "\n\ncustomers.csv: 1 record\nOrders.csv: 2 records\n\n" + kOpenFolderQuestion));
    EXPECT_TRUE(process.OpenedFolders.empty());

    messageBox.Answer = true;
    form.Button3Click();
    // Yes opens the destination, with its final separator.
    EXPECT_THAT(process.OpenedFolders, ElementsAre(dir.Dir() + "out/"));
}

TEST_F(MainWindowTest, ProgressCountsTheRecordsOfThePlan) {
    tw::DatabaseSpec description = SalesDb();
    // Orders' catalogue counts 3 slots, which matches the 3 records its file holds.
    description.Forms[0].RecordCount = 3;
    tw::WriteDatabase(dir / "db", description);
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Tick("Orders");
    list.Tick("customers");
    form.Button3Click();
    EXPECT_EQ(progress.Total, 2);
    EXPECT_EQ(progress.RecordsOfRun, 4) << "3 slots of Orders and 1 of customers";
    // The last Records report is that of Orders, the last form run: 3 of 3.
    EXPECT_EQ(progress.RecordsDone, 3);
    EXPECT_EQ(progress.RecordsTotal, 3);
}

TEST_F(MainWindowTest, ClosingDuringAnExportAsksThenCancelsAndCloses) {
    tw::WriteDatabase(dir / "db", SalesDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Tick("Orders");
    list.Tick("customers");
    EXPECT_TRUE(form.FormCloseQuery()) << "no run: the window may close";

    // "No": the run goes on and the window stays.
    messageBox.Answer = false;
    // allowed keeps what FormCloseQuery answered while the run was under way.
    bool allowed = true;
    // The close is asked for while the first form runs; messageBox.Answer answers the stop
    // question.
    progress.OnFormStarted = [&] {
        if (progress.Forms.size() == 1) {
            allowed = form.FormCloseQuery();
        }
    };
    form.Button3Click();
    EXPECT_FALSE(allowed);
    // With No, the stop question comes first and the run goes on to its completion question.
    EXPECT_THAT(messageBox.Questions, ElementsAre(kStopExportQuestion, StartsWith(kExportsComplete)));
    EXPECT_TRUE(fs::exists(dir / "out" / "Orders.csv"));
    EXPECT_EQ(window.CloseCount, 0);

    // "Yes": the run stops after the current form and the window closes, without a further message.
    fs::remove_all(dir / "out");
    messageBox.Questions.clear();
    progress.Forms.clear();
    messageBox.Answer = true;
    // OnFormStarted is still set, so the same close request comes during this run, now answered
    // Yes.
    form.Button3Click();
    EXPECT_THAT(messageBox.Questions, ElementsAre(kStopExportQuestion));
    EXPECT_TRUE(messageBox.Messages.empty());
    EXPECT_TRUE(fs::exists(dir / "out" / "customers.csv"));
    EXPECT_FALSE(fs::exists(dir / "out" / "Orders.csv"));
    EXPECT_EQ(window.CloseCount, 1);
    EXPECT_EQ(form.ActiveDatabase, nullptr) << "closed: the settings are written";
}

TEST_F(MainWindowTest, CancelWhileTheOneFileIsWrittenOutAbandonsIt) {
    tw::WriteDatabase(dir / "db", SalesDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Tick("Orders");
    progress.CancelWhileWritingOut = true;
    // The workbook is written out on a thread of its own while Cancel is asked for; SQLite has nothing left
    // to write out by then.
    for (const auto& [caption, name] :
         {std::pair{"SQLite database", "sales.sqlite"}, {"Workbook (xlsx)", "sales.xlsx"}}) {
        if (std::find(formatBox.Items.begin(), formatBox.Items.end(), caption) == formatBox.Items.end()) {
            continue; // a format this build lacks
        }
        formatBox.Choose(caption);
        const std::string file = dir.Dir() + "out/" + name;
        // An earlier export under the same name, to show that a cancelled run leaves it untouched.
        tw::WriteFile(file, "an earlier export");
        saveFile.Answer = file;
        progress.WritingOutFile.clear();
        messageBox.Messages.clear();
        form.Button3Click();
        // The run reached the write-out of the one file before Cancel was asked for.
        EXPECT_EQ(progress.WritingOutFile, file);
        EXPECT_THAT(messageBox.Messages, ElementsAre("Export cancelled: 0 of 1 forms exported. The file " +
                                                     file + " was not written."));
        EXPECT_EQ(tw::ReadFileText(file), "an earlier export") << "the earlier file is kept";
        // The abandoned file may still be finishing in the background; once it has, nothing of it is left.
        WaitForAbandonedWriteOuts();
        EXPECT_EQ(tw::ReadFileText(file), "an earlier export");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1)
            << "no temporary is left";
        fs::remove(file);
    }
}

TEST_F(MainWindowTest, PreviewShowsFieldsAndRecordsAsTheFormatWritesThem) {
    tw::DatabaseSpec description = SalesDb();
    // 150 more customers records, so that one preview stops at the first 100.
    for (int i = 0; i < 150; ++i) {
        description.Forms[1].Records.push_back({.Values = {{"Name", "N" + std::to_string(i)}}});
    }
    tw::WriteDatabase(dir / "db", description);
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Selected = list.IndexOf("Orders");
    form.ListBox1Click();
    const TPreview& shown = preview.Shown;
    EXPECT_EQ(shown.Title, "Orders: 2 records, 1 deleted") << "as the list's note, and what is exported";
    ASSERT_EQ(shown.Fields.size(), 2u);
    EXPECT_EQ(shown.Fields[0].Name, "Item");
    EXPECT_EQ(shown.Fields[0].Type, "Text (8)");
    EXPECT_EQ(shown.Fields[1].Name, "Qty");
    // A whole number shows as Number, a text field with its length.
    EXPECT_EQ(shown.Fields[1].Type, "Number");
    // The preview holds the very bytes the delimited export writes: Gone left out, the empty Qty
    // as 0.
    EXPECT_EQ(shown.Records, "Item,Qty\r\n\"Pen\",3\r\n\"Ink\",0\r\n");
    EXPECT_EQ(shown.Note, "2 records, as the file holds them.");
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "a preview writes no file";

    // The options of the controls: the delimiter, deleted records, and the format.
    delimiter.Text = ";";
    deleted.Checked = true;
    form.ListBox1Click();
    EXPECT_EQ(shown.Records, "Item;Qty\r\n\"Pen\";3\r\n\"Gone\";1\r\n\"Ink\";0\r\n");
    formatBox.Choose("JSON Lines");
    live.Checked = false;
    form.ListBox1Click();
    // JSON Lines with deleted records only marks each with _deleted.
    EXPECT_EQ(shown.Records, "{\"Item\":\"Gone\",\"Qty\":1,\"_deleted\":true}\n");

    // At most the first 100 records, and the same bytes as the export's file.
    formatBox.Choose("Delimited text");
    live.Checked = true;
    deleted.Checked = false;
    delimiter.Text = ",";
    list.Selected = list.IndexOf("customers");
    form.ListBox1Click();
    EXPECT_EQ(shown.Note, "The first 100 records, as the file holds them.");
    list.Tick("customers");
    form.Button3Click();
    const std::string file = Out("customers.csv");
    std::size_t at = 0;
    // Each find lands on the next CR LF and the 2 steps past it; after 101 lines, the header and
    // 100 records, at is the length of the preview's prefix.
    for (int line = 0; line < 101; ++line) {
        at = file.find("\r\n", at) + 2;
    }
    EXPECT_EQ(shown.Records, file.substr(0, at));

    list.Selected = -1;
    form.ListBox1Click();
    EXPECT_EQ(shown.Title, "");
    EXPECT_TRUE(shown.Records.empty());
}

// The note of each line of the list.
std::map<std::string, std::string> NotesOf(const FakeCheckList& list) {
    // Maps each line's text to its note; a later line of the same text replaces the earlier.
    std::map<std::string, std::string> notes;
    for (const auto& line : list.Lines) {
        notes[line.Text] = line.Note;
    }
    return notes;
}

// A 5.x database: "Stale", whose data file holds two whole records past the dictionary's count of two (one of
// them live), and "Clean".
tw::DatabaseSpec StaleDb() {
    // The dictionary counts 2; the file gets a, b and c live and gone deleted, so c and gone lie
    // past the count.
    tw::FormSpec stale{.Name = "Stale", .RecordCount = 2, .Fields = {tw::TextField("Name", 5)}};
    for (const char* name : {"a", "b", "c"}) {
        stale.Records.push_back({.Values = {{"Name", name}}});
    }
    stale.Records.push_back({.Deleted = true, .Values = {{"Name", "gone"}}});
    return {.Version = 5,
            .Name = "Stale",
            .Forms = {stale,
                      {.Name = "Clean",
                       .Fields = {tw::TextField("Name", 5)},
                       .Records = {{.Values = {{"Name", "x"}}}}}},
            .Configuration = tw::ConfigurationSpec{}};
}

// The check runs when a database opens: the lines of the forms it found something in are marked, and the
// preview's note says what it found.
TEST_F(MainWindowTest, TheCheckMarksFormsWithFindingsAndThePreviewSaysWhat) {
    // Opening runs the check; Stale's note is marked with ! though its two records lie within the
    // count.
    tw::WriteDatabase(dir / "db", StaleDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    auto notes = NotesOf(list);
    EXPECT_EQ(notes["Stale"], "! 2 records") << "the records within the count, marked";
    EXPECT_EQ(notes["Clean"], "1 record");
    EXPECT_EQ(label.Text, "") << "the settings were read";

    list.Selected = list.IndexOf("Stale");
    form.ListBox1Click();
    // The note gives the count past the dictionary's, how many are live, and the window's own
    // words for the choice that exports them.
    EXPECT_THAT(
        preview.Shown.Note,
        HasSubstr("the data file holds 2 whole records past the dictionary's count of 2 (1 of them live); "
                  "they were not exported; \"Also the records past the dictionary's count\" exports "
                  "them"));
    EXPECT_THAT(preview.Shown.Note, Not(HasSubstr("--beyond-count"))) << "the window's words, not the switch";
    // Only the records within the count, a and b, are previewed.
    EXPECT_EQ(preview.Shown.Records, "Name\r\n\"a\"\r\n\"b\"\r\n");
    list.Selected = list.IndexOf("Clean");
    form.ListBox1Click();
    EXPECT_EQ(preview.Shown.Note, "1 record, as the file holds them.") << "nothing found, nothing said";
}

// What the check finds beyond what the preview's records show: values a typed format rejects, in any record,
// and the database's settings that could not be read (in the strip, from the moment it opens).
TEST_F(MainWindowTest, TheCheckNamesRejectedValuesAndUnreadSettings) {
    // A Dates form with a six-character date holding 010197, and a Configuration file cut to 200
    // bytes, so that its century cutoff cannot be read.
    tw::DatabaseSpec description = StaleDb();
    description.Forms.push_back({.Name = "Dates",
                                 .Fields = {tw::TextField("Label", 4), tw::SixCharDate("Day")},
                                 .Records = {{.Values = {{"Label", "a"}, {"Day", "010197"}}}}});
    tw::WriteDatabase(dir / "db", description);
    fs::resize_file(dir / "db" / "CONFIGUR.DBM", 200);
    form.FormCreate();
    Open(dir.Dir() + "db/");
    // The strip warns of the unreadable Configuration as soon as the database opens.
    EXPECT_THAT(label.Text,
                StartsWith("Warning: the \"Configuration\" data file CONFIGUR.DBM could not be read"));
    auto notes = NotesOf(list);
    EXPECT_EQ(notes["Dates"], "! 1 record");
    EXPECT_EQ(notes["Clean"], "1 record");

    list.Selected = list.IndexOf("Dates");
    form.ListBox1Click();
    // The rejected date previews as Error in the delimited format.
    EXPECT_EQ(preview.Shown.Records, "Label,Day\r\n\"a\",Error\r\n");
    EXPECT_THAT(preview.Shown.Note, HasSubstr("\nCheck: 1 value of field Day that a typed format rejects ("));
    EXPECT_THAT(preview.Shown.Note, HasSubstr("the century cutoff could not be read"));
    EXPECT_THAT(preview.Shown.Note, HasSubstr("), such as \"010197\""));
}

// "Also the records past the dictionary's count": for every format, it exports the whole records a data file
// holds past the count, the preview shows them, and the settings keep the choice.
TEST_F(MainWindowTest, TheRecordsPastTheCountAreExportedWhenAsked) {
    tw::WriteDatabase(dir / "db", StaleDb());
    form.FormCreate();
    // The beyond-count box is enabled whatever the format.
    for (const std::string& caption : formatBox.Items) {
        formatBox.Choose(caption);
        form.OptionsChange();
        EXPECT_TRUE(beyondCount.Enabled) << caption;
    }
    formatBox.Choose("Delimited text");
    form.OptionsChange();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    beyondCount.Checked = true;
    list.Selected = list.IndexOf("Stale");
    form.ListBox1Click();
    // With the box ticked the live c past the count is previewed; the deleted gone is not, as only
    // live records are chosen.
    EXPECT_EQ(preview.Shown.Records, "Name\r\n\"a\"\r\n\"b\"\r\n\"c\"\r\n");
    EXPECT_THAT(preview.Shown.Note,
                HasSubstr("they were exported (\"Also the records past the dictionary's count\")"));
    EXPECT_THAT(preview.Shown.Note, Not(HasSubstr("not exported")));

    list.Tick("Stale");
    form.Button3Click();
    EXPECT_EQ(Out("Stale.csv"), "Name\r\n\"a\"\r\n\"b\"\r\n\"c\"\r\n");
    formatBox.Choose("JSON Lines");
    form.OptionsChange();
    form.Button3Click();
    EXPECT_THAT(Out("Stale.jsonl"), HasSubstr("{\"Name\":\"c\"}"));

    form.Button2Click();
    // Closing writes the choice, and a new TForm1 reading the same settings ticks its own box.
    EXPECT_THAT(tw::ReadFileText(dir / "corvane.ini"), HasSubstr("\nbeyond count=1\n"));
    FakeCheckBox nextBeyond{false};
    TMainWindowControls controls = Controls();
    controls.BeyondCountCheckBox = &nextBeyond;
    TForm1 next(controls, selection, dialogs, messageBox, progress, process);
    next.FormCreate();
    EXPECT_TRUE(nextBeyond.Checked) << "read back from the settings";
}

TEST_F(MainWindowTest, PreviewOfAFormThatCannotBeReadSaysWhy) {
    tw::DatabaseSpec description = SalesDb();
    // customers again without a definition file.
    description.Forms[1].WriteDefinition = false;
    tw::WriteDatabase(dir / "db", description);
    form.FormCreate();
    Open(dir.Dir() + "db/");
    list.Selected = list.IndexOf("customers");
    form.ListBox1Click();
    // The title still gives the count although the fields cannot be read.
    EXPECT_EQ(preview.Shown.Title, "customers: 1 record");
    EXPECT_TRUE(preview.Shown.Records.empty());
    EXPECT_THAT(preview.Shown.Note, StartsWith("The fields cannot be read: Cannot read " + dir.Dir()));
    EXPECT_THAT(
        preview.Shown.Note,
        ::testing::EndsWith("CUSTOMER.DBA: the file is not there. Check that the database is complete."));
}

TEST_F(MainWindowTest, PlacementsAndTheLastDatabaseAreRemembered) {
    tw::WriteDatabase(dir / "db", SalesDb());
    form.FormCreate();
    Open(dir.Dir() + "db/");
    // Placements as the user left them, for the close to write.
    window.Placement = {30, 40, 900, 700};
    selectionWindow.Placement = {50, 60, 500, 300};
    form.Button2Click();
    EXPECT_THAT(tw::ReadFileText(dir / "corvane.ini"),
                HasSubstr("database=" + dir.Dir() +
                          "db/RDRRAAAA.DBM\n[window]\nmain=30 40 900 700\n"
                          "selection=50 60 500 300\n"));

    FakeWindow nextWindow;
    FakeWindow nextSelectionWindow;
    // A second program run: new windows and list for the placements and the reopened database, the
    // rest shared.
    TDatabaseSelectionDialogue nextSelection(
        {&nextSelectionWindow, &selectionEdit, &selectionList, &selectionBrowser}, process);
    TMainWindowControls controls = Controls();
    controls.Window = &nextWindow;
    FakeCheckList nextList;
    controls.ListBox1 = &nextList;
    TForm1 next(controls, nextSelection, dialogs, messageBox, progress, process);
    next.FormCreate();
    EXPECT_EQ(nextWindow.Placement.Width, 900);
    EXPECT_EQ(nextWindow.Placement.Y, 40);
    EXPECT_EQ(nextSelectionWindow.Placement.X, 50);
    EXPECT_EQ(nextList.Texts(), (std::vector<std::string>{"customers", "Orders"})) << "opened again";
    EXPECT_EQ(nextWindow.Title, "DataEase Data Extraction: Sales");

    // Gone since: the window starts empty, and says nothing.
    fs::remove_all(dir / "db");
    FakeCheckList thirdList;
    controls.ListBox1 = &thirdList;
    TForm1 third(controls, nextSelection, dialogs, messageBox, progress, process);
    third.FormCreate();
    EXPECT_EQ(thirdList.Count(), 0);
    EXPECT_TRUE(messageBox.Errors.empty());
}

TEST_F(MainWindowTest, DamagedPlacementsAreIgnored) {
    // Three numbers, non-numbers, a zero width, five numbers and a negative width: each line is
    // rejected as a whole and the width keeps 568.
    for (const char* text : {"1 2 3", "a b c d", "1 2 0 5", "1 2 3 4 5", "1 2 -3 4"}) {
        tw::WriteFile(dir / "corvane.ini", std::string("[window]\nmain=") + text + "\n");
        window.Placement = {10, 20, 568, 381};
        // FormCreate is called again on the same form for each text.
        form.FormCreate();
        EXPECT_EQ(window.Placement.Width, 568) << text;
    }
}

TEST(SuggestedFileStem, Cases) {
    // Blanks around the name are trimmed; /, \, : and a non-ASCII byte each become _; an empty
    // name, or one of slashes only, gives corvane.
    EXPECT_EQ(SuggestedFileStem("Sales"), "Sales");
    EXPECT_EQ(SuggestedFileStem("  Sales 1997  "), "Sales 1997");
    EXPECT_EQ(SuggestedFileStem("a/b\\c:\x82"), "a_b_c__");
    EXPECT_EQ(SuggestedFileStem(""), "corvane");
    EXPECT_EQ(SuggestedFileStem("//"), "corvane");
}

// An error leaves a handler as words: what failed, on which file, why and what to do; never a class name.
TEST(RunHandler, ShowsTheErrorInWordsAndCarriesOn) {
    // RunHandler returns false when the handler threw and shows one error in words: library and IO
    // errors by their own text, errno values of MakeIOError turned into what went wrong and what
    // to do, other std::exception by what(), anything else by a fixed sentence.
    struct Case {
        std::function<void()> Throw;
        std::string Message;
    };
    const Case cases[] = {
        {[] { throw EDELibError("DEPath is not defined"); }, "DEPath is not defined"},
        {[] { throw EInOutError(2, "File not found"); }, "File not found"},
        {[] { throw MakeIOError(ENOENT, "/db/RDRRAAAA.DBM"); },
         "Cannot read /db/RDRRAAAA.DBM: the file is not there. Check that the database is complete."},
        {[] { throw MakeIOError(EACCES, "/db/RDRRAAAA.DBM"); },
         "Cannot read /db/RDRRAAAA.DBM: permission denied. Ask for read access to the file, or copy the "
         "database to a folder of your own."},
        {[] { throw MakeReadBeyondEnd("/db/RDRRAAAA.DBM"); },
         "Cannot read /db/RDRRAAAA.DBM: the file ends before the data it should hold; it is damaged or is no "
         "DataEase file. Choose another database, or a copy of this one from a backup."},
        {[] { throw MakeIOError(EIO, "/db/X.DBM"); }, "Cannot read /db/X.DBM: input/output error."},
        {[] { throw std::runtime_error("plain"); }, "plain"},
        {[] { throw 42; }, "Something went wrong that the program cannot name. Try again; if it happens "
                           "again, please report what "
                           "you did."},
    };
    for (const Case& c : cases) {
        FakeMessageBox box;
        EXPECT_FALSE(RunHandler(box, c.Throw));
        ASSERT_EQ(box.Errors.size(), 1u);
        EXPECT_EQ(box.Errors[0], c.Message);
        EXPECT_THAT(box.Errors[0], Not(HasSubstr("Error:")));
    }
    // With the write action, the same errno asks for another destination instead of read access.
    EXPECT_EQ(ErrorInWords(MakeIOError(EACCES, "/srv/x/Customers.csv"), TErrorAction::Write),
              "Cannot write /srv/x/Customers.csv: permission denied. Choose another destination.");
    FakeMessageBox box;
    // A handler that returns normally gives true and no error.
    EXPECT_TRUE(RunHandler(box, [] {}));
    EXPECT_TRUE(box.Errors.empty());
}

TEST(CheckListOrder, CaseBlindWithBlankFirst) {
    // Lines starting with a blank come first; the rest compare without regard to case, so orders
    // comes before ORDERS2, which extends it; stable_sort keeps lines of equal order as given.
    std::vector<std::string> lines = {"orders", "Customers", " Configuration", "ORDERS2", "apple"};
    std::stable_sort(lines.begin(), lines.end(), CheckListLess);
    EXPECT_THAT(lines, ElementsAre(" Configuration", "apple", "Customers", "orders", "ORDERS2"));
}

TEST(SettingsFileFor, BesideThePortableCopyOrTheBuildTreeOtherwiseInTheConfigurationDirectory) {
    struct Case {
        const char* Name;
        std::function<void(const fs::path&)> Prepare; // lays out the program directory
        bool Beside;
    };
    // The settings go beside the program when a settings file is already there or the directory
    // holds a CMakeFiles folder, and otherwise into corvane under the XDG configuration directory.
    const std::vector<Case> cases = {
        // An installed program: a writable directory of its own, but no settings file there.
        {"installed", [](const fs::path& program) { fs::create_directories(program); }, false},
        {"missing directory", [](const fs::path&) {}, false},
        {"portable copy",
         [](const fs::path& program) {
             fs::create_directories(program);
             tw::WriteFile(program / "corvane.ini", "[paths]\n");
         },
         true},
        {"build tree", [](const fs::path& program) { fs::create_directories(program / "CMakeFiles"); }, true},
        // A file named CMakeFiles is no build tree.
        {"CMakeFiles file",
         [](const fs::path& program) {
             fs::create_directories(program);
             tw::WriteFile(program / "CMakeFiles", "");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        tw::TempDir dir;
        const fs::path program = dir / "bin";
        c.Prepare(program);
        const std::string config = dir.Dir() + "config";
        const auto env = [&](const char* name) {
            // Only XDG_CONFIG_HOME is set in this environment.
            return std::string(name) == "XDG_CONFIG_HOME" ? config : "";
        };
        // The program directory with and without a final separator must give the same file.
        for (const std::string& programDir : {program.string(), program.string() + "/"}) {
            const std::string settings = SettingsFileFor(programDir, env);
            EXPECT_EQ(settings,
                      c.Beside ? program.string() + "/corvane.ini" : config + "/corvane/corvane.ini");
        }
        // Choosing the configuration directory creates its corvane folder; choosing the program's
        // does not.
        EXPECT_EQ(fs::is_directory(config + "/corvane"), !c.Beside);
        // Choosing never writes the file itself.
        EXPECT_FALSE(fs::exists(config + "/corvane/corvane.ini"));
        if (c.Beside == false && fs::is_directory(program)) {
            EXPECT_FALSE(fs::exists(program / "corvane.ini"));
        }
    }
}

TEST(SettingsFileFor, HomeConfigurationWhenTheVariableIsUnsetOrRelative) {
    tw::TempDir dir;
    fs::create_directories(dir / "bin");
    for (const std::string xdg : {"", "relative/config"}) {
        SCOPED_TRACE(xdg);
        // HOME points into the temporary folder; an empty or relative XDG_CONFIG_HOME is passed
        // over for HOME/.config.
        const auto env = [&](const char* name) {
            const std::string n = name;
            return n == "HOME" ? dir.Dir() + "home" : n == "XDG_CONFIG_HOME" ? xdg : std::string();
        };
        EXPECT_EQ(SettingsFileFor((dir / "bin").string(), env),
                  dir.Dir() + "home/.config/corvane/corvane.ini");
    }
}

// A run that warned ends with a warning that lists what it said; the preview's note shows the highlighted
// form's warnings too.
TEST_F(MainWindowTest, ARunThatWarnedEndsWithAWarningListingWhatItSaid) {
    tw::DatabaseSpec description = SalesDb();
    description.Forms[1].RecordCount = 5; // "customers" holds 1 whole record of the 5 the catalogue counts
    tw::WriteDatabase(dir / "db", description);
    form.FormCreate();
    Open(dir.Dir() + "db/");
    directory.Text = dir.Dir() + "out";
    list.Tick("customers");
    form.Button3Click();
    EXPECT_TRUE(messageBox.Questions.empty()) << "no \"Exports complete.\" as if nothing happened";
    ASSERT_EQ(messageBox.Warnings.size(), 1u);
    // A run with warnings ends in one warning box: its heading, each warning, then the files
    // written with their counts.
    EXPECT_THAT(messageBox.Warnings[0], StartsWith("Exports complete, with warnings:\n"));
    EXPECT_THAT(messageBox.Warnings[0], HasSubstr("the data file holds 1 whole records of 5"));
    EXPECT_THAT(messageBox.Warnings[0], HasSubstr("\n\nWritten:\ncustomers.csv: 1 record"));

    list.Selected = list.IndexOf("customers");
    form.ListBox1Click();
    EXPECT_THAT(preview.Shown.Note,
                StartsWith("1 record, as the file holds them.\nWarning: form customers: "));
    EXPECT_THAT(preview.Shown.Note, HasSubstr("the data file holds 1 whole records of 5"));
    EXPECT_EQ(preview.Shown.Title, "customers: 1 record") << "what the file holds, as exported";
}

// Only the options that apply to the chosen format are enabled, and "File Type:" shows what the files will
// be called; the typed extension comes back with the delimited format.
TEST_F(MainWindowTest, OnlyTheOptionsOfTheChosenFormatAreEnabled) {
    form.FormCreate();
    extension.Text = "txt";
    struct Case {
        std::string Format;
        bool Delimiter, Dates, NumericNull, Extension;
        std::string FileType;
    };
    // Each format enables only its own options: the field-name box goes with the delimiter,
    // numeric null belongs to delimited text alone, dates to delimited text and the workbook, and
    // the file type box shows the format's fixed extension, disabled.
    const Case cases[] = {
        {"JSON Lines", false, false, false, false, "jsonl"},
        {"SQLite database", false, false, false, false, "sqlite"},
        {"Workbook (xlsx)", false, true, false, false, "xlsx"},
        {"PostgreSQL script", false, false, false, false, "sql"},
        {"Delimited text", true, true, true, true, "txt"},
    };
    for (const Case& c : cases) {
        if (std::find(formatBox.Items.begin(), formatBox.Items.end(), c.Format) == formatBox.Items.end()) {
            continue; // a format this build lacks
        }
        formatBox.Choose(c.Format);
        form.OptionsChange();
        EXPECT_EQ(delimiter.Enabled, c.Delimiter) << c.Format;
        EXPECT_EQ(fieldName.Enabled, c.Delimiter) << c.Format;
        EXPECT_EQ(dateGroup.Enabled, c.Dates) << c.Format;
        EXPECT_EQ(numericNull.Enabled, c.NumericNull) << c.Format;
        EXPECT_EQ(extension.Enabled, c.Extension) << c.Format;
        // Back at delimited text, the box shows the typed txt again.
        EXPECT_EQ(extension.Text, c.FileType) << c.Format;
    }
    // The typed extension is what the settings keep, whatever the format shows.
    formatBox.Choose("JSON Lines");
    form.OptionsChange();
    form.Button2Click();
    EXPECT_THAT(tw::ReadFileText(dir / "corvane.ini"), HasSubstr("\nfile type=txt\n"));
}

// "ISO dates (yyyy-mm-dd), every date": both kinds of date written yyyy-mm-dd; beside the choices a note says
// how day-count dates are written, with an example.
TEST_F(MainWindowTest, IsoDatesWriteEveryDateAndTheNoteSaysHowDayCountDatesComeOut) {
    // The example date is 15 March 2002 in the given pattern's order, with four digits of year
    // even for %y.
    EXPECT_EQ(DatesNoteText(TDateOrder::British, "%d/%m/%Y"),
              "Dates of 5.x and DfW stored as day counts follow the system's short date: 15/03/2002.");
    EXPECT_EQ(DatesNoteText(TDateOrder::Metric, "%m/%d/%y"),
              "Dates of 5.x and DfW stored as day counts follow the system's short date: 03/15/2002.");
    EXPECT_EQ(DatesNoteText(TDateOrder::Iso, "%d/%m/%Y"), "Every date is written as yyyy-mm-dd: 2002-03-15.");

    FakeLabel note;
    TMainWindowControls controls = Controls();
    // Only this copy of the controls has the dates note; the fixture's form has none.
    controls.DatesNote = &note;
    TForm1 withNote(controls, selection, dialogs, messageBox, progress, process);
    tw::WriteDatabase(dir / "db", {.Version = 5,
                                   .Name = "Dates",
                                   .Forms = {{.Name = "Visits",
                                              .Fields = {tw::SixCharDate("Old"), tw::DayCountDate("New")},
                                              .Records = {{.Values = {{"Old", tw::Date{1997, 3, 15}},
                                                                      {"New", tw::Date{2002, 3, 15}}}}}}},
                                   .Configuration = tw::ConfigurationSpec{}});
    withNote.FormCreate();
    EXPECT_THAT(note.Text, StartsWith("Dates of 5.x and DfW stored as day counts follow the system's short"));
    // Dates index 3 is ISO.
    dateGroup.Index = 3;
    withNote.OptionsChange();
    EXPECT_EQ(note.Text, "Every date is written as yyyy-mm-dd: 2002-03-15.");
    // OpenDatabase opens directly, without the selection dialog.
    withNote.OpenDatabase(dir.Dir() + "db/", "RDRRAAAA.DBM");
    directory.Text = dir.Dir() + "out";
    list.Tick("Visits");
    withNote.Button3Click();
    // Both kinds of date, six-character and day-count, come out as yyyy-mm-dd.
    EXPECT_EQ(Out("Visits.csv"), "Old,New\r\n1997-03-15,2002-03-15\r\n");
    // FormClose writes the settings, with the ISO choice as dates=iso.
    withNote.FormClose();
    EXPECT_THAT(tw::ReadFileText(dir / "corvane.ini"), HasSubstr("\ndates=iso\n"));
}

// The about dialog opens once by itself and again whenever "About" is pressed.
TEST_F(MainWindowTest, TheAboutDialogCanBeOpenedAgain) {
    // No FormCreate is needed for the first activation to show the about dialog.
    form.FormActivate();
    form.FormActivate();
    EXPECT_EQ(dialogs.AboutShown, 1);
    form.AboutClick();
    EXPECT_EQ(dialogs.AboutShown, 2);
}
