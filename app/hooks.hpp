// The analysis displays as the test road calls them (views/AnalysisDisplays.cpp).
#pragma once

#include <string>
#include <string_view>

#include "velk/velk.h"

namespace corvane::app {

struct CmdLine;

inline constexpr std::string_view kNotAvailableTitle = "Not Available";

// Fills the analysis-library parameters from the template (preset tests enabled).
void InitAnalysisParameters();

// The probability, Q-space, filter and CDR-adaptation displays after a run.
void ShowAnalysisDisplays();
// Whether the run drew anything on the probability and on the Q-space
// display (the spread road fills neither).
struct DisplaysFilled {
    bool pdfs = false, fits = false;
    bool spectra = false;     // the phase-jitter filter display's
    bool adaptation = false;  // the CDR adaptation display's traces (a loop of DFE order 2 or 3)
};
DisplaysFilled AnalysisDisplaysFilled();
// The test start hides them, and lets go of the filter display's spectra.
void HideAnalysisDisplays();

}  // namespace corvane::app
