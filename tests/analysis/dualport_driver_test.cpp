// The dual-port driver end to end: results, margins, eyes, hand-over of the
// jitter sequence, refusals, handles over many runs and allocation failures.
#include <cstring>
#include <vector>

#include <qmx/alloc_seam.hpp>

#include "dualport_fixture.hpp"
#include "eyes_fixture.hpp"

namespace {

using namespace dualport_test;

constexpr double kRj = 0.3e-12;

class DualPortDriver : public DualPortTest {
  protected:
    TestMask mask{{0.3, 0.5, 0.7, 0.5}, {0.0f, 0.1f, 0.0f, -0.1f}};
    VelkGenCompParams params = Params();
    std::vector<VelkClockFilter> filters{Pll(4e6)};
    EyeTraceSlot non_trans[5]{}, trans[5]{};
    VelkHandle plot = 0;
    void SetUp() override {
        DualPortTest::SetUp();
        params.dPDFBinSize = 0.25e-12;  // suits the 0.3 ps random jitter below
        params.eVoltageMarginType = Velk_RANGE_MAX;
        params.dEyeScanRangeXStart = 0.3;
        params.dEyeScanRangeXStop = 0.7;
        params.fVoltageHistBinSize = 0.01f;
        params.iVoltageHistTrimCount = 3;
        params.sTransPassFailInfo = mask.info;
        params.sNonTransPassFailInfo = mask.info;
        params.ulEyeDiagramOffset = 5;
        params.dEyePlotWrapLeftValue = 0.25;
        params.dEyePlotWrapRightValue = 0.25;
    }
    VelkStatus Run(VelkWaveform* data, VelkWaveform* clock, const VelkDualPortParams& d,
                   VelkCompData* r, VelkClockStats* stats, uint32_t* n = nullptr,
                   double** tj = nullptr, VelkHandle* h = nullptr,
                   VelkWaveform* negative = nullptr) {
        return Velk_DUAL_PORT_COMPLIANCE(data, clock, negative, params, d, r, stats, 0, nullptr,
                                         non_trans, trans, nullptr, &plot, n, tj, h);
    }
    void ReleasePlot() {
        if (plot != 0) Velk_HANDLE_FREE(plot);
        plot = 0;
    }
};

TEST_F(DualPortDriver, ResultsMarginsAndTheHandedOutSequence) {
    siggen::Capture cap =
        ClockCapture(3000, 10e-12, 20e6, 2, 0.0, siggen::PatternKind::prbs7, 0.0, kRj);
    VelkWaveform data = Wave(cap.diff, kDt), clock = Wave(cap.clock, kDt);
    VelkCompData r{};
    VelkClockStats stats{};
    uint32_t n = 0;
    double* tj = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(Run(&data, &clock, DualPort(filters, 2), &r, &stats, &n, &tj, &h), Velk_SUCCESS);
    EXPECT_GT(r.dTjAtBER, 0.0);
    EXPECT_EQ(r.dMeanUI, stats.dMeanClockUI);
    EXPECT_NEAR(r.dMeanUI, kUi, 1e-15);
    EXPECT_EQ(r.iCTLEIndex, -1);
    EXPECT_EQ(r.fTMarginLeftBER, float(r.dMeanUI / 2 - r.dTjLeft));
    EXPECT_EQ(r.fTMarginRightBER, float(r.dMeanUI / 2 - r.dTjRight));
    EXPECT_GT(r.fEyeHeightTop, 0.3f);  // 0.4 V levels
    EXPECT_EQ(r.fEyeHeightBottom, -r.sNonTransMargins.fCompositeBottom);
    EXPECT_EQ(r.fRecoveredCDRUI, 0.0f);
    EXPECT_GT(non_trans[0].ulNumPoints, 0u);
    ASSERT_NE(h, 0);
    EXPECT_GT(n, 2000u);
    EXPECT_EQ(tj[r.iJitterMaxIndex - r.iFirstEdge] >= tj[r.iJitterMinIndex - r.iFirstEdge], true);
    Free(h);
    ReleasePlot();
}

TEST_F(DualPortDriver, SscSignalPresentReachesEverySeparation) {
    siggen::Capture cap =
        ClockCapture(3000, 10e-12, 20e6, 2, 0.0, siggen::PatternKind::prbs7, 0.0, kRj);
    VelkWaveform data = Wave(cap.diff, kDt), clock = Wave(cap.clock, kDt);
    std::vector<VelkClockFilter> two{Pll(4e6), Pll(8e6)};
    VelkDualPortParams d = DualPort(two, 2);
    d.iMaxDelayIntervals = 1;
    params.iSSCSignalPresent = 2;  // the separation adds its SSC response
    params.dJitterFilterA = 1e7;
    params.dJitterFilterB = 1e12;
    Separations seen;
    VelkCompData r{};
    VelkClockStats stats{};
    ASSERT_EQ(Run(&data, &clock, d, &r, &stats), Velk_SUCCESS);
    ReleasePlot();
    ASSERT_EQ(Separations::ssc_present.size(), 6u);
    for (int32_t v : Separations::ssc_present) EXPECT_EQ(v, 2);
}

TEST_F(DualPortDriver, RefusalsBeforeTheReset) {
    siggen::Capture cap = ClockCapture(1000, 0.0, 0.0, 2);
    VelkWaveform data = Wave(cap.diff, kDt), clock = Wave(cap.clock, kDt);
    VelkCompData r;
    std::memset(&r, 0x5A, sizeof r);
    VelkCompData before;
    std::memcpy(&before, &r, sizeof r);
    VelkClockStats stats{};
    uint32_t n = 0;
    double* tj = nullptr;
    VelkHandle h = 0;
    const VelkDualPortParams d = DualPort(filters, 2);
    EXPECT_EQ(Run(&data, nullptr, d, &r, &stats), Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(Run(&data, &clock, d, &r, nullptr), Velk_ERR_PARAM_INVALID);
    VelkDualPortParams none = d;
    none.ulNumClockFiltersToApply = 0;
    EXPECT_EQ(Run(&data, &clock, none, &r, &stats), Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(Run(&data, &clock, d, &r, &stats, nullptr, &tj, &h), Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(Run(&data, &clock, d, &r, &stats, &n, &tj, nullptr), Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

TEST_F(DualPortDriver, HandlesStayConstantOverManyRuns) {
    siggen::Capture cap =
        ClockCapture(1500, 5e-12, 20e6, 2, 0.0, siggen::PatternKind::prbs7, 0.0, kRj);
    const VelkDualPortParams d = DualPort(filters, 2);
    int after_first = -1;
    for (int run = 0; run < 200; ++run) {
        std::vector<float> dd = cap.diff, kk = cap.clock;
        VelkWaveform data = Wave(dd, kDt), clock = Wave(kk, kDt);
        VelkCompData r{};
        VelkClockStats stats{};
        ASSERT_EQ(Run(&data, &clock, d, &r, &stats), Velk_SUCCESS) << run;
        ReleasePlot();
        if (run == 0) after_first = velk::HandlesInUse();
        ASSERT_EQ(velk::HandlesInUse(), after_first) << run;
    }
}

TEST_F(DualPortDriver, EveryAllocationFailureIsReleased) {
    siggen::Capture cap =
        ClockCapture(1500, 5e-12, 20e6, 2, 0.0, siggen::PatternKind::prbs7, 0.0, kRj);
    VelkDualPortParams d = DualPort(filters, 2);
    d.iMaxDelayIntervals = 1;
    std::vector<float> pos(cap.diff.size()), neg(cap.diff.size());
    for (size_t i = 0; i < pos.size(); ++i) pos[i] = cap.diff[i] / 2, neg[i] = -cap.diff[i] / 2;
    // The eye step folds its windows on a best-effort basis: a failed window
    // allocation leaves that window empty and the run succeeds. Every other
    // failure is reported; none leaves a block or handle behind.
    int errors = 0, allocations = 0;
    for (int k = 1;; ++k) {
        allocations = k - 1;
        qmx::AllocSeam seam(k);
        std::vector<float> pp = pos, kk = cap.clock;
        VelkWaveform p = Wave(pp, kDt), n = Wave(neg, kDt), clock = Wave(kk, kDt);
        VelkCompData r{};
        VelkClockStats stats{};
        uint32_t count = 0;
        double* tj = nullptr;
        VelkHandle h = 0;
        const VelkStatus st = Run(&p, &clock, d, &r, &stats, &count, &tj, &h, &n);
        if (h != 0) Velk_HANDLE_FREE(h);
        ReleasePlot();
        ResetCompData(nullptr);
        EXPECT_EQ(seam.live(), 0) << "allocation " << k;
        EXPECT_EQ(velk::HandlesInUse(), 0) << "allocation " << k;
        if (seam.calls() < k) {
            EXPECT_EQ(st, Velk_SUCCESS);
            break;
        }
        errors += VELK_STATUS_IS_ERROR(st) ? 1 : 0;
        if (st == Velk_SUCCESS) EXPECT_GT(r.dTjAtBER, 0.0) << "allocation " << k;
    }
    // Only the eye step's windows may fail quietly: most failures are reported.
    EXPECT_GT(errors, allocations / 2) << allocations;
}

}  // namespace
