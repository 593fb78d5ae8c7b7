// Lower-layer voltage measurements on plain arrays: the levels of the long
// runs of a target length, of EIEOS blocks, of the PS21 pattern and its
// two-pass form. Every window is checked against the sample count before it
// is read; a window that does not fit drops the run, block or pattern.
#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/frame.h"
#include "velk/transmitter.h"

namespace {

// Stat starts lo at this value and hi at its negative, so the first Add replaces both; a Stat that
// never got a value reports them as they are.
constexpr float kUnset = 999.9f;

// Samples of one record and the index rule of the lower layer.
struct Samples {
    const float* s;
    uint32_t n;
    double t0, dt;
    // Index of a time; -1 when it lies before the record.
    int64_t Index(double t) const {
        // Index = trunc((t - t0) / dt): with t0 0 and dt 1e-11, t = 3.7e-11 gives 3. A NaN or
        // negative quotient gives -1, and a huge one saturates so the int64_t conversion never
        // overflows and Fits refuses it.
        const double i = std::trunc((t - t0) / dt);
        if (!(i >= 0.0)) return -1;
        return i >= 4e18 ? std::numeric_limits<int64_t>::max() : int64_t(i);
    }
    // The inclusive span a..b must be ordered and lie inside 0..n-1.
    bool Fits(int64_t a, int64_t b) const { return a >= 0 && a <= b && b < int64_t(n); }
};

struct Sums {
    double sum = 0.0, squares = 0.0;
    uint64_t count = 0;
    // Adds samples a..b inclusive; callers check Fits first, since no bounds are tested here.
    void Add(const float* s, int64_t a, int64_t b) {
        for (int64_t i = a; i <= b; ++i) {
            sum += s[i];
            squares += double(s[i]) * s[i];
        }
        count += uint64_t(b - a + 1);
    }
    double Mean() const { return count ? sum / double(count) : 0.0; }
    // Population variance from the running sums, clamped at 0 against rounding, turned into 1.95 x
    // stddev / sqrt(count); stddev 0.01 over 100 samples gives 0.00195.
    double Spread() const {
        if (count == 0) return 0.0;
        const double m = Mean();
        const double var = std::max(0.0, squares / double(count) - m * m);
        return 1.95 * std::sqrt(var) / std::sqrt(double(count));
    }
};

// A d outside 0.7..1, NaN included, becomes 0.99.
float DefaultD(float d) { return d >= 0.7f && d <= 1.0f ? d : 0.99f; }
// An e below 0.001, NaN included, becomes 0.02.
float DefaultE(float e) { return e >= 0.001f ? e : 0.02f; }

// Bad when dt is below 1e-15, above max_fraction of a UI or NaN, or when the UI is not finite; UI
// 1e-10 with 0.32 refuses dt above 3.2e-11.
bool BadTiming(double dt, double ui, double max_fraction) {
    return !(dt >= 1e-15) || !(dt <= max_fraction * ui) || !std::isfinite(ui);
}

// Inclusive mean; a <= b is required or the division goes wrong.
double MeanOf(const float* s, int64_t a, int64_t b) {
    double sum = 0.0;
    for (int64_t i = a; i <= b; ++i) sum += s[i];
    return sum / double(b - a + 1);
}

// Running minimum, mean and maximum of a series of values.
struct Stat {
    float lo = kUnset, hi = -kUnset;
    double sum = 0.0;
    uint64_t n = 0;
    void Add(float v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        ++n;
    }
    float Mean() const { return n ? float(sum / double(n)) : 0.0f; }
};

}  // namespace

