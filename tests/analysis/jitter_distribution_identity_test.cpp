// The histogram, cumulative and Q arrays that the dual-Dirac fit keeps, and
// the fit's figures, bit for bit against a plain dense computation (every
// bin counted, summed and transformed one by one) on awkward data: ties,
// values on bin edges, empty interior and end bins, a single value, sparse
// tails left out by the truncation count; bins fewer than the values (counted
// in a table) and far more (sorted).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis_fixture.hpp"
#include "frame/results.h"
#include "jitter/fit.h"
#include "qmx/special.h"
#include "velk/velk.h"

namespace {

class DistributionIdentity : public AnalysisTest {
  protected:
    void TearDown() override {
        ResetCompData(nullptr);
        AnalysisTest::TearDown();
    }
};

struct Dense {
    VelkStatus status = Velk_SUCCESS;
    double start = 0.0;
    std::vector<double> pdf, right, left, q_right, q_left;
    double values = 0.0, kept_values = 0.0, below = 0.0, above = 0.0;
};

// sqrt(2) erfinv(1 - 2c), entry by entry.
std::vector<double> QOf(const std::vector<double>& c) {
    std::vector<double> q(c.size());
    for (size_t i = 0; i < c.size(); ++i) {
        const double a = 1.0 - 2.0 * c[i];
        qmx_erf_inv_f64(&a, &q[i], 1);
        q[i] *= std::sqrt(2.0);
    }
    return q;
}

Dense DenseHistogram(const std::vector<double>& v, double bin, uint32_t min_samples) {
    Dense d;
    double lo = INFINITY, hi = -INFINITY;
    for (double x : v) {
        if (!std::isfinite(x)) {
            d.status = Velk_ERR_PARAM_RANGE;
            return d;
        }
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    const double b = std::ceil((hi - lo) / bin);
    if (v.empty()) d.status = Velk_ERR_PARAM_RANGE;
    if (v.empty() || b == 0.0) {
        if (b == 0.0) d.status = Velk_ERR_MEMORY;
        return d;
    }
    const size_t bins = size_t(b);
    std::vector<double> count(bins, 0.0);
    for (double x : v) count[std::min(size_t((x - lo) / bin), bins - 1)] += 1.0;
    size_t k0 = 0;
    while (k0 < bins && count[k0] < min_samples) ++k0;
    if (k0 == bins) {
        d.status = Velk_ERR_PARAM_RANGE;
        return d;
    }
    size_t l0 = bins - 1;
    while (count[l0] < min_samples) --l0;
    for (size_t i = 0; i < bins; ++i) {
        (i < k0 ? d.below : i > l0 ? d.above : d.kept_values) += count[i];
    }
    d.values = double(v.size());
    double r = 0.0, l = 0.0;
    for (size_t i = k0; i <= l0; ++i) d.pdf.push_back(count[i] / d.kept_values);
    for (size_t i = 0; i < d.pdf.size(); ++i) {
        d.right.push_back(r += d.pdf[d.pdf.size() - 1 - i]);
        d.left.push_back(l += d.pdf[i]);
    }
    d.q_right = QOf(d.right);
    d.q_left = QOf(d.left);
    d.start = (std::floor(lo / bin) + double(k0)) * bin;
    return d;
}

// Entries that differ in their bits (NaN and signed zeros included).
int Mismatches(const double* got, const std::vector<double>& want) {
    int bad = 0;
    for (size_t i = 0; i < want.size(); ++i)
        bad += std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(want[i]);
    return bad;
}

// One side's tail-slope sigma as the fit reads it from the dense arrays; NaN
// where the fit finds no falling line.
double DenseSigma(const Dense& d, const std::vector<double>& q, const std::vector<double>& other,
                  double dropped, double x0, double bin, uint32_t f) {
    const size_t L = d.pdf.size() - 1;
    std::vector<double> xs, qs;
    for (size_t i = L; i-- > 0 && xs.size() < f + 1;) {
        if (i + 1 < L && q[i] == q[i + 1]) continue;
        xs.push_back(x0 + double(i) * bin);
        qs.push_back(dropped == 0.0
                         ? q[i]
                         : -QOf({(dropped + other[L - 1 - i] * d.kept_values) / d.values})[0]);
    }
    std::reverse(xs.begin(), xs.end());
    std::reverse(qs.begin(), qs.end());
    velk::LineFit fit{};
    if (xs.size() < 2 || !velk::FitLine(xs.data(), qs.data(), xs.size(), 0, xs.size() - 1, fit) ||
        !(fit.slope < 0.0))
        return NAN;
    return -1.0 / fit.slope;
}

struct Case {
    std::string what;
    std::vector<double> v;
    double bin;
    uint32_t min_samples;
};

std::vector<Case> Cases() {
    std::vector<Case> out;
    std::mt19937_64 rng(7);
    std::normal_distribution<double> g(0.0, 1.0);
    // A level's values at bins far finer than their spacing: most bins
    // empty, long flat runs in every array.
    std::vector<double> level(5000);
    for (double& x : level) x = 0.4 + 5e-3 * g(rng);
    out.push_back({"sparse level, fine bins", level, 1e-6, 2});
    out.push_back({"sparse level, no truncation", level, 1e-6, 0});
    // The same level on a grid of 1e-4: several values to each occupied bin.
    std::vector<double> gridded = level;
    for (double& x : gridded) x = 1e-4 * std::round(x * 1e4);
    out.push_back({"sparse level with ties", gridded, 1e-6, 3});
    // Ties: values on a grid coarser than the bins, many per grid point.
    std::vector<double> ties(5000);
    for (double& x : ties) x = 0.125 * std::round(8.0 * g(rng));
    out.push_back({"ties on a coarse grid", ties, 0.01, 2});
    // Values exactly on bin edges (binary fractions), and on decimal edges
    // that the division puts on either side.
    std::vector<double> edges, decimal;
    for (int i = 0; i < 4000; ++i) {
        edges.push_back(0.25 * double(int(std::lround(6.0 * g(rng)))));
        decimal.push_back(0.1 * double(int(std::lround(10.0 * g(rng)))));
    }
    out.push_back({"binary edges", edges, 0.25, 1});
    out.push_back({"decimal edges", decimal, 0.1, 3});
    out.push_back({"decimal edges, finer bins", decimal, 0.1 / 3.0, 1});
    // Sparse tails around a dense core: the truncation leaves out end bins
    // that hold values, and the kept range has empty interior bins.
    std::vector<double> tails(3000);
    for (double& x : tails) x = g(rng) * g(rng) * g(rng);
    out.push_back({"heavy sparse tails", tails, 0.01, 4});
    out.push_back({"heavy sparse tails, fine bins", tails, 2e-3, 2});
    out.push_back({"two values", {1.0, 2.0}, 0.3, 1});
    out.push_back({"spread exactly whole bins", {0.0, 0.5, 1.0, 1.0, 1.5, 2.0}, 0.5, 1});
    out.push_back({"negative and zero", {-0.0, 0.0, -1e-9, 1e-9, -3e-9, 3e-9, 0.0}, 1e-9, 1});
    return out;
}

TEST_F(DistributionIdentity, HistogramArraysAndStatuses) {
    std::vector<Case> cases = Cases();
    cases.push_back({"a single value", {0.7}, 0.1, 1});
    cases.push_back({"NaN", {0.1, NAN, 0.3}, 0.1, 1});
    cases.push_back({"no bin reaches the count", {0.0, 1.0, 2.0, 3.0}, 1.0, 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Dense d = DenseHistogram(c.v, c.bin, c.min_samples);
        double start = -1, *pdf = nullptr, *right = nullptr, *left = nullptr;
        uint32_t kept = 0;
        VelkHandle h = 0;
        ASSERT_EQ(VelkCREATE_PDF_CDF(c.v.data(), uint32_t(c.v.size()), c.bin, c.min_samples, &start,
                                     &kept, &pdf, &right, &left, &h),
                  d.status);
        if (d.status != Velk_SUCCESS) {
            EXPECT_EQ(h, 0);
            continue;
        }
        EXPECT_EQ(start, d.start);
        ASSERT_EQ(kept, d.pdf.size());
        EXPECT_EQ(Mismatches(pdf, d.pdf), 0);
        EXPECT_EQ(Mismatches(right, d.right), 0);
        EXPECT_EQ(Mismatches(left, d.left), 0);
        double *qr = nullptr, *ql = nullptr;
        VelkHandle hq = 0;
        ASSERT_EQ(VelkCREATE_QSCALE_FROM_CDF(right, left, c.bin, start, kept, &qr, &ql, &hq),
                  Velk_SUCCESS);
        EXPECT_EQ(Mismatches(qr, d.q_right), 0);
        EXPECT_EQ(Mismatches(ql, d.q_left), 0);
        Free(hq);
        Free(h);
    }
}

TEST_F(DistributionIdentity, FitKeepsTheDenseArraysAndFigures) {
    for (const Case& c : Cases()) {
        for (const double rj_in : {0.0, 0.002}) {
            SCOPED_TRACE(c.what + (rj_in == 0.0 ? ", estimated Rj" : ", given Rj"));
            VelkGenCompParams p{};
            p.dPDFBinSize = c.bin;
            p.dTargetBERQVal = -7.03;
            p.ulRemoveBinsNumPoints = c.min_samples;
            p.ulNumPointsToUseInCdfFit = 3;
            p.ulNumPointsToUseInRjFit = 4;
            const uint32_t trim = uint32_t(c.v.size() / 50);
            const std::vector<double> v(c.v.begin() + trim, c.v.end() - trim);
            const Dense d = DenseHistogram(v, c.bin, c.min_samples);
            double rj = rj_in, quality = 0, dj = 0, tj = 0;
            VelkCompData r{};
            const VelkStatus st = VelkFIT_DUAL_DIRAC(c.v.data(), uint32_t(c.v.size()), trim, p, &rj,
                                                     &quality, &r, &dj, &tj);
            if (d.status != Velk_SUCCESS || d.pdf.size() < 3) {
                EXPECT_NE(st, Velk_SUCCESS);
                continue;
            }
            const size_t L = d.pdf.size() - 1;
            const double x0_left = -(double(L) * c.bin + d.start), x0_right = d.start;
            double sl = rj_in, sr = rj_in;
            if (rj_in == 0.0 && L < 5) {
                EXPECT_EQ(st, Velk_ERR_PARAM_RANGE);  // too few points for the slope
                continue;
            }
            if (rj_in == 0.0) {
                sl = DenseSigma(d, d.q_right, d.left, d.below, x0_left, c.bin, 4);
                sr = DenseSigma(d, d.q_left, d.right, d.above, x0_right, c.bin, 4);
                if (!(sl > 0.0 && sr > 0.0)) {
                    EXPECT_EQ(st, Velk_ERR_COMPUTATION);
                    continue;
                }
            }
            ASSERT_EQ(st, Velk_SUCCESS);
            const velk::FitSet& w = velk::Kept().working;
            ASSERT_EQ(w.pdf.ulNumPdfBins, d.pdf.size());
            EXPECT_EQ(w.pdf.dPdfStart, d.start);
            EXPECT_EQ(Mismatches(w.pdf.pdPdf, d.pdf), 0);
            EXPECT_EQ(Mismatches(w.distribution.pdQRight, d.q_right), 0);
            EXPECT_EQ(Mismatches(w.distribution.pdQLeft, d.q_left), 0);
            // The tail lines through the dense Q arrays give the same figures.
            uint32_t n = uint32_t(L);
            double xl = 0, xr = 0, s = 0, el = 0, er = 0;
            ASSERT_EQ(VelkFIT_CDF(&n, d.q_right.data(), c.bin, x0_left, -1.0 / sl, -7.03, 3, &xl,
                                  &s, &el),
                      Velk_SUCCESS);
            ASSERT_EQ(VelkFIT_CDF(&n, d.q_left.data(), c.bin, x0_right, -1.0 / sr, -7.03, 3, &xr,
                                  &s, &er),
                      Velk_SUCCESS);
            EXPECT_EQ(rj, rj_in == 0.0 ? (sl + sr) / 2.0 : rj_in);
            EXPECT_EQ(r.dTjLeft, xl);
            EXPECT_EQ(r.dTjRight, xr);
            EXPECT_EQ(dj, el * sl + er * sr);
            EXPECT_EQ(tj, xl + xr);
        }
    }
}

}  // namespace
