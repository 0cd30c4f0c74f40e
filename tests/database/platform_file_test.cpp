/*
 * Tests the platform file layer: a read-only file that refuses anything but a regular file,
 * case-insensitive path resolution with a directory index that caches listings, and the
 * recognition and listing of dictionary files. Files are built in a temporary directory with the
 * test writer. Failures are checked through the code, message and file name that EInOutError
 * carries. The index is checked by its listing count, which tells whether a lookup went to the
 * disk. A final test compares file identities reached through a symbolic link and a hard link.
 */
#include "database/DEInfoRec.h"
#include "database/DatabaseList.h"
#include "database/Errors.h"
#include "database/PlatformFile.h"
#include "platform/Platform.h"
#include "tools/testwriter/TestWriter.h"

#include "support/ExpectError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace corvane {
namespace {

namespace tw = testwriter;

// ReadSome returns what is there: 2 bytes from position 4 of a 6-byte file, even though 8 were
// asked for. ReadExact demands the full count, so 4 bytes from position 3, which would need byte
// 6, throw with code 100.
TEST(ReadOnlyFile, ReadsAndReportsShortReads) {
    tw::TempDir dir;
    tw::WriteFile(dir / "f.bin", "abcdef");
    TReadOnlyFile file((dir / "f.bin").string());
    EXPECT_EQ(file.Size(), 6);
    char buf[8] = {};
    EXPECT_EQ(file.ReadSome(4, buf, 8), 2U);
    EXPECT_EQ(std::string(buf, 2), "ef");
    file.ReadExact(0, buf, 6);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    if (const auto e =
            test::ExpectError<EInOutError>([&] { file.ReadExact(3, buf, 4); }, "Read beyond end of file")) {
        EXPECT_EQ(e->ErrorCode(), 100);
    }
}

// DescribeError puts the file name and ": " before the message.
TEST(ReadOnlyFile, OpenErrorsCarryTheCodeAndFile) {
    tw::TempDir dir;
    if (const auto e = test::ExpectError<EInOutError>([&] { TReadOnlyFile missing((dir / "none").string()); },
                                                      "File not found")) {
        EXPECT_EQ(e->ErrorCode(), kIOFileNotFound);
        EXPECT_EQ(DescribeError(*e), (dir / "none").string() + ": File not found");
    }
    // A directory is no file to read.
    EXPECT_THROW(TReadOnlyFile(dir.Path().string()), EInOutError);
}

// A FIFO named like a dictionary file and /dev/null both get kIONotRegularFile. A directory gets
// the system's EISDIR code.
TEST(ReadOnlyFile, RefusesEverythingButARegularFileWithoutWaiting) {
    tw::TempDir dir;
    // With no writer attached, a blocking open of this FIFO would never return, so the test
    // passing shows it is refused without waiting.
    ASSERT_EQ(::mkfifo((dir / "rdrraaaa.dbm").c_str(), 0600), 0);
    struct Case {
        std::string path;
        int code;
        const char* text;
    };
    const Case cases[] = {
        // A FIFO without a writer: a blocking open would wait for ever.
        {(dir / "rdrraaaa.dbm").string(), kIONotRegularFile, "Not a regular file"},
        {"/dev/null", kIONotRegularFile, "Not a regular file"},
        {dir.Path().string(), EISDIR, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        using Message = ::testing::Matcher<const std::string&>;
        // A null text accepts any message through the wildcard matcher, so only the code and file
        // name are checked for the directory.
        const Message message = c.text != nullptr ? Message(c.text) : Message(::testing::_);
        if (const auto e = test::ExpectError<EInOutError>([&] { TReadOnlyFile file(c.path); }, message)) {
            EXPECT_EQ(e->ErrorCode(), c.code);
            EXPECT_EQ(e->FileName(), c.path);
        }
    }
    // Nothing was created or changed: the FIFO is still one.
    struct stat st {};
    // Checks afterwards that the open attempts left the FIFO in place and still a FIFO.
    ASSERT_EQ(::stat((dir / "rdrraaaa.dbm").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Mode 0444 removes every write bit, so this passes only if the file is opened for reading alone.
TEST(ReadOnlyFile, OpensFilesWithoutWritePermission) {
    tw::TempDir dir;
    tw::WriteFile(dir / "ro.bin", "data");
    ASSERT_EQ(::chmod((dir / "ro.bin").c_str(), 0444), 0);
    TReadOnlyFile file((dir / "ro.bin").string());
    EXPECT_EQ(file.Size(), 4);
}

// An exact match is returned as is. Otherwise the case-insensitive match with the smallest byte
// order wins, and 'A' (0x41) sorts before 'a' (0x61). A name with no match, even in a directory
// that does not exist, comes back unchanged.
TEST(ResolveExistingPath, ExactFirstThenCaseInsensitiveInByteOrder) {
    tw::TempDir dir;
    tw::WriteFile(dir / "Data.DBM", "1");
    tw::WriteFile(dir / "DATA.dbm", "2");
    tw::WriteFile(dir / "other.dbm", "3");
    const std::string d = dir.Dir();
    EXPECT_EQ(ResolveExistingPath(d + "Data.DBM"), d + "Data.DBM");
    EXPECT_EQ(ResolveExistingPath(d + "data.dbm"), d + "DATA.dbm"); // "DATA.dbm" < "Data.DBM" bytewise
    EXPECT_EQ(ResolveExistingPath(d + "OTHER.DBM"), d + "other.dbm");
    EXPECT_EQ(ResolveExistingPath(d + "missing.dbm"), d + "missing.dbm");
    EXPECT_EQ(ResolveExistingPath(d + "nodir/x.dbm"), d + "nodir/x.dbm");
}

// One index serves many lookups. A name that exists as given is answered without listing, and the
// first case-insensitive lookup lists once for all 100 that follow, found or not.
TEST(DirectoryIndex, ListsTheDirectoryOnceForManyNamesAndAgainOnlyAfterAChange) {
    tw::TempDir dir;
    for (int i = 0; i < 50; ++i) {
        tw::WriteFile(dir / ("file" + std::to_string(i) + ".dbm"), "x");
    }
    TDirectoryIndex index(dir.Dir());
    // Names that exist as given need no listing.
    EXPECT_EQ(index.Resolve("file0.dbm"), dir.Dir() + "file0.dbm");
    EXPECT_EQ(index.Listings(), 0U);
    for (int i = 0; i < 50; ++i) {
        const std::string name = "file" + std::to_string(i) + ".dbm";
        EXPECT_EQ(index.Resolve("FILE" + std::to_string(i) + ".DBM"), dir.Dir() + name);
        EXPECT_EQ(index.Resolve("missing" + std::to_string(i)), dir.Dir() + "missing" + std::to_string(i));
    }
    EXPECT_EQ(index.Listings(), 1U);
    // A file created afterwards is found: the directory has changed, so it is listed again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tw::WriteFile(dir / "late.dbm", "x");
    EXPECT_EQ(index.Resolve("LATE.DBM"), dir.Dir() + "late.dbm");
    EXPECT_EQ(index.Listings(), 2U);
    // A name the new listing already holds costs no further listing, so the count stays at 2.
    EXPECT_EQ(index.Resolve("FILE1.DBM"), dir.Dir() + "file1.dbm");
    EXPECT_EQ(index.Listings(), 2U);
    // The same answers as the one-off lookup, byte order deciding between names of one key.
    tw::WriteFile(dir / "Data.DBM", "1");
    tw::WriteFile(dir / "DATA.dbm", "2");
    EXPECT_EQ(index.Resolve("data.dbm"), dir.Dir() + "DATA.dbm");
    EXPECT_EQ(index.Resolve("data.dbm"), ResolveExistingPath(dir.Dir() + "data.dbm"));
    // An empty name resolves to the directory itself. An index of a missing directory returns the
    // joined path unchanged.
    EXPECT_EQ(index.Resolve(""), dir.Dir());
    EXPECT_EQ(TDirectoryIndex(dir.Dir() + "nodir/").Resolve("x.dbm"), dir.Dir() + "nodir/x.dbm");
}

// Load resolves each upper-case object file name against the lower-case file on disk through the
// database's index.
TEST(DirectoryIndex, ADatabaseListsItsDirectoryOncePerLoad) {
    // 300 variants whose object files are stored in another case than on disk, each looked up for its date.
    tw::TempDir dir;
    tw::AppObjectsSpec objects;
    for (int i = 0; i < 300; ++i) {
        const std::string file = "v" + std::to_string(i) + ".vrf";
        tw::WriteFile(dir / file, "x");
        objects.Entries.push_back({.EntryKind = 0,
                                   .VariantName = "View " + std::to_string(i),
                                   .ObjectFile = "V" + std::to_string(i) + ".VRF",
                                   .BaseForm = "Customers"});
    }
    tw::WriteFile(dir / "appobj.dbm", tw::BuildApplicationObjects(objects));
    tw::WriteFile(
        dir / "RDRRAAAA.DBM",
        tw::BuildDictionary({.VersionByte = 5,
                             .DfWMarker = true,
                             .Forms = {{.Name = "Customers", .DataFile = "CUST.DBM"},
                                       {.Name = "Application Objects", .DataFile = "APPOBJ.DBM"}}}));
    TDEInfoRec db;
    db.SetDirectory(dir.Dir());
    db.SetDictionaryName("rdrraaaa.dbm");
    // Loading twice shows the count starts again at each Load: it is 1 after the second load, not
    // 2.
    for (int load = 0; load < 2; ++load) {
        db.Load();
        ASSERT_NE(db.FindForm("View 299"), nullptr);
        // A nonzero FileDate shows that the lower-case file was found under the upper-case name.
        EXPECT_NE(db.FindForm("View 299")->FileDate, 0.0);
        // The listings made by ResolvePath since the last Load.
        EXPECT_EQ(db.Files().Listings(), 1U) << load;
    }
}

// The name must be "rdrr", any one character, then "aaa.dbm", matched without case. A space counts
// as the id, while a missing or extra character, a wrong letter or a wrong extension fails.
TEST(DictionaryPattern, MatchesLettersWithoutCaseAndOneCharacterForTheId) {
    struct Case {
        const char* name;
        bool matches;
    };
    const Case cases[] = {{"rdrraaaa.dbm", true},  {"RDRRBAAA.DBM", true},  {"RdRr1AaA.DbM", true},
                          {"rdrr aaa.dbm", true},  {"rdrraaa.dbm", false},  {"rdrrabaaa.dbm", false},
                          {"rdrraaab.dbm", false}, {"rdrraaaa.dbf", false}, {"xdrraaaa.dbm", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesDictionaryPattern(c.name), c.matches) << c.name;
    }
}

// Entries sort by file name bytewise, so the upper-case names come before "rdrrbaaa.dbm". Line
// joins the version label and the display name, and version byte 7 adds no label. The name stops
// at its zero byte, so "Beta\0x" lists as "Beta", and the DfW marker gives the label "DfW  ".
TEST(ListDatabases, ListsInFileNameOrderWithVersionAndName) {
    tw::TempDir dir;
    tw::WriteFile(dir / "rdrrbaaa.dbm",
                  tw::BuildDictionary(
                      {.VersionByte = 5, .DfWMarker = true, .DatabaseName = std::string("Beta\0x", 6)}));
    tw::WriteFile(dir / "RDRRAAAA.DBM", tw::BuildDictionary({.VersionByte = 5, .DatabaseName = "Alpha"}));
    tw::WriteFile(dir / "RDRRCAAA.DBM", tw::BuildDictionary({.VersionByte = 7, .DatabaseName = "Gamma"}));
    tw::WriteFile(dir / "notes.txt", "x");
    const TDatabaseListing listing = ListDatabases(dir.Dir());
    ASSERT_FALSE(listing.Error);
    ASSERT_EQ(listing.Entries.size(), 3U);
    EXPECT_EQ(listing.Entries[0].FileName, "RDRRAAAA.DBM");
    EXPECT_EQ(listing.Entries[0].Line(), "5.x  Alpha");
    EXPECT_EQ(listing.Entries[1].FileName, "RDRRCAAA.DBM");
    EXPECT_EQ(listing.Entries[1].Line(), "Gamma");
    EXPECT_EQ(listing.Entries[2].FileName, "rdrrbaaa.dbm");
    EXPECT_EQ(listing.Entries[2].Line(), "DfW  Beta");
    EXPECT_EQ(VersionLabel(3), "4.x  ");
    EXPECT_EQ(VersionLabel(0), "");
}

// By default the first unreadable dictionary ends the listing. Earlier entries are kept, and
// RDRRCAAA.DBM is never read.
TEST(ListDatabases, AnErrorStopsTheListingAtThatEntry) {
    tw::TempDir dir;
    tw::WriteFile(dir / "RDRRAAAA.DBM", tw::BuildDictionary({.VersionByte = 2, .DatabaseName = "Good"}));
    tw::WriteFile(dir / "RDRRBAAA.DBM", "xy"); // too short for a header
    tw::WriteFile(dir / "RDRRCAAA.DBM", tw::BuildDictionary({.VersionByte = 2, .DatabaseName = "Never"}));
    const TDatabaseListing listing = ListDatabases(dir.Dir());
    ASSERT_EQ(listing.Entries.size(), 1U);
    EXPECT_EQ(listing.Entries[0].Line(), "4.x  Good");
    ASSERT_TRUE(listing.Error);
    EXPECT_EQ(listing.FailedFile, "RDRRBAAA.DBM");
    EXPECT_THROW(std::rethrow_exception(listing.Error), EInOutError);
}

// ReportEachError records each failure in file order and goes on, so the version 7 database after
// the FIFO is still listed.
TEST(ListDatabases, ReportingEachErrorListsEveryReadableDatabase) {
    tw::TempDir dir;
    tw::WriteFile(dir / "RDRRAAAA.DBM", tw::BuildDictionary({.VersionByte = 2, .DatabaseName = "Good"}));
    tw::WriteFile(dir / "RDRRBAAA.DBM", "xy"); // too short for a header
    ASSERT_EQ(::mkfifo((dir / "RDRRCAAA.DBM").c_str(), 0600), 0);
    tw::WriteFile(dir / "RDRRDAAA.DBM", tw::BuildDictionary({.VersionByte = 7, .DatabaseName = "Later"}));
    const TDatabaseListing listing = ListDatabases(dir.Dir(), TListingMode::ReportEachError);
    ASSERT_EQ(listing.Entries.size(), 2U);
    EXPECT_EQ(listing.Entries[0].Line(), "4.x  Good");
    EXPECT_EQ(listing.Entries[1].FileName, "RDRRDAAA.DBM");
    EXPECT_EQ(listing.Entries[1].DisplayName, "Later");
    ASSERT_EQ(listing.Failures.size(), 2U);
    EXPECT_EQ(listing.Failures[0].FileName, "RDRRBAAA.DBM");
    EXPECT_EQ(listing.Failures[1].FileName, "RDRRCAAA.DBM");
    if (const auto e = test::ExpectError<EInOutError>(
            [&] { std::rethrow_exception(listing.Failures[1].Error); }, "Not a regular file")) {
        EXPECT_EQ(e->ErrorCode(), kIONotRegularFile);
    }
    // The first failure is also where the stopping mode would have ended.
    EXPECT_EQ(listing.FailedFile, "RDRRBAAA.DBM");
    EXPECT_EQ(listing.Error, listing.Failures[0].Error);

    // The default mode on the same directory stops at the first failure and records only that one.
    const TDatabaseListing stopped = ListDatabases(dir.Dir());
    EXPECT_EQ(stopped.Entries.size(), 1U);
    EXPECT_EQ(stopped.Failures.size(), 1U);
    EXPECT_EQ(stopped.FailedFile, "RDRRBAAA.DBM");
}

// A directory that cannot be listed throws, instead of returning a listing that carries the error.
TEST(ListDatabases, UnreadableDirectoryThrows) {
    EXPECT_THROW(ListDatabases("/nonexistent/corvane/"), EInOutError);
}

} // namespace
} // namespace corvane

// One file reached by two names (a link, a hard link) is one identity; two files are two; nothing has none.
TEST(FileIdentity, OneFileWhateverTheNameThatLeadsToIt) {
    // Two names for the same file give equal identities, whether the second is a symbolic link or
    // a hard link. A different file gives a different identity.
    corvane::testwriter::TempDir dir;
    corvane::testwriter::WriteFile(dir / "data.dbm", "x");
    corvane::testwriter::WriteFile(dir / "other.dbm", "x");
    std::filesystem::create_symlink(dir / "data.dbm", dir / "link.csv");
    std::filesystem::create_hard_link(dir / "data.dbm", dir / "hard.csv");
    corvane::platform::TFileIdentity data, link, hard, other, none;
    ASSERT_TRUE(corvane::platform::FileIdentityOf((dir / "data.dbm").string(), data));
    ASSERT_TRUE(corvane::platform::FileIdentityOf((dir / "link.csv").string(), link));
    ASSERT_TRUE(corvane::platform::FileIdentityOf((dir / "hard.csv").string(), hard));
    ASSERT_TRUE(corvane::platform::FileIdentityOf((dir / "other.dbm").string(), other));
    EXPECT_EQ(data, link);
    EXPECT_EQ(data, hard);
    EXPECT_NE(data, other);
    // A missing file has no identity, so FileIdentityOf returns false.
    EXPECT_FALSE(corvane::platform::FileIdentityOf((dir / "missing").string(), none));
}
