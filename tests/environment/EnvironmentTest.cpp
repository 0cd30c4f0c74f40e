/*
 * Tests the environment setup: joining paths, building a build stamp from a program file's
 * modification time and the locale's time separator, looking up special folders through an
 * injected environment-variable function, filling a TEnvironment from a program path and an
 * optional Environment.ini, and reading and writing ini files. Each test that touches disk gets
 * its own TempDir named after the running test, so tests never share files. FakeEnv answers
 * lookups from a fixed map and leaves the process environment alone. The fixture creates a fake
 * program file and can write an ini beside it before each InitEnvironmentFor call.
 */
#include "environment/Environment.h"
#include "database/Errors.h"
#include "environment/IniFile.h"

#include "support/ExpectError.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <utime.h>

namespace fs = std::filesystem;
using namespace corvane;

namespace {

// A fresh directory per test under the system's temporary directory, removed afterwards.
class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The suite and test names make the directory unique per test. Slashes, which
        // parameterised gtest names contain, become underscores so the name stays a single path
        // component.
        std::string name = std::string("corvane-env-") + info->test_suite_name() + "-" + info->name();
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        path_ = fs::temp_directory_path() / name;
        // Removing first clears leftovers from an earlier run that was cut short, so each test
        // starts from an empty directory.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // The trailing slash lets callers append a name directly, as the fixture does with "bin/".
    std::string Str() const { return path_.string() + "/"; }
    fs::path Path() const { return path_; }

private:
    fs::path path_;
};

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file byte for byte. A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Environment variables for the special-folder lookup, without touching the process's own.
std::function<std::string(const char*)> FakeEnv(std::map<std::string, std::string> values) {
    // The map is moved into the lambda, so the returned function owns its values. A name not in
    // the map yields an empty string, so an unset variable and an empty one look the same to the
    // caller.
    return [values = std::move(values)](const char* name) {
        const auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    };
}

} // namespace

TEST(JoinPath, Cases) {
    struct Case {
        const char* Base;
        const char* Rel;
        const char* Expected;
    };
    // Traced from these cases: an empty base returns rel unchanged. Otherwise exactly one
    // separator is placed between base and rel, so "/opt/app" plus "data" gains one and
    // "/opt/app/" plus "/data" loses one. Only a single leading slash of rel is dropped, which
    // turns "//data" into "/data" after the base's own slash. An empty rel still leaves the base
    // ending in a slash.
    const Case cases[] = {
        {"", "name", "name"},
        {"", "/name", "/name"},
        {"", "", ""},
        {"/opt/app", "", "/opt/app/"},
        {"/opt/app/", "", "/opt/app/"},
        {"/opt/app", "data", "/opt/app/data"},
        {"/opt/app/", "data", "/opt/app/data"},
        {"/opt/app/", "/data", "/opt/app/data"},
        {"/opt/app/", "//data", "/opt/app//data"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinPath(c.Base, c.Rel), c.Expected) << "base '" << c.Base << "' rel '" << c.Rel << "'";
    }
}

TEST(BuildStamp, FormatsThirteenCharacters) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so these fields mean 7 March 2009 at 09:05. The
    // stamp is yyyymmdd, the separator, then hhmm: 8 + 1 + 4 = 13 characters.
    t.tm_year = 2009 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    EXPECT_EQ(FormatBuildStamp(t, ':'), "20090307:0905");
    t.tm_hour = 23;
    t.tm_min = 59;
    EXPECT_EQ(FormatBuildStamp(t, '.'), "20090307.2359");
}

TEST(BuildStamp, TimeSeparatorOfFormat) {
    struct Case {
        const char* Format;
        char Expected;
    };
    // These cases fix the rule. The literal character right after an hour directive (%H or %I) is
    // the separator, and %T and %R mean ':'. ':' is also the fallback for an empty format, for
    // "%%H", where the escaped percent makes H literal, and for "%H%M", where no literal follows
    // the hour.
    const Case cases[] = {{"%H:%M:%S", ':'}, {"%H.%M.%S", '.'}, {"%I.%M.%S %p", '.'},
                          {"%T", ':'},       {"%R", ':'},       {"%Hh%M", 'h'},
                          {"", ':'},         {"%%H-%M", ':'},   {"%H%M", ':'}};
    for (const Case& c : cases) {
        EXPECT_EQ(TimeSeparatorOfFormat(c.Format), c.Expected) << c.Format;
    }
}

