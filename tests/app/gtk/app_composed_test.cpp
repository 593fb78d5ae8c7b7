// The program's windows as a run composes them on a real (virtual) display:
// after a real test on each road, its results window with its child panels,
// the analysis displays, and the pattern decode panel beside the results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <functional>
#include <string>
#include <vector>

#include "corvane/ui/gtk.hpp"
#include "corvane/ui/ui.hpp"
#include "Batch.hpp"
#include "app_on_screen.hpp"
#include "display.hpp"
#include "hooks.hpp"
#include "jitterMain.hpp"
#include "jitterUI.hpp"
#include "jitterTemplatefile.hpp"
#include "paths.hpp"
#include "preset_run.hpp"
#include "siggen/siggen.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
#include "TestRun.hpp"
#include "views/results.hpp"
#include "ui/LF_Results.hpp"
#include "ui/SSC_Profile_Results.hpp"
#include "ui/baseResults.hpp"
#include "ui/jitterMain.hpp"
#include "ui/results.hpp"
#include "FileSelect.hpp"
#include "GenerateReport.hpp"
#include "PresetTest.hpp"
#include "corvane/ui/graph.hpp"
#include "hooks.hpp"
#include "ui/CDR_Adapt_Disp.hpp"
#include "ui/PresetTestPopup.hpp"
#include "ui/Qspace_display.hpp"
#include "ui/filter_display.hpp"
#include "views/CDRAdapt.hpp"
#include "views/FilterDisplay.hpp"
#include "ui/PatternDecode.hpp"
#include "views/PatternDecode.hpp"
#include "views/ProbDisplay.hpp"
#include "views/QSpace.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = corvane::app;
using namespace corvane::ui;
using corvane::ui::testing::check_window;
using corvane::ui::testing::describe;
using corvane::ui::testing::moved_whole;
using corvane::ui::testing::settled_window;
using corvane::ui::testing::whole_left;

using corvane_test::OnScreen;

class ComposedWindows : public corvane_test::AppOnScreen {
  protected:
    ComposedWindows() : AppOnScreen("corvane_composed") {}
    // A test as the person runs it on the main panel: the file named and
    // loaded, the technology and template picked from their rings, Test.
    void TestFromTheWindow(const std::string& technology, const std::string& tmpl,
                           const std::string& file) {
        using namespace app::ui_main;
        auto& settings = app::Settings();
        auto& record = app::Record();
        auto& windows = app::Windows();
        auto& a = settings.gsApplicationSettings;
        a.PlotPDF = a.PlotQSpace = a.PlotFilter = 1;
        a.SaveHtmlFile = 0;
        const int main = windows.panels.MainPanel;
        ASSERT_EQ(SimulateCommit(main, MAIN_UI_MAIN_DATA_TYPE, 2), 0);
        ASSERT_EQ(SimulateCommit(main, MAIN_DATA_FILE, (data_ / file).string()), 0);
        ASSERT_EQ(SimulateCommit(main, MAIN_LOAD_DATA), 0);
        ASSERT_EQ(SimulateCommit(main, MAIN_TECHNOLOGY, RingIndex(MAIN_TECHNOLOGY, technology)), 0);
        ASSERT_EQ(SetCtrlIndex(main, MAIN_TEMPLATE, RingIndex(MAIN_TEMPLATE, tmpl)), kUiOk);
        ASSERT_EQ(SimulateEvent(main, MAIN_TEMPLATE, Event::ValueChanged), 0);
        ASSERT_EQ(SimulateCommit(main, MAIN_TEST), 0);
        ASSERT_GT(windows.giShownResultsPanel, 0) << record.VelkStatusMsgReturnBuffer;
        ASSERT_TRUE(OnScreen(windows.giShownResultsPanel)) << record.VelkStatusMsgReturnBuffer;
    }
    static int RingIndex(int ring, const std::string& label) {
        const int main = app::Windows().panels.MainPanel;
        int count = 0;
        GetNumListItems(main, ring, count);
        for (int k = 0; k < count; ++k) {
            std::string l;
            if (GetLabelFromIndex(main, ring, k, l) >= 0 && l == label) return k;
        }
        ADD_FAILURE() << "no \"" << label << "\" in ring " << ring;
        return 0;
    }
};

// The windows that show one test's results, and with them the analysis
// displays: those shown, the main panel's apart.
std::vector<int> ShownWindows(bool displays = true) {
    const auto& h = app::Windows().panels;
    std::vector<int> all{h.FullTestResultsPanel,     h.BaseTestResultsPanel,
                         h.LowFrequencyResultsPanel, h.SSCProfileResultsPanel,
                         h.PatternWarningPanel,      app::PatternDecodePanel()};
    if (displays)
        all.insert(all.end(), {app::FilterDisplayHandle(), app::QSpaceDisplayHandle(),
                               app::ProbDisplayHandle()});
    std::vector<int> out;
    for (int p : all)
        if (OnScreen(p)) out.push_back(p);
    return out;
}

// A picture of the whole screen, kept when CORVANE_KEEP_WINDOW_PNG names a folder.
void KeepScreen(const std::string& name) {
    const char* keep = std::getenv("CORVANE_KEEP_WINDOW_PNG");
    if (!keep) return;
    for (int p : ShownWindows()) settled_window(p);
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    if (GtkCaptureScreen(px, w, h))
        corvane::ui::testing::save_pixels_png(px, w, h,
                                              std::string(keep) + "/screen_" + name + ".png");
}

// Results are the program's: no number or text the window shows takes input,
// but the display's own axis ranges and cursor position. Returns the values seen.
int ExpectReadOnly(int panel) {
    const std::vector<std::string> inputs{"X Min", "X Max", "Y Min", "Y Max", "Cursor X"};
    const WindowBoxes w = settled_window(panel);
    int values = 0;
    for (const WindowBox& b : w.boxes) {
        if (b.label || b.frame || std::ranges::count(inputs, b.text) > 0) continue;
        values += !b.shown.empty();
        EXPECT_FALSE(b.editable) << describe(b) << " can be edited";
    }
    return values;
}

