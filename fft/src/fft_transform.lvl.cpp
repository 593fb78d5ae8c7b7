// Complex and real power-of-two transforms, one build per processor level
// and the AVX2 build.
//
// Orders 0..5 run one straight-line kernel; longer ones the bit reversal and
// radix-4 / split engine of fft_engine.hpp, with the vector operations of
// fft_engine_avx2.hpp in the AVX2 build (same operations, same results).
#include "qmx/detail/build.hpp"

#include "fft_engine.hpp"
#include "kernel_tables.hpp"
#include "qmx/core.h"
#ifdef QMX_AVX2
#include "fft_engine_avx2.hpp"
#endif

namespace qmx::fft::inline QMX_BUILD {

#ifdef QMX_AVX2
using BuildOps = Avx2Ops;
#else
using BuildOps = ScalarOps;
#endif

namespace {

// Maps an element type to its complex type, the spec ids a matching spec must carry and its
// per-direction kernel tables. Only float and double are specialized, so any other type fails to
// compile.
template <class T>
struct Kind;
template <>
struct Kind<float> {
    using C = qmx_complex32;
    static constexpr int32_t complex_id = kFftC32, real_id = kFftR32;
    static const auto& complex_table(Direction d) {
        return d == Direction::inverse ? qmx_fft_kernel_table_inverse_c32
                                       : qmx_fft_kernel_table_forward_c32;
    }
    static const auto& real_table(Direction d) {
        return d == Direction::inverse ? qmx_fft_kernel_table_inverse_r32
                                       : qmx_fft_kernel_table_forward_r32;
    }
};
template <>
struct Kind<double> {
    using C = qmx_complex64;
    static constexpr int32_t complex_id = kFftC64, real_id = kFftR64;
    static const auto& complex_table(Direction d) {
        return d == Direction::inverse ? qmx_fft_kernel_table_inverse_c64
                                       : qmx_fft_kernel_table_forward_c64;
    }
    static const auto& real_table(Direction d) {
        return d == Direction::inverse ? qmx_fft_kernel_table_inverse_r64
                                       : qmx_fft_kernel_table_forward_r64;
    }
};

// Each direction has its own flag in the spec, so a spec can scale forward only, inverse only,
// both or neither.
template <class T, Direction Dir>
bool scaled_dir(const qmx_fft_spec* s) {
    return (Dir == Direction::inverse ? s->scale_inverse : s->scale_forward) != 0;
}

// The complex transform of order r (6 and up) on the object's tables.
template <class T, Direction Dir>
void complex_transform(const qmx_fft_spec* s, const T* src, T* dst, int r, void* work,
                       bool scaled) {
    Engine<T, Dir, BuildOps>::run(s, src, dst, r, work, scaled);
}

template <class T, Direction Dir>
qmx_status complex_entry(const typename Kind<T>::C* src, typename Kind<T>::C* dst,
                         const qmx_fft_spec* s, uint8_t* work) {
    // The spec is checked before the data pointers. A null spec, or one built for another type or
    // for the real transform, is reported even when src or dst is also null.
    if (!s) return qmxStsNullPtrErr;
    if (s->id != Kind<T>::complex_id) return qmxStsContextMatchErr;
    if (!src || !dst) return qmxStsNullPtrErr;
    const int m = s->order;
    const bool scaled = scaled_dir<T, Dir>(s);
    // Orders 0..5 go straight to the table kernel of 2^m points, and get the scale factor only
    // when this direction is scaled. They never use the work buffer.
    if (m <= 5) {
        const auto& table = Kind<T>::complex_table(Dir);
        if (scaled) {
            table.scaled[m](src, dst, scale_of<T>(s));
        } else {
            table.plain[m](src, dst);
        }
        return qmxStsNoErr;
    }
    // WorkBuffer is given the caller's work pointer. Its failure is reported as qmxStsMemAllocErr
    // before any output is written.
    WorkBuffer wb(s, work);
    if (wb.failed()) return qmxStsMemAllocErr;
    // The engine takes plain T arrays, so the complex arrays are handed over through a cast.
    complex_transform<T, Dir>(s, reinterpret_cast<const T*>(src), reinterpret_cast<T*>(dst), m,
                              wb.get(), scaled);
    return qmxStsNoErr;
}

// Recombination after the half-length forward transform (N complex values
// in place): DC and Nyquist, bins k and N - k, and the middle bin. Computed
// in double, each stored value rounded once.
template <class T>
void forward_postprocess(T* x, int64_t N, const T* table) {
    // Bin 0 of the half-length result folds into two reals: x[0] becomes z0r + z0i and x[1]
    // becomes z0r - z0i, so for z0 = (3, 1) they are 4 and 2.
    const double z0r = x[0], z0i = x[1];
    x[0] = T(z0r + z0i);
    x[1] = T(z0r - z0i);
    int64_t k = 1;
#ifdef QMX_AVX2
    // In the AVX2 float build a vector routine handles the first bins and returns the k at which
    // the scalar loop goes on; otherwise the loop starts at 1.
    if constexpr (sizeof(T) == sizeof(float)) k = forward_postprocess_f32(x, N, table);
#endif
    // Bins k and N - k are updated together from values loaded before either store, so writing a
    // cannot spoil b. For N = 32, k runs 1..15, pairing 1/31 through 15/17, and bin 16 is left to
    // the last line.
    for (; k < N / 2; ++k) {
        T* a = x + 2 * k;
        T* b = x + 2 * (N - k);
        const double p = table[2 * k], q = table[2 * k + 1];
        const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
        const double u = ar - br, v = ai + bi;
        const double g = u * q + v * p, h = v * q - u * p;
        a[0] = T(br + g);
        a[1] = T(h - bi);
        b[0] = T(ar - g);
        b[1] = T(h - ai);
    }
    // The middle bin N/2 pairs with itself, so only its imaginary part, at x[N + 1], is negated.
    x[N + 1] = -x[N + 1];
}

// Un-combination before the half-length inverse transform, src -> dst (may
// be the same array).
template <class T>
void inverse_preprocess(const T* src, T* dst, int64_t N, const T* table) {
    // The loop never writes indices 0..1 or the middle bin at N..N+1, so those are read and
    // written around it. With dst == src, each pair is still read in full before its stores.
    const double r0 = src[0], rn = src[1];
    for (int64_t k = 1; k < N / 2; ++k) {
        const T* a = src + 2 * k;
        const T* b = src + 2 * (N - k);
        const double c = table[2 * k], s = table[2 * k + 1];
        const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
        const double u = ar - br, v = ai + bi;
        const double d = u * s - v * c, e = u * c + v * s;
        T* pa = dst + 2 * k;
        T* pb = dst + 2 * (N - k);
        pa[0] = T(ar + br + d);
        pa[1] = T(ai - bi + e);
        pb[0] = T(ar + br - d);
        pb[1] = T(e - (ai - bi));
    }
    const double mr = src[N], mi = src[N + 1];
    // DC and Nyquist are unfolded as sum and difference, giving twice the packed values: 4 and 2
    // from the forward example become 6 and 2, twice (3, 1). The middle bin is likewise doubled
    // and conjugated.
    dst[N] = T(2.0 * mr);
    dst[N + 1] = T(-2.0 * mi);
    dst[0] = T(r0 + rn);
    dst[1] = T(r0 - rn);
}

template <class T, Direction Dir>
qmx_status real_entry(const T* src, T* dst, const qmx_fft_spec* s, uint8_t* work) {
    // Same checks in the same order as complex_entry, against the real spec id.
    if (!s) return qmxStsNullPtrErr;
    if (s->id != Kind<T>::real_id) return qmxStsContextMatchErr;
    if (!src || !dst) return qmxStsNullPtrErr;
    using C = typename Kind<T>::C;
    const int m = s->order;
    const bool scaled = scaled_dir<T, Dir>(s);
    const T sc = scale_of<T>(s);
    const auto& table = Kind<T>::real_table(Dir);
    if (m <= 5) {
        if (scaled) {
            table.scaled[m](src, dst, sc);
        } else {
            table.plain[m](src, dst);
        }
        return qmxStsNoErr;
    }
    WorkBuffer wb(s, work);
    if (wb.failed()) return qmxStsMemAllocErr;
    // The real transform of order m runs as a complex transform of N = 2^(m-1) points over the
    // array viewed as N complex values; for m = 7, N = 64.
    const int64_t N = int64_t{1} << (m - 1);
    // Forward reads src and leaves the half-length result in dst for the postprocess. Inverse
    // first writes the unpacked spectrum into dst and then transforms dst onto itself.
    const T* cplx_src = Dir == Direction::inverse ? dst : src;
    if constexpr (Dir == Direction::inverse)
        inverse_preprocess(src, dst, N, static_cast<const T*>(s->real_inverse_table));
    // Order 6 halves to order 5, below the engine's range, so it uses the complex kernel carried
    // in the real table.
    if (m == 6) {
        auto* in = reinterpret_cast<const C*>(cplx_src);
        auto* out = reinterpret_cast<C*>(dst);
        if (scaled) {
            table.complex_scaled[5](in, out, sc);
        } else {
            table.complex_plain[5](in, out);
        }
    } else {
        // Scaling happens only inside the half-length transform; the pre- and postprocess steps
        // never use sc.
        complex_transform<T, Dir>(s, cplx_src, dst, m - 1, wb.get(), scaled);
    }
    if constexpr (Dir == Direction::forward)
        forward_postprocess(dst, N, static_cast<const T*>(s->real_forward_table));
    return qmxStsNoErr;
}

}  // namespace
}  // namespace qmx::fft::inline QMX_BUILD

