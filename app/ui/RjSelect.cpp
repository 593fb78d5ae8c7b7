/*
 * Builds the random jitter and random noise prompts from one constexpr function and registers both
 * under "RjSelect". Prompt returns the same six controls each time: two radio buttons, a numeric
 * with its unit label, OK and Cancel. Only the texts change, so both panels share control ids and
 * every callback. Both panels route panel events through rj_rn_panel_callback, and both name OK as
 * their close control.
 */
#include "RjSelect.hpp"

#include <array>

#include "register.hpp"
#include "views/RjSelect.hpp"

namespace corvane::app::ui_rjselect {
namespace {

using namespace corvane::ui;

// The two prompts differ only in their texts.
constexpr std::array<CtrlDef, 6> Prompt(std::string_view compute, std::string_view set,
                                        std::string_view valueLabel, std::string_view unit) {
    // The Compute radio starts selected (value 1). The numeric starts at 1.0 and is floored at
    // kRjRnMinimumValue. Both radios share rj_rn_select_callback.
    return {{
        {.id = RJ_RN_SEL_COMPUTE,
         .kind = CtrlKind::RadioButton,
         .label = compute,
         .top = 10,
         .left = 20,
         .width = 160,
         .callback = rj_rn_select_callback,
         .value = 1},
        {.id = RJ_RN_SEL_SET,
         .kind = CtrlKind::RadioButton,
         .label = set,
         .top = 35,
         .left = 20,
         .width = 160,
         .callback = rj_rn_select_callback},
        {.id = RJ_RN_VALUE,
         .kind = CtrlKind::Numeric,
         .label = valueLabel,
         .top = 80,
         .left = 20,
         .width = 100,
         .callback = rj_rn_value_callback,
         .value = 1.0,
         .min = kRjRnMinimumValue},
        {.id = RJ_RN_VALUE_LAB,
         .kind = CtrlKind::TextMessage,
         .top = 80,
         .left = 125,
         .width = 30,
         .text = unit},
        {.id = RJ_RN_OK,
         .kind = CtrlKind::CommandButton,
         .label = "OK",
         .top = 120,
         .left = 20,
         .height = 24,
         .width = 70},
        {.id = RJ_RN_CANCEL,
         .kind = CtrlKind::CommandButton,
         .label = "Cancel",
         .top = 120,
         .left = 110,
         .height = 24,
         .width = 70},
    }};
}

// Evaluated at compile time; the string_views refer to literals with static storage, so the arrays
// stay valid for the program's life.
constexpr auto kRjCtrls = Prompt("Compute Rj", "Set Rj", "Rj Value", "ps");
constexpr auto kRnCtrls = Prompt("Compute Rn", "Set Rn", "Rn Value", "µV");

constexpr PanelDef kPanels[] = {
    {.id = RJ_PANEL,
     .title = "Random Jitter Select...",
     .height = 160,
     .width = 200,
     .controls = kRjCtrls,
     .callback = rj_rn_panel_callback,
     .closeCtrl = RJ_RN_OK},
    {.id = RN_PANEL,
     .title = "Random Noise Select...",
     .height = 160,
     .width = 200,
     .controls = kRnCtrls,
     .callback = rj_rn_panel_callback,
     .closeCtrl = RJ_RN_OK},
};

}  // namespace

void register_resource() { RegisterPanels("RjSelect", kPanels); }

}  // namespace corvane::app::ui_rjselect
