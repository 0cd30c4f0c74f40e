/*
 * Finds a database's dictionary from a path that names either a directory or the dictionary file
 * itself. It then loads the dictionary and sets the database's DEPath from the given sources.
 * OpenDatabase chains these two steps. LoadDatabaseAt must call Load before SetDEPath, because the
 * DEPath it picks depends on the version read from the dictionary.
 */
#include "database/OpenDatabase.h"

#include "database/DatabaseList.h"
#include "database/Errors.h"
#include "database/PlatformFile.h"
#include "text/TextUtils.h"

#include <cstdlib>
#include <vector>

namespace corvane {

TDatabaseLocation LocateDatabase(const std::string& path) {
    if (path.empty()) {
        throw EDatabaseLocationError("no database given");
    }
    if (IsDirectory(path)) {
        const std::string directory = WithTrailingSeparator(path);
        // A directory must hold exactly one dictionary; none and several both throw.
        const std::vector<std::string> found = FindDictionaryFiles(directory);
        if (found.empty()) {
            throw EInOutError(kIOFileNotFound, "no DataEase dictionary (rdrr?aaa.dbm) in this directory",
                              path);
        }
        if (found.size() > 1) {
            std::string names;
            for (const std::string& name : found) {
                // The names are joined with ", ", for example "a.dbm, b.dbm".
                names += (names.empty() ? "" : ", ") + name;
            }
            throw EDatabaseLocationError(path + ": several databases in this directory (" + names +
                                         "); name the dictionary file");
        }
        return {directory, found.front()};
    }
    const std::size_t slash = path.find_last_of(kPathSeparator);
    TDatabaseLocation location;
    // A bare file name is taken from the current directory, "." followed by the separator.
    if (slash == std::string::npos) {
        location.Directory = std::string(".") + kPathSeparator;
        location.DictionaryName = path;
    } else {
        location.Directory = path.substr(0, slash + 1);
        location.DictionaryName = path.substr(slash + 1);
    }
    // The file must exist once resolved, but the location keeps the name as the caller gave it.
    if (!FileModificationTime(ResolveExistingPath(path))) {
        throw MakeIOError(ENOENT, path);
    }
    // "RDRRAAAA.DBM" has 12 characters, the most allowed.
    if (location.DictionaryName.size() > 12) {
        throw EDatabaseLocationError(path + ": a dictionary file name has at most 12 characters");
    }
    return location;
}

std::string DEPathForVersion(std::uint8_t version, const TDEPathSources& sources) {
    // Priority order: a given path wins; otherwise 4.x uses the variable and DfW7 uses the "7"
    // subdirectory of the program directory. Any other version gets "".
    if (!sources.Given.empty()) {
        return sources.Given;
    }
    if (version == kVersion4x) {
        return sources.Variable;
    }
    if (version == kVersionDfW7 && !sources.ProgramDirectory.empty()) {
        return WithTrailingSeparator(sources.ProgramDirectory) + "7" + kPathSeparator;
    }
    return {};
}

std::string DEPathVariable(const std::function<std::string(const char*)>& getEnv) {
    // The lower-case name is tried first; the upper-case one is used when the first is unset or
    // empty.
    std::string value = getEnv("depath");
    return value.empty() ? getEnv("DEPATH") : value;
}

std::string DEPathVariable() {
    return DEPathVariable([](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    });
}

void LoadDatabaseAt(TDEInfoRec& database, const TDatabaseLocation& location, const TDEPathSources& sources) {
    database.SetDirectory(location.Directory);
    database.SetDictionaryName(location.DictionaryName);
    // Load must come first, because it reads the version that DEPathForVersion needs.
    database.Load();
    database.SetDEPath(DEPathForVersion(database.GetVersion(), sources));
}

void OpenDatabase(TDEInfoRec& database, const std::string& path, const TDEPathSources& sources) {
    LoadDatabaseAt(database, LocateDatabase(path), sources);
}

} // namespace corvane
