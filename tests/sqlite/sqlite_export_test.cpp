/*
 * Exports form entries of a generated or sample database into one SQLite file through
 * ExportSqlite, then reopens that file read-only with Query and compares its rows, each rendered
 * as TYPE:text. The parameterised accent test runs for versions 3, 5, 6 and 7. Other tests cover
 * the _forms row of a form that fails, a failure that must leave an older file as it was, and a
 * directory given as the file name. The last test covers the renaming rules of SqliteTableName.
 */
#include "database/Errors.h"
#include "export/ExportRun.h"
#include "export/TypedFixture.h"
#include "formats/sqlite/SqliteExport.h"
#include "tools/testwriter/TestWriter.h"

#include "support/ExpectError.h"
#include "support/ExportToMemory.h"

#include <cstring>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <sstream>

namespace corvane {
namespace {

namespace tw = corvane::testwriter;

// The rows of a query, each value written as TYPE:text ("INTEGER:3", "TEXT:Café", "NULL").
std::vector<std::string> Query(const std::string& file, const std::string& sql) {
    // A failed open or prepare records a test failure but goes on: stmt then stays null, the loop
    // reads nothing and an empty vector comes back, so the caller's comparison fails as well.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::vector<std::string> rows;
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            row += i == 0 ? "" : "|";
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_NULL:
                row += "NULL";
                break;
            case SQLITE_INTEGER:
                row += "INTEGER:" + std::to_string(sqlite3_column_int64(stmt, i));
                break;
            case SQLITE_FLOAT: {
                std::ostringstream s;
                // Seventeen significant digits tell any two doubles apart, so a stored 0.1 shows
                // as 0.10000000000000001 and a value rounded during export would not match.
                s.precision(17);
                s << sqlite3_column_double(stmt, i);
                row += "REAL:" + s.str();
                break;
            }
            default:
                row += "TEXT:" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
                break;
            }
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Counts only the entries directly inside dir, a subdirectory counting as one. The tests use it to
// see that an export leaves nothing beside its one output file.
std::size_t FilesIn(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++n;
    }
    return n;
}

// An SQLite export of entries into the file fileName (code page nullopt: the version's own).
test::TExported ExportSqlite(TDEInfoRec& db, const std::vector<std::string>& entries,
                             const std::string& fileName, std::optional<TCodePage> codePage = std::nullopt) {
    // Built once on the first call, this registry holds only the SQLite format. It outlives every
    // run, because setup keeps nothing but a pointer to it.
    static const TFormatRegistry formats = [] {
        TFormatRegistry registry;
        RegisterSqliteFormat(registry);
        return registry;
    }();
    TExportOptions options;
    options.Format = TOutputFormat::Sqlite;
    options.Destination = fileName;
    options.Encoding = codePage;
    TRunSetup setup;
    setup.Formats = &formats;
    return test::ExportToFiles(db, entries, options, setup);
}

class SqliteVersions : public ::testing::TestWithParam<int> {};

TEST_P(SqliteVersions, AccentsTypesNullsAndDeletedRecords) {
    const int version = GetParam();
    tw::TempDir dir;
    corvane::testing::WriteAccentDatabase(dir, version);
    TDEInfoRec db;
    corvane::testing::LoadDatabase(db, dir);
    tw::TempDir out;
    const std::string file = (out / "accents.sqlite").string();
    const test::TExported e = ExportSqlite(db, {"Kunden=A"}, file);
    EXPECT_EQ(e.Messages, "");
    ASSERT_EQ(e.Run.Summary.OneFile, file);
    EXPECT_EQ(e.Run.Summary.CodePage, DefaultCodePage(version));
    // Three records, the deleted one included. The missing-form test's plain Kunden entry gets two
    // records and no _deleted column.
    EXPECT_EQ(e.Run.Summary.Records, 3);
    EXPECT_EQ(FilesIn(out.Path()), 1u) << "no temporary or journal file is left";

    // Every field gets a declared type: counts INTEGER, prices and ratios REAL, dates, times and
    // text fields TEXT, and a trailing _deleted INTEGER column.
    EXPECT_EQ(Query(file, "SELECT name, type FROM pragma_table_info('Kunden')"),
              (std::vector<std::string>{"TEXT:Name|TEXT:TEXT", "TEXT:Count|TEXT:INTEGER",
                                        "TEXT:Price|TEXT:REAL", "TEXT:Ratio|TEXT:REAL",
                                        "TEXT:Since|TEXT:TEXT", "TEXT:At|TEXT:TEXT", "TEXT:Colour|TEXT:TEXT",
                                        "TEXT:Stra\xC3\x9F"
                                        "e|TEXT:TEXT",
                                        "TEXT:_deleted|TEXT:INTEGER"}));
    // Rows come in file order. The first is a full row. In the second, every empty field except
    // Name is NULL. The third is the deleted row, marked with _deleted 1.
    EXPECT_EQ(
        Query(file, "SELECT * FROM Kunden"),
        (std::vector<std::string>{
            "TEXT:Caf\xC3\xA9 M\xC3\xBCller|INTEGER:3|REAL:0.10000000000000001|REAL:0.10000000000000001|"
            "TEXT:1997-03-15|TEXT:09:30:15|TEXT:Green|TEXT:Gr\xC3\xB6\xC3\x9F"
            "e|INTEGER:0",
            "TEXT:Empty \"values\"|NULL|NULL|NULL|NULL|NULL|NULL|NULL|INTEGER:0",
            "TEXT:Gone|INTEGER:7|REAL:-0.13|REAL:0|NULL|NULL|TEXT:Red|NULL|INTEGER:1"}));
    // _forms holds one row per form entry. The version and code page name are the source
    // database's own, since ExportSqlite was given no code page here.
    EXPECT_EQ(Query(file, "SELECT * FROM _forms"),
              (std::vector<std::string>{
                  "TEXT:Kunden|TEXT:Kunden|TEXT:KUNDEN.DBM|INTEGER:3|INTEGER:" + std::to_string(version) +
                  "|TEXT:" + std::string(CodePageName(DefaultCodePage(version))) +
                  "|NULL|TEXT:all|INTEGER:0|NULL|INTEGER:0"}));
    // Typed columns answer typed queries.
    EXPECT_EQ(Query(file, "SELECT Name FROM Kunden WHERE Since < '2000-01-01' AND Count > 2"),
              (std::vector<std::string>{"TEXT:Caf\xC3\xA9 M\xC3\xBCller"}));
}

// GetParam hands each of these versions to WriteAccentDatabase and to the expected default code
// page.
INSTANTIATE_TEST_SUITE_P(EveryVersion, SqliteVersions, ::testing::Values(3, 5, 6, 7));

// The sample databases of every version: every form a table, every row typed and readable.
TEST(SqliteExport, SampleDatabasesOfEveryVersion) {
    // Each sample version is loaded from the source tree through its dictionary file, and
    // SCOPED_TRACE names the version in any failure.
    for (const char* v : {"v3", "v5", "v6", "v7"}) {
        SCOPED_TRACE(v);
        const std::string source = std::string(CORVANE_SOURCE_DIR) + "/examples/" + v + "/";
        TDEInfoRec db;
        db.SetDirectory(source);
        db.SetDictionaryName("RDRRAAAA.DBM");
        db.Load();
        tw::TempDir out;
        const std::string file = (out / "sample.sqlite").string();
        // The form name Orders/Returns is kept, slash included, as its table name, so the later
        // count must quote it.
        const test::TExported e = ExportSqlite(db, {"Customers=A", "Orders/Returns"}, file);
        ASSERT_EQ(e.Run.Summary.OneFile, file);
        EXPECT_EQ(Query(file, "SELECT table_name, record_count FROM _forms"),
                  (std::vector<std::string>{"TEXT:Customers|INTEGER:5", "TEXT:Orders/Returns|INTEGER:2"}));
        EXPECT_EQ(Query(file, "SELECT Name, Visits, typeof(Price), DATE_, Time, _deleted FROM Customers "
                              "WHERE Name = 'Smith'"),
                  (std::vector<std::string>{"TEXT:Smith|INTEGER:12|TEXT:real|TEXT:1997-03-15|TEXT:09:30:15|"
                                            "INTEGER:0"}));
        EXPECT_EQ(Query(file, "SELECT count(*) FROM Customers WHERE _deleted = 1"),
                  (std::vector<std::string>{"INTEGER:1"}));
        EXPECT_EQ(Query(file, "SELECT Notes FROM Customers WHERE Name = 'Smith'"),
                  (std::vector<std::string>{"TEXT:Said \"hi\", then left"}));
        EXPECT_EQ(Query(file, "SELECT count(*) FROM \"Orders/Returns\""),
                  (std::vector<std::string>{"INTEGER:2"}));
    }
}

// A form that fails is listed in _forms with its error, and gets no table.
TEST(SqliteExport, MissingFormIsReportedAndListedWithItsError) {
    tw::TempDir dir;
    corvane::testing::WriteAccentDatabase(dir, 6);
    TDEInfoRec db;
    corvane::testing::LoadDatabase(db, dir);
    tw::TempDir out;
    const std::string file = (out / "a.sqlite").string();
    const test::TExported e = ExportSqlite(db, {"Nobody", "Kunden"}, file, TCodePage::Cp1252);
    ASSERT_EQ(e.Run.Forms.size(), 2u);
    EXPECT_EQ(e.Form(0).Error, "Table Nobody doesn't exist.");
    EXPECT_FALSE(e.Form(0).Found);
    EXPECT_TRUE(e.Form(1).Found);
    // One failed form does not stop the run: the file is still written for the form that was
    // found.
    EXPECT_EQ(e.Run.Summary.OneFile, file);
    // The failed form keeps its row with a NULL table name, a count of 0 and its error text. The
    // found form's error is NULL.
    EXPECT_EQ(Query(file, "SELECT form_name, table_name, record_count, error FROM _forms"),
              (std::vector<std::string>{"TEXT:Nobody|NULL|INTEGER:0|TEXT:Table Nobody doesn't exist.",
                                        "TEXT:Kunden|TEXT:Kunden|INTEGER:2|NULL"}));
    EXPECT_EQ(Query(file, "SELECT count(*) FROM pragma_table_info('Kunden') WHERE name = '_deleted'"),
              (std::vector<std::string>{"INTEGER:0"}))
        << "live records only: no _deleted column";
}

TEST(SqliteExport, AFailurePartWayLeavesTheOlderFileAndNoPartialFile) {
    tw::TempDir dir;
    corvane::testing::WriteAccentDatabase(dir, 3);
    TDEInfoRec db;
    corvane::testing::LoadDatabase(db, dir);
    tw::TempDir out;
    const std::string file = (out / "a.sqlite").string();
    // An existing file under the destination name, whose text must survive the failed run.
    tw::WriteFile(out / "a.sqlite", std::string_view("older"));
    // A data file that cannot be read (a directory in its place) fails the form after the file was begun.
    std::filesystem::remove(dir / "KUNDEN.DBM");
    std::filesystem::create_directory(dir / "KUNDEN.DBM");
    const test::TExported e = ExportSqlite(db, {"Kunden"}, file);
    // The error the run caught for the form is rethrown here, and it must be an EInOutError with
    // that message.
    test::ExpectError<EInOutError>([&] { e.Rethrow(); }, "Is a directory");
    // No output is reported, the older file keeps its text, and nothing else is left beside it.
    EXPECT_EQ(e.Run.Summary.OneFile, "");
    EXPECT_EQ(tw::ReadFileText(out / "a.sqlite"), "older");
    EXPECT_EQ(FilesIn(out.Path()), 1u);
}

TEST(SqliteExport, ADirectoryOfTheFileNameIsRefused) {
    tw::TempDir dir;
    corvane::testing::WriteAccentDatabase(dir, 6);
    TDEInfoRec db;
    corvane::testing::LoadDatabase(db, dir);
    tw::TempDir out;
    const test::TExported exported = ExportSqlite(db, {"Kunden"}, out.Path().string());
    EXPECT_TRUE(exported.Form().OutputError);
    // ExpectError returns the caught error only when both type and message matched, so the errno
    // and file name are checked only then.
    if (const auto e = test::ExpectError<EInOutError>([&] { exported.Rethrow(); }, std::strerror(EISDIR))) {
        EXPECT_EQ(e->ErrorCode(), EISDIR);
        EXPECT_EQ(e->FileName(), out.Path().string());
    }
}

// CUSTOMERS gets _2 only because Customers was handed out by the call before it. So each call adds
// to taken, the calls depend on their order, and the clash ignores case.
TEST(SqliteTableName, ReservedClashingAndEmptyNames) {
    std::vector<std::string> taken{"_forms"};
    EXPECT_EQ(SqliteTableName("Customers", taken), "Customers");
    EXPECT_EQ(SqliteTableName("CUSTOMERS", taken), "CUSTOMERS_2");
    // A clash with a reserved name is settled by a leading underscore instead of a number: _forms,
    // again regardless of case, and names with SQLite's reserved sqlite_ prefix.
    EXPECT_EQ(SqliteTableName("_Forms", taken), "__Forms");
    EXPECT_EQ(SqliteTableName("sqlite_master", taken), "_sqlite_master");
    // An empty name becomes form, and a NUL byte inside a name becomes an underscore.
    EXPECT_EQ(SqliteTableName("", taken), "form");
    EXPECT_EQ(SqliteTableName(std::string("a\0b", 3), taken), "a_b");
}

} // namespace
} // namespace corvane
