#include "CaptureChecks.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "GenerateReport.hpp"
#include "state.hpp"

namespace corvane::app {
namespace {

constexpr int kFailed = int(0x80000001u);
// Crossings enough to know a capture's rate; a longer record is not scanned further.
constexpr std::size_t kRateCrossings = 200000;
// The span over which a spread's unit interval is averaged.
constexpr double kSpreadWindow = 2e-6;
// A profile whose smoothed rate swings by this much carries a spread; a
// steady clock's stays within a few ppm.
constexpr double kSpreadSwingPpm = 300;
// The most the profile's mean rate may differ from the road's mean unit
// interval (the two weigh a spread's curved phase differently).
constexpr double kProfileAgreesPpm = 1000;

std::string g_notice;
std::string g_pattern_notice;
std::string g_read_notice;

}  // namespace

namespace {

// The median of the values each(emit) gives that lie within `half` of
// their shortest but the 1 % below it, twice; 0 without values. `near` is
// scratch.
template <class Each>
double shortest_cluster(Each each, double half, std::vector<double>& near) {
    near.clear();
    each([&](double x) { near.push_back(x); });
    if (near.empty()) return 0;
    std::nth_element(near.begin(), near.begin() + std::ptrdiff_t(near.size() / 100), near.end());
    double c = near[near.size() / 100];
    for (int pass = 0; pass < 2; ++pass) {
        near.clear();
        each([&](double x) {
            if (std::fabs(x - c) < half * c) near.push_back(x);
        });
        if (near.empty()) break;
        std::nth_element(near.begin(), near.begin() + std::ptrdiff_t(near.size() / 2), near.end());
        c = near[near.size() / 2];
    }
    return c;
}

// Every interval counted in units of u: their span over their units.
template <class Each>
double counted_in(Each each, double u) {
    if (!(u > 0)) return 0;
    double span = 0, units = 0;
    each([&](double x) {
        const double n = std::round(x / u);
        if (n >= 1) span += x, units += n;
    });
    return units > 0 ? span / units : u;
}

// The unit interval the crossings run at, as the analysis library's drivers
// estimate it on their own crossings: single UIs found up from the shortest
// interval, and pairs of single UIs up from the shortest sum of two
// intervals in a row (a run of each level: duty-cycle distortion moves the
// edge between them, never their sum), each counting every interval in its
// units; the one nearer the template's UI. Intervals under 0.3 of the UI
// are a noisy edge's extra crossings and take no part: of the template's UI
// first, then of the capture's own while that comes out shorter (at 3.3 times
// the template's rate or more its single UIs fall under the first floor).
// The intervals and their sums are read off the times as needed: the
// program's heap keeps every page it held, so one scratch block in all.
double own_unit_interval_above(const std::vector<double>& t, double ui, double floor,
                               std::vector<double>& near) {
    const auto d = [&](auto emit) {
        for (std::size_t i = 1; i < t.size(); ++i)
            if (const double x = t[i] - t[i - 1]; x >= floor && x > 0) emit(x);
    };
    const auto pairs = [&](auto emit) {
        bool first = true;
        double previous = 0;
        d([&](double x) {
            if (!first) emit(previous + x);
            previous = x;
            first = false;
        });
    };
    const double single = counted_in(d, shortest_cluster(d, 0.5, near));
    const double paired = counted_in(d, 0.5 * shortest_cluster(pairs, 0.25, near));
    if (!(paired > 0)) return single;
    return std::fabs(paired - ui) < std::fabs(single - ui) ? paired : single;
}
double own_unit_interval(const std::vector<double>& t, double ui, bool follow = false) {
    std::vector<double> near;
    near.reserve(t.size());
    double own = own_unit_interval_above(t, ui, 0.3 * ui, near);
    // Only for the rate refusal: the spread's short windows keep the first floor.
    for (int pass = 0; follow && pass < 8 && own > 0 && own < 0.9 * ui; ++pass) {
        const double next = own_unit_interval_above(t, ui, 0.3 * own, near);
        if (!(next > 0) || !(next < own)) break;
        const bool settled = next >= 0.98 * own;
        own = next;
        if (settled) break;
    }
    return own;
}

// Crossings of zero past 1 mV on the next sample, placed on the line
// between the two samples, and the shortest interval between two. Noise only
// shortens the shortest interval, so a capture at the template's rate is
// never refused for it. False when memory ran out.
struct Crossings {
    std::vector<double> times;
    double shortest = HUGE_VAL;
    bool finite = true;  // samples that are not finite are the eye library's to judge
};
bool find_crossings(const VelkWaveform& w, Crossings& c, std::size_t most = kRateCrossings) {
    const double dt = w.dSampleInterval;
    const float* v = w.pfData;
    const float h = 0.001f;
    const std::uint32_t last = w.ulNumSamples > 0 ? w.ulNumSamples - 1 : 0;
    std::vector<double>& times = c.times;
    double shortest = c.shortest;
    bool finite = c.finite;
    try {
        // At most one crossing a segment: sized once, not grown by doubling.
        times.reserve(std::min<std::size_t>(most, last));
        std::uint32_t k = 0;
        while (k < last && times.size() < most) {
            // The next segment that crosses, the samples before it checked on the way.
            for (; k < last; ++k) {
                const float a = v[k], b = v[k + 1];
                finite &= std::isfinite(a);
                if ((a <= h && b > h) || (a >= -h && b < -h)) break;
            }
            if (k == last) break;
            const float a = v[k], b = v[k + 1];
            const double t = (double(k) - double(a) / (double(b) - double(a))) * dt;
            ++k;
            if (!std::isfinite(t)) continue;
            if (!times.empty()) shortest = std::min(shortest, t - times.back());
            times.push_back(t);
        }
    } catch (const std::bad_alloc&) {
        c.shortest = shortest, c.finite = finite;
        return false;
    }
    c.shortest = shortest, c.finite = finite;
    return true;
}

// Of a capture read as faster than the template's before the equaliser: the
// unit interval of the line its crossings hold at that faster rate, or 0
// when the line is not there or the template's rate holds one too.
double confirmed_faster_ui(const VelkWaveform& w, double ui, double own);

}  // namespace

std::vector<double> CrossingTimes(const VelkWaveform& w, std::size_t most) {
    Crossings c;
    if (!w.pfData || w.ulNumSamples < 2 || !(w.dSampleInterval > 0)) return {};
    find_crossings(w, c, most);
    return std::move(c.times);
}

double capture_unit_interval(const std::vector<double>& times, double ui) {
    if (times.size() < 3 || !(ui > 0)) return 0;
    const double own = own_unit_interval(times, ui);
    return std::isfinite(own) && own > 0 ? own : 0;
}

double CaptureUnitInterval(const VelkWaveform& w, double ui) {
    if (!w.pfData || w.ulNumSamples < 2 || !(ui > 0) || !(w.dSampleInterval > 0)) return 0;
    Crossings c;
    if (!find_crossings(w, c) || !c.finite) return 0;
    return capture_unit_interval(c.times, ui);
}

int refuse_wrong_rate(const VelkWaveform& w, double ui, int minUIForTest, bool beforeEqualiser) {
    const double dt = w.dSampleInterval;
    if (!w.pfData || w.ulNumSamples < 2 || !(ui > 0) || !(dt > 0)) return 0;
    // From the record the template asks for: a shorter one is refused later as short.
    const double least = std::min(1000.0, std::max(1.0, double(minUIForTest)));
    if (!(double(w.ulNumSamples) * dt / ui >= least)) return 0;
    Crossings c;
    if (!find_crossings(w, c)) return 0;  // the road's own steps judge the record
    const std::vector<double>& times = c.times;
    const double shortest = c.shortest;
    const bool finite = c.finite;
    // Anything else is the eye library's to say.
    if (shortest == HUGE_VAL) return 0;
    if (shortest >= 1.5 * ui) {
        ReportFailure("Corvane Compliance",
                      FormatC("The shortest interval between crossings is %.4g ps (%.3g UI of the "
                              "template's %.6g ps): the capture is not at the template's rate "
                              "(TargetUnitInterval, NominalRate).",
                              shortest * 1e12, shortest / ui, ui * 1e12),
                      0);
        return kFailed;
    }
    if (!finite) return 0;
    double own = own_unit_interval(times, ui, true);
    if (!(own > 0) || std::fabs(own / ui - 1) <= 0.1) return 0;
    if (beforeEqualiser && own < ui && !((own = confirmed_faster_ui(w, ui, own)) > 0)) return 0;
    ReportFailure("Corvane Compliance",
                  FormatC("The capture runs at %.4g Gb/s (a unit interval of %.4g ps, %.3g times "
                          "the template's %.6g ps at %.4g Gb/s): the capture is not at the "
                          "template's rate (TargetUnitInterval, NominalRate).",
                          1e-9 / own, own * 1e12, own / ui, ui * 1e12, 1e-9 / ui),
                  0);
    return kFailed;
}

int refuse_wrong_rate_of_pair(const VelkWaveform& w, const VelkWaveform* n, double ui,
                              int minUIForTest) {
    if (!n || !n->pfData || !w.pfData) return refuse_wrong_rate(w, ui, minUIForTest, true);
    std::vector<float> diff;
    try {
        diff.resize(std::min(w.ulNumSamples, n->ulNumSamples));
    } catch (const std::bad_alloc&) {
        return 0;  // the library's own check follows
    }
    for (std::size_t i = 0; i < diff.size(); ++i) diff[i] = w.pfData[i] - n->pfData[i];
    VelkWaveform d{};
    d.ulNumSamples = std::uint32_t(diff.size());
    d.dSampleInterval = w.dSampleInterval;
    d.pfData = diff.data();
    return refuse_wrong_rate(d, ui, minUIForTest, true);
}

std::string spread_off_reason(const SetupInfo& si) {
    if (si.TestType == kTestBase)
        return "The base test takes the pattern's data-dependent jitter out of the edges as "
               "captured, so it measures with the spread off.";
    // A clock-recovery response of any order, or a brick wall above the
    // spread's 30 to 33 kHz, follows it; SSC mode recovers the clock itself.
    if (si.TestType != kTestFull || si.JitterFilterOrder != 0 || si.JitterCornerFreq >= 30e3 ||
        si.SSCMode != 0)
        return {};
    return "This template sets no clock-recovery response (JitterFilterOrder, "
           "JitterCornerFreq), so it measures jitter with the spread off and would count the "
           "spread as jitter.";
}

double spread_swing_limit(const SetupInfo& si) {
    // The base test judges the mean unit interval to +-300 ppm: a down-spread
    // of 600 ppm centres there, and 2 us windows see about 85 % of its depth.
    return si.TestType == kTestBase ? 500 : 1000;
}

namespace {

// The edges of p - n (p alone without n): each passage from beyond a
// hysteresis on one side (a tenth of the record's mean magnitude) to beyond
// it on the other, placed at the mean of the zero crossings on the way. Then
// edges each within 0.3 UI of the one before are one edge at their mean time
// when they are an odd count, and a glitch that returns when even. Counted
// apart, a noisy edge's ripple, or noise that crosses zero inside a
// slow lone bit, reads as extra unit intervals.
std::vector<double> EdgeTimes(const VelkWaveform& p, const VelkWaveform* n, double ui) {
    std::vector<double> t;
    if (!p.pfData || p.ulNumSamples < 2 || !(ui > 0) || !(p.dSampleInterval > 0)) return t;
    const float* np = n && n->pfData ? n->pfData : nullptr;
    const std::uint32_t count = np ? std::min(p.ulNumSamples, n->ulNumSamples) : p.ulNumSamples;
    const auto v = [&](std::uint32_t i) { return double(p.pfData[i]) - (np ? np[i] : 0.0); };
    double magnitude = 0;
    for (std::uint32_t k = 0; k < count; ++k)
        if (const double x = std::fabs(v(k)); std::isfinite(x)) magnitude += x;
    const double h = std::max(0.001, 0.1 * magnitude / double(count));
    const double dt = p.dSampleInterval, gap = 0.3 * ui;
    std::vector<double> edges;
    int side = 0;
    double sum = 0;
    std::size_t zeros = 0;
    for (std::uint32_t k = 0; k + 1 < count; ++k) {
        const double a = v(k), b = v(k + 1);
        if ((a < 0) != (b < 0)) {
            const double x = (double(k) - a / (b - a)) * dt;
            if (std::isfinite(x)) sum += x, ++zeros;
        }
        const int now = b > h ? 1 : b < -h ? -1 : 0;
        if (now == 0 || now == side) {
            if (now == side) sum = 0, zeros = 0;  // back where it was: no edge
            continue;
        }
        if (side != 0 && zeros > 0) edges.push_back(sum / double(zeros));
        side = now, sum = 0, zeros = 0;
    }
    double burst = 0, last = 0;
    std::size_t in = 0;
    const auto close = [&] {
        if (in % 2 == 1) t.push_back(burst / double(in));
        burst = 0, in = 0;
    };
    for (const double x : edges) {
        if (in > 0 && x - last >= gap) close();
        burst += x, last = x, ++in;
    }
    close();
    return t;
}

// The unit interval of a stretch of edges: its span over the unit intervals
// it holds, each interval counted in whole unit intervals of the estimate.
double StretchUnitInterval(const std::vector<double>& t, std::size_t from, std::size_t to,
                           double estimate) {
    double units = 0;
    for (std::size_t k = from; k + 1 <= to; ++k)
        units += std::max(1.0, std::round((t[k + 1] - t[k]) / estimate));
    return units > 0 ? (t[to] - t[from]) / units : 0.0;
}

SpreadSurvey SurveyEdges(const std::vector<double>& t, double ui) {
    SpreadSurvey out;
    if (t.size() < 200) return out;
    const double mean =
        StretchUnitInterval(t, 0, t.size() - 1, StretchUnitInterval(t, 0, t.size() - 1, ui));
    double shortest = HUGE_VAL, longest = 0;
    for (std::size_t from = 0; from < t.size();) {
        std::size_t to = from;
        while (to + 1 < t.size() && t[to + 1] - t[from] <= kSpreadWindow) ++to;
        if (t[to] - t[from] < 0.9 * kSpreadWindow || to - from < 100) break;
        const double local = StretchUnitInterval(t, from, to, mean);
        shortest = std::min(shortest, local);
        longest = std::max(longest, local);
        from = to;
    }
    if (!(longest > shortest)) return out;
    out.swing_ppm = (longest - shortest) / mean * 1e6;
    out.shortest = shortest;
    out.longest = longest;
    return out;
}

// A legal spread modulates at 30 to 33 kHz: its profile is read in blocks
// of 1/128 of the slowest period (0.26 us), smoothed over 5 blocks.
constexpr double kSlowestSpreadHz = 30e3;
constexpr double kProfileBlock = 1 / (kSlowestSpreadHz * 128);
constexpr std::size_t kProfileSmooth = 5;
// A turning point is shown when the smoothed profile falls from it by this
// much on both sides within the record.
constexpr double kShownFallPpm = 50;

// Three passes of a centred moving average of `len` (odd) values, keeping
// only those whose whole kernel lies inside: out[i] is the value at index
// i + 3 (len / 2). Nulls at multiples of 1 / len: periodic jitter's rate
// ripple that the blocks pass is kept out of the profile's extremes.
std::vector<double> ThreeAverages(std::vector<double> a, std::size_t len) {
    for (int pass = 0; pass < 3; ++pass) {
        if (a.size() < len) return {};
        std::vector<double> out(a.size() - len + 1);
        double run = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            run += a[i];
            if (i >= len) run -= a[i - len];
            if (i + 1 >= len) out[i + 1 - len] = run / double(len);
        }
        a = std::move(out);
    }
    return a;
}

// The extreme of the block profile near block `centre`, from a least-squares
// fit through the blocks over an eighth of the slowest period either side:
// a quartic and a corner, p0 + p1 x + ... + p4 x^4 + p5 |x - x0|, the corner
// sought within 3 blocks of the centre (a triangle's tip is two lines
// meeting, a sine's crest the polynomial; smoothing alone rounds the tip off
// by the slope times the kernel). False when the blocks do not pin it.
bool FitProfileExtreme(const std::vector<double>& dev, std::size_t centre, bool highest,
                       double& extreme) {
    constexpr int kTerms = 6;
    constexpr std::ptrdiff_t kReach = 16, kSeek = 3;
    const std::ptrdiff_t c = std::ptrdiff_t(centre);
    const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(0, c - kReach);
    const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(std::ptrdiff_t(dev.size()) - 1, c + kReach);
    if (c - lo < 2 * kSeek || hi - c < 2 * kSeek) return false;
    const auto row = [](double x, double x0, double* r) {
        const double u = x / kReach;
        r[0] = 1, r[1] = u, r[2] = u * u, r[3] = u * u * u, r[4] = u * u * u * u;
        r[5] = std::fabs(x - x0) / kReach;
    };
    struct Fit {
        double rss = HUGE_VAL, p[kTerms] = {};
    };
    const auto fit_at = [&](double x0) {
        Fit f;
        double m[kTerms][kTerms + 1] = {};
        double r[kTerms];
        for (std::ptrdiff_t k = lo; k <= hi; ++k) {
            row(double(k - c), x0, r);
            for (int i = 0; i < kTerms; ++i) {
                m[i][kTerms] += r[i] * dev[std::size_t(k)];
                for (int j = 0; j < kTerms; ++j) m[i][j] += r[i] * r[j];
            }
        }
        // The normal equations are symmetric and positive definite: Cholesky,
        // L L^T p = b, forward then back.
        double l[kTerms][kTerms] = {}, y[kTerms];
        for (int i = 0; i < kTerms; ++i) {
            for (int j = 0; j <= i; ++j) {
                double acc = m[i][j];
                for (int k = 0; k < j; ++k) acc -= l[i][k] * l[j][k];
                if (i > j) {
                    l[i][j] = acc / l[j][j];
                } else {
                    if (!(acc > 1e-12 * m[0][0])) return f;
                    l[i][i] = std::sqrt(acc);
                }
            }
            double acc = m[i][kTerms];
            for (int k = 0; k < i; ++k) acc -= l[i][k] * y[k];
            y[i] = acc / l[i][i];
        }
        for (int i = kTerms - 1; i >= 0; --i) {
            double acc = y[i];
            for (int k = i + 1; k < kTerms; ++k) acc -= l[k][i] * f.p[k];
            f.p[i] = acc / l[i][i];
        }
        f.rss = 0;
        for (std::ptrdiff_t k = lo; k <= hi; ++k) {
            row(double(k - c), x0, r);
            double e = -dev[std::size_t(k)];
            for (int i = 0; i < kTerms; ++i) e += f.p[i] * r[i];
            f.rss += e * e;
        }
        return f;
    };
    Fit best;
    double bestX0 = 0;
    for (int i = -60; i <= 60; ++i) {
        const double x0 = kSeek * i / 60.0;
        if (const Fit f = fit_at(x0); f.rss < best.rss) best = f, bestX0 = x0;
    }
    if (!std::isfinite(best.rss)) return false;
    double r[kTerms];
    double value = highest ? -HUGE_VAL : HUGE_VAL;
    for (int i = -300; i <= 300; ++i) {
        row(kSeek * i / 300.0, bestX0, r);
        double y = 0;
        for (int j = 0; j < kTerms; ++j) y += best.p[j] * r[j];
        value = highest ? std::max(value, y) : std::min(value, y);
    }
    if (!std::isfinite(value)) return false;
    extreme = value;
    return true;
}

}  // namespace

