// Base-test voltages: EIEOS, PS21 and target-run levels of one waveform.
#include <algorithm>

#include "drivers/steps.h"
#include "frame/frame.h"
#include "velk/drivers.h"

namespace velk {

// Returns invalid-parameter when the base record, base parameters or waveform is missing.
// Otherwise it clears the EIEOS and PS21 outputs, measures them from the crossings, and returns
// the target-run step's status.
VelkStatus ComputePresetVoltages(const VelkWaveform* waveform, const VelkCrossovers* crossovers,
                                 uint32_t last, const int16_t* run_lengths,
                                 const VelkGenCompParams& p, VelkCompData* results) {
    VelkBaseCompData* base = results->psBaseCompData;
    const VelkGen3BaseCompParameters* g = p.psGen3BaseCompParameters;
    if (base == nullptr || g == nullptr || waveform == nullptr) return Velk_ERR_PARAM_INVALID;
    // Their failures are ignored below, so a previous run's values must not
    // survive as if measured now.
    base->fEIEOSHighLevel = 0.0f;
    base->fEIEOSLowLevel = 0.0f;
    base->iEIEOSBlocks = 0;
    base->fPS21Result = 0.0f;
    base->iPS21Count = 0;

    VelkCrossovers* own = nullptr;
    OwnedHandle own_h;
    int16_t* own_runs = nullptr;
    OwnedHandle own_runs_h;
    // With CTLE entries the caller passes the unequalised pair, whose crossings differ from the
    // conditioned record's. The crossings and run lengths are therefore found again on this
    // waveform, confirmed over 3 samples at the target unit interval.
    if (p.psCTLEFilterParams != nullptr) {
        if (waveform->ulNumSamples < 2) return Velk_ERR_NOT_ENOUGH_UI;
        double min_interval = 0.0;
        VelkStatus st = Velk_FIND_CROSSOVERS_EX(waveform, 0.001f, 3, 0, waveform->ulNumSamples - 1,
                                                p.dTargetUI, p.eCrossoverTypes, &own, own_h.out(),
                                                nullptr, nullptr, &min_interval);
        if (VELK_STATUS_IS_ERROR(st)) return st;
        // Fewer than two crossings hold no whole run, and `ulNumCrossovers - 1` would give no
        // valid last index.
        if (own->ulNumCrossovers < 2) return Velk_ERR_NOT_ENOUGH_UI;
        st = VelkFIND_RUN_LENGTHS(own, p.dTargetUI, &own_runs, own_runs_h.out());
        if (VELK_STATUS_IS_ERROR(st)) return st;
        crossovers = own;
        run_lengths = own_runs;
        // Keeps the caller's last index inside the new record. For example, a caller's 500 against
        // 480 new crossings gives 479.
        last = std::min(last, own->ulNumCrossovers - 1);
    }
    const double ui = p.dTargetUI;
    // With timing tests off, only the two-pass PS21 average is taken; it reads no run lengths and
    // skips the EIEOS levels.
    if (p.iBaseDisableTimingTests != 0) {
        VelkCOMPUTE_PS21_AVERAGE_VOLTAGE_2Pass(
            waveform, crossovers, 0, last, ui, g->iPS21RunLength, g->iPS21RunLengthMax,
            g->iPS21WindowStart, g->iPS21WindowEnd, &base->fPS21Result, &base->iPS21Count);
    } else {
        VelkCOMPUTE_EIEOS_AVERAGE_VOLTAGE(waveform, crossovers, 0, last, g->iEIEOSRunLength,
                                          run_lengths, ui, g->iEIEOSWindowStart, g->iEIEOSWindowEnd,
                                          &base->fEIEOSHighLevel, &base->fEIEOSLowLevel,
                                          &base->iEIEOSBlocks);
        VelkCOMPUTE_PS21_AVERAGE_VOLTAGE(
            waveform, crossovers, 0, last, run_lengths, ui, g->iPS21RunLength, g->iPS21RunLengthMax,
            g->iPS21MinToggles, g->iPS21WindowStart, g->iPS21WindowEnd, g->iPS21CheckStart,
            g->iPS21CheckEnd, &base->fPS21Result, &base->iPS21Count);
    }
    const VelkStatus st = VelkCOMPUTE_TARGET_RUNLENGTH_AVERAGE_VOLTAGE(
        waveform, crossovers, 0, last, ui, g->iTargetRunLength, g->iTargetRunLengthMax,
        g->iTargetWindowStart, g->iTargetWindowEnd, g->dTargetMargin, &base->fTargetHighLevel,
        &base->fTargetLowLevel, &base->iTargetHighRuns, &base->iTargetLowRuns);
    // A pattern status from the target-run step leaves the result successful; any other status is
    // passed back unchanged.
    return st == Velk_ERR_PATTERN ? Velk_SUCCESS : st;
}

// Sets the status context so the caller's error report names this step, then returns
// not-implemented without touching the results.
VelkStatus ExtrapolatedEyeHeight(const VelkGenCompParams& /*params*/, const VelkWaveform* /*w*/,
                                 const VelkCrossovers* /*clock*/, VelkCompData* /*results*/,
                                 const double* /*offsets*/) {
    // The extrapolated eye height is not part of this library yet.
    SetStatusContext("Extrapolated eye height");
    return Velk_ERR_NOT_IMPLEMENTED;
}

// Like the eye-height step above, this returns not-implemented and leaves the eye traces,
// histogram and handle untouched.
VelkStatus EyeScanTDCDR(VelkCompData* /*results*/, const VelkGenCompParams* /*params*/,
                        const VelkWaveform* /*w*/, const VelkCrossovers* /*clock*/,
                        const double* /*offsets*/, EyeTraceSlot* /*non_trans*/,
                        EyeTraceSlot* /*trans*/, VelkEyeHistogram* /*histogram*/,
                        VelkHandle* /*handle*/) {
    // The eye scan of the time-domain-CDR road is not part of this library yet.
    SetStatusContext("Time-domain-CDR eye scan");
    return Velk_ERR_NOT_IMPLEMENTED;
}

}  // namespace velk
