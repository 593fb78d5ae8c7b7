// DFE internals: the library's decision history, the level and crossing
// helpers, the order-0 applier and the tap estimates. Reached by the tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <xmmintrin.h>

#include "crossings/record.h"
#include "velk/velk.h"

namespace velk {

inline constexpr int kDfeHistoryWindow = 2024;

// The decision history: the taps and a window of recent decisions, kept as
// a ring, which gives the same sums as moving the window's last entries to
// its start when it fills and restoring them on a move back. The order-0
// walk steps it inline; everyone else goes through the DFEHistory calls.
class DfeHistory {
  public:
    void Init(int32_t taps_count, const float* taps);
    // DFEHistoryAdvance(1, d).
    float Step(float d) {
        const bool sign = std::fabs(d) == 1.0f;  // one test: d's sign follows the data
        const float ahead = ahead_[d > 0.0f];
        ++position_;
        oldest_ = std::max(oldest_, position_ - (kDfeHistoryWindow - VELK_DFE_MAX_TAPS));
        Set(position_, d);
        const float f = sign ? ahead : Feedback();
        Look();
        return f;
    }
    float Advance(int32_t n, float d);
    float Predict(float a) const {
        if (count_ == 0) return 0.0f;
        // The sum ahead starts from +0 where this one starts from the first
        // product: they differ at most in the sign of a zero, which no
        // comparison sees.
        if (a == 1.0f || a == -1.0f) return ahead_[a > 0.0f];
        const float* w = Newest();
        float f = taps_[0] * a;
        for (int32_t i = 1; i < count_; ++i) f += taps_[i] * w[1 - i];
        return f;
    }
    int32_t count() const { return count_; }

  private:
    // A power of two entries, at least the window: every entry a move back
    // or the taps can reach is still in it, and positions map to slots with
    // a mask.
    static constexpr int64_t kRing = 2048;
    static_assert(kRing >= kDfeHistoryWindow && (kRing & (kRing - 1)) == 0);

    float Get(int64_t p) const { return window_[p & (kRing - 1)]; }
    void Set(int64_t p, float v) {
        const int64_t i = p & (kRing - 1);
        window_[i] = v;
        window_[i + kRing] = v;
    }
    // Entry position - i at Newest()[-i], for i below the ring.
    const float* Newest() const { return window_ + (position_ & (kRing - 1)) + kRing; }
    float Feedback() const {
        const float* w = Newest();
        float f = 0.0f;
        for (int32_t i = 0; i < count_; ++i) f += taps_[i] * w[-i];
        return f;
    }
    // The feedback after one more decision of -1 and of +1: the same
    // products added in the same order as Feedback will add them. Summed a
    // step early, the chains of additions are done by the time the walk
    // compares against them.
    void Look() {
        switch (count_) {
            case 0: return LookOver<0>();
            case 1: return LookOver<1>();
            case 2: return LookOver<2>();
            case 3: return LookOver<3>();
            case 4: return LookOver<4>();
            case 5: return LookOver<5>();
            case 6: return LookOver<6>();
            case 7: return LookOver<7>();
            case 8: return LookOver<8>();
            case 9: return LookOver<9>();
            case 10: return LookOver<10>();
            case 11: return LookOver<11>();
            case 12: return LookOver<12>();
            case 13: return LookOver<13>();
            case 14: return LookOver<14>();
            case 15: return LookOver<15>();
            default: return LookOver<16>();
        }
    }
    // Look for a tap count fixed when compiling: no loop to leave per step.
    template <int32_t count>
    void LookOver() {
        const float* w = Newest();
        float down = 0.0f, up = 0.0f;
        if constexpr (count > 0) {
            down += taps_[0] * -1.0f;
            up += taps_[0] * 1.0f;
        }
#pragma GCC unroll 16
        for (int32_t i = 1; i < count; ++i) {
            down += taps_[i] * w[1 - i];
            up += taps_[i] * w[1 - i];
        }
        ahead_[0] = down;
        ahead_[1] = up;
    }