SpreadProfile MeasureSpreadProfile(const std::vector<double>& t, double ui) {
    SpreadProfile out;
    if (t.size() < 200 || !(ui > 0)) return out;
    // Unit intervals counted on a rate that follows the blocks: a spread and
    // an offset move a long run's end by a fraction of a UI at most.
    double u = capture_unit_interval(t, ui);
    if (!(u > 0)) return out;
    std::vector<double> units(t.size());
    std::vector<double> dev;
    const auto slope = [&](std::size_t from, std::size_t to) {  // [from, to)
        const double m = double(to - from);
        double sx = 0, sy = 0;
        for (std::size_t k = from; k < to; ++k) sx += units[k] - units[from], sy += t[k] - t[from];
        const double mx = sx / m, my = sy / m;
        double sxx = 0, sxy = 0;
        for (std::size_t k = from; k < to; ++k) {
            const double x = units[k] - units[from] - mx, y = t[k] - t[from] - my;
            sxx += x * x, sxy += x * y;
        }
        return sxx > 0 ? sxy / sxx : 0.0;
    };
    std::size_t from = 0;
    double blockEnd = t[0] + kProfileBlock;
    for (std::size_t k = 1; k <= t.size(); ++k) {
        if (k < t.size()) {
            units[k] = units[k - 1] + std::max(1.0, std::round((t[k] - t[k - 1]) / u));
            if (t[k] < blockEnd) continue;
        } else if (t[k - 1] - (blockEnd - kProfileBlock) < 0.5 * kProfileBlock) {
            break;  // a last block shorter than half a block
        }
        if (k - from >= 16) {
            if (const double b = slope(from, k); b > 0) {
                dev.push_back((ui / b - 1) * 1e6);
                u = b;
            }
        }
        from = k;
        while (k < t.size() && t[k] >= blockEnd) blockEnd += kProfileBlock;
    }
    const double mean = slope(0, t.size());
    if (!(mean > 0)) return out;
    out.measured = true;
    out.span = t.back() - t.front();
    out.units = units.back();
    out.mean = (ui / mean - 1) * 1e6;
    out.fastest = out.slowest = out.top = out.trough = out.mean;
    const std::vector<double> smooth = ThreeAverages(dev, kProfileSmooth);
    if (smooth.empty()) return out;
    const auto [lo, hi] = std::minmax_element(smooth.begin(), smooth.end());
    out.fastest = out.top = *hi;
    out.slowest = out.trough = *lo;
    out.swing = *hi - *lo;
    // Shown: the profile falls from it on both sides within the record (the
    // highest such point, which another period's extreme cut by the record's
    // end may not be); then read by the fit, never short of the smoothed
    // extreme.
    const std::size_t lead = 3 * (kProfileSmooth / 2);
    const auto shown = [&](bool highest, double& value) {
        const double sign = highest ? 1 : -1;
        const std::size_t m = smooth.size();
        std::vector<double> after(m);
        double low = HUGE_VAL;
        for (std::size_t i = m; i-- > 0;) after[i] = low = std::min(low, sign * smooth[i]);
        low = HUGE_VAL;
        std::size_t best = m;
        for (std::size_t i = 0; i < m; ++i) {
            const double x = sign * smooth[i];
            low = std::min(low, x);
            if (x - low >= kShownFallPpm && x - after[i] >= kShownFallPpm &&
                (best == m || x > sign * smooth[best]))
                best = i;
        }
        if (best == m) return false;
        // Shown only where the fit reaches both sides of it: the smoothing
        // alone rounds a triangle's tip off by the slope times the kernel.
        double fitted = 0;
        if (!FitProfileExtreme(dev, best + lead, highest, fitted)) return false;
        value = highest ? std::max(value, fitted) : std::min(value, fitted);
        return true;
    };
    out.topShown = shown(true, out.top);
    out.troughShown = shown(false, out.trough);
    return out;
}

