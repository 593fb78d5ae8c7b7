// SSC profile on generator captures against the same formulas evaluated on
// the truth's edge times: 5 GT/s, 10 samples per UI, 3 modulation periods
// unless a case says otherwise.
#include <algorithm>
#include <cmath>
#include <vector>

#include <siggen/siggen.hpp>

#include "analysis_fixture.hpp"
#include "frame/results.h"
#include "velk/velk.h"

namespace {

constexpr double kUi = 200e-12;
constexpr double kModulation = 33e3;
constexpr double kWindow = 0.5e-6;

siggen::Capture SscCapture(siggen::SscShape shape, double ppm_offset,
                           double modulation = kModulation, double periods = 3.0) {
    siggen::NrzConfig c;
    c.ui_s = kUi;
    c.sample_interval_s = kUi / 10;
    c.bits = std::size_t(periods / modulation / kUi);
    c.pattern.kind = siggen::PatternKind::clock;
    c.edge.rise_2080_s = 80e-12;
    c.jitter.ssc_shape = shape;
    c.jitter.ssc_ppm = 5000;
    c.jitter.ssc_freq_hz = modulation;
    c.jitter.freq_offset_ppm = ppm_offset;
    return siggen::generate_nrz(c);
}

VelkGenCompParams SscParams(double corner) {
    VelkGenCompParams p{};
    p.dTargetUI = kUi;
    p.eFilterOrder = FIRST_ORDER;
    p.sFilterParams.dFc = corner;
    p.sFilterParams.dZ = 0.707;
    p.dPointsToTrimPercent = VELK_POINTS_TO_TRIM_PERCENT;
    p.eCrossoverTypes = Velk_CROSSOVERS_ALL;
    p.dSSCModRateMin = 30e3;
    p.dSSCModRateMax = 36e3;
    p.dSSCDfDtWindowSize = kWindow;
    p.dSSCDfDtWindowSizeOutputMultiplier = 0.5;
    return p;
}

// The profile's figures from the truth's periods: the frequency deviations
// from the target at the peak (shortest period) and the trough (longest),
// and the steepest change over the window (ppm per 0.5 us).
struct Expected {
    double trough, peak, dfdt;
};

Expected FromTruth(const siggen::Truth& t, double duration) {
    std::vector<double> periods;
    for (size_t k = 0; k + 1 < t.edge_times_s.size(); ++k)
        if (t.edge_times_s[k] >= 0.0 && t.edge_times_s[k + 1] <= duration)
            periods.push_back(t.edge_times_s[k + 1] - t.edge_times_s[k]);
    double u = 0.0;
    for (double p : periods) u += p;
    u /= double(periods.size());
    const auto [lo, hi] = std::minmax_element(periods.begin(), periods.end());
    const size_t wn = size_t(kWindow / u);
    double steepest = 0.0;
    for (size_t k = wn; k < periods.size(); ++k)
        steepest = std::max(steepest, std::fabs(periods[k] - periods[k - wn]) / u);
    return {-(*hi - kUi) / u * 1e6, -(*lo - kUi) / u * 1e6, steepest / 0.5 * 1e6};
}

class SscProfile : public AnalysisTest {};

TEST_F(SscProfile, AgainstTheTruth) {
    struct Case {
        const char* name;
        siggen::SscShape shape;
        double offset_ppm;
        double deviation_tolerance;  // ppm: the low-pass rounds the triangle's tips
        double trough, peak, dfdt;   // the values the figures should be near
    };
    const Case cases[] = {
        {"sinusoidal", siggen::SscShape::sinusoidal, 0.0, 10.0, -5012.5, 0.0, 518.0},
        {"triangular", siggen::SscShape::triangular, 0.0, 60.0, -5012.5, 0.0, 330.0},
        {"sinusoidal +200 ppm", siggen::SscShape::sinusoidal, 200.0, 10.0, -4813.0, 199.5, 518.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        siggen::Capture cap = SscCapture(c.shape, c.offset_ppm);
        const Expected e = FromTruth(cap.truth, cap.diff.size() * cap.sample_interval_s);
        EXPECT_NEAR(e.trough, c.trough, 0.002 * 5000);
        EXPECT_NEAR(e.peak, c.peak, 1.0);
        EXPECT_NEAR(e.dfdt, c.dfdt, 0.03 * c.dfdt);

        VelkWaveform w{uint32_t(cap.diff.size()), cap.sample_interval_s, cap.diff.data(), 0, 0};
        VelkCompData r{};
        ASSERT_EQ(Velk_SSC_COMPLIANCE(&w, nullptr, SscParams(20e6), &r), Velk_SUCCESS);
        EXPECT_NEAR(r.dSSCModulationRate, kModulation, 0.002 * kModulation);
        EXPECT_NEAR(r.dSSCFreqDevMinTrough, e.trough, c.deviation_tolerance);
        EXPECT_NEAR(r.dSSCFreqDevMaxTrough, e.trough, c.deviation_tolerance);
        EXPECT_NEAR(r.dSSCFreqDevMinPeak, e.peak, c.deviation_tolerance);
        EXPECT_NEAR(r.dSSCFreqDevMaxPeak, e.peak, c.deviation_tolerance);
        EXPECT_NEAR(r.dSSCDfDt, e.dfdt, 0.03 * e.dfdt);
    }
}

TEST_F(SscProfile, RateOverCapturesOfAnyLength) {
    // Captures ending part way through a period leave the phase fit's line
    // in the profile. Crossings interpolated to a fraction of a UI over two
    // or more 30 us periods resolve the rate to about 1e-5, well inside 0.2 %.
    struct Case {
        siggen::SscShape shape;
        double modulation, periods;
    };
    const Case cases[] = {
        {siggen::SscShape::sinusoidal, 33e3, 3.0},   {siggen::SscShape::sinusoidal, 33e3, 3.3},
        {siggen::SscShape::sinusoidal, 33e3, 3.7},   {siggen::SscShape::triangular, 33e3, 3.0},
        {siggen::SscShape::triangular, 33e3, 3.3},   {siggen::SscShape::triangular, 33e3, 3.7},
        {siggen::SscShape::triangular, 31.5e3, 3.0}, {siggen::SscShape::triangular, 31.5e3, 2.86},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "shape " << int(c.shape) << ", " << c.modulation
                                          << " Hz, " << c.periods << " periods");
        siggen::Capture cap = SscCapture(c.shape, 0.0, c.modulation, c.periods);
        VelkWaveform w{uint32_t(cap.diff.size()), cap.sample_interval_s, cap.diff.data(), 0, 0};
        VelkCompData r{};
        ASSERT_EQ(Velk_SSC_COMPLIANCE(&w, nullptr, SscParams(20e6), &r), Velk_SUCCESS);
        EXPECT_NEAR(r.dSSCModulationRate, c.modulation, 0.002 * c.modulation);
    }
}

TEST_F(SscProfile, LowPassCornerScalesWithTheSampleSpacing) {
    // With the sample interval as the spacing a 330 kHz corner sits at
    // 330 kHz x dt / U = 33 kHz in the profile: the swing drops by 1/sqrt(2).
    siggen::Capture cap = SscCapture(siggen::SscShape::sinusoidal, 0.0);
    VelkWaveform w{uint32_t(cap.diff.size()), cap.sample_interval_s, cap.diff.data(), 0, 0};
    VelkCompData wide{}, narrow{};
    ASSERT_EQ(Velk_SSC_COMPLIANCE(&w, nullptr, SscParams(20e6), &wide), Velk_SUCCESS);
    ASSERT_EQ(Velk_SSC_COMPLIANCE(&w, nullptr, SscParams(330e3), &narrow), Velk_SUCCESS);
    // The swing of the frequency deviation is peak - trough.
    const double swing_wide = wide.dSSCFreqDevMaxPeak - wide.dSSCFreqDevMinTrough;
    const double swing_narrow = narrow.dSSCFreqDevMaxPeak - narrow.dSSCFreqDevMinTrough;
    EXPECT_NEAR(swing_narrow / swing_wide, 1 / std::sqrt(2.0), 0.03);
}

}  // namespace
