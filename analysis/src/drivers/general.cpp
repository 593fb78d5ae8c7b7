// The general compliance driver: one capture in, every figure of a full or
// base test out. It sequences the steps of the other families; what it
// computes itself is the mode, the reference times and the derived margins.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "drivers/steps.h"
#include "dualport/dualport.h"
#include "eyes/eyes.h"
#include "frame/frame.h"
#include "frame/results.h"
#include "velk/drivers.h"

namespace velk {

namespace {

enum class Mode { kFull, kBase, kBaseForwardedClock, kRefused };

Mode ChooseMode(const VelkWaveform* clock_waveform, const VelkGenCompParams& p,
                const VelkCompData& r) {
    const bool base_params = p.psGen3BaseCompParameters != nullptr;
    const bool base_results = r.psBaseCompData != nullptr;
    if (!base_params && !base_results)
        return clock_waveform == nullptr ? Mode::kFull : Mode::kRefused;
    if (base_params && base_results)
        return clock_waveform == nullptr ? Mode::kBase : Mode::kBaseForwardedClock;
    return Mode::kRefused;
}

VelkStatus Refuse(const char* cause) {
    SetStatusContext("General compliance");
    SetStatusCause(Velk_ERR_PARAM_INVALID, "%s", cause);
    return Velk_ERR_PARAM_INVALID;
}

// Whole repeats of the data pattern the base timing steps need.
constexpr uint32_t kLeastPatternRepeats = 10;

// The unit interval at which the record's span holds as many unit intervals
// as its runs counted in it, from an estimate off by a few percent (the
// estimate counts the pattern's longest runs a few units long, which
// moves it by a fraction of that: each recount takes most of the error out).
double CountedUnitInterval(const VelkCrossovers& c, double estimate) {
    const uint32_t n = c.ulNumCrossovers;
    const double* t = c.pdCrossoverTimes;
    if (n < 2 || !(t[n - 1] > t[0])) return estimate;
    double ui = estimate;
    for (int pass = 0; pass < 8; ++pass) {
        double units = 0.0;
        // As the run lengths count: to the nearest unit, at least one.
        for (uint32_t i = 0; i + 1 < n; ++i)
            units += std::max(1.0, std::floor((t[i + 1] - t[i]) / ui + 0.5));
        const double next = (t[n - 1] - t[0]) / units;
        if (!std::isfinite(next) || !(next > 0.0)) return estimate;  // the run lengths judge it
        if (next == ui) break;
        ui = next;
    }
    return ui;
}

// Base timing steps: repeat length, F/2 jitter and pattern DDj, which
// correct the crossover times in place.
VelkStatus BaseTimingSteps(const VelkGenCompParams& p, VelkCompData* results, RunState* run) {
    VelkBaseCompData* base = results->psBaseCompData;
    const uint32_t last = run->crossovers->ulNumCrossovers - 1;
    base->psRunLengths = run->run_lengths;
    base->ulRunLengthCount = last;
    VelkStatus st = VelkFIND_REPEAT_PATTERN_LENGTH(run->run_lengths, last, base);
    // No pattern repeats twice in the runs (or too few runs to look): the
    // record is short for the pattern, which the user mends by capturing more.
    if (VELK_STATUS_IS_ERROR(st) && run->run_lengths != nullptr) {
        uint64_t units = 0;
        for (uint32_t i = 0; i < last; ++i) units += uint16_t(run->run_lengths[i]);
        SetStatusContext("Base timing");
        SetStatusCause(Velk_ERR_NOT_ENOUGH_UI,
                       "the record's %u runs (%llu UI) hold no data pattern repeated twice "
                       "whole, %u repeats needed to take the pattern's DDj out",
                       unsigned(last), static_cast<unsigned long long>(units),
                       unsigned(kLeastPatternRepeats));
        return Velk_ERR_NOT_ENOUGH_UI;
    }
    if (VELK_STATUS_IS_ERROR(st)) return st;
    // Each position's mean over the repeats is taken for its DDj: over fewer
    // repeats, random jitter and periodic jitter near a multiple of the
    // repeat rate stay in those means and are removed as DDj.
    if (base->ulPatternRepeats < kLeastPatternRepeats) {
        // Only the runs between the first and last crossings count: a record
        // of exactly the repeats' UI falls short by its partial end runs.
        uint64_t units = 0;
        for (uint32_t i = 0; i < last; ++i) units += uint16_t(run->run_lengths[i]);
        SetStatusContext("Base timing");
        SetStatusCause(Velk_ERR_NOT_ENOUGH_UI,
                       "the record holds %u whole repeats of its %u-UI data pattern, %u needed "
                       "(%u UI) to take the pattern's DDj out; its runs span %llu UI between "
                       "its first and last crossings, where the repeats are counted",
                       unsigned(base->ulPatternRepeats), unsigned(base->ulPatternLengthUI),
                       unsigned(kLeastPatternRepeats),
                       unsigned(kLeastPatternRepeats * base->ulPatternLengthUI),
                       static_cast<unsigned long long>(units));
        return Velk_ERR_NOT_ENOUGH_UI;
    }
    st = VelkF_OVER2_Dj(run->crossovers, 0, last, run->run_lengths, &base->fF2Jitter);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    if (base->psDDjResult == nullptr)
        return Refuse("the base results record has no DDj result area");
    const VelkGen3BaseCompParameters* g = p.psGen3BaseCompParameters;
    return VelkREMOVE_REPEAT_PATTERN_DDj(run->crossovers, 0, last, run->run_lengths,
                                         g->iDDjSlopeMode, g->iDDjSlopeWindow, base);
}

// The forwarded clock and what its jitter step reads and writes (mode 2).
struct ForwardedClock {
    VelkWaveform* waveform;
    VelkDualPortParams dual_port;
    VelkClockStats* stats;
};

VelkStatus Run(Mode mode, VelkWaveform* data, VelkWaveform* negative, VelkGenCompParams& p,
               VelkCompData* results, const EyeArgs& eye, const ForwardedClock& fc, RunState& run) {
    const bool base_mode = mode != Mode::kFull;
    VelkBaseCompData* base = results->psBaseCompData;
    VelkDFEFilterParams* dfe = p.psDFEFilterParams;

    // Conditioning.
    VelkStatus st = Velk_SUCCESS;
    if (mode == Mode::kFull || (mode == Mode::kBase && p.psCTLEFilterParams != nullptr)) {
        const int32_t count = dfe != nullptr ? dfe->iPtsAboveThresh : int32_t(run.confirm);
        // The DFE clock's entries are read by the eye fold alone, and only
        // when the eye height follows that clock rather than the record's.
        const bool reads_entries = dfe != nullptr && dfe->iDFEEyeHeightClock != 0;
        st = ConditionWaveforms(data, negative, nullptr, &p, count, reads_entries, results, &run);
    } else {
        st = PairToDifferential(data, negative, p, &run.work);
    }
    if (VELK_STATUS_IS_ERROR(st)) return st;
    const VelkWaveform* work = run.work.w;

    // Crossovers, unless the DFE step delivered them.
    if (run.crossovers == nullptr) {
        if (work->ulNumSamples < 2) return Velk_ERR_NOT_ENOUGH_UI;
        st = Velk_FIND_CROSSOVERS_EX(work, 0.001f, run.confirm, 0, work->ulNumSamples - 1,
                                     p.dTargetUI, p.eCrossoverTypes, &run.crossovers,
                                     run.crossovers_h.out(), nullptr, nullptr,
                                     &results->dMinCrossoverInterval);
        if (VELK_STATUS_IS_ERROR(st)) return st;
        run.crossovers->psPatChkData = p.psPatChkData;
    }
    st = CheckCrossingRecord("General compliance", *work, *run.crossovers,
                             results->dMinCrossoverInterval, p);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    st = SetReferenceTimes(p, results, *run.crossovers);
    if (VELK_STATUS_IS_ERROR(st)) return st;

    if (results->sPatternDecode.ucDecodeEnable == 1) {
        st = Velk_Gen3Check(run.crossovers, p.dTargetUI, &results->sPatternDecode);
        if (VELK_STATUS_IS_ERROR(st)) return st;
    }
    // The base test counts the runs in the capture's own unit interval: its
    // pattern's long runs are then read whole up to the rate check's 10 %,
    // and a capture off the template's rate fails on its mean unit interval.
    double run_ui = p.dTargetUI;
    if (base_mode) {
        const double own = OwnUnitInterval(run.crossovers->pdCrossoverTimes,
                                           run.crossovers->ulNumCrossovers, p.dTargetUI);
        if (own > 0.0) run_ui = CountedUnitInterval(*run.crossovers, own);
    }
    st = VelkFIND_RUN_LENGTHS(run.crossovers, run_ui, &run.run_lengths, run.run_lengths_h.out());
    if (VELK_STATUS_IS_ERROR(st)) return st;
    const uint32_t last = run.crossovers->ulNumCrossovers - 1;
    if (p.iDebugPrintRunLengths != 0) WriteRunLengthsDebugFile(run.run_lengths, last);

    if (base_mode && p.iBaseDisableTimingTests == 0) {
        st = BaseTimingSteps(p, results, &run);
        if (VELK_STATUS_IS_ERROR(st)) return st;
    }
    if (mode == Mode::kBaseForwardedClock) {
        st = ForwardedClockJitter(fc.waveform, p, fc.dual_port, fc.stats, results, &run);
        if (VELK_STATUS_IS_ERROR(st)) return st;
    }

    if (run.clock == nullptr) {
        st = Velk_CONVERT_CROSSOVER_TO_CLOCK(run.crossovers, 0, last, p.dTargetUI, run.run_lengths,
                                             &run.clock, run.clock_h.out());
        if (VELK_STATUS_IS_ERROR(st)) return st;
    }
    // The full test reads only the clock from here on; the base tests still
    // measure voltages over the crossovers and run lengths.
    if (mode == Mode::kFull) ReleaseCrossovers(&run);
    if (run.clock->ulNumCrossovers < p.ulMinUIForOfficialTest) {
        SetStatusContext("General compliance");
        SetStatusCause(Velk_ERR_NOT_ENOUGH_UI, "%u unit intervals, %u needed",
                       unsigned(run.clock->ulNumCrossovers), unsigned(p.ulMinUIForOfficialTest));
        return Velk_ERR_NOT_ENOUGH_UI;
    }
    if (base_mode) base->psClock = run.clock;
    if (p.psPatChkData != nullptr) {
        results->dEdgeDensity = p.psPatChkData->dEdgeDensity;
        results->ePatChkResult = p.psPatChkData->ePatChkResult;
    }
    if (p.iDebugPrintCrossovers != 0)
        WriteDoubleArrayDebugFile(run.clock->pdCrossoverTimes, run.clock->ulNumCrossovers,
                                  "Debug_Print_Crossovers");
    if (p.iDebugPrintCDRRecoveredClock != 0 && dfe != nullptr && dfe->psDFEClock != nullptr)
        WriteDoubleArrayDebugFile(dfe->psDFEClock->pdCrossoverTimes,
                                  dfe->psDFEClock->ulNumCrossovers,
                                  "Debug_Print_CDR_Recovered_Clock");

    if (mode != Mode::kBaseForwardedClock) {
        double offset = 0.0;
        double* out_ui = mode == Mode::kBase ? &base->dMeasuredUI : nullptr;
        st = p.iSSCMode != 0
                 ? Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK(run.clock, &p, results, out_ui,
                                                                &offset, &run.phase,
                                                                &run.phase_count, run.phase_h.out())
                 : Velk_FIND_PHASE_JITTER(run.clock, &p, results, out_ui, &offset, &run.phase,
                                          &run.phase_count, run.phase_h.out());
        if (VELK_STATUS_IS_ERROR(st)) return st;
        if (p.iSSCMode != 0) {
            st = TakeOutSamplingPhase(run.phase, run.phase_count);
            if (VELK_STATUS_IS_ERROR(st)) return st;
        }
        if (p.iDebugPrintPhaseJitter != 0)
            WriteDoubleArrayDebugFile(run.phase, run.phase_count, "Debug_Print_Phasejitter");
        results->fSampleReferenceTime =
            static_cast<float>(double(results->fSampleReferenceTime) + offset);
        st = SeparateJitter(p, results, &run);
        if (VELK_STATUS_IS_ERROR(st)) return st;
    }
    if (dfe != nullptr && p.iDFEOrderOfOperation == 0 && dfe->pdDFEClockOffsets == nullptr)
        dfe->pdDFEClockOffsets = run.jitter_block;

    if (mode == Mode::kFull) {
        st = ComputeEyeResults(results, &p, work, run.clock, eye.unused, eye.sample_bytes,
                               run.jitter_block, eye.non_trans, eye.trans, eye.histogram,
                               eye.eye_handle);
    } else {
        // With CTLE entries the levels are those of the unequalised pair.
        Wave measured;
        if (p.psCTLEFilterParams != nullptr) {
            st = PairToDifferential(data, negative, VelkGenCompParams{}, &measured);
            if (VELK_STATUS_IS_ERROR(st)) return st;
        } else {
            measured.borrow(run.work.w);
        }
        st = ComputePresetVoltages(measured.w, run.crossovers, last, run.run_lengths, p, results);
    }
    if (VELK_STATUS_IS_ERROR(st)) return st;
    return FinishRun(p, results, &run, st, eye.jitter_count, eye.jitter_block, eye.jitter_handle);
}

}  // namespace

}  // namespace velk

