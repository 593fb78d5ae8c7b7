// The probability, Q-space, filter and CDR-adaptation displays of a run.
#pragma once

#include "hooks.hpp"

namespace corvane::app {

// The probability, CDR-adaptation, Q-space and filter views, by the main
// panel's view button.
void ShowAnalysisView(int control);

}  // namespace corvane::app
