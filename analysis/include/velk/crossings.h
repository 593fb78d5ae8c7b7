/* Crossover search and everything derived from the edge list: run lengths,
 * the clock with one edge per unit interval (and its compliance-pattern
 * check), intervals, interval errors and the compliance-pattern decode.
 *
 * Crossover times are seconds from the waveform's first valid sample. Every
 * record and array handed out is one handle block that the caller releases
 * with Velk_HANDLE_FREE; on an error nothing is written and nothing is left
 * allocated. Null record, array or out pointers give Velk_ERR_PARAM_INVALID. */

/* Before the guard: velk.h includes every family header in one order, so that
 * a family's records are complete before a later family uses them, whichever
 * header a translation unit includes first. */
#include "velk/velk.h"

#ifndef VELK_CROSSINGS_H
#define VELK_CROSSINGS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Edge flag bytes of a crossover record. */
enum {
    VELK_EDGE_RISING = 1,
    VELK_EDGE_FALLING = 2,
    VELK_EDGE_LONG_RUN = 4, /* added to rising or falling: >= 1.5 UI since the previous edge */
    VELK_EDGE_VIRTUAL = 8   /* alone: inserted where the data has no transition */
};

typedef struct VelkPatDef {
    uint32_t ulPatDefLength;  /* longest run length counted, at most 66 used */
    double* pdExpectedCounts; /* ulPatDefLength + 1 values; [0] counts longer runs */
} VelkPatDef;

typedef struct VelkPatChkData {
    uint32_t ulPatChkCount;         /* repetitions to check; 0: derived */
    uint32_t ulPatDefCount;         /* entries of psPatDefArray (one per known pattern) */
    double dPatRatioMax;            /* largest tolerated relative deviation */
    VelkPatDef* psPatDefArray;      /* run-length counts expected of each known pattern */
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
    uint32_t ulNumCrossovers;            /* entries of the time and flag arrays */
    double* pdCrossoverTimes;            /* s from the waveform's first sample, ascending */
    uint8_t* pucEdgeFlags;               /* VELK_EDGE_* */
    VelkTwoPartCrossover* psTwoPartData; /* or null */
    uint32_t ulTwoPartCount;             /* entries of psTwoPartData */
    VelkPatChkData* psPatChkData;        /* pattern check settings and results, or null */
} VelkCrossovers;

/* Zero crossings of waveform samples start..end (valid-sample indices) with
 * a hysteresis band of +-hysteresis volts and `confirm` samples beyond it.
 * types: Velk_CROSSOVERS_* / Velk_CROSSOVER_2PART_*. slopes may be null (no
 * slope array; V/s per crossover otherwise). min_interval receives the
 * smallest interval between successive crossings before edge selection
 * (1e12 when there is none). limits may be null. Statuses: 0,
 * Velk_WARN_CROSSOVER_MEMORY (a complete shorter record), Velk_ERR_PARAM_RANGE
 * (bad window, sample interval or UI), Velk_ERR_MEMORY, Velk_ERR_INTERVAL. */
VELK_API VelkStatus Velk_FIND_CROSSOVERS_FILT(const VelkWaveform* waveform, float hysteresis,
                                              uint32_t confirm, const VelkCrossoverLimits* limits,
                                              uint32_t start, uint32_t end, double unit_interval,
                                              VelkCrossoverType types, VelkCrossovers** record,
                                              VelkHandle* handle, double** slopes,
                                              VelkHandle* slopes_handle, double* min_interval);
/* Hysteresis 0.001 V, 3 confirming samples, no interval limits. */
VELK_API VelkStatus Velk_FIND_CROSSOVERS(const VelkWaveform* waveform, uint32_t start, uint32_t end,
                                         double unit_interval, VelkCrossoverType types,
                                         VelkCrossovers** record, VelkHandle* handle,
                                         double** slopes, VelkHandle* slopes_handle,
                                         double* min_interval);
/* The caller's hysteresis and confirming samples, no interval limits. */
VELK_API VelkStatus Velk_FIND_CROSSOVERS_EX(const VelkWaveform* waveform, float hysteresis,
                                            uint32_t confirm, uint32_t start, uint32_t end,
                                            double unit_interval, VelkCrossoverType types,
                                            VelkCrossovers** record, VelkHandle* handle,
                                            double** slopes, VelkHandle* slopes_handle,
                                            double* min_interval);

/* One run length (whole UIs, at least 1) per interval of the record. When
 * *run_lengths is null a block of count - 1 values is made (Velk_ERR_MEMORY
 * for fewer than 2 crossovers); otherwise the caller's array (room for
 * count - 1) is filled and *handle is left alone. A run above 32767 UI gives
 * Velk_ERR_PARAM_RANGE; a UI not above 0 Velk_ERR_PARAM_INVALID. */
VELK_API VelkStatus VelkFIND_RUN_LENGTHS(const VelkCrossovers* record, double unit_interval,
                                         int16_t** run_lengths, VelkHandle* handle);

/* Clock of crossovers start..end: every crossover plus L - 1 inserted edges
 * (flag VELK_EDGE_VIRTUAL) inside each run of L UIs. run_lengths may be null
 * (computed with unit_interval); its entries start..end-1 are used and must
 * be at least 1. When the record carries psPatChkData, dEdgeDensity and
 * ePatChkResult are written there. Refuses null pointers or a record
 * without its arrays (Velk_ERR_PARAM_INVALID); a window outside the record,
 * a run below 1 UI or above 32767 (Velk_ERR_PARAM_RANGE). */
VELK_API VelkStatus Velk_CONVERT_CROSSOVER_TO_CLOCK(const VelkCrossovers* record, uint32_t start,
                                                    uint32_t end, double unit_interval,
                                                    const int16_t* run_lengths,
                                                    VelkCrossovers** clock, VelkHandle* handle);

/* Compliance-pattern decode: preset, lane and up to ucPacketCount 16-byte
 * packets. pucPacketData / hPacketData are overwritten (not freed) when a
 * packet block is handed out. Refuses a null record or decode
 * (Velk_ERR_PARAM_INVALID) and what VelkFIND_RUN_LENGTHS refuses; a pattern
 * that does not decode is a result, not a refusal. */
VELK_API VelkStatus Velk_Gen3Check(const VelkCrossovers* record, double unit_interval,
                                   VelkPatternDecode* decode);

/* Intervals between crossovers start..end, or, for a record with two-part
 * entries, the entries' own intervals over the window nearest to it.
 * Refuses null pointers (Velk_ERR_PARAM_INVALID) and a window outside the
 * record (Velk_ERR_PARAM_RANGE). */
VELK_API VelkStatus Velk_CONVERT_CROSSOVER_TO_INTERVAL(const VelkCrossovers* record, uint32_t start,
                                                       uint32_t end, uint32_t* count,
                                                       double** intervals, VelkHandle* handle);

/* intervals[start..end] - unit_interval. Refuses null pointers
 * (Velk_ERR_PARAM_INVALID), fewer than two intervals or a window outside
 * them (Velk_ERR_PARAM_RANGE), 2^31 values or more (Velk_ERR_MEMORY). */
VELK_API VelkStatus Velk_FIND_INTERVAL_ERROR(const double* intervals, uint32_t count,
                                             uint32_t start, uint32_t end, double unit_interval,
                                             uint32_t* error_count, double** errors,
                                             VelkHandle* handle);

#ifdef __cplusplus
}
#endif

#endif
