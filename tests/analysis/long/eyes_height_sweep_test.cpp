// Extrapolated eye height on 2e5 bits of per-bit level noise: the eye height
// against the truth's levels and noise, with the tail-fit and given noise.
#include <cmath>
#include <vector>

#include "analysis_fixture.hpp"
#include "eyes/eyes.h"
#include "frame/results.h"
#include "siggen/siggen.hpp"

namespace {

class EyeHeightLong : public AnalysisTest {
  protected:
    void TearDown() override {
        VelkCompData scratch{};
        ResetCompData(&scratch);
        AnalysisTest::TearDown();
    }
};

TEST_F(EyeHeightLong, EyeHeightWithinTheFitsWindow) {
    constexpr double sigma = 0.01, q = -7.03449;
    constexpr size_t bits = 200000;
    siggen::NrzConfig cfg;
    cfg.ui_s = 100e-12;
    cfg.sample_interval_s = 5e-12;
    cfg.bits = bits;
    cfg.pattern.kind = siggen::PatternKind::prbs15;
    cfg.edge = {siggen::EdgeShape::linear, 6e-12};
    cfg.level_noise_rms_v = sigma;
    cfg.seed = 23;
    siggen::Capture cap = siggen::generate_nrz(cfg);
    std::vector<double> edges;
    for (size_t k = 0; k + 1 < bits; ++k) edges.push_back(50e-12 + 100e-12 * k);
    const std::vector<double> zero(edges.size(), 0.0);
    VelkWaveform w{};
    w.ulNumSamples = static_cast<uint32_t>(cap.diff.size());
    w.dSampleInterval = cfg.sample_interval_s;
    w.pfData = cap.diff.data();
    VelkCrossovers clk{};
    clk.ulNumCrossovers = static_cast<uint32_t>(edges.size());
    clk.pdCrossoverTimes = edges.data();

    VelkEHExParams ex{};
    ex.iEHExTruncateBinCount = 5;
    ex.iEHExTailFitPoints = 10;
    ex.iEHExPtsForRnTailFit = 10;
    ex.dEHExQValue = q;
    ex.dEHExVBinSize = sigma / 20;
    VelkGenCompParams p{};
    p.dTargetUI = 100e-12;
    p.psEHExParams = &ex;
    p.sNonTransPassFailInfo.dEyeXMin = 0.3;
    p.sNonTransPassFailInfo.dEyeXMax = 0.7;
    velk::ResetAllBitComposite();
    const uint32_t a = 10, b = static_cast<uint32_t>(edges.size()) - 10;
    double s[2] = {0, 0}, n[2] = {0, 0};
    for (uint32_t k = a; k <= b; ++k) {
        const double v = cap.truth.bit_levels_v[k];
        s[v >= 0 ? 0 : 1] += v;
        n[v >= 0 ? 0 : 1] += 1;
    }
    // The tails the fit extrapolates: each level's mean moved by |Q| sigma.
    const double truth = (s[0] / n[0] - s[1] / n[1]) - 2 * std::fabs(q) * sigma;
    for (int method : {2, 0}) {
        SCOPED_TRACE(method);
        ex.iEHExRnMethod = method;
        ex.dRnRMSInput = sigma;
        VelkEHExResults r{};
        ASSERT_EQ(VelkFIND_EYE_HEIGHT_EXTRAPOLATED(&p, &w, &clk, a, b, 100e-12, 0, zero.data(), &r),
                  0u);
        const double eh = -r.sLogicHigh.dTnLeft - r.sLogicLow.dTnRight;
        // The dual-Dirac tail line through a finite Gaussian sample sits
        // between 0.3 sigma inside and 1 sigma outside the true tail.
        double lo = truth - 0.3 * sigma, hi = truth + 1.0 * sigma;
        if (method == 0) {
            // The tail-slope estimate over 11 tail bins of 1e5 values: each
            // side's sigma comes out 1.05 to 1.07 sigma with a spread of 0.12
            // sigma (simulated draws), so a level's mean of its two sides
            // lies within 0.75..1.35 sigma and the two levels' mean within
            // 20 %.
            const double hi_rn = r.sLogicHigh.dRn, lo_rn = r.sLogicLow.dRn;
            EXPECT_GT(hi_rn, 0.75 * sigma);
            EXPECT_LT(hi_rn, 1.35 * sigma);
            EXPECT_GT(lo_rn, 0.75 * sigma);
            EXPECT_LT(lo_rn, 1.35 * sigma);
            EXPECT_NEAR((hi_rn + lo_rn) / 2, sigma, 0.2 * sigma);
            // Each tail line leaves the data with slope 1 / Rn instead of
            // 1 / sigma: at most |Q| |Rn - sigma| further on at the target.
            const double slack =
                std::fabs(q) * (std::fabs(hi_rn - sigma) + std::fabs(lo_rn - sigma));
            lo -= slack;
            hi += slack;
        }
        EXPECT_GT(eh, lo) << eh - truth;
        EXPECT_LT(eh, hi) << eh - truth;
    }
}

}  // namespace
