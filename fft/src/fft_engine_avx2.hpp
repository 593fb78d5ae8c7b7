// Vector operations of the complex engine for the AVX2 build: the twiddled radix-4 stages and the
// radix-2 passes run several complex values per register. Every value is
// formed with the operations of ScalarOps in the same order (products, then
// addsub; negation by sign flips), so results equal the scalar build's.
// No FMA: contraction would change the last bits.
#pragma once

#ifndef QMX_AVX2
#error "the AVX2 build only"
#endif

#include <immintrin.h>

#include "fft_engine.hpp"

namespace qmx::fft::inline QMX_BUILD {
namespace {

struct V64 {
    using R = __m256d;
    static constexpr int kWidth = 2;  // complex values per register
    static R load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, R v) { _mm256_storeu_pd(p, v); }
    static R add(R a, R b) { return _mm256_add_pd(a, b); }
    static R sub(R a, R b) { return _mm256_sub_pd(a, b); }
    static R mul(R a, R b) { return _mm256_mul_pd(a, b); }
    static R addsub(R a, R b) { return _mm256_addsub_pd(a, b); }
    static R dup_re(R w) { return _mm256_movedup_pd(w); }
    static R dup_im(R w) { return _mm256_permute_pd(w, 0xF); }
    static R swap(R z) { return _mm256_permute_pd(z, 0x5); }
    static R flip_im(R z) { return _mm256_xor_pd(z, _mm256_setr_pd(0.0, -0.0, 0.0, -0.0)); }
    static R flip_re(R z) { return _mm256_xor_pd(z, _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0)); }
    static R neg(R z) { return _mm256_xor_pd(z, _mm256_set1_pd(-0.0)); }
    // complex value k of the register from b when bit k of mask is set
    template <int mask>
    static R pick(R a, R b) {
        return _mm256_blend_pd(a, b, (mask & 1 ? 0x3 : 0) | (mask & 2 ? 0xC : 0));
    }
    // complex values at p, p + step, ... (step in doubles)
    static R gather(const double* p, int64_t step) {
        if (step == 2) return load(p);
        return _mm256_set_m128d(_mm_loadu_pd(p + step), _mm_loadu_pd(p));
    }
};

struct V32 {
    using R = __m256;
    static constexpr int kWidth = 4;
    static R load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, R v) { _mm256_storeu_ps(p, v); }
    static R add(R a, R b) { return _mm256_add_ps(a, b); }
    static R sub(R a, R b) { return _mm256_sub_ps(a, b); }
    static R mul(R a, R b) { return _mm256_mul_ps(a, b); }
    static R addsub(R a, R b) { return _mm256_addsub_ps(a, b); }
    static R dup_re(R w) { return _mm256_moveldup_ps(w); }
    static R dup_im(R w) { return _mm256_movehdup_ps(w); }
    static R swap(R z) { return _mm256_permute_ps(z, 0xB1); }
    static R flip_im(R z) {
        return _mm256_xor_ps(z, _mm256_setr_ps(0.f, -0.f, 0.f, -0.f, 0.f, -0.f, 0.f, -0.f));
    }
    static R flip_re(R z) {
        return _mm256_xor_ps(z, _mm256_setr_ps(-0.f, 0.f, -0.f, 0.f, -0.f, 0.f, -0.f, 0.f));
    }
    static R neg(R z) { return _mm256_xor_ps(z, _mm256_set1_ps(-0.f)); }
    template <int mask>
    static R pick(R a, R b) {
        return _mm256_blend_ps(a, b,
                               (mask & 1 ? 0x3 : 0) | (mask & 2 ? 0xC : 0) | (mask & 4 ? 0x30 : 0) |
                                   (mask & 8 ? 0xC0 : 0));
    }
    // two complex floats from anywhere (the __m64 moves may alias floats)
    static __m128 pair(const float* a, const float* b) {
        const __m128 z = _mm_setzero_ps();
        return _mm_loadh_pi(_mm_loadl_pi(z, reinterpret_cast<const __m64*>(a)),
                            reinterpret_cast<const __m64*>(b));
    }
    static R gather(const float* p, int64_t step) {
        if (step == 2) return load(p);
        return _mm256_set_m128(pair(p + 2 * step, p + 3 * step), pair(p, p + step));
    }
};

template <class T>
using VecOf = std::conditional_t<sizeof(T) == sizeof(float), V32, V64>;

// z * w, or z * conj(w) for the inverse, as ScalarOps' cmul forms it.
template <class V, Direction Dir>
inline typename V::R vmul(typename V::R z, typename V::R w) {
    const auto t1 = V::mul(z, V::dup_re(w));
    auto wi = V::dup_im(w);
    if constexpr (Dir == Direction::inverse) wi = V::neg(wi);
    return V::addsub(t1, V::mul(V::swap(z), wi));
}

