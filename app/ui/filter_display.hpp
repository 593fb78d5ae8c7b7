// Resource "filter_display": FILT_PANEL, the phase-jitter filter display,
// with its children SEL_PANEL (spectrum selection) and CTRL_PANEL (axes and
// cursor).
#pragma once

namespace corvane::app::ui_filter {

enum Panel : int { CTRL_PANEL = 1, FILT_PANEL = 2, SEL_PANEL = 3 };

enum FiltCtrl : int {
    FILT_PANEL_FILTER_GRAPH = 1,
    FILT_PANEL_CLOSE,
};

enum SelCtrl : int {
    SEL_PANEL_DISP_UNFILT = 1,
    SEL_PANEL_UNFILT_MAX,
    SEL_PANEL_UNFILT_FREQ,
    SEL_PANEL_UNFILT_LAB,
    SEL_PANEL_UNFILT_IND,
    SEL_PANEL_DISP_FILT,
    SEL_PANEL_FILT_MAX,
    SEL_PANEL_FILT_FREQ,
    SEL_PANEL_FILT_LAB,
    SEL_PANEL_FILT_IND,
    SEL_PANEL_DISP_PWJ,
    SEL_PANEL_PWJ_MAX,
    SEL_PANEL_PWJ_FREQ,
    SEL_PANEL_PWJ_LAB,
    SEL_PANEL_PWJ_IND,
};

enum CtrlCtrl : int {
    CTRL_PANEL_DECORATION = 1,
    CTRL_PANEL_X_MIN,
    CTRL_PANEL_X_MAX,
    CTRL_PANEL_Y_MIN,
    CTRL_PANEL_Y_MAX,
    CTRL_PANEL_CRS_X,
    CTRL_PANEL_CRS_X_LAB,
    CTRL_PANEL_CRS_Y,
    CTRL_PANEL_CRS_Y_LAB,
    CTRL_PANEL_RESTORE,
};

void register_resource();

}  // namespace corvane::app::ui_filter
