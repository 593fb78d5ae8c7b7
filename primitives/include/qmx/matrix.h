/* Small dense double matrices addressed through byte strides: element (i, j)
 * at base + i*rowStride + j*elemStride, vector element i at base + i*stride.
 * Every stride must be a positive multiple of 8 (qmxStsStrideMatrixErr).
 * Checks: null pointers (-8), sizes below 1 (-6), mismatched sizes (-204),
 * strides (-182); nothing is written on an error. */
#ifndef QMX_MATRIX_H
#define QMX_MATRIX_H

#include "qmx/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* dst (aHeight x bHeight): dst[i][j] = sum_k A[i][k] B[j][k]; aWidth == bWidth. */
QMX_API qmx_status qmx_mat_mul_transposed_f64(const double* a, int aRowStride, int aElemStride,
                                              int aWidth, int aHeight, const double* b,
                                              int bRowStride, int bElemStride, int bWidth,
                                              int bHeight, double* dst, int dRowStride,
                                              int dElemStride);

/* dst (mHeight values): dst[i] = sum_j M[i][j] v[j]; mWidth == vLen. */
QMX_API qmx_status qmx_mat_mul_vec_f64(const double* m, int mRowStride, int mElemStride, int mWidth,
                                       int mHeight, const double* v, int vStride, int vLen,
                                       double* dst, int dStride);

/* Cholesky factor of the symmetric positive-definite n x n matrix A (only its
 * lower triangle is read) into L: below the diagonal L[i][j], on it
 * 1/L[i][i]; above it nothing is read or written. A pivot that is not
 * positive gives qmxStsNotPosDefErr with rows 0..i-1 and the off-diagonal
 * entries of row i written. L may be A. */
QMX_API qmx_status qmx_cholesky_decompose_f64(const double* a, int aRowStride, int aElemStride,
                                              double* l, int lRowStride, int lElemStride, int n);

/* x with A x = b from the factor above; x may be b. */
QMX_API qmx_status qmx_cholesky_solve_f64(const double* l, int lRowStride, int lElemStride,
                                          const double* b, int bStride, double* x, int xStride,
                                          int n);

#ifdef __cplusplus
}
#endif

#endif
