// Folding a waveform onto its clock, and the voltage extremes of the
// transition and non-transition samples.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "equalisers/dfe.h"
#include "eyes/eyes.h"
#include "frame/builds.h"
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

float Feedback(const velk::FoldPlan& p, uint64_t entry) {
    if (p.feedback != nullptr) return entry < p.decided ? p.feedback[entry] : 0.0f;
    const VelkCrossovers* clock = p.clock;
    if (clock->psTwoPartData == nullptr || entry >= clock->ulTwoPartCount) return 0.0f;
    return clock->psTwoPartData[entry].fDFEFeedback;
}

// UI i's DFE decision, else the sign of the sample at kc. Inlined: a fold
// that never reads the decision then never loads the sample (a cache miss
// a UI).
[[gnu::always_inline]] inline int8_t Decision(const velk::FoldPlan& p, uint64_t i, int64_t kc) {
    if (p.decisions != nullptr && i < p.decided) return p.decisions[i];
    const VelkCrossovers* clk = p.clock;
    if (clk->psTwoPartData != nullptr && i < clk->ulTwoPartCount)
        return clk->psTwoPartData[i].cDFEDecision;
    return static_cast<int8_t>(p.v[kc] > 0.0f ? 1 : -1);
}

// Checks shared by both folds once the clock is known; fills the sampling
// part of the plan and the capacity.
VelkStatus PlanCommon(const VelkGenCompParams* params, const VelkWaveform* waveform, uint32_t b,
                      uint32_t c, double d, double e, velk::FoldPlan* plan) {
    const double dt = waveform->dSampleInterval;
    const double ui = params->dTargetUI;
    if (!(dt > 0.0) || !std::isfinite(dt) || waveform->pfData == nullptr)
        return Velk_ERR_PARAM_RANGE;
    if (!std::isfinite(d) || !std::isfinite(e) || d > 1.0 || e > 1.0) return Velk_ERR_PARAM_RANGE;
    if (!std::isfinite(ui) || !(ui > 0.0)) return Velk_ERR_PARAM_RANGE;
    const double spu_d = std::trunc(ui / dt + 0.5);
    if (!(spu_d < 1e9)) return Velk_ERR_PARAM_RANGE;
    const int64_t spu = static_cast<int64_t>(spu_d);
    const double w_d = std::trunc((static_cast<double>(c) - b + 1.0) *
                                      (static_cast<double>(spu) + 1.0) * (d + 1.0 + e) +
                                  0.5);
    const uint64_t per_point = plan->with_indices ? 17 : 13;
    const uint64_t w = w_d > 0.0 ? static_cast<uint64_t>(std::min(w_d, 1e18)) : 0;
    if (w > kMaxBlockBytes / per_point) return Velk_ERR_PARAM_RANGE;
    plan->v = waveform->pfData;
    plan->last_sample = static_cast<int64_t>(waveform->ulNumSamples) - 1;
    plan->dt = dt;
    plan->ui = ui;
    plan->spu = spu;
    plan->d = d;
    plan->e = e;
    plan->capacity = w;
    return Velk_SUCCESS;
}

// The arithmetic of one UI's window, before any check.
struct Window {
    double span, a, s, qA, x0, x1;
};

Window UIWindow(const velk::FoldPlan& p, uint64_t i) {
    const double tA = p.t[p.H + i];
    const double tB = p.t[p.H + i + 1];
    const double qA = p.q != nullptr ? p.q[i] : 0.0;
    const double qB = p.q != nullptr ? p.q[i + 1] : 0.0;
    Window w;
    w.span = tB - tA;
    w.a = tA / p.dt;
    w.s = (p.ui + qB - qA) * p.dt / w.span;
    w.qA = qA;
    w.x0 = (-p.d * p.ui - qA) / w.s + w.a;
    w.x1 = ((1.0 + p.e) * p.ui - qA) / w.s + w.a;
    return w;
}

