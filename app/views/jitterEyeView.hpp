// The eye panels: limit bands, the mask (in full or as height bars) and the
// worst eye traces, drawn into the graph model whether or not a window shows
// them.
#pragma once

#include <vector>

#include "RunWindows.hpp"
#include "callbacks.hpp"
#include "state.hpp"

namespace corvane::app {

// Trace kinds: 0..4 the transition eye's worst jitter, high rail, low rail,
// top margin and bottom margin eyes; 6..10 the same of the other eye.
void plot_limits(int toggleDefault, int doTransition, int doNonTransition, int nonTransitionPanel,
                 int transitionPanel);
void plot_template_mask(int toggleDefault, int panel, const EyeLimits& limits, int& plot1,
                        int& plot2);
void plot_eye_diagram(int traceKind, int panel, int graph);

// The "Height Only" form of a mask: a bar along its top edge and one along
// its bottom edge (empty unless the mask has 4 or 6 vertices).
struct HeightBars {
    std::vector<double> topX, topY, bottomX, bottomY;
};
HeightBars height_only_bars(const EyeLimits& limits);

CORVANE_CTRL_CALLBACK(toggle_template_callback);
CORVANE_CTRL_CALLBACK(view_worst_ntrans_jitter_eye);
CORVANE_CTRL_CALLBACK(view_worst_ntrans_bottom_margin_eye);
CORVANE_CTRL_CALLBACK(view_worst_ntrans_top_margin_eye);
CORVANE_CTRL_CALLBACK(view_worst_ntrans_low_rail_eye);
CORVANE_CTRL_CALLBACK(view_worst_ntrans_high_rail_eye);
CORVANE_CTRL_CALLBACK(view_all_worst_ntrans_eyes);
CORVANE_CTRL_CALLBACK(view_worst_trans_jitter_eye);
CORVANE_CTRL_CALLBACK(view_worst_trans_bottom_margin_eye);
CORVANE_CTRL_CALLBACK(view_worst_trans_top_margin_eye);
CORVANE_CTRL_CALLBACK(view_worst_trans_low_rail_eye);
CORVANE_CTRL_CALLBACK(view_worst_trans_high_rail_eye);
CORVANE_CTRL_CALLBACK(view_all_worst_trans_eyes);
CORVANE_PANEL_CALLBACK(nontransition_eye_callback);
CORVANE_PANEL_CALLBACK(transition_eye_callback);

}  // namespace corvane::app
