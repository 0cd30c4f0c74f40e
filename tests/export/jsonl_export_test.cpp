/*
 * Tests the JSON Lines export: real numbers in shortest form with null for infinity and NaN, and
 * each fixture record read back through a JSON parser for database versions 3, 5, 6 and 7. It also
 * checks the exact bytes of a live-only export, raw text re-encoded as UTF-8, a missing form, a
 * missing destination and the renaming of clashing column names. Lines splits a file and checks
 * that it ends with a line end. ExportJsonl runs an export in memory, and Get looks up a key in a
 * parsed object.
 */
#include "database/Errors.h"
#include "export/DataFile.h"
#include "export/ExportRun.h"
#include "export/OutputFile.h"
#include "export/TypedExport.h"
#include "export/TypedFixture.h"
#include "formats/jsonl/JsonlExport.h"
#include "text/TextUtils.h"
#include "tools/testwriter/TestWriter.h"

#include "support/ExpectError.h"
#include "support/ExportToMemory.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvane {
namespace {

namespace tw = corvane::testwriter;
using corvane::testing::JsonObject;
using corvane::testing::JsonReader;
using corvane::testing::JsonValue;

// Only '\n' ends a line; text after the last line end is dropped and flagged by the check below.
// Empty text gives no lines and passes.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    EXPECT_EQ(start, text.size()) << "the file ends with a line end";
    return lines;
}

// A JSON Lines export of entry with encoding, kept in memory.
test::TExported ExportJsonl(TDEInfoRec& db, const std::string& entry, TCodePage encoding) {
    TExportOptions options;
    options.Format = TOutputFormat::Jsonl;
    options.Destination = "out";
    options.Encoding = encoding;
    return test::ExportToMemory(db, {entry}, options);
}

// A linear scan, so with a duplicate key the first pair wins. A missing key throws, and gtest
// reports that as a failure of the test.
const JsonValue& Get(const JsonObject& object, const std::string& key) {
    for (const auto& [k, v] : object) {
        if (k == key) {
            return v;
        }
    }
    throw std::runtime_error("no key " + key);
}

TEST(JsonReal, ShortestFormAndNullForNonFinite) {
    struct Case {
        double In;
        const char* Out;
    };
    // 0.1 must come out as "0.1", not a 17-digit expansion, and 1e36 as "1e+36". JSON has no
    // literal for infinity or NaN, so both become null.
    const Case cases[] = {{0.1, "0.1"},
                          {1234.5, "1234.5"},
                          {1e36, "1e+36"},
                          {-2.5, "-2.5"},
                          {std::numeric_limits<double>::infinity(), "null"},
                          {std::numeric_limits<double>::quiet_NaN(), "null"}};
    for (const Case& c : cases) {
        std::string out;
        AppendJsonReal(out, c.In);
        EXPECT_EQ(out, c.Out);
    }
}

// The parameter is the database version passed to the fixture writer and to DefaultCodePage.
class JsonlVersions : public ::testing::TestWithParam<int> {};

