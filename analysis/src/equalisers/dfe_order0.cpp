// Order 0: the DFE walks the record sample by sample, deciding each crossing
// against the feedback threshold, and lays one clock entry per UI.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <xmmintrin.h>
#include <optional>

#include "crossings/record.h"
#include "equalisers/dfe_core.h"
#include "frame/frame.h"

namespace velk {
namespace {

struct Walk {
    const float* x;
    uint32_t n;
    double dt, ui;
    VelkTwoPartCrossover* entries;
    uint32_t capacity;
    double* starts;  // the clock's edge times, written with each entry's start
    DfeHistory* history;
    uint32_t used = 0;
    float fb = 0.0f;
    int d = 0;
    double run_start = 0.0;
    uint32_t run_entry = 0;
    uint32_t emitted = 0;  // UIs of the current run laid so far
    uint32_t laid = 0;     // entries whose times are final
    double next_edge = 0.0;

    // One UI of the current run from the expected edge, with the feedback
    // in force; the same decision goes into the history. Only the feedback
    // is stored: the run's end lays the times, or Provisional does.
    bool Emit() {
        if (used >= capacity) return false;
        entries[used++].fDFEFeedback = fb;
        ++emitted;
        fb = history->Step(float(d));
        next_edge += ui;
        return true;
    }
    bool StartRun(double t, int decision) {
        if (used >= capacity) return false;
        starts[used] = t;
        VelkTwoPartCrossover& e = entries[used];
        e.dFirstPartTime = t;
        e.dSecondPartTime = t + ui;
        e.fDFEFeedback = fb;
        e.cDFEDecision = int8_t(decision);
        e.iDFERunUIsLeft = 1;
        run_entry = used++;
        run_start = t;
        emitted = 1;
        d = decision;
        fb = history->Step(float(d));
        next_edge = t + ui;
        return true;
    }
    // The open run's UIs after its first, one UI apart from the expected
    // edges Emit passed (the same sums in the same order).
    void Provisional() {
        if (laid > run_entry) return;
        double edge = run_start + ui;
        for (uint32_t r = run_entry + 1; r < used; ++r) {
            VelkTwoPartCrossover& e = entries[r];
            starts[r] = edge;
            e.dFirstPartTime = edge;
            e.dSecondPartTime = edge + ui;
            e.cDFEDecision = int8_t(d);
            edge += ui;
        }
    }
};

// The first sample index j < n with j dt > t (n when there is none). With a
// finite 1/dt the product's integer part never passes j (it errs by far less
// than a sample), so only the upward settle is needed.
uint32_t FirstIndexAfter(double t, double dt, double inverse_dt, uint32_t n) {
    if (!(t >= 0.0)) return t < 0.0 ? 0 : n;
    uint32_t j = 0;
    if (!std::isfinite(inverse_dt)) {
        const double q = std::floor(t / dt);
        j = q >= double(n) ? n : uint32_t(q);
        while (j > 0 && double(j - 1) * dt > t) --j;
    } else {
        const double q = t * inverse_dt;
        j = q >= double(n) ? n : uint32_t(q);
    }
    while (j < n && !(double(j) * dt > t)) ++j;
    return j;
}

// max(1, trunc(span / ui + 0.5)) for a span above 0. The product with 1/ui
// gives the same whole part unless the sum lies within a hair of a whole
// number (below 2^20 UI the two differ by under 1e-9); the quotient settles
// those.
uint32_t RunLength(double span, double ui, double inverse_ui) {
    const double guess = span * inverse_ui + 0.5;
    if (guess < 1048576.0) {
        const auto whole = int64_t(guess);
        const double part = guess - double(whole);
        if (part > 1e-6 && part < 1.0 - 1e-6) return uint32_t(std::max<int64_t>(whole, 1));
    }
    return uint32_t(std::max(1.0, std::trunc(span / ui + 0.5)));
}

// The walk's common case: from k, passes the samples that stay on the decided
// side of level (above it when `above`, else below) up to end; returns the
// last one passed, the sample before the first that does not stay (an
// unordered one does not), or end. Four samples to a comparison.
template <bool above>
uint32_t PassDecidedSide(const float* x, uint32_t k, uint32_t end, float level) {
    if (k >= end) return k;
    const __m128 l = _mm_set1_ps(level);
    uint32_t j = k + 1;
    for (; uint64_t{j} + 3 <= end; j += 4) {
        const __m128 v = _mm_loadu_ps(x + j);
        const int leaves = _mm_movemask_ps(above ? _mm_cmpngt_ps(v, l) : _mm_cmpnlt_ps(v, l));
        if (leaves != 0) return j + uint32_t(__builtin_ctz(unsigned(leaves))) - 1;
    }
    for (; j <= end; ++j)
        if (!(above ? x[j] > level : x[j] < level)) return j - 1;
    return end;
}

void WriteDFEErrorLine(const char* folder_hint, float tap, uint32_t k, double elapsed,
                       uint32_t entry, double begin, double end, uint32_t emitted, float fb) {
    (void)folder_hint;
    CNumericScope c_numbers;
    std::FILE* f = std::fopen("DFE_Error.txt", "a");
    if (f == nullptr) return;
    std::fprintf(f,
                 "Tap %f, WaveIdx %d, Time %13lg, C2Idx %d, Begin %13lg, End %13lg, UICount %d, "
                 "EnterThresh %f\n",
                 double(tap), int(k), elapsed, int(entry), begin, end, int(emitted), double(fb));
    std::fclose(f);
}

}  // namespace

VelkStatus ApplyDFEWithClock(const VelkWaveform* w, const VelkCrossovers* raw_clock, double ui,
                             int32_t taps_count, const float* taps, int32_t confirm,
                             const char* debug_name, VelkCrossovers** clock, VelkHandle* handle) {
    if (raw_clock == nullptr) return Velk_ERR_FILE_READ;
    return ApplyDFEWithClock(w, raw_clock->ulNumCrossovers, ui, taps_count, taps, confirm,
                             debug_name, clock, handle);
}

VelkStatus ApplyDFEWithClock(const VelkWaveform* w, uint64_t raw_edges, double ui,
                             int32_t taps_count, const float* taps, int32_t confirm,
                             const char* debug_name, VelkCrossovers** clock, VelkHandle* handle,
                             VelkWaveform* equalised) {
    if (w == nullptr || w->pfData == nullptr || !(ui > 0.0) || !(w->dSampleInterval > 0.0) ||
        taps == nullptr)
        return Velk_ERR_FILE_READ;
    const uint64_t capacity = raw_edges + 1;
    VelkCrossovers* c = nullptr;
    OwnedHandle c_handle;
    // The walk writes every entry it counts: no clearing of the 32-byte
    // entries ahead of it.
    VelkStatus st = AllocateCrossovers(capacity + 1, capacity, &c, c_handle.out(), false);
    if (st != Velk_SUCCESS) return st;
    PrefaultForWrite(c->pdCrossoverTimes, (capacity + 1) * sizeof(double));
    PrefaultForWrite(c->psTwoPartData, capacity * sizeof(VelkTwoPartCrossover));

    Walk walk{w->pfData,        w->ulNumSamples,    w->dSampleInterval,  ui,
              c->psTwoPartData, uint32_t(capacity), c->pdCrossoverTimes, &TheDfeHistory()};
    const float* x = walk.x;
    const uint32_t n = walk.n;
    const uint32_t need = uint32_t(std::max(confirm, 1));
    const double inverse_dt = 1.0 / walk.dt;
    const double inverse_ui = 1.0 / ui;
    // Written while the walk passes; never w itself, whose samples the walk
    // still reads.
    std::optional<EqualisedWriter> out;
    if (equalised != nullptr) out.emplace(x, equalised);
    uint32_t written = 0;  // entries handed to out
    uint32_t k = 0;
    while (k < n && x[k] == 0.0f) ++k;
    walk.history->Init(taps_count, taps);
    bool started = false;
    if (k < n) {
        walk.d = SignOfDifference(x[k], 0.0f);
        walk.fb = walk.history->Step(float(walk.d));
    }
    bool full = false;
    while (!full && k + 1 < n) {
        if (started)
            while (double(k) * walk.dt > walk.next_edge)
                if (!walk.Emit()) {
                    full = true;
                    break;
                }
        if (full) break;
        // Samples on the decided side that leave the next expected edge
        // ahead: passed in one tight scan, the walk's common case.
        {
            const uint32_t end =
                started ? std::min(n - 1, FirstIndexAfter(walk.next_edge, walk.dt, inverse_dt, n))
                        : n - 1;
            if (walk.d > 0)
                k = PassDecidedSide<true>(x, k, end, walk.fb);
            else if (walk.d < 0)
                k = PassDecidedSide<false>(x, k, end, walk.fb);
            if (k >= end) continue;
        }
        const int s = SignOfDifference(x[k + 1], walk.fb);
        if (s == walk.d) {
            ++k;
            continue;
        }
        const int next_d = s != 0 ? s : -walk.d;
        const float next_fb = walk.history->Predict(float(next_d));
        // Confirmation: `need` samples beyond the threshold.
        uint32_t j = k + 1;
        while (j < n && j < k + 1 + need && SignOfDifference(x[j], walk.fb) != walk.d) ++j;
        bool crossing = false;
        if (j == k + 1 + need) {
            // Pass the samples beyond this threshold but not yet beyond the
            // next one; the sample after them decides.
            while (j < n && SignOfDifference(x[j], walk.fb) != walk.d &&
                   SignOfDifference(x[j], next_fb) != next_d)
                ++j;
            crossing = j < n && SignOfDifference(x[j], next_fb) == next_d;
        }
        const uint32_t examined = std::max(j - k, 1u);
        if (crossing) {
            const double t = CrossingIndexAtLevel(k, walk.fb, x[k], x[k + 1]) * walk.dt;
            if (!started) {
                if (!walk.StartRun(t, next_d)) break;
                started = true;
            } else {
                const double span = t - walk.run_start;
                if (!(span > 0.0)) {
                    if (debug_name != nullptr)
                        WriteDFEErrorLine(debug_name, taps_count > 0 ? taps[0] : 0.0f, k,
                                          double(k) * walk.dt, walk.run_entry, walk.run_start, t,
                                          walk.emitted, walk.fb);
                    return Velk_ERR_DFE_INTERVAL;
                }
                const uint32_t run = RunLength(span, ui, inverse_ui);
                while (walk.emitted < run && walk.Emit()) {}
                if (walk.emitted < run) break;  // entries used up
                if (walk.emitted > run) {
                    const uint32_t excess = walk.emitted - run;
                    walk.fb = walk.history->Advance(-int32_t(excess), float(walk.d));
                    walk.used -= excess;
                    walk.emitted = run;
                }
                const double width = span / run;
                for (uint32_t r = 0; r < run; ++r) {
                    VelkTwoPartCrossover& e = walk.entries[walk.run_entry + r];
                    e.dFirstPartTime = walk.run_start + width * r;
                    walk.starts[walk.run_entry + r] = e.dFirstPartTime;
                    e.dSecondPartTime = walk.run_start + width * (r + 1);
                    e.cDFEDecision = int8_t(walk.d);
                    e.iDFERunUIsLeft = int32_t(run - r);
                }
                walk.entries[walk.run_entry + run - 1].dSecondPartTime = t;  // ends at the crossing
                // The equalised record trails by one run: the run laid before
                // this one has its times long computed, so the writer's loops
                // do not wait on this crossing's divisions.
                if (out)
                    for (; written < walk.laid; ++written) out->Add(walk.entries[written]);
                walk.laid = walk.run_entry + run;
                if (!walk.StartRun(t, next_d)) break;
            }
        }
        k += examined;
    }
    // The open run keeps its provisional UIs.
    walk.Provisional();
    for (uint32_t r = walk.run_entry; r < walk.used; ++r)
        walk.entries[r].iDFERunUIsLeft = int32_t(walk.used - r);
    if (out) {
        for (; written < walk.used; ++written) out->Add(walk.entries[written]);
        out->Finish();
    }
    c->ulTwoPartCount = walk.used;
    c->ulNumCrossovers = walk.used > 0 ? walk.used + 1 : 0;
    // The clock's edges carry no flags (the block is not cleared).
    std::fill_n(c->pucEdgeFlags, c->ulNumCrossovers, uint8_t{0});
    if (walk.used > 0) c->pdCrossoverTimes[walk.used] = walk.entries[walk.used - 1].dSecondPartTime;
    *clock = c;
    *handle = c_handle.release();
    return Velk_SUCCESS;
}

}  // namespace velk