    float taps_[VELK_DFE_MAX_TAPS] = {};
    int32_t count_ = 0;
    // Each entry is stored twice, one ring apart, so the taps' reach reads
    // as one contiguous run ending at the current entry.
    float window_[2 * kRing] = {};
    int64_t position_ = 0;  // absolute; the entry lives at position mod kRing
    int64_t oldest_ = 0;    // the earliest position a move back may reach
    float ahead_[2] = {};   // Look's sums
};

// The one decision history of the library (one thread, Overview).
DfeHistory& TheDfeHistory();
void DFEHistoryInit(int32_t taps_count, const float* taps);
// Moves by n decisions (n >= 1 forward, filling with the previous decision;
// 0 overwrites the current one; n < 0 moves back) and writes d at the new
// position. Returns the feedback sum over the taps.
float DFEHistoryAdvance(int32_t n, float d);
// The feedback that would follow decision a, nothing stored.
float DFEHistoryPredict(float a);
int32_t DFEHistoryTapCount();

// +1 when a > b, -1 when a < b, else 0 (unordered values too).
inline int SignOfDifference(float a, float b) { return a > b ? 1 : (a < b ? -1 : 0); }
// Fractional sample index where x[k]..x[k+1] reaches level.
inline double CrossingIndexAtLevel(uint32_t k, float level, float xk, float xk1) {
    return double(k) + (double(level) - xk) / (double(xk1) - xk);
}

// One level of the record between t1 and t2 (seconds from the first valid
// sample) by the height type. Indices stay inside the valid samples.
float FindLevelInWindow(const VelkWaveform* w, VelkHeightType type, double t1, double t2);

// Tap 1 from the mean levels of the four (previous, current) bit classes,
// only when taps[0] is 0; taps 2..16 become 0.
void EstimateFirstTap(const VelkWaveform* w, const VelkCrossovers* clock, VelkHeightType type,
                      float* taps);

// Taps 1..T from up to `steps_used` step responses of `bits_in_step` bits,
// read at whole UIs (plus the cursor offset) after the single-bit
// response's peak. Velk_ERR_FILE_READ for bad arguments, Velk_ERR_PATTERN
// (taps 0) when no step fits.
VelkStatus EstimateTapsFromSteps(const VelkWaveform* w, int32_t taps_count, int32_t bits_in_step,
                                 int32_t steps_used, float cursor_offset, float* taps, double ui);

// Order 0: the DFE along the raw clock's edges. Fills a new DFE clock (one
// edge per UI, two-part entries with feedback, decision and run count).
// Velk_ERR_DFE_INTERVAL when a crossing falls at or before its run's start,
// with a line in "DFE_Error.txt" when debug_name is set.
VelkStatus ApplyDFEWithClock(const VelkWaveform* w, const VelkCrossovers* raw_clock, double ui,
                             int32_t taps_count, const float* taps, int32_t confirm,
                             const char* debug_name, VelkCrossovers** clock, VelkHandle* handle);
// The same with the raw clock's edge count, all it reads of the raw clock.
// With `equalised` (a record other than w, w's count) the walk also writes
// the samples BuildEqualisedWaveform would, run by run while they are warm.
VelkStatus ApplyDFEWithClock(const VelkWaveform* w, uint64_t raw_edges, double ui,
                             int32_t taps_count, const float* taps, int32_t confirm,
                             const char* debug_name, VelkCrossovers** clock, VelkHandle* handle,
                             VelkWaveform* equalised = nullptr);

// Orders 1 to 3: subtract each UI's feedback in the windows between edges
// (integrating: decisions from the window sums; between centres: tap 1 only,
// decisions from the window's last sample). E receives the equalised samples
// and must hold w's count. decisions / feedback may be null, else room for
// edge_count - 1 values. An integrating switch inside an edge waits as
// SettledSwitch says; at_crossings: the edges lie at the data's crossings.
VelkStatus ApplyDFEIntegrating(const VelkWaveform* w, int32_t taps_count, const float* taps,
                               const double* edges, uint32_t edge_count, VelkWaveform* e, double ui,
                               int32_t* decisions, float* feedback, bool at_crossings = false);
VelkStatus ApplyDFEBetweenCentres(const VelkWaveform* w, int32_t taps_count, const float* taps,
                                  const double* edges, uint32_t edge_count, VelkWaveform* e,
                                  double ui, int32_t* decisions, float* feedback);

// What the appliers write for each UI besides E: its decision and feedback
// into arrays of their own (room for edge_count - 1 values each), or its
// entry of a clock (edges, decision, feedback, run count 0).
struct DfeUiArrays {
    int8_t* decision = nullptr;
    float* feedback = nullptr;
};

// E made and searched for its crossings a piece at a time, for a caller that
// reads no more of E than its crossings: the applier writes into a block of
// samples that is searched each time it fills and then reused, so the
// search needs no record-length room. The crossings are those of
// SearchCrossings over the whole of E (samples unchecked). Windows must come
// as a clock with ascending edges makes them: each starts at or after the
// last one's last sample.
class SearchedE {
  public:
    SearchedE() = default;
    SearchedE(const SearchedE&) = delete;
    SearchedE& operator=(const SearchedE&) = delete;
    // A quarter of a megabyte: the applier's writes are still in cache when
    // the search reads them.
    static constexpr uint64_t kPiece = uint64_t{1} << 16;
    // The search's record for E shaped as w: confirming samples, samples
    // 0..last, the record's type; a block of `piece` samples.
    VelkStatus Begin(const VelkWaveform* w, uint32_t confirm, uint32_t last, double ui,
                     VelkCrossoverType type, uint64_t piece = kPiece);
    // E[s..fin] = x[s..fin] - f, samples since the last window copied from
    // x; the window's samples, p[k - s] = E[k]. Null after a failure.
    const float* Window(const float* x, uint32_t s, uint32_t fin, float f);
    // E's last samples from x, the rest of the search, its record (warnings
    // dropped).
    VelkStatus Finish(const float* x, uint32_t n, VelkCrossovers** record, OwnedHandle* handle);
    VelkStatus status() const { return st_; }

