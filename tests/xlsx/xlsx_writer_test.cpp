/*
 * Checks the workbook writer's name and text helpers and how it handles its output file. The three
 * table tests run each case through XlsxSheetName, XlsxQuotedSheetName or XlsxEscapedText and
 * compare the result, printing the input when they differ. The XlsxFiles fixture writes a small
 * database into one temporary directory and loads it. It points the workbook into a second, empty
 * directory, so counting that directory's entries shows whether anything besides the final file
 * was left behind. The file tests run a whole export through RunOneFile, either cancelled or to
 * the end, and call MakeXlsxWriter directly on paths it must refuse.
 */
#include "database/Errors.h"
#include "export/TypedFixture.h"
#include "formats/OneFileRun.h"
#include "formats/xlsx/XlsxExport.h"
#include "tools/testwriter/TestWriter.h"

#include "support/ExpectError.h"

#include <cstring>
#include <gtest/gtest.h>

#include <filesystem>

namespace corvane {
namespace {

namespace tw = corvane::testwriter;

// The cases run in order against one taken list, and each expectation relies on the names returned
// earlier having joined it: "CUSTOMERS" gets "_2" only because "Customers" came first, and
// "customers" then gets "_3".
TEST(XlsxSheetName, CleanedCutAndUniqueWithoutRegardToCase) {
    // Thirty-one characters is the length the cases cut to: 31 x's plus "yz" become 31 x's, the
    // second such name becomes 29 x's plus "_2" (31), and with the suffix " (2)" 27 x's are kept
    // (27 + 4 = 31).
    const std::string thirtyOne(31, 'x');
    const struct {
        std::string Name, Suffix, Sheet;
    } cases[] = {
        {"Customers", "", "Customers"},
        {"CUSTOMERS", "", "CUSTOMERS_2"},
        {"customers", "", "customers_3"},
        {"Customers", " (2)", "Customers (2)"},
        {"Orders/Returns", "", "Orders_Returns"},
        {"a[b]c:d*e?f/g\\h", "", "a_b_c_d_e_f_g_h"},
        {"tab\there", "", "tab_here"},
        {"'quoted'", "", "_quoted_"},
        {"", "", "Form"},
        {"_FORMS", "", "_FORMS_2"}, // the forms sheet's name is taken from the start
        {"history", "", "history_2"},
        {thirtyOne + "yz", "", thirtyOne},
        {thirtyOne + "yz", "", std::string(29, 'x') + "_2"},
        {thirtyOne, " (2)", std::string(27, 'x') + " (2)"},
        {"\xC3\xA9t\xC3\xA9", "", "\xC3\xA9t\xC3\xA9"},
        {"\xC3\x89T\xC3\x89", "", "\xC3\x89T\xC3\x89_2"}, // É folds to é
        {std::string(30, 'x') + "\xC3\xA9\xC3\xA9", "", std::string(30, 'x') + "\xC3\xA9"},
        // Letters past Latin-1: Š/š (cp1252), Greek, Cyrillic (cp1251), final sigma, dotless i.
        {"\xC5\xA0KODA", "", "\xC5\xA0KODA"},
        {"\xC5\xA1KODA", "", "\xC5\xA1KODA_2"},
        {"\xD0\x9A\xD0\x9B\xD0\x98\xD0\x95\xD0\x9D\xD0\xA2\xD0\xAB", "",
         "\xD0\x9A\xD0\x9B\xD0\x98\xD0\x95\xD0\x9D\xD0\xA2\xD0\xAB"},
        {"\xD0\xBA\xD0\xBB\xD0\xB8\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B", "",
         "\xD0\xBA\xD0\xBB\xD0\xB8\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B_2"},
        {"\xCE\xA3\xCE\x91\xCE\xA3", "", "\xCE\xA3\xCE\x91\xCE\xA3"},   // ΣΑΣ
        {"\xCF\x83\xCE\xB1\xCF\x82", "", "\xCF\x83\xCE\xB1\xCF\x82_2"}, // σας
        {"L\xC4\xB0ST", "", "L\xC4\xB0ST"},                             // LİST
        {"l\xC4\xB1st", "", "l\xC4\xB1st_2"},                           // lıst
        {"\xC5\xA0KODA", " (2)", "\xC5\xA0KODA (2)"},
        {"\xC5\xA1koda", " (2)", "\xC5\xA1koda_2 (2)"},
    };
    // Both names are taken before any case runs, so "_FORMS" and "history" each get "_2" although
    // neither was returned by an earlier case.
    std::vector<std::string> taken{"_forms", "History"};
    for (const auto& c : cases) {
        EXPECT_EQ(XlsxSheetName(c.Name, taken, c.Suffix), c.Sheet) << c.Name;
    }
}

// A name is quoted when it starts with a digit or a dot, reads as a cell or R1C1 reference, reads
// as TRUE or FALSE, or holds a character other than a letter, digit, dot or underscore. A quote
// inside the name is doubled, as in "O'Brien".
TEST(XlsxQuotedSheetName, QuotesWhatAFormulaWouldReadAsSomethingElse) {
    const struct {
        std::string Name, Quoted;
    } cases[] = {
        {"Customers", "Customers"},
        {"_forms", "_forms"},
        {"Form1", "Form1"}, // four letters: no column
        {"ABCD1", "ABCD1"},
        {"Sales.2024", "Sales.2024"},
        {"R", "'R'"},
        {"c", "'c'"},
        {"RC", "'RC'"},
        {"Rx", "Rx"},
        {"RCX", "RCX"},
        {"A1", "'A1'"},
        {"xfd1048576", "'xfd1048576'"},
        {"TAX2024", "'TAX2024'"},
        {"ZZZ9", "'ZZZ9'"}, // past the last column: quoted all the same
        {"R1C1", "'R1C1'"},
        {"r2d2", "'r2d2'"},
        {"C3PO", "'C3PO'"},
        {"RC1", "'RC1'"},
        {"1Q", "'1Q'"},
        {"2024", "'2024'"},
        {".hidden", "'.hidden'"},
        {"TRUE", "'TRUE'"},
        {"false", "'false'"},
        {"Truely", "Truely"},
        {"Orders Returns", "'Orders Returns'"},
        {"O'Brien", "'O''Brien'"},
        {"Caf\xC3\xA9", "'Caf\xC3\xA9'"},
        {"Sales-2024", "'Sales-2024'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XlsxQuotedSheetName(c.Name), c.Quoted) << c.Name;
    }
}

// Only "_x" followed by exactly four hexadecimal digits (either case) and a closing "_" counts as
// a run; its first underscore is written as "_x005F_", so "_x0041_" is stored as "_x005F_x0041_".
TEST(XlsxEscapedText, EscapesTheUnderscoreOfEveryRunThatReadsAsAnEscapedCharacter) {
    const struct {
        std::string Text, Stored;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"_x0041_", "_x005F_x0041_"},
        {"a_x00e9_b", "a_x005F_x00e9_b"},
        {"_x005F_", "_x005F_x005F_"},
        {"_x0041_x0042_", "_x005F_x0041_x005F_x0042_"}, // the runs share their middle "_"
        {"__x0041__", "__x005F_x0041__"},
        {"_X0041_", "_X0041_"},   // an upper-case X begins no run
        {"_x004G_", "_x004G_"},   // not hexadecimal
        {"_x0041", "_x0041"},     // no closing "_"
        {"_x00411_", "_x00411_"}, // five digits
        {"x0041_", "x0041_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XlsxEscapedText(c.Text), c.Stored) << c.Text;
    }
}

class XlsxFiles : public ::testing::Test {
protected:
    void SetUp() override {
        corvane::testing::WriteAccentDatabase(dir_, 5);
        corvane::testing::LoadDatabase(db_, dir_);
        file_ = (out_ / "book.xlsx").string();
    }
    // A temporary file left beside the workbook makes this count 2 instead of 1.
    std::size_t FilesInOut() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out_.Path())) {
            ++n;
        }
        return n;
    }
    tw::TempDir dir_, out_;
    TDEInfoRec db_;
    TExportOptions options_;
    std::string file_;
};

