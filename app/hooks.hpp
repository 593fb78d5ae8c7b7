// Roads that other work fills in: the analysis parameters, the preset test,
// the analysis-library drivers, the Rj and Rn prompts and the analysis
// displays. Until then each says plainly that it is not available.
#pragma once

#include <string>
#include <string_view>

#include "velk/velk.h"

namespace corvane::app {

struct CmdLine;

inline constexpr std::string_view kNotAvailableTitle = "Not Available";

// Fills the analysis-library parameters from the template (preset tests enabled).
void InitAnalysisParameters();
// The batch driver: 0 when no data file was named, otherwise 1.
int DoBatch(const std::string& folder, const std::string& name);
// The command-line preset road; a negative result means nothing could be recorded.
int PresetDoTest(const CmdLine& line, const std::string& folder);
// The main panel's preset popup.
void RunPresetPopup(int kind, double unitInterval);

// The analysis-library compliance run of the loaded waveforms (general, SSC,
// time-domain CDR, base, or dual port); its status.
VelkStatus RunAnalysisCompliance(bool dualPort);
// The S-parameter reader.
VelkStatus ReadS4PFile(const std::string& path, VelkSparamData** record);
// The Rj and Rn prompts: 1 OK, 2 Cancel, 0 not shown.
int RjSelectPopup(int* compute, double* value);
int RnSelectPopup(int* compute, double* value);
// The probability, Q-space, filter and CDR-adaptation displays after a run.
void ShowAnalysisDisplays();
// The jitter histogram, probability, CDR-adaptation, Q-space and filter views.
void ShowJitterHistogram();
void ShowAnalysisView(int control);

}  // namespace corvane::app
