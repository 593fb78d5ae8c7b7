// DFT entries of one processor level: argument checks, the work buffer, the
// plan the object holds, normalisation, and for real data the conversion
// between the engine's packed orders and the half spectrum callers exchange.
#include "qmx/detail/build.hpp"

#include "dft_direct.hpp"
#include "dft_mixed_radix.hpp"
#include "dft_split.hpp"
#include "qmx/internal.h"
#include "dft_kernel_table.hpp"

namespace qmx::QMX_BUILD {

namespace {

using namespace qmx::dft;

// The baseline in-place multiply by a constant; its status is not needed.
void scale_values(float* p, std::int64_t count, float s) {
    // The count is cut to int for the baseline call. Complex callers pass 2n values and real
    // callers pass n.
    qmx::l0::qmx_mul_const_inplace_f32(s, p, int(count));
}
void scale_values(double* p, std::int64_t count, double s) {
    qmx::l0::qmx_mul_const_inplace_f64(s, p, int(count));
}

// The caller's buffer from its first multiple of 32, or one allocated for the
// call and released on every path.
class WorkBuffer {
  public:
    // With work_size <= 0, ptr_ stays null and nothing is allocated, so the plans get a null work
    // pointer. A caller's buffer is only moved to its first multiple of 32; its size is not
    // checked here.
    WorkBuffer(const qmx_dft_spec* s, std::uint8_t* caller) {
        if (s->work_size <= 0) return;
        if (caller) {
            ptr_ = align32(caller);
        } else {
            // A failed allocation only sets failed_. Each entry tests failed() and returns
            // qmxStsMemAllocErr before writing to dst.
            owned_ = static_cast<std::uint8_t*>(qmx_aligned_alloc(s->work_size));
            ptr_ = owned_;
            failed_ = !owned_;
        }
    }
    // owned_ stays null when the caller's buffer is used, so the destructor frees only what this
    // object allocated.
    ~WorkBuffer() { qmx_aligned_free(owned_); }
    // Copying is deleted so the owned block has exactly one owner and is freed once.
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    bool failed() const { return failed_; }
    std::uint8_t* get() const { return ptr_; }