// Windows the program gives no place of their own are all on the screen, no
// two at one corner, and leave the main panel usable: beside it where the
// screen has room, else clear of its Load and Test buttons.
using corvane_test::LoadAndTest;

void ExpectMainPanelUsable() {
    const WindowBoxes m = settled_window(app::Windows().panels.MainPanel);
    const std::vector<Rect> buttons = LoadAndTest();
    ASSERT_EQ(buttons.size(), 2u);
    std::vector<Rect> frames;
    int widest = 0;
    for (int p : ShownWindows()) {
        frames.push_back(settled_window(p).frame);
        widest = std::max(widest, frames.back().width);
        EXPECT_TRUE(corvane::ui::testing::contains(m.screen, frames.back()))
            << "window at " << describe(frames.back()) << " leaves the screen";
    }
    ASSERT_FALSE(frames.empty());
    const bool room = m.frame.width + widest + 8 <= m.screen.width;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (std::size_t j = i + 1; j < frames.size(); ++j)
            EXPECT_FALSE(frames[i].left == frames[j].left && frames[i].top == frames[j].top)
                << "two windows at " << describe(frames[i]);
        if (room) {
            EXPECT_FALSE(corvane::ui::testing::intersects(frames[i], m.frame))
                << "window at " << describe(frames[i]) << " covers the main panel at "
                << describe(m.frame);
        }
        for (const Rect& b : buttons)
            EXPECT_FALSE(corvane::ui::testing::intersects(frames[i], b))
                << "window at " << describe(frames[i]) << " covers the button at " << describe(b);
    }
}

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

// A control's box in its window (the first, not its label).
Rect BoxOf(const WindowBoxes& w, int panel, int control, bool label = false) {
    for (const auto& b : w.boxes)
        if (b.panel == panel && b.control == control && b.label == label && !(b.frame && !control))
            return b.rect;
    ADD_FAILURE() << "control " << control << " of panel " << panel << " not shown";
    return {};
}

// How many pixels of a colour the screen shows in a box of an unscrolled window.
int ScreenPixels(int window, const Rect& r, std::uint32_t colour) {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    if (!GtkCapturePanel(window, px, w, h)) return -1;
    int n = 0;
    for (int y = std::max(r.top, 0); y < std::min(r.top + r.height, h); ++y)
        for (int x = std::max(r.left, 0); x < std::min(r.left + r.width, w); ++x)
            n += px[std::size_t(y) * std::size_t(w) + std::size_t(x)] == colour;
    return n;
}

bool Dimmed(int panel, int control) {
    int d = 0;
    GetCtrlAttribute(panel, control, Attr::Dimmed, d);
    return d != 0;
}

// A graph's annotation captions: each whole inside the plot area, clear of
// the others and of the lines in a colour.
void ExpectCaptionsClear(int panel, int graph, std::size_t count, Color line,
                         const std::string& name) {
    SCOPED_TRACE(name);
    GraphTextLayout l;
    ASSERT_EQ(GetGraphTextLayout(panel, graph, l), kUiOk);
    ASSERT_EQ(l.annotations.size(), count);
    Bitmap image;
    ASSERT_EQ(GetCtrlDisplayBitmap(panel, graph, false, image), kUiOk);
    const GraphTextBox& p = l.plot;
    for (std::size_t i = 0; i < count; ++i) {
        const GraphTextBox& a = l.annotations[i];
        EXPECT_TRUE(a.left >= p.left && a.top >= p.top && a.left + a.width <= p.left + p.width &&
                    a.top + a.height <= p.top + p.height)
            << "\"" << a.text << "\" at " << a.left << "," << a.top << " " << a.width << "x"
            << a.height << " leaves the plot area " << p.left << "," << p.top << " " << p.width
            << "x" << p.height;
        for (std::size_t j = i + 1; j < count; ++j) {
            const GraphTextBox& b = l.annotations[j];
            EXPECT_FALSE(a.left < b.left + b.width && b.left < a.left + a.width &&
                         a.top < b.top + b.height && b.top < a.top + a.height)
                << "\"" << a.text << "\" and \"" << b.text << "\" overlap";
        }
        int crossed = 0;
        for (int y = int(a.top); y < int(a.top + a.height); ++y)
            for (int x = int(a.left); x < int(a.left + a.width); ++x)
                crossed += image.pixel(x, y) == line;
        EXPECT_EQ(crossed, 0) << "a line crosses \"" << a.text << "\"";
    }
}

// Whether the upper window's content is what the screen shows where the two
// windows overlap (the upper one is raised afterwards).
bool StandsAbove(int upper, int lower) {
    const WindowBoxes u = settled_window(upper), l = settled_window(lower);
    const int left = std::max(u.window.left, l.frame.left),
              right = std::min(u.window.left + u.window.width, l.frame.left + l.frame.width),
              top = std::max(u.window.top, l.frame.top),
              bottom = std::min(u.window.top + u.window.height, l.frame.top + l.frame.height);
    if (left >= right || top >= bottom) return true;
    std::vector<std::uint32_t> screen, own;
    int sw = 0, sh = 0, ow = 0, oh = 0;
    if (!GtkCaptureScreen(screen, sw, sh) || !GtkCapturePanel(upper, own, ow, oh)) return false;
    int differ = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const int ox = x - u.window.left, oy = y - u.window.top;
            if (x < sw && y < sh && ox < ow && oy < oh)
                differ += screen[std::size_t(y) * std::size_t(sw) + std::size_t(x)] !=
                          own[std::size_t(oy) * std::size_t(ow) + std::size_t(ox)];
        }
    return differ * 100 < (right - left) * (bottom - top);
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
    ASSERT_EQ(app::Record().giVelkDataValid, 1);
    KeepScreen("analysis_road");
    ExpectMainPanelUsable();
    check_window(app::Windows().giShownResultsPanel, "analysis_results");
    check_window(app::FilterDisplayHandle(), "filter_display");
    check_window(app::QSpaceDisplayHandle(), "qspace_display");
    check_window(app::ProbDisplayHandle(), "prob_display");
    int values = 0;
    for (int p : ShownWindows()) values += ExpectReadOnly(p);
    EXPECT_GT(values, 0);
    // The settings the person gives keep their entries.
    const WindowBoxes m = settled_window(app::Windows().panels.MainPanel);
    for (const WindowBox& b : m.boxes) {
        if (!b.label && b.control == app::ui_main::MAIN_SAMPLE_INTERVAL) {
            EXPECT_TRUE(b.editable);
        }
    }
}

