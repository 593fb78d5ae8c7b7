// The forwarded clock: its settings, its crossings, the data unit interval
// from them and the clock at the data rate.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "crossings/record.h"
#include "drivers/steps.h"
#include "dualport/dualport.h"
#include "frame/qmx_services.h"
#include "velk/dualport.h"

namespace velk {

namespace {

// NaN, infinities, zero and negative values all fail.
bool PositiveFinite(double v) { return std::isfinite(v) && v > 0.0; }

// Advances the start by g samples and counts them as leading invalid, so leading count times the
// interval still gives the start time. g must be less than ulNumSamples.
void SkipLeading(VelkWaveform* w, uint32_t g) {
    w->pfData += g;
    w->ulNumSamples -= g;
    w->ulLeadingInvalid += g;
}

// Shortens from the end only; pfData is unchanged.
void DropTrailing(VelkWaveform* w, uint32_t g) {
    w->ulNumSamples -= g;
    w->ulTrailingInvalid += g;
}

}  // namespace

// Lines data and clock up on the time span they share (starts are leading
// counts times sample intervals); Velk_ERR_NOT_ENOUGH_UI when they share
// fewer than two samples.
VelkStatus AlignRecords(VelkWaveform* data, VelkWaveform* clock) {
    // Start times are leading invalid counts times sample intervals. For example, 10 leading
    // samples at 1 ns start at 10 ns.
    const double ds = data->ulLeadingInvalid * data->dSampleInterval;
    const double cs = clock->ulLeadingInvalid * clock->dSampleInterval;
    VelkWaveform* later_start = nullptr;
    double skip = 0.0;
    // The record that starts earlier is cut at its start. Data at 10 ns and clock at 4 ns with 1
    // ns sampling gives skip = trunc(6 + 0.5) = 6 clock samples.
    if (ds > cs) {
        later_start = clock;
        skip = std::trunc((ds - cs) / clock->dSampleInterval + 0.5);
    } else if (cs > ds) {
        later_start = data;
        skip = std::trunc((cs - ds) / data->dSampleInterval + 0.5);
    }
    if (later_start != nullptr) {
        // At least two samples must remain after the skip. This test also keeps the uint32_t cast
        // in range.
        if (!(skip < double(later_start->ulNumSamples) - 1.0)) {
            SetStatusCause(Velk_ERR_NOT_ENOUGH_UI, "data and clock share no time span");
            return Velk_ERR_NOT_ENOUGH_UI;
        }
        SkipLeading(later_start, uint32_t(skip));
    }
    // Durations are compared after start alignment, and the longer record loses its excess from
    // the end. Data of 1000 samples at 1 ns is 1000 ns; a clock of 2500 samples at 0.5 ns is 1250
    // ns, so 500 clock samples are dropped.
    const double dd = data->ulNumSamples * data->dSampleInterval;
    const double cd = clock->ulNumSamples * clock->dSampleInterval;
    VelkWaveform* longer = dd > cd ? data : (cd > dd ? clock : nullptr);
    if (longer != nullptr) {
        // Truncation rounds the cut down, so the longer record never ends before the shorter one.
        const double drop = std::trunc(std::fabs(dd - cd) / longer->dSampleInterval);
        if (!(drop < double(longer->ulNumSamples) - 1.0)) {
            SetStatusCause(Velk_ERR_NOT_ENOUGH_UI, "data and clock share no time span");
            return Velk_ERR_NOT_ENOUGH_UI;
        }
        DropTrailing(longer, uint32_t(drop));
    }
    // Equal starts and lengths skip both trims, so records too short from the outset are caught
    // here.
    if (data->ulNumSamples < 2 || clock->ulNumSamples < 2) {
        SetStatusCause(Velk_ERR_NOT_ENOUGH_UI, "data and clock share no time span");
        return Velk_ERR_NOT_ENOUGH_UI;
    }
    return Velk_SUCCESS;
}

namespace {

// Low 32 bits of a filter export's status.
VelkStatus LowWord(VelkStatus64 s) { return VelkStatus(s & 0xFFFFFFFFu); }

}  // namespace

VelkStatus CheckDualPort(const VelkGenCompParams& p, const VelkDualPortParams& d) {
    // Both target UIs must be positive and finite before the setting ranges are checked. The first
    // failing check's status is returned.
    if (!PositiveFinite(p.dTargetUI) || !PositiveFinite(d.dTargetClockUnitInterval))
        return Velk_ERR_PARAM_RANGE;
    // The delay and the trim become interval counts.
    VelkStatus st = CheckSetting("iMaxDelayIntervals", d.iMaxDelayIntervals, 0, INT32_MAX);
    if (st == Velk_SUCCESS)
        st = CheckSetting("dPointsToTrimPercent", p.dPointsToTrimPercent, 0.0, 0.5);
    return st;
}

VelkStatus FilterClock(VelkWaveform* clock, const VelkDualPortParams& d) {
    if (d.iFilterClock == 0) return Velk_SUCCESS;
    // Only the low 32 bits of the filter's 64-bit status are judged. Any non-error status, a
    // warning included, becomes Velk_SUCCESS.
    const VelkStatus st = LowWord(VelkAPPLY_CLOCK_FILTER_TO_WAVEFORM(clock, 5e9));
    return VELK_STATUS_IS_ERROR(st) ? st : Velk_SUCCESS;
}

VelkStatus FindEdges(const VelkWaveform* w, float hysteresis, uint32_t confirm, double ui,
                     VelkCrossoverType type, VelkCrossovers** record, OwnedHandle& handle,
                     double* min_interval) {
    if (w->ulNumSamples == 0) return Velk_ERR_NOT_ENOUGH_UI;
    // Any status other than Velk_SUCCESS is passed back, warnings included.
    const VelkStatus st = SearchCrossings(w, hysteresis, confirm, w->ulNumSamples - 1, ui, type,
                                          record, &handle, min_interval, false);
    if (st != Velk_SUCCESS) return st;
    // Requiring two crossings keeps the last index ulNumCrossovers - 1 valid for the conversions
    // below.
    if ((*record)->ulNumCrossovers < 2) {
        SetStatusCause(Velk_ERR_NOT_ENOUGH_UI, "fewer than two crossings");
        return Velk_ERR_NOT_ENOUGH_UI;
    }
    return Velk_SUCCESS;
}

VelkStatus ConvertToClock(const VelkCrossovers* record, double ui, VelkCrossovers** clock,
                          OwnedHandle& handle) {
    return Velk_CONVERT_CROSSOVER_TO_CLOCK(record, 0, record->ulNumCrossovers - 1, ui, nullptr,
                                           clock, handle.out());
}

VelkStatus IntervalsOf(const VelkCrossovers* record, uint32_t* count, double** values,
                       OwnedHandle& handle) {
    return Velk_CONVERT_CROSSOVER_TO_INTERVAL(record, 0, record->ulNumCrossovers - 1, count, values,
                                              handle.out());
}

// Measures the clock's intervals and scales their mean by dTargetUI over the clock's target UI.
// With a 200 ps clock target, a 50 ps data target and a 202 ps mean, the data UI is 50.5 ps.
VelkStatus MeasureDataUIFromClock(const VelkWaveform* clock, const VelkGenCompParams& params,
                                  const VelkDualPortParams& d, VelkClockStats* stats,
                                  double* data_ui, VelkCrossovers** crossings,
                                  VelkHandle* crossings_handle) {
    VelkCrossovers* record = nullptr;
    OwnedHandle record_handle;
    // ConfirmingSamples returns 0 for an unusable sample interval. With 100 ps settling at 25 ps
    // sampling, 3 x 25 is not above 100, so ceil(4) gives 4 samples.
    const uint32_t confirm = ConfirmingSamples(d.dClockSettlingTime, clock->dSampleInterval);
    if (confirm == 0) return Velk_ERR_PARAM_RANGE;
    VelkStatus st =
        FindEdges(clock, 0.0f, confirm, d.dTargetClockUnitInterval, d.iClockCrossoversToUse,
                  &record, record_handle, &stats->dMinClockInterval);
    if (st != Velk_SUCCESS) return st;
    uint32_t count = 0;
    double* intervals = nullptr;
    OwnedHandle intervals_handle;
    st = IntervalsOf(record, &count, &intervals, intervals_handle);
    if (st != Velk_SUCCESS) return st;
    stats->ulNumClockIntervals = count;
    double mean = 0.0;
    // The mean covers the first count - 1 values that the interval conversion returned.
    const qmx_status q = qmx_mean_f64(intervals, int(count) - 1, &mean);
    if (q != 0) return PrimitiveFailure(q);
    *data_ui = params.dTargetUI * mean / d.dTargetClockUnitInterval;
    // When no crossing record is asked for, record_handle frees the record on return.
    if (crossings != nullptr) {
        *crossings = record;
        *crossings_handle = record_handle.release();
    }
    return Velk_SUCCESS;
}

}  // namespace velk

