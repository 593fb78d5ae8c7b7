// Histogram, Q scale, tail lines and the dual-Dirac fit.
#include <cmath>
#include <string>
#include <cstring>
#include <random>
#include <vector>

#include "analysis_fixture.hpp"
#include "frame/results.h"
#include "velk/velk.h"

namespace {

class Distribution : public AnalysisTest {
  protected:
    void TearDown() override {
        ResetCompData(nullptr);
        AnalysisTest::TearDown();
    }
};

TEST_F(Distribution, HistogramTable) {
    // Bins of width 1 from the minimum 1.3: [1.3, 2.3) [2.3, 3.3) [3.3, 4.3];
    // the maximum falls into the last bin.
    const double v[] = {1.3, 1.5, 2.4, 2.8, 3.0, 3.9, 4.3};
    struct Case {
        uint32_t min_samples;
        double start;
        uint32_t kept;
        std::vector<double> pdf, right, left;
    } cases[] = {
        {2, 1.0, 3, {2 / 7.0, 3 / 7.0, 2 / 7.0}, {2 / 7.0, 5 / 7.0, 1.0}, {2 / 7.0, 5 / 7.0, 1.0}},
        // A bin holding exactly the threshold is kept.
        {3, 2.0, 1, {1.0}, {1.0}, {1.0}},
    };
    for (const Case& c : cases) {
        double start = 0, *pdf = nullptr, *right = nullptr, *left = nullptr;
        uint32_t kept = 0;
        VelkHandle h = 0;
        ASSERT_EQ(
            VelkCREATE_PDF_CDF(v, 7, 1.0, c.min_samples, &start, &kept, &pdf, &right, &left, &h),
            Velk_SUCCESS);
        EXPECT_EQ(start, c.start) << "start on the grid of whole bins, not at the minimum";
        ASSERT_EQ(kept, c.kept);
        for (uint32_t i = 0; i < kept; ++i) {
            EXPECT_DOUBLE_EQ(pdf[i], c.pdf[i]);
            EXPECT_DOUBLE_EQ(right[i], c.right[i]);
            EXPECT_DOUBLE_EQ(left[i], c.left[i]);
        }
        Free(h);
    }
    // Cumulative from the right runs from the right end.
    const double skew[] = {0, 0, 0, 1, 2, 2};
    double start = 0, *pdf = nullptr, *right = nullptr;
    uint32_t kept = 0;
    VelkHandle h = 0;
    ASSERT_EQ(VelkCREATE_PDF_CDF(skew, 6, 1.0, 1, &start, &kept, &pdf, &right, nullptr, &h),
              Velk_SUCCESS);
    ASSERT_EQ(kept, 2u);  // 2 falls into the last bin with the 1
    EXPECT_DOUBLE_EQ(right[0], 0.5);
    EXPECT_DOUBLE_EQ(pdf[0], 0.5);
    Free(h);
}

TEST_F(Distribution, HistogramRefusals) {
    const double equal[] = {2e-12, 2e-12, 2e-12};
    const double nan[] = {1.0, std::nan(""), 2.0};
    const double fine[] = {0.0, 1.0, 2.0, 3.0};
    struct Case {
        const double* v;
        uint32_t n;
        double bin;
        uint32_t min_samples;
        VelkStatus status;
    } cases[] = {
        {equal, 3, 1e-12, 1, Velk_ERR_MEMORY},  // all equal: no bins
        {nan, 3, 1.0, 1, Velk_ERR_PARAM_RANGE},
        {fine, 4, 0.0, 1, Velk_ERR_PARAM_RANGE},
        {fine, 4, -1.0, 1, Velk_ERR_PARAM_RANGE},
        {fine, 4, std::nan(""), 1, Velk_ERR_PARAM_RANGE},
        {fine, 4, 1e-300, 1, Velk_ERR_PARAM_RANGE},  // far more bins than any figure needs
        {fine, 4, 1.0, 5, Velk_ERR_PARAM_RANGE},     // no bin holds enough values
        {fine, 0, 1.0, 1, Velk_ERR_PARAM_RANGE},
    };
    for (const Case& c : cases) {
        double start = -1, *pdf = nullptr;
        uint32_t kept = 9;
        VelkHandle h = 0;
        EXPECT_EQ(VelkCREATE_PDF_CDF(c.v, c.n, c.bin, c.min_samples, &start, &kept, &pdf, nullptr,
                                     nullptr, &h),
                  c.status);
        EXPECT_EQ(start, -1);
        EXPECT_EQ(kept, 9u);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(velk::HandlesInUse(), 0);
    }
}

TEST_F(Distribution, QScale) {
    const double a[] = {0.5, 0.25, 1.0}, b[] = {0.0, 0.75, 0.5};
    double *qa = nullptr, *qb = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(VelkCREATE_QSCALE_FROM_CDF(a, b, 1.0, 0.0, 3, &qa, &qb, &h), Velk_SUCCESS);
    EXPECT_EQ(qa[0], 0.0);
    EXPECT_NEAR(qa[1], 0.6744897501960817, 1e-15);
    EXPECT_EQ(qa[2], -INFINITY);  // a cumulative of exactly 1 is not a failure
    EXPECT_EQ(qb[0], INFINITY);
    EXPECT_NEAR(qb[1], -0.6744897501960817, 1e-15);
    EXPECT_EQ(qb, qa + 3);  // behind the first, in one block
    Free(h);
    EXPECT_EQ(VelkCREATE_QSCALE_FROM_CDF(nullptr, b, 1.0, 0.0, 3, &qa, &qb, &h),
              Velk_ERR_PARAM_INVALID);
    ASSERT_EQ(VelkCREATE_QSCALE_FROM_CDF(nullptr, b, 1.0, 0.0, 3, nullptr, &qb, &h), Velk_SUCCESS);
    EXPECT_NEAR(qb[1], -0.6744897501960817, 1e-15);
    Free(h);
}

TEST_F(Distribution, TailLineTable) {
    // Q = -x + 2 on x = 0..4, with the point before the last disturbed.
    struct Case {
        double q3;
        uint32_t d;
        double intercept;
    } cases[] = {
        {-1.0, 3, 2.0},
        {-1.02, 3, 2.0},                       // kink > 0.01: only the last point
        {-1.005, 3, (2.0 + 1.995 + 2.0) / 3},  // within 0.01: used
        {-1.0, 0, 2.0},                        // d clamped to 1
        {-1.0, 99, 2.0},                       // and to n
    };
    for (const Case& c : cases) {
        const double q[] = {2, 1, 0, c.q3, -2};
        const uint32_t n = 5;
        double x = 0, s = 0, e = 0;
        ASSERT_EQ(VelkFIT_CDF(&n, q, 1.0, 0.0, -1.0, -7.0, c.d, &x, &s, &e), Velk_SUCCESS);
        EXPECT_DOUBLE_EQ(e, c.intercept);
        EXPECT_EQ(s, -1.0);
        EXPECT_DOUBLE_EQ(x, (-7.0 - c.intercept) / -1.0);
    }
    // Slope search on an exact line; too few points for any window.
    std::vector<double> line(10);
    for (int i = 0; i < 10; ++i) line[i] = 3.0 - 0.5 * (1.0 + 0.25 * i);
    uint32_t n = 10;
    double x = 0, s = 0, e = 0;
    ASSERT_EQ(VelkFIT_CDF(&n, line.data(), 0.25, 1.0, 0.0, -7.0, 3, &x, &s, &e), Velk_SUCCESS);
    EXPECT_NEAR(s, -0.5, 1e-14);
    EXPECT_NEAR(e, 3.0, 1e-14);
    n = 6;
    x = s = e = 42;
    EXPECT_EQ(VelkFIT_CDF(&n, line.data(), 0.25, 1.0, 0.0, -7.0, 3, &x, &s, &e),
              Velk_ERR_COMPUTATION);
    EXPECT_EQ(x, 42);
    n = 1;
    EXPECT_EQ(VelkFIT_CDF(&n, line.data(), 0.25, 1.0, -1.0, -7.0, 3, &x, &s, &e),
              Velk_ERR_PARAM_INVALID);
    n = 5;
    EXPECT_EQ(VelkFIT_CDF(&n, line.data(), 0.0, 1.0, -1.0, -7.0, 3, &x, &s, &e),
              Velk_ERR_PARAM_INVALID);
}

VelkGenCompParams FitParams(double bin) {
    VelkGenCompParams p{};
    p.dPDFBinSize = bin;
    p.dTargetBERQVal = -7.03;
    p.ulRemoveBinsNumPoints = 20;
    p.ulNumPointsToUseInCdfFit = 3;
    p.ulNumPointsToUseInRjFit = 6;
    return p;
}

std::vector<double> DualDiracSample(size_t n, double dd, double sigma, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g(0.0, sigma);
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (i % 2 ? dd / 2 : -dd / 2) + g(rng);
    return v;
}

struct Fit {
    VelkStatus status;
    double rj, quality, dj, tj;
    VelkCompData results;
};

Fit RunFit(const std::vector<double>& v, uint32_t trim, const VelkGenCompParams& p, double rj) {
    Fit f{};
    f.rj = rj;
    f.status = VelkFIT_DUAL_DIRAC(v.data(), uint32_t(v.size()), trim, p, &f.rj, &f.quality,
                                  &f.results, &f.dj, &f.tj);
    return f;
}

TEST_F(Distribution, DualDiracIdentities) {
    const auto v = DualDiracSample(400000, 10e-12, 1e-12, 3);
    const VelkGenCompParams p = FitParams(0.25e-12);
    const double qt = 7.03;
    for (double rj_in : {1e-12, 0.0}) {
        const Fit f = RunFit(v, 1000, p, rj_in);
        ASSERT_EQ(f.status, Velk_SUCCESS);
        const VelkCompData& r = f.results;
        const double tol = 1e-12 * f.tj;
        EXPECT_NEAR(f.tj - f.dj, 2 * qt * f.rj, tol);
        EXPECT_NEAR(r.dTjLeft + r.dTjRight, f.tj, tol);
        EXPECT_NEAR(r.dDjLeft + r.dDjRight, f.dj, tol);
        // Each side's Q point sits at its bin's near edge while its
        // cumulative reaches the far edge, and the grid start lies on
        // average half a bin before the first bin: 1.5 bins per side.
        const double bias = 1.5 * p.dPDFBinSize;
        // An estimated Rj off by e tilts each tail line about its points,
        // near Q = -4 here: the delta at Q = 0 moves by about 4 e.
        const double tilt = 4.5 * std::fabs(f.rj - 1e-12);
        EXPECT_NEAR(f.dj, 10e-12 - 2 * bias, 0.3e-12 + 2 * tilt);
        // The grid start's own offset moves the two sides apart by up to
        // a bin each way and cancels in the sum.
        EXPECT_NEAR(r.dDjLeft, 5e-12 - bias, p.dPDFBinSize + 0.1e-12 + tilt);
        EXPECT_NEAR(r.dDjRight, 5e-12 - bias, p.dPDFBinSize + 0.1e-12 + tilt);
        if (rj_in == 0.0) {
            EXPECT_NEAR(f.rj, 1e-12, 0.15e-12);  // estimated from the tails
            EXPECT_GT(f.quality, 0.9);
        } else {
            EXPECT_NEAR(r.dTjLeft - r.dDjLeft, qt * rj_in, tol);
            EXPECT_NEAR(r.dTjRight - r.dDjRight, qt * rj_in, tol);
        }
        // The working sets carry the fit.
        const velk::FitSet& w = velk::Kept().working;
        EXPECT_EQ(w.distribution.ulNumQPoints + 1, w.pdf.ulNumPdfBins);
        EXPECT_EQ(w.distribution.dRjUsed, f.rj);
        EXPECT_EQ(w.distribution.adLeftLineX[1], r.dTjLeft);
        EXPECT_EQ(w.distribution.adRightLineQ[1], -7.03);
    }
}

// The tail-slope estimate of Rj where the tails are thin: end bins left out
// by the truncation still count into the tail's share (renormalised without
// them, the curve bends off at the cut and read about 0.7 sigma here), and
// bins far finer than the tail's spacing give a staircase whose steps carry
// the slope (its flat runs alone gave no slope at all).
TEST_F(Distribution, EstimatedRjOnThinTails) {
    const auto v = DualDiracSample(100000, 0.0, 1e-12, 11);
    struct Case {
        double bin;
        uint32_t min_count, rj_points;
        double lo, hi;  // the estimator's spread (simulated draws)
    } cases[] = {
        // 1.05 +- 0.09 per side at 1e5 values.
        {0.05e-12, 5, 10, 0.75e-12, 1.35e-12},
        // Six outermost values: 1.35 +- 0.67 on average.
        {1e-17, 0, 5, 0.0, 4e-12},
    };
    for (const Case& c : cases) {
        VelkGenCompParams p = FitParams(c.bin);
        p.ulRemoveBinsNumPoints = c.min_count;
        p.ulNumPointsToUseInRjFit = c.rj_points;
        p.ulNumPointsToUseInCdfFit = 10;
        const Fit f = RunFit(v, 0, p, 0.0);
        ASSERT_EQ(f.status, Velk_SUCCESS) << c.bin;
        EXPECT_GT(f.rj, c.lo) << c.bin;
        EXPECT_LT(f.rj, c.hi) << c.bin;
        EXPECT_NEAR(f.tj - f.dj, 2 * 7.03 * f.rj, 1e-12 * f.tj) << c.bin;
    }
}

// Bin widths against jitter: where the values fill fewer than three bins
// (the tail lines need two points each) the fit refuses with a message that
// names the cause; with three or more it fits.
TEST_F(Distribution, BinWidthAgainstJitterSpread) {
    struct Case {
        double sigma, bin;
        bool fits;
    } cases[] = {
        {0.1e-12, 0.05e-12, true}, {0.1e-12, 0.25e-12, true}, {0.1e-12, 1e-12, false},
        {0.1e-12, 4e-12, false},   {1e-12, 1e-12, true},      {1e-12, 2e-12, true},
        {1e-12, 20e-12, false},
    };
    for (const Case& c : cases) {
        const auto v = DualDiracSample(20000, 0.0, c.sigma, 2);
        const Fit f = RunFit(v, 0, FitParams(c.bin), c.sigma);
        if (c.fits) {
            EXPECT_EQ(f.status, Velk_SUCCESS) << c.sigma << " " << c.bin;
        } else {
            ASSERT_EQ(f.status, Velk_ERR_PARAM_RANGE) << c.sigma << " " << c.bin;
            EXPECT_NE(std::string(Velk_Status_Message(f.status)).find("dual-Dirac fit needs 3"),
                      std::string::npos)
                << Velk_Status_Message(f.status);
        }
    }
}

TEST_F(Distribution, GaussianOnlyHasNoDeterministicJitter) {
    const auto v = DualDiracSample(400000, 0.0, 2e-12, 5);
    const Fit f = RunFit(v, 0, FitParams(0.25e-12), 2e-12);
    ASSERT_EQ(f.status, Velk_SUCCESS);
    const double bias = 2 * 1.5 * 0.25e-12;  // as in DualDiracIdentities
    EXPECT_NEAR(f.dj, -bias, 0.3e-12);
    EXPECT_NEAR(f.tj, 2 * 7.03 * 2e-12 - bias, 0.3e-12);
}

TEST_F(Distribution, MetamorphicScalingAndShift) {
    // Dyadic values on a 2^-40 s grid: every step of the fit scales exactly.
    std::mt19937_64 rng(11);
    std::normal_distribution<double> g(0.0, 40.0);
    std::vector<double> v(100000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = std::ldexp(std::round(g(rng)) + (i % 2 ? 150 : -150), -40);
    VelkGenCompParams p = FitParams(std::ldexp(4.0, -40));
    const double rj = std::ldexp(40.0, -40);
    const Fit a = RunFit(v, 10, p, rj);
    ASSERT_EQ(a.status, Velk_SUCCESS);

    std::vector<double> v2(v);
    for (double& x : v2) x *= 2;
    p.dPDFBinSize *= 2;
    const Fit b = RunFit(v2, 10, p, 2 * rj);
    ASSERT_EQ(b.status, Velk_SUCCESS);
    EXPECT_EQ(b.dj, 2 * a.dj);
    EXPECT_EQ(b.tj, 2 * a.tj);
    EXPECT_EQ(b.results.dTjLeft, 2 * a.results.dTjLeft);
    EXPECT_EQ(b.results.dTjRight, 2 * a.results.dTjRight);
    EXPECT_EQ(b.results.dDjLeft, 2 * a.results.dDjLeft);
    EXPECT_EQ(b.results.dDjRight, 2 * a.results.dDjRight);

    p.dPDFBinSize /= 2;
    const double shift = 5 * p.dPDFBinSize;
    std::vector<double> v3(v);
    for (double& x : v3) x += shift;
    const Fit c = RunFit(v3, 10, p, rj);
    ASSERT_EQ(c.status, Velk_SUCCESS);
    EXPECT_DOUBLE_EQ(c.results.dTjLeft, a.results.dTjLeft - shift);
    EXPECT_DOUBLE_EQ(c.results.dTjRight, a.results.dTjRight + shift);
    EXPECT_DOUBLE_EQ(c.tj, a.tj);
    EXPECT_DOUBLE_EQ(c.dj, a.dj);
}

TEST_F(Distribution, DualDiracRefusalsWriteNothing) {
    const auto good = DualDiracSample(20000, 10e-12, 1e-12, 9);
    const std::vector<double> narrow = {0.0, 1e-13, 2e-13, 1e-13, 0.0};
    VelkGenCompParams p = FitParams(0.25e-12);
    VelkGenCompParams no_rj_points = p;
    no_rj_points.ulNumPointsToUseInRjFit = 0;
    VelkGenCompParams crowded = p;
    crowded.ulRemoveBinsNumPoints = 100000;  // no bin kept
    VelkGenCompParams thin = p;
    thin.ulRemoveBinsNumPoints = 2000;  // only the bins near the two peaks
    VelkGenCompParams coarse = p;
    coarse.dPDFBinSize = 10e-12;  // fewer than 3 kept bins
    struct Case {
        const char* what;
        const std::vector<double>* v;
        uint32_t trim;
        const VelkGenCompParams* p;
        double rj;
        VelkStatus status;
    } cases[] = {
        {"empty trimmed range", &good, 10000, &p, 1e-12, Velk_ERR_PARAM_RANGE},
        {"fewer than 3 bins", &narrow, 0, &p, 1e-12, Velk_ERR_PARAM_RANGE},
        {"empty kept range", &good, 0, &crowded, 1e-12, Velk_ERR_PARAM_RANGE},
        {"fewer than 3 kept bins", &good, 0, &coarse, 1e-12, Velk_ERR_PARAM_RANGE},
        {"Rj estimate without points", &good, 0, &no_rj_points, 0.0, Velk_ERR_PARAM_RANGE},
        {"negative Rj", &good, 0, &p, -1e-12, Velk_ERR_PARAM_RANGE},
        {"Rj not finite", &good, 0, &p, INFINITY, Velk_ERR_PARAM_RANGE},
    };
    (void)thin;
    for (const Case& c : cases) {
        VelkCompData results{};
        std::memset(&results, 0x5a, sizeof results);
        VelkCompData before;
        std::memcpy(&before, &results, sizeof results);
        double rj = c.rj, dj = 7, tj = 7;
        EXPECT_EQ(VelkFIT_DUAL_DIRAC(c.v->data(), uint32_t(c.v->size()), c.trim, *c.p, &rj, nullptr,
                                     &results, &dj, &tj),
                  c.status)
            << c.what;
        EXPECT_EQ(std::memcmp(&before, &results, sizeof results), 0) << c.what;
        EXPECT_EQ(dj, 7) << c.what;
        EXPECT_EQ(velk::Kept().working.pdf.hPdf, 0) << c.what;
        EXPECT_EQ(velk::HandlesInUse(), 0) << c.what;
    }
}

}  // namespace
