/*
 * Lays out the base test results panel in four columns and registers it under "baseResults". Most
 * results put a numeric and its LED at the same column and top. Some also have a "Pattern not in
 * waveform" or "Not single ended data" text 22 below. The View HTML button calls view_html. The
 * edge notice starts hidden, and ShowEdgeSamplingNotice sets its text and visibility.
 */
#include "baseResults.hpp"
#include "TestRunCallbacks.hpp"

#include "callbacks.hpp"
#include "layout.hpp"
#include "register.hpp"
#include "views/results.hpp"

namespace corvane::app::ui_base {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_layout;

// Column lefts step by 135: 10, 145, 280, 415.
constexpr int kC0 = 10, kC1 = 145, kC2 = 280, kC3 = 415;

// The pass/fail text sits on the title row at kC1 + 30 = 175.
constexpr CtrlDef kBaseResCtrls[] = {
    Text(BASE_RES_TEXTMSG_5, "Base Test Result", 5, kC0, 150),
    Text(BASE_RES_FULL_TEST_PASS_FAIL, "Pass!", 5, kC1 + 30, 80),
    Text(BASE_RES_MISC_TEXT, "MISC STATS", 30, kC0, 150),
    Count(BASE_RES_SAMPLE_NUM_RES, "# of samples", 60, kC0),
    Num(BASE_RES_SAMPLE_INT_RES, "sample int (ps)", 60, kC1),
    Num(BASE_RES_WF_LEN_RES, "waveform length (us)", 60, kC2),
    Count(BASE_RES_UI_NUM_RES, "# of UI", 60, kC3),
    Count(BASE_RES_PATT_CNT_RES, "Pattern repeat count ", 110, kC0),
    Num(BASE_RES_FOVER2, "F/2 Jitter (ps)", 110, kC1),
    Num(BASE_RES_MEAN_UI, "Mean Unit Interval (ps)", 110, kC2),
    Led(BASE_RES_MEAN_UI_LED, 110, kC2),
    Text(BASE_RES_JITTER_TEXT, "JITTER STATS", 140, kC0, 150),
    Num(BASE_RES_TIE_TJ_E_12, " Uncorrelated TIE TJ @ E-12 (ps) ", 170, kC0),
    Led(BASE_RES_TIE_TJ_E_12_LED, 170, kC0),
    Num(BASE_RES_TIE_DJ_DELTA_DELTA, "Uncorrelated TIE Dj dd (ps)", 170, kC1),
    Led(BASE_RES_TIEDJ_DELTA_DELTA_LED, 170, kC1),
    Num(BASE_RES_TIE_RJ_RMS, "TIE RJ (RMS)", 170, kC2),
    Num(BASE_RES_DDJ, "DDj (ps)", 170, kC3),
    Led(BASE_RES_DDJ_LED, 170, kC3),
    Num(BASE_RES_PWJ_TJ_E_12, " Uncorrelated PWJ TJ @ E-12  (ps)", 220, kC0),
    Led(BASE_RES_PWJ_TJ_E_12_LED, 220, kC0),
    Num(BASE_RES_PWJ_DJ_DELTA_DELTA, "Uncorrelated PWJ Dj dd (ps)", 220, kC1),
    Led(BASE_RES_PWJDJ_DELTA_DELTA_LED, 220, kC1),
    Num(BASE_RES_PWJ_RJ_RMS, "PWJ RJ (RMS)", 220, kC2),
    Text(BASE_RES_VOLTAGE_TEXT, "VOLTAGE STATS", 250, kC0, 150),
    Num(BASE_RES_PS21_RATIO, "PS21 Ratio (dB)", 280, kC0),
    Led(BASE_RES_PS21_RATIO_LED, 280, kC0),
    Text(BASE_RES_PS21_PNIW, "Pattern not in waveform", 302, kC0, 130),
    Num(BASE_RES_EIEOS_MIN_VOLTAGE, "EIEOS Min Voltage (mV)", 280, kC1),
    Led(BASE_RES_EIEOS_MIN_VOLTAGE_LED, 280, kC1),
    Text(BASE_RES_EIEOS_PNIW, "Pattern not in waveform", 302, kC1, 130),
    Num(BASE_RES_V_TX_VOLTAGE, "V Tx_no_eq (mV)", 280, kC2),
    Led(BASE_RES_V_TX_VOLTAGE_LED, 280, kC2),
    Text(BASE_RES_VTX_PNIW, "Pattern not in waveform", 302, kC2, 130),
    Num(BASE_RES_AC_CM_LP, "AC CM Nyquist (mV pp)", 340, kC0),
    Led(BASE_RES_AC_CM_LP_LED, 340, kC0),
    Text(BASE_RES_AC_CM_LP_PNIW, "Not single ended data", 362, kC0, 130),
    Num(BASE_RES_AC_CM_BP, "AC CM 30KHz-500MHz (mV pp)", 340, kC1),
    Led(BASE_RES_AC_CM_BP_LED, 340, kC1),
    Text(BASE_RES_AC_CM_BP_PNIW, "Not single ended data", 362, kC1, 130),
    Button(BASE_RES_VIEW_HTML, "View HTML Report", 395, 200, view_html),
    // Shown only when the capture's edges were not sampled (CaptureChecks).
    {.id = BASE_RES_EDGE_NOTICE,
     .kind = CtrlKind::TextMessage,
     .top = 26,
     .left = kC1,
     .height = 18,
     .width = kC3 + 100 - kC1,
     .visible = false},
};

// At 560 wide the panel holds the edge notice, whose width kC3 + 100 - kC1 = 370 ends it at 515.
// The callback is the same one the SSC results panel uses.
constexpr PanelDef kPanels[] = {
    {.id = BASE_RES,
     .title = "Base Test Results",
     .height = 430,
     .width = 560,
     .controls = kBaseResCtrls,
     .callback = full_results_panel_callback},
};

}  // namespace

void register_resource() { RegisterPanels("baseResults", kPanels); }

}  // namespace corvane::app::ui_base
