// The CDR-adaptation display: the time-domain CDR loop's sample location,
// first DFE tap and Vref over its iterations, and the margins it reached.
#pragma once

#include "callbacks.hpp"
#include "velk/velk.h"

namespace corvane::app {

// Re-creates the panel and draws the results' CDR-adaptation block; the
// block must stay valid until the next analysis.
void CDR_Adapt_display(const VelkCompData& results);
void CDR_adapt_show();
void CDR_adapt_hide();
// The loaded panel, -1 before the first display.
int CDRAdaptHandle();

CORVANE_CTRL_CALLBACK(CDR_adapt_close_callback);

}  // namespace corvane::app
