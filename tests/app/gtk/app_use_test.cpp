// The program's windows as a person uses them after a test, with the
// pointer and the keyboard through the X server: dismissing them, typing
// where a result was clicked, resizing them, reading why a test failed.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FileSelect.hpp"
#include "PresetTest.hpp"
#include "ui/PresetTestPanel.hpp"
#include "Verdict.hpp"
#include "answer_dialogs.hpp"
#include "app_on_screen.hpp"
#include "corvane/ui/graph.hpp"
#include "preset_run.hpp"
#include "ui/CDR_Adapt_Disp.hpp"
#include "ui/LF_Results.hpp"
#include "ui/PresetTestPopup.hpp"
#include "ui/baseResults.hpp"
#include "ui/filter_display.hpp"
#include "ui/jitterMain.hpp"
#include "ui/results.hpp"
#include "views/CDRAdapt.hpp"
#include "views/FilterDisplay.hpp"
#include "views/PatternDecode.hpp"
#include "views/ProbDisplay.hpp"
#include "views/QSpace.hpp"
#include "views/results.hpp"
#include "window_check.hpp"
#include "x_input.hpp"
#include "ui/WindowState.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = corvane::app;
using namespace corvane::ui;
using corvane::ui::testing::describe;
using corvane::ui::testing::moved_whole;
using corvane::ui::testing::settled_at;
using corvane::ui::testing::settled_window;
using corvane::ui::testing::whole_left;
using corvane::ui::testing::whole_top;

using corvane_test::OnScreen;

using corvane_test::Dialogs;

siggen::Capture Nrz(double ui, double rj) {
    siggen::NrzConfig c;
    c.ui_s = ui;
    c.sample_interval_s = ui / 16;
    c.bits = 8000;
    c.jitter.rj_rms_s = rj;
    return siggen::generate_nrz(c);
}

siggen::Capture Lfps(int bursts) {
    siggen::LfpsConfig l;
    l.bursts = bursts;
    return siggen::generate_lfps(l);
}

class UsedWindows : public corvane_test::AppOnScreen {
  protected:
    UsedWindows() : AppOnScreen("corvane_used") {}
    void SetUp() override {
        AppOnScreen::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        settled_window(app::Windows().panels.MainPanel);
        dialogs_ = std::make_unique<Dialogs>();  // no message waits on a person
    }
    void TearDown() override {
        dialogs_.reset();
        AppOnScreen::TearDown();
    }
    // The windows of one kind a test shows, each shown as a test shows it.
    struct Shown {
        const char* name;
        std::function<int()> show;
    };
    std::vector<Shown> ResultsAndCdrWindows() {
        Write("cap.swf", Nrz(200e-12, 1e-12));
        Write("lfps.swf", Lfps(4));
        app::Settings().setup_info.TestType = 0;
        app::Record().gsVelkCompData.sCDRAdaptBlock = {
            3, 50.0, trace_.data(), 0, trace_.data(), 0, trace_.data(), 0};
        return {{"Full Test Results",
                 [this] {
                     RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
                     return app::Windows().panels.FullTestResultsPanel;
                 }},
                {"Low Frequency Results",
                 [this] {
                     RunTest("USB3/LFPS", "lfps.swf");
                     return app::Windows().panels.LowFrequencyResultsPanel;
                 }},
                {"CDR Adaptation", [] {
                     auto& settings = app::Settings();
                     auto& record = app::Record();
                     settings.setup_info.TestType = 0;
                     app::CDR_Adapt_display(record.gsVelkCompData);
                     app::CDR_adapt_show();
                     return app::CDRAdaptHandle();
                 }}};
    }
    std::unique_ptr<Dialogs> dialogs_;
    std::vector<float> trace_ = {0.1f, 0.2f, 0.3f};
};

// A picture of the whole screen, kept when CORVANE_KEEP_WINDOW_PNG names a folder.
void KeepScreen(std::string name) {
    const char* keep = std::getenv("CORVANE_KEEP_WINDOW_PNG");
    if (!keep) return;
    std::replace(name.begin(), name.end(), ' ', '_');
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    if (GtkCaptureScreen(px, w, h))
        corvane::ui::testing::save_pixels_png(px, w, h,
                                              std::string(keep) + "/screen_used_" + name + ".png");
}

// The keyboard goes to a window as a person gives it: a click on it, on its
// top left corner, where no control is.
void Focus(int panel) {
    DisplayPanel(panel);  // on top of the program's others
    const WindowBoxes w = settled_window(panel);
    ASSERT_TRUE(corvane_test::XClick(w.window.left + 2, w.window.top + 2));
}

// A control's field on the screen: a point in its entry, left of its arrows.
std::pair<int, int> FieldPoint(int window, int panel, int control) {
    const WindowBoxes w = settled_window(window);
    for (const WindowBox& b : w.boxes)
        if (b.panel == panel && b.control == control && !b.label)
            return {w.window.left + b.rect.left + b.rect.width / 3,
                    w.window.top + b.rect.top + b.rect.height / 2};
    ADD_FAILURE() << "control " << control << " of panel " << panel << " not shown";
    return {0, 0};
}

std::string FieldText(int window, int panel, int control) {
    return corvane::ui::testing::shown_value(settled_window(window), panel, control);
}

