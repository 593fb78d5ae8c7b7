// Linear convolution against a long-double naive convolution at every
// strategy boundary; argument order, statuses, allocation failures.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qmx/detail/dispatch.hpp"
#include "qmx/alloc_seam.hpp"
#include "qmx/convolve.h"

#define QMX_ENTRY QMX_DECLARE_BUILDS
#include "convolve.entries"
#undef QMX_ENTRY

namespace {

std::vector<float> random_floats(int n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v) x = d(g);
    return v;
}

// Exact-ish reference and the scale of each output (sum of |products|).
void reference(const std::vector<float>& a, const std::vector<float>& b,
               std::vector<long double>& out, std::vector<long double>& mag) {
    out.assign(a.size() + b.size() - 1, 0);
    mag.assign(out.size(), 0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) {
            const long double p = (long double)a[i] * b[j];
            out[i + j] += p;
            mag[i + j] += std::fabs(p);
        }
}

struct Case {
    int len1, len2;
    const char* strategy;
};

}  // namespace

// Direct (short outputs, short kernels, blocked long input), single block and
// overlap-save, each on both sides of its boundary.
TEST(Convolve, MatchesLongDoubleAtStrategyBoundaries) {
    const Case cases[] = {
        {1, 1, "direct"},
        {200, 31, "direct: short kernel"},
        {100, 40, "direct: 139 outputs"},
        {100, 51, "single block N=256"},
        {150, 32, "overlap-save N=128, two blocks"},
        {95, 32, "single block, nL < 3 nS"},
        {96, 32, "overlap-save, nL = 3 nS"},
        {33, 200, "overlap-save N=256, swapped"},
        {4095, 10, "direct, unblocked"},
        {5000, 10, "direct, blocks of 4096 and 904"},
        {8193, 31, "direct, three blocks"},
        {3000, 1500, "single block N=4096"},
        {20000, 100, "overlap-save, many blocks"},
        {12000, 3000, "overlap-save, N=16384"},
    };
    const long double eps = std::numeric_limits<float>::epsilon();
    for (const auto& c : cases) {
        const auto a = random_floats(c.len1, unsigned(c.len1)), b = random_floats(c.len2, 7);
        std::vector<float> got(size_t(c.len1 + c.len2 - 1) + 1, 12345.0f);
        ASSERT_EQ(qmx_convolve_f32(a.data(), c.len1, b.data(), c.len2, got.data()), qmxStsNoErr)
            << c.strategy;
        EXPECT_EQ(got.back(), 12345.0f) << c.strategy << ": wrote past the output";
        std::vector<long double> want, mag;
        reference(a, b, want, mag);
        const long double tol = 16 * eps * std::log2((long double)want.size() + 2);
        // direct outputs are rounded per addition: error relative to each
        // output's own scale; transforms spread rounding over all outputs
        long double worst = 0, scale = 0;
        for (long double v : mag) scale = std::max(scale, v);
        for (size_t k = 0; k < want.size(); ++k) {
            const long double e = std::fabs(got[k] - want[k]);
            const bool direct = std::string(c.strategy).rfind("direct", 0) == 0;
            worst = std::max(worst, e / (direct ? std::max(mag[k], 1e-30L) : scale));
        }
        EXPECT_LE(worst, tol) << c.len1 << " x " << c.len2 << " (" << c.strategy << ")";
    }
}

// Swapping sources of different lengths gives the same bits; every level
// build gives the same statuses and agrees within rounding.
TEST(Convolve, ArgumentOrderAndLevels) {
    for (auto [n1, n2] : {std::pair{150, 32}, std::pair{200, 31}, std::pair{3000, 1500}}) {
        const auto a = random_floats(n1, 1), b = random_floats(n2, 2);
        std::vector<float> ab(size_t(n1 + n2 - 1)), ba(ab.size());
        ASSERT_EQ(qmx_convolve_f32(a.data(), n1, b.data(), n2, ab.data()), qmxStsNoErr);
        ASSERT_EQ(qmx_convolve_f32(b.data(), n2, a.data(), n1, ba.data()), qmxStsNoErr);
        EXPECT_EQ(0, std::memcmp(ab.data(), ba.data(), ab.size() * sizeof(float)));
        const auto levels = QMX_LEVEL_TABLE(qmx_convolve_f32);
        for (size_t lv = 0; lv < levels.size(); ++lv) {
            qmx::force_level(int(lv));
            std::vector<float> out(ab.size());
            ASSERT_EQ(levels[lv](a.data(), n1, b.data(), n2, out.data()), qmxStsNoErr);
            for (size_t k = 0; k < out.size(); ++k)
                ASSERT_NEAR(out[k], ab[k], 1e-4) << "level " << lv << " output " << k;
        }
        qmx::force_level(0);
    }
}

TEST(Convolve, Statuses) {
    float a[4] = {1, 2, 3, 4}, d[8];
    EXPECT_EQ(qmx_convolve_f32(a, 0, a, 1, nullptr), qmxStsNullPtrErr);  // pointers first
    EXPECT_EQ(qmx_convolve_f32(nullptr, 1, a, 1, d), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_convolve_f32(a, 1, nullptr, 1, d), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_convolve_f32(a, 0, a, 1, d), qmxStsSizeErr);
    EXPECT_EQ(qmx_convolve_f32(a, 1, a, -3, d), qmxStsSizeErr);
    // The output length or the transform would not fit: a size status, and
    // nothing is read or written (the sources are far shorter than claimed).
    EXPECT_EQ(qmx_convolve_f32(a, INT_MAX, a, 2, d), qmxStsSizeErr);
    EXPECT_EQ(qmx_convolve_f32(a, 1 << 27, a, 1 << 27, d), qmxStsSizeErr);
    EXPECT_EQ(qmx_convolve_f32(a, 1, a, 1, d), qmxStsNoErr);
    EXPECT_EQ(d[0], 1.0f);
}

// Each allocation of the FFT strategies fails in turn: -9, nothing leaked.
TEST(Convolve, AllocationFailureReleasesEverything) {
    for (auto [n1, n2] : {std::pair{100, 51}, std::pair{20000, 100}}) {
        const auto a = random_floats(n1, 3), b = random_floats(n2, 4);
        std::vector<float> out(size_t(n1 + n2 - 1));
        for (int k = 1;; ++k) {
            qmx::AllocSeam seam(k);
            const qmx_status st = qmx_convolve_f32(a.data(), n1, b.data(), n2, out.data());
            EXPECT_EQ(seam.live(), 0);
            if (seam.calls() < k) {
                EXPECT_EQ(st, qmxStsNoErr);
                break;
            }
            EXPECT_EQ(st, qmxStsMemAllocErr) << n1 << " x " << n2 << ", allocation " << k;
        }
    }
}
