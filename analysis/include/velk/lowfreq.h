/* Low-frequency burst tests: USB LFPS bursts (mode 1) and MIPI PWM bursts
 * (mode 2). Velk_LF_TEST finds the bursts, trims their ends, finds the
 * crossings inside each burst and runs the per-burst measurements, each of
 * which is an export of its own.
 *
 * Sample indices are indices of the waveform's valid samples; times are
 * seconds from its first valid sample. A complete period (LFPS) or bit (PWM)
 * is a pair of successive crossing intervals: a burst with n crossings holds
 * floor((n - 1) / 2) of them. Every per-burst measurement takes the burst
 * number: burst 0 sets its outputs, later bursts lower the minimum and raise
 * the maximum. A burst without a complete period leaves the per-period
 * outputs as they are. Null pointers, a negative burst number and values
 * outside the documented ranges give Velk_ERR_PARAM_RANGE. */

/* Before the guard: velk.h includes every family header in one order, so that
 * a family's records are complete before a later family uses them, whichever
 * header a translation unit includes first. */
#include "velk/velk.h"

#ifndef VELK_LOWFREQ_H
#define VELK_LOWFREQ_H

#ifdef __cplusplus
extern "C" {
#endif

/* Test settings, filled by the program; "out" fields are written back. */
typedef struct LfData {
    int32_t iMode;                 /* 1 LFPS, 2 PWM */
    int32_t iBurstsRequested;      /* 1..5 */
    int32_t iBurstsFound;          /* out */
    int32_t iPolarity;             /* out: first transition of the last burst, 1 rising */
    int32_t iPolaritySampleOffset; /* >= 1 */
    int32_t iEdgeSearchSamples;    /* >= 1 */
    int32_t iUseTransmitRatio;     /* PWM: nonzero transmit ratio, 0 minor duration */
    int32_t iMinBits;              /* PWM */
    int32_t iMaxBitsAveraged;      /* PWM, >= iMinBits */
    int32_t iBoundsType;           /* LFPS detection: 0 magnitude, 1 negated, 2 value */
    int32_t iConfirmSamples;
    int32_t aiBurstBounds[10]; /* out: start, end sample index of up to 5 bursts */
    float fThreshold;          /* V, (0, 5) */
    float fTrimStart;          /* s, >= 0 */
    float fTrimEnd;            /* s, >= 0 */
    float fLowFraction;        /* 0..1 */
    float fHighFraction;       /* 0..1 */
    double dAveragePeriod;     /* out, s */
    double dIdleTime;          /* s, >= 0 */
    double dUnitInterval;      /* s, for the crossing search */
    double dSpare1;            /* not read by the library */
    double dSpare2;            /* not read by the library */
} LfData;

/* Results: every pair is minimum then maximum over all periods or bits of
 * all bursts measured; seconds, volts. */
typedef struct LfResults {
    int32_t iOverallResult;    /* written by the program's results view only */
    double dRiseTime;          /* s, largest rise time */
    double dFallTime;          /* s, largest fall time */
    double dPeriodMin;         /* s, LFPS period */
    double dPeriodMax;         /* s */
    double dVppMin;            /* V, peak-to-peak over a period */
    double dVppMax;            /* V */
    double dAmplitudeMin;      /* V, smaller of |low| and high over a period */
    double dAmplitudeMax;      /* V, larger of |low| and high over a period */
    double dBurstTimeMin;      /* s, burst length (its bounds, untrimmed) */
    double dBurstTimeMax;      /* s */
    double dRepeatTimeMin;     /* s, burst start to the next burst's start */
    double dRepeatTimeMax;     /* s */
    double dDutyCycleMin;      /* percent of the period at the high level */
    double dDutyCycleMax;      /* percent */
    double dCommonModePkPk;    /* V, largest common-mode peak-to-peak over the bursts */
    double dBitDurationTolMin; /* PWM: bit duration / the burst's mean bit duration, ratio */
    double dBitDurationTolMax; /* ratio */
    double dTransmitRatioMin;  /* PWM: longer / shorter part of a bit, ratio */
    double dTransmitRatioMax;  /* ratio */
    double dMinorDurationMin;  /* PWM: s, shorter part of a bit */
    double dMinorDurationMax;  /* s */
    double dDiffDCMin;         /* PWM: V, stall and prepare levels */
    double dDiffDCMax;         /* V */
    double dPrepareTimeMin;    /* PWM: s, prepare length */
    double dPrepareTimeMax;    /* s */
} LfResults;

/* The whole test. common_mode may be null (no common-mode figure); it is a
 * record of the common-mode samples (P + N) / 2 of the captured pair.
 * Velk_ERR_FILE_READ for a null waveform, data or results;
 * Velk_ERR_PARAM_RANGE, before anything is written, for iBurstsRequested
 * outside 1..5 or iMode other than 1 or 2. Velk_WARN_LF_BURSTS when fewer
 * bursts than requested were found and everything else succeeded. */
VELK_API VelkStatus Velk_LF_TEST(const VelkWaveform* waveform, const VelkWaveform* common_mode,
                                 LfData* data, LfResults* results);

/* LFPS bursts: a burst starts at the first sample whose detection value
 * (type 0 |s|, 1 -s, 2 s) exceeds the threshold and ends at its last sample
 * whose magnitude is at or above it, once trunc(idle_time / dt) + 1 samples
 * below it have followed. *bounds: a block of 2 x requested indices (start,
 * end per burst found). Velk_ERR_COMPUTATION for a burst that does not end. */
VELK_API VelkStatus Velk_LF_BURST_BOUNDS(const VelkWaveform* waveform, int32_t bursts_requested,
                                         int32_t type, float threshold, double idle_time,
                                         int32_t* bursts_found, int32_t** bounds,
                                         VelkHandle* handle);
/* PWM bursts: from the end of a prepare level (1 us above the threshold) to
 * the sample where 1 us of samples beyond the threshold in magnitude has been
 * seen. type and idle_time are checked only. */
VELK_API VelkStatus Velk_LF_BURST_BOUNDS_PWM(const VelkWaveform* waveform, int32_t bursts_requested,
                                             int32_t type, float threshold, double idle_time,
                                             int32_t* bursts_found, int32_t** bounds,
                                             VelkHandle* handle);
/* start + trunc(trim_start / dt), end - trunc(trim_end / dt) per burst. */
VELK_API VelkStatus Velk_LF_TRIM_BOUNDS(int32_t burst_count, double sample_interval,
                                        float trim_start, float trim_end, const int32_t* bounds,
                                        int32_t** trimmed, VelkHandle* handle);
/* PWM: stall start, prepare start and prepare end (s) per burst, found by
 * walking back from each burst's start; 0 where a boundary is not found. */
VELK_API VelkStatus Velk_STALL_PREPARE_BOUNDS(const VelkWaveform* waveform, int32_t burst_count,
                                              int32_t search_offset, const int32_t* bounds,
                                              double** stall_prepare, VelkHandle* handle);
/* Polarity from the sample `offset` samples after the first crossing: 1 when
 * above 0, 0 when below. Velk_ERR_COMPUTATION when it is exactly 0 or lies
 * beyond the record. */
VELK_API VelkStatus Velk_LF_INITIAL_RISE_FALL(const VelkWaveform* waveform,
                                              const VelkCrossovers* crossovers, int32_t offset,
                                              int32_t* polarity);
VELK_API VelkStatus Velk_LF_PERIOD(int32_t burst, const VelkCrossovers* crossovers,
                                   const double* intervals, double* mean_period, double* minimum,
                                   double* maximum);
VELK_API VelkStatus Velk_LF_VOLTAGE_PP(int32_t burst, const VelkWaveform* waveform,
                                       const int32_t* trimmed_bounds,
                                       const VelkCrossovers* crossovers, double* minimum,
                                       double* maximum);
/* low = smallest and high = largest of |minimum| and maximum of every period. */
VELK_API VelkStatus Velk_LF_AMPLITUDE(int32_t burst, const VelkWaveform* waveform,
                                      const int32_t* trimmed_bounds,
                                      const VelkCrossovers* crossovers, double* minimum,
                                      double* maximum);
/* Largest rise and fall times of crossings 1..n-2. levels: {high, low}, or
 * null to measure them between level_start and level_end of each interval.
 * An edge whose reference level is not reached inside the search or the
 * record gives no time. */
VELK_API VelkStatus Velk_LF_RISE_FALL_TIME(const VelkWaveform* waveform, int32_t burst,
                                           const VelkCrossovers* crossovers, int32_t polarity,
                                           int32_t search_samples, float low_fraction,
                                           float high_fraction, float level_start, float level_end,
                                           const float* levels, double* rise, double* fall);
VELK_API VelkStatus Velk_LF_BURST_TIME(int32_t burst, double sample_interval, const int32_t* bounds,
                                       double* minimum, double* maximum);
/* Needs the bounds of burst + 1. */
VELK_API VelkStatus Velk_LF_REPEAT_TIME(int32_t burst, double sample_interval,
                                        const int32_t* bounds, double* minimum, double* maximum);
/* Peak-to-peak of the common-mode samples first..last, clipped to the
 * record; the largest over bursts. */
VELK_API VelkStatus Velk_LF_COMMON_MODE(int32_t burst, const VelkWaveform* const* common_mode,
                                        uint32_t first, uint32_t last, double* peak_to_peak);
VELK_API VelkStatus Velk_LF_DUTY_CYCLE(int32_t burst, const VelkCrossovers* crossovers,
                                       const double* intervals, int32_t polarity, double* minimum,
                                       double* maximum);
VELK_API VelkStatus Velk_LF_PREPARE_TIME(int32_t burst, const double* stall_prepare,
                                         double* minimum, double* maximum);
/* Velk_ERR_COMPUTATION when the burst holds fewer complete bits than min_bits. */
VELK_API VelkStatus Velk_LF_BIT_DURATION_TOLERANCE(int32_t burst, int32_t min_bits,
                                                   int32_t bits_averaged,
                                                   const VelkCrossovers* crossovers,
                                                   const double* intervals, double* minimum,
                                                   double* maximum);
VELK_API VelkStatus Velk_LF_TRANSMIT_RATIO(int32_t burst, const VelkCrossovers* crossovers,
                                           const double* intervals, double* minimum,
                                           double* maximum);
VELK_API VelkStatus Velk_LF_MINOR_DURATION(int32_t burst, const VelkCrossovers* crossovers,
                                           const double* intervals, double* minimum,
                                           double* maximum);
VELK_API VelkStatus Velk_LF_DIFF_DC(int32_t burst, const VelkWaveform* waveform,
                                    const double* stall_prepare, double start_guard,
                                    double end_guard, float* prepare_level, float* stall_level,
                                    double* minimum, double* maximum);

#ifdef __cplusplus
}
#endif

#endif
