// Writes the one-file formats of a database for the Python tests (the workbook read back with openpyxl, the
// script loaded into a throwaway PostgreSQL server), and the SQLite file they are compared with.
//
// write_formats (--fixture VERSION | --database DIR [--depath DIR]) [--select L|D|A] [--dates B|A|M|iso]
//               [--sheet-rows N] [--schema NAME] [--drop] [--xlsx FILE] [--postgresql FILE] [--sqlite FILE]
//               [--ddl-sqlite FILE] [--ddl-postgresql FILE] [--odbc CONNECTION]
//
// --fixture writes the typed fixture of that version (or "escapes": texts holding backslashes, tabs, line
// ends; "rejects": values a typed column cannot hold, WriteRejectDatabase; or a database --write-database
// knows) (every field kind, accents, empty values, a deleted record) into a temporary directory and exports
// it. Prints one line per form: label,
// table, records, error.
//
// write_formats --write-database NAME --into DIR writes the database NAME into DIR and nothing else, for
// tests that export it with corvane-cli: "long-numbers" (whole numbers of 15 to 19 digits), "case-cp1252" and
// "case-cp1251" (form names that differ only in the case of letters past ASCII), "reference-names" (forms
// named like cell references), "escape-runs" (texts and names that look like escaped characters),
// "hostile-names" (reserved words, quotes, names alike but for case), "many-rows" (200,000 records),
// "some-rows" (1,234 of them).

#include "export/DataFile.h"
#include "export/SqlSchema.h"
#include "export/TypedFixture.h"
#include "formats/postgresql/PostgreSqlScript.h"
#include "formats/sqlite/SqliteExport.h"
#include "tools/testwriter/TestWriter.h"
#ifdef CORVANE_HAVE_XLSX
#include "formats/xlsx/XlsxExport.h"
#endif
#ifdef CORVANE_HAVE_ODBC
#include "formats/odbc/OdbcExport.h"
#endif

#include <fstream>
#include <iostream>
#include <map>
#include <memory>

namespace {

using namespace corvane;
namespace tw = corvane::testwriter;

// Texts that the COPY text format must escape, and two that look like its markers.
void WriteEscapeDatabase(const tw::TempDir& dir) {
    const std::vector<std::string> texts = {"back\\slash", "tab\there", "line\nfeed", "carriage\rreturn",
                                            "\\.",         "\\N",       "end\\",      "N"};
    tw::FormSpec form{.Name = "Escapes", .Fields = {tw::TextField("Text", 20), tw::WholeNumber("Row", 2)}};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        form.Records.push_back({.Values = {{"Text", texts[i]}, {"Row", static_cast<int>(i + 1)}}});
    }
    tw::WriteDatabase(dir.Path(), tw::DatabaseSpec{.Version = 5, .Name = "Escapes", .Forms = {form}});
}

// A DfW database of one text field and one record per form, the record naming its form.
tw::DatabaseSpec NamedFormsDatabase(const std::vector<std::pair<std::string, std::string>>& namesAndFiles) {
    tw::DatabaseSpec db{.Version = 6, .Name = "Names"};
    for (const auto& [name, dataFile] : namesAndFiles) {
        db.Forms.push_back({.Name = name,
                            .DataFile = dataFile,
                            .Fields = {tw::TextField("Text", 20)},
                            .Records = {{.Values = {{"Text", "in " + dataFile}}}}});
    }
    return db;
}

