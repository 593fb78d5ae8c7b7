// The SSC template on a capture long enough for its profile: the modulation
// rate and the trough against the generator's truth, the driver's own
// results, and a deviation beyond the trough limit.
#include <cmath>

#include "GenerateReport.hpp"
#include "corvane/ui/ui.hpp"
#include "road_fixture.hpp"
#include "siggen/siggen.hpp"
#include "velk/dualport.h"
#include "velk/readers.h"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;

class SscRoadTest : public RoadTest {
  protected:
    void SetUp() override {
        RoadTest::SetUp();
        CopyShippedTemplates();
    }
    // A 5 Gb/s clock pattern with a triangular down-spread at 31.5 kHz over
    // three periods.
    Row RunSsc(double ppm) {
        siggen::NrzConfig c = Spread(ppm, 0, 1);
        c.sample_interval_s = 20e-12;
        c.bits = std::size_t(3.0 / kRate / c.ui_s);
        c.pattern.kind = siggen::PatternKind::clock;
        c.swing_v = 0.8;
        c.jitter.rj_rms_s = 0;
        c.jitter.ssc_freq_hz = kRate;
        return RunCapture(c);
    }
    static constexpr double kRate = 31.5e3;

    // A 5 Gb/s PRBS7 transmitter: 450,000 UI (two and a half modulation
    // periods at 31.8 kHz), 0.9 V, 1.2 ps RJ, a triangular down-spread of
    // `depth` ppm on a clock `offset` ppm fast.
    static siggen::NrzConfig Spread(double depth, double offset, std::uint64_t seed) {
        siggen::NrzConfig c;
        c.ui_s = 200e-12;
        c.sample_interval_s = 10e-12;
        c.bits = 450000;
        c.pattern.kind = siggen::PatternKind::prbs7;
        c.swing_v = 0.9;
        c.edge.rise_2080_s = 40e-12;
        c.jitter.rj_rms_s = 1.2e-12;
        c.jitter.ssc_shape = siggen::SscShape::triangular;
        c.jitter.ssc_ppm = depth;
        c.jitter.ssc_freq_hz = 31.8e3;
        c.jitter.freq_offset_ppm = offset;
        c.seed = seed;
        return c;
    }
    Row RunCapture(const siggen::NrzConfig& c) {
        const siggen::Capture cap = siggen::generate_nrz(c);
        siggen::write_swf((root_ / "ssc.swf").string(), cap.diff, cap.sample_interval_s);
        fs::remove(root_ / "r.txt");
        fs::remove(root_ / std::string(kErrorLogName));
        ui::ResetRunTime();
        EXPECT_EQ(
            Run({"/SM", "/d", root_.string(), "/o", "r.txt", "/s", "ssc.swf", "/t", "USB3/SSC"}),
            0);
        const std::string header = Lines(ReadFile(root_ / "r.txt")).at(0);
        EXPECT_EQ(header, Lines(ReportHeader(ReportVariant::Ssc))[0]);
        EXPECT_EQ(Cells(header).size(), 12u);
        const auto rows = ReportRows(root_ / "r.txt");
        EXPECT_EQ(rows.size(), 1u);
        log_ = fs::exists(root_ / std::string(kErrorLogName))
                   ? ReadFile(root_ / std::string(kErrorLogName))
                   : std::string();
        return rows.empty() ? Row{} : rows[0];
    }
    // The generator's profile: the peak is the clock's own rate, the trough
    // that rate less the spread, both as frequency deviations (ppm).
    static double TruthPeak(const siggen::NrzConfig& c) { return c.jitter.freq_offset_ppm; }
    static double TruthTrough(const siggen::NrzConfig& c) {
        return ((1 + c.jitter.freq_offset_ppm * 1e-6) * (1 - c.jitter.ssc_ppm * 1e-6) - 1) * 1e6;
    }
    // The rate within 1 % and each peak and trough within 100 ppm of the truth.
    static void ExpectProfileNearTruth(const Row& r, const siggen::NrzConfig& c) {
        const double khz = c.jitter.ssc_freq_hz * 1e-3;
        EXPECT_NEAR(r.Num("SSC Modulation Rate (KHz)"), khz, 0.01 * khz);
        for (const char* cell :
             {"SSC Frequency Deviation Min Peak (ppm)", "SSC Frequency Deviation Max Peak (ppm)"})
            EXPECT_NEAR(r.Num(cell), TruthPeak(c), 100) << cell;
        for (const char* cell : {"SSC Frequency Deviation Min Trough (ppm)",
                                 "SSC Frequency Deviation Max Trough (ppm)"})
            EXPECT_NEAR(r.Num(cell), TruthTrough(c), 100) << cell;
    }
    // The error log of the last run: on this road it carries each limit's verdict.
    std::string log_;
};

