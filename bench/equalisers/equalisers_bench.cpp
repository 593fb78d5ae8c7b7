// Equalisers on a 10^7-sample generator capture (8 GT/s, 16 samples per UI,
// 625k UI, one-pole channel), each against its reference in the same run:
//   Ctle/<form>/<length>: VelkAPPLY_CTLE_FILTER_TO_WAVEFORM vs
//     DftReference/<length>: a real-float DFT object created, one forward
//     and one inverse transform, destroyed, at the trimmed length;
//     lengths: the longest stretch of the capture whose trimmed length is
//     composite with no prime factor above 7, and one whose trimmed length
//     is prime (Bluestein). Ctle also gives the library's peak blocks and
//     the RSS growth of one call beside the capture's own bytes.
//   Dfe/<order>/<taps>: VelkAPPLY_DFE_FILTER_TO_WAVEFORM with an equalised
//     record out vs CrossoversReference: one Velk_FIND_CROSSOVERS_EX type 19
//     pass.
//   Selection/<road>: the choice among 20 CTLE entries on each scoring road
//     vs Ctle/0/0, one application to the whole record.
//   CdrWindowed/<whole>: zero-iteration windowed clock recovery over the
//     whole capture, upsampling the slice each block reads (0) or the whole
//     window (1); CdrPlain: 3000 blocks of the plain recovery (ns per UI).
//   CdrResample/<ratio>: the whole record to 10 points per UI at the
//     nominal UI's integer ratio (0) and at a measured UI's coprime one (1).
#include <benchmark/benchmark.h>

#include <siggen/siggen.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dfe_record.hpp"
#include "equalisers/cdr_adapt.h"
#include "equalisers/dfe.h"
#include "equalisers/eye.h"
#include "qmx/dft.h"
#include "qmx/memory.h"
#include "support/memory_meter.hpp"
#include "support/ratio_reporter.hpp"
#include "velk/velk.h"

namespace {

constexpr double kUi = 125e-12;

const siggen::Capture& Capture() {
    static const siggen::Capture cap = [] {
        siggen::NrzConfig c;
        c.bits = 625000;
        c.ui_s = kUi;
        c.sample_interval_s = kUi / 16;
        c.pattern.kind = siggen::PatternKind::prbs15;
        c.channel_pole1_hz = 2e9;
        return siggen::generate_nrz(c);
    }();
    return cap;
}

// A record over the capture's first `count` samples (0: all).
struct Record {
    VelkWaveform w{};
    explicit Record(uint32_t count = 0) {
        const siggen::Capture& cap = Capture();
        w.ulNumSamples = count != 0 ? count : uint32_t(cap.diff.size());
        w.dSampleInterval = cap.sample_interval_s;
        w.pfData = const_cast<float*>(cap.diff.data());
    }
};

// The largest count up to the capture's whose trimmed length is prime.
uint32_t PrimeTrimmedCount() {
    const siggen::Capture& cap = Capture();
    const auto prime = [](uint32_t n) {
        if (n < 2) return false;
        for (uint32_t d = 2; uint64_t{d} * d <= n; ++d)
            if (n % d == 0) return false;
        return true;
    };
    for (uint32_t count = uint32_t(cap.diff.size()); count > 1000; --count) {
        Record r(count);
        VelkWaveform t = r.w;
        if (velk::TrimWaveformForFFT(&t, nullptr, nullptr) != Velk_SUCCESS) continue;
        if (prime(t.ulNumSamples)) return count;
    }
    return 0;
}

// The largest count up to the capture's whose trimmed length has no prime
// factor above 7. Only the record's end moves the trim, so a count is tried
// for each such length, corrected by the cut it saw.
uint32_t SmoothTrimmedCount() {
    const auto size = uint32_t(Capture().diff.size());
    std::vector<uint32_t> lengths;
    for (uint64_t a = 1; a <= size; a *= 2)
        for (uint64_t b = a; b <= size; b *= 3)
            for (uint64_t c = b; c <= size; c *= 5)
                for (uint64_t d = c; d <= size; d *= 7)
                    if (d > size / 2) lengths.push_back(uint32_t(d));
    std::sort(lengths.rbegin(), lengths.rend());
    for (const uint32_t length : lengths) {
        uint32_t count = length;
        for (int attempt = 0; attempt < 4 && count <= size; ++attempt) {
            Record r(count);
            VelkWaveform t = r.w;
            if (velk::TrimWaveformForFFT(&t, nullptr, nullptr) != Velk_SUCCESS) break;
            if (t.ulNumSamples == length) return count;
            if (t.ulNumSamples > length) break;
            count += length - t.ulNumSamples;
        }
    }
    return size;
}

uint32_t CountFor(int64_t which) {
    static const uint32_t smooth_count = SmoothTrimmedCount();
    static const uint32_t prime_count = PrimeTrimmedCount();
    return which == 0 ? smooth_count : prime_count;
}

VelkCTLEFilterParams Entry(bool four_pole) {
    VelkCTLEFilterParams e{};
    e.iFunctionSelect = four_pole ? 1 : 0;
    e.fAdc = 0.5f;
    e.fFz1 = 2e9f;
    e.fFp1 = 4e9f;
    e.fFp2 = 1.6e10f;
    e.fFp3 = 3e10f;
    e.fFp4 = 4e10f;
    return e;
}

void Ctle(benchmark::State& st) {
    Record r(CountFor(st.range(1)));
    const VelkCTLEFilterParams e = Entry(st.range(0) != 0);
    bench::Measure(st, [&] {
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        if (VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&r.w, e, nullptr, &out, &h) != Velk_SUCCESS)
            return false;
        Velk_HANDLE_FREE(h);
        return true;
    });
    st.counters["samples"] = r.w.ulNumSamples;
    st.counters["capture_MB"] = double(r.w.ulNumSamples) * sizeof(float) / 1e6;
}

