// Writes the databases the Python module's tests read into the directory given (replacing it): the typed
// fixture of every version, a large generated form, and damaged and hostile databases.
//
//     make_python_fixtures DIR [LARGE_RECORDS]

#include "bench/BenchDatabase.h"
#include "export/TypedFixture.h"
#include "tools/testwriter/TestWriter.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace fs = std::filesystem;
namespace tw = corvane::testwriter;

namespace {

tw::FormSpec SmallForm(std::string name = "Customers") {
    return {
        .Name = std::move(name),
        .Fields = {tw::TextField("Name", 20), tw::WholeNumber("Count", 2), tw::DayCountDate("Since")},
        .Records = {{.Values = {{"Name", "Smith"}, {"Count", 3}, {"Since", tw::Date{1997, 3, 15}}}},
                    {.Values = {{"Name", "Jones"}, {"Count", 4}}}},
    };
}

void WriteSmall(const fs::path& dir, tw::FormSpec form) {
    tw::WriteDatabase(dir, {.Version = 5, .Name = "Small", .Forms = {std::move(form)}});
}

// Cuts a file to size bytes.
void Truncate(const fs::path& file, std::uintmax_t size) {
    fs::resize_file(file, size);
}

// Six-character dates and times whose characters make no date or time, which the typed scan keeps as text.
void WriteOddValues(const fs::path& dir) {
    tw::WriteDatabase(
        dir, {.Version = 3,
              .Name = "Odd",
              .Forms = {{.Name = "Odd",
                         .Fields = {tw::TextField("Label", 10), tw::SixCharDate("Day"), tw::TimeField("At")},
                         .Records = {{.Values = {{"Label", "month 13"}, {"Day", "151397"}, {"At", "250000"}}},
                                     {.Values = {{"Label", "31 Feb"}, {"Day", "310297"}, {"At", "12ab00"}}},
                                     {.Values = {{"Label", "good"}, {"Day", "010100"}, {"At", "235959"}}}}}},
              .Configuration = tw::ConfigurationSpec{.DateOrder = 2, .CenturyCutoff = 30}});
}

// Day-count dates beyond the reach of pandas' datetime64[ns], and one beyond the year 9999.
void WriteFarDates(const fs::path& dir) {
    tw::WriteDatabase(
        dir,
        {.Version = 5,
         .Name = "Far",
         .Forms = {{.Name = "Far",
                    .Fields = {tw::DayCountDate("Day"), tw::DayCountDate("Near")},
                    .Records = {{.Values = {{"Day", tw::Date{2300, 1, 1}}, {"Near", tw::Date{2001, 2, 3}}}},
                                {.Values = {{"Day", tw::Date{1997, 3, 15}}}},
                                {.Values = {{"Day", tw::Empty{}}}},
                                {.Values = {{"Day", 0x7FFFFFFF}}}}}}});
}

// Values of every kind that hold a delimiter, a quote or a line break, under field names that do too.
void WriteDelimitedValues(const fs::path& dir) {
    tw::WriteDatabase(
        dir, {.Version = 5,
              .Name = "Delimited",
              .Forms = {{.Name = "Values",
                         .Fields = {tw::ChoiceField("Paid", {"Yes, paid", "No", "say \"hi\" | x/y:z.-"}),
                                    tw::FixedPoint("Amount", 7, 4), tw::WholeNumber("Delta", 4),
                                    tw::SixCharDate("Day"), tw::TimeField("At"), tw::DayCountDate("Since"),
                                    tw::TextField("Note", 12), tw::TextField("a|b", 4),
                                    tw::WholeNumber("Say \"hi\"", 2)},
                         .Records = {{.Values = {{"Paid", "Yes, paid"},
                                                 {"Amount", -1234.5},
                                                 {"Delta", -7},
                                                 {"Day", tw::Date{1997, 3, 15}},
                                                 {"At", "093015"},
                                                 {"Since", tw::Date{2002, 3, 15}},
                                                 {"Note", "a,b\"c"},
                                                 {"a|b", "x"},
                                                 {"Say \"hi\"", 1}}},
                                     {.Values = {{"Paid", "say \"hi\" | x/y:z.-"},
                                                 {"Amount", 0.5},
                                                 {"Delta", 42},
                                                 {"Day", tw::Date{2001, 12, 31}},
                                                 {"At", "235959"},
                                                 {"Since", tw::Empty{}},
                                                 {"Note", ""},
                                                 {"a|b", "y"},
                                                 {"Say \"hi\"", 2}}}}}},
              .Configuration = tw::ConfigurationSpec{.CenturyCutoff = 30}});
}

// Two forms whose names differ only in case, each with a data file of its own.
void WriteCaseForms(const fs::path& dir) {
    tw::FormSpec lower = SmallForm("Sheet");
    lower.DataFile = "SHEETA.DBM";
    lower.Records = {{.Values = {{"Name", "lower"}, {"Count", 1}}}};
    tw::FormSpec upper = SmallForm("SHEET");
    upper.DataFile = "SHEETB.DBM";
    upper.Records = {{.Values = {{"Name", "upper"}, {"Count", 2}}},
                     {.Values = {{"Name", "UPPER"}, {"Count", 3}}}};
    tw::WriteDatabase(dir, {.Version = 5, .Name = "Cases", .Forms = {lower, upper}});
}

// Enough records for read() to decode on worker threads, every tenth deleted; record i (from 0) holds a date
// that is no calendar day when i % 997 == 5 and a time past the end of a day when i % 1499 == 7.
void WriteManyRejects(const fs::path& dir, int records) {
    tw::FormSpec form{.Name = "Many",
                      .Fields = {tw::WholeNumber("N", 4), tw::SixCharDate("Day"), tw::TimeField("At")}};
    for (int i = 0; i < records; ++i) {
        form.Records.push_back({.Deleted = i % 10 == 9,
                                .Values = {{"N", i},
                                           {"Day", std::string(i % 997 == 5 ? "310299" : "150397")},
                                           {"At", std::string(i % 1499 == 7 ? "250000" : "093015")}}});
    }
    tw::WriteDatabase(dir, {.Version = 5, .Name = "Many", .Forms = {std::move(form)}});
}

// What a database holds that an export could lose or confuse without a word: texts with bytes cp1252 leaves
// undefined, field names that change or clash, forms whose names differ by the case of a letter beyond ASCII,
// fixed-point amounts of more digits than a spreadsheet keeps, two forms of one name with rejected values,
// and two databases whose outputs would have one name.
void WriteNothingSilent(const fs::path& root) {
    tw::FormSpec texts{.Name = "Texts", .Fields = {tw::TextField("N", 8)}};
    for (const char* text : {"AB\x81", "AB\x8D", "AB\x8F", "AB\x90", "AB\x9D", "AB", "AB\xAA"}) {
        texts.Records.push_back({.Values = {{"N", text}}});
    }
    tw::WriteDatabase(root / "undefined-bytes", {.Version = 7, .Name = "Bytes", .Forms = {texts}});

    tw::FormSpec names{.Name = "Names",
                       .Fields = {tw::TextField("A B", 4), tw::TextField("A_B", 4), tw::TextField("Date", 4),
                                  tw::TextField("DATE_", 4), tw::TextField("", 4),
                                  tw::TextField("column_5", 4)},
                       .Records = {{.Values = {{"A B", "ab1"},
                                               {"A_B", "ab2"},
                                               {"Date", "d1"},
                                               {"DATE_", "d2"},
                                               {"", "e"},
                                               {"column_5", "c5"}}}}};
    tw::WriteDatabase(root / "field-names", {.Version = 5, .Name = "Names", .Forms = {names}});

    tw::FormSpec upper = SmallForm("\xC9TAT");
    upper.DataFile = "ETAT1.DBM";
    tw::FormSpec lower = SmallForm("\xE9TAT");
    lower.DataFile = "ETAT2.DBM";
    tw::WriteDatabase(root / "accent-forms", {.Version = 7, .Name = "Accents", .Forms = {upper, lower}});

    tw::WriteDatabase(
        root / "large-amounts",
        {.Version = 5,
         .Name = "Amounts",
         .Forms = {{.Name = "Amounts",
                    .Fields = {tw::FixedPoint("Cents", 18, 15), tw::FixedPoint("Whole", 18, 17),
                               tw::FloatNumber("Float", 20)},
                    .Records = {{.Values = {{"Cents", 123456789012345.67},
                                            {"Whole", 12345678901234568.0},
                                            {"Float", 123456789012345.67}}},
                                {.Values = {{"Cents", 1000000000000000.50}, {"Whole", 12.0}, {"Float", 0.5}}},
                                {.Values = {{"Cents", 1234567890123.45},
                                            {"Whole", 123456789012345.0},
                                            {"Float", 2.25}}}}}}});

    tw::FormSpec sales{.Name = "SALES", .Fields = {tw::SixCharDate("Day")}};
    sales.Records = {{.Values = {{"Day", std::string("310299")}}}};
    tw::FormSpec sales2 = sales;
    sales2.DataFile = "SALES2.DBM";
    sales2.Records = {{.Values = {{"Day", std::string("320199")}}}};
    tw::WriteDatabase(root / "same-names", {.Version = 5, .Name = "Same", .Forms = {sales, sales2}});

    // RDRRAAAA.DBM at the top and the only database of the directory rdrraaaa: both would export to
    // "RDRRAAAA" on a disk that does not tell case apart.
    WriteSmall(root / "nested-outputs", SmallForm("Top"));
    WriteSmall(root / "nested-outputs" / "rdrraaaa", SmallForm("Below"));
}

} // namespace

