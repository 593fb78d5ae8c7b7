#include "accuracy.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <tuple>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "velk/velk.h"

namespace accuracy {
namespace {

constexpr double kQt = -7.03;
constexpr double kFc = 10e6;
constexpr double kZeta = 0.707;
constexpr uint32_t kMinBinCount = 20;
constexpr uint32_t kTailPoints = 3;
constexpr double kTrim = 0.05;

double Phi(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }
double phi(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2 * std::numbers::pi); }
// Q of a cumulative c: the standard normal quantile of 1 - c.
double QOf(double c) {
    if (c <= 0) return INFINITY;
    if (c >= 1) return -INFINITY;
    double lo = -40, hi = 40;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (0.5 * std::erfc(mid / std::numbers::sqrt2) > c ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

struct Handle {
    VelkHandle h = 0;
    ~Handle() {
        if (h) Velk_HANDLE_FREE(h);
    }
};

VelkGenCompParams ChainParams(const Case& c, double ui) {
    VelkGenCompParams p{};
    p.dTargetUI = ui;
    p.ePhaseErrorIntervalType = Velk_PHASE_ERROR_LEAST_SQUARES;
    p.eFilterOrder = c.response == Response::first_order ? FIRST_ORDER : SECOND_ORDER;
    p.sFilterParams.dFc = kFc;
    p.sFilterParams.dZ = kZeta;
    p.sNoiseFloorAlgParams = VELK_NOISE_FLOOR_PARAMS_INIT;
    p.dBrickFloor = VELK_BRICK_FLOOR;
    p.dPointsToTrimPercent = kTrim;
    p.dPDFBinSize = c.bin_s;
    p.ulRemoveBinsNumPoints = kMinBinCount;
    p.ulNumPointsToUseInCdfFit = kTailPoints;
    p.dTargetBERQVal = kQt;
    p.dRjRMSInput = 0.0;
    return p;
}

struct Measured {
    VelkStatus status = 0;
    double rj = 0, dj = 0, tj = 0;
};

// Run lengths, clock cut to `edges`, phase jitter and the jitter step.
Measured FromCrossings(const VelkCrossovers* rec, const Case& c, const Settings& s) {
    Measured m;
    const double ui = s.ui_s;
    int16_t* runs = nullptr;
    Handle rh, ch, ph;
    if ((m.status = VelkFIND_RUN_LENGTHS(rec, ui, &runs, &rh.h))) return m;
    VelkCrossovers* clock = nullptr;
    if ((m.status = Velk_CONVERT_CROSSOVER_TO_CLOCK(rec, 0, rec->ulNumCrossovers - 1, ui, runs,
                                                    &clock, &ch.h)))
        return m;
    if (clock->ulNumCrossovers < s.ui_count) {
        m.status = Velk_ERR_NOT_ENOUGH_UI;
        return m;
    }
    VelkCrossovers cut = *clock;
    cut.ulNumCrossovers = uint32_t(s.ui_count);
    const VelkGenCompParams p = ChainParams(c, ui);
    VelkCompData r{};
    double mean = 0, *pj = nullptr;
    uint32_t n = 0;
    if ((m.status = Velk_FIND_PHASE_JITTER(&cut, &p, &r, nullptr, &mean, &pj, &n, &ph.h))) return m;
    m.status = Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(nullptr, &cut, pj, n, p, &r, nullptr,
                                                        nullptr, nullptr);
    m.rj = r.dRjRMS;
    m.dj = r.dDjDeltaDelta;
    m.tj = r.dTjAtBER;
    return m;
}

Measured FromCapture(const siggen::Capture& cap, const Case& c, const Settings& s) {
    Measured m;
    VelkWaveform* w = nullptr;
    Handle wh, xh;
    if ((m.status = Velk_Get_Waveform(uint32_t(cap.diff.size()), cap.diff.data(),
                                      cap.sample_interval_s, &w, &wh.h)))
        return m;
    VelkCrossovers* rec = nullptr;
    double min_interval = 0;
    m.status =
        Velk_FIND_CROSSOVERS_EX(w, 0.001f, 3, 0, w->ulNumSamples - 1, s.ui_s, Velk_CROSSOVERS_ALL,
                                &rec, &xh.h, nullptr, nullptr, &min_interval);
    if (VELK_STATUS_IS_ERROR(m.status)) return m;
    return FromCrossings(rec, c, s);
}

// A refused run's text; its figures become NaN (shown as n/a), not zeros.
std::string Refusal(Measured& m) {
    if (!VELK_STATUS_IS_ERROR(m.status)) return {};
    m.rj = m.dj = m.tj = NAN;
    return Velk_Status_Message(m.status);
}

Measured FromExactCrossings(const siggen::Truth& t, const Case& c, const Settings& s) {
    std::vector<double> times;
    std::vector<uint8_t> flags;
    for (size_t i = 0; i < t.edge_crossing_s.size(); ++i) {
        if (std::isnan(t.edge_crossing_s[i])) continue;
        times.push_back(t.edge_crossing_s[i]);
        flags.push_back(t.edge_dirs[i] > 0 ? VELK_EDGE_RISING : VELK_EDGE_FALLING);
    }
    VelkCrossovers rec{};
    rec.ulNumCrossovers = uint32_t(times.size());
    rec.pdCrossoverTimes = times.data();
    rec.pucEdgeFlags = flags.data();
    return FromCrossings(&rec, c, s);
}

// ------------------------------------------------------------ reference model

using cplx = std::complex<double>;

struct Spectrum {
    std::vector<cplx> bins;
    double df = 0;
};

Spectrum Forward(const std::vector<double>& x, double dt) {
    uint32_t count = 0;
    double *raw = nullptr, df = 0;
    int32_t odd = 0;
    Handle h;
    if (VelkFFT_REAL_DOUBLE(x.data(), 0, uint32_t(x.size() - 1), dt, &count, &raw, &df, &odd, &h.h))
        throw std::runtime_error("forward transform failed");
    Spectrum s;
    s.df = df;
    s.bins.resize(count);
    for (uint32_t k = 0; k < count; ++k) s.bins[k] = {raw[2 * k], raw[2 * k + 1]};
    return s;
}

std::vector<double> Inverse(const Spectrum& s, size_t n) {
    std::vector<double> raw(2 * s.bins.size());
    for (size_t k = 0; k < s.bins.size(); ++k) {
        raw[2 * k] = s.bins[k].real();
        raw[2 * k + 1] = s.bins[k].imag();
    }
    uint32_t count = 0;
    double *x = nullptr, dt = 0;
    Handle h;
    if (VelkIFFT_REAL_DOUBLE(raw.data(), 0, uint32_t(s.bins.size() - 1), s.df, uint32_t(n % 2),
                             &count, &x, &dt, &h.h))
        throw std::runtime_error("inverse transform failed");
    return std::vector<double>(x, x + count);
}

void ApplyResponse(Spectrum& s, const Case& c) {
    qmx_complex64* h = nullptr;
    Handle hh;
    if (VelkGENERATE_SIMPLE_FILTER(s.df, uint32_t(s.bins.size()), 1,
                                   c.response == Response::first_order ? FIRST_ORDER : SECOND_ORDER,
                                   nullptr, float(VELK_BRICK_FLOOR), kFc, float(kZeta), &h, &hh.h))
        throw std::runtime_error("response failed");
    for (size_t k = 0; k < s.bins.size(); ++k) s.bins[k] *= cplx(h[k].re, h[k].im);
}

// Residuals of the least-squares line against the index.
void Detrend(std::vector<double>& v) {
    const double n = double(v.size()), mx = (n - 1) / 2;
    double my = 0;
    for (double x : v) my += x;
    my /= n;
    double sxy = 0;
    for (size_t i = 0; i < v.size(); ++i) sxy += (double(i) - mx) * (v[i] - my);
    const double slope = sxy / (n * (n * n - 1) / 12);
    for (size_t i = 0; i < v.size(); ++i) v[i] -= my + slope * (double(i) - mx);
}

// E[min(|b + g|^2, F^2)] for complex Gaussian g with E|g|^2 = density.
double ClippedPower(cplx b, double density, double floor) {
    const double s2 = density / 2;
    if (s2 <= 0) return std::min(std::norm(b), floor * floor);
    if (std::abs(b) < 0.05 * std::sqrt(s2)) {
        const double s2e = s2 + std::norm(b) / 2;
        return 2 * s2e * (1 - std::exp(-floor * floor / (2 * s2e)));
    }
    // The noise in polar form: equal-probability radii of its Rayleigh law
    // and uniform phases (min() has a kink, which Gauss rules resolve badly).
    // The logarithms and the phases' cosines and sines are the same for every
    // bin: computed once (the same values std::polar would take).
    constexpr int kRadii = 64, kPhases = 64;
    struct Rule {
        double log_tail[kRadii], cos[kPhases], sin[kPhases];
        Rule() {
            for (int i = 0; i < kRadii; ++i) log_tail[i] = std::log(1 - (i + 0.5) / kRadii);
            for (int j = 0; j < kPhases; ++j) {
                const double theta = 2 * std::numbers::pi * (j + 0.5) / kPhases;
                cos[j] = std::cos(theta);
                sin[j] = std::sin(theta);
            }
        }
    };
    static const Rule rule;
    double sum = 0;
    for (int i = 0; i < kRadii; ++i) {
        const double rho = std::sqrt(-2 * s2 * rule.log_tail[i]);
        for (int j = 0; j < kPhases; ++j) {
            const cplx v = b + cplx(rho * rule.cos[j], rho * rule.sin[j]);
            sum += std::min(std::norm(v), floor * floor);
        }
    }
    return sum / (kRadii * kPhases);
}

// A population of values convolved with a Gaussian, through a fine
// histogram.
struct Population {
    std::vector<double> centre, weight;
    double sigma = 0, total = 0, lo = 0, hi = 0;
    Population(const std::vector<double>& v, size_t first, size_t last, double sigma_, double fine)
        : sigma(sigma_) {
        lo = *std::min_element(v.begin() + first, v.begin() + last + 1);
        hi = *std::max_element(v.begin() + first, v.begin() + last + 1);
        const size_t bins = size_t((hi - lo) / fine) + 1;
        centre.resize(bins);
        weight.assign(bins, 0.0);
        for (size_t j = 0; j < bins; ++j) centre[j] = lo + (j + 0.5) * fine;
        for (size_t i = first; i <= last; ++i)
            weight[std::min(bins - 1, size_t((v[i] - lo) / fine))] += 1;
        total = double(last - first + 1);
    }
    double Cdf(double x) const {
        double sum = 0;
        for (size_t j = 0; j < centre.size(); ++j)
            if (weight[j] != 0) sum += weight[j] * Phi((x - centre[j]) / sigma);
        return sum / total;
    }
    // x with Cdf(x) = c.
    double Quantile(double c) const {
        double a = lo - 20 * sigma, b = hi + 20 * sigma;
        for (int i = 0; i < 100; ++i) {
            const double m = 0.5 * (a + b);
            (Cdf(m) < c ? a : b) = m;
        }
        return 0.5 * (a + b);
    }
};

struct TailModel {
    double dj = 0, tj = 0, se_left = 0, se_right = 0;
};

// Below three kept bins there are no tail lines to draw (the measurement
// refuses the fit there too).
constexpr size_t kMinKeptBins = 3;

// The tail fit's intercept with slope s over the last d points, with the
// 0.01 kink rule, as the measurement draws it.
double Intercept(const std::vector<double>& q, double x0, double b, double slope) {
    const size_t n = q.size();
    double sum = 0, after = 0;
    size_t used = 0;
    for (size_t i = n; i-- > n - std::min<size_t>(kTailPoints, n);) {
        const double e = q[i] - slope * (x0 + double(i) * b);
        if (used > 0 && e < after - 0.01) break;
        sum += e;
        after = e;
        ++used;
    }
    return sum / double(used);
}

TailModel Tails(const Population& pop, double b, double rj) {
    constexpr int kOrigins = 8;
    TailModel t;
    const double slope = -1 / rj;
    const double g = std::floor((pop.lo - 12 * pop.sigma) / b) * b;
    const size_t bins = size_t((pop.hi - pop.lo + 24 * pop.sigma) / b) + 3;
    for (int o = 0; o < kOrigins; ++o) {
        const double origin = g + (o + 0.5) / kOrigins * b;
        std::vector<double> count(bins);
        double prev = pop.Cdf(origin);
        for (size_t j = 0; j < bins; ++j) {
            const double next = pop.Cdf(origin + (j + 1) * b);
            count[j] = pop.total * (next - prev);
            prev = next;
        }
        size_t k0 = 0, l0 = bins - 1;
        while (k0 < bins && count[k0] < kMinBinCount) ++k0;
        while (l0 > k0 && count[l0] < kMinBinCount) --l0;
        if (k0 == bins || l0 - k0 + 1 < kMinKeptBins) return {NAN, NAN, NAN, NAN};
        const size_t m = l0 - k0 + 1, L = m - 1;
        double kept = 0;
        for (size_t j = k0; j <= l0; ++j) kept += count[j];
        std::vector<double> q_left(L), q_right(L), c_left(L), c_right(L);
        double cl = 0, cr = 0;
        for (size_t i = 0; i < L; ++i) {
            c_left[i] = cl += count[k0 + i] / kept;
            c_right[i] = cr += count[l0 - i] / kept;
            q_left[i] = QOf(c_left[i]);
            q_right[i] = QOf(c_right[i]);
        }
        const double start = g + double(k0) * b;
        const double x0_left = -(double(L) * b + start);
        const double e_left = Intercept(q_right, x0_left, b, slope);
        const double e_right = Intercept(q_left, start, b, slope);
        t.dj += (e_left + e_right) * rj / kOrigins;
        t.tj += ((kQt - e_left) / slope + (kQt - e_right) / slope) / kOrigins;
        if (o == kOrigins / 2) {
            const auto se = [&](double c) {
                const double C = pop.total * c;
                return rj * std::sqrt(C) / (pop.total * phi(QOf(c)));
            };
            const double grid = b / std::sqrt(12.0);
            t.se_left = std::hypot(se(c_right[L - 2]), grid);
            t.se_right = std::hypot(se(c_left[L - 2]), grid);
        }
    }
    return t;
}

// The floor of the blocks of bins as the program's noise-floor constants
// lay them out (0.1 MHz bands below 5 MHz, 1 MHz to 100 MHz, 40 MHz above):
// median + 3 sample SDs of the magnitudes below 3 medians, over the block;
// a block narrower than 16 bins over the 16 centred on it (shifted inside
// the spectrum), and then the lower of that and the nearest wide block's.
std::vector<double> BlockFloor(const std::vector<double>& m, double df) {
    constexpr size_t kWindow = 16;
    const size_t nb = m.size();
    const auto width = [&](double range) {
        const double w = std::trunc(range / df + 0.5);
        return w >= 1 ? size_t(w) : size_t(1);
    };
    const size_t w1 = width(1e5), w2 = width(1e6), w3 = width(4e7);
    const size_t window = std::min(kWindow, nb);
    double c1 = std::trunc(5e6 / df);
    const double c2 = std::trunc(1e8 / df);
    const auto stats = [](std::vector<double> v, double& median, double& sd) {
        std::sort(v.begin(), v.end());
        const size_t c = v.size();
        median = c % 2 ? v[c / 2] : 0.5 * (v[c / 2 - 1] + v[c / 2]);
        double mean = 0, ss = 0;
        for (double x : v) mean += x;
        mean /= double(c);
        for (double x : v) ss += (x - mean) * (x - mean);
        sd = std::sqrt(ss / double(c - 1));
    };
    struct Block {
        size_t begin, end;
        double floor;
        bool wide;
    };
    std::vector<Block> blocks;
    size_t w = w1;
    bool armed = true;
    for (size_t b = 0; b < nb;) {
        const size_t len = std::min(w, nb - b);
        const bool wide = len >= window;
        const size_t lo =
            wide ? b : std::min(b > (window - len) / 2 ? b - (window - len) / 2 : 0, nb - window);
        const size_t n = wide ? len : window;
        if (n >= 2) {
            std::vector<double> v(m.begin() + lo, m.begin() + lo + n);
            double median = 0, sd = 0;
            stats(v, median, sd);
            std::vector<double> kept;
            for (double x : v)
                if (x < 3 * median) kept.push_back(x);
            if (kept.size() >= 2) stats(kept, median, sd);
            blocks.push_back({b, b + len, median + 3 * sd, wide});
        }
        b += len;
        while (armed && double(b) > c1) {
            if (double(b) > c2) {
                w = w3;
                armed = false;
            } else {
                w = w2;
                c1 = c2;
            }
        }
    }
    std::vector<double> floor(m);
    for (size_t i = 0; i < blocks.size(); ++i) {
        double f = blocks[i].floor;
        if (!blocks[i].wide) {
            // The nearest wide block on either side, by the bins between.
            size_t gap_before = SIZE_MAX, gap_after = SIZE_MAX;
            double before = 0, after = 0;
            for (size_t j = i; j-- > 0;)
                if (blocks[j].wide) {
                    gap_before = blocks[i].begin - blocks[j].end;
                    before = blocks[j].floor;
                    break;
                }
            for (size_t j = i + 1; j < blocks.size(); ++j)
                if (blocks[j].wide) {
                    gap_after = blocks[j].begin - blocks[i].end;
                    after = blocks[j].floor;
                    break;
                }
            if (gap_before != SIZE_MAX && gap_before <= gap_after) f = std::min(f, before);
            if (gap_after != SIZE_MAX && gap_after <= gap_before) f = std::min(f, after);
        }
        std::fill(floor.begin() + blocks[i].begin, floor.begin() + blocks[i].end, f);
    }
    return floor;
}

struct Model {
    double rj = 0, rj_se = 0, dj = 0, dj_se = 0, tj = 0, tj_se = 0;
};

Model Reference(const siggen::Truth& t, const Case& c, const Settings& s) {
    // Per-UI sequence of the exact crossings, edges inserted evenly inside
    // long runs; the random part interpolated at inserted edges, and so is
    // each crossing's offset from its transition with the draw left in.
    std::vector<double> total, random, offset;
    std::vector<double> xt, xr, xo;
    for (size_t i = 0; i < t.edge_crossing_s.size(); ++i)
        if (!std::isnan(t.edge_crossing_s[i])) {
            xt.push_back(t.edge_crossing_s[i]);
            xr.push_back(t.edge_rj_s[i]);
            xo.push_back(t.edge_crossing_s[i] - t.edge_times_s[i] + t.edge_rj_s[i]);
        }
    for (size_t i = 0; i + 1 < xt.size() && total.size() < s.ui_count; ++i) {
        const int L = std::max(1, int((xt[i + 1] - xt[i]) / s.ui_s + 0.5));
        for (int j = 0; j < L && total.size() < s.ui_count; ++j) {
            total.push_back(xt[i] + j * (xt[i + 1] - xt[i]) / L);
            random.push_back(xr[i] + j * (xr[i + 1] - xr[i]) / L);
            offset.push_back(xo[i] + j * (xo[i + 1] - xo[i]) / L);
        }
    }
    const size_t n = total.size();
    Detrend(total);
    Detrend(random);
    Detrend(offset);
    // Under a clock recovery whose corner lies 100 bins up the jitter step
    // takes out the line through the record's two ends (each the mean of 16
    // values): a spread leaves the ends apart, and its wrap-around would be
    // a broadband step.
    if (kFc * double(n) * s.ui_s >= 100.0 && n >= 64) {
        constexpr size_t kEnd = 16;
        double first = 0, last = 0;
        for (size_t i = 0; i < kEnd; ++i) {
            first += total[i];
            last += total[n - kEnd + i];
        }
        first /= kEnd;
        last /= kEnd;
        const double from = 0.5 * (kEnd - 1), step = (last - first) / double(n - kEnd);
        for (size_t i = 0; i < n; ++i) total[i] -= first + step * (double(i) - from);
    }
    // Interpolated crossings move by more than the draw itself (the
    // interpolation error has a slope against the sampling phase): the
    // random part is the draws scaled by their regression coefficient on
    // the offsets. The offsets hold no injected bounded jitter, so that a
    // large periodic or spread component cannot lend the coefficient a
    // chance correlation.
    {
        double sxy = 0, sxx = 0;
        for (size_t i = 0; i < n; ++i) {
            sxy += offset[i] * random[i];
            sxx += random[i] * random[i];
        }
        if (sxx > 0)
            for (double& v : random) v *= sxy / sxx;
    }
    std::vector<double> bounded(n);
    for (size_t i = 0; i < n; ++i) bounded[i] = total[i] - random[i];

    Spectrum B = Forward(bounded, s.ui_s), R = Forward(random, s.ui_s);
    ApplyResponse(B, c);
    ApplyResponse(R, c);
    const size_t nb = B.bins.size();
    // Density of the filtered random part: its power smoothed over 65 bins.
    std::vector<double> power(nb), density(nb), magnitude(nb);
    for (size_t k = 0; k < nb; ++k) {
        power[k] = std::norm(R.bins[k]);
        magnitude[k] = std::abs(R.bins[k] + B.bins[k]);
    }
    for (size_t k = 0; k < nb; ++k) {
        const size_t a = k >= 32 ? k - 32 : 0, e = std::min(nb - 1, k + 32);
        double sum = 0;
        for (size_t j = a; j <= e; ++j) sum += power[j];
        density[k] = sum / double(e - a + 1);
    }
    const std::vector<double> floor = BlockFloor(magnitude, B.df);
    double parseval = std::norm(B.bins[0]) + power[0];
    for (size_t k = 1; k < nb; ++k) {
        const double e = ClippedPower(B.bins[k], density[k], floor[k]);
        parseval += (k == nb - 1 && n % 2 == 0) ? e : 2 * e;
    }
    Model m;
    const size_t k = size_t(2.0 * double(n) * kTrim);
    const double used = double(n - 2 * k);
    m.rj = std::sqrt(parseval / (double(n) * double(n)));
    {
        // The measurement keeps the trimmed window only: a line off the bin
        // grid leaves its clipped remainder at the sequence's ends. The
        // window's share of the clipped sequence's power carries that over.
        Spectrum clipped = B;
        for (size_t j = 0; j < nb; ++j) {
            const cplx x = B.bins[j] + R.bins[j];
            const double a = std::abs(x);
            clipped.bins[j] = (j > 0 && a > floor[j]) ? x * (floor[j] / a) : x;
        }
        const std::vector<double> y = Inverse(clipped, n);
        double whole = 0, window = 0;
        const size_t t0 = size_t(2.0 * double(n) * kTrim);
        for (size_t i = 0; i < n; ++i) {
            whole += y[i] * y[i];
            if (i >= t0 && i < n - t0) window += y[i] * y[i];
        }
        m.rj *= std::sqrt((window / double(n - 2 * t0)) / (whole / double(n)));
    }
    m.rj_se = m.rj / std::sqrt(2 * used);

    const std::vector<double> fb = Inverse(B, n), fr = Inverse(R, n);
    double r2 = 0;
    for (size_t i = k; i < n - k; ++i) r2 += fr[i] * fr[i];
    const Population pop(fb, k, n - k - 1, std::sqrt(r2 / used), c.bin_s / 32);
    const TailModel tails = Tails(pop, c.bin_s, m.rj);
    m.dj = tails.dj;
    m.tj = tails.tj;
    m.dj_se = std::hypot(tails.se_left, tails.se_right);
    m.tj_se = std::hypot(m.dj_se, 2 * std::fabs(kQt) * m.rj_se);
    return m;
}

// Injected figures: RJ, the bounded part's peak-to-peak (channel included)
// and the width between the tail quantiles at the target Q of the
// injected population.
void Injected(const siggen::Truth& t, double rj, Row& row) {
    std::vector<double> bounded;
    for (size_t i = 0; i < t.edge_times_s.size(); ++i)
        if (!std::isnan(t.edge_crossing_s[i]))
            bounded.push_back(t.edge_crossing_s[i] - (t.edge_times_s[i] - t.edge_jitter_s[i]) -
                              t.edge_rj_s[i]);
    row.rj.injected = rj;
    const auto [lo, hi] = std::minmax_element(bounded.begin(), bounded.end());
    row.dj.injected = *hi - *lo;
    if (rj > 0) {
        const Population pop(bounded, 0, bounded.size() - 1, rj, rj / 64);
        const double tail = Phi(kQt);
        row.tj.injected = pop.Quantile(1 - tail) - pop.Quantile(tail);
    } else {
        row.tj.injected = row.dj.injected;
    }
}

siggen::NrzConfig Base() {
    siggen::NrzConfig c;
    c.pattern.kind = siggen::PatternKind::clock;
    c.jitter.rj_rms_s = 1e-12;
    return c;
}

Case Make(std::string name, siggen::NrzConfig cfg, Response r = Response::first_order,
          double bin = 1e-12, bool ssc = false) {
    return Case{std::move(name), cfg, r, bin, ssc, {}};
}

}  // namespace

std::vector<Case> FastGrid() {
    std::vector<Case> g;
    g.push_back(Make("RJ 1 ps", Base()));
    siggen::NrzConfig pj = Base();
    pj.jitter.pj_amp_s = 5e-12;
    pj.jitter.pj_freq_hz = 10e6;
    g.push_back(Make("PJ 5 ps at 10 MHz", pj));
    siggen::NrzConfig dcd = Base();
    dcd.jitter.dcd_s = 5e-12;
    g.push_back(Make("DCD 5 ps", dcd));
    siggen::NrzConfig isi = Base();
    isi.pattern.kind = siggen::PatternKind::prbs7;
    isi.channel_pole1_hz = 4e9;
    g.push_back(Make("ISI PRBS7, 4 GHz channel", isi));
    return g;
}

std::vector<Case> FullGrid() {
    std::vector<Case> g;
    for (double rj : {0.5e-12, 1e-12, 2e-12, 4e-12}) {
        siggen::NrzConfig c = Base();
        c.jitter.rj_rms_s = rj;
        char name[64];
        std::snprintf(name, sizeof name, "RJ %g ps", rj * 1e12);
        g.push_back(Make(name, c));
    }
    g.push_back(Make("RJ 1 ps, 0.25 ps bins", Base(), Response::first_order, 0.25e-12));
    for (auto [a, f] :
         {std::pair{2e-12, 10e6}, {5e-12, 10e6}, {10e-12, 10e6}, {5e-12, 1e6}, {5e-12, 100e6}}) {
        siggen::NrzConfig c = Base();
        c.jitter.pj_amp_s = a;
        c.jitter.pj_freq_hz = f;
        char name[64];
        std::snprintf(name, sizeof name, "PJ %g ps at %g MHz", a * 1e12, f * 1e-6);
        g.push_back(Make(name, c));
    }
    for (double d : {2e-12, 5e-12, 10e-12}) {
        siggen::NrzConfig c = Base();
        c.jitter.dcd_s = d;
        char name[64];
        std::snprintf(name, sizeof name, "DCD %g ps", d * 1e12);
        g.push_back(Make(name, c));
    }
    siggen::NrzConfig d7 = Base();
    d7.jitter.dcd_s = 5e-12;
    d7.pattern.kind = siggen::PatternKind::prbs7;
    g.push_back(Make("DCD 5 ps, PRBS7", d7));
    for (double pole : {4e9, 2.5e9}) {
        siggen::NrzConfig c = Base();
        c.pattern.kind = siggen::PatternKind::prbs7;
        c.channel_pole1_hz = pole;
        char name[64];
        std::snprintf(name, sizeof name, "ISI PRBS7, %g GHz channel", pole * 1e-9);
        g.push_back(Make(name, c));
    }
    siggen::NrzConfig p7 = Base();
    p7.pattern.kind = siggen::PatternKind::prbs7;
    p7.channel_pole1_hz = 4e9;
    p7.eq = siggen::tx_eq_from_preset(7);
    g.push_back(Make("ISI PRBS7, preset P7, 4 GHz channel", p7));
    for (auto [shape, resp, name] :
         {std::tuple{siggen::SscShape::triangular, Response::second_order,
                     "SSC 5000 ppm triangular, second order"},
          {siggen::SscShape::sinusoidal, Response::second_order,
           "SSC 5000 ppm sinusoidal, second order"},
          {siggen::SscShape::triangular, Response::first_order,
           "SSC 5000 ppm triangular, first order"}}) {
        siggen::NrzConfig c = Base();
        c.jitter.ssc_shape = shape;
        c.jitter.ssc_ppm = 5000;
        c.jitter.ssc_freq_hz = 33e3;
        g.push_back(Make(name, c, resp, 1e-12, true));
    }
    siggen::NrzConfig all = Base();
    all.pattern.kind = siggen::PatternKind::prbs7;
    all.jitter.pj_amp_s = 5e-12;
    all.jitter.pj_freq_hz = 10e6;
    all.jitter.dcd_s = 3e-12;
    all.channel_pole1_hz = 4e9;
    all.jitter.ssc_shape = siggen::SscShape::triangular;
    all.jitter.ssc_ppm = 5000;
    all.jitter.ssc_freq_hz = 33e3;
    g.push_back(Make("Combined: PRBS7, PJ 5 ps, DCD 3 ps, 4 GHz, SSC", all, Response::second_order,
                     1e-12, true));
    return g;
}

std::vector<Case> LimitGrid() {
    std::vector<Case> g;
    for (auto [kind, name] : {std::pair{siggen::PatternKind::prbs7, "RJ 4 ps, PRBS7"},
                              {siggen::PatternKind::prbs15, "RJ 4 ps, PRBS15"},
                              {siggen::PatternKind::cp8b10b, "RJ 4 ps, 8b/10b pattern"}}) {
        siggen::NrzConfig c = Base();
        c.jitter.rj_rms_s = 4e-12;
        c.pattern.kind = kind;
        Case k = Make(name, c);
        k.limit =
            "the clock's edges inside runs are interpolated between the transitions either side, "
            "which averages their random draws";
        g.push_back(k);
    }
    for (auto [buj, rj] : {std::pair{12e-12, 0.5e-12}, {3e-12, 0.7e-12}}) {
        siggen::NrzConfig c = Base();
        c.jitter.dj_dd_s = buj;
        c.jitter.rj_rms_s = rj;
        char name[64];
        std::snprintf(name, sizeof name, "BUJ %g ps (dual-Dirac, per edge), RJ %g ps", buj * 1e12,
                      rj * 1e12);
        Case k = Make(name, c);
        k.limit =
            "bounded jitter drawn afresh at every edge is white like random jitter: it forms no "
            "line to cut and is counted as random, its peak-to-peak scaled by the target Q";
        g.push_back(k);
    }
    return g;
}

Row RunCase(const Case& c, const Settings& s) {
    siggen::NrzConfig cfg = c.config;
    cfg.ui_s = s.ui_s;
    cfg.sample_interval_s = s.ui_s / s.samples_per_ui;
    cfg.edge = {siggen::EdgeShape::smooth, s.edge_2080_s};
    cfg.seed = s.seed;
    // Enough bits for the clock window with SSC slowing the rate.
    cfg.bits = s.ui_count + s.ui_count / 100 + 64;
    const siggen::Capture cap = siggen::generate_nrz(cfg);
    Row row;
    row.name = c.name;
    Injected(cap.truth, cfg.jitter.rj_rms_s, row);
    row.ssc_ppm = c.ssc ? cfg.jitter.ssc_ppm : 0;
    row.limit = c.limit;
    const Model m = Reference(cap.truth, c, s);
    // The library's text for a refusal is read before the next call replaces it.
    Measured a = FromCapture(cap, c, s);
    const std::string why_a = Refusal(a);
    Measured b = FromExactCrossings(cap.truth, c, s);
    const std::string why_b = Refusal(b);
    if (!why_a.empty() || !why_b.empty()) {
        char text[96];
        std::snprintf(text, sizeof text, "status 0x%08X / 0x%08X: ", unsigned(a.status),
                      unsigned(b.status));
        row.status = text + (why_a.empty() || why_a == why_b ? why_b
                             : why_b.empty()                 ? why_a
                                                             : why_a + "; " + why_b);
    }
    row.rj = {row.rj.injected, m.rj, a.rj, b.rj, m.rj_se};
    row.dj = {row.dj.injected, m.dj, a.dj, b.dj, m.dj_se};
    row.tj = {row.tj.injected, m.tj, a.tj, b.tj, m.tj_se};
    return row;
}

std::string Document(const std::vector<Row>& rows, const Settings& s, const std::string& command) {
    std::ostringstream o;
    char line[1024];
    o << "# Jitter accuracy against injected truth\n\n";
    o << "Generated by `" << command << "`; do not edit.\n\n";
    std::snprintf(
        line, sizeof line,
        "Settings: UI %g ps, %d samples per UI, %zu UI analysed, smooth %g ps edges, "
        "seed %llu. Crossings: hysteresis 0.001 V, 3 samples, all edges. Phase jitter: "
        "least squares. Jitter step: high-pass at 10 MHz (first order, or second order "
        "with damping 0.707 where the row says so), noise-floor constants 3 SD, 3 "
        "medians, 5 MHz / 100 MHz, 0.1 / 1 / 40 MHz bands (a block narrower than 16 "
        "bins takes its statistics from the 16 centred on it, then the lower of that floor "
        "and the nearest block of 16 or more), brick floor 0.001, trim "
        "0.05, 20 points per edge bin, 3 tail points, Qt %.2f, Rj measured.\n\n",
        s.ui_s * 1e12, s.samples_per_ui, s.ui_count, s.edge_2080_s * 1e12,
        (unsigned long long)s.seed, kQt);
    o << line;
    o << "Model (expected): the per-UI sequence of the truth's exact crossings, split into its "
         "random part (each edge's random draw, interpolated at inserted edges, scaled by its "
         "regression coefficient on the crossings' offsets from their transitions with the draw "
         "left in: interpolated crossings at this sampling move by more than the draw) and the "
         "bounded "
         "rest, both detrended and filtered with the same "
         "response. Rj: the RMS that the "
         "floor-limited spectrum keeps, per bin E[min(|X|, F)^2] for the filtered bounded bin "
         "plus complex Gaussian noise of the random part's density (smoothed over 65 bins), F the "
         "floor of the bin's block (median + 3 SD of the magnitudes below 3 medians, the program's "
         "bands) on the truth's filtered spectrum; summed over the bins (Parseval) and "
         "scaled by the trimmed window's share of the clipped sequence's power. Dj and Tj: the "
         "tail lines (slope -1/Rj, "
         "intercept averaged over "
         "the last 3 points) through the Q curves of the filtered bounded values convolved with "
         "a Gaussian of the filtered random part's RMS, on the same bin grid (origin averaged "
         "over one bin), bins with an expected count of 20 or more.\n\n";
    o << "SE: Rj / sqrt(2n); each tail Rj sqrt(C) / (n phi(q)) with C the expected count at its "
         "tail points and q their Q, in quadrature with bin / sqrt(12); Dj both tails in "
         "quadrature; Tj the same with 2 |Qt| SE(Rj). z = (recovered - expected) / SE for the "
         "capture and for the truth's exact crossings. Figures in ps.\n\n";
    const auto table = [&](bool limits) {
        o << "| case | RJ inj | RJ exp | RJ cap | RJ exact | z cap | z exact | DJ inj | DJ exp | "
             "DJ cap | DJ exact | z cap | z exact | TJ inj | TJ exp | TJ cap | TJ exact | z cap | "
             "z exact |\n";
        o << "|---|";
        for (int i = 0; i < 18; ++i) o << "---|";
        o << "\n";
        for (const Row& r : rows) {
            if (r.limit.empty() == limits) continue;
            o << "| " << r.name << (r.status.empty() ? "" : " (" + r.status + ")") << " |";
            // A figure that the model or the library cannot give is n/a.
            const auto cell = [&](double v, int digits) {
                if (std::isnan(v))
                    std::snprintf(line, sizeof line, " n/a |");
                else
                    std::snprintf(line, sizeof line, " %.*f |", digits, v);
                o << line;
            };
            const auto fig = [&](const Figure& f, bool ssc_row) {
                if (ssc_row) {
                    std::snprintf(line, sizeof line, " SSC %g ppm |", r.ssc_ppm);
                    o << line;
                } else {
                    cell(f.injected * 1e12, 3);
                }
                cell(f.expected * 1e12, 3);
                cell(f.capture * 1e12, 3);
                cell(f.exact * 1e12, 3);
                cell(f.z_capture(), 1);
                cell(f.z_exact(), 1);
            };
            fig(r.rj, false);
            fig(r.dj, r.ssc_ppm > 0);
            fig(r.tj, r.ssc_ppm > 0);
            o << "\n";
        }
    };
    table(false);
    if (std::none_of(rows.begin(), rows.end(), [](const Row& r) { return !r.limit.empty(); }))
        return o.str();
    o << "\n## Limits of the method\n\nJitter that the spectral separation cannot tell from "
         "random: the recovered figures stand off the injected ones by the method itself. RJ "
         "follows the model (small z); the tail fit of the widest bounded jitter strays from "
         "the model's Dj and Tj by a few ps.\n\n";
    table(true);
    o << "\n";
    for (const Row& r : rows) {
        if (r.limit.empty()) continue;
        const auto off = [](const Figure& f) { return 100 * (f.capture / f.injected - 1); };
        std::snprintf(line, sizeof line,
                      "- %s: RJ %.3f ps against %.3f injected (%+.1f %%), TJ %.3f ps against "
                      "%.3f (%+.1f %%): ",
                      r.name.c_str(), r.rj.capture * 1e12, r.rj.injected * 1e12, off(r.rj),
                      r.tj.capture * 1e12, r.tj.injected * 1e12, off(r.tj));
        o << line << r.limit << ".\n";
    }
    return o.str();
}

}  // namespace accuracy
