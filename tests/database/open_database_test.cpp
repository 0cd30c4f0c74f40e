// Opening a database from a path, its DataEase program directory, and the settings of its Configuration form.

#include "database/DatabaseSettings.h"
#include "database/Errors.h"
#include "database/OpenDatabase.h"
#include "text/TextUtils.h"
#include "tools/testwriter/TestWriter.h"

#include "support/ExpectError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace tw = testwriter;

// Expected directories are built with the platform separator at the end, because LocateDatabase
// returns its directory with one appended.
const std::string kSep(1, kPathSeparator);

// Naming the directory or the dictionary file inside it gives the same location: the directory
// plus a trailing separator, and the dictionary's own file name.
TEST(LocateDatabase, AFileOrADirectoryHoldingOne) {
    tw::TempDir dir;
    tw::WriteDatabase(dir.Path(), {.Version = 5, .Forms = {{.Name = "Orders"}}});
    const TDatabaseLocation byDirectory = LocateDatabase(dir.Path().string());
    EXPECT_EQ(byDirectory.Directory, dir.Path().string() + kSep);
    EXPECT_EQ(byDirectory.DictionaryName, "RDRRAAAA.DBM");
    const TDatabaseLocation byFile = LocateDatabase((dir / "RDRRAAAA.DBM").string());
    EXPECT_EQ(byFile.Directory, dir.Path().string() + kSep);
    EXPECT_EQ(byFile.DictionaryName, "RDRRAAAA.DBM");
}

// Covers a directory with no dictionary, a missing dictionary file, a directory with two
// dictionaries, an empty path and an overlong file name. Each case has its own error class and
// message.
TEST(LocateDatabase, PathsThatNameNoSingleDatabase) {
    tw::TempDir dir;
    fs::create_directory(dir / "empty");
    fs::create_directory(dir / "two");
    tw::WriteDatabase(dir / "two", {.Version = 5});
    // A second dictionary with another id letter makes the directory alone ambiguous.
    tw::WriteDatabase(dir / "two", {.Version = 5, .DictionaryName = "RDRRBAAA.DBM"});
    const std::string empty = (dir / "empty").string();
    const std::string two = (dir / "two").string();
    const std::string missing = (dir / "RDRRZAAA.DBM").string();

    // The empty directory is reported as file-not-found, and the error's file name is the
    // directory path.
    if (const auto e = test::ExpectError<EInOutError>(
            [&] { LocateDatabase(empty); }, "no DataEase dictionary (rdrr?aaa.dbm) in this directory")) {
        EXPECT_EQ(e->ErrorCode(), kIOFileNotFound);
        EXPECT_EQ(e->FileName(), empty);
    }
    if (const auto e = test::ExpectError<EInOutError>([&] { LocateDatabase(missing); }, "File not found")) {
        EXPECT_EQ(e->FileName(), missing);
    }
    // The message lists both dictionary names in that order and asks for the dictionary file to be
    // named.
    test::ExpectError<EDatabaseLocationError>(
        [&] { LocateDatabase(two); },
        two + ": several databases in this directory (RDRRAAAA.DBM, RDRRBAAA.DBM); name the dictionary file");
    test::ExpectError<EDatabaseLocationError>([] { LocateDatabase(""); }, "no database given");
    // The file exists, so the failure comes from its 17-character name and not from a missing
    // file.
    tw::WriteFile(dir / "RDRRAAAA.DBM.OLD1", std::string("x"));
    const std::string longName = (dir / "RDRRAAAA.DBM.OLD1").string();
    test::ExpectError<EDatabaseLocationError>(
        [&] { LocateDatabase(longName); }, longName + ": a dictionary file name has at most 12 characters");
}

// The given path wins for every version. Otherwise version 3 takes the variable, version 7 takes
// the "7" subdirectory of the program directory, and versions 5 and 6 get nothing. Cases 3 and 4
// show that the separator after the program directory is added only when it is missing.
TEST(DEPathForVersion, ByVersion) {
    const std::string program = kSep + "opt" + kSep + "corvane";
    const std::string seven = program + kSep + "7" + kSep;
    struct Case {
        std::uint8_t version;
        TDEPathSources sources;
        std::string expected;
    };
    const Case cases[] = {
        {3, {"", "/opt/de", program + kSep}, "/opt/de"},
        {3, {"", "", program}, ""},
        {7, {"", "/opt/de", program + kSep}, seven},
        {7, {"", "/opt/de", program}, seven},
        {5, {"", "/opt/de", program}, ""},
        {6, {"", "/opt/de", program}, ""},
        // What the user gives holds for every version.
        {3, {"/given", "/opt/de", program}, "/given"},
        {5, {"/given", "/opt/de", program}, "/given"},
        {7, {"/given", "/opt/de", program}, "/given"},
        // Without a program directory (the Python module) version 7 has none.
        {7, {"", "/opt/de", ""}, ""},
    };
    // The version is streamed as int because a std::uint8_t would print as a character.
    for (const Case& c : cases) {
        EXPECT_EQ(DEPathForVersion(c.version, c.sources), c.expected)
            << int(c.version) << " " << c.sources.Given << "|" << c.sources.Variable << "|"
            << c.sources.ProgramDirectory;
    }
}

