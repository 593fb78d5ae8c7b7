// Periodic sinc (trigonometric) interpolation of an even number n of
// samples:
//   value(t) = sin(pi t) / n * sum_k (-1)^k y_k cot(pi (t - k) / n).
// For new points at t = i + d (d = j / (P + 1)) the cotangent depends only on
// i - k, so each fraction's sums over every interval are one convolution of
// a_k = (-1)^k y_k with c_d(m) = cot(pi (m + d) / n), m from -(n - 1) to the
// last interval. The convolution is exact (no truncated kernel) and costs
// O(n log n) through a power-of-two FFT at least as long as both supports;
// two fractions share one complex transform (one as the real, one as the
// imaginary part of the kernel). Its rounding error stays near eps log n of
// the signal, below that of summing the n terms one by one, whose error
// grows like eps sqrt(n). Short records take the direct sum.
//
// Samples that are not finite are left out of every sum (taken as 0); a new
// point next to one is NaN, so that no crossing is made from it.
#include "internal.hpp"

#include <algorithm>
#include <complex>
#include <limits>
#include <numbers>

#include <immintrin.h>

namespace brellix {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// The plain product (std::complex's recovery of infinities costs time, and
// the values here are finite).
Complex mul(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Two complex numbers in AVX2 lanes, interleaved as in memory. Every
// operation is the scalar one lane by lane (products and sums in the same
// order, no fused steps), so both roads give the same bits.
using Pair = __m256d;

[[gnu::target("avx2")]] inline Pair load2(const Complex* p) {
    return _mm256_loadu_pd(reinterpret_cast<const double*>(p));
}
[[gnu::target("avx2")]] inline void store2(Complex* p, Pair v) {
    _mm256_storeu_pd(reinterpret_cast<double*>(p), v);
}
[[gnu::target("avx2")]] inline Pair join(const Complex& a, const Complex& b) {
    return _mm256_insertf128_pd(
        _mm256_castpd128_pd256(_mm_loadu_pd(reinterpret_cast<const double*>(&a))),
        _mm_loadu_pd(reinterpret_cast<const double*>(&b)), 1);
}
// mul(a, b): re a.re b.re - a.im b.im, im a.im b.re + a.re b.im (the
// scalar's a.re b.im + a.im b.re, summed the other way round: the same sum).
[[gnu::target("avx2")]] inline Pair mul2(Pair a, Pair b) {
    const Pair re = _mm256_movedup_pd(b), im = _mm256_permute_pd(b, 0xF);
    return _mm256_addsub_pd(_mm256_mul_pd(a, re), _mm256_mul_pd(_mm256_permute_pd(a, 0x5), im));
}
// conj(a), (a.im, -a.re) and (-a.im, a.re): sign flips of exact values.
[[gnu::target("avx2")]] inline Pair conj2(Pair a) {
    return _mm256_xor_pd(a, _mm256_setr_pd(0.0, -0.0, 0.0, -0.0));
}
[[gnu::target("avx2")]] inline Pair turn_back(Pair a) {
    return _mm256_xor_pd(_mm256_permute_pd(a, 0x5), _mm256_setr_pd(0.0, -0.0, 0.0, -0.0));
}
[[gnu::target("avx2")]] inline Pair turn_on(Pair a) {
    return _mm256_xor_pd(_mm256_permute_pd(a, 0x5), _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0));
}

// Power-of-two FFT without reordering: the forward transform leaves its
// output in bit-reversed order and the inverse takes that order back, which
// is all a convolution needs. Recursive halves keep the small stages in
// cache; twiddles come from a table per small size and, above that, from
// the product of two short tables (both exact to a rounding).
class Fft {
  public:
    // Entries of the three twiddle tables of a transform of this length.
    static uint64_t table_entries(uint64_t length) {
        uint64_t split = 1;
        while (split * split < length / 2) split *= 2;
        return std::min<uint64_t>(length, kLeaf) + split + length / 2 / split + 1;
    }

