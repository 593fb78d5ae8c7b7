// The jitter histogram: per-window jitter of the eye library, or the Tj values
// of the analysis library, counted into at most 100 bins.
#pragma once

#include <cstdint>
#include <vector>

#include "callbacks.hpp"

namespace corvane::app {

inline constexpr int kMaxHistBins = 100;
inline constexpr int kDefaultHistBins = 10;

// Bar i covers minimum + i * width to minimum + (i + 1) * width. Values that
// are not finite are skipped; all-equal values give one bar of width 1 centred
// on them; no finite value gives no bars.
struct HistBins {
    double minimum = 0, width = 0;
    std::vector<std::uint32_t> counts;
};
HistBins jit_hist_bin(const double* values, std::uint32_t count, int bins);

// Deletes nothing: draws the bars of `values` as red filled rectangles.
void jit_hist_plot_bins(int panel, int graph, const double* values, std::uint32_t count, int bins);
// Redraws the histogram of the statistic on display (or of the Tj values).
void jit_hist_draw();

CORVANE_CTRL_CALLBACK(ViewJitterHistogram);
CORVANE_CTRL_CALLBACK(ChangeNumHistBins);
CORVANE_PANEL_CALLBACK(JitHistPanelCallback);

}  // namespace corvane::app