// The rest of a folded UI once its window (k0, k1) is known.
[[gnu::always_inline]] inline void FillUI(const velk::FoldPlan& p, uint64_t i, double a, double s,
                                          double qA, velk::FoldedUI* w) {
    const float* v = p.v;
    const double half = static_cast<double>(p.spu) / 2.0;
    const int64_t kc = std::min(TruncClamped(a + half, 0, p.last_sample), p.last_sample);
    w->v = v;
    w->km = w->k0 + (w->k1 - w->k0) / 2;
    w->a = a;
    w->s = s;
    w->qA = qA;
    w->ui = p.ui;
    w->decision = Decision(p, i, kc);
    w->fb_early = w->fb_late = 0.0f;
    if (p.dfe != nullptr) {
        w->fb_early = Feedback(p, i);
        w->fb_late = (p.order != 0 && p.shift != 0) ? Feedback(p, i + 1) : w->fb_early;
    }
    w->index = static_cast<uint32_t>(p.H + i);
}

// False when UI i is not folded (kind, degenerate span or scale). Without
// `full` only the window (k0, k1) is worked out, which is all a count needs.
template <bool full>
[[gnu::always_inline]] inline bool FinishUI(const velk::FoldPlan& p, uint64_t i, const Window& g,
                                            velk::FoldedUI* w) {
    if (!(g.span > 0.0)) return false;  // a degenerate clock span folds nothing
    if (p.kind != Velk_EYE_ALL_BITS) {
        const bool non_transition = velk::NonTransitionUI(p, i);
        if (p.kind == Velk_EYE_TRANSITION_BITS
                ? non_transition
                : (p.kind != Velk_EYE_NON_TRANSITION_BITS || !non_transition))
            return false;
    }
    if (!(g.s > 0.0) || !std::isfinite(g.s)) return false;
    if (!std::isfinite(g.x0) || !std::isfinite(g.x1)) return false;
    w->k0 = TruncClamped(std::max(g.x0, 0.0), 0, p.last_sample + 1);
    w->k1 =
        TruncClamped(std::min(g.x1, static_cast<double>(p.last_sample)) + 0.5, -1, p.last_sample);
    if constexpr (full) FillUI(p, i, g.a, g.s, g.qA, w);
    return true;
}

bool PlanUI(const velk::FoldPlan& p, uint64_t i, velk::FoldedUI* w) {
    return FinishUI<true>(p, i, UIWindow(p, i), w);
}

using Quad = double __attribute__((vector_size(32)));
using Floats = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));

// Lanes from memory (an out parameter: a wide vector returned by value would
// change the calling convention between the two builds).
template <class V>
[[gnu::always_inline]] inline void LoadLanes(V* v, const void* p) {
    std::memcpy(v, p, sizeof *v);
}

// The windows of UIs i..i+3: UIWindow's operations lane by lane (a span of
// 0 gives infinities here that the checks then refuse, as they do one by one).
struct WindowLanes {
    Quad span, a, s, qA, x0, x1;
};

[[gnu::always_inline]] inline void FourWindowLanes(const velk::FoldPlan& p, uint64_t i,
                                                   WindowLanes* w) {
    const Quad zero{};
    Quad tA, tB, qA = zero, qB = zero;
    LoadLanes(&tA, p.t + p.H + i);
    LoadLanes(&tB, p.t + p.H + i + 1);
    if (p.q != nullptr) {
        LoadLanes(&qA, p.q + i);
        LoadLanes(&qB, p.q + i + 1);
    }
    const double left = -p.d * p.ui, right = (1.0 + p.e) * p.ui;
    const Quad dt = zero + p.dt, ui = zero + p.ui;
    const Quad span = tB - tA;
    const Quad a = tA / dt;
    const Quad s = (ui + qB - qA) * dt / span;
    const Quad x0 = (left - qA) / s + a;
    const Quad x1 = (right - qA) / s + a;
    *w = {span, a, s, qA, x0, x1};
}

[[gnu::always_inline]] inline void FourWindows(const velk::FoldPlan& p, uint64_t i, Window w[4]) {
    WindowLanes l;
    FourWindowLanes(p, i, &l);
    for (int j = 0; j < 4; ++j) w[j] = {l.span[j], l.a[j], l.s[j], l.qA[j], l.x0[j], l.x1[j]};
}

// TruncClamped lane by lane, in place, as a double (exact: the bounds are
// sample numbers). Rounding through 1.5 * 2^52 gives the nearest integer,
// which is then stepped towards zero where it lies beyond the value.
[[gnu::always_inline]] inline void TruncClampedLanes(Quad* x, double lo, double hi) {
    const Quad zero{}, one = zero + 1.0, magic = zero + 6755399441055744.0;
    const Quad lo_v = zero + lo, hi_v = zero + hi;
    Quad v = *x >= lo_v ? *x : lo_v;  // NaN too
    v = v >= hi_v ? hi_v : v;
    const Quad r = (v + magic) - magic;
    const Quad down = r > v ? r - one : r;
    const Quad up = r < v ? r + one : r;
    *x = v >= zero ? down : up;
}

