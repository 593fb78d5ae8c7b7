// Filters applied to waveform samples: the first-order recursive low-pass in
// place, the first- and second-order responses through a real transform of
// the whole record, and the spectrum in dB.
#include <cmath>
#include <memory>
#include <new>
#include <numbers>

#include "filters/responses.h"
#include "frame/frame.h"
#include "frame/qmx_services.h"

namespace {

using velk::OwnedHandle;

bool ValidInterval(double dt) { return dt > 0.0 && std::isfinite(dt); }

// y[0] = x[0], y[i] = y[i-1] tau / (tau + dt) + x[i] dt / (tau + dt), with
// tau = 1 / (2 pi fc). The running value stays in double.
VelkStatus RecursiveLowPass(VelkWaveform* w, double fc) {
    // Fewer than two samples is refused rather than treated as a no-op, and every check comes
    // before the first write, so a refused call leaves the samples as they were.
    if (w == nullptr || w->pfData == nullptr || w->ulNumSamples < 2) return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(w); bad != Velk_SUCCESS) return bad;
    const double dt = w->dSampleInterval;
    if (!ValidInterval(dt)) return Velk_ERR_PARAM_RANGE;
    // A corner of 0, below 0 or NaN would give a NaN or unstable recurrence.
    if (!(fc > 0.0) || !(fc < 1.0 / (2.0 * dt))) return Velk_ERR_PARAM_RANGE;
    // keep + take is always 1, so a constant input passes unchanged. For fc = 1 kHz and dt = 1 µs:
    // tau ≈ 159.15 µs, keep ≈ 0.99376, take ≈ 0.00624.
    const double tau = 1.0 / (2.0 * std::numbers::pi * fc);
    const double keep = tau / (tau + dt);
    const double take = dt / (tau + dt);
    float* x = w->pfData;
    // x[0] is never rewritten and seeds the recurrence. Each later x[i] is read before it is
    // overwritten, so the filter runs in place on the caller's waveform.
    double y = x[0];
    for (uint32_t i = 1; i < w->ulNumSamples; ++i) {
        y = y * keep + double(x[i]) * take;
        x[i] = static_cast<float>(y);
    }
    return Velk_SUCCESS;
}

// Owns a transform spec and calls the stored destroy function when it leaves scope, so every
// return after a successful create frees the spec. destroy must be set whenever spec can become
// non-null.
struct RealSpec {
    qmx_dft_spec* spec = nullptr;
    qmx_status (*destroy)(qmx_dft_spec*) = nullptr;
    ~RealSpec() {
        if (spec != nullptr) destroy(spec);
    }
};

