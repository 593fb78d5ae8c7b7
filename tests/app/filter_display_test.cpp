// The phase-jitter filter display on hand-made spectrum blocks: titles and
// labels, default ranges, cursor snapping and hand-over, typed axes, restore,
// zoom and pan, sizing, and the traces' colours.
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "app_fixture.hpp"
#include "corvane/ui/graph.hpp"
#include "register.hpp"
#include "ui/filter_display.hpp"
#include "views/FilterDisplay.hpp"

namespace {

using namespace corvane::app;
using namespace corvane::app::ui_filter;
using namespace corvane_test;
namespace ui = corvane::ui;

// Spectra 1 and 2 of n bins at 1 MHz steps, spectrum 3 of n3 bins at 2 MHz.
struct Block {
    std::vector<double> s1, s2, s3;
    VelkJitterSpectrumBlock b{};
    Block(std::uint32_t n, std::uint32_t n3, int kind3) : s1(n), s2(n), s3(n3) {
        for (std::uint32_t k = 0; k < n; ++k) {
            s1[k] = 1e-12 * (k + 1);
            s2[k] = 0.5e-12 * (k + 1);
        }
        for (std::uint32_t k = 0; k < n3; ++k) s3[k] = 0.25e-12 * (k + 1);
        b.iSpectrum3Kind = kind3;
        b.ulNumBins = n;
        b.dFreqStep = 1e6;
        b.pdSpectrum1 = s1.data();
        b.pdSpectrum2 = s2.data();
        b.dSpectrum1Min = 1e-12;
        b.dSpectrum1Max = 1e-12 * n;
        b.dSpectrum1PeakFreq = 1e6 * (n - 1);
        b.dSpectrum2Min = 0.5e-12;
        b.dSpectrum2Max = 0.5e-12 * n;
        b.dSpectrum2PeakFreq = 1e6 * (n - 1);
        b.ulNumBins3 = n3;
        b.dFreqStep3 = 2e6;
        b.pdSpectrum3 = n3 ? s3.data() : nullptr;
        b.dSpectrum3Min = n3 ? 0.25e-12 : 1.0;
        b.dSpectrum3Max = n3 ? 0.25e-12 * n3 : 0.0;
        b.dSpectrum3PeakFreq = 2e6 * (n3 ? n3 - 1 : 0);
    }
};

class FilterDisplayTest : public HeadlessAppTest {
  protected:
    int F() const { return FilterDisplayHandle(); }
    int S() const { return FilterSelHandle(); }
    int C() const { return FilterCtrlHandle(); }
    double Num(int panel, int id) const {
        double v = 0;
        ui::GetCtrlVal(panel, id, v);
        return v;
    }
    int Attr(int panel, int id, ui::Attr a) const {
        int v = -1;
        ui::GetCtrlAttribute(panel, id, a, v);
        return v;
    }
    int Cursors() const { return Attr(F(), FILT_PANEL_FILTER_GRAPH, ui::Attr::NumCursors); }
    std::pair<double, double> Cursor() const {
        double x = 0, y = 0;
        ui::GetGraphCursor(F(), FILT_PANEL_FILTER_GRAPH, 1, x, y);
        return {x, y};
    }
    std::pair<double, double> Range(ui::Axis a) const {
        ui::ScaleMode m;
        double lo = 0, hi = 0;
        ui::GetAxisScalingMode(F(), FILT_PANEL_FILTER_GRAPH, a, m, lo, hi);
        return {lo, hi};
    }
    void TypeCursor(double mhz) const { ui::SimulateCommit(C(), CTRL_PANEL_CRS_X, mhz); }
    int Markers() const {  // bit k: the marker of spectrum k shows
        const int ids[3] = {SEL_PANEL_UNFILT_IND, SEL_PANEL_FILT_IND, SEL_PANEL_PWJ_IND};
        int bits = 0;
        for (int k = 0; k < 3; ++k) bits |= Attr(S(), ids[k], ui::Attr::Visible) << k;
        return bits;
    }
    int Popups(const std::string& text) const {
        int n = 0;
        for (const auto& r : ui::PopupLog())
            n += r.title == "Filter Plot Set Axes" && r.text == text;
        return n;
    }
};

TEST_F(FilterDisplayTest, TitlesLabelsAndTheDimmedThirdRadio) {
    struct Case {
        std::uint32_t n3;
        int kind;
        const char* title;
        const char* label;
        int dimmed;
    };
    const Case cases[] = {
        {0, 1, "Phase Jitter Magnitude in the Frequency Domain", "Random Jitter", 1},
        {5, 1, "Phase and Random Jitter Magnitude in the Frequency Domain", "Random Jitter", 0},
        {5, 0, "Phase and Pulse Width Jitter Magnitude in the Frequency Domain",
         "Pulse Width Jitter", 0},
    };
    for (const Case& c : cases) {
        Block blk(10, c.n3, c.kind);
        filter_display(&blk.b, 1e-11);
        ASSERT_GT(F(), 0);
        std::string title, label;
        ui::GetPanelAttribute(F(), ui::PanelAttr::Title, title);
        ui::GetCtrlAttribute(S(), SEL_PANEL_DISP_PWJ, ui::Attr::LabelText, label);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(Attr(S(), SEL_PANEL_DISP_PWJ, ui::Attr::Dimmed), c.dimmed) << c.title;
        int plots = 0;
        ui::GetNumPlots(F(), FILT_PANEL_FILTER_GRAPH, plots);
        EXPECT_EQ(plots, c.n3 ? 3 : 2);
        std::string x, y;
        ui::GetCtrlAttribute(F(), FILT_PANEL_FILTER_GRAPH, ui::Attr::XName, x);
        ui::GetCtrlAttribute(F(), FILT_PANEL_FILTER_GRAPH, ui::Attr::YName, y);
        EXPECT_EQ(x, "Frequency");
        EXPECT_EQ(y, "Magnitdue");
    }
    // The maxima in ps at their frequencies in MHz.
    Block blk(10, 5, 1);
    filter_display(&blk.b, 1e-11);
    EXPECT_NEAR(Num(S(), SEL_PANEL_UNFILT_MAX), 10.0, 1e-9);
    EXPECT_NEAR(Num(S(), SEL_PANEL_UNFILT_FREQ), 9.0, 1e-9);
    EXPECT_NEAR(Num(S(), SEL_PANEL_PWJ_MAX), 1.25, 1e-9);
    EXPECT_NEAR(Num(S(), SEL_PANEL_PWJ_FREQ), 8.0, 1e-9);
}

TEST_F(FilterDisplayTest, DefaultRanges) {
    struct Case {
        double smallest, largest, y0, y1;
    };
    const Case cases[] = {
        {3e-14, 2e-12, 1e-14, 1e-11},
        {1e-13, 1e-12, 1e-13, 1e-12},
        {0.0, 2e-12, 1e-14, 1e-11},  // not above 0: a thousandth of the maximum
    };
    for (const Case& c : cases) {
        Block blk(40, 0, 1);
        blk.b.dSpectrum1Min = c.smallest;
        blk.b.dSpectrum1Max = c.largest;
        blk.b.dSpectrum2Min = c.largest;  // spectrum 2 within spectrum 1's extremes
        blk.b.dSpectrum2Max = c.smallest;
        filter_display(&blk.b, 1e-11);
        const auto [y0, y1] = Range(ui::Axis::Y);
        EXPECT_NEAR(y0, c.y0, c.y0 * 1e-12) << c.smallest;
        EXPECT_NEAR(y1, c.y1, c.y1 * 1e-12) << c.smallest;
        const auto [x0, x1] = Range(ui::Axis::X);
        EXPECT_EQ(x0, 1e6);
        EXPECT_EQ(x1, 39e6);  // the last bin's point left out
        EXPECT_NEAR(Num(C(), CTRL_PANEL_Y_MAX), c.y1, c.y1 * 1e-12);
        EXPECT_EQ(Num(C(), CTRL_PANEL_X_MAX), 39e6);
    }
}

TEST_F(FilterDisplayTest, CursorSnapsToBins) {
    Block blk(10, 0, 1);
    filter_display(&blk.b, 1e-11);
    ASSERT_EQ(Cursors(), 1);
    // It starts at spectrum 1's peak frequency, bin 9.
    EXPECT_NEAR(Num(C(), CTRL_PANEL_CRS_X), 9.0, 1e-12);
    struct Case {
        double typedMHz;
        int bin;
    };
    const Case cases[] = {{3.4, 3}, {3.5, 4}, {50.0, 9}, {9.6, 9}, {0.0, 1}, {-7.0, 1}, {0.6, 1}};
    for (const Case& c : cases) {
        TypeCursor(c.typedMHz);
        EXPECT_NEAR(Num(C(), CTRL_PANEL_CRS_X), c.bin, 1e-12) << c.typedMHz;
        EXPECT_NEAR(Num(C(), CTRL_PANEL_CRS_Y), blk.s1[std::size_t(c.bin)] / 1e-12, 1e-9);
        // One step left of where the bin's value is drawn.
        EXPECT_NEAR(Cursor().first, c.bin * 1e6, 1e-6) << c.typedMHz;
        EXPECT_EQ(Cursor().second, blk.s1[std::size_t(c.bin)]);
    }
    // A cursor dragged on the graph snaps too.
    ui::SetGraphCursor(F(), FILT_PANEL_FILTER_GRAPH, 1, 6.3e6, 0);
    ui::SimulateEvent(F(), FILT_PANEL_FILTER_GRAPH, ui::Event::ValueChanged, 1);
    EXPECT_NEAR(Num(C(), CTRL_PANEL_CRS_X), 6.0, 1e-12);
    // Spectra of one bin are drawn but carry no cursor.
    Block one(1, 1, 1);
    filter_display(&one.b, 1e-11);
    EXPECT_EQ(Cursors(), 0);
    EXPECT_EQ(Attr(C(), CTRL_PANEL_CRS_X, ui::Attr::Dimmed), 1);
    int plots = 0;
    ui::GetNumPlots(F(), FILT_PANEL_FILTER_GRAPH, plots);
    EXPECT_EQ(plots, 3);
}

TEST_F(FilterDisplayTest, CursorMovesOnWhenItsSpectrumIsSwitchedOff) {
    // The radios start with only the unfiltered spectrum on; switch all on.
    Block blk(10, 6, 1);
    filter_display(&blk.b, 1e-11);
    ui::SimulateCommit(S(), SEL_PANEL_DISP_FILT, 1);
    ui::SimulateCommit(S(), SEL_PANEL_DISP_PWJ, 1);
    EXPECT_EQ(Markers(), 0b001);
    struct Step {
        int radio, value, markers;
    };
    // Off from the unfiltered: the filtered, then the third; from the third:
    // the filtered, then the unfiltered.
    const Step steps[] = {
        {SEL_PANEL_DISP_UNFILT, 0, 0b010}, {SEL_PANEL_DISP_FILT, 0, 0b100},
        {SEL_PANEL_DISP_UNFILT, 1, 0b100}, {SEL_PANEL_DISP_PWJ, 0, 0b001},
        {SEL_PANEL_DISP_FILT, 1, 0b001},   {SEL_PANEL_DISP_UNFILT, 0, 0b010},
        {SEL_PANEL_DISP_PWJ, 1, 0b010},    {SEL_PANEL_DISP_FILT, 0, 0b100},
    };
    for (const Step& s : steps) {
        ui::SimulateCommit(S(), s.radio, s.value);
        EXPECT_EQ(Markers(), s.markers) << s.radio << " " << s.value;
        EXPECT_EQ(Cursors(), 1);
    }
    // The third spectrum's own step: bin 3 at 6 MHz.
    TypeCursor(6.2);
    EXPECT_NEAR(Num(C(), CTRL_PANEL_CRS_X), 6.0, 1e-12);
    // A spectrum switched off dims its values.
    EXPECT_EQ(Attr(S(), SEL_PANEL_FILT_MAX, ui::Attr::Dimmed), 1);
    EXPECT_EQ(Attr(S(), SEL_PANEL_PWJ_MAX, ui::Attr::Dimmed), 0);
    // All off: no cursor, the cursor controls dimmed; on again: it comes back.
    ui::SimulateCommit(S(), SEL_PANEL_DISP_PWJ, 0);
    EXPECT_EQ(Cursors(), 0);
    EXPECT_EQ(Markers(), 0);
    for (int id : {CTRL_PANEL_CRS_X, CTRL_PANEL_CRS_Y, CTRL_PANEL_CRS_X_LAB, CTRL_PANEL_CRS_Y_LAB})
        EXPECT_EQ(Attr(C(), id, ui::Attr::Dimmed), 1);
    ui::SimulateCommit(S(), SEL_PANEL_DISP_FILT, 1);
    EXPECT_EQ(Cursors(), 1);
    EXPECT_EQ(Markers(), 0b010);
    EXPECT_EQ(Attr(C(), CTRL_PANEL_CRS_X, ui::Attr::Dimmed), 0);
}

// The test start lets go of the spectra drawn (copies of the record's
// size, which the next run's blocks should find free) and of their block,
// which the next run replaces: no plot is left, and a radio switched then
// reads no block. The next run draws as before.
TEST_F(FilterDisplayTest, ReleaseLeavesNoPlotAndNoBlock) {
    const auto plots = [&] {
        int n = -1;
        ui::GetNumPlots(F(), FILT_PANEL_FILTER_GRAPH, n);
        return n;
    };
    auto blk = std::make_unique<Block>(10, 6, 1);
    filter_display(&blk->b, 1e-11);
    EXPECT_EQ(plots(), 3);
    filter_release();
    blk.reset();
    EXPECT_EQ(plots(), 0);
    ui::SimulateCommit(S(), SEL_PANEL_DISP_FILT, 1);
    ui::SimulateCommit(S(), SEL_PANEL_DISP_PWJ, 1);
    EXPECT_EQ(plots(), 0);
    Block next(12, 0, 0);
    filter_display(&next.b, 1e-11);
    EXPECT_EQ(plots(), 2);
}

TEST_F(FilterDisplayTest, TypedAxesRestoreZoomAndPan) {
    Block blk(40, 0, 1);
    filter_display(&blk.b, 1e-11);
    const auto x = Range(ui::Axis::X), y = Range(ui::Axis::Y);
    // Inverted or empty, and not above 0: refused, the axis keeps its range.
    struct Case {
        int lo, hi;
        double a, b;
        const char* message;
    };
    const Case cases[] = {
        {CTRL_PANEL_X_MIN, CTRL_PANEL_X_MAX, 5, 5, "X Min must be less than X Max."},
        {CTRL_PANEL_X_MIN, CTRL_PANEL_X_MAX, 0, 5, "X Min must be above 0."},
        {CTRL_PANEL_Y_MIN, CTRL_PANEL_Y_MAX, 2e-12, 1e-12, "Y Min must be lless than Y Max."},
        {CTRL_PANEL_Y_MIN, CTRL_PANEL_Y_MAX, -1e-12, 1e-12, "Y Min must be above 0."},
    };
    for (const Case& c : cases) {
        ui::SetCtrlVal(C(), c.lo, c.a);
        ui::SimulateCommit(C(), c.hi, c.b);
        EXPECT_EQ(Popups(c.message), 1) << c.message;
        EXPECT_EQ(Range(ui::Axis::X), x) << c.message;
        EXPECT_EQ(Range(ui::Axis::Y), y) << c.message;
        ui::SimulateCommit(C(), CTRL_PANEL_RESTORE);
    }
    // Valid pairs apply.
    ui::SetCtrlVal(C(), CTRL_PANEL_X_MIN, 2e6);
    ui::SimulateCommit(C(), CTRL_PANEL_X_MAX, 8e6);
    EXPECT_EQ(Range(ui::Axis::X), std::make_pair(2e6, 8e6));
    // RESTORE: the defaults, in the graph and the numerics.
    ui::SimulateCommit(C(), CTRL_PANEL_RESTORE);
    EXPECT_EQ(Range(ui::Axis::X), x);
    EXPECT_EQ(Num(C(), CTRL_PANEL_X_MIN), x.first);
    EXPECT_EQ(Num(C(), CTRL_PANEL_X_MAX), x.second);
    // Zoom and pan change the axes; the numerics follow.
    for (ui::Event e : {ui::Event::Zoom, ui::Event::Pan}) {
        const double lo = e == ui::Event::Zoom ? 3e6 : 4e6;
        ui::SetAxisScalingMode(F(), FILT_PANEL_FILTER_GRAPH, ui::Axis::X, ui::ScaleMode::Manual, lo,
                               lo * 4);
        ui::SetAxisScalingMode(F(), FILT_PANEL_FILTER_GRAPH, ui::Axis::Y, ui::ScaleMode::Manual,
                               lo * 1e-18, lo * 1e-17);
        ui::SimulateEvent(F(), FILT_PANEL_FILTER_GRAPH, e);
        EXPECT_EQ(Num(C(), CTRL_PANEL_X_MIN), lo);
        EXPECT_EQ(Num(C(), CTRL_PANEL_X_MAX), lo * 4);
        EXPECT_EQ(Num(C(), CTRL_PANEL_Y_MAX), lo * 1e-17);
    }
}

TEST_F(FilterDisplayTest, SizingKeepsTheMinimumAndMovesTheChildren) {
    Block blk(10, 0, 1);
    filter_display(&blk.b, 1e-11);
    auto panel = [](int p) {
        ui::Rect r;
        ui::GetPanelAttribute(p, ui::PanelAttr::Top, r.top);
        ui::GetPanelAttribute(p, ui::PanelAttr::Left, r.left);
        ui::GetPanelAttribute(p, ui::PanelAttr::Height, r.height);
        ui::GetPanelAttribute(p, ui::PanelAttr::Width, r.width);
        return r;
    };
    const ui::Rect designed = panel(F()), sel = panel(S()), ctrl = panel(C());
    const int gh = Attr(F(), FILT_PANEL_FILTER_GRAPH, ui::Attr::Height),
              gw = Attr(F(), FILT_PANEL_FILTER_GRAPH, ui::Attr::Width);
    EXPECT_EQ(sel.top + sel.height, designed.height);
    EXPECT_EQ(ctrl.left, sel.width);
    // Smaller than designed, gripping the top-left corner: the minimum, the
    // gripped edges moved back.
    ui::SimulatePanelSizing(
        F(), ui::kEdgeLeft | ui::kEdgeTop,
        {designed.top + 50, designed.left + 80, designed.height - 50, designed.width - 80});
    ui::Rect r = panel(F());
    EXPECT_EQ(r.height, designed.height);
    EXPECT_EQ(r.width, designed.width);
    EXPECT_EQ(r.top, designed.top);
    EXPECT_EQ(r.left, designed.left);
    // Larger: the graph grows with it, the children move to the new bottom
    // and the control panel reaches the right edge.
    ui::SimulatePanelSizing(
        F(), ui::kEdgeRight | ui::kEdgeBottom,
        {designed.top, designed.left, designed.height + 100, designed.width + 200});
    EXPECT_EQ(Attr(F(), FILT_PANEL_FILTER_GRAPH, ui::Attr::Height), gh + 100);
    EXPECT_EQ(Attr(F(), FILT_PANEL_FILTER_GRAPH, ui::Attr::Width), gw + 200);
    EXPECT_EQ(panel(S()).top, sel.top + 100);
    EXPECT_EQ(panel(C()).top, ctrl.top + 100);
    EXPECT_EQ(panel(C()).left + panel(C()).width, designed.width + 200);
}

TEST_F(FilterDisplayTest, TracesInTheirColoursOnBlack) {
    Block blk(200, 100, 1);
    filter_display(&blk.b, 1e-11);
    ui::SimulateCommit(S(), SEL_PANEL_DISP_FILT, 1);
    ui::SimulateCommit(S(), SEL_PANEL_DISP_PWJ, 1);
    // No cursor over the traces.
    ui::SimulateCommit(C(), CTRL_PANEL_CRS_X, 0.0);
    ui::Bitmap bmp;
    ASSERT_EQ(ui::GetCtrlDisplayBitmap(F(), FILT_PANEL_FILTER_GRAPH, false, bmp), 0);
    ui::GraphTextLayout layout;
    ASSERT_EQ(ui::GetGraphTextLayout(F(), FILT_PANEL_FILTER_GRAPH, layout), 0);
    std::map<ui::Color, int> counts;
    const auto& a = layout.plot;
    for (int y = int(a.top) + 2; y < int(a.top + a.height) - 2; ++y)
        for (int x = int(a.left) + 2; x < int(a.left + a.width) - 2; ++x) ++counts[bmp.pixel(x, y)];
    EXPECT_GT(counts[0x000000], int(a.width * a.height / 2));  // the plot area is black
    for (ui::Color c : {0xFFFF00, 0xFF0000, 0x00FFFF}) EXPECT_GT(counts[c], 20) << std::hex << c;
}

TEST_F(FilterDisplayTest, PanelThatWillNotLoadIsReportedAndRetried) {
    Block blk(10, 0, 1);
    DropPanelDefinitionForTest("filter_display", SEL_PANEL);
    RegisterProgramPanels();
    filter_display(&blk.b, 1e-11);
    EXPECT_EQ(F(), -1);
    int popups = 0;
    for (const auto& r : ui::PopupLog())
        popups +=
            r.title == "Filter Display Error" && r.text == "Error creating filter display panel.";
    EXPECT_EQ(popups, 1);
    DropPanelDefinitionForTest("", 0);
    RegisterProgramPanels();
    filter_display(&blk.b, 1e-11);
    EXPECT_GT(F(), 0);
    // The close button hides it.
    filter_show();
    ui::SimulateCommit(F(), FILT_PANEL_CLOSE);
    int visible = 1;
    ui::GetPanelAttribute(F(), ui::PanelAttr::Visible, visible);
    EXPECT_EQ(visible, 0);
}

}  // namespace
