/* Clock-recovery and noise filters.
 *
 * A response is an array of complex doubles, one per bin k at k x df (the
 * third-order response: (k + 1) x df), in a handle block the caller releases.
 * Variant 1 is the high-pass (the jitter a clock recovery does not track),
 * variant 0 the low-pass. The generators take their frequency arguments as
 * given: a zero corner or a damping of 1 or more in the H3 form yields
 * infinities or NaNs, which callers avoid. Bins 0 gives Velk_ERR_MEMORY (an
 * empty block). Null array or out pointers give Velk_ERR_PARAM_INVALID. */

/* Before the guard: velk.h includes every family header in one order, so that
 * a family's records are complete before a later family uses them, whichever
 * header a translation unit includes first. */
#include "velk/velk.h"

#ifndef VELK_FILTERS_H
#define VELK_FILTERS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The jitter filter's poles-and-zeros table (the parameter block's
 * pdJitterFilterPolesZeros points at ten such doubles), Hz. */
typedef struct VelkPolesZeros {
    double adPoles[5]; /* Hz, poles 1 to 5 (the third-order form reads 1 to 3) */
    double adZeros[5]; /* Hz, zeros 1 to 5 (not read by the generators) */
} VelkPolesZeros;

/* Generators. Each refuses a null out (Velk_ERR_PARAM_INVALID) and bins 0
 * (Velk_ERR_MEMORY); arguments that make the response non-finite are the
 * caller's to avoid (see above). */

/* s^2 / (s^2 + 2 pi A s + (2 pi)^2 B) x (s^2 + 2 g wc s + wc^2) /
 * (s^2 + 2 zeta wc s + wc^2), wc = 2 pi fc. */
VELK_API VelkStatus VelkGENERATE_SRIS_FILTER(double df, uint32_t bins, double fc, double a,
                                             double b, double zeta, double g,
                                             qmx_complex64** response, VelkHandle* handle);
/* The generation-4 form: corner 100 MHz with damping 1/sqrt(2) and a further
 * 4 MHz first-order high-pass; fc and zeta are not read. */
VELK_API VelkStatus VelkGENERATE_SRIS_FILTER_GEN_4(double df, uint32_t bins, double fc, double a,
                                                   double b, double zeta, double g,
                                                   qmx_complex64** response, VelkHandle* handle);
/* Order 0 brick wall (floor in the stop band), 1, 2, 3 (poles 1 to 3 of the
 * ten-value table, which must then be given), others a magnitude law of
 * about 3 x order dB per octave from fc x 2^(1/order). */
VELK_API VelkStatus VelkGENERATE_SIMPLE_FILTER(double df, uint32_t bins, int32_t variant,
                                               VelkFilterOrder order, const double* poles_zeros,
                                               float brick_floor, double fc, float zeta,
                                               qmx_complex64** response, VelkHandle* handle);
VELK_API VelkStatus VelkGENERATE_FIRST_ORDER_FILTER(double df, uint32_t bins, int32_t variant,
                                                    double fc, qmx_complex64** response,
                                                    VelkHandle* handle);
VELK_API VelkStatus VelkGENERATE_SECOND_ORDER_FILTER(double df, uint32_t bins, int32_t variant,
                                                     double fc, double zeta,
                                                     qmx_complex64** response, VelkHandle* handle);
/* Three first-order high-passes at poles 1 to 3; bin k at (k + 1) x df. The
 * two pointers are not read. */
VELK_API VelkStatus VelkGENERATE_THIRD_ORDER_FILTER(double df, uint32_t bins,
                                                    VelkPolesZeros poles_zeros, const void* unused1,
                                                    const void* unused2, qmx_complex64** response,
                                                    VelkHandle* handle);
/* Second-order high-pass on the natural frequency fc / sqrt(1 - zeta^2). */
VELK_API VelkStatus VelkGENERATE_SECOND_ORDER_H3_FILTER(double df, uint32_t bins, double fc,
                                                        float zeta, qmx_complex64** response,
                                                        VelkHandle* handle);
