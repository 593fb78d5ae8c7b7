// The user's settings between runs (AppSettings.cpp), and what the windows
// show of them: kept in Settings().shown, so a run without windows reads and
// saves the same values as one with them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

inline constexpr std::string_view kSettingsKey = "Software\\Orvek\\Corvane";

// The ranges the windows' fields keep their numbers in (their layouts use these).
inline constexpr double kSampleIntervalPsMin = 1e-9, kSampleIntervalPsMax = 1e12;
inline constexpr double kAbortFailCountMax = 1000000;

// A number as a field of that range keeps it (a whole-number field rounds to nearest).
double NumberShown(double x, double lo, double hi, bool whole = false);
// A count field (whole, not negative, at most hi); a switch (0 or 1).
int CountShown(double x, double hi = std::numeric_limits<double>::infinity());
int SwitchShown(double x);

// The saved settings into the program and the shown settings, then shown.
void RestoreSettings();
// What the start-up could not take of the settings file, each with the value
// used instead (said on stderr and in the log then, and in each test's log and page).
const std::vector<std::string>& SettingsFileNotes();
// What the settings in force change in the test about to run, on its road: the
// start-up's notes, then each Test Settings switch that turns a check off or
// changes a figure, named with its value and what it changes.
std::vector<std::string> TestSettingsInForce();
// The shown settings and the template chosen, written in one replacement of
// the store; a failure is said on stderr and in the log. Returns the store's status.
int SaveSettings();
// Removes the remembered file names DataFile, DataFile2, ClockFile and ClockFile2.
void ClearPanelStates_Via_REMOVE_VALUE();

// A value the windows show changed by the program (the command line, a template, a load).
void ShowSampleInterval(double seconds);
void ShowSaveHtmlFile(std::uint16_t on);
void ShowMaxPointsToRead(int count);
// A command line asked to save the Q-space data or the debug waveforms.
void ShowSavingQSpace();
void ShowSavingWaves();
// The data format the next load reads, when it is one; the file fields labelled for it.
void ChooseDataFormat(int format);

}  // namespace corvane::app
