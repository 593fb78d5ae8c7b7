// The analysis library's live and peak block bytes, counted through the
// allocator hooks, beside the process's peak RSS.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "qmx/memory.h"
#include "support/peak_rss.hpp"

namespace bench {

struct BlockMeter {
    static inline std::size_t live = 0, peak = 0;
    static void* allocate(std::size_t n) {
        void* p = std::malloc(n);
        if (p != nullptr) live += malloc_usable_size(p), peak = std::max(peak, live);
        return p;
    }
    static void release(void* p) {
        if (p != nullptr) live -= malloc_usable_size(p);
        std::free(p);
    }
    // Routes every library block through the meter; call before the first block.
    static void install() {
        qmx_alloc_hooks.allocate = &allocate;
        qmx_alloc_hooks.release = &release;
    }
    static void reset_peak() { peak = live; }
};

}  // namespace bench
