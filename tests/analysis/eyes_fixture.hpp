// Hand-made waveforms, clocks and masks for the eye tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "analysis_fixture.hpp"
#include "eyes/eyes.h"
#include "siggen/siggen.hpp"

// A PRBS7 capture with smooth 25 ps edges, 2 ps RMS random jitter and 15 mV
// of noise: a realistic eye for the fold and margin identities.
inline siggen::Capture NoisyPrbs7(double ui, double dt, int bits, uint64_t seed) {
    siggen::NrzConfig c;
    c.ui_s = ui;
    c.sample_interval_s = dt;
    c.bits = bits;
    c.pattern.kind = siggen::PatternKind::prbs7;
    c.edge = {siggen::EdgeShape::smooth, 25e-12};
    c.jitter.rj_rms_s = 2e-12;
    c.noise_rms_v = 15e-3;
    c.seed = seed;
    return siggen::generate_nrz(c);
}

struct TestWave {
    std::vector<float> samples;
    VelkWaveform record{};
    explicit TestWave(std::vector<float> v, double dt = 1.0) : samples(std::move(v)) {
        record.ulNumSamples = static_cast<uint32_t>(samples.size());
        record.dSampleInterval = dt;
        record.pfData = samples.data();
    }
};

struct TestClock {
    std::vector<double> times;
    std::vector<VelkTwoPartCrossover> two_part;
    VelkCrossovers record{};
    explicit TestClock(std::vector<double> t, std::vector<VelkTwoPartCrossover> tp = {})
        : times(std::move(t)), two_part(std::move(tp)) {
        record.ulNumCrossovers = static_cast<uint32_t>(times.size());
        record.pdCrossoverTimes = times.data();
        record.psTwoPartData = two_part.empty() ? nullptr : two_part.data();
        record.ulTwoPartCount = static_cast<uint32_t>(two_part.size());
    }
};

struct TestMask {
    std::vector<double> x;
    std::vector<float> y;
    VelkEyeTemplate record{};
    VelkPassFailInfo info{};
    TestMask(std::vector<double> xs, std::vector<float> ys) : x(std::move(xs)), y(std::move(ys)) {
        record.ulArrayLength = static_cast<uint32_t>(x.size());
        record.pdXArray = x.data();
        record.pfYArray = y.data();
        Velk_INIT_TEMPLATE_INFO_HELP(&record, &info);
    }
};

// Edges every `ui` samples from `start`, count of them.
inline std::vector<double> RegularEdges(double start, double ui, int count) {
    std::vector<double> t(count);
    for (int i = 0; i < count; ++i) t[i] = start + ui * i;
    return t;
}

// One constant level per bit of `spu` samples, edges at the bit starts.
inline std::vector<float> BitLevels(const std::vector<float>& levels, int spu) {
    std::vector<float> v;
    for (float l : levels) v.insert(v.end(), spu, l);
    return v;
}

// Bits of 100 samples: a 4-sample linear ramp from the previous level, then flat.
inline std::vector<float> RampedLevels(const std::vector<float>& levels) {
    std::vector<float> v;
    float prev = levels.front();
    for (float l : levels) {
        for (int k = 0; k < 100; ++k)
            v.push_back(k < 4 ? prev + (l - prev) * static_cast<float>(k) / 4.0f : l);
        prev = l;
    }
    return v;
}

// Random bit levels of magnitude 0.2, 0.3 or 0.4 V and random sign.
struct LevelCapture {
    std::vector<float> levels;
    LevelCapture(int bits, uint32_t seed) {
        std::mt19937 rng(seed);
        const float set[3] = {0.2f, 0.3f, 0.4f};
        for (int i = 0; i < bits; ++i) {
            const float mag = set[rng() % 3];
            levels.push_back(rng() % 2 ? mag : -mag);
        }
    }
};