// The Q-space values view labels each fitted line's crossing; the filter
// legend stands on its own ground, the cursor passing under it.
TEST_F(ComposedWindows, AnalysisDisplaysKeepTheirTextsClear) {
    Write("cap.swf", Nrz(200e-12, 1e-12));
    RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
    namespace q = app::ui_qspace;
    const int qs = app::QSpaceDisplayHandle();
    ASSERT_GT(qs, 0);
    ASSERT_EQ(SimulateCommit(qs, q::QSPAC_DISP_TOGGLEBUTTON), 0);
    check_window(qs, "qspace_values");
    ExpectCaptionsClear(qs, q::QSPAC_DISP_QSP_GRAPH, 4, 0x000080, "jitter");
    // An eye height whose Dn points lie 1 mV apart and whose Tn Left falls
    // in the plot's lower left corner.
    std::vector<double> tail(41);
    for (std::size_t k = 0; k < tail.size(); ++k) tail[k] = -8.0 + 0.2 * double(k);
    VelkJitterDistribution eh{};
    eh.dQStart = -0.020;
    eh.dQBinWidth = 0.001;
    eh.ulNumQPoints = 41;
    eh.pdQLeft = eh.pdQRight = tail.data();
    eh.adLeftLineX[0] = -0.001;  // drawn at minus these
    eh.adLeftLineX[1] = 0.020;
    eh.adRightLineX[0] = 0.002;
    eh.adRightLineX[1] = 0.010;
    eh.adLeftLineQ[1] = eh.adRightLineQ[1] = -8;
    app::qspace_display(nullptr, nullptr, 0, &eh, -8);
    Value axis;
    GetCtrlAttribute(qs, q::QSPAC_DISP_QSP_GRAPH, Attr::XName, axis);
    ASSERT_EQ(axis.text(), "Eye Height (mV)");
    check_window(qs, "qspace_eye_height");
    ExpectCaptionsClear(qs, q::QSPAC_DISP_QSP_GRAPH, 4, 0x000080, "eye height");

    const int filt = app::FilterDisplayHandle();
    const int g = app::ui_filter::FILT_PANEL_FILTER_GRAPH;
    GraphTextLayout l;
    ASSERT_EQ(GetGraphTextLayout(filt, g, l), kUiOk);
    ASSERT_GT(l.legend.width, 0);
    // The cursor's vertical line through the legend, left of its texts.
    const double px = l.legend.left + 2, py = l.legend.top + l.legend.height + 20;
    double x = 0, y = 0;
    ASSERT_EQ(GraphPixelToData(filt, g, px + 0.5, py, x, y), kUiOk);
    ASSERT_EQ(SetGraphCursor(filt, g, 1, x, y), kUiOk);
    Value colour;
    GetCursorAttribute(filt, g, 1, CursorAttr::Color, colour);
    Bitmap image;
    ASSERT_EQ(GetCtrlDisplayBitmap(filt, g, false, image), kUiOk);
    int under = 0, below = 0;
    for (int row = int(l.legend.top) + 2; row < int(l.legend.top + l.legend.height) - 2; ++row)
        under += image.pixel(int(px), row) == Color(colour.number());
    for (int row = int(l.legend.top + l.legend.height) + 2; row < int(py); ++row)
        below += image.pixel(int(px), row) == Color(colour.number());
    EXPECT_GT(below, 0) << "the cursor is not at the legend";
    EXPECT_EQ(under, 0) << "the cursor crosses the legend";
}

// Every child panel shown makes the results taller than the screen: the
// window scrolls up and down only. The pattern check's LEDs each have their
// label in their own row.
TEST_F(ComposedWindows, TallResultsAndThePatternCheck) {
    Write("cap.swf", Nrz(200e-12, 1e-12));
    RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
    auto& settings = app::Settings();
    auto& record = app::Record();
    auto& windows = app::Windows();
    VelkEHExParams eh{};
    eh.dEHExQValue = 7;
    settings.gsVelkGenCompParams.psEHExParams = &eh;
    settings.gsVelkGenCompParams.eVoltageMarginType = Velk_RANGE_MAX;
    settings.gsVelkGenCompParams.psPatChkData = &record.gsVelkPatChkData;
    record.gsVelkCompData.ePatChkResult = VelkPatChkResult(1);
    app::judge_full_test();
    app::update_full_test_results();
    check_window(windows.panels.FullTestResultsPanel, "tall_results");
    const WindowBoxes w = corvane::ui::testing::settled_window(windows.panels.FullTestResultsPanel);
    EXPECT_GT(w.contentHeight, w.viewHeight) << "not taller than the screen";

    const int pat = windows.panels.PatternWarningPanel;
    check_window(pat, "pattern_check");
    const WindowBoxes pw = corvane::ui::testing::settled_window(pat);
    namespace r = app::ui_results;
    for (int led :
         {r::PAT_WARN_EDGE_DENS_LED, r::PAT_WARN_PAT_ZERO_LED, r::PAT_WARN_PAT_RATIO_LED}) {
        const Rect l = BoxOf(pw, pat, led), t = BoxOf(pw, pat, led, true);
        const int middle = l.top + l.height / 2;
        EXPECT_TRUE(t.top <= middle && middle <= t.top + t.height && t.left >= l.left + l.width)
            << "label of LED " << led << " at " << t.left << "," << t.top << ", LED at " << l.left
            << "," << l.top;
    }
    settings.gsVelkGenCompParams.psEHExParams = nullptr;
    settings.gsVelkGenCompParams.psPatChkData = nullptr;
}

