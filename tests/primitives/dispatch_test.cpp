/*
 * Checks processor identification and level dispatch for the qmx primitives. The checks feed a
 * fake CPUID table through platform::cpu::set_fake, then read the level, feature mask and
 * identification answers the library derives from it. The FakeProcessor fixture builds the leaf
 * table, installs it and clears the feature cache for each scenario. On teardown it removes the
 * fake, clears the cache again and reruns qmx_dispatch_init, so later tests see the real
 * processor's level. Dispatch tests without the fixture force a level directly and end with
 * qmx_dispatch_init for the same reason. The last test uses the real processor and its
 * floating-point control words, restoring each word it changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "qmx/detail/cpu_select.hpp"
#include "qmx/detail/dispatch.hpp"
#include "platform/cpu.hpp"
#include "qmx/dispatch.h"
#include "qmx/stats.h"

namespace {

namespace cpu = platform::cpu;

// Builds a leaf-0 result: EAX holds the highest leaf, and the twelve vendor characters go four at
// a time into EBX, EDX, then ECX. name must have at least 12 readable bytes; no terminator is
// copied.
cpu::Regs vendor_leaf(const char* name, std::uint32_t max_leaf) {
    cpu::Regs r{max_leaf, 0, 0, 0};
    std::memcpy(&r.ebx, name, 4);
    std::memcpy(&r.edx, name + 4, 4);
    std::memcpy(&r.ecx, name + 8, 4);
    return r;
}

// Stands in a processor with the given vendor and leaf-1 words until the end
// of the test, then restores the real one.
class FakeProcessor : public ::testing::Test {
  protected:
    // Replaces the table with leaf 0 (the vendor, highest leaf 7) and leaf 1 (ecx, edx), followed
    // by any extra leaves. present=false models a processor without CPUID, and xcr0 is the
    // OS-enabled state word. The cache reset is needed because results derived from the previous
    // table would otherwise survive.
    void fake(const char* vendor, std::uint32_t ecx, std::uint32_t edx, bool present = true,
              std::vector<cpu::FakeLeaf> extra = {}, std::uint64_t xcr0 = 0) {
        leaves_ = {{0, 0, vendor_leaf(vendor, 7)}, {1, 0, {0, 0, ecx, edx}}};
        leaves_.insert(leaves_.end(), extra.begin(), extra.end());
        // cpu_ holds a pointer into leaves_ and a copied count, so a test that removes leaves must
        // refresh both by hand (IdentificationQueries does).
        cpu_ = {present, leaves_.data(), int(leaves_.size()), xcr0};
        cpu::set_fake(&cpu_);
        qmx::reset_feature_cache();
    }
    // Undoes the fake and recomputes the real level, so a forced or faked level never leaks into
    // the next test.
    void TearDown() override {
        cpu::set_fake(nullptr);
        qmx::reset_feature_cache();
        qmx_dispatch_init();
    }
    // Owned by the fixture so the table outlives the installed fake that points into it.
    std::vector<cpu::FakeLeaf> leaves_;
    cpu::FakeCpu cpu_{};
};

// Each row gives leaf-1 words and the expected level: the highest level whose bit is present wins,
// whatever lower bits are set. ECX bit 19 alone gives 4, and EDX bit 26 alone gives 1. ECX bits 22
// or 20, and EDX bits 23 with 25, earn no level and leave 0.
TEST_F(FakeProcessor, LevelFollowsTheFirstMatchingFeature) {
    const struct {
        std::uint32_t ecx, edx;
        int level;
    } cases[] = {
        {1u << 19 | 1u << 9 | 1u, 1u << 26, 4},
        {1u << 19, 0, 4},
        {1u << 9, 1u << 26, 3},
        {1u, 0, 2},
        {0, 1u << 26, 1},
        {0, 1u << 23 | 1u << 25, 0},
        {1u << 22, 0, 0},
        {1u << 20, 0, 0},
    };
    for (const auto& c : cases) {
        fake("GenuineOrvek", c.ecx, c.edx);
        EXPECT_EQ(qmx_dispatch_init(), qmxStsNoErr);
        // The hex words name the failing row.
        EXPECT_EQ(qmx_dispatch_level, c.level) << std::hex << c.ecx << " " << c.edx;
    }
}

// Another vendor still gets the level its bits earn (ECX bit 19 gives 4), but init reports
// qmxStsNonOrvekCpu so the caller can tell.
TEST_F(FakeProcessor, AnotherVendorKeepsItsLevelAndIsReported) {
    fake("AuthenticAMD", 1u << 19, 0);
    EXPECT_FALSE(qmx_check_cpu_vendor());
    EXPECT_EQ(qmx_dispatch_init(), qmxStsNonOrvekCpu);
    EXPECT_EQ(qmx_dispatch_level, 4);
}

TEST_F(FakeProcessor, WithoutIdentificationEverythingFallsBack) {
    // With no identification, the level forced to 3 must drop to 0. Every query fails without
    // touching its outputs: mask keeps 77, leaf1 keeps its 9s, and qmx_cpu_feature_mask returns 0.
    fake("GenuineOrvek", 1u << 19, 0, /*present=*/false);
    qmx::force_level(3);
    EXPECT_EQ(qmx_dispatch_init(), qmxStsNonOrvekCpu);
    EXPECT_EQ(qmx_dispatch_level, 0);
    std::uint64_t mask = 77;
    qmx_cpuid_regs leaf1{9, 9, 9, 9};
    EXPECT_EQ(qmx_get_cpu_features(&mask, &leaf1), qmxStsNotSupportedCpu);
    EXPECT_EQ(qmx_get_cpu_features(nullptr, nullptr), qmxStsNotSupportedCpu);
    EXPECT_EQ(qmx_cpu_feature_mask(&mask), 0);
    EXPECT_EQ(mask, 77u);
    EXPECT_EQ(leaf1.eax, 9u);
    EXPECT_FALSE(qmx_cpu_feature_test(~0ull));
    qmx_cpu_info info;
    EXPECT_EQ(qmx_cpu_get_info(&info), qmxStsNotSupportedCpu);
}

