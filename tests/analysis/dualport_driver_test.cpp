// The dual-port driver end to end: results, margins, eyes, extrapolated eye
// height, hand-over of the jitter sequence, refusals, handles over many runs
// and allocation failures.
#include <cstring>
#include <string>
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
    std::vector<VelkClockFilter> two{Pll(4e6), Pll(8e6)};
    VelkDualPortParams d = DualPort(two, 2);
    d.iMaxDelayIntervals = 1;
    // The CTLE step takes the flag as its reference switch and clears it.
    std::vector<VelkCTLEFilterParams> ctle{{0, 1.0f, 5e9f, 0.0f, 10e9f, 40e9f, 0.0f, 0.0f},
                                           {0, 0.7f, 2e9f, 0.0f, 8e9f, 40e9f, 0.0f, 0.0f}};
    {
        VelkWaveform w = Wave(cap.diff, kDt);
        int32_t flag = 2;
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        ASSERT_EQ(VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&w, ctle[0], &flag, &out, &h), Velk_SUCCESS);
        Free(h);
        ASSERT_NE(flag, 2) << "the CTLE no longer clears the flag: the cases below prove nothing";
    }
    // No CTLE, one entry, and a choice between two entries.
    for (int32_t entries : {0, 1, 2}) {
        SCOPED_TRACE(entries);
        std::vector<float> dd = cap.diff, kk = cap.clock;
        VelkWaveform data = Wave(dd, kDt), clock = Wave(kk, kDt);
        params.iSSCSignalPresent = 2;  // the separation adds its SSC response
        params.dJitterFilterA = 1e7;
        params.dJitterFilterB = 1e12;
        params.iCTLEFilterParamsCount = entries;
        params.psCTLEFilterParams = entries > 0 ? ctle.data() : nullptr;
        params.iAllowNoCTLE = 0;
        params.iCTLEUICount = 2000;
        Separations seen;
        VelkCompData r{};
        VelkClockStats stats{};
        ASSERT_EQ(Run(&data, &clock, d, &r, &stats), Velk_SUCCESS);
        ReleasePlot();
        if (entries == 0)
            EXPECT_EQ(r.iCTLEIndex, -1);
        else
            EXPECT_GE(r.iCTLEIndex, 1);
        ASSERT_EQ(Separations::ssc_present.size(), 6u);
        for (int32_t v : Separations::ssc_present) EXPECT_EQ(v, 2);
    }
}

