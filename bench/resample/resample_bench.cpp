// Resampling 10^6 float samples with filter length 8, 1 -> 10 and 10 -> 1:
// the library entry against the same dot-product loop written plainly and
// built with -O3 -march=native. Items are input samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "qmx/dispatch.h"
#include "qmx/resample.h"
#include "reference_loop.hpp"
#include "resample.hpp"

namespace {

constexpr int kLen = 1000000;

struct Setup {
    qmx_resampler* r = nullptr;
    std::vector<float> padded, out;
    Setup(int in, int outRate) {
        qmx_resampler_create(&r, in, outRate, 8, 0.95f, 9.0f, 2);
        padded.assign(kLen + 2 * 16, 0.0f);
        for (int i = 0; i < kLen; ++i) padded[16 + i] = std::sin(0.001f * i);
        out.resize(static_cast<std::size_t>(kLen) * outRate / in + 16);
    }
    ~Setup() { qmx_resampler_destroy(r); }
    const float* src() const { return padded.data() + 16; }
};

void library(benchmark::State& state) {
    Setup s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        double t = 0;
        int n = 0;
        qmx_resample_f32(s.r, s.src(), kLen, s.out.data(), 1.0f, &t, &n);
        benchmark::DoNotOptimize(s.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kLen);
}

void plain_loop(benchmark::State& state) {
    Setup s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        reference_resample(s.r->phases, s.r->advance, s.r->up, s.r->down, s.r->half_len, s.src(),
                           kLen, s.out.data());
        benchmark::DoNotOptimize(s.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kLen);
}

BENCHMARK(library)->Args({1, 10})->Args({10, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(plain_loop)->Args({1, 10})->Args({10, 1})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qmx_dispatch_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
