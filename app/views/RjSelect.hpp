// The random jitter (Rj) and random noise (Rn) prompts of the analysis driver:
// the user either sets the value or asks the analysis to compute it.
#pragma once

#include "RunWindows.hpp"
#include "callbacks.hpp"

namespace corvane::app {

// The smallest value a user can set, in ps or µV: 0 would read as "compute"
// downstream, and a negative RMS has no meaning.
inline constexpr double kRjRnMinimumValue = 0.001;
inline constexpr double kRjScale = 1e-12;  // shown in ps
inline constexpr double kRnScale = 1e-6;   // shown in µV

// The loaded panel of RJ_PANEL or RN_PANEL, -1 before the first prompt.
int RjRnPanelHandle(int panelId);

CORVANE_CTRL_CALLBACK(rj_rn_value_callback);
CORVANE_CTRL_CALLBACK(rj_rn_select_callback);
CORVANE_PANEL_CALLBACK(rj_rn_panel_callback);

}  // namespace corvane::app