TEST(BuildStamp, CLocaleUsesColon) {
    // setlocale changes LC_TIME for the whole process, so later tests in the same run also see the
    // C locale.
    std::setlocale(LC_TIME, "C");
    EXPECT_EQ(LocaleTimeSeparator(), ':');
}

TEST(SpecialFolder, CommonAppDataFollowsXdgDataHome) {
    TempDir dir;
    const std::string data = dir.Str() + "data/home";
    // XDG_DATA_HOME is given with a trailing slash and the expected result has none, so the lookup
    // strips it. The folder does not exist before the call.
    EXPECT_EQ(GetSpecialFolder(0, kCsidlCommonAppData, FakeEnv({{"XDG_DATA_HOME", data + "/"}})), data);
    EXPECT_TRUE(fs::is_directory(data)) << "the folder is created when missing";
}

TEST(SpecialFolder, DefaultsUnderHome) {
    TempDir dir;
    const std::string home = dir.Str() + "user";
    fs::create_directories(home);
    // A relative XDG value is ignored, as the base directory rules require.
    const auto env = FakeEnv({{"HOME", home}, {"XDG_DATA_HOME", "relative/dir"}});
    // The relative XDG value is ignored, so the three known ids resolve under HOME:
    // kCsidlCommonAppData to .local/share, kCsidlAppData to .config and kCsidlPersonal to HOME
    // itself.
    EXPECT_EQ(GetSpecialFolder(0, kCsidlCommonAppData, env), home + "/.local/share");
    EXPECT_EQ(GetSpecialFolder(0, kCsidlAppData, env), home + "/.config");
    EXPECT_EQ(GetSpecialFolder(0, kCsidlPersonal, env), home);
    // An id the lookup does not know gives an empty string.
    EXPECT_EQ(GetSpecialFolder(0, 12345, env), "");
}

class InitEnvironmentTest : public ::testing::Test {
protected:
    // Each test gets a bin directory holding a non-empty file that serves as the program.
    // XDG_DATA_HOME points, without a trailing slash, at a directory that does not exist yet.
    void SetUp() override {
        programDir = dir.Str() + "bin/";
        fs::create_directories(programDir);
        WriteFile(programDir + "corvane", "program");
        dataHome = dir.Str() + "xdgdata";
        env = FakeEnv({{"XDG_DATA_HOME", dataHome}, {"HOME", dir.Str() + "home"}});
    }
    // Passing writeIni false writes nothing and deletes nothing, so it only means "no ini" when
    // the test never wrote one. The value 42 is the owner window that FillsProgramPartsAndStamp
    // checks.
    TEnvironment Fill(const std::string& iniContent, bool writeIni = true) {
        if (writeIni) {
            WriteFile(programDir + "Environment.ini", iniContent);
        }
        TEnvironment result;
        InitEnvironmentFor(result, 42, programDir + "corvane", env);
        return result;
    }

    TempDir dir;
    std::string programDir;
    std::string dataHome;
    std::function<std::string(const char*)> env;
};

TEST_F(InitEnvironmentTest, FillsProgramPartsAndStamp) {
    // The C locale fixes the separator to ':', which the expected stamp "20090630:1407" relies on.
    std::setlocale(LC_TIME, "C");
    std::tm when{};
    when.tm_year = 2009 - 1900;
    when.tm_mon = 5;
    when.tm_mday = 30;
    when.tm_hour = 14;
    when.tm_min = 7;
    // tm_isdst = -1 lets mktime decide daylight saving, so 14:07 local time on 30 June 2009
    // survives the round trip through the file's modification time.
    when.tm_isdst = -1;
    const std::time_t t = std::mktime(&when);
    utimbuf times{t, t};
    ASSERT_EQ(::utime((programDir + "corvane").c_str(), &times), 0);

    const TEnvironment e = Fill("", false);
    EXPECT_EQ(e.ProgramDirectory, programDir);
    EXPECT_EQ(e.ProgramFileName, "corvane");
    EXPECT_EQ(e.BuildStamp, "20090630:1407");
    EXPECT_EQ(e.OwnerWindow, 42u);
    // No Environment.ini: the common application data folder, with the separator appended.
    EXPECT_EQ(e.CommonDataDirectory, dataHome + "/");
    // The subfolder is created under the common data directory even though no ini exists.
    EXPECT_TRUE(fs::is_directory(dataHome + "/Ostrel/Quintor"));
    EXPECT_FALSE(fs::exists(programDir + "Environment.ini")) << "the file is never created";
}

