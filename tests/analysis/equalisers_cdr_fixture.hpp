// Whole clock-recovery runs on generator captures (8 GT/s, 16 samples per
// UI, h0 0.4 V, h1 0.1 V) and where their recovered clock samples the
// capture, against the generator's injected timing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <siggen/siggen.hpp>

#include "crossings_fixture.hpp"
#include "equalisers/cdr_adapt.h"
#include "velk/velk.h"

namespace cdrtest {

using crosstest::Wave;

constexpr double kUi = 125e-12;  // 8 GT/s
constexpr double kDt = kUi / 16;

inline siggen::Capture AdaptCapture(std::size_t bits, double first_edge_ui = 0.5,
                                    const siggen::JitterSpec& jitter = {}) {
    siggen::NrzConfig c;
    c.ui_s = kUi;
    c.sample_interval_s = kDt;
    c.bits = bits;
    c.first_edge_s = first_edge_ui * kUi;
    c.pattern.kind = siggen::PatternKind::prbs15;
    c.pulse.main_v = 0.4;
    c.pulse.post_v = {0.1};
    c.edge.shape = siggen::EdgeShape::smooth;
    c.edge.rise_2080_s = 30e-12;
    c.jitter = jitter;
    return siggen::generate_nrz(c);
}

struct RunFixture {
    float tap_max[16], tap_min[16], start[16] = {};
    velk::CdrAdaptArgs args;
    RunFixture(int order, int iterations) {
        for (int i = 0; i < 16; ++i) tap_max[i] = 0.5f, tap_min[i] = -0.5f;
        args.order_of_operation = order;
        args.iterations = iterations;
        args.phase_precision_bits = 4;
        args.phase_proportional_bits = 4;
        args.phase_integral_bits = 10;
        args.dfe_precision_bits = 7;
        args.dfe_proportional_bits = 2;
        args.vref_precision_bits = 7;
        args.vref_proportional_bits = 2;
        args.keep_traces = 1;
        args.taps_count = 1;
        args.final_percent = 20.0f;
        args.tap_max = tap_max;
        args.tap_min = tap_min;
        args.start_taps = start;
        args.unit_interval = kUi;
    }
};

// Where the recovered clock samples the capture. Block b runs at position
// P (columns) and decides UI u at upsampled point P + 249 + 100 u of a block
// that starts 32 b UI into the 10-points-per-UI record.
inline double DecisionTime(uint32_t block, int u, double position, double ui) {
    return (32.0 * block + u + (position + 249.0) / 100.0) * ui;
}

// A recovered sampling instant against the injected timing: the bit it falls
// in and how far it lies from that bit's centre (UI), from the truth's edges
// with the local UI between the two edges around it.
struct BitAt {
    int64_t bit = -1;
    double from_centre = 1.0;
};

inline BitAt LocateInTruth(const siggen::Truth& truth, double t) {
    const auto& e = truth.edge_times_s;
    const auto it = std::upper_bound(e.begin(), e.end(), t);
    if (it == e.begin() || it == e.end()) return {};
    const size_t i = size_t(it - e.begin()) - 1;
    const double bits = double(truth.edge_ui[i + 1] - truth.edge_ui[i]);
    const double o = (t - e[i]) / ((e[i + 1] - e[i]) / bits);
    return {int64_t(truth.edge_ui[i]) + int64_t(std::floor(o)), o - std::floor(o) - 0.5};
}

// The capture at time t, linearly interpolated.
inline float SampleAt(const std::vector<float>& x, double t, double dt) {
    const double k = t / dt;
    const auto i = size_t(std::floor(k));
    if (i + 1 >= x.size()) return 0.0f;
    return float(x[i] + (k - double(i)) * (x[i + 1] - x[i]));
}

// Every decision instant from UI `settle` on, block b at positions[b]: its
// distance from its bit's centre (the largest, in columns) and how many of
// the capture's values there differ in sign from the injected bit.
struct ClockCheck {
    double worst_columns = 0.0;
    uint64_t wrong_bits = 0, checked = 0;
};

inline ClockCheck CheckRecoveredClock(const siggen::Capture& cap, const float* positions,
                                      uint32_t blocks, double ui, uint32_t settle) {
    ClockCheck c;
    for (uint32_t b = 0; b < blocks; ++b)
        for (int u = 0; u < 32; ++u) {
            if (32 * b + uint32_t(u) < settle) continue;
            const double t = DecisionTime(b, u, positions[b], ui);
            const BitAt at = LocateInTruth(cap.truth, t);
            if (at.bit < 0 || size_t(at.bit) >= cap.truth.bit_levels_v.size()) continue;
            c.worst_columns = std::max(c.worst_columns, 100.0 * std::fabs(at.from_centre));
            const float v = SampleAt(cap.diff, t, cap.sample_interval_s);
            c.wrong_bits += (v > 0.0f) != (cap.truth.bit_levels_v[size_t(at.bit)] > 0.0);
            ++c.checked;
        }
    return c;
}

// A windowed run over the whole capture from column 50, started with taps 0
// and Vref 0.3 V (a bare zero run), or with `iterations` blocks.
struct WindowedRun {
    VelkStatus status = Velk_ERR_PARAM_INVALID;
    float taps[16] = {};
    double position = 50, vref = 0.3, ui = 0;
    float* positions = nullptr;
    VelkHandle positions_handle = 0;
    uint32_t count = 0;
    WindowedRun(const Wave& wave, const velk::CdrAdaptArgs& args) {
        velk::CdrAdaptOutputs out;
        out.taps = taps;
        out.position = &position;
        out.vref = &vref;
        out.positions = &positions;
        out.positions_handle = &positions_handle;
        out.positions_count = &count;
        out.unit_interval = &ui;
        status = velk::AdaptCDRAndDFEInWindows(&wave.w, args, out);
    }
    ~WindowedRun() {
        if (positions_handle != 0) Velk_HANDLE_FREE(positions_handle);
    }
};

}  // namespace cdrtest
