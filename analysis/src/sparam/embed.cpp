// Channel embedding: the pair's spectra times the through and cross paths of
// a four-port channel, back to one differential waveform.
//
// The channel is evaluated at the transform's own bins from the file's
// points: magnitude and unwrapped phase interpolated linearly in frequency,
// held (magnitude) and continued with the last segment's group delay (phase)
// beyond the last point.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#include "equalisers/eye.h"
#include "frame/frame.h"
#include "frame/qmx_services.h"
#include "qmx/resample.h"
#include "sparam/sparam.h"
#include "velk/filters.h"
#include "velk/readers.h"
#include "velk/sparam.h"

namespace velk::sparam {
namespace {

// Deleter that hands memory back through qmx_free, so QmxArray releases buffers from qmx_alloc_f32
// and qmx_alloc_bytes on every early return.
struct QmxFree {
    void operator()(void* p) const { qmx_free(p); }
};
template <class T>
using QmxArray = std::unique_ptr<T, QmxFree>;

// Owns the transform specification; its destructor runs on each early return from Embed, so no
// error path has to destroy it by hand.
struct DftObject {
    qmx_dft_spec* spec = nullptr;
    ~DftObject() {
        if (spec != nullptr) qmx_dft_destroy_r32(spec);
    }
};

// Owns the resampler made in ResamplePairToRate; one object serves both legs and is destroyed when
// that function returns.
struct Resampler {
    qmx_resampler* r = nullptr;
    ~Resampler() {
        if (r != nullptr) qmx_resampler_destroy(r);
    }
};

// An allocation failure from the library always becomes Velk_ERR_MEMORY; any other failing status
// goes through PrimitiveFailure with the caller's code.
VelkStatus QmxStatus(qmx_status q, VelkStatus code) {
    return q == qmxStsMemAllocErr ? Velk_ERR_MEMORY : PrimitiveFailure(q, code);
}

// Entries [row][column] of the four paths, in the order they combine:
// (S12 - S14) x P + (S32 - S34) x N.
constexpr int kS12 = 0 * 4 + 1, kS14 = 0 * 4 + 3, kS32 = 2 * 4 + 1, kS34 = 2 * 4 + 3;

// One path of the channel as a table of points from 0 Hz up.
class PathResponse {
  public:
    // Frequencies come from pdSfreq[1..count], which is one-based, and values from entry `entry`
    // of each point's 4x4 complex matrix. If the file does not start exactly at 0 Hz, a DC point
    // is put in front with the fitted magnitude and zero phase. Phases are unwrapped as they are
    // read in.
    PathResponse(const VelkSparamData& sp, int entry) {
        const uint32_t count = sp.ulSArrayLength;
        const double* f = sp.pdSfreq + 1;
        const auto value = [&](uint32_t k) {
            const qmx_complex32 v = reinterpret_cast<const qmx_complex32*>(sp.pspSArray[k])[entry];
            return std::complex<double>(v.re, v.im);
        };
        const bool dc_in_file = f[0] == 0.0;
        freq_.reserve(count + 1);
        mag_.reserve(count + 1);
        phase_.reserve(count + 1);
        double previous = 0.0;
        if (!dc_in_file) {
            freq_.push_back(0.0);
            mag_.push_back(DcMagnitude(sp, value));
            phase_.push_back(0.0);
        }
        for (uint32_t k = 0; k < count; ++k) {
            const std::complex<double> v = value(k);
            const double raw = std::arg(v);
            double unwrapped = raw;
            if (!phase_.empty()) {
                // remainder leaves the raw step in [-pi, pi]. Adding it to the last unwrapped
                // phase removes 2 pi jumps. For example, raw 3.0 after 3.0 then -3.0 gives a step
                // of 0.283, so the unwrapped phase is 3.283.
                double step = std::remainder(raw - previous, 2.0 * std::numbers::pi);
                // remainder may return exactly -pi; moving it to +pi keeps every step in (-pi,
                // pi].
                if (step <= -std::numbers::pi) step += 2.0 * std::numbers::pi;
                unwrapped = phase_.back() + step;
            }
            previous = raw;
            freq_.push_back(f[k]);
            mag_.push_back(std::abs(v));
            phase_.push_back(unwrapped);
        }
    }