  private:
    std::uint8_t* ptr_ = nullptr;
    std::uint8_t* owned_ = nullptr;
    bool failed_ = false;
};

// The kernel rows of one precision and direction.
template <class T>
const auto& complex_kernels(Direction dir) {
    // if constexpr picks the float or double members at compile time, so each instantiation
    // returns the row type of its own precision.
    const auto& t = qmx_dft_kernel_table;
    if constexpr (std::is_same_v<T, float>)
        return dir == Direction::forward ? t.forward_c32 : t.inverse_c32;
    else
        return dir == Direction::forward ? t.forward_c64 : t.inverse_c64;
}
template <class T>
const auto& real_kernels(Direction dir) {
    const auto& t = qmx_dft_kernel_table;
    if constexpr (std::is_same_v<T, float>)
        return dir == Direction::forward ? t.forward_r32 : t.inverse_r32;
    else
        return dir == Direction::forward ? t.forward_r64 : t.inverse_r64;
}

// The checks of every entry, in their order: a wrong kind is reported before
// null data pointers.
qmx_status check(const qmx_dft_spec* s, int32_t kind, const void* src, const void* dst) {
    // The order is spec null, then wrong kind, then data null. A mismatched object is reported
    // even when the data pointers are also null.
    if (!s) return qmxStsNullPtrErr;
    if (s->id != kind) return qmxStsContextMatchErr;
    if (!src || !dst) return qmxStsNullPtrErr;
    return qmxStsNoErr;
}

// Each direction has its own flag, so a spec can scale on forward, on inverse, both or neither.
template <Direction Dir>
bool scaled(const qmx_dft_spec* s) {
    return Dir == Direction::forward ? s->scale_forward : s->scale_inverse;
}

// Straight-line kernel of n <= 16 points, scaled by itself when asked.
template <Direction Dir, class E, class Rows>
void run_kernel(const Rows& rows, const qmx_dft_spec* s, const E* src, E* dst, auto scale) {
    // n must be in 1..16 to index the rows at n - 1. The scaled row folds the factor into the
    // kernel, so these paths skip the separate scale pass.
    const int n = s->length;
    if (scaled<Dir>(s))
        rows.scaled[n - 1](src, dst, scale);
    else
        rows.plain[n - 1](src, dst);
}

// Declared ahead because PartTransform, defined next, calls it before its definition.
template <class T, Direction Dir>
qmx_status complex_run(const qmx_dft_spec* s, const T* x, T* y, std::uint8_t* work);

// One in-place complex transform of a split object's part.
template <class T>
struct PartTransform {
    // src and dst are both a, so each part runs in place. The split routines reach complex_run
    // again through this object for their part specs.
    qmx_status operator()(const qmx_dft_spec* part, Direction dir, T* a, std::uint8_t* work) const {
        return dir == Direction::forward ? complex_run<T, Direction::forward>(part, a, a, work)
                                         : complex_run<T, Direction::inverse>(part, a, a, work);
    }
};

// The complex transform of any plan, on a work area of the object's size
// (aligned to 32) or null when it needs none.
template <class T, Direction Dir>
qmx_status complex_run(const qmx_dft_spec* s, const T* x, T* y, std::uint8_t* work) {
    using F = FftCalls<T>;
    using C = typename F::Complex;
    // n counts complex points, so the data spans 2n reals.
    const int n = s->length;
    const auto* src = reinterpret_cast<const C*>(x);
    auto* dst = reinterpret_cast<C*>(y);
    // The kernels apply any scaling themselves, so this path returns before the scale pass at the
    // end.
    if (n <= 16) {
        run_kernel<Dir>(complex_kernels<T>(Dir), s, src, dst, scale_of<T>(s));
        return qmxStsNoErr;
    }
    // The FFT engine's status is returned at once, and the scale pass below does not run on this
    // path.
    if (s->power_of_two)
        return Dir == Direction::forward ? F::forward_c(src, dst, s->fft, work)
                                         : F::inverse_c(src, dst, s->fft, work);
    qmx_status st = qmxStsNoErr;
    // Tried in this order: mixed radix, the split road, Bluestein above 150 points, and the direct
    // O(n^2) form for the rest. mixed_radix_complex reports no status, so st stays qmxStsNoErr on
    // that road.
    if (s->mixed_radix)
        mixed_radix_complex<Dir>(s, n, x, y, work);
    else if (s->split_rough)
        st = split_complex<Dir>(s, x, y, work, PartTransform<T>{});
    else if (n > 150)
        st = bluestein_complex(s, x, y, n, Dir, work);
    else
        direct_complex(x, y, n, Dir, table<T>(s->direct_twiddles), work);
    // Scaling covers 2n reals and is skipped when the plan failed.
    if (st == qmxStsNoErr && scaled<Dir>(s)) scale_values(y, 2 * std::int64_t{n}, scale_of<T>(s));
    return st;
}

template <class T, Direction Dir>
qmx_status complex_entry(const typename FftCalls<T>::Complex* src,
                         typename FftCalls<T>::Complex* dst, const qmx_dft_spec* s,
                         std::uint8_t* work) {
    // Any non-zero status from check is returned before the work buffer exists, so bad arguments
    // never allocate.
    if (const qmx_status st = check(s, complex_kind<T>, src, dst)) return st;
    WorkBuffer w(s, work);
    if (w.failed()) return qmxStsMemAllocErr;
    return complex_run<T, Dir>(s, reinterpret_cast<const T*>(src), reinterpret_cast<T*>(dst),
                               w.get());
}

// Packed order (n values) to the half spectrum, in place: R_(n/2) of even n
// moves to the end, odd n shifts up one place; zero imaginary parts written.
template <class T>
void packed_to_half(T* d, int n) {
    // dst must hold n + 2 values for even n and n + 1 for odd n. For n = 4, [R0, R2, Re1, Im1]
    // becomes [R0, 0, Re1, Im1, R2, 0].
    if (n % 2 == 0) {
        d[n] = d[1];
        d[n + 1] = T(0);
    } else {
        for (int i = n - 1; i >= 1; --i) d[i + 1] = d[i];
    }
    d[1] = T(0);
}

// Half spectrum to the packed order; src may equal dst.
template <class T>
void half_to_packed(const T* src, T* dst, int n) {
    // This reverses packed_to_half, and the imaginary parts of bins 0 and n/2 are dropped. For n =
    // 4, [R0, 0, Re1, Im1, R2, 0] becomes [R0, R2, Re1, Im1].
    dst[0] = src[0];
    if (n % 2 == 0) {
        // The Nyquist value is read before dst[1] is written, which keeps src == dst correct. In
        // the odd branch, copies run upward and read ahead of each write.
        const T nyquist = src[n];
        for (int i = 2; i < n; ++i) dst[i] = src[i];
        if (n > 1) dst[1] = nyquist;
    } else {
        for (int i = 1; i < n; ++i) dst[i] = src[i + 1];
    }
}

template <class T>
qmx_status real_forward(const T* src, T* dst, const qmx_dft_spec* s, std::uint8_t* work) {
    using F = FftCalls<T>;
    if (const qmx_status st = check(s, real_kind<T>, src, dst)) return st;
    const int n = s->length;
    const T scale = scale_of<T>(s);
    // The small kernels write the packed order directly, so only the layout change follows.
    if (n <= 16) {
        run_kernel<Direction::forward>(real_kernels<T>(Direction::forward), s, src, dst, scale);
        packed_to_half(dst, n);
        return qmxStsNoErr;
    }
    WorkBuffer w(s, work);
    if (w.failed()) return qmxStsMemAllocErr;
    qmx_status st = qmxStsNoErr;
    if (s->power_of_two) {
        st = F::forward_r(src, dst, s->fft, w.get());
    } else if (n % 2 == 0) {
        // Even n treats the n reals as h interleaved complex values, z[j] = x[2j] + i x[2j+1]. It
        // takes their h-point DFT, and forward_split turns that into the real spectrum.
        const int h = n / 2;
        if (s->mixed_radix)
            mixed_radix_complex<Direction::forward>(s, h, src, dst, w.get());
        else if (s->split_rough)
            st = split_complex<Direction::forward>(s, src, dst, w.get(), PartTransform<T>{});
        else if (h <= 150)
            direct_complex(src, dst, h, Direction::forward, table<T>(s->direct_twiddles), w.get());
        else
            st = bluestein_complex(s, src, dst, h, Direction::forward, w.get());
        // The split and the scale run only after a successful complex step, and scaling comes
        // after the split.
        if (st == qmxStsNoErr) {
            with_split_twiddles<T>(s, [&](const auto& tw) { forward_split(dst, h, tw); });
            if (scaled<Direction::forward>(s)) scale_values(dst, n, scale);
        }
    } else {
        // Odd lengths have their own real forms. The direct form is used up to 180 points here,
        // against 150 complex points on the even road.
        if (s->mixed_radix)
            mixed_radix_real_forward(s, src, dst, w.get());
        else if (s->split_rough)
            st = split_real_forward(s, src, dst, w.get(), PartTransform<T>{});
        else if (n <= 180)
            direct_real_forward(src, dst, n, table<T>(s->direct_twiddles), w.get());
        else
            st = bluestein_real_forward(s, src, dst, w.get());
        if (st == qmxStsNoErr && scaled<Direction::forward>(s)) scale_values(dst, n, scale);
    }
    // Nothing more is written after a failed plan.
    if (st == qmxStsNoErr) packed_to_half(dst, n);
    return st;
}

template <class T>
qmx_status real_inverse(const T* src, T* dst, const qmx_dft_spec* s, std::uint8_t* work) {
    using F = FftCalls<T>;
    // Like real_forward, this checks, then returns at once for n <= 16 without a work buffer.
    if (const qmx_status st = check(s, real_kind<T>, src, dst)) return st;
    const int n = s->length;
    const T scale = scale_of<T>(s);
    if (n <= 16) {
        // The kernel then runs in place on dst, so src is read only by this conversion.
        half_to_packed(src, dst, n);
        run_kernel<Direction::inverse>(real_kernels<T>(Direction::inverse), s, dst, dst, scale);
        return qmxStsNoErr;
    }
    WorkBuffer w(s, work);
    if (w.failed()) return qmxStsMemAllocErr;
    // The conversion comes after the allocation, so a failed allocation leaves dst unwritten. From
    // here on src is no longer read, so src may equal dst.
    half_to_packed(src, dst, n);  // from here on everything runs in place on dst
    // This returns the engine's status directly, with no scale pass here.
    if (s->power_of_two) return F::inverse_r(dst, dst, s->fft, w.get());
    qmx_status st = qmxStsNoErr;
    if (n % 2) {
        if (s->mixed_radix)
            mixed_radix_real_inverse(s, dst, dst, w.get());
        else if (s->split_rough)
            st = split_real_inverse(s, dst, dst, w.get(), PartTransform<T>{});
        else if (n <= 180)
            direct_real_inverse(dst, dst, n, table<T>(s->direct_twiddles), w.get());
        else
            st = bluestein_real_inverse(s, dst, dst, w.get());
    } else {
        const int h = n / 2;
        // This is the reverse of the forward order. The split comes first and gives 2Z, and the
        // unnormalised h-point inverse of 2Z is n times the sample pairs.
        with_split_twiddles<T>(s, [&](const auto& tw) { inverse_split(dst, dst, h, tw); });
        if (s->mixed_radix)
            mixed_radix_complex<Direction::inverse>(s, h, dst, dst, w.get());
        else if (s->split_rough)
            st = split_complex<Direction::inverse>(s, dst, dst, w.get(), PartTransform<T>{});
        else if (h <= 150)
            direct_complex(dst, dst, h, Direction::inverse, table<T>(s->direct_twiddles), w.get());
        else
            st = bluestein_complex(s, dst, dst, h, Direction::inverse, w.get());
    }
    // The scale pass runs on the n reals only when every step succeeded.
    if (st == qmxStsNoErr && scaled<Direction::inverse>(s)) scale_values(dst, n, scale);
    return st;
}

// real_inverse with src as its staging area (left undefined, src != dst):
// the even lengths of the mixed-radix road run their complex transform from
// src into dst instead of staging a length of work.
template <class T>
qmx_status real_inverse_overwriting(T* src, T* dst, const qmx_dft_spec* s, std::uint8_t* work) {
    // check runs here as well as inside the fallback, so a bad argument gives the same status on
    // both roads.
    if (const qmx_status st = check(s, real_kind<T>, src, dst)) return st;
    const int n = s->length;
    // Only even, mixed-radix, non-power-of-two lengths above 16 with src != dst take the staging
    // road. All others use real_inverse, which leaves src unchanged.
    if (src == dst || n <= 16 || n % 2 || s->power_of_two || !s->mixed_radix)
        return real_inverse(src, dst, s, work);
    WorkBuffer w(s, work);
    if (w.failed()) return qmxStsMemAllocErr;
    const int h = n / 2;
    // Both steps run in place on src, which is why src is non-const and its contents are lost
    // afterwards.
    half_to_packed(src, src, n);
    with_split_twiddles<T>(s, [&](const auto& tw) { inverse_split(src, src, h, tw); });
    mixed_radix_complex<Direction::inverse>(s, h, src, dst, w.get());
    // mixed_radix_complex reports no status, so this road can only fail on allocation.
    if (scaled<Direction::inverse>(s)) scale_values(dst, n, scale_of<T>(s));
    return qmxStsNoErr;
}

// Two real inverse transforms of one object: with one convolution where the
// object is an odd Bluestein one, else one after the other.
template <class T>
qmx_status real_inverse_pair(const T* src1, const T* src2, T* dst1, T* dst2, const qmx_dft_spec* s,
                             std::uint8_t* work) {
    // Both pairs are checked before any work starts, so a bad second pair writes nothing to dst1.
    if (const qmx_status st = check(s, real_kind<T>, src1, dst1)) return st;
    if (const qmx_status st = check(s, real_kind<T>, src2, dst2)) return st;
    const int n = s->length;
    // The joint road is taken only for odd n above 180 with a Bluestein plan and no mixed radix.
    // Otherwise dst1 is computed first, and dst2 is not attempted if that fails.
    if (n % 2 == 0 || n <= 180 || s->mixed_radix || s->bluestein_length == 0) {
        const qmx_status st = real_inverse(src1, dst1, s, work);
        return st != qmxStsNoErr ? st : real_inverse(src2, dst2, s, work);
    }
    WorkBuffer w(s, work);
    if (w.failed()) return qmxStsMemAllocErr;
    // One convolution yields both outputs. Scaling follows only when it succeeds, applied to each
    // output separately.
    const qmx_status st = bluestein_real_inverse_pair(s, src1, src2, dst1, dst2, w.get());
    if (st == qmxStsNoErr && scaled<Direction::inverse>(s)) {
        scale_values(dst1, n, scale_of<T>(s));
        scale_values(dst2, n, scale_of<T>(s));
    }
    return st;
}

}  // namespace

// Each creator passes the kind that check and work_size later compare with spec->id, so an object
// is accepted only by the entries of its own kind.
qmx_status qmx_dft_create_c32(qmx_dft_spec** out, int n, int flag, int hint) {
    return dft_create(kDftC32, out, n, flag, hint);
}
qmx_status qmx_dft_create_c64(qmx_dft_spec** out, int n, int flag, int hint) {
    return dft_create(kDftC64, out, n, flag, hint);
}
qmx_status qmx_dft_create_r32(qmx_dft_spec** out, int n, int flag, int hint) {
    return dft_create(kDftR32, out, n, flag, hint);
}
qmx_status qmx_dft_create_r64(qmx_dft_spec** out, int n, int flag, int hint) {
    return dft_create(kDftR64, out, n, flag, hint);
}
// Destruction also passes the kind, so the object must go to the destroy of the type it was
// created for.
qmx_status qmx_dft_destroy_c32(qmx_dft_spec* spec) { return dft_destroy(kDftC32, spec); }
qmx_status qmx_dft_destroy_c64(qmx_dft_spec* spec) { return dft_destroy(kDftC64, spec); }
qmx_status qmx_dft_destroy_r32(qmx_dft_spec* spec) { return dft_destroy(kDftR32, spec); }
qmx_status qmx_dft_destroy_r64(qmx_dft_spec* spec) { return dft_destroy(kDftR64, spec); }

namespace {
// The order is null, then kind, as in check. Note that size is tested together with spec here.
qmx_status work_size(DftKind kind, const qmx_dft_spec* spec, int* size) {
    if (!size || !spec) return qmxStsNullPtrErr;
    if (spec->id != kind) return qmxStsContextMatchErr;
    *size = spec->work_size;
    return qmxStsNoErr;
}
}  // namespace

qmx_status qmx_dft_work_size_r32(const qmx_dft_spec* spec, int* size) {
    return work_size(kDftR32, spec, size);
}
qmx_status qmx_dft_work_size_r64(const qmx_dft_spec* spec, int* size) {
    return work_size(kDftR64, spec, size);
}

// The complex entries reinterpret qmx_complex32 and qmx_complex64 as interleaved T pairs inside
// complex_entry.
qmx_status qmx_dft_forward_c32(const qmx_complex32* src, qmx_complex32* dst,
                               const qmx_dft_spec* spec, uint8_t* work) {
    return complex_entry<float, Direction::forward>(src, dst, spec, work);
}
qmx_status qmx_dft_inverse_c32(const qmx_complex32* src, qmx_complex32* dst,
                               const qmx_dft_spec* spec, uint8_t* work) {
    return complex_entry<float, Direction::inverse>(src, dst, spec, work);
}
qmx_status qmx_dft_forward_c64(const qmx_complex64* src, qmx_complex64* dst,
                               const qmx_dft_spec* spec, uint8_t* work) {
    return complex_entry<double, Direction::forward>(src, dst, spec, work);
}
qmx_status qmx_dft_inverse_c64(const qmx_complex64* src, qmx_complex64* dst,
                               const qmx_dft_spec* spec, uint8_t* work) {
    return complex_entry<double, Direction::inverse>(src, dst, spec, work);
}
qmx_status qmx_dft_forward_r32(const float* src, float* dst, const qmx_dft_spec* spec,
                               uint8_t* work) {
    return real_forward(src, dst, spec, work);
}
qmx_status qmx_dft_inverse_r32(const float* src, float* dst, const qmx_dft_spec* spec,
                               uint8_t* work) {
    return real_inverse(src, dst, spec, work);
}
qmx_status qmx_dft_forward_r64(const double* src, double* dst, const qmx_dft_spec* spec,
                               uint8_t* work) {
    return real_forward(src, dst, spec, work);
}
qmx_status qmx_dft_inverse_r64(const double* src, double* dst, const qmx_dft_spec* spec,
                               uint8_t* work) {
    return real_inverse(src, dst, spec, work);
}

// src is overwritten on the staging road. It must differ from dst for that road to be taken.
qmx_status qmx_dft_inverse_overwriting_r32(float* src, float* dst, const qmx_dft_spec* spec,
                                           uint8_t* work) {
    return real_inverse_overwriting(src, dst, spec, work);
}
qmx_status qmx_dft_inverse_overwriting_r64(double* src, double* dst, const qmx_dft_spec* spec,
                                           uint8_t* work) {
    return real_inverse_overwriting(src, dst, spec, work);
}

// Both pairs use the same spec and work area, one after the other or together.
qmx_status qmx_dft_inverse_pair_r32(const float* src1, const float* src2, float* dst1, float* dst2,
                                    const qmx_dft_spec* spec, uint8_t* work) {
    return real_inverse_pair(src1, src2, dst1, dst2, spec, work);
}
qmx_status qmx_dft_inverse_pair_r64(const double* src1, const double* src2, double* dst1,
                                    double* dst2, const qmx_dft_spec* spec, uint8_t* work) {
    return real_inverse_pair(src1, src2, dst1, dst2, spec, work);
}

}  // namespace qmx::QMX_BUILD
