// Power-of-two FFT objects: sizes, init into a block, create, work size,
// destroy, and every table the transforms read.
//
// All tables come from one quarter-wave sine table S (S[i] = sin(2 pi i/2^b),
// i = 0..2^b/4): the static 1024-point one for orders up to 10, else one
// computed into the init buffer for the object's order. One layout walk gives
// every table's offset; the size query and the init share it, so the block
// size can never disagree with what the init writes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "fft_spec.hpp"
#include "kernel_tables.hpp"
#include "qmx/memory.h"

namespace qmx::fft {
namespace {

// Outer-bit count k for each order m from 0 to 30 for the float kinds, read only through
// split_order; a 0 makes large() keep that order unsplit with one radix-2 pass table.
constexpr int kSplitF32[31] = {0, 0, 0, 0,  0,  0,  0,  0, 0, 0,  0,  0,  0,  5,  6, 7,
                               8, 8, 8, 10, 10, 10, 10, 8, 8, 10, 10, 10, 10, 10, 10};
// Same per-order outer-bit counts for the double kinds.
constexpr int kSplitF64[31] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 5, 6, 7,
                               7, 8, 9, 9, 9, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9};

// Rounds up to a multiple of 32: 33 + 31 = 64 gives 64, while 32 + 31 = 63 stays 32.
constexpr int64_t align32(int64_t x) { return (x + 31) & ~int64_t{31}; }
// R(x) of the size rules: x rounded down to a multiple of 32.
constexpr int64_t round_down32(int64_t x) { return x & ~int64_t{31}; }

bool is_real(int32_t id) { return id == kFftR32 || id == kFftR64; }
bool is_double(int32_t id) { return id == kFftC64 || id == kFftR64; }
// The size query and init both reject orders above this: 26 for double kinds, 27 for float kinds.
int max_order(int32_t id) { return is_double(id) ? 26 : 27; }

// Offsets (from the object's start) of every table, and the sizes.
struct Layout {
    // An offset of -1 means the table is absent; init builds and points at a table only when its
    // offset is 0 or more.
    int64_t bitrev = -1, radix4 = -1, pass = -1, real_fwd = -1, real_inv = -1;
    // Index d is the split depth: 0 is the outermost level and d + 1 is the level large() recurses
    // into.
    int64_t split_r4[3] = {-1, -1, -1}, split_tw[3] = {-1, -1, -1};
    int64_t radix4_order = 0, pass_order = 0;
    int64_t split_order_at[3] = {0, 0, 0};  // order r of each split level
    int64_t end = 0;                        // bytes the object occupies
    int64_t init = 0;                       // init_size
    int64_t work = 0;                       // work_size field (no slack)
};

// Hands out table offsets one after another from the end of the header; each take rounds the
// position up to 32 after the table, so every later offset is 32-aligned.
struct Walker {
    bool dbl;
    int64_t elem;  // bytes of one complex element
    Layout lay;
    int64_t pos;
    int64_t init_split = 0;  // I of the size rules

