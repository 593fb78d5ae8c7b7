// What the program asks of its main and Test Settings windows, by the event.
// The windows (app/ui/MainWindow.cpp) decide how each shows; a silent run
// opens none of them, and these calls then change nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::app {

// ---- start-up and end -------------------------------------------------------

// The window engine started for this command line (without a display it runs unseen).
void StartWindowEngine(int argc, char** argv);
// The windows kept from start-up to the end, loaded and titled; false when one could not be.
bool OpenStartWindows();
// A run without windows: only the views its eye images are drawn on, loaded unseen.
bool OpenImageViews();
// Until a capture is loaded and a template read, nothing that needs them can be asked for.
void AwaitDataAndTemplate();
void ShowMainWindow();
// The person works in the windows until they close them; returns at once when nobody can.
void RunWindows();
// Whether a person can answer a prompt: windows on a display, no silent run.
bool SomeoneCanAnswer();
void CloseMainWindow();
// The windows' own state back to a fresh program's.
void ResetWindowState();

// ---- the saved settings shown --------------------------------------------------

enum class Shown { All, SampleInterval, SaveHtmlFile, MaxPointsToRead, SaveQSpace, SaveWaves };
// The windows show that value of Settings().shown; All: every one, as restored.
void ShowSettingShown(Shown which);

// ---- the technology and template lists ------------------------------------------

void ShowTechnologyListed(const std::string& name, int index);
// The template list emptied before a technology's templates are listed again.
void ClearTemplateList();
void ShowTemplateListed(const std::string& label, int index);
void ShowTemplateSelected(int index);
void ShowTechnologySelected(int index);

// ---- a person told or kept waiting ------------------------------------------------

// A message the person reads and dismisses (callers show it only when popups are on).
void ShowMessagePopup(std::string_view title, std::string_view text);
// Long work has started (true) or ended (false).
void ShowBusy(bool busy);

}  // namespace corvane::app
