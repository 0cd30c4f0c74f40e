// The files a database is read from: the memory source (named buffers), and a whole database read from memory
// exporting the same bytes as from disk.

#include "database/DEInfoRec.h"
#include "database/Errors.h"
#include "database/FileSource.h"
#include "export/DataFile.h"
#include "export/ExportRun.h"
#include "export/Outputs.h"
#include "formats/Formats.h"
#include "text/TextUtils.h"
#include "tools/testwriter/TestWriter.h"

#include "support/ExpectError.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace tw = testwriter;

// Copies the characters as bytes; the tests add each file with its own path as content, so a
// resolved or opened file shows which entry it came from.
std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Sizes the buffer from Size() and fills it with one ReadExact from offset 0, which throws
// EInOutError if the source holds fewer bytes than it reports.
std::string ReadAll(TByteSource& source) {
    std::string text(static_cast<std::size_t>(source.Size()), '\0');
    source.ReadExact(0, text.data(), text.size());
    return text;
}

TEST(MemoryFileSource, ResolvesNamesWithoutRegardToCaseWithinTheirDirectory) {
    TMemoryFileSource files;
    for (const char* path :
         {"db/Orders.DBM", "db/ORDERS.dbm", "db/sub/items.dbm", "other/ITEMS.DBM", "db/a.b"}) {
        files.Add(path, Bytes(path));
    }
    struct Case {
        const char* directory;
        const char* name;
        const char* resolved;
    };
    // "orders.dbm" matches both db/Orders.DBM and db/ORDERS.dbm; 'R' (0x52) sorts before 'r'
    // (0x72), so db/ORDERS.dbm wins.
    const Case cases[] = {
        {"db/", "Orders.DBM", "db/Orders.DBM"},     // exactly as held
        {"db/", "orders.dbm", "db/ORDERS.dbm"},     // the first in byte order of the same key
        {"db/", "items.dbm", "db/items.dbm"},       // not one of a subdirectory
        {"other/", "items.dbm", "other/ITEMS.DBM"}, // nor of another directory
        {"db/", "A.B", "db/a.b"},
        {"db/", "none.dbm", "db/none.dbm"}, // none: unchanged, so that opening it reports it
        {"", "orders.dbm", "orders.dbm"},
    };
    // On failure the directory and name are streamed together, showing which lookup went wrong.
    for (const Case& c : cases) {
        EXPECT_EQ(files.Resolve(c.directory, c.name), c.resolved) << c.directory << c.name;
    }
}

// The optional third argument of Add is the time that ModificationTime later reports; two Opens of
// one path give two independent sources.
TEST(MemoryFileSource, OpensEachFileAsItsOwnSourceOfTheSharedBytes) {
    TMemoryFileSource files;
    files.Add("db/a.dbm", Bytes("first"), 1000);
    const std::unique_ptr<TByteSource> a = files.Open("db/a.dbm");
    const std::unique_ptr<TByteSource> b = files.Open("db/a.dbm");
    EXPECT_EQ(a->Name(), "db/a.dbm");
    EXPECT_EQ(a->Size(), 5);
    EXPECT_EQ(ReadAll(*a), "first");
    char tail[8] = {};
    // From offset 3 of the five bytes "first", an eight-byte request gets only the two left, "st";
    // at the end or before the start ReadSome returns 0 rather than throwing.
    EXPECT_EQ(b->ReadSome(3, tail, sizeof tail), 2U);
    EXPECT_EQ(std::string(tail, 2), "st");
    EXPECT_EQ(b->ReadSome(5, tail, 1), 0U);
    EXPECT_EQ(b->ReadSome(-1, tail, 1), 0U);
    // Bytes 4 and 5 are asked for but only byte 4 exists, so ReadExact throws where ReadSome would
    // return a short count.
    test::ExpectError<EInOutError>([&] { b->ReadExact(4, tail, 2); }, "Read beyond end of file");
    // A path never added has no time, not a zero one.
    EXPECT_EQ(files.ModificationTime("db/a.dbm"), std::optional<std::time_t>(1000));
    EXPECT_EQ(files.ModificationTime("db/b.dbm"), std::nullopt);

    // A file added again under its path replaces the one held; sources opened before keep their bytes.
    files.Add("db/a.dbm", Bytes("second!"));
    EXPECT_EQ(ReadAll(*files.Open("db/a.dbm")), "second!");
    EXPECT_EQ(ReadAll(*a), "first");
}

