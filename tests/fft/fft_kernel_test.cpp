// Straight-line power-of-two kernels, through the per-order tables. Each is
// a linear map, so unit impulses at every input position check it fully
// against the long-double DFT; then in place, scaled variants and the
// order-6 half-length entries.
#include <gtest/gtest.h>

#include <cstring>

#include "fft_api.hpp"
#include "kernel_tables.hpp"
#include "kernels_pow2.hpp"

using namespace fft_test;

namespace {

// Kernel of one flavour as a map on reals: complex kinds read/write 2n reals.
template <class T>
struct Flavour {
    // Only failure messages use name. With real set, a transform of length n reads and writes n
    // reals; otherwise it reads and writes 2n interleaved reals. With inverse set, the reference
    // uses DFT sign +1.
    const char* name;
    bool real, inverse;
    // Both pointers take the order m, which indexes the kernel tables, not the length.
    void (*plain)(const T*, T*, int m);
    void (*scaled)(const T*, T*, T, int m);
};

// Captureless lambdas convert to plain function pointers, so the table is reached through the
// Table type, not a captured variable. The reinterpret_casts view the interleaved reals as
// elements of R. For the real kinds R is S, so the casts change nothing.
template <class Table, class R, class S>
Flavour<S> flavour(const char* name, bool real, bool inverse) {
    Flavour<S> f{name, real, inverse, nullptr, nullptr};
    f.plain = [](const S* s, S* d, int m) {
        Table::get().plain[m](reinterpret_cast<const R*>(s), reinterpret_cast<R*>(d));
    };
    f.scaled = [](const S* s, S* d, S k, int m) {
        Table::get().scaled[m](reinterpret_cast<const R*>(s), reinterpret_cast<R*>(d), k);
    };
    return f;
}

// Each table gets a type with a static get, so flavour can name it as a template argument.
#define TABLE(NAME)                                                           \
    struct NAME##_t {                                                         \
        static const auto& get() { return qmx::qmx_fft_kernel_table_##NAME; } \
    };
TABLE(forward_c64)
TABLE(inverse_c64)
TABLE(forward_c32) TABLE(inverse_c32) TABLE(forward_r64) TABLE(inverse_r64) TABLE(forward_r32)
    TABLE(inverse_r32)
#undef TABLE

