// CTLE: closed-form tone gains and phases, a direct double-precision DFT
// oracle, the trim, the output window, the reference switch, and long
// records in blocks against the record's double-precision filtering.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_fixture.hpp"
#include "crossings_fixture.hpp"
#include "equalisers/ctle.h"
#include "equalisers/eye.h"
#include "qmx/alloc_seam.hpp"
#include "qmx/dft.h"
#include "qmx/memory.h"
#include "siggen/siggen.hpp"
#include "velk/velk.h"

namespace {

using crosstest::Wave;
using Cd = std::complex<double>;
constexpr double kPi = std::numbers::pi;

class CtleTest : public AnalysisTest {};

VelkCTLEFilterParams TwoPole(float adc, float fz, float fp1, float fp2) {
    VelkCTLEFilterParams p{};
    p.fAdc = adc;
    p.fFz1 = fz;
    p.fFp1 = fp1;
    p.fFp2 = fp2;
    return p;
}

Cd ClosedForm(const VelkCTLEFilterParams& p, double f) {
    const Cd s(0.0, 2.0 * kPi * f);
    Cd h = double(p.fAdc) * (1.0 + s / (2 * kPi * p.fFz1)) /
           ((1.0 + s / (2 * kPi * p.fFp1)) * (1.0 + s / (2 * kPi * p.fFp2)));
    if (p.iFunctionSelect == 1)
        h *= (1.0 + s / (2 * kPi * double(p.fAdc) * p.fFp2)) /
             ((1.0 + s / (2 * kPi * p.fFp3)) * (1.0 + s / (2 * kPi * p.fFp4)));
    return h;
}

// -cos of m cycles in n samples, and one more sample back at the minimum:
// both ends sit at -1, so the trim keeps every sample.
std::vector<float> Tone(uint32_t n, uint32_t m) {
    std::vector<float> x(n + 1);
    for (uint32_t k = 0; k <= n; ++k) x[k] = float(-std::cos(2.0 * kPi * m * k / n));
    return x;
}

// Gain and phase of the output against -cos(2 pi m k / n): least squares
// of a cos + b sin, so a part cycle at the end does not matter.
Cd FitTone(const VelkWaveform* y, uint32_t n, uint32_t m, uint32_t offset) {
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (uint32_t i = 0; i < y->ulNumSamples; ++i) {
        const double a = 2.0 * kPi * m * double(i + offset) / n;
        const double c = std::cos(a), s = std::sin(a), v = y->pfData[i];
        cc += c * c;
        ss += s * s;
        cs += c * s;
        yc += v * c;
        ys += v * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
    // y = g cos(a + phi) = g cos phi cos a - g sin phi sin a, against -cos.
    return -Cd(a, -b);
}

TEST_F(CtleTest, ReferenceValuesMatchTheClosedFormOnTones) {
    const uint32_t n = 6400;
    const double dt = 1.0 / 64e9;  // bins of 10 MHz
    struct Case {
        double f_hz, db, deg;
        bool check_phase;
    };
    const Case cases[] = {{1e9, -3.986, 14.8, true},
                          {5.16e9, -0.877, 0.0, false},
                          {8e9, -1.165, -19.7, true},
                          {16e9, -3.061, 0.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f_hz);
        const uint32_t m = uint32_t(std::lround(c.f_hz * n * dt));
        Wave in(Tone(n, m), dt);
        int32_t sw = 1;
        VelkWaveform* y = nullptr;
        VelkHandle h = 0;
        // The entry's own values are invalid: the switch must replace them.
        ASSERT_EQ(VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&in.w, TwoPole(0, 0, 0, 0), &sw, &y, &h),
                  Velk_SUCCESS);
        EXPECT_EQ(sw, 0);
        ASSERT_EQ(y->ulNumSamples, n + 1 - 6);
        const Cd g = FitTone(y, n, m, 3);
        EXPECT_NEAR(20 * std::log10(std::abs(g)), c.db, 0.05);
        if (c.check_phase) {
            EXPECT_NEAR(std::arg(g) * 180 / kPi, c.deg, 0.5);
        }
        const Cd exact = ClosedForm(TwoPole(velk::kReferenceAdc, velk::kReferenceFz,
                                            velk::kReferenceFp1, velk::kReferenceFp2),
                                    c.f_hz);
        EXPECT_NEAR(20 * std::log10(std::abs(g)), 20 * std::log10(std::abs(exact)), 0.05);
        EXPECT_NEAR(std::arg(g), std::arg(exact), 0.5 * kPi / 180);
        Free(h);
    }
    // DC of the reference response.
    EXPECT_NEAR(20 * std::log10(std::abs(
                         ClosedForm(TwoPole(velk::kReferenceAdc, 1e9f, 2e9f, 1.6e10f), 0.0))),
                -6.000, 0.001);
}

TEST_F(CtleTest, SettledLevelsScaleByTheDcGain) {
    // Runs of 4000 samples settle far beyond the response's time constants;
    // the record starts low and ends low, so nothing is trimmed. The poles
    // sit well below the Nyquist frequency: the response's jump there decays
    // in the filtered record only as 1 / distance from an edge.
    const double dt = 1.0 / 64e9;
    std::vector<float> x;
    for (int run = 0; run < 9; ++run) x.insert(x.end(), 4000, run % 2 ? 0.4f : -0.4f);
    x[x.size() - 2] = -0.399f;  // the trailing walk stops at the last sample
    Wave in(x, dt);
    for (float adc : {0.5011872f, 0.25f, 0.75f}) {
        VelkWaveform* y = nullptr;
        VelkHandle h = 0;
        ASSERT_EQ(VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&in.w, TwoPole(adc, 1e8f, 2e8f, 1.6e9f),
                                                    nullptr, &y, &h),
                  Velk_SUCCESS);
        for (int run = 0; run < 9; ++run) {
            const uint32_t k = uint32_t(run * 4000 + 3900 - 3);
            EXPECT_NEAR(y->pfData[k], (run % 2 ? 0.4f : -0.4f) * adc, 1e-4) << run;
        }
        Free(h);
    }
}

