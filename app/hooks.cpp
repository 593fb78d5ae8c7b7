#include "hooks.hpp"

#include "GenerateReport.hpp"
#include "cmdline.hpp"
#include "state.hpp"

namespace corvane::app {
namespace {

// Logs that a road cannot run here (popup when popups are on).
void not_available(std::string_view what) {
    ReportFailure(kNotAvailableTitle, std::string(what) + " is not available in this build.", 1);
}

}  // namespace

void InitAnalysisParameters() {}

int PresetDoTest(const CmdLine&, const std::string&) {
    not_available("The preset test");
    return -1;
}

void RunPresetPopup(int, double) { not_available("The preset test"); }

VelkStatus RunAnalysisCompliance(bool) { return Velk_ERR_NOT_IMPLEMENTED; }

VelkStatus ReadS4PFile(const std::string&, VelkSparamData**) { return Velk_ERR_NOT_IMPLEMENTED; }

// Without the prompt panels a prompt ends as OK with its proposal.
int RjSelectPopup(int*, double*) { return 1; }
int RnSelectPopup(int*, double*) { return 1; }

void ShowAnalysisDisplays() {}
void ShowJitterHistogram() {}
void ShowAnalysisView(int) {}

}  // namespace corvane::app
