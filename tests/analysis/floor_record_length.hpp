// The jitter step of the general road on a clock carrying random and
// periodic jitter, for the record-length sweeps of the noise floor.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "drivers_params.hpp"
#include "frame/results.h"
#include "velk/velk.h"

namespace floor_sweep {

inline constexpr double kQt = -7.03;

struct Figures {
    VelkStatus status = 0;
    double rj = 0, dj = 0, tj = 0;
};

// The jitter step of the general road on a clock of n edges carrying
// Gaussian jitter of rms rj and a sinusoid of zero-to-peak pj at f, with
// the shipped templates' noise-floor constants, 1 ps bins and no
// clock-recovery response (the templates that set none).
inline Figures Chain(uint32_t n, double ui, double rj, double pj, double f, uint64_t seed) {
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
// 30 % of the injected RMS, at every frequency and length of the sweep.
inline void ExpectLineCutAtEveryLength(const Sweep& s) {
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

}  // namespace floor_sweep
