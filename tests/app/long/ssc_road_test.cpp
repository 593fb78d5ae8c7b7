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
        siggen::NrzConfig c;
        c.ui_s = 200e-12;
        c.sample_interval_s = 20e-12;
        c.bits = std::size_t(3.0 / kRate / c.ui_s);
        c.pattern.kind = siggen::PatternKind::clock;
        c.swing_v = 0.8;
        c.edge.rise_2080_s = 40e-12;
        c.jitter.ssc_shape = siggen::SscShape::triangular;
        c.jitter.ssc_ppm = ppm;
        c.jitter.ssc_freq_hz = kRate;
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
    static constexpr double kRate = 31.5e3;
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
