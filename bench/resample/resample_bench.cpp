// Resampling 10^6 float samples with filter length 8, 1 -> 10 and 10 -> 1:
// the library entry against the same dot-product loop written plainly and
// built with -O3 -march=native. Items are input samples.
// Rate/<pair>: 16 to 10 samples per interval as clock recovery resamples a
// record, at the nominal interval's integer pair (8:5, the per-phase bank)
// and at a measured interval's coprime pair near 2^31 (taps interpolated at
// every output's exact phase); the reporter prints their ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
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

// The pairs clock recovery derives from a 7.8125 ps sample interval and a
// 125 ps interval, as is and measured 3.7 ppm long (inRate, outRate).
constexpr int kPairs[2][2] = {{8, 5}, {1250000463, 781250000}};

void rate(benchmark::State& state) {
    const int* pair = kPairs[state.range(0)];
    qmx_resampler* r = nullptr;
    if (qmx_resampler_create(&r, pair[0], pair[1], 8, 1.0f, 9.0f, 2) != qmxStsNoErr) {
        state.SkipWithError("create failed");
        return;
    }
    std::vector<float> x(kLen), y(kLen);
    for (int i = 0; i < kLen; ++i) x[i] = std::sin(0.3f * i) + 0.1f * std::sin(0.0123f * i);
    for (auto _ : state) {
        double t = 0;
        int n = 0;
        qmx_resample_f32(r, x.data(), kLen, y.data(), 1.0f, &t, &n);
        benchmark::DoNotOptimize(y.data());
    }
    qmx_resampler_destroy(r);
    state.SetItemsProcessed(state.iterations() * kLen);
}

BENCHMARK(rate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(library)->Args({1, 10})->Args({10, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(plain_loop)->Args({1, 10})->Args({10, 1})->Unit(benchmark::kMillisecond);

// Console output plus the coprime / integer pair ratio of this run, by wall
// and by CPU time.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times_[r.benchmark_name()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto a = times_.find("rate/1"), b = times_.find("rate/0");
        if (a != times_.end() && b != times_.end())
            std::printf("coprime / integer pair = %.2f wall, %.2f CPU (target <= 3)\n",
                        a->second.first / b->second.first, a->second.second / b->second.second);
    }

  private:
    std::map<std::string, std::pair<double, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    qmx_dispatch_init();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
