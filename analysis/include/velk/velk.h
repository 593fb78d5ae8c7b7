/* Waveform analysis library: every record that crosses the library boundary
 * and the exported entry points.
 *
 * One definition shared by the library, the program and (for the leading
 * fields of the waveform record) the eye library. Field order is part of the
 * interface; padding follows the compiler's natural alignment on both sides.
 *
 * Units unless a comment says otherwise: seconds, volts, hertz, eye positions
 * in unit intervals (UI). Every export returns a VelkStatus (0 success, error
 * when (status & 0xA0000000) == 0xA0000000) and hands arrays out as a
 * (pointer, VelkHandle) pair that the caller releases with Velk_HANDLE_FREE. */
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

typedef int32_t VelkHeightType;
enum { Velk_FIND_MIN = 0, Velk_FIND_MAX = 1, Velk_FIND_AVG = 2 };

typedef int32_t VelkPhaseErrorIntervalType;
enum { Velk_PHASE_ERROR_MEAN = 0, Velk_PHASE_ERROR_LEAST_SQUARES = 1 };

typedef int32_t VelkVoltageMarginType;
enum { Velk_CENTER_MIN = 0, Velk_RANGE_MAX = 1 };

typedef int32_t VelkEyeKind;
enum { Velk_EYE_ALL_BITS = 1, Velk_EYE_TRANSITION_BITS = 2, Velk_EYE_NON_TRANSITION_BITS = 3 };

/* Edge flag bytes of a crossover record. */
enum {
    VELK_EDGE_RISING = 1,
    VELK_EDGE_FALLING = 2,
    VELK_EDGE_LONG_RUN = 4, /* added to rising or falling: >= 1.5 UI since the previous edge */
    VELK_EDGE_VIRTUAL = 8   /* alone: inserted where the data has no transition */
};

/* ------------------------------------------------- crossovers and pattern */

typedef struct VelkPatDef {
    uint32_t ulPatDefLength;  /* longest run length counted, at most 66 used */
    double* pdExpectedCounts; /* ulPatDefLength + 1 values; [0] counts longer runs */
} VelkPatDef;

typedef struct VelkPatChkData {
    uint32_t ulPatChkCount; /* repetitions to check; 0: derived */
    uint32_t ulPatDefCount;
    double dPatRatioMax; /* largest tolerated relative deviation */
    VelkPatDef* psPatDefArray;
    double dEdgeDensity;            /* written by the clock step */
    VelkPatChkResult ePatChkResult; /* written by the pattern check */
} VelkPatChkData;

typedef struct VelkTwoPartCrossover {
    double dFirstPartTime;  /* start of the UI */
    double dSecondPartTime; /* end of the UI */
    float fDFEFeedback;     /* feedback subtracted in the UI, V */
    int32_t iDFERunUIsLeft; /* UIs left in the run, itself included */
    int8_t cDFEDecision;    /* +1 or -1 */
} VelkTwoPartCrossover;

/* One handle block: header, then capacity times, capacity flags and (two-part
 * types only) capacity two-part entries. */
typedef struct VelkCrossovers {
    uint32_t ulNumCrossovers;
    double* pdCrossoverTimes;            /* s from the waveform's first sample, ascending */
    uint8_t* pucEdgeFlags;               /* VELK_EDGE_* */
    VelkTwoPartCrossover* psTwoPartData; /* or null */
    uint32_t ulTwoPartCount;
    VelkPatChkData* psPatChkData; /* or null */
} VelkCrossovers;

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
    double dFc;  /* corner frequency */
    double dZ;   /* damping */
    double dFp;  /* extra pole frequency */
    double dDel; /* delay */
} VelkFilterParams;

/* The jitter filter's poles-and-zeros table (the parameter block's
 * pdJitterFilterPolesZeros points at ten such doubles), Hz. */
typedef struct VelkPolesZeros {
    double adPoles[5];
    double adZeros[5];
} VelkPolesZeros;

typedef struct VelkSSCSquelchParams {
    double dSSC_min_freq;
    double dSSC_max_freq;
    double dSSC_min_fund_mag;
    double dSSC_fund_squelch_range;
    double dSSC_squelch_range;
    double dSSC_look_range;
    int32_t iSSC_max_harmonic;
} VelkSSCSquelchParams;

