/* Phase jitter, spectral jitter separation, jitter distributions and the
 * dual-Dirac fit.
 *
 * Jitter sequences are doubles in seconds, one value per clock edge, spaced
 * one unit interval apart. Spectra are half spectra of real sequences
 * (N / 2 + 1 bins). Arrays handed out are handle blocks the caller releases
 * with Velk_HANDLE_FREE; on an error nothing is handed out and nothing stays
 * allocated. Null record, array or out pointers give Velk_ERR_PARAM_INVALID. */

/* Before the guard: velk.h includes every family header in one order, so that
 * a family's records are complete before a later family uses them, whichever
 * header a translation unit includes first. */
#include "velk/velk.h"

#ifndef VELK_JITTER_H
#define VELK_JITTER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Filter order that selects the SRIS response in the separation. */
#define VELK_SRIS_FILTER_ORDER 10

/* Time interval error of every edge of a clock against an ideal clock whose
 * period is measured (ePhaseErrorIntervalType: mean interval or
 * least-squares slope), mean removed. results (dMeanUI) and out_ui may be
 * null. Refuses a clock with fewer than 2 edges or a time that is not
 * finite (Velk_ERR_PARAM_RANGE). */
VELK_API VelkStatus Velk_FIND_PHASE_JITTER(const VelkCrossovers* clock,
                                           const VelkGenCompParams* params, VelkCompData* results,
                                           double* out_ui, double* mean_offset, double** jitter,
                                           uint32_t* count, VelkHandle* handle);
/* Data edge minus recovered clock edge (psDFEFilterParams->psDFEClock) for
 * the paired edges, mean not removed. A clock that never comes within half
 * of dTargetUI of a data edge gives Velk_ERR_COMPUTATION with a context. */
VELK_API VelkStatus Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK(
    const VelkCrossovers* data, const VelkGenCompParams* params, VelkCompData* results,
    double* out_ui, double* mean, double** jitter, uint32_t* count, VelkHandle* handle);
VELK_API VelkStatus Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK_TD_CDR_SSC(
    const VelkCrossovers* data, double unit_interval, const VelkCrossovers* recovered,
    VelkCompData* results, double* out_ui, double** jitter, uint32_t* count, VelkHandle* handle);

/* Least-squares line through points start..end of x and y (n values each).
 * quality: 1 - (1 - r^2) (n - 1) / (n - d - 1), d the window length; NaN when
 * n - d - 1 is 0, 1 when y has no spread. Fewer than 2 points, a window past
 * n or x without spread: Velk_ERR_PARAM_INVALID, nothing written. */
VELK_API VelkStatus Velk_Find_Linear_Fit(const double* x, const double* y, uint32_t n,
                                         uint32_t start, uint32_t end, double* slope,
                                         double* intercept, double* quality);

/* Clock-recovery filtering of a jitter sequence and its random part: the
 * filtered sequence (when filter is given) and the sequence whose
 * spectral lines are limited to the noise floor (when noise_floor is given,
 * else null, 0, 0.0, 0). params may be null (no SSC). A response that is not
 * finite everywhere (a zero corner) gives Velk_ERR_PARAM_RANGE. */
VELK_API VelkStatus VelkAPPLY_CDR_FIND_SEPARATION(
    const double* sequence, uint32_t count, double dt, uint32_t unused, VelkFilterOrder order,
    double brick_floor, const VelkSrisFilterParams* filter, const double* poles_zeros,
    double** filtered, uint32_t* filtered_count, double* filtered_dt, VelkHandle* filtered_handle,
    const VelkNoiseFloorAlgParams* noise_floor, double** random, uint32_t* random_count,
    double* random_dt, VelkHandle* random_handle, VelkJitterSpectrumBlock* display,
    const VelkGenCompParams* params);

/* Per-bin noise floor: median + num_sd x standard deviation of each band's
 * magnitudes (optionally trimmed at mult_ignore x median). A one-bin band
 * takes the floor of the nearest band of two or more bins, the previous one
 * first, else its own magnitude. *floor null asks for a new block. Refuses
 * bins 0 (Velk_ERR_PARAM_RANGE). */
VELK_API VelkStatus VelkFIND_NOISE_FLOOR(const qmx_complex64* spectrum, uint32_t bins, float num_sd,
                                         float mult_ignore, double cutoff1, double cutoff2,
                                         double range1, double range2, double range3, double dt,
                                         double** floor, VelkHandle* handle);
/* Bins above the floor (bin 0 excepted) scaled to magnitude floor - offset,
 * phase kept. *result null asks for a new block. Refuses bins 0
 * (Velk_ERR_PARAM_RANGE). */
VELK_API VelkStatus VelkFIND_SPIKES_ABOVE_NOISE_FLOOR(const qmx_complex64* spectrum,
                                                      const double* floor, uint32_t bins,
                                                      double offset, qmx_complex64** result,
                                                      VelkHandle* handle);
