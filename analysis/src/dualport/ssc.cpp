// Spread-spectrum clocking profile: modulation rate, deviation at peaks and
// troughs, and the steepest change of deviation over a window.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "crossings/record.h"
#include "drivers/steps.h"
#include "dualport/dualport.h"
#include "frame/qmx_services.h"
#include "jitter/transform.h"
#include "velk/dualport.h"

namespace velk {

namespace {

// Folds one half period into a running extreme; exactly 0 counts as unset.
void FoldMin(double& extreme, double value) {
    extreme = extreme == 0.0 ? value : std::min(extreme, value);
}
void FoldMax(double& extreme, double value) {
    extreme = extreme == 0.0 ? value : std::max(extreme, value);
}

VelkStatus FindCrossings(const float* samples, uint32_t count, double spacing, float hysteresis,
                         uint32_t confirm, double ui, VelkCrossovers** record,
                         OwnedHandle& handle) {
    VelkWaveform w{count, spacing, const_cast<float*>(samples), 0, 0};
    return SearchCrossings(&w, hysteresis, confirm, count - 1, ui, Velk_CROSSOVERS_RISE_FALL,
                           record, &handle, nullptr, false);
}

uint32_t IndexAt(double t, double spacing, uint32_t last) {
    const double k = std::trunc(t / spacing);
    if (!(k > 0.0)) return 0;
    return k < double(last) ? uint32_t(k) : last;
}

// One crossing per edge of a noisy record. Noise on an edge ripples across
// zero a few times within a fraction of a UI; each such burst of crossings
// (every one within kOwnUIFloor of a UI of the one before) is one edge when
// it holds an odd count, placed at the burst's mean time, and a glitch that
// leaves the level where it was when it holds an even count. Left unmerged,
// the ripple's extra edges slip the recovered clock by whole UIs and the
// profile reads them as frequency. Then the edges of the wanted direction.
void MergeNoisyEdges(VelkCrossovers& rec, double ui, int wanted) {
    double* t = rec.pdCrossoverTimes;
    uint8_t* f = rec.pucEdgeFlags;
    const uint32_t n = rec.ulNumCrossovers;
    const double gap = kOwnUIFloor * ui;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n;) {
        uint32_t j = i + 1;
        double sum = t[i];
        while (j < n && t[j] - t[j - 1] < gap) sum += t[j++];
        const uint32_t burst = j - i;
        if (burst % 2 == 1) {
            // The long-run mark belongs to the burst's first crossing.
            const uint8_t flag = uint8_t((f[i] & VELK_EDGE_LONG_RUN) | (f[i] & 3));
            if ((wanted != 1 && wanted != 2) || (flag & 3) == wanted) {
                t[kept] = sum / double(burst);
                f[kept] = flag;
                ++kept;
            }
        }
        i = j;
    }
    rec.ulNumCrossovers = kept;
}

// The half periods of the deviation: it crosses its mid level (half way
// between its 1st and 99th percentiles) once it has gone from beyond a
// quarter of that span on one side to beyond it on the other. A jitter
// ripple or noise on the deviation crosses the mid level several times near
// each true crossing; the band takes one crossing per transit, and a straight
// line fitted to the whole transit places it (the ripple averages out).
// Crossings are sample positions of v; side[j] is +1 when v runs above the
// mid level after crossing j.
struct MidCrossings {
    std::vector<double> at;
    std::vector<int> side;
};

MidCrossings CrossMidLevel(const double* v, uint32_t n) {
    MidCrossings out;
    if (n < 3) return out;
    std::vector<double> sorted(v, v + n);
    const auto nth = [&](double share) {
        const auto k = std::ptrdiff_t(share * double(n - 1));
        std::nth_element(sorted.begin(), sorted.begin() + k, sorted.end());
        return sorted[std::size_t(k)];
    };
    const double lo = nth(0.01), hi = nth(0.99);
    const double mid = 0.5 * (lo + hi), band = 0.25 * (hi - lo);
    if (!(band > 0.0)) return out;
    int side = 0;
    uint32_t left = 0;  // the last sample beyond the band on the current side
    for (uint32_t k = 0; k < n; ++k) {
        const int now = v[k] > mid + band ? 1 : v[k] < mid - band ? -1 : 0;
        if (now == 0) continue;
        if (now != side && side != 0) {
            // Least-squares line through the transit, left .. k.
            const double m = double(k - left + 1);
            double sx = 0, sy = 0, sxx = 0, sxy = 0;
            for (uint32_t i = left; i <= k; ++i) {
                const double x = double(i - left), y = v[i] - mid;
                sx += x, sy += y, sxx += x * x, sxy += x * y;
            }
            const double den = m * sxx - sx * sx;
            const double slope = den != 0.0 ? (m * sxy - sx * sy) / den : 0.0;
            const double icpt = (sy - slope * sx) / m;
            double at = slope != 0.0 ? -icpt / slope : 0.5 * double(k - left);
            at = std::clamp(at, 0.0, double(k - left));
            out.at.push_back(double(left) + at);
            out.side.push_back(now);
        }
        side = now;
        left = k;
    }
    return out;
}

// Three passes of a centred moving average of `len` samples (odd): close to
// a Gaussian of sigma len / 2, with nulls at multiples of 1 / len and side
// lobes below 1 % past 1.5 / len. Periodic jitter's frequency ripple and edge
// noise that pass the profile's low-pass sit there; the spread's own content
// lies far below. Only samples whose whole kernel lies inside the record are
// kept: out[i] is the smoothed value at index first + i.
struct Smoothed {
    std::vector<double> at;
    uint32_t first = 0;
};

Smoothed SmoothThrice(const double* v, uint32_t n, uint32_t len) {
    Smoothed out;
    len |= 1u;
    const uint32_t h = len / 2;
    if (len < 3 || n <= 6 * h) {
        out.at.assign(v, v + n);
        return out;
    }
    // In place, with a running sum: out[i] needs a[i + len - 1], not yet
    // overwritten, and the a[i - 1] it replaced, kept aside.
    std::vector<double> a(v, v + n);
    uint32_t size = n;
    for (int pass = 0; pass < 3; ++pass) {
        double running = 0.0;
        for (uint32_t i = 0; i < len; ++i) running += a[i];
        const uint32_t kept = size - 2 * h;
        double leaving = a[0];
        a[0] = running / double(len);
        for (uint32_t i = 1; i < kept; ++i) {
            running += a[i + len - 1] - leaving;
            leaving = a[i];
            a[i] = running / double(len);
        }
        size = kept;
    }
    a.resize(size);
    out.at = std::move(a);
    out.first = 3 * h;
    return out;
}

// The deviation's extreme near index `centre`, from a fit through the
// deviation itself over [lo, hi]: a quartic and a corner, p0 + p1 x + p2 x^2
// + p3 x^3 + p4 x^4 + p5 |x - x0|, with x0 searched within `span` samples of
// the centre. A triangle's tip is two straight lines meeting at x0, a sine's
// crest the polynomial; ripple faster than the fitted span averages out.
// The fit takes means of `stride` samples. Returns false when the samples do not pin the
// model.
bool FitExtreme(const double* v, uint32_t lo, uint32_t hi, uint32_t centre, uint32_t span,
                uint32_t stride, bool highest, double& extreme) {
    constexpr int kTerms = 6;
    std::vector<double> xs, ys;
    for (uint32_t k = lo; k + stride <= hi + 1; k += stride) {
        const double x = double(k) + 0.5 * double(stride - 1) - double(centre);
        double sum = 0.0;
        for (uint32_t i = k; i < k + stride; ++i) sum += v[i];
        xs.push_back(x);
        ys.push_back(sum / double(stride));
    }
    std::size_t left = 0;
    for (double x : xs) left += x < 0.0;
    if (left < 2 * kTerms || xs.size() - left < 2 * kTerms) return false;
    const double scale = double(std::max(centre - lo, hi - centre));
    if (!(scale > 0.0)) return false;
    for (double& x : xs) x /= scale;
    struct Fit {
        double rss = INFINITY, p[kTerms] = {};
    };
    const auto terms = [](double x, double x0, double* row) {
        row[0] = 1.0, row[1] = x, row[2] = x * x, row[3] = x * x * x, row[4] = x * x * x * x;
        row[5] = std::fabs(x - x0);
    };
    const auto fit_at = [&](double x0) {
        Fit f;
        double m[kTerms][kTerms + 1] = {};
        double row[kTerms];
        for (std::size_t i = 0; i < xs.size(); ++i) {
            terms(xs[i], x0, row);
            for (int r = 0; r < kTerms; ++r) {
                m[r][kTerms] += row[r] * ys[i];
                for (int c = 0; c < kTerms; ++c) m[r][c] += row[r] * row[c];
            }
        }
        // Gaussian elimination with partial pivoting.
        const double floor = 1e-13 * m[0][0];
        for (int c = 0; c < kTerms; ++c) {
            int piv = c;
            for (int r = c + 1; r < kTerms; ++r)
                if (std::fabs(m[r][c]) > std::fabs(m[piv][c])) piv = r;
            if (!(std::fabs(m[piv][c]) > floor)) return f;
            if (piv != c)
                for (int k = 0; k <= kTerms; ++k) std::swap(m[c][k], m[piv][k]);
            for (int r = c + 1; r < kTerms; ++r) {
                const double q = m[r][c] / m[c][c];
                for (int k = c; k <= kTerms; ++k) m[r][k] -= q * m[c][k];
            }
        }
        for (int r = kTerms - 1; r >= 0; --r) {
            double acc = m[r][kTerms];
            for (int k = r + 1; k < kTerms; ++k) acc -= m[r][k] * f.p[k];
            f.p[r] = acc / m[r][r];
        }
        double rss = 0.0;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            terms(xs[i], x0, row);
            double e = -ys[i];
            for (int r = 0; r < kTerms; ++r) e += f.p[r] * row[r];
            rss += e * e;
        }
        f.rss = rss;
        return f;
    };
    // A coarse scan of the corner's place, then a golden-section search
    // about the best step.
    const double reach = double(span) / scale;
    constexpr int kSteps = 16;
    double best_x0 = 0.0;
    Fit best;
    for (int i = 0; i <= kSteps; ++i) {
        const double x0 = -reach + 2.0 * reach * i / kSteps;
        const Fit f = fit_at(x0);
        if (f.rss < best.rss) best = f, best_x0 = x0;
    }
    if (!std::isfinite(best.rss)) return false;
    double a = best_x0 - 2.0 * reach / kSteps, b = best_x0 + 2.0 * reach / kSteps;
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    double c1 = b - g * (b - a), c2 = a + g * (b - a);
    Fit f1 = fit_at(c1), f2 = fit_at(c2);
    for (int it = 0; it < 30; ++it) {
        if (f1.rss < f2.rss) {
            b = c2, c2 = c1, f2 = f1;
            c1 = b - g * (b - a), f1 = fit_at(c1);
        } else {
            a = c1, c1 = c2, f1 = f2;
            c2 = a + g * (b - a), f2 = fit_at(c2);
        }
    }
    if (f1.rss < best.rss) best = f1, best_x0 = c1;
    if (f2.rss < best.rss) best = f2, best_x0 = c2;
    // The model's extreme within the corner's search span, on a fine grid
    // (the polynomial pieces have no closed-form extreme worth the code).
    double row[kTerms];
    const auto model = [&](double x) {
        terms(x, best_x0, row);
        double y = 0.0;
        for (int r = 0; r < kTerms; ++r) y += best.p[r] * row[r];
        return y;
    };
    double value = model(best_x0);
    constexpr int kGrid = 512;
    for (int i = 0; i <= kGrid; ++i) {
        const double y = model(-reach + 2.0 * reach * i / kGrid);
        value = highest ? std::max(value, y) : std::min(value, y);
    }
    if (!std::isfinite(value)) return false;
    extreme = value;
    return true;
}

}  // namespace

