// The error log and the output report, and the common failure routine.
#pragma once

#include <span>
#include <string>
#include <vector>
#include <string_view>

namespace corvane::app {

inline constexpr std::string_view kErrorLogName = "Corvane_ErrorLog.txt";
// How the first lines of the files this program appends to begin: the output
// report (every variant), the preset results file and the error log.
inline constexpr std::string_view kReportHeaderStart = "File Name\tPass / Fail\t";
inline constexpr std::string_view kPresetResultsHeaderStart = "File Name\tPreset\tPass / Fail\t";
inline constexpr std::string_view kErrorLogHeaderStart = "FileName\tTechnologyFolder\t";

// The start of a user action that loads, reads a template or tests, and each
// batch step: clears the message and allows one report row again.
void BeginReportEvent();

// Appends a line to the error log next to the data file (path, or the
// SetupInfo data file when null) and, unless the preset road runs, an error
// row to the output report. Returns 1 when the log could not be opened.
int generate_error_report(const std::string* path, std::string_view title, std::string_view message,
                          int noTemplate);
// The log line alone: for warnings, which never take a report row's place.
int write_error_log(const std::string* path, std::string_view title, std::string_view message,
                    int noTemplate);
// An error row found before the run's report is known (the command line):
// held until the run's first row, or WriteHeldReportRows; the preset road
// holds none.
void HoldReportRow(std::string message);
void WriteHeldReportRows();

// Why rows may not be appended to the existing file `path`: it is one of
// `inputs` (a capture the run reads), or its first line is not `header` (no
// file of `what` this program writes). Empty when they may: a missing or
// empty file, one of those files, or a path that is no file (the append
// reports that).
std::string AppendRefusal(const std::string& path, std::span<const std::string> inputs,
                          std::string_view header, std::string_view what,
                          std::string_view headerName);

// Appends a row to the output report `name` (nothing when it is empty): an
// error row when message is not empty, else the data row of the last test.
// Returns 1 when it wrote an error row or could not open the file.
int generate_output_report(std::string_view folder, std::string_view name,
                           std::string_view message);

// The failure routine: message into the shared buffers, a log line (and its
// row), a popup when popups are on.
void ReportFailure(std::string_view title, std::string_view message, int noTemplate,
                   const std::string* path = nullptr);

// A run over a set of files tells its failures in one popup at its end, not
// one per file: each cause once, with the files it cost and the unit
// interval their captures seem to run at (ownUI, 0 when not known or not
// worth saying). Holds nest; the outermost release shows the popup, titled.
struct HeldFailure {
    std::string cause, file;
    double ownUI = 0;
};
std::string GroupedFailures(const std::vector<HeldFailure>& held);
void HoldFailurePopups();
// False while a hold runs: the failure is kept for its popup.
bool HoldFailurePopup(const std::string& cause, const std::string* file, double ownUI = 0);
void ReleaseFailurePopups(std::string_view title);
bool FailurePopupsHeld();

// Report and log cells: each run of CR, LF or TAB becomes one space; trimmed.
std::string CleanCell(std::string_view text);
// The date and time cells of a report row: local time as "mm/dd/yy<TAB>HH:MM:SS".
std::string ReportDateTime();
// The path with the extension of its file-name part removed.
std::string CutExtension(std::string_view path);
// printf formatting in the C locale whatever the process locale.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Which eye heights a time-domain-CDR run measured: the top and bottom from
// the range-max composite, and those at the BER from the extrapolated levels.
// The others are not measured, whatever figure the record holds.
struct CdrEyeHeightsMeasured {
    bool composite = false, extrapolated = false;
};
CdrEyeHeightsMeasured cdr_eye_heights_measured();

// The report's header and rows for the current test type and road (tests).
enum class ReportVariant { Ssc, Lfps, Pwm, Base, FullVelk, FullVelkCdr, FullEye };
ReportVariant CurrentReportVariant();
std::string ReportHeader(ReportVariant v);
std::string ReportDataRow(ReportVariant v);
std::string ReportErrorRow(ReportVariant v, std::string_view message);

}  // namespace corvane::app
