// libFuzzer target: the export of one form in every format, each checked against what it promises and the
// formats against each other (see fuzz/FuzzEntryPoints.h).

#include "fuzz/ExportTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::fuzz::RunExportFormSampled({data, size});
    return 0;
}
