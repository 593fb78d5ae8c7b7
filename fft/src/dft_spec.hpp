// The DFT object and the plan pieces shared by every processor build.
//
// Complex data and tables are handled as interleaved (re, im) arrays of the
// element type T (float or double): complex element k sits at p[2k], p[2k+1].
// A twiddle w^k of an L-point table, w = exp(-2 pi i / L), is (cos, -sin).
#pragma once

#include <cstdint>
#include <type_traits>

#include "direction.hpp"
#include "qmx/dft.h"
#include "qmx/fft.h"
#include "qmx/memory.h"

// One level of the mixed-radix plan (see dft_mixed_radix.hpp for the meaning).
struct qmx_mixed_radix_stage {
    int32_t factor;        // r_i; entry S+1: the last factor c
    int32_t remaining;     // d_i = m / (r_0 ... r_i)
    int32_t stride;        // e_i = r_0 ... r_(i-1)
    int32_t groups;        // g_i: groups of the level when run stage by stage
    void* roots;           // radix > 5: its r roots; may be the previous entry's table
    void* stage_twiddles;  // null: read from the object's twiddle source as they are used
};

inline constexpr int kDftMaxStages = 20;

struct qmx_dft_spec {
    int32_t id;  // 13, 15, 16, 18; 0 once released
    int32_t length;
    int32_t scale_forward;
    int32_t scale_inverse;
    union {
        float f32;
        double f64;
    } scale;
    int32_t hint;
    int32_t work_size;  // bytes, alignment slack included; 0: no buffer
    int32_t power_of_two;
    int32_t bluestein_length;
    void* direct_twiddles;
    void* real_split_table;  // even real lengths without a twiddle source: W^k, k < n/4
    // The evaluated part of a twiddle_source_length-point table (TwiddleSource,
    // stride 1), kept where long tables are read from it instead of stored:
    // the split factors of even real lengths and the longest levels' twiddles.
    void* twiddle_source;
    int32_t twiddle_source_length;
    void* bluestein_chirp;
    void* bluestein_kernel;
    qmx_fft_spec* fft;
    qmx_fft_spec* bluestein_fft;     // power-of-two convolution length, or
    qmx_dft_spec* bluestein_smooth;  // a 2^a 3^b 5^c one (complex mixed radix)
    int32_t mixed_radix;
    int32_t last_stage;
    int32_t* digit_reversal;
    void* stage_twiddle_block;  // every stored level's twiddles, one allocation
    qmx_mixed_radix_stage stages[kDftMaxStages];
    // Split road (dft_split.hpp): length m = smooth x rough, as complex DFTs of
    // both factors and two short tables of m-point twiddles (double).
    qmx_dft_spec* split_smooth;
    qmx_dft_spec* split_rough;
    double* split_twiddles;  // W^b for b < split_step, then W^(a split_step)
    int32_t split_step;
    int32_t split_rows_in_rough_work;  // real odd: rough rows run in the rough part's work
};

