#include "qmx/memory.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {
constexpr std::int64_t kSlack = 36;  // alignment slack plus the raw-address word

// Large blocks (transform tables, work areas, waveform records) are written in
// full right after allocation; where the system offers it they are backed by
// huge pages, since a first touch of each small page can cost more than
// filling it. Advice only: a refusal changes nothing.
void prefer_huge_pages(void* p, std::int64_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::int64_t kHugePage = 2 << 20;
    if (bytes < kHugePage) return;
    const auto page = static_cast<std::uintptr_t>(4096);
    const auto begin = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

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
    prefer_huge_pages(raw, total);
    return reinterpret_cast<void*>(p);
}

void qmx_aligned_free(void* p) {
    if (!p) return;
    qmx_alloc_hooks.release(static_cast<void**>(p)[-1]);
}

}  // extern "C"