using Mask = int64_t __attribute__((vector_size(32)));

// The all-bit UIs i..i+3, lane by lane: FinishUI's checks (lanes folded in
// *ok) and windows (k0, k1) as selects, so that no branch is taken per UI.
[[gnu::always_inline]] inline void FourSpans(const velk::FoldPlan& p, uint64_t i, WindowLanes* w,
                                             Mask* ok, Quad* k0, Quad* k1) {
    FourWindowLanes(p, i, w);
    const Quad zero{}, inf = zero + std::numeric_limits<double>::infinity();
    const Quad last = zero + static_cast<double>(p.last_sample);
    *ok = (w->span > zero) & (w->s > zero) & (w->s < inf) & (w->x0 > -inf) & (w->x0 < inf) &
          (w->x1 > -inf) & (w->x1 < inf);
    // std::max(x0, 0.0) and std::min(x1, last), operand order kept.
    *k0 = w->x0 < zero ? zero : w->x0;
    *k1 = (last < w->x1 ? last : w->x1) + 0.5;
    TruncClampedLanes(k0, 0.0, static_cast<double>(p.last_sample) + 1.0);
    TruncClampedLanes(k1, -1.0, static_cast<double>(p.last_sample));
}

[[gnu::always_inline]] inline void AddFourCounts(const velk::FoldPlan& p, uint64_t i, Quad* sum) {
    WindowLanes w;
    Mask ok;
    Quad k0, k1;
    FourSpans(p, i, &w, &ok, &k0, &k1);
    const Quad zero{};
    const Quad n = k1 >= k0 ? k1 - k0 + 1.0 : zero;
    *sum += ok ? n : zero;
}

// The points of the plan's UIs first..last (the count the whole fold's block
// is sized by).
[[gnu::always_inline]] inline uint64_t CountBody(const velk::FoldPlan& p, uint64_t first,
                                                 uint64_t last) {
    uint64_t total = 0;
    velk::FoldedUI win;
    uint64_t i = first;
    if (p.kind == Velk_EYE_ALL_BITS) {
        // Whole numbers below 2^53 in every lane: the sums are exact.
        Quad sum{};
        for (; i + 3 <= last; i += 4) AddFourCounts(p, i, &sum);
        total = static_cast<uint64_t>(sum[0] + sum[1] + sum[2] + sum[3]);
    }
    for (Window g[4]; i + 3 <= last; i += 4) {
        FourWindows(p, i, g);
        for (int j = 0; j < 4; ++j)
            if (FinishUI<false>(p, i + j, g[j], &win)) total += win.Points();
    }
    for (; i <= last; ++i)
        if (FinishUI<false>(p, i, UIWindow(p, i), &win)) total += win.Points();
    return total;
}

