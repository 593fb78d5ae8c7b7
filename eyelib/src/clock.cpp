// Clock recovery from crossings, time interval error, normalisation and
// jitter statistics. Positions and errors in samples.
#include "internal.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace brellix;

namespace {

constexpr int kMaxRounds = 1000000;

// Median of values, reordering them.
double median_in_place(double* v, size_t n) {
    double* mid = v + n / 2;
    std::nth_element(v, mid, v + n);
    if (n % 2) return *mid;
    const double below = *std::max_element(v, mid);
    return (below + *mid) / 2.0;
}

// Below this many residuals a whole selection is as cheap as bracketing one.
constexpr size_t kBracketFrom = 512;
constexpr size_t kSample = 128;
// Sample ranks either side of the sample's median: an evenly spaced sample of
// residuals that follow a slope ranks them closely; a miss (a few per cent of
// steps on noisy captures) costs one whole selection.
constexpr size_t kSpread = 8;

// What the bisection needs of D(m) at one slope m: its sign.
struct Window {
    const double* x;
    const double* n;
    double* work;
    size_t count;
    const int64_t* counts;  // n as integers, or null: no sign is decided early
    int64_t weight;         // their sum
    double reach;           // every |x| and |n| at most
};

// The first pass with the counts: how many residuals x - m n fall below,
// inside and above the bracket, and the summed counts of those surely below
// or above it. Integer sums: a floating one would chain every element on its
// latency. Two residuals a step where the processor has the lanes: the same
// products and differences, rounded as one at a time.
struct Tally {
    size_t below = 0, inside = 0, above = 0;
    int64_t sure_below = 0, sure_above = 0;
};

Tally tally(const Window& w, double m, double low, double high, double sure_low, double sure_high) {
    const double *x = w.x, *n = w.n;
    const int64_t* c = w.counts;
    Tally t;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128d vm = _mm_set1_pd(m), vlow = _mm_set1_pd(low), vhigh = _mm_set1_pd(high);
    const __m128d vsure_low = _mm_set1_pd(sure_low), vsure_high = _mm_set1_pd(sure_high);
    __m128i below = _mm_setzero_si128(), inside = below, above = below;
    __m128i sure_below = below, sure_above = below;
    const auto mask = [](__m128d v) { return _mm_castpd_si128(v); };
    for (; i + 2 <= w.count; i += 2) {
        const __m128d r = _mm_sub_pd(_mm_loadu_pd(x + i), _mm_mul_pd(vm, _mm_loadu_pd(n + i)));
        const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        // Each true comparison is -1 in its lane: subtracted, it counts.
        below = _mm_sub_epi64(below, mask(_mm_cmplt_pd(r, vlow)));
        above = _mm_sub_epi64(above, mask(_mm_cmpgt_pd(r, vhigh)));
        inside =
            _mm_sub_epi64(inside, mask(_mm_and_pd(_mm_cmpge_pd(r, vlow), _mm_cmple_pd(r, vhigh))));
        sure_below =
            _mm_add_epi64(sure_below, _mm_and_si128(counts, mask(_mm_cmplt_pd(r, vsure_low))));
        sure_above =
            _mm_add_epi64(sure_above, _mm_and_si128(counts, mask(_mm_cmpgt_pd(r, vsure_high))));
    }
    const auto sum = [](__m128i v) {
        return _mm_cvtsi128_si64(v) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v));
    };
    t.below = size_t(sum(below));
    t.inside = size_t(sum(inside));
    t.above = size_t(sum(above));
    t.sure_below = sum(sure_below);
    t.sure_above = sum(sure_above);
#endif
    for (; i < w.count; ++i) {
        const double r = x[i] - m * n[i];
        t.inside += (r >= low) & (r <= high);
        t.below += r < low;
        t.above += r > high;
        t.sure_below += c[i] & -int64_t(r < sure_low);
        t.sure_above += c[i] & -int64_t(r > sure_high);
    }
    return t;
}

// The balance over whole counts: the same integer the sum in doubles comes
// to (every partial sum of whole counts is exact), in lanes where there are.
int64_t counted_balance(const Window& w, double m, double med) {
    const double *x = w.x, *n = w.n;
    const int64_t* c = w.counts;
    int64_t d = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128d vm = _mm_set1_pd(m), vmed = _mm_set1_pd(med), zero = _mm_setzero_pd();
    __m128i sum = _mm_setzero_si128();
    for (; i + 2 <= w.count; i += 2) {
        const __m128d v =
            _mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(x + i), vmed), _mm_mul_pd(vm, _mm_loadu_pd(n + i)));
        const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        sum = _mm_add_epi64(sum, _mm_and_si128(counts, _mm_castpd_si128(_mm_cmpgt_pd(v, zero))));
        sum = _mm_sub_epi64(sum, _mm_and_si128(counts, _mm_castpd_si128(_mm_cmplt_pd(v, zero))));
    }
    d = _mm_cvtsi128_si64(sum) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum));
