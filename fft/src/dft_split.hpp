// DFT of a length m = n1 x n2 whose smooth part n1 (the factors the
// mixed-radix plan takes) leaves a rough part n2 of large primes: n1
// transforms of n2 points (Bluestein's road on a short convolution, in
// cache), twiddles W^(j1 k2), W = exp(-2 pi i / m), then n2 transforms of n1
// points. Bluestein's road on the whole length would hold a chirp of m values,
// a kernel and a plan of about 2m each and a work area of 4m; this road works
// in one m-value matrix beside a few short plans.
//
// Input j = j1 + n1 j2, output k = k2 + n2 k1. Row j1 of the work matrix takes
// the input's column j1 (x[j1 + n1 j2], j2 < n2), then its n2-point spectrum
// Y_j1; column k2 of the matrix, twiddled by W^(j1 k2), gives the outputs
// X[k2 + n2 k1] through one n1-point transform. The inverse runs the same
// with conjugate twiddles (complex), or the steps backwards (real).
//
// Real odd lengths keep half of everything: two real rows are transformed as
// one complex one, each row's spectrum is kept as an odd packed spectrum of n2
// reals, and only the columns k2 <= (n2-1)/2 are transformed: the outputs of
// the others are the conjugates of the mirrored ones (X[m-k] = conj X[k]).
//
// Sums are formed in double; each stored value is rounded once to the element
// type. `run(sub, dir, a, work)` is one in-place complex transform of a
// sub-object; work of the object's work size, aligned to 32.
#pragma once

#include "qmx/detail/build.hpp"

#include <cstdint>

#include "dft_butterfly.hpp"
#include "dft_spec.hpp"

namespace qmx::dft::inline QMX_BUILD {

// W^(j k) for j = 0, 1, 2, ... at a fixed k (j k < m): the product of one
// coarse and one fine table entry, W^(a B) W^b with j k = a B + b.
class SplitTwiddles {
  public:
    SplitTwiddles(const qmx_dft_spec* s, std::int64_t k)
        : fine_(s->split_twiddles),
          coarse_(s->split_twiddles + 2 * std::int64_t{s->split_step}),
          step_(s->split_step),
          dq_(k / s->split_step),
          dr_(k % s->split_step) {}
    // The current power; then on to the next j.
    Cx<double> next() {
        const double* c = coarse_ + 2 * q_;
        const double* f = fine_ + 2 * r_;
        const Cx<double> w{c[0] * f[0] - c[1] * f[1], c[0] * f[1] + c[1] * f[0]};
        q_ += dq_;
        if ((r_ += dr_) >= step_) {
            r_ -= step_;
            ++q_;
        }
        return w;
    }