/* (2 zeta wn s + wn^2) / (s^2 + 2 zeta wn s + wn^2) x exp(-j w delay), wn
 * from the 3-dB frequency. */
VELK_API VelkStatus VelkGENERATE_PLL_FILTER_WITH_DELAY(double df, uint32_t bins, double f3db,
                                                       float zeta, float delay,
                                                       qmx_complex64** response,
                                                       VelkHandle* handle);
VELK_API VelkStatus VelkGENERATE_PLL_FILTER(double df, uint32_t bins, double f3db, float zeta,
                                            qmx_complex64** response, VelkHandle* handle);
/* response x exp(-j 2 pi f delay) in a new block. */
VELK_API VelkStatus VelkADD_PLL_FILTER_DELAY(const qmx_complex64* response, double df,
                                             uint32_t bins, float delay, qmx_complex64** delayed,
                                             VelkHandle* handle);
/* Hands out a zeroed block of bins values and Velk_ERR_NOT_IMPLEMENTED;
 * params is not read. The caller frees the block. */
VELK_API VelkStatus64 VelkGENERATE_CLOCK_ANALYSIS_FILTER(double df, uint32_t bins,
                                                         const void* params,
                                                         qmx_complex64** response,
                                                         VelkHandle* handle);
/* The count complex doubles become complex floats packed at the array's
 * start. */
VELK_API VelkStatus64 VelkCONVERT_FC64_FC32_I(uint32_t count, qmx_complex64* values);

/* First-order recursive low-pass of the samples in place. The corner must be
 * above 0 and below half the sample rate (Velk_ERR_PARAM_RANGE); fewer than
 * 2 samples give Velk_ERR_PARAM_INVALID. */
VELK_API VelkStatus64 VelkAPPLY_DATA_NOISE_FILTER_TO_WAVEFORM(VelkWaveform* waveform,
                                                              double corner);
/* As the noise filter, on a clock record; refuses as it does. */
VELK_API VelkStatus64 VelkAPPLY_CLOCK_FILTER_TO_WAVEFORM(VelkWaveform* waveform, double corner);

/* The first- (order 1) or second-order (order 2) response applied through a
 * real transform of the whole record, into a new waveform. Refuses null
 * records or outs (Velk_ERR_PARAM_INVALID); non-finite samples, no samples, a
 * sample interval, corner or (order 2) damping that is not positive, another
 * order (Velk_ERR_PARAM_RANGE); a record of 2^31 samples or more
 * (Velk_ERR_MEMORY). The first-order form refuses the same. */
VELK_API VelkStatus VelkAPPLY_SIMPLE_FILTER_TO_WAVEFORM(const VelkWaveform* waveform, int32_t order,
                                                        double fc, double zeta, int32_t variant,
                                                        VelkWaveform** filtered,
                                                        VelkHandle* handle);
VELK_API VelkStatus VelkAPPLY_FIRST_ORDER_FILTER_TO_WAVEFORM(const VelkWaveform* waveform,
                                                             double fc, int32_t variant,
                                                             VelkWaveform** filtered,
                                                             VelkHandle* handle);

/* 20 log10 |X[k]| / n for the (n + 1) / 2 bins of samples start..end.
 * Refuses null records or outs (Velk_ERR_PARAM_INVALID); non-finite samples,
 * end past the record or start after end (Velk_ERR_PARAM_RANGE). */
VELK_API VelkStatus Velk_DFT_OF_WAVEFORM_IN_DB(const VelkWaveform* waveform, uint32_t start,
                                               uint32_t end, uint32_t* count, float** decibels,
                                               VelkHandle* handle);

/* Flattens the spread-spectrum clocking line (30 to 35 kHz) and its odd
 * harmonics up to the 21st in a full spectrum of length bins, then rebuilds
 * the upper half as the mirror of the lower. Refuses a null spectrum
 * (Velk_ERR_PARAM_INVALID). */
VELK_API VelkStatus Velk_SSC_SQUELCH(qmx_complex64* spectrum, uint32_t length, double df);

#ifdef __cplusplus
}
#endif

#endif
