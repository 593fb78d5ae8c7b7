// Clock-recovery and noise filters against their closed forms, evaluated in
// long double.
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "analysis_fixture.hpp"
#include "qmx/alloc_seam.hpp"
#include "velk/filters.h"

namespace {

using LC = std::complex<long double>;
// Reference responses are evaluated in long double, so the 1e-12 relative bound measures the
// library's error rather than the reference's.
constexpr long double kTwoPiL = 2.0L * std::numbers::pi_v<long double>;
// Passed where a parameter must not be read: any use of it would turn every bin into NaN and fail
// the closed-form check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Filters : public AnalysisTest {
  protected:
    // Every handle from Make, freed in TearDown before the base fixture's teardown, so returned
    // blocks stay valid for the whole test.
    std::vector<VelkHandle> held_;
    void TearDown() override {
        for (VelkHandle h : held_) Velk_HANDLE_FREE(h);
        AnalysisTest::TearDown();
    }
    // Every bin within 1e-12 of the closed form, relative to its magnitude.
    static void ExpectClosedForm(const qmx_complex64* h, uint32_t bins,
                                 const std::function<LC(uint32_t)>& closed, double rel = 1e-12) {
        for (uint32_t k = 0; k < bins; ++k) {
            const LC ref = closed(k);
            const LC got(h[k].re, h[k].im);
            // The 1e-300 term makes a bin whose reference is exactly zero pass only when the
            // result is zero too, since the relative part is then also zero.
            ASSERT_LE(double(std::abs(got - ref)), rel * double(std::abs(ref)) + 1e-300)
                << "bin " << k << ": " << h[k].re << " " << h[k].im << " vs " << double(ref.real())
                << " " << double(ref.imag());
        }
    }
    // Runs a generator and keeps its block until the test ends.
    template <class Generate>
    qmx_complex64* Make(Generate generate) {
        qmx_complex64* h = nullptr;
        VelkHandle handle = 0;
        // Failure is an EXPECT: the handle (still 0) is kept anyway and a possibly null block is
        // returned to the test.
        EXPECT_EQ(generate(&h, &handle), Velk_SUCCESS);
        held_.push_back(handle);
        return h;
    }
};

LC J(long double w) { return LC(0.0L, w); }

TEST_F(Filters, FirstAndSecondOrder) {
    // fc / df = 10, so at bin 10 f = fc and fc / (fc + j fc) has magnitude 1/sqrt 2 and phase
    // -pi/4; the high-pass jf / (fc + jf) has phase +pi/4.
    const double df = 1e5, fc = 1e6;  // the corner on bin 10
    const uint32_t bins = 400;
    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        qmx_complex64* h = nullptr;
        h = Make([&](qmx_complex64** o, VelkHandle* oh) {
            return VelkGENERATE_FIRST_ORDER_FILTER(df, bins, variant, fc, o, oh);
        });
        ExpectClosedForm(h, bins, [&](uint32_t k) {
            const LC jf = J((long double)k * df);
            // Variant 1 puts jf in the numerator (high-pass), variant 0 puts fc (low-pass);
            // frequencies are in Hz, so no 2 pi appears.
            return (variant == 1 ? jf : LC(fc)) / (LC(fc) + jf);
        });
        EXPECT_NEAR(std::hypot(h[10].re, h[10].im), std::numbers::sqrt2 / 2, 1e-15);
        EXPECT_NEAR(std::atan2(h[10].im, h[10].re), (variant == 1 ? 1 : -1) * std::numbers::pi / 4,
                    1e-15);

        for (double zeta : {0.3, 0.707, 2.0}) {
            h = Make([&](qmx_complex64** o, VelkHandle* oh) {
                return VelkGENERATE_SECOND_ORDER_FILTER(df, bins, variant, fc, zeta, o, oh);
            });
            ExpectClosedForm(h, bins, [&](uint32_t k) {
                const long double f = (long double)k * df;
                // At f = fc the real part of the denominator vanishes, leaving 2 zeta fc^2, so
                // both variants have magnitude 1/(2 zeta) at bin 10: 0.3 gives about 1.667, 2.0
                // gives 0.25.
                const LC d(fc * (long double)fc - f * f, 2.0L * zeta * fc * f);
                return (variant == 1 ? LC(-f * f) : LC(fc * (long double)fc)) / d;
            });
            EXPECT_NEAR(std::hypot(h[10].re, h[10].im), 1.0 / (2.0 * zeta), 1e-14);
        }
        // The simple generator delegates orders 1 and 2.
        qmx_complex64* s = nullptr;
        // The simple generator takes zeta as a float; 0.5 is exact in float, so its second-order
        // result can be compared bit for bit with the double-zeta generator below.
        s = Make([&](qmx_complex64** o, VelkHandle* oh) {
            return VelkGENERATE_SIMPLE_FILTER(df, bins, variant, FIRST_ORDER, nullptr, 0.0f, fc,
                                              0.5f, o, oh);
        });
        h = Make([&](qmx_complex64** o, VelkHandle* oh) {
            return VelkGENERATE_FIRST_ORDER_FILTER(df, bins, variant, fc, o, oh);
        });
        for (uint32_t k = 0; k < bins; ++k) ASSERT_EQ(s[k].re, h[k].re);
        s = Make([&](qmx_complex64** o, VelkHandle* oh) {
            return VelkGENERATE_SIMPLE_FILTER(df, bins, variant, SECOND_ORDER, nullptr, 0.0f, fc,
                                              0.5f, o, oh);
        });
        h = Make([&](qmx_complex64** o, VelkHandle* oh) {
            return VelkGENERATE_SECOND_ORDER_FILTER(df, bins, variant, fc, 0.5, o, oh);
        });
        for (uint32_t k = 0; k < bins; ++k) ASSERT_EQ(s[k].im, h[k].im);
    }
}

