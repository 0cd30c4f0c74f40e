#include "export/TypedExport.h"

#include "text/TextUtils.h"

#include <set>

namespace corvane {

namespace {

std::string UniqueName(std::string name, std::set<std::string>& taken) {
    if (taken.insert(UpperCaseAscii(name)).second) {
        return name;
    }
    for (int n = 2;; ++n) {
        std::string candidate = name + "_" + std::to_string(n);
        if (taken.insert(UpperCaseAscii(candidate)).second) {
            return candidate;
        }
    }
}

} // namespace

std::vector<TTypedColumn> TypedColumns(const TFieldRec* firstField, TCodePage codePage, bool withDeleted) {
    std::vector<TTypedColumn> columns;
    std::set<std::string> taken;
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
        columns.push_back({field, UniqueName(std::move(name), taken), ColumnTypeOf(*field)});
    }
    return columns;
}

} // namespace corvane
