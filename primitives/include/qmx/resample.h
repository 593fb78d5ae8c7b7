/* Fixed-ratio polyphase resampler: a bank of Kaiser-windowed sinc filters
 * changes the rate of a float signal by outRate/inRate. */
#ifndef QMX_RESAMPLE_H
#define QMX_RESAMPLE_H

#include "qmx/core.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qmx_resampler qmx_resampler;

/* Creates a resampler for outRate/inRate (the pair is reduced), filterLen
 * taps rounded up to a multiple of 4, roll-off in (0, 1] (the pass band edge
 * as a fraction of the lower rate's Nyquist frequency), Kaiser alpha >= 1.
 * hint 2 keeps the dot products in double, others round them to float.
 * Up to 4096 phases (reduced outRate) the object holds a per-phase bank;
 * above that, or when the input advance per output exceeds 16 bits, it holds
 * only the prototype (a size set by filterLen alone, at most 1024 then) and
 * each output's taps are interpolated at their exact phase.
 * -8 out null; -6 a rate or filterLen below 1; -5 roll-off or alpha out of
 * range, or an object too large; -9 no memory. *out is written only on
 * success. */
QMX_API qmx_status qmx_resampler_create(qmx_resampler** out, int inRate, int outRate, int filterLen,
                                        float rollOff, float alpha, int hint);

/* Resamples src[0 .. len-1] from the input position *time (in input
 * samples, 0 <= *time < 2^31); samples outside the block count as zero.
 * Writes *outLen outputs, each times norm, and advances *time by
 * *outLen * inRate/outRate. From time 0, *outLen = ceil(len * up / down);
 * dst must have room for that many (one more when *time has a fraction).
 * -8 a null argument; -6 len < 1; -5 a negative, NaN or too large *time or
 * more than INT32_MAX outputs. */
QMX_API qmx_status qmx_resample_f32(const qmx_resampler* state, const float* src, int len,
                                    float* dst, float norm, double* time, int* outLen);

/* -8 for null. */
QMX_API qmx_status qmx_resampler_destroy(qmx_resampler* state);

#ifdef __cplusplus
}
#endif

#endif
