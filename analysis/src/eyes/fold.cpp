// Folding a waveform onto its clock, and the voltage extremes of the
// transition and non-transition samples.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "eyes/eyes.h"
#include "frame/frame.h"

namespace {

constexpr uint64_t kMaxBlockBytes = std::numeric_limits<int32_t>::max();

// Truncation towards zero of a finite value already known to fit int64.
int64_t Trunc(double v) { return static_cast<int64_t>(v); }

// Clamps a finite or infinite value into [lo, hi] before truncating.
int64_t TruncClamped(double v, int64_t lo, int64_t hi) {
    if (!(v >= static_cast<double>(lo))) return lo;  // NaN too
    if (v >= static_cast<double>(hi)) return hi;
    return Trunc(v);
}

struct FoldSource {
    const VelkCrossovers* clock;
    uint32_t H;
    const double* offsets;
    uint32_t c;
    const VelkDFEFilterParams* dfe;
    int32_t order;
    int32_t shift;
};

float Feedback(const VelkCrossovers* clock, uint64_t entry) {
    if (clock->psTwoPartData == nullptr || entry >= clock->ulTwoPartCount) return 0.0f;
    return clock->psTwoPartData[entry].fDFEFeedback;
}

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_SINGLE_DIAGRAM(VelkEyeKind kind, int32_t with_indices,
                                        const VelkGenCompParams* params,
                                        const VelkWaveform* waveform, uint32_t b, uint32_t c,
                                        const VelkCrossovers* clock, uint32_t H,
                                        const double* offsets, double d, double e,
                                        EyeTraceSlot* slot, VelkHandle* handle) {
    if (params == nullptr || waveform == nullptr || slot == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    FoldSource src{clock, H, offsets, c, params->psDFEFilterParams, 0, 0};
    if (src.dfe != nullptr) {
        src.order = params->iDFEOrderOfOperation;
        src.shift = src.dfe->iDFEHeightShiftLocation;
        if (src.dfe->iDFEEyeHeightClock == 0) {
            src.clock = src.dfe->psDFEClock;
            if (src.clock == nullptr || src.clock->ulNumCrossovers == 0)
                return Velk_ERR_PARAM_RANGE;
            src.H = 0;
            src.c = std::min(c, src.clock->ulNumCrossovers - 1);
            if (src.dfe->pdDFEClockOffsets != nullptr) src.offsets = src.dfe->pdDFEClockOffsets;
        }
    }
    const double dt = waveform->dSampleInterval;
    const double ui = params->dTargetUI;
    const uint64_t n = waveform->ulNumSamples;
    if (!(dt > 0.0) || !std::isfinite(dt) || src.clock == nullptr || src.offsets == nullptr ||
        src.clock->pdCrossoverTimes == nullptr || waveform->pfData == nullptr)
        return Velk_ERR_PARAM_RANGE;
    const uint32_t edges = src.clock->ulNumCrossovers;
    if (src.H >= edges || b >= src.c || src.c >= edges || n == 0) return Velk_ERR_PARAM_RANGE;
    if (!std::isfinite(d) || !std::isfinite(e) || d > 1.0 || e > 1.0) return Velk_ERR_PARAM_RANGE;
    if (!std::isfinite(ui) || !(ui > 0.0)) return Velk_ERR_PARAM_RANGE;
    const double spu_d = std::trunc(ui / dt + 0.5);
    if (!(spu_d < 1e9)) return Velk_ERR_PARAM_RANGE;
    const int64_t spu = static_cast<int64_t>(spu_d);
    const double w_d = std::trunc((static_cast<double>(src.c) - b + 1.0) *
                                      (static_cast<double>(spu) + 1.0) * (d + 1.0 + e) +
                                  0.5);
    const uint64_t per_point = with_indices != 0 ? 17 : 13;
    const uint64_t w = w_d > 0.0 ? static_cast<uint64_t>(std::min(w_d, 1e18)) : 0;
    if (w > kMaxBlockBytes / per_point) return Velk_ERR_PARAM_RANGE;

    void* block = nullptr;
    // A block of at least one point, so that an empty diagram still owns one.
    const uint64_t room = std::max<uint64_t>(w, 1);
    const VelkHandle h = velk::AllocateBlock(0, room, per_point, &block);
    if (h == 0) return Velk_ERR_MEMORY;
    auto* bytes = static_cast<unsigned char*>(block);
    double* px = reinterpret_cast<double*>(bytes);
    float* py = reinterpret_cast<float*>(bytes + 8 * room);
    uint32_t* pidx = with_indices != 0 ? reinterpret_cast<uint32_t*>(bytes + 12 * room) : nullptr;
    int8_t* pdec = reinterpret_cast<int8_t*>(bytes + (with_indices != 0 ? 16 : 12) * room);

    const float* v = waveform->pfData;
    const double* t = src.clock->pdCrossoverTimes;
    const double* q = src.offsets;
    const VelkCrossovers* clk = src.clock;
    const bool two_part = clk->psTwoPartData != nullptr;
    const double half = static_cast<double>(spu) / 2.0;
    const int64_t last_sample = static_cast<int64_t>(n) - 1;
    uint64_t count = 0;
    const uint64_t i0 = std::max(b, src.H) - src.H;
    const uint64_t i1 = std::max(src.c, src.H) - src.H;
    for (uint64_t i = i0; i <= i1 && count < w; ++i) {
        if (src.H + i + 1 >= edges) break;
        const double tA = t[src.H + i];
        const double tB = t[src.H + i + 1];
        const double qA = q[i];
        const double qB = q[i + 1];
        if (!(tB - tA > 0.0)) continue;  // a degenerate clock span folds nothing
        const double a = tA / dt;
        const int64_t kc = std::min(TruncClamped(a + half, 0, last_sample), last_sample);
        const int8_t decision = v[kc] > 0.0f ? 1 : -1;
        if (kind != Velk_EYE_ALL_BITS) {
            const int64_t kp = TruncClamped(a - half, 0, last_sample);
            const bool non_transition = v[kc] * v[kp] > 0.0f;
            if (kind == Velk_EYE_TRANSITION_BITS
                    ? non_transition
                    : (kind != Velk_EYE_NON_TRANSITION_BITS || !non_transition))
                continue;
        }
        const double s = (ui + qB - qA) * dt / (tB - tA);
        if (!(s > 0.0) || !std::isfinite(s)) continue;
        const double x0 = (-d * ui - qA) / s + a;
        const double x1 = ((1.0 + e) * ui - qA) / s + a;
        if (!std::isfinite(x0) || !std::isfinite(x1)) continue;
        const int64_t k0 = TruncClamped(std::max(x0, 0.0), 0, last_sample + 1);
        const int64_t k1 =
            TruncClamped(std::min(x1, static_cast<double>(last_sample)) + 0.5, -1, last_sample);
        const int64_t km = k0 + (k1 - k0) / 2;
        const int8_t ui_decision =
            two_part && i < clk->ulTwoPartCount ? clk->psTwoPartData[i].cDFEDecision : decision;
        float fb_early = 0.0f, fb_late = 0.0f;
        if (src.dfe != nullptr) {
            fb_early = Feedback(clk, i);
            fb_late = (src.order != 0 && src.shift != 0) ? Feedback(clk, i + 1) : fb_early;
        }
        const uint32_t ui_index = static_cast<uint32_t>(src.H + i);
        for (int64_t k = k0; k <= k1 && count < w; ++k, ++count) {
            px[count] = ((static_cast<double>(k) - a) * s + qA) / ui;
            py[count] = v[k] - (k > km ? fb_late : fb_early);
            if (pidx != nullptr) pidx[count] = ui_index;
            pdec[count] = ui_decision;
        }
    }
    slot->ulNumPoints = static_cast<uint32_t>(count);
    slot->pdX = px;
    slot->pfY = py;
    slot->pulUIIndex = pidx;
    slot->pcDecision = pdec;
    slot->dMarkerX = -1.0;
    slot->fMarkerY = 0.0f;
    *handle = h;
    return Velk_SUCCESS;
}

VELK_API VelkStatus64 VelkFIND_VOLTAGES(const VelkWaveform* waveform, const VelkCrossovers* clock,
                                        uint32_t first, uint32_t last,
                                        const VelkGenCompParams* params, VelkCompData* results) {
    if (waveform == nullptr || clock == nullptr || params == nullptr || results == nullptr)
        return Velk_ERR_PARAM_INVALID;
    const double dt = waveform->dSampleInterval;
    const double mean_ui = results->dMeanUI;
    if (!(dt > 0.0) || !std::isfinite(dt) || !std::isfinite(mean_ui) || !(mean_ui > 0.0) ||
        clock->pdCrossoverTimes == nullptr || waveform->pfData == nullptr || first > last ||
        last >= clock->ulNumCrossovers)
        return Velk_ERR_PARAM_RANGE;
    const double spu_d = std::trunc(mean_ui / dt + 0.5);
    if (!(spu_d < 4e9)) return Velk_ERR_PARAM_RANGE;
    const int64_t spu = static_cast<int64_t>(spu_d);
    const double* t = clock->pdCrossoverTimes;
    const int64_t n = waveform->ulNumSamples;
    const int64_t s0 = TruncClamped(t[first] / dt, 0, int64_t{1} << 40);
    const int64_t s1 = TruncClamped(t[last] / dt, 0, int64_t{1} << 40);
    // Every sample needs the one a UI before it inside the record.
    const int64_t k_begin = std::max(s0, spu);
    const int64_t k_end = std::min(s1 + spu, n - 1);

    const float* v = waveform->pfData;
    const float th_rail = params->fTransitionHighVoltageRail;
    const float tl_rail = params->fTransitionLowVoltageRail;
    const float nh_rail = params->fNonTransitionHighVoltageRail;
    const float nl_rail = params->NonTransitionLowVoltageRail;
    float t_max = 0.0f, t_min = 0.0f, n_max = 0.0f, n_min = 0.0f;
    int64_t t_max_k = -1, t_min_k = -1, n_max_k = -1, n_min_k = -1;
    int32_t t_viol = 0, n_viol = 0;
    for (int64_t k = k_begin; k <= k_end; ++k) {
        const float x = v[k];
        const bool transition = x * v[k - spu] < 0.0f;
        if (x > 0.0f) {
            if (transition) {
                if (x > t_max) t_max = x, t_max_k = k;
                t_viol += x > th_rail;
            } else {
                if (x > n_max) n_max = x, n_max_k = k;
                n_viol += x > nh_rail;
            }
        } else {
            if (transition) {
                if (x < t_min) t_min = x, t_min_k = k;
                t_viol += x < tl_rail;
            } else {
                if (x < n_min) n_min = x, n_min_k = k;
                n_viol += x < nl_rail;
            }
        }
    }
    // UI of an extreme: the edge before the first edge past it, within first..last.
    auto ui_of = [&](int64_t k) -> int32_t {
        if (k < 0) return 0;
        const double when = static_cast<double>(k) * dt;
        const double* it = std::upper_bound(t + first, t + last + 1, when);
        if (it == t + last + 1) return 0;
        return static_cast<int32_t>(it - t) - 1;
    };
    results->iTransRailViolations = t_viol;
    results->fMinTransVoltage = t_min;
    results->iMinTransVoltageUI = ui_of(t_min_k);
    results->fMaxTransVoltage = t_max;
    results->iMaxTransVoltageUI = ui_of(t_max_k);
    results->iNonTransRailViolations = n_viol;
    results->fMinNonTransVoltage = n_min;
    results->iMinNonTransVoltageUI = ui_of(n_min_k);
    results->fMaxNonTransVoltage = n_max;
    results->iMaxNonTransVoltageUI = ui_of(n_max_k);
    return Velk_SUCCESS;
}

}  // extern "C"
