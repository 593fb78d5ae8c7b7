// Polyphase resampler: filter-bank structure, counts and times, zero
// extension at the block edges, DC gain, and the filter against a
// long-double evaluation of its definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "qmx/detail/dispatch.hpp"
#include "qmx/alloc_seam.hpp"
#include "qmx/resample.h"
#include "resample.hpp"

// Declares the per-build entries of qmx_resample_f32 that QMX_LEVEL_TABLE lists in the level tests
// below.
QMX_DECLARE_BUILDS(qmx_status, qmx_resample_f32,
                   (const qmx_resampler* state, const float* src, int len, float* dst, float norm,
                    double* time, int* outLen),
                   ())

namespace {

// Deleter that lets unique_ptr release a resampler through qmx_resampler_destroy.
struct Destroy {
    void operator()(qmx_resampler* r) const { qmx_resampler_destroy(r); }
};
using Resampler = std::unique_ptr<qmx_resampler, Destroy>;

// Creates a resampler from in to out samples with filter length len. A failed create is reported
// by EXPECT_EQ and yields an empty pointer.
Resampler make(int in, int out, int len, float roll_off, float alpha = 9.0f, int hint = 2) {
    qmx_resampler* r = nullptr;
    EXPECT_EQ(qmx_resampler_create(&r, in, out, len, roll_off, alpha, hint), qmxStsNoErr);
    return Resampler(r);
}

// Runs one block from the given start time. It returns exactly the n outputs written and, through
// time_after, the time the call leaves behind.
std::vector<float> run(const qmx_resampler* r, const std::vector<float>& x, double time = 0.0,
                       double* time_after = nullptr) {
    // Room for ceil(len * up / down) outputs plus two spare.
    std::vector<float> y(static_cast<std::size_t>(std::ceil(x.size() * double(r->up) / r->down)) +
                         2);
    int n = -1;
    EXPECT_EQ(qmx_resample_f32(r, x.data(), static_cast<int>(x.size()), y.data(), 1.0f, &time, &n),
              qmxStsNoErr);
    y.resize(n);
    if (time_after) *time_after = time;
    return y;
}

TEST(Resample, FilterBankStructure) {
    // 1 -> 10 at length 8 gives ten phases, half length 4 and flag 1.
    const auto r = make(1, 10, 8, 0.95f);
    EXPECT_EQ(r->up, 10);
    EXPECT_EQ(r->down, 1);
    EXPECT_EQ(r->half_len, 4);
    EXPECT_EQ(r->gain, 1.0f);
    EXPECT_EQ(r->flags, 1);
    // Only phase 0 moves the input index: by one sample, once every ten outputs.
    EXPECT_EQ(r->advance[0], 1);
    for (int p = 1; p < 10; ++p) EXPECT_EQ(r->advance[p], 0);
    // Symmetric filter: phase j and phase up - j are mirror images.
    for (int p = 1; p < 10; ++p)
        for (int m = 0; m < 8; ++m) EXPECT_EQ(r->phases[p][m], r->phases[10 - p][7 - m]);
    // Phase 0 is centred on an input sample, so it has 9 taps, symmetric about tap 4.
    for (int m = 0; m < 9; ++m) EXPECT_EQ(r->phases[0][m], r->phases[0][8 - m]);

    // Reduced by the gcd: the same bank bit for bit.
    const auto a = make(4, 8, 5, 0.9f), b = make(1, 2, 8, 0.9f);
    // 4 -> 8 reduces to 1 -> 2, and length 5 gets the same half length 4 as length 8, so both
    // banks must match. The memcmp checks 12 floats of each phase.
    ASSERT_EQ(a->up, 2);
    ASSERT_EQ(a->down, 1);
    ASSERT_EQ(a->half_len, 4);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(a->advance[p], b->advance[p]);
        EXPECT_EQ(std::memcmp(a->phases[p], b->phases[p], 12 * sizeof(float)), 0);
    }
    // Equal rates reduce to 1 -> 1, with a step of one input sample.
    const auto same = make(3, 3, 8, 1.0f);
    EXPECT_EQ(same->up, 1);
    EXPECT_EQ(same->down, 1);
    EXPECT_EQ(same->advance[0], 1);

