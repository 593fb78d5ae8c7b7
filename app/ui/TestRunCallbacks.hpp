// The main panel's Load Data, Test and view buttons.
#pragma once

#include "callbacks.hpp"

namespace corvane::app {

// Every window that shows one test's results is hidden.
void hide_results_windows();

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
