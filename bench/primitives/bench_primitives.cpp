// Each operation on 1M-element vectors: the five level builds, the AVX2 path
// of level 4 (where the machine has it) and the -O3 -march=native reference.
// Names: <operation>/<level0..4|avx2|reference>.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "qmx/detail/cpu_select.hpp"
#include "levels.hpp"
#include "reference.hpp"

// special.entries lists entries through QMX_ENTRY; defining that name as QMX_DECLARE_BUILDS
// declares the builds of each entry, and the undef frees the name again.
#define QMX_ENTRY QMX_DECLARE_BUILDS
#include "special.entries"
#undef QMX_ENTRY
// The scalar inverse error function is declared the same way so that its build table can serve as
// the reference.
QMX_DECLARE_BUILDS(qmx_status, qmx_erf_inv_f64_scalar, (const double* src, double* dst, int len),
                   ())

namespace {

// 2^20 = 1,048,576 elements per vector.
constexpr int kLen = 1 << 20;

// Inputs are f1, f2, d1, d2, z1, z2, c1, c2 and s1; the other vectors are outputs, and several
// operations write into d3 or f3 in turn.
struct Data {
    std::vector<float> f1, f2, f3, f4;
    std::vector<double> d1, d2, d3;
    std::vector<qmx_complex64> z1, z2, z3;
    std::vector<qmx_complex32> c1, c2, c3;
    std::vector<std::int16_t> s1;
    Data()
        : f1(kLen),
          f2(kLen),
          f3(kLen),
          f4(kLen),
          d1(kLen),
          d2(kLen),
          d3(kLen),
          z1(kLen),
          z2(kLen),
          z3(kLen),
          c1(kLen),
          c2(kLen),
          c3(kLen),
          s1(kLen) {
        for (int i = 0; i < kLen; ++i) {
            // x = 3 sin(0.001 i) + 0.5 lies in [-2.5, 3.5], so the inputs include both negative
            // and positive values.
            const double x = std::sin(i * 0.001) * 3 + 0.5;
            f1[i] = float(x), f2[i] = float(x * 0.5 + 1), d1[i] = x, d2[i] = x * 0.25 - 1;
            z1[i] = {x, -x}, z2[i] = {1 - x, x * 2}, c1[i] = {float(x), float(x * x)};
            c2[i] = {float(1 - x), float(x)};
            s1[i] = std::int16_t(i * 7919);
        }
    }
};

// The Q scale's arguments, 1 - 2c, over a cumulative c rising in even steps
// from 0 to 1: every region of the inverse error function, in order.
const std::vector<double>& q_scale_args() {
    static const std::vector<double> x = [] {
        std::vector<double> v(kLen);
        // At i = 0 this gives 1 - 1/kLen, and at the last index -1 + 1/kLen, so the argument never
        // reaches ±1 exactly.
        for (int i = 0; i < kLen; ++i) v[i] = 1.0 - 2.0 * (i + 0.5) / kLen;
        return v;
    }();
    return x;
}

// Built on its first call; main calls it before registration, so the construction is never timed.
Data& data() {
    static Data d;
    return d;
}

using Op = std::function<void()>;

// ClobberMemory after each operation keeps its writes from being optimized away, and the items
// count of iterations times kLen reports elements per second.
void run(benchmark::State& state, const Op& op) {
    for (auto _ : state) {
        op();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLen);
}

// Registers the five level builds and the AVX2 build of one entry, and its
// reference.
template <class Fn>
void add(const std::string& name, std::array<Fn, 6> builds, std::function<void(Fn)> call,
         Op reference) {
    // The sixth build is registered only where AVX2 is supported.
    const int variants = qmx::avx2_supported() ? 6 : 5;
    for (int v = 0; v < variants; ++v) {
        const std::string label = v == qmx::kAvx2Build ? "avx2" : "level" + std::to_string(v);
        Fn fn = builds[v];
        // fn and call are copied into the lambda because the benchmark runs after add has
        // returned.
        benchmark::RegisterBenchmark((name + "/" + label).c_str(), [fn, call](benchmark::State& s) {
            run(s, [&] { call(fn); });
        })->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark((name + "/reference").c_str(), [reference](benchmark::State& s) {
        run(s, reference);
    })->Unit(benchmark::kMicrosecond);
}

// The caller lambda captures nothing and reaches the inputs through data(); call_args carries its
// own parentheses, so "fn call_args" is the call itself, and the status it returns goes to
// DoNotOptimize.
#define QMX_BENCH(entry, call_args, reference_call) \
    add<decltype(&qmx::l0::entry)>(                 \
        #entry, QMX_BUILD_TABLE(entry),             \
        [](decltype(&qmx::l0::entry) fn) {          \
            Data& d = data();                       \
            benchmark::DoNotOptimize(fn call_args); \
        },                                          \
        [] {                                        \
            Data& d = data();                       \
            reference_call;                         \
        })

void register_all() {
    // Element-wise.
    QMX_BENCH(qmx_add_f32, (d.f1.data(), d.f2.data(), d.f3.data(), kLen),
              reference::add_f32(d.f1.data(), d.f2.data(), d.f3.data(), kLen));
    QMX_BENCH(qmx_add_inplace_f32, (d.f1.data(), d.f3.data(), kLen),
              reference::add_inplace_f32(d.f1.data(), d.f3.data(), kLen));
    QMX_BENCH(qmx_sub_f64, (d.d1.data(), d.d2.data(), d.d3.data(), kLen),
              reference::sub_f64(d.d1.data(), d.d2.data(), d.d3.data(), kLen));
    QMX_BENCH(qmx_mul_f64, (d.d1.data(), d.d2.data(), d.d3.data(), kLen),
              reference::mul_f64(d.d1.data(), d.d2.data(), d.d3.data(), kLen));
    QMX_BENCH(qmx_mul_const_inplace_f64, (1.0000001, d.d3.data(), kLen),
              reference::mul_const_inplace_f64(1.0000001, d.d3.data(), kLen));
    QMX_BENCH(qmx_convert_f64_f32, (d.d1.data(), d.f3.data(), kLen),
              reference::convert_f64_f32(d.d1.data(), d.f3.data(), kLen));
    QMX_BENCH(qmx_ramp_f64, (d.d3.data(), kLen, 0.5f, 0.25f),
              reference::ramp_f64(d.d3.data(), kLen, 0.5f, 0.25f));
    QMX_BENCH(qmx_square_f64, (d.d1.data(), d.d3.data(), kLen),
              reference::square_f64(d.d1.data(), d.d3.data(), kLen));
    QMX_BENCH(qmx_convert_f32_f64, (d.f1.data(), d.d3.data(), kLen),
              reference::convert_f32_f64(d.f1.data(), d.d3.data(), kLen));
    QMX_BENCH(qmx_copy_f64, (d.d1.data(), d.d3.data(), kLen),
              reference::copy_f64(d.d1.data(), d.d3.data(), kLen));
    QMX_BENCH(qmx_fill_f64, (0.5, d.d3.data(), kLen), reference::fill_f64(0.5, d.d3.data(), kLen));
    QMX_BENCH(qmx_add_c32, (d.c1.data(), d.c2.data(), d.c3.data(), kLen),
              reference::add_c32(d.c1.data(), d.c2.data(), d.c3.data(), kLen));
    QMX_BENCH(qmx_div_c64, (d.z1.data(), d.z2.data(), d.z3.data(), kLen),
              reference::div_c64(d.z1.data(), d.z2.data(), d.z3.data(), kLen));
    QMX_BENCH(qmx_from_polar_f32, (d.f1.data(), d.f2.data(), d.f3.data(), d.f4.data(), kLen),
              reference::from_polar_f32(d.f1.data(), d.f2.data(), d.f3.data(), d.f4.data(), kLen));
    QMX_BENCH(qmx_mul_c64, (d.z1.data(), d.z2.data(), d.z3.data(), kLen),
              reference::mul_c64(d.z1.data(), d.z2.data(), d.z3.data(), kLen));
    QMX_BENCH(qmx_magnitude_c32, (d.c1.data(), d.f3.data(), kLen),
              reference::magnitude_c32(d.c1.data(), d.f3.data(), kLen));
    // Statistics.
    static double r1, r2;
    static float rf, rf2;
    static int i1, i2;
    static std::int16_t r16;
    static std::int32_t r32;
    QMX_BENCH(qmx_sum_f64, (d.d1.data(), kLen, &r1),
              benchmark::DoNotOptimize(reference::sum_f64(d.d1.data(), kLen)));
    QMX_BENCH(qmx_sum_f32, (d.f1.data(), kLen, &rf, 2),
              benchmark::DoNotOptimize(reference::sum_f32(d.f1.data(), kLen)));
    QMX_BENCH(qmx_std_dev_f64, (d.d1.data(), kLen, &r1),
              benchmark::DoNotOptimize(reference::std_dev_f64(d.d1.data(), kLen)));
    QMX_BENCH(qmx_min_max_index_f64, (d.d1.data(), kLen, &r1, &i1, &r2, &i2),
              reference::min_max_index_f64(d.d1.data(), kLen, &r1, &i1, &r2, &i2));
    QMX_BENCH(qmx_min_max_f32, (d.f1.data(), kLen, &rf, &rf2),
              reference::min_max_f32(d.f1.data(), kLen, &rf, &rf2));
    QMX_BENCH(qmx_max_s16, (d.s1.data(), kLen, &r16),
              benchmark::DoNotOptimize(reference::max_s16(d.s1.data(), kLen)));
    QMX_BENCH(qmx_sum_s16_scaled, (d.s1.data(), kLen, &r32, 0),
              benchmark::DoNotOptimize(reference::sum_s16(d.s1.data(), kLen)));
    // Special functions; the reference here is the scalar evaluation of the
    // build the dispatcher picks, which the builds' lanes reproduce bit for bit.
    QMX_BENCH(qmx_erf_inv_f64, (q_scale_args().data(), d.d3.data(), kLen),
              QMX_BUILD_TABLE(qmx_erf_inv_f64_scalar)[qmx::current_build()](q_scale_args().data(),
                                                                            d.d3.data(), kLen));
}

}  // namespace

int main(int argc, char** argv) {
    // Dispatch is initialized before the inputs are built and the variants registered.
    qmx_dispatch_init();
    data();  // build the inputs before anything is timed
    q_scale_args();
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