    // Downsampling by ten with hint 0 gives one phase that steps ten inputs, and flag 2.
    const auto down = make(10, 1, 8, 1.0f, 9.0f, 0);
    EXPECT_EQ(down->up, 1);
    EXPECT_EQ(down->down, 10);
    EXPECT_EQ(down->advance[0], 10);
    EXPECT_EQ(down->flags, 2);

    // 3 -> 2: advance[(3 i) mod 2] = floor(3 (i + 1)/2) - floor(3 i/2), then +1, -1.
    const auto three_two = make(3, 2, 4, 0.9f);
    // Worked: i = 0 gives phase 0 and 1 - 0 = 1, plus 1 is 2. i = 1 gives phase 1 and 3 - 1 = 2,
    // minus 1 is 1.
    EXPECT_EQ(three_two->advance[0], 2);
    EXPECT_EQ(three_two->advance[1], 1);
}

TEST(Resample, CreateChecks) {
    // A sentinel that no failing create may overwrite.
    qmx_resampler* r = reinterpret_cast<qmx_resampler*>(0x1);
    struct Case {
        int in, out, len;
        float roll, alpha;
        qmx_status want;
    };
    // Zero sizes give a size error. A bad-argument error comes from roll-off outside (0, 1] or
    // NaN, alpha below 1 or infinite, or a bank-free filter that would be too long.
    const Case cases[] = {
        {0, 1, 8, 1.0f, 9.0f, qmxStsSizeErr},
        {1, 0, 8, 1.0f, 9.0f, qmxStsSizeErr},
        {1, 1, 0, 1.0f, 9.0f, qmxStsSizeErr},
        {1, 1, 8, 0.0f, 9.0f, qmxStsBadArgErr},
        {1, 1, 8, 1.0000001f, 9.0f, qmxStsBadArgErr},
        {1, 1, 8, std::numeric_limits<float>::quiet_NaN(), 9.0f, qmxStsBadArgErr},
        {1, 1, 8, 1.0f, 0.999f, qmxStsBadArgErr},
        {1, 1, 8, 1.0f, 1000.0f, qmxStsBadArgErr},  // I0(alpha) overflows
        {1, 1, 8, 1.0f, std::numeric_limits<float>::infinity(), qmxStsBadArgErr},
        {1, 1 << 30, 1 << 20, 1.0f, 9.0f, qmxStsBadArgErr},  // bank-free form, filter too long
        {7, 1 << 20, 4100, 1.0f, 9.0f, qmxStsBadArgErr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qmx_resampler_create(&r, c.in, c.out, c.len, c.roll, c.alpha, 2), c.want)
            << c.in << " " << c.out << " " << c.len << " " << c.roll << " " << c.alpha;
        EXPECT_EQ(r, reinterpret_cast<qmx_resampler*>(0x1));  // not written
    }
    // The null output pointer is reported before in = 0 is looked at.
    EXPECT_EQ(qmx_resampler_create(nullptr, 0, 1, 8, 1.0f, 9.0f, 2), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_resampler_destroy(nullptr), qmxStsNullPtrErr);
    make(32766, 1, 4, 1.0f);                             // the largest advance that fits
    EXPECT_NE(make(32767, 1, 4, 1.0f)->proto, nullptr);  // beyond it: no bank
    make(1, 2, 8, 1.0f, 700.0f);                         // I0(700) is still finite
}

// Every allocation of create fails once in turn: -9, *out untouched,
// nothing left allocated.
TEST(Resample, CreateReleasesEverythingWhenMemoryRunsOut) {
    // Fails the first, second, third allocator call of create in turn. The loop stops once create
    // needs fewer than k calls, meaning no failure was injected and it succeeded.
    for (int k = 1;; ++k) {
        qmx::AllocSeam seam(k);
        qmx_resampler* r = reinterpret_cast<qmx_resampler*>(0x1);
        const qmx_status st = qmx_resampler_create(&r, 3, 7, 8, 0.95f, 9.0f, 2);
        if (seam.calls() < k) {
            ASSERT_EQ(st, qmxStsNoErr);
            // A successful create leaves one live block, which destroy frees.
            EXPECT_EQ(seam.live(), 1);
            qmx_resampler_destroy(r);
            EXPECT_EQ(seam.live(), 0);
            break;
        }
        EXPECT_EQ(st, qmxStsMemAllocErr) << k;
        EXPECT_EQ(r, reinterpret_cast<qmx_resampler*>(0x1)) << k;
        EXPECT_EQ(seam.live(), 0) << k;
    }
}

