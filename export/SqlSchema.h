#pragma once
// The tables of the SQL formats (the SQLite file, the PostgreSQL script): table and column names, the
// declared type of each column, and the CREATE TABLE statements alone, for a schema without data.

#include "database/DEInfoRec.h"
#include "export/ExportRun.h"
#include "export/TypedExport.h"
#include "text/CodePage.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The table that lists the exported forms in the SQL formats and the workbook's sheet of the same name.
inline constexpr std::string_view kFormsTableName = "_forms";
// The table (workbook: sheet) of the values that went in as NULL because their column cannot hold them.
inline constexpr std::string_view kRejectedTableName = "_rejected";

// PostgreSQL keeps the first 63 bytes of a longer identifier.
inline constexpr std::size_t kPostgreSqlNameBytes = 63;

// name between double quotes, each double quote doubled.
std::string QuoteSqlIdentifier(std::string_view name);
// Appends name between double quotes, each double quote doubled, to out.
void AppendQuotedSqlIdentifier(std::string& out, std::string_view name);
// Appends table quoted, after schema quoted and "." unless schema is empty, to out.
void AppendQualifiedTable(std::string& out, std::string_view schema, std::string_view table);

// The first maxBytes bytes of a UTF-8 name (a view of it), cut before a character that would not fit whole.
std::string_view CutUtf8(std::string_view name, std::size_t maxBytes);

// The table name of a form: its name in UTF-8, made unique among the names taken before it (compared
// without regard to ASCII case) by "_2", "_3" ...; a name that SQLite reserves ("sqlite_...") or that equals
// "_forms" or "_rejected" is written with a leading "_" first, an empty name as "form", a NUL byte as "_".
// With maxBytes (0: no limit) the name, suffix included, is cut to that many bytes. The result is added to
// taken.
std::string UniqueTableName(const std::string& utf8Name, std::vector<std::string>& taken,
                            std::size_t maxBytes = 0);

// The column names of a form's table for a server that keeps maxBytes of a name: the names of form.Columns
// cut to maxBytes and made unique again (ASCII case ignored) by "_2", "_3" ...; the deleted flag's column
// last when form.WithDeleted. A name that needs no change is a view of the column's own, so the form's
// columns must outlive the names.
class TSqlColumnNames {
public:
    TSqlColumnNames(const TTypedForm& form, std::size_t maxBytes);
    TSqlColumnNames(const TSqlColumnNames&) = delete;
    TSqlColumnNames& operator=(const TSqlColumnNames&) = delete;

    const std::vector<std::string_view>& Names() const { return names_; }

private:
    std::vector<std::string> changed_; // the names that had to change; reserved whole, so they stay in place
    std::vector<std::string_view> names_;
};

enum class TSchemaDialect { PostgreSql, Sqlite };

// The DDL of the tables that an export of plan writes, texts converted from codePage (Raw: latin1): for
// SQLite the CREATE TABLE statements of the SQLite file (the forms table last, as there), for PostgreSQL
// those of the script, in the schema options.Schema (created if missing) and after DROP TABLE IF EXISTS
// with options.DropTables. Each statement ends in ";" and a line end. Items that name no form, and forms
// without exported fields (they get no table), are left out. Throws what reading a form's fields throws.
void WriteSchema(const TExportPlan& plan, TSchemaDialect dialect, TCodePage codePage,
                 const TExportOptions& options, std::string& out);

// The statements that create one form's table in PostgreSQL (a DROP first with dropTable); qualifiedTable
// is the table's name already quoted (and schema-qualified), columnNames from TSqlColumnNames.
void AppendPostgreSqlCreateTable(std::string& out, std::string_view qualifiedTable, const TTypedForm& form,
                                 const std::vector<std::string_view>& columnNames, bool dropTable);

// The statements that create the forms table in PostgreSQL.
void AppendPostgreSqlFormsTable(std::string& out, std::string_view qualifiedTable, bool dropTable);
// The statements that create the table of rejected values in PostgreSQL.
void AppendPostgreSqlRejectedTable(std::string& out, std::string_view qualifiedTable, bool dropTable);

// The CREATE TABLE statements (without ";") of the forms table and the rejected values' table of the SQLite
// file.
inline constexpr std::string_view kSqliteFormsTable =
    "CREATE TABLE \"_forms\" (\"form_name\" TEXT NOT NULL, \"table_name\" TEXT, \"data_file\" TEXT, "
    "\"record_count\" INTEGER NOT NULL, \"version\" INTEGER NOT NULL, \"code_page\" TEXT NOT NULL, \"error\" "
    "TEXT, \"selection\" TEXT NOT NULL, \"rejected_count\" INTEGER NOT NULL, \"warning\" TEXT, "
    "\"undefined_byte_texts\" INTEGER NOT NULL)";
inline constexpr std::string_view kSqliteRejectedTable =
    "CREATE TABLE \"_rejected\" (\"form_name\" TEXT NOT NULL, \"table_name\" TEXT, \"record\" INTEGER NOT "
    "NULL, \"field_name\" TEXT NOT NULL, \"stored_text\" TEXT NOT NULL, \"reason\" TEXT NOT NULL)";

} // namespace corvane
