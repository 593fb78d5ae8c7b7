// One interface over the four power-of-two FFT kinds, so each test is one
// template run for every kind.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "fft_oracle.hpp"
#include "qmx/fft.h"

namespace fft_test {

// The primary template is never defined, so only the four (element type, real) pairs specialised
// below exist, and any other pair fails to compile.
template <class T, bool Real>
struct Api;

// Each specialisation forwards to the library functions whose names end in the kind suffix K,
// passing 0 as the extra third argument to get_size, init and create. forward and inverse take
// plain T arrays and reinterpret them as DATA, so tests hold a complex transform of n points as 2n
// interleaved reals.
#define FFT_TEST_API(T, REAL, K, DATA)                                                       \
    template <>                                                                              \
    struct Api<T, REAL> {                                                                    \
        using Elem = T;                                                                      \
        using Data = DATA;                                                                   \
        static constexpr bool real = REAL;                                                   \
        static constexpr const char* name = #K;                                              \
        static qmx_status get_size(int o, int f, int* a, int* b, int* c) {                   \
            return qmx_fft_get_size_##K(o, f, 0, a, b, c);                                   \
        }                                                                                    \
        static qmx_status init(qmx_fft_spec** s, int o, int f, uint8_t* b, uint8_t* i) {     \
            return qmx_fft_init_##K(s, o, f, 0, b, i);                                       \
        }                                                                                    \
        static qmx_status create(qmx_fft_spec** s, int o, int f) {                           \
            return qmx_fft_create_##K(s, o, f, 0);                                           \
        }                                                                                    \
        static qmx_status work_size(const qmx_fft_spec* s, int* w) {                         \
            return qmx_fft_work_size_##K(s, w);                                              \
        }                                                                                    \
        static qmx_status destroy(qmx_fft_spec* s) { return qmx_fft_destroy_##K(s); }        \
        static qmx_status forward(const T* src, T* dst, const qmx_fft_spec* s, uint8_t* w) { \
            return qmx_fft_forward_##K(reinterpret_cast<const DATA*>(src),                   \
                                       reinterpret_cast<DATA*>(dst), s, w);                  \
        }                                                                                    \
        static qmx_status inverse(const T* src, T* dst, const qmx_fft_spec* s, uint8_t* w) { \
            return qmx_fft_inverse_##K(reinterpret_cast<const DATA*>(src),                   \
                                       reinterpret_cast<DATA*>(dst), s, w);                  \
        }                                                                                    \
    };

// Complex kinds pair float or double element arrays with the library's complex data types, while
// real kinds use the element type itself as DATA.
FFT_TEST_API(float, false, c32, qmx_complex32)
FFT_TEST_API(double, false, c64, qmx_complex64)
FFT_TEST_API(float, true, r32, float)
FFT_TEST_API(double, true, r64, double)
#undef FFT_TEST_API

// The four kinds, for typed test suites.
using AllKinds =
    ::testing::Types<Api<float, false>, Api<double, false>, Api<float, true>, Api<double, true>>;

// Reals per transform of n points: 2n complex parts or n real samples.
template <class A>
size_t reals(size_t n) {
    // For example, n = 8 gives 8 for r32 and r64, and 16 for c32 and c64.
    return A::real ? n : 2 * n;
}

// The full complex spectrum a packed real spectrum stands for.
template <class T>
std::vector<cld> unpack(const std::vector<T>& p) {
    // In the packed layout, p[0] holds the DC term, p[1] holds the term at n/2, and p[2k], p[2k+1]
    // hold the real and imaginary parts of term k for 0 < k < n/2. n must be at least 1.
    const size_t n = p.size();
    std::vector<cld> x(n);
    x[0] = p[0];
    // With one point the spectrum is only the DC value, and p[1] does not exist.
    if (n == 1) return x;
    x[n / 2] = p[1];
    // The upper half comes from the conjugate symmetry of a real signal's spectrum. For n = 4, p =
    // {X0, X2, Re X1, Im X1} gives x = {X0, X1, X2, conj X1}. For n = 2 the loop does not run.
    for (size_t k = 1; k < n / 2; ++k) {
        x[k] = cld(p[2 * k], p[2 * k + 1]);
        x[n - k] = std::conj(x[k]);
    }
    return x;
}

// Complex view of a transform's data (complex kinds) or the full spectrum of
// a packed real one (spectrum == true) / the real samples.
template <class A>
std::vector<cld> as_complex(const std::vector<typename A::Elem>& v, bool spectrum) {
    // Real sample data is widened to complex with zero imaginary parts. Complex kinds ignore
    // spectrum and pair interleaved values, so 2n reals give n points.
    if (A::real && spectrum) return unpack(v);
    std::vector<cld> x(A::real ? v.size() : v.size() / 2);
    for (size_t i = 0; i < x.size(); ++i) x[i] = A::real ? cld(v[i]) : cld(v[2 * i], v[2 * i + 1]);
    return x;
}

}  // namespace fft_test
