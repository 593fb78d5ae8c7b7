// A small demonstration resource, "demo": one panel with a control of every
// kind and a graph, a child panel, and a modal popup. Tests and the window
// check load it; the program's own resources follow the same pattern.
#pragma once

#include "corvane/ui/panel_def.hpp"

namespace corvane_test::demo {

// Panels of the "demo" resource.
enum Panel : int { MAIN = 1, CHILD = 2, POPUP = 3 };

// Controls of MAIN.
enum MainCtrl : int {
    MAIN_COUNT = 1,
    MAIN_INTERVAL,
    MAIN_NAME,
    MAIN_MESSAGE,
    MAIN_LED,
    MAIN_RUN,
    MAIN_TOGGLE,
    MAIN_CHECK,
    MAIN_SWITCH,
    MAIN_RING,
    MAIN_TABLE,
    MAIN_FRAME,
    MAIN_GRAPH,
};
// Controls of CHILD.
enum ChildCtrl : int { CHILD_VALUE = 1 };
// Controls of POPUP; CANCEL ends its modal loop when nobody answers.
enum PopupCtrl : int { POPUP_VALUE = 1, POPUP_OK, POPUP_CANCEL };

// Registers "demo" (idempotent).
void register_resource();

}  // namespace corvane_test::demo
