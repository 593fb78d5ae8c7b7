// Choice of the CTLE entry: every entry scores on an early stretch of the
// record (the eye alone, or with the DFE), the best one filters the whole
// record.
#include <algorithm>
#include <array>
#include <cmath>

#include "equalisers/ctle.h"
#include "equalisers/dfe.h"
#include "equalisers/eye.h"
#include "frame/frame.h"
#include "velk/equalisers.h"

namespace velk {
namespace {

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

VelkStatus SelectCtle(const VelkWaveform* in, VelkGenCompParams* p, VelkDFEFilterParams* dfe,
                      double ui, int32_t confirm, int32_t* chosen, VelkWaveform** out,
                      VelkHandle* out_handle) {
    if (in == nullptr || in->pfData == nullptr || p == nullptr || out == nullptr ||
        out_handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    const double dt = in->dSampleInterval;
    if (p->iCTLEUICount < 1 || !(ui > 0.0) || !std::isfinite(ui) || !(dt > 0.0))
        return Velk_ERR_PARAM_RANGE;
    if (p->iCTLEFilterParamsCount > 0 && p->psCTLEFilterParams == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (CdrRoad(*p)) {
        if (p->psDFEFilterParams == nullptr) return Velk_ERR_PARAM_INVALID;
        // The clock-recovery scoring roads are not built in this library yet.
        return Velk_ERR_NOT_IMPLEMENTED;
    }

    // W: the early stretch every candidate is scored on.
    const double wanted = std::ceil(1.02 * double(p->iCTLEUICount) * ui / dt);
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
    for (int32_t k = 1; k <= p->iCTLEFilterParamsCount; ++k) {
        const bool uses_reference = p->iSSCSignalPresent >= 1;
        VelkWaveform* f = nullptr;
        OwnedHandle f_handle;
        VelkStatus st = ApplyCtleEntry(w, p->psCTLEFilterParams[k - 1], &p->iSSCSignalPresent, &f,
                                       f_handle.out());
        if (st != Velk_SUCCESS) return st;
        double score = 0.0;
        st = Score(f, p, dfe, ui, confirm, &score);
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
        const VelkStatus st = RecordLike(in, true, &result, result_handle.out());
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
    (void)cdr_block;  // read on the clock-recovery roads
    return velk::SelectCtle(waveform, params, dfe, unit_interval, confirm, chosen, equalised,
                            handle);
}

}  // extern "C"