TEST(Resample, RunChecks) {
    const auto r = make(1, 10, 8, 0.95f);
    float x[4] = {1, 2, 3, 4}, y[64];
    double t = 0;
    int n = -7;
    // Each null pointer gives a null-pointer error, and length 0 gives a size error.
    EXPECT_EQ(qmx_resample_f32(nullptr, x, 4, y, 1, &t, &n), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_resample_f32(r.get(), nullptr, 4, y, 1, &t, &n), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_resample_f32(r.get(), x, 4, nullptr, 1, &t, &n), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_resample_f32(r.get(), x, 4, y, 1, nullptr, &n), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_resample_f32(r.get(), x, 4, y, 1, &t, nullptr), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_resample_f32(r.get(), x, 0, y, 1, &t, &n), qmxStsSizeErr);
    // Start times below zero (however tiny), NaN, at or above 2^31, or infinite are rejected.
    for (double bad : {-1e-300, -1.0, std::numeric_limits<double>::quiet_NaN(), 0x1p31, HUGE_VAL}) {
        t = bad;
        EXPECT_EQ(qmx_resample_f32(r.get(), x, 4, y, 1, &t, &n), qmxStsBadArgErr) << bad;
    }
    // No rejected call writes the output count.
    EXPECT_EQ(n, -7);
    // More than INT32_MAX outputs.
    const auto big = make(1, 1 << 18, 4, 1.0f);
    std::vector<float> many(1 << 14, 1.0f);
    t = 0;
    EXPECT_EQ(qmx_resample_f32(big.get(), many.data(), 1 << 14, y, 1, &t, &n), qmxStsBadArgErr);
    EXPECT_EQ(n, -7);
    // The time is left untouched as well.
    EXPECT_EQ(t, 0.0);
}

TEST(Resample, CountsAndTimes) {
    const auto r = make(1, 10, 8, 0.95f);
    std::vector<float> x(100);
    std::iota(x.begin(), x.end(), 1.0f);
    double t;
    // 100 inputs at 1 -> 10 give 1000 outputs, and time moves by 1000 / 10 = 100 input samples.
    EXPECT_EQ(run(r.get(), x, 0.0, &t).size(), 1000u);
    EXPECT_EQ(t, 100.0);
    // 2.95: the starting phase rounds up to a whole sample, so the outputs
    // are those of time 3 (one sample less of the block is left).
    const auto a = run(r.get(), x, 2.95, &t);
    // 990 outputs advance time by 990 * 0.1 = 99.
    EXPECT_NEAR(t, 2.95 + 99.0, 1e-12);
    const auto b = run(r.get(), x, 3.0);
    ASSERT_EQ(a.size(), 990u);
    ASSERT_EQ(b.size(), 1000u);
    for (std::size_t k = 0; k < a.size(); ++k) ASSERT_EQ(a[k], b[k]) << k;
    // Downsampling: ceil(len up/down) outputs.
    const auto d = make(10, 1, 8, 1.0f);
    // 95 inputs at 10 -> 1 give ceil(95 / 10) = 10 outputs and a final time of 10 * 10 = 100.
    EXPECT_EQ(run(d.get(), std::vector<float>(95, 1.0f), 0.0, &t).size(), 10u);
    EXPECT_EQ(t, 100.0);
    const auto f = make(3, 2, 8, 1.0f);
    // 3 -> 2 reduces to up 2, down 3: ceil(7 * 2 / 3) = 5 outputs and a time of 5 * 3 / 2 = 7.5.
    EXPECT_EQ(run(f.get(), std::vector<float>(7, 1.0f), 0.0, &t).size(), 5u);
    EXPECT_NEAR(t, 7.5, 1e-15);
}

