#include "export/SqlSchema.h"

#include "export/DataFile.h"
#include "text/NameKeys.h"
#include "text/TextUtils.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr std::string_view kSqliteReservedPrefix = "SQLITE_";

bool IsTakenName(const std::vector<std::string>& taken, const std::string& candidate) {
    return std::any_of(taken.begin(), taken.end(),
                       [&candidate](const std::string& t) { return SameNameKey(t, candidate); });
}

// base, or base with "_2", "_3" ... that isTaken refuses; base is cut so that name and suffix fit maxBytes.
template <class IsTaken>
std::string UniqueName(const std::string& base, IsTaken isTaken, std::size_t maxBytes) {
    auto fit = [maxBytes](const std::string& stem, const std::string& suffix) {
        return maxBytes == 0 ? stem + suffix : CutUtf8(stem, maxBytes - suffix.size()) + suffix;
    };
    std::string result = fit(base, "");
    for (int n = 2; isTaken(result); ++n) {
        result = fit(base, "_" + std::to_string(n));
    }
    return result;
}

} // namespace

std::string QuoteSqlIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

std::string CutUtf8(std::string_view name, std::size_t maxBytes) {
    if (name.size() <= maxBytes) {
        return std::string(name);
    }
    std::size_t end = maxBytes;
    // Back up over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(name.substr(0, end));
}

std::string UniqueTableName(const std::string& utf8Name, std::vector<std::string>& taken,
                            std::size_t maxBytes) {
    // A NUL byte would end the statement's text early.
    std::string name = utf8Name.empty() ? "form" : ReplaceChars(utf8Name, std::string_view("\0", 1), '_');
    const std::string key = UpperCaseAscii(name);
    if (key.compare(0, kSqliteReservedPrefix.size(), kSqliteReservedPrefix) == 0 ||
        key == UpperCaseAscii(kFormsTableName) || key == UpperCaseAscii(kRejectedTableName)) {
        name.insert(0, "_");
    }
    std::string result = UniqueName(
        name, [&taken](const std::string& candidate) { return IsTakenName(taken, candidate); }, maxBytes);
    taken.push_back(result);
    return result;
}

std::vector<std::string> SqlColumnNames(const TTypedForm& form, std::size_t maxBytes) {
    std::vector<std::string> names;
    // The set holds views of the names: they stay in place once reserved.
    names.reserve(form.Columns.size() + 1);
    TNameKeySet taken(form.Columns.size() + 1);
    if (form.WithDeleted) {
        taken.Insert(kDeletedColumn);
    }
    const auto isTaken = [&taken](const std::string& candidate) { return taken.Contains(candidate); };
    for (const TTypedColumn& column : form.Columns) {
        // The typed columns are unique already; only a cut can make two alike.
        names.push_back(UniqueName(column.Name, isTaken, maxBytes));
        taken.Insert(names.back());
    }
    if (form.WithDeleted) {
        names.emplace_back(kDeletedColumn);
    }
    return names;
}

void AppendPostgreSqlCreateTable(std::string& out, const std::string& qualifiedTable, const TTypedForm& form,
                                 const std::vector<std::string>& columnNames, bool dropTable) {
    if (dropTable) {
        out += "DROP TABLE IF EXISTS " + qualifiedTable + ";\n";
    }
    out += "CREATE TABLE " + qualifiedTable + " (";
    for (std::size_t i = 0; i < form.Columns.size(); ++i) {
        out += i == 0 ? "\n    " : ",\n    ";
        out += QuoteSqlIdentifier(columnNames[i]) + " " + PostgreSqlTypeName(form.Columns[i].Type.PostgreSql);
    }
    if (form.WithDeleted) {
        out += form.Columns.empty() ? "\n    " : ",\n    ";
        out += QuoteSqlIdentifier(kDeletedColumn) + " boolean NOT NULL";
    }
    out += "\n);\n";
}

void AppendPostgreSqlFormsTable(std::string& out, const std::string& qualifiedTable, bool dropTable) {
    if (dropTable) {
        out += "DROP TABLE IF EXISTS " + qualifiedTable + ";\n";
    }
    out += "CREATE TABLE " + qualifiedTable +
           " (\n    \"form_name\" text NOT NULL,\n    \"table_name\" text,\n    \"data_file\" text,\n"
           "    \"record_count\" bigint NOT NULL,\n    \"version\" integer NOT NULL,\n"
           "    \"code_page\" text NOT NULL,\n    \"error\" text,\n    \"selection\" text NOT NULL,\n"
           "    \"rejected_count\" bigint NOT NULL,\n    \"warning\" text\n);\n";
}

void AppendPostgreSqlRejectedTable(std::string& out, const std::string& qualifiedTable, bool dropTable) {
    if (dropTable) {
        out += "DROP TABLE IF EXISTS " + qualifiedTable + ";\n";
    }
    out += "CREATE TABLE " + qualifiedTable +
           " (\n    \"form_name\" text NOT NULL,\n    \"table_name\" text,\n    \"record\" bigint NOT NULL,\n"
           "    \"field_name\" text NOT NULL,\n    \"stored_text\" text NOT NULL,\n    \"reason\" text NOT "
           "NULL\n"
           ");\n";
}

void WriteSchema(const TExportPlan& plan, TSchemaDialect dialect, TCodePage codePage,
                 const TExportOptions& options, std::string& out) {
    const TCodePage textCodePage = UnicodeCodePage(codePage);
    const bool postgres = dialect == TSchemaDialect::PostgreSql;
    const std::string prefix =
        postgres && !options.Schema.empty() ? QuoteSqlIdentifier(options.Schema) + "." : "";
    const bool drop = postgres && options.DropTables;
    std::vector<std::string> tables{std::string(kFormsTableName), std::string(kRejectedTableName)};
    if (postgres) {
        if (!options.Schema.empty()) {
            out += "CREATE SCHEMA IF NOT EXISTS " + QuoteSqlIdentifier(options.Schema) + ";\n";
        }
        AppendPostgreSqlFormsTable(out, prefix + QuoteSqlIdentifier(kFormsTableName), drop);
        AppendPostgreSqlRejectedTable(out, prefix + QuoteSqlIdentifier(kRejectedTableName), drop);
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
        if (form.Columns.empty() && !form.WithDeleted) {
            continue;
        }
        if (postgres) {
            const std::string table = UniqueTableName(form.Name, tables, kPostgreSqlNameBytes);
            AppendPostgreSqlCreateTable(out, prefix + QuoteSqlIdentifier(table), form,
                                        SqlColumnNames(form, kPostgreSqlNameBytes), drop);
            continue;
        }
        out += "CREATE TABLE " + QuoteSqlIdentifier(UniqueTableName(form.Name, tables)) + " (";
        bool first = true;
        for (const TTypedColumn& column : form.Columns) {
            out += first ? "" : ", ";
            out +=
                QuoteSqlIdentifier(column.Name) + " " + std::string(SqliteDeclaredType(column.Type.Storage));
            first = false;
        }
        if (form.WithDeleted) {
            out += first ? "" : ", ";
            out += QuoteSqlIdentifier(kDeletedColumn) + " INTEGER NOT NULL";
        }
        out += ");\n";
    }
    if (!postgres) {
        // As the SQLite file holds it, created after the tables of the forms.
        out += std::string(kSqliteFormsTable) + ";\n" + std::string(kSqliteRejectedTable) + ";\n";
    }
}

} // namespace corvane
