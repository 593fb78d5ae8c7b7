// Helpers shared by the primitives tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace qmxtest {

template <class T>
auto bits(T x) {
    using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    U u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// A quiet NaN with a recognisable payload, built from its bit pattern.
inline double nan_payload_f64() {
    const std::uint64_t u = 0x7FF8'0000'0000'1234ull;
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}
inline float nan_payload_f32() {
    const std::uint32_t u = 0x7FC0'1234u;
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr float inff = std::numeric_limits<float>::infinity();

}  // namespace qmxtest
