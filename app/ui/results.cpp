/*
 * Declares the "results" resource: the full-test results panel and four companion panels for eye
 * statistics, the composite eye, extrapolated eye height and the compliance pattern check. Most
 * controls come from the layout helpers. A value and its LED are given the same (top, left), and
 * Led places itself just right of a value of default width. Positions come from column and row
 * constants; at run time the named callbacks and views fill in values and LED states.
 */
#include "results.hpp"
#include "TestRunCallbacks.hpp"

#include "callbacks.hpp"
#include "layout.hpp"
#include "views/results.hpp"
#include "register.hpp"

namespace corvane::app::ui_results {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_layout;

// Four columns of value + LED; rows 50 pixels apart. MEAN_PP_JIT is the lowest
// control: the child panels stack below it.
constexpr int kC0 = 10, kC1 = 145, kC2 = 280, kC3 = 415;
// The columns are 135 apart. A 100-wide value plus its LED at +104, 16 wide, ends 120 from the
// column start, which leaves a 15-pixel gap. The last row, kR5 = 310, ends at 330, 10 pixels above
// the bottom of the 340-high panel.
constexpr int kR0 = 60, kR1 = 110, kR2 = 160, kR3 = 210, kR4 = 260, kR5 = 310;

// The pass/fail text shares the title's row at 215 (kC1 + 70). On row kR4 the equalization block
// packs tighter than the grid. A two-line label starts 10 higher, CTLE sits at 370 to 430, and the
// DFE taps follow with their mV labels; the second tap drops 24 pixels. The edge notice is 265
// wide (kC2 - kC0 - 5), so it stops just short of the JITTER STATS text at kC2.
constexpr CtrlDef kFulResultCtrls[] = {
    Text(FUL_RESULT_TEXTMSG, "Corvane Full Test Result", 5, kC0, 200),
    Text(FUL_RESULT_JITTER_STATS, "JITTER STATS", 30, kC2, 150),
    {.id = FUL_RESULT_FULL_TEST_PASS_FAIL,
     .kind = CtrlKind::TextMessage,
     .top = 5,
     .left = kC1 + 70,
     .height = 20,
     .width = 80,
     .text = "Pass!"},
    Num(FUL_RESULT_MEAN_UI, "Mean Unit Interval (ps)", kR0, kC0),
    Led(FUL_RESULT_MEAN_UI_LED, kR0, kC0),
    Num(FUL_RESULT_DATA_RATE, "Data Rate (GB/s)", kR0, kC1),
    Led(FUL_RESULT_DATA_RATE_LED, kR0, kC1),
    Num(FUL_RESULT_MAX_UI, "Max Unit Interval (ps)", kR0, kC2),
    Led(FUL_RESULT_MAX_UI_LED, kR0, kC2),
    Num(FUL_RESULT_MIN_UI, "Min Unit Interval (ps)", kR0, kC3),
    Led(FUL_RESULT_MIN_UI_LED, kR0, kC3),
    Num(FUL_RESULT_MIN_TIME_BETWEEN_CROS, " Min Time Between Crossovers (ps)", kR1, kC0),
    Led(FUL_RESULT_MIN_CROSS_TIME_LED, kR1, kC0),
    Num(FUL_RESULT_MEAN_MED_PEAK_JIT, "Mean Median Peak Jitter (ps)", kR1, kC1),
    Led(FUL_RESULT_MEAN_MED_PEAK_JIT_LED, kR1, kC1),
    Num(FUL_RESULT_MIN_MED_PEAK_JIT, "Min Median Peak Jitter (ps)", kR1, kC2),
    Led(FUL_RESULT_MIN_MED_PEAK_JIT_LED, kR1, kC2),
    Num(FUL_RESULT_MAX_MED_PEAK_JIT, "Max Median Peak Jitter (ps)", kR1, kC3),
    Led(FUL_RESULT_MAX_MED_PEAK_JIT_LED, kR1, kC3),
    Num(FUL_RESULT_TJ_E_12, "Tj", kR2, kC0),
    Led(FUL_RESULT_TJ_E_12_LED, kR2, kC0),
    Num(FUL_RESULT_DJ_DELTA_DELTA, "Dj dd", kR2, kC1),
    Led(FUL_RESULT_DJ_DELTA_DELTA_LED, kR2, kC1),
    Num(FUL_RESULT_RJ_RMS, "Rj (RMS)", kR2, kC2),
    Led(FUL_RESULT_RJ_RMS_LED, kR2, kC2),
    Num(FUL_RESULT_QVAL, "at Q Value of", kR2, kC3),
    Num(FUL_RESULT_MIN_EYE_WIDTH, "Min Eye Width (ps)", kR3, kC0),
    Num(FUL_RESULT_RMS_PER_EDGE_JIT, "RMS Jitter (Per Edge) (ps)", kR3, kC1),
    Count(FUL_RESULT_WORST_EYE_VIOLATIONS, "Worst Total Eye Violations", kR3, kC2),
    Led(FUL_RESULT_WORST_VIOLATIONS_LED, kR3, kC2),
    Count(FUL_RESULT_NUM_PASS_EYE, "Number Passing Eyes", kR3, kC3),
    Led(FUL_RESULT_NUM_PASS_EYE_LED, kR3, kC3),
    Count(FUL_RESULT_NUM_FAIL_EYE, "Number Failing Eyes", kR4, kC0),
    Led(FUL_RESULT_NUM_FAIL_EYE_LED, kR4, kC0),
    Str(FUL_RESULT_SAMPLE_LOCATION, "Sample (%UI)", kR4, kC1),
    Text(FUL_RESULT_EQ_LABEL, "Input\nEqualization", kR4 - 10, kC2, 90),
    Str(FUL_RESULT_EQ_CTLE, "CTLE", kR4, kC2 + 90, 60),
    Text(FUL_RESULT_EQ_DFE_LAB, "DFE", kR4, kC3 + 15, 30),
    Str(FUL_RESULT_EQ_TAP1, "Tap 1", kR4, kC3 + 45, 45),
    Text(FUL_RESULT_EQ_TAP1_LAB, "mV", kR4, kC3 + 92, 22),
    Str(FUL_RESULT_EQ_TAP2, "Tap 2", kR4 + 24, kC3 + 45, 45),
    Text(FUL_RESULT_EQ_TAP2_LAB, "mV", kR4 + 24, kC3 + 92, 22),
    Num(FUL_RESULT_MIN_PP_JIT, "Min Peak to Peak Jitter (ps)", kR5, kC1),
    Led(FUL_RESULT_MIN_PP_JIT_LED, kR5, kC1),
    Num(FUL_RESULT_MAX_PP_JIT, "Max Peak to Peak Jitter (ps)", kR5, kC2),
    Led(FUL_RESULT_MAX_PP_JIT_LED, kR5, kC2),
    Num(FUL_RESULT_MEAN_PP_JIT, "Mean Peak to Peak Jitter (ps)", kR5, kC0),
    Led(FUL_RESULT_MEAN_PP_JIT_LED, kR5, kC0),
    // Shown only when the capture's edges were not sampled (CaptureChecks).
    {.id = FUL_RESULT_EDGE_NOTICE,
     .kind = CtrlKind::TextMessage,
     .top = 26,
     .left = kC0,
     .height = 18,
     .width = kC2 - kC0 - 5,
     .visible = false},
};

// The non-transition column starts 280 to the right. Its second value at kN + 135 = 425 ends its
// LED at 545, inside the 552-wide decoration.
constexpr int kT = 10, kN = 290;  // transition and non-transition columns
// Both halves use the same rows, 50, 100 and 150, so each transition readout sits level with its
// non-transition twin. The report button ends at 214 (190 + 24), inside the decoration, which
// reaches 218 in a 222-high panel.
constexpr CtrlDef kEyeStatsCtrls[] = {
    {.id = EYE_STATS_DECORATION_4,
     .kind = CtrlKind::Decoration,
     .top = 2,
     .left = 2,
     .height = 216,
     .width = 552},
    Text(EYE_STATS_TRANS_TEXT, "TRANSITION EYE STATS", 8, kT),
    Text(EYE_STATS_NTRANS_TEXT, "NON TRANSITION EYE STATS", 8, kN),
    Num(EYE_STATS_MIN_TRANS_VOLTAGE, "Min Voltage", 50, kT),
    Led(EYE_STATS_MIN_TRANS_VOLTAGE_LED, 50, kT),
    Num(EYE_STATS_MAX_TRANS_VOLTAGE, "Max Voltage", 50, kT + 135),
    Led(EYE_STATS_MAX_TRANS_VOLTAGE_LED, 50, kT + 135),
    Num(EYE_STATS_MIN_TRANS_TMARG, "Min Top Margin", 100, kT),
    Led(EYE_STATS_MIN_TRANS_TMARG_LED, 100, kT),
    Num(EYE_STATS_MIN_TRANS_BMARG, "Min Bottom Margin", 100, kT + 135),
    Led(EYE_STATS_MIN_TRANS_BMARG_LED, 100, kT + 135),
    Count(EYE_STATS_TRANS_EYE_VIOLATIONS, "Worst Number Violation", 150, kT),
    Led(EYE_STATS_TRANS_VIOLATIONS_LED, 150, kT),
    Num(EYE_STATS_TRANS_EYE_HEIGHT, "Min Eye Height (mV)", 150, kT + 135),
    Num(EYE_STATS_MIN_NTRANS_VOLTAGE, "Min Voltage", 50, kN),
    Led(EYE_STATS_MIN_NTR_VOLTAGE_LED, 50, kN),
    Num(EYE_STATS_MAX_NTRANS_VOLTAGE, "Max Voltage", 50, kN + 135),
    Led(EYE_STATS_MAX_NTR_VOLTAGE_LED, 50, kN + 135),
    Num(EYE_STATS_MIN_NTRANS_TMARG, "Min Top Margin", 100, kN),
    Led(EYE_STATS_MIN_NTRANS_TMARG_LED, 100, kN),
    Num(EYE_STATS_MIN_NTRANS_BMARG, "Min Bottom Margin", 100, kN + 135),
    Led(EYE_STATS_MIN_NTRANS_BMARG_LED, 100, kN + 135),
    Count(EYE_STATS_NTRANS_EYE_VIOLATION, "Worst Number Violation", 150, kN),
    Led(EYE_STATS_NTRANS_VIOLATIONS_LED, 150, kN),
    Num(EYE_STATS_NONTRANS_EYE_HEIGHT, "Min Eye Height (mV)", 150, kN + 135),
    Button(EYE_STATS_VIEW_HTML, "View HTML Report", 190, 200, view_html),
};

// The panel is only 75 high. The row at 45 ends at 65, and the location value at 200 clears the
// height LED, which ends at 130.
constexpr CtrlDef kCompEyeCtrls[] = {
    Text(COMP_EYE_TEXTMSG, "COMPOSITE EYE STATS", 8, 10),
    Num(COMP_EYE_EYE_HEIGHT, "Eye Height (mV)", 45, 10),
    Led(COMP_EYE_EYE_HEIGHT_LED, 45, 10),
    Num(COMP_EYE_EYE_LOCATION, "Location within Eye (UI)", 45, 200),
};

// The literal columns 145, 280 and 415 match kC1 to kC3 of the full results panel. The report
// button ends at 209, inside the 215-high panel.
constexpr CtrlDef kEhExtCtrls[] = {
    Text(EH_EXT_TEXTMSG, "EXTRAPOLATED EYE  HEIGHT STATS", 8, 10, 300),
    Num(EH_EXT_EX_EYE_HEIGHT, "Eye Height (mV)", 50, 10),
    Led(EH_EXT_EX_EYE_HEIGHT_LED, 50, 10),
    Num(EH_EXT_QVAL, "at Q Value of", 50, 145),
    Num(EH_EXT_EX_RND_NOISE, "Averaged Random Noise (mV)", 50, 280),
    Text(EH_EXT_ONE_LAB, "Logic High\nResults", 100, 10, 120),
    Num(EH_EXT_ONE_TN, "Total Noise (mV)", 100, 145),
    Num(EH_EXT_ONE_DN, "Deterministic Noise (mV)", 100, 280),
    Num(EH_EXT_ONE_RN, "Random Noise (mV)", 100, 415),
    Text(EH_EXT_ZERO_LAB, "Logic Low\nResults", 150, 10, 120),
    Num(EH_EXT_ZERO_TN, "Total Noise (mV)", 150, 145),
    Num(EH_EXT_ZERO_DN, "Deterministic Noise (mV)", 150, 280),
    Num(EH_EXT_ZERO_RN, "Random Noise (mV)", 150, 415),
    Button(EH_EXT_VIEW_HTML, "View HTML Report", 185, 200, view_html),
};

// The LEDs are stacked 24 pixels apart (80, 104, 128), so each label sits beside its own LED. The
// OK button ends at 184, inside the 195-high panel.
constexpr CtrlDef kPatWarnCtrls[] = {
    Text(PAT_WARN_TEXTMSG, "Compliance Pattern Check", 8, 10),
    Num(PAT_WARN_EDGE_DENS_VAL, "Measured Edge Density", 45, 10),
    Text(PAT_WARN_EDGE_DENS_LAB, "%", 45, 112, 16),
    // One LED a row, each with its label beside it: side by side, a label
    // that does not fit over its LED reads as its neighbour's.
    {.id = PAT_WARN_EDGE_DENS_LED,
     .kind = CtrlKind::Led,
     .label = "Pattern Edge Density",
     .top = 80,
     .left = 10,
     .height = kLedSize,
     .width = kLedSize,
     .value = 1},
    {.id = PAT_WARN_PAT_ZERO_LED,
     .kind = CtrlKind::Led,
     .label = "Pattern Zero",
     .top = 104,
     .left = 10,
     .height = kLedSize,
     .width = kLedSize,
     .value = 1},
    {.id = PAT_WARN_PAT_RATIO_LED,
     .kind = CtrlKind::Led,
     .label = "Pattern Ratio",
     .top = 128,
     .left = 10,
     .height = kLedSize,
     .width = kLedSize,
     .value = 1},
    Button(PAT_WARN_COMMANDBUTTON, "OK", 160, 120, close_pat_warn_callback, 80),
};

// The ids run 1 to 5 in array order. The four data panels are 560 wide like FUL_RESULT, so the
// children stacked below it line up. Only FUL_RESULT has a panel callback, and only PAT_WARN names
// a close control.
constexpr PanelDef kPanels[] = {
    {.id = FUL_RESULT,
     .title = "Full Test Results",
     .height = 340,
     .width = 560,
     .controls = kFulResultCtrls,
     .callback = full_results_panel_callback},
    {.id = EYE_STATS,
     .title = "Eye Stats",
     .height = 222,
     .width = 560,
     .controls = kEyeStatsCtrls},
    {.id = COMP_EYE,
     .title = "Composite Eye Stats",
     .height = 75,
     .width = 560,
     .controls = kCompEyeCtrls},
    {.id = EH_EXT,
     .title = "Extrapolated Eye Height",
     .height = 215,
     .width = 560,
     .controls = kEhExtCtrls},
    {.id = PAT_WARN,
     .title = "Compliance Pattern Check",
     .height = 195,
     .width = 330,
     .controls = kPatWarnCtrls,
     .closeCtrl = PAT_WARN_COMMANDBUTTON},
};

}  // namespace

void register_resource() { RegisterPanels("results", kPanels); }

}  // namespace corvane::app::ui_results
