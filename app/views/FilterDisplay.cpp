/*
 * Shows up to three jitter spectra from a VelkJitterSpectrumBlock on a log-log graph: unfiltered,
 * filtered, and a third one that is either random or pulse-width jitter. Everything goes through
 * one shared FilterState, which holds the three panel handles, the borrowed block, the plot ids
 * and the cursor. filter_display loads the panels and then draws. The draw replots every spectrum,
 * works out decade-aligned axis ranges and gives the cursor to the first spectrum that can carry
 * it. The callbacks then keep the plots, cursor readouts and axis numerics in step. Every entry
 * point first checks filter_loaded, so a panel that was discarded elsewhere is reloaded rather
 * than used.
 */
#include "views/FilterDisplay.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "GenerateReport.hpp"
#include "corvane/ui/graph.hpp"
#include "ui/filter_display.hpp"

namespace corvane::app {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_filter;

constexpr int kSpectra = 3;
constexpr const char* kSetAxesTitle = "Filter Plot Set Axes";

struct SpectrumCtrls {
    int radio, max, freq, unit, marker;
};
// Row k holds spectrum k's controls on the selection panel, in the order unfiltered, filtered,
// third. display_select_callback finds k by matching the committed radio against this table.
constexpr SpectrumCtrls kSel[kSpectra] = {
    {SEL_PANEL_DISP_UNFILT, SEL_PANEL_UNFILT_MAX, SEL_PANEL_UNFILT_FREQ, SEL_PANEL_UNFILT_LAB,
     SEL_PANEL_UNFILT_IND},
    {SEL_PANEL_DISP_FILT, SEL_PANEL_FILT_MAX, SEL_PANEL_FILT_FREQ, SEL_PANEL_FILT_LAB,
     SEL_PANEL_FILT_IND},
    {SEL_PANEL_DISP_PWJ, SEL_PANEL_PWJ_MAX, SEL_PANEL_PWJ_FREQ, SEL_PANEL_PWJ_LAB,
     SEL_PANEL_PWJ_IND},
};
// Plot colour of spectrum k, in the same order as kSel.
constexpr Color kColors[kSpectra] = {0xFFFF00, 0xFF0000, 0x00FFFF};
// Where the cursor goes when its spectrum is switched off, per spectrum.
constexpr int kNextCursor[kSpectra][2] = {{1, 2}, {0, 2}, {1, 0}};

// One spectrum of the block; absent: null values, minimum 1 and maximum 0.
struct Spectrum {
    const double* values = nullptr;
    std::uint32_t bins = 0;
    double step = 0, minimum = 1.0, maximum = 0.0, peakFreq = 0;
};
// Spectra 0 and 1 share ulNumBins and dFreqStep; any k other than 0 or 1 reads the third spectrum
// with its own bin count and step. A null array or zero bins returns the absent Spectrum, so
// callers can test values or bins alone.
Spectrum spectrum_of(const VelkJitterSpectrumBlock& b, int k) {
    Spectrum s;
    switch (k) {
        case 0:
            s = {b.pdSpectrum1,   b.ulNumBins,     b.dFreqStep,
                 b.dSpectrum1Min, b.dSpectrum1Max, b.dSpectrum1PeakFreq};
            break;
        case 1:
            s = {b.pdSpectrum2,   b.ulNumBins,     b.dFreqStep,
                 b.dSpectrum2Min, b.dSpectrum2Max, b.dSpectrum2PeakFreq};
            break;
        default:
            s = {b.pdSpectrum3,   b.ulNumBins3,    b.dFreqStep3,
                 b.dSpectrum3Min, b.dSpectrum3Max, b.dSpectrum3PeakFreq};
            break;
    }
    if (!s.values || s.bins == 0) return Spectrum{};
    return s;
}

// plots[k] is -1 while spectrum k has no plot, and cursorPlot is -1 while no cursor is shown.
// block is not owned: it points into the caller's results.
struct FilterState {
    int filt = -1, sel = -1, ctrl = -1;
    const VelkJitterSpectrumBlock* block = nullptr;
    int plots[kSpectra] = {-1, -1, -1};
    int cursorPlot = -1;  // the spectrum the cursor follows
    Color cursorColor = kWhite;
    // Overwritten by each draw and read back by filter_restore_axes.
    double xMin = 1e6, xMax = 1e7, yMin = 1e-14, yMax = 1e-11;
    // Taken from the panel as designed at its first load.
    int minHeight = 0, minWidth = 0, graphDh = 0, graphDw = 0;
};
FilterState& fs() {
    static FilterState st;
    return st;
}

// The panel counts as loaded only while its title can still be read. Once it cannot, the whole
// state goes back to defaults, block and cursor included, so the next call reloads instead of
// reusing stale handles.
bool filter_loaded() {
    auto& st = fs();
    Value title;
    if (st.filt > 0 && GetPanelAttribute(st.filt, PanelAttr::Title, title) >= 0) return true;
    st = FilterState{};
    return false;
}

// on starts at 0, so a failed read counts as switched off.
int radio_on(int k) {
    int on = 0;
    GetCtrlVal(fs().sel, kSel[k].radio, on);
    return on;
}

// A spectrum the cursor may follow: plotted, shown and of at least 2 bins.
bool can_carry_cursor(int k, bool mustBeShown) {
    const auto& st = fs();
    // k is guarded only below 0; the callers pass cursorPlot, a kNextCursor entry or a radio
    // index, all in -1..2.
    if (k < 0 || st.plots[k] < 0 || !st.block) return false;
    if (spectrum_of(*st.block, k).bins < 2) return false;
    return !mustBeShown || radio_on(k);
}

// Copies each manually scaled axis's range into its pair of numerics (a = 0 is X, a = 1 is Y). An
// autoscaled axis leaves its numerics as they were.
void filter_show_axis_range() {
    const auto& st = fs();
    constexpr int ids[2][2] = {{CTRL_PANEL_X_MIN, CTRL_PANEL_X_MAX},
                               {CTRL_PANEL_Y_MIN, CTRL_PANEL_Y_MAX}};
    for (int a = 0; a < 2; ++a) {
        ScaleMode mode;
        double lo = 0, hi = 0;
        GetAxisScalingMode(st.filt, FILT_PANEL_FILTER_GRAPH, a == 0 ? Axis::X : Axis::Y, mode, lo,
                           hi);
        if (mode != ScaleMode::Manual) continue;
        SetCtrlVal(st.ctrl, ids[a][0], lo);
        SetCtrlVal(st.ctrl, ids[a][1], hi);
    }
}

// Puts back the ranges worked out by the last draw and shows them in the numerics.
void filter_restore_axes() {
    const auto& st = fs();
    SetAxisScalingMode(st.filt, FILT_PANEL_FILTER_GRAPH, Axis::X, ScaleMode::Manual, st.xMin,
                       st.xMax);
    SetAxisScalingMode(st.filt, FILT_PANEL_FILTER_GRAPH, Axis::Y, ScaleMode::Manual, st.yMin,
                       st.yMax);
    filter_show_axis_range();
}

void filter_set_cursor(int cursor, double frequency) {
    const auto& st = fs();
    // Writes the snapped bin's frequency in MHz and its value multiplied by 1e12 to the readouts,
    // then moves the graph cursor there.
    if (!can_carry_cursor(st.cursorPlot, false)) return;
    const Spectrum s = spectrum_of(*st.block, st.cursorPlot);
    // Bin k sits at k x step; past the last bin the last, below bin 1 bin 1.
    const double at = std::trunc(frequency / s.step + 0.5);
    std::uint32_t k = 1;
    if (at >= double(s.bins))
        k = s.bins - 1;
    else if (at >= 1)
        k = std::uint32_t(at);
    const double y = s.values[k];
    SetCtrlVal(st.ctrl, CTRL_PANEL_CRS_X, double(k) * s.step / 1e6);
    SetCtrlVal(st.ctrl, CTRL_PANEL_CRS_Y, y / 1e-12);
    SetGraphCursor(st.filt, FILT_PANEL_FILTER_GRAPH, cursor, double(k) * s.step, y);
}

// Re-snaps the active cursor to the frequency typed in the X readout, and does nothing while the
// graph has no cursor. An active-cursor query that yields 0 or less falls back to cursor 1.
void filter_cursor_readout() {
    const auto& st = fs();
    if (st.cursorPlot < 0) return;
    int cursors = 0;
    GetCtrlAttribute(st.filt, FILT_PANEL_FILTER_GRAPH, Attr::NumCursors, cursors);
    if (cursors < 1) return;
    int active = 1;
    GetActiveGraphCursor(st.filt, FILT_PANEL_FILTER_GRAPH, active);
    double mhz = 0;
    GetCtrlVal(st.ctrl, CTRL_PANEL_CRS_X, mhz);
    filter_set_cursor(active > 0 ? active : 1, mhz * 1e6);
}

void dim_cursor_controls(bool dimmed) {
    const int c = fs().ctrl;
    for (int id : {CTRL_PANEL_CRS_X, CTRL_PANEL_CRS_Y, CTRL_PANEL_CRS_X_LAB, CTRL_PANEL_CRS_Y_LAB})
        SetCtrlAttribute(c, id, Attr::Dimmed, dimmed ? 1 : 0);
}

void filter_update_cursors() {
    auto& st = fs();
    const int g = FILT_PANEL_FILTER_GRAPH;
    // With no spectrum to follow, the cursor's colour is saved before the cursors are removed, so
    // a later cursor comes back in the same colour. The readouts are then dimmed and every marker
    // hidden.
    if (st.cursorPlot < 0) {
        int cursors = 0;
        GetCtrlAttribute(st.filt, g, Attr::NumCursors, cursors);
        if (cursors > 0) {
            Value colour;
            if (GetCursorAttribute(st.filt, g, 1, CursorAttr::Color, colour) >= 0)
                st.cursorColor = Color(colour.number());
        }
        SetCtrlAttribute(st.filt, g, Attr::NumCursors, 0);
        dim_cursor_controls(true);
        for (const auto& s : kSel) SetCtrlAttribute(st.sel, s.marker, Attr::Visible, 0);
        return;
    }
    // The X readout steps one bin at a time in MHz. Only the followed spectrum's marker shows, and
    // the new cursor is snapped to the X readout.
    const Spectrum s = spectrum_of(*st.block, st.cursorPlot);
    SetCtrlAttribute(st.ctrl, CTRL_PANEL_CRS_X, Attr::Increment, s.step / 1e6);
    SetCtrlAttribute(st.filt, g, Attr::NumCursors, 1);
    SetCursorAttribute(st.filt, g, 1, CursorAttr::Color, double(st.cursorColor));
    dim_cursor_controls(false);
    for (int k = 0; k < kSpectra; ++k)
        SetCtrlAttribute(st.sel, kSel[k].marker, Attr::Visible, k == st.cursorPlot ? 1 : 0);
    filter_cursor_readout();
}

// Loads the three panels when needed (0 when the main one cannot be had),
// or clears the graph; then the title and the third radio's label.
bool filter_load_panels(const std::string* title, int kind3) {
    auto& st = fs();
    if (!filter_loaded()) {
        st.filt = LoadPanel(0, "filter_display", FILT_PANEL);
        if (st.filt > 0) {
            st.sel = LoadPanel(st.filt, "filter_display", SEL_PANEL);
            st.ctrl = LoadPanel(st.filt, "filter_display", CTRL_PANEL);
            // A missing child discards the main panel as well, so a partial set of panels is not
            // kept.
            if (st.sel <= 0 || st.ctrl <= 0) {
                DiscardPanel(st.filt);  // the children go with it
                st.filt = -1;
            }
        }
        if (st.filt <= 0) {
            st = FilterState{};
            ReportFailure("Filter Display Error", "Error creating filter display panel.", 0,
                          nullptr);
            return false;
        }
        // The minimum size and the graph's margins are measured only here, at first load;
        // filter_set_size and the sizing callback rely on them.
        int h = 0, w = 0, gh = 0, gw = 0, sh = 0, sw = 0, ch = 0;
        GetPanelAttribute(st.filt, PanelAttr::Height, h);
        GetPanelAttribute(st.filt, PanelAttr::Width, w);
        GetCtrlAttribute(st.filt, FILT_PANEL_FILTER_GRAPH, Attr::Height, gh);
        GetCtrlAttribute(st.filt, FILT_PANEL_FILTER_GRAPH, Attr::Width, gw);
        GetPanelAttribute(st.sel, PanelAttr::Height, sh);
        GetPanelAttribute(st.sel, PanelAttr::Width, sw);
        GetPanelAttribute(st.ctrl, PanelAttr::Height, ch);
        st.minHeight = h;
        st.minWidth = w;
        st.graphDh = h - gh;
        st.graphDw = w - gw;
        SetCtrlAttribute(st.filt, FILT_PANEL_FILTER_GRAPH, Attr::XLogScale, 1);
        SetCtrlAttribute(st.filt, FILT_PANEL_FILTER_GRAPH, Attr::YLogScale, 1);
        SetCtrlAttribute(st.filt, FILT_PANEL_FILTER_GRAPH, Attr::LegendVisible, 1);
        // The selection panel goes to the bottom-left corner and the control panel to the bottom,
        // just right of it.
        SetPanelPos(st.sel, h - sh, 0);
        SetPanelPos(st.ctrl, h - ch, sw);
        DisplayPanel(st.sel);
        DisplayPanel(st.ctrl);
    } else {
        DeleteGraphPlot(st.filt, FILT_PANEL_FILTER_GRAPH, -1);
        // Every plot went, the third with the first two.
        std::fill(std::begin(st.plots), std::end(st.plots), -1);
    }
    if (title) SetPanelAttribute(st.filt, PanelAttr::Title, *title);
    SetCtrlAttribute(st.sel, SEL_PANEL_DISP_PWJ, Attr::LabelText,
                     kind3 ? "Random Jitter" : "Pulse Width Jitter");
    return true;
}

// A null block redraws the last block kept. The panels are reloaded or cleared first, so every
// spectrum is replotted from scratch, and refresh is held off until the end so the graph repaints
// once.
void filter_draw_display(const VelkJitterSpectrumBlock* block) {
    auto& st = fs();
    if (block) st.block = block;
    if (!st.block) return;
    const VelkJitterSpectrumBlock& b = *st.block;
    if (!filter_load_panels(nullptr, b.iSpectrum3Kind)) return;
    const int p = st.filt, g = FILT_PANEL_FILTER_GRAPH;
    SetCtrlAttribute(p, g, Attr::RefreshGraph, 0);
    SetCtrlAttribute(p, g, Attr::PlotBgColor, kBlack);
    const std::string legends[kSpectra] = {
        "Unfiltered Phase Jitter", "Filtered Phase Jitter",
        b.iSpectrum3Kind ? "Random Jitter" : "Pulse Width Jitter"};
    double smallest = HUGE_VAL, largest = -HUGE_VAL, lastFreq = 0, cursorFreq = 0;
    // The cursor goes to the first spectrum, in order 0..2, that plots with at least 2 bins,
    // whether or not its radio is on. It starts at that spectrum's peak frequency.
    st.cursorPlot = -1;
    for (int k = 0; k < kSpectra; ++k) {
        const Spectrum s = spectrum_of(b, k);
        // Absent spectra add minimum 1 and maximum 0, so smallest stays at most 1 and largest at
        // least 0.
        smallest = std::min(smallest, s.minimum);
        largest = std::max(largest, s.maximum);
        SetCtrlAttribute(st.sel, kSel[k].radio, Attr::Dimmed, s.values ? 0 : 1);
        // A spectrum this run did not give keeps no earlier run's figures.
        for (int id : {kSel[k].max, kSel[k].freq, kSel[k].unit})
            SetCtrlAttribute(st.sel, id, Attr::Dimmed, s.values && radio_on(k) ? 0 : 1);
        SetCtrlVal(st.sel, kSel[k].max, 0.0);
        SetCtrlVal(st.sel, kSel[k].freq, 0.0);
        st.plots[k] = -1;
        if (!s.values) continue;
        // Bin j is drawn at (j + 1) x step.
        st.plots[k] =
            PlotWaveform(p, g, std::span<const double>(s.values, s.bins), 1, 0, s.step, s.step,
                         PlotStyle::ThinLine, PointStyle::None, LineStyle::Solid, 1, kColors[k]);
        if (st.plots[k] <= 0) {
            st.plots[k] = -1;
            continue;
        }
        SetPlotAttribute(p, g, st.plots[k], PlotAttr::LegendText, legends[k]);
        SetPlotAttribute(p, g, st.plots[k], PlotAttr::Visible, radio_on(k));
        SetCtrlVal(st.sel, kSel[k].max, s.maximum * 1e12);
        SetCtrlVal(st.sel, kSel[k].freq, s.peakFreq * 1e-6);
        lastFreq = std::max(lastFreq, double(s.bins - 1) * s.step);
        if (st.cursorPlot < 0 && s.bins >= 2) {
            st.cursorPlot = k;
            cursorFreq = s.peakFreq;
        }
    }
    // Y spans whole decades. A largest of 3.2e-12 gives ceil(-11.49) = -11, so yMax is 1e-11; a
    // smallest of 4e-15 gives floor(-14.4) = -15, so yMin is 1e-15. A largest of 0 gives yMax 0,
    // which falls back to 10.
    st.yMax = std::pow(10.0, std::ceil(std::log10(largest)));
    if (!(st.yMax > 0) || !std::isfinite(st.yMax)) st.yMax = 10;  // nothing to range
    st.yMin = smallest > 0 ? std::pow(10.0, std::floor(std::log10(smallest))) : st.yMax / 1000;
    if (!(st.yMin < st.yMax)) st.yMin = st.yMax / 1000;
    // X starts at 1 MHz and ends at the highest last-bin frequency among the plotted spectra. If
    // that is not above 1 MHz, it ends at 10 MHz.
    st.xMin = 1e6;
    st.xMax = lastFreq > st.xMin ? lastFreq : st.xMin * 10;
    filter_restore_axes();
    // The starting frequency goes in through the X readout, which filter_update_cursors then snaps
    // to a bin.
    SetCtrlVal(st.ctrl, CTRL_PANEL_CRS_X, cursorFreq / 1e6);
    filter_update_cursors();
    SetCtrlAttribute(p, g, Attr::RefreshGraph, 1);
}

// Reads one pair of axis numerics: true with the pair when it is usable,
// otherwise the reason is reported and the axis keeps its range.
bool read_axis_pair(int minId, int maxId, const char* inverted, const char* notPositive, double& lo,
                    double& hi) {
    // Order is tested before sign. Lo 5 with hi 2 reports the inverted text, and lo 0 with hi 10
    // the not-positive one. A NaN in either bound fails the first test. Both bounds must be above
    // 0 because both axes are logarithmic.
    const int c = fs().ctrl;
    GetCtrlVal(c, minId, lo);
    GetCtrlVal(c, maxId, hi);
    const char* fault = !(hi > lo) ? inverted : !(lo > 0) ? notPositive : nullptr;
    if (!fault) return true;
    ReportFailure(kSetAxesTitle, fault, 0, nullptr);
    return false;
}

// Each axis is applied on its own, so a good X range takes effect even when Y is refused. The
// cursor is re-snapped only when both ranges were accepted.
void filter_apply_axes() {
    const auto& st = fs();
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    const bool xOk =
        read_axis_pair(CTRL_PANEL_X_MIN, CTRL_PANEL_X_MAX, "X Min must be less than X Max.",
                       "X Min must be above 0.", x0, x1);
    if (xOk)
        SetAxisScalingMode(st.filt, FILT_PANEL_FILTER_GRAPH, Axis::X, ScaleMode::Manual, x0, x1);
    const bool yOk =
        read_axis_pair(CTRL_PANEL_Y_MIN, CTRL_PANEL_Y_MAX, "Y Min must be lless than Y Max.",
                       "Y Min must be above 0.", y0, y1);
    if (yOk)
        SetAxisScalingMode(st.filt, FILT_PANEL_FILTER_GRAPH, Axis::Y, ScaleMode::Manual, y0, y1);
    if (xOk && yOk) filter_cursor_readout();
}

}  // namespace