#endif
    for (; i < w.count; ++i) d += sign_of(x[i] - med - m * n[i]) * c[i];
    return d;
}

// D(m) of the minimum-deviation search: the signed count-weighted balance of
// the residuals about their median, or only a value of its sign.
//
// The median is that of the residuals x[i] - m n[i] as median_in_place gives
// it over all of them. An evenly spaced sample brackets the middle ranks; one
// pass counts the residuals below and above the bracket and gathers those
// inside it into work, and only the gathered ones are selected. The order
// statistics are values of the set, so the median has the same bits whichever
// way it is found; where the bracket misses it (or a residual is unordered)
// the whole set is selected.
//
// The same pass sums the counts of the residuals that lie below or above the
// bracket by more than the rounding of the balance's own terms (x - med - m n
// against x - m n: a few units in the last place of the values' reach). Their
// signs are known before the median is; when they outweigh all the others
// together the balance's sign is decided, and no selection or second pass is
// made. Only the sign is ever read.
double deviation_balance(const Window& w, double m) {
    const double *x = w.x, *n = w.n;
    double* work = w.work;
    const size_t count = w.count;
    const auto residual = [&](size_t i) { return x[i] - m * n[i]; };
    const auto balance = [&](double med) {
        if (w.counts) return double(counted_balance(w, m, med));
        double d = 0.0;
        for (size_t i = 0; i < count; ++i) d += sign_of(x[i] - med - m * n[i]) * n[i];
        return d;
    };
    const auto whole = [&] {
        for (size_t i = 0; i < count; ++i) work[i] = residual(i);
        return balance(median_in_place(work, count));
    };
    if (g_clock_selection == ClockSelection::whole || count < kBracketFrom) return whole();
    double sample[kSample];
    for (size_t j = 0; j < kSample; ++j) sample[j] = residual((2 * j + 1) * count / (2 * kSample));
    double* lo = sample + (kSample / 2 - kSpread);
    double* hi = sample + (kSample / 2 + kSpread);
    std::nth_element(sample, lo, sample + kSample);
    std::nth_element(lo + 1, hi, sample + kSample);
    const double low = *lo, high = *hi;
    // |x|, |m n|, |x - m n| and |med| are all below this; each of the two
    // subtractions errs by at most half a unit in the last place of it.
    const double bound = w.reach * (2.0 + std::fabs(m)) + std::fabs(low) + std::fabs(high);
    const double guard = bound * 0x1p-50;
    const double sure_low = low - guard, sure_high = high + guard;
    size_t below = 0, inside = 0, above = 0;
    const auto in_bracket = [&](double r) { return size_t((r >= low) & (r <= high)); };
    const auto gather = [&](bool counting) {
        for (size_t i = 0; i < count; ++i) {
            const double r = residual(i);
            work[inside] = r;
            inside += in_bracket(r);
            if (counting) {
                below += r < low;
                above += r > high;
            }
        }
    };
    // With the counts the first pass only counts and sums, and the gather
    // (whose stores keep a loop from running in lanes) follows where the
    // sign is still open.
    Tally t;
    if (w.counts) {
        t = tally(w, m, low, high, sure_low, sure_high);
        below = t.below;
        inside = t.inside;
        above = t.above;
    } else {
        gather(true);
    }
    const size_t k = count / 2, first = count % 2 ? k : k - 1;
    if (below + inside + above != count || below > first || below + inside <= k) return whole();
    if (w.counts) {
        // low <= med <= high: the sure residuals' terms have the signs counted.
        const int64_t known = t.sure_above - t.sure_below;
        const int64_t open = w.weight - t.sure_above - t.sure_below;
        if (known > open) return 1.0;
        if (-known > open) return -1.0;
        inside = 0;
        gather(false);
    }
    double* mid = work + (k - below);
    std::nth_element(work, mid, work + inside);
    if (count % 2) return balance(*mid);
    return balance((*std::max_element(work, mid) + *mid) / 2.0);
}

