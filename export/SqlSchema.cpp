/*
 * Builds the SQL table definitions for the export: it quotes identifiers, cuts UTF-8 names to a
 * byte limit and makes table and column names unique. UniqueName is the shared step. It tries the
 * base name, then adds "_2", "_3" ... and cuts the base so that the name and its suffix fit
 * together. WriteSchema drives the rest. For PostgreSQL it writes the optional schema, then the
 * _forms and _rejected tables, then one table per form. For SQLite it writes the form tables first
 * and the two fixed tables last. A single taken list is shared by all forms of a run, so a table's
 * suffix depends on the order of the plan.
 */
#include "export/SqlSchema.h"

#include "export/DataFile.h"
#include "text/NameKeys.h"
#include "text/TextUtils.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace corvane {

namespace {

// Compared through SameNameKey, so "sqlite_" and any other ASCII casing of it match too.
constexpr std::string_view kSqliteReservedPrefix = "SQLITE_";

// A linear scan: each form's table name is checked against every name taken before it.
bool IsTakenName(const std::vector<std::string>& taken, std::string_view candidate) {
    return std::any_of(taken.begin(), taken.end(),
                       [candidate](const std::string& t) { return SameNameKey(t, candidate); });
}

// base, or base with "_2", "_3" ... that isTaken refuses; base is cut so that name and suffix fit maxBytes
// (0: no limit).
template <class IsTaken>
std::string UniqueName(std::string_view base, IsTaken isTaken, std::size_t maxBytes) {
    // Each suffix length gets its own cut. Example: with base "orders" and maxBytes 4, the first
    // try is "orde"; if that is taken, suffix "_2" leaves 2 bytes and gives "or_2".
    const auto stem = [base, maxBytes](std::size_t suffixBytes) {
        return maxBytes == 0 ? base : CutUtf8(base, maxBytes - suffixBytes);
    };
    std::string name(stem(0));
    // Each try is rebuilt from base, not from the last name. This way "_10" replaces "_9" instead
    // of being appended after it.
    for (int n = 2; isTaken(name); ++n) {
        char suffix[16] = "_";
        const std::size_t suffixBytes =
            static_cast<std::size_t>(std::to_chars(suffix + 1, std::end(suffix), n).ptr - suffix);
        name.assign(stem(suffixBytes));
        name.append(suffix, suffixBytes);
    }
    return name;
}

// The statement that drops qualifiedTable when it exists.
void AppendDropTable(std::string& out, std::string_view qualifiedTable) {
    out += "DROP TABLE IF EXISTS ";
    out += qualifiedTable;
    out += ";\n";
}

} // namespace

std::string QuoteSqlIdentifier(std::string_view name) {
    std::string quoted;
    AppendQuotedSqlIdentifier(quoted, name);
    return quoted;
}

