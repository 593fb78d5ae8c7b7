// The low-frequency test: bursts, trimming, then per burst the crossings and
// the measurements of the chosen mode.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lowfreq/common.h"
#include "velk/crossings.h"
#include "velk/lowfreq.h"

namespace {

using velk::OwnedHandle;

// One burst's crossings and intervals, released when it goes out of scope.
struct BurstCrossings {
    VelkCrossovers* record = nullptr;
    OwnedHandle record_handle;
    double* intervals = nullptr;
    OwnedHandle intervals_handle;
};

// Noise on an edge crosses zero more than once. A crossing counts once the
// line goes past a band on its side before the next crossing; the crossings
// of that direction since the last one counted are one crossing, at their
// mean time, and a pair that never reaches the other side (a dip within a
// level) is none. The band is half the burst's mean magnitude (a single
// noisy sample near zero does not reach it), at least the threshold. An edge
// that crosses once is kept as found.
void MergeNoisyCrossings(const VelkWaveform* w, float threshold, uint32_t start, uint32_t end,
                         VelkCrossovers* c) {
    const uint32_t n = c->ulNumCrossovers;
    double* t = c->pdCrossoverTimes;
    uint8_t* f = c->pucEdgeFlags;
    const double dt = w->dSampleInterval;
    const float* s = w->pfData;
    const uint64_t last = std::min<uint64_t>(end, w->ulNumSamples - 1);
    double magnitude = 0.0;
    for (uint64_t k = start; k <= last; ++k) magnitude += std::fabs(double(s[k]));
    if (last >= start) magnitude /= double(last - start + 1);
    const double band = std::max(double(threshold), magnitude / 2);
    uint32_t kept = 0;
    double sum[2] = {0.0, 0.0};
    uint32_t count[2] = {0, 0};
    int previous = -1;  // direction of the last crossing counted
    for (uint32_t i = 0; i < n; ++i) {
        const int up = (f[i] & VELK_EDGE_RISING) != 0 ? 1 : 0;
        sum[up] += t[i];
        ++count[up];
        bool reached = i + 1 == n;
        const uint64_t to = i + 1 < n ? std::min<uint64_t>(uint64_t(t[i + 1] / dt) + 1, last) : 0;
        for (uint64_t k = uint64_t(t[i] / dt) + 1; !reached && k <= to; ++k)
            reached = up ? s[k] > band : s[k] < -band;
        if (!reached) continue;
        if (up != previous) {
            t[kept] = sum[up] / count[up];
            f[kept] = f[i];
            ++kept;
            previous = up;
        }
        sum[0] = sum[1] = 0.0;
        count[0] = count[1] = 0;
    }
    c->ulNumCrossovers = kept;
}

VelkStatus FindBurstCrossings(const VelkWaveform* w, const LfData* d, const int32_t* trimmed,
                              BurstCrossings* out) {
    const int32_t start = trimmed[0], end = trimmed[1];
    if (start < 0 || end < 0) return Velk_ERR_PARAM_RANGE;
    double smallest = 0.0;
    const VelkStatus st = Velk_FIND_CROSSOVERS_FILT(
        w, 0.0f, d->iConfirmSamples < 0 ? 0u : uint32_t(d->iConfirmSamples), nullptr,
        uint32_t(start), uint32_t(end), d->dUnitInterval, Velk_CROSSOVERS_ALL, &out->record,
        out->record_handle.out(), nullptr, nullptr, &smallest);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    MergeNoisyCrossings(w, d->fThreshold, uint32_t(start), uint32_t(end), out->record);
    if (out->record->ulNumCrossovers < 2) return Velk_SUCCESS;
    uint32_t count = 0;
    return Velk_CONVERT_CROSSOVER_TO_INTERVAL(out->record, 0, out->record->ulNumCrossovers - 1,
                                              &count, &out->intervals, out->intervals_handle.out());
}

VelkStatus RunTest(const VelkWaveform* w, const VelkWaveform* cm, LfData* d, LfResults* r) {
    const bool pwm = d->iMode == 2;
    int32_t found = 0;
    int32_t* bounds = nullptr;
    OwnedHandle bounds_handle;
    VelkStatus st =
        pwm ? Velk_LF_BURST_BOUNDS_PWM(w, d->iBurstsRequested, d->iBoundsType, d->fThreshold,
                                       d->dIdleTime, &found, &bounds, bounds_handle.out())
            : Velk_LF_BURST_BOUNDS(w, d->iBurstsRequested, d->iBoundsType, d->fThreshold,
                                   d->dIdleTime, &found, &bounds, bounds_handle.out());
    if (VELK_STATUS_IS_ERROR(st)) return st;
    const bool warned = st == Velk_WARN_LF_BURSTS;
    std::memcpy(d->aiBurstBounds, bounds, sizeof(int32_t) * 2 * size_t(found));
    if (found == 0) {
        d->iBurstsFound = 0;
        d->dAveragePeriod = 0.0;
        return warned ? Velk_WARN_LF_BURSTS : Velk_SUCCESS;
    }

    const double dt = w->dSampleInterval;
    int32_t* trimmed = nullptr;
    OwnedHandle trimmed_handle;
    st = Velk_LF_TRIM_BOUNDS(found, dt, d->fTrimStart, d->fTrimEnd, bounds, &trimmed,
                             trimmed_handle.out());
    if (st != Velk_SUCCESS) return st;
    double* stall = nullptr;
    OwnedHandle stall_handle;
    if (pwm) {
        st = Velk_STALL_PREPARE_BOUNDS(w, found, 0, bounds, &stall, stall_handle.out());
        if (st != Velk_SUCCESS) return st;
    }

    double period_sum = 0.0;
    int32_t with_period = 0;  // bursts that hold a complete period so far
    for (int32_t b = 0; b < found; ++b) {
        // A burst shorter than its trimmed ends has nothing left to measure.
        if (trimmed[2 * b + 1] < trimmed[2 * b]) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "Burst %d, from %.3f us, lasts %.0f ns: shorter than the %.0f ns cut "
                          "from its ends.",
                          int(b + 1), bounds[2 * b] * dt * 1e6,
                          (bounds[2 * b + 1] - bounds[2 * b]) * dt * 1e9,
                          (double(d->fTrimStart) + double(d->fTrimEnd)) * 1e9);
            SetStatusContext(text);
            return Velk_ERR_COMPUTATION;
        }
        BurstCrossings x;
        st = FindBurstCrossings(w, d, trimmed + 2 * b, &x);
        if (VELK_STATUS_IS_ERROR(st)) return st;
        const VelkCrossovers* c = x.record;
        if (c->ulNumCrossovers > 0) {
            st = Velk_LF_INITIAL_RISE_FALL(w, c, d->iPolaritySampleOffset, &d->iPolarity);
            if (st != Velk_SUCCESS) return st;
        }
        // Bursts without a complete period take no part in the per-period
        // figures; the first burst that has one sets them.
        const bool has_period = velk::lf::CompletePeriods(c) > 0;
        const int32_t k = with_period;
        double mean = 0.0;
        st = Velk_LF_PERIOD(k, c, x.intervals, &mean, &r->dPeriodMin, &r->dPeriodMax);
        if (st != Velk_SUCCESS) return st;
        if (has_period) period_sum += mean;