TEST_F(FakeProcessor, FeatureMaskBitsAndCache) {
    // The eight ECX and EDX bits the level table above uses fill the mask 0xFF; EDX bit 4 is set
    // too and adds nothing.
    const std::uint32_t ecx = 1u | 1u << 9 | 1u << 22 | 1u << 19 | 1u << 20;
    const std::uint32_t edx = 1u << 23 | 1u << 25 | 1u << 26 | 1u << 4;
    fake("GenuineOrvek", ecx, edx);
    std::uint64_t mask = 0;
    qmx_cpuid_regs leaf1{};
    // A null mask is rejected even when leaf1 is given, and leaf1 stays as it was.
    EXPECT_EQ(qmx_get_cpu_features(nullptr, &leaf1), qmxStsNullPtrErr);
    EXPECT_EQ(leaf1.ecx, 0u);
    // leaf1 may be null; then only the mask is filled.
    ASSERT_EQ(qmx_get_cpu_features(&mask, nullptr), qmxStsNoErr);
    EXPECT_EQ(mask, 0xFFu);
    ASSERT_EQ(qmx_get_cpu_features(&mask, &leaf1), qmxStsNoErr);
    EXPECT_EQ(leaf1.ecx, ecx);
    EXPECT_EQ(leaf1.edx, edx);
    EXPECT_TRUE(qmx_cpu_feature_test(qmx_feature_movbe));
    // The mask is computed once: a different processor is only seen after a reset.
    leaves_[1].regs.ecx = 0;
    leaves_[1].regs.edx = 0;
    // Returns 1 and the cached 0xFF, not the zeroed words.
    ASSERT_EQ(qmx_cpu_feature_mask(&mask), 1);
    EXPECT_EQ(mask, 0xFFu);
    qmx::reset_feature_cache();
    // After the reset, the zeroed words give an empty mask, so testing all bits is false.
    ASSERT_EQ(qmx_cpu_feature_mask(&mask), 1);
    EXPECT_EQ(mask, 0u);
    EXPECT_FALSE(qmx_cpu_feature_test(~0ull));
}

