// The jitter step and the separation beside one real transform of the same
// length, on the clock of a 10-million-sample capture made once. Memory: the
// peak of the library's live blocks during one step (through the allocator
// hooks) and the process's peak RSS.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <siggen/siggen.hpp>

#include "support/memory_meter.hpp"
#include "velk/velk.h"

namespace {

// With a sample interval of kUi / 20, every unit interval spans 20 samples.
constexpr double kUi = 125e-12;

// Holds its own copies of the clock's edge times and flags, so it stays valid after the library
// handles are freed.
struct Clock {
    std::vector<double> times;
    std::vector<uint8_t> flags;
};

// PRBS7 at 20 samples per UI, 10^7 samples: crossings and clock, once.
const Clock& CaptureClock() {
    // Built once, on the first call, inside the first benchmark that needs it; the capture itself
    // is dropped once the clock has been copied.
    static const Clock clock = [] {
        siggen::NrzConfig c;
        c.ui_s = kUi;
        c.sample_interval_s = kUi / 20;
        c.samples = 10000000;
        c.edge = {siggen::EdgeShape::smooth, 25e-12};
        c.jitter.rj_rms_s = 1e-12;
        c.jitter.pj_amp_s = 5e-12;
        c.jitter.pj_freq_hz = 10e6;
        const siggen::Capture cap = siggen::generate_nrz(c);
        VelkWaveform* w = nullptr;
        VelkHandle wh = 0, xh = 0, rh = 0, ch = 0;
        Velk_Get_Waveform(uint32_t(cap.diff.size()), cap.diff.data(), cap.sample_interval_s, &w,
                          &wh);
        VelkCrossovers* x = nullptr;
        double min_interval = 0;
        Velk_FIND_CROSSOVERS_EX(w, 0.001f, 3, 0, w->ulNumSamples - 1, kUi, Velk_CROSSOVERS_ALL, &x,
                                &xh, nullptr, nullptr, &min_interval);
        int16_t* runs = nullptr;
        // The run lengths are passed to the conversion to clock.
        VelkFIND_RUN_LENGTHS(x, kUi, &runs, &rh);
        VelkCrossovers* k = nullptr;
        Velk_CONVERT_CROSSOVER_TO_CLOCK(x, 0, x->ulNumCrossovers - 1, kUi, runs, &k, &ch);
        // Times and flags are copied out before all four handles are freed on the next line.
        Clock out{{k->pdCrossoverTimes, k->pdCrossoverTimes + k->ulNumCrossovers},
                  {k->pucEdgeFlags, k->pucEdgeFlags + k->ulNumCrossovers}};
        for (VelkHandle h : {wh, xh, rh, ch}) Velk_HANDLE_FREE(h);
        return out;
    }();
    return clock;
}

// Settings shared by the jitter step and the separation; the separation reads its filter and noise
// floor parameters from the same struct.
VelkGenCompParams Params() {
    VelkGenCompParams p{};
    p.dTargetUI = kUi;
    p.ePhaseErrorIntervalType = Velk_PHASE_ERROR_LEAST_SQUARES;
    p.eFilterOrder = FIRST_ORDER;
    p.sFilterParams.dFc = 10e6;
    p.sFilterParams.dZ = 0.707;
    p.sNoiseFloorAlgParams = VELK_NOISE_FLOOR_PARAMS_INIT;
    p.dBrickFloor = VELK_BRICK_FLOOR;
    p.dPointsToTrimPercent = VELK_POINTS_TO_TRIM_PERCENT;
    p.dPDFBinSize = 1e-12;
    p.ulRemoveBinsNumPoints = 20;
    p.ulNumPointsToUseInCdfFit = 3;
    p.dTargetBERQVal = -7.03;
    return p;
}

// Argument 0 uses every edge of the clock; any other value is clamped to the edge count, so an
// argument above the count runs all edges.
uint32_t Edges(const benchmark::State& state) {
    const uint32_t all = uint32_t(CaptureClock().times.size());
    return state.range(0) == 0 ? all : std::min(all, uint32_t(state.range(0)));
}

void BM_JitterStep(benchmark::State& state) {
    const Clock& c = CaptureClock();
    // Wraps the Clock's vectors without copying them; the const_cast is needed because the
    // struct's pointer fields are non-const.
    VelkCrossovers clock{};
    clock.ulNumCrossovers = Edges(state);
    clock.pdCrossoverTimes = const_cast<double*>(c.times.data());
    clock.pucEdgeFlags = const_cast<uint8_t*>(c.flags.data());
    const VelkGenCompParams p = Params();
    bench::Measure(state, [&] {
        VelkCompData r{};
        double mean = 0, *pj = nullptr;
        uint32_t n = 0;
        VelkHandle h = 0;
        // The compliance step runs only when phase jitter succeeds and consumes its pj array of n
        // values; h is freed after every call whatever the status.
        VelkStatus st = Velk_FIND_PHASE_JITTER(&clock, &p, &r, nullptr, &mean, &pj, &n, &h);
        if (st == Velk_SUCCESS)
            st = Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(nullptr, &clock, pj, n, p, &r, nullptr,
                                                          nullptr, nullptr);
        Velk_HANDLE_FREE(h);
        benchmark::DoNotOptimize(r.dTjAtBER);
        return st == Velk_SUCCESS;
    });
    state.counters["edges"] = clock.ulNumCrossovers;
}

// The input is a chirp, 1e-12 * sin(0.001 i^2), whose frequency rises with i, so its energy is
// spread over the spectrum rather than sitting in one bin.
void BM_Separation(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    std::vector<double> x(n);
    for (uint32_t i = 0; i < n; ++i) x[i] = 1e-12 * std::sin(0.001 * i * i);
    const VelkGenCompParams p = Params();
    bench::Measure(state, [&] {
        double *f = nullptr, *r = nullptr, fdt = 0, rdt = 0;
        uint32_t fc = 0, rc = 0;
        VelkHandle fh = 0, rh = 0;
        const VelkStatus st = VelkAPPLY_CDR_FIND_SEPARATION(
            x.data(), n, kUi, 0, FIRST_ORDER, VELK_BRICK_FLOOR, VELK_SRIS_FILTER_OF(&p), nullptr,
            &f, &fc, &fdt, &fh, &p.sNoiseFloorAlgParams, &r, &rc, &rdt, &rh, nullptr, &p);
        Velk_HANDLE_FREE(fh);
        Velk_HANDLE_FREE(rh);
        return st == Velk_SUCCESS;
    });
}

// The reference: one real double transform of the same length.
void BM_RealTransform(benchmark::State& state) {
    // Argument 0 means the capture's edge count, matching BM_JitterStep/0; unlike Edges, other
    // values are used unclamped.
    const uint32_t n =
        state.range(0) == 0 ? uint32_t(CaptureClock().times.size()) : uint32_t(state.range(0));
    std::vector<double> x(n, 1.0);
    bench::Measure(state, [&] {
        uint32_t bins = 0;
        double* out = nullptr;
        double df = 0;
        int32_t odd = 0;
        VelkHandle h = 0;
        const VelkStatus st =
            VelkFFT_REAL_DOUBLE(x.data(), 0, n - 1, kUi, &bins, &out, &df, &odd, &h);
        benchmark::DoNotOptimize(out);
        Velk_HANDLE_FREE(h);
        return st == Velk_SUCCESS;
    });
}

// The arguments here must match the names that RatioReporter::Finalize looks up, or that ratio
// line is not printed.
BENCHMARK(BM_JitterStep)->Arg(0)->Arg(500000)->Arg(499979)->Unit(benchmark::kMillisecond);
// 1249995 = 15 x 167 x 499: the separation's length on the drivers' capture.
BENCHMARK(BM_RealTransform)
    ->Arg(0)
    ->Arg(500000)
    ->Arg(499979)
    ->Arg(1249995)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Separation)->Arg(500000)->Arg(1249995)->Unit(benchmark::kMillisecond);

