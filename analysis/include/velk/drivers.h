/* Compliance drivers: one capture in, every figure of a run out.
 *
 * The general driver chooses its run from the arguments: no base pointers
 * and no clock waveform is the full test; both base pointers without a clock
 * waveform the base test; both with a clock waveform the base test against a
 * forwarded clock. Any other combination is Velk_ERR_PARAM_INVALID with the
 * results untouched. The time-domain-CDR driver recovers its clock from the
 * DFE record, which it requires.
 *
 * Both drivers refuse, with the cause in the status message: a null data
 * record or results, a missing DFE record (time-domain CDR), a jitter out
 * without its count or handle (Velk_ERR_PARAM_INVALID); non-finite samples,
 * a settling time that leaves no confirming samples, a setting outside its
 * range, named (Velk_ERR_PARAM_RANGE); fewer unit intervals than
 * ulMinUIForOfficialTest or than a step needs (Velk_ERR_NOT_ENOUGH_UI);
 * crossing intervals outside the interval limits (Velk_ERR_INTERVAL); and
 * what their steps refuse: a pattern not found (Velk_ERR_PATTERN), a clock
 * that cannot be recovered (Velk_ERR_CLOCK_RECOVERY), the equalisers' and
 * transforms' statuses. On a refusal the results hold what the steps before
 * it wrote and nothing is handed out. */

/* Before the guard: velk.h includes every family header in one order, so that
 * a family's records are complete before a later family uses them, whichever
 * header a translation unit includes first. */
#include "velk/velk.h"

#ifndef VELK_DRIVERS_H
#define VELK_DRIVERS_H

#include "velk/dualport.h"
#include "velk/eyes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* unused, sample_bytes, non_trans, trans, histogram and eye_handle go to the
 * eye step unchanged. When jitter_block is non-null, jitter_count and
 * jitter_handle must be too; on success they receive the jitter step's
 * count, block and handle, which the caller then releases. */
VELK_API VelkStatus Velk_GENERAL_COMPLIANCE(VelkWaveform* data, VelkWaveform* clock_waveform,
                                            VelkWaveform* negative, VelkGenCompParams params,
                                            VelkDualPortParams dual_port, VelkCompData* results,
                                            VelkClockStats* clock_stats, int32_t unused,
                                            uint8_t** sample_bytes, EyeTraceSlot* non_trans,
                                            EyeTraceSlot* trans, VelkEyeHistogram* histogram,
                                            VelkHandle* eye_handle, uint32_t* jitter_count,
                                            double** jitter_block, VelkHandle* jitter_handle);

/* ignored is never read. non_trans, trans, histogram and eye_handle go to
 * the eye scan unchanged; the jitter outputs as for the general driver. */
VELK_API VelkStatus Velk_GENERAL_COMPLIANCE_CEM_TD_CDR_MODE(
    VelkWaveform* data, VelkWaveform* ignored, VelkWaveform* negative, VelkGenCompParams params,
    VelkCompData* results, EyeTraceSlot* non_trans, EyeTraceSlot* trans,
    VelkEyeHistogram* histogram, VelkHandle* eye_handle, uint32_t* jitter_count,
    double** jitter_block, VelkHandle* jitter_handle);

#ifdef __cplusplus
}
#endif

#endif
