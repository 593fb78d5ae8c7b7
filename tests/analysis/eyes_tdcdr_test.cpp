// The time-domain-CDR fold, margins and eye step, and the chunked folds that
// the whole-record measurements use.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "eyes_fixture.hpp"

namespace {

// A clock whose spans wander between 95 and 105 samples.
std::vector<double> WanderingEdges(int count, uint32_t seed) {
    // A fixed seed makes the clock repeatable. Edges start at 3.0 and each span is drawn from
    // 95..105, so the second edge lies between 98 and 108.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> span(95.0, 105.0);
    std::vector<double> t(count);
    double at = 3.0;
    for (double& x : t) x = at, at += span(rng);
    return t;
}

class TdCdr : public AnalysisTest {
  protected:
    // This fixture uses the same kind of ramped wave, with 280 wandering edges and a target UI of
    // 100.
    TestWave wave{RampedLevels(LevelCapture(300, 5).levels)};
    TestClock clock{WanderingEdges(280, 9)};
    VelkGenCompParams params{};
    void SetUp() override {
        AnalysisTest::SetUp();
        params.dTargetUI = 100.0;
    }
};

// memcmp compares bit patterns, so -0.0 and 0.0 differ. X is compared as 8-byte values, Y as
// 4-byte values and decisions as 1 byte per point. The UI indices are compared only when asked.
bool SameEye(const EyeTraceSlot& a, const EyeTraceSlot& b, bool indices) {
    if (a.ulNumPoints != b.ulNumPoints) return false;
    const uint32_t n = a.ulNumPoints;
    return std::memcmp(a.pdX, b.pdX, 8 * n) == 0 && std::memcmp(a.pfY, b.pfY, 4 * n) == 0 &&
           std::memcmp(a.pcDecision, b.pcDecision, n) == 0 &&
           (!indices || std::memcmp(a.pulUIIndex, b.pulUIIndex, 4 * n) == 0);
}

// For kinds 1, 2 and 3, the time-domain fold over edges 20..250 must equal the general fold with
// all-zero offsets, including UI indices. Its first point carries edge index 20, and it sets no
// marker.
TEST_F(TdCdr, FoldIsTheOffsetFreeFoldWithEdgeIndices) {
    const std::vector<double> zero(280, 0.0);
    for (VelkEyeKind kind : {1, 2, 3}) {
        EyeTraceSlot td{}, ref{};
        velk::OwnedHandle h1, h2;
        ASSERT_EQ(Velk_SINGLE_DIAGRAM_TD_CDR_SSC(kind, 1, &params, &wave.record, 20, 250,
                                                 &clock.record, 0.3, 0.2, &td, h1.out()),
                  Velk_SUCCESS);
        ASSERT_EQ(Velk_SINGLE_DIAGRAM(kind, 1, &params, &wave.record, 20, 250, &clock.record, 0,
                                      zero.data(), 0.3, 0.2, &ref, h2.out()),
                  Velk_SUCCESS);
        EXPECT_GT(td.ulNumPoints, 1000u);
        EXPECT_TRUE(SameEye(td, ref, true)) << kind;
        if (kind == 1) {
            EXPECT_EQ(td.pulUIIndex[0], 20u);  // the edge index itself
        }
        EXPECT_EQ(td.dMarkerX, -1.0);
    }
    // b above c: an empty diagram with its own block; b = c folds that UI.
    EyeTraceSlot s{};
    VelkHandle h = 0;
    ASSERT_EQ(Velk_SINGLE_DIAGRAM_TD_CDR_SSC(1, 1, &params, &wave.record, 30, 29, &clock.record,
                                             0.0, 0.0, &s, &h),
              Velk_SUCCESS);
    EXPECT_EQ(s.ulNumPoints, 0u);
    Free(h);
    ASSERT_EQ(Velk_SINGLE_DIAGRAM_TD_CDR_SSC(1, 1, &params, &wave.record, 30, 30, &clock.record,
                                             0.0, 0.0, &s, &h),
              Velk_SUCCESS);
    EXPECT_GT(s.ulNumPoints, 90u);
    EXPECT_EQ(s.pulUIIndex[s.ulNumPoints - 1], 30u);
    Free(h);
}

// Every third entry decides +1 and the rest -1.
TEST_F(TdCdr, FoldDecisionsComeFromTwoPartEntries) {
    std::vector<VelkTwoPartCrossover> tp(280);
    for (size_t i = 0; i < tp.size(); ++i) {
        tp[i].cDFEDecision = static_cast<int8_t>(i % 3 == 0 ? 1 : -1);
        tp[i].fDFEFeedback = 5.0f;  // never subtracted on this road
    }
    TestClock c2(clock.times, tp);
    EyeTraceSlot s{};
    velk::OwnedHandle h;
    ASSERT_EQ(Velk_SINGLE_DIAGRAM_TD_CDR_SSC(1, 1, &params, &wave.record, 10, 40, &c2.record, 0.0,
                                             0.0, &s, h.out()),
              Velk_SUCCESS);
    // Each point's decision is looked up through its UI index. Y stays within 0.5 although every
    // entry carries a feedback of 5.0, so the feedback does not shift the samples here.
    for (uint32_t j = 0; j < s.ulNumPoints; ++j) {
        const uint32_t i = s.pulUIIndex[j];
        ASSERT_EQ(s.pcDecision[j], i % 3 == 0 ? 1 : -1);
        ASSERT_LT(std::fabs(s.pfY[j]), 0.5f);
    }
}

// Every case is refused as out of range, and the slot count of 77 and the handle of 99 must
// survive untouched. The cases cover c = 280 (the edge count itself), extents outside 0..1 or not
// finite, a target UI of 0 or infinity, and a null clock.
TEST_F(TdCdr, FoldRefusals) {
    std::vector<float> none;
    TestWave empty(none);
    TestWave zero_dt(wave.samples, 0.0);
    struct Case {
        const char* what;
        const VelkWaveform* w;
        const VelkCrossovers* c;
        uint32_t last;
        double d, e, ui;
    } cases[] = {
        {"zero sample interval", &zero_dt.record, &clock.record, 40, 0, 0, 100},
        {"c at the edge count", &wave.record, &clock.record, 280, 0, 0, 100},
        {"empty waveform", &empty.record, &clock.record, 40, 0, 0, 100},
        {"left extent above 1", &wave.record, &clock.record, 40, 1.5, 0, 100},
        {"right extent above 1", &wave.record, &clock.record, 40, 0, 1.01, 100},
        {"extent not finite", &wave.record, &clock.record, 40, NAN, 0, 100},
        {"target UI 0", &wave.record, &clock.record, 40, 0, 0, 0},
        {"target UI not finite", &wave.record, &clock.record, 40, 0, 0, INFINITY},
        {"no clock", &wave.record, nullptr, 40, 0, 0, 100},
    };
    for (const Case& c : cases) {
        params.dTargetUI = c.ui;
        EyeTraceSlot s{};
        s.ulNumPoints = 77;
        VelkHandle h = 99;
        EXPECT_EQ(
            Velk_SINGLE_DIAGRAM_TD_CDR_SSC(1, 1, &params, c.w, 10, c.last, c.c, c.d, c.e, &s, &h),
            Velk_ERR_PARAM_RANGE)
            << c.what;
        EXPECT_EQ(s.ulNumPoints, 77u) << c.what;
        EXPECT_EQ(h, 99) << c.what;
        EXPECT_EQ(velk::HandlesInUse(), 0) << c.what;
    }
}

// The walk's points are the whole fold's, for every kind and extent, and
// when UIs yield more points than the capacity formula plans.
TEST_F(TdCdr, WalkEqualsWholeFold) {
    // Gaussian offsets with a standard deviation of 2 samples make the general fold differ from
    // the time-domain one.
    std::vector<double> offsets(280);
    std::mt19937 rng(4);
    std::normal_distribution<double> g(0.0, 2.0);
    for (double& q : offsets) q = g(rng);
    struct Case {
        VelkEyeKind kind;
        double d, e;
        uint32_t b, c;
        bool td;
    } cases[] = {
        {1, 0.0, 0.0, 0, 278, false},
        {2, 0.25, 0.25, 5, 200, false},
        {3, 0.5, 1.0, 5, 200, false},
        {1, 0.01, 0.01, 0, 278, true},
        {3, 0.0, 0.0, 3, 270, true},
        // Spans up to 105 samples against a capacity of 101 per UI: nothing cut.
        {1, 0.0, 0.0, 100, 101, true},
    };
    for (const Case& c : cases) {
        // The same FoldPlan feeds both FoldWhole, which fills one slot, and FoldWalk, which yields
        // one UI at a time.
        velk::FoldPlan plan;
        const VelkStatus st =
            c.td ? velk::PlanFoldTDCDR(c.kind, 1, &params, &wave.record, c.b, c.c, &clock.record,
                                       c.d, c.e, &plan)
                 : velk::PlanFold(c.kind, 1, &params, &wave.record, c.b, c.c, &clock.record, 0,
                                  offsets.data(), c.d, c.e, &plan);
        ASSERT_EQ(st, Velk_SUCCESS);
        EyeTraceSlot whole{};
        velk::OwnedHandle h;
        ASSERT_EQ(velk::FoldWhole(plan, &whole, h.out()), Velk_SUCCESS);
        // The walk's points on demand are the fold's, bit for bit.
        velk::FoldWalk walk(plan);
        velk::FoldedUI ui;
        uint64_t at = 0;
        while (walk.Next(&ui)) {
            // The loop stops at the whole fold's count, so a longer walk cannot read past it. The
            // check after the loop requires the totals to match exactly.
            for (uint64_t j = 0; j < ui.Points() && at < whole.ulNumPoints; ++j, ++at) {
                ASSERT_EQ(ui.X(j), whole.pdX[at]) << c.kind << " point " << at;
                ASSERT_EQ(ui.Y(j), whole.pfY[at]) << c.kind << " point " << at;
                ASSERT_EQ(ui.index, whole.pulUIIndex[at]);
                ASSERT_EQ(ui.decision, whole.pcDecision[at]);
            }
        }
        EXPECT_EQ(at, whole.ulNumPoints) << c.kind;
        // Only the case with b = 100 and c = 101 takes this branch. Spans of up to 105 samples
        // exceed the planned capacity, yet the fold keeps every point, ending at index 101.
        if (c.c == c.b + 1) {
            EXPECT_GT(whole.ulNumPoints, plan.capacity);
            EXPECT_EQ(whole.pulUIIndex[whole.ulNumPoints - 1], c.c);
        }
    }
}

// The fixture pre-fills the voltage UIs 60, 70, 80 and 90 and the jitter minimum at 120. It also
// sets the transition template to the diamond mask.
class TdCdrStep : public AnalysisTest {
  protected:
    TestWave wave{RampedLevels(LevelCapture(300, 11).levels)};
    TestClock clock{RegularEdges(0.0, 100.0, 301)};
    TestMask mask{{0.1, 0.5, 0.9, 0.5}, {0.0f, 0.1f, 0.0f, -0.1f}};
    VelkGenCompParams params{};
    VelkCompData results{};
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
        params.sTransTemplate = mask.record;
        params.ulEyeDiagramOffset = 5;
        params.dEyePlotWrapLeftValue = 0.25;
        params.dEyePlotWrapRightValue = 0.25;
        results.iTrimStart = 1;
        results.iTrimEnd = 290;
        results.dMeanUI = 100.0;
        results.iJitterMaxIndex = 50;
        results.iJitterMinIndex = 120;
        results.iMaxTransVoltageUI = 60;
        results.iMaxNonTransVoltageUI = 70;
        results.iMinTransVoltageUI = 80;
        results.iMinNonTransVoltageUI = 90;
    }
};

