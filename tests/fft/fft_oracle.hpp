// Reference transforms and error measures for the FFT tests.
#pragma once

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace fft_test {

using cld = std::complex<long double>;

// Unnormalised DFT in long double: sign -1 forward, +1 inverse. Naive for
// n <= 1024, FFTW's long-double transform above.
inline std::vector<cld> dft(const std::vector<cld>& x, int sign) {
    const size_t n = x.size();
    std::vector<cld> out(n);
    if (n <= 1024) {
        const long double pi = 3.141592653589793238462643383279502884L;
        std::vector<cld> w(n);
        for (size_t k = 0; k < n; ++k) {
            const long double t = 2 * pi * (long double)k / (long double)n;
            w[k] = cld(std::cos(t), sign * std::sin(t));
        }
        for (size_t k = 0; k < n; ++k) {
            cld s = 0;
            for (size_t j = 0; j < n; ++j) s += x[j] * w[(j * k) % n];
            out[k] = s;
        }
        return out;
    }
    auto* buf = static_cast<fftwl_complex*>(fftwl_malloc(sizeof(fftwl_complex) * n));
    fftwl_plan p =
        fftwl_plan_dft_1d(int(n), buf, buf, sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
    for (size_t j = 0; j < n; ++j) buf[j][0] = x[j].real(), buf[j][1] = x[j].imag();
    fftwl_execute(p);
    for (size_t j = 0; j < n; ++j) out[j] = cld(buf[j][0], buf[j][1]);
    fftwl_destroy_plan(p);
    fftwl_free(buf);
    return out;
}

// max |got - want| / max |want| (the error relative to the data's scale)
template <class C>
long double rel_error(const std::vector<C>& got, const std::vector<cld>& want) {
    long double num = 0, den = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const cld g((long double)got[i].real(), (long double)got[i].imag());
        num = std::max(num, std::abs(g - want[i]));
        den = std::max(den, std::abs(want[i]));
    }
    return den > 0 ? num / den : num;
}

// Allowed relative error of an n-point transform in element type T.
template <class T>
long double bound(size_t n) {
    const long double eps = std::numeric_limits<T>::epsilon();
    return 8 * eps * std::max<long double>(1, std::log2((long double)n));
}

inline std::vector<double> random_reals(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> v(n);
    for (auto& x : v) x = d(g);
    return v;
}

}  // namespace fft_test