// A read-only result clicked, shown or dimmed (the filtered maximum of a road
// without a filtered spectrum), takes the keyboard from every field: what is
// typed then changes no field, whichever field had the keyboard before, in
// the filter display's child panels as in the main window's numbers and text.
TEST_F(UsedWindows, KeysTypedAfterAResultIsClickedChangeNothing) {
    Write("cap.swf", Nrz(200e-12, 1e-12));
    RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
    namespace f = app::ui_filter;
    namespace m = app::ui_main;
    const int filt = app::FilterDisplayHandle(), sel = app::FilterSelHandle(),
              ctrl = app::FilterCtrlHandle(), main = app::Windows().panels.MainPanel;
    ASSERT_TRUE(OnScreen(filt));
    DisplayPanel(filt);
    auto click = [&](int window, int panel, int control) {
        const auto [x, y] = FieldPoint(window, panel, control);
        ASSERT_TRUE(corvane_test::XClick(x, y));
    };
    auto unchanged = [&](int window, int inputPanel, int input, int resultPanel, int result) {
        SCOPED_TRACE("window " + std::to_string(window) + ", input " + std::to_string(input) +
                     ", result " + std::to_string(result));
        const std::string before = FieldText(window, inputPanel, input);
        Value value, after;
        GetCtrlVal(inputPanel, input, value);
        click(window, inputPanel, input);
        click(window, resultPanel, result);
        ASSERT_TRUE(corvane_test::XType("7"));
        EXPECT_EQ(FieldText(window, inputPanel, input), before);
        ASSERT_TRUE(corvane_test::XKey("Return"));
        EXPECT_EQ(FieldText(window, inputPanel, input), before);
        GetCtrlVal(inputPanel, input, after);
        EXPECT_EQ(after.is_text() ? after.text() : "", value.is_text() ? value.text() : "");
        EXPECT_EQ(after.number(), value.number());
    };
    for (int input : {f::CTRL_PANEL_CRS_X, f::CTRL_PANEL_X_MAX})
        for (int result :
             {f::SEL_PANEL_UNFILT_MAX, f::SEL_PANEL_UNFILT_FREQ, f::SEL_PANEL_FILT_MAX})
            unchanged(filt, ctrl, input, sel, result);
    // What is typed in a field the person clicked reaches it.
    const std::string before = FieldText(filt, ctrl, f::CTRL_PANEL_CRS_X);
    click(filt, ctrl, f::CTRL_PANEL_CRS_X);
    ASSERT_TRUE(corvane_test::XType("7"));
    EXPECT_NE(FieldText(filt, ctrl, f::CTRL_PANEL_CRS_X), before)
        << "typed keys do not reach the field";
    // The main window's number and text, with the keyboard given back to it
    // (without a window manager a click gives it only where no window has it).
    HidePanel(filt);
    for (int input : {m::MAIN_SAMPLE_INTERVAL, m::MAIN_DATA_FILE})
        unchanged(main, main, input, main, m::MAIN_NUM_UI_IN_FILE);
    // The preset window's unit interval, then a cell of its results table or
    // its status line.
    namespace pp = app::ui_preset;
    const int preset = corvane_test::RunPresetTest(data_ / "presets");
    ASSERT_GT(preset, 0);
    ASSERT_EQ(DisplayPanel(preset), kUiOk);
    for (int result : {pp::PRESET_TABLE_1, pp::PRESET_STATUS})
        unchanged(preset, preset, pp::PRESET_TARGETUI, preset, result);
    const std::string shown = FieldText(preset, preset, pp::PRESET_TARGETUI);
    click(preset, preset, pp::PRESET_TARGETUI);
    ASSERT_TRUE(corvane_test::XType("7"));
    EXPECT_NE(FieldText(preset, preset, pp::PRESET_TARGETUI), shown)
        << "typed keys do not reach the field";
    HidePanel(preset);
    app::PresetFreeTables();
}