TEST_F(Filters, SrisAndGeneration4) {
    const double df = 2e5, fc = 1.2e7, a = 1.1e7, b = 3.2e13, zeta = 0.707, g = 1.0;
    const uint32_t bins = 3000;
    qmx_complex64* h = nullptr;
    h = Make([&](qmx_complex64** o, VelkHandle* oh) {
        return VelkGENERATE_SRIS_FILTER(df, bins, fc, a, b, zeta, g, o, oh);
    });
    // At bin 0, s = 0 and the s^2 numerator makes the response exactly zero.
    EXPECT_EQ(h[0].re, 0.0);
    EXPECT_EQ(h[0].im, 0.0);
    const long double wc = kTwoPiL * fc;
    ExpectClosedForm(h, bins, [&](uint32_t k) {
        const LC s = J(kTwoPiL * k * df);
        // A second-order high-pass with corners set by a and b, times a peaking section whose
        // numerator uses g and denominator zeta, both around wc = 2 pi fc.
        return s * s / (s * s + kTwoPiL * a * s + kTwoPiL * kTwoPiL * b) *
               (s * s + 2.0L * g * wc * s + wc * wc) / (s * s + 2.0L * zeta * wc * s + wc * wc);
    });
    // Generation 4: fc and zeta are not read.
    h = Make([&](qmx_complex64** o, VelkHandle* oh) {
        // The generation-4 form uses fixed corners of 100 MHz and 4 MHz and damping sqrt(2)/2 in
        // place of fc and zeta, with 0.9 as the peaking factor and an extra first-order high-pass
        // s/(s + w4).
        return VelkGENERATE_SRIS_FILTER_GEN_4(df, bins, kNaN, a, b, kNaN, 0.9, o, oh);
    });
    const long double w0 = kTwoPiL * 1e8L, w4 = kTwoPiL * 4e6L;
    ExpectClosedForm(h, bins, [&](uint32_t k) {
        const LC s = J(kTwoPiL * k * df);
        return s * s / (s * s + kTwoPiL * a * s + kTwoPiL * kTwoPiL * b) *
               (s * s + 2.0L * 0.9L * w0 * s + w0 * w0) /
               (s * s + std::sqrt(2.0L) * w0 * s + w0 * w0) * (s / (s + w4));
    });
}

TEST_F(Filters, PllWithAndWithoutDelay) {
    const double df = 1e5;
    const double f3 = 2e6;  // bin 20
    const float zeta = 0.8f, delay = 3.7e-9f;
    const uint32_t bins = 500;
    const long double z = zeta;
    const long double q = 1.0L + 2.0L * z * z;
    // wn places the -3 dB point of the loop response at f3 = 2 MHz, which is bin 20 at df = 100
    // kHz, as the check at bin 20 confirms.
    const long double wn = kTwoPiL * f3 / std::sqrt(q + std::sqrt(q * q + 1.0L));
    auto pll = [&](uint32_t k) {
        const LC s = J(kTwoPiL * k * df);
        return (2.0L * z * wn * s + wn * wn) / (s * s + 2.0L * z * wn * s + wn * wn);
    };
    qmx_complex64* h = nullptr;
    h = Make([&](qmx_complex64** o, VelkHandle* oh) {
        return VelkGENERATE_PLL_FILTER(df, bins, f3, zeta, o, oh);
    });
    ExpectClosedForm(h, bins, pll);
    // At s = 0 the response reduces to wn^2 / wn^2, exactly 1.
    EXPECT_EQ(h[0].re, 1.0);
    EXPECT_EQ(h[0].im, 0.0);
    EXPECT_NEAR(std::hypot(h[20].re, h[20].im), std::numbers::sqrt2 / 2, 1e-14);

    qmx_complex64* d = nullptr;
    d = Make([&](qmx_complex64** o, VelkHandle* oh) {
        return VelkGENERATE_PLL_FILTER_WITH_DELAY(df, bins, f3, zeta, delay, o, oh);
    });
    auto delayed = [&](uint32_t k) {
        const long double w = kTwoPiL * k * df;
        // The delay is taken from the float argument, so the reference applies the same value the
        // library receives.
        return pll(k) * std::polar(1.0L, -w * (long double)delay);
    };
    ExpectClosedForm(d, bins, delayed);
    // The delay is a pure phase.
    for (uint32_t k = 0; k < bins; ++k)
        ASSERT_NEAR(std::hypot(d[k].re, d[k].im), std::hypot(h[k].re, h[k].im),
                    1e-14 * std::hypot(h[k].re, h[k].im));
    qmx_complex64* added = nullptr;
    added = Make([&](qmx_complex64** o, VelkHandle* oh) {
        // Adding the delay to the already generated response must give the same result as
        // generating the delayed response directly.
        return VelkADD_PLL_FILTER_DELAY(h, df, bins, delay, o, oh);
    });
    ExpectClosedForm(added, bins, delayed);
}

