// SSC profile: the guards, the deviation search's empty cases, the df/dt
// window, and the negative leg. Accuracy on long captures is in long/.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <siggen/siggen.hpp>

#include "alloc_failures.hpp"
#include "analysis_fixture.hpp"
#include "dualport/dualport.h"
#include "frame/results.h"
#include "velk/velk.h"

namespace {

constexpr double kUi = 200e-12;

struct Profile {
    double rate = -1, min_peak = -1, max_peak = -1, min_trough = -1, max_trough = -1, dfdt = -1;
};

// MeasureSSCProfile on a phase sequence with one value per UI; corner far
// above the profile's content and no trim unless asked.
VelkStatus Measure(const std::vector<double>& x, double f, Profile& out, double window = 0.5e-6,
                   double trim = 0.0, double target_ui = kUi) {
    return velk::MeasureSSCProfile(x.data(), uint32_t(x.size()), 0.707f, FIRST_ORDER, &out.rate,
                                   &out.min_peak, &out.max_peak, &out.min_trough, &out.max_trough,
                                   &out.dfdt, kUi, f, target_ui, kUi, 1e15, trim, window, 0.5);
}

// Phase of a sinusoidal frequency deviation of depth `ppm` at f over n UI.
std::vector<double> SinusoidalPhase(uint32_t n, double f, double ppm) {
    std::vector<double> x(n);
    const double w = 2 * M_PI * f;
    for (uint32_t k = 0; k < n; ++k) x[k] = ppm * 1e-6 * std::sin(w * k * kUi) / w;
    return x;
}

// Phase of a spread of depth `ppm` at f over n UI (the unit interval
// longest at the trough), with a periodic jitter of `pj` s zero-to-peak at
// `pj_freq` on top. `unit` becomes the spread's mean unit interval, the
// estimate the phase-jitter step gives with such a sequence.
std::vector<double> SpreadPhase(uint32_t n, double f, double ppm, bool triangle, double pj,
                                double pj_freq, double& unit) {
    std::vector<double> x(n);
    double phase = 0.0;
    for (uint32_t k = 0; k < n; ++k) {
        const double t = k * kUi, cycle = t * f - std::floor(t * f);
        const double shape =
            triangle ? 1 - std::fabs(2 * cycle - 1) : 0.5 - 0.5 * std::cos(2 * M_PI * cycle);
        x[k] = phase + pj * std::sin(2 * M_PI * pj_freq * t);
        phase += ppm * 1e-6 * shape * kUi;
    }
    // The line through the ends taken out, as the phase-jitter step takes
    // out its fit: the sequence's two ends then meet.
    const double slope = (x[n - 1] - x[0]) / double(n - 1), first = x[0];
    for (uint32_t k = 0; k < n; ++k) x[k] -= first + slope * k;
    unit = kUi + slope;
    return x;
}

class SscTest : public AnalysisTest {};

// The gain of the profile's smoothing at frequency `hz`: three moving
// averages of `share` of the nominal modulation period.
double SmoothingGain(double hz, double modulation, double share) {
    const double x = M_PI * hz * share / modulation;
    return x == 0.0 ? 1.0 : std::pow(std::fabs(std::sin(x) / x), 3);
}

TEST_F(SscTest, JitterRippleOnTheDeviationIsNotReadAsSpread) {
    // A legal spread with periodic jitter a receiver tracks. Its frequency
    // ripple, 2 pi fpj a through the profile's first-order low-pass, rides on
    // the deviation; the extremes and the steepest change are read from the
    // spread alone. Each extreme may be off by what of the ripple passes the
    // smoothing that finds it (1/64 of a period; the fit about it spans 1/4),
    // the steepest change by twice what passes the slope's (1/32) over the
    // 0.5 us window; 10 ppm and 3 % are left for the fits and a sine's
    // smoothed swing. The corners are the template's 20 MHz at 10, 20, 33
    // and 40 ps samples of 200 ps.
    const double f = 31.8e3, depth = 4600, window = 0.5e-6;
    const uint32_t n = uint32_t(3.2 / f / kUi);
    struct Case {
        bool triangle;
        double pj, pj_freq, corner;
    } const cases[] = {{true, 20e-12, 1e6, 1e6},  {false, 20e-12, 1e6, 1e6},
                       {true, 20e-12, 2e6, 1e6},  {true, 40e-12, 5e5, 1e6},
                       {false, 10e-12, 3e6, 1e6}, {true, 0.0, 0.0, 1e6},
                       {true, 20e-12, 7e5, 1e6},  {false, 7.4e-12, 5.1e6, 4e6},
                       {true, 7.4e-12, 5.1e6, 4e6}, {true, 8e-12, 10e6, 4e6},
                       {false, 1.4e-12, 2.7e6, 3.3e6}, {true, 5e-12, 3e6, 2e6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.triangle ? "triangle" : "sine") + " pj " +
                     std::to_string(c.pj * 1e12) + " ps at " + std::to_string(c.pj_freq) +
                     " behind " + std::to_string(c.corner));
        double u = kUi;
        const std::vector<double> x = SpreadPhase(n, f, depth, c.triangle, c.pj, c.pj_freq, u);
        Profile p;
        ASSERT_EQ(
            velk::MeasureSSCProfile(x.data(), n, 0.707f, FIRST_ORDER, &p.rate, &p.min_peak,
                                    &p.max_peak, &p.min_trough, &p.max_trough, &p.dfdt, u, f, kUi,
                                    kUi, c.corner, VELK_POINTS_TO_TRIM_PERCENT, window, 0.5),
            Velk_SUCCESS);
        const double ripple = 2 * M_PI * c.pj_freq * c.pj * 1e6 /
                              std::sqrt(1 + (c.pj_freq / c.corner) * (c.pj_freq / c.corner));
        // A triangle's tip is rounded by the low-pass, at most its slope times
        // the filter's time constant; the fit through the lines either side
        // takes most of it back.
        const double tip = c.triangle ? 2 * depth * f / (2 * M_PI * c.corner) : 0.0;
        const double tolerance = tip + ripple * SmoothingGain(c.pj_freq, f, 1.0 / 64) + 10;
        // Deviations are fractions of the measured unit interval u.
        const double trough = -depth * kUi / u;
        EXPECT_NEAR(p.rate, f, 0.01 * f);
        EXPECT_NEAR(p.min_trough, trough, tolerance);
        EXPECT_NEAR(p.max_trough, trough, tolerance);
        EXPECT_NEAR(p.min_peak, 0, tolerance);
        EXPECT_NEAR(p.max_peak, 0, tolerance);
        // ppm per us: a triangle's slope, a sine's largest change over the window.
        const double dfdt = c.triangle ? 2 * depth * f * 1e-6
                                       : depth * std::sin(M_PI * f * window) / (window * 1e6);
        EXPECT_NEAR(p.dfdt, dfdt,
                    0.03 * dfdt + 2 * ripple * SmoothingGain(c.pj_freq, f, 1.0 / 32) / 0.5);
    }
}

