// The DFT object and the plan pieces shared by every processor build.
//
// Complex data and tables are handled as interleaved (re, im) arrays of the
// element type T (float or double): complex element k sits at p[2k], p[2k+1].
// A twiddle w^k of an L-point table, w = exp(-2 pi i / L), is (cos, -sin).
#pragma once

#include <cstdint>
#include <type_traits>

#include "qmx/dft.h"
#include "qmx/fft.h"
#include "qmx/memory.h"


// One level of the mixed-radix plan (see dft_mixed_radix.hpp for the meaning).
struct qmx_mixed_radix_stage {
    int32_t factor;     // r_i; entry S+1: the last factor c
    int32_t remaining;  // d_i = m / (r_0 ... r_i)
    int32_t stride;     // e_i = r_0 ... r_(i-1)
    int32_t groups;     // g_i: groups of the level when run stage by stage
    void* roots;        // radix > 5: its r roots; may be the previous entry's table
    void* stage_twiddles;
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
    void* real_forward_table;
    void* real_inverse_table;
    void* bluestein_chirp;
    void* bluestein_kernel;
    qmx_fft_spec* fft;
    qmx_fft_spec* bluestein_fft;
    int32_t mixed_radix;
    int32_t last_stage;
    int32_t* digit_reversal;
    qmx_mixed_radix_stage stages[kDftMaxStages];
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

template <class T>
constexpr int kComplexBytes = 2 * sizeof(T);

template <class T>
inline T& scale_of(qmx_dft_spec* s) {
    if constexpr (std::is_same_v<T, float>) return s->scale.f32;
    else return s->scale.f64;
}
template <class T>
inline T scale_of(const qmx_dft_spec* s) {
    if constexpr (std::is_same_v<T, float>) return s->scale.f32;
    else return s->scale.f64;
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
#define QMX_DFT_FFT_CALLS(T, C, c, r)                                                          \
    template <>                                                                                \
    struct FftCalls<T> {                                                                       \
        using Complex = C;                                                                     \
        static constexpr auto create_c = qmx_fft_create_##c, create_r = qmx_fft_create_##r;    \
        static constexpr auto work_c = qmx_fft_work_size_##c, work_r = qmx_fft_work_size_##r;  \
        static constexpr auto forward_c = qmx_fft_forward_##c, inverse_c = qmx_fft_inverse_##c; \
        static constexpr auto forward_r = qmx_fft_forward_##r, inverse_r = qmx_fft_inverse_##r; \
        /* In place on M complex values held as 2M reals. */                                 \
        static qmx_status complex_inplace(bool fwd, T* a, const qmx_fft_spec* f, uint8_t* w) {  \
            auto* p = reinterpret_cast<C*>(a);                                                 \
            return fwd ? forward_c(p, p, f, w) : inverse_c(p, p, f, w);                        \
        }                                                                                      \
    };
QMX_DFT_FFT_CALLS(float, qmx_complex32, c32, r32)
QMX_DFT_FFT_CALLS(double, qmx_complex64, c64, r64)
#undef QMX_DFT_FFT_CALLS

// ---- tables (dft_tables.cpp) ----

// L-point twiddle table, L complex values; null on allocation failure.
template <class T>
T* twiddle_table(int L);
// Entry k of the L-point table, bit for bit, without building the table.
template <class T>
void twiddle_entry(int L, std::int64_t k, T* out);

// The evaluated part of an L-point table: every other entry of the table is
// an exact copy of one of these with sign changes, so any entry can be read
// bit for bit from an eighth of the table (L a multiple of 4), a quarter or
// a half; plans take their pieces from it instead of the whole table.
template <class T>
class TwiddleSource {
public:
    explicit TwiddleSource(int L);
    ~TwiddleSource();
    TwiddleSource(const TwiddleSource&) = delete;
    TwiddleSource& operator=(const TwiddleSource&) = delete;
    bool ok() const { return values_ != nullptr; }
    int size() const { return L_; }
    void entry(std::int64_t k, T* out) const;

private:
    int L_;
    T* values_;
};

// m entries of an L-point table with stride L/m.
template <class T>
T* twiddle_subset(int m, const TwiddleSource<T>& tab);
// Split tables of an even real length n (n-point table): ceil(n/4) entries each.
template <class T>
T* real_forward_split_table(const TwiddleSource<T>& tab);
template <class T>
T* real_inverse_split_table(const TwiddleSource<T>& tab);

// Factor list of c (never a power of two): 4s, at most one 2 first, odd
// factors ascending, last factor an odd prime <= 150. On success fills the
// `factor` words, `last_stage` and sets `mixed_radix`; otherwise leaves
// `mixed_radix` at 0.
void qmx_dft_factor_list(qmx_dft_spec* spec, int c);

// ---- plan builders (dft_plan.cpp) ----

// Mixed-radix plan of m points from an L-point table (L a multiple of m).
template <class T>
qmx_status mixed_radix_plan(qmx_dft_spec* spec, int m, const TwiddleSource<T>& tab);
// Bluestein plan of m points; tab is the 2m-point table, or null: the plan
// then evaluates the m of its 2m points it needs one by one.
template <class T>
qmx_status bluestein_plan(qmx_dft_spec* spec, int m, const TwiddleSource<T>* tab);

// Create and destroy of one kind (the level entries forward here).
qmx_status dft_create(DftKind kind, qmx_dft_spec** out, int n, int flag, int hint);
qmx_status dft_destroy(DftKind kind, qmx_dft_spec* spec);

}  // namespace qmx
