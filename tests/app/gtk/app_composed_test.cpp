// The program's windows as a run composes them on a real (virtual) display:
// after a real test on each road, its results window with its child panels,
// the analysis displays, and the pattern decode panel beside the results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "corvane/ui/gtk.hpp"
#include "corvane/ui/ui.hpp"
#include "Batch.hpp"
#include "display.hpp"
#include "hooks.hpp"
#include "jitterMain.hpp"
#include "jitterUI.hpp"
#include "jitterTemplatefile.hpp"
#include "paths.hpp"
#include "siggen/siggen.hpp"
#include "state.hpp"
#include "TestRun.hpp"
#include "views/results.hpp"
#include "ui/LF_Results.hpp"
#include "ui/baseResults.hpp"
#include "ui/results.hpp"
#include "views/FilterDisplay.hpp"
#include "views/PatternDecode.hpp"
#include "views/ProbDisplay.hpp"
#include "views/QSpace.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = corvane::app;
using namespace corvane::ui;
using corvane::ui::testing::check_window;

class ComposedWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        CORVANE_REQUIRE_WINDOW();
        ResetRunTime();
        root_ = fs::temp_directory_path() / ("corvane_composed_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "program");
        fs::create_directories(data_ = root_ / "data");
        fs::copy(CORVANE_APP_TEMPLATES, root_ / "program" / "templates",
                 fs::copy_options::recursive);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        previous_ = fs::current_path();
        app::SetProgramFolderForTest((root_ / "program").string());
        UseGtkBackend();
        std::string name = "corvane";
        char* argv[] = {name.data(), nullptr};
        ASSERT_EQ(app::ProgramStartUp(1, argv), 0);
        started_ = true;
        ASSERT_EQ(CurrentUiMode(), UiMode::Window);
    }
    void TearDown() override {
        if (!started_) return;
        app::free_globals();
        ResetRunTime();
        GtkFlush();
        app::SetProgramFolderForTest("");
        fs::current_path(previous_);
        fs::remove_all(root_);
    }
    // A real test of the capture against the template, as the person's Test
    // button runs it, with every analysis display switched on.
    void RunTest(const std::string& tmpl, const std::string& file) {
        auto& s = app::State();
        auto& a = s.gsApplicationSettings;
        a.PlotPDF = a.PlotQSpace = a.PlotFilter = 1;
        a.SaveHtmlFile = 0;
        ASSERT_GE(app::add_template_file(tmpl), 0);
        s.gbTemplateNamed = true;
        s.gusBatchMode = 1;
        s.gspcOutName = "r.txt";
        s.gsFolderText = app::FolderText(data_.string());
        s.setup_info.DataFile = app::InFolder(s.gsFolderText, file);
        app::set_main_filename();
        ASSERT_EQ(app::DoBatch(s.gsFolderText, file), 1);
        ASSERT_GT(s.giShownResultsPanel, 0) << s.VelkStatusMsgReturnBuffer;
    }
    void Write(const std::string& name, const siggen::Capture& c) {
        siggen::write_swf((data_ / name).string(), c.diff, c.sample_interval_s);
    }
    fs::path root_, previous_, data_;
    bool started_ = false;
};

// Counts read as whole numbers on the screen.
void ExpectCount(int panel, int control, const std::string& expected = {}) {
    int root = panel;
    for (int parent = 0; GetPanelAttribute(root, PanelAttr::Parent, parent) >= 0 && parent > 0;)
        root = parent;
    const WindowBoxes all = corvane::ui::testing::settled_window(root);
    const std::string shown = corvane::ui::testing::shown_value(all, panel, control);
    ASSERT_FALSE(shown.empty()) << "control " << control << " not shown";
    EXPECT_EQ(shown.find('.'), std::string::npos) << shown;
    if (!expected.empty()) {
        EXPECT_EQ(shown, expected);
    }
}

siggen::Capture Nrz(double ui, double rj, double sscPpm = 0) {
    siggen::NrzConfig c;
    c.ui_s = ui;
    c.sample_interval_s = sscPpm > 0 ? ui / 4 : ui / 16;
    c.bits = sscPpm > 0 ? 200000 : 8000;
    c.jitter.rj_rms_s = rj;
    if (sscPpm > 0) {
        c.pattern.kind = siggen::PatternKind::clock;
        c.jitter.ssc_shape = siggen::SscShape::triangular;
        c.jitter.ssc_ppm = sscPpm;
        c.jitter.ssc_freq_hz = 31.5e3;
    }
    return siggen::generate_nrz(c);
}