    // Three twiddles (w^k, w^2k, w^3k) for each k = 0..2^r/4, matching the 6 scalars per row that
    // build_radix4 writes; for example, r = 10 with floats gives 3 * 8 * 257 = 6168 bytes.
    int64_t radix4_bytes(int r) const { return 3 * elem * ((int64_t{1} << r) / 4 + 1); }
    int64_t take(int64_t bytes) {
        const int64_t at = pos;
        pos = align32(pos + bytes);
        return at;
    }
    void block_tables(int r) {  // radix-4 table of order r for blocks of 2^r points
        lay.radix4_order = r;
        lay.radix4 = take(radix4_bytes(r));
    }
    // Lays out order r at depth d. The inner order c = r - k is placed first (a block table, or a
    // deeper split), then this level's radix-4 and twiddle tables. Worked float example, r = 13: k
    // = 5, c = 8, block_tables(8), split_r4 = 216 bytes, split_tw = 65536 bytes, work = 1024, and
    // init_split grows by 64 + 1024.
    void large(int r, int d) {
        const int k = split_order(dbl, r);
        // Unsplit large order: the block table stays at order 10, and a table of 2^r/4 order-r
        // twiddles serves the radix-2 passes.
        if (k == 0) {
            block_tables(10);
            lay.pass_order = r;
            lay.pass = take(elem * ((int64_t{1} << r) / 4));
            return;
        }
        const int c = r - k;
        const int64_t a = int64_t{1} << k;
        if (c <= 10) {
            block_tables(c);
        } else {
            large(c, d + 1);
        }
        // Written after the recursion, so the deeper levels have already filled their higher d
        // slots and their tables come before this level's in the block.
        lay.split_order_at[d] = r;
        lay.split_r4[d] = take(radix4_bytes(k));
        lay.split_tw[d] = take(elem * (int64_t{1} << r));
        // The work buffer must hold the largest level's 4 * 2^k elements; levels do not add up.
        lay.work = std::max(lay.work, 4 * a * elem);
        init_split += round_down32(a + 35) + 4 * a * elem;
    }
};

// Complex kinds lay out an order-m transform. Real kinds lay out a half-length complex transform
// of order m - 1, plus two n/4-twiddle real tables when m >= 6. Below r = 6 there is no
// bit-reversal or radix-4 table. Float complex m = 8: a 260-byte bit-reversal table, then a
// 1560-byte radix-4 table of order 8.
Layout layout(int32_t id, int m) {
    Walker w{is_double(id), is_double(id) ? 16 : 8, {}, int64_t(sizeof(qmx_fft_spec))};
    const bool real = is_real(id);
    const int r = real ? m - 1 : m;
    const int64_t n = int64_t{1} << m;
    if (r >= 6) {
        w.lay.bitrev = w.pos;
        if (r <= 10) {
            // 2^(r-2) int32 entries plus one slot for the terminator that build_bitrev writes at
            // index q.
            w.take(4 * ((int64_t{1} << (r - 2)) + 1));
            w.block_tables(r);
        } else {
            // Large orders reserve the bit-reversal region by moving pos directly; for example, r
            // = 11 gives round_down32(2048 + 35) = 2080 bytes, which covers the q + 1 = 513 int32
            // entries.
            w.pos = align32(w.pos + round_down32((int64_t{1} << r) + 35));
            w.large(r, 0);
        }
    }
    if (real && m >= 6) {
        w.lay.real_fwd = w.take(w.elem * (n / 4));
        w.lay.real_inv = w.take(w.elem * (n / 4));
    }
    w.lay.end = w.pos;
    // Only orders above 10 need an init buffer, because only they compute their own sine table of
    // n/4 + 1 entries. Float needs n + 4 bytes, which fits in round_down32(n + 35) = n + 32. The
    // extra 32 lets init round the buffer up to 32.
    if (m > 10) {
        const int64_t sine = w.dbl ? round_down32(2 * n + 39) : round_down32(n + 35);
        w.lay.init = w.init_split + sine + 32;
    }
    return w.lay;
}

// Checks of the size query in its order; 0 when the arguments are valid.
qmx_status check_size_args(int32_t id, int order, int flag, const void* a, const void* b,
                           const void* c) {
    // The checks run in this order, so a call with several bad arguments gets the error of the
    // first failed check.
    if (order < 0 || order > 30) return qmxStsFftOrderErr;
    if (!a || !b || !c) return qmxStsNullPtrErr;
    if (flag != qmx_scale_forward && flag != qmx_scale_inverse && flag != qmx_scale_symmetric &&
        flag != qmx_scale_none)
        return qmxStsFftFlagErr;
    if (order > max_order(id)) return qmxStsFftOrderErr;
    return qmxStsNoErr;
}

qmx_status get_size(int32_t id, int order, int flag, int* spec_size, int* init_size,
                    int* work_size) {
    if (qmx_status st = check_size_args(id, order, flag, spec_size, init_size, work_size))
        return st;
    // A work size of 0 (no split level) is reported as 0, with no slack added.
    const Layout lay = layout(id, order);
    // 32 bytes of slack: the object starts at the first multiple of 32 in the block.
    *spec_size = int(lay.end + 32);
    *init_size = int(lay.init);
    *work_size = lay.work > 0 ? int(lay.work + 32) : 0;
    return qmxStsNoErr;
}

// ---- tables ---------------------------------------------------------------

template <class T>
struct Sine {
    const T* s;
    int b;  // table order: s[i] = sin(2 pi i / 2^b)