// A click on what takes no keyboard (a table's cell or heading, a status
// line, a text beside a field) takes it from the field edited before: the
// preset panel's Unit Interval and the main window's sample interval keep
// their values when keys are typed after it.
TEST_F(UsedWindows, KeysTypedAfterATableOrTextIsClickedChangeNothing) {
    namespace pp = app::ui_preset;
    namespace m = app::ui_main;
    const int p = corvane_test::RunPresetTest(data_ / "presets");
    ASSERT_GT(p, 0);
    ASSERT_EQ(DisplayPanel(p), kUiOk);
    const int main = app::Windows().panels.MainPanel;
    // A point inside a control, by the fraction of its width and height.
    auto at = [](int window, int panel, int control, double fx, double fy) {
        const WindowBoxes w = settled_window(window);
        for (const WindowBox& b : w.boxes)
            if (b.panel == panel && b.control == control && !b.label)
                return std::pair{w.window.left + b.rect.left + int(b.rect.width * fx),
                                 w.window.top + b.rect.top + int(b.rect.height * fy)};
        ADD_FAILURE() << "control " << control << " not shown";
        return std::pair{0, 0};
    };
    const struct {
        const char* what;
        int window, input, target;
        double fx, fy;
    } cases[] = {
        {"a preset table cell", p, pp::PRESET_TARGETUI, pp::PRESET_TABLE_1, 0.5, 0.5},
        {"a preset table heading", p, pp::PRESET_TARGETUI, pp::PRESET_TABLE_1, 0.3, 0.03},
        {"the preset status", p, pp::PRESET_TARGETUI, pp::PRESET_STATUS, 0.2, 0.5},
        {"the main window's text", main, m::MAIN_SAMPLE_INTERVAL, m::MAIN_NUM_UI_LAB, 0.5, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayPanel(c.window);
        double value = 0, after = 0;
        GetCtrlVal(c.window, c.input, value);
        const std::string before = FieldText(c.window, c.window, c.input);
        const auto [fx, fy] = FieldPoint(c.window, c.window, c.input);
        ASSERT_TRUE(corvane_test::XClick(fx, fy));
        const auto [x, y] = at(c.window, c.window, c.target, c.fx, c.fy);
        ASSERT_TRUE(corvane_test::XClick(x, y));
        ASSERT_TRUE(corvane_test::XType("7"));
        EXPECT_EQ(FieldText(c.window, c.window, c.input), before);
        ASSERT_TRUE(corvane_test::XKey("Return"));
        GetCtrlVal(c.window, c.input, after);
        EXPECT_EQ(after, value);
        if (after != value) SetCtrlVal(c.window, c.input, value);
    }
    HidePanel(p);
    app::PresetFreeTables();
}

// Escape closes each window as its OK or CLOSE does; the main window stays.
TEST_F(UsedWindows, EscapeClosesAWindowAsItsCloseDoes) {
    Write("cap.swf", Nrz(200e-12, 1e-12));
    RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
    auto& settings = app::Settings();
    auto& record = app::Record();
    auto& panels = app::Windows().panels;
    std::vector<float> trace = {0.1f, 0.2f, 0.3f};
    settings.setup_info.TestType = 0;
    record.gsVelkCompData.sCDRAdaptBlock = {3, 50.0, trace.data(), 0, trace.data(), 0, trace.data(),
                                            0};
    app::CDR_Adapt_display(record.gsVelkCompData);
    app::CDR_adapt_show();
    ASSERT_EQ(DisplayPanel(panels.TestSettingsPanel), kUiOk);
    const struct {
        int panel;
        const char* name;
    } windows[] = {{panels.TestSettingsPanel, "Test Settings"},
                   {app::CDRAdaptHandle(), "CDR Adaptation"},
                   {app::ProbDisplayHandle(), "probability display"},
                   {app::QSpaceDisplayHandle(), "Q-space display"},
                   {app::FilterDisplayHandle(), "filter display"},
                   {app::Windows().giShownResultsPanel, "results"}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(OnScreen(w.panel));
        Focus(w.panel);
        ASSERT_TRUE(corvane_test::XKey("Escape"));
        settled_window(panels.MainPanel);
        EXPECT_FALSE(OnScreen(w.panel)) << "still shown after Escape";
    }
    Focus(panels.MainPanel);
    ASSERT_TRUE(corvane_test::XKey("Escape"));
    EXPECT_TRUE(OnScreen(panels.MainPanel));
    record.gsVelkCompData.sCDRAdaptBlock = {};
}

int g_exits = 0;
int CountExit(int, int, Event event, void*, int, int) {
    g_exits += event == Event::Commit;
    return 0;
}

// Alt+F4 on the main window (its close box under a window manager) is Exit.
TEST_F(UsedWindows, MainWindowsCloseIsExit) {
    const int main = app::Windows().panels.MainPanel;
    g_exits = 0;
    ASSERT_EQ(InstallCtrlCallback(main, app::ui_main::MAIN_EXIT, CountExit, nullptr), kUiOk);
    Focus(main);
    ASSERT_TRUE(corvane_test::XKey("F4", true));
    settled_window(main);
    EXPECT_EQ(g_exits, 1);
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The preset table as the screen shows it, by row then column.
std::vector<std::vector<std::string>> ShownTable(int panel, int table) {
    const WindowBoxes w = settled_window(panel);
    for (const WindowBox& b : w.boxes)
        if (b.panel == panel && b.control == table && !b.label) return b.cells;
    ADD_FAILURE() << "table not shown";
    return {};
}

// A refused preset run of several files says so once: one message, the
// cause once, every file it cost, and the unit interval the captures run at.
TEST_F(UsedWindows, ARefusedPresetRunSaysSoOnce) {
    namespace pp = app::ui_preset;
    const std::vector<int> sets[] = {{4, 5, 6}, {0, 1, 2, 3, 4}};
    for (const std::vector<int>& presets : sets) {
        SCOPED_TRACE(std::to_string(presets.size()) + " files");
        const fs::path folder = data_ / ("gen3_" + std::to_string(presets.size()));
        fs::create_directories(folder);
        std::vector<std::string> files;
        for (const auto& c :
             siggen::preset_captures(siggen::PresetSet::gen3, {.presets = presets})) {
            files.push_back("tx_P" + std::to_string(c.preset) + "_d_.swf");
            siggen::write_swf((folder / files.back()).string(), c.capture.diff,
                              c.capture.sample_interval_s);
        }
        app::Settings().iHidePanelHandle = 1;  // messages pop up, as on the person's screen
        ASSERT_EQ(app::PresetPanelInit(app::kPresetGen4), 0);
        app::PresetSetUnitInterval(app::PresetKindUnitInterval(app::kPresetGen4));
        const int p = app::PresetPanel();
        ASSERT_EQ(DisplayPanel(p), kUiOk);
        app::FileSelectContext* fsc = app::PresetFileSelect();
        app::FileSelectSetFormat(fsc, app::kPresetDifferential, 1);
        app::FileSelectSetDefaultFolder(fsc, folder.string());
        app::FileSelectSetMode(fsc, app::kFsFolder, 1);
        const std::size_t before = PopupLog().size();
        {
            dialogs_->texts.clear();
            ASSERT_EQ(SimulateCommit(p, pp::PRESET_DO_TEST), 0);
            GtkFlush();
            ASSERT_EQ(dialogs_->texts.size(), 1u) << "one message for the run";
            const std::string& t = dialogs_->texts.front();
            EXPECT_EQ(PopupLog().size(), before + 1);
            // The cause, with the 62.5 ps the run measured at, once.
            EXPECT_EQ(Occurrences(t, "62.5 ps"), 1u) << t;
            for (const std::string& f : files) EXPECT_EQ(Occurrences(t, f), 1u) << f << ": " << t;
            // The captures run at Gen3's 125 ps.
            const std::string seem = "seem to run at a unit interval of ";
            const std::size_t at = t.find(seem);
            ASSERT_NE(at, std::string::npos) << t;
            double ui = 0;
            std::from_chars(t.data() + at + seem.size(), t.data() + t.size(), ui);
            EXPECT_NEAR(ui, 125.0, 1.25) << t;
        }
        KeepScreen("preset_refused_" + std::to_string(presets.size()));
        // Nothing measured: no value shows, not even a 0.
        for (const auto& row : ShownTable(p, pp::PRESET_TABLE_1))
            for (int col = 0; col < 5; ++col) EXPECT_EQ(row[std::size_t(col)], "") << col;
        HidePanel(p);
    }
    app::PresetFreeTables();
}

// A batch over a folder of captures the template refuses tells the refusal
// once, naming every file: captures at another rate on each road that reads
// them (their figures differ file by file), and LFPS captures whose bursts
// are all too short, each starting elsewhere.
TEST_F(UsedWindows, ARefusedBatchOfFilesSaysSoOnce) {
    auto shortBursts = [](int k) {
        siggen::LfpsConfig l;
        l.burst_s = 100e-9;
        l.lead_s = (1 + k) * 0.3e-6;
        l.bursts = 4;
        return siggen::generate_lfps(l);
    };
    const struct {
        const char* tmpl;
        std::function<siggen::Capture(int)> capture;
        const char* cause;
    } cases[] = {
        {"PCIe_5GT/TX_Jitter", [](int k) { return Nrz(125e-12, (2 + k) * 0.5e-12); },
         "not at the template's rate"},
        {"PCIe_8GT/Base", [](int k) { return Nrz(200e-12, (2 + k) * 0.5e-12); },
         "not at the template's rate"},
        {"PCIe_8GT/TX_CTLE_DFE", [](int k) { return Nrz(400e-12, (2 + k) * 0.5e-12); },
         "not at the template's rate"},
        {"PCIe_2.5GT/TX_Eye", [](int k) { return Nrz(125e-12, (2 + k) * 0.5e-12); },
         "not at the template's rate"},
        {"USB3/LFPS", shortBursts, "shorter than the 200 ns cut from its ends"},
    };
    for (const auto& c : cases)
        for (const int count : {2, 4}) {
            SCOPED_TRACE(std::string(c.tmpl) + ", " + std::to_string(count) + " files");
            fs::remove_all(data_);
            fs::create_directories(data_);
            std::vector<std::string> files;
            for (int k = 0; k < count; ++k) {
                files.push_back("cap" + std::to_string(k) + ".swf");
                Write(files.back(), c.capture(k));
            }
            auto& settings = app::Settings();
            ASSERT_GE(app::add_template_file(c.tmpl), 0);
            settings.gbTemplateNamed = true;
            settings.gspcOutName = "r.txt";
            settings.gsFolderText = app::FolderText(data_.string());
            settings.iHidePanelHandle = 1;
            const std::size_t before = PopupLog().size();
            dialogs_->texts.clear();
            ASSERT_EQ(app::DoBatch(settings.gsFolderText, "*.swf"), 1);
            GtkFlush();
            std::string all;
            for (const std::string& t : dialogs_->texts) all += "\n---\n" + t;
            ASSERT_EQ(dialogs_->texts.size(), 1u) << "one message for the set:" << all;
            EXPECT_EQ(PopupLog().size(), before + 1);
            const std::string& t = dialogs_->texts.front();
            EXPECT_EQ(Occurrences(t, c.cause), 1u) << t;
            for (const std::string& f : files) EXPECT_EQ(Occurrences(t, f), 1u) << f << ": " << t;
        }
}

// The preset table shows no 0 for what was not measured: a figure without a
// reference, rows without a file, and every value cell after Reset.
TEST_F(UsedWindows, PresetTableShowsNothingWhereNothingWasMeasured) {
    namespace pp = app::ui_preset;
    const int p = corvane_test::RunPresetTest(data_ / "presets");
    ASSERT_GT(p, 0);
    ASSERT_EQ(DisplayPanel(p), kUiOk);
    const auto* m = app::PresetMeasuredTable();
    const int rowOf[] = {3, 2, 10, 9, 1, 7, 8, 6, 5, 4, 11};  // by preset
    const auto shown = ShownTable(p, pp::PRESET_TABLE_1);
    KeepScreen("preset_table");
    ASSERT_EQ(shown.size(), 11u);
    for (int preset = 0; preset < 11; ++preset) {
        SCOPED_TRACE("P" + std::to_string(preset));
        const auto& row = shown[std::size_t(rowOf[preset] - 1)];
        const bool measured = m[preset].dVb != 0;
        EXPECT_EQ(row[0].empty(), !measured) << row[0];
        // A figure has its reference preset's Vb, or none.
        const auto against = [&](int ref) { return measured && ref >= 0 && m[ref].dVb != 0; };
        const bool preshoot = against(m[preset].iPreshootRef);
        const bool deemphasis = against(m[preset].iDeemphasisRef);
        EXPECT_EQ(row[1].empty(), !preshoot) << row[1];
        EXPECT_EQ(row[2].empty(), !deemphasis) << row[2];
    }
    ASSERT_EQ(SimulateCommit(p, pp::PRESET_RESET), 0);
    KeepScreen("preset_reset");
    for (const auto& row : ShownTable(p, pp::PRESET_TABLE_1))
        for (int col = 0; col < 6; ++col) EXPECT_EQ(row[std::size_t(col)], "") << col;
    HidePanel(p);
    app::PresetFreeTables();
}

// A failed base test shows why: the mean unit interval it judged, with a red
// light, off the nominal rate either way.
TEST_F(UsedWindows, AFailedBaseTestShowsItsFailingLimitInRed) {
    namespace b = app::ui_base;
    for (const double ppm : {1500.0, -1500.0}) {
        SCOPED_TRACE(std::to_string(ppm) + " ppm");
        const double ui = 125e-12 / (1 + ppm * 1e-6);
        Write("base.swf", Nrz(ui, 1e-12));
        RunTest("PCIe_8GT/Base", "base.swf");
        if (HasFatalFailure()) return;
        auto& windows = app::Windows();
        const int p = windows.panels.BaseTestResultsPanel;
        ASSERT_TRUE(OnScreen(p));
        const WindowBoxes w = settled_window(p);
        KeepScreen("base_fail_" + std::to_string(int(ppm)));
        std::string verdict;
        GetCtrlVal(p, b::BASE_RES_FULL_TEST_PASS_FAIL, verdict);
        EXPECT_EQ(verdict, "Fail!");
        // The figure against the capture's own unit interval: the mean of
        // 8000 bits' edges with 1 ps of random jitter is within 0.01 ps.
        const std::string shown = corvane::ui::testing::shown_value(w, p, b::BASE_RES_MEAN_UI);
        double v = 0;
        std::from_chars(shown.data(), shown.data() + shown.size(), v);
        EXPECT_NEAR(v, ui * 1e12, 0.01) << shown;
        int lit = 1, visible = 0, dimmed = 1;
        GetCtrlVal(p, b::BASE_RES_MEAN_UI_LED, lit);
        GetCtrlAttribute(p, b::BASE_RES_MEAN_UI_LED, Attr::Visible, visible);
        GetCtrlAttribute(p, b::BASE_RES_MEAN_UI_LED, Attr::Dimmed, dimmed);
        EXPECT_EQ(lit, 0);
        EXPECT_TRUE(visible && !dimmed);
    }
}

using corvane_test::LastRow;

// The row of an LFPS test without a common-mode waveform says N/A where the
// window says common mode was not tested.
TEST_F(UsedWindows, LfpsRowSaysNotTestedCommonModeIsNotAvailable) {
    for (const int bursts : {4, 5}) {
        SCOPED_TRACE(std::to_string(bursts) + " bursts");
        fs::remove(data_ / "r.txt");
        Write("lfps.swf", Lfps(bursts));
        RunTest("USB3/LFPS", "lfps.swf");
        if (HasFatalFailure()) return;
        const int p = app::Windows().panels.LowFrequencyResultsPanel;
        std::string verdict;
        GetCtrlVal(p, app::ui_lf::LF_RESULTS_FULL_TEST_PASS_FAIL, verdict);
        EXPECT_EQ(verdict, "Common Mode Not Tested !");
        ASSERT_TRUE(fs::exists(data_ / "r.txt")) << "no report rows";
        const auto [names, values] = LastRow(data_ / "r.txt");
        const auto at = std::find(names.begin(), names.end(), "Max CM AC (mV)");
        ASSERT_NE(at, names.end());
        const auto k = std::size_t(at - names.begin());
        ASSERT_LT(k, values.size());
        EXPECT_EQ(values[k], "N/A");
    }
}

// A low-frequency run that finds too few bursts to measure a figure shows
// none: no earlier capture's figure with its green light in the window, no
// figure in its row. No burst measures nothing; one burst no repeat time.
TEST_F(UsedWindows, TooFewBurstsShowNoEarlierFigures) {
    using namespace app::ui_lf;
    siggen::LfpsConfig one;
    one.bursts = 1;
    one.idle_s = 2e-6;
    const struct {
        const char* tmpl;
        siggen::Capture good, few;
        std::vector<int> notMeasured;  // beside those of a run with no burst
        std::vector<std::string> notInRow;
    } cases[] = {
        {"USB3/LFPS", Lfps(4), Nrz(125e-12, 1e-12), {}, {"Min Period (ns)", "Rise Time (ps)"}},
        {"MPHY/PWM_G1",
         siggen::generate_pwm({}),
         Nrz(125e-12, 1e-12),
         {},
         {"Min Prepare Time (ns)", "Max Transmit Ratio"}},
        {"USB3/LFPS",
         Lfps(4),
         siggen::generate_lfps(one),
         {LF_RESULTS_MIN_TX_RATIO_MSG, LF_RESULTS_MAX_TX_RATIO_MSG},
         {"Min Repeat time (us)", "Max Repeat time (us)"}}};
    const int values[] = {
        LF_RESULTS_MIN_DIFF_MSG,    LF_RESULTS_MAX_DIFF_MSG,     LF_RESULTS_MIN_DIFF_DC_MSG,
        LF_RESULTS_MAX_DIFF_DC_MSG, LF_RESULTS_MIN_PERIOD_MSG,   LF_RESULTS_MAX_PERIOD_MSG,
        LF_RESULTS_MIN_PREPARE_MSG, LF_RESULTS_MAX_PREPARE_MSG,  LF_RESULTS_MIN_BIT_DUR_MSG,
        LF_RESULTS_MAX_BIT_DUR_MSG, LF_RESULTS_MIN_TX_RATIO_MSG, LF_RESULTS_MAX_TX_RATIO_MSG,
        LF_RESULTS_MIN_MINOR_MSG,   LF_RESULTS_MAX_MINOR_MSG,    LF_RESULTS_RISE_MSG,
        LF_RESULTS_FALL_MSG};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tmpl) + (c.notMeasured.empty() ? ", no burst" : ", one burst"));
        fs::remove(data_ / "r.txt");
        Write("good.swf", c.good);
        RunTest(c.tmpl, "good.swf");
        Write("few.swf", c.few);
        RunTest(c.tmpl, "few.swf");
        if (HasFatalFailure()) return;
        const int p = app::Windows().panels.LowFrequencyResultsPanel;
        const WindowBoxes w = settled_window(p);
        KeepScreen(std::string("too_few_bursts_") + (c.notMeasured.empty() ? "none" : "one"));
        for (const int value : values) {
            const bool measured =
                !c.notMeasured.empty() && std::ranges::count(c.notMeasured, value) == 0;
            for (const WindowBox& b : w.boxes)
                if (b.panel == p && b.control == value && !b.label && !measured) {
                    EXPECT_TRUE(b.dimmed) << "\"" << b.text << "\" shows " << b.shown;
                }
        }
        const auto [names, got] = LastRow(data_ / "r.txt");
        for (const std::string& name : c.notInRow) {
            const auto at = std::find(names.begin(), names.end(), name);
            ASSERT_NE(at, names.end());
            const auto k = std::size_t(at - names.begin());
            ASSERT_LT(k, got.size());
            EXPECT_TRUE(got[k] == "N/A" || got[k].empty()) << name << ": " << got[k];
        }
    }
}

