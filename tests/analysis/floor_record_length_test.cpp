// Periodic jitter against the record length: the noise floor's bands hold
// from one bin to hundreds as the length changes, and a line must be cut
// from the random part at every length, whatever its band's width.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "analysis_fixture.hpp"
#include "drivers_params.hpp"
#include "frame/results.h"
#include "velk/velk.h"

namespace {

constexpr double kQt = -7.03;

class FloorRecordLength : public AnalysisTest {
  protected:
    void TearDown() override {
        ResetCompData(nullptr);
        AnalysisTest::TearDown();
    }
};

struct Figures {
    VelkStatus status = 0;
    double rj = 0, dj = 0, tj = 0;
};

// The jitter step of the general road on a clock of n edges carrying
// Gaussian jitter of rms rj and a sinusoid of zero-to-peak pj at f, with
// the shipped templates' noise-floor constants, 1 ps bins and no
// clock-recovery response (the templates that set none).
Figures Chain(uint32_t n, double ui, double rj, double pj, double f, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g(0.0, rj);
    const double phase = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(rng);
    std::vector<double> t(n);
    std::vector<uint8_t> flags(n);
    for (uint32_t i = 0; i < n; ++i) {
        t[i] = i * ui + g(rng) + pj * std::sin(2 * std::numbers::pi * f * i * ui + phase);
        flags[i] = i % 2 ? VELK_EDGE_FALLING : VELK_EDGE_RISING;
    }
    VelkCrossovers clock{};
    clock.ulNumCrossovers = n;
    clock.pdCrossoverTimes = t.data();
    clock.pucEdgeFlags = flags.data();
    const DriverMask mask;
    VelkGenCompParams p = DriverParams(mask, ui);
    p.ePhaseErrorIntervalType = Velk_PHASE_ERROR_LEAST_SQUARES;
    p.eFilterOrder = BRICK_WALL;
    p.sFilterParams.dFc = 0.0;
    p.dPDFBinSize = 1e-12;
    p.dTargetBERQVal = kQt;
    Figures out;
    VelkCompData r{};
    double mean = 0, *pj_seq = nullptr;
    uint32_t count = 0;
    VelkHandle h = 0;
    out.status = Velk_FIND_PHASE_JITTER(&clock, &p, &r, nullptr, &mean, &pj_seq, &count, &h);
    if (out.status != Velk_SUCCESS) return out;
    out.status = Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(nullptr, &clock, pj_seq, count, p, &r,
                                                          nullptr, nullptr, nullptr);
    Velk_HANDLE_FREE(h);
    out.rj = r.dRjRMS;
    out.dj = r.dDjDeltaDelta;
    out.tj = r.dTjAtBER;
    return out;
}

struct Sweep {
    double ui, rj, pj;
    std::vector<double> freqs;
    std::vector<uint32_t> lengths;
};

// Tj within 30 % of 2 |Qt| RJ + the sinusoid's peak-to-peak, and Rj within
// 30 % of the injected RMS, at every length and frequency. Before, a line
// in a band of two bins (5 Gb/s, 8000 UI, 50 MHz: bands of 1 MHz on a
// 625 kHz grid) stayed in the random part: Rj 4.9 ps, Tj 65 ps against 26.
TEST_F(FloorRecordLength, LineIsCutAtEveryLength) {
    const Sweep sweeps[] = {
        // 5 Gb/s, 6 ps at frequencies on and off the bins of every length.
        {200e-12,
         1e-12,
         6e-12,
         {20e6, 50e6, 137e6, 300e6},
         {4000, 5000, 6000, 8000, 10000, 12000, 16000, 20000, 32000}},
        // 8 Gb/s, 10 ps at 1 MHz, in the narrow bands below 5 MHz.
        {125e-12, 1e-12, 10e-12, {1e6, 2.7e6}, {100000, 130000, 160000, 200000, 240000}},
    };
    for (const Sweep& s : sweeps)
        for (double f : s.freqs)
            for (uint32_t n : s.lengths) {
                const Figures got = Chain(n, s.ui, s.rj, s.pj, f, n + uint64_t(f));
                char where[96];
                std::snprintf(where, sizeof where, "%u UI of %g ps, PJ at %g MHz", n, s.ui * 1e12,
                              f * 1e-6);
                ASSERT_EQ(got.status, Velk_SUCCESS) << where;
                const double truth = 2 * std::fabs(kQt) * s.rj + 2 * s.pj;
                EXPECT_NEAR(got.tj, truth, 0.3 * truth) << where << ": Rj " << got.rj;
                EXPECT_NEAR(got.rj, s.rj, 0.3 * s.rj) << where;
                ResetCompData(nullptr);
            }
}

}  // namespace
