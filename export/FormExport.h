#pragma once
// The columns of a form's export, in order and by heading name, and the parts of a form entry.

#include "database/DEInfoRec.h"
#include "text/CodePage.h"

#include <string>
#include <vector>

namespace corvane {

// The parts of a form entry: the form name, the file stem and the record selection letter.
struct TFormEntry {
    std::string FormName;
    std::string Stem;
    char Selection = 'L';
};

// The column heading of a field: its name with each of ",;:+-= ." replaced by "_", and "DATE_" for a name
// that reads DATE in any case.
std::string HeadingName(const std::string& fieldName);

// The exported columns of a form in order: the fields with Flag3, then the others; fields with Flag7 left
// out.
std::vector<const TFieldRec*> ExportColumns(const TFieldRec* firstField);

} // namespace corvane
