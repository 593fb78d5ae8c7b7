/* Eye and jitter library (libbrellix.so): crossings, clock recovery,
 * ambiguous-UI resolution, time interval error, eye folding with mask and
 * band tests, upsampling, common mode, and the single- and split-eye
 * compliance runs.
 *
 * Conventions
 * - Every export returns a BrellixStatus: 0 success, negative failure.
 * - Arrays come back as (pointer, BrellixHandle); the caller releases the
 *   handle with Brellix_HANDLE_FREE. A failing call leaves no handle of its
 *   own in use and writes 0 to its out-handles; it never frees a handle the
 *   caller's variable held before the call.
 * - Crossing positions, time interval errors and jitter figures are in
 *   samples (fractional sample indices); unit intervals and sample intervals
 *   in seconds; voltages in volts.
 * - Sample ranges are (start, end) indices into the record; whether end is
 *   included is stated per call.
 * - Not re-entrant: one caller at a time (process-wide handle table and
 *   passing-path state).
 * - Every export refuses the bad arguments listed under Brellix_ERR_PARAM
 *   with that status; any other refusal is named beside its call. */
#ifndef BRELLIX_BRELLIX_H
#define BRELLIX_BRELLIX_H

#include <stdint.h>

#if defined(__GNUC__)
#define BRELLIX_API __attribute__((visibility("default")))
#else
#define BRELLIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- statuses ---------------------------------------------------------- */

typedef int32_t BrellixStatus;

enum {
    Brellix_SUCCESS = 0,
    /* bad argument: missing pointer, zero count, empty or inverted range,
     * range end at or past the sample count, interval not finite or not
     * above 0, fraction outside 0..1, zero window setting, handle outside
     * 1..1280 at release, no window fits the record */
    Brellix_ERR_PARAM = INT32_MIN + 0x0001, /* 0x80000001 */
    /* a mode other than 0 where only 0 is defined */
    Brellix_ERR_MODE = INT32_MIN + 0x0002, /* 0x80000002 */
    /* a deskew later rather than earlier (skew above 0) */
    Brellix_ERR_SKEW = INT32_MIN + 0x0003, /* 0x80000003 */
    /* fewer unit intervals than the run asks (ulMinUIForTest), or no edge left */
    Brellix_ERR_NOT_ENOUGH_UI = INT32_MIN + 0x0004, /* 0x80000004 */
    /* the upsampling gave no usable samples */
    Brellix_ERR_INTERPOLATION = INT32_MIN + 0x0005, /* 0x80000005 */
    /* a crossing interval outside the interval limits, or a count of UIs
     * between crossings beyond 32 bits */
    Brellix_ERR_INTERVAL = INT32_MIN + 0x0006, /* 0x80000006 */
    /* the ambiguous-UI resolution found no count for an interval */
    Brellix_ERR_UI_RESOLUTION = INT32_MIN + 0x0007, /* 0x80000007 */
    /* no UI count keeps the passing path inside its window */
    Brellix_ERR_NO_PASSING_PATH = INT32_MIN + 0x0008, /* 0x80000008 */
    /* more crossings than the output can hold */
    Brellix_ERR_CROSSOVER_MEMORY = INT32_MIN + 0x1001, /* 0x80001001 */
    /* a block that cannot be had, or over 4 GiB asked (see the upsampling) */
    Brellix_ERR_MEMORY = INT32_MIN + 0x1002 /* 0x80001002 */
};

/* 1-based slot of the library's handle table (1..1280); 0 means no block. */
typedef int32_t BrellixHandle;
enum { BRELLIX_HANDLE_COUNT = 1280 };

/* ---- method and kind numbers (template key values) ---------------------- */

enum { EYE_EDGES_ALL = 0, EYE_EDGES_RISING = 1, EYE_EDGES_FALLING = 2 };

enum { EYE_DERATE_LEVEL_RATIO = 0, EYE_DERATE_RISE_TIME = 1, EYE_DERATE_FIXED = 2 };

