/* Receiver equalisers: the continuous-time linear equaliser (CTLE), its
 * selection from the parameter block's list, and the decision-feedback
 * equaliser (DFE).
 *
 * Every record handed out is one handle block that the caller releases with
 * Velk_HANDLE_FREE; a failing call hands out nothing and leaves nothing
 * allocated. Null record or out pointers give Velk_ERR_PARAM_INVALID. */
#ifndef VELK_EQUALISERS_H
#define VELK_EQUALISERS_H

#include "velk/velk.h"

#ifdef __cplusplus
extern "C" {
#endif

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
 * read on the clock-recovery roads only. */
VELK_API VelkStatus VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(
    const VelkWaveform* waveform, VelkGenCompParams* params, VelkDFEFilterParams* dfe,
    double unit_interval, int32_t confirm, int32_t* chosen, VelkWaveform** equalised,
    VelkHandle* handle, VelkCDRAdaptBlock* cdr_block);

/* DFE taps (computed when iDFEComputeTaps is set, then clamped to
 * afTapMin..afTapMax) and the eye of the DFE-equalised record, swept over
 * phases 0.4 to 0.6 of each UI. positions is not read. The four optional
 * levels and the score may be null. Order 0 releases its clock; orders 1 to
 * 3 leave their clock and offsets in the DFE record. Orders 1 to 3 measure
 * the raw clock's phase jitter through the clock-recovery filter and fail
 * with its status; order 1 moves the clock by it plus dDFEPhaseShift
 * percent of a UI. */
VELK_API VelkStatus VelkFIND_DFE_TAP(const VelkWaveform* waveform, const VelkGenCompParams* params,
                                     VelkDFEFilterParams* dfe, const float* positions,
                                     double* min_interval, double* max_interval, float* eye_top,
                                     float* eye_bottom, float* transition_top,
                                     float* transition_bottom, float* plain_top,
                                     float* plain_bottom, double* score);

/* Applies the DFE to the whole record. The out pairs are optional (both
 * members null or both given); without an equalised record, order 0
 * equalises the input in place. The order-0 clock handed out is also the DFE
 * record's psDFEClock: one block, the caller's. Orders 2 and 3 with
 * iSSCMode need positions (Velk_ERR_PARAM_INVALID otherwise). */
VELK_API VelkStatus VelkAPPLY_DFE_FILTER_TO_WAVEFORM(
    VelkWaveform* waveform, const VelkCrossovers* reference_clock, const VelkGenCompParams* params,
    VelkDFEFilterParams* dfe, VelkCrossovers** crossovers, VelkHandle* crossovers_handle,
    double* min_interval, uint32_t positions_count, const float* positions, const void* unused,
    VelkCrossovers** dfe_clock, VelkHandle* dfe_clock_handle, VelkWaveform** equalised,
    VelkHandle* equalised_handle);

/* The DFE along an ideal clock: edges dDFEPhaseShift / 100 x UI + i x UI
 * (*ui_capacity is lowered to the edges that fit), or with iSSCMode from the
 * per-window positions (which must hold *ui_capacity / 32 + 1 values). The
 * tap limits are not read. */
VELK_API VelkStatus Compute_Recovered_Clock_Apply_DFE(
    const VelkWaveform* waveform, const VelkGenCompParams* params, double unit_interval,
    int32_t taps_count, const float* taps, const float* taps_min, const float* taps_max,
    uint32_t* ui_capacity, const float* positions, VelkCrossovers** clock, VelkHandle* clock_handle,
    VelkWaveform** equalised, VelkHandle* equalised_handle);

#ifdef __cplusplus
}
#endif

#endif
