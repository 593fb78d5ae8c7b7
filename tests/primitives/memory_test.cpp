/*
 * Checks the aligned allocator and the page prefault helper. Most tests first build a
 * qmx::AllocSeam, which watches the underlying allocator: the size of the last request, the number
 * of calls and the number of live blocks. Given a number k, the seam makes the k-th call fail.
 * Blocks must be 32-byte aligned with the raw address stored just below them. Rejected sizes must
 * return null without reaching the allocator, and every build's entries must go through that same
 * allocator. qmx_prefault_fresh must map the untouched whole pages of a large block and leave the
 * bytes already written unchanged.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "levels.hpp"
#include "qmx/alloc_seam.hpp"
#include "qmx/memory.h"

namespace {

std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(Memory, BlocksAreAlignedAndRecordTheRawAddress) {
    qmx::AllocSeam seam;
    for (int n : {1, 3, 31, 32, 33, 1000}) {
        void* p = qmx_alloc_bytes(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(addr(p) % 32, 0u);
        // Each request asks 36 bytes beyond n, so for n = 1 the allocator sees 37 bytes.
        EXPECT_EQ(seam.last_size(), size_t(n) + 36);
        // The word just before the returned pointer holds the raw block address, and p must lie 4
        // to 35 bytes past it, inside the 36 bytes of slack.
        const std::uintptr_t raw = addr(static_cast<void**>(p)[-1]);
        EXPECT_GE(addr(p), raw + 4);
        EXPECT_LE(addr(p), raw + 35);
        static_cast<unsigned char*>(p)[n - 1] = 1;  // the requested bytes fit
        qmx_free(p);
    }
    // Every block was freed, so none stays live.
    EXPECT_EQ(seam.live(), 0);
}

TEST(Memory, ElementSizesOfTheTypedEntries) {
    qmx::AllocSeam seam;
    struct Case {
        void* (*alloc)(int);
        size_t elem;
    } cases[] = {
        {[](int n) -> void* { return qmx_alloc_bytes(n); }, 1},
        {[](int n) -> void* { return qmx_alloc_f32(n); }, 4},
        {[](int n) -> void* { return qmx_alloc_f64(n); }, 8},
        {[](int n) -> void* { return qmx_alloc_c32(n); }, 8},
    };
    for (const Case& c : cases) {
        void* p = c.alloc(10);
        ASSERT_NE(p, nullptr);
        // Ten elements of 8 bytes (f64 or c32) ask 10 * 8 + 36 = 116 bytes.
        EXPECT_EQ(seam.last_size(), 10 * c.elem + 36);
        qmx_free(p);
    }
    EXPECT_EQ(seam.live(), 0);
}

TEST(Memory, RejectedRequestsNeverReachTheAllocator) {
    qmx::AllocSeam seam;
    // Zero, negative counts and INT_MIN return null before any allocator call.
    EXPECT_EQ(qmx_alloc_bytes(0), nullptr);
    EXPECT_EQ(qmx_alloc_f64(-5), nullptr);
    EXPECT_EQ(qmx_alloc_bytes(INT_MIN), nullptr);
    // Byte counts (plus the slack) beyond 32 bits: null, not a wrapped size.
    EXPECT_EQ(qmx_alloc_bytes(INT_MAX - 35), nullptr);
    // INT_MAX / 4 + 1 floats need more bytes than INT_MAX.
    EXPECT_EQ(qmx_alloc_f32(INT_MAX / 4 + 1), nullptr);
    EXPECT_EQ(qmx_alloc_f64(INT_MAX / 8 + 1), nullptr);
    // 8 * (INT_MAX / 8) is INT_MAX - 7, so the 36 bytes of slack push the request past the limit.
    EXPECT_EQ(qmx_alloc_c32(INT_MAX / 8), nullptr);
    EXPECT_EQ(qmx_aligned_alloc(INT_MAX), nullptr);
    // Freeing null makes no allocator call either, as calls() below confirms.
    qmx_free(nullptr);
    EXPECT_EQ(seam.calls(), 0);
}

TEST(Memory, FailedAllocationGivesNull) {
    // The seam fails the second call: the first block stays live and the second request returns
    // null.
    qmx::AllocSeam seam(2);
    void* first = qmx_alloc_f32(4);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(qmx_alloc_f32(4), nullptr);
    EXPECT_EQ(seam.live(), 1);
    qmx_free(first);
    EXPECT_EQ(seam.live(), 0);
    EXPECT_EQ(seam.calls(), 2);
}

TEST(Memory, EveryBuildSharesTheAllocator) {
    qmx::AllocSeam seam;
    const auto alloc = QMX_BUILD_TABLE(qmx_alloc_f64);
    const auto release = QMX_BUILD_TABLE(qmx_free);
    // Without AVX2, only the first kLevelCount entries of each table are called.
    const int builds = qmx::avx2_supported() ? qmx::kBuildCount : qmx::kLevelCount;
    for (int b = 0; b < builds; ++b) {
        double* p = alloc[b](3);
        ASSERT_NE(p, nullptr);
        // Three doubles plus slack come to 60 bytes through each build's entry.
        EXPECT_EQ(seam.last_size(), 3 * 8 + 36u);
        release[b](p);
    }
    EXPECT_EQ(seam.live(), 0);
}

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
// A block about to be written whole: its never-touched pages end up mapped,
// the pages already written keep their bytes, and the pages only partly
// inside it (and anything below a megabyte) are left to the writer.
TEST(Memory, PrefaultMapsTheUntouchedPagesAndKeepsTheWrittenOnes) {
    constexpr size_t kPage = 4096, kPages = 600;
    auto* base = static_cast<unsigned char*>(mmap(nullptr, kPages * kPage, PROT_READ | PROT_WRITE,
                                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    // Pages 3, 4, 300 and 599 get one written byte, so they are resident before the calls and
    // carry a known value.
    for (size_t page : {3u, 4u, 300u, 599u}) base[page * kPage + 7] = static_cast<unsigned char>(page);
    // The low bit of each mincore byte tells whether that page is resident.
    const auto resident = [&] {
        std::vector<unsigned char> v(kPages);
        EXPECT_EQ(mincore(base, kPages * kPage, v.data()), 0);
        std::vector<bool> r(kPages);
        for (size_t i = 0; i < kPages; ++i) r[i] = (v[i] & 1) != 0;
        return r;
    };
    qmx_prefault_fresh(base + kPage, 100 * kPage);  // under a megabyte: nothing
    EXPECT_FALSE(resident()[50]);
    qmx_prefault_fresh(base + kPage + 1, (kPages - 2) * kPage);  // from page 2 to page 598
    const std::vector<bool> r = resident();
    // The range starts one byte into page 1, so pages 2 to 598 lie wholly inside it, while pages 1
    // and 599 are only partly covered.
    for (size_t i = 2; i < kPages - 1; ++i) ASSERT_TRUE(r[i]) << "page " << i;
    // Page 0 lies outside the range and page 1 only partly inside it, so neither is mapped.
    EXPECT_FALSE(r[0]);
    EXPECT_FALSE(r[1]);
    for (size_t page : {3u, 4u, 300u, 599u})
        EXPECT_EQ(base[page * kPage + 7], static_cast<unsigned char>(page));
    // Page 2 is mapped but was never written, so it reads zero.
    EXPECT_EQ(base[2 * kPage], 0);
    munmap(base, kPages * kPage);
}
#endif

}  // namespace
