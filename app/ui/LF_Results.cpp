#include "LF_Results.hpp"

#include "callbacks.hpp"
#include "register.hpp"

namespace corvane::app::ui_lf {
namespace {

using namespace corvane::ui;

constexpr CtrlDef kLfResultsCtrls[] = {
    {.id = LF_RESULTS_TEXTMSG,
     .kind = CtrlKind::TextMessage,
     .top = 10,
     .left = 10,
     .width = 300,
     .text = "Voltage Stats"},
    {.id = LF_RESULTS_VIEW_HTML,
     .kind = CtrlKind::CommandButton,
     .label = "View HTML Report",
     .top = 40,
     .left = 10,
     .width = 150},
};

constexpr PanelDef kPanels[] = {
    {.id = LF_RESULTS,
     .title = "Low Frequency Results",
     .height = 80,
     .width = 560,
     .controls = kLfResultsCtrls},
};

}  // namespace

void register_resource() { RegisterPanels("LF_Results", kPanels); }

}  // namespace corvane::app::ui_lf
