// How a program's C heap treats blocks of tens to hundreds of megabytes that
// it allocates and releases run after run. By default the C library maps
// each such block afresh and unmaps it on release, so the next one costs the
// kernel's clearing and mapping of every page again (a tenth to an eighth of
// the CPU time of the general driver's roads at 10^7 samples). Served from
// the heap instead, a released block's pages stay mapped and the next blocks
// reuse them.
//
// A program's choice, made once at its start before its first large block;
// the libraries never call it. What the heap then keeps: every page a run
// released (the process's resident size stays near the largest run's peak),
// the free stretch at the heap's top only up to kKeptHeapTop.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qmx {

inline constexpr int kKeptHeapTop = 1 << 30;

// False where the C library offers no such setting (the defaults then stay).
inline bool KeepReleasedPages() {
#if defined(__GLIBC__)
    return mallopt(M_MMAP_MAX, 0) == 1 && mallopt(M_TRIM_THRESHOLD, kKeptHeapTop) == 1;
#else
    return false;
#endif
}

}  // namespace qmx
