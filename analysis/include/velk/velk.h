/* Waveform analysis library: statuses, handles, the waveform record, the
 * parameter and results blocks with the records they hold, and the general
 * entry points; the records and entry points of one family are in that
 * family's header, each included at the end.
 *
 * One definition shared by the library, the program and (for the leading
 * fields of the waveform record) the eye library. Field order is part of the
 * interface; padding follows the compiler's natural alignment on both sides.
 *
 * Units unless a comment says otherwise: seconds, volts, hertz, eye positions
 * in unit intervals (UI). Every export returns a VelkStatus (0 success, error
 * when (status & 0xA0000000) == 0xA0000000) and hands arrays out as a
 * (pointer, VelkHandle) pair that the caller releases with Velk_HANDLE_FREE.
 *
 * Non-finite samples: an export that transforms or summarises the samples of
 * a waveform record (or of a sample array standing for one) refuses a record
 * holding an infinity or a NaN with Velk_ERR_PARAM_RANGE, its message naming
 * the first such sample's index; it never returns figures or samples made
 * from one. The readers keep their own rules for invalid samples, and the
 * array services (minimum, mean, median, transforms of plain arrays) keep
 * those stated beside them. */
#ifndef VELK_VELK_H
#define VELK_VELK_H

#include <stdint.h>

#include "qmx/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the library's exports; everything else is built hidden. */
#define VELK_API __attribute__((visibility("default")))

/* ---------------------------------------------------------------- status */

typedef uint32_t VelkStatus;

#define Velk_SUCCESS               ((VelkStatus)0x00000000u)
#define Velk_WARN_CROSSOVER_MEMORY ((VelkStatus)0x20000000u)
#define Velk_WARN_LF_BURSTS        ((VelkStatus)0x20000001u)
#define Velk_ERR_MEMORY            ((VelkStatus)0xA0020000u)
#define Velk_ERR_HANDLES           ((VelkStatus)0xA0020001u)
#define Velk_ERR_NOT_IMPLEMENTED   ((VelkStatus)0xA0000000u)
#define Velk_ERR_FILE_EOF          ((VelkStatus)0xA0000001u)
#define Velk_ERR_FILE_READ         ((VelkStatus)0xA0000002u)
#define Velk_ERR_SAMPLE_INTERVAL   ((VelkStatus)0xA0000003u)
#define Velk_ERR_WAVEFORM_COUNT    ((VelkStatus)0xA0000004u)
#define Velk_ERR_PARAM_RANGE       ((VelkStatus)0xA0000005u)
#define Velk_ERR_PARAM_INVALID     ((VelkStatus)0xA0000006u)
#define Velk_ERR_FFT_DESCRIPTOR    ((VelkStatus)0xA0000007u)
#define Velk_ERR_FFT_COMPUTE       ((VelkStatus)0xA0000008u)
#define Velk_ERR_COMPUTATION       ((VelkStatus)0xA0000009u)
#define Velk_ERR_INTERVAL          ((VelkStatus)0xA000000Au)
#define Velk_ERR_NOT_ENOUGH_UI     ((VelkStatus)0xA000000Bu)
#define Velk_ERR_PATTERN           ((VelkStatus)0xA000000Cu)
#define Velk_ERR_TD_CDR_UI         ((VelkStatus)0xA000000Du)
#define Velk_ERR_CLOCK_RECOVERY    ((VelkStatus)0xA000000Eu)
#define Velk_ERR_DFE_INTERVAL      ((VelkStatus)0xA000000Fu)

#define VELK_STATUS_IS_ERROR(s) (((s)&0xA0000000u) == 0xA0000000u)

/* Returned by a few exports: the low 32 bits are the VelkStatus, the high
 * word is 0. Callers test the low word only. */
typedef uint64_t VelkStatus64;

/* --------------------------------------------------------------- handles */

/* 1-based slot of the library's block table (1..1280); 0 means no block. */
typedef int32_t VelkHandle;
#define VELK_HANDLE_COUNT 1280

/* -------------------------------------------------------------- waveform */

/* One handle block: this header, then the stored float samples (leading
 * invalid, valid, trailing invalid). pfData points at the first valid one;
 * the stored array begins at pfData - ulLeadingInvalid. The eye library's
 * BrellixWaveform repeats the first three fields. */
typedef struct VelkWaveform {
    uint32_t ulNumSamples;      /* valid samples */
    double dSampleInterval;     /* s */
    float* pfData;              /* first valid sample */
    uint32_t ulLeadingInvalid;  /* stored samples before the valid run */
    uint32_t ulTrailingInvalid; /* stored samples after it */
} VelkWaveform;

/* ---------------------------------------------------------- enumerations */

typedef int32_t VelkInterpMethod;
enum { Velk_INTERP_LINEAR = 0, Velk_INTERP_SINC = 1, Velk_INTERP_POLY = 2, Velk_INTERP_NONE = 3 };

typedef int32_t VelkFilterOrder;
enum {
    BRICK_WALL = 0,
    FIRST_ORDER = 1,
    SECOND_ORDER = 2,
    THIRD_ORDER = 3,
    FOURTH_ORDER = 4,
    FIFTH_ORDER = 5,
    SIXTH_ORDER = 6,
    SEVENTH_ORDER = 7
};

/* Bit set: 1 rising, 2 falling, 4 de-emphasis, 8 virtual, 16 two-part. Only
 * the named values are valid settings. */
typedef int32_t VelkCrossoverType;
enum {
    Velk_CROSSOVERS_ALL = 0,
    Velk_CROSSOVERS_RISING = 1,
    Velk_CROSSOVERS_FALLING = 2,
    Velk_CROSSOVERS_RISE_FALL = 3,
    Velk_CROSSOVER_2PART_RISING = 17,
    Velk_CROSSOVER_2PART_FALLING = 18,
    Velk_CROSSOVER_2PART_RISE_FALL = 19
};

typedef int32_t VelkPatChkResult;
enum { PATCHK_OK = 0, PATCHK_ZERO = 1, PATCHK_RATIO = 2, PATCHK_RATIO_ZERO = 3 };