// The fixture's records, read back through a JSON parser: types, UTF-8 accents, NULLs and the deleted flag.
TEST_P(JsonlVersions, RoundTripThroughAJsonParser) {
    const int version = GetParam();
    tw::TempDir dir;
    corvane::testing::WriteAccentDatabase(dir, version);
    TDEInfoRec db;
    corvane::testing::LoadDatabase(db, dir);
    // With "=A" the export writes three records, the deleted one among them, and adds a "_deleted"
    // key. The plain "Kunden" entry in the exact-line test writes the two live records and no such
    // key.
    const test::TExported e = ExportJsonl(db, "Kunden=A", DefaultCodePage(version));
    EXPECT_EQ(e.Messages, "");
    ASSERT_TRUE(e.Form().Written);
    EXPECT_EQ(e.Form().FileName, e.Directory + "Kunden.jsonl");
    EXPECT_EQ(e.Form().RecordsWritten, 3);

    const std::vector<std::string> lines = Lines(e.FormFile());
    ASSERT_EQ(lines.size(), 3u);
    std::vector<JsonObject> rows;
    for (const std::string& line : lines) {
        rows.push_back(JsonReader(line).Object());
    }
    std::vector<std::string> keys;
    for (const auto& [k, v] : rows[0]) {
        keys.push_back(k);
    }
    // The literal is split because a hex escape keeps taking hex digits; without the break, 'e'
    // would join the escape.
    EXPECT_EQ(keys, (std::vector<std::string>{"Name", "Count", "Price", "Ratio", "Since", "At", "Colour",
                                              "Stra\xC3\x9F"
                                              "e",
                                              "_deleted"}));

    const JsonObject& first = rows[0];
    EXPECT_EQ(Get(first, "Name").Text, "Caf\xC3\xA9 M\xC3\xBCller");
    EXPECT_EQ(Get(first, "Stra\xC3\x9F"
                         "e")
                  .Text,
              "Gr\xC3\xB6\xC3\x9F"
              "e");
    // Integral separates an integer from a real, so Count must be written as 3, not 3.0.
    EXPECT_TRUE(Get(first, "Count").Integral);
    EXPECT_EQ(Get(first, "Count").Number, 3);
    // Exact comparison with 0.1 works only because the shortest form reads back to the same
    // double.
    EXPECT_EQ(Get(first, "Price").Number, 0.1);
    EXPECT_EQ(Get(first, "Ratio").Number, 0.1);
    EXPECT_EQ(Get(first, "Since").Text, "1997-03-15");
    EXPECT_EQ(Get(first, "At").Text, "09:30:15");
    EXPECT_EQ(Get(first, "Colour").Text, "Green");
    EXPECT_EQ(Get(first, "_deleted").Type, JsonValue::Kind::Bool);
    EXPECT_FALSE(Get(first, "_deleted").Bool);

    const JsonObject& empty = rows[1];
    EXPECT_EQ(Get(empty, "Name").Text, "Empty \"values\"");
    // An empty non-text value becomes JSON null rather than an empty string.
    for (const char* key : {"Count", "Price", "Ratio", "Since", "At", "Colour"}) {
        EXPECT_EQ(Get(empty, key).Type, JsonValue::Kind::Null) << key;
    }

    const JsonObject& gone = rows[2];
    EXPECT_EQ(Get(gone, "Name").Text, "Gone");
    EXPECT_EQ(Get(gone, "Price").Number, -0.13);
    EXPECT_EQ(Get(gone, "Colour").Text, "Red");
    EXPECT_TRUE(Get(gone, "_deleted").Bool);
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, JsonlVersions, ::testing::Values(3, 5, 6, 7));

TEST(JsonlExport, ExactLineAndNoDeletedKeyForLiveRecords) {
    tw::TempDir dir;
    corvane::testing::WriteAccentDatabase(dir, 5);
    TDEInfoRec db;
    corvane::testing::LoadDatabase(db, dir);
    const test::TExported e = ExportJsonl(db, "Kunden", TCodePage::Cp437);
    ASSERT_TRUE(e.Form().Written);
    // Keys follow field order with no spaces, each object ends with "\n", and quotes inside text
    // are escaped with a backslash.
    EXPECT_EQ(
        e.FormFile(),
        "{\"Name\":\"Caf\xC3\xA9 M\xC3\xBCller\",\"Count\":3,\"Price\":0.1,\"Ratio\":0.1,\"Since\":"
        "\"1997-03-15\",\"At\":\"09:30:15\",\"Colour\":\"Green\",\"Stra\xC3\x9F"
        "e\":\"Gr\xC3\xB6\xC3\x9F"
        "e\"}\n"
        "{\"Name\":\"Empty \\\"values\\\"\",\"Count\":null,\"Price\":null,\"Ratio\":null,\"Since\":null,"
        "\"At\":null,\"Colour\":null,\"Stra\xC3\x9F"
        "e\":null}\n");
}

