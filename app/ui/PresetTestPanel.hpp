// The preset test's popup: its panel while loaded, and its callbacks.
#pragma once

#include "callbacks.hpp"

namespace corvane::app {

struct FileSelectContext;

// The PRESET panel while it is loaded, else -1.
int PresetPanel();
// The panel set up for a kind (0, or -1 when it cannot load) and its
// file-selection context, for hosts that drive the panel themselves (tests).
int PresetPanelInit(int kind);
FileSelectContext* PresetFileSelect();

CORVANE_CTRL_CALLBACK(targetUI_callback);
CORVANE_CTRL_CALLBACK(do_test_callback);
CORVANE_CTRL_CALLBACK(reset_callback);
CORVANE_CTRL_CALLBACK(swingToggle_callback);
CORVANE_CTRL_CALLBACK(display_packet_callback);
CORVANE_PANEL_CALLBACK(pattern_decode_panel_callback);

}  // namespace corvane::app
