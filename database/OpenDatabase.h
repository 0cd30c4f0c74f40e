#pragma once
// Opening a database named by a path, as every front end does: the dictionary file or the directory that
// holds it, then the DataEase program directory by the database's version.

#include "database/DEInfoRec.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace corvane {

// A path that names no single database: empty, a directory holding several dictionaries, or a dictionary
// name longer than 12 characters. The message names the path.
class EDatabaseLocationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a database named by a path lies.
struct TDatabaseLocation {
    std::string Directory; // with a trailing separator
    std::string DictionaryName;
};

// Resolves path, a dictionary file or a directory that holds exactly one, to its directory and dictionary
// name. Throws EInOutError (code 2, naming the path) for a path that does not exist or a directory without a
// dictionary ("no DataEase dictionary (rdrr?aaa.dbm) in this directory"), the EInOutError of a directory that
// cannot be listed, and EDatabaseLocationError otherwise.
TDatabaseLocation LocateDatabase(const std::string& path);

// Where the DataEase program directory of a database comes from.
struct TDEPathSources {
    std::string Given;    // given by the user (--depath, depath=): used for every version when not empty
    std::string Variable; // the "depath" variable of the environment: version 3
    std::string
        ProgramDirectory; // version 7 takes this directory followed by "7" and a separator; none if empty
};

// The DataEase program directory of a database of version: Given when set; else version 3 the variable,
// version 7 the program directory followed by "7" and a separator, any other version none.
std::string DEPathForVersion(std::uint8_t version, const TDEPathSources& sources);

// The value of the DataEase program directory variable: "depath", or "DEPATH" when that is unset or empty
// (Windows does not tell the two apart). getEnv gives a variable's value, empty when unset.
std::string DEPathVariable(const std::function<std::string(const char*)>& getEnv);
// The same from the process environment.
std::string DEPathVariable();

// Loads the database at location into database and sets its DataEase program directory by its version.
// Throws what TDEInfoRec::Load throws.
void LoadDatabaseAt(TDEInfoRec& database, const TDatabaseLocation& location, const TDEPathSources& sources);

// LocateDatabase and LoadDatabaseAt in one: the database named by path, loaded, with its DataEase program
// directory set.
void OpenDatabase(TDEInfoRec& database, const std::string& path, const TDEPathSources& sources);

} // namespace corvane
