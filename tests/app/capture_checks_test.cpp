// What a run says about the capture itself: a capture at a fraction of the
// template's rate is refused on every data road, a record with fewer than two
// crossings says so, and a capture whose edges fall between its samples says
// that small timing jitter is not visible in it.
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "CaptureChecks.hpp"
#include "GenerateReport.hpp"
#include "TestRun.hpp"
#include "corvane/ui/ui.hpp"
#include "road_fixture.hpp"
#include "siggen/siggen.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
#include "ui/baseResults.hpp"
#include "ui/results.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;

class CaptureCheckTest : public ShippedRoadTest {
  protected:
    void Capture(const std::string& name, const siggen::NrzConfig& c) {
        const siggen::Capture cap = siggen::generate_nrz(c);
        siggen::write_swf((data_ / name).string(), cap.diff, cap.sample_interval_s);
    }
    // A silent run writing r.txt; the cells of the report's last row.
    std::vector<std::string> RunLast(const std::string& capture, const std::string& templ) {
        ui::ResetRunTime();
        EXPECT_EQ(
            Run({"/SM", "/f", "/d", data_.string(), "/o", "r.txt", "/s", capture, "/t", templ}), 0);
        const auto lines = Lines(ReadFile(data_ / "r.txt"));
        return lines.empty() ? std::vector<std::string>{} : Cells(lines.back());
    }
    std::string Log() const { return ReadFile(data_ / std::string(kErrorLogName)); }
};

// The number the text gives after `before`; -1 when it gives none.
double After(const std::string& text, const std::string& before) {
    const auto at = text.find(before);
    return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + before.size(), nullptr);
}

// ---- a capture at half the template's rate ---------------------------------------

TEST_F(CaptureCheckTest, HalfRateCaptureIsRefusedOnEveryDataRoad) {
    struct Case {
        const char* templ;
        double ui;  // the template's
        siggen::PatternKind pattern;
    };
    const Case cases[] = {
        {"PCIe_8GT/TX_CTLE_DFE", 125e-12, siggen::PatternKind::prbs15},  // CTLE and DFE
        {"PCIe_5GT/TX_Jitter", 200e-12, siggen::PatternKind::prbs7},     // general
        {"PCIe_8GT/Base", 125e-12, siggen::PatternKind::compliance},     // base
        {"PCIe_2.5GT/TX_Eye", 400e-12, siggen::PatternKind::prbs7},      // eye library
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templ);
        // 4000 bits at twice the template's UI: 8000 of the template's.
        siggen::NrzConfig n = NominalNrz(2 * c.ui);
        n.pattern.kind = c.pattern;
        Capture("half.swf", n);
        const auto row = RunLast("half.swf", c.templ);
        // The library keeps its last general run's working state: the first run sets the
        // baseline, whatever the test before left.
        Rebaseline();
        ASSERT_GE(row.size(), 2u);
        const std::string& said = row[1];
        // One capture UI (two of the template's), less the random jitter of
        // its two edges: 1 ps RMS each, so the interval's is 1.41 ps and the
        // least of some 2000 intervals lies within 6 of it.
        const double shortest = After(said, "hortest interval between crossings is ");
        EXPECT_GT(shortest, 2 * c.ui * 1e12 - 6 * 1.415) << said;
        EXPECT_LE(shortest, 2 * c.ui * 1e12 + 1) << said;
        EXPECT_DOUBLE_EQ(After(said, "template's "), c.ui * 1e12) << said;
        EXPECT_NE(said.find("the capture is not at the template's rate"), std::string::npos)
            << said;
        fs::remove(data_ / "r.txt");
    }
}

// ---- fewer than two crossings -------------------------------------------------------

