// Time-domain clock recovery: the record at 10 points per UI, blocks of 32 UI
// upsampled to 100 points per UI, the DFE taps and Vref adapted and the
// sampling position stepped between blocks.
#include "equalisers/cdr_adapt.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "frame/frame.h"
#include "frame/results.h"
#include "qmx/stats.h"
#include "velk/crossings.h"
#include "velk/jitter.h"

namespace velk {
namespace {

constexpr int kBlockPoints10 = 380;      // plain block: 38 UI at 10 points per UI
constexpr int kBlockStride10 = 320;      // 32 UI
constexpr int kWindowPoints10 = 6320;    // windowed block: 632 UI
constexpr int kWindowLead10 = 3000;      // windows lead the block by 300 UI from block 10 on
constexpr int kRunPoints = 4200;         // upsampled points a block's run spans
constexpr int kUpsampleHalf = 4;         // the 8-tap upsampler's half length
constexpr uint32_t kSparePositions = 2;  // the start position and one spare

struct ResamplerDeleter {
    void operator()(qmx_resampler* r) const { qmx_resampler_destroy(r); }
};
using Resampler = std::unique_ptr<qmx_resampler, ResamplerDeleter>;

bool g_whole_windows = false;

VelkStatus CreateUpsampler(Resampler* r) {
    qmx_resampler* raw = nullptr;
    const qmx_status st = qmx_resampler_create(&raw, 1, 10, 8, 1.0f, 9.0f, 2);
    if (st == qmxStsMemAllocErr) return Velk_ERR_MEMORY;
    if (st != qmxStsNoErr) return PrimitiveFailure(st);
    r->reset(raw);
    return Velk_SUCCESS;
}

// Outputs [first, first + count) of the 1-to-10 upsampling of src[0 .. len-1]
// into dst (room for count + 10 (2H + 1) values), bit for bit those of one
// run over the whole block: only the input the outputs read is passed, and
// the block's own edges stay where they are.
VelkStatus UpsampleSlice(const qmx_resampler* r, const float* src, int64_t len, int64_t first,
                         int64_t count, float* dst, const float** out) {
    const int64_t e = first / 10;
    const int64_t a = std::max<int64_t>(0, e - kUpsampleHalf);
    const int64_t b = std::min<int64_t>(len, (first + count - 1) / 10 + kUpsampleHalf + 1);
    double time = static_cast<double>(e - a);
    int n = 0;
    const qmx_status st =
        qmx_resample_f32(r, src + a, static_cast<int>(b - a), dst, 1.0f, &time, &n);
    if (st != qmxStsNoErr) return PrimitiveFailure(st);
    *out = dst + (first - 10 * e);
    return Velk_SUCCESS;
}

// The record resampled by p/q to 10 points per UI; after a failure p and q
// are divided by 10 and tried again, 22 attempts in all.
VelkStatus ResampleRecord(const float* x, uint32_t n, int64_t p, int64_t q, float** r,
                          OwnedHandle* handle, uint32_t* count, double* correction) {
    VelkStatus st = Velk_ERR_COMPUTATION;
    for (int attempt = 0; attempt < 22; ++attempt) {
        st = ResampleByRatio(x, n, q, p, nullptr, r, handle->out(), count);
        if (st == Velk_SUCCESS) {
            // The capacity is exact, so R never falls short of it and no
            // shift of the final position is owed.
            *correction = 0.0;
            return st;
        }
        p /= 10;
        q /= 10;
    }
    return st;
}

float StartVref(const VelkWaveform* w) {
    float lo = 0.0f, hi = 0.0f;
    qmx_min_max_f32(w->pfData, static_cast<int>(w->ulNumSamples), &lo, &hi);
    return 0.5f * std::max(std::fabs(lo), std::fabs(hi));
}

// The traces of a run with iterations: the block's own arrays when they are
// long enough for the run, else new ones (old ones released).
struct Traces {
    float* vref = nullptr;
    float* tap = nullptr;
    float* location = nullptr;
    OwnedHandle local[3];  // when there is no block
};

VelkStatus PrepareTraces(VelkCDRAdaptBlock* block, uint32_t blocks, Traces* t) {
    if (block == nullptr) {
        VelkStatus st = AllocateArray(blocks, &t->vref, t->local[0].out());
        if (st == Velk_SUCCESS) st = AllocateArray(blocks, &t->tap, t->local[1].out());
        if (st == Velk_SUCCESS) st = AllocateArray(blocks, &t->location, t->local[2].out());
        return st;
    }
    const bool covers = block->ulIterations >= blocks;
    struct Slot {
        float** array;
        VelkHandle* handle;
    } slots[3] = {{&block->pfVrefTrace, &block->hVrefTrace},
                  {&block->pfDFETapTrace, &block->hDFETapTrace},
                  {&block->pfSampleLocationTrace, &block->hSampleLocationTrace}};
    for (Slot& s : slots) {
        if (*s.handle != 0 && covers && *s.array != nullptr) continue;
        if (*s.handle != 0) Velk_HANDLE_FREE(*s.handle);
        *s.handle = 0;
        *s.array = nullptr;
        float* a = nullptr;
        VelkHandle h = 0;
        if (AllocateArray(blocks, &a, &h) != Velk_SUCCESS) return Velk_ERR_MEMORY;
        *s.array = a;
        *s.handle = h;
    }
    // Until the run ends, the block claims no more than the arrays it holds.
    block->ulIterations = std::max(block->ulIterations, blocks);
    t->vref = block->pfVrefTrace;
    t->tap = block->pfDFETapTrace;
    t->location = block->pfSampleLocationTrace;
    return Velk_SUCCESS;
}

void ReleaseTraces(VelkCDRAdaptBlock* block) {
    for (VelkHandle* h : {&block->hVrefTrace, &block->hDFETapTrace, &block->hSampleLocationTrace})
        if (*h != 0) Velk_HANDLE_FREE(std::exchange(*h, 0));
    block->pfVrefTrace = block->pfDFETapTrace = block->pfSampleLocationTrace = nullptr;
}

float MeanOfLast(const float* v, uint32_t blocks, uint32_t n) {
    n = std::clamp<uint32_t>(n, 1, blocks);
    double s = 0.0;
    for (uint32_t i = blocks - n; i < blocks; ++i) s += v[i];
    return static_cast<float>(s / n);
}

uint32_t FinalCount(float percent, uint32_t blocks) {
    if (percent <= 0.0f) return 1;
    const float n = percent / 100.0f * static_cast<float>(blocks);
    return n >= 1.0f ? static_cast<uint32_t>(n) : 1u;
}

// Precisions and gains are powers of two in single precision, and every
// quantised value passes through an integer: settings past these ranges
// turn them into infinities and NaN.
constexpr int32_t kMaxBits = 30;

// Every count, bit and step setting within the range the run's arithmetic
// holds, each refusal naming its setting.
VelkStatus CheckSettings(const CdrAdaptArgs& a, bool windowed) {
    const struct {
        const char* field;
        int32_t value;
        bool read;
    } bits[] = {
        {"iPhaseDetectorPrecisionBits", a.phase_precision_bits, true},
        {"iPhaseDetectorProportionalBits", a.phase_proportional_bits, true},
        {"iPhaseDetectorIntegralBits", a.phase_integral_bits, windowed},
        {"iDFEPrecisionBits", a.dfe_precision_bits, true},
        {"iDFEProportionalBits", a.dfe_proportional_bits, true},
        {"iVrefPrecisionBits", a.vref_precision_bits, true},
        {"iVrefProportionalBits", a.vref_proportional_bits, true},
    };
    for (const auto& b : bits) {
        if (!b.read) continue;
        const VelkStatus st = CheckSetting(b.field, b.value, 0, kMaxBits);
        if (st != Velk_SUCCESS) return st;
    }
    VelkStatus st = CheckSetting("iCDRIterations", a.iterations, windowed ? 0 : 1, INT32_MAX);
    if (st == Velk_SUCCESS) st = CheckSetting("iCDRGainReduction", a.gain_reduction, 0, INT32_MAX);
    if (st == Velk_SUCCESS)
        st = CheckSetting("fCDRFinalPercentNiters", a.final_percent, 0.0, 100.0);
    if (st == Velk_SUCCESS) st = CheckSetting("iDFETapCount", a.taps_count, 1, VELK_DFE_MAX_TAPS);
    return st;
}

// The arguments and outputs a run refuses. A zero run (windowed, no
// iterations) starts from the caller's position, and one without margins
// from the caller's taps and Vref too.
VelkStatus CheckRun(const VelkWaveform* w, const CdrAdaptArgs& a, const CdrAdaptOutputs& o,
                    bool windowed) {
    if (w == nullptr || w->pfData == nullptr || a.start_taps == nullptr ||
        (a.clamp != 0 && (a.tap_min == nullptr || a.tap_max == nullptr)))
        return Velk_ERR_PARAM_INVALID;
    VelkStatus st = CheckSettings(a, windowed);
    if (st != Velk_SUCCESS) return st;
    const double dt = w->dSampleInterval, ui = a.unit_interval;
    if (!(dt > 0.0) || !(ui > 0.0) || !std::isfinite(ui) || !std::isfinite(dt) ||
        w->ulNumSamples < 2)
        return Velk_ERR_PARAM_RANGE;
    const bool zero_run = windowed && a.iterations == 0;
    const bool bare_zero_run = zero_run && a.margins == 0;
    if (bare_zero_run && (o.taps == nullptr || o.vref == nullptr)) return Velk_ERR_PARAM_INVALID;
    if (zero_run &&
        (o.position == nullptr || o.positions == nullptr || o.positions_handle == nullptr))
        return Velk_ERR_PARAM_INVALID;
    if (!zero_run && (o.position == nullptr || o.taps == nullptr)) return Velk_ERR_PARAM_INVALID;
    // The zero run's start is truncated to a column.
    if (zero_run &&
        (st = CheckSetting("start position", *o.position, INT32_MIN, INT32_MAX)) != Velk_SUCCESS)
        return st;
    return Velk_SUCCESS;
}

// The record R at 10 points per UI; the plain road resamples only the part
// its blocks read.
VelkStatus ResampleTo10PerUi(const VelkWaveform* w, const CdrAdaptArgs& a, const CdrAdaptOutputs& o,
                             bool windowed, float** r, OwnedHandle* r_handle, uint32_t* r_count,
                             double* correction) {
    const double dt = w->dSampleInterval, ui = a.unit_interval;
    const double s = ui / dt;
    int64_t p = 0, q = 0;
    if (!ToIntegerRatePair(dt, ui / 10.0, &p, &q)) return Velk_ERR_PARAM_RANGE;
    uint32_t n_in = w->ulNumSamples;
    if (!windowed) {
        const double wanted = std::trunc(1.3333333333333333 * s * 32.0 * a.iterations);
        if (wanted < n_in) n_in = static_cast<uint32_t>(wanted);
    }
    const VelkStatus st = ResampleRecord(w->pfData, n_in, p, q, r, r_handle, r_count, correction);
    if (st != Velk_SUCCESS) return st;
    if (o.unit_interval != nullptr) *o.unit_interval = 10.0 * dt * double(q) / double(p);
    return Velk_SUCCESS;
}

// The phase detector's start: the zero run's given position, else the
// mode's own.
CDRPhaseState StartPhase(const CdrAdaptArgs& a, const CdrAdaptOutputs& o, bool zero_run) {
    CDRPhaseState ph{};
    ph.mode = a.order_of_operation == 3 ? 1 : 2;
    ph.position = zero_run ? static_cast<int32_t>(*o.position) : (ph.mode == 1 ? 80 : 50);
    ph.quantised = static_cast<float>(ph.position);
    ph.precision_bits = a.phase_precision_bits;
    ph.proportional_bits = a.phase_proportional_bits;
    ph.integral_bits = a.phase_integral_bits;
    ph.columns = kCdrColumns;
    ph.gain_reduction = a.gain_reduction;
    return ph;
}

// The upsampler and its output buffer: a block's points on the plain road,
// a window's slice (or the whole window) on the windowed one.
VelkStatus PrepareUpsampling(bool windowed, bool whole, Resampler* up, float** u_buf,
                             OwnedHandle* u_handle) {
    VelkStatus st = CreateUpsampler(up);
    if (st != Velk_SUCCESS) return windowed ? Velk_ERR_COMPUTATION : st;
    const int64_t slice = whole ? 10 * kWindowPoints10 : kRunPoints;
    const int64_t u_room =
        windowed ? slice + 10 * (2 * kUpsampleHalf + 2) + 10 : 10 * kBlockPoints10 + 10;
    return AllocateArray(u_room, u_buf, u_handle->out());
}

// The plain road's block b: its 38 UI upsampled whole, read from the
// sampling position.
VelkStatus UpsampleBlock(const qmx_resampler* up, const float* r, uint32_t b, int32_t position,
                         float* u_buf, const float** run) {
    double time = 0.0;
    int n = 0;
    const qmx_status qs = qmx_resample_f32(up, r + int64_t{kBlockStride10} * b, kBlockPoints10,
                                           u_buf, 1.0f, &time, &n);
    const VelkStatus st = qs == qmxStsNoErr ? Velk_SUCCESS : PrimitiveFailure(qs);
    *run = u_buf + position + 99;
    return st;
}

enum class WindowEnd { none, record_end, clock_lost };

// The windowed road's block b: its window of 632 UI (leading the block by
// 300 UI from block 10 on) upsampled around the sampling position. A window
// past the record's end ends the run; a position that leaves the upsampled
// span loses the clock.
VelkStatus UpsampleWindow(const qmx_resampler* up, const float* r, uint32_t r_count, uint32_t b,
                          int32_t position, bool whole, float* u_buf, const float** run,
                          WindowEnd* end) {
    const int64_t lead = int64_t{kBlockStride10} * b > kWindowLead10 ? 1 : 0;
    const int64_t nominal = int64_t{kBlockStride10} * b - kWindowLead10 * lead;
    // A spread carries the data hundreds of UIs off the nominal grid over a
    // long record, past the window: the window then moves with the position
    // by whole UIs. The slice it upsamples is the same wherever the window
    // lies around it; a position the window holds keeps it where it was.
    const auto holds = [&](int64_t at) {
        return at >= 0 && at + kRunPoints <= 10 * kWindowPoints10 - 1;
    };
    int64_t whole_uis = 0;
    if (!holds(position + 99 + 30000 * lead)) {
        whole_uis = position >= 0 ? position / 100 : -((99 - int64_t{position}) / 100);
        whole_uis = std::max(whole_uis, -nominal / 10);
    }
    const int64_t w0 = nominal + 10 * whole_uis;
    if (w0 + kWindowPoints10 > r_count) {
        *end = WindowEnd::record_end;
        return Velk_SUCCESS;
    }
    const int64_t start = position - 100 * whole_uis + 99 + 30000 * lead;
    if (!holds(start)) {
        *end = WindowEnd::clock_lost;
        return Velk_SUCCESS;
    }
    // The whole window is the slice of all its points.
    const int64_t slice = whole ? 10 * kWindowPoints10 : kRunPoints;
    const VelkStatus st =
        UpsampleSlice(up, r + w0, kWindowPoints10, whole ? 0 : start, slice, u_buf, run);
    if (whole) *run += start;
    return st;
}

struct Margins {
    float* left;
    float* right;
    float* top;
    float* bottom;
};

// One block's adaptation: the DFE taps and Vref from its decision samples,
// the sampling position stepped by the mode's (and road's) rule, and the
// eye margins once the run has settled.
void AdaptBlock(uint32_t b, const float* run, bool windowed, int32_t margins,
                const DFEAdaptSettings& cfg, CDRBlock* block, DFEAdaptState* state,
                CDRPhaseState* ph, const Margins& m) {
    float s_samples[kCdrBlockUis];
    for (int u = 0; u < kCdrBlockUis; ++u) s_samples[u] = run[150 + kCdrColumns * u];
    block->run = run;
    AdaptDFEBlock(static_cast<int32_t>(b), block, s_samples, state, cfg);
    const int32_t ib = static_cast<int32_t>(b);
    if (ph->mode == 1)
        StepPhaseFromTransitions(*state, ph, ib);
    else if (windowed)
        StepPhaseProportionalIntegral(FindWidestEyeColumn(*block), ph, ib);
    else
        StepPhaseProportional(FindWidestEyeColumn(*block), ph, ib);
    if (margins != 0 && b >= uint32_t{kFirstScoredBlock})
        ComputeEyeMargins(*block, m.left, m.right, m.top, m.bottom);
}

// The windowed loop's integral path starts at rate 0, but a spread carries
// the data thousands of ppm off the record's mean unit interval (16 columns
// a block at 5000 ppm): until the integrator catches up the phase runs past
// half a UI and the loop slips whole UIs (14 at the start of a 31.5 kHz
// spread) or locks to a false rate, and the clock it hands out slips against
// the data. An acquiring run starts the loop at the rate the data's
// crossings run at over the first blocks, then at the phase and rate that
// locked run shows at block 0.
constexpr uint32_t kAcquireBlocks = 384;
constexpr uint32_t kAcquireSettled = 128;

// Least-squares quadratic y(x), read back as its value and slope at x0.
class QuadraticFit {
  public:
    void Add(double x, double y) {
        double p = 1.0;
        for (int k = 0; k < 5; ++k, p *= x) {
            s_[k] += p;
            if (k < 3) t_[k] += p * y;
        }
    }
    bool At(double x0, double* value, double* slope) const {
        const auto det = [](double a, double b, double c, double d, double e, double f, double g,
                            double h, double i) {
            return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
        };
        const double* s = s_;
        const double* t = t_;
        const double d = det(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
        if (!(std::fabs(d) > 0.0)) return false;
        const double c0 = det(t[0], s[1], s[2], t[1], s[2], s[3], t[2], s[3], s[4]) / d;
        const double c1 = det(s[0], t[0], s[2], s[1], t[1], s[3], s[2], t[2], s[4]) / d;
        const double c2 = det(s[0], s[1], t[0], s[1], s[2], t[1], s[2], s[3], t[2]) / d;
        *value = c0 + c1 * x0 + c2 * x0 * x0;
        *slope = c1 + 2.0 * c2 * x0;
        return std::isfinite(*value) && std::isfinite(*slope);
    }

  private:
    double s_[5] = {}, t_[3] = {};
};

// The rate (columns a block) the data's crossings in R (10 points a UI) run
// at against its grid at its start, over the acquiring run's blocks: their
// phases within a UI, unwrapped from one crossing to the next. 0 when R has
// too few crossings there.
double CrossingRate(const float* r, uint32_t r_count) {
    const uint32_t end = std::min<uint32_t>(r_count, kAcquireBlocks * kBlockStride10);
    const double mid = 0.5 * double(end) / 10.0;
    QuadraticFit fit;
    double unwrapped = 0.0, previous = 0.0;
    uint32_t count = 0;
    for (uint32_t i = 1; i < end; ++i) {
        const float a = r[i - 1], b = r[i];
        if ((a < 0.0f) == (b < 0.0f)) continue;
        const double x = (double(i - 1) + double(a) / (double(a) - double(b))) / 10.0;  // UI
        const double phase = x - std::floor(x);
        if (count > 0) {
            double step = phase - previous;
            step -= std::nearbyint(step);
            unwrapped += step;
        } else {
            unwrapped = phase;
        }
        previous = phase;
        fit.Add(x - mid, unwrapped);
        ++count;
    }
    double value = 0.0, slope = 0.0;
    if (count < 64 || !fit.At(-mid, &value, &slope)) return 0.0;
    return slope * 100.0 * kCdrBlockUis;
}

// The phase and rate the acquiring run's positions show at block 0: a
// quadratic through them after the loop settled, taken back.
bool LockedStart(const float* positions, double* start, double* rate) {
    const double mid = 0.5 * double(kAcquireSettled + kAcquireBlocks - 1);
    QuadraticFit fit;
    for (uint32_t b = kAcquireSettled; b < kAcquireBlocks; ++b)
        fit.Add(double(b) - mid, positions[b]);
    return fit.At(-mid, start, rate) && std::fabs(*start) < 1e9;
}

// The zero run hands out a position for every 32 UI of the record. The last
// windows never run (a window would pass the record's end), but the clock
// builder reads a position for every 32 UI: they hold the last position, so
// the clock keeps its last phase at the nominal period instead of reading
// unwritten memory.
VelkStatus FinishZeroRun(const CdrAdaptArgs& a, const CdrAdaptOutputs& o, float* positions,
                         OwnedHandle* positions_handle, uint32_t blocks, uint32_t done,
                         const DFEAdaptState& state) {
    std::fill(positions + done + 1, positions + blocks + kSparePositions, positions[done]);
    if (o.taps != nullptr) std::copy_n(state.taps, VELK_DFE_MAX_TAPS, o.taps);
    if (a.debug_print != 0) WriteSampleLocationDebugFile(positions, done + 1);
    if (o.positions_count != nullptr) *o.positions_count = done + 1;
    *o.positions = positions;
    *o.positions_handle = positions_handle->release();
    return Velk_SUCCESS;
}

// A run with iterations: the sampling position, the first tap (and on the
// windowed road Vref) from the means over its last blocks; the traces stay
// with the block when asked.
VelkStatus FinishIterations(const CdrAdaptArgs& a, const CdrAdaptOutputs& o, bool windowed,
                            const Traces& traces, uint32_t done, double correction,
                            const DFEAdaptState& state) {
    if (done == 0) return Velk_ERR_TD_CDR_UI;
    const uint32_t n = FinalCount(a.final_percent, done);
    const double location = FinalSampleLocation(traces.location, done, n);
    *o.position = location - 1.0 - correction;
    std::copy_n(state.taps, VELK_DFE_MAX_TAPS, o.taps);
    o.taps[0] = MeanOfLast(traces.tap, done, n);
    if (windowed && o.vref != nullptr) *o.vref = MeanOfLast(traces.vref, done, n);
    if (o.block != nullptr) {
        if (windowed || a.keep_traces != 0) {
            o.block->ulIterations = done;
            o.block->dSampleLocation = *o.position;
        } else {
            ReleaseTraces(o.block);
            o.block->ulIterations = 0;
        }
    }
    return Velk_SUCCESS;
}

VelkStatus Run(const VelkWaveform* w, const CdrAdaptArgs& a, const CdrAdaptOutputs& o,
               bool windowed) {
    float unset_margin[4] = {kMarginUnset, kMarginUnset, kMarginUnset, kMarginUnset};
    const Margins m{o.left ? o.left : &unset_margin[0], o.right ? o.right : &unset_margin[1],
                    o.top ? o.top : &unset_margin[2], o.bottom ? o.bottom : &unset_margin[3]};
    *m.left = *m.right = *m.top = *m.bottom = kMarginUnset;
    VelkStatus st = CheckRun(w, a, o, windowed);
    if (st != Velk_SUCCESS) return st;
    const bool zero_run = windowed && a.iterations == 0;
    const bool bare_zero_run = zero_run && a.margins == 0;

    const double s = a.unit_interval / w->dSampleInterval;
    const uint32_t count = w->ulNumSamples;
    if (a.iterations > 0 && 32.0 * a.iterations * 1.01 > count / s) {
        SetStatusCause(Velk_ERR_TD_CDR_UI,
                       "%d blocks of 32 UI (CDRIterations) need %.0f UI; the record holds %.0f",
                       int(a.iterations), std::ceil(32.0 * a.iterations * 1.01), count / s);
        return Velk_ERR_TD_CDR_UI;
    }
    const float start_vref = bare_zero_run ? static_cast<float>(*o.vref) : StartVref(w);

    float* r = nullptr;
    OwnedHandle r_handle;
    uint32_t r_count = 0;
    double correction = 0.0;
    st = ResampleTo10PerUi(w, a, o, windowed, &r, &r_handle, &r_count, &correction);
    if (st != Velk_SUCCESS) return st;

    uint32_t blocks = static_cast<uint32_t>(a.iterations);
    if (zero_run) blocks = (r_count / 10) / 32;
    // Every block's points must lie in R (short records with few blocks).
    if (!windowed && int64_t{kBlockStride10} * (blocks - 1) + kBlockPoints10 > r_count)
        return Velk_ERR_TD_CDR_UI;

    CDRPhaseState ph = StartPhase(a, o, zero_run);
    Traces traces;
    float* positions = nullptr;
    OwnedHandle positions_handle;
    if (zero_run) {
        // One spare entry: the clock builder sizes its window count from the
        // record's UI count, which can round one window past the blocks here.
        st = AllocateArray(uint64_t{blocks} + kSparePositions, &positions, positions_handle.out());
        if (st != Velk_SUCCESS) return st;
        positions[0] = static_cast<float>(ph.position);
    } else {
        st = PrepareTraces(o.block, blocks, &traces);
        if (st != Velk_SUCCESS) return st;
    }

    const bool whole = windowed && g_whole_windows;
    Resampler up;
    float* u_buf = nullptr;
    OwnedHandle u_handle;
    st = PrepareUpsampling(windowed, whole, &up, &u_buf, &u_handle);
    if (st != Velk_SUCCESS) return st;

    DFEAdaptSettings cfg{a.dfe_precision_bits,
                         a.dfe_proportional_bits,
                         a.vref_precision_bits,
                         a.vref_proportional_bits,
                         a.taps_count,
                         bare_zero_run ? o.taps : a.start_taps,
                         start_vref,
                         a.tap_min,
                         a.tap_max,
                         a.clamp};
    DFEAdaptState state{};
    auto block = std::make_unique<CDRBlock>();
    uint32_t done = 0;
    // Blocks [0, end) from the phase state ph; `lost` set when the clock left
    // the window (after the margins run's zeroes or the refusal).
    const auto run_blocks = [&](uint32_t end, bool quiet, bool* lost) -> VelkStatus {
        done = 0;
        *lost = false;
        for (uint32_t b = 0; b < end; ++b) {
            const float* run = nullptr;
            if (windowed) {
                WindowEnd why = WindowEnd::none;
                const VelkStatus ws =
                    UpsampleWindow(up.get(), r, r_count, b, ph.position, whole, u_buf, &run, &why);
                if (why == WindowEnd::record_end) break;
                if (why == WindowEnd::clock_lost) {
                    *lost = true;
                    if (quiet) return Velk_SUCCESS;
                    if (a.margins != 0) {
                        *m.left = *m.right = *m.top = *m.bottom = 0.0f;
                        return Velk_SUCCESS;
                    }
                    SetStatusCause(Velk_ERR_CLOCK_RECOVERY,
                                   "the windowed loop's sampling position ran %.2f UI before the "
                                   "record's start at block %u of 32 UI (UI %u): the data's first "
                                   "edges lie too early for the loop's first window",
                                   -double(ph.position) / 100.0 - double(b) * kCdrBlockUis,
                                   unsigned(b), unsigned(b) * kCdrBlockUis);
                    return Velk_ERR_CLOCK_RECOVERY;
                }
                if (ws != Velk_SUCCESS) return ws;
            } else {
                const VelkStatus us = UpsampleBlock(up.get(), r, b, ph.position, u_buf, &run);
                if (us != Velk_SUCCESS) return us;
            }
            AdaptBlock(b, run, windowed, a.margins, cfg, block.get(), &state, &ph, m);
            if (zero_run) {
                positions[b + 1] = ph.quantised;
            } else {
                traces.vref[b] = state.vref;
                traces.tap[b] = state.taps[0];
                traces.location[b] = ph.quantised;
            }
            done = b + 1;
        }
        return Velk_SUCCESS;
    };
    bool lost = false;
    if (zero_run && a.acquire && ph.mode == 2 && blocks > kAcquireBlocks) {
        const CDRPhaseState given = ph;
        ph.start_integrator = static_cast<float>(CrossingRate(r, r_count));
        st = run_blocks(kAcquireBlocks, true, &lost);
        if (st != Velk_SUCCESS) return st;
        double start = 0.0, rate = 0.0;
        ph = given;
        if (!lost && done == kAcquireBlocks && LockedStart(positions, &start, &rate)) {
            // Whole UIs up to the first at or after 0: the first window holds it.
            const double raised = start - 100.0 * std::floor(start / 100.0);
            ph.position = static_cast<int32_t>(std::lround(raised));
            ph.quantised = static_cast<float>(ph.position);
            ph.start_integrator = static_cast<float>(rate);
            positions[0] = ph.quantised;
        }
    }
    st = run_blocks(blocks, false, &lost);
    if (st != Velk_SUCCESS) return st;
    if (lost) return Velk_SUCCESS;  // the margins run's closed eye

    if (zero_run) return FinishZeroRun(a, o, positions, &positions_handle, blocks, done, state);
    return FinishIterations(a, o, windowed, traces, done, correction, state);
}

}  // namespace

VelkStatus ResampleByRatio(const float* samples, uint32_t n, int64_t q, int64_t p,
                           const qmx_resampler* resampler, float** out, VelkHandle* handle,
                           uint32_t* count) {
    if (samples == nullptr || out == nullptr || handle == nullptr || count == nullptr || n == 0)
        return Velk_ERR_PARAM_INVALID;
    Resampler own;
    if (resampler == nullptr) {
        if (p < 1 || q < 1 || p > INT32_MAX || q > INT32_MAX) return Velk_ERR_COMPUTATION;
        qmx_resampler* raw = nullptr;
        const qmx_status st =
            qmx_resampler_create(&raw, static_cast<int>(q), static_cast<int>(p), 8, 1.0f, 9.0f, 2);
        if (st == qmxStsMemAllocErr) return Velk_ERR_MEMORY;
        if (st != qmxStsNoErr) return PrimitiveFailure(st);
        own.reset(raw);
        resampler = raw;
    }
    // ceil(p n / q), exact: p < 2^31 and n < 2^32.
    if (p < 1 || q < 1 || p > INT32_MAX || q > INT32_MAX) return Velk_ERR_COMPUTATION;
    const int64_t capacity = (p * int64_t{n} + q - 1) / q;
    if (capacity > INT32_MAX) return Velk_ERR_COMPUTATION;
    float* block = nullptr;
    OwnedHandle h;
    VelkStatus st = AllocateArray(static_cast<uint64_t>(capacity) + 1, &block, h.out());
    if (st != Velk_SUCCESS) return st;
    double time = 0.0;
    int produced = 0;
    const qmx_status qs =
        qmx_resample_f32(resampler, samples, static_cast<int>(n), block, 1.0f, &time, &produced);
    if (qs != qmxStsNoErr) return PrimitiveFailure(qs);
    *out = block;
    *handle = h.release();
    *count = static_cast<uint32_t>(produced);
    return Velk_SUCCESS;
}

VelkStatus MeasureUnitInterval(const VelkWaveform* w, const VelkGenCompParams* params,
                               double nominal, double* measured) {
    if (w == nullptr || w->pfData == nullptr || params == nullptr || measured == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (w->ulNumSamples < 2) return Velk_ERR_NOT_ENOUGH_UI;
    VelkCrossovers* rec = nullptr;
    OwnedHandle rec_handle;
    double min_interval = 0.0;
    VelkStatus st = Velk_FIND_CROSSOVERS_EX(w, 0.0f, 1, 0, w->ulNumSamples - 1, nominal,
                                            Velk_CROSSOVER_2PART_RISE_FALL, &rec, rec_handle.out(),
                                            nullptr, nullptr, &min_interval);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    if (rec->ulNumCrossovers < 2) return Velk_ERR_NOT_ENOUGH_UI;
    VelkCrossovers* clock = nullptr;
    OwnedHandle clock_handle;
    st = Velk_CONVERT_CROSSOVER_TO_CLOCK(rec, 0, rec->ulNumCrossovers - 1, nominal, nullptr, &clock,
                                         clock_handle.out());
    if (VELK_STATUS_IS_ERROR(st)) return st;
    double ui = 0.0, mean = 0.0;
    double* jitter = nullptr;
    uint32_t n = 0;
    OwnedHandle jitter_handle;
    st = Velk_FIND_PHASE_JITTER(clock, params, nullptr, &ui, &mean, &jitter, &n,
                                jitter_handle.out());
    if (VELK_STATUS_IS_ERROR(st)) return st;
    *measured = ui;
    return Velk_SUCCESS;
}

CdrAdaptArgs CdrArgsOf(const VelkGenCompParams& p, const VelkDFEFilterParams& dfe, double ui) {
    CdrAdaptArgs a;
    a.order_of_operation = p.iDFEOrderOfOperation;
    a.phase_precision_bits = p.iPhaseDetectorPrecisionBits;
    a.phase_proportional_bits = p.iPhaseDetectorProportionalBits;
    a.phase_integral_bits = p.iPhaseDetectorIntegralBits;
    a.dfe_precision_bits = p.iDFEPrecisionBits;
    a.dfe_proportional_bits = p.iDFEProportionalBits;
    a.vref_precision_bits = p.iVrefPrecisionBits;
    a.vref_proportional_bits = p.iVrefProportionalBits;
    a.gain_reduction = p.iCDRGainReduction;
    a.final_percent = p.fCDRFinalPercentNiters;
    a.tap_max = dfe.afTapMax;
    a.tap_min = dfe.afTapMin;
    a.start_taps = dfe.afSeedTapValues;
    a.clamp = dfe.iApplyMinMaxDFE;
    a.unit_interval = ui;
    return a;
}

VelkStatus AdaptCDRAndDFE(const VelkWaveform* w, const CdrAdaptArgs& args,
                          const CdrAdaptOutputs& out) {
    return Run(w, args, out, false);
}

VelkStatus AdaptCDRAndDFEInWindows(const VelkWaveform* w, const CdrAdaptArgs& args,
                                   const CdrAdaptOutputs& out) {
    return Run(w, args, out, true);
}

bool UpsampleWholeWindows(bool whole) { return std::exchange(g_whole_windows, whole); }

}  // namespace velk