// -i z (forward) or +i z (inverse)
template <class V, Direction Dir>
inline typename V::R vrot(typename V::R z) {
    return Dir == Direction::inverse ? V::flip_re(V::swap(z)) : V::flip_im(V::swap(z));
}

// Untwiddled first stage and the odd orders' radix-2 stage per precision.
template <Direction Dir>
void first_stage64(double* x, int64_t n) {
    using V = V64;
    for (int64_t g = 0; g < n; g += 4) {
        double* p = x + 2 * g;
        const auto p0 = V::load(p), p1 = V::load(p + 4);
        const auto lo = _mm256_permute2f128_pd(p0, p1, 0x20);  // x0, x2
        const auto hi = _mm256_permute2f128_pd(p0, p1, 0x31);  // x1, x3
        const auto s = V::add(lo, hi), d = V::sub(lo, hi);     // (a, c), (b, d)
        const auto ab = _mm256_permute2f128_pd(s, d, 0x20);
        auto cd = _mm256_permute2f128_pd(s, d, 0x31);
        cd = V::pick<2>(cd, vrot<V, Dir>(cd));  // c, rot d
        V::store(p, V::add(ab, cd));
        V::store(p + 4, V::sub(ab, cd));
    }
}

template <Direction Dir>
void first_stage32(float* x, int64_t n) {
    using V = V32;
    for (int64_t g = 0; g < n; g += 4) {
        float* p = x + 2 * g;
        const auto v = V::load(p);                          // x0 x1 | x2 x3
        const auto sw = _mm256_permute_ps(v, 0x4E);         // x1 x0 | x3 x2
        const auto s = V::add(v, sw), d = V::sub(v, sw);    // a a c c, b -b d -d
        const auto dd = _mm256_permute_ps(d, 0x44);         // b b d d
        auto u = V::pick<0xA>(s, dd);                       // a b | c d
        u = V::pick<0x8>(u, vrot<V, Dir>(u));               // a b | c rot d
        const auto h = _mm256_permute2f128_ps(u, u, 0x01);  // c rot d | a b
        V::store(p, V::pick<0xC>(V::add(u, h), V::sub(h, u)));
    }
}

template <class V, Direction Dir, class T>
void radix2_stage_vec(T* x, int64_t n, T c) {
    // v_j x[j + 4]: j = 0 as is, j = 2 rotated, j = 1 and 3 full products
    const T wv[8] = {c, -c, c, -c, -c, -c, -c, -c};
    for (int64_t g = 0; g < n; g += 8) {
        T* p = x + 2 * g;
        if constexpr (V::kWidth == 2) {
            const auto w1 = V::load(wv), w3 = V::load(wv + 4);
            const auto z01 = V::load(p + 8), z23 = V::load(p + 12);
            const auto v01 = V::template pick<2>(z01, vmul<V, Dir>(z01, w1));
            const auto v23 = V::template pick<2>(vrot<V, Dir>(z23), vmul<V, Dir>(z23, w3));
            const auto u01 = V::load(p), u23 = V::load(p + 4);
            V::store(p, V::add(u01, v01));
            V::store(p + 4, V::add(u23, v23));
            V::store(p + 8, V::sub(u01, v01));
            V::store(p + 12, V::sub(u23, v23));
        } else {
            const auto w = V::load(wv);
            const auto z = V::load(p + 8);
            auto v = V::template pick<0xA>(z, vmul<V, Dir>(z, w));
            v = V::template pick<0x4>(v, vrot<V, Dir>(z));
            const auto u = V::load(p);
            V::store(p, V::add(u, v));
            V::store(p + 8, V::sub(u, v));
        }
    }
}

struct Avx2Ops {
    static constexpr bool kTiledBitReversal = true;  // large orders only
    static constexpr bool kFusedOuter = true;

    template <class T>
    static void transpose2(const T* s_lo, const T* s_hi, T* d_lo, T* d_hi) {
        if constexpr (sizeof(T) == sizeof(double)) {
            const auto lo = _mm256_loadu_pd(s_lo), hi = _mm256_loadu_pd(s_hi);
            _mm256_storeu_pd(d_lo, _mm256_permute2f128_pd(lo, hi, 0x20));
            _mm256_storeu_pd(d_hi, _mm256_permute2f128_pd(lo, hi, 0x31));
        } else {
            const auto lo = _mm_castps_pd(_mm_loadu_ps(s_lo));
            const auto hi = _mm_castps_pd(_mm_loadu_ps(s_hi));
            _mm_storeu_ps(d_lo, _mm_castpd_ps(_mm_unpacklo_pd(lo, hi)));
            _mm_storeu_ps(d_hi, _mm_castpd_ps(_mm_unpackhi_pd(lo, hi)));
        }
    }