typedef struct VelkNoiseFloorAlgParams {
    float fNumStandardDeviations;
    float fMultFromMedianToIgnore;
    double dNoiseFloorCutoff1;
    double dNoiseFloorCutoff2;
    double dNoiseFreqRange1;
    double dNoiseFreqRange2;
    double dNoiseFreqRange3;
} VelkNoiseFloorAlgParams;

typedef struct VelkCrossoverLimits {
    double dMinWidth;
    double dMaxWidth;
    uint32_t ulMinLimit; /* too-short intervals tolerated */
    uint32_t ulMaxLimit; /* too-long intervals tolerated */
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
    float fEyeYMin;
    float fEyeYMax;
    double dEyeXMin;
    double dEyeXMax;
    double adSlopes[VELK_MASK_POINTS];
    double adEdgeXMin[VELK_MASK_POINTS];
    double adEdgeXMax[VELK_MASK_POINTS];
    float afEdgeYMin[VELK_MASK_POINTS];
    float afEdgeYMax[VELK_MASK_POINTS];
} VelkPassFailInfo;

typedef struct VelkCTLEFilterParams {
    int32_t iFunctionSelect; /* 1 four-pole form, otherwise two-pole */
    float fAdc;              /* DC gain, linear */
    float fFz1;
    float fFz2; /* carried, unused */
    float fFp1;
    float fFp2;
    float fFp3;
    float fFp4;
} VelkCTLEFilterParams;

#define VELK_DFE_MAX_TAPS 16

typedef struct VelkDFEFilterParams {
    double dUnitInterval;
    double* pdDFEClockOffsets; /* library block */
    VelkHandle hDFEClockOffsets;
    VelkCrossovers* psDFEClock; /* library block */
    VelkHandle hDFEClock;
    float afTapMin[VELK_DFE_MAX_TAPS];
    float afTapMax[VELK_DFE_MAX_TAPS];
    float afSeedTapValues[VELK_DFE_MAX_TAPS];
    int32_t iApplyMinMaxDFE;
    float afDFETapValues[VELK_DFE_MAX_TAPS];
    float afTemplateTapValues[VELK_DFE_MAX_TAPS];
    int32_t iDFETapCount; /* 1..16 */
    int32_t iDFETapSelectionMethod;
    int32_t iDFEComputeTaps;
    int32_t iDFENumBitsInStep;
    int32_t iDFENumStepsUsed;
    float fDFECursorOffsetUIFromPeak;
    float fStepSize;
    int32_t iPtsAboveThresh;
    int32_t iUICount;
    int32_t iRunLength;
    int32_t iStepCnt;
    VelkOptValue eOptValue;
    VelkHeightType eHeightType;
    int32_t iFixedClock;
    int32_t iDFEWidthShiftLocation;
    int32_t iDFEHeightShiftLocation;
    int32_t iDFEFixedRunLength;
    int32_t iDFEEyeHeightClock;
    int32_t iReserved;
} VelkDFEFilterParams;

typedef qmx_complex32 VelkSMatrix[4][4];

typedef struct VelkSparamData {
    uint32_t ulSArrayLength; /* frequencies read, 0 before the first read */
    VelkSMatrix* pspSArray;  /* [frequency][row][column], library-owned, sized to the file */
    double* pdSfreq;         /* ulSArrayLength + 1 entries: [0] is 0 Hz, [k + 1] is matrix k's */
    double dFLowPass;        /* low-pass corner before embedding; <= 0: none */
    double dPercentToTrim;   /* fraction trimmed at each end; <= 0: none */
    int32_t iFlags;          /* bit 0: write the embedded differential waveform */
} VelkSparamData;

typedef struct VelkEHExParams {
    int32_t iEHExMode;
    int32_t iEHExSeparateEye;
    int32_t iEHExRnMethod; /* 0 tail fit, 1 spectral, 2 dRnRMSInput */
    int32_t iEHExTruncateBinCount;
    int32_t iEHExTailFitPoints;
    int32_t iEHExPtsForRnTailFit;
    double dEHExUIBinSize;
    double dEHExQValue;
    double dEHExUIBegin;
    double dEHExUIEnd;
    double dEHExVBinSize;
    double dRnRMSInput;
    double dEHExTnLimit;
    double dEHExDn_ddLimit;
    double dEHExRnRMSLimit;
} VelkEHExParams;