enum { EYE_INTERP_LINEAR = 0, EYE_INTERP_SINC = 1, EYE_INTERP_POLY = 2, EYE_INTERP_NONE = 3 };

enum {
    EYE_CLOCK_EDGE_TO_EDGE_AVERAGE = 0,
    EYE_CLOCK_LEAST_SQUARES = 1,
    EYE_CLOCK_MINIMIZE_DEVIATION = 2
};

enum { EYE_JITTER_NORM_MEDIAN = 0, EYE_JITTER_NORM_MEAN = 1, EYE_JITTER_NORM_HALF_PEAK_PEAK = 2 };

enum { EYE_AMBIGUOUS_NONE = 0, EYE_AMBIGUOUS_PHASE = 1, EYE_AMBIGUOUS_PASSING_PATH = 2 };

enum { EYE_BITS_ALL = 1, EYE_BITS_TRANSITION = 2, EYE_BITS_NON_TRANSITION = 3 };

enum { EYE_TEST_ALL = 0, EYE_TEST_LIMITS = 1, EYE_TEST_MASK = 2 };

enum {
    EYE_POINT_PASS = 0,
    EYE_POINT_IN_MASK = 1,
    EYE_POINT_ABOVE_UPPER = 2,
    EYE_POINT_BELOW_LOWER = 3
};

enum { EYE_MARGIN_BIN_COUNT = 100, EYE_TEMPLATE_MAX_POINTS = 6, EYE_WORST_EYE_COUNT = 5 };

/* ---- records ------------------------------------------------------------ */

/* By-value view of a waveform. Its leading fields are laid out exactly as
 * the analysis library's waveform record, so a pointer to one can be read
 * as the other's leading fields. */
typedef struct {
    uint32_t ulNumSamples;  /* number of samples */
    double dSampleInterval; /* seconds */
    float* pfData;          /* first sample, volts */
} BrellixWaveform;

/* Crossing-interval limits, in samples; a limit not above 0 does not apply
 * (its tolerated count is then unbounded). */
typedef struct {
    double dMinInterval;       /* shortest interval between crossings, samples */
    double dMaxInterval;       /* longest interval between crossings, samples */
    uint32_t ulShortTolerated; /* intervals below dMinInterval tolerated */
    uint32_t ulLongTolerated;  /* intervals above dMaxInterval tolerated */
} BrellixIntervalLimits;

/* Options of the passing-path resolution; zeros select the defaults. */
typedef struct {
    double dPhaseTolerance;        /* half window, seconds; <= 0: half a UI */
    uint16_t usPhaseAverageLength; /* 0: 25 */
    uint16_t usUIEstimateLength;   /* 0: 100 */
    uint8_t aucReserved[4];        /* not read */
} BrellixPathOptions;

/* Folded eye: positions in unit intervals (0 at the UI's start), voltages. */
typedef struct {
    uint32_t ulCount; /* points */
    double* pdX;      /* unit intervals */
    float* pfY;       /* volts */
} BrellixEyePoints;

typedef struct {
    float fTransitionMin;    /* starts 1e7 */
    float fTransitionMax;    /* starts 0 */
    float fNonTransitionMin; /* starts 1e6 */
    float fNonTransitionMax; /* starts 0 */
} BrellixEyeVoltages;

/* Mask polygon, 4 or 6 vertices from the left tip over the top first:
 * 6: left tip, upper left, upper right, right tip, lower right, lower left;
 * 4: left, top, right, bottom. */
typedef struct {
    uint32_t ulCount; /* vertices, 4 or 6 */
    double* pdX;      /* unit intervals, 0..1 */
    float* pfY;       /* volts */
} BrellixTemplate;

