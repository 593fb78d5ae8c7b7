// Run lengths, the clock with one edge per unit interval, intervals and
// interval errors of a crossover record.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "crossings/record.h"
#include "frame/frame.h"
#include "frame/qmx_services.h"

namespace {

using velk::OwnedHandle;

constexpr int kGroup = 4;

bool ValidWindow(const VelkCrossovers* r, uint32_t start, uint32_t end) {
    return r->ulNumCrossovers >= 2 && end < r->ulNumCrossovers && start < end;
}

// Each interval rounded on its own miscounts where two neighbouring edges'
// random jitter adds up past half a UI; the misses mostly fall one way, so
// over a short record under large random jitter the unit count (and the
// mean unit interval read from it) drifts by hundreds of ppm. Counted
// against a grid that follows the edges (a second-order loop, proportional
// gain 1/4, integral 1/128 an edge), an edge is missed only when its own
// jitter passes half a UI. Fast jitter the loop lags (large periodic jitter
// at tens of MHz) is the other way round, so the grid's count replaces the
// rounded one only where the two differ and the grid's edges sit closer to
// it than the intervals sit to whole units.
constexpr uint32_t kLeastTrackedIntervals = 64;
constexpr uint32_t kTrackedStartIntervals = 256;

struct GridCount {
    bool valid = false;
    int64_t units = 0;
    double error = 0.0;  // sum of squared edge offsets from the grid, in UI
};

// The grid's count of intervals t[0..m] from its first unit interval u;
// its run lengths into out when given.
GridCount CountOnGrid(const double* t, uint32_t m, double u, int16_t* out) {
    GridCount g;
    double phase = t[0];
    for (uint32_t i = 0; i < m; ++i) {
        const double x = (t[i + 1] - phase) / u;
        if (!std::isfinite(x) || x + 0.5 >= 32768.0) return g;
        const double k = std::floor(x + 0.5);
        if (k < 1.0) {
            // An edge less than half a UI past the last slot (a noisy
            // edge's ripple) takes one unit, as rounding does, and leaves
            // the loop alone.
            if (out != nullptr) out[i] = 1;
            phase += u;
            g.error += 0.25;
            ++g.units;
            continue;
        }
        const double predicted = phase + k * u;
        const double e = t[i + 1] - predicted;
        g.error += (e / u) * (e / u);
        phase = predicted + 0.25 * e;
        u += e / 128.0;
        if (!(u > 0.0)) return g;
        if (out != nullptr) out[i] = static_cast<int16_t>(k);
        g.units += int64_t(k);
    }
    g.valid = true;
    return g;
}

void RecountOnTrackedGrid(const double* t, uint32_t n, double ui, int16_t* r) {
    if (n < kLeastTrackedIntervals + 1) return;
    const uint32_t m = n - 1;
    const uint32_t w = std::min(m, kTrackedStartIntervals);
    int64_t start_units = 0;
    for (uint32_t i = 0; i < w; ++i) start_units += r[i];
    const double u = (t[w] - t[0]) / double(start_units);
    if (!std::isfinite(u) || !(u > 0.0)) return;
    double rounding_error = 0.0;
    int64_t rounded_units = 0;
    for (uint32_t i = 0; i < m; ++i) {
        const double d = (t[i + 1] - t[i]) / ui;
        const double frac = d - std::floor(d + 0.5);
        rounding_error += frac * frac;
        rounded_units += r[i];
    }
    const GridCount g = CountOnGrid(t, m, u, nullptr);
    if (!g.valid || g.units == rounded_units || !(g.error < rounding_error)) return;
    CountOnGrid(t, m, u, r);
}

VelkStatus RunLengths(const VelkCrossovers* record, double ui, int16_t** run_lengths,
                      VelkHandle* handle) {
    if (record == nullptr || handle == nullptr || run_lengths == nullptr || !(ui > 0.0))
        return Velk_ERR_PARAM_INVALID;
    const uint32_t n = record->ulNumCrossovers;
    const double* t = record->pdCrossoverTimes;
    if (n > 0 && t == nullptr) return Velk_ERR_PARAM_INVALID;
    // Run lengths are 16-bit: a longer gap (or a NaN time) is refused before
    // anything is written. Rounded division is monotone, so the longest gap
    // decides.
    double longest = 0.0;
    bool nan = false;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const double d = t[i + 1] - t[i];
        longest = d > longest ? d : longest;
        nan |= d != d;
    }
    if (nan || !(longest / ui + 0.5 < 32768.0)) return Velk_ERR_PARAM_RANGE;
    int16_t* r = *run_lengths;
    if (r == nullptr) {
        // No run without two crossings (and no empty block to hold none).
        if (n < 2) {
            SetStatusContext("Run lengths");
            SetStatusCause(Velk_ERR_NOT_ENOUGH_UI, "the record holds %u crossing%s, fewer than two",
                           unsigned(n), n == 1 ? "" : "s");
            return Velk_ERR_NOT_ENOUGH_UI;
        }
        VelkHandle h = 0;
        const VelkStatus st = velk::AllocateArray(uint64_t{n} - 1, &r, &h);
        if (st != Velk_SUCCESS) return st;
        *run_lengths = r;
        *handle = h;
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const double x = (t[i + 1] - t[i]) / ui + 0.5;
        r[i] = x < 1.0 ? int16_t{1} : static_cast<int16_t>(x);
    }
    RecountOnTrackedGrid(t, n, ui, r);
    return Velk_SUCCESS;
}