// Opened sources must outlive both their entry's replacement and the TMemoryFileSource itself, so
// the source is held in a unique_ptr that can be reset.
TEST(MemoryFileSource, AnOpenedFileKeepsItsNameAndBytesAfterTheSourceReplacesOrDropsIt) {
    auto files = std::make_unique<TMemoryFileSource>();
    files->Add("db/orders.dbm", Bytes("first"), 1000);
    const std::unique_ptr<TByteSource> first = files->Open("db/orders.dbm");

    // Replaced while nothing else holds the file it had: the path is still found, resolved and dated.
    files->Add("db/orders.dbm", Bytes("second"), 2000);
    files->Add("db/orders.dbm", Bytes("third!"), 3000);
    // After two replacements the path still resolves case-insensitively and carries the latest
    // time, 3000.
    EXPECT_EQ(files->Resolve("db/", "ORDERS.DBM"), "db/orders.dbm");
    EXPECT_EQ(files->ModificationTime("db/orders.dbm"), std::optional<std::time_t>(3000));
    const std::unique_ptr<TByteSource> third = files->Open("db/orders.dbm");

    // Destroying the file source leaves each opened source with the name and bytes it had when
    // opened.
    files.reset();
    EXPECT_EQ(first->Name(), "db/orders.dbm");
    EXPECT_EQ(ReadAll(*first), "first");
    EXPECT_EQ(third->Name(), "db/orders.dbm");
    EXPECT_EQ(ReadAll(*third), "third!");
}

TEST(MemoryFileSource, AMissingFileIsNotFoundNamingItsPath) {
    TMemoryFileSource files;
    files.Add("db/a.dbm", Bytes("x"));
    // Open matches paths exactly: db/A.DBM differs from db/a.dbm only in case and still fails, and
    // a.dbm lacks the directory.
    for (const char* path : {"db/b.dbm", "db/A.DBM", "a.dbm"}) {
        // The details are checked only when the error was caught, since ExpectError's optional is
        // empty after a failure.
        if (const auto e =
                test::ExpectError<EInOutError>([&] { (void)files.Open(path); }, "File not found")) {
            EXPECT_EQ(e->ErrorCode(), kIOFileNotFound);
            EXPECT_EQ(e->FileName(), path);
        }
    }
}

