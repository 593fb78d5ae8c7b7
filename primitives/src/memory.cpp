#include "qmx/memory.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>

extern "C" {

qmx_alloc_hooks_t qmx_alloc_hooks = {&std::malloc, &std::calloc, &std::realloc, &std::free};

namespace {
constexpr std::int64_t kSlack = 36;  // alignment slack plus the raw-address word
}

void* qmx_aligned_alloc(int nbytes) {
    if (nbytes < 1) return nullptr;
    const std::int64_t total = std::int64_t{nbytes} + kSlack;
    if (total > INT32_MAX) return nullptr;
    auto* raw = static_cast<unsigned char*>(qmx_alloc_hooks.allocate(static_cast<size_t>(total)));
    if (!raw) return nullptr;
    // The raw-address word below p is written unaligned-safe only if raw is
    // at least 8-byte aligned: p - 8 >= raw + 4 - 8 would otherwise fall
    // before the block. Every C allocator gives 16 here.
    assert(reinterpret_cast<std::uintptr_t>(raw) % 8 == 0);
    auto p = (reinterpret_cast<std::uintptr_t>(raw) + 35) & ~std::uintptr_t{31};
    reinterpret_cast<void**>(p)[-1] = raw;
    return reinterpret_cast<void*>(p);
}

void qmx_aligned_free(void* p) {
    if (!p) return;
    qmx_alloc_hooks.release(static_cast<void**>(p)[-1]);
}

}  // extern "C"
