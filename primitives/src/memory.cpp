#include "qmx/memory.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>

namespace {
constexpr std::int64_t kSlack = 36;  // alignment slack plus the raw-address word

void* run_time_malloc(size_t size) { return std::malloc(size); }
void* run_time_calloc(size_t count, size_t size) { return std::calloc(count, size); }
void* run_time_realloc(void* p, size_t size) { return std::realloc(p, size); }
void run_time_free(void* p) { std::free(p); }
}  // namespace

extern "C" {

qmx_alloc_hooks_t qmx_alloc_hooks = {&run_time_malloc, &run_time_calloc, &run_time_realloc,
                                     &run_time_free};

void* qmx_aligned_alloc(int nbytes) {
    if (nbytes < 1) return nullptr;
    const std::int64_t total = std::int64_t{nbytes} + kSlack;
    if (total > INT32_MAX) return nullptr;
    auto* raw = static_cast<unsigned char*>(qmx_alloc_hooks.allocate(static_cast<size_t>(total)));
    if (!raw) return nullptr;
    // With raw 8-byte aligned p is at least raw + 8, so the raw-address word
    // below p lies inside the block and is itself aligned (p could be raw + 4
    // otherwise). Every C allocator gives 16.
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
