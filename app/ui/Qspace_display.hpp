// Resource "Qspace_display": QSPAC_DISP, the Q-space display.
#pragma once

namespace corvane::app::ui_qspace {

// QSPAC_DISP is the panel's id within this resource, starting at 1.
enum Panel : int { QSPAC_DISP = 1 };

// Ids count up from 1 in declaration order, so inserting a member shifts every later id.
enum QSpaceCtrl : int {
    QSPAC_DISP_QSP_GRAPH = 1,
    QSPAC_DISP_CMD_CLOSE,
    QSPAC_DISP_SELECT,
    QSPAC_DISP_TOGGLEBUTTON,
    QSPAC_DISP_DJ_LEFT,
    QSPAC_DISP_DJ_RIGHT,
    QSPAC_DISP_TOTAL_DJ,
    QSPAC_DISP_TJ_LEFT,
    QSPAC_DISP_TJ_RIGHT,
    QSPAC_DISP_TOTAL_TJ,
    QSPAC_DISP_DJ_LEFT_UNIT,
    QSPAC_DISP_DJ_RIGHT_UNIT,
    QSPAC_DISP_DJ_TOTAL_UNIT,
    QSPAC_DISP_TJ_LEFT_UNIT,
    QSPAC_DISP_TJ_RIGHT_UNIT,
    QSPAC_DISP_TJ_TOTAL_UNIT,
};

void register_resource();

}  // namespace corvane::app::ui_qspace
