// Statistics and array arithmetic: range rules of every range export in one
// table, then the values.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "analysis_fixture.hpp"
#include "qmx/alloc_seam.hpp"

namespace {

using Arrays = AnalysisTest;

// Eight values summing to 30, with 1 and 7 each appearing twice; kF holds the same numbers, so the
// float and double forms get matching results (3..3 selects 7, 1..2 selects {1, 1}).
const double kD[8] = {5, 1, 1, 7, 7, 2, 3, 4};
const float kF[8] = {5, 1, 1, 7, 7, 2, 3, 4};
// Complex operands for the table; kCD also serves as both operands of the pair exports and as the
// fixed second factor of the in-place multiply.
const qmx_complex64 kCD[8] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {1, 0}, {0, 1}, {2, 2}, {3, 3}};
const qmx_complex32 kCF[8] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {1, 0}, {0, 1}, {2, 2}, {3, 3}};

// Runs one range export over (array or null, start, end); a new block it
// returns is released.
using RangeCall = std::function<VelkStatus(bool null_array, uint32_t start, uint32_t end)>;

// Adapts an export that writes a new block and its handle, so the table can call it with only a
// range and a null flag; the handle is freed on success, which keeps the per-rule handle check at
// zero.
template <class T, class F>
RangeCall Producing(F f, const T* data) {
    return [f, data](bool null_array, uint32_t s, uint32_t e) {
        T* out = nullptr;
        VelkHandle h = 0;
        const VelkStatus st = f(null_array ? nullptr : data, s, e, &out, &h);
        if (st == Velk_SUCCESS) Velk_HANDLE_FREE(h);
        return st;
    };
}

// Like Producing, but for two-operand exports: only the first operand is nulled, and the second is
// always the same array, so a valid call combines the array with itself.
template <class C, class F>
RangeCall ProducingPair(F f, const C* data) {
    return [f, data](bool null_array, uint32_t s, uint32_t e) {
        C* out = nullptr;
        VelkHandle h = 0;
        const VelkStatus st = f(null_array ? nullptr : data, data, s, e, &out, &h);
        if (st == Velk_SUCCESS) Velk_HANDLE_FREE(h);
        return st;
    };
}

// Adapts an export that writes one value; the result is discarded because the table only compares
// statuses.
template <class T, class F>
RangeCall Scalar(F f, const T* data) {
    return [f, data](bool null_array, uint32_t s, uint32_t e) {
        T out{};
        return f(null_array ? nullptr : data, s, e, &out);
    };
}

// Statuses each export must return for the three bad cases; the valid call over 2..5 is always
// expected to succeed, so it has no field.
struct RangeRule {
    const char* name;
    RangeCall call;
    VelkStatus null_array;  // array null, range 2..5
    VelkStatus backwards;   // range 5..2
    VelkStatus single;      // range 3..3
};

