// The one export run: plans, file names decided once per run, and failures that never cost an earlier file
// or one of the database's own.

#include "database/DEInfoRec.h"
#include "database/Errors.h"
#include "export/ExportRun.h"
#include "export/Outputs.h"
#include "tools/testwriter/TestWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>

namespace corvane {
namespace {

namespace tw = testwriter;
namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Lists the names directly inside dir, without recursing. They are sorted because
// directory_iterator gives no fixed order, and the tests compare the result against a fixed,
// sorted list.
std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Collects what the run tells its observer.
struct TRecordingObserver final : IExportObserver {
    // Every message line the run sends. Tests read a non-empty list as a warning having been
    // given.
    std::vector<std::string> Messages;
    std::vector<std::string> Failures;
    // A value of -1 never cancels. Otherwise CancelRequested turns true once Started reaches this
    // count; for example, 1 lets the first form start and then asks for a cancel.
    int CancelAfterForms = -1;
    int Started = 0;
    void FormStarted(std::size_t, std::size_t, const TPlanItem&) override { ++Started; }
    void Message(const std::string& line) override { Messages.push_back(line); }
    void FormFailed(const TFormResult& result) override {
        // Each failure is stored as "label: error", so a test can check which form failed with
        // StartsWith.
        Failures.push_back(result.Label + ": " + result.Error);
    }
    bool CancelRequested() override { return CancelAfterForms >= 0 && Started >= CancelAfterForms; }
};

// Builds a form with one text field N of size 8 and a single record holding value, stored in
// dataFile. Every delimited file these tests expect is therefore the header N followed by one
// quoted value, e.g. "N\r\n\"x\"\r\n".
tw::FormSpec Form(std::string name, std::string dataFile, std::string value) {
    return {.Name = std::move(name),
            .DataFile = std::move(dataFile),
            .Fields = {tw::TextField("N", 8)},
            .Records = {{.Values = {{"N", std::move(value)}}}}};
}

class ExportRunTest : public ::testing::Test {
protected:
    // dir receives the written database and out is the default destination. Each is its own
    // temporary directory, so no test sees another's files.
    tw::TempDir dir, out;
    TDEInfoRec db;

    // The directory and dictionary name are set before Load, so that Load reads the files
    // WriteDatabase has just written.
    void Load(const tw::DatabaseSpec& desc) {
        tw::WriteDatabase(dir.Path(), desc);
        db.SetDirectory(dir.Dir());
        db.SetDictionaryName(desc.DictionaryName);
        db.Load();
    }

    // Runs plan with the fixture's observer and registry. An empty destination means out, so
    // per-form files land directly in out.
    TRunResult Run(const TExportPlan& plan, TOutputFormat format = TOutputFormat::Delimited,
                   TStopRule stop = TStopRule::GoOn, std::string destination = {}) {
        TExportOptions options;
        options.Format = format;
        options.Destination = destination.empty() ? out.Dir() : destination;
        const bool oneFile = format == TOutputFormat::Sqlite || format == TOutputFormat::Xlsx ||
                             format == TOutputFormat::PostgreSql;
        // A one-file format takes a file path rather than a folder. With no destination given, it
        // falls back to out/all.sqlite, and that name is used for Xlsx and PostgreSql as well.
        if (oneFile && destination.empty()) {
            options.Destination = (out / "all.sqlite").string();
        }
        TRunSetup setup;
        setup.Stop = stop;
        // The registry is passed by pointer, so entries a test adds with formats.Add are seen by
        // every later Run.
        setup.Formats = &formats;
        return RunExport(db, plan, options, observer, setup);
    }

    // Reads a file the run wrote into out.
    std::string Text(std::string_view name) const { return tw::ReadFileText(out / name); }

