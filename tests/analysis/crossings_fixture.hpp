// Waveforms and crossover records built in the test's own memory, and
// captures from the synthetic generator.
#pragma once

#include <cstdint>
#include <vector>

#include <siggen/siggen.hpp>

#include "analysis_fixture.hpp"
#include "velk/velk.h"

namespace crosstest {

// A waveform record over `valid` with `lead` leading and `trail` trailing
// invalid samples (held at +5 V, so a search that strays into them shows).
struct Wave {
    std::vector<float> store;
    VelkWaveform w{};
    Wave(const std::vector<float>& valid, double dt, uint32_t lead = 0, uint32_t trail = 0) {
        store.assign(lead, 5.0f);
        store.insert(store.end(), valid.begin(), valid.end());
        store.insert(store.end(), trail, 5.0f);
        w.ulNumSamples = uint32_t(valid.size());
        w.dSampleInterval = dt;
        w.pfData = store.data() + lead;
        w.ulLeadingInvalid = lead;
        w.ulTrailingInvalid = trail;
    }
    uint32_t last() const { return w.ulNumSamples - 1; }
};

// A crossover record over the test's vectors.
struct Record {
    std::vector<double> times;
    std::vector<uint8_t> flags;
    std::vector<VelkTwoPartCrossover> two_part;
    VelkCrossovers r{};
    explicit Record(std::vector<double> t) : times(std::move(t)) {
        flags.resize(times.size());
        for (size_t i = 0; i < flags.size(); ++i) flags[i] = (i % 2) ? 2 : 1;
        r.ulNumCrossovers = uint32_t(times.size());
        r.pdCrossoverTimes = times.data();
        r.pucEdgeFlags = flags.data();
    }
    void set_two_part(std::vector<VelkTwoPartCrossover> e) {
        two_part = std::move(e);
        r.psTwoPartData = two_part.data();
        r.ulTwoPartCount = uint32_t(two_part.size());
    }
};

// Crossover times of a bit stream: one at every change of value, at the
// boundary's index times ui (the first bit's start is time 0 when it differs
// from `before`).
inline std::vector<double> EdgesOfBits(const std::vector<uint8_t>& bits, double ui,
                                       uint8_t before) {
    std::vector<double> t;
    uint8_t prev = before;
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] != prev) t.push_back(double(i) * ui);
        prev = bits[i];
    }
    return t;
}

// Linear-edge NRZ with ramps several samples long, so the two samples around
// every crossing lie on its ramp.
inline siggen::NrzConfig Ramp(double ui, double dt, std::size_t bits, siggen::PatternKind kind) {
    siggen::NrzConfig c;
    c.ui_s = ui;
    c.sample_interval_s = dt;
    c.bits = bits;
    c.pattern.kind = kind;
    c.swing_v = 0.8;
    c.edge = siggen::EdgeSpec{siggen::EdgeShape::linear, 0.6 * 6.0 * dt};  // 6-sample ramps
    return c;
}

}  // namespace crosstest
