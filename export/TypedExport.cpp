#include "export/TypedExport.h"

#include "text/TextUtils.h"

#include <map>
#include <set>

namespace corvane {

namespace {

// name, or the first of name_2, name_3 ... whose key is not taken. next holds, per name key, the suffix to
// try first: every smaller one is taken already, so a definition of many fields of one name costs no more
// than one of as many names.
std::string UniqueName(std::string name, std::set<std::string>& taken, std::map<std::string, int>& next) {
    std::string key = UpperCaseAscii(name);
    if (taken.insert(key).second) {
        return name;
    }
    int& n = next.try_emplace(std::move(key), 2).first->second;
    for (;; ++n) {
        std::string candidate = name + "_" + std::to_string(n);
        if (taken.insert(UpperCaseAscii(candidate)).second) {
            ++n;
            return candidate;
        }
    }
}

} // namespace

std::vector<TTypedColumn> TypedColumns(const TFieldRec* firstField, TCodePage codePage, bool withDeleted) {
    std::vector<TTypedColumn> columns;
    std::set<std::string> taken;
    std::map<std::string, int> next;
    if (withDeleted) {
        taken.insert(UpperCaseAscii(kDeletedColumn));
    }
    for (const TFieldRec* field : ExportColumns(firstField)) {
        std::string name = ToUtf8(HeadingName(field->Name), UnicodeCodePage(codePage));
        // A NUL byte would end an SQL statement's text early.
        name = ReplaceChars(name, std::string_view("\0", 1), '_');
        if (name.empty()) {
            name = "column_" + std::to_string(columns.size() + 1);
        }
        columns.push_back({field, UniqueName(std::move(name), taken, next), ColumnTypeOf(*field)});
    }
    return columns;
}

} // namespace corvane