// Forward-transforms the whole record in double, multiplies bins 0 to n/2 by the closed-form
// response, then inverse-transforms into a newly allocated waveform. The input is never written,
// and the new waveform goes to the caller only on success.
VelkStatus SimpleFilter(const VelkWaveform* w, int32_t order, double fc, double zeta,
                        int32_t variant, VelkWaveform** out, VelkHandle* out_handle) {
    if (w == nullptr || w->pfData == nullptr || out == nullptr || out_handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(w); bad != Velk_SUCCESS) return bad;
    const uint32_t n = w->ulNumSamples;
    const double dt = w->dSampleInterval;
    if (n == 0 || !ValidInterval(dt)) return Velk_ERR_PARAM_RANGE;
    // Only orders 1 and 2 are accepted, and zeta is checked only for order 2. variant is not
    // checked: any value other than 1 selects the variant-0 form in the response functions.
    if (!(fc > 0.0) || !std::isfinite(fc) || (order != 1 && order != 2) ||
        (order == 2 && !(zeta > 0.0)))
        return Velk_ERR_PARAM_RANGE;
    // The transform and conversion primitives take int counts.
    if (n > uint32_t{INT32_MAX}) return Velk_ERR_MEMORY;

    VelkWaveform* filtered = nullptr;
    // The new waveform stays with handle until release() hands it to *out_handle at the end.
    OwnedHandle handle;
    if (Velk_Get_Waveform(n, nullptr, dt, &filtered, handle.out()) != Velk_SUCCESS)
        return Velk_ERR_MEMORY;
    // The packed real spectrum needs n/2 + 1 complex bins, which is n + 2 doubles for even n and n
    // + 1 for odd n. For example, n = 4 needs 3 bins, which is 6 doubles.
    std::unique_ptr<double[]> work(new (std::nothrow) double[uint64_t{n} + 2]);
    if (work == nullptr) return Velk_ERR_MEMORY;
    RealSpec spec{nullptr, qmx_dft_destroy_r64};
    if (qmx_dft_create_r64(&spec.spec, int(n), qmx_scale_inverse, 0) != 0) return Velk_ERR_MEMORY;

    double* x = work.get();
    qmx_status q = qmx_convert_f32_f64(w->pfData, x, int(n));
    if (q < 0) return velk::PrimitiveFailure(q, Velk_ERR_FFT_COMPUTE);
    q = qmx_dft_forward_r64(x, x, spec.spec, nullptr);
    if (q < 0) return velk::PrimitiveFailure(q, Velk_ERR_FFT_COMPUTE);
    // The response bin by bin, the same closed forms as the generators.
    const double df = 1.0 / (double(n) * dt);
    // Bin k's real and imaginary parts are doubles 2k and 2k + 1 of the work buffer.
    auto* spectrum = reinterpret_cast<qmx_complex64*>(x);
    // n = 8 gives bins 0 to 4, with bin 4 at the Nyquist frequency; n = 7 gives bins 0 to 3.
    const uint32_t bins = n / 2 + 1;
    for (uint32_t k = 0; k < bins; ++k) {
        const double f = double(k) * df;
        const qmx_complex64 h = order == 1 ? velk::FirstOrderAt(f, fc, variant)
                                           : velk::SecondOrderAt(f, fc, zeta, variant);
        const qmx_complex64 v = spectrum[k];
        // This is the complex product v·h, computed in place, bin by bin.
        spectrum[k] = {v.re * h.re - v.im * h.im, v.re * h.im + v.im * h.re};
    }
    q = qmx_dft_inverse_r64(x, x, spec.spec, nullptr);
    if (q < 0) return velk::PrimitiveFailure(q, Velk_ERR_FFT_COMPUTE);
    // Samples reach the new waveform only here, after every transform step has succeeded.
    q = qmx_convert_f64_f32(x, filtered->pfData, int(n));
    if (q < 0) return velk::PrimitiveFailure(q, Velk_ERR_FFT_COMPUTE);
    *out = filtered;
    *out_handle = handle.release();
    return Velk_SUCCESS;
}

