// The appliers of orders 1 to 3: feedback subtracted in windows between the
// clock's edges (integrating) or between interval centres (tap 1 only), and
// the DFE along an ideal clock built from a sampling position.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "crossings/record.h"
#include "equalisers/dfe_core.h"
#include "frame/frame.h"
#include "velk/equalisers.h"

namespace velk {
namespace {

bool BadApplierArguments(const VelkWaveform* w, const double* edges, uint32_t edge_count, double ui,
                         const float* taps) {
    return w == nullptr || w->pfData == nullptr || w->ulNumSamples == 0 || edges == nullptr ||
           edge_count < 2 || !(ui > 0.0) || taps == nullptr || !(w->dSampleInterval > 0.0);
}

bool BadRecordE(const VelkWaveform* w, const VelkWaveform* e) {
    return e == nullptr || e->pfData == nullptr || e->ulNumSamples < w->ulNumSamples;
}

// Window [s, f] of sample indices for times qa..qb in samples (time / dt),
// clamped to 0..last; false when it holds no sample. Windows meet end to
// start, so each boundary's quotient serves two of them.
bool Window(double qa, double qb, uint32_t last, uint32_t* s, uint32_t* f) {
    const double lo = std::max(std::ceil(qa), 0.0);
    const double hi = std::min(std::floor(qb), double(last));
    if (!(lo <= hi)) return false;
    *s = static_cast<uint32_t>(lo);
    *f = static_cast<uint32_t>(hi);
    return true;
}

// Writes E once: samples outside every window are copied from the record as
// the windows pass them, the values of copying the record first and then
// writing each window over it.
class OnceWriter {
  public:
    OnceWriter(const float* x, float* y) : x_(x), y_(y) {}
    // Window [s, fin] of x less f; its samples, p[k - s] = E[k].
    const float* Window(uint32_t s, uint32_t fin, float f) {
        if (s > written_) std::copy(x_ + written_, x_ + s, y_ + written_);
        SubtractConstant(x_, y_, s, fin + 1, f);
        written_ = std::max(written_, fin + 1);
        return y_ + s;
    }
    VelkStatus Finish(uint32_t n) {
        if (n > written_) std::copy(x_ + written_, x_ + n, y_ + written_);
        return Velk_SUCCESS;
    }
    VelkStatus Failure() const { return Velk_ERR_MEMORY; }  // no window fails

  private:
    const float* x_;
    float* y_;
    uint32_t written_ = 0;
};

// The same into the search over E.
class SearchedWriter {
  public:
    SearchedWriter(const float* x, SearchedE& e) : x_(x), e_(e) {}
    const float* Window(uint32_t s, uint32_t fin, float f) { return e_.Window(x_, s, fin, f); }
    // The rest of E and of its search come with SearchedE::Finish.
    VelkStatus Finish(uint32_t) { return Velk_SUCCESS; }
    VelkStatus Failure() const { return e_.status(); }

