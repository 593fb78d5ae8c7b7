// The user's settings between runs, and the Test Settings panel that shows
// them (app/ui/AppSettings.cpp).
#pragma once

#include <string_view>

namespace corvane::app {

inline constexpr std::string_view kSettingsKey = "Software\\Orvek\\Corvane";

void RestorePanelStates();
// Writes the settings from the controls that show them, in one replacement of the store.
void SavePanelStates();
// Removes the remembered file names DataFile, DataFile2, ClockFile and ClockFile2.
void ClearPanelStates_Via_REMOVE_VALUE();

}  // namespace corvane::app