// Takes the magnitude spectrum, in dB, of samples start to end (inclusive), transformed as one
// block. It returns (n + 1) / 2 values in a new float block.
VelkStatus SpectrumInDb(const VelkWaveform* w, uint32_t start, uint32_t end, uint32_t* count,
                        float** out, VelkHandle* out_handle) {
    if (w == nullptr || w->pfData == nullptr || count == nullptr || out == nullptr ||
        out_handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(w); bad != Velk_SUCCESS) return bad;
    // start == end is accepted and gives a one-sample transform with one bin.
    if (end >= w->ulNumSamples || start > end) return Velk_ERR_PARAM_RANGE;
    const uint64_t n = velk::RangeLength(start, end);
    if (n > uint64_t{INT32_MAX}) return Velk_ERR_MEMORY;
    // n = 8 gives 4 bins, so the Nyquist bin 4 is left out; n = 7 also gives 4 bins.
    const uint32_t bins = static_cast<uint32_t>((n + 1) / 2);

    // The transform writes the block handed out; the dB values then replace
    // its front in place, so no second spectrum-sized buffer is touched.
    float* db = nullptr;
    OwnedHandle handle;
    // n + 2 floats hold the packed spectrum, for the same reason as the double buffer in
    // SimpleFilter.
    const VelkStatus st = velk::AllocateArray(n + 2, &db, handle.out());
    if (st != Velk_SUCCESS) return st;
    RealSpec spec{nullptr, qmx_dft_destroy_r32};
    if (qmx_dft_create_r32(&spec.spec, int(n), qmx_scale_forward, 0) != 0) return Velk_ERR_MEMORY;
    // The transform reads straight from the waveform at start, so no copy of the samples is made.
    qmx_status q = qmx_dft_forward_r32(w->pfData + start, db, spec.spec, nullptr);
    if (q < 0) return velk::PrimitiveFailure(q, Velk_ERR_FFT_COMPUTE);
    // Bin k's parts sit at 2k and 2k + 1, never behind k: a forward pass
    // reads each before it is overwritten. Squares in double cannot
    // overflow for float parts.
    for (uint32_t k = 0; k < bins; ++k) {
        const double re = db[2 * uint64_t{k}], im = db[2 * uint64_t{k} + 1];
        db[k] = static_cast<float>(std::sqrt(re * re + im * im));
    }
    // A zero magnitude reads as minus infinity (a positive warning).
    q = qmx_log10_f32(db, db, int(bins));
    // Scaling runs only when the log step returned success or a positive warning. A magnitude of
    // 10 becomes 20 dB, and 0.1 becomes −20 dB.
    if (q >= 0) q = qmx_mul_const_inplace_f32(20.0f, db, int(bins));
    if (q < 0) return velk::PrimitiveFailure(q);
    *count = bins;
    *out = db;
    *out_handle = handle.release();
    return Velk_SUCCESS;
}

// Widens a status for the two exports that return the 64-bit status type.
VelkStatus64 Wide(VelkStatus st) { return VelkStatus64{st}; }

}  // namespace

extern "C" {

// This export and the clock-filter export below have the same body and run the same in-place
// low-pass.
VELK_API VelkStatus64 VelkAPPLY_DATA_NOISE_FILTER_TO_WAVEFORM(VelkWaveform* waveform,
                                                              double corner) {
    const velk::ExportCall export_call;
    return Wide(RecursiveLowPass(waveform, corner));
}

VELK_API VelkStatus64 VelkAPPLY_CLOCK_FILTER_TO_WAVEFORM(VelkWaveform* waveform, double corner) {
    const velk::ExportCall export_call;
    return Wide(RecursiveLowPass(waveform, corner));
}

VELK_API VelkStatus VelkAPPLY_SIMPLE_FILTER_TO_WAVEFORM(const VelkWaveform* waveform, int32_t order,
                                                        double fc, double zeta, int32_t variant,
                                                        VelkWaveform** filtered,
                                                        VelkHandle* handle) {
    const velk::ExportCall export_call;
    return SimpleFilter(waveform, order, fc, zeta, variant, filtered, handle);
}

VELK_API VelkStatus VelkAPPLY_FIRST_ORDER_FILTER_TO_WAVEFORM(const VelkWaveform* waveform,
                                                             double fc, int32_t variant,
                                                             VelkWaveform** filtered,
                                                             VelkHandle* handle) {
    const velk::ExportCall export_call;
    // Passes a zeta of 0, which the order-1 path never checks or uses.
    return SimpleFilter(waveform, 1, fc, 0.0, variant, filtered, handle);
}

VELK_API VelkStatus Velk_DFT_OF_WAVEFORM_IN_DB(const VelkWaveform* waveform, uint32_t start,
                                               uint32_t end, uint32_t* count, float** decibels,
                                               VelkHandle* handle) {
    const velk::ExportCall export_call;
    return SpectrumInDb(waveform, start, end, count, decibels, handle);
}

}  // extern "C"
