// Argument checks shared by every build: null pointers first, then the length.
// Internal linkage: each level build keeps its own copy, compiled with its
// own instruction set, instead of the linker picking one for all.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "qmx/core.h"

namespace qmx {
namespace {

inline qmx_status check_args(std::initializer_list<const void*> ptrs, int len, int min_len = 1) {
    for (const void* p : ptrs)
        if (!p) return qmxStsNullPtrErr;
    return len < min_len ? qmxStsSizeErr : qmxStsNoErr;
}

// len * factor (a byte count, or the values of interleaved parts), or -1
// when it does not fit in 32 bits.
inline int scaled_count(int len, int factor) {
    const std::int64_t n = std::int64_t{len} * factor;
    return n > INT32_MAX ? -1 : static_cast<int>(n);
}

}  // namespace
}  // namespace qmx
