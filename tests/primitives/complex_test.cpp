/*
 * Checks the qmx complex-arithmetic entries against hand-worked results in single and double
 * precision: argument-check order, sums, products, quotients, magnitudes, polar conversions,
 * building complex arrays from split parts, and reversed conjugation. Each test runs an entry on
 * small arrays, asserts the status, then compares outputs exactly or, through bits(), bit for bit.
 * The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bits.hpp"
#include "qmx/complex.h"

using namespace qmxtest;

namespace {

using c32 = qmx_complex32;
using c64 = qmx_complex64;

// For these entries the length is checked before the pointers: len 0 or -1 gives a size error even
// with null pointers, and only a positive length reaches the null check.
TEST(Complex, AddAndSubtractTestTheLengthFirst) {
    EXPECT_EQ(qmx_add_c32(nullptr, nullptr, nullptr, 0), qmxStsSizeErr);
    EXPECT_EQ(qmx_add_c32(nullptr, nullptr, nullptr, 1), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_sub_c64(nullptr, nullptr, nullptr, -1), qmxStsSizeErr);
    EXPECT_EQ(qmx_add_inplace_c64(nullptr, nullptr, 0), qmxStsSizeErr);
    EXPECT_EQ(qmx_add_inplace_c64(nullptr, nullptr, 2), qmxStsNullPtrErr);
    // 2 * len beyond 32 bits is a size error, not a wrapped count.
    c64 x{};
    // INT32_MAX / 2 + 1 is 1073741824, and twice that is 2^31, one past the int range, so the
    // length must be refused.
    EXPECT_EQ(qmx_add_c64(&x, &x, &x, INT32_MAX / 2 + 1), qmxStsSizeErr);
    // Every other entry tests the pointers first.
    EXPECT_EQ(qmx_mul_c64(nullptr, &x, &x, 0), qmxStsNullPtrErr);
    // Here the null check comes first, even with len 0 and a zero constant; with valid pointers,
    // len 0 is then a size error before the zero divisor is judged.
    EXPECT_EQ(qmx_div_const_c64(&x, c64{0, 0}, nullptr, 0), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_div_const_c64(&x, c64{0, 0}, &x, 0), qmxStsSizeErr);
    EXPECT_EQ(qmx_from_polar_f32(nullptr, nullptr, nullptr, nullptr, 0), qmxStsNullPtrErr);
}

TEST(Complex, SumsAndDifferences) {
    const c64 a[] = {{1, 1}}, b[] = {{5, 7}};
    c64 d[1];
    // The result (4, 6) is b - a, so the first operand is subtracted from the second.
    ASSERT_EQ(qmx_sub_c64(a, b, d, 1), qmxStsNoErr);
    EXPECT_EQ(d[0].re, 4);
    EXPECT_EQ(d[0].im, 6);
    ASSERT_EQ(qmx_add_c64(a, b, d, 1), qmxStsNoErr);
    EXPECT_EQ(d[0].im, 8);
    // d holds (6, 8) from the add, and adding a = (1, 1) gives re 7.
    ASSERT_EQ(qmx_add_inplace_c64(a, d, 1), qmxStsNoErr);
    EXPECT_EQ(d[0].re, 7);
    const c32 af[] = {{1, 1}}, bf[] = {{5, 7}};
    c32 df[1];
    ASSERT_EQ(qmx_sub_c32(af, bf, df, 1), qmxStsNoErr);
    EXPECT_EQ(df[0].im, 6);
    ASSERT_EQ(qmx_add_c32(af, bf, df, 1), qmxStsNoErr);
    EXPECT_EQ(df[0].re, 6);
    // (6, 8) + (0.5, -1) = (6.5, 7).
    ASSERT_EQ(qmx_add_const_inplace_c32(c32{0.5f, -1}, df, 1), qmxStsNoErr);
    EXPECT_EQ(df[0].re, 6.5f);
    EXPECT_EQ(df[0].im, 7);
}

TEST(Complex, Products) {
    const c64 a[] = {{1, 2}, {3, -1}}, b[] = {{3, 4}, {0.5, 2}};
    c64 d[2];
    // (1+2i)(3+4i) = -5+10i; (3-i)(0.5+2i) = 1.5+2 + (6-0.5)i = 3.5+5.5i.
    ASSERT_EQ(qmx_mul_c64(a, b, d, 2), qmxStsNoErr);
    EXPECT_EQ(d[0].re, -5);
    EXPECT_EQ(d[0].im, 10);
    EXPECT_EQ(d[1].re, 3.5);
    EXPECT_EQ(d[1].im, 5.5);
    ASSERT_EQ(qmx_mul_const_c64(a, c64{0, 1}, d, 2), qmxStsNoErr);
    EXPECT_EQ(d[0].re, -2);
    EXPECT_EQ(d[0].im, 1);
    // In place, d[0] becomes b[0] * d[0] = (3+4i)(-2+i) = -10-5i.
    ASSERT_EQ(qmx_mul_inplace_c64(b, d, 1), qmxStsNoErr);
    EXPECT_EQ(d[0].re, -10);
    EXPECT_EQ(d[0].im, -5);
    // Float parts are formed in double: no cancellation from float rounding.
    c32 f[] = {{16777217.0f, 1}}, g[] = {{1, 0}};
    c32 e[] = {{4097, 4095}};
    ASSERT_EQ(qmx_mul_inplace_c32(e, f, 1), qmxStsNoErr);
    // 16777217.0f rounds to 16777216, so the real part is 16777216 * 4097 - 4095 * 1, exact only
    // if formed in double before the single rounding to float.
    EXPECT_EQ(f[0].re, float(16777216.0 * 4097 - 4095));
    ASSERT_EQ(qmx_mul_c32(e, g, f, 1), qmxStsNoErr);
    EXPECT_EQ(f[0].im, 4095);
    ASSERT_EQ(qmx_mul_const_inplace_c32(c32{2, 0}, f, 1), qmxStsNoErr);
    EXPECT_EQ(f[0].re, 8194);
    // Multiplying by -1 turns d[0].re = -10 into 10.
    ASSERT_EQ(qmx_mul_const_inplace_c64(c64{-1, 0}, d, 1), qmxStsNoErr);
    EXPECT_EQ(d[0].re, 10);
}

TEST(Complex, QuotientsWriteTheNaNPairAndWarn) {
    const c64 den[] = {{0, 0}, {0, 2}}, num[] = {{1, 1}, {4, 2}};
    c64 d[2];
    // The first array is the divisor: (4+2i)/(2i) = (4+2i)(-2i)/4 = 1-2i. The zero divisor in
    // element 0 yields qmxStsDivByZero, not the ...Err status, and element 1 is still computed.
    ASSERT_EQ(qmx_div_c64(den, num, d, 2), qmxStsDivByZero);
    EXPECT_EQ(bits(d[0].re), 0xFFF8000000000000ull);
    EXPECT_EQ(bits(d[0].im), 0xFFF8000000000000ull);
    EXPECT_EQ(d[1].re, 1);
    EXPECT_EQ(d[1].im, -2);

    c32 sd[] = {{3, 4}};
    const c32 zero[] = {{-0.0f, 0.0f}}, tiny[] = {{1e-30f, 0}};
    // A divisor of -0 + 0i also counts as zero.
    ASSERT_EQ(qmx_div_inplace_c32(zero, sd, 1), qmxStsDivByZero);
    EXPECT_EQ(bits(sd[0].re), 0xFFC00000u);
    EXPECT_EQ(bits(sd[0].im), 0xFFC00000u);
    c32 t[] = {{1e-30f, 0}};
    // 1e-30 squared underflows float, yet the quotient must come out exactly 1.
    ASSERT_EQ(qmx_div_inplace_c32(tiny, t, 1), qmxStsNoErr);
    EXPECT_EQ(t[0].re, 1);
    EXPECT_EQ(t[0].im, 0);

    // |d|^2 = 1e-400 survives in extended precision.
    c64 small[] = {{1e-200, 0}};
    ASSERT_EQ(qmx_div_inplace_c64(small, small, 1), qmxStsNoErr);
    EXPECT_EQ(small[0].re, 1);
    EXPECT_EQ(small[0].im, 0);
    // A NaN divisor divides into NaN parts without the warning.
    c64 n[] = {{1, 1}};
    const c64 nan_den[] = {{NAN, 0}};
    // A NaN divisor is not taken as zero: the status stays qmxStsNoErr.
    ASSERT_EQ(qmx_div_inplace_c64(nan_den, n, 1), qmxStsNoErr);
    EXPECT_TRUE(std::isnan(n[0].re));
}

TEST(Complex, DivisionByAConstant) {
    c32 v[] = {{2, 4}};
    // A zero constant is an error, and v keeps its values, unlike the element-wise warning, which
    // writes NaNs.
    EXPECT_EQ(qmx_div_const_inplace_c32(c32{0, -0.0f}, v, 1), qmxStsDivByZeroErr);
    EXPECT_EQ(v[0].re, 2);
    ASSERT_EQ(qmx_div_const_inplace_c32(c32{0, 2}, v, 1), qmxStsNoErr);  // times (0, -0.5)
    EXPECT_EQ(v[0].re, 2);
    EXPECT_EQ(v[0].im, -1);
    const c64 s[] = {{5, 0}};
    c64 d[1];
    ASSERT_EQ(qmx_div_const_c64(s, c64{3, 0}, d, 1), qmxStsNoErr);
    EXPECT_EQ(d[0].re, 5 * (1.0 / 3));  // product with the rounded reciprocal
    EXPECT_EQ(qmx_div_const_c64(s, c64{0, 0}, d, 1), qmxStsDivByZeroErr);
}

// Squaring 3e200 would overflow double and squaring 3e-200 would flush to zero; the magnitudes
// must still be 5e200 and 5e-200. An infinite part gives inf even beside a finite one.
TEST(Complex, MagnitudesNeitherOverflowNorFlush) {
    const c64 z[] = {{3, 4}, {3e200, 4e200}, {3e-200, 4e-200}, {inf, 1}, {NAN, 1}};
    double m[5];
    ASSERT_EQ(qmx_magnitude_c64(z, m, 5), qmxStsNoErr);
    EXPECT_EQ(m[0], 5);
    EXPECT_DOUBLE_EQ(m[1], 5e200);
    EXPECT_DOUBLE_EQ(m[2], 5e-200);
    EXPECT_EQ(m[3], inf);
    EXPECT_TRUE(std::isnan(m[4]));
    const c32 f[] = {{3e30f, 4e30f}, {-3, -4}};
    float mf[2];
    ASSERT_EQ(qmx_magnitude_c32(f, mf, 2), qmxStsNoErr);
    EXPECT_EQ(mf[0], 5e30f);
    EXPECT_EQ(mf[1], 5);
}

TEST(Complex, ToPolarRunsBothPasses) {
    const c32 z[] = {{0, 1}, {-1, 0}, {3, 4}};
    float mag[3], ph[3] = {9, 9, 9};
    ASSERT_EQ(qmx_to_polar_c32(z, mag, ph, 3), qmxStsNoErr);
    EXPECT_EQ(mag[2], 5);
    EXPECT_EQ(ph[0], float(M_PI / 2));
    EXPECT_EQ(ph[1], float(M_PI));
    EXPECT_EQ(ph[2], float(std::atan2(4.0, 3.0)));
    float ph2[3] = {9, 9, 9};
    // A null magnitude array is an error, yet all the phases are still written.
    EXPECT_EQ(qmx_to_polar_c32(z, nullptr, ph2, 3), qmxStsNullPtrErr);
    EXPECT_EQ(ph2[2], ph[2]);  // the phases are written all the same
    // With len 0 the size error wins over the null phase pointer.
    EXPECT_EQ(qmx_to_polar_c32(z, mag, nullptr, 0), qmxStsSizeErr);
}

TEST(Complex, FromPolarPairsAndLoneElements) {
    const float one[] = {1, 1}, phase[] = {1.0f, 1.0f};
    float re[2], im[2];
    // A pair and a lone element take different routes: for phase 1 the imaginary part must be
    // 0.84147102f in the pair but 0.84147096f alone.
    ASSERT_EQ(qmx_from_polar_f32(one, phase, re, im, 2), qmxStsNoErr);
    EXPECT_EQ(im[0], 0.84147102f);
    EXPECT_EQ(re[0], 0.54030228f);
    ASSERT_EQ(qmx_from_polar_f32(one, phase, re, im, 1), qmxStsNoErr);
    EXPECT_EQ(im[0], 0.84147096f);
    EXPECT_EQ(re[0], 0.54030228f);

    // Reflection (-3), odd multiples of pi, -0, and phases beyond the
    // polynomial's range (libm), all within the stated accuracy.
    const std::vector<float> phases = {-3.0f,           4.0f,   -7.5f,      1000.25f,   -0.0f,
                                       3e9f * 3.14159f, -1e20f, 1.5707964f, 3.1415927f, 2000.0f};
    std::vector<float> mags(phases.size(), 2.0f), r(phases.size()), i(phases.size());
    ASSERT_EQ(
        qmx_from_polar_f32(mags.data(), phases.data(), r.data(), i.data(), int(phases.size())),
        qmxStsNoErr);
    for (size_t k = 0; k < phases.size(); ++k) {
        EXPECT_NEAR(r[k], 2 * std::cos(double(phases[k])), 2e-7) << phases[k];
        EXPECT_NEAR(i[k], 2 * std::sin(double(phases[k])), 2e-7) << phases[k];
    }
    // -3 lies near -pi, where the cosine is negative, so the sign must survive reflection.
    EXPECT_LT(r[0], 0);

    const float specials[] = {inff, NAN}, twos[] = {1, 1};
    // An infinite or NaN phase gives NaN in both parts despite a finite magnitude.
    ASSERT_EQ(qmx_from_polar_f32(twos, specials, re, im, 2), qmxStsNoErr);
    for (float x : {re[0], im[0], re[1], im[1]}) EXPECT_TRUE(std::isnan(x));
}

TEST(Complex, MakeComplexChecksAndZeros) {
    c64 d[2] = {{7, 7}, {7, 7}};
    EXPECT_EQ(qmx_make_complex_f64(nullptr, nullptr, d, 0), qmxStsSizeErr);
    EXPECT_EQ(qmx_make_complex_f64(nullptr, nullptr, d, 1), qmxStsNullPtrErr);
    const double re[] = {1, 2};
    // A null destination is reported even at len 0, ahead of the size check.
    EXPECT_EQ(qmx_make_complex_f64(re, nullptr, nullptr, 0), qmxStsNullPtrErr);
    // A null imaginary source fills the imaginary parts with +0 (all bits zero).
    ASSERT_EQ(qmx_make_complex_f64(re, nullptr, d, 2), qmxStsNoErr);
    EXPECT_EQ(d[1].re, 2);
    EXPECT_EQ(bits(d[1].im), 0u);
    const float im[] = {-0.0f};
    c32 f[1];
    // A null real source gives +0 real parts, while the given imaginary part keeps its -0 sign.
    ASSERT_EQ(qmx_make_complex_f32(nullptr, im, f, 1), qmxStsNoErr);
    EXPECT_EQ(bits(f[0].re), 0u);
    EXPECT_EQ(bits(f[0].im), bits(-0.0f));
}

TEST(Complex, FlipConjugate) {
    const c32 s[] = {{1, 2}, {3, 4}, {5, 0}};
    c32 d[3];
    // The order is reversed and each imaginary part negated: (1,2),(3,4) becomes (3,-4),(1,-2).
    ASSERT_EQ(qmx_flip_conj_c32(s, d, 2), qmxStsNoErr);
    EXPECT_EQ(d[0].re, 3);
    EXPECT_EQ(d[0].im, -4);
    EXPECT_EQ(d[1].re, 1);
    EXPECT_EQ(d[1].im, -2);
    ASSERT_EQ(qmx_flip_conj_c32(s + 2, d, 1), qmxStsNoErr);
    // Negating the zero imaginary part of (5, 0) must give -0.
    EXPECT_EQ(bits(d[0].im), bits(-0.0f));
}

}  // namespace