void filter_display(const VelkJitterSpectrumBlock* block, double sampleInterval) {
    (void)sampleInterval;
    if (!block) return;
    // The title depends only on whether a third spectrum with bins exists.
    const bool third = block->ulNumBins3 > 0 && block->pdSpectrum3;
    const char* kind = !third                  ? "Phase"
                       : block->iSpectrum3Kind ? "Phase and Random"
                                               : "Phase and Pulse Width";
    const std::string title = std::string(kind) + " Jitter Magnitude in the Frequency Domain";
    // The panels are loaded here with the title; the load inside the draw then only clears the
    // graph and relabels the radio.
    if (!filter_load_panels(&title, block->iSpectrum3Kind)) return;
    filter_draw_display(block);
}

// The panel stays loaded and only the block, cursor and plots go. A later
// filter_draw_display(nullptr) therefore draws nothing until a new block arrives.
void filter_release() {
    auto& st = fs();
    st.block = nullptr;
    st.cursorPlot = -1;
    std::fill(std::begin(st.plots), std::end(st.plots), -1);
    if (filter_loaded()) DeleteGraphPlot(st.filt, FILT_PANEL_FILTER_GRAPH, -1);
}

void filter_show() {
    if (filter_loaded()) DisplayPanel(fs().filt);
}