TEST_F(Filters, ThirdOrderAndH3) {
    const double df = 1e5;
    const uint32_t bins = 600;
    // Only the first three poles are used by the reference; the rest of the table is filler.
    VelkPolesZeros pz{{1e6, 3e6, 5e6, 7e6, 9e6}, {1, 2, 3, 4, 5}};
    qmx_complex64* h = nullptr;
    h = Make([&](qmx_complex64** o, VelkHandle* oh) {
        return VelkGENERATE_THIRD_ORDER_FILTER(df, bins, pz, nullptr, nullptr, o, oh);
    });
    // Kept as designed: bin k is evaluated one bin higher, at (k + 1) df.
    auto third = [&](uint32_t k) {
        // With k + 1, no bin evaluates at jw = 0, where the pole term p / jw would divide by zero;
        // each factor is the high-pass jw / (jw + 2 pi p).
        const LC jw = J(kTwoPiL * (k + 1) * df);
        LC prod = 1.0L;
        for (int i = 0; i < 3; ++i) prod *= 1.0L / (1.0L + kTwoPiL * pz.adPoles[i] / jw);
        return prod;
    };
    ExpectClosedForm(h, bins, third);
    qmx_complex64* s = nullptr;
    s = Make([&](qmx_complex64** o, VelkHandle* oh) {
        // The simple generator takes the pole array for order 3 and must match the same reference.
        return VelkGENERATE_SIMPLE_FILTER(df, bins, 0, THIRD_ORDER, pz.adPoles, 0.0f, 0.0, 0.0f, o,
                                          oh);
    });
    ExpectClosedForm(s, bins, third);

    const double fc = 4e6;
    const float zeta = 0.6f;
    h = Make([&](qmx_complex64** o, VelkHandle* oh) {
        return VelkGENERATE_SECOND_ORDER_H3_FILTER(df, bins, fc, zeta, o, oh);
    });
    const long double z = zeta;
    // With zeta 0.6, sqrt(1 - 0.36) = 0.8, so fn is about 5 MHz; z holds the float value of 0.6,
    // the same one the library gets.
    const long double fn = fc / std::sqrt(1.0L - z * z);
    ExpectClosedForm(h, bins, [&](uint32_t k) {
        const long double f = (long double)k * df;
        return LC(-f * f) / LC(fn * fn - f * f, 2.0L * z * fn * f);
    });
}