typedef int32_t VelkOptValue;
enum { OPT_EYE_WIDTH = 0, OPT_EYE_HEIGHT = 1, OPT_EYE_AREA = 2, OPT_EYE_RATIO = 3 };

typedef int32_t VelkPhaseErrorIntervalType;
enum { Velk_PHASE_ERROR_MEAN = 0, Velk_PHASE_ERROR_LEAST_SQUARES = 1 };

typedef int32_t VelkVoltageMarginType;
enum { Velk_CENTER_MIN = 0, Velk_RANGE_MAX = 1 };

/* -------------------------------------------------------- pattern decode */

typedef struct VelkPatternDecode {
    uint8_t ucDecodeEnable; /* in: 1 decodes the compliance pattern */
    uint8_t ucPreset;       /* out: 0xFF when no pattern start was found */
    uint8_t ucLane;         /* out: 0xFF when no pattern start was found */
    uint8_t ucPacketCount;  /* in: packets wanted; out: packets delivered */
    uint8_t* pucPacketData; /* out: 16 bytes per packet */
    VelkHandle hPacketData; /* out: owned by the record's owner */
} VelkPatternDecode;

/* -------------------------------------------------- parameter sub-records */

typedef struct VelkFilterParams {
    double dFc;  /* corner frequency, Hz */
    double dZ;   /* damping factor (second order and up) */
    double dFp;  /* extra pole frequency, Hz (0: none) */
    double dDel; /* delay, s */
} VelkFilterParams;

typedef struct VelkSSCSquelchParams {
    double dSSC_min_freq;           /* lowest SSC fundamental searched, Hz */
    double dSSC_max_freq;           /* highest SSC fundamental searched, Hz */
    double dSSC_min_fund_mag;       /* least fundamental magnitude taken as SSC, s */
    double dSSC_fund_squelch_range; /* band squelched around the fundamental, Hz */
    double dSSC_squelch_range;      /* band squelched around each harmonic, Hz */
    double dSSC_look_range;         /* band searched around each harmonic, Hz */
    int32_t iSSC_max_harmonic;      /* highest harmonic squelched */
} VelkSSCSquelchParams;

typedef struct VelkNoiseFloorAlgParams {
    float fNumStandardDeviations; /* bins above median + this many deviations are lines */
    /* bins above this multiple of the median are left out of the floor */
    float fMultFromMedianToIgnore;
    double dNoiseFloorCutoff1; /* first band edge of the floor, Hz */
    double dNoiseFloorCutoff2; /* second band edge of the floor, Hz */
    double dNoiseFreqRange1;   /* floor block width below dNoiseFloorCutoff1, Hz */
    double dNoiseFreqRange2;   /* floor block width between the cutoffs, Hz */
    double dNoiseFreqRange3;   /* floor block width above dNoiseFloorCutoff2, Hz */
} VelkNoiseFloorAlgParams;

typedef struct VelkCrossoverLimits {
    double dMinWidth;    /* shortest interval between crossovers, s (0: no limit) */
    double dMaxWidth;    /* longest interval between crossovers, s (0: no limit) */
    uint32_t ulMinLimit; /* too-short intervals tolerated before Velk_ERR_INTERVAL */
    uint32_t ulMaxLimit; /* too-long intervals tolerated before Velk_ERR_INTERVAL */
} VelkCrossoverLimits;

#define VELK_MASK_POINTS 6

typedef struct VelkEyeTemplate {
    uint32_t ulArrayLength;        /* mask points, at most 6 used */
    double* pdXArray;              /* UI */
    float* pfYArray;               /* V */
    uint32_t* aulIntervalIdxArray; /* or null */
    double dXMargin;               /* UI */
    float fYMargin;                /* V */
} VelkEyeTemplate;

typedef struct VelkPassFailInfo {
    float fEyeYMin;                      /* lowest mask voltage, V */
    float fEyeYMax;                      /* highest mask voltage, V */
    double dEyeXMin;                     /* leftmost mask point, UI */
    double dEyeXMax;                     /* rightmost mask point, UI */
    double adSlopes[VELK_MASK_POINTS];   /* slope of each mask edge, V per UI */
    double adEdgeXMin[VELK_MASK_POINTS]; /* left end of each mask edge, UI */
    double adEdgeXMax[VELK_MASK_POINTS]; /* right end of each mask edge, UI */
    float afEdgeYMin[VELK_MASK_POINTS];  /* lower end of each mask edge, V */
    float afEdgeYMax[VELK_MASK_POINTS];  /* upper end of each mask edge, V */
} VelkPassFailInfo;

/* Records of one family that the shared blocks below point at; each is
 * defined in its family's header (included at the end). */
struct VelkPatChkData;
struct VelkCTLEFilterParams;
struct VelkDFEFilterParams;
struct VelkGen3BaseCompParameters;
struct VelkSparamData;
struct VelkEHExParams;
struct VelkBaseCompData;

/* ------------------------------------------------------ parameter block */

