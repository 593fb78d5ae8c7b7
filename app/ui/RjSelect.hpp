// Resource "RjSelect": RJ_PANEL and RN_PANEL, the random jitter and random
// noise prompts. Both panels share their control ids.
#pragma once

namespace corvane::app::ui_rjselect {

enum Panel : int { RJ_PANEL = 1, RN_PANEL = 2 };

enum RjRnCtrl : int {
    RJ_RN_VALUE = 1,
    RJ_RN_VALUE_LAB,
    RJ_RN_OK,
    RJ_RN_CANCEL,
    RJ_RN_SEL_COMPUTE,
    RJ_RN_SEL_SET,
};

void register_resource();

}  // namespace corvane::app::ui_rjselect
