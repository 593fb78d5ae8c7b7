/*
 * Dense double matrix routines over byte-strided storage: a product with the second matrix
 * transposed, a matrix-vector product, a Cholesky factorisation and a solve with that factor. Each
 * entry checks pointers, sizes and strides, then passes a generic lambda to with_layout, which
 * picks the packed or strided view and a fixed or run-time size and calls it once. The solve
 * expects the factor as the factorisation leaves it, with reciprocal square roots on the diagonal.
 */
#include "qmx/detail/build.hpp"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

#include "qmx/matrix.h"

// Each operation has one algorithm in one template: `Packed` fixes the element
// stride at 8 bytes (contiguous rows) and `N` > 0 fixes the square size 3..6
// so the compiler emits straight-line code. Every instance computes the same
// sums in the same order, so all give the same results.

namespace qmx::QMX_BUILD {

namespace {

// View whose row and elem fields are byte strides: element (i, j) sits at i row + j elem bytes, so
// row 48 and elem 16 put (1, 2) at byte 80. Packed ignores elem and uses 8.
template <bool Packed, typename T>
struct Matrix {
    T* base;
    std::ptrdiff_t row, elem;
    T& operator()(int i, int j) const {
        using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
        Byte* p = reinterpret_cast<Byte*>(base) + i * row + j * (Packed ? std::ptrdiff_t{8} : elem);
        return *reinterpret_cast<T*>(p);
    }
};

// The same byte-offset view for a vector; Packed replaces stride with 8.
template <bool Packed, typename T>
struct Vector {
    T* base;
    std::ptrdiff_t stride;
    T& operator[](int i) const {
        using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
        Byte* p = reinterpret_cast<Byte*>(base) + i * (Packed ? std::ptrdiff_t{8} : stride);
        return *reinterpret_cast<T*>(p);
    }
};

// N = 0 selects the run-time size n; any other N replaces it with a constant.
template <int N>
constexpr int size_or(int n) {
    return N > 0 ? N : n;
}

// Accepts only positive multiples of 8 bytes, so a stride of 0, -8 or 12 makes the entry return
// qmxStsStrideMatrixErr.
bool strides_ok(std::initializer_list<int> strides) {
    for (int s : strides)
        if (s <= 0 || s % 8 != 0) return false;
    return true;
}

// Only element strides are passed here, so the packed path still handles padded rows; every
// element stride must be exactly 8.
bool all_packed(std::initializer_list<int> strides) {
    for (int s : strides)
        if (s != 8) return false;
    return true;
}

// Runs kernel.template operator()<Packed, N> with N = n for square sizes 3..6.
template <bool Packed, typename Kernel>
void with_size(bool square, int n, Kernel&& kernel) {
    // Non-square shapes and sizes outside 3..6 all run the N = 0 instance.
    if (square) {
        switch (n) {
            case 3: return kernel.template operator()<Packed, 3>();
            case 4: return kernel.template operator()<Packed, 4>();
            case 5: return kernel.template operator()<Packed, 5>();
            case 6: return kernel.template operator()<Packed, 6>();
            default: break;
        }
    }
    kernel.template operator()<Packed, 0>();
}

template <typename Kernel>
void with_layout(bool packed, bool square, int n, Kernel&& kernel) {
    if (packed)
        with_size<true>(square, n, kernel);
    else
        with_size<false>(square, n, kernel);
}

}  // namespace

// D(i, j) is row i of A dotted with row j of B, giving an aHeight by bHeight result: A 2x3 and B
// 4x3 give D 2x4.
qmx_status qmx_mat_mul_transposed_f64(const double* a, int aRowStride, int aElemStride, int aWidth,
                                      int aHeight, const double* b, int bRowStride, int bElemStride,
                                      int bWidth, int bHeight, double* dst, int dRowStride,
                                      int dElemStride) {
    if (!a || !b || !dst) return qmxStsNullPtrErr;
    if (aHeight < 1 || aWidth < 1 || bWidth < 1 || bHeight < 1) return qmxStsSizeErr;
    if (aWidth != bWidth) return qmxStsSizeMatchMatrixErr;
    if (!strides_ok({aRowStride, aElemStride, bRowStride, bElemStride, dRowStride, dElemStride}))
        return qmxStsStrideMatrixErr;
    // One N stands for the width and both heights, so all three have to match.
    const bool square = aWidth == aHeight && bHeight == aHeight;
    with_layout(all_packed({aElemStride, bElemStride, dElemStride}), square, aWidth,
                [&]<bool Packed, int N>() {
                    const Matrix<Packed, const double> A{a, aRowStride, aElemStride};
                    const Matrix<Packed, const double> B{b, bRowStride, bElemStride};
                    const Matrix<Packed, double> D{dst, dRowStride, dElemStride};
                    const int w = size_or<N>(aWidth), ha = size_or<N>(aHeight),
                              hb = size_or<N>(bHeight);
                    for (int i = 0; i < ha; ++i)
                        for (int j = 0; j < hb; ++j) {
                            double s = A(i, 0) * B(j, 0);
                            for (int k = 1; k < w; ++k) s += A(i, k) * B(j, k);
                            D(i, j) = s;
                        }
                });
    return qmxStsNoErr;
}

// dst[i] is row i of M dotted with v, so dst receives mHeight values.
qmx_status qmx_mat_mul_vec_f64(const double* m, int mRowStride, int mElemStride, int mWidth,
                               int mHeight, const double* v, int vStride, int vLen, double* dst,
                               int dStride) {
    if (!m || !v || !dst) return qmxStsNullPtrErr;
    if (vLen < 1 || mWidth < 1 || mHeight < 1) return qmxStsSizeErr;
    if (mWidth != vLen) return qmxStsSizeMatchMatrixErr;
    if (!strides_ok({mRowStride, mElemStride, vStride, dStride})) return qmxStsStrideMatrixErr;
    with_layout(all_packed({mElemStride, vStride, dStride}), mWidth == mHeight, mWidth,
                [&]<bool Packed, int N>() {
                    const Matrix<Packed, const double> M{m, mRowStride, mElemStride};
                    const Vector<Packed, const double> V{v, vStride};
                    const Vector<Packed, double> D{dst, dStride};
                    const int w = size_or<N>(mWidth), h = size_or<N>(mHeight);
                    for (int i = 0; i < h; ++i) {
                        double s = M(i, 0) * V[0];
                        for (int j = 1; j < w; ++j) s += M(i, j) * V[j];
                        D[i] = s;
                    }
                });
    return qmxStsNoErr;
}

// Builds the lower-triangular L with A = L L^T, reading only A's lower triangle, writing only L's,
// and storing 1/L(i,i) on the diagonal. For A = [[4, 2], [2, 3]]: L(0,0) = 1/2, L(1,0) = 2 * 1/2 =
// 1, t = 3 - 1 = 2, L(1,1) = 1/sqrt 2.
qmx_status qmx_cholesky_decompose_f64(const double* a, int aRowStride, int aElemStride, double* l,
                                      int lRowStride, int lElemStride, int n) {
    if (!a || !l) return qmxStsNullPtrErr;
    if (n < 1) return qmxStsSizeErr;
    if (!strides_ok({aRowStride, aElemStride, lRowStride, lElemStride}))
        return qmxStsStrideMatrixErr;
    qmx_status st = qmxStsNoErr;
    with_layout(all_packed({aElemStride, lElemStride}), true, n, [&]<bool Packed, int N>() {
        const Matrix<Packed, const double> A{a, aRowStride, aElemStride};
        const Matrix<Packed, double> L{l, lRowStride, lElemStride};
        const int size = size_or<N>(n);
        for (int i = 0; i < size; ++i) {
            for (int j = 0; j < i; ++j) {
                double s = A(i, j);
                for (int k = 0; k < j; ++k) s -= L(i, k) * L(j, k);
                L(i, j) = s * L(j, j);  // the stored 1/L[j][j]
            }
            double t = A(i, i);
            for (int k = 0; k < i; ++k) t -= L(i, k) * L(i, k);
            // A NaN pivot passes on purpose: the NaNs then show in the factor.
            if (t <= 0.0) {
                // Rows before i stay written and row i partly so; the return only leaves the
                // lambda, and st carries the failure out.
                st = qmxStsNotPosDefErr;
                return;
            }
            L(i, i) = 1.0 / std::sqrt(t);
        }
    });
    return st;
}

// Solves A x = b from the factor: forward substitution L y = b into x, then back substitution L^T
// x = y in place, both multiplying by the stored reciprocal diagonal. With the factor above and b
// = [2, 3]: y = [1, sqrt 2], then x = [0, 1].
qmx_status qmx_cholesky_solve_f64(const double* l, int lRowStride, int lElemStride, const double* b,
                                  int bStride, double* x, int xStride, int n) {
    if (!l || !b || !x) return qmxStsNullPtrErr;
    if (n < 1) return qmxStsSizeErr;
    if (!strides_ok({lRowStride, lElemStride, bStride, xStride})) return qmxStsStrideMatrixErr;
    with_layout(all_packed({lElemStride, bStride, xStride}), true, n, [&]<bool Packed, int N>() {
        const Matrix<Packed, const double> L{l, lRowStride, lElemStride};
        const Vector<Packed, const double> B{b, bStride};
        const Vector<Packed, double> X{x, xStride};
        const int size = size_or<N>(n);
        for (int i = 0; i < size; ++i) {
            double s = B[i];
            for (int j = 0; j < i; ++j) s -= L(i, j) * X[j];
            X[i] = s * L(i, i);
        }
        for (int i = size - 1; i >= 0; --i) {
            double s = X[i];
            // L(j, i) walks column i below the diagonal, which is row i of L^T.
            for (int j = size - 1; j > i; --j) s -= L(j, i) * X[j];
            X[i] = s * L(i, i);
        }
    });
    return qmxStsNoErr;
}

}  // namespace qmx::QMX_BUILD
