// The SSC template on a capture long enough for its profile: the modulation
// rate and the trough against the generator's truth, the driver's own
// results, and a deviation beyond the trough limit.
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
        ui::ResetRunTime();
        EXPECT_EQ(
            Run({"/SM", "/d", root_.string(), "/o", "r.txt", "/s", "ssc.swf", "/t", "USB3/SSC"}),
            0);
        const std::string header = Lines(ReadFile(root_ / "r.txt")).at(0);
        EXPECT_EQ(header, Lines(ReportHeader(ReportVariant::Ssc))[0]);
        EXPECT_EQ(Cells(header).size(), 12u);
        const auto rows = ReportRows(root_ / "r.txt");
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? Row{} : rows[0];
    }
    // The generator's profile: the peak is the clock's own rate, the trough
    // that rate less the spread, both as frequency deviations (ppm).
    static double TruthPeak(const siggen::NrzConfig& c) { return c.jitter.freq_offset_ppm; }
    static double TruthTrough(const siggen::NrzConfig& c) {
        return ((1 + c.jitter.freq_offset_ppm * 1e-6) * (1 - c.jitter.ssc_ppm * 1e-6) - 1) * 1e6;
    }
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
    const VelkGenCompParams params = State().gsVelkGenCompParams;
    const VelkCompData got = State().gsVelkCompData;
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
        EXPECT_NEAR(r.Num("SSC Modulation Rate (KHz)"), 31.8, 0.318);
        for (const char* cell :
             {"SSC Frequency Deviation Min Peak (ppm)", "SSC Frequency Deviation Max Peak (ppm)"})
            EXPECT_NEAR(r.Num(cell), TruthPeak(c), 100) << cell;
        for (const char* cell : {"SSC Frequency Deviation Min Trough (ppm)",
                                 "SSC Frequency Deviation Max Trough (ppm)"})
            EXPECT_NEAR(r.Num(cell), TruthTrough(c), 100) << cell;
        EXPECT_EQ(r["Pass / Fail"], "Pass");
    }
}

}  // namespace