// Direct DFT of the trimmed record, times the closed form, inverse, in double.
TEST_F(CtleTest, MatchesADirectDoubleDftTimesTheClosedForm) {
    const uint32_t n = 2000;
    const double dt = 10e-12;
    std::vector<float> x(n);
    uint64_t state = 12345;
    for (uint32_t k = 0; k < n; ++k) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        x[k] = float(0.8 * (double(state >> 11) / double(1ull << 53)) - 0.4);
    }
    x[0] = -1.0f;      // the minimum: no leading cut
    x[n - 1] = -1.0f;  // equal to the first kept sample and
    x[n - 2] = -0.5f;  // the one before it farther: no trailing cut
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form);
        VelkCTLEFilterParams p = TwoPole(0.4f, 1.5e9f, 4e9f, 2e10f);
        if (form == 1) {
            p.iFunctionSelect = 1;
            p.fFp3 = 3e10f;
            p.fFp4 = 4e10f;
        }
        Wave in(x, dt, 5, 4);
        VelkWaveform* y = nullptr;
        VelkHandle h = 0;
        ASSERT_EQ(VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&in.w, p, nullptr, &y, &h), Velk_SUCCESS);
        ASSERT_EQ(y->ulNumSamples, n - 6);
        EXPECT_EQ(y->ulLeadingInvalid, 5u + 3u);
        EXPECT_EQ(y->ulTrailingInvalid, 4u + 3u);
        std::vector<Cd> spec(n);
        for (uint32_t k = 0; k < n; ++k) {
            Cd acc = 0.0;
            for (uint32_t i = 0; i < n; ++i)
                acc +=
                    double(x[i]) * std::polar(1.0, -2.0 * kPi * double((uint64_t(k) * i) % n) / n);
            const double f = (k <= n / 2 ? double(k) : double(k) - n) / (n * dt);
            Cd hk = ClosedForm(p, std::fabs(f));
            if (f < 0) hk = std::conj(hk);
            spec[k] = acc * hk;
        }
        double worst = 0.0;
        for (uint32_t i = 3; i < n - 3; ++i) {
            Cd acc = 0.0;
            for (uint32_t k = 0; k < n; ++k)
                acc += spec[k] * std::polar(1.0, 2.0 * kPi * double((uint64_t(k) * i) % n) / n);
            worst = std::max(worst, std::fabs(acc.real() / n - y->pfData[i - 3]));
        }
        EXPECT_LT(worst, 1e-5);
        Free(h);
    }
}