    // False when the tables cannot be had.
    bool init(uint64_t length) {
        length_ = length;
        avx2_ = lanes_within(g_eye_lanes) != ClockLanes::baseline;
        leaf_ = std::min<uint64_t>(length, kLeaf);
        small_ = alloc_buf<Complex>(leaf_);  // sizes 2 .. leaf, size s at s/2 - 1
        if (!small_) return false;
        for (uint64_t s = 2; s <= leaf_; s *= 2)
            for (uint64_t k = 0; k < s / 2; ++k)
                small_[s / 2 - 1 + k] = unit(-double(k) / double(s));
        // W^t = low[t % split] * high[t / split] for t < length / 2.
        split_ = 1;
        shift_ = 0;
        while (split_ * split_ < length / 2) split_ *= 2, ++shift_;
        const uint64_t highCount = length / 2 / split_ + 1;
        low_ = alloc_buf<Complex>(split_);
        high_ = alloc_buf<Complex>(highCount);
        if (!low_ || !high_) return false;
        for (uint64_t t = 0; t < split_; ++t) low_[t] = unit(-double(t) / double(length));
        for (uint64_t t = 0; t < highCount; ++t)
            high_[t] = unit(-double(t * split_) / double(length));
        return true;
    }

    void forward(Complex* x) const { dif(x, length_); }
    // Unscaled: the caller divides by the length.
    void inverse(Complex* x) const { dit(x, length_); }

  private:
    static constexpr uint64_t kLeaf = uint64_t{1} << 14;

    // exp(2 pi i turns)
    static Complex unit(double turns) {
        return {std::cos(2 * kPi * turns), std::sin(2 * kPi * turns)};
    }

    // W^(k step), step = length / size.
    Complex twiddle(uint64_t k, uint64_t step) const {
        const uint64_t t = k * step;
        return mul(low_[t & (split_ - 1)], high_[t >> shift_]);
    }

    // W^t and W^(t + apart), each as twiddle() makes it.
    [[gnu::target("avx2")]] Pair twiddles(uint64_t t0, uint64_t apart) const {
        const uint64_t t1 = t0 + apart;
        return mul2(join(low_[t0 & (split_ - 1)], low_[t1 & (split_ - 1)]),
                    join(high_[t0 >> shift_], high_[t1 >> shift_]));
    }

    // Decimation in frequency, natural order in, bit-reversed out.
    void dif(Complex* x, uint64_t size) const {
        if (avx2_) return dif_avx2(x, size);
        if (size <= leaf_) {
            for (uint64_t s = size; s >= 2; s /= 2) {
                const Complex* w = &small_[s / 2 - 1];
                for (uint64_t b = 0; b < size; b += s) butterflies_dif(x + b, s / 2, w);
            }
            return;
        }
        const uint64_t step = length_ / size;
        if (size >= 4 * leaf_) {
            // Two halving stages in one pass over memory: the same sums as
            // two radix-2 stages, the size's quarter turn being -i.
            const uint64_t q = size / 4;
            for (uint64_t k = 0; k < q; ++k) {
                const Complex w1 = twiddle(k, step), w2 = twiddle(2 * k, step);
                const Complex a = x[k], b = x[k + q], c = x[k + 2 * q], d = x[k + 3 * q];
                const Complex t0 = a + c, t1 = b + d, t2 = a - c, bd = b - d;
                const Complex t3(bd.imag(), -bd.real());
                x[k] = t0 + t1;
                x[k + q] = mul(t0 - t1, w2);
                x[k + 2 * q] = mul(t2 + t3, w1);
                x[k + 3 * q] = mul(mul(t2 - t3, w1), w2);
            }
            for (int part = 0; part < 4; ++part) dif(x + part * q, q);
            return;
        }
        const uint64_t half = size / 2;
        for (uint64_t k = 0; k < half; ++k) {
            const Complex u = x[k], v = x[k + half];
            x[k] = u + v;
            x[k + half] = mul(u - v, twiddle(k, step));
        }
        dif(x, half);
        dif(x + half, half);
    }

    // Decimation in time with conjugate twiddles, bit-reversed in, natural out.
    void dit(Complex* x, uint64_t size) const {
        if (avx2_) return dit_avx2(x, size);
        if (size <= leaf_) {
            for (uint64_t s = 2; s <= size; s *= 2) {
                const Complex* w = &small_[s / 2 - 1];
                for (uint64_t b = 0; b < size; b += s) butterflies_dit(x + b, s / 2, w);
            }
            return;
        }
        const uint64_t step = length_ / size;
        if (size >= 4 * leaf_) {
            const uint64_t q = size / 4;
            for (int part = 0; part < 4; ++part) dit(x + part * q, q);
            for (uint64_t k = 0; k < q; ++k) {
                const Complex c1 = std::conj(twiddle(k, step)),
                              c2 = std::conj(twiddle(2 * k, step));
                const Complex a = x[k], b = mul(x[k + q], c2), c = x[k + 2 * q],
                              d = mul(x[k + 3 * q], c2);
                const Complex p0 = a + b, p1 = a - b, p2 = mul(c + d, c1), cd = mul(c - d, c1);
                const Complex p3(-cd.imag(), cd.real());
                x[k] = p0 + p2;
                x[k + 2 * q] = p0 - p2;
                x[k + q] = p1 + p3;
                x[k + 3 * q] = p1 - p3;
            }
            return;
        }
        const uint64_t half = size / 2;
        dit(x, half);
        dit(x + half, half);
        for (uint64_t k = 0; k < half; ++k) {
            const Complex u = x[k], v = mul(x[k + half], std::conj(twiddle(k, step)));
            x[k] = u + v;
            x[k + half] = u - v;
        }
    }