    // H at bins k0 .. k0 + count - 1 of spacing df; calls move up in k.
    // Exact at the start of each call and each segment, by recurrence inside.
    void Evaluate(uint64_t k0, int count, double df, std::complex<double>* out) {
        // segment_ survives between calls and only moves forward. Bins must therefore be asked for
        // in rising order, and the table's frequencies must rise.
        const size_t last = freq_.size() - 1;
        for (int i = 0; i < count;) {
            const double f = double(k0 + i) * df;
            while (segment_ < last && freq_[segment_ + 1] <= f) ++segment_;
            const size_t j = segment_;
            int run = count - i;
            double mag_slope = 0.0, phase_slope = 0.0;
            if (j < last) {
                const double next = freq_[j + 1];
                // This is the number of bins still inside this segment. With df = 1, next = 10.5
                // and k = 8, it is 11 - 8 = 3 bins (8, 9, 10). When next lands on a bin, that bin
                // starts the next segment, which matches the <= test in the walk above.
                const double bins_left = std::ceil(next / df) - double(k0 + i);
                // Clamping to at least one bin makes the outer loop advance even if rounding makes
                // bins_left zero or negative.
                if (bins_left < run) run = std::max(1, int(bins_left));
                mag_slope = (mag_[j + 1] - mag_[j]) / (next - freq_[j]);
                phase_slope = (phase_[j + 1] - phase_[j]) / (next - freq_[j]);
            } else if (last > 0) {
                // Beyond the table: magnitude held, group delay kept.
                phase_slope = (phase_[last] - phase_[last - 1]) / (freq_[last] - freq_[last - 1]);
            }
            // Magnitude and phase are recomputed exactly at the first bin of each run. Inside the
            // run they are advanced by an added magnitude step and a multiplied unit rotation,
            // which saves one polar call per bin.
            double m = mag_[j] + mag_slope * (f - freq_[j]);
            std::complex<double> rot = std::polar(1.0, phase_[j] + phase_slope * (f - freq_[j]));
            const std::complex<double> step = std::polar(1.0, phase_slope * df);
            const double dm = mag_slope * df;
            for (int e = i + run; i < e; ++i) {
                out[i] = m * rot;
                m += dm;
                rot *= step;
            }
        }
    }

  private:
    // Straight line through the first ten points (missing ones at 0 Hz, 0);
    // its intercept, not below 0.
    template <class Value>
    static double DcMagnitude(const VelkSparamData& sp, const Value& value) {
        // This is a least-squares line of magnitude against frequency. n stays 10 even when the
        // file has fewer points, so the absent points count as (0 Hz, 0). For example, ten points
        // with m = 1 - 0.01 f give an intercept of exactly 1.
        double sf = 0, sm = 0, sff = 0, sfm = 0;
        for (uint32_t j = 0; j < 10 && j < sp.ulSArrayLength; ++j) {
            const double f = sp.pdSfreq[j + 1], m = std::abs(value(j));
            sf += f;
            sm += m;
            sff += f * f;
            sfm += f * m;
        }
        const double n = 10.0;
        const double det = n * sff - sf * sf;
        // The intercept of the fitted line. When the frequencies make the determinant zero, the
        // mean magnitude over ten is used instead.
        double a = det != 0.0 ? (sm * sff - sf * sfm) / det : sm / n;
        // A non-finite fit falls back to the first point's magnitude.
        if (!std::isfinite(a)) a = std::abs(value(0));
        return std::max(a, 0.0);
    }

