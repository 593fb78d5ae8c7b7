// The crossover search, the clock chain and the waveform filters on the
// 10-million-sample capture of the build's large sample (made in-process with
// the same settings), each timed against its reference in the same run:
//
//   search (0.001 V, 3 samples, all edges)        / plain sum of the samples
//   run lengths + clock with pattern check +
//   intervals + interval errors                   / plain sum of the clock's times
//   order-2 transform filter of the record        / forward + inverse real double
//                                                   transform of 10^7 points
//   dB spectrum of the record                     / forward real float transform
//   recursive clock low-pass                      / plain sum of the samples
//
// Memory: the peak of the library's live blocks during one call (through the
// allocator hooks), and the process's peak RSS.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/memory_meter.hpp"
#include "siggen/siggen.hpp"
#include "velk/velk.h"

namespace {

// Together with kInterval below, each UI spans 62.5 / 3.125 = 20 samples, so the 10^7 samples
// cover 500 000 UI, or 31.25 µs of signal.
constexpr double kUI = 62.5e-12;
constexpr double kInterval = 3.125e-12;
constexpr std::size_t kSamples = 10'000'000;

using bench::BlockMeter;
using bench::Measure;

// Everything the benchmarks share, built once. It holds the generated capture, a waveform view
// over its differential samples, and the crossings and clock found on it at setup. It also holds a
// double copy of the samples and the pattern-check block that the clock chain attaches for one
// call.
struct Data {
    siggen::Capture cap;
    VelkWaveform wave{};
    VelkCrossovers* crossings = nullptr;
    VelkHandle crossings_handle = 0;
    VelkCrossovers* clock = nullptr;
    VelkHandle clock_handle = 0;
    std::vector<double> doubles;
    std::vector<double> prbs7{0, 32, 16, 8, 4, 2, 1, 1};
    VelkPatDef def{7, nullptr};
    VelkPatChkData check{};
};

// The static is built on the first call from any benchmark, so that call pays for generation and
// the setup search.
Data& Capture() {
    static Data d = [] {
        // Installed here, ahead of the first generator or library call, so the meter counts every
        // block the library takes.
        BlockMeter::install();
        siggen::NrzConfig c;
        c.ui_s = kUI;
        c.sample_interval_s = kInterval;
        c.samples = kSamples;
        c.pattern.kind = siggen::PatternKind::prbs31;
        c.edge = {siggen::EdgeShape::smooth, 15e-12};
        c.jitter.rj_rms_s = 1e-12;
        c.jitter.pj_amp_s = 3e-12;
        c.jitter.pj_freq_hz = 5e6;
        c.jitter.ssc_shape = siggen::SscShape::triangular;
        c.jitter.ssc_ppm = 5000;
        c.jitter.ssc_freq_hz = 33e3;
        c.noise_rms_v = 5e-3;
        c.seed = 10;
        Data out;
        out.cap = siggen::generate_nrz(c);
        out.wave = {uint32_t(out.cap.diff.size()), kInterval, out.cap.diff.data(), 0, 0};
        double min_interval = 0;
        // The same search that BM_FindCrossovers times, run once outside any timing so the chain
        // and step benchmarks start from a fixed crossing list; the minimum interval it reports is
        // not used.
        Velk_FIND_CROSSOVERS_EX(&out.wave, 0.001f, 3, 0, out.wave.ulNumSamples - 1, kUI,
                                Velk_CROSSOVERS_ALL, &out.crossings, &out.crossings_handle, nullptr,
                                nullptr, &min_interval);
        // This clock gets no run lengths and feeds BM_Step's steps 2 and 3 and the clock-times
        // reference.
        Velk_CONVERT_CROSSOVER_TO_CLOCK(out.crossings, 0, out.crossings->ulNumCrossovers - 1, kUI,
                                        nullptr, &out.clock, &out.clock_handle);
        // The double transform reads this copy, so the float-to-double conversion stays out of its
        // timing.
        out.doubles.assign(out.cap.diff.begin(), out.cap.diff.end());
        return out;
    }();
    // Set on every call rather than inside the initialiser, so the pointers address the static d's
    // own members and not the lambda's local out.
    d.def.pdExpectedCounts = d.prbs7.data();
    d.check.ulPatDefCount = 1;
    d.check.psPatDefArray = &d.def;
    d.check.dPatRatioMax = 0.2;
    return d;
}

// The reference for the search and the clock low-pass is one pass over the 10^7 floats.
// DoNotOptimize keeps the sum alive, and the lambda reports success as the library benchmarks do.
void BM_SumSamples(benchmark::State& state) {
    const Data& d = Capture();
    Measure(state, [&] {
        double s = 0;
        for (float v : d.cap.diff) s += v;
        benchmark::DoNotOptimize(s);
        return true;
    });
}

// Each pass frees its handle, so blocks from one pass never carry into the next and the block
// meter sees one call's peak.
void BM_FindCrossovers(benchmark::State& state) {
    Data& d = Capture();
    Measure(state, [&] {
        VelkCrossovers* r = nullptr;
        VelkHandle h = 0;
        double m = 0;
        const VelkStatus st =
            Velk_FIND_CROSSOVERS_EX(&d.wave, 0.001f, 3, 0, d.wave.ulNumSamples - 1, kUI,
                                    Velk_CROSSOVERS_ALL, &r, &h, nullptr, nullptr, &m);
        state.counters["crossings"] = r != nullptr ? double(r->ulNumCrossovers) : 0;
        Velk_HANDLE_FREE(h);
        return st == Velk_SUCCESS;
    });
}

// Run lengths, clock with the pattern check, the clock's intervals and their
// errors, as the general driver calls them.
void BM_ClockChain(benchmark::State& state) {
    // Each pass rebuilds every stage from the shared crossings, and the && chain skips the later
    // calls once one fails.
    Data& d = Capture();
    VelkCrossovers* x = d.crossings;
    Measure(state, [&] {
        int16_t* runs = nullptr;
        VelkHandle rh = 0, ch = 0, ih = 0, eh = 0;
        VelkCrossovers* clock = nullptr;
        uint32_t n = 0, ne = 0;
        double *iv = nullptr, *err = nullptr;
        // Run lengths come first because the clock call takes them as input.
        bool ok = VelkFIND_RUN_LENGTHS(x, kUI, &runs, &rh) == Velk_SUCCESS;
        // The check pointer is attached only for the clock call and then cleared, so the shared
        // crossings reach other benchmarks without it.
        x->psPatChkData = &d.check;
        ok = ok && Velk_CONVERT_CROSSOVER_TO_CLOCK(x, 0, x->ulNumCrossovers - 1, kUI, runs, &clock,
                                                   &ch) == Velk_SUCCESS;
        x->psPatChkData = nullptr;
        ok = ok && Velk_CONVERT_CROSSOVER_TO_INTERVAL(clock, 0, clock->ulNumCrossovers - 1, &n, &iv,
                                                      &ih) == Velk_SUCCESS;
        ok = ok && Velk_FIND_INTERVAL_ERROR(iv, n, 0, n - 1, kUI, &ne, &err, &eh) == Velk_SUCCESS;
        if (clock != nullptr) state.counters["clock_edges"] = double(clock->ulNumCrossovers);
        for (VelkHandle h : {rh, ch, ih, eh}) Velk_HANDLE_FREE(h);
        return ok;
    });
}

// The chain's steps one by one, for the breakdown.
void BM_Step(benchmark::State& state) {
    Data& d = Capture();
    VelkCrossovers* x = d.crossings;
    // Both statics are built the first time BM_Step runs. The run-length buffer holds one entry
    // per crossing and is handed to VelkFIND_RUN_LENGTHS before any timing, and steps 1 and 4 pass
    // it to the clock call.
    static std::vector<int16_t> runs(x->ulNumCrossovers);
    int16_t* given = runs.data();
    VelkHandle unused = 0;
    VelkFIND_RUN_LENGTHS(x, kUI, &given, &unused);
    // These are the clock's crossover times from the second one on, N - 1 values for N clock
    // edges, and step 3 gives them to Velk_FIND_INTERVAL_ERROR.
    static std::vector<double> intervals(d.clock->pdCrossoverTimes + 1,
                                         d.clock->pdCrossoverTimes + d.clock->ulNumCrossovers);
    const int step = int(state.range(0));
    Measure(state, [&] {
        VelkHandle h = 0;
        VelkStatus st = Velk_SUCCESS;
        uint32_t n = 0;
        double* v = nullptr;
        // Step 4 is the clock call of step 1 without the pattern check, so steps 1 and 4 differ by
        // the check's cost alone.
        if (step == 0) {
            int16_t* r = nullptr;
            st = VelkFIND_RUN_LENGTHS(x, kUI, &r, &h);
        } else if (step == 1 || step == 4) {
            VelkCrossovers* c = nullptr;
            x->psPatChkData = step == 1 ? &d.check : nullptr;
            st = Velk_CONVERT_CROSSOVER_TO_CLOCK(x, 0, x->ulNumCrossovers - 1, kUI, runs.data(), &c,
                                                 &h);
            x->psPatChkData = nullptr;
        } else if (step == 2) {
            st = Velk_CONVERT_CROSSOVER_TO_INTERVAL(d.clock, 0, d.clock->ulNumCrossovers - 1, &n,
                                                    &v, &h);
        } else {
            st = Velk_FIND_INTERVAL_ERROR(intervals.data(), uint32_t(intervals.size()), 0,
                                          uint32_t(intervals.size()) - 1, kUI, &n, &v, &h);
        }
        // Every step leaves its output in one handle, freed each pass so the steps' blocks do not
        // pile up across iterations.
        Velk_HANDLE_FREE(h);
        return st == Velk_SUCCESS;
    });
}

// The chain's reference makes one pass over the precomputed clock's times.
void BM_SumClockTimes(benchmark::State& state) {
    const Data& d = Capture();
    Measure(state, [&] {
        double s = 0;
        for (uint32_t i = 0; i < d.clock->ulNumCrossovers; ++i) s += d.clock->pdCrossoverTimes[i];
        benchmark::DoNotOptimize(s);
        return true;
    });
}

void BM_SimpleFilterOrder2(benchmark::State& state) {
    Data& d = Capture();
    Measure(state, [&] {
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        const VelkStatus st =
            VelkAPPLY_SIMPLE_FILTER_TO_WAVEFORM(&d.wave, 2, 4e9, 0.7, 0, &out, &h);
        Velk_HANDLE_FREE(h);
        return st == Velk_SUCCESS;
    });
}

// The forward transform's bin count, spacing and odd output are passed straight to the inverse, so
// one pass goes from 10^7 samples to a spectrum and back.
void BM_RealDoubleForwardInverse(benchmark::State& state) {
    Data& d = Capture();
    const uint32_t n = uint32_t(d.doubles.size());
    Measure(state, [&] {
        uint32_t bins = 0, count = 0;
        double* spectrum = nullptr;
        double* back = nullptr;
        double df = 0, dt = 0;
        int32_t odd = 0;
        VelkHandle sh = 0, bh = 0;
        bool ok = VelkFFT_REAL_DOUBLE(d.doubles.data(), 0, n - 1, kInterval, &bins, &spectrum, &df,
                                      &odd, &sh) == Velk_SUCCESS;
        ok = ok && VelkIFFT_REAL_DOUBLE(spectrum, 0, bins - 1, df, uint32_t(odd), &count, &back,
                                        &dt, &bh) == Velk_SUCCESS;
        Velk_HANDLE_FREE(sh);
        Velk_HANDLE_FREE(bh);
        return ok;
    });
}

void BM_SpectrumInDb(benchmark::State& state) {
    Data& d = Capture();
    Measure(state, [&] {
        uint32_t count = 0;
        float* db = nullptr;
        VelkHandle h = 0;
        const VelkStatus st =
            Velk_DFT_OF_WAVEFORM_IN_DB(&d.wave, 0, d.wave.ulNumSamples - 1, &count, &db, &h);
        Velk_HANDLE_FREE(h);
        return st == Velk_SUCCESS;
    });
}

void BM_RealFloatForward(benchmark::State& state) {
    Data& d = Capture();
    Measure(state, [&] {
        uint32_t bins = 0;
        float* spectrum = nullptr;
        float df = 0;
        int32_t odd = 0;
        VelkHandle h = 0;
        const VelkStatus st = VelkFFT_REAL_FLOAT(d.wave.pfData, 0, d.wave.ulNumSamples - 1,
                                                 float(kInterval), &bins, &spectrum, &df, &odd, &h);
        Velk_HANDLE_FREE(h);
        return st == Velk_SUCCESS;
    });
}

// In place on a copy: every pass costs the same whatever the samples hold.
void BM_ClockLowPass(benchmark::State& state) {
    // The copy is made once and filtered in place on every pass, and w is rebuilt over it each
    // time BM_ClockLowPass starts.
    Data& d = Capture();
    static std::vector<float> copy(d.cap.diff);
    VelkWaveform w{uint32_t(copy.size()), kInterval, copy.data(), 0, 0};
    Measure(state, [&] {
        // This call returns VelkStatus64, so success is compared in that type.
        return VelkAPPLY_CLOCK_FILTER_TO_WAVEFORM(&w, 2e9) == VelkStatus64{Velk_SUCCESS};
    });
}

BENCHMARK(BM_SumSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindCrossovers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumClockTimes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockChain)->Unit(benchmark::kMillisecond);
// 0 run lengths, 1 clock with the pattern check, 2 intervals, 3 interval errors.
BENCHMARK(BM_Step)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealDoubleForwardInverse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimpleFilterOrder2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealFloatForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumInDb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockLowPass)->Unit(benchmark::kMillisecond);