TEST_F(CtleTest, FourPoleSecondZeroSitsAtGainTimesSecondPoleAndFz2IsUnused) {
    velk::CtleValues v{true, 0.5f, 1e9f, 2e9f, 1e10f, 1e18f, 1e18f};
    velk::CtleValues two = v;
    two.four_pole = false;
    const double w0 = 2 * kPi * double(v.adc) * v.fp2;
    const auto a = velk::CtleResponse(v, w0), b = velk::CtleResponse(two, w0);
    const Cd ratio = Cd(a.re, a.im) / Cd(b.re, b.im);
    EXPECT_NEAR(std::abs(ratio), std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(std::arg(ratio), kPi / 4, 1e-7);  // the far poles' own phase

    const double dt = 10e-12;
    Wave in(Tone(640, 10), dt);
    for (int form : {0, 1}) {
        VelkCTLEFilterParams p = TwoPole(0.5f, 1e9f, 2e9f, 1e10f);
        p.iFunctionSelect = form;
        p.fFp3 = 3e10f;
        p.fFp4 = 5e10f;
        VelkWaveform *y1 = nullptr, *y2 = nullptr;
        VelkHandle h1 = 0, h2 = 0;
        ASSERT_EQ(VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&in.w, p, nullptr, &y1, &h1), Velk_SUCCESS);
        p.fFz2 = 7.7e9f;
        ASSERT_EQ(VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&in.w, p, nullptr, &y2, &h2), Velk_SUCCESS);
        ASSERT_EQ(y1->ulNumSamples, y2->ulNumSamples);
        for (uint32_t i = 0; i < y1->ulNumSamples; ++i) ASSERT_EQ(y1->pfData[i], y2->pfData[i]);
        Free(h1);
        Free(h2);
    }
}