namespace qmx {

enum DftKind : int32_t {
    kDftC32 = 13,
    kDftR32 = 15,
    kDftC64 = 16,
    kDftR64 = 18,
};

template <class T>
constexpr DftKind complex_kind = std::is_same_v<T, float> ? kDftC32 : kDftC64;
template <class T>
constexpr DftKind real_kind = std::is_same_v<T, float> ? kDftR32 : kDftR64;

// Above these a stage-by-stage block is cut recursively.
template <class T>
constexpr int kBlockLimit = std::is_same_v<T, float> ? 2000 : 500;

// A level of radix <= 5 with more twiddle entries than this, and a quarter
// of the length's own or more, reads them from the object's twiddle source
// as it runs (level 0, and level 1 after a radix 4 or less): at record
// lengths the stored rows came to 1.3 times the transform's own data, and
// the later levels' smaller rows are cheaper kept than read. The limit is in
// entries, since each entry read costs its reduction (a Bluestein
// convolution of 562,500 points read its 9 MB level 0 at 1.2 to 1.5 times
// the stored time, so it stays stored): 16 MiB of double rows, 8 MiB of
// float ones, where the tables start to rival a record (at 10^7 samples the
// CTLE's level 1, 10 MB of float rows after a radix 4, held its road above
// four times the capture). A variable only for the tests, which compare
// both roads.
inline constexpr std::int64_t kStoredLevelEntries = std::int64_t{1} << 20;
extern std::int64_t g_stored_level_entries;

template <class T>
constexpr int kComplexBytes = 2 * sizeof(T);

template <class T>
inline T& scale_of(qmx_dft_spec* s) {
    if constexpr (std::is_same_v<T, float>)
        return s->scale.f32;
    else
        return s->scale.f64;
}
template <class T>
inline T scale_of(const qmx_dft_spec* s) {
    if constexpr (std::is_same_v<T, float>)
        return s->scale.f32;
    else
        return s->scale.f64;
}

template <class T>
inline T* table(void* p) {
    return static_cast<T*>(p);
}
template <class T>
inline const T* table(const void* p) {
    return static_cast<const T*>(p);
}

// A block of `count` complex elements, or null (also when the byte count does
// not fit the allocator's 32-bit size).
template <class T>
T* alloc_complex(std::int64_t count) {
    const std::int64_t bytes = count * kComplexBytes<T>;
    if (count < 1 || bytes > INT32_MAX - 64) return nullptr;
    return static_cast<T*>(qmx_aligned_alloc(static_cast<int>(bytes)));
}

inline std::uint8_t* align32(std::uint8_t* p) {
    auto a = (reinterpret_cast<std::uintptr_t>(p) + 31) & ~std::uintptr_t{31};
    return reinterpret_cast<std::uint8_t*>(a);
}

// The power-of-two FFT calls of one precision, on interleaved data.
template <class T>
struct FftCalls;
template <>
struct FftCalls<float> {
    using Complex = qmx_complex32;
    static constexpr auto create_c = qmx_fft_create_c32, create_r = qmx_fft_create_r32;
    static constexpr auto work_c = qmx_fft_work_size_c32, work_r = qmx_fft_work_size_r32;
    static constexpr auto forward_c = qmx_fft_forward_c32, inverse_c = qmx_fft_inverse_c32;
    static constexpr auto forward_r = qmx_fft_forward_r32, inverse_r = qmx_fft_inverse_r32;
};
template <>
struct FftCalls<double> {
    using Complex = qmx_complex64;
    static constexpr auto create_c = qmx_fft_create_c64, create_r = qmx_fft_create_r64;
    static constexpr auto work_c = qmx_fft_work_size_c64, work_r = qmx_fft_work_size_r64;
    static constexpr auto forward_c = qmx_fft_forward_c64, inverse_c = qmx_fft_inverse_c64;
    static constexpr auto forward_r = qmx_fft_forward_r64, inverse_r = qmx_fft_inverse_r64;
};

// In place on M complex values held as 2M reals.
template <class T>
qmx_status fft_complex_inplace(Direction dir, T* a, const qmx_fft_spec* f, uint8_t* w) {
    using F = FftCalls<T>;
    auto* p = reinterpret_cast<typename F::Complex*>(a);
    return dir == Direction::forward ? F::forward_c(p, p, f, w) : F::inverse_c(p, p, f, w);
}

// ---- tables (dft_tables.cpp) ----

// L-point twiddle table, L complex values; null on allocation failure.
template <class T>
T* twiddle_table(int L);
// Entry k of the L-point table, bit for bit, without building the table.
template <class T>
void twiddle_entry(int L, std::int64_t k, T* out);

// Entries 0 .. last_evaluated(L) of an L-point table are evaluated, the
// rest are exact copies of them with sign changes.
inline int last_evaluated(int L) { return (L % 4 == 0) ? L / 8 : (L % 2 == 0) ? L / 4 : L / 2; }

// The copies of twiddle_table in reverse: k is carried into the evaluated
// range, leaf(k, v) gives that entry, and the sign changes and the swap met on
// the way are applied to it (negations are exact: the bits are the table's).
template <class T, class Leaf>
inline void reduced_entry(int L, std::int64_t k, T* out, const Leaf& leaf) {
    const int q = L / 4, h = L / 2;
    bool conj = false, negate_re = false, swap = false;
    if (k > h) {
        conj = true;
        k = L - k;
    }
    if (L % 2 == 0 && k > q) {
        negate_re = true;
        k = h - k;
    }
    if (L % 4 == 0 && k > last_evaluated(L)) {
        swap = true;
        k = q - k;
    }
    T v[2];
    leaf(k, v);
    if (swap) {
        const T re = -v[1];
        v[1] = -v[0];
        v[0] = re;
    }
    out[0] = negate_re ? -v[0] : v[0];
    out[1] = conj ? -v[1] : v[1];
}

// The evaluated part of an L-point table, from which any entry is read bit
// for bit: an eighth of the table (L a multiple of 4), a quarter or a half.
// Plans take their pieces from it instead of from the whole table. The
// entries live in a block of its own, or every `stride`-th complex value of
// the caller's storage (a column of the table that is filled from it).
template <class T>
class TwiddleSource {
  public:
    explicit TwiddleSource(int L);
    TwiddleSource(int L, T* storage, int stride);
    ~TwiddleSource();
    TwiddleSource(const TwiddleSource&) = delete;
    TwiddleSource& operator=(const TwiddleSource&) = delete;
    bool ok() const { return values_ != nullptr; }
    int size() const { return L_; }
    void entry(std::int64_t k, T* out) const {
        reduced_entry(L_, k, out, [this](std::int64_t u, T* v) {
            v[0] = values_[2 * stride_ * u];
            v[1] = values_[2 * stride_ * u + 1];
        });
    }

