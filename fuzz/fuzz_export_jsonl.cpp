// libFuzzer target: the export of one form as a JSON Lines, checked against what the format promises (see
// fuzz/FuzzEntryPoints.h).

#include "fuzz/ExportTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::fuzz::RunExportJsonl({data, size});
    return 0;
}
