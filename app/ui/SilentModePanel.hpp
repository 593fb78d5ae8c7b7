// Resource "SilentModePanel": SM_PANEL.
#pragma once

namespace corvane::app::ui_silent {

enum Panel : int { SM_PANEL = 1 };

enum SmPanelCtrl : int {
    SM_PANEL_TEXTMSG = 1,
};

void register_resource();

}  // namespace corvane::app::ui_silent
