/*
 * Draws a jitter histogram on the jitter-histogram panel. When giVelkDataValid is 0, the source is
 * one of three per-window statistic arrays chosen by iHistogramSelection; otherwise it is the Tj
 * data. jit_hist_bin sorts the finite values into equal-width bins over their range, and
 * jit_hist_plot_bins draws one red rectangle per bin. jit_hist_draw picks the source, clears the
 * graph and draws with refresh held off. The view callback stores the chosen statistic in the
 * record before drawing, and the bin-count control redraws on commit.
 */
#include "views/JitterHistogram.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "GenerateReport.hpp"
#include "corvane/ui/graph.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
#include "ui/jitterHistogram.hpp"

namespace corvane::app {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_jithist;

// Indexed the same way as iHistogramSelection 0..2 and the arrays picked in jit_hist_draw.
constexpr int kStatButtons[] = {JIT_HIST_CMD_PP_JIT_HIST, JIT_HIST_CMD_MeanP_JIT_HIST,
                                JIT_HIST_CMD_MedP_JIT_HIST};

// The bin count of the control, clamped to 1..100 and written back when it
// was out of range.
int read_bin_count(int panel) {
    int bins = kDefaultHistBins;
    GetCtrlVal(panel, JIT_HIST_NUM_HIST_BINS, bins);
    const int clamped = std::clamp(bins, 1, kMaxHistBins);
    // Written back so the control shows the count actually used.
    if (clamped != bins) SetCtrlVal(panel, JIT_HIST_NUM_HIST_BINS, clamped);
    return clamped;
}

}  // namespace

HistBins jit_hist_bin(const double* values, std::uint32_t count, int bins) {
    HistBins out;
    // Null or empty input yields no bins, so nothing is drawn.
    if (!values || count == 0) return out;
    const int n = std::clamp(bins, 1, kMaxHistBins);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    std::uint32_t finite = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        if (!std::isfinite(values[k])) continue;
        lo = std::min(lo, values[k]);
        hi = std::max(hi, values[k]);
        ++finite;
    }
    if (finite == 0) return out;
    // When all finite values are equal, they go into one bin of width 1 centred on that value; all
    // values of 3.0 give a minimum of 2.5.
    if (hi == lo) {
        out.minimum = lo - 0.5;
        out.width = 1;
        out.counts.assign(1, finite);
        return out;
    }
    // A span beyond the double range is divided before it is taken.
    const bool wide = !std::isfinite(hi - lo);
    out.minimum = lo;
    out.width = wide ? hi / n - lo / n : (hi - lo) / n;
    out.counts.assign(static_cast<std::size_t>(n), 0);
    for (std::uint32_t k = 0; k < count; ++k) {
        const double v = values[k];
        if (!std::isfinite(v)) continue;
        // Halving is exact, so a wide span is measured in half units.
        const double at =
            std::floor(wide ? (v * 0.5 - lo * 0.5) / (out.width * 0.5) : (v - lo) / out.width);
        const double bin = std::clamp(at, 0.0, static_cast<double>(n - 1));
        ++out.counts[static_cast<std::size_t>(bin)];
    }
    return out;
}

void jit_hist_plot_bins(int panel, int graph, const double* values, std::uint32_t count, int bins) {
    const HistBins h = jit_hist_bin(values, count, bins);
    for (std::size_t i = 0; i < h.counts.size(); ++i) {
        // Bin i spans [minimum + i x width, minimum + (i + 1) x width], with its count as height.
        const double x = h.minimum + static_cast<double>(i) * h.width;
        PlotRectangle(panel, graph, x, 0, x + h.width, h.counts[i], kRed, kRed);
    }
}

void jit_hist_draw() {
    auto& record = Record();
    auto& windows = Windows();
    const int p = windows.panels.JitterHistogramPanel;
    if (p <= 0) return;
    const int bins = read_bin_count(p);
    DeleteGraphPlot(p, JIT_HIST_JIT_HISTOGRAM, -1);
    // The statistic buttons show only when the statistics arrays are the source.
    const bool eyeRoad = record.giVelkDataValid == 0;
    for (int c : kStatButtons) SetCtrlAttribute(p, c, Attr::Visible, eyeRoad ? 1 : 0);

    const double* values = nullptr;
    std::uint32_t count = 0;
    if (eyeRoad) {
        int& stat = record.proc_data.iHistogramSelection;
        // An out-of-range selection is reset to 0 in the record itself.
        if (stat < 0 || stat > 2) stat = 0;
        const auto& h = record.calc_data.sJitterHist;
        const double* arrays[] = {h.pdPeakPeak, h.pdMeanPeak, h.pdMedianPeak};
        for (int i = 0; i < 3; ++i)
            SetCtrlAttribute(p, kStatButtons[i], Attr::Dimmed, i == stat ? 1 : 0);
        values = arrays[stat];
        count = h.ulWindowCount;
    } else {
        if (!record.gpdTjData || record.gulTjLength == 0) {
            ReportFailure("Jitter Histogram Plot", "No Tj data available to plot.", 0, nullptr);
            // The graph was already cleared above, so it stays empty.
            return;
        }
        values = record.gpdTjData;
        count = record.gulTjLength;
    }
    SetCtrlAttribute(p, JIT_HIST_JIT_HISTOGRAM, Attr::RefreshGraph, 0);
    jit_hist_plot_bins(p, JIT_HIST_JIT_HISTOGRAM, values, count, bins);
    SetCtrlAttribute(p, JIT_HIST_JIT_HISTOGRAM, Attr::RefreshGraph, 1);
}

CORVANE_CTRL_CALLBACK(ViewJitterHistogram) {
    (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != Event::Commit) return 0;
    auto& record = Record();
    auto& windows = Windows();
    const int p = windows.panels.JitterHistogramPanel;
    if (p <= 0) return 0;
    DisplayPanel(p);
    // Control numbers are only meaningful on the histogram's own panel; the
    // main panel's view button shows peak-to-peak.
    int stat = 0;
    if (panel == p && control == JIT_HIST_CMD_MeanP_JIT_HIST) stat = 1;
    if (panel == p && control == JIT_HIST_CMD_MedP_JIT_HIST) stat = 2;
    record.proc_data.iHistogramSelection = stat;
    jit_hist_draw();
    return 0;
}

CORVANE_CTRL_CALLBACK(ChangeNumHistBins) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == Event::Commit) jit_hist_draw();
    return 0;
}

CORVANE_PANEL_CALLBACK(JitHistPanelCallback) {
    (void)callbackData, (void)eventData1, (void)eventData2;
    // Only hides the panel, so its handle stays valid for the view callback.
    if (event == Event::Close) HidePanel(panel);
    return 0;
}

}  // namespace corvane::app