    // Row j of the outer gather: columns u0..u0+3 times their twiddles, into
    // the four work rows.
    template <class T, Direction Dir>
    static void gather_row(const T* src, const T* w, int64_t a, int64_t j, T* work) {
        using V = VecOf<T>;
        if constexpr (V::kWidth == 2) {
            const auto p01 = vmul<V, Dir>(V::load(src), V::load(w));
            const auto p23 = vmul<V, Dir>(V::load(src + 4), V::load(w + 4));
            _mm_storeu_pd(work + 2 * j, _mm256_castpd256_pd128(p01));
            _mm_storeu_pd(work + 2 * (a + j), _mm256_extractf128_pd(p01, 1));
            _mm_storeu_pd(work + 2 * (2 * a + j), _mm256_castpd256_pd128(p23));
            _mm_storeu_pd(work + 2 * (3 * a + j), _mm256_extractf128_pd(p23, 1));
        } else {
            const auto p = vmul<V, Dir>(V::load(src), V::load(w));
            const auto lo = _mm256_castps256_ps128(p), hi = _mm256_extractf128_ps(p, 1);
            auto at = [work](int64_t k) { return reinterpret_cast<__m64*>(work + 2 * k); };
            _mm_storel_pi(at(j), lo);
            _mm_storeh_pi(at(a + j), lo);
            _mm_storel_pi(at(2 * a + j), hi);
            _mm_storeh_pi(at(3 * a + j), hi);
        }
    }

    template <class T>
    static void scatter_row(T* dst, int64_t a, int64_t v, const T* work) {
        if constexpr (sizeof(T) == sizeof(double)) {
            const auto lo =
                _mm256_set_m128d(_mm_loadu_pd(work + 2 * (a + v)), _mm_loadu_pd(work + 2 * v));
            const auto hi = _mm256_set_m128d(_mm_loadu_pd(work + 2 * (3 * a + v)),
                                             _mm_loadu_pd(work + 2 * (2 * a + v)));
            _mm256_storeu_pd(dst, lo);
            _mm256_storeu_pd(dst + 4, hi);
        } else {
            const float* w = work + 2 * v;
            _mm256_storeu_ps(
                dst, _mm256_set_m128(V32::pair(w + 4 * a, w + 6 * a), V32::pair(w, w + 2 * a)));
        }
    }

    template <class T, Direction Dir>
    static void outer_gather(const T* x, int64_t n1, int64_t a, const T* tws, T* work) {
        for (int64_t j = 0; j < a; ++j) gather_row<T, Dir>(x + 2 * j * n1, tws + 8 * j, a, j, work);
    }

    template <class T>
    static void outer_scatter(T* x, int64_t n1, int64_t a, const T* work) {
        // Last rows first: rows a power of two apart share a few cache sets,
        // so only the rows the gather touched last are still cached.
        for (int64_t v = a - 1; v >= 0; --v) scatter_row(x + 2 * v * n1, a, v, work);
    }

    // The scatter of four columns from done and, unless next is null, the
    // gather of the four after them into next, one row at a time: each row
    // is fetched once for both. Successive calls alternate the direction
    // (up), so they start on the rows the previous one left in cache.
    template <class T, Direction Dir>
    static void outer_scatter_gather(T* x, int64_t n1, int64_t a, const T* done, const T* tws,
                                     T* next, bool up) {
        for (int64_t i = 0; i < a; ++i) {
            const int64_t v = up ? i : a - 1 - i;
            T* row = x + 2 * v * n1;
            scatter_row(row, a, v, done);
            if (next) gather_row<T, Dir>(row + 8, tws + 8 * v, a, v, next);
        }
    }

    template <class T, Direction Dir>
    static void first_stage(T* x, int64_t n) {
        if constexpr (sizeof(T) == sizeof(double)) {
            first_stage64<Dir>(x, n);
        } else {
            first_stage32<Dir>(x, n);
        }
    }

    template <class T, Direction Dir>
    static void radix2_stage(T* x, int64_t n, T c) {
        radix2_stage_vec<VecOf<T>, Dir>(x, n, c);
    }

    template <class T, Direction Dir>
    static void radix4_stage(T* x, int64_t n, int64_t L, const T* tw) {
        using V = VecOf<T>;
        constexpr int W = V::kWidth;
        if (L < W) return ScalarOps::radix4_stage<T, Dir>(x, n, L, tw);
        const int64_t stride = n / (4 * L), step = 6 * stride;
        // j outer: each twiddle triple is loaded once for all groups (n <= 1024
        // points, so the strided walk stays in L1)
        for (int64_t j = 0; j < L; j += W) {
            typename V::R w1, w2, w3;
            twiddles<T>(tw + 6 * j * stride, step, w1, w2, w3);
            for (int64_t g = 0; g < n; g += 4 * L) {
                T* b0 = x + 2 * (g + j);
                T* b1 = b0 + 2 * L;
                T* b2 = b1 + 2 * L;
                T* b3 = b2 + 2 * L;
                const auto p1 = vmul<V, Dir>(V::load(b1), w2);
                const auto p2 = vmul<V, Dir>(V::load(b2), w1);
                const auto p3 = vmul<V, Dir>(V::load(b3), w3);
                const auto x0 = V::load(b0);
                const auto a = V::add(x0, p1), b = V::sub(x0, p1);
                const auto c = V::add(p2, p3), d = vrot<V, Dir>(V::sub(p2, p3));
                V::store(b0, V::add(a, c));
                V::store(b1, V::add(b, d));
                V::store(b2, V::sub(a, c));
                V::store(b3, V::sub(b, d));
            }
        }
    }