// Per-bit level noise of known truth, linear edges short enough that every
// bit is flat over the middle of its interval: the extrapolated levels are
// the means of the drawn levels over the bits the forwarded clock samples.
TEST_F(DualPortDriver, ExtrapolatedEyeHeightAgainstTheLevelTruth) {
    constexpr double kSigma = 0.01;
    constexpr double kQ = -7.03449;
    constexpr size_t kBits = 12000;
    siggen::NrzConfig c;
    c.ui_s = kUi;
    c.sample_interval_s = kDt;
    c.bits = kBits;
    c.pattern.kind = siggen::PatternKind::prbs15;
    c.edge = {siggen::EdgeShape::linear, 30e-12};  // flat from 0.13 to 0.87 UI
    c.jitter.rj_rms_s = kRj;
    c.level_noise_rms_v = kSigma;
    c.clock.ui_per_edge = 2;
    c.outputs.clock = true;
    c.seed = 23;
    siggen::Capture cap = siggen::generate_nrz(c);
    VelkWaveform data = Wave(cap.diff, kDt), clock = Wave(cap.clock, kDt);

    VelkEHExParams ex{};
    ex.iEHExTruncateBinCount = 5;
    ex.iEHExTailFitPoints = 10;
    ex.iEHExPtsForRnTailFit = 10;
    ex.dEHExQValue = kQ;
    ex.dEHExVBinSize = kSigma / 20;
    ex.iEHExRnMethod = 2;
    ex.dRnRMSInput = kSigma;
    params.psEHExParams = &ex;
    params.dEyeScanRangeXStart = 0.4;  // the composite stays in the flat part
    params.dEyeScanRangeXStop = 0.6;
    VelkCompData r{};
    VelkClockStats stats{};
    ASSERT_EQ(Run(&data, &clock, DualPort(filters, 2), &r, &stats), Velk_SUCCESS);
    ReleasePlot();
    const VelkEHExLevelResults& high = r.sEHExResults.sLogicHigh;
    const VelkEHExLevelResults& low = r.sEHExResults.sLogicLow;

    // Both levels are the truth means, exactly (sums of floats: 1e-9
    // relative), over one contiguous run of bits that starts at the jitter
    // step's first edge and covers most of the capture (the fold stops early
    // when its planned point capacity is spent, here about 2 % short).
    const std::vector<double>& lv = cap.truth.bit_levels_v;
    std::vector<double> sum[2], count[2];
    for (int s = 0; s < 2; ++s) sum[s].assign(lv.size() + 1, 0.0), count[s] = sum[s];
    for (size_t k = 0; k < lv.size(); ++k) {
        const double v = static_cast<float>(lv[k]);
        for (int s = 0; s < 2; ++s) {
            const bool in = (s == 0) == (v >= 0);
            sum[s][k + 1] = sum[s][k] + (in ? v : 0.0);
            count[s][k + 1] = count[s][k] + (in ? 1.0 : 0.0);
        }
    }
    auto matches = [&](int s, size_t a, size_t b, double level) {
        const double m = (sum[s][b] - sum[s][a]) / (count[s][b] - count[s][a]);
        return std::fabs(m - level) <= 1e-9 * std::fabs(level);
    };
    const size_t a = static_cast<size_t>(r.iFirstEdge);
    ASSERT_LT(a, kBits / 8);
    size_t end = 0;
    for (size_t b = kBits - kBits / 8; b <= kBits && end == 0; ++b)
        if (matches(0, a, b, high.dMeanLevel) && matches(1, a, b, low.dMeanLevel)) end = b;
    EXPECT_NE(end, 0u) << "high " << high.dMeanLevel << ", low " << low.dMeanLevel;
    for (const VelkEHExLevelResults* l : {&high, &low}) {
        EXPECT_EQ(l->dRn, kSigma);
        EXPECT_NEAR(l->dTn - l->dDn, 2 * std::fabs(kQ) * kSigma, 1e-12);
    }
    EXPECT_EQ(r.fEyeHeightTopBER, static_cast<float>(-high.dMeanLevel));
    EXPECT_EQ(r.fEyeHeightBottomBER, static_cast<float>(-low.dMeanLevel));

    // The eye-height sets are delivered with the results.
    const velk::ResultSets& kept = velk::Kept().kept;
    EXPECT_EQ(r.sEyeHeightPdfFirst.pdPdf, kept.eye_height_first.pdf.pdPdf);
    EXPECT_EQ(r.sEyeHeightPdfSecond.pdPdf, kept.eye_height_second.pdf.pdPdf);
    EXPECT_NE(r.sEyeHeightPdfFirst.pdPdf, nullptr);
    EXPECT_EQ(r.sEyeHeightDistribution.dUnitInterval,
              kept.eye_height_second.distribution.dUnitInterval);
    EXPECT_EQ(std::memcmp(&r.sEyeHeightDistributionCopy, &r.sEyeHeightDistribution,
                          sizeof r.sEyeHeightDistribution),
              0);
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

TEST_F(DualPortDriver, DataAtHalfTheTemplatesRateIsRefused) {
    // 3000 UI of data (200 ps) are 6000 of a template at twice its rate; the forwarded
    // clock matches the data, so only the template's unit interval tells.
    siggen::Capture cap =
        ClockCapture(3000, 10e-12, 20e6, 2, 0.0, siggen::PatternKind::prbs7, 0.0, kRj);
    VelkWaveform data = Wave(cap.diff, kDt), clock = Wave(cap.clock, kDt);
    VelkCompData r{};
    VelkClockStats stats{};
    params.dTargetUI = kUi / 2;
    EXPECT_EQ(Run(&data, &clock, DualPort(filters, 2), &r, &stats), Velk_ERR_INTERVAL);
    const std::string message = Velk_Status_Message(Velk_ERR_INTERVAL);
    EXPECT_NE(message.find("the shortest interval between crossings is"), std::string::npos)
        << message;
    EXPECT_NE(message.find("template's 100 ps"), std::string::npos) << message;
    ReleasePlot();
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
        if (st == Velk_SUCCESS) {
            EXPECT_GT(r.dTjAtBER, 0.0) << "allocation " << k;
        }
    }
    // Only the eye step's windows may fail quietly: most failures are reported.
    EXPECT_GT(errors, allocations / 2) << allocations;
}

}  // namespace
