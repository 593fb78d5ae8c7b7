// Lower-layer timing measurements on edge lists: F/2 jitter and its removal,
// pattern DDj and its removal, and the repeat length of a run-length pattern.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "frame/frame.h"
#include "velk/transmitter.h"

namespace {

// Run length of interval j (edge j to j + 1).
struct Runs {
    const uint16_t* r;
    uint16_t constant;
    uint32_t operator[](uint64_t j) const { return r != nullptr ? r[j] : constant; }
};

// UI of each interval's first edge: one least-squares slope over the record
// (mode 0) or the span of the 2 x window runs nearest to it that lie inside
// the record, over their UI count.
bool IntervalUIs(const double* t, Runs runs, uint32_t start, uint32_t intervals, int32_t mode,
                 int32_t window, std::vector<double>& ui) {
    ui.assign(intervals, 0.0);
    if (mode == 0) {
        // Edge k sits at cumulative UI u_k; slope of t against u.
        double su = 0, st = 0, suu = 0, sut = 0, u = 0;
        const double n = double(intervals) + 1;
        for (uint32_t k = 0; k <= intervals; ++k) {
            const double tk = t[start + k] - t[start];
            su += u;
            st += tk;
            suu += u * u;
            sut += u * tk;
            if (k < intervals) u += runs[start + k];
        }
        const double den = n * suu - su * su;
        if (!(den > 0.0)) return false;
        std::fill(ui.begin(), ui.end(), (n * sut - su * st) / den);
        return true;
    }
    if (window < 1) return false;
    const uint64_t span = 2 * uint64_t(window);
    if (span > intervals) return false;
    // Prefix sums of the UI counts.
    std::vector<double> cum(intervals + 1, 0.0);
    for (uint32_t k = 0; k < intervals; ++k) cum[k + 1] = cum[k] + runs[start + k];
    for (uint32_t k = 0; k < intervals; ++k) {
        const int64_t lo = std::clamp<int64_t>(int64_t(k) - window, 0, int64_t(intervals - span));
        const double units = cum[lo + span] - cum[lo];
        if (!(units > 0)) return false;
        ui[k] = (t[start + lo + span] - t[start + lo]) / units;
    }
    return true;
}

}  // namespace

