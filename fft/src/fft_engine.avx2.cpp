// AVX2 build of the complex engine: the twiddled radix-4 stages and the
// radix-2 passes run several complex values per register. Every value is
// formed with the operations of ScalarOps in the same order (products, then
// addsub; negation by sign flips), so results equal the scalar build's.
// No FMA: contraction would change the last bits.
#include <immintrin.h>

#define QMX_FFT_ISA isa_avx2
#include "fft_engine.hpp"

namespace qmx::fft {
namespace {

// Two complex doubles per register as (re, im, re, im); each helper acts per complex value as
// ScalarOps does on one.
struct V64 {
    using R = __m256d;
    static constexpr int kWidth = 2;  // complex values per register
    static R load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, R v) { _mm256_storeu_pd(p, v); }
    static R add(R a, R b) { return _mm256_add_pd(a, b); }
    static R sub(R a, R b) { return _mm256_sub_pd(a, b); }
    static R mul(R a, R b) { return _mm256_mul_pd(a, b); }
    static R addsub(R a, R b) { return _mm256_addsub_pd(a, b); }
    // dup_re gives (wr, wr) per value, dup_im (wi, wi), swap (zi, zr); the permutes stay within
    // each 128-bit lane.
    static R dup_re(R w) { return _mm256_movedup_pd(w); }
    static R dup_im(R w) { return _mm256_permute_pd(w, 0xF); }
    static R swap(R z) { return _mm256_permute_pd(z, 0x5); }
    // Sign flips are xors with -0.0 and round nothing: flip_im conjugates, flip_re negates the
    // real part, neg both.
    static R flip_im(R z) { return _mm256_xor_pd(z, _mm256_setr_pd(0.0, -0.0, 0.0, -0.0)); }
    static R flip_re(R z) { return _mm256_xor_pd(z, _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0)); }
    static R neg(R z) { return _mm256_xor_pd(z, _mm256_set1_pd(-0.0)); }
    // complex values at p, p + step, ... (step in doubles)
    static R gather(const double* p, int64_t step) {
        // Step 2 means adjacent values, one full load; otherwise two 128-bit loads, with p in the
        // low half.
        if (step == 2) return load(p);
        return _mm256_set_m128d(_mm_loadu_pd(p + step), _mm_loadu_pd(p));
    }
};

// Four complex floats per register, same layout and helpers as V64.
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
    // 0xB1 selects lanes (1, 0, 3, 2), swapping real and imaginary within each complex value.
    static R swap(R z) { return _mm256_permute_ps(z, 0xB1); }
    static R flip_im(R z) {
        return _mm256_xor_ps(z, _mm256_setr_ps(0.f, -0.f, 0.f, -0.f, 0.f, -0.f, 0.f, -0.f));
    }
    static R flip_re(R z) {
        return _mm256_xor_ps(z, _mm256_setr_ps(-0.f, 0.f, -0.f, 0.f, -0.f, 0.f, -0.f, 0.f));
    }
    static R neg(R z) { return _mm256_xor_ps(z, _mm256_set1_ps(-0.f)); }
    static R gather(const float* p, int64_t step) {
        if (step == 2) return load(p);
        // Each complex float is read as one 64-bit double; _mm_set_pd puts its second argument
        // low, so the lanes hold p, p + step, p + 2 step, p + 3 step in order.
        const __m128 lo = _mm_castpd_ps(_mm_set_pd(*reinterpret_cast<const double*>(p + step),
                                                   *reinterpret_cast<const double*>(p)));
        const __m128 hi =
            _mm_castpd_ps(_mm_set_pd(*reinterpret_cast<const double*>(p + 3 * step),
                                     *reinterpret_cast<const double*>(p + 2 * step)));
        return _mm256_set_m128(hi, lo);
    }
};

// Four-byte T uses V32, any other size V64.
template <class T>
using VecOf = std::conditional_t<sizeof(T) == sizeof(float), V32, V64>;

// z * w, or z * conj(w) for the inverse, as ScalarOps' cmul forms it.
template <class V, bool Inv>
inline typename V::R vmul(typename V::R z, typename V::R w) {
    // t1 = (zr wr, zi wr), the second product (zi wi, zr wi), and addsub subtracts in real lanes
    // and adds in imaginary ones. For the inverse, wi is negated first, so zr wr - zi (-wi) equals
    // the scalar zr wr + zi wi exactly.
    const auto t1 = V::mul(z, V::dup_re(w));
    auto wi = V::dup_im(w);
    if constexpr (Inv) wi = V::neg(wi);
    return V::addsub(t1, V::mul(V::swap(z), wi));
}

// -i z (forward) or +i z (inverse)
template <class V, bool Inv>
inline typename V::R vrot(typename V::R z) {
    // swap gives (zi, zr); negating the imaginary lane yields (zi, -zr) = -i z, negating the real
    // lane (-zi, zr) = +i z.
    return Inv ? V::flip_re(V::swap(z)) : V::flip_im(V::swap(z));
}