// The eye library's clock passes ask the processor layer for AVX-512
// Foundation: its leaf-7 bit, POPCNT, and the opmask and ZMM states enabled.
TEST_F(FakeProcessor, Avx512NeedsItsBitPopcntAndTheZmmStates) {
    // leaf7 sets EBX bits 16 and 5; avx2Only below shows bit 5 is the AVX2 one. XCR0 0xE7 enables
    // the states both need, while 0x7 keeps only the lower three.
    const std::uint32_t osxsave = 1u << 27, popcnt = 1u << 23;
    const cpu::FakeLeaf leaf7{7, 0, {0, 1u << 16 | 1u << 5, 0, 0}};
    fake("GenuineOrvek", osxsave | popcnt, 0, true, {leaf7}, 0xE7);
    EXPECT_TRUE(cpu::has_avx512f());
    EXPECT_TRUE(cpu::has_avx2());
    // AVX2 still passes with 0x7, so its state check needs fewer bits than AVX-512's.
    fake("GenuineOrvek", osxsave | popcnt, 0, true, {leaf7}, 0x7);  // ZMM states off
    EXPECT_FALSE(cpu::has_avx512f());
    EXPECT_TRUE(cpu::has_avx2());
    fake("GenuineOrvek", osxsave, 0, true, {leaf7}, 0xE7);  // no POPCNT
    EXPECT_FALSE(cpu::has_avx512f());
    const cpu::FakeLeaf avx2Only{7, 0, {0, 1u << 5, 0, 0}};
    fake("GenuineOrvek", osxsave | popcnt, 0, true, {avx2Only}, 0xE7);  // no AVX-512 bit
    EXPECT_FALSE(cpu::has_avx512f());
    fake("GenuineOrvek", osxsave | popcnt, 0, false, {leaf7}, 0xE7);  // no CPUID
    EXPECT_FALSE(cpu::has_avx512f());
}

// Each case drops one AVX2 requirement: the YMM state bit (0x3), OSXSAVE, or leaf 7 itself, whose
// EBX bit 5 then reads as absent.
TEST_F(FakeProcessor, Avx2NeedsLeaf7AndTheOsState) {
    const std::uint32_t osxsave = 1u << 27;
    const cpu::FakeLeaf leaf7{7, 0, {0, 1u << 5, 0, 0}};
    fake("GenuineOrvek", osxsave | 1u << 19, 0, true, {leaf7}, 0x7);
    EXPECT_TRUE(qmx::avx2_supported());
    fake("GenuineOrvek", osxsave | 1u << 19, 0, true, {leaf7}, 0x3);  // YMM state off
    EXPECT_FALSE(qmx::avx2_supported());
    fake("GenuineOrvek", 1u << 19, 0, true, {leaf7}, 0x7);  // no OSXSAVE
    EXPECT_FALSE(qmx::avx2_supported());
    fake("GenuineOrvek", osxsave, 0, true, {}, 0x7);  // no AVX2 bit
    EXPECT_FALSE(qmx::avx2_supported());
    // With no AVX2, init leaves avx2_enabled false, and force_avx2(true) cannot turn it on.
    qmx_dispatch_init();
    EXPECT_FALSE(qmx::avx2_enabled);
    EXPECT_FALSE(qmx::force_avx2(true) && qmx::avx2_enabled);
}

