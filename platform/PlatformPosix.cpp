/*
 * Implements the platform layer on POSIX systems, where a TFileHandle is simply a file descriptor
 * number. Most calls report failure as an errno value and success as 0. Opening calls report
 * failure as kNoFile, and queries report it as false or an empty string. A reader opens a file
 * with OpenForReading and then reads at absolute offsets with ReadAt. A writer uses CreateNewFile,
 * WriteAll, optionally StartWriteBack and SyncFile, and finally ReplaceByRename to put the file in
 * place. InstallInterruptCleanup stores one process-wide cleanup function, which the SIGINT and
 * SIGTERM handler runs before the process ends.
 */
#include "platform/Platform.h"

#include "platform/LocalePicture.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <langinfo.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace corvane::platform {

namespace {
// Converting a handle back is only a cast, because the handle holds the descriptor itself.
int Descriptor(TFileHandle file) {
    return static_cast<int>(file);
}
} // namespace

TFileHandle OpenForReading(const std::string& path, int& error, bool noFollow) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; O_NOCTTY: a terminal never becomes ours.
    int fd = -1;
    // The open is retried when a signal interrupts it. O_CLOEXEC keeps the descriptor out of
    // programs started by exec. With noFollow set, a symbolic link as the last path component
    // makes the open fail.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return kNoFile;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // If fstat fails, st stays zero-initialised, so S_ISDIR is false and fstat's errno is
        // reported. Both failure cases close the descriptor.
        error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return kNoFile;
    }
    // Reads wait as usual; only the open itself must not.
    const int flags = ::fcntl(fd, F_GETFL);
    // If F_GETFL fails, the descriptor is returned with O_NONBLOCK still set.
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

TFileHandle CreateNewFile(const std::string& path, int& error) {
    // O_EXCL makes the call fail with EEXIST if anything already has this name, a symbolic link
    // included. The mode 0666 is further reduced by the process umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        return kNoFile;
    }
    return fd;
}

int CloseFile(TFileHandle file) {
    return ::close(Descriptor(file)) == 0 ? 0 : errno;
}

int FileSize(TFileHandle file, std::int64_t& size) {
    struct stat st {};
    if (::fstat(Descriptor(file), &st) != 0) {
        return errno;
    }
    size = static_cast<std::int64_t>(st.st_size);
    return 0;
}

