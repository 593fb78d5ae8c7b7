// Waveform records: creation, differential of a pair, split of a
// differential record into a single-ended pair, time axis, UI estimate.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/frame.h"
#include "frame/qmx_services.h"

namespace {

float* StoredStart(const VelkWaveform* w) { return w->pfData - w->ulLeadingInvalid; }

uint64_t StoredCount(const VelkWaveform* w) {
    return uint64_t{w->ulNumSamples} + w->ulLeadingInvalid + w->ulTrailingInvalid;
}

bool IsEmpty(const VelkWaveform* w) {
    return w == nullptr || w->ulNumSamples == 0 || w->pfData == nullptr;
}

// Whether two records' stored arrays share memory. Compared as addresses,
// so that a copy of a record's header is recognised by the block it points at.
bool SharesStorage(const VelkWaveform* a, const VelkWaveform* b) {
    if (a == b) return true;
    auto start = [](const VelkWaveform* w) {
        return reinterpret_cast<uintptr_t>(w->pfData) -
               uintptr_t{w->ulLeadingInvalid} * sizeof(float);
    };
    const uintptr_t a0 = start(a), b0 = start(b);
    return a0 < b0 + StoredCount(b) * sizeof(float) && b0 < a0 + StoredCount(a) * sizeof(float);
}

// The records an operation reads: an output must never be one of them, nor
// any record over the same samples.
struct Inputs {
    const VelkWaveform* first;
    const VelkWaveform* second;
    bool contain(const VelkWaveform* w) const {
        return (first != nullptr && SharesStorage(w, first)) ||
               (second != nullptr && SharesStorage(w, second));
    }
};

// The caller's output record is reused when it has a handle, is not one of
// the operation's inputs, and its whole block holds `stored` samples; it is
// then widened back to its whole stored array. Otherwise a new record is
// built from `source` (or zeros).
VelkStatus ObtainOutput(Inputs inputs, uint64_t stored, double sample_interval, const float* source,
                        VelkWaveform** output, VelkHandle* output_handle) {
    VelkWaveform* old = *output;
    if (*output_handle != 0 && old != nullptr && !inputs.contain(old) &&
        StoredCount(old) >= stored) {
        old->pfData = StoredStart(old);
        old->ulNumSamples = static_cast<uint32_t>(stored);
        old->ulLeadingInvalid = 0;
        old->ulTrailingInvalid = 0;
        old->dSampleInterval = sample_interval;
        if (source != nullptr) std::copy_n(source, stored, old->pfData);
        return Velk_SUCCESS;
    }
    VelkWaveform* fresh = nullptr;
    VelkHandle handle = 0;
    const VelkStatus st =
        Velk_Get_Waveform(static_cast<uint32_t>(stored), source, sample_interval, &fresh, &handle);
    if (st != Velk_SUCCESS) return st;
    *output = fresh;
    *output_handle = handle;
    return Velk_SUCCESS;
}

// Makes `w` describe the same valid run as `like` within its stored array.
void SetValidRun(VelkWaveform* w, const VelkWaveform* like) {
    w->pfData = w->pfData + like->ulLeadingInvalid;
    w->ulNumSamples = like->ulNumSamples;
    w->ulLeadingInvalid = like->ulLeadingInvalid;
    w->ulTrailingInvalid = like->ulTrailingInvalid;
}

// Whether the caller's previous output (a live handle) lies over an input's
// samples; asked before any work, while that record is surely still there.
bool PreviousIsInput(VelkHandle previous, const VelkWaveform* previous_record, Inputs inputs) {
    return previous != 0 && previous_record != nullptr && inputs.contain(previous_record);
}

// The previous output is released once it is replaced, unless it is one of
// the operation's inputs (the caller still reads those) or still handed out.
void ReleaseReplaced(VelkHandle previous, bool previous_is_input, VelkHandle used,
                     VelkHandle also_used) {
    if (previous != 0 && !previous_is_input && previous != used && previous != also_used)
        Velk_HANDLE_FREE(previous);
}

// output = -(source / 2) over the whole stored array, after source is halved
// in place; `keep` is a further record the caller reads.
VelkStatus NegatedHalf(VelkWaveform* source, const VelkWaveform* keep, VelkWaveform** output,
                       VelkHandle* output_handle) {
    const uint64_t stored = StoredCount(source);
    if (stored > INT32_MAX) return Velk_ERR_MEMORY;
    const Inputs inputs{source, keep};
    const VelkHandle previous = *output_handle;
    const bool previous_is_input = PreviousIsInput(previous, *output, inputs);
    const VelkStatus st =
        ObtainOutput(inputs, stored, source->dSampleInterval, nullptr, output, output_handle);
    if (st != Velk_SUCCESS) return st;

    float* src = StoredStart(source);
    qmx_status q = qmx_mul_const_inplace_f32(0.5f, src, int(stored));
    if (q >= 0) q = qmx_mul_const_f32(src, -1.0f, (*output)->pfData, int(stored));
    SetValidRun(*output, source);
    ReleaseReplaced(previous, previous_is_input, *output_handle, 0);
    return q < 0 ? velk::PrimitiveFailure(q) : Velk_SUCCESS;
}

}  // namespace