// Every file of a database written by the test writer but leftOut, held in memory under directory, the names
// upper-cased so that only the case-insensitive lookup finds them.
std::shared_ptr<TMemoryFileSource> InMemory(const tw::WrittenDatabase& written, const std::string& directory,
                                            const std::string& leftOut = {}) {
    // A shared_ptr, as SetFileSource takes it; each database read from memory gets a fresh set of
    // files.
    auto files = std::make_shared<TMemoryFileSource>();
    for (const std::filesystem::path& path : written.Files) {
        std::string name = path.filename().string();
        for (char& c : name) {
            // The cast to unsigned char keeps std::toupper defined for bytes above 0x7F.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // leftOut is compared with the upper-cased name, so callers give it in upper case, as
        // RDRRAAAA.DBM or CUST.TDF.
        if (name != leftOut) {
            files->Add(directory + name, tw::ReadFileBytes(path));
        }
    }
    return files;
}

// The text outputs of every form of database in each format that writes through the output target.
std::map<std::string, std::string> ExportEveryForm(TDEInfoRec& database) {
    // Outputs of all three formats land in one map keyed by output name, so comparing two maps
    // compares every file every format committed.
    std::map<std::string, std::string> outputs;
    for (const TOutputFormat format :
         {TOutputFormat::Delimited, TOutputFormat::Jsonl, TOutputFormat::PostgreSql}) {
        TExportOptions options;
        options.Format = format;
        // A one-file format is given a file name as destination, the others a directory, out.
        options.Destination = IsOneFileFormat(format) ? "all.sql" : "out";
        options.ShortDateFormat = "%d/%m/%Y";
        TRunSetup setup;
        setup.Formats = &BuildFormats();
        TMemoryOutputTarget memory;
        setup.Output = &memory;
        IExportObserver quiet;
        // Every format must export every form without a failure; the format's word names the one
        // that failed.
        const TRunResult run = RunExport(database, PlanOfEveryForm(database, 'A'), options, quiet, setup);
        EXPECT_EQ(run.Summary.Failed, 0U) << format.Word();
        for (const auto& [name, bytes] : memory.Committed()) {
            outputs[name] = bytes;
        }
    }
    return outputs;
}

TEST(MemoryFileSource, ADatabaseReadFromMemoryExportsTheSameBytesAsFromDisk) {
    const std::vector<tw::FormSpec> forms{
        {.Name = "Customers",
         .Fields = {tw::TextField("Name", 12), tw::WholeNumber("Count", 2), tw::FixedPoint("Price", 9, 6),
                    tw::SixCharDate("Born"), tw::ChoiceField("Colour", {"Red", "Green"})},
         .Records = {{.Values = {{"Name", "Smith"},
                                 {"Count", 3},
                                 {"Price", 1.5},
                                 {"Born", tw::Date{1961, 4, 12}},
                                 {"Colour", 2}}},
                     {.Deleted = true, .Values = {{"Name", "Gone"}}},
                     {.Values = {{"Name", "Jones \"J\""}, {"Count", tw::Empty{}}}}}},
        {.Name = "Orders",
         .Fields = {tw::WholeNumber("Number", 4), tw::TimeField("At")},
         .Records = {{.Values = {{"Number", 7}, {"At", "120000"}}}}},
    };
    // Each version gets its own temporary directory, so files of one version cannot be read by
    // another.
    for (const int version : {3, 5, 6, 7}) {
        SCOPED_TRACE("version " + std::to_string(version));
        tw::TempDir dir;
        const tw::WrittenDatabase written = tw::WriteDatabase(
            dir.Path(), {.Version = version,
                         .Name = "Shop",
                         .Forms = forms,
                         .Configuration = tw::ConfigurationSpec{.DateOrder = 1, .CenturyCutoff = 30}});

        TDEInfoRec disk;
        disk.SetDirectory(dir.Dir());
        disk.SetDictionaryName("RDRRAAAA.DBM");
        disk.Load();

        // No such directory on disk: every read goes to memory.
        TDEInfoRec memory;
        // The directory exists nowhere on disk, the held names are upper case and the dictionary
        // is asked for in lower case, so loading works only through the memory source and its
        // case-insensitive Resolve.
        memory.SetFileSource(InMemory(written, "/nowhere-on-disk/shop/"));
        memory.SetDirectory("/nowhere-on-disk/shop/");
        memory.SetDictionaryName("rdrraaaa.dbm");
        memory.Load();

        EXPECT_EQ(memory.GetDisplayName(), "Shop");
        ASSERT_NE(memory.FindForm("Customers"), nullptr);
        const std::map<std::string, std::string> fromDisk = ExportEveryForm(disk);
        const std::map<std::string, std::string> fromMemory = ExportEveryForm(memory);
        // The run puts the system's separator between the directory and a form's file.
        EXPECT_EQ(fromDisk.count(WithTrailingSeparator("out") + "Customers.csv"), 1U);
        EXPECT_EQ(fromDisk.count("all.sql"), 1U);
        // Equal maps mean the same output names and the same bytes in each, across every format.
        EXPECT_EQ(fromMemory, fromDisk);
    }
}

TEST(MemoryFileSource, WhatIsMissingFromMemoryIsMissingAsOnDisk) {
    tw::TempDir dir;
    const tw::WrittenDatabase written =
        tw::WriteDatabase(dir.Path(), {.Version = 5,
                                       .Forms = {{.Name = "Customers",
                                                  .DataFile = "CUST.DBM",
                                                  .Fields = {tw::TextField("Name", 8)},
                                                  .Records = {{.Values = {{"Name", "Smith"}}}}}}});
    TDEInfoRec database;
    // mem/ exists only in the memory source; the same database object is reloaded after each
    // SetFileSource.
    database.SetDirectory("mem/");
    database.SetDictionaryName("rdrraaaa.dbm");

    // With the dictionary left out, Load fails naming the path as asked for, since Resolve leaves
    // a name it cannot find unchanged.
    database.SetFileSource(InMemory(written, "mem/", "RDRRAAAA.DBM"));
    if (const auto e = test::ExpectError<EInOutError>([&] { database.Load(); }, "File not found")) {
        EXPECT_EQ(e->FileName(), "mem/rdrraaaa.dbm");
    }

    // Without its data file the form is one never filled.
    database.SetFileSource(InMemory(written, "mem/", "CUST.DBM"));
    database.Load();
    ASSERT_NE(database.FindForm("Customers"), nullptr);
    EXPECT_EQ(OpenDataFile(*database.FindForm("Customers")), nullptr);

    // Without its definition its fields cannot be read.
    database.SetFileSource(InMemory(written, "mem/", "CUST.TDF"));
    database.Load();
    TFormRec* form = database.FindForm("Customers");
    ASSERT_NE(form, nullptr);
    ASSERT_NE(OpenDataFile(*form), nullptr);
    if (const auto e = test::ExpectError<EInOutError>([&] { (void)form->GetFields(); }, "File not found")) {
        EXPECT_EQ(e->FileName(), "mem/CUST.tdf");
    }
}

} // namespace
} // namespace corvane