// The run cancelled while the workbook is written out: the writer has had every row and is destroyed
// without Commit.
TEST_F(XlsxFiles, WithoutCommitNothingIsLeftAndAnOlderFileStays) {
    // The observer asks to cancel only after WritingOut has been called, so every row has reached
    // the writer before the run stops.
    struct TCancelWhileWritingOut final : IExportObserver {
        bool WritingOutSeen = false;
        void WritingOut(const std::string& /*fileName*/) override { WritingOutSeen = true; }
        bool CancelRequested() override { return WritingOutSeen; }
    } observer;
    tw::WriteFile(file_, std::string_view("older workbook"));
    const TRunResult run = corvane::testing::RunOneFile(
        TOutputFormat::Xlsx,
        [](const std::string& name, const TOneFileContext& context) { return MakeXlsxWriter(name, context); },
        db_, {ResolveFormEntry(db_, "Kunden=A")}, options_, file_, nullptr, &observer);
    ASSERT_EQ(run.Forms.size(), 1u);
    EXPECT_EQ(run.Forms[0].RecordsWritten, 3);
    EXPECT_TRUE(observer.WritingOutSeen);
    EXPECT_TRUE(run.Summary.Cancelled);
    // An empty OneFile reports that the run produced no file.
    EXPECT_EQ(run.Summary.OneFile, "");
    EXPECT_EQ(tw::ReadFileText(file_), "older workbook");
    // Only the older workbook remains, so nothing the cancelled writer had created is still there.
    EXPECT_EQ(FilesInOut(), 1u);
}