TEST(Resample, EqualRatesAtFullBandwidthIsTheIdentity) {
    // Equal rates reduce to 1 -> 1. At roll-off 1, each output must equal its input within a
    // relative 1e-6.
    const auto r = make(3, 3, 8, 1.0f);
    std::vector<float> x(257);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.3f * i) + 0.01f * i;
    const auto y = run(r.get(), x);
    ASSERT_EQ(y.size(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(y[i], x[i], 1e-6f * std::fabs(x[i]) + 1e-12f) << i;
}

TEST(Resample, UpsamplingAtFullBandwidthKeepsTheInputSamples) {
    for (int up : {2, 10}) {
        // At roll-off 1 the sinc vanishes at every nonzero multiple of up. Phase 0 therefore
        // reduces to its centre tap, and output i * up reproduces input i.
        const auto r = make(1, up, 8, 1.0f);
        std::vector<float> x(64);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::cos(0.7f * i) * (1 + 0.1f * i);
        const auto y = run(r.get(), x);
        ASSERT_EQ(y.size(), x.size() * up);
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(y[i * up], x[i], 2e-7f * std::fabs(x[i]) + 1e-12f)
                << "up " << up << " i " << i;
    }
}

// Zero-extended input: guard values on both sides of the block never reach
// an output. The block lives in its own allocation, so a read outside it is
// also caught by the address sanitizer.
TEST(Resample, GuardValuesOutsideTheBlockNeverReachAnOutput) {
    // Covers upsampling, downsampling, a non-integer ratio and equal rates, each at three start
    // times.
    for (auto [in, out] : {std::pair{1, 10}, {10, 1}, {3, 2}, {1, 1}}) {
        const auto r = make(in, out, 8, 0.95f);
        const int len = 37;
        // NaN guards: reading any one of them would make an output non-finite.
        std::vector<float> guarded(len + 40, std::numeric_limits<float>::quiet_NaN());
        std::vector<float> zero_padded(len + 40, 0.0f);
        // exact holds only the len samples, with no neighbours at all.
        auto exact = std::make_unique<float[]>(len);
        for (int i = 0; i < len; ++i)
            exact[i] = guarded[20 + i] = zero_padded[20 + i] = 1.0f + 0.5f * std::sin(0.4f * i);
        for (double t0 : {0.0, 0.35, 5.0}) {
            std::vector<float> ya(len * 10 + 2), yb(len * 10 + 2), yc(len * 10 + 2);
            double ta = t0, tb = t0, tc = t0;
            int na, nb, nc;
            ASSERT_EQ(qmx_resample_f32(r.get(), guarded.data() + 20, len, ya.data(), 1, &ta, &na),
                      0);
            ASSERT_EQ(
                qmx_resample_f32(r.get(), zero_padded.data() + 20, len, yb.data(), 1, &tb, &nb), 0);
            ASSERT_EQ(qmx_resample_f32(r.get(), exact.get(), len, yc.data(), 1, &tc, &nc), 0);
            ASSERT_EQ(na, nb);
            ASSERT_EQ(na, nc);
            // The padded buffer as one block: the zeros are real samples there,
            // read by the unchecked path, and must give the same bits.
            std::vector<float> yd((len + 40) * 10 + 2);
            // Starting 20 samples later puts the first output on the same input sample as the
            // guarded runs.
            double td = 20 + t0;
            int nd;
            ASSERT_EQ(
                qmx_resample_f32(r.get(), zero_padded.data(), len + 40, yd.data(), 1, &td, &nd), 0);
            // The longer block yields at least as many outputs, and its first na must match bit
            // for bit.
            ASSERT_GE(nd, na);
            for (int k = 0; k < na; ++k) {
                ASSERT_TRUE(std::isfinite(ya[k])) << in << "->" << out << " t " << t0 << " k " << k;
                ASSERT_EQ(ya[k], yb[k]);
                ASSERT_EQ(ya[k], yc[k]);
                ASSERT_EQ(ya[k], yd[k]);
            }
        }
    }
}

TEST(Resample, UnitDcGainUpAndDown) {
    struct Case {
        int in, out, len;
        float roll;
        float tol;
    };
    // Upsampling keeps the bank as designed, whose phases sum to one within
    // the window's ripple (1e-4 at length 8; 5% at length 4);
    // downsampling normalises every phase.
    const Case cases[] = {{1, 10, 8, 0.95f, 2e-4f}, {1, 2, 8, 1.0f, 2e-4f},
                          {2, 3, 8, 0.95f, 2e-4f},  {2, 1, 4, 1.0f, 2e-6f},
                          {10, 1, 8, 1.0f, 2e-6f},  {3, 2, 8, 0.95f, 2e-6f},
                          {10, 1, 8, 0.95f, 2e-6f}};
    for (const auto& c : cases) {
        const auto r = make(c.in, c.out, c.len, c.roll);
        const std::vector<float> x(400, 0.75f);
        const auto y = run(r.get(), x);
        // Skips outputs within about 12 input samples of either end, where zero extension lowers
        // the sum. At 1 -> 10 that is 120 outputs per end.
        const std::size_t edge = static_cast<std::size_t>(std::ceil(12.0 * c.out / c.in));
        for (std::size_t k = edge; k + edge < y.size(); ++k)
            ASSERT_NEAR(y[k], 0.75f, 0.75f * c.tol) << c.in << "->" << c.out << " k " << k;
    }
}

TEST(Resample, BandLimitedSineMatchesTheAnalyticSine) {
    const auto r = make(1, 10, 8, 0.95f);
    const double f = 0.04;  // cycles per input sample
    std::vector<float> x(300);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(2 * M_PI * f * i));
    // Output k lies at input time k / 10, and the first and last 100 outputs are left out for the
    // edges.
    const auto y = run(r.get(), x);
    double worst = 0;
    for (std::size_t k = 100; k + 100 < y.size(); ++k)
        worst = std::max(worst, std::fabs(y[k] - std::sin(2 * M_PI * f * k / 10.0)));
    EXPECT_LT(worst, 2e-3);
}

