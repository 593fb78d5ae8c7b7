// Burst bounds of the low-frequency tests: LFPS and PWM burst detection,
// trimming, and the PWM stall and prepare boundaries.
#include <cmath>
#include <cstring>

#include "lowfreq/common.h"
#include "velk/lowfreq.h"

namespace {

using velk::OwnedHandle;
using velk::lf::UsableWaveform;

bool BoundsArgsValid(const VelkWaveform* w, int32_t requested, int32_t type, float threshold,
                     double idle, const int32_t* found, int32_t* const* bounds,
                     const VelkHandle* handle) {
    return UsableWaveform(w) && found != nullptr && bounds != nullptr && handle != nullptr &&
           requested > 0 && type >= 0 && type <= 2 && threshold > 0.0f && threshold < 5.0f &&
           idle >= 0.0 && std::isfinite(idle);
}

// Samples in a time, capped so that N + 1 never overflows.
uint64_t SamplesIn(double t, double dt) {
    const double n = std::trunc(t / dt);
    return n < 1e18 ? static_cast<uint64_t>(n) : uint64_t{1} << 60;
}

VelkStatus NoEnd() {
    SetStatusContext("A burst does not end before the end of the waveform.");
    return Velk_ERR_COMPUTATION;
}

float Detection(float s, int32_t type) {
    switch (type) {
        case 1: return -s;
        case 2: return s;
        default: return std::fabs(s);
    }
}

// Runs one of the finders with its block; hands the block out on success.
template <class Find>
VelkStatus WithBoundsBlock(int32_t requested, int32_t* found, int32_t** bounds, VelkHandle* handle,
                           Find find) {
    int32_t* block = nullptr;
    OwnedHandle h;
    VelkStatus st = velk::AllocateArray(uint64_t(requested) * 2, &block, h.out());
    if (st != Velk_SUCCESS) return st;
    std::memset(block, 0, sizeof(int32_t) * 2 * size_t(requested));
    int32_t n = 0;
    st = find(block, &n);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    *found = n;
    *bounds = block;
    *handle = h.release();
    return st;
}

VelkStatus FindLfps(const VelkWaveform* w, int32_t requested, int32_t type, float threshold,
                    double idle, int32_t* out, int32_t* found) {
    const float* s = w->pfData;
    const uint64_t n = w->ulNumSamples;
    const uint64_t need = SamplesIn(idle, w->dSampleInterval) + 1;
    uint64_t pos = 0;
    for (int32_t b = 0; b < requested; ++b) {
        uint64_t start = pos;
        while (start < n && !(Detection(s[start], type) > threshold)) ++start;
        if (start >= n) return Velk_WARN_LF_BURSTS;
        uint64_t quiet = 0;
        uint64_t j = start;
        for (; j < n; ++j) {
            quiet = std::fabs(s[j]) < threshold ? quiet + 1 : 0;
            if (quiet == need) break;
        }
        if (j >= n) return NoEnd();
        // The burst itself ends at its last sample at or above the threshold;
        // the idle samples that confirmed the end are not part of it.
        out[2 * b] = static_cast<int32_t>(start);
        out[2 * b + 1] = static_cast<int32_t>(j - need);
        *found = b + 1;
        pos = j;
    }
    return Velk_SUCCESS;
}

VelkStatus FindPwm(const VelkWaveform* w, int32_t requested, float threshold, int32_t* out,
                   int32_t* found) {
    const float* s = w->pfData;
    const uint64_t n = w->ulNumSamples;
    const uint64_t need = SamplesIn(1e-6, w->dSampleInterval) + 1;
    uint64_t pos = 0;
    for (int32_t b = 0; b < requested; ++b) {
        uint64_t high = 0;
        uint64_t j = pos;
        for (; j < n; ++j) {
            high = s[j] > threshold ? high + 1 : 0;
            if (high == need) break;
        }
        if (j >= n) return Velk_WARN_LF_BURSTS;
        while (j < n && s[j] > 0.0f) ++j;
        if (j >= n) return NoEnd();
        const uint64_t start = j - 1;
        uint64_t beyond = 0;
        for (j = start; j < n; ++j) {
            beyond = std::fabs(s[j]) > threshold ? beyond + 1 : 0;
            if (beyond == need) break;
        }
        if (j >= n) return NoEnd();
        out[2 * b] = static_cast<int32_t>(start);
        out[2 * b + 1] = static_cast<int32_t>(j);
        *found = b + 1;
        pos = j;
    }
    return Velk_SUCCESS;
}

// Walking back from `from` (down to sample 1): the first sample that is
// above 0 (downward) or below 0 (upward), and the zero crossing between it
// and the next sample, in seconds. False when there is none.
bool CrossingBack(const float* s, uint64_t from, bool downward, double dt, uint64_t* at,
                  double* time) {
    for (uint64_t i = from; i >= 1; --i) {
        if (downward ? s[i] > 0.0f : s[i] < 0.0f) {
            const double a = s[i], b = s[i + 1];
            *at = i;
            *time = (double(i) + a / (a - b)) * dt;
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_LF_BURST_BOUNDS(const VelkWaveform* waveform, int32_t bursts_requested,
                                         int32_t type, float threshold, double idle_time,
                                         int32_t* bursts_found, int32_t** bounds,
                                         VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (!BoundsArgsValid(waveform, bursts_requested, type, threshold, idle_time, bursts_found,
                         bounds, handle))
        return Velk_ERR_PARAM_RANGE;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    return WithBoundsBlock(
        bursts_requested, bursts_found, bounds, handle, [&](int32_t* out, int32_t* found) {
            return FindLfps(waveform, bursts_requested, type, threshold, idle_time, out, found);
        });
}

VELK_API VelkStatus Velk_LF_BURST_BOUNDS_PWM(const VelkWaveform* waveform, int32_t bursts_requested,
                                             int32_t type, float threshold, double idle_time,
                                             int32_t* bursts_found, int32_t** bounds,
                                             VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (!BoundsArgsValid(waveform, bursts_requested, type, threshold, idle_time, bursts_found,
                         bounds, handle))
        return Velk_ERR_PARAM_RANGE;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    return WithBoundsBlock(bursts_requested, bursts_found, bounds, handle,
                           [&](int32_t* out, int32_t* found) {
                               return FindPwm(waveform, bursts_requested, threshold, out, found);
                           });
}

VELK_API VelkStatus Velk_LF_TRIM_BOUNDS(int32_t burst_count, double sample_interval,
                                        float trim_start, float trim_end, const int32_t* bounds,
                                        int32_t** trimmed, VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (burst_count < 1 || !(sample_interval > 0.0) || !std::isfinite(sample_interval) ||
        !(trim_start >= 0.0f) || !(trim_end >= 0.0f) || bounds == nullptr || trimmed == nullptr ||
        handle == nullptr)
        return Velk_ERR_PARAM_RANGE;
    int32_t* out = nullptr;
    VelkHandle h = 0;
    const VelkStatus st = velk::AllocateArray(uint64_t(burst_count) * 2, &out, &h);
    if (st != Velk_SUCCESS) return st;
    const double cut_start = std::trunc(double(trim_start) / sample_interval);
    const double cut_end = std::trunc(double(trim_end) / sample_interval);
    for (int32_t b = 0; b < burst_count; ++b) {
        // Computed in double and saturated: a huge trim cannot wrap an index.
        const double a = double(bounds[2 * b]) + cut_start;
        const double e = double(bounds[2 * b + 1]) - cut_end;
        out[2 * b] = static_cast<int32_t>(std::min(a, double(INT32_MAX)));
        out[2 * b + 1] = static_cast<int32_t>(std::max(e, double(INT32_MIN)));
    }
    *trimmed = out;
    *handle = h;
    return Velk_SUCCESS;
}

VELK_API VelkStatus Velk_STALL_PREPARE_BOUNDS(const VelkWaveform* waveform, int32_t burst_count,
                                              int32_t search_offset, const int32_t* bounds,
                                              double** stall_prepare, VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (!UsableWaveform(waveform) || burst_count < 1 || search_offset < 0 ||
        uint32_t(search_offset) > waveform->ulNumSamples || bounds == nullptr ||
        stall_prepare == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_RANGE;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    double* out = nullptr;
    VelkHandle h = 0;
    const VelkStatus st = velk::AllocateArray(uint64_t(burst_count) * 3, &out, &h);
    if (st != Velk_SUCCESS) return st;
    std::memset(out, 0, sizeof(double) * 3 * size_t(burst_count));
    const float* s = waveform->pfData;
    const double dt = waveform->dSampleInterval;
    const uint64_t last = waveform->ulNumSamples - 1;
    for (int32_t b = 0; b < burst_count; ++b) {
        double* r = out + 3 * b;
        const int32_t from = bounds[2 * b];
        // The walk reads the sample after each candidate: start below the last.
        if (from < 1) continue;
        uint64_t at = std::min<uint64_t>(uint64_t(from), last - (last > 0 ? 1 : 0));
        if (last == 0 || !CrossingBack(s, at, true, dt, &at, &r[2])) continue;
        if (!CrossingBack(s, at, false, dt, &at, &r[1])) continue;
        if (at <= uint64_t(search_offset)) continue;
        CrossingBack(s, at - uint64_t(search_offset), true, dt, &at, &r[0]);
    }
    *stall_prepare = out;
    *handle = h;
    return Velk_SUCCESS;
}

}  // extern "C"
