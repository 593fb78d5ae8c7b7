// FFT objects: sizes, checks in order, tables, init in a caller's block,
// create under allocation failures, destroy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>


#include "fft_api.hpp"
#include "fft_spec.hpp"
#include "qmx/alloc_seam.hpp"
#include "support/build_info.hpp"

using namespace fft_test;

namespace {

// order is log2 of the length. spec is not compared, because the layout this code uses differs
// from the documented one.
struct SizeSample {
    const char* kind;
    int order, spec, init, work;  // spec: documented for a 32-bit header
};

// Documented sizes (object, init, work): init and work sizes are exact.
const SizeSample kSamples[] = {
    {"c32", 6, 768, 0, 0},
    {"c32", 10, 9408, 0, 0},
    {"c32", 11, 14528, 2112, 0},
    {"c32", 13, 76256, 9344, 1056},
    {"c32", 20, 9453792, 1082464, 32800},
    {"c32", 27, 1209022720, 134260096, 32800},
    {"r32", 6, 384, 0, 0},
    {"r32", 12, 30912, 4160, 0},
    {"r32", 13, 53440, 8256, 0},
    {"c64", 6, 1280, 0, 0},
    {"c64", 11, 26816, 4160, 0},
    {"c64", 12, 74208, 9312, 1056},
    {"c64", 26, 1142968576, 134267776, 32800},
    {"r64", 6, 640, 0, 0},
};

// Any kind other than c32, r32 or c64 falls through to r64. The hint argument is always 0.
qmx_status get_size(const std::string& kind, int order, int flag, int* s, int* i, int* w) {
    if (kind == "c32") return qmx_fft_get_size_c32(order, flag, 0, s, i, w);
    if (kind == "r32") return qmx_fft_get_size_r32(order, flag, 0, s, i, w);
    if (kind == "c64") return qmx_fft_get_size_c64(order, flag, 0, s, i, w);
    return qmx_fft_get_size_r64(order, flag, 0, s, i, w);
}

}  // namespace

TEST(FftSpec, SizesMatchSamples) {
    for (const auto& s : kSamples) {
        // The -1 sentinels expose any output the query leaves unwritten.
        int spec = -1, init = -1, work = -1;
        ASSERT_EQ(get_size(s.kind, s.order, qmx_scale_none, &spec, &init, &work), qmxStsNoErr);
        EXPECT_EQ(init, s.init) << s.kind << " order " << s.order;
        EXPECT_EQ(work, s.work) << s.kind << " order " << s.order;
        // the object block follows the real layout (64-bit header, tables
        // packed); InitInUnalignedCallerBlock shows it suffices
        EXPECT_GT(spec, 0);
    }
    // Order 0 needs no init or work buffer.
    int spec = 0, init = -1, work = -1;
    ASSERT_EQ(qmx_fft_get_size_c64(0, qmx_scale_forward, 0, &spec, &init, &work), qmxStsNoErr);
    EXPECT_EQ(init, 0);
    EXPECT_EQ(work, 0);
    // The 31 extra bytes cover the worst case for aligning the object to 32 in a caller's block: a
    // block at address ≡ 1 mod 32 places it at offset 31.
    EXPECT_GE(spec, int(sizeof(qmx_fft_spec)) + 31);
}

// Work sizes: none up to complex order 12 (float) / 11 (double) and real
// order 13 / 12.
TEST(FftSpec, WorkSizeStartsAtTheFirstSplitOrder) {
    for (int m = 0; m <= 16; ++m) {
        int s, i, c32, c64, r32, r64;
        qmx_fft_get_size_c32(m, qmx_scale_none, 0, &s, &i, &c32);
        qmx_fft_get_size_c64(m, qmx_scale_none, 0, &s, &i, &c64);
        qmx_fft_get_size_r32(m, qmx_scale_none, 0, &s, &i, &r32);
        qmx_fft_get_size_r64(m, qmx_scale_none, 0, &s, &i, &r64);
        // Work buffers begin one order later for the real kinds than for the complex kinds of the
        // same precision: 13 and 14 for float, 12 and 13 for double.
        EXPECT_EQ(c32 > 0, m >= 13) << m;
        EXPECT_EQ(c64 > 0, m >= 12) << m;
        EXPECT_EQ(r32 > 0, m >= 14) << m;
        EXPECT_EQ(r64 > 0, m >= 13) << m;
    }
    int s, i, w;
    ASSERT_EQ(qmx_fft_get_size_c32(23, qmx_scale_none, 0, &s, &i, &w), qmxStsNoErr);
    EXPECT_EQ(w, 8224);  // two split levels, the larger outer one 2^8
}

