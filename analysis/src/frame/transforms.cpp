// Transform exports over the DFT engine: one transform object per call,
// released on every path.
#include <algorithm>

#include "frame/frame.h"
#include "frame/qmx_services.h"

namespace {

using Create = qmx_status (*)(qmx_dft_spec**, int, int, int);
using Destroy = qmx_status (*)(qmx_dft_spec*);
// Every transform takes the source, the destination, the prepared spec and one more pointer, which
// Run always passes as null.
template <class Src, class Dst>
using Transform = qmx_status (*)(const Src*, Dst*, const qmx_dft_spec*, uint8_t*);

// Transforms n values of src into dst (a new block of out_count values when
// dst is null). The handle is 0 when the caller gave the buffer.
template <class Src, class Dst>
VelkStatus Run(Create create, Destroy destroy, Transform<Src, Dst> transform, int flag, uint64_t n,
               const Src* src, Dst* dst, uint64_t out_count, Dst** out, VelkHandle* handle) {
    // The length is narrowed to int for the engine, so anything above INT32_MAX is refused here,
    // before int(n) could wrap, and reported as a descriptor failure.
    if (n > uint64_t{INT32_MAX})
        return velk::PrimitiveFailure(qmxStsSizeErr, Velk_ERR_FFT_DESCRIPTOR);
    qmx_dft_spec* spec = nullptr;
    // The engine gets the length, the scaling flag and 0; a failed create returns before any block
    // exists and before Release is built, so destroy is never called on a spec that was not made.
    const qmx_status made = create(&spec, int(n), flag, 0);
    if (made != 0) return velk::PrimitiveFailure(made, Velk_ERR_FFT_DESCRIPTOR);
    // Destroys the spec on every return below, including allocation and compute failures, so each
    // successful create is paired with exactly one destroy.
    struct Release {
        Destroy destroy;
        qmx_dft_spec* spec;
        ~Release() { destroy(spec); }
    } release{destroy, spec};

    // owned.release() is reached only after the transform succeeds, so a handle leaves Run only on
    // success.
    velk::OwnedHandle owned;
    // A caller-supplied dst skips allocation; out_count is then unused and the returned handle is
    // 0.
    if (dst == nullptr) {
        const VelkStatus st = velk::AllocateArray(out_count, &dst, owned.out());
        if (st != Velk_SUCCESS) return st;
    }
    const qmx_status done = transform(src, dst, spec, nullptr);
    if (done != 0) return velk::PrimitiveFailure(done, Velk_ERR_FFT_COMPUTE);
    *out = dst;
    *handle = owned.release();
    return Velk_SUCCESS;
}

// Forward real transform of x[first..end] into the half-spectrum layout,
// (n / 2 + 1) complex bins; a backwards range transforms the element at end.
template <class T>
VelkStatus ForwardReal(Create create, Destroy destroy, Transform<T, T> forward, const T* x,
                       uint32_t start, uint32_t end, T sample_interval, uint32_t* bin_count,
                       T** spectrum, T* freq_step, int32_t* odd_flag, VelkHandle* handle) {
    if (x == nullptr || bin_count == nullptr || spectrum == nullptr || freq_step == nullptr ||
        odd_flag == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (!(sample_interval > 0)) return Velk_ERR_PARAM_RANGE;
    // A backwards range starts at end, so first never exceeds end.
    const uint32_t first = std::min(start, end);
    const uint64_t n = velk::RangeLength(first, end);
    // Half-spectrum size: n = 8 gives 5 bins stored as 10 values, and n = 7 gives 4 bins (8
    // values) with odd flag 1.
    const uint64_t bins = n / 2 + 1;
    T* out = nullptr;
    VelkHandle h = 0;
    // The incoming *spectrum is the destination: non-null means the caller's buffer, which must
    // hold 2 * bins values; null means a new block.
    const VelkStatus st = Run<T, T>(create, destroy, forward, qmx_scale_inverse, n, x + first,
                                    *spectrum, 2 * bins, &out, &h);
    // Outputs are written only on success; freq_step = 1 / (n * dt), so 1000 samples at 1e-12 give
    // 1e9.
    if (st != Velk_SUCCESS) return st;
    *bin_count = static_cast<uint32_t>(bins);
    *spectrum = out;
    *freq_step = T(1) / (T(n) * sample_interval);
    *odd_flag = static_cast<int32_t>(n % 2);
    *handle = h;
    return Velk_SUCCESS;
}

// Complex transforms, unscaled both ways: n values into a new block.
template <class C>
VelkStatus Complex(Create create, Destroy destroy, Transform<C, C> transform, const C* x,
                   uint32_t start, uint32_t end, double spacing, bool inverse, C** out,
                   double* step, VelkHandle* handle) {
    if (x == nullptr || out == nullptr || step == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    // Written as a negated test so that a NaN spacing is refused too.
    if (!(spacing > 0.0)) return Velk_ERR_PARAM_RANGE;
    const uint32_t first = std::min(start, end);
    const uint64_t n = velk::RangeLength(first, end);
    C* values = nullptr;
    VelkHandle h = 0;
    // Complex transforms always allocate n values, so the handle is nonzero on success.
    const VelkStatus st = Run<C, C>(create, destroy, transform, qmx_scale_none, n, x + first,
                                    nullptr, n, &values, &h);
    // The step is spacing / n forward and n / spacing inverse: n = 512 with spacing 2 gives
    // 0.00390625 forward and 256 inverse.
    if (st != Velk_SUCCESS) return st;
    *out = values;
    *step = inverse ? double(n) / spacing : spacing / double(n);
    *handle = h;
    return Velk_SUCCESS;
}

}  // namespace

extern "C" {

VELK_API VelkStatus VelkFFT_REAL_DOUBLE(const double* x, uint32_t start, uint32_t end,
                                        double sample_interval, uint32_t* bin_count,
                                        double** spectrum, double* freq_step, int32_t* odd_flag,
                                        VelkHandle* handle) {
    const velk::ExportCall export_call;
    // Double precision: the r64 create, destroy and forward functions.
    return ForwardReal<double>(qmx_dft_create_r64, qmx_dft_destroy_r64, qmx_dft_forward_r64, x,
                               start, end, sample_interval, bin_count, spectrum, freq_step,
                               odd_flag, handle);
}

VELK_API VelkStatus VelkFFT_REAL_FLOAT(const float* x, uint32_t start, uint32_t end,
                                       float sample_interval, uint32_t* bin_count, float** spectrum,
                                       float* freq_step, int32_t* odd_flag, VelkHandle* handle) {
    const velk::ExportCall export_call;
    // Single precision: the r32 functions, with a float sample interval and float step.
    return ForwardReal<float>(qmx_dft_create_r32, qmx_dft_destroy_r32, qmx_dft_forward_r32, x,
                              start, end, sample_interval, bin_count, spectrum, freq_step, odd_flag,
                              handle);
}

// n = 2 (end - first) + odd flag real samples from bins first..end.
VELK_API VelkStatus VelkIFFT_REAL_DOUBLE(const double* spectrum, uint32_t start, uint32_t end,
                                         double freq_step, uint32_t odd_flag, uint32_t* count,
                                         double** x, double* sample_interval, VelkHandle* handle) {
    const velk::ExportCall export_call;
    // An odd flag above 1 would make the transform read bins past `end`.
    if (spectrum == nullptr || count == nullptr || x == nullptr || sample_interval == nullptr ||
        handle == nullptr || odd_flag > 1)
        return Velk_ERR_PARAM_INVALID;
    // The negated test also refuses a NaN frequency step.
    if (!(freq_step > 0.0)) return Velk_ERR_PARAM_RANGE;
    const uint32_t first = std::min(start, end);
    // With start 0, end 4 and odd flag 1, n = 9 real samples; a backwards range gives end - first
    // = 0, so n is just the odd flag.
    const uint64_t n = 2 * (uint64_t{end} - first) + odd_flag;
    double* values = nullptr;
    VelkHandle h = 0;
    // Bins are pairs of doubles, so bin first starts at element 2 * first; the output is always a
    // new block of n doubles.
    const VelkStatus st = Run<double, double>(
        qmx_dft_create_r64, qmx_dft_destroy_r64, qmx_dft_inverse_r64, qmx_scale_inverse, n,
        spectrum + 2 * uint64_t{first}, nullptr, n, &values, &h);
    // sample_interval = 1 / (n * freq_step): 9 samples at a step of 1e8 give about 1.11e-9.
    if (st != Velk_SUCCESS) return st;
    *count = static_cast<uint32_t>(n);
    *x = values;
    *sample_interval = 1.0 / (double(n) * freq_step);
    *handle = h;
    return Velk_SUCCESS;
}

// The step comes before the output pointer here, unlike the double export; Complex receives both
// in its own order.
VELK_API VelkStatus VelkFFT_COMPLEX_FLOAT(const qmx_complex32* x, uint32_t start, uint32_t end,
                                          double spacing, double* step, qmx_complex32** spectrum,
                                          VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Complex(qmx_dft_create_c32, qmx_dft_destroy_c32, qmx_dft_forward_c32, x, start, end,
                   spacing, false, spectrum, step, handle);
}

VELK_API VelkStatus VelkFFT_COMPLEX_DOUBLE(const qmx_complex64* x, uint32_t start, uint32_t end,
                                           double spacing, qmx_complex64** spectrum, double* step,
                                           VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Complex(qmx_dft_create_c64, qmx_dft_destroy_c64, qmx_dft_forward_c64, x, start, end,
                   spacing, false, spectrum, step, handle);
}

// inverse = true makes the returned step n / spacing.
VELK_API VelkStatus VelkIFFT_COMPLEX_FLOAT(const qmx_complex32* spectrum, uint32_t start,
                                           uint32_t end, double spacing, qmx_complex32** x,
                                           double* step, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Complex(qmx_dft_create_c32, qmx_dft_destroy_c32, qmx_dft_inverse_c32, spectrum, start,
                   end, spacing, true, x, step, handle);
}

// Same as the float inverse, over qmx_complex64 values with the c64 functions.
VELK_API VelkStatus VelkIFFT_COMPLEX_DOUBLE(const qmx_complex64* spectrum, uint32_t start,
                                            uint32_t end, double spacing, qmx_complex64** x,
                                            double* step, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Complex(qmx_dft_create_c64, qmx_dft_destroy_c64, qmx_dft_inverse_c64, spectrum, start,
                   end, spacing, true, x, step, handle);
}

}  // extern "C"
