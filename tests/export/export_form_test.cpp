/*
 * Tests the export of forms from databases built by the test writer. Each test writes a database
 * into a temporary directory and opens it through TDEInfoRec with Open. It then runs Export, which
 * spreads Options over the export options and the run setup and exports either to memory or to
 * real files. The tests cover the heading and value text of each field type, file naming and
 * record selection, missing, short or uncounted data files, the configuration's date order and
 * century cutoff, and what an export leaves in its destination after success, failure or abandoned
 * temporaries.
 */
#include "database/Errors.h"
#include "export/DataFile.h"
#include "export/ExportRun.h"
#include "export/OutputFile.h"
#include "tools/testwriter/TestWriter.h"

#include "support/ExpectError.h"
#include "support/ExportToMemory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace tw = corvane::testwriter;
namespace fs = std::filesystem;

// The destination of the exports kept in memory.
const std::string kOut = "out";

// The defaults give British stored and output order, commas, unquoted headings and numeric null 0,
// so a test names only what it changes. StoredOrder takes the letters ReadDateOrder returns: 'A',
// 'B' or 'M'.
struct Options {
    std::string Extension = "csv";
    char StoredOrder = 'B';
    TDateOrder OutputOrder = TDateOrder::British;
    char Delimiter = ',';
    std::string Qualifier{};
    int NumericNull = 0;
    std::string ShortDateFormat = "%d/%m/%Y";
};

// Where an export writes: memory, or the file system for a test of what it does to files.
enum class To { Memory, Files };

// The stored date order goes to the run setup and the rest to the export options. The entry is
// passed as a one-entry list, so e.Form() describes that form's result.
test::TExported Export(TDEInfoRec& db, const std::string& entry, const std::string& destination,
                       const Options& o = {}, To to = To::Memory) {
    TExportOptions options;
    options.Destination = destination;
    options.Extension = o.Extension;
    options.Delimiter = o.Delimiter;
    options.HeadingQualifier = o.Qualifier;
    options.OutputDateOrder = o.OutputOrder;
    options.NumericNull = o.NumericNull;
    options.ShortDateFormat = o.ShortDateFormat;
    TRunSetup setup;
    setup.StoredDateOrder = o.StoredOrder;
    return to == To::Memory ? test::ExportToMemory(db, {entry}, options, setup)
                            : test::ExportToFiles(db, {entry}, options, setup);
}

void Open(TDEInfoRec& db, const tw::TempDir& dir, const std::string& depath = "") {
    db.SetDirectory(dir.Dir());
    db.SetDictionaryName("RDRRAAAA.DBM");
    db.Load();
    db.SetDEPath(depath);
}

// Sorted so the expected lists do not depend on the order the directory is listed in.
std::vector<std::string> DirectoryEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The names of the outputs an export kept in memory, within its destination directory.
std::vector<std::string> OutputNames(const test::TExported& e) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : e.Files) {
        // A name under the export's directory is shown relative to it; any other name is kept
        // whole.
        names.push_back(name.substr(0, e.Directory.size()) == e.Directory ? name.substr(e.Directory.size())
                                                                          : name);
    }
    return names;
}

// One form with every kind of field, the same in every version.
tw::FormSpec EveryType(int version) {
    tw::FieldDef grade = tw::ChoiceField("Grade", {"Red", "Green"});
    // Version 3 stores Since as six characters and later versions as a day count, so one record
    // gives the same output in every version.
    tw::FieldDef since = version == 3 ? tw::SixCharDate("Since") : tw::DayCountDate("Since");
    tw::FieldDef hidden = tw::TextField("Hidden", 4);
    // Flag 0x80 leaves Hidden out of the export, as the heading checked below shows.
    hidden.Flags = 0x80;
    tw::FieldDef key = tw::WholeNumber("Key", 2);
    // Flag 0x08 puts Key first in the heading and in every line.
    key.Flags = 0x08;
    return {
        .Name = "Every Type",
        .Fields = {tw::TextField("Name", 10), tw::WholeNumber("Count", 4), tw::FixedPoint("Price", 7, 4),
                   tw::FloatNumber("Ratio", 12), since, tw::TimeField("At"), grade, hidden, key,
                   tw::SixCharDate("Date")},
        .Records = {{.Values = {{"Name", "Smith \"Jr\""},
                                {"Count", -1},
                                {"Price", 1234.5},
                                {"Ratio", 0.000123456},
                                {"Since", tw::Date{1997, 3, 15}},
                                {"At", "093015"},
                                {"Grade", 2},
                                {"Hidden", "zzzz"},
                                {"Key", 7},
                                {"Date", tw::Date{2049, 12, 31}}}},
                    {.Deleted = true, .Values = {{"Name", "Gone"}, {"Key", 8}}},
                    {.Values = {{"Name", "Empty"},
                                {"Count", tw::Empty{}},
                                {"Price", tw::Empty{}},
                                {"Ratio", tw::Empty{}},
                                {"Since", tw::Empty{}},
                                {"Key", 9}}}},
    };
}

