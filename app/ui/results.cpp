#include "results.hpp"

#include "callbacks.hpp"
#include "register.hpp"

namespace corvane::app::ui_results {
namespace {

using namespace corvane::ui;

constexpr CtrlDef kFulResultCtrls[] = {
    {.id = FUL_RESULT_TEXTMSG,
     .kind = CtrlKind::TextMessage,
     .top = 10,
     .left = 10,
     .width = 300,
     .text = "Full Test Result"},
    {.id = FUL_RESULT_MEAN_PP_JIT,
     .kind = CtrlKind::Numeric,
     .label = "Mean Peak-Peak Jitter (ps)",
     .top = 40,
     .left = 10,
     .width = 120},
};

constexpr CtrlDef kEyeStatsCtrls[] = {
    {.id = EYE_STATS_DECORATION_4,
     .kind = CtrlKind::Decoration,
     .top = 5,
     .left = 5,
     .height = 60,
     .width = 540},
    {.id = EYE_STATS_VIEW_HTML,
     .kind = CtrlKind::CommandButton,
     .label = "View HTML Report",
     .top = 70,
     .left = 10,
     .width = 150},
};

constexpr CtrlDef kCompEyeCtrls[] = {
    {.id = COMP_EYE_TEXTMSG,
     .kind = CtrlKind::TextMessage,
     .top = 10,
     .left = 10,
     .width = 300,
     .text = "Composite Eye Stats"},
};

constexpr CtrlDef kEhExtCtrls[] = {
    {.id = EH_EXT_TEXTMSG,
     .kind = CtrlKind::TextMessage,
     .top = 10,
     .left = 10,
     .width = 300,
     .text = "EXTRAPOLATED EYE  HEIGHT STATS"},
    {.id = EH_EXT_VIEW_HTML,
     .kind = CtrlKind::CommandButton,
     .label = "View HTML Report",
     .top = 40,
     .left = 10,
     .width = 150},
};

constexpr CtrlDef kPatWarnCtrls[] = {
    {.id = PAT_WARN_TEXTMSG,
     .kind = CtrlKind::TextMessage,
     .top = 10,
     .left = 10,
     .width = 300,
     .text = "Compliance Pattern Check"},
};

constexpr PanelDef kPanels[] = {
    {.id = FUL_RESULT,
     .title = "Full Test Results",
     .height = 100,
     .width = 560,
     .controls = kFulResultCtrls},
    {.id = EYE_STATS,
     .title = "Eye Stats",
     .height = 100,
     .width = 560,
     .controls = kEyeStatsCtrls},
    {.id = COMP_EYE,
     .title = "Composite Eye Stats",
     .height = 60,
     .width = 560,
     .controls = kCompEyeCtrls},
    {.id = EH_EXT,
     .title = "Extrapolated Eye Height",
     .height = 80,
     .width = 560,
     .controls = kEhExtCtrls},
    {.id = PAT_WARN,
     .title = "Compliance Pattern Check",
     .height = 60,
     .width = 320,
     .controls = kPatWarnCtrls},
};

}  // namespace

void register_resource() { RegisterPanels("results", kPanels); }

}  // namespace corvane::app::ui_results
