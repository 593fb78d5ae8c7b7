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

// Count of envelope arrays in the shared block; array `a` starts `a * capacity` entries in, so
// EnvelopeArray indexes by the Envelope value times the capacity.
constexpr int kEnvelopes = 6;

using Pair = double __attribute__((vector_size(16)));
using Mask = int64_t __attribute__((vector_size(16)));
// Upper limit, 16,777,216, on both the eye grid in EnsureEyeBins and the histogram bin count in
// StartHistogram.
constexpr double kMaxBins = 1 << 24;

// Six arrays of `capacity` entries in one block, only grown; `bins` is the
// grid of the latest measurement.
struct EnvelopeState {
    std::unique_ptr<EnvelopeEntry[]> block;
    // Length of each array in the block, which is also the stride between arrays; it never
    // shrinks.
    uint32_t capacity = 0;
    // At most `capacity`; RangeMaxPass::Start and ResetEnvelope size their work by this, not by
    // the capacity.
    uint32_t bins = 0;
    // -1 means no range-max composite; EyeHeight then samples at the non-transition mask centre
    // instead of `composite_position`.
    int32_t composite_index = -1;
    double composite_position = -1.0;
};

// A function-local static, so every caller in the process shares one state, built on first use.
EnvelopeState& State() {
    static EnvelopeState state;
    return state;
}

}  // namespace

// Sizes the eye grid from the mask width as trunc(width / 0.004 + 1.5), that is, the rounded
// quotient plus one; a width of 0.4 gives 100 + 1.5, so 101 bins. A negative width gives m_d below
// 1 and one bin.
VelkStatus EnsureEyeBins(const VelkPassFailInfo& info) {
    const double m_d = std::trunc((info.dEyeXMax - info.dEyeXMin) / 0.004 + 1.5);
    // A NaN or infinite width, or one over kMaxBins, is refused before any state changes.
    if (!std::isfinite(m_d) || m_d > kMaxBins) return Velk_ERR_PARAM_RANGE;
    const uint32_t m = m_d < 1.0 ? 1u : static_cast<uint32_t>(m_d);
    EnvelopeState& st = State();
    if (m > st.capacity) {
        // nothrow allocation: on failure the old block, capacity and bins stay as they were.
        std::unique_ptr<EnvelopeEntry[]> grown(new (std::nothrow)
                                                   EnvelopeEntry[uint64_t{m} * kEnvelopes]);
        if (!grown) return Velk_ERR_MEMORY;
        for (int a = 0; a < kEnvelopes; ++a) {
            EnvelopeEntry* dst = grown.get() + uint64_t{m} * a;
            // Each array of the new block starts as {0.0, -1}; the old entries are then copied to
            // the same indices, so envelopes already built keep their positions, and slots past
            // the old capacity start at {0.0, -1}.
            std::fill(dst, dst + m, EnvelopeEntry{0.0, -1});
            if (st.block)
                std::copy(st.block.get() + uint64_t{st.capacity} * a,
                          st.block.get() + uint64_t{st.capacity} * (a + 1), dst);
        }
        // The old block is freed here, so pointers from earlier EnvelopeArray calls are no longer
        // valid after a growth.
        st.block = std::move(grown);
        st.capacity = m;
    }
    // Also set when the grid shrinks; the capacity and stride stay as they were.
    st.bins = m;
    return Velk_SUCCESS;
}

uint32_t EyeBinCount() { return State().bins; }

// Null until the first successful EnsureEyeBins; otherwise the start of array `which`, valid until
// the block next grows.
EnvelopeEntry* EnvelopeArray(Envelope which) {
    EnvelopeState& st = State();
    if (!st.block) return nullptr;
    return st.block.get() + uint64_t{st.capacity} * static_cast<int>(which);
}

// Both arrays must hold at least `bins` entries; starting at ±1000 lets any trace value inside
// that range replace an entry, because UpdateEnvelope lowers the upper envelope and raises the
// lower one.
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

// Stores the composite for later calls such as EyeHeight; ResetAllBitComposite returns it to the
// "none" state.
void SetAllBitComposite(int32_t index, double position) {
    State().composite_index = index;
    State().composite_position = position;
}

// `prev_` and `have_prev_` persist across runs, so a pair can join one UI's last point to the next
// UI's first.
void CenterMinPass::Add(const EyeTraceSlot& eye) {
    for (uint32_t begin = 0; begin < eye.ulNumPoints;) {
        const UIRun r = NextRun(eye, begin);
        begin = r.end;
        AddRun(eye.pdX + r.begin, eye.pfY + r.begin, r.end - r.begin, RunUI(eye, r));
    }
}