class ExportEveryVersion : public ::testing::TestWithParam<int> {};

TEST_P(ExportEveryVersion, WritesHeadingAndRecordsOfEveryFieldType) {
    const int version = GetParam();
    tw::TempDir dir;
    tw::WriteDatabase(dir.Path(),
                      {.Version = version,
                       .Name = "Every",
                       .Forms = {EveryType(version)},
                       .Configuration = tw::ConfigurationSpec{.DateOrder = 2, .CenturyCutoff = 50}});
    TDEInfoRec db;
    Open(db, dir);
    ASSERT_EQ(db.GetVersion(), version);
    // For version 3 this reads the configured order 2 as 'B'; later versions give 'B' whatever is
    // stored.
    const test::TExported e = Export(db, "Every Type", kOut, {.StoredOrder = ReadDateOrder(db)});
    EXPECT_EQ(e.Messages, "");
    EXPECT_EQ(e.Form().Error, "");
    ASSERT_TRUE(e.Form().Written);
    EXPECT_TRUE(e.Form().Found);
    EXPECT_EQ(e.Form().RecordsWritten, 2);
    EXPECT_EQ(e.Form().FileName, e.Directory + "Every Type.csv");
    // The deleted record is skipped, so two lines follow the heading. With numeric null 0, empty
    // numbers print 0 while empty dates, time and choice print nothing. Text is quoted with inner
    // quotes doubled, the field named Date heads as DATE_, and Grade 2 prints its second choice.
    EXPECT_EQ(e.File("Every Type.csv"),
              "Key,Name,Count,Price,Ratio,Since,At,Grade,DATE_\r\n"
              "7,\"Smith \"\"Jr\"\"\",-1,1234.50,1.235E-0004,15/03/1997,09:30:15,Green,31/12/2049\r\n"
              "9,\"Empty\",0,0,0,,,,\r\n");
    EXPECT_EQ(OutputNames(e), std::vector<std::string>{"Every Type.csv"});
}

// Version 3 is the 4.x layout that ExportForm4x also uses; 5, 6 and 7 store day counts.
INSTANTIATE_TEST_SUITE_P(Versions, ExportEveryVersion, ::testing::Values(3, 5, 6, 7));

// Each test gets three fresh directories: the database, a separate DEPath directory and the
// destination of file-system exports. Write must run before any export, as it also opens db.
class ExportForm4x : public ::testing::Test {
protected:
    void Write(std::vector<tw::FormSpec> forms, std::optional<tw::ConfigurationSpec> configuration = {}) {
        tw::WriteDatabase(dir.Path(), {.Version = 3,
                                       .Name = "Test",
                                       .Forms = std::move(forms),
                                       .Configuration = configuration,
                                       .DEPathDir = depath.Path()});
        Open(db, dir, depath.Dir());
    }
    // A file the exports written to the file system left in out.
    std::string Text(const std::string& name) { return tw::ReadFileText(out / name); }

    tw::TempDir dir, depath, out;
    TDEInfoRec db;
};