// Writes the UI's `n` points at the start of the arrays, four at a time into
// all four arrays: the positions by the same operations as FoldedUI::X lane
// by lane, the voltages less the feedback of each lane's side of the
// window's middle (the same subtraction as FoldedUI::Y). Whole steps of four
// run up to `vector_end` (n rounded up where the arrays and the samples have
// room past the UI: the next UI overwrites those points, and every UI then
// takes the same number of steps, which the branch predictor likes), the
// rest one by one.
[[gnu::always_inline]] inline void WriteUIBody(const velk::FoldedUI& w, uint64_t n,
                                               uint64_t vector_end, double* px, float* py,
                                               uint32_t* pidx, int8_t* pdec) {
    const Quad a{w.a, w.a, w.a, w.a}, s{w.s, w.s, w.s, w.s}, q{w.qA, w.qA, w.qA, w.qA},
        ui{w.ui, w.ui, w.ui, w.ui}, four{4.0, 4.0, 4.0, 4.0};
    // Sample numbers are exact in a double, so counting up by one is too.
    const double k0 = static_cast<double>(w.k0);
    Quad k{k0, k0 + 1.0, k0 + 2.0, k0 + 3.0};
    const float* v = w.v + w.k0;
    // Lane j takes the late feedback when j > km - k0.
    const int32_t split = static_cast<int32_t>(std::min<int64_t>(w.km - w.k0, INT32_MAX - 8));
    Ints lane{0, 1, 2, 3};
    const Ints four_lanes{4, 4, 4, 4}, split_v{split, split, split, split};
    const Floats early{w.fb_early, w.fb_early, w.fb_early, w.fb_early},
        late{w.fb_late, w.fb_late, w.fb_late, w.fb_late};
    const uint32_t u = w.index;
    const Ints index{static_cast<int32_t>(u), static_cast<int32_t>(u), static_cast<int32_t>(u),
                     static_cast<int32_t>(u)};
    uint32_t decisions;
    std::memset(&decisions, static_cast<unsigned char>(w.decision), sizeof decisions);
    uint64_t j = 0;
    for (; j < vector_end; j += 4, k += four, lane += four_lanes) {
        const Quad x = ((k - a) * s + q) / ui;
        std::memcpy(px + j, &x, sizeof x);
        Floats y;
        LoadLanes(&y, v + j);
        y -= lane > split_v ? late : early;
        std::memcpy(py + j, &y, sizeof y);
        if (pidx != nullptr) std::memcpy(pidx + j, &index, sizeof index);
        std::memcpy(pdec + j, &decisions, sizeof decisions);
    }
    for (; j < n; ++j) {
        const double kj = k0 + static_cast<double>(j);
        px[j] = ((kj - w.a) * w.s + w.qA) / w.ui;
        py[j] = v[j] - (static_cast<int64_t>(j) > w.km - w.k0 ? w.fb_late : w.fb_early);
        if (pidx != nullptr) pidx[j] = u;
        pdec[j] = w.decision;
    }
}

struct Arrays {
    double* x;
    float* y;
    uint32_t* idx;  // null: no indices
    int8_t* dec;
};

// Writes a folded UI into the arrays at `*count`; false when it does not fit
// in `room` (its points in *need, nothing written).
[[gnu::always_inline]] inline bool WriteOne(const velk::FoldPlan& p, const velk::FoldedUI& win,
                                            uint64_t room, const Arrays& out, uint64_t* count,
                                            uint64_t* need) {
    const uint64_t n = win.Points();
    const uint64_t c = *count;
    if (n > room - c) {
        *need = n;
        return false;
    }
    const uint64_t up = (n + 3) & ~uint64_t{3};
    const bool spill = up <= room - c && win.k0 + static_cast<int64_t>(up) <= p.last_sample + 1;
    WriteUIBody(win, n, spill ? up : n & ~uint64_t{3}, out.x + c, out.y + c,
                out.idx != nullptr ? out.idx + c : nullptr, out.dec + c);
    *count = c + n;
    return true;
}

// UIs *next..last of the plan into arrays of `room` points, up to the first
// UI that does not fit (left in *next, its points in *need; 0 when every UI
// was folded); the points written.
[[gnu::always_inline]] inline uint64_t FoldBody(const velk::FoldPlan& p, uint64_t* next,
                                                uint64_t last, uint64_t room, const Arrays& out,
                                                uint64_t* need) {
    uint64_t count = 0;
    uint64_t i = *next;
    *need = 0;
    velk::FoldedUI win;
    if (p.kind == Velk_EYE_ALL_BITS) {
        for (; i + 3 <= last; i += 4) {
            WindowLanes w;
            Mask ok;
            Quad k0, k1;
            FourSpans(p, i, &w, &ok, &k0, &k1);
            for (int j = 0; j < 4; ++j) {
                if (ok[j] == 0) continue;
                win.k0 = static_cast<int64_t>(k0[j]);
                win.k1 = static_cast<int64_t>(k1[j]);
                FillUI(p, i + j, w.a[j], w.s[j], w.qA[j], &win);
                if (!WriteOne(p, win, room, out, &count, need)) {
                    *next = i + j;
                    return count;
                }
            }
        }
    }
    for (Window g[4]; i + 3 <= last; i += 4) {
        FourWindows(p, i, g);
        for (int j = 0; j < 4; ++j) {
            if (!FinishUI<true>(p, i + j, g[j], &win)) continue;
            if (!WriteOne(p, win, room, out, &count, need)) {
                *next = i + j;
                return count;
            }
        }
    }
    for (; i <= last; ++i) {
        if (!FinishUI<true>(p, i, UIWindow(p, i), &win)) continue;
        if (!WriteOne(p, win, room, out, &count, need)) break;
    }
    *next = i;
    return count;
}

