// Frequency responses of the clock-recovery models: SRIS, PLL, first- to
// seventh-order and brick-wall responses. Products and quotients of the
// factors are whole-array primitive passes over heap work areas.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <numbers>

#include "filters/responses.h"
#include "frame/frame.h"
#include "frame/qmx_services.h"

namespace {

using velk::OwnedHandle;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A response block of `bins` values; handed on by Finish().
struct Response {
    // Holds bins values obtained through AllocateArray, with their handle held in handle until
    // Finish passes both to the caller.
    qmx_complex64* h = nullptr;
    OwnedHandle handle;
    VelkStatus Make(uint32_t bins) { return velk::AllocateArray(bins, &h, handle.out()); }
    // Finish is the only place that gives up the handle. Every early return before it leaves the
    // handle inside the Response.
    VelkStatus Finish(qmx_complex64** out, VelkHandle* out_handle) {
        *out = h;
        *out_handle = handle.release();
        return Velk_SUCCESS;
    }
};

// A heap work area of complex values.
struct Work {
    std::unique_ptr<qmx_complex64[]> p;
    // The nothrow new turns an allocation failure into a false return instead of an exception.
    bool Make(uint32_t n) {
        p.reset(new (std::nothrow) qmx_complex64[n]);
        return p != nullptr;
    }
    qmx_complex64* get() { return p.get(); }
};

// Checks the out pointers, then obtains the response block and the heap
// work areas, all of `bins` values.
VelkStatus Prepare(qmx_complex64** out, VelkHandle* out_handle, uint32_t bins, Response& r,
                   std::initializer_list<Work*> works = {}) {
    // The out pointers are checked before anything is obtained. The response block comes next,
    // then each work area in list order. A failing work area reports Velk_ERR_MEMORY.
    if (out == nullptr || out_handle == nullptr) return Velk_ERR_PARAM_INVALID;
    const VelkStatus st = r.Make(bins);
    if (st != Velk_SUCCESS) return st;
    for (Work* w : works)
        if (!w->Make(bins)) return Velk_ERR_MEMORY;
    return Velk_SUCCESS;
}

// Fills v[k] = fn(k).
template <class Fn>
void Fill(qmx_complex64* v, uint32_t bins, Fn fn) {
    for (uint32_t k = 0; k < bins; ++k) v[k] = fn(k);
}

// A primitive pass; positive statuses (a zero divisor's NaN) are warnings.
bool Failed(qmx_status q, VelkStatus* st) {
    // Only a negative status stops the caller. *st is written only then, so a warning pass leaves
    // the caller's status as it was.
    if (q >= 0) return false;
    *st = velk::PrimitiveFailure(q);
    return true;
}

// First factors of both SRIS forms: s^2 into the response, the high-pass
// pole pair s^2 + 2 pi A s + (2 pi)^2 B into den.
void SrisCommon(double df, uint32_t bins, double a, double b, qmx_complex64* h,
                qmx_complex64* den) {
    // At s = j w, s^2 becomes -w^2, so the response starts real and negative. The denominator is
    // (2 pi)^2 B - w^2 + j 2 pi A w. At bin 0 the response is 0 and the denominator is b0.
    const double b0 = kTwoPi * kTwoPi * b;
    for (uint32_t k = 0; k < bins; ++k) {
        const double w = kTwoPi * (double(k) * df);
        h[k] = {-w * w, 0.0};
        den[k] = {b0 - w * w, kTwoPi * a * w};
    }
}

// s^2 + 2 z w0 s + w0^2 at s = j w.
qmx_complex64 PolePair(double w, double w0, double z) {
    // Example: at w = w0 the real part cancels, giving {0, 2 z w0^2}.
    return {w0 * w0 - w * w, 2.0 * z * w0 * w};
}

// Both SRIS forms: the pole pair A, B times (s^2 + 2 g wc s + wc^2) /
// (s^2 + 2 zeta wc s + wc^2); the generation-4 form adds s / (s + w4).
VelkStatus SrisForm(double df, uint32_t bins, double a, double b, double wc, double zeta, double g,
                    bool gen4, qmx_complex64** out, VelkHandle* out_handle) {
    Response r;
    Work den, work;
    VelkStatus st = Prepare(out, out_handle, bins, r, {&den, &work});
    if (st != Velk_SUCCESS) return st;
    // 4 MHz in radians per second, the pole of the generation-4 factor s / (s + w4).
    constexpr double w4 = kTwoPi * 4e6;
    const int n = int(bins);
    auto w_at = [&](uint32_t k) { return kTwoPi * (double(k) * df); };
    SrisCommon(df, bins, a, b, r.h, den.get());
    // work is refilled before each pass, so each multiplication folds one new factor into den or
    // into the response. The response is divided by den only once, at the end.
    Fill(work.get(), bins, [&](uint32_t k) { return PolePair(w_at(k), wc, zeta); });
    if (Failed(qmx_mul_inplace_c64(work.get(), den.get(), n), &st)) return st;
    Fill(work.get(), bins, [&](uint32_t k) { return PolePair(w_at(k), wc, g); });
    if (Failed(qmx_mul_inplace_c64(work.get(), r.h, n), &st)) return st;
    if (gen4) {
        Fill(work.get(), bins, [&](uint32_t k) { return qmx_complex64{w4, w_at(k)}; });
        if (Failed(qmx_mul_inplace_c64(work.get(), den.get(), n), &st)) return st;
        Fill(work.get(), bins, [&](uint32_t k) { return qmx_complex64{0.0, w_at(k)}; });
        if (Failed(qmx_mul_inplace_c64(work.get(), r.h, n), &st)) return st;
    }
    // At bin 0 the numerator is 0 and den is b0 * wc^2 (times w4 in the generation-4 form). The
    // quotient is 0 unless B is 0, and a zero divisor gives only a warning status.
    if (Failed(qmx_div_inplace_c64(den.get(), r.h, n), &st)) return st;
    return r.Finish(out, out_handle);
}

// Used for forms whose value each bin computes directly, with no work area and no primitive pass.
template <class Fn>
VelkStatus PerBin(uint32_t bins, qmx_complex64** out, VelkHandle* out_handle, Fn fn) {
    Response r;
    const VelkStatus st = Prepare(out, out_handle, bins, r);
    if (st != Velk_SUCCESS) return st;
    Fill(r.h, bins, fn);
    return r.Finish(out, out_handle);
}

VelkStatus FirstOrder(double df, uint32_t bins, int32_t variant, double fc, qmx_complex64** out,
                      VelkHandle* out_handle) {
    return PerBin(bins, out, out_handle,
                  [&](uint32_t k) { return velk::FirstOrderAt(double(k) * df, fc, variant); });
}

VelkStatus SecondOrder(double df, uint32_t bins, int32_t variant, double fc, double zeta,
                       qmx_complex64** out, VelkHandle* out_handle) {
    return PerBin(bins, out, out_handle, [&](uint32_t k) {
        return velk::SecondOrderAt(double(k) * df, fc, zeta, variant);
    });
}

// Kept as designed: bin k at (k + 1) df, one bin above the other
// generators, so that bin 0 is finite.
VelkStatus ThirdOrder(double df, uint32_t bins, const double* poles, qmx_complex64** out,
                      VelkHandle* out_handle) {
    Response r;
    Work work;
    VelkStatus st = Prepare(out, out_handle, bins, r, {&work});
    if (st != Velk_SUCCESS) return st;
    // The count is widened to 64 bits first, so k + 1 cannot wrap when k is the largest uint32_t.
    auto f_at = [&](uint32_t k) { return double(k + uint64_t{1}) * df; };
    // Three first-order factors of variant 1 at poles[0..2] are multiplied together, so poles must
    // hold at least three values.
    Fill(r.h, bins, [&](uint32_t k) { return velk::FirstOrderAt(f_at(k), poles[0], 1); });
    for (int i = 1; i < 3; ++i) {
        Fill(work.get(), bins,
             [&](uint32_t k) { return velk::FirstOrderAt(f_at(k), poles[i], 1); });
        if (Failed(qmx_mul_inplace_c64(work.get(), r.h, int(bins)), &st)) return st;
    }
    return r.Finish(out, out_handle);
}

// exp(-j 2 pi f delay) per bin.
void DelayFactors(qmx_complex64* v, double df, uint32_t bins, double delay) {
    Fill(v, bins, [&](uint32_t k) {
        // Unit magnitude with phase -2 pi f delay. Example: f * delay = 0.25 gives phase -pi/2,
        // about {0, -1}.
        const double phase = -kTwoPi * (double(k) * df) * delay;
        return qmx_complex64{std::cos(phase), std::sin(phase)};
    });
}

VelkStatus Pll(double df, uint32_t bins, double f3db, double zeta, double delay,
               qmx_complex64** out, VelkHandle* out_handle) {
    Response r;
    Work work;
    VelkStatus st = Prepare(out, out_handle, bins, r, {&work});
    if (st != Velk_SUCCESS) return st;
    // wn is set so that the response's 3 dB point falls at f3db. Example: zeta = 0.5 gives q = 1.5
    // and sqrt(1.5 + sqrt(3.25)) of about 1.817, so wn is about 2 pi f3db / 1.817.
    const double q = 1.0 + 2.0 * zeta * zeta;
    const double wn = kTwoPi * f3db / std::sqrt(q + std::sqrt(q * q + 1.0));
    auto w_at = [&](uint32_t k) { return kTwoPi * (double(k) * df); };
    Fill(r.h, bins, [&](uint32_t k) { return qmx_complex64{wn * wn, 2.0 * zeta * wn * w_at(k)}; });
    Fill(work.get(), bins, [&](uint32_t k) { return PolePair(w_at(k), wn, zeta); });
    // At bin 0 the quotient is wn^2 / wn^2 = 1.
    if (Failed(qmx_div_inplace_c64(work.get(), r.h, int(bins)), &st)) return st;
    // A zero delay would only multiply by 1, so that pass is skipped.
    if (delay != 0.0) {
        DelayFactors(work.get(), df, bins, delay);
        if (Failed(qmx_mul_inplace_c64(work.get(), r.h, int(bins)), &st)) return st;
    }
    return r.Finish(out, out_handle);
}

VelkStatus AddDelay(const qmx_complex64* response, double df, uint32_t bins, double delay,
                    qmx_complex64** out, VelkHandle* out_handle) {
    // The input response is only read. The delayed copy goes into a new block, and response must
    // hold at least bins values.
    if (response == nullptr) return Velk_ERR_PARAM_INVALID;
    Response r;
    VelkStatus st = Prepare(out, out_handle, bins, r);
    if (st != Velk_SUCCESS) return st;
    DelayFactors(r.h, df, bins, delay);
    if (Failed(qmx_mul_inplace_c64(response, r.h, int(bins)), &st)) return st;
    return r.Finish(out, out_handle);
}

}  // namespace

