/*
 * Plots one of up to four probability-density sets, which are jitter, pulse-width jitter and the
 * high and low logic levels, in a single reusable panel. prob_display loads the panel or clears
 * the old one, keeps pointers to the sets that have values, lists them in a selector and plots the
 * first. Later selections re-plot from the kept pointers, so the sets must outlive the display.
 * Each kind has its own label, axis name and scale, indexed by SetKind.
 */
#include "views/ProbDisplay.hpp"

#include <span>

#include "GenerateReport.hpp"
#include "corvane/ui/graph.hpp"
#include "ui/prob_display.hpp"

namespace corvane::app {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_prob;

enum SetKind : int { kJitter = 0, kPulseWidth, kLogicHigh, kLogicLow, kSetKinds };

constexpr std::string_view kRingLabels[kSetKinds] = {"Jitter", "Pulse Width Jitter",
                                                     "Eye Height One", "Eye Height Zero"};
constexpr std::string_view kXNames[kSetKinds] = {
    "Deviation from Target UI (ps)", "Deviation from Target UI (ps)",
    "Deviation of Logic High (mV)", "Deviation of Logic Low (mV)"};
// Turns seconds into picoseconds and volts into millivolts for the x axis.
constexpr double kScales[kSetKinds] = {1e12, 1e12, 1000, 1000};
constexpr Color kDistributionColor = 0x000080;

struct ProbState {
    int handle = -1;
    // Pointers only, never copies. A kind without pdPdf is stored as null.
    const VelkJitterPdf* sets[kSetKinds] = {};
    int shown = -1;
};
ProbState& prob() {
    static ProbState st;
    return st;
}

// A run-time reset (tests) discards panels, so a kept handle is checked.
bool prob_loaded() {
    auto& st = prob();
    Value title;
    if (st.handle > 0 && GetPanelAttribute(st.handle, PanelAttr::Title, title) >= 0) return true;
    st.handle = -1;
    return false;
}

void prob_plot_distribution(int kind) {
    const auto& st = prob();
    const VelkJitterPdf* set = kind >= 0 && kind < kSetKinds ? st.sets[kind] : nullptr;
    // Unknown kinds and sets without values leave the graph as it is.
    if (!set || !set->pdPdf) return;
    const int p = st.handle;
    const double scale = kScales[kind];
    DeleteGraphPlot(p, PROB_DISP_PROB_DISP, -1);
    // Refresh is switched off while the axis, background and plot change, and switched back on at
    // the end, so the graph redraws once.
    SetCtrlAttribute(p, PROB_DISP_PROB_DISP, Attr::RefreshGraph, 0);
    SetCtrlAttribute(p, PROB_DISP_PROB_DISP, Attr::XName, std::string(kXNames[kind]));
    SetCtrlAttribute(p, PROB_DISP_PROB_DISP, Attr::PlotBgColor, kWhite);
    // The x axis starts at the scaled dPdfStart and steps by the scaled bin width. For example, a
    // start of -5e-12 s and a width of 1e-13 s give -5 ps in steps of 0.1 ps.
    PlotWaveform(p, PROB_DISP_PROB_DISP, std::span<const double>(set->pdPdf, set->ulNumPdfBins), 1,
                 0, scale * set->dPdfStart, scale * set->dPdfBinWidth, PlotStyle::ThickLine,
                 PointStyle::None, LineStyle::Solid, 1, kDistributionColor);
    SetCtrlAttribute(p, PROB_DISP_PROB_DISP, Attr::RefreshGraph, 1);
    prob().shown = kind;
}

void prob_draw_display(const VelkJitterPdf* const (&given)[kSetKinds]) {
    auto& st = prob();
    st.shown = -1;
    int first = -1, items = 0;
    ClearListCtrl(st.handle, PROB_DISP_SELECT);
    for (int k = 0; k < kSetKinds; ++k) {
        st.sets[k] = given[k] && given[k]->pdPdf ? given[k] : nullptr;
        if (!st.sets[k]) continue;
        // Each item's value is its kind index, which prob_select_update reads back to choose the
        // set.
        InsertListItem(st.handle, PROB_DISP_SELECT, -1, kRingLabels[k], k);
        ++items;
        if (first < 0) first = k;
    }
    // With one set or none the selector is hidden. With no set, the graph stays empty.
    SetCtrlAttribute(st.handle, PROB_DISP_SELECT, Attr::Visible, items > 1 ? 1 : 0);
    if (first >= 0) prob_plot_distribution(first);
}

void prob_select_update() {
    int value = 0;
    GetCtrlVal(prob().handle, PROB_DISP_SELECT, value);
    // Values 0 to 2 plot that kind, and any other value plots the logic-low set.
    prob_plot_distribution(value >= kJitter && value < kLogicLow ? value : kLogicLow);
}

}  // namespace

void prob_display(const VelkJitterPdf* jitter, const VelkJitterPdf* pulseWidthJitter,
                  const VelkJitterPdf* logicHigh, const VelkJitterPdf* logicLow) {
    auto& st = prob();
    if (prob_loaded()) {
        DeleteGraphPlot(st.handle, PROB_DISP_PROB_DISP, -1);
    } else {
        const int h = LoadPanel(0, "prob_display", PROB_DISP);
        // When the load fails, the failure is reported and nothing is plotted. The state from the
        // previous call is kept.
        if (h <= 0) {
            ReportFailure("Probability Display Error", "Error creating probability display panel.",
                          0, nullptr);
            return;
        }
        st.handle = h;
    }
    const VelkJitterPdf* const given[kSetKinds] = {jitter, pulseWidthJitter, logicHigh, logicLow};
    prob_draw_display(given);
}

void prob_show() {
    if (prob_loaded()) DisplayPanel(prob().handle);
}

void prob_hide() {
    if (prob_loaded()) HidePanel(prob().handle);
}

int ProbDisplayHandle() { return prob_loaded() ? prob().handle : -1; }

CORVANE_CTRL_CALLBACK(prob_select_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == Event::Commit && prob_loaded()) prob_select_update();
    return 0;
}

CORVANE_CTRL_CALLBACK(prob_close_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == Event::Commit) prob_hide();
    return 0;
}

CORVANE_CTRL_CALLBACK(prob_display_callback) {
    (void)panel, (void)control, (void)event, (void)callbackData, (void)eventData1, (void)eventData2;
    return 0;
}

}  // namespace corvane::app