// The table shows three groups. The statistics exports refuse null and backwards ranges with RANGE
// but accept a one-element range. Std-dev double and the arithmetic exports refuse all three cases
// with INVALID. Std-dev float reports every refusal as COMP.
TEST_F(Arrays, RangeRulesOfEveryRangeExport) {
    const VelkStatus OK = Velk_SUCCESS, RANGE = Velk_ERR_PARAM_RANGE,
                     INVALID = Velk_ERR_PARAM_INVALID, COMP = Velk_ERR_COMPUTATION;
    // Writable copies for the in-place multiplies, since kCD and kCF are const; successive
    // products accumulate in them and are never checked.
    std::vector<qmx_complex64> cd(kCD, kCD + 8);
    std::vector<qmx_complex32> cf(kCF, kCF + 8);
    const RangeRule rules[] = {
        {"Velk_MEDIAN_FLOAT", Scalar(Velk_MEDIAN_FLOAT, kF), RANGE, RANGE, OK},
        {"Velk_MEDIAN_DOUBLE", Scalar(Velk_MEDIAN_DOUBLE, kD), RANGE, RANGE, OK},
        {"VelkFIND_MIN_MAX_FLOAT",
         [](bool n, uint32_t s, uint32_t e) {
             float lo, hi;
             int32_t a, b;
             return VelkFIND_MIN_MAX_FLOAT(n ? nullptr : kF, s, e, &lo, &a, &hi, &b);
         },
         RANGE, RANGE, OK},
        {"VelkFIND_MIN_MAX_DOUBLE",
         [](bool n, uint32_t s, uint32_t e) {
             // All outputs are null here, so the range checks are exercised without any output to
             // write.
             return VelkFIND_MIN_MAX_DOUBLE(n ? nullptr : kD, s, e, nullptr, nullptr, nullptr,
                                            nullptr);
         },
         RANGE, RANGE, OK},
        {"VelkFIND_MEAN_FLOAT", Scalar(VelkFIND_MEAN_FLOAT, kF), RANGE, RANGE, OK},
        {"VelkFIND_MEAN_DOUBLE", Scalar(VelkFIND_MEAN_DOUBLE, kD), RANGE, RANGE, OK},
        {"VelkFIND_STD_DEV_DOUBLE", Scalar(VelkFIND_STD_DEV_DOUBLE, kD), INVALID, INVALID, INVALID},
        {"VelkFIND_STD_DEV_FLOAT", Scalar(VelkFIND_STD_DEV_FLOAT, kF), COMP, COMP, COMP},
        {"VelkSUBTRACT_ARRAYS",
         [](bool n, uint32_t s, uint32_t e) {
             double* out;
             VelkHandle h;
             // The null goes into the second operand; the first stays kD.
             const VelkStatus st = VelkSUBTRACT_ARRAYS(kD, n ? nullptr : kD, s, e, &out, &h);
             if (st == Velk_SUCCESS) Velk_HANDLE_FREE(h);
             return st;
         },
         INVALID, INVALID, INVALID},
        {"VelkLOG10_FLOAT_ARRAY", Producing<float>(VelkLOG10_FLOAT_ARRAY, kF), INVALID, INVALID,
         INVALID},
        {"VelkLOG10_DOUBLE_ARRAY", Producing<double>(VelkLOG10_DOUBLE_ARRAY, kD), INVALID, INVALID,
         INVALID},
        {"VelkACCUMULATE_ARRAY", Producing<double>(VelkACCUMULATE_ARRAY, kD), INVALID, INVALID,
         INVALID},
        {"VelkMULTIPLY_COMPLEX_DOUBLE_ARRAY_INPLACE",
         [&cd](bool n, uint32_t s, uint32_t e) {
             // The null is put in the destination operand here, and in the source operand in the
             // float entry below, so each position is covered once.
             return VelkMULTIPLY_COMPLEX_DOUBLE_ARRAY_INPLACE(n ? nullptr : cd.data(), kCD, s, e);
         },
         INVALID, INVALID, INVALID},
        {"VelkMULTIPLY_COMPLEX_FLOAT_ARRAY_INPLACE",
         [&cf](bool n, uint32_t s, uint32_t e) {
             return VelkMULTIPLY_COMPLEX_FLOAT_ARRAY_INPLACE(cf.data(), n ? nullptr : kCF, s, e);
         },
         INVALID, INVALID, INVALID},
        {"VelkMULTIPLY_COMPLEX_DOUBLE_ARRAY", ProducingPair(VelkMULTIPLY_COMPLEX_DOUBLE_ARRAY, kCD),
         INVALID, INVALID, INVALID},
        {"VelkMULTIPLY_COMPLEX_FLOAT_ARRAY", ProducingPair(VelkMULTIPLY_COMPLEX_FLOAT_ARRAY, kCF),
         INVALID, INVALID, INVALID},
        {"VelkADD_COMPLEX_DOUBLE_ARRAY", ProducingPair(VelkADD_COMPLEX_DOUBLE_ARRAY, kCD), INVALID,
         INVALID, INVALID},
        {"VelkADD_COMPLEX_FLOAT_ARRAY", ProducingPair(VelkADD_COMPLEX_FLOAT_ARRAY, kCF), INVALID,
         INVALID, INVALID},
        {"VelkSUBTRACT_COMPLEX_DOUBLE_ARRAY", ProducingPair(VelkSUBTRACT_COMPLEX_DOUBLE_ARRAY, kCD),
         INVALID, INVALID, INVALID},
        {"VelkSUBTRACT_COMPLEX_FLOAT_ARRAY", ProducingPair(VelkSUBTRACT_COMPLEX_FLOAT_ARRAY, kCF),
         INVALID, INVALID, INVALID},
    };
    // Each rule runs four times: a valid four-element range, a null array, a backwards range and a
    // single element. SCOPED_TRACE names the failing export.
    for (const RangeRule& r : rules) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.call(false, 2, 5), OK);
        EXPECT_EQ(r.call(true, 2, 5), r.null_array);
        EXPECT_EQ(r.call(false, 5, 2), r.backwards);
        EXPECT_EQ(r.call(false, 3, 3), r.single);
        // Successes are freed by the wrappers, so any handle still counted here was kept by a
        // call.
        EXPECT_EQ(velk::HandlesInUse(), 0);
    }
}

