// Logarithms and the inverse error function: special values as bit patterns,
// statuses, and erf_inv against a quad-precision reference.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>
#include <xmmintrin.h>

#include "qmx/detail/dispatch.hpp"
#include "qmx/special.h"

// Declares the per-build entries that QMX_LEVEL_TABLE and QMX_BUILD_TABLE gather below, including
// the scalar erf_inv that the lane tests compare against.
QMX_DECLARE_BUILDS(qmx_status, qmx_erf_inv_f64, (const double* src, double* dst, int len), ())
QMX_DECLARE_BUILDS(qmx_status, qmx_log10_f32, (const float* src, float* dst, int len), ())
QMX_DECLARE_BUILDS(qmx_status, qmx_erf_inv_f64_scalar, (const double* src, double* dst, int len),
                   ())

namespace {

// Bit patterns for the sign-set and plain quiet NaN and the two infinities, compared through
// bits().
constexpr std::uint64_t kNegNan = 0xFFF8000000000000u;
constexpr std::uint64_t kPosNan = 0x7FF8000000000000u;
constexpr std::uint64_t kNegInf = 0xFFF0000000000000u;
constexpr std::uint64_t kPosInf = 0x7FF0000000000000u;

// Bit views make NaN payloads, NaN signs and signed zeros comparable, which == cannot do.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }
float from_bits32(std::uint32_t b) { return std::bit_cast<float>(b); }

TEST(Special, ArgumentChecksInTheirOrder) {
    double d = 1;
    float f = 1;
    EXPECT_EQ(qmx_ln_inplace_f64(nullptr, 0), qmxStsNullPtrErr);  // pointer first
    EXPECT_EQ(qmx_ln_inplace_f64(&d, 0), qmxStsSizeErr);
    EXPECT_EQ(qmx_log10_f32(nullptr, nullptr, 0), qmxStsSizeErr);  // length first
    EXPECT_EQ(qmx_log10_f32(&f, nullptr, 1), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_log10_f32(nullptr, &f, 1), qmxStsNullPtrErr);
    // A negative length is reported before the null destination.
    EXPECT_EQ(qmx_erf_inv_f64(nullptr, nullptr, -1), qmxStsSizeErr);
    EXPECT_EQ(qmx_erf_inv_f64(&d, nullptr, 1), qmxStsNullPtrErr);
    // Failed calls leave the input alone.
    EXPECT_EQ(d, 1.0);
}

struct LnCase {
    std::vector<std::uint64_t> in, out;
    qmx_status status;
};

TEST(Special, LnSpecialValuesAndFirstKindWins) {
    const std::uint64_t zero = 0, one = bits(1.0), minus_one = bits(-1.0);
    // Status comes from the first special value met. Zero then -1 reports a zero argument; -1 then
    // zero reports a negative one. -0 counts as negative and gives NaN.
    const std::vector<LnCase> cases = {
        {{zero, minus_one}, {kNegInf, kNegNan}, qmxStsLnZeroArg},
        {{minus_one, zero}, {kNegNan, kNegInf}, qmxStsLnNegArg},
        {{bits(-0.0)}, {kNegNan}, qmxStsLnNegArg},
        {{0x7FF800000000ABCDu}, {kPosNan}, qmxStsNoErr},  // payload dropped
        {{0x7FF0000000000001u}, {bits(std::log(from_bits(0x7FF0000000000001u)))}, qmxStsNoErr},
        {{0xFFF800000000ABCDu, one}, {kNegNan, 0}, qmxStsLnNegArg},
        {{kPosInf}, {kPosInf}, qmxStsNoErr},
        {{kNegInf}, {kNegNan}, qmxStsLnNegArg},
        {{one, bits(M_E)}, {0, bits(std::log(M_E))}, qmxStsNoErr},
    };
    for (const auto& c : cases) {
        std::vector<double> v;
        for (auto b : c.in) v.push_back(from_bits(b));
        EXPECT_EQ(qmx_ln_inplace_f64(v.data(), static_cast<int>(v.size())), c.status);
        for (std::size_t i = 0; i < v.size(); ++i)
            EXPECT_EQ(bits(v[i]), c.out[i]) << "case " << std::hex << c.in[0] << " element " << i;
    }
}

TEST(Special, Log10SpecialValuesAndLastElementWins) {
    struct Case {
        std::vector<float> in;
        std::vector<std::uint32_t> out;
        qmx_status status;
        int flag;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const std::uint32_t nan_neg = 0xFFC00000u, minus_inf = 0xFF800000u;
    // Here the last special wins: 0 then -1 reports domain, -1 then 0 singularity. Unlike ln, -0
    // gives -inf, and a quiet NaN keeps its payload.
    const std::vector<Case> cases = {
        {{0.0f, -1.0f}, {minus_inf, nan_neg}, qmxStsDomain, FE_INVALID},
        {{-1.0f, 0.0f}, {nan_neg, minus_inf}, qmxStsSingularity, FE_DIVBYZERO},
        {{-0.0f}, {minus_inf}, qmxStsSingularity, FE_DIVBYZERO},
        {{-inf}, {nan_neg}, qmxStsDomain, FE_INVALID},
        {{inf}, {bits(inf)}, qmxStsNoErr, 0},
        {{from_bits32(0x7FC01234u)}, {0x7FC01234u}, qmxStsNoErr, 0},
        {{from_bits32(0x7F801234u)}, {0x7FC01234u}, qmxStsNoErr, FE_INVALID},  // quieted
        {{1.0f, 10.0f, 100.0f, 1e-3f},
         {bits(0.0f), bits(1.0f), bits(2.0f), bits(-3.0f)},
         qmxStsNoErr,
         0},
    };
    for (const auto& c : cases) {
        std::vector<float> out(c.in.size());
        // Flags are cleared first, so any flag raised comes from this call.
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(qmx_log10_f32(c.in.data(), out.data(), static_cast<int>(c.in.size())), c.status);
        if (c.flag) {
            EXPECT_TRUE(std::fetestexcept(c.flag));
        }
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(bits(out[i]), c.out[i]) << c.in[i];
    }
    const float tiny = std::numeric_limits<float>::denorm_min();
    float y = 0;
    EXPECT_EQ(qmx_log10_f32(&tiny, &y, 1), qmxStsNoErr);
    // The smallest subnormal must match log10 in double rounded to float, about -44.85.
    EXPECT_EQ(y, static_cast<float>(std::log10(static_cast<double>(tiny))));
    EXPECT_NEAR(y, -44.85, 0.01);
}

TEST(Special, Log10InPlaceAndAllLevelsAgree) {
    std::mt19937 rng(7);
    std::vector<float> x(4099);
    // Clearing the sign bit gives positive patterns of any kind, subnormals and NaNs included.
    for (auto& v : x) v = from_bits32(rng() & 0x7FFFFFFFu);  // any positive pattern
    std::vector<float> ref(x.size());
    // The dispatched entry, run out of place, is the reference that each level must match in
    // place.
    qmx_log10_f32(x.data(), ref.data(), static_cast<int>(x.size()));
    for (auto fn : QMX_LEVEL_TABLE(qmx_log10_f32)) {
        std::vector<float> y = x;
        fn(y.data(), y.data(), static_cast<int>(y.size()));
        for (std::size_t i = 0; i < y.size(); ++i) ASSERT_EQ(bits(y[i]), bits(ref[i])) << i;
    }
}

TEST(Special, ErfInvExamples) {
    struct Case {
        double x, y;
    };
    // Expected bits of each example. 1 - 2^-53 is the largest double below one.
    const Case cases[] = {
        {0.5, 0.4769362762044699},
        {-0.875, -1.0847870400692832},
        {0.125, 0.11123545184094996},
        {1 - 0x1p-53, 5.8635847487551676},
        {5e-324, 5e-324},
    };
    for (const auto& c : cases) {
        double y = 0;
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(qmx_erf_inv_f64(&c.x, &y, 1), qmxStsNoErr);
        EXPECT_EQ(bits(y), bits(c.y)) << c.x;
    }
    std::feclearexcept(FE_ALL_EXCEPT);
    // The smallest subnormal maps to itself and must raise underflow.
    const double tiny = 5e-324;
    double y;
    qmx_erf_inv_f64(&tiny, &y, 1);
    EXPECT_TRUE(std::fetestexcept(FE_UNDERFLOW));
}

TEST(Special, ErfInvSpecialValues) {
    const double inf = HUGE_VAL;
    struct Case {
        std::vector<double> in;
        std::vector<std::uint64_t> out;
        qmx_status status;
    };
    // ±1 give ±inf with singularity. Values beyond 1 or infinite give a negative NaN with domain,
    // and the other elements are still computed. The status is that of the last special met.
    const std::vector<Case> cases = {
        {{1.0, -1.0}, {kPosInf, kNegInf}, qmxStsSingularity},
        {{1.0000000000000002}, {kNegNan}, qmxStsDomain},
        {{inf, 0.5, -inf}, {kNegNan, bits(0.4769362762044699), kNegNan}, qmxStsDomain},
        {{2.0, 1.0}, {kNegNan, kPosInf}, qmxStsSingularity},  // last one met
        {{-0.0, 0.0}, {bits(-0.0), 0}, qmxStsNoErr},
        {{from_bits(0x7FF0000000000123u)}, {0x7FF8000000000123u}, qmxStsNoErr},
        {{from_bits(0xFFF8000000000001u)}, {0xFFF8000000000001u}, qmxStsNoErr},
    };
    for (const auto& c : cases) {
        std::vector<double> out(c.in.size());
        EXPECT_EQ(qmx_erf_inv_f64(c.in.data(), out.data(), static_cast<int>(out.size())), c.status);
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(bits(out[i]), c.out[i]) << c.in[i];
    }
}

// erfinv(x) to quad precision by Newton steps on erf (or erfc near 1, where
// 1 - x is exact) from the value under test.
__float128 erfinv_reference(double x, double start) {
    // Newton starts from the value under test when that is positive and finite, else from 0.5.
    __float128 y = std::isfinite(start) && start > 0 ? start : 0.5;
    // acosq(-1) is pi.
    const __float128 two_over_sqrt_pi = 2 / sqrtq(acosq(-1));
    // Below 0.5 it solves erf(y) = x. From 0.5 up it solves erfc(y) = 1 - x, which keeps the
    // precision near 1.
    const __float128 target = x < 0.5 ? __float128(x) : __float128(1.0 - x);
    for (int i = 0; i < 5; ++i) {
        const __float128 f = x < 0.5 ? erfq(y) - target : target - erfcq(y);
        // Newton step: erf'(y) = 2 / sqrt(pi) * exp(-y^2), and target - erfc(y) has that same
        // derivative.
        y -= f / (two_over_sqrt_pi * expq(-y * y));
    }
    return y;
}

struct Mismatch {
    double x, got, want;
};

// Compares positive arguments with the reference. A mismatch must be a hard
// case: one ulp off, with the exact value within 2^-64 of the midpoint.
std::vector<Mismatch> check_against_reference(const std::vector<double>& xs) {
    std::vector<double> ys(xs.size());
    EXPECT_EQ(qmx_erf_inv_f64(xs.data(), ys.data(), static_cast<int>(xs.size())), qmxStsNoErr);
    std::vector<Mismatch> bad;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const __float128 ref = erfinv_reference(xs[i], ys[i]);
        // The reference rounded to double is the correctly rounded result.
        const double want = static_cast<double>(ref);
        if (ys[i] == want) continue;
        bad.push_back({xs[i], ys[i], want});
        const __float128 mid = (__float128(ys[i]) + want) / 2;
        // A mismatch must be the neighbour of the correctly rounded value, one ulp away.
        EXPECT_EQ(std::nextafter(want, ys[i]), ys[i]) << "x = " << xs[i];
        // The reference must lie within a relative 2^-64 of the midpoint between the two doubles.
        EXPECT_LT(static_cast<double>(fabsq((ref - mid) / ref)), 0x1p-64)
            << "not a hard case: x = " << xs[i];
    }
    return bad;
}

// Branch 1 is log-uniform over [2^-1074, 2^-35). Branch 2 alternates between uniform on [0, 0.125)
// and log-uniform on [2^-35, 2^-3). Branch 3 is uniform on [0.125, 0.875). Branch 4 is 1 - 2^-e
// with e between 3 and 53.
std::vector<double> branch_points(int branch, int n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> xs;
    for (int i = 0; i < n; ++i) {
        double x = 0;
        switch (branch) {
            case 1: x = std::exp2(-1074 + (1074 - 35) * u(rng)); break;
            case 2: x = i % 2 ? 0.125 * u(rng) : std::exp2(-35 + 32 * u(rng)); break;
            case 3: x = 0.125 + 0.75 * u(rng); break;
            case 4: x = 1.0 - std::exp2(-3 - 50 * u(rng)); break;
        }
        xs.push_back(x);
    }
    return xs;
}

// Concatenates per_branch points from branches 1 to 4, all drawn from one seeded generator.
std::vector<double> points_of_every_branch(int per_branch, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::vector<double> xs;
    for (int b = 1; b <= 4; ++b) {
        const auto p = branch_points(b, per_branch, rng);
        xs.insert(xs.end(), p.begin(), p.end());
    }
    return xs;
}

TEST(Special, ErfInvMatchesQuadReferenceOnEveryBranch) {
    std::mt19937_64 rng(2026);
    for (int branch = 1; branch <= 4; ++branch) {
        // Up to 3 hard cases in 100000 points per branch are allowed, and each one is printed.
        const auto bad = check_against_reference(branch_points(branch, 100000, rng));
        for (const auto& m : bad)
            std::printf("hard case, branch %d: erfinv(%.17g) = %.17g, correctly rounded %.17g\n",
                        branch, m.x, m.got, m.want);
        EXPECT_LE(bad.size(), 3u) << "branch " << branch;
    }
}

TEST(Special, ErfInvBranchBoundaries) {
    std::vector<double> xs;
    // Each boundary with its neighbours on both sides. 0x1p-1022 is the smallest normal, and 0.5
    // is where the reference switches from erf to erfc.
    for (double b : {0x1p-35, 0.125, 0.875, 0x1p-1022, 0.5}) {
        xs.push_back(std::nextafter(b, 0.0));
        xs.push_back(b);
        xs.push_back(std::nextafter(b, 1.0));
    }
    xs.push_back(1 - 0x1p-53);
    xs.push_back(1 - 0x1p-52);
    xs.push_back(5e-324);
    xs.push_back(1e-323);
    // None of these may differ from the reference, not even as a hard case.
    EXPECT_TRUE(check_against_reference(xs).empty());
}

TEST(Special, ErfInvIsOddBitForBitAndLevelsAgree) {
    const auto xs = points_of_every_branch(2000, 5);
    std::vector<double> neg(xs.size()), ypos(xs.size()), yneg(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) neg[i] = -xs[i];
    const int n = static_cast<int>(xs.size());
    qmx_erf_inv_f64(xs.data(), ypos.data(), n);
    qmx_erf_inv_f64(neg.data(), yneg.data(), n);
    // erf_inv(-x) must be exactly -erf_inv(x).
    for (std::size_t i = 0; i < xs.size(); ++i) ASSERT_EQ(bits(yneg[i]), bits(-ypos[i])) << xs[i];
    for (auto fn : QMX_LEVEL_TABLE(qmx_erf_inv_f64)) {
        std::vector<double> y = xs;
        fn(y.data(), y.data(), n);  // in place
        for (std::size_t i = 0; i < xs.size(); ++i) ASSERT_EQ(bits(y[i]), bits(ypos[i])) << xs[i];
    }
}

// Arguments of every region, its boundaries and the specials, each with both
// signs, in a mixed order: lane groups of several regions, specials at every
// lane position, chunks of uneven region counts.
std::vector<double> lane_test_inputs() {
    std::vector<double> xs = points_of_every_branch(3000, 17);
    // Adds points k ulps out on each side of every boundary, 1.0 included, for k = 0 to 3.
    for (double b : {0x1p-35, 0.125, 0.875, 1.0, 0x1p-1022, 0.5})
        for (int k = 0; k < 4; ++k) {
            double lo = b, hi = b;
            for (int j = 0; j < k; ++j) lo = std::nextafter(lo, 0.0), hi = std::nextafter(hi, 2.0);
            xs.push_back(lo);
            xs.push_back(hi);
        }
    for (int k = 1; k <= 64; ++k) xs.push_back(1.0 - k * 0x1p-53);              // next to 1
    // A uniform grid of 2000 points over (-1, 1).
    for (int k = 0; k < 2000; ++k) xs.push_back(1.0 - 2.0 * (k + 0.5) / 2000);  // a Q scale
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double x : {0.0, 5e-324, 1e-310, 0x1p-1022, 1.5, 1e300, HUGE_VAL, nan,
                     from_bits(0x7FF0000000000123u), from_bits(0x7FF8000000000001u)})
        xs.push_back(x);
    const std::size_t n = xs.size();
    // Every value is added again with its sign flipped, and the whole set is then shuffled with a
    // fixed seed.
    for (std::size_t i = 0; i < n; ++i) xs.push_back(-xs[i]);
    std::shuffle(xs.begin(), xs.end(), std::mt19937_64(99));
    return xs;
}

