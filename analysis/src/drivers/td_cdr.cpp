// The time-domain-CDR compliance driver: the clock is recovered from the
// DFE record's unit interval, the DFE runs along it sample by sample and
// the eye is measured by the eye scan.
#include "drivers/steps.h"
#include "frame/frame.h"
#include "frame/results.h"
#include "velk/drivers.h"

namespace velk {

namespace {

// Runs the road in a fixed order: conditioning, crossings at the DFE record's unit interval, the
// rate check, reference times, the clock at the template's UI, phase jitter with its mean taken
// out, jitter separation, the eye scan and the finish. The first error status returns at once, and
// blocks already taken stay in run's handles.
VelkStatus RunTDCDR(VelkWaveform* data, VelkWaveform* negative, VelkGenCompParams& p,
                    VelkCompData* results, const EyeArgs& scan, RunState& run) {
    // Never null here, because the export refuses a call without a DFE record before it runs this.
    const VelkDFEFilterParams* dfe = p.psDFEFilterParams;
    // Conditioning is the only step here that can set run.recovered and run.line, which the dumps
    // and the jitter measurement below read.
    VelkStatus st = ConditionWaveformsTDCDR(data, negative, &p, results, &run);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    const VelkWaveform* work = run.work.w;
    // Guards the last index ulNumSamples - 1 below, which would wrap at zero samples.
    if (work->ulNumSamples < 2) return Velk_ERR_NOT_ENOUGH_UI;

    // Searches from sample 0 to the last sample and stores the shortest crossing interval, which
    // CheckCrossingRecord judges next.
    st = Velk_FIND_CROSSOVERS_EX(work, 0.0f, 1, 0, work->ulNumSamples - 1, dfe->dUnitInterval,
                                 p.eCrossoverTypes, &run.crossovers, run.crossovers_h.out(),
                                 nullptr, nullptr, &results->dMinCrossoverInterval);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    // A capture at another rate is refused here, so it does not reach the later steps and fail
    // there with messages that do not name the rate.
    st = CheckCrossingRecord("Time-domain-CDR compliance", *work, *run.crossovers,
                             results->dMinCrossoverInterval, p);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    // This must run before ReleaseCrossovers, since it reads the first crossing time.
    st = SetReferenceTimes(p, results, *run.crossovers);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    // Converts at the template's dTargetUI, not the DFE record's unit interval.
    // CheckCrossingRecord has already ensured at least two crossings, so the last index is valid.
    st = Velk_CONVERT_CROSSOVER_TO_CLOCK(run.crossovers, 0, run.crossovers->ulNumCrossovers - 1,
                                         p.dTargetUI, nullptr, &run.clock, run.clock_h.out());
    if (VELK_STATUS_IS_ERROR(st)) return st;
    // From here on only the clock is read, so the largest blocks are freed before the jitter
    // separation.
    ReleaseCrossovers(&run);
    // Counts clock entries as unit intervals. For example, 800 entries against
    // ulMinUIForOfficialTest of 1000 is refused, while 0 accepts any length.
    if (run.clock->ulNumCrossovers < p.ulMinUIForOfficialTest) {
        SetStatusContext("Time-domain-CDR compliance");
        SetStatusCause(Velk_ERR_NOT_ENOUGH_UI, "%u unit intervals, %u needed",
                       unsigned(run.clock->ulNumCrossovers), unsigned(p.ulMinUIForOfficialTest));
        return Velk_ERR_NOT_ENOUGH_UI;
    }
    // The same dumps as the general road's: the data's clock, the clock
    // the loop recovered and the jitter between them.
    if (p.iDebugPrintCrossovers != 0)
        WriteDoubleArrayDebugFile(run.clock->pdCrossoverTimes, run.clock->ulNumCrossovers,
                                  "Debug_Print_Crossovers");
    if (p.iDebugPrintCDRRecoveredClock != 0)
        WriteDoubleArrayDebugFile(run.recovered->pdCrossoverTimes, run.recovered->ulNumCrossovers,
                                  "Debug_Print_CDR_Recovered_Clock");

    // The jitter is measured against the straight line clock when conditioning built one, and
    // otherwise against the clock the loop recovered.
    st = Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK_TD_CDR_SSC(
        run.clock, dfe->dUnitInterval, run.line != nullptr ? run.line : run.recovered, results,
        nullptr, &run.phase, &run.phase_count, run.phase_h.out());
    if (VELK_STATUS_IS_ERROR(st)) return st;
    // Subtracts the mean in place, so the loop's constant sampling phase is not counted as random
    // jitter.
    st = TakeOutSamplingPhase(run.phase, run.phase_count);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    if (p.iDebugPrintPhaseJitter != 0)
        WriteDoubleArrayDebugFile(run.phase, run.phase_count, "Debug_Print_Phasejitter");
    // On success jitter_h holds the jitter block's handle. When the separation gave no handle, it
    // holds the phase block's handle instead.
    st = SeparateJitter(p, results, &run);
    if (VELK_STATUS_IS_ERROR(st)) return st;

    // Folds the eye along the recovered clock, with the separated jitter as the per-edge offsets.
    st = EyeScanTDCDR(results, &p, work, run.recovered, run.jitter_block, scan.non_trans,
                      scan.trans, scan.histogram, scan.eye_handle);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    // st is the eye scan's status. FinishRun returns it unless the extrapolated eye height step
    // replaces it.
    return FinishRun(p, results, &run, st, scan.jitter_count, scan.jitter_block,
                     scan.jitter_handle);
}

}  // namespace

}  // namespace velk