SpreadSurvey survey_spread(const VelkWaveform& p, const VelkWaveform* n, double ui) {
    return SurveyEdges(EdgeTimes(p, n, ui), ui);
}

int refuse_spread(const VelkWaveform& p, const VelkWaveform* n, double ui,
                  const std::string& reason, double limit_ppm) {
    const SpreadSurvey s = survey_spread(p, n, ui);
    if (!(s.swing_ppm >= limit_ppm)) return 0;
    ReportFailure(
        "Velk General Compliance",
        FormatC("The capture's unit interval swings by %.0f ppm (%.6g to %.6g ps over %.0f us "
                "windows): spread-spectrum clocking. %s",
                s.swing_ppm, s.shortest * 1e12, s.longest * 1e12, kSpreadWindow * 1e6,
                reason.c_str()),
        0);
    return kFailed;
}

double spread_record_needed() { return 1.5 / kSlowestSpreadHz; }

int DecideUnitIntervalWindow(const VelkWaveform* p, const VelkWaveform* n) {
    auto& settings = Settings();
    auto& record = Record();
    const SetupInfo& si = settings.setup_info;
    record.gdSpreadMaxUnitInterval = 0;
    record.gsSpreadProfile = {};
    if (!p || si.TestType != kTestFull) return 0;
    // A legal spread runs down from the carrier's +/-300 ppm to the template's
    // deepest trough.
    const double deepest = si.SSCFreqDevMinTrough * 1e-6;
    const double ui = si.TargetUnitInterval;
    // A template that admits no spread, or leaves its slow bound off.
    if (!(deepest < 0 && deepest > -0.5) || !(ui > 0) || !(si.MaxAllowedUnitInterval > 0)) return 0;
    const double widened = ui / (1 + deepest);
    if (!(widened > si.MaxAllowedUnitInterval)) return 0;
    const SpreadProfile s = MeasureSpreadProfile(EdgeTimes(*p, n, ui), ui);
    if (!s.measured) return 0;
    // The profile counts the capture's own crossings; where a channel closes
    // the eye before the road equalises it, lone bits cross late or not at
    // all and the count runs off the road's mean unit interval (by percent):
    // no profile to judge, the road's mean is.
    const double roadMean = record.calc_data.sEyeResults.dMeanUI;
    if (roadMean > 0 && std::fabs((ui / roadMean - 1) * 1e6 - s.mean) > kProfileAgreesPpm) return 0;
    // The carrier's window in ppm of the template's rate, + fast.
    const double topMin = (ui / si.MaxAllowedUnitInterval - 1) * 1e6;
    const double topMax =
        si.MinAllowedUnitInterval > 0 ? (ui / si.MinAllowedUnitInterval - 1) * 1e6 : HUGE_VAL;
    const double troughMin = si.SSCFreqDevMinTrough;
    const double needed = spread_record_needed();
    const bool spread = s.swing >= kSpreadSwingPpm;
    const bool whole = s.span >= needed;
    if (!spread) {
        // A steady clock, judged on its mean unit interval. A record too
        // short to show a spread that sits between the carrier's slow bound
        // and the deepest trough may be a legal spread's excerpt.
        if (whole || s.mean >= topMin || s.mean < troughMin || s.mean > topMax) return 0;
    }
    const bool seen = whole || (s.topShown && s.troughShown);
    auto& v = record.gsSpreadProfile;
    v.dTop = s.top, v.dTrough = s.trough;
    v.dTopMin = topMin, v.dTopMax = topMax, v.dTroughMin = troughMin;
    // What the record shows fails on its own: a down-spread's carrier is at
    // least as fast as any part of it, its trough at least as slow.
    v.bTopJudged = seen || s.topShown || s.fastest > topMax;
    v.bTroughJudged = seen || s.troughShown || s.slowest < troughMin;
    const bool topFails = v.bTopJudged && !(s.top >= topMin && s.top <= topMax);
    const bool troughFails = v.bTroughJudged && !(s.trough >= troughMin);
    const std::string swing =
        s.swing > 0 ? FormatC(
                          "The capture's rate runs from %+.0f to %+.0f ppm of the template's "
                          "over %.4g us (smoothed over %.2g us)",
                          s.slowest, s.fastest, s.span * 1e6, kProfileBlock * kProfileSmooth * 1e6)
                    : FormatC("The capture's rate reads %+.0f ppm of the template's over %.4g us",
                              s.mean, s.span * 1e6);
    if (!seen && !topFails && !troughFails) {
        ReportFailure(
            "Unit Interval",
            FormatC("%s, its mean at %+.0f ppm: a record of %.4g us (%.0f UI) is too short to "
                    "tell a spread-spectrum clock from a steady offset. A legal spread's top (its "
                    "carrier, within %+.0f to %+.0f ppm) and trough (down to %.0f ppm) both show "
                    "in a record of %.4g us (%.0f UI: one period of the slowest legal "
                    "modulation, %.0f kHz, and a quarter either side).",
                    swing.c_str(), s.mean, s.span * 1e6, s.units, topMin, topMax, troughMin,
                    needed * 1e6, std::ceil(needed / ui), kSlowestSpreadHz * 1e-3),
            0);
        return kFailed;
    }
    v.bJudged = true;
    record.gdSpreadMaxUnitInterval = widened;
    const auto side = [](bool judged, bool fails, double value) {
        if (!judged) return std::string("is not in the record: not judged");
        return FormatC("reads %+.0f ppm and %s", value, fails ? "fails" : "passes");
    };
    write_error_log(
        nullptr, "Unit Interval",
        FormatC("%s: spread-spectrum clocking. Its top (the carrier) %s, judged against %+.0f to "
                "%+.0f ppm; its trough %s, judged against the deepest legal trough, %.0f ppm. Its "
                "mean unit interval's slow side is judged against %.6g ps in place of the "
                "template's %.6g ps.",
                swing.c_str(), side(v.bTopJudged, topFails, s.top).c_str(), topMin, topMax,
                side(v.bTroughJudged, troughFails, s.trough).c_str(), troughMin, widened * 1e12,
                si.MaxAllowedUnitInterval * 1e12),
        0);
    return 0;
}