// The lanes must give the scalar evaluation's bits, status and flags in every
// build the machine runs, out of place and in place, for every length that
// leaves a partly filled last group.
TEST(Special, ErfInvLanesGiveTheScalarBits) {
    const auto xs = lane_test_inputs();
    const auto lanes = QMX_BUILD_TABLE(qmx_erf_inv_f64);
    const auto scalar = QMX_BUILD_TABLE(qmx_erf_inv_f64_scalar);
    const int builds = qmx::avx2_supported() ? qmx::kBuildCount : qmx::kLevelCount;
    const int whole = static_cast<int>(xs.size());
    // All five IEEE exception flags are compared.
    const int flags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;
    for (int b = 0; b < builds; ++b) {
        for (int len : {1, 2, 3, 5, 7, 9, 511, 512, 513, 1030, whole}) {
            // Offsets 0 to 3 shift the start of the data against its alignment.
            for (int offset : {0, 1, 2, 3}) {
                if (offset + len > whole) continue;
                const double* src = xs.data() + offset;
                std::vector<double> want(len), got(len), inplace(src, src + len);
                std::feclearexcept(FE_ALL_EXCEPT);
                const qmx_status want_st = scalar[b](src, want.data(), len);
                const int want_flags = std::fetestexcept(flags);
                std::feclearexcept(FE_ALL_EXCEPT);
                const qmx_status got_st = lanes[b](src, got.data(), len);
                const int got_flags = std::fetestexcept(flags);
                // The in-place run is checked for status and bits; its flags are not compared.
                const qmx_status inplace_st = lanes[b](inplace.data(), inplace.data(), len);
                ASSERT_EQ(got_st, want_st) << "build " << b << " len " << len;
                ASSERT_EQ(inplace_st, want_st) << "build " << b << " len " << len;
                ASSERT_EQ(got_flags, want_flags) << "build " << b << " len " << len;
                for (int i = 0; i < len; ++i) {
                    ASSERT_EQ(bits(got[i]), bits(want[i])) << "build " << b << " x " << src[i];
                    ASSERT_EQ(bits(inplace[i]), bits(want[i])) << "build " << b << " x " << src[i];
                }
            }
        }
    }
    // The scalar evaluations of the builds agree among themselves.
    std::vector<double> first(xs.size()), other(xs.size());
    // Build 0's scalar output is the reference for the other builds.
    scalar[0](xs.data(), first.data(), whole);
    for (int b = 1; b < builds; ++b) {
        scalar[b](xs.data(), other.data(), whole);
        for (int i = 0; i < whole; ++i) ASSERT_EQ(bits(other[i]), bits(first[i])) << xs[i];
    }
}

