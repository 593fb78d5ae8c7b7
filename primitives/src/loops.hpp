// Loop templates of the element-wise and reduction entries. Included by the
// *.lvl.cpp sources, so compiled once per build; the anonymous namespace gives each its own copy, compiled with
// its own instruction set, so the linker never merges an AVX2 instantiation
// into a baseline caller.
#pragma once

#include <cstdint>

namespace {

// Reductions keep two lanes in the baseline build and eight elsewhere.
inline constexpr int kSumLanes = QMX_LEVEL == 0 ? 2 : 8;

namespace loops {

struct Add {
    template <class T>
    T operator()(T a, T b) const {
        return a + b;
    }
};
struct Sub {  // b - a: the first operand is the one subtracted
    template <class T>
    T operator()(T a, T b) const {
        return b - a;
    }
};
struct Mul {
    template <class T>
    T operator()(T a, T b) const {
        return a * b;
    }
};

template <class Op, class T>
inline void binary(const T* a, const T* b, T* d, int n) {
    for (int i = 0; i < n; ++i) d[i] = Op{}(a[i], b[i]);
}

// sd[i] = sd[i] op s[i]
template <class Op, class T>
inline void accumulate(const T* s, T* sd, int n) {
    for (int i = 0; i < n; ++i) sd[i] = Op{}(s[i], sd[i]);
}

template <class F, class S, class D>
inline void unary(const S* s, D* d, int n, F f) {
    for (int i = 0; i < n; ++i) d[i] = f(s[i]);
}

// Beyond the float range clamp to the largest finite float of that sign, so
// no finite input becomes an infinity; NaN passes.
inline float clamp_to_float(double x) {
    constexpr double top = 3.4028234663852886e38;
    return x <= -top ? -3.4028235e38f : x >= top ? 3.4028235e38f : float(x);
}

// Every element from its own index, so errors do not accumulate.
inline void ramp(double* d, int n, double offset, double slope) {
    for (int i = 0; i < n; ++i) d[i] = offset + slope * double(i);
}

struct Identity {
    double operator()(double x) const { return x; }
};
struct Square {
    double operator()(double x) const { return x * x; }
};

// Exact int16 sum: blocks of 65536 elements cannot overflow 32 bits.
inline std::int64_t sum_s16(const std::int16_t* s, int n) {
    std::int64_t total = 0;
    for (int start = 0; start < n; start += 65536) {
        const int end = n - start > 65536 ? start + 65536 : n;
        std::int32_t block = 0;
        for (int i = start; i < end; ++i) block += s[i];
        total += block;
    }
    return total;
}

inline std::int64_t sum_s32(const std::int32_t* s, int n) {
    std::int64_t total = 0;
    for (int i = 0; i < n; ++i) total += s[i];
    return total;
}

inline std::int16_t max_s16(const std::int16_t* s, int n) {
    std::int16_t m = s[0];
    for (int i = 1; i < n; ++i) m = s[i] > m ? s[i] : m;
    return m;
}

// Complex products: each part in double, rounded once to the element type.
template <class C>
inline void complex_mul(const C* a, const C* b, C* d, int n) {
    using T = decltype(C::re);
    for (int i = 0; i < n; ++i) {
        const double ar = a[i].re, ai = a[i].im, br = b[i].re, bi = b[i].im;
        d[i] = C{T(ar * br - ai * bi), T(ar * bi + ai * br)};
    }
}

// (cr sr - ci si, ci sr + cr si)
template <class C>
inline void complex_mul_const(C c, const C* s, C* d, int n) {
    using T = decltype(C::re);
    const double cr = c.re, ci = c.im;
    for (int i = 0; i < n; ++i) {
        const double sr = s[i].re, si = s[i].im;
        d[i] = C{T(cr * sr - ci * si), T(ci * sr + cr * si)};
    }
}

template <class C>
inline void complex_add_const(C c, C* sd, int n) {
    for (int i = 0; i < n; ++i) sd[i] = C{sd[i].re + c.re, sd[i].im + c.im};
}

template <class C>
inline void flip_conj(const C* s, C* d, int n) {
    for (int i = 0; i < n; ++i) d[n - 1 - i] = C{s[i].re, -s[i].im};
}

// Sum in double. Lanes == 2 is the reference order: over each group of four
// one accumulator takes elements 0 and 2, the other 1 and 3; the remaining
// elements follow one by one. Wider builds keep more independent lanes, which
// changes the result only within rounding.
template <int Lanes, class T, class F>
inline double sum(const T* s, int n, F f) {
    constexpr int group = Lanes == 2 ? 4 : Lanes;
    double acc[Lanes] = {};
    int i = 0;
    for (; i + group <= n; i += group)
        for (int j = 0; j < group; ++j) acc[j % Lanes] += f(double(s[i + j]));
    for (int w = Lanes / 2; w > 0; w /= 2)
        for (int j = 0; j < w; ++j) acc[j] += acc[j + w];
    double total = acc[0];
    for (; i < n; ++i) total += f(double(s[i]));
    return total;
}

}  // namespace loops
}  // namespace