// The CDR adaptation display shows the eye heights as the report row has
// them: a run without the range-max composite or the extrapolation measured
// none, and says so rather than showing 0 with a lit LED.
TEST_F(ComposedWindows, CdrAdaptationEyeHeightsAsTheRow) {
    auto& settings = app::Settings();
    auto& record = app::Record();
    settings.setup_info.TestType = 0;
    settings.setup_info.DFEOrderOfOperation = 2;
    settings.gsVelkGenCompParams.iDFEOrderOfOperation = 2;
    std::vector<float> trace = {0.1f, 0.2f, 0.3f};
    auto& d = record.gsVelkCompData;
    d.sCDRAdaptBlock = {3, 50.0, trace.data(), 0, trace.data(), 0, trace.data(), 0};
    d.fTMarginLeft = 20e-12f;
    d.fTMarginRight = 22e-12f;
    d.fEyeHeightTop = 0.0f;
    d.fEyeHeightBottom = -0.0f;
    d.fEyeHeightTopBER = 0.0f;
    d.fEyeHeightBottomBER = -0.0f;
    namespace c = app::ui_cdr;
    const int values[4] = {c::CDR_ADPT_EYE_HEIGHT_T, c::CDR_ADPT_EYE_HEIGHT_B,
                           c::CDR_ADPT_EYE_HEIGHT_T_BER, c::CDR_ADPT_EYE_HEIGHT_B_BER};
    const int leds[4] = {c::CDR_ADPT_EYE_HEIGHT_T_LED, c::CDR_ADPT_EYE_HEIGHT_B_LED,
                         c::CDR_ADPT_EYE_HEIGHT_T_BER_LED, c::CDR_ADPT_EYE_HEIGHT_B_BER_LED};
    const char* columns[4] = {"Eye Height Top", "Eye Height Bottom", "Eye Height Top (BER)",
                              "Eye Height Bottom (BER)"};
    auto split = [](const std::string& line) {
        std::vector<std::string> cells;
        std::size_t at = 0;
        for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
            cells.push_back(line.substr(at, tab - at));
        cells.push_back(line.substr(at));
        return cells;
    };
    VelkEHExParams eh{};
    for (bool measured : {false, true}) {
        SCOPED_TRACE(measured ? "measured" : "not measured");
        settings.gsVelkGenCompParams.eVoltageMarginType =
            measured ? Velk_RANGE_MAX : VelkVoltageMarginType(0);
        settings.gsVelkGenCompParams.psEHExParams = measured ? &eh : nullptr;
        if (measured) d.fEyeHeightTop = 0.031f, d.fEyeHeightBottomBER = 0.012f;
        app::CDR_Adapt_display(d);
        app::CDR_adapt_show();
        const int p = app::CDRAdaptHandle();
        ASSERT_GT(p, 0);
        check_window(p, measured ? "cdr_measured" : "cdr_not_measured");
        const auto header = split(app::ReportHeader(app::ReportVariant::FullVelkCdr));
        const auto row = split(app::ReportDataRow(app::ReportVariant::FullVelkCdr));
        const WindowBoxes w = corvane::ui::testing::settled_window(p);
        for (int k = 0; k < 4; ++k) {
            const auto col = std::find(header.begin(), header.end(), columns[k]);
            ASSERT_NE(col, header.end()) << columns[k];
            const std::string cell = row.at(std::size_t(col - header.begin()));
            std::string shown;
            GetCtrlVal(p, values[k], shown);
            const int lit = ScreenPixels(p, BoxOf(w, p, leds[k]), 0x00FF00);
            if (cell == "not measured") {
                EXPECT_EQ(shown, cell) << columns[k];
                EXPECT_TRUE(Dimmed(p, leds[k])) << columns[k];
                EXPECT_EQ(lit, 0) << columns[k] << ": its LED looks lit";
            } else {
                EXPECT_NEAR(std::stod(shown), std::stod(cell) * 1000, 5e-4) << columns[k];
                EXPECT_GT(lit, 0) << columns[k];
            }
        }
    }
    settings.gsVelkGenCompParams.psEHExParams = nullptr;
}

// The preset popup after a test: each column heading within its column.
TEST_F(ComposedWindows, PresetTableHeadingsApart) {
    const int p = corvane_test::RunPresetTest(data_);
    ASSERT_GT(p, 0);
    ASSERT_EQ(DisplayPanel(p), kUiOk);
    check_window(p, "preset_popup");
    const WindowBoxes w = corvane::ui::testing::settled_window(p);
    std::size_t headings = 0;
    for (const auto& b : w.boxes) headings += b.headings.size();
    EXPECT_EQ(headings, 6u);
    app::PresetFreeTables();
}

TEST_F(ComposedWindows, EyeLibraryRoadResults) {
    Write("cap.swf", Nrz(400e-12, 2e-12));
    RunTest("PCIe_2.5GT/TX_Eye", "cap.swf");
    ASSERT_EQ(app::Record().giVelkDataValid, 0);
    const auto& h = app::Windows().panels;
    KeepScreen("eye_library_road");
    ExpectMainPanelUsable();
    check_window(h.FullTestResultsPanel, "eye_results");
    EXPECT_GT(ExpectReadOnly(h.FullTestResultsPanel), 0);
    ExpectCount(h.FullTestResultsPanel, app::ui_results::FUL_RESULT_WORST_EYE_VIOLATIONS);
    ExpectCount(h.FullTestEyeStatsPanel, app::ui_results::EYE_STATS_NTRANS_EYE_VIOLATION, "0");
}