  private:
    const float* x_;
    SearchedE& e_;
};

// Where each UI's decision and feedback go: the two arrays, or straight
// into a clock's two-part entries with the UI's edges (no arrays to fill and
// copy, no second pass over the entries).
struct UiOutputs {
    int32_t* decisions = nullptr;
    float* feedback = nullptr;
    VelkTwoPartCrossover* entries = nullptr;
    int8_t* decision_bytes = nullptr;
    void Put(const double* edges, uint32_t i, int decision, float f) const {
        if (decisions != nullptr) decisions[i] = decision;
        if (decision_bytes != nullptr) decision_bytes[i] = int8_t(decision);
        if (feedback != nullptr) feedback[i] = f;
        if (entries != nullptr) {
            VelkTwoPartCrossover& e = entries[i];
            e.dFirstPartTime = edges[i];
            e.dSecondPartTime = edges[i + 1];
            e.fDFEFeedback = f;
            e.iDFERunUIsLeft = 0;
            e.cDFEDecision = int8_t(decision);
        }
    }
};

// The first sample of window [s, fin] that takes the new feedback, the
// record before it keeping the old. A switch inside an edge can take the
// record back across the threshold it has just crossed (a step against the
// edge): two crossings the signal does not have, seen or not as the samples
// fall. That switch waits until the record has passed the new level too.
// With the clock laid at the data's crossings every switch lies inside an
// edge, and one taken in the sample interval after the crossing moves it by
// the step over that interval: there the switch waits until two samples in
// a row lie past both levels, so the edge crosses where the old feedback
// puts it whatever the sample grid. At most half the window: the UI's
// centre keeps its own feedback.
uint32_t SettledSwitch(const float* x, uint32_t s, uint32_t fin, float old_f, float new_f,
                       int previous_decision, bool at_crossings) {
    if (old_f == new_f || s == 0) return s;
    const auto side = [&](uint32_t k) {
        const bool above_old = x[k] - old_f > 0.0f, above_new = x[k] - new_f > 0.0f;
        return above_old != above_new ? 0 : above_old ? 1 : -1;
    };
    const bool before = previous_decision > 0;
    const uint32_t limit = s + (fin - s) / 2;
    for (uint32_t k = s; k <= limit; ++k) {
        if (at_crossings ? side(k) != 0 && side(k) == side(k - 1)
                         : (x[k] - old_f > 0.0f) == before || (x[k] - new_f > 0.0f) != before)
            return k;
    }
    return s;
}

template <class Writer>
VelkStatus Integrating(const VelkWaveform* w, int32_t taps_count, const float* taps,
                       const double* edges, uint32_t edge_count, bool at_crossings, Writer& out,
                       const UiOutputs& outputs) {
    const int32_t t_count = std::clamp(taps_count, 0, int32_t{VELK_DFE_MAX_TAPS});
    const float* x = w->pfData;
    const uint32_t n = w->ulNumSamples, last = n - 1;
    const double dt = w->dSampleInterval;

    uint32_t first_nonzero = 0;
    while (first_nonzero < last && x[first_nonzero] == 0.0f) ++first_nonzero;
    const int first_decision = x[first_nonzero] > 0.0f ? 1 : -1;
    // The decisions so far, newest last; only the taps' reach is kept.
    int history[VELK_DFE_MAX_TAPS] = {};
    uint32_t decided = 0;
    double q_end = edges[0] / dt;
    float previous_f = 0.0f;
    for (uint32_t i = 0; i + 1 < edge_count; ++i) {
        const double q_start = q_end;
        q_end = edges[i + 1] / dt;
        float f = 0.0f;
        if (i == 0) {
            f = t_count > 0 ? float(first_decision) * taps[0] : 0.0f;
        } else {
            for (int32_t j = 0; j < t_count && uint32_t(j) < decided; ++j)
                f += taps[j] * float(history[j]);
        }
        int decision = 1;
        uint32_t s = 0, fin = 0;
        if (Window(q_start, q_end, last, &s, &fin)) {
            const uint32_t from =
                i > 0 ? SettledSwitch(x, s, fin, previous_f, f, history[0], at_crossings) : s;
            if (from > s && out.Window(s, from - 1, previous_f) == nullptr) return out.Failure();
            const float* y = out.Window(from, fin, f);
            if (y == nullptr) return out.Failure();
            if (fin >= s + 2) {
                // The decision reads the UI as this feedback makes it, the
                // samples before a moved switch included.
                double sum = 0.0;
                for (uint32_t k = s + 1; k < fin; ++k) sum += k < from ? x[k] - f : y[k - from];
                decision = sum >= 0.0 ? 1 : -1;
            }
        }
        std::copy_backward(history, history + VELK_DFE_MAX_TAPS - 1, history + VELK_DFE_MAX_TAPS);
        history[0] = decision;
        ++decided;
        previous_f = f;
        outputs.Put(edges, i, decision, f);
    }
    return out.Finish(n);
}

template <class Writer>
VelkStatus BetweenCentres(const VelkWaveform* w, int32_t taps_count, const float* taps,
                          const double* edges, uint32_t edge_count, double ui, Writer& out,
                          const UiOutputs& outputs) {
    const float tap = taps_count > 0 ? taps[0] : 0.0f;
    const float* x = w->pfData;
    const uint32_t n = w->ulNumSamples, last = n - 1;
    const double dt = w->dSampleInterval;

    // The first decision: half a UI after the first edge, inside the record.
    const double at = std::max(std::ceil(edges[0] / dt), 0.0) + std::trunc(0.5 * ui / dt);
    const uint32_t k0 = at >= double(last) ? last : static_cast<uint32_t>(at);
    int previous = x[k0] > 0.0f ? 1 : -1;
    const auto centre = [&](uint32_t i) { return edges[i] + 0.5 * (edges[i + 1] - edges[i]); };
    double q_end = edge_count > 2 ? centre(0) / dt : 0.0;
    for (uint32_t i = 0; i + 1 < edge_count; ++i) {
        const float f = float(previous) * tap;
        int decision = previous;
        uint32_t s = 0, fin = 0;
        if (i + 2 < edge_count) {
            const double q_start = q_end;
            q_end = centre(i + 1) / dt;
            if (Window(q_start, q_end, last, &s, &fin)) {
                const float* y = out.Window(s, fin, f);
                if (y == nullptr) return out.Failure();
                decision = y[fin - s] > 0.0f ? 1 : -1;
            }
        }
        outputs.Put(edges, i, decision, f);
        previous = decision;
    }
    return out.Finish(n);
}

template <class Writer>
VelkStatus Run(DfeApplier applier, const VelkWaveform* w, int32_t taps_count, const float* taps,
               const double* edges, uint32_t edge_count, double ui, Writer& out,
               const UiOutputs& outputs) {
    if (applier == DfeApplier::between_centres)
        return BetweenCentres(w, taps_count, taps, edges, edge_count, ui, out, outputs);
    return Integrating(w, taps_count, taps, edges, edge_count,
                       applier == DfeApplier::integrating_at_crossings, out, outputs);
}

// Any applier into the record E.
VelkStatus IntoRecord(DfeApplier applier, const VelkWaveform* w, int32_t taps_count,
                      const float* taps, const double* edges, uint32_t edge_count, VelkWaveform* e,
                      double ui, const UiOutputs& outputs) {
    if (BadApplierArguments(w, edges, edge_count, ui, taps) || BadRecordE(w, e))
        return Velk_ERR_FILE_READ;
    OnceWriter out(w->pfData, e->pfData);
    return Run(applier, w, taps_count, taps, edges, edge_count, ui, out, outputs);
}

}  // namespace

VelkStatus ApplyDFEIntegrating(const VelkWaveform* w, int32_t taps_count, const float* taps,
                               const double* edges, uint32_t edge_count, VelkWaveform* e, double ui,
                               int32_t* decisions, float* feedback, bool at_crossings) {
    return IntoRecord(at_crossings ? DfeApplier::integrating_at_crossings : DfeApplier::integrating,
                      w, taps_count, taps, edges, edge_count, e, ui,
                      UiOutputs{decisions, feedback, nullptr});
}

VelkStatus ApplyDFEBetweenCentres(const VelkWaveform* w, int32_t taps_count, const float* taps,
                                  const double* edges, uint32_t edge_count, VelkWaveform* e,
                                  double ui, int32_t* decisions, float* feedback) {
    return IntoRecord(DfeApplier::between_centres, w, taps_count, taps, edges, edge_count, e, ui,
                      UiOutputs{decisions, feedback, nullptr});
}

namespace {

UiOutputs EntriesOrArrays(VelkTwoPartCrossover* entries, DfeUiArrays arrays) {
    return entries != nullptr ? UiOutputs{nullptr, nullptr, entries}
                              : UiOutputs{nullptr, arrays.feedback, nullptr, arrays.decision};
}

}  // namespace

VelkStatus ApplyDFE(DfeApplier applier, const VelkWaveform* w, int32_t taps_count,
                    const float* taps, const double* edges, uint32_t edge_count, double ui,
                    VelkTwoPartCrossover* entries, DfeUiArrays arrays, VelkWaveform* e) {
    return IntoRecord(applier, w, taps_count, taps, edges, edge_count, e, ui,
                      EntriesOrArrays(entries, arrays));
}

VelkStatus ApplyDFESearched(DfeApplier applier, const VelkWaveform* w, int32_t taps_count,
                            const float* taps, const double* edges, uint32_t edge_count, double ui,
                            VelkTwoPartCrossover* entries, DfeUiArrays arrays, SearchedE& e) {
    if (BadApplierArguments(w, edges, edge_count, ui, taps)) return Velk_ERR_FILE_READ;
    SearchedWriter out(w->pfData, e);
    return Run(applier, w, taps_count, taps, edges, edge_count, ui, out,
               EntriesOrArrays(entries, arrays));
}

VelkStatus SearchedE::Begin(const VelkWaveform* w, uint32_t confirm, uint32_t last, double ui,
                            VelkCrossoverType type, uint64_t piece) {
    const double dt = w->dSampleInterval;
    if (SearchShapeRefused(w->ulNumSamples, dt, 0, last)) return Velk_ERR_PARAM_RANGE;
    VelkStatus st =
        scan_.Begin(w->ulNumSamples, dt, 0.0f, confirm, nullptr, 0, last, ui, type, false);
    if (st != Velk_SUCCESS) return st;
    capacity_ = std::clamp<uint64_t>(piece, 1, w->ulNumSamples);
    block_.reset(new (std::nothrow) float[capacity_]);
    return block_ != nullptr ? Velk_SUCCESS : Velk_ERR_MEMORY;
}

// Searches E's samples below final_end (no later write changes them), each
// refused first when it is not finite, as the search over the whole would.
void SearchedE::Search(uint64_t final_end) {
    if (st_ != Velk_SUCCESS || final_end <= checked_) return;
    st_ = RefuseNonFiniteSamples(block_.get() + (checked_ - base_), final_end - checked_,
                                 "waveform", checked_);
    if (st_ != Velk_SUCCESS) return;
    checked_ = final_end;
    scan_.Scan(block_.get(), base_, final_end);
}

// Room in the block for samples up to `to`: searched samples no later
// write reaches are dropped, and the block grows only for a window longer
// than it.
bool SearchedE::Room(uint64_t to) {
    if (to - base_ <= capacity_) return true;
    Search(std::min(written_, hold_));
    if (st_ != Velk_SUCCESS) return false;
    const uint64_t keep = std::min({scan_.next(), hold_, written_});
    if (keep > base_) {
        std::copy(block_.get() + (keep - base_), block_.get() + (written_ - base_), block_.get());
        base_ = keep;
    }
    if (to - base_ > capacity_) {
        const uint64_t grown = std::max(to - base_, 2 * capacity_);
        std::unique_ptr<float[]> larger(new (std::nothrow) float[grown]);
        if (larger == nullptr) {
            st_ = Velk_ERR_MEMORY;
            return false;
        }
        std::copy(block_.get(), block_.get() + (written_ - base_), larger.get());
        block_ = std::move(larger);
        capacity_ = grown;
    }
    return true;
}

bool SearchedE::Copy(const float* x, uint64_t to) {
    while (written_ < to) {
        const uint64_t piece = std::min(to, base_ + capacity_);
        if (piece == written_) {
            if (!Room(written_ + std::min<uint64_t>(to - written_, capacity_))) return false;
            continue;
        }
        std::copy(x + written_, x + piece, block_.get() + (written_ - base_));
        written_ = piece;
    }
    return true;
}

const float* SearchedE::Window(const float* x, uint32_t s, uint32_t fin, float f) {
    if (st_ != Velk_SUCCESS) return nullptr;
    // This window and the later ones start at s or after (the last one's
    // last sample at the earliest): the samples below are E's.
    hold_ = s;
    if (s > written_ && !Copy(x, s)) return nullptr;
    if (s < base_) {  // a window behind the searched samples: not a clock's
        st_ = Velk_ERR_PARAM_INVALID;
        return nullptr;
    }
    if (!Room(uint64_t{fin} + 1)) return nullptr;
    float* y = block_.get() + (s - base_);
    SubtractConstant(x + s, y, 0, fin + 1 - s, f);
    written_ = std::max<uint64_t>(written_, uint64_t{fin} + 1);
    return y;
}

VelkStatus SearchedE::Finish(const float* x, uint32_t n, VelkCrossovers** record,
                             OwnedHandle* handle) {
    hold_ = n;
    if (st_ == Velk_SUCCESS) Copy(x, n);
    Search(n);
    if (st_ != Velk_SUCCESS) return st_;
    double smallest = 0.0;
    const VelkStatus st = scan_.Finish(record, handle->out(), nullptr, nullptr, &smallest);
    return VELK_STATUS_IS_ERROR(st) ? st : Velk_SUCCESS;
}

VelkStatus CheckSscPositions(const float* positions, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(positions[i])) {
            SetStatusCause(Velk_ERR_PARAM_RANGE, "sampling position %u is %g", i,
                           double(positions[i]));
            return Velk_ERR_PARAM_RANGE;
        }
    return Velk_SUCCESS;
}