TEST_F(InitEnvironmentTest, MissingProgramFileGivesEmptyStamp) {
    TEnvironment e;
    // A program path that does not exist still splits into directory and name. Only the stamp,
    // which needs the file's time, comes back empty.
    InitEnvironmentFor(e, 1, programDir + "not-there", env);
    EXPECT_EQ(e.ProgramDirectory, programDir);
    EXPECT_EQ(e.ProgramFileName, "not-there");
    EXPECT_EQ(e.BuildStamp, "");
}

TEST_F(InitEnvironmentTest, SecondCallChangesNothing) {
    TEnvironment e = Fill("[Paths]\nCommonAppDataPath=$shared\n");
    const TEnvironment before = e;
    WriteFile(programDir + "Environment.ini", "[Paths]\nCommonAppDataPath=/elsewhere\n");
    // The second call uses a different owner, program path and ini value, yet none of the fields
    // checked below changes on an already filled TEnvironment.
    InitEnvironmentFor(e, 99, dir.Str() + "other/program", env);
    EXPECT_EQ(e.OwnerWindow, before.OwnerWindow);
    EXPECT_EQ(e.ProgramDirectory, before.ProgramDirectory);
    EXPECT_EQ(e.ProgramFileName, before.ProgramFileName);
    EXPECT_EQ(e.BuildStamp, before.BuildStamp);
    EXPECT_EQ(e.CommonDataDirectory, before.CommonDataDirectory);
}

TEST_F(InitEnvironmentTest, CommonAppDataPathRules) {
    const std::string absolute = dir.Str() + "not/yet/there";
    struct Case {
        std::string Value;
        std::string Expected;
    };
    // A leading $ stands for the program directory, and a slash right after it is dropped.
    // Absolute paths are taken as written. Every result ends in exactly one separator, so "$"
    // alone gives programDir itself. Missing directories, including the nested absolute one, are
    // created.
    const Case cases[] = {
        {"$shared", programDir + "shared/"},
        {"$/shared", programDir + "shared/"},
        {"$", programDir},
        {"$shared/", programDir + "shared/"},
        {absolute, absolute + "/"},
        {absolute + "/", absolute + "/"},
    };
    for (const Case& c : cases) {
        const TEnvironment e = Fill("[Paths]\nCommonAppDataPath=" + c.Value + "\n");
        EXPECT_EQ(e.CommonDataDirectory, c.Expected) << c.Value;
        EXPECT_TRUE(fs::is_directory(c.Expected + "Ostrel/Quintor")) << c.Value;
    }
}

TEST_F(InitEnvironmentTest, SectionAndKeyMatchWithoutCase) {
    // A comment line, a lower-case section and key, and spaces around '=' are all accepted.
    const TEnvironment e = Fill("; shared data\n[paths]\ncommonappdatapath = $x\n");
    EXPECT_EQ(e.CommonDataDirectory, programDir + "x/");
}

TEST_F(InitEnvironmentTest, AbsentKeyGivesDefault) {
    // The key counts only under its own section, so the default folder is used just as with no
    // ini.
    const TEnvironment e = Fill("[Paths]\nOther=1\n[Elsewhere]\nCommonAppDataPath=$no\n");
    EXPECT_EQ(e.CommonDataDirectory, dataHome + "/");
}