double slope_min_deviation(const double* x, const double* n, double* work, size_t count,
                           double nominal) {
    // The early decisions and the integer balance need n as whole,
    // non-negative counts whose sum an int64_t holds; otherwise, without the
    // memory, or on the whole selection (the tests' reference road) the
    // balance is summed in doubles as it always was.
    Buf<int64_t> whole;
    if (g_clock_selection != ClockSelection::whole) whole = alloc_buf<int64_t>(count);
    int64_t weight = 0;
    double reach = 0.0;
    for (size_t i = 0; i < count && whole; ++i) {
        reach = std::max({reach, std::fabs(x[i]), std::fabs(n[i])});
        if (!(n[i] >= 0.0 && n[i] <= 0x1p30 && n[i] == std::floor(n[i]))) whole.reset();
        if (!whole) break;
        whole.get()[i] = int64_t(n[i]);
        weight += whole.get()[i];
    }
    // Within 2^53 the doubles' sums were exact too: the same integer.
    if (weight > (int64_t{1} << 53)) whole.reset();
    const Window w{x, n, work, count, whole.get(), weight, reach};
    double lower = nominal, upper = nominal;
    double dl = deviation_balance(w, lower);
    double du = dl;
    for (int r = 0; r < kMaxRounds && sign_of(dl) * sign_of(du) > 0; ++r) {
        lower -= 0.03;
        upper += 0.03;
        dl = deviation_balance(w, lower);
        du = deviation_balance(w, upper);
    }
    // Balanced at the nominal slope already: there is nothing to bisect.
    if (lower == upper) return nominal;
    double mid = nominal;
    for (int r = 0; r < kMaxRounds && upper - lower >= 1e-6; ++r) {
        mid = (lower + upper) / 2.0;
        const double dm = deviation_balance(w, mid);
        if (sign_of(dm) * sign_of(dl) > 0) {
            lower = mid;
            dl = dm;
        } else {
            upper = mid;
        }
    }
    return mid;
}

}  // namespace

namespace brellix {

ClockSelection g_clock_selection = ClockSelection::bracketed;

BrellixStatus median_of(std::span<const double> values, double& median) {
    Buf<double> copy = alloc_buf<double>(values.size());
    if (!copy) return Brellix_ERR_MEMORY;
    std::copy(values.begin(), values.end(), copy.get());
    median = median_in_place(copy.get(), values.size());
    return Brellix_SUCCESS;
}

BrellixStatus recover_clock(int32_t method, const double* x, const int32_t* counts,
                            double sampleInterval, double unitInterval, uint32_t start,
                            uint32_t end, double& outUI) {
    const double s = unitInterval / sampleInterval;
    double slope;
    if (method == EYE_CLOCK_EDGE_TO_EDGE_AVERAGE) {
        int64_t total = 0;
        for (uint32_t j = start + 1; j <= end; ++j) total += interval_count(x, counts, j, s);
        if (total <= 0) return Brellix_ERR_PARAM;  // no unit interval to divide by
        slope = (x[end] - x[start]) / double(total);
    } else if (method == EYE_CLOCK_LEAST_SQUARES || method == EYE_CLOCK_MINIMIZE_DEVIATION) {
        const size_t count = size_t(end) - start + 1;
        Buf<double> work = alloc_buf<double>(3 * uint64_t(count));
        if (!work) return Brellix_ERR_MEMORY;
        double* xs = work.get();
        double* ns = xs + count;
        xs[0] = x[start];
        ns[0] = 0.0;
        for (size_t i = 1; i < count; ++i) {
            xs[i] = x[start + i];
            ns[i] = ns[i - 1] + interval_count(x, counts, uint32_t(start + i), s);
        }
        // All counts 0: every crossing sits at one clock edge, no slope.
        if (std::all_of(ns, ns + count, [&](double v) { return v == ns[0]; }))
            return Brellix_ERR_PARAM;
        if (method == EYE_CLOCK_LEAST_SQUARES) {
            double mean = 0.0;
            for (size_t i = 0; i < count; ++i) mean += ns[i];
            mean /= double(count);
            double num = 0.0, den = 0.0;
            for (size_t i = 0; i < count; ++i) {
                num += xs[i] * (ns[i] - mean);
                den += (ns[i] - mean) * (ns[i] - mean);
            }
            slope = num / den;
        } else {
            slope = slope_min_deviation(xs, ns, ns + count, count, s);
        }
    } else {
        return Brellix_ERR_PARAM;
    }
    outUI = slope * sampleInterval;
    return Brellix_SUCCESS;
}

void tie_values(const double* x, const int32_t* counts, uint32_t start, uint32_t end,
                double samplesPerUI, double* out) {
    double ideal = x[start];
    out[0] = 0.0;
    for (uint32_t j = start + 1; j <= end && j > start; ++j) {
        int32_t g = interval_count(x, counts, j, samplesPerUI);
        if (g == 0) g = 1;  // two crossings inside one UI still advance the clock
        ideal += g * samplesPerUI;
        out[j - start] = x[j] - ideal;
    }
}

BrellixStatus jitter_offset(int32_t method, std::span<const double> values, double& offset) {
    if (method == EYE_JITTER_NORM_MEDIAN) return median_of(values, offset);
    if (method == EYE_JITTER_NORM_MEAN) {
        double sum = 0.0;
        for (double v : values) sum += v;
        offset = sum / double(values.size());
        return Brellix_SUCCESS;
    }
    if (method == EYE_JITTER_NORM_HALF_PEAK_PEAK) {
        auto [mn, mx] = std::minmax_element(values.begin(), values.end());
        offset = (*mn + *mx) / 2.0;
        return Brellix_SUCCESS;
    }
    return Brellix_ERR_PARAM;
}

BrellixStatus jitter_stats(std::span<const double> values, double& peakPeak, double& medianPeak,
                           double& meanPeak, double& sumSquares) {
    double median;
    if (BrellixStatus st = median_of(values, median)) return st;
    auto [mnIt, mxIt] = std::minmax_element(values.begin(), values.end());
    const double mn = *mnIt, mx = *mxIt;
    double sum = 0.0, squares = 0.0;
    for (double v : values) {
        sum += v;
        squares += v * v;
    }
    const double mean = sum / double(values.size());
    peakPeak = mx - mn;
    medianPeak = std::max(median - mn, mx - median);
    meanPeak = std::max(std::fabs(mean - mn), mx - mean);
    sumSquares += squares;
    return Brellix_SUCCESS;
}

}  // namespace brellix