typedef struct VelkGen3BaseCompParameters {
    int32_t iDDjSlopeMode;
    int32_t iDDjSlopeWindow;
    int32_t iEIEOSWindowStart;
    int32_t iEIEOSWindowEnd;
    int32_t iEIEOSRunLength;
    int32_t iPS21RunLength;
    int32_t iPS21RunLengthMax;
    int32_t iPS21WindowStart;
    int32_t iPS21WindowEnd;
    int32_t iPS21MinToggles;
    int32_t iPS21CheckStart;
    int32_t iPS21CheckEnd;
    int32_t iTargetRunLengthMax;
    int32_t iTargetRunLength;
    int32_t iTargetWindowStart;
    int32_t iTargetWindowEnd;
    double dTargetMargin;
    double adBaseLimits[4];    /* program only */
    float fBaseLimit;          /* program only */
    int32_t aiBaseSettings[9]; /* program only */
} VelkGen3BaseCompParameters;

/* The program's area that receives the pattern DDj result. */
typedef struct VelkDDjResult {
    float fDDjPeakPeak; /* s */
    int32_t iPatternRepeats;
} VelkDDjResult;

typedef struct VelkBaseCompData {
    double dMeasuredUI;
    uint32_t ulPatternRepeats;
    uint32_t ulPatternLengthUI;
    uint32_t ulPatternLengthRuns;
    float fF2Jitter;
    float fEIEOSHighLevel;
    float fEIEOSLowLevel;
    int32_t iEIEOSBlocks;
    float fPS21Result;
    int32_t iPS21Count;
    float fTargetHighLevel;
    float fTargetLowLevel;
    int32_t iTargetHighRuns;
    int32_t iTargetLowRuns;
    /* Pulse-width jitter of the base road's phase-jitter step, s. */
    double dPwjTjAtBER;
    double dPwjDjDeltaDelta;
    double dPwjRjRMS;
    double dACCommonMode;
    double dACCommonModeDiff;
    int32_t iACCommonModeMeasured;
    VelkDDjResult* psDDjResult;
    VelkCrossovers* psClock; /* set by the driver during a run */
    int16_t* psRunLengths;   /* set by the driver during a run */
    uint32_t ulRunLengthCount;
} VelkBaseCompData;

/* One entry of the preset table (11 entries in one handle block). */
typedef struct VelkPresetEntry {
    double dVb;
    double dPreshoot;   /* dB */
    double dDeemphasis; /* dB */
    int32_t iResult;    /* 2 not computed, 0 fail, 1 pass, 3 reference not measured */
    VelkPatternDecode sPatternDecode;
    double dPreshootMax;
    double dPreshootMin;
    double dDeemphasisMax;
    double dDeemphasisMin;
    int32_t iDeemphasisRef; /* -1 none */
    int32_t iPreshootRef;   /* -1 none */
    int32_t iSelected;
} VelkPresetEntry;

/* ------------------------------------------------------ parameter block */