TEST_F(ExportForm4x, HeadingPutsFlag3FirstLeavesFlag7OutAndRenamesCharacters) {
    tw::FieldDef b = tw::TextField("B", 2);
    b.Flags = 0x08;
    tw::FieldDef gone = tw::TextField("Gone", 2);
    gone.Flags = 0x80;
    Write({{.Name = "Abc", .Fields = {tw::TextField("A", 2), b, gone, tw::TextField("C", 2)}},
           {.Name = "Names",
            .Fields = {tw::TextField("Date", 1), tw::TextField("date", 1), tw::TextField("Due Date", 1),
                       tw::TextField("Net-Value", 1), tw::TextField("a,b;c:d+e=f.g", 1)}}});
    // Flag 0x08 moves B first and flag 0x80 drops Gone; the qualifier wraps only the headings, and
    // without it they are bare.
    EXPECT_EQ(Export(db, "Abc", kOut, {.Delimiter = ';', .Qualifier = "\""}).File("Abc.csv"),
              "\"B\";\"A\";\"C\"\r\n");
    EXPECT_EQ(Export(db, "Abc", kOut, {.Delimiter = ';'}).File("Abc.csv"), "B;A;C\r\n");
    // Two headings that would be one take the typed names' suffix.
    EXPECT_EQ(Export(db, "Names", kOut).File("Names.csv"),
              "DATE_,DATE__2,Due_Date,Net_Value,a_b_c_d_e_f_g\r\n");
}

TEST_F(ExportForm4x, EntrySelectsRecordsAndNamesTheFile) {
    tw::FormSpec form{.Name = "P/O LINES",
                      .Fields = {tw::TextField("N", 3)},
                      .Records = {{.Values = {{"N", "L1"}}},
                                  {.Deleted = true, .Values = {{"N", "D1"}}},
                                  {.StatusByte = 0x03, .Values = {{"N", "D2"}}},
                                  {.StatusByte = 0x02, .Values = {{"N", "L2"}}}}};
    Write({form});
    const test::TExported live = Export(db, "P/O LINES", kOut);
    EXPECT_EQ(live.Form().FileName, live.Directory + "PO LINES.csv");
    // The deleted record and status byte 0x03 are skipped, while 0x02 is kept, since only bit zero
    // marks a deleted slot; the "/" is dropped from the file's name.
    EXPECT_EQ(live.File("PO LINES.csv"), "N\r\n\"L1\"\r\n\"L2\"\r\n");

    // With "=" the stem loses its "/" as well, so the file never lands outside the destination.
    const struct {
        const char* Entry;
        const char* Text;
    } selections[] = {
        {"P/O LINES=d", "N\r\n\"D1\"\r\n\"D2\"\r\n"},
        {"P/O LINES=A", "N\r\n\"L1\"\r\n\"D1\"\r\n\"D2\"\r\n\"L2\"\r\n"},
        {"P/O LINES=Lxyz", "N\r\n\"L1\"\r\n\"L2\"\r\n"},
        {"P/O LINES=", "N\r\n\"L1\"\r\n\"L2\"\r\n"},
        {"P/O LINES=X", "N\r\n"},
    };
    // 'd' selects deleted records, 'A' every record, 'Lxyz' and an empty selection act as live
    // records, and 'X' selects nothing but still writes the heading.
    for (const auto& c : selections) {
        const test::TExported e = Export(db, c.Entry, kOut);
        EXPECT_TRUE(e.Form().Written) << c.Entry;
        EXPECT_EQ(e.Form().FileName, e.Directory + "PO LINES.csv") << c.Entry;
        EXPECT_EQ(e.File("PO LINES.csv"), c.Text) << c.Entry;
    }
}

TEST_F(ExportForm4x, FormNamesCannotLeadOutOfTheDestination) {
    Write(
        {{.Name = "../../escape", .Fields = {tw::TextField("N", 3)}, .Records = {{.Values = {{"N", "x"}}}}}});
    for (const char* entry : {"../../escape", "../../escape=A"}) {
        const test::TExported e = Export(db, entry, kOut);
        EXPECT_TRUE(e.Form().Written) << entry;
        // Dropping each "/" leaves only the dots, so the file stays inside the destination with or
        // without a selection.
        EXPECT_EQ(e.Form().FileName, e.Directory + "....escape.csv") << entry;
        EXPECT_EQ(e.File("....escape.csv"), "N\r\n\"x\"\r\n") << entry;
    }
}