typedef struct VelkGenCompParams {
    int32_t iRunEfficientMode;         /* non-zero: the program runs the time-domain-CDR driver */
    int32_t iDebugPrintSampleLocation; /* non-zero: write Debug_Print_Sample_Location.txt */
    int32_t iDebugPrintRunLengths;     /* non-zero: write Debug_Print_Run_Lengths.txt */
    int32_t iDebugPrintCrossovers;     /* non-zero: write Debug_Print_Crossovers.txt */
    int32_t iDebugPrintPhaseJitter;    /* non-zero: write Debug_Print_Phasejitter.txt */
    int32_t iDebugPrintCDRRecoveredClock; /* non-zero: write Debug_Print_CDR_Recovered_Clock.txt */
    double dTargetUI;                     /* nominal unit interval, s */
    /* s; crossovers are confirmed over max(3, settling / sample interval) samples */
    double dSettlingTime;
    VelkInterpMethod eInterpMethod; /* interpolation between samples */
    VelkFilterOrder eFilterOrder;   /* order of the clock-recovery jitter filter */
    VelkFilterParams sFilterParams; /* the jitter filter's corner, damping, extra pole and delay */
    double dJitterFilterA;          /* Hz, SRIS response coefficient A */
    double dJitterFilterB;          /* Hz^2, SRIS response coefficient B */
    double* pdJitterFilterPolesZeros; /* ten frequencies, Hz: Pole1..Pole5, Zero1..Zero5 */
    int32_t iSSCSquelch;              /* non-zero: squelch SSC harmonics in the jitter spectrum */
    VelkSSCSquelchParams* psSSCSquelchParams;     /* SSC squelch bands; null: none */
    VelkNoiseFloorAlgParams sNoiseFloorAlgParams; /* noise floor of the spectral separation */
    double dBrickFloor;                   /* gain of the brick-wall filter's stop band (fraction) */
    VelkCrossoverLimits sCrossoverLimits; /* tolerated crossover intervals */
    VelkCrossoverType eCrossoverTypes;    /* which crossovers the search reports */
    struct VelkPatChkData* psPatChkData;  /* pattern check; null: none */
    int32_t iCTLEFilterParamsCount;       /* entries of psCTLEFilterParams */
    struct VelkCTLEFilterParams* psCTLEFilterParams; /* CTLE entries, an array */
    int32_t iCTLEUICount;                            /* UI scored when choosing a CTLE */
    VelkOptValue eCTLEOpt;                           /* figure of merit when choosing a CTLE */
    float fCTLEBeginSampleWindow;                    /* start of the CTLE's scoring window, UI */
    float fCTLEEndSampleWindow;                      /* end of the CTLE's scoring window, UI */
    int32_t iAllowNoCTLE;              /* non-zero: the choice may be no CTLE at all */
    int32_t iCombineCTLE_DFE_Optimize; /* non-zero: choose CTLE and DFE together */
    /* DFE settings, and the taps and UI found; null: no DFE */
    struct VelkDFEFilterParams* psDFEFilterParams;
    /* DFE road; 2 and 3 run the time-domain clock recovery with the DFE */
    int32_t iDFEOrderOfOperation;
    /* The clock recovery's seven bit settings are 0 to 30, iCDRIterations at
     * least 1 (0 on the windowed road), iCDRGainReduction at least 0 and
     * fCDRFinalPercentNiters 0 to 100; others are refused with
     * Velk_ERR_PARAM_RANGE naming the setting. */
    int32_t iPhaseDetectorPrecisionBits;    /* time-domain CDR phase word, bits */
    int32_t iPhaseDetectorProportionalBits; /* phase detector proportional shift, bits */
    int32_t iPhaseDetectorIntegralBits;     /* phase detector integral shift, bits */
    int32_t iDFEPrecisionBits;              /* DFE tap word, bits */
    int32_t iDFEProportionalBits;           /* DFE adaptation shift, bits */
    int32_t iVrefPrecisionBits;             /* Vref word, bits */
    int32_t iVrefProportionalBits;          /* Vref adaptation shift, bits */
    int32_t iSSCMode;          /* 1: windowed time-domain CDR, jitter against the recovered clock */
    double dSSCModRateMin;     /* lowest SSC modulation rate, Hz */
    double dSSCModRateMax;     /* highest SSC modulation rate, Hz */
    double dSSCDfDtWindowSize; /* window of the SSC df/dt measurement, s */
    /* the steepest slope is divided by this before it is reported */
    double dSSCDfDtWindowSizeOutputMultiplier;
    int32_t iCDRIterations;       /* blocks of the time-domain CDR's adaptation */
    int32_t iCDRGainReduction;    /* block from which the loop's gains are reduced (0: never) */
    float fCDRFinalPercentNiters; /* final part of the iterations, percent (0 to 100) */
    /* non-zero: the CDR starts from dTargetUI, not a measured UI */
    int32_t iUseIdealUnitIntervalInCDR;
    double dDFEPhaseShift;                              /* sampling phase, percent of a UI */
    uint32_t ulMinUIForOfficialTest;                    /* fewer UI give Velk_ERR_NOT_ENOUGH_UI */
    VelkPhaseErrorIntervalType ePhaseErrorIntervalType; /* how the phase jitter's UI is estimated */
    VelkVoltageMarginType eVoltageMarginType;           /* eye voltage margin method */
    int32_t iBaseDisableTimingTests; /* non-zero: the base road skips its timing steps */
    int32_t iMaskViolations;         /* non-zero: count mask violations */
    double dEyeScanRangeXStart;      /* eye scan start, UI */
    double dEyeScanRangeXStop;       /* eye scan stop, UI */
    float fVoltageHistBinSize;       /* voltage histogram bin of the margins, V */
    int32_t iVoltageHistTrimCount; /* values trimmed at each end of that histogram (0: by factor) */
    double dVoltageHistTrimFactor; /* trimmed fraction when iVoltageHistTrimCount is 0 */
    float fTransitionHighVoltageRail;  /* upper rail of transition bits, V */
    float fTransitionLowVoltageRail;   /* lower rail of transition bits, V */
    VelkEyeTemplate sNonTransTemplate; /* non-transition eye mask */
    /* derived from sNonTransTemplate by Velk_INIT_TEMPLATE_INFO_HELP */
    VelkPassFailInfo sNonTransPassFailInfo;
    float fNonTransitionHighVoltageRail; /* upper rail of non-transition bits, V */
    float NonTransitionLowVoltageRail;   /* lower rail of non-transition bits, V */
    VelkEyeTemplate sTransTemplate;      /* transition eye mask */
    /* derived from sTransTemplate by Velk_INIT_TEMPLATE_INFO_HELP */
    VelkPassFailInfo sTransPassFailInfo;
    double dEyePlotWrapLeftValue;  /* eye plot's left end, UI */
    double dEyePlotWrapRightValue; /* eye plot's right end, UI */
    /* edges drawn each side of the eye's centre: (EyeDrawCount - 1) / 2 */
    uint32_t ulEyeDiagramOffset;
    double dPeakPeakJitterLimit;             /* peak-to-peak jitter limit, s */
    double dTjPeakPeakJitterLimit;           /* Tj limit at the target BER, s */
    double dDjDeltaDeltaJitterLimit;         /* dual-Dirac Dj limit, s */
    double dRjRMSMaxJitterLimit;             /* Rj RMS limit, s */
    uint32_t ulComputeEyeViolationsFromMask; /* non-zero: eye violations counted against the mask */
    double dPointsToTrimPercent;             /* fraction of jitter points trimmed at each end */
    double dPDFBinSize;                      /* jitter PDF bin, s */
    double dTargetBERQVal; /* Q of the target bit error ratio, negative (-7.03449: 1e-12) */
    double dRjRMSInput;    /* given Rj RMS, s; 0: estimated from the tails */
    /* sparse outer bins dropped from the jitter histogram's tails */
    uint32_t ulRemoveBinsNumPoints;
    uint32_t ulNumPointsToUseInCdfFit; /* Q-scale points fitted by each tail line */
    uint32_t ulNumPointsToUseInRjFit; /* points minus one of the tail-slope fit that estimates Rj */
    uint32_t ulHistogramBinSizeUI;    /* UI per bin of the kept jitter histogram; 0: none */
    uint16_t usIndividualPointInfo;   /* non-zero: keep each eye sample's UI index */
    /* non-zero: keep the jitter histogram (ulHistogramBinSizeUI) */
    uint16_t usGetJitterHistogramData;
    uint16_t usDerateDeemphasisJitter; /* dumped with the block; the drivers do not read it */
    /* base-test settings; null except on the base road */
    struct VelkGen3BaseCompParameters* psGen3BaseCompParameters;
    /* the library's S-parameter record; null: no channel embedding */
    struct VelkSparamData* psSparamData;
    char acDataFolder[500];              /* data file's folder, ending in its separator */
    char* pcCompParamsFileName;          /* parameter dump appended here; null: none */
    char* pcDebugWaveformBaseName;       /* null: no conditioned-signal dumps */
    struct VelkEHExParams* psEHExParams; /* extrapolated eye-height settings; null: not measured */
    int32_t iDoPresetTestType;           /* preset test kind (the template's DoPresetTestType) */
    int32_t iPresetTestMode;             /* preset test mode (the template's PresetTestMode) */
    /* >= 1: the next CTLE uses its fixed reference values, then clears it */
    int32_t iSSCSignalPresent;
} VelkGenCompParams;

