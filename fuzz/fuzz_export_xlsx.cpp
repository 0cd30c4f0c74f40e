// libFuzzer target: the export of one form as a workbook, checked against what the format promises (see
// fuzz/FuzzEntryPoints.h).

#include "fuzz/ExportTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::fuzz::RunExportXlsx({data, size});
    return 0;
}