// Both kernels in every build of the dispatch, the same operations in each
// build's registers (see frame/builds.h).
#define FOLD_BUILD(build, target)                                                           \
    target uint64_t Count_##build(const velk::FoldPlan& p, uint64_t first, uint64_t last) { \
        return CountBody(p, first, last);                                                   \
    }                                                                                       \
    target uint64_t Fold_##build(const velk::FoldPlan& p, uint64_t* next, uint64_t last,    \
                                 uint64_t room, const Arrays& out, uint64_t* need) {        \
        return FoldBody(p, next, last, room, out, need);                                    \
    }
VELK_EACH_BUILD(FOLD_BUILD)
#undef FOLD_BUILD

struct Kernels {
    uint64_t (*count)(const velk::FoldPlan&, uint64_t, uint64_t);
    uint64_t (*fold)(const velk::FoldPlan&, uint64_t*, uint64_t, uint64_t, const Arrays&,
                     uint64_t*);
};

#define FOLD_ENTRY(build, target) Kernels{&Count_##build, &Fold_##build},
constexpr Kernels kKernels[qmx::kBuildCount] = {VELK_EACH_BUILD(FOLD_ENTRY)};
#undef FOLD_ENTRY

const Kernels& Current() { return velk::CurrentBuild(kKernels); }

using velk::LastUI;

bool Empty(const velk::FoldPlan& p) {
    return p.i0 > p.i1 || uint64_t{p.H} + p.i0 + 1 >= p.edges || p.capacity == 0;
}

// Points the plan's UIs yield. The capacity formula allows spu + 1 per UI,
// but a window takes the sample before its start and rounds its end up, so
// about every other UI yields spu + 2, and a clock slower than the target UI
// more still: sized by the formula alone, the fold would drop its last UIs.
uint64_t CountPoints(const velk::FoldPlan& p) {
    if (Empty(p)) return 0;
    return Current().count(p, p.i0, LastUI(p));
}

// The voltage extremes of transition and non-transition samples (a sample
// whose product with the one a UI earlier is negative), each the first
// sample that reaches it, and the rail violations of each kind.
enum { kTransMax, kTransMin, kNonTransMax, kNonTransMin };

struct Extremes {
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int64_t at[4] = {-1, -1, -1, -1};
    int64_t violations[2] = {0, 0};  // transition, non-transition
};

using Lanes = float __attribute__((vector_size(16)));
using Masks = int32_t __attribute__((vector_size(16)));

Lanes Load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Lanes Broadcast(float f) { return Lanes{f, f, f, f}; }

struct Rails {
    Lanes trans_high, trans_low, non_high, non_low;
};

// What four samples offer each extreme: the value where it qualifies, else 0
// (every extreme starts at 0 and only moves away from it); and their rail
// violations. NaN samples and NaN products qualify nowhere, as in a plain
// comparison.
void Classify(Lanes x, Lanes previous, const Rails& r, Lanes out[4], Masks* trans_viol,
              Masks* non_viol) {
    const Lanes zero{};
    const Masks transition = x * previous < zero;
    const Masks non_transition = ~transition;
    const Masks positive = x > zero;
    const Masks negative = x < zero;
    out[kTransMax] = (transition & positive) ? x : zero;
    out[kTransMin] = (transition & negative) ? x : zero;
    out[kNonTransMax] = (non_transition & positive) ? x : zero;
    out[kNonTransMin] = (non_transition & negative) ? x : zero;
    const Masks high = positive & (x > r.trans_high);
    const Masks low = ~positive & (x < r.trans_low);
    const Masks non_high = positive & (x > r.non_high);
    const Masks non_low = ~positive & (x < r.non_low);
    *trans_viol = transition & (high | low);
    *non_viol = non_transition & (non_high | non_low);
}

// Sample k alone (lane 0), for the samples outside whole blocks and to find
// the first sample of a block that holds an extreme.
void ClassifyOne(const float* v, int64_t k, int64_t spu, const Rails& r, float out[4], bool* tv,
                 bool* nv) {
    Lanes o[4];
    Masks t, n;
    Classify(Lanes{v[k]}, Lanes{v[k - spu]}, r, o, &t, &n);
    for (int j = 0; j < 4; ++j) out[j] = o[j][0];
    *tv = t[0] != 0;
    *nv = n[0] != 0;
}