TEST_F(Filters, BrickWallAndHigherOrders) {
    const double df = 1e5;
    const uint32_t bins = 300;
    qmx_complex64* h = nullptr;
    // Brick wall at 10 df; and a corner beyond the array fills it whole.
    for (int variant : {0, 1}) {
        h = Make([&](qmx_complex64** o, VelkHandle* oh) {
            return VelkGENERATE_SIMPLE_FILTER(df, bins, variant, BRICK_WALL, nullptr, 0.01f,
                                              10 * df, 0.5f, o, oh);
        });
        for (uint32_t k = 0; k < bins; ++k) {
            const bool below = k < 10;
            // Bins 0 to 9 lie below the 10 df corner; the high-pass puts 0.01 there and 1 above,
            // the low-pass the reverse. The stop value is compared as double(0.01f) because it
            // arrives as a float.
            ASSERT_EQ(h[k].re, below == (variant == 1) ? double(0.01f) : 1.0) << k;
            ASSERT_EQ(h[k].im, 0.0);
        }
        h = Make([&](qmx_complex64** o, VelkHandle* oh) {
            // With the corner at 1e12 all 50 bins lie below it, so the high-pass is 0.01
            // throughout and the low-pass 1.
            return VelkGENERATE_SIMPLE_FILTER(df, 50, variant, BRICK_WALL, nullptr, 0.01f, 1e12,
                                              0.5f, o, oh);
        });
        for (uint32_t k = 0; k < 50; ++k)
            ASSERT_EQ(h[k].re, variant == 1 ? double(0.01f) : 1.0) << k;
    }
    // Orders 4 to 7: zeta (f / fc')^(0.15 n log2 10) below the corner bin
    // (high-pass), the mirrored law from it on (low-pass); fc' = fc 2^(1/n).
    const float zeta = 0.8f;
    for (int n = 4; n <= 7; ++n) {
        for (int variant : {0, 1}) {
            SCOPED_TRACE(n * 10 + variant);
            const double fc = 7.3e6;
            h = Make([&](qmx_complex64** o, VelkHandle* oh) {
                return VelkGENERATE_SIMPLE_FILTER(df, bins, variant, n, nullptr, 0.0f, fc, zeta, o,
                                                  oh);
            });
            const double corner = fc * std::exp2(1.0 / n);
            // The first bin at or above the shifted corner. For n = 4, fc' = 7.3e6 * 2^0.25 =
            // about 8.681e6, i.e. 86.8 bins, so c = 87; p = 0.6 log2 10 = about 1.99.
            const uint32_t c = uint32_t(std::ceil(corner / df));
            const long double p = 0.15L * n * std::log2(10.0L);
            ExpectClosedForm(h, bins, [&](uint32_t k) -> LC {
                const long double r = (long double)k * df / corner;
                // High-pass: 0 at DC, the rising law below bin c, then flat 1; low-pass: flat 1
                // below c, then the falling law.
                if (variant == 1) return k == 0 ? 0.0L : k < c ? zeta * std::pow(r, p) : 1.0L;
                return k < c ? 1.0L : zeta * std::pow(r, -p);
            });
        }
    }
    // A corner beyond the bins: the law fills the whole array (high-pass),
    // nothing of it (low-pass).
    h = Make([&](qmx_complex64** o, VelkHandle* oh) {
        // Bin 49 has r = 4.9e6 / (1e12 * 2^0.2) = about 4.3e-6, with p = 0.75 log2 10 = about
        // 2.49, so the value is about 0.8 * 4e-14: above 0 and below 1e-10.
        return VelkGENERATE_SIMPLE_FILTER(df, 50, 1, FIFTH_ORDER, nullptr, 0.0f, 1e12, zeta, o, oh);
    });
    EXPECT_EQ(h[0].re, 0.0);
    EXPECT_GT(h[49].re, 0.0);
    EXPECT_LT(h[49].re, 1e-10);
    h = Make([&](qmx_complex64** o, VelkHandle* oh) {
        return VelkGENERATE_SIMPLE_FILTER(df, 50, 0, FIFTH_ORDER, nullptr, 0.0f, 1e12, zeta, o, oh);
    });
    for (uint32_t k = 0; k < 50; ++k) ASSERT_EQ(h[k].re, 1.0);
    // Order 4 at fc' / 2: zeta 10^-0.6.
    const double corner = 1e6 * std::exp2(0.25);
    // df = fc'/40 puts the corner on bin 40 and gives r = 1/2 at bin 20; (1/2)^(0.6 log2 10) =
    // 10^-0.6.
    h = Make([&](qmx_complex64** o, VelkHandle* oh) {
        return VelkGENERATE_SIMPLE_FILTER(corner / 40, 60, 1, FOURTH_ORDER, nullptr, 0.0f, 1e6,
                                          zeta, o, oh);
    });
    EXPECT_NEAR(h[20].re, zeta * std::pow(10.0, -0.6), 1e-12);
}

TEST_F(Filters, ClockAnalysisStubAndPacking) {
    qmx_complex64* h = nullptr;
    VelkHandle hh = 0;
    // The stub reports Velk_ERR_NOT_IMPLEMENTED and still hands out a block and a handle, so the
    // handle is freed here.
    const VelkStatus64 st = VelkGENERATE_CLOCK_ANALYSIS_FILTER(1e5, 16, nullptr, &h, &hh);
    EXPECT_EQ(st, VelkStatus64{Velk_ERR_NOT_IMPLEMENTED});
    ASSERT_NE(h, nullptr);
    Free(hh);

    std::vector<qmx_complex64> v = {{1.5, -2.25}, {1e-3, 3e38}, {-0.1, 7.0}};
    // Three complex doubles become six floats packed at the start of the same buffer; 3e38 is
    // still inside the float range.
    ASSERT_EQ(VelkCONVERT_FC64_FC32_I(3, v.data()), VelkStatus64{0});
    const auto* f = reinterpret_cast<const float*>(v.data());
    EXPECT_EQ(std::vector<float>(f, f + 6),
              (std::vector<float>{1.5f, -2.25f, 1e-3f, 3e38f, -0.1f, 7.0f}));
    // A zero count with a null array succeeds; a nonzero count with null is refused.
    EXPECT_EQ(VelkCONVERT_FC64_FC32_I(0, nullptr), VelkStatus64{0});
    EXPECT_EQ(VelkCONVERT_FC64_FC32_I(2, nullptr), VelkStatus64{Velk_ERR_PARAM_INVALID});
}

