/*
 * Draws the eye panels' graphs: the rail bands, the mask and the worst traces of the last run.
 * limits_for_panel clears a panel's graph and draws the bands, then plot_template_mask draws the
 * mask as a full polygon or as two height bars, depending on the panel's toggle. The mask's plot
 * ids are kept per panel in MaskPlots, so the toggle redraws only the mask. Each view button goes
 * through on_commit to view_eyes, which redraws the limits and then plots the trace kinds
 * first..last that trace_of finds in the run record.
 */
#include "views/jitterEyeView.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "corvane/ui/graph.hpp"
#include "jitterUI.hpp"
#include "ui/eye.hpp"
#include "ui/WindowState.hpp"

namespace corvane::app {
namespace {

namespace ui = corvane::ui;

// Both eye panels share their control numbers.
constexpr int kGraph = ui_eye::EYE_EYEGRAPH;
constexpr int kToggle = ui_eye::EYE_TOGGLE_TEMPLATE;
constexpr int kFirstButton = ui_eye::EYE_VIEW_NTRANS_JITTER;
constexpr int kLastButton = ui_eye::EYE_VIEW_ALL_NTRANS_EYES;
// kBand is the height of each rail band; kBarX, kBarY and kBarInner are the width, depth and inner
// depth of the height-bar shapes, in graph units.
constexpr double kBand = 0.025, kBarX = 0.025, kBarY = 0.025, kBarInner = 0.0125;

// The mask plots of each panel, so that a redraw deletes exactly them.
struct MaskPlots {
    int plot1 = -1, plot2 = -1;
};
MaskPlots gsEyeMaskPlots, gsTransitionMaskPlots;

bool is_transition_panel(int panel) { return panel == Windows().panels.TransitionEyePanel; }
const EyeLimits& limits_of(int panel) {
    return is_transition_panel(panel) ? Settings().sTransitionLimits : Settings().sLimits;
}
MaskPlots& mask_plots_of(int panel) {
    return is_transition_panel(panel) ? gsTransitionMaskPlots : gsEyeMaskPlots;
}

// Clamping keeps a negative or oversized PointCount from reading past the vertex arrays.
int vertex_count(const EyeLimits& m) { return std::clamp(m.PointCount, 0, kMaskPoints); }

// Deleting every plot (-1) also removes the mask, so the ids are reset before plot_template_mask
// runs; otherwise it would delete ids that no longer exist.
void limits_for_panel(int toggleDefault, int panel) {
    MaskPlots& ids = mask_plots_of(panel);
    const EyeLimits& m = limits_of(panel);
    const auto& app = Settings().gsApplicationSettings;
    ui::DeleteGraphPlot(panel, kGraph, -1);
    ids = MaskPlots{};
    ui::SetCtrlAttribute(panel, kGraph, ui::Attr::PlotBgColor, ui::kWhite);
    ui::SetCtrlAttribute(panel, kGraph, ui::Attr::GridColor, ui::kLightGray);
    // Example: wraps of 0.5 and 0.5 give an x range of -0.5 to 1.5 UI.
    ui::SetAxisScalingMode(panel, kGraph, ui::Axis::X, ui::ScaleMode::Manual, -app.LeftPlotWrapUI,
                           app.RightPlotWrapUI + 1);
    // The bands run from x = -1 to 2, past both ends of the axis. One lies kBand above Upper and
    // one kBand below Lower.
    ui::PlotRectangle(panel, kGraph, -1, m.Upper, 2, m.Upper + kBand, ui::kRed, ui::kRed);
    ui::PlotRectangle(panel, kGraph, -1, m.Lower - kBand, 2, m.Lower, ui::kRed, ui::kRed);
    plot_template_mask(toggleDefault, panel, m, ids.plot1, ids.plot2);
}

// The trace of a kind, or null when there is none to draw (no transition
// eye for 0..4, or an eye-library run block already released).
const EyeTraceSlot* trace_of(int kind) {
    auto& settings = Settings();
    auto& record = Record();
    auto& cd = record.calc_data;
    // An eye-library run (giVelkDataValid 0) whose run block is gone has no trace arrays left to
    // read.
    if (record.giVelkDataValid == 0 && cd.hEyeRunBlock == 0) return nullptr;
    const bool transition = settings.setup_info.HasTransitionEye != 0;
    // Kind 5 and kinds above 10 fall through to null.
    if (kind >= 0 && kind <= 4) return transition ? &cd.sTransWorstTraces[kind] : nullptr;
    if (kind >= 6 && kind <= 10)
        return transition ? &cd.sNonTransWorstTraces[kind - 6] : &cd.sSingleWorstTraces[kind - 6];
    return nullptr;
}

void view_eyes(int panel, int first, int last) {
    const bool transition = is_transition_panel(panel);
    const auto& h = Windows().panels;
    // Each view redraws the limits first, which clears the earlier traces. A single button
    // therefore shows one trace, and the "all" buttons show five.
    plot_limits(get_VelkValid(), transition, !transition, h.EyePanel, h.TransitionEyePanel);
    for (int kind = first; kind <= last; ++kind) plot_eye_diagram(kind, panel, kGraph);
}

int on_commit(ui::Event event, int panel, int first, int last) {
    if (event == ui::Event::Commit) view_eyes(panel, first, last);
    return 0;
}

}  // namespace

HeightBars height_only_bars(const EyeLimits& m) {
    const int n = vertex_count(m);
    const auto& x = m.PointUI;
    const auto& y = m.PointVolts;
    const auto v = [&](int k) { return double(y[std::size_t(k)]); };
    // Four vertices: two arrowheads, one tipped at the top vertex 1 and one at the bottom vertex
    // 3. Example: vertex 1 at (0.5, 0.2) gives (0.475, 0.175), (0.5, 0.2), (0.525, 0.175), (0.5,
    // 0.1875).
    if (n == 4)
        return {{x[1] - kBarX, x[1], x[1] + kBarX, x[1]},
                {v(1) - kBarY, v(1), v(1) - kBarY, v(1) - kBarInner},
                {x[3] - kBarX, x[3], x[3] + kBarX, x[3]},
                {v(3) + kBarY, v(3), v(3) + kBarY, v(3) + kBarInner}};
    // Six vertices: the top bar runs along edge 1–2 and flares kBarX past each end; the bottom bar
    // does the same along edge 5–4 and opens upward.
    if (n == 6)
        return {{x[1] - kBarX, x[1], x[2], x[2] + kBarX, x[2], x[1]},
                {v(1) - kBarY, v(1), v(2), v(2) - kBarY, v(2) - kBarInner, v(1) - kBarInner},
                {x[5] - kBarX, x[5], x[4], x[4] + kBarX, x[4], x[5]},
                {v(5) + kBarY, v(5), v(4), v(4) + kBarY, v(4) + kBarInner, v(5) + kBarInner}};
    return {};
}

void plot_limits(int toggleDefault, int doTransition, int doNonTransition, int nonTransitionPanel,
                 int transitionPanel) {
    if (doNonTransition) limits_for_panel(toggleDefault, nonTransitionPanel);
    if (doTransition) limits_for_panel(toggleDefault, transitionPanel);
}

// Deletes this panel's earlier mask plots by id, so the bands and traces stay. A hidden panel has
// its toggle reset to the default; a visible one keeps the user's choice.
void plot_template_mask(int toggleDefault, int panel, const EyeLimits& m, int& plot1, int& plot2) {
    if (plot1 != -1) ui::DeleteGraphPlot(panel, kGraph, plot1);
    if (plot2 != -1) ui::DeleteGraphPlot(panel, kGraph, plot2);
    plot1 = plot2 = -1;
    int visible = 0, toggle = toggleDefault;
    ui::GetPanelAttribute(panel, ui::PanelAttr::Visible, visible);
    if (visible)
        ui::GetCtrlVal(panel, kToggle, toggle);
    else
        ui::SetCtrlVal(panel, kToggle, toggleDefault);
    ui::SetCtrlAttribute(panel, kToggle, ui::Attr::Visible, 1);

    const int n = vertex_count(m);
    const auto& x = m.PointUI;
    const auto& y = m.PointVolts;
    if (toggle == 0) {
        // A full polygon needs at least three vertices; with fewer, nothing is drawn and both ids
        // stay -1.
        if (n < 3) return;
        plot1 =
            ui::PlotPolygon(panel, kGraph, std::span<const double>(x.data(), std::size_t(n)),
                            std::span<const float>(y.data(), std::size_t(n)), ui::kRed, ui::kRed);
        return;
    }
    const HeightBars bars = height_only_bars(m);
    // An empty result means the mask has neither 4 nor 6 vertices, so height-only mode draws
    // nothing.
    if (bars.topX.empty()) return;
    const auto& [tx, ty, bx, by] = bars;
    plot1 = ui::PlotPolygon(panel, kGraph, std::span<const double>(tx), std::span<const double>(ty),
                            ui::kRed, ui::kRed);
    plot2 = ui::PlotPolygon(panel, kGraph, std::span<const double>(bx), std::span<const double>(by),
                            ui::kRed, ui::kRed);
}

void plot_eye_diagram(int traceKind, int panel, int graph) {
    const EyeTraceSlot* t = trace_of(traceKind);
    // With no trace, or an empty one, the graph keeps only the limits and mask.
    if (!t || t->ulNumPoints == 0 || !t->pdX || !t->pfY) return;
    // One plot whose line breaks wherever the position goes back, read from
    // the trace's own arrays: a trace may hold every UI of a long capture.
    const std::size_t n = t->ulNumPoints;
    ui::PlotFoldedTrace(panel, graph, std::span<const double>(t->pdX, n),
                        std::span<const float>(t->pfY, n), ui::PlotStyle::ThinLine,
                        ui::PointStyle::None, ui::LineStyle::Solid, 1, ui::kDarkBlue);

    const bool top = traceKind == 3 || traceKind == 9;
    const bool bottom = traceKind == 4 || traceKind == 10;
    // Only the top- and bottom-margin kinds get a marker, and only at a positive marker x; a NaN
    // also fails the test.
    if ((!top && !bottom) || !(t->dMarkerX > 0)) return;
    // Kinds below 5 belong to the transition eye and read its limits.
    const EyeLimits& m = traceKind < 5 ? Settings().sTransitionLimits : Settings().sLimits;
    const int n6 = vertex_count(m);
    if (n6 != 4 && n6 != 6) return;
    // The bottom edge ends at the lower-edge vertex: 3 of four, 4 of six.
    const int vertex = top ? 1 : (n6 == 6 ? 4 : 3);
    const double vy = m.PointVolts[std::size_t(vertex)];
    // The red line rises from 0 to the mask vertex's voltage; the dark-red line then spans the gap
    // from that vertex to the trace's marker level.
    ui::PlotLine(panel, graph, t->dMarkerX, 0, t->dMarkerX, vy, ui::kRed);
    ui::PlotLine(panel, graph, t->dMarkerX, vy, t->dMarkerX, t->fMarkerY, ui::kDarkRed);
}

// Un-dims every view button on both panels. All three trace arrays are reset to default slots, so
// no view reads a block the next run replaces.
void update_eye_controls_for_full_test() {
    auto& record = Record();
    auto& windows = Windows();
    for (int panel : {windows.panels.EyePanel, windows.panels.TransitionEyePanel})
        for (int c = kFirstButton; c <= kLastButton; ++c)
            ui::SetCtrlAttribute(panel, c, ui::Attr::Dimmed, 0);
    // The traces point into blocks the next run replaces.
    auto& cd = record.calc_data;
    std::fill(std::begin(cd.sSingleWorstTraces), std::end(cd.sSingleWorstTraces), EyeTraceSlot{});
    std::fill(std::begin(cd.sTransWorstTraces), std::end(cd.sTransWorstTraces), EyeTraceSlot{});
    std::fill(std::begin(cd.sNonTransWorstTraces), std::end(cd.sNonTransWorstTraces),
              EyeTraceSlot{});
}

// Redraws only this panel's mask with the current toggle, keeping the traces and bands on the
// graph.
int toggle_template_callback(int panel, int, ui::Event event, void*, int, int) {
    if (event != ui::Event::Commit) return 0;
    MaskPlots& ids = mask_plots_of(panel);
    plot_template_mask(get_VelkValid(), panel, limits_of(panel), ids.plot1, ids.plot2);
    return 0;
}

int view_worst_ntrans_jitter_eye(int p, int, ui::Event e, void*, int, int) {
    return on_commit(e, p, 6, 6);
}
int view_worst_ntrans_bottom_margin_eye(int p, int, ui::Event e, void*, int, int) {
    return on_commit(e, p, 10, 10);
}
int view_worst_ntrans_top_margin_eye(int p, int, ui::Event e, void*, int, int) {
    return on_commit(e, p, 9, 9);
}
int view_worst_ntrans_low_rail_eye(int p, int, ui::Event e, void*, int, int) {
    return on_commit(e, p, 8, 8);
}
int view_worst_ntrans_high_rail_eye(int p, int, ui::Event e, void*, int, int) {
    return on_commit(e, p, 7, 7);
}
int view_all_worst_ntrans_eyes(int p, int, ui::Event e, void*, int, int) {
    return on_commit(e, p, 6, 10);
}
int view_worst_trans_jitter_eye(int p, int, ui::Event e, void*, int, int) {
    return on_commit(e, p, 0, 0);
}
int view_worst_trans_bottom_margin_eye(int p, int, ui::Event e, void*, int, int) {
    return on_commit(e, p, 4, 4);
}
int view_worst_trans_top_margin_eye(int p, int, ui::Event e, void*, int, int) {
    return on_commit(e, p, 3, 3);
}
int view_worst_trans_low_rail_eye(int p, int, ui::Event e, void*, int, int) {
    return on_commit(e, p, 2, 2);
}
int view_worst_trans_high_rail_eye(int p, int, ui::Event e, void*, int, int) {
    return on_commit(e, p, 1, 1);
}
int view_all_worst_trans_eyes(int p, int, ui::Event e, void*, int, int) {
    return on_commit(e, p, 0, 4);
}

int nontransition_eye_callback(int panel, ui::Event event, void*, int, int) {
    // Close only hides the panel, so its handle, graph and plot ids remain for the next view and
    // for image saving.
    if (event == ui::Event::Close) ui::HidePanel(panel);
    return 0;
}
int transition_eye_callback(int panel, ui::Event event, void*, int, int) {
    if (event == ui::Event::Close) ui::HidePanel(panel);
    return 0;
}

}  // namespace corvane::app