// pread leaves the descriptor's file offset alone, so reads at different positions on one handle
// do not disturb each other. Short reads are continued. A zero-byte read means end of file and
// returns what was read so far. For example, a 100-byte file read at pos 90 with count 20 gets 10
// bytes, then 0, and the call returns 10.
std::int64_t ReadAt(TFileHandle file, std::int64_t pos, void* buf, std::size_t count, int& error) {
    std::size_t done = 0;
    auto* out = static_cast<char*>(buf);
    while (done < count) {
        const ssize_t n = ::pread(Descriptor(file), out + done, count - done,
                                  static_cast<off_t>(pos) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// Unlike ReadAt, this writes at the descriptor's current offset. A write that returns 0 is
// reported as ENOSPC rather than looping forever.
int WriteAll(TFileHandle file, const void* buf, std::size_t count) {
    const auto* in = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(Descriptor(file), in + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return ENOSPC;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Where sync_file_range exists, this starts writing the range to disk without waiting; its result
// is not checked. Elsewhere the call does nothing, and SyncFile does all the work.
void StartWriteBack(TFileHandle file, std::int64_t pos, std::int64_t count) {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(Descriptor(file), static_cast<off_t>(pos), static_cast<off_t>(count),
                      SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
    (void)pos;
    (void)count;
#endif
}

int SyncFile(TFileHandle file) {
    // EINVAL and EROFS mean the descriptor cannot be synced at all (a pipe, a socket, a read-only
    // file system), so they count as success.
    if (::fsync(Descriptor(file)) != 0 && errno != EINVAL && errno != EROFS) {
        return errno;
    }
    return 0;
}

bool IsRegularFile(TFileHandle file) {
    struct stat st {};
    return ::fstat(Descriptor(file), &st) == 0 && S_ISREG(st.st_mode);
}

int SetPermissions(TFileHandle file, int mode) {
    // File systems without permission bits, and files the process does not own, give these errors;
    // the file is left as it is and 0 is returned.
    if (::fchmod(Descriptor(file), static_cast<mode_t>(mode)) != 0 && errno != EPERM && errno != ENOTSUP &&
        errno != EOPNOTSUPP) {
        return errno;
    }
    return 0;
}

int WriteToDescriptor(int descriptor, const void* buf, std::size_t count) {
    // SIGPIPE is held back for this thread while it writes, so that a reader that went away gives EPIPE; a
    // SIGPIPE the write raised is then taken off again.
    sigset_t pipeSignal;
    sigset_t oldMask;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &oldMask);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already pending before the write is not consumed, so it is still
    // delivered once the old mask is restored.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    const int error = WriteAll(descriptor, buf, count);
    if (error == EPIPE && !wasPending) {
        // A zero timeout makes sigtimedwait only take the SIGPIPE that is already pending, never
        // wait for one.
        const timespec now{0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    return error;
}

// LOCK_NB makes the call return false at once when another open file holds the lock. The lock
// lasts until every descriptor of this open file is closed.
bool TryLockFile(TFileHandle file) {
    return ::flock(Descriptor(file), LOCK_EX | LOCK_NB) == 0;
}

// stat follows symbolic links. When it fails, every field keeps its default and Exists stays
// false.
TFileStatus StatusOf(const std::string& path) {
    TFileStatus status;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        status.Exists = true;
        status.IsDirectory = S_ISDIR(st.st_mode);
        status.IsRegular = S_ISREG(st.st_mode);
        status.Kind = S_ISREG(st.st_mode)                          ? TFileKind::Regular
                      : S_ISDIR(st.st_mode)                        ? TFileKind::Directory
                      : S_ISFIFO(st.st_mode)                       ? TFileKind::Fifo
                      : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? TFileKind::Device
                      : S_ISSOCK(st.st_mode)                       ? TFileKind::Socket
                                                                   : TFileKind::Other;
        // Only the nine rwx bits are kept; setuid, setgid and sticky are dropped.
        status.Permissions = static_cast<int>(st.st_mode & 0777);
        status.ModificationTime = st.st_mtim.tv_sec;
        status.ModificationNanoseconds = st.st_mtim.tv_nsec;
    }
    return status;
}

int WriteAccess(const std::string& path) {
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

// Entering a directory needs search (execute) permission as well as the path being a directory.
bool CanEnterDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Names are appended to whatever the vector already holds, in readdir's unsorted order. readdir
// returns null both at the end and on an error, and either ends the loop.
int ListDirectory(const std::string& directory, std::vector<std::string>& names) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        return errno;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return 0;
}

int CreateDirectories(const std::string& directory) {
    std::error_code error;
    // A directory that already exists is not an error.
    std::filesystem::create_directories(directory, error);
    return error ? error.value() : 0;
}

int ReplaceByRename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    // The new name is on the disk once the directory that holds it is.
    const std::size_t slash = to.find_last_of('/');
    // The directory keeps its trailing slash: "a/b/c.txt" gives "a/b/", "/c" gives "/", and
    // "c.txt" gives ".".
    const std::string dir = slash == std::string::npos ? std::string(".") : to.substr(0, slash + 1);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    // The rename has already happened, so a failure to sync the directory does not change the
    // result.
    return 0;
}

int RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

// Only unlink is called, which may be used inside a signal handler such as the cleanup run by
// CleanUpAndEnd.
void RemoveFileInHandler(const char* path) {
    ::unlink(path);
}

std::string CanonicalPath(const std::string& path) {
    // With a null buffer, realpath allocates the result, and it must be released with free. A path
    // that does not exist gives an empty string.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return {};
    }
    std::string result = real;
    std::free(real);
    return result;
}

bool FileIdentityOf(const std::string& path, TFileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    // Device and inode together identify one file whatever name reaches it, including hard links
    // and symbolic links.
    identity.Device = static_cast<std::uint64_t>(status.st_dev);
    identity.File = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

std::string ProgramPath() {
    std::string path(PATH_MAX, '\0');
    // /proc/self/exe exists on Linux. readlink writes no terminating zero, so the string is cut to
    // the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) {
        return {};
    }
    path.resize(static_cast<std::size_t>(n));
    return path;
}

long ProcessId() {
    return static_cast<long>(::getpid());
}

bool ProcessExists(long pid) {
    // Signal 0 only checks that the process exists. EPERM means it exists but belongs to someone
    // else. A pid of 0 or less would address process groups, so it is rejected.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

namespace {
// There is one cleanup function per process: InstallInterruptCleanup sets it, and CleanUpAndEnd
// reads it.
void (*gInterruptCleanup)() = nullptr;

extern "C" void CleanUpAndEnd(int signalNumber) {
    if (gInterruptCleanup != nullptr) {
        gInterruptCleanup();
    }
    // The handler was installed with SA_RESETHAND: the signal's usual action now ends the process.
    ::raise(signalNumber);
}
} // namespace

void InstallInterruptCleanup(void (*cleanup)()) {
    gInterruptCleanup = cleanup;
    ::signal(SIGXFSZ, SIG_IGN);
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        if (::sigaction(signalNumber, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue; // started to ignore it (a background job): it stays ignored
        }
        struct sigaction action {};
        action.sa_handler = CleanUpAndEnd;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND restores the default action once the handler runs, so the raise in
        // CleanUpAndEnd ends the process with that signal as its cause.
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

std::string EnvironmentVariable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and one set to an empty value both give an empty string.
    return value ? std::string(value) : std::string();
}

int SetEnvironmentValue(const char* name, const std::string& value) {
    return ::setenv(name, value.c_str(), 1) == 0 ? 0 : errno;
}

std::string UserHomeDirectory() {
    // The home directory comes from the password database, not from the HOME variable. A user with
    // no entry gives an empty string.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    return {};
}

std::string SpecialFolder(int /*csidl*/) {
    // No special folders here: the caller picks the XDG directories.
    return {};
}

std::string ShortDateFormat() {
    // The answer follows the LC_TIME category of the locale the program has selected with
    // setlocale.
    const char* format = ::nl_langinfo(D_FMT);
    return format != nullptr ? format : "";
}

std::string FormatDate(const std::string& format, int year, int month, int day) {
    const std::tm date = CalendarTm(year, month, day);
    char buffer[256];
    // strftime returns 0 when the result would not fit in 256 bytes, giving an empty string.
    const std::size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &date);
    return std::string(buffer, n);
}

std::string TimeFormat() {
    const char* format = ::nl_langinfo(T_FMT);
    return format != nullptr ? format : "";
}

bool LocalTime(std::time_t t, std::tm& local) {
    return ::localtime_r(&t, &local) != nullptr;
}

bool IsTerminal(int stream) {
    return ::isatty(stream) == 1;
}

TTerminal PrepareTerminal(int stream) {
    if (!IsTerminal(stream)) {
        return TTerminal::None;
    }
    const char* term = std::getenv("TERM");
    // Only TERM=dumb means plain output; an unset TERM on a terminal still gets escape sequences.
    return term != nullptr && std::strcmp(term, "dumb") == 0 ? TTerminal::Plain : TTerminal::Escapes;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // On POSIX the arguments are already byte strings, so they are copied unchanged.
    return std::vector<std::string>(argv, argv + argc);
}

bool OpenInFileManager(const std::string& folder) {
    // Everything the children need is ready before fork: after it, in a process with threads, only
    // async-signal-safe calls are allowed. The grandchild is adopted by init, so no zombie is left behind.
    std::string program = "xdg-open";
    std::string argument = folder;
    char* argv[] = {program.data(), argument.data(), nullptr};
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execvp(argv[0], argv);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Success only means the intermediate child managed to fork; whether xdg-open itself worked is
    // not reported.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace corvane::platform
