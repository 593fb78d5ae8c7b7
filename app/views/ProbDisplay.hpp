// The probability-density display: the jitter, pulse-width-jitter and logic
// level distributions of the last analysis, one at a time.
#pragma once

#include "callbacks.hpp"
#include "velk/velk.h"

namespace corvane::app {

// Any set may be null; a set without values is left out. The sets must stay
// valid while the display can re-plot them (until the next analysis).
void prob_display(const VelkJitterPdf* jitter, const VelkJitterPdf* pulseWidthJitter,
                  const VelkJitterPdf* logicHigh, const VelkJitterPdf* logicLow);
void prob_show();
void prob_hide();
// The loaded panel, -1 before the first display.
int ProbDisplayHandle();

CORVANE_CTRL_CALLBACK(prob_select_callback);
CORVANE_CTRL_CALLBACK(prob_close_callback);
CORVANE_CTRL_CALLBACK(prob_display_callback);

}  // namespace corvane::app
