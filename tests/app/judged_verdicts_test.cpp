// Verdicts a user can trust: the SSC peak is a frequency deviation against
// the truth, a maximum limit passes a measured Dj below 0, a level fit with
// no noise to fit gives no extrapolated eye height, and a low-frequency test
// without its common-mode waveform is incomplete, not failed; the row, the
// page and the panel agree.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AnalysisDriver.hpp"
#include "DataLoad.hpp"
#include "GenerateReport.hpp"
#include "PresetTest.hpp"
#include "TestRun.hpp"
#include "analysis/filewriters/touchstone.hpp"
#include "cmdline.hpp"
#include "corvane/ui/graph.hpp"
#include "corvane/ui/ui.hpp"
#include "jitterTemplatefile.hpp"
#include "paths.hpp"
#include "road_fixture.hpp"
#include "run_verdict_fixture.hpp"
#include "siggen/siggen.hpp"
#include "ui/LF_Results.hpp"
#include "ui/eye.hpp"
#include "ui/jitterMain.hpp"
#include "ui/results.hpp"
#include "views/results.hpp"
#include "ui/WindowState.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;

class JudgedVerdictTest : public RunVerdictTest {
  protected:
    // One run into a fresh report; its only row.
    Row RunOnce(std::vector<std::string> args) {
        fs::remove(data_ / "r.txt");
        EXPECT_EQ(Batch(std::move(args)), 0);
        const auto rows = Rows();
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? Row{} : rows[0];
    }
    static std::vector<std::string> With(const std::string& templ, std::vector<std::string> files) {
        files.insert(files.begin(), {"/t", templ});
        return files;
    }
    // A shipped template with one line replaced, in a technology of its own.
    void Variant(const std::string& name, const std::string& shipped, const std::string& line,
                 const std::string& replacement) {
        std::string text = ReadFile(fs::path(CORVANE_APP_TEMPLATES) / shipped);
        const auto at = text.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        text.replace(at, line.size(), replacement);
        AddTemplate("Custom", name + ".dat", text);
    }
};

// The frequency deviations from the nominal rate at the fastest and the
// slowest bit of a clock pattern, from the truth's edges (ppm).
struct Deviation {
    double peak, trough;
};
Deviation TruthDeviation(const siggen::Truth& t) {
    double shortest = INFINITY, longest = 0;
    for (std::size_t k = 0; k + 1 < t.edge_times_s.size(); ++k) {
        const double period = t.edge_times_s[k + 1] - t.edge_times_s[k];
        shortest = std::min(shortest, period);
        longest = std::max(longest, period);
    }
    return {(t.ui_s / shortest - 1) * 1e6, (t.ui_s / longest - 1) * 1e6};
}

TEST_F(JudgedVerdictTest, SscPeakIsAFrequencyDeviationLikeTheTrough) {
    // 5 Gb/s clock pattern, triangular down-spread at 31.5 kHz over three
    // periods, the whole profile moved by a frequency offset. The template's
    // peak windows are both -300..300 ppm (the clock's own rate), its trough
    // window -5300..-3700 ppm.
    struct Case {
        double offset_ppm, spread_ppm;
        const char* verdict;
        bool peaks;
    };
    const Case cases[] = {
        {-1900, 2000, "Fail", false},  // peak -1900: the clock 1900 ppm slow
        {-200, 5000, "Pass", true},   {0, 5000, "Pass", true},
        {200, 5000, "Pass", true},    {1900, 5700, "Fail", false},  // peak +1900 above both windows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset_ppm);
        siggen::NrzConfig n;
        n.ui_s = 200e-12;
        n.sample_interval_s = 20e-12;
        n.bits = 476190;
        n.pattern.kind = siggen::PatternKind::clock;
        n.swing_v = 0.8;
        n.edge.rise_2080_s = 50e-12;
        n.jitter.ssc_shape = siggen::SscShape::triangular;
        n.jitter.ssc_freq_hz = 31.5e3;
        n.jitter.ssc_ppm = c.spread_ppm;
        n.jitter.freq_offset_ppm = c.offset_ppm;
        const siggen::Capture cap = siggen::generate_nrz(n);
        siggen::write_swf((data_ / "ssc.swf").string(), cap.diff, cap.sample_interval_s);
        const Deviation truth = TruthDeviation(cap.truth);
        const Row r = RunOnce({"/t", "USB3/SSC", "/s", "ssc.swf"});
        // Within the 100 ppm the profile's low-pass takes off the triangle's corners.
        EXPECT_NEAR(r.Num("SSC Frequency Deviation Max Peak (ppm)"), truth.peak, 100);
        EXPECT_NEAR(r.Num("SSC Frequency Deviation Min Peak (ppm)"), truth.peak, 100);
        EXPECT_NEAR(r.Num("SSC Frequency Deviation Min Trough (ppm)"), truth.trough, 100);
        EXPECT_NEAR(r.Num("SSC Frequency Deviation Max Trough (ppm)"), truth.trough, 100);
        EXPECT_EQ(r["Pass / Fail"], c.verdict);
        // A failing capture fails on the peak windows alone.
        const SscVerdict& v = corvane::app::Record().ssc_verdict;
        EXPECT_EQ(v.bPeaks, c.peaks);
        EXPECT_TRUE(v.bRate && v.bTroughs && v.bDfDt);
    }
}