namespace {

// The record p - n (p alone without n) and its swing, for the walks below.
struct DiffRecord {
    const float* p = nullptr;
    const float* n = nullptr;
    std::uint32_t count = 0;
    double low = 0, high = 0;
    double operator()(std::uint32_t i) const { return double(p[i]) - (n ? n[i] : 0.0); }
};

// The swing's sums, in the samples' order; v(i) is the record's sample i.
template <class Value>
void SumSides(std::uint32_t count, Value v, DiffRecord& r, std::uint32_t& highs,
              std::uint32_t& lows) {
    double high = 0, low = 0;
    std::uint32_t h = 0, l = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double x = v(i);
        if (x > 0) high += x, ++h;
        if (x < 0) low += x, ++l;
    }
    r.high = high, r.low = low, highs = h, lows = l;
}

// False when the record has no samples on one side of zero.
bool Measure(const VelkWaveform& p, const VelkWaveform* n, DiffRecord& r) {
    if (!p.pfData) return false;
    r.p = p.pfData;
    r.n = n ? n->pfData : nullptr;
    r.count = r.n ? std::min(p.ulNumSamples, n->ulNumSamples) : p.ulNumSamples;
    // The swing: the mean of the samples on each side of zero.
    std::uint32_t highs = 0, lows = 0;
    const float* a = r.p;
    if (const float* b = r.n)
        SumSides(
            r.count, [=](std::uint32_t i) { return double(a[i]) - double(b[i]); }, r, highs, lows);
    else
        SumSides(
            r.count, [=](std::uint32_t i) { return double(a[i]); }, r, highs, lows);
    if (highs == 0 || lows == 0) return false;
    r.high /= highs;
    r.low /= lows;
    return true;
}