TEST_F(CtleTest, TrimTable) {
    struct Case {
        const char* what;
        std::vector<float> x;
        VelkStatus status;
        uint32_t lead, trail;
        bool fewCrossings = false;  // refused as holding fewer than two crossings
    };
    // The walk back passes samples of the other sign and samples no farther
    // from the first kept level, so clean alternating data collapses.
    const Case cases[] = {
        {"equal last samples: the last is dropped",
         {-1, -1, -0.9f, 1, 1, 0.9f, -0.95f, -1, -1},
         Velk_SUCCESS,
         0,
         1},
        {"first samples in the middle band",
         {0, 0.1f, -0.1f, -1, -1, 1, 1, -1, -0.9f, -1},
         Velk_SUCCESS,
         3,
         0},
        {"ends with the other sign",
         {-1, -1, 1, 1, -1, -0.6f, -0.9f, -1, 0.5f, 1},
         Velk_SUCCESS,
         0,
         2},
        {"walks back while nearer",
         {-1, 1, 1, -1, -1, -0.6f, -1, -0.8f, -0.5f, -0.2f},
         Velk_SUCCESS,
         0,
         3},
        {"constant", std::vector<float>(20, 0.3f), Velk_ERR_PARAM_RANGE, 0, 0, true},
        {"clean alternation collapses",
         {-1, 1, -1, 1, -1, 1, -1, 1, -1},
         Velk_ERR_PARAM_RANGE,
         0,
         0},
        {"leaves the middle band too late",
         {0, 0, 0, 0, 0, 0, 0, 1, -1},
         Velk_ERR_PARAM_RANGE,
         0,
         0,
         true},
        {"fewer than 7 kept", {-1, 1, -1, 1, 1, 1, 1, 1, 1}, Velk_ERR_PARAM_RANGE, 0, 0},
        {"too short", {-1, 1, -1}, Velk_ERR_PARAM_RANGE, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wave in(c.x, 1e-12, 2, 1);
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        ASSERT_EQ(velk::TrimWaveformForFFT(&in.w, &out, &h), c.status);
        if (c.status != Velk_SUCCESS) {
            EXPECT_EQ(h, 0);
            // A refusal says why: a record without two crossings says so.
            const std::string why = Velk_Status_Message(c.status);
            EXPECT_EQ(why.find("fewer than two crossings") != std::string::npos, c.fewCrossings)
                << why;
            continue;
        }
        EXPECT_EQ(out->ulLeadingInvalid, 2 + c.lead);
        EXPECT_EQ(out->ulTrailingInvalid, 1 + c.trail);
        EXPECT_EQ(out->ulNumSamples, c.x.size() - c.lead - c.trail);
        EXPECT_EQ(out->pfData[0], c.x[c.lead]);
        EXPECT_EQ(in.w.ulNumSamples, c.x.size());  // the input is untouched
        // In place gives the same window.
        Wave again(c.x, 1e-12, 2, 1);
        ASSERT_EQ(velk::TrimWaveformForFFT(&again.w, nullptr, nullptr), Velk_SUCCESS);
        EXPECT_EQ(again.w.ulLeadingInvalid, out->ulLeadingInvalid);
        EXPECT_EQ(again.w.ulNumSamples, out->ulNumSamples);
        Free(h);
    }
}

TEST_F(CtleTest, ReferenceSwitchAndValueChecks) {
    const double dt = 10e-12;
    Wave in(Tone(640, 10), dt);
    const VelkCTLEFilterParams bad = TwoPole(0.5f, 0.0f, 2e9f, 1e10f);
    VelkCTLEFilterParams four = TwoPole(0.5f, 1e9f, 2e9f, 1e10f);
    four.iFunctionSelect = 1;
    four.fFp3 = 0.0f;
    four.fFp4 = 5e10f;
    VelkCTLEFilterParams nan_pole = four;
    nan_pole.fFp3 = 3e10f;
    nan_pole.fFp4 = std::nanf("");
    struct Case {
        const char* what;
        VelkCTLEFilterParams p;
        int32_t sw_in, sw_out;
        VelkStatus status;
    };
    const Case cases[] = {
        {"switch 2 loads the reference", bad, 2, 0, Velk_SUCCESS},
        {"switch 0 checks the values", bad, 0, 0, Velk_ERR_PARAM_RANGE},
        {"negative switch checks the values", bad, -1, -1, Velk_ERR_PARAM_RANGE},
        {"four-pole zero pole, switch set", four, 1, 1, Velk_ERR_PARAM_RANGE},
        {"four-pole NaN pole", nan_pole, 0, 0, Velk_ERR_PARAM_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t sw = c.sw_in;
        VelkWaveform* y = nullptr;
        VelkHandle h = 0;
        EXPECT_EQ(VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&in.w, c.p, &sw, &y, &h), c.status);
        EXPECT_EQ(sw, c.sw_out);
        if (c.status == Velk_SUCCESS) {
            Free(h);
        } else {
            EXPECT_EQ(h, 0);
        }
    }
    VelkWaveform* y = nullptr;
    VelkHandle h = 0;
    EXPECT_EQ(VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(nullptr, bad, nullptr, &y, &h),
              Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&in.w, bad, nullptr, nullptr, &h),
              Velk_ERR_PARAM_INVALID);
    Wave zero_dt(Tone(640, 10), 0.0);
    EXPECT_EQ(VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&zero_dt.w, TwoPole(0.5f, 1e9f, 2e9f, 1e10f),
                                                nullptr, &y, &h),
              Velk_ERR_PARAM_RANGE);
}

TEST_F(CtleTest, EveryAllocationFailureReleasesEverything) {
    Wave in(Tone(996, 12), 10e-12);  // 997 samples: a prime length
    const int baseline = velk::HandlesInUse();
    for (int k = 1;; ++k) {
        qmx::AllocSeam seam(k);
        VelkWaveform* y = nullptr;
        VelkHandle h = 0;
        const VelkStatus st = VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(
            &in.w, TwoPole(0.5f, 1e9f, 2e9f, 1e10f), nullptr, &y, &h);
        if (st == Velk_SUCCESS) {
            Velk_HANDLE_FREE(h);
        } else {
            EXPECT_EQ(st, Velk_ERR_MEMORY) << k;
        }
        EXPECT_EQ(seam.live(), 0) << k;
        EXPECT_EQ(velk::HandlesInUse(), baseline) << k;
        EXPECT_EQ(in.w.ulNumSamples, 997u);
        if (seam.calls() < k) {
            EXPECT_GT(k, 3);  // the seam saw the operation's allocations
            break;
        }
    }
}

