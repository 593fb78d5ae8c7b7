// The drivers' eye step: window ranges, slots, markers, block layout, handles.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "eyes_fixture.hpp"

namespace {

TEST(EyeWindowRange, Table) {
    struct Case {
        int64_t u;
        uint32_t h, s, e, first, last;
    } cases[] = {
        {50, 5, 1, 290, 45, 55},    {3, 5, 1, 290, 1, 8},        // clamped at s
        {-1, 5, 1, 290, 1, 6},      {288, 5, 1, 290, 283, 290},  // none found; clamped at e
        {6, 5, 1, 290, 1, 11},      {0, 0, 0, 10, 0, 0},
        {400, 5, 1, 290, 395, 290},  // past e: an empty window, refused by the fold
    };
    for (const Case& c : cases) {
        // Starting both outputs at 99 shows that even the all-zero case writes them.
        uint32_t f = 99, l = 99;
        velk::EyeWindowRange(c.u, c.h, c.s, c.e, &f, &l);
        EXPECT_EQ(f, c.first) << c.u;
        EXPECT_EQ(l, c.last) << c.u;
    }
}

// The fixture pairs a ramped-level wave with 301 clock edges 100 samples apart and all-zero
// offsets. Its diamond mask spans 0.1..0.9. The pre-filled results put the jitter maximum at UI 50
// and leave the jitter minimum at -1, meaning none.
class EyeStep : public AnalysisTest {
  protected:
    TestWave wave{RampedLevels(LevelCapture(300, 11).levels)};
    TestClock clock{RegularEdges(0.0, 100.0, 301)};
    std::vector<double> offsets = std::vector<double>(301, 0.0);
    TestMask mask{{0.1, 0.5, 0.9, 0.5}, {0.0f, 0.1f, 0.0f, -0.1f}};
    VelkGenCompParams params{};
    VelkCompData results{};
    EyeTraceSlot a[5]{}, b[5]{};
    // The handle starts at -7 so the test can see that the step writes it.
    VelkHandle handle = -7;
    void SetUp() override {
        AnalysisTest::SetUp();
        params.dTargetUI = 100.0;
        params.eVoltageMarginType = Velk_RANGE_MAX;
        params.dEyeScanRangeXStart = 0.0;
        params.dEyeScanRangeXStop = 0.8;
        params.fVoltageHistBinSize = 0.01f;
        params.iVoltageHistTrimCount = 3;
        params.sTransPassFailInfo = mask.info;
        params.sNonTransPassFailInfo = mask.info;
        // FoldCount and the direct folds below pass a half-width of 5 to EyeWindowRange, matching
        // this offset, so their windows agree with the step's.
        params.ulEyeDiagramOffset = 5;
        params.dEyePlotWrapLeftValue = 0.25;
        params.dEyePlotWrapRightValue = 0.25;
        ResetResults();
    }
    // Run writes measurements into results, so each rerun first restores these inputs.
    void ResetResults() {
        results = VelkCompData{};
        results.iTrimStart = 1;
        results.iTrimEnd = 290;
        results.dMeanUI = 100.0;
        results.iJitterMaxIndex = 50;
        results.iJitterMinIndex = -1;
    }
    VelkStatus Run(EyeTraceSlot* A, EyeTraceSlot* B, uint8_t** bytes = nullptr,
                   VelkEyeHistogram* hist = nullptr) {
        return velk::ComputeEyeResults(&results, &params, &wave.record, &clock.record, 0, bytes,
                                       offsets.data(), A, B, hist, &handle);
    }
    // This helper folds one window on its own, with the same wrap values as the step. It returns 0
    // if the fold is refused, and its OwnedHandle releases the fold's block on return.
    uint32_t FoldCount(VelkEyeKind kind, int64_t centre) {
        uint32_t f = 0, l = 0;
        velk::EyeWindowRange(centre, 5, 1, 290, &f, &l);
        EyeTraceSlot s{};
        velk::OwnedHandle h;
        if (Velk_SINGLE_DIAGRAM(kind, 0, &params, &wave.record, f, l, &clock.record, 0,
                                offsets.data(), 0.25, 0.25, &s, h.out()) != Velk_SUCCESS)
            return 0;
        return s.ulNumPoints;
    }
};

// Slot 0 holds the folds around the jitter maximum (UI 50) and the jitter minimum (-1, folded as
// UIs 1..6). Slots 1 to 4 are centred on the voltage maximum, the voltage minimum, the top-margin
// UI and the bottom-margin UI. A uses kind 3 and the non-transition results, and B uses kind 2 and
// the transition results.
TEST_F(EyeStep, SlotsMarkersAndBlockLayout) {
    ASSERT_EQ(Run(a, b), Velk_SUCCESS);
    ASSERT_NE(handle, 0);
    // Window rows of each slot.
    const uint32_t a_counts[5] = {FoldCount(3, 50) + FoldCount(3, -1),
                                  FoldCount(3, results.iMaxNonTransVoltageUI),
                                  FoldCount(3, results.iMinNonTransVoltageUI),
                                  FoldCount(3, results.sNonTransMargins.iMinTopMarginUI),
                                  FoldCount(3, results.sNonTransMargins.iMinBottomMarginUI)};
    const uint32_t b_counts[5] = {FoldCount(2, 50) + FoldCount(2, -1),
                                  FoldCount(2, results.iMaxTransVoltageUI),
                                  FoldCount(2, results.iMinTransVoltageUI),
                                  FoldCount(2, results.sTransMargins.iMinTopMarginUI),
                                  FoldCount(2, results.sTransMargins.iMinBottomMarginUI)};
    uint64_t total = 0;
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(a[k].ulNumPoints, a_counts[k]) << k;
        EXPECT_EQ(b[k].ulNumPoints, b_counts[k]) << k;
        EXPECT_GT(a[k].ulNumPoints, 0u);
        // This step leaves A's per-point UI indices and decisions unset.
        EXPECT_EQ(a[k].pulUIIndex, nullptr);
        EXPECT_EQ(a[k].pcDecision, nullptr);
        total += a[k].ulNumPoints + b[k].ulNumPoints;
    }
    // Positions of all slots in slot order, then all voltages.
    const double* base = a[0].pdX;
    const double* next = base;
    for (int k = 0; k < 5; ++k)
        for (EyeTraceSlot* s : {&a[k], &b[k]}) {
            EXPECT_EQ(s->pdX, next);
            EXPECT_EQ(
                reinterpret_cast<const unsigned char*>(s->pfY),
                reinterpret_cast<const unsigned char*>(base) + 8 * total + 4 * (s->pdX - base));
            next += s->ulNumPoints;
        }
    // Markers on the margin rows only.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a[k].dMarkerX, -1.0);
        EXPECT_EQ(b[k].fMarkerY, 0.0f);
    }
    EXPECT_EQ(a[3].dMarkerX, results.sNonTransMargins.dCompositeLocation);
    EXPECT_EQ(a[3].fMarkerY, results.sNonTransMargins.fCompositeTop);
    EXPECT_EQ(b[3].fMarkerY, results.sTransMargins.fCompositeTop);
    EXPECT_EQ(a[4].fMarkerY, results.sNonTransMargins.fCompositeBottom);
    EXPECT_EQ(b[4].dMarkerX, results.sTransMargins.dCompositeLocation);
    EXPECT_EQ(b[4].fMarkerY, results.sTransMargins.fCompositeBottom);
    EXPECT_NE(a[3].dMarkerX, -1.0);
    // The block holds the window's own fold.
    EyeTraceSlot direct{};
    velk::OwnedHandle h;
    uint32_t f = 0, l = 0;
    velk::EyeWindowRange(results.iMaxNonTransVoltageUI, 5, 1, 290, &f, &l);
    ASSERT_EQ(Velk_SINGLE_DIAGRAM(3, 0, &params, &wave.record, f, l, &clock.record, 0,
                                  offsets.data(), 0.25, 0.25, &direct, h.out()),
              Velk_SUCCESS);
    ASSERT_EQ(direct.ulNumPoints, a[1].ulNumPoints);
    EXPECT_EQ(std::memcmp(direct.pdX, a[1].pdX, 8 * direct.ulNumPoints), 0);
    EXPECT_EQ(std::memcmp(direct.pfY, a[1].pfY, 4 * direct.ulNumPoints), 0);
    // The direct fold's block is released before the step's own block is freed.
    h.reset();
    Free(handle);

    // Without B the transition points follow in A's slot of the same number.
    EyeTraceSlot only[5]{};
    ResetResults();
    ASSERT_EQ(Run(only, nullptr), Velk_SUCCESS);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(only[k].ulNumPoints, a_counts[k] + b_counts[k]) << k;
    Free(handle);
}

