/*
 * Builds a constant description of the File Select panel and registers it under "FileSelect". It
 * holds a data-type ring, a selection-mode ring, and a data-file field with a Browse button. A
 * negative-file field and its Browse button start dimmed. The two rings share
 * fs_data_format_callback, the two fields share fs_filename_callback, and both buttons share
 * fs_browse_callback, so each callback must tell its controls apart by id.
 */
#include "FileSelect.hpp"

#include "../FileSelect.hpp"
#include "callbacks.hpp"
#include "register.hpp"

namespace corvane::app::ui_fileselect {
namespace {

using namespace corvane::ui;

// Values are not positions: "Combined Single Ended" is 7, so code must compare ring values, not
// indexes. The Data Type ring's .value = 1 matches the Differential item's value.
constexpr ItemDef kFormats[] = {
    {.label = "Single Ended", .value = 0},
    {.label = "Combined Single Ended", .value = 7},
    {.label = "Differential", .value = 1},
};
constexpr ItemDef kModes[] = {
    {.label = "Individual Files", .value = 0},
    {.label = "All Files in Folder", .value = 1},
};

// The decoration frame spans 2 to 128 down and 2 to 537 across. It encloses the lowest control (98
// + 24 = 122) and the rightmost (445 + 80 = 525).
constexpr CtrlDef kCtrls[] = {
    {.id = FILE_PANEL_DECORATION,
     .kind = CtrlKind::Decoration,
     .top = 2,
     .left = 2,
     .height = 126,
     .width = 535},
    {.id = FILE_PANEL_DATA_FORMAT,
     .kind = CtrlKind::Ring,
     .label = "Data Type",
     .top = 22,
     .left = 10,
     .width = 180,
     .callback = fs_data_format_callback,
     .value = 1,
     .items = kFormats},
    {.id = FILE_PANEL_DATA_SELECT,
     .kind = CtrlKind::Ring,
     .label = "Select",
     .top = 22,
     .left = 355,
     .width = 170,
     .callback = fs_data_format_callback,
     .items = kModes},
    {.id = FILE_PANEL_DATA_FILE,
     .kind = CtrlKind::String,
     .label = "Data File",
     .top = 62,
     .left = 10,
     .width = 425,
     .type = DataType::String,
     .callback = fs_filename_callback},
    {.id = FILE_PANEL_BROWSE_DATA,
     .kind = CtrlKind::CommandButton,
     .label = "Browse",
     .top = 60,
     .left = 445,
     .height = 24,
     .width = 80,
     .callback = fs_browse_callback},
    {.id = FILE_PANEL_DATA_FILE_NEG,
     .kind = CtrlKind::String,
     .label = "Data File Neg",
     .top = 100,
     .left = 10,
     .width = 425,
     .type = DataType::String,
     .callback = fs_filename_callback,
     .dimmed = true},
    {.id = FILE_PANEL_BROWSE_DATA_NEG,
     .kind = CtrlKind::CommandButton,
     .label = "Browse",
     .top = 98,
     .left = 445,
     .height = 24,
     .width = 80,
     .callback = fs_browse_callback,
     .dimmed = true},
};

// Panel size comes from kFilePanelHeight and kFilePanelWidth, and fs_panel_callback receives
// panel-level events.
constexpr PanelDef kPanels[] = {
    {.id = FILE_PANEL,
     .title = "File Select",
     .height = kFilePanelHeight,
     .width = kFilePanelWidth,
     .controls = kCtrls,
     .callback = fs_panel_callback},
};

}  // namespace

// Hands the single-panel table to RegisterPanels.
void register_resource() { RegisterPanels("FileSelect", kPanels); }

}  // namespace corvane::app::ui_fileselect
