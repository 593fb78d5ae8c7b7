// Statistics: one wrapper per entry for the checks; kernels per build.
#include "level.hpp"

#include <cmath>

#include "checks.hpp"
#include "kernel_macros.hpp"
#include "qmx/stats.h"
#include "stats.kernels"

namespace qmx::QMX_LVL {

namespace {

// Strict comparisons from src[0]: the first extreme wins and NaN never
// compares, so a NaN in src[0] stays as both results.
template <class T>
void extrema(const T* src, int len, T& min, int& min_index, T& max, int& max_index) {
    min = max = src[0];
    min_index = max_index = 0;
    for (int i = 0; i < len; ++i) {
        if (src[i] < min) min = src[i], min_index = i;
        if (src[i] > max) max = src[i], max_index = i;
    }
}

template <class T>
qmx_status min_max(const T* src, int len, T* min, T* max) {
    if (auto st = check_args({src, min, max}, len)) return st;
    int ignored;
    extrema(src, len, *min, ignored, *max, ignored);
    return qmxStsNoErr;
}

template <class T>
qmx_status min_max_index(const T* src, int len, T* min, int* min_index, T* max, int* max_index) {
    if (auto st = check_args({src, min, min_index, max, max_index}, len)) return st;
    extrema(src, len, *min, *min_index, *max, *max_index);
    return qmxStsNoErr;
}

// S / 2^sf rounded half to even, or S * 2^-sf, saturated to 32 bits. The
// factor is clamped where the result no longer changes (|S| < 2^62).
std::int32_t scale_and_saturate(std::int64_t sum, int sf) {
    sf = sf < -40 ? -40 : sf > 63 ? 63 : sf;
    __int128 r = sum;
    if (sf > 0) {
        const __int128 odd = (r >> sf) & 1;
        r = (r + (__int128{1} << (sf - 1)) - 1 + odd) >> sf;
    } else {
        r *= __int128{1} << -sf;
    }
    return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : std::int32_t(r);
}

double std_dev(double sum, double sum_squares, int len) {
    const double n = len;
    const double a = n * sum_squares - sum * sum;
    return a > 0 ? std::sqrt(a / (n * (n - 1))) : 0.0;
}

}  // namespace

qmx_status qmx_min_max_f32(const float* src, int len, float* min, float* max) {
    return min_max(src, len, min, max);
}
qmx_status qmx_min_max_f64(const double* src, int len, double* min, double* max) {
    return min_max(src, len, min, max);
}
qmx_status qmx_min_max_index_f32(const float* src, int len, float* min, int* min_index, float* max,
                                 int* max_index) {
    return min_max_index(src, len, min, min_index, max, max_index);
}
qmx_status qmx_min_max_index_f64(const double* src, int len, double* min, int* min_index, double* max,
                                 int* max_index) {
    return min_max_index(src, len, min, min_index, max, max_index);
}

qmx_status qmx_max_s16(const std::int16_t* src, int len, std::int16_t* max) {
    if (auto st = check_args({src, max}, len)) return st;
    *max = kern::max_s16(src, len);
    return qmxStsNoErr;
}

// The hint changes nothing: floats are always summed in double.
qmx_status qmx_sum_f32(const float* src, int len, float* sum, int /*hint*/) {
    if (auto st = check_args({src, sum}, len)) return st;
    *sum = float(kern::sum_f32(src, len));
    return qmxStsNoErr;
}

qmx_status qmx_sum_f64(const double* src, int len, double* sum) {
    if (auto st = check_args({src, sum}, len)) return st;
    *sum = kern::sum_f64(src, len);
    return qmxStsNoErr;
}

qmx_status qmx_mean_f32(const float* src, int len, float* mean, int /*hint*/) {
    if (auto st = check_args({src, mean}, len)) return st;
    *mean = float(kern::sum_f32(src, len) / len);
    return qmxStsNoErr;
}

qmx_status qmx_mean_f64(const double* src, int len, double* mean) {
    if (auto st = check_args({src, mean}, len)) return st;
    *mean = kern::sum_f64(src, len) / len;
    return qmxStsNoErr;
}

qmx_status qmx_sum_s16_scaled(const std::int16_t* src, int len, std::int32_t* sum, int scale_factor) {
    if (auto st = check_args({src, sum}, len)) return st;
    *sum = scale_and_saturate(kern::sum_s16(src, len), scale_factor);
    return qmxStsNoErr;
}

qmx_status qmx_sum_s32_scaled(const std::int32_t* src, int len, std::int32_t* sum, int scale_factor) {
    if (auto st = check_args({src, sum}, len)) return st;
    *sum = scale_and_saturate(kern::sum_s32(src, len), scale_factor);
    return qmxStsNoErr;
}

qmx_status qmx_std_dev_f32(const float* src, int len, float* std_dev_out, int /*hint*/) {
    if (auto st = check_args({src, std_dev_out}, len, 2)) return st;
    *std_dev_out = float(std_dev(kern::sum_f32(src, len), kern::sum_squares_f32(src, len), len));
    return qmxStsNoErr;
}

qmx_status qmx_std_dev_f64(const double* src, int len, double* std_dev_out) {
    if (auto st = check_args({src, std_dev_out}, len, 2)) return st;
    *std_dev_out = std_dev(kern::sum_f64(src, len), kern::sum_squares_f64(src, len), len);
    return qmxStsNoErr;
}

}  // namespace qmx::QMX_LVL
