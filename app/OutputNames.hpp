// Where a run writes besides its report: the Q-space data file (/QS) and the
// debug waveforms (/ow). Each name is checked against every file the run
// reads or writes before anything is written.
#pragma once

#include <string>
#include <vector>

namespace corvane::app {

// The debug waveform files a base name gives (the base without its
// extension, then _Diff, _Embed, _CTLE, _DFE and ".swf"), as the analysis
// library names them.
std::vector<std::string> DebugWaveNames(const std::string& base);

// "the settings file" or the remembered Rj file's description when `path`
// names one of the files the program keeps between runs (there or not), else "".
std::string KeptFileRole(const std::string& path);

// Why the run may not write `path` for `what` ("/QS" or "/ow", or the saved
// setting's name): it is a file the run reads (capture, legs, clock,
// template, settings file, remembered Rj file), one the run writes (report,
// error log, pages, images, the other output), a folder, in a folder that is
// not there, or an existing file the output would damage (for the Q-space
// data, one that holds no Q-space data; for a debug waveform, any). Empty
// when it may. `reportFolder`: the /d folder text (as the report's).
std::string OutputNameRefusal(const std::string& path, bool qspace,
                              const std::string& reportFolder);

// Before a run writes anything: the command line's /QS and /ow names in the
// report's folder; a run whose capture the command line names drops the
// saved settings' Q-space file and debug waveforms it did not ask for
// (logged); every output name left is checked. A refused name is said
// (stderr under /SM, the error log, a popup when popups are on), the line is
// marked refused and true is returned: nothing is then tested or written.
bool OutputNamesRefused(bool silent, bool fromCommandLine, bool qspaceGiven, bool wavesGiven);

}  // namespace corvane::app