        template <class T>
        std::vector<Flavour<T>> flavours();
template <>
std::vector<Flavour<double>> flavours() {
    return {flavour<forward_c64_t, qmx_complex64, double>("forward c64", false, false),
            flavour<inverse_c64_t, qmx_complex64, double>("inverse c64", false, true),
            flavour<forward_r64_t, double, double>("forward r64", true, false),
            flavour<inverse_r64_t, double, double>("inverse r64", true, true)};
}
template <>
std::vector<Flavour<float>> flavours() {
    return {flavour<forward_c32_t, qmx_complex32, float>("forward c32", false, false),
            flavour<inverse_c32_t, qmx_complex32, float>("inverse c32", false, true),
            flavour<forward_r32_t, float, float>("forward r32", true, false),
            flavour<inverse_r32_t, float, float>("inverse r32", true, true)};
}

// Expected output (as reals in the kernel's layout) for input reals x.
template <class T>
std::vector<long double> expected(const Flavour<T>& f, const std::vector<T>& x) {
    // Transform length: one real per point for real kinds, two for complex kinds.
    const size_t n = f.real ? x.size() : x.size() / 2;
    std::vector<cld> in(n);
    // A real inverse takes the packed spectrum, so unpack builds the complex input instead of
    // reading it point by point.
    if (f.real && f.inverse) {
        in = unpack(x);
    } else {
        for (size_t i = 0; i < n; ++i) in[i] = f.real ? cld(x[i]) : cld(x[2 * i], x[2 * i + 1]);
    }
    const auto X = dft(in, f.inverse ? +1 : -1);
    std::vector<long double> out;
    if (!f.real) {
        // Complex output is interleaved as re, im per bin, matching the kernel's memory layout.
        for (auto v : X) out.push_back(v.real()), out.push_back(v.imag());
    } else if (f.inverse) {
        for (auto v : X) out.push_back(v.real());
    } else {
        // Packed real forward layout: X0, then X(n/2), then re/im pairs for k = 1..n/2-1. For n=8
        // that is X0, X4, re1, im1, re2, im2, re3, im3, which is 8 reals. For n=1 only X0 is
        // written.
        out.push_back(X[0].real());
        if (n > 1) out.push_back(X[n / 2].real());
        for (size_t k = 1; k < n / 2; ++k) out.push_back(X[k].real()), out.push_back(X[k].imag());
    }
    return out;
}

template <class T>
void check_all() {
    // Every impulse response has entries of magnitude at most 1, so an absolute tolerance of 4 eps
    // acts as a relative one.
    const long double eps = std::numeric_limits<T>::epsilon();
    for (const auto& f : flavours<T>()) {
        for (int m = 0; m <= 5; ++m) {
            // For example, m=5 complex gives 2<<5 = 64 reals, and m=5 real gives 32.
            const size_t count = (f.real ? 1 : 2) << m;
            // A unit impulse at each position produces one column of the linear map, so together
            // they test it completely.
            for (size_t pos = 0; pos < count; ++pos) {
                std::vector<T> x(count, T(0)), y(count), z(count), s(count);
                x[pos] = T(1);
                f.plain(x.data(), y.data(), m);
                const auto want = expected(f, x);
                for (size_t i = 0; i < count; ++i)
                    EXPECT_NEAR(double(y[i]), double(want[i]), double(4 * eps))
                        << f.name << " n=" << (1 << m) << " impulse " << pos << " out " << i;
                // In place must reproduce the out-of-place result bit for bit, not just within
                // tolerance.
                z = x;
                f.plain(z.data(), z.data(), m);
                EXPECT_EQ(0, std::memcmp(y.data(), z.data(), count * sizeof(T)))
                    << f.name << " in place, n=" << (1 << m);
                const T k = T(0.375);  // exact: scaled equals k times plain up to rounding
                f.scaled(x.data(), s.data(), k, m);
                for (size_t i = 0; i < count; ++i)
                    EXPECT_NEAR(double(s[i]), double(k * y[i]), double(4 * eps))
                        << f.name << " scaled, n=" << (1 << m);
                // The scaled kernel in place must also match its own out-of-place bits exactly.
                z = x;
                f.scaled(z.data(), z.data(), k, m);
                EXPECT_EQ(0, std::memcmp(s.data(), z.data(), count * sizeof(T)));
            }
        }
    }
}

}  // namespace

TEST(FftKernels, ImpulsesInPlaceAndScaledDouble) { check_all<double>(); }
TEST(FftKernels, ImpulsesInPlaceAndScaledFloat) { check_all<float>(); }

// The real tables carry the 32-point complex kernels of their precision and
// direction for the order-6 real transform; lengths 1 and 2 are shared by
// both directions.
TEST(FftKernels, TableWiring) {
    using namespace qmx;
    // The order-6 real transform is built on the 32-point complex kernel, which sits at index 5 of
    // the real table.
    EXPECT_EQ(qmx_fft_kernel_table_forward_r64.complex_plain[5], &qmx_dft_kernel_forward_c64_n32);
    EXPECT_EQ(qmx_fft_kernel_table_inverse_r32.complex_scaled[5],
              &qmx_dft_kernel_inverse_c32_n32_scaled);
    // Order 1 is length 2, whose DFT has no sign-dependent twiddle, so both directions can share
    // one entry.
    EXPECT_EQ(qmx_fft_kernel_table_forward_c64.plain[1], qmx_fft_kernel_table_inverse_c64.plain[1]);
    EXPECT_EQ(qmx_fft_kernel_table_forward_r32.scaled[0], &qmx_dft_kernel_r32_n1_scaled);
    // The quarter-sine table holds sin(2πk/1024) for k = 0..256: 0 at the start and exactly 1 at
    // k=256, a quarter period.
    EXPECT_EQ(qmx_quarter_sine_f64[0], 0.0);
    EXPECT_EQ(qmx_quarter_sine_f32[256], 1.0f);
    for (int k = 0; k <= 256; ++k)
        EXPECT_NEAR(qmx_quarter_sine_f64[k], std::sin(2 * M_PI * k / 1024), 3e-16);
}
