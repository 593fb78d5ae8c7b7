// The minimum-deviation clock: the slope that balances the count-weighted
// residuals about their median, by bisection on the balance's sign, each
// sign found over a bracket predicted from the step before (its passes in
// min_deviation_bands.cpp), a sample's bracket, or all residuals. Positions
// in samples.
#include "min_deviation.hpp"

#include "platform/cpu.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <immintrin.h>

using namespace brellix;
using namespace brellix::min_dev;

namespace {

constexpr int kMaxRounds = 1000000;

// Below this many residuals a whole selection is as cheap as bracketing one.
constexpr size_t kBracketFrom = 512;
constexpr size_t kSample = 128;
// Sample ranks either side of the sample's median: an evenly spaced sample of
// residuals that follow a slope ranks them closely; a miss (a few per cent of
// steps on noisy captures) costs one whole selection.
constexpr size_t kSpread = 8;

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

// The balance about med: over whole counts as an integer, otherwise summed
// in doubles.
double balance(const Window& w, double m, double med) {
    if (w.counts) return double(counted_balance(w, m, med));
    double d = 0.0;
    for (size_t i = 0; i < w.count; ++i) d += sign_of(w.x[i] - med - m * w.n[i]) * w.n[i];
    return d;
}

// The balance about the median of all residuals.
double whole_balance(const Window& w, double m) {
    for (size_t i = 0; i < w.count; ++i) w.work[i] = w.x[i] - m * w.n[i];
    return balance(w, m, median_in_place(w.work, w.count));
}

// Bounds around the middle ranks: an evenly spaced sample's ranks either
// side of its median.
void sample_bracket(const Window& w, double m, double& low, double& high) {
    double sample[kSample];
    for (size_t j = 0; j < kSample; ++j) {
        const size_t i = (2 * j + 1) * w.count / (2 * kSample);
        sample[j] = w.x[i] - m * w.n[i];
    }
    Ranked l, h;
    if (ranked_fast(sample, kSample, kSample / 2 - kSpread, l) &&
        ranked_fast(sample, kSample, kSample / 2 + kSpread, h)) {
        low = l.at;
        high = h.at;
        return;
    }
    double* lo = sample + (kSample / 2 - kSpread);
    double* hi = sample + (kSample / 2 + kSpread);
    std::nth_element(sample, lo, sample + kSample);
    std::nth_element(lo + 1, hi, sample + kSample);
    low = *lo;
    high = *hi;
}

// |x|, |m n|, |x - m n| and |med| are all below the bound; each of the two
// subtractions of a balance term errs by at most half a unit in the last
// place of it. Residuals beyond a bracket holding the median by more than
// this have the sign of their side in the balance.
double balance_guard(const Window& w, double m, double low, double high) {
    const double bound = w.reach * (2.0 + std::fabs(m)) + std::fabs(low) + std::fabs(high);
    return bound * 0x1p-50;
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
    if (g_clock_selection == ClockSelection::whole || count < kBracketFrom)
        return whole_balance(w, m);
    double low, high;
    sample_bracket(w, m, low, high);
    const double guard = balance_guard(w, m, low, high);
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
    if (below + inside + above != count || below > first || below + inside <= k)
        return whole_balance(w, m);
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
    if (count % 2) return balance(w, m, *mid);
    return balance(w, m, (*std::max_element(work, mid) + *mid) / 2.0);
}

// ---- The predicted road
//
// From one bisection step to the next the residuals x - m n move by -dm n,
// each between 0 and -dm N (N the last n), so the median moves by about
// -dm N / 2: far from the slope the residuals fall in the order of n and the
// median's own residual moves so; near it the median moves by no more than
// dm N. A bracket around that prediction, checked by the counts like the
// sample's, holds far fewer residuals than the sample's, which leaves more of
// them sure and the selection small. One pass counts and sums the sure ones
// and gathers the indices of the rest; the gathered are classified against
// the bracket itself afterwards, so the counts are those of the bracket. A
// bracket the counts refuse is widened on the side they name and tried again,
// then the sample's bracket, then the whole selection: a wrong guess costs
// passes, never a sign.

// What one bracket gave: the median below or above it, an unordered
// residual, or the sign (with the median where it was selected, else a
// guess from the ranks, and the residuals inside).
struct Step {
    enum { below, above, unordered, signed_ } found;
    int sign = 0;
    bool exact = false;
    double med = 0.0;
    size_t inside = 0;
};

// Below this many gathered residuals a decided step still selects its
// median: it predicts the next step's bracket better than a guess.
constexpr size_t kSelectUpTo = 64;

Step band_balance(const Window& w, double m, double low, double high) {
    // Finite crossings and slope with a finite bound: no residual is
    // unordered, so those neither below nor above the bracket are inside.
    const double guard = balance_guard(w, m, low, high);
    if (!std::isfinite(guard)) return {Step::unordered};
    const Limits l{low, high, low - guard, high + guard};
    const Band b = band_pass(w, m, l);
    const size_t count = w.count, below = b.below, above = b.above;
    const size_t inside = count - below - above;
    const size_t k = count / 2, first = count % 2 ? k : k - 1;
    if (below > first) return {Step::below};
    if (below + inside <= k) return {Step::above};
    // low <= med <= high: the sure residuals' terms have the signs counted.
    const int64_t known = b.sure_above - b.sure_below;
    const int64_t open = w.weight - b.sure_above - b.sure_below;
    if ((known > open || -known > open) && b.gathered > kSelectUpTo) {
        const double guess = low + (high - low) * (double(k - below) + 0.5) / double(inside);
        return {Step::signed_, known > open ? 1 : -1, false, guess, inside};
    }
    // The band holds the bracket and the guard's few below it.
    double* vals = w.work;
    size_t guarded = 0;
    for (size_t j = 0; j < b.gathered; ++j) {
        const uint32_t i = w.band[j];
        vals[j] = w.x[i] - m * w.n[i];
        guarded += vals[j] < low;
    }
    const size_t rank = k - (below - guarded);
    double med;
    if (Ranked r; ranked_fast(vals, b.gathered, rank, r)) {
        med = count % 2 ? r.at : (r.below + r.at) / 2.0;
    } else {
        double* mid = vals + rank;
        std::nth_element(vals, mid, vals + b.gathered);
        med = count % 2 ? *mid : (*std::max_element(vals, mid) + *mid) / 2.0;
    }
    // The terms' signs as masks: a branch on each would follow the noise.
    int64_t d = known;
    for (size_t j = 0; j < b.gathered; ++j) {
        const uint32_t i = w.band[j];
        const double v = w.x[i] - med - m * w.n[i];
        d += (w.counts[i] & -int64_t(v > 0.0)) - (w.counts[i] & -int64_t(v < 0.0));
    }
    return {Step::signed_, d > 0 ? 1 : (d < 0 ? -1 : 0), true, med, inside};
}

// What the steps so far tell the next one: the last median (selected or
// guessed) at its slope, and the residuals' density around it.
struct Track {
    bool known = false, exact = false;
    double m = 0.0, med = 0.0, density = 0.0;
};

// Ranks either side of the prediction the bracket aims to hold, and its
// least half-width as a share of the residuals' movement dm N.
constexpr double kRanks = 40;
constexpr double kMoveShare = 0.015;
constexpr int kTries = 4;

// Where the median surely lies, from a selected median the step before
// (none: infinite).
struct Reach {
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
};

// The first bracket: predicted where a step before left a median, else the
// sample's; one the counts refuse is widened on the side they name: to the
// sure bound where there is one (then it holds the median), else by twice
// its width.
bool bracket_sign(const Window& w, double m, Track& t, double low, double high, const Reach& sure,
                  int& sign) {
    for (int tries = 0; tries < kTries && low <= high && std::isfinite(high - low); ++tries) {
        const Step s = band_balance(w, m, low, high);
        if (s.found == Step::signed_) {
            if (tries == 0 && s.inside && high > low) t.density = double(s.inside) / (high - low);
            t.known = true;
            t.m = m;
            t.med = s.med;
            t.exact = s.exact;
            sign = s.sign;
            return true;
        }
        if (s.found == Step::unordered) return false;
        // Widened, not moved: with an even count the two middle residuals
        // may lie either side of an edge.
        const double width = high - low;
        if (s.found == Step::below)
            low = std::isfinite(sure.low) && sure.low < low ? sure.low : low - 2 * width;
        else
            high = std::isfinite(sure.high) && sure.high > high ? sure.high : high + 2 * width;
    }
    return false;
}

int predicted_sign(const Window& w, double m, Track& t) {
    const double span = w.n[w.count - 1];
    int sign = 0;
    if (t.known) {
        const double dm = m - t.m, move = std::fabs(dm) * span;
        const double center = t.med - dm * (span / 2);
        double h = std::max(t.density > 0 ? kRanks / t.density : 0.0, kMoveShare * move);
        // From a selected median the new one is within the movement itself.
        Reach sure;
        if (t.exact) {
            const double slack = w.reach * (2.0 + std::fabs(m)) * 0x1p-40;
            h = std::min(h, move / 2 + slack);
            sure = {center - move / 2 - slack, center + move / 2 + slack};
        }
        if (bracket_sign(w, m, t, center - h, center + h, sure, sign)) return sign;
    }
    double low, high;
    sample_bracket(w, m, low, high);
    if (bracket_sign(w, m, t, low, high, Reach{}, sign)) return sign;
    return sign_of(whole_balance(w, m));
}

}  // namespace