// ---- Dj below 0 -------------------------------------------------------------------

TEST_F(JudgedVerdictTest, DjBelowZeroIsWithinItsMaximum) {
    windows_ = true;  // the row, the page and the windows say the same
    // The Gen3 compliance pattern with 1 ps of RJ and nothing else: the
    // dual-Dirac fit of a nearly Gaussian record puts Dj a little below 0.
    for (const std::uint64_t seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        siggen::PresetRunSpec spec;
        siggen::NrzConfig c = siggen::preset_config(siggen::PresetSet::gen3, 4, spec);
        c.edge.rise_2080_s = 3 * c.sample_interval_s;
        c.jitter.rj_rms_s = 1e-12;
        c.seed = seed;
        const Row r = RunOnce(With("PCIe_8GT/Base", Differential(data_, c)));
        const double tieDj = r.Num("Uncorrelated TIE Dj_dd"),
                     pwjDj = r.Num("Uncorrelated PWJ Dj_dd");
        EXPECT_LT(std::min(tieDj, pwjDj), 0);  // the case this test is about
        // Shown as measured, and every limit passes.
        EXPECT_NEAR(tieDj, corvane::app::Record().gsVelkCompData.dDjDeltaDelta * 1e12, 1e-9);
        EXPECT_EQ(r["Pass / Fail"], "Pass");
        for (int k = 0; k < 11; ++k)
            EXPECT_EQ(corvane::app::Record().base_test_results_data[k], 1) << k;
        const std::string page = Page("cap_base");
        EXPECT_NE(page.find("Uncorrelated PWJ Dj_dd Passes Corvane Limits!"), std::string::npos);
        EXPECT_NE(page.find("Uncorrelated TIE Dj_dd Passes Corvane Limits!"), std::string::npos);
    }

    // The full road with a Dj limit, on its own nominal capture.
    Variant("CtleDfeDj", "PCIe_8GT/TX_CTLE_DFE.dat", "VelkMaxDj_dd = 0", "VelkMaxDj_dd = 1e-11");
    const siggen::NrzConfig c = Equalised8G(siggen::PatternKind::prbs15, 0.5e-12);
    const Row r = RunOnce(With("Custom/CtleDfeDj", Differential(data_, c)));
    const double dj = corvane::app::Record().gsVelkCompData.dDjDeltaDelta;
    EXPECT_LT(dj, 0);
    EXPECT_EQ(r["Pass / Fail"], "Pass");
    EXPECT_NEAR(r.Num("Dj_dd"), dj * 1e12, 1e-9);
    double shown = 0;
    ui::GetCtrlVal(corvane::app::Windows().panels.FullTestResultsPanel,
                   ui_results::FUL_RESULT_DJ_DELTA_DELTA, shown);
    EXPECT_NEAR(shown, dj * 1e12, 1e-9);
    EXPECT_NE(Page("cap").find("Deterministic Jitter Delta-Delta Passes Corvane Limits!"),
              std::string::npos);
}

// ---- the extrapolated eye height --------------------------------------------------------