TEST_F(ComposedWindows, AnalysisRoadResultsAndEveryDisplay) {
    Write("cap.swf", Nrz(200e-12, 1e-12));
    RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
    ASSERT_EQ(app::State().giVelkDataValid, 1);
    check_window(app::State().giShownResultsPanel, "analysis_results");
    check_window(app::FilterDisplayHandle(), "filter_display");
    check_window(app::QSpaceDisplayHandle(), "qspace_display");
    check_window(app::ProbDisplayHandle(), "prob_display");
}

TEST_F(ComposedWindows, EyeLibraryRoadResults) {
    Write("cap.swf", Nrz(400e-12, 2e-12));
    RunTest("PCIe_2.5GT/TX_Eye", "cap.swf");
    ASSERT_EQ(app::State().giVelkDataValid, 0);
    const auto& h = app::State().panels;
    check_window(h.FullTestResultsPanel, "eye_results");
    ExpectCount(h.FullTestResultsPanel, app::ui_results::FUL_RESULT_WORST_EYE_VIOLATIONS);
    ExpectCount(h.FullTestEyeStatsPanel, app::ui_results::EYE_STATS_NTRANS_EYE_VIOLATION, "0");
}

TEST_F(ComposedWindows, BaseRoadResults) {
    Write("cap.swf", Nrz(125e-12, 1e-12));
    RunTest("PCIe_8GT/Base", "cap.swf");
    check_window(app::State().giShownResultsPanel, "base_results");
    ExpectCount(app::State().panels.BaseTestResultsPanel, app::ui_base::BASE_RES_SAMPLE_NUM_RES,
                std::to_string(app::State().gpWaveformData->ulNumSamples));
}

TEST_F(ComposedWindows, LowFrequencyRoadResults) {
    siggen::LfpsConfig lfps;
    lfps.bursts = 5;
    Write("lfps.swf", siggen::generate_lfps(lfps));
    RunTest("USB3/LFPS", "lfps.swf");
    check_window(app::State().giShownResultsPanel, "lf_results");
    ExpectCount(app::State().panels.LowFrequencyResultsPanel, app::ui_lf::LF_RESULTS_NUM_BURSTS,
                std::to_string(app::State().sLfData.iBurstsFound));
}

// A real SSC capture takes several modulation periods (the long suite runs
// one): the results of one are given, and the program composes the window.
TEST_F(ComposedWindows, SscRoadResults) {
    auto& s = app::State();
    s.setup_info.TestType = app::kTestSsc;
    auto& vd = s.gsVelkCompData;
    vd.dSSCModulationRate = 31.5e3;
    vd.dSSCFreqDevMinPeak = -5200;
    vd.dSSCFreqDevMaxPeak = -4800;
    vd.dSSCFreqDevMinTrough = -100;
    vd.dSSCFreqDevMaxTrough = 100;
    vd.dSSCDfDt = 1000;
    app::display_results();
    check_window(s.giShownResultsPanel, "ssc_results");
}

// The decoded compliance pattern opens beside the results, both on the
// screen; unfolded, its table shows every packet's column whole.
TEST_F(ComposedWindows, PatternDecodeBesideTheResults) {
    Write("cap.swf", Nrz(200e-12, 1e-12));
    RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
    auto& s = app::State();
    std::vector<std::uint8_t> packets(8 * 16);
    for (std::size_t k = 0; k < packets.size(); ++k) packets[k] = std::uint8_t(k * 37);
    auto& decode = s.gsVelkCompData.sPatternDecode;
    decode = {1, 4, 3, 8, packets.data(), 0};
    app::judge_full_test();
    app::update_full_test_results();
    const int results = s.panels.FullTestResultsPanel, panel = app::PatternDecodePanel();
    ASSERT_GT(panel, 0);
    check_window(results, "decode_results");
    check_window(panel, "decode_panel");
    const WindowBoxes r = corvane::ui::testing::settled_window(results);
    const WindowBoxes d = corvane::ui::testing::settled_window(panel);
    // Beside the results, or as near as the screen allows.
    const int beside =
        std::min(r.window.left + r.window.width, d.screen.left + d.screen.width - d.window.width);
    EXPECT_GE(d.window.left, beside - 1)
        << "decode at " << d.window.left << "," << d.window.top << ", results " << r.window.left
        << "," << r.window.top << " " << r.window.width << "x" << r.window.height;
    EXPECT_EQ(d.window.top, r.window.top);
    ASSERT_GE(app::PatternDecodeDisplay(&decode, 1, &s.setup_info.DataFile), 0);
    check_window(panel, "decode_table");
    decode = {};
}

}  // namespace