// Leaf 1 comes from extra, with EBX bits 16..23 = 8, ECX bit 9 and EDX bits 28 and 4. Leaf 2 holds
// descriptor bytes, leaf 4 has 5 in EAX bits 26..31, and the extended range tops out at 0x80000001
// with EDX bit 29.
TEST_F(FakeProcessor, IdentificationQueries) {
    const std::uint32_t eax1 = 0x000906EA;  // stepping A, model E, family 6, ext model 9
    std::vector<cpu::FakeLeaf> extra = {
        {1, 0, {eax1, 8u << 16, 1u << 9, 1u << 28 | 1u << 4}},
        {2, 0, {0x00665B01, 0, 0x80000000u | 0x2C, 0x0049}},
        {4, 0, {5u << 26, 0, 0, 0}},
        {0x80000000u, 0, {0x80000001u, 0, 0, 0}},
        {0x80000001u, 0, {0, 0, 0, 1u << 29}},
    };
    fake("GenuineOrvek", 0, 0, true, extra);
    // fake put its own leaf 1 second in the table, and the lookup would meet it before the one in
    // extra, so it is removed.
    leaves_.erase(leaves_.begin() + 1);  // the leaf-1 words come from `extra`
    cpu_.leaves = leaves_.data();
    cpu_.count = int(leaves_.size());
    // The highest leaf comes from leaf 0, which fake wrote as 7.
    EXPECT_EQ(qmx_cpu_max_leaf(), 7u);
    EXPECT_TRUE(qmx_cpu_has(qmx_cpu_tsc));
    EXPECT_TRUE(qmx_cpu_has(qmx_cpu_ssse3));
    EXPECT_FALSE(qmx_cpu_has(qmx_cpu_sse2));
    EXPECT_TRUE(qmx_cpu_has_hyperthreading());
    // 6 is one more than the 5 in leaf 4's top EAX bits.
    EXPECT_EQ(qmx_cpu_cores_per_package(), 6);
    EXPECT_TRUE(qmx_cpu_has_long_mode());
    qmx_cpu_info info;
    ASSERT_EQ(qmx_cpu_get_info(&info), qmxStsNoErr);
    EXPECT_EQ(info.stepping, 0xA);
    EXPECT_EQ(info.model, 0xE);
    EXPECT_EQ(info.family, 6);
    EXPECT_EQ(info.extended_model, 9);
    // Descriptor bytes run from EAX's low byte: 0x01 at index 0, 0x5B at index 1.
    EXPECT_EQ(info.descriptors[1], 0x5B);
    EXPECT_EQ(qmx_cpu_get_info(nullptr), qmxStsNullPtrErr);
    // Descriptors: EAX bytes 5B, 66; ECX is marked invalid (bit 31); EDX 49.
    const qmx_cache_descriptor table[] = {{0x2C, 32}, {0x49, 4096}, {0x66, 8}, {0, 0}};
    // The first table entry whose byte is among the valid descriptors gives the size, and {0,0}
    // ends the table. 0x2C sits only in the invalid ECX and never matches, so 0x66 from EAX gives
    // 8 ahead of EDX's 0x49. With only 0x49 the answer is 4096, and with no match it is -1.
    EXPECT_EQ(qmx_cpu_cache_size(table), 8);
    const qmx_cache_descriptor only_edx[] = {{0x2C, 32}, {0x49, 4096}, {0, 0}};
    EXPECT_EQ(qmx_cpu_cache_size(only_edx), 4096);
    const qmx_cache_descriptor none[] = {{0x2C, 32}, {0, 0}};
    EXPECT_EQ(qmx_cpu_cache_size(none), -1);
}

TEST(Dispatch, ForcedLevelIsClamped) {
    // Levels outside 0..4 clamp to the nearer end; the init at the end restores the real level.
    qmx::force_level(9);
    EXPECT_EQ(qmx_dispatch_level, 4);
    qmx::force_level(-3);
    EXPECT_EQ(qmx_dispatch_level, 0);
    qmx_dispatch_init();
}

TEST(Dispatch, EntriesContinueInTheForcedLevel) {
    // The baseline sums in two lanes, the other builds in eight, which rounds
    // this sum differently: 1e16 + 1 loses the 1 only in the baseline order.
    const double v[] = {1e16, 1, 1, 1, -1e16, 0, 0, 0};
    for (int level = 0; level < qmx::kLevelCount; ++level) {
        qmx::force_level(level);
        double sum = 0;
        ASSERT_EQ(qmx_sum_f64(v, 8, &sum), qmxStsNoErr);
        // Two lanes take alternate elements. Lane 0 adds 1e16, 1, -1e16, 0 and ends at 0, and lane
        // 1 ends at 2, so level 0 gives 2.
        EXPECT_EQ(sum, level == 0 ? 2.0 : 3.0) << level;
    }
    qmx_dispatch_init();
}

// Each group lists the type codes that select its level.
TEST(Dispatch, LevelFromProcessorTypeCode) {
    const struct {
        int level;
        std::vector<int> codes;
    } groups[] = {
        {0, {0, 1, 2, 3, 4, 5, 16, 64, -1}},
        {1, {6, 7, 9, 17, 65}},
        {2, {8, 10, 11, 32, 66}},
        {3, {33, 34, 36, 67}},
        {4, {35, 37, 38, 68, 69}},
    };
    for (const auto& g : groups)
        for (int code : g.codes) {
            // Each code starts from the opposite end (4 for group 0, else 0), so a call that
            // changed nothing cannot pass.
            qmx::force_level(g.level == 0 ? 4 : 0);
            EXPECT_EQ(qmx_set_level_from_cpu_type(code), qmxStsNoErr);
            EXPECT_EQ(qmx_dispatch_level, g.level) << code;
        }
    // Unknown codes, including negatives and values past the table, return qmxStsCpuMismatch and
    // keep the forced level 2.
    qmx::force_level(2);
    for (int code : {12, 39, 70, -2, 1000}) {
        EXPECT_EQ(qmx_set_level_from_cpu_type(code), qmxStsCpuMismatch);
        EXPECT_EQ(qmx_dispatch_level, 2);
    }
    qmx_dispatch_init();
}

