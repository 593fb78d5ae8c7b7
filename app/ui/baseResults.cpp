#include "baseResults.hpp"

#include "callbacks.hpp"
#include "register.hpp"

namespace corvane::app::ui_base {
namespace {

using namespace corvane::ui;

constexpr CtrlDef kBaseResCtrls[] = {
    {.id = BASE_RES_TEXTMSG_5,
     .kind = CtrlKind::TextMessage,
     .top = 10,
     .left = 10,
     .width = 300,
     .text = "Base Test Result"},
    {.id = BASE_RES_VIEW_HTML,
     .kind = CtrlKind::CommandButton,
     .label = "View HTML Report",
     .top = 40,
     .left = 10,
     .width = 150},
};

constexpr PanelDef kPanels[] = {
    {.id = BASE_RES,
     .title = "Base Test Results",
     .height = 80,
     .width = 560,
     .controls = kBaseResCtrls},
};

}  // namespace

void register_resource() { RegisterPanels("baseResults", kPanels); }

}  // namespace corvane::app::ui_base