typedef struct {
    float fMinY;                             /* lowest vertex, volts */
    float fMaxY;                             /* highest vertex, volts */
    double dMinX;                            /* leftmost vertex, unit intervals */
    double dMaxX;                            /* rightmost vertex, unit intervals */
    double adSlope[EYE_TEMPLATE_MAX_POINTS]; /* edge i: vertex i -> i+1; last: back to 0 */
} BrellixTemplateInfo;

/* Per-position margins of the points to the mask edges; bin i covers
 * ((i-1) w, i w], bin 0 position 0 only. */
typedef struct {
    int16_t sEnable;                           /* bins updated only when non-zero */
    int16_t sReserved1;                        /* not read */
    int16_t sReserved2;                        /* not read */
    double dBinWidth;                          /* unit intervals */
    float afUpperMargin[EYE_MARGIN_BIN_COUNT]; /* room above the mask's upper edge, volts */
    float afLowerMargin[EYE_MARGIN_BIN_COUNT]; /* room below the mask's lower edge, volts */
    float fSmallestUpperMargin;                /* volts */
    float fLargestLowerMargin;                 /* volts */
} BrellixMarginBins;

typedef struct {
    uint32_t ulWindowCount; /* windows analysed */
    double* pdPeakPeak;     /* peak-to-peak jitter of each window, samples */
    double* pdMeanPeak;     /* mean-to-peak jitter of each window, samples */
    double* pdMedianPeak;   /* median-to-peak jitter of each window, samples */
} BrellixJitterHistogram;

/* Settings of a compliance run, passed by value. */
typedef struct {
    double dTargetUnitInterval;            /* seconds, above 0 */
    int32_t iJitterNormMethod;             /* EYE_JITTER_NORM_* */
    double dEyePreFraction;                /* 0..1 UI shown before each eye */
    double dEyePostFraction;               /* 0..1 UI shown after each eye */
    int32_t iInterpMethod;                 /* EYE_INTERP_*; NONE analyses the samples as they are */
    int32_t iPointsToInterp;               /* new samples between two samples, >= 0 */
    int32_t iClockRecovery;                /* EYE_CLOCK_* */
    int32_t iClockRecoveryWindowSize;      /* UI; 0: one clock for the whole record */
    int32_t iJitterAnalysisWindowSize;     /* UI; not 0 */
    int32_t iAbortFailCount;               /* failing windows tolerated before an abort */
    int32_t iAmbiguousIntervalMethod;      /* EYE_AMBIGUOUS_* */
    BrellixIntervalLimits sIntervalLimits; /* of the crossing search */
    uint32_t ulMinUIForTest;               /* least UI a record must hold; not 0 */
    uint32_t ulClockWindowAdvanceUI;       /* step between windows, UI; not 0 */
    uint8_t ucCheckEyeVoltage;             /* 1: band and mask tests */
    uint16_t usTransitionPointCount;       /* 4 or 6 */
    float fTransitionUpper;                /* transition band's top, volts */
    float fTransitionLower;                /* transition band's bottom, volts */
    double adTransitionX[EYE_TEMPLATE_MAX_POINTS]; /* transition mask vertices, UI */
    float afTransitionY[EYE_TEMPLATE_MAX_POINTS];  /* transition mask vertices, volts */
    uint16_t usTemplatePointCount;                 /* eye mask vertices, 4 or 6 */
    float fTemplateUpper;                          /* eye band's top, volts */
    float fTemplateLower;                          /* eye band's bottom, volts */
    double adTemplateX[EYE_TEMPLATE_MAX_POINTS];   /* eye mask vertices, UI */
    float afTemplateY[EYE_TEMPLATE_MAX_POINTS];    /* eye mask vertices, volts */
    float fDeemphasisLevelForDerating;             /* de-emphasised level, volts */
    float fNonDeemphasisLevelForDerating;          /* full level, volts */
    double dRiseTimeForDerating;                   /* seconds */
    int32_t iDeratingJitterMethod;                 /* EYE_DERATE_* */
    double dPeakPeakJitterLimit;                   /* seconds; 0: no limit */
    double dMedianPeakJitterLimit;                 /* seconds; 0: no limit */
    double dMeanPeakJitterLimit;                   /* seconds; 0: no limit */
    uint16_t usPointPassFail;                      /* mark failing samples, update margin bins */
    uint16_t usComputeMeans;                       /* keep minima and means of the jitter figures */
    uint16_t usJitterHistogram;                    /* keep every window's jitter figures */
    uint16_t usDerate;                             /* derate crossings; split-eye run only */
    uint16_t usAbortOnFailures;                    /* stop past iAbortFailCount failing windows */
    uint32_t ulSettlingSamples;                    /* crossing persistence; 0 taken as 1 */
} BrellixEyeParams;

