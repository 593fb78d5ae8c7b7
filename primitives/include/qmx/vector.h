/* Element-wise real vector arithmetic, copy, fill and conversion.
 * Every entry returns qmxStsNullPtrErr when a pointer is null, else
 * qmxStsSizeErr when len < 1 (or the byte count exceeds INT32_MAX), else 0
 * after writing all len results; nothing is written on an error.
 * Two-source subtraction: the FIRST source is the one subtracted. Special
 * constants (compared with ==, so -0 counts as 0; NaN is never special):
 * multiplying by 1 or adding 0 in place leaves the data untouched, the
 * out-of-place forms copy bit for bit, multiplying by 0 stores +0. */
#ifndef QMX_VECTOR_H
#define QMX_VECTOR_H

#include "qmx/core.h"

#ifdef __cplusplus
extern "C" {
#endif

QMX_API qmx_status qmx_add_f32(const float* src1, const float* src2, float* dst, int len);
QMX_API qmx_status qmx_add_inplace_f32(const float* src, float* srcdst, int len);
QMX_API qmx_status qmx_add_inplace_f64(const double* src, double* srcdst, int len);
/* dst = src2 - src1 */
QMX_API qmx_status qmx_sub_f32(const float* src1, const float* src2, float* dst, int len);
QMX_API qmx_status qmx_sub_f64(const double* src1, const double* src2, double* dst, int len);
QMX_API qmx_status qmx_sub_inplace_f32(const float* src, float* srcdst, int len);
QMX_API qmx_status qmx_mul_f64(const double* src1, const double* src2, double* dst, int len);
QMX_API qmx_status qmx_square_f64(const double* src, double* dst, int len);
QMX_API qmx_status qmx_add_const_inplace_f64(double val, double* srcdst, int len);
QMX_API qmx_status qmx_sub_const_f64(const double* src, double val, double* dst, int len);
QMX_API qmx_status qmx_sub_const_inplace_f32(float val, float* srcdst, int len);
QMX_API qmx_status qmx_sub_const_inplace_f64(double val, double* srcdst, int len);
/* dst = val - src */
QMX_API qmx_status qmx_sub_rev_const_f64(const double* src, double val, double* dst, int len);
QMX_API qmx_status qmx_mul_const_f32(const float* src, float val, float* dst, int len);
QMX_API qmx_status qmx_mul_const_f64(const double* src, double val, double* dst, int len);
QMX_API qmx_status qmx_mul_const_inplace_f32(float val, float* srcdst, int len);
QMX_API qmx_status qmx_mul_const_inplace_f64(double val, double* srcdst, int len);
/* Multiplies by 1/val rounded to the element type; val == 0 gives
 * qmxStsDivByZeroErr with nothing written. */
QMX_API qmx_status qmx_div_const_inplace_f32(float val, float* srcdst, int len);
QMX_API qmx_status qmx_div_const_inplace_f64(double val, double* srcdst, int len);
/* Stores val's bit pattern, NaN payloads included. */
QMX_API qmx_status qmx_fill_f32(float val, float* dst, int len);
QMX_API qmx_status qmx_fill_f64(double val, double* dst, int len);
/* src may equal dst; other overlaps are outside the contract. */
QMX_API qmx_status qmx_copy_f32(const float* src, float* dst, int len);
QMX_API qmx_status qmx_copy_f64(const double* src, double* dst, int len);
QMX_API qmx_status qmx_copy_c64(const qmx_complex64* src, qmx_complex64* dst, int len);
QMX_API qmx_status qmx_convert_f32_f64(const float* src, double* dst, int len);
/* Rounds to float; beyond the float range clamps to +-3.4028235e38, NaN passes. */
QMX_API qmx_status qmx_convert_f64_f32(const double* src, float* dst, int len);
/* dst[i] = offset + slope * i in double; no element depends on another. */
QMX_API qmx_status qmx_ramp_f64(double* dst, int len, float offset, float slope);

#ifdef __cplusplus
}
#endif

#endif