// The spread road draws no densities and no Q-scale fits: their displays
// stay closed, with the displays switched on.
TEST_F(UsedWindows, TheSpreadRoadOpensOnlyTheDisplaysItFills) {
    Write("cap.swf", Nrz(200e-12, 1e-12));
    RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(OnScreen(app::QSpaceDisplayHandle()));  // an earlier road's
    siggen::NrzConfig c;
    c.ui_s = 200e-12;
    c.sample_interval_s = 20e-12;
    c.bits = std::size_t(3.0 / 31.5e3 / 200e-12);
    c.pattern.kind = siggen::PatternKind::clock;
    c.jitter.ssc_shape = siggen::SscShape::triangular;
    c.jitter.ssc_ppm = 4500;
    c.jitter.ssc_freq_hz = 31.5e3;
    Write("ssc.swf", siggen::generate_nrz(c));
    RunTest("USB3/SSC", "ssc.swf");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(OnScreen(app::Windows().panels.SSCProfileResultsPanel));
    KeepScreen("ssc_road");
    EXPECT_FALSE(OnScreen(app::QSpaceDisplayHandle()));
    EXPECT_FALSE(OnScreen(app::ProbDisplayHandle()));
    // Nor do their buttons on the main panel open them empty.
    const int main = app::Windows().panels.MainPanel;
    for (int view : {app::ui_main::MAIN_CMD_VIEW_PROB, app::ui_main::MAIN_CMD_VIEW_QSPACE}) {
        int dimmed = 0;
        GetCtrlAttribute(main, view, Attr::Dimmed, dimmed);
        EXPECT_TRUE(dimmed) << "view " << view;
    }
}

