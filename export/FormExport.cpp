#include "export/FormExport.h"

#include "database/PlatformFile.h"
#include "export/DataFile.h"
#include "text/TextUtils.h"

namespace corvane {

namespace {

constexpr std::string_view kHeadingChars = ",;:+-= .";

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string FileStem(const std::string& formName) {
    return RemoveChars(formName, std::string("/") + kPathSeparator);
}

TFormEntry SplitFormEntry(const std::string& formEntry) {
    TFormEntry entry;
    const std::size_t eq = formEntry.find('=');
    if (eq == std::string::npos) {
        entry.FormName = formEntry;
        entry.Stem = FileStem(formEntry);
        entry.Selection = kSelectLive;
        return entry;
    }
    entry.FormName = formEntry.substr(0, eq);
    // A "/" in the name part would lead the file out of the destination directory ("../x=A"), so it goes here
    // as well as without a selection letter.
    entry.Stem = FileStem(entry.FormName);
    entry.Selection = eq + 1 < formEntry.size() ? UpperAscii(formEntry[eq + 1]) : kSelectLive;
    return entry;
}

std::string HeadingName(const std::string& fieldName) {
    std::string heading = ReplaceChars(fieldName, kHeadingChars, '_');
    if (UpperCaseAscii(heading) == "DATE") {
        heading = "DATE_";
    }
    return heading;
}

std::vector<const TFieldRec*> ExportColumns(const TFieldRec* firstField) {
    std::vector<const TFieldRec*> columns;
    for (const bool pass : {true, false}) {
        for (const TFieldRec* f = firstField; f != nullptr; f = f->Next.get()) {
            if (f->Flag3 == pass && !f->Flag7) {
                columns.push_back(f);
            }
        }
    }
    return columns;
}

} // namespace corvane