/* The clock-recovery filter settings with the SRIS coefficients A and B
 * behind them, laid out as VelkGenCompParams from sFilterParams to
 * dJitterFilterB. VelkAPPLY_CDR_FIND_SEPARATION and VelkAPPLY_CLEANUP_FILTER
 * take their filter settings as this record and read the whole of it (A and B
 * for the SRIS responses); VELK_SRIS_FILTER_OF passes a parameter block's
 * own settings. */
typedef struct VelkSrisFilterParams {
    VelkFilterParams sFilterParams; /* the clock-recovery filter settings */
    double dJitterFilterA;          /* Hz, SRIS coefficient A */
    double dJitterFilterB;          /* Hz^2, SRIS coefficient B */
} VelkSrisFilterParams;
#define VELK_SRIS_FILTER_OF(params) ((const VelkSrisFilterParams*)&(params)->sFilterParams)

/* --------------------------------------------- constants and defaults */

/* The program's fixed records and values in the parameter block. */
#define VELK_SSC_SQUELCH_PARAMS_INIT \
    { 30000.0, 35000.0, 1e-15, 10000.0, 6000.0, 20000.0, 21 }
#define VELK_NOISE_FLOOR_PARAMS_INIT \
    { 3.0f, 3.0f, 5e6, 1e8, 1e5, 1e6, 4e7 }
#define VELK_BRICK_FLOOR            0.001
#define VELK_POINTS_TO_TRIM_PERCENT 0.05
#define VELK_CDF_FIT_POINTS         3u

/* Values a parameter field takes when its template key is missing. */
enum {
    VELK_DEFAULT_PHASE_DETECTOR_PRECISION_BITS = 6,
    VELK_DEFAULT_PHASE_DETECTOR_PROPORTIONAL_BITS = 3,
    VELK_DEFAULT_PHASE_DETECTOR_INTEGRAL_BITS = 4,
    VELK_DEFAULT_DFE_PRECISION_BITS = 10,
    VELK_DEFAULT_DFE_PROPORTIONAL_BITS = 3,
    VELK_DEFAULT_VREF_PRECISION_BITS = 9,
    VELK_DEFAULT_VREF_PROPORTIONAL_BITS = 4,
    VELK_DEFAULT_CDR_ITERATIONS = 3000,
    VELK_DEFAULT_EYE_DRAW_COUNT = 250, /* ulEyeDiagramOffset = (count - 1) / 2 */
    VELK_DEFAULT_REMOVE_BINS_NUM_POINTS = 20
};
#define VELK_DEFAULT_EYE_SCAN_RANGE_X_START (-1.0)
#define VELK_DEFAULT_VOLTAGE_HIST_BIN_SIZE  1.0f
#define VELK_DEFAULT_EHEX_Q_VALUE           (-7.03449)

/* ------------------------------------------------------- result blocks */

typedef struct VelkEyeMargins {
    int32_t iTopViolations;     /* samples crossing the top margin */
    float fMinTopMargin;        /* smallest top margin, V */
    int32_t iMinTopMarginUI;    /* UI of the smallest top margin */
    int32_t iBottomViolations;  /* samples crossing the bottom margin */
    float fMinBottomMargin;     /* smallest bottom margin, V */
    int32_t iMinBottomMarginUI; /* UI of the smallest bottom margin */
    double dCompositeLocation;  /* position of the composite eye height, UI */
    float fCompositeTop;        /* top of the composite eye, V */
    float fCompositeBottom;     /* bottom of the composite eye, V (height = top - bottom) */
} VelkEyeMargins;

