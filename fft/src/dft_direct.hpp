// Direct O(m^2) DFT of odd lengths, Bluestein's chirp-z DFT, and the split
// steps between an h-point complex DFT and the real DFT of 2h points.
// Sums and products are formed in double (or wider for double data); each
// stored value is rounded once to the element type.
#pragma once

#include "qmx/detail/build.hpp"

#include <utility>

#include "dft_butterfly.hpp"
#include "dft_mixed_radix.hpp"
#include "dft_spec.hpp"

namespace qmx::dft::inline QMX_BUILD {

using W = double;  // accumulation type of the direct forms and Bluestein

// The output pair (k, m-k) pairs x[j] with x[m-j]; the twiddle index j k mod m
// advances by k with one conditional subtraction.
template <class T>
void direct_complex(const T* src, T* dst, int m, Direction dir, const T* tab, std::uint8_t* work) {
    const int r = (m - 1) / 2;
    T* SD = reinterpret_cast<T*>(work);  // (S_j, D_j) pairs of complex values
    const W x0r = src[0], x0i = src[1];  // held: dst may be src
    W sum_r = x0r, sum_i = x0i;
    for (int j = 1; j <= r; ++j) {
        const Cx<T> a = load(src, j), b = load(src, m - j);
        store(SD, 2 * (j - 1), Cx<T>{T(W(a.re) + b.re), T(W(a.im) + b.im)});
        store(SD, 2 * (j - 1) + 1, Cx<T>{T(W(a.re) - b.re), T(W(a.im) - b.im)});
        sum_r += W(a.re) + b.re;
        sum_i += W(a.im) + b.im;
    }
    for (int k = 1; k <= r; ++k) {
        W A = x0r, B = x0i, C = 0, E = 0;
        for (int j = 1, t = k; j <= r; ++j) {
            const Cx<T> S = load(SD, 2 * (j - 1)), D = load(SD, 2 * (j - 1) + 1);
            const W c = tab[2 * t], s = tab[2 * t + 1];
            A += W(S.re) * c;
            B += W(S.im) * c;
            C += W(D.im) * s;
            E += W(D.re) * s;
            if ((t += k) >= m) t -= m;
        }
        if (dir == Direction::forward) {
            store(dst, k, Cx<T>{T(A - C), T(B + E)});
            store(dst, m - k, Cx<T>{T(A + C), T(B - E)});
        } else {
            store(dst, k, Cx<T>{T(A + C), T(B - E)});
            store(dst, m - k, Cx<T>{T(A - C), T(B + E)});
        }
    }
    dst[0] = T(sum_r);
    dst[1] = T(sum_i);
}

// m reals to the odd packed spectrum.
template <class T>
void direct_real_forward(const T* src, T* dst, int m, const T* tab, std::uint8_t* work) {
    const int r = (m - 1) / 2;
    T* sd = reinterpret_cast<T*>(work);
    const W x0 = src[0];
    W sum = x0;
    for (int j = 1; j <= r; ++j) {
        sd[2 * j - 2] = T(W(src[j]) + src[m - j]);
        sd[2 * j - 1] = T(W(src[j]) - src[m - j]);
        sum += W(src[j]) + src[m - j];
    }
    for (int k = 1; k <= r; ++k) {
        W re = x0, im = 0;
        for (int j = 1, t = k; j <= r; ++j) {
            re += W(sd[2 * j - 2]) * tab[2 * t];
            im += W(sd[2 * j - 1]) * tab[2 * t + 1];
            if ((t += k) >= m) t -= m;
        }
        dst[2 * k - 1] = T(re);
        dst[2 * k] = T(im);
    }
    dst[0] = T(sum);
}

// Odd packed spectrum to m reals, unnormalised.
template <class T>
void direct_real_inverse(const T* src, T* dst, int m, const T* tab, std::uint8_t* work) {
    const int r = (m - 1) / 2;
    T* uv = reinterpret_cast<T*>(work);
    const W x0 = src[0];
    W sum = x0;
    for (int j = 1; j <= r; ++j) {
        uv[2 * j - 2] = T(2 * W(src[2 * j - 1]));
        uv[2 * j - 1] = T(2 * W(src[2 * j]));
        sum += 2 * W(src[2 * j - 1]);
    }
    for (int k = 1; k <= r; ++k) {
        W p = x0, q = 0;
        for (int j = 1, t = k; j <= r; ++j) {
            p += W(uv[2 * j - 2]) * tab[2 * t];
            q += W(uv[2 * j - 1]) * tab[2 * t + 1];
            if ((t += k) >= m) t -= m;
        }
        dst[k] = T(p + q);
        dst[m - k] = T(p - q);
    }
    dst[0] = T(sum);
}

template <class T>
inline Cx<T> cmul(Cx<T> a, Cx<T> b) {
    return {T(W(a.re) * b.re - W(a.im) * b.im), T(W(a.re) * b.im + W(a.im) * b.re)};
}

// The circular convolution of a (M values, chirped input, zero-padded) with
// the stored kernel, in place: forward FFT, product, inverse FFT.
template <class T>
qmx_status bluestein_convolve(const qmx_dft_spec* s, T* a, std::uint8_t* fft_work) {
    const int M = s->bluestein_length;
    const T* K = table<T>(s->bluestein_kernel);
    if (const qmx_dft_spec* inner = s->bluestein_smooth) {
        mixed_radix_complex<Direction::forward>(inner, M, a, a, fft_work);
        for (int i = 0; i < M; ++i) store(a, i, cmul(load(K, i), load(a, i)));
        mixed_radix_complex<Direction::inverse>(inner, M, a, a, fft_work);
        return qmxStsNoErr;
    }
    qmx_status st = fft_complex_inplace(Direction::forward, a, s->bluestein_fft, fft_work);
    if (st != qmxStsNoErr) return st;
    for (int i = 0; i < M; ++i) store(a, i, cmul(load(K, i), load(a, i)));
    return fft_complex_inplace(Direction::inverse, a, s->bluestein_fft, fft_work);
}

template <class T>
inline std::uint8_t* bluestein_fft_work(const qmx_dft_spec* s, std::uint8_t* work) {
    return align32(work + std::int64_t{s->bluestein_length} * kComplexBytes<T>);
}

template <class T>
inline void zero_tail(T* a, int from, int M) {
    for (std::int64_t i = 2 * std::int64_t{from}; i < 2 * std::int64_t{M}; ++i) a[i] = T(0);
}

// m-point complex DFT by Bluestein (m = n, or n/2 for even real lengths);
// Direction::inverse gives the unnormalised inverse. dst is untouched on failure.
template <class T>
qmx_status bluestein_complex(const qmx_dft_spec* s, const T* src, T* dst, int m, Direction dir,
                             std::uint8_t* work) {
    T* a = reinterpret_cast<T*>(work);
    const T* c = table<T>(s->bluestein_chirp);
    for (int i = 0; i < m; ++i) store(a, i, cmul(load(c, i), load(src, i)));
    zero_tail(a, m, s->bluestein_length);
    const qmx_status st = bluestein_convolve<T>(s, a, bluestein_fft_work<T>(s, work));
    if (st != qmxStsNoErr) return st;
    for (int i = 0; i < m; ++i) store(dst, i, cmul(load(c, i), load(a, i)));
    if (dir == Direction::inverse)  // X[(m-k) mod m] is the inverse
        for (int i = 1; i < m - i; ++i) {
            std::swap(dst[2 * i], dst[2 * (m - i)]);
            std::swap(dst[2 * i + 1], dst[2 * (m - i) + 1]);
        }
    return qmxStsNoErr;
}

// Odd real length: n reals to the odd packed spectrum.
template <class T>
qmx_status bluestein_real_forward(const qmx_dft_spec* s, const T* src, T* dst, std::uint8_t* work) {
    const int m = s->length, r = (m - 1) / 2;
    T* a = reinterpret_cast<T*>(work);
    const T* c = table<T>(s->bluestein_chirp);
    for (int i = 0; i < m; ++i)
        store(a, i, Cx<T>{T(W(src[i]) * c[2 * i]), T(W(src[i]) * c[2 * i + 1])});
    zero_tail(a, m, s->bluestein_length);
    const qmx_status st = bluestein_convolve<T>(s, a, bluestein_fft_work<T>(s, work));
    if (st != qmxStsNoErr) return st;
    dst[0] = cmul(load(c, 0), load(a, 0)).re;
    for (int k = 1; k <= r; ++k) {
        const Cx<T> x = cmul(load(c, k), load(a, k));
        dst[2 * k - 1] = x.re;
        dst[2 * k] = x.im;
    }
    return qmxStsNoErr;
}

// Odd real length: odd packed spectrum to n reals, unnormalised. The forward
// DFT of the conjugated full spectrum is conj(m x), whose real part is m x.
template <class T>
qmx_status bluestein_real_inverse(const qmx_dft_spec* s, const T* src, T* dst, std::uint8_t* work) {
    const int m = s->length, r = (m - 1) / 2;
    T* a = reinterpret_cast<T*>(work);
    const T* c = table<T>(s->bluestein_chirp);
    store(a, 0, Cx<T>{src[0], T(0)});
    for (int k = 1; k <= r; ++k) {
        store(a, k, Cx<T>{src[2 * k - 1], -src[2 * k]});
        store(a, m - k, Cx<T>{src[2 * k - 1], src[2 * k]});
    }
    for (int i = 0; i < m; ++i) store(a, i, cmul(load(c, i), load(a, i)));
    zero_tail(a, m, s->bluestein_length);
    const qmx_status st = bluestein_convolve<T>(s, a, bluestein_fft_work<T>(s, work));
    if (st != qmxStsNoErr) return st;
    for (int i = 0; i < m; ++i) dst[i] = T(W(a[2 * i]) * c[2 * i] - W(a[2 * i + 1]) * c[2 * i + 1]);
    return qmxStsNoErr;
}

// Two odd packed spectra A, B to their m reals each, unnormalised, with one
// convolution: the forward DFT of conj(A + iB) is conj(m (a + ib)). The
// packed spectra are read from the half-spectrum layout (bin k at 2k).
template <class T>
qmx_status bluestein_real_inverse_pair(const qmx_dft_spec* s, const T* A, const T* B, T* a_out,
                                       T* b_out, std::uint8_t* work) {
    const int m = s->length, r = (m - 1) / 2;
    T* a = reinterpret_cast<T*>(work);
    const T* c = table<T>(s->bluestein_chirp);
    store(a, 0, Cx<T>{A[0], T(-W(B[0]))});
    for (int k = 1; k <= r; ++k) {
        const W ar = A[2 * k], ai = A[2 * k + 1], br = B[2 * k], bi = B[2 * k + 1];
        store(a, k, Cx<T>{T(ar - bi), T(-ai - br)});
        store(a, m - k, Cx<T>{T(ar + bi), T(ai - br)});
    }
    for (int i = 0; i < m; ++i) store(a, i, cmul(load(c, i), load(a, i)));
    zero_tail(a, m, s->bluestein_length);
    const qmx_status st = bluestein_convolve<T>(s, a, bluestein_fft_work<T>(s, work));
    if (st != qmxStsNoErr) return st;
    for (int i = 0; i < m; ++i) {
        const Cx<T> z = cmul(load(c, i), load(a, i));
        a_out[i] = z.re;
        b_out[i] = T(-W(z.im));
    }
    return qmxStsNoErr;
}

// In place on n = 2h reals: the h-point DFT Z of z[j] = x[2j] + i x[2j+1]
// becomes the packed real spectrum R_0, R_h, X_1 .. X_(h-1). tab is the
// inverse's table (W^k); the forward's factors (W^k / 2 + i / 2) are formed
// from it as they are read, rounded to T as a stored table would be.
template <class T, class Twiddles>
void forward_split(T* data, int h, const Twiddles& tab) {
    const W z0r = data[0], z0i = data[1];
    data[0] = T(z0r + z0i);
    data[1] = T(z0r - z0i);
    for (int k = 1; 2 * k < h; ++k) {
        const int j = h - k;
        const W kr = data[2 * k], ki = data[2 * k + 1], jr = data[2 * j], ji = data[2 * j + 1];
        T t[2];
        tab(k, t);
        const W p = T(T(0.5) * t[0]), q = T(T(0.5) * t[1] + T(0.5));
        const W d = kr - jr, g = ki + ji;
        const W e = d * q + g * p, f = g * q - d * p;
        data[2 * k] = T(jr + e);
        data[2 * k + 1] = T(f - ji);
        data[2 * j] = T(kr - e);
        data[2 * j + 1] = T(f - ki);
    }
    if (h % 2 == 0) data[h + 1] = -data[h + 1];
}

// Packed real spectrum of n = 2h points to 2 Z, whose unnormalised h-point
// inverse DFT is n times the sample pairs; src may equal dst.
template <class T, class Twiddles>
void inverse_split(const T* src, T* dst, int h, const Twiddles& tab) {
    const W r0 = src[0], rh = src[1];
    dst[0] = T(r0 + rh);
    dst[1] = T(r0 - rh);
    for (int k = 1; 2 * k < h; ++k) {
        const int j = h - k;
        const W kr = src[2 * k], ki = src[2 * k + 1], jr = src[2 * j], ji = src[2 * j + 1];
        T t[2];
        tab(k, t);
        const W c = t[0], s = t[1];
        const W d = kr - jr, g = ki + ji;
        const W u = d * s - g * c, v = d * c + g * s;
        dst[2 * k] = T(kr + jr + u);
        dst[2 * k + 1] = T(ki - ji + v);
        dst[2 * j] = T(kr + jr - u);
        dst[2 * j + 1] = T(v - (ki - ji));
    }
    if (h % 2 == 0) {
        dst[h] = T(2 * W(src[h]));
        dst[h + 1] = T(-2 * W(src[h + 1]));
    }
}

// The split factors W^k of an even real length: from the object's twiddle
// source, or from its stored table (the split road keeps no source).
template <class T>
struct TableTwiddles {
    const T* t;
    void operator()(std::int64_t k, T* out) const {
        out[0] = t[2 * k];
        out[1] = t[2 * k + 1];
    }
};
template <class T, class F>
void with_split_twiddles(const qmx_dft_spec* s, const F& f) {
    if (s->twiddle_source)
        f(SourceTwiddles<T>(s));
    else
        f(TableTwiddles<T>{table<T>(s->real_split_table)});
}

}  // namespace qmx::dft::inline QMX_BUILD