void filter_hide() {
    if (filter_loaded()) HidePanel(fs().filt);
}

// Each handle query validates the panel first, so a panel discarded elsewhere reports -1.
int FilterDisplayHandle() { return filter_loaded() ? fs().filt : -1; }
int FilterSelHandle() { return filter_loaded() ? fs().sel : -1; }
int FilterCtrlHandle() { return filter_loaded() ? fs().ctrl : -1; }

// The graph keeps the margins measured at first load and never drops below 1 pixel. Both children
// stay pinned to the bottom edge. The control panel keeps its left position and stretches to the
// right edge, and its decoration keeps its left inset on both sides.
void filter_set_size(int height, int width) {
    if (!filter_loaded()) return;
    const auto& st = fs();
    SetCtrlAttribute(st.filt, FILT_PANEL_FILTER_GRAPH, Attr::Height,
                     std::max(height - st.graphDh, 1));
    SetCtrlAttribute(st.filt, FILT_PANEL_FILTER_GRAPH, Attr::Width,
                     std::max(width - st.graphDw, 1));
    int sh = 0, ch = 0, cl = 0, dl = 0, gh = 0;
    GetPanelAttribute(st.sel, PanelAttr::Height, sh);
    GetPanelAttribute(st.ctrl, PanelAttr::Height, ch);
    GetPanelAttribute(st.ctrl, PanelAttr::Left, cl);
    SetPanelPos(st.sel, height - sh, 0);
    SetPanelPos(st.ctrl, height - ch, cl);
    SetPanelAttribute(st.ctrl, PanelAttr::Width, std::max(width - cl, 1));
    GetCtrlAttribute(st.ctrl, CTRL_PANEL_DECORATION, Attr::Left, dl);
    SetCtrlAttribute(st.ctrl, CTRL_PANEL_DECORATION, Attr::Width, std::max(width - cl - 2 * dl, 1));
    // The close button stays just above the children, at the right edge.
    GetCtrlAttribute(st.filt, FILT_PANEL_CLOSE, Attr::Height, gh);
    int bw = 0;
    GetCtrlAttribute(st.filt, FILT_PANEL_CLOSE, Attr::Width, bw);
    SetCtrlAttribute(st.filt, FILT_PANEL_CLOSE, Attr::Top, height - ch - gh - 4);
    SetCtrlAttribute(st.filt, FILT_PANEL_CLOSE, Attr::Left, width - bw - 10);
}

