/*
 * Tests the PostgreSQL script writer and the SQL naming and schema code it shares with the SQLite
 * export. TMemoryTarget keeps each output in memory under its final name, so a test can compare
 * the exact bytes and see whether the writer reached Commit. The value helpers build typed values
 * for the COPY rendering tables. WriteSmallDatabase writes a fixture that is loaded and then
 * exported either through RunOneFile or by calling the writer's methods directly. The SQLite test
 * checks that WriteSchema gives the same CREATE TABLE text that SQLite stores for the exported
 * file.
 */
#include "database/FieldRec.h"
#include "export/SqlSchema.h"
#include "export/TypedFixture.h"
#include "formats/OneFileRun.h"
#include "formats/postgresql/PostgreSqlScript.h"
#include "formats/sqlite/SqliteExport.h"
#include "tools/testwriter/TestWriter.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sstream>

namespace corvane {
namespace {

namespace tw = corvane::testwriter;

// Outputs kept in memory; Committed says whether the writer completed its output.
class TMemoryTarget final : public IOutputTarget {
public:
    // Bytes gathers every Write in call order, and Committed stays false unless Commit is called,
    // which is how a test tells a finished script from an abandoned one.
    struct TState {
        std::string Bytes;
        bool Committed = false;
    };
    class TMemoryOutput final : public IOutput {
    public:
        // Holds a reference into the outputs map; references to std::map elements stay valid when
        // other names are inserted later.
        explicit TMemoryOutput(TState& state) : state_(state) {}
        void Write(std::string_view bytes) override { state_.Bytes += bytes; }
        void Commit() override { state_.Committed = true; }

