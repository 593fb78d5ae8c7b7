// The program's panels on a real (virtual) display: the main window, Test
// Settings, the full-test results with a child, an eye, and the preset popup
// with its file selection and packet panels reach the screen and are not blank.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "AppSettings.hpp"
#include "FileSelect.hpp"
#include "PresetTest.hpp"
#include "corvane/settings.hpp"
#include "corvane/ui/gtk.hpp"
#include "corvane/ui/ui.hpp"
#include "jitterMain.hpp"
#include "preset_run.hpp"
#include "siggen/siggen.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
#include "ui/PresetTestPopup.hpp"
#include "ui/eye.hpp"
#include "ui/Qspace_display.hpp"
#include "views/FilterDisplay.hpp"
#include "views/PatternDecode.hpp"
#include "views/QSpace.hpp"
#include "views/results.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane::ui;

bool display_required() {
    const char* v = std::getenv("CORVANE_REQUIRE_DISPLAY");
    return v && *v && *v != '0';
}

// The panel's pixels once the window shows it; the number of distinct colours.
std::size_t captured_colours(int panel) {
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    std::set<std::uint32_t> colours;
    for (int tries = 0; tries < 1000 && colours.size() < 5; ++tries) {
        GtkFlush();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (GtkCapturePanel(panel, pixels, w, h)) colours = {pixels.begin(), pixels.end()};
    }
    return colours.size();
}

// Starts the program on the display in a temporary program folder; false
// (with the test skipped) when there is no display to start on.
class AppWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            ASSERT_FALSE(display_required()) << "DISPLAY is not set under the virtual X server";
            GTEST_SKIP() << "no X display: run under xvfb-run";
        }
        root_ = fs::temp_directory_path() / ("corvane_gtk_" + std::to_string(::getpid()));
        fs::create_directories(root_ / "program");
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        previous_ = fs::current_path();
        corvane::app::SetProgramFolderForTest((root_ / "program").string());
        UseGtkBackend();
        std::string name = "corvane";
        char* argv[] = {name.data(), nullptr};
        ASSERT_EQ(corvane::app::ProgramStartUp(1, argv), 0);
        started_ = true;
        if (CurrentUiMode() != UiMode::Window) {
            ASSERT_FALSE(display_required())
                << "the X display " << display << " could not be opened";
            GTEST_SKIP() << "the X display could not be opened";
        }
    }
    void TearDown() override {
        if (!started_) return;
        ResetRunTime();
        GtkFlush();
        corvane::app::SetProgramFolderForTest("");
        fs::current_path(previous_);
        fs::remove_all(root_);
    }
    fs::path root_, previous_;
    bool started_ = false;
};

// A silent run opens no window, so nobody can answer one: with nothing to
// test, with a text capture whose values a prompt would ask, or with saved
// settings whose data format is none, it ends on its own. A run still going after 20 s waits on a window nobody sees; the
// guard then ends the test's process, as nothing else would end the wait.
TEST_F(AppWindow, ASilentRunEndsWithoutAnyoneAtTheScreen) {
    fs::copy(CORVANE_APP_TEMPLATES, root_ / "program" / "templates", fs::copy_options::recursive);
    siggen::NrzConfig c;
    c.ui_s = 200e-12;
    c.sample_interval_s = 25e-12;
    c.bits = 3000;
    const siggen::Capture cap = siggen::generate_nrz(c);
    siggen::write_text((root_ / "cap.csv").string(), cap.diff, cap.sample_interval_s, ',');
    const std::vector<std::vector<std::string>> lines = {
        {"corvane", "/SM"},
        {"corvane", "/SM", "/f", "/d", root_.string(), "/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter",
         "/o", "r.txt"}};
    for (std::vector<std::string> line : lines) {
        corvane::settings::RegWriteULong(corvane::settings::RootKey::LocalMachine,
                                         corvane::app::kSettingsKey, "FileType", 3);
        const guint guard = g_timeout_add_seconds(
            20,
            [](gpointer) -> gboolean {
                std::fprintf(stderr, "FAILED: a silent run waited on a window nobody sees\n");
                std::_Exit(1);
            },
            nullptr);
        std::vector<char*> argv;
        for (auto& a : line) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A silent line without a capture is refused (exit 3); it ends all the same.
        EXPECT_EQ(corvane::app::corvane_main(int(line.size()), argv.data()),
                  line.size() == 2 ? 3 : 0)
            << line.size();
        g_source_remove(guard);
    }
    EXPECT_TRUE(fs::exists(root_ / "r.txt"));
}

TEST_F(AppWindow, MainAndTestSettingsReachTheScreen) {
    const auto& panels = corvane::app::Windows().panels;
    EXPECT_GE(captured_colours(panels.MainPanel), 5u);
    ASSERT_EQ(DisplayPanel(panels.TestSettingsPanel), kUiOk);
    EXPECT_GE(captured_colours(panels.TestSettingsPanel), 5u);
}