    // (w^j, w^2j, w^3j) for W consecutive j, entries `step` reals apart
    template <class T>
    static void twiddles(const T* w, int64_t step, typename VecOf<T>::R& w1,
                         typename VecOf<T>::R& w2, typename VecOf<T>::R& w3) {
        using V = VecOf<T>;
        if constexpr (V::kWidth == 2) {
            const auto a = _mm256_loadu_pd(w), c = _mm256_loadu_pd(w + step);
            w1 = _mm256_permute2f128_pd(a, c, 0x20);
            w2 = _mm256_permute2f128_pd(a, c, 0x31);
            w3 = _mm256_set_m128d(_mm_loadu_pd(w + step + 4), _mm_loadu_pd(w + 4));
        } else {
            w1 = V::gather(w, step);
            w2 = V::gather(w + 2, step);
            w3 = V::gather(w + 4, step);
        }
    }

    template <class T, Direction Dir>
    static void pass_chunk(T* x, int64_t N, int64_t L, int64_t j0, int64_t j1, bool upper,
                           const T* tw, int64_t stride) {
        using V = VecOf<T>;
        constexpr int W = V::kWidth;
        if ((j1 - j0) % W != 0)
            return ScalarOps::pass_chunk<T, Dir>(x, N, L, j0, j1, upper, tw, stride);
        const int64_t base = upper ? L / 2 : 0;
        for (int64_t g = 0; g < N; g += 2 * L) {
            T* a = x + 2 * g;
            T* b = a + 2 * L;
            for (int64_t j = j0; j < j1; j += W) {
                auto w = V::gather(tw + 2 * (j - base) * stride, 2 * stride);
                if (upper) w = V::flip_im(V::swap(w));  // (wi, -wr) = -i w
                const auto p = vmul<V, Dir>(V::load(b + 2 * j), w);
                const auto av = V::load(a + 2 * j);
                V::store(a + 2 * j, V::add(av, p));
                V::store(b + 2 * j, V::sub(av, p));
            }
        }
    }
};

// Bins k = 1 .. 2 ((N/2 - 1) / 2) of the real forward recombination, two at
// a time in double precision with the scalar code's operations; returns the
// first bin left for the scalar loop.
inline int64_t forward_postprocess_f32(float* x, int64_t N, const float* table) {
    const __m256d conj = _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
    int64_t k = 1;
    for (; k + 1 < N / 2; k += 2) {
        float* pa = x + 2 * k;
        float* pb = x + 2 * (N - k - 1);  // bins N-k-1, N-k
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(pa));
        const __m256d b = _mm256_permute2f128_pd(_mm256_cvtps_pd(_mm_loadu_ps(pb)),
                                                 _mm256_cvtps_pd(_mm_loadu_ps(pb)), 0x01);
        const __m256d pq = _mm256_cvtps_pd(_mm_loadu_ps(table + 2 * k));
        const __m256d uv = _mm256_blend_pd(_mm256_sub_pd(a, b), _mm256_add_pd(a, b), 0xA);
        const __m256d qp = _mm256_permute_pd(pq, 0x5);
        const __m256d t1 = _mm256_mul_pd(uv, qp);                          // u q, v p
        const __m256d t2 = _mm256_mul_pd(_mm256_permute_pd(uv, 0x5), qp);  // v q, u p
        const __m256d gh = _mm256_blend_pd(_mm256_hadd_pd(t1, t1), _mm256_hsub_pd(t2, t2), 0xA);
        const __m256d xk = _mm256_add_pd(_mm256_xor_pd(b, conj), gh);  // br + g, h - bi
        const __m256d xn = _mm256_add_pd(_mm256_xor_pd(a, conj),       // ar - g, h - ai
                                         _mm256_xor_pd(gh, _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0)));
        _mm_storeu_ps(pa, _mm256_cvtpd_ps(xk));
        _mm_storeu_ps(pb, _mm256_cvtpd_ps(_mm256_permute2f128_pd(xn, xn, 0x01)));
    }
    return k;
}

}  // namespace
}  // namespace qmx::fft::inline QMX_BUILD
