// Histogram, cumulative distributions, Q scale, tail lines and the
// dual-Dirac fit.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "frame/frame.h"
#include "frame/qmx_services.h"
#include "frame/results.h"
#include "jitter/fit.h"

namespace {

using velk::OwnedHandle;

// A histogram kept sparse: values are sorted by bin and only the bins that
// hold any are listed. At fine bins (1e-7 V against a level's spread of
// 0.1 V) most bins are empty, and the dense arrays would be cleared and
// walked only to find the others.
struct Histogram {
    double start = 0.0;  // first kept bin, on the grid of whole bin widths
    uint32_t kept = 0;
    // The kept bins that hold values (from the first kept bin, ascending)
    // and their probabilities.
    std::vector<uint32_t> index;
    std::vector<double> p;
    double values = 0.0;                              // all of them, kept or not
    double kept_values = 0.0;                         // in the kept bins
    double dropped_below = 0.0, dropped_above = 0.0;  // in the sparse end bins
};

// A cumulative distribution over the kept bins as its steps: from entry
// at[k] up to the next step every entry holds value[k]; the first step is
// at entry 0.
struct Steps {
    std::vector<uint32_t> at;
    std::vector<double> value;

    void Add(uint32_t i, double c) {
        if (value.empty() || c != value.back()) {
            at.push_back(i);
            value.push_back(c);
        }
    }
    uint32_t End(size_t k, uint32_t count) const { return k + 1 < at.size() ? at[k + 1] : count; }
    double At(uint32_t i) const {
        const size_t k = size_t(std::upper_bound(at.begin(), at.end(), i) - at.begin());
        return k == 0 ? 0.0 : value[k - 1];
    }
    // Every entry of [0, count) spelled out.
    void Fill(uint32_t count, double* out) const {
        for (size_t k = 0; k < at.size(); ++k)
            std::fill(out + at[k], out + End(k, count), value[k]);
    }
};

// Bins of (max - min) / bin_width, or 0 when that is not a usable count.
// Refuses before anything is allocated.
VelkStatus BinCount(const double* v, uint64_t n, double bin_width, uint64_t& bins, double& lo) {
    if (const VelkStatus st = velk::CheckBinSize("the bin width", bin_width, 0.0, 0.0);
        st != Velk_SUCCESS)
        return st;
    double hi = -std::numeric_limits<double>::infinity();
    lo = std::numeric_limits<double>::infinity();
    for (uint64_t i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) return Velk_ERR_PARAM_RANGE;
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
    }
    if (const VelkStatus st =
            velk::CheckBinSize("the bin width", bin_width, hi - lo, velk::kSparseHistogramBins);
        st != Velk_SUCCESS)
        return st;
    bins = uint64_t(std::ceil((hi - lo) / bin_width));
    return Velk_SUCCESS;
}

// Sorts bin numbers, least significant 11 bits first.
void SortBins(std::vector<uint32_t>& a, std::vector<uint32_t>& scratch, uint32_t largest) {
    constexpr int kBits = 11;
    constexpr uint32_t kMask = (1u << kBits) - 1;
    for (int shift = 0; shift == 0 || (shift < 32 && (largest >> shift) != 0); shift += kBits) {
        uint32_t start[kMask + 1] = {};
        for (const uint32_t x : a) ++start[(x >> shift) & kMask];
        uint32_t sum = 0;
        for (uint32_t& s : start) sum += std::exchange(s, sum);
        for (const uint32_t x : a) scratch[start[(x >> shift) & kMask]++] = x;
        a.swap(scratch);
    }
}

