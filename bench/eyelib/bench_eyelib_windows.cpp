// One analysis window's eyes and their point checks, window after window as
// the split-eye run of the 2.5 GT/s eye template takes them (250 UI windows
// advancing by 100 UI, 16 samples a UI, -3.5 dB de-emphasis, its transition
// and de-emphasised masks, margin bins of 0.1 UI, point codes), on a
// 10^6-sample capture; each row against the reference road (each eye folded
// sample by sample on its own, band and mask tested one after the other) in
// the same run:
//   Fold/0   both eyes in one pass           Fold/1   the two folds
//   Checks/0 band and mask in one pass       Checks/1 the two tests, each eye
//   Fold/2, Checks/2: the one pass in the baseline's lanes (no AVX-512: the
//   fold's pairs and quads, every point checked)
// The window's clock is the nominal one: the clock recovery is not timed.
//   bench_eyelib_windows --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include "internal.hpp"
#include <siggen/siggen.hpp>

#include <vector>

namespace {

constexpr double kUI = 400e-12, kDt = 25e-12;
constexpr uint32_t kWindow = 4000, kAdvance = 1600, kMargin = (56000 - kWindow) / 2;

struct Window {
    siggen::Capture cap;
    BrellixWaveform wave{};
    std::vector<double> crossings;
    double x[2][6] = {{0.125, 0.3, 0.7, 0.875, 0.3, 0.7}, {0.125, 0.3, 0.7, 0.875, 0.3, 0.7}};
    float y[2][6] = {{0, 0.4f, 0.4f, 0, -0.4f, -0.4f},
                     {0, 0.2525f, 0.2525f, 0, -0.2525f, -0.2525f}};
    BrellixTemplate masks[2]{};
    BrellixTemplateInfo infos[2]{};
    std::vector<double> eyeX[2];
    std::vector<float> eyeY[2];
    std::vector<uint32_t> eyeSample[2];
    brellix::FoldedEye eyes[2];
    std::vector<uint8_t> codes;
    uint32_t windows = 0;
};

Window& Data() {
    static Window d = [] {
        siggen::NrzConfig c;
        c.ui_s = kUI;
        c.sample_interval_s = kDt;
        c.samples = 1'000'000;
        c.pattern.kind = siggen::PatternKind::prbs7;
        c.swing_v = 1.0;
        c.edge = siggen::EdgeSpec{siggen::EdgeShape::linear, kUI / 6};
        c.eq = siggen::tx_eq_from_db(0, -3.5);
        c.jitter.rj_rms_s = 1e-12;
        Window w;
        w.cap = siggen::generate_nrz(c);
        w.wave = BrellixWaveform{uint32_t(w.cap.diff.size()), kDt, w.cap.diff.data()};
        uint32_t count = 0;
        double* x = nullptr;
        double smallest = 0;
        BrellixHandle h = 0;
        Brellix_FIND_CROSSOVERS(0, w.wave, 0, w.wave.ulNumSamples - 1, kUI, 0, &count, &x,
                                &smallest, &h);
        w.crossings.assign(x, x + count);
        Brellix_HANDLE_FREE(h);
        const uint64_t capacity = brellix::fold_capacity(0, kWindow);
        for (int kind = 0; kind < 2; ++kind) {
            w.masks[kind] = BrellixTemplate{6, w.x[kind], w.y[kind]};
            brellix::template_info(w.masks[kind], w.infos[kind]);
            w.eyeX[kind].resize(capacity);
            w.eyeY[kind].resize(capacity);
            w.eyeSample[kind].resize(capacity);
            w.eyes[kind] = brellix::FoldedEye{w.eyeX[kind].data(), w.eyeY[kind].data(),
                                              w.eyeSample[kind].data(), capacity};
        }
        w.codes.assign(w.cap.diff.size(), 0);
        w.windows = uint32_t((w.cap.diff.size() - 56000 - 1) / kAdvance);
        return w;
    }();
    return d;
}

BrellixStatus fold(Window& d, uint32_t k, bool reference) {
    const double clock[1] = {kUI};
    const uint32_t a0 = k * kAdvance + kMargin;
    const uint32_t n = uint32_t(d.crossings.size());
    brellix::g_eye_window_reference = reference;
    if (!reference)
        return brellix::fold_eyes(d.wave, n, d.crossings.data(), 0, clock, a0, a0 + kWindow, 0.0,
                                  0.25, 0.25, d.eyes[0].volts, &d.eyes[0], &d.eyes[1]);
    if (BrellixStatus st = brellix::fold_eye(EYE_BITS_TRANSITION, d.wave, n, d.crossings.data(), 0,
                                             clock, a0, a0 + kWindow, 0.0, 0.25, 0.25, d.eyes[0]))
        return st;
    return brellix::fold_eye(EYE_BITS_NON_TRANSITION, d.wave, n, d.crossings.data(), 0, clock, a0,
                             a0 + kWindow, 0.0, 0.25, 0.25, d.eyes[1]);
}

// Argument 2: the one pass with the baseline's lanes.
void set_lanes(const benchmark::State& state) {
    brellix::g_eye_lanes =
        state.range(0) == 2 ? brellix::ClockLanes::baseline : brellix::ClockLanes::avx512;
}
void Fold(benchmark::State& state) {
    Window& d = Data();
    const bool reference = state.range(0) == 1;
    set_lanes(state);
    for (auto _ : state)
        for (uint32_t k = 0; k < d.windows; ++k)
            if (fold(d, k, reference)) state.SkipWithError("fold failed");
    brellix::g_eye_window_reference = false;
    brellix::g_eye_lanes = brellix::ClockLanes::avx512;
    state.SetItemsProcessed(int64_t(state.iterations()) * d.windows);
}

void Checks(benchmark::State& state) {
    Window& d = Data();
    const bool reference = state.range(0) == 1;
    // Every window's eyes, folded once outside the timing.
    std::vector<std::vector<double>> xs[2];
    std::vector<std::vector<float>> ys[2];
    std::vector<std::vector<uint32_t>> ss[2];
    for (uint32_t k = 0; k < d.windows; ++k) {
        fold(d, k, false);
        for (int kind = 0; kind < 2; ++kind) {
            const brellix::FoldedEye& e = d.eyes[kind];
            xs[kind].emplace_back(e.x, e.x + e.count);
            ys[kind].emplace_back(e.y, e.y + e.count);
            ss[kind].emplace_back(e.sample, e.sample + e.count);
        }
    }
    BrellixMarginBins bins[2]{};
    for (BrellixMarginBins& b : bins) {
        brellix::reset_margin_bins(b);
        b.sEnable = 1;
        b.dBinWidth = 0.1;
    }
    brellix::g_eye_window_reference = reference;
    set_lanes(state);
    for (auto _ : state)
        for (uint32_t k = 0; k < d.windows; ++k)
            for (int kind = 0; kind < 2; ++kind) {
                const BrellixEyePoints points{uint32_t(xs[kind][k].size()), xs[kind][k].data(),
                                              ys[kind][k].data()};
                brellix::EyeTestOutcome band, inMask;
                if (brellix::band_and_mask_test(points, ss[kind][k].data(), d.masks[kind], 0.6f,
                                                -0.6f, &d.infos[kind], &bins[kind], band, inMask,
                                                d.codes.data()))
                    state.SkipWithError("test failed");
                benchmark::DoNotOptimize(band);
                benchmark::DoNotOptimize(inMask);
            }
    brellix::g_eye_window_reference = false;
    brellix::g_eye_lanes = brellix::ClockLanes::avx512;
    state.SetItemsProcessed(int64_t(state.iterations()) * d.windows);
}

BENCHMARK(Fold)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(Checks)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