bool Beyond(int j, float a, float b) {
    return (j == kTransMax || j == kNonTransMax) ? a > b : a < b;
}

// One pass over k_begin..k_end in blocks of four-lane steps; a block that
// beats an extreme is remembered and searched again for its first sample at
// the end, so the result is that of the plain sample-by-sample scan.
Extremes ScanVoltages(const float* v, int64_t k_begin, int64_t k_end, int64_t spu,
                      const VelkGenCompParams* params) {
    const Rails r{Broadcast(params->fTransitionHighVoltageRail),
                  Broadcast(params->fTransitionLowVoltageRail),
                  Broadcast(params->fNonTransitionHighVoltageRail),
                  Broadcast(params->NonTransitionLowVoltageRail)};
    constexpr int64_t kBlock = 1024;
    Extremes x;
    int64_t block_of[4] = {-1, -1, -1, -1};
    int64_t k = k_begin;
    for (; k + kBlock <= k_end + 1; k += kBlock) {
        Lanes best[4] = {};
        Masks tv{}, nv{};
        for (int64_t j = k; j < k + kBlock; j += 4) {
            Lanes o[4];
            Masks t, n;
            Classify(Load(v + j), Load(v + j - spu), r, o, &t, &n);
            best[kTransMax] = o[kTransMax] > best[kTransMax] ? o[kTransMax] : best[kTransMax];
            best[kNonTransMax] =
                o[kNonTransMax] > best[kNonTransMax] ? o[kNonTransMax] : best[kNonTransMax];
            best[kTransMin] = o[kTransMin] < best[kTransMin] ? o[kTransMin] : best[kTransMin];
            best[kNonTransMin] =
                o[kNonTransMin] < best[kNonTransMin] ? o[kNonTransMin] : best[kNonTransMin];
            tv -= t;
            nv -= n;
        }
        for (int lane = 0; lane < 4; ++lane) {
            x.violations[0] += tv[lane];
            x.violations[1] += nv[lane];
            for (int j = 0; j < 4; ++j)
                if (Beyond(j, best[j][lane], x.value[j]))
                    x.value[j] = best[j][lane], block_of[j] = k;
        }
    }
    for (int j = 0; j < 4; ++j) {
        if (block_of[j] < 0) continue;
        for (int64_t i = block_of[j]; i < block_of[j] + kBlock; ++i) {
            float o[4];
            bool t, n;
            ClassifyOne(v, i, spu, r, o, &t, &n);
            if (o[j] == x.value[j]) {
                x.at[j] = i;
                break;
            }
        }
    }
    for (; k <= k_end; ++k) {
        float o[4];
        bool t, n;
        ClassifyOne(v, k, spu, r, o, &t, &n);
        x.violations[0] += t;
        x.violations[1] += n;
        for (int j = 0; j < 4; ++j)
            if (Beyond(j, o[j], x.value[j])) x.value[j] = o[j], x.at[j] = k;
    }
    return x;
}

}  // namespace