TEST(JsonlExport, RawTextIsCarriedAsLatin1SoTheFileStaysUtf8) {
    tw::TempDir dir;
    corvane::testing::WriteAccentDatabase(dir, 5);
    TDEInfoRec db;
    corvane::testing::LoadDatabase(db, dir);
    // With the raw code page, each stored byte is taken as a Latin-1 code point and written in
    // UTF-8. A byte 0x82 thus becomes the two bytes C2 82.
    const test::TExported e = ExportJsonl(db, "Kunden", TCodePage::Raw);
    const JsonObject first = JsonReader(Lines(e.FormFile())[0]).Object();
    EXPECT_EQ(Get(first, "Name").Text, "Caf\xC2\x82 M\xC2\x81ller");
}

TEST(JsonlExport, MissingFormWritesNoFile) {
    tw::TempDir dir;
    corvane::testing::WriteAccentDatabase(dir, 6);
    TDEInfoRec db;
    corvane::testing::LoadDatabase(db, dir);
    // The error quotes the entry exactly as given, "=D" included, and no file is produced.
    const test::TExported e = ExportJsonl(db, "Nobody=D", TCodePage::Cp1252);
    EXPECT_FALSE(e.Form().Found);
    EXPECT_FALSE(e.Form().Written);
    EXPECT_EQ(e.Form().Error, "Table Nobody=D doesn't exist.");
    EXPECT_TRUE(e.Files.empty());
}

TEST(JsonlExport, MissingDestinationRaisesAnIOErrorAndLeavesNothing) {
    tw::TempDir dir;
    corvane::testing::WriteAccentDatabase(dir, 6);
    TDEInfoRec db;
    corvane::testing::LoadDatabase(db, dir);
    const std::string missing = dir.Dir() + "no/such/dir";
    TExportOptions options;
    options.Format = TOutputFormat::Jsonl;
    options.Destination = missing;
    options.Encoding = TCodePage::Cp1252;
    // This export goes to files, not memory, because the failure comes from opening the output
    // file under directories that do not exist.
    const test::TExported exported = test::ExportToFiles(db, {"Kunden"}, options);
    EXPECT_TRUE(exported.Form().OutputError);
    EXPECT_FALSE(exported.Form().Written);
    // The inner checks run only when an EInOutError with that message was raised. The file name
    // joins the destination and the form's file with the platform separator.
    if (const auto e = test::ExpectError<EInOutError>([&] { exported.Rethrow(); }, "File not found")) {
        EXPECT_EQ(e->ErrorCode(), ENOENT);
        EXPECT_EQ(e->FileName(), missing + kPathSeparator + "Kunden.jsonl");
    }
}

TEST(TypedColumns, ClashingHeadingNamesAreMadeUnique) {
    tw::TempDir dir;
    tw::WriteDatabase(
        dir.Path(),
        {.Version = 5,
         .Forms = {{.Name = "Clash",
                    .Fields = {tw::TextField("A B", 4), tw::TextField("a_b", 4), tw::TextField("_deleted", 4),
                               tw::TextField("Date", 4), tw::TextField("DATE", 4), tw::TextField("X", 4),
                               tw::TextField("X", 4), tw::TextField("X_3", 4), tw::TextField("x", 4)}}}});
    TDEInfoRec db;
    corvane::testing::LoadDatabase(db, dir);
    const TFieldRec* fields = db.FindForm("Clash")->GetFields();
    std::vector<std::string> names;
    // A worked trace of the expected names: "A B" becomes A_B, which clashes with "a_b" regardless
    // of case. Because the fields' own names are taken first, "a_b" stays and "A B" gets _2.
    // "_deleted" gets _2 as well. "Date" becomes DATE_ and "DATE" then DATE__2. For "x", the
    // suffixes _2 and _3 are already taken, so it goes on to _4.
    for (const TTypedColumn& c : TypedColumns(fields, TCodePage::Cp437, true)) {
        names.push_back(c.Name);
    }
    // The fields' own names first; a name whose suffixes are taken goes on from the last one given to that
    // name.
    EXPECT_EQ(names, (std::vector<std::string>{"A_B_2", "a_b", "_deleted_2", "DATE_", "DATE__2", "X", "X_2",
                                               "X_3", "x_4"}));
}

} // namespace
} // namespace corvane
