// Twiddle, subset and split tables and the factor list of a length.
#include <cmath>

#include "dft_spec.hpp"

namespace qmx {

template <class T>
T* twiddle_table(int L) {
    T* t = alloc_complex<T>(L);
    if (!t) return nullptr;
    const int q = L / 4, h = L / 2;
    const int K = (L % 4 == 0) ? L / 8 : (L % 2 == 0) ? q : h;
    const double step = 2.0 * M_PI / L;
    // Only part of the circle is evaluated; the rest are exact copies with
    // sign changes, so the table is symmetric to the last bit.
    for (int k = 0; k <= K; ++k) {
        const double a = k * step;
        t[2 * k] = static_cast<T>(std::cos(a));
        t[2 * k + 1] = static_cast<T>(-std::sin(a));
    }
    if (L % 4 == 0)
        for (int k = K + 1; k <= q; ++k) {
            t[2 * k] = -t[2 * (q - k) + 1];
            t[2 * k + 1] = -t[2 * (q - k)];
        }
    if (L % 2 == 0)
        for (int k = q + 1; k <= h; ++k) {
            t[2 * k] = -t[2 * (h - k)];
            t[2 * k + 1] = t[2 * (h - k) + 1];
        }
    for (int k = h + 1; k < L; ++k) {
        t[2 * k] = t[2 * (L - k)];
        t[2 * k + 1] = -t[2 * (L - k) + 1];
    }
    return t;
}

template <class T>
void twiddle_entry(int L, std::int64_t k, T* out) {
    const int q = L / 4, h = L / 2;
    const int K = (L % 4 == 0) ? L / 8 : (L % 2 == 0) ? q : h;
    // The copies of twiddle_table, in reverse: each step leads to an entry
    // nearer the evaluated range.
    if (k > h) {
        twiddle_entry(L, L - k, out);
        out[1] = -out[1];
    } else if (L % 2 == 0 && k > q) {
        twiddle_entry(L, h - k, out);
        out[0] = -out[0];
    } else if (L % 4 == 0 && k > K) {
        T v[2];
        twiddle_entry(L, q - k, v);
        out[0] = -v[1];
        out[1] = -v[0];
    } else {
        const double a = k * (2.0 * M_PI / L);
        out[0] = static_cast<T>(std::cos(a));
        out[1] = static_cast<T>(-std::sin(a));
    }
}

template <class T>
T* twiddle_subset(int m, const T* tab, int L) {
    T* t = alloc_complex<T>(m);
    if (!t) return nullptr;
    const std::int64_t stride = L / m;
    for (std::int64_t i = 0; i < m; ++i) {
        t[2 * i] = tab[2 * i * stride];
        t[2 * i + 1] = tab[2 * i * stride + 1];
    }
    return t;
}

template <class T>
T* real_forward_split_table(int n, const T* tab) {
    const int count = (n + 3) / 4;
    T* t = alloc_complex<T>(count);
    if (!t) return nullptr;
    for (int k = 0; k < count; ++k) {
        t[2 * k] = T(0.5) * tab[2 * k];
        t[2 * k + 1] = T(0.5) * tab[2 * k + 1] + T(0.5);
    }
    return t;
}

template <class T>
T* real_inverse_split_table(int n, const T* tab) {
    const int count = (n + 3) / 4;
    T* t = alloc_complex<T>(count);
    if (!t) return nullptr;
    for (int k = 0; k < 2 * count; ++k) t[k] = tab[k];
    return t;
}

void qmx_dft_factor_list(qmx_dft_spec* spec, int c) {
    constexpr int kLargestFactor = 150;
    int f[kDftMaxStages];
    int count = 0;
    while (c % 4 == 0) {
        f[count++] = 4;
        c /= 4;
    }
    if (c % 2 == 0) {
        for (int i = count; i > 0; --i) f[i] = f[i - 1];
        f[0] = 2;
        ++count;
        c /= 2;
    }
    if (c >= 9) {
        for (int p = 3; c >= p * p;) {
            if (c % p == 0) {
                if (count == kDftMaxStages - 1) return;
                f[count++] = p;
                c /= p;
            } else if ((p += 2) > kLargestFactor) {
                return;
            }
        }
    }
    if (count == 0 || c > kLargestFactor || count == kDftMaxStages) return;
    f[count++] = c;
    for (int i = 0; i < count; ++i) spec->stages[i].factor = f[i];
    spec->last_stage = count - 2;
    spec->mixed_radix = 1;
}

#define QMX_DFT_TABLES(T)                                 \
    template T* twiddle_table<T>(int);                    \
    template void twiddle_entry<T>(int, std::int64_t, T*); \
    template T* twiddle_subset<T>(int, const T*, int);    \
    template T* real_forward_split_table<T>(int, const T*); \
    template T* real_inverse_split_table<T>(int, const T*);
QMX_DFT_TABLES(float)
QMX_DFT_TABLES(double)

}  // namespace qmx