std::map<std::string, tw::DatabaseSpec> WorkbookDatabases() {
    std::map<std::string, tw::DatabaseSpec> databases;
    // An eight-byte whole number holds a double: exact up to 2^53, beyond it every 2, 4 ... up to 2^63, where
    // the 64-bit range ends.
    tw::FormSpec numbers{.Name = "Numbers", .Fields = {tw::WholeNumber("Big", 8), tw::TextField("Note", 20)}};
    const std::vector<std::pair<double, std::string>> values = {
        {999999999999999.0, "15 nines"},
        {-999999999999999.0, "-15 nines"},
        {1000000000000000.0, "10^15"},
        {1234567890123450.0, "15 significant"},
        {1234567890123456.0, "16 digits"},
        {-1234567890123456.0, "-16 digits"},
        {9007199254740992.0, "2^53"},
        {9007199254740994.0, "2^53+2"},
        {1e17, "10^17"},
        {9223372036854775808.0, "2^63"},
        {-9223372036854775808.0, "-2^63"},
        {18446744073709551616.0, "2^64"},
    };
    for (const auto& [value, note] : values) {
        numbers.Records.push_back({.Values = {{"Big", value}, {"Note", note}}});
    }
    databases["long-numbers"] = {.Version = 6, .Name = "Numbers", .Forms = {numbers}};
    // Š and š in cp1252; КЛИЕНТЫ and клиенты in cp1251.
    databases["case-cp1252"] =
        NamedFormsDatabase({{"\x8AKODA", "SKODA1.DBM"}, {"\x9AKODA", "SKODA2.DBM"}, {"Other", "OTHER.DBM"}});
    databases["case-cp1251"] = NamedFormsDatabase(
        {{"\xCA\xCB\xC8\xC5\xCD\xD2\xDB", "CLIENTS1.DBM"}, {"\xEA\xEB\xE8\xE5\xED\xF2\xFB", "CLIENTS2.DBM"}});
    databases["reference-names"] = NamedFormsDatabase({{"A1", "A1.DBM"},
                                                       {"R1C1", "R1C1.DBM"},
                                                       {"1Q", "1Q.DBM"},
                                                       {"TRUE", "TRUE.DBM"},
                                                       {"rc", "RC.DBM"},
                                                       {"XFD1048576", "XFD.DBM"},
                                                       {"O'Brien", "OBRIEN.DBM"},
                                                       {"Customers", "CUSTOMER.DBM"}});
    tw::FormSpec runs{.Name = "_x0041_", .Fields = {tw::TextField("_x0042_", 30), tw::WholeNumber("Row", 2)}};
    const std::vector<std::string> texts = {"_x0041_", "_x005F_", "a_x00e9_b", "_x0041_x0042_",
                                            "_X0041_", "x_y",     "\x01"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        runs.Records.push_back({.Values = {{"_x0042_", texts[i]}, {"Row", static_cast<int>(i + 1)}}});
    }
    runs.DataFile = "RUNS.DBM";
    databases["escape-runs"] = {.Version = 6, .Name = "Runs", .Forms = {runs}};
    // Names a server takes only quoted: reserved words, quotes of every dialect, a semicolon, names that
    // differ only in case, accents (cp1252: "Größe", "Café").
    tw::FormSpec select{.Name = "select",
                        .DataFile = "SELECT.DBM",
                        .Fields = {tw::TextField("from", 10), tw::TextField("say \"hi\"", 10),
                                   tw::TextField("back`tick", 10), tw::WholeNumber("a;b", 2),
                                   tw::TextField("Gr\xF6\xDF"
                                                 "e",
                                                 10)},
                        .Records = {{.Values = {{"from", "it's"},
                                                {"say \"hi\"", "\"q\""},
                                                {"back`tick", "`"},
                                                {"a;b", 7},
                                                {"Gr\xF6\xDF"
                                                 "e",
                                                 "Caf\xE9"}}}}};
    tw::FormSpec quoted{.Name = "O'Brien \"Order\" `x`",
                        .DataFile = "QUOTED.DBM",
                        .Fields = {tw::TextField("table", 10)},
                        .Records = {{.Values = {{"table", "one"}}}}};
    tw::FormSpec lower{.Name = "orders",
                       .DataFile = "ORDERS1.DBM",
                       .Fields = {tw::TextField("Text", 10)},
                       .Records = {{.Values = {{"Text", "lower"}}}}};
    tw::FormSpec upper{.Name = "ORDERS",
                       .DataFile = "ORDERS2.DBM",
                       .Fields = {tw::TextField("Text", 10)},
                       .Records = {{.Values = {{"Text", "upper"}}}}};
    databases["hostile-names"] = {.Version = 6, .Name = "Hostile", .Forms = {select, quoted, lower, upper}};
    // Enough rows that a load into a server takes a while (a server stopped part way through).
    tw::FormSpec many{
        .Name = "Many",
        .DataFile = "MANY.DBM",
        .Fields = {tw::TextField("Text", 30), tw::WholeNumber("Row", 4), tw::FixedPoint("Amount", 7, 2)}};
    for (int i = 0; i < 200000; ++i) {
        many.Records.push_back(
            {.Values = {{"Text", "row " + std::to_string(i)}, {"Row", i}, {"Amount", i / 4.0}}});
    }
    databases["many-rows"] = {.Version = 6, .Name = "Many", .Forms = {many}};
    // More rows than one INSERT of a list of rows takes, and then some.
    many.Records.resize(1234);
    many.DataFile = "SOME.DBM";
    databases["some-rows"] = {.Version = 6, .Name = "Some", .Forms = {many}};
    return databases;
}