// The selection filters one stretch by many entries through one trim and one
// forward transform: each entry's record must be the one a separate
// application gives, stored samples, invalid ones included, and fields,
// in any order of entries, at an even and an odd (Bluestein) length.
TEST_F(CtleTest, SharedSpectrumGivesEachEntrysOwnApplication) {
    VelkCTLEFilterParams four = TwoPole(0.3f, 8e8f, 3e9f, 1.2e10f);
    four.iFunctionSelect = 1;
    four.fFp3 = 2e10f;
    four.fFp4 = 5e10f;
    const VelkCTLEFilterParams entries[] = {TwoPole(0.4f, 1.5e9f, 4e9f, 2e10f), four,
                                            TwoPole(0.9f, 5e9f, 6e9f, 3e10f)};
    for (uint32_t n : {1500u, 997u}) {
        SCOPED_TRACE(n);
        std::vector<float> x(n);
        uint64_t state = 777;
        for (float& v : x) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            v = (state >> 63) != 0 ? 0.4f : -0.4f;
            v += float(double(state >> 40 & 0xffff) / 65536.0 * 0.05);
        }
        Wave in(x, 10e-12, 6, 2);
        velk::CtleFilterer shared;
        ASSERT_EQ(shared.Prepare(&in.w), Velk_SUCCESS);
        for (const VelkCTLEFilterParams& e : entries) {
            velk::CtleValues v;
            ASSERT_EQ(velk::ResolveCtleValues(e, nullptr, &v), Velk_SUCCESS);
            VelkWaveform *a = nullptr, *b = nullptr;
            VelkHandle ha = 0, hb = 0;
            ASSERT_EQ(velk::ApplyCtle(&in.w, v, &a, &ha), Velk_SUCCESS);
            ASSERT_EQ(shared.Filter(v, false, &b, &hb), Velk_SUCCESS);
            EXPECT_EQ(b->ulNumSamples, a->ulNumSamples);
            EXPECT_EQ(b->ulLeadingInvalid, a->ulLeadingInvalid);
            EXPECT_EQ(b->ulTrailingInvalid, a->ulTrailingInvalid);
            EXPECT_EQ(b->dSampleInterval, a->dSampleInterval);
            const uint32_t stored = a->ulLeadingInvalid + a->ulNumSamples + a->ulTrailingInvalid;
            const std::vector<float> sa(a->pfData - a->ulLeadingInvalid,
                                        a->pfData - a->ulLeadingInvalid + stored);
            const std::vector<float> sb(b->pfData - b->ulLeadingInvalid,
                                        b->pfData - b->ulLeadingInvalid + stored);
            EXPECT_EQ(sb, sa);
            Free(ha);
            Free(hb);
        }
    }
}

// The bins are multiplied in real arithmetic: within a float's rounding of
// the complex closed form, at every bin up to a 32 GHz Nyquist, both forms.
TEST_F(CtleTest, BinProductMatchesTheComplexResponse) {
    VelkCTLEFilterParams four = TwoPole(0.3f, 8e8f, 3e9f, 1.2e10f);
    four.iFunctionSelect = 1;
    four.fFp3 = 2e10f;
    four.fFp4 = 5e10f;
    const uint32_t bins = 4097;
    const double dw = 2.0 * kPi * 32e9 / (bins - 1);
    for (const VelkCTLEFilterParams& e : {TwoPole(0.4f, 1.5e9f, 4e9f, 2e10f), four}) {
        velk::CtleValues v;
        ASSERT_EQ(velk::ResolveCtleValues(e, nullptr, &v), Velk_SUCCESS);
        std::vector<float> s(2 * bins);
        for (uint32_t k = 0; k < 2 * bins; ++k) s[k] = float(std::sin(0.7 * k) + 0.1);
        const std::vector<float> x = s;
        velk::MultiplyByCtleResponse(v, dw, s.data(), bins);
        double worst = 0.0;
        for (uint32_t k = 0; k < bins; ++k) {
            const qmx_complex64 h = velk::CtleResponse(v, k * dw);
            const Cd want = Cd(x[2 * k], x[2 * k + 1]) * Cd(h.re, h.im);
            worst = std::max(worst, std::abs(Cd(s[2 * k], s[2 * k + 1]) - want) / std::abs(want));
        }
        EXPECT_LT(worst, 2.0 * std::numeric_limits<float>::epsilon()) << e.iFunctionSelect;
    }
}

