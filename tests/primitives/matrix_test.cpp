// Small matrices: closed forms, failure cases, strided against packed, and
// random SPD systems against a long-double solve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "qmx/detail/dispatch.hpp"
#include "qmx/matrix.h"

// Declares the per-level builds of the decomposition, so QMX_LEVEL_TABLE below can list them and
// the test can call each build directly.
QMX_DECLARE_BUILDS(qmx_status, qmx_cholesky_decompose_f64,
                   (const double* a, int aRowStride, int aElemStride, double* l, int lRowStride,
                    int lElemStride, int n),
                   ())

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A = [[4,2],[2,3]] with byte strides: 16 per row, 8 per element. The diagonal of the factor is
// stored as reciprocals: 1/sqrt(4) = 0.5 and 1/sqrt(3 - 1*1) = 1/sqrt(2). The off-diagonal is 2/2
// = 1.
TEST(Matrix, CholeskyOfTwoByTwoAndItsSolve) {
    const double a[4] = {4, 2, 2, 3};
    double l[4] = {kNan, -7, kNan, kNan};
    ASSERT_EQ(qmx_cholesky_decompose_f64(a, 16, 8, l, 16, 8, 2), qmxStsNoErr);
    EXPECT_EQ(l[0], 0.5);
    EXPECT_EQ(l[1], -7);  // above the diagonal: untouched
    EXPECT_EQ(l[2], 1.0);
    EXPECT_DOUBLE_EQ(l[3], 1 / std::sqrt(2.0));
    const double b[2] = {2, 1};
    double x[2];
    // With b = (2,1), x = (0.5, 0), since 4*0.5 = 2 and 2*0.5 = 1.
    ASSERT_EQ(qmx_cholesky_solve_f64(l, 16, 8, b, 8, x, 8, 2), qmxStsNoErr);
    EXPECT_DOUBLE_EQ(x[0], 0.5);
    EXPECT_NEAR(x[1], 0.0, 1e-15);
}

TEST(Matrix, NotPositiveDefiniteStopsAtThePivot) {
    // L00 = 1 and L10 = 2/1 = 2, so the second pivot is 4 - 2*2 = 0, which fails.
    const double singular[4] = {1, 2, 2, 4};
    double l[4] = {-1, -1, -1, -1};
    EXPECT_EQ(qmx_cholesky_decompose_f64(singular, 16, 8, l, 16, 8, 2), qmxStsNotPosDefErr);
    EXPECT_EQ(l[0], 1.0);
    EXPECT_EQ(l[2], 2.0);
    EXPECT_EQ(l[3], -1.0);  // the failing diagonal is not written
    // In a 1x1 matrix a negative, zero or negative-zero pivot fails and leaves the output as it
    // was.
    for (double v : {-1.0, 0.0, -0.0}) {
        double one = -5;
        EXPECT_EQ(qmx_cholesky_decompose_f64(&v, 8, 8, &one, 8, 8, 1), qmxStsNotPosDefErr);
        EXPECT_EQ(one, -5);
    }
    // A NaN pivot is not ordered: it passes and shows in the factor.
    double nan_pivot = kNan, out = 0;
    EXPECT_EQ(qmx_cholesky_decompose_f64(&nan_pivot, 8, 8, &out, 8, 8, 1), qmxStsNoErr);
    EXPECT_TRUE(std::isnan(out));
    // The smallest positive pivot passes.
    double tiny = 5e-324;
    EXPECT_EQ(qmx_cholesky_decompose_f64(&tiny, 8, 8, &out, 8, 8, 1), qmxStsNoErr);
}

