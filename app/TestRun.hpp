// The main panel's Load Data and Test sequences; the choice of results
// panel after a test (ui/RunWindows.cpp).
#pragma once

namespace corvane::app {

// 1 when the data were loaded.
int load_data();
int load_and_validate_data();
void update_num_ui();
void run_test(const char* folder);
// The run ended: its results panel shows its record.
void display_results();
// Releases the run's plot handle and eye-library block.
void free_run_handles();
// Releases every library block the program holds (the end of a run).
void ReleaseLibraryBlocks();

}  // namespace corvane::app
