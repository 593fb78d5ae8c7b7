// Continuous-time linear equaliser: a pole-zero response applied to the
// trimmed record through real transforms and their inverses, in blocks of a
// power-of-two length or as one transform of the record.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "equalisers/ctle.h"
#include "equalisers/eye.h"
#include "frame/frame.h"
#include "frame/qmx_services.h"

namespace velk {
namespace {

constexpr uint32_t kDropped = 3;  // samples dropped at each end after the inverse

bool Positive(float v) { return v > 0.0f && std::isfinite(v); }

}  // namespace

VelkStatus TrimWaveformForFFT(VelkWaveform* w, VelkWaveform** out, VelkHandle* out_handle) {
    if (w == nullptr || w->pfData == nullptr) return Velk_ERR_PARAM_INVALID;
    const uint32_t n = w->ulNumSamples;
    // The transform runs from one crossing to the last of the same direction:
    // a record without two such crossings has nothing to equalise.
    const auto too_few = [n] {
        SetStatusCause(Velk_ERR_PARAM_RANGE,
                       "the record of %u samples holds fewer than two crossings to equalise "
                       "between",
                       unsigned(n));
        return Velk_ERR_PARAM_RANGE;
    };
    if (n < 7) return too_few();
    const float* x = w->pfData;
    const auto [lo_it, hi_it] = std::minmax_element(x, x + n);
    const double lo = *lo_it, range = double(*hi_it) - lo;
    if (!(range > 0.0) || !std::isfinite(range)) return too_few();
    const double band_lo = lo + 0.25 * range, band_hi = lo + 0.75 * range;

    uint32_t s = 0;
    if (x[0] >= band_lo)
        while (s < n && x[s] >= band_lo && x[s] <= band_hi) ++s;
    if (s == n) return too_few();
    const bool positive = x[s] >= 0.0f;
    const double anchor = x[s];
    uint32_t j = n - 1;
    while (j > s && (x[j] >= 0.0f) != positive) --j;
    while (j > s) {
        const bool other = (x[j - 1] >= 0.0f) != positive;
        if (!other && std::fabs(x[j - 1] - anchor) > std::fabs(x[j] - anchor)) break;
        --j;
    }
    const uint32_t kept = j - s + 1;
    if (kept < 7) {
        uint32_t crossings = 0;
        for (uint32_t i = 1; i < n && crossings < 2; ++i)
            crossings += (x[i] >= 0.0f) != (x[i - 1] >= 0.0f);
        if (crossings < 2) return too_few();
        SetStatusCause(Velk_ERR_PARAM_RANGE,
                       "the record holds %u samples from its first crossing to its last of the "
                       "same direction, fewer than 7",
                       unsigned(kept));
        return Velk_ERR_PARAM_RANGE;
    }
    const uint32_t t = n - 1 - j;

    VelkWaveform* target = w;
    if (out != nullptr) {
        if (out_handle == nullptr) return Velk_ERR_PARAM_INVALID;
        const VelkStatus st = RecordLike(w, RecordFill::copy, out, out_handle);
        if (st != Velk_SUCCESS) return st;
        target = *out;
    }
    target->ulLeadingInvalid += s;
    target->ulTrailingInvalid += t;
    target->pfData += s;
    target->ulNumSamples = kept;
    return Velk_SUCCESS;
}

VelkStatus RecordLike(const VelkWaveform* in, RecordFill fill, VelkWaveform** out,
                      VelkHandle* out_handle) {
    const uint64_t lead = in->ulLeadingInvalid, n = in->ulNumSamples;
    const uint64_t stored = lead + n + in->ulTrailingInvalid;
    if (stored > INT32_MAX) return Velk_ERR_MEMORY;
    // A fresh block is written once: no clearing ahead of the copy.
    void* block = nullptr;
    const VelkHandle h = AllocateBlock(sizeof(VelkWaveform), stored, sizeof(float), &block);
    if (h == 0) return Velk_ERR_MEMORY;
    auto* r = static_cast<VelkWaveform*>(block);
    float* all = reinterpret_cast<float*>(r + 1);
    const float* source = in->pfData - lead;
    switch (fill) {
        case RecordFill::copy: std::copy_n(source, stored, all); break;
        case RecordFill::zeros: std::fill_n(all, stored, 0.0f); break;
        case RecordFill::to_write:
            std::copy_n(source, lead, all);
            std::copy(source + lead + n, source + stored, all + lead + n);
            break;
    }
    r->dSampleInterval = in->dSampleInterval;
    r->pfData = all + lead;
    r->ulNumSamples = in->ulNumSamples;
    r->ulLeadingInvalid = in->ulLeadingInvalid;
    r->ulTrailingInvalid = in->ulTrailingInvalid;
    *out = r;
    *out_handle = h;
    return Velk_SUCCESS;
}

qmx_complex64 CtleResponse(const CtleValues& v, double w) {
    using C = std::complex<double>;
    const C jw(0.0, w);
    const double tau = 2.0 * std::numbers::pi;
    const double wz = tau * v.fz1, wp1 = tau * v.fp1, wp2 = tau * v.fp2;
    C h = double(v.adc) * (1.0 + jw / wz) / ((1.0 + jw / wp1) * (1.0 + jw / wp2));
    if (v.four_pole) {
        const double wp3 = tau * v.fp3, wp4 = tau * v.fp4;
        h *= (1.0 + jw / (double(v.adc) * wp2)) / ((1.0 + jw / wp3) * (1.0 + jw / wp4));
    }
    return {h.real(), h.imag()};
}

VelkStatus ResolveCtleValues(const VelkCTLEFilterParams& p, int32_t* reference_switch,
                             CtleValues* v) {
    v->four_pole = p.iFunctionSelect == 1;
    v->fp3 = p.fFp3;
    v->fp4 = p.fFp4;
    // Open in the form: a pole at 0 or NaN would make every bin undefined.
    if (v->four_pole && (!Positive(p.fFp3) || !Positive(p.fFp4))) return Velk_ERR_PARAM_RANGE;
    if (reference_switch != nullptr && *reference_switch >= 1) {
        *reference_switch = 0;
        v->adc = kReferenceAdc;
        v->fz1 = kReferenceFz;
        v->fp1 = kReferenceFp1;
        v->fp2 = kReferenceFp2;
        return Velk_SUCCESS;
    }
    if (!Positive(p.fAdc) || !Positive(p.fFz1) || !Positive(p.fFp1) || !Positive(p.fFp2))
        return Velk_ERR_PARAM_RANGE;
    v->adc = p.fAdc;
    v->fz1 = p.fFz1;
    v->fp1 = p.fFp1;
    v->fp2 = p.fFp2;
    return Velk_SUCCESS;
}

namespace {

// The transforms take their work area as they run (see Whole): one they
// cannot have is the run's memory failure.
VelkStatus TransformFailure(qmx_status q) {
    return q == qmxStsMemAllocErr ? Velk_ERR_MEMORY : PrimitiveFailure(q, Velk_ERR_FFT_COMPUTE);
}

bool g_whole_record = false;

// The response's impulse dies with its slowest pole: a block's margin holds
// this many of that pole's time constants (e^-30, under 1e-13), and at least
// kLeastMargin samples, which keeps the tail the band edge leaves (it falls
// as 1/t) under the transform's own rounding.
constexpr double kTimeConstants = 30.0;
constexpr uint32_t kLeastMargin = 16384;
constexpr uint32_t kLeastBlock = 1u << 18;
constexpr uint32_t kLargestBlock = 1u << 22;

}  // namespace

void MultiplyByCtleResponse(const CtleValues& v, double dw, float* spectrum, uint32_t bins) {
    // Each factor 1 + j w / w0 has its imaginary part k (dw / w0) at bin k:
    // products, and one division a bin for the whole denominator, in place
    // of complex divisions.
    const double tau = 2.0 * std::numbers::pi;
    const double z = dw / (tau * v.fz1), p1 = dw / (tau * v.fp1), p2 = dw / (tau * v.fp2);
    const double adc = v.adc;
    const bool four = v.four_pole;
    const double z2 = four ? dw / (tau * double(v.adc) * v.fp2) : 0.0;
    const double p3 = four ? dw / (tau * v.fp3) : 0.0, p4 = four ? dw / (tau * v.fp4) : 0.0;
    for (uint32_t k = 0; k < bins; ++k) {
        const double x = double(k);
        const double a = x * z, b = x * p1, c = x * p2;
        // Numerator adc (1 + j a), denominator (1 + j b)(1 + j c).
        double nr = adc, ni = adc * a;
        double dr = 1.0 - b * c, di = b + c;
        if (four) {
            const double d = x * z2, e = x * p3, f = x * p4;
            const double n2r = nr - ni * d, n2i = nr * d + ni;
            nr = n2r, ni = n2i;
            const double er = 1.0 - e * f, ei = e + f;
            const double d2r = dr * er - di * ei, d2i = dr * ei + di * er;
            dr = d2r, di = d2i;
        }
        const double scale = 1.0 / (dr * dr + di * di);
        const double hr = (nr * dr + ni * di) * scale, hi = (ni * dr - nr * di) * scale;
        const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
        spectrum[2 * k] = static_cast<float>(re * hr - im * hi);
        spectrum[2 * k + 1] = static_cast<float>(re * hi + im * hr);
    }
}

// A record of n samples is filtered in blocks of `length` points when the
// slowest pole's response dies within a margin an eighth of that and the
// record spans two blocks; else (length 0) by one transform of the record.
CtleBlockShape CtleBlocksFor(const CtleValues& v, double dt, uint32_t n) {
    if (g_whole_record) return {};
    double slowest = std::min(v.fp1, v.fp2);
    if (v.four_pole) slowest = std::min({slowest, double(v.fp3), double(v.fp4)});
    const double tau = 1.0 / (2.0 * std::numbers::pi * slowest * dt);  // samples
    const double margin = std::max(double(kLeastMargin), std::ceil(kTimeConstants * tau));
    if (!(margin <= kLargestBlock / 16)) return {};
    uint32_t length = kLeastBlock;
    while (length < 16 * margin) length *= 2;
    if (n / 2 < length) return {};
    return {length, uint32_t(margin)};
}

bool CtleWholeRecord(bool whole) { return std::exchange(g_whole_record, whole); }

CtleFilterer::~CtleFilterer() {
    if (spec_ != nullptr) qmx_dft_destroy_r32(spec_);
    qmx_free(spectrum_);
    qmx_free(scratch_);
}

VelkStatus CtleFilterer::Prepare(const VelkWaveform* in) {
    const double dt = in->dSampleInterval;
    if (!(dt > 0.0) || !std::isfinite(dt)) return Velk_ERR_PARAM_RANGE;
    // The trim moves the view only; the input is read by every Filter.
    view_ = *in;
    const VelkStatus st = TrimWaveformForFFT(&view_, nullptr, nullptr);
    if (st != Velk_SUCCESS) return st;
    if (view_.ulNumSamples > uint32_t{INT32_MAX} - 2) return Velk_ERR_MEMORY;
    ready_ = true;
    return Velk_SUCCESS;
}

// The record's transform, made once for every entry that takes it.
VelkStatus CtleFilterer::PrepareWhole() {
    if (spec_ != nullptr) return Velk_SUCCESS;
    const uint32_t n = view_.ulNumSamples;
    // The spectrum before the plan's tables: the largest block first takes
    // the lowest room that holds it (after an earlier run, the heap's holes).
    if ((spectrum_ = qmx_alloc_f32(int(n) + 2)) == nullptr) return Velk_ERR_MEMORY;
    qmx_status q = qmx_dft_create_r32(&spec_, int(n), qmx_scale_forward, 2);
    if (q == qmxStsMemAllocErr) return Velk_ERR_MEMORY;
    if (q < 0) {
        spec_ = nullptr;
        return PrimitiveFailure(q, Velk_ERR_FFT_DESCRIPTOR);
    }
    // No work area is held across the calls. Its size covers staging a whole
    // length, which neither call stages at a mixed-radix length (the forward
    // runs from the input into the spectrum, the inverse overwrites the
    // spectrum): held, it would lie untouched under the blocks made after it
    // and be touched by them.
    q = qmx_dft_forward_r32(view_.pfData, spectrum_, spec_, nullptr);
    if (q < 0) {
        qmx_dft_destroy_r32(spec_);
        spec_ = nullptr;
        return TransformFailure(q);
    }
    return Velk_SUCCESS;
}

VelkStatus CtleFilterer::Whole(const CtleValues& v, bool last, float* y) {
    VelkStatus st = PrepareWhole();
    if (st != Velk_SUCCESS) return st;
    const uint32_t n = view_.ulNumSamples;
    const uint32_t bins = n / 2 + 1;
    float* spectrum = spectrum_;
    if (!last) {
        if (scratch_ == nullptr && (scratch_ = qmx_alloc_f32(int(n) + 2)) == nullptr)
            return Velk_ERR_MEMORY;
        std::copy_n(spectrum_, 2 * size_t{bins}, scratch_);
        spectrum = scratch_;
    }
    MultiplyByCtleResponse(v, 2.0 * std::numbers::pi / (double(n) * view_.dSampleInterval),
                           spectrum, bins);
    // The spectrum is not needed after: the inverse stages in it rather than
    // in a length of work.
    const qmx_status q = qmx_dft_inverse_overwriting_r32(spectrum, y, spec_, nullptr);
    return q < 0 ? TransformFailure(q) : Velk_SUCCESS;
}

// The record's circular filtering, block by block (overlap-save): each block
// transforms `length` points of the record taken as periodic, its margin
// either side of the samples it writes, so that each sample sees the record
// around it as the whole record's transform does. Power-of-two transforms,
// no plan or spectrum of the record's length, whatever that length's factors.
VelkStatus CtleFilterer::Blocks(const CtleValues& v, const CtleBlockShape& shape, float* y) {
    const uint32_t n = view_.ulNumSamples, length = shape.length, margin = shape.margin;
    const uint32_t stride = length - 2 * margin, bins = length / 2 + 1;
    const float* x = view_.pfData;
    qmx_dft_spec* spec = nullptr;
    qmx_status q = qmx_dft_create_r32(&spec, int(length), qmx_scale_forward, 2);
    if (q == qmxStsMemAllocErr) return Velk_ERR_MEMORY;
    if (q < 0) return PrimitiveFailure(q, Velk_ERR_FFT_DESCRIPTOR);
    const std::unique_ptr<qmx_dft_spec, qmx_status (*)(qmx_dft_spec*)> spec_owner(
        spec, qmx_dft_destroy_r32);
    int work_bytes = 0;
    if ((q = qmx_dft_work_size_r32(spec, &work_bytes)) < 0) return TransformFailure(q);
    const auto free_f32 = [](float* p) { qmx_free(p); };
    const auto free_u8 = [](uint8_t* p) { qmx_free(p); };
    std::unique_ptr<float, decltype(free_f32)> points(qmx_alloc_f32(int(length) + 2), free_f32);
    std::unique_ptr<float, decltype(free_f32)> filtered(qmx_alloc_f32(int(length)), free_f32);
    std::unique_ptr<float, decltype(free_f32)> response(qmx_alloc_f32(2 * int(bins)), free_f32);
    std::unique_ptr<uint8_t, decltype(free_u8)> work(
        work_bytes > 0 ? static_cast<uint8_t*>(qmx_alloc_bytes(work_bytes)) : nullptr, free_u8);
    if (points == nullptr || filtered == nullptr || response == nullptr ||
        (work_bytes > 0 && work == nullptr))
        return Velk_ERR_MEMORY;
    // H at the block's bins, once: each block's spectrum is multiplied by it.
    float* h = response.get();
    for (uint32_t k = 0; k < bins; ++k) h[2 * k] = 1.0f, h[2 * k + 1] = 0.0f;
    MultiplyByCtleResponse(v, 2.0 * std::numbers::pi / (double(length) * view_.dSampleInterval), h,
                           bins);
    for (uint32_t s = 0; s < n; s += stride) {
        // Points [s - margin, s - margin + length) of the periodic record.
        uint32_t at = s >= margin ? s - margin : n - (margin - s) % n;
        if (at == n) at = 0;
        for (uint32_t t = 0; t < length;) {
            const uint32_t piece = std::min(length - t, n - at);
            std::copy_n(x + at, piece, points.get() + t);
            t += piece;
            at = 0;
        }
        q = qmx_dft_forward_r32(points.get(), points.get(), spec, work.get());
        if (q < 0) return TransformFailure(q);
        float* p = points.get();
        for (uint32_t k = 0; k < bins; ++k) {
            const float re = p[2 * k], im = p[2 * k + 1], hr = h[2 * k], hi = h[2 * k + 1];
            p[2 * k] = re * hr - im * hi;
            p[2 * k + 1] = re * hi + im * hr;
        }
        q = qmx_dft_inverse_overwriting_r32(p, filtered.get(), spec, work.get());
        if (q < 0) return TransformFailure(q);
        std::copy_n(filtered.get() + margin, std::min(stride, n - s), y + s);
    }
    return Velk_SUCCESS;
}

VelkStatus CtleFilterer::Filter(const CtleValues& v, bool last, VelkWaveform** out,
                                VelkHandle* out_handle) {
    if (!ready_) return Velk_ERR_PARAM_INVALID;
    // The input's samples outside the valid ones are the new record's too.
    VelkWaveform* target = nullptr;
    OwnedHandle target_handle;
    VelkStatus st = RecordLike(&view_, RecordFill::to_write, &target, target_handle.out());
    if (st != Velk_SUCCESS) return st;
    const CtleBlockShape shape = CtleBlocksFor(v, view_.dSampleInterval, view_.ulNumSamples);
    st = shape.length != 0 ? Blocks(v, shape, target->pfData) : Whole(v, last, target->pfData);
    if (st != Velk_SUCCESS) return st;

    target->ulLeadingInvalid += kDropped;
    target->ulTrailingInvalid += kDropped;
    target->pfData += kDropped;
    target->ulNumSamples -= 2 * kDropped;
    *out = target;
    *out_handle = target_handle.release();
    if (last) ready_ = false;
    return Velk_SUCCESS;
}

VelkStatus ApplyCtle(const VelkWaveform* in, const CtleValues& v, VelkWaveform** out,
                     VelkHandle* out_handle) {
    if (in == nullptr || in->pfData == nullptr || out == nullptr || out_handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    CtleFilterer filterer;
    const VelkStatus st = filterer.Prepare(in);
    if (st != Velk_SUCCESS) return st;
    return filterer.Filter(v, true, out, out_handle);
}

VelkStatus ApplyCtleEntry(const VelkWaveform* in, const VelkCTLEFilterParams& p,
                          int32_t* reference_switch, VelkWaveform** out, VelkHandle* out_handle) {
    if (in == nullptr || in->pfData == nullptr || out == nullptr || out_handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = RefuseNonFiniteSamples(in); bad != Velk_SUCCESS) return bad;
    CtleValues v;
    const VelkStatus st = ResolveCtleValues(p, reference_switch, &v);
    if (st != Velk_SUCCESS) return st;
    return ApplyCtle(in, v, out, out_handle);
}

}  // namespace velk

extern "C" {

VELK_API VelkStatus VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(const VelkWaveform* waveform,
                                                      VelkCTLEFilterParams params,
                                                      int32_t* reference_switch,
                                                      VelkWaveform** filtered, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return velk::ApplyCtleEntry(waveform, params, reference_switch, filtered, handle);
}

}  // extern "C"