VelkStatus MeasureSSCProfile(const double* jitter, uint32_t count, float damping,
                             VelkFilterOrder order, double* modulation_rate, double* min_peak,
                             double* max_peak, double* min_trough, double* max_trough,
                             double* df_dt, double u, double f, double target_ui,
                             double sample_interval, double corner, double trim_percent,
                             double window, double window_multiplier) {
    if (!(std::isfinite(f) && f > 0.0) || !(std::isfinite(u) && u > 0.0) ||
        !(std::isfinite(window_multiplier) && window_multiplier != 0.0) || !(window >= 0.0))
        return Velk_ERR_PARAM_RANGE;
    if (jitter == nullptr || count < 4) return Velk_ERR_NOT_ENOUGH_UI;

    // Low-pass of the sequence. The spacing is the waveform's sample
    // interval, so the corner seen in the per-UI profile is corner x dt / U.
    Spectrum s;
    VelkStatus st = ForwardSpectrum(jitter, count, sample_interval, s);
    if (st != Velk_SUCCESS) return st;
    qmx_complex64* h = nullptr;
    OwnedHandle h_handle;
    st = VelkGENERATE_SIMPLE_FILTER(s.df, s.count, 0, order, nullptr, 0.0f, corner, damping, &h,
                                    h_handle.out());
    if (st != Velk_SUCCESS) return st;
    qmx_complex64* product = nullptr;
    OwnedHandle product_handle;
    st = VelkMULTIPLY_COMPLEX_DOUBLE_ARRAY(h, s.bins, 0, s.count - 1, &product,
                                           product_handle.out());
    if (st != Velk_SUCCESS) return st;
    h_handle.reset();
    double* filtered = nullptr;
    uint32_t n = 0;
    double spacing = 0.0;
    OwnedHandle filtered_handle;
    st = InverseSpectrum(product, s, &filtered, &n, &spacing, filtered_handle.out());
    if (st != Velk_SUCCESS) return st;
    product_handle.reset();
    s.block.reset();

    const double trim = std::trunc(double(n) * trim_percent);
    if (!(trim >= 0.0) || !(2.0 * trim + 3.0 <= double(n))) return Velk_ERR_NOT_ENOUGH_UI;
    const uint32_t first = uint32_t(trim);
    const uint32_t m = n - 2 * first;
    const double* x = filtered + first;
    if (double(m) * u < 2.0 / f) {
        // The length asked, not only the rule: the rate is the template's
        // window centre, and the profile is what is left after its trimmed ends.
        SetStatusCause(Velk_ERR_NOT_ENOUGH_UI,
                       "the profile spans %.4g us after %.3g %% is trimmed from each end; two "
                       "modulation periods at %.4g kHz (the centre of SSCModRateMin and "
                       "SSCModRateMax) are %.4g us, a capture of at least %.4g us",
                       double(m) * u * 1e6, trim_percent * 100.0, f * 1e-3, 2.0 / f * 1e6,
                       2.0 / f / (1.0 - 2.0 * trim_percent) * 1e6);
        return Velk_ERR_NOT_ENOUGH_UI;
    }

    float* profile = nullptr;
    OwnedHandle profile_handle;
    if (AllocateArray(m, &profile, profile_handle.out()) != Velk_SUCCESS) return Velk_ERR_MEMORY;
    if (qmx_convert_f64_f32(x, profile, int(m)) != 0) return Velk_ERR_MEMORY;
    const double confirm_d = std::trunc((1.0 / f) * 0.01 / u);
    const uint32_t confirm = confirm_d < 4294967295.0 ? uint32_t(confirm_d) : 4294967295u;

    VelkCrossovers* crossings = nullptr;
    OwnedHandle crossings_handle;
    st = FindCrossings(profile, m, u, 0.0f, confirm, 0.5 / f, &crossings, crossings_handle);
    if (st != Velk_SUCCESS) return st;
    const uint32_t c = crossings->ulNumCrossovers;
    if (c < 2) {
        SetStatusCause(Velk_ERR_PATTERN, "no modulation found in the profile");
        return Velk_ERR_PATTERN;
    }
    const double* t = crossings->pdCrossoverTimes;
    *modulation_rate = 1.0 / (2.0 * (t[c - 1] - t[0]) / double(c - 1));
    crossings_handle.reset();
    profile_handle.reset();

    // Frequency deviation series, a fraction of the unit interval.
    const uint32_t mv = m - 1;
    double* v = nullptr;
    OwnedHandle v_handle;
    if (AllocateArray(mv, &v, v_handle.out()) != Velk_SUCCESS) return Velk_ERR_MEMORY;
    for (uint32_t k = 0; k < mv; ++k) v[k] = (x[k + 1] - x[k]) / u;

    // The deviation carries, besides the spread, whatever frequency ripple
    // periodic jitter and edge noise leave through the profile's low-pass
    // (the corner sits at the sample spacing, a few MHz per UI). Its extreme
    // and its steepest change would read that ripple as spread. A copy
    // smoothed over 1/32 of the nominal modulation period (1 us at 31.5 kHz:
    // nulls at 1, 2, 3 MHz, below 1 % past 1.5 MHz; a sine's swing kept to
    // 0.5 %; a triangle's straight sides unchanged) gives the slope and the
    // half periods; one over 1/64 finds the extremes, which a fit through
    // the deviation reads without the corner the smoothing rounds.
    const double period = 1.0 / (f * u);  // samples
    const auto kernel = [&](double share) {
        const double len = std::trunc(share * period);
        return len < 3.0 ? 0u : len < double(mv) ? uint32_t(len) : mv;
    };
    Smoothed slow, fine;
    try {
        slow = SmoothThrice(v, mv, kernel(1.0 / 32));
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }

    const double wn_d = std::trunc(window / u);
    double steepest = 0.0;
    if (wn_d < double(mv)) {
        const uint32_t wn = uint32_t(wn_d);
        const uint32_t ns = uint32_t(slow.at.size());
        if (wn < ns) {
            for (uint32_t k = wn; k < ns; ++k)
                steepest = std::max(steepest, std::fabs(slow.at[k] - slow.at[k - wn]));
        } else {
            // A window longer than the smoothed span: the deviation as it is.
            for (uint32_t k = wn; k < mv; ++k)
                steepest = std::max(steepest, std::fabs(v[k] - v[k - wn]));
        }
    }
    *df_dt = steepest / window_multiplier * 1e6;

    // Half periods of the deviation, cut where it crosses its mid level;
    // positions in samples of v.
    MidCrossings mc;
    try {
        mc = CrossMidLevel(slow.at.data(), uint32_t(slow.at.size()));
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    for (double& at : mc.at) at += double(slow.first);
    const std::vector<double>& tv = mc.at;
    const uint32_t cv = uint32_t(tv.size());

    // The profile is a phase from which the fit took a straight line; over a
    // capture that is not a whole number of periods part of the modulation
    // goes with that line, the profile's zero crossings fall unevenly and the
    // rate above reads low (1.5 % at 3.3 periods). In the deviation, its
    // slope, that line is only a constant level, so crossings two apart,
    // both in the same direction, are one whole modulation period apart.
    if (cv >= 3)
        *modulation_rate = double(cv - 2) / ((tv[cv - 1] + tv[cv - 2] - tv[1] - tv[0]) * u);

    slow = Smoothed{};
    try {
        fine = SmoothThrice(v, mv, kernel(1.0 / 64));
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }

    // Each half period's extreme: found on the finer copy, then read from a
    // fit through the deviation over up to an eighth of the period either
    // side, its corner sought within the kernel's reach (1.5 kernels) of the
    // smoothed extreme. Means of 1/4096 of a period keep the fit cheap.
    const uint32_t fine_len = kernel(1.0 / 64) | 1u;
    const uint32_t skip = fine.first > 0 ? 3 * (fine_len / 2) : 0;
    const auto share = [&](double d) {
        return uint32_t(std::clamp(std::trunc(period / d), 1.0, double(mv)));
    };
    const uint32_t reach = share(8), stride = share(4096);
    const uint32_t fine_end = fine.first + uint32_t(fine.at.size());  // one past
    const double r = (u - target_ui) / u;
    double lo_peak = 0.0, hi_peak = 0.0, lo_trough = 0.0, hi_trough = 0.0;
    for (uint32_t j = 0; j + 1 < cv; ++j) {
        const uint32_t a = std::max(IndexAt(tv[j], 1.0, mv - 1), fine.first);
        const uint32_t b = std::min(IndexAt(tv[j + 1], 1.0, mv - 1), fine_end - 1);
        if (a >= b) continue;
        double vmin = 0.0, vmax = 0.0;
        int32_t pmin = 0, pmax = 0;
        st = VelkFIND_MIN_MAX_DOUBLE(fine.at.data(), a - fine.first, b - fine.first, &vmin, &pmin,
                                     &vmax, &pmax);
        if (st != Velk_SUCCESS) return st;
        // Above the mid level the unit interval is long: a trough.
        const bool trough = mc.side[j] > 0;
        const uint32_t centre = a + uint32_t(trough ? pmax : pmin);  // positions count from a
        double extreme = trough ? vmax : vmin;
        if (skip > 0) {
            const uint32_t lo = centre - a > reach ? centre - reach : a;
            const uint32_t hi = b - centre > reach ? centre + reach : b;
            try {
                double fitted = 0.0;
                if (FitExtreme(v, lo, hi, centre, skip, stride, trough, fitted))
                    extreme = fitted;
            } catch (const std::bad_alloc&) {
                return Velk_ERR_MEMORY;
            }
        }
        // A frequency deviation at both: the shortest period is the highest
        // frequency.
        const double value = -(extreme + r) * 1e6;
        FoldMin(trough ? lo_trough : lo_peak, value);
        FoldMax(trough ? hi_trough : hi_peak, value);
    }
    *min_peak = lo_peak;
    *max_peak = hi_peak;
    *min_trough = lo_trough;
    *max_trough = hi_trough;
    return Velk_SUCCESS;
}

}  // namespace velk

