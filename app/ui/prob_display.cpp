/*
 * Declares the "prob_display" resource: one PROB_DISP panel with a white-backed probability graph,
 * a Select ring holding an integer, and a CLOSE button.
 */
#include "prob_display.hpp"

#include "register.hpp"
#include "views/ProbDisplay.hpp"

namespace corvane::app::ui_prob {
namespace {

using namespace corvane::ui;

constexpr CtrlDef kProbCtrls[] = {
    {.id = PROB_DISP_PROB_DISP,
     .kind = CtrlKind::Graph,
     .top = 10,
     .left = 10,
     .height = 320,
     .width = 560,
     .callback = prob_display_callback,
     .xName = "Deviation from UI (ps)",
     .yName = "Probability",
     .plotBgColor = kWhite},
    {.id = PROB_DISP_SELECT,
     .kind = CtrlKind::Ring,
     .label = "Select",
     .top = 350,
     .left = 10,
     .width = 180,
     .type = DataType::Int,
     .callback = prob_select_callback},
    {.id = PROB_DISP_CMD_CLOSE,
     .kind = CtrlKind::CommandButton,
     .label = "CLOSE",
     .top = 350,
     .left = 480,
     .width = 90,
     .callback = prob_close_callback},
};

// This panel has no panel callback. closeCtrl names PROB_DISP_CMD_CLOSE as its close control, and
// that button carries prob_close_callback.
constexpr PanelDef kPanels[] = {
    {.id = PROB_DISP,
     .title = "Probability Density Display",
     .height = 390,
     .width = 580,
     .controls = kProbCtrls,
     .closeCtrl = PROB_DISP_CMD_CLOSE},
};

}  // namespace

void register_resource() { RegisterPanels("prob_display", kPanels); }

}  // namespace corvane::app::ui_prob