// Every call shares the zeroed m, and the last loop checks that no failing call wrote to it.
// Matrix arguments read as pointer, row stride and element stride in bytes, then width and height.
TEST(Matrix, ArgumentChecksInTheirOrder) {
    double m[20] = {};
    double* p = m;
    // mat_mul_transposed: null, size, size match, stride.
    EXPECT_EQ(qmx_mat_mul_transposed_f64(nullptr, 80, 8, 0, 0, p, 80, 8, 10, 2, p, 16, 8),
              qmxStsNullPtrErr);
    // A height of 0 is a size error.
    EXPECT_EQ(qmx_mat_mul_transposed_f64(p, 80, 8, 10, 0, p, 80, 8, 10, 2, p, 16, 8),
              qmxStsSizeErr);
    // B's width 9 against A's 10 is a size mismatch.
    EXPECT_EQ(qmx_mat_mul_transposed_f64(p, 80, 8, 10, 2, p, 80, 8, 9, 2, p, 16, 8),
              qmxStsSizeMatchMatrixErr);
    // The size mismatch is reported ahead of the too-small output row stride.
    EXPECT_EQ(qmx_mat_mul_transposed_f64(p, 80, 8, 10, 2, p, 80, 8, 9, 2, p, 12, 8),
              qmxStsSizeMatchMatrixErr);
    // A 12-byte output row cannot hold two 8-byte elements.
    EXPECT_EQ(qmx_mat_mul_transposed_f64(p, 80, 8, 10, 2, p, 80, 8, 10, 2, p, 12, 8),
              qmxStsStrideMatrixErr);
    // A zero element stride is rejected like a short row.
    EXPECT_EQ(qmx_mat_mul_transposed_f64(p, 80, 0, 10, 2, p, 80, 8, 10, 2, p, 16, 8),
              qmxStsStrideMatrixErr);
    // mat_mul_vec
    EXPECT_EQ(qmx_mat_mul_vec_f64(p, 80, 8, 10, 2, nullptr, 8, 10, p, 8), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_mat_mul_vec_f64(p, 80, 8, 10, 2, p, 8, 0, p, 8), qmxStsSizeErr);
    // The vector length must equal the matrix width.
    EXPECT_EQ(qmx_mat_mul_vec_f64(p, 80, 8, 10, 2, p, 8, 9, p, 8), qmxStsSizeMatchMatrixErr);
    EXPECT_EQ(qmx_mat_mul_vec_f64(p, 80, 8, 10, 2, p, -8, 10, p, 8), qmxStsStrideMatrixErr);
    // Cholesky
    EXPECT_EQ(qmx_cholesky_decompose_f64(p, 16, 8, nullptr, 16, 8, 0), qmxStsNullPtrErr);
    // The null check comes before the check on n = 0.
    EXPECT_EQ(qmx_cholesky_decompose_f64(p, 16, 8, p, 16, 8, 0), qmxStsSizeErr);
    EXPECT_EQ(qmx_cholesky_decompose_f64(p, 16, 8, p, 20, 8, 2), qmxStsStrideMatrixErr);
    EXPECT_EQ(qmx_cholesky_solve_f64(p, 16, 8, nullptr, 8, p, 8, 2), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_cholesky_solve_f64(p, 16, 8, p, 8, p, 8, -1), qmxStsSizeErr);
    // An 8-byte element cannot fit a 4-byte stride in x.
    EXPECT_EQ(qmx_cholesky_solve_f64(p, 16, 8, p, 8, p, 4, 2), qmxStsStrideMatrixErr);
    for (double v : m) EXPECT_EQ(v, 0.0);  // nothing written on an error
}

// A random SPD matrix B B^T + n I, row-major and packed.
std::vector<double> random_spd(int n, std::mt19937_64& rng) {
    // B B^T is positive semidefinite, so adding n on the diagonal puts every eigenvalue at or
    // above n. Each entry is summed in long double and rounded once.
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> b(n * n), a(n * n);
    for (auto& v : b) v = u(rng);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            long double s = i == j ? n : 0;
            for (int k = 0; k < n; ++k) s += static_cast<long double>(b[i * n + k]) * b[j * n + k];
            a[i * n + j] = static_cast<double>(s);
        }
    return a;
}

