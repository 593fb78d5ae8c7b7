// Start-up, the command line's roads and the program's fixed texts.
#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNotRecorded = 2;  // a batch or preset run could not record
// The command line names a switch, value, template or capture that cannot be used.
inline constexpr int kExitLineRefused = 3;
inline constexpr int kExitNoPanels = -1;    // a start-up panel could not be loaded

// The program: the executable's main calls it; tests call it in-process.
int corvane_main(int argc, char** argv);
// Its start-up alone (steps up to showing the main panel): 0, or kExitNoPanels.
// Without windows (a silent run) only the views the run's images are drawn on are loaded.
int ProgramStartUp(int argc, char** argv, bool windows = true);

// The program's version, as the title, the reports and the HTML pages show it.
inline constexpr char kProgramVersion[] = "4.0.51";
const char* main_get_version_string();
// The results windows' titles, taken when they open (app/ui/MainWindow.cpp).
const char* main_get_results_title();
const char* main_get_base_results_title();
// Makes the program's folder the current folder.
void fix_startdir();

// Test seam: the folder taken as the program's folder (empty: the executable's).
void SetProgramFolderForTest(std::string folder);

}  // namespace corvane::app