    // dif and dit two butterflies a step: the same stages, the same sums.
    [[gnu::target("avx2")]] void dif_avx2(Complex* x, uint64_t size) const {
        if (size <= leaf_) {
            for (uint64_t s = size; s >= 4; s /= 2) {
                const Complex* w = &small_[s / 2 - 1];
                for (uint64_t b = 0; b < size; b += s)
                    for (uint64_t k = 0; k < s / 2; k += 2) {
                        const Pair u = load2(x + b + k), v = load2(x + b + k + s / 2);
                        store2(x + b + k, _mm256_add_pd(u, v));
                        store2(x + b + k + s / 2, mul2(_mm256_sub_pd(u, v), load2(w + k)));
                    }
            }
            last_stage_dif_avx2(x, size);
            return;
        }
        const uint64_t step = length_ / size;
        if (size >= 4 * leaf_) {
            const uint64_t q = size / 4;
            for (uint64_t k = 0; k < q; k += 2) {
                const Pair w1 = twiddles(k * step, step), w2 = twiddles(2 * k * step, 2 * step);
                const Pair a = load2(x + k), b = load2(x + k + q), c = load2(x + k + 2 * q),
                           d = load2(x + k + 3 * q);
                const Pair t0 = _mm256_add_pd(a, c), t1 = _mm256_add_pd(b, d),
                           t2 = _mm256_sub_pd(a, c), t3 = turn_back(_mm256_sub_pd(b, d));
                store2(x + k, _mm256_add_pd(t0, t1));
                store2(x + k + q, mul2(_mm256_sub_pd(t0, t1), w2));
                store2(x + k + 2 * q, mul2(_mm256_add_pd(t2, t3), w1));
                store2(x + k + 3 * q, mul2(mul2(_mm256_sub_pd(t2, t3), w1), w2));
            }
            for (int part = 0; part < 4; ++part) dif_avx2(x + part * q, q);
            return;
        }
        const uint64_t half = size / 2;
        for (uint64_t k = 0; k < half; k += 2) {
            const Pair u = load2(x + k), v = load2(x + k + half);
            store2(x + k, _mm256_add_pd(u, v));
            store2(x + k + half, mul2(_mm256_sub_pd(u, v), twiddles(k * step, step)));
        }
        dif_avx2(x, half);
        dif_avx2(x + half, half);
    }

    [[gnu::target("avx2")]] void dit_avx2(Complex* x, uint64_t size) const {
        if (size <= leaf_) {
            last_stage_dit_avx2(x, size);
            for (uint64_t s = 4; s <= size; s *= 2) {
                const Complex* w = &small_[s / 2 - 1];
                for (uint64_t b = 0; b < size; b += s)
                    for (uint64_t k = 0; k < s / 2; k += 2) {
                        const Pair u = load2(x + b + k),
                                   v = mul2(load2(x + b + k + s / 2), conj2(load2(w + k)));
                        store2(x + b + k, _mm256_add_pd(u, v));
                        store2(x + b + k + s / 2, _mm256_sub_pd(u, v));
                    }
            }
            return;
        }
        const uint64_t step = length_ / size;
        if (size >= 4 * leaf_) {
            const uint64_t q = size / 4;
            for (int part = 0; part < 4; ++part) dit_avx2(x + part * q, q);
            for (uint64_t k = 0; k < q; k += 2) {
                const Pair c1 = conj2(twiddles(k * step, step)),
                           c2 = conj2(twiddles(2 * k * step, 2 * step));
                const Pair a = load2(x + k), b = mul2(load2(x + k + q), c2),
                           c = load2(x + k + 2 * q), d = mul2(load2(x + k + 3 * q), c2);
                const Pair p0 = _mm256_add_pd(a, b), p1 = _mm256_sub_pd(a, b),
                           p2 = mul2(_mm256_add_pd(c, d), c1),
                           p3 = turn_on(mul2(_mm256_sub_pd(c, d), c1));
                store2(x + k, _mm256_add_pd(p0, p2));
                store2(x + k + 2 * q, _mm256_sub_pd(p0, p2));
                store2(x + k + q, _mm256_add_pd(p1, p3));
                store2(x + k + 3 * q, _mm256_sub_pd(p1, p3));
            }
            return;
        }
        const uint64_t half = size / 2;
        dit_avx2(x, half);
        dit_avx2(x + half, half);
        for (uint64_t k = 0; k < half; k += 2) {
            const Pair u = load2(x + k),
                       v = mul2(load2(x + k + half), conj2(twiddles(k * step, step)));
            store2(x + k, _mm256_add_pd(u, v));
            store2(x + k + half, _mm256_sub_pd(u, v));
        }
    }