/* Results of a run: unit intervals in seconds, jitter figures and the
 * smallest crossing interval in samples of the analysed waveform. */
typedef struct {
    double dMinUI, dMaxUI, dMeanUI;                         /* window unit intervals, s */
    float fTransitionMinV, fTransitionMaxV;                 /* transition UIs' extreme samples, V */
    float fNonTransitionMinV, fNonTransitionMaxV;           /* non-transition UIs' extremes, V */
    double dMinMedianPeak, dMaxMedianPeak, dMeanMedianPeak; /* median-to-peak, samples */
    double dMinPeakPeak, dMaxPeakPeak, dMeanPeakPeak;       /* peak-to-peak, samples */
    double dMinMeanPeak, dMaxMeanPeak, dMeanMeanPeak;       /* mean-to-peak, samples */
    /* RMS of the normalised jitter, samples (a sum of squares without usComputeMeans) */
    double dRmsJitter;
    double dMinCrossingInterval; /* smallest crossing interval of the record, samples */
    uint32_t ulEdgeCount;        /* crossings analysed over all windows */
    /* most mask and band violations of one window's transition (or single) eye */
    uint32_t ulTransitionMaskViolations, ulTransitionLimitViolations;
    /* the same for the non-transition eye */
    uint32_t ulNonTransitionMaskViolations, ulNonTransitionLimitViolations;
    /* first sample of the window holding each extreme */
    uint32_t ulMinUIWindow, ulMaxUIWindow;                         /* shortest, longest UI */
    uint32_t ulTransitionMinVWindow, ulTransitionMaxVWindow;       /* transition eye's V extremes */
    uint32_t ulNonTransitionMinVWindow, ulNonTransitionMaxVWindow; /* non-transition eye's */
    uint32_t ulFailingWindows, ulPassingWindows;                   /* window verdicts */
} BrellixEyeResults;

/* ---- handles and waveform utilities ------------------------------------- */

BRELLIX_API BrellixStatus Brellix_HANDLES_INITIALIZE(void);
BRELLIX_API BrellixStatus Brellix_HANDLES_FREE(void);
BRELLIX_API BrellixStatus Brellix_HANDLE_FREE(BrellixHandle handle);

/* What the last failing compliance run or interpolation found beyond its
 * status, e.g. "no edges found in the record"; empty when the status says it
 * all. The text lives in the library until its next call. */
BRELLIX_API const char* Brellix_STATUS_CONTEXT(void);

/* count values 0, dt, 2dt, ... as a running sum. */
BRELLIX_API BrellixStatus Brellix_CREATE_X_DATA(uint32_t count, double sampleInterval, double** out,
                                                BrellixHandle* outHandle);
/* second minus first; counts and sample intervals must be equal. */
BRELLIX_API BrellixStatus Brellix_CONVERT_SINGLE_TO_DIFF(BrellixWaveform first,
                                                         BrellixWaveform second,
                                                         BrellixWaveform* out,
                                                         BrellixHandle* outHandle);
/* (end - start) x dt / ui rounded half away from zero; mode must be 0
 * (else Brellix_ERR_MODE). */
