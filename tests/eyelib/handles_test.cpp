// Handle table, status convention and the small waveform utilities.
#include <gtest/gtest.h>

#include <vector>

#include "internal.hpp"

namespace {

// Builds a record that points into the vector's own storage, so the vector must outlive every call
// the record is passed to.
BrellixWaveform waveform(std::vector<float>& y, double dt = 1e-11) {
    return BrellixWaveform{uint32_t(y.size()), dt, y.data()};
}

// Clears the whole table before and after each test, so handle numbers start at 1 and a failed
// assertion cannot leave slots taken for the next test.
struct FreshTable : ::testing::Test {
    void SetUp() override { Brellix_HANDLES_FREE(); }
    void TearDown() override { Brellix_HANDLES_FREE(); }
};

using Handles = FreshTable;

// Slots are expected to be handed out in order, 1 to BRELLIX_HANDLE_COUNT, while each block's
// second element records its index; the check after the refused call shows that the refusal
// disturbed no block.
TEST_F(Handles, FullTableRefusesThenReusesLowestFreedSlot) {
    std::vector<double*> blocks(BRELLIX_HANDLE_COUNT);
    for (int i = 0; i < BRELLIX_HANDLE_COUNT; ++i) {
        BrellixHandle h = 0;
        ASSERT_EQ(Brellix_CREATE_X_DATA(2, 1.0, &blocks[i], &h), Brellix_SUCCESS);
        ASSERT_EQ(h, i + 1);
        blocks[i][1] = i;  // each block stays writable and distinct
    }
    // Both outputs start non-zero so the test can see that a refused allocation clears them both
    // to 0 and null.
    double* x = reinterpret_cast<double*>(1);
    BrellixHandle h = 77;
    EXPECT_EQ(Brellix_CREATE_X_DATA(4, 1.0, &x, &h), Brellix_ERR_MEMORY);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(x, nullptr);
    for (int i = 0; i < BRELLIX_HANDLE_COUNT; ++i) ASSERT_EQ(blocks[i][1], i);

    // With every slot taken, freeing slot 500 makes it the only free one, and the next allocation
    // is expected to land there.
    EXPECT_EQ(Brellix_HANDLE_FREE(500), Brellix_SUCCESS);
    ASSERT_EQ(Brellix_CREATE_X_DATA(4, 1.0, &x, &h), Brellix_SUCCESS);
    EXPECT_EQ(h, 500);
}

// As tested, handle 0 is accepted as a no-op, 1280 is the highest valid handle, 1281 and -1 are
// out of range, and freeing a slot that is already empty still succeeds.
TEST_F(Handles, ReleaseChecksRangeAndToleratesFreeSlots) {
    EXPECT_EQ(Brellix_HANDLE_FREE(0), Brellix_SUCCESS);
    EXPECT_EQ(Brellix_HANDLE_FREE(1281), Brellix_ERR_PARAM);
    EXPECT_EQ(Brellix_HANDLE_FREE(-1), Brellix_ERR_PARAM);
    EXPECT_EQ(Brellix_HANDLE_FREE(1280), Brellix_SUCCESS);
    EXPECT_EQ(Brellix_HANDLES_INITIALIZE(), Brellix_SUCCESS);
}

using Utilities = FreshTable;

// x[3] is compared exactly with dt added three times; a zero count or a zero interval is refused.
TEST_F(Utilities, TimeAxisIsARunningSum) {
    double* x = nullptr;
    BrellixHandle h = 0;
    ASSERT_EQ(Brellix_CREATE_X_DATA(1, 1e-11, &x, &h), Brellix_SUCCESS);
    EXPECT_EQ(x[0], 0.0);
    Brellix_HANDLE_FREE(h);
    ASSERT_EQ(Brellix_CREATE_X_DATA(4, 0.1, &x, &h), Brellix_SUCCESS);
    EXPECT_EQ(x[3], 0.1 + 0.1 + 0.1);
    Brellix_HANDLE_FREE(h);
    EXPECT_EQ(Brellix_CREATE_X_DATA(0, 0.1, &x, &h), Brellix_ERR_PARAM);
    EXPECT_EQ(Brellix_CREATE_X_DATA(3, 0.0, &x, &h), Brellix_ERR_PARAM);
}

// The result is the second record minus the first: 4 - 1 = 3 and 4 - 3 = 1. A relative interval
// difference of 1e-7 is already refused, and on a refusal the handle stays 0 and the data pointer
// is null.
TEST_F(Utilities, SingleToDifferentialNeedsIdenticalIntervalsAndCounts) {
    std::vector<float> a{1, 2, 3}, b{4, 4, 4}, c{1, 1};
    BrellixWaveform out;
    BrellixHandle h = 0;
    ASSERT_EQ(Brellix_CONVERT_SINGLE_TO_DIFF(waveform(a), waveform(b), &out, &h), Brellix_SUCCESS);
    EXPECT_EQ(out.ulNumSamples, 3u);
    EXPECT_EQ(out.pfData[0], 3.0f);
    EXPECT_EQ(out.pfData[2], 1.0f);
    Brellix_HANDLE_FREE(h);
    EXPECT_EQ(
        Brellix_CONVERT_SINGLE_TO_DIFF(waveform(a, 1e-11), waveform(b, 1.0000001e-11), &out, &h),
        Brellix_ERR_PARAM);
    EXPECT_EQ(Brellix_CONVERT_SINGLE_TO_DIFF(waveform(a), waveform(c), &out, &h), Brellix_ERR_PARAM);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(out.pfData, nullptr);
}

// n starts at 9 so an untouched output would show. An empty range gives 0, and 95 samples of 1e-11
// over a 1e-10 interval give 9.5. Mode 1 with a valid range fails with the mode status, but with
// start after end it fails with the parameter status.
TEST_F(Utilities, NumberOfUnitIntervals) {
    std::vector<float> y(100);
    uint32_t n = 9;
    EXPECT_EQ(Brellix_GET_NUMBER_UI(waveform(y, 1e-11), 0, 5, 5, 1e-10, &n), Brellix_SUCCESS);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Brellix_GET_NUMBER_UI(waveform(y, 1e-11), 0, 0, 95, 1e-10, &n), Brellix_SUCCESS);
    EXPECT_EQ(n, 10u);  // 9.5 rounds away from zero
    EXPECT_EQ(Brellix_GET_NUMBER_UI(waveform(y), 1, 0, 10, 1e-10, &n), Brellix_ERR_MODE);
    EXPECT_EQ(Brellix_GET_NUMBER_UI(waveform(y), 1, 10, 0, 1e-10, &n), Brellix_ERR_PARAM);
    EXPECT_EQ(Brellix_GET_NUMBER_UI(waveform(y), 0, 0, 10, 0.0, &n), Brellix_ERR_PARAM);
}