    // w^e of a 2^t-point table, w = exp(-2 pi i / 2^t), as (cos, -sin).
    void twiddle(int t, int64_t e, T* out) const {
        // g is the stride from a 2^t-point index to the 2^b-point table, so b >= t is required; q
        // is a quarter of 2^t. Example b = 10, t = 8, e = 100: g = 4 and q = 64, so the second
        // branch gives out = (-s[144], -s[112]), which is cos and -sin of 2 pi 100/256.
        const int64_t g = int64_t{1} << (b - t), q = (int64_t{1} << t) / 4;
        if (e <= q) {
            out[0] = s[g * (q - e)];
            out[1] = -s[g * e];
        } else if (e <= 2 * q) {
            out[0] = -s[g * (e - q)];
            out[1] = -s[g * (2 * q - e)];
        } else if (e <= 3 * q) {
            out[0] = -s[g * (3 * q - e)];
            out[1] = s[g * (e - 2 * q)];
        } else {
            out[0] = s[g * (e - 3 * q)];
            out[1] = s[g * (4 * q - e)];
        }
    }
};

// Builds the swap list for p - 2 index bits, storing each index times 4. Pairs with k < rev(k)
// fill the table from the front; self-reversed k fill it from index q - 1 downward. For p = 6 (q =
// 16) there are 6 pairs and 3 fixed points (6, 9, 15), so lo = hi = 12. The count always works
// out: the entries total q - 1, so lo meets hi.
void build_bitrev(int32_t* table, int p) {
    const int bits = p - 2;
    const int32_t q = int32_t{1} << bits;
    auto rev = [bits](int32_t k) {
        int32_t r = 0;
        for (int i = 0; i < bits; ++i) r |= ((k >> i) & 1) << (bits - 1 - i);
        return r;
    };
    int32_t lo = 0, hi = q - 1;
    for (int32_t k = 1; k < q; ++k) {
        const int32_t r = rev(k);
        if (k < r) {
            table[lo++] = 4 * k;
            table[lo++] = 4 * r;
        } else if (k == r) {
            table[hi--] = 4 * k;
        }
    }
    table[lo] = 0;  // ends the pairs; lo == hi here
    table[q] = 0;
}

template <class T>
void build_radix4(const Sine<T>& s, int r, T* out) {
    // Writes n/4 + 1 rows with the exponents k, 2k and 3k, so e stays at most 3n/4, inside
    // twiddle's four quadrants.
    const int64_t n = int64_t{1} << r;
    for (int64_t k = 0; k <= n / 4; ++k) {
        s.twiddle(r, k, out + 6 * k);
        s.twiddle(r, 2 * k, out + 6 * k + 2);
        s.twiddle(r, 3 * k, out + 6 * k + 4);
    }
}

template <class T>
void build_pass(const Sine<T>& s, int r, T* out) {
    for (int64_t e = 0; e < (int64_t{1} << r) / 4; ++e) s.twiddle(r, e, out + 2 * e);
}

// Twiddles of a split level of order r with k outer bits, in the order the
// outer transforms read them: for each group of four inner indices u0, each
// outer position j, t = 0..3: w^(rev_k(j) (u0 + t)).
template <class T>
void build_split(const Sine<T>& s, int r, int k, T* out) {
    // a is the count of outer positions and n1 the inner length. The mask reduces rj * (u0 + t)
    // modulo 2^r. The loops write n1/4 * a * 4 = 2^r twiddles, which is the elem * 2^r bytes that
    // large() reserved.
    const int64_t a = int64_t{1} << k, n1 = int64_t{1} << (r - k), mask = (int64_t{1} << r) - 1;
    for (int64_t u0 = 0; u0 < n1; u0 += 4) {
        for (int64_t j = 0; j < a; ++j) {
            int64_t rj = 0;
            for (int i = 0; i < k; ++i) rj |= ((j >> i) & 1) << (k - 1 - i);
            for (int64_t t = 0; t < 4; ++t, out += 2) s.twiddle(r, (rj * (u0 + t)) & mask, out);
        }
    }
}

template <class T>
void build_real(const Sine<T>& s, int m, T* fwd, T* inv) {
    // For k < n/4, c = cos(2 pi k/n) and sn = sin(2 pi k/n) are read from the quarter-wave table
    // with stride g, which requires s.b >= m. The forward entries are computed in double before
    // narrowing to T.
    const int64_t n = int64_t{1} << m;
    const int64_t g = int64_t{1} << (s.b - m);
    for (int64_t k = 0; k < n / 4; ++k) {
        const T c = s.s[g * (n / 4 - k)], sn = s.s[g * k];
        fwd[2 * k] = T(0.5 * double(c));
        fwd[2 * k + 1] = T(0.5 - 0.5 * double(sn));
        inv[2 * k] = c;
        inv[2 * k + 1] = -sn;
    }
}

template <class T>
void build_sine(T* s, int b) {
    // Fills the n/4 + 1 entries: sin up to i = n/8, then cos of the complement, so no argument
    // exceeds pi/4.
    const int64_t n = int64_t{1} << b;
    const double step = 2.0 * M_PI / double(n);
    for (int64_t i = 0; i <= n / 8; ++i) s[i] = T(std::sin(double(i) * step));
    for (int64_t i = n / 8 + 1; i <= n / 4; ++i) s[i] = T(std::cos(double(n / 4 - i) * step));
}

// The header is zeroed and filled before the flag and init-buffer checks. If either fails, the
// block holds a header whose id is still 0, so work_size and destroy reject it.
template <class T>
qmx_status init(int32_t id, qmx_fft_spec** out, int order, int flag, int hint, uint8_t* block,
                uint8_t* init_buffer) {
    if (!out) return qmxStsNullPtrErr;
    if (order < 0 || order > max_order(id)) return qmxStsFftOrderErr;
    if (!block) return qmxStsNullPtrErr;
    // The object starts at the block rounded up to 32, which the 32 bytes of slack from the size
    // query allow for.
    auto* base = reinterpret_cast<uint8_t*>(align32(reinterpret_cast<intptr_t>(block)));
    auto* spec = reinterpret_cast<qmx_fft_spec*>(base);
    std::memset(spec, 0, sizeof *spec);
    spec->order = order;
    spec->hint = hint;
    // Exact power of two. Order 10 gives a scale of 1/1024, or 1/32 when symmetric.
    const double n = std::ldexp(1.0, order);
    switch (flag) {
        case qmx_scale_forward: spec->scale_forward = 1; break;
        case qmx_scale_inverse: spec->scale_inverse = 1; break;
        case qmx_scale_symmetric: spec->scale_forward = spec->scale_inverse = 1; break;
        case qmx_scale_none: break;
        default: return qmxStsFftFlagErr;  // id stays 0
    }
    if (flag != qmx_scale_none) {
        const T v = T(flag == qmx_scale_symmetric ? 1.0 / std::sqrt(n) : 1.0 / n);
        if constexpr (std::is_same_v<T, float>) {
            spec->scale.f32 = v;
        } else {
            spec->scale.f64 = v;
        }
    }
    if (order > 10 && !init_buffer) return qmxStsNullPtrErr;
    spec->id = id;
    const Layout lay = layout(id, order);
    auto at = [base](int64_t off) { return reinterpret_cast<T*>(base + off); };
    // Up to order 10, the static 1024-point table (b = 10) serves every table; above 10, a table
    // of order b = order is built in the init buffer, aligned up to 32.
    Sine<T> s{nullptr, 10};
    if (order > 10) {
        T* table = reinterpret_cast<T*>(align32(reinterpret_cast<intptr_t>(init_buffer)));
        build_sine(table, order);
        s = {table, order};
    } else {
        s.s = std::is_same_v<T, float> ? reinterpret_cast<const T*>(qmx_quarter_sine_f32)
                                       : reinterpret_cast<const T*>(qmx_quarter_sine_f64);
    }
    const int r = is_real(id) ? order - 1 : order;
    // Any table without an offset keeps the null pointer left by the memset.
    if (lay.bitrev >= 0) {
        spec->bitrev_table = reinterpret_cast<int32_t*>(base + lay.bitrev);
        build_bitrev(spec->bitrev_table, r);
    }
    if (lay.radix4 >= 0) {
        spec->radix4_twiddles = at(lay.radix4);
        build_radix4(s, int(lay.radix4_order), at(lay.radix4));
    }
    if (lay.pass >= 0) {
        spec->pass_twiddles = at(lay.pass);
        build_pass(s, int(lay.pass_order), at(lay.pass));
    }
    for (int d = 0; d < 3; ++d) {
        if (lay.split_tw[d] < 0) continue;
        const int rr = int(lay.split_order_at[d]);
        // Recomputes the same k that large() used for this order, so the table fits the
        // radix4_bytes(k) reserved; this holds because every wrapper pairs float with 32 kinds and
        // double with 64 kinds.
        const int k = split_order(std::is_same_v<T, double>, rr);
        spec->split_radix4_twiddles[d] = at(lay.split_r4[d]);
        spec->split_twiddles[d] = at(lay.split_tw[d]);
        build_radix4(s, k, at(lay.split_r4[d]));
        build_split(s, rr, k, at(lay.split_tw[d]));
    }
    if (lay.real_fwd >= 0) {
        spec->real_forward_table = at(lay.real_fwd);
        spec->real_inverse_table = at(lay.real_inv);
        build_real(s, order, at(lay.real_fwd), at(lay.real_inv));
    }
    // Stored without the 32 bytes of slack; work_size() and the size query add it back.
    spec->work_size = int32_t(lay.work);
    *out = spec;
    return qmxStsNoErr;
}

// Validates through the size query, then allocates the block and, only for orders above 10,
// scratch for the sine table. The scratch is released right after init because no spec field
// points into it. On init failure the block is released too.
template <class T>
qmx_status create(int32_t id, qmx_fft_spec** out, int order, int flag, int hint) {
    if (!out) return qmxStsNullPtrErr;
    int spec_size = 0, init_size = 0, work_size = 0;
    if (qmx_status st = get_size(id, order, flag, &spec_size, &init_size, &work_size)) return st;
    auto* block = static_cast<uint8_t*>(qmx_alloc_bytes(spec_size));
    if (!block) return qmxStsMemAllocErr;
    qmx_prefault_fresh(block, size_t(spec_size));  // the init writes every table
    uint8_t* scratch = nullptr;
    if (init_size >= 1) {
        scratch = static_cast<uint8_t*>(qmx_alloc_bytes(init_size));
        if (!scratch) {
            qmx_free(block);
            return qmxStsMemAllocErr;
        }
    }
    qmx_fft_spec* spec = nullptr;
    const qmx_status st = init<T>(id, &spec, order, flag, hint, block, scratch);
    qmx_free(scratch);
    if (st != qmxStsNoErr) {
        qmx_free(block);
        return st;
    }
    // qmx_alloc_bytes blocks are 32-aligned, so the object sits at the block's start.
    spec->library_owned = 1;
    *out = spec;
    return qmxStsNoErr;
}

// The spec must be of this kind; it reports the stored size plus 32 of slack, or 0 when no work
// buffer is needed.
qmx_status work_size(int32_t id, const qmx_fft_spec* spec, int* size) {
    if (!spec || !size) return qmxStsNullPtrErr;
    if (spec->id != id) return qmxStsContextMatchErr;
    *size = spec->work_size > 0 ? spec->work_size + 32 : 0;
    return qmxStsNoErr;
}

// Clearing id makes a later destroy or work-size query on a caller-supplied block return the
// context error. Only blocks from create are freed, and spec is their start.
qmx_status destroy(int32_t id, qmx_fft_spec* spec) {
    if (!spec) return qmxStsNullPtrErr;
    if (spec->id != id) return qmxStsContextMatchErr;
    spec->id = 0;
    if (spec->library_owned == 1) qmx_free(spec);
    return qmxStsNoErr;
}

}  // namespace

