// libFuzzer target: the export of one form in every format (see fuzz/FuzzEntryPoints.h).

#include "fuzz/FuzzEntryPoints.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::fuzz::RunExportFormSampled({data, size});
    return 0;
}
