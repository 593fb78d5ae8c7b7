/*
 * Describes the Compliance Pattern Decode panel as constant tables and hands it to RegisterPanels
 * under the name "PatternDecode". Decorations frame three stacked areas. The first holds
 * indicators for the preset number and lane. The second is a 16-row by 8-column string table of
 * packets. The third holds the display toggle and the Save and OK buttons, each wired to its
 * callback. Every position and size is worked out from the k constants, so the areas stay 5 apart
 * and share one width.
 */
#include "PatternDecode.hpp"

#include "register.hpp"
#include "views/PatternDecode.hpp"

namespace corvane::app::ui_patdecode {
namespace {

using namespace corvane::ui;

// These are the column labels. Their count, and that of kPktTypes, must match the table's 8
// columns, just as kRowTitles must match its 16 rows.
constexpr std::string_view kPktTitles[] = {"Pkt 1", "Pkt 2", "Pkt 3", "Pkt 4",
                                           "Pkt 5", "Pkt 6", "Pkt 7", "Pkt 8"};
constexpr std::string_view kRowTitles[] = {"1", "2",  "3",  "4",  "5",  "6",  "7",  "8",
                                           "9", "10", "11", "12", "13", "14", "15", "16"};
constexpr DataType kPktTypes[] = {DataType::String, DataType::String, DataType::String,
                                  DataType::String, DataType::String, DataType::String,
                                  DataType::String, DataType::String};

// Three stacked areas: the preset fields, the table and the buttons.
constexpr int kPsetTop = 5, kPsetHeight = 60, kTableTop = 70, kTableHeight = 370, kButtonTop = 445,
              kButtonHeight = 40, kWidth = 420;

// Each decoration is inset 5 on both sides, giving a width of 410. The table sits 5 inside its
// frame, giving a width of 400 and a height of 360.
constexpr CtrlDef kCtrls[] = {
    {.id = PAT_DECODE_PSET_DECORATION,
     .kind = CtrlKind::Decoration,
     .top = kPsetTop,
     .left = 5,
     .height = kPsetHeight,
     .width = kWidth - 10},
    {.id = PAT_DECODE_PSET_NUM,
     .kind = CtrlKind::Numeric,
     .label = "Preset\nNumber",
     .top = kPsetTop + 30,
     .left = 20,
     .width = 60,
     .type = DataType::Int,
     .indicator = true},
    {.id = PAT_DECODE_LANE,
     .kind = CtrlKind::Numeric,
     .label = "Lane\n(modulo 8)",
     .top = kPsetTop + 30,
     .left = 120,
     .width = 60,
     .type = DataType::Int,
     .indicator = true},
    {.id = PAT_DECODE_PKT_DECORATION,
     .kind = CtrlKind::Decoration,
     .top = kTableTop,
     .left = 5,
     .height = kTableHeight,
     .width = kWidth - 10},
    {.id = PAT_DECODE_PKT_TABLE,
     .kind = CtrlKind::Table,
     .top = kTableTop + 5,
     .left = 10,
     .height = kTableHeight - 10,
     .width = kWidth - 20,
     .type = DataType::String,
     .rows = 16,
     .columns = 8,
     .rowLabels = kRowTitles,
     .columnLabels = kPktTitles,
     .columnTypes = kPktTypes},
    {.id = PAT_DECODE_BUTTON_DECORATION,
     .kind = CtrlKind::Decoration,
     .top = kButtonTop,
     .left = 5,
     .height = kButtonHeight,
     .width = kWidth - 10},
    {.id = PAT_DECODE_DISP_PKT,
     .kind = CtrlKind::ToggleButton,
     .top = kButtonTop + 8,
     .left = 15,
     .height = 24,
     .width = 150,
     .callback = pat_decode_display_callback,
     .value = 1,
     .onText = "Hide Packet Data",
     .offText = "Display Packet Data"},
    {.id = PAT_DECODE_SAVE_CMD,
     .kind = CtrlKind::CommandButton,
     .label = "Save",
     .top = kButtonTop + 8,
     .left = 215,
     .height = 24,
     .width = 80,
     .callback = pat_decode_save_callback},
    {.id = PAT_DECODE_OK_CMD,
     .kind = CtrlKind::CommandButton,
     .label = "OK",
     .top = kButtonTop + 8,
     .left = 315,
     .height = 24,
     .width = 80,
     .callback = pat_decode_close_callback},
};

// The height is 445 + 40 = 485, which ends at the bottom of the button area. The OK button is
// given as the close control.
constexpr PanelDef kPanels[] = {
    {.id = PAT_DECODE,
     .title = "Compliance Pattern Decode",
     .height = kButtonTop + kButtonHeight,
     .width = kWidth,
     .controls = kCtrls,
     .closeCtrl = PAT_DECODE_OK_CMD},
};

}  // namespace

void register_resource() { RegisterPanels("PatternDecode", kPanels); }

}  // namespace corvane::app::ui_patdecode