TEST_F(ComposedWindows, BaseRoadResults) {
    Write("cap.swf", Nrz(125e-12, 1e-12));
    RunTest("PCIe_8GT/Base", "cap.swf");
    KeepScreen("base_road");
    check_window(app::Windows().giShownResultsPanel, "base_results");
    EXPECT_GT(ExpectReadOnly(app::Windows().giShownResultsPanel), 0);
    ExpectCount(app::Windows().panels.BaseTestResultsPanel, app::ui_base::BASE_RES_SAMPLE_NUM_RES,
                std::to_string(app::Capture().gpWaveformData->ulNumSamples));
}

TEST_F(ComposedWindows, LowFrequencyRoadResults) {
    siggen::LfpsConfig lfps;
    lfps.bursts = 5;
    Write("lfps.swf", siggen::generate_lfps(lfps));
    RunTest("USB3/LFPS", "lfps.swf");
    KeepScreen("low_frequency_road");
    check_window(app::Windows().giShownResultsPanel, "lf_results");
    const int lf = app::Windows().panels.LowFrequencyResultsPanel;
    EXPECT_GT(ExpectReadOnly(app::Windows().giShownResultsPanel), 0);
    ExpectCount(lf, app::ui_lf::LF_RESULTS_NUM_BURSTS,
                std::to_string(app::Record().sLfData.iBurstsFound));
    // "Time Stats" heads the time rows, under the voltage rows.
    namespace l = app::ui_lf;
    const WindowBoxes w = corvane::ui::testing::settled_window(lf);
    const Rect time = BoxOf(w, lf, l::LF_RESULTS_TIME_TEXT);
    const Rect cm = BoxOf(w, lf, l::LF_RESULTS_MAX_CM),
               period = BoxOf(w, lf, l::LF_RESULTS_MIN_PERIOD);
    EXPECT_GE(time.top, cm.top + cm.height);
    EXPECT_LE(time.top + time.height, period.top);
    EXPECT_LT(time.left, period.left + period.width);
    // LFPS dims the DIFF DC rows: their LEDs do not look lit.
    ASSERT_TRUE(Dimmed(lf, l::LF_RESULTS_LIGHT2));
    EXPECT_EQ(ScreenPixels(lf, BoxOf(w, lf, l::LF_RESULTS_LIGHT2), 0x00FF00), 0);
    EXPECT_GT(ScreenPixels(lf, BoxOf(w, lf, l::LF_RESULTS_LIGHT1), 0x00FF00), 0);
}

// A real SSC capture takes several modulation periods (the long suite runs
// one): the results of one are given, and the program composes the window.
TEST_F(ComposedWindows, SscRoadResults) {
    auto& settings = app::Settings();
    auto& record = app::Record();
    auto& windows = app::Windows();
    settings.setup_info.TestType = app::kTestSsc;
    auto& vd = record.gsVelkCompData;
    vd.dSSCModulationRate = 31.5e3;
    vd.dSSCFreqDevMinPeak = -5200;
    vd.dSSCFreqDevMaxPeak = -4800;
    vd.dSSCFreqDevMinTrough = -100;
    vd.dSSCFreqDevMaxTrough = 100;
    vd.dSSCDfDt = 1000;
    app::display_results();
    KeepScreen("ssc_road");
    check_window(windows.giShownResultsPanel, "ssc_results");
    EXPECT_GT(ExpectReadOnly(windows.giShownResultsPanel), 0);
}

// The decoded compliance pattern opens beside the results window where the
// person put it, both on the screen, apart, where the screen has room on one
// side (not over the main panel); else where a window without a place of its
// own goes, above the results. Unfolded, its table shows every packet's
// column whole.
TEST_F(ComposedWindows, PatternDecodeBesideTheResults) {
    Write("cap.swf", Nrz(200e-12, 1e-12));
    RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
    auto& settings = app::Settings();
    auto& record = app::Record();
    auto& windows = app::Windows();
    const int results = windows.panels.FullTestResultsPanel;
    ASSERT_TRUE(GtkMoveWindow(results, 60, 100));
    const Rect moved = settled_window(results).frame;
    std::vector<std::uint8_t> packets(8 * 16);
    for (std::size_t k = 0; k < packets.size(); ++k) packets[k] = std::uint8_t(k * 37);
    auto& decode = record.gsVelkCompData.sPatternDecode;
    decode = {1, 4, 3, 8, packets.data(), 0};
    app::judge_full_test();
    app::update_full_test_results();
    const int panel = app::PatternDecodePanel();
    ASSERT_GT(panel, 0);
    KeepScreen("pattern_decode");
    const Rect r = settled_window(results).frame;
    const Rect d = settled_window(panel).frame;
    EXPECT_EQ(r.left, moved.left);
    const Rect screen = settled_window(panel).screen;
    const Rect main = settled_window(windows.panels.MainPanel).frame;
    const bool right = r.left + r.width + d.width <= screen.left + screen.width;
    const bool left = r.left - d.width >= std::max(screen.left, main.left + main.width);
    if (right || left) {
        EXPECT_EQ(d.top, r.top) << "decode at " << describe(d) << ", results at " << describe(r);
        EXPECT_FALSE(corvane::ui::testing::intersects(d, r))
            << "decode at " << describe(d) << ", results at " << describe(r);
    } else {
        EXPECT_TRUE(StandsAbove(panel, results));
        EXPECT_FALSE(d.left == r.left && d.top == r.top) << "both at " << describe(d);
        for (const Rect& b : LoadAndTest())
            EXPECT_FALSE(corvane::ui::testing::intersects(d, b))
                << "decode at " << describe(d) << " covers the button at " << describe(b);
    }
    check_window(results, "decode_results");
    check_window(panel, "decode_panel");
    EXPECT_GT(ExpectReadOnly(panel), 0);
    ASSERT_GE(app::PatternDecodeDisplay(&decode, 1, &settings.setup_info.DataFile), 0);
    check_window(panel, "decode_table");
    decode = {};
}