TEST_F(SscTest, GuardsRefuseWhatCannotBeMeasured) {
    // 50000 UI per period: long enough for the deviation search's capacity
    // (1.25 crossings per 10^4 UI).
    const double f = 100e3;
    const std::vector<double> three = SinusoidalPhase(150000, f, 5000);
    Profile p;
    // Mid rate not above 0.
    EXPECT_EQ(Measure(three, 0.0, p), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Measure(three, NAN, p), Velk_ERR_PARAM_RANGE);
    // 1.5 periods.
    EXPECT_EQ(Measure(SinusoidalPhase(75000, f, 5000), f, p), Velk_ERR_NOT_ENOUGH_UI);
    // Flat profile: no crossing.
    EXPECT_EQ(Measure(std::vector<double>(150000, 0.0), f, p), Velk_ERR_PATTERN);
    // A good one: four deviations and the rate.
    ASSERT_EQ(Measure(three, f, p), Velk_SUCCESS);
    EXPECT_NEAR(p.rate, f, 0.002 * f);
    // Frequency deviations: the longest period is the trough, the shortest the peak.
    EXPECT_NEAR(p.min_trough, -5000, 1.0);
    EXPECT_NEAR(p.max_trough, -5000, 1.0);
    EXPECT_NEAR(p.min_peak, 5000, 1.0);
    EXPECT_NEAR(p.max_peak, 5000, 1.0);
    EXPECT_EQ(velk::HandlesInUse(), 0);

    VelkGenCompParams params{};
    params.dTargetUI = kUi;
    std::vector<float> samples(1000, 0.0f);
    VelkWaveform w{1000, 20e-12, samples.data(), 0, 0};
    VelkCompData r{};
    EXPECT_EQ(Velk_SSC_COMPLIANCE(&w, nullptr, params, &r), Velk_ERR_PARAM_RANGE);  // F = 0
}

TEST_F(SscTest, PeakAndTroughFollowTheFrequencyOffset) {
    // A +-5000 ppm sinusoid about a clock `offset` ppm fast: the peak and the
    // trough are frequency deviations from the target, both moved by the offset.
    const double f = 100e3;
    const std::vector<double> x = SinusoidalPhase(150000, f, 5000);
    for (const double offset : {-1900.0, -200.0, 0.0, 200.0, 1900.0}) {
        SCOPED_TRACE(offset);
        Profile p;
        ASSERT_EQ(Measure(x, f, p, 0.5e-6, 0.0, kUi * (1 + offset * 1e-6)), Velk_SUCCESS);
        EXPECT_NEAR(p.max_peak, 5000 + offset, 1.0);
        EXPECT_NEAR(p.min_peak, 5000 + offset, 1.0);
        EXPECT_NEAR(p.max_trough, -5000 + offset, 1.0);
        EXPECT_NEAR(p.min_trough, -5000 + offset, 1.0);
    }
}