extern "C" {

// All outputs are zeroed before any check, so an early return of 1 still leaves defined values;
// pass, low_runs and high_runs may be null.
VELK_API int32_t FindTargetRunLen_Then_AverageAmplitudes_wPassFail(
    const float* samples, uint32_t sample_count, double t0, double sample_interval,
    const double* edges, uint32_t first, uint32_t last, double unit_interval, float d, float e,
    uint16_t target_run, uint16_t longest_run, uint16_t window_start, uint16_t window_end,
    double margin, int32_t* pass, float* low_level, float* high_level, int32_t* low_runs,
    int32_t* high_runs) {
    const velk::ExportCall export_call;
    if (low_level != nullptr) *low_level = 0.0f;
    if (high_level != nullptr) *high_level = 0.0f;
    if (low_runs != nullptr) *low_runs = 0;
    if (high_runs != nullptr) *high_runs = 0;
    if (pass != nullptr) *pass = 0;
    if (samples == nullptr || edges == nullptr || low_level == nullptr || high_level == nullptr ||
        BadTiming(sample_interval, unit_interval, 0.32) || first >= last)
        return 1;

    // A UI below 2e-11 is replaced by 1.25e-10, a run length below 2 by 64, and longest is raised
    // to at least the target.
    double ui = unit_interval < 2e-11 ? 1.25e-10 : unit_interval;
    uint32_t target = target_run < 2 ? 64 : target_run;
    uint32_t longest = longest_run < 2 ? 64 : longest_run;
    longest = std::max(longest, target);
    // Default window for target 64: start outside 2..64 gives 57, end outside start..64 gives 62.
    uint32_t ws = window_start < 2 || window_start > target ? target - 7 : window_start;
    uint32_t we = window_end < ws || window_end > target ? target - 2 : window_end;
    // A target of 2..7 makes target - 7 wrap; such a window starts at 2.
    if (int64_t(target) - 7 < 2 && (window_start < 2 || window_start > target)) ws = 2;
    if (we < ws) we = ws;
    d = DefaultD(d);
    e = DefaultE(e);
    if (!(margin >= 1e-4 && margin <= 1.0)) margin = 0.02;

    const Samples S{samples, sample_count, t0, sample_interval};
    // Whole samples per UI: UI 1e-10 over dt 3e-11 is 3.33, so N = 3; the window 57..62 then holds
    // W = 6 x 3 = 18 samples.
    const double per_ui = std::trunc(ui / sample_interval);
    const int64_t N = int64_t(per_ui);
    const int64_t W = int64_t(we - ws + 1) * N;
    // Accepted run lengths for target 64, d 0.99, e 0.02: from 63.34 UI up to 64 x 1.01 + 0.02 =
    // 64.66 UI.
    const double shortest = target * double(d) * ui - double(e) * ui;
    const double longest_len = longest * (2.0 - double(d)) * ui + double(e) * ui;

    Sums high, low;
    int32_t high_count = 0, low_count = 0;
    // A low run counts only when the last counted run was high, so the low side gathers runs that
    // follow a counted high one.
    bool after_high = false;
    for (uint32_t j = first; j < last; ++j) {
        const double len = edges[j + 1] - edges[j];
        if (!(len >= shortest && len <= longest_len)) continue;
        const int64_t at = S.Index(edges[j]);
        if (at < 0) continue;
        // UIs ws..we of the run: W samples. One more would read the first
        // sample of UI we + 1, the preshoot bit of a run of exactly we + 2 UI.
        const int64_t a = at + int64_t(ws) * N + 1;
        const int64_t b = a + W - 1;
        if (!S.Fits(a, b)) continue;  // the run's window leaves the record
        // The sign of the window's first sample decides whether the run is high or low.
        if (samples[a] > 0.0f) {
            high.Add(samples, a, b);
            ++high_count;
            after_high = true;
        } else if (after_high) {
            low.Add(samples, a, b);
            ++low_count;
            after_high = false;
        }
    }
    // A side with no runs has mean 0.
    const double hi = high.Mean(), lo = low.Mean();
    *high_level = float(hi);
    *low_level = float(lo);
    if (high_runs != nullptr) *high_runs = high_count;
    if (low_runs != nullptr) *low_runs = low_count;
    // Pass when the gap scaled by margin beats twice each side's spread: hi 0.4, lo -0.4 and
    // margin 0.02 give 0.016 to compare.
    if (pass != nullptr)
        *pass =
            ((hi - lo) * margin > 2.0 * high.Spread() && (hi - lo) * margin > 2.0 * low.Spread())
                ? 1
                : 0;
    return 0;
}

// Same measurement without pass/fail: longest run equals the target and margin is fixed at 0.02.
VELK_API int32_t FindTargetRunLen_Then_AverageAmplitudes(
    const float* samples, uint32_t sample_count, double t0, double sample_interval,
    const double* edges, uint32_t first, uint32_t last, double unit_interval, float d, float e,
    uint16_t target_run, uint16_t window_start, uint16_t window_end, float* low_level,
    float* high_level, int32_t* low_runs, int32_t* high_runs) {
    const velk::ExportCall export_call;
    return FindTargetRunLen_Then_AverageAmplitudes_wPassFail(
        samples, sample_count, t0, sample_interval, edges, first, last, unit_interval, d, e,
        target_run, target_run, window_start, window_end, 0.02, nullptr, low_level, high_level,
        low_runs, high_runs);
}

VELK_API int32_t Meas_VTxDiffPkPk_EIEOS(const float* samples, uint32_t sample_count, double t0,
                                        double sample_interval, const double* edges, uint32_t first,
                                        uint32_t last, double unit_interval, float d, float e,
                                        uint16_t window_start, uint16_t window_end,
                                        uint16_t run_length, float* low_level, float* high_level,
                                        int32_t* blocks) {
    const velk::ExportCall export_call;
    if (samples == nullptr || edges == nullptr || low_level == nullptr || high_level == nullptr ||
        !(unit_interval >= 2e-11) || BadTiming(sample_interval, unit_interval, 0.32) ||
        first >= last || (run_length != 8 && run_length != 16 && run_length != 32))
        return 1;
    d = DefaultD(d);
    e = DefaultE(e);
    int32_t ws = window_start, we = window_end;
    // Default windows: for 16, a start outside 2..16 becomes 3 and an end past 16 becomes 15; for
    // 8, they become 5 and 6; for 32, the start is at least 1 and the end is only raised to the
    // start.
    if (run_length == 16) {
        if (ws < 2 || ws > 16) ws = 3;
        we = std::max(we, ws);
        if (we > 16) we = 15;
    } else if (run_length == 8) {
        if (ws < 4 || ws > 8) ws = 5;
        we = std::max(we, ws);
        if (we > 8) we = 6;
    } else {
        if (ws < 1) ws = 1;
        we = std::max(we, ws);
    }
    const Samples S{samples, sample_count, t0, sample_interval};
    const double ui = unit_interval;
    // Runs per 128-UI block: 16 for run length 8, 8 for 16, 4 for 32.
    const uint32_t K = 128u / run_length;
    // With d 0.99, e 0.2: a block needs 126.52 UI, a run of 16 needs 15.64 UI.
    const double block_min = 128.0 * d * ui - e * ui;
    const double run_min = run_length * double(d) * ui - double(e) * ui;

    Sums high, low;
    int32_t found = 0;
    // c is the crossover closing a block of intervals c - K..c - 1; the search ends once c passes
    // last.
    uint64_t c = uint64_t(first) + K;
    while (c <= last) {
        // A short interval inside the window moves the block past it.
        uint64_t short_at = c;
        // short_at ends at the last short interval; the next block begins just after it, so with K
        // 8, c 20 and a short interval at 15, c becomes 24.
        for (uint64_t j = c - K; j < c; ++j)
            if (!(edges[j + 1] - edges[j] >= run_min)) short_at = j;
        if (short_at != c) {
            c = short_at + 1 + K;
            continue;
        }
        // A block that is too short overall slides by one crossover.
        if (!(edges[c] - edges[c - K] >= block_min)) {
            ++c;
            continue;
        }
        // Every run's window must lie inside the record, or the block is not counted.
        bool fits = true;
        // First pass only checks the windows, so a block adds every run's samples or none.
        for (uint64_t j = c - K; j < c && fits; ++j) {
            const double len = edges[j + 1] - edges[j];
            // Each window scales with the run's measured length: for a 16 run with window 3..15 it
            // spans 2/16 to 15/16 of the run.
            const int64_t a = S.Index(edges[j] + len * (ws - 1) / run_length);
            const int64_t b = S.Index(edges[j] + len * we / run_length);
            fits = S.Fits(a, b);
        }
        if (fits) {
            for (uint64_t j = c - K; j < c; ++j) {
                const double len = edges[j + 1] - edges[j];
                const int64_t a = S.Index(edges[j] + len * (ws - 1) / run_length);
                const int64_t b = S.Index(edges[j] + len * we / run_length);
                (samples[a] > 0.0f ? high : low).Add(samples, a, b);
            }
            // Only blocks whose windows all fit are counted.
            ++found;
        }
        // The next block starts at this block's closing crossover, so counted blocks never
        // overlap.
        c += K;
    }
    // A side with no samples leaves the caller's level untouched.
    if (high.count) *high_level = float(high.Mean());
    if (low.count) *low_level = float(low.Mean());
    if (blocks != nullptr) *blocks = found;
    return 0;
}

VELK_API int32_t Meas_VTxDiff_PS21_wMinMax(const float* samples, uint32_t sample_count, double t0,
                                           double sample_interval, const double* edges,
                                           uint32_t first, uint32_t last, double unit_interval,
                                           float d, float e, uint16_t long_run,
                                           uint16_t min_toggles, float* ratio, float* stats,
                                           int32_t* count) {
    const velk::ExportCall export_call;
    if (samples == nullptr || edges == nullptr || ratio == nullptr || count == nullptr ||
        !(unit_interval >= 2e-11) || BadTiming(sample_interval, unit_interval, 0.21) ||
        first >= last)
        return 1;
    d = DefaultD(d);
    e = DefaultE(e);
    // Run and toggle counts below 16 fall back to 32.
    const uint32_t G = long_run < 16 ? 32 : long_run;
    const uint32_t H = min_toggles < 16 ? 32 : min_toggles;
    const double ui = unit_interval;
    // With G 32, d 0.99, e 0.2: long runs need 31.48 UI and toggles may be at most 1.41 UI.
    const double long_min = G * double(d) * ui - double(e) * ui;
    const double short_max = (2.0 - double(d)) * ui + 2.0 * double(e) * ui;
    const Samples S{samples, sample_count, t0, sample_interval};
    // Reads the one sample at time t, or returns false when it falls outside the record.
    auto sample_at = [&](double t, float* v) {
        const int64_t i = S.Index(t);
        if (!S.Fits(i, i)) return false;
        *v = samples[i];
        return true;
    };

    // Statistics per sign (0 low, 1 high): toggle peaks and their per-pattern
    // means; long-run samples and levels.
    Stat peak[2], peak_mean[2], run_sample[2], run_level[2];
    double sum = 0.0;
    int32_t n = 0;
    bool stop = false;
    // x + 2 < last keeps edges[x + 2] readable; stop ends the whole scan once too few crossovers
    // remain for a toggle stretch.
    for (uint64_t x = uint64_t(first) + H; !stop && x + 2 < last; ++x) {
        if (!(edges[x + 1] - edges[x] >= long_min && edges[x + 2] - edges[x + 1] >= long_min))
            continue;
        uint64_t c = 0, counted = 0;
        double toggle_span = 0.0;
        // The toggle stretch may begin up to 96 crossovers after the long pair.
        for (uint64_t start = x + 2; start < x + 2 + 96; ++start) {
            if (start + H > uint64_t(last) - 2) {
                stop = true;
                break;
            }
            uint64_t j = start, k = 0;
            double span = 0.0;
            // Short intervals are counted into k and span; a long one is skipped while fewer than
            // H toggles are found and it starts within 201 UI of start, otherwise it ends the
            // stretch.
            while (j < last) {
                const double len = edges[j + 1] - edges[j];
                if (len <= short_max) {
                    ++k;
                    span += len;
                } else if (!(k < H && edges[j] - edges[start] < 201.0 * ui)) {
                    break;
                }
                ++j;
            }
            // The first start reaching H toggles wins, and c is the crossover where its stretch
            // ended.
            if (k >= H) {
                c = j;
                counted = k;
                toggle_span = span;
                break;
            }
        }
        // c >= 8 keeps the c - 8 reads below in range.
        if (c == 0 || c < 8) continue;
        // Opposite long runs, opposite toggles at c - 8 and c - 3.
        float r1 = 0, r2 = 0, m8 = 0, m3 = 0;
        if (!sample_at(edges[x + 1] - 2 * ui, &r1) || !sample_at(edges[x + 2] - 2 * ui, &r2) ||
            !sample_at((edges[c - 8] + edges[c - 7]) / 2, &m8) ||
            !sample_at((edges[c - 3] + edges[c - 2]) / 2, &m3))
            continue;
        // The two long runs and the toggles at c - 8 and c - 3, five intervals apart, must each be
        // of opposite signs.
        if ((r1 > 0) == (r2 > 0) || (m8 > 0) == (m3 > 0)) continue;

        // Mean toggle length: 40 toggles over 40 UI gives 1 UI, so each long-run level is averaged
        // over 6 UI ending 2 UI before the run's end.
        const double mean_toggle = toggle_span / double(counted);
        double level[2] = {0, 0};
        float lo_s[2] = {0, 0}, hi_s[2] = {0, 0};
        bool fits = true;
        for (int r = 0; r < 2 && fits; ++r) {
            const double end = edges[x + 1 + r] - 2 * ui;
            const int64_t a = S.Index(end - 6 * mean_toggle), b = S.Index(end);
            fits = S.Fits(a, b);
            if (!fits) break;
            level[r] = MeanOf(samples, a, b);
            lo_s[r] = *std::min_element(samples + a, samples + b + 1);
            hi_s[r] = *std::max_element(samples + a, samples + b + 1);
        }
        // Toggle peaks over intervals c - 8 .. c - 3.
        Stat pk[2];
        for (uint64_t j = c - 8; j <= c - 3 && fits; ++j) {
            // The peak window starts one sample before the edge; the midpoint sample's sign picks
            // the interval's maximum or minimum.
            int64_t a = S.Index(edges[j]) - 1, b = S.Index(edges[j + 1]);
            float mid = 0;
            fits = S.Fits(a, b) && sample_at((edges[j] + edges[j + 1]) / 2, &mid);
            if (!fits) break;
            const bool is_high = mid > 0;
            pk[is_high].Add(is_high ? *std::max_element(samples + a, samples + b + 1)
                                    : *std::min_element(samples + a, samples + b + 1));
        }
        // Both signs need at least one peak, or the pattern is dropped.
        if (!fits || pk[0].n == 0 || pk[1].n == 0) continue;
        // level[] is indexed by run, so hi_run is 0 when the first long run is high.
        const int hi_run = r1 > 0 ? 0 : 1;
        const double long_swing = level[hi_run] - level[1 - hi_run];
        const double toggle_swing = double(pk[1].Mean()) - double(pk[0].Mean());
        if (!(long_swing > 0 && toggle_swing > 0)) continue;
        // One ratio per pattern; the returned ratio is their average.
        sum += toggle_swing / long_swing;
        ++n;
        for (int sign = 0; sign < 2; ++sign) {
            peak[sign].Add(pk[sign].lo);
            peak[sign].Add(pk[sign].hi);
            peak_mean[sign].Add(pk[sign].Mean());
            const int r = sign == 1 ? hi_run : 1 - hi_run;
            run_sample[sign].Add(lo_s[r]);
            run_sample[sign].Add(hi_s[r]);
            run_level[sign].Add(float(level[r]));
        }
    }
    // The ratio is written only when some pattern was measured; count is always written.
    if (n > 0) *ratio = float(sum / n);
    *count = n;
    if (stats != nullptr) {
        // Per sign (low, then high): toggle peaks' minimum, minimum peak
        // mean, mean of peak means, maximum peak mean, maximum; then the long
        // runs' minimum sample, minimum level, mean level, maximum level and
        // maximum sample.
        for (int sign = 0; sign < 2; ++sign) {
            float* o = stats + 10 * sign;
            o[0] = peak[sign].lo;
            o[1] = peak_mean[sign].lo;
            o[2] = peak_mean[sign].Mean();
            o[3] = peak_mean[sign].hi;
            o[4] = peak[sign].hi;
            o[5] = run_sample[sign].lo;
            o[6] = run_level[sign].lo;
            o[7] = run_level[sign].Mean();
            o[8] = run_level[sign].hi;
            o[9] = run_sample[sign].hi;
        }
    }
    return 0;
}

// Wrapper whose unnamed integer arguments are accepted and ignored.
VELK_API int32_t Meas_VTxDiff_PS21(const float* samples, uint32_t sample_count, double t0,
                                   double sample_interval, const double* edges, uint32_t first,
                                   uint32_t last, double unit_interval, float d, float e, int32_t,
                                   uint16_t long_run, uint16_t min_toggles, int32_t, int32_t,
                                   int32_t, int32_t, float* ratio, float* stats, int32_t* count) {
    const velk::ExportCall export_call;
    return Meas_VTxDiff_PS21_wMinMax(samples, sample_count, t0, sample_interval, edges, first, last,
                                     unit_interval, d, e, long_run, min_toggles, ratio, stats,
                                     count);
}

VELK_API int32_t Meas_VTxDiff_PS21_wMinMax_2pass(const float* samples, uint32_t sample_count,
                                                 double sample_interval, const double* edges,
                                                 uint32_t first, uint32_t last,
                                                 double unit_interval, uint16_t run_length,
                                                 uint16_t window_start, uint16_t window_end,
                                                 float* level, int32_t* count) {
    const velk::ExportCall export_call;
    if (samples == nullptr || edges == nullptr || level == nullptr || count == nullptr ||
        !(sample_interval > 0.0) || !(unit_interval > 0.0) || first >= last || run_length == 0 ||
        window_start > run_length || window_start > window_end)
        return 1;
    const double ui = unit_interval, dt = sample_interval;
    // Long runs must span run_length - 1 UI: 31 UI for a run length of 32.
    const double long_min = run_length * ui - ui;
    bool toggles = true, any_long = false;
    // Toggle mode holds only when every interval is under 2 UI; with neither toggles nor any long
    // run there is nothing to measure.
    for (uint32_t j = first; j < last; ++j) {
        const double len = edges[j + 1] - edges[j];
        toggles = toggles && len < 2.0 * ui;
        any_long = any_long || len >= long_min;
    }
    if (!toggles && !any_long) return 1;
    // Start indices round up and end indices down, so a window holds only samples inside its span;
    // one outside the record gives -1.
    auto index = [&](double v, bool up) {
        const double i = up ? std::ceil(v / dt) : std::floor(v / dt);
        return i >= 0.0 && i < double(sample_count) ? int64_t(i) : int64_t(-1);
    };
    double sum = 0.0;
    int32_t n = 0;
    for (uint32_t j = first; j < last; ++j) {
        const double a_t = edges[j], b_t = edges[j + 1];
        if (!toggles && !(b_t - a_t >= long_min)) continue;
        // Toggle mode measures whole intervals; otherwise window_start..window_end UI after the
        // run's start.
        const int64_t a = toggles ? index(a_t, true) : index(a_t + window_start * ui, true);
        const int64_t b = toggles ? index(b_t, false) : index(a_t + window_end * ui, false);
        if (a < 0 || b < 0 || b < a) continue;  // outside the record, or no sample inside
        if (toggles) {
            // Each toggle interval contributes the larger magnitude of its minimum and maximum.
            const auto [p, q] = std::minmax_element(samples + a, samples + b + 1);
            sum += std::max(std::fabs(double(*p)), std::fabs(double(*q)));
        } else {
            // A long run contributes the magnitude of its window mean.
            sum += std::fabs(MeanOf(samples, a, b));
        }
        ++n;
    }
    *level = n ? float(sum / n) : 0.0f;
    *count = n;
    return 0;
}

}  // extern "C"
