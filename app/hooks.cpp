#include "hooks.hpp"

namespace corvane::app {

void InitAnalysisParameters() {}

VelkStatus RunAnalysisCompliance(bool) { return Velk_ERR_NOT_IMPLEMENTED; }

VelkStatus ReadS4PFile(const std::string&, VelkSparamData**) { return Velk_ERR_NOT_IMPLEMENTED; }

void ShowAnalysisDisplays() {}
void ShowJitterHistogram() {}
void ShowAnalysisView(int) {}

}  // namespace corvane::app
