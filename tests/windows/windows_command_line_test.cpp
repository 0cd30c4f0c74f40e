// corvane-cli.exe as a Windows shell starts it: a command line in UTF-16 with letters that no ANSI code page
// holds all of, "/?", and what it writes where its standard error is a file or a console.

#include "formats/Formats.h"
#include "platform/Platform.h"
#include "platform/WideText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The result of one run; Status starts at 1, so a process that never started fails the tests'
// check for 0, and Output holds the raw bytes of the shared output file without any decoding.
struct TRun {
    DWORD Status = 1;
    std::string Output; // standard output and standard error, as written
};

// A directory of its own, removed afterwards.
class TWideTempDir {
public:
    // The name joins this process's id and the millisecond tick count, so separate test processes,
    // or directories made at different ticks, get distinct names; the path stays wide so it can
    // hold letters outside the ANSI code page.
    TWideTempDir() {
        wchar_t base[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, base);
        path_ = fs::path(base) / (L"corvane-cmd-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(::GetTickCount64()));
        fs::create_directories(path_);
    }
    ~TWideTempDir() {
        // A failure to remove goes into ignored, so the destructor never throws; whatever cannot
        // be removed stays in the temporary folder.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Runs corvane-cli.exe with arguments (each quoted), its standard output and error into one file.
TRun RunCli(const std::vector<std::wstring>& arguments, const fs::path& outputFile) {
    // One UTF-16 command line is built: the program path and each argument wrapped in double
    // quotes, so an argument with spaces, such as "Daten Müller ...", reaches the program as one
    // argument.
    std::wstring command = L"\"" + platform::WideFromPath(CORVANE_CLI_PATH) + L"\"";
    for (const std::wstring& argument : arguments) {
        command += L" \"" + argument + L"\"";
    }
    // The handle is made inheritable, and CreateProcessW below is told to inherit handles; both
    // are needed for the child to write through the handles placed in STARTUPINFO.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE output =
        ::CreateFileW(outputFile.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(output, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // STARTF_USESTDHANDLES makes the child use these three handles: input is this process's own,
    // while output and error share one handle, so their text lands in one file in the order
    // written.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION info{};
    TRun run;
    // CreateProcessW may modify its command line, so it gets the string's writable buffer; the
    // wait lasts at most 120000 ms, two minutes.
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &info)) {
        ::WaitForSingleObject(info.hProcess, 120000);
        ::GetExitCodeProcess(info.hProcess, &run.Status);
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
    } else {
        ADD_FAILURE() << "corvane-cli.exe did not start: " << ::GetLastError();
    }
    ::CloseHandle(output);
    // The file is read back only after the child has ended and this side's handle is closed, and
    // in binary, so "\r\n" line ends stay as written.
    std::ifstream in(outputFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    run.Output = text.str();
    return run;
}

std::string FirstBytes(const fs::path& file, std::size_t count) {
    std::ifstream in(file, std::ios::binary);
    // Reads at most count bytes, then cuts the string to what was actually read, so a shorter file
    // gives a shorter string rather than trailing zeros.
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

TEST(WindowsCommandLine, ExportsBetweenPathsOfLettersBeyondTheAnsiCodePageInEveryFormat) {
    TWideTempDir dir;
    // Letters of German, Polish and Greek: no single ANSI code page holds them all.
    const std::wstring letters = L"M\u00FCller \u0141\u00F3d\u017A \u03A9";
    // The v5 sample is copied under a name holding the letters, so the program must open a
    // database whose path no ANSI code page can represent.
    const fs::path database = dir.Path() / (L"Daten " + letters);
    fs::copy(fs::path(platform::WideFromPath(CORVANE_SOURCE_DIR)) / L"examples" / L"v5", database,
             fs::copy_options::recursive);
    // Not created here: the first export must create it.
    const fs::path exports = dir.Path() / (L"Export " + letters); // made by the export

    for (const TFormat& format : BuildFormats().Formats()) {
        if (format.Connects) {
            continue; // its output is a connection string, loaded by its own test into a server
        }
        const std::string word(format.Format.Word());
        SCOPED_TRACE(word);
        const std::wstring wideWord = platform::WideFromPath(word);
        // A one-file format writes "Kunden <letters>.<extension>" under exports; any other format
        // gets a directory named after its format word.
        const fs::path out = format.IsOneFile()
                                 ? exports / (L"Kunden " + letters + L"." +
                                              platform::WideFromPath(std::string(format.Extension)))
                                 : exports / wideWord;
        // Each format's combined output goes to its own "output-<word>.txt" in dir; these are
        // files, so the directory check at the end passes over them.
        const TRun run = RunCli({L"export", database.wstring(), L"-F", wideWord, L"-o", out.wstring(),
                                 L"--depath", (database / L"depath").wstring()},
                                dir.Path() / (L"output-" + wideWord + L".txt"));
        EXPECT_EQ(run.Status, 0u) << run.Output;
        // The summary names the output as given, in UTF-8; a file is no console, so no escape sequence.
        EXPECT_NE(run.Output.find(platform::PathFromWide(out.wstring())), std::string::npos) << run.Output;
        EXPECT_EQ(run.Output.find('\033'), std::string::npos) << run.Output;
        if (format.IsOneFile()) {
            ASSERT_TRUE(fs::is_regular_file(out)) << run.Output;
            if (word == "sqlite") {
                // The SQLite header is "SQLite format 3" followed by a NUL; the length 16 keeps
                // that NUL in the expected string, which a constructor from the bare literal would
                // stop before.
                EXPECT_EQ(FirstBytes(out, 16), std::string("SQLite format 3\0", 16));
            } else if (word == "xlsx") {
                // An xlsx file is a ZIP archive, and every ZIP archive begins with "PK".
                EXPECT_EQ(FirstBytes(out, 2), "PK");
            } else {
                EXPECT_GT(fs::file_size(out), 0u);
            }
        } else {
            ASSERT_TRUE(fs::is_directory(out)) << run.Output;
            std::vector<std::wstring> files;
            for (const auto& entry : fs::directory_iterator(out)) {
                files.push_back(entry.path().filename().wstring());
                EXPECT_GT(fs::file_size(entry.path()), 0u);
            }
            EXPECT_FALSE(files.empty());
        }
    }
    // Nothing went to a folder of a garbled name beside them.
    std::vector<std::wstring> entries;
    // Only directories are gathered; a third one, such as a folder whose name lost the letters,
    // makes the comparison below fail.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        if (entry.is_directory()) {
            entries.push_back(entry.path().filename().wstring());
        }
    }
    // Sorted because directory_iterator has no set order; "Daten ..." then comes before "Export
    // ...".
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"Daten " + letters, L"Export " + letters}));
}