// No two boxes of a window overlap but frames and child panels round others.
void ExpectNoOverlap(const WindowBoxes& w) {
    for (std::size_t i = 0; i < w.boxes.size(); ++i)
        for (std::size_t j = i + 1; j < w.boxes.size(); ++j) {
            const WindowBox &a = w.boxes[i], &b = w.boxes[j];
            if (a.frame || b.frame) continue;
            EXPECT_FALSE(corvane::ui::testing::intersects(a.rect, b.rect))
                << describe(a) << " \"" << a.text << "\" overlaps " << describe(b) << " \""
                << b.text << "\"";
        }
}

// A person narrows a window in steps, then runs the next test: it keeps its
// panel's scale and scrolls, never wider than the person made it, its texts
// clear of each other.
TEST_F(UsedWindows, ShrinkingAWindowKeepsItsScaleAndScrolls) {
    auto& record = app::Record();
    const std::vector<Shown> windows = ResultsAndCdrWindows();
    for (const auto& win : windows) {
        SCOPED_TRACE(win.name);
        const int p = win.show();
        if (HasFatalFailure()) return;
        const WindowBoxes first = settled_window(p);
        const double scale = first.boxes.front().scale;
        int asked = first.window.width;
        for (const int step : {0, 1, 2, 3}) {
            asked = std::max(first.window.width * (10 - step) / 14, 200);
            ASSERT_TRUE(GtkResizeWindow(p, asked, first.window.height));
            const WindowBoxes w = settled_window(p);
            EXPECT_LE(w.window.width, asked) << "step " << step;
            EXPECT_EQ(w.boxes.front().scale, scale) << "step " << step;
            EXPECT_TRUE(w.scrolls) << "step " << step;
        }
        KeepScreen(std::string("shrunk_") + win.name);
        // The next test on it, as the person runs it.
        const int again = win.show();
        ASSERT_EQ(again, p);
        const WindowBoxes w = settled_window(p);
        KeepScreen(std::string("shrunk_next_test_") + win.name);
        EXPECT_LE(w.window.width, asked);
        EXPECT_EQ(w.boxes.front().scale, scale);
        ExpectNoOverlap(w);
    }
    record.gsVelkCompData.sCDRAdaptBlock = {};
}