  private:
    const double* fine_;
    const double* coarse_;
    std::int64_t step_, dq_, dr_, q_ = 0, r_ = 0;
};

// a times w (forward) or its conjugate (inverse), rounded once.
template <Direction Dir, class T>
inline Cx<T> turned(Cx<double> w, Cx<T> a) {
    const Cx<double> v = twiddle<Dir>(Cx<double>{a.re, a.im}, w);
    return {T(v.re), T(v.im)};
}

// The work area: the matrix, one transform buffer, the sub-objects' work.
// Every part is written before it is read (the rough part's Bluestein area
// whole), so its never-touched pages are mapped in one call first.
template <class T>
struct SplitWork {
    T* rows;
    T* buffer;
    std::uint8_t* sub;
    SplitWork(const qmx_dft_spec* s, std::uint8_t* work, std::int64_t row_values,
              std::int64_t buffer_values)
        : rows(reinterpret_cast<T*>(work)),
          buffer(reinterpret_cast<T*>(align32(work + row_values * sizeof(T)))),
          sub(align32(reinterpret_cast<std::uint8_t*>(buffer + buffer_values))) {
        qmx_prefault_fresh(work, size_t(s->work_size - 3 * 32));
    }
};

// Complex m-point DFT (m = n, or n/2 for even real lengths); Direction::inverse
// gives the unnormalised inverse. src may equal dst: it is read whole into
// the matrix first.
template <Direction Dir, class T, class Run>
qmx_status split_complex(const qmx_dft_spec* s, const T* src, T* dst, std::uint8_t* work,
                         const Run& run) {
    const qmx_dft_spec* smooth = s->split_smooth;
    const qmx_dft_spec* rough = s->split_rough;
    const int n1 = smooth->length, n2 = rough->length;
    const SplitWork<T> w(s, work, 2 * std::int64_t{n1} * n2, 2 * std::int64_t{n1});
    for (std::int64_t j2 = 0, j = 0; j2 < n2; ++j2)
        for (std::int64_t j1 = 0; j1 < n1; ++j1, ++j) store(w.rows, j1 * n2 + j2, load(src, j));
    for (std::int64_t j1 = 0; j1 < n1; ++j1)
        if (const qmx_status st = run(rough, Dir, w.rows + 2 * j1 * n2, w.sub)) return st;
    for (std::int64_t k2 = 0; k2 < n2; ++k2) {
        SplitTwiddles tw(s, k2);
        for (std::int64_t j1 = 0; j1 < n1; ++j1)
            store(w.buffer, j1, turned<Dir>(tw.next(), load(w.rows, j1 * n2 + k2)));
        if (const qmx_status st = run(smooth, Dir, w.buffer, w.sub)) return st;
        for (std::int64_t k1 = 0; k1 < n1; ++k1) store(dst, k2 + n2 * k1, load(w.buffer, k1));
    }
    return qmxStsNoErr;
}

// Bin k of an odd packed spectrum of any bin (k > (m-1)/2 read as the
// conjugate of bin m - k).
template <class T>
inline Cx<T> packed_bin(const T* p, std::int64_t k, std::int64_t m) {
    if (k == 0) return {p[0], T(0)};
    if (2 * k < m) return {p[2 * k - 1], p[2 * k]};
    return {p[2 * (m - k) - 1], -p[2 * (m - k)]};
}

// Bin k <= (len-1)/2 into an odd packed spectrum (bin 0: the real part).
template <class T>
inline void put_packed(T* p, std::int64_t k, Cx<T> v) {
    if (k == 0) {
        p[0] = v.re;
    } else {
        p[2 * k - 1] = v.re;
        p[2 * k] = v.im;
    }
}

// Odd real length m: m reals to the odd packed spectrum; src may equal dst.
template <class T, class Run>
qmx_status split_real_forward(const qmx_dft_spec* s, const T* src, T* dst, std::uint8_t* work,
                              const Run& run) {
    using W = double;
    const qmx_dft_spec* smooth = s->split_smooth;
    const qmx_dft_spec* rough = s->split_rough;
    const int n1 = smooth->length, n2 = rough->length;
    const std::int64_t m = std::int64_t{n1} * n2, half = (n2 - 1) / 2;
    const bool in_work = s->split_rows_in_rough_work != 0;
    const SplitWork<T> w(s, work, m, 2 * std::int64_t{in_work || n1 > n2 ? n1 : n2});
    for (std::int64_t j2 = 0, j = 0; j2 < n2; ++j2)
        for (std::int64_t j1 = 0; j1 < n1; ++j1, ++j) w.rows[j1 * n2 + j2] = src[j];
    // Rows a and b as one complex row a + ib; its spectrum Z gives
    // A_k = (Z_k + conj Z_(n2-k)) / 2 and B_k = (Z_k - conj Z_(n2-k)) / 2i.
    T* z = in_work ? reinterpret_cast<T*>(w.sub) : w.buffer;
    for (std::int64_t j1 = 0; j1 < n1; j1 += 2) {
        T* a = w.rows + j1 * n2;
        T* b = j1 + 1 < n1 ? a + n2 : nullptr;
        for (std::int64_t j2 = 0; j2 < n2; ++j2) store(z, j2, Cx<T>{a[j2], b ? b[j2] : T(0)});
        if (const qmx_status st = run(rough, Direction::forward, z, w.sub)) return st;
        a[0] = z[0];
        if (!b) {
            for (std::int64_t k = 1; k <= half; ++k) put_packed(a, k, load(z, k));
            continue;
        }
        b[0] = z[1];
        for (std::int64_t k = 1; k <= half; ++k) {
            const Cx<T> p = load(z, k), q = load(z, n2 - k);
            put_packed(a, k, Cx<T>{T((W(p.re) + q.re) * 0.5), T((W(p.im) - q.im) * 0.5)});
            put_packed(b, k, Cx<T>{T((W(p.im) + q.im) * 0.5), T((W(q.re) - p.re) * 0.5)});
        }
    }
    const std::int64_t top = (m - 1) / 2;
    for (std::int64_t k2 = 0; k2 <= half; ++k2) {
        SplitTwiddles tw(s, k2);
        for (std::int64_t j1 = 0; j1 < n1; ++j1)
            store(w.buffer, j1,
                  turned<Direction::forward>(tw.next(), packed_bin(w.rows + j1 * n2, k2, n2)));
        if (const qmx_status st = run(smooth, Direction::forward, w.buffer, w.sub)) return st;
        // Column 0's upper half mirrors its lower half; every other column's
        // upper outputs are the mirrors of columns above (n2-1)/2.
        for (std::int64_t k1 = 0; k1 < n1; ++k1) {
            const std::int64_t k = k2 + n2 * k1;
            const Cx<T> v = load(w.buffer, k1);
            if (k <= top)
                put_packed(dst, k, v);
            else if (k2 != 0)
                put_packed(dst, m - k, Cx<T>{v.re, -v.im});
        }
    }
    return qmxStsNoErr;
}

// Odd real length m: odd packed spectrum to m reals, unnormalised; src may
// equal dst.
template <class T, class Run>
qmx_status split_real_inverse(const qmx_dft_spec* s, const T* src, T* dst, std::uint8_t* work,
                              const Run& run) {
    const qmx_dft_spec* smooth = s->split_smooth;
    const qmx_dft_spec* rough = s->split_rough;
    const int n1 = smooth->length, n2 = rough->length;
    const std::int64_t m = std::int64_t{n1} * n2, half = (n2 - 1) / 2;
    const bool in_work = s->split_rows_in_rough_work != 0;
    const SplitWork<T> w(s, work, m, 2 * std::int64_t{in_work || n1 > n2 ? n1 : n2});
    // Columns k2 <= (n2-1)/2 give the half spectra of the rows (their
    // samples are real; the imaginary part of bin 0 is dropped).
    for (std::int64_t k2 = 0; k2 <= half; ++k2) {
        for (std::int64_t k1 = 0; k1 < n1; ++k1)
            store(w.buffer, k1, packed_bin(src, k2 + n2 * k1, m));
        if (const qmx_status st = run(smooth, Direction::inverse, w.buffer, w.sub)) return st;
        SplitTwiddles tw(s, k2);
        for (std::int64_t j1 = 0; j1 < n1; ++j1)
            put_packed(w.rows + j1 * n2, k2,
                       turned<Direction::inverse>(tw.next(), load(w.buffer, j1)));
    }
    // Rows a and b from one inverse of A + iB (full spectrum from the halves).
    T* z = in_work ? reinterpret_cast<T*>(w.sub) : w.buffer;
    for (std::int64_t j1 = 0; j1 < n1; j1 += 2) {
        T* a = w.rows + j1 * n2;
        T* b = j1 + 1 < n1 ? a + n2 : nullptr;
        store(z, 0, Cx<T>{a[0], b ? b[0] : T(0)});
        for (std::int64_t k = 1; k <= half; ++k) {
            const Cx<T> p = packed_bin(a, k, n2);
            const Cx<T> q = b ? packed_bin(b, k, n2) : Cx<T>{T(0), T(0)};
            store(z, k, Cx<T>{p.re - q.im, p.im + q.re});
            store(z, n2 - k, Cx<T>{p.re + q.im, q.re - p.im});
        }
        if (const qmx_status st = run(rough, Direction::inverse, z, w.sub)) return st;
        for (std::int64_t j2 = 0; j2 < n2; ++j2) {
            a[j2] = z[2 * j2];
            if (b) b[j2] = z[2 * j2 + 1];
        }
    }
    for (std::int64_t j2 = 0, j = 0; j2 < n2; ++j2)
        for (std::int64_t j1 = 0; j1 < n1; ++j1, ++j) dst[j] = w.rows[j1 * n2 + j2];
    return qmxStsNoErr;
}

}  // namespace qmx::dft::inline QMX_BUILD
