/*
 * Fills the full-test, base-test, low-frequency and SSC-profile result panels from the shared run
 * state reached through Settings(), Capture(), Record() and Windows(). Pass or fail is decided by
 * the judging step and stored in the record as flags or verdict structs, so these functions only
 * read it: the help_display_result_set_led_* helpers are the only code here that judges, through
 * the within_limits functions. Each value is scaled to its display unit and passed to
 * show_and_judge, which writes the field, sets the light and returns the pass flag. Controls for
 * anything a run did not measure are zeroed or blanked and dimmed, so no earlier run's figure
 * stays on screen.
 */
#include "views/results.hpp"

#include <limits>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "GenerateReport.hpp"
#include "Verdict.hpp"
#include "jitterMain.hpp"
#include "jitterUI.hpp"
#include "ui/LF_Results.hpp"
#include "ui/SSC_Profile_Results.hpp"
#include "ui/baseResults.hpp"
#include "ui/results.hpp"
#include "views/PatternDecode.hpp"
#include "ui/WindowState.hpp"

namespace corvane::app {
namespace {

namespace ui = corvane::ui;
using ui::Attr;
using namespace ui_results;

// A field left blank: what was not measured shows no figure, not even a 0.
constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

// An led of -1 means the value has no light, and nothing is touched. Otherwise the on and off
// colours are set on every call, then lit is written as the control's value: 1 lights it, 0 leaves
// it off.
void set_led(int panel, int led, int lit) {
    if (led == -1) return;
    ui::SetCtrlAttribute(panel, led, Attr::OnColor, kLedOnColor);
    ui::SetCtrlAttribute(panel, led, Attr::OffColor, kLedOffColor);
    ui::SetCtrlVal(panel, led, lit);
}

// Writes the already scaled figure unless valueCtrl is -1, sets the light from pass, and returns 1
// or 0 so callers can forward or count the result. The value is only displayed; pass must come
// from the caller.
int show_and_judge(int panel, int valueCtrl, int ledCtrl, double shown, bool pass) {
    if (valueCtrl != -1) ui::SetCtrlVal(panel, valueCtrl, shown);
    set_led(panel, ledCtrl, pass ? 1 : 0);
    return pass ? 1 : 0;
}

void show(int panel, int ctrl, bool visible) {
    ui::SetCtrlAttribute(panel, ctrl, Attr::Visible, visible ? 1 : 0);
}
void text(int panel, int ctrl, const std::string& value) { ui::SetCtrlVal(panel, ctrl, value); }

// v starts at 0 and the getter writes into it, so the caller always gets an int back.
int attr(int panel, int ctrl, Attr a) {
    int v = 0;
    ui::GetCtrlAttribute(panel, ctrl, a, v);
    return v;
}

// Step 4: the shown child panels stack under MEAN_PP_JIT in a fixed order.
void stack_child_panels(bool compShown, bool ehShown) {
    // Stacks the shown child panels from just below the bottom of the MEAN_PP_JIT control, each
    // one's top being the running top, which then grows by that panel's height; a hidden panel
    // takes no room. Example: MEAN_PP_JIT at top 400 and height 20 gives a first top of 426; with
    // the composite panel hidden and eye stats 150 high, the EH panel goes at 576.
    const PanelHandles& h = Windows().panels;
    const int full = h.FullTestResultsPanel;
    int top = attr(full, FUL_RESULT_MEAN_PP_JIT, Attr::Top) +
              attr(full, FUL_RESULT_MEAN_PP_JIT, Attr::Height) + 6;
    // The order is fixed: composite eye, eye statistics (always shown), then EH extrapolation.
    // Changing it changes the on-screen stacking.
    const struct {
        int panel;
        bool shown;
    } order[] = {{h.FullTestCompEyePanel, compShown},
                 {h.FullTestEyeStatsPanel, true},
                 {h.FullTestEHExtPanel, ehShown}};
    for (const auto& c : order) {
        if (!c.shown) {
            ui::HidePanel(c.panel);
            continue;
        }
        ui::SetPanelAttribute(c.panel, ui::PanelAttr::Top, top);
        ui::SetPanelAttribute(c.panel, ui::PanelAttr::Left, 0);
        ui::DisplayPanel(c.panel);
        int height = 0;
        ui::GetPanelAttribute(c.panel, ui::PanelAttr::Height, height);
        top += height;
    }
    // The full panel ends at the bottom of the last shown child, so it encloses all of them.
    ui::SetPanelAttribute(full, ui::PanelAttr::Height, top);

    // When the EH panel is shown, the view-HTML button is hidden and decoration 4 stretches to 2
    // above where the button's bottom was; otherwise it stops at the button's top. Example:
    // decoration top 10, button top 100, height 20: height 108 with the EH panel shown, 90
    // without.
    const int es = h.FullTestEyeStatsPanel;
    const int buttonTop = attr(es, EYE_STATS_VIEW_HTML, Attr::Top);
    const int buttonBottom = buttonTop + attr(es, EYE_STATS_VIEW_HTML, Attr::Height);
    const int decoTop = attr(es, EYE_STATS_DECORATION_4, Attr::Top);
    show(es, EYE_STATS_VIEW_HTML, !ehShown);
    ui::SetCtrlAttribute(es, EYE_STATS_DECORATION_4, Attr::Height,
                         (ehShown ? buttonBottom - 2 : buttonTop) - decoTop);
}

// printf "%g" style: 37.5 gives "37.5" and 50.0 gives "50".
std::string c_format_g(double v) { return FormatC("%g", v); }

}  // namespace

// The field shows value × scale, but the unscaled value is judged, so minimum and maximum are in
// the raw unit. Example: value 3 and scale 1000 show 3000 while 3 is checked. Both are turned into
// double before multiplying, so the product cannot overflow an int.
int help_display_result_set_led_int(int panel, int valueCtrl, int ledCtrl, int value, int scale,
                                    int minimum, int maximum, int check) {
    return show_and_judge(panel, valueCtrl, ledCtrl, double(value) * double(scale),
                          within_limits_int(value, minimum, maximum, check));
}

// Same as the int version: the scaled figure is shown, the unscaled value is judged against the
// limits.
int help_display_result_set_led_double(int panel, int valueCtrl, int ledCtrl, double value,
                                       double scale, double minimum, double maximum, int check) {
    return show_and_judge(panel, valueCtrl, ledCtrl, value * scale,
                          within_limits(value, minimum, maximum, check));
}

// The product is formed in double; the judging stays on the float inputs.
int help_display_result_set_led_float(int panel, int valueCtrl, int ledCtrl, float value,
                                      float scale, float minimum, float maximum, int check) {
    return show_and_judge(panel, valueCtrl, ledCtrl, double(value) * double(scale),
                          within_limits_float(value, minimum, maximum, check));
}

// Either pointer may be null to skip that value; both come from the current record.
void get_composit_eye_values(float* height, float* location) {
    const auto& record = Record();
    if (height) *height = record.gfCompositeEyeHeight;
    if (location) *location = record.gfCompositeEyeLocation;
}

void pat_warn_hide() { ui::HidePanel(Windows().panels.PatternWarningPanel); }

// Only a Commit event hides the warning panel; every event returns 0.
int close_pat_warn_callback(int, int, ui::Event event, void*, int, int) {
    if (event == ui::Event::Commit) pat_warn_hide();
    return 0;
}

// Closing the window only hides it, so the same panel handle can be displayed again by the next
// update.
int full_results_panel_callback(int panel, ui::Event event, void*, int, int) {
    if (event == ui::Event::Close) ui::HidePanel(panel);
    return 0;
}

// Rebuilds the full-test panel in its numbered steps: title, child layout, composite eye, EH
// extrapolation, timing figures, eye statistics, eye- or Velk-specific figures, dimming,
// violations, verdict, pattern warning and pattern decode. The layout step runs before anything is
// filled, because it decides which child panels are displayed at all. giVelkDataValid picks the
// path: eye and velk are always opposites, and each path zeroes the other's fields.
void update_full_test_results() {
    auto& settings = Settings();
    auto& record = Record();
    auto& windows = Windows();
    const PanelHandles& h = windows.panels;
    const int full = h.FullTestResultsPanel, es = h.FullTestEyeStatsPanel,
              comp = h.FullTestCompEyePanel, ehx = h.FullTestEHExtPanel;
    const SetupInfo& si = settings.setup_info;
    const BrellixEyeResults& r = record.calc_data.sEyeResults;
    const VelkCompData& vd = record.gsVelkCompData;
    const VelkGenCompParams& gp = settings.gsVelkGenCompParams;
    const bool velk = record.giVelkDataValid != 0;
    const bool eye = !velk;
    // Eye results counted in sample intervals become seconds by multiplying by dt, then
    // picoseconds by 1e12. Example: a peak-to-peak of 2.5 at dt 10e-12 s shows 25 ps.
    const double dt = record.gdAnalysedSampleInterval;
    // What the judging step decided: this panel shows it.
    const FullTestPassFlags& flags = record.full_test_results_data;
    const FullTestVerdict& v = record.full_verdict;
    // A flag index into the stored pass flags; any nonzero entry means pass. Index 0 is the
    // overall verdict, and each other index belongs to one figure, such as 15 for composite eye
    // height.
    const auto lit = [&](int flag) { return flags[std::size_t(flag)] != 0; };

    // 2.
    ui::SetPanelAttribute(
        full, ui::PanelAttr::Title,
        std::string(main_get_results_title()) + " - " + std::string(main_get_current_file_name()));

    // 4.
    stack_child_panels(v.bCompositeShown, v.bEHExShown);

    // 5.
    if (v.bCompositeShown) {
        // A negative composite height is clamped to 0 before the ×1000 to mV: -0.003 shows 0,
        // 0.012 shows 12.
        show_and_judge(comp, COMP_EYE_EYE_HEIGHT, COMP_EYE_EYE_HEIGHT_LED,
                       double(std::max(record.gfCompositeEyeHeight, 0.0f)) * 1000.0, lit(15));
        ui::SetCtrlVal(comp, COMP_EYE_EYE_LOCATION, double(record.gfCompositeEyeLocation));
    }

    // 6: a fit with no noise to fit gives no figure at all.
    if (v.bEHExShown) {
        const VelkEHExLevelResults& hi = vd.sEHExResults.sLogicHigh;
        const VelkEHExLevelResults& lo = vd.sEHExResults.sLogicLow;
        const bool m = v.bEHExMeasured;
        // The Q value is shown whether or not the extrapolation was measured.
        ui::SetCtrlVal(ehx, EH_EXT_QVAL, gp.psEHExParams->dEHExQValue);
        // The light is visible only when the height was judged; when it was not, -1 is passed so
        // show_and_judge leaves the light alone while still writing the height.
        show(ehx, EH_EXT_EX_EYE_HEIGHT_LED, v.bEHExJudged);
        show_and_judge(ehx, EH_EXT_EX_EYE_HEIGHT, v.bEHExJudged ? EH_EXT_EX_EYE_HEIGHT_LED : -1,
                       v.dEHExHeight * 1000.0, lit(29));
        ui::SetCtrlAttribute(ehx, EH_EXT_EX_EYE_HEIGHT, Attr::LabelText,
                             std::string(m ? "Eye Height (mV)" : "Eye Height (mV): not measured"));
        // Random noise is the mean of the high and low levels' Rn: 0.002 and 0.004 give 3 mV after
        // the ×1000.
        const std::pair<int, double> noise[] = {{EH_EXT_EX_RND_NOISE, (hi.dRn + lo.dRn) / 2},
                                                {EH_EXT_ONE_TN, hi.dTn},
                                                {EH_EXT_ONE_DN, hi.dDn},
                                                {EH_EXT_ONE_RN, hi.dRn},
                                                {EH_EXT_ZERO_TN, lo.dTn},
                                                {EH_EXT_ZERO_DN, lo.dDn},
                                                {EH_EXT_ZERO_RN, lo.dRn}};
        dim_control(ehx, EH_EXT_EX_EYE_HEIGHT, !m);
        for (const auto& [ctrl, value] : noise) {
            // An unmeasured fit writes 0 to each noise field and dims it rather than showing a
            // stale figure.
            ui::SetCtrlVal(ehx, ctrl, m ? value * 1000.0 : 0.0);
            dim_control(ehx, ctrl, !m);
        }
    }

    // 7.
    show_and_judge(full, FUL_RESULT_MIN_TIME_BETWEEN_CROS, FUL_RESULT_MIN_CROSS_TIME_LED,
                   r.dMinCrossingInterval * dt * 1e12, v.bMinCrossTime);
    // The minimum-crossing value is written on both paths, but its light is only visible on the
    // eye path.
    show(full, FUL_RESULT_MIN_CROSS_TIME_LED, eye);
    // Minimum eye width is taken from the verdict, already in seconds, so there is no dt factor.
    ui::SetCtrlVal(full, FUL_RESULT_MIN_EYE_WIDTH, v.dMinEyeWidth * 1e12);
    // The target Q value appears only for Velk data and is written only then.
    show(full, FUL_RESULT_QVAL, velk);
    if (velk) ui::SetCtrlVal(full, FUL_RESULT_QVAL, gp.dTargetBERQVal);
    show_and_judge(full, FUL_RESULT_MAX_PP_JIT, FUL_RESULT_MAX_PP_JIT_LED,
                   r.dMaxPeakPeak * dt * 1e12, v.bMaxPeakPeak);
    show(full, FUL_RESULT_MAX_PP_JIT_LED, eye);
    // Worst violations is the sum of transition and non-transition violations, judged by flag 22.
    show_and_judge(full, FUL_RESULT_WORST_EYE_VIOLATIONS, FUL_RESULT_WORST_VIOLATIONS_LED,
                   v.dTransViolations + v.dNonTransViolations, lit(22));
    show_and_judge(full, FUL_RESULT_MEAN_UI, FUL_RESULT_MEAN_UI_LED, r.dMeanUI * 1e12, v.bMeanUI);
    // Data rate is 1 / UI in hertz times 1e-9: a UI of 100e-12 s gives 10.
    show_and_judge(full, FUL_RESULT_DATA_RATE, FUL_RESULT_DATA_RATE_LED, 1.0 / r.dMeanUI * 1e-9,
                   v.bDataRate);

    // 8.
    show_and_judge(es, EYE_STATS_MIN_TRANS_VOLTAGE, EYE_STATS_MIN_TRANS_VOLTAGE_LED,
                   r.fTransitionMinV, lit(11));
    // Eye-statistics voltages are shown as stored, with no scaling.
    show_and_judge(es, EYE_STATS_MAX_TRANS_VOLTAGE, EYE_STATS_MAX_TRANS_VOLTAGE_LED,
                   r.fTransitionMaxV, lit(12));
    show_and_judge(es, EYE_STATS_MIN_NTRANS_VOLTAGE, EYE_STATS_MIN_NTR_VOLTAGE_LED,
                   r.fNonTransitionMinV, lit(13));
    show_and_judge(es, EYE_STATS_MAX_NTRANS_VOLTAGE, EYE_STATS_MAX_NTR_VOLTAGE_LED,
                   r.fNonTransitionMaxV, lit(14));
    // The first eight entries are value/light pairs for the four margins, the last two are the eye
    // heights. The loops below rely on this layout: 2k is a value, 2k + 1 its light.
    const int marginCtrls[] = {EYE_STATS_MIN_TRANS_TMARG,  EYE_STATS_MIN_TRANS_TMARG_LED,
                               EYE_STATS_MIN_TRANS_BMARG,  EYE_STATS_MIN_TRANS_BMARG_LED,
                               EYE_STATS_MIN_NTRANS_TMARG, EYE_STATS_MIN_NTRANS_TMARG_LED,
                               EYE_STATS_MIN_NTRANS_BMARG, EYE_STATS_MIN_NTRANS_BMARG_LED,
                               EYE_STATS_TRANS_EYE_HEIGHT, EYE_STATS_NONTRANS_EYE_HEIGHT};
    // All ten controls are dimmed together when the margins were not judged, and undimmed when
    // they were.
    for (int c : marginCtrls) dim_control(es, c, !v.bMarginsJudged);
    if (v.bMarginsJudged) {
        const auto& tb = record.calc_data.sTransMarginBins;
        const auto& nb = record.calc_data.sNonTransMarginBins;
        // In pair order: transition top is the smallest upper margin and bottom the largest lower
        // margin, then the same for non-transition, judged by flags 16 to 19.
        const float margins[] = {tb.fSmallestUpperMargin, tb.fLargestLowerMargin,
                                 nb.fSmallestUpperMargin, nb.fLargestLowerMargin};
        for (int k = 0; k < 4; ++k)
            show_and_judge(es, marginCtrls[2 * k], marginCtrls[2 * k + 1], margins[k], lit(16 + k));
        // Eye heights are multiplied by 1000 for display, as for the other mV fields.
        ui::SetCtrlVal(es, EYE_STATS_TRANS_EYE_HEIGHT, double(record.gfMinTransEyeHeight) * 1000.0);
        ui::SetCtrlVal(es, EYE_STATS_NONTRANS_EYE_HEIGHT,
                       double(record.gfMinNonTransEyeHeight) * 1000.0);
    } else {
        // Even indices 0 to 8 cover the four margin values and the transition eye height, so they
        // are zeroed here. Odd indices 1 to 7 are the margin lights, lit so that unjudged margins
        // show no failure.
        for (int k = 0; k < 10; k += 2) ui::SetCtrlVal(es, marginCtrls[k], 0.0);
        for (int k = 1; k < 8; k += 2) set_led(es, marginCtrls[k], 1);
        // Index 9 is not reached by the even-index loop above, so the non-transition height is
        // zeroed separately.
        ui::SetCtrlVal(es, EYE_STATS_NONTRANS_EYE_HEIGHT, 0.0);
    }

    // 9.
    const int eqCtrls[] = {FUL_RESULT_EQ_LABEL,   FUL_RESULT_EQ_CTLE,     FUL_RESULT_EQ_DFE_LAB,
                           FUL_RESULT_EQ_TAP1,    FUL_RESULT_EQ_TAP1_LAB, FUL_RESULT_EQ_TAP2,
                           FUL_RESULT_EQ_TAP2_LAB};
    // Value/light pairs; RMS per-edge jitter has no light and holds -1, which set_led ignores and
    // the dimming loop below skips.
    const int eyeOnly[] = {FUL_RESULT_NUM_PASS_EYE,
                           FUL_RESULT_NUM_PASS_EYE_LED,
                           FUL_RESULT_NUM_FAIL_EYE,
                           FUL_RESULT_NUM_FAIL_EYE_LED,
                           FUL_RESULT_MAX_UI,
                           FUL_RESULT_MAX_UI_LED,
                           FUL_RESULT_MIN_UI,
                           FUL_RESULT_MIN_UI_LED,
                           FUL_RESULT_RMS_PER_EDGE_JIT,
                           -1,
                           FUL_RESULT_MEAN_MED_PEAK_JIT,
                           FUL_RESULT_MEAN_MED_PEAK_JIT_LED,
                           FUL_RESULT_MIN_MED_PEAK_JIT,
                           FUL_RESULT_MIN_MED_PEAK_JIT_LED,
                           FUL_RESULT_MAX_MED_PEAK_JIT,
                           FUL_RESULT_MAX_MED_PEAK_JIT_LED,
                           FUL_RESULT_MEAN_PP_JIT,
                           FUL_RESULT_MEAN_PP_JIT_LED,
                           FUL_RESULT_MIN_PP_JIT,
                           FUL_RESULT_MIN_PP_JIT_LED};
    // Value/light pairs for Tj, Dj and Rj. The Velk loop below indexes them as 2k and 2k + 1
    // together with the limits and values arrays.
    const int velkOnly[] = {FUL_RESULT_TJ_E_12,        FUL_RESULT_TJ_E_12_LED,
                            FUL_RESULT_DJ_DELTA_DELTA, FUL_RESULT_DJ_DELTA_DELTA_LED,
                            FUL_RESULT_RJ_RMS,         FUL_RESULT_RJ_RMS_LED};
    // Eye path: equalisation hidden, eye figures filled, Velk figures zeroed.
    if (eye) {
        for (int c : eqCtrls) show(full, c, false);
        // The eye library has no sample location: no earlier run's either.
        text(full, FUL_RESULT_SAMPLE_LOCATION, "");
        // The window counts are clamped to INT32_MAX before display: 3e9 shows 2147483647. The
        // passing-window count is always judged a pass.
        show_and_judge(full, FUL_RESULT_NUM_PASS_EYE, FUL_RESULT_NUM_PASS_EYE_LED,
                       double(std::min<std::uint32_t>(r.ulPassingWindows, INT32_MAX)), true);
        show_and_judge(full, FUL_RESULT_NUM_FAIL_EYE, FUL_RESULT_NUM_FAIL_EYE_LED,
                       double(std::min<std::uint32_t>(r.ulFailingWindows, INT32_MAX)), lit(23));
        // Max and min UI go from seconds to ps with no dt factor; the jitter figures below are in
        // sample intervals and do use dt.
        show_and_judge(full, FUL_RESULT_MAX_UI, FUL_RESULT_MAX_UI_LED, r.dMaxUI * 1e12, lit(2));
        show_and_judge(full, FUL_RESULT_MIN_UI, FUL_RESULT_MIN_UI_LED, r.dMinUI * 1e12, lit(3));
        ui::SetCtrlVal(full, FUL_RESULT_RMS_PER_EDGE_JIT, r.dRmsJitter * dt * 1e12);
        show_and_judge(full, FUL_RESULT_MEAN_MED_PEAK_JIT, FUL_RESULT_MEAN_MED_PEAK_JIT_LED,
                       r.dMeanMedianPeak * dt * 1e12, lit(5));
        show_and_judge(full, FUL_RESULT_MAX_MED_PEAK_JIT, FUL_RESULT_MAX_MED_PEAK_JIT_LED,
                       r.dMaxMedianPeak * dt * 1e12, lit(7));
        show_and_judge(full, FUL_RESULT_MIN_MED_PEAK_JIT, FUL_RESULT_MIN_MED_PEAK_JIT_LED,
                       r.dMinMedianPeak * dt * 1e12, lit(6));
        show_and_judge(full, FUL_RESULT_MEAN_PP_JIT, FUL_RESULT_MEAN_PP_JIT_LED,
                       r.dMeanPeakPeak * dt * 1e12, lit(8));
        show_and_judge(full, FUL_RESULT_MIN_PP_JIT, FUL_RESULT_MIN_PP_JIT_LED,
                       r.dMinPeakPeak * dt * 1e12, lit(9));
        // The Velk-only values read 0 and their lights are lit and visible, so a Velk field never
        // shows a failure left from an earlier run.
        for (std::size_t k = 0; k < std::size(velkOnly); k += 2) {
            ui::SetCtrlVal(full, velkOnly[k], 0.0);
            set_led(full, velkOnly[k + 1], 1);
            show(full, velkOnly[k + 1], true);
        }
    } else {
        // CTLE index 0 shows "unused", a positive index its number, and a negative one a blank
        // that is also dimmed.
        text(full, FUL_RESULT_EQ_CTLE,
             vd.iCTLEIndex == 0  ? "unused"
             : vd.iCTLEIndex > 0 ? std::to_string(vd.iCTLEIndex)
                                 : "");
        dim_control(full, FUL_RESULT_EQ_CTLE, vd.iCTLEIndex < 0);
        // Location 0 shows "unused". A value in (0, 100] is shown with %g, so 37.5 shows "37.5".
        // Anything else, such as 120 or -1, shows blank and dimmed.
        const double loc = vd.sCDRAdaptBlock.dSampleLocation;
        const bool locShown = loc > 0 && loc <= 100;
        text(full, FUL_RESULT_SAMPLE_LOCATION,
             loc == 0   ? "unused"
             : locShown ? c_format_g(loc)
                        : "");
        dim_control(full, FUL_RESULT_SAMPLE_LOCATION, !(loc == 0 || locShown));
        // A tap gets text only when DFE was applied, its parameters exist, and that tap's min or
        // max limit is nonzero. The value is ×1000 with one decimal: 0.0123 gives "12.3". The
        // shared DFE label dims only when both taps are blank.
        std::string taps[2];
        const VelkDFEFilterParams* dfe = gp.psDFEFilterParams;
        if (vd.iDFEApplied && dfe) {
            for (int k = 0; k < 2; ++k)
                if (dfe->afTapMin[k] != 0 || dfe->afTapMax[k] != 0)
                    taps[k] = FormatC("%3.1f", double(dfe->afDFETapValues[k]) * 1000.0);
        }
        text(full, FUL_RESULT_EQ_TAP1, taps[0]);
        text(full, FUL_RESULT_EQ_TAP2, taps[1]);
        dim_control(full, FUL_RESULT_EQ_TAP1, taps[0].empty());
        dim_control(full, FUL_RESULT_EQ_TAP1_LAB, taps[0].empty());
        dim_control(full, FUL_RESULT_EQ_TAP2, taps[1].empty());
        dim_control(full, FUL_RESULT_EQ_TAP2_LAB, taps[1].empty());
        dim_control(full, FUL_RESULT_EQ_DFE_LAB, taps[0].empty() && taps[1].empty());
        for (int c : eqCtrls) show(full, c, true);
        // Each figure as measured: a Dj below 0 is shown so.
        const double limits[3] = {gp.dTjPeakPeakJitterLimit, gp.dDjDeltaDeltaJitterLimit,
                                  gp.dRjRMSMaxJitterLimit};
        // A limit of 0 or less hides that figure's light. The figure is still written and its
        // light still set, from flags 24 to 26.
        const double values[3] = {vd.dTjAtBER, vd.dDjDeltaDelta, vd.dRjRMS};
        for (int k = 0; k < 3; ++k) {
            show(full, velkOnly[2 * k + 1], limits[k] > 0);
            show_and_judge(full, velkOnly[2 * k], velkOnly[2 * k + 1], values[k] * 1e12,
                           lit(24 + k));
        }
        // Eye-only values are zeroed and their lights lit. The -1 light of the RMS row passes
        // through set_led harmlessly.
        for (std::size_t k = 0; k < std::size(eyeOnly); k += 2) {
            ui::SetCtrlVal(full, eyeOnly[k], 0.0);
            set_led(full, eyeOnly[k + 1], 1);
        }
    }

    // 10.
    for (int c : eyeOnly)
        if (c != -1) dim_control(full, c, velk);
    // Eye-only controls are dimmed on the Velk path and Velk-only ones on the eye path; the loop
    // above skips the -1 placeholder.
    for (int c : velkOnly) dim_control(full, c, eye);

    // 11.
    show_and_judge(es, EYE_STATS_TRANS_EYE_VIOLATIONS, EYE_STATS_TRANS_VIOLATIONS_LED,
                   v.dTransViolations, lit(20));
    // Both violation counts come from the verdict, so their sum on the full panel always matches
    // these two fields.
    show_and_judge(es, EYE_STATS_NTRANS_EYE_VIOLATION, EYE_STATS_NTRANS_VIOLATIONS_LED,
                   v.dNonTransViolations, lit(21));

    // 12.
    text(full, FUL_RESULT_FULL_TEST_PASS_FAIL, lit(0) ? "Pass!" : "Fail!");

    // 13: the pattern check warns; it never changes the verdict.
    const int pw = h.PatternWarningPanel;
    // Without pattern-check data the warning panel is hidden. Otherwise edge density is shown ×100
    // as a percentage and judged by flag 27.
    if (!gp.psPatChkData) {
        ui::HidePanel(pw);
    } else {
        show_and_judge(pw, PAT_WARN_EDGE_DENS_VAL, PAT_WARN_EDGE_DENS_LED, vd.dEdgeDensity * 100.0,
                       lit(27));
        // Bit 0 of the check result drives the zero-pattern light and bit 1 the ratio light; a
        // light is on when its bit is clear.
        set_led(pw, PAT_WARN_PAT_ZERO_LED, (vd.ePatChkResult & 1) == 0);
        set_led(pw, PAT_WARN_PAT_RATIO_LED, (vd.ePatChkResult & 2) == 0);
        ui::DisplayPanel(pw);
    }
    // 14: the decoded pattern beside the panel where it stands, its table folded away.
    if (vd.sPatternDecode.ucDecodeEnable) {
        // The decode window is placed beside the full results panel before it is displayed; it is
        // hidden when decoding is off.
        PatternDecodeSetBeside(full, 20);
        PatternDecodeDisplay(&vd.sPatternDecode, 0, &si.DataFile);
    } else {
        PatternDecodeHide();
    }
}

// Fills the base-test panel from the waveform, the Velk record and its optional base record b. A
// null b or waveform shows 0s instead of figures. Judgement comes from the base pass flags, with
// index 0 as the overall verdict.
void update_base_test_results() {
    using namespace ui_base;
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    auto& windows = Windows();
    const int p = windows.panels.BaseTestResultsPanel;
    const SetupInfo& si = settings.setup_info;
    const VelkCompData& vd = record.gsVelkCompData;
    const VelkBaseCompData* b = vd.psBaseCompData;
    // What the judging step decided: this panel shows it.
    const BaseTestPassFlags& flags = record.base_test_results_data;
    const auto lit = [&](int flag) { return flags[std::size_t(flag)] != 0; };
    ui::SetPanelAttribute(p, ui::PanelAttr::Title,
                          std::string(main_get_base_results_title()) + " - " +
                              std::string(main_get_current_file_name()));

    const VelkWaveform* w = capture.gpWaveformData;
    // With no waveform, count and interval are 0, so every figure derived from them also shows 0.
    const double count = w ? double(w->ulNumSamples) : 0.0;
    const double interval = w ? w->dSampleInterval : 0.0;
    const double targetUI = settings.gsVelkGenCompParams.dTargetUI;
    ui::SetCtrlVal(p, BASE_RES_SAMPLE_NUM_RES, count);
    ui::SetCtrlVal(p, BASE_RES_SAMPLE_INT_RES, interval * 1e12);
    // Length is count × interval × 1e6: 1e6 samples at 20e-12 s give 20 µs. The UI count truncates
    // length / target UI, giving 200000 for a 100e-12 s UI; a target of 0 or less gives 0.
    ui::SetCtrlVal(p, BASE_RES_WF_LEN_RES, count * interval * 1e6);
    ui::SetCtrlVal(p, BASE_RES_UI_NUM_RES,
                   targetUI > 0 ? std::trunc(count * interval / targetUI) : 0.0);
    ui::SetCtrlVal(p, BASE_RES_PATT_CNT_RES, b ? double(b->ulPatternRepeats) : 0.0);

    // Each figure as measured: a Dj below 0 is shown so.
    show_and_judge(p, BASE_RES_TIE_TJ_E_12, BASE_RES_TIE_TJ_E_12_LED, vd.dTjAtBER * 1e12, lit(2));
    show_and_judge(p, BASE_RES_TIE_DJ_DELTA_DELTA, BASE_RES_TIEDJ_DELTA_DELTA_LED,
                   vd.dDjDeltaDelta * 1e12, lit(3));
    ui::SetCtrlVal(p, BASE_RES_TIE_RJ_RMS, vd.dRjRMS * 1e12);
    // Without a base record nothing of it is judged; its values show 0. The
    // timing figures a run did not measure (BaseDisableTimingTests) show
    // dimmed, their lights too.
    const bool timing = BaseTimingMeasured(si);
    for (int c :
         {BASE_RES_PWJ_TJ_E_12, BASE_RES_PWJ_TJ_E_12_LED, BASE_RES_PWJ_DJ_DELTA_DELTA,
          BASE_RES_PWJDJ_DELTA_DELTA_LED, BASE_RES_PWJ_RJ_RMS, BASE_RES_DDJ, BASE_RES_FOVER2})
        dim_control(p, c, !timing);
    // Without a base record the PWJ figures show 0 while their lights still follow flags 4 and 5.
    show_and_judge(p, BASE_RES_PWJ_TJ_E_12, BASE_RES_PWJ_TJ_E_12_LED,
                   b ? b->dPwjTjAtBER * 1e12 : 0.0, lit(4));
    show_and_judge(p, BASE_RES_PWJ_DJ_DELTA_DELTA, BASE_RES_PWJDJ_DELTA_DELTA_LED,
                   b ? b->dPwjDjDeltaDelta * 1e12 : 0.0, lit(5));
    ui::SetCtrlVal(p, BASE_RES_PWJ_RJ_RMS, b ? b->dPwjRjRMS * 1e12 : 0.0);

    // DDj needs both the base record and its DDj result; otherwise it shows 0.
    const double ddj = b && b->psDDjResult ? double(b->psDDjResult->fDDjPeakPeak) : 0.0;
    // With a run length of 16 or timing not measured, the DDj light is dimmed and -1 is passed, so
    // the light is left as it was.
    const bool ddjOff = si.EIEOSRunLength == 16 || !timing;
    dim_control(p, BASE_RES_DDJ_LED, ddjOff);
    show(p, BASE_RES_DDJ, true);
    show_and_judge(p, BASE_RES_DDJ, ddjOff ? -1 : BASE_RES_DDJ_LED, ddj * 1e12, lit(1));

    // A measurement that is missing says why, shows 0 dimmed and is not judged.
    const auto available = [&](bool ok, int valueCtrl, int led, std::initializer_list<int> why) {
        // Shows the explanation controls in why only when the measurement is missing, dims or
        // undims the value and light, zeroes a missing value, and returns ok. Callers judge only
        // when it returns true.
        for (int c : why) show(p, c, !ok);
        dim_control(p, led, !ok);
        dim_control(p, valueCtrl, !ok);
        if (!ok) ui::SetCtrlVal(p, valueCtrl, 0.0);
        return ok;
    };
    // PS21 needs a base record, a nonzero PS21 count and timing measured.
    if (available(b && b->iPS21Count && timing, BASE_RES_PS21_RATIO, BASE_RES_PS21_RATIO_LED,
                  {BASE_RES_PS21_PNIW}))
        show_and_judge(p, BASE_RES_PS21_RATIO, BASE_RES_PS21_RATIO_LED, b->fPS21Result, lit(6));
    ui::SetCtrlVal(p, BASE_RES_FOVER2, b ? double(b->fF2Jitter) * 1e12 : 0.0);
    // A forwarded-clock run measures no unit interval of its own.
    if (available(b && b->dMeasuredUI > 0, BASE_RES_MEAN_UI, BASE_RES_MEAN_UI_LED, {}))
        show_and_judge(p, BASE_RES_MEAN_UI, BASE_RES_MEAN_UI_LED, b->dMeasuredUI * 1e12, lit(11));
    // EIEOS amplitude is high minus low level, ×1000: 0.45 and 0.05 give 400.
    if (available(b && b->iEIEOSBlocks, BASE_RES_EIEOS_MIN_VOLTAGE, BASE_RES_EIEOS_MIN_VOLTAGE_LED,
                  {BASE_RES_EIEOS_PNIW}))
        show_and_judge(p, BASE_RES_EIEOS_MIN_VOLTAGE, BASE_RES_EIEOS_MIN_VOLTAGE_LED,
                       (double(b->fEIEOSHighLevel) - double(b->fEIEOSLowLevel)) * 1000, lit(7));
    // Vtx needs both high and low target runs; it is the level difference ×1000.
    if (available(b && b->iTargetHighRuns && b->iTargetLowRuns, BASE_RES_V_TX_VOLTAGE,
                  BASE_RES_V_TX_VOLTAGE_LED, {BASE_RES_VTX_PNIW}))
        show_and_judge(p, BASE_RES_V_TX_VOLTAGE, BASE_RES_V_TX_VOLTAGE_LED,
                       (double(b->fTargetHighLevel) - double(b->fTargetLowLevel)) * 1000, lit(8));
    // Both common-mode rows share one condition. The LP row's availability is set first, and both
    // values are written only inside the BP branch, which runs exactly when cm holds.
    const bool cm = b && b->iACCommonModeMeasured;
    available(cm, BASE_RES_AC_CM_LP, BASE_RES_AC_CM_LP_LED, {BASE_RES_AC_CM_LP_PNIW});
    if (available(cm, BASE_RES_AC_CM_BP, BASE_RES_AC_CM_BP_LED, {BASE_RES_AC_CM_BP_PNIW})) {
        show_and_judge(p, BASE_RES_AC_CM_LP, BASE_RES_AC_CM_LP_LED, b->dACCommonMode * 1000,
                       lit(10));
        show_and_judge(p, BASE_RES_AC_CM_BP, BASE_RES_AC_CM_BP_LED, b->dACCommonModeDiff * 1000,
                       lit(9));
    }
    // The panel verdict is flag 0, independent of which rows were available.
    text(p, BASE_RES_FULL_TEST_PASS_FAIL, lit(0) ? "Pass!" : "Fail!");
}

// Fills the low-frequency panel for an LFPS or PWM run, chosen by the setup's test type. Rows are
// relabelled and dimmed per protocol, then each counted item of the stored verdict is placed
// through that protocol's table; any table value left unfilled is blanked. The verdict line reads
// "Common Mode Not Tested !" when the only incompleteness is common mode, "Incomplete: not all
// measured" for other incompleteness, "Pass!" on 1, and otherwise "Fail!" or "Fail! Too few
// bursts".
int lf_results_visuals(LfData& data, int commonModeTested, LfResults& results) {
    using namespace ui_lf;
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    auto& windows = Windows();
    const int p = windows.panels.LowFrequencyResultsPanel;
    const SetupInfo& si = settings.setup_info;
    const bool pwm = si.TestType == kTestPwm;
    // What the judging step decided: this panel shows it.
    const LfVerdict& v = record.lf_verdict;
    // The caller receives the overall result through results; this function does not judge.
    results.iOverallResult = v.iOverallResult;

    // 1. Burst rows past the bursts found, or reversed, show 0.
    ui::SetCtrlVal(p, LF_RESULTS_NUM_BURSTS, double(data.iBurstsFound));
    ui::SetCtrlVal(p, LF_RESULTS_AVE_PERIOD, data.dAveragePeriod * 1e9);
    const double dt = capture.gpWaveformData ? capture.gpWaveformData->dSampleInterval : 0.0;
    const int lens[] = {LF_RESULTS_BURST_LEN1, LF_RESULTS_BURST_LEN2, LF_RESULTS_BURST_LEN3,
                        LF_RESULTS_BURST_LEN4, LF_RESULTS_BURST_LEN5};
    for (int k = 0; k < 5; ++k) {
        // Bounds come in start/end sample pairs; length is (end − start) × dt × 1e6. Example: 5000
        // samples at 1e-9 s give 5 µs. Rows past the bursts found, or with end before start, show
        // 0 dimmed.
        const std::int64_t start = data.aiBurstBounds[2 * k], end = data.aiBurstBounds[2 * k + 1];
        const bool valid = k < data.iBurstsFound && end >= start;
        ui::SetCtrlVal(p, lens[k], valid ? double(end - start) * dt * 1e6 : 0.0);
        dim_control(p, lens[k], !valid);
    }
    const auto dim_row = [&](std::initializer_list<int> ctrls, bool dimmed) {
        for (int c : ctrls) dim_control(p, c, dimmed);
    };
    const auto row_text = [&](int ctrl, const char* t) { text(p, ctrl, t); };

    // 2.
    if (!commonModeTested)
        dim_row({LF_RESULTS_MAX_CM, LF_RESULTS_MAX_CM_MSG, LF_RESULTS_LIGHT10}, true);

    // Row groups dimmed or undimmed together per protocol below.
    const std::initializer_list<int> diffDc = {
        LF_RESULTS_MIN_DIFF_DC,     LF_RESULTS_MAX_DIFF_DC, LF_RESULTS_MIN_DIFF_DC_MSG,
        LF_RESULTS_MAX_DIFF_DC_MSG, LF_RESULTS_LIGHT2,      LF_RESULTS_LIGHT9};
    const std::initializer_list<int> prepare = {
        LF_RESULTS_MIN_PREPARE,     LF_RESULTS_MAX_PREPARE, LF_RESULTS_MIN_PREPARE_MSG,
        LF_RESULTS_MAX_PREPARE_MSG, LF_RESULTS_LIGHT4_A,    LF_RESULTS_LIGHT11_A};
    const std::initializer_list<int> txRatio = {
        LF_RESULTS_MIN_TX_RATIO,     LF_RESULTS_MAX_TX_RATIO, LF_RESULTS_MIN_TX_RATIO_MSG,
        LF_RESULTS_MAX_TX_RATIO_MSG, LF_RESULTS_LIGHT6,       LF_RESULTS_LIGHT13};
    const std::initializer_list<int> minor = {LF_RESULTS_MIN_MINOR,     LF_RESULTS_MAX_MINOR,
                                              LF_RESULTS_MIN_MINOR_MSG, LF_RESULTS_MAX_MINOR_MSG,
                                              LF_RESULTS_LIGHT7,        LF_RESULTS_LIGHT14};
    const std::initializer_list<int> cmRow = {LF_RESULTS_MAX_CM, LF_RESULTS_MAX_CM_MSG,
                                              LF_RESULTS_LIGHT10};
    // LFPS relabels the shared rows, dims the PWM-only differential DC and prepare rows, and
    // undims ratio and minor. The common-mode row is undimmed only when tested, since it was
    // dimmed above otherwise.
    if (!pwm) {
        // 3. LFPS.
        text(p, LF_RESULTS_PROTOCOL_DISPLAY, "USB (LFPS) Result");
        row_text(LF_RESULTS_MIN_PERIOD, "Min Period (ns)");
        row_text(LF_RESULTS_MAX_PERIOD, "Max Period (ns)");
        row_text(LF_RESULTS_MIN_BIT_DUR, "Min Burst Time (\u00b5s)");
        row_text(LF_RESULTS_MAX_BIT_DUR, "Max Burst Time (\u00b5s)");
        row_text(LF_RESULTS_MIN_TX_RATIO, "Min Repeat Time (\u00b5s)");
        row_text(LF_RESULTS_MAX_TX_RATIO, "Max Repeat Time (\u00b5s)");
        row_text(LF_RESULTS_MIN_MINOR, "Min Duty Cycle");
        row_text(LF_RESULTS_MAX_MINOR, "Max Duty Cycle");
        dim_row(diffDc, true);
        dim_row(prepare, true);
        dim_row(txRatio, false);
        dim_row(minor, false);
        if (commonModeTested) dim_row(cmRow, false);
    } else {
        // 4. PWM.
        text(p, LF_RESULTS_PROTOCOL_DISPLAY, "MIPI (PWM) Result");
        row_text(LF_RESULTS_MIN_PERIOD, "Min Bit Duration (ns)");
        row_text(LF_RESULTS_MAX_PERIOD, "Max Bit Duration (ns)");
        row_text(LF_RESULTS_MIN_BIT_DUR, "Min Bit Duration TOL");
        row_text(LF_RESULTS_MAX_BIT_DUR, "Max Bit Duration TOL");
        row_text(LF_RESULTS_MIN_TX_RATIO, "Min Transmit Ratio");
        row_text(LF_RESULTS_MAX_TX_RATIO, "Max Transmit Ratio");
        row_text(LF_RESULTS_MIN_MINOR, "Min Minor Duration (\u00b5s)");
        row_text(LF_RESULTS_MAX_MINOR, "Max Minor Duration (\u00b5s)");
        dim_row(diffDc, false);
        dim_row(prepare, false);
        // PWM dims the common-mode row; the gear check setting makes exactly one of transmit ratio
        // and minor duration active.
        dim_row(cmRow, true);
        const bool gear = si.LfGearCheck != 0;
        dim_row(txRatio, !gear);
        dim_row(minor, gear);
    }
    // 3 to 5: each value the test type counts, in its row.
    struct Place {
        LfItem item;
        int value, led;
    };
    // Maps each verdict item to the value field and light it fills. Several controls are shared
    // with the PWM table, so the relabelling above decides what they mean.
    static constexpr Place kLfps[] = {
        {LfItem::BurstTimeMin, LF_RESULTS_MIN_BIT_DUR_MSG, LF_RESULTS_LIGHT5},
        {LfItem::BurstTimeMax, LF_RESULTS_MAX_BIT_DUR_MSG, LF_RESULTS_LIGHT12},
        {LfItem::RepeatTimeMin, LF_RESULTS_MIN_TX_RATIO_MSG, LF_RESULTS_LIGHT6},
        {LfItem::RepeatTimeMax, LF_RESULTS_MAX_TX_RATIO_MSG, LF_RESULTS_LIGHT13},
        {LfItem::VppMin, LF_RESULTS_MIN_DIFF_MSG, LF_RESULTS_LIGHT1},
        {LfItem::VppMax, LF_RESULTS_MAX_DIFF_MSG, LF_RESULTS_LIGHT8},
        {LfItem::DutyCycleMin, LF_RESULTS_MIN_MINOR_MSG, LF_RESULTS_LIGHT7},
        {LfItem::DutyCycleMax, LF_RESULTS_MAX_MINOR_MSG, LF_RESULTS_LIGHT14},
        {LfItem::CommonMode, LF_RESULTS_MAX_CM_MSG, LF_RESULTS_LIGHT10},
        {LfItem::PeriodMin, LF_RESULTS_MIN_PERIOD_MSG, LF_RESULTS_LIGHT4},
        {LfItem::PeriodMax, LF_RESULTS_MAX_PERIOD_MSG, LF_RESULTS_LIGHT11},
        {LfItem::RiseTime, LF_RESULTS_RISE_MSG, LF_RESULTS_LIGHT15},
        {LfItem::FallTime, LF_RESULTS_FALL_MSG, LF_RESULTS_LIGHT16}};
    static constexpr Place kPwm[] = {
        {LfItem::PrepareTimeMin, LF_RESULTS_MIN_PREPARE_MSG, LF_RESULTS_LIGHT4_A},
        {LfItem::PrepareTimeMax, LF_RESULTS_MAX_PREPARE_MSG, LF_RESULTS_LIGHT11_A},
        {LfItem::AmplitudeMin, LF_RESULTS_MIN_DIFF_MSG, LF_RESULTS_LIGHT1},
        {LfItem::AmplitudeMax, LF_RESULTS_MAX_DIFF_MSG, LF_RESULTS_LIGHT8},
        {LfItem::BitDurationTolMin, LF_RESULTS_MIN_BIT_DUR_MSG, LF_RESULTS_LIGHT5},
        {LfItem::BitDurationTolMax, LF_RESULTS_MAX_BIT_DUR_MSG, LF_RESULTS_LIGHT12},
        {LfItem::MinorDurationMin, LF_RESULTS_MIN_MINOR_MSG, LF_RESULTS_LIGHT7},
        {LfItem::MinorDurationMax, LF_RESULTS_MAX_MINOR_MSG, LF_RESULTS_LIGHT14},
        {LfItem::TransmitRatioMin, LF_RESULTS_MIN_TX_RATIO_MSG, LF_RESULTS_LIGHT6},
        {LfItem::TransmitRatioMax, LF_RESULTS_MAX_TX_RATIO_MSG, LF_RESULTS_LIGHT13},
        {LfItem::DiffDCMin, LF_RESULTS_MIN_DIFF_DC_MSG, LF_RESULTS_LIGHT2},
        {LfItem::DiffDCMax, LF_RESULTS_MAX_DIFF_DC_MSG, LF_RESULTS_LIGHT9},
        {LfItem::PeriodMin, LF_RESULTS_MIN_PERIOD_MSG, LF_RESULTS_LIGHT4},
        {LfItem::PeriodMax, LF_RESULTS_MAX_PERIOD_MSG, LF_RESULTS_LIGHT11},
        {LfItem::RiseTime, LF_RESULTS_RISE_MSG, LF_RESULTS_LIGHT15},
        {LfItem::FallTime, LF_RESULTS_FALL_MSG, LF_RESULTS_LIGHT16}};
    // Value controls written in this call, consulted when blanking the rest.
    std::vector<int> filled;
    for (const Place& place : pwm ? std::span<const Place>(kPwm) : std::span<const Place>(kLfps)) {
        const LfJudgement& j = v[place.item];
        // Items the verdict does not count for this test type are skipped and end up blanked
        // below.
        if (!j.bCounted) continue;
        // Not measured (too few bursts, or nothing the bursts gave): its
        // field blank, its light unlit, both greyed.
        show_and_judge(p, place.value, place.led, j.bMeasured ? j.dShown : kNotMeasured,
                       j.bMeasured && j.bPass);
        dim_control(p, place.value, !j.bMeasured);
        dim_control(p, place.led, !j.bMeasured);
        filled.push_back(place.value);
    }
    // A value this test does not measure keeps no earlier test's figure.
    for (std::span<const Place> table :
         {std::span<const Place>(kLfps), std::span<const Place>(kPwm)})
        for (const Place& place : table)
            if (std::ranges::count(filled, place.value) == 0) {
                // Every value control in either table that this call did not fill becomes NaN,
                // shown blank, and is dimmed. Controls shared by both tables, such as period or
                // rise time, are skipped once filled; lights of unfilled items are not changed.
                ui::SetCtrlVal(p, place.value, kNotMeasured);
                dim_control(p, place.value, true);
            }
    // The capture these figures are of.
    ui::SetPanelAttribute(p, ui::PanelAttr::Title,
                          "Low Frequency Results - " + std::string(main_get_current_file_name()));
    // 7.
    text(p, LF_RESULTS_FULL_TEST_PASS_FAIL,
         v.iOverallResult == -1 && !v.incomplete_beyond_common_mode() ? "Common Mode Not Tested !"
         : v.iOverallResult == -1 ? "Incomplete: not all measured"
         : v.iOverallResult == 1  ? "Pass!"
         : v.enough_bursts()      ? "Fail!"
                                  : "Fail! Too few bursts");
    // Always returns 0; the outcome is in results.iOverallResult.
    return 0;
}

// Fills the SSC-profile panel from the Velk record and the stored SSC verdict.
void update_ssc_test_results() {
    using namespace ui_ssc;
    auto& record = Record();
    auto& windows = Windows();
    const int p = windows.panels.SSCProfileResultsPanel;
    const VelkCompData& vd = record.gsVelkCompData;
    // What the judging step decided: this panel shows it.
    const SscVerdict& v = record.ssc_verdict;
    ui::SetPanelAttribute(p, ui::PanelAttr::Title,
                          "SSC Profile Results - " + std::string(main_get_current_file_name()));
    // Modulation rate is scaled by 0.001: 33000 shows 33.
    show_and_judge(p, SP_RESULTS_MOD_RATE_MSG, SP_RESULTS_MOD_RATE_LED,
                   vd.dSSCModulationRate * 0.001, v.bRate);
    // Both peak values share bPeaks and both trough values share bTroughs, so each pair of lights
    // always agrees.
    show_and_judge(p, SP_RESULTS_FD_MIN_PEAK_MSG, SP_RESULTS_FREQ_DEV_LED, vd.dSSCFreqDevMinPeak,
                   v.bPeaks);
    show_and_judge(p, SP_RESULTS_FD_MAX_PEAK_MSG, SP_RESULTS_FREQ_DEV_LED_2, vd.dSSCFreqDevMaxPeak,
                   v.bPeaks);
    show_and_judge(p, SP_RESULTS_FD_MIN_TROUGH_MSG, SP_RESULTS_FREQ_DEV_LED_3,
                   vd.dSSCFreqDevMinTrough, v.bTroughs);
    show_and_judge(p, SP_RESULTS_FD_MAX_TROUGH_MSG, SP_RESULTS_FREQ_DEV_LED_4,
                   vd.dSSCFreqDevMaxTrough, v.bTroughs);
    show_and_judge(p, SP_RESULTS_SSC_DFDT_MSG, SP_RESULTS_SSC_DFDT_LED, vd.dSSCDfDt, v.bDfDt);
    // The overall text follows the verdict's own pass flag, not the individual lights.
    text(p, SP_RESULTS_FULL_TEST_PASS_FAIL, v.bPass ? "Pass!" : "Fail!");
}

}  // namespace corvane::app