struct Avx2Ops {
    template <class T, bool Inv>
    static void radix4_stage(T* x, int64_t n, int64_t L, const T* tw) {
        using V = VecOf<T>;
        constexpr int W = V::kWidth;
        // Spans narrower than a register (L = 1 for double, L < 4 for float) go to the scalar
        // stage, since W butterflies j..j+W-1 must stay inside one quarter block.
        if (L < W) return ScalarOps::radix4_stage<T, Inv>(x, n, L, tw);
        // The triple for j sits at entry j * stride, so triples for consecutive j are 6 * stride
        // reals apart and one gather of that step collects W of them; n = 1024, L = 16 gives
        // stride 16, step 96.
        const int64_t stride = n / (4 * L), step = 6 * stride;
        for (int64_t g = 0; g < n; g += 4 * L) {
            T* b0 = x + 2 * g;
            T* b1 = b0 + 2 * L;
            T* b2 = b1 + 2 * L;
            T* b3 = b2 + 2 * L;
            for (int64_t j = 0; j < L; j += W) {
                const T* w = tw + 6 * j * stride;
                const auto w1 = V::gather(w, step), w2 = V::gather(w + 2, step),
                           w3 = V::gather(w + 4, step);
                // b1 takes the second twiddle (w + 2) and b2 the first, the pairing of
                // ScalarOps::radix4_stage, with products before sums in the scalar order.
                const auto p1 = vmul<V, Inv>(V::load(b1 + 2 * j), w2);
                const auto p2 = vmul<V, Inv>(V::load(b2 + 2 * j), w1);
                const auto p3 = vmul<V, Inv>(V::load(b3 + 2 * j), w3);
                const auto x0 = V::load(b0 + 2 * j);
                const auto a = V::add(x0, p1), b = V::sub(x0, p1);
                const auto c = V::add(p2, p3), d = vrot<V, Inv>(V::sub(p2, p3));
                V::store(b0 + 2 * j, V::add(a, c));
                V::store(b1 + 2 * j, V::add(b, d));
                V::store(b2 + 2 * j, V::sub(a, c));
                V::store(b3 + 2 * j, V::sub(b, d));
            }
        }
    }

    template <class T, bool Inv>
    static void pass_chunk(T* x, int64_t N, int64_t L, int64_t j0, int64_t j1, bool upper,
                           const T* tw, int64_t stride) {
        using V = VecOf<T>;
        constexpr int W = V::kWidth;
        // A chunk whose width is not a multiple of W goes to the scalar code, so the vector loop
        // never steps past j1.
        if ((j1 - j0) % W != 0) return ScalarOps::pass_chunk<T, Inv>(x, N, L, j0, j1, upper, tw,
                                                                     stride);
        // Upper butterflies j in [L/2, L) reuse entry j - L/2 turned by -i, so only entries below
        // (L/2) * stride are read; stride 2, L = 1024, j = 600 reads entry 176.
        const int64_t base = upper ? L / 2 : 0;
        for (int64_t g = 0; g < N; g += 2 * L) {
            T* a = x + 2 * g;
            T* b = a + 2 * L;
            for (int64_t j = j0; j < j1; j += W) {
                // Entries for consecutive j are 2 * stride reals apart; stride 1 makes this a
                // plain load.
                auto w = V::gather(tw + 2 * (j - base) * stride, 2 * stride);
                if (upper) w = V::flip_im(V::swap(w));  // (wi, -wr) = -i w
                const auto p = vmul<V, Inv>(V::load(b + 2 * j), w);
                const auto av = V::load(a + 2 * j);
                V::store(a + 2 * j, V::add(av, p));
                V::store(b + 2 * j, V::sub(av, p));
            }
        }
    }
};

}  // namespace

namespace avx2 {
// Runs the shared engine with these vector operations; Inv true selects the inverse direction.
template <class T, bool Inv>
void complex_transform(const qmx_fft_spec* s, const T* src, T* dst, int r, void* work,
                       bool scaled) {
    Engine<T, Inv, Avx2Ops>::run(s, src, dst, r, work, scaled);
}

// Both precisions, forward (false) and inverse (true).
template void complex_transform<float, false>(const qmx_fft_spec*, const float*, float*, int,
                                              void*, bool);
template void complex_transform<float, true>(const qmx_fft_spec*, const float*, float*, int,
                                             void*, bool);
template void complex_transform<double, false>(const qmx_fft_spec*, const double*, double*, int,
                                               void*, bool);
template void complex_transform<double, true>(const qmx_fft_spec*, const double*, double*, int,
                                              void*, bool);
}  // namespace avx2

}  // namespace qmx::fft
