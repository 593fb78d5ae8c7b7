// Resource "FileSelect": FILE_PANEL, the file-selection child panel of the
// preset test.
#pragma once

namespace corvane::app::ui_fileselect {

enum Panel : int { FILE_PANEL = 1 };

enum FilePanelCtrl : int {
    FILE_PANEL_DATA_FILE = 1,
    FILE_PANEL_BROWSE_DATA,
    FILE_PANEL_DATA_FILE_NEG,
    FILE_PANEL_BROWSE_DATA_NEG,
    FILE_PANEL_DECORATION,
    FILE_PANEL_DATA_FORMAT,
    FILE_PANEL_DATA_SELECT,
};

// The panel's designed size, also its smallest.
inline constexpr int kFilePanelHeight = 130, kFilePanelWidth = 539;

void register_resource();

}  // namespace corvane::app::ui_fileselect