BRELLIX_API BrellixStatus Brellix_GET_NUMBER_UI(BrellixWaveform wave, int32_t mode, uint32_t start,
                                                uint32_t end, double unitInterval,
                                                uint32_t* outCount);
/* Over samples start..end-1; needs end - start >= 2 and end < count. */
BRELLIX_API BrellixStatus Brellix_DC_COMMON_MODE(uint32_t count, const float* positive,
                                                 const float* negative, uint32_t start,
                                                 uint32_t end, double* outMax, double* outMin,
                                                 double* outMean);
BRELLIX_API BrellixStatus Brellix_DC_COMMON_MODE_LINE_DELTA(uint32_t count, const float* first,
                                                            const float* second, uint32_t start,
                                                            uint32_t end, double* outMeanFirst,
                                                            double* outMeanSecond);
/* Over samples start..end inclusive (end - start + 1 values). */
BRELLIX_API BrellixStatus Brellix_AC_COMMON_MODE(uint32_t count, const float* positive,
                                                 const float* negative, uint32_t start,
                                                 uint32_t end, double dcLevel, double* outMax,
                                                 double* outRms, double** outValues,
                                                 BrellixHandle* outHandle);

/* ---- crossings ----------------------------------------------------------- */

/* Segments (k, k+1) for k = start..end-2; positions where the line through
 * the two samples passes 0 V. limits may be NULL. Each form also refuses an
 * interval outside the limits (Brellix_ERR_INTERVAL) and more crossings
 * than fit (Brellix_ERR_CROSSOVER_MEMORY). */
BRELLIX_API BrellixStatus Brellix_FIND_CROSSOVERS_FILT(
    int32_t reserved, BrellixWaveform wave, double hysteresis, double level, uint32_t persistence,
    const BrellixIntervalLimits* limits, uint32_t start, uint32_t end, double unitInterval,
    int32_t edges, uint32_t* outCount, double** outCrossings, double* outSmallestInterval,
    BrellixHandle* outHandle);
BRELLIX_API BrellixStatus Brellix_FIND_CROSSOVERS_EX(
    int32_t reserved, BrellixWaveform wave, double hysteresis, double level, uint32_t persistence,
    uint32_t start, uint32_t end, double unitInterval, int32_t edges, uint32_t* outCount,
    double** outCrossings, double* outSmallestInterval, BrellixHandle* outHandle);
BRELLIX_API BrellixStatus Brellix_FIND_CROSSOVERS(int32_t reserved, BrellixWaveform wave,
                                                  uint32_t start, uint32_t end, double unitInterval,
                                                  int32_t edges, uint32_t* outCount,
                                                  double** outCrossings,
                                                  double* outSmallestInterval,
                                                  BrellixHandle* outHandle);
/* Shifts crossings start+1..end (indices, end < count) that follow more than
 * 1.5 UI without a transition, later by the method's amount, in place. */
BRELLIX_API BrellixStatus Brellix_DERATE_DEMPHASIS_CROSSOVERS(
    uint32_t count, uint32_t start, uint32_t end, double sampleInterval, double unitInterval,
    double deemphasisLevel, double nonDeemphasisLevel, double riseTime, int32_t method,
    double* crossings);

/* ---- upsampling and deskew ------------------------------------------------ */

/* (points + 1) x (end - start) + 1 output samples (method NONE: a copy of
 * start..end); trim 1 drops 10 samples at each end of a sinc result. An
 * output and scratch of more than 4 GiB is refused before anything is
 * allocated: Brellix_ERR_MEMORY, and Brellix_STATUS_CONTEXT names the bytes
 * (the same for the deskew and the compliance runs, whose every block
 * counts). */
BRELLIX_API BrellixStatus Brellix_INTERPOLATE_POINTS(int32_t method, BrellixWaveform wave,
                                                     int32_t points, uint32_t start, uint32_t end,
                                                     int16_t trim, BrellixWaveform* out,
                                                     BrellixHandle* outHandle);