typedef struct VelkJitterPdf {
    double dPdfStart;      /* x of the first kept bin, s (V for the eye-height sets) */
    double dPdfBinWidth;   /* bin width, s (V for the eye-height sets) */
    uint32_t ulNumPdfBins; /* bins in pdPdf */
    double* pdPdf;         /* probability of each bin */
    VelkHandle hPdf;       /* holds the PDF and both cumulative arrays */
} VelkJitterPdf;

/* Q-scale record of one fit. The merged eye-height record also carries the
 * origin and point count of its second tail (dQStartSecond,
 * ulNumQPointsSecond); both are 0 in every other record. */
typedef struct VelkJitterDistribution {
    double dQStart;              /* x of the first kept bin, s (V for the eye-height sets) */
    double dQBinWidth;           /* bin width, as dQStart */
    uint32_t ulNumQPoints;       /* Q values in each of pdQRight and pdQLeft */
    uint32_t ulNumQPointsSecond; /* second tail's Q values (merged eye-height record only) */
    double dQStartSecond;        /* second tail's first bin (merged eye-height record only) */
    double dUnitInterval;        /* UI of the fit, s */
    double dRjUsed;         /* Rj the tail lines were drawn with, s (V for the eye-height sets) */
    double adLeftLineX[2];  /* left tail line at Q = 0 and at the target Q, left of 0, as dQStart */
    double adRightLineX[2]; /* right tail line at Q = 0 and at the target Q, as dQStart */
    double adLeftLineQ[2];  /* Q of the two adLeftLineX points: 0 and the target Q */
    double adRightLineQ[2]; /* Q of the two adRightLineX points: 0 and the target Q */
    double* pdQRight;       /* Q of the cumulative from the right end (entry i: bin L - i) */
    double* pdQLeft;        /* Q of the cumulative from the left end */
    VelkHandle hQ;          /* block of pdQRight and pdQLeft, owned by the library */
} VelkJitterDistribution;

typedef struct VelkJitterSpectrumBlock {
    int32_t iSpectrum3Kind;    /* 0: spectrum 3 is pulse-width jitter; non-zero: the random part */
    uint32_t ulNumBins;        /* bins of spectra 1 and 2 */
    double dFreqStep;          /* bin spacing of spectra 1 and 2, Hz */
    double* pdSpectrum1;       /* unfiltered jitter, magnitude per bin, s; null: absent */
    double dSpectrum1Min;      /* smallest magnitude, s (1.0 when absent) */
    double dSpectrum1Max;      /* largest magnitude, s (0 when absent) */
    double dSpectrum1PeakFreq; /* frequency of the largest magnitude from bin 2, Hz */
    double* pdSpectrum2;       /* filtered jitter, magnitude per bin, s; null: absent */
    double dSpectrum2Min;      /* as dSpectrum1Min */
    double dSpectrum2Max;      /* as dSpectrum1Max */
    double dSpectrum2PeakFreq; /* as dSpectrum1PeakFreq */
    VelkHandle hSpectra12;     /* block of spectra 1 and 2, owned by the library */
    uint32_t ulNumBins3;       /* bins of spectrum 3 */
    double dFreqStep3;         /* bin spacing of spectrum 3, Hz */
    double* pdSpectrum3;  /* random or pulse-width jitter, magnitude per bin, s; null: absent */
    double dSpectrum3Min; /* as dSpectrum1Min */
    double dSpectrum3Max; /* as dSpectrum1Max */
    double dSpectrum3PeakFreq; /* as dSpectrum1PeakFreq */
    VelkHandle hSpectrum3;     /* block of spectrum 3, owned by the library */
} VelkJitterSpectrumBlock;

typedef struct VelkCDRAdaptBlock {
    uint32_t ulIterations;           /* entries in each trace */
    double dSampleLocation;          /* final sampling position, percent of a UI */
    float* pfVrefTrace;              /* Vref after each block, V */
    VelkHandle hVrefTrace;           /* owned by the library */
    float* pfDFETapTrace;            /* first DFE tap after each block, V */
    VelkHandle hDFETapTrace;         /* owned by the library */
    float* pfSampleLocationTrace;    /* sampling position after each block, percent of a UI */
    VelkHandle hSampleLocationTrace; /* owned by the library */
} VelkCDRAdaptBlock;

typedef struct VelkEHExLevelResults {
    double dTn;         /* total noise at the target Q, V: dTnLeft + dTnRight */
    double dDn;         /* dual-Dirac deterministic noise, V: dDnLeft + dDnRight */
    double dMeanLevel;  /* mean of the level, V */
    double dTnLeft;     /* left tail line at the target Q, left of 0, V */
    double dTnRight;    /* right tail line at the target Q, V */
    double dDnLeft;     /* left Dirac position, V */
    double dDnRight;    /* right Dirac position, V */
    double dRn;         /* random noise RMS, V */
    double dRnStdDev;   /* spread of the random part, V (method 1 only) */
    double dFitQuality; /* quality of the tail-slope estimate */
} VelkEHExLevelResults;

typedef struct VelkEHExResults {
    VelkEHExLevelResults sLogicHigh; /* the ones' level */
    VelkEHExLevelResults sLogicLow;  /* the zeros' level */
} VelkEHExResults;

/* ------------------------------------------------------- results record */

