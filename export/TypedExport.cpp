/*
 * Builds a form's typed columns from its column plan, with a context that sets only the code page.
 */
#include "export/TypedExport.h"

namespace corvane {

std::vector<TTypedColumn> TypedColumns(const TFieldRec* firstField, TCodePage codePage, bool withDeleted) {
    TValueContext context;
    context.CodePage = codePage;
    return MakeColumnPlan(firstField, context, withDeleted).Columns;
}

} // namespace corvane