// The extrapolated eye height on the equaliser road (one CTLE, the shipped
// template with the extrapolation and its 34 mV limit), 8 GT/s PRBS7 through
// a 3 GHz pole, 20,000 UI. A slope through the outermost histogram bins read
// anything from 0 to several times the noise: heights flipped with the seed
// (49 to 83 mV, or "not measured"), noise-free levels got noise from 1 mV
// bins, and closed eyes were logged as levels without noise. The library's
// own test holds the noise against the generator's truth.
TEST_F(JudgedVerdictTest, ExtrapolatedEyeHeightHoldsOverSeedsBinsAndClosedEyes) {
    windows_ = true;  // the row, the page and the windows say the same
    std::string text = ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "PCIe_8GT/TX_CTLE_DFE.dat");
    const std::string seven = "CTLEFilterCount = 7";
    text.replace(text.find(seven), seven.size(), "CTLEFilterCount = 1");
    const std::string ehex = "\n[VelkSeparation]\nDoEHEx = 1\nEHExTnLimit = 34\n";
    AddTemplate("Custom", "EHEx.dat", text + ehex);
    AddTemplate("Custom", "EHExCoarse.dat", text + ehex + "EHExVBinSize = 1\n");
    siggen::NrzConfig c = NominalNrz(125e-12);
    c.sample_interval_s = 125e-12 / 16;
    c.bits = 20000;
    c.pattern.kind = siggen::PatternKind::prbs7;
    c.swing_v = 0.25;
    c.eq = siggen::tx_eq_from_db(0, 0);
    c.channel_pole1_hz = 3e9;
    c.edge.rise_2080_s = 20e-12;
    c.jitter.rj_rms_s = 0;
    const char* noise[] = {"Extrapolated Random Noise (Ones (RMS))",
                           "Extrapolated Random Noise (Zeros (RMS))"};

    // Noise-free: the eye is its outermost levels whatever the bins (1 mV
    // bins place each tail within a bin or so), with no noise invented.
    double heights[2];
    for (int k = 0; k < 2; ++k) {
        const Row r = RunOnce(With(k ? "Custom/EHExCoarse" : "Custom/EHEx", Differential(data_, c)));
        heights[k] = r.Num("Extrapolated Eye Height");
        EXPECT_GT(heights[k], 0.1);
        for (const char* cell : noise) EXPECT_LT(r.Num(cell), 1e-3) << cell;
    }
    EXPECT_NEAR(heights[1], heights[0], 4e-3);
    EXPECT_EQ(Log().find("Extrapolated eye height not measured"), std::string::npos);

    // 20 mV of noise: the same height over seeds, each within 25 % of their
    // mean (before: 49 to 83 mV, or not measured, on one such signal).
    c.noise_rms_v = 20e-3;
    std::vector<double> seeds;
    for (std::uint64_t seed : {1, 2, 3, 4}) {
        c.seed = seed;
        const Row r = RunOnce(With("Custom/EHEx", Differential(data_, c)));
        seeds.push_back(r.Num("Extrapolated Eye Height"));
        EXPECT_GT(r.Num(noise[0]), 1e-3);
    }
    const double mean = (seeds[0] + seeds[1] + seeds[2] + seeds[3]) / 4;
    EXPECT_GT(mean, 0.0);
    for (double h : seeds) EXPECT_NEAR(h, mean, 0.25 * mean);

    // A 0.15 V swing with 30 mV of noise is closed at the target Q: it reads
    // 0 and fails its limit, on the row, the panel and the page.
    c.swing_v = 0.15;
    c.noise_rms_v = 30e-3;
    const Row closed = RunOnce(With("Custom/EHEx", Differential(data_, c)));
    EXPECT_EQ(closed.Num("Extrapolated Eye Height"), 0.0);
    EXPECT_EQ(closed["Pass / Fail"], "Fail");
    EXPECT_EQ(Log().find("hold no noise"), std::string::npos);
    EXPECT_EQ(Page("cap").find("not measured ("), std::string::npos);
    std::string label;
    ui::GetCtrlAttribute(corvane::app::Windows().panels.FullTestEHExtPanel,
                         ui_results::EH_EXT_EX_EYE_HEIGHT, ui::Attr::LabelText, label);
    EXPECT_EQ(label, "Eye Height (mV)");
}

// ---- low frequency without a common-mode waveform ---------------------------------------

TEST_F(JudgedVerdictTest, LfpsWithoutCommonModeIsIncompleteEverywhere) {
    windows_ = true;  // the row, the page and the windows say the same
    siggen::LfpsConfig c;
    c.bursts = 5;
    c.period_s = 50e-9;
    c.high_v = 0.5;
    c.low_v = -0.5;
    const siggen::Capture cap = siggen::generate_lfps(c);
    siggen::write_swf((data_ / "lfps.swf").string(), cap.diff, cap.sample_interval_s);
    const Row r = RunOnce({"/t", "USB3/LFPS", "/s", "lfps.swf"});
    // Every judged limit passes; the row, the page and the panel agree.
    for (const LfJudgement& j : corvane::app::Record().lf_verdict.items) {
        if (j.bCounted) {
            EXPECT_TRUE(j.bPass);
        }
    }
    EXPECT_EQ(r["Pass / Fail"], "Incomplete");
    EXPECT_NE(Page("lfps_LFPS").find(">INCOMPLETE!<"), std::string::npos);
    std::string word;
    ui::GetCtrlVal(corvane::app::Windows().panels.LowFrequencyResultsPanel,
                   ui_lf::LF_RESULTS_FULL_TEST_PASS_FAIL, word);
    EXPECT_EQ(word, "Common Mode Not Tested !");
}

}  // namespace
