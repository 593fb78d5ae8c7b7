/*
 * Describes the resource "FileValues", whose one panel, FILE_VAL, has these controls: a
 * header-lines count of at least 0 (starting at 22), a sample-interval field in picoseconds of at
 * least kIntervalPsMin (starting at 25.0), captions for both, and OK and Cancel buttons.
 * register_resource gives the table to RegisterPanels under the name that LoadPanel(0,
 * "FileValues", FILE_VAL) later loads. Enter and Escape reach file_values_callback, which queues
 * OK or Cancel respectively.
 */
#include "FileValues.hpp"

#include "DataLoad.hpp"
#include "callbacks.hpp"
#include "register.hpp"

namespace corvane::app::ui_filevalues {
namespace {

using namespace corvane::ui;

constexpr CtrlDef kFileValCtrls[] = {
    {.id = FILE_VAL_HEADER_LINES,
     .kind = CtrlKind::Numeric,
     .label = "Lines to Skip",
     .top = 30,
     .left = 10,
     .width = 100,
     .type = DataType::Int,
     .value = 22,
     .min = 0},
    {.id = FILE_VAL_HEADER_TEXT,
     .kind = CtrlKind::TextMessage,
     .top = 10,
     .left = 10,
     .width = 120,
     .text = "Number of Header"},
    {.id = FILE_VAL_SMP_INT,
     .kind = CtrlKind::Numeric,
     .label = "Sample Interval",
     .top = 30,
     .left = 140,
     .width = 100,
     .value = 25.0,
     .min = kIntervalPsMin},
    {.id = FILE_VAL_SMP_INT_UNIT,
     .kind = CtrlKind::TextMessage,
     .top = 32,
     .left = 245,
     .width = 30,
     .text = "ps"},
    {.id = FILE_VAL_OK,
     .kind = CtrlKind::CommandButton,
     .label = "OK",
     .top = 70,
     .left = 40,
     .width = 80},
    {.id = FILE_VAL_CANCEL,
     .kind = CtrlKind::CommandButton,
     .label = "Cancel",
     .top = 70,
     .left = 160,
     .width = 80},
};

// The panel's closeCtrl is the OK button.
constexpr PanelDef kPanels[] = {
    {.id = FILE_VAL,
     .title = "File Read Values...",
     .height = 110,
     .width = 290,
     .controls = kFileValCtrls,
     .callback = file_values_callback,
     .closeCtrl = FILE_VAL_OK},
};

}  // namespace

void register_resource() { RegisterPanels("FileValues", kPanels); }

}  // namespace corvane::app::ui_filevalues
