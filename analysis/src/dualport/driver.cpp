// The dual-port compliance driver: conditioning with the multiplied clock as
// the DFE step's reference, the jitter against the forwarded clock, eyes and
// the derived margins.
#include "drivers/steps.h"
#include "dualport/dualport.h"
#include "eyes/eyes.h"
#include "frame/results.h"
#include "velk/dualport.h"

namespace {

using velk::OwnedHandle;

using velk::EyeArgs;

VelkStatus Run(VelkWaveform* data, VelkWaveform* clock, VelkWaveform* negative,
               VelkGenCompParams& p, const VelkDualPortParams& d, VelkCompData* results,
               VelkClockStats* stats, const EyeArgs& eye, velk::RunState& run) {
    const VelkDFEFilterParams* dfe = p.psDFEFilterParams;
    const int32_t count = dfe != nullptr ? dfe->iPtsAboveThresh : int32_t(run.confirm);

    VelkCrossovers* multiplied = nullptr;
    OwnedHandle multiplied_handle;
    VelkStatus st =
        Velk_DUAL_PORT_MULTIPLY_CLOCK(clock, &p, &d, &multiplied, multiplied_handle.out(), stats);
    if (st != Velk_SUCCESS) return st;

    // The CTLE step clears the SSC flag in the copy; every separation of the
    // jitter step must still see it.
    const int32_t ssc_present = p.iSSCSignalPresent;
    // The jitter step's data intervals come from the clock's entries.
    st = velk::ConditionWaveforms(data, negative, multiplied, &p, count, true, results, &run);
    multiplied_handle.reset();
    if (VELK_STATUS_IS_ERROR(st)) return st;
    if (ssc_present > 0) p.iSSCSignalPresent = ssc_present;

    // The clock was filtered once above; the jitter step takes it as given.
    VelkDualPortParams once = d;
    once.iFilterClock = 0;
    st = velk::ForwardedClockJitter(clock, p, once, stats, results, &run);
    if (st != Velk_SUCCESS) return st;

    st = velk::ComputeEyeResults(results, &p, run.work.w, run.clock, eye.unused, eye.sample_bytes,
                                 run.jitter_block, eye.non_trans, eye.trans, eye.histogram,
                                 eye.eye_handle);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    if (p.psEHExParams != nullptr) {
        st = velk::ExtrapolatedEyeHeight(p, run.work.w, run.clock, results, run.jitter_block);
        if (VELK_STATUS_IS_ERROR(st)) return st;
        // The eye-height sets only: refreshing every delivered set would
        // replace the reported case's jitter sets with the last case's.
        const velk::ResultSets& kept = velk::Kept().kept;
        results->sEyeHeightPdfFirst = kept.eye_height_first.pdf;
        results->sEyeHeightPdfSecond = kept.eye_height_second.pdf;
        results->sEyeHeightDistribution = velk::MergeEyeHeightSets(kept);
        results->sEyeHeightDistributionCopy = results->sEyeHeightDistribution;
    }
    velk::SetDerivedMargins(results);
    velk::HandOutJitter(&run, eye.jitter_count, eye.jitter_block, eye.jitter_handle);
    return Velk_SUCCESS;
}

}  // namespace

extern "C" VELK_API VelkStatus Velk_DUAL_PORT_COMPLIANCE(
    VelkWaveform* data, VelkWaveform* clock, VelkWaveform* negative, VelkGenCompParams params,
    VelkDualPortParams dual_port, VelkCompData* results, VelkClockStats* clock_stats,
    int32_t unused, uint8_t** sample_bytes, EyeTraceSlot* non_trans, EyeTraceSlot* trans,
    VelkEyeHistogram* histogram, VelkHandle* plot_handle, uint32_t* tj_count, double** tj_data,
    VelkHandle* tj_handle) {
    const velk::ExportCall export_call;
    if (data == nullptr || data->pfData == nullptr || clock == nullptr || results == nullptr ||
        clock_stats == nullptr || dual_port.ulNumClockFiltersToApply == 0 ||
        dual_port.psClockFilters == nullptr ||
        (tj_data != nullptr && (tj_count == nullptr || tj_handle == nullptr)))
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteRecords(data, negative, clock);
        bad != Velk_SUCCESS)
        return bad;
    const uint32_t confirm = velk::ConfirmingSamples(params.dSettlingTime, data->dSampleInterval);
    if (confirm == 0) return Velk_ERR_PARAM_RANGE;
    ResetCompData(results);
    const EyeArgs eye{unused,      sample_bytes, non_trans, trans,    histogram,
                      plot_handle, tj_count,     tj_data,   tj_handle};
    VelkStatus st;
    {
        velk::RunState run;
        run.confirm = confirm;
        st = Run(data, clock, negative, params, dual_port, results, clock_stats, eye, run);
        velk::ReleaseDfeRecord(params);
    }
    if (results->psBaseCompData != nullptr) results->psBaseCompData->psClock = nullptr;
    return st;
}
