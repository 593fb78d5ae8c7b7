// Burst bounds of the low-frequency tests: LFPS and PWM burst detection,
// trimming, and the PWM stall and prepare boundaries.
#include <algorithm>
#include <cmath>
#include <cstdio>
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

// The burst that never ends, named with where it starts and what would end it.
VelkStatus NoEnd(int32_t burst, uint64_t start, double dt, const char* needed, double hold) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "A burst does not end before the end of the waveform: burst %d, from %.3f us, "
                  "has no %s of %.0f ns after it.",
                  int(burst + 1), double(start) * dt * 1e6, needed, hold * 1e9);
    SetStatusContext(text);
    return Velk_ERR_COMPUTATION;
}

// An excursion past the threshold must hold this long to be signal: noise on
// an idle line passes it for a sample or two, while an LFPS half period holds
// it for 8 ns or more (20 ns at a 40 % duty cycle).
constexpr double kLfpsHold = 2e-9;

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
    const double dt = w->dSampleInterval;
    const uint64_t need = SamplesIn(idle, dt) + 1;
    const uint64_t hold = std::max<uint64_t>(1, SamplesIn(kLfpsHold, dt));
    uint64_t pos = 0;
    for (int32_t b = 0; b < requested; ++b) {
        // The start: the first sample of an excursion that holds.
        uint64_t start = pos, run = 0;
        for (; start < n; ++start) {
            run = Detection(s[start], type) > threshold ? run + 1 : 0;
            if (run == hold) break;
        }
        if (start >= n) return Velk_WARN_LF_BURSTS;
        start -= hold - 1;
        // The end: the last sample of an excursion that holds, followed by the
        // idle time without one (shorter excursions are noise and count as idle).
        uint64_t quiet = 0, last = start, j = start;
        run = 0;
        for (; j < n; ++j) {
            const bool active = std::fabs(s[j]) >= threshold;
            run = active ? run + 1 : 0;
            if (run >= hold) {
                quiet = 0;
                last = j;
                continue;
            }
            ++quiet;
            if (quiet >= need && !active) break;
        }
        // A record that ends on a quiet stretch of half the idle time or more
        // ends the burst: inside a burst the line is quiet only within an edge.
        if (j >= n && !(quiet > 0 && 2 * quiet >= need)) return NoEnd(b, start, dt, "idle", idle);
        out[2 * b] = static_cast<int32_t>(start);
        out[2 * b + 1] = static_cast<int32_t>(last);
        *found = b + 1;
        pos = std::min(j, n);
        if (pos >= n && b + 1 < requested) return Velk_WARN_LF_BURSTS;
    }
    return Velk_SUCCESS;
}

// PWM bursts: a stall (a level below minus the threshold held for the hold
// time), a prepare (the level above the threshold that follows it) and the
// bits, which end at the next level of either sign held that long. The
// start is the last sample of the prepare. A record that opens on a held
// high level takes it as a prepare without a stall before it.
constexpr const char* kStall = "stall (a level held beyond the threshold)";

VelkStatus FindPwm(const VelkWaveform* w, int32_t requested, float threshold, double hold_time,
                   int32_t* out, int32_t* found) {
    const float* s = w->pfData;
    const uint64_t n = w->ulNumSamples;
    const double dt = w->dSampleInterval;
    const uint64_t need = SamplesIn(hold_time, dt) + 1;
    // The level the line is at, with the threshold as hysteresis, and since when.
    int level = 0;
    uint64_t since = 0;
    auto step = [&](uint64_t i) {
        const int now = s[i] > threshold ? 1 : s[i] < -threshold ? -1 : level;
        if (now != level) {
            level = now;
            since = i;
        }
        return level != 0 && i + 1 - since >= need;  // held
    };
    uint64_t j = 0;
    bool stalled = false;  // a held low level seen since the last burst
    for (int32_t b = 0; b < requested; ++b) {
        uint64_t start = n;
        for (; j < n; ++j) {
            const bool held = step(j);
            if (level < 0) {
                stalled = stalled || held;
                continue;
            }
            if (level > 0 && (stalled || (held && since == 0))) {
                // The prepare ends at the fall that reaches the low level:
                // its last sample above 0 before that. A noise dip towards 0
                // inside the prepare does not end it.
                uint64_t fall = j;
                while (fall < n && s[fall] >= -threshold) ++fall;
                if (fall >= n) return NoEnd(b, since, dt, kStall, hold_time);
                start = fall;
                while (start > since && !(s[start] > 0.0f)) --start;
                j = start + 1;
                break;
            }
        }
        if (start >= n) return Velk_WARN_LF_BURSTS;
        stalled = false;
        uint64_t end = n;
        for (; j < n; ++j) {
            if (step(j) && since > start) {
                end = j;
                break;
            }
        }
        if (end >= n) return NoEnd(b, start, dt, kStall, hold_time);
        stalled = level < 0;
        out[2 * b] = static_cast<int32_t>(start);
        out[2 * b + 1] = static_cast<int32_t>(end);
        *found = b + 1;
    }
    return Velk_SUCCESS;
}