// Edges of the SSC clock: t0 from the first position, raised by whole UIs
// above 0; the period follows the change of position from window to window
// (32 UIs each). At most `capacity` edges, before `end`, while positions
// remain. Positions are percent of a UI and wrap (order 3's loop keeps them
// in 1..100): the change is taken as the nearest one modulo a UI, so a wrap
// from 99 to 2 is a step of 3, not a slip of one UI back.
uint32_t SscClockEdges(const float* positions, uint32_t positions_count, double ui, double end,
                       uint32_t capacity, double* edges) {
    if (capacity == 0 || positions_count == 0) return 0;
    double t = double(positions[0]) / 100.0 * ui;
    // Raised by whole UIs above 0: its fraction of a UI (a whole UI for none),
    // found without a loop and exact however far below 0 the position lies.
    if (!(t > 0.0)) {
        const double uis = double(positions[0]) / 100.0;
        const double fraction = uis - std::floor(uis);
        t = fraction > 0.0 ? fraction * ui : ui;
    }
    double period = ui;
    uint32_t count = 0;
    uint32_t window = 0;
    while (count < capacity && t < end) {
        edges[count++] = t;
        if (count % 32 == 0) {
            if (window + 1 >= positions_count) break;
            double step = double(positions[window + 1]) - positions[window];
            step -= 100.0 * std::nearbyint(step / 100.0);
            period = ui + step / 3200.0 * ui;
            ++window;
        }
        t += period;
    }
    return count;
}