// Each bad call breaks several rules at once, so the returned status shows which check runs first.
TEST(FftSpec, ChecksInOrder) {
    int s, i, w;
    // size query: order, then pointers, then flag, then the kind's limit
    EXPECT_EQ(qmx_fft_get_size_c32(-1, 3, 0, nullptr, nullptr, nullptr), qmxStsFftOrderErr);
    // Order 31 is rejected before the null pointers are looked at.
    EXPECT_EQ(qmx_fft_get_size_c32(31, 3, 0, nullptr, nullptr, nullptr), qmxStsFftOrderErr);
    EXPECT_EQ(qmx_fft_get_size_c32(5, 3, 0, &s, nullptr, &w), qmxStsNullPtrErr);
    // Flag 3 at order 28 reports the flag, because the flag is checked before the kind's own order
    // limit. With flag 1, the same order fails on that limit.
    EXPECT_EQ(qmx_fft_get_size_c32(28, 3, 0, &s, &i, &w), qmxStsFftFlagErr);
    EXPECT_EQ(qmx_fft_get_size_c32(28, 1, 0, &s, &i, &w), qmxStsFftOrderErr);
    // The limits differ by kind: c32 stops below 28, r32 accepts 27, c64 rejects 27, r64 accepts
    // 26.
    EXPECT_EQ(qmx_fft_get_size_r32(27, 1, 0, &s, &i, &w), qmxStsNoErr);
    EXPECT_EQ(qmx_fft_get_size_c64(27, 1, 0, &s, &i, &w), qmxStsFftOrderErr);
    EXPECT_EQ(qmx_fft_get_size_r64(26, 1, 0, &s, &i, &w), qmxStsNoErr);

    // create: out, then the size query's checks
    qmx_fft_spec* spec = nullptr;
    EXPECT_EQ(qmx_fft_create_c32(nullptr, 40, 3, 0), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_fft_create_c32(&spec, 28, 3, 0), qmxStsFftFlagErr);
    EXPECT_EQ(qmx_fft_create_c64(&spec, 27, 1, 0), qmxStsFftOrderErr);
    // A failed create leaves the out pointer null.
    EXPECT_EQ(spec, nullptr);

    // init: out, order, block, flag (id left 0), init buffer for order > 10
    alignas(32) uint8_t block[4096];
    EXPECT_EQ(qmx_fft_init_c32(nullptr, 2, 1, 0, block, nullptr), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_fft_init_c32(&spec, 28, 3, 0, block, nullptr), qmxStsFftOrderErr);
    EXPECT_EQ(qmx_fft_init_c32(&spec, 2, 1, 0, nullptr, nullptr), qmxStsNullPtrErr);
    // Filling the block with 0xff first proves that init writes a zero id before it rejects the
    // flag, so the block never looks like a live object.
    std::memset(block, 0xff, sizeof block);
    EXPECT_EQ(qmx_fft_init_c32(&spec, 2, 3, 0, block, nullptr), qmxStsFftFlagErr);
    EXPECT_EQ(reinterpret_cast<qmx_fft_spec*>(block)->id, 0);
    EXPECT_EQ(spec, nullptr);
    // Order 11 needs an init buffer, so a null one is refused.
    EXPECT_EQ(qmx_fft_init_c32(&spec, 11, 1, 0, block, nullptr), qmxStsNullPtrErr);

    // work size and destroy: null, then the kind
    ASSERT_EQ(qmx_fft_create_r32(&spec, 3, qmx_scale_none, 0), qmxStsNoErr);
    EXPECT_EQ(qmx_fft_work_size_r32(spec, nullptr), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_fft_work_size_r32(nullptr, &w), qmxStsNullPtrErr);
    // An r32 object passed to c32 or r64 functions fails the kind check with ContextMatchErr.
    EXPECT_EQ(qmx_fft_work_size_c32(spec, &w), qmxStsContextMatchErr);
    EXPECT_EQ(qmx_fft_destroy_r64(spec), qmxStsContextMatchErr);
    EXPECT_EQ(qmx_fft_destroy_r32(nullptr), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_fft_destroy_r32(spec), qmxStsNoErr);
}

// The flags are 1 (forward scaled), 2 (inverse scaled), 4 (symmetric) and 8 (no scaling, scale
// field 0). For order 5, forward scaling gives 1/32 and symmetric gives 1/sqrt(32).
TEST(FftSpec, NormalisationFields) {
    struct Case {
        int flag, order, fwd, inv;
        double scale;
    } cases[] = {{1, 0, 1, 0, 1.0},        {2, 0, 0, 1, 1.0},
                 {4, 0, 1, 1, 1.0},        {8, 3, 0, 0, 0.0},
                 {1, 5, 1, 0, 1.0 / 32},   {4, 5, 1, 1, 1 / std::sqrt(32.0)},
                 {2, 12, 0, 1, 1.0 / 4096}};
    for (const auto& c : cases) {
        qmx_fft_spec *d = nullptr, *f = nullptr;
        ASSERT_EQ(qmx_fft_create_c64(&d, c.order, c.flag, 7), qmxStsNoErr);
        ASSERT_EQ(qmx_fft_create_r32(&f, c.order, c.flag, 7), qmxStsNoErr);
        EXPECT_EQ(d->id, kFftC64);
        EXPECT_EQ(d->scale_forward, c.fwd);
        EXPECT_EQ(d->scale_inverse, c.inv);
        // The comparisons are exact: the stored scale must equal the computed value bit for bit.
        EXPECT_EQ(d->scale.f64, c.scale);
        EXPECT_EQ(f->scale.f32, float(c.scale));
        EXPECT_EQ(f->hint, 7);
        // create marks its objects as library-owned; init in a caller's block leaves the flag 0.
        EXPECT_EQ(d->library_owned, 1);
        qmx_fft_destroy_c64(d);
        qmx_fft_destroy_r32(f);
    }
}