class WaveformFilters : public Filters {
  protected:
    static VelkWaveform View(std::vector<float>& v, double dt) {
        // The waveform points straight into v, so filters applied in place change the caller's
        // vector.
        return VelkWaveform{uint32_t(v.size()), dt, v.data(), 0, 0};
    }
};

TEST_F(WaveformFilters, RecursiveLowPassStepResponse) {
    const double dt = 1e-9, fc = 3e6;
    const double tau = 1.0 / (2 * std::numbers::pi * fc);
    // Discrete one-pole recursion: for a step starting at x[0] = 0, y[i] = 1 - a^i. Here tau =
    // about 5.31e-8 s and a = about 0.9815.
    const double a = tau / (tau + dt);
    for (auto apply :
         {VelkAPPLY_DATA_NOISE_FILTER_TO_WAVEFORM, VelkAPPLY_CLOCK_FILTER_TO_WAVEFORM}) {
        std::vector<float> x(2000, 1.0f);
        x[0] = 0.0f;
        VelkWaveform w = View(x, dt);
        ASSERT_EQ(apply(&w, fc), VelkStatus64{0});
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(x[i], 1.0 - std::pow(a, double(i)), 1.2e-7) << i;

        // Refusals leave the samples alone.
        std::vector<float> y = {1, 2, 3};
        VelkWaveform v = View(y, dt);
        // A cutoff at or beyond half the sample rate, zero, negative, NaN or infinite is a range
        // error, and none of these refusals writes to y.
        for (double bad :
             {0.5 / dt, 1.0 / dt, 0.0, -1e6, kNaN, std::numeric_limits<double>::infinity()})
            EXPECT_EQ(apply(&v, bad), VelkStatus64{Velk_ERR_PARAM_RANGE}) << bad;
        EXPECT_EQ(y, (std::vector<float>{1, 2, 3}));
        VelkWaveform one = View(y, dt);
        one.ulNumSamples = 1;
        // One sample is refused as invalid input, not as a range error.
        EXPECT_EQ(apply(&one, fc), VelkStatus64{Velk_ERR_PARAM_INVALID});
        EXPECT_EQ(apply(nullptr, fc), VelkStatus64{Velk_ERR_PARAM_INVALID});
    }
}

// A tone on an exact bin passes with the response's gain and phase.
TEST_F(WaveformFilters, TransformFilterOfAToneAndIdentity) {
    const uint32_t n = 4000;
    // df = 1 / (4000 * 1e-10) = 2.5 MHz; the tone sits exactly on bin 37, so there is no leakage
    // and the corner at 37 df lands on the tone itself.
    const double dt = 1e-10, df = 1.0 / (n * dt);
    const double fc = 37 * df, amp = 0.3;
    std::vector<float> x(n);
    for (uint32_t i = 0; i < n; ++i)
        x[i] = float(amp * std::sin(2 * std::numbers::pi * 37 * double(i) / n));
    VelkWaveform w = View(x, dt);
    struct Case {
        int order;
        double zeta;
        int variant;
        double gain, phase;
    };
    const double pi = std::numbers::pi;
    for (Case c : {Case{1, 0, 1, std::numbers::sqrt2 / 2, pi / 4},
                   Case{1, 0, 0, std::numbers::sqrt2 / 2, -pi / 4},
                   Case{2, 0.6, 1, 1 / 1.2, pi / 2}, Case{2, 0.6, 0, 1 / 1.2, -pi / 2}}) {
        SCOPED_TRACE(c.order * 10 + c.variant);
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        const VelkStatus st =
            c.order == 1
                ? VelkAPPLY_FIRST_ORDER_FILTER_TO_WAVEFORM(&w, fc, c.variant, &out, &h)
                : VelkAPPLY_SIMPLE_FILTER_TO_WAVEFORM(&w, c.order, fc, c.zeta, c.variant, &out, &h);
        ASSERT_EQ(st, Velk_SUCCESS);
        // Kept only after a successful call; an earlier failed ASSERT ends the test with no handle
        // to free.
        held_.push_back(h);
        ASSERT_EQ(out->ulNumSamples, n);
        ASSERT_EQ(out->dSampleInterval, dt);
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_NEAR(out->pfData[i],
                        amp * c.gain * std::sin(2 * pi * 37 * double(i) / n + c.phase), 1e-5)
                << i;
    }
    // A corner far above every bin: the low-pass is the identity.
    std::vector<float> noise(n);
    // sin(0.37 i^2) spreads energy over the whole band, so an identity result shows that no bin
    // was attenuated.
    for (uint32_t i = 0; i < n; ++i) noise[i] = float(std::sin(0.37 * i * i) * 0.5);
    VelkWaveform nw = View(noise, dt);
    for (int order : {1, 2}) {
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        ASSERT_EQ(VelkAPPLY_SIMPLE_FILTER_TO_WAVEFORM(&nw, order, 1e30, 0.7, 0, &out, &h),
                  Velk_SUCCESS);
        held_.push_back(h);
        for (uint32_t i = 0; i < n; ++i) ASSERT_NEAR(out->pfData[i], noise[i], 1e-6) << i;
    }
}