// A results window the person moved clear of Load and Test keeps its place
// when its results make it taller, moved only as far as keeps it whole on
// the screen; the next test shows it there again.
TEST_F(ComposedWindows, AMovedResultsWindowStaysOnTheScreen) {
    Write("cap.swf", Nrz(200e-12, 1e-12));
    RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
    auto& settings = app::Settings();
    auto& windows = app::Windows();
    const int results = windows.giShownResultsPanel;
    const int before = settled_window(results).frame.height;
    int x = 0;
    for (const Rect& b : LoadAndTest()) x = std::max(x, b.left + b.width + 24);
    const WindowBoxes shown = settled_window(results);
    x = whole_left(shown, x);
    int y = 180;
    EXPECT_EQ(moved_whole(results, x, y).frame.left, x);
    // The composite eye and the extrapolated eye height stack below the rest.
    VelkEHExParams eh{};
    auto& gp = settings.gsVelkGenCompParams;
    gp.psEHExParams = &eh;
    gp.eVoltageMarginType = Velk_RANGE_MAX;
    app::judge_full_test();
    app::update_full_test_results();
    gp.psEHExParams = nullptr;
    WindowBoxes w = settled_window(results);
    EXPECT_GT(w.frame.height, before);
    EXPECT_EQ(w.frame.left, whole_left(w, x));
    EXPECT_TRUE(corvane::ui::testing::contains(w.screen, w.frame))
        << "results at " << describe(w.frame) << " on a " << describe(w.screen) << " screen";
    check_window(results, "grown_results");
    const Rect grown = settled_window(results).frame;
    RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
    w = settled_window(results);
    EXPECT_TRUE(corvane::ui::testing::contains(w.screen, w.frame))
        << "results at " << describe(w.frame) << " on a " << describe(w.screen) << " screen";
    // There again, unless there it covers Load or Test: then clear of them.
    bool covers = false;
    for (const Rect& b : LoadAndTest()) covers = covers || corvane::ui::testing::intersects(grown, b);
    if (!covers) {
        EXPECT_EQ(w.frame.left, grown.left) << describe(w.frame);
    }
    for (const Rect& b : LoadAndTest())
        EXPECT_FALSE(corvane::ui::testing::intersects(w.frame, b))
            << "results at " << describe(w.frame) << " cover the button at " << describe(b);
}

// Each test shows its own results windows only: none keeps an earlier
// capture's values, whatever road that one took.
TEST_F(ComposedWindows, ATestHidesTheResultsWindowsItDoesNotFill) {
    auto& settings = app::Settings();
    auto& record = app::Record();
    auto& windows = app::Windows();
    const auto& h = windows.panels;
    settings.setup_info.TestType = app::kTestSsc;
    record.gsVelkCompData.dSSCModulationRate = 31.5e3;
    app::display_results();
    ASSERT_TRUE(OnScreen(h.SSCProfileResultsPanel));

    Write("cap.swf", Nrz(200e-12, 1e-12));
    RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
    EXPECT_FALSE(OnScreen(h.SSCProfileResultsPanel));
    EXPECT_TRUE(OnScreen(h.FullTestResultsPanel));
    std::vector<std::uint8_t> packets(4 * 16, 0x5A);
    auto& decode = record.gsVelkCompData.sPatternDecode;
    decode = {1, 4, 3, 4, packets.data(), 0};
    app::judge_full_test();
    app::update_full_test_results();
    ASSERT_TRUE(OnScreen(app::PatternDecodePanel()));
    decode = {};

    Write("base.swf", Nrz(125e-12, 1e-12));
    RunTest("PCIe_8GT/Base", "base.swf");
    EXPECT_EQ(ShownWindows(false), std::vector<int>{h.BaseTestResultsPanel});

    siggen::LfpsConfig lfps;
    lfps.bursts = 5;
    Write("lfps.swf", siggen::generate_lfps(lfps));
    RunTest("USB3/LFPS", "lfps.swf");
    EXPECT_EQ(ShownWindows(false), std::vector<int>{h.LowFrequencyResultsPanel});
}

// Tests on different roads, one after another, as the person runs them from
// the main panel: after every test Load and Test stay uncovered and no two
// windows share a corner, and a window shown again stands where it stood.
TEST_F(ComposedWindows, RoadSwitchingKeepsEveryWindowInPlace) {
    Write("cap.swf", Nrz(200e-12, 1e-12));
    Write("base.swf", Nrz(125e-12, 1e-12));
    struct Step {
        const char *technology, *tmpl, *file;
    };
    const Step jitter{"PCIe_5GT", "TX_Jitter", "cap.swf"}, base{"PCIe_8GT", "Base", "base.swf"},
        ctle{"PCIe_8GT", "TX_CTLE_DFE", "base.swf"};
    settled_window(app::Windows().panels.MainPanel);  // the person sees it first
    std::map<int, Rect> first;
    int k = 0;
    for (const Step& step : {jitter, base, jitter, ctle, base, jitter}) {
        SCOPED_TRACE(std::to_string(k) + ": " + step.tmpl);
        TestFromTheWindow(step.technology, step.tmpl, step.file);
        if (::testing::Test::HasFatalFailure()) return;
        KeepScreen("road_switching_" + std::to_string(k++) + "_" + step.tmpl);
        ExpectMainPanelUsable();
        for (int p : ShownWindows()) {
            const WindowBoxes w = settled_window(p);
            for (const WindowBox& b : w.boxes) corvane::ui::testing::expect_shown_as_value(b);
            const Rect f = w.frame;
            const auto [at, added] = first.emplace(p, f);
            if (!added) {
                EXPECT_EQ(f.left, at->second.left) << "panel " << p << " at " << describe(f)
                                                   << ", first at " << describe(at->second);
                EXPECT_EQ(f.width, at->second.width) << "panel " << p << " at " << describe(f)
                                                     << ", first at " << describe(at->second);
            }
        }
    }
}