extern "C" {

BrellixStatus Brellix_RECOVER_CLOCK_FROM_CROSSOVERS(int32_t method, uint32_t count,
                                                    const double* crossings, const int32_t* counts,
                                                    double sampleInterval, double unitInterval,
                                                    uint32_t start, uint32_t end, double* outUI) {
    if (!crossings || !outUI || !positive_finite(sampleInterval) ||
        !positive_finite(unitInterval) || count < 2 || start >= end || end >= count)
        return Brellix_ERR_PARAM;
    return recover_clock(method, crossings, counts, sampleInterval, unitInterval, start, end,
                         *outUI);
}

BrellixStatus Brellix_JITTER_VALUES(uint32_t count, const double* crossings, const int32_t* counts,
                                    uint32_t start, uint32_t end, double unitInterval,
                                    double sampleInterval, double** outValues,
                                    BrellixHandle* outHandle) {
    if (!outValues || !outHandle) return Brellix_ERR_PARAM;
    *outValues = nullptr;
    *outHandle = 0;
    if (!crossings || count == 0 || end < start || end >= count ||
        !positive_finite(sampleInterval) || !positive_finite(unitInterval))
        return Brellix_ERR_PARAM;
    HandleBlock block;
    if (BrellixStatus st = block.allocate((uint64_t(end) - start + 1) * sizeof(double))) return st;
    tie_values(crossings, counts, start, end, unitInterval / sampleInterval, block.as<double>());
    *outValues = block.as<double>();
    *outHandle = block.release();
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_NORMALIZED_JITTER_OFFSET(int32_t method, const double* values, uint32_t start,
                                               uint32_t end, double* outOffset) {
    if (!values || !outOffset || end < start) return Brellix_ERR_PARAM;
    return jitter_offset(method, std::span(values + start, size_t(end) - start + 1), *outOffset);
}

BrellixStatus Brellix_NORMALIZE_JITTER(int32_t method, const double* values, uint32_t start,
                                       uint32_t end, double** outValues, BrellixHandle* outHandle) {
    if (!outValues || !outHandle) return Brellix_ERR_PARAM;
    *outValues = nullptr;
    *outHandle = 0;
    if (!values || end < start) return Brellix_ERR_PARAM;
    const std::span<const double> range(values + start, size_t(end) - start + 1);
    double offset;
    if (BrellixStatus st = jitter_offset(method, range, offset)) return st;
    HandleBlock block;
    if (BrellixStatus st = block.allocate(range.size() * sizeof(double))) return st;
    double* out = block.as<double>();
    for (size_t i = 0; i < range.size(); ++i) out[i] = range[i] - offset;
    *outValues = out;
    *outHandle = block.release();
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_JITTER_STATS(const double* values, uint32_t start, uint32_t end,
                                   double* outPeakPeak, double* outMedianPeak, double* outMeanPeak,
                                   double* sumOfSquares) {
    if (!values || !outPeakPeak || !outMedianPeak || !outMeanPeak || !sumOfSquares || end < start)
        return Brellix_ERR_PARAM;
    return jitter_stats(std::span(values + start, size_t(end) - start + 1), *outPeakPeak,
                        *outMedianPeak, *outMeanPeak, *sumOfSquares);
}

}  // extern "C"
