/*
 * Lays out the LF_RESULTS panel. Its header holds the protocol title and a pass or fail text,
 * followed by the burst count, the average period and five burst lengths. Below come voltage rows
 * and then time rows under their own headings. Each row is a caption at kRowText, with a numeric
 * and an LED both placed at kValue on the same top. A final button runs view_html.
 * register_resource gives the table to RegisterPanels as "LF_Results", and
 * full_results_panel_callback receives the panel's events.
 */
#include "LF_Results.hpp"
#include "TestRunCallbacks.hpp"

#include "callbacks.hpp"
#include "layout.hpp"
#include "register.hpp"
#include "views/results.hpp"

namespace corvane::app::ui_lf {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_layout;

// kRowText is the left edge of the row captions and kValue the left edge of each row's numeric and
// LED. Rows sit 26 apart; for example, the voltage rows run from 130 to 234, and the time rows
// from 286 to 572.
constexpr int kRowText = 10, kValue = 220;

// Row texts are rewritten per test type; these are the LFPS texts.
constexpr CtrlDef kLfResultsCtrls[] = {
    Text(LF_RESULTS_PROTOCOL_DISPLAY, "USB (LFPS) Result", 5, kRowText, 200),
    Text(LF_RESULTS_FULL_TEST_PASS_FAIL, "Pass!", 5, kValue, 200),
    Text(LF_RESULTS_MISC_TEXT, "Misc Stats", 28, kRowText, 200),
    Count(LF_RESULTS_NUM_BURSTS, "# of bursts", 60, 10, 60),
    Num(LF_RESULTS_AVE_PERIOD, "Ave Period (ns)", 60, 80, 70),
    // Apart enough that each length's label stands over its own box.
    Num(LF_RESULTS_BURST_LEN1, "1st burst length (µs)", 60, 160, 70),
    Num(LF_RESULTS_BURST_LEN2, "2nd burst length (µs)", 60, 270, 70),
    Num(LF_RESULTS_BURST_LEN3, "3rd burst length (µs)", 60, 380, 70),
    Num(LF_RESULTS_BURST_LEN4, "4th burst length (µs)", 100, 160, 70),
    Num(LF_RESULTS_BURST_LEN5, "5th burst length (µs)", 100, 270, 70),
    // The voltage rows' heading, clear of the burst lengths' labels.
    Text(LF_RESULTS_TEXTMSG, "Voltage Stats", 106, 10, 100),
    Text(LF_RESULTS_MIN_DIFF, "Min Diff Voltage PP (V)", 130, kRowText, 200),
    Num(LF_RESULTS_MIN_DIFF_MSG, {}, 130, kValue),
    Led(LF_RESULTS_LIGHT1, 130, kValue),
    Text(LF_RESULTS_MAX_DIFF, "Max Diff Voltage PP (V)", 156, kRowText, 200),
    Num(LF_RESULTS_MAX_DIFF_MSG, {}, 156, kValue),
    Led(LF_RESULTS_LIGHT8, 156, kValue),
    Text(LF_RESULTS_MIN_DIFF_DC, "Min Diff Voltage DC (V)", 182, kRowText, 200),
    Num(LF_RESULTS_MIN_DIFF_DC_MSG, {}, 182, kValue),
    Led(LF_RESULTS_LIGHT2, 182, kValue),
    Text(LF_RESULTS_MAX_DIFF_DC, "Max Diff Voltage DC (V)", 208, kRowText, 200),
    Num(LF_RESULTS_MAX_DIFF_DC_MSG, {}, 208, kValue),
    Led(LF_RESULTS_LIGHT9, 208, kValue),
    Text(LF_RESULTS_MAX_CM, "Max Common Mode (mV)", 234, kRowText, 200),
    Num(LF_RESULTS_MAX_CM_MSG, {}, 234, kValue),
    Led(LF_RESULTS_LIGHT10, 234, kValue),
    // The time rows under their own heading.
    Text(LF_RESULTS_TIME_TEXT, "Time Stats", 260, kRowText, 100),
    Text(LF_RESULTS_MIN_PERIOD, "Min Period (ns)", 286, kRowText, 200),
    Num(LF_RESULTS_MIN_PERIOD_MSG, {}, 286, kValue),
    Led(LF_RESULTS_LIGHT4, 286, kValue),
    Text(LF_RESULTS_MAX_PERIOD, "Max Period (ns)", 312, kRowText, 200),
    Num(LF_RESULTS_MAX_PERIOD_MSG, {}, 312, kValue),
    Led(LF_RESULTS_LIGHT11, 312, kValue),
    Text(LF_RESULTS_MIN_PREPARE, "Min Prepare Time (ns)", 338, kRowText, 200),
    Num(LF_RESULTS_MIN_PREPARE_MSG, {}, 338, kValue),
    Led(LF_RESULTS_LIGHT4_A, 338, kValue),
    Text(LF_RESULTS_MAX_PREPARE, "Max Prepare Time (ns)", 364, kRowText, 200),
    Num(LF_RESULTS_MAX_PREPARE_MSG, {}, 364, kValue),
    Led(LF_RESULTS_LIGHT11_A, 364, kValue),
    Text(LF_RESULTS_MIN_BIT_DUR, "Min Burst Time (µs)", 390, kRowText, 200),
    Num(LF_RESULTS_MIN_BIT_DUR_MSG, {}, 390, kValue),
    Led(LF_RESULTS_LIGHT5, 390, kValue),
    Text(LF_RESULTS_MAX_BIT_DUR, "Max Burst Time (µs)", 416, kRowText, 200),
    Num(LF_RESULTS_MAX_BIT_DUR_MSG, {}, 416, kValue),
    Led(LF_RESULTS_LIGHT12, 416, kValue),
    Text(LF_RESULTS_MIN_TX_RATIO, "Min Repeat Time (µs)", 442, kRowText, 200),
    Num(LF_RESULTS_MIN_TX_RATIO_MSG, {}, 442, kValue),
    Led(LF_RESULTS_LIGHT6, 442, kValue),
    Text(LF_RESULTS_MAX_TX_RATIO, "Max Repeat Time (µs)", 468, kRowText, 200),
    Num(LF_RESULTS_MAX_TX_RATIO_MSG, {}, 468, kValue),
    Led(LF_RESULTS_LIGHT13, 468, kValue),
    Text(LF_RESULTS_MIN_MINOR, "Min Duty Cycle", 494, kRowText, 200),
    Num(LF_RESULTS_MIN_MINOR_MSG, {}, 494, kValue),
    Led(LF_RESULTS_LIGHT7, 494, kValue),
    Text(LF_RESULTS_MAX_MINOR, "Max Duty Cycle", 520, kRowText, 200),
    Num(LF_RESULTS_MAX_MINOR_MSG, {}, 520, kValue),
    Led(LF_RESULTS_LIGHT14, 520, kValue),
    Text(LF_RESULTS_RISE, "Rise Time (ps)", 546, kRowText, 200),
    Num(LF_RESULTS_RISE_MSG, {}, 546, kValue),
    Led(LF_RESULTS_LIGHT15, 546, kValue),
    Text(LF_RESULTS_FALL, "Fall Time (ps)", 572, kRowText, 200),
    Num(LF_RESULTS_FALL_MSG, {}, 572, kValue),
    Led(LF_RESULTS_LIGHT16, 572, kValue),
    Button(LF_RESULTS_VIEW_HTML, "View HTML Report", 608, 120, view_html),
};

// The height of 643 leaves 35 below the HTML button's top of 608. Unlike FileValues, this panel
// names no closeCtrl.
constexpr PanelDef kPanels[] = {
    {.id = LF_RESULTS,
     .title = "Low Frequency Results",
     .height = 643,
     .width = 480,
     .controls = kLfResultsCtrls,
     .callback = full_results_panel_callback},
};

}  // namespace

// Registers the panel under the name "LF_Results".
void register_resource() { RegisterPanels("LF_Results", kPanels); }

}  // namespace corvane::app::ui_lf