void AppendQuotedSqlIdentifier(std::string& out, std::string_view name) {
    out += '"';
    for (const char c : name) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

void AppendQualifiedTable(std::string& out, std::string_view schema, std::string_view table) {
    if (!schema.empty()) {
        AppendQuotedSqlIdentifier(out, schema);
        out += '.';
    }
    AppendQuotedSqlIdentifier(out, table);
}

std::string_view CutUtf8(std::string_view name, std::size_t maxBytes) {
    if (name.size() <= maxBytes) {
        return name;
    }
    // name[end] is the first byte left out, and it always exists because the name is longer than
    // maxBytes. Example: "aé" (61 C3 A9) with maxBytes 2 finds A9 there and backs up to end 1,
    // giving "a".
    std::size_t end = maxBytes;
    // Back up over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    return name.substr(0, end);
}

std::string UniqueTableName(const std::string& utf8Name, std::vector<std::string>& taken,
                            std::size_t maxBytes) {
    // Empty names are replaced before the reserved-name test, so the placeholder "form" also goes
    // through the uniqueness check.
    std::string name = utf8Name.empty() ? std::string("form") : utf8Name;
    // A NUL byte would end the statement's text early.
    std::replace(name.begin(), name.end(), '\0', '_');
    // Only the first bytes are compared, so "sqlite_stat1" becomes "_sqlite_stat1". A name equal
    // to "_forms" becomes "__forms".
    if (SameNameKey(std::string_view(name).substr(0, kSqliteReservedPrefix.size()), kSqliteReservedPrefix) ||
        SameNameKey(name, kFormsTableName) || SameNameKey(name, kRejectedTableName)) {
        name.insert(0, "_");
    }
    std::string result = UniqueName(
        name, [&taken](std::string_view candidate) { return IsTakenName(taken, candidate); }, maxBytes);
    // The caller's list grows with each result, so the next form's table cannot reuse this name.
    taken.push_back(result);
    return result;
}

TSqlColumnNames::TSqlColumnNames(const TTypedForm& form, std::size_t maxBytes) {
    // The set holds views of the names: they stay in place once made.
    names_.reserve(form.Columns.size() + 1);
    // The deleted column's name goes in first. A cut or suffixed column name then cannot collide
    // with it.
    TNameKeySet taken(form.Columns.size() + 1);
    if (form.WithDeleted) {
        taken.Insert(kDeletedColumn);
    }
    const auto isTaken = [&taken](std::string_view candidate) { return taken.Contains(candidate); };
    for (const TTypedColumn& column : form.Columns) {
        std::string_view name = maxBytes == 0 ? column.Name : CutUtf8(column.Name, maxBytes);
        // The typed columns are unique already; only a cut can make two alike.
        if (name.size() != column.Name.size() || isTaken(name)) {
            // The vector is reserved only once and never beyond the column count, so emplace_back
            // does not reallocate. This keeps the views already held in taken and names_ valid.
            if (changed_.empty()) {
                changed_.reserve(form.Columns.size());
            }
            // UniqueName starts from the full column name, not from the cut name, and cuts again
            // on each try.
            name = changed_.emplace_back(UniqueName(column.Name, isTaken, maxBytes));
        }
        taken.Insert(name);
        names_.push_back(name);
    }
    if (form.WithDeleted) {
        names_.push_back(kDeletedColumn);
    }
}

void AppendPostgreSqlCreateTable(std::string& out, std::string_view qualifiedTable, const TTypedForm& form,
                                 const std::vector<std::string_view>& columnNames, bool dropTable) {
    if (dropTable) {
        AppendDropTable(out, qualifiedTable);
    }
    out += "CREATE TABLE ";
    out += qualifiedTable;
    out += " (";
    for (std::size_t i = 0; i < form.Columns.size(); ++i) {
        out += i == 0 ? "\n    " : ",\n    ";
        // columnNames is indexed in step with form.Columns, while the deleted column is written
        // from kDeletedColumn directly.
        AppendQuotedSqlIdentifier(out, columnNames[i]);
        out += ' ';
        out += PostgreSqlTypeName(form.Columns[i].Type.PostgreSql);
    }
    if (form.WithDeleted) {
        out += form.Columns.empty() ? "\n    " : ",\n    ";
        AppendQuotedSqlIdentifier(out, kDeletedColumn);
        out += " boolean NOT NULL";
    }
    out += "\n);\n";
}

void AppendPostgreSqlFormsTable(std::string& out, std::string_view qualifiedTable, bool dropTable) {
    if (dropTable) {
        AppendDropTable(out, qualifiedTable);
    }
    out += "CREATE TABLE ";
    out += qualifiedTable;
    out += " (\n    \"form_name\" text NOT NULL,\n    \"table_name\" text,\n    \"data_file\" text,\n"
           "    \"record_count\" bigint NOT NULL,\n    \"version\" integer NOT NULL,\n"
           "    \"code_page\" text NOT NULL,\n    \"error\" text,\n    \"selection\" text NOT NULL,\n"
           "    \"rejected_count\" bigint NOT NULL,\n    \"warning\" text,\n"
           "    \"undefined_byte_texts\" bigint NOT NULL\n);\n";
}

void AppendPostgreSqlRejectedTable(std::string& out, std::string_view qualifiedTable, bool dropTable) {
    if (dropTable) {
        AppendDropTable(out, qualifiedTable);
    }
    out += "CREATE TABLE ";
    out += qualifiedTable;
    out += " (\n    \"form_name\" text NOT NULL,\n    \"table_name\" text,\n    \"record\" bigint NOT NULL,\n"
           "    \"field_name\" text NOT NULL,\n    \"stored_text\" text NOT NULL,\n    \"reason\" text NOT "
           "NULL\n"
           ");\n";
}

void WriteSchema(const TExportPlan& plan, TSchemaDialect dialect, TCodePage codePage,
                 const TExportOptions& options, std::string& out) {
    // The form names are converted with textCodePage, while TypedColumns is given codePage itself.
    const TCodePage textCodePage = UnicodeCodePage(codePage);
    const bool postgres = dialect == TSchemaDialect::PostgreSql;
    const bool drop = postgres && options.DropTables;
    // The table list starts with the two fixed tables, so no form table can be named _forms or
    // _rejected, not even after a suffix.
    std::vector<std::string> tables{std::string(kFormsTableName), std::string(kRejectedTableName)};
    // This buffer is reused for every table and cleared before each new name is appended.
    std::string table; // the qualified name of the table at hand
    if (postgres) {
        if (!options.Schema.empty()) {
            out += "CREATE SCHEMA IF NOT EXISTS ";
            AppendQuotedSqlIdentifier(out, options.Schema);
            out += ";\n";
        }
        AppendQualifiedTable(table, options.Schema, kFormsTableName);
        AppendPostgreSqlFormsTable(out, table, drop);
        table.clear();
        AppendQualifiedTable(table, options.Schema, kRejectedTableName);
        AppendPostgreSqlRejectedTable(out, table, drop);
    }
    for (const TPlanItem& item : plan) {
        if (item.Form == nullptr) {
            continue;
        }
        TTypedForm form;
        form.Form = item.Form;
        form.Name = ToUtf8(item.Form->Name, textCodePage);
        form.WithDeleted = TakesDeleted(item.Selection);
        form.Columns = TypedColumns(item.Form->GetFields(), codePage, form.WithDeleted);
        // The form is skipped before UniqueTableName is called, so a form that gets no table does
        // not take a name or push a later form's suffix up.
        if (form.Columns.empty() && !form.WithDeleted) {
            continue;
        }
        if (postgres) {
            table.clear();
            AppendQualifiedTable(table, options.Schema,
                                 UniqueTableName(form.Name, tables, kPostgreSqlNameBytes));
            AppendPostgreSqlCreateTable(out, table, form, TSqlColumnNames(form, kPostgreSqlNameBytes).Names(),
                                        drop);
            continue;
        }
        out += "CREATE TABLE ";
        // The SQLite path passes no byte limit, and its column names below are the typed columns'
        // own, without cutting.
        AppendQuotedSqlIdentifier(out, UniqueTableName(form.Name, tables));
        out += " (";
        bool first = true;
        for (const TTypedColumn& column : form.Columns) {
            out += first ? "" : ", ";
            AppendQuotedSqlIdentifier(out, column.Name);
            out += ' ';
            out += SqliteDeclaredType(column.Type.Storage);
            first = false;
        }
        if (form.WithDeleted) {
            out += first ? "" : ", ";
            AppendQuotedSqlIdentifier(out, kDeletedColumn);
            out += " INTEGER NOT NULL";
        }
        out += ");\n";
    }
    if (!postgres) {
        // As the SQLite file holds it, created after the tables of the forms.
        out += kSqliteFormsTable;
        out += ";\n";
        out += kSqliteRejectedTable;
        out += ";\n";
    }
}

} // namespace corvane