// Ranges include their end index, so 0..2 covers three values: {1, 2, 3} has middle 2, and {1, 2,
// 3, 4} averages its two middle values to 2.5.
TEST_F(Arrays, Median) {
    float f = 0;
    double d = 0;
    const float odd[] = {3, 1, 2};
    const double even[] = {4, 1, 3, 2};
    ASSERT_EQ(Velk_MEDIAN_FLOAT(odd, 0, 2, &f), Velk_SUCCESS);
    EXPECT_EQ(f, 2.0f);
    ASSERT_EQ(Velk_MEDIAN_DOUBLE(even, 0, 3, &d), Velk_SUCCESS);
    EXPECT_EQ(d, 2.5);
    ASSERT_EQ(Velk_MEDIAN_DOUBLE(kD, 3, 3, &d), Velk_SUCCESS);
    EXPECT_EQ(d, 7.0);
    // NaNs sort after every number instead of breaking the sort.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Nine values, three of them NaN; the sorted order is 1 2 3 4 5 6 NaN NaN NaN, and the middle
    // index, 4, holds 5.
    std::vector<double> with_nan = {nan, 5, nan, 1, 3, 2, nan, 4, 6};
    ASSERT_EQ(Velk_MEDIAN_DOUBLE(with_nan.data(), 0, 8, &d), Velk_SUCCESS);
    EXPECT_EQ(d, 5.0);
    // Every seventh value is NaN (143 of 1001), so the middle position still falls among the 858
    // numbers and the result must not be NaN.
    std::vector<double> many(1001);
    for (size_t i = 0; i < many.size(); ++i) many[i] = (i % 7 == 0) ? nan : double(i);
    ASSERT_EQ(Velk_MEDIAN_DOUBLE(many.data(), 0, 1000, &d), Velk_SUCCESS);
    EXPECT_FALSE(std::isnan(d));
    {
        qmx::AllocSeam seam(1);  // the work copy comes from the C heap, not the seam
        ASSERT_EQ(Velk_MEDIAN_FLOAT(odd, 0, 2, &f), Velk_SUCCESS);
    }
    // Start 0 and end UINT32_MAX give a 2^32-element range; the test expects a memory error for
    // the work copy.
    EXPECT_EQ(Velk_MEDIAN_DOUBLE(kD, 0, UINT32_MAX, &d), Velk_ERR_MEMORY);
}