TEST_F(ExportForm4x, EmptyExtensionEndsTheNameInAPoint) {
    Write({{.Name = "Customer", .Fields = {tw::TextField("N", 3)}}});
    // With no extension the name still ends in a point.
    EXPECT_EQ(Export(db, "CUSTOMER", kOut, {.Extension = ""}).File("CUSTOMER."), "N\r\n");
}

// Sound behaviour: an entry that names no form writes nothing, so it cannot empty an earlier good export.
TEST_F(ExportForm4x, UnknownFormGivesTheMessageAndLeavesAnyOlderFile) {
    Write({{.Name = "Customer", .Fields = {tw::TextField("N", 3)}}});
    tw::WriteFile(out / " Customer.csv", std::string("old"));
    // A real file export, so the test can check that the older file survives.
    const test::TExported e = Export(db, " Customer", out.Dir(), {}, To::Files);
    // The message keeps the entry's leading blank, hence the two spaces.
    EXPECT_EQ(e.Form().Error, "Table  Customer doesn't exist.");
    EXPECT_EQ(e.Messages, "");
    EXPECT_FALSE(e.Form().Found);
    EXPECT_FALSE(e.Form().Written);
    EXPECT_EQ(Text(" Customer.csv"), "old");
    const test::TExported sel = Export(db, "Nobody=D", kOut);
    // The whole entry, selection included, is named in the message, and nothing at all is written.
    EXPECT_EQ(sel.Form().Error, "Table Nobody=D doesn't exist.");
    EXPECT_TRUE(sel.Files.empty());
}

TEST_F(ExportForm4x, FormWithoutFieldsGivesTheMessageTwiceAndEmptyLines) {
    Write({{.Name = "Bare", .RecordLength = 4, .Records = {{}, {.Deleted = true}, {}}}});
    const test::TExported e = Export(db, "Bare", kOut);
    // A form with no fields gives this message twice and still writes the three empty lines
    // checked below.
    EXPECT_EQ(e.Messages, "Table Bare doesn't exist.\nTable Bare doesn't exist.\n");
    EXPECT_EQ(e.File("Bare.csv"), "\r\n\r\n\r\n");
}

TEST_F(ExportForm4x, MissingDataFileOrNoRecordsGivesTheHeadingAloneANegativeCountAWarning) {
    Write({{.Name = "NoData", .RecordCount = 3, .Fields = {tw::TextField("N", 3)}, .WriteDataFile = false},
           {.Name = "NoCount",
            .RecordCount = 0,
            .Fields = {tw::TextField("N", 3)},
            .Records = {{.Values = {{"N", "x"}}}}},
           {.Name = "Negative",
            .RecordCount = -5,
            .Fields = {tw::TextField("N", 3)},
            .Records = {{.Values = {{"N", "x"}}}}}});
    const test::TExported e = Export(db, "NoData", kOut);
    // The data file was never written, so it is reported as not opened.
    EXPECT_FALSE(e.Form().DataFileOpened);
    // The dictionary counts records the missing file cannot hold: said, naming the form and both counts.
    EXPECT_EQ(e.Messages,
              "Warning: form NoData: the dictionary counts 3 records, but its data file NODATA.DBM "
              "does not exist (0 records); " +
                  e.Directory + "NoData.csv holds the heading line only\n");
    EXPECT_EQ(e.File("NoData.csv"), "N\r\n");
    // With a count of 0 and no data file, there is no warning and the heading is written alone.
    fs::remove(dir / "NOCOUNT.DBM");
    const test::TExported noCount = Export(db, "NoCount", kOut);
    EXPECT_EQ(noCount.Messages, "") << "a form never filled has no data file";
    EXPECT_EQ(noCount.File("NoCount.csv"), "N\r\n");
    // A negative count is none a data file can have: warned of like a short file (the form, the dictionary's
    // count, the file's records), and the records the file holds are exported rather than dropped in silence.
    const test::TExported negative = Export(db, "Negative", kOut);
    EXPECT_EQ(
        negative.Messages,
        "Warning: form Negative: the data file holds 1 whole records of -5 in the catalogue; only those "
        "were exported.\n");
    EXPECT_EQ(negative.File("Negative.csv"), "N\r\n\"x\"\r\n");
}

