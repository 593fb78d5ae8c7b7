// Low-frequency test, base voltage measurements, Vb, AC common mode and the
// repeat-length search on 10-million-sample generator captures, each against
// a reference run in the same process: one crossover pass over the whole
// record, or the real double transforms that the AC common mode makes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "siggen/siggen.hpp"
#include "velk/velk.h"

namespace {

// Each capture is held to exactly this many samples: the low-frequency captures are resized to it
// and the NRZ captures are generated at it.
constexpr std::size_t kSamples = 10'000'000;

// Wraps the vector's own buffer without copying, so the vector must outlive the view and must not
// be resized once the view is taken.
VelkWaveform Record(std::vector<float>& s, double dt) {
    return VelkWaveform{uint32_t(s.size()), dt, s.data(), 0, 0};
}

// The view w points into cap.diff, so cap.diff keeps its final size from the moment w is set.
struct Lf {
    siggen::Capture cap;
    VelkWaveform w;
    LfData data{};
};

// Built once, on the first call; the first call happens while the benchmark's arguments are
// evaluated, before the timed loop. Resizing pads with 0 V or cuts the capture to kSamples, and at
// 50 ps per sample that spans 500 us.
Lf& Lfps() {
    static Lf x = [] {
        siggen::LfpsConfig c;
        c.sample_interval_s = 50e-12;
        c.burst_s = 10e-6;  // 5 bursts of 10 us in 500 us: 10 % of the time
        c.idle_s = 90e-6;
        c.lead_s = 40e-6;
        c.bursts = 5;
        Lf l{siggen::generate_lfps(c), {}, {}};
        l.cap.diff.resize(kSamples, 0.0f);
        l.w = Record(l.cap.diff, c.sample_interval_s);
        LfData& d = l.data;
        d.iMode = 1;
        d.iBurstsRequested = 5;
        d.iPolaritySampleOffset = 5;
        d.iEdgeSearchSamples = 500;
        d.iConfirmSamples = 3;
        d.fThreshold = 0.1f;
        d.fTrimStart = d.fTrimEnd = 1e-7f;
        d.fLowFraction = 0.2f;
        d.fHighFraction = 0.8f;
        d.dIdleTime = 5e-8;
        d.dUnitInterval = 20e-9;
        return l;
    }();
    return x;
}

// At 200 ps per sample the 10 million samples span 2 ms; padding uses -0.2 V rather than 0 V. The
// unit interval of 200 ns / 3 is about 66.7 ns, roughly 333 samples.
Lf& Pwm() {
    static Lf x = [] {
        siggen::PwmConfig c;
        c.sample_interval_s = 200e-12;
        c.bits_per_burst = 4500;
        c.bursts = 2;
        Lf l{siggen::generate_pwm(c), {}, {}};
        l.cap.diff.resize(kSamples, -0.2f);
        l.w = Record(l.cap.diff, c.sample_interval_s);
        LfData& d = l.data;
        d.iMode = 2;
        d.iBurstsRequested = 2;
        d.iPolaritySampleOffset = 5;
        d.iEdgeSearchSamples = 500;
        d.iConfirmSamples = 3;
        d.iMinBits = 2;
        d.iMaxBitsAveraged = 50;
        d.iBoundsType = 2;
        d.fThreshold = 0.1f;
        d.fTrimEnd = 4.75e-8f;
        d.fLowFraction = 0.2f;
        d.fHighFraction = 0.8f;
        d.dIdleTime = 5e-8;
        d.dUnitInterval = 200e-9 / 3;
        return l;
    }();
    return x;
}

// Reference run: one crossing search over samples 0 to N-1 of the whole record. Its result is
// released in every iteration, so blocks do not pile up across iterations.
void CrossoverPass(benchmark::State& state, const VelkWaveform& w, double ui) {
    for (auto _ : state) {
        VelkCrossovers* r = nullptr;
        VelkHandle h = 0;
        double smallest = 0;
        Velk_FIND_CROSSOVERS_FILT(&w, 0.0f, 3, nullptr, 0, w.ulNumSamples - 1, ui,
                                  Velk_CROSSOVERS_ALL, &r, &h, nullptr, nullptr, &smallest);
        Velk_HANDLE_FREE(h);
    }
}

// Copies the settings in every iteration, so each call starts from the same input even if the call
// writes through its non-const pointer.
void LfTest(benchmark::State& state, Lf& x) {
    for (auto _ : state) {
        LfData d = x.data;
        LfResults r{};
        if (Velk_LF_TEST(&x.w, nullptr, &d, &r) != Velk_SUCCESS) state.SkipWithError("LF test");
    }
}

void BM_LfpsCrossoverPass(benchmark::State& s) {
    CrossoverPass(s, Lfps().w, Lfps().data.dUnitInterval);
}
void BM_LfpsTest(benchmark::State& s) { LfTest(s, Lfps()); }
void BM_PwmCrossoverPass(benchmark::State& s) {
    CrossoverPass(s, Pwm().w, Pwm().data.dUnitInterval);
}
void BM_PwmTest(benchmark::State& s) { LfTest(s, Pwm()); }
BENCHMARK(BM_LfpsCrossoverPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LfpsTest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PwmCrossoverPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PwmTest)->Unit(benchmark::kMillisecond);

// Compliance pattern with EIEOS-free data: the target runs, PS21 forms and
// EIEOS search all walk its crossings.
struct Compliance {
    siggen::Capture cap;
    VelkWaveform w;
    VelkCrossovers* rec = nullptr;
    VelkHandle rec_handle = 0;
    int16_t* runs = nullptr;
    VelkHandle runs_handle = 0;
};

// A 125 ps UI sampled at UI/10 (12.5 ps) gives 10 samples per UI, so the record holds 1 million
// UIs.
constexpr double kUi = 125e-12;

// The crossings and run lengths are computed once, here and untimed, so the base-voltage
// benchmarks time only their voltage calls. The result and its handles stay in use for the whole
// process.
Compliance& Comp() {
    static Compliance x = [] {
        siggen::NrzConfig c;
        c.ui_s = kUi;
        c.sample_interval_s = kUi / 10;
        c.samples = kSamples;
        c.pattern.kind = siggen::PatternKind::compliance;
        c.eq = siggen::tx_eq_from_preset(7);
        c.edge = {siggen::EdgeShape::linear, 10e-12};
        Compliance k{siggen::generate_nrz(c), {}};
        k.w = Record(k.cap.diff, c.sample_interval_s);
        double smallest = 0;
        Velk_FIND_CROSSOVERS(&k.w, 0, k.w.ulNumSamples - 1, kUi, Velk_CROSSOVERS_ALL, &k.rec,
                             &k.rec_handle, nullptr, nullptr, &smallest);
        VelkFIND_RUN_LENGTHS(k.rec, kUi, &k.runs, &k.runs_handle);
        return k;
    }();
    return x;
}

// Same-process reference for the base-voltage and Vb figures.
void BM_CompCrossoverPass(benchmark::State& s) { CrossoverPass(s, Comp().w, kUi); }

// Each iteration runs all four voltage calls over crossings 0 to last; DoNotOptimize keeps v so
// the work is not dropped.
void BM_BaseVoltages(benchmark::State& state) {
    Compliance& x = Comp();
    const uint32_t last = x.rec->ulNumCrossovers - 1;
    for (auto _ : state) {
        float hi = 0, lo = 0, v = 0;
        int32_t a = 0, b = 0;
        VelkCOMPUTE_TARGET_RUNLENGTH_AVERAGE_VOLTAGE(&x.w, x.rec, 0, last, kUi, 64, 65, 57, 62,
                                                     0.02, &hi, &lo, &a, &b);
        VelkCOMPUTE_EIEOS_AVERAGE_VOLTAGE(&x.w, x.rec, 0, last, 8, x.runs, kUi, 3, 7, &hi, &lo, &a);
        VelkCOMPUTE_PS21_AVERAGE_VOLTAGE(&x.w, x.rec, 0, last, x.runs, kUi, 64, 65, 55, 57, 62, 49,
                                         54, &v, &a);
        VelkCOMPUTE_PS21_AVERAGE_VOLTAGE_2Pass(&x.w, x.rec, 0, last, kUi, 64, 65, 57, 62, &v, &a);
        benchmark::DoNotOptimize(v);
    }
}

// The preset table (entries 1 to 11) is fetched before the loop and freed after it, so only the Vb
// call is timed. The call takes a pointer to the waveform pointer.
void BM_CalculateVb(benchmark::State& state) {
    Compliance& x = Comp();
    VelkPresetEntry* t = nullptr;
    VelkHandle h = 0;
    Velk_RESET_PRESETS(1, 11, nullptr, &t, &h);
    VelkWaveform* wp = &x.w;
    for (auto _ : state)
        if (Velk_CALCULATE_Vb(&wp, 7, kUi, 64, 75, 57, 62, t) != Velk_SUCCESS)
            state.SkipWithError("Vb");
    Velk_FREE_PRESETS(t, h);
}
BENCHMARK(BM_CompCrossoverPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseVoltages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculateVb)->Unit(benchmark::kMillisecond);

// Common mode is the mean of the two lines, e.g. pos 0.52 V and neg 0.48 V give 0.50 V. At 10 ps
// per sample the record spans 100 us, with a 20 mV, 100 MHz AC term.
std::vector<float>& CommonMode() {
    static std::vector<float> s = [] {
        siggen::NrzConfig c;
        c.ui_s = 100e-12;
        c.sample_interval_s = 10e-12;
        c.samples = kSamples;
        c.outputs = {false, true, false};
        c.pair.cm_ac_v = 0.02;
        c.pair.cm_ac_freq_hz = 1e8;
        c.pair.skew_s = 3e-12;
        const siggen::Capture cap = siggen::generate_nrz(c);
        std::vector<float> cm(kSamples);
        for (std::size_t i = 0; i < kSamples; ++i) cm[i] = (cap.pos[i] + cap.neg[i]) / 2;
        return cm;
    }();
    return s;
}

// The 10e-12 argument matches the generator's sample interval.
void BM_AcCommonMode(benchmark::State& state) {
    std::vector<float>& s = CommonMode();
    for (auto _ : state) {
        double band = 0, lp = 0;
        Velk_AC_COMMON_MODE_VOLTAGE(s.data(), uint32_t(s.size()), 0.05f, 30e3, 500e6, 4e9, 10e-12,
                                    &band, &lp);
        benchmark::DoNotOptimize(band);
    }
}

// The record is converted to double once, outside the loop. Each iteration then runs one forward
// and two inverse real transforms of the whole record, as the header says the AC common mode
// makes.
void BM_AcCommonModeTransforms(benchmark::State& state) {
    std::vector<float>& s = CommonMode();
    std::vector<double> x(s.begin(), s.end());
    for (auto _ : state) {
        uint32_t bins = 0, n = 0;
        double* spec = nullptr;
        double df = 0, dt = 0;
        int32_t odd = 0;
        VelkHandle h = 0;
        // The range 0 to size-1 covers every sample.
        VelkFFT_REAL_DOUBLE(x.data(), 0, uint32_t(x.size() - 1), 10e-12, &bins, &spec, &df, &odd,
                            &h);
        // Each inverse result is released at once; the spectrum is released after both inverses.
        for (int k = 0; k < 2; ++k) {
            double* y = nullptr;
            VelkHandle hy = 0;
            VelkIFFT_REAL_DOUBLE(spec, 0, bins - 1, df, uint32_t(odd), &n, &y, &dt, &hy);
            Velk_HANDLE_FREE(hy);
        }
        Velk_HANDLE_FREE(h);
    }
}
BENCHMARK(BM_AcCommonModeTransforms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcCommonMode)->Unit(benchmark::kMillisecond);

// Run-length encodes the bits: 0,0,1,1,1,0 gives 2,3. A run is pushed only when the bit changes,
// so the trailing run is left out, and fewer than 2 bits give no runs.
std::vector<uint16_t> RunsOf(siggen::PatternKind kind, std::size_t bits) {
    siggen::PatternSpec spec;
    spec.kind = kind;
    const auto b = siggen::make_bits(spec, bits);
    std::vector<uint16_t> r;
    uint16_t n = 1;
    for (std::size_t i = 1; i < b.size(); ++i) {
        if (b[i] == b[i - 1]) {
            ++n;
        } else {
            r.push_back(n);
            n = 1;
        }
    }
    return r;
}

// The counter's value r.size() is multiplied by the iterations and divided by the elapsed time,
// then inverted by kInvert, which gives the time per run.
void RepeatSearch(benchmark::State& state, const std::vector<uint16_t>& r) {
    for (auto _ : state) {
        uint32_t rep = 0, ui = 0, runs = 0;
        benchmark::DoNotOptimize(
            FindRepeatPatternLength(r.data(), uint32_t(r.size()), &rep, &ui, &runs));
    }
    state.counters["ns_per_run"] =
        benchmark::Counter(double(r.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}

// 30 full PRBS15 periods of 32767 bits.
void BM_RepeatPrbs15(benchmark::State& s) {
    static const auto r = RunsOf(siggen::PatternKind::prbs15, 32767 * 30);
    RepeatSearch(s, r);
}
// 2 million bits is far below one PRBS31 period, so the search finds no repeat.
void BM_RepeatPrbs31(benchmark::State& s) {
    static const auto r = RunsOf(siggen::PatternKind::prbs31, 2'000'000);
    RepeatSearch(s, r);
}
// Worst case: a long run at every 4th position (a short candidate), every
// block equal except a mismatch near the end, so each candidate compares
// almost the whole record.
void BM_RepeatWorstCase(benchmark::State& s) {
    // Worked example for n = 10000: entries 0, 4, ..., 9996 are 3 and the rest are 1, so the
    // pattern 3,1,1,1 holds until r[9997] becomes 2.
    const auto n = std::size_t(s.range(0));
    std::vector<uint16_t> r(n, 1);
    for (std::size_t k = 0; k < n; k += 4) r[k] = 3;
    r[n - 3] = 2;
    RepeatSearch(s, r);
}
BENCHMARK(BM_RepeatPrbs15)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepeatPrbs31)->Unit(benchmark::kMicrosecond);
// Three record lengths show how the search time grows with the number of runs.
BENCHMARK(BM_RepeatWorstCase)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which parses the benchmark flags and runs every registered benchmark in
// registration order.
BENCHMARK_MAIN();
