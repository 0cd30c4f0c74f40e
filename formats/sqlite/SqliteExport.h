#pragma once
// Writing a whole database (or some of its forms) into one SQLite file: a table per form, a typed column per
// exported field, and the table "_forms" describing what was written.

#include "database/DEInfoRec.h"
#include "export/ExportRun.h"
#include "export/OutputFile.h"
#include "text/CodePage.h"

#include <string>
#include <vector>

namespace corvane {

// The table that describes the exported forms: one row per form entry found, with the form's name, its
// table (NULL for a form without exported fields, which gets none), its data file, the records written,
// the database's version code and the code page of the text.
inline constexpr std::string_view kFormsTable = "_forms";

// SQLite refused a statement while the file was written.
class ESqliteError : public EOutputWriteError {
public:
    using EOutputWriteError::EOutputWriteError;
};

// The table name of a form: its name in UTF-8, made unique among the tables written before it (compared
// without regard to ASCII case) by "_2", "_3" ...; a name that SQLite reserves ("sqlite_...") or that
// equals "_forms" is written with a leading "_" first, an empty name as "form".
std::string SqliteTableName(const std::string& utf8Name, std::vector<std::string>& taken);

// Adds the SQLite format to registry: one table per form, typed columns, the table "_forms" listing each
// form of the plan (a failed one with its error in the column "error").
void RegisterSqliteFormat(TFormatRegistry& registry);

} // namespace corvane