typedef struct VelkGenCompParams {
    int32_t iRunEfficientMode;
    int32_t iDebugPrintSampleLocation;
    int32_t iDebugPrintRunLengths;
    int32_t iDebugPrintCrossovers;
    int32_t iDebugPrintPhaseJitter;
    int32_t iDebugPrintCDRRecoveredClock;
    double dTargetUI;
    double dSettlingTime;
    VelkInterpMethod eInterpMethod;
    VelkFilterOrder eFilterOrder;
    VelkFilterParams sFilterParams;
    double dJitterFilterA;
    double dJitterFilterB;
    double* pdJitterFilterPolesZeros; /* Pole1..Pole5, Zero1..Zero5 */
    int32_t iSSCSquelch;
    VelkSSCSquelchParams* psSSCSquelchParams;
    VelkNoiseFloorAlgParams sNoiseFloorAlgParams;
    double dBrickFloor;
    VelkCrossoverLimits sCrossoverLimits;
    VelkCrossoverType eCrossoverTypes;
    VelkPatChkData* psPatChkData;
    int32_t iCTLEFilterParamsCount;
    VelkCTLEFilterParams* psCTLEFilterParams;
    int32_t iCTLEUICount;
    VelkOptValue eCTLEOpt;
    float fCTLEBeginSampleWindow;
    float fCTLEEndSampleWindow;
    int32_t iAllowNoCTLE;
    int32_t iCombineCTLE_DFE_Optimize;
    VelkDFEFilterParams* psDFEFilterParams;
    int32_t iDFEOrderOfOperation;
    int32_t iPhaseDetectorPrecisionBits;
    int32_t iPhaseDetectorProportionalBits;
    int32_t iPhaseDetectorIntegralBits;
    int32_t iDFEPrecisionBits;
    int32_t iDFEProportionalBits;
    int32_t iVrefPrecisionBits;
    int32_t iVrefProportionalBits;
    int32_t iSSCMode;
    double dSSCModRateMin;
    double dSSCModRateMax;
    double dSSCDfDtWindowSize;
    double dSSCDfDtWindowSizeOutputMultiplier;
    int32_t iCDRIterations;
    int32_t iCDRGainReduction;
    float fCDRFinalPercentNiters;
    int32_t iUseIdealUnitIntervalInCDR;
    double dDFEPhaseShift; /* percent of a UI */
    uint32_t ulMinUIForOfficialTest;
    VelkPhaseErrorIntervalType ePhaseErrorIntervalType;
    VelkVoltageMarginType eVoltageMarginType;
    int32_t iBaseDisableTimingTests;
    int32_t iMaskViolations;
    double dEyeScanRangeXStart;
    double dEyeScanRangeXStop;
    float fVoltageHistBinSize;
    int32_t iVoltageHistTrimCount;
    double dVoltageHistTrimFactor;
    float fTransitionHighVoltageRail;
    float fTransitionLowVoltageRail;
    VelkEyeTemplate sNonTransTemplate;
    VelkPassFailInfo sNonTransPassFailInfo;
    float fNonTransitionHighVoltageRail;
    float NonTransitionLowVoltageRail;
    VelkEyeTemplate sTransTemplate;
    VelkPassFailInfo sTransPassFailInfo;
    double dEyePlotWrapLeftValue;
    double dEyePlotWrapRightValue;
    uint32_t ulEyeDiagramOffset;
    double dPeakPeakJitterLimit;
    double dTjPeakPeakJitterLimit;
    double dDjDeltaDeltaJitterLimit;
    double dRjRMSMaxJitterLimit;
    uint32_t ulComputeEyeViolationsFromMask;
    double dPointsToTrimPercent;
    double dPDFBinSize;
    double dTargetBERQVal;
    double dRjRMSInput;
    uint32_t ulRemoveBinsNumPoints;
    uint32_t ulNumPointsToUseInCdfFit;
    uint32_t ulNumPointsToUseInRjFit;
    uint32_t ulHistogramBinSizeUI;
    uint16_t usIndividualPointInfo;
    uint16_t usGetJitterHistogramData;
    uint16_t usDerateDeemphasisJitter;
    VelkGen3BaseCompParameters* psGen3BaseCompParameters;
    VelkSparamData* psSparamData;
    char acDataFolder[500];
    char* pcCompParamsFileName;    /* parameter dump appended here; null: none */
    char* pcDebugWaveformBaseName; /* null: no conditioned-signal dumps */
    VelkEHExParams* psEHExParams;
    int32_t iDoPresetTestType;
    int32_t iPresetTestMode;
    int32_t iSSCSignalPresent;
} VelkGenCompParams;

typedef struct VelkClockFilter {
    double dPllFrequency; /* 3-dB frequency of the PLL */
    double dPllDamping;
    double adUnused[4];
} VelkClockFilter;

typedef struct VelkDualPortParams {
    double dTargetClockUnitInterval;
    double dClockSettlingTime;
    int32_t iFilterClock;
    int32_t iClockIsPLLOutput;
    VelkCrossoverType iClockCrossoversToUse;
    int32_t iMaxDelayIntervals;
    uint32_t ulNumClockFiltersToApply;
    VelkClockFilter* psClockFilters;
} VelkDualPortParams;