TEST_F(AppWindow, ResultsAndEyeReachTheScreen) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    auto& windows = corvane::app::Windows();
    const auto& panels = windows.panels;
    // The full-test panel with its eye-statistics child, from a filled result.
    record.giVelkDataValid = 1;
    settings.setup_info.TargetUnitInterval = 400e-12;
    settings.sLimits.PointCount = 4;
    settings.sLimits.PointUI = {0.3, 0.5, 0.7, 0.5, 0, 0};
    settings.sLimits.PointVolts = {0.0f, 0.1f, 0.0f, -0.1f, 0, 0};
    settings.sLimits.Lower = -0.6f;
    settings.sLimits.Upper = 0.6f;
    corvane::app::judge_full_test();
    corvane::app::update_full_test_results();
    ASSERT_EQ(DisplayPanel(panels.FullTestResultsPanel), kUiOk);
    EXPECT_GE(captured_colours(panels.FullTestResultsPanel), 5u);
    EXPECT_GE(captured_colours(panels.FullTestEyeStatsPanel), 5u);

    // The eye panel with a worst-case trace, bands and mask drawn.
    std::vector<double> x;
    std::vector<float> y;
    for (int k = 0; k < 12; ++k) x.push_back(0.1 + 0.1 * k), y.push_back(-0.3f + 0.05f * k);
    EyeTraceSlot trace{};
    trace.ulNumPoints = std::uint32_t(x.size());
    trace.pdX = x.data();
    trace.pfY = y.data();
    trace.dMarkerX = 0.5;
    trace.fMarkerY = 0.2f;
    settings.setup_info.HasTransitionEye = 0;
    for (auto& t : record.calc_data.sSingleWorstTraces) t = trace;
    ASSERT_EQ(DisplayPanel(panels.EyePanel), kUiOk);
    ASSERT_EQ(SimulateCommit(panels.EyePanel, corvane::app::ui_eye::EYE_VIEW_NTRANS_TMARG), 0);
    EXPECT_GE(captured_colours(panels.EyePanel), 5u);
    for (auto& t : record.calc_data.sSingleWorstTraces) t = EyeTraceSlot{};
}

TEST_F(AppWindow, FilterAndQSpaceDisplaysReachTheScreen) {
    // The filter display with its cursor on the unfiltered spectrum.
    std::vector<double> s1(50), s2(50);
    for (int k = 0; k < 50; ++k) s1[std::size_t(k)] = 1e-12 * (k + 1), s2[std::size_t(k)] = 5e-13;
    VelkJitterSpectrumBlock b{};
    b.ulNumBins = 50;
    b.dFreqStep = 1e6;
    b.pdSpectrum1 = s1.data();
    b.pdSpectrum2 = s2.data();
    b.dSpectrum1Min = 1e-12;
    b.dSpectrum1Max = 5e-11;
    b.dSpectrum1PeakFreq = 49e6;
    b.dSpectrum2Min = b.dSpectrum2Max = 5e-13;
    b.dSpectrum3Min = 1.0;
    corvane::app::filter_display(&b, 1e-11);
    corvane::app::filter_show();
    const int filt = corvane::app::FilterDisplayHandle();
    ASSERT_GT(filt, 0);
    int cursors = 0;
    GetCtrlAttribute(filt, 1, Attr::NumCursors, cursors);
    EXPECT_EQ(cursors, 1);
    EXPECT_GE(captured_colours(filt), 5u);

    // The Q-space display in its values view.
    std::vector<double> q(40);
    for (int k = 0; k < 40; ++k) q[std::size_t(k)] = -8.0 + 0.2 * k;
    VelkJitterDistribution d{};
    d.dQStart = -20e-12;
    d.dQBinWidth = 1e-12;
    d.ulNumQPoints = 40;
    d.dUnitInterval = 200e-12;
    d.adLeftLineX[1] = d.adRightLineX[1] = 10e-12;
    d.adLeftLineQ[1] = d.adRightLineQ[1] = 7;
    d.pdQLeft = d.pdQRight = q.data();
    corvane::app::qspace_display(&d, nullptr, 7.0, nullptr, 0.0);
    corvane::app::qspace_show();
    const int qs = corvane::app::QSpaceDisplayHandle();
    ASSERT_GT(qs, 0);
    ASSERT_EQ(SimulateCommit(qs, corvane::app::ui_qspace::QSPAC_DISP_TOGGLEBUTTON), 0);
    int dimmed = 1;
    GetCtrlAttribute(qs, corvane::app::ui_qspace::QSPAC_DISP_TOTAL_TJ, Attr::Dimmed, dimmed);
    EXPECT_EQ(dimmed, 0);
    EXPECT_GE(captured_colours(qs), 5u);
}

TEST_F(AppWindow, PresetPopupWithResultsReachesTheScreen) {
    namespace app = corvane::app;
    const int p = corvane_test::RunPresetTest(root_ / "data");
    ASSERT_GT(p, 0);
    double vb = 0;
    GetTableCellVal(p, app::ui_preset::PRESET_TABLE_1, MakePoint(1, 1), vb);  // P4's row
    EXPECT_GT(vb, 0);
    ASSERT_EQ(SimulateCommit(p, app::ui_preset::PRESET_DISP_PKT), 0);
    ASSERT_EQ(DisplayPanel(p), kUiOk);
    EXPECT_GE(captured_colours(p), 5u);
    ASSERT_GT(app::PatternDecodePanel(), 0);
    EXPECT_GE(captured_colours(app::PatternDecodePanel()), 5u);
    app::PatternDecodeHide();
    app::PresetFreeTables();
}

}  // namespace
