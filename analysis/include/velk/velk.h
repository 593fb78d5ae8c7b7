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
    double dFc;  /* corner frequency */
    double dZ;   /* damping */
    double dFp;  /* extra pole frequency */
    double dDel; /* delay */
} VelkFilterParams;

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
    struct VelkPatChkData* psPatChkData;
    int32_t iCTLEFilterParamsCount;
    struct VelkCTLEFilterParams* psCTLEFilterParams;
    int32_t iCTLEUICount;
    VelkOptValue eCTLEOpt;
    float fCTLEBeginSampleWindow;
    float fCTLEEndSampleWindow;
    int32_t iAllowNoCTLE;
    int32_t iCombineCTLE_DFE_Optimize;
    struct VelkDFEFilterParams* psDFEFilterParams;
    int32_t iDFEOrderOfOperation;
    /* The clock recovery's seven bit settings are 0 to 30, iCDRIterations at
     * least 1 (0 on the windowed road), iCDRGainReduction at least 0 and
     * fCDRFinalPercentNiters 0 to 100; others are refused with
     * Velk_ERR_PARAM_RANGE naming the setting. */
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
    struct VelkGen3BaseCompParameters* psGen3BaseCompParameters;
    struct VelkSparamData* psSparamData;
    char acDataFolder[500];
    char* pcCompParamsFileName;    /* parameter dump appended here; null: none */
    char* pcDebugWaveformBaseName; /* null: no conditioned-signal dumps */
    struct VelkEHExParams* psEHExParams;
    int32_t iDoPresetTestType;
    int32_t iPresetTestMode;
    int32_t iSSCSignalPresent;
} VelkGenCompParams;

/* The clock-recovery filter settings with the SRIS coefficients A and B
 * behind them, laid out as VelkGenCompParams from sFilterParams to
 * dJitterFilterB. VelkAPPLY_CDR_FIND_SEPARATION and VelkAPPLY_CLEANUP_FILTER
 * take their filter settings as this record and read the whole of it (A and B
 * for the SRIS responses); VELK_SRIS_FILTER_OF passes a parameter block's
 * own settings. */
typedef struct VelkSrisFilterParams {
    VelkFilterParams sFilterParams;
    double dJitterFilterA;
    double dJitterFilterB;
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
    struct VelkBaseCompData* psBaseCompData;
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
/* The message of a status: its table text, with what the call that returned
 * it set (a file, a stage, a cause). Every export starts its call from an
 * empty context, so a message never names what an earlier call left. */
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

/* Forwarded-clock and spread-spectrum clocking drivers. */
#include "velk/dualport.h"
/* Compliance drivers. */
#include "velk/drivers.h"

#endif