typedef struct VelkCompData {
    double dFirstCrossoverTime;   /* first crossover, s from the first valid sample */
    double dPhaseJitterPeakPeak;  /* peak-to-peak of the unfiltered phase jitter, s */
    double dMaxPeakPeakJitter;    /* peak-to-peak of the analysed jitter, s */
    int32_t iJitterMaxIndex;      /* jitter point of that maximum */
    int32_t iJitterMinIndex;      /* jitter point of that minimum */
    int32_t iTrimStart;           /* first jitter point of the trimmed window */
    int32_t iTrimEnd;             /* n - iTrimStart - 1 */
    int32_t iFirstEdge;           /* first edge handed to the eye steps */
    int32_t iLastEdge;            /* last edge handed to the eye steps */
    double dTjAtBER;              /* total jitter at the target BER, s: dTjLeft + dTjRight */
    double dTjLeft;               /* left tail's part of Tj, s */
    double dTjRight;              /* right tail's part of Tj, s */
    double dDjLeft;               /* left dual-Dirac delta, s */
    double dDjRight;              /* right dual-Dirac delta, s */
    double dDjDeltaDelta;         /* dual-Dirac Dj, s: dDjLeft + dDjRight */
    double dMinCrossoverInterval; /* shortest time between crossovers, s */
    double dRjRMS;                /* random jitter RMS, s */
    double dRandomJitterStdDev;   /* standard deviation of the random jitter sequence, s */
    double dMeanUI;               /* mean recovered unit interval, s */
    int32_t iJitterPointsUsed;    /* points in the trimmed window */
    uint32_t ulNumDataIntervals;  /* dual-port road: data intervals compared with the clock */
    int32_t iWorstClockFilter; /* dual-port road: clock filter (from 0) of the reported results */
    int32_t iWorstClockDelay;  /* dual-port road: alignment case of the reported results */
    /* -1 no CTLE entries, 1 the single entry, else the chosen entry (0: none) */
    int32_t iCTLEIndex;
    int32_t iDFEApplied;   /* 1 when the conditioning applied a DFE */
    double dEdgeDensity;   /* crossovers per UI edge, from the pattern check */
    float fRecoveredCDRUI; /* unit interval of the recovered CDR clock, s */
    /* sampling phase from the first crossover, percent of a UI */
    float fSampleLocationCrossoverRef;
    float fTMarginLeft;              /* room left of the outermost jitter bin, s */
    float fTMarginRight;             /* room right of the outermost jitter bin, s */
    float fTMarginLeftBER;           /* dMeanUI / 2 - dTjLeft, s */
    float fTMarginRightBER;          /* dMeanUI / 2 - dTjRight, s */
    float fEyeHeightTop;             /* non-transition composite top, V */
    float fEyeHeightBottom;          /* minus the non-transition composite bottom, V */
    float fEyeHeightTopBER;          /* extrapolated top at the target BER, V */
    float fEyeHeightBottomBER;       /* extrapolated bottom at the target BER, V */
    float fSampleReferenceTime;      /* first crossover plus the phase-jitter step's offset, s */
    double dSSCModulationRate;       /* SSC modulation rate, Hz */
    double dSSCFreqDevMinPeak;       /* smallest peak frequency deviation, ppm */
    double dSSCFreqDevMaxPeak;       /* largest peak frequency deviation, ppm */
    double dSSCFreqDevMinTrough;     /* smallest trough frequency deviation, ppm */
    double dSSCFreqDevMaxTrough;     /* largest trough frequency deviation, ppm */
    double dSSCDfDt;                 /* steepest frequency slope, ppm per us */
    VelkPatChkResult ePatChkResult;  /* copy of the pattern check's result */
    int32_t iTransRailViolations;    /* transition samples beyond the transition rails */
    float fMinTransVoltage;          /* lowest transition voltage, V */
    int32_t iMinTransVoltageUI;      /* its UI */
    float fMaxTransVoltage;          /* highest transition voltage, V */
    int32_t iMaxTransVoltageUI;      /* its UI */
    int32_t iNonTransRailViolations; /* non-transition samples beyond the non-transition rails */
    float fMinNonTransVoltage;       /* lowest non-transition voltage, V */
    int32_t iMinNonTransVoltageUI;   /* its UI */
    float fMaxNonTransVoltage;       /* highest non-transition voltage, V */
    int32_t iMaxNonTransVoltageUI;   /* its UI */
    VelkEyeMargins sTransMargins;    /* transition eye margins */
    VelkEyeMargins sNonTransMargins; /* non-transition eye margins */
    VelkJitterPdf sJitterPdf;        /* PDF of the main jitter fit */
    VelkJitterDistribution sJitterDistribution; /* Q-scale record of the main jitter fit */
    VelkJitterSpectrumBlock sFilterBlock;       /* jitter spectra for the filter display */
    VelkCDRAdaptBlock sCDRAdaptBlock;           /* CDR adaptation traces */
    VelkPatternDecode sPatternDecode;           /* decoded compliance-pattern packets */
    /* base-test results; set by the program on the base road */
    struct VelkBaseCompData* psBaseCompData;
    VelkJitterPdf sPwjPdf; /* PDF of the pulse-width jitter fit (base road) */
    /* Q-scale record of the pulse-width jitter fit (base road) */
    VelkJitterDistribution sPwjDistribution;
    VelkJitterPdf sEyeHeightPdfFirst; /* PDF of the first extrapolated-eye-height fit, V */
    /* Q-scale record merged from the two eye-height fits, V */
    VelkJitterDistribution sEyeHeightDistribution;
    VelkJitterPdf sEyeHeightPdfSecond; /* PDF of the second extrapolated-eye-height fit, V */
    VelkJitterDistribution sEyeHeightDistributionCopy; /* a further copy of the merged record */
    /* extrapolated eye height: noise and fit of the ones and the zeros */
    VelkEHExResults sEHExResults;
} VelkCompData;

/* ------------------------------------------------ handles and status text */

/* A block of size bytes and its handle (1 up to the table's size); 0 and a
 * null *block when block is null, memory is short or the table is full.
 * Velk_HANDLE_FREE frees a handle's block (0 is skipped) and refuses a
 * handle outside the table (Velk_ERR_PARAM_RANGE); freeing a free slot is
 * harmless. Initialize forgets and Free_All frees every block; both
 * return 0. Print_All prints nothing. */

