// The base template on records of few pattern repeats and off the template's
// rate: the pattern's DDj is each position's mean over the repeats, so a
// record needs enough of them, a periodic jitter on a multiple of the repeat
// rate is named, and a capture off the rate fails on its mean unit interval.
#include <cmath>
#include <string>

#include "CaptureChecks.hpp"
#include "GenerateReport.hpp"
#include "TestRun.hpp"
#include "corvane/ui/ui.hpp"
#include "road_fixture.hpp"
#include "siggen/siggen.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
#include "ui/baseResults.hpp"
#include "views/jitterHTMLfile.hpp"

namespace {

using namespace corvane_test;

constexpr double kUI = 125e-12;

// The 8 GT/s compliance pattern (780 UI) at 32 samples a UI, 30 ps edges.
siggen::NrzConfig Compliance(std::size_t bits, std::uint64_t seed) {
    siggen::NrzConfig c;
    c.ui_s = kUI;
    c.sample_interval_s = 3.90625e-12;
    c.edge.rise_2080_s = 30e-12;
    c.bits = bits;
    c.swing_v = 1.0;
    c.pattern.kind = siggen::PatternKind::compliance;
    c.jitter.rj_rms_s = 0.3e-12;
    c.seed = seed;
    return c;
}

constexpr std::uint64_t kPatternUI = 780;

class BasePatternRepeatsTest : public BaseTemplateTest {
  protected:
    // The report's line after its header, as cells.
    std::vector<std::string> RunRaw(const siggen::NrzConfig& c) {
        fs::remove(data_ / "r.txt");
        Differential(data_, c);
        corvane::ui::ResetRunTime();
        EXPECT_EQ(Run(SilentUnlessShown({"/f", "/d", data_.string(), "/o", "r.txt", "/t",
                                         "PCIe_8GT/Base", "/s", "cap.swf"})),
                  0);
        if (!warmed_) Rebaseline();
        warmed_ = true;
        const auto lines = Lines(ReadFile(data_ / "r.txt"));
        EXPECT_EQ(lines.size(), 2u);
        return lines.size() < 2 ? std::vector<std::string>{} : Cells(lines[1]);
    }
    std::string PageText() const { return ReadFile(data_ / "cap_base.html"); }
    std::string LogText() const {
        const fs::path log = data_ / std::string(corvane::app::kErrorLogName);
        return fs::exists(log) ? ReadFile(log) : "";
    }
};

// Fewer than ten whole repeats of the pattern: refused, naming the repeats
// found, the pattern's length and the least. (7,777 UI with 12.9 ps of PJ at
// 10 MHz read DDj 24.0 ps against none and TIE Dj 8.9 against 18.3; 3,001 UI
// with 9.35 ps at 73 MHz, TIE Tj 55.5 against 23.1.)
TEST_F(BasePatternRepeatsTest, FewerThanTenRepeatsAreRefusedNamingTheLeast) {
    struct Case {
        std::size_t bits;
        double pj, pj_hz;
        std::uint64_t seed;
        unsigned repeats;
    };
    const Case cases[] = {{7777, 12.9e-12, 10e6, 402223, 9},
                          {3001, 9.35e-12, 73e6, 402223, 3},
                          {5000, 0, 0, 7, 6},
                          {7700, 4e-12, 35e6, 11, 9}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.bits << " UI, seed " << k.seed);
        siggen::NrzConfig c = Compliance(k.bits, k.seed);
        c.jitter.pj_amp_s = k.pj;
        c.jitter.pj_freq_hz = k.pj_hz;
        const auto row = RunRaw(c);
        ASSERT_GE(row.size(), 2u);
        const std::string said = std::to_string(k.repeats) + " whole repeats of its " +
                                 std::to_string(kPatternUI) + "-UI data pattern, 10 needed (" +
                                 std::to_string(10 * kPatternUI) + " UI)";
        EXPECT_NE(row[1].find(said), std::string::npos) << row[1];
        EXPECT_FALSE(fs::exists(data_ / "cap_base.html"));
    }
}

// A record of exactly ten repeats' UI holds fewer between its first and last
// crossings, where the repeats are counted: the refusal names that span, so
// the user learns what to capture (it once said only "10 needed (7800 UI)" of
// a 7,800-UI record).
TEST_F(BasePatternRepeatsTest, RefusalAtTheLeastRecordNamesTheSpanCounted) {
    for (const double first_edge : {0.5 * kUI, 0.96 * kUI, 0.03 * kUI}) {
        SCOPED_TRACE(testing::Message() << "first edge " << first_edge);
        siggen::NrzConfig c = Compliance(7800, 5);
        c.first_edge_s = first_edge;
        const auto row = RunRaw(c);
        ASSERT_GE(row.size(), 2u);
        EXPECT_NE(row[1].find("9 whole repeats of its 780-UI data pattern, 10 needed (7800 UI)"),
                  std::string::npos)
            << row[1];
        EXPECT_NE(row[1].find("its runs span 7798 UI between its first and last crossings"),
                  std::string::npos)
            << row[1];
    }
}