// The environment is injected as a lookup function, so the test needs no real variables.
TEST(DEPathVariable, LowerCaseFirstAndAnEmptyValueCountsAsUnset) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{{"depath", "/a"}}, "/a"},
        {{{"DEPATH", "/b"}}, "/b"},
        {{{"depath", "/a"}, {"DEPATH", "/b"}}, "/a"},
        {{{"depath", ""}, {"DEPATH", "/b"}}, "/b"},
    };
    for (const Case& c : cases) {
        // An unset name returns an empty string, which DEPathVariable cannot tell from an empty
        // value. That is why an empty "depath" falls through to "DEPATH".
        const auto getEnv = [&c](const char* name) {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? std::string() : it->second;
        };
        EXPECT_EQ(DEPathVariable(getEnv), c.expected);
    }
}

// The variable source "/opt/de" comes back from GetDEPath with a separator appended.
TEST(OpenDatabase, LoadsTheDatabaseAndSetsItsProgramDirectory) {
    tw::TempDir dir;
    tw::WriteDatabase(dir.Path(), {.Version = 3, .Name = "Sales", .Forms = {{.Name = "Orders"}}});
    TDEInfoRec db;
    OpenDatabase(db, dir.Path().string(), {"", "/opt/de", ""});
    EXPECT_EQ(db.GetVersion(), 3);
    EXPECT_EQ(db.GetDisplayName(), "Sales");
    EXPECT_NE(db.FindForm("Orders"), nullptr);
    EXPECT_EQ(db.GetDEPath(), "/opt/de" + kSep);
    EXPECT_EQ(db.GetDirectory(), dir.Dir());

    // A database that cannot be loaded: the error of Load.
    tw::WriteFile(dir / "RDRRAAAA.DBM", std::string("\x05\x00", 2));
    // The dictionary is overwritten with two bytes, so Load runs out of data and OpenDatabase
    // passes on that error unchanged.
    TDEInfoRec damaged;
    test::ExpectError<EInOutError>([&] { OpenDatabase(damaged, dir.Path().string(), {}); },
                                   "Read beyond end of file");
}

// ------------------------------------------------------------------------------------------------------------
// The settings of the Configuration form, read once for a run.

TEST(DatabaseSettings, EachIsReadOnceAndKeptForTheRun) {
    tw::TempDir dir;
    tw::WriteDatabase(
        dir.Path(),
        {.Version = 3, .Configuration = tw::ConfigurationSpec{.DateOrder = 1, .CenturyCutoff = 0}});
    TDEInfoRec db;
    OpenDatabase(db, dir.Path().string(), {});
    // Construction reads nothing. The configuration is read at the first request: later, the
    // constructor of next succeeds although the file is gone, and only its first getter fails.
    TDatabaseSettings settings(db);
    // A DateOrder of 1 in the written configuration reads back as 'A'.
    EXPECT_EQ(settings.StoredDateOrder(), 'A');
    EXPECT_EQ(settings.CenturyCutoff(), 0);
    // Gone now: neither is read again, not even a stored cutoff of 0 (which the database does not cache).
    fs::remove(dir / "CONFIGUR.DBM");
    EXPECT_EQ(settings.StoredDateOrder(), 'A');
    EXPECT_EQ(settings.CenturyCutoff(), 0);
    // A new run reads again.
    TDatabaseSettings next(db);
    test::ExpectError<EInOutError>([&] { next.StoredDateOrder(); }, "File not found");
}

// The first failure is remembered by this settings object. The rewrite at the end of the first
// pass does not help it, and the second pass throws the same error with the same file name.
TEST(DatabaseSettings, AFailedReadFailsAgainWithTheSameErrorWithoutReading) {
    tw::TempDir dir;
    tw::WriteDatabase(dir.Path(),
                      {.Version = 5, .Configuration = tw::ConfigurationSpec{.CenturyCutoff = 30}});
    TDEInfoRec db;
    OpenDatabase(db, dir.Path().string(), {});
    const std::string data = (dir / "CONFIGUR.DBM").string();
    // Truncating the data file to 100 bytes makes the read of the cutoff run past its end.
    fs::resize_file(data, 100);
    TDatabaseSettings settings(db);
    for (int i = 0; i < 2; ++i) {
        if (const auto e = test::ExpectError<EInOutError>([&] { settings.CenturyCutoff(); },
                                                          "Read beyond end of file")) {
            EXPECT_EQ(e->FileName(), data);
        }
        // Mended after the first failure: still the error of the run.
        tw::WriteDatabase(dir.Path(),
                          {.Version = 5, .Configuration = tw::ConfigurationSpec{.CenturyCutoff = 30}});
    }
    // A fresh settings object reads the mended file and gets 30. The old object still answers the
    // date order with 'B', the value versions other than 3 give.
    EXPECT_EQ(TDatabaseSettings(db).CenturyCutoff(), 30);
    // Versions other than 3 keep no date order.
    EXPECT_EQ(settings.StoredDateOrder(), 'B');
}

// Without the form, the settings fall back to 'B' and 0 instead of failing.
TEST(DatabaseSettings, WithoutAConfigurationForm) {
    tw::TempDir dir;
    tw::WriteDatabase(dir.Path(), {.Version = 3, .Forms = {{.Name = "X"}}});
    TDEInfoRec db;
    OpenDatabase(db, dir.Path().string(), {});
    TDatabaseSettings settings(db);
    EXPECT_EQ(settings.StoredDateOrder(), 'B');
    EXPECT_EQ(settings.CenturyCutoff(), 0);
}

} // namespace
} // namespace corvane
