// Absurd headers: record counts of 2^31 - 1, record lengths of 0 and 65535, name blocks that point past the
// end, choice lists that run off the buffer, definitions too large for their reader. `forms`, `fields` and
// `export` give a clear error or a bounded result, quickly and with bounded memory.

#include "cli/FaultSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace corvane {
namespace {

namespace tw = testwriter;
using namespace corvane::testing;

// The largest signed 32-bit value, 2147483647, which a header claims as a record count.
constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();
// Ceiling on each run's peak resident memory: 256 * 1024 KiB = 262144 KiB. A huge claimed count
// must not make the tool allocate for it.
constexpr long kMaxRssKiB = 256 * 1024;

// Fields of the sound form: a text, a whole number and a two-choice field whose list is encoded
// ZeroAfterCount.
std::vector<tw::FieldDef> CustomerFields() {
    return {tw::TextField("Name", 12), tw::WholeNumber("Count", 2),
            tw::ChoiceField("Colour", {"Red", "Green"}, tw::ChoiceEncoding::ZeroAfterCount)};
}

// Two records. A data file left sound therefore holds 2 whole records, the number the
// form_count_negative warning expects.
std::vector<tw::RecordSpec> CustomerRecords() {
    return {{.Values = {{"Name", "Smith"}, {"Count", 3}, {"Colour", 1}}},
            {.Values = {{"Name", "Jones"}, {"Count", 4}, {"Colour", 2}}}};
}

// A version 5 (or 3) database of the form "Customers", whose definition and dictionary a case then spoils.
void WriteCustomers(const fs::path& dir, int version = 5,
                    std::vector<tw::FieldDef> fields = CustomerFields()) {
    // Version 3 databases take the Plain choice encoding, so the last field (Colour) is switched.
    // fields must not be empty here.
    if (version == 3) {
        fields.back().Encoding = tw::ChoiceEncoding::Plain;
    }
    // The whole sound database is written first. Each case then overwrites single files in dir to
    // spoil it.
    tw::WriteDatabase(dir,
                      {.Version = version,
                       .Name = "Absurd",
                       .Forms = {{.Name = "Customers", .Fields = fields, .Records = CustomerRecords()}}});
}

// Replaces the dictionary with one whose only form has the given record length and count.
void WriteCatalogue(const fs::path& dir, std::uint16_t recordLength, std::int32_t recordCount) {
    // The dictionary is built afresh, so only record length and count stray from a sound one. Both
    // its data and object file name CUSTOMER.DBM, which WriteCustomers left in place.
    tw::WriteFile(dir / "RDRRAAAA.DBM", tw::BuildDictionary({.VersionByte = 5,
                                                             .DatabaseName = "Absurd",
                                                             .Forms = {{.Name = "Customers",
                                                                        .RecordLength = recordLength,
                                                                        .RecordCount = recordCount,
                                                                        .DataFile = "CUSTOMER.DBM",
                                                                        .ObjectFile = "CUSTOMER.DBM"}}}));
}

void WriteDefinition5x(const fs::path& dir, tw::Definition5xSpec definition) {
    // An empty field list stands for the customer fields laid out for version 5. A case that
    // spoils only a header value such as FieldCount needs no fields of its own.
    if (definition.Fields.empty()) {
        definition.Fields = tw::LaidOutFields(CustomerFields(), 5);
    }
    // Overwrites the CUSTOMER.tdf that WriteCustomers wrote.
    tw::WriteFile(dir / "CUSTOMER.tdf", tw::BuildDefinition5x(definition));
}

// One parametrised case: the test's name, a writer that builds the spoiled database in a
// directory, and the texts stderr must hold.
struct AbsurdCase {
    const char* name;
    std::function<void(const fs::path&)> write;
    // A text that standard error of the listed commands must hold ("" when any clear end will do).
    std::string formsError;
    // Like formsError, but for export. The fields command is checked with "" in every case.
    std::string exportError;
};

// Built once as a function-local static, so ValuesIn and the name generator read the same vector.
const std::vector<AbsurdCase>& Cases() {
    static const std::vector<AbsurdCase> cases{
        {"dictionary_count_max",
         [](const fs::path& d) {
             // The header claims 2^31 - 1 records, far beyond what the file holds, so reading must
             // stop at the end of the file.
             WriteCustomers(d);
             tw::WriteFile(
                 d / "RDRRAAAA.DBM",
                 tw::BuildDictionary({.VersionByte = 5,
                                      .RecordCount = kMaxCount,
                                      .Forms = {{.Name = "Customers", .DataFile = "CUSTOMER.DBM"}}}));
         },
         "Read beyond end of file", "Read beyond end of file"},
        {"dictionary_record_length_0",
         [](const fs::path& d) {
             WriteCustomers(d);
             // Two empty forms in records of length 0. Any clear end is accepted.
             tw::WriteFile(d / "RDRRAAAA.DBM",
                           tw::BuildDictionary(
                               {.VersionByte = 5, .RecordLength = 0, .RecordCount = 3, .Forms = {{}, {}}}));
         },
         "", ""},
        {"dictionary_record_length_65535",
         [](const fs::path& d) {
             WriteCustomers(d);
             // TruncateTo cuts the dictionary to 1000 bytes, short of one 65535-byte record, so
             // the first record read already passes the end.
             tw::WriteFile(d / "RDRRAAAA.DBM",
                           tw::BuildDictionary({.VersionByte = 5,
                                                .RecordLength = 65535,
                                                .Forms = {{.Name = "Customers", .DataFile = "CUSTOMER.DBM"}},
                                                .TruncateTo = 1000}));
         },
         "Read beyond end of file", "Read beyond end of file"},
        {"form_count_max",
         [](const fs::path& d) {
             WriteCustomers(d);
             // Length 17 with the maximum count. forms may end however it likes, but export must
             // name the catalogue's 2147483647 beside the whole records the file really holds.
             WriteCatalogue(d, 17, kMaxCount);
         },
         "", " whole records of 2147483647 in the catalogue"},
        // A negative count is none a data file can have: warned of like a short file, and the records the
        // file holds are exported.
        {"form_count_negative",
         [](const fs::path& d) {
             WriteCustomers(d);
             WriteCatalogue(d, 16, -5);
         },
         "", "Warning: form Customers: the data file holds 2 whole records of -5 in the catalogue"},
        {"form_count_min_record_length_0",
         [](const fs::path& d) {
             WriteCustomers(d);
             // Length 0 with the minimum count. The warning must print the count unchanged as
             // -2147483648, with 0 whole records.
             WriteCatalogue(d, 0, std::numeric_limits<std::int32_t>::min());
         },
         "", "Warning: form Customers: the data file holds 0 whole records of -2147483648"},
        {"form_record_length_0",
         [](const fs::path& d) {
             WriteCustomers(d);
             WriteCatalogue(d, 0, 2);
         },
         "", "Warning: form Customers"},
        {"form_record_length_65535",
         [](const fs::path& d) {
             WriteCustomers(d);
             // A 65535-byte record is longer than the whole data file, so 0 whole records fit. The
             // count of 2147483647 is warned of, not read.
             WriteCatalogue(d, 65535, kMaxCount);
         },
         "", "Warning: form Customers: the data file holds 0 whole records"},
        {"name_block_past_the_end",
         [](const fs::path& d) {
             WriteCustomers(d);
             std::vector<tw::FieldDef> fields = tw::LaidOutFields(CustomerFields(), 5);
             // The first field's name is pointed at offset 60000, past the end of the definition.
             fields[0].NameOffset = 60000;
             WriteDefinition5x(d, {.Fields = fields});
         },
         "", ""},
        {"name_block_count_255",
         [](const fs::path& d) {
             WriteCustomers(d);
             // The header claims 255 fields while only three are laid out.
             WriteDefinition5x(d, {.FieldCount = 255});
         },
         "", ""},
        {"choice_count_off_the_buffer",
         [](const fs::path& d) {
             WriteCustomers(d);
             std::vector<tw::FieldDef> fields = tw::LaidOutFields(CustomerFields(), 5);
             // Colour claims 250 choices, far more than its list's bytes hold.
             fields[2].ChoiceCount = 250;
             WriteDefinition5x(d, {.Fields = fields});
         },
         "", ""},
        {"choice_entry_past_the_table",
         [](const fs::path& d) {
             WriteCustomers(d);
             std::vector<tw::FieldDef> fields = tw::LaidOutFields(CustomerFields(), 5);
             // Colour's choice entry 200 points beyond its choice table.
             fields[2].ChoiceEntry = 200;
             WriteDefinition5x(d, {.Fields = fields});
         },
         "", ""},
        {"tagged_lengths_with_high_half",
         [](const fs::path& d) {
             WriteCustomers(d);
             // Every tagged length carries 0xFFFF in its high half.
             WriteDefinition5x(d, {.LengthHighHalf = 0xFFFF});
         },
         "", ""},
        {"definition_over_65535_bytes",
         [](const fs::path& d) {
             WriteCustomers(d);
             // 70000 trailing bytes make the file 70146 bytes, so the built definition is 146
             // bytes. Together they pass the 65535-byte size that export reports as the limit.
             WriteDefinition5x(d, {.Trailing = tw::Bytes(70000, 0xFF)});
         },
         "", "CUSTOMER.tdf: file of 70146 bytes is larger than 65535 bytes"},
        {"definition_4x_choice_count_off_the_buffer",
         [](const fs::path& d) {
             std::vector<tw::FieldDef> fields = CustomerFields();
             // Version 3 definition in which Colour claims 255 choices. WriteCustomers keeps these
             // fields apart from switching the encoding to Plain.
             fields[2].ChoiceCount = 255;
             WriteCustomers(d, 3, fields);
         },
         "", ""},
        {"definition_4x_field_count_255",
         [](const fs::path& d) {
             WriteCustomers(d, 3);
             // Replaces the version 3 definition, CUSTOMER.DBA, with one claiming 255 fields over
             // the three laid out.
             tw::WriteFile(d / "CUSTOMER.DBA",
                           tw::BuildDefinition4x(
                               {.Fields = tw::LaidOutFields(CustomerFields(), 3), .FieldCount = 255}));
         },
         "", ""},
    };
    return cases;
}

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const AbsurdCase& c, std::ostream* os) {
    *os << c.name;
}

