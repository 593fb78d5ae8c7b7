// Roads that later work fills in: the analysis parameters, the batch driver
// Until then each says plainly that it is not available.
#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

struct CmdLine;

inline constexpr std::string_view kNotAvailableTitle = "Not Available";

// Fills the analysis-library parameters from the template (preset tests enabled).
void InitAnalysisParameters();
// The batch driver: 0 when no data file was named, otherwise 1.
int DoBatch(const std::string& folder, const std::string& name);

}  // namespace corvane::app