    // These are parallel tables of equal length: frequency, magnitude, and unwrapped phase.
    std::vector<double> freq_, mag_, phase_;
    size_t segment_ = 0;
};

// A record made by the embedding, released unless handed out.
struct OwnedRecord {
    // The record's pfData may be advanced past its leading samples once the record has been
    // filled.
    VelkWaveform* w = nullptr;
    OwnedHandle h;
};

// One leg at sample interval 0.5 / R: its whole stored block resampled, the
// leading and trailing numbers kept.
VelkStatus ResampleLeg(const qmx_resampler* r, int p, int q, const VelkWaveform* in, float rate_r,
                       OwnedRecord& out) {
    // The resampler runs over the whole stored block, invalid margins included, so all three
    // counts are summed.
    const uint64_t total =
        uint64_t{in->ulLeadingInvalid} + in->ulNumSamples + in->ulTrailingInvalid;
    // This is ceil(total * q / p) plus one spare sample. For example, total 1000 with p:q = 2:5
    // gives 2501.
    const uint64_t capacity = (total * uint64_t(q) + uint64_t(p) - 1) / uint64_t(p) + 1;
    if (total > INT32_MAX || capacity > INT32_MAX) {
        SetStatusCause(Velk_ERR_MEMORY, "%llu samples after the rate change",
                       static_cast<unsigned long long>(capacity));
        return Velk_ERR_MEMORY;
    }
    // The new Nyquist frequency equals R. The interval is rounded through single precision.
    const double dt = static_cast<float>(0.5f / rate_r);
    if (Velk_Get_Waveform(uint32_t(capacity), nullptr, dt, &out.w, out.h.out()) != Velk_SUCCESS)
        return Velk_ERR_MEMORY;
    double time = 0.0;
    int produced = 0;
    // The input pointer is moved back by the leading count to the start of the stored block. The
    // time accumulator starts at zero.
    const qmx_status st = qmx_resample_f32(r, in->pfData - in->ulLeadingInvalid, int(total),
                                           out.w->pfData, 1.0f, &time, &produced);
    if (st < 0) return QmxStatus(st, Velk_ERR_COMPUTATION);
    const uint64_t kept = uint64_t{in->ulLeadingInvalid} + in->ulTrailingInvalid;
    // The output must be longer than the margins that are carried over unchanged, or no valid
    // samples would remain.
    if (uint64_t(produced) <= kept) return Velk_ERR_PARAM_RANGE;
    // Capacity past what the resampler produced is zeroed.
    std::fill(out.w->pfData + produced, out.w->pfData + capacity, 0.0f);
    // Margin counts are carried over in samples, not scaled by the rate. For example, leading 10,
    // trailing 5, produced 2490 and capacity 2501 give 2475 valid samples and 16 trailing.
    out.w->ulLeadingInvalid = in->ulLeadingInvalid;
    out.w->ulNumSamples = uint32_t(uint64_t(produced) - kept);
    out.w->ulTrailingInvalid = uint32_t(capacity - in->ulLeadingInvalid - out.w->ulNumSamples);
    out.w->pfData += in->ulLeadingInvalid;
    return Velk_SUCCESS;
}

// p and q approximate the ratio between the two rates. The negative leg is only resampled when the
// positive one succeeded; records already made are released by their OwnedRecord.
VelkStatus ResamplePairToRate(const VelkWaveform* pos, const VelkWaveform* neg, float rate_s,
                              float rate_r, OwnedRecord& pos_out, OwnedRecord& neg_out) {
    int p = 0, q = 0;
    RationalRateRatio(rate_s, rate_r, &p, &q);
    Resampler r;
    const qmx_status st = qmx_resampler_create(&r.r, p, q, 4, 0.95f, 9.0f, 2);
    if (st < 0) return QmxStatus(st, Velk_ERR_COMPUTATION);
    VelkStatus vs = ResampleLeg(r.r, p, q, pos, rate_r, pos_out);
    if (vs == Velk_SUCCESS) vs = ResampleLeg(r.r, p, q, neg, rate_r, neg_out);
    return vs;
}

VelkStatus CheckArguments(const VelkWaveform* pos, const VelkWaveform* neg,
                          const VelkSparamData* sp, VelkWaveform** out, VelkHandle* handle) {
    // Checks run in order, and the first failure's status is returned.
    if (pos == nullptr || neg == nullptr || sp == nullptr || out == nullptr || handle == nullptr ||
        pos->pfData == nullptr || neg->pfData == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(pos, "positive"); bad != Velk_SUCCESS)
        return bad;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(neg, "negative"); bad != Velk_SUCCESS)
        return bad;
    if (sp->ulSArrayLength == 0 || sp->pspSArray == nullptr || sp->pdSfreq == nullptr)
        return Velk_ERR_PARAM_INVALID;
    // The trim fraction must stay below one half because Embed removes that fraction from both
    // ends. Negative fractions pass here and are ignored later.
    if (!std::isfinite(sp->dPercentToTrim) || sp->dPercentToTrim >= 0.5 ||
        !std::isfinite(sp->dFLowPass))
        return Velk_ERR_PARAM_RANGE;
    const double dt = pos->dSampleInterval;
    if (!(dt > 0.0) || !std::isfinite(dt) || neg->dSampleInterval != dt)
        return Velk_ERR_SAMPLE_INTERVAL;
    // The legs must agree on leading and valid counts; trailing counts are not compared.
    if (neg->ulLeadingInvalid != pos->ulLeadingInvalid || neg->ulNumSamples != pos->ulNumSamples)
        return Velk_ERR_PARAM_RANGE;
    // pdSfreq[ulSArrayLength] is the file's last point. It is taken as the channel's rate and must
    // be positive.
    if (!(sp->pdSfreq[sp->ulSArrayLength] > 0.0)) return Velk_ERR_PARAM_RANGE;
    return Velk_SUCCESS;
}

// How far the embedding may raise the pair's rate to the channel's.
constexpr double kMaxUpsampling = 64.0;

// The pair's length at the channel's rate (every later array follows from
// it), checked before anything is allocated: a top frequency far above the
// capture's Nyquist frequency would spend seconds and gigabytes first.
VelkStatus CheckChannelRate(const VelkWaveform* pos, const VelkSparamData& sp, float rate_s,
                            float rate_r) {
    // The channel's path, when there is one, becomes the status context of any refusal.
    const char* path = ChannelPath(&sp);
    const auto refuse = [&](const char* format, auto... args) {
        SetStatusContext(path != nullptr ? path : "S-parameter channel");
        SetStatusCause(Velk_ERR_PARAM_RANGE, format, args...);
        return Velk_ERR_PARAM_RANGE;
    };
    // Records not from the reader may hold any top frequency.
    if (!(rate_r >= FLT_MIN && rate_r <= FLT_MAX) || !(rate_s >= FLT_MIN && rate_s <= FLT_MAX))
        return refuse(
            "top frequency %g Hz or Nyquist frequency %g Hz is beyond the "
            "single-precision range",
            sp.pdSfreq[sp.ulSArrayLength], 0.5 / pos->dSampleInterval);
    const double total =
        double(pos->ulLeadingInvalid) + double(pos->ulNumSamples) + double(pos->ulTrailingInvalid);
    // This mirrors the capacity of ResampleLeg. For example, 1e6 stored samples with R/S = 100
    // need 1e8 + 2, which is above 64 * 1e6 + 2, so the pair is refused.
    const double samples = std::ceil(total * double(rate_r) / double(rate_s)) + 2.0;
    const double most = std::min(kMaxUpsampling * total + 2.0, double(INT32_MAX) - 2.0);
    if (samples <= most) return Velk_SUCCESS;
    return refuse(
        "top frequency %g Hz, %.3g times the pair's Nyquist frequency, makes %.0f "
        "samples a leg from %.0f; at most %.0f",
        double(rate_r), double(rate_r) / double(rate_s), samples, total, most);
}

// Forward transform of n samples into a half spectrum of n + 1 floats.
VelkStatus Forward(const DftObject& dft, const float* x, uint32_t n, uint8_t* work,
                   QmxArray<float>& spectrum) {
    // For the odd n that Embed guarantees, (n + 1) / 2 complex bins fill exactly n + 1 floats,
    // interleaved as real and imaginary parts.
    spectrum.reset(qmx_alloc_f32(int(n) + 1));
    if (!spectrum) return Velk_ERR_MEMORY;
    const qmx_status q = qmx_dft_forward_r32(x, spectrum.get(), dft.spec, work);
    return q < 0 ? QmxStatus(q, Velk_ERR_FFT_COMPUTE) : Velk_SUCCESS;
}

// Y = (S12 - S14) P + (S32 - S34) N over the bins, into P's spectrum.
void CombinePaths(const VelkSparamData& sp, double df, uint64_t bins, float* p, const float* n) {
    // Each path keeps its own segment walk, so the blocks below go up in k. The constructors may
    // throw bad_alloc, which Embed catches.
    PathResponse s12(sp, kS12), s14(sp, kS14), s32(sp, kS32), s34(sp, kS34);
    constexpr int kBlock = 256;
    std::complex<double> h12[kBlock], h14[kBlock], h32[kBlock], h34[kBlock];
    for (uint64_t k0 = 0; k0 < bins; k0 += kBlock) {
        const int count = int(std::min<uint64_t>(kBlock, bins - k0));
        s12.Evaluate(k0, count, df, h12);
        s14.Evaluate(k0, count, df, h14);
        s32.Evaluate(k0, count, df, h32);
        s34.Evaluate(k0, count, df, h34);
        for (int i = 0; i < count; ++i) {
            const uint64_t k = k0 + i;
            // Path differences are formed in double and narrowed to single precision for the
            // product. The result overwrites P's bin in place, and N is only read.
            const std::complex<float> d1(h12[i] - h14[i]), d2(h32[i] - h34[i]);
            const std::complex<float> y = d1 * std::complex<float>(p[2 * k], p[2 * k + 1]) +
                                          d2 * std::complex<float>(n[2 * k], n[2 * k + 1]);
            p[2 * k] = y.real();
            p[2 * k + 1] = y.imag();
        }
    }
}

// First-order low-pass on the spectrum, its response laid out at R / (n - 1).
VelkStatus LowPass(double corner, double rate_r, uint32_t n, uint64_t bins, float* y) {
    qmx_complex64* h = nullptr;
    OwnedHandle h_handle;
    const VelkStatus st = VelkGENERATE_FIRST_ORDER_FILTER(rate_r / double(n - 1), uint32_t(bins), 0,
                                                          corner, &h, h_handle.out());
    // Only a status with its top bit set counts as a failure; other nonzero codes carry on.
    if (st >> 31) return st;
    for (uint64_t k = 0; k < bins; ++k) {
        const std::complex<float> g(float(h[k].re), float(h[k].im));
        const std::complex<float> v = g * std::complex<float>(y[2 * k], y[2 * k + 1]);
        y[2 * k] = v.real();
        y[2 * k + 1] = v.imag();
    }
    return Velk_SUCCESS;
}

VelkStatus Embed(VelkWaveform* pos_in, VelkWaveform* neg_in, const VelkSparamData* sp,
                 VelkWaveform** out, VelkHandle* out_handle) {
    VelkStatus st = CheckArguments(pos_in, neg_in, sp, out, out_handle);
    if (st != Velk_SUCCESS) return st;
    // R is the file's top frequency. Both legs are brought to a Nyquist frequency of R.
    const float rate_r = static_cast<float>(sp->pdSfreq[sp->ulSArrayLength]);
    const float rate_s = static_cast<float>(0.5 / pos_in->dSampleInterval);
    st = CheckChannelRate(pos_in, *sp, rate_s, rate_r);
    if (st != Velk_SUCCESS) return st;
    VelkWaveform* pos = pos_in;
    VelkWaveform* neg = neg_in;
    OwnedRecord pos_rs, neg_rs;
    // The rates are compared exactly. When they are equal, pos and neg stay the caller's records,
    // and the trimming below changes their fields.
    if (rate_r != rate_s) {
        st = ResamplePairToRate(pos_in, neg_in, rate_s, rate_r, pos_rs, neg_rs);
        if (st != Velk_SUCCESS) return st;
        pos = pos_rs.w;
        neg = neg_rs.w;
        // The legs may still differ after resampling, because their trailing counts were never
        // compared.
        if (neg->ulNumSamples != pos->ulNumSamples) return Velk_ERR_PARAM_RANGE;
    }

    // The transform's window, odd, on both legs.
    const uint32_t lead0 = pos->ulLeadingInvalid, count0 = pos->ulNumSamples;
    // The window is chosen on the positive leg and made odd by moving one sample to its trailing
    // margin.
    st = TrimWaveformForFFT(pos, nullptr, nullptr);
    if (st != Velk_SUCCESS) return st;
    if (pos->ulNumSamples % 2 == 0) {
        --pos->ulNumSamples;
        ++pos->ulTrailingInvalid;
    }
    // The negative leg is cut by the same amounts. For example, lead 100 and count 1000 trimmed to
    // lead 112 and count 975 give cut_front 12 and cut_back 13.
    const uint32_t cut_front = pos->ulLeadingInvalid - lead0;
    const uint32_t cut_back = count0 - cut_front - pos->ulNumSamples;
    neg->ulLeadingInvalid += cut_front;
    neg->pfData += cut_front;
    neg->ulNumSamples = pos->ulNumSamples;
    neg->ulTrailingInvalid += cut_back;

    const uint32_t n = pos->ulNumSamples;
    // For odd n there is no Nyquist bin. For example, n = 975 gives bins 0 to 487.
    const uint64_t bins = (uint64_t{n} + 1) / 2;
    const double dt = pos->dSampleInterval;
    // n + 1 floats must fit in the int that Forward passes to the allocator.
    if (n > uint32_t{INT32_MAX} - 1) return Velk_ERR_MEMORY;

    DftObject dft;
    qmx_status q = qmx_dft_create_r32(&dft.spec, int(n), qmx_scale_forward, 2);
    if (q < 0) return QmxStatus(q, Velk_ERR_FFT_DESCRIPTOR);
    int work_bytes = 0;
    q = qmx_dft_work_size_r32(dft.spec, &work_bytes);
    if (q < 0) return QmxStatus(q, Velk_ERR_FFT_DESCRIPTOR);
    QmxArray<uint8_t> work;
    // The work buffer is allocated only when the transform asks for one; otherwise a null pointer
    // is passed.
    if (work_bytes > 0) {
        work.reset(static_cast<uint8_t*>(qmx_alloc_bytes(work_bytes)));
        if (!work) return Velk_ERR_MEMORY;
    }
    QmxArray<float> y, spectrum_n;
    st = Forward(dft, pos->pfData, n, work.get(), y);
    if (st == Velk_SUCCESS) st = Forward(dft, neg->pfData, n, work.get(), spectrum_n);
    if (st != Velk_SUCCESS) return st;

    try {
        // The bin spacing is 1 / (n dt).
        CombinePaths(*sp, 1.0 / (double(n) * dt), bins, y.get(), spectrum_n.get());
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    // N's spectrum is released before the low-pass and the output allocation, so it is not held
    // during them.
    spectrum_n.reset();
    // A corner at or below zero skips the low-pass.
    if (sp->dFLowPass > 0.0) {
        st = LowPass(sp->dFLowPass, 0.5 / dt, n, bins, y.get());
        if (st != Velk_SUCCESS) return st;
    }

    OwnedRecord result;
    // The output copies the trimmed positive leg's layout. The whole block is zeroed so its
    // invalid margins read 0.
    const uint64_t stored = uint64_t{pos->ulLeadingInvalid} + n + pos->ulTrailingInvalid;
    if (Velk_Get_Waveform(uint32_t(stored), nullptr, dt, &result.w, result.h.out()) != Velk_SUCCESS)
        return Velk_ERR_MEMORY;
    VelkWaveform& r = *result.w;
    std::fill(r.pfData, r.pfData + stored, 0.0f);
    r.pfData += pos->ulLeadingInvalid;
    r.ulLeadingInvalid = pos->ulLeadingInvalid;
    r.ulNumSamples = n;
    r.ulTrailingInvalid = pos->ulTrailingInvalid;
    // The inverse transform writes the n valid samples in place.
    q = qmx_dft_inverse_r32(y.get(), r.pfData, dft.spec, work.get());
    if (q < 0) return QmxStatus(q, Velk_ERR_FFT_COMPUTE);

    // Since the fraction is below one half, 2t < n always holds. For example, n = 975 with 0.1
    // gives t = 97 and leaves 781 samples.
    if (sp->dPercentToTrim > 0.0) {
        const uint32_t t = static_cast<uint32_t>(double(n) * sp->dPercentToTrim);
        r.ulLeadingInvalid += t;
        r.ulTrailingInvalid += t;
        r.ulNumSamples -= 2 * t;
        r.pfData += t;
    }
    *out = result.w;
    *out_handle = result.h.release();
    // Bit 0 of iFlags writes the result to a text file; its status is not checked.
    if (sp->iFlags & 1) Velk_Write_File("EmbedWaveDiffOut.txt", *out);
    return Velk_SUCCESS;
}

}  // namespace

// Fills out[0 .. bins - 1] with one path, in blocks of 256 that go up in k as Evaluate needs.
void EvaluatePath(const VelkSparamData& sp, int entry, double df, uint64_t bins,
                  std::complex<double>* out) {
    PathResponse path(sp, entry);
    constexpr int kBlock = 256;
    for (uint64_t k0 = 0; k0 < bins; k0 += kBlock)
        path.Evaluate(k0, int(std::min<uint64_t>(kBlock, bins - k0)), df, out + k0);
}

void RationalRateRatio(float a, float b, int* p, int* q) {
    static const int c = int(std::log2(2147483647.0));  // 30
    // A base-10 logarithm times 1 / log10(2) gives the base-2 logarithm.
    const double la = std::log10(double(a)) * 3.321928094887362;
    const double lb = std::log10(double(b)) * 3.321928094887362;
    const int h = c - std::max(int(la), int(lb));
    const auto scaled = [h](double l) {
        // 10^((h + l) log10 2) is 2^(h + l), the rate times 2^h, rounded to nearest.
        const double v = std::pow(10.0, (h + l) * 0.3010299956639812) + 0.5;
        return v >= 2147483647.0 ? 2147483647 : int(v);
    };
    int x = scaled(la), y = scaled(lb);
    if (x % 10 == 0)
        while (y % 10 == 0 && x % 10 == 0 && x != 0 && y != 0) {
            x /= 10;
            y /= 10;
        }
    *p = x;
    *q = y;
}

}  // namespace velk::sparam

extern "C" VelkStatus VelkAPPLY_SPARAM_TO_WAVEFORM(VelkWaveform* positive, VelkWaveform* negative,
                                                   const VelkSparamData* sparam,
                                                   VelkWaveform** differential,
                                                   VelkHandle* handle) {
    // Held in scope for the whole call to Embed.
    const velk::ExportCall export_call;
    return velk::sparam::Embed(positive, negative, sparam, differential, handle);
}
