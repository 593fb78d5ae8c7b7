/*
 * Builds the demo resource from constant tables. Item, label and type arrays feed the control
 * definitions, the control arrays feed three panel definitions, and register_resource passes the
 * panel table to RegisterResource under the name "demo". Every id comes from the enums in
 * demo_panel.hpp, and the tables are constexpr data that the definitions refer to.
 */
#include "demo_panel.hpp"

#include <string_view>

namespace corvane_test::demo {
namespace {

using namespace corvane::ui;

// Ring values need not be consecutive: the three choices map to 0, 2 and 16.
constexpr ItemDef kRingItems[] = {
    {.label = "Single Ended", .value = 0},
    {.label = "Differential", .value = 2},
    {.label = "Crossover", .value = 16},
};
// These give one label per row and per column, matching rows = 3 and columns = 2 in MAIN_TABLE.
constexpr std::string_view kRowLabels[] = {"P4", "P1", "P0"};
constexpr std::string_view kColumnLabels[] = {"Vb (mV)", "File"};
// Column types are in column order: doubles in the first column, strings in the second.
constexpr DataType kColumnTypes[] = {DataType::Double, DataType::String};

// Controls that set no .type, such as MAIN_INTERVAL with its 25.0, keep the CtrlDef default.
// MAIN_FRAME at top 160, height 100, encloses the table at top 170, height 80.
constexpr CtrlDef kMainCtrls[] = {
    {.id = MAIN_COUNT,
     .kind = CtrlKind::Numeric,
     .label = "Count",
     .top = 30,
     .left = 10,
     .type = DataType::Int,
     .value = 10,
     .min = 1,
     .max = 100},
    {.id = MAIN_INTERVAL,
     .kind = CtrlKind::Numeric,
     .label = "Sample Interval (ps)",
     .top = 30,
     .left = 110,
     .value = 25.0},
    {.id = MAIN_NAME,
     .kind = CtrlKind::String,
     .label = "Data File",
     .top = 30,
     .left = 210,
     .width = 160,
     .text = "capture.bin"},
    {.id = MAIN_MESSAGE,
     .kind = CtrlKind::TextMessage,
     .top = 60,
     .left = 10,
     .width = 200,
     .text = "Ready"},
    {.id = MAIN_LED,
     .kind = CtrlKind::Led,
     .label = "Pass",
     .top = 60,
     .left = 220,
     .height = 16,
     .width = 16},
    {.id = MAIN_RUN, .kind = CtrlKind::CommandButton, .label = "Test", .top = 90, .left = 10},
    {.id = MAIN_TOGGLE,
     .kind = CtrlKind::ToggleButton,
     .label = "Eye Template",
     .top = 90,
     .left = 100,
     .width = 100,
     .onText = "Height Only",
     .offText = "All"},
    {.id = MAIN_CHECK,
     .kind = CtrlKind::CheckBox,
     .label = "Create HTML Results",
     .top = 90,
     .left = 210,
     .width = 160},
    {.id = MAIN_SWITCH,
     .kind = CtrlKind::BinarySwitch,
     .label = "Swing",
     .top = 120,
     .left = 10,
     .width = 120,
     .onText = "Reduced Swing",
     .offText = "Full Swing"},
    {.id = MAIN_RING,
     .kind = CtrlKind::Ring,
     .label = "Data Type",
     .top = 120,
     .left = 140,
     .width = 140,
     .type = DataType::Int,
     .items = kRingItems},
    {.id = MAIN_TABLE,
     .kind = CtrlKind::Table,
     .label = "Presets",
     .top = 170,
     .left = 10,
     .height = 80,
     .width = 260,
     .rows = 3,
     .columns = 2,
     .rowLabels = kRowLabels,
     .columnLabels = kColumnLabels,
     .columnTypes = kColumnTypes},
    {.id = MAIN_FRAME,
     .kind = CtrlKind::Decoration,
     .top = 160,
     .left = 5,
     .height = 100,
     .width = 380},
    {.id = MAIN_GRAPH,
     .kind = CtrlKind::Graph,
     .label = "Eye",
     .top = 280,
     .left = 10,
     .height = 240,
     .width = 360,
     .xName = "Time (UI)",
     .yName = "Voltage (V)"},
};

constexpr CtrlDef kChildCtrls[] = {
    {.id = CHILD_VALUE, .kind = CtrlKind::Numeric, .label = "Child Value", .top = 20, .left = 10},
};

// POPUP_CANCEL is also named as the POPUP panel's closeCtrl below.
constexpr CtrlDef kPopupCtrls[] = {
    {.id = POPUP_VALUE, .kind = CtrlKind::Numeric, .label = "Rj Value", .top = 20, .left = 10},
    {.id = POPUP_OK, .kind = CtrlKind::CommandButton, .label = "OK", .top = 60, .left = 10},
    {.id = POPUP_CANCEL,
     .kind = CtrlKind::CommandButton,
     .label = "Cancel",
     .top = 60,
     .left = 100},
};

// CHILD sits at left 400, beside MAIN's 400-wide panel.
constexpr PanelDef kPanels[] = {
    {.id = MAIN, .title = "Demonstration", .height = 540, .width = 400, .controls = kMainCtrls},
    {.id = CHILD,
     .title = "Child",
     .top = 40,
     .left = 400,
     .height = 60,
     .width = 150,
     .controls = kChildCtrls},
    {.id = POPUP,
     .title = "Random Jitter Select...",
     .height = 100,
     .width = 200,
     .controls = kPopupCtrls,
     .closeCtrl = POPUP_CANCEL},
};

}  // namespace

// Registers all three panels of kPanels under the name "demo".
void register_resource() { RegisterResource({.name = "demo", .panels = kPanels}); }

}  // namespace corvane_test::demo
