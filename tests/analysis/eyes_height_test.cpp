// Extrapolated eye height on captures with per-bit level noise of known truth.
#include <cmath>
#include <string>
#include <vector>

#include "eyes_fixture.hpp"
#include "frame/results.h"
#include "siggen/siggen.hpp"

namespace {

constexpr double kSigma = 0.01;  // level noise, V
constexpr double kQ = -7.03449;

// Linear edges of 10 ps in a 100 ps UI sampled every 5 ps: every bit's centre
// sample is flat and holds the bit's drawn level exactly (to float).
struct LevelNoiseCapture {
    siggen::Capture cap;
    std::vector<double> edges;
    std::vector<double> zero;
    VelkWaveform record{};
    VelkCrossovers clock{};
    explicit LevelNoiseCapture(size_t bits) {
        siggen::NrzConfig cfg;
        cfg.ui_s = 100e-12;
        cfg.sample_interval_s = 5e-12;
        cfg.bits = bits;
        cfg.pattern.kind = siggen::PatternKind::prbs15;
        cfg.edge = {siggen::EdgeShape::linear, 6e-12};
        cfg.level_noise_rms_v = kSigma;
        cfg.seed = 17;
        cap = siggen::generate_nrz(cfg);
        // Bit k starts at half a UI plus k UIs.
        for (size_t k = 0; k + 1 < bits; ++k) edges.push_back(50e-12 + 100e-12 * k);
        zero.assign(edges.size(), 0.0);
        record.ulNumSamples = static_cast<uint32_t>(cap.diff.size());
        record.dSampleInterval = cfg.sample_interval_s;
        record.pfData = cap.diff.data();
        clock.ulNumCrossovers = static_cast<uint32_t>(edges.size());
        clock.pdCrossoverTimes = edges.data();
    }
};

class EyeHeight : public AnalysisTest {
  protected:
    VelkGenCompParams params{};
    VelkEHExParams ex{};
    VelkEHExResults out{};
    void SetUp() override {
        AnalysisTest::SetUp();
        params.dTargetUI = 100e-12;
        params.psEHExParams = &ex;
        // No range-max composite: the non-transition mask centre, 0.5 UI.
        params.sNonTransPassFailInfo.dEyeXMin = 0.3;
        params.sNonTransPassFailInfo.dEyeXMax = 0.7;
        velk::ResetAllBitComposite();
        ex.iEHExTruncateBinCount = 5;
        ex.iEHExTailFitPoints = 10;
        ex.iEHExPtsForRnTailFit = 10;
        ex.dEHExQValue = kQ;
        ex.dEHExVBinSize = kSigma / 20;
    }
    void TearDown() override {
        VelkCompData scratch{};
        ResetCompData(&scratch);  // the stored fit sets
        AnalysisTest::TearDown();
    }
    VelkStatus Run(const LevelNoiseCapture& c, uint32_t a, uint32_t b) {
        return static_cast<VelkStatus>(VelkFIND_EYE_HEIGHT_EXTRAPOLATED(&params, &c.record,
                                                                        &c.clock, a, b, 100e-12, 0,
                                                                        c.zero.data(), &out) &
                                       0xFFFFFFFFu);
    }
};

// Truth: the drawn levels of bits a..b (UI b closes at edge b + 1), split at 0 V.
void TruthMeans(const siggen::Truth& t, uint32_t a, uint32_t b, double* high, double* low) {
    double s[2] = {0, 0};
    double n[2] = {0, 0};
    for (uint32_t k = a; k <= b; ++k) {
        const double v = static_cast<float>(t.bit_levels_v[k]);
        s[v >= 0 ? 0 : 1] += v;
        n[v >= 0 ? 0 : 1] += 1;
    }
    *high = s[0] / n[0];
    *low = s[1] / n[1];
}

TEST_F(EyeHeight, GivenNoiseMeanLevelsAndTailsAgainstTruth) {
    const LevelNoiseCapture c(20000);
    ex.iEHExRnMethod = 2;
    ex.dRnRMSInput = kSigma;
    ASSERT_EQ(Run(c, 10, 19900), Velk_SUCCESS);
    double high = 0, low = 0;
    TruthMeans(c.cap.truth, 10, 19900, &high, &low);
    EXPECT_NEAR(out.sLogicHigh.dMeanLevel, high, 1e-9 * std::fabs(high));
    EXPECT_NEAR(out.sLogicLow.dMeanLevel, low, 1e-9 * std::fabs(low));
    for (const VelkEHExLevelResults* l : {&out.sLogicHigh, &out.sLogicLow}) {
        EXPECT_EQ(l->dRn, kSigma);
        EXPECT_NEAR(l->dTn - l->dDn, 2 * std::fabs(kQ) * kSigma, 1e-12);
        EXPECT_NEAR(l->dTn, l->dTnLeft + l->dTnRight, 1e-15);
    }
    // Stored as the first (high) and second (low) eye-height sets, level in
    // the distribution's unit-interval field.
    EXPECT_EQ(velk::Kept().kept.eye_height_first.distribution.dUnitInterval,
              out.sLogicHigh.dMeanLevel);
    EXPECT_EQ(velk::Kept().kept.eye_height_second.distribution.dUnitInterval,
              out.sLogicLow.dMeanLevel);
}

TEST_F(EyeHeight, RandomNoiseEstimates) {
    const LevelNoiseCapture c(20000);
    // Method 1: spectral estimate; the noise floor clips 0.4 % of the RMS.
    ex.iEHExRnMethod = 1;
    const double df = 1.0 / (20000 * 100e-12);
    params.sNoiseFloorAlgParams = {3.0f, 3.0f, 1e30, 2e30, 256 * df, 256 * df, 256 * df};
    ASSERT_EQ(Run(c, 10, 19900), Velk_SUCCESS);
    for (const VelkEHExLevelResults* l : {&out.sLogicHigh, &out.sLogicLow}) {
        EXPECT_NEAR(l->dRn, 0.996 * kSigma, 0.01 * kSigma);
        EXPECT_NEAR(l->dRnStdDev, l->dRn, 0.01 * kSigma);
    }
    // Method 0: estimated before the fits; dRnStdDev is not written.
    ex.iEHExRnMethod = 0;
    out.sLogicHigh.dRnStdDev = -1.0;
    ASSERT_EQ(Run(c, 10, 19900), Velk_SUCCESS);
    EXPECT_GT(out.sLogicHigh.dRn, 0.0);
    EXPECT_EQ(out.sLogicHigh.dRnStdDev, -1.0);
    // Other methods leave dRn as it is (and the fits then use it).
    ex.iEHExRnMethod = 7;
    out.sLogicHigh.dRn = out.sLogicLow.dRn = 0.02;
    ASSERT_EQ(Run(c, 10, 19900), Velk_SUCCESS);
    EXPECT_EQ(out.sLogicHigh.dRn, 0.02);
    EXPECT_NEAR(out.sLogicLow.dTn - out.sLogicLow.dDn, 2 * std::fabs(kQ) * 0.02, 1e-12);
}

// The program's defaults (bins of 1e-7 V, no bin truncation, 10 tail points,
// 5 + 1 points for a noise slope) and coarser bins: the noise is each
// level's spread about the mean of the values with the same neighbouring
// levels, from ~1e4 values (standard error 0.7 %, 4 of them: 3 %), not a
// slope through the six outermost values, which read 1.35 sigma on average
// with a spread of 0.67 sigma.
TEST_F(EyeHeight, ProgramDefaultsEstimateTheNoiseWhateverTheBins) {
    const LevelNoiseCapture c(20000);
    ex.iEHExRnMethod = 0;
    ex.iEHExTruncateBinCount = 0;
    ex.iEHExTailFitPoints = 10;
    ex.iEHExPtsForRnTailFit = 5;
    for (double bin : {1e-7, kSigma / 20, 1e-3}) {
        SCOPED_TRACE(bin);
        ex.dEHExVBinSize = bin;
        ASSERT_EQ(Run(c, 10, 19900), Velk_SUCCESS);
        for (const VelkEHExLevelResults* l : {&out.sLogicHigh, &out.sLogicLow}) {
            EXPECT_NEAR(l->dRn, kSigma, 0.03 * kSigma);
            EXPECT_NEAR(l->dTn - l->dDn, 2 * std::fabs(kQ) * l->dRn, 1e-12);
        }
    }
}

// A value of exactly 0 V is a high value; a range-max composite wins over the
// mask centre; a level without values is a computation failure.
TEST_F(EyeHeight, SamplingPositionAndLevels) {
    // Levels about +-0.3 V with two 0 V bits; bits of 100 samples, flat after a ramp.
    std::vector<float> levels;
    for (int i = 0; i < 200; ++i)
        levels.push_back((i % 3 == 0 ? 0.3f : -0.3f) + 0.002f * static_cast<float>(i % 7));
    levels[50] = levels[51] = 0.0f;
    double sum[2] = {0, 0}, n[2] = {0, 0};
    for (int i = 1; i <= 198; ++i) {
        const int side = levels[i] >= 0.0f ? 0 : 1;
        sum[side] += levels[i];
        n[side] += 1;
    }
    TestWave w(RampedLevels(levels), 1e-12);
    TestClock clk(RegularEdges(0.0, 100e-12, 200));
    const std::vector<double> zero(200, 0.0);
    params.dTargetUI = 100e-12;
    ex.iEHExRnMethod = 2;
    ex.dRnRMSInput = 0.001;
    ex.dEHExVBinSize = 0.001;
    ex.iEHExTruncateBinCount = 0;
    auto run = [&] {
        return static_cast<VelkStatus>(
            VelkFIND_EYE_HEIGHT_EXTRAPOLATED(&params, &w.record, &clk.record, 1, 198, 100e-12, 0,
                                             zero.data(), &out) &
            0xFFFFFFFFu);
    };
    ASSERT_EQ(run(), Velk_SUCCESS);
    EXPECT_NEAR(out.sLogicHigh.dMeanLevel, sum[0] / n[0], 1e-12);
    EXPECT_NEAR(out.sLogicLow.dMeanLevel, sum[1] / n[1], 1e-12);
    const double low_mean = out.sLogicLow.dMeanLevel;
    // A composite inside the ramp (x = 0.01) reads the ramp's first point.
    velk::SetAllBitComposite(3, 0.01);
    ASSERT_EQ(run(), Velk_SUCCESS);
    EXPECT_GT(out.sLogicLow.dMeanLevel, low_mean + 0.01);
    // All levels high: no low values.
    for (float& v : w.samples) v = std::fabs(v);
    velk::ResetAllBitComposite();
    out = VelkEHExResults{};
    EXPECT_EQ(run(), Velk_ERR_COMPUTATION);
    EXPECT_EQ(out.sLogicHigh.dTn, 0.0);  // no fit ran
}

// Bin sizes a template can hold: refused with a cause that names them.
TEST_F(EyeHeight, BinSizesOutOfRangeAreRefusedWithTheirCause) {
    const LevelNoiseCapture c(2000);
    const struct {
        double bin;
        const char* named;
    } cases[] = {{0.0, "dEHExVBinSize"},
                 {-1e-3, "dEHExVBinSize"},
                 {std::nan(""), "dEHExVBinSize"},
                 {1e-30, "1e-30 gives"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.bin);
        ex.dEHExVBinSize = k.bin;
        EXPECT_EQ(Run(c, 10, 1900), Velk_ERR_PARAM_RANGE);
        EXPECT_NE(std::string(Velk_Status_Message(Velk_ERR_PARAM_RANGE)).find(k.named),
                  std::string::npos)
            << Velk_Status_Message(Velk_ERR_PARAM_RANGE);
        EXPECT_EQ(velk::HandlesInUse(), 0);
    }
}

TEST_F(EyeHeight, BadInputTable) {
    TestWave w(RampedLevels(std::vector<float>(50, 0.3f)), 1e-12);
    TestClock clk(RegularEdges(0.0, 100e-12, 50));
    const std::vector<double> zero(50, 0.0);
    VelkGenCompParams no_ex = params;
    no_ex.psEHExParams = nullptr;
    struct Case {
        const char* what;
        const VelkGenCompParams* p;
        const VelkWaveform* w;
        uint32_t a, b;
        double ui;
        const double* offsets;
        VelkStatus status;
    } cases[] = {
        {"no parameters", nullptr, &w.record, 1, 40, 100e-12, zero.data(), Velk_ERR_PARAM_INVALID},
        {"no eye-height block", &no_ex, &w.record, 1, 40, 100e-12, zero.data(),
         Velk_ERR_PARAM_INVALID},
        {"no waveform", &params, nullptr, 1, 40, 100e-12, zero.data(), Velk_ERR_PARAM_INVALID},
        {"UI 0", &params, &w.record, 1, 40, 0.0, zero.data(), Velk_ERR_PARAM_RANGE},
        {"UI not finite", &params, &w.record, 1, 40, NAN, zero.data(), Velk_ERR_PARAM_RANGE},
        {"a above b", &params, &w.record, 40, 1, 100e-12, zero.data(), Velk_ERR_PARAM_RANGE},
        {"b past the clock", &params, &w.record, 1, 50, 100e-12, zero.data(), Velk_ERR_PARAM_RANGE},
        {"no offsets", &params, &w.record, 1, 40, 100e-12, nullptr, Velk_ERR_PARAM_RANGE},
    };
    for (const Case& c : cases) {
        out = VelkEHExResults{};
        out.sLogicHigh.dMeanLevel = 5.0;
        const VelkStatus64 st = VelkFIND_EYE_HEIGHT_EXTRAPOLATED(c.p, c.w, &clk.record, c.a, c.b,
                                                                 c.ui, 0, c.offsets, &out);
        EXPECT_EQ(st, static_cast<VelkStatus64>(c.status)) << c.what;
        EXPECT_EQ(out.sLogicHigh.dMeanLevel, 5.0) << c.what;
        EXPECT_EQ(velk::HandlesInUse(), 0) << c.what;
    }
}

}  // namespace