TEST_F(SscRoadTest, ProfileAgainstTheTruthAndTheTroughLimit) {
    const Row r = RunSsc(4500);
    ASSERT_EQ(r["Pass / Fail"], "Pass");
    Rebaseline();  // the library's working state after its first analysis
    // The trough of a triangle is its full depth, less what the profile's
    // low-pass takes off the corner (the library's own profile tests allow
    // 60 ppm); the peak is the nominal rate.
    EXPECT_NEAR(r.Num("SSC Frequency Deviation Min Trough (ppm)"), -4500, 100);
    EXPECT_NEAR(r.Num("SSC Frequency Deviation Max Peak (ppm)"), 0, 100);

    // The same capture and parameter block through the driver directly.
    const VelkGenCompParams params = corvane::app::Settings().gsVelkGenCompParams;
    const VelkCompData got = corvane::app::Record().gsVelkCompData;
    ReadBack capture(root_ / "ssc.swf");
    ASSERT_FALSE(VELK_STATUS_IS_ERROR(capture.status));
    VelkCompData direct{};
    const VelkStatus st = Velk_SSC_COMPLIANCE(capture.w, nullptr, params, &direct);
    ASSERT_FALSE(VELK_STATUS_IS_ERROR(st)) << Velk_Status_Message(st);
    EXPECT_EQ(direct.dSSCModulationRate, got.dSSCModulationRate);
    EXPECT_EQ(direct.dSSCFreqDevMinPeak, got.dSSCFreqDevMinPeak);
    EXPECT_EQ(direct.dSSCFreqDevMaxPeak, got.dSSCFreqDevMaxPeak);
    EXPECT_EQ(direct.dSSCFreqDevMinTrough, got.dSSCFreqDevMinTrough);
    EXPECT_EQ(direct.dSSCFreqDevMaxTrough, got.dSSCFreqDevMaxTrough);
    EXPECT_EQ(direct.dSSCDfDt, got.dSSCDfDt);

    // 6000 ppm: the trough is below the -5300 ppm limit.
    const Row deep = RunSsc(6000);
    EXPECT_EQ(deep["Pass / Fail"], "Fail");
    EXPECT_LT(deep.Num("SSC Frequency Deviation Min Trough (ppm)"), -5300);
}

}  // namespace

namespace {

// A clock off its nominal rate fails on its peak whatever its trough: the
// peak is the clock's own rate, within +/-300 ppm. Each illegal cell keeps
// its trough inside -5300 to -3700 ppm, so only the peak can fail it.
TEST_F(SscRoadTest, PeakOffTheClocksRateFailsWhateverTheTrough) {
    struct Case {
        double depth, offset;
        bool pass;
    } const cases[] = {{3500, -1000, false},
                       {5500, 1000, false},
                       {4000, -600, false},
                       {5000, 500, false},
                       {4800, 200, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.depth) + " ppm spread at " + std::to_string(k.offset));
        const siggen::NrzConfig c = Spread(k.depth, k.offset, 2);
        const Row r = RunCapture(c);
        // The low-pass rounds the triangle's tips by at most 60 ppm.
        EXPECT_NEAR(r.Num("SSC Frequency Deviation Max Peak (ppm)"), TruthPeak(c), 100);
        EXPECT_NEAR(r.Num("SSC Frequency Deviation Min Trough (ppm)"), TruthTrough(c), 100);
        EXPECT_EQ(r["Pass / Fail"], k.pass ? "Pass" : "Fail");
    }
}