class AbsurdHeader : public ::testing::TestWithParam<AbsurdCase> {};

// A run must end as ExpectCleanEnd demands and stay under kMaxRssKiB. When expected is non-empty,
// stderr must contain it, and the full stderr is shown on failure.
void ExpectBounded(const ToolRun& run, const std::string& expected) {
    ExpectCleanEnd(run);
    EXPECT_LT(run.maxRssKiB, kMaxRssKiB);
    if (!expected.empty()) {
        EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
    }
}

TEST_P(AbsurdHeader, GivesAClearErrorOrABoundedResult) {
    tw::TempDir db;
    tw::TempDir out;
    // The case writes into a fresh temporary directory. Export writes to a second one, apart from
    // the input.
    GetParam().write(db.Path());
    {
        SCOPED_TRACE("forms");
        const ToolRun run = RunToolWith({"forms", db.Path().string(), "--all"}, {});
        ExpectBounded(run, GetParam().formsError);
    }
    {
        SCOPED_TRACE("fields");
        // fields must end cleanly in every case, with no text required.
        ExpectBounded(RunToolWith({"fields", db.Path().string(), "--form", "Customers"}, {}), "");
    }
    {
        SCOPED_TRACE("export");
        const ToolRun run = RunToolWith(
            {"export", db.Path().string(), "--out", out.Path().string(), "--form", "Customers"}, {});
        ExpectBounded(run, GetParam().exportError);
        // Only a successful export must have written Customers.csv. A size under 65536 bytes shows
        // the huge claimed count produced no huge output.
        if (run.status == 0) {
            EXPECT_TRUE(fs::exists(out / "Customers.csv"));
            EXPECT_LT(fs::file_size(out / "Customers.csv"), 65536U);
        }
    }
}

// Each instantiated test is named after its case.
INSTANTIATE_TEST_SUITE_P(Cases, AbsurdHeader, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane
