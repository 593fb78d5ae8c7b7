/*
 * Checks the element-wise vector primitives: arithmetic with a vector or constant operand, in
 * place or out of place, plus conversion, ramps, fills, copies and zeroing. The tests pin the
 * order of validation (null pointers before lengths, nothing written on error, byte counts that
 * exceed 32 bits) and IEEE edge cases. Results are compared bit for bit with the bits and
 * NaN-payload helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bits.hpp"
#include "qmx/internal.h"
#include "qmx/vector.h"

using namespace qmxtest;

namespace {

// The second source minus the first: 10 − 1 = 9 and 20 − 2 = 18.
TEST(Vector, SubtractionSubtractsTheFirstSource) {
    const double a[] = {1, 2}, b[] = {10, 20};
    double d[2];
    ASSERT_EQ(qmx_sub_f64(a, b, d, 2), qmxStsNoErr);
    EXPECT_EQ(d[0], 9);
    EXPECT_EQ(d[1], 18);
    const float af[] = {1, 2}, bf[] = {10, 20};
    float df[2];
    ASSERT_EQ(qmx_sub_f32(af, bf, df, 2), qmxStsNoErr);
    EXPECT_EQ(df[0], 9);
    EXPECT_EQ(df[1], 18);
}

TEST(Vector, NullBeforeLengthAndNothingWrittenOnError) {
    double d[1] = {7};
    float f[1] = {7};
    // A null source with a length of 0, or a null destination with a length of -1, reports the
    // pointer error first.
    EXPECT_EQ(qmx_add_f32(nullptr, f, f, 0), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_mul_f64(d, d, nullptr, -1), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_ramp_f64(nullptr, 0, 0, 0), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_fill_f64(1, d, 0), qmxStsSizeErr);
    EXPECT_EQ(qmx_copy_f32(f, f, -1), qmxStsSizeErr);
    EXPECT_EQ(qmx_div_const_inplace_f64(0, nullptr, 0), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_div_const_inplace_f64(0, d, 0), qmxStsSizeErr);
    // Both signed zeros are rejected as divisors.
    EXPECT_EQ(qmx_div_const_inplace_f64(0.0, d, 1), qmxStsDivByZeroErr);
    EXPECT_EQ(qmx_div_const_inplace_f64(-0.0, d, 1), qmxStsDivByZeroErr);
    EXPECT_EQ(qmx_div_const_inplace_f32(0.0f, f, 1), qmxStsDivByZeroErr);
    EXPECT_EQ(d[0], 7);
    EXPECT_EQ(f[0], 7);
    // 16-byte elements: a byte count beyond 32 bits is a size error, not a wrap.
    qmx_complex64 c{};
    // 134217728 elements of 16 bytes is 2^31 bytes, one past INT32_MAX.
    EXPECT_EQ(qmx_copy_c64(&c, &c, INT32_MAX / 16 + 1), qmxStsSizeErr);
}

// IEEE multiplication would give NaN for NaN or infinity and -0 for negative inputs. Yet every
// result here, for either zero sign, is all-zero bits, that is, +0.
TEST(Vector, MultiplyByZeroStoresPositiveZero) {
    const float src[] = {NAN, -inff, -2};
    float dst[3];
    ASSERT_EQ(qmx_mul_const_f32(src, -0.0f, dst, 3), qmxStsNoErr);
    for (float x : dst) EXPECT_EQ(bits(x), 0u);
    double v[] = {-inf, NAN};
    ASSERT_EQ(qmx_mul_const_inplace_f64(0.0, v, 2), qmxStsNoErr);
    for (double x : v) EXPECT_EQ(bits(x), 0u);
}

// Multiplying by 1, adding -0 and subtracting 0 must leave every element's bits unchanged,
// including -0 and a NaN payload.
TEST(Vector, NeutralConstantsKeepBitPatterns) {
    const double nan = nan_payload_f64();
    double v[] = {-0.0, nan, 3};
    ASSERT_EQ(qmx_mul_const_inplace_f64(1.0, v, 3), qmxStsNoErr);
    ASSERT_EQ(qmx_add_const_inplace_f64(-0.0, v, 3), qmxStsNoErr);
    ASSERT_EQ(qmx_sub_const_inplace_f64(0.0, v, 3), qmxStsNoErr);
    EXPECT_EQ(bits(v[0]), bits(-0.0));
    EXPECT_EQ(bits(v[1]), bits(nan));
    double copy[3];
    ASSERT_EQ(qmx_sub_const_f64(v, 0.0, copy, 3), qmxStsNoErr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bits(copy[i]), bits(v[i]));
    ASSERT_EQ(qmx_mul_const_f64(v, 1.0, copy, 3), qmxStsNoErr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bits(copy[i]), bits(v[i]));
    float f[] = {-0.0f, nan_payload_f32()};
    // IEEE arithmetic gives -0 − (−0) = +0, yet -0 is expected to stay -0, so a neutral constant
    // must leave elements untouched.
    ASSERT_EQ(qmx_sub_const_inplace_f32(-0.0f, f, 2), qmxStsNoErr);
    EXPECT_EQ(bits(f[0]), bits(-0.0f));
    EXPECT_EQ(bits(f[1]), bits(nan_payload_f32()));
}

TEST(Vector, DivisionMultipliesByTheRoundedReciprocal) {
    double d[] = {5.0};
    ASSERT_EQ(qmx_div_const_inplace_f64(3.0, d, 1), qmxStsNoErr);
    // 5 times the rounded 1/3 is 1.6666666666666665, while a correctly rounded 5/3 is
    // 1.6666666666666667. The float case likewise gives 1.66666675f rather than 1.66666663f.
    EXPECT_EQ(d[0], 1.6666666666666665);
    float f[] = {5.0f};
    ASSERT_EQ(qmx_div_const_inplace_f32(3.0f, f, 1), qmxStsNoErr);
    EXPECT_EQ(f[0], 1.66666675f);
    double z[] = {-4, NAN};
    ASSERT_EQ(qmx_div_const_inplace_f64(inf, z, 2), qmxStsNoErr);  // reciprocal 0 zero-fills
    EXPECT_EQ(bits(z[0]), 0u);
    EXPECT_EQ(bits(z[1]), 0u);
    float out[1];
    // The out-of-place form also rejects a zero divisor, and dividing by 2 equals multiplying by
    // the reciprocal 0.5.
    EXPECT_EQ(qmx_div_const_f32(f, 0.0f, out, 1), qmxStsDivByZeroErr);
    ASSERT_EQ(qmx_div_const_f32(f, 2.0f, out, 1), qmxStsNoErr);
    EXPECT_EQ(out[0], f[0] * 0.5f);
}

// Magnitudes beyond the float range, infinities included, clamp to ±FLT_MAX instead of becoming
// infinite. NaN stays NaN, 1e-50 underflows to +0, and 0.1 rounds to the nearest float.
TEST(Vector, ConvertClampsToTheFloatRange) {
    const double src[] = {1e39, inf, -inf, NAN, 1e-50, 3.4028234663852886e38, 0.1};
    float dst[7];
    ASSERT_EQ(qmx_convert_f64_f32(src, dst, 7), qmxStsNoErr);
    EXPECT_EQ(dst[0], 3.4028235e38f);
    EXPECT_EQ(dst[1], 3.4028235e38f);
    EXPECT_EQ(dst[2], -3.4028235e38f);
    EXPECT_TRUE(std::isnan(dst[3]));
    EXPECT_EQ(bits(dst[4]), 0u);
    EXPECT_EQ(dst[5], 3.4028235e38f);
    EXPECT_EQ(dst[6], 0.1f);
    double back[7];
    ASSERT_EQ(qmx_convert_f32_f64(dst, back, 7), qmxStsNoErr);
    // Widening is exact, so the round trip yields double(0.1f), not 0.1.
    EXPECT_EQ(back[6], double(0.1f));
}

TEST(Vector, RampFromEveryIndex) {
    double d[3];
    // Offset and slope are passed as floats, so element i is 0.5 + 0.25·i.
    ASSERT_EQ(qmx_ramp_f64(d, 3, 0.5f, 0.25f), qmxStsNoErr);
    EXPECT_EQ(d[0], 0.5);
    EXPECT_EQ(d[1], 0.75);
    EXPECT_EQ(d[2], 1.0);
    // A float step of 0.1 does not drift: element i is exactly offset + slope * i in double.
    std::vector<double> r(100000);
    ASSERT_EQ(qmx_ramp_f64(r.data(), int(r.size()), 1.0f, 0.1f), qmxStsNoErr);
    EXPECT_EQ(r[99999], 1.0 + double(0.1f) * 99999.0);
}

TEST(Vector, FillCopiesTheBitPattern) {
    const double nan = nan_payload_f64();
    double d[5];
    // The fill must reproduce the NaN payload exactly rather than a default NaN.
    ASSERT_EQ(qmx_fill_f64(nan, d, 5), qmxStsNoErr);
    for (double x : d) EXPECT_EQ(bits(x), bits(nan));
    float f[3];
    ASSERT_EQ(qmx_fill_f32(nan_payload_f32(), f, 3), qmxStsNoErr);
    for (float x : f) EXPECT_EQ(bits(x), bits(nan_payload_f32()));
}

TEST(Vector, CopiesIncludingOntoThemselves) {
    qmx_complex64 c[2] = {{1, 2}, {3, 4}}, e[2];
    ASSERT_EQ(qmx_copy_c64(c, e, 2), qmxStsNoErr);
    EXPECT_EQ(e[1].im, 4);
    // A copy whose source and destination are the same is accepted and leaves the data intact.
    ASSERT_EQ(qmx_copy_c64(c, c, 2), qmxStsNoErr);
    EXPECT_EQ(c[1].re, 3);
    double d[3] = {1, 2, 3}, g[3];
    ASSERT_EQ(qmx_copy_f64(d, g, 3), qmxStsNoErr);
    EXPECT_EQ(g[2], 3);
    // 24 bytes covers the three doubles, and the call is expected to return the destination
    // pointer.
    EXPECT_EQ(qmx_copy_bytes(d, d, 24), d);
}

TEST(Vector, ZeroHelpers) {
    unsigned char b[5] = {1, 1, 1, 1, 1};
    EXPECT_EQ(qmx_zero_u8(b, 0), qmxStsSizeErr);
    EXPECT_EQ(qmx_zero_u8(nullptr, 3), qmxStsNullPtrErr);
    EXPECT_EQ(b[0], 1);
    // Zeroing 3 bytes from b + 1 clears indices 1 to 3 and leaves both ends at 1.
    ASSERT_EQ(qmx_zero_u8(b + 1, 3), qmxStsNoErr);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[3], 0);
    EXPECT_EQ(b[4], 1);
    double d[2] = {1, 1};
    ASSERT_EQ(qmx_zero_f64(d, 2), qmxStsNoErr);
    EXPECT_EQ(d[1], 0);
    // 536870913 floats would be 2^31 + 4 bytes, so this is a size error. The error must come
    // before any write, because d holds only 16 bytes.
    EXPECT_EQ(qmx_zero_f32(reinterpret_cast<float*>(d), INT32_MAX / 4 + 1), qmxStsSizeErr);
}

}  // namespace