using corvane_test::LoadAndTest;

// A person widens a window, its height as it was or past the screen's: it
// is never wider than the person made it (a scroll bar takes its room inside
// that width), keeps its scale, stays on the screen and clear of Load and
// Test, at the next test too.
TEST_F(UsedWindows, GrowingAWindowStaysWithinItsSizeAndClearOfLoadAndTest) {
    auto& panels = app::Windows().panels;
    const std::vector<Rect> buttons = LoadAndTest();
    ASSERT_EQ(buttons.size(), 2u);
    Write("cap.swf", Nrz(200e-12, 1e-12));
    RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        const char* name;
        int panel;
    } windows[] = {{"Full Test Results", panels.FullTestResultsPanel},
                   {"filter display", app::FilterDisplayHandle()},
                   {"Q-space display", app::QSpaceDisplayHandle()},
                   {"main", panels.MainPanel}};
    for (const auto& win : windows)
        for (const bool pastTheScreen : {false, true}) {
            SCOPED_TRACE(std::string(win.name) + (pastTheScreen ? ", past the screen" : ""));
            const int p = win.panel;
            ASSERT_TRUE(OnScreen(p));
            const WindowBoxes first = settled_window(p);
            const double scale = first.boxes.front().scale;
            const int width = first.window.width + 240;
            const int height = pastTheScreen ? first.screen.height + 100 : first.window.height;
            ASSERT_TRUE(GtkResizeWindow(p, width, height));
            for (const bool nextTest : {false, true}) {
                SCOPED_TRACE(nextTest ? "next test" : "widened");
                if (nextTest) RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
                ASSERT_FALSE(HasFatalFailure());
                const WindowBoxes w = settled_window(p);
                EXPECT_LE(w.window.width, width) << describe(w.window);
                EXPECT_EQ(w.boxes.front().scale, scale);
                EXPECT_TRUE(corvane::ui::testing::contains(w.screen, w.frame)) << describe(w.frame);
                if (p == panels.MainPanel) continue;
                for (const Rect& b : buttons)
                    EXPECT_FALSE(corvane::ui::testing::intersects(w.frame, b))
                        << "window at " << describe(w.frame) << " covers the button at "
                        << describe(b);
            }
            KeepScreen(std::string("widened_") + win.name);
            ASSERT_TRUE(GtkResizeWindow(p, first.window.width, first.window.height));
            settled_window(p);
        }
}