TEST(Special, ResultsIndependentOfCallerRoundingModeWhichIsRestored) {
    auto xs = points_of_every_branch(500, 11);
    xs.push_back(2.0);  // a domain error: its flag must survive the restore
    std::vector<float> fx;
    for (double x : xs) fx.push_back(static_cast<float>(x * 1e3));
    const int n = static_cast<int>(xs.size());
    std::vector<double> want(xs.size());
    std::vector<float> fwant(xs.size());
    qmx_erf_inv_f64(xs.data(), want.data(), n);
    qmx_log10_f32(fx.data(), fwant.data(), n);
    for (int mode : {FE_UPWARD, FE_TOWARDZERO, FE_DOWNWARD}) {
        std::vector<double> got(xs.size());
        std::vector<float> fgot(xs.size());
        std::feclearexcept(FE_ALL_EXCEPT);
        // Each directed rounding mode is tried in turn, and results must match those under
        // round-to-nearest.
        ASSERT_EQ(std::fesetround(mode), 0);
        qmx_erf_inv_f64(xs.data(), got.data(), n);
        // Read before log10 runs, so the flag is the one erf_inv raised.
        const bool invalid_raised = std::fetestexcept(FE_INVALID);
        qmx_log10_f32(fx.data(), fgot.data(), n);
        const int after = std::fegetround();
        std::fesetround(FE_TONEAREST);
        // The calls must leave the caller's rounding mode in place.
        EXPECT_EQ(after, mode);
        EXPECT_TRUE(invalid_raised);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            ASSERT_EQ(bits(got[i]), bits(want[i])) << "mode " << mode << " x " << xs[i];
            ASSERT_EQ(bits(fgot[i]), bits(fwant[i])) << "mode " << mode << " x " << fx[i];
        }
    }
}