// The definition: y = c sum_j x[j] h(p - j up) with the prototype evaluated
// in long double from its formula.
TEST(Resample, OutputsFollowTheWindowedSincDefinition) {
    for (auto [in, out] : {std::pair{1, 10}, {2, 3}, {3, 2}, {1, 1}}) {
        const float roll = 0.9f, alpha = 7.0f;
        // Length 6 gives half length 3. The cutoff is roll * pi / g, with g the larger of up and
        // down.
        const auto r = make(in, out, 6, roll, alpha, 2);
        const long double up = r->up, down = r->down;
        const int half = r->half_len;
        const int g = static_cast<int>(std::max(up, down));
        const long double np1 = half * up;  // Np - 1
        // Modified Bessel function I0 from its power series, summed over 200 terms.
        auto i0 = [](long double v) {
            long double s = 1, term = 1;
            for (int k = 1; k < 200; ++k) {
                const long double t = v / 2 / k;
                term *= t * t;
                s += term;
            }
            return s;
        };
        // Kaiser-windowed sinc at offset u, measured in 1/up input samples. The window falls to
        // zero at np1.
        auto raw = [&](long double u) {
            const long double w = M_PIl / g;
            const long double sinc =
                u == 0 ? static_cast<long double>(roll) : std::sin(roll * w * u) / (w * u);
            const long double q = 1 - (u / np1) * (u / np1);
            return sinc * i0(alpha * std::sqrt(q > 0 ? q : 0)) / i0(alpha);
        };
        long double s = 0;
        // s sums the taps at positive multiples of g, so dividing by raw(0) + 2s makes the taps at
        // multiples of g sum to one.
        for (int u = g; u <= np1; u += g) s += raw(u);
        auto h = [&](long double u) { return raw(std::fabs(u)) / (raw(0) + 2 * s); };

        std::vector<float> x(40);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(std::cos(0.5 * i) + 0.2 * i);
        const auto y = run(r.get(), x);
        for (std::size_t k = 0; k < y.size(); ++k) {
            const long double p = k * down;  // position in 1/up input samples
            const long long n = static_cast<long long>(std::floor(p / up));
            // A centred output has 2 * half + 1 taps and any other has 2 * half: with half 3, that
            // is 7 or 6.
            const bool centred = std::fmod(p, up) == 0;
            long double acc = 0, phase_sum = 0;
            for (long long j = n - half + (centred ? 0 : 1); j <= n + half; ++j) {
                const long double hv = h(p - j * up);
                phase_sum += hv;
                // Inputs outside the block still count in phase_sum but add nothing to acc, which
                // is the zero extension.
                if (j >= 0 && j < static_cast<long long>(x.size())) acc += x[j] * hv;
            }
            // Downsampling normalises each phase to unit DC gain.
            const long double want = down > up ? acc / phase_sum : acc;
            ASSERT_NEAR(y[k], static_cast<double>(want),
                        2e-6 * (1 + std::fabs(static_cast<double>(want))))
                << in << "->" << out << " k " << k;
        }
    }
}