// A long 8 Gb/s PRBS15 capture behind a channel pole: straight-ramp edges
// (the most content near the band edge), noise, 6.25 ps samples.
std::vector<float> LongCapture(std::size_t samples, uint64_t seed) {
    siggen::NrzConfig c;
    c.ui_s = 125e-12;
    c.sample_interval_s = 6.25e-12;
    c.samples = samples;
    c.pattern.kind = siggen::PatternKind::prbs15;
    c.swing_v = 0.9;
    c.edge.rise_2080_s = 30e-12;
    c.channel_pole1_hz = 4e9;
    c.jitter.rj_rms_s = 1e-12;
    c.noise_rms_v = 0.005;
    c.seed = seed;
    return siggen::generate_nrz(c).diff;
}

// The record's circular filtering in double precision: the trimmed record's
// double DFT times the closed form, inverted; the 3 samples either end
// dropped as the application drops them.
std::vector<double> DoubleFiltering(const VelkWaveform& in, const VelkCTLEFilterParams& p) {
    VelkWaveform view = in;
    EXPECT_EQ(velk::TrimWaveformForFFT(&view, nullptr, nullptr), Velk_SUCCESS);
    const int n = int(view.ulNumSamples);
    std::vector<double> x(view.pfData, view.pfData + n), spectrum(n + 2), y(n);
    qmx_dft_spec* spec = nullptr;
    EXPECT_EQ(qmx_dft_create_r64(&spec, n, qmx_scale_forward, 0), qmxStsNoErr);
    EXPECT_EQ(qmx_dft_forward_r64(x.data(), spectrum.data(), spec, nullptr), qmxStsNoErr);
    const double df = 1.0 / (n * view.dSampleInterval);
    for (int k = 0; k <= n / 2; ++k) {
        const Cd v = Cd(spectrum[2 * k], spectrum[2 * k + 1]) * ClosedForm(p, k * df);
        spectrum[2 * k] = v.real();
        spectrum[2 * k + 1] = v.imag();
    }
    EXPECT_EQ(qmx_dft_inverse_r64(spectrum.data(), y.data(), spec, nullptr), qmxStsNoErr);
    qmx_dft_destroy_r64(spec);
    return {y.begin() + 3, y.end() - 3};
}

double LargestError(const VelkWaveform* y, const std::vector<double>& truth) {
    double worst = 0.0;
    for (uint32_t i = 0; i < y->ulNumSamples; ++i)
        worst = std::max(worst, std::fabs(double(y->pfData[i]) - truth[i]));
    return worst;
}