// The cases of what must never vanish in silence, one database each (test_nothing_vanishes.py reads them).
void WriteVanishCases(const fs::path& root) {
    const tw::FormSpec dates{
        .Name = "Dates",
        .Fields = {tw::TextField("Label", 8), tw::SixCharDate("Day"), tw::DayCountDate("Since")},
        .Records = {{.Values = {{"Label", "a"}, {"Day", "150397"}, {"Since", tw::Date{1997, 3, 15}}}},
                    {.Values = {{"Label", "b"}, {"Day", "010105"}}}}};
    // A "Configuration" data file too short to hold the century cutoff.
    tw::WriteDatabase(root / "vanish-cutoff", {.Version = 5,
                                               .Name = "Cutoff",
                                               .Forms = {dates},
                                               .Configuration = tw::ConfigurationSpec{.CenturyCutoff = 30}});
    Truncate(root / "vanish-cutoff" / "CONFIGUR.DBM", 200);

    // A "Configuration" form whose data file is missing.
    tw::FormSpec daysOnly = dates;
    daysOnly.Fields = {tw::TextField("Label", 8), tw::DayCountDate("Since")};
    daysOnly.Records = {{.Values = {{"Label", "a"}, {"Since", tw::Date{1997, 3, 15}}}}};
    tw::WriteDatabase(root / "vanish-configuration",
                      {.Version = 5,
                       .Name = "NoSettings",
                       .Forms = {daysOnly},
                       .Configuration = tw::ConfigurationSpec{.CenturyCutoff = 30}});
    fs::remove(root / "vanish-configuration" / "CONFIGUR.DBM");

    // Five whole slots, one of the two past the count deleted, while the dictionary counts three.
    tw::FormSpec stale{.Name = "Stale", .RecordCount = 3, .Fields = {tw::TextField("N", 6)}};
    for (const char* n : {"one", "two", "three", "four"}) {
        stale.Records.push_back({.Values = {{"N", n}}});
    }
    stale.Records.push_back({.Deleted = true, .Values = {{"N", "gone"}}});
    tw::WriteDatabase(root / "vanish-past-count", {.Version = 5, .Name = "Stale", .Forms = {stale}});

    // A field of an unknown type code, and one that lies half past the record length.
    tw::FieldDef odd{.Name = "Odd", .Type = 6, .Length = 3, .Size = 3};
    tw::WriteDatabase(root / "vanish-fields",
                      {.Version = 5,
                       .Name = "Fields",
                       .Forms = {{.Name = "Odd",
                                  .RecordLength = 12,
                                  .Fields = {tw::TextField("Name", 5), odd, tw::TextField("Tail", 6)},
                                  .Records = {{.Values = {{"Name", "x"},
                                                          {"Odd", tw::RawValue{{'X', 'Y', 'Z'}}},
                                                          {"Tail", "tail"}}}}}}});

    // "every form" leaves out an ordinary form named Users and a form the Application Objects do not name.
    tw::FormSpec users = SmallForm("Users");
    tw::FormSpec unnamed = SmallForm("Invoices");
    unnamed.SystemForm = true;
    tw::WriteDatabase(root / "vanish-left-out",
                      {.Version = 6, .Name = "LeftOut", .Forms = {SmallForm("Items"), users, unnamed}});
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: make_python_fixtures DIR [LARGE_RECORDS]\n";
        return 2;
    }
    const fs::path root = argv[1];
    const std::uint64_t large = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 300000;
    try {
        // Written afresh each time: the directory is the fixture makers' own.
        fs::remove_all(root);
        fs::create_directories(root);
        for (const int version : {3, 5, 6, 7}) {
            corvane::testing::WriteAccentDatabase(root / ("typed-v" + std::to_string(version)), version);
        }
        corvane::bench::WriteBenchDatabase(root / "large", large);
        WriteOddValues(root / "odd-values");
        WriteFarDates(root / "far-dates");
        corvane::testing::WriteRejectDatabase(root / "rejects");
        WriteManyRejects(root / "many-rejects", 60000);

        // A dictionary cut inside its second form record.
        tw::WriteDatabase(root / "damaged-dictionary",
                          {.Version = 5, .Name = "Damaged", .Forms = {SmallForm("A"), SmallForm("B")}});
        Truncate(root / "damaged-dictionary" / "RDRRAAAA.DBM", 74 * 2 + 30);

        // A definition file cut short.
        WriteSmall(root / "damaged-definition", SmallForm());
        Truncate(root / "damaged-definition" / "CUSTOMER.tdf", 40);

        // A directory where the data file should be.
        WriteSmall(root / "unreadable-data", SmallForm());
        fs::remove(root / "unreadable-data" / "CUSTOMER.DBM");
        fs::create_directory(root / "unreadable-data" / "CUSTOMER.DBM");

        // No data file although the catalogue counts records.
        tw::FormSpec missing = SmallForm();
        missing.WriteDataFile = false;
        WriteSmall(root / "missing-data", missing);

        WriteDelimitedValues(root / "delimited-values");
        WriteCaseForms(root / "case-forms");
        WriteVanishCases(root);
        WriteNothingSilent(root);

        // A record count no data file can have, over a data file of two records.
        tw::FormSpec negative = SmallForm();
        negative.RecordCount = -5;
        WriteSmall(root / "negative-count", negative);

        // A data file holding two of the five records the catalogue counts.
        tw::FormSpec shortForm = SmallForm();
        shortForm.RecordCount = 5;
        WriteSmall(root / "short-data", shortForm);

        // Hostile files: a field reaching far beyond its record, a huge record count over a tiny data
        // file, a definition whose blocks are noise, a data file ending in part of a slot.
        tw::FormSpec beyond = SmallForm();
        beyond.Fields[1].Offset = 60000;
        beyond.Fields[1].Size = 8;
        WriteSmall(root / "hostile-offsets", beyond);
        tw::FormSpec huge = SmallForm();
        huge.RecordCount = 0x7FFFFFFF;
        WriteSmall(root / "hostile-count", huge);
        WriteSmall(root / "hostile-definition", SmallForm());
        tw::WriteFile(
            root / "hostile-definition" / "CUSTOMER.tdf",
            tw::BuildDefinition5x({.FieldBlock = tw::Bytes(300, 0xFF), .NameBlock = tw::Bytes(3, 0xFE)}));
        tw::FormSpec partial = SmallForm();
        partial.RecordCount = 3;
        partial.DataFileTrailing = tw::Bytes(7, 0x41);
        WriteSmall(root / "hostile-partial-slot", partial);
    } catch (const std::exception& e) {
        std::cerr << "make_python_fixtures: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
