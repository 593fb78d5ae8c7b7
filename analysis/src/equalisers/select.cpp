// Choice of the CTLE entry: every entry scores on an early stretch of the
// record (the eye alone, or with the DFE), the best one filters the whole
// record.
#include <algorithm>
#include <array>
#include <cmath>

#include "equalisers/cdr_adapt.h"
#include "equalisers/ctle.h"
#include "equalisers/dfe.h"
#include "equalisers/eye.h"
#include "frame/frame.h"
#include "velk/equalisers.h"

namespace velk {
namespace {

// The UIs the loop reads for each UI of its blocks (it resamples a third
// more than they hold).
constexpr double kLoopLeadFactor = 1.34;

bool CdrRoad(const VelkGenCompParams& p) {
    return p.iDFEOrderOfOperation == 2 || p.iDFEOrderOfOperation == 3;
}

// Scores one record on the eye road or, with a DFE record, with the DFE.
VelkStatus Score(const VelkWaveform* w, VelkGenCompParams* p, VelkDFEFilterParams* dfe, double ui,
                 int32_t confirm, double* score) {
    if (dfe != nullptr) {
        DfeEye eye;
        const VelkStatus st = FindDfeTap(w, p, dfe, &eye);
        ReleaseDfeBlocks(dfe);
        if (VELK_STATUS_IS_ERROR(st)) return st;
        *score = eye.levels.score;
        return Velk_SUCCESS;
    }
    EyeLevels lv;
    const VelkStatus st =
        MeasureEyeOpening(w, confirm, p->fCTLEBeginSampleWindow, p->fCTLEEndSampleWindow, ui, &lv);
    if (st != Velk_SUCCESS) return st;
    *score = ComputeEyeOptValue(p->eCTLEOpt, lv.transition_top, lv.transition_bottom, lv.plain_top,
                                lv.plain_bottom, ui, lv.min_interval, lv.max_interval);
    if (p->psDFEFilterParams != nullptr) ReleaseDfeBlocks(p->psDFEFilterParams);
    return Velk_SUCCESS;
}

// Scores one record on the clock-recovery road: the adaptation's timing and
// voltage margins. Writes the unit interval and the adapted taps into the
// block's DFE record and the sampling position into dDFEPhaseShift.
VelkStatus ScoreByClockRecovery(const VelkWaveform* f, VelkGenCompParams* p, double ui_arg,
                                VelkCDRAdaptBlock* cdr_block, double* score) {
    VelkDFEFilterParams* d = p->psDFEFilterParams;
    double ui = p->dTargetUI;
    if (p->iUseIdealUnitIntervalInCDR == 0) {
        const VelkStatus st = MeasureUnitInterval(f, p, ui_arg, &ui);
        if (st != Velk_SUCCESS) return st;
    }
    d->dUnitInterval = ui;
    CdrAdaptArgs a = CdrArgsOf(*p, *d, ui);
    a.margins = 1;
    float left = 0, right = 0, top = 0, bottom = 0;
    float taps[VELK_DFE_MAX_TAPS] = {};
    CdrAdaptOutputs out;
    out.left = &left;
    out.right = &right;
    out.top = &top;
    out.bottom = &bottom;
    out.taps = taps;
    out.block = cdr_block;
    double position = 0.0, reported_ui = ui;
    out.position = &position;
    VelkStatus st;
    if (p->iSSCMode != 0) {
        a.iterations = 0;
        a.taps_count = d->iDFETapCount;
        a.debug_print = p->iDebugPrintSampleLocation;
        float* positions = nullptr;
        OwnedHandle positions_handle;
        out.positions = &positions;
        out.positions_handle = positions_handle.out();
        out.unit_interval = &reported_ui;
        st = AdaptCDRAndDFEInWindows(f, a, out);
        if (st != Velk_SUCCESS) return st;
        d->dUnitInterval = reported_ui;
        p->dDFEPhaseShift = 0.0;
    } else {
        a.iterations = p->iCDRIterations;
        a.keep_traces = 0;
        a.taps_count = 1;
        st = AdaptCDRAndDFE(f, a, out);
        if (st != Velk_SUCCESS) return st;
        p->dDFEPhaseShift = position;
    }
    std::copy_n(taps, VELK_DFE_MAX_TAPS, d->afDFETapValues);
    // No block after the 2500th was scored: every entry would tie at
    // infinity, so the copy is too short for this road.
    if (left == kMarginUnset && right == kMarginUnset && top == kMarginUnset &&
        bottom == kMarginUnset) {
        SetStatusCause(Velk_ERR_TD_CDR_UI,
                       "the CTLE search scores each filter on the clock recovery's blocks after "
                       "the %dth; %s",
                       kFirstScoredBlock - 1,
                       p->iSSCMode != 0 ? "the record holds fewer" : "CDRIterations leaves none");
        return Velk_ERR_TD_CDR_UI;
    }
    // A level never seen (no one-rows or no zero-rows) has no opening.
    if (top == kMarginUnset) top = 0.0f;
    if (bottom == kMarginUnset) bottom = 0.0f;
    *score = ComputeMarginOptValue(p->eCTLEOpt, left, right, top, bottom, ui_arg);
    return Velk_SUCCESS;
}

VelkStatus SelectCtle(const VelkWaveform* in, VelkGenCompParams* p, VelkDFEFilterParams* dfe,
                      double ui, int32_t confirm, int32_t* chosen, VelkWaveform** out,
                      VelkHandle* out_handle, VelkCDRAdaptBlock* cdr_block) {
    if (in == nullptr || in->pfData == nullptr || p == nullptr || out == nullptr ||
        out_handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = RefuseNonFiniteSamples(in); bad != Velk_SUCCESS) return bad;
    const double dt = in->dSampleInterval;
    if (const VelkStatus st = CheckSetting("iCTLEUICount", p->iCTLEUICount, 1, INT32_MAX);
        st != Velk_SUCCESS)
        return st;
    if (!(ui > 0.0) || !std::isfinite(ui) || !(dt > 0.0)) return Velk_ERR_PARAM_RANGE;
    if (p->iCTLEFilterParamsCount > 0 && p->psCTLEFilterParams == nullptr)
        return Velk_ERR_PARAM_INVALID;
    const bool cdr_road = CdrRoad(*p);
    if (cdr_road && p->psDFEFilterParams == nullptr) return Velk_ERR_PARAM_INVALID;

    // W: the early stretch every candidate is scored on. On the clock-recovery
    // road it holds the loop's blocks too (their UIs and the resampler's
    // lead), else every candidate would be refused however long the record.
    double window_ui = 1.02 * double(p->iCTLEUICount);
    if (cdr_road)
        window_ui = std::max(window_ui, kLoopLeadFactor * 32.0 * double(p->iCDRIterations));
    const double wanted = std::ceil(window_ui * ui / dt);
    const uint32_t w_count =
        wanted >= double(in->ulNumSamples) ? in->ulNumSamples : static_cast<uint32_t>(wanted);
    VelkWaveform* w = nullptr;
    OwnedHandle w_handle;
    if (Velk_Get_Waveform(w_count, in->pfData, dt, &w, w_handle.out()) != Velk_SUCCESS)
        return Velk_ERR_MEMORY;

    int32_t best = 0;
    double best_score = 0.0;
    bool first_candidate = true;
    bool best_used_reference = false;
    std::array<float, VELK_DFE_MAX_TAPS> saved_taps{};
    if (p->iAllowNoCTLE != 0) {
        const VelkStatus st = Score(w, p, dfe, ui, confirm, &best_score);
        if (st != Velk_SUCCESS) return st;
        first_candidate = false;
    }
    // Every entry filters the same stretch: one trim and forward transform.
    CtleFilterer scorer;
    for (int32_t k = 1; k <= p->iCTLEFilterParamsCount; ++k) {
        const bool uses_reference = p->iSSCSignalPresent >= 1;
        CtleValues v;
        VelkStatus st = ResolveCtleValues(p->psCTLEFilterParams[k - 1], &p->iSSCSignalPresent, &v);
        if (st == Velk_SUCCESS && !scorer.prepared()) st = scorer.Prepare(w);
        if (st != Velk_SUCCESS) return st;
        VelkWaveform* f = nullptr;
        OwnedHandle f_handle;
        st = scorer.Filter(v, false, &f, f_handle.out());
        if (st != Velk_SUCCESS) return st;
        double score = 0.0;
        st = cdr_road ? ScoreByClockRecovery(f, p, ui, cdr_block, &score)
                      : Score(f, p, dfe, ui, confirm, &score);
        if (st != Velk_SUCCESS) return st;
        if (score > best_score || first_candidate) {
            best = k;
            best_score = score;
            first_candidate = false;
            best_used_reference = uses_reference;
            if (dfe != nullptr)
                std::copy_n(dfe->afDFETapValues, VELK_DFE_MAX_TAPS, saved_taps.begin());
        }
    }

    VelkWaveform* result = nullptr;
    OwnedHandle result_handle;
    if (best > 0) {
        if (dfe != nullptr) std::copy(saved_taps.begin(), saved_taps.end(), dfe->afDFETapValues);
        // The winner is applied with the values it was scored with.
        int32_t reference = best_used_reference ? 1 : 0;
        const VelkStatus st = ApplyCtleEntry(in, p->psCTLEFilterParams[best - 1], &reference,
                                             &result, result_handle.out());
        if (st != Velk_SUCCESS) return st;
    } else {
        const VelkStatus st = RecordLike(in, RecordFill::copy, &result, result_handle.out());
        if (st != Velk_SUCCESS) return st;
    }
    if (chosen != nullptr) *chosen = best;
    *out = result;
    *out_handle = result_handle.release();
    return Velk_SUCCESS;
}

}  // namespace
}  // namespace velk

extern "C" {

VELK_API VelkStatus VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(
    const VelkWaveform* waveform, VelkGenCompParams* params, VelkDFEFilterParams* dfe,
    double unit_interval, int32_t confirm, int32_t* chosen, VelkWaveform** equalised,
    VelkHandle* handle, VelkCDRAdaptBlock* cdr_block) {
    const velk::ExportCall export_call;
    return velk::SelectCtle(waveform, params, dfe, unit_interval, confirm, chosen, equalised,
                            handle, cdr_block);
}

}  // extern "C"