// The SSC clock follows the windowed loop's positions; a loop that cannot
// follow the capture's spread (or a clock that slips at a wrap) loses or
// gains whole UIs against the data, and every figure after that is measured
// on misaligned bits. The phase the data's crossings keep in the clock's
// intervals must stay within one UI. The
// clock's last windows hold the last position (no window ran there) and
// drift with the spread: they are left out. A refusal names how fast the
// data ran away from the clock (the steepest drift over any 1024 UI, as a
// rate offset), so a rate the loop cannot follow is told from a slip.
// Each crossing is unwrapped against the phase the crossings before it keep
// (followed over about kFollow of them), not against the crossing before
// it: random jitter of a tenth of a UI puts two neighbours more than half
// a UI apart every few hundred edges, and each such pair once counted as a
// whole UI, so a capture with 8 to 15 ps RJ at 8 GT/s "slipped" 20 to 30 UI
// at a rate it does not have and got no verdict on its jitter.
VelkStatus RefuseSlippedClock(const VelkCrossovers& data, const double* clock, uint32_t edges) {
    constexpr uint32_t kHeldEdges = 6 * 32;
    constexpr uint32_t kRateSpan = 1024;  // UI over which the drift is taken as a rate
    constexpr double kFollow = 16.0;
    constexpr double kScatter = 0.1;  // UI rms
    if (edges < kHeldEdges + 2) return Velk_SUCCESS;
    const uint32_t last = edges - kHeldEdges;
    double lowest = 0.0, highest = 0.0, unwrapped = 0.0, scatter = 0.0;
    uint32_t scattered = 0;
    bool first = true;
    uint32_t k = 0;
    // The unwrapped phase at the latest crossing of each span of the clock.
    std::vector<double> at_span;
    for (uint32_t i = 0; i < data.ulNumCrossovers; ++i) {
        const double x = data.pdCrossoverTimes[i];
        if (x < clock[0]) continue;
        while (k + 1 < last && clock[k + 1] <= x) ++k;
        if (k + 1 >= last) break;
        const double phase = (x - clock[k]) / (clock[k + 1] - clock[k]);
        if (first) {
            unwrapped = lowest = highest = phase;
            first = false;
        } else {
            double step = phase - unwrapped;
            step -= std::nearbyint(step);
            unwrapped += step / kFollow;
            scatter += step * step;
            ++scattered;
            lowest = std::min(lowest, unwrapped);
            highest = std::max(highest, unwrapped);
        }
        const uint32_t span = k / kRateSpan;
        if (at_span.size() <= span) at_span.resize(span + 1, unwrapped);
        at_span[span] = unwrapped;
    }
    if (highest - lowest < 1.0) return Velk_SUCCESS;
    // Crossings that scatter by a tenth of a UI rms or more around the phase
    // they keep: the capture's own jitter moves the loop, and its Tj verdict
    // names that cause (random jitter of 0.1 UI rms alone reads 1.4 UI at
    // 1e-12, past every limit).
    if (scattered > 0 && scatter / scattered >= kScatter * kScatter) return Velk_SUCCESS;
    double steepest = 0.0;
    for (size_t j = 1; j < at_span.size(); ++j)
        steepest = std::max(steepest, std::fabs(at_span[j] - at_span[j - 1]));
    // Fewer than two spans: the whole wander over the clock's length.
    const double ppm =
        at_span.size() > 1 ? steepest / kRateSpan * 1e6 : (highest - lowest) / double(last) * 1e6;
    SetStatusCause(Velk_ERR_CLOCK_RECOVERY,
                   "the SSC clock slipped against the data: its crossings wander %.3g UI "
                   "against it (under 1 UI when the loop follows the spread), the data's rate "
                   "running up to %.0f ppm off the recovered clock's",
                   highest - lowest, ppm);
    return Velk_ERR_CLOCK_RECOVERY;
}