namespace velk {

namespace {

// Whether any of the n samples at p has its exponent bits all set (an
// infinity or a NaN). Integer compares in lanes keep a clean record at
// memory speed; the library's optimisation level would leave the plain loop
// one sample at a time.
bool AnyNonFinite(const float* p, uint64_t n) {
    constexpr uint32_t kExponent = 0x7f800000u;
    uint64_t i = 0;
#if defined(__SSE2__)
    const __m128i exponent = _mm_set1_epi32(int(kExponent));
    __m128i hit = _mm_setzero_si128();
    const auto lanes = [&](uint64_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return _mm_cmpeq_epi32(_mm_and_si128(v, exponent), exponent);
    };
    for (; i + 8 <= n; i += 8) hit = _mm_or_si128(hit, _mm_or_si128(lanes(i), lanes(i + 4)));
    if (_mm_movemask_epi8(hit) != 0) return true;
#endif
    uint32_t flagged = 0;
    for (; i < n; ++i) {
        uint32_t u;
        std::memcpy(&u, p + i, sizeof u);
        flagged |= uint32_t((u & kExponent) == kExponent);
    }
    return flagged != 0;
}

}  // namespace

VelkStatus RefuseNonFiniteSamples(const float* samples, uint64_t count, const char* what,
                                  uint64_t first_index) {
    if (samples == nullptr) return Velk_SUCCESS;
    // Only a flagged block is searched for the first such sample's index.
    constexpr uint64_t kBlock = 4096;
    for (uint64_t b = 0; b < count; b += kBlock) {
        const uint64_t e = std::min(count, b + kBlock);
        if (!AnyNonFinite(samples + b, e - b)) continue;
        for (uint64_t i = b; i < e; ++i) {
            if (std::isfinite(samples[i])) continue;
            SetStatusCause(Velk_ERR_PARAM_RANGE, "%s sample %llu is not finite", what,
                           static_cast<unsigned long long>(first_index + i));
            return Velk_ERR_PARAM_RANGE;
        }
    }
    return Velk_SUCCESS;
}

}  // namespace velk

extern "C" {

VELK_API VelkStatus Velk_Get_Waveform(uint32_t count, const float* source, double sample_interval,
                                      VelkWaveform** waveform, VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (waveform == nullptr || handle == nullptr) return Velk_ERR_PARAM_INVALID;
    void* block = nullptr;
    const VelkHandle h = velk::AllocateBlock(sizeof(VelkWaveform), count, sizeof(float), &block);
    if (h == 0) return Velk_ERR_MEMORY;
    auto* w = static_cast<VelkWaveform*>(block);
    w->ulNumSamples = count;
    w->dSampleInterval = sample_interval;
    w->pfData = reinterpret_cast<float*>(w + 1);
    w->ulLeadingInvalid = 0;
    w->ulTrailingInvalid = 0;
    if (source != nullptr)
        std::copy_n(source, count, w->pfData);
    else
        std::fill_n(w->pfData, count, 0.0f);
    *waveform = w;
    *handle = h;
    return Velk_SUCCESS;
}

VELK_API VelkStatus Velk_CONVERT_SINGLE_TO_DIFF(const VelkWaveform* positive,
                                                const VelkWaveform* negative,
                                                VelkWaveform** differential, VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (IsEmpty(positive) || IsEmpty(negative) || differential == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(positive, "positive");
        bad != Velk_SUCCESS)
        return bad;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(negative, "negative");
        bad != Velk_SUCCESS)
        return bad;
    if (!(positive->dSampleInterval > 0.0) ||
        positive->dSampleInterval != negative->dSampleInterval)
        return Velk_ERR_PARAM_RANGE;
    // Both legs share one sample clock: stored sample i of P pairs with stored
    // sample i of N, whatever invalid samples each leads with.
    const uint32_t start = std::max(positive->ulLeadingInvalid, negative->ulLeadingInvalid);
    const uint64_t end = std::min(uint64_t{positive->ulLeadingInvalid} + positive->ulNumSamples,
                                  uint64_t{negative->ulLeadingInvalid} + negative->ulNumSamples);
    if (end <= start) return Velk_ERR_PARAM_RANGE;
    const uint32_t n = static_cast<uint32_t>(end - start);
    VelkWaveform* w = nullptr;
    velk::OwnedHandle owned;
    const VelkStatus st = Velk_Get_Waveform(n, nullptr, positive->dSampleInterval, &w, owned.out());
    if (st != Velk_SUCCESS) return st;
    const float* p = positive->pfData + (start - positive->ulLeadingInvalid);
    const float* m = negative->pfData + (start - negative->ulLeadingInvalid);
    const qmx_status q = qmx_sub_f32(m, p, w->pfData, int(n));
    if (q < 0) return velk::PrimitiveFailure(q);
    *differential = w;
    *handle = owned.release();
    return Velk_SUCCESS;
}