// Half the smaller of the two levels the burst's bits swing between: the
// band a stall or prepare boundary must clear on its far side, so that noise
// around 0 on an edge or in a level is not taken for a boundary. 0 (plain
// zero crossings) when the burst has no sample of one sign.
double BoundaryBand(const float* s, uint64_t from, uint64_t to) {
    double high = 0.0, low = 0.0;
    uint64_t highs = 0, lows = 0;
    for (uint64_t i = from; i <= to; ++i) {
        if (s[i] > 0.0f) {
            high += s[i];
            ++highs;
        } else if (s[i] < 0.0f) {
            low -= s[i];
            ++lows;
        }
    }
    if (highs == 0 || lows == 0) return 0.0;
    return 0.5 * std::min(high / double(highs), low / double(lows));
}

// Samples in a row beyond the band that make a level: noise crosses it for
// one sample now and then when it is a few times the noise, three in a row
// practically never, while every level of a burst holds for tens of samples.
constexpr uint64_t kBeyond = 3;

// A boundary between the level above 0 and the one below, walking back from
// `from` (down to sample 1): the first samples beyond the band on the side
// the line leaves there (above it for a fall, below minus it for a rise),
// then forward to that side's last sample before the line holds beyond the
// band on the other side; the crossing is interpolated between it and the
// next sample. `beyond` is the last of those first samples.
bool BoundaryBack(const float* s, uint64_t from, uint64_t last, bool fall, double band, double dt,
                  uint64_t* beyond, double* time) {
    const double side = fall ? 1.0 : -1.0;
    uint64_t i = from, run = 0;
    for (; i >= 1; --i) {
        run = side * s[i] > band ? run + 1 : 0;
        if (run == kBeyond) break;
    }
    if (i < 1) return false;
    i += kBeyond - 1;
    uint64_t at = i;
    run = 0;
    for (uint64_t k = i + 1; k < last && run < kBeyond; ++k) {
        run = -side * s[k] > band ? run + 1 : 0;
        if (side * s[k] > 0.0) at = k;
    }
    const double a = s[at], b = s[at + 1];
    if (side * b > 0.0) return false;  // the record ends before the line crosses
    *beyond = i;
    *time = (double(at) + a / (a - b)) * dt;
    return true;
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
                               // No hold time given: the one PWM bursts were first found with.
                               const double hold = idle_time > 0.0 ? idle_time : 1e-6;
                               return FindPwm(waveform, bursts_requested, threshold, hold, out,
                                              found);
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
        if (from < 1 || last == 0) continue;
        const uint64_t at = std::min<uint64_t>(uint64_t(from), last - 1);
        // The prepare start and the stall start cross 0 on edges that noise
        // can take across 0 more than once, and noise can reach 0 inside a
        // level: each boundary is confirmed by the line held beyond the band
        // on both sides of it.
        const uint64_t end = std::min<uint64_t>(
            uint64_t(std::max<int32_t>(bounds[2 * b + 1], from)), last);
        const double band = BoundaryBand(s, uint64_t(from), end);
        uint64_t high = 0, low = 0;
        if (!BoundaryBack(s, at, last, true, band, dt, &high, &r[2])) continue;
        if (!BoundaryBack(s, high, last, false, band, dt, &low, &r[1])) continue;
        if (low <= uint64_t(search_offset)) continue;
        // A stall with no level above the band before it (a record that
        // opens on it) starts at its first sample above 0, as without noise.
        const uint64_t stall = low - uint64_t(search_offset);
        if (!BoundaryBack(s, stall, last, true, band, dt, &high, &r[0]))
            CrossingBack(s, stall, true, dt, &low, &r[0]);
    }
    *stall_prepare = out;
    *handle = h;
    return Velk_SUCCESS;
}

}  // extern "C"
