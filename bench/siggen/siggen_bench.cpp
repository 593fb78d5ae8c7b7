// Generation rate of 10^7-sample captures (samples per second), against the
// floor of simply writing that many floats.
#include "siggen/siggen.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

// Every benchmark counts this many samples per iteration as its items, so rates read as samples
// per second.
constexpr std::size_t kSamples = 10'000'000;

// Shared base settings: PRBS31 pattern, linear edges, and random plus periodic jitter. Each
// variant copies these and changes a few fields.
siggen::NrzConfig config() {
    siggen::NrzConfig c;
    c.ui_s = 62.5e-12;  // 16 Gb/s, 20 samples per UI
    c.sample_interval_s = 3.125e-12;
    c.samples = kSamples;
    c.pattern.kind = siggen::PatternKind::prbs31;
    c.edge = {siggen::EdgeShape::linear, 15e-12};
    c.jitter.rj_rms_s = 1e-12;
    c.jitter.pj_amp_s = 3e-12;
    c.jitter.pj_freq_hz = 5e6;
    return c;
}

// One capture reused across iterations, as a test or a batch would: fresh
// pages cost more than the generation itself on some machines.
void run(benchmark::State& state, const siggen::NrzConfig& c) {
    siggen::Capture cap;
    siggen::generate_nrz(c, cap);  // touch the pages once
    for (auto _ : state) {
        siggen::generate_nrz(c, cap);
        benchmark::DoNotOptimize(cap.diff.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kSamples));
}

// The floor: storing the same number of floats into one preallocated vector, with no generation
// work.
void BM_fill_reference(benchmark::State& state) {
    std::vector<float> v(kSamples);
    for (auto _ : state) {
        std::fill(v.begin(), v.end(), 0.5f);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kSamples));
}

void BM_nrz_linear_rj_pj(benchmark::State& state) { run(state, config()); }

// Generates into a new capture on each iteration, so it includes the page cost that run avoids by
// reusing one.
void BM_nrz_linear_rj_pj_fresh_capture(benchmark::State& state) {
    const auto c = config();
    for (auto _ : state) {
        auto cap = siggen::generate_nrz(c);
        benchmark::DoNotOptimize(cap.diff.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kSamples));
}

// Smooth edges, triangular SSC at 5000 ppm, and transmit equalisation from preset 7, added to the
// base settings.
void BM_nrz_smooth_ssc_fir(benchmark::State& state) {
    auto c = config();
    c.edge.shape = siggen::EdgeShape::smooth;
    c.jitter.ssc_shape = siggen::SscShape::triangular;
    c.jitter.ssc_ppm = 5000.0;
    c.eq = siggen::tx_eq_from_preset(7);
    run(state, c);
}

// Adds noise and two channel poles to the base settings.
void BM_nrz_noise_channel(benchmark::State& state) {
    auto c = config();
    c.noise_rms_v = 5e-3;
    c.channel_pole1_hz = 8e9;
    c.channel_pole2_hz = 16e9;
    run(state, c);
}

// The base settings with different output flags and the pair fields filled in.
void BM_nrz_pair(benchmark::State& state) {
    auto c = config();
    c.outputs = {false, true, false};
    c.pair = {0.3, 0.01, 30e6, 2e-12};
    run(state, c);
}

}  // namespace

// Milliseconds, since each iteration handles 10^7 samples.
BENCHMARK(BM_fill_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nrz_linear_rj_pj)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nrz_linear_rj_pj_fresh_capture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nrz_smooth_ssc_fir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nrz_noise_channel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nrz_pair)->Unit(benchmark::kMillisecond);
// Default main: runs every registered benchmark with the console reporter.
BENCHMARK_MAIN();