// The common mode of the sample pairs is 0.1, 0.3, -0.2 and 0.5. Range 0..2 gives a max of 0.3, a
// min of 0.1 and a mean of 0.2, which are the first two samples only. A one-sample range, a
// reversed range or an end equal to the count is refused. Refused calls set the outputs to 0, 1e6
// and 0.
TEST_F(Utilities, CommonModeRanges) {
    std::vector<float> p{0.2f, 0.4f, -0.6f, 1.0f}, q{0.0f, 0.2f, 0.2f, 0.0f};
    double mx, mn, mean;
    EXPECT_EQ(Brellix_DC_COMMON_MODE(4, p.data(), q.data(), 0, 1, &mx, &mn, &mean),
              Brellix_ERR_PARAM);
    EXPECT_EQ(mx, 0.0);
    EXPECT_EQ(mn, 1e6);
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(Brellix_DC_COMMON_MODE(4, p.data(), q.data(), 2, 1, &mx, &mn, &mean),
              Brellix_ERR_PARAM);
    ASSERT_EQ(Brellix_DC_COMMON_MODE(4, p.data(), q.data(), 0, 2, &mx, &mn, &mean),
              Brellix_SUCCESS);
    EXPECT_NEAR(mx, 0.3, 1e-7);
    EXPECT_NEAR(mn, 0.1, 1e-7);
    EXPECT_NEAR(mean, 0.2, 1e-7);
    EXPECT_EQ(Brellix_DC_COMMON_MODE(4, p.data(), q.data(), 1, 4, &mx, &mn, &mean),
              Brellix_ERR_PARAM);

    double a, b;
    ASSERT_EQ(Brellix_DC_COMMON_MODE_LINE_DELTA(4, p.data(), q.data(), 1, 3, &a, &b),
              Brellix_SUCCESS);
    EXPECT_NEAR(a, 0.5, 1e-7);
    EXPECT_NEAR(b, 0.2, 1e-7);

    double* cm;
    BrellixHandle h = 0;
    double rms;
    ASSERT_EQ(Brellix_AC_COMMON_MODE(4, p.data(), q.data(), 0, 2, 0.1, &mx, &rms, &cm, &h),
              Brellix_SUCCESS);
    // Over 0..2 each entry is its common mode less 0.1: 0.1 gives 0, 0.3 gives 0.2, and -0.2 gives
    // -0.3. The maximum is taken by magnitude.
    EXPECT_NEAR(cm[0], 0.0, 1e-7);
    EXPECT_NEAR(cm[1], 0.2, 1e-7);
    EXPECT_NEAR(cm[2], -0.3, 1e-7);  // signed in the array
    EXPECT_NEAR(mx, 0.3, 1e-7);
    EXPECT_NEAR(rms, std::sqrt((0.04 + 0.09) / 2.0), 1e-7);  // three values, divided by 2
    Brellix_HANDLE_FREE(h);
    EXPECT_EQ(Brellix_AC_COMMON_MODE(4, p.data(), q.data(), 0, 1, 0.1, &mx, &rms, &cm, &h),
              Brellix_ERR_PARAM);
}

}  // namespace

#include <velk/velk.h>

#include <cstddef>

// The program hands the analysis library's waveform record to this library
// by its leading fields.
static_assert(offsetof(BrellixWaveform, ulNumSamples) == offsetof(VelkWaveform, ulNumSamples));
static_assert(offsetof(BrellixWaveform, dSampleInterval) ==
              offsetof(VelkWaveform, dSampleInterval));
static_assert(offsetof(BrellixWaveform, pfData) == offsetof(VelkWaveform, pfData));
// The other library's record may be longer, so it holds at least every field of this one.
static_assert(sizeof(BrellixWaveform) <= sizeof(VelkWaveform));
static_assert(sizeof(BrellixHandle) == sizeof(VelkHandle));

// Callers test a status with "< 0"; the program compares the bit patterns.
static_assert(uint32_t(Brellix_ERR_PARAM) == 0x80000001u &&
              uint32_t(Brellix_ERR_NO_PASSING_PATH) == 0x80000008u &&
              uint32_t(Brellix_ERR_CROSSOVER_MEMORY) == 0x80001001u &&
              uint32_t(Brellix_ERR_MEMORY) == 0x80001002u);
