/* Eye diagrams folded on the recovered clock, voltage extremes and rail
 * violations, mask descriptions and point tests, and the vertical eye margins.
 *
 * Eye positions are unit intervals (0 at the UI's start), voltages volts,
 * clock times seconds from the waveform's first valid sample. A diagram's
 * arrays live in one handle block that the caller releases with
 * Velk_HANDLE_FREE; on an error nothing is written and nothing is left
 * allocated. Null record or out pointers give Velk_ERR_PARAM_INVALID. */

/* Before the guard: velk.h includes every family header in one order, so that
 * a family's records are complete before a later family uses them, whichever
 * header a translation unit includes first. */
#include "velk/velk.h"

#ifndef VELK_EYES_H
#define VELK_EYES_H

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t VelkEyeKind;
enum { Velk_EYE_ALL_BITS = 1, Velk_EYE_TRANSITION_BITS = 2, Velk_EYE_NON_TRANSITION_BITS = 3 };

typedef struct VelkEHExParams {
    int32_t iEHExMode;             /* not read by the library */
    int32_t iEHExSeparateEye;      /* not read by the library */
    int32_t iEHExRnMethod;         /* 0 tail fit, 1 spectral, 2 dRnRMSInput */
    int32_t iEHExTruncateBinCount; /* sparse outer bins dropped from each level's histogram */
    int32_t iEHExTailFitPoints;    /* Q-scale points fitted by each tail line */
    int32_t iEHExPtsForRnTailFit;  /* points minus one of the tail fit that estimates Rn */
    double dEHExUIBinSize;         /* not read by the library */
    double dEHExQValue;            /* Q of the target bit error ratio, negative (-7.03449: 1e-12) */
    double dEHExUIBegin;           /* not read by the library */
    double dEHExUIEnd;             /* not read by the library */
    double dEHExVBinSize;          /* V, bin of each level's histogram; > 0 */
    double dRnRMSInput;            /* V, given random noise RMS (iEHExRnMethod 2) */
    double dEHExTnLimit;           /* V, the program judges the height when > 0; not read here */
    double dEHExDn_ddLimit;        /* not read by the library */
    double dEHExRnRMSLimit;        /* not read by the library */
} VelkEHExParams;

/* One eye diagram; its arrays live in one handle block. */
typedef struct EyeTraceSlot {
    uint32_t ulNumPoints; /* points in each array */
    double* pdX;          /* UI, position of each point in the eye */
    float* pfY;           /* V */
    uint32_t* pulUIIndex; /* UI each point was folded from, or null */
    double dMarkerX;      /* UI, marked position; -1.0: no marker */
    float fMarkerY;       /* V, marked level (0 without a marker) */
    int8_t* pcDecision;   /* decided bit of each point's UI (+1/-1), or null */
} EyeTraceSlot;

/* The eye step's histogram record: one leading word, then the addresses of
 * the three arrays in the order the step delivers them (its third, first
 * and second array). Addresses need full pointers in this build. */
typedef struct VelkEyeHistogram {
    uint32_t ulReserved;       /* not read by the library */
    double* pdHistogramThird;  /* counts per bin of the step's third array */
    double* pdHistogramFirst;  /* counts per bin of the step's first array */
    double* pdHistogramSecond; /* counts per bin of the step's second array */
} VelkEyeHistogram;

/* Folds the UIs from edge b to edge c of `clock` (offset edge H; offsets[k]
 * belongs to edge H + k, seconds) into eye points with extents d (before) and
 * e (after the UI, both at most 1 UI). kind: Velk_EYE_*. with_indices fills
 * pulUIIndex. A DFE record in params substitutes its own clock and offsets
 * unless its eye-height clock flag is set, and its feedback is taken off
 * the voltages. Velk_ERR_PARAM_RANGE for a bad range, extent, UI, sample
 * interval, missing clock or offsets, or a capacity beyond one block. */
VELK_API VelkStatus Velk_SINGLE_DIAGRAM(VelkEyeKind kind, int32_t with_indices,
                                        const VelkGenCompParams* params,
                                        const VelkWaveform* waveform, uint32_t b, uint32_t c,
                                        const VelkCrossovers* clock, uint32_t H,
                                        const double* offsets, double d, double e,
                                        EyeTraceSlot* slot, VelkHandle* handle);

/* Highest and lowest transition and non-transition voltages of the samples
 * from edge `first` to one UI past edge `last` (each compared with the
 * sample one dMeanUI earlier) with their UIs, and the samples beyond the
 * rails. Low word: 0, or Velk_ERR_PARAM_RANGE for a bad range, sample
 * interval or dMeanUI (nothing written). */