    // The size-2 stage over pairs of blocks: [x0, x1] and [x2, x3] become
    // [x0 + x1, mul(x0 - x1, w)] and [x2 + x3, mul(x2 - x3, w)].
    [[gnu::target("avx2")]] void last_stage_dif_avx2(Complex* x, uint64_t size) const {
        if (size < 4) {
            for (uint64_t b = 0; b < size; b += 2) butterflies_dif(x + b, 1, &small_[0]);
            return;
        }
        const Pair w = join(small_[0], small_[0]);
        for (uint64_t b = 0; b < size; b += 4) {
            const Pair a = load2(x + b), c = load2(x + b + 2);
            const Pair u = _mm256_permute2f128_pd(a, c, 0x20),
                       v = _mm256_permute2f128_pd(a, c, 0x31);
            const Pair sum = _mm256_add_pd(u, v), diff = mul2(_mm256_sub_pd(u, v), w);
            store2(x + b, _mm256_permute2f128_pd(sum, diff, 0x20));
            store2(x + b + 2, _mm256_permute2f128_pd(sum, diff, 0x31));
        }
    }
    [[gnu::target("avx2")]] void last_stage_dit_avx2(Complex* x, uint64_t size) const {
        if (size < 4) {
            for (uint64_t b = 0; b < size; b += 2) butterflies_dit(x + b, 1, &small_[0]);
            return;
        }
        const Pair w = conj2(join(small_[0], small_[0]));
        for (uint64_t b = 0; b < size; b += 4) {
            const Pair a = load2(x + b), c = load2(x + b + 2);
            const Pair u = _mm256_permute2f128_pd(a, c, 0x20),
                       v = mul2(_mm256_permute2f128_pd(a, c, 0x31), w);
            const Pair sum = _mm256_add_pd(u, v), diff = _mm256_sub_pd(u, v);
            store2(x + b, _mm256_permute2f128_pd(sum, diff, 0x20));
            store2(x + b + 2, _mm256_permute2f128_pd(sum, diff, 0x31));
        }
    }

    static void butterflies_dif(Complex* x, uint64_t half, const Complex* w) {
        for (uint64_t k = 0; k < half; ++k) {
            const Complex u = x[k], v = x[k + half];
            x[k] = u + v;
            x[k + half] = mul(u - v, w[k]);
        }
    }
    static void butterflies_dit(Complex* x, uint64_t half, const Complex* w) {
        for (uint64_t k = 0; k < half; ++k) {
            const Complex u = x[k], v = mul(x[k + half], std::conj(w[k]));
            x[k] = u + v;
            x[k + half] = u - v;
        }
    }
    uint64_t length_ = 0, leaf_ = 0, split_ = 1, shift_ = 0;
    bool avx2_ = false;
    Buf<Complex> small_, low_, high_;
};

// a_k = (-1)^k y_k over the evaluated stretch, non-finite samples as 0.
double alternating(const float* y, uint64_t k) {
    const double v = std::isfinite(y[k]) ? double(y[k]) : 0.0;
    return k % 2 ? -v : v;
}

// cot(pi (m + d) / n) for an integer m and 0 < d < 1, its argument first
// brought within half a period of 0 in exact arithmetic: near +-pi the
// cotangent is steep and the rounding of pi (m + d) / n would cost up to
// n eps of the term.
double periodic_cot(int64_t m, double d, uint64_t n) {
    const int64_t half = int64_t(n / 2);
    if (m >= half) m -= int64_t(n);
    if (m < -half) m += int64_t(n);
    return 1.0 / std::tan(kPi * (double(m) + d) / double(n));
}

bool takes_fft(uint64_t n, SincMethod method) {
    return method == SincMethod::fft || (method == SincMethod::automatic && sinc_uses_fft(n));
}

// Kernel index q holds m = q - (n - 1); outputs sit at q = i + n - 1.
uint64_t kernel_support(uint64_t n, uint64_t intervals) { return n + intervals - 1; }

uint64_t transform_length(uint64_t n, uint64_t intervals) {
    uint64_t length = 2;
    while (length < kernel_support(n, intervals)) length *= 2;
    return length;
}

}  // namespace