/* Shifts the record earlier by -skew seconds (skew <= 0; above 0:
 * Brellix_ERR_SKEW). */
BRELLIX_API BrellixStatus Brellix_DESKEW_RAW_DATA(BrellixWaveform wave, double skew, int32_t points,
                                                  BrellixWaveform* out, uint32_t* outDropped,
                                                  BrellixHandle* outHandle);

/* ---- clock, time interval error, statistics ------------------------------- */

/* counts (may be NULL) is indexed like crossings: entry j = unit intervals
 * between crossing j-1 and j. start < end < count. */
BRELLIX_API BrellixStatus Brellix_RECOVER_CLOCK_FROM_CROSSOVERS(
    int32_t method, uint32_t count, const double* crossings, const int32_t* counts,
    double sampleInterval, double unitInterval, uint32_t start, uint32_t end, double* outUI);
/* end - start + 1 values, the first 0; positive is late. */
BRELLIX_API BrellixStatus Brellix_JITTER_VALUES(uint32_t count, const double* crossings,
                                                const int32_t* counts, uint32_t start, uint32_t end,
                                                double unitInterval, double sampleInterval,
                                                double** outValues, BrellixHandle* outHandle);
BRELLIX_API BrellixStatus Brellix_NORMALIZED_JITTER_OFFSET(int32_t method, const double* values,
                                                           uint32_t start, uint32_t end,
                                                           double* outOffset);
BRELLIX_API BrellixStatus Brellix_NORMALIZE_JITTER(int32_t method, const double* values,
                                                   uint32_t start, uint32_t end, double** outValues,
                                                   BrellixHandle* outHandle);
/* sumOfSquares is added to. */
BRELLIX_API BrellixStatus Brellix_JITTER_STATS(const double* values, uint32_t start, uint32_t end,
                                               double* outPeakPeak, double* outMedianPeak,
                                               double* outMeanPeak, double* sumOfSquares);

/* ---- ambiguous-UI resolution ---------------------------------------------- */

/* end - start + 1 counts; entry i is the count of the interval ending at
 * crossing start + i, entry 0 is 0. Refuses an interval no count keeps
 * inside the window (Brellix_ERR_NO_PASSING_PATH). */
BRELLIX_API BrellixStatus Brellix_RESOLVE_UI_PASSING_PATH(uint32_t count, const double* crossings,
                                                          double sampleInterval,
                                                          double unitInterval, uint32_t start,
                                                          uint32_t end, BrellixPathOptions options,
                                                          int32_t** outCounts,
                                                          BrellixHandle* outHandle);
/* Accepts the same arguments, reads none, writes nothing, returns 0. */
BRELLIX_API BrellixStatus Brellix_RESOLVE_UI_LARGEST_PHASE_CLOCK(
    uint32_t count, const double* crossings, double sampleInterval, double unitInterval,
    uint32_t start, uint32_t end, BrellixPathOptions options, int32_t** outCounts,
    BrellixHandle* outHandle);

/* ---- eyes, masks, margins -------------------------------------------------- */

/* Folds samples start..end (end < count) onto one UI. clockCount 0: clock[0]
 * is the unit interval in seconds; otherwise clock holds clockCount ascending
 * edge positions in samples. Needs at least 3 crossings. NaN and infinite
 * samples are points like the others: the band and mask test judges them. */
BRELLIX_API BrellixStatus Brellix_SINGLE_DIAGRAM(
    int32_t eyeType, BrellixWaveform wave, uint32_t crossingCount, const double* crossings,
    uint32_t clockCount, const double* clock, uint32_t start, uint32_t end, double offset,
    double preFraction, double postFraction, BrellixEyeVoltages* outVoltages,
    BrellixEyePoints* outPoints, BrellixHandle* outHandle);
/* info and bins may be NULL; codes (may be NULL) holds one code per point
 * (points.ulCount entries), written only for violations. */
