// Equalisers on a 10^7-sample generator capture (8 GT/s, 16 samples per UI,
// 625k UI, one-pole channel), each against its reference in the same run:
//   Ctle/<form>/<length>: VelkAPPLY_CTLE_FILTER_TO_WAVEFORM vs
//     DftReference/<length>: a real-float DFT object created, one forward
//     and one inverse transform, destroyed, at the trimmed length;
//     lengths: the capture's (composite) and one whose trimmed length is
//     prime (Bluestein).
//   Dfe/<order>/<taps>: VelkAPPLY_DFE_FILTER_TO_WAVEFORM with an equalised
//     record out vs CrossoversReference: one Velk_FIND_CROSSOVERS_EX type 19
//     pass.
//   CdrWindowed: zero-iteration windowed clock recovery over the whole
//     capture; CdrPlain: 3000 blocks of the plain recovery (ns per UI).
//   CdrResample/<ratio>: the whole record to 10 points per UI at the
//     nominal UI's integer ratio (0) and at a measured UI's coprime one (1).
#include <benchmark/benchmark.h>

#include <siggen/siggen.hpp>

#include <vector>

#include "equalisers/cdr_adapt.h"
#include "equalisers/dfe.h"
#include "equalisers/eye.h"
#include "qmx/dft.h"
#include "qmx/memory.h"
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

uint32_t CountFor(int64_t which) {
    static const uint32_t prime_count = PrimeTrimmedCount();
    return which == 0 ? uint32_t(Capture().diff.size()) : prime_count;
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
    for (auto _ : st) {
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        if (VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&r.w, e, nullptr, &out, &h) != Velk_SUCCESS) {
            st.SkipWithError("CTLE failed");
            break;
        }
        Velk_HANDLE_FREE(h);
    }
    st.counters["samples"] = r.w.ulNumSamples;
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

BENCHMARK(Ctle)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(DftReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Dfe)->Args({0, 2})->Args({0, 16})->Args({1, 1})->Args({2, 1})->Args({3, 1})->Unit(
    benchmark::kMillisecond);
BENCHMARK(CrossoversReference)->Unit(benchmark::kMillisecond);
BENCHMARK(CdrWindowed)->Unit(benchmark::kMillisecond);
BENCHMARK(CdrPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(CdrResample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
