// Finding and loading the databases that the command line names.

#include "cli/Commands.h"

#include "database/DatabaseList.h"
#include "database/Errors.h"
#include "database/OpenDatabase.h"
#include "database/PlatformFile.h"
#include "export/ExportRun.h"
#include "text/CaseFold.h"
#include "text/TextUtils.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>

namespace corvane {

// The DataEase program directory is sought among three candidates in this order: the override, the
// depath variable, then the program's own directory.
void LoadDatabase(TDEInfoRec& database, const std::string& argument, const std::string& depathOverride) {
    OpenDatabase(database, argument, {depathOverride, DEPathVariable(), ProgramDirectory()});
}

int PrintExportSummary(std::ostream& err, int exported, std::size_t total, const std::string& out,
                       std::int64_t records, const std::string& detail, int failed, bool stopped,
                       const std::string& prefix) {
    err << "corvane-cli: " << prefix << exported << " of " << total << " forms exported to " << out << " ("
        << records << " records" << detail << ")";
    if (failed != 0) {
        err << ", " << failed << " failed";
    }
    if (stopped) {
        err << ", the run stopped at that error";
    }
    err << "\n";
    // Only a failure raises the status; a stopped run with no failed form still returns 0.
    return failed == 0 ? 0 : 1;
}

std::string ProgramDirectory() {
    const std::string path = platform::ProgramPath();
    // With no separator in the path, npos + 1 wraps to 0 and the result is empty;
    // "/usr/bin/corvane-cli" gives "/usr/bin/".
    return path.substr(0, path.find_last_of(platform::kPathSeparators) + 1);
}

std::vector<TFoundDatabase> FindDatabasesBelow(const std::string& directory,
                                               std::vector<std::string>& problems) {
    namespace fs = std::filesystem;
    const std::string top = WithTrailingSeparator(directory);
    // The empty entry stands for top itself, so databases directly in it are found too.
    std::vector<std::string> directories{""}; // below top, each with a trailing separator
    std::error_code ec;
    fs::recursive_directory_iterator it(top, fs::directory_options::none, ec);
    if (ec) {
        // If the walk cannot even start, that one problem is reported and nothing is found.
        problems.push_back(directory + ": " + ec.message());
        return {};
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            // A failed step is recorded and the walk goes on with the next entry.
            problems.push_back(it->path().string() + ": " + ec.message());
            ec.clear();
            continue;
        }
        // Symbolic links to directories are not followed, so a link cannot make the search go round.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            // Kept relative in generic form with '/' separators, so "x\a\b" below top becomes
            // "a/b/".
            directories.push_back(WithTrailingSeparator(fs::relative(it->path(), top, ec).generic_string()));
        }
    }
    if (ec) {
        problems.push_back(directory + ": " + ec.message());
    }
    // Sorting gives path order; the empty entry sorts first, so top's own databases come before
    // any below it.
    std::sort(directories.begin(), directories.end());
    std::vector<TFoundDatabase> found;
    for (const std::string& below : directories) {
        std::vector<std::string> names;
        try {
            names = FindDictionaryFiles(top + below);
        } catch (const std::exception& error) {
            problems.push_back(DescribeError(error));
            continue;
        }
        for (const std::string& name : names) {
            TFoundDatabase database;
            database.Directory = top + below;
            database.DictionaryName = name;
            database.RelativeFile = below + name;
            // The trailing separator is dropped: "a/b/" gives "a/b".
            database.OutputPath = below.empty() ? std::string() : below.substr(0, below.size() - 1);
            if (below.empty() || names.size() > 1) {
                // A name with no dot keeps its whole name as stem.
                const std::string stem = name.substr(0, name.find_last_of('.'));
                database.OutputPath += (database.OutputPath.empty() ? "" : "/") + stem;
            }
            found.push_back(std::move(database));
        }
    }
    std::set<std::string> taken; // the folded output paths
    for (TFoundDatabase& database : found) {
        const std::string path = database.OutputPath;
        // Paths are compared case-folded, in path order: top's "RDRRAAAA" is taken first, so a
        // lone database in "rdrraaaa/" gets "rdrraaaa_2". If a suffixed path is itself taken, n
        // keeps rising until one is free.
        for (int n = 2; !taken.insert(FoldCaseUtf8(database.OutputPath)).second; ++n) {
            database.OutputPath = path + "_" + std::to_string(n);
            database.TakenOutputPath = path;
        }
    }
    return found;
}

} // namespace corvane
