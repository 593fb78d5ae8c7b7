// Resource "prob_display": PROB_DISP, the probability-density display.
#pragma once

namespace corvane::app::ui_prob {

enum Panel : int { PROB_DISP = 1 };

enum ProbCtrl : int {
    PROB_DISP_PROB_DISP = 1,
    PROB_DISP_SELECT,
    PROB_DISP_CMD_CLOSE,
};

void register_resource();

}  // namespace corvane::app::ui_prob