TEST_F(ExportForm4x, SixCharacterDatesFollowTheStoredOrderAndTheCutoff) {
    Write({{.Name = "Dates",
            .Fields = {tw::SixCharDate("D")},
            .Records = {{.Values = {{"D", "031502"}}},
                        {.Values = {{"D", "1503XY"}}},
                        {.Values = {{"D", "      "}}}}}},
          tw::ConfigurationSpec{.DateOrder = 1, .CenturyCutoff = 50});
    // Configured order 1 reads as 'A'.
    EXPECT_EQ(ReadDateOrder(db), 'A');
    // Under stored order 'A' the first value is read month first and written in Metric order;
    // non-digits give Error and blanks an empty value.
    EXPECT_EQ(
        Export(db, "Dates", kOut, {.StoredOrder = 'A', .OutputOrder = TDateOrder::Metric}).File("Dates.csv"),
        "D\r\n2002/03/15\r\nError\r\n\r\n");
    // The export leaves the cutoff it read in db.CenturyCutoff.
    EXPECT_EQ(db.CenturyCutoff, 50);
}

TEST_F(ExportForm4x, WithoutConfigurationEveryTwoDigitYearIsOfThe1900s) {
    Write({{.Name = "Dates", .Fields = {tw::SixCharDate("D")}, .Records = {{.Values = {{"D", "150301"}}}}}});
    EXPECT_EQ(ReadDateOrder(db), 'B');
    // With no configuration given, the stored order is 'B' and the cutoff 0, so the year 01 falls
    // in the 1900s.
    EXPECT_EQ(Export(db, "Dates", kOut).File("Dates.csv"), "D\r\n15/03/1901\r\n");
}

TEST_F(ExportForm4x, UnreadableCutoffGivesErrorForThatValueAndIsTriedAgain) {
    Write({{.Name = "Dates",
            .Fields = {tw::SixCharDate("D")},
            .Records = {{.Values = {{"D", "150397"}}}, {.Values = {{"D", "150398"}}}}}},
          tw::ConfigurationSpec{.CenturyCutoff = 50});
    fs::resize_file(dir / "CONFIGUR.DBM", 100); // too short for byte 143
    // Both values give Error: the failed read leaves the cutoff unset, so the second value tries
    // the read again.
    EXPECT_EQ(Export(db, "Dates", kOut).File("Dates.csv"), "D\r\nError\r\nError\r\n");
    EXPECT_EQ(db.CenturyCutoff, 0);
}

// Sound behaviour: a quote inside a text value is doubled, so the line parses back into the same columns.
TEST_F(ExportForm4x, QuotesInsideTextAreDoubled) {
    Write({{.Name = "T",
            .Fields = {tw::TextField("A", 12), tw::TextField("B", 4)},
            .Records = {{.Values = {{"A", "x\",\"y"}, {"B", "z"}}}}}});
    EXPECT_EQ(Export(db, "T", kOut).File("T.csv"), "A,B\r\n\"x\"\",\"\"y\",\"z\"\r\n");
}

// Sound behaviour: the output file appears only when its export has finished; an export that fails part way
// leaves the older file untouched and no partial file.
TEST_F(ExportForm4x, FailedExportLeavesTheOlderFileAndNoPartialFile) {
    Write({{.Name = "Relationships",
            .SystemForm = true,
            .Fields = {tw::TextField("N", 3)},
            .Records = {{.Values = {{"N", "x"}}}}}});
    // With no DEPath the system form cannot be exported, so the export fails part way.
    db.SetDEPath("");
    tw::WriteFile(out / "Relationships.csv", std::string("older"));
    const test::TExported e = Export(db, "Relationships", out.Dir(), {}, To::Files);
    test::ExpectError<EDELibError>([&] { e.Rethrow(); }, "DEPath is not defined");
    // The failure comes from the database, not from the output.
    EXPECT_FALSE(e.Form().OutputError);
    EXPECT_EQ(Text("Relationships.csv"), "older");
    // No temporary is left beside the older file.
    EXPECT_EQ(DirectoryEntries(out.Path()), std::vector<std::string>{"Relationships.csv"});
}

