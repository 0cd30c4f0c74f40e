#pragma once
// Loading a whole database (or some of its forms) straight into a database server through ODBC: a table per
// form with the server's own types, then the tables "_forms" and "_rejected" as in the SQLite file. The
// destination is a connection string ("DSN=Sales", "DRIVER={...};SERVER=...").

#include "export/ExportOptions.h"
#include "export/FormatRegistry.h"
#include "export/OutputFile.h"

#include <string>

namespace corvane {

// The format's word.
inline constexpr TOutputFormat kOdbcFormat{"odbc"};

// The driver manager, the driver or the server refused a call; the error's file name is the connection
// string without its password.
class EOdbcError : public EOutputWriteError {
public:
    using EOutputWriteError::EOutputWriteError;
};

// Adds the ODBC format to registry: one table per form in the database that the connection string names,
// each form in a transaction of its own, and the tables "_forms" and "_rejected" after the last form. Tables
// that exist already are replaced only with TExportOptions::DropTables; otherwise the run refuses before it
// writes anything.
void RegisterOdbcFormat(TFormatRegistry& registry);

} // namespace corvane