// Console output plus the step / reference time ratios of this run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Results are stored by function name, so runs that differ only in arguments, like BM_Step's
    // five, overwrite one another and the last one stored wins. Each ratio uses only benchmarks
    // without arguments.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred && r.aggregate_name != "stddev" && r.aggregate_name != "cv") {
                seconds_[r.run_name.function_name] = r.GetAdjustedRealTime();
                cpu_[r.run_name.function_name] = r.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        // The base table is printed first, so the ratio lines come after it.
        ConsoleReporter::Finalize();
        Ratio("search / sum", "BM_FindCrossovers", "BM_SumSamples", 2.0);
        Ratio("clock chain / sum of clock times", "BM_ClockChain", "BM_SumClockTimes", 10.0);
        Ratio("order-2 filter / double transform pair", "BM_SimpleFilterOrder2",
              "BM_RealDoubleForwardInverse", 1.3);
        Ratio("dB spectrum / float transform", "BM_SpectrumInDb", "BM_RealFloatForward", 1.3);
        Ratio("clock low-pass / sum", "BM_ClockLowPass", "BM_SumSamples", 4.0);
        // The times are in each run's own unit, and every benchmark here is registered in
        // milliseconds, so the sum prints as ms.
        if (seconds_.count("BM_FindCrossovers") && seconds_.count("BM_ClockChain"))
            std::printf("search through clock: %.1f ms wall, %.1f ms cpu (goal 30 ms)\n",
                        seconds_["BM_FindCrossovers"] + seconds_["BM_ClockChain"],
                        cpu_["BM_FindCrossovers"] + cpu_["BM_ClockChain"]);
    }

  private:
    void Ratio(const char* what, const std::string& step, const std::string& reference,
               double target) {
        // A pair missing either side, because it was filtered out or errored, prints no line.
        if (!seconds_.count(step) || !seconds_.count(reference)) return;
        // CPU time as well: on a shared machine the wall clock mostly counts
        // the time spent waiting for a core.
        std::printf("%-40s = %5.2f wall, %5.2f cpu (target <= %.1f)\n", what,
                    seconds_[step] / seconds_[reference], cpu_[step] / cpu_[reference], target);
    }
    // The real and CPU times per function name, in the run's time unit.
    std::map<std::string, double> seconds_, cpu_;
};

}  // namespace

// The targets are only printed next to each ratio, and the exit code is 0 whatever the ratios are.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
