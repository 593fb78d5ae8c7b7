/* Receiver equalisers: the continuous-time linear equaliser (CTLE), its
 * selection from the parameter block's list, and the decision-feedback
 * equaliser (DFE).
 *
 * Every record handed out is one handle block that the caller releases with
 * Velk_HANDLE_FREE; a failing call hands out nothing and leaves nothing
 * allocated. Null record or out pointers give Velk_ERR_PARAM_INVALID. */

/* Before the guard: velk.h includes every family header in one order, so that
 * a family's records are complete before a later family uses them, whichever
 * header a translation unit includes first. */
#include "velk/velk.h"

#ifndef VELK_EQUALISERS_H
#define VELK_EQUALISERS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t VelkHeightType;
enum { Velk_FIND_MIN = 0, Velk_FIND_MAX = 1, Velk_FIND_AVG = 2 };

typedef struct VelkCTLEFilterParams {
    int32_t iFunctionSelect; /* 1 four-pole form, otherwise two-pole */
    float fAdc;              /* DC gain, linear; > 0 */
    float fFz1;              /* Hz, zero; > 0 */
    float fFz2;              /* carried, not read by the library */
    float fFp1;              /* Hz, first pole; > 0 */
    float fFp2;              /* Hz, second pole; > 0 */
    float fFp3;              /* Hz, third pole (four-pole form only; then > 0) */
    float fFp4;              /* Hz, fourth pole (four-pole form only; then > 0) */
} VelkCTLEFilterParams;

#define VELK_DFE_MAX_TAPS 16

/* Tap values are volts fed back for a decided bit of +1 or -1 (signed). */
typedef struct VelkDFEFilterParams {
    double dUnitInterval;        /* s, unit interval the DFE ran at (out on the adapting roads) */
    double* pdDFEClockOffsets;   /* library block: s, the DFE clock's offset per entry */
    VelkHandle hDFEClockOffsets; /* handle of pdDFEClockOffsets; 0 when not the library's */
    VelkCrossovers* psDFEClock;  /* library block: the clock the DFE decided on */
    VelkHandle hDFEClock;        /* handle of psDFEClock; 0 when handed to the caller */
    float afTapMin[VELK_DFE_MAX_TAPS];        /* lowest value of each tap */
    float afTapMax[VELK_DFE_MAX_TAPS];        /* highest value of each tap */
    float afSeedTapValues[VELK_DFE_MAX_TAPS]; /* taps the clock-recovery adaptation starts from */
    int32_t iApplyMinMaxDFE;                  /* nonzero: the adaptation clamps to the limits */
    float afDFETapValues[VELK_DFE_MAX_TAPS];  /* in/out: taps applied (computed when asked) */
    float afTemplateTapValues[VELK_DFE_MAX_TAPS]; /* the template's taps, kept for the record */
    int32_t iDFETapCount;                         /* taps used, 1..16 */
    int32_t iDFETapSelectionMethod;   /* 1 taps from step responses, else the first from levels */
    int32_t iDFEComputeTaps;          /* nonzero: orders 0 and 1 estimate the taps */
    int32_t iDFENumBitsInStep;        /* equal bits that make a step (step method); >= 1 */
    int32_t iDFENumStepsUsed;         /* steps averaged (step method); >= 1 */
    float fDFECursorOffsetUIFromPeak; /* UI, cursor offset from the step's peak; -1..1 */
    float fStepSize;                  /* carried to the debug record, not read otherwise */
    int32_t iPtsAboveThresh;          /* samples a crossing must hold (confirming samples) */
    int32_t iUICount;                 /* UI searched for the best eye; 0 the whole record */
    int32_t iRunLength;               /* carried to the debug record, not read otherwise */
    int32_t iStepCnt;                 /* carried to the debug record, not read otherwise */
    VelkOptValue eOptValue;           /* figure of merit of the sampling-phase search */
    VelkHeightType eHeightType;       /* level statistic of the first-tap estimate */
    int32_t iFixedClock;              /* not read by the library */
    int32_t iDFEWidthShiftLocation;   /* 0 decide between bit centres, else integrate */
    int32_t iDFEHeightShiftLocation;  /* nonzero: late half-UI takes the next bit's feedback */
    int32_t iDFEFixedRunLength;       /* not read by the library */
    int32_t iDFEEyeHeightClock; /* 0 the eye height follows the DFE clock, else the record's */
    int32_t iReserved;          /* not read by the library */
} VelkDFEFilterParams;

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

/* Filters the record with one CTLE entry in the frequency domain. The record
 * is first trimmed to settled ends, and the result is 3 samples shorter at
 * each end than the trimmed copy. When *reference_switch is 1 or more the
 * entry's gain, zero and first two poles are replaced by the reference
 * values (0.5011872, 1.002374464 GHz, 2 GHz, 16 GHz) and the switch is set
 * to 0. Gains and frequencies not above 0 (or not finite) give
 * Velk_ERR_PARAM_RANGE; a record that cannot be trimmed (constant, inside
 * its middle band, fewer than 7 samples kept) as well. reference_switch may
 * be null (no reference values). */