// Orders outside 0..30 report 0 (not split).
int split_order(bool is_double, int m) {
    if (m < 0 || m > 30) return 0;
    return is_double ? kSplitF64[m] : kSplitF32[m];
}

// ptr_ stays null when no work is needed. A caller's buffer is rounded up to 32, so it needs the
// 32 bytes of slack the queries report; an allocated block gets work_size bytes, and failed_
// records an allocation failure.
WorkBuffer::WorkBuffer(const qmx_fft_spec* spec, uint8_t* work) {
    if (spec->work_size <= 0) return;
    if (work) {
        ptr_ = reinterpret_cast<void*>(align32(reinterpret_cast<intptr_t>(work)));
        return;
    }
    owned_ = qmx_alloc_bytes(spec->work_size);
    ptr_ = owned_;
    failed_ = owned_ == nullptr;
}

// owned_ is null when the caller's buffer was used, so only a block allocated here is released.
WorkBuffer::~WorkBuffer() { qmx_free(owned_); }

}  // namespace qmx::fft

using namespace qmx::fft;

extern "C" {

// The third int argument is unnamed and ignored; the 32 kinds use float and the 64 kinds use
// double throughout.
qmx_status qmx_fft_get_size_c32(int order, int flag, int, int* spec_size, int* init_size,
                                int* work_size) {
    return get_size(kFftC32, order, flag, spec_size, init_size, work_size);
}
qmx_status qmx_fft_init_c32(qmx_fft_spec** out, int order, int flag, int hint, uint8_t* spec_block,
                            uint8_t* init_buffer) {
    return init<float>(kFftC32, out, order, flag, hint, spec_block, init_buffer);
}
qmx_status qmx_fft_create_c32(qmx_fft_spec** out, int order, int flag, int hint) {
    return create<float>(kFftC32, out, order, flag, hint);
}
qmx_status qmx_fft_work_size_c32(const qmx_fft_spec* spec, int* size) {
    return work_size(kFftC32, spec, size);
}
qmx_status qmx_fft_destroy_c32(qmx_fft_spec* spec) { return destroy(kFftC32, spec); }

qmx_status qmx_fft_get_size_c64(int order, int flag, int, int* spec_size, int* init_size,
                                int* work_size) {
    return get_size(kFftC64, order, flag, spec_size, init_size, work_size);
}
qmx_status qmx_fft_init_c64(qmx_fft_spec** out, int order, int flag, int hint, uint8_t* spec_block,
                            uint8_t* init_buffer) {
    return init<double>(kFftC64, out, order, flag, hint, spec_block, init_buffer);
}
qmx_status qmx_fft_create_c64(qmx_fft_spec** out, int order, int flag, int hint) {
    return create<double>(kFftC64, out, order, flag, hint);
}
qmx_status qmx_fft_work_size_c64(const qmx_fft_spec* spec, int* size) {
    return work_size(kFftC64, spec, size);
}
qmx_status qmx_fft_destroy_c64(qmx_fft_spec* spec) { return destroy(kFftC64, spec); }

qmx_status qmx_fft_get_size_r32(int order, int flag, int, int* spec_size, int* init_size,
                                int* work_size) {
    return get_size(kFftR32, order, flag, spec_size, init_size, work_size);
}
qmx_status qmx_fft_init_r32(qmx_fft_spec** out, int order, int flag, int hint, uint8_t* spec_block,
                            uint8_t* init_buffer) {
    return init<float>(kFftR32, out, order, flag, hint, spec_block, init_buffer);
}
qmx_status qmx_fft_create_r32(qmx_fft_spec** out, int order, int flag, int hint) {
    return create<float>(kFftR32, out, order, flag, hint);
}
qmx_status qmx_fft_work_size_r32(const qmx_fft_spec* spec, int* size) {
    return work_size(kFftR32, spec, size);
}
qmx_status qmx_fft_destroy_r32(qmx_fft_spec* spec) { return destroy(kFftR32, spec); }

qmx_status qmx_fft_get_size_r64(int order, int flag, int, int* spec_size, int* init_size,
                                int* work_size) {
    return get_size(kFftR64, order, flag, spec_size, init_size, work_size);
}
qmx_status qmx_fft_init_r64(qmx_fft_spec** out, int order, int flag, int hint, uint8_t* spec_block,
                            uint8_t* init_buffer) {
    return init<double>(kFftR64, out, order, flag, hint, spec_block, init_buffer);
}
qmx_status qmx_fft_create_r64(qmx_fft_spec** out, int order, int flag, int hint) {
    return create<double>(kFftR64, out, order, flag, hint);
}
qmx_status qmx_fft_work_size_r64(const qmx_fft_spec* spec, int* size) {
    return work_size(kFftR64, spec, size);
}
qmx_status qmx_fft_destroy_r64(qmx_fft_spec* spec) { return destroy(kFftR64, spec); }

}  // extern "C"
