// VelkAPPLY_SPARAM_TO_WAVEFORM on a 10^7-sample generated pair (8 GT/s,
// 16 samples per UI), each case against its reference in the same run:
//   Embed/0: a channel of 1000 points up to the pair's Nyquist frequency
//     (no rate change);
//   Embed/1: a segmented grid whose top is 5/8 of it (rate change);
//   Embed/2: as 0 on a pair cut so that the transform takes Bluestein's
//     road (its complex length prime);
//   DftReference/<case>: a real-float DFT object of the embedding's
//     transform length created, one forward transform, destroyed.
// blocks_MB is the library's peak block bytes of one call.
#include <benchmark/benchmark.h>

#include <siggen/siggen.hpp>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "equalisers/eye.h"
#include "qmx/dft.h"
#include "sparam/sparam.h"
#include "support/memory_meter.hpp"
#include "velk/sparam.h"

namespace {

constexpr double kUi = 125e-12;
constexpr double kDt = kUi / 16;

const siggen::Capture& Pair() {
    static const siggen::Capture cap = [] {
        siggen::NrzConfig c;
        c.samples = 10'000'000;
        c.ui_s = kUi;
        c.sample_interval_s = kDt;
        c.pattern.kind = siggen::PatternKind::prbs15;
        c.outputs.differential = false;
        c.outputs.pair = true;
        return siggen::generate_nrz(c);
    }();
    return cap;
}

// A lossy line with crosstalk on `grid`.
struct Channel {
    std::vector<velk::sparam::Matrix> matrices;
    std::vector<double> freqs{0.0};
    VelkSparamData record{};
    explicit Channel(const std::vector<double>& grid) {
        for (double f : grid) {
            velk::sparam::Matrix m{};
            const std::complex<double> h =
                std::polar(std::pow(10.0, -f / 2e10 / 20.0), -2 * std::numbers::pi * f * 2e-10);
            const std::complex<double> x = 0.05 * h * std::polar(1.0, -1e-11 * f);
            for (int e : {1, 4, 11, 14}) m.s[e] = {float(h.real()), float(h.imag())};
            for (int e : {3, 9}) m.s[e] = {float(x.real()), float(x.imag())};
            matrices.push_back(m);
            freqs.push_back(f);
        }
        record.ulSArrayLength = uint32_t(matrices.size());
        record.pspSArray = reinterpret_cast<VelkSMatrix*>(matrices.data());
        record.pdSfreq = freqs.data();
    }
};

const Channel& ChannelFor(int64_t which) {
    const double nyquist = 0.5 / kDt;
    static const Channel uniform = [&] {
        std::vector<double> g;
        for (int k = 1; k <= 1000; ++k) g.push_back(nyquist * k / 1000);
        return Channel(g);
    }();
    static const Channel segmented = [&] {
        const double top = 0.625 * nyquist;
        std::vector<double> g;
        for (int k = 1; k <= 300; ++k) g.push_back(0.2 * top * k / 300);
        for (int k = 1; k <= 500; ++k) g.push_back(0.2 * top + 0.8 * top * k / 500);
        return Channel(g);
    }();
    return which == 1 ? segmented : uniform;
}

// Records over the pair's first `count` samples.
struct Legs {
    VelkWaveform p{}, n{};
    explicit Legs(uint32_t count) {
        const siggen::Capture& cap = Pair();
        p.ulNumSamples = n.ulNumSamples = count;
        p.dSampleInterval = n.dSampleInterval = cap.sample_interval_s;
        p.pfData = const_cast<float*>(cap.pos.data());
        n.pfData = const_cast<float*>(cap.neg.data());
    }
};

// The largest count whose transform takes Bluestein's road: the trimmed length
// prime, or for an even length its half (the real transform's complex length).
uint32_t PrimeCount() {
    const auto prime = [](uint32_t v) {
        if (v < 2) return false;
        for (uint32_t d = 2; uint64_t{d} * d <= v; ++d)
            if (v % d == 0) return false;
        return true;
    };
    for (uint32_t count = uint32_t(Pair().pos.size()); count > 1000; --count) {
        Legs l(count);
        if (velk::TrimWaveformForFFT(&l.p, nullptr, nullptr) != Velk_SUCCESS) continue;
        const uint32_t n = l.p.ulNumSamples;
        if (prime(n % 2 == 0 ? n / 2 : n)) return count;
    }
    return 0;
}

uint32_t CountFor(int64_t which) {
    if (which != 2) return uint32_t(Pair().pos.size());
    static const uint32_t prime_count = PrimeCount();
    return prime_count;
}

bool EmbedOnce(int64_t which, uint32_t* length = nullptr) {
    Legs l(CountFor(which));
    VelkWaveform* out = nullptr;
    VelkHandle h = 0;
    if (VelkAPPLY_SPARAM_TO_WAVEFORM(&l.p, &l.n, &ChannelFor(which).record, &out, &h) !=
        Velk_SUCCESS)
        return false;
    if (length != nullptr) *length = out->ulNumSamples;
    Velk_HANDLE_FREE(h);
    return true;
}

void Embed(benchmark::State& st) {
    bench::BlockMeter::install();
    const int64_t which = st.range(0);
    const uint32_t count = CountFor(which);  // the capture and its cut, outside the timing
    bench::Measure(st, [&] { return EmbedOnce(which); });
    st.counters["pair_MB"] = 2.0 * 4.0 * count / 1e6;
}

void DftReference(benchmark::State& st) {
    bench::BlockMeter::install();
    uint32_t length = 0;
    if (!EmbedOnce(st.range(0), &length)) {
        st.SkipWithError("embedding failed");
        return;
    }
    const siggen::Capture& cap = Pair();
    std::vector<float> x(cap.pos.begin(), cap.pos.begin() + length), spectrum(size_t(length) + 2);
    bench::Measure(st, [&] {
        qmx_dft_spec* s = nullptr;
        if (qmx_dft_create_r32(&s, int(length), qmx_scale_forward, 2) < 0) return false;
        const bool ok = qmx_dft_forward_r32(x.data(), spectrum.data(), s, nullptr) >= 0;
        qmx_dft_destroy_r32(s);
        return ok;
    });
    st.counters["length"] = length;
}

BENCHMARK(Embed)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(DftReference)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