using velk::OwnedHandle;

extern "C" {

// Validates the arguments, filters the clock in place, then measures the data UI. A PLL-output
// clock is handed out as its crossing record; otherwise the crossings are converted to a clock at
// the measured data UI. On failure nothing is handed out and the local handles free their blocks.
VELK_API VelkStatus Velk_DUAL_PORT_MULTIPLY_CLOCK(
    VelkWaveform* clock, const VelkGenCompParams* params, const VelkDualPortParams* dual_port,
    VelkCrossovers** clock_record, VelkHandle* clock_handle, VelkClockStats* clock_stats) {
    const velk::ExportCall export_call;
    if (clock == nullptr || params == nullptr || dual_port == nullptr || clock_record == nullptr ||
        clock_handle == nullptr || clock_stats == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteRecords(nullptr, nullptr, clock);
        bad != Velk_SUCCESS)
        return bad;
    VelkStatus st = velk::CheckDualPort(*params, *dual_port);
    if (st != Velk_SUCCESS) return st;
    // With iFilterClock set, this changes the caller's clock waveform itself.
    st = velk::FilterClock(clock, *dual_port);
    if (st != Velk_SUCCESS) return st;
    double ui = 0.0;
    VelkCrossovers* crossings = nullptr;
    OwnedHandle crossings_handle;
    st = velk::MeasureDataUIFromClock(clock, *params, *dual_port, clock_stats, &ui, &crossings,
                                      crossings_handle.out());
    if (st != Velk_SUCCESS) return st;
    // The measured ui is not used on this path; the crossing record is handed out as found.
    if (dual_port->iClockIsPLLOutput != 0) {
        *clock_record = crossings;
        *clock_handle = crossings_handle.release();
        return Velk_SUCCESS;
    }
    VelkCrossovers* multiplied = nullptr;
    OwnedHandle multiplied_handle;
    // The multiplied clock is handed out instead, and crossings_handle frees the crossing record
    // when the call returns.
    st = velk::ConvertToClock(crossings, ui, &multiplied, multiplied_handle);
    if (st != Velk_SUCCESS) return st;
    *clock_record = multiplied;
    *clock_handle = multiplied_handle.release();
    return Velk_SUCCESS;
}

}  // extern "C"
