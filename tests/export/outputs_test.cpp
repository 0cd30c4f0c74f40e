// The output layer: what a final name may be, the permissions a replaced file keeps, which temporaries a
// cleanup may remove, and the three targets a run writes through.

#include "export/OutputFile.h"
#include "export/Outputs.h"
#include "tools/testwriter/TestWriter.h"

#include "support/ExpectError.h"

#include <cstring>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace tw = corvane::testwriter;

// Sorted so that comparisons do not depend on the order in which the directory lists its entries.
std::vector<std::string> EntryNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Permission bits, including setuid, setgid and sticky, of whatever the path leads to after links.
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// lstat reports a symbolic link as a link rather than as what it points to.
mode_t KindOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & S_IFMT;
}

// A process id that no process has: a child that has ended and been waited for.
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    // Waiting reaps the child, so its id no longer belongs to a process, although the system may
    // later hand it to a new one.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// ---------------------------------------------------------------------------------------------------------
// Final names that are not regular files

struct NotRegularCase {
    const char* what;
    std::function<void(const fs::path& at)> make;
    const char* message;
    mode_t kind; // what is at the final name, before and after
};

// Binding a Unix socket to the path leaves a socket file there, which stays after the descriptor
// is closed.
void MakeSocket(const fs::path& at) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path has a fixed size, so a path too long for it fails the test before strcpy runs.
    ASSERT_LT(at.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, at.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// For the two links, the final name stays a link after the refusal, while the message names the
// kind of file the link leads to.
const NotRegularCase kNotRegular[] = {
    {"fifo", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
     "Not a regular file (a FIFO)", S_IFIFO},
    {"directory", [](const fs::path& at) { fs::create_directory(at); }, "Is a directory", S_IFDIR},
    {"socket", MakeSocket, "Not a regular file (a socket)", S_IFSOCK},
    {"link_to_a_device", [](const fs::path& at) { fs::create_symlink("/dev/null", at); },
     "Not a regular file (a device)", S_IFLNK},
    {"link_to_a_fifo",
     [](const fs::path& at) {
         ASSERT_EQ(::mkfifo((at.string() + ".fifo").c_str(), 0644), 0);
         fs::create_symlink(at.string() + ".fifo", at);
     },
     "Not a regular file (a FIFO)", S_IFLNK},
};

class NotRegularFinalName : public ::testing::TestWithParam<NotRegularCase> {};

TEST_P(NotRegularFinalName, IsRefusedBeforeAnythingIsCreated) {
    const NotRegularCase& c = GetParam();
    tw::TempDir dir;
    const fs::path at = dir / "Orders.csv";
    // Everything in the directory is recorded before the open, so the check after it can show that
    // no temporary was left beside the final name.
    c.make(at);
    const std::vector<std::string> before = EntryNames(dir.Path());
    // A refused name is not a write error: the error is an EInOutError itself.
    if (const auto e =
            test::ExpectExactError<EInOutError>([&] { TOutputFile out(at.string()); }, c.message)) {
        EXPECT_EQ(e->FileName(), at.string());
    }
    EXPECT_EQ(EntryNames(dir.Path()), before);
    // The thing at the final name keeps its type: it is neither replaced nor removed.
    EXPECT_EQ(KindOf(at), c.kind);
}

TEST(NotRegularFinalName, DeviceItselfIsRefused) {
    // The device is refused and stays a character device, and no temporary named after it is left
    // in /dev.
    test::ExpectError<EInOutError>([] { TOutputFile out("/dev/null"); }, "Not a regular file (a device)");
    EXPECT_EQ(KindOf("/dev/null"), S_IFCHR);
    for (const std::string& name : EntryNames("/dev")) {
        EXPECT_EQ(name.find(".null.corvane-partial-"), std::string::npos) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotRegularFinalName, ::testing::ValuesIn(kNotRegular),
                         [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------------------------------------
// Permission bits

class ReplacedFileMode : public ::testing::TestWithParam<mode_t> {};

TEST_P(ReplacedFileMode, IsKept) {
    tw::TempDir dir;
    const fs::path at = dir / "Orders.csv";
    tw::WriteFile(at, "older\r\n");
    ASSERT_EQ(::chmod(at.c_str(), GetParam()), 0);
    TOutputFile out(at.string());
    // While it is written, the temporary lets no one read it whom the older file kept out.
    EXPECT_EQ(ModeOf(out.TemporaryName()) & ~GetParam() & 077, 0U);
    out.Write("newer\r\n");
    out.Commit();
    EXPECT_EQ(tw::ReadFileText(at), "newer\r\n");
    // After Commit, the final file keeps exactly the permission bits the older file had, setting
    // aside only the temporary's own mode.
    EXPECT_EQ(ModeOf(at), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacedFileMode, ::testing::Values(0600, 0640, 0604, 0755, 0666));

TEST(NewFileMode, IsWhatAPlainCreateGives) {
    tw::TempDir dir;
    // With umask 027, a plain create with 0666 gives 0640. The output is built and committed
    // inside the block, so it is created under this mask before the old mask is restored.
    const mode_t mask = ::umask(027);
    {
        TOutputFile out((dir / "Orders.csv").string());
        out.Commit();
    }
    ::umask(mask);
    EXPECT_EQ(ModeOf(dir / "Orders.csv"), 0640U);
}

// ---------------------------------------------------------------------------------------------------------
// Temporaries: their names, and which of them a cleanup removes

TEST(TemporaryWriter, IsReadFromTheName) {
    const struct {
        const char* name;
        pid_t writer;
    } cases[] = {
        {".Orders.csv.corvane-partial-1234-abcdefgh", 1234},
        {".a.corvane-partial-b.corvane-partial-77-x", 77},
        {".Orders.csv.corvane-partial-abcdefgh", -1}, // the older form, without a process id
        {".Orders.csv.corvane-partial--abc", -1},
        {".Orders.csv.corvane-partial-0-abc", -1},
        {".Orders.csv.corvane-partial-12a-abc", -1},
        {".Orders.csv.corvane-partial-1234", -1},
        {".Orders.csv.corvane-partial-1234567890-a", -1},
        {"Orders.csv.corvane-partial-12-abc", -1}, // not hidden
        {".corvane-partial-12-abc", -1},
        {"Orders.csv", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TemporaryWriter(c.name), c.writer) << c.name;
    }
}

TEST(TemporaryName, CarriesTheWritersProcessId) {
    tw::TempDir dir;
    TOutputFile out((dir / "Orders.csv").string());
    const std::string name = fs::path(out.TemporaryName()).filename().string();
    EXPECT_EQ(name.rfind(".Orders.csv.corvane-partial-", 0), 0U) << name;
    // The id in a temporary's name is the id of the process that created it.
    EXPECT_EQ(TemporaryWriter(name), ::getpid());
}

// Only the first file qualifies for removal: it is hidden, its writer has ended, it is unlocked
// and it is a regular file. Each kept entry is annotated with its reason, the directory named like
// a temporary is kept too, and the count removed, 1, comes back as the child's exit status.
TEST(RemoveAbandonedTemporaries, RemovesOnlyWhatNoProcessCanStillWrite) {
    tw::TempDir dir;
    const std::string dead = std::to_string(EndedProcess());
    // The test's parent process is still running, so its id names a live writer.
    const std::string alive = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());
    const std::string abandoned = ".Orders.csv.corvane-partial-" + dead + "-aaaaaaaa";
    const std::string lockedByUs = ".Items.csv.corvane-partial-" + dead + "-bbbbbbbb";
    const std::vector<std::string> kept{
        ".Orders.csv.corvane-partial-" + alive + "-cccccccc", // its writer still runs
        ".Orders.csv.corvane-partial-" + self + "-dddddddd",  // this process's own
        lockedByUs,                                           // a process holds its lock
        ".Orders.csv.corvane-partial-eeeeeeee",               // no writer named: not provably abandoned
        "Orders.csv",
        "notes.corvane-partial-" + dead + "-ffffffff",
    };
    tw::WriteFile(dir / abandoned, "partial");
    for (const std::string& name : kept) {
        tw::WriteFile(dir / name, "keep");
    }
    fs::create_directory(dir / (".Sub.csv.corvane-partial-" + dead + "-gggggggg"));
    const int lock = ::open((dir / lockedByUs).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    // A child holds no lock of ours: it sees the lock as any other process would.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(static_cast<int>(RemoveAbandonedTemporaries(dir.Path().string())));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(lock);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    std::vector<std::string> expected = kept;
    expected.push_back(".Sub.csv.corvane-partial-" + dead + "-gggggggg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(EntryNames(dir.Path()), expected);
}

TEST(RemoveAbandonedTemporaries, OfAMissingDirectoryDoesNothing) {
    tw::TempDir dir;
    // A missing directory removes nothing and returns 0 rather than throwing.
    EXPECT_EQ(RemoveAbandonedTemporaries((dir / "missing").string()), 0U);
}

TEST(OutputFile, LeavesTheTemporariesOfOthersAlone) {
    tw::TempDir dir;
    const std::string other = ".Orders.csv.corvane-partial-" + std::to_string(EndedProcess()) + "-aaaaaaaa";
    tw::WriteFile(dir / other, "partial");
    {
        TOutputFile out((dir / "Orders.csv").string());
        out.Write("x");
        out.Commit();
    }
    // Committing through TOutputFile directly removes no one else's temporary, and it leaves none
    // of its own.
    EXPECT_EQ(EntryNames(dir.Path()), (std::vector<std::string>{other, "Orders.csv"}));
}

// ---------------------------------------------------------------------------------------------------------
// Targets

TEST(MemoryOutputTarget, KeepsCommittedOutputsOnly) {
    TMemoryOutputTarget target;
    EXPECT_FALSE(target.WritesFiles());
    {
        auto kept = target.Create("out/Orders.csv");
        kept->Write("a,b\r\n");
        kept->Write("1,2\r\n");
        auto dropped = target.Create("out/Items.csv");
        dropped->Write("lost");
        EXPECT_EQ(target.Open(), 2U);
        kept->Commit();
    }
    EXPECT_EQ(target.Open(), 0U);
    const std::map<std::string, std::string> expected{{"out/Orders.csv", "a,b\r\n1,2\r\n"}};
    EXPECT_EQ(target.Committed(), expected);
}

// The output destroyed without Commit leaves the older Items.csv unchanged and no temporary
// behind.
TEST(FileOutputTarget, CommitsUnderTheFinalNameAndAnAbandonedOutputLeavesTheOlderFile) {
    tw::TempDir dir;
    tw::WriteFile(dir / "Items.csv", "older\r\n");
    TFileOutputTarget target;
    EXPECT_TRUE(target.WritesFiles());
    {
        auto orders = target.Create((dir / "Orders.csv").string());
        orders->Write("a\r\n");
        orders->Commit();
        auto items = target.Create((dir / "Items.csv").string());
        items->Write("partial");
    }
    EXPECT_EQ(tw::ReadFileText(dir / "Orders.csv"), "a\r\n");
    EXPECT_EQ(tw::ReadFileText(dir / "Items.csv"), "older\r\n");
    EXPECT_EQ(EntryNames(dir.Path()), (std::vector<std::string>{"Items.csv", "Orders.csv"}));
}

// The first output in a directory removes the abandoned temporaries there. Later outputs in that
// directory do not look again, but the first output in another directory cleans that directory
// too.
TEST(FileOutputTarget, CleansEachDirectoryOnceAtItsFirstOutput) {
    tw::TempDir dir;
    tw::TempDir second;
    const std::string abandoned = ".Old.csv.corvane-partial-" + std::to_string(EndedProcess()) + "-aaaaaaaa";
    tw::WriteFile(dir / abandoned, "partial");
    TFileOutputTarget target;
    target.Create((dir / "Orders.csv").string())->Commit();
    EXPECT_FALSE(fs::exists(dir / abandoned));

    // Left after the directory was cleaned: this target lists it no more.
    tw::WriteFile(dir / abandoned, "partial");
    tw::WriteFile(second / abandoned, "partial");
    target.Create((dir / "Items.csv").string())->Commit();
    target.Create((second / "Items.csv").string())->Commit();
    EXPECT_TRUE(fs::exists(dir / abandoned));
    EXPECT_FALSE(fs::exists(second / abandoned));
}

TEST(FileOutputTarget, RefusesAFifo) {
    tw::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "Orders.csv").c_str(), 0644), 0);
    TFileOutputTarget target;
    // Create itself throws, before any write, and the FIFO stays in place.
    EXPECT_THROW(target.Create((dir / "Orders.csv").string()), EInOutError);
    EXPECT_EQ(KindOf(dir / "Orders.csv"), S_IFIFO);
}

TEST(StdoutOutputTarget, WritesEveryOutputToTheDescriptorInOrder) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::string read;
    // The thread drains the pipe during writing, because 100000 bytes can exceed a pipe's capacity
    // and the writes would otherwise block. It stops when the write end is closed.
    std::thread reader([&]() {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            read.append(buffer, static_cast<std::size_t>(n));
        }
    });
    {
        TStdoutOutputTarget target(pipeFds[1], "<pipe>");
        EXPECT_FALSE(target.WritesFiles());
        auto first = target.Create("Orders.csv");
        first->Write("a,b\r\n");
        first->Write(std::string(100000, 'x')); // more than the output's buffer
        first->Write("\r\n");
        first->Commit();
        auto second = target.Create("Items.csv");
        second->Write("c\r\n");
        second->Commit();
    }
    ::close(pipeFds[1]);
    reader.join();
    ::close(pipeFds[0]);
    // Both outputs must arrive complete and in order through the one descriptor.
    EXPECT_EQ(read, "a,b\r\n" + std::string(100000, 'x') + "\r\nc\r\n");
}

// Runs in a child, so that a SIGPIPE that got through would show as the child's end.
TEST(StdoutOutputTarget, AClosedPipeIsAWriteErrorAndNoSignal) {
    const pid_t child = ::fork();
    if (child == 0) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            ::_exit(10);
        }
        ::close(pipeFds[0]);
        TStdoutOutputTarget target(pipeFds[1], "<pipe>");
        auto out = target.Create("Orders.csv");
        try {
            out->Write("a\r\n");
            out->Commit();
        } catch (const EOutputWriteError& e) {
            sigset_t pending;
            sigpending(&pending);
            // A SIGPIPE left pending also fails the child, with exit code 11, as does a wrong code
            // or name.
            const bool left = sigismember(&pending, SIGPIPE) == 1;
            ::_exit(e.ErrorCode() == EPIPE && e.FileName() == "<pipe>" && !left ? 0 : 11);
        }
        ::_exit(12);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StdoutOutputTarget, AFullDeviceIsAWriteError) {
    // /dev/full opens for writing, but every write to it fails with ENOSPC.
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    TStdoutOutputTarget target(fd, "/dev/full");
    auto out = target.Create("Orders.csv");
    out->Write("a\r\n");
    if (const auto e = test::ExpectError<EOutputWriteError>([&] { out->Commit(); }, std::strerror(ENOSPC))) {
        EXPECT_EQ(e->ErrorCode(), ENOSPC);
        EXPECT_EQ(e->FileName(), "/dev/full");
    }
    ::close(fd);
}

} // namespace
} // namespace corvane