// Edge count of the clock of crossings start..start+m (r: their m run
// lengths), with the pattern check when the record carries one.
VelkStatus CountClockEdges(const VelkCrossovers* record, const int16_t* r, uint32_t m,
                           uint64_t* edges_out) {
    // Summed in 64 bits: a 32-bit sum of many long runs wraps and would size
    // the clock below the edges written into it.
    uint64_t edges = 1;
    bool below_one = false;
    for (uint32_t i = 0; i < m; ++i) {
        below_one |= r[i] < 1;
        edges += uint64_t(int64_t{r[i]});
    }
    if (below_one) return Velk_ERR_PARAM_RANGE;
    if (record->psPatChkData != nullptr) {
        record->psPatChkData->dEdgeDensity = double(m) / double(edges);
        velk::CheckDataPattern(record->psPatChkData, r, m);
    }
    *edges_out = edges;
    return Velk_SUCCESS;
}

// The clock's edges of crossings t[0..m] (flags f, run lengths r) into ct and
// cf, which hold `room` values; returns the count written.
uint64_t WriteClockEdges(const double* __restrict t, const uint8_t* __restrict f,
                         const int16_t* __restrict r, uint32_t m, double* __restrict ct,
                         uint8_t* __restrict cf, uint64_t room) {
    uint64_t k = 0;
    for (uint32_t i = 0; i < m; ++i) {
        const int L = r[i];
        const double t0 = t[i];
        const double step = (t[i + 1] - t0) / L;
        // Inserted edges spaced a step apart. Short runs (most of them) write
        // a whole group without a data-dependent branch where there is room;
        // the slots past the run are overwritten by the next one.
        if (L <= kGroup && k + kGroup <= room) {
            for (int j = 0; j < kGroup; ++j) {
                ct[k + j] = t0 + j * step;
                cf[k + j] = VELK_EDGE_VIRTUAL;
            }
        } else {
            for (int j = 0; j < L; ++j) {
                ct[k + j] = t0 + j * step;
                cf[k + j] = VELK_EDGE_VIRTUAL;
            }
        }
        ct[k] = t0;
        cf[k] = f[i];
        k += uint64_t(L);
    }
    ct[k] = t[m];
    cf[k++] = f[m];
    return k;
}

