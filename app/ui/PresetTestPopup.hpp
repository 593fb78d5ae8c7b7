// Resource "PresetTestPopup": PRESET, the preset test's modal popup.
#pragma once

namespace corvane::app::ui_preset {

enum Panel : int { PRESET = 1 };

enum PresetCtrl : int {
    PRESET_TABLE_1 = 1,
    PRESET_TABLE_2,
    PRESET_RESET,
    PRESET_EXIT,
    PRESET_DO_TEST,
    PRESET_STATUS,
    PRESET_CTRL_DECORATION,
    PRESET_STATUS_DECORATION,
    PRESET_SWING_TOGGLE,
    PRESET_DISP_PKT,
    PRESET_TARGETUI,
    PRESET_UI_LAB,
};

void register_resource();

}  // namespace corvane::app::ui_preset
