// Vertical eye margins: centre and range-max measurements, the envelope
// arrays they keep between runs, and the mask-crossing count.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "eyes/eyes.h"
#include "frame/frame.h"

namespace velk {

namespace {

constexpr int kEnvelopes = 6;
constexpr double kMaxBins = 1 << 24;

// Six arrays of `capacity` entries in one block, only grown; `bins` is the
// grid of the latest measurement.
struct EnvelopeState {
    std::unique_ptr<EnvelopeEntry[]> block;
    uint32_t capacity = 0;
    uint32_t bins = 0;
    int32_t composite_index = -1;
    double composite_position = -1.0;
};

EnvelopeState& State() {
    static EnvelopeState state;
    return state;
}

// Consecutive points of one UI: [begin, end).
struct Run {
    uint32_t begin;
    uint32_t end;
};

Run NextRun(const EyeTraceSlot& eye, uint32_t begin) {
    uint32_t end = begin + 1;
    if (eye.pulUIIndex != nullptr) {
        while (end < eye.ulNumPoints && eye.pulUIIndex[end] == eye.pulUIIndex[begin]) ++end;
    } else {
        while (end < eye.ulNumPoints && eye.pdX[end] > eye.pdX[end - 1]) ++end;
    }
    return {begin, end};
}

double Interpolate(const EyeTraceSlot& eye, uint32_t j, double xg) {
    const double xa = eye.pdX[j - 1], xb = eye.pdX[j];
    const double ya = eye.pfY[j - 1], yb = eye.pfY[j];
    if (xb == xa) return yb;
    return ya + (yb - ya) * (xg - xa) / (xb - xa);
}

int32_t RunUI(const EyeTraceSlot& eye, const Run& r) {
    return eye.pulUIIndex != nullptr ? static_cast<int32_t>(eye.pulUIIndex[r.begin]) : -1;
}

}  // namespace

VelkStatus EnsureEyeBins(const VelkPassFailInfo& info) {
    const double m_d = std::trunc((info.dEyeXMax - info.dEyeXMin) / 0.004 + 1.5);
    if (!std::isfinite(m_d) || m_d > kMaxBins) return Velk_ERR_PARAM_RANGE;
    const uint32_t m = m_d < 1.0 ? 1u : static_cast<uint32_t>(m_d);
    EnvelopeState& st = State();
    if (m > st.capacity) {
        std::unique_ptr<EnvelopeEntry[]> grown(new (std::nothrow)
                                                   EnvelopeEntry[uint64_t{m} * kEnvelopes]);
        if (!grown) return Velk_ERR_MEMORY;
        for (int a = 0; a < kEnvelopes; ++a) {
            EnvelopeEntry* dst = grown.get() + uint64_t{m} * a;
            std::fill(dst, dst + m, EnvelopeEntry{0.0, -1});
            if (st.block)
                std::copy(st.block.get() + uint64_t{st.capacity} * a,
                          st.block.get() + uint64_t{st.capacity} * (a + 1), dst);
        }
        st.block = std::move(grown);
        st.capacity = m;
    }
    st.bins = m;
    return Velk_SUCCESS;
}

uint32_t EyeBinCount() { return State().bins; }

EnvelopeEntry* EnvelopeArray(Envelope which) {
    EnvelopeState& st = State();
    if (!st.block) return nullptr;
    return st.block.get() + uint64_t{st.capacity} * static_cast<int>(which);
}

void ResetEnvelope(EnvelopeEntry* upper, EnvelopeEntry* lower) {
    const uint32_t m = State().bins;
    std::fill(upper, upper + m, EnvelopeEntry{1000.0, -1});
    std::fill(lower, lower + m, EnvelopeEntry{-1000.0, -1});
}

int32_t AllBitCompositeIndex() { return State().composite_index; }
double AllBitCompositePosition() { return State().composite_position; }
void ResetAllBitComposite() {
    State().composite_index = -1;
    State().composite_position = -1.0;
}

void SetAllBitComposite(int32_t index, double position) {
    State().composite_index = index;
    State().composite_position = position;
}

void CenterMinMargins(const EyeTraceSlot& eye, const VelkPassFailInfo& info,
                      VelkEyeMargins* margins) {
    if (eye.ulNumPoints < 2) return;
    const double xc = (info.dEyeXMin + info.dEyeXMax) / 2.0;
    bool top_seen = false, bottom_seen = false;
    for (uint32_t j = 1; j < eye.ulNumPoints; ++j) {
        if (!(eye.pdX[j - 1] < xc && xc <= eye.pdX[j])) continue;
        const double v = Interpolate(eye, j, xc);
        const int32_t u = eye.pulUIIndex != nullptr ? static_cast<int32_t>(eye.pulUIIndex[j]) : -1;
        if (v >= 0.0) {
            const float margin = static_cast<float>(v - info.fEyeYMax);
            if (margin <= 0.0f) ++margins->iTopViolations;
            if (!top_seen || margin < margins->fMinTopMargin) {
                margins->fMinTopMargin = margin;
                margins->iMinTopMarginUI = u;
                top_seen = true;
            }
        } else {
            const float margin = static_cast<float>(v - info.fEyeYMin);
            if (margin >= 0.0f) ++margins->iBottomViolations;
            if (!bottom_seen || margin > margins->fMinBottomMargin) {
                margins->fMinBottomMargin = margin;
                margins->iMinBottomMarginUI = u;
                bottom_seen = true;
            }
        }
    }
}

VelkStatus RangeMaxMargins(const VelkGenCompParams& params, const VelkPassFailInfo& info,
                           VelkEyeMargins* margins, EnvelopeEntry* upper, EnvelopeEntry* lower,
                           int32_t* composite, const EyeTraceSlot& eye) {
    if (eye.ulNumPoints == 0) return Velk_SUCCESS;
    const uint32_t m = State().bins;
    const double xs = params.dEyeScanRangeXStart;
    const double xe = params.dEyeScanRangeXStop;
    const double step = m > 1 ? (xe - xs) / (m - 1) : 0.0;
    std::vector<double> grid;
    std::vector<double> trace;
    try {
        grid.resize(m);
        trace.resize(m);
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    for (uint32_t g = 0; g < m; ++g) grid[g] = xs + g * step;
    const uint32_t mid = m / 2;

    // A trace is one UI's points; it must reach from before xs to xe.
    for (uint32_t begin = 0; begin < eye.ulNumPoints;) {
        const Run r = NextRun(eye, begin);
        begin = r.end;
        uint32_t j = r.begin;
        while (j < r.end && eye.pdX[j] <= xs) ++j;
        if (j == r.begin || j == r.end || eye.pdX[r.end - 1] < xe) continue;
        double hi = -std::numeric_limits<double>::infinity();
        double lo = std::numeric_limits<double>::infinity();
        for (uint32_t g = 0; g < m; ++g) {
            while (grid[g] > eye.pdX[j] && j + 1 < r.end) ++j;
            trace[g] = Interpolate(eye, j, grid[g]);
            hi = std::max(hi, trace[g]);
            lo = std::min(lo, trace[g]);
        }
        const int32_t ui = RunUI(eye, r);
        if (trace[mid] > 0.0) {
            for (uint32_t g = 0; g < m; ++g)
                if (upper[g].value > trace[g]) upper[g] = {trace[g], ui};
            if (hi < info.fEyeYMax) ++margins->iTopViolations;
        } else {
            for (uint32_t g = 0; g < m; ++g)
                if (lower[g].value < trace[g]) lower[g] = {trace[g], ui};
            if (lo > info.fEyeYMin) ++margins->iBottomViolations;
        }
    }

    uint32_t p = 0;
    for (uint32_t g = 1; g < m; ++g)
        if (upper[g].value - lower[g].value > upper[p].value - lower[p].value) p = g;
    *composite = static_cast<int32_t>(p);
    const double xc = xs + p * step;

    // Voltage histogram of the traces at xc.
    float top = 0.0f, bottom = 0.0f;
    const auto [vmin_it, vmax_it] = std::minmax_element(eye.pfY, eye.pfY + eye.ulNumPoints);
    const double vmin = *vmin_it, vmax = *vmax_it;
    const double bin = params.fVoltageHistBinSize;
    const double n_d = (vmax - vmin) / bin;
    const uint32_t n = !(n_d >= 1.0) ? 1u : static_cast<uint32_t>(std::min(n_d, kMaxBins));
    std::vector<uint32_t> counts;
    std::vector<double> kept;
    bool have_block = true;
    try {
        counts.assign(n, 0);
        kept.assign(n, std::numeric_limits<double>::infinity());
    } catch (const std::bad_alloc&) {
        have_block = false;
    }
    if (have_block) {
        int64_t pos_lo = n, pos_hi = -1, neg_lo = n, neg_hi = -1;
        for (uint32_t begin = 0; begin < eye.ulNumPoints;) {
            const Run r = NextRun(eye, begin);
            begin = r.end;
            uint32_t j = r.begin;
            while (j < r.end && eye.pdX[j] <= xc) ++j;
            if (j == r.begin || j == r.end) continue;
            const double value = Interpolate(eye, j, xc);
            int64_t k = vmax > vmin ? static_cast<int64_t>((value - vmin) * n / (vmax - vmin)) : 0;
            k = std::clamp<int64_t>(k, 0, n - 1);
            ++counts[k];
            if (std::fabs(value) < std::fabs(kept[k])) kept[k] = value;
            if (value > 0.0) {
                pos_lo = std::min(pos_lo, k);
                pos_hi = std::max(pos_hi, k);
            } else {
                neg_lo = std::min(neg_lo, k);
                neg_hi = std::max(neg_hi, k);
            }
        }
        const bool by_count = params.iVoltageHistTrimCount > 0;
        auto factor_threshold = [&](uint32_t from, uint32_t to, int64_t floor_value) {
            int64_t sum = 0;
            for (uint32_t k = from; k < to; ++k) sum += counts[k];
            const double s = std::nearbyint(static_cast<double>(sum) / 2.0);
            const double th = std::trunc(s * params.dVoltageHistTrimFactor + 0.5);
            return std::max<int64_t>(
                floor_value,
                std::isfinite(th) ? static_cast<int64_t>(std::clamp(th, -1e18, 1e18)) : 0);
        };
        int64_t threshold =
            by_count ? params.iVoltageHistTrimCount : factor_threshold(n / 2, 2 * (n / 2), 1);
        if (pos_hi >= 0) {
            top = static_cast<float>(kept[pos_lo]);  // innermost when none reaches it
            for (int64_t k = pos_lo; k <= pos_hi; ++k)
                if (counts[k] >= threshold) {
                    top = static_cast<float>(kept[k]);
                    break;
                }
        }
        if (!by_count) threshold = factor_threshold(0, n / 2, std::numeric_limits<int64_t>::min());
        if (neg_hi >= 0) {
            bottom = static_cast<float>(kept[neg_hi]);
            for (int64_t k = neg_hi; k >= neg_lo; --k)
                if (counts[k] >= threshold) {
                    bottom = static_cast<float>(kept[k]);
                    break;
                }
        }
    }
    margins->fMinTopMargin = top - info.fEyeYMax;
    margins->iMinTopMarginUI = upper[p].ui;
    margins->fMinBottomMargin = bottom - info.fEyeYMin;
    margins->iMinBottomMarginUI = lower[p].ui;
    margins->dCompositeLocation = xc;
    margins->fCompositeTop = top;
    margins->fCompositeBottom = bottom;
    return Velk_SUCCESS;
}

VelkStatus CountMaskCrossings(const EyeTraceSlot& eye, const VelkEyeTemplate& mask,
                              const VelkPassFailInfo& info, VelkEyeMargins* trans,
                              VelkEyeMargins* non_trans) {
    if (eye.ulNumPoints == 0) return Velk_SUCCESS;
    const uint32_t nv = mask.ulArrayLength;
    if ((nv != 4 && nv != 6) || mask.pdXArray == nullptr || mask.pfYArray == nullptr)
        return Velk_ERR_PARAM_RANGE;
    struct Edge {
        bool vertical;
        double slope, intercept, x_lo, x_hi, y_lo, y_hi;
    };
    Edge edges[VELK_MASK_POINTS];
    for (uint32_t k = 0; k < nv; ++k) {
        const uint32_t j = (k + 1) % nv;
        const double x0 = mask.pdXArray[k], x1 = mask.pdXArray[j];
        const double y0 = mask.pfYArray[k], y1 = mask.pfYArray[j];
        Edge& ed = edges[k];
        ed.vertical = x0 == x1;
        ed.slope = ed.vertical ? 0.0 : (y1 - y0) / (x1 - x0);
        ed.intercept = y0 - x0 * ed.slope;
        ed.x_lo = std::min(x0, x1);
        ed.x_hi = std::max(x0, x1);
        ed.y_lo = std::min(y0, y1);
        ed.y_hi = std::max(y0, y1);
    }
    int32_t counts[2][2] = {{0, 0}, {0, 0}};  // [transition][bottom]
    int8_t previous = 0;
    bool first_ui = true;
    const double* x = eye.pdX;
    const float* y = eye.pfY;
    for (uint32_t begin = 0; begin < eye.ulNumPoints;) {
        const Run r = NextRun(eye, begin);
        begin = r.end;
        const int8_t decision = eye.pcDecision != nullptr ? eye.pcDecision[r.begin] : 0;
        const bool transition = !first_ui && decision != previous;
        previous = decision;
        first_ui = false;
        for (uint32_t j = r.begin; j + 1 < r.end; ++j) {
            const double xa = x[j], xb = x[j + 1];
            const double ya = y[j], yb = y[j + 1];
            if ((xa < info.dEyeXMin && xb < info.dEyeXMin) ||
                (xa > info.dEyeXMax && xb > info.dEyeXMax) ||
                (ya > info.fEyeYMax && yb > info.fEyeYMax) ||
                (ya < info.fEyeYMin && yb < info.fEyeYMin))
                continue;
            if (xb == xa) continue;
            const double s = (yb - ya) / (xb - xa);
            const double c = ya - xa * s;
            const double sx_lo = std::min(xa, xb), sx_hi = std::max(xa, xb);
            bool found = false;
            double height = 0.0;
            for (uint32_t k = 0; k < nv && !found; ++k) {
                const Edge& ed = edges[k];
                if (ed.vertical) {
                    const double xr = ed.x_lo;
                    const double yr = s * xr + c;
                    if (xr >= sx_lo && xr <= sx_hi && yr >= ed.y_lo && yr <= ed.y_hi) {
                        found = true;
                        height = yr;
                    }
                } else if (ed.slope != s) {
                    const double xr = (ed.intercept - c) / (s - ed.slope);
                    if (xr >= sx_lo && xr <= sx_hi && xr >= ed.x_lo && xr <= ed.x_hi) {
                        found = true;
                        height = s * xr + c;
                    }
                }
            }
            if (found) {
                ++counts[transition ? 1 : 0][height < 0.0 ? 1 : 0];
                break;
            }
        }
    }
    non_trans->iTopViolations = counts[0][0];
    non_trans->iBottomViolations = counts[0][1];
    trans->iTopViolations = counts[1][0];
    trans->iBottomViolations = counts[1][1];
    return Velk_SUCCESS;
}

}  // namespace velk

namespace {

using velk::Envelope;

// Folds one eye with indices; the handle releases it on every road.
VelkStatus FoldEye(VelkEyeKind kind, const VelkGenCompParams* params, const VelkWaveform* waveform,
                   uint32_t b, uint32_t c, const VelkCrossovers* clock, uint32_t H,
                   const double* offsets, EyeTraceSlot* eye, velk::OwnedHandle* owner) {
    return Velk_SINGLE_DIAGRAM(kind, 1, params, waveform, b, c, clock, H, offsets, 0.0, 0.0, eye,
                               owner->out());
}

void CopyComposite(VelkEyeMargins* margins) {
    const int32_t p = velk::AllBitCompositeIndex();
    if (p < 0) return;
    margins->dCompositeLocation = velk::AllBitCompositePosition();
    margins->fCompositeTop = static_cast<float>(velk::EnvelopeArray(Envelope::kAllUpper)[p].value);
    margins->fCompositeBottom =
        static_cast<float>(velk::EnvelopeArray(Envelope::kAllLower)[p].value);
}

// One kind's eye: fold, reset its envelopes, measure by the margin type.
VelkStatus MeasureEye(VelkEyeKind kind, const VelkPassFailInfo& info, VelkEyeMargins* margins,
                      Envelope up, Envelope down, bool ensure, const VelkGenCompParams* params,
                      const VelkWaveform* waveform, uint32_t b, uint32_t c,
                      const VelkCrossovers* clock, uint32_t H, const double* offsets) {
    EyeTraceSlot eye{};
    velk::OwnedHandle owner;
    VelkStatus st = FoldEye(kind, params, waveform, b, c, clock, H, offsets, &eye, &owner);
    if (st != Velk_SUCCESS) return st;
    if (ensure && (st = velk::EnsureEyeBins(info)) != Velk_SUCCESS) return st;
    velk::ResetEnvelope(velk::EnvelopeArray(up), velk::EnvelopeArray(down));
    if (params->eVoltageMarginType == Velk_CENTER_MIN) {
        velk::CenterMinMargins(eye, info, margins);
        return Velk_SUCCESS;
    }
    if (params->eVoltageMarginType != Velk_RANGE_MAX) return Velk_ERR_PARAM_INVALID;
    int32_t composite = -1;
    st = velk::RangeMaxMargins(*params, info, margins, velk::EnvelopeArray(up),
                               velk::EnvelopeArray(down), &composite, eye);
    if (st != Velk_SUCCESS) return st;
    CopyComposite(margins);
    return Velk_SUCCESS;
}

// Range-max margins of the all-bit eye into sNonTransMargins, the composite
// it leaves in the library, and the mask crossings when asked for.
VelkStatus AllBitRangeMax(const velk::FoldPlan& plan, const VelkGenCompParams* params,
                          VelkCompData* results) {
    EyeTraceSlot eye{};
    velk::OwnedHandle owner;
    VelkStatus st = velk::FoldWhole(plan, &eye, owner.out());
    if (st != Velk_SUCCESS) return st;
    int32_t composite = -1;
    st = velk::RangeMaxMargins(*params, params->sNonTransPassFailInfo, &results->sNonTransMargins,
                               velk::EnvelopeArray(Envelope::kAllUpper),
                               velk::EnvelopeArray(Envelope::kAllLower), &composite, eye);
    if (st != Velk_SUCCESS) return st;
    if (composite >= 0) {
        const uint32_t m = velk::EyeBinCount();
        const double step =
            m > 1 ? (params->dEyeScanRangeXStop - params->dEyeScanRangeXStart) / (m - 1) : 0.0;
        velk::SetAllBitComposite(composite, params->dEyeScanRangeXStart + composite * step);
    }
    if (params->iMaskViolations != 0)
        return velk::CountMaskCrossings(eye, params->sTransTemplate, params->sTransPassFailInfo,
                                        &results->sTransMargins, &results->sNonTransMargins);
    return Velk_SUCCESS;
}

}  // namespace

extern "C" {

VELK_API VelkStatus VelkFIND_MARGINS(const VelkGenCompParams* params, const VelkWaveform* waveform,
                                     uint32_t b, uint32_t c, const VelkCrossovers* clock,
                                     uint32_t H, const double* offsets, VelkCompData* results) {
    if (params == nullptr || waveform == nullptr || results == nullptr)
        return Velk_ERR_PARAM_INVALID;
    VelkStatus st = velk::EnsureEyeBins(params->sTransPassFailInfo);
    if (st != Velk_SUCCESS) return st;
    velk::ResetEnvelope(velk::EnvelopeArray(Envelope::kAllUpper),
                        velk::EnvelopeArray(Envelope::kAllLower));
    velk::ResetAllBitComposite();
    if (params->eVoltageMarginType == Velk_RANGE_MAX) {
        velk::FoldPlan plan;
        st = velk::PlanFold(Velk_EYE_ALL_BITS, 1, params, waveform, b, c, clock, H, offsets, 0.0,
                            0.0, &plan);
        if (st == Velk_SUCCESS) st = AllBitRangeMax(plan, params, results);
        if (st != Velk_SUCCESS) return st;
    }
    st = MeasureEye(Velk_EYE_TRANSITION_BITS, params->sTransPassFailInfo, &results->sTransMargins,
                    Envelope::kTransUpper, Envelope::kTransLower, false, params, waveform, b, c,
                    clock, H, offsets);
    if (st != Velk_SUCCESS) return st;
    return MeasureEye(Velk_EYE_NON_TRANSITION_BITS, params->sNonTransPassFailInfo,
                      &results->sNonTransMargins, Envelope::kNonTransUpper,
                      Envelope::kNonTransLower, true, params, waveform, b, c, clock, H, offsets);
}

VELK_API VelkStatus VelkFIND_MARGINS_TD_CDR_SSC(const VelkGenCompParams* params,
                                                const VelkWaveform* waveform, uint32_t first,
                                                uint32_t last, const VelkCrossovers* clock,
                                                const void* /*unused1*/, const void* /*unused2*/,
                                                VelkCompData* results) {
    if (params == nullptr || waveform == nullptr || results == nullptr)
        return Velk_ERR_PARAM_INVALID;
    VelkStatus st = velk::EnsureEyeBins(params->sTransPassFailInfo);
    if (st != Velk_SUCCESS) return st;
    velk::ResetEnvelope(velk::EnvelopeArray(Envelope::kAllUpper),
                        velk::EnvelopeArray(Envelope::kAllLower));
    velk::ResetAllBitComposite();
    if (params->eVoltageMarginType == Velk_RANGE_MAX) {
        velk::FoldPlan plan;
        st = velk::PlanFoldTDCDR(Velk_EYE_ALL_BITS, 1, params, waveform, first, last, clock, 0.0,
                                 0.0, &plan);
        if (st == Velk_SUCCESS) st = AllBitRangeMax(plan, params, results);
        if (st != Velk_SUCCESS) return st;
    }
    // Both records hold the all-bit eye's results; with the centre method
    // nothing was measured and the copy is still made, as the road expects.
    results->sTransMargins = results->sNonTransMargins;
    return Velk_SUCCESS;
}

}  // extern "C"
