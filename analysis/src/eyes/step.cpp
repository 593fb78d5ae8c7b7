// The drivers' eye step: voltages, margins and the ten worst-case windows
// gathered into one block.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "eyes/eyes.h"
#include "frame/frame.h"

namespace velk {

void EyeWindowRange(int64_t u, uint32_t h, uint32_t s, uint32_t e, uint32_t* first,
                    uint32_t* last) {
    // A centre of -1 (none found) counts as below s.
    if (u < int64_t{s} + h) {
        *first = s;
        *last = static_cast<uint32_t>(std::min<int64_t>(e, std::max<int64_t>(u, s) + h));
    } else {
        *first = static_cast<uint32_t>(u - h);
        *last = static_cast<uint32_t>(std::min<int64_t>(e, u + int64_t{h}));
    }
}

namespace {

constexpr int kWindows = 10;
constexpr int kSlots = 5;

// One folded window diagram; its block is released with the object.
struct Diagram {
    EyeTraceSlot eye{};
    OwnedHandle owner;
    bool ok = false;
};

}  // namespace

namespace {

// The plain road's voltages and margins; the time-domain-CDR road's margins
// from its own fold.
VelkStatus MeasureEye(bool td_cdr, VelkCompData* results, const VelkGenCompParams* params,
                      const VelkWaveform* waveform, const VelkCrossovers* clock, uint32_t s,
                      uint32_t e, uint32_t H, const double* offsets) {
    VelkStatus st = Velk_SUCCESS;
    if (td_cdr) {
        // The template judges the eye's voltages on this road too: they are
        // measured along the recovered clock (whose edges may end before the
        // data clock's last edge).
        if (clock == nullptr || clock->ulNumCrossovers == 0) return Velk_ERR_PARAM_RANGE;
        st = static_cast<VelkStatus>(VelkFIND_VOLTAGES(waveform, clock, s,
                                                       std::min(e, clock->ulNumCrossovers - 1),
                                                       params, results) &
                                     0xFFFFFFFFu);
        if (VELK_STATUS_IS_ERROR(st)) return st;
        st = VelkFIND_MARGINS_TD_CDR_SSC(params, waveform, s, e, clock, nullptr, nullptr, results);
        if (VELK_STATUS_IS_ERROR(st)) return st;
    } else {
        st = static_cast<VelkStatus>(VelkFIND_VOLTAGES(waveform, clock, s, e, params, results) &
                                     0xFFFFFFFFu);
        if (VELK_STATUS_IS_ERROR(st)) return st;
        st = VelkFIND_MARGINS(params, waveform, s, e, clock, H, offsets, results);
        if (VELK_STATUS_IS_ERROR(st)) return st;
    }
    return Velk_SUCCESS;
}

// [window][0 non-transition, 1 transition]
using Windows = std::array<std::array<Diagram, 2>, kWindows>;

// The ten worst-case windows, each folded around its UI: windows 0 and 1
// both eyes, the others the one their figure belongs to. A failed fold
// leaves its diagram out, but the last window's non-transition eye fails
// the step. The record's samples are checked once for all twelve folds.
VelkStatus FoldWindows(bool td_cdr, const VelkCompData* results, const VelkGenCompParams* params,
                       const VelkWaveform* waveform, const VelkCrossovers* clock, uint32_t s,
                       uint32_t e, uint32_t H, const double* offsets, Windows& win) {
    const int64_t centre[kWindows] = {results->iJitterMaxIndex,
                                      results->iJitterMinIndex,
                                      results->iMaxTransVoltageUI,
                                      results->iMaxNonTransVoltageUI,
                                      results->iMinTransVoltageUI,
                                      results->iMinNonTransVoltageUI,
                                      results->sTransMargins.iMinTopMarginUI,
                                      results->sNonTransMargins.iMinTopMarginUI,
                                      results->sTransMargins.iMinBottomMarginUI,
                                      results->sNonTransMargins.iMinBottomMarginUI};
    if (const VelkStatus bad = RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS) return bad;
    for (int w = 0; w < kWindows; ++w) {
        uint32_t b = 0, c = 0;
        EyeWindowRange(centre[w], params->ulEyeDiagramOffset, s, e, &b, &c);
        // Windows 0 and 1 fold both eyes; even rows the transition, odd the other.
        const bool both = w < 2;
        for (int kind = 0; kind < 2; ++kind) {
            if (!both && kind != (w % 2 == 0 ? 1 : 0)) continue;
            Diagram& dg = win[w][kind];
            const VelkEyeKind k =
                kind == 0 ? Velk_EYE_NON_TRANSITION_BITS : Velk_EYE_TRANSITION_BITS;
            const double d = params->dEyePlotWrapLeftValue;
            const double de = params->dEyePlotWrapRightValue;
            const VelkStatus fs = SingleDiagram(td_cdr, k, 0, params, waveform, b, c, clock, H,
                                                offsets, d, de, &dg.eye, dg.owner.out());
            dg.ok = fs == Velk_SUCCESS;
            if (!dg.ok && w == 9 && kind == 0) return fs;
        }
    }
    return Velk_SUCCESS;
}

// Slot k of A and of B: the diagrams it gathers, in order.
struct SlotPlan {
    const Diagram* parts[4];
    int count;
    bool write;
    double marker_x;
    float marker_y;
};

// Which diagrams each slot gathers and its marker. Without B (trans null)
// A's slots gather the transition diagrams too.
void PlanSlots(const Windows& win, const VelkCompData* results, bool with_trans,
               SlotPlan (&plan_a)[kSlots], SlotPlan (&plan_b)[kSlots]) {
    const int a_rows[kSlots][2] = {{0, 1}, {3, -1}, {5, -1}, {7, -1}, {9, -1}};
    const int b_rows[kSlots][2] = {{0, 1}, {2, -1}, {4, -1}, {6, -1}, {8, -1}};
    const VelkEyeMargins& tm = results->sTransMargins;
    const VelkEyeMargins& nm = results->sNonTransMargins;
    for (int k = 0; k < kSlots; ++k) {
        SlotPlan& a = plan_a[k];
        SlotPlan& bp = plan_b[k];
        a.marker_x = bp.marker_x = -1.0;
        if (k == 3) {
            a.marker_x = nm.dCompositeLocation, a.marker_y = nm.fCompositeTop;
            bp.marker_x = tm.dCompositeLocation, bp.marker_y = tm.fCompositeTop;
        } else if (k == 4) {
            a.marker_x = nm.dCompositeLocation, a.marker_y = nm.fCompositeBottom;
            bp.marker_x = tm.dCompositeLocation, bp.marker_y = tm.fCompositeBottom;
        }
        a.write = win[a_rows[k][0]][0].ok;
        for (int r : a_rows[k])
            if (r >= 0 && win[r][0].ok) a.parts[a.count++] = &win[r][0];
        SlotPlan& tgt = with_trans ? bp : a;
        for (int r : b_rows[k])
            if (r >= 0 && win[r][1].ok) tgt.parts[tgt.count++] = &win[r][1];
        if (with_trans) bp.write = k != 0 || bp.count != 0;
    }
}

// The one block the step hands out: every written slot's points (the x
// values, then the y values), the per-sample bytes when asked, and the
// three histogram arrays on an 8-byte boundary.
struct BlockLayout {
    uint64_t points = 0;
    uint64_t samples_at = 0;
    uint64_t hist_at = 0;
    uint64_t hist_len = 0;
    uint64_t size = 0;
};

BlockLayout LayOutBlock(const SlotPlan (&plan_a)[kSlots], const SlotPlan (&plan_b)[kSlots],
                        const VelkCompData* results, const VelkGenCompParams* params,
                        const VelkWaveform* waveform, bool want_samples, bool want_hist) {
    const uint64_t n = waveform->ulNumSamples;
    BlockLayout l;
    for (int k = 0; k < kSlots; ++k)
        for (const SlotPlan* p : {&plan_a[k], &plan_b[k]})
            if (p->write)
                for (int i = 0; i < p->count; ++i) l.points += p->parts[i]->eye.ulNumPoints;

    if (want_hist) {
        const double spu = std::trunc(results->dMeanUI / waveform->dSampleInterval + 0.5);
        const double denom = spu * params->ulHistogramBinSizeUI;
        // A bin size of 0 (or no UI) gives no histogram arrays.
        if (std::isfinite(denom) && denom >= 1.0)
            l.hist_len = static_cast<uint64_t>(std::trunc(2.0 * static_cast<double>(n) / denom));
    }
    l.samples_at = 12 * l.points;
    const uint64_t sample_len = want_samples ? n : 0;
    // The doubles of the histogram start on an 8-byte boundary.
    l.hist_at = (l.samples_at + sample_len + 7) & ~uint64_t{7};
    l.size = l.hist_len != 0 ? l.hist_at + 24 * l.hist_len : l.samples_at + sample_len;
    return l;
}

// Copies each slot's diagrams one after the other into the block.
struct SlotWriter {
    double* xs;
    float* ys;
    uint64_t at = 0;
    void Fill(const SlotPlan& p, EyeTraceSlot* slot) {
        uint64_t count = 0;
        for (int i = 0; i < p.count; ++i) {
            const EyeTraceSlot& eye = p.parts[i]->eye;
            std::memcpy(xs + at + count, eye.pdX, sizeof(double) * eye.ulNumPoints);
            std::memcpy(ys + at + count, eye.pfY, sizeof(float) * eye.ulNumPoints);
            count += eye.ulNumPoints;
        }
        slot->ulNumPoints = static_cast<uint32_t>(count);
        slot->pdX = xs != nullptr ? xs + at : nullptr;
        slot->pfY = ys != nullptr ? ys + at : nullptr;
        slot->pulUIIndex = nullptr;
        slot->pcDecision = nullptr;
        slot->dMarkerX = p.marker_x;
        slot->fMarkerY = p.marker_x == -1.0 ? 0.0f : p.marker_y;
        at += count;
    }
};

// Both roads' eye step. The time-domain-CDR road takes its margins and
// windows from its own fold and hands out no per-sample bytes (their room
// stays in the block).
VelkStatus EyeStep(bool td_cdr, VelkCompData* results, const VelkGenCompParams* params,
                   const VelkWaveform* waveform, const VelkCrossovers* clock,
                   uint8_t** sample_bytes, const double* offsets, EyeTraceSlot* non_trans,
                   EyeTraceSlot* trans, VelkEyeHistogram* histogram, VelkHandle* handle) {
    if (results == nullptr || params == nullptr || waveform == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    const bool want_samples = params->usIndividualPointInfo != 0;
    const bool deliver_samples = want_samples && !td_cdr;
    const bool want_hist = params->usGetJitterHistogramData != 0;
    if ((deliver_samples && sample_bytes == nullptr) || (want_hist && histogram == nullptr))
        return Velk_ERR_PARAM_INVALID;
    const uint64_t n = waveform->ulNumSamples;
    const uint32_t s = static_cast<uint32_t>(results->iTrimStart);
    const uint32_t e = static_cast<uint32_t>(results->iTrimEnd);
    const uint32_t H = static_cast<uint32_t>(results->iFirstEdge);
    VelkStatus st = MeasureEye(td_cdr, results, params, waveform, clock, s, e, H, offsets);
    if (st != Velk_SUCCESS) return st;

    Windows win;
    SlotPlan plan_a[kSlots] = {}, plan_b[kSlots] = {};
    if (non_trans != nullptr) {
        st = FoldWindows(td_cdr, results, params, waveform, clock, s, e, H, offsets, win);
        if (st != Velk_SUCCESS) return st;
        PlanSlots(win, results, trans != nullptr, plan_a, plan_b);
    }
    const BlockLayout layout =
        LayOutBlock(plan_a, plan_b, results, params, waveform, want_samples, want_hist);

    unsigned char* block = nullptr;
    VelkHandle h = 0;
    if (layout.size != 0) {
        void* raw = nullptr;
        h = AllocateBlock(layout.size, 0, 1, &raw);
        if (h == 0) {
            *handle = 0;
            return Velk_ERR_HANDLES;
        }
        block = static_cast<unsigned char*>(raw);
    }
    SlotWriter writer{
        reinterpret_cast<double*>(block),
        block != nullptr ? reinterpret_cast<float*>(block + 8 * layout.points) : nullptr};
    if (non_trans != nullptr) {
        for (int k = 0; k < kSlots; ++k) {
            if (plan_a[k].write) writer.Fill(plan_a[k], &non_trans[k]);
            if (trans != nullptr && plan_b[k].write) writer.Fill(plan_b[k], &trans[k]);
        }
    }
    if (deliver_samples) {
        // No step marks a sample: the bytes are handed out as zeros.
        if (n != 0) std::memset(block + layout.samples_at, 0, n);
        *sample_bytes = n != 0 ? block + layout.samples_at : nullptr;
    }
    if (want_hist) {
        const uint64_t hist_len = layout.hist_len;
        double* arrays =
            hist_len != 0 ? reinterpret_cast<double*>(block + layout.hist_at) : nullptr;
        if (arrays != nullptr) std::fill(arrays, arrays + 3 * hist_len, 0.0);
        histogram->pdHistogramFirst = arrays;
        histogram->pdHistogramSecond = arrays != nullptr ? arrays + hist_len : nullptr;
        histogram->pdHistogramThird = arrays != nullptr ? arrays + 2 * hist_len : nullptr;
    }
    *handle = h;
    return Velk_SUCCESS;
}

}  // namespace

VelkStatus ComputeEyeResults(VelkCompData* results, const VelkGenCompParams* params,
                             const VelkWaveform* waveform, const VelkCrossovers* clock,
                             int32_t /*unused*/, uint8_t** sample_bytes, const double* offsets,
                             EyeTraceSlot* non_trans, EyeTraceSlot* trans,
                             VelkEyeHistogram* histogram, VelkHandle* handle) {
    return EyeStep(false, results, params, waveform, clock, sample_bytes, offsets, non_trans, trans,
                   histogram, handle);
}

VelkStatus ComputeEyeResultsTDCDR(VelkCompData* results, const VelkGenCompParams* params,
                                  const VelkWaveform* waveform, const VelkCrossovers* clock,
                                  int32_t /*unused1*/, int32_t /*unused2*/, const void* /*unused3*/,
                                  EyeTraceSlot* non_trans, EyeTraceSlot* trans,
                                  VelkEyeHistogram* histogram, VelkHandle* handle) {
    return EyeStep(true, results, params, waveform, clock, nullptr, nullptr, non_trans, trans,
                   histogram, handle);
}

}  // namespace velk
