// Single-eye compliance run of libbrellix.so on synthetic PRBS7 captures
// (10 samples per UI, 1 ps RJ): without upsampling, and with one and three
// sinc points per interval, at 10^5, 10^6 and 10^7 samples, to show the
// cost of upsampling against the plain run and how each grows.
//   bench_eyelib --benchmark_filter=/100000$   (one length, every variant)
// Then the clock recovered over windows as the 2.5 GT/s eye template does
// (3500 UI advancing by 100): the minimum-deviation bisection against the
// least-squares fit of the same windows, one pass each, as the yardstick.
//   bench_eyelib --benchmark_filter=ClockWindows
#include <benchmark/benchmark.h>

#include <brellix/brellix.h>
#include <siggen/siggen.hpp>

#include <algorithm>
#include <map>
#include <vector>

namespace {

siggen::Capture& capture(size_t samples) {
    static std::map<size_t, siggen::Capture> cache;
    auto it = cache.find(samples);
    if (it == cache.end()) {
        siggen::NrzConfig c;
        c.ui_s = 100e-12;
        c.sample_interval_s = 10e-12;
        c.samples = samples;
        c.pattern.kind = siggen::PatternKind::prbs7;
        c.edge = siggen::EdgeSpec{siggen::EdgeShape::linear, 24e-12};
        c.jitter.rj_rms_s = 1e-12;
        it = cache.emplace(samples, siggen::generate_nrz(c)).first;
    }
    return it->second;
}

BrellixEyeParams block(int32_t interp, int32_t points) {
    BrellixEyeParams p{};
    p.dTargetUnitInterval = 100e-12;
    p.iJitterNormMethod = EYE_JITTER_NORM_MEDIAN;
    p.dEyePreFraction = p.dEyePostFraction = 0.25;
    p.iInterpMethod = interp;
    p.iPointsToInterp = points;
    p.iClockRecovery = EYE_CLOCK_LEAST_SQUARES;
    p.iJitterAnalysisWindowSize = 250;
    p.ulMinUIForTest = 50;
    p.ulClockWindowAdvanceUI = 50;
    p.ucCheckEyeVoltage = 1;
    const double x[6] = {0.3, 0.4, 0.6, 0.7, 0.6, 0.4};
    const float y[6] = {0, 0.1f, 0.1f, 0, -0.1f, -0.1f};
    p.usTransitionPointCount = 6;
    for (int i = 0; i < 6; ++i) p.adTransitionX[i] = x[i], p.afTransitionY[i] = y[i];
    p.fTransitionUpper = 0.6f;
    p.fTransitionLower = -0.6f;
    p.usPointPassFail = 1;
    p.usComputeMeans = 1;
    p.ulSettlingSamples = 1;
    return p;
}

void run(benchmark::State& state, int32_t interp, int32_t points) {
    siggen::Capture& c = capture(size_t(state.range(0)));
    const BrellixWaveform wave{uint32_t(c.diff.size()), c.sample_interval_s, c.diff.data()};
    const BrellixEyeParams p = block(interp, points);
    for (auto _ : state) {
        BrellixEyeResults r;
        BrellixMarginBins bins{};
        bins.sEnable = 1;
        bins.dBinWidth = 0.02;
        BrellixEyePoints worst[5];
        int16_t pass;
        uint8_t* codes;
        BrellixHandle h = 0;
        if (Brellix_GENERAL_COMPLIANCE_SINGLE_EYE(EYE_BITS_ALL, wave, p, &r, &bins, worst, &pass,
                                                  &codes, nullptr, &h) != Brellix_SUCCESS) {
            state.SkipWithError("run failed");
            break;
        }
        benchmark::DoNotOptimize(r);
        Brellix_HANDLE_FREE(h);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// 2.5 Gb/s PRBS7 at 16 samples a UI with -3.5 dB de-emphasis and 1 ps RJ,
// as the program's record-scale roads generate it, and its crossings.
struct Crossings {
    double ui = 400e-12, dt = 25e-12;
    std::vector<double> x;
};

const Crossings& crossings(size_t samples) {
    static std::map<size_t, Crossings> cache;
    auto it = cache.find(samples);
    if (it != cache.end()) return it->second;
    Crossings k;
    siggen::NrzConfig c;
    c.ui_s = k.ui;
    c.sample_interval_s = k.dt;
    c.samples = samples;
    c.pattern.kind = siggen::PatternKind::prbs7;
    c.swing_v = 1.0;
    c.edge.rise_2080_s = k.ui / 4;
    c.eq = siggen::tx_eq_from_db(0, -3.5);
    c.jitter.rj_rms_s = 1e-12;
    siggen::Capture cap = siggen::generate_nrz(c);
    const BrellixWaveform wave{uint32_t(cap.diff.size()), cap.sample_interval_s, cap.diff.data()};
    uint32_t count = 0;
    double* x = nullptr;
    double smallest = 0;
    BrellixHandle h = 0;
    if (Brellix_FIND_CROSSOVERS(0, wave, 0, wave.ulNumSamples - 1, k.ui, 0, &count, &x, &smallest,
                                &h) == Brellix_SUCCESS)
        k.x.assign(x, x + count);
    Brellix_HANDLE_FREE(h);
    return cache.emplace(samples, std::move(k)).first->second;
}

void clock_windows(benchmark::State& state, int32_t method) {
    const Crossings& k = crossings(size_t(state.range(0)));
    if (k.x.size() < 3) {
        state.SkipWithError("no crossings");
        return;
    }
    // Each window's crossing range, as the run finds it.
    const double window = 3500 * 16, advance = 100 * 16;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (double s = 0; s + window <= double(state.range(0)); s += advance) {
        const auto first = std::lower_bound(k.x.begin(), k.x.end(), s);
        const auto above = std::lower_bound(k.x.begin(), k.x.end(), s + window);
        if (above - first >= 2)
            ranges.emplace_back(uint32_t(first - k.x.begin()), uint32_t(above - k.x.begin()) - 1);
    }
    for (auto _ : state) {
        double sum = 0;
        for (auto [start, end] : ranges) {
            double ui = 0;
            if (Brellix_RECOVER_CLOCK_FROM_CROSSOVERS(method, uint32_t(k.x.size()), k.x.data(),
                                                      nullptr, k.dt, k.ui, start, end,
                                                      &ui) != Brellix_SUCCESS) {
                state.SkipWithError("clock failed");
                return;
            }
            sum += ui;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["windows"] = double(ranges.size());
    state.SetItemsProcessed(state.iterations() * int64_t(ranges.size()));
}

void ClockWindowsLeastSquares(benchmark::State& state) {
    clock_windows(state, EYE_CLOCK_LEAST_SQUARES);
}
void ClockWindowsMinDeviation(benchmark::State& state) {
    clock_windows(state, EYE_CLOCK_MINIMIZE_DEVIATION);
}

void NoUpsampling(benchmark::State& state) { run(state, EYE_INTERP_NONE, 0); }
void SincOnePoint(benchmark::State& state) { run(state, EYE_INTERP_SINC, 1); }
void SincThreePoints(benchmark::State& state) { run(state, EYE_INTERP_SINC, 3); }

// Each length's three runs side by side, in one process.
BENCHMARK(NoUpsampling)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(SincOnePoint)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(SincThreePoints)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond);

// The yardstick first, then the bisection, over the same windows.
BENCHMARK(ClockWindowsLeastSquares)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(ClockWindowsMinDeviation)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