// The range 10..14 holds {5, 1, 1, 7, 7}. Positions are offsets from index 10, and the first of
// each tie is reported: min 1 at offset 1, max 7 at offset 3.
TEST_F(Arrays, MinMaxPositionsCountFromTheRangeStart) {
    std::vector<float> v(15, 100.0f);
    const float tail[] = {5, 1, 1, 7, 7};
    std::copy(tail, tail + 5, v.begin() + 10);
    float lo, hi;
    int32_t lo_at, hi_at;
    ASSERT_EQ(VelkFIND_MIN_MAX_FLOAT(v.data(), 10, 14, &lo, &lo_at, &hi, &hi_at), Velk_SUCCESS);
    EXPECT_EQ(lo, 1.0f);
    EXPECT_EQ(lo_at, 1);
    EXPECT_EQ(hi, 7.0f);
    EXPECT_EQ(hi_at, 3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaNs are skipped, so min and max come from {2, -1, 3}.
    const double d[] = {nan, 2, -1, nan, 3};
    double dlo, dhi;
    ASSERT_EQ(VelkFIND_MIN_MAX_DOUBLE(d, 0, 4, &dlo, &lo_at, &dhi, &hi_at), Velk_SUCCESS);
    EXPECT_EQ(dlo, -1.0);
    EXPECT_EQ(dhi, 3.0);
    // Null outputs are skipped.
    ASSERT_EQ(VelkFIND_MIN_MAX_DOUBLE(d, 1, 4, nullptr, &lo_at, nullptr, nullptr), Velk_SUCCESS);
    // Range 1..4 is {2, -1, NaN, 3}, so -1 sits at offset 1 from the range start.
    EXPECT_EQ(lo_at, 1);
}

TEST_F(Arrays, MeansAndStandardDeviations) {
    float f;
    double d;
    // All eight values of kF: 30 / 8 = 3.75.
    ASSERT_EQ(VelkFIND_MEAN_FLOAT(kF, 0, 7, &f), Velk_SUCCESS);
    EXPECT_EQ(f, 30.0f / 8);
    ASSERT_EQ(VelkFIND_MEAN_DOUBLE(kD, 1, 2, &d), Velk_SUCCESS);
    EXPECT_EQ(d, 1.0);
    const double x[] = {2, 4, 4, 4, 5, 5, 7, 9};
    // sum 40, sum of squares 232: sqrt((8*232 - 1600) / 56)
    const double expected = std::sqrt(256.0 / 56.0);
    ASSERT_EQ(VelkFIND_STD_DEV_DOUBLE(x, 0, 7, &d), Velk_SUCCESS);
    EXPECT_NEAR(d, expected, 1e-15);
    const float xf[] = {2, 4, 4, 4, 5, 5, 7, 9};
    ASSERT_EQ(VelkFIND_STD_DEV_FLOAT(xf, 0, 7, &f), Velk_SUCCESS);
    // The float result is compared with the double expectation, with a looser tolerance than the
    // double form.
    EXPECT_NEAR(f, expected, 1e-6);
    // The float form's refusals are the primitive's, with its text.
    EXPECT_EQ(VelkFIND_STD_DEV_FLOAT(nullptr, 0, 7, &f), Velk_ERR_COMPUTATION);
    // The message is a fixed prefix followed by the primitive's own text for a null-pointer error.
    EXPECT_EQ(std::string(Velk_Status_Message(Velk_ERR_COMPUTATION)),
              std::string("Error during computation: ") + qmx_status_text(qmxStsNullPtrErr));
}

TEST_F(Arrays, RealArithmetic) {
    const double a[] = {10, 20, 30, 40};
    const double b[] = {1, 2, 3, 4};
    double* out;
    VelkHandle h;
    // Range 1..3 gives {20-2, 30-3, 40-4}. The output block holds only the range, indexed from 0.
    ASSERT_EQ(VelkSUBTRACT_ARRAYS(a, b, 1, 3, &out, &h), Velk_SUCCESS);
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{18, 27, 36}));
    Free(h);
    // A running sum from the range start: 20, 20+30, 50+40.
    ASSERT_EQ(VelkACCUMULATE_ARRAY(a, 1, 3, &out, &h), Velk_SUCCESS);
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{20, 50, 90}));
    Free(h);

    const double logs[] = {100, 0, -1, 1e-3};
    // The double form succeeds on zero and negative input: 0 gives -inf and -1 gives NaN, while
    // the float form refuses zero.
    ASSERT_EQ(VelkLOG10_DOUBLE_ARRAY(logs, 0, 3, &out, &h), Velk_SUCCESS);
    EXPECT_EQ(out[0], 2.0);
    EXPECT_EQ(out[1], -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(out[2]));
    EXPECT_NEAR(out[3], -3.0, 1e-15);
    Free(h);

    float* fout;
    const float flogs[] = {100, 10, 0, 1000};
    // Range 0..1 stops before the zero at index 2.
    ASSERT_EQ(VelkLOG10_FLOAT_ARRAY(flogs, 0, 1, &fout, &h), Velk_SUCCESS);
    EXPECT_EQ(fout[0], 2.0f);
    EXPECT_EQ(fout[1], 1.0f);
    Free(h);
    // Zero in the range: the primitive's warning is a failure, no block kept.
    EXPECT_EQ(VelkLOG10_FLOAT_ARRAY(flogs, 0, 3, &fout, &h), Velk_ERR_COMPUTATION);
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