// n values from lo over `bins` bins (at least one), as BinCount gave them.
VelkStatus MakeHistogram(const double* v, uint32_t n, double bin_width, uint64_t bins, double lo,
                         uint32_t min_samples, Histogram& h) {
    std::vector<uint32_t> bin, count;
    try {
        bin.resize(n);
        count.resize(n);
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    const auto bin_of = [&](uint32_t i) {
        return uint32_t(std::min(uint64_t((v[i] - lo) / bin_width), bins - 1));
    };
    size_t runs = 0;
    if (bins <= 4 * uint64_t{n}) {
        // Bins no more than the values: counted in place (a table of a few
        // bytes a value), the bins holding values picked out in order.
        std::vector<uint32_t> table;
        try {
            table.assign(bins, 0);
        } catch (const std::bad_alloc&) {
            return Velk_ERR_MEMORY;
        }
        for (uint32_t i = 0; i < n; ++i) ++table[bin_of(i)];
        for (uint32_t k = 0; k < uint32_t(bins); ++k) {
            if (table[k] == 0) continue;
            bin[runs] = k;
            count[runs++] = table[k];
        }
    } else {
        // Far more bins than values: sorted bin numbers, whose runs of one
        // number are the bins holding values (packed to the front in place).
        for (uint32_t i = 0; i < n; ++i) bin[i] = bin_of(i);
        SortBins(bin, count, uint32_t(bins - 1));
        for (uint32_t i = 0; i < n;) {
            uint32_t j = i + 1;
            while (j < n && bin[j] == bin[i]) ++j;
            bin[runs] = bin[i];
            count[runs++] = j - i;
            i = j;
        }
    }
    // The kept range runs from the first to the last bin holding the
    // minimum count; without a minimum it is every bin.
    size_t r0 = 0;
    while (r0 < runs && count[r0] < min_samples) ++r0;
    if (r0 == runs) {
        SetStatusCause(Velk_ERR_PARAM_RANGE,
                       "no histogram bin holds the minimum count of values (%u)", min_samples);
        return Velk_ERR_PARAM_RANGE;
    }
    size_t r1 = runs - 1;
    while (count[r1] < min_samples) --r1;
    const uint64_t k0 = min_samples == 0 ? 0 : bin[r0];
    const uint64_t l0 = min_samples == 0 ? bins - 1 : bin[r1];
    // Counts are whole numbers, exact in a double up to 2^53.
    uint64_t below = 0, kept = 0, above = 0;
    for (size_t r = 0; r < r0; ++r) below += count[r];
    for (size_t r = r0; r <= r1; ++r) kept += count[r];
    for (size_t r = r1 + 1; r < runs; ++r) above += count[r];
    h.dropped_below = double(below);
    h.dropped_above = double(above);
    h.values = double(n);
    h.kept_values = double(kept);
    try {
        h.p.resize(r1 - r0 + 1);
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    for (size_t r = r0; r <= r1; ++r) {
        bin[r - r0] = bin[r] - uint32_t(k0);
        h.p[r - r0] = double(count[r]) / h.kept_values;
    }
    bin.resize(r1 - r0 + 1);
    h.index = std::move(bin);
    h.kept = uint32_t(l0 - k0 + 1);
    h.start = (std::floor(lo / bin_width) + double(k0)) * bin_width;
    return Velk_SUCCESS;
}

// The kept bins' probabilities, every bin.
void FillPdf(const Histogram& h, double* pdf) {
    uint32_t i = 0;
    for (size_t r = 0; r < h.index.size(); ++r) {
        for (; i < h.index[r]; ++i) pdf[i] = 0.0;
        pdf[i++] = h.p[r];
    }
    for (; i < h.kept; ++i) pdf[i] = 0.0;
}

// The cumulative summed from the first kept bin (left) or from the last
// (right), entry i covering i + 1 bins from that end; the sums run bin by
// bin, as over the dense array (an empty bin adds an exact 0).
VelkStatus Cumulative(const Histogram& h, bool from_right, Steps& s) {
    const size_t runs = h.index.size();
    try {
        s.at.reserve(runs + 1);
        s.value.reserve(runs + 1);
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    const uint32_t first = runs == 0 ? 1 : from_right ? h.kept - 1 - h.index.back() : h.index[0];
    if (first != 0) s.Add(0, 0.0);
    double c = 0.0;
    if (from_right) {
        for (size_t k = runs; k-- > 0;) s.Add(h.kept - 1 - h.index[k], c += h.p[k]);
    } else {
        for (size_t k = 0; k < runs; ++k) s.Add(h.index[k], c += h.p[k]);
    }
    return Velk_SUCCESS;
}

VelkStatus StepsOf(const double* c, uint32_t count, Steps& s) {
    try {
        for (uint32_t i = 0; i < count; ++i) s.Add(i, c[i]);
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    return Velk_SUCCESS;
}

// q = sqrt(2) erfinv(1 - 2c) for every entry of a cumulative given by its
// steps (q may be the cumulative itself). The inverse error function is dear
// and bins finer than the values' spacing leave long runs of one value: each
// step goes through it once. An infinite end (c exactly 0 or 1) is the
// primitive's warning, not a failure.
VelkStatus ToQ(const Steps& s, uint32_t count, double* q) {
    // The arguments packed to the front of q (a step's slot k never lies
    // behind its first entry at[k]), spread back from the last step.
    const size_t steps = s.at.size();
    if (steps == 0) return Velk_SUCCESS;
    for (size_t k = 0; k < steps; ++k) q[k] = 1.0 - 2.0 * s.value[k];
    const qmx_status st = qmx_erf_inv_f64(q, q, int(steps));
    if (st < 0) return velk::PrimitiveFailure(st);
    if (st != 0 && st != qmxStsSingularity) velk::PrimitiveFailure(st);  // context only
    for (size_t k = steps; k-- > 0;) {
        const double v = q[k] * std::sqrt(2.0);
        std::fill(q + s.at[k], q + s.End(k, count), v);
    }
    return Velk_SUCCESS;
}

VelkStatus ToQ(const double* c, uint32_t count, double* q) {
    Steps s;
    const VelkStatus st = StepsOf(c, count, s);
    return st == Velk_SUCCESS ? ToQ(s, count, q) : st;
}

// Both Q scales in one block (a first, then b); a null output skips its scale.
VelkStatus QScale(const Steps* a, const Steps* b, uint32_t count, double** qa, double** qb,
                  OwnedHandle& block) {
    if ((qa != nullptr && a == nullptr) || (qb != nullptr && b == nullptr))
        return Velk_ERR_PARAM_INVALID;
    const uint64_t arrays = uint64_t(qa != nullptr) + uint64_t(qb != nullptr);
    if (arrays == 0) return Velk_SUCCESS;
    double* mem = nullptr;
    VelkStatus st = velk::AllocateArray(arrays * count, &mem, block.out());
    if (st != Velk_SUCCESS) return st;
    double* next = mem;
    if (qa != nullptr) {
        st = ToQ(*a, count, next);
        *qa = next;
        next += count;
        if (st != Velk_SUCCESS) return st;
    }
    if (qb != nullptr) {
        st = ToQ(*b, count, next);
        *qb = next;
    }
    return st;
}

struct TailLine {
    double x_at_target;
    double slope;
    double intercept;
};

VelkStatus FitTail(uint32_t n, const double* q, double bin_width, double x0, double slope,
                   double target_q, uint32_t points, TailLine& line) {
    if (q == nullptr) return Velk_ERR_PARAM_INVALID;
    if (n < 2 || !(bin_width > 0.0)) return Velk_ERR_PARAM_INVALID;
    const auto x = [&](uint32_t i) { return x0 + double(i) * bin_width; };
    double e = 0.0;
    if (slope != 0.0) {
        const uint32_t d = std::clamp<uint32_t>(points, 1, n);
        // From the last point backwards; a point whose intercept lies more
        // than 0.01 below the next one's ends the walk unused.
        double sum = 0.0, after = 0.0;
        uint32_t used = 0;
        for (uint32_t i = n; i-- > n - d;) {
            const double ei = q[i] - slope * x(i);
            if (used > 0 && ei < after - 0.01) break;
            sum += ei;
            after = ei;
            ++used;
        }
        e = sum / double(used);
    } else {
        // Kept as specified (no caller in the system uses the search): the
        // window with the smallest positive adjusted quality wins.
        std::vector<double> xs;
        try {
            xs.resize(n);
        } catch (const std::bad_alloc&) {
            return Velk_ERR_MEMORY;
        }
        for (uint32_t i = 0; i < n; ++i) xs[i] = x(i);
        double best = 1e100;
        bool found = false;
        for (int64_t s0 = int64_t(n) - 3; s0 >= 1; --s0) {
            for (int64_t w = 3; w <= int64_t(n) - 4 && s0 + w < int64_t(n); ++w) {
                velk::LineFit fit{};
                if (w <= s0 || !velk::FitLine(xs.data(), q, n, uint64_t(s0), uint64_t(w), fit))
                    continue;
                if (fit.quality > 0.0 && fit.quality < best) {
                    best = fit.quality;
                    slope = fit.slope;
                    e = fit.intercept;
                    found = true;
                }
            }
        }
        if (!found) {
            SetStatusContext("no window of the Q curve gives a line");
            return Velk_ERR_COMPUTATION;
        }
    }
    line.x_at_target = (target_q - e) / slope;
    line.slope = slope;
    line.intercept = e;
    return Velk_SUCCESS;
}

// One side's sigma from the slope of its Q curve's last f + 1 points, `q`
// (L points on the axis x0 + i b) being the curve from the cumulative that
// runs towards this side's tail and `other` the cumulative from that tail.
//
// Two departures from the curve as it stands, both in the tail where the
// slope is read:
// - Bins finer than the spacing of the tail's values leave runs of empty
//   bins, along which the curve repeats one point; only the steps carry the
//   tail's shape, so the line goes through the last f + 1 steps (every point
//   when no bin of the tail is empty).
// - The sparse end bins that the histogram leaves out still hold part of the
//   tail. Renormalised without them, a Gaussian's Q curve bends off to
//   infinity at the cut, and its slope there reads the cut, not the spread
//   (about 0.7 sigma for 1e5 values, bins of sigma / 20 and 5 values per end
//   bin). The points' Q therefore counts the left-out values of the tail.
VelkStatus EstimateSigma(const Histogram& h, const double* q, const Steps& other, double dropped,
                         uint32_t L, double x0, double bin_width, uint32_t f, double& sigma,
                         double& quality) {
    if (f == 0 || uint64_t{f} + 1 > L) return Velk_ERR_PARAM_RANGE;
    std::vector<double> xs, qs;
    try {
        xs.reserve(f + 1);
        qs.reserve(f + 1);
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    // Walking from the tail inwards is walking down the indices; a step is a
    // point whose Q differs from the one before it.
    for (uint32_t i = L; i-- > 0 && xs.size() < f + 1;) {
        if (i + 1 < L && q[i] == q[i + 1]) continue;
        xs.push_back(x0 + double(i) * bin_width);
        if (dropped == 0.0) {
            qs.push_back(q[i]);
        } else {
            // Share of all values beyond the point: the left-out ones and the
            // kept bins that the cumulative from the tail has summed.
            const double beyond = (dropped + other.At(L - 1 - i) * h.kept_values) / h.values;
            qs.push_back(beyond);
        }
    }
    if (dropped != 0.0) {
        // Q of a tail share p is -(sqrt(2) erfinv(1 - 2p)).
        const VelkStatus st = ToQ(qs.data(), uint32_t(qs.size()), qs.data());
        if (st != Velk_SUCCESS) return st;
        for (double& v : qs) v = -v;
    }
    std::reverse(xs.begin(), xs.end());  // ascending, as the line fit sums
    std::reverse(qs.begin(), qs.end());
    velk::LineFit fit{};
    const uint64_t n = xs.size();
    if (n < 2 || !velk::FitLine(xs.data(), qs.data(), n, 0, n - 1, fit) || !(fit.slope < 0.0)) {
        SetStatusContext("the tail of the Q curve does not fall");
        return Velk_ERR_COMPUTATION;
    }
    sigma = -1.0 / fit.slope;
    quality = velk::AdjustedQuality(fit.r2, L, n);  // adjusted for the curve's length
    return Velk_SUCCESS;
}

VelkStatus TooFewBins(uint64_t bins, double bin_width) {
    SetStatusCause(Velk_ERR_PARAM_RANGE,
                   "the values fill %llu histogram bin(s) of %.3g; the dual-Dirac fit needs 3 "
                   "(a smaller bin width)",
                   static_cast<unsigned long long>(bins), bin_width);
    return Velk_ERR_PARAM_RANGE;
}

VelkStatus DualDirac(const double* values, uint32_t count, uint32_t trim,
                     const VelkGenCompParams& p, double* rj, double* quality, VelkCompData* results,
                     double* dj, double* tj) {
    if (values == nullptr || rj == nullptr || results == nullptr || dj == nullptr || tj == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (uint64_t{trim} * 2 >= count) return Velk_ERR_PARAM_RANGE;
    const double rj_in = *rj;
    if (!(rj_in >= 0.0) || !std::isfinite(rj_in)) return Velk_ERR_PARAM_RANGE;
    const double b = p.dPDFBinSize;
    const double* v = values + trim;
    const uint64_t n = uint64_t{count} - 2 * uint64_t{trim};
    uint64_t bins = 0;
    double lo = 0.0;
    VelkStatus st = BinCount(v, n, b, bins, lo);
    if (st != Velk_SUCCESS) return st;
    // The two tail lines need at least two points each: a bin width near the
    // values' whole spread (a clean clock's jitter against bins of a
    // picosecond) leaves none, which the caller learns in words.
    if (bins < 3) return TooFewBins(bins, b);

    Histogram h;
    st = MakeHistogram(v, uint32_t(n), b, bins, lo, p.ulRemoveBinsNumPoints, h);
    if (st != Velk_SUCCESS) return st;
    if (h.kept < 3) return TooFewBins(h.kept, b);
    const uint32_t L = h.kept - 1;
    double* pdf = nullptr;
    OwnedHandle pdf_block;
    st = velk::AllocateArray(h.kept, &pdf, pdf_block.out());
    if (st != Velk_SUCCESS) return st;
    FillPdf(h, pdf);
    Steps cdf_right, cdf_left;
    st = Cumulative(h, true, cdf_right);
    if (st == Velk_SUCCESS) st = Cumulative(h, false, cdf_left);
    if (st != Velk_SUCCESS) return st;
    double* q_right = nullptr;
    double* q_left = nullptr;
    OwnedHandle q_block;
    st = QScale(&cdf_right, &cdf_left, h.kept, &q_right, &q_left, q_block);
    if (st != Velk_SUCCESS) return st;

    const double x0_left = -(double(L) * b + h.start);
    const double x0_right = h.start;
    double sigma_left = rj_in, sigma_right = rj_in, q_l = 0.0, q_r = 0.0;
    const bool estimate = rj_in == 0.0;
    if (estimate) {
        st = EstimateSigma(h, q_right, cdf_left, h.dropped_below, L, x0_left, b,
                           p.ulNumPointsToUseInRjFit, sigma_left, q_l);
        if (st != Velk_SUCCESS) return st;
        st = EstimateSigma(h, q_left, cdf_right, h.dropped_above, L, x0_right, b,
                           p.ulNumPointsToUseInRjFit, sigma_right, q_r);
        if (st != Velk_SUCCESS) return st;
    }
    const double qt = p.dTargetBERQVal;
    const uint32_t d = p.ulNumPointsToUseInCdfFit;
    TailLine left{}, right{};
    st = FitTail(L, q_right, b, x0_left, -1.0 / sigma_left, qt, d, left);
    if (st != Velk_SUCCESS) return st;
    st = FitTail(L, q_left, b, x0_right, -1.0 / sigma_right, qt, d, right);
    if (st != Velk_SUCCESS) return st;

    const double delta_left = left.intercept * sigma_left;
    const double delta_right = right.intercept * sigma_right;
    const double rj_used = estimate ? (sigma_left + sigma_right) / 2.0 : rj_in;

    velk::FitSet& w = velk::Kept().working;
    velk::ReleaseKeptHandle(w.pdf.hPdf);
    if (w.distribution.hQ != w.pdf.hPdf) velk::ReleaseKeptHandle(w.distribution.hQ);
    w = velk::FitSet{};
    w.pdf.dPdfStart = h.start;
    w.pdf.dPdfBinWidth = b;
    w.pdf.ulNumPdfBins = h.kept;
    w.pdf.pdPdf = pdf;
    w.pdf.hPdf = pdf_block.release();
    VelkJitterDistribution& dist = w.distribution;
    dist.dQStart = h.start;
    dist.dQBinWidth = b;
    dist.ulNumQPoints = L;
    dist.dRjUsed = rj_used;
    dist.adLeftLineX[0] = delta_left;
    dist.adLeftLineX[1] = left.x_at_target;
    dist.adRightLineX[0] = delta_right;
    dist.adRightLineX[1] = right.x_at_target;
    dist.adLeftLineQ[1] = dist.adRightLineQ[1] = qt;
    dist.pdQRight = q_right;
    dist.pdQLeft = q_left;
    dist.hQ = q_block.release();

    results->dTjLeft = left.x_at_target;
    results->dTjRight = right.x_at_target;
    results->dDjLeft = delta_left;
    results->dDjRight = delta_right;
    *dj = delta_left + delta_right;
    *tj = left.x_at_target + right.x_at_target;
    if (estimate) {
        *rj = rj_used;
        if (quality != nullptr) *quality = (q_l + q_r) / 2.0;
    }
    return Velk_SUCCESS;
}

}  // namespace

namespace velk {

VelkStatus FitDualDirac(const double* values, uint32_t count, uint32_t trim,
                        const VelkGenCompParams& p, double* rj, VelkCompData* results, double* dj,
                        double* tj) {
    return DualDirac(values, count, trim, p, rj, nullptr, results, dj, tj);
}

}  // namespace velk

extern "C" {

VELK_API VelkStatus VelkFIT_DUAL_DIRAC(const double* values, uint32_t count, uint32_t trim,
                                       VelkGenCompParams params, double* rj, double* quality,
                                       VelkCompData* results, double* dj, double* tj) {
    const velk::ExportCall export_call;
    return DualDirac(values, count, trim, params, rj, quality, results, dj, tj);
}

VELK_API VelkStatus VelkCREATE_PDF_CDF(const double* values, uint32_t n, double bin_width,
                                       uint32_t min_samples, double* start, uint32_t* kept_bins,
                                       double** pdf, double** cdf_right, double** cdf_left,
                                       VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (values == nullptr || start == nullptr || kept_bins == nullptr || pdf == nullptr ||
        handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (n == 0) return Velk_ERR_PARAM_RANGE;
    uint64_t bins = 0;
    double lo = 0.0;
    VelkStatus st = BinCount(values, n, bin_width, bins, lo);
    if (st != Velk_SUCCESS) return st;
    if (bins == 0) return Velk_ERR_MEMORY;  // all values equal: no bins
    Histogram h;
    st = MakeHistogram(values, n, bin_width, bins, lo, min_samples, h);
    if (st != Velk_SUCCESS) return st;
    const uint32_t m = h.kept;
    const uint64_t arrays = 1 + uint64_t(cdf_right != nullptr) + uint64_t(cdf_left != nullptr);
    double* mem = nullptr;
    OwnedHandle block;
    st = velk::AllocateArray(arrays * m, &mem, block.out());
    if (st != Velk_SUCCESS) return st;
    FillPdf(h, mem);
    double* next = mem + m;
    for (const bool right : {true, false}) {
        double** out = right ? cdf_right : cdf_left;
        if (out == nullptr) continue;
        Steps s;
        st = Cumulative(h, right, s);
        if (st != Velk_SUCCESS) return st;
        s.Fill(m, next);
        *out = next;
        next += m;
    }
    *start = h.start;
    *kept_bins = m;
    *pdf = mem;
    *handle = block.release();
    return Velk_SUCCESS;
}

VELK_API VelkStatus VelkCREATE_QSCALE_FROM_CDF(const double* cdf_a, const double* cdf_b,
                                               double /*bin_width*/, double /*start*/,
                                               uint32_t count, double** q_a, double** q_b,
                                               VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (handle == nullptr) return Velk_ERR_PARAM_INVALID;
    double* a = nullptr;
    double* b = nullptr;
    Steps sa, sb;
    VelkStatus st = Velk_SUCCESS;
    if (q_a != nullptr && cdf_a != nullptr) st = StepsOf(cdf_a, count, sa);
    if (st == Velk_SUCCESS && q_b != nullptr && cdf_b != nullptr) st = StepsOf(cdf_b, count, sb);
    if (st != Velk_SUCCESS) return st;
    OwnedHandle block;
    st = QScale(cdf_a ? &sa : nullptr, cdf_b ? &sb : nullptr, count, q_a ? &a : nullptr,
                q_b ? &b : nullptr, block);
    if (st != Velk_SUCCESS) return st;
    if (q_a != nullptr) *q_a = a;
    if (q_b != nullptr) *q_b = b;
    *handle = block.release();
    return Velk_SUCCESS;
}

VELK_API VelkStatus VelkFIT_CDF(const uint32_t* count, const double* q, double bin_width, double x0,
                                double slope, double target_q, uint32_t points, double* x_at_target,
                                double* out_slope, double* out_intercept) {
    const velk::ExportCall export_call;
    if (count == nullptr || x_at_target == nullptr || out_slope == nullptr ||
        out_intercept == nullptr)
        return Velk_ERR_PARAM_INVALID;
    TailLine line{};
    const VelkStatus st = FitTail(*count, q, bin_width, x0, slope, target_q, points, line);
    if (st != Velk_SUCCESS) return st;
    *x_at_target = line.x_at_target;
    *out_slope = line.slope;
    *out_intercept = line.intercept;
    return Velk_SUCCESS;
}

}  // extern "C"
