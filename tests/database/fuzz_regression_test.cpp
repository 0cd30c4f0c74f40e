// Replays, without libFuzzer, every input that the fuzz targets once crashed on (fuzz/regressions/<target>/),
// through the same entry points the targets drive, and checks the seed corpus: each seed is read without
// error, and each seed cut short at many lengths gives an answer or one of the library's errors, nothing
// else. Also the export target's readers of what each format wrote, on small texts of each.

#include "fuzz/FuzzEntryPoints.h"
#include "fuzz/OutputChecks.h"
#include "fuzz/corpus/Seeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The committed crash inputs of target; every export target reads the input of export_form, so each replays
// export_form's too.
std::vector<fs::path> RegressionInputs(std::string_view target) {
    std::vector<fs::path> files;
    std::vector<std::string_view> targets{target};
    if (target.starts_with("export_") && target != "export_form") {
        targets.push_back("export_form");
    }
    for (const std::string_view name : targets) {
        const fs::path dir = fs::path(CORVANE_SOURCE_DIR) / "fuzz" / "regressions" / name;
        if (fs::is_directory(dir)) {
            for (const auto& entry : fs::directory_iterator(dir)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzTarget : public ::testing::TestWithParam<fuzz::SeedSet> {};

TEST_P(FuzzTarget, ReplaysEveryCommittedCrashInput) {
    const fuzz::SeedSet& set = GetParam();
    for (const fs::path& file : RegressionInputs(set.Target)) {
        SCOPED_TRACE(file.string());
        const testwriter::Bytes bytes = testwriter::ReadFileBytes(file);
        // An exact-size heap copy, as the fuzz target gets it.
        auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), copy.get());
        EXPECT_NO_THROW(set.Run({copy.get(), bytes.size()}));
    }
}

TEST_P(FuzzTarget, ReadsEverySeedWithoutError) {
    const fuzz::SeedSet& set = GetParam();
    const std::vector<fuzz::Seed> seeds = set.Build();
    ASSERT_FALSE(seeds.empty());
    for (const fuzz::Seed& seed : seeds) {
        SCOPED_TRACE(seed.Name);
        EXPECT_EQ(set.Run(seed.Data), fuzz::Outcome::Accepted);
    }
}

TEST_P(FuzzTarget, SeedsCutShortGiveAnAnswerOrALibraryError) {
    const fuzz::SeedSet& set = GetParam();
    for (const fuzz::Seed& seed : set.Build()) {
        const std::size_t size = seed.Data.size();
        const std::size_t step = std::max<std::size_t>(1, size / 200);
        for (std::size_t length = 0; length < size; length += step) {
            SCOPED_TRACE(seed.Name + " cut to " + std::to_string(length));
            const std::vector<std::uint8_t> cut(seed.Data.begin(),
                                                seed.Data.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_NO_THROW(set.RunSampled(cut));
        }
    }
}

TEST(FuzzExportInput, SplitsHeaderDefinitionAndData) {
    fuzz::ExportInput in;
    in.Settings = fuzz::ExportSettingsFor(7);
    in.RecordLength = 0x1234;
    in.RecordCount = -2;
    in.Options = 0x5A;
    in.Definition = {1, 2, 3};
    in.Data = {9, 8};
    const std::vector<std::uint8_t> expected{3, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 3,
                                             0, 0x5A, 1,    2,    3,    9,    8};
    EXPECT_EQ(fuzz::PackExportInput(in), expected);
}

// ---- The readers of the export target ----

// The records as lines of fields, each field in brackets, or "error: " and why.
std::string DumpDelimited(std::string_view text, char delimiter) {
    std::string why;
    const auto records = fuzz::SplitDelimited(text, delimiter, why);
    if (!records) {
        return "error: " + why;
    }
    std::string dump;
    for (std::size_t r = 0; r < records->Count(); ++r) {
        for (const fuzz::DelimitedField& field : records->Record(r)) {
            dump += "[" + field.Value() + "]";
        }
        dump += "\n";
    }
    return dump;
}

TEST(FuzzOutputChecks, SplitsDelimitedTextAsRfc4180ReadsIt) {
    struct Case {
        std::string_view Text;
        char Delimiter;
        std::string_view Dump;
    };
    const Case cases[] = {
        {"a,b\r\n,c\r\n", ',', "[a][b]\n[][c]\n"},
        {"\"say \"\"hi\"\"\";x\r\n", ';', "[say \"hi\"][x]\n"},
        {"\"a,b\r\nc\",\"\"\r\n", ',', "[a,b\r\nc][]\n"},
        {"1 2\r\n", ' ', "[1][2]\n"},
        {"", ',', ""},
        {"a\"b\r\n", ',', "error: record 0: a quote inside an unquoted field"},
        {"x\r\n\"a\"b\r\n", ',', "error: record 1: text after a closing quote"},
        {"a\nb\r\n", ',', "error: record 0: a line break that ends no record"},
        {"a\rb\r\n", ',', "error: record 0: a line break that ends no record"},
        {"\"a\r\n", ',', "error: record 0: a quote left open"},
        {"a,b", ',', "error: record 0: the last record has no line end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Text));
        EXPECT_EQ(DumpDelimited(c.Text, c.Delimiter), c.Dump);
    }
}

TEST(FuzzOutputChecks, KeepsAQuotedFieldAsWrittenBesideItsValue) {
    std::string why;
    const auto records = fuzz::SplitDelimited("\"a\"\"b\",c\r\n", ',', why);
    ASSERT_TRUE(records) << why;
    const auto fields = records->Record(0);
    ASSERT_EQ(fields.size(), 2U);
    EXPECT_TRUE(fields[0].Quoted);
    EXPECT_EQ(fields[0].Text, "a\"\"b");
    EXPECT_EQ(fields[0].Value(), "a\"b");
    EXPECT_FALSE(fields[1].Quoted);
    EXPECT_EQ(fields[1].Text, "c");
}

// The members as name=value, null ones marked, or "error: " and why.
std::string DumpJson(std::string_view line, std::vector<fuzz::JsonMember>& members) {
    std::string why;
    if (!fuzz::ParseJsonObject(line, members, why)) {
        return "error: " + why;
    }
    std::string dump;
    for (const fuzz::JsonMember& member : members) {
        dump += std::string(member.Name.View()) + "=" + std::string(member.Value.View()) +
                (member.Null ? " (null);" : ";");
    }
    return dump;
}

TEST(FuzzOutputChecks, ReadsAJsonObjectIntoTheMembersOfTheLineBefore) {
    struct Case {
        std::string_view Line;
        std::string_view Dump;
    };
    // One vector for every line, as the target reads a run: members of a longer line before must not show.
    const Case cases[] = {
        {R"({"a":"x","b":null,"c":-1.5e3, "d":[1,{"e":true}],"f":{}})",
         "a=x;b=null (null);c=-1.5e3;d=[1,{\"e\":true}];f={};"},
        // A \u escape beyond ASCII stays as written.
        {R"( {"q\"u\\o\/te":"tab\there\nA\u0041", "\u00e9":"\u00e9)"
         "\xc3\xa9"
         R"("} )",
         "q\"u\\o/te=tab\there\nAA;\\u00e9=\\u00e9\xc3\xa9;"},
        {"{}", ""},
        {R"({"a":1} x)", "error: text after the JSON object at byte 8"},
        {R"({"a":"\x"})", "error: no JSON object: an escape that JSON does not know at byte 8"},
        {R"({"a":"\u00g1"})",
         "error: no JSON object: a \\u escape without four hexadecimal digits at byte 11"},
        {"{\"a\":\"\xff\"}", "error: no JSON object: a string that is not UTF-8 at byte 6"},
        {"{\"a\":\"\x01\"}", "error: no JSON object: a control character inside a string at byte 6"},
        {R"({"a":01})", "error: no JSON object: members must be separated by commas at byte 6"},
        {R"({"a" 1})", "error: no JSON object: a member name without a colon at byte 5"},
        {R"({"a":"b)", "error: no JSON object: a string left open at byte 7"},
    };
    std::vector<fuzz::JsonMember> members;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Line));
        EXPECT_EQ(DumpJson(c.Line, members), c.Dump);
    }
}