TEST_F(InitEnvironmentTest, EmptyValueGivesEmptyDirectoryAndCreatesRelativeToCurrent) {
    const fs::path previous = fs::current_path();
    const std::string work = dir.Str() + "cwd";
    fs::create_directories(work);
    fs::current_path(work);
    const TEnvironment e = Fill("[Paths]\nCommonAppDataPath=\n");
    // The current directory is restored right after Fill so later tests run from the original
    // directory. With an empty value, the subfolder lands in whatever directory was current during
    // the call.
    fs::current_path(previous);
    EXPECT_EQ(e.CommonDataDirectory, "");
    EXPECT_TRUE(fs::is_directory(work + "/Ostrel/Quintor"));
}

TEST_F(InitEnvironmentTest, UncreatableDirectoryIsPassedOverSilently) {
    // A plain file stands where the directory would go.
    WriteFile(dir.Str() + "blocked", "x");
    TEnvironment e;
    // Creating the subfolder fails because "blocked" is a plain file. Still, no exception escapes
    // and the configured path is stored with its separator.
    EXPECT_NO_THROW(e = Fill("[Paths]\nCommonAppDataPath=" + dir.Str() + "blocked\n"));
    EXPECT_EQ(e.CommonDataDirectory, dir.Str() + "blocked/");
}

TEST(IniFile, ReadsDefaultsFromMissingFile) {
    const TIniFile ini("/nonexistent-corvane-dir/corvane.ini");
    // A file that cannot be read acts as empty, so reads return their default.
    EXPECT_EQ(ini.ReadString("paths", "source", "/home/x/"), "/home/x/");
}

TEST(IniFile, WritesOrdinarySyntaxAndKeepsOtherLines) {
    TempDir dir;
    const fs::path file = dir.Path() / "corvane.ini";
    {
        TIniFile ini(file.string());
        ini.WriteString("paths", "destination", "/out/");
        ini.WriteString("paths", "source", "/data/db/");
        ini.UpdateFile();
    }
    // Keys written to a new file keep the order in which they were written, under one section
    // header, with no spaces around '='.
    EXPECT_EQ(ReadFile(file), "[paths]\ndestination=/out/\nsource=/data/db/\n");

    WriteFile(file, "; kept\n[other]\na=1\n\n[Paths]\nSource = /old/\n\n[more]\nb=2\n");
    {
        TIniFile ini(file.string());
        EXPECT_EQ(ini.ReadString("PATHS", "source", ""), "/old/");
        ini.WriteString("paths", "source", "/new/");
        ini.WriteString("paths", "destination", "/dest/");
        ini.UpdateFile();
    }
    // The update replaces the value in place and keeps the file's own spelling of section and key
    // ("Paths", "Source"). It appends the new key at the end of that section, before its blank
    // line, and leaves comments, blank lines and other sections untouched.
    EXPECT_EQ(ReadFile(file),
              "; kept\n[other]\na=1\n\n[Paths]\nSource=/new/\ndestination=/dest/\n\n[more]\nb=2\n");
    // UpdateFile writes to a .tmp file beside the target, and none is left behind after success.
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(IniFile, ValueWithEqualsSignAndCrLf) {
    TempDir dir;
    const fs::path file = dir.Path() / "x.ini";
    WriteFile(file, "[s]\r\nk=a=b\r\n");
    const TIniFile ini(file.string());
    // Only the first '=' separates key from value, and the CR of a CRLF line end does not become
    // part of the value.
    EXPECT_EQ(ini.ReadString("s", "k", ""), "a=b");
}

TEST(IniFile, UnwritableFileThrowsInOutError) {
    TIniFile ini("/nonexistent-corvane-dir/corvane.ini");
    ini.WriteString("paths", "source", "/x/");
    // Because the directory does not exist, the error carries ENOENT with its system message and
    // names the .tmp file that the update writes first.
    if (const auto e = test::ExpectError<EInOutError>([&] { ini.UpdateFile(); }, std::strerror(ENOENT))) {
        EXPECT_EQ(e->ErrorCode(), ENOENT);
        EXPECT_EQ(e->FileName(), "/nonexistent-corvane-dir/corvane.ini.tmp");
    }
}
