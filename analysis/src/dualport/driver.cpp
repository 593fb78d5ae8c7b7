// The dual-port compliance driver: conditioning, the jitter against the
// forwarded clock, eyes and the derived margins.
#include <cmath>

#include "dualport/dualport.h"
#include "eyes/eyes.h"
#include "frame/results.h"
#include "velk/dualport.h"

namespace {

using velk::OwnedHandle;

// The working waveform of the run: P - N when a negative leg is given, else
// the data itself. Channel embedding, CTLE and the time-domain CDR are not
// available on this road yet: a parameter block asking for them is refused.
VelkStatus Condition(VelkWaveform* data, VelkWaveform* negative, const VelkGenCompParams& p,
                     VelkCompData* results, VelkWaveform** working, OwnedHandle& handle) {
    if (p.psSparamData != nullptr || p.iCTLEFilterParamsCount > 0 ||
        (p.psDFEFilterParams != nullptr &&
         (p.iDFEOrderOfOperation == 2 || p.iDFEOrderOfOperation == 3))) {
        SetStatusCause(Velk_ERR_NOT_IMPLEMENTED,
                       "channel, CTLE and CDR conditioning of the dual-port road");
        return Velk_ERR_NOT_IMPLEMENTED;
    }
    results->iDFEApplied = 0;
    results->iCTLEIndex = -1;
    if (negative == nullptr) {
        *working = data;
        return Velk_SUCCESS;
    }
    return Velk_CONVERT_SINGLE_TO_DIFF(data, negative, working, handle.out());
}

VelkStatus Run(VelkWaveform* data, VelkWaveform* clock, VelkWaveform* negative,
               VelkGenCompParams& p, const VelkDualPortParams& d, VelkCompData* results,
               VelkClockStats* stats, int32_t unused, uint8_t** sample_bytes,
               EyeTraceSlot* non_trans, EyeTraceSlot* trans, VelkEyeHistogram* histogram,
               VelkHandle* plot_handle, uint32_t* tj_count, double** tj_data,
               VelkHandle* tj_handle) {
    // The multiplied clock is the DFE step's reference clock; without that
    // step it only carries the clock filtering and the clock statistics.
    VelkCrossovers* multiplied = nullptr;
    OwnedHandle multiplied_handle;
    VelkStatus st =
        Velk_DUAL_PORT_MULTIPLY_CLOCK(clock, &p, &d, &multiplied, multiplied_handle.out(), stats);
    if (st != Velk_SUCCESS) return st;

    const int32_t ssc_present = p.iSSCSignalPresent;
    VelkWaveform* working = nullptr;
    OwnedHandle working_handle;
    st = Condition(data, negative, p, results, &working, working_handle);
    multiplied_handle.reset();
    if (st != Velk_SUCCESS) return st;
    if (ssc_present > 0) p.iSSCSignalPresent = ssc_present;

    // The clock was filtered once above.
    VelkDualPortParams once = d;
    once.iFilterClock = 0;
    VelkCrossovers* crossovers = nullptr;
    OwnedHandle crossovers_handle;
    VelkCrossovers* data_clock = nullptr;
    OwnedHandle data_clock_handle;
    double* sequence = nullptr;
    uint32_t sequence_count = 0;
    OwnedHandle sequence_handle;
    VelkHandle built_crossovers = 0, built_clock = 0;
    st = Velk_DUAL_PORT_FIND_TJ(working, clock, &p, &once, 5e9, &crossovers, &built_crossovers,
                                &data_clock, &built_clock, &sequence, sequence_handle.out(),
                                &sequence_count, results, stats);
    *crossovers_handle.out() = built_crossovers;
    *data_clock_handle.out() = built_clock;
    if (st != Velk_SUCCESS) return st;

    st = velk::ComputeEyeResults(results, &p, working, data_clock, unused, sample_bytes, sequence,
                                 non_trans, trans, histogram, plot_handle);
    if (st != Velk_SUCCESS) return st;
    if (p.psEHExParams != nullptr) {
        SetStatusCause(Velk_ERR_NOT_IMPLEMENTED, "extrapolated eye height of the dual-port road");
        return Velk_ERR_NOT_IMPLEMENTED;
    }

    results->fTMarginLeftBER = float(results->dMeanUI / 2 - results->dTjLeft);
    results->fTMarginRightBER = float(results->dMeanUI / 2 - results->dTjRight);
    results->fEyeHeightTop = results->sNonTransMargins.fCompositeTop;
    results->fEyeHeightBottom = -results->sNonTransMargins.fCompositeBottom;

    if (tj_data != nullptr) {
        *tj_count = sequence_count;
        *tj_data = sequence;
        *tj_handle = sequence_handle.release();
    }
    return Velk_SUCCESS;
}

}  // namespace

extern "C" VELK_API VelkStatus Velk_DUAL_PORT_COMPLIANCE(
    VelkWaveform* data, VelkWaveform* clock, VelkWaveform* negative, VelkGenCompParams params,
    VelkDualPortParams dual_port, VelkCompData* results, VelkClockStats* clock_stats,
    int32_t unused, uint8_t** sample_bytes, EyeTraceSlot* non_trans, EyeTraceSlot* trans,
    VelkEyeHistogram* histogram, VelkHandle* plot_handle, uint32_t* tj_count, double** tj_data,
    VelkHandle* tj_handle) {
    if (data == nullptr || clock == nullptr || results == nullptr || clock_stats == nullptr ||
        (tj_data != nullptr && (tj_count == nullptr || tj_handle == nullptr)))
        return Velk_ERR_PARAM_INVALID;
    ResetCompData(results);
    return Run(data, clock, negative, params, dual_port, results, clock_stats, unused, sample_bytes,
               non_trans, trans, histogram, plot_handle, tj_count, tj_data, tj_handle);
}