TEST_F(SscTest, EveryAllocationFailureIsReleased) {
    const std::vector<double> x = SinusoidalPhase(50000, 300e3, 5000);
    ExpectAllocationFailuresReleased(
        [&] {
            Profile p;
            return Measure(x, 300e3, p);
        },
        0);
}

TEST_F(SscTest, SingleDeviationCrossingLeavesTheDeviationsZero) {
    // A parabola of phase crosses 0 twice; its slope only once.
    const uint32_t n = 150000;
    std::vector<double> x(n);
    for (uint32_t k = 0; k < n; ++k) {
        const double u = (double(k) - n / 2.0) / n;
        x[k] = 1e-9 * (u * u - 1.0 / 12);
    }
    Profile p;
    ASSERT_EQ(Measure(x, 100e3, p), Velk_SUCCESS);
    EXPECT_EQ(p.min_peak, 0.0);
    EXPECT_EQ(p.max_peak, 0.0);
    EXPECT_EQ(p.min_trough, 0.0);
    EXPECT_EQ(p.max_trough, 0.0);
    EXPECT_GT(p.rate, 0.0);
}

TEST_F(SscTest, DfDtWindow) {
    const uint32_t n = 150000;
    const std::vector<double> x = SinusoidalPhase(n, 100e3, 5000);
    struct Case {
        double window;  // s
        double expected;
    };
    // Largest change over w: 2 a sin(pi f w), a = 5000 ppm, over 0.5.
    const Case cases[] = {
        {1e-6, 2 * 5000 * std::sin(M_PI * 100e3 * 1e-6) / 0.5},
        {n * kUi, 0.0},  // a window of m - 1 UI or more
        {1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        Profile p;
        ASSERT_EQ(Measure(x, 100e3, p, c.window), Velk_SUCCESS);
        EXPECT_NEAR(p.dfdt, c.expected, 0.01 * 5000);
    }
}

TEST_F(SscTest, NegativeLegGivesTheDifference) {
    siggen::NrzConfig c;
    c.ui_s = kUi;
    c.sample_interval_s = 40e-12;
    c.bits = 66667;  // 4 modulation periods
    c.pattern.kind = siggen::PatternKind::clock;
    c.jitter.ssc_shape = siggen::SscShape::sinusoidal;
    c.jitter.ssc_ppm = 5000;
    c.jitter.ssc_freq_hz = 300e3;
    c.outputs.pair = true;
    c.pair.cm_dc_v = 0.3;
    const siggen::Capture cap = siggen::generate_nrz(c);
    std::vector<float> pos = cap.pos, neg = cap.neg, diff(pos.size());
    for (size_t i = 0; i < diff.size(); ++i) diff[i] = pos[i] - neg[i];

    VelkGenCompParams params{};
    params.dTargetUI = kUi;
    params.eFilterOrder = FIRST_ORDER;
    params.sFilterParams.dFc = 20e6;
    params.sFilterParams.dZ = 0.707;
    params.dPointsToTrimPercent = 0.02;
    params.dSSCModRateMin = 270e3;
    params.dSSCModRateMax = 330e3;
    params.dSSCDfDtWindowSize = 0.3e-6;
    params.dSSCDfDtWindowSizeOutputMultiplier = 0.5;
    VelkWaveform p{uint32_t(pos.size()), c.sample_interval_s, pos.data(), 0, 0};
    VelkWaveform n{uint32_t(neg.size()), c.sample_interval_s, neg.data(), 0, 0};
    VelkWaveform d{uint32_t(diff.size()), c.sample_interval_s, diff.data(), 0, 0};
    VelkCompData pair{}, single{};
    pair.dMaxPeakPeakJitter = single.dMaxPeakPeakJitter = 7.0;  // not reset
    ASSERT_EQ(Velk_SSC_COMPLIANCE(&p, &n, params, &pair), Velk_SUCCESS);
    ASSERT_EQ(Velk_SSC_COMPLIANCE(&d, nullptr, params, &single), Velk_SUCCESS);
    EXPECT_EQ(pair.dSSCModulationRate, single.dSSCModulationRate);
    EXPECT_EQ(pair.dSSCFreqDevMinTrough, single.dSSCFreqDevMinTrough);
    EXPECT_EQ(pair.dSSCFreqDevMaxPeak, single.dSSCFreqDevMaxPeak);
    EXPECT_EQ(pair.dSSCDfDt, single.dSSCDfDt);
    EXPECT_EQ(pair.dMaxPeakPeakJitter, 7.0);
    EXPECT_NEAR(single.dSSCModulationRate, 300e3, 9e3);  // accuracy: long/ssc_profile_test
    EXPECT_LT(single.dSSCFreqDevMinTrough, -4000.0);
}

}  // namespace