// Forces the bank-free form for every phase count above `limit`.
class BankFreeAbove {
  public:
    // Saves the global phase limit and sets its own. The destructor restores the saved limit when
    // the object leaves scope.
    explicit BankFreeAbove(std::int64_t limit) : saved_(qmx::resample_bank_phase_limit) {
        qmx::resample_bank_phase_limit = limit;
    }
    ~BankFreeAbove() { qmx::resample_bank_phase_limit = saved_; }

  private:
    std::int64_t saved_;
};

// Two tones plus an offset, so both DC and in-band content are compared.
std::vector<float> test_signal(std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(0.21 * i) + 0.4 * std::cos(0.05 * i + 1) + 0.1);
    return x;
}

// The bank and the bank-free form compute the same filter: outputs agree
// within the interpolation and float rounding of the taps.
TEST(Resample, BankAndBankFreeFormsAgree) {
    for (auto [in, out] : {std::pair{1, 10}, {997, 1000}, {1000, 997}, {10, 1}, {3, 2}}) {
        for (double t0 : {0.0, 3.4}) {
            const auto x = test_signal(3000);
            const auto bank = make(in, out, 8, 1.0f);
            // The default limit gives these pairs a bank. A limit of 0 below forces the bank-free
            // form, which has a prototype and no phases.
            ASSERT_EQ(bank->proto, nullptr);
            Resampler free_form;
            {
                // The saved limit returns at the closing brace, before either run.
                BankFreeAbove seam(0);
                free_form = make(in, out, 8, 1.0f);
            }
            ASSERT_NE(free_form->proto, nullptr);
            EXPECT_EQ(free_form->phases, nullptr);
            double ta, tb;
            const auto a = run(bank.get(), x, t0, &ta), b = run(free_form.get(), x, t0, &tb);
            ASSERT_EQ(a.size(), b.size());
            // Both forms must advance time identically.
            EXPECT_EQ(ta, tb);
            for (std::size_t k = 0; k < a.size(); ++k)
                ASSERT_NEAR(a[k], b[k], 1e-6) << in << ":" << out << " t " << t0 << " k " << k;
        }
    }
}

// Taps of the bank-free form against the prototype evaluated directly in long
// double at a coprime pair near 2^31: the impulse response of an upsampler
// is its taps.
TEST(Resample, BankFreeTapsFollowThePrototype) {
    const int in = 2147483629, out = 2147483647;  // 2^31 - 1 is prime
    const float roll = 1.0f, alpha = 9.0f;
    const auto r = make(in, out, 8, roll, alpha, 2);
    ASSERT_NE(r->proto, nullptr);
    // The pair is coprime, so up is out and down is in. g is up, the larger of the two.
    const long double up = r->up, down = r->down, g = up;
    const int half = r->half_len;
    // The window end: (8 + 0.00001) / 2 times up in float arithmetic, truncated, and no less than
    // half * up.
    const long double np1 = std::max<long double>(
        std::trunc(((8.0f + 0.00001f) * 0.5f) * static_cast<float>(up)), half * up);
    auto i0 = [](long double v) {
        long double s = 1, term = 1;
        for (int k = 1; k < 200; ++k) {
            const long double t = v / 2 / k;
            term *= t * t;
            s += term;
        }
        return s;
    };
    auto raw = [&](long double u) {
        const long double w = M_PIl / g;
        const long double sinc =
            u == 0 ? static_cast<long double>(roll) : std::sin(roll * w * u) / (w * u);
        const long double q = 1 - (u / np1) * (u / np1);
        return sinc * i0(alpha * std::sqrt(q > 0 ? q : 0)) / i0(alpha);
    };
    long double s = 0;
    for (long double u = g; u <= np1; u += g) s += raw(u);
    std::vector<float> x(40, 0.0f);
    // A unit impulse at sample 20, so output k equals the tap at distance |k * down - 20 * up|.
    x[20] = 1.0f;
    const auto y = run(r.get(), x);
    double worst = 0;
    for (std::size_t k = 0; k < y.size(); ++k) {
        const long double u = std::fabs(k * down - 20 * up);
        // Only outputs within the filter's reach carry a tap.
        if (u > half * up) continue;
        const long double want = raw(u) / (raw(0) + 2 * s);
        worst = std::max(worst, static_cast<double>(std::fabs(y[k] - want)));
    }
    EXPECT_LT(worst, 1e-7);  // the largest tap is about 1
}