template <class Value, class At>
void WalkCrossingsOf(std::uint32_t count, double h, Value v, At at) {
    if (count == 0) return;
    int side = 0;
    std::int64_t zero = -1;
    bool below = v(0) < 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double x = v(i);
        if ((x < 0) != below) zero = std::int64_t(i) - 1, below = !below;
        const int now = x > h ? 1 : x < -h ? -1 : 0;
        if (now == 0 || now == side) continue;
        if (side != 0 && zero >= 0) at(std::uint32_t(zero), now > 0);
        side = now;
    }
}

// Calls at(k, rising) for each crossing: from below -10 % of the swing to
// above +10 %, or back, k the last segment before it whose two samples lie
// either side of zero.
template <class At>
void WalkCrossings(const DiffRecord& r, At at) {
    const double h = 0.1 * (r.high - r.low);
    const float* a = r.p;
    if (const float* b = r.n)
        WalkCrossingsOf(
            r.count, h, [=](std::uint32_t i) { return double(a[i]) - double(b[i]); }, at);
    else
        WalkCrossingsOf(
            r.count, h, [=](std::uint32_t i) { return double(a[i]); }, at);
}

}  // namespace

namespace {
// A channel's loss as the capture shows it: after a run of kSettledRuns UI
// or more an edge starts from the settled level A, and behind one pole of
// time constant tau it crosses zero with the slope A / tau. The loss at half
// the rate is that pole's, 10 log10(1 + (pi tau / UI)^2) dB; a bare
// transmitter's edge reads about 1 dB. NaN from fewer than kLeastSettledEdges
// such edges.
constexpr double kSettledRuns = 5;
constexpr std::size_t kLeastSettledEdges = 16;
}  // namespace

RecordWalk WalkRecord(const VelkWaveform& p, const VelkWaveform* n, double bitsUi,
                      std::size_t mostCrossings) {
    RecordWalk out;
    DiffRecord r;
    if (!Measure(p, n, r)) return out;
    out.measured = true;
    out.count = r.count;
    const double dt = p.dSampleInterval;
    // Bits in units of a unit interval need a time for each crossing.
    if (bitsUi > 0 && dt > 0) {
        out.bits_ui = bitsUi;
        // Grown to the record's length at once, not by doubling.
        const double expected = double(r.count) * dt / bitsUi;
        if (expected < 1e9) out.bits.reserve(std::size_t(expected) + 64);
    }
    const double swing = r.high - r.low;
    const double band_low = r.low + 0.2 * swing, band_high = r.low + 0.8 * swing;
    const auto on_edge = [&](double x) { return x >= band_low && x <= band_high; };
    double previous = 0, lastCrossing = -HUGE_VAL;
    bool first = true;
    WalkCrossings(r, [&](std::uint32_t k, bool rising) {
        const double a = r(k), b = r(k + 1);
        ++out.edges.crossings;
        // A monotone edge with a sample inside the band has one next to zero.
        if (!on_edge(a) && !on_edge(b)) ++out.edges.unsampled;
        if (out.bits_ui == 0 && out.crossings.size() >= mostCrossings) return;
        const double t = (double(k) + a / (a - b)) * dt;
        if (out.crossings.size() < mostCrossings) out.crossings.push_back({t, rising});
        if (out.bits_ui == 0) return;
        // A settled edge: the sample a UI before the crossing, and the segment across zero.
        const double ui = out.bits_ui;
        if (t - lastCrossing >= kSettledRuns * ui && t >= ui) {
            out.settled.level += std::fabs(r(std::uint32_t((t - ui) / dt)));
            out.settled.slope += std::fabs(b - a) / dt;
            ++out.settled.edges;
        }
        lastCrossing = t;
        // The bits between the first and the last crossing, from the run
        // lengths: before this crossing the line held the level it leaves.
        if (!first) {
            const double runs = std::max(1.0, std::round((t - previous) / out.bits_ui));
            out.bits.insert(out.bits.end(), std::size_t(std::min(runs, 1e6)), rising ? 0 : 1);
        }
        previous = t;
        first = false;
    });
    return out;
}

EdgeSampling SurveyEdgeSampling(const VelkWaveform& p, const VelkWaveform* n) {
    return WalkRecord(p, n, 0, 0).edges;
}