// Console output plus each step / transform ratio of this run, from wall
// and from CPU time (on a shared machine the wall clock also counts the
// wait for a core).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Keys each run by "function/args" and keeps its adjusted wall and CPU times; errored runs and
    // the stddev and cv aggregates are skipped, and a later run with the same key overwrites an
    // earlier one.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred && r.aggregate_name != "stddev" && r.aggregate_name != "cv") {
                const std::string name = r.run_name.function_name + "/" + r.run_name.args;
                wall_[name] = r.GetAdjustedRealTime();
                cpu_[name] = r.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // The ratios are printed after the console table; each target is only printed next to its
    // ratio and does not fail the run.
    void Finalize() override {
        ConsoleReporter::Finalize();
        Ratio("jitter step, capture's edges", "BM_JitterStep/0", "BM_RealTransform/0", 6.0);
        Ratio("jitter step, 500000 edges", "BM_JitterStep/500000", "BM_RealTransform/500000", 6.0);
        Ratio("jitter step, 499979 edges", "BM_JitterStep/499979", "BM_RealTransform/499979", 4.0);
        Ratio("separation, 500000", "BM_Separation/500000", "BM_RealTransform/500000", 4.5);
        Ratio("separation, 1249995", "BM_Separation/1249995", "BM_RealTransform/1249995", 4.5);
    }

  private:
    void Ratio(const char* what, const std::string& step, const std::string& reference,
               double target) {
        // A ratio whose step or reference did not run, for example because a filter excluded it,
        // prints nothing.
        if (!wall_.count(step) || !wall_.count(reference)) return;
        std::printf("%-30s = %5.2f wall, %5.2f cpu (target <= %.1f)\n", what,
                    wall_[step] / wall_[reference], cpu_[step] / cpu_[reference], target);
    }
    std::map<std::string, double> wall_, cpu_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The hooks are installed after flag parsing but before any benchmark body, which is where the
    // clock capture is first built.
    bench::BlockMeter::install();  // before the library's first block
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