// Requesting individual point info yields one byte per sample, all zero for this capture.
// Requesting the jitter histogram yields three arrays.
TEST_F(EyeStep, SampleBytesAndHistogramArrays) {
    params.usIndividualPointInfo = 1;
    params.usGetJitterHistogramData = 1;
    params.ulHistogramBinSizeUI = 10;
    uint8_t* bytes = nullptr;
    VelkEyeHistogram hist{};
    ASSERT_EQ(Run(a, b, &bytes, &hist), Velk_SUCCESS);
    ASSERT_NE(bytes, nullptr);
    const uint32_t n = wave.record.ulNumSamples;
    for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(bytes[k], 0) << k;
    // Bytes right after the voltages; L = 2 N / (100 x 10) doubles per array.
    const EyeTraceSlot& last = b[4];
    EXPECT_EQ(bytes, reinterpret_cast<uint8_t*>(last.pfY + last.ulNumPoints));
    // Each array holds 2N / (dTargetUI x bin size) = 2N / 1000 doubles, so 30000 samples would
    // give 60. The arrays are 8-byte aligned and start no earlier than the end of the sample
    // bytes.
    const uint64_t len = 2ull * n / 1000;
    ASSERT_NE(hist.pdHistogramFirst, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hist.pdHistogramFirst) % 8, 0u);
    EXPECT_EQ(hist.pdHistogramSecond, hist.pdHistogramFirst + len);
    EXPECT_EQ(hist.pdHistogramThird, hist.pdHistogramFirst + 2 * len);
    EXPECT_GE(reinterpret_cast<uint8_t*>(hist.pdHistogramFirst), bytes + n);
    Free(handle);

    // Bin size 0: no arrays. Nothing at all to deliver: success with handle 0.
    params.ulHistogramBinSizeUI = 0;
    ResetResults();
    ASSERT_EQ(Run(a, b, &bytes, &hist), Velk_SUCCESS);
    EXPECT_EQ(hist.pdHistogramFirst, nullptr);
    Free(handle);
    // With no slots, no sample bytes and no histogram requested, the step succeeds with handle 0.
    params.usIndividualPointInfo = 0;
    ResetResults();
    ASSERT_EQ(Run(nullptr, nullptr, nullptr, &hist), Velk_SUCCESS);
    EXPECT_EQ(handle, 0);
}