typedef struct VelkClockStats {
    double dMinClockInterval;
    uint32_t ulNumClockIntervals;
    double dMeanClockUI;
} VelkClockStats;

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

/* DFE record defaults (template keys DFEFilterTap%dMin and onwards). */
#define VELK_DEFAULT_DFE_TAP_MIN (-0.1f)
#define VELK_DEFAULT_DFE_TAP_MAX 0.1f
enum {
    VELK_DEFAULT_DFE_TAP_COUNT = 1,
    VELK_DEFAULT_DFE_COMPUTE_TAPS = 1,
    VELK_DEFAULT_DFE_NUM_BITS_IN_STEP = 1,
    VELK_DEFAULT_DFE_NUM_STEPS_USED = 1,
    VELK_DEFAULT_DFE_PTS_ABOVE_THRESH = 1,
    VELK_DEFAULT_DFE_RUN_LENGTH = 10,
    VELK_DEFAULT_DFE_STEP_COUNT = 120,
    VELK_DEFAULT_DFE_HEIGHT_TYPE = Velk_FIND_AVG,
    VELK_DEFAULT_DFE_WIDTH_SHIFT_LOCATION = 1
};

/* ------------------------------------------------------- result blocks */

typedef struct VelkEyeMargins {
    int32_t iTopViolations;
    float fMinTopMargin;
    int32_t iMinTopMarginUI;
    int32_t iBottomViolations;
    float fMinBottomMargin;
    int32_t iMinBottomMarginUI;
    double dCompositeLocation; /* UI */
    float fCompositeTop;
    float fCompositeBottom;
} VelkEyeMargins;

typedef struct VelkJitterPdf {
    double dPdfStart;
    double dPdfBinWidth;
    uint32_t ulNumPdfBins;
    double* pdPdf;
    VelkHandle hPdf; /* holds the PDF and both cumulative arrays */
} VelkJitterPdf;

/* Q-scale record of one fit. The merged eye-height record also carries the
 * origin and point count of its second tail (dQStartSecond,
 * ulNumQPointsSecond); both are 0 in every other record. */
typedef struct VelkJitterDistribution {
    double dQStart;
    double dQBinWidth;
    uint32_t ulNumQPoints;
    uint32_t ulNumQPointsSecond;
    double dQStartSecond;
    double dUnitInterval;
    double dRjUsed;
    double adLeftLineX[2];
    double adRightLineX[2];
    double adLeftLineQ[2];
    double adRightLineQ[2];
    double* pdQRight;
    double* pdQLeft;
    VelkHandle hQ;
} VelkJitterDistribution;

typedef struct VelkJitterSpectrumBlock {
    int32_t iSpectrum3Kind;
    uint32_t ulNumBins;
    double dFreqStep;
    double* pdSpectrum1;
    double dSpectrum1Min;
    double dSpectrum1Max;
    double dSpectrum1PeakFreq;
    double* pdSpectrum2;
    double dSpectrum2Min;
    double dSpectrum2Max;
    double dSpectrum2PeakFreq;
    VelkHandle hSpectra12;
    uint32_t ulNumBins3;
    double dFreqStep3;
    double* pdSpectrum3;
    double dSpectrum3Min;
    double dSpectrum3Max;
    double dSpectrum3PeakFreq;
    VelkHandle hSpectrum3;
} VelkJitterSpectrumBlock;

typedef struct VelkCDRAdaptBlock {
    uint32_t ulIterations;
    double dSampleLocation; /* percent of a UI */
    float* pfVrefTrace;
    VelkHandle hVrefTrace;
    float* pfDFETapTrace;
    VelkHandle hDFETapTrace;
    float* pfSampleLocationTrace;
    VelkHandle hSampleLocationTrace;
} VelkCDRAdaptBlock;

typedef struct VelkEHExLevelResults {
    double dTn;
    double dDn;
    double dMeanLevel;
    double dTnLeft;
    double dTnRight;
    double dDnLeft;
    double dDnRight;
    double dRn;
    double dRnStdDev;
    double dFitQuality;
} VelkEHExLevelResults;

typedef struct VelkEHExResults {
    VelkEHExLevelResults sLogicHigh;
    VelkEHExLevelResults sLogicLow;
} VelkEHExResults;