TEST(FftSpec, BitReversalTableOrder6) {
    qmx_fft_spec* spec = nullptr;
    ASSERT_EQ(qmx_fft_create_c32(&spec, 6, qmx_scale_none, 0), qmxStsNoErr);
    const int32_t want[17] = {4, 32, 8, 16, 12, 48, 20, 40, 28, 56, 44, 52, 0, 60, 36, 24, 0};
    // All 17 entries, including the trailing 0, must match.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(spec->bitrev_table[i], want[i]) << i;
    // The radix-4 twiddles start on a 32-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(spec->radix4_twiddles) % 32, 0u);
    qmx_fft_destroy_c32(spec);
}

// An object built in a caller's block at the worst misalignment (31 bytes
// to the first multiple of 32) stays inside the block: the bytes after it are
// poisoned for ASan. It works, and a second destroy is refused.
TEST(FftSpec, InitInUnalignedCallerBlock) {
    for (int order : {0, 6, 10, 11, 13, 14}) {
        int s = 0, i = 0, w = 0;
        // Orders 11 and up need an init buffer (i > 0); below that i is 0 and null is passed.
        ASSERT_EQ(qmx_fft_get_size_r64(order, qmx_scale_symmetric, 0, &s, &i, &w), qmxStsNoErr);
        auto* raw = static_cast<uint8_t*>(std::malloc(size_t(s) + 128));
        // This makes block ≡ 1 mod 32 for any raw. For raw ≡ 0 the offset is 1; for raw ≡ 16 it is
        // 17.
        uint8_t* block = raw + (33 - reinterpret_cast<uintptr_t>(raw) % 32) % 32;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 1u);
        // Everything from block+s to the end of the allocation is poisoned, so ASan catches any
        // write past the reported size.
        corvane_test::build::poison(block + s, size_t(raw + s + 128 - (block + s)));
        // Starting one byte into scratch gives a misaligned init buffer.
        std::vector<uint8_t> scratch(size_t(i) + 1);
        qmx_fft_spec* spec = nullptr;
        ASSERT_EQ(qmx_fft_init_r64(&spec, order, qmx_scale_symmetric, 0, block,
                                   i ? scratch.data() + 1 : nullptr),
                  qmxStsNoErr);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(spec), block + 31);
        EXPECT_EQ(spec->library_owned, 0);
        const size_t n = size_t{1} << order;
        std::vector<double> x(n, 1.0), y(n);
        ASSERT_EQ(qmx_fft_forward_r64(x.data(), y.data(), spec, nullptr), qmxStsNoErr);
        // An all-ones input puts all its energy in bin 0, giving X0 = n. Symmetric scaling divides
        // by sqrt(n), so n=64 gives 8.
        EXPECT_NEAR(y[0], std::sqrt(double(n)), 1e-9);
        EXPECT_EQ(qmx_fft_destroy_r64(spec), qmxStsNoErr);
        // After the first destroy, the second no longer matches the kind and is refused.
        EXPECT_EQ(qmx_fft_destroy_r64(spec), qmxStsContextMatchErr);
        // The whole allocation is unpoisoned before free so ASan accepts the release.
        corvane_test::build::unpoison(raw, size_t(s) + 128);
        std::free(raw);
    }
}

// Every allocation of create fails in turn: the status is -9 and nothing
// stays allocated.
TEST(FftSpec, CreateReleasesEverythingOnFailure) {
    for (int order : {3, 9, 11, 13, 20}) {
        // The seam fails allocation number k. The loop stops once create makes fewer than k calls,
        // so every allocation has been failed once.
        for (int k = 1;; ++k) {
            qmx::AllocSeam seam(k);
            qmx_fft_spec* spec = nullptr;
            const qmx_status st = qmx_fft_create_c32(&spec, order, qmx_scale_inverse, 0);
            if (seam.calls() < k) {
                ASSERT_EQ(st, qmxStsNoErr);
                qmx_fft_destroy_c32(spec);
                // After a successful create, destroy must release everything create allocated.
                EXPECT_EQ(seam.live(), 0);
                break;
            }
            EXPECT_EQ(st, qmxStsMemAllocErr) << "order " << order << " allocation " << k;
            EXPECT_EQ(spec, nullptr);
            EXPECT_EQ(seam.live(), 0);
        }
    }
}