// One rule for every window: the place a person moved it to is kept at the
// next test, unless it covers Load or Test (then it moves clear of them).
TEST_F(UsedWindows, AMovedWindowKeepsItsPlaceUnlessItCoversLoadOrTest) {
    auto& record = app::Record();
    const std::vector<Shown> windows = ResultsAndCdrWindows();
    const std::vector<Rect> buttons = LoadAndTest();
    ASSERT_EQ(buttons.size(), 2u);
    const int clearX =
        std::max(buttons[0].left + buttons[0].width, buttons[1].left + buttons[1].width) + 24;
    for (const auto& win : windows) {
        SCOPED_TRACE(win.name);
        const int p = win.show();
        if (HasFatalFailure()) return;
        const WindowBoxes first = settled_window(p);
        // Clear of the buttons and whole on the screen, below the screen's top.
        int x = whole_left(first, clearX);
        int y = 48;
        WindowBoxes w = moved_whole(p, x, y);
        ASSERT_EQ(w.frame.left, x);
        HidePanel(p);
        GtkFlush();
        ASSERT_EQ(win.show(), p);
        w = settled_at(p, x, y);
        EXPECT_EQ(w.frame.left, whole_left(w, x)) << describe(w.frame);
        EXPECT_EQ(w.frame.top, whole_top(w, y)) << describe(w.frame);
        // Over Load and Test: moved clear of them at the next test.
        ASSERT_TRUE(GtkMoveWindow(p, buttons[0].left, buttons[0].top - 10));
        settled_window(p);
        ASSERT_EQ(win.show(), p);
        w = settled_window(p);
        KeepScreen(std::string("moved_over_buttons_") + win.name);
        for (const Rect& b : buttons)
            EXPECT_FALSE(corvane::ui::testing::intersects(w.frame, b))
                << "window at " << describe(w.frame) << " covers the button at " << describe(b);
        EXPECT_TRUE(corvane::ui::testing::contains(w.screen, w.frame)) << describe(w.frame);
        HidePanel(p);
    }
    record.gsVelkCompData.sCDRAdaptBlock = {};
}

