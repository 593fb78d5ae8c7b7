// The results panels: the full test with its child panels and the pattern
// warning, and the base, low-frequency and SSC panels. They judge each value
// against its template limit, light its LED and keep the pass flags that the
// HTML and output reports read.
#pragma once

#include "callbacks.hpp"
#include "state.hpp"

namespace corvane::app {

inline constexpr corvane::ui::Color kLedOnColor = 0x00FF00;
inline constexpr corvane::ui::Color kLedOffColor = 0x800000;

// Shows value x scale in valueCtrl (unless it is -1), judges
// minimum <= value <= maximum, lights the LED on a pass and returns 1 or 0.
// A check switch of 0 passes. The double form also passes when the maximum is
// 0 (a limit left at 0 is no limit). A NaN value fails.
int help_display_result_set_led_int(int panel, int valueCtrl, int ledCtrl, int value, int scale,
                                    int minimum, int maximum, int check);
int help_display_result_set_led_double(int panel, int valueCtrl, int ledCtrl, double value,
                                       double scale, double minimum, double maximum, int check);
int help_display_result_set_led_float(int panel, int valueCtrl, int ledCtrl, float value,
                                      float scale, float minimum, float maximum, int check);

void get_composit_eye_values(float* height, float* location);

void update_full_test_results();
void pat_warn_hide();

void update_base_test_results();
int lf_results_visuals(LfData& data, int commonModeTested, LfResults& results);
void update_ssc_test_results();

CORVANE_CTRL_CALLBACK(close_pat_warn_callback);
CORVANE_PANEL_CALLBACK(full_results_panel_callback);

}  // namespace corvane::app