// While the user resizes, the rectangle is held to at least the first-load size. If the top or
// left edge is being dragged, that edge is moved back so the opposite edge stays put. For example,
// with a minimum height of 400 dragged to 350 by the top, top moves up 50 and height becomes 400.
CORVANE_PANEL_CALLBACK(filter_panel_callback) {
    (void)callbackData, (void)eventData2;
    const auto& st = fs();
    if (event == Event::Sizing && filter_loaded()) {
        Rect r;
        if (GetSizingRect(panel, r) < 0) return 0;
        if (r.height < st.minHeight) {
            if (eventData1 & kEdgeTop) r.top -= st.minHeight - r.height;
            r.height = st.minHeight;
        }
        if (r.width < st.minWidth) {
            if (eventData1 & kEdgeLeft) r.left -= st.minWidth - r.width;
            r.width = st.minWidth;
        }
        SetSizingRect(panel, r);
    } else if (event == Event::SizeChanged) {
        int h = 0, w = 0;
        GetPanelAttribute(panel, PanelAttr::Height, h);
        GetPanelAttribute(panel, PanelAttr::Width, w);
        filter_set_size(h, w);
    } else if (event == Event::Close) {
        // Closing only hides the panel, so its handles stay valid for the next show.
        filter_hide();
    }
    return 0;
}