namespace {

// Bits a recurrence is tested over between looks at whether it can still hold.
constexpr std::size_t kRecurrenceStretch = 4096;
// Bits searched for a repeating pattern (a lag of up to half of them).
constexpr std::size_t kRepeatSearchBits = std::size_t{1} << 18;
// Periods of a repeating pattern the spectral separation needs to cut the
// pattern's inter-symbol jitter and duty-cycle distortion as lines.
constexpr double kLeastSeparatedPeriods = 25;
// The base test's DDj means are searched for a line on a multiple of the
// pattern's repeat rate among at least kLeastHarmonics and at most
// kMostHarmonics of them (to 5 GHz at 8 GT/s on the compliance pattern): one
// kLineOverMedian times their median and at least kLeastLine. A
// transmitter's own DDj peaks at 4.9 times the median (the compliance
// pattern with 25 ps of duty-cycle distortion behind a 6 GHz pole and -6 dB
// de-emphasis); 5 ps of periodic jitter on its second multiple stands 8.6
// times over it.
constexpr std::uint64_t kLeastHarmonics = 8, kMostHarmonics = 512;
constexpr double kLineOverMedian = 6, kLeastLine = 1e-12;

// The shortest lag at which the bits repeat themselves, all but 1 % of them
// (misread runs), over at least two periods; 0 when they do not.
std::uint64_t RepeatPeriod(const std::vector<std::uint8_t>& all, std::size_t n) {
    const std::uint8_t* bits = all.data();
    if (n < 8) return 0;
    // z[i]: how far the bits from i follow the bits from 0; a lag is tried
    // only where its first stretch repeats exactly.
    std::vector<std::uint32_t> z(n, 0);
    for (std::size_t i = 1, lo = 0, hi = 0; i < n; ++i) {
        std::size_t k = i < hi ? std::min<std::size_t>(hi - i, z[i - lo]) : 0;
        while (i + k < n && bits[k] == bits[i + k]) ++k;
        z[i] = std::uint32_t(k);
        if (i + k > hi) lo = i, hi = i + k;
    }
    for (std::size_t lag = 1; 2 * lag <= n; ++lag) {
        if (z[lag] < std::min<std::size_t>(n - lag, 256)) continue;
        std::size_t differ = 0;
        for (std::size_t k = lag; k < n; ++k) differ += bits[k] != bits[k - lag];
        if (differ * 100 <= n - lag) return lag;
    }
    return 0;
}

// The crossings' spectral line: blocks of kLineBlockUI template UIs
// (a spread moves the rate little within one), at most kLineBlocks of them;
// a line counts when it stands kLeastRateLine over crossings at no rate and
// kLineOverTemplate times over any the template's rate holds. A capture at
// the template's rate, its eye closed and noisy or not, keeps its line there
// (noise adds crossings at no rate, loss moves its crossings by less than a
// UI); a faster stream has none there, a lattice of its own UI only.
constexpr double kLineBlockUI = 1024;
constexpr std::size_t kLineBlocks = 32;
constexpr double kLeastRateLine = 30, kLineOverTemplate = 8;

using Crossing = RecordWalk::Crossing;

std::vector<Crossing> RecordCrossings(const DiffRecord& r, double dt, std::size_t most) {
    std::vector<Crossing> out;
    WalkCrossings(r, [&](std::uint32_t k, bool rising) {
        if (out.size() >= most) return;
        const double a = r(k), b = r(k + 1);
        out.push_back({(double(k) + a / (a - b)) * dt, rising});
    });
    return out;
}

struct Line {
    double strength = 0;  // 1: crossings at no rate; half the crossings of a block: a lattice
    double hz = 0;
};

// The strongest line between lo and hi (Hz): each block's sum of the
// crossings' phases, rising and falling edges apart (duty-cycle distortion
// moves one set against the other, never off the rate), its power over the
// crossings summed.
Line StrongestLine(const std::vector<Crossing>& c, double lo, double hi, double block) {
    Line out;
    const double step = 0.25 / block;
    if (!(hi > lo) || c.empty()) return out;
    const std::size_t bins = std::size_t(std::ceil((hi - lo) / step)) + 1;
    std::vector<double> power(bins, 0.0), re[2], im[2];
    for (int e = 0; e < 2; ++e) re[e].assign(bins, 0.0), im[e].assign(bins, 0.0);
    double counted = 0;
    for (std::size_t k = 0; k < c.size();) {
        const double start = c[k].t;
        for (int e = 0; e < 2; ++e)
            std::fill(re[e].begin(), re[e].end(), 0.0), std::fill(im[e].begin(), im[e].end(), 0.0);
        for (; k < c.size() && c[k].t - start < block; ++k, ++counted) {
            const double tau = c[k].t - start;
            double zr = std::cos(2 * M_PI * lo * tau), zi = std::sin(2 * M_PI * lo * tau);
            const double wr = std::cos(2 * M_PI * step * tau), wi = std::sin(2 * M_PI * step * tau);
            double* sr = re[c[k].rising].data();
            double* si = im[c[k].rising].data();
            for (std::size_t j = 0; j < bins; ++j) {
                sr[j] += zr, si[j] += zi;
                const double r = zr * wr - zi * wi;
                zi = zr * wi + zi * wr, zr = r;
            }
        }
        for (std::size_t j = 0; j < bins; ++j)
            power[j] += re[0][j] * re[0][j] + im[0][j] * im[0][j] + re[1][j] * re[1][j] +
                        im[1][j] * im[1][j];
    }
    const auto top = std::max_element(power.begin(), power.end());
    out.strength = *top / counted;
    out.hz = lo + step * double(top - power.begin());
    return out;
}

double confirmed_faster_ui(const VelkWaveform& w, double ui, double own) {
    DiffRecord r;
    if (!Measure(w, nullptr, r)) return 0;
    const double block = kLineBlockUI * ui;
    std::vector<Crossing> c;
    try {
        c = RecordCrossings(r, w.dSampleInterval, kRateCrossings);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    while (!c.empty() && c.back().t - c.front().t > double(kLineBlocks) * block) c.pop_back();
    if (c.size() < 2) return 0;
    const Line at = StrongestLine(c, 0.9 / ui, 1.1 / ui, block);
    // The noise of a closed eye's crossings reads fast too: the edges past
    // its hysteresis name a second candidate. A UI of fewer than two samples
    // is no rate the capture can show.
    std::vector<double> edges(c.size());
    for (std::size_t k = 0; k < c.size(); ++k) edges[k] = c[k].t;
    Line best;
    for (const double u : {own, own_unit_interval(edges, ui, true)}) {
        if (!(u > 2 * w.dSampleInterval) || !(u < ui / 1.1)) continue;
        const Line l = StrongestLine(c, std::max(1.1 / ui, 0.94 / u), 1.06 / u, block);
        if (l.strength > best.strength) best = l;
    }
    if (!(best.strength >= kLeastRateLine) || !(best.strength >= kLineOverTemplate * at.strength))
        return 0;
    return 1 / best.hz;
}

}  // namespace

RecordPattern PatternOf(const RecordWalk& walk, double dt) {
    RecordPattern out;
    const double ui = walk.bits_ui;
    if (!walk.measured || !(ui > 0)) return out;
    out.record_ui = std::uint64_t(std::floor(double(walk.count) * dt / ui));
    const std::vector<std::uint8_t>& bits = walk.bits;
    // Enough bits to find a pattern of which the record holds few periods.
    out.repeat_ui = RepeatPeriod(bits, std::min<std::size_t>(bits.size(), kRepeatSearchBits));
    // Maximum-length sequences by their recurrence b[k] = b[k - n] ^ b[k - m]
    // (either tap order; an inverted sequence gives its complement), shortest
    // first: a sequence also follows the recurrences of its multiples.
    constexpr struct {
        int n, m;
    } kTaps[] = {{7, 6}, {9, 5}, {11, 9}, {15, 14}, {20, 3}, {23, 18}, {31, 28}};
    for (const auto& tap : kTaps) {
        for (const int m : {tap.m, tap.n - tap.m}) {
            const std::size_t from = std::size_t(tap.n);
            // Enough bits to tell a recurrence from chance.
            if (bits.size() < from + 64 * std::size_t(tap.n)) return out;
            const double all = double(bits.size() - from);
            std::size_t held = 0;
            for (std::size_t k = from; k < bits.size();) {
                const std::size_t end = std::min(bits.size(), k + kRecurrenceStretch);
                for (; k < end; ++k)
                    held +=
                        (bits[k] ^ bits[k - std::size_t(tap.n)] ^ bits[k - std::size_t(m)]) == 0;
                // Stopped once the share can end neither near 1 nor near 0.
                if (double(held + (bits.size() - k)) / all < 0.99 && double(held) / all > 0.01)
                    break;
            }
            const double share = double(held) / all;
            // Mis-read runs (jitter near half a UI) break a few recurrences.
            if (share >= 0.99 || share <= 0.01) {
                out.name = "PRBS" + std::to_string(tap.n);
                out.period_ui = (std::uint64_t{1} << tap.n) - 1;
                return out;
            }
        }
    }
    return out;
}

RecordPattern SurveyPattern(const VelkWaveform& p, const VelkWaveform* n, double ui) {
    if (!(ui > 0) || !(p.dSampleInterval > 0)) return {};
    return PatternOf(WalkRecord(p, n, ui, 0), p.dSampleInterval);
}

void ClearPatternNotice() { g_pattern_notice.clear(); }

namespace {

// Behind a channel of kLossyDb or more at half the rate, the lines of the
// inter-symbol jitter that equalisation leaves leak into the bins around
// them unless the record holds kLossyPeriods periods of its pattern or more
// (kLossyRecordUi UI when no repeat of its bits can be read: behind such a
// channel a lone bit may not cross zero). Behind one pole at 1.2 GHz, 8 GT/s
// with 1 ps RJ reads Rj 1.93, 1.30, 1.02 and 0.88 ps over 8,000, 20,000,
// 40,000 and 100,000 UI; at 2 GHz 1.85, 1.22, 0.96; at 3 GHz (4.4 dB) 1.30,
// 0.99, 0.88 and 0.80.
constexpr double kLossyDb = 6;
constexpr double kLossyPeriods = 100;
constexpr std::uint64_t kLossyRecordUi = 100000;

// The lossy-channel sentence, empty when the channel or the record does not
// call for it; period_ui is 0 when no repeat of the bits was read.
double ChannelLossDb(const RecordWalk::Settled& e, double ui, double* pole_hz) {
    if (e.edges < kLeastSettledEdges || !(e.slope > 0)) return NAN;
    const double tau = e.level / e.slope;
    if (pole_hz) *pole_hz = 1 / (2 * M_PI * tau);
    return 10 * std::log10(1 + std::pow(M_PI * tau / ui, 2));
}

std::string LossyChannelNotice(const RecordWalk& walk, std::uint64_t record_ui,
                               std::uint64_t period_ui) {
    const double ui = walk.bits_ui;
    if (!(ui > 0)) return {};
    double pole = 0;
    const double loss = ChannelLossDb(walk.settled, ui, &pole);
    if (!(loss >= kLossyDb)) return {};
    const double periods = period_ui > 0 ? double(record_ui) / double(period_ui) : 0.0;
    std::string held;
    if (period_ui > 0) {
        if (periods >= kLossyPeriods) return {};
        held = FormatC("%.1f periods of its %llu-UI pattern (%.0f or more asked for)", periods,
                       static_cast<unsigned long long>(period_ui), kLossyPeriods);
    } else {
        if (record_ui >= kLossyRecordUi) return {};
        held = FormatC(
            "and no repeat of its bits was read from the capture (%llu UI or more "
            "asked for)",
            static_cast<unsigned long long>(kLossyRecordUi));
    }
    return FormatC(
        "The capture's edges after long runs settle as behind one pole at %.2f GHz, a channel "
        "loss of %.1f dB at half the rate (%.0f dB or more): the inter-symbol jitter the "
        "equalisation leaves forms spectral lines that leak into the bins around them and count "
        "as random jitter (Rj, Tj) unless the record holds many periods of its pattern; it holds "
        "%llu UI%s%s.",
        pole * 1e-9, loss, kLossyDb, static_cast<unsigned long long>(record_ui),
        period_ui > 0 ? ", " : " ", held.c_str());
}

}  // namespace

void DecidePatternNotice(const VelkWaveform* p, const VelkWaveform* n, double ui) {
    if (!p || !(ui > 0) || !(p->dSampleInterval > 0)) return DecidePatternNotice(RecordWalk{}, 0);
    DecidePatternNotice(WalkRecord(*p, n, ui, 0), p->dSampleInterval);
}

void DecidePatternNotice(const RecordWalk& walk, double dt) {
    g_pattern_notice.clear();
    if (!walk.measured) return;
    const RecordPattern found = PatternOf(walk, dt);
    const bool prbs_short = !found.name.empty() && found.record_ui < 2 * found.period_ui;
    const double periods =
        found.repeat_ui > 0 ? double(found.record_ui) / double(found.repeat_ui) : 0.0;
    if (prbs_short) {
        g_pattern_notice = FormatC(
            "The record holds %llu UI, less than two periods of its %s pattern (%llu UI): the "
            "pattern's inter-symbol jitter forms no spectral lines to separate and counts as "
            "random jitter (Rj, Tj).",
            static_cast<unsigned long long>(found.record_ui), found.name.c_str(),
            static_cast<unsigned long long>(found.period_ui));
        write_error_log(nullptr, "Pattern Length", g_pattern_notice, 0);
    } else if (found.repeat_ui > 0 && periods < kLeastSeparatedPeriods) {
        // A few periods: the lines of the pattern's inter-symbol jitter are
        // dense and partly under the noise floor.
        g_pattern_notice = FormatC(
            "The record holds %llu UI, %.1f periods of its %llu-UI pattern: over fewer than %.0f "
            "periods part of the pattern's inter-symbol jitter and duty-cycle distortion forms no "
            "spectral lines to separate and counts as random jitter (Rj, Tj).",
            static_cast<unsigned long long>(found.record_ui), periods,
            static_cast<unsigned long long>(found.repeat_ui), kLeastSeparatedPeriods);
        write_error_log(nullptr, "Pattern Length", g_pattern_notice, 0);
    }
    // A named PRBS that does not repeat within the bits searched still has
    // its period.
    const std::uint64_t period_ui = !prbs_short && found.repeat_ui > 0 ? found.repeat_ui
                                    : found.name.empty()               ? 0
                                                                       : found.period_ui;
    const std::string lossy = LossyChannelNotice(walk, found.record_ui, period_ui);
    if (lossy.empty()) return;
    write_error_log(nullptr, "Channel Loss", lossy, 0);
    g_pattern_notice += (g_pattern_notice.empty() ? "" : " ") + lossy;
}

void DecideBaseHarmonicNotice(const VelkWaveform* p, const VelkWaveform* n, double ui,
                              const VelkBaseCompData* base) {
    if (!p) return DecideBaseHarmonicNotice(RecordWalk{}, 0, ui, base);
    DecideBaseHarmonicNotice(WalkRecord(*p, n, 0, kBaseHarmonicCrossings), p->dSampleInterval, ui,
                             base);
}

void DecideBaseHarmonicNotice(const RecordWalk& walk, double dt, double ui,
                              const VelkBaseCompData* base) {
    g_pattern_notice.clear();
    if (!walk.measured || !base || !(ui > 0) || !(dt > 0) || base->ulPatternRepeats < 2 ||
        base->ulPatternLengthUI < 2 * kLeastHarmonics)
        return;
    const std::uint64_t L = base->ulPatternLengthUI;
    // A line on a multiple of the rate stays in the means of any stretch of
    // repeats: the first crossings (kBaseHarmonicCrossings) are enough.
    const std::vector<RecordWalk::Crossing>& c = walk.crossings;
    if (c.size() < 3) return;
    // Each crossing's UI count from the first, and its time off the straight
    // line through them all.
    std::vector<double> units(c.size(), 0.0);
    for (std::size_t k = 1; k < c.size(); ++k)
        units[k] = units[k - 1] + std::max(1.0, std::round((c[k].t - c[k - 1].t) / ui));
    double su = 0, st = 0, suu = 0, sut = 0;
    for (std::size_t k = 0; k < c.size(); ++k) {
        const double u = units[k], t = c[k].t - c[0].t;
        su += u, st += t, suu += u * u, sut += u * t;
    }
    const double m = double(c.size()), den = m * suu - su * su;
    if (!(den > 0)) return;
    const double slope = (m * sut - su * st) / den, at0 = (st - slope * su) / m;
    // The mean offset of each position of the pattern over its repeats: what
    // the base test takes out as the pattern's DDj.
    std::vector<double> sum(L, 0.0);
    std::vector<std::uint32_t> count(L, 0);
    std::vector<std::uint8_t> rising(L, 0);
    for (std::size_t k = 0; k < c.size(); ++k) {
        const std::uint64_t pos = std::uint64_t(units[k]) % L;
        sum[pos] += c[k].t - c[0].t - (at0 + slope * units[k]);
        ++count[pos];
        rising[pos] = c[k].rising;
    }
    std::vector<std::uint64_t> at;
    double level[2] = {0, 0};
    std::uint64_t edges[2] = {0, 0};
    for (std::uint64_t j = 0; j < L; ++j)
        if (count[j] > 0) {
            at.push_back(j);
            sum[j] /= count[j];
            level[rising[j]] += sum[j];
            ++edges[rising[j]];
        }
    if (at.size() < 2 * kLeastHarmonics) return;
    // Duty-cycle distortion moves every edge of one direction alike: its
    // offset is no line.
    for (const std::uint64_t j : at) sum[j] -= level[rising[j]] / double(edges[rising[j]]);
    // The amplitude of each multiple of the repeat rate in those means. A
    // transmitter's DDj spreads over many; a periodic jitter on one of them
    // stands out of the rest.
    std::vector<double> cosine(L), sine(L);
    for (std::uint64_t j = 0; j < L; ++j) {
        const double phase = 2 * M_PI * double(j) / double(L);
        cosine[j] = std::cos(phase), sine[j] = std::sin(phase);
    }
    const std::uint64_t harmonics = std::min<std::uint64_t>(at.size() / 2, kMostHarmonics);
    std::vector<double> amplitude(harmonics);
    for (std::uint64_t h = 1; h <= harmonics; ++h) {
        double re = 0, im = 0;
        for (const std::uint64_t j : at) {
            const std::uint64_t q = (h * j) % L;
            re += sum[j] * cosine[q], im += sum[j] * sine[q];
        }
        amplitude[h - 1] = 2 * std::hypot(re, im) / double(at.size());
    }
    std::vector<double> sorted(amplitude);
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2),
                     sorted.end());
    const double median = sorted[sorted.size() / 2];
    const auto top = std::max_element(amplitude.begin(), amplitude.end());
    if (!(*top >= kLineOverMedian * median) || !(*top >= kLeastLine)) return;
    const double rate = 1 / (double(L) * ui);
    const std::uint64_t h = std::uint64_t(top - amplitude.begin()) + 1;
    g_pattern_notice = FormatC(
        "The data pattern repeats every %llu UI (%.4g MHz), %u times in the record: its DDj holds "
        "a line of %.3g ps at %.4g MHz (%llu x that rate). Periodic jitter within about %.3g "
        "MHz of a multiple of the repeat rate is taken out as the pattern's DDj, not counted as "
        "periodic jitter (TIE Dj, Tj).",
        static_cast<unsigned long long>(L), rate * 1e-6, unsigned(base->ulPatternRepeats),
        *top * 1e12, double(h) * rate * 1e-6, static_cast<unsigned long long>(h),
        rate / double(base->ulPatternRepeats) * 1e-6);
    write_error_log(nullptr, "Pattern Harmonic", g_pattern_notice, 0);
}

