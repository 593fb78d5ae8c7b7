// Folding onto the clock, DFE substitution, refusals and the voltage extremes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "equalisers/dfe.h"
#include "eyes_fixture.hpp"
#include "support/each_build.hpp"

namespace {

class EyeFold : public AnalysisTest {
  protected:
    VelkGenCompParams params{};
    EyeTraceSlot slot{};
    VelkHandle handle = 0;
    void SetUp() override {
        AnalysisTest::SetUp();
        params.dTargetUI = 10.0;
    }
    VelkStatus Fold(VelkEyeKind kind, const TestWave& w, const TestClock& c, uint32_t b,
                    uint32_t last, const double* q, double d = 0.0, double e = 0.0,
                    int32_t idx = 1) {
        return Velk_SINGLE_DIAGRAM(kind, idx, &params, &w.record, b, last, &c.record, 0, q, d, e,
                                   &slot, &handle);
    }
    void ExpectPlainArithmetic(int uis, uint32_t mid, bool non_finite_times);
};

TEST_F(EyeFold, UnitIntervalOfTenSamples) {
    TestWave w(std::vector<float>(200, 0.3f));
    TestClock c({100.0, 110.0, 120.0});
    const double q[3] = {0, 0, 0};
    ASSERT_EQ(Fold(1, w, c, 0, 1, q), Velk_SUCCESS);
    // Capacity (2 UIs) x 11 samples, filled exactly.
    ASSERT_EQ(slot.ulNumPoints, 22u);
    for (int k = 0; k <= 10; ++k) {
        EXPECT_DOUBLE_EQ(slot.pdX[k], k / 10.0);
        EXPECT_EQ(slot.pulUIIndex[k], 0u);
        EXPECT_DOUBLE_EQ(slot.pdX[11 + k], k / 10.0);  // sample 110 opens UI 1 at 0.0
        EXPECT_EQ(slot.pulUIIndex[11 + k], 1u);
        EXPECT_EQ(slot.pcDecision[k], 1);
    }
    EXPECT_EQ(slot.dMarkerX, -1.0);
    EXPECT_EQ(slot.fMarkerY, 0.0f);
    Free(handle);
}

TEST_F(EyeFold, OverlappingExtentsPutEachSampleAtXAndXPlusOne) {
    TestWave w(std::vector<float>(200, 0.3f));
    TestClock c({100.0, 110.0, 120.0});
    const double q[3] = {0, 0, 0};
    ASSERT_EQ(Fold(1, w, c, 0, 1, q, 0.5, 0.5), Velk_SUCCESS);
    ASSERT_EQ(slot.ulNumPoints, 42u);  // samples 95..115 and 105..125
    for (int k = 105; k <= 115; ++k) {
        const double in0 = slot.pdX[k - 95];
        const double in1 = slot.pdX[21 + (k - 105)];
        EXPECT_NEAR(in0, in1 + 1.0, 1e-12) << k;
    }
    Free(handle);
}

TEST_F(EyeFold, ZeroCentreCountsAsTransition) {
    std::vector<float> v(200, 0.3f);
    v[105] = 0.0f;  // centre sample of the UI starting at 100; 95 is the previous centre
    TestWave w(v);
    TestClock c({100.0, 110.0});
    const double q[2] = {0, 0};
    ASSERT_EQ(Fold(2, w, c, 0, 1, q), Velk_SUCCESS);
    EXPECT_EQ(slot.ulNumPoints, 11u);
    EXPECT_EQ(slot.pcDecision[0], -1);  // 0 is not above 0
    Free(handle);
    ASSERT_EQ(Fold(3, w, c, 0, 1, q), Velk_SUCCESS);
    EXPECT_EQ(slot.ulNumPoints, 0u);
    Free(handle);
    ASSERT_EQ(Fold(7, w, c, 0, 1, q), Velk_SUCCESS);  // unknown kind keeps nothing
    EXPECT_EQ(slot.ulNumPoints, 0u);
    Free(handle);
}

// The capacity formula plans spu + 1 points per UI; windows that yield more
// (the sample before the start, the end rounded up, a stretched UI, a clock
// slower than the target UI) still keep every UI given, up to edge c.
TEST_F(EyeFold, KeepsEveryUIWhenUIsYieldMoreThanPlanned) {
    {
        TestWave w(std::vector<float>(200, 0.3f));
        TestClock c({100.0, 110.0, 120.0});
        const double q[3] = {0.0, -5.0, 0.0};  // UI 0 stretched to 21 samples, UI 1 8
        ASSERT_EQ(Fold(1, w, c, 0, 1, q), Velk_SUCCESS);
        EXPECT_EQ(slot.ulNumPoints, 29u);
        EXPECT_EQ(slot.pulUIIndex[28], 1u);
        Free(handle);
    }
    for (double period : {10.45, 10.6, 11.0}) {
        std::vector<double> t;
        for (int k = 0; k <= 300; ++k) t.push_back(5.3 + period * k);
        TestWave w(std::vector<float>(3400, 0.3f));
        TestClock c(t);
        const std::vector<double> q(t.size(), 0.0);
        ASSERT_EQ(Fold(1, w, c, 0, 299, q.data()), Velk_SUCCESS);
        ASSERT_GT(slot.ulNumPoints, 300u * 11u) << period;
        EXPECT_EQ(slot.pulUIIndex[slot.ulNumPoints - 1], 299u) << period;
        // Every UI whole: its last point at or past the closing edge.
        for (uint32_t p = 0; p + 1 < slot.ulNumPoints; ++p) {
            if (slot.pulUIIndex[p + 1] != slot.pulUIIndex[p]) {
                EXPECT_GE(slot.pdX[p], 1.0 - 0.05) << period << " " << p;
            }
        }
        EXPECT_GE(slot.pdX[slot.ulNumPoints - 1], 1.0 - 0.05) << period;
        Free(handle);
    }
}

// Crossing k at t_k = k UI + j_k folded with offsets j_k: every sample lands at
// its ideal-clock position and crossing k at j_k / UI.
TEST_F(EyeFold, JitteredClockWithItsJitterAsOffsets) {
    const double ui = 10.0, dt = 1.0;
    const int n_ui = 50;
    std::mt19937 rng(5);
    std::normal_distribution<double> jit(0.0, 0.7);
    std::vector<double> j(n_ui + 1), t(n_ui + 1);
    for (int k = 0; k <= n_ui; ++k) {
        j[k] = jit(rng);
        t[k] = 20.0 + k * ui + j[k];
    }
    TestWave w(std::vector<float>(600, 0.2f), dt);
    TestClock c(t);
    ASSERT_EQ(Fold(1, w, c, 0, n_ui - 1, j.data()), Velk_SUCCESS);
    ASSERT_GT(slot.ulNumPoints, 500u);
    // Every sample at its ideal-clock position (k dt - 20 - i UI) / UI: a whole
    // number of tenths. The opposite offset sign would move it by 2 j_i / UI.
    for (uint32_t p = 0; p < slot.ulNumPoints; ++p) {
        const double tenths = slot.pdX[p] * 10.0;
        EXPECT_NEAR(tenths, std::round(tenths), 1e-6) << p;
        EXPECT_GE(slot.pdX[p], -0.1 - 1e-9);
        EXPECT_LE(slot.pdX[p], 1.0 + 1e-9);
    }
    Free(handle);
}

TEST_F(EyeFold, DfeRecordSubstitutesClockOffsetsAndFeedback) {
    TestWave w(std::vector<float>(300, 0.5f));
    // The DFE clock: edges 100, 110, 120, 130 with feedback 0.1, 0.2, 0.3, 0.4.
    std::vector<VelkTwoPartCrossover> tp(4);
    for (int i = 0; i < 4; ++i) {
        tp[i].fDFEFeedback = 0.1f * (i + 1);
        tp[i].cDFEDecision = static_cast<int8_t>(i % 2 == 0 ? -1 : 1);
    }
    TestClock dfe_clock({100.0, 110.0, 120.0, 130.0}, tp);
    std::vector<double> dfe_offsets(4, 1.0);  // replaced offsets move every position by 0.1
    VelkDFEFilterParams dfe{};
    dfe.psDFEClock = &dfe_clock.record;
    dfe.pdDFEClockOffsets = dfe_offsets.data();
    params.psDFEFilterParams = &dfe;
    TestClock callers({0.0, 50.0});  // ignored
    const double q[2] = {0, 0};
    // c = 40 is clipped to the DFE clock's last edge.
    ASSERT_EQ(Velk_SINGLE_DIAGRAM(1, 1, &params, &w.record, 0, 40, &callers.record, 1, q, 0.0, 0.0,
                                  &slot, &handle),
              Velk_SUCCESS);
    ASSERT_EQ(slot.ulNumPoints, 3u * 11u);
    // Offsets of 1 sample: UI 0 folds samples 99..109, sample 99 at 0.0.
    EXPECT_NEAR(slot.pdX[0], 0.0, 1e-12);
    EXPECT_NEAR(slot.pdX[10], 1.0, 1e-12);
    for (uint32_t p = 0; p < slot.ulNumPoints; ++p) {
        const uint32_t i = slot.pulUIIndex[p];
        EXPECT_FLOAT_EQ(slot.pfY[p], 0.5f - tp[i].fDFEFeedback);  // order 0: entry i
        EXPECT_EQ(slot.pcDecision[p], tp[i].cDFEDecision);
    }
    Free(handle);

    // Order and shift flags: entry i + 1 after the window's middle sample.
    params.iDFEOrderOfOperation = 1;
    dfe.iDFEHeightShiftLocation = 1;
    ASSERT_EQ(Velk_SINGLE_DIAGRAM(1, 1, &params, &w.record, 0, 3, &callers.record, 0, q, 0.0, 0.0,
                                  &slot, &handle),
              Velk_SUCCESS);
    for (uint32_t p = 0; p < 11; ++p)  // UI 0: samples 99..109, middle 104
        EXPECT_FLOAT_EQ(slot.pfY[p], 0.5f - tp[p <= 5 ? 0 : 1].fDFEFeedback) << p;
    {  // the points the walk computes on demand carry the same split
        velk::FoldPlan plan;
        ASSERT_EQ(
            velk::PlanFold(1, 1, &params, &w.record, 0, 3, &callers.record, 0, q, 0.0, 0.0, &plan),
            Velk_SUCCESS);
        velk::FoldWalk walk(plan);
        velk::FoldedUI ui;
        uint32_t at = 0;
        while (walk.Next(&ui))
            for (uint64_t j = 0; j < ui.Points(); ++j, ++at) EXPECT_EQ(ui.Y(j), slot.pfY[at]) << at;
        EXPECT_EQ(at, slot.ulNumPoints);
    }
    Free(handle);
    dfe.iDFEHeightShiftLocation = 0;
    ASSERT_EQ(Velk_SINGLE_DIAGRAM(1, 1, &params, &w.record, 0, 3, &callers.record, 0, q, 0.0, 0.0,
                                  &slot, &handle),
              Velk_SUCCESS);
    for (uint32_t p = 0; p < 11; ++p) EXPECT_FLOAT_EQ(slot.pfY[p], 0.5f - tp[0].fDFEFeedback);
    Free(handle);

    // The caller's clock kept: without two-part entries no feedback, sample decisions.
    dfe.iDFEEyeHeightClock = 1;
    TestClock plain({100.0, 110.0, 120.0});
    const double q3[3] = {0, 0, 0};
    ASSERT_EQ(Velk_SINGLE_DIAGRAM(1, 1, &params, &w.record, 0, 1, &plain.record, 0, q3, 0.0, 0.0,
                                  &slot, &handle),
              Velk_SUCCESS);
    ASSERT_EQ(slot.ulNumPoints, 22u);
    for (uint32_t p = 0; p < slot.ulNumPoints; ++p) {
        EXPECT_EQ(slot.pfY[p], 0.5f);
        EXPECT_EQ(slot.pcDecision[p], 1);
    }
    Free(handle);
    // With too few two-part entries: feedback only where an entry exists.
    TestClock short_tp({100.0, 110.0, 120.0}, {tp[0]});
    ASSERT_EQ(Velk_SINGLE_DIAGRAM(1, 1, &params, &w.record, 0, 2, &short_tp.record, 0, q3, 0.0, 0.0,
                                  &slot, &handle),
              Velk_SUCCESS);
    ASSERT_EQ(slot.ulNumPoints, 22u);
    EXPECT_FLOAT_EQ(slot.pfY[20], 0.5f);  // UI 1, no entry
    EXPECT_EQ(slot.pcDecision[20], 1);
    Free(handle);
}

// Every point of the fold against the plain per-point arithmetic, bit for
// bit, on a realistic capture: picosecond times, offsets, DFE feedback that
// switches at the window's middle, every kind, with and without indices, by
// the wide-register kernels and by the plain ones; on `uis` UIs, the
// transition eye up to UI `mid`. The block holds the capacity or, when they
// are more, exactly the points.
void EyeFold::ExpectPlainArithmetic(int uis, uint32_t mid, bool non_finite_times) {
    constexpr double kUI = 100e-12, kDt = 5e-12;
    const siggen::Capture cap = NoisyPrbs7(kUI, kDt, uis + 10, 3);
    std::mt19937 rng(8);
    std::normal_distribution<double> jit(0.0, 3e-12);
    std::uniform_real_distribution<float> fb(-0.03f, 0.03f);
    std::vector<double> t, q;
    std::vector<VelkTwoPartCrossover> tp;
    for (int i = 0; i < uis; ++i) {
        t.push_back(0.37 * kUI + i * kUI + jit(rng));
        q.push_back(jit(rng));
        tp.push_back({});
        tp.back().fDFEFeedback = fb(rng);
        tp.back().cDFEDecision = static_cast<int8_t>(i % 3 == 0 ? -1 : 1);
    }
    t[200] = t[199];  // a degenerate span folds nothing
    if (non_finite_times) {
        t[301] = std::numeric_limits<double>::quiet_NaN();
        t[402] = std::numeric_limits<double>::infinity();
    }
    TestClock c(t, tp);
    const uint32_t lu = static_cast<uint32_t>(uis) - 2;
    // The record ends inside the last UI: its window stops at the last sample.
    const auto end = static_cast<std::ptrdiff_t>(t[lu] / kDt) + 7;
    TestWave w(std::vector<float>(cap.diff.begin(), cap.diff.begin() + end), kDt);
    VelkDFEFilterParams dfe{};
    dfe.iDFEEyeHeightClock = 1;  // the caller's clock, its two-part entries
    dfe.iDFEHeightShiftLocation = 1;
    params.dTargetUI = kUI;
    params.iDFEOrderOfOperation = 1;
    params.psDFEFilterParams = &dfe;
    const float* v = w.samples.data();
    const int64_t last = static_cast<int64_t>(w.samples.size()) - 1;
    const double half = 10.0;  // spu / 2
    auto clamp = [](double x, int64_t lo, int64_t hi) {
        return !(x >= double(lo)) ? lo : x >= double(hi) ? hi : static_cast<int64_t>(x);
    };
    struct Case {
        VelkEyeKind kind;
        double d, e;
        int32_t idx;
        uint32_t b, c;
    } cases[] = {{1, 0.0, 0.0, 1, 3, lu}, {2, 0.25, 0.5, 1, 0, mid}, {3, 1.0, 1.0, 0, 10, lu}};
    corvane_test::ForEachBuild([&] {
        for (const Case& k : cases) {
            ASSERT_EQ(Velk_SINGLE_DIAGRAM(k.kind, k.idx, &params, &w.record, k.b, k.c, &c.record, 0,
                                          q.data(), k.d, k.e, &slot, &handle),
                      Velk_SUCCESS);
            uint64_t at = 0;
            for (uint32_t i = k.b; i <= k.c; ++i) {
                const double tA = t[i], tB = t[i + 1], a = tA / kDt;
                if (!(tB - tA > 0.0)) continue;
                const int64_t kc = clamp(a + half, 0, last), kp = clamp(a - half, 0, last);
                const bool non_trans = v[kc] * v[kp] > 0.0f;
                if ((k.kind == 2 && non_trans) || (k.kind == 3 && !non_trans)) continue;
                const double s = (kUI + q[i + 1] - q[i]) * kDt / (tB - tA);
                const double x0 = (-k.d * kUI - q[i]) / s + a;
                const double x1 = ((1.0 + k.e) * kUI - q[i]) / s + a;
                if (!(s > 0.0) || !std::isfinite(s) || !std::isfinite(x0) || !std::isfinite(x1))
                    continue;
                const int64_t k0 = clamp(std::max(x0, 0.0), 0, last + 1);
                const int64_t k1 = clamp(std::min(x1, double(last)) + 0.5, -1, last);
                const int64_t km = k0 + (k1 - k0) / 2;
                for (int64_t n = k0; n <= k1; ++n, ++at) {
                    ASSERT_LT(at, slot.ulNumPoints);
                    ASSERT_EQ(slot.pdX[at], ((double(n) - a) * s + q[i]) / kUI) << i << " " << n;
                    const float f = tp[n > km ? i + 1 : i].fDFEFeedback;
                    ASSERT_EQ(slot.pfY[at], v[n] - f) << i << " " << n;
                    ASSERT_EQ(slot.pcDecision[at], tp[i].cDFEDecision);
                    if (k.idx != 0) {
                        ASSERT_EQ(slot.pulUIIndex[at], i);
                    }
                }
            }
            EXPECT_EQ(at, slot.ulNumPoints) << k.kind;
            if (k.idx == 0) {
                EXPECT_EQ(slot.pulUIIndex, nullptr);
            }
            const double capacity =
                std::trunc((k.c - k.b + 1.0) * (20.0 + 1.0) * (k.d + 1.0 + k.e) + 0.5);
            const auto room = static_cast<uint64_t>(reinterpret_cast<const char*>(slot.pfY) -
                                                    reinterpret_cast<const char*>(slot.pdX)) /
                              8;
            EXPECT_EQ(room, std::max(static_cast<uint64_t>(capacity), uint64_t{at})) << k.kind;
            Free(handle);
        }
    });
}

// A DFE record clock without two-part entries folds with the decisions and
// feedback a driver lent for it exactly as with the same values in entries:
// every order and shift, and past the last decided UI (feedback 0, the
// sample's sign as the decision).
TEST_F(EyeFold, LentDecisionsFoldAsTheirEntries) {
    std::vector<float> samples(300);
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = k % 7 < 3 ? -0.5f : 0.5f;
    TestWave w(samples);
    const std::vector<double> edges{100.0, 110.0, 120.0, 130.0, 140.0, 150.0};
    const int8_t decision[5] = {-1, 1, 1, -1, 1};
    const float feedback[5] = {0.1f, -0.2f, 0.3f, 0.05f, -0.4f};
    std::vector<double> offsets(edges.size(), 0.3);
    TestClock callers({0.0, 50.0});
    const double q[2] = {0, 0};
    for (uint32_t decided : {5u, 3u}) {
        std::vector<VelkTwoPartCrossover> tp(decided);
        for (uint32_t i = 0; i < decided; ++i) {
            tp[i].dFirstPartTime = edges[i];
            tp[i].dSecondPartTime = edges[i + 1];
            tp[i].fDFEFeedback = feedback[i];
            tp[i].cDFEDecision = decision[i];
        }
        TestClock with_entries(edges, tp), bare(edges);
        for (int order : {0, 1}) {
            for (int shift : {0, 1}) {
                SCOPED_TRACE(testing::Message() << decided << " " << order << " " << shift);
                std::vector<double> x[2];
                std::vector<float> y[2];
                std::vector<int8_t> d[2];
                for (int lent : {0, 1}) {
                    VelkDFEFilterParams dfe{};
                    dfe.psDFEClock = lent != 0 ? &bare.record : &with_entries.record;
                    dfe.pdDFEClockOffsets = offsets.data();
                    dfe.iDFEHeightShiftLocation = shift;
                    params.psDFEFilterParams = &dfe;
                    params.iDFEOrderOfOperation = order;
                    velk::DfeDecisionsLoan loan;
                    if (lent != 0) loan.Lend(&bare.record, {decision, feedback, decided, 0});
                    ASSERT_EQ(Velk_SINGLE_DIAGRAM(Velk_EYE_ALL_BITS, 1, &params, &w.record, 0, 5,
                                                  &callers.record, 0, q, 0.2, 0.2, &slot, &handle),
                              Velk_SUCCESS);
                    ASSERT_GT(slot.ulNumPoints, 50u);
                    x[lent].assign(slot.pdX, slot.pdX + slot.ulNumPoints);
                    y[lent].assign(slot.pfY, slot.pfY + slot.ulNumPoints);
                    d[lent].assign(slot.pcDecision, slot.pcDecision + slot.ulNumPoints);
                    Free(handle);
                }
                EXPECT_EQ(x[0], x[1]);
                EXPECT_EQ(y[0], y[1]);
                EXPECT_EQ(d[0], d[1]);
                EXPECT_EQ(velk::LentDfeDecisions(&bare.record), nullptr);  // the loan ended
            }
        }
    }
}

TEST_F(EyeFold, PointsAreThoseOfThePlainArithmetic) { ExpectPlainArithmetic(590, 400, false); }

// Blocks of a few MB, which the fold maps before writing, and clock times
// that are not finite (the four-UI count refuses them lane by lane).
TEST_F(EyeFold, LargeFoldPointsAreThoseOfThePlainArithmetic) {
    ExpectPlainArithmetic(6000, 4000, true);
}

TEST_F(EyeFold, RefusalsLeaveEverythingUntouched) {
    TestWave w(std::vector<float>(200, 0.3f));
    TestWave empty(std::vector<float>{});
    TestClock c({100.0, 110.0, 120.0});
    const double q[3] = {0, 0, 0};
    const double nan = std::nan("");
    struct Case {
        const char* name;
        double dt, ui, d, e;
        bool clock, offsets, empty_wave;
        uint32_t b, c, H;
        VelkStatus status;
    } cases[] = {
        {"dt 0", 0.0, 10, 0, 0, true, true, false, 0, 1, 0, Velk_ERR_PARAM_RANGE},
        {"no clock", 1.0, 10, 0, 0, false, true, false, 0, 1, 0, Velk_ERR_PARAM_RANGE},
        {"no offsets", 1.0, 10, 0, 0, true, false, false, 0, 1, 0, Velk_ERR_PARAM_RANGE},
        {"H past edges", 1.0, 10, 0, 0, true, true, false, 0, 1, 3, Velk_ERR_PARAM_RANGE},
        {"b = c", 1.0, 10, 0, 0, true, true, false, 1, 1, 0, Velk_ERR_PARAM_RANGE},
        {"c past edges", 1.0, 10, 0, 0, true, true, false, 0, 3, 0, Velk_ERR_PARAM_RANGE},
        {"no samples", 1.0, 10, 0, 0, true, true, true, 0, 1, 0, Velk_ERR_PARAM_RANGE},
        {"d above 1", 1.0, 10, 1.5, 0, true, true, false, 0, 1, 0, Velk_ERR_PARAM_RANGE},
        {"e NaN", 1.0, 10, 0, nan, true, true, false, 0, 1, 0, Velk_ERR_PARAM_RANGE},
        {"d -inf", 1.0, 10, -HUGE_VAL, 0, true, true, false, 0, 1, 0, Velk_ERR_PARAM_RANGE},
        {"UI 0", 1.0, 0, 0, 0, true, true, false, 0, 1, 0, Velk_ERR_PARAM_RANGE},
        {"UI NaN", 1.0, nan, 0, 0, true, true, false, 0, 1, 0, Velk_ERR_PARAM_RANGE},
        {"capacity", 1.0, 1e8, 1, 1, true, true, false, 0, 1, 0, Velk_ERR_PARAM_RANGE},
    };
    for (const Case& k : cases) {
        TestWave& wave = k.empty_wave ? empty : w;
        wave.record.dSampleInterval = k.dt;
        params.dTargetUI = k.ui;
        EyeTraceSlot before{};
        before.ulNumPoints = 77;
        slot = before;
        handle = 55;
        EXPECT_EQ(Velk_SINGLE_DIAGRAM(1, 1, &params, &wave.record, k.b, k.c,
                                      k.clock ? &c.record : nullptr, k.H, k.offsets ? q : nullptr,
                                      k.d, k.e, &slot, &handle),
                  k.status)
            << k.name;
        EXPECT_EQ(slot.ulNumPoints, 77u) << k.name;
        EXPECT_EQ(handle, 55) << k.name;
        EXPECT_EQ(velk::HandlesInUse(), 0) << k.name;
        wave.record.dSampleInterval = 1.0;
    }
    // A DFE record asking for its own clock without one.
    VelkDFEFilterParams dfe{};
    params.psDFEFilterParams = &dfe;
    params.dTargetUI = 10.0;
    EXPECT_EQ(
        Velk_SINGLE_DIAGRAM(1, 1, &params, &w.record, 0, 1, &c.record, 0, q, 0, 0, &slot, &handle),
        Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(
        Velk_SINGLE_DIAGRAM(1, 1, nullptr, &w.record, 0, 1, &c.record, 0, q, 0, 0, &slot, &handle),
        Velk_ERR_PARAM_INVALID);
}

// ---------------------------------------------------------------- voltages

class EyeVoltages : public AnalysisTest {
  protected:
    VelkGenCompParams params{};
    VelkCompData results{};
};

TEST_F(EyeVoltages, ExtremesRailsAndTheirUIs) {
    // Bits of 10 samples; against the bit before: bit 2, 4, 5, 7, 9 are transitions.
    TestWave w(
        BitLevels({0.3f, 0.2f, -0.35f, -0.25f, 0.4f, -0.45f, -0.1f, 0.35f, 0.1f, -0.2f}, 10));
    TestClock c(RegularEdges(0.0, 10.0, 11));
    results.dMeanUI = 10.0;
    params.fTransitionHighVoltageRail = 0.38f;
    params.fTransitionLowVoltageRail = -0.38f;
    params.fNonTransitionHighVoltageRail = 0.22f;
    params.NonTransitionLowVoltageRail = -0.22f;
    EXPECT_EQ(VelkFIND_VOLTAGES(&w.record, &c.record, 0, 9, &params, &results) & 0xFFFFFFFFu, 0u);
    EXPECT_EQ(results.fMaxTransVoltage, 0.4f);
    EXPECT_EQ(results.iMaxTransVoltageUI, 4);
    EXPECT_EQ(results.fMinTransVoltage, -0.45f);
    EXPECT_EQ(results.iMinTransVoltageUI, 5);
    EXPECT_EQ(results.fMaxNonTransVoltage, 0.2f);
    EXPECT_EQ(results.iMaxNonTransVoltageUI, 1);
    EXPECT_EQ(results.fMinNonTransVoltage, -0.25f);
    EXPECT_EQ(results.iMinNonTransVoltageUI, 3);
    EXPECT_EQ(results.iTransRailViolations, 20);     // 0.4 and -0.45, 10 samples each
    EXPECT_EQ(results.iNonTransRailViolations, 10);  // -0.25
}

TEST_F(EyeVoltages, RailViolationsCountSamples) {
    std::vector<float> v = BitLevels({0.3f, -0.3f, 0.3f, -0.3f, 0.3f, -0.3f}, 10);
    v[22] = v[23] = v[24] = 0.45f;
    TestWave w(v);
    TestClock c(RegularEdges(0.0, 10.0, 6));
    results.dMeanUI = 10.0;
    params.fTransitionHighVoltageRail = 0.4f;
    params.fTransitionLowVoltageRail = -0.4f;
    EXPECT_EQ(VelkFIND_VOLTAGES(&w.record, &c.record, 0, 5, &params, &results) & 0xFFFFFFFFu, 0u);
    EXPECT_EQ(results.iTransRailViolations, 3);
    EXPECT_EQ(results.fMaxTransVoltage, 0.45f);
    EXPECT_EQ(results.iMaxTransVoltageUI, 2);
    EXPECT_EQ(results.iNonTransRailViolations, 0);
}

TEST_F(EyeVoltages, BadArgumentsWriteNothing) {
    TestWave w(BitLevels({0.3f, -0.3f, 0.3f}, 10));
    TestClock c(RegularEdges(0.0, 10.0, 3));
    for (double ui : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        results.dMeanUI = ui;
        results.iTransRailViolations = 99;
        EXPECT_EQ(VelkFIND_VOLTAGES(&w.record, &c.record, 0, 2, &params, &results) & 0xFFFFFFFFu,
                  Velk_ERR_PARAM_RANGE);
        EXPECT_EQ(results.iTransRailViolations, 99);
    }
    results.dMeanUI = 10.0;
    EXPECT_EQ(VelkFIND_VOLTAGES(&w.record, &c.record, 2, 1, &params, &results) & 0xFFFFFFFFu,
              Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(VelkFIND_VOLTAGES(&w.record, &c.record, 0, 3, &params, &results) & 0xFFFFFFFFu,
              Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(VelkFIND_VOLTAGES(nullptr, &c.record, 0, 2, &params, &results) & 0xFFFFFFFFu,
              Velk_ERR_PARAM_INVALID);
    // A range ending at the record's end scans only samples that exist.
    params.fTransitionHighVoltageRail = 1.0f;
    params.fTransitionLowVoltageRail = -1.0f;
    EXPECT_EQ(VelkFIND_VOLTAGES(&w.record, &c.record, 0, 2, &params, &results) & 0xFFFFFFFFu, 0u);
    EXPECT_EQ(results.iTransRailViolations, 0);
    EXPECT_EQ(results.fMaxTransVoltage, 0.3f);
}

// The scan runs in blocks of samples; it must give what the plain
// sample-by-sample scan gives: the first sample of each extreme even when it
// is tied later or sits in the last partial block, zeros nowhere (a NaN
// sample is refused before the scan, as every sample-reading export does).
TEST_F(EyeVoltages, BlockedScanEqualsThePlainScan) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> level(0.1f, 0.4f);
    std::uniform_int_distribution<int> bit(0, 1);
    const int spu = 10, n_ui = 1200;
    std::vector<float> v;
    for (int i = 0; i < n_ui; ++i) {
        const float sign = bit(rng) != 0 ? 1.0f : -1.0f;
        for (int k = 0; k < spu; ++k) v.push_back(sign * level(rng));
    }
    // Ties of non-transition extremes in two blocks (the first one counts)
    // and a transition maximum in the last partial block.
    v[490] = v[6990] = 0.2f;
    v[500] = v[7000] = 0.5f;
    v[491] = v[4990] = -0.2f;
    v[501] = v[5000] = -0.5f;
    v[11980] = -0.2f;
    v[11990] = 0.6f;
    v[3001] = 0.0f;
    v[3002] = -0.0f;
    v[4000] = 1e-30f;  // its product with the sample a UI before is 0 in float
    TestWave w(v);
    TestClock c(RegularEdges(0.0, spu, n_ui + 1));
    results.dMeanUI = spu;
    params.fTransitionHighVoltageRail = 0.35f;
    params.fTransitionLowVoltageRail = -0.3f;
    params.fNonTransitionHighVoltageRail = 0.3f;
    params.NonTransitionLowVoltageRail = -0.35f;
    ASSERT_EQ(VelkFIND_VOLTAGES(&w.record, &c.record, 0, n_ui, &params, &results) & 0xFFFFFFFFu,
              0u);

    float ext[4] = {0, 0, 0, 0};  // transition max, min, non-transition max, min
    int at[4] = {-1, -1, -1, -1};
    int viol[2] = {0, 0};
    for (int k = spu; k < int(v.size()); ++k) {
        const float x = v[k];
        const bool t = x * v[k - spu] < 0.0f;
        if (x > 0.0f) {
            if (x > ext[t ? 0 : 2]) ext[t ? 0 : 2] = x, at[t ? 0 : 2] = k;
            viol[t ? 0 : 1] +=
                x > (t ? params.fTransitionHighVoltageRail : params.fNonTransitionHighVoltageRail);
        } else {
            if (x < ext[t ? 1 : 3]) ext[t ? 1 : 3] = x, at[t ? 1 : 3] = k;
            viol[t ? 0 : 1] +=
                x < (t ? params.fTransitionLowVoltageRail : params.NonTransitionLowVoltageRail);
        }
    }
    EXPECT_EQ(at[0], 11990);
    EXPECT_EQ(at[2], 500);
    EXPECT_EQ(at[3], 501);
    EXPECT_EQ(results.fMaxTransVoltage, ext[0]);
    EXPECT_EQ(results.fMinTransVoltage, ext[1]);
    EXPECT_EQ(results.fMaxNonTransVoltage, ext[2]);
    EXPECT_EQ(results.fMinNonTransVoltage, ext[3]);
    EXPECT_EQ(results.iMaxTransVoltageUI, at[0] / spu);
    EXPECT_EQ(results.iMinTransVoltageUI, at[1] / spu);
    EXPECT_EQ(results.iMaxNonTransVoltageUI, at[2] / spu);
    EXPECT_EQ(results.iMinNonTransVoltageUI, at[3] / spu);
    EXPECT_EQ(results.iTransRailViolations, viol[0]);
    EXPECT_EQ(results.iNonTransRailViolations, viol[1]);
}

}  // namespace