        if (d->iMode == 1) {
            if (cm != nullptr) {
                st = Velk_LF_COMMON_MODE(b, &cm, uint32_t(trimmed[2 * b]),
                                         uint32_t(trimmed[2 * b + 1]), &r->dCommonModePkPk);
                if (st != Velk_SUCCESS) return st;
            }
            st = Velk_LF_VOLTAGE_PP(k, w, trimmed, c, &r->dVppMin, &r->dVppMax);
            if (st == Velk_SUCCESS)
                st = Velk_LF_RISE_FALL_TIME(w, b, c, d->iPolarity, d->iEdgeSearchSamples,
                                            d->fLowFraction, d->fHighFraction, 0.5f, 0.75f, nullptr,
                                            &r->dRiseTime, &r->dFallTime);
            if (st == Velk_SUCCESS)
                st = Velk_LF_BURST_TIME(b, dt, bounds, &r->dBurstTimeMin, &r->dBurstTimeMax);
            if (st == Velk_SUCCESS && b + 1 < found)
                st = Velk_LF_REPEAT_TIME(b, dt, bounds, &r->dRepeatTimeMin, &r->dRepeatTimeMax);
            if (st == Velk_SUCCESS)
                st = Velk_LF_DUTY_CYCLE(k, c, x.intervals, d->iPolarity, &r->dDutyCycleMin,
                                        &r->dDutyCycleMax);
        } else {
            float levels[2] = {0.0f, 0.0f};  // prepare (high), stall (low)
            st = Velk_LF_PREPARE_TIME(b, stall, &r->dPrepareTimeMin, &r->dPrepareTimeMax);
            if (st == Velk_SUCCESS)
                st = Velk_LF_AMPLITUDE(k, w, trimmed, c, &r->dAmplitudeMin, &r->dAmplitudeMax);
            if (st == Velk_SUCCESS)
                st = Velk_LF_BIT_DURATION_TOLERANCE(k, d->iMinBits, d->iMaxBitsAveraged, c,
                                                    x.intervals, &r->dBitDurationTolMin,
                                                    &r->dBitDurationTolMax);
            if (st == Velk_SUCCESS)
                st = Velk_LF_DIFF_DC(b, w, stall, 2e-7, 2e-7, &levels[0], &levels[1],
                                     &r->dDiffDCMin, &r->dDiffDCMax);
            if (st == Velk_SUCCESS)
                st = Velk_LF_RISE_FALL_TIME(w, b, c, d->iPolarity, d->iEdgeSearchSamples,
                                            d->fLowFraction, d->fHighFraction, 0.5f, 0.75f, levels,
                                            &r->dRiseTime, &r->dFallTime);
            if (st == Velk_SUCCESS)
                st = d->iUseTransmitRatio != 0
                         ? Velk_LF_TRANSMIT_RATIO(k, c, x.intervals, &r->dTransmitRatioMin,
                                                  &r->dTransmitRatioMax)
                         : Velk_LF_MINOR_DURATION(k, c, x.intervals, &r->dMinorDurationMin,
                                                  &r->dMinorDurationMax);
        }
        if (st != Velk_SUCCESS) return st;
        if (has_period) ++with_period;
    }
    d->iBurstsFound = found;
    d->dAveragePeriod = with_period > 0 ? period_sum / with_period : 0.0;
    return warned ? Velk_WARN_LF_BURSTS : Velk_SUCCESS;
}

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_LF_TEST(const VelkWaveform* waveform, const VelkWaveform* common_mode,
                                 LfData* data, LfResults* results) {
    const velk::ExportCall export_call;
    if (waveform == nullptr || data == nullptr || results == nullptr) return Velk_ERR_FILE_READ;
    // The bounds area holds 5 bursts; an unknown mode has no measurement set.
    if (data->iBurstsRequested < 1 || data->iBurstsRequested > 5 ||
        (data->iMode != 1 && data->iMode != 2))
        return Velk_ERR_PARAM_RANGE;
    return RunTest(waveform, common_mode, data, results);
}

}  // extern "C"
