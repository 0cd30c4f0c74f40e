/*
 * Turns field names into column headings and picks which fields of a linked field list are
 * exported, and in what order.
 */
#include "export/FormExport.h"

#include "database/PlatformFile.h"
#include "text/TextUtils.h"

namespace corvane {

namespace {

// Each of these characters becomes '_', so "Due date" becomes "Due_date".
constexpr std::string_view kHeadingChars = ",;:+-= .";

} // namespace

std::string HeadingName(const std::string& fieldName) {
    std::string heading = ReplaceChars(fieldName, kHeadingChars, '_');
    // A heading that SameNameKey matches to DATE becomes "DATE_".
    if (SameNameKey(heading, "DATE")) {
        heading = "DATE_";
    }
    return heading;
}

std::vector<const TFieldRec*> ExportColumns(const TFieldRec* firstField) {
    std::size_t fields = 0;
    for (const TFieldRec* f = firstField; f != nullptr; f = f->Next.get()) {
        ++fields;
    }
    std::vector<const TFieldRec*> columns;
    columns.reserve(fields);
    // Two passes: fields with Flag3 set come first, then the rest, each in list order. Fields with
    // Flag7 set are never listed.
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
