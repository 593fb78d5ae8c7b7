// Processor features that choose a build, beyond the level itself.
#pragma once

namespace qmx {

// True when level 4 may continue in the AVX2 build: CPUID leaf 7 reports
// AVX2, OSXSAVE is set and XGETBV shows the YMM state enabled. Set during
// qmx_dispatch_init, read-only afterwards.
extern bool avx2_enabled;

// The AVX2 check alone (CPUID and XGETBV, not cached).
bool avx2_supported();

// Test seam: allow or forbid the AVX2 build; allowing has no effect on a
// processor without AVX2. Returns the previous setting.
bool force_avx2(bool allow);

}  // namespace qmx
