/* Reductions: extrema, sums, means and the sample standard deviation.
 * qmxStsNullPtrErr when any pointer is null (result pointers included), else
 * qmxStsSizeErr when len is below 1 (2 for the standard deviation), else 0.
 * Float data is summed in double whatever the hint. */
#ifndef QMX_STATS_H
#define QMX_STATS_H

#include <stdint.h>

#include "qmx/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Strict comparisons from src[0]: the first occurrence wins, NaN is never
 * chosen (a NaN in src[0] stays, index 0). */
QMX_API qmx_status qmx_min_max_f32(const float* src, int len, float* min, float* max);
QMX_API qmx_status qmx_min_max_f64(const double* src, int len, double* min, double* max);
QMX_API qmx_status qmx_min_max_index_f32(const float* src, int len, float* min, int* min_index,
                                         float* max, int* max_index);
QMX_API qmx_status qmx_min_max_index_f64(const double* src, int len, double* min, int* min_index,
                                         double* max, int* max_index);
QMX_API qmx_status qmx_max_s16(const int16_t* src, int len, int16_t* max);
QMX_API qmx_status qmx_sum_f32(const float* src, int len, float* sum, int hint);
QMX_API qmx_status qmx_sum_f64(const double* src, int len, double* sum);
/* The exact sum divided by 2^scale_factor, rounded half to even, saturated
 * to 32 bits; a negative factor multiplies. */
QMX_API qmx_status qmx_sum_s16_scaled(const int16_t* src, int len, int32_t* sum, int scale_factor);
QMX_API qmx_status qmx_sum_s32_scaled(const int32_t* src, int len, int32_t* sum, int scale_factor);
QMX_API qmx_status qmx_mean_f32(const float* src, int len, float* mean, int hint);
QMX_API qmx_status qmx_mean_f64(const double* src, int len, double* mean);
/* sqrt((n*sum(x^2) - sum(x)^2) / (n*(n-1))), 0 when the numerator is not
 * positive (NaN included); one pass, so a large mean cancels digits. */
QMX_API qmx_status qmx_std_dev_f32(const float* src, int len, float* std_dev, int hint);
QMX_API qmx_status qmx_std_dev_f64(const double* src, int len, double* std_dev);

#ifdef __cplusplus
}
#endif

#endif
