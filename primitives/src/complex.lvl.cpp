// Complex operations: one wrapper per entry for the checks; kernels per
// build. The quotients, magnitudes and phases use extended precision or libm
// and are the same scalar code in every build.
#include "qmx/detail/build.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "checks.hpp"
#include "loops.hpp"
#include "levels.hpp"

namespace qmx::QMX_BUILD {

// The loops of this build's entries (some serve several).
namespace {
namespace kern {
// Each kern function forwards to a shared loop template, so every entry below names one concrete
// loop instance; mul_c32 and mul_c64 also serve the in-place multiplies, where the destination is
// passed as the first operand as well as the output.
void mul_c32(const qmx_complex32* a, const qmx_complex32* b, qmx_complex32* d, int n) {
    return loops::complex_mul(a, b, d, n);
}
void mul_c64(const qmx_complex64* a, const qmx_complex64* b, qmx_complex64* d, int n) {
    return loops::complex_mul(a, b, d, n);
}
void mul_const_c32(qmx_complex32 c, const qmx_complex32* s, qmx_complex32* d, int n) {
    return loops::complex_mul_const(c, s, d, n);
}
void mul_const_c64(qmx_complex64 c, const qmx_complex64* s, qmx_complex64* d, int n) {
    return loops::complex_mul_const(c, s, d, n);
}
void add_const_c32(qmx_complex32 c, qmx_complex32* sd, int n) {
    return loops::complex_add_const(c, sd, n);
}
void add_const_c64(qmx_complex64 c, qmx_complex64* sd, int n) {
    return loops::complex_add_const(c, sd, n);
}
void flip_conj_c32(const qmx_complex32* s, qmx_complex32* d, int n) {
    return loops::flip_conj(s, d, n);
}
}  // namespace kern
}  // namespace

// This build's add kernel of double vectors (vector.lvl.cpp).
qmx_status qmx_add_kernel_f64(const double* src1, const double* src2, double* dst, int len);

namespace {

// Builds a NaN from a fixed bit pattern copied with memcpy rather than a cast, so the exact sign
// and payload bits reach the caller; divide stores it in both parts for a zero divisor.
template <class T>
T negative_quiet_nan();
template <>
float negative_quiet_nan<float>() {
    const std::uint32_t bits = 0xFFC00000u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
template <>
double negative_quiet_nan<double>() {
    const std::uint64_t bits = 0xFFF8000000000000ull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The complex add and subtract run the real operation over the interleaved
// parts, 2 * len values; the length is tested first.
template <class R, class C>
qmx_status interleaved(R op, const C* a, const C* b, C* d, int len) {
    using T = decltype(C::re);
    // The length is tested before the pointers, which are handed to op unchecked. A complex of n
    // elements is read as 2n reals (re then im), so len 3 becomes 6 values, and any len above
    // INT32_MAX / 2 is refused as a size error.
    if (len < 1) return qmxStsSizeErr;
    const int n = scaled_count(len, 2);
    if (n < 0) return qmxStsSizeErr;
    return op(reinterpret_cast<const T*>(a), reinterpret_cast<const T*>(b), reinterpret_cast<T*>(d),
              n);
}

// dst = num / den. m = |den|^2 in extended precision is zero only for a zero
// divisor, which gives the negative quiet NaN pair and the warning; a NaN m
// divides normally into NaN parts.
template <class C>
qmx_status divide(const C* den, const C* num, C* dst, int len) {
    using T = decltype(C::re);
    // Example: den = 1+2i, num = 3+4i gives m = 5, r = 0.2, re = (1*3 + 2*4) * 0.2 = 2.2 and im =
    // (1*4 - 2*3) * 0.2 = -0.4. A zero divisor does not stop the loop; the warning is returned
    // once all len elements are written.
    if (auto st = check_args({den, num, dst}, len)) return st;
    bool zero_divisor = false;
    for (int i = 0; i < len; ++i) {
        const long double dr = den[i].re, di = den[i].im, nr = num[i].re, ni = num[i].im;
        const long double m = dr * dr + di * di;
        if (m == 0) {
            dst[i] = C{negative_quiet_nan<T>(), negative_quiet_nan<T>()};
            zero_divisor = true;
            continue;
        }
        const long double r = 1 / m;
        dst[i] = C{T((dr * nr + di * ni) * r), T((dr * ni - di * nr) * r)};
    }
    return zero_divisor ? qmxStsDivByZero : qmxStsNoErr;
}

// conj(c) / |c|^2 rounded to the element type, or false for c == 0.
template <class C>
bool reciprocal(C c, C& q) {
    using T = decltype(C::re);
    // Example: c = 3+4i gives e = 25 and q = (0.12, -0.16). Callers multiply by q, so their
    // results carry the rounding of q as well as that of the product.
    const long double cr = c.re, ci = c.im, e = cr * cr + ci * ci;
    if (e == 0) return false;
    const long double r = 1 / e;
    q = C{T(cr * r), T(-ci * r)};
    return true;
}

// The squares are summed in long double and the square root is rounded once, to the element type.
template <class C, class T>
qmx_status magnitude(const C* src, T* dst, int len) {
    if (auto st = check_args({src, dst}, len)) return st;
    for (int i = 0; i < len; ++i) {
        const long double re = src[i].re, im = src[i].im;
        dst[i] = T(std::sqrt(re * re + im * im));
    }
    return qmxStsNoErr;
}

// Each atan2 is computed in double from the float parts and rounded to float.
qmx_status phase_c32(const qmx_complex32* src, float* phase, int len) {
    if (auto st = check_args({src, phase}, len)) return st;
    for (int i = 0; i < len; ++i)
        phase[i] = float(std::atan2(double(src[i].im), double(src[i].re)));
    return qmxStsNoErr;
}

// The sine and cosine come from libm in double, then the product with mag is rounded to float.
void polar_libm(float mag, float phase, float& re, float& im) {
    im = float(double(mag) * std::sin(double(phase)));
    re = float(double(mag) * std::cos(double(phase)));
}

// Odd polynomial for sin on [-pi/2, pi/2].
double sin_poly(double x) {
    // Evaluates x + c3*x^3 + c5*x^5 + c7*x^7 + c9*x^9 in Horner form on x^2, so the result is odd
    // in x.
    constexpr double c3 = -0.16666665094466732, c5 = 0.008333215738643764,
                     c7 = -0.00019820663968799938, c9 = 2.630033909762885e-6;
    const double x2 = x * x;
    return x + x * x2 * (c3 + x2 * (c5 + x2 * (c7 + x2 * c9)));
}

// Reduces the phase by whole multiples of pi and reflects into [-pi/2, pi/2].
// Phases whose multiple does not fit 32 bits (and inf, NaN) go to libm.
void polar_poly(float mag, float phase, float& re, float& im) {
    // Example: phase 2.0 gives k = 0 and e = 2.0 > pi/2, so o = pi - 2 = 1.1416 and g = -1; sine
    // is sin(1.1416) = 0.909 = sin 2, cosine is sin(|pi/2 - 1.1416|) = 0.416, and re = -0.416 =
    // cos 2. For phase 4.0, k = 1 and e = 0.858, and the odd k flips both signs.
    constexpr double pi = 3.141592653589793, half_pi = 1.5707963267948966,
                     inv_pi = 0.3183098861837907;
    const double phi = phase, quotient = phi * inv_pi;
    if (!(std::fabs(phi) < 2147483648.0 * pi && std::fabs(quotient) < 2147483648.0))
        return polar_libm(mag, phase, re, im);
    // The truncation toward zero keeps e with the sign of phi, and s picks the reflection pi or
    // -pi on the same side.
    const std::int32_t k = std::int32_t(quotient);
    const double e = phi - k * pi;
    const double s = std::signbit(phi) ? -1.0 : 1.0;
    const bool near = std::fabs(e) <= half_pi;
    const double o = near ? e : s * pi - e, g = near ? 1.0 : -1.0;
    // The cosine is taken as the sine of the distance from o to pi/2, so it never comes out
    // negative before the k and g sign changes.
    float sine = float(sin_poly(o)), cosine = float(sin_poly(std::fabs(s * half_pi - o)));
    if (k & 1) sine = -sine, cosine = -cosine;
    im = float(double(mag) * sine);
    re = float(double(mag) * cosine * g);
}

template <class T, class C>
qmx_status make_complex(const T* re, const T* im, C* dst, int len) {
    // dst is checked first, then len; one of re and im may be null and its part is then filled
    // with 0, but both null is a null-pointer error.
    if (!dst) return qmxStsNullPtrErr;
    if (len < 1) return qmxStsSizeErr;
    if (!re && !im) return qmxStsNullPtrErr;
    for (int i = 0; i < len; ++i) dst[i] = C{re ? re[i] : T(0), im ? im[i] : T(0)};
    return qmxStsNoErr;
}

}  // namespace

// All four add and subtract entries go through interleaved; for subtraction the first source is
// the one subtracted, as in the real entries.
qmx_status qmx_add_c32(const qmx_complex32* src1, const qmx_complex32* src2, qmx_complex32* dst,
                       int len) {
    return interleaved(qmx_add_f32, src1, src2, dst, len);
}
qmx_status qmx_add_c64(const qmx_complex64* src1, const qmx_complex64* src2, qmx_complex64* dst,
                       int len) {
    return interleaved(qmx_add_kernel_f64, src1, src2, dst, len);
}
// Same length checks as interleaved, then the real in-place add over 2 * len doubles.
qmx_status qmx_add_inplace_c64(const qmx_complex64* src, qmx_complex64* srcdst, int len) {
    if (len < 1) return qmxStsSizeErr;
    const int n = scaled_count(len, 2);
    if (n < 0) return qmxStsSizeErr;
    return qmx_add_inplace_f64(reinterpret_cast<const double*>(src),
                               reinterpret_cast<double*>(srcdst), n);
}
qmx_status qmx_sub_c32(const qmx_complex32* src1, const qmx_complex32* src2, qmx_complex32* dst,
                       int len) {
    return interleaved(qmx_sub_f32, src1, src2, dst, len);
}
qmx_status qmx_sub_c64(const qmx_complex64* src1, const qmx_complex64* src2, qmx_complex64* dst,
                       int len) {
    return interleaved(qmx_sub_f64, src1, src2, dst, len);
}

qmx_status qmx_mul_c32(const qmx_complex32* src1, const qmx_complex32* src2, qmx_complex32* dst,
                       int len) {
    if (auto st = check_args({src1, src2, dst}, len)) return st;
    kern::mul_c32(src1, src2, dst, len);
    return qmxStsNoErr;
}
qmx_status qmx_mul_c64(const qmx_complex64* src1, const qmx_complex64* src2, qmx_complex64* dst,
                       int len) {
    if (auto st = check_args({src1, src2, dst}, len)) return st;
    kern::mul_c64(src1, src2, dst, len);
    return qmxStsNoErr;
}
qmx_status qmx_mul_inplace_c32(const qmx_complex32* src, qmx_complex32* srcdst, int len) {
    if (auto st = check_args({src, srcdst}, len)) return st;
    // The output aliases the first operand of the multiply loop.
    kern::mul_c32(srcdst, src, srcdst, len);
    return qmxStsNoErr;
}
qmx_status qmx_mul_inplace_c64(const qmx_complex64* src, qmx_complex64* srcdst, int len) {
    if (auto st = check_args({src, srcdst}, len)) return st;
    kern::mul_c64(srcdst, src, srcdst, len);
    return qmxStsNoErr;
}
qmx_status qmx_add_const_inplace_c32(qmx_complex32 c, qmx_complex32* srcdst, int len) {
    if (auto st = check_args({srcdst}, len)) return st;
    kern::add_const_c32(c, srcdst, len);
    return qmxStsNoErr;
}
qmx_status qmx_add_const_inplace_c64(qmx_complex64 c, qmx_complex64* srcdst, int len) {
    if (auto st = check_args({srcdst}, len)) return st;
    kern::add_const_c64(c, srcdst, len);
    return qmxStsNoErr;
}
qmx_status qmx_mul_const_c64(const qmx_complex64* src, qmx_complex64 c, qmx_complex64* dst,
                             int len) {
    if (auto st = check_args({src, dst}, len)) return st;
    kern::mul_const_c64(c, src, dst, len);
    return qmxStsNoErr;
}
qmx_status qmx_mul_const_inplace_c32(qmx_complex32 c, qmx_complex32* srcdst, int len) {
    if (auto st = check_args({srcdst}, len)) return st;
    kern::mul_const_c32(c, srcdst, srcdst, len);
    return qmxStsNoErr;
}
qmx_status qmx_mul_const_inplace_c64(qmx_complex64 c, qmx_complex64* srcdst, int len) {
    if (auto st = check_args({srcdst}, len)) return st;
    kern::mul_const_c64(c, srcdst, srcdst, len);
    return qmxStsNoErr;
}
qmx_status qmx_flip_conj_c32(const qmx_complex32* src, qmx_complex32* dst, int len) {
    if (auto st = check_args({src, dst}, len)) return st;
    kern::flip_conj_c32(src, dst, len);
    return qmxStsNoErr;
}

// divide takes its first argument as the divisor, so this stores src2 / src1; the in-place forms
// store srcdst / src.
qmx_status qmx_div_c64(const qmx_complex64* src1, const qmx_complex64* src2, qmx_complex64* dst,
                       int len) {
    return divide(src1, src2, dst, len);
}
qmx_status qmx_div_inplace_c32(const qmx_complex32* src, qmx_complex32* srcdst, int len) {
    return divide(src, srcdst, srcdst, len);
}
qmx_status qmx_div_inplace_c64(const qmx_complex64* src, qmx_complex64* srcdst, int len) {
    return divide(src, srcdst, srcdst, len);
}

qmx_status qmx_div_const_c64(const qmx_complex64* src, qmx_complex64 c, qmx_complex64* dst,
                             int len) {
    if (auto st = check_args({src, dst}, len)) return st;
    qmx_complex64 q;
    // Unlike divide, a zero constant returns the error before anything is written, not the warning
    // with NaN results.
    if (!reciprocal(c, q)) return qmxStsDivByZeroErr;
    // This calls this build's own entry, so the pointers and length are checked a second time.
    return qmx::QMX_BUILD::qmx_mul_const_c64(src, q, dst, len);
}

// Divides by multiplying with the reciprocal rounded to float, which can differ in the last bit
// from a true quotient.
qmx_status qmx_div_const_inplace_c32(qmx_complex32 c, qmx_complex32* srcdst, int len) {
    if (auto st = check_args({srcdst}, len)) return st;
    qmx_complex32 q;
    if (!reciprocal(c, q)) return qmxStsDivByZeroErr;
    kern::mul_const_c32(q, srcdst, srcdst, len);
    return qmxStsNoErr;
}

qmx_status qmx_magnitude_c32(const qmx_complex32* src, float* dst, int len) {
    return magnitude(src, dst, len);
}
qmx_status qmx_magnitude_c64(const qmx_complex64* src, double* dst, int len) {
    return magnitude(src, dst, len);
}

qmx_status qmx_to_polar_c32(const qmx_complex32* src, float* mag, float* phase, int len) {
    // The phases are computed even when the magnitudes fail; the first failing status is returned.
    const qmx_status magnitudes = magnitude(src, mag, len);
    const qmx_status phases = phase_c32(src, phase, len);
    return magnitudes ? magnitudes : phases;
}

qmx_status qmx_from_polar_f32(const float* mag, const float* phase, float* re, float* im, int len) {
    if (auto st = check_args({mag, phase, re, im}, len)) return st;
    // Elements are taken in pairs through the polynomial path, and an odd final element goes
    // through libm. For len 5, elements 0..3 use polar_poly and element 4 uses polar_libm.
    const int paired = len & ~1;
    for (int i = 0; i < paired; ++i) polar_poly(mag[i], phase[i], re[i], im[i]);
    if (paired < len) polar_libm(mag[len - 1], phase[len - 1], re[len - 1], im[len - 1]);
    return qmxStsNoErr;
}

qmx_status qmx_make_complex_f32(const float* re, const float* im, qmx_complex32* dst, int len) {
    return make_complex(re, im, dst, len);
}
qmx_status qmx_make_complex_f64(const double* re, const double* im, qmx_complex64* dst, int len) {
    return make_complex(re, im, dst, len);
}

}  // namespace qmx::QMX_BUILD