  private:
    bool Copy(const float* x, uint64_t to);
    bool Room(uint64_t to);
    void Search(uint64_t final_end);

    CrossingScan scan_;
    std::unique_ptr<float[]> block_;
    uint64_t capacity_ = 0;
    uint64_t base_ = 0;     // E's index of block_[0]
    uint64_t written_ = 0;  // E's samples below are in the block (or searched)
    uint64_t hold_ = 0;     // no later write reaches below
    uint64_t checked_ = 0;  // samples refused when not finite up to here
    VelkStatus st_ = Velk_SUCCESS;
};

// The appliers: between centres, or integrating along a loop's clock or a
// clock laid at the data's crossings.
enum class DfeApplier { between_centres, integrating, integrating_at_crossings };

// Any applier, each UI's outputs into `entries` when not null, else into
// `arrays`: E into the record e, or piece by piece into the search over E.
VelkStatus ApplyDFE(DfeApplier applier, const VelkWaveform* w, int32_t taps_count,
                    const float* taps, const double* edges, uint32_t edge_count, double ui,
                    VelkTwoPartCrossover* entries, DfeUiArrays arrays, VelkWaveform* e);
VelkStatus ApplyDFESearched(DfeApplier applier, const VelkWaveform* w, int32_t taps_count,
                            const float* taps, const double* edges, uint32_t edge_count, double ui,
                            VelkTwoPartCrossover* entries, DfeUiArrays arrays, SearchedE& e);

// out's valid samples: x's less each entry's feedback over its UI's samples,
// in one pass, the values of copying x and subtracting entry by entry. x may
// be out's own samples (equalised in place).
void BuildEqualisedWaveform(const VelkCrossovers* clock, const float* x, VelkWaveform* out);

// y[k] = x[k] - f for k in [a, b); x and y may be the same array.
inline void SubtractConstant(const float* x, float* y, uint32_t a, uint32_t b, float f) {
    const __m128 v = _mm_set1_ps(f);
    uint32_t k = a;
    for (; uint64_t{k} + 4 <= b; k += 4) _mm_storeu_ps(y + k, _mm_sub_ps(_mm_loadu_ps(x + k), v));
    for (; k < b; ++k) y[k] = x[k] - f;
}

// BuildEqualisedWaveform entry by entry, for a caller that has the entries
// one at a time in clock order: Add each, then Finish.
class EqualisedWriter {
  public:
    EqualisedWriter(const float* x, VelkWaveform* out)
        : x_(x),
          y_(out->pfData),
          n_(out->ulNumSamples),
          dt_(out->dSampleInterval),
          inverse_dt_(1.0 / out->dSampleInterval) {}

