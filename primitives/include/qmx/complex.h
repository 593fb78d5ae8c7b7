/* Element-wise complex vector arithmetic and polar conversion. len counts
 * complex elements. Checks: qmxStsNullPtrErr, then qmxStsSizeErr for
 * len < 1, then value checks; except that add and subtract test len first,
 * and make_complex tests dst, len, then whether both parts are null.
 * Operand order: sub and div_c64 take the FIRST source as the one
 * subtracted and as the divisor. A complex constant is passed by value. */
#ifndef QMX_COMPLEX_H
#define QMX_COMPLEX_H

#include "qmx/core.h"

#ifdef __cplusplus
extern "C" {
#endif

QMX_API qmx_status qmx_add_c32(const qmx_complex32* src1, const qmx_complex32* src2,
                               qmx_complex32* dst, int len);
QMX_API qmx_status qmx_add_c64(const qmx_complex64* src1, const qmx_complex64* src2,
                               qmx_complex64* dst, int len);
QMX_API qmx_status qmx_add_inplace_c64(const qmx_complex64* src, qmx_complex64* srcdst, int len);
/* dst = src2 - src1 */
QMX_API qmx_status qmx_sub_c32(const qmx_complex32* src1, const qmx_complex32* src2,
                               qmx_complex32* dst, int len);
QMX_API qmx_status qmx_sub_c64(const qmx_complex64* src1, const qmx_complex64* src2,
                               qmx_complex64* dst, int len);
QMX_API qmx_status qmx_mul_c32(const qmx_complex32* src1, const qmx_complex32* src2,
                               qmx_complex32* dst, int len);
QMX_API qmx_status qmx_mul_c64(const qmx_complex64* src1, const qmx_complex64* src2,
                               qmx_complex64* dst, int len);
QMX_API qmx_status qmx_mul_inplace_c32(const qmx_complex32* src, qmx_complex32* srcdst, int len);
QMX_API qmx_status qmx_mul_inplace_c64(const qmx_complex64* src, qmx_complex64* srcdst, int len);
/* dst = src2 / src1. A zero divisor stores the negative quiet NaN in both
 * parts, processing continues and qmxStsDivByZero is returned at the end. */
QMX_API qmx_status qmx_div_c64(const qmx_complex64* src1, const qmx_complex64* src2,
                               qmx_complex64* dst, int len);
/* srcdst = srcdst / src, as above. */
QMX_API qmx_status qmx_div_inplace_c32(const qmx_complex32* src, qmx_complex32* srcdst, int len);
QMX_API qmx_status qmx_div_inplace_c64(const qmx_complex64* src, qmx_complex64* srcdst, int len);
QMX_API qmx_status qmx_add_const_inplace_c32(qmx_complex32 c, qmx_complex32* srcdst, int len);
QMX_API qmx_status qmx_add_const_inplace_c64(qmx_complex64 c, qmx_complex64* srcdst, int len);
QMX_API qmx_status qmx_mul_const_c64(const qmx_complex64* src, qmx_complex64 c, qmx_complex64* dst,
                                     int len);
QMX_API qmx_status qmx_mul_const_inplace_c32(qmx_complex32 c, qmx_complex32* srcdst, int len);
QMX_API qmx_status qmx_mul_const_inplace_c64(qmx_complex64 c, qmx_complex64* srcdst, int len);
/* Product with conj(c) / |c|^2 rounded to the element type;
 * qmxStsDivByZeroErr when both parts of c are zero. */
QMX_API qmx_status qmx_div_const_c64(const qmx_complex64* src, qmx_complex64 c, qmx_complex64* dst,
                                     int len);
QMX_API qmx_status qmx_div_const_inplace_c32(qmx_complex32 c, qmx_complex32* srcdst, int len);
/* |z| from a sum of squares in extended precision: no overflow or flush to
 * zero for any finite value whose magnitude is representable. */
QMX_API qmx_status qmx_magnitude_c32(const qmx_complex32* src, float* dst, int len);
QMX_API qmx_status qmx_magnitude_c64(const qmx_complex64* src, double* dst, int len);
/* Magnitudes, then phases atan2(im, re); both passes always run and the
 * first non-zero status is returned. */
QMX_API qmx_status qmx_to_polar_c32(const qmx_complex32* src, float* mag, float* phase, int len);
/* re = mag cos(phase), im = mag sin(phase). Elements in pairs use a fast
 * polynomial (about 6e-8 absolute); a lone last element, and phases beyond
 * the polynomial's range (|phase| >= 2^31 pi, infinities, NaN), use libm. */
QMX_API qmx_status qmx_from_polar_f32(const float* mag, const float* phase, float* re, float* im,
                                      int len);
/* A null part reads as +0. */
QMX_API qmx_status qmx_make_complex_f32(const float* re, const float* im, qmx_complex32* dst,
                                        int len);
QMX_API qmx_status qmx_make_complex_f64(const double* re, const double* im, qmx_complex64* dst,
                                        int len);
/* dst[len-1-i] = conj(src[i]); src and dst must not overlap. */
QMX_API qmx_status qmx_flip_conj_c32(const qmx_complex32* src, qmx_complex32* dst, int len);

#ifdef __cplusplus
}
#endif

#endif