// A zero offset makes each window a single edge, so every fold is refused and the step fails. The
// slots keep their prior count of 5 and no handle remains. The voltages measured before the folds
// stay in results.
TEST_F(EyeStep, WindowNineIsFatal) {
    params.ulEyeDiagramOffset = 0;  // every window a single edge: every fold refused
    EyeTraceSlot before{};
    before.ulNumPoints = 5;
    for (auto& s : a) s = before;
    EXPECT_EQ(Run(a, b), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(a[0].ulNumPoints, 5u);
    EXPECT_EQ(velk::HandlesInUse(), 0);
    // The measurements stay.
    EXPECT_NE(results.fMaxTransVoltage, 0.0f);
    // A failing voltage measurement ends the step first.
    results.dMeanUI = 0.0;
    EXPECT_EQ(Run(a, b), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

}  // namespace

namespace {

// A null results pointer or a null clock is refused as invalid. Individual point info requested
// without a place for the bytes is also invalid. A negative trim start is out of range.
TEST_F(EyeStep, BadInputTable) {
    VelkHandle h = 0;
    EXPECT_EQ(velk::ComputeEyeResults(nullptr, &params, &wave.record, &clock.record, 0, nullptr,
                                      offsets.data(), a, b, nullptr, &h),
              Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(velk::ComputeEyeResults(&results, &params, &wave.record, nullptr, 0, nullptr,
                                      offsets.data(), a, b, nullptr, &h),
              Velk_ERR_PARAM_INVALID);
    params.usIndividualPointInfo = 1;  // asked for, but nowhere to deliver it
    EXPECT_EQ(Run(a, b, nullptr), Velk_ERR_PARAM_INVALID);
    params.usIndividualPointInfo = 0;
    results.iTrimStart = -1;
    EXPECT_EQ(Run(a, b), Velk_ERR_PARAM_RANGE);
    ResetResults();
    // FIND_MARGINS reports a null offsets array as out of range but a null waveform as invalid.
    EXPECT_EQ(VelkFIND_MARGINS(&params, &wave.record, 1, 290, &clock.record, 0, nullptr, &results),
              Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(
        VelkFIND_MARGINS(&params, nullptr, 1, 290, &clock.record, 0, offsets.data(), &results),
        Velk_ERR_PARAM_INVALID);
    // Mask extents that are not finite give no grid.
    params.sTransPassFailInfo.dEyeXMax = HUGE_VAL;
    EXPECT_EQ(
        VelkFIND_MARGINS(&params, &wave.record, 1, 290, &clock.record, 0, offsets.data(), &results),
        Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

}  // namespace