    private:
        TState& state_;
    };
    std::unique_ptr<IOutput> Create(const std::string& finalName) override {
        // operator[] creates the entry on first use, so a second output under the same name
        // appends to the bytes already there.
        return std::make_unique<TMemoryOutput>(outputs[finalName]);
    }
    bool WritesFiles() const override { return false; }
    std::map<std::string, TState> outputs;
};

// A value of type whose members set sets.
template <class Set> TTypedValue Value(TValueType type, Set set) {
    TTypedValue value;
    // Type is set before set runs, so set only fills the payload member that matches it.
    value.Type = type;
    set(value);
    return value;
}
TTypedValue Integer(std::int64_t v) {
    return Value(TValueType::Integer, [v](TTypedValue& value) { value.Integer = v; });
}
TTypedValue Real(double v) {
    return Value(TValueType::Real, [v](TTypedValue& value) { value.Real = v; });
}
TTypedValue Text(std::string v) {
    // Capturing v by reference is enough because Value calls the lambda before Text returns, while
    // v is still alive.
    return Value(TValueType::Text, [&v](TTypedValue& value) { value.Text = std::move(v); });
}
TTypedValue Date(std::int64_t year, int month, int day) {
    return Value(TValueType::Date, [&](TTypedValue& value) { value.SetDate({year, month, day}); });
}
TTypedValue Time(std::int64_t seconds) {
    // Time keeps seconds since midnight in the Integer member; 86400 is the end of the day.
    return Value(TValueType::Time, [seconds](TTypedValue& value) { value.Integer = seconds; });
}

TEST(CopyText, EscapesWhatTheTextFormatReads) {
    const struct {
        std::string In, Out;
    } cases[] = {
        {"plain text", "plain text"},
        {"back\\slash", "back\\\\slash"},
        {"tab\there", "tab\\there"},
        {"line\nfeed", "line\\nfeed"},
        {"carriage\rreturn", "carriage\\rreturn"},
        {"\\.", "\\\\."},               // not the end-of-data marker
        {"\\N", "\\\\N"},               // not NULL
        {std::string("a\0b", 3), "ab"}, // no PostgreSQL text holds a NUL
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         "Gr\xC3\xB6\xC3\x9F"
         "e"},
        {"", ""},
    };
    // out starts empty for each case, so the check covers exactly what one AppendCopyText call
    // appends; the input is streamed as the failure message.
    for (const auto& c : cases) {
        std::string out;
        AppendCopyText(out, c.In);
        EXPECT_EQ(out, c.Out) << c.In;
    }
}

// A value the column type cannot hold is written as \N rather than failing the row, as the cases
// with 40000, 1e20 and 12345 show.
TEST(CopyValue, WritesWhatEachColumnTypeAccepts) {
    using K = TPostgreSqlKind;
    // numeric(6,2) allows six digits with two after the point, so at most four before it: 9999.99
    // fits, 12345 has five and becomes \N, and 0.1 is padded to 0.10.
    const TPostgreSqlType numeric62{K::Numeric, 6, 2};
    const struct {
        TTypedValue Value;
        TPostgreSqlType Type;
        std::string Out;
    } cases[] = {
        {TTypedValue{}, {K::Text}, "\\N"},
        {TTypedValue{}, {K::Integer}, "\\N"},
        {Integer(255), {K::SmallInt}, "255"},
        {Integer(40000), {K::SmallInt}, "\\N"},
        {Integer(65535), {K::Integer}, "65535"},
        {Integer(-1), {K::Integer}, "-1"},
        {Integer(INT64_MIN), {K::BigInt}, "-9223372036854775808"},
        {Real(1e20), {K::BigInt}, "\\N"}, // a whole-number double beyond 64 bits
        {Real(1234.5), numeric62, "1234.50"},
        {Real(-0.13), numeric62, "-0.13"},
        {Real(0.1), numeric62, "0.10"},
        {Real(9999.99), numeric62, "9999.99"},
        {Real(12345), numeric62, "\\N"}, // more integer digits than numeric(6,2) takes
        {Real(5), {K::Numeric, 3, 0}, "5"},
        {Real(0.1), {K::Real}, "0.1"},
        {Real(-2.5e-300), {K::Double}, "-2.5e-300"},
        {Date(1997, 3, 15), {K::Date}, "1997-03-15"},
        {Date(2000, 2, 29), {K::Date}, "2000-02-29"},
        {Date(999, 12, 31), {K::Date}, "0999-12-31"},
        {Time(9 * 3600 + 30 * 60 + 15), {K::Time}, "09:30:15"},
        {Time(0), {K::Time}, "00:00:00"},
        {Time(86400), {K::Time}, "24:00:00"}, // the end of a day, which PostgreSQL takes
        {Integer(5), {K::Date}, "\\N"},       // what is no date goes in as NULL
        {Text("09:30:15"), {K::Time}, "\\N"},
        {Text("a\tb"), {K::Text}, "a\\tb"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendCopyValue(out, c.Value, c.Type);
        // All three payload members are printed whatever the Type, so a failing case can be
        // identified.
        EXPECT_EQ(out, c.Out) << PostgreSqlTypeName(c.Type) << " " << c.Value.Integer << " " << c.Value.Real
                              << " " << c.Value.Text;
    }
}

// A text column of field named name.
TTypedColumn NamedColumn(const TFieldRec& field, std::string name) {
    // Keeps the address of field, so field must outlive the column.
    TTypedColumn column;
    column.Field = &field;
    column.Name = std::move(name);
    return column;
}

TEST(SqlNames, CutToTheServersLimitOnCharacterBoundaries) {
    const std::string longName(40, 'x');
    std::string accents;
    for (int i = 0; i < 40; ++i) {
        accents += "\xC3\xA9"; // é: two bytes each
    }
    // The results show that taken gains each name that is handed out and that it is compared
    // without regard to case: "CUSTOMERS" meets "Customers" and gets _2.
    std::vector<std::string> taken{"_forms"};
    EXPECT_EQ(UniqueTableName("Customers", taken, 63), "Customers");
    EXPECT_EQ(UniqueTableName("CUSTOMERS", taken, 63), "CUSTOMERS_2");
    // "_Forms" matches "_forms" except for case, and the expected result gains a leading
    // underscore, not a suffix.
    EXPECT_EQ(UniqueTableName("_Forms", taken, 63), "__Forms");
    EXPECT_EQ(UniqueTableName("", taken, 63), "form");
    // accents is 80 bytes; 63 would split a two-byte character, so the cut falls back to 62.
    EXPECT_EQ(UniqueTableName(accents, taken, 63), accents.substr(0, 62));
    // The cut gives the same 62 bytes, which are already taken; the suffix leaves 61 bytes, and
    // the boundary rule cuts to 60 before "_2" is added.
    EXPECT_EQ(UniqueTableName(accents + "x", taken, 63), accents.substr(0, 60) + "_2");
    EXPECT_EQ(UniqueTableName(longName + longName, taken, 63), std::string(63, 'x'));
    // The 63 x's are already taken by the line above, so 61 x's are kept to leave room for "_2".
    EXPECT_EQ(UniqueTableName(longName + longName + "y", taken, 63), std::string(61, 'x') + "_2");

    TFieldRec field;
    TTypedForm form;
    form.WithDeleted = true;
    form.Columns = {NamedColumn(field, longName + "a"), NamedColumn(field, longName + "b")};
    // With a limit of 40, both 41-byte names cut to 40 x's; the second collides and becomes 38 x's
    // plus "_2".
    const std::string cutAgain = std::string(38, 'x') + "_2";
    const TSqlColumnNames names(form, 40);
    // WithDeleted adds kDeletedColumn after the form's own columns.
    EXPECT_EQ(names.Names(), (std::vector<std::string_view>{longName, cutAgain, kDeletedColumn}));
}

// A form of two fields and three records, one deleted, written whole.
void WriteSmallDatabase(const tw::TempDir& dir) {
    // The tab in "Nut\tM6" and the empty Qty test COPY escaping and \N, and the deleted record is
    // written only when the selection includes deleted records.
    tw::DatabaseSpec desc{
        .Version = 5,
        .Name = "Small",
        .Forms = {{.Name = "Parts",
                   .Fields = {tw::TextField("Name", 10), tw::WholeNumber("Qty", 2)},
                   .Records = {{.Values = {{"Name", "Bolt"}, {"Qty", 12}}},
                               {.Values = {{"Name", "Nut\tM6"}, {"Qty", tw::Empty{}}}},
                               {.Deleted = true, .Values = {{"Name", "Gone"}, {"Qty", 1}}}}}},
    };
    tw::WriteDatabase(dir.Path(), desc);
}

TEST(PostgreSqlScript, OneTransactionOfTablesCopyBlocksAndTheFormsTable) {
    tw::TempDir dir;
    WriteSmallDatabase(dir);
    TDEInfoRec db;
    corvane::testing::LoadDatabase(db, dir);
    TExportOptions options;
    // A schema name with a space and double quotes is quoted by doubling each inner quote.
    options.Schema = "old \"data\"";
    options.DropTables = true;
    TMemoryTarget target;
    TExportPlan plan = PlanOfEveryForm(db, 'A');
    // An entry with no form still gets a row in _forms, with its error, and no table of its own.
    plan.push_back({nullptr, 'L', "Missing", {}});
    const TRunResult run = corvane::testing::RunOneFile(TOutputFormat::PostgreSql, MakePostgreSqlWriter, db,
                                                        plan, options, "parts.sql", &target);
    EXPECT_EQ(run.Summary.OneFile, "parts.sql");
    // Two results: Parts and the Missing entry.
    ASSERT_EQ(run.Forms.size(), 2u);
    EXPECT_EQ(run.Forms[0].Table, "Parts");
    ASSERT_TRUE(target.outputs["parts.sql"].Committed);
    // The expected order is: encoding settings, BEGIN, the _forms and _rejected tables, each
    // form's table and COPY block, then one COPY into _forms after all the forms, then COMMIT.
    // Selection 'A' adds the _deleted column and writes the deleted record with t.
    EXPECT_EQ(target.outputs["parts.sql"].Bytes,
              "-- Written by Corvane. Load it with: psql -v ON_ERROR_STOP=1 -f FILE\n"
              "SET client_encoding = 'UTF8';\n"
              "SET standard_conforming_strings = on;\n"
              "BEGIN;\n"
              "CREATE SCHEMA IF NOT EXISTS \"old \"\"data\"\"\";\n"
              "DROP TABLE IF EXISTS \"old \"\"data\"\"\".\"_forms\";\n"
              "CREATE TABLE \"old \"\"data\"\"\".\"_forms\" (\n"
              "    \"form_name\" text NOT NULL,\n    \"table_name\" text,\n    \"data_file\" text,\n"
              "    \"record_count\" bigint NOT NULL,\n    \"version\" integer NOT NULL,\n"
              "    \"code_page\" text NOT NULL,\n    \"error\" text,\n    \"selection\" text NOT NULL,\n"
              "    \"rejected_count\" bigint NOT NULL,\n    \"warning\" text,\n"
              "    \"undefined_byte_texts\" bigint NOT NULL\n);\n"
              "DROP TABLE IF EXISTS \"old \"\"data\"\"\".\"_rejected\";\n"
              "CREATE TABLE \"old \"\"data\"\"\".\"_rejected\" (\n    \"form_name\" text NOT NULL,\n"
              "    \"table_name\" text,\n    \"record\" bigint NOT NULL,\n    \"field_name\" text NOT NULL,\n"
              "    \"stored_text\" text NOT NULL,\n    \"reason\" text NOT NULL\n);\n"
              "\n"
              "DROP TABLE IF EXISTS \"old \"\"data\"\"\".\"Parts\";\n"
              "CREATE TABLE \"old \"\"data\"\"\".\"Parts\" (\n"
              "    \"Name\" text,\n    \"Qty\" integer,\n    \"_deleted\" boolean NOT NULL\n);\n"
              "COPY \"old \"\"data\"\"\".\"Parts\" (\"Name\", \"Qty\", \"_deleted\") FROM stdin;\n"
              "Bolt\t12\tf\n"
              "Nut\\tM6\t\\N\tf\n"
              "Gone\t1\tt\n"
              "\\.\n"
              "\n"
              "COPY \"old \"\"data\"\"\".\"_forms\" (\"form_name\", \"table_name\", \"data_file\", "
              "\"record_count\", \"version\", \"code_page\", \"error\", \"selection\", \"rejected_count\", "
              "\"warning\", \"undefined_byte_texts\") FROM stdin;\n"
              "Parts\tParts\tPARTS.DBM\t3\t5\tcp437\t\\N\tall\t0\t\\N\t0\n"
              "Missing\t\\N\t\\N\t0\t5\tcp437\tTable Missing doesn't exist.\tlive\t0\t\\N\t0\n"
              "\\.\n"
              "COMMIT;\n");
}

TEST(PostgreSqlScript, AFormThatFailsDuringItsRowsEndsItsCopyBlockAndIsListedWithItsError) {
    tw::TempDir dir;
    WriteSmallDatabase(dir);
    TDEInfoRec db;
    corvane::testing::LoadDatabase(db, dir);
    TExportOptions options;
    TMemoryTarget target;
    // No output name is passed through a run here, so the writer's output goes to target under
    // "out.sql".
    auto writer = MakePostgreSqlWriter("out.sql", {&db, &options, TCodePage::Cp437, &target, nullptr});
    TFieldRec field;
    field.FieldType = kFieldText;
    TTypedForm form;
    form.Form = db.FirstForm();
    form.Name = "Parts";
    form.Columns = {NamedColumn(field, "Name")};
    writer->BeginForm(form);
    // One row is written before the failure, so the COPY block is already open.
    writer->Row(form, {Text("one")}, false);
    // The failure arrives in the middle of the rows; the block must still be closed with \. so
    // that the following statements are not read as data.
    writer->FormFailed({db.FirstForm(), 'L', "Parts", {}}, "Parts", "Read beyond end of file");
    EXPECT_EQ(writer->TableOf(form), "Parts");
    writer->Commit();
    const std::string& script = target.outputs["out.sql"].Bytes;
    EXPECT_NE(script.find("FROM stdin;\none\n\\.\n"), std::string::npos) << script;
    // The _forms row shows the one record written so far, no data file, and the failure message as
    // its error.
    EXPECT_NE(script.find("Parts\tParts\t\\N\t1\t5\tcp437\tRead beyond end of file\tlive\t0\t\\N\t0\n"),
              std::string::npos)
        << script;
}

TEST(PostgreSqlScript, WithoutCommitTheOutputIsNotCompleted) {
    TMemoryTarget target;
    TExportOptions options;
    TDEInfoRec db;
    { auto writer = MakePostgreSqlWriter("out.sql", {&db, &options, TCodePage::Cp437, &target, nullptr}); }
    EXPECT_FALSE(target.outputs["out.sql"].Committed);
}

TEST(PostgreSqlScript, WithoutATargetItIsWrittenToTheFileOnlyOnCommit) {
    tw::TempDir out;
    const std::string file = (out / "out.sql").string();
    // The older contents show whether the file was touched at all.
    tw::WriteFile(file, std::string_view("older script"));
    TExportOptions options;
    TDEInfoRec db;
    { auto writer = MakePostgreSqlWriter(file, {&db, &options, TCodePage::Cp437, nullptr, nullptr}); }
    // Destroying the writer without Commit leaves the file as it was.
    EXPECT_EQ(tw::ReadFileText(file), "older script");
    auto writer = MakePostgreSqlWriter(file, {&db, &options, TCodePage::Cp437, nullptr, nullptr});
    writer->Commit();
    // Commit replaces the file with the complete script.
    EXPECT_NE(tw::ReadFileText(file).find("COMMIT;\n"), std::string::npos);
}

// The CREATE TABLE statements that SQLite keeps for the file, each followed by ";" and a line end.
std::string SqliteSchema(const std::string& file) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // Ordering by rowid gives the tables in the order they were created, which is the order
    // WriteSchema writes them.
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid", -1, &stmt,
                       nullptr);
    std::string schema;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        schema += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // sqlite_master stores each statement without a closing semicolon, so ";\n" is appended to
        // match the text of WriteSchema.
        schema += ";\n";
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return schema;
}

