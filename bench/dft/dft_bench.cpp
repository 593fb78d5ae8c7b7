// DFT of long non-power-of-two lengths against FFTW, in the same run:
//   CreateRunDestroy: object, one forward transform with a null work buffer,
//     destroy (how the analysis library calls it) vs an FFTW_ESTIMATE plan,
//     execute, destroy;
//   TransformOnly: object and work buffer made once vs an FFTW_MEASURE plan.
// Complex double n = 10^6 (mixed radix), real double n = 3 x 5^7 (odd real
// mixed radix), n = 999983 (prime: Bluestein) and n = 1249995 (15 x 83333:
// the split road, 15 short Bluestein transforms of 83333 points) and
// n = 562498 (2 x 281249, prime: the forwarded-clock separation's length, one
// Bluestein transform of the half length on a 562500-point convolution).
// Run with --level=<0..4> to pin the processor level (default: the one the
// CPU selection picks).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qmx/detail/dispatch.hpp"
#include "qmx/dft.h"
#include "qmx/dispatch.h"
#include "qmx/memory.h"

namespace {

constexpr int kComplexN = 1000000;
constexpr int kRealOddMixed = 3 * 78125;
constexpr int kRealPrime = 999983;
// The jitter separation's length on the 10^7-sample driver capture: odd,
// 3 x 5 x 167 x 499.
constexpr int kRealSeparation = 1249995;
constexpr int kRealForwarded = 562498;

std::vector<double> random_values(size_t count) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(count);
    for (double& x : v) x = u(gen);
    return v;
}

void complex_ours(benchmark::State& st, bool reuse) {
    const int n = kComplexN;
    const auto x = random_values(2 * size_t(n));
    std::vector<double> y(2 * size_t(n));
    auto* src = reinterpret_cast<const qmx_complex64*>(x.data());
    auto* dst = reinterpret_cast<qmx_complex64*>(y.data());
    qmx_dft_spec* s = nullptr;
    void* work = nullptr;
    if (reuse) {
        qmx_dft_create_c64(&s, n, qmx_scale_none, 0);
        work = qmx_alloc_bytes(64 * n);  // above the mixed-radix work size
    }
    for (auto _ : st) {
        if (!reuse) qmx_dft_create_c64(&s, n, qmx_scale_none, 0);
        qmx_dft_forward_c64(src, dst, s, static_cast<uint8_t*>(work));
        if (!reuse) qmx_dft_destroy_c64(s);
        benchmark::DoNotOptimize(y.data());
    }
    if (reuse) {
        qmx_dft_destroy_c64(s);
        qmx_free(work);
    }
}

void complex_fftw(benchmark::State& st, unsigned flags, bool reuse) {
    const int n = kComplexN;
    auto* in = fftw_alloc_complex(n);
    auto* out = fftw_alloc_complex(n);
    fftw_plan p = reuse ? fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, flags) : nullptr;
    const auto x = random_values(2 * size_t(n));
    std::memcpy(in, x.data(), sizeof(double) * 2 * n);
    for (auto _ : st) {
        if (!reuse) p = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, flags);
        fftw_execute(p);
        if (!reuse) fftw_destroy_plan(p);
        benchmark::DoNotOptimize(out);
    }
    if (reuse) fftw_destroy_plan(p);
    fftw_free(in);
    fftw_free(out);
}

void real_ours(benchmark::State& st, int n, bool reuse) {
    const auto x = random_values(size_t(n));
    std::vector<double> y(size_t(n) + 2);
    qmx_dft_spec* s = nullptr;
    void* work = nullptr;
    if (reuse) {
        qmx_dft_create_r64(&s, n, qmx_scale_inverse, 0);
        work = qmx_alloc_bytes(64 * n);  // above every plan's work size here
    }
    for (auto _ : st) {
        if (!reuse) qmx_dft_create_r64(&s, n, qmx_scale_inverse, 0);
        qmx_dft_forward_r64(x.data(), y.data(), s, static_cast<uint8_t*>(work));
        if (!reuse) qmx_dft_destroy_r64(s);
        benchmark::DoNotOptimize(y.data());
    }
    if (reuse) {
        qmx_dft_destroy_r64(s);
        qmx_free(work);
    }
}

void real_fftw(benchmark::State& st, int n, unsigned flags, bool reuse) {
    auto* in = fftw_alloc_real(n);
    auto* out = fftw_alloc_complex(n / 2 + 1);
    fftw_plan p = reuse ? fftw_plan_dft_r2c_1d(n, in, out, flags) : nullptr;
    const auto x = random_values(size_t(n));
    std::memcpy(in, x.data(), sizeof(double) * n);
    for (auto _ : st) {
        if (!reuse) p = fftw_plan_dft_r2c_1d(n, in, out, flags);
        fftw_execute(p);
        if (!reuse) fftw_destroy_plan(p);
        benchmark::DoNotOptimize(out);
    }
    if (reuse) fftw_destroy_plan(p);
    fftw_free(in);
    fftw_free(out);
}

void register_all() {
    auto reg = [](const std::string& name, auto fn) {
        benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond);
    };
    reg("CreateRunDestroy/complex_1000000/ours",
        [](benchmark::State& s) { complex_ours(s, false); });
    reg("CreateRunDestroy/complex_1000000/fftw_estimate",
        [](benchmark::State& s) { complex_fftw(s, FFTW_ESTIMATE, false); });
    reg("TransformOnly/complex_1000000/ours", [](benchmark::State& s) { complex_ours(s, true); });
    reg("TransformOnly/complex_1000000/fftw_measure",
        [](benchmark::State& s) { complex_fftw(s, FFTW_MEASURE, true); });
    for (int n : {kRealSeparation, kRealOddMixed, kRealPrime, kRealForwarded}) {
        const std::string tag = "/real_" + std::to_string(n);
        reg("CreateRunDestroy" + tag + "/ours",
            [n](benchmark::State& s) { real_ours(s, n, false); });
        reg("CreateRunDestroy" + tag + "/fftw_estimate",
            [n](benchmark::State& s) { real_fftw(s, n, FFTW_ESTIMATE, false); });
        reg("TransformOnly" + tag + "/ours", [n](benchmark::State& s) { real_ours(s, n, true); });
        reg("TransformOnly" + tag + "/fftw_measure",
            [n](benchmark::State& s) { real_fftw(s, n, FFTW_MEASURE, true); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    qmx_dispatch_init();
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--level=", 8) == 0) qmx::force_level(std::atoi(argv[i] + 8));
    benchmark::Initialize(&argc, argv);
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