bool sinc_uses_fft(uint64_t n) { return n >= kSincDirectBelow; }

uint64_t sinc_scratch_bytes(uint64_t n, uint64_t intervals, SincMethod method) {
    if (!takes_fft(n, method)) return 3 * n * sizeof(double);
    const uint64_t length = transform_length(n, intervals);
    return (2 * length + Fft::table_entries(length)) * sizeof(Complex);
}

BrellixStatus sinc_new_points(const float* y, uint64_t n, uint64_t intervals, uint64_t stride,
                              SincMethod method, const SincSink& put) {
    const bool fft = takes_fft(n, method);
    // sin(pi (i + d)) / n = (-1)^i sin(pi d) / n, and NaN beside a sample
    // that is not a voltage.
    auto scale = [&](uint64_t i, double sine) {
        if (!std::isfinite(y[i]) || !std::isfinite(y[i + 1]))
            return std::numeric_limits<double>::quiet_NaN();
        return i % 2 ? -sine : sine;
    };
    auto sine_of = [&](double d) { return std::sin(kPi * d) / double(n); };
    if (!fft) {
        // The sum term by term. For a fixed fraction the cotangent depends
        // only on (i - k) mod n: table[s] = cot(pi (n - 1 - s + d) / n) pairs
        // with k = i + 1 + s (mod n), so both run forward through memory.
        Buf<double> z = alloc_buf<double>(2 * n), table = alloc_buf<double>(n);
        if (!z || !table) return Brellix_ERR_MEMORY;
        for (uint64_t k = 0; k < n; ++k) z[k] = z[k + n] = alternating(y, k);
        for (uint64_t j = 1; j < stride; ++j) {
            const double d = double(j) / double(stride), sine = sine_of(d);
            for (uint64_t s = 0; s < n; ++s) table[s] = periodic_cot(int64_t(n - 1 - s), d, n);
            for (uint64_t i = 0; i < intervals; ++i) {
                const double* terms = &z[(i + 1) % n];
                double sum = 0.0;
                for (uint64_t s = 0; s < n; ++s) sum += terms[s] * table[s];
                put(i, j, scale(i, sine) * sum);
            }
        }
        return Brellix_SUCCESS;
    }

    // Blocks as sinc_scratch_bytes counts them.
    const uint64_t support = kernel_support(n, intervals);
    const uint64_t length = transform_length(n, intervals);
    Fft transform;
    Buf<Complex> spectrum = alloc_buf<Complex>(length), work = alloc_buf<Complex>(length);
    if (!spectrum || !work || !transform.init(length)) return Brellix_ERR_MEMORY;
    for (uint64_t k = 0; k < length; ++k) spectrum[k] = k < n ? alternating(y, k) : 0.0;
    transform.forward(spectrum.get());
    const double inverseLength = 1.0 / double(length);
    for (uint64_t j = 1; j < stride; j += 2) {
        const bool two = j + 1 < stride;
        const double d0 = double(j) / double(stride);
        const double d1 = two ? double(j + 1) / double(stride) : 0.0;
        // Both kernels side by side, c_d(m) depending on m mod n only: one
        // period computed, the rest copied from it. q = 0 holds
        // m = -(n - 1), which is 1 mod n.
        const uint64_t period = std::min(n, support);
        for (uint64_t q = 0, r = 1; q < period; ++q, r = r + 1 == n ? 0 : r + 1)
            work[q] = Complex(periodic_cot(int64_t(r), d0, n),
                              two ? periodic_cot(int64_t(r), d1, n) : 0.0);
        for (uint64_t q = period; q < support; ++q) work[q] = work[q - n];
        std::fill(work.get() + support, work.get() + length, Complex(0.0));
        transform.forward(work.get());
        for (uint64_t q = 0; q < length; ++q) work[q] = mul(work[q], spectrum[q]);
        transform.inverse(work.get());
        const double sine0 = sine_of(d0), sine1 = sine_of(d1);
        for (uint64_t i = 0; i < intervals; ++i) {
            const Complex s = work[i + n - 1] * inverseLength;
            put(i, j, scale(i, sine0) * s.real());
            if (two) put(i, j + 1, scale(i, sine1) * s.imag());
        }
    }
    return Brellix_SUCCESS;
}

}  // namespace brellix