TEST_F(Arrays, ComplexArithmetic) {
    const qmx_complex64 a[] = {{1, 0}, {1, 2}};
    const qmx_complex64 b[] = {{3, 1}, {3, -1}};
    qmx_complex64* out;
    VelkHandle h;
    // The expected values are b[0] - a[0] = (3-1, 1-0), so the result is the second operand minus
    // the first.
    ASSERT_EQ(VelkSUBTRACT_COMPLEX_DOUBLE_ARRAY(a, b, 0, 1, &out, &h), Velk_SUCCESS);
    EXPECT_EQ(out[0].re, 2.0);
    EXPECT_EQ(out[0].im, 1.0);
    Free(h);
    ASSERT_EQ(VelkADD_COMPLEX_DOUBLE_ARRAY(a, b, 0, 1, &out, &h), Velk_SUCCESS);
    EXPECT_EQ(out[1].re, 4.0);
    EXPECT_EQ(out[1].im, 1.0);
    Free(h);
    ASSERT_EQ(VelkMULTIPLY_COMPLEX_DOUBLE_ARRAY(a, b, 0, 1, &out, &h), Velk_SUCCESS);
    EXPECT_EQ(out[1].re, 5.0);  // (1 + 2i)(3 - i) = 5 + 5i
    EXPECT_EQ(out[1].im, 5.0);
    Free(h);

    qmx_complex32 fa[] = {{1, 0}, {1, 2}};
    const qmx_complex32 fb[] = {{3, 1}, {3, -1}};
    qmx_complex32* fout;
    // Likewise fb[1] - fa[1] = (3-1, -1-2).
    ASSERT_EQ(VelkSUBTRACT_COMPLEX_FLOAT_ARRAY(fa, fb, 0, 1, &fout, &h), Velk_SUCCESS);
    EXPECT_EQ(fout[1].re, 2.0f);
    EXPECT_EQ(fout[1].im, -3.0f);
    Free(h);
    // The product overwrites fa: fa[0] = (1)(3+i) = 3+i and fa[1] = (1+2i)(3-i) = 5+5i.
    ASSERT_EQ(VelkMULTIPLY_COMPLEX_FLOAT_ARRAY_INPLACE(fa, fb, 0, 1), Velk_SUCCESS);
    EXPECT_EQ(fa[0].re, 3.0f);
    EXPECT_EQ(fa[0].im, 1.0f);
    EXPECT_EQ(fa[1].re, 5.0f);

    const qmx_complex64 m[] = {{3, 4}, {0, -2}, {0, 0}};
    double* mag;
    // This export takes a count, not a range: |3+4i| = 5, |-2i| = 2 and |0| = 0. A null array
    // gives INVALID and a zero count gives RANGE.
    ASSERT_EQ(VelkGET_MAGNITUDE(m, 3, &mag, &h), Velk_SUCCESS);
    EXPECT_EQ(std::vector<double>(mag, mag + 3), (std::vector<double>{5, 2, 0}));
    Free(h);
    EXPECT_EQ(VelkGET_MAGNITUDE(nullptr, 3, &mag, &h), Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(VelkGET_MAGNITUDE(m, 0, &mag, &h), Velk_ERR_PARAM_RANGE);
}

TEST_F(Arrays, OversizeAndFailedBlocksLeaveNothing) {
    const double big[2] = {1, 2};
    double* out = nullptr;
    VelkHandle h = 0;
    // The range length times 8 bytes exceeds the 32-bit block size.
    EXPECT_EQ(VelkACCUMULATE_ARRAY(big, 0, 0x10000000u, &out, &h), Velk_ERR_MEMORY);
    // The same refusal applies to a two-operand export and, below, to a count-based one, each
    // sized far beyond the two-element input.
    EXPECT_EQ(VelkSUBTRACT_ARRAYS(big, big, 0, UINT32_MAX, &out, &h), Velk_ERR_MEMORY);
    EXPECT_EQ(VelkGET_MAGNITUDE(kCD, UINT32_MAX, &out, &h), Velk_ERR_MEMORY);
    // Under the seam, even a two-element block fails. seam.live() being 0 shows that the failed
    // call keeps nothing from the seam, and TearDown confirms no handle remains.
    qmx::AllocSeam seam(1);
    EXPECT_EQ(VelkACCUMULATE_ARRAY(big, 0, 1, &out, &h), Velk_ERR_MEMORY);
    EXPECT_EQ(seam.live(), 0);
}

}  // namespace