// A legal spread read under periodic jitter a receiver tracks and under
// noise: the rate within 1 % and the peaks within 100 ppm of the truth, and
// a pass. The jitter's frequency ripple through the template's low-pass (20
// MHz at the sample spacing: 1 MHz per UI at 10 ps, 2 MHz at 20 ps) is at
// most 2 pi fpj a / sqrt(1 + (fpj / fc)^2): 89 ppm for 20 ps at 1 MHz, 72
// at 700 kHz, 52 for 5 ps at 3 MHz behind 2 MHz. Noise moves the edges too
// (30 mV over a 13.5 mV/ps edge: 2.2 ps RMS); what passes the low-pass adds
// to the extremes, a few tens of ppm behind 1 MHz.
TEST_F(SscRoadTest, LegalSpreadUnderJitterAndNoiseIsReadAndPasses) {
    struct Case {
        const char* name;
        siggen::SscShape shape;
        double pj, pj_freq, noise, dt;
        std::uint64_t seed;
    } const cases[] = {
        {"PJ 20 ps at 1 MHz", siggen::SscShape::triangular, 20e-12, 1e6, 0, 10e-12, 2},
        {"noise 30 mV", siggen::SscShape::triangular, 0, 0, 0.03, 10e-12, 2},
        {"sine, PJ 20 ps at 700 kHz, seed 5", siggen::SscShape::sinusoidal, 20e-12, 7e5, 0, 10e-12,
         5},
        {"sine, noise 40 mV", siggen::SscShape::sinusoidal, 0, 0, 0.04, 10e-12, 7},
        {"PJ 5 ps at 3 MHz and noise 20 mV, 20 ps samples", siggen::SscShape::triangular, 5e-12,
         3e6, 0.02, 20e-12, 11},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        siggen::NrzConfig c = Spread(4600, 0, k.seed);
        c.sample_interval_s = k.dt;
        c.jitter.ssc_shape = k.shape;
        c.jitter.pj_amp_s = k.pj;
        c.jitter.pj_freq_hz = k.pj_freq;
        c.noise_rms_v = k.noise;
        const Row r = RunCapture(c);
        ExpectProfileNearTruth(r, c);
        EXPECT_EQ(r["Pass / Fail"], "Pass");
    }
}

}  // namespace