// An output that cannot be created fails its form as the output's failure, with the platform's code.
TEST_F(ExportForm4x, OutputThatCannotBeCreatedGivesIOErrorAndTheCode) {
    Write({{.Name = "Customer", .Fields = {tw::TextField("N", 3)}}});
    // The destination directory does not exist, so creating the output fails with ENOENT.
    const test::TExported missing = Export(db, "Customer", (out / "no such dir").string(), {}, To::Files);
    EXPECT_TRUE(missing.Form().OutputError);
    EXPECT_EQ(missing.Form().ErrorCode, ENOENT);
    EXPECT_FALSE(missing.Form().Written);
    EXPECT_EQ(missing.Messages, "");

    // A directory in the output's place makes its creation fail with EISDIR.
    fs::create_directory(out / "Customer.csv");
    const test::TExported isDir = Export(db, "Customer", out.Dir(), {}, To::Files);
    EXPECT_TRUE(isDir.Form().OutputError);
    EXPECT_EQ(isDir.Form().ErrorCode, EISDIR);
}

// Sound behaviour: a full disk is detected and raised, never reported as success. The child process runs
// under a file size limit with SIGXFSZ ignored, so writes past the limit fail with EFBIG.
TEST_F(ExportForm4x, WriteErrorIsRaisedAndLeavesTheOlderFile) {
    tw::FormSpec big{.Name = "Big", .Fields = {tw::TextField("N", 100)}};
    for (int i = 0; i < 3000; ++i) {
        big.Records.push_back({.Values = {{"N", std::string(90, 'x')}}});
    }
    Write({big});
    tw::WriteFile(out / "Big.csv", std::string("older"));
    // The file size limit and ignored signal are set in a child process only, so the rest of the
    // test and the suite write without limits.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // 64 KiB, well below the 282003 bytes the full export needs.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Exit codes: 0 when the write error is raised with EFBIG, 11 when the export reports
        // success, 12 for another code, 13 for another exception.
        int code = 10;
        try {
            const test::TExported e = Export(db, "Big", out.Dir(), {}, To::Files);
            e.Rethrow();
            code = 11; // reported as success
        } catch (const EOutputWriteError& e) {
            code = e.ErrorCode() == EFBIG ? 0 : 12;
        } catch (...) {
            code = 13;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Text("Big.csv"), "older");
    // The failed write leaves neither a partial output nor a temporary.
    EXPECT_EQ(DirectoryEntries(out.Path()), std::vector<std::string>{"Big.csv"});
    // Without the limit the same export succeeds.
    EXPECT_TRUE(Export(db, "Big", out.Dir(), {}, To::Files).Form().Written);
    // The heading "N\r\n" is 3 bytes and each record is 90 characters, two quotes and CRLF, 94
    // bytes: 3 + 3000 * 94 = 282003.
    EXPECT_EQ(Text("Big.csv").size(), 3u + 3000u * 94u);
}

// Sound behaviour: a data file shorter than RecordCount slots gives the whole slots, then a warning.
TEST_F(ExportForm4x, ShortDataFileWritesTheWholeSlotsAndWarns) {
    Write({{.Name = "Short",
            .RecordCount = 5,
            .Fields = {tw::TextField("N", 3)},
            .Records = {{.Values = {{"N", "a"}}}, {.Values = {{"N", "b"}}}, {.Values = {{"N", "c"}}}},
            .DataFileTrailing = {0x00, 'd', 'd'}}});
    const test::TExported e = Export(db, "Short", kOut);
    EXPECT_EQ(e.File("Short.csv"), "N\r\n\"a\"\r\n\"b\"\r\n\"c\"\r\n");
    EXPECT_TRUE(e.Form().DataFileShort);
    // Five are counted but only three whole slots are read, and the warning gives both counts.
    EXPECT_EQ(e.Form().SlotsRead, 3);
    EXPECT_EQ(e.Messages,
              "Warning: form Short: the data file holds 3 whole records of 5 in the catalogue; only "
              "those were exported.\n");
}