    // A single observer is shared by every Run in a test, so its Messages and Failures pile up
    // unless a test clears them.
    TRecordingObserver observer;
    TFormatRegistry formats;
};

// Two forms whose names differ only in case: an entry or a list line of the exact name reaches its own form;
// an entry that matches neither exactly takes the first of that name without regard to case.
TEST_F(ExportRunTest, AnExactFormNameWinsOverOneThatMatchesWithoutCase) {
    // SheetA and SheetB are added in that order. The case-blind name key therefore holds the
    // lower-case "Sheet", while the exact lookup can still tell the two forms apart.
    Load({.Version = 5,
          .Forms = {Form("Sheet", "SHEETA.DBM", "lower"), Form("SHEET", "SHEETB.DBM", "upper"),
                    Form("Other", "OTHER.DBM", "o")}});
    // Each row gives an entry's text, the form it must reach and the selection letter it must
    // carry. With no =letter the default letter L applies.
    const struct {
        std::string Entry;
        std::string Form;
        char Selection;
    } entries[] = {
        {"SHEET", "SHEET", 'L'},   {"Sheet", "Sheet", 'L'},   {"sheet", "Sheet", 'L'},
        {"SHEET=D", "SHEET", 'D'}, {"sheet=D", "Sheet", 'D'}, {"OTHER", "Other", 'L'},
    };
    // "sheet" matches neither form exactly, so it goes to the earliest-added form of that
    // case-blind name, which is "Sheet".
    for (const auto& c : entries) {
        const TPlanItem item = ResolveFormEntry(db, c.Entry);
        EXPECT_EQ(item.Form ? item.Form->Name : "", c.Form) << c.Entry;
        EXPECT_EQ(item.Selection, c.Selection) << c.Entry;
    }
    EXPECT_EQ(db.FindFormExact("sheet"), nullptr);
    ASSERT_NE(db.FindFormExact("SHEET"), nullptr);
    EXPECT_EQ(db.FindFormExact("SHEET")->DataFile, "SHEETB.DBM");
    EXPECT_EQ(db.FindForm("SHEET")->DataFile, "SHEETA.DBM") << "the name key alone stays the earliest added";

    // The last argument of PlanItemOfLine picks a form among those listed on one line. Index 1
    // giving nothing shows that each exact line lists one form.
    const TFormsByLine lines = ListedFormsByLine(db);
    for (const std::string line : {"SHEET", "Sheet"}) {
        const TPlanItem item = PlanItemOfLine(lines, line, 'L');
        ASSERT_NE(item.Form, nullptr) << line;
        EXPECT_EQ(item.Form->Name, line);
        EXPECT_EQ(PlanItemOfLine(lines, line, 'L', 1).Form, nullptr) << "one form per exact line";
    }
    // SHEET comes first in the plan, so it keeps its plain file name. Sheet then clashes with it
    // without regard to case and becomes Sheet_2.csv.
    const TRunResult run = Run({PlanItemOfLine(lines, "SHEET", 'L'), PlanItemOfLine(lines, "Sheet", 'L')});
    EXPECT_EQ(run.Summary.Exported, 2u);
    EXPECT_EQ(Text("SHEET.csv"), "N\r\n\"upper\"\r\n");
    EXPECT_EQ(Text("Sheet_2.csv"), "N\r\n\"lower\"\r\n");
}

TEST_F(ExportRunTest, AnExactFormNameWinsOverASelectionLetter) {
    Load({.Version = 5,
          .Forms = {Form("Sales", "SALES.DBM", "plain"), Form("Sales=Q3", "SALESQ3.DBM", "q3"),
                    Form("Orders", "ORDERS.DBM", "o")}});
    struct Case {
        std::string Entry;
        std::string Form; // "" for none
        char Selection;
    };
    // The rows show several rules. A whole entry that names a form exactly wins, even when it
    // contains '='. A trailing "=D" still splits off a selection, and its letter is upper-cased.
    // "Sales=" falls back to L instead of the passed default A. Only the first letter of "Xyz" is
    // kept. A name that finds no form still keeps its letter. A leading blank is not trimmed, so "
    // Orders" finds nothing.
    const Case cases[] = {
        {"Sales=Q3", "Sales=Q3", 'A'}, {"sales=q3", "Sales=Q3", 'A'}, {"Sales=Q3=D", "Sales=Q3", 'D'},
        {"Sales=d", "Sales", 'D'},     {"Sales=", "Sales", 'L'},      {"Sales=Xyz", "Sales", 'X'},
        {"Orders", "Orders", 'A'},     {"Nobody=D", "", 'D'},         {" Orders", "", 'A'},
    };
    for (const Case& c : cases) {
        const TPlanItem item = ResolveFormEntry(db, c.Entry, 'A');
        EXPECT_EQ(item.Form ? item.Form->Name : "", c.Form) << c.Entry;
        EXPECT_EQ(item.Selection, c.Selection) << c.Entry;
    }
    // Both forms export, each into a file of its own holding its own records.
    const TRunResult run = Run({ResolveFormEntry(db, "Sales"), ResolveFormEntry(db, "Sales=Q3")});
    EXPECT_EQ(run.Summary.Exported, 2u);
    EXPECT_EQ(Text("Sales.csv"), "N\r\n\"plain\"\r\n");
    // The '=' of the form's name is kept as it is in the file name.
    EXPECT_EQ(Text("Sales=Q3.csv"), "N\r\n\"q3\"\r\n");
}

// Names that would clash, cut a file name short or lead outside the destination: each form gets a file of
// its own, chosen before anything is written and unique without regard to case.
TEST_F(ExportRunTest, EveryFormGetsAFileOfItsOwn) {
    // The names include a slash, an embedded NUL, "..", a tab, two case-variants and an exact
    // duplicate. The expected map shows how each is turned into a file name: the slash is dropped
    // (P/O becomes PO, so the real PO becomes PO_2), NUL and tab become '_', ".." becomes "form",
    // and clashes get a _2 suffix.
    Load({.Version = 3,
          .Forms = {Form("P/O", "PSLASHO.DBM", "slash"), Form("PO", "PO.DBM", "po"),
                    Form("Customers", "CUST1.DBM", "lower"), Form("CUSTOMERS", "CUST2.DBM", "upper"),
                    Form("Twin", "TWIN1.DBM", "first"), Form("Twin", "TWIN2.DBM", "second"),
                    Form(std::string("AB\0CD", 5), "ABCD.DBM", "cd"),
                    Form(std::string("AB\0EF", 5), "ABEF.DBM", "ef"), Form("..", "DOTDOT.DBM", "dots"),
                    Form("a\tb", "TAB.DBM", "tab")}});
    const TExportPlan plan = PlanOfEveryForm(db, 'L');
    ASSERT_EQ(plan.size(), 10u);
    const TRunResult run = Run(plan);
    // On a mismatch, the recorded failures are printed to show which forms failed.
    EXPECT_EQ(run.Summary.Exported, 10u) << ::testing::PrintToString(observer.Failures);
    std::map<std::string, std::string> contents;
    for (const std::string& name : Entries(out.Path())) {
        contents[name] = Text(name);
    }
    const std::map<std::string, std::string> expected = {
        {"AB_CD.csv", "N\r\n\"cd\"\r\n"},          {"AB_EF.csv", "N\r\n\"ef\"\r\n"},
        {"CUSTOMERS_2.csv", "N\r\n\"upper\"\r\n"}, {"Customers.csv", "N\r\n\"lower\"\r\n"},
        {"PO.csv", "N\r\n\"slash\"\r\n"},          {"PO_2.csv", "N\r\n\"po\"\r\n"},
        {"Twin.csv", "N\r\n\"first\"\r\n"},        {"Twin_2.csv", "N\r\n\"second\"\r\n"},
        {"a_b.csv", "N\r\n\"tab\"\r\n"},           {"form.csv", "N\r\n\"dots\"\r\n"},
    };
    EXPECT_EQ(contents, expected);
    // Renamed is true exactly for the files that got a _2 suffix. A name that only lost or
    // replaced characters, such as PO from P/O or AB_CD, does not count as renamed.
    for (const TFormResult& form : run.Forms) {
        EXPECT_EQ(form.Renamed, form.FileName.find("_2.") != std::string::npos) << form.FileName;
    }
}

TEST_F(ExportRunTest, JsonLinesKeepsTwoFormsOfOneNameApart) {
    // JSON lines files are also kept apart without regard to case. The second form keeps its own
    // spelling in twin_2.jsonl.
    Load({.Version = 5, .Forms = {Form("Twin", "TWIN1.DBM", "first"), Form("twin", "TWIN2.DBM", "second")}});
    const TExportPlan plan = PlanOfEveryForm(db, 'L');
    ASSERT_EQ(plan.size(), 2u);
    Run(plan, TOutputFormat::Jsonl);
    EXPECT_EQ(Text("Twin.jsonl"), "{\"N\":\"first\"}\n");
    EXPECT_EQ(Text("twin_2.jsonl"), "{\"N\":\"second\"}\n");
}

// Either separator, on every platform: a name with a backslash must not lead outside on Windows.
TEST_F(ExportRunTest, NeitherSeparatorOfAFormNameLeadsOutOfTheDestination) {
    Load({.Version = 3, .Forms = {Form("A\\B/C", "ABC.DBM", "abc")}});
    Run(PlanOfEveryForm(db, 'L'));
    // A single entry, ABC.csv, shows that both separators were dropped and that no subfolder was
    // made.
    EXPECT_EQ(Entries(out.Path()), std::vector<std::string>{"ABC.csv"});
    EXPECT_EQ(Text("ABC.csv"), "N\r\n\"abc\"\r\n");
}

TEST_F(ExportRunTest, OptionsThatCouldNotBeReadBackOrLeadOutsideAreRefused) {
    struct Case {
        std::string Extension;
        char Delimiter;
        bool Refused;
    };
    // Refused are extensions holding a path, only dots, a backslash or a NUL, and delimiters that
    // are CR, LF, NUL or a quote. An empty extension and a tab delimiter are accepted.
    const Case cases[] = {
        {"csv", ',', false},
        {"", ';', false},
        {"./x", ',', true},
        {".", ',', true},
        {"..", ',', true},
        {"a\\b", ',', true},
        {std::string("a\0", 2), ',', true},
        {"csv", '\r', true},
        {"csv", '\n', true},
        {"csv", '\0', true},
        {"csv", '"', true},
        {"csv", '\t', false},
    };
    for (const Case& c : cases) {
        TExportOptions options;
        options.Extension = c.Extension;
        options.Delimiter = c.Delimiter;
        // CheckExportOptions holds a value only when it refuses the options.
        EXPECT_EQ(CheckExportOptions(options).has_value(), c.Refused)
            << c.Extension << " " << int{c.Delimiter};
        if (c.Refused) {
            // db is never loaded in this test and the plan is empty, so the throw comes before any
            // form is looked at.
            EXPECT_THROW(RunExport(db, {}, options, observer), std::invalid_argument);
        }
    }
}

TEST_F(ExportRunTest, AnEntryNamingNoFormWritesNothing) {
    // The form's name contains a slash, so its file name would be OrdersReturns.csv. The entry
    // "OrdersReturns" matches no form name, though.
    Load({.Version = 5, .Forms = {{.Name = "Orders/Returns", .Fields = {tw::TextField("N", 8)}}}});
    // An earlier file with that name, which a failed lookup must leave exactly as it is.
    tw::WriteFile(out / "OrdersReturns.csv", std::string_view("good"));
    const TRunResult run = Run({ResolveFormEntry(db, "OrdersReturns")});
    ASSERT_EQ(run.Forms.size(), 1u);
    EXPECT_FALSE(run.Forms[0].Found);
    EXPECT_EQ(run.Forms[0].Error, "Table OrdersReturns doesn't exist.");
    EXPECT_EQ(run.Summary.Failed, 1u);
    EXPECT_EQ(Text("OrdersReturns.csv"), "good");
    EXPECT_THAT(Entries(out.Path()), ElementsAre("OrdersReturns.csv"));
}

// A data file that is there but cannot be read fails the form and leaves the earlier export; a missing one
// is a form never filled.
TEST_F(ExportRunTest, AnUnreadableDataFileFailsTheFormAndKeepsTheEarlierFile) {
    // Broken's data file is replaced by a directory of the same name, so the file exists but
    // cannot be read. Empty counts no records and has no data file written at all.
    Load({.Version = 5,
          .Forms = {Form("Broken", "BROKEN.DBM", "x"),
                    Form("Fine", "FINE.DBM", "y"),
                    {.Name = "Empty",
                     .DataFile = "EMPTY.DBM",
                     .RecordCount = 0,
                     .Fields = {tw::TextField("N", 8)},
                     .WriteDataFile = false}}});
    fs::remove(dir / "BROKEN.DBM");
    fs::create_directory(dir / "BROKEN.DBM");
    // An earlier export of Broken, which the failed form must not replace.
    tw::WriteFile(out / "Broken.csv", std::string_view("good"));
    const TRunResult run = Run(PlanOfEveryForm(db, 'L'));
    EXPECT_EQ(run.Summary.Exported, 2u);
    EXPECT_EQ(run.Summary.Failed, 1u);
    EXPECT_EQ(Text("Broken.csv"), "good");
    EXPECT_EQ(Text("Fine.csv"), "N\r\n\"y\"\r\n");
    // A form with no records still gets a file holding its header.
    EXPECT_EQ(Text("Empty.csv"), "N\r\n");
    EXPECT_TRUE(observer.Messages.empty()) << "a form that counts no record needs no data file";
    ASSERT_EQ(observer.Failures.size(), 1u);
    EXPECT_THAT(observer.Failures[0], ::testing::StartsWith("Broken: "));
}

// An output may go anywhere, into the database's own folder too, but never onto one of the database's files,
// however it is reached (its name in another case, a link to the folder, a link to the file).
TEST_F(ExportRunTest, OutputsGoBesideTheDatabaseButNeverOntoItsFiles) {
    Load({.Version = 5, .Forms = {Form("Customer", "CUSTOMER.DBM", "x")}});
    const std::string before = tw::ReadFileText(dir / "CUSTOMER.DBM");
    // out/link reaches the database folder. elsewhere/Customer.csv is a link whose name matches
    // the output file name and which points at the data file.
    fs::create_directory_symlink(dir.Path(), out / "link");
    fs::create_directories(out / "elsewhere");
    fs::create_symlink(dir / "CUSTOMER.DBM", out / "elsewhere" / "Customer.csv");
    struct Case {
        std::string Destination;
        std::string Extension;
        bool Refused;
    };
    // With extension DBM the output name Customer.DBM equals CUSTOMER.DBM without regard to case.
    // It is refused whether reached directly or through the folder link. The last row writes
    // Customer.txt into the database folder through that link.
    const Case cases[] = {
        {dir.Dir(), "csv", false},                   // a new file beside the database
        {dir.Dir(), "DBM", true},                    // its data file's name in another case
        {(out / "link").string(), "DBM", true},      // the same through a link to the folder
        {(out / "elsewhere").string(), "csv", true}, // a link to the data file
        {(out / "link").string(), "txt", false},
    };
    for (const Case& c : cases) {
        // A fresh observer per case keeps these runs out of the fixture's records. The setup is
        // left at its default.
        TRecordingObserver quiet;
        TExportOptions options;
        options.Destination = c.Destination;
        options.Extension = c.Extension;
        const TRunResult run = RunExport(db, PlanOfEveryForm(db, 'L'), options, quiet);
        ASSERT_EQ(run.Forms.size(), 1u);
        if (c.Refused) {
            EXPECT_EQ(run.Summary.Exported, 0u) << c.Destination;
            EXPECT_TRUE(run.Forms[0].OutputError);
            EXPECT_THAT(run.Forms[0].Error, ::testing::HasSubstr("refusing to write "));
            EXPECT_THAT(run.Forms[0].Error, ::testing::HasSubstr("CUSTOMER.DBM, which an export must never"));
        } else {
            EXPECT_EQ(run.Summary.Exported, 1u) << c.Destination << ": " << run.Forms[0].Error;
        }
    }
    // The two accepted cases both landed in the database folder, the second one through the link.
    EXPECT_EQ(tw::ReadFileText(dir / "Customer.csv"), "N\r\n\"x\"\r\n");
    EXPECT_EQ(tw::ReadFileText(dir / "Customer.txt"), "N\r\n\"x\"\r\n");
    EXPECT_EQ(tw::ReadFileText(dir / "CUSTOMER.DBM"), before);
    // The link itself is still a link: nothing was written through it or put in its place.
    EXPECT_TRUE(fs::is_symlink(out / "elsewhere" / "Customer.csv"));

    // A one-file output onto the dictionary itself.
    formats.Add(
        {.Format = TOutputFormat::Sqlite,
         .Extension = "sqlite",
         .OneFile = [](const std::string&, const TOneFileContext&) -> std::unique_ptr<IOneFileWriter> {
             ADD_FAILURE() << "no writer may start";
             return nullptr;
         }});
    const std::string dictionary = tw::ReadFileText(dir / "RDRRAAAA.DBM");
    // The destination spells the file name in lower case, and it still matches RDRRAAAA.DBM
    // without regard to case. Because it is not empty, Run keeps it instead of using all.sqlite.
    const TRunResult run =
        Run(PlanOfEveryForm(db, 'L'), TOutputFormat::Sqlite, TStopRule::GoOn, dir.Dir() + "rdrraaaa.dbm");
    ASSERT_EQ(run.Forms.size(), 1u);
    EXPECT_THAT(run.Forms[0].Error, ::testing::HasSubstr("RDRRAAAA.DBM, which an export must never"));
    EXPECT_EQ(tw::ReadFileText(dir / "RDRRAAAA.DBM"), dictionary);
}

// A one-file writer whose writing out waits for the test; it counts its own destruction.
class TSlowWriter final : public IOneFileWriter {
public:
    // destroyed is held by reference, so the counter must outlive the writer. The test keeps it
    // static for that reason.
    TSlowWriter(std::shared_future<void> release, std::atomic<int>& destroyed)
        : release_(std::move(release)), destroyed_(destroyed) {}
    ~TSlowWriter() override { ++destroyed_; }
    void BeginForm(const TTypedForm&) override {}
    void Row(const TTypedForm&, const std::vector<TTypedValue>&, bool) override {}
    void EndForm(const TTypedForm&, const TFormResult&) override {}
    void FormFailed(const TPlanItem&, const std::string&, const std::string&) override {}
    void Commit() override { ADD_FAILURE() << "a cancelled file is never committed"; }
    std::string TableOf(const TTypedForm&) const override { return "t"; }
    // Blocks until the test fulfils the promise, which holds the run in its writing-out step.
    void Finish() override { release_.wait(); }
    // Reports Finish as slow. Together with the blocking Finish, this sets up the case the cancel
    // test below exercises.
    bool FinishTakesLong() const override { return true; }

private:
    std::shared_future<void> release_;
    std::atomic<int>& destroyed_;
};

// A cancel while the one file is written out returns at once; the writing out ends in the background and the
// writer is then destroyed uncommitted (which removes its temporary file).
TEST_F(ExportRunTest, ACancelDuringTheWritingOutReturnsAtOnce) {
    Load({.Version = 5, .Forms = {Form("A", "A.DBM", "a")}});
    // The factory lambda captures nothing, so it reaches these objects through statics. Each one
    // is reset first, so a repeated run of the test starts clean.
    static std::promise<void> release;
    release = std::promise<void>();
    static std::atomic<int> destroyed{0};
    destroyed = 0;
    static std::shared_future<void> released;
    released = release.get_future().share();
    formats.Add(
        {.Format = TOutputFormat::Xlsx,
         .Extension = "xlsx",
         .OneFile = [](const std::string&, const TOneFileContext&) -> std::unique_ptr<IOneFileWriter> {
             return std::make_unique<TSlowWriter>(released, destroyed);
         }});
    // Asks for a cancel as soon as the run reports that it is writing out.
    struct TCancelWhileWriting final : IExportObserver {
        bool Writing = false;
        void WritingOut(const std::string&) override { Writing = true; }
        bool CancelRequested() override { return Writing; }
    } cancelling;
    TExportOptions options;
    options.Format = TOutputFormat::Xlsx;
    options.Destination = (out / "all.xlsx").string();
    TRunSetup setup;
    setup.Formats = &formats;
    const TRunResult run = RunExport(db, PlanOfEveryForm(db, 'L'), options, cancelling, setup);
    EXPECT_TRUE(run.Summary.Cancelled);
    // No file of the run is reported for the cancelled output.
    EXPECT_TRUE(run.Summary.OneFile.empty());
    // The run has returned while Finish is still blocked, so the writer is still alive.
    EXPECT_EQ(destroyed, 0) << "the writing out still goes on";
    release.set_value();
    // Once released, the background Finish ends. Waiting here makes the destruction count and the
    // absence of the file certain before they are checked.
    WaitForAbandonedWriteOuts();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(fs::exists(out / "all.xlsx"));
}

// Without a definition of a system form (a machine without DataEase), "every form" leaves it out and says
// why; the ordinary forms export.
TEST_F(ExportRunTest, ASystemFormWithoutDefinitionIsLeftOutOfEveryForm) {
    // Version 7 with a configuration spec adds a system form named Configuration. The program path
    // points at a directory that does not exist, so no definition of that form can be found.
    Load({.Version = 7,
          .Forms = {Form("Customers", "CUSTOMER.DBM", "c"), Form("Orders", "ORDERS.DBM", "o")},
          .Configuration = tw::ConfigurationSpec{}});
    db.SetDEPath(dir.Dir() + "no-such-program-directory/");
    std::vector<TLeftOutForm> leftOut;
    // leftOut receives each form the plan skips, together with the reason.
    const TExportPlan plan = PlanOfEveryForm(db, 'L', &leftOut);
    ASSERT_EQ(leftOut.size(), 1u);
    EXPECT_EQ(leftOut[0].Form->Name, "Configuration");
    EXPECT_THAT(leftOut[0].Reason, ::testing::HasSubstr("configur"));
    const TRunResult run = Run(plan);
    EXPECT_EQ(run.Summary.Failed, 0u) << ::testing::PrintToString(observer.Failures);
    EXPECT_EQ(Text("Customers.csv"), "N\r\n\"c\"\r\n");
    EXPECT_EQ(Text("Orders.csv"), "N\r\n\"o\"\r\n");
}

TEST_F(ExportRunTest, AFailedFormEndsOnlyARunThatStopsAtItsFirstError) {
    tw::DatabaseSpec desc{
        .Version = 5, .Forms = {Form("A", "A.DBM", "a"), Form("B", "B.DBM", "b"), Form("C", "C.DBM", "c")}};
    // B gets no definition, so its export fails with an EInOutError.
    desc.Forms[1].WriteDefinition = false;
    Load(desc);
    const TRunResult goOn = Run(PlanOfEveryForm(db, 'L'));
    EXPECT_EQ(goOn.Summary.Exported, 2u);
    EXPECT_EQ(goOn.Summary.Failed, 1u);
    EXPECT_FALSE(goOn.Summary.Stopped);
    EXPECT_THAT(Entries(out.Path()), ElementsAre("A.csv", "C.csv"));

    // The first run's files are removed, so the listing below shows only what the second run
    // writes.
    fs::remove_all(out / "A.csv");
    fs::remove_all(out / "C.csv");
    const TRunResult stop = Run(PlanOfEveryForm(db, 'L'), TOutputFormat::Delimited, TStopRule::AtFirstError);
    EXPECT_TRUE(stop.Summary.Stopped);
    // Only A and B appear in the results: the run stops after B, and C is never tried.
    ASSERT_EQ(stop.Forms.size(), 2u);
    EXPECT_NE(stop.Forms[1].ErrorObject, nullptr);
    EXPECT_THROW(std::rethrow_exception(stop.Forms[1].ErrorObject), EInOutError);
    EXPECT_THAT(Entries(out.Path()), ElementsAre("A.csv"));
}

TEST_F(ExportRunTest, CancelBetweenFormsReportsTheFormsDone) {
    Load({.Version = 5, .Forms = {Form("A", "A.DBM", "a"), Form("B", "B.DBM", "b")}});
    // The cancel becomes due once A has started. A is still finished, and B never starts.
    observer.CancelAfterForms = 1;
    const TRunResult run = Run(PlanOfEveryForm(db, 'L'));
    EXPECT_TRUE(run.Summary.Cancelled);
    EXPECT_EQ(run.Summary.Exported, 1u);
    EXPECT_THAT(Entries(out.Path()), ElementsAre("A.csv"));
}

TEST_F(ExportRunTest, AOneFileFormatThisBuildLacksFailsEveryFormClearly) {
    Load({.Version = 5, .Forms = {Form("A", "A.DBM", "a")}});
    const TRunResult run =
        Run(PlanOfEveryForm(db, 'L'), TOutputFormat::Xlsx, TStopRule::GoOn, (out / "a.xlsx").string());
    ASSERT_EQ(run.Forms.size(), 1u);
    // The fixture's registry gives no Xlsx writer, so the form fails with this message and nothing
    // is created.
    EXPECT_EQ(run.Forms[0].Error, "the xlsx format is not available in this build");
    EXPECT_TRUE(Entries(out.Path()).empty());
}

// The registry decides how a format is written: a format it lacks writes nothing under any name, and a
// caller's entry for a per-form format is the one the run uses.
TEST_F(ExportRunTest, TheRegistryDecidesHowEachFormatIsWritten) {
    Load({.Version = 5, .Forms = {Form("A", "A.DBM", "a")}});
    // A format named only by a string that the registry does not know.
    constexpr TOutputFormat unregistered("dbf");
    TRunResult run = Run(PlanOfEveryForm(db, 'L'), unregistered, TStopRule::GoOn, (out / "a.out").string());
    ASSERT_EQ(run.Forms.size(), 1u);
    EXPECT_EQ(run.Forms[0].Error, "the dbf format is not available in this build");
    EXPECT_TRUE(Entries(out.Path()).empty());

    // Registering a PerForm entry for Delimited takes the place of the usual writing: the run
    // calls this entry, and no file appears.
    formats.Add({.Format = TOutputFormat::Delimited,
                 .PerForm = [](TRunState&, const TPlanItem& item, TFormResult& result) {
                     result.Error = "written by the registered export of " + item.Label;
                 }});
    run = Run(PlanOfEveryForm(db, 'L'));
    ASSERT_EQ(run.Forms.size(), 1u);
    EXPECT_EQ(run.Forms[0].Error, "written by the registered export of A");
    EXPECT_TRUE(Entries(out.Path()).empty());
}

// A format the run has never heard of needs only its registration: its forms' files take its extension,
// its file of the run keeps its name, and what it writes after the last form comes after the last form.
TEST_F(ExportRunTest, AFormatAddedByItsRegistrationAloneIsWrittenAsItSays) {
    Load({.Version = 5, .Forms = {Form("A", "A.DBM", "a"), Form("_notes", "NOTES.DBM", "n")}});
    // Static because the registered lambdas capture nothing. It is cleared so a repeated run of
    // the test starts empty.
    static std::vector<std::string> calls;
    calls.clear();
    constexpr TOutputFormat notes("notes");
    formats.Add({.Format = notes,
                 .Extension = "txt",
                 .PerForm =
                     [](TRunState&, const TPlanItem&, TFormResult& result) {
                         calls.push_back(fs::path(result.FileName).filename().string());
                     },
                 .RunFile = "_notes.txt",
                 .RunEnd =
                     [](TRunState&, TRunSummary& summary) {
                         calls.push_back("end of " + std::to_string(summary.Exported) + " forms");
                     }});
    const TRunResult run = Run(PlanOfEveryForm(db, 'L'), notes);
    EXPECT_EQ(run.Summary.Exported, 2u) << ::testing::PrintToString(observer.Failures);
    // The form _notes would take _notes.txt, which is the run's own file, so it gets _notes_2.txt.
    // RunEnd comes after both forms, with Exported already at 2.
    EXPECT_THAT(calls, ElementsAre("A.txt", "_notes_2.txt", "end of 2 forms"));
    EXPECT_EQ(run.Summary.CodePage, TCodePage::Cp437) << "a typed format converts from the version's page";
}

// A preview's run: at most RecordLimit records of the selection, the same bytes as the head of the whole
// file, and no warning of a short data file for a file that was not read to its end.
TEST_F(ExportRunTest, ARecordLimitTakesTheFirstSelectedRecords) {
    // The records are a, a deleted gone, b and c. RecordCount 6 claims two more slots than the
    // file holds.
    tw::FormSpec form = Form("Notes", "NOTES.DBM", "a");
    form.Records.push_back({.Deleted = true, .Values = {{"N", "gone"}}});
    form.Records.push_back({.Values = {{"N", "b"}}});
    form.Records.push_back({.Values = {{"N", "c"}}});
    form.RecordCount = 6; // two slots more than the file holds
    Load({.Version = 5, .Forms = {form}});
    struct Case {
        TOutputFormat Format;
        std::int64_t Limit;
        std::string Expected;
        std::int64_t Records;
        bool Warned;
    };
    // Limit 2 gives a and b, because the deleted record does not count. Limit 100 reads to the
    // file's end, finds fewer records than the count claims and warns. A limited read stops early,
    // so it does not warn.
    const Case cases[] = {
        {TOutputFormat::Delimited, 2, "N\r\n\"a\"\r\n\"b\"\r\n", 2, false},
        {TOutputFormat::Delimited, 1, "N\r\n\"a\"\r\n", 1, false},
        {TOutputFormat::Delimited, 100, "N\r\n\"a\"\r\n\"b\"\r\n\"c\"\r\n", 3, true},
        {TOutputFormat::Jsonl, 2, "{\"N\":\"a\"}\n{\"N\":\"b\"}\n", 2, false},
        {TOutputFormat::Jsonl, 100, "{\"N\":\"a\"}\n{\"N\":\"b\"}\n{\"N\":\"c\"}\n", 3, true},
    };
    for (const Case& c : cases) {
        // The output is kept in memory, keyed by path. "preview/" is only a key prefix and is
        // never created on disk.
        TMemoryOutputTarget memory;
        TExportOptions options;
        options.Format = c.Format;
        options.Destination = "preview/";
        TRunSetup setup;
        setup.Output = &memory;
        setup.RecordLimit = c.Limit;
        // The shared observer is cleared so that each case sees only its own warnings.
        observer.Messages.clear();
        const TRunResult run = RunExport(db, {ResolveFormEntry(db, "Notes")}, options, observer, setup);
        const std::string file =
            c.Format == TOutputFormat::Jsonl ? "preview/Notes.jsonl" : "preview/Notes.csv";
        ASSERT_EQ(memory.Committed().count(file), 1u) << file;
        EXPECT_EQ(memory.Committed().at(file), c.Expected) << c.Limit;
        ASSERT_EQ(run.Forms.size(), 1u);
        EXPECT_EQ(run.Forms[0].RecordsWritten, c.Records) << c.Limit;
        EXPECT_EQ(!observer.Messages.empty(), c.Warned)
            << c.Limit << ::testing::PrintToString(observer.Messages);
    }
}

} // namespace
} // namespace corvane