TEST_F(WaveformFilters, SpectrumInDecibels) {
    // Even and odd lengths: the count (n + 1) / 2 is 500 for 1000 and 501 for 1001.
    for (uint32_t n : {1000u, 1001u}) {
        SCOPED_TRACE(n);
        const double amp = 0.37;
        std::vector<float> x(n + 20, 9.0f);  // samples outside the range are not read
        for (uint32_t i = 0; i < n; ++i)
            x[10 + i] = float(amp * std::cos(2 * std::numbers::pi * 41 * double(i) / n));
        VelkWaveform w = View(x, 1e-9);
        uint32_t count = 0;
        float* db = nullptr;
        VelkHandle h = 0;
        ASSERT_EQ(Velk_DFT_OF_WAVEFORM_IN_DB(&w, 10, 10 + n - 1, &count, &db, &h), Velk_SUCCESS);
        held_.push_back(h);
        EXPECT_EQ(count, (n + 1) / 2);
        // A cosine of amplitude 0.37 on bin 41 gives amp/2 per side, 20 log10(0.185) = about
        // -14.66 dB; the neighbouring bin must be far below that, with no leakage from the 9.0
        // padding.
        EXPECT_NEAR(db[41], 20 * std::log10(amp / 2), 1e-4);
        EXPECT_LT(db[40], -100.0f);
    }
}

// A synthetic spectrum: a smooth floor with a 33 kHz line and its odd
// harmonics, df = 500 Hz (fundamental window 20 bins, harmonic windows 12).
class Squelch : public Filters {
  protected:
    static std::vector<qmx_complex64> Spectrum(uint32_t n, uint32_t line) {
        std::vector<qmx_complex64> x(n);
        for (uint32_t k = 0; k < n; ++k)
            x[k] = {1e-3 * (1.0 + 0.2 * std::sin(0.05 * k)), 1e-4 * std::cos(0.3 * k)};
        for (uint32_t h = 1; h <= 21; h += 2)
            if (h * line < n / 2) x[h * line].re += 1.0 / h;
        return x;
    }
};

TEST_F(Squelch, FlattensTheLineAndItsOddHarmonics) {
    // c = 66 at 500 Hz is 33 kHz; windows of +-20 bins around the fundamental and +-12 around
    // harmonics 3 to 21, up to bin 1386, all below n/2 = 8192.
    const uint32_t n = 1u << 14, c = 66;
    std::vector<qmx_complex64> x = Spectrum(n, c);
    const std::vector<qmx_complex64> before = x;
    ASSERT_EQ(Velk_SSC_SQUELCH(x.data(), n, 500.0), Velk_SUCCESS);
    // Fundamental window: a ramp between the bins just outside it.
    const qmx_complex64 low = before[c - 21], high = before[c + 21];
    for (uint32_t i = 0; i <= 40; ++i) {
        const uint32_t k = c - 20 + i;
        EXPECT_DOUBLE_EQ(x[k].re,
                         std::fabs(low.re) + std::fabs(high.re - std::fabs(low.re)) * i / 40);
        EXPECT_EQ(x[k].im, low.im);
    }
    // No line is left; bins outside the windows keep their values.
    std::vector<bool> in_window(n / 2 + 1, false);
    for (uint32_t k = c - 20; k <= c + 20; ++k) in_window[k] = true;
    for (uint32_t h = 3; h <= 21; h += 2)
        for (uint32_t k = h * c - 12; k <= h * c + 12; ++k) in_window[k] = true;
    for (uint32_t k = 1; k <= n / 2; ++k) {
        // The ramp rises by |Re H - |Re L||, so at most twice the floor; the
        // weakest line was 1/21.
        EXPECT_LT(x[k].re, 2.5e-3) << k;
        if (!in_window[k]) {
            EXPECT_EQ(x[k].re, before[k].re) << k;
            EXPECT_EQ(x[k].im, before[k].im) << k;
        }
    }
    EXPECT_EQ(x[0].re, before[0].re);
    // The upper half is rebuilt as the complex conjugate of the lower half: x[n - k] = conj(x[k]).
    for (uint32_t k = 1; k < n / 2; ++k) {
        ASSERT_EQ(x[n - k].re, x[k].re) << k;
        ASSERT_EQ(x[n - k].im, -x[k].im) << k;
    }
}