// Off the template's rate by more than the 64-UI runs of the pattern can be
// counted in its UI (8000 ppm: half a UI on each): the run lengths come from
// the capture's own UI, so the run fails on its mean unit interval with a
// page, as one 1500 ppm off does; within +-300 ppm it passes that limit.
// The mean UI is the clock's over 40,000 UI: within 0.01 ps of the truth.
TEST_F(BasePatternRepeatsTest, OffRateCaptureFailsOnItsMeanUnitInterval) {
    struct Case {
        double ppm;
        std::uint64_t seed;
    };
    for (const Case k : {Case{-8000, 4242}, Case{-8000, 9}, Case{-6500, 3}, Case{8000, 5},
                         Case{1500, 4242}, Case{-250, 4242}, Case{200, 8}}) {
        SCOPED_TRACE(testing::Message() << k.ppm << " ppm, seed " << k.seed);
        siggen::NrzConfig c = Compliance(40000, k.seed);
        c.sample_interval_s = 6.25e-12;
        c.jitter.rj_rms_s = 1e-12;
        c.jitter.freq_offset_ppm = k.ppm;
        const Row row = RunBaseTemplate(Differential(data_, c));
        ASSERT_TRUE(row["Pass / Fail"] == "Pass" || row["Pass / Fail"] == "Fail")
            << row["Pass / Fail"];
        const double truth = kUI / (1 + k.ppm * 1e-6) * 1e12;
        EXPECT_NEAR(row.Num("Average UI"), truth, 0.01);
        const bool legal = std::fabs(k.ppm) <= 300;
        const std::string page = PageText();
        EXPECT_NE(page.find(legal ? "Mean Unit Interval Passes" : "Mean Unit Interval Fails"),
                  std::string::npos)
            << page;
        if (!legal) {
            EXPECT_EQ(row["Pass / Fail"], "Fail");
        }
        EXPECT_EQ(row.Num("Pattern Length (UI)"), double(kPatternUI));
    }
}

// A down-spread of 600 ppm or more centres the mean unit interval at 300 ppm
// or more off: the base test, which measures with the spread off, refuses
// it as a spread, naming the swing over 2 us windows (the depth less at most
// the triangle's slope over two windows, 4 f 2 us of it, 26 % at 33 kHz),
// rather than fail it on the mean unit interval. 40 us of each: more than a
// period of the spread.
TEST_F(BasePatternRepeatsTest, DownSpreadIsRefusedAsASpread) {
    struct Case {
        siggen::SscShape shape;
        double ppm, hz;
    };
    for (const Case k : {Case{siggen::SscShape::triangular, 800, 33e3},
                         Case{siggen::SscShape::sinusoidal, 800, 31.5e3},
                         Case{siggen::SscShape::triangular, 650, 30e3}}) {
        SCOPED_TRACE(testing::Message() << k.ppm << " ppm at " << k.hz);
        siggen::NrzConfig c = Compliance(std::size_t(40e-6 / kUI), 5);
        c.sample_interval_s = kUI / 8;
        c.jitter.rj_rms_s = 1e-12;
        c.jitter.ssc_shape = k.shape;
        c.jitter.ssc_ppm = k.ppm;
        c.jitter.ssc_freq_hz = k.hz;
        const auto row = RunRaw(c);
        ASSERT_GE(row.size(), 2u);
        const std::string said = "The capture's unit interval swings by ";
        const auto at = row[1].find(said);
        ASSERT_NE(at, std::string::npos) << row[1];
        const double swing = std::strtod(row[1].c_str() + at + said.size(), nullptr);
        EXPECT_GE(swing, k.ppm * (1 - 4 * k.hz * 2e-6) - 20) << row[1];
        EXPECT_LE(swing, k.ppm + 20) << row[1];
        EXPECT_NE(row[1].find("spread-spectrum clocking"), std::string::npos);
    }
}