int Usage(const std::string& why) {
    std::cerr << "write_formats: " << why << '\n';
    return 2;
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Runs the export of plan into fileName with the format of registry; prints one line per form.
int Export(TDEInfoRec& db, const TExportPlan& plan, TExportOptions options, TOutputFormat format,
           const TFormatRegistry& registry, const std::string& fileName) {
    options.Format = format;
    options.Destination = fileName;
    TRunSetup setup;
    setup.Formats = &registry;
    IExportObserver observer;
    const TRunResult run = RunExport(db, plan, options, observer, setup);
    for (const TFormResult& r : run.Forms) {
        std::cout << r.Label << '\t' << r.Table << '\t' << r.RecordsWritten << '\t' << r.Error << '\n';
    }
    return run.Summary.OneFile.empty() ? 1 : 0;
}

int Run(const std::map<std::string, std::string>& args) {
    auto arg = [&args](const std::string& name) {
        const auto it = args.find(name);
        return it == args.end() ? std::string() : it->second;
    };
    if (!arg("--write-database").empty()) {
        const auto databases = WorkbookDatabases();
        const auto it = databases.find(arg("--write-database"));
        if (it == databases.end() || arg("--into").empty()) {
            return Usage("--write-database takes a known name, and --into a directory");
        }
        tw::WriteDatabase(arg("--into"), it->second);
        return 0;
    }
    std::unique_ptr<tw::TempDir> fixture;
    TDEInfoRec db;
    if (!arg("--fixture").empty()) {
        fixture = std::make_unique<tw::TempDir>();
        const auto databases = WorkbookDatabases();
        if (const auto it = databases.find(arg("--fixture")); it != databases.end()) {
            tw::WriteDatabase(fixture->Path(), it->second);
        } else if (arg("--fixture") == "escapes") {
            WriteEscapeDatabase(*fixture);
        } else if (arg("--fixture") == "rejects") {
            corvane::testing::WriteRejectDatabase(fixture->Path());
        } else {
            corvane::testing::WriteAccentDatabase(*fixture, std::stoi(arg("--fixture")));
        }
        corvane::testing::LoadDatabase(db, *fixture);
    } else if (!arg("--database").empty()) {
        std::string dir = arg("--database");
        if (dir.back() != '/') {
            dir += '/';
        }
        db.SetDirectory(dir);
        db.SetDictionaryName("RDRRAAAA.DBM");
        db.Load();
        if (!arg("--depath").empty()) {
            db.DEPath = arg("--depath") + "/";
        }
    } else {
        return Usage("--fixture or --database is needed");
    }

    TExportOptions options;
    options.Schema = arg("--schema");
    options.DropTables = args.count("--drop") != 0;
    const std::map<std::string, TDateOrder> orders = {{"B", TDateOrder::British},
                                                      {"A", TDateOrder::American},
                                                      {"M", TDateOrder::Metric},
                                                      {"iso", TDateOrder::Iso}};
    if (!arg("--dates").empty()) {
        options.OutputDateOrder = orders.at(arg("--dates"));
    }
    const char selection = arg("--select").empty() ? 'L' : arg("--select")[0];
    const TCodePage codePage = DefaultCodePage(db.GetVersion());
    const TExportPlan plan = PlanOfEveryForm(db, selection);

    if (!arg("--ddl-sqlite").empty() || !arg("--ddl-postgresql").empty()) {
        for (const auto& [name, dialect] :
             {std::pair{std::string("--ddl-sqlite"), TSchemaDialect::Sqlite},
              std::pair{std::string("--ddl-postgresql"), TSchemaDialect::PostgreSql}}) {
            if (!arg(name).empty()) {
                std::string ddl;
                WriteSchema(plan, dialect, codePage, options, ddl);
                WriteTextFile(arg(name), ddl);
            }
        }
    }
    int status = 0;
    if (!arg("--sqlite").empty()) {
        TFormatRegistry registry;
        RegisterSqliteFormat(registry);
        status |= Export(db, plan, options, TOutputFormat::Sqlite, registry, arg("--sqlite"));
    }
    if (!arg("--postgresql").empty()) {
        TFormatRegistry registry;
        RegisterPostgreSqlFormat(registry);
        status |= Export(db, plan, options, TOutputFormat::PostgreSql, registry, arg("--postgresql"));
    }
    if (!arg("--xlsx").empty()) {
#ifdef CORVANE_HAVE_XLSX
        const std::int64_t rows =
            arg("--sheet-rows").empty() ? kXlsxSheetRows : std::stoll(arg("--sheet-rows"));
        TFormatRegistry registry;
        registry.Add({.Format = TOutputFormat::Xlsx,
                      .OneFile = [rows](const std::string& fileName, const TOneFileContext& context) {
                          return MakeXlsxWriter(fileName, context, rows);
                      }});
        status |= Export(db, plan, options, TOutputFormat::Xlsx, registry, arg("--xlsx"));
#else
        return Usage("this build has no workbook format");
#endif
    }
    if (!arg("--odbc").empty()) {
#ifdef CORVANE_HAVE_ODBC
        TFormatRegistry registry;
        RegisterOdbcFormat(registry);
        status |= Export(db, plan, options, kOdbcFormat, registry, arg("--odbc"));
#else
        return Usage("this build has no odbc format");
#endif
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--drop") {
            args[name] = "1";
        } else if (name.rfind("--", 0) == 0 && i + 1 < argc) {
            args[name] = argv[++i];
        } else {
            return Usage("unexpected argument " + name);
        }
    }
    try {
        return Run(args);
    } catch (const std::exception& error) {
        std::cerr << "write_formats: " << DescribeError(error) << '\n';
        return 1;
    }
}