// Gaussian elimination with partial pivoting in long double.
std::vector<long double> solve_long_double(std::vector<double> a_in, std::vector<double> b_in,
                                           int n) {
    std::vector<long double> a(a_in.begin(), a_in.end()), b(b_in.begin(), b_in.end());
    // Partial pivoting takes the largest magnitude in column c from row c down, and the row swap
    // covers b too.
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
        for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
        std::swap(b[c], b[p]);
        for (int r = c + 1; r < n; ++r) {
            const long double f = a[r * n + c] / a[c * n + c];
            for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    // Back substitution on the upper triangle left by elimination.
    for (int r = n - 1; r >= 0; --r) {
        for (int k = r + 1; k < n; ++k) b[r] -= a[r * n + k] * b[k];
        b[r] /= a[r * n + r];
    }
    return b;
}

TEST(Matrix, RandomSpdSystemsMatchLongDoubleSolve) {
    // Fixed seed: a failure repeats on every run.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int n = 1; n <= 8; ++n) {
        for (int trial = 0; trial < 20; ++trial) {
            const auto a = random_spd(n, rng);
            std::vector<double> b(n), x(n), l(n * n, kNan);
            for (auto& v : b) v = u(rng);
            // Packed rows: n doubles, 8n bytes.
            const int row = 8 * n;
            ASSERT_EQ(qmx_cholesky_decompose_f64(a.data(), row, 8, l.data(), row, 8, n),
                      qmxStsNoErr);
            ASSERT_EQ(qmx_cholesky_solve_f64(l.data(), row, 8, b.data(), 8, x.data(), 8, n),
                      qmxStsNoErr);
            const auto want = solve_long_double(a, b, n);
            long double norm = 0;
            // The tolerance scales with the largest solution component.
            for (auto v : want) norm = std::max(norm, std::fabs(v));
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(x[i], static_cast<double>(want[i]), 1e-13 * static_cast<double>(norm))
                    << "n " << n << " i " << i;
        }
    }
}

// Copies a row-major n x m matrix into a layout with 16-byte element steps
// and padded rows.
std::vector<double> spread(const std::vector<double>& a, int rows, int cols) {
    // Each row is 2*cols+3 doubles, and elements sit at even offsets. Every gap and the three pad
    // doubles are NaN, so reading one would spoil the result. For cols = 4, rows are 11 doubles,
    // 88 bytes, matching rs = 8*(2m+3).
    std::vector<double> s(rows * (2 * cols + 3), kNan);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) s[i * (2 * cols + 3) + 2 * j] = a[i * cols + j];
    return s;
}

TEST(Matrix, StridedKernelsGiveThePackedResultsBitForBit) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n = 1; n <= 8; ++n) {
        const int m = n + 2;  // a non-square product too
        std::vector<double> a(n * m), b(n * m), v(m);
        for (auto& x : a) x = u(rng);
        for (auto& x : b) x = u(rng);
        for (auto& x : v) x = u(rng);
        const auto as = spread(a, n, m), bs = spread(b, n, m), vs = spread(v, 1, m);
        const int rs = 8 * (2 * m + 3);
        for (int sq = 0; sq < 2; ++sq) {
            // In the square pass the n x m sources are read as n x n.
            const int w = sq ? n : m;  // square: use the first n columns only
            // ps and qs are sized for 16-byte element steps in the output.
            std::vector<double> p(n * n), ps(n * (2 * n + 3)), q(n), qs(2 * n);
            ASSERT_EQ(qmx_mat_mul_transposed_f64(a.data(), 8 * m, 8, w, n, b.data(), 8 * m, 8, w, n,
                                                 p.data(), 8 * n, 8),
                      qmxStsNoErr);
            ASSERT_EQ(qmx_mat_mul_transposed_f64(as.data(), rs, 16, w, n, bs.data(), rs, 16, w, n,
                                                 ps.data(), 8 * (2 * n + 3), 16),
                      qmxStsNoErr);
            ASSERT_EQ(qmx_mat_mul_vec_f64(a.data(), 8 * m, 8, w, n, v.data(), 8, w, q.data(), 8),
                      qmxStsNoErr);
            ASSERT_EQ(qmx_mat_mul_vec_f64(as.data(), rs, 16, w, n, vs.data(), 16, w, qs.data(), 16),
                      qmxStsNoErr);
            for (int i = 0; i < n; ++i) {
                long double want = 0;
                for (int k = 0; k < w; ++k) want += static_cast<long double>(a[i * m + k]) * v[k];
                EXPECT_NEAR(q[i], static_cast<double>(want), 1e-14);
                // Layout must not change a single bit: the strided and packed results are compared
                // exactly.
                EXPECT_EQ(q[i], qs[2 * i]);
                for (int j = 0; j < n; ++j) EXPECT_EQ(p[i * n + j], ps[i * (2 * n + 3) + 2 * j]);
            }
        }
        // Decompose and solve, packed against strided, in place (L = A, x = b).
        const auto spd = random_spd(n, rng);
        std::vector<double> l = spd, ls = spread(spd, n, n), rhs(n),
                            xs = spread(std::vector<double>(n, 0.0), 1, n);
        for (int i = 0; i < n; ++i) xs[2 * i] = rhs[i] = u(rng);
        const int lrs = 8 * (2 * n + 3);
        // l takes level 0's factor when that build comes up, and every build's in-place output
        // must equal l element for element.
        for (auto decompose : QMX_LEVEL_TABLE(qmx_cholesky_decompose_f64)) {
            std::vector<double> lv = spd;
            ASSERT_EQ(decompose(lv.data(), 8 * n, 8, lv.data(), 8 * n, 8, n), qmxStsNoErr);
            if (decompose == qmx::l0::qmx_cholesky_decompose_f64) l = lv;
            for (int i = 0; i < n * n; ++i) ASSERT_EQ(lv[i], l[i]);
        }
        // The dispatched entry factors the spread copy in place.
        ASSERT_EQ(qmx_cholesky_decompose_f64(ls.data(), lrs, 16, ls.data(), lrs, 16, n),
                  qmxStsNoErr);
        // The solve runs in place, with b overwritten by x.
        ASSERT_EQ(qmx_cholesky_solve_f64(l.data(), 8 * n, 8, rhs.data(), 8, rhs.data(), 8, n),
                  qmxStsNoErr);
        ASSERT_EQ(qmx_cholesky_solve_f64(ls.data(), lrs, 16, xs.data(), 16, xs.data(), 16, n),
                  qmxStsNoErr);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(rhs[i], xs[2 * i]);
            // Only the lower triangle is compared, since the upper part of an in-place factor
            // keeps its input values.
            for (int j = 0; j <= i; ++j) EXPECT_EQ(l[i * n + j], ls[i * (2 * n + 3) + 2 * j]);
        }
    }
}

