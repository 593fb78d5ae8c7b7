// The fast sinc evaluation: as accurate as the full sum in double, and the
// same compliance figures as the direct sum.
#include "fixtures.hpp"

#include "capture.hpp"
#include "sinc_accuracy.hpp"

#include <cstdio>
#include <cstring>

using namespace eyetest;

namespace {

using Sinc = EyeLib;

TEST_F(Sinc, FastSumIsAsAccurateAsTheFullSumInDouble) {
    for (uint64_t n : {uint64_t(4096), uint64_t(30000)}) check_sinc_accuracy(n, 2, 30);
    check_sinc_accuracy(6000, 4, 40);
}

TEST_F(Sinc, DirectAndFastSumsMatchOnShortRecords) {
    std::vector<float> y = sinc_signals(64)[1].y;
    std::vector<double> a(63 * 3), b(63 * 3);
    auto into = [](std::vector<double>& v) {
        return [&v](uint64_t i, uint64_t j, double x) { v[i * 3 + j - 1] = x; };
    };
    ASSERT_EQ(brellix::sinc_new_points(y.data(), 64, 63, 4, brellix::SincMethod::direct, into(a)),
              Brellix_SUCCESS);
    ASSERT_EQ(brellix::sinc_new_points(y.data(), 64, 63, 4, brellix::SincMethod::fft, into(b)),
              Brellix_SUCCESS);
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-14) << k;
}

// The transform in AVX2 lanes gives the baseline's bits: 64 samples (the
// small stages only) and 40,000 (a 2^17 transform: a radix-4 pass, a
// radix-2 pass and the small stages), three new points (a pair of
// fractions and a single one).
TEST_F(Sinc, TransformLanesGiveTheBaselineBits) {
    for (uint64_t n : {uint64_t(64), uint64_t(40000)}) {
        SCOPED_TRACE(n);
        std::vector<float> y = sinc_signals(n)[1].y;
        std::vector<double> out[2];
        for (int road = 0; road < 2; ++road) {
            brellix::g_eye_lanes =
                road ? brellix::ClockLanes::baseline : brellix::ClockLanes::avx512;
            out[road].assign((n - 1) * 3, 0.0);
            std::vector<double>& v = out[road];
            ASSERT_EQ(brellix::sinc_new_points(
                          y.data(), n, n - 1, 4, brellix::SincMethod::fft,
                          [&v](uint64_t i, uint64_t j, double x) { v[i * 3 + j - 1] = x; }),
                      Brellix_SUCCESS);
        }
        brellix::g_eye_lanes = brellix::ClockLanes::avx512;
        EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(double)), 0);
    }
}

// The figures a user reads, printed as the results panel prints them (ps
// and mV to three decimals).
std::string printed(const BrellixEyeResults& r, double dt) {
    char text[512];
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %u %u %u",
                  r.dMeanUI * 1e12, r.dMaxPeakPeak * dt * 1e12, r.dMaxMedianPeak * dt * 1e12,
                  r.dMaxMeanPeak * dt * 1e12, r.dRmsJitter * dt * 1e12, r.fTransitionMinV * 1e3,
                  r.fTransitionMaxV * 1e3, r.fNonTransitionMinV * 1e3, r.fNonTransitionMaxV * 1e3,
                  r.ulTransitionMaskViolations, r.ulFailingWindows, r.ulEdgeCount);
    return text;
}

TEST_F(Sinc, FastAndDirectGiveTheSameFiguresOnACapture) {
    siggen::NrzConfig cfg = nrz(0);
    cfg.samples = 30000;
    cfg.sample_interval_s = 12.5e-12;  // 8 samples per unit interval
    cfg.edge = siggen::EdgeSpec{siggen::EdgeShape::smooth, 30e-12};
    cfg.jitter.rj_rms_s = 1e-12;
    cfg.noise_rms_v = 2e-3;
    siggen::Capture c = siggen::generate_nrz(cfg);
    BrellixEyeParams p = params();
    p.ulMinUIForTest = 1000;
    p.iInterpMethod = EYE_INTERP_SINC;
    p.iPointsToInterp = 1;
    std::string figures[2];
    for (int fast = 0; fast < 2; ++fast) {
        brellix::g_sinc_method = fast ? brellix::SincMethod::fft : brellix::SincMethod::direct;
        Outcome o = split(c, p);
        ASSERT_EQ(o.status, Brellix_SUCCESS);
        figures[fast] = printed(o.r, cfg.sample_interval_s / 2);
        Brellix_HANDLE_FREE(o.handle);
    }
    brellix::g_sinc_method = brellix::SincMethod::automatic;
    EXPECT_EQ(figures[0], figures[1]);
}

}  // namespace
