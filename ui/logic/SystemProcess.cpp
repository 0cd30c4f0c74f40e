/*
 * Supplies the window logic with the real process surroundings: environment variables, the program
 * and home directories, whether a directory can be entered, and opening a folder in the file
 * manager, mostly by passing through to the environment and platform helpers. The settings file is
 * decided once, at construction, and kept in settingsFileName_.
 */
#include "ui/logic/SystemProcess.h"

#include "environment/Environment.h"
#include "text/TextUtils.h"

#include "platform/Platform.h"

#include <filesystem>

namespace corvane::ui {

namespace fs = std::filesystem;

namespace {
// True only when platform::WriteAccess reports 0 for path.
bool Writable(const std::string& path) {
    return platform::WriteAccess(path) == 0;
}
} // namespace

std::string SettingsFileFor(const std::string& programDirectory,
                            const std::function<std::string(const char*)>& getEnv) {
    if (!programDirectory.empty()) {
        const std::string dir = WithTrailingSeparator(programDirectory);
        const std::string beside = dir + "corvane.ini";
        std::error_code ignored;
        // Errors from is_directory land in ignored, so a missing or unreadable directory counts as
        // not being a build tree.
        if (Writable(beside) || (fs::is_directory(dir + "CMakeFiles", ignored) && Writable(dir))) {
            return beside;
        }
    }
    const std::string config = GetSpecialFolder(0, kCsidlAppData, getEnv);
    if (config.empty()) {
        // A bare name, which resolves against the current directory when opened.
        return "corvane.ini";
    }
    const std::string dir = JoinPath(config, "corvane");
    std::error_code ignored;
    // A failure to create the directory is ignored here and shows only when the file is opened.
    fs::create_directories(dir, ignored);
    return JoinPath(dir, "corvane.ini");
}

// An empty name is replaced by SettingsFileFor's choice, with the default environment lookup.
TSystemProcess::TSystemProcess(std::string settingsFileName)
    : settingsFileName_(settingsFileName.empty() ? SettingsFileFor(Environment.ProgramDirectory)
                                                 : std::move(settingsFileName)) {}

std::string TSystemProcess::GetEnv(const std::string& name) const {
    return GetEnvironmentVariable(name.c_str());
}

std::string TSystemProcess::ProgramDirectory() const {
    return Environment.ProgramDirectory;
}

std::string TSystemProcess::HomeDirectory() const {
    const std::string home = corvane::HomeDirectory();
    // With no home known, the answer is a lone separator rather than an empty string.
    return home.empty() ? std::string(1, kPathSeparator) : WithTrailingSeparator(home);
}

bool TSystemProcess::CanEnterDirectory(const std::string& dir) const {
    return platform::CanEnterDirectory(dir);
}

bool TSystemProcess::OpenFolder(const std::string& folder) const {
    return platform::OpenInFileManager(folder);
}

} // namespace corvane::ui