CORVANE_CTRL_CALLBACK(filter_display_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData2;
    if (!filter_loaded()) return 0;
    const auto& st = fs();
    // eventData1 is the number of the cursor that moved. Its new x is snapped to a bin and the
    // readouts follow.
    if (event == Event::ValueChanged && eventData1 > 0 && st.cursorPlot >= 0) {
        double x = 0, y = 0;
        if (GetGraphCursor(st.filt, FILT_PANEL_FILTER_GRAPH, eventData1, x, y) >= 0)
            filter_set_cursor(eventData1, x);
    } else if (event == Event::Zoom || event == Event::Pan) {
        // Zooming or panning changes the ranges, so the numerics are refreshed to match.
        filter_show_axis_range();
    }
    return 0;
}

CORVANE_CTRL_CALLBACK(display_select_callback) {
    (void)panel, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != Event::Commit || !filter_loaded()) return 0;
    auto& st = fs();
    int k = 0;
    while (k < kSpectra && kSel[k].radio != control) ++k;
    // A control that is none of the three radios is ignored.
    if (k == kSpectra) return 0;
    const int on = radio_on(k);
    if (st.plots[k] > 0)
        SetPlotAttribute(st.filt, FILT_PANEL_FILTER_GRAPH, st.plots[k], PlotAttr::Visible, on);
    for (int id : {kSel[k].max, kSel[k].freq, kSel[k].unit})
        SetCtrlAttribute(st.sel, id, Attr::Dimmed, on ? 0 : 1);
    // Switching off the followed spectrum hands the cursor to the first of its two fallbacks in
    // kNextCursor that can carry it and is shown; spectrum 1, for example, tries 0 and then 2. If
    // neither qualifies, the cursor is removed. A spectrum switched on takes the cursor only when
    // no spectrum holds it.
    if (!on && st.cursorPlot == k) {
        st.cursorPlot = -1;
        for (int next : kNextCursor[k])
            if (can_carry_cursor(next, true)) {
                st.cursorPlot = next;
                break;
            }
        filter_update_cursors();
    } else if (on && st.cursorPlot < 0 && can_carry_cursor(k, true)) {
        st.cursorPlot = k;
        filter_update_cursors();
    }
    return 0;
}

CORVANE_CTRL_CALLBACK(set_axis_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == Event::Commit && filter_loaded()) filter_apply_axes();
    return 0;
}

CORVANE_CTRL_CALLBACK(restore_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == Event::Commit && filter_loaded()) filter_restore_axes();
    return 0;
}

CORVANE_CTRL_CALLBACK(crs_set_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    // Both typing and committing re-snap the cursor to the readout's frequency.
    if ((event == Event::Commit || event == Event::ValueChanged) && filter_loaded())
        filter_cursor_readout();
    return 0;
}

CORVANE_CTRL_CALLBACK(filter_close_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    // Hides rather than discards, like the panel's own close.
    if (event == Event::Commit) filter_hide();
    return 0;
}

}  // namespace corvane::app
