/*
 * Builds a constant description of the CDR Adaptation panel and hands it to RegisterPanels under
 * the name "CDR_Adapt_Disp". Three graphs of the same size and callback are stacked in the left
 * column. Timing and voltage readouts sit in two columns to their right, each paired with an LED.
 * An Exit button is the panel's close control.
 */
#include "CDR_Adapt_Disp.hpp"

#include "layout.hpp"
#include "register.hpp"
#include "views/CDRAdapt.hpp"
#include "views/ProbDisplay.hpp"

namespace corvane::app::ui_cdr {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_layout;

// Graph tops of 10, 200 and 390 with a height of 180 leave a 10 px gap between graphs (10 + 180 =
// 190). Graphs end at x = 10 + 505 = 515, so readout column kC0 starts 20 px to their right, and
// kC1 is 155 px further on.
constexpr int kGraphW = 505, kGraphH = 180, kC0 = 535, kC1 = 690;

// All three graphs share the size, the left edge, the x-axis name and prob_display_callback, so
// only id, y-axis name and top vary.
constexpr CtrlDef Graph(int id, std::string_view yName, int top) {
    return {.id = id,
            .kind = CtrlKind::Graph,
            .top = top,
            .left = 10,
            .height = kGraphH,
            .width = kGraphW,
            .callback = prob_display_callback,
            .xName = "Iterations",
            .yName = yName};
}

// Each LED takes the same top and column as the readout before it, so the pair is positioned by
// the helpers rather than by the table.
constexpr CtrlDef kCdrCtrls[] = {
    Graph(CDR_ADPT_SMPL_LOC, "Sample Location (% UI)", 10),
    Graph(CDR_ADPT_DFE, "DFE Coefficient (V)", 200),
    Graph(CDR_ADPT_VREF, "Vref (V)", 390),
    Text(CDR_ADPT_TIMING_STATS, "TIMING MARGIN STATS", 10, kC0, 250),
    Num(CDR_ADPT_T_MARGIN_L, "T-margin Left (ps)", 55, kC0),
    Led(CDR_ADPT_T_MARGIN_L_LED, 55, kC0),
    Num(CDR_ADPT_T_MARGIN_R, "T-margin Right (ps)", 55, kC1),
    Led(CDR_ADPT_T_MARGIN_R_LED, 55, kC1),
    Num(CDR_ADPT_T_MARGIN_L_BER, "T-margin Left @ BER", 110, kC0),
    Led(CDR_ADPT_T_MARGIN_L_BER_LED, 110, kC0),
    Num(CDR_ADPT_T_MARGIN_R_BER, "T-margin Right @ BER", 110, kC1),
    Led(CDR_ADPT_T_MARGIN_R_BER_LED, 110, kC1),
    Text(CDR_ADPT_VOLTAGE_STATS, "VOLTAGE MARGIN STATS", 200, kC0, 250),
    // Texts: an eye height the run did not measure says so.
    Str(CDR_ADPT_EYE_HEIGHT_T, "Eye Height Top (mV)", 245, kC0),
    Led(CDR_ADPT_EYE_HEIGHT_T_LED, 245, kC0),
    Str(CDR_ADPT_EYE_HEIGHT_B, "Eye Height Bottom (mV)", 245, kC1),
    Led(CDR_ADPT_EYE_HEIGHT_B_LED, 245, kC1),
    Str(CDR_ADPT_EYE_HEIGHT_T_BER, "Eye Height Top @ BER", 300, kC0),
    Led(CDR_ADPT_EYE_HEIGHT_T_BER_LED, 300, kC0),
    Str(CDR_ADPT_EYE_HEIGHT_B_BER, "Eye Height Bottom @ BER", 300, kC1),
    Led(CDR_ADPT_EYE_HEIGHT_B_BER_LED, 300, kC1),
    Button(CDR_ADPT_EXIT, "Exit", 540, kC1, CDR_adapt_close_callback, 120),
};

// The Exit control is named as closeCtrl as well as carrying CDR_adapt_close_callback, so closing
// the panel goes through that button's id.
constexpr PanelDef kPanels[] = {
    {.id = CDR_ADPT, .title = "CDR Adaptation", .height = 580, .width = 840, .controls = kCdrCtrls,
     .closeCtrl = CDR_ADPT_EXIT},
};

}  // namespace

void register_resource() { RegisterPanels("CDR_Adapt_Disp", kPanels); }

}  // namespace corvane::app::ui_cdr
