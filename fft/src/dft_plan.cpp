// Plan builders, create and release of DFT objects (shared by every build).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "dft_spec.hpp"
#include "qmx/internal.h"

namespace qmx {

namespace {

bool is_real(DftKind k) { return k == kDftR32 || k == kDftR64; }
bool is_float(DftKind k) { return k == kDftR32 || k == kDftC32; }

int log2_exact(std::int64_t n) {
    int order = 0;
    while ((std::int64_t{1} << order) < n) ++order;
    return order;
}

// Frees everything the object owns, then the object (failed create, destroy).
void release(qmx_dft_spec* s) {
    const DftKind kind = static_cast<DftKind>(s->id);
    if (s->fft) {
        switch (kind) {
            case kDftC32: qmx_fft_destroy_c32(s->fft); break;
            case kDftR32: qmx_fft_destroy_r32(s->fft); break;
            case kDftC64: qmx_fft_destroy_c64(s->fft); break;
            case kDftR64: qmx_fft_destroy_r64(s->fft); break;
        }
    }
    for (void* p :
         {s->direct_twiddles, s->real_split_table, s->twiddle_source, s->stage_twiddle_block,
          s->bluestein_chirp, s->bluestein_kernel, static_cast<void*>(s->digit_reversal)})
        qmx_aligned_free(p);
    if (s->bluestein_fft) {
        if (is_float(kind))
            qmx_fft_destroy_c32(s->bluestein_fft);
        else
            qmx_fft_destroy_c64(s->bluestein_fft);
    }
    if (s->bluestein_smooth) release(s->bluestein_smooth);
    if (s->split_smooth) release(s->split_smooth);
    if (s->split_rough) release(s->split_rough);
    qmx_aligned_free(s->split_twiddles);
    if (s->mixed_radix) {
        const void* released_roots = nullptr;  // adjacent entries may share one table
        for (int i = 0; i <= s->last_stage + 1; ++i) {
            if (s->stages[i].roots && s->stages[i].roots != released_roots) {
                released_roots = s->stages[i].roots;
                qmx_aligned_free(s->stages[i].roots);
            }
        }
    }
    s->id = 0;
    qmx_aligned_free(s);
}

template <class T>
constexpr int kLargestLength = std::is_same_v<T, float> ? (1 << 27) - 1 : (1 << 26) - 1;
template <class T>
constexpr int kLargestBluestein = std::is_same_v<T, float> ? (1 << 26) - 1 : (1 << 25) - 1;

template <class T>
qmx_status direct_plan(qmx_dft_spec* s, int m, const TwiddleSource<T>& tab, int work_size) {
    s->direct_twiddles = twiddle_subset<T>(m, tab);
    if (!s->direct_twiddles) return qmxStsMemAllocErr;
    s->work_size = work_size;
    return qmxStsNoErr;
}

// Storage for the evaluated part of the L-point table, owned by the object.
template <class T>
T* keep_twiddle_source(qmx_dft_spec* s, int L) {
    s->twiddle_source = alloc_complex<T>(last_evaluated(L) + 1);
    s->twiddle_source_length = L;
    return table<T>(s->twiddle_source);
}

// From this length on, a length with a smooth part and a rough remainder
// takes the split road instead of one Bluestein transform of the whole: its
// memory is about the matrix of m values where Bluestein's is about 10m, and
// its short convolutions stay in cache. Shorter lengths fit in cache either
// way. Lengths beyond Bluestein's limit stay refused.
constexpr int kSplitFrom = 1 << 15;

// The smooth factor of m when m takes the split road, else 0.
template <class T>
int split_factor(int m) {
    if (m < kSplitFrom || m > kLargestBluestein<T>) return 0;
    const int smooth = smooth_part(m);
    return smooth > 1 && smooth < m ? smooth : 0;
}

// Everything past the power-of-two test: n > 16, not a power of two. The
// plans take their tables from the evaluated part of the n-point table; it
// is temporary and made only for the plans that read it.
template <class T>
qmx_status choose_plan(qmx_dft_spec* s, bool real, int n) {
    constexpr int E = kComplexBytes<T>;
    if (real && n % 2 == 0) {
        const int h = n / 2;
        qmx_dft_factor_list(s, h);
        // The split road reads no n-point table: its split factors are
        // evaluated entry by entry, without a table to take them from.
        if (const int smooth = !s->mixed_radix && h > 150 ? split_factor<T>(h) : 0) {
            if (!(s->real_split_table = real_split_table<T>(n))) return qmxStsMemAllocErr;
            return split_plan<T>(s, h, smooth, false);
        }
        // The object keeps the n-point table's evaluated part: the split
        // factors (and the longest levels' twiddles) are read from it.
        const TwiddleSource<T> tab(n, keep_twiddle_source<T>(s, n), 1);
        if (!tab.ok()) return qmxStsMemAllocErr;
        if (s->mixed_radix) return mixed_radix_plan<T>(s, h, &tab);
        if (h <= 150) return direct_plan<T>(s, h, tab, E * h + 32);
        return bluestein_plan<T>(s, h, &tab);
    }
    qmx_dft_factor_list(s, n);
    if (s->mixed_radix) return mixed_radix_plan<T>(s, n, nullptr);
    if (n > (real ? 180 : 150)) {
        if (const int smooth = split_factor<T>(n)) return split_plan<T>(s, n, smooth, real);
        return n <= kLargestBluestein<T> ? bluestein_plan<T>(s, n, nullptr) : qmxStsSizeErr;
    }
    const TwiddleSource<T> tab(n);
    if (!tab.ok()) return qmxStsMemAllocErr;
    return direct_plan<T>(s, n, tab, (real ? E / 2 : E) * n + 32);
}

template <class T>
qmx_status create(DftKind kind, qmx_dft_spec** out, int n, int flag, int hint) {
    if (!out) return qmxStsNullPtrErr;
    if (n < 1) return qmxStsSizeErr;
    auto* s = static_cast<qmx_dft_spec*>(qmx_aligned_alloc(sizeof(qmx_dft_spec)));
    if (!s) return qmxStsMemAllocErr;
    qmx_zero_u8(reinterpret_cast<std::uint8_t*>(s), sizeof(qmx_dft_spec));
    s->id = kind;
    s->length = n;
    s->hint = hint;
    const T reciprocal = static_cast<T>(1.0L / n);
    switch (flag) {
        case qmx_scale_forward:
            s->scale_forward = 1;
            scale_of<T>(s) = reciprocal;
            break;
        case qmx_scale_inverse:
            s->scale_inverse = 1;
            scale_of<T>(s) = reciprocal;
            break;
        case qmx_scale_symmetric:
            s->scale_forward = s->scale_inverse = 1;
            scale_of<T>(s) = static_cast<T>(1.0 / std::sqrt(static_cast<double>(n)));
            break;
        case qmx_scale_none: break;
        default: release(s); return qmxStsFftFlagErr;
    }
    const bool real = is_real(kind);
    qmx_status st = qmxStsNoErr;
    if (n <= 16) {
        s->work_size = 0;
    } else if ((n & (n - 1)) == 0) {
        s->power_of_two = 1;
        const int order = log2_exact(n);
        st = real ? FftCalls<T>::create_r(&s->fft, order, flag, hint)
                  : FftCalls<T>::create_c(&s->fft, order, flag, hint);
        if (st == qmxStsNoErr) {
            int size = 0;
            st = real ? FftCalls<T>::work_r(s->fft, &size) : FftCalls<T>::work_c(s->fft, &size);
            s->work_size = size;
        }
    } else if (n > kLargestLength<T>) {
        st = qmxStsSizeErr;
    } else {
        st = choose_plan<T>(s, real, n);
    }
    if (st != qmxStsNoErr) {
        release(s);
        return st;
    }
    *out = s;
    return qmxStsNoErr;
}

}  // namespace

std::int64_t g_stored_level_entries = kStoredLevelEntries;
bool g_rough_rows_in_work = true;

template <class T>
qmx_status mixed_radix_plan(qmx_dft_spec* s, int m, const TwiddleSource<T>* given) {
    constexpr int E = kComplexBytes<T>;
    const int S = s->last_stage;
    qmx_mixed_radix_stage* st = s->stages;
    std::int64_t total = 0;
    bool from_source = false;
    auto stored = [&](int i) {
        const std::int64_t points = std::int64_t{st[i].factor} * st[i].remaining;
        return st[i].factor > 5 || points <= g_stored_level_entries || 4 * points < m;
    };
    for (int i = 0, e = 1, d = m; i <= S; ++i) {
        st[i].stride = e;
        d /= st[i].factor;
        st[i].remaining = d;
        e *= st[i].factor;
        if (stored(i))
            total += std::int64_t{st[i].factor} * d;
        else
            from_source = true;
    }
    // One block holds the twiddles of every stored level: one allocation,
    // and one run of huge pages for long lengths.
    T* block = total > 0 ? alloc_complex<T>(total) : nullptr;
    if (total > 0 && !block) return qmxStsMemAllocErr;
    s->stage_twiddle_block = block;
    for (std::int64_t i = 0, at = 0; i <= S; ++i) {
        if (!stored(int(i))) continue;
        st[i].stage_twiddles = block + 2 * at;
        at += std::int64_t{st[i].factor} * st[i].remaining;
    }
    // Without a table from the caller the m-point one is evaluated: into
    // the object when levels read from it; for even m with level 0 stored,
    // straight into level 0's values for k = 1 (r_0 is 2 or 4, so they come
    // first in each row): W^j for j < d_0, which covers every evaluated
    // entry; the rest of the level is filled from them after. A caller's
    // table is the object's own source.
    std::optional<TwiddleSource<T>> own;
    if (!given) {
        if (from_source)
            own.emplace(m, keep_twiddle_source<T>(s, m), 1);
        else if (m % 2 == 0)
            own.emplace(m, block, st[0].factor - 1);
        else
            own.emplace(m);
        if (!own->ok()) return qmxStsMemAllocErr;
    }
    const TwiddleSource<T>& tab = given ? *given : *own;
    const std::int64_t f = tab.size() / m;
    int groups = 1, largest_odd = 0, roots_radix = 0;
    void* roots = nullptr;
    // Equal radices are adjacent (they ascend), so one table serves a run.
    auto roots_of = [&](int r) -> void* {
        if (r != roots_radix) {
            roots = twiddle_subset<T>(r, tab);
            roots_radix = roots ? r : 0;
        }
        return roots;
    };
    for (int i = 0; i <= S; ++i) {
        const int r = st[i].factor, d = st[i].remaining, e = st[i].stride;
        st[i].groups = groups;
        groups = (r * d <= kBlockLimit<T>) ? groups * r : 1;
        if (r > 5) {
            if (!(st[i].roots = roots_of(r))) return qmxStsMemAllocErr;
            largest_odd = std::max(largest_odd, r);
        }
        const int c = st[S + 1].factor;
        if (i == S && c > 5) {
            if (!(st[S + 1].roots = roots_of(c))) return qmxStsMemAllocErr;
            largest_odd = std::max(largest_odd, c);
        }
        // Rows of r-1 values (k = 1..r-1) for the unrolled radices, of r
        // values (k = 0..r-1) for the generic one.
        if (!st[i].stage_twiddles) continue;
        T* tw = table<T>(st[i].stage_twiddles);
        const int k0 = r <= 5 ? 1 : 0;
        const int width = r - k0;
        for (std::int64_t j = 0; j < d; ++j)
            for (int k = k0; k < r; ++k) tab.entry(f * k * e * j, tw + 2 * (j * width + k - k0));
    }
    s->work_size = static_cast<int>((std::int64_t{m} + largest_odd) * E + 64);

    int first = 0;  // first level of the block that holds level S
    for (int i = 0; i < S; ++i)
        if (st[i].factor * st[i].remaining > kBlockLimit<T>) first = i + 1;
    const int count = st[S].groups;
    auto* rev = static_cast<int32_t*>(qmx_aligned_alloc(4 * count));
    if (!rev) return qmxStsMemAllocErr;
    s->digit_reversal = rev;
    rev[0] = 0;
    for (int i = S - 1, size = 1; i >= first; --i) {
        const int r = st[i].factor;
        for (int a = r - 1; a >= 0; --a)  // a = 0 last: it overwrites what it reads
            for (int j = size - 1; j >= 0; --j) rev[a * size + j] = a + r * rev[j];
        size *= r;
    }
    for (int j = 0; j < count; ++j) rev[j] *= st[first].stride;
    return qmxStsNoErr;
}

namespace {

// Smallest 2^a 3^b 5^c at or above target (>= 1).
std::int64_t smooth_length_at_least(std::int64_t target) {
    std::int64_t best = INT64_MAX;
    for (std::int64_t p5 = 1; p5 < best; p5 *= 5)
        for (std::int64_t p35 = p5; p35 < best; p35 *= 3) {
            std::int64_t v = p35;
            while (v < target) v *= 2;
            best = std::min(best, v);
        }
    return best;
}

// From this power-of-two convolution length on, a 2^a 3^b 5^c one of at most
// three quarters of it is taken. Out of cache the mixed-radix transform costs
// about what the power-of-two one does per point and its plan is far cheaper
// to build; but it runs out of place, so its work area is twice the length
// (kernel, plan and work come to about 4 lengths against 3.2 of the power of
// two): a length just below the power of two would cost more memory and time.
constexpr int kSmoothConvolutionFrom = 1 << 16;

// The kernel's forward transform, once, through the public entry.
template <class T>
qmx_status smooth_forward_once(T* a, const qmx_dft_spec* inner) {
    if constexpr (std::is_same_v<T, float>) {
        auto* p = reinterpret_cast<qmx_complex32*>(a);
        return qmx_dft_forward_c32(p, p, inner, nullptr);
    } else {
        auto* p = reinterpret_cast<qmx_complex64*>(a);
        return qmx_dft_forward_c64(p, p, inner, nullptr);
    }
}

}  // namespace

template <class T>
qmx_status bluestein_plan(qmx_dft_spec* s, int m, const TwiddleSource<T>* tab) {
    int M = 1;
    while (M < 2 * m - 1) M *= 2;
    const std::int64_t shorter = smooth_length_at_least(2 * m - 1);
    const bool smooth = M >= kSmoothConvolutionFrom && 4 * shorter <= 3 * std::int64_t{M};
    if (smooth) M = static_cast<int>(shorter);
    s->bluestein_length = M;
    T* chirp = alloc_complex<T>(m);
    s->bluestein_chirp = chirp;
    T* kernel = alloc_complex<T>(M);
    s->bluestein_kernel = kernel;
    if (!chirp || !kernel) return qmxStsMemAllocErr;
    qmx_prefault_fresh(chirp, size_t(kComplexBytes<T>) * m);  // both written whole below
    qmx_prefault_fresh(kernel, size_t(kComplexBytes<T>) * M);
    // c[i] = exp(-pi i i^2 / m) = entry (i^2 mod 2m) of the 2m-point table:
    // read from the caller's when it has one, else evaluated entry by entry
    // (m of its 2m points are needed).
    for (std::int64_t i = 0, b = 0; i < m; ++i) {
        if (tab)
            tab->entry(b, chirp + 2 * i);
        else
            twiddle_entry<T>(2 * m, b, chirp + 2 * i);
        b += 2 * i + 1;
        if (b >= 2 * m) b -= 2 * m;
    }
    for (std::int64_t i = 0; i < m; ++i) {
        kernel[2 * i] = chirp[2 * i];
        kernel[2 * i + 1] = -chirp[2 * i + 1];
    }
    std::memset(kernel + 2 * m, 0, sizeof(T) * 2 * (M - m));
    for (std::int64_t i = 1; i < m; ++i) {
        kernel[2 * (M - i)] = kernel[2 * i];
        kernel[2 * (M - i) + 1] = kernel[2 * i + 1];
    }
    qmx_status st = qmxStsNoErr;
    int fft_work = 0;
    if (smooth) {
        if ((st = dft_create(complex_kind<T>, &s->bluestein_smooth, M, qmx_scale_none, 0)) !=
            qmxStsNoErr)
            return st;
        if ((st = smooth_forward_once(kernel, s->bluestein_smooth)) != qmxStsNoErr) return st;
        fft_work = s->bluestein_smooth->work_size;
    } else {
        st = FftCalls<T>::create_c(&s->bluestein_fft, log2_exact(M), qmx_scale_none, 0);
        if (st != qmxStsNoErr) return st;
        if ((st = fft_complex_inplace(Direction::forward, kernel, s->bluestein_fft, nullptr)) !=
            qmxStsNoErr)
            return st;
        if ((st = FftCalls<T>::work_c(s->bluestein_fft, &fft_work)) != qmxStsNoErr) return st;
    }
    // The inverse FFT of the convolution is unnormalised: fold 1/M in here.
    const T inv = static_cast<T>(1.0L / M);
    if constexpr (std::is_same_v<T, float>)
        qmx::l0::qmx_mul_const_inplace_f32(inv, kernel, 2 * M);
    else
        qmx::l0::qmx_mul_const_inplace_f64(inv, kernel, 2 * M);
    s->work_size = fft_work + kComplexBytes<T> * M + 32;
    return qmxStsNoErr;
}

template <class T>
qmx_status split_plan(qmx_dft_spec* s, int m, int smooth, bool real) {
    const int rough = m / smooth;
    qmx_status st = dft_create(complex_kind<T>, &s->split_smooth, smooth, qmx_scale_none, 0);
    if (st != qmxStsNoErr) return st;
    if ((st = dft_create(complex_kind<T>, &s->split_rough, rough, qmx_scale_none, 0)) !=
        qmxStsNoErr)
        return st;
    // W^t = W^(a B) W^b for t = a B + b: two tables of about sqrt(m) entries
    // in double, whose product rounds to the element type within an ulp.
    int step = 1;
    while (std::int64_t{step} * step < m) ++step;
    const int coarse = (m + step - 1) / step;
    auto* tw = alloc_complex<double>(std::int64_t{step} + coarse);
    s->split_twiddles = tw;
    if (!tw) return qmxStsMemAllocErr;
    s->split_step = step;
    for (int b = 0; b < step; ++b) twiddle_entry<double>(m, b, tw + 2 * b);
    for (int a = 0; a < coarse; ++a)
        twiddle_entry<double>(m, std::int64_t{a} * step, tw + 2 * (std::int64_t{step} + a));
    // The matrix (m reals for real lengths), one buffer of the longer factor
    // (real, unless the rough rows run in the rough part's work) or of the
    // smooth one, the sub-objects' work.
    const std::int64_t rows = std::int64_t{m} * (real ? sizeof(T) : kComplexBytes<T>);
    s->split_rows_in_rough_work = real && rough_in_its_work(s);
    const bool rough_buffer = real && !s->split_rows_in_rough_work;
    const std::int64_t buffer =
        std::int64_t{rough_buffer ? std::max(smooth, rough) : smooth} * kComplexBytes<T>;
    const std::int64_t sub = std::max(s->split_smooth->work_size, s->split_rough->work_size);
    const std::int64_t bytes = rows + buffer + sub + 3 * 32;
    if (bytes > INT32_MAX) return qmxStsSizeErr;
    s->work_size = static_cast<int>(bytes);
    return qmxStsNoErr;
}

template qmx_status split_plan<float>(qmx_dft_spec*, int, int, bool);
template qmx_status split_plan<double>(qmx_dft_spec*, int, int, bool);
template qmx_status mixed_radix_plan<float>(qmx_dft_spec*, int, const TwiddleSource<float>*);
template qmx_status mixed_radix_plan<double>(qmx_dft_spec*, int, const TwiddleSource<double>*);
template qmx_status bluestein_plan<float>(qmx_dft_spec*, int, const TwiddleSource<float>*);
template qmx_status bluestein_plan<double>(qmx_dft_spec*, int, const TwiddleSource<double>*);

qmx_status dft_create(DftKind kind, qmx_dft_spec** out, int n, int flag, int hint) {
    return is_float(kind) ? create<float>(kind, out, n, flag, hint)
                          : create<double>(kind, out, n, flag, hint);
}

qmx_status dft_destroy(DftKind kind, qmx_dft_spec* spec) {
    if (!spec) return qmxStsNullPtrErr;
    if (spec->id != kind) return qmxStsContextMatchErr;
    release(spec);
    return qmxStsNoErr;
}

}  // namespace qmx
