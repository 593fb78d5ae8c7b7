/* Common-mode, level and edge-time measurements: the DC and AC common mode
 * of a captured pair, the steady and peak levels of a de-emphasised signal,
 * rise and fall times per crossover, and the derating of the crossovers that
 * follow a run of equal bits. Range checks come first and give
 * Velk_ERR_PARAM_RANGE without touching any output. */

/* Before the guard: velk.h includes every family header in one order, so that
 * a family's records are complete before a later family uses them, whichever
 * header a translation unit includes first. */
#include "velk/velk.h"

#ifndef VELK_LEVELS_H
#define VELK_LEVELS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelkVoltageLevels {
    float fPeakHigh;  /* high level of a bit that follows a transition */
    float fPeakLow;   /* its low counterpart */
    float fLevelHigh; /* steady high level inside a run */
    float fLevelLow;  /* steady low level */
} VelkVoltageLevels;

/* Minimum, maximum and mean of samples start..end (inclusive). Refuses null
 * pointers, a range outside the samples and non-finite samples
 * (Velk_ERR_PARAM_RANGE). */
VELK_API VelkStatus Velk_DC_COMMON_MODE(uint32_t count, const float* samples, uint32_t start,
                                        uint32_t end, double* maximum, double* minimum,
                                        double* mean);
/* Peak-to-peak of the mean-free common mode inside [band_low, band_high]
 * (first-order high-pass and low-pass) and below low_pass (first-order
 * low-pass), over the stretch whose ends meet, less trim x n samples at
 * each end. count >= 2, trim in [0, 0.5), stretch >= 2 samples. The low-pass
 * value is written as soon as it is known. Refuses null pointers, settings
 * outside those ranges or corners that are not positive, and non-finite
 * samples (Velk_ERR_PARAM_RANGE). */
VELK_API VelkStatus Velk_AC_COMMON_MODE_VOLTAGE(const float* samples, uint32_t count, float trim,
                                                double band_low, double band_high, double low_pass,
                                                double sample_interval, double* band_peak_to_peak,
                                                double* low_pass_peak_to_peak);
/* Steady levels from the flat windows of length 2 ceil(T / dt) - 2 samples,
 * peak levels from the local extremes beyond 1.3 x the steady levels.
 * T must exceed dt; Velk_ERR_PATTERN when a sign has no flat window. */
VELK_API VelkStatus Velk_FIND_AVE_VOLTAGE_LEVELS(const VelkWaveform* waveform, uint32_t start,
                                                 uint32_t end, double window_time,
                                                 VelkVoltageLevels* levels);
/* |(b - a) x swing / slope| per crossover start..end; a block of n doubles. */
VELK_API VelkStatus Velk_FIND_RISE_FALL_TIMES_SLOPE(const VelkCrossovers* crossovers,
                                                    const double* slopes, uint32_t start,
                                                    uint32_t end, const VelkVoltageLevels* levels,
                                                    float a, float b, uint32_t* n, double** times,
                                                    VelkHandle* handle);
/* The same measured along the samples; an edge whose threshold is not
 * crossed inside the record, or whose bracketing samples are equal, is NaN. */
VELK_API VelkStatus Velk_FIND_RISE_FALL_TIMES_WAVEFORM(const VelkCrossovers* crossovers,
                                                       const VelkWaveform* waveform, uint32_t start,
                                                       uint32_t end,
                                                       const VelkVoltageLevels* levels, float a,
                                                       float b, uint32_t* n, double** times,
                                                       VelkHandle* handle);
/* Moves the long-run crossovers start+1..end later by
 * (A - S) avg / (2 (A + S)); no shift when no crossover of the range is a
 * transition one. */
VELK_API VelkStatus Velk_DERATE_DEMPHASIS_JITTER(VelkCrossovers* crossovers, const double* values,
                                                 uint32_t start, uint32_t end,
                                                 const VelkVoltageLevels* levels);

#ifdef __cplusplus
}
#endif

#endif
