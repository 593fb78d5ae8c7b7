/* Low-frequency burst tests (LFPS and PWM): the parameter record that the
 * program fills and the test writes back into, and the results record. */
#ifndef VELK_LOWFREQ_H
#define VELK_LOWFREQ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELK_LF_MAX_BURSTS 5

typedef struct LfData {
    int32_t iMode;                 /* 1 LFPS, 2 PWM */
    int32_t iBurstsRequested;      /* at most VELK_LF_MAX_BURSTS */
    int32_t iBurstsFound;          /* out */
    int32_t iPolarity;             /* out: 1 rising, 0 falling */
    int32_t iPolaritySampleOffset; /* >= 1 */
    int32_t iEdgeSearchSamples;    /* >= 1 */
    int32_t iUseTransmitRatio;     /* PWM: transmit ratio, else minor duration */
    int32_t iMinBits;              /* PWM */
    int32_t iMaxBitsAveraged;      /* PWM, >= iMinBits */
    int32_t iBoundsType;           /* LFPS detection: 0 magnitude, 1 negated, 2 value */
    int32_t iConfirmSamples;
    int32_t aiBurstBounds[2 * VELK_LF_MAX_BURSTS]; /* out: start, end sample per burst */
    float fThreshold;                              /* V, in (0, 5) */
    float fTrimStart;                              /* s, >= 0 */
    float fTrimEnd;                                /* s, >= 0 */
    float fLowFraction;                            /* 0..1 */
    float fHighFraction;                           /* 0..1 */
    double dAveragePeriod;                         /* out, s */
    double dIdleTime;                              /* LFPS, s, >= 0 */
    double dUnitInterval;                          /* s */
    double dSpare1;                                /* not read by the library */
    double dSpare2;                                /* not read by the library */
} LfData;

/* Pairs are the minimum, then the maximum over every period or bit of every
 * burst measured. Seconds and volts. */
typedef struct LfResults {
    int32_t iOverallResult; /* set by the program's results view: 1 pass, 0 fail,
                               -1 common mode not tested */
    double dRiseTime;
    double dFallTime;
    double dPeriodMin, dPeriodMax;
    double dVppMin, dVppMax;             /* LFPS */
    double dAmplitudeMin, dAmplitudeMax; /* PWM */
    double dBurstTimeMin, dBurstTimeMax; /* LFPS */
    double dRepeatTimeMin, dRepeatTimeMax;
    double dDutyCycleMin, dDutyCycleMax;           /* LFPS, % */
    double dCommonModePkPk;                        /* LFPS, with a common-mode waveform */
    double dBitDurationTolMin, dBitDurationTolMax; /* PWM */
    double dTransmitRatioMin, dTransmitRatioMax;   /* PWM */
    double dMinorDurationMin, dMinorDurationMax;   /* PWM */
    double dDiffDCMin, dDiffDCMax;                 /* PWM */
    double dPrepareTimeMin, dPrepareTimeMax;       /* PWM */
} LfResults;

#ifdef __cplusplus
}
#endif

#endif
