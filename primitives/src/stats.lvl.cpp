// Statistics: one wrapper per entry for the checks; kernels per build.
#include "qmx/detail/build.hpp"

#include <cmath>

#include "checks.hpp"
#include "loops.hpp"
#include "qmx/stats.h"

namespace qmx::QMX_BUILD {

namespace {

// Strict comparisons from src[0]: the first extreme wins and NaN never
// compares, so a NaN in src[0] stays as both results.
template <class T>
void extrema(const T* src, int len, T& min, int& min_index, T& max, int& max_index) {
    // Needs len >= 1, since src[0] seeds both results and both indices before any element is
    // compared.
    min = max = src[0];
    min_index = max_index = 0;
    // Starting at 0 compares src[0] with itself, which changes nothing. For {3, 1, 1, 5, 5} the
    // strict tests keep min 1 at index 1 and max 5 at index 3, the first of each tie.
    for (int i = 0; i < len; ++i) {
        if (src[i] < min) min = src[i], min_index = i;
        if (src[i] > max) max = src[i], max_index = i;
    }
}

template <class T>
qmx_status min_max(const T* src, int len, T* min, T* max) {
    if (auto st = check_args({src, min, max}, len)) return st;
    // One scratch int receives both indices; both writes land in it and it is then dropped.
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
    // The sum is widened to 128 bits so that adding the rounding bias to a sum near INT64_MAX, or
    // shifting left by up to 40 bits, cannot overflow before saturation.
    __int128 r = sum;
    if (sf > 0) {
        // odd is the low bit of the floor quotient, the parity that breaks ties. For sf = 1, 5
        // gives (5 + 1 - 1 + 0) >> 1 = 2 and 7 gives (7 + 1 - 1 + 1) >> 1 = 4, so 2.5 and 3.5 both
        // go to the even neighbour. -5 has floor -3 and odd 1, and (-5 + 1 - 1 + 1) >> 1 = -2.
        const __int128 odd = (r >> sf) & 1;
        r = (r + (__int128{1} << (sf - 1)) - 1 + odd) >> sf;
    } else {
        // With sf clamped to -40 the factor is at most 2^40, so the product with a 64-bit sum
        // still fits in 128 bits.
        r *= __int128{1} << -sf;
    }
    // Clamps to the int32 range: a sum of 3000000000 with sf 0 returns INT32_MAX.
    return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : std::int32_t(r);
}

double sample_std_dev(double sum, double sum_squares, int len) {
    const double n = len;
    // a is n times the sum of squared deviations. It is never negative in exact arithmetic but can
    // land at or below zero after cancellation in double, and then 0 is returned instead of a
    // root. For {1, 2, 3}, a = 3*14 - 36 = 6 and sqrt(6 / (3*2)) = 1.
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
qmx_status qmx_min_max_index_f64(const double* src, int len, double* min, int* min_index,
                                 double* max, int* max_index) {
    return min_max_index(src, len, min, min_index, max, max_index);
}

qmx_status qmx_max_s16(const std::int16_t* src, int len, std::int16_t* max) {
    if (auto st = check_args({src, max}, len)) return st;
    *max = loops::max_s16(src, len);
    return qmxStsNoErr;
}

namespace {
template <class T>
double sum_kernel(const T* s, int n) {
    // Both kernels return double whatever T is, so each caller rounds to T only once, at the end.
    return loops::sum<kSumLanes>(s, n, loops::Identity{});
}
template <class T>
double sum_squares_kernel(const T* s, int n) {
    return loops::sum<kSumLanes>(s, n, loops::Square{});
}

// Floats are summed in double and rounded once; the hint changes nothing.
template <class T>
qmx_status sum(const T* src, int len, T* out) {
    if (auto st = check_args({src, out}, len)) return st;
    *out = T(sum_kernel(src, len));
    return qmxStsNoErr;
}

template <class T>
qmx_status mean(const T* src, int len, T* out) {
    // The quotient is formed in double and only then rounded to T; float {1, 2} gives 3.0 / 2 =
    // 1.5.
    if (auto st = check_args({src, out}, len)) return st;
    *out = T(sum_kernel(src, len) / len);
    return qmxStsNoErr;
}

template <class T>
qmx_status std_dev(const T* src, int len, T* out) {
    // Unlike the other entries, this check passes a third argument, 2. The data is then read in
    // two passes, once for the sum and once for the squares.
    if (auto st = check_args({src, out}, len, 2)) return st;
    *out = T(sample_std_dev(sum_kernel(src, len), sum_squares_kernel(src, len), len));
    return qmxStsNoErr;
}
}  // namespace

// The hint is unnamed and ignored, so each float entry with a hint runs the same template as its
// double twin.
qmx_status qmx_sum_f32(const float* src, int len, float* out, int /*hint*/) {
    return sum(src, len, out);
}
qmx_status qmx_sum_f64(const double* src, int len, double* out) { return sum(src, len, out); }
qmx_status qmx_mean_f32(const float* src, int len, float* out, int /*hint*/) {
    return mean(src, len, out);
}
qmx_status qmx_mean_f64(const double* src, int len, double* out) { return mean(src, len, out); }
qmx_status qmx_std_dev_f32(const float* src, int len, float* out, int /*hint*/) {
    return std_dev(src, len, out);
}
qmx_status qmx_std_dev_f64(const double* src, int len, double* out) {
    return std_dev(src, len, out);
}

qmx_status qmx_sum_s16_scaled(const std::int16_t* src, int len, std::int32_t* sum,
                              int scale_factor) {
    if (auto st = check_args({src, sum}, len)) return st;
    *sum = scale_and_saturate(loops::sum_s16(src, len), scale_factor);
    return qmxStsNoErr;
}

qmx_status qmx_sum_s32_scaled(const std::int32_t* src, int len, std::int32_t* sum,
                              int scale_factor) {
    if (auto st = check_args({src, sum}, len)) return st;
    *sum = scale_and_saturate(loops::sum_s32(src, len), scale_factor);
    return qmxStsNoErr;
}

}  // namespace qmx::QMX_BUILD
