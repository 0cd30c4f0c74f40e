/*
 * Builds dictionary files in memory with the test writer and reads them through
 * TDEInfoRec::ReadDictionaryFrom on a TBufferSource, then checks the resulting catalogue. Dump
 * renders each form as one line of name, data file, record length, record count, dictionary value,
 * system flag, variant level and object file, so a whole catalogue compares as one string. The
 * expected dumps show the forms ordered by name without regard to case, with equal names kept in
 * reading order. Later tests cover the version code, the record length of each layout, name
 * cleaning, the checks that stop absurd headers, and Load from a directory.
 */
#include "database/DEInfoRec.h"
#include "database/Errors.h"
#include "database/PlatformFile.h"
#include "tools/testwriter/TestWriter.h"

#include "support/ExpectError.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace corvane {
namespace {

namespace tw = testwriter;
using namespace std::string_literals;

// A readable dump of the catalogue: one line per form.
std::string Dump(const TDEInfoRec& db) {
    std::ostringstream out;
    // Walks the forms from FirstForm through Next. The system flag prints as S or -, and the
    // variant level is widened to int so it prints as a number.
    for (const TFormRec* f = db.FirstForm(); f != nullptr; f = f->Next.get()) {
        out << f->Name << '|' << f->DataFile << '|' << f->RecordLength << '|' << f->RecordCount << '|'
            << f->DictValue << '|' << (f->SystemForm ? "S" : "-") << '|' << int(f->VariantLevel) << '|'
            << f->ObjectFile << '\n';
    }
    return out.str();
}

void ReadFromBytes(TDEInfoRec& db, const tw::Bytes& bytes) {
    // The buffer's name is what EInOutError::FileName reports and what error messages start with.
    TBufferSource source(bytes, "rdrraaaa.dbm");
    db.ReadDictionaryFrom(source);
}

TEST(DictionaryReader, VersionByteGivesTheVersionCode) {
    struct Case {
        std::uint8_t versionByte;
        bool marker;
        std::uint8_t code;
    };
    // Version bytes 1 to 3 all give code 3. Byte 5 gives 5, or 6 when the DfW marker is present.
    // Bytes 7, 9 and 0 are kept as they are.
    const Case cases[] = {{1, false, 3}, {2, false, 3}, {3, false, 3}, {5, false, 5},
                          {5, true, 6},  {7, false, 7}, {9, false, 9}, {0, false, 0}};
    for (const Case& c : cases) {
        TDEInfoRec db;
        ReadFromBytes(db,
                      tw::BuildDictionary(
                          {.VersionByte = c.versionByte, .DfWMarker = c.marker, .DatabaseName = "SALES"}));
        EXPECT_EQ(db.GetVersion(), c.code) << "version byte " << int(c.versionByte);
        EXPECT_EQ(db.DatabaseName, "SALES");
        // No forms were built, so the catalogue is empty, yet the header's database name is still
        // read.
        EXPECT_EQ(db.FirstForm(), nullptr);
    }
}

TEST(DictionaryReader, FourXRecords) {
    TDEInfoRec db;
    ReadFromBytes(db, tw::BuildDictionary({
                          .VersionByte = 2,
                          .DatabaseName = "ACCOUNTS",
                          .Forms = {{.Name = "Orders",
                                     .DictValue = 7,
                                     .RecordLength = 120,
                                     .RecordCount = 42,
                                     .DataFile = "ORDERS  .DBM"},
                                    {.Name = "AB\0CD"s, .RecordLength = 10, .DataFile = "AB.DBM", .Flags = 1},
                                    {.Status = 1, .Name = "Gone", .DataFile = "GONE.DBM"}},
                      }));
    EXPECT_EQ(db.GetVersion(), 3);
    // 55 is the record length of the 4.x layout. The count of 4 is one more than the three entries
    // built, and the entry with Status 1 is left out of the catalogue.
    EXPECT_EQ(db.DictRecordLength, 55);
    EXPECT_EQ(db.DictRecordCount, 4);
    // The 4.x name field keeps a NUL inside; the data file field loses its blanks.
    EXPECT_EQ(Dump(db), "AB\0CD|AB.DBM|10|0|0|S|0|\n"s + "Orders|ORDERS.DBM|120|42|7|-|0|\n");
}

TEST(DictionaryReader, FiveXRecordsAndVariantLevel) {
    TDEInfoRec db;
    ReadFromBytes(
        db, tw::BuildDictionary({
                .VersionByte = 5,
                .DatabaseName = "SALES",
                .Forms = {{.Name = "Customer", .DataFile = "CUSTOMER.DBM", .ObjectFile = "CUSTOMER.TDF"},
                          {.Name = "CustView", .DataFile = "CUSTOMER.DBM", .ObjectFile = "CUSTVIEW.TDF"},
                          {.Name = "Lower", .DataFile = "CUSTOMER.DBM", .ObjectFile = "customer.TDF"},
                          {.Name = "AB\0CD"s, .DataFile = "C:\\ORDER.DBM", .Flags = 1},
                          {.Name = "Drive", .DataFile = "D:ORDERS.DBM"}},
            }));
    EXPECT_EQ(db.GetVersion(), 5);
    // In the 5.x layout the NUL is dropped from the name, and a drive and path are cut from the
    // data file name, as "C:\ORDER.DBM" and "D:ORDERS.DBM" show. Record length, count and
    // dictionary value stay 0.
    EXPECT_EQ(Dump(db), "ABCD|ORDER.DBM|0|0|0|S|1|\n"
                        "Customer|CUSTOMER.DBM|0|0|0|-|0|CUSTOMER.TDF\n"
                        "CustView|CUSTOMER.DBM|0|0|0|-|1|CUSTVIEW.TDF\n"
                        "Drive|ORDERS.DBM|0|0|0|-|1|\n"
                        "Lower|CUSTOMER.DBM|0|0|0|-|1|customer.TDF\n");
}

TEST(DictionaryReader, DfWCodeSixMarksEveryFormSystem) {
    TDEInfoRec db;
    ReadFromBytes(
        db, tw::BuildDictionary({
                .VersionByte = 5,
                .DfWMarker = true,
                .Forms =
                    {{.Name = "Customers", .DataFile = "CUST.DBM", .ObjectFile = "CUSTVIEW.TDF", .Flags = 0}},
            }));
    // The marker turns code 5 into 6, and the form is reported as system even though its Flags are
    // 0.
    EXPECT_EQ(db.GetVersion(), 6);
    EXPECT_EQ(Dump(db), "Customers|CUST.DBM|0|0|0|S|0|CUSTVIEW.TDF\n");
}

TEST(DictionaryReader, VersionSevenRecords) {
    TDEInfoRec db;
    ReadFromBytes(db, tw::BuildDictionary({
                          .VersionByte = 7,
                          .DatabaseName = "DFW",
                          .Forms = {{.Name = "Stock",
                                     .DictValue = 3,
                                     .RecordLength = 64,
                                     .RecordCount = 9,
                                     .DataFile = "X:\\STOCK.DBM",
                                     .Flags = 1}},
                      }));
    EXPECT_EQ(db.GetVersion(), 7);
    // Version 7 records are 177 bytes long. The path before STOCK.DBM is cut as in the 5.x layout,
    // and Flags 1 gives a system form.
    EXPECT_EQ(db.DictRecordLength, 177);
    EXPECT_EQ(Dump(db), "Stock|STOCK.DBM|64|9|3|S|0|\n");
}

TEST(DictionaryReader, UnknownVersionTakesHeaderAt22AndAddsNamelessForms) {
    TDEInfoRec db;
    ReadFromBytes(db, tw::BuildDictionary({.VersionByte = 9, .Forms = {{.Name = "Ignored"}, {.Status = 1}}}));
    // For code 9 the count of 3 is still read, but the forms come out with no name or data file,
    // and the two entries give only one form.
    EXPECT_EQ(db.GetVersion(), 9);
    EXPECT_EQ(db.DictRecordCount, 3);
    EXPECT_EQ(Dump(db), "||0|0|0|-|0|\n");
}

TEST(DictionaryReader, NamesAreCleaned) {
    TDEInfoRec db;
    // A name made only of blanks is cleaned down to the empty string. The second read on the same
    // db then shows that with NUL padding the NUL inside "A\0B" stays.
    ReadFromBytes(db, tw::BuildDictionary({.VersionByte = 2, .DatabaseName = std::string(19, ' ')}));
    EXPECT_EQ(db.DatabaseName, "");
    ReadFromBytes(db, tw::BuildDictionary({.VersionByte = 2, .DatabaseName = "A\0B"s, .NamePad = '\0'}));
    EXPECT_EQ(db.DatabaseName, "A\0B"s);
}

TEST(DictionaryReader, NamesDifferingInCaseBothBecomeFormsInReadingOrder) {
    TDEInfoRec db;
    ReadFromBytes(db, tw::BuildDictionary({.VersionByte = 2,
                                           .Forms = {{.Name = "orders", .RecordCount = 1},
                                                     {.Name = "ORDERS", .RecordCount = 2}}}));
    // Names that differ only in case do not merge. Both forms remain, in the order the file holds
    // them, and their counts tell them apart.
    EXPECT_EQ(Dump(db), "orders||0|1|0|-|0|\nORDERS||0|2|0|-|0|\n");
}

TEST(DictionaryReader, RecordsTooShortForAFormEntryOfTheLayoutAreARangeError) {
    // A record shorter than the layout's form entry holds no form; with a large count such a file would
    // otherwise give millions of empty forms.
    struct Case {
        std::uint8_t versionByte;
        bool dfw;
        std::uint16_t length;
        const char* message; // empty: the records are read
    };
    // The minimum record length follows the layout: 55 bytes for 4.x, 74 for 5.x and for DfW code
    // 6, and 177 for version 7. Any layout refuses a length below 2, with a message naming the 3
    // records. Code 9 has no form entry, so only that lower limit applies to it.
    const Case cases[] = {
        {2, false, 2,
         "d: dictionary record length 2 is too short for a form entry of the 4.x layout (55 bytes)"},
        {2, false, 40,
         "d: dictionary record length 40 is too short for a form entry of the 4.x layout (55 bytes)"},
        {2, false, 55, ""},
        {5, false, 73,
         "d: dictionary record length 73 is too short for a form entry of the 5.x layout (74 bytes)"},
        {5, true, 30,
         "d: dictionary record length 30 is too short for a form entry of the 5.x layout (74 bytes)"},
        {5, false, 74, ""},
        {7, false, 176,
         "d: dictionary record length 176 is too short for a form entry of the version 7 layout (177 bytes)"},
        {7, false, 177, ""},
        // No form entry is known for this code: its records are read at any length of 2 or more.
        {9, false, 10, ""},
        {2, false, 0, "d: dictionary record length 0 is too short for 3 records"},
        {9, false, 1, "d: dictionary record length 1 is too short for 3 records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.versionByte) + "/" + std::to_string(c.length));
        TDEInfoRec db;
        TBufferSource source(tw::BuildDictionary({.VersionByte = c.versionByte,
                                                  .DfWMarker = c.dfw,
                                                  .RecordLength = c.length,
                                                  .Forms = {{.Name = "First"}, {.Name = "Second"}}}),
                             "d");
        if (std::string(c.message).empty()) {
            ASSERT_NO_THROW(db.ReadDictionaryFrom(source));
            EXPECT_NE(db.FirstForm(), nullptr);
            continue;
        }
        test::ExpectError<ERangeError>([&] { db.ReadDictionaryFrom(source); }, c.message);
        // After the error no form is left, but DictRecordLength already holds the length from the
        // header.
        EXPECT_EQ(db.FirstForm(), nullptr);
        EXPECT_EQ(db.DictRecordLength, c.length);
    }
    // A count of one or less still gives an empty catalogue at any length.
    TDEInfoRec empty;
    // With a count of 1 there are no form records, so the 2-byte length is not refused.
    TBufferSource one(tw::BuildDictionary({.VersionByte = 2, .RecordLength = 2, .RecordCount = 1}), "d");
    EXPECT_NO_THROW(empty.ReadDictionaryFrom(one));
    EXPECT_EQ(empty.FirstForm(), nullptr);
}

TEST(DictionaryReader, AHugeCountOfTinyRecordsEndsAtOnce) {
    // 6.5 million live records of two bytes, all present: refused before a single form is made.
    TDEInfoRec db;
    constexpr std::int32_t kCount = 6'500'000;
    tw::Bytes bytes = tw::BuildDictionary({.VersionByte = 5, .RecordLength = 2, .RecordCount = kCount});
    // The file is padded to the full 13 million bytes, so the length check stops the reader, not a
    // short read.
    bytes.resize(std::size_t{2} * kCount, 0);
    TBufferSource source(std::move(bytes), "d");
    EXPECT_THROW(db.ReadDictionaryFrom(source), ERangeError);
    EXPECT_EQ(db.FirstForm(), nullptr);
}

TEST(DictionaryReader, LongRecordsAreReadAtTheirOwnLength) {
    TDEInfoRec db;
    ReadFromBytes(db, tw::BuildDictionary(
                          {.VersionByte = 5,
                           .RecordLength = 200,
                           .Forms = {{.Name = "A", .DataFile = "ACCOUNTS.DBM", .ObjectFile = "ACCOUNTS.TDF"},
                                     {.Name = "B", .DataFile = "B.DBM", .ObjectFile = "B.TDF"}}}));
    // Each entry starts 200 bytes after the one before it, so the second form is still found whole
    // past the 74-byte entry.
    EXPECT_EQ(Dump(db), "A|ACCOUNTS.DBM|0|0|0|-|0|ACCOUNTS.TDF\nB|B.DBM|0|0|0|-|1|B.TDF\n");
}

TEST(DictionaryReader, CountOfOneOrLessGivesNoForms) {
    // As the counts above show, the count is one more than the form entries. At 1, 0 or -5 the
    // single entry built is not read.
    for (const std::int32_t count : {1, 0, -5}) {
        TDEInfoRec db;
        ReadFromBytes(
            db, tw::BuildDictionary({.VersionByte = 2, .RecordCount = count, .Forms = {{.Name = "X"}}}));
        EXPECT_EQ(db.FirstForm(), nullptr) << count;
    }
}

TEST(DictionaryReader, ShortFileRaisesReadBeyondEndAndKeepsFormsReadBefore) {
    TDEInfoRec db;
    TBufferSource source(
        tw::BuildDictionary(
            {.VersionByte = 2, .RecordCount = 5, .Forms = {{.Name = "Kept"}, {.Name = "Also"}}}),
        "rdrraaaa.dbm");
    // A count of 5 promises more entries than the two built, so reading runs off the end with I/O
    // error 100. The two forms read before that point stay in the catalogue.
    if (const auto e = test::ExpectError<EInOutError>([&] { db.ReadDictionaryFrom(source); },
                                                      "Read beyond end of file")) {
        EXPECT_EQ(e->ErrorCode(), 100);
        EXPECT_EQ(e->FileName(), "rdrraaaa.dbm");
    }
    EXPECT_EQ(Dump(db), "Also||0|0|0|-|0|\nKept||0|0|0|-|0|\n");
}

TEST(DictionaryReader, TruncatedHeaderRaisesReadBeyondEnd) {
    // Sizes from empty to 30 bytes all stop inside the header with EInOutError.
    for (const std::size_t size : {0U, 2U, 10U, 30U}) {
        TDEInfoRec db;
        TBufferSource source(tw::BuildDictionary({.VersionByte = 2, .TruncateTo = size}), "d");
        EXPECT_THROW(db.ReadDictionaryFrom(source), EInOutError) << size;
    }
}

TEST(DictionaryReader, AbsurdHeadersEndQuickly) {
    // A record count of 2^31 - 1 with a normal record length runs off the file at once.
    TDEInfoRec db;
    TBufferSource big(
        tw::BuildDictionary({.VersionByte = 2, .RecordCount = 0x7FFFFFFF, .Forms = {{.Name = "A"}}}), "d");
    EXPECT_THROW(db.ReadDictionaryFrom(big), EInOutError);
    // A record length of 0 or 1 would put every record on top of the header.
    for (const std::uint16_t length : {0, 1}) {
        TDEInfoRec other;
        // Lengths 0 and 1 are refused with ERangeError, not with a read error.
        TBufferSource zero(
            tw::BuildDictionary({.VersionByte = 2, .RecordLength = length, .RecordCount = 0x7FFFFFFF}), "d");
        EXPECT_THROW(other.ReadDictionaryFrom(zero), ERangeError);
    }
}

TEST(DictionaryReader, MissingDictionaryIsFileNotFound) {
    tw::TempDir dir;
    TDEInfoRec db;
    db.SetDirectory(dir.Dir());
    db.SetDictionaryName("RDRRZAAA.DBM");
    // The given name does not exist in the empty directory, so Load fails with the file-not-found
    // code.
    if (const auto e = test::ExpectError<EInOutError>([&] { db.Load(); }, "File not found")) {
        EXPECT_EQ(e->ErrorCode(), kIOFileNotFound);
    }
}

TEST(DictionaryReader, LoadTwiceGivesTheSameCatalogueAndResetsTheCutoff) {
    tw::TempDir dir;
    tw::WriteFile(dir / "RDRRAAAA.DBM",
                  tw::BuildDictionary({.VersionByte = 2, .Forms = {{.Name = "B"}, {.Name = "A"}}}));
    TDEInfoRec db;
    db.SetDirectory(dir.Dir());
    db.SetDictionaryName("rdrraaaa.dbm"); // resolved without regard to case
    db.Load();
    const std::string first = Dump(db);
    db.CenturyCutoff = 50;
    // A second Load gives the same catalogue instead of adding to it, and sets CenturyCutoff back
    // to 0. Forms written as B, A come out as A, B.
    db.Load();
    EXPECT_EQ(Dump(db), first);
    EXPECT_EQ(first, "A||0|0|0|-|0|\nB||0|0|0|-|0|\n");
    EXPECT_EQ(db.CenturyCutoff, 0);
}

TEST(SystemFormStem, MatchesWithoutRegardToAsciiCase) {
    EXPECT_EQ(SystemFormStem("USERS"), "userform");
    EXPECT_EQ(SystemFormStem("Users"), "userform");
    EXPECT_EQ(SystemFormStem("configuration"), "configur");
    EXPECT_EQ(SystemFormStem("Screen Styles"), "scrstyle");
    // The stem keeps its own letter case, whatever case the form name had.
    EXPECT_EQ(SystemFormStem("masks"), "MaskForm");
    EXPECT_EQ(SystemFormStem("Customers"), "");
    // Only ASCII case is ignored and a leading blank is not trimmed. So " users" gives the empty
    // stem, just like a name outside the table.
    EXPECT_EQ(SystemFormStem(" users"), "");
}

} // namespace
} // namespace corvane
