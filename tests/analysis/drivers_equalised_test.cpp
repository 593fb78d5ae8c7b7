// Both drivers with receiver equalisation: CTLE choice, the order-0 DFE,
// the time-domain-CDR road, and the handles every road leaves behind.
#include <cmath>
#include <cstring>

#include <qmx/alloc_seam.hpp>

#include "drivers_fixture.hpp"

namespace {

constexpr double kH0 = 0.4, kH1 = 0.1;

class EqualisedDriver : public DriverTest {
  protected:
    // Bits with one post-cursor: level h0 b(k) + h1 b(k - 1).
    static siggen::Capture PostCursorCapture(std::size_t bits, double first_edge = -1.0) {
        siggen::NrzConfig c = Nrz(bits);
        c.pulse.main_v = kH0;
        c.pulse.post_v = {kH1};
        c.first_edge_s = first_edge;
        return siggen::generate_nrz(c);
    }
};

// A one-pole channel and CTLE entries: a single entry is applied as entry 1;
// of several, the search's choice is reported and its output is the signal
// every later figure comes from.
TEST_F(EqualisedDriver, CtleIndexOfOneEntryAndOfTheChosenEntry) {
    siggen::NrzConfig c = Nrz(12000);
    c.channel_pole1_hz = 2.5e9;
    const siggen::Capture cap = siggen::generate_nrz(c);
    DriverWave w(cap.diff, kDt);
    VelkCTLEFilterParams entries[3] = {
        {0, 0.25f, 20e9f, 0.0f, 80e9f, 90e9f, 0.0f, 0.0f},
        {0, 0.25f, 2.5e9f, 0.0f, 10e9f, 90e9f, 0.0f, 0.0f},
        {0, 0.25f, 8e9f, 0.0f, 32e9f, 90e9f, 0.0f, 0.0f},
    };
    params.iCTLEFilterParamsCount = 1;
    float single_height[3] = {};
    double single_tj[3] = {};
    for (int k = 0; k < 3; ++k) {
        params.psCTLEFilterParams = entries + k;
        ASSERT_EQ(General(&w.record), Velk_SUCCESS);
        EXPECT_EQ(results.iCTLEIndex, 1);
        single_height[k] = results.fEyeHeightTop + results.fEyeHeightBottom;
        single_tj[k] = results.dTjAtBER;
    }
    EXPECT_NE(single_height[0], single_height[1]);

    params.psCTLEFilterParams = entries;
    params.iCTLEFilterParamsCount = 3;
    params.iCTLEUICount = 4000;
    params.eCTLEOpt = OPT_EYE_HEIGHT;
    params.fCTLEBeginSampleWindow = 0.4f;
    params.fCTLEEndSampleWindow = 0.6f;
    const VelkStatus st = General(&w.record);
    ASSERT_EQ(st, Velk_SUCCESS) << Velk_Status_Message(st);
    ASSERT_GE(results.iCTLEIndex, 1);
    ASSERT_LE(results.iCTLEIndex, 3);
    const int chosen = results.iCTLEIndex - 1;
    EXPECT_EQ(results.fEyeHeightTop + results.fEyeHeightBottom, single_height[chosen]);
    EXPECT_EQ(results.dTjAtBER, single_tj[chosen]);
}

// Order 0 with a known post-cursor: the DFE is applied, its tap is found
// near h1, the record's clock is released once, and nothing is left over.
TEST_F(EqualisedDriver, OrderZeroDfeFindsThePostCursor) {
    const siggen::Capture cap = PostCursorCapture(8000);
    DriverWave w(cap.diff, kDt);
    VelkDFEFilterParams dfe = DfeRecord();
    params.psDFEFilterParams = &dfe;
    params.iDFEOrderOfOperation = 0;
    const int empty_before = velk::EmptySlotReleases();
    const VelkStatus st = General(&w.record);
    ASSERT_EQ(st, Velk_SUCCESS) << Velk_Status_Message(st);
    EXPECT_EQ(results.iDFEApplied, 1);
    EXPECT_NEAR(dfe.afDFETapValues[0], kH1, 0.05 * kH1);
    EXPECT_EQ(dfe.hDFEClock, 0);
    EXPECT_EQ(dfe.psDFEClock, nullptr);
    EXPECT_EQ(dfe.pdDFEClockOffsets, nullptr);
    EXPECT_EQ(dfe.hDFEClockOffsets, 0);
    EXPECT_EQ(velk::EmptySlotReleases(), empty_before);
    Velk_HANDLE_FREE(eye_handle);
    eye_handle = 0;
    ResetCompData(nullptr);
    EXPECT_EQ(velk::HandlesInUse(), 0);

    // Order 1 runs too and releases every block once.
    params.iDFEOrderOfOperation = 1;
    EXPECT_EQ(General(&w.record), Velk_SUCCESS);
    EXPECT_EQ(results.iDFEApplied, 1);
    EXPECT_EQ(velk::EmptySlotReleases(), empty_before);
}

// Order 1 with the post-cursor as its tap: whether the eye height follows
// the record's clock or E's clock, the fold takes each UI's feedback off
// (the general driver builds E's clock's entries only for the second), so
// both halves of the eye are h0; without the feedback they would be h0 - h1.
TEST_F(EqualisedDriver, OrderOneEyeHeightOnEitherClockTakesTheFeedbackOff) {
    const siggen::Capture cap = PostCursorCapture(8000);
    DriverWave w(cap.diff, kDt);
    for (int eye_clock : {0, 1}) {
        SCOPED_TRACE(eye_clock);
        VelkDFEFilterParams dfe = DfeRecord();
        dfe.iDFEComputeTaps = 0;
        dfe.afDFETapValues[0] = float(kH1);
        dfe.iDFEEyeHeightClock = eye_clock;
        params.psDFEFilterParams = &dfe;
        params.iDFEOrderOfOperation = 1;
        const VelkStatus st = General(&w.record);
        ASSERT_EQ(st, Velk_SUCCESS) << Velk_Status_Message(st);
        EXPECT_NEAR(results.fEyeHeightTop, kH0, 0.1 * kH1);
        EXPECT_NEAR(results.fEyeHeightBottom, kH0, 0.1 * kH1);
        Velk_HANDLE_FREE(eye_handle);
        eye_handle = 0;
        ResetCompData(nullptr);
        EXPECT_EQ(dfe.hDFEClock, 0);
    }
}

// Every failing allocation of a full run with one CTLE and the order-0 or
// order-1 DFE (the DFE's lean hand-out) leaves no block and no handle. (The
// eye step draws a worst-case window without its trace when that window's
// fold fails, so a run may still succeed.)
TEST_F(EqualisedDriver, AllocationFailuresLeaveNothingBehind) {
    const siggen::Capture cap = PostCursorCapture(2500);
    DriverWave w(cap.diff, kDt);
    VelkCTLEFilterParams ctle{0, 1.0f, 5e9f, 0.0f, 10e9f, 40e9f, 0.0f, 0.0f};
    VelkDFEFilterParams dfe = DfeRecord();
    params.psCTLEFilterParams = &ctle;
    params.iCTLEFilterParamsCount = 1;
    params.psDFEFilterParams = &dfe;
    params.ulMinUIForOfficialTest = 100;
    for (int order : {0, 1}) {
        SCOPED_TRACE(order);
        params.iDFEOrderOfOperation = order;
        int failed = 0;
        for (int k = 1;; ++k) {
            qmx::AllocSeam seam(k);
            uint32_t count = 0;
            double* block = nullptr;
            VelkHandle handle = 0;
            const VelkStatus st = General(&w.record, nullptr, nullptr, &count, &block, &handle);
            if (st == Velk_SUCCESS) {
                EXPECT_NE(handle, 0) << k;
                Velk_HANDLE_FREE(handle);
            } else {
                EXPECT_TRUE(VELK_STATUS_IS_ERROR(st)) << k;
                EXPECT_EQ(handle, 0) << k;
                ++failed;
            }
            Velk_HANDLE_FREE(eye_handle);
            eye_handle = 0;
            ResetCompData(nullptr);
            EXPECT_EQ(seam.live(), 0) << "allocation " << k;
            EXPECT_EQ(velk::HandlesInUse(), 0) << "allocation " << k;
            EXPECT_EQ(dfe.hDFEClock, 0) << k;
            if (seam.calls() < k) {
                EXPECT_EQ(st, Velk_SUCCESS);
                break;
            }
        }
        EXPECT_GT(failed, 10);
    }
}

TEST_F(EqualisedDriver, TdCdrRefusesWithoutDfeRecordAndIgnoresArgumentTwo) {
    const siggen::Capture cap = PostCursorCapture(6000);
    DriverWave w(cap.diff, kDt), other(cap.diff, kDt);
    std::memset(&results, 0x3C, sizeof results);
    results.psBaseCompData = nullptr;
    VelkCompData before;
    std::memcpy(&before, &results, sizeof results);
    EXPECT_EQ(TdCdr(&w.record), Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(std::memcmp(&before, &results, sizeof results), 0);
    EXPECT_EQ(velk::HandlesInUse(), 0);

    VelkDFEFilterParams dfe = DfeRecord();
    dfe.iDFEComputeTaps = 0;
    dfe.afDFETapValues[0] = float(kH1);
    params.psDFEFilterParams = &dfe;
    params.iDFEOrderOfOperation = 0;  // no adaptation: the record's UI and taps drive it
    VelkCompData first{};
    for (VelkWaveform* ignored : {static_cast<VelkWaveform*>(nullptr), &other.record}) {
        results = VelkCompData{};
        const VelkStatus st = TdCdr(&w.record, ignored);
        ASSERT_EQ(st, Velk_SUCCESS) << Velk_Status_Message(st);
        EXPECT_EQ(results.iDFEApplied, 1);
        EXPECT_NEAR(results.dMeanUI, kUi, 1e-4 * kUi);
        // Derived margins are set on this road too.
        EXPECT_EQ(results.fTMarginLeftBER, float(results.dMeanUI / 2 - results.dTjLeft));
        EXPECT_NE(results.fTMarginLeftBER, 0.0f);
        EXPECT_EQ(results.fEyeHeightTop, results.sNonTransMargins.fCompositeTop);
        if (ignored == nullptr) {
            first = results;
        } else {
            EXPECT_EQ(results.dTjAtBER, first.dTjAtBER);
            EXPECT_EQ(results.dMeanUI, first.dMeanUI);
            EXPECT_EQ(results.fEyeHeightTop, first.fEyeHeightTop);
            EXPECT_EQ(results.dFirstCrossoverTime, first.dFirstCrossoverTime);
        }
        Velk_HANDLE_FREE(eye_handle);
        eye_handle = 0;
    }
    EXPECT_EQ(dfe.hDFEClock, 0);
}

// Orders 2 and 3 adapt clock and taps before the DFE on both roads: the
// recovered UI is the ideal one, the adapted tap lands in the record and
// nothing is left over.
TEST_F(EqualisedDriver, AdaptingOrdersRunOnBothRoads) {
    const siggen::Capture cap = PostCursorCapture(8000);
    DriverWave w(cap.diff, kDt);
    for (int order : {2, 3}) {
        VelkDFEFilterParams dfe = DfeRecord();
        params = BaseParams();
        AdaptingOrder(&dfe, order, 150);
        VelkStatus st = General(&w.record);
        EXPECT_EQ(st, Velk_SUCCESS) << order << " " << Velk_Status_Message(st);
        EXPECT_EQ(results.iDFEApplied, 1) << order;
        EXPECT_EQ(results.fRecoveredCDRUI, float(kUi)) << order;
        // 150 blocks move the tap from its seed of 0 towards h1.
        EXPECT_GT(dfe.afDFETapValues[0], 0.0f) << order;
        EXPECT_LT(dfe.afDFETapValues[0], float(kH1)) << order;
        EXPECT_EQ(dfe.hDFEClock, 0);
        st = TdCdr(&w.record);
        EXPECT_EQ(st, Velk_SUCCESS) << order << " " << Velk_Status_Message(st);
        EXPECT_NEAR(results.dMeanUI, kUi, 1e-4 * kUi);
        Velk_HANDLE_FREE(eye_handle);
        eye_handle = 0;
        ResetCompData(nullptr);
        EXPECT_EQ(velk::HandlesInUse(), 0) << order;
    }
}

}  // namespace