TEST(WindowsCommandLine, SlashQuestionMarkPrintsTheHelpWithinEightyColumns) {
    TWideTempDir dir;
    const TRun help = RunCli({L"/?"}, dir.Path() / L"help.txt");
    EXPECT_EQ(help.Status, 0u);
    // rfind with position 0 can only match at the start, so this checks that the output begins
    // with the usage line.
    EXPECT_EQ(help.Output.rfind("usage: corvane-cli COMMAND", 0), 0u) << help.Output;
    const TRun exportHelp = RunCli({L"export", L"/?"}, dir.Path() / L"export-help.txt");
    EXPECT_EQ(exportHelp.Status, 0u);
    EXPECT_EQ(exportHelp.Output.rfind("usage: corvane-cli export", 0), 0u) << exportHelp.Output;
    for (const std::string& text : {help.Output, exportHelp.Output}) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // A "\r" left by a "\r\n" line end is dropped before measuring; size() counts bytes,
            // so a non-ASCII letter counts as more than one column.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            EXPECT_LE(line.size(), 79u) << line;
        }
    }
}

// Standard error of this process set to handle while the test looks at it.
class TStandardErrorAs {
public:
    // Replaces this process's standard error handle for the object's lifetime and puts the old one
    // back on destruction; it closes neither handle.
    explicit TStandardErrorAs(HANDLE handle) : old_(::GetStdHandle(STD_ERROR_HANDLE)) {
        ::SetStdHandle(STD_ERROR_HANDLE, handle);
    }
    ~TStandardErrorAs() { ::SetStdHandle(STD_ERROR_HANDLE, old_); }

private:
    HANDLE old_;
};

TEST(WindowsConsole, AConsoleIsSwitchedToEscapeSequencesAndAPipeOrAFileIsNoTerminal) {
    // CONOUT$ opens the screen buffer of the console attached to this process; it fails when there
    // is none to reach.
    HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    bool allocated = false;
    // A process started with its output in pipes may still be attached to a console that offers no screen:
    // it is given one of its own.
    if (console == INVALID_HANDLE_VALUE && (::AllocConsole() || (::FreeConsole() && ::AllocConsole()))) {
        allocated = true;
        console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ASSERT_NE(console, INVALID_HANDLE_VALUE) << "no console could be made";
    DWORD mode = 0;
    ASSERT_TRUE(::GetConsoleMode(console, &mode));
    ::SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING));
    {
        const TStandardErrorAs standardError(console);
        EXPECT_EQ(platform::PrepareTerminal(2), platform::TTerminal::Escapes);
        DWORD now = 0;
        ASSERT_TRUE(::GetConsoleMode(console, &now));
        EXPECT_NE(now & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0u) << "the console was switched";
        // With the mode already on, a second call must still report Escapes.
        EXPECT_EQ(platform::PrepareTerminal(2), platform::TTerminal::Escapes) << "again: no change";
    }
    ::SetConsoleMode(console, mode);
    ::CloseHandle(console);
    if (allocated) {
        ::FreeConsole();
    }

    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    // An anonymous pipe has no console mode, so with it as standard error PrepareTerminal must
    // report None.
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    {
        const TStandardErrorAs standardError(writeEnd);
        EXPECT_EQ(platform::PrepareTerminal(2), platform::TTerminal::None) << "a pipe";
    }
    ::CloseHandle(readEnd);
    ::CloseHandle(writeEnd);

    TWideTempDir dir;
    // The file is opened with no sharing; as standard error it too must report None.
    const HANDLE file = ::CreateFileW((dir.Path() / L"err.txt").wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        const TStandardErrorAs standardError(file);
        EXPECT_EQ(platform::PrepareTerminal(2), platform::TTerminal::None) << "a file";
    }
    ::CloseHandle(file);
}

} // namespace
} // namespace corvane