void CenterMinPass::AddRun(const double* x, const float* y, uint32_t n, int32_t u) {
    // Pairs of consecutive points, the first possibly the previous UI's last.
    const double xc = (info_.dEyeXMin + info_.dEyeXMax) / 2.0;
    for (uint32_t j = 0; j < n; ++j) {
        const double xa = prev_x_, xb = x[j];
        const double ya = prev_y_, yb = y[j];
        const bool pair = have_prev_;
        have_prev_ = true;
        prev_x_ = xb;
        prev_y_ = y[j];
        // Only pairs that straddle the centre count, half-open so a point exactly at xc belongs to
        // the pair ending there; a pair whose x falls, such as one across a UI boundary, never
        // passes.
        if (!pair || !(xa < xc && xc <= xb)) continue;
        const double v = LineAt(xa, ya, xb, yb, xc);
        // A trace that touches the mask's vertex (margin 0) is at its
        // tolerance, which passes: only a trace inside the mask violates it.
        if (v >= 0.0) {
            // A negative margin means the trace's value is below the mask top, inside the mask;
            // with fEyeYMax 0.1 and v 0.08 the margin is -0.02 and a violation is counted.
            const float margin = static_cast<float>(v - info_.fEyeYMax);
            if (margin < 0.0f) ++margins_->iTopViolations;
            // The first top value always sets the minimum, so no starting value is needed.
            if (!top_seen_ || margin < margins_->fMinTopMargin) {
                margins_->fMinTopMargin = margin;
                margins_->iMinTopMarginUI = u;
                top_seen_ = true;
            }
        } else {
            // Mirror of the top side: a positive margin is above the mask bottom, and the largest
            // margin is kept as the worst.
            const float margin = static_cast<float>(v - info_.fEyeYMin);
            if (margin > 0.0f) ++margins_->iBottomViolations;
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
    // With fewer than two points no pair exists, so the caller's margins are left as they were.
    if (eye.ulNumPoints < 2) return;
    CenterMinPass pass(info, margins);
    pass.Add(eye);
}

RangeMaxPass::RangeMaxPass(const VelkGenCompParams& params, const VelkPassFailInfo& info,
                           VelkEyeMargins* margins, EnvelopeEntry* upper, EnvelopeEntry* lower)
    : params_(params), info_(info), margins_(margins), upper_(upper), lower_(lower) {}

// EnsureEyeBins must have run, and `upper` and `lower` must hold at least that many entries.
VelkStatus RangeMaxPass::Start() { return Start(State().bins); }

VelkStatus RangeMaxPass::Start(uint32_t bins) {
    m_ = bins;
    xs_ = params_.dEyeScanRangeXStart;
    const double xe = params_.dEyeScanRangeXStop;
    // With xs -0.5, xe 0.5 and 101 bins the step is 0.01; a single bin gives step 0 and per_step_
    // 0, so every Count estimate starts at 0.
    step_ = m_ > 1 ? (xe - xs_) / (m_ - 1) : 0.0;
    per_step_ = step_ > 0.0 ? 1.0 / step_ : 0.0;
    // Blocks are kBlock positions each, the last one possibly partial.
    const uint32_t blocks = (m_ + kBlock - 1) / kBlock;
    try {
        grid_.resize(m_);
        pieces_.reserve(m_);  // a piece covers at least one position
        upper_bound_.resize(blocks);
        lower_bound_.resize(blocks);
        upper_values_.resize(m_);
        lower_values_.resize(m_);
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    // The envelope values are copied into contiguous arrays so UpdateEnvelope can load two at a
    // time.
    for (uint32_t g = 0; g < m_; ++g) {
        grid_[g] = xs_ + g * step_;
        upper_values_[g] = upper_[g].value;
        lower_values_[g] = lower_[g].value;
    }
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

// `any_` records that some data was seen; StartHistogram and Finish do nothing without it.
void RangeMaxPass::AddValueRange(float lo, float hi) {
    any_ = true;
    vmin_ = std::min(vmin_, lo);
    vmax_ = std::max(vmax_, hi);
}

// Counts the grid positions at or below x. The product only estimates the count, and the two walks
// make it exact. With xs 0, step 0.01 and x 0.034, the estimate 3.4 gives 4, and positions 0 to 3
// are at or below x. A NaN estimate gives 0, and the forward walk decides.
inline uint32_t RangeMaxPass::Count(double x) const {
    const double* grid = grid_.data();
    const uint32_t m = m_;
    const double est = std::max((x - xs_) * per_step_, 0.0);
    uint32_t count = est < m ? static_cast<uint32_t>(est) + 1 : est >= m ? m : 0;
    while (count > 0 && grid[count - 1] > x) --count;
    while (count < m && grid[count] <= x) ++count;
    return count;
}

bool RangeMaxPass::Trace(const double* px, const float* py, uint32_t n) {
    // A trace is one UI's points; it must reach from before xs to xe.
    uint32_t j = 0;
    while (j < n && px[j] <= xs_) ++j;
    // A trace is refused when no point lies at or before xs, none lies past it, or its last point
    // falls short of the scan stop.
    if (j == 0 || j == n || px[n - 1] < params_.dEyeScanRangeXStop) return false;
    const double* grid = grid_.data();
    const uint32_t m = m_;
    const uint32_t mid = m / 2;
    pieces_.clear();
    // One piece per segment between points (the grid is about ten times
    // denser than the points); values are worked out only where needed. A
    // segment ends before the first grid position past its point, the last
    // one takes the rest. A grid of finite steps is monotone (the position
    // count per point then does it, the points not waiting for each other);
    // a scan range that is not finite gives a grid that no point passes.
    if (!std::isfinite(step_)) j = n - 1;
    // `j` advances on every pass while `g` advances only when a piece is kept, so points that
    // cover no grid position are skipped.
    for (uint32_t g = 0; g < m; ++j) {
        // max() keeps the pieces contiguous and in order even if Count steps back; the last
        // point's piece extends to m.
        const uint32_t g_end = j + 1 < n ? std::max(g, Count(px[j])) : m;
        if (g_end == g) continue;
        Piece piece{g, g_end, px[j - 1], py[j - 1], px[j], py[j], 0.0, 0.0};
        const double ya = piece.ya, yb = piece.yb;
        if (Flat(piece)) {
            piece.lo = piece.hi = yb;
        } else if (grid[g] >= piece.xa && grid[g_end - 1] <= piece.xb) {
            // Between its points a piece's values stay between theirs, up
            // to a few roundings; no division needed to bound them.
            const double margin = 4e-15 * (std::fabs(ya) + std::fabs(yb)) + 1e-300;
            piece.lo = std::min(ya, yb) - margin;
            piece.hi = std::max(ya, yb) + margin;
        } else {
            // Past a point (the last piece): rounding keeps a straight
            // piece monotone over the grid, so its ends bound it.
            const double slope = Slope(piece);
            const double v0 = At(piece, slope, g), v1 = At(piece, slope, g_end - 1);
            const bool ends = std::isfinite(slope);
            piece.lo = ends ? std::min(v0, v1) : std::numeric_limits<double>::quiet_NaN();
            piece.hi = ends ? std::max(v0, v1) : std::numeric_limits<double>::quiet_NaN();
        }
        // The piece holding the middle grid position gives the trace's centre value, and its sign
        // picks which envelope the trace feeds.
        if (g <= mid && mid < g_end) trace_centre_ = At(piece, Slope(piece), mid);
        pieces_.push_back(piece);
        g = g_end;
    }
    // A NaN centre is not positive, so such a trace goes to the lower side.
    trace_positive_ = trace_centre_ > 0.0;
    return true;
}

// With no pieces, lo stays +inf and hi stays -inf; NaN values never win a comparison.
void RangeMaxPass::Extremes(double* lo, double* hi) const {
    double mn = std::numeric_limits<double>::infinity();
    double mx = -std::numeric_limits<double>::infinity();
    for (const Piece& piece : pieces_) {
        const double slope = Slope(piece);
        const uint32_t g0 = piece.g0, g1 = piece.g1;
        // Monotone pieces have their extremes at their ends.
        const bool monotone = Flat(piece) || std::isfinite(slope);
        // A monotone piece is evaluated only at its first and last positions: g0 10 and g1 20
        // evaluate 10 and then 19. Other pieces are evaluated at every position.
        for (uint32_t g = g0; g < g1; g = monotone && g + 1 < g1 - 1 ? g1 - 1 : g + 1) {
            const double v = At(piece, slope, g);
            mn = v < mn ? v : mn;
            mx = v > mx ? v : mx;
        }
    }
    *lo = mn;
    *hi = mx;
}

// The upper envelope keeps, per position, the lowest value of the positive traces, and the lower
// one keeps the highest value of the negative ones. `bound` holds each block's max (upper) or min
// (lower) so that whole pieces can be skipped.
bool RangeMaxPass::UpdateEnvelope(EnvelopeEntry* env, double* values, double* bound, bool upper,
                                  const RangeMaxPass& traced, int32_t ui) {
    bool any = false;
    auto outer = [upper](double a, double b) { return upper ? (a > b ? a : b) : (a < b ? a : b); };
    for (const Piece& piece : traced.pieces_) {
        const uint32_t g0 = piece.g0, g1 = piece.g1;
        const uint32_t b0 = g0 / kBlock, b1 = (g1 - 1) / kBlock;
        // No position of the piece can change when its values are at least
        // (upper) or at most (lower) every envelope value in its blocks.
        double edge = outer(bound[b0], outer(bound[(b0 + b1) / 2], bound[b1]));
        for (uint32_t b = b0 + 1; b + 1 < b1; ++b) edge = outer(bound[b], edge);
        if (upper ? piece.lo >= edge : piece.hi <= edge) continue;
        // The exact test, two positions at a time without a branch per
        // position (wins are rare); the lanes do At's operations.
        const double slope = traced.Slope(piece);
        const bool flat = traced.Flat(piece);
        const Pair ya{piece.ya, piece.ya}, s{slope, slope}, xa{piece.xa, piece.xa};
        const Pair yb{piece.yb, piece.yb};
        bool wins = false;
        if (g1 - g0 == 1) {
            const double v = traced.At(piece, slope, g0);
            wins = upper ? values[g0] > v : values[g0] < v;
        } else {
            Mask hits{0, 0};
            for (uint32_t g = g0; g < g1; g += 2) {
                // An odd count tests its last position twice.
                const uint32_t at = std::min(g, g1 - 2);
                Pair grid, env_values;
                std::memcpy(&grid, grid_.data() + at, sizeof grid);
                std::memcpy(&env_values, values + at, sizeof env_values);
                const Pair v = flat ? yb : ya + s * (grid - xa);
                hits |= upper ? env_values > v : env_values < v;
            }
            wins = (hits[0] | hits[1]) != 0;
        }
        if (!wins) continue;
        any = true;
        // Recomputed exactly per position, so only positions that really lose are written, tagged
        // with the UI.
        for (uint32_t g = g0; g < g1; ++g) {
            const double v = traced.At(piece, slope, g);
            if (upper ? values[g] > v : values[g] < v) {
                env[g] = {v, ui};
                values[g] = v;
            }
        }
        // The bounds of the touched blocks are rebuilt so the skip test for the next piece sees
        // the new values.
        for (uint32_t b = g0 / kBlock; b <= (g1 - 1) / kBlock; ++b) {
            double e = upper ? -std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::infinity();
            for (uint32_t g = b * kBlock; g < std::min(m_, (b + 1) * kBlock); ++g)
                e = outer(values[g], e);
            bound[b] = e;
        }
    }
    return any;
}

// `traced` may be this pass itself, as in AddTraces. The return value tells whether any envelope
// position changed; with `envelope` false only the violations are counted.
bool RangeMaxPass::AddTrace(const RangeMaxPass& traced, int32_t ui, bool envelope) {
    const double centre = traced.trace_centre_;
    // A centre beyond the mask's edge settles the count without the
    // trace's extremes (NaN left out, as a running maximum leaves it out).
    double lo = 0.0, hi = 0.0;
    if (traced.trace_positive_) {
        if (!(centre >= info_.fEyeYMax)) {
            traced.Extremes(&lo, &hi);
            // One violation per trace whose highest grid value stays under the mask top, which
            // means the whole trace is inside the mask.
            if (hi < info_.fEyeYMax) ++top_violations_;
        }
        return envelope &&
               UpdateEnvelope(upper_, upper_values_.data(), upper_bound_.data(), true, traced, ui);
    }
    if (!(centre <= info_.fEyeYMin)) {
        traced.Extremes(&lo, &hi);
        if (lo > info_.fEyeYMin) ++bottom_violations_;
    }
    return envelope &&
           UpdateEnvelope(lower_, lower_values_.data(), lower_bound_.data(), false, traced, ui);
}

// True when both grids match and, at every position, this pass's opening lies within `sub`'s; a
// NaN at any position makes it false.
bool RangeMaxPass::Encloses(const RangeMaxPass& sub) const {
    if (sub.m_ != m_ || sub.xs_ != xs_ || sub.step_ != step_) return false;
    for (uint32_t g = 0; g < m_; ++g)
        if (!(upper_values_[g] <= sub.upper_values_[g] && lower_values_[g] >= sub.lower_values_[g]))
            return false;
    return true;
}

void RangeMaxPass::AddTraces(const EyeTraceSlot& eye) {
    if (eye.ulNumPoints == 0) return;
    // The voltage range covers every point, including those outside the scan range, and later sets
    // the histogram's bin span.
    const auto [lo_it, hi_it] = std::minmax_element(eye.pfY, eye.pfY + eye.ulNumPoints);
    AddValueRange(*lo_it, *hi_it);
    for (uint32_t begin = 0; begin < eye.ulNumPoints;) {
        const UIRun r = NextRun(eye, begin);
        begin = r.end;
        if (Trace(eye.pdX + r.begin, eye.pfY + r.begin, r.end - r.begin))
            AddTrace(*this, RunUI(eye, r));
    }
}

// Must follow all AddTraces calls: p_ is the grid position with the widest envelope gap, the first
// one on ties. With vmin -0.4, vmax 0.4 and a bin of 0.01, there are 80 bins and bin_scale_ is
// 100.
bool RangeMaxPass::StartHistogram() {
    if (!any_) return false;
    p_ = 0;
    for (uint32_t g = 1; g < m_; ++g)
        if (upper_[g].value - lower_[g].value > upper_[p_].value - lower_[p_].value) p_ = g;
    xc_ = xs_ + p_ * step_;
    const double bin = params_.fVoltageHistBinSize;
    const double n_d = (static_cast<double>(vmax_) - vmin_) / bin;
    // Equal vmin and vmax, a zero bin or NaN give one bin.
    n_ = !(n_d >= 1.0) ? 1u : static_cast<uint32_t>(std::min(n_d, kMaxBins));
    bin_scale_ = n_ / (static_cast<double>(vmax_) - vmin_);
    // Both ways to the bin are within a few roundings of the exact
    // quotient, which is at most about n.
    bin_slack_ = 1e-12 * n_;
    have_block_ = true;
    try {
        counts_.assign(n_, 0);
        kept_.assign(n_, std::numeric_limits<double>::infinity());
    } catch (const std::bad_alloc&) {
        // On allocation failure the method still returns true, but AddHistogram then does nothing
        // and Finish reports top and bottom as 0.
        have_block_ = false;
    }
    return true;
}

void RangeMaxPass::AddHistogramRun(const double* x, const float* y, uint32_t n) {
    uint32_t j = 0;
    while (j < n && x[j] <= xc_) ++j;
    // A run that does not reach past xc_ on both sides adds no value.
    if (j == 0 || j == n) return;
    AddHistogramValue(LineAt(x[j - 1], y[j - 1], x[j], y[j], xc_));
}

void RangeMaxPass::AddHistogramValue(double value) {
    const double vmin = vmin_, vmax = vmax_;
    const uint32_t n = n_;
    int64_t k = 0;
    // With vmin -0.4, vmax 0.4 and 80 bins, 0.123 gives e 52.3; both edges are farther than the
    // slack, so bin 52 stands. When vmax equals vmin every value goes to bin 0.
    if (vmax > vmin) {
        // The bin by one product; the division only when the product lies
        // so near a bin edge that the two roundings could part.
        const double e = (value - vmin) * bin_scale_;
        const bool inside = e >= 0.0 && e < n;
        k = inside ? static_cast<int64_t>(e) : 0;
        const double t = static_cast<double>(k);
        if (!inside || !(e - t > bin_slack_) || !(t + 1.0 - e > bin_slack_))
            k = static_cast<int64_t>((value - vmin) * n / (vmax - vmin));
    }
    // A value equal to vmax gives k == n and lands in the top bin.
    k = std::clamp<int64_t>(k, 0, n - 1);
    ++counts_[k];
    // Each bin keeps its value nearest zero, starting from infinity; that value becomes the
    // reported level.
    if (std::fabs(value) < std::fabs(kept_[k])) kept_[k] = value;
    // The side by selects: it follows the data, not a pattern.
    const bool positive = value > 0.0;
    pos_lo_ = positive && k < pos_lo_ ? k : pos_lo_;
    pos_hi_ = positive && k > pos_hi_ ? k : pos_hi_;
    neg_lo_ = !positive && k < neg_lo_ ? k : neg_lo_;
    neg_hi_ = !positive && k > neg_hi_ ? k : neg_hi_;
}

void RangeMaxPass::AddHistogram(const EyeTraceSlot& eye) {
    if (!have_block_) return;
    for (uint32_t begin = 0; begin < eye.ulNumPoints;) {
        const UIRun r = NextRun(eye, begin);
        begin = r.end;
        AddHistogramRun(eye.pdX + r.begin, eye.pfY + r.begin, r.end - r.begin);
    }
}

void RangeMaxPass::Finish(int32_t* composite) {
    if (!any_) return;
    // Violations are added to the caller's counts, while the margin fields below are overwritten.
    margins_->iTopViolations += top_violations_;
    margins_->iBottomViolations += bottom_violations_;
    float top = 0.0f, bottom = 0.0f;
    if (have_block_) {
        const uint32_t n = n_;
        const bool by_count = params_.iVoltageHistTrimCount > 0;
        auto factor_threshold = [&](uint32_t from, uint32_t to, int64_t floor_value) {
            int64_t sum = 0;
            for (uint32_t k = from; k < to; ++k) sum += counts_[k];
            // The threshold is half the bin count, rounded by nearbyint and the current rounding
            // mode, times the trim factor. With upper-half bins holding 1000 values and a factor
            // 0.01: s 500, th trunc(5.5) = 5, threshold max(1, 5) = 5.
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
            // Scanning outward from the innermost positive bin, the first bin holding at least
            // `threshold` values sets the top.
            for (int64_t k = pos_lo_; k <= pos_hi_; ++k)
                if (counts_[k] >= threshold) {
                    top = static_cast<float>(kept_[k]);
                    break;
                }
        }
        // The bottom threshold has no floor, so a threshold of 0 or less accepts the innermost
        // negative bin.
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

// The eye is walked twice, because the histogram position depends on the finished envelopes. An
// empty eye leaves margins and composite untouched.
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

// The vertices form a closed polygon, with the last one joined back to the first. Vertices (0,
// 0.1) and (0.2, 0.1) give slope 0 and intercept 0.1.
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
    for (uint32_t begin = 0; begin < eye.ulNumPoints;) {
        const UIRun r = NextRun(eye, begin);
        begin = r.end;
        AddRun(eye.pdX + r.begin, eye.pfY + r.begin, r.end - r.begin,
               eye.pcDecision != nullptr ? eye.pcDecision[r.begin] : 0);
    }
}

void MaskCrossingCount::AddRun(const double* x, const float* y, uint32_t n, int8_t decision) {
    const VelkPassFailInfo& info = info_;
    if (n == 0) return;
    any_ = true;
    // The first run is never a transition; after it, a run is one when its decision differs from
    // the previous run's.
    const bool transition = !first_ui_ && decision != previous_;
    previous_ = decision;
    first_ui_ = false;
    for (uint32_t j = 0; j + 1 < n; ++j) {
        const double xa = x[j], xb = x[j + 1];
        const double ya = y[j], yb = y[j + 1];
        // A segment lying wholly left, right, above or below the mask's box cannot cross an edge.
        if ((xa < info.dEyeXMin && xb < info.dEyeXMin) ||
            (xa > info.dEyeXMax && xb > info.dEyeXMax) ||
            (ya > info.fEyeYMax && yb > info.fEyeYMax) ||
            (ya < info.fEyeYMin && yb < info.fEyeYMin))
            continue;
        // A vertical segment is skipped, since it has no slope for the line form below.
        if (xb == xa) continue;
        const double s = (yb - ya) / (xb - xa);
        const double c = ya - xa * s;
        const double sx_lo = std::min(xa, xb), sx_hi = std::max(xa, xb);
        bool found = false;
        double height = 0.0;
        // Edges are tried in vertex order, and the first crossing sets the height; an edge
        // parallel to the segment is passed over.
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
            // The run is counted once, at its first crossing, as top or bottom by the sign of the
            // crossing height, and in the transition or non-transition table.
            ++counts_[transition ? 1 : 0][height < 0.0 ? 1 : 0];
            break;
        }
    }
}

// Unlike RangeMaxPass::Finish, these counts overwrite the caller's violation fields.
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
    // An empty eye, or a mask that Start refuses, leaves both outputs untouched.
    if (eye.ulNumPoints == 0) return Velk_SUCCESS;
    MaskCrossingCount count;
    const VelkStatus st = count.Start(mask, info);
    if (st != Velk_SUCCESS) return st;
    count.Add(eye);
    count.Finish(trans, non_trans);
    return Velk_SUCCESS;
}

}  // namespace velk