namespace velk {

VelkStatus MagnitudeLaw(double df, uint32_t bins, int32_t variant, int32_t order, float brick_floor,
                        double fc, double zeta, double* m) {
    VelkStatus st = Velk_SUCCESS;
    const bool high_pass = variant == 1;
    // Low-pass bins below the corner bin c pass at 1.0 and the rest take brick_floor; a high-pass
    // (variant 1) swaps the two. Example: with c = 4, low-pass bins 0-3 are 1.0 and bins from 4 on
    // are brick_floor.
    if (order == BRICK_WALL) {
        const uint32_t c = velk::CornerBin(std::ceil(fc / df), bins);
        const double pass = 1.0, stop = brick_floor;
        for (uint32_t k = 0; k < bins; ++k) m[k] = (k < c) == high_pass ? stop : pass;
    } else {
        const double n = order;
        // The corner is raised by 2^(1/n). Example: n = 4 gives about 1.189 fc.
        const double corner = fc * std::exp2(1.0 / n);
        const uint32_t c = velk::CornerBin(std::ceil(corner / df), bins);
        // About 3n dB per octave: zeta (f / fc')^(+-0.15 n log2 10). The
        // step from zeta to 1.0 at the corner is kept as designed.
        const double power = 0.15 * n * std::numbers::log2e / std::numbers::log10e;
        // A low-pass bends the bins from c to the end, a high-pass the bins from 1 to c. Every
        // other bin stays at 1.0.
        const uint32_t law_from = high_pass ? 1 : c;
        const uint32_t law_to = high_pass ? c : bins;
        for (uint32_t k = 0; k < bins; ++k)
            m[k] = (k >= law_from && k < law_to) ? double(k) * df / corner : 1.0;
        // Bin 0 of a high-pass is set directly, and its ln is never taken because the law starts
        // at bin 1.
        if (high_pass && bins > 0) m[0] = 0.0;
        if (law_to > law_from) {
            const int len = int(law_to - law_from);
            double* law = m + law_from;
            // Taking ln, scaling by +-power and then exp gives zeta (f / corner)^(+-power).
            // Example: a fourth-order low-pass at f = 2 corner gives zeta * 2^-1.993, about 0.251
            // zeta.
            if (Failed(qmx_ln_inplace_f64(law, len), &st)) return st;
            if (Failed(qmx_mul_const_inplace_f64(high_pass ? power : -power, law, len), &st))
                return st;
            for (int i = 0; i < len; ++i) law[i] = zeta * std::exp(law[i]);
        }
    }
    return Velk_SUCCESS;
}

}  // namespace velk