    void Add(const VelkTwoPartCrossover& e) {
        if (n_ == 0) return;
        // Entries of a clock meet end to start: one index pair per entry.
        const Bounds first = e.dFirstPartTime == end_time_ ? end_ : Index(e.dFirstPartTime);
        end_time_ = e.dSecondPartTime;
        end_ = Index(end_time_);
        const double s = first.ceil;
        const double f = std::min(end_.floor, double(n_ - 1));
        if (!(s <= f) || f < 0.0) return;
        const auto a = static_cast<uint32_t>(std::max(s, 0.0));
        const auto b = static_cast<uint32_t>(f) + 1;
        const float fb = e.fDFEFeedback;
        if (a > written_) Take(written_, a), written_ = a;
        uint32_t k = a;
        for (const uint32_t again = std::min(written_, b); k < again; ++k) y_[k] -= fb;
        if (x_ != y_ && b - k >= 4) {
            // Out of place, a last block ending at b may cover samples this
            // entry just wrote: it writes the same values again, and the
            // tail needs no loop whose length changes with the entry.
            const __m128 v = _mm_set1_ps(fb);
            for (; k + 4 <= b; k += 4) _mm_storeu_ps(y_ + k, _mm_sub_ps(_mm_loadu_ps(x_ + k), v));
            if (k < b) _mm_storeu_ps(y_ + b - 4, _mm_sub_ps(_mm_loadu_ps(x_ + b - 4), v));
        } else {
            SubtractConstant(x_, y_, k, b, fb);
        }
        written_ = std::max(written_, b);
    }
    void Finish() { Take(written_, n_); }

  private:
    // floor and ceil of time / dt.
    struct Bounds {
        double floor, ceil;
    };
    // The product with 1/dt has the quotient's floor and ceil unless it lies
    // within a hair of a whole number (below 2^30 samples the two differ by
    // under 4e-7); the quotient settles those, and anything out of range.
    Bounds Index(double time) const {
        const double guess = time * inverse_dt_;
        if (guess >= 0.0 && guess < 1073741824.0) {
            const auto whole = double(int64_t(guess));
            const double part = guess - whole;
            if (part > 1e-6 && part < 1.0 - 1e-6) return {whole, whole + 1.0};
        }
        const double q = time / dt_;
        return {std::floor(q), std::ceil(q)};
    }
    void Take(uint32_t from, uint32_t to) {
        if (x_ != y_ && from < to) std::copy(x_ + from, x_ + to, y_ + from);
    }
    const float* x_;
    float* y_;
    uint32_t n_;
    double dt_, inverse_dt_;
    uint32_t written_ = 0;  // y_[0, written_) holds x less the feedback met so far
    double end_time_ = std::numeric_limits<double>::quiet_NaN();
    Bounds end_{0.0, 0.0};
};

}  // namespace velk