TEST_F(Squelch, ClampedAndUnchangedCases) {
    // Harmonics past the half spectrum, and a fundamental window reaching
    // past it: everything stays inside the array (the sanitizers watch).
    for (uint32_t n : {1024u, 140u, 100u}) {
        SCOPED_TRACE(n);
        std::vector<qmx_complex64> x = Spectrum(n, 66);
        ASSERT_EQ(Velk_SSC_SQUELCH(x.data(), n, 500.0), Velk_SUCCESS);
        for (uint32_t k = 1; k < n / 2; ++k) ASSERT_EQ(x[n - k].im, -x[k].im);
    }
    struct Case {
        uint32_t n;
        double df;
    };
    // Windows under one bin, fewer than 4 bins, a bin width that is no
    // width.
    for (Case c : {Case{64, 20000.0}, Case{3, 500.0}, Case{1024, 0.0}, Case{1024, kNaN},
                   Case{1024, -500.0}}) {
        SCOPED_TRACE(c.df);
        std::vector<qmx_complex64> x = Spectrum(c.n, 66);
        const std::vector<qmx_complex64> before = x;
        ASSERT_EQ(Velk_SSC_SQUELCH(x.data(), c.n, c.df), Velk_SUCCESS);
        for (uint32_t k = 0; k < c.n; ++k) ASSERT_EQ(x[k].re, before[k].re);
    }
    // No line at all (every real part 0): not even the mirror is rebuilt.
    std::vector<qmx_complex64> flat(1024);
    // The imaginary parts k are not a conjugate mirror, so any rebuild of the upper half would
    // show up in them.
    for (uint32_t k = 0; k < 1024; ++k) flat[k] = {0.0, double(k)};
    ASSERT_EQ(Velk_SSC_SQUELCH(flat.data(), 1024, 500.0), Velk_SUCCESS);
    for (uint32_t k = 0; k < 1024; ++k) ASSERT_EQ(flat[k].im, double(k));
    EXPECT_EQ(Velk_SSC_SQUELCH(nullptr, 10, 500.0), Velk_ERR_PARAM_INVALID);
}

