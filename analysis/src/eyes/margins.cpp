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

double Interpolate(const EyeTraceSlot& eye, uint32_t j, double xg) {
    const double xa = eye.pdX[j - 1], xb = eye.pdX[j];
    const double ya = eye.pfY[j - 1], yb = eye.pfY[j];
    if (xb == xa) return yb;
    return ya + (yb - ya) * (xg - xa) / (xb - xa);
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

void CenterMinPass::Add(const EyeTraceSlot& eye) {
    const double xc = (info_.dEyeXMin + info_.dEyeXMax) / 2.0;
    for (uint32_t j = 0; j < eye.ulNumPoints; ++j) {
        const double xa = prev_x_, xb = eye.pdX[j];
        const double ya = prev_y_, yb = eye.pfY[j];
        const bool pair = have_prev_;
        have_prev_ = true;
        prev_x_ = xb;
        prev_y_ = eye.pfY[j];
        if (!pair || !(xa < xc && xc <= xb)) continue;
        const double v = xb == xa ? yb : ya + (yb - ya) * (xc - xa) / (xb - xa);
        const int32_t u = eye.pulUIIndex != nullptr ? static_cast<int32_t>(eye.pulUIIndex[j]) : -1;
        if (v >= 0.0) {
            const float margin = static_cast<float>(v - info_.fEyeYMax);
            if (margin <= 0.0f) ++margins_->iTopViolations;
            if (!top_seen_ || margin < margins_->fMinTopMargin) {
                margins_->fMinTopMargin = margin;
                margins_->iMinTopMarginUI = u;
                top_seen_ = true;
            }
        } else {
            const float margin = static_cast<float>(v - info_.fEyeYMin);
            if (margin >= 0.0f) ++margins_->iBottomViolations;
            if (!bottom_seen_ || margin > margins_->fMinBottomMargin) {
                margins_->fMinBottomMargin = margin;
                margins_->iMinBottomMarginUI = u;
                bottom_seen_ = true;
            }
        }
    }
}

void CenterMinMargins(const EyeTraceSlot& eye, const VelkPassFailInfo& info,
                      VelkEyeMargins* margins) {
    if (eye.ulNumPoints < 2) return;
    CenterMinPass pass(info, margins);
    pass.Add(eye);
}

RangeMaxPass::RangeMaxPass(const VelkGenCompParams& params, const VelkPassFailInfo& info,
                           VelkEyeMargins* margins, EnvelopeEntry* upper, EnvelopeEntry* lower)
    : params_(params), info_(info), margins_(margins), upper_(upper), lower_(lower) {}

VelkStatus RangeMaxPass::Start() { return Start(State().bins); }

VelkStatus RangeMaxPass::Start(uint32_t bins) {
    m_ = bins;
    xs_ = params_.dEyeScanRangeXStart;
    const double xe = params_.dEyeScanRangeXStop;
    step_ = m_ > 1 ? (xe - xs_) / (m_ - 1) : 0.0;
    const uint32_t blocks = (m_ + kBlock - 1) / kBlock;
    try {
        grid_.resize(m_);
        pieces_.reserve(m_);  // a piece covers at least one position
        trace_min_.resize(blocks);
        trace_max_.resize(blocks);
        upper_bound_.resize(blocks);
        lower_bound_.resize(blocks);
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    for (uint32_t g = 0; g < m_; ++g) grid_[g] = xs_ + g * step_;
    // NaN entries never lose to a trace, so they do not bound a block.
    for (uint32_t b = 0; b < blocks; ++b) {
        double hi = -std::numeric_limits<double>::infinity();
        double lo = std::numeric_limits<double>::infinity();
        for (uint32_t g = b * kBlock; g < std::min(m_, (b + 1) * kBlock); ++g) {
            hi = upper_[g].value > hi ? upper_[g].value : hi;
            lo = lower_[g].value < lo ? lower_[g].value : lo;
        }
        upper_bound_[b] = hi;
        lower_bound_[b] = lo;
    }
    return Velk_SUCCESS;
}

void RangeMaxPass::AddValueRange(float lo, float hi) {
    any_ = true;
    vmin_ = std::min(vmin_, lo);
    vmax_ = std::max(vmax_, hi);
}

bool RangeMaxPass::Trace(const EyeTraceSlot& eye, uint32_t begin, uint32_t end) {
    // A trace is one UI's points; it must reach from before xs to xe.
    uint32_t j = begin;
    while (j < end && eye.pdX[j] <= xs_) ++j;
    if (j == begin || j == end || eye.pdX[end - 1] < params_.dEyeScanRangeXStop) return false;
    const double* px = eye.pdX;
    const float* py = eye.pfY;
    const double* grid = grid_.data();
    const uint32_t m = m_;
    const uint32_t mid = m / 2;
    const uint32_t blocks = (m + kBlock - 1) / kBlock;
    std::fill(trace_min_.begin(), trace_min_.begin() + blocks,
              std::numeric_limits<double>::infinity());
    std::fill(trace_max_.begin(), trace_max_.begin() + blocks,
              -std::numeric_limits<double>::infinity());
    pieces_.clear();
    const double per_step = step_ > 0.0 ? 1.0 / step_ : 0.0;
    // One piece per segment between points (the grid is about ten times
    // denser than the points); values are worked out only where needed.
    for (uint32_t g = 0; g < m; ++j) {
        // The segment ends before the first grid position past its point,
        // found from an estimate and checked against the grid itself.
        uint32_t g_end = m;  // the trace's last segment takes the rest
        if (j + 1 < end) {
            g_end = g;
            const double xj = px[j];
            if (grid[g] <= xj) {
                const double est = std::max((xj - xs_) * per_step, 0.0);
                g_end = std::max(g + 1, est < m ? static_cast<uint32_t>(est) + 1 : m);
                while (g_end > g + 1 && grid[g_end - 1] > xj) --g_end;
                while (g_end < m && grid[g_end] <= xj) ++g_end;
            }
        }
        if (g_end == g) continue;
        const double xa = px[j - 1], xb = px[j];
        const double ya = py[j - 1], yb = py[j];
        pieces_.push_back(Piece{g, g_end, xb == xa, xa, ya, 0.0, yb, xb});
        g = g_end;
    }
    // The divisions apart, so that they overlap.
    for (Piece& piece : pieces_)
        if (!piece.flat) piece.slope = (piece.y_end - piece.ya) / (piece.xb - piece.xa);
    for (const Piece& piece : pieces_) {
        // Rounding keeps a straight piece monotone over the grid, so its
        // extremes within a block lie at the ends of its part of the block.
        const bool monotone = piece.flat || std::isfinite(piece.slope);
        for (uint32_t b = piece.g0 / kBlock; b * kBlock < piece.g1; ++b) {
            const uint32_t lo = std::max(piece.g0, b * kBlock);
            const uint32_t hi = std::min(piece.g1, (b + 1) * kBlock);
            double mn = trace_min_[b], mx = trace_max_[b];
            for (uint32_t k = lo; k < hi; k = monotone && k + 1 < hi - 1 ? hi - 1 : k + 1) {
                const double v = At(piece, k);
                mn = v < mn ? v : mn;
                mx = v > mx ? v : mx;
            }
            trace_min_[b] = mn;
            trace_max_[b] = mx;
        }
        if (piece.g0 <= mid && mid < piece.g1) trace_centre_ = At(piece, mid);
    }
    trace_positive_ = trace_centre_ > 0.0;
    return true;
}

void RangeMaxPass::UpdateEnvelope(EnvelopeEntry* env, double* bound, bool upper,
                                  const RangeMaxPass& traced, int32_t ui) {
    const double* ext = upper ? traced.trace_min_.data() : traced.trace_max_.data();
    const Piece* piece = traced.pieces_.data();
    const uint32_t m = m_;
    for (uint32_t b = 0, g0 = 0; g0 < m; ++b, g0 += kBlock) {
        // No position of the block can change: every trace value there is
        // at least (upper) or at most (lower) every envelope value there.
        if (upper ? !(ext[b] < bound[b]) : !(ext[b] > bound[b])) continue;
        const uint32_t g_end = std::min(m, g0 + kBlock);
        double edge = upper ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        for (uint32_t g = g0; g < g_end; ++g) {
            while (piece->g1 <= g) ++piece;
            const double v = traced.At(*piece, g);
            const bool wins = upper ? env[g].value > v : env[g].value < v;
            if (wins) env[g] = {v, ui};
            const double e = env[g].value;
            edge = upper ? (e > edge ? e : edge) : (e < edge ? e : edge);
        }
        bound[b] = edge;
    }
}

void RangeMaxPass::AddTrace(const RangeMaxPass& traced, int32_t ui) {
    const double centre = traced.trace_centre_;
    const uint32_t blocks = (m_ + kBlock - 1) / kBlock;
    // The extremes over the grid are those of the blocks (NaN left out, as
    // a running maximum leaves it out). A centre beyond the mask's edge
    // settles the count without them.
    if (traced.trace_positive_) {
        if (!(centre >= info_.fEyeYMax)) {
            double hi = -std::numeric_limits<double>::infinity();
            for (uint32_t b = 0; b < blocks; ++b) hi = std::max(hi, traced.trace_max_[b]);
            if (hi < info_.fEyeYMax) ++top_violations_;
        }
        UpdateEnvelope(upper_, upper_bound_.data(), true, traced, ui);
    } else {
        if (!(centre <= info_.fEyeYMin)) {
            double lo = std::numeric_limits<double>::infinity();
            for (uint32_t b = 0; b < blocks; ++b) lo = std::min(lo, traced.trace_min_[b]);
            if (lo > info_.fEyeYMin) ++bottom_violations_;
        }
        UpdateEnvelope(lower_, lower_bound_.data(), false, traced, ui);
    }
}

void RangeMaxPass::AddTraces(const EyeTraceSlot& eye) {
    if (eye.ulNumPoints == 0) return;
    const auto [lo_it, hi_it] = std::minmax_element(eye.pfY, eye.pfY + eye.ulNumPoints);
    AddValueRange(*lo_it, *hi_it);
    for (uint32_t begin = 0; begin < eye.ulNumPoints;) {
        const UIRun r = NextRun(eye, begin);
        begin = r.end;
        if (Trace(eye, r.begin, r.end)) AddTrace(*this, RunUI(eye, r));
    }
}

bool RangeMaxPass::StartHistogram() {
    if (!any_) return false;
    p_ = 0;
    for (uint32_t g = 1; g < m_; ++g)
        if (upper_[g].value - lower_[g].value > upper_[p_].value - lower_[p_].value) p_ = g;
    xc_ = xs_ + p_ * step_;
    const double bin = params_.fVoltageHistBinSize;
    const double n_d = (static_cast<double>(vmax_) - vmin_) / bin;
    n_ = !(n_d >= 1.0) ? 1u : static_cast<uint32_t>(std::min(n_d, kMaxBins));
    have_block_ = true;
    try {
        counts_.assign(n_, 0);
        kept_.assign(n_, std::numeric_limits<double>::infinity());
    } catch (const std::bad_alloc&) {
        have_block_ = false;
    }
    return true;
}

void RangeMaxPass::AddHistogramRun(const EyeTraceSlot& eye, uint32_t begin, uint32_t end) {
    uint32_t j = begin;
    while (j < end && eye.pdX[j] <= xc_) ++j;
    if (j == begin || j == end) return;
    const double value = Interpolate(eye, j, xc_);
    const double vmin = vmin_, vmax = vmax_;
    const uint32_t n = n_;
    int64_t k = vmax > vmin ? static_cast<int64_t>((value - vmin) * n / (vmax - vmin)) : 0;
    k = std::clamp<int64_t>(k, 0, n - 1);
    ++counts_[k];
    if (std::fabs(value) < std::fabs(kept_[k])) kept_[k] = value;
    if (value > 0.0) {
        pos_lo_ = std::min(pos_lo_, k);
        pos_hi_ = std::max(pos_hi_, k);
    } else {
        neg_lo_ = std::min(neg_lo_, k);
        neg_hi_ = std::max(neg_hi_, k);
    }
}

void RangeMaxPass::AddHistogram(const EyeTraceSlot& eye) {
    if (!have_block_) return;
    for (uint32_t begin = 0; begin < eye.ulNumPoints;) {
        const UIRun r = NextRun(eye, begin);
        begin = r.end;
        AddHistogramRun(eye, r.begin, r.end);
    }
}

void RangeMaxPass::Finish(int32_t* composite) {
    if (!any_) return;
    margins_->iTopViolations += top_violations_;
    margins_->iBottomViolations += bottom_violations_;
    float top = 0.0f, bottom = 0.0f;
    if (have_block_) {
        const uint32_t n = n_;
        const bool by_count = params_.iVoltageHistTrimCount > 0;
        auto factor_threshold = [&](uint32_t from, uint32_t to, int64_t floor_value) {
            int64_t sum = 0;
            for (uint32_t k = from; k < to; ++k) sum += counts_[k];
            const double s = std::nearbyint(static_cast<double>(sum) / 2.0);
            const double th = std::trunc(s * params_.dVoltageHistTrimFactor + 0.5);
            return std::max<int64_t>(
                floor_value,
                std::isfinite(th) ? static_cast<int64_t>(std::clamp(th, -1e18, 1e18)) : 0);
        };
        int64_t threshold =
            by_count ? params_.iVoltageHistTrimCount : factor_threshold(n / 2, 2 * (n / 2), 1);
        if (pos_hi_ >= 0) {
            top = static_cast<float>(kept_[pos_lo_]);  // innermost when none reaches it
            for (int64_t k = pos_lo_; k <= pos_hi_; ++k)
                if (counts_[k] >= threshold) {
                    top = static_cast<float>(kept_[k]);
                    break;
                }
        }
        if (!by_count) threshold = factor_threshold(0, n / 2, std::numeric_limits<int64_t>::min());
        if (neg_hi_ >= 0) {
            bottom = static_cast<float>(kept_[neg_hi_]);
            for (int64_t k = neg_hi_; k >= neg_lo_; --k)
                if (counts_[k] >= threshold) {
                    bottom = static_cast<float>(kept_[k]);
                    break;
                }
        }
    }
    *composite = static_cast<int32_t>(p_);
    margins_->fMinTopMargin = top - info_.fEyeYMax;
    margins_->iMinTopMarginUI = upper_[p_].ui;
    margins_->fMinBottomMargin = bottom - info_.fEyeYMin;
    margins_->iMinBottomMarginUI = lower_[p_].ui;
    margins_->dCompositeLocation = xc_;
    margins_->fCompositeTop = top;
    margins_->fCompositeBottom = bottom;
}

VelkStatus RangeMaxMargins(const VelkGenCompParams& params, const VelkPassFailInfo& info,
                           VelkEyeMargins* margins, EnvelopeEntry* upper, EnvelopeEntry* lower,
                           int32_t* composite, const EyeTraceSlot& eye) {
    if (eye.ulNumPoints == 0) return Velk_SUCCESS;
    RangeMaxPass pass(params, info, margins, upper, lower);
    const VelkStatus st = pass.Start();
    if (st != Velk_SUCCESS) return st;
    pass.AddTraces(eye);
    if (pass.StartHistogram()) pass.AddHistogram(eye);
    pass.Finish(composite);
    return Velk_SUCCESS;
}

VelkStatus MaskCrossingCount::Start(const VelkEyeTemplate& mask, const VelkPassFailInfo& info) {
    info_ = info;
    nv_ = mask.ulArrayLength;
    if ((nv_ != 4 && nv_ != 6) || mask.pdXArray == nullptr || mask.pfYArray == nullptr)
        return Velk_ERR_PARAM_RANGE;
    for (uint32_t k = 0; k < nv_; ++k) {
        const uint32_t j = (k + 1) % nv_;
        const double x0 = mask.pdXArray[k], x1 = mask.pdXArray[j];
        const double y0 = mask.pfYArray[k], y1 = mask.pfYArray[j];
        Edge& ed = edges_[k];
        ed.vertical = x0 == x1;
        ed.slope = ed.vertical ? 0.0 : (y1 - y0) / (x1 - x0);
        ed.intercept = y0 - x0 * ed.slope;
        ed.x_lo = std::min(x0, x1);
        ed.x_hi = std::max(x0, x1);
        ed.y_lo = std::min(y0, y1);
        ed.y_hi = std::max(y0, y1);
    }
    return Velk_SUCCESS;
}

void MaskCrossingCount::Add(const EyeTraceSlot& eye) {
    const VelkPassFailInfo& info = info_;
    const double* x = eye.pdX;
    const float* y = eye.pfY;
    if (eye.ulNumPoints != 0) any_ = true;
    for (uint32_t begin = 0; begin < eye.ulNumPoints;) {
        const UIRun r = NextRun(eye, begin);
        begin = r.end;
        const int8_t decision = eye.pcDecision != nullptr ? eye.pcDecision[r.begin] : 0;
        const bool transition = !first_ui_ && decision != previous_;
        previous_ = decision;
        first_ui_ = false;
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
            for (uint32_t k = 0; k < nv_ && !found; ++k) {
                const Edge& ed = edges_[k];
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
                ++counts_[transition ? 1 : 0][height < 0.0 ? 1 : 0];
                break;
            }
        }
    }
}

void MaskCrossingCount::Finish(VelkEyeMargins* trans, VelkEyeMargins* non_trans) const {
    if (!any_) return;
    non_trans->iTopViolations = counts_[0][0];
    non_trans->iBottomViolations = counts_[0][1];
    trans->iTopViolations = counts_[1][0];
    trans->iBottomViolations = counts_[1][1];
}

VelkStatus CountMaskCrossings(const EyeTraceSlot& eye, const VelkEyeTemplate& mask,
                              const VelkPassFailInfo& info, VelkEyeMargins* trans,
                              VelkEyeMargins* non_trans) {
    if (eye.ulNumPoints == 0) return Velk_SUCCESS;
    MaskCrossingCount count;
    const VelkStatus st = count.Start(mask, info);
    if (st != Velk_SUCCESS) return st;
    count.Add(eye);
    count.Finish(trans, non_trans);
    return Velk_SUCCESS;
}

}  // namespace velk