namespace brellix {

ClockSelection g_clock_selection = ClockSelection::predicted;
ClockLanes g_clock_lanes = ClockLanes::avx512;

ClockLanes lanes_within(ClockLanes hook) {
    static const ClockLanes processor = !platform::cpu::has_avx2()     ? ClockLanes::baseline
                                        : platform::cpu::has_avx512f() ? ClockLanes::avx512
                                                                       : ClockLanes::avx2;
    return std::min(hook, processor);
}
bool g_clock_blocks = true;

// counts: n as whole, non-negative counts (at most 2^30 each, their sum
// weight within 2^53, every |x| and n at most reach), for the early
// decisions and the integer balance; null where n is not such, without the
// memory, or on the whole selection (the tests' reference road), where the
// balance is summed in doubles as it always was.
double slope_min_deviation(const double* x, const double* n, const int64_t* counts, int64_t weight,
                           double reach, double* work, size_t count, double nominal) {
    Buf<uint32_t> band;
    if (counts && g_clock_selection == ClockSelection::predicted && count >= kBracketFrom)
        band = alloc_buf<uint32_t>(count);
    Window w{x, n, work, count, counts, weight, reach, band.get()};
    Blocks blocks;
    if (w.band && g_clock_blocks && blocks.take(w, nominal)) w.blocks = &blocks;
    // The predicted road carries what each step learnt to the next, and
    // answers a slope met before (the first bisection step is often the
    // nominal slope again) from memory.
    Track track;
    struct Seen {
        double m, d;
    };
    std::array<Seen, 8> seen;
    size_t seenCount = 0;
    const auto balance_at = [&](double m) {
        if (!w.band) return deviation_balance(w, m);
        for (size_t i = 0; i < std::min(seenCount, seen.size()); ++i)
            if (seen[i].m == m) return seen[i].d;
        const double d = predicted_sign(w, m, track);
        seen[seenCount++ % seen.size()] = {m, d};
        return d;
    };
    double lower = nominal, upper = nominal;
    double dl = balance_at(lower);
    double du = dl;
    for (int r = 0; r < kMaxRounds && sign_of(dl) * sign_of(du) > 0; ++r) {
        lower -= 0.03;
        upper += 0.03;
        dl = balance_at(lower);
        du = balance_at(upper);
    }
    // Balanced at the nominal slope already: there is nothing to bisect.
    if (lower == upper) return nominal;
    double mid = nominal;
    for (int r = 0; r < kMaxRounds && upper - lower >= 1e-6; ++r) {
        mid = (lower + upper) / 2.0;
        const double dm = balance_at(mid);
        if (sign_of(dm) * sign_of(dl) > 0) {
            lower = mid;
            dl = dm;
        } else {
            upper = mid;
        }
    }
    return mid;
}

}  // namespace brellix