VelkStatus ToClock(const VelkCrossovers* record, uint32_t start, uint32_t end, double ui,
                   const int16_t* given, VelkCrossovers** clock, VelkHandle* clock_handle) {
    if (record == nullptr || clock == nullptr || clock_handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (!ValidWindow(record, start, end)) return Velk_ERR_PARAM_RANGE;
    if (record->pdCrossoverTimes == nullptr || record->pucEdgeFlags == nullptr)
        return Velk_ERR_PARAM_INVALID;
    const uint32_t m = end - start;

    int16_t* computed = nullptr;
    OwnedHandle computed_handle;
    const int16_t* r = given;
    if (r == nullptr) {
        const VelkStatus st = RunLengths(record, ui, &computed, computed_handle.out());
        if (st != Velk_SUCCESS) return st;
        r = computed;
    }
    r += start;
    uint64_t edges = 0;
    VelkStatus st = CountClockEdges(record, r, m, &edges);
    if (st != Velk_SUCCESS) return st;

    const uint32_t two_part = record->psTwoPartData != nullptr ? record->ulTwoPartCount : 0;
    VelkCrossovers* c = nullptr;
    OwnedHandle handle;
    // Room for a whole group of kGroup edges written from the last crossing.
    const uint64_t room = edges + kGroup - 1;
    st = velk::AllocateCrossovers(room, two_part, &c, handle.out());
    if (st != Velk_SUCCESS) return st;
    if (two_part > 0)
        std::memcpy(c->psTwoPartData, record->psTwoPartData,
                    two_part * sizeof(VelkTwoPartCrossover));
    const uint64_t k =
        WriteClockEdges(record->pdCrossoverTimes + start, record->pucEdgeFlags + start, r, m,
                        c->pdCrossoverTimes, c->pucEdgeFlags, room);
    c->ulNumCrossovers = static_cast<uint32_t>(k);
    *clock = c;
    *clock_handle = handle.release();
    return Velk_SUCCESS;
}

// Entries nearest to the window's first and last crossover: the first by
// dFirstPartTime, the last by dSecondPartTime.
VelkStatus FindTwoPartWindow(const VelkCrossovers* record, uint32_t start, uint32_t end,
                             uint32_t* first_out, uint32_t* last_out) {
    const VelkTwoPartCrossover* e = record->psTwoPartData;
    const uint32_t n = record->ulTwoPartCount;
    const double ts = record->pdCrossoverTimes[start];
    const double te = record->pdCrossoverTimes[end];
    if (e == nullptr || n == 0 || !(te > 0.0)) return Velk_ERR_PARAM_INVALID;

    uint32_t first = 0;
    while (first + 1 < n && e[first].dFirstPartTime < ts) ++first;
    if (first > 0 &&
        std::fabs(e[first - 1].dFirstPartTime - ts) < std::fabs(e[first].dFirstPartTime - ts))
        --first;

    uint32_t last = n - 1;
    while (last > 0 && e[last].dSecondPartTime > te) --last;
    if (last + 1 < n &&
        std::fabs(e[last + 1].dSecondPartTime - te) < std::fabs(e[last].dSecondPartTime - te))
        ++last;

    if (last < first) return Velk_ERR_PARAM_RANGE;
    *first_out = first;
    *last_out = last;
    return Velk_SUCCESS;
}

VelkStatus ToIntervals(const VelkCrossovers* record, uint32_t start, uint32_t end, uint32_t* count,
                       double** intervals, VelkHandle* handle) {
    if (record == nullptr || count == nullptr || intervals == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (!ValidWindow(record, start, end)) return Velk_ERR_PARAM_RANGE;
    if (record->pdCrossoverTimes == nullptr) return Velk_ERR_PARAM_INVALID;

    uint32_t first = start;
    uint32_t m = end - start;
    const bool two_part = record->psTwoPartData != nullptr;
    if (two_part) {
        uint32_t last = 0;
        const VelkStatus st = FindTwoPartWindow(record, start, end, &first, &last);
        if (st != Velk_SUCCESS) return st;
        m = last - first + 1;
    }
    double* out = nullptr;
    VelkHandle h = 0;
    const VelkStatus st = velk::AllocateArray(m, &out, &h);
    if (st != Velk_SUCCESS) return st;
    if (two_part) {
        const VelkTwoPartCrossover* e = record->psTwoPartData + first;
        for (uint32_t i = 0; i < m; ++i) out[i] = e[i].dSecondPartTime - e[i].dFirstPartTime;
    } else {
        const double* t = record->pdCrossoverTimes + first;
        for (uint32_t i = 0; i < m; ++i) out[i] = t[i + 1] - t[i];
    }
    *count = m;
    *intervals = out;
    *handle = h;
    return Velk_SUCCESS;
}

VelkStatus IntervalError(const double* intervals, uint32_t count, uint32_t start, uint32_t end,
                         double ui, uint32_t* error_count, double** errors, VelkHandle* handle) {
    if (intervals == nullptr || error_count == nullptr || errors == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (count < 2 || end >= count || start >= end) return Velk_ERR_PARAM_RANGE;
    const uint64_t n = velk::RangeLength(start, end);
    if (n > uint64_t{INT32_MAX}) return Velk_ERR_MEMORY;
    double* out = nullptr;
    OwnedHandle h;
    const VelkStatus st = velk::AllocateArray(n, &out, h.out());
    if (st != Velk_SUCCESS) return st;
    const qmx_status q = qmx_sub_const_f64(intervals + start, ui, out, int(n));
    if (q < 0) return velk::PrimitiveFailure(q);
    *error_count = static_cast<uint32_t>(n);
    *errors = out;
    *handle = h.release();
    return Velk_SUCCESS;
}

}  // namespace

namespace velk {

VelkStatus ClockConversion::Plan(const VelkCrossovers* record, double ui) {
    record_ = nullptr;
    edges_ = 0;
    if (record == nullptr) return Velk_ERR_PARAM_INVALID;
    const uint32_t n = record->ulNumCrossovers;
    if (!ValidWindow(record, 0, n > 0 ? n - 1 : 0)) return Velk_ERR_PARAM_RANGE;
    if (record->pdCrossoverTimes == nullptr || record->pucEdgeFlags == nullptr)
        return Velk_ERR_PARAM_INVALID;
    runs_ = nullptr;
    VelkStatus st = RunLengths(record, ui, &runs_, runs_handle_.out());
    if (st != Velk_SUCCESS) return st;
    uint64_t edges = 0;
    st = CountClockEdges(record, runs_, n - 1, &edges);
    if (st != Velk_SUCCESS) return st;
    record_ = record;
    edges_ = edges;
    return Velk_SUCCESS;
}

void ClockConversion::Write(double* times, uint8_t* flags) const {
    if (record_ == nullptr) return;
    WriteClockEdges(record_->pdCrossoverTimes, record_->pucEdgeFlags, runs_,
                    record_->ulNumCrossovers - 1, times, flags, edges_);
}

}  // namespace velk

extern "C" {

VELK_API VelkStatus VelkFIND_RUN_LENGTHS(const VelkCrossovers* record, double unit_interval,
                                         int16_t** run_lengths, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return RunLengths(record, unit_interval, run_lengths, handle);
}

VELK_API VelkStatus Velk_CONVERT_CROSSOVER_TO_CLOCK(const VelkCrossovers* record, uint32_t start,
                                                    uint32_t end, double unit_interval,
                                                    const int16_t* run_lengths,
                                                    VelkCrossovers** clock, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return ToClock(record, start, end, unit_interval, run_lengths, clock, handle);
}

VELK_API VelkStatus Velk_CONVERT_CROSSOVER_TO_INTERVAL(const VelkCrossovers* record, uint32_t start,
                                                       uint32_t end, uint32_t* count,
                                                       double** intervals, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return ToIntervals(record, start, end, count, intervals, handle);
}

VELK_API VelkStatus Velk_FIND_INTERVAL_ERROR(const double* intervals, uint32_t count,
                                             uint32_t start, uint32_t end, double unit_interval,
                                             uint32_t* error_count, double** errors,
                                             VelkHandle* handle) {
    const velk::ExportCall export_call;
    return IntervalError(intervals, count, start, end, unit_interval, error_count, errors, handle);
}

}  // extern "C"
