// The batch road: the template once, then one file or every file a wildcard
// matches, one report row per file or failure.
#pragma once

#include <functional>
#include <string>

namespace corvane::app {

// The batch driver: 0 when no data file was named, otherwise 1.
int DoBatch(const std::string& folder, const std::string& name);
// One data file of a batch, tested: 0, or the error row's result when it
// could not be loaded.
int DoAFile(const std::string& folder, const std::string& outName);

// The report /o names, in the run's folder (the capture's when none is given).
std::string ReportPath(const std::string& folder);

// Test seam: called with each file's name before a wildcard batch tests it
// (a report that becomes unwritable during the run). Empty: none.
void SetBatchFileHookForTest(std::function<void(const std::string&)> hook);

}  // namespace corvane::app
