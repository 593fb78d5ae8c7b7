// Internal side of the eye family: the mask geometry, the margin passes and
// the library-wide envelope state that the eye-height measurement reads.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "frame/frame.h"

namespace velk {

// The resolved arguments of one fold: the clock and offsets after any DFE
// substitution, the UI range and the capacity. Built once, then folded whole
// into one block or walked UI by UI (the same point sequence).
struct FoldPlan {
    const float* v = nullptr;
    int64_t last_sample = -1;
    double dt = 0.0;
    double ui = 0.0;
    int64_t spu = 0;
    const double* t = nullptr;
    uint32_t edges = 0;
    const double* q = nullptr;  // null: no offsets (time-domain-CDR road)
    uint32_t H = 0;
    const VelkCrossovers* clock = nullptr;
    // A DFE record clock without two-part entries: the decisions and
    // feedback a driver lent for it, one a UI (`decided` of them).
    const int8_t* decisions = nullptr;
    const float* feedback = nullptr;
    uint64_t decided = 0;
    const VelkDFEFilterParams* dfe = nullptr;
    int32_t order = 0;
    int32_t shift = 0;
    VelkEyeKind kind = Velk_EYE_ALL_BITS;
    bool with_indices = false;
    double d = 0.0;
    double e = 0.0;
    uint64_t i0 = 1;  // UIs i0..i1 relative to H; empty when i0 > i1
    uint64_t i1 = 0;
    uint64_t capacity = 0;  // the formula's; the whole fold's block also fits every point
};

// One UI of a fold: samples k0..k1, point j being sample k0 + j at X(j) with
// voltage Y(j), the very numbers the fold writes.
struct FoldedUI {
    const float* v = nullptr;
    int64_t k0 = 0, k1 = -1, km = 0;  // km: the last sample with the early feedback
    double a = 0.0, s = 0.0, qA = 0.0, ui = 0.0;
    float fb_early = 0.0f, fb_late = 0.0f;
    uint32_t index = 0;
    int8_t decision = 0;
    uint64_t Points() const { return k1 >= k0 ? static_cast<uint64_t>(k1 - k0 + 1) : 0; }
    double X(uint64_t j) const {
        return ((static_cast<double>(k0 + static_cast<int64_t>(j)) - a) * s + qA) / ui;
    }
    float Y(uint64_t j) const {
        const int64_t k = k0 + static_cast<int64_t>(j);
        return v[k] - (k > km ? fb_late : fb_early);
    }
};

// Whether UI i of a plan belongs to the non-transition eye: the samples half
// a UI after and before its opening edge have one sign.
bool NonTransitionUI(const FoldPlan& p, uint64_t i);
// Last UI that has its closing edge, within the plan's range.
uint64_t LastUI(const FoldPlan& p);

// The UIs a plan folds, in order (those the fold skips left out), for a
// reader that needs only a few points of each.
class FoldWalk {
  public:
    explicit FoldWalk(const FoldPlan& plan);
    bool Next(FoldedUI* ui);