// The real processor: light checks only, since the answers depend on it.
TEST(Processor, RealIdentificationAndControlWords) {
    EXPECT_TRUE(qmx_has_cpuid());
    EXPECT_GE(qmx_cpu_max_leaf(), 1u);
    EXPECT_TRUE(qmx_cpu_has(qmx_cpu_sse2));
    EXPECT_TRUE(qmx_cpu_has_long_mode());
    EXPECT_GE(qmx_cpu_cores_per_package(), 1);
    EXPECT_EQ(qmx_cpu_ready(), 1);
    int ready = 0;
    // The store variant writes the same 1 it returns.
    EXPECT_EQ(qmx_cpu_ready_store(&ready), 1);
    EXPECT_EQ(ready, 1);
    const std::uint64_t t0 = qmx_cpu_timestamp();
    // A second timestamp read must be strictly larger than the first.
    EXPECT_GT(qmx_cpu_timestamp(), t0);
    qmx_cpuid_regs regs;
    qmx_cpuid(&regs, 0, 0);
    EXPECT_EQ(regs.eax, qmx_cpu_max_leaf());
    EXPECT_TRUE(qmx_fp_is_nan(NAN));
    EXPECT_FALSE(qmx_fp_is_finite(INFINITY));
    EXPECT_TRUE(qmx_fp_is_finite(1.0));
    EXPECT_TRUE(qmx_cpu_has_daz());

    // Round toward zero through each interface, seen in arithmetic, then restored.
    volatile double one = 1.0, three = 3.0;
    // Sets the 0x6000 bits of MXCSR and returns the previous word, which therefore equals the new
    // one with those bits cleared.
    const std::uint32_t csr = qmx_fp_mxcsr(0x6000, 0x6000);
    EXPECT_EQ(csr, qmx_fp_mxcsr(0, 0) & ~0x6000u);
    // Toward zero, -1/3 truncates and times 3 lands just short of -1. volatile keeps the division
    // from being folded at compile time.
    EXPECT_EQ(-one / three * three, -0.99999999999999989);
    // Reset returns the word it replaced, still with 0x6000, and leaves 0x1F80.
    EXPECT_EQ(qmx_fp_reset_mxcsr() & 0x6000u, 0x6000u);
    EXPECT_EQ(qmx_fp_mxcsr(0, 0), 0x1F80u);
    // A full mask writes the saved word back whole.
    qmx_fp_mxcsr(csr, 0xFFFF);

    // Writes 0x0200 into the bits under mask 0x0300 and returns the previous control word.
    const std::uint16_t cw = qmx_fp_x87_control(0x0200, 0x0300);  // 53-bit precision
    EXPECT_EQ(qmx_fp_x87_control(0, 0), (cw & ~0x0300) | 0x0200);
    // The combined control sets rounding and precision together and returns the previous flags.
    // Their precision is 53-bit from the x87 write just above, and their exception masks are all
    // set.
    const std::uint32_t flags = qmx_fp_control(qmx_fp_round_zero | qmx_fp_precision_24,
                                               qmx_fp_round_bits | qmx_fp_precision_bits);
    EXPECT_EQ(flags & qmx_fp_precision_bits, std::uint32_t(qmx_fp_precision_53));
    EXPECT_EQ(flags & qmx_fp_mask_all, std::uint32_t(qmx_fp_mask_all));
    EXPECT_EQ(qmx_fp_control(0, 0) & (qmx_fp_round_bits | qmx_fp_precision_bits),
              std::uint32_t(qmx_fp_round_zero | qmx_fp_precision_24));
    // The rounding part of that call reached MXCSR too.
    EXPECT_EQ(qmx_fp_mxcsr(0, 0) & 0x6000u, 0x6000u);
    qmx_fp_x87_control(cw, 0xFFFF);
    qmx_fp_mxcsr(csr, 0xFFFF);

    qmx_fp_exceptions(true);
    volatile double zero = 0.0;
    volatile double r = one / zero;
    (void)r;
    // The 1/0 leaves the zero-divide bit in the next report. The call with false then gives 0, and
    // the x87 status shows none of its six exception bits.
    EXPECT_TRUE(qmx_fp_exceptions(true) & qmx_fp_mask_zero_divide);
    EXPECT_EQ(qmx_fp_exceptions(false), 0u);
    EXPECT_EQ(qmx_fp_x87_status(true) & 0x3F, 0);
}

}  // namespace