extern "C" {

VELK_API VelkStatus Velk_GENERAL_COMPLIANCE(VelkWaveform* data, VelkWaveform* clock_waveform,
                                            VelkWaveform* negative, VelkGenCompParams params,
                                            VelkDualPortParams dual_port, VelkCompData* results,
                                            VelkClockStats* clock_stats, int32_t unused,
                                            uint8_t** sample_bytes, EyeTraceSlot* non_trans,
                                            EyeTraceSlot* trans, VelkEyeHistogram* histogram,
                                            VelkHandle* eye_handle, uint32_t* jitter_count,
                                            double** jitter_block, VelkHandle* jitter_handle) {
    const velk::ExportCall export_call;
    using namespace velk;
    // Every refusal comes before the results are touched.
    if (data == nullptr || data->pfData == nullptr || results == nullptr)
        return Refuse("no data waveform or no results record");
    const Mode mode = ChooseMode(clock_waveform, params, *results);
    if (mode == Mode::kRefused)
        return Refuse(
            "base parameters and base results must be given together, and a clock "
            "waveform only with both");
    if (jitter_block != nullptr && (jitter_count == nullptr || jitter_handle == nullptr))
        return Refuse("the jitter block is asked for without its count or handle");
    if (params.iSSCMode != 0 && params.psDFEFilterParams == nullptr)
        return Refuse("SSC mode needs the DFE record's recovered clock");
    if (const char* conflict = SettingsConflict(params)) return Refuse(conflict);
    const uint32_t confirm = ConfirmingSamples(params.dSettlingTime, data->dSampleInterval);
    if (confirm == 0) {
        SetStatusContext("General compliance");
        SetStatusCause(Velk_ERR_PARAM_RANGE, "settling time %g s at sample interval %g s",
                       params.dSettlingTime, data->dSampleInterval);
        return Velk_ERR_PARAM_RANGE;
    }
    if (mode == Mode::kBaseForwardedClock &&
        (clock_stats == nullptr || dual_port.ulNumClockFiltersToApply == 0 ||
         dual_port.psClockFilters == nullptr))
        return Refuse("the forwarded clock needs its statistics record and clock filters");
    if (const VelkStatus bad = RefuseNonFiniteRecords(data, negative, clock_waveform);
        bad != Velk_SUCCESS)
        return bad;

    ResetCompData(results);
    PrintGenCompParams(&params);
    const EyeArgs eye{unused,     sample_bytes, non_trans,    trans,        histogram,
                      eye_handle, jitter_count, jitter_block, jitter_handle};
    VelkStatus st;
    {
        RunState run;
        run.confirm = confirm;
        st = Run(mode, data, negative, params, results, eye,
                 ForwardedClock{clock_waveform, dual_port, clock_stats}, run);
        ReleaseDfeRecord(params);
    }
    if (mode != Mode::kFull) {
        VelkBaseCompData* base = results->psBaseCompData;
        base->psRunLengths = nullptr;
        base->ulRunLengthCount = 0;
        base->psClock = nullptr;
    }
    return st;
}

}  // extern "C"