void DftReference(benchmark::State& st) {
    Record r(CountFor(st.range(0)));
    VelkWaveform t = r.w;
    velk::TrimWaveformForFFT(&t, nullptr, nullptr);
    const int n = int(t.ulNumSamples);
    std::vector<float> x(t.pfData, t.pfData + n), spectrum(size_t(n) + 2);
    for (auto _ : st) {
        qmx_dft_spec* s = nullptr;
        qmx_dft_create_r32(&s, n, qmx_scale_forward, 2);
        qmx_dft_forward_r32(x.data(), spectrum.data(), s, nullptr);
        qmx_dft_inverse_r32(spectrum.data(), x.data(), s, nullptr);
        qmx_dft_destroy_r32(s);
    }
    st.counters["length"] = n;
}

void Dfe(benchmark::State& st) {
    Record r;
    VelkGenCompParams p{};
    p.iDFEOrderOfOperation = int32_t(st.range(0));
    VelkDFEFilterParams d{};
    d.dUnitInterval = kUi;
    for (int i = 0; i < VELK_DFE_MAX_TAPS; ++i) {
        d.afTapMin[i] = -0.1f;
        d.afTapMax[i] = 0.1f;
        d.afDFETapValues[i] = 0.01f;
    }
    d.iDFETapCount = int32_t(st.range(1));
    d.iPtsAboveThresh = 1;
    for (auto _ : st) {
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        if (VelkAPPLY_DFE_FILTER_TO_WAVEFORM(&r.w, nullptr, &p, &d, nullptr, nullptr, nullptr, 0,
                                             nullptr, nullptr, nullptr, nullptr, &out,
                                             &h) != Velk_SUCCESS) {
            st.SkipWithError("DFE failed");
            break;
        }
        Velk_HANDLE_FREE(h);
        velk::ReleaseDfeBlocks(&d);
    }
    st.counters["ns_per_ui"] = benchmark::Counter(
        625000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void CrossoversReference(benchmark::State& st) {
    Record r;
    for (auto _ : st) {
        VelkCrossovers* rec = nullptr;
        VelkHandle h = 0;
        double lo = 0.0;
        Velk_FIND_CROSSOVERS_EX(&r.w, 0.0f, 1, 0, r.w.ulNumSamples - 1, kUi,
                                Velk_CROSSOVER_2PART_RISE_FALL, &rec, &h, nullptr, nullptr, &lo);
        Velk_HANDLE_FREE(h);
    }
}

velk::CdrAdaptArgs CdrArgs(int iterations) {
    velk::CdrAdaptArgs a;
    static const float tap_max[16] = {}, tap_min[16] = {}, start[16] = {};
    a.order_of_operation = 2;
    a.iterations = iterations;
    a.phase_precision_bits = 4;
    a.phase_proportional_bits = 4;
    a.phase_integral_bits = 10;
    a.dfe_precision_bits = 7;
    a.dfe_proportional_bits = 2;
    a.vref_precision_bits = 7;
    a.vref_proportional_bits = 2;
    a.taps_count = 1;
    a.final_percent = 20.0f;
    a.tap_max = tap_max;
    a.tap_min = tap_min;
    a.start_taps = start;
    a.unit_interval = kUi;
    return a;
}

void CdrWindowed(benchmark::State& st) {
    Record r;
    const velk::CdrAdaptArgs a = CdrArgs(0);
    uint32_t blocks = 0;
    const bool before = velk::UpsampleWholeWindows(st.range(0) != 0);
    for (auto _ : st) {
        float taps[16] = {};
        double position = 50.0, vref = 0.3;
        float* positions = nullptr;
        VelkHandle h = 0;
        velk::CdrAdaptOutputs out;
        out.taps = taps;
        out.position = &position;
        out.vref = &vref;
        out.positions = &positions;
        out.positions_handle = &h;
        out.positions_count = &blocks;
        if (velk::AdaptCDRAndDFEInWindows(&r.w, a, out) != Velk_SUCCESS) {
            st.SkipWithError("windowed recovery failed");
            break;
        }
        Velk_HANDLE_FREE(h);
    }
    velk::UpsampleWholeWindows(before);
    st.counters["blocks"] = blocks;
    st.counters["ns_per_ui"] = benchmark::Counter(
        625000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void CdrPlain(benchmark::State& st) {
    Record r;
    const velk::CdrAdaptArgs a = CdrArgs(3000);
    for (auto _ : st) {
        float taps[16] = {};
        double position = 0.0;
        velk::CdrAdaptOutputs out;
        out.taps = taps;
        out.position = &position;
        if (velk::AdaptCDRAndDFE(&r.w, a, out) != Velk_SUCCESS) {
            st.SkipWithError("plain recovery failed");
            break;
        }
    }
    st.counters["ns_per_ui"] = benchmark::Counter(
        3000.0 * 32, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void CdrResample(benchmark::State& st) {
    Record r;
    const double ui = st.range(0) == 0 ? kUi : kUi * (1.0 + 3.7e-6);
    int64_t p = 0, q = 0;
    velk::ToIntegerRatePair(r.w.dSampleInterval, ui / 10.0, &p, &q);
    for (auto _ : st) {
        float* out = nullptr;
        VelkHandle h = 0;
        uint32_t n = 0;
        if (velk::ResampleByRatio(r.w.pfData, r.w.ulNumSamples, q, p, nullptr, &out, &h, &n) !=
            Velk_SUCCESS) {
            st.SkipWithError("resampling failed");
            break;
        }
        Velk_HANDLE_FREE(h);
    }
    st.counters["p"] = double(p);
    st.counters["q"] = double(q);
}

// K = 20 two-pole entries, zeros from 0.5 to 8 GHz, on the four scoring roads:
// 0 the eye, 1 the eye with the DFE (order 0), 2 plain clock recovery (3000
// blocks, on a copy long enough for them), 3 windowed clock recovery (80,000
// UI); each road ends with the winner applied to the whole record (Ctle/0/0's).
constexpr int kSelectionEntries = 20;

void Selection(benchmark::State& st) {
    Record r(CountFor(0));
    const int road = int(st.range(0));
    std::vector<VelkCTLEFilterParams> entries(kSelectionEntries);
    for (int k = 0; k < kSelectionEntries; ++k) {
        VelkCTLEFilterParams& e = entries[size_t(k)];
        e = Entry(false);
        e.fFz1 = float(5e8 * std::pow(16.0, double(k) / (kSelectionEntries - 1)));
        e.fAdc = 0.5f * e.fFz1 / 2e9f;
    }
    VelkDFEFilterParams dfe{};
    dfe.dUnitInterval = kUi;
    dfe.iDFETapCount = 1;
    dfe.iPtsAboveThresh = 1;
    for (int i = 0; i < VELK_DFE_MAX_TAPS; ++i) {
        dfe.afTapMin[i] = -0.5f;
        dfe.afTapMax[i] = 0.5f;
    }
    VelkGenCompParams p{};
    p.iCTLEFilterParamsCount = kSelectionEntries;
    p.psCTLEFilterParams = entries.data();
    p.iCTLEUICount = 2000;
    p.eCTLEOpt = OPT_EYE_RATIO;
    p.fCTLEBeginSampleWindow = 0.4f;
    p.fCTLEEndSampleWindow = 0.6f;
    if (road >= 2) {
        UseClockRecoveryScoring(p, kUi);
        p.psDFEFilterParams = &dfe;
        // The plain road's copy holds 32 x 1.01 x 3000 UI; the windowed one
        // measures its margins from the 2500th block on.
        p.iCDRIterations = road == 2 ? 3000 : 0;
        p.iCTLEUICount = road == 2 ? 100000 : 80000;
        p.iSSCMode = road == 3 ? 1 : 0;
    }
    int32_t chosen = 0;
    for (auto _ : st) {
        VelkGenCompParams run = p;  // the selection writes into its block
        VelkDFEFilterParams d = dfe;
        run.psDFEFilterParams = road >= 2 ? &d : nullptr;
        VelkCDRAdaptBlock cdr{};
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        if (VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(&r.w, &run, road == 1 ? &d : nullptr, kUi,
                                                        1, &chosen, &out, &h,
                                                        &cdr) != Velk_SUCCESS) {
            st.SkipWithError("selection failed");
            break;
        }
        Velk_HANDLE_FREE(h);
        velk::ReleaseDfeBlocks(&d);
    }
    st.counters["chosen"] = chosen;
    st.counters["s_per_entry"] =
        benchmark::Counter(kSelectionEntries, benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

BENCHMARK(Ctle)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(Selection)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(DftReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Dfe)->Args({0, 2})->Args({0, 16})->Args({1, 1})->Args({2, 1})->Args({3, 1})->Unit(
    benchmark::kMillisecond);
BENCHMARK(CrossoversReference)->Unit(benchmark::kMillisecond);
BENCHMARK(CdrWindowed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CdrPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(CdrResample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::BlockMeter::install();  // before the library's first block
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter({
        {"CTLE two-pole / transform pair", "Ctle/0/0", "DftReference/0", 1.3},
        {"CTLE four-pole / transform pair", "Ctle/1/0", "DftReference/0", 1.5},
        {"CTLE two-pole, prime length / pair", "Ctle/0/1", "DftReference/1", 1.3},
        {"CTLE four-pole, prime length / pair", "Ctle/1/1", "DftReference/1", 1.5},
        {"selection, eye road / one application", "Selection/0", "Ctle/0/0", 1.3},
        {"selection, DFE road / one application", "Selection/1", "Ctle/0/0", 1.3},
        {"DFE order 0, 2 taps / crossing search", "Dfe/0/2", "CrossoversReference", 3.0},
        {"DFE order 0, 16 taps / crossing search", "Dfe/0/16", "CrossoversReference", 3.0},
        {"DFE order 1 / crossing search", "Dfe/1/1", "CrossoversReference", 6.0},
        {"DFE order 2 / crossing search", "Dfe/2/1", "CrossoversReference", 6.0},
        {"DFE order 3 / crossing search", "Dfe/3/1", "CrossoversReference", 6.0},
        {"whole windows / upsampled slice", "CdrWindowed/1", "CdrWindowed/0", 8.0, true},
        {"coprime / integer resampling", "CdrResample/1", "CdrResample/0", 3.0},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