// Each parameter pair is a database version and a selection letter; the instantiation below gives
// eight runs.
class SchemaOfSqlite : public ::testing::TestWithParam<std::tuple<int, char>> {};

TEST_P(SchemaOfSqlite, IsTheSchemaOfTheSqliteExport) {
    const auto [version, selection] = GetParam();
    tw::TempDir dir;
    corvane::testing::WriteAccentDatabase(dir, version);
    TDEInfoRec db;
    corvane::testing::LoadDatabase(db, dir);
    // Two forms of one name (the second gets "_2"), and one that names no form.
    TExportPlan plan = PlanOfEveryForm(db, selection);
    // Repeating the first entry creates a second form with the same name, which must get a unique
    // table name.
    plan.push_back(plan.front());
    plan.push_back({nullptr, 'L', "Missing", {}});
    tw::TempDir out;
    const std::string file = (out / "db.sqlite").string();
    TFormatRegistry registry;
    RegisterSqliteFormat(registry);
    const TRunResult run =
        corvane::testing::RunOneFile(TOutputFormat::Sqlite, registry.Find(TOutputFormat::Sqlite)->OneFile, db,
                                     plan, TExportOptions{}, file);
    ASSERT_EQ(run.Summary.OneFile, file);
    std::string ddl;
    // The schema is built from the same plan with the version's default code page, so any change
    // in naming or column types on either side shows up as a difference.
    WriteSchema(plan, TSchemaDialect::Sqlite, DefaultCodePage(version), TExportOptions{}, ddl);
    EXPECT_EQ(ddl, SqliteSchema(file));
    EXPECT_NE(ddl.find("\"Kunden_2\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(VersionsAndSelections, SchemaOfSqlite,
                         ::testing::Combine(::testing::Values(3, 5, 6, 7), ::testing::Values('L', 'A')));

// Only the DDL is tested here: no BEGIN, COPY or _forms rows. With selection 'L' the Parts table
// has no _deleted column, unlike the script written with 'A'.
TEST(Schema, PostgreSqlDialectInTheSchemaWithDrops) {
    tw::TempDir dir;
    WriteSmallDatabase(dir);
    TDEInfoRec db;
    corvane::testing::LoadDatabase(db, dir);
    TExportOptions options;
    options.Schema = "s";
    options.DropTables = true;
    std::string ddl;
    WriteSchema(PlanOfEveryForm(db, 'L'), TSchemaDialect::PostgreSql, TCodePage::Cp437, options, ddl);
    EXPECT_EQ(ddl,
              "CREATE SCHEMA IF NOT EXISTS \"s\";\n"
              "DROP TABLE IF EXISTS \"s\".\"_forms\";\n"
              "CREATE TABLE \"s\".\"_forms\" (\n"
              "    \"form_name\" text NOT NULL,\n    \"table_name\" text,\n    \"data_file\" text,\n"
              "    \"record_count\" bigint NOT NULL,\n    \"version\" integer NOT NULL,\n"
              "    \"code_page\" text NOT NULL,\n    \"error\" text,\n    \"selection\" text NOT NULL,\n"
              "    \"rejected_count\" bigint NOT NULL,\n    \"warning\" text,\n"
              "    \"undefined_byte_texts\" bigint NOT NULL\n);\n"
              "DROP TABLE IF EXISTS \"s\".\"_rejected\";\n"
              "CREATE TABLE \"s\".\"_rejected\" (\n    \"form_name\" text NOT NULL,\n"
              "    \"table_name\" text,\n    \"record\" bigint NOT NULL,\n    \"field_name\" text NOT NULL,\n"
              "    \"stored_text\" text NOT NULL,\n    \"reason\" text NOT NULL\n);\n"
              "DROP TABLE IF EXISTS \"s\".\"Parts\";\n"
              "CREATE TABLE \"s\".\"Parts\" (\n    \"Name\" text,\n    \"Qty\" integer\n);\n");
}

} // namespace
} // namespace corvane
