// Internal steps of the forwarded-clock and SSC drivers.
#pragma once

#include <cstdint>

#include "drivers/steps.h"
#include "frame/frame.h"

namespace velk {

// Lines data and clock up on the time span they share, in place: the later
// starting record skips its leading samples, the longer loses its end.
VelkStatus AlignRecords(VelkWaveform* data, VelkWaveform* clock);

// The checks every forwarded-clock export makes of its settings.
VelkStatus CheckDualPort(const VelkGenCompParams& p, const VelkDualPortParams& d);

// The clock filter when the settings ask for it.
VelkStatus FilterClock(VelkWaveform* clock, const VelkDualPortParams& d);

// A record's crossings over its whole extent; Velk_ERR_NOT_ENOUGH_UI for
// fewer than two.
VelkStatus FindEdges(const VelkWaveform* w, float hysteresis, uint32_t confirm, double ui,
                     VelkCrossoverType type, VelkCrossovers** record, OwnedHandle& handle,
                     double* min_interval);

// Every crossing of a record as a clock of unit interval ui.
VelkStatus ConvertToClock(const VelkCrossovers* record, double ui, VelkCrossovers** clock,
                          OwnedHandle& handle);

// The intervals between every pair of neighbouring crossings.
VelkStatus IntervalsOf(const VelkCrossovers* record, uint32_t* count, double** values,
                       OwnedHandle& handle);

// The data unit interval from the forwarded clock: dTargetUI x (mean clock
// crossing interval) / dTargetClockUnitInterval. Writes dMinClockInterval
// and ulNumClockIntervals. When crossings is not null the clock's crossover
// record is handed out with its handle, else released.
VelkStatus MeasureDataUIFromClock(const VelkWaveform* clock, const VelkGenCompParams& params,
                                  const VelkDualPortParams& dual_port, VelkClockStats* stats,
                                  double* data_ui, VelkCrossovers** crossings,
                                  VelkHandle* crossings_handle);

// The clock's time-interval-error spectrum, as the filter steps read it.
struct ClockSpectrum {
    const qmx_complex64* bins;
    uint32_t count;
    int32_t odd;
    double df;
};

// One PLL response over up to three alignments; the worst case goes into
// *out. global_worst is the largest Tj any earlier filter gave (negative
// before the first case): the delivered result sets are refreshed only for a
// case above it, so blocks and scalars describe the same case. When
// sequence is not null the worst case's filtered jitter sequence is handed
// out (the handle 0 when none).
VelkStatus FindTjForClockFilter(const ClockSpectrum& spectrum, const double* data_intervals,
                                uint32_t data_count, double mean_clock_ui, VelkGenCompParams params,
                                VelkDualPortParams dual_port, VelkClockFilter filter,
                                VelkCompData* out, double global_worst, double** sequence,
                                uint32_t* sequence_count, VelkHandle* sequence_handle);

// The SSC profile of a phase-jitter sequence; writes the six SSC fields.
VelkStatus MeasureSSCProfile(const double* jitter, uint32_t count, float damping,
                             VelkFilterOrder order, double* modulation_rate, double* min_peak,
                             double* max_peak, double* min_trough, double* max_trough,
                             double* df_dt, double unit_interval, double mid_rate, double target_ui,
                             double sample_interval, double corner, double trim_percent,
                             double window, double window_multiplier);

// Velk_DUAL_PORT_FIND_TJ on a driver's run: its crossovers and data clock
// are used when it holds them, built into it otherwise; the jitter outputs
// go into it. The working waveform stays trimmed to the span it shares with
// the clock.
VelkStatus ForwardedClockJitter(VelkWaveform* clock, const VelkGenCompParams& params,
                                const VelkDualPortParams& dual_port, VelkClockStats* stats,
                                VelkCompData* results, RunState* run);

// Test seam: called with the parameter block, the phase jitter and the
// results record of every jitter separation the forwarded-clock road runs (null: nothing).
using SeparationObserver = void (*)(const VelkGenCompParams& params, const double* jitter,
                                    uint32_t count, const VelkCompData& record);
void SetSeparationObserver(SeparationObserver observer);

}  // namespace velk