  private:
    const FoldPlan& plan_;
    uint64_t next_ = 1, last_ = 0;
};

// Velk_SINGLE_DIAGRAM's checks and DFE substitution.
VelkStatus PlanFold(VelkEyeKind kind, int32_t with_indices, const VelkGenCompParams* params,
                    const VelkWaveform* waveform, uint32_t b, uint32_t c,
                    const VelkCrossovers* clock, uint32_t H, const double* offsets, double d,
                    double e, FoldPlan* plan);
// The time-domain-CDR fold's: no offsets, no DFE, edge index as UI index.
VelkStatus PlanFoldTDCDR(VelkEyeKind kind, int32_t with_indices, const VelkGenCompParams* params,
                         const VelkWaveform* waveform, uint32_t b, uint32_t c,
                         const VelkCrossovers* clock, double d, double e, FoldPlan* plan);

// A plan folded into one handle block of its full capacity.
VelkStatus FoldWhole(const FoldPlan& plan, EyeTraceSlot* slot, VelkHandle* handle);

// Velk_SINGLE_DIAGRAM (td_cdr false: H and offsets read) or its
// time-domain-CDR form after their entry checks, for a caller that folds
// many windows of one record it has checked.
VelkStatus SingleDiagram(bool td_cdr, VelkEyeKind kind, int32_t with_indices,
                         const VelkGenCompParams* params, const VelkWaveform* waveform, uint32_t b,
                         uint32_t c, const VelkCrossovers* clock, uint32_t H,
                         const double* offsets, double d, double e, EyeTraceSlot* slot,
                         VelkHandle* handle);

// Removes the entries that are exactly 0, keeping the order; the new count.
uint32_t CompactNonZero(double* values, uint32_t count);

// Random noise of one level's values (spaced `spacing` apart): RMS and
// standard deviation of the spectral random part over the window trimmed by
// `trim` at each end. `member` (may be null: every entry) picks the entries
// of the level that the two figures are taken over.
VelkStatus EstimateRandomNoise(const double* values, uint32_t count,
                               const VelkNoiseFloorAlgParams* noise_floor, double spacing,
                               double trim, const uint8_t* member, double* rn, double* rn_std_dev);

// (y_vertex - y) / (x_vertex - x) in double; a vertex straight above or below
// the point gives +-infinity, the vertex itself NaN (compares false).
double SlopeToVertex(double x_vertex, double y_vertex, double x, double y);

// Strictly inside the polygon (a point on its boundary is not). A template
// without vertices has no mask.
bool PointInsideMask(const VelkEyeTemplate& mask, const VelkPassFailInfo& info, double x, double y);

void DiagramPassFailCore(const EyeTraceSlot& points, const VelkEyeTemplate& mask, float upper,
                         float lower, int32_t test_type, const VelkPassFailInfo* info,
                         int16_t* pass, int32_t* violations);

// One envelope entry: value and the UI it came from.
struct EnvelopeEntry {
    double value;
    int32_t ui;
};

// Which of the six envelope arrays.
enum class Envelope {
    kAllUpper,
    kAllLower,
    kTransUpper,
    kTransLower,
    kNonTransUpper,
    kNonTransLower
};

// Grid size from the mask's width; grows the envelope arrays (contents kept).
VelkStatus EnsureEyeBins(const VelkPassFailInfo& info);
uint32_t EyeBinCount();
EnvelopeEntry* EnvelopeArray(Envelope which);
// Upper entries 1000.0, lower -1000.0, UI -1 over the current grid.
void ResetEnvelope(EnvelopeEntry* upper, EnvelopeEntry* lower);

// The all-bit eye's composite index and position (-1, -1.0 after a reset).
int32_t AllBitCompositeIndex();
double AllBitCompositePosition();
void ResetAllBitComposite();
void SetAllBitComposite(int32_t index, double position);

void CenterMinMargins(const EyeTraceSlot& eye, const VelkPassFailInfo& info,
                      VelkEyeMargins* margins);

// Consecutive points of one UI: [begin, end).
struct UIRun {
    uint32_t begin;
    uint32_t end;
};

inline UIRun NextRun(const EyeTraceSlot& eye, uint32_t begin) {
    uint32_t end = begin + 1;
    if (eye.pulUIIndex != nullptr) {
        while (end < eye.ulNumPoints && eye.pulUIIndex[end] == eye.pulUIIndex[begin]) ++end;
    } else {
        while (end < eye.ulNumPoints && eye.pdX[end] > eye.pdX[end - 1]) ++end;
    }
    return {begin, end};
}

// The straight line through (xa, ya) and (xb, yb) at x; yb when xa = xb.
inline double LineAt(double xa, double ya, double xb, double yb, double x) {
    if (xb == xa) return yb;
    return ya + (yb - ya) * (x - xa) / (xb - xa);
}

inline int32_t RunUI(const EyeTraceSlot& eye, const UIRun& r) {
    return eye.pulUIIndex != nullptr ? static_cast<int32_t>(eye.pulUIIndex[r.begin]) : -1;
}

// The centre measurement over an eye given in pieces (consecutive points may
// straddle two pieces).
class CenterMinPass {
  public:
    CenterMinPass(const VelkPassFailInfo& info, VelkEyeMargins* margins)
        : info_(info), margins_(margins) {}
    void Add(const EyeTraceSlot& eye);
    // One UI's points, x increasing.
    void AddRun(const double* x, const float* y, uint32_t n, int32_t ui);