extern "C" {

// params arrives by value, so settings the steps change stay in this call's copy. The DFE record
// it points to is still the caller's.
VELK_API VelkStatus Velk_GENERAL_COMPLIANCE_CEM_TD_CDR_MODE(
    VelkWaveform* data, VelkWaveform* /*ignored*/, VelkWaveform* negative, VelkGenCompParams params,
    VelkCompData* results, EyeTraceSlot* non_trans, EyeTraceSlot* trans,
    VelkEyeHistogram* histogram, VelkHandle* eye_handle, uint32_t* jitter_count,
    double** jitter_block, VelkHandle* jitter_handle) {
    const velk::ExportCall export_call;
    using namespace velk;
    const char* refusal = nullptr;
    // Refusals are checked in order and only the first is reported. SettingsConflict is consulted
    // only when every pointer check passes. A null jitter_block asks for no jitter output.
    if (data == nullptr || data->pfData == nullptr || results == nullptr)
        refusal = "no data waveform or no results record";
    else if (params.psDFEFilterParams == nullptr)
        refusal = "the time-domain-CDR road needs a DFE record";
    else if (jitter_block != nullptr && (jitter_count == nullptr || jitter_handle == nullptr))
        refusal = "the jitter block is asked for without its count or handle";
    else
        refusal = SettingsConflict(params);
    if (refusal != nullptr) {
        SetStatusContext("Time-domain-CDR compliance");
        SetStatusCause(Velk_ERR_PARAM_INVALID, "%s", refusal);
        return Velk_ERR_PARAM_INVALID;
    }
    // Both refusals return before ResetCompData, so a refused call leaves the results record
    // untouched.
    if (const VelkStatus bad = RefuseNonFiniteRecords(data, negative); bad != Velk_SUCCESS)
        return bad;

    ResetCompData(results);
    PrintGenCompParams(&params);
    // The time-domain-CDR road has no per-sample bytes, so sample_bytes stays null.
    const EyeArgs scan{0,          nullptr,      non_trans,    trans,        histogram,
                       eye_handle, jitter_count, jitter_block, jitter_handle};
    RunState run;
    const VelkStatus st = RunTDCDR(data, negative, params, results, scan, run);
    // Runs whatever status the run returned, so the DFE record's blocks are released on success
    // and on every error.
    ReleaseDfeRecord(params);
    return st;
}

}  // extern "C"
