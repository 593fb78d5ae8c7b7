// Equalisers on a 10^7-sample generator capture (8 GT/s, 16 samples per UI,
// 625k UI, one-pole channel), each against its reference in the same run:
//   Ctle/<form>/<length>: VelkAPPLY_CTLE_FILTER_TO_WAVEFORM vs
//     DftReference/<length>: a real-float DFT object created, one forward
//     and one inverse transform, destroyed, at the trimmed length;
//     lengths: the capture's (composite) and one whose trimmed length is
//     prime (Bluestein).
//   Dfe/<taps>: VelkAPPLY_DFE_FILTER_TO_WAVEFORM order 0 vs
//     CrossoversReference: one Velk_FIND_CROSSOVERS_EX type 19 pass.
#include <benchmark/benchmark.h>

#include <siggen/siggen.hpp>

#include <vector>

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
    std::vector<float> copy(r.w.pfData, r.w.pfData + r.w.ulNumSamples);
    VelkGenCompParams p{};
    VelkDFEFilterParams d{};
    d.dUnitInterval = kUi;
    for (int i = 0; i < VELK_DFE_MAX_TAPS; ++i) {
        d.afTapMin[i] = -0.1f;
        d.afTapMax[i] = 0.1f;
        d.afDFETapValues[i] = 0.01f;
    }
    d.iDFETapCount = int32_t(st.range(0));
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
        if (d.hDFEClock != 0) Velk_HANDLE_FREE(d.hDFEClock);
        d.hDFEClock = 0;
        d.psDFEClock = nullptr;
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

BENCHMARK(Ctle)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(DftReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Dfe)->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(CrossoversReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
