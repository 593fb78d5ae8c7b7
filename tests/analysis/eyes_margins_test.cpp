// Eye margins: centre-min, range-max envelopes and histogram, mask crossings.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "eyes_fixture.hpp"

namespace {

using Margins = AnalysisTest;

EyeTraceSlot Slot(std::vector<double>& x, std::vector<float>& y, std::vector<uint32_t>& ui,
                  std::vector<int8_t>* dec = nullptr) {
    EyeTraceSlot s{};
    s.ulNumPoints = static_cast<uint32_t>(x.size());
    s.pdX = x.data();
    s.pfY = y.data();
    s.pulUIIndex = ui.data();
    s.pcDecision = dec != nullptr ? dec->data() : nullptr;
    return s;
}

TEST_F(Margins, CenterMinExample) {
    VelkPassFailInfo info{};
    info.dEyeXMin = 0.3;
    info.dEyeXMax = 0.7;
    info.fEyeYMax = 0.05f;
    info.fEyeYMin = -0.05f;
    // One trace through the centre at 0.02 V, one at -0.2 V.
    std::vector<double> x = {0.4, 0.6, 0.4, 0.6};
    std::vector<float> y = {0.02f, 0.02f, -0.2f, -0.2f};
    std::vector<uint32_t> ui = {7, 7, 8, 8};
    VelkEyeMargins m{};
    m.dCompositeLocation = 5.0;
    velk::CenterMinMargins(Slot(x, y, ui), info, &m);
    EXPECT_EQ(m.iTopViolations, 1);
    EXPECT_NEAR(m.fMinTopMargin, -0.03f, 1e-7);
    EXPECT_EQ(m.iMinTopMarginUI, 7);
    EXPECT_EQ(m.iBottomViolations, 0);
    EXPECT_NEAR(m.fMinBottomMargin, -0.15f, 1e-7);
    EXPECT_EQ(m.iMinBottomMarginUI, 8);
    EXPECT_EQ(m.dCompositeLocation, 5.0);  // untouched
}

// A trace that touches a vertex (margin 0) is at the mask's tolerance and
// violates nothing; the least step inside it does.
TEST_F(Margins, CenterMinTouchingTheMaskIsNoViolation) {
    VelkPassFailInfo info{};
    info.dEyeXMin = 0.3;
    info.dEyeXMax = 0.7;
    info.fEyeYMax = 0.4f;
    info.fEyeYMin = -0.4f;
    for (const float step : {0.0f, 1e-6f}) {
        std::vector<double> x = {0.4, 0.6, 0.4, 0.6};
        std::vector<float> y = {0.4f - step, 0.4f - step, -0.4f + step, -0.4f + step};
        std::vector<uint32_t> ui = {1, 1, 2, 2};
        VelkEyeMargins m{};
        velk::CenterMinMargins(Slot(x, y, ui), info, &m);
        EXPECT_EQ(m.iTopViolations, step > 0 ? 1 : 0) << step;
        EXPECT_EQ(m.iBottomViolations, step > 0 ? 1 : 0) << step;
        EXPECT_EQ(m.fMinTopMargin, (0.4f - step) - 0.4f);
    }
}

class RangeMax : public AnalysisTest {
  protected:
    VelkGenCompParams params{};
    void SetUp() override {
        AnalysisTest::SetUp();
        params.dTargetUI = 100.0;
        params.eVoltageMarginType = Velk_RANGE_MAX;
        params.dEyeScanRangeXStart = 0.0;
        params.dEyeScanRangeXStop = 0.8;
        params.fVoltageHistBinSize = 0.01f;
        params.iVoltageHistTrimCount = 3;
        TestMask mask({0.1, 0.5, 0.9, 0.5}, {0.0f, 0.1f, 0.0f, -0.1f});
        params.sTransPassFailInfo = mask.info;
        params.sNonTransPassFailInfo = mask.info;
    }
};

TEST_F(RangeMax, PlateauCompositeAndHistogramLevels) {
    LevelCapture cap(400, 3);
    // Two UIs at 0.1 V and one at -0.15 V: bins under the count of 3.
    cap.levels[100] = cap.levels[200] = 0.1f;
    cap.levels[300] = -0.15f;
    TestWave w(RampedLevels(cap.levels));
    TestClock c(RegularEdges(0.0, 100.0, 401));
    std::vector<double> q(401, 0.0);
    ASSERT_EQ(velk::EnsureEyeBins(params.sTransPassFailInfo), Velk_SUCCESS);
    EXPECT_EQ(velk::EyeBinCount(), 201u);  // a mask 0.8 UI wide
    EyeTraceSlot eye{};
    velk::OwnedHandle h;
    ASSERT_EQ(Velk_SINGLE_DIAGRAM(1, 1, &params, &w.record, 1, 399, &c.record, 0, q.data(), 0, 0,
                                  &eye, h.out()),
              Velk_SUCCESS);
    auto* up = velk::EnvelopeArray(velk::Envelope::kAllUpper);
    auto* lo = velk::EnvelopeArray(velk::Envelope::kAllLower);
    velk::ResetEnvelope(up, lo);
    VelkEyeMargins m{};
    int32_t p = -1;
    ASSERT_EQ(velk::RangeMaxMargins(params, params.sTransPassFailInfo, &m, up, lo, &p, eye),
              Velk_SUCCESS);
    // The ramps end at 0.04 UI: the first grid position of the plateau.
    const double step = 0.8 / 200;
    EXPECT_GE(p, 10);
    EXPECT_LE(p, 11);
    EXPECT_DOUBLE_EQ(m.dCompositeLocation, p * step);
    EXPECT_FLOAT_EQ(static_cast<float>(up[p].value), 0.1f);
    EXPECT_FLOAT_EQ(static_cast<float>(lo[p].value), -0.15f);
    // The histogram passes over the bins of 1 and 2 traces.
    EXPECT_EQ(m.fCompositeTop, 0.2f);
    EXPECT_EQ(m.fCompositeBottom, -0.2f);
    EXPECT_FLOAT_EQ(m.fMinTopMargin, 0.2f - 0.1f);
    EXPECT_FLOAT_EQ(m.fMinBottomMargin, -0.2f + 0.1f);
    EXPECT_TRUE(up[p].ui == 100 || up[p].ui == 200);
    EXPECT_EQ(lo[p].ui, 300);
    EXPECT_EQ(m.iMinTopMarginUI, up[p].ui);
    // Ties: every grid position of the plateau has the same opening.
    for (uint32_t g = 12; g < 201; ++g)
        EXPECT_EQ(up[g].value - lo[g].value, up[p].value - lo[p].value);
}

TEST_F(RangeMax, FindMarginsLeavesTheAllBitComposite) {
    LevelCapture cap(300, 3);
    TestWave w(RampedLevels(cap.levels));
    TestClock c(RegularEdges(0.0, 100.0, 301));
    std::vector<double> q(301, 0.0);
    VelkCompData r{};
    // A wider non-transition mask grows the envelope arrays between the all-bit
    // measurement and the reading of its composite.
    TestMask wide({-1.0, 0.5, 2.0, 0.5}, {0.0f, 0.1f, 0.0f, -0.1f});
    params.sNonTransPassFailInfo = wide.info;
    ASSERT_EQ(VelkFIND_MARGINS(&params, &w.record, 1, 298, &c.record, 0, q.data(), &r),
              Velk_SUCCESS);
    EXPECT_GE(velk::AllBitCompositeIndex(), 10);
    const double pos = velk::AllBitCompositePosition();
    EXPECT_EQ(r.sTransMargins.dCompositeLocation, pos);
    EXPECT_EQ(r.sNonTransMargins.dCompositeLocation, pos);
    EXPECT_EQ(r.sTransMargins.fCompositeTop, 0.2f);
    EXPECT_EQ(r.sTransMargins.fCompositeBottom, -0.2f);
    EXPECT_EQ(r.sNonTransMargins.fCompositeTop, 0.2f);
    EXPECT_EQ(r.sNonTransMargins.fCompositeBottom, -0.2f);
    EXPECT_FLOAT_EQ(r.sTransMargins.fMinTopMargin, 0.2f - 0.1f);

    // Centre-min: no all-bit eye, composite fields left as they were.
    VelkCompData r2{};
    r2.sTransMargins.dCompositeLocation = 9.0;
    params.eVoltageMarginType = Velk_CENTER_MIN;
    ASSERT_EQ(VelkFIND_MARGINS(&params, &w.record, 1, 298, &c.record, 0, q.data(), &r2),
              Velk_SUCCESS);
    EXPECT_EQ(r2.sTransMargins.dCompositeLocation, 9.0);
    EXPECT_EQ(velk::AllBitCompositeIndex(), -1);
    EXPECT_EQ(velk::AllBitCompositePosition(), -1.0);
    EXPECT_FLOAT_EQ(r2.sTransMargins.fMinTopMargin, 0.2f - 0.1f);
    EXPECT_EQ(r2.sTransMargins.iTopViolations, 0);

    params.eVoltageMarginType = 2;
    EXPECT_EQ(VelkFIND_MARGINS(&params, &w.record, 1, 298, &c.record, 0, q.data(), &r2),
              Velk_ERR_PARAM_INVALID);
    params.eVoltageMarginType = Velk_RANGE_MAX;
    EXPECT_EQ(VelkFIND_MARGINS(&params, &w.record, 298, 1, &c.record, 0, q.data(), &r2),
              Velk_ERR_PARAM_RANGE);
}

// A template can set any bin size: zero, negative, tiny or NaN gave one bin
// (a false eye height) or 2^24 bins (seconds and hundreds of megabytes) with
// success. Both margin exports refuse them, naming the field.
TEST_F(RangeMax, BinSizesOutOfRangeAreRefusedWithTheirCause) {
    LevelCapture cap(300, 3);
    TestWave w(RampedLevels(cap.levels));
    TestClock c(RegularEdges(0.0, 100.0, 301));
    std::vector<double> q(301, 0.0);
    VelkCompData r{};
    ASSERT_EQ(VelkFIND_MARGINS(&params, &w.record, 1, 298, &c.record, 0, q.data(), &r),
              Velk_SUCCESS);
    // The record spans 0.8 V: 1e-6 V gives 800,000 bins, 1e-7 V 8 million.
    params.fVoltageHistBinSize = 1e-6f;
    ASSERT_EQ(VelkFIND_MARGINS(&params, &w.record, 1, 298, &c.record, 0, q.data(), &r),
              Velk_SUCCESS);
    for (const float bin : {0.0f, -1.0f, 1e-7f, 1e-30f, std::nanf("")}) {
        SCOPED_TRACE(bin);
        params.fVoltageHistBinSize = bin;
        for (int td_cdr = 0; td_cdr < 2; ++td_cdr) {
            const VelkStatus st =
                td_cdr != 0
                    ? VelkFIND_MARGINS_TD_CDR_SSC(&params, &w.record, 1, 298, &c.record, nullptr,
                                                  nullptr, &r)
                    : VelkFIND_MARGINS(&params, &w.record, 1, 298, &c.record, 0, q.data(), &r);
            EXPECT_EQ(st, Velk_ERR_PARAM_RANGE);
            EXPECT_NE(std::string(Velk_Status_Message(st)).find("fVoltageHistBinSize"),
                      std::string::npos);
        }
    }
}

// Dense points: the envelopes equal the straight lines at every grid position.
TEST_F(RangeMax, DenseTracesFollowTheirLines) {
    params.dTargetUI = 500.0;
    params.dEyeScanRangeXStart = 0.1;
    params.dEyeScanRangeXStop = 0.9;
    // Two UIs: a rising line 0.1 + 0.2 x and a falling line -0.1 - 0.2 x.
    std::vector<float> v(1200, 0.0f);
    for (int k = 0; k <= 500; ++k) {
        v[100 + k] = static_cast<float>(0.1 + 0.2 * (k / 500.0));
        v[600 + k] = static_cast<float>(-0.1 - 0.2 * (k / 500.0));
    }
    v[600] = v[1100] = -0.1f;
    TestWave w(v);
    TestClock c({100.0, 600.0, 1100.0});
    const double q[3] = {0, 0, 0};
    ASSERT_EQ(velk::EnsureEyeBins(params.sTransPassFailInfo), Velk_SUCCESS);
    EyeTraceSlot eye{};
    velk::OwnedHandle h;
    ASSERT_EQ(
        Velk_SINGLE_DIAGRAM(1, 1, &params, &w.record, 0, 1, &c.record, 0, q, 0, 0, &eye, h.out()),
        Velk_SUCCESS);
    auto* up = velk::EnvelopeArray(velk::Envelope::kTransUpper);
    auto* lo = velk::EnvelopeArray(velk::Envelope::kTransLower);
    velk::ResetEnvelope(up, lo);
    VelkEyeMargins m{};
    int32_t p = -1;
    ASSERT_EQ(velk::RangeMaxMargins(params, params.sTransPassFailInfo, &m, up, lo, &p, eye),
              Velk_SUCCESS);
    const double step = 0.8 / 200;
    for (int g = 0; g < 201; ++g) {
        const double x = 0.1 + g * step;
        EXPECT_NEAR(up[g].value, 0.1 + 0.2 * x, 1e-6) << g;
        EXPECT_NEAR(lo[g].value, -0.1 - 0.2 * x, 1e-6) << g;
    }
    EXPECT_EQ(p, 200);  // the widest opening at the scan's end
}

TEST_F(Margins, EmptyEyeAndBinsAtTheEdges) {
    VelkGenCompParams params{};
    params.dEyeScanRangeXStop = 0.8;
    params.fVoltageHistBinSize = 1.0f;  // wider than the whole range: one bin
    VelkPassFailInfo info{};
    info.dEyeXMax = 0.8;
    ASSERT_EQ(velk::EnsureEyeBins(info), Velk_SUCCESS);
    auto* up = velk::EnvelopeArray(velk::Envelope::kAllUpper);
    auto* lo = velk::EnvelopeArray(velk::Envelope::kAllLower);
    velk::ResetEnvelope(up, lo);
    VelkEyeMargins m{};
    m.fCompositeTop = 4.0f;
    int32_t p = -1;
    EyeTraceSlot empty{};
    ASSERT_EQ(velk::RangeMaxMargins(params, info, &m, up, lo, &p, empty), Velk_SUCCESS);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(m.fCompositeTop, 4.0f);
    // Only upper traces, one bin: top found, bottom 0 with UI -1.
    std::vector<double> x = {-0.1, 0.5, 0.9, -0.1, 0.5, 0.9};
    std::vector<float> y = {0.2f, 0.2f, 0.2f, 0.3f, 0.3f, 0.3f};
    std::vector<uint32_t> ui = {0, 0, 0, 1, 1, 1};
    ASSERT_EQ(velk::RangeMaxMargins(params, info, &m, up, lo, &p, Slot(x, y, ui)), Velk_SUCCESS);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(m.fCompositeTop, 0.2f);
    EXPECT_EQ(m.fCompositeBottom, 0.0f);
    EXPECT_EQ(m.iMinBottomMarginUI, -1);
    EXPECT_EQ(m.iMinTopMarginUI, 0);
    // A trace starting after the scan start is skipped.
    std::vector<double> x2 = {0.05, 0.5, 0.9};
    std::vector<float> y2 = {0.05f, 0.05f, 0.05f};
    std::vector<uint32_t> ui2 = {4, 4, 4};
    velk::ResetEnvelope(up, lo);
    VelkEyeMargins m2{};
    ASSERT_EQ(velk::RangeMaxMargins(params, info, &m2, up, lo, &p, Slot(x2, y2, ui2)),
              Velk_SUCCESS);
    EXPECT_EQ(up[0].ui, -1);
    EXPECT_EQ(m2.iTopViolations, 0);
}

TEST_F(Margins, MaskCrossingsOncePerUIWithVerticalEdges) {
    TestMask rect({0.3, 0.3, 0.7, 0.7}, {-0.1f, 0.1f, 0.1f, -0.1f});
    // UI 0 clean above; UI 1 dives through the top edge (same decision: non-transition);
    // UI 2 flat at 0.05 through both vertical edges (new decision: transition);
    // UI 3 flat at -0.05 (same decision as UI 2).
    std::vector<double> x = {0.0, 1.0, 0.0, 0.5, 1.0, 0.0, 1.0, 0.0, 0.5, 1.0};
    std::vector<float> y = {0.3f, 0.3f, 0.3f, 0.0f, 0.3f, 0.05f, 0.05f, -0.05f, -0.05f, -0.05f};
    std::vector<uint32_t> ui = {0, 0, 1, 1, 1, 2, 2, 3, 3, 3};
    std::vector<int8_t> dec = {1, 1, 1, 1, 1, -1, -1, -1, -1, -1};
    VelkEyeMargins t{}, n{};
    t.iTopViolations = n.iTopViolations = 50;
    ASSERT_EQ(velk::CountMaskCrossings(Slot(x, y, ui, &dec), rect.record, rect.info, &t, &n),
              Velk_SUCCESS);
    EXPECT_EQ(n.iTopViolations, 1);
    EXPECT_EQ(n.iBottomViolations, 1);
    EXPECT_EQ(t.iTopViolations, 1);
    EXPECT_EQ(t.iBottomViolations, 0);
    // Five vertices are refused, counters unchanged.
    TestMask five({0.1, 0.3, 0.5, 0.7, 0.9}, {0.0f, 0.1f, 0.1f, 0.0f, -0.1f});
    EXPECT_EQ(velk::CountMaskCrossings(Slot(x, y, ui, &dec), five.record, five.info, &t, &n),
              Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(n.iTopViolations, 1);
}

}  // namespace