// With the range-max type, the transition and non-transition margin records come out
// byte-identical. The composite sits at +0.2 and -0.2, and the all-bit composite position equals
// the stored location.
TEST_F(TdCdrStep, MarginRecordsEqualAfterTheMarginStep) {
    params.iMaskViolations = 1;
    ASSERT_EQ(VelkFIND_MARGINS_TD_CDR_SSC(&params, &wave.record, 1, 290, &clock.record, nullptr,
                                          nullptr, &results),
              Velk_SUCCESS);
    EXPECT_EQ(
        std::memcmp(&results.sTransMargins, &results.sNonTransMargins, sizeof(VelkEyeMargins)), 0);
    // The range-max levels of a set-of-levels capture and the composite left behind.
    EXPECT_EQ(results.sNonTransMargins.fCompositeTop, 0.2f);
    EXPECT_EQ(results.sNonTransMargins.fCompositeBottom, -0.2f);
    EXPECT_EQ(velk::AllBitCompositePosition(), results.sNonTransMargins.dCompositeLocation);
    EXPECT_GE(velk::AllBitCompositeIndex(), 0);
}

// The centre method measures the transition and non-transition eyes at the
// mask's centre, as the general margin step does along a clock without
// offsets (once nothing was measured, and the template judged the mask's
// own height). Other margin types are refused, as there.
TEST_F(TdCdrStep, CentreMethodMeasuresBothEyesAsTheGeneralStep) {
    params.eVoltageMarginType = Velk_CENTER_MIN;
    const std::vector<double> no_offsets(301, 0.0);
    VelkCompData general{};
    ASSERT_EQ(VelkFIND_MARGINS(&params, &wave.record, 1, 290, &clock.record, 0, no_offsets.data(),
                               &general),
              Velk_SUCCESS);
    ASSERT_EQ(VelkFIND_MARGINS_TD_CDR_SSC(&params, &wave.record, 1, 290, &clock.record, nullptr,
                                          nullptr, &results),
              Velk_SUCCESS);
    // A pointer to member runs the same five checks on the transition eye and then the
    // non-transition eye.
    for (const auto member : {&VelkCompData::sTransMargins, &VelkCompData::sNonTransMargins}) {
        const VelkEyeMargins& g = general.*member;
        const VelkEyeMargins& t = results.*member;
        EXPECT_EQ(t.fMinTopMargin, g.fMinTopMargin);
        EXPECT_EQ(t.fMinBottomMargin, g.fMinBottomMargin);
        EXPECT_EQ(t.iTopViolations, g.iTopViolations);
        EXPECT_EQ(t.iBottomViolations, g.iBottomViolations);
        EXPECT_EQ(t.iMinTopMarginUI, g.iMinTopMarginUI);
    }
    // Levels of 0.2 V at most against a mask 0.1 V high: margins measured.
    EXPECT_NE(results.sTransMargins.fMinTopMargin, 0.0f);
    // The centre method leaves the all-bit composite index at -1.
    EXPECT_EQ(velk::AllBitCompositeIndex(), -1);
    // Margin type 2 is refused as invalid.
    params.eVoltageMarginType = static_cast<VelkVoltageMarginType>(2);
    EXPECT_EQ(VelkFIND_MARGINS_TD_CDR_SSC(&params, &wave.record, 1, 290, &clock.record, nullptr,
                                          nullptr, &results),
              Velk_ERR_PARAM_INVALID);
}