/* Fills the display block with |X[k]| / bins of the given spectra and their
 * extremes over bins 2 to the end. The block's previous arrays are replaced
 * (released only for the library's own block); on failure it is cleared.
 * Refuses a null block (Velk_ERR_PARAM_INVALID). */
VELK_API VelkStatus Velk_PHASE_JITTER_DISPLAY(int32_t kind, uint32_t bins,
                                              const qmx_complex64* spectrum1,
                                              const qmx_complex64* spectrum2, double df,
                                              uint32_t bins3, const qmx_complex64* spectrum3,
                                              double df3, VelkJitterSpectrumBlock* block);
/* The sequence through the SRIS response, a low-pass at 8.5 GHz and a
 * high-pass at 10 MHz. Without filter parameters nothing is handed out.
 * Refuses what the separation above refuses. */
VELK_API VelkStatus VelkAPPLY_CLEANUP_FILTER(
    const double* sequence, uint32_t count, double dt, int32_t unused1, int32_t unused2,
    double brick_floor, const VelkSrisFilterParams* filter, const double* poles_zeros, double** out,
    uint32_t* out_count, double* out_dt, VelkHandle* handle, int32_t unused3, int32_t unused4,
    int32_t unused5, int32_t unused6, int32_t unused7, VelkJitterSpectrumBlock* display);
/* Positive values of values[start..end] from the block's front, negative ones
 * from its back downwards; zeros are shared out between the two lists.
 * Refuses fewer than two values (Velk_ERR_PARAM_INVALID). */
VELK_API VelkStatus VelkFIND_POSITIVE_AND_NEGATIVE_VALUES(const double* values, uint32_t start,
                                                          uint32_t end, uint32_t* positive_count,
                                                          double** positive,
                                                          uint32_t* negative_count,
                                                          double** negative, VelkHandle* handle);

/* Jitter step of the compliance drivers: separation of the phase jitter
 * (spacing results->dMeanUI), peak-to-peak, Rj, the dual-Dirac fit, margins
 * and kept sets. The filtered sequence is handed out when filtered is not
 * null. waveform and clock are read on the base road only (the clock from
 * psBaseCompData). Refuses a null results (Velk_ERR_PARAM_INVALID), settings
 * out of range (Velk_ERR_PARAM_RANGE, naming them), too short a sequence
 * (Velk_ERR_NOT_ENOUGH_UI), and what the separation and fit refuse. */
VELK_API VelkStatus Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(
    const VelkWaveform* waveform, const VelkCrossovers* clock, const double* phase_jitter,
    uint32_t count, VelkGenCompParams params, VelkCompData* results, uint32_t* out_count,
    double** filtered, VelkHandle* handle);

/* Dual-Dirac fit of values[trim .. count - trim - 1]: *rj 0 asks for an
 * estimate from the tails (ulNumPointsToUseInRjFit + 1 points), which is
 * written back. quality may be null. Refuses a trim that leaves no values,
 * a given Rj that is negative or not finite (Velk_ERR_PARAM_RANGE), and
 * values that fill no histogram bin (Velk_ERR_MEMORY). */
VELK_API VelkStatus VelkFIT_DUAL_DIRAC(const double* values, uint32_t count, uint32_t trim,
                                       VelkGenCompParams params, double* rj, double* quality,
                                       VelkCompData* results, double* dj, double* tj);
/* Histogram of n values in bins of bin_width from the minimum, ends with
 * fewer than min_samples values left out, normalised; cumulative arrays from
 * the right and the left (each may be null). Refuses n 0
 * (Velk_ERR_PARAM_RANGE) and values all equal (no bins: Velk_ERR_MEMORY). */
VELK_API VelkStatus VelkCREATE_PDF_CDF(const double* values, uint32_t n, double bin_width,
                                       uint32_t min_samples, double* start, uint32_t* kept_bins,
                                       double** pdf, double** cdf_right, double** cdf_left,
                                       VelkHandle* handle);
/* Q = sqrt(2) erfinv(1 - 2c) of each given cumulative array, in one block.
 * Refuses a null handle (Velk_ERR_PARAM_INVALID). */
VELK_API VelkStatus VelkCREATE_QSCALE_FROM_CDF(const double* cdf_a, const double* cdf_b,
                                               double bin_width, double start, uint32_t count,
                                               double** q_a, double** q_b, VelkHandle* handle);
/* Tail line of *count Q values at x0 + i bin_width: slope given (intercept
 * from the last d points) or searched (slope 0); its x at target_q. Refuses
 * null pointers, fewer than 2 values or a bin width that is not positive
 * (Velk_ERR_PARAM_INVALID). */
VELK_API VelkStatus VelkFIT_CDF(const uint32_t* count, const double* q, double bin_width, double x0,
                                double slope, double target_q, uint32_t points, double* x_at_target,
                                double* out_slope, double* out_intercept);

#ifdef __cplusplus
}
#endif

#endif
