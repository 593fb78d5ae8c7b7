/* Forwarded-clock (dual-port) and spread-spectrum clocking drivers.
 *
 * The dual-port road judges the data's edge timing against a forwarded
 * clock whose own timing error has passed through each PLL response of the
 * caller's table, for up to three alignments of data and clock intervals,
 * and reports the worst case (largest total jitter at the target BER).
 *
 * The SSC driver measures the spread profile of a data waveform: modulation
 * rate (Hz), period deviation at peaks and troughs relative to the target UI
 * (ppm) and the largest change of deviation over a window (df/dt). The
 * profile's low-pass filter is built on the waveform's sample interval as
 * the spacing while the profile has one value per UI, so the corner seen in
 * the profile lies at dFc x (sample interval) / UI; template corner values
 * are tuned to that. */

/* Before the guard: velk.h includes every family header in one order, so that
 * a family's records are complete before a later family uses them, whichever
 * header a translation unit includes first. */
#include "velk/velk.h"

#ifndef VELK_DUALPORT_H
#define VELK_DUALPORT_H

#include "velk/eyes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelkClockFilter {
    double dPllFrequency; /* Hz, 3-dB frequency of the PLL response */
    double dPllDamping;   /* damping factor, dimensionless (0.707 critically flat) */
    double adUnused[4];   /* not read by the library */
} VelkClockFilter;

typedef struct VelkDualPortParams {
    double dTargetClockUnitInterval; /* s, nominal clock period; > 0 */
    double dClockSettlingTime;       /* s, time a clock crossing must hold (at least 3 samples) */
    int32_t iFilterClock;      /* nonzero: low-pass the clock waveform before its edges are found */
    int32_t iClockIsPLLOutput; /* nonzero: the clock's own edges, no PLL response applied */
    VelkCrossoverType iClockCrossoversToUse; /* rising, falling or both edges of the clock */
    int32_t iMaxDelayIntervals;        /* intervals of delay tried between data and clock; >= 0 */
    uint32_t ulNumClockFiltersToApply; /* entries of psClockFilters */
    VelkClockFilter* psClockFilters;   /* PLL responses; the worst case is reported */
} VelkDualPortParams;

typedef struct VelkClockStats {
    double dMinClockInterval;     /* out: s, shortest clock crossing interval */
    uint32_t ulNumClockIntervals; /* out: clock intervals measured */
    double dMeanClockUI;          /* out: s, mean clock interval */
} VelkClockStats;

/* Full dual-port compliance run. clock and clock_stats are required.
 * Arguments unused to plot_handle go to the eye step as in the general
 * driver. When tj_data is not null (tj_count and tj_handle then required),
 * the kept filtered jitter sequence is handed out on success.
 * Refuses: a null data, clock, results or clock_stats, an empty filter table
 * (Velk_ERR_PARAM_INVALID); non-finite samples, a settling time or target UI
 * that is not positive, iMaxDelayIntervals below 0, a trim outside 0..0.5
 * (Velk_ERR_PARAM_RANGE); a clock with fewer
 * than two crossings or too few intervals left after trim and delay
 * (Velk_ERR_NOT_ENOUGH_UI); and whatever the general driver's steps refuse. */
VELK_API VelkStatus Velk_DUAL_PORT_COMPLIANCE(VelkWaveform* data, VelkWaveform* clock,
                                              VelkWaveform* negative, VelkGenCompParams params,
                                              VelkDualPortParams dual_port, VelkCompData* results,
                                              VelkClockStats* clock_stats, int32_t unused,
                                              uint8_t** sample_bytes, EyeTraceSlot* non_trans,
                                              EyeTraceSlot* trans, VelkEyeHistogram* histogram,
                                              VelkHandle* plot_handle, uint32_t* tj_count,
                                              double** tj_data, VelkHandle* tj_handle);

/* The forwarded clock as a clock with one edge per data UI (or its own
 * crossings when iClockIsPLLOutput). The caller owns *clock_record through
 * *clock_handle on success. Refuses null arguments (Velk_ERR_PARAM_INVALID),
 * non-finite samples, the settings Velk_DUAL_PORT_COMPLIANCE refuses, and a
 * clock with fewer than two crossings (Velk_ERR_NOT_ENOUGH_UI). */
VELK_API VelkStatus Velk_DUAL_PORT_MULTIPLY_CLOCK(
    VelkWaveform* clock, const VelkGenCompParams* params, const VelkDualPortParams* dual_port,
    VelkCrossovers** clock_record, VelkHandle* clock_handle, VelkClockStats* clock_stats);

/* Jitter of the data against the forwarded clock, worst over the filter
 * table and delay cases. data is trimmed in place to the span it shares with
 * the clock; the clock gets back its extent on return. An in/out record pair
 * with a non-zero handle is used as given; a zero one is built and handed to
 * the caller. unused_rate is not read. Refuses as Velk_DUAL_PORT_COMPLIANCE
 * does, and a sample interval that is not positive (Velk_ERR_SAMPLE_INTERVAL). */
VELK_API VelkStatus Velk_DUAL_PORT_FIND_TJ(
    VelkWaveform* data, VelkWaveform* clock, const VelkGenCompParams* params,
    const VelkDualPortParams* dual_port, double unused_rate, VelkCrossovers** crossovers,
    VelkHandle* crossovers_handle, VelkCrossovers** data_clock, VelkHandle* data_clock_handle,
    double** tj_data, VelkHandle* tj_handle, uint32_t* tj_count, VelkCompData* results,
    VelkClockStats* clock_stats);

/* SSC profile of data (P - N when negative is given). Does not reset the
 * results. Refuses a null data or results (Velk_ERR_PARAM_INVALID),
 * non-finite samples, a modulation-rate window whose centre is not positive
 * (Velk_ERR_PARAM_RANGE), and fewer than two crossings or a record shorter
 * than the profile needs (Velk_ERR_NOT_ENOUGH_UI). */
VELK_API VelkStatus Velk_SSC_COMPLIANCE(VelkWaveform* data, VelkWaveform* negative,
                                        VelkGenCompParams params, VelkCompData* results);

#ifdef __cplusplus
}
#endif

#endif