extern "C" {

VELK_API int32_t Meas_Tx_Dj_FOver2(const double* edges, const uint16_t* run_lengths, uint32_t start,
                                   uint32_t count, uint16_t constant_run, float* f2,
                                   float* even_mean, float* odd_mean, float* overall_mean) {
    const velk::ExportCall export_call;
    if (edges == nullptr || f2 == nullptr || count < 3 ||
        (run_lengths == nullptr && constant_run != 1))
        return 1;
    const Runs runs{run_lengths, constant_run};
    // Classes by the UI parity of the interval's start and by its polarity
    // (intervals alternate high and low from the first crossing). Duty-cycle
    // distortion lengthens every pulse of one polarity; where the pattern puts
    // 1-UI pulses of both polarities on both parities, it cancels out of the
    // even-odd difference taken per polarity.
    double sum[2][2] = {{0, 0}, {0, 0}};
    uint64_t n[2][2] = {{0, 0}, {0, 0}};
    uint64_t units = runs[start];  // UI from the first crossing to interval start+1
    for (uint64_t j = uint64_t(start) + 1; j + 1 < uint64_t(start) + count; ++j) {
        const bool used = runs[j] == 1 && runs[j - 1] == 1;
        if (used) {
            const int odd = int(units & 1), polarity = int((j - start) & 1);
            sum[odd][polarity] += edges[j + 1] - edges[j];
            ++n[odd][polarity];
        }
        units += runs[j];
    }
    const uint64_t n_even = n[0][0] + n[0][1], n_odd = n[1][0] + n[1][1];
    if (n_even == 0 || n_odd == 0) return 1;
    const bool balanced = n[0][0] > 0 && n[0][1] > 0 && n[1][0] > 0 && n[1][1] > 0;
    const auto mean = [&](int odd) {
        // Without all four classes the two causes cannot be told apart.
        if (!balanced) return (sum[odd][0] + sum[odd][1]) / double(n[odd][0] + n[odd][1]);
        return 0.5 * (sum[odd][0] / double(n[odd][0]) + sum[odd][1] / double(n[odd][1]));
    };
    const float even = float(mean(0)), odd = float(mean(1));
    *f2 = even - odd;
    if (even_mean != nullptr) *even_mean = even;
    if (odd_mean != nullptr) *odd_mean = odd;
    if (overall_mean != nullptr)
        *overall_mean = float((sum[0][0] + sum[0][1] + sum[1][0] + sum[1][1]) /
                              double(n_even + n_odd));
    return 0;
}

VELK_API int32_t Modify_Dj_FOver2_Inplace_OnlyCrsOvrs(double* edges, const uint16_t* run_lengths,
                                                      uint32_t start, uint32_t count,
                                                      uint16_t constant_run, float f2) {
    const velk::ExportCall export_call;
    if (edges == nullptr || count < 2 || (run_lengths == nullptr && constant_run != 1)) return 1;
    if (f2 == 0.0f) return 0;
    const Runs runs{run_lengths, constant_run};
    const double q = double(f2) / 4.0;
    uint64_t units = 0;
    for (uint64_t k = start; k < uint64_t(start) + count; ++k) {
        edges[k] += (units & 1) ? -q : q;
        if (k + 1 < uint64_t(start) + count) units += runs[k];
    }
    return 0;
}

VELK_API int32_t Modify_Dj_FOver2_Inplace_AllUIFrontTimes(double* times, uint32_t count, float f2) {
    const velk::ExportCall export_call;
    if (times == nullptr || count < 2) return 1;
    if (f2 == 0.0f) return 0;
    const double q = double(f2) / 4.0;
    for (uint32_t k = 0; k < count; ++k) times[k] += (k & 1) ? -q : q;
    return 0;
}

VELK_API int32_t Meas_Tx_PattDDj_Unfiltered(const double* edges, const uint16_t* run_lengths,
                                            uint32_t start, uint32_t count, uint16_t constant_run,
                                            uint32_t pattern_runs, int32_t slope_mode,
                                            int32_t slope_window, int32_t* repeats, float* minimum,
                                            float* maximum, double* sum, float* peak_to_peak,
                                            double* work) {
    const velk::ExportCall export_call;
    const uint32_t P = pattern_runs;
    if (edges == nullptr || count < 2 || P < 2 || P % 2 != 0 || P > count ||
        (run_lengths == nullptr && constant_run == 0))
        return 1;
    const Runs runs{run_lengths, constant_run};
    const uint32_t intervals = count - 1;
    if (slope_mode == 0 && run_lengths != nullptr) {
        uint64_t units = 0;
        for (uint32_t k = 0; k < intervals; ++k) units += runs[start + k];
        if (units < 8 * uint64_t(P)) return 1;
    }
    // Only whole patterns take part, so that every position has the same count.
    const uint32_t patterns = intervals / P;
    if (patterns == 0) return 1;
    std::vector<double> ui, acc;
    try {
        if (!IntervalUIs(edges, runs, start, intervals, slope_mode, slope_window, ui)) return 1;
        acc.assign(P, 0.0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    for (uint64_t j = 0; j < uint64_t(patterns) * P; ++j) {
        const uint64_t k = start + j;
        acc[j % P] += (edges[k + 1] - edges[k]) - runs[k] * ui[j];
    }
    double lo = 0, hi = 0, total = 0, run = 0, cmin = 0, cmax = 0;
    for (uint32_t k = 0; k < P; ++k) {
        const double mean = acc[k] / patterns;
        lo = k == 0 ? mean : std::min(lo, mean);
        hi = k == 0 ? mean : std::max(hi, mean);
        total += mean;
        run += mean;
        const double correction = -run;
        cmin = k == 0 ? correction : std::min(cmin, correction);
        cmax = k == 0 ? correction : std::max(cmax, correction);
        if (work != nullptr) work[k] = correction;
    }
    if (repeats != nullptr) *repeats = int32_t(patterns);
    if (minimum != nullptr) *minimum = float(lo);
    if (maximum != nullptr) *maximum = float(hi);
    if (sum != nullptr) *sum = total;
    if (peak_to_peak != nullptr) *peak_to_peak = float(cmax - cmin);
    return 0;
}

VELK_API int32_t Meas_Tx_PattDDj_FilterWithHighPass(const double* edges,
                                                    const uint16_t* run_lengths, uint32_t count,
                                                    uint32_t, double unit_interval, float corner_hz,
                                                    float* value) {
    const velk::ExportCall export_call;
    if (edges == nullptr || run_lengths == nullptr || count < 2 || !(unit_interval >= 2e-11) ||
        !(corner_hz >= 20000.0f) || value == nullptr)
        return 1;
    // Nothing is computed: report that, rather than a DDj of 0 as a success.
    *value = 0.0f;
    return 1;
}

VELK_API int32_t Modify_PattDDj_Inplace(double* edges, const uint16_t* run_lengths, uint32_t start,
                                        uint32_t count, uint32_t pattern_runs,
                                        const double* corrections) {
    const velk::ExportCall export_call;
    const uint32_t P = pattern_runs;
    if (edges == nullptr || corrections == nullptr || count < 2 || P < 1) return 1;
    const uint64_t intervals = count - 1;
    const uint64_t whole = intervals / P * P;
    uint64_t j = 0;  // interval ending at the edge being moved
    for (; j < whole; ++j) edges[start + j + 1] += corrections[j % P];
    // Past the last whole pattern, only while the runs repeat the pattern's start.
    for (; j < intervals; ++j) {
        if (run_lengths != nullptr && run_lengths[start + j] != run_lengths[start + j % P]) break;
        edges[start + j + 1] += corrections[j % P];
    }
    return 0;
}

VELK_API int32_t FindRepeatPatternLength(const uint16_t* run_lengths, uint32_t count,
                                         uint32_t* repeats, uint32_t* length_ui,
                                         uint32_t* length_runs) {
    const velk::ExportCall export_call;
    if (run_lengths == nullptr || count < 3 || repeats == nullptr || length_ui == nullptr ||
        length_runs == nullptr)
        return 1;
    const uint16_t* r = run_lengths;
    const uint64_t N = count;
    uint32_t E = 0, O = 0;
    uint64_t g = 0, f = 1;
    uint32_t c = std::min(r[0], r[1]);
    for (uint64_t k = 0; k < N; ++k) {
        if (k % 2 == 0 && r[k] > E) E = r[k], g = k;
        if (k % 2 == 1 && r[k] > O) O = r[k], f = k;
        c = std::min<uint32_t>(c, r[k]);
    }
    if (c == 0) return 1;
    if (c == E && c == O) {
        *repeats = uint32_t(N / 2);
        *length_ui = 2 * c;
        *length_runs = 2;
        return 0;
    }
    const uint64_t s = E > O ? g : O > E ? f : std::max(g, f);
    uint64_t P = (s & ~uint64_t{1}) + 2;
    // The pattern is at least as long as the widest gap between successive
    // occurrences of its longest run.
    auto widest_gap = [&](uint64_t from, uint32_t value) {
        uint64_t prev = from, gap = 0;
        for (uint64_t k = from + 2; k < N; k += 2)
            if (r[k] == value) gap = std::max(gap, k - prev), prev = k;
        return gap;
    };
    if (E >= O) P = std::max(P, widest_gap(g, E));
    if (O >= E) P = std::max(P, widest_gap(f, O));
    const uint64_t bound = 2 * (N / 4);
    if (P > bound) {
        *repeats = 0;
        *length_ui = 0;
        *length_runs = 0;
        return 0;
    }
    // z[i]: length of the longest common prefix of the runs and the runs
    // from i. The complete blocks of P runs all equal the first exactly
    // when z[P] covers every block after it, so each candidate costs O(1)
    // plus its recurrence walk instead of a pass over the record.
    std::vector<uint32_t> z;
    try {
        z.assign(N, 0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    z[0] = uint32_t(N);
    for (uint64_t i = 1, lo = 0, hi = 0; i < N; ++i) {
        uint64_t k = i < hi ? std::min<uint64_t>(hi - i, z[i - lo]) : 0;
        while (i + k < N && r[k] == r[i + k]) ++k;
        z[i] = uint32_t(k);
        if (i + k > hi) lo = i, hi = i + k;
    }
    for (; P <= bound; P += 2) {
        bool ok = true;
        for (uint64_t k = s + P; k < N && ok; k += P) ok = r[k] == r[s];
        const uint64_t blocks = N / P;
        if (!ok || z[P] < (blocks - 1) * P) continue;
        uint64_t units = 0;
        for (uint64_t k = 0; k < P; ++k) units += r[k];
        *repeats = uint32_t(blocks);
        *length_ui = uint32_t(std::min<uint64_t>(units, UINT32_MAX));
        *length_runs = uint32_t(P);
        return 0;
    }
    return 1;
}

}  // extern "C"