TEST_F(CaptureCheckTest, RecordWithFewerThanTwoCrossingsSaysSo) {
    // 22 samples with one edge, and a capture whose file is cut to 100 bytes.
    siggen::NrzConfig c = NominalNrz(200e-12);
    c.bits = 0;
    c.samples = 22;
    Capture("a22.swf", c);
    Capture("b100.swf", NominalNrz(200e-12));
    fs::resize_file(data_ / "b100.swf", 100);
    for (const char* templ : {"PCIe_5GT/TX_Jitter", "PCIe_8GT/Base", "PCIe_8GT/TX_CTLE_DFE"}) {
        SCOPED_TRACE(templ);
        ui::ResetRunTime();
        ASSERT_EQ(
            Run({"/SM", "/f", "/d", data_.string(), "/o", "r.txt", "/s", "*.swf", "/t", templ}), 0);
        const auto lines = Lines(ReadFile(data_ / "r.txt"));
        ASSERT_EQ(lines.size(), 3u) << ReadFile(data_ / "r.txt");
        for (std::size_t k = 1; k < 3; ++k) {
            const auto row = Cells(lines[k]);
            ASSERT_GE(row.size(), 2u);
            EXPECT_EQ(row[1].find("Memory allocation failed"), std::string::npos) << row[1];
            EXPECT_NE(row[1].find("crossing"), std::string::npos) << row[1];
            EXPECT_NE(row[1].find("fewer than two"), std::string::npos) << row[1];
        }
        fs::remove(data_ / "r.txt");
    }
}

// ---- too short for its pattern, no samples -------------------------------------------

// A base record holding fewer than two repeats of its pattern names its runs,
// their UI and the repeats needed; once it said "Error finding pattern repeat
// length." or "No repeating pattern found." and nothing of the record.
TEST_F(CaptureCheckTest, BaseRecordShorterThanTwoRepeatsNamesItsLengthAndTheRepeatsNeeded) {
    for (const std::size_t bits : {400u, 900u, 1500u}) {
        for (const std::uint64_t seed : {1u, 7u}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, seed " << seed);
            siggen::NrzConfig n = NominalNrz(125e-12, seed);
            n.pattern.kind = siggen::PatternKind::compliance;  // 780 UI a repeat
            n.bits = bits;
            n.sample_interval_s = 12.5e-12;
            n.edge.rise_2080_s = 20e-12;
            const siggen::Capture cap = siggen::generate_nrz(n);
            siggen::write_swf((data_ / "short.swf").string(), cap.diff, cap.sample_interval_s);
            const auto row = RunLast("short.swf", "PCIe_8GT/Base");
            ASSERT_GE(row.size(), 2u);
            const std::string& said = row[1];
            EXPECT_NE(said.find("hold no data pattern repeated twice whole, 10 repeats needed"),
                      std::string::npos)
                << said;
            // The UI between the first and the last crossing the generator put.
            const std::vector<double>& t = cap.truth.edge_crossing_s;
            ASSERT_GE(t.size(), 2u);
            EXPECT_NEAR(After(said, "runs ("), std::round((t.back() - t.front()) / n.ui_s), 1)
                << said;
            fs::remove(data_ / "r.txt");
        }
    }
}

// A text file of named figures (the generator's truth file, a settings
// file) holds no samples: once its figures were read as 40-odd samples and
// the run asked for 3500 unit intervals.
TEST_F(CaptureCheckTest, FileOfNamedFiguresIsRefusedAsHoldingNoSamples) {
    siggen::NrzConfig n = NominalNrz(200e-12);
    const siggen::Capture cap = siggen::generate_nrz(n);
    siggen::write_truth((data_ / "cap_truth.txt").string(), cap.truth);
    fs::copy_file(data_ / "cap_truth.txt", data_ / "cap_truth.csv");
    for (const char* file : {"cap_truth.txt", "cap_truth.csv"}) {
        for (const char* templ : {"PCIe_2.5GT/TX_Eye", "PCIe_5GT/TX_Jitter", "PCIe_8GT/Base"}) {
            SCOPED_TRACE(std::string(file) + " on " + templ);
            const auto row = RunLast(file, templ);
            ASSERT_GE(row.size(), 2u);
            EXPECT_NE(row[1].find("the file holds no samples"), std::string::npos) << row[1];
            EXPECT_EQ(row[1].find("Unit Intervals"), std::string::npos) << row[1];
            fs::remove(data_ / "r.txt");
        }
    }
}

// ---- edges between samples --------------------------------------------------------------