// The edges the feedback switches at: each clock edge moved to the data's
// crossing within half a UI of it, where there is one. A switch between a
// crossing and its clock edge moves that crossing by the feedback over the
// edge's slope, one way or the other by the bits before it: jitter that
// the transmitter does not have, growing with the tap. The feedback at the
// sampling points, halfway between edges, is the same either way.
void SnapEdgesToCrossings(const VelkCrossovers& data, const double* clock, uint32_t edges,
                          double ui, double* out) {
    const double* x = data.pdCrossoverTimes;
    const uint32_t n = data.ulNumCrossovers;
    uint32_t k = 0;
    for (uint32_t i = 0; i < edges; ++i) {
        const double t = clock[i];
        while (k < n && x[k] < t - 0.5 * ui) ++k;
        out[i] = k < n && x[k] < t + 0.5 * ui ? x[k] : t;
    }
}

VelkStatus ApplyDfeAlongClock(const VelkWaveform* waveform, double unit_interval,
                              int32_t taps_count, const float* taps, const double* edges,
                              uint32_t count, bool at_crossings, VelkWaveform** equalised,
                              OwnedHandle* equalised_handle) {
    const double dt = waveform->dSampleInterval;
    VelkWaveform* e = nullptr;
    OwnedHandle e_handle;
    if (Velk_Get_Waveform(waveform->ulNumSamples, nullptr, dt, &e, e_handle.out()) != Velk_SUCCESS)
        return Velk_ERR_MEMORY;
    std::unique_ptr<double[]> switches;
    if (at_crossings) {
        VelkCrossovers* data = nullptr;
        OwnedHandle data_handle;
        const VelkStatus st =
            SearchCrossings(waveform, 0.0f, 2, waveform->ulNumSamples - 1, unit_interval,
                            Velk_CROSSOVERS_ALL, &data, &data_handle, nullptr, true);
        if (st != Velk_SUCCESS) return st;
        switches.reset(new (std::nothrow) double[count > 0 ? count : 1]);
        if (switches == nullptr) return Velk_ERR_MEMORY;
        SnapEdgesToCrossings(*data, edges, count, unit_interval, switches.get());
    }
    const VelkStatus st =
        ApplyDFEIntegrating(waveform, taps_count, taps, at_crossings ? switches.get() : edges,
                            count, e, unit_interval, nullptr, nullptr, at_crossings);
    if (st != Velk_SUCCESS) return st;
    *equalised = e;
    *equalised_handle->out() = e_handle.release();
    return Velk_SUCCESS;
}

}  // namespace velk

