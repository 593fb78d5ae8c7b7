/*
 * Describes the PRESET popup as constant tables and registers them under the resource name
 * "PresetTestPopup". A decoration box at the top leaves room for the file-selection child panel.
 * Below it, at kButtonsTop, sit a swing switch, the unit-interval numeric and the command buttons.
 * Then come two tables placed at the same top and left, and a status line under them. Only the
 * second table is declared hidden, so the two overlap unless their visibility is switched. The
 * callbacks named here are declared in PresetTestPanel.hpp.
 */
#include "PresetTestPopup.hpp"

#include "PresetModule.hpp"
#include "PresetTestPanel.hpp"
#include "register.hpp"

namespace corvane::app::ui_preset {
namespace {

using namespace corvane::ui;

// Column heads for the first table; each entry pairs by index with kPcieTypes, so both arrays must
// stay six long to match the table's six columns.
constexpr std::string_view kPcieColumns[] = {"Vb (mV)",   "Preshoot (dB)", "De-Emphasis (dB)",
                                             "CP Preset", "CP Lane",       "File"};
constexpr DataType kPcieTypes[] = {DataType::Double, DataType::Double, DataType::Double,
                                   DataType::String, DataType::String, DataType::String};
// The second table's four columns are the first table's set without the two CP columns, again
// paired by index with their types.
constexpr std::string_view kUsbColumns[] = {"Vb (mV)", "Preshoot (dB)", "De-Emphasis (dB)", "File"};
constexpr DataType kUsbTypes[] = {DataType::Double, DataType::Double, DataType::Double,
                                  DataType::String};

// The file-selection child panel sits in CTRL_DECORATION; the buttons come
// below it, then the table, then the status line.
constexpr int kWidth = 720, kButtonsTop = 150, kTableTop = 190, kTableHeight = 290,
              kStatusTop = 490;

// Entries list fields in CtrlDef's declaration order, as designated initialisers require. The Unit
// Interval numeric starts at 125 with a floor of 1e-6, so it cannot be set to zero or below.
// Display Packet Data and Reset start dimmed. Both tables share top kTableTop and left 5.
constexpr CtrlDef kCtrls[] = {
    {.id = PRESET_CTRL_DECORATION,
     .kind = CtrlKind::Decoration,
     .top = 5,
     .left = 5,
     .height = 134,
     .width = 543},
    {.id = PRESET_SWING_TOGGLE,
     .kind = CtrlKind::BinarySwitch,
     .top = kButtonsTop,
     .left = 10,
     .height = 24,
     .width = 130,
     .type = DataType::Int,
     .callback = swingToggle_callback,
     .onText = "Reduced Swing",
     .offText = "Full Swing"},
    {.id = PRESET_TARGETUI,
     .kind = CtrlKind::Numeric,
     .label = "Unit Interval",
     .top = kButtonsTop,
     .left = 160,
     .width = 80,
     .callback = targetUI_callback,
     .value = 125,
     .min = 1e-6},
    {.id = PRESET_UI_LAB,
     .kind = CtrlKind::TextMessage,
     .top = kButtonsTop + 2,
     .left = 245,
     .width = 25,
     .text = "ps"},
    {.id = PRESET_DISP_PKT,
     .kind = CtrlKind::CommandButton,
     .label = "Display Packet Data",
     .top = kButtonsTop,
     .left = 280,
     .height = 24,
     .width = 150,
     .callback = display_packet_callback,
     .dimmed = true},
    {.id = PRESET_DO_TEST,
     .kind = CtrlKind::CommandButton,
     .label = "Do Test",
     .top = kButtonsTop,
     .left = 440,
     .height = 24,
     .width = 80,
     .callback = do_test_callback},
    {.id = PRESET_RESET,
     .kind = CtrlKind::CommandButton,
     .label = "Reset",
     .top = kButtonsTop,
     .left = 530,
     .height = 24,
     .width = 80,
     .callback = reset_callback,
     .dimmed = true},
    {.id = PRESET_EXIT,
     .kind = CtrlKind::CommandButton,
     .label = "Exit",
     .top = kButtonsTop,
     .left = 620,
     .height = 24,
     .width = 80},
    {.id = PRESET_TABLE_1,
     .kind = CtrlKind::Table,
     .top = kTableTop,
     .left = 5,
     .height = kTableHeight,
     .width = kWidth - 10,
     .rows = 11,
     .columns = 6,
     .rowLabels = preset::kPcieRowLabels,
     .columnLabels = kPcieColumns,
     .columnTypes = kPcieTypes},
    {.id = PRESET_TABLE_2,
     .kind = CtrlKind::Table,
     .top = kTableTop,
     .left = 5,
     .height = 100,
     .width = kWidth - 10,
     .visible = false,
     .rows = 3,
     .columns = 4,
     .rowLabels = preset::kUsbRowLabels,
     .columnLabels = kUsbColumns,
     .columnTypes = kUsbTypes},
    {.id = PRESET_STATUS_DECORATION,
     .kind = CtrlKind::Decoration,
     .top = kStatusTop,
     .left = 5,
     .height = 30,
     .width = kWidth - 10},
    {.id = PRESET_STATUS,
     .kind = CtrlKind::TextMessage,
     .top = kStatusTop + 5,
     .left = 10,
     .width = kWidth - 20,
     .text = "Ready"},
};

// Height kStatusTop + 35 = 525 leaves 5 below the status decoration, which spans 490 to 520;
// closeCtrl names Exit as the panel's closing control.
constexpr PanelDef kPanels[] = {
    {.id = PRESET,
     .title = "Preset Values",
     .height = kStatusTop + 35,
     .width = kWidth,
     .controls = kCtrls,
     .closeCtrl = PRESET_EXIT},
};

}  // namespace

// Registers the constant panel table under the resource name that PresetTestPopup.hpp documents.
void register_resource() { RegisterPanels("PresetTestPopup", kPanels); }

}  // namespace corvane::app::ui_preset
