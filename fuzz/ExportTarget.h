#pragma once
// What every export fuzz target shares besides its entry point. Included once, by the target's own source.

#include "fuzz/FuzzEntryPoints.h"

// AddressSanitizer keeps freed memory out of use for a while, to catch a use after free. Its default of
// 256 MB made the export target grow to about 500 MB and take fresh pages at most allocations (a third of its
// time in page faults); an input frees well under a megabyte, so 16 MB still holds the memory of the last
// dozens of inputs. Fresh blocks are not filled with a pattern: SQLite and the workbook's library take many
// blocks of a page or more, and filling them was a quarter of their targets' time. ASAN_OPTIONS overrides
// both.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:max_malloc_fill_size=0";
}