  private:
    const VelkPassFailInfo& info_;
    VelkEyeMargins* margins_;
    bool have_prev_ = false;
    double prev_x_ = 0.0;
    float prev_y_ = 0.0f;
    bool top_seen_ = false;
    bool bottom_seen_ = false;
};

// The range-max measurement over an eye given in chunks that end on UI
// boundaries: every chunk through AddTraces, then StartHistogram, every
// chunk again through AddHistogram, then Finish.
class RangeMaxPass {
  public:
    RangeMaxPass(const VelkGenCompParams& params, const VelkPassFailInfo& info,
                 VelkEyeMargins* margins, EnvelopeEntry* upper, EnvelopeEntry* lower);
    VelkStatus Start();
    void AddTraces(const EyeTraceSlot& eye);
    // False when the eye had no points (nothing more to do).
    bool StartHistogram();
    void AddHistogram(const EyeTraceSlot& eye);
    void Finish(int32_t* composite);
    bool Any() const { return any_; }

    // The same measurement fed UI by UI, for a caller that folds the record
    // once for several eyes: a grid of `bins` positions in place of the
    // library's current one; the range of one UI's values; its trace over
    // the grid from its n points, x increasing (false when it does not
    // cover the scan range); the envelope update by a trace that `traced`
    // (this pass or one on the same grid) holds; the histogram entry of
    // one UI, its value at the histogram position or its points.
    VelkStatus Start(uint32_t bins);
    uint32_t Bins() const { return m_; }
    void AddValueRange(float lo, float hi);
    bool Trace(const double* x, const float* y, uint32_t n);
    // True when the trace changed the envelope; `envelope` false counts
    // the trace's violations only.
    bool AddTrace(const RangeMaxPass& traced, int32_t ui, bool envelope = true);
    // Whether this envelope lies nowhere inside `sub`'s on the same grid
    // (an all-bit eye's and one kind's, the kind's traces a subset): then
    // a trace that leaves sub's envelope as it was leaves this one too.
    bool Encloses(const RangeMaxPass& sub) const;
    bool WantsHistogram() const { return have_block_; }
    double HistogramPosition() const { return xc_; }
    void AddHistogramValue(double value);
    void AddHistogramRun(const double* x, const float* y, uint32_t n);

  private:
    // Envelope bounds go by blocks of grid positions: a piece of a trace is
    // skipped when its values cannot beat the envelope anywhere in its blocks.
    static constexpr uint32_t kBlock = 8;
    // The latest trace as its straight pieces, grid positions [g0, g1) each
    // (covering the grid in order), between points (xa, ya) and (xb, yb); lo
    // and hi bound its values there (NaN: unknown).
    struct Piece {
        uint32_t g0, g1;
        double xa, ya, xb, yb;
        double lo, hi;
    };
    bool Flat(const Piece& p) const { return p.xb == p.xa; }  // a vertical step: the value is yb
    double Slope(const Piece& p) const { return Flat(p) ? 0.0 : (p.yb - p.ya) / (p.xb - p.xa); }
    double At(const Piece& p, double slope, uint32_t g) const {
        return Flat(p) ? p.yb : p.ya + slope * (grid_[g] - p.xa);
    }
    // Grid positions at or before x, on a grid of finite steps.
    uint32_t Count(double x) const;
    // The trace's lowest and highest values over the grid (NaN left out).
    void Extremes(double* lo, double* hi) const;
    bool UpdateEnvelope(EnvelopeEntry* env, double* values, double* bound, bool upper,
                        const RangeMaxPass& traced, int32_t ui);
    std::vector<Piece> pieces_;
    double trace_centre_ = 0.0;
    bool trace_positive_ = false;
    std::vector<double> upper_bound_;  // per block: the upper envelope's maximum
    std::vector<double> lower_bound_;  // per block: the lower envelope's minimum
    // The envelopes' values, packed.
    std::vector<double> upper_values_, lower_values_;
    int32_t top_violations_ = 0;
    int32_t bottom_violations_ = 0;