VELK_API VelkStatus VelkCONVERT_WFM_TO_SINGLE_ENDED_I(VelkWaveform* source, VelkWaveform** output,
                                                      VelkHandle* output_handle) {
    const velk::ExportCall export_call;
    if (IsEmpty(source) || output == nullptr || output_handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(source); bad != Velk_SUCCESS)
        return bad;
    return NegatedHalf(source, nullptr, output, output_handle);
}

VELK_API VelkStatus VelkCONVERT_WFM_TO_SINGLE_ENDED(const VelkWaveform* differential,
                                                    VelkWaveform** positive,
                                                    VelkHandle* positive_handle,
                                                    VelkWaveform** negative,
                                                    VelkHandle* negative_handle) {
    const velk::ExportCall export_call;
    if (IsEmpty(differential) || positive == nullptr || positive_handle == nullptr ||
        negative == nullptr || negative_handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(differential); bad != Velk_SUCCESS)
        return bad;
    const uint64_t stored = StoredCount(differential);
    if (stored > INT32_MAX) return Velk_ERR_MEMORY;
    const Inputs inputs{differential, nullptr};
    const VelkHandle previous = *positive_handle;
    const bool previous_is_input = PreviousIsInput(previous, *positive, inputs);
    VelkStatus st = ObtainOutput(inputs, stored, differential->dSampleInterval,
                                 StoredStart(differential), positive, positive_handle);
    if (st != Velk_SUCCESS) return st;
    SetValidRun(*positive, differential);

    st = NegatedHalf(*positive, differential, negative, negative_handle);
    ReleaseReplaced(previous, previous_is_input, *positive_handle, *negative_handle);
    return st;
}

VELK_API VelkStatus Velk_CREATE_TIME_DATA(uint32_t count, double sample_interval, double** times,
                                          VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (times == nullptr || handle == nullptr) return Velk_ERR_PARAM_INVALID;
    if (count == 0) return Velk_ERR_PARAM_RANGE;
    double* t = nullptr;
    velk::OwnedHandle owned;
    const VelkStatus st = velk::AllocateArray(count, &t, owned.out());
    if (st != Velk_SUCCESS) return st;
    // The interval goes through single precision, as the ramp primitive takes it.
    const qmx_status q = qmx_ramp_f64(t, int(count), 0.0f, static_cast<float>(sample_interval));
    if (q != 0) return velk::PrimitiveFailure(q);
    *times = t;
    *handle = owned.release();
    return Velk_SUCCESS;
}

VELK_API VelkStatus Velk_ESTIMATE_NUMBER_UI(const VelkWaveform* waveform, uint32_t start,
                                            uint32_t end, double unit_interval,
                                            uint32_t* ui_count) {
    const velk::ExportCall export_call;
    if (IsEmpty(waveform) || ui_count == nullptr) return Velk_ERR_PARAM_INVALID;
    if (!(waveform->dSampleInterval > 0.0) || !(unit_interval > 0.0) ||
        end >= waveform->ulNumSamples || start >= end)
        return Velk_ERR_PARAM_RANGE;
    const double estimate =
        double(end - start + 1) * waveform->dSampleInterval / unit_interval + 0.5;
    // A UI far below the sample interval would not fit the 32-bit count.
    if (!(estimate < 4294967296.0)) return Velk_ERR_PARAM_RANGE;
    *ui_count = static_cast<uint32_t>(estimate);
    return Velk_SUCCESS;
}

}  // extern "C"
