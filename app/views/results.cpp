#include "views/results.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "GenerateReport.hpp"
#include "jitterMain.hpp"
#include "jitterUI.hpp"
#include "ui/LF_Results.hpp"
#include "ui/SSC_Profile_Results.hpp"
#include "ui/baseResults.hpp"
#include "ui/results.hpp"
#include "views/PatternDecode.hpp"

namespace corvane::app {
namespace {

namespace ui = corvane::ui;
using ui::Attr;
using namespace ui_results;

void set_led(int panel, int led, int lit) {
    if (led == -1) return;
    ui::SetCtrlAttribute(panel, led, Attr::OnColor, kLedOnColor);
    ui::SetCtrlAttribute(panel, led, Attr::OffColor, kLedOffColor);
    ui::SetCtrlVal(panel, led, lit);
}

int show_and_judge(int panel, int valueCtrl, int ledCtrl, double shown, bool pass) {
    if (valueCtrl != -1) ui::SetCtrlVal(panel, valueCtrl, shown);
    set_led(panel, ledCtrl, pass ? 1 : 0);
    return pass ? 1 : 0;
}

void show(int panel, int ctrl, bool visible) {
    ui::SetCtrlAttribute(panel, ctrl, Attr::Visible, visible ? 1 : 0);
}
void text(int panel, int ctrl, const std::string& value) { ui::SetCtrlVal(panel, ctrl, value); }

int attr(int panel, int ctrl, Attr a) {
    int v = 0;
    ui::GetCtrlAttribute(panel, ctrl, a, v);
    return v;
}

// The running verdict and the flags of one update.
struct Verdict {
    FullTestPassFlags& flags;
    bool pass = true;
    void apply(int flag, int result) {
        if (result) return;
        flags[std::size_t(flag)] = 0;
        pass = false;
    }
};

// Step 4: the shown child panels stack under MEAN_PP_JIT in a fixed order.
void stack_child_panels(bool compShown, bool ehShown) {
    const PanelHandles& h = State().panels;
    const int full = h.FullTestResultsPanel;
    int top = attr(full, FUL_RESULT_MEAN_PP_JIT, Attr::Top) +
              attr(full, FUL_RESULT_MEAN_PP_JIT, Attr::Height) + 6;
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
    ui::SetPanelAttribute(full, ui::PanelAttr::Height, top);

    const int es = h.FullTestEyeStatsPanel;
    const int buttonTop = attr(es, EYE_STATS_VIEW_HTML, Attr::Top);
    const int buttonBottom = buttonTop + attr(es, EYE_STATS_VIEW_HTML, Attr::Height);
    const int decoTop = attr(es, EYE_STATS_DECORATION_4, Attr::Top);
    show(es, EYE_STATS_VIEW_HTML, !ehShown);
    ui::SetCtrlAttribute(es, EYE_STATS_DECORATION_4, Attr::Height,
                         (ehShown ? buttonBottom - 2 : buttonTop) - decoTop);
}

std::string c_format_g(double v) { return FormatC("%g", v); }

}  // namespace

int help_display_result_set_led_int(int panel, int valueCtrl, int ledCtrl, int value, int scale,
                                    int minimum, int maximum, int check) {
    const bool pass = check == 0 || (minimum <= value && value <= maximum);
    return show_and_judge(panel, valueCtrl, ledCtrl, double(value) * double(scale), pass);
}

int help_display_result_set_led_double(int panel, int valueCtrl, int ledCtrl, double value,
                                       double scale, double minimum, double maximum, int check) {
    // NaN compares false and so fails; the zero maximum and check switch still exempt.
    const bool pass = check == 0 || maximum == 0 || (minimum <= value && value <= maximum);
    return show_and_judge(panel, valueCtrl, ledCtrl, value * scale, pass);
}

int help_display_result_set_led_float(int panel, int valueCtrl, int ledCtrl, float value,
                                      float scale, float minimum, float maximum, int check) {
    const bool pass = check == 0 || (minimum <= value && value <= maximum);
    return show_and_judge(panel, valueCtrl, ledCtrl, double(value) * double(scale), pass);
}

float mask_eye_height(const EyeLimits& limits) {
    // The record's own vertex count (4 or 6) rules; the template's
    // PointsInTemplates may be 0 or larger than the vertices stored.
    const int n = std::clamp(limits.PointCount, 0, kMaskPoints);
    if (n == 0) return 0.0f;
    float lo = limits.PointVolts[0], hi = limits.PointVolts[0];
    for (int k = 1; k < n; ++k) {
        lo = std::min(lo, limits.PointVolts[std::size_t(k)]);
        hi = std::max(hi, limits.PointVolts[std::size_t(k)]);
    }
    return hi - lo;
}

void get_composit_eye_values(float* height, float* location) {
    const auto& s = State();
    if (height) *height = s.gfCompositeEyeHeight;
    if (location) *location = s.gfCompositeEyeLocation;
}

void pat_warn_hide() { ui::HidePanel(State().panels.PatternWarningPanel); }

int close_pat_warn_callback(int, int, ui::Event event, void*, int, int) {
    if (event == ui::Event::Commit) pat_warn_hide();
    return 0;
}

int full_results_panel_callback(int panel, ui::Event event, void*, int, int) {
    if (event == ui::Event::Close) ui::HidePanel(panel);
    return 0;
}

void update_full_test_results() {
    auto& s = State();
    const PanelHandles& h = s.panels;
    const int full = h.FullTestResultsPanel, es = h.FullTestEyeStatsPanel,
              comp = h.FullTestCompEyePanel, ehx = h.FullTestEHExtPanel;
    const SetupInfo& si = s.setup_info;
    const BrellixEyeResults& r = s.calc_data.sEyeResults;
    const VelkCompData& vd = s.gsVelkCompData;
    const VelkGenCompParams& gp = s.gsVelkGenCompParams;
    const EyeLimits& tl = s.sTransitionLimits;
    const EyeLimits& nl = s.sLimits;
    const ApplicationSettings& app = s.gsApplicationSettings;
    const bool velk = s.giVelkDataValid != 0;
    const bool eye = !velk;
    const double dt = s.gdAnalysedSampleInterval;

    // 1.
    s.full_test_results_data.fill(1);
    Verdict v{s.full_test_results_data};
    s.gfCompositeEyeHeight = 0;
    s.gfCompositeEyeLocation = 0;

    // 2.
    ui::SetPanelAttribute(
        full, ui::PanelAttr::Title,
        std::string(main_get_results_title()) + " - " + std::string(main_get_current_file_name()));

    // 3.
    const float transMask = mask_eye_height(tl), nonTransMask = mask_eye_height(nl);
    const float compositeMin = std::max(transMask, nonTransMask);
    const float tTop = s.calc_data.sTransMarginBins.fSmallestUpperMargin;
    const float tBot = s.calc_data.sTransMarginBins.fLargestLowerMargin;
    const float nTop = s.calc_data.sNonTransMarginBins.fSmallestUpperMargin;
    const float nBot = s.calc_data.sNonTransMarginBins.fLargestLowerMargin;
    s.gfMinTransEyeHeight = transMask + tTop - tBot;
    s.gfMinNonTransEyeHeight = nonTransMask + nTop - nBot;

    // 4.
    const bool compShown = velk && gp.eVoltageMarginType == Velk_RANGE_MAX;
    const VelkEHExParams* ehParams = gp.psEHExParams;
    stack_child_panels(compShown, ehParams != nullptr);

    // 5.
    if (compShown) {
        const float height = vd.sTransMargins.fCompositeTop - vd.sTransMargins.fCompositeBottom;
        s.gfCompositeEyeHeight = height;
        s.gfCompositeEyeLocation = float(vd.sTransMargins.dCompositeLocation);
        const float upper = std::min(tl.Upper - tl.Lower, nl.Upper - nl.Lower);
        v.apply(15, help_display_result_set_led_float(
                        comp, COMP_EYE_EYE_HEIGHT, COMP_EYE_EYE_HEIGHT_LED, std::max(height, 0.0f),
                        1000.0f, compositeMin, upper, 1));
        ui::SetCtrlVal(comp, COMP_EYE_EYE_LOCATION, double(s.gfCompositeEyeLocation));
    }

    // 6.
    if (ehParams) {
        const VelkEHExLevelResults& hi = vd.sEHExResults.sLogicHigh;
        const VelkEHExLevelResults& lo = vd.sEHExResults.sLogicLow;
        ui::SetCtrlVal(ehx, EH_EXT_QVAL, ehParams->dEHExQValue);
        const double height = std::max(-hi.dTnLeft - lo.dTnRight, 0.0);
        const bool judged = ehParams->dEHExTnLimit > 0;
        show(ehx, EH_EXT_EX_EYE_HEIGHT_LED, judged);
        if (judged) {
            v.apply(29, help_display_result_set_led_double(ehx, EH_EXT_EX_EYE_HEIGHT,
                                                           EH_EXT_EX_EYE_HEIGHT_LED, height, 1000.0,
                                                           nonTransMask, nl.Upper - nl.Lower, 1));
        } else {
            ui::SetCtrlVal(ehx, EH_EXT_EX_EYE_HEIGHT, height * 1000.0);
        }
        ui::SetCtrlVal(ehx, EH_EXT_EX_RND_NOISE, (hi.dRn + lo.dRn) / 2 * 1000.0);
        ui::SetCtrlVal(ehx, EH_EXT_ONE_TN, hi.dTn * 1000.0);
        ui::SetCtrlVal(ehx, EH_EXT_ONE_DN, hi.dDn * 1000.0);
        ui::SetCtrlVal(ehx, EH_EXT_ONE_RN, hi.dRn * 1000.0);
        ui::SetCtrlVal(ehx, EH_EXT_ZERO_TN, lo.dTn * 1000.0);
        ui::SetCtrlVal(ehx, EH_EXT_ZERO_DN, lo.dDn * 1000.0);
        ui::SetCtrlVal(ehx, EH_EXT_ZERO_RN, lo.dRn * 1000.0);
    }

    // 7.
    {
        const double minCross = si.MinTimeBetweenCrossovers;
        const int res = help_display_result_set_led_double(
            full, FUL_RESULT_MIN_TIME_BETWEEN_CROS, FUL_RESULT_MIN_CROSS_TIME_LED,
            r.dMinCrossingInterval * dt, 1e12, minCross, minCross == 0 ? 0.0 : DBL_MAX, 1);
        if (eye) v.apply(4, res);
        show(full, FUL_RESULT_MIN_CROSS_TIME_LED, eye);
    }
    double width = eye ? si.TargetUnitInterval - r.dMaxPeakPeak * dt : r.dMeanUI - vd.dTjAtBER;
    if (!(width > 0)) width = 0;
    ui::SetCtrlVal(full, FUL_RESULT_MIN_EYE_WIDTH, width * 1e12);
    show(full, FUL_RESULT_QVAL, velk);
    if (velk) ui::SetCtrlVal(full, FUL_RESULT_QVAL, gp.dTargetBERQVal);
    {
        const int res = help_display_result_set_led_double(
            full, FUL_RESULT_MAX_PP_JIT, FUL_RESULT_MAX_PP_JIT_LED, r.dMaxPeakPeak * dt, 1e12, 0,
            tl.PeakPeakJitterLimit, 1);
        if (eye) v.apply(10, res);
        show(full, FUL_RESULT_MAX_PP_JIT_LED, eye);
    }
    const double totalViolations =
        double(r.ulTransitionMaskViolations) + double(r.ulTransitionLimitViolations) +
        double(r.ulNonTransitionMaskViolations) + double(r.ulNonTransitionLimitViolations);
    ui::SetCtrlVal(full, FUL_RESULT_WORST_EYE_VIOLATIONS, totalViolations);
    set_led(full, FUL_RESULT_WORST_VIOLATIONS_LED, totalViolations == 0);
    v.apply(22, totalViolations == 0);
    v.apply(1, help_display_result_set_led_double(full, FUL_RESULT_MEAN_UI, FUL_RESULT_MEAN_UI_LED,
                                                  r.dMeanUI, 1e12, si.MinAllowedUnitInterval,
                                                  si.MaxAllowedUnitInterval, 1));
    // The rate test is off with the unit-interval tests (a zero maximum):
    // its bound 1/0 would fail every test of such a template.
    v.apply(1, help_display_result_set_led_double(
                   full, FUL_RESULT_DATA_RATE, FUL_RESULT_DATA_RATE_LED, 1.0 / r.dMeanUI, 1e-9,
                   1.0 / si.MaxAllowedUnitInterval, 1.0 / si.MinAllowedUnitInterval,
                   si.MaxAllowedUnitInterval != 0));

    // 8.
    v.apply(11, help_display_result_set_led_float(es, EYE_STATS_MIN_TRANS_VOLTAGE,
                                                  EYE_STATS_MIN_TRANS_VOLTAGE_LED,
                                                  r.fTransitionMinV, 1, tl.Lower, tl.Upper, 1));
    v.apply(12, help_display_result_set_led_float(es, EYE_STATS_MAX_TRANS_VOLTAGE,
                                                  EYE_STATS_MAX_TRANS_VOLTAGE_LED,
                                                  r.fTransitionMaxV, 1, tl.Lower, tl.Upper, 1));
    v.apply(13, help_display_result_set_led_float(es, EYE_STATS_MIN_NTRANS_VOLTAGE,
                                                  EYE_STATS_MIN_NTR_VOLTAGE_LED,
                                                  r.fNonTransitionMinV, 1, nl.Lower, nl.Upper, 1));
    v.apply(14, help_display_result_set_led_float(es, EYE_STATS_MAX_NTRANS_VOLTAGE,
                                                  EYE_STATS_MAX_NTR_VOLTAGE_LED,
                                                  r.fNonTransitionMaxV, 1, nl.Lower, nl.Upper, 1));
    const int marginCtrls[] = {EYE_STATS_MIN_TRANS_TMARG,  EYE_STATS_MIN_TRANS_TMARG_LED,
                               EYE_STATS_MIN_TRANS_BMARG,  EYE_STATS_MIN_TRANS_BMARG_LED,
                               EYE_STATS_MIN_NTRANS_TMARG, EYE_STATS_MIN_NTRANS_TMARG_LED,
                               EYE_STATS_MIN_NTRANS_BMARG, EYE_STATS_MIN_NTRANS_BMARG_LED,
                               EYE_STATS_TRANS_EYE_HEIGHT, EYE_STATS_NONTRANS_EYE_HEIGHT};
    const bool marginsOn =
        app.CheckEyeVoltageInfo && app.CheckIndividualPointPassFail && app.CheckVoltageMargins;
    for (int c : marginCtrls) dim_control(es, c, !marginsOn);
    if (marginsOn) {
        v.apply(16, help_display_result_set_led_float(es, EYE_STATS_MIN_TRANS_TMARG,
                                                      EYE_STATS_MIN_TRANS_TMARG_LED, tTop, 1, 0,
                                                      tl.Upper, 1));
        v.apply(17, help_display_result_set_led_float(es, EYE_STATS_MIN_TRANS_BMARG,
                                                      EYE_STATS_MIN_TRANS_BMARG_LED, tBot, 1,
                                                      tl.Lower, 0, 1));
        v.apply(18, help_display_result_set_led_float(es, EYE_STATS_MIN_NTRANS_TMARG,
                                                      EYE_STATS_MIN_NTRANS_TMARG_LED, nTop, 1, 0,
                                                      nl.Upper, 1));
        v.apply(19, help_display_result_set_led_float(es, EYE_STATS_MIN_NTRANS_BMARG,
                                                      EYE_STATS_MIN_NTRANS_BMARG_LED, nBot, 1,
                                                      nl.Lower, 0, 1));
        ui::SetCtrlVal(es, EYE_STATS_TRANS_EYE_HEIGHT, double(s.gfMinTransEyeHeight) * 1000.0);
        ui::SetCtrlVal(es, EYE_STATS_NONTRANS_EYE_HEIGHT,
                       double(s.gfMinNonTransEyeHeight) * 1000.0);
    } else {
        for (int k = 0; k < 10; k += 2) ui::SetCtrlVal(es, marginCtrls[k], 0.0);
        for (int k = 1; k < 8; k += 2) set_led(es, marginCtrls[k], 1);
        ui::SetCtrlVal(es, EYE_STATS_NONTRANS_EYE_HEIGHT, 0.0);
    }

    // 9.
    const int eqCtrls[] = {FUL_RESULT_EQ_LABEL,   FUL_RESULT_EQ_CTLE,     FUL_RESULT_EQ_DFE_LAB,
                           FUL_RESULT_EQ_TAP1,    FUL_RESULT_EQ_TAP1_LAB, FUL_RESULT_EQ_TAP2,
                           FUL_RESULT_EQ_TAP2_LAB};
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
    const int velkOnly[] = {FUL_RESULT_TJ_E_12,        FUL_RESULT_TJ_E_12_LED,
                            FUL_RESULT_DJ_DELTA_DELTA, FUL_RESULT_DJ_DELTA_DELTA_LED,
                            FUL_RESULT_RJ_RMS,         FUL_RESULT_RJ_RMS_LED};
    if (eye) {
        for (int c : eqCtrls) show(full, c, false);
        // The eye library has no sample location: no earlier run's either.
        text(full, FUL_RESULT_SAMPLE_LOCATION, "");
        help_display_result_set_led_int(full, FUL_RESULT_NUM_PASS_EYE, FUL_RESULT_NUM_PASS_EYE_LED,
                                        int(std::min<std::uint32_t>(r.ulPassingWindows, INT32_MAX)),
                                        1, 0, 0, 0);
        v.apply(23, help_display_result_set_led_int(
                        full, FUL_RESULT_NUM_FAIL_EYE, FUL_RESULT_NUM_FAIL_EYE_LED,
                        int(std::min<std::uint32_t>(r.ulFailingWindows, INT32_MAX)), 1, 0, 0, 1));
        v.apply(2, help_display_result_set_led_double(
                       full, FUL_RESULT_MAX_UI, FUL_RESULT_MAX_UI_LED, r.dMaxUI, 1e12,
                       si.MinAllowedUnitInterval, si.MaxAllowedUnitInterval, 1));
        v.apply(3, help_display_result_set_led_double(
                       full, FUL_RESULT_MIN_UI, FUL_RESULT_MIN_UI_LED, r.dMinUI, 1e12,
                       si.MinAllowedUnitInterval, si.MaxAllowedUnitInterval, 1));
        ui::SetCtrlVal(full, FUL_RESULT_RMS_PER_EDGE_JIT, r.dRmsJitter * dt * 1e12);
        const double med = tl.MedianPeakJitterLimit, pp = tl.PeakPeakJitterLimit;
        v.apply(5, help_display_result_set_led_double(full, FUL_RESULT_MEAN_MED_PEAK_JIT,
                                                      FUL_RESULT_MEAN_MED_PEAK_JIT_LED,
                                                      r.dMeanMedianPeak * dt, 1e12, 0, med, 1));
        v.apply(7, help_display_result_set_led_double(full, FUL_RESULT_MAX_MED_PEAK_JIT,
                                                      FUL_RESULT_MAX_MED_PEAK_JIT_LED,
                                                      r.dMaxMedianPeak * dt, 1e12, 0, med, 1));
        v.apply(6, help_display_result_set_led_double(full, FUL_RESULT_MIN_MED_PEAK_JIT,
                                                      FUL_RESULT_MIN_MED_PEAK_JIT_LED,
                                                      r.dMinMedianPeak * dt, 1e12, 0, med, 1));
        v.apply(8, help_display_result_set_led_double(full, FUL_RESULT_MEAN_PP_JIT,
                                                      FUL_RESULT_MEAN_PP_JIT_LED,
                                                      r.dMeanPeakPeak * dt, 1e12, 0, pp, 1));
        v.apply(9, help_display_result_set_led_double(full, FUL_RESULT_MIN_PP_JIT,
                                                      FUL_RESULT_MIN_PP_JIT_LED,
                                                      r.dMinPeakPeak * dt, 1e12, 0, pp, 1));
        for (std::size_t k = 0; k < std::size(velkOnly); k += 2) {
            ui::SetCtrlVal(full, velkOnly[k], 0.0);
            set_led(full, velkOnly[k + 1], 1);
            show(full, velkOnly[k + 1], true);
        }
    } else {
        text(full, FUL_RESULT_EQ_CTLE,
             vd.iCTLEIndex == 0  ? "unused"
             : vd.iCTLEIndex > 0 ? std::to_string(vd.iCTLEIndex)
                                 : "");
        dim_control(full, FUL_RESULT_EQ_CTLE, vd.iCTLEIndex < 0);
        const double loc = vd.sCDRAdaptBlock.dSampleLocation;
        const bool locShown = loc > 0 && loc <= 100;
        text(full, FUL_RESULT_SAMPLE_LOCATION,
             loc == 0   ? "unused"
             : locShown ? c_format_g(loc)
                        : "");
        dim_control(full, FUL_RESULT_SAMPLE_LOCATION, !(loc == 0 || locShown));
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
        const double limits[3] = {gp.dTjPeakPeakJitterLimit, gp.dDjDeltaDeltaJitterLimit,
                                  gp.dRjRMSMaxJitterLimit};
        const double values[3] = {vd.dTjAtBER, vd.dDjDeltaDelta, vd.dRjRMS};
        for (int k = 0; k < 3; ++k) {
            const bool judged = limits[k] > 0;
            show(full, velkOnly[2 * k + 1], judged);
            v.apply(24 + k,
                    help_display_result_set_led_double(full, velkOnly[2 * k], velkOnly[2 * k + 1],
                                                       values[k], 1e12, 0, limits[k], judged));
        }
        for (std::size_t k = 0; k < std::size(eyeOnly); k += 2) {
            ui::SetCtrlVal(full, eyeOnly[k], 0.0);
            set_led(full, eyeOnly[k + 1], 1);
        }
    }

    // 10.
    for (int c : eyeOnly)
        if (c != -1) dim_control(full, c, velk);
    for (int c : velkOnly) dim_control(full, c, eye);

    // 11.
    const double tv = double(r.ulTransitionMaskViolations) + r.ulTransitionLimitViolations;
    const double nv = double(r.ulNonTransitionMaskViolations) + r.ulNonTransitionLimitViolations;
    ui::SetCtrlVal(es, EYE_STATS_TRANS_EYE_VIOLATIONS, tv);
    set_led(es, EYE_STATS_TRANS_VIOLATIONS_LED, tv == 0);
    v.apply(20, tv == 0);
    ui::SetCtrlVal(es, EYE_STATS_NTRANS_EYE_VIOLATION, nv);
    set_led(es, EYE_STATS_NTRANS_VIOLATIONS_LED, nv == 0);
    v.apply(21, nv == 0);

    // 12.
    s.full_test_results_data[0] = v.pass ? 1 : 0;
    text(full, FUL_RESULT_FULL_TEST_PASS_FAIL, v.pass ? "Pass!" : "Fail!");

    // 13: the pattern check warns; it never changes the verdict.
    const int pw = h.PatternWarningPanel;
    if (!gp.psPatChkData) {
        ui::HidePanel(pw);
    } else {
        s.full_test_results_data[27] = help_display_result_set_led_double(
            pw, PAT_WARN_EDGE_DENS_VAL, PAT_WARN_EDGE_DENS_LED, vd.dEdgeDensity * 100.0, 1,
            si.EdgeDensityMin, si.EdgeDensityMax, 1);
        set_led(pw, PAT_WARN_PAT_ZERO_LED, (vd.ePatChkResult & 1) == 0);
        set_led(pw, PAT_WARN_PAT_RATIO_LED, (vd.ePatChkResult & 2) == 0);
        s.full_test_results_data[28] = vd.ePatChkResult == 0 ? 1 : 0;
        ui::DisplayPanel(pw);
    }
    // 14: the decoded pattern beside the panel where it stands, its table folded away.
    if (vd.sPatternDecode.ucDecodeEnable) {
        PatternDecodeSetBeside(full, 20);
        PatternDecodeDisplay(&vd.sPatternDecode, 0, &si.DataFile);
    } else {
        PatternDecodeHide();
    }
}

void update_base_test_results() {
    using namespace ui_base;
    auto& s = State();
    const int p = s.panels.BaseTestResultsPanel;
    const SetupInfo& si = s.setup_info;
    const VelkCompData& vd = s.gsVelkCompData;
    const VelkBaseCompData* b = vd.psBaseCompData;
    BaseTestPassFlags& flags = s.base_test_results_data;
    flags.fill(1);
    bool pass = true;
    const auto judge = [&](int flag, int result) {
        if (result) return;
        flags[std::size_t(flag)] = 0;
        pass = false;
    };
    ui::SetPanelAttribute(p, ui::PanelAttr::Title,
                          std::string(main_get_base_results_title()) + " - " +
                              std::string(main_get_current_file_name()));

    const VelkWaveform* w = s.gpWaveformData;
    const double count = w ? double(w->ulNumSamples) : 0.0;
    const double interval = w ? w->dSampleInterval : 0.0;
    const double targetUI = s.gsVelkGenCompParams.dTargetUI;
    ui::SetCtrlVal(p, BASE_RES_SAMPLE_NUM_RES, count);
    ui::SetCtrlVal(p, BASE_RES_SAMPLE_INT_RES, interval * 1e12);
    ui::SetCtrlVal(p, BASE_RES_WF_LEN_RES, count * interval * 1e6);
    ui::SetCtrlVal(p, BASE_RES_UI_NUM_RES,
                   targetUI > 0 ? std::trunc(count * interval / targetUI) : 0.0);
    ui::SetCtrlVal(p, BASE_RES_PATT_CNT_RES, b ? double(b->ulPatternRepeats) : 0.0);

    judge(2,
          help_display_result_set_led_double(p, BASE_RES_TIE_TJ_E_12, BASE_RES_TIE_TJ_E_12_LED,
                                             vd.dTjAtBER, 1e12, 0, si.MaxMeanPeakTIEAtQLimit, 1));
    judge(3, help_display_result_set_led_double(p, BASE_RES_TIE_DJ_DELTA_DELTA,
                                                BASE_RES_TIEDJ_DELTA_DELTA_LED, vd.dDjDeltaDelta,
                                                1e12, 0, si.DjDeltaDeltaTIELimit, 1));
    ui::SetCtrlVal(p, BASE_RES_TIE_RJ_RMS, vd.dRjRMS * 1e12);
    // Without a base record nothing of it is judged; its values show 0.
    judge(4, help_display_result_set_led_double(p, BASE_RES_PWJ_TJ_E_12, BASE_RES_PWJ_TJ_E_12_LED,
                                                b ? b->dPwjTjAtBER : 0, 1e12, 0,
                                                si.MaxMeanPeakPWJAtQLimit, b != nullptr));
    judge(5, help_display_result_set_led_double(
                 p, BASE_RES_PWJ_DJ_DELTA_DELTA, BASE_RES_PWJDJ_DELTA_DELTA_LED,
                 b ? b->dPwjDjDeltaDelta : 0, 1e12, 0, si.DjDeltaDeltaPWJLimit, b != nullptr));
    ui::SetCtrlVal(p, BASE_RES_PWJ_RJ_RMS, b ? b->dPwjRjRMS * 1e12 : 0.0);

    const double ddj = b && b->psDDjResult ? double(b->psDDjResult->fDDjPeakPeak) : 0.0;
    const bool ddjOff = si.EIEOSRunLength == 16;
    dim_control(p, BASE_RES_DDJ_LED, ddjOff);
    show(p, BASE_RES_DDJ, true);
    if (ddjOff) {
        ui::SetCtrlVal(p, BASE_RES_DDJ, ddj * 1e12);
    } else {
        judge(1, help_display_result_set_led_double(p, BASE_RES_DDJ, BASE_RES_DDJ_LED, ddj, 1e12, 0,
                                                    si.DDjPeakToPeakLimit, b != nullptr));
    }

    // A measurement that is missing says why, shows 0 and is not judged.
    const auto available = [&](bool ok, int valueCtrl, int led, std::initializer_list<int> why) {
        for (int c : why) show(p, c, !ok);
        dim_control(p, led, !ok);
        if (!ok) ui::SetCtrlVal(p, valueCtrl, 0.0);
        return ok;
    };
    if (available(b && b->iPS21Count, BASE_RES_PS21_RATIO, BASE_RES_PS21_RATIO_LED,
                  {BASE_RES_PS21_PNIW}))
        judge(6,
              help_display_result_set_led_float(p, BASE_RES_PS21_RATIO, BASE_RES_PS21_RATIO_LED,
                                                b->fPS21Result, 1, si.PS21TxRatio_dBLimit, 0, 1));
    ui::SetCtrlVal(p, BASE_RES_FOVER2, b ? double(b->fF2Jitter) * 1e12 : 0.0);
    if (available(b && b->iEIEOSBlocks, BASE_RES_EIEOS_MIN_VOLTAGE, BASE_RES_EIEOS_MIN_VOLTAGE_LED,
                  {BASE_RES_EIEOS_PNIW}))
        judge(7, help_display_result_set_led_double(
                     p, BASE_RES_EIEOS_MIN_VOLTAGE, BASE_RES_EIEOS_MIN_VOLTAGE_LED,
                     double(b->fEIEOSHighLevel) - double(b->fEIEOSLowLevel), 1000, si.EIEOSLimitFS,
                     1e7, 1));
    if (available(b && b->iTargetHighRuns && b->iTargetLowRuns, BASE_RES_V_TX_VOLTAGE,
                  BASE_RES_V_TX_VOLTAGE_LED, {BASE_RES_VTX_PNIW}))
        judge(8, help_display_result_set_led_double(
                     p, BASE_RES_V_TX_VOLTAGE, BASE_RES_V_TX_VOLTAGE_LED,
                     double(b->fTargetHighLevel) - double(b->fTargetLowLevel), 1000,
                     si.V_tx_no_eq_minLimit, si.V_tx_no_eq_maxLimit, 1));
    const bool cm = b && b->iACCommonModeMeasured;
    available(cm, BASE_RES_AC_CM_LP, BASE_RES_AC_CM_LP_LED, {BASE_RES_AC_CM_LP_PNIW});
    if (available(cm, BASE_RES_AC_CM_BP, BASE_RES_AC_CM_BP_LED, {BASE_RES_AC_CM_BP_PNIW})) {
        judge(10,
              help_display_result_set_led_double(p, BASE_RES_AC_CM_LP, BASE_RES_AC_CM_LP_LED,
                                                 b->dACCommonMode, 1000, 0, si.V_ac_cm_LPLimit, 1));
        judge(9, help_display_result_set_led_double(p, BASE_RES_AC_CM_BP, BASE_RES_AC_CM_BP_LED,
                                                    b->dACCommonModeDiff, 1000, 0,
                                                    si.V_ac_cm_BPLimit, 1));
    }
    flags[0] = pass ? 1 : 0;
    text(p, BASE_RES_FULL_TEST_PASS_FAIL, pass ? "Pass!" : "Fail!");
}

int lf_results_visuals(LfData& data, int commonModeTested, LfResults& results) {
    using namespace ui_lf;
    auto& s = State();
    const int p = s.panels.LowFrequencyResultsPanel;
    const SetupInfo& si = s.setup_info;
    const bool pwm = si.TestType == kTestPwm;
    bool pass = true;

    // 1. Burst rows past the bursts found, or reversed, show 0.
    ui::SetCtrlVal(p, LF_RESULTS_NUM_BURSTS, double(data.iBurstsFound));
    ui::SetCtrlVal(p, LF_RESULTS_AVE_PERIOD, data.dAveragePeriod * 1e9);
    const double dt = s.gpWaveformData ? s.gpWaveformData->dSampleInterval : 0.0;
    const int lens[] = {LF_RESULTS_BURST_LEN1, LF_RESULTS_BURST_LEN2, LF_RESULTS_BURST_LEN3,
                        LF_RESULTS_BURST_LEN4, LF_RESULTS_BURST_LEN5};
    for (int k = 0; k < 5; ++k) {
        const std::int64_t start = data.aiBurstBounds[2 * k], end = data.aiBurstBounds[2 * k + 1];
        const bool valid = k < data.iBurstsFound && end >= start;
        ui::SetCtrlVal(p, lens[k], valid ? double(end - start) * dt * 1e6 : 0.0);
    }
    const auto dim_row = [&](std::initializer_list<int> ctrls, bool dimmed) {
        for (int c : ctrls) dim_control(p, c, dimmed);
    };
    // A limit check on the unscaled value: equal passes, NaN fails.
    // Templates give each limit in the unit the row shows (ns, us, %), except
    // the rise/fall limit (seconds) and the common-mode limit (volts).
    const auto judge = [&](int valueCtrl, int led, double value, double scale, bool isMin,
                           double limit, bool rawLimit = false) {
        ui::SetCtrlVal(p, valueCtrl, value * scale);
        const double v = rawLimit ? value : value * scale;
        const bool ok = isMin ? v >= limit : v <= limit;
        set_led(p, led, ok);
        if (!ok) pass = false;
    };
    const auto row_text = [&](int ctrl, const char* t) { text(p, ctrl, t); };

    // 2.
    if (!commonModeTested)
        dim_row({LF_RESULTS_MAX_CM, LF_RESULTS_MAX_CM_MSG, LF_RESULTS_LIGHT10}, true);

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
        judge(LF_RESULTS_MIN_BIT_DUR_MSG, LF_RESULTS_LIGHT5, results.dBurstTimeMin, 1e6, true,
              si.LfMinBurst);
        judge(LF_RESULTS_MAX_BIT_DUR_MSG, LF_RESULTS_LIGHT12, results.dBurstTimeMax, 1e6, false,
              si.LfMaxBurst);
        judge(LF_RESULTS_MIN_TX_RATIO_MSG, LF_RESULTS_LIGHT6, results.dRepeatTimeMin, 1e6, true,
              si.LfMinRepeat);
        judge(LF_RESULTS_MAX_TX_RATIO_MSG, LF_RESULTS_LIGHT13, results.dRepeatTimeMax, 1e6, false,
              si.LfMaxRepeat);
        judge(LF_RESULTS_MIN_DIFF_MSG, LF_RESULTS_LIGHT1, results.dVppMin, 1, true,
              si.LfMinDiffVoltagePP);
        judge(LF_RESULTS_MAX_DIFF_MSG, LF_RESULTS_LIGHT8, results.dVppMax, 1, false,
              si.LfMaxDiffVoltagePP);
        judge(LF_RESULTS_MIN_MINOR_MSG, LF_RESULTS_LIGHT7, results.dDutyCycleMin, 1, true,
              si.LfMinDutyCycle);
        judge(LF_RESULTS_MAX_MINOR_MSG, LF_RESULTS_LIGHT14, results.dDutyCycleMax, 1, false,
              si.LfMaxDutyCycle);
        if (commonModeTested) {
            dim_row(cmRow, false);
            judge(LF_RESULTS_MAX_CM_MSG, LF_RESULTS_LIGHT10, results.dCommonModePkPk, 1000, false,
                  si.LfMaxCommonMode, true);
        }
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
        dim_row(cmRow, true);
        judge(LF_RESULTS_MIN_PREPARE_MSG, LF_RESULTS_LIGHT4_A, results.dPrepareTimeMin, 1e9, true,
              si.LfMinPrepare);
        judge(LF_RESULTS_MAX_PREPARE_MSG, LF_RESULTS_LIGHT11_A, results.dPrepareTimeMax, 1e9, false,
              si.LfMaxPrepare);
        judge(LF_RESULTS_MIN_DIFF_MSG, LF_RESULTS_LIGHT1, results.dAmplitudeMin, 1, true,
              si.LfMinDiffVoltagePP);
        judge(LF_RESULTS_MAX_DIFF_MSG, LF_RESULTS_LIGHT8, results.dAmplitudeMax, 1, false,
              si.LfMaxDiffVoltagePP);
        const bool lineRead = si.LfLineReadCheck == 2;
        judge(LF_RESULTS_MIN_BIT_DUR_MSG, LF_RESULTS_LIGHT5, results.dBitDurationTolMin, 1, true,
              lineRead ? si.LfMinBitDurationTOL : si.LfMinLrBitDurationTOL);
        judge(LF_RESULTS_MAX_BIT_DUR_MSG, LF_RESULTS_LIGHT12, results.dBitDurationTolMax, 1, false,
              lineRead ? si.LfMaxBitDurationTOL : si.LfMaxLrBitDurationTOL);
        if (si.LfGearCheck == 0) {
            dim_row(txRatio, true);
            dim_row(minor, false);
            judge(LF_RESULTS_MIN_MINOR_MSG, LF_RESULTS_LIGHT7, results.dMinorDurationMin, 1e6, true,
                  si.LfMinMinorDuration);
            judge(LF_RESULTS_MAX_MINOR_MSG, LF_RESULTS_LIGHT14, results.dMinorDurationMax, 1e6,
                  false, si.LfMaxMinorDuration);
        } else {
            dim_row(minor, true);
            dim_row(txRatio, false);
            judge(LF_RESULTS_MIN_TX_RATIO_MSG, LF_RESULTS_LIGHT6, results.dTransmitRatioMin, 1,
                  true, si.LfMinTransmitRatio);
            judge(LF_RESULTS_MAX_TX_RATIO_MSG, LF_RESULTS_LIGHT13, results.dTransmitRatioMax, 1,
                  false, si.LfMaxTransmitRatio);
        }
        ui::SetCtrlVal(p, LF_RESULTS_MIN_DIFF_DC_MSG, 2 * results.dDiffDCMin);
        const bool dcMin = results.dDiffDCMin >= si.LfMinDiffVoltageDC / 2;
        set_led(p, LF_RESULTS_LIGHT2, dcMin);
        ui::SetCtrlVal(p, LF_RESULTS_MAX_DIFF_DC_MSG, 2 * results.dDiffDCMax);
        const bool dcMax = results.dDiffDCMax <= si.LfMaxDiffVoltageDC / 2;
        set_led(p, LF_RESULTS_LIGHT9, dcMax);
        pass = pass && dcMin && dcMax;
    }
    // 5.
    judge(LF_RESULTS_MIN_PERIOD_MSG, LF_RESULTS_LIGHT4, results.dPeriodMin, 1e9, true,
          si.LfMinBitDuration);
    judge(LF_RESULTS_MAX_PERIOD_MSG, LF_RESULTS_LIGHT11, results.dPeriodMax, 1e9, false,
          si.LfMaxBitDuration);
    judge(LF_RESULTS_RISE_MSG, LF_RESULTS_LIGHT15, results.dRiseTime, 1e12, false, si.LfMaxRiseFall,
          true);
    judge(LF_RESULTS_FALL_MSG, LF_RESULTS_LIGHT16, results.dFallTime, 1e12, false, si.LfMaxRiseFall,
          true);
    // 7.
    if (pass && !commonModeTested) {
        results.iOverallResult = -1;
        text(p, LF_RESULTS_FULL_TEST_PASS_FAIL, "Common Mode Not Tested !");
    } else {
        results.iOverallResult = pass ? 1 : 0;
        text(p, LF_RESULTS_FULL_TEST_PASS_FAIL, pass ? "Pass!" : "Fail!");
    }
    return 0;
}