BRELLIX_API BrellixStatus Brellix_DIAGRAM_PASS_FAIL_EX(BrellixEyePoints points,
                                                       BrellixTemplate mask, float upper,
                                                       float lower, int32_t testType,
                                                       const BrellixTemplateInfo* info,
                                                       BrellixMarginBins* bins, int16_t* outPass,
                                                       int32_t* outViolations, uint8_t* codes);
BRELLIX_API BrellixStatus Brellix_DIAGRAM_PASS_FAIL(BrellixEyePoints points, BrellixTemplate mask,
                                                    float upper, float lower, int32_t testType,
                                                    const BrellixTemplateInfo* info,
                                                    int16_t* outPass, int32_t* outViolations);
BRELLIX_API BrellixStatus Brellix_INIT_TEMPLATE_INFO_HELP(BrellixTemplate mask,
                                                          BrellixTemplateInfo* outInfo);
BRELLIX_API BrellixStatus Brellix_COMPLIANCE_TEMPLATE_MARGIN_INIT(
    const BrellixEyeParams* params, BrellixTemplateInfo* outTransitionInfo,
    BrellixTemplateInfo* outEyeInfo, BrellixMarginBins* firstBins, BrellixMarginBins* secondBins,
    BrellixEyeResults* outResults);

/* ---- compliance runs -------------------------------------------------------- */

/* worstEyes: EYE_WORST_EYE_COUNT records (worst jitter, high rail, low rail,
 * top margin, bottom margin) or NULL. outCodes receives one code per sample
 * of the analysed waveform when usPointPassFail is set. The run's block
 * (worst eyes, codes, histogram arrays) is owned by *outHandle. Both runs
 * also refuse fewer UIs than ulMinUIForTest (Brellix_ERR_NOT_ENOUGH_UI), a
 * flat record (Brellix_ERR_PARAM, "no edges found in the record"), an
 * upsampling without samples (Brellix_ERR_INTERPOLATION), intervals
 * outside the limits (Brellix_ERR_INTERVAL), an unresolved UI count
 * (Brellix_ERR_UI_RESOLUTION) and blocks over 4 GiB (Brellix_ERR_MEMORY),
 * each with its context in Brellix_STATUS_CONTEXT. */
BRELLIX_API BrellixStatus Brellix_GENERAL_COMPLIANCE_SINGLE_EYE(
    int32_t eyeType, BrellixWaveform wave, BrellixEyeParams params, BrellixEyeResults* outResults,
    BrellixMarginBins* bins, BrellixEyePoints* worstEyes, int16_t* outPass, uint8_t** outCodes,
    BrellixJitterHistogram* histogram, BrellixHandle* outHandle);
BRELLIX_API BrellixStatus Brellix_GENERAL_COMPLIANCE_SPLIT_EYE(
    BrellixWaveform wave, BrellixEyeParams params, BrellixEyeResults* outResults,
    BrellixMarginBins* transitionBins, BrellixMarginBins* nonTransitionBins,
    BrellixEyePoints* worstTransitionEyes, BrellixEyePoints* worstNonTransitionEyes,
    int16_t* outPass, uint8_t** outCodes, BrellixJitterHistogram* histogram,
    BrellixHandle* outHandle);
/* Window layout in samples and the run's block for a record of
 * sampleCount samples. */
BRELLIX_API BrellixStatus
Brellix_ALLOC_INIT(const BrellixEyeParams* params, uint32_t sampleCount, double sampleInterval,
                   uint32_t* outWindowSamples, uint32_t* outClockWindowSamples,
                   uint32_t* outClockMarginSamples, uint32_t* outAdvanceSamples,
                   BrellixEyePoints* firstWorstEyes, BrellixEyePoints* secondWorstEyes,
                   uint8_t** outCodes, BrellixJitterHistogram* histogram, BrellixHandle* outHandle);

#ifdef __cplusplus
}
#endif

#endif