// The blocks as "table: columns, rows, first row" lines, or "error: " and why.
std::string DumpCopyBlocks(std::string_view script) {
    std::string why;
    const auto blocks = fuzz::ReadCopyBlocks(script, why);
    if (!blocks) {
        return "error: " + why;
    }
    std::string dump;
    for (const fuzz::CopyBlock& block : *blocks) {
        dump += block.Table + ": " + std::to_string(block.ColumnCount) + " columns, " +
                std::to_string(block.RowCount) + " rows, first";
        for (const std::string_view field : block.FirstRow) {
            dump += " [" + std::string(field) + "]";
        }
        dump += "\n";
    }
    return dump;
}

TEST(FuzzOutputChecks, ReadsTheCopyBlocksOfAScript) {
    struct Case {
        std::string_view Script;
        std::string_view Dump;
    };
    const Case cases[] = {
        // Escaped tabs and backslashes stay in their field; \N is a NULL; statements may hold line breaks and
        // "COPY " inside their identifiers and strings.
        {"CREATE TABLE \"a\nCOPY \"\"b\" (\"x\" text DEFAULT 'it''s\nCOPY ');\n"
         "COPY \"a\nCOPY \"\"b\" (\"x\", \"y\"\"z\") FROM stdin;\n"
         "1\\t2\t\\N\n\\\\\t\n\\.\n"
         "COPY \"_forms\" (\"n\") FROM stdin;\n\\.\n",
         "a\nCOPY \"b: 2 columns, 2 rows, first [1\\t2] [\\N]\n_forms: 1 columns, 0 rows, first\n"},
        {"COPY \"t\" (\"x\") FROM stdin;\na\\qb\n\\.\n",
         "error: table t row 1: a field that is not COPY text"},
        {"COPY \"t\" (\"x\") FROM stdin;\na\\\n\\.\n", "error: table t row 1: a field that is not COPY text"},
        {"COPY \"t\" (\"x\") FROM stdin;\na\r\n\\.\n", "error: table t row 1: a field that is not COPY text"},
        {"COPY \"t\" (\"x\") FROM stdin;\na\n\\N\tb\n\\.\n",
         "error: table t row 2 has 2 fields for 1 columns"},
        {"COPY \"t\" (\"x\") FROM stdin;\na\n", "error: the COPY of table t has no end line"},
        {"COPY t (\"x\") FROM stdin;\n\\.\n", "error: a COPY statement without its table"},
        {"COPY \"t\" (x) FROM stdin;\n\\.\n", "error: a COPY statement of table t without its columns"},
        {"COPY \"t\" (\"x\") FROM STDIN;\n\\.\n", "error: a COPY statement of table t that ends oddly"},
        {"CREATE TABLE \"t (\"x\" text);\n", "error: an identifier or string left open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Script));
        EXPECT_EQ(DumpCopyBlocks(c.Script), c.Dump);
    }
}

std::string TargetName(const ::testing::TestParamInfo<fuzz::SeedSet>& info) {
    return info.param.Target;
}

INSTANTIATE_TEST_SUITE_P(AllTargets, FuzzTarget, ::testing::ValuesIn(fuzz::AllSeedSets()), TargetName);

} // namespace
} // namespace corvane