// A long record is filtered in power-of-two blocks, whatever its length's
// factors; each sample must lie close to the record's exact circular
// filtering (in double precision) that the one transform of the whole record
// gives, the record's ends included (the blocks there reach round the
// record). Lengths: an odd one and a power of two; the template's gentlest
// and strongest CTLE and a four-pole form.
TEST_F(CtleTest, BlocksFilterAsTheWholeRecordTransformDoes) {
    VelkCTLEFilterParams four = TwoPole(0.3f, 8e8f, 3e9f, 1.2e10f);
    four.iFunctionSelect = 1;
    four.fFp3 = 2e10f;
    four.fFp4 = 5e10f;
    const VelkCTLEFilterParams entries[] = {TwoPole(0.501187f, 1.002374e9f, 2e9f, 8e9f),
                                            TwoPole(0.251189f, 5.023773e8f, 2e9f, 8e9f), four};
    for (const std::size_t samples : {std::size_t{1'200'011}, std::size_t{1} << 21}) {
        SCOPED_TRACE(samples);
        Wave in(LongCapture(samples, samples), 6.25e-12, 5, 4);
        for (const VelkCTLEFilterParams& e : entries) {
            velk::CtleValues v;
            ASSERT_EQ(velk::ResolveCtleValues(e, nullptr, &v), Velk_SUCCESS);
            ASSERT_NE(velk::CtleBlocksFor(v, 6.25e-12, in.w.ulNumSamples - 64).length, 0u);
            const std::vector<double> truth = DoubleFiltering(in.w, e);
            VelkWaveform *blocks = nullptr, *whole = nullptr;
            VelkHandle hb = 0, hw = 0;
            ASSERT_EQ(velk::ApplyCtle(&in.w, v, &blocks, &hb), Velk_SUCCESS);
            const bool was = velk::CtleWholeRecord(true);
            ASSERT_EQ(velk::ApplyCtle(&in.w, v, &whole, &hw), Velk_SUCCESS);
            velk::CtleWholeRecord(was);
            ASSERT_EQ(blocks->ulNumSamples, truth.size());
            EXPECT_EQ(blocks->ulLeadingInvalid, whole->ulLeadingInvalid);
            EXPECT_EQ(blocks->ulTrailingInvalid, whole->ulTrailingInvalid);
            EXPECT_EQ(blocks->pfData[-int(blocks->ulLeadingInvalid)], 5.0f);
            const double whole_error = LargestError(whole, truth);
            const double block_error = LargestError(blocks, truth);
            // The float result's own rounding: a few units in the last place.
            EXPECT_LT(whole_error, 1e-5);
            // The blocks leave out the response's tail beyond their margins
            // (the band edge's, falling as 1/t): a tenth of a 12-bit
            // scope's step over the swing at most, far under any capture's
            // own resolution.
            EXPECT_LT(block_error, 0.1 * 0.9 / 4096) << whole_error;
            Free(hb);
            Free(hw);
        }
    }
}

// Counts the live bytes of the primitives' allocations (every block of the
// analysis library and of its transforms) and their peak.
class PeakBytes {
  public:
    PeakBytes() : saved_(qmx_alloc_hooks) {
        live() = peak() = 0;
        qmx_alloc_hooks.allocate = &allocate;
        qmx_alloc_hooks.release = &release;
    }
    ~PeakBytes() { qmx_alloc_hooks = saved_; }
    PeakBytes(const PeakBytes&) = delete;
    PeakBytes& operator=(const PeakBytes&) = delete;
    static size_t& peak() {
        static size_t p = 0;
        return p;
    }

  private:
    static size_t& live() {
        static size_t l = 0;
        return l;
    }
    static void* allocate(size_t size) {
        auto* raw = static_cast<size_t*>(std::malloc(size + 16));
        if (raw == nullptr) return nullptr;
        raw[0] = size;
        peak() = std::max(peak(), live() += size);
        return raw + 2;
    }
    static void release(void* p) {
        if (p == nullptr) return;
        size_t* raw = static_cast<size_t*>(p) - 2;
        live() -= raw[0];
        std::free(raw);
    }
    qmx_alloc_hooks_t saved_;
};

// The whole-record transform of a length with a large prime factor took the
// any-length plan: a spectrum, a Bluestein convolution and its kernel, many
// times the record (a 500,000 UI capture of 10^7 samples peaked at 18 times
// its bytes in the program). Applied in blocks, the output record is the
// only allocation that grows with the record.
TEST_F(CtleTest, ALongRecordTakesNoMemoryOfItsLengthButItsOutput) {
    const VelkCTLEFilterParams entry = TwoPole(0.501187f, 1.002374e9f, 2e9f, 8e9f);
    for (const std::size_t samples : {std::size_t{2'000'003}, std::size_t{4'194'301}}) {
        SCOPED_TRACE(samples);
        Wave in(LongCapture(samples, 3), 6.25e-12);
        const size_t record_bytes = samples * sizeof(float);
        VelkWaveform* y = nullptr;
        VelkHandle h = 0;
        {
            PeakBytes meter;
            ASSERT_EQ(VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&in.w, entry, nullptr, &y, &h),
                      Velk_SUCCESS);
            // The output, and a block's points, spectrum, response and plan.
            EXPECT_LT(PeakBytes::peak(), record_bytes + (size_t{6} << 20));
            Free(h);
        }
    }
}

}  // namespace