TEST_F(XlsxFiles, CommitReplacesTheOlderFileAndLeavesNoTemporary) {
    tw::WriteFile(file_, std::string_view("older workbook"));
    const TRunResult run = corvane::testing::RunOneFile(
        TOutputFormat::Xlsx,
        [](const std::string& name, const TOneFileContext& context) { return MakeXlsxWriter(name, context); },
        db_, PlanOfEveryForm(db_, 'L'), options_, file_);
    ASSERT_EQ(run.Forms.size(), 1u);
    EXPECT_EQ(run.Forms[0].Table, "Kunden");
    EXPECT_EQ(run.Summary.OneFile, file_);
    // A zip archive starts with the bytes "PK".
    EXPECT_EQ(tw::ReadFileText(file_).substr(0, 2), "PK"); // a zip container
    EXPECT_EQ(FilesInOut(), 1u);
}

TEST_F(XlsxFiles, ADirectoryOfTheFinalNameIsRefusedBeforeAnythingIsWritten) {
    std::filesystem::create_directory(file_);
    // The two checks run only when ExpectError returns the caught error, which must carry the text
    // of strerror(EISDIR).
    if (const auto e = test::ExpectError<EInOutError>(
            [&] {
                MakeXlsxWriter(file_, {&db_, &options_, TCodePage::Cp437, nullptr, nullptr});
            },
            std::strerror(EISDIR))) {
        EXPECT_EQ(e->ErrorCode(), EISDIR);
        EXPECT_EQ(e->FileName(), file_);
    }
    // The directory is the only entry, so the writer created nothing before it refused.
    EXPECT_EQ(FilesInOut(), 1u);
}

TEST_F(XlsxFiles, AMissingDirectoryIsAnInputOutputError) {
    const std::string missing = (out_ / "no-such-dir" / "book.xlsx").string();
    EXPECT_THROW(MakeXlsxWriter(missing, {&db_, &options_, TCodePage::Cp437, nullptr, nullptr}), EInOutError);
}

} // namespace
} // namespace corvane
