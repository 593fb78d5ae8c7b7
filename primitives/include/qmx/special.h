/* Element-wise special functions. Special elements never stop the loop: each
 * gets a defined value and the call returns a positive warning. src and dst
 * may be the same array. */
#ifndef QMX_SPECIAL_H
#define QMX_SPECIAL_H

#include "qmx/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Natural logarithm in place. +0 gives -inf, anything with the sign bit set
 * (-0 included) the NaN 0xFFF8000000000000, a positive quiet NaN
 * 0x7FF8000000000000. Null first (-8), then len < 1 (-6). Warning of the
 * first special element met: qmxStsLnZeroArg or qmxStsLnNegArg. */
QMX_API qmx_status qmx_ln_inplace_f64(double* srcdst, int len);

/* Base-10 logarithm, within 1 ulp of the correctly rounded value (the same
 * value except in rare cases). len < 1 first (-6), then null (-8). Zero gives
 * -inf (qmxStsSingularity), a negative value or -inf NaN (qmxStsDomain); the
 * last special element met decides the warning. Round-to-nearest whatever
 * the caller's mode, which is restored. */
QMX_API qmx_status qmx_log10_f32(const float* src, float* dst, int len);

/* Inverse error function, correctly rounded except in rare hard cases, odd
 * bit for bit. +-1 gives +-inf (qmxStsSingularity), |x| > 1 and +-inf NaN
 * (qmxStsDomain), NaN passes quieted. Checks and modes as qmx_log10_f32. */
QMX_API qmx_status qmx_erf_inv_f64(const double* src, double* dst, int len);

#ifdef __cplusplus
}
#endif

#endif
