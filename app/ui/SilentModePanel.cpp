/*
 * Defines a panel holding one fixed text message and registers it under "SilentModePanel"; the
 * panel has no callbacks and no close control.
 */
#include "SilentModePanel.hpp"

#include "callbacks.hpp"
#include "register.hpp"

namespace corvane::app::ui_silent {
namespace {

using namespace corvane::ui;

constexpr CtrlDef kSmPanelCtrls[] = {
    {.id = SM_PANEL_TEXTMSG,
     .kind = CtrlKind::TextMessage,
     .top = 20,
     .left = 20,
     .width = 260,
     .text = "Running in Silent Mode ...."},
};

constexpr PanelDef kPanels[] = {
    {.id = SM_PANEL,
     .title = "Running in Silent Mode ....",
     .height = 60,
     .width = 300,
     .controls = kSmPanelCtrls},
};

}  // namespace

void register_resource() { RegisterPanels("SilentModePanel", kPanels); }

}  // namespace corvane::app::ui_silent
