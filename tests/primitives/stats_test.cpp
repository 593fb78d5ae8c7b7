/*
 * Checks the statistics primitives: minimum and maximum with and without indices, float, double
 * and scaled integer sums, means, standard deviations and the int16 maximum, along with the order
 * in which they validate arguments. Each test checks the returned status before it compares
 * outputs. Signed zeros and NaN payloads are compared bit for bit through the bits helper. The
 * extrema_f32 helper wraps the indexed float call so that one test can check several inputs in
 * sequence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bits.hpp"
#include "qmx/stats.h"

using namespace qmxtest;

namespace {

// Holds the four outputs of qmx_min_max_index_f32 so that one helper call can return them
// together.
struct Extrema {
    float min, max;
    int min_index, max_index;
};

// Takes the vector by value so brace lists can be passed directly. It uses EXPECT rather than
// ASSERT, so a bad status is reported and the zero-initialised struct is still returned.
Extrema extrema_f32(std::vector<float> v) {
    Extrema e{};
    EXPECT_EQ(
        qmx_min_max_index_f32(v.data(), int(v.size()), &e.min, &e.min_index, &e.max, &e.max_index),
        qmxStsNoErr);
    return e;
}

TEST(Stats, ExtremaFirstOccurrenceAndNaN) {
    // Ties keep the first occurrence: the minimum 1 is reported at index 1, not 2, and the maximum
    // 5 at index 3, not 4.
    Extrema e = extrema_f32({3, 1, 1, 5, 5});
    EXPECT_EQ(e.min, 1);
    EXPECT_EQ(e.min_index, 1);
    EXPECT_EQ(e.max, 5);
    EXPECT_EQ(e.max_index, 3);
    e = extrema_f32({NAN, 1, 2});
    EXPECT_TRUE(std::isnan(e.min) && std::isnan(e.max));
    EXPECT_EQ(e.min_index, 0);
    EXPECT_EQ(e.max_index, 0);
    // A NaN that is not in the first slot is expected to be skipped, so {1, NaN, 0} gives a
    // minimum of 0 at index 2 and a maximum of 1 at index 0.
    e = extrema_f32({1, NAN, 0});
    EXPECT_EQ(e.min, 0);
    EXPECT_EQ(e.min_index, 2);
    EXPECT_EQ(e.max, 1);
    EXPECT_EQ(e.max_index, 0);
    // -0 and +0 compare equal, so the first element is kept as both extremes, and only a bit
    // comparison can tell which zero came back.
    e = extrema_f32({-0.0f, +0.0f});
    EXPECT_EQ(bits(e.min), bits(-0.0f));
    EXPECT_EQ(bits(e.max), bits(-0.0f));
    EXPECT_EQ(e.max_index, 0);

    // Infinities are ordinary values here: -inf at index 1 is the minimum and inf at index 3 the
    // maximum, while the unindexed call over the first three elements gives a maximum of 7.
    const double d[] = {2, -inf, 7, inf, 7};
    double mn, mx;
    int imn, imx;
    ASSERT_EQ(qmx_min_max_index_f64(d, 5, &mn, &imn, &mx, &imx), qmxStsNoErr);
    EXPECT_EQ(imn, 1);
    EXPECT_EQ(imx, 3);
    ASSERT_EQ(qmx_min_max_f64(d, 3, &mn, &mx), qmxStsNoErr);
    EXPECT_EQ(mx, 7);
    float fmn, fmx;
    const float f[] = {4};
    ASSERT_EQ(qmx_min_max_f32(f, 1, &fmn, &fmx), qmxStsNoErr);
    EXPECT_EQ(fmn, 4);
    EXPECT_EQ(fmx, 4);
}

TEST(Stats, EveryPointerIsTestedBeforeTheLength) {
    const double d[2] = {1, 2};
    double a = 9, b = 9;
    int i = 9;
    // The length is 0 but a pointer is null, and the null-pointer error wins over the size error.
    EXPECT_EQ(qmx_min_max_index_f64(d, 0, &a, nullptr, &b, &i), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_min_max_index_f64(d, 0, &a, &i, &b, &i), qmxStsSizeErr);
    EXPECT_EQ(qmx_min_max_f64(d, 1, &a, nullptr), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_sum_f64(nullptr, 0, &a), qmxStsNullPtrErr);
    // A standard deviation needs at least two elements, so length 1 is a size error.
    EXPECT_EQ(qmx_std_dev_f64(d, 1, &a), qmxStsSizeErr);
    EXPECT_EQ(qmx_std_dev_f64(d, 2, nullptr), qmxStsNullPtrErr);
    const std::int16_t s[1] = {1};
    std::int32_t r = 9;
    EXPECT_EQ(qmx_sum_s16_scaled(s, 0, &r, 0), qmxStsSizeErr);
    // The sentinel 9 survives every failed call, so no output is written when a call returns an
    // error.
    EXPECT_EQ(a, 9);
    EXPECT_EQ(r, 9);
}

TEST(Stats, ScaledInt16SumRoundsHalfToEven) {
    // Rows give two addends, a scale factor and the expected result: sum / 2^sf rounded half to
    // even and saturated to int32, with a negative sf multiplying. Examples: 3/2 = 1.5 → 2, 5/2 =
    // 2.5 → 2, -1/2 = -0.5 → 0, -5/2 = -2.5 → -2, 3·2^2 = 12, 1·2^40 → INT32_MAX.
    const struct {
        std::int16_t a, b;
        int sf;
        std::int32_t expect;
    } cases[] = {
        {1, 2, 1, 2},
        {5, 0, 1, 2},
        {3, 0, 1, 2},
        {-1, 0, 1, 0},
        {-3, 0, 1, -2},
        {7, 0, 1, 4},
        {-5, 0, 1, -2},
        {100, 0, 0, 100},
        {3, 0, -2, 12},
        {5, 0, 49, 0},
        {0, 0, -40, 0},
        {1, 0, -40, INT32_MAX},
        {-1, 0, -40, INT32_MIN},
        {-1, 0, 1000, 0},
    };
    for (const auto& c : cases) {
        const std::int16_t v[] = {c.a, c.b};
        std::int32_t r = 0;
        ASSERT_EQ(qmx_sum_s16_scaled(v, 2, &r, c.sf), qmxStsNoErr);
        EXPECT_EQ(r, c.expect) << c.a << "+" << c.b << " sf " << c.sf;
    }
    // Elements summing to 2^30, times 4, saturate.
    std::vector<std::int16_t> big(32768, 32767);
    // The resize appends 32768 ones after 32768 copies of 32767, giving 32768·32767 + 32768 =
    // 32768² = 2^30.
    big.resize(65536, 1);
    std::int32_t r = 0;
    ASSERT_EQ(qmx_sum_s16_scaled(big.data(), int(big.size()), &r, -2), qmxStsNoErr);
    EXPECT_EQ(r, INT32_MAX);
}

TEST(Stats, Int16SumIsExactOverLongVectors) {
    std::vector<std::int16_t> v(300000, -32768);
    std::int32_t r = 0;
    ASSERT_EQ(qmx_sum_s16_scaled(v.data(), int(v.size()), &r, 0), qmxStsNoErr);
    EXPECT_EQ(r, INT32_MIN);  // -9830400000 saturated
    // With sf 8, -9830400000 / 256 = -38400000 fits exactly, so the running sum must be wider than
    // 32 bits and is scaled before it saturates.
    ASSERT_EQ(qmx_sum_s16_scaled(v.data(), int(v.size()), &r, 8), qmxStsNoErr);
    EXPECT_EQ(r, -300000 * 128);
}

TEST(Stats, ScaledInt32Sum) {
    const std::int32_t big[] = {INT32_MAX, INT32_MAX}, low[] = {INT32_MIN, INT32_MIN};
    std::int32_t r = 0;
    ASSERT_EQ(qmx_sum_s32_scaled(big, 2, &r, 0), qmxStsNoErr);
    EXPECT_EQ(r, INT32_MAX);
    // 2·INT32_MAX halved is exactly INT32_MAX and 2·INT32_MIN halved is exactly INT32_MIN, so the
    // pair is summed wider than 32 bits before scaling.
    ASSERT_EQ(qmx_sum_s32_scaled(big, 2, &r, 1), qmxStsNoErr);
    EXPECT_EQ(r, INT32_MAX);
    ASSERT_EQ(qmx_sum_s32_scaled(low, 2, &r, 0), qmxStsNoErr);
    EXPECT_EQ(r, INT32_MIN);
    ASSERT_EQ(qmx_sum_s32_scaled(low, 2, &r, 1), qmxStsNoErr);
    EXPECT_EQ(r, INT32_MIN);
    ASSERT_EQ(qmx_sum_s32_scaled(low, 2, &r, 99), qmxStsNoErr);
    EXPECT_EQ(r, 0);
    const std::int32_t three[] = {3};
    ASSERT_EQ(qmx_sum_s32_scaled(three, 1, &r, -31), qmxStsNoErr);
    EXPECT_EQ(r, INT32_MAX);
    ASSERT_EQ(qmx_sum_s32_scaled(three, 1, &r, -1), qmxStsNoErr);
    EXPECT_EQ(r, 6);
}

TEST(Stats, SumsMeansAndDeviation) {
    const double d[] = {1, 2, 3, 4};
    double r;
    ASSERT_EQ(qmx_std_dev_f64(d, 4, &r), qmxStsNoErr);
    // This is the n−1 form: the mean is 2.5, the squared deviations total 5, and sqrt(5/3) =
    // 1.2909944487358056.
    EXPECT_EQ(r, 1.2909944487358056);
    ASSERT_EQ(qmx_mean_f64(d, 2, &r), qmxStsNoErr);
    EXPECT_EQ(r, 1.5);
    ASSERT_EQ(qmx_sum_f64(d, 4, &r), qmxStsNoErr);
    EXPECT_EQ(r, 10);
    const double flat[] = {2, 2}, with_nan[] = {1, NAN, 3}, with_inf[] = {1, inf};
    ASSERT_EQ(qmx_std_dev_f64(flat, 2, &r), qmxStsNoErr);
    EXPECT_EQ(r, 0);
    // Inputs holding NaN or an infinity are expected to give 0, not NaN.
    ASSERT_EQ(qmx_std_dev_f64(with_nan, 3, &r), qmxStsNoErr);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(qmx_std_dev_f64(with_inf, 2, &r), qmxStsNoErr);
    EXPECT_EQ(r, 0);

    // Partial sums are not rounded to float.
    const float f[] = {16777216.0f, 1.0f, 1.0f};
    float s;
    // 2^24 is where float spacing becomes 2, so adding 1.0f twice in float would round back to
    // 16777216. Each hint value must still keep 16777218.
    for (int hint : {0, 1, 2}) {
        ASSERT_EQ(qmx_sum_f32(f, 3, &s, hint), qmxStsNoErr);
        EXPECT_EQ(s, 16777218.0f);
    }
    ASSERT_EQ(qmx_mean_f32(f, 3, &s, 2), qmxStsNoErr);
    EXPECT_EQ(s, float(16777218.0 / 3));
    const float g[] = {1, 2, 3, 4};
    ASSERT_EQ(qmx_std_dev_f32(g, 4, &s, 1), qmxStsNoErr);
    EXPECT_EQ(s, 1.2909944f);
}

// All the inputs are negative, so a maximum that started from zero would give 0 instead of -3.
TEST(Stats, MaxOfInt16) {
    const std::int16_t v[] = {-5, -3, -7};
    std::int16_t m = 0;
    ASSERT_EQ(qmx_max_s16(v, 3, &m), qmxStsNoErr);
    EXPECT_EQ(m, -3);
}

}  // namespace