namespace qmx::QMX_BUILD {

using namespace qmx::fft;

// Each exported entry only fixes element type and direction; all checking and dispatch happen in
// complex_entry and real_entry.
qmx_status qmx_fft_forward_c32(const qmx_complex32* src, qmx_complex32* dst,
                               const qmx_fft_spec* spec, uint8_t* work) {
    return complex_entry<float, Direction::forward>(src, dst, spec, work);
}
qmx_status qmx_fft_inverse_c32(const qmx_complex32* src, qmx_complex32* dst,
                               const qmx_fft_spec* spec, uint8_t* work) {
    return complex_entry<float, Direction::inverse>(src, dst, spec, work);
}
qmx_status qmx_fft_forward_c64(const qmx_complex64* src, qmx_complex64* dst,
                               const qmx_fft_spec* spec, uint8_t* work) {
    return complex_entry<double, Direction::forward>(src, dst, spec, work);
}
qmx_status qmx_fft_inverse_c64(const qmx_complex64* src, qmx_complex64* dst,
                               const qmx_fft_spec* spec, uint8_t* work) {
    return complex_entry<double, Direction::inverse>(src, dst, spec, work);
}
qmx_status qmx_fft_forward_r32(const float* src, float* dst, const qmx_fft_spec* spec,
                               uint8_t* work) {
    return real_entry<float, Direction::forward>(src, dst, spec, work);
}
qmx_status qmx_fft_inverse_r32(const float* src, float* dst, const qmx_fft_spec* spec,
                               uint8_t* work) {
    return real_entry<float, Direction::inverse>(src, dst, spec, work);
}
qmx_status qmx_fft_forward_r64(const double* src, double* dst, const qmx_fft_spec* spec,
                               uint8_t* work) {
    return real_entry<double, Direction::forward>(src, dst, spec, work);
}
qmx_status qmx_fft_inverse_r64(const double* src, double* dst, const qmx_fft_spec* spec,
                               uint8_t* work) {
    return real_entry<double, Direction::inverse>(src, dst, spec, work);
}

}  // namespace qmx::QMX_BUILD