VELK_API VelkHandle Velk_Handle_and_Memory_Allocate(int32_t size, void** block);
VELK_API VelkStatus Velk_HANDLE_FREE(VelkHandle handle);
VELK_API int32_t Velk_Handles_Initialize(void);
VELK_API int32_t Velk_Handle_Free_All(void);
VELK_API void Velk_Handle_Print_All(void);
/* The message of a status: its table text, with what the call that returned
 * it set (a file, a stage, a cause). Every export starts its call from an
 * empty context, so a message never names what an earlier call left. */
VELK_API const char* Velk_Status_Message(VelkStatus code);

/* -------------------------------------------------------- waveform records */

/* Velk_Get_Waveform: a new record of count samples (copied from source when
 * given); refuses null outs (Velk_ERR_PARAM_INVALID), no memory
 * (Velk_ERR_MEMORY). The conversions refuse an empty or null record or a
 * null out (Velk_ERR_PARAM_INVALID), non-finite samples, legs at different
 * or non-positive sample intervals and legs without a common span
 * (Velk_ERR_PARAM_RANGE). Velk_CREATE_TIME_DATA refuses null outs
 * (Velk_ERR_PARAM_INVALID) and count 0 (Velk_ERR_PARAM_RANGE).
 * Velk_ESTIMATE_NUMBER_UI: (end - start + 1) samples in UI, rounded; refuses
 * an empty record or null out (Velk_ERR_PARAM_INVALID), a sample interval
 * or UI that is not positive, a range outside the record or a count beyond
 * 32 bits (Velk_ERR_PARAM_RANGE). */

VELK_API VelkStatus Velk_Get_Waveform(uint32_t count, const float* source, double sample_interval,
                                      VelkWaveform** waveform, VelkHandle* handle);
VELK_API VelkStatus Velk_CONVERT_SINGLE_TO_DIFF(const VelkWaveform* positive,
                                                const VelkWaveform* negative,
                                                VelkWaveform** differential, VelkHandle* handle);
VELK_API VelkStatus VelkCONVERT_WFM_TO_SINGLE_ENDED(const VelkWaveform* differential,
                                                    VelkWaveform** positive,
                                                    VelkHandle* positive_handle,
                                                    VelkWaveform** negative,
                                                    VelkHandle* negative_handle);
VELK_API VelkStatus VelkCONVERT_WFM_TO_SINGLE_ENDED_I(VelkWaveform* source, VelkWaveform** output,
                                                      VelkHandle* output_handle);
VELK_API VelkStatus Velk_CREATE_TIME_DATA(uint32_t count, double sample_interval, double** times,
                                          VelkHandle* handle);
VELK_API VelkStatus Velk_ESTIMATE_NUMBER_UI(const VelkWaveform* waveform, uint32_t start,
                                            uint32_t end, double unit_interval, uint32_t* ui_count);

/* ---------------------------------------------- statistics over a range */

/* Over values[start..end]. Median: a null array or end below start
 * (Velk_ERR_PARAM_RANGE), a null out (Velk_ERR_PARAM_INVALID), a range of
 * 2 GB or more (Velk_ERR_MEMORY); NaNs sort by their bits. Minimum/maximum
 * and mean: a null array, end below start or more than 2^31 - 1 values
 * (Velk_ERR_PARAM_RANGE), a null mean (Velk_ERR_PARAM_INVALID); the
 * minimum/maximum outs are each optional. Standard deviation (double): a
 * null array or fewer than two values (Velk_ERR_PARAM_INVALID), more than
 * 2^31 - 1 (Velk_ERR_PARAM_RANGE); (float): a null out
 * (Velk_ERR_PARAM_INVALID), too many values (Velk_ERR_PARAM_RANGE), a null
 * array or fewer than two values (Velk_ERR_COMPUTATION with its text). */

VELK_API VelkStatus Velk_MEDIAN_FLOAT(const float* values, uint32_t start, uint32_t end,
                                      float* median);
VELK_API VelkStatus Velk_MEDIAN_DOUBLE(const double* values, uint32_t start, uint32_t end,
                                       double* median);
VELK_API VelkStatus VelkFIND_MIN_MAX_FLOAT(const float* values, uint32_t start, uint32_t end,
                                           float* minimum, int32_t* min_position, float* maximum,
                                           int32_t* max_position);
VELK_API VelkStatus VelkFIND_MIN_MAX_DOUBLE(const double* values, uint32_t start, uint32_t end,
                                            double* minimum, int32_t* min_position, double* maximum,
                                            int32_t* max_position);
VELK_API VelkStatus VelkFIND_MEAN_FLOAT(const float* values, uint32_t start, uint32_t end,
                                        float* mean);
VELK_API VelkStatus VelkFIND_MEAN_DOUBLE(const double* values, uint32_t start, uint32_t end,
                                         double* mean);
VELK_API VelkStatus VelkFIND_STD_DEV_DOUBLE(const double* values, uint32_t start, uint32_t end,
                                            double* std_dev);
VELK_API VelkStatus VelkFIND_STD_DEV_FLOAT(const float* values, uint32_t start, uint32_t end,
                                           float* std_dev);

/* -------------------------------------------------------- array arithmetic */

/* Element by element over start..end into a new block (the in-place forms
 * into a). Each refuses a null array or out and a range of fewer than two
 * elements (Velk_ERR_PARAM_INVALID); the in-place forms a range beyond
 * 2^31 - 1 values (Velk_ERR_PARAM_RANGE), the others a block that cannot be
 * had (Velk_ERR_MEMORY). VelkGET_MAGNITUDE refuses null pointers
 * (Velk_ERR_PARAM_INVALID) and count 0 (Velk_ERR_PARAM_RANGE). */

VELK_API VelkStatus VelkSUBTRACT_ARRAYS(const double* a, const double* b, uint32_t start,
                                        uint32_t end, double** result, VelkHandle* handle);
VELK_API VelkStatus VelkLOG10_FLOAT_ARRAY(const float* values, uint32_t start, uint32_t end,
                                          float** result, VelkHandle* handle);
VELK_API VelkStatus VelkLOG10_DOUBLE_ARRAY(const double* values, uint32_t start, uint32_t end,
                                           double** result, VelkHandle* handle);