namespace {

// Real magnitude laws: the brick wall and the orders beyond 3.
VelkStatus Magnitude(double df, uint32_t bins, int32_t variant, int32_t order, float brick_floor,
                     double fc, double zeta, qmx_complex64** out, VelkHandle* out_handle) {
    Response r;
    VelkStatus st = Prepare(out, out_handle, bins, r);
    if (st != Velk_SUCCESS) return st;
    // A separate real array holds the magnitudes before they become the complex response. It is
    // released on every return.
    std::unique_ptr<double[]> mag(new (std::nothrow) double[bins]);
    if (mag == nullptr) return Velk_ERR_MEMORY;
    st = velk::MagnitudeLaw(df, bins, variant, order, brick_floor, fc, zeta, mag.get());
    if (st != Velk_SUCCESS) return st;
    if (Failed(qmx_make_complex_f64(mag.get(), nullptr, r.h, int(bins)), &st)) return st;
    return r.Finish(out, out_handle);
}

VelkStatus Simple(double df, uint32_t bins, int32_t variant, VelkFilterOrder order,
                  const double* poles_zeros, float brick_floor, double fc, float zeta,
                  qmx_complex64** out, VelkHandle* out_handle) {
    // Any order other than the first three, including BRICK_WALL, goes to the real magnitude law.
    // zeta is widened from float for the other forms.
    switch (order) {
        case FIRST_ORDER: return FirstOrder(df, bins, variant, fc, out, out_handle);
        case SECOND_ORDER: return SecondOrder(df, bins, variant, fc, zeta, out, out_handle);
        case THIRD_ORDER:
            if (poles_zeros == nullptr) return Velk_ERR_PARAM_INVALID;
            return ThirdOrder(df, bins, poles_zeros, out, out_handle);
        default: return Magnitude(df, bins, variant, order, brick_floor, fc, zeta, out, out_handle);
    }
}

VelkStatus64 Wide(VelkStatus st) { return VelkStatus64{st}; }

}  // namespace

