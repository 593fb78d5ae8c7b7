#include "SSC_Profile_Results.hpp"

#include "callbacks.hpp"
#include "register.hpp"

namespace corvane::app::ui_ssc {
namespace {

using namespace corvane::ui;

constexpr CtrlDef kSpResultsCtrls[] = {
    {.id = SP_RESULTS_TEXTMSG,
     .kind = CtrlKind::TextMessage,
     .top = 10,
     .left = 10,
     .width = 300,
     .text = "SSC Profile Results"},
};

constexpr PanelDef kPanels[] = {
    {.id = SP_RESULTS,
     .title = "SSC Profile Results",
     .height = 60,
     .width = 560,
     .controls = kSpResultsCtrls},
};

}  // namespace

void register_resource() { RegisterPanels("SSC_Profile_Results", kPanels); }

}  // namespace corvane::app::ui_ssc