// Flush-to-zero and denormals-are-zero of the caller would turn subnormal
// arguments and results into zeros; the guard switches them off for the call
// and gives the caller's control bits back.
TEST(Special, CallerFlushModesDoNotChangeResults) {
    const double xs[] = {5e-324, 1e-310, 3e-300, 0.3};
    const float fx[] = {std::numeric_limits<float>::denorm_min(), 1e-40f, 0.3f};
    double want[4], got[4];
    float fwant[3], fgot[3];
    qmx_erf_inv_f64(xs, want, 4);
    qmx_log10_f32(fx, fwant, 3);
    // MXCSR is saved so it can be given back after the calls.
    const unsigned saved = _mm_getcsr();
    const unsigned flushing = saved | 0x8040u | 0x6000u;  // FTZ, DAZ, toward zero
    _mm_setcsr(flushing);
    qmx_erf_inv_f64(xs, got, 4);
    qmx_log10_f32(fx, fgot, 3);
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    // Masking with 0xFFC0 compares only the control bits, not the status flags the calls may
    // raise.
    EXPECT_EQ(after & 0xFFC0u, flushing & 0xFFC0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bits(got[i]), bits(want[i])) << xs[i];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bits(fgot[i]), bits(fwant[i])) << fx[i];
    // The smallest subnormal argument must come back as itself, not flushed to zero.
    EXPECT_EQ(got[0], 5e-324);
}

}  // namespace
