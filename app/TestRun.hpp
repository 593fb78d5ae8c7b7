// The main panel's Load Data and Test sequences, the choice of results
// panel after a test, and the view buttons.
#pragma once

#include "callbacks.hpp"

namespace corvane::app {

// 1 when the data were loaded.
int load_data();
int load_and_validate_data();
void update_num_ui();
void run_test(const char* folder);
void display_results();
// Releases the run's plot handle and eye-library block.
void free_run_handles();
// Releases every library block the program holds (the end of a run).
void ReleaseLibraryBlocks();

CORVANE_CTRL_CALLBACK(load_data_file_callback);
CORVANE_CTRL_CALLBACK(test_callback);
CORVANE_CTRL_CALLBACK(view_worst_non_transition_eye);
CORVANE_CTRL_CALLBACK(view_worst_transition_eye);
CORVANE_CTRL_CALLBACK(view_results);
CORVANE_CTRL_CALLBACK(view_data);
CORVANE_CTRL_CALLBACK(view_probability);
CORVANE_CTRL_CALLBACK(view_qspace);
CORVANE_CTRL_CALLBACK(view_filter_plot);
CORVANE_CTRL_CALLBACK(view_html);

}  // namespace corvane::app
