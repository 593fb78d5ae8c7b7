/*
 * Draws the CDR adaptation display: three graphs of per-iteration traces (reference voltage, DFE
 * tap, sample location), plus readouts of timing margin and eye height. CDR_Adapt_display first
 * loads the panel or clears its plots. It then plots the traces from the result block, computes
 * and applies each graph's axis range, and fills the readouts. One function-local CdrState holds
 * the panel handle, the last block drawn and the ranges; show, hide, the handle query and restore
 * all share it. cdr_loaded checks the handle against the UI on each use.
 */
#include "views/CDRAdapt.hpp"

#include <cmath>
#include <span>
#include <string>

#include "GenerateReport.hpp"
#include "corvane/ui/graph.hpp"
#include "ui/CDR_Adapt_Disp.hpp"
#include "views/results.hpp"

namespace corvane::app {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_cdr;

// kTraces counts the traces and sizes both kLooks and CdrState::ranges.
enum Trace : int { kVref = 0, kDfe, kSampleLocation, kTraces };

struct TraceLook {
    int graph;
    Color color;
    float defaultMin, defaultMax;  // when the trace gives no range
    double widen;                  // fraction of the span added on both sides
};
// The order must match Trace. As an example of widen: a DFE trace spanning 0.01 to 0.02 grows by
// 0.3 × 0.01 = 0.003 on each side, giving 0.007 to 0.023.
constexpr TraceLook kLooks[kTraces] = {
    {CDR_ADPT_VREF, 0xFF0000, 0.0f, 0.5f, 0.5},
    {CDR_ADPT_DFE, 0x00FF00, 0.0f, 0.03f, 0.3},
    {CDR_ADPT_SMPL_LOC, 0x00FFFF, 0.0f, 100.0f, 0.1},
};

struct Range {
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

// handle is -1 while no panel is loaded. block is the last non-null block given to
// CDR_draw_display and is redrawn when a later call passes nullptr. haveRanges stays false until a
// draw with at least one iteration has stored ranges.
struct CdrState {
    int handle = -1;
    const VelkCDRAdaptBlock* block = nullptr;
    Range ranges[kTraces] = {};
    bool haveRanges = false;
};
CdrState& cdr() {
    static CdrState st;
    return st;
}

// A positive handle counts as loaded only if reading its title succeeds, which catches a panel
// closed elsewhere. A failed check resets the handle, so the next display loads a fresh panel.
bool cdr_loaded() {
    auto& st = cdr();
    Value title;
    if (st.handle > 0 && GetPanelAttribute(st.handle, PanelAttr::Title, title) >= 0) return true;
    st.handle = -1;
    return false;
}

// Any index other than kVref or kDfe returns the sample-location trace.
const float* trace_of(const VelkCDRAdaptBlock& b, int t) {
    return t == kVref ? b.pfVrefTrace : t == kDfe ? b.pfDFETapTrace : b.pfSampleLocationTrace;
}

// The y range of one trace: its extremes widened by a fraction of the span;
// a flat trace is widened as autoscale widens one value.
Range trace_range(const float* values, std::uint32_t count, const TraceLook& look) {
    float lo = 0, hi = 0;
    std::int32_t at = 0;
    // count - 1 is unsigned and would wrap at zero, so callers pass count only when it is above 0;
    // CDR_draw_display checks n for this.
    const VelkStatus st = VelkFIND_MIN_MAX_FLOAT(values, 0, count - 1, &lo, &at, &hi, &at);
    // An error or a non-finite extreme replaces the found range with the trace's default range.
    if (VELK_STATUS_IS_ERROR(st) || !std::isfinite(lo) || !std::isfinite(hi)) {
        lo = look.defaultMin;
        hi = look.defaultMax;
    }
    // The x axis spans 0 to count, one unit per iteration.
    Range r{0.0, double(count), double(lo), double(hi)};
    const double span = r.yMax - r.yMin;
    if (span > 0) {
        r.yMin -= look.widen * span;
        r.yMax += look.widen * span;
    } else if (r.yMin == 0) {
        r.yMin = -1;
        r.yMax = 1;
    } else {
        // A flat trace at another value widens by a tenth of its size; for example, 0.4 gives d =
        // 0.04 and a range of 0.36 to 0.44.
        const double d = std::fabs(r.yMin) / 10;
        r.yMin -= d;
        r.yMax += d;
    }
    return r;
}

// Applies the stored ranges as manual scaling on all three graphs, which undoes any zoom. It does
// nothing before a draw has stored ranges.
void CDR_restore() {
    const auto& st = cdr();
    if (!st.haveRanges) return;
    for (int t = 0; t < kTraces; ++t) {
        const Range& r = st.ranges[t];
        SetAxisScalingMode(st.handle, kLooks[t].graph, Axis::X, ScaleMode::Manual, r.xMin, r.xMax);
        SetAxisScalingMode(st.handle, kLooks[t].graph, Axis::Y, ScaleMode::Manual, r.yMin, r.yMax);
    }
}

void CDR_draw_display(const VelkCDRAdaptBlock* block) {
    auto& st = cdr();
    if (block) st.block = block;
    if (!st.block) return;
    const VelkCDRAdaptBlock& b = *st.block;
    const int p = st.handle;
    for (const TraceLook& look : kLooks) {
        // Refresh is off while plotting, so each graph repaints once, when refresh is turned back
        // on after all traces are drawn.
        SetCtrlAttribute(p, look.graph, Attr::RefreshGraph, 0);
        SetCtrlAttribute(p, look.graph, Attr::PlotBgColor, kBlack);
    }
    const std::uint32_t n = b.ulIterations;
    // Every trace is plotted with exactly ulIterations values; a null trace leaves its graph
    // empty.
    for (int t = 0; t < kTraces && n > 0; ++t) {
        const float* values = trace_of(b, t);
        if (values)
            PlotWaveform(p, kLooks[t].graph, std::span<const float>(values, n), 1, 0, 1, 1,
                         PlotStyle::ThickLine, PointStyle::None, LineStyle::Solid, 1,
                         kLooks[t].color);
    }
    for (const TraceLook& look : kLooks) SetCtrlAttribute(p, look.graph, Attr::RefreshGraph, 1);
    // No iterations: no data to range, the axes stay as they are.
    st.haveRanges = n > 0;
    if (n == 0) return;
    for (int t = 0; t < kTraces; ++t) st.ranges[t] = trace_range(trace_of(b, t), n, kLooks[t]);
    CDR_restore();
}

void CDR_populate_results(const VelkCompData& r) {
    const int p = cdr().handle;
    struct Margin {
        int value, led;
        float v, scale, maximum;
    };
    // Each margin row passes its value, the scale 1e12, 0 and its maximum, together with its value
    // and LED controls, to help_display_result_set_led_float.
    const Margin margins[] = {
        {CDR_ADPT_T_MARGIN_L, CDR_ADPT_T_MARGIN_L_LED, r.fTMarginLeft, 1e12f, 100.0f},
        {CDR_ADPT_T_MARGIN_R, CDR_ADPT_T_MARGIN_R_LED, r.fTMarginRight, 1e12f, 100.0f},
        {CDR_ADPT_T_MARGIN_L_BER, CDR_ADPT_T_MARGIN_L_BER_LED, r.fTMarginLeftBER, 1e12f, 100.0f},
        {CDR_ADPT_T_MARGIN_R_BER, CDR_ADPT_T_MARGIN_R_BER_LED, r.fTMarginRightBER, 1e12f, 100.0f},
    };
    for (const Margin& m : margins)
        help_display_result_set_led_float(p, m.value, m.led, m.v, m.scale, 0.0f, m.maximum, 1);
    // The eye heights as the report row has them: a figure only where the
    // run measured one.
    const CdrEyeHeightsMeasured measured = cdr_eye_heights_measured();
    struct Height {
        int value, led;
        float v, maximum;
        bool measured;
    };
    const Height heights[] = {
        {CDR_ADPT_EYE_HEIGHT_T, CDR_ADPT_EYE_HEIGHT_T_LED, r.fEyeHeightTop, 1.0f,
         measured.composite},
        {CDR_ADPT_EYE_HEIGHT_B, CDR_ADPT_EYE_HEIGHT_B_LED, r.fEyeHeightBottom, 1.0f,
         measured.composite},
        {CDR_ADPT_EYE_HEIGHT_T_BER, CDR_ADPT_EYE_HEIGHT_T_BER_LED, r.fEyeHeightTopBER, 100.0f,
         measured.extrapolated},
        {CDR_ADPT_EYE_HEIGHT_B_BER, CDR_ADPT_EYE_HEIGHT_B_BER_LED, r.fEyeHeightBottomBER, 100.0f,
         measured.extrapolated},
    };
    // A measured height shows v × 1000 with three decimals; for example, 0.0125 shows as "12.500".
    // An unmeasured height shows "not measured", dims both controls and sets its LED to 1.
    for (const Height& h : heights) {
        SetCtrlVal(
            p, h.value,
            h.measured ? FormatC("%.3f", double(h.v) * 1000.0) : std::string("not measured"));
        SetCtrlAttribute(p, h.value, Attr::Dimmed, h.measured ? 0 : 1);
        SetCtrlAttribute(p, h.led, Attr::Dimmed, h.measured ? 0 : 1);
        if (h.measured)
            help_display_result_set_led_float(p, -1, h.led, h.v, 1000.0f, 0.0f, h.maximum, 1);
        else
            SetCtrlVal(p, h.led, 1);
    }
}

// Reloading would reset the window's size and position, so an existing panel only has all its
// plots deleted (-1). If loading fails, the handle returns to -1, an error is reported and the
// caller draws nothing.
bool CDR_adapt_load_panel() {
    auto& st = cdr();
    // A loaded panel is drawn again in place: the window keeps the size and
    // place the person gave it, as every other window does.
    if (cdr_loaded()) {
        for (const TraceLook& look : kLooks) DeleteGraphPlot(st.handle, look.graph, -1);
        return true;
    }
    st.handle = LoadPanel(0, "CDR_Adapt_Disp", CDR_ADPT);
    if (st.handle > 0) return true;
    st.handle = -1;
    ReportFailure("CDR Adapt Display Error", "Error creating CDR filter display panel.", 0,
                  nullptr);
    return false;
}

}  // namespace

// Loading comes first because drawing and filling the readouts both use the handle it sets.
void CDR_Adapt_display(const VelkCompData& results) {
    if (!CDR_adapt_load_panel()) return;
    CDR_draw_display(&results.sCDRAdaptBlock);
    CDR_populate_results(results);
}

void CDR_adapt_show() {
    if (cdr_loaded()) DisplayPanel(cdr().handle);
}

void CDR_adapt_hide() {
    if (cdr_loaded()) HidePanel(cdr().handle);
}

// Returns -1 unless the panel passes the loaded check on this call.
int CDRAdaptHandle() { return cdr_loaded() ? cdr().handle : -1; }

CORVANE_CTRL_CALLBACK(CDR_adapt_close_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    // Only a commit event hides the panel; it stays loaded, so CDR_adapt_show can bring it back.
    if (event == Event::Commit) CDR_adapt_hide();
    return 0;
}

}  // namespace corvane::app