namespace velk {

VelkStatus PlanFold(VelkEyeKind kind, int32_t with_indices, const VelkGenCompParams* params,
                    const VelkWaveform* waveform, uint32_t b, uint32_t c,
                    const VelkCrossovers* clock, uint32_t H, const double* offsets, double d,
                    double e, FoldPlan* plan) {
    FoldPlan p;
    p.kind = kind;
    p.with_indices = with_indices != 0;
    p.clock = clock;
    p.H = H;
    p.q = offsets;
    p.dfe = params->psDFEFilterParams;
    if (p.dfe != nullptr) {
        p.order = params->iDFEOrderOfOperation;
        p.shift = p.dfe->iDFEHeightShiftLocation;
        if (p.dfe->iDFEEyeHeightClock == 0) {
            p.clock = p.dfe->psDFEClock;
            if (p.clock == nullptr || p.clock->ulNumCrossovers == 0) return Velk_ERR_PARAM_RANGE;
            p.H = 0;
            c = std::min(c, p.clock->ulNumCrossovers - 1);
            if (p.dfe->pdDFEClockOffsets != nullptr) p.q = p.dfe->pdDFEClockOffsets;
        }
    }
    if (p.clock == nullptr || p.q == nullptr || p.clock->pdCrossoverTimes == nullptr)
        return Velk_ERR_PARAM_RANGE;
    if (p.clock->psTwoPartData == nullptr)
        if (const DfeDecisions* lent = LentDfeDecisions(p.clock); lent != nullptr) {
            p.decisions = lent->decision;
            p.feedback = lent->feedback;
            p.decided = lent->count;
        }
    p.t = p.clock->pdCrossoverTimes;
    p.edges = p.clock->ulNumCrossovers;
    if (p.H >= p.edges || b >= c || c >= p.edges || waveform->ulNumSamples == 0)
        return Velk_ERR_PARAM_RANGE;
    const VelkStatus st = PlanCommon(params, waveform, b, c, d, e, &p);
    if (st != Velk_SUCCESS) return st;
    p.i0 = std::max(b, p.H) - p.H;
    p.i1 = std::max(c, p.H) - p.H;
    *plan = p;
    return Velk_SUCCESS;
}

VelkStatus PlanFoldTDCDR(VelkEyeKind kind, int32_t with_indices, const VelkGenCompParams* params,
                         const VelkWaveform* waveform, uint32_t b, uint32_t c,
                         const VelkCrossovers* clock, double d, double e, FoldPlan* plan) {
    FoldPlan p;
    p.kind = kind;
    p.with_indices = with_indices != 0;
    p.clock = clock;
    if (clock == nullptr || clock->pdCrossoverTimes == nullptr) return Velk_ERR_PARAM_RANGE;
    p.t = clock->pdCrossoverTimes;
    p.edges = clock->ulNumCrossovers;
    if (c >= p.edges || waveform->ulNumSamples == 0) return Velk_ERR_PARAM_RANGE;
    // A first edge above the last gives an empty diagram, not a refusal.
    const VelkStatus st = PlanCommon(params, waveform, b, std::max(b, c), d, e, &p);
    if (st != Velk_SUCCESS) return st;
    if (b > c) p.capacity = 0;
    p.i0 = b;
    p.i1 = c;
    *plan = p;
    return Velk_SUCCESS;
}

VelkStatus FoldWhole(const FoldPlan& p, EyeTraceSlot* slot, VelkHandle* handle) {
    const uint64_t per_point = p.with_indices ? 17 : 13;
    const uint64_t points = CountPoints(p);
    const uint64_t w = std::max(p.capacity, points);
    if (w > kMaxBlockBytes / per_point) return Velk_ERR_PARAM_RANGE;
    void* block = nullptr;
    // A block of at least one point, so that an empty diagram still owns one.
    const uint64_t room = std::max<uint64_t>(w, 1);
    const VelkHandle h = AllocateBlock(0, room, per_point, &block);
    if (h == 0) return Velk_ERR_MEMORY;
    auto* bytes = static_cast<unsigned char*>(block);
    double* px = reinterpret_cast<double*>(bytes);
    float* py = reinterpret_cast<float*>(bytes + 8 * room);
    uint32_t* pidx = p.with_indices ? reinterpret_cast<uint32_t*>(bytes + 12 * room) : nullptr;
    int8_t* pdec = reinterpret_cast<int8_t*>(bytes + (p.with_indices ? 16 : 12) * room);
    // Only the part written: the transition and non-transition eyes' blocks
    // are mostly left unused.
    velk::PrefaultForWrite(px, points * sizeof *px);
    velk::PrefaultForWrite(py, points * sizeof *py);
    if (pidx != nullptr) velk::PrefaultForWrite(pidx, points * sizeof *pidx);
    velk::PrefaultForWrite(pdec, points * sizeof *pdec);
    // The block holds every point, so the fold runs to the last UI.
    uint64_t next = p.i0, need = 0;
    const uint64_t count =
        Empty(p) ? 0 : Current().fold(p, &next, LastUI(p), w, {px, py, pidx, pdec}, &need);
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

bool NonTransitionUI(const FoldPlan& p, uint64_t i) {
    const double a = p.t[p.H + i] / p.dt;
    const double half = static_cast<double>(p.spu) / 2.0;
    const int64_t kc = std::min(TruncClamped(a + half, 0, p.last_sample), p.last_sample);
    const int64_t kp = TruncClamped(a - half, 0, p.last_sample);
    return p.v[kc] * p.v[kp] > 0.0f;
}

uint64_t LastUI(const FoldPlan& p) {
    if (p.i0 > p.i1 || uint64_t{p.H} + p.i0 + 1 >= p.edges) return 0;
    return std::min<uint64_t>(p.i1, p.edges - p.H - 2);
}

FoldWalk::FoldWalk(const FoldPlan& plan) : plan_(plan) {
    if (!Empty(plan)) next_ = plan.i0, last_ = LastUI(plan);
}

bool FoldWalk::Next(FoldedUI* ui) {
    while (next_ <= last_)
        if (PlanUI(plan_, next_++, ui)) return true;
    return false;
}

VelkStatus SingleDiagram(bool td_cdr, VelkEyeKind kind, int32_t with_indices,
                         const VelkGenCompParams* params, const VelkWaveform* waveform, uint32_t b,
                         uint32_t c, const VelkCrossovers* clock, uint32_t H,
                         const double* offsets, double d, double e, EyeTraceSlot* slot,
                         VelkHandle* handle) {
    FoldPlan plan;
    const VelkStatus st =
        td_cdr ? PlanFoldTDCDR(kind, with_indices, params, waveform, b, c, clock, d, e, &plan)
               : PlanFold(kind, with_indices, params, waveform, b, c, clock, H, offsets, d, e,
                          &plan);
    if (st != Velk_SUCCESS) return st;
    return FoldWhole(plan, slot, handle);
}

}  // namespace velk

extern "C" {

VELK_API VelkStatus Velk_SINGLE_DIAGRAM(VelkEyeKind kind, int32_t with_indices,
                                        const VelkGenCompParams* params,
                                        const VelkWaveform* waveform, uint32_t b, uint32_t c,
                                        const VelkCrossovers* clock, uint32_t H,
                                        const double* offsets, double d, double e,
                                        EyeTraceSlot* slot, VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (params == nullptr || waveform == nullptr || slot == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    return velk::SingleDiagram(false, kind, with_indices, params, waveform, b, c, clock, H,
                               offsets, d, e, slot, handle);
}

VELK_API VelkStatus Velk_SINGLE_DIAGRAM_TD_CDR_SSC(VelkEyeKind kind, int32_t with_indices,
                                                   const VelkGenCompParams* params,
                                                   const VelkWaveform* waveform, uint32_t b,
                                                   uint32_t c, const VelkCrossovers* clock,
                                                   double d, double e, EyeTraceSlot* slot,
                                                   VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (params == nullptr || waveform == nullptr || slot == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    return velk::SingleDiagram(true, kind, with_indices, params, waveform, b, c, clock, 0, nullptr,
                               d, e, slot, handle);
}

VELK_API VelkStatus64 VelkFIND_VOLTAGES(const VelkWaveform* waveform, const VelkCrossovers* clock,
                                        uint32_t first, uint32_t last,
                                        const VelkGenCompParams* params, VelkCompData* results) {
    const velk::ExportCall export_call;
    if (waveform == nullptr || clock == nullptr || params == nullptr || results == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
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

    const Extremes x = ScanVoltages(waveform->pfData, k_begin, k_end, spu, params);
    // UI of an extreme: the edge before the first edge past it, within first..last.
    auto ui_of = [&](int64_t k) -> int32_t {
        if (k < 0) return 0;
        const double when = static_cast<double>(k) * dt;
        const double* it = std::upper_bound(t + first, t + last + 1, when);
        if (it == t + last + 1) return 0;
        return static_cast<int32_t>(it - t) - 1;
    };
    results->iTransRailViolations = static_cast<int32_t>(x.violations[0]);
    results->fMinTransVoltage = x.value[kTransMin];
    results->iMinTransVoltageUI = ui_of(x.at[kTransMin]);
    results->fMaxTransVoltage = x.value[kTransMax];
    results->iMaxTransVoltageUI = ui_of(x.at[kTransMax]);
    results->iNonTransRailViolations = static_cast<int32_t>(x.violations[1]);
    results->fMinNonTransVoltage = x.value[kNonTransMin];
    results->iMinNonTransVoltageUI = ui_of(x.at[kNonTransMin]);
    results->fMaxNonTransVoltage = x.value[kNonTransMax];
    results->iMaxNonTransVoltageUI = ui_of(x.at[kNonTransMax]);
    return Velk_SUCCESS;
}

}  // extern "C"