// The decoded compliance pattern after a test run from the main panel: beside
// the results where the screen has room, never over Load and Test, at a
// corner of its own, above the results where the two overlap; unfolded, it
// stays clear of the main panel.
TEST_F(ComposedWindows, PatternDecodeLeavesTheMainPanelUsable) {
    Write("cap.swf", Nrz(200e-12, 1e-12));
    settled_window(app::Windows().panels.MainPanel);
    TestFromTheWindow("PCIe_5GT", "TX_Jitter", "cap.swf");
    ASSERT_FALSE(HasFatalFailure());
    auto& record = app::Record();
    auto& windows = app::Windows();
    const int results = windows.panels.FullTestResultsPanel;
    std::vector<std::uint8_t> packets(8 * 16);
    for (std::size_t k = 0; k < packets.size(); ++k) packets[k] = std::uint8_t(k * 37);
    auto& decode = record.gsVelkCompData.sPatternDecode;
    decode = {1, 4, 3, 8, packets.data(), 0};
    // As the test's end shows its results: the results window hidden since
    // the test began, the decoded pattern filled with them.
    HidePanel(results);
    app::PatternDecodeHide();
    GtkFlush();
    app::display_results();
    const int panel = app::PatternDecodePanel();
    ASSERT_GT(panel, 0);
    KeepScreen("pattern_decode_folded");
    ExpectMainPanelUsable();
    const Rect main = settled_window(windows.panels.MainPanel).frame;
    const Rect folded = settled_window(panel).frame;
    EXPECT_TRUE(StandsAbove(panel, results));
    // Unfolded it grows, in place where the screen lets it.
    ASSERT_EQ(SimulateCommit(panel, app::ui_patdecode::PAT_DECODE_DISP_PKT, 1), 0);
    KeepScreen("pattern_decode_unfolded");
    ExpectMainPanelUsable();
    const Rect unfolded = settled_window(panel).frame;
    EXPECT_GT(unfolded.height, folded.height);
    if (folded.left >= main.left + main.width) {
        EXPECT_FALSE(corvane::ui::testing::intersects(unfolded, main))
            << "decode at " << describe(unfolded) << " covers the main panel at " << describe(main);
    }
    EXPECT_TRUE(StandsAbove(panel, results));
    check_window(panel, "decode_unfolded");
    decode = {};
}

// A control's box in its window; null when the window does not show it.
const WindowBox* FindBox(const WindowBoxes& w, int panel, int control) {
    for (const WindowBox& b : w.boxes)
        if (b.panel == panel && b.control == control && !b.label && !(b.frame && !control))
            return &b;
    return nullptr;
}

// A figure the test did not measure: greyed, and 0 or "not measured", never
// an earlier test's figure in black.
void ExpectNotMeasured(const WindowBoxes& w, int panel, int control, const std::string& name) {
    const WindowBox* b = FindBox(w, panel, control);
    ASSERT_NE(b, nullptr) << name << " not shown";
    EXPECT_TRUE(b->dimmed) << name << " shows \"" << b->shown << "\" undimmed";
    double v = -1;
    std::from_chars(b->shown.data(), b->shown.data() + b->shown.size(), v);
    EXPECT_TRUE(v == 0 || b->shown == "not measured") << name << " shows \"" << b->shown << "\"";
}

void ExpectMeasured(const WindowBoxes& w, int panel, int control, const std::string& name) {
    const WindowBox* b = FindBox(w, panel, control);
    ASSERT_NE(b, nullptr) << name << " not shown";
    EXPECT_FALSE(b->dimmed) << name << " shows \"" << b->shown << "\" dimmed";
}