// One rule for every window the program places itself: where a person moved
// it, it stays, whatever place the program gives it after (the decoded
// pattern beside the results, when they are shown again and at the next
// test, which loads it anew; a window closed and opened again), unless there
// it covers Load or Test or leaves the screen.
TEST_F(UsedWindows, APlaceThePersonGaveOutlivesTheProgramsPlaces) {
    Write("cap.swf", Nrz(200e-12, 1e-12));
    RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
    auto& record = app::Record();
    auto& windows = app::Windows();
    const int results = windows.panels.FullTestResultsPanel;
    std::vector<std::uint8_t> packets(8 * 16, 0x5A);
    auto& decode = record.gsVelkCompData.sPatternDecode;
    decode = {1, 4, 3, 8, packets.data(), 0};
    app::judge_full_test();
    app::update_full_test_results();
    const std::vector<Rect> buttons = LoadAndTest();
    ASSERT_EQ(buttons.size(), 2u);
    // The results shown again, as a test on the same capture shows them.
    auto shownAgain = [&] {
        app::update_full_test_results();
        return app::PatternDecodePanel();
    };
    // The next test: its windows hidden as it starts, shown at its end.
    auto nextTest = [&] {
        HidePanel(results);
        app::PatternDecodeHide();
        GtkFlush();
        app::display_results();
        return app::PatternDecodePanel();
    };
    int panel = app::PatternDecodePanel();
    ASSERT_GT(panel, 0);
    const WindowBoxes first = settled_window(panel);
    // Low on the screen, clear of the buttons and whole: not beside the results.
    int x = 0;
    for (const Rect& b : buttons) x = std::max(x, b.left + b.width + 24);
    x = whole_left(first, x);
    int y = first.screen.top + first.screen.height - first.frame.height - 40;
    ASSERT_NE(y, first.frame.top);
    const std::pair<const char*, std::function<int()>> sequences[] = {{"shown again", shownAgain},
                                                                      {"next test", nextTest}};
    for (const auto& [name, again] : sequences) {
        SCOPED_TRACE(name);
        ASSERT_EQ(moved_whole(panel, x, y).frame.left, x);
        panel = again();
        ASSERT_GT(panel, 0);
        const WindowBoxes kept = settled_at(panel, x, y);
        const Rect& f = kept.frame;
        KeepScreen(std::string("decode_kept_") + name);
        EXPECT_EQ(f.left, whole_left(kept, x)) << describe(f);
        EXPECT_EQ(f.top, whole_top(kept, y)) << describe(f);
    }
    // Kept at the test after as well, once loaded anew there.
    panel = nextTest();
    const WindowBoxes later = settled_at(panel, x);
    EXPECT_EQ(later.frame.left, whole_left(later, x));
    // Over Load and Test, or half off the screen: placed clear and whole.
    const WindowBoxes shown = settled_window(panel);
    const struct {
        const char* name;
        int x, y;
    } bad[] = {
        {"over the buttons", buttons[0].left, buttons[0].top - 10},
        {"half off the screen", shown.screen.left + shown.screen.width - shown.frame.width / 2, y}};
    for (const auto& b : bad)
        for (const auto& [name, again] : sequences) {
            SCOPED_TRACE(std::string(b.name) + ", " + name);
            ASSERT_TRUE(GtkMoveWindow(panel, b.x, b.y));
            settled_window(panel);
            panel = again();
            ASSERT_GT(panel, 0);
            const WindowBoxes w = settled_window(panel);
            KeepScreen(std::string("decode_moved_") + b.name + "_" + name);
            for (const Rect& r : buttons)
                EXPECT_FALSE(corvane::ui::testing::intersects(w.frame, r))
                    << "decode at " << describe(w.frame) << " covers the button at " << describe(r);
            EXPECT_TRUE(corvane::ui::testing::contains(w.screen, w.frame)) << describe(w.frame);
        }
    decode = {};
    // The preset window closed and opened again opens where the person put it.
    ASSERT_EQ(app::PresetPanelInit(app::kPresetGen3), 0);
    int preset = app::PresetPanel();
    ASSERT_EQ(DisplayPanel(preset), kUiOk);
    const WindowBoxes opened = settled_window(preset);
    int px = whole_left(opened, x);
    int py = opened.screen.top + opened.screen.height - opened.frame.height - 20;
    ASSERT_EQ(moved_whole(preset, px, py).frame.left, px);
    DiscardPanel(preset);
    GtkFlush();
    ASSERT_EQ(app::PresetPanelInit(app::kPresetGen3), 0);
    preset = app::PresetPanel();
    ASSERT_EQ(DisplayPanel(preset), kUiOk);
    const WindowBoxes again = settled_at(preset, px, py);
    const Rect& reopened = again.frame;
    EXPECT_EQ(reopened.left, whole_left(again, px)) << describe(reopened);
    EXPECT_EQ(reopened.top, whole_top(again, py)) << describe(reopened);
    app::PresetFreeTables();
}

}  // namespace
