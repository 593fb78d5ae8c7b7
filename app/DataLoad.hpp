// Data loading: the waveform records from the files named in SetupInfo, the
// FileValues popup for text and SPICE files, the common-mode measurements,
// the S-parameter file, and waveforms synthesised from crossover or interval
// lists.
#pragma once

#include <cstdint>
#include <string>

#include "state.hpp"

namespace corvane::app {

// 1 when the data were loaded, 0 otherwise (the failure is reported).
int get_data(double* sampleInterval, SetupInfo setup, int format, int baseTest);
int get_cross_data(double sampleInterval, SetupInfo setup, double high, double low);

// Logs a simple waveform file that holds fewer samples than its header gives
// (the readers take what it holds).
void log_short_swf(const std::string& path, int noTemplate = 0);

// After a text read, the sample interval its records take: the step of the
// files' time column unless /si was given (a column more than 1 % off /si is
// logged, as is a step that moves the interval asked for); `interval` when
// the files have no time column. The log goes beside logBeside, or the data
// file when null. A step that cannot be seconds (a column in another unit)
// goes into `refusal` when given, the interval asked for staying; without
// it, that is logged.
double TextTimeColumnInterval(bool siGiven, double interval, const std::string& first,
                              const std::string& second, const std::string* logBeside,
                              std::string* refusal = nullptr);

// The header lines and sample interval asked of the person (app/ui/FileValuesPopup.cpp):
// 1 OK (the answer written), 2 Cancel, 0 not shown. Either pointer may be null.
int FileValuesPopup(int* headerLines, double* sampleInterval);

int SParam_name_set();
// 0, or -1 when no file could be read (reported).
int load_SParam_data(double sampleInterval);
// The S-parameter file name for an interval ("" when the interval is not
// finite and above 0).
std::string SParamFileName(const std::string& stem, double sampleInterval);

// The reader a file type and data format select (tests).
enum class ReaderFamily { Bin, Trc, Spice, Wfm, Swf, Text };
ReaderFamily FamilyOf(int fileTypeCode);

}  // namespace corvane::app
