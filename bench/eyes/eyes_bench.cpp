// The eye family on the 10-million-sample capture of the build's large sample
// (made in-process), its crossings and clock made once outside the timed loop,
// each row timed against its reference in the same run:
//
//   VelkFIND_VOLTAGES over the trimmed range        / plain sum of the samples
//   Velk_SINGLE_DIAGRAM, trimmed record, kind 1,
//   with indices                                    / plain loop writing each
//                                                     sample's position and voltage
//                                                     (and, beside it, one write of
//                                                     as many bytes into a fresh block)
//   VelkFIND_MARGINS (range-max, hexagon masks,
//   mask crossings)                                 / plain sum
//   eye step (voltages, margins, ten windows)       / plain sum
//   VelkFIND_EYE_HEIGHT_EXTRAPOLATED (program's
//   EHEx defaults, after the margins)               / plain sum
//
// Memory: the peak of the library's live blocks during one call (through the
// allocator hooks), and the process's peak RSS.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "eyes/eyes.h"
#include "support/memory_meter.hpp"
#include "siggen/siggen.hpp"
#include "velk/velk.h"

namespace {

constexpr double kUI = 62.5e-12;
constexpr double kInterval = 3.125e-12;
constexpr std::size_t kSamples = 10'000'000;

using bench::BlockMeter;
using bench::Measure;

struct Data {
    siggen::Capture cap;
    VelkWaveform wave{};
    VelkCrossovers* clock = nullptr;
    std::vector<double> offsets;
    std::vector<double> hx{0.2, 0.35, 0.65, 0.8, 0.65, 0.35};
    std::vector<float> hy{0.0f, 0.05f, 0.05f, 0.0f, -0.05f, -0.05f};
    VelkGenCompParams params{};
    VelkCompData results{};
    VelkEHExParams ehex{};
    uint32_t first = 0, last = 0;
};

Data& Capture() {
    static Data d = [] {
        BlockMeter::install();
        siggen::NrzConfig c;
        c.ui_s = kUI;
        c.sample_interval_s = kInterval;
        c.samples = kSamples;
        c.pattern.kind = siggen::PatternKind::prbs31;
        c.edge = {siggen::EdgeShape::smooth, 15e-12};
        c.jitter.rj_rms_s = 1e-12;
        c.noise_rms_v = 5e-3;
        c.seed = 10;
        Data out;
        out.cap = siggen::generate_nrz(c);
        out.wave = {uint32_t(out.cap.diff.size()), kInterval, out.cap.diff.data(), 0, 0};
        VelkCrossovers* x = nullptr;
        VelkHandle xh = 0, ch = 0;
        double min_interval = 0;
        Velk_FIND_CROSSOVERS_EX(&out.wave, 0.001f, 3, 0, out.wave.ulNumSamples - 1, kUI,
                                Velk_CROSSOVERS_ALL, &x, &xh, nullptr, nullptr, &min_interval);
        Velk_CONVERT_CROSSOVER_TO_CLOCK(x, 0, x->ulNumCrossovers - 1, kUI, nullptr, &out.clock,
                                        &ch);
        Velk_HANDLE_FREE(xh);
        out.offsets.assign(out.clock->ulNumCrossovers, 0.0);
        out.first = 100;
        out.last = out.clock->ulNumCrossovers - 100;
        return out;
    }();
    VelkGenCompParams& p = d.params;
    p.dTargetUI = kUI;
    p.eVoltageMarginType = Velk_RANGE_MAX;
    p.iMaskViolations = 1;
    p.dEyeScanRangeXStart = 0.2;
    p.dEyeScanRangeXStop = 0.8;
    p.fVoltageHistBinSize = 1e-3f;
    p.dEyePlotWrapLeftValue = 0.25;
    p.dEyePlotWrapRightValue = 0.25;
    p.ulEyeDiagramOffset = (VELK_DEFAULT_EYE_DRAW_COUNT - 1) / 2;
    p.fTransitionHighVoltageRail = p.fNonTransitionHighVoltageRail = 0.6f;
    p.fTransitionLowVoltageRail = p.NonTransitionLowVoltageRail = -0.6f;
    for (VelkEyeTemplate* t : {&p.sTransTemplate, &p.sNonTransTemplate}) {
        t->ulArrayLength = 6;
        t->pdXArray = d.hx.data();
        t->pfYArray = d.hy.data();
    }
    Velk_INIT_TEMPLATE_INFO_HELP(&p.sTransTemplate, &p.sTransPassFailInfo);
    Velk_INIT_TEMPLATE_INFO_HELP(&p.sNonTransTemplate, &p.sNonTransPassFailInfo);
    // The program's EHEx defaults: tail-fit noise, bins of 1e-7 V, no
    // truncation, 10 tail points, 5 + 1 points for the noise slope.
    d.ehex = VelkEHExParams{};
    d.ehex.iEHExRnMethod = 0;
    d.ehex.iEHExTruncateBinCount = 0;
    d.ehex.iEHExTailFitPoints = 10;
    d.ehex.iEHExPtsForRnTailFit = 5;
    d.ehex.dEHExQValue = -7.03449;
    d.ehex.dEHExVBinSize = 1e-7;
    p.psEHExParams = &d.ehex;
    d.results = VelkCompData{};
    d.results.dMeanUI = kUI;
    d.results.iTrimStart = int32_t(d.first);
    d.results.iTrimEnd = int32_t(d.last);
    d.results.iJitterMaxIndex = 1000;
    d.results.iJitterMinIndex = 2000;
    return d;
}

void BM_SumSamples(benchmark::State& state) {
    const Data& d = Capture();
    Measure(state, [&] {
        double s = 0;
        for (float v : d.cap.diff) s += v;
        benchmark::DoNotOptimize(s);
        return true;
    });
}

void BM_PlainFoldLoop(benchmark::State& state) {
    const Data& d = Capture();
    static std::vector<double> xs(kSamples);
    static std::vector<float> ys(kSamples);
    Measure(state, [&] {
        const double spu = kUI / kInterval;
        for (size_t k = 0; k < d.cap.diff.size(); ++k) {
            xs[k] = double(k) / spu;
            ys[k] = d.cap.diff[k];
        }
        benchmark::DoNotOptimize(xs.data());
        benchmark::DoNotOptimize(ys.data());
        return true;
    });
}

void BM_FindVoltages(benchmark::State& state) {
    Data& d = Capture();
    Measure(state, [&] {
        return VelkFIND_VOLTAGES(&d.wave, d.clock, d.first, d.last, &d.params, &d.results) == 0;
    });
}

void BM_SingleDiagram(benchmark::State& state) {
    Data& d = Capture();
    Measure(state, [&] {
        EyeTraceSlot s{};
        VelkHandle h = 0;
        const VelkStatus st =
            Velk_SINGLE_DIAGRAM(Velk_EYE_ALL_BITS, 1, &d.params, &d.wave, d.first, d.last, d.clock,
                                0, d.offsets.data(), 0.0, 0.0, &s, &h);
        state.counters["points"] = double(s.ulNumPoints);
        Velk_HANDLE_FREE(h);
        return st == Velk_SUCCESS;
    });
}

// Not a replacement of the plain loop but the floor beside it: the fold hands
// the caller a fresh block of 17 bytes a point, and the kernel clears each
// fresh page on its first touch, which the plain loop's warm arrays never
// pay. This row writes as many bytes into a fresh library block once.
void BM_FreshBlockWrite(benchmark::State& state) {
    Data& d = Capture();
    static const uint64_t points = [&] {
        EyeTraceSlot s{};
        VelkHandle h = 0;
        Velk_SINGLE_DIAGRAM(Velk_EYE_ALL_BITS, 1, &d.params, &d.wave, d.first, d.last, d.clock, 0,
                            d.offsets.data(), 0.0, 0.0, &s, &h);
        Velk_HANDLE_FREE(h);
        return uint64_t{s.ulNumPoints};
    }();
    Measure(state, [&] {
        void* block = nullptr;
        const auto bytes = static_cast<int32_t>(points * 17);
        const VelkHandle h = Velk_Handle_and_Memory_Allocate(bytes, &block);
        if (h == 0) return false;
        std::memset(block, 1, static_cast<std::size_t>(bytes));
        benchmark::DoNotOptimize(block);
        Velk_HANDLE_FREE(h);
        return true;
    });
}

void BM_FindMargins(benchmark::State& state) {
    Data& d = Capture();
    Measure(state, [&] {
        d.results.sTransMargins = {};
        d.results.sNonTransMargins = {};
        return VelkFIND_MARGINS(&d.params, &d.wave, d.first, d.last, d.clock, 0, d.offsets.data(),
                                &d.results) == Velk_SUCCESS;
    });
}

void BM_EyeStep(benchmark::State& state) {
    Data& d = Capture();
    Measure(state, [&] {
        d.results.sTransMargins = {};
        d.results.sNonTransMargins = {};
        EyeTraceSlot a[5]{}, b[5]{};
        VelkHandle h = 0;
        const VelkStatus st = velk::ComputeEyeResults(&d.results, &d.params, &d.wave, d.clock, 0,
                                                      nullptr, d.offsets.data(), a, b, nullptr, &h);
        Velk_HANDLE_FREE(h);
        return st == Velk_SUCCESS;
    });
}

void BM_EyeHeight(benchmark::State& state) {
    Data& d = Capture();
    // The composite position the eye step's margins leave behind.
    VelkFIND_MARGINS(&d.params, &d.wave, d.first, d.last, d.clock, 0, d.offsets.data(), &d.results);
    Measure(state, [&] {
        VelkEHExResults r{};
        const VelkStatus64 st = VelkFIND_EYE_HEIGHT_EXTRAPOLATED(
            &d.params, &d.wave, d.clock, d.first, d.last, kUI, 0, d.offsets.data(), &r);
        if (st != 0) std::fprintf(stderr, "eye height: %s\n", Velk_Status_Message(uint32_t(st)));
        return st == 0;
    });
}

BENCHMARK(BM_SumSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindVoltages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFoldLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleDiagram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshBlockWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindMargins)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EyeStep)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EyeHeight)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