  private:
    void evaluate_all();
    int L_;
    std::int64_t stride_;
    T* values_;
    bool owned_;
};

// m entries of an L-point table with stride L/m.
template <class T>
T* twiddle_subset(int m, const TwiddleSource<T>& tab);
// Split table of an even real length n: entries k < ceil(n/4) of the n-point
// table, read from it or evaluated one by one (the same bits).
template <class T>
T* real_split_table(const TwiddleSource<T>& tab);
template <class T>
T* real_split_table(int n);

// Factor list of c (never a power of two): 4s, at most one 2 first, odd
// factors ascending, last factor an odd prime <= 150. On success fills the
// `factor` words, `last_stage` and sets `mixed_radix`; otherwise leaves
// `mixed_radix` at 0.
void qmx_dft_factor_list(qmx_dft_spec* spec, int c);

// ---- plan builders (dft_plan.cpp) ----

// Mixed-radix plan of m points from an L-point table (L a multiple of m), or
// from the m-point table when tab is null: the plan then evaluates it itself.
template <class T>
qmx_status mixed_radix_plan(qmx_dft_spec* spec, int m, const TwiddleSource<T>* tab);
// Bluestein plan of m points; tab is the 2m-point table, or null: the plan
// then evaluates the m of its 2m points it needs one by one.
template <class T>
qmx_status bluestein_plan(qmx_dft_spec* spec, int m, const TwiddleSource<T>* tab);

// Whether a split object's rough part runs Bluestein's road, which chirps
// its input into the start of its own work area: a row placed there is
// transformed where it lies (the same steps, in place), so the real odd
// road keeps no row buffer of the rough length beside that area. The plan
// records its choice (split_rows_in_rough_work); the variable lets the
// tests compare both roads.
extern bool g_rough_rows_in_work;
inline bool rough_in_its_work(const qmx_dft_spec* s) {
    const qmx_dft_spec* r = s->split_rough;
    return g_rough_rows_in_work && r != nullptr && r->bluestein_length > 0 && r->length > 150 &&
           !r->power_of_two && !r->mixed_radix && !r->split_rough;
}

// Split plan of m points (m = smooth x rough, see dft_split.hpp): complex,
// or real of odd length.
template <class T>
qmx_status split_plan(qmx_dft_spec* spec, int m, int smooth, bool real);
// The product of the prime factors of m up to the mixed-radix plan's largest
// factor (150), counted with multiplicity.
int smooth_part(int m);

// Create and destroy of one kind (the level entries forward here).
qmx_status dft_create(DftKind kind, qmx_dft_spec** out, int n, int flag, int hint);
qmx_status dft_destroy(DftKind kind, qmx_dft_spec* spec);

}  // namespace qmx