VELK_API VelkStatus VelkACCUMULATE_ARRAY(const double* values, uint32_t start, uint32_t end,
                                         double** result, VelkHandle* handle);
VELK_API VelkStatus VelkGET_MAGNITUDE(const qmx_complex64* values, uint32_t count, double** result,
                                      VelkHandle* handle);
VELK_API VelkStatus VelkMULTIPLY_COMPLEX_DOUBLE_ARRAY_INPLACE(qmx_complex64* a,
                                                              const qmx_complex64* b,
                                                              uint32_t start, uint32_t end);
VELK_API VelkStatus VelkMULTIPLY_COMPLEX_FLOAT_ARRAY_INPLACE(qmx_complex32* a,
                                                             const qmx_complex32* b, uint32_t start,
                                                             uint32_t end);
VELK_API VelkStatus VelkMULTIPLY_COMPLEX_DOUBLE_ARRAY(const qmx_complex64* a,
                                                      const qmx_complex64* b, uint32_t start,
                                                      uint32_t end, qmx_complex64** result,
                                                      VelkHandle* handle);
VELK_API VelkStatus VelkMULTIPLY_COMPLEX_FLOAT_ARRAY(const qmx_complex32* a, const qmx_complex32* b,
                                                     uint32_t start, uint32_t end,
                                                     qmx_complex32** result, VelkHandle* handle);
VELK_API VelkStatus VelkADD_COMPLEX_DOUBLE_ARRAY(const qmx_complex64* a, const qmx_complex64* b,
                                                 uint32_t start, uint32_t end,
                                                 qmx_complex64** result, VelkHandle* handle);
VELK_API VelkStatus VelkADD_COMPLEX_FLOAT_ARRAY(const qmx_complex32* a, const qmx_complex32* b,
                                                uint32_t start, uint32_t end,
                                                qmx_complex32** result, VelkHandle* handle);
/* b[i] - a[i]: the second array minus the first. */
VELK_API VelkStatus VelkSUBTRACT_COMPLEX_DOUBLE_ARRAY(const qmx_complex64* a,
                                                      const qmx_complex64* b, uint32_t start,
                                                      uint32_t end, qmx_complex64** result,
                                                      VelkHandle* handle);
VELK_API VelkStatus VelkSUBTRACT_COMPLEX_FLOAT_ARRAY(const qmx_complex32* a, const qmx_complex32* b,
                                                     uint32_t start, uint32_t end,
                                                     qmx_complex32** result, VelkHandle* handle);

/* -------------------------------------------------------------- transforms */

/* Real forward transforms: the spectrum goes into *spectrum when it is not
 * null (room for n + 2 values; handle 0), else into a new block. Every
 * transform refuses null pointers (Velk_ERR_PARAM_INVALID), a sample
 * interval, frequency step or spacing that is not positive
 * (Velk_ERR_PARAM_RANGE), a length the transform cannot plan, 2^31 values
 * or more included (Velk_ERR_FFT_DESCRIPTOR), and a failing transform
 * (Velk_ERR_FFT_COMPUTE). */
VELK_API VelkStatus VelkFFT_REAL_DOUBLE(const double* x, uint32_t start, uint32_t end,
                                        double sample_interval, uint32_t* bin_count,
                                        double** spectrum, double* freq_step, int32_t* odd_flag,
                                        VelkHandle* handle);
VELK_API VelkStatus VelkFFT_REAL_FLOAT(const float* x, uint32_t start, uint32_t end,
                                       float sample_interval, uint32_t* bin_count, float** spectrum,
                                       float* freq_step, int32_t* odd_flag, VelkHandle* handle);
VELK_API VelkStatus VelkIFFT_REAL_DOUBLE(const double* spectrum, uint32_t start, uint32_t end,
                                         double freq_step, uint32_t odd_flag, uint32_t* count,
                                         double** x, double* sample_interval, VelkHandle* handle);
VELK_API VelkStatus VelkFFT_COMPLEX_FLOAT(const qmx_complex32* x, uint32_t start, uint32_t end,
                                          double spacing, double* step, qmx_complex32** spectrum,
                                          VelkHandle* handle);
VELK_API VelkStatus VelkFFT_COMPLEX_DOUBLE(const qmx_complex64* x, uint32_t start, uint32_t end,
                                           double spacing, qmx_complex64** spectrum, double* step,
                                           VelkHandle* handle);
VELK_API VelkStatus VelkIFFT_COMPLEX_FLOAT(const qmx_complex32* spectrum, uint32_t start,
                                           uint32_t end, double spacing, qmx_complex32** x,
                                           double* step, VelkHandle* handle);
VELK_API VelkStatus VelkIFFT_COMPLEX_DOUBLE(const qmx_complex64* spectrum, uint32_t start,
                                            uint32_t end, double spacing, qmx_complex64** x,
                                            double* step, VelkHandle* handle);

#ifdef __cplusplus
}
#endif

/* The waveform file readers and writer. */
#include "velk/readers.h"
/* Crossover search, run lengths, clock, intervals and the pattern decode. */
#include "velk/crossings.h"
/* Clock-recovery and noise filters. */
#include "velk/filters.h"
/* Low-frequency burst tests. */
#include "velk/lowfreq.h"
/* Common-mode, level and edge-time measurements. */
#include "velk/levels.h"
/* Transmitter preset and base-test measurements. */
#include "velk/transmitter.h"
/* Receiver equalisers: CTLE, its selection and the DFE. */
#include "velk/equalisers.h"
/* Phase jitter, jitter separation, distributions and the dual-Dirac fit. */
#include "velk/jitter.h"
/* Eye diagrams, voltages, masks and eye margins. */
#include "velk/eyes.h"
/* Touchstone 4-port files and channel embedding. */
#include "velk/sparam.h"

/* Forwarded-clock and spread-spectrum clocking drivers. */
#include "velk/dualport.h"
/* Compliance drivers. */
#include "velk/drivers.h"

#endif