namespace {

// Captures of the verdict sweep's random cells that read their peaks 90 to
// 130 ppm high and df/dt three times over (periodic jitter or noise past a
// low-pass whose corner is 20 MHz at 33 or 40 ps samples: 3.3 and 4 MHz
// per UI), and their variants: other seeds, jitter from 1 to 10 MHz, both
// shapes, noise, and clocks near +-300 ppm. Each limit's verdict is read
// where the user reads it, the row and the error log's line of that limit.
// The rate within 1 % and the deviations within 100 ppm of the truth (the
// bound the estimator gives is smaller: what of the ripple passes three
// moving averages of 1/64 of a period, 0.3 of 130 ppm at 1 MHz, a few ppm
// past 2 MHz). df/dt within 3 % (a sine's swing through the slope's
// smoothing, 0.5 %, and the edges' random jitter) and twice the ripple left
// by the slope's smoothing over the 0.5 us window.
TEST_F(SscRoadTest, SweepCellsUnderJitterAndNoiseReadTheirTruthOnEveryLimit) {
    struct Case {
        const char* name;
        double dt, rise, swing, rj, depth, rate, offset, pj, pj_freq, noise;
        siggen::SscShape shape;
        siggen::PatternKind pattern;
        std::size_t bits;
        std::uint64_t seed;
    };
    using siggen::PatternKind;
    constexpr auto kSine = siggen::SscShape::sinusoidal, kTri = siggen::SscShape::triangular;
    const Case cases[] = {
        {"sweep #1383: PJ 7.4 ps at 5.1 MHz, a trough past the limit", 40e-12, 68.97e-12, 0.767,
         1.655e-12, 5880, 30575.8, 73, 7.425e-12, 5.119e6, 0, kSine, PatternKind::cp8b10b, 438577,
         12880},
        {"sweep #1453: noise 5 mV", 40e-12, 64.85e-12, 0.812, 1.639e-12, 4622, 30846.2, 214, 0, 0,
         0.00507, kTri, PatternKind::prbs7, 415253, 1920},
        {"sweep #1465: PJ 1.4 ps at 2.7 MHz", 33.3333e-12, 57.29e-12, 0.847, 1.619e-12, 4162,
         32234.3, 212, 1.359e-12, 2.658e6, 0, kSine, PatternKind::cp8b10b, 573447, 19546},
        {"triangle, PJ 7.4 ps at 5.1 MHz, -280 ppm", 40e-12, 60e-12, 0.8, 1.5e-12, 4500, 31000,
         -280, 7.425e-12, 5.119e6, 0, kTri, PatternKind::prbs7, 430001, 7},
        {"sine, PJ 8 ps at 10 MHz, +280 ppm", 40e-12, 60e-12, 0.8, 1.5e-12, 4300, 32500, 280, 8e-12,
         10e6, 0, kSine, PatternKind::cp8b10b, 400001, 31},
        {"triangle, PJ 20 ps at 1 MHz, 20 ps samples", 20e-12, 50e-12, 0.9, 1.2e-12, 4800, 30300,
         -150, 20e-12, 1e6, 0, kTri, PatternKind::prbs7, 450001, 3},
        {"sine, noise 10 mV and PJ 3 ps at 2 MHz", 40e-12, 65e-12, 0.75, 1e-12, 4000, 31500, 150,
         3e-12, 2e6, 0.01, kSine, PatternKind::prbs7, 420001, 4242},
        {"triangle, noise 8 mV, 25 ps samples, seed 2", 25e-12, 55e-12, 0.7, 2e-12, 5000, 32000, 0,
         0, 0, 0.008, kTri, PatternKind::cp8b10b, 500001, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        siggen::NrzConfig c = Spread(k.depth, k.offset, k.seed);
        c.sample_interval_s = k.dt;
        c.edge.rise_2080_s = k.rise;
        c.swing_v = k.swing;
        c.jitter.rj_rms_s = k.rj;
        c.jitter.ssc_freq_hz = k.rate;
        c.jitter.ssc_shape = k.shape;
        c.jitter.pj_amp_s = k.pj;
        c.jitter.pj_freq_hz = k.pj_freq;
        c.noise_rms_v = k.noise;
        c.pattern.kind = k.pattern;
        c.bits = k.bits;
        const Row r = RunCapture(c);
        ExpectProfileNearTruth(r, c);
        // ppm/us: a triangle's slope; a sine's largest change over 0.5 us.
        const double fm = k.rate, w = 0.5e-6;
        const double dfdt = k.shape == kTri ? 2 * k.depth * fm * 1e-6
                                            : k.depth * std::sin(M_PI * fm * w) / (w * 1e6);
        const double corner = 20e6 * k.dt / c.ui_s;
        const double ripple = 2 * M_PI * k.pj_freq * k.pj * 1e6 /
                              std::sqrt(1 + (k.pj_freq / corner) * (k.pj_freq / corner));
        const double x = M_PI * k.pj_freq / (32 * fm);
        const double gain = x == 0 ? 1.0 : std::pow(std::fabs(std::sin(x) / x), 3);
        EXPECT_NEAR(r.Num("SSC df/dt (ppm/us)"), dfdt, 0.03 * dfdt + 2 * ripple * gain / 0.5);

        // Every limit's line: the trough's as the truth has it, the rest pass.
        const bool trough_legal = TruthTrough(c) >= -5300 && TruthTrough(c) <= -3700;
        for (const char* limit : {"SSC Modulation Rate", "SSC Frequency Deviation Peak",
                                  "SSC df/dt"})
            EXPECT_NE(log_.find(std::string(limit) + " Passes Corvane Limits!"),
                      std::string::npos)
                << limit << "\n" << log_;
        EXPECT_NE(log_.find(std::string("SSC Frequency Deviation Trough ") +
                            (trough_legal ? "Passes Corvane Limits!" : "Fails Corvane Limits:")),
                  std::string::npos)
            << log_;
        EXPECT_EQ(r["Pass / Fail"], trough_legal ? "Pass" : "Fail");
    }
}

}  // namespace