void update_ssc_test_results() {
    using namespace ui_ssc;
    auto& s = State();
    const int p = s.panels.SSCProfileResultsPanel;
    const SetupInfo& si = s.setup_info;
    const VelkCompData& vd = s.gsVelkCompData;
    ui::SetCtrlVal(p, SP_RESULTS_MOD_RATE_MSG, vd.dSSCModulationRate * 0.001);
    const bool rate =
        si.SSCModRateMin <= vd.dSSCModulationRate && vd.dSSCModulationRate <= si.SSCModRateMax;
    set_led(p, SP_RESULTS_MOD_RATE_LED, rate);
    ui::SetCtrlVal(p, SP_RESULTS_FD_MIN_PEAK_MSG, vd.dSSCFreqDevMinPeak);
    ui::SetCtrlVal(p, SP_RESULTS_FD_MAX_PEAK_MSG, vd.dSSCFreqDevMaxPeak);
    // Both peaks must lie in the same window.
    const bool peaks = (si.SSCFreqDevMinPeak1 <= vd.dSSCFreqDevMinPeak &&
                        vd.dSSCFreqDevMaxPeak <= si.SSCFreqDevMaxPeak1) ||
                       (si.SSCFreqDevMinPeak2 <= vd.dSSCFreqDevMinPeak &&
                        vd.dSSCFreqDevMaxPeak <= si.SSCFreqDevMaxPeak2);
    set_led(p, SP_RESULTS_FREQ_DEV_LED, peaks);
    set_led(p, SP_RESULTS_FREQ_DEV_LED_2, peaks);
    ui::SetCtrlVal(p, SP_RESULTS_FD_MIN_TROUGH_MSG, vd.dSSCFreqDevMinTrough);
    ui::SetCtrlVal(p, SP_RESULTS_FD_MAX_TROUGH_MSG, vd.dSSCFreqDevMaxTrough);
    const bool troughs = si.SSCFreqDevMinTrough <= vd.dSSCFreqDevMinTrough &&
                         vd.dSSCFreqDevMaxTrough <= si.SSCFreqDevMaxTrough;
    set_led(p, SP_RESULTS_FREQ_DEV_LED_3, troughs);
    set_led(p, SP_RESULTS_FREQ_DEV_LED_4, troughs);
    ui::SetCtrlVal(p, SP_RESULTS_SSC_DFDT_MSG, vd.dSSCDfDt);
    const bool dfdt = vd.dSSCDfDt <= si.SSCDfDtMax;
    set_led(p, SP_RESULTS_SSC_DFDT_LED, dfdt);
    const bool pass = rate && peaks && troughs && dfdt;
    text(p, SP_RESULTS_FULL_TEST_PASS_FAIL, pass ? "Pass!" : "Fail!");
    s.giSSCVerdict = pass ? 1 : 0;
}

}  // namespace corvane::app