using velk::OwnedHandle;

extern "C" VELK_API VelkStatus Velk_SSC_COMPLIANCE(VelkWaveform* data, VelkWaveform* negative,
                                                   VelkGenCompParams params,
                                                   VelkCompData* results) {
    const velk::ExportCall export_call;
    if (data == nullptr || results == nullptr) return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteRecords(data, negative); bad != Velk_SUCCESS)
        return bad;
    const double f = (params.dSSCModRateMax - params.dSSCModRateMin) * 0.5 + params.dSSCModRateMin;
    if (!(std::isfinite(f) && f > 0.0)) return Velk_ERR_PARAM_RANGE;

    const VelkWaveform* w = data;
    VelkWaveform* diff = nullptr;
    OwnedHandle diff_handle;
    VelkStatus st;
    if (negative != nullptr) {
        st = Velk_CONVERT_SINGLE_TO_DIFF(data, negative, &diff, diff_handle.out());
        if (st != Velk_SUCCESS) return st;
        w = diff;
    }
    if (w->ulNumSamples < 2) return Velk_ERR_NOT_ENOUGH_UI;
    VelkCrossovers* crossings = nullptr;
    OwnedHandle crossings_handle;
    double smallest = 0.0;
    // Plain edge types are selected after a noisy edge's burst is merged.
    const int types = int(params.eCrossoverTypes);
    const bool plain = types >= 0 && types <= 3;
    st = Velk_FIND_CROSSOVERS_EX(w, 0.0f, 1, 0, w->ulNumSamples - 1, params.dTargetUI,
                                 plain ? Velk_CROSSOVERS_ALL : params.eCrossoverTypes, &crossings,
                                 crossings_handle.out(), nullptr, nullptr, &smallest);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    if (plain) velk::MergeNoisyEdges(*crossings, params.dTargetUI, types & 3);
    if (crossings->ulNumCrossovers < 2) return Velk_ERR_NOT_ENOUGH_UI;
    VelkCrossovers* clock = nullptr;
    OwnedHandle clock_handle;
    st = Velk_CONVERT_CROSSOVER_TO_CLOCK(crossings, 0, crossings->ulNumCrossovers - 1,
                                         params.dTargetUI, nullptr, &clock, clock_handle.out());
    if (st != Velk_SUCCESS) return st;
    double u = 0.0, offset = 0.0;
    double* jitter = nullptr;
    uint32_t count = 0;
    OwnedHandle jitter_handle;
    st = Velk_FIND_PHASE_JITTER(clock, &params, results, &u, &offset, &jitter, &count,
                                jitter_handle.out());
    if (st != Velk_SUCCESS) return st;
    return velk::MeasureSSCProfile(
        jitter, count, float(params.sFilterParams.dZ), params.eFilterOrder,
        &results->dSSCModulationRate, &results->dSSCFreqDevMinPeak, &results->dSSCFreqDevMaxPeak,
        &results->dSSCFreqDevMinTrough, &results->dSSCFreqDevMaxTrough, &results->dSSCDfDt, u, f,
        params.dTargetUI, w->dSampleInterval, params.sFilterParams.dFc, params.dPointsToTrimPercent,
        params.dSSCDfDtWindowSize, params.dSSCDfDtWindowSizeOutputMultiplier);
}