// A coprime pair near 2^31 in both directions: a small object, an accurate
// band-limited sine, and the same bits on every run and at every level.
TEST(Resample, CoprimePairNearTwoToThe31) {
    for (auto [in, out] : {std::pair{2147483647, 2147483629},
                           {2147483629, 2147483647},
                           {1073741789, 1073741827},
                           {40000, 1}}) {
        qmx_resampler* raw = nullptr;
        std::size_t bytes = 0;
        {
            qmx::AllocSeam seam;
            ASSERT_EQ(qmx_resampler_create(&raw, in, out, 8, 0.95f, 9.0f, 2), qmxStsNoErr);
            // Create makes a single allocation, whose size is recorded.
            EXPECT_EQ(seam.calls(), 1);
            bytes = seam.last_size();
            qmx_resampler_destroy(raw);
        }
        // The prototype and its per-offset stencils: set by the filter
        // length, the same for every pair.
        EXPECT_LT(bytes, 131072u) << in << ":" << out;
        if (in != 40000) {
            // The three pairs near 2^31 all take the same 73892 bytes.
            EXPECT_EQ(bytes, 73892u);
        }
        const auto r = make(in, out, 8, 0.95f);
        ASSERT_NE(r->proto, nullptr);
        const double f = 0.05;  // cycles per input sample
        std::vector<float> x(4000);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(std::sin(2 * M_PI * f * i));
        // For 40000:1 the input is the constant 0.5, and each output must be 0.5.
        if (in == 40000) x.assign(x.size(), 0.5f);
        const auto y = run(r.get(), x, 7.25);
        const double step = static_cast<double>(r->down) / r->up;
        double worst = 0;
        for (std::size_t k = 100; k + 100 < y.size(); ++k) {
            // Output k lies at input time 7.25 + k * down / up.
            const double t = 7.25 + k * step;
            const double want = in == 40000 ? 0.5 : std::sin(2 * M_PI * f * t);
            worst = std::max(worst, std::fabs(y[k] - want));
        }
        EXPECT_LT(worst, 2e-3) << in << ":" << out;
        // A second run must give the same outputs, and so must each level's entry.
        EXPECT_EQ(run(r.get(), x, 7.25), y);
        for (auto fn : QMX_LEVEL_TABLE(qmx_resample_f32)) {
            std::vector<float> z(y.size() + 4);
            double t = 7.25;
            int n = 0;
            ASSERT_EQ(fn(r.get(), x.data(), static_cast<int>(x.size()), z.data(), 1.0f, &t, &n),
                      qmxStsNoErr);
            z.resize(n);
            ASSERT_EQ(z, y);
        }
    }
}

TEST(Resample, EveryLevelGivesTheSameOutputs) {
    // Resamplers created with hint 0 and hint 2 are both checked; every level must reproduce the
    // dispatched outputs bit for bit.
    for (int hint : {0, 2}) {
        const auto r = make(3, 7, 8, 0.95f, 9.0f, hint);
        std::vector<float> x(501);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.11f * i) * 3 + 0.25f;
        const auto want = run(r.get(), x, 1.25);
        for (auto fn : QMX_LEVEL_TABLE(qmx_resample_f32)) {
            std::vector<float> y(want.size() + 4);
            double t = 1.25;
            int n = 0;
            ASSERT_EQ(fn(r.get(), x.data(), static_cast<int>(x.size()), y.data(), 1.0f, &t, &n),
                      qmxStsNoErr);
            ASSERT_EQ(n, static_cast<int>(want.size()));
            for (int k = 0; k < n; ++k) ASSERT_EQ(y[k], want[k]) << k;
        }
    }
}

}  // namespace