const std::string& PatternNotice() { return g_pattern_notice; }

void SetReadNotice(std::string text) { g_read_notice = std::move(text); }

const std::string& ReadNotice() { return g_read_notice; }

std::string CaptureNotices() {
    std::string text;
    for (const std::string* n : {&g_read_notice, &g_notice, &g_pattern_notice})
        if (!n->empty()) text += (text.empty() ? "" : " ") + *n;
    return text;
}

void ClearEdgeSamplingNotice() { g_notice.clear(); }

void DecideEdgeSamplingNotice(const VelkWaveform* p, const VelkWaveform* n) {
    if (!p) return DecideEdgeSamplingNotice(RecordWalk{}, 0);
    DecideEdgeSamplingNotice(WalkRecord(*p, n, 0, 0), p->dSampleInterval);
}

void DecideEdgeSamplingNotice(const RecordWalk& walk, double dt) {
    g_notice.clear();
    if (!walk.measured) return;
    const EdgeSampling& e = walk.edges;
    if (e.crossings == 0 || 2 * std::uint64_t(e.unsampled) <= e.crossings) return;
    g_notice = FormatC(
        "Timing jitter below about half a sample interval (%.3g ps) is not visible in this "
        "capture: %u of its %u edges have no sample between 20 and 80 %% of the swing.",
        dt / 2 * 1e12, unsigned(e.unsampled), unsigned(e.crossings));
    write_error_log(nullptr, "Edge Sampling", g_notice, 0);
}

const std::string& EdgeSamplingNotice() { return g_notice; }

}  // namespace corvane::app