// NaN written over the upper triangle must leave the factor unchanged, so only the lower triangle
// of A is read.
TEST(Matrix, UpperTriangleOfTheInputIsNotRead) {
    std::mt19937_64 rng(9);
    auto a = random_spd(5, rng);
    std::vector<double> l1(25), l2(25);
    ASSERT_EQ(qmx_cholesky_decompose_f64(a.data(), 40, 8, l1.data(), 40, 8, 5), qmxStsNoErr);
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j) a[i * 5 + j] = kNan;
    ASSERT_EQ(qmx_cholesky_decompose_f64(a.data(), 40, 8, l2.data(), 40, 8, 5), qmxStsNoErr);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j <= i; ++j) EXPECT_EQ(l1[i * 5 + j], l2[i * 5 + j]);
}

// The analysis library's use: a straight line through ten points by the
// normal equations, with its strides.
TEST(Matrix, TenPointsOnALineGiveTheIntercept) {
    // Row 0 is all ones and row 1 holds the abscissas, so D D^T and D y form the normal equations
    // for intercept and slope.
    double design[2][10], y[10];
    for (int k = 0; k < 10; ++k) {
        design[0][k] = 1.0;
        design[1][k] = 1e-10 * (3 + 1.5 * k);  // abscissas in seconds
        y[k] = 0.125 - 2.5e8 * design[1][k];
    }
    double g[2][2], r[2], x[2];
    // G = D D^T with 10-wide rows at an 80-byte stride. G00 = 10, while G11 is about 1.1e-17.
    ASSERT_EQ(qmx_mat_mul_transposed_f64(&design[0][0], 80, 8, 10, 2, &design[0][0], 80, 8, 10, 2,
                                         &g[0][0], 16, 8),
              qmxStsNoErr);
    ASSERT_EQ(qmx_mat_mul_vec_f64(&design[0][0], 80, 8, 10, 2, y, 8, 10, r, 8), qmxStsNoErr);
    // The factor overwrites G in place.
    ASSERT_EQ(qmx_cholesky_decompose_f64(&g[0][0], 16, 8, &g[0][0], 16, 8, 2), qmxStsNoErr);
    ASSERT_EQ(qmx_cholesky_solve_f64(&g[0][0], 16, 8, r, 8, x, 8, 2), qmxStsNoErr);
    EXPECT_NEAR(x[0], 0.125, 1e-12);
    // The slope gets a relative tolerance, since abscissas near 1e-10 make G badly scaled.
    EXPECT_NEAR(x[1], -2.5e8, 2.5e8 * 1e-6);
}

}  // namespace
