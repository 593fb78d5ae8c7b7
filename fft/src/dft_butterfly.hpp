// Complex values and the butterflies of the mixed-radix, direct and real
// transforms. Header-only: every processor build compiles its own copy.
#pragma once

#include "qmx/detail/build.hpp"

#include <cstdint>

#include "direction.hpp"

namespace qmx::dft::inline QMX_BUILD {

template <class T>
struct Cx {
    T re, im;
};
template <class T>
inline Cx<T> operator+(Cx<T> a, Cx<T> b) {
    return {a.re + b.re, a.im + b.im};
}
template <class T>
inline Cx<T> operator-(Cx<T> a, Cx<T> b) {
    return {a.re - b.re, a.im - b.im};
}
template <class T>
inline Cx<T> operator*(T s, Cx<T> a) {
    return {s * a.re, s * a.im};
}

template <class T>
inline Cx<T> load(const T* p, std::int64_t k) {
    return {p[2 * k], p[2 * k + 1]};
}
template <class T>
inline void store(T* p, std::int64_t k, Cx<T> v) {
    p[2 * k] = v.re;
    p[2 * k + 1] = v.im;
}

// a times the twiddle w (forward) or its conjugate (inverse).
template <Direction Dir, class T>
inline Cx<T> twiddle(Cx<T> a, Cx<T> w) {
    if constexpr (Dir == Direction::forward)
        return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
    else
        return {a.re * w.re + a.im * w.im, a.im * w.re - a.re * w.im};
}

// i x forward, -i x inverse: the terms whose sign the direction flips.
template <Direction Dir, class T>
inline Cx<T> rot(Cx<T> x) {
    if constexpr (Dir == Direction::forward)
        return {-x.im, x.re};
    else
        return {x.im, -x.re};
}

// Roots exp(-2 pi i t / r) as (u, v) = (cos, -sin): constants for the
// unrolled radices 3 and 5, a table for any other odd radix (R = 0).
template <class T, int R>
struct Roots {
    static constexpr T k3 = T(-0.8660254037844386);
    static constexpr T c1 = T(0.30901699437494745), c2 = T(-0.8090169943749473);
    static constexpr T s1 = T(-0.9510565162951535), s2 = T(-0.5877852522924732);
    static constexpr int r = R;
    constexpr T u(int t) const {
        if constexpr (R == 3)
            return T(-0.5);
        else
            return (t == 1 || t == 4) ? c1 : c2;
    }
    constexpr T v(int t) const {
        if constexpr (R == 3)
            return t == 1 ? k3 : -k3;
        else
            return t == 1 ? s1 : t == 2 ? s2 : t == 3 ? -s2 : -s1;
    }
};
template <class T>
struct Roots<T, 0> {
    const T* table;
    int r;
    T u(int t) const { return table[2 * t]; }
    T v(int t) const { return table[2 * t + 1]; }
};

// Odd r-point DFT of complex values from the symmetric pairs
// P_p = A_p + A_(r-p), M_p = A_p - A_(r-p) (p = 1..(r-1)/2, at P[p-1], M[p-1]).
// emit(q, X_q) for q = 0..r-1.
template <Direction Dir, class T, class Rt, class Emit>
inline void odd_butterfly(const Rt& rt, Cx<T> a0, const Cx<T>* P, const Cx<T>* M, Emit&& emit) {
    const int r = rt.r, h = (r - 1) / 2;
    Cx<T> x0 = a0;
    for (int p = 0; p < h; ++p) x0 = x0 + P[p];
    emit(0, x0);
    for (int q = 1; q <= h; ++q) {
        Cx<T> e = a0, f{T(0), T(0)};
        for (int p = 1, t = q; p <= h; ++p) {
            e = e + rt.u(t) * P[p - 1];
            f = f + rt.v(t) * M[p - 1];
            if ((t += q) >= r) t -= r;
        }
        const Cx<T> i_f = rot<Dir>(f);
        emit(q, e + i_f);
        emit(r - q, e - i_f);
    }
}

// Real odd r-point forward DFT from real pairs P_p = x_p + x_(r-p),
// M_p = x_p - x_(r-p): emit(0, X_0, 0) and emit(q, Re X_q, Im X_q), q <= (r-1)/2.
template <class T, class Rt, class Emit>
inline void real_odd_forward(const Rt& rt, T x0, const T* P, const T* M, Emit&& emit) {
    const int r = rt.r, h = (r - 1) / 2;
    T s = x0;
    for (int p = 0; p < h; ++p) s += P[p];
    emit(0, s, T(0));
    for (int q = 1; q <= h; ++q) {
        T re = x0, im = T(0);
        for (int p = 1, t = q; p <= h; ++p) {
            re += rt.u(t) * P[p - 1];
            im += rt.v(t) * M[p - 1];
            if ((t += q) >= r) t -= r;
        }
        emit(q, re, im);
    }
}

// Real odd r-point inverse DFT (unnormalised) of the Hermitian spectrum
// X_0, X_1..X_h given as U_p = 2 Re X_p, V_p = 2 Im X_p: emit(t, x_t).
template <class T, class Rt, class Emit>
inline void real_odd_inverse(const Rt& rt, T x0, const T* U, const T* V, Emit&& emit) {
    const int r = rt.r, h = (r - 1) / 2;
    T s = x0;
    for (int p = 0; p < h; ++p) s += U[p];
    emit(0, s);
    for (int t = 1; t <= h; ++t) {
        T d = x0, e = T(0);
        for (int p = 1, k = t; p <= h; ++p) {
            d += rt.u(k) * U[p - 1];
            e += rt.v(k) * V[p - 1];
            if ((k += t) >= r) k -= r;
        }
        emit(t, d + e);
        emit(r - t, d - e);
    }
}

}  // namespace qmx::dft::inline QMX_BUILD
