// Opening a form's data file: a missing file is a form never filled, anything else that cannot be read is an
// error for that form.

#include "database/DEInfoRec.h"
#include "database/Errors.h"
#include "export/DataFile.h"
#include "tools/testwriter/TestWriter.h"

#include "support/ExpectError.h"

#include <cstring>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace tw = testwriter;

// A form named Orders in a database whose directory is a fresh temporary directory. Members are
// declared in this order so that dir and db exist before form, which holds db's address. Tests may
// change DataFile or the directory afterwards.
struct OneForm {
    tw::TempDir dir;
    TDEInfoRec db;
    TFormRec form{&db};
    explicit OneForm(const std::string& dataFile) {
        db.SetDirectory(dir.Dir());
        form.Name = "Orders";
        form.DataFile = dataFile;
    }
};

TEST(OpenDataFile, AMissingFileOrNoNameIsNoFile) {
    for (const char* name : {"ORDERS.DBM", ""}) {
        OneForm f(name);
        // Both a missing file and an empty name give a null pointer rather than an error.
        EXPECT_EQ(OpenDataFile(f.form), nullptr) << name;
    }
    // A database directory that is a file holds no data file either.
    OneForm f("ORDERS.DBM");
    tw::WriteFile(f.dir / "plain", "x");
    // The path runs through a regular file, so nothing under it can exist.
    f.db.SetDirectory(f.dir.Dir() + "plain/");
    EXPECT_EQ(OpenDataFile(f.form), nullptr);
}

TEST(OpenDataFile, OpensTheFileWithoutRegardToCase) {
    OneForm f("ORDERS.DBM");
    tw::WriteFile(f.dir / "orders.dbm", "abc");
    // The upper-case name ORDERS.DBM finds orders.dbm on disk, and Name() reports the spelling
    // that exists there.
    const auto file = OpenDataFile(f.form);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Name(), f.dir.Dir() + "orders.dbm");
    EXPECT_EQ(file->Size(), 3);
}

TEST(OpenDataFile, AFileThatExistsButCannotBeReadIsAnError) {
    struct Case {
        const char* what;
        int code;
        std::string message;
    };
    // A FIFO and a link to a character device report kIONotRegularFile with their own message,
    // while a directory reports errno EISDIR with the system's text.
    const Case cases[] = {{"fifo", kIONotRegularFile, "Not a regular file"},
                          {"directory", EISDIR, std::strerror(EISDIR)},
                          {"device", kIONotRegularFile, "Not a regular file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OneForm f("ORDERS.DBM");
        const std::string path = f.dir.Dir() + "ORDERS.DBM";
        const std::string what = c.what;
        if (what == "fifo") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else if (what == "directory") {
            std::filesystem::create_directory(path);
        } else {
            std::filesystem::create_symlink("/dev/zero", path);
        }
        // ExpectError's result is tested before use, so the code and file name are checked only
        // when the expected error came back.
        if (const auto e = test::ExpectError<EInOutError>([&] { (void)OpenDataFile(f.form); }, c.message)) {
            EXPECT_EQ(e->ErrorCode(), c.code);
            EXPECT_EQ(e->FileName(), path);
        }
    }
}

TEST(OpenDataFile, AFileWithoutReadPermissionIsAnError) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    OneForm f("ORDERS.DBM");
    tw::WriteFile(f.dir / "ORDERS.DBM", "abc");
    ASSERT_EQ(::chmod((f.dir / "ORDERS.DBM").c_str(), 0), 0);
    if (const auto e =
            test::ExpectError<EInOutError>([&] { (void)OpenDataFile(f.form); }, std::strerror(EACCES))) {
        EXPECT_EQ(e->ErrorCode(), EACCES);
        EXPECT_EQ(e->FileName(), f.dir.Dir() + "ORDERS.DBM");
    }
}

TEST(OpenDataFile, ANameThatLeavesTheDirectoryIsAnErrorEvenWhenTheFileExists) {
    // sub/SECRET.DB and ".." exist; "../SECRET.DB" is refused whether or not it does.
    OneForm f("../SECRET.DB");
    std::filesystem::create_directories(f.dir / "sub");
    tw::WriteFile(f.dir / "sub" / "SECRET.DB", "x");
    // Each of these names is refused with EDELibError: a name that climbs out of the directory, a
    // name holding a subdirectory even though that file exists, and the two directory entries
    // themselves.
    for (const char* name : {"../SECRET.DB", "sub/SECRET.DB", ".", ".."}) {
        f.form.DataFile = name;
        EXPECT_THROW((void)OpenDataFile(f.form), EDELibError) << name;
    }
}

} // namespace
} // namespace corvane
