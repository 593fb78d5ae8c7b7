/*
 * Scalar loops for elementwise arithmetic, type conversion, complex arithmetic and reductions over
 * arrays of n elements. Each function reads inputs and writes outputs through raw pointers without
 * bounds or null checks, so callers supply buffers of at least n elements. The reductions return
 * their value or write it through out-pointers. No state is shared, and the functions may be
 * called in any order.
 */
#include "reference.hpp"

#include <cmath>

namespace reference {

void add_f32(const float* a, const float* b, float* d, int n) {
    for (int i = 0; i < n; ++i) d[i] = a[i] + b[i];
}
void sub_f64(const double* a, const double* b, double* d, int n) {
    // Operand order is b minus a: a = {1} and b = {4} give d = {3}.
    for (int i = 0; i < n; ++i) d[i] = b[i] - a[i];
}
void mul_f64(const double* a, const double* b, double* d, int n) {
    for (int i = 0; i < n; ++i) d[i] = a[i] * b[i];
}
void add_inplace_f32(const float* s, float* sd, int n) {
    for (int i = 0; i < n; ++i) sd[i] += s[i];
}
void mul_const_inplace_f64(double v, double* sd, int n) {
    for (int i = 0; i < n; ++i) sd[i] *= v;
}
void convert_f64_f32(const double* s, float* d, int n) {
    // Values at or beyond the largest finite float are clamped to ±3.4028235e38f instead of
    // overflowing to infinity in the cast. NaN fails both tests and converts as NaN.
    for (int i = 0; i < n; ++i)
        d[i] = s[i] <= -3.4028234663852886e38  ? -3.4028235e38f
               : s[i] >= 3.4028234663852886e38 ? 3.4028235e38f
                                               : float(s[i]);
}
void ramp_f64(double* d, int n, float offset, float slope) {
    // Computed in double from the widened float parameters: offset 1 and slope 0.5 give d[3] =
    // 2.5.
    for (int i = 0; i < n; ++i) d[i] = double(offset) + double(slope) * i;
}
void mul_c64(const qmx_complex64* a, const qmx_complex64* b, qmx_complex64* d, int n) {
    for (int i = 0; i < n; ++i)
        d[i] = {a[i].re * b[i].re - a[i].im * b[i].im, a[i].re * b[i].im + a[i].im * b[i].re};
}
void magnitude_c32(const qmx_complex32* s, float* d, int n) {
    for (int i = 0; i < n; ++i) d[i] = std::sqrt(s[i].re * s[i].re + s[i].im * s[i].im);
}
void square_f64(const double* s, double* d, int n) {
    for (int i = 0; i < n; ++i) d[i] = s[i] * s[i];
}
void convert_f32_f64(const float* s, double* d, int n) {
    for (int i = 0; i < n; ++i) d[i] = s[i];
}
void copy_f64(const double* s, double* d, int n) {
    for (int i = 0; i < n; ++i) d[i] = s[i];
}
void fill_f64(double v, double* d, int n) {
    for (int i = 0; i < n; ++i) d[i] = v;
}
void add_c32(const qmx_complex32* a, const qmx_complex32* b, qmx_complex32* d, int n) {
    for (int i = 0; i < n; ++i) d[i] = {a[i].re + b[i].re, a[i].im + b[i].im};
}
void div_c64(const qmx_complex64* den, const qmx_complex64* num, qmx_complex64* d, int n) {
    for (int i = 0; i < n; ++i) {
        // Squared modulus of the divisor. Each result is num times the conjugate of den, divided
        // by m: num 1+2i and den 1+1i give m = 2 and (3+1i)/2 = 1.5+0.5i.
        const double m = den[i].re * den[i].re + den[i].im * den[i].im;
        d[i] = {(den[i].re * num[i].re + den[i].im * num[i].im) / m,
                (den[i].re * num[i].im - den[i].im * num[i].re) / m};
    }
}
void from_polar_f32(const float* mag, const float* phase, float* re, float* im, int n) {
    for (int i = 0; i < n; ++i) {
        re[i] = float(mag[i] * std::cos(double(phase[i])));
        im[i] = float(mag[i] * std::sin(double(phase[i])));
    }
}
double sum_f64(const double* s, int n) {
    double t = 0;
    for (int i = 0; i < n; ++i) t += s[i];
    return t;
}
float sum_f32(const float* s, int n) {
    // Accumulates in double and narrows once at the end, so rounding does not build up in float.
    double t = 0;
    for (int i = 0; i < n; ++i) t += s[i];
    return float(t);
}
double std_dev_f64(const double* s, int n) {
    double a = 0, q = 0;
    for (int i = 0; i < n; ++i) a += s[i], q += s[i] * s[i];
    // One-pass form of n times the sum of squared deviations. For s = {1, 3}: a = 4, q = 10, num =
    // 4, and the result is sqrt(4 / 2) ≈ 1.414, using the n − 1 denominator. A non-positive num
    // returns 0.
    const double num = n * q - a * a;
    return num > 0 ? std::sqrt(num / (double(n) * (n - 1))) : 0;
}
void min_max_index_f64(const double* s, int n, double* mn, int* imn, double* mx, int* imx) {
    *mn = *mx = s[0];
    *imn = *imx = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < *mn) *mn = s[i], *imn = i;
        if (s[i] > *mx) *mx = s[i], *imx = i;
    }
}
std::int16_t max_s16(const std::int16_t* s, int n) {
    std::int16_t m = s[0];
    for (int i = 1; i < n; ++i) m = s[i] > m ? s[i] : m;
    return m;
}
void min_max_f32(const float* s, int n, float* mn, float* mx) {
    *mn = *mx = s[0];
    for (int i = 0; i < n; ++i) {
        if (s[i] < *mn) *mn = s[i];
        if (s[i] > *mx) *mx = s[i];
    }
}
std::int64_t sum_s16(const std::int16_t* s, int n) {
    std::int64_t t = 0;
    for (int i = 0; i < n; ++i) t += s[i];
    return t;
}

}  // namespace reference