extern "C" {

VELK_API VelkStatus VelkGENERATE_SRIS_FILTER(double df, uint32_t bins, double fc, double a,
                                             double b, double zeta, double g,
                                             qmx_complex64** response, VelkHandle* handle) {
    const velk::ExportCall export_call;
    // The corner frequency is turned into radians per second, the form SrisForm and PolePair
    // expect.
    return SrisForm(df, bins, a, b, kTwoPi * fc, zeta, g, false, response, handle);
}

VELK_API VelkStatus VelkGENERATE_SRIS_FILTER_GEN_4(double df, uint32_t bins, double, double a,
                                                   double b, double, double g,
                                                   qmx_complex64** response, VelkHandle* handle) {
    const velk::ExportCall export_call;
    // 100 MHz with damping 1/sqrt(2): s^2 + sqrt(2) w0 s + w0^2.
    return SrisForm(df, bins, a, b, kTwoPi * 1e8, std::numbers::sqrt2 / 2, g, true, response,
                    handle);
}

VELK_API VelkStatus VelkGENERATE_SIMPLE_FILTER(double df, uint32_t bins, int32_t variant,
                                               VelkFilterOrder order, const double* poles_zeros,
                                               float brick_floor, double fc, float zeta,
                                               qmx_complex64** response, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Simple(df, bins, variant, order, poles_zeros, brick_floor, fc, zeta, response, handle);
}

VELK_API VelkStatus VelkGENERATE_FIRST_ORDER_FILTER(double df, uint32_t bins, int32_t variant,
                                                    double fc, qmx_complex64** response,
                                                    VelkHandle* handle) {
    const velk::ExportCall export_call;
    return FirstOrder(df, bins, variant, fc, response, handle);
}

VELK_API VelkStatus VelkGENERATE_SECOND_ORDER_FILTER(double df, uint32_t bins, int32_t variant,
                                                     double fc, double zeta,
                                                     qmx_complex64** response, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return SecondOrder(df, bins, variant, fc, zeta, response, handle);
}

VELK_API VelkStatus VelkGENERATE_THIRD_ORDER_FILTER(double df, uint32_t bins,
                                                    VelkPolesZeros poles_zeros, const void*,
                                                    const void*, qmx_complex64** response,
                                                    VelkHandle* handle) {
    const velk::ExportCall export_call;
    return ThirdOrder(df, bins, poles_zeros.adPoles, response, handle);
}

VELK_API VelkStatus VelkGENERATE_SECOND_ORDER_H3_FILTER(double df, uint32_t bins, double fc,
                                                        float zeta, qmx_complex64** response,
                                                        VelkHandle* handle) {
    const velk::ExportCall export_call;
    const double z = zeta;
    // The corner is raised by 1 / sqrt(1 - zeta^2). Example: zeta = 0.6 gives 1.25 fc, then a
    // variant-1 second-order response.
    const double fn = fc / std::sqrt(1.0 - z * z);
    return SecondOrder(df, bins, 1, fn, z, response, handle);
}

VELK_API VelkStatus VelkGENERATE_PLL_FILTER_WITH_DELAY(double df, uint32_t bins, double f3db,
                                                       float zeta, float delay,
                                                       qmx_complex64** response,
                                                       VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Pll(df, bins, f3db, zeta, delay, response, handle);
}

VELK_API VelkStatus VelkGENERATE_PLL_FILTER(double df, uint32_t bins, double f3db, float zeta,
                                            qmx_complex64** response, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Pll(df, bins, f3db, zeta, 0.0, response, handle);
}

VELK_API VelkStatus VelkADD_PLL_FILTER_DELAY(const qmx_complex64* response, double df,
                                             uint32_t bins, float delay, qmx_complex64** delayed,
                                             VelkHandle* handle) {
    const velk::ExportCall export_call;
    return AddDelay(response, df, bins, delay, delayed, handle);
}

VELK_API VelkStatus64 VelkGENERATE_CLOCK_ANALYSIS_FILTER(double, uint32_t bins, const void*,
                                                         qmx_complex64** response,
                                                         VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (response == nullptr || handle == nullptr) return Wide(Velk_ERR_PARAM_INVALID);
    Response r;
    const VelkStatus st = r.Make(bins);
    if (st != Velk_SUCCESS) return Wide(st);
    // The zeroed block and its handle are handed to the caller even though the status returned is
    // Velk_ERR_NOT_IMPLEMENTED.
    Fill(r.h, bins, [](uint32_t) { return qmx_complex64{0.0, 0.0}; });
    r.Finish(response, handle);
    return Wide(Velk_ERR_NOT_IMPLEMENTED);
}

VELK_API VelkStatus64 VelkCONVERT_FC64_FC32_I(uint32_t count, qmx_complex64* values) {
    const velk::ExportCall export_call;
    // A null array is accepted only when count is 0.
    if (values == nullptr) return Wide(count == 0 ? Velk_SUCCESS : Velk_ERR_PARAM_INVALID);
    // Element i's floats land at or before element i's doubles, so a forward
    // pass never overwrites a value it has still to read.
    auto* bytes = reinterpret_cast<unsigned char*>(values);
    for (uint32_t i = 0; i < count; ++i) {
        double d[2];
        // memcpy moves the bytes without reading them through a differently typed pointer. The
        // packed floats fill only the first count * 8 bytes, and the rest keep their old bytes.
        std::memcpy(d, bytes + uint64_t{i} * sizeof(qmx_complex64), sizeof d);
        const float f[2] = {static_cast<float>(d[0]), static_cast<float>(d[1])};
        std::memcpy(bytes + uint64_t{i} * sizeof(qmx_complex32), f, sizeof f);
    }
    return Wide(Velk_SUCCESS);
}

}  // extern "C"
