// Twiddle, subset and split tables and the factor list of a length.
#include <cmath>

#include "dft_spec.hpp"

namespace qmx {

namespace {

// Writes exp(-2 pi i k / L) as (cos, -sin) at out[0], out[1]; the angle and both functions are
// computed in double for either T, and only the results are narrowed.
template <class T>
void evaluate(int L, std::int64_t k, T* out) {
    const double a = k * (2.0 * M_PI / L);
    out[0] = static_cast<T>(std::cos(a));
    out[1] = static_cast<T>(-std::sin(a));
}

}  // namespace

template <class T>
T* twiddle_table(int L) {
    T* t = alloc_complex<T>(L);
    if (!t) return nullptr;
    const int q = L / 4, h = L / 2;
    const int K = last_evaluated(L);
    // Only part of the circle is evaluated; the rest are exact copies with
    // sign changes, so the table is symmetric to the last bit.
    for (int k = 0; k <= K; ++k) evaluate(L, k, t + 2 * k);
    // Below a quarter turn, w^k = -i conj(w^(q-k)), so entry k is (-im, -re) of entry q - k.
    if (L % 4 == 0)
        for (int k = K + 1; k <= q; ++k) {
            t[2 * k] = -t[2 * (q - k) + 1];
            t[2 * k + 1] = -t[2 * (q - k)];
        }
    // Up to half a turn, w^k = -conj(w^(h-k)): real part negated, imaginary kept. For L = 8, w^1 =
    // (c, -c) gives w^3 = (-c, -c), c = cos(pi/4).
    if (L % 2 == 0)
        for (int k = q + 1; k <= h; ++k) {
            t[2 * k] = -t[2 * (h - k)];
            t[2 * k + 1] = t[2 * (h - k) + 1];
        }
    // The second half is the conjugate of the first, w^k = conj(w^(L-k)); L - k never exceeds h,
    // so this also holds for odd L.
    for (int k = h + 1; k < L; ++k) {
        t[2 * k] = t[2 * (L - k)];
        t[2 * k + 1] = -t[2 * (L - k) + 1];
    }
    return t;
}

template <class T>
void twiddle_entry(int L, std::int64_t k, T* out) {
    // reduced_entry picks the index u to evaluate and uses its result; the lambda only supplies
    // the direct evaluation at order L.
    reduced_entry(L, k, out, [L](std::int64_t u, T* v) { evaluate(L, u, v); });
}

// Owning source: entries 0..last_evaluated(L) packed one complex value apart, freed by the
// destructor.
template <class T>
TwiddleSource<T>::TwiddleSource(int L)
    : L_(L), stride_(1), values_(alloc_complex<T>(last_evaluated(L) + 1)), owned_(true) {
    evaluate_all();
}

// Borrowed storage: entry k lands at storage + 2 * stride * k, so it needs 2 * stride *
// last_evaluated(L) + 2 reals; it is never freed here.
template <class T>
TwiddleSource<T>::TwiddleSource(int L, T* storage, int stride)
    : L_(L), stride_(stride), values_(storage), owned_(false) {
    evaluate_all();
}

template <class T>
TwiddleSource<T>::~TwiddleSource() {
    if (owned_) qmx_aligned_free(values_);
}

template <class T>
void TwiddleSource<T>::evaluate_all() {
    // A null values_, from a failed owning allocation, leaves the source unfilled.
    if (values_)
        for (int k = 0; k <= last_evaluated(L_); ++k) evaluate(L_, k, values_ + 2 * stride_ * k);
}

// Entry i is tab.entry(i * (size / m)): a size-1024 source and m = 64 give stride 16, reading
// entries 0, 16, 32, ...; the stride rounds down when m does not divide the size.
template <class T>
T* twiddle_subset(int m, const TwiddleSource<T>& tab) {
    T* t = alloc_complex<T>(m);
    if (!t) return nullptr;
    const std::int64_t stride = tab.size() / m;
    for (std::int64_t i = 0; i < m; ++i) tab.entry(i * stride, t + 2 * i);
    return t;
}

// Entries 0 through ceil(size / 4) - 1; size 10 gives (10 + 3) / 4 = 3.
template <class T>
T* real_split_table(const TwiddleSource<T>& tab) {
    const int count = (tab.size() + 3) / 4;
    T* t = alloc_complex<T>(count);
    if (!t) return nullptr;
    for (int k = 0; k < count; ++k) tab.entry(k, t + 2 * k);
    return t;
}

// Same count as above, each entry taken through twiddle_entry at order n.
template <class T>
T* real_split_table(int n) {
    const int count = (n + 3) / 4;
    T* t = alloc_complex<T>(count);
    if (!t) return nullptr;
    for (int k = 0; k < count; ++k) twiddle_entry<T>(n, k, t + 2 * k);
    return t;
}

namespace {
constexpr int kLargestFactor = 150;
}  // namespace

// Product of the prime powers of m with primes up to kLargestFactor; odd composite divisors never
// divide, their primes being gone. m = 3624 = 8 * 3 * 151 gives 24.
int smooth_part(int m) {
    int smooth = 1;
    for (int p = 2; p <= kLargestFactor && p <= m; p += (p == 2 ? 1 : 2))
        while (m % p == 0) {
            m /= p;
            smooth *= p;
        }
    return smooth;
}

// Order: all 4s, one 2 moved to the front, odd factors rising, the remainder last; 360 gives 2, 4,
// 3, 3, 5, given enough stages. Each early return leaves spec untouched.
void qmx_dft_factor_list(qmx_dft_spec* spec, int c) {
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
                // Keeps one slot for the remainder appended below.
                if (count == kDftMaxStages - 1) return;
                f[count++] = p;
                c /= p;
            } else if ((p += 2) > kLargestFactor) {
                return;
            }
        }
    }
    // count 0 means c had no factor 2 and none up to its square root, so it is 1 or a prime and
    // gets no list.
    if (count == 0 || c > kLargestFactor || count == kDftMaxStages) return;
    f[count++] = c;
    for (int i = 0; i < count; ++i) spec->stages[i].factor = f[i];
    spec->last_stage = count - 2;
    spec->mixed_radix = 1;
}

#define QMX_DFT_TABLES(T)                                        \
    template T* twiddle_table<T>(int);                           \
    template void twiddle_entry<T>(int, std::int64_t, T*);       \
    template class TwiddleSource<T>;                             \
    template T* twiddle_subset<T>(int, const TwiddleSource<T>&); \
    template T* real_split_table<T>(const TwiddleSource<T>&);    \
    template T* real_split_table<T>(int);
QMX_DFT_TABLES(float)
QMX_DFT_TABLES(double)

}  // namespace qmx
