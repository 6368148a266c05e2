// Under AddressSanitizer a failed huge allocation must come back as null, so
// that the array's allocation halt is reached instead of the sanitizer's report.
// Include in exactly one source file of a test program.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
