// The shipped templates against a legal and an illegal transmitter: legal
// spread-spectrum clocking is tracked by each template's clock recovery, not
// judged as jitter, and the mean unit interval is bounded by the standard's
// rate tolerance, with the spread allowed on the slow side only where the
// capture carries one.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestRun.hpp"
#include "road_fixture.hpp"
#include "run_verdict_fixture.hpp"
#include "siggen/siggen.hpp"

namespace {

using namespace corvane_test;

// A shipped template that judges jitter, with a capture its standard's
// transmitter gives and the row's cells that carry its figures.
struct Road {
    const char* templ;
    const char* tjCell;  // the jitter figure judged
    const char* uiCell;  // the mean unit interval
    const char* page;    // the page's stem
    siggen::NrzConfig (*capture)();
    int longestRun;  // of the capture's pattern, UI
    bool spreadOff;  // measures with the spread off
};

siggen::NrzConfig Eye2G5() {
    siggen::NrzConfig c = NominalNrz(400e-12);
    c.bits = 8000;  // the template asks for 3500 UI
    return c;
}
siggen::NrzConfig Jitter5G() { return NominalNrz(200e-12); }
siggen::NrzConfig CtleDfe8G() { return Equalised8G(siggen::PatternKind::prbs7, 1e-12); }
siggen::NrzConfig Base8G() {
    siggen::NrzConfig c = siggen::preset_config(siggen::PresetSet::gen3, 4, {});
    c.edge.rise_2080_s = 3 * c.sample_interval_s;
    c.jitter.rj_rms_s = 1e-12;
    return c;
}

const Road kRoads[] = {
    {"PCIe_2.5GT/TX_Eye", "Max Peak-to-Peak Jitter", "Mean Recovered UI", "cap", Eye2G5, 7, false},
    {"PCIe_5GT/TX_Jitter", "Tj@E-12", "Mean Recovered UI", "cap", Jitter5G, 7, false},
    {"PCIe_8GT/TX_CTLE_DFE", "Tj@E-12", "Mean Recovered UI", "cap", CtleDfe8G, 7, false},
    {"PCIe_8GT/Base", "Uncorrelated TIE Tj@E-12", "Average UI", "cap_base", Base8G, 64, true},
};

constexpr std::string_view kUiPasses = "Mean Unit Interval Passes Corvane Limits!";
// A failing line goes on to name the bound it crossed.
constexpr std::string_view kUiFails = "Mean Unit Interval Fails Corvane Limits:";

class TemplateVerdictTest : public RunVerdictTest {
  protected:
    Row RunOnce(const Road& road, const siggen::NrzConfig& c) {
        fs::remove(data_ / "r.txt");
        fs::remove(data_ / std::string(corvane::app::kErrorLogName));
        std::vector<std::string> args = {"/t", road.templ};
        const auto files = Differential(data_, c);
        args.insert(args.end(), files.begin(), files.end());
        EXPECT_EQ(Batch(args), 0);
        const auto rows = Rows();
        EXPECT_EQ(rows.size(), 1u) << Log();
        return rows.empty() ? Row{} : rows[0];
    }
};

TEST_F(TemplateVerdictTest, MeanUnitIntervalWithinTheStandardsRate) {
    // A steady capture is held to the standard's +/-300 ppm on every
    // template: 1000, 3000 and 8000 ppm slow and 1500 ppm fast fail on the
    // unit interval, naming the bound; 200 ppm either way passes. (Only a
    // spread widens the slow side: LegalSpreadSpectrumIsTrackedOrRefused.)
    struct Case {
        double offset_ppm;
        bool pass;
    };
    const Case cases[] = {{-8000, false}, {-3000, false}, {-1000, false},
                          {-200, true},   {200, true},    {1500, false}};
    for (const Road& road : kRoads) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(road.templ) + " " + std::to_string(k.offset_ppm));
            siggen::NrzConfig c = road.capture();
            c.jitter.freq_offset_ppm = k.offset_ppm;
            const Row r = RunOnce(road, c);
            // The figure judged is the capture's own unit interval (the least-squares
            // slope over thousands of edges: within a few ppm), where the clock
            // can count the pattern's longest run in unit intervals of the
            // template's: the offset moves that run's end by less than 0.4 UI.
            const double truth = c.ui_s / (1 + k.offset_ppm * 1e-6);
            if (std::fabs(k.offset_ppm) * 1e-6 * road.longestRun < 0.4) {
                EXPECT_NEAR(r.Num(road.uiCell) * 1e-12, truth, 20e-6 * truth);
            }
            EXPECT_EQ(r["Pass / Fail"], k.pass ? "Pass" : "Fail");
            const std::string page = Page(road.page);
            EXPECT_NE(page.find(k.pass ? kUiPasses : kUiFails), std::string::npos) << page;
            EXPECT_EQ(Log().find("spread-spectrum clocking"), std::string::npos) << Log();
        }
    }
}