VELK_API VelkStatus VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(const VelkWaveform* waveform,
                                                      VelkCTLEFilterParams params,
                                                      int32_t* reference_switch,
                                                      VelkWaveform** filtered, VelkHandle* handle);

/* Scores every CTLE entry of params on the record's first
 * 1.02 x iCTLEUICount UIs and applies the best one to the whole record.
 * chosen (may be null) receives the 1-based entry, 0 when none was chosen
 * (the output is then a copy of the input). dfe may be null; cdr_block is
 * read on the clock-recovery roads only. Refuses null records, a list count
 * without a list, a clock-recovery road without a DFE record
 * (Velk_ERR_PARAM_INVALID); non-finite samples, iCTLEUICount below 1, a unit
 * or sample interval that is not positive (Velk_ERR_PARAM_RANGE); and what
 * VelkAPPLY_CTLE_FILTER_TO_WAVEFORM refuses for an entry. */
VELK_API VelkStatus VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(
    const VelkWaveform* waveform, VelkGenCompParams* params, VelkDFEFilterParams* dfe,
    double unit_interval, int32_t confirm, int32_t* chosen, VelkWaveform** equalised,
    VelkHandle* handle, VelkCDRAdaptBlock* cdr_block);

/* DFE taps (computed when iDFEComputeTaps is set, then clamped to
 * afTapMin..afTapMax) and the eye of the DFE-equalised record, swept over
 * phases 0.4 to 0.6 of each UI. positions is not read. The four optional
 * levels and the score may be null. Order 0 releases its clock; orders 1 to
 * 3 leave their clock and offsets in the DFE record. Orders 1 to 3 fail with
 * the status of the clock-recovery filtering of the raw clock's phase
 * jitter; only order 1 measures and filters it, and moves the clock by it
 * plus dDFEPhaseShift percent of a UI (orders 2 and 3 check the filter
 * settings alone, their clock being ideal). Refuses a null record or
 * required out (Velk_ERR_PARAM_INVALID); non-finite samples, iDFETapCount
 * outside 1..16 and, for the step method, step settings out of range
 * (Velk_ERR_PARAM_RANGE, naming the setting); fewer than two crossings
 * (Velk_ERR_NOT_ENOUGH_UI). */
VELK_API VelkStatus VelkFIND_DFE_TAP(const VelkWaveform* waveform, const VelkGenCompParams* params,
                                     VelkDFEFilterParams* dfe, const float* positions,
                                     double* min_interval, double* max_interval, float* eye_top,
                                     float* eye_bottom, float* transition_top,
                                     float* transition_bottom, float* plain_top,
                                     float* plain_bottom, double* score);

/* Applies the DFE to the whole record. The out pairs are optional (both
 * members null or both given); without an equalised record, order 0
 * equalises the input in place. The order-0 clock handed out is also the DFE
 * record's psDFEClock: one block, the caller's, whose handle the record no
 * longer holds (hDFEClock 0), so no later run on the record releases it.
 * Orders 2 and 3 with iSSCMode need positions (Velk_ERR_PARAM_INVALID
 * otherwise), each finite (Velk_ERR_PARAM_RANGE); their clock takes each
 * change of position as the nearest one modulo a UI (positions wrap), and a
 * clock against which the data's crossings wander a whole UI (a loop that
 * did not follow the spread) is refused with Velk_ERR_CLOCK_RECOVERY and
 * its cause. Otherwise refuses as VelkFIND_DFE_TAP does, and an out pair with
 * one member null (Velk_ERR_PARAM_INVALID). */
VELK_API VelkStatus VelkAPPLY_DFE_FILTER_TO_WAVEFORM(
    VelkWaveform* waveform, const VelkCrossovers* reference_clock, const VelkGenCompParams* params,
    VelkDFEFilterParams* dfe, VelkCrossovers** crossovers, VelkHandle* crossovers_handle,
    double* min_interval, uint32_t positions_count, const float* positions, const void* unused,
    VelkCrossovers** dfe_clock, VelkHandle* dfe_clock_handle, VelkWaveform** equalised,
    VelkHandle* equalised_handle);

/* The DFE along an ideal clock: edges dDFEPhaseShift / 100 x UI + i x UI
 * (*ui_capacity is lowered to the edges that fit), or with iSSCMode from the
 * per-window positions (which must hold *ui_capacity / 32 + 1 values, each
 * finite: Velk_ERR_PARAM_RANGE otherwise), which follows and is checked as
 * VelkAPPLY_DFE_FILTER_TO_WAVEFORM's SSC clock. The tap limits are not read.
 * Refuses null records or outs (Velk_ERR_PARAM_INVALID); non-finite
 * samples, a unit or sample interval that is not positive, fewer than two
 * samples (Velk_ERR_PARAM_RANGE). */
VELK_API VelkStatus Compute_Recovered_Clock_Apply_DFE(
    const VelkWaveform* waveform, const VelkGenCompParams* params, double unit_interval,
    int32_t taps_count, const float* taps, const float* taps_min, const float* taps_max,
    uint32_t* ui_capacity, const float* positions, VelkCrossovers** clock, VelkHandle* clock_handle,
    VelkWaveform** equalised, VelkHandle* equalised_handle);

#ifdef __cplusplus
}
#endif

#endif