extern "C" {

VELK_API VelkStatus Compute_Recovered_Clock_Apply_DFE(
    const VelkWaveform* waveform, const VelkGenCompParams* params, double unit_interval,
    int32_t taps_count, const float* taps, const float* taps_min, const float* taps_max,
    uint32_t* ui_capacity, const float* positions, VelkCrossovers** clock, VelkHandle* clock_handle,
    VelkWaveform** equalised, VelkHandle* equalised_handle) {
    const velk::ExportCall export_call;
    (void)taps_min;
    (void)taps_max;
    if (waveform == nullptr || waveform->pfData == nullptr || params == nullptr ||
        ui_capacity == nullptr || taps == nullptr || clock == nullptr || clock_handle == nullptr ||
        equalised == nullptr || equalised_handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    const double dt = waveform->dSampleInterval;
    if (!(unit_interval > 0.0) || !std::isfinite(unit_interval) || !(dt > 0.0) ||
        waveform->ulNumSamples < 2)
        return Velk_ERR_PARAM_RANGE;
    // The SSC clock starts from positions[0]: without positions there is none.
    if (params->iSSCMode != 0 && positions == nullptr) return Velk_ERR_PARAM_INVALID;
    const uint32_t capacity = *ui_capacity;
    // One position per window of 32 UIs of the capacity, and one more.
    const uint32_t windows = capacity / 32 + 1;
    if (params->iSSCMode != 0) {
        const VelkStatus checked = velk::CheckSscPositions(positions, windows);
        if (checked != Velk_SUCCESS) return checked;
    }

    VelkCrossovers* c = nullptr;
    velk::OwnedHandle c_handle;
    VelkStatus st = velk::AllocateCrossovers(capacity, 0, &c, c_handle.out());
    if (st != Velk_SUCCESS) return st;
    const double span = double(waveform->ulNumSamples - 1) * dt;
    uint32_t edges = 0;
    if (params->iSSCMode != 0) {
        edges =
            velk::SscClockEdges(positions, windows, unit_interval,
                                double(waveform->ulNumSamples) * dt, capacity, c->pdCrossoverTimes);
        VelkCrossovers* data = nullptr;
        velk::OwnedHandle data_handle;
        st = velk::SearchCrossings(waveform, 0.0f, 2, waveform->ulNumSamples - 1, unit_interval,
                                   Velk_CROSSOVERS_ALL, &data, &data_handle, nullptr, true);
        if (st != Velk_SUCCESS) return st;
        st = velk::RefuseSlippedClock(*data, c->pdCrossoverTimes, edges);
        if (st != Velk_SUCCESS) return st;
    } else {
        const double t0 = params->dDFEPhaseShift / 100.0 * unit_interval;
        const double whole = std::trunc((span - t0) / unit_interval);
        const uint32_t n =
            whole > 0.0 ? (whole >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(whole)) : 0;
        if (n > capacity) {
            edges = capacity;
        } else {
            edges = n;
            *ui_capacity = n;
        }
        for (uint32_t i = 0; i < edges; ++i)
            c->pdCrossoverTimes[i] = t0 + double(i) * unit_interval;
    }
    c->ulNumCrossovers = edges;

    // Without a loop (orders 0 and 1) the clock lies on the data's crossings
    // and the feedback switches at the crossings themselves; a loop's clock
    // keeps its own phase.
    const int32_t order = params->iDFEOrderOfOperation;
    const bool at_crossings = params->iSSCMode == 0 && order != 2 && order != 3;
    VelkWaveform* e = nullptr;
    velk::OwnedHandle e_handle;
    st = velk::ApplyDfeAlongClock(waveform, unit_interval, taps_count, taps, c->pdCrossoverTimes,
                                  edges, at_crossings, &e, &e_handle);
    if (st != Velk_SUCCESS) return st;
    *clock = c;
    *clock_handle = c_handle.release();
    *equalised = e;
    *equalised_handle = e_handle.release();
    return Velk_SUCCESS;
}

}  // extern "C"
