// Checks shared by the fast and the long transform tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fft_api.hpp"

namespace fft_test {

// Expected scale of one direction for a flag.
inline long double flag_scale(int flag, bool inverse, size_t n) {
    switch (flag) {
        case qmx_scale_forward: return inverse ? 1 : 1.0L / n;
        case qmx_scale_inverse: return inverse ? 1.0L / n : 1;
        case qmx_scale_symmetric: return 1 / std::sqrt((long double)n);
        default: return 1;
    }
}

// One transform of order m against the long-double oracle; returns the
// output for further comparisons.
template <class A>
std::vector<typename A::Elem> check_against_oracle(int m, int flag, bool inverse, uint32_t seed) {
    using T = typename A::Elem;
    const size_t n = size_t{1} << m;
    qmx_fft_spec* spec = nullptr;
    EXPECT_EQ(A::create(&spec, m, flag), qmxStsNoErr);
    if (!spec) return {};
    const auto r = random_reals(reals<A>(n), seed);
    std::vector<T> in(r.begin(), r.end()), out(in.size());
    const auto st = inverse ? A::inverse(in.data(), out.data(), spec, nullptr)
                            : A::forward(in.data(), out.data(), spec, nullptr);
    EXPECT_EQ(st, qmxStsNoErr);
    auto want = dft(as_complex<A>(in, inverse), inverse ? +1 : -1);
    const long double s = flag_scale(flag, inverse, n);
    for (auto& w : want) w *= s;
    const auto got = as_complex<A>(out, !inverse);
    EXPECT_LE(rel_error(got, want), bound<T>(n))
        << A::name << " order " << m << " flag " << flag << (inverse ? " inverse" : " forward");
    A::destroy(spec);
    return out;
}

}  // namespace fft_test
