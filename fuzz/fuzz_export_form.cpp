// libFuzzer target: the export of one form in every format (see fuzz/FuzzEntryPoints.h).

#include "fuzz/FuzzEntryPoints.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::fuzz::RunExportFormSampled({data, size});
    return 0;
}

// AddressSanitizer keeps freed memory out of use for a while, to catch a use after free. Its default of
// 256 MB made this target grow to about 500 MB and take fresh pages at most allocations (a third of its
// time in page faults); an input frees well under a megabyte, so 16 MB still holds the memory of the last
// dozens of inputs. ASAN_OPTIONS overrides it.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}