// A periodic jitter on (or next to) a multiple of the pattern's repeat rate
// (8 GHz / 780 = 10.256 MHz) stays in every position's mean and goes to the
// DDj: the log, the panel and the page name the line, its multiple and the
// rate. Off the multiples, and for a transmitter's own DDj (duty-cycle
// distortion, de-emphasis and a channel pole), nothing is said, and the DDj
// holds at most the line's leak through the means: an amplitude A at a
// fraction d off the nearest multiple over R repeats leaves
// A |sin(pi R d) / (R sin(pi d))| in each, twice that peak to peak, beside
// six standard errors of the RJ of two edges over R.
TEST_F(BasePatternRepeatsTest, PeriodicJitterOnARepeatHarmonicIsNamed) {
    windows_ = true;  // the row, the page and the windows say the same
    const double rate = 8e9 / double(kPatternUI);
    struct Case {
        std::size_t bits;
        double pj, pj_hz;
        std::uint64_t seed;
        int multiple;  // the one named; 0: nothing to name
        double dcd = 0;
    };
    const Case cases[] = {
        {8000, 12.9e-12, 10e6, 402223, 1},       {12000, 6e-12, 4 * rate, 5, 4},
        {9000, 9.35e-12, 7 * rate, 402223, 7},   {16000, 5e-12, 2 * rate, 77, 2},
        {9000, 12.9e-12, 1.5 * rate, 402223, 0}, {12000, 9.35e-12, 73.5e6 + 0.5 * rate, 3, 0},
        {9000, 7.8e-12, 35e6, 1, 0, 25e-12},     {12000, 5e-12, 2 * rate, 3, 2, 25e-12},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.bits << " UI, PJ " << k.pj * 1e12 << " ps at "
                                        << k.pj_hz * 1e-6 << " MHz, seed " << k.seed);
        siggen::NrzConfig c = Compliance(k.bits, k.seed);
        c.jitter.pj_amp_s = k.pj;
        c.jitter.pj_freq_hz = k.pj_hz;
        if (k.dcd > 0) {
            c.jitter.dcd_s = k.dcd;
            c.channel_pole1_hz = 6e9;
            c.eq = siggen::tx_eq_from_db(0, -6);
            c.jitter.rj_rms_s = 0.2e-12;
        }
        fs::remove(data_ / std::string(corvane::app::kErrorLogName));
        const Row row = RunBaseTemplate(Differential(data_, c));
        ASSERT_NE(row["DDj"], "") << row["Pass / Fail"];
        const double repeats = row.Num("Pattern Repeat Count");
        const std::string notice = corvane::app::PatternNotice();
        // The base results panel shows what the run decided.
        corvane::app::display_results();
        std::string shown;
        corvane::ui::GetCtrlVal(corvane::app::Windows().panels.BaseTestResultsPanel,
                                corvane::app::ui_base::BASE_RES_EDGE_NOTICE, shown);
        EXPECT_EQ(shown.find(notice) != std::string::npos && !notice.empty(), k.multiple != 0)
            << shown;
        if (k.multiple == 0) {
            EXPECT_EQ(notice, "");
            EXPECT_EQ(LogText().find("Pattern Harmonic"), std::string::npos);
            if (k.dcd > 0) continue;
            const double d = std::remainder(k.pj_hz / rate, 1.0);
            const double leak =
                std::fabs(std::sin(M_PI * repeats * d) / (repeats * std::sin(M_PI * d)));
            const double rj = 6 * std::sqrt(2.0) * c.jitter.rj_rms_s / std::sqrt(repeats);
            EXPECT_LE(row.Num("DDj"), (2 * k.pj * leak + rj) * 1e12 + 0.2);
            continue;
        }
        const double line = k.multiple * rate;
        const std::string named =
            corvane::app::FormatC("%.4g MHz (%d x that rate)", line * 1e-6, k.multiple);
        EXPECT_NE(notice.find(named), std::string::npos) << notice;
        EXPECT_NE(notice.find("repeats every 780 UI (10.26 MHz)"), std::string::npos) << notice;
        EXPECT_NE(LogText().find(notice), std::string::npos);
        EXPECT_NE(PageText().find(corvane::app::HtmlText(notice)), std::string::npos);
        // The line's amplitude as the means hold it, within a fifth: the
        // positions hold edges unevenly (none inside the long runs), and the
        // straight line fitted through the record takes up part of a line
        // near the first multiple.
        const double d = k.pj_hz / rate - k.multiple;
        const double kept =
            d == 0 ? 1 : std::fabs(std::sin(M_PI * repeats * d) / (repeats * std::sin(M_PI * d)));
        const double said = std::strtod(notice.c_str() + notice.find("a line of ") + 10, nullptr);
        EXPECT_NEAR(said, kept * k.pj * 1e12, 0.2 * kept * k.pj * 1e12) << notice;
    }
}

}  // namespace
