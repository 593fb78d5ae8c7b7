// Parameters and a jitter sequence shared by the jitter step's tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "velk/velk.h"

namespace {

constexpr double kUi = 125e-12;

VelkGenCompParams StepParams() {
    VelkGenCompParams p{};
    p.dTargetUI = kUi;
    p.eFilterOrder = FIRST_ORDER;
    p.sFilterParams.dFc = 10e6;
    p.sFilterParams.dZ = 0.707;
    p.sNoiseFloorAlgParams = VELK_NOISE_FLOOR_PARAMS_INIT;
    p.dBrickFloor = VELK_BRICK_FLOOR;
    p.dPointsToTrimPercent = VELK_POINTS_TO_TRIM_PERCENT;
    p.dPDFBinSize = 0.25e-12;
    p.dTargetBERQVal = -7.03;
    p.ulRemoveBinsNumPoints = 20;
    p.ulNumPointsToUseInCdfFit = 3;
    return p;
}

std::vector<double> Jitter(uint32_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g(0.0, 1e-12);
    std::vector<double> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = g(rng) + 4e-12 * std::sin(2 * M_PI * double(n / 100) * i / n);  // on a bin
    return v;
}

// A clock of n edges, UIs apart, with every fifth edge inserted (runs of two
// UI there), and its run lengths: the base road's record.
struct BaseRoadRecord {
    std::vector<double> times;
    std::vector<uint8_t> flags;
    std::vector<int16_t> runs;
    VelkCrossovers clock{};
    explicit BaseRoadRecord(uint32_t n) : times(n), flags(n), runs(n - 1, 1) {
        for (uint32_t i = 0; i < n; ++i) {
            times[i] = i * kUi;
            flags[i] = i % 5 == 4 ? VELK_EDGE_VIRTUAL : VELK_EDGE_RISING;
        }
        for (uint32_t i = 3; i + 1 < n; i += 5) runs[i] = 2;
        clock.ulNumCrossovers = n;
        clock.pdCrossoverTimes = times.data();
        clock.pucEdgeFlags = flags.data();
    }
    // A base-results record over this clock.
    VelkBaseCompData Base() {
        VelkBaseCompData base{};
        base.psClock = &clock;
        base.psRunLengths = runs.data();
        base.ulRunLengthCount = uint32_t(runs.size());
        return base;
    }
};

// The step's parameters and results on the base road, over `base`.
struct BaseRoadRun {
    VelkGen3BaseCompParameters base_params{};
    VelkGenCompParams p = StepParams();
    VelkCompData r{};
    explicit BaseRoadRun(VelkBaseCompData* base) {
        p.psGen3BaseCompParameters = &base_params;
        r.dMeanUI = kUi;
        r.psBaseCompData = base;
    }
};

}  // namespace