TEST_F(TdCdrStep, EyeScanFoldsItsOwnWindowsAndDeliversNoSampleBytes) {
    params.usIndividualPointInfo = 1;
    params.usGetJitterHistogramData = 1;
    params.ulHistogramBinSizeUI = 10;
    EyeTraceSlot a[5]{}, b[5]{};
    VelkEyeHistogram hist{};
    VelkHandle handle = 0;
    // Individual point info is requested while the byte pointer is null, and the call still
    // succeeds: this step delivers no sample bytes.
    ASSERT_EQ(velk::ComputeEyeResultsTDCDR(&results, &params, &wave.record, &clock.record, 0, 0,
                                           nullptr, a, b, &hist, &handle),
              Velk_SUCCESS);
    ASSERT_NE(handle, 0);
    // The voltages are measured along the clock, as the general step does.
    VelkCompData voltages = results;
    ASSERT_EQ(VelkFIND_VOLTAGES(&wave.record, &clock.record, 1, 290, &params, &voltages),
              Velk_SUCCESS);
    EXPECT_EQ(results.fMaxTransVoltage, voltages.fMaxTransVoltage);
    EXPECT_EQ(results.fMinNonTransVoltage, voltages.fMinNonTransVoltage);
    EXPECT_EQ(results.iMaxNonTransVoltageUI, voltages.iMaxNonTransVoltageUI);
    // Window 3 is centred on the non-transition maximum's UI.
    uint32_t f = 0, l = 0;
    velk::EyeWindowRange(results.iMaxNonTransVoltageUI, 5, 1, 290, &f, &l);
    EyeTraceSlot direct{};
    velk::OwnedHandle h;
    ASSERT_EQ(Velk_SINGLE_DIAGRAM_TD_CDR_SSC(3, 0, &params, &wave.record, f, l, &clock.record, 0.25,
                                             0.25, &direct, h.out()),
              Velk_SUCCESS);
    ASSERT_EQ(direct.ulNumPoints, a[1].ulNumPoints);
    EXPECT_EQ(std::memcmp(direct.pdX, a[1].pdX, 8 * direct.ulNumPoints), 0);
    h.reset();
    uint64_t points = 0;
    for (int k = 0; k < 5; ++k) points += a[k].ulNumPoints + b[k].ulNumPoints;
    // Room for one byte per sample after the voltages, then the histogram.
    const auto* base = reinterpret_cast<const unsigned char*>(a[0].pdX);
    // Each point takes 12 bytes (an 8-byte X and a 4-byte Y), followed by one byte per sample, and
    // the total is rounded up to a multiple of 8. For example, 5000 points and 30001 samples give
    // 90001 bytes, so the histogram starts at byte 90008.
    const uint64_t hist_at = (12 * points + wave.samples.size() + 7) & ~uint64_t{7};
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(hist.pdHistogramFirst), base + hist_at);
    EXPECT_EQ(a[3].dMarkerX, results.sNonTransMargins.dCompositeLocation);
    EXPECT_EQ(b[3].fMarkerY, results.sTransMargins.fCompositeTop);
    Free(handle);

    // Nothing to deliver: success with handle 0.
    params.usIndividualPointInfo = 0;
    params.usGetJitterHistogramData = 0;
    ASSERT_EQ(velk::ComputeEyeResultsTDCDR(&results, &params, &wave.record, &clock.record, 0, 0,
                                           nullptr, nullptr, nullptr, nullptr, &handle),
              Velk_SUCCESS);
    EXPECT_EQ(handle, 0);
}

// Nonzero values move to the front in their original order, and the count of them is returned. An
// empty input gives 0. -0.0 compares equal to zero and is dropped, while the smallest subnormal,
// 5e-324, is kept.
TEST(CompactNonZero, Table) {
    struct Case {
        std::vector<double> in, out;
    } cases[] = {
        {{}, {}},
        {{0.0, 0.0}, {}},
        {{1.0, 0.0, -2.0, 0.0, 3.0}, {1.0, -2.0, 3.0}},
        {{-0.0, 5e-324, 0.0}, {5e-324}},
        {{4.0, 5.0}, {4.0, 5.0}},
    };
    for (Case& c : cases) {
        const uint32_t n = velk::CompactNonZero(c.in.data(), static_cast<uint32_t>(c.in.size()));
        ASSERT_EQ(n, c.out.size());
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(c.in[i], c.out[i]);
    }
}

}  // namespace