// Tests on different roads, one after another: every figure a test does not
// measure is shown as not measured, none keeps an earlier capture's figure.
TEST_F(ComposedWindows, FiguresATestDoesNotMeasureShowAsNotMeasured) {
    Write("cap.swf", Nrz(200e-12, 1e-12));
    Write("base.swf", Nrz(125e-12, 1e-12));
    siggen::LfpsConfig lfps;
    lfps.bursts = 4;
    Write("lfps.swf", siggen::generate_lfps(lfps));
    auto& record = app::Record();
    auto& windows = app::Windows();
    // The phase-jitter display: a spectrum the run did not give (its box
    // dimmed) has its maximum and frequency not measured.
    const auto expectSpectra = [&](const std::string& road, int& absent) {
        SCOPED_TRACE(road);
        namespace f = app::ui_filter;
        const int filt = app::FilterDisplayHandle(), sel = app::FilterSelHandle();
        ASSERT_TRUE(OnScreen(filt));
        const WindowBoxes w = settled_window(filt);
        const struct {
            int radio, max, freq;
            const char* name;
        } spectra[] = {
            {f::SEL_PANEL_DISP_UNFILT, f::SEL_PANEL_UNFILT_MAX, f::SEL_PANEL_UNFILT_FREQ, "first"},
            {f::SEL_PANEL_DISP_FILT, f::SEL_PANEL_FILT_MAX, f::SEL_PANEL_FILT_FREQ, "second"},
            {f::SEL_PANEL_DISP_PWJ, f::SEL_PANEL_PWJ_MAX, f::SEL_PANEL_PWJ_FREQ, "third"}};
        absent = 0;
        for (const auto& k : spectra) {
            const WindowBox* radio = FindBox(w, sel, k.radio);
            ASSERT_NE(radio, nullptr);
            if (!radio->dimmed) continue;
            ++absent;
            ExpectNotMeasured(w, sel, k.max, std::string(k.name) + " spectrum's maximum");
            ExpectNotMeasured(w, sel, k.freq, std::string(k.name) + " spectrum's frequency");
        }
    };
    int absent = -1;

    TestFromTheWindow("PCIe_8GT", "Base", "base.swf");
    ASSERT_FALSE(HasFatalFailure());
    {
        namespace b = app::ui_base;
        const int p = windows.panels.BaseTestResultsPanel;
        const WindowBoxes w = settled_window(p);
        const struct {
            int why, value;
            const char* name;
        } rows[] = {{b::BASE_RES_PS21_PNIW, b::BASE_RES_PS21_RATIO, "PS21"},
                    {b::BASE_RES_EIEOS_PNIW, b::BASE_RES_EIEOS_MIN_VOLTAGE, "EIEOS"},
                    {b::BASE_RES_VTX_PNIW, b::BASE_RES_V_TX_VOLTAGE, "V Tx"},
                    {b::BASE_RES_AC_CM_LP_PNIW, b::BASE_RES_AC_CM_LP, "AC CM Nyquist"},
                    {b::BASE_RES_AC_CM_BP_PNIW, b::BASE_RES_AC_CM_BP, "AC CM band"}};
        int missing = 0;
        for (const auto& r : rows) {
            if (FindBox(w, p, r.why)) {
                ++missing;
                ExpectNotMeasured(w, p, r.value, r.name);
            } else {
                ExpectMeasured(w, p, r.value, r.name);
            }
        }
        EXPECT_GE(missing, 2) << "a differential capture has no common-mode figures";
    }
    expectSpectra("base", absent);
    EXPECT_EQ(absent, 0);

    TestFromTheWindow("PCIe_5GT", "TX_Jitter", "cap.swf");
    ASSERT_FALSE(HasFatalFailure());
    expectSpectra("jitter after base", absent);
    EXPECT_GE(absent, 1);

    TestFromTheWindow("USB3", "LFPS", "lfps.swf");
    ASSERT_FALSE(HasFatalFailure());
    {
        namespace l = app::ui_lf;
        const int p = windows.panels.LowFrequencyResultsPanel;
        const WindowBoxes w = settled_window(p);
        ASSERT_EQ(record.sLfData.iBurstsFound, 4);
        const int lens[] = {l::LF_RESULTS_BURST_LEN1, l::LF_RESULTS_BURST_LEN2,
                            l::LF_RESULTS_BURST_LEN3, l::LF_RESULTS_BURST_LEN4,
                            l::LF_RESULTS_BURST_LEN5};
        for (int k = 0; k < 5; ++k) {
            const std::string name = "burst " + std::to_string(k + 1) + " length";
            if (k < record.sLfData.iBurstsFound)
                ExpectMeasured(w, p, lens[k], name);
            else
                ExpectNotMeasured(w, p, lens[k], name);
        }
    }
}

// No label of a window starts at its edge; with `apart`, two on one row keep
// more than a letter's room between them.
void ExpectLabelsClear(int panel, const std::string& name, bool apart) {
    SCOPED_TRACE(name);
    constexpr int kEdge = 6, kApart = 12;
    const WindowBoxes w = settled_window(panel);
    std::vector<const WindowBox*> labels;
    for (const WindowBox& b : w.boxes)
        if (b.label) labels.push_back(&b);
    ASSERT_FALSE(labels.empty());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const Rect& a = labels[i]->rect;
        EXPECT_GE(a.left, kEdge) << "\"" << labels[i]->text << "\" at " << describe(a);
        EXPECT_LE(a.left + a.width, w.contentWidth - kEdge)
            << "\"" << labels[i]->text << "\" at " << describe(a);
        for (std::size_t j = i + 1; apart && j < labels.size(); ++j) {
            const Rect& b = labels[j]->rect;
            if (a.top >= b.top + b.height || b.top >= a.top + a.height) continue;
            const int gap = std::max(b.left - (a.left + a.width), a.left - (b.left + b.width));
            EXPECT_GE(gap, kApart) << "\"" << labels[i]->text << "\" and \"" << labels[j]->text
                                   << "\" " << gap << " px apart";
        }
    }
}

// The CDR adaptation headings read apart; an extrapolated eye height not
// measured says so in a label clear of the window's edge.
TEST_F(ComposedWindows, HeadingsApartAndClearOfTheEdge) {
    auto& settings = app::Settings();
    auto& record = app::Record();
    auto& windows = app::Windows();
    settings.setup_info.TestType = 0;
    std::vector<float> trace = {0.1f, 0.2f, 0.3f};
    auto& d = record.gsVelkCompData;
    d.sCDRAdaptBlock = {3, 50.0, trace.data(), 0, trace.data(), 0, trace.data(), 0};
    app::CDR_Adapt_display(d);
    app::CDR_adapt_show();
    ExpectLabelsClear(app::CDRAdaptHandle(), "cdr adaptation", true);
    Write("cap.swf", Nrz(200e-12, 1e-12));
    RunTest("PCIe_5GT/TX_Jitter", "cap.swf");
    VelkEHExParams eh{};
    eh.dEHExQValue = 7;
    settings.gsVelkGenCompParams.psEHExParams = &eh;
    app::judge_full_test();
    app::update_full_test_results();
    ASSERT_FALSE(record.full_verdict.bEHExMeasured);
    ExpectLabelsClear(windows.panels.FullTestResultsPanel, "extrapolated eye height not measured",
                      false);
    settings.gsVelkGenCompParams.psEHExParams = nullptr;
}

}  // namespace