TEST_F(Filters, Refusals) {
    // Sentinel outputs that are never dereferenced: every refused call must leave each one exactly
    // as set and hold no handle afterwards.
    qmx_complex64* h = reinterpret_cast<qmx_complex64*>(0x1);
    VelkHandle hh = -4;
    std::vector<float> samples(64, 0.5f);
    VelkWaveform w{64, 1e-9, samples.data(), 0, 0};
    VelkWaveform* out = reinterpret_cast<VelkWaveform*>(0x2);
    uint32_t count = 9;
    float* db = reinterpret_cast<float*>(0x3);
    const VelkPolesZeros pz{};
    struct Case {
        std::string what;
        std::function<VelkStatus()> call;
        VelkStatus status;
    };
    // Zero bins is reported as Velk_ERR_MEMORY, while null outputs and missing tables are
    // Velk_ERR_PARAM_INVALID.
    const std::vector<Case> cases = {
        {"sris: null out",
         [&] { return VelkGENERATE_SRIS_FILTER(1, 4, 1, 1, 1, 1, 1, nullptr, &hh); },
         Velk_ERR_PARAM_INVALID},
        {"sris: no bins", [&] { return VelkGENERATE_SRIS_FILTER(1, 0, 1, 1, 1, 1, 1, &h, &hh); },
         Velk_ERR_MEMORY},
        {"gen4: null handle",
         [&] { return VelkGENERATE_SRIS_FILTER_GEN_4(1, 4, 1, 1, 1, 1, 1, &h, nullptr); },
         Velk_ERR_PARAM_INVALID},
        {"first: no bins", [&] { return VelkGENERATE_FIRST_ORDER_FILTER(1, 0, 1, 1, &h, &hh); },
         Velk_ERR_MEMORY},
        {"second: null out",
         [&] { return VelkGENERATE_SECOND_ORDER_FILTER(1, 4, 1, 1, 1, nullptr, &hh); },
         Velk_ERR_PARAM_INVALID},
        {"third: null out",
         [&] { return VelkGENERATE_THIRD_ORDER_FILTER(1, 4, pz, nullptr, nullptr, nullptr, &hh); },
         Velk_ERR_PARAM_INVALID},
        {"simple: order 3 without its table",
         [&] {
             return VelkGENERATE_SIMPLE_FILTER(1, 4, 1, THIRD_ORDER, nullptr, 0, 1, 1, &h, &hh);
         },
         Velk_ERR_PARAM_INVALID},
        {"simple: null out",
         [&] { return VelkGENERATE_SIMPLE_FILTER(1, 4, 1, 5, nullptr, 0, 1, 1, nullptr, &hh); },
         Velk_ERR_PARAM_INVALID},
        {"h3: null out",
         [&] { return VelkGENERATE_SECOND_ORDER_H3_FILTER(1, 4, 1, 0.5f, nullptr, &hh); },
         Velk_ERR_PARAM_INVALID},
        {"pll: no bins", [&] { return VelkGENERATE_PLL_FILTER(1, 0, 1, 0.7f, &h, &hh); },
         Velk_ERR_MEMORY},
        {"pll delay: null out",
         [&] { return VelkGENERATE_PLL_FILTER_WITH_DELAY(1, 4, 1, 0.7f, 1, &h, nullptr); },
         Velk_ERR_PARAM_INVALID},
        {"add delay: null response",
         [&] { return VelkADD_PLL_FILTER_DELAY(nullptr, 1, 4, 1.0f, &h, &hh); },
         Velk_ERR_PARAM_INVALID},
        {"clock analysis: null out",
         [&] {
             // This generator returns a 64-bit status, narrowed to fit the table.
             return VelkStatus(VelkGENERATE_CLOCK_ANALYSIS_FILTER(1, 4, nullptr, nullptr, &hh));
         },
         Velk_ERR_PARAM_INVALID},
        {"simple apply: fc 0",
         [&] { return VelkAPPLY_SIMPLE_FILTER_TO_WAVEFORM(&w, 1, 0.0, 0.7, 1, &out, &hh); },
         Velk_ERR_PARAM_RANGE},
        {"simple apply: fc NaN",
         [&] { return VelkAPPLY_SIMPLE_FILTER_TO_WAVEFORM(&w, 1, kNaN, 0.7, 1, &out, &hh); },
         Velk_ERR_PARAM_RANGE},
        {"simple apply: order 3",
         [&] { return VelkAPPLY_SIMPLE_FILTER_TO_WAVEFORM(&w, 3, 1e6, 0.7, 1, &out, &hh); },
         Velk_ERR_PARAM_RANGE},
        {"simple apply: order 2, zeta 0",
         [&] { return VelkAPPLY_SIMPLE_FILTER_TO_WAVEFORM(&w, 2, 1e6, 0.0, 1, &out, &hh); },
         Velk_ERR_PARAM_RANGE},
        {"simple apply: null waveform",
         [&] { return VelkAPPLY_SIMPLE_FILTER_TO_WAVEFORM(nullptr, 1, 1e6, 0.7, 1, &out, &hh); },
         Velk_ERR_PARAM_INVALID},
        {"first apply: null out",
         [&] { return VelkAPPLY_FIRST_ORDER_FILTER_TO_WAVEFORM(&w, 1e6, 1, nullptr, &hh); },
         Velk_ERR_PARAM_INVALID},
        {"dB: end past the record",
         [&] { return Velk_DFT_OF_WAVEFORM_IN_DB(&w, 0, 64, &count, &db, &hh); },
         Velk_ERR_PARAM_RANGE},
        {"dB: start after end",
         [&] { return Velk_DFT_OF_WAVEFORM_IN_DB(&w, 10, 9, &count, &db, &hh); },
         Velk_ERR_PARAM_RANGE},
        {"dB: null count", [&] { return Velk_DFT_OF_WAVEFORM_IN_DB(&w, 0, 9, nullptr, &db, &hh); },
         Velk_ERR_PARAM_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.status);
        // A refusal must not leave any handle allocated.
        EXPECT_EQ(velk::HandlesInUse(), 0);
        EXPECT_EQ(h, reinterpret_cast<qmx_complex64*>(0x1));
        EXPECT_EQ(hh, -4);
        EXPECT_EQ(out, reinterpret_cast<VelkWaveform*>(0x2));
        EXPECT_EQ(count, 9u);
        EXPECT_EQ(db, reinterpret_cast<float*>(0x3));
    }
    // Failed blocks: Velk_ERR_MEMORY and nothing left.
    for (int k = 1;; ++k) {
        qmx::AllocSeam seam(k);
        VelkWaveform* o = nullptr;
        VelkHandle oh = 0;
        const VelkStatus st = VelkAPPLY_SIMPLE_FILTER_TO_WAVEFORM(&w, 2, 1e6, 0.7, 1, &o, &oh);
        // Freed before checking live blocks, so a successful run's block is not counted.
        Velk_HANDLE_FREE(oh);
        EXPECT_EQ(seam.live(), 0);
        if (seam.calls() < k) {
            EXPECT_EQ(st, Velk_SUCCESS);
            break;
        }
        EXPECT_EQ(st, Velk_ERR_MEMORY);
    }
}

}  // namespace
