#include "qmx/memory.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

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

void qmx_prefault_fresh(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t kPage = 4096;
    constexpr std::uintptr_t kPages = 256;  // asked about at a time
    if (!p || bytes < (std::uintptr_t{1} << 20)) return;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPage - 1);
    unsigned char resident[kPages];
    std::uintptr_t run = 0;  // start of the pending run of absent pages, 0: none
    const auto populate = [&](std::uintptr_t end) {
        if (run != 0) madvise(reinterpret_cast<void*>(run), end - run, MADV_POPULATE_WRITE);
        run = 0;
    };
    for (std::uintptr_t at = from; at < to; at += kPages * kPage) {
        const std::uintptr_t pages = std::min<std::uintptr_t>(kPages, (to - at) / kPage);
        if (mincore(reinterpret_cast<void*>(at), pages * kPage, resident) != 0) return;
        for (std::uintptr_t i = 0; i < pages; ++i) {
            const std::uintptr_t page = at + i * kPage;
            if ((resident[i] & 1) != 0)
                populate(page);
            else if (run == 0)
                run = page;
        }
    }
    populate(to);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // extern "C"
