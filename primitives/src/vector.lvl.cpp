// Real vector operations: one wrapper per entry makes the checks and the
// special-constant cases; only the kernels differ between builds.
#include "qmx/detail/build.hpp"

#include <bit>
#include <cstdint>

#include "checks.hpp"
#include "loops.hpp"
#include "qmx/internal.h"
#include "qmx/vector.h"

namespace qmx::QMX_BUILD {

// The loops of this build's entries (some serve several).
namespace {
namespace kern {
// Each kern function fixes the element type and the operation and hands the loop to loops. binary
// reads two sources into d, accumulate uses the srcdst buffer as both operand and result, and
// unary maps each element through a lambda.
void add_f32(const float* a, const float* b, float* d, int n) {
    return loops::binary<loops::Add>(a, b, d, n);
}
void add_f64(const double* a, const double* b, double* d, int n) {
    return loops::binary<loops::Add>(a, b, d, n);
}
void sub_f32(const float* a, const float* b, float* d, int n) {
    return loops::binary<loops::Sub>(a, b, d, n);
}
void sub_f64(const double* a, const double* b, double* d, int n) {
    return loops::binary<loops::Sub>(a, b, d, n);
}
void mul_f64(const double* a, const double* b, double* d, int n) {
    return loops::binary<loops::Mul>(a, b, d, n);
}
void add_inplace_f32(const float* s, float* sd, int n) {
    return loops::accumulate<loops::Add>(s, sd, n);
}
void add_inplace_f64(const double* s, double* sd, int n) {
    return loops::accumulate<loops::Add>(s, sd, n);
}
void sub_inplace_f32(const float* s, float* sd, int n) {
    return loops::accumulate<loops::Sub>(s, sd, n);
}
void square_f64(const double* s, double* d, int n) {
    return loops::unary(s, d, n, [](double x) { return x * x; });
}
void add_const_f64(const double* s, double v, double* d, int n) {
    return loops::unary(s, d, n, [v](double x) { return x + v; });
}
void sub_const_f32(const float* s, float v, float* d, int n) {
    return loops::unary(s, d, n, [v](float x) { return x - v; });
}
void sub_const_f64(const double* s, double v, double* d, int n) {
    return loops::unary(s, d, n, [v](double x) { return x - v; });
}
// The operands are reversed, so each element becomes v - x; v = 10 and x = 3 give 7.
void sub_rev_const_f64(const double* s, double v, double* d, int n) {
    return loops::unary(s, d, n, [v](double x) { return v - x; });
}
void mul_const_f32(const float* s, float v, float* d, int n) {
    return loops::unary(s, d, n, [v](float x) { return x * v; });
}
void mul_const_f64(const double* s, double v, double* d, int n) {
    return loops::unary(s, d, n, [v](double x) { return x * v; });
}
void convert_f32_f64(const float* s, double* d, int n) {
    // Every float is exactly representable as a double, so this direction needs no rounding or
    // range step.
    return loops::unary(s, d, n, [](float x) { return double(x); });
}
void convert_f64_f32(const double* s, float* d, int n) {
    return loops::unary(s, d, n, [](double x) { return loops::clamp_to_float(x); });
}
void ramp_f64(double* d, int n, double offset, double slope) {
    return loops::ramp(d, n, offset, slope);
}
}  // namespace kern
}  // namespace

namespace {
template <class T>
qmx_status copy_elements(const T* src, T* dst, int len) {
    if (auto st = check_args({src, dst}, len)) return st;
    // Bytes move through qmx_copy_bytes, which tolerates overlap and skips the move when src and
    // dst are the same buffer. A negative byte count from scaled_count becomes qmxStsSizeErr
    // before anything moves.
    const int nbytes = scaled_count(len, sizeof(T));
    if (nbytes < 0) return qmxStsSizeErr;
    qmx_copy_bytes(src, dst, nbytes);
    return qmxStsNoErr;
}

// The value's bit pattern is stored, NaN payloads included.
template <class T>
qmx_status fill(T val, T* dst, int len) {
    if (auto st = check_args({dst}, len)) return st;
    // The size of T picks the 4- or 8-byte pattern fill, so float and double each store their raw
    // bits.
    if constexpr (sizeof(T) == 4)
        qmx_fill_4byte(std::bit_cast<std::uint32_t>(val), dst, len);
    else
        qmx_fill_8byte(std::bit_cast<std::uint64_t>(val), dst, len);
    return qmxStsNoErr;
}

template <class T>
qmx_status zero_elements(T* p, int len) {
    // The zero entries run their own argument check and write all-zero bytes, which is +0 for both
    // float and double.
    if constexpr (sizeof(T) == 4)
        return qmx_zero_f32(p, len);
    else
        return qmx_zero_f64(p, len);
}
}  // namespace

qmx_status qmx_copy_f32(const float* src, float* dst, int len) {
    return copy_elements(src, dst, len);
}
qmx_status qmx_copy_f64(const double* src, double* dst, int len) {
    return copy_elements(src, dst, len);
}
// Complex elements go through the same byte copy, sized by sizeof(qmx_complex64).
qmx_status qmx_copy_c64(const qmx_complex64* src, qmx_complex64* dst, int len) {
    return copy_elements(src, dst, len);
}

qmx_status qmx_fill_f32(float val, float* dst, int len) { return fill(val, dst, len); }
qmx_status qmx_fill_f64(double val, double* dst, int len) { return fill(val, dst, len); }

qmx_status qmx_add_f32(const float* src1, const float* src2, float* dst, int len) {
    if (auto st = check_args({src1, src2, dst}, len)) return st;
    kern::add_f32(src1, src2, dst, len);
    return qmxStsNoErr;
}
qmx_status qmx_add_kernel_f64(const double* src1, const double* src2, double* dst, int len) {
    if (auto st = check_args({src1, src2, dst}, len)) return st;
    kern::add_f64(src1, src2, dst, len);
    return qmxStsNoErr;
}
qmx_status qmx_sub_f32(const float* src1, const float* src2, float* dst, int len) {
    if (auto st = check_args({src1, src2, dst}, len)) return st;
    kern::sub_f32(src1, src2, dst, len);
    return qmxStsNoErr;
}
qmx_status qmx_sub_f64(const double* src1, const double* src2, double* dst, int len) {
    if (auto st = check_args({src1, src2, dst}, len)) return st;
    kern::sub_f64(src1, src2, dst, len);
    return qmxStsNoErr;
}
qmx_status qmx_mul_f64(const double* src1, const double* src2, double* dst, int len) {
    if (auto st = check_args({src1, src2, dst}, len)) return st;
    kern::mul_f64(src1, src2, dst, len);
    return qmxStsNoErr;
}
qmx_status qmx_add_inplace_f32(const float* src, float* srcdst, int len) {
    if (auto st = check_args({src, srcdst}, len)) return st;
    kern::add_inplace_f32(src, srcdst, len);
    return qmxStsNoErr;
}
qmx_status qmx_add_inplace_f64(const double* src, double* srcdst, int len) {
    if (auto st = check_args({src, srcdst}, len)) return st;
    kern::add_inplace_f64(src, srcdst, len);
    return qmxStsNoErr;
}
qmx_status qmx_sub_inplace_f32(const float* src, float* srcdst, int len) {
    if (auto st = check_args({src, srcdst}, len)) return st;
    kern::sub_inplace_f32(src, srcdst, len);
    return qmxStsNoErr;
}
qmx_status qmx_square_f64(const double* src, double* dst, int len) {
    if (auto st = check_args({src, dst}, len)) return st;
    kern::square_f64(src, dst, len);
    return qmxStsNoErr;
}
qmx_status qmx_sub_rev_const_f64(const double* src, double val, double* dst, int len) {
    if (auto st = check_args({src, dst}, len)) return st;
    kern::sub_rev_const_f64(src, val, dst, len);
    return qmxStsNoErr;
}
qmx_status qmx_convert_f32_f64(const float* src, double* dst, int len) {
    if (auto st = check_args({src, dst}, len)) return st;
    kern::convert_f32_f64(src, dst, len);
    return qmxStsNoErr;
}
qmx_status qmx_convert_f64_f32(const double* src, float* dst, int len) {
    if (auto st = check_args({src, dst}, len)) return st;
    kern::convert_f64_f32(src, dst, len);
    return qmxStsNoErr;
}
qmx_status qmx_ramp_f64(double* dst, int len, float offset, float slope) {
    if (auto st = check_args({dst}, len)) return st;
    // offset and slope arrive as float and are widened exactly to double before the kernel runs.
    kern::ramp_f64(dst, len, double(offset), double(slope));
    return qmxStsNoErr;
}

namespace {
// This build's kernels by element type, for the float/double twins below.
void sub_const_kernel(const float* s, float v, float* d, int n) { kern::sub_const_f32(s, v, d, n); }
// Overloads on the element type let the templates below name one kernel for both float and double.
void sub_const_kernel(const double* s, double v, double* d, int n) {
    kern::sub_const_f64(s, v, d, n);
}
void mul_const_kernel(const float* s, float v, float* d, int n) { kern::mul_const_f32(s, v, d, n); }
void mul_const_kernel(const double* s, double v, double* d, int n) {
    kern::mul_const_f64(s, v, d, n);
}

// Subtracting 0 in place writes nothing, so -0 and NaN payloads survive.
template <class T>
qmx_status sub_const_inplace(T val, T* srcdst, int len) {
    if (auto st = check_args({srcdst}, len)) return st;
    // A val of -0 also compares equal to 0 and is skipped. A NaN val compares unequal, so the
    // kernel runs and every element becomes NaN.
    if (val != 0) sub_const_kernel(srcdst, val, srcdst, len);
    return qmxStsNoErr;
}

// Multiplying by 0 stores +0 everywhere (also over inf and NaN); by 1 copies
// bit for bit, or writes nothing in place.
template <class T>
qmx_status mul_const(const T* src, T val, T* dst, int len) {
    if (auto st = check_args({src, dst}, len)) return st;
    // val == 0 is also true for -0, so a val of -0 stores +0 even where the product would be -0 or
    // NaN. A NaN val matches neither test and reaches the kernel.
    if (val == 0) return zero_elements(dst, len);
    // When src and dst are the same buffer this copy moves nothing, so the in-place division by 1
    // leaves every bit as it was.
    if (val == 1) return copy_elements(src, dst, len);
    mul_const_kernel(src, val, dst, len);
    return qmxStsNoErr;
}

template <class T>
qmx_status mul_const_inplace(T val, T* srcdst, int len) {
    if (auto st = check_args({srcdst}, len)) return st;
    if (val == 0) return zero_elements(srcdst, len);
    // Unlike mul_const there is no copy step; with val 1 the buffer is left as it is.
    if (val != 1) mul_const_kernel(srcdst, val, srcdst, len);
    return qmxStsNoErr;
}
}  // namespace

qmx_status qmx_add_const_inplace_f64(double val, double* srcdst, int len) {
    if (auto st = check_args({srcdst}, len)) return st;
    // Skips the kernel for both 0 and -0, leaving the buffer's bits unchanged.
    if (val != 0.0) kern::add_const_f64(srcdst, val, srcdst, len);
    return qmxStsNoErr;
}

qmx_status qmx_sub_const_inplace_f32(float val, float* srcdst, int len) {
    return sub_const_inplace(val, srcdst, len);
}
qmx_status qmx_sub_const_inplace_f64(double val, double* srcdst, int len) {
    return sub_const_inplace(val, srcdst, len);
}

qmx_status qmx_sub_const_f64(const double* src, double val, double* dst, int len) {
    if (auto st = check_args({src, dst}, len)) return st;
    // Subtracting 0 copies bit for bit instead of running the kernel.
    if (val == 0.0) return copy_elements(src, dst, len);
    kern::sub_const_f64(src, val, dst, len);
    return qmxStsNoErr;
}

qmx_status qmx_mul_const_f32(const float* src, float val, float* dst, int len) {
    return mul_const(src, val, dst, len);
}
qmx_status qmx_mul_const_f64(const double* src, double val, double* dst, int len) {
    return mul_const(src, val, dst, len);
}
qmx_status qmx_mul_const_inplace_f32(float val, float* srcdst, int len) {
    return mul_const_inplace(val, srcdst, len);
}
qmx_status qmx_mul_const_inplace_f64(double val, double* srcdst, int len) {
    return mul_const_inplace(val, srcdst, len);
}

// Division multiplies by the reciprocal rounded to the element type, so
// 5 / 3 gives 1.6666666666666665 in double, one unit below the quotient.
qmx_status qmx_div_const_inplace_f32(float val, float* srcdst, int len) {
    if (auto st = check_args({srcdst}, len)) return st;
    // -0.0f also equals 0.0f, so both zeros report qmxStsDivByZeroErr before any element is
    // touched.
    if (val == 0.0f) return qmxStsDivByZeroErr;
    // Runs in place through the out-of-place float entry, with the same buffer as src and dst. val
    // 4 multiplies by 0.25 exactly, and val 1 reaches the copy path, which moves nothing.
    return qmx_mul_const_f32(srcdst, 1.0f / val, srcdst, len);
}

qmx_status qmx_div_const_inplace_f64(double val, double* srcdst, int len) {
    if (auto st = check_args({srcdst}, len)) return st;
    if (val == 0.0) return qmxStsDivByZeroErr;
    // The double form calls the in-place multiply directly, so the 0 and 1 shortcuts of
    // mul_const_inplace apply to the reciprocal; the arguments are checked a second time there.
    return qmx_mul_const_inplace_f64(1.0 / val, srcdst, len);
}

}  // namespace qmx::QMX_BUILD