/* One eye diagram; its arrays live in one handle block. */
typedef struct EyeTraceSlot {
    uint32_t ulNumPoints;
    double* pdX;          /* UI */
    float* pfY;           /* V */
    uint32_t* pulUIIndex; /* or null */
    double dMarkerX;      /* -1.0: no marker */
    float fMarkerY;
    int8_t* pcDecision;
} EyeTraceSlot;

/* ------------------------------------------------------- results record */

typedef struct VelkCompData {
    double dFirstCrossoverTime;
    double dPhaseJitterPeakPeak;
    double dMaxPeakPeakJitter;
    int32_t iJitterMaxIndex;
    int32_t iJitterMinIndex;
    int32_t iTrimStart;
    int32_t iTrimEnd;
    int32_t iFirstEdge;
    int32_t iLastEdge;
    double dTjAtBER;
    double dTjLeft;
    double dTjRight;
    double dDjLeft;
    double dDjRight;
    double dDjDeltaDelta;
    double dMinCrossoverInterval;
    double dRjRMS;
    double dRandomJitterStdDev;
    double dMeanUI;
    int32_t iJitterPointsUsed;
    uint32_t ulNumDataIntervals;
    int32_t iWorstClockFilter;
    int32_t iWorstClockDelay;
    int32_t iCTLEIndex;
    int32_t iDFEApplied;
    double dEdgeDensity;
    float fRecoveredCDRUI;
    float fSampleLocationCrossoverRef;
    float fTMarginLeft;
    float fTMarginRight;
    float fTMarginLeftBER;
    float fTMarginRightBER;
    float fEyeHeightTop;
    float fEyeHeightBottom;
    float fEyeHeightTopBER;
    float fEyeHeightBottomBER;
    float fSampleReferenceTime;
    double dSSCModulationRate;
    double dSSCFreqDevMinPeak;
    double dSSCFreqDevMaxPeak;
    double dSSCFreqDevMinTrough;
    double dSSCFreqDevMaxTrough;
    double dSSCDfDt;
    VelkPatChkResult ePatChkResult;
    int32_t iTransRailViolations;
    float fMinTransVoltage;
    int32_t iMinTransVoltageUI;
    float fMaxTransVoltage;
    int32_t iMaxTransVoltageUI;
    int32_t iNonTransRailViolations;
    float fMinNonTransVoltage;
    int32_t iMinNonTransVoltageUI;
    float fMaxNonTransVoltage;
    int32_t iMaxNonTransVoltageUI;
    VelkEyeMargins sTransMargins;
    VelkEyeMargins sNonTransMargins;
    VelkJitterPdf sJitterPdf;
    VelkJitterDistribution sJitterDistribution;
    VelkJitterSpectrumBlock sFilterBlock;
    VelkCDRAdaptBlock sCDRAdaptBlock;
    VelkPatternDecode sPatternDecode;
    VelkBaseCompData* psBaseCompData;
    VelkJitterPdf sPwjPdf;
    VelkJitterDistribution sPwjDistribution;
    VelkJitterPdf sEyeHeightPdfFirst;
    VelkJitterDistribution sEyeHeightDistribution;
    VelkJitterPdf sEyeHeightPdfSecond;
    VelkJitterDistribution sEyeHeightDistributionCopy;
    VelkEHExResults sEHExResults;
} VelkCompData;

/* ------------------------------------------------ handles and status text */

VELK_API VelkHandle Velk_Handle_and_Memory_Allocate(int32_t size, void** block);
VELK_API VelkStatus Velk_HANDLE_FREE(VelkHandle handle);
VELK_API int32_t Velk_Handles_Initialize(void);
VELK_API int32_t Velk_Handle_Free_All(void);
VELK_API void Velk_Handle_Print_All(void);
VELK_API const char* Velk_Status_Message(VelkStatus code);

/* -------------------------------------------------------- waveform records */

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
 * null (room for n + 2 values; handle 0), else into a new block. */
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

/* Compliance drivers. */
#include "velk/drivers.h"

/* Forwarded-clock and spread-spectrum clocking drivers. */
#include "velk/dualport.h"

#endif