// A capture of 40 us (one and a quarter periods of a 31.5 kHz spread).
siggen::NrzConfig FortyMicroseconds(siggen::NrzConfig c) {
    const std::size_t period = siggen::pattern_period(c.pattern).size();
    c.bits = (std::size_t(40e-6 / c.ui_s) + period - 1) / period * period;
    return c;
}
siggen::NrzConfig Spread(siggen::NrzConfig c) {
    c.jitter.ssc_shape = siggen::SscShape::triangular;
    c.jitter.ssc_ppm = 5000;
    c.jitter.ssc_freq_hz = 31.5e3;
    return c;
}

// The run refused the capture, naming the spread and its swing, and
// reported no figure: the swing over 2 us windows is the 5000 ppm spread
// less at most 2 x 315 ppm (the triangle's slope over a window) at its
// turning points.
void ExpectSpreadRefused(const std::string& report) {
    const std::string said = "The capture's unit interval swings by ";
    const auto found = report.find(said);
    ASSERT_NE(found, std::string::npos) << report;
    const double swing = std::strtod(report.c_str() + found + said.size(), nullptr);
    EXPECT_GT(swing, 5000 - 2 * 315 - 100);
    EXPECT_LT(swing, 5000 + 100);
    EXPECT_NE(report.find("spread-spectrum clocking"), std::string::npos);
    EXPECT_EQ(report.find("\tPass\t"), std::string::npos) << report;
    EXPECT_EQ(report.find("\tFail\t"), std::string::npos) << report;
}

TEST_F(TemplateVerdictTest, LegalSpreadSpectrumIsTrackedOrRefused) {
    // A 5000 ppm triangular down-spread at 31.5 kHz moves the edges by about
    // 10 ns; the clock recovery of the standard tracks it. The same capture
    // without the spread is the reference: the same verdict, and a jitter
    // figure within 30 %. A run that measures with the spread off refuses it.
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.templ);
        const siggen::NrzConfig c = FortyMicroseconds(road.capture());
        const Row plain = RunOnce(road, c);
        ASSERT_EQ(plain["Pass / Fail"], "Pass");
        if (road.spreadOff) {
            fs::remove(data_ / "r.txt");
            Differential(data_, Spread(c));
            EXPECT_EQ(Batch({"/t", road.templ, "/s", "cap.swf"}), 0);
            ExpectSpreadRefused(ReadFile(data_ / "r.txt"));
            continue;
        }
        const Row spread = RunOnce(road, Spread(c));
        EXPECT_EQ(spread["Pass / Fail"], "Pass");
        EXPECT_NEAR(spread.Num(road.tjCell), plain.Num(road.tjCell), 0.3 * plain.Num(road.tjCell));
        // Its mean unit interval runs past the steady +300 ppm; the spread
        // found, the slow side is the deepest legal trough, and the log and
        // the page say so.
        EXPECT_NE(Log().find("spread-spectrum clocking. Its slow side is judged against"),
                  std::string::npos)
            << Log();
        const std::string page = Page(road.page);
        EXPECT_NE(page.find(kUiPasses), std::string::npos) << page;
        EXPECT_NE(page.find("With Spread-Spectrum Clocking"), std::string::npos) << page;
    }
}

TEST_F(TemplateVerdictTest, SpreadUnderATemplateWithoutClockRecoveryIsRefused) {
    // The jitter template without its clock recovery measures jitter with the
    // spread off: a capture with the spread is refused; a steady offset is
    // no spread, and is measured (and fails on the unit interval).
    const Road& road = kRoads[1];
    const std::string cdr =
        "JitterFilterOrder = 2\nJitterCornerFreq = 1e7\nJitterFilterDamp = 0.707\n";
    std::string text =
        ReadFile(fs::path(CORVANE_APP_TEMPLATES) / (std::string(road.templ) + ".dat"));
    const auto at = text.find(cdr);
    ASSERT_NE(at, std::string::npos);
    text.erase(at, cdr.size());
    AddTemplate("Custom", "NoCdr.dat", text);
    Road custom = road;
    custom.templ = "Custom/NoCdr";

    siggen::NrzConfig c = FortyMicroseconds(road.capture());
    c.jitter.freq_offset_ppm = 1500;
    EXPECT_EQ(RunOnce(custom, c)["Pass / Fail"], "Fail");
    EXPECT_NE(Page().find(kUiFails), std::string::npos);
    c.jitter.freq_offset_ppm = 0;
    fs::remove(data_ / "r.txt");
    Differential(data_, Spread(c));
    EXPECT_EQ(Batch({"/t", custom.templ, "/s", "cap.swf"}), 0);
    ExpectSpreadRefused(ReadFile(data_ / "r.txt"));
}

}  // namespace
