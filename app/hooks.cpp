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

int DoBatch(const std::string&, const std::string& name) {
    if (name.empty()) return 0;
    auto& s = State();
    if (s.gspcOutName.empty()) s.gspcOutName = "corvane_out.txt";
    BeginReportEvent();
    not_available("Testing from the command line");
    return 1;
}

}  // namespace corvane::app
