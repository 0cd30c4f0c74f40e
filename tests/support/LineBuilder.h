#pragma once
// The delimited line builder of a list of fields, for the tests that build lines of hand-made fields: the
// plan of those columns (in the order given) under context, as the export run makes it for a form.

#include "export/ColumnPlan.h"
#include "formats/csv/ExportLine.h"

#include <cstddef>
#include <vector>

namespace corvane::test {

inline TLineBuilder LineBuilderOf(const std::vector<const TFieldRec*>& columns, std::size_t recordLength,
                                  char delimiter, const TValueContext& context) {
    return TLineBuilder(MakeColumnPlan(columns, context, false), recordLength, delimiter);
}

} // namespace corvane::test