    const VelkGenCompParams& params_;
    const VelkPassFailInfo& info_;
    VelkEyeMargins* margins_;
    EnvelopeEntry* upper_;
    EnvelopeEntry* lower_;
    uint32_t m_ = 0;
    double xs_ = 0.0, step_ = 0.0, xc_ = 0.0;
    double per_step_ = 0.0;
    std::vector<double> grid_;
    bool any_ = false;
    float vmin_ = std::numeric_limits<float>::infinity();
    float vmax_ = -std::numeric_limits<float>::infinity();
    uint32_t p_ = 0, n_ = 1;
    double bin_scale_ = 0.0, bin_slack_ = 0.0;
    bool have_block_ = false;
    std::vector<uint32_t> counts_;
    std::vector<double> kept_;
    int64_t pos_lo_ = INT64_MAX, pos_hi_ = -1, neg_lo_ = INT64_MAX, neg_hi_ = -1;
};

// Mask crossings over an eye given in chunks that end on UI boundaries.
class MaskCrossingCount {
  public:
    VelkStatus Start(const VelkEyeTemplate& mask, const VelkPassFailInfo& info);
    void Add(const EyeTraceSlot& eye);
    // One UI's points, x increasing, and its decision.
    void AddRun(const double* x, const float* y, uint32_t n, int8_t decision);
    // Nothing is written when no chunk had points.
    void Finish(VelkEyeMargins* trans, VelkEyeMargins* non_trans) const;

  private:
    struct Edge {
        bool vertical;
        double slope, intercept, x_lo, x_hi, y_lo, y_hi;
    };
    Edge edges_[VELK_MASK_POINTS]{};
    uint32_t nv_ = 0;
    VelkPassFailInfo info_{};
    int32_t counts_[2][2] = {{0, 0}, {0, 0}};  // [transition][bottom]
    int8_t previous_ = 0;
    bool first_ui_ = true;
    bool any_ = false;
};
VelkStatus RangeMaxMargins(const VelkGenCompParams& params, const VelkPassFailInfo& info,
                           VelkEyeMargins* margins, EnvelopeEntry* upper, EnvelopeEntry* lower,
                           int32_t* composite, const EyeTraceSlot& eye);
VelkStatus CountMaskCrossings(const EyeTraceSlot& eye, const VelkEyeTemplate& mask,
                              const VelkPassFailInfo& info, VelkEyeMargins* trans,
                              VelkEyeMargins* non_trans);

// Window of UIs around centre u, half-width h, within s..e (u = -1: none).
void EyeWindowRange(int64_t u, uint32_t h, uint32_t s, uint32_t e, uint32_t* first, uint32_t* last);

// The drivers' eye step.
VelkStatus ComputeEyeResults(VelkCompData* results, const VelkGenCompParams* params,
                             const VelkWaveform* waveform, const VelkCrossovers* clock,
                             int32_t unused, uint8_t** sample_bytes, const double* offsets,
                             EyeTraceSlot* non_trans, EyeTraceSlot* trans,
                             VelkEyeHistogram* histogram, VelkHandle* handle);

// The time-domain-CDR road's eye step: no voltage step, margins by
// VelkFIND_MARGINS_TD_CDR_SSC, windows by the time-domain-CDR fold, no
// per-sample bytes (their room stays in the block).
VelkStatus ComputeEyeResultsTDCDR(VelkCompData* results, const VelkGenCompParams* params,
                                  const VelkWaveform* waveform, const VelkCrossovers* clock,
                                  int32_t unused1, int32_t unused2, const void* unused3,
                                  EyeTraceSlot* non_trans, EyeTraceSlot* trans,
                                  VelkEyeHistogram* histogram, VelkHandle* handle);

}  // namespace velk