// A compliance-pattern capture with 4.7 ps edges at 15.625 ps samples and
// 2 ps RMS random jitter; phase 0.5 puts the crossings midway between samples.
siggen::NrzConfig SharpEdges(double phase, double rise) {
    siggen::NrzConfig c;
    c.ui_s = 125e-12;
    c.sample_interval_s = 15.625e-12;
    c.bits = 12000;
    c.pattern.kind = siggen::PatternKind::compliance;
    c.swing_v = 0.8;
    c.edge.rise_2080_s = rise;
    c.jitter.rj_rms_s = 2e-12;
    c.first_edge_s = c.ui_s / 2 + phase * c.sample_interval_s;
    return c;
}

TEST_F(CaptureCheckTest, EdgesBetweenSamplesAreNamedInTheLogPanelAndPage) {
    struct Case {
        double phase, rise;
        bool notice;
    };
    // Sampled edges, with the same jitter, say nothing.
    for (const Case c : {Case{0.5, 4.7e-12, true}, Case{0.5, 40e-12, false}}) {
        SCOPED_TRACE(c.rise);
        Capture("cp.swf", SharpEdges(c.phase, c.rise));
        ui::ResetRunTime();
        ASSERT_EQ(Run({"/SM", "/f", "/d", data_.string(), "/o", "r.txt", "/s", "cp.swf", "/t",
                       "PCIe_8GT/Base"}),
                  0);
        // The library keeps its last run's working state: the first run sets
        // the baseline.
        if (c.notice) Rebaseline();
        const std::string page = ReadFile(data_ / "cp_base.html");
        const std::string log = fs::exists(data_ / std::string(kErrorLogName)) ? Log() : "";
        constexpr std::string_view kSaid =
            "Timing jitter below about half a sample interval (7.81 ps) is not visible in this "
            "capture";
        EXPECT_EQ(page.find(kSaid) != std::string::npos, c.notice) << page;
        EXPECT_EQ(log.find(kSaid) != std::string::npos, c.notice) << log;
        // The row keeps the figures as measured.
        const auto lines = Lines(ReadFile(data_ / "r.txt"));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(Cells(lines[1])[1] == "Pass" || Cells(lines[1])[1] == "Fail") << lines[1];
        fs::remove(data_ / "r.txt");
        fs::remove(data_ / std::string(kErrorLogName));
    }
}

class EdgeNoticePanelTest : public HeadlessAppTest {};

TEST_F(EdgeNoticePanelTest, TheResultsPanelsShowTheNoticeOnlyWhenThereIsOne) {
    ASSERT_EQ(StartUp(), 0);
    auto& settings = corvane::app::Settings();
    auto& windows = corvane::app::Windows();
    const struct {
        int type, panel, ctrl;
    } panels[] = {
        {kTestFull, windows.panels.FullTestResultsPanel, ui_results::FUL_RESULT_EDGE_NOTICE},
        {kTestBase, windows.panels.BaseTestResultsPanel, ui_base::BASE_RES_EDGE_NOTICE}};
    for (const double rise : {4.7e-12, 40e-12}) {
        const siggen::Capture cap = siggen::generate_nrz(SharpEdges(0.5, rise));
        std::vector<float> samples = cap.diff;
        VelkWaveform w{};
        w.ulNumSamples = std::uint32_t(samples.size());
        w.dSampleInterval = cap.sample_interval_s;
        w.pfData = samples.data();
        DecideEdgeSamplingNotice(&w, nullptr);
        ASSERT_EQ(EdgeSamplingNotice().empty(), rise > 10e-12);
        for (const auto& p : panels) {
            settings.setup_info.TestType = p.type;
            display_results();
            std::string text;
            int visible = 0;
            ui::GetCtrlVal(p.panel, p.ctrl, text);
            ui::GetCtrlAttribute(p.panel, p.ctrl, ui::Attr::Visible, visible);
            EXPECT_EQ(text, EdgeSamplingNotice());
            EXPECT_EQ(visible != 0, !EdgeSamplingNotice().empty());
        }
    }
    ClearEdgeSamplingNotice();
}

}  // namespace