VELK_API VelkStatus64 VelkFIND_VOLTAGES(const VelkWaveform* waveform, const VelkCrossovers* clock,
                                        uint32_t first, uint32_t last,
                                        const VelkGenCompParams* params, VelkCompData* results);

/* Extremes, edge slopes and edge ranges of a mask polygon (at most 6
 * vertices, the closing edge in the last used slot). Writes nothing for a
 * template without vertices. Refuses a null mask or info
 * (Velk_ERR_PARAM_INVALID). */
VELK_API VelkStatus Velk_INIT_TEMPLATE_INFO_HELP(const VelkEyeTemplate* mask,
                                                 VelkPassFailInfo* info);

/* Points against a voltage band (test types 0 and 1, x in 0..1) and a mask
 * (types 0 and 2). info may be null (derived from the template). Refuses a
 * null points, mask, pass or violations, and points without their arrays
 * (Velk_ERR_PARAM_INVALID). */
VELK_API VelkStatus Velk_DIAGRAM_PASS_FAIL(const EyeTraceSlot* points, const VelkEyeTemplate* mask,
                                           float upper, float lower, int32_t test_type,
                                           const VelkPassFailInfo* info, int16_t* pass,
                                           int32_t* violations);

/* Vertical margins of the transition and non-transition eyes of edges b..c
 * against their masks (results sTransMargins, sNonTransMargins), at the mask
 * centre (Velk_CENTER_MIN) or at the widest opening of the all-bit eye in the
 * scan range (Velk_RANGE_MAX); optional mask-crossing count. Violation
 * counters only grow: clear the records before a run. Refuses another
 * margin type (Velk_ERR_PARAM_INVALID); non-finite samples, a histogram bin
 * that would give too many bins over the record's span, and the ranges
 * Velk_SINGLE_DIAGRAM refuses (Velk_ERR_PARAM_RANGE). */
VELK_API VelkStatus VelkFIND_MARGINS(const VelkGenCompParams* params, const VelkWaveform* waveform,
                                     uint32_t b, uint32_t c, const VelkCrossovers* clock,
                                     uint32_t H, const double* offsets, VelkCompData* results);

/* The time-domain-CDR fold: as Velk_SINGLE_DIAGRAM without offsets or DFE
 * (each UI starts at its clock edge, decisions still from two-part entries),
 * the edge index as UI index; b above c gives an empty diagram. Refuses as
 * Velk_SINGLE_DIAGRAM does. */
VELK_API VelkStatus Velk_SINGLE_DIAGRAM_TD_CDR_SSC(VelkEyeKind kind, int32_t with_indices,
                                                   const VelkGenCompParams* params,
                                                   const VelkWaveform* waveform, uint32_t b,
                                                   uint32_t c, const VelkCrossovers* clock,
                                                   double d, double e, EyeTraceSlot* slot,
                                                   VelkHandle* handle);

/* The time-domain-CDR margins: the all-bit eye's range-max margins (and mask
 * crossings) into sNonTransMargins, then copied over sTransMargins. The two
 * pointers are not read. Refuses as VelkFIND_MARGINS does. */
VELK_API VelkStatus VelkFIND_MARGINS_TD_CDR_SSC(const VelkGenCompParams* params,
                                                const VelkWaveform* waveform, uint32_t first,
                                                uint32_t last, const VelkCrossovers* clock,
                                                const void* unused1, const void* unused2,
                                                VelkCompData* results);

/* Eye height extrapolated to params->psEHExParams->dEHExQValue: every UI of
 * edges a..b sampled at the all-bit eye's composite position (the
 * non-transition mask centre when no range-max measurement left one), split
 * at 0 V into high and low levels, random noise by iEHExRnMethod and a
 * dual-Dirac fit per level. ui spaces the values (the drivers pass dMeanUI).
 * Low word: the status; a level without values gives Velk_ERR_COMPUTATION.
 * Refuses a null params, record, results or eye-height block
 * (Velk_ERR_PARAM_INVALID); non-finite samples, a bin that is not positive,
 * a ui that is not positive or b below a (Velk_ERR_PARAM_RANGE). */
VELK_API VelkStatus64 VelkFIND_EYE_HEIGHT_EXTRAPOLATED(
    const VelkGenCompParams* params, const VelkWaveform* waveform, const VelkCrossovers* clock,
    uint32_t a, uint32_t b, double ui, uint32_t H, const double* offsets, VelkEHExResults* results);

#ifdef __cplusplus
}
#endif

#endif
