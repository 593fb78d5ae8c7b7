// Upsampling and deskew.
#include "fixtures.hpp"

#include <cmath>
#include <numbers>

using namespace eyetest;

namespace {

using Interpolation = EyeLib;

// The samples are copied out so the handle can be freed inside the helper; dt is the output
// record's interval.
struct Result {
    BrellixStatus status;
    std::vector<float> y;
    double dt;
};

// The output record starts as 7, 7.0 so a failure can be seen to clear it. On failure the helper
// still frees handle 0, which the table accepts.
Result interpolate(int32_t method, std::vector<float>& in, int32_t points, uint32_t start,
                   uint32_t end, int16_t trim = 0, double dt = 1e-12) {
    BrellixWaveform out{7, 7.0, nullptr};
    BrellixHandle h = 0;
    BrellixStatus st =
        Brellix_INTERPOLATE_POINTS(method, wave_of(in, dt), points, start, end, trim, &out, &h);
    Result r{st, {}, out.dSampleInterval};
    if (st == Brellix_SUCCESS)
        r.y.assign(out.pfData, out.pfData + out.ulNumSamples);
    else {
        EXPECT_EQ(h, 0);
        EXPECT_EQ(out.ulNumSamples, 0u);  // the record is cleared
        EXPECT_EQ(out.pfData, nullptr);
    }
    Brellix_HANDLE_FREE(h);
    return r;
}

// Band-limited: `cycles` whole periods over n samples.
std::vector<float> sine(int n, int cycles) {
    std::vector<float> y(n);
    for (int k = 0; k < n; ++k) y[k] = float(std::sin(2 * std::numbers::pi * cycles * k / n));
    return y;
}

// One new point per interval turns 3 samples into 5 at half the interval, and the polynomial
// method matches on this input. The no-interpolation method copies samples 1..4 inclusive, ignores
// the point count and keeps dt.
TEST_F(Interpolation, LinearCopyAndRefusals) {
    std::vector<float> y{0, 1, 0};
    Result r = interpolate(EYE_INTERP_LINEAR, y, 1, 0, 2);
    EXPECT_EQ(r.y, (std::vector<float>{0, 0.5f, 1, 0.5f, 0}));
    EXPECT_EQ(r.dt, 0.5e-12);
    EXPECT_EQ(interpolate(EYE_INTERP_POLY, y, 1, 0, 2).y, r.y);

    std::vector<float> z{1, 2, 3, 4, 5, 6};
    Result c = interpolate(EYE_INTERP_NONE, z, 5, 1, 4);
    EXPECT_EQ(c.y, (std::vector<float>{2, 3, 4, 5}));
    EXPECT_EQ(c.dt, 1e-12);

    EXPECT_EQ(interpolate(EYE_INTERP_LINEAR, z, 1, 2, 3).status,
              Brellix_ERR_PARAM);  // end = start + 1
    EXPECT_EQ(interpolate(EYE_INTERP_LINEAR, z, 1, 0, 6).status, Brellix_ERR_PARAM);
    EXPECT_EQ(interpolate(EYE_INTERP_LINEAR, z, -1, 0, 5).status, Brellix_ERR_PARAM);
    EXPECT_EQ(interpolate(4, z, 1, 0, 5).status, Brellix_ERR_PARAM);
    EXPECT_EQ(interpolate(EYE_INTERP_LINEAR, z, 1, 0, 5, 0, 0.0).status, Brellix_ERR_PARAM);
    // A trimmed sinc result must keep something.
    EXPECT_EQ(interpolate(EYE_INTERP_SINC, z, 1, 0, 5, 1).status, Brellix_ERR_PARAM);
    // More output samples than the library can hold: a memory failure, at once.
    EXPECT_EQ(interpolate(EYE_INTERP_LINEAR, z, 0x7fffffff, 0, 5).status, Brellix_ERR_MEMORY);
}

// With 3 new points per interval, 63 intervals give 4 * 63 + 1 = 253 samples at a quarter of the
// interval, with each original sample at every fourth index.
TEST_F(Interpolation, SincKeepsSamplesAndReproducesABandLimitedSine) {
    const int n = 64, p = 3;
    std::vector<float> y = sine(n, 5);
    Result r = interpolate(EYE_INTERP_SINC, y, p, 0, n - 1);
    ASSERT_EQ(r.status, Brellix_SUCCESS);
    ASSERT_EQ(r.y.size(), size_t((p + 1) * (n - 1) + 1));
    EXPECT_EQ(r.dt, 0.25e-12);
    for (int i = 0; i < n; ++i) ASSERT_EQ(r.y[i * (p + 1)], y[i]) << i;
    double worst = 0;
    for (size_t i = 0; i < r.y.size(); ++i) {
        const double t = double(i) / (p + 1);
        worst = std::max(worst, std::fabs(r.y[i] - std::sin(2 * std::numbers::pi * 5 * t / n)));
    }
    EXPECT_LT(worst, 2e-5);

    // An odd stretch leaves its last sample out of the sums but keeps it.
    std::vector<float> odd = sine(64, 5);
    // Appending 0.25 makes 65 samples. Index 21 lies halfway between samples 10 and 11.
    odd.push_back(0.25f);
    Result o = interpolate(EYE_INTERP_SINC, odd, 1, 0, 64);
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    EXPECT_EQ(o.y.back(), 0.25f);
    EXPECT_NEAR(o.y[2 * 10 + 1], std::sin(2 * std::numbers::pi * 5 * 10.5 / 64), 2e-5);

    // Any stretch, even or odd, inside a longer record: every new point is
    // the periodic sum over the evaluated samples (long-double reference).
    std::vector<float> noise(40);
    // A linear congruential generator fills the record with values in [-0.5, 0.5).
    uint32_t state = 12345;
    for (float& v : noise)
        v = float((state = state * 1103515245u + 12345u) >> 8) / float(1 << 24) - 0.5f;
    for (uint32_t end : {28u, 29u}) {
        const uint32_t start = 3, stride = 4;
        Result s = interpolate(EYE_INTERP_SINC, noise, int32_t(stride - 1), start, end);
        ASSERT_EQ(s.status, Brellix_SUCCESS);
        // The reference uses the largest even count in the stretch. Both end 28 (26 samples) and
        // end 29 (27 samples) give 26.
        const int n = int(end - start + 1) & ~1;
        for (size_t i = 0; i < s.y.size(); ++i) {
            if (i % stride == 0) {
                ASSERT_EQ(s.y[i], noise[start + i / stride]) << end << " " << i;
                continue;
            }
            const long double t = (long double)i / stride, pi = std::numbers::pi_v<long double>;
            long double sum = 0;
            for (int k = 0; k < n; ++k)
                sum += (k % 2 ? -1 : 1) * noise[start + k] / std::tan(pi * (t - k) / n);
            // This is the periodic sinc sum sin(pi t) / n times the sum of (-1)^k y_k / tan(pi (t
            // - k) / n) over the n evaluated samples.
            ASSERT_NEAR(s.y[i], double(std::sin(pi * t) / n * sum), 2e-6) << end << " " << i;
        }
    }

    // Untrimmed, 101 samples with one new point each would give 201. A trim of 1 is expected to
    // leave 181.
    std::vector<float> hundred(101, 0.5f);
    Result t = interpolate(EYE_INTERP_SINC, hundred, 1, 0, 100, 1);
    EXPECT_EQ(t.y.size(), 181u);
}

TEST_F(Interpolation, DeskewDropsWholeSamplesAndShiftsByTheSkew) {
    std::vector<float> y = sine(40, 3);
    BrellixWaveform out;
    uint32_t dropped = 99;
    BrellixHandle h = 0;
    // With zero skew and 3 requested, three whole samples are dropped, so the output starts at
    // y[3] and holds 33 samples.
    ASSERT_EQ(Brellix_DESKEW_RAW_DATA(wave_of(y), 0.0, 3, &out, &dropped, &h), Brellix_SUCCESS);
    EXPECT_EQ(dropped, 3u);
    EXPECT_EQ(out.pfData[0], y[3]);
    EXPECT_EQ(out.ulNumSamples, 40u - 3 - 4);  // 37 copied, less 4
    EXPECT_EQ(out.dSampleInterval, 1e-12);
    Brellix_HANDLE_FREE(h);

    // Half a sample earlier: output sample i is the record at i + n + 0.5.
    ASSERT_EQ(Brellix_DESKEW_RAW_DATA(wave_of(y), -0.5e-12, 1, &out, &dropped, &h),
              Brellix_SUCCESS);
    EXPECT_EQ(dropped, 5u);
    for (uint32_t i = 0; i < out.ulNumSamples; ++i)
        ASSERT_NEAR(out.pfData[i], std::sin(2 * std::numbers::pi * 3 * (i + 5.5) / 40), 2e-5) << i;
    Brellix_HANDLE_FREE(h);

    // The handle is reset because the previous free left it non-zero, so the later check that a
    // refusal leaves it at 0 means something.
    h = 0;
    // A positive skew is refused with the skew status, not the parameter status, and the drop
    // count is cleared.
    EXPECT_EQ(Brellix_DESKEW_RAW_DATA(wave_of(y), 1e-12, 1, &out, &dropped, &h), Brellix_ERR_SKEW);
    EXPECT_EQ(out.pfData, nullptr);  // a failure leaves nothing pointing at a block
    EXPECT_EQ(dropped, 0u);
    // A zero sample interval is refused.
    EXPECT_EQ(Brellix_DESKEW_RAW_DATA(wave_of(y, 0.0), -1e-12, 1, &out, &dropped, &h),
              Brellix_ERR_PARAM);
    // Too short to keep anything after the dropped samples.
    std::vector<float> tiny{0, 1, 0, 1};
    EXPECT_EQ(Brellix_DESKEW_RAW_DATA(wave_of(tiny), 0.0, 0, &out, &dropped, &h),
              Brellix_ERR_PARAM);
    EXPECT_EQ(h, 0);
}

}  // namespace
