// Power-of-two FFT against FFTW (FFTW_MEASURE plans) in the same run: complex
// double 2^10, 2^16, 2^20 and real float 2^16; objects and plans made once.
// --level=N (0..4) picks the processor build of the engine (default: the
// one the processor supports best).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qmx/detail/cpu_select.hpp"
#include "qmx/detail/dispatch.hpp"
#include "qmx/fft.h"
#include "qmx/memory.h"

namespace {

// A fixed seed of 1 gives every run, and both engines at the same size, identical inputs; each
// value is drawn in [-1, 1) as a double and converted to T.
template <class T>
void fill(T* p, size_t count) {
    std::mt19937 g(1);
    std::uniform_real_distribution<double> d(-1, 1);
    for (size_t i = 0; i < count; ++i) p[i] = T(d(g));
}

// One transform kind of the engine: create, work size, forward, destroy.
struct ComplexDouble {
    using Elem = double;
    // Buffers hold kReals << m values of Elem, so at m = 10 a complex transform needs 2048 doubles
    // for its 1024 points.
    static constexpr size_t kReals = 2;  // reals per point
    static constexpr auto create = qmx_fft_create_c64;
    static constexpr auto work_size = qmx_fft_work_size_c64;
    static constexpr auto destroy = qmx_fft_destroy_c64;
    // The engine's complex forward takes complex pointers, so this wrapper reinterprets the
    // interleaved double buffers, letting BM_qmx handle both kinds through plain Elem pointers.
    static qmx_status forward(const double* x, double* y, const qmx_fft_spec* s, uint8_t* w) {
        return qmx_fft_forward_c64(reinterpret_cast<const qmx_complex64*>(x),
                                   reinterpret_cast<qmx_complex64*>(y), s, w);
    }
};
// Real float input has one value per point; BM_qmx calls its forward with float pointers directly,
// so no wrapper is needed.
struct RealFloat {
    using Elem = float;
    static constexpr size_t kReals = 1;
    static constexpr auto create = qmx_fft_create_r32;
    static constexpr auto work_size = qmx_fft_work_size_r32;
    static constexpr auto destroy = qmx_fft_destroy_r32;
    static constexpr auto forward = qmx_fft_forward_r32;
};

// range(0) is the power of two m. The spec, work area and buffers are made before the timed loop,
// so only the forward calls are timed.
template <class K>
void BM_qmx(benchmark::State& st) {
    using T = typename K::Elem;
    const int m = int(st.range(0));
    const size_t reals = K::kReals << m;
    qmx_fft_spec* spec = nullptr;
    // With no scaling the output stays unnormalized, as FFTW's forward transform also leaves it.
    K::create(&spec, m, qmx_scale_none, 0);
    int w = 0;
    K::work_size(spec, &w);
    // A work size of zero means no scratch, and a null pointer is passed.
    auto* work = static_cast<uint8_t*>(w ? qmx_alloc_bytes(w) : nullptr);
    auto* x = static_cast<T*>(qmx_alloc_bytes(int(sizeof(T) * reals)));
    auto* y = static_cast<T*>(qmx_alloc_bytes(int(sizeof(T) * reals)));
    fill(x, reals);
    for (auto _ : st) {
        // The output never overwrites x, so every iteration transforms the same input.
        K::forward(x, y, spec, work);
        benchmark::DoNotOptimize(y);
    }
    qmx_free(x), qmx_free(y), qmx_free(work);
    K::destroy(spec);
}

void BM_fftw_c64(benchmark::State& st) {
    const size_t n = size_t{1} << st.range(0);
    auto* x = fftw_alloc_complex(n);
    auto* y = fftw_alloc_complex(n);
    // FFTW_MEASURE runs trial transforms that overwrite the arrays, so the input is filled only
    // after planning.
    fftw_plan p = fftw_plan_dft_1d(int(n), x, y, FFTW_FORWARD, FFTW_MEASURE);
    fill(reinterpret_cast<double*>(x), 2 * n);
    for (auto _ : st) {
        fftw_execute(p);
        benchmark::DoNotOptimize(y);
    }
    fftw_destroy_plan(p);
    fftw_free(x), fftw_free(y);
}

void BM_fftw_r32(benchmark::State& st) {
    const size_t n = size_t{1} << st.range(0);
    float* x = fftwf_alloc_real(n);
    // A real-to-complex transform of n points yields n/2 + 1 complex bins.
    fftwf_complex* y = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan p = fftwf_plan_dft_r2c_1d(int(n), x, y, FFTW_MEASURE);
    fill(x, n);
    for (auto _ : st) {
        fftwf_execute(p);
        benchmark::DoNotOptimize(y);
    }
    fftwf_destroy_plan(p);
    fftwf_free(x), fftwf_free(y);
}

}  // namespace

BENCHMARK(BM_qmx<ComplexDouble>)->Name("BM_qmx_c64")->Arg(10)->Arg(16)->Arg(20);
BENCHMARK(BM_fftw_c64)->Arg(10)->Arg(16)->Arg(20);
BENCHMARK(BM_qmx<RealFloat>)->Name("BM_qmx_r32")->Arg(16);
BENCHMARK(BM_fftw_r32)->Arg(16);

// The build level defaults to 4 where AVX2 is present and to 0 otherwise; --level=N overrides it,
// and it is fixed before any benchmark runs and recorded in the output context.
int main(int argc, char** argv) {
    int level = qmx::avx2_supported() ? 4 : 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--level=", 8) == 0) level = std::stoi(argv[i] + 8);
    }
    // The AVX2 path is forced on only for level 4 or above.
    qmx::force_avx2(level >= 4);
    qmx::force_level(level);
    benchmark::AddCustomContext("qmx_level", std::to_string(level));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