// Sound behaviour: a field whose value would run past the record slot is empty; nothing is read beyond it.
TEST_F(ExportForm4x, ValuesPastTheSlotAreEmpty) {
    tw::FieldDef late = tw::SixCharDate("Late");
    late.Offset = 5; // six characters from 5 run past the 8-byte slot
    tw::FieldDef far = tw::WholeNumber("Far", 4);
    // Far begins wholly outside the 8-byte slot.
    far.Offset = 200;
    tw::FieldDef text = tw::TextField("Text", 50);
    text.Offset = 1;
    Write({{.Name = "Slot",
            .RecordLength = 8,
            .Fields = {text, late, far},
            .Records = {{.Values = {{"Text", "abcdefg"}}}}}});
    // Text, declared 50 long at offset 1, yields the seven bytes inside the slot, while Late and
    // Far are empty.
    EXPECT_EQ(Export(db, "Slot", kOut).File("Slot.csv"), "Text,Late,Far\r\n\"abcdefg\",,\r\n");
}

// A temporary is only removed when provably abandoned: its writer (named in it) has ended and no process
// holds its lock. A name without a writer, or a lock still held, keeps it.
TEST_F(ExportForm4x, AbandonedTemporariesAreRemovedButALiveOneIsKept) {
    Write({{.Name = "Customer", .Fields = {tw::TextField("N", 3)}}});
    // The child exits and is reaped at once, so its process id names a writer that has ended.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    const std::string ended = std::to_string(child);
    const std::string prefix = ".Customer.csv.corvane-partial-";
    tw::WriteFile(out / (prefix + ended + "-dead01"), std::string("partial"));
    tw::WriteFile(out / (prefix + ended + "-live01"), std::string("partial"));
    // A name with no writer process in it, which must be kept.
    tw::WriteFile(out / (prefix + "nowriter"), std::string("partial"));
    // A temporary of another output, with the same ended writer.
    tw::WriteFile(out / (".Other.csv.corvane-partial-" + ended + "-dead02"), std::string("partial"));
    const int fd = ::open((out / (prefix + ended + "-live01")).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The held lock marks live01 as still in use, although its writer has ended.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    Export(db, "Customer", out.Dir(), {}, To::Files);
    ::close(fd);
    // Both dead temporaries are removed, the other output's one too; the locked one and the one
    // without a writer remain beside the new output.
    EXPECT_EQ(DirectoryEntries(out.Path()),
              (std::vector<std::string>{prefix + ended + "-live01", prefix + "nowriter", "Customer.csv"}));
}

TEST(ExportForm5x, DayCountsUseTheShortDateFormat) {
    tw::TempDir dir;
    tw::WriteDatabase(dir.Path(), {.Version = 5,
                                   .Name = "Days",
                                   .Forms = {{.Name = "Days",
                                              .Fields = {tw::DayCountDate("D")},
                                              .Records = {{.Values = {{"D", 1}}},
                                                          {.Values = {{"D", 365}}},
                                                          {.Values = {{"D", 366}}},
                                                          {.Values = {{"D", 0}}}}}}});
    TDEInfoRec db;
    Open(db, dir);
    const test::TExported e =
        Export(db, "Days", kOut, {.OutputOrder = TDateOrder::American, .ShortDateFormat = "%Y-%m-%d"});
    // The short date format decides the text, though the output order is American; a count of 0
    // prints nothing.
    EXPECT_EQ(e.File("Days.csv"), "D\r\n1776-01-01\r\n1776-12-30\r\n1777-01-01\r\n\r\n");
}

// ---- The Configuration settings ----

TEST(ReadDateOrder, ReadsByte128Of4xDatabasesOnly) {
    const struct {
        int Version;
        std::uint8_t Stored;
        char Expected;
    } cases[] = {{3, 1, 'A'}, {3, 2, 'B'}, {3, 3, 'M'}, {3, 0, 'B'}, {3, 9, 'B'}, {5, 3, 'B'}, {7, 1, 'B'}};
    for (const auto& c : cases) {
        tw::TempDir dir;
        tw::WriteDatabase(dir.Path(), {.Version = c.Version,
                                       .Configuration = tw::ConfigurationSpec{.DateOrder = c.Stored}});
        TDEInfoRec db;
        Open(db, dir);
        EXPECT_EQ(ReadDateOrder(db), c.Expected) << c.Version << " " << int(c.Stored);
    }
}

TEST(ReadDateOrder, MissingOrShortConfigurationFileRaisesIOError) {
    tw::TempDir dir;
    tw::WriteDatabase(dir.Path(), {.Version = 3, .Configuration = tw::ConfigurationSpec{.DateOrder = 3}});
    TDEInfoRec db;
    Open(db, dir);
    // The file is cut to 128 bytes, so byte 128 itself is beyond its end.
    fs::resize_file(dir / "CONFIGUR.DBM", 128);
    if (const auto e =
            test::ExpectError<EInOutError>([&] { ReadDateOrder(db); }, "Read beyond end of file")) {
        // The code is checked only when ExpectError gives back the matching error.
        EXPECT_EQ(e->ErrorCode(), kIOReadBeyondEnd);
    }
    fs::remove(dir / "CONFIGUR.DBM");
    if (const auto e = test::ExpectError<EInOutError>([&] { ReadDateOrder(db); }, "File not found")) {
        EXPECT_EQ(e->ErrorCode(), kIOFileNotFound);
    }
}

TEST(ReadCenturyCutoff, IsReadOnceAndCached) {
    for (const int version : {3, 5, 6, 7}) {
        tw::TempDir dir;
        tw::WriteDatabase(dir.Path(),
                          {.Version = version, .Configuration = tw::ConfigurationSpec{.CenturyCutoff = 30}});
        TDEInfoRec db;
        Open(db, dir);
        EXPECT_EQ(ReadCenturyCutoff(db), 30) << version;
        // With the file gone, the second read can only come from the cached value.
        fs::remove(dir / "CONFIGUR.DBM");
        EXPECT_EQ(ReadCenturyCutoff(db), 30) << "cached";
    }
}

TEST(ReadCenturyCutoff, ZeroWithoutConfigurationAndAStoredZeroIsReadAgain) {
    tw::TempDir dir;
    tw::WriteDatabase(dir.Path(), {.Version = 3, .Forms = {{.Name = "X"}}});
    TDEInfoRec db;
    Open(db, dir);
    EXPECT_EQ(ReadCenturyCutoff(db), 0);

    tw::TempDir dir2;
    tw::WriteDatabase(dir2.Path(),
                      {.Version = 3, .Configuration = tw::ConfigurationSpec{.CenturyCutoff = 0}});
    TDEInfoRec db2;
    Open(db2, dir2);
    EXPECT_EQ(ReadCenturyCutoff(db2), 0);
    fs::remove(dir2 / "CONFIGUR.DBM");
    // A stored 0 is not cached: the next read goes to the file, which is gone, and raises.
    EXPECT_THROW(ReadCenturyCutoff(db2), EInOutError);
}

TEST(SlotSelected, StatusBitZeroAlone) {
    // 'L' wants bit zero clear, so 0x02 counts as live; 'D' wants it set, 'A' takes any byte, and
    // other letters, lowercase 'l' included, take none.
    EXPECT_TRUE(SlotSelected(0x02, 'L'));
    EXPECT_FALSE(SlotSelected(0x03, 'L'));
    EXPECT_TRUE(SlotSelected(0x03, 'D'));
    EXPECT_FALSE(SlotSelected(0x00, 'D'));
    EXPECT_TRUE(SlotSelected(0x00, 'A'));
    EXPECT_TRUE(SlotSelected(0xFF, 'A'));
    EXPECT_FALSE(SlotSelected(0x00, 'X'));
    EXPECT_FALSE(SlotSelected(0x00, 'l'));
}

} // namespace
} // namespace corvane
