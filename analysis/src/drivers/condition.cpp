// Signal conditioning of both drivers: channel, CTLE, clock adaptation and
// DFE. The two roads share everything up to the DFE step.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "crossings/record.h"
#include "drivers/steps.h"
#include "equalisers/cdr_adapt.h"
#include "equalisers/dfe.h"
#include "frame/frame.h"
#include "frame/results.h"
#include "velk/crossings.h"
#include "velk/drivers.h"

namespace velk {

VelkStatus PairToDifferential(VelkWaveform* data, VelkWaveform* negative,
                              const VelkGenCompParams& p, Wave* work) {
    if (negative == nullptr) {
        work->borrow(data);
        return Velk_SUCCESS;
    }
    VelkWaveform* out = nullptr;
    VelkHandle out_h = 0;
    const VelkStatus st = Velk_CONVERT_SINGLE_TO_DIFF(data, negative, &out, &out_h);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    work->take(out, out_h);
    DumpDebugWave(p, out, "_Diff");
    return Velk_SUCCESS;
}

namespace {

// The far end of the channel, else P - N or the data itself.
VelkStatus ChannelStep(VelkWaveform* data, VelkWaveform* negative, const VelkGenCompParams& p,
                       Wave* work) {
    if (p.psSparamData == nullptr) return PairToDifferential(data, negative, p, work);
    VelkWaveform* pos = data;
    VelkWaveform* neg = negative;
    Wave half_p, half_n;
    if (negative == nullptr) {
        VelkHandle hp = 0, hn = 0;
        const VelkStatus st = VelkCONVERT_WFM_TO_SINGLE_ENDED(data, &pos, &hp, &neg, &hn);
        half_p.take(pos, hp);
        half_n.take(neg, hn);
        if (VELK_STATUS_IS_ERROR(st)) return st;
    }
    VelkWaveform* out = nullptr;
    VelkHandle out_h = 0;
    const VelkStatus st = VelkAPPLY_SPARAM_TO_WAVEFORM(pos, neg, p.psSparamData, &out, &out_h);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    work->take(out, out_h);
    DumpDebugWave(p, out, "_Embed");
    return Velk_SUCCESS;
}

}  // namespace

VelkStatus ConditionChannelAndCtle(VelkWaveform* data, VelkWaveform* negative, VelkGenCompParams* p,
                                   int32_t confirm, VelkCompData* results, Wave* work) {
    VelkStatus st = ChannelStep(data, negative, *p, work);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    results->iDFEApplied = 0;

    const int32_t count = p->iCTLEFilterParamsCount;
    if (count <= 0) {
        results->iCTLEIndex = -1;
        return Velk_SUCCESS;
    }
    if (p->psCTLEFilterParams == nullptr) return Velk_ERR_PARAM_INVALID;
    VelkWaveform* eq = nullptr;
    VelkHandle eq_h = 0;
    if (count == 1) {
        st = VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(work->w, p->psCTLEFilterParams[0],
                                               &p->iSSCSignalPresent, &eq, &eq_h);
        if (VELK_STATUS_IS_ERROR(st)) return st;
        results->iCTLEIndex = 1;
    } else {
        VelkDFEFilterParams* dfe = nullptr;
        if (p->iCombineCTLE_DFE_Optimize != 0 && p->psDFEFilterParams != nullptr) {
            dfe = p->psDFEFilterParams;
            results->iDFEApplied = 1;
        }
        st = VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(work->w, p, dfe, p->dTargetUI, confirm,
                                                         &results->iCTLEIndex, &eq, &eq_h,
                                                         &Kept().kept.cdr);
        if (VELK_STATUS_IS_ERROR(st)) return st;
    }
    DumpDebugWave(*p, eq, "_CTLE");
    work->take(eq, eq_h);
    return st;
}

const char* SscOrderConflict(const VelkGenCompParams& params) {
    if (params.iSSCMode == 0 || params.iDFEOrderOfOperation == 2 ||
        params.iDFEOrderOfOperation == 3)
        return nullptr;
    static char text[160];
    std::snprintf(text, sizeof text,
                  "SSCMode needs DFEOrderOfOperation 2 or 3 (only their windowed clock recovery "
                  "follows the spread), not %d",
                  int(params.iDFEOrderOfOperation));
    return text;
}

const char* SettingsConflict(const VelkGenCompParams& params) {
    const int32_t order = params.iDFEOrderOfOperation;
    if (params.iCTLEFilterParamsCount > 1 && params.psDFEFilterParams != nullptr &&
        (order == 2 || order == 3) && params.iCDRIterations < kFirstScoredBlock) {
        static char text[320];
        std::snprintf(text, sizeof text,
                      "CDRIterations = %d cannot go with the CTLE search (CTLEFilterCount = %d) "
                      "on DFEOrderOfOperation = %d: the search scores each filter on the clock "
                      "recovery's blocks after the %dth, so CDRIterations must be %d or more "
                      "(or CTLEFilterCount 1)",
                      int(params.iCDRIterations), int(params.iCTLEFilterParamsCount), int(order),
                      kFirstScoredBlock - 1, kFirstScoredBlock);
        return text;
    }
    return SscOrderConflict(params);
}

VelkStatus AdaptClockAndTaps(const VelkWaveform* work, VelkGenCompParams* p, VelkCompData* results,
                             bool write_phase, Adaptation* out) {
    out->ran = false;
    VelkDFEFilterParams* dfe = p->psDFEFilterParams;
    if (dfe == nullptr || (p->iDFEOrderOfOperation != 2 && p->iDFEOrderOfOperation != 3))
        return Velk_SUCCESS;
    double ui = p->dTargetUI;
    if (p->iUseIdealUnitIntervalInCDR == 0) {
        const VelkStatus st = MeasureUnitInterval(work, p, p->dTargetUI, &ui);
        if (VELK_STATUS_IS_ERROR(st)) return st;
    }
    CdrAdaptArgs args = CdrArgsOf(*p, *dfe, ui);
    args.iterations = p->iCDRIterations;
    args.keep_traces = 1;
    args.taps_count = dfe->iDFETapCount;
    args.margins = 0;
    args.debug_print = p->iDebugPrintSampleLocation;

    float taps[VELK_DFE_MAX_TAPS] = {};
    double phase = 0.0;
    VelkCDRAdaptBlock* block = &Kept().kept.cdr;
    if (p->iSSCMode != 0) {
        double vref = 0.0, position = 0.0, first_ui = 0.0;
        CdrAdaptOutputs first;
        first.taps = taps;
        first.unit_interval = &first_ui;
        first.position = &position;
        first.vref = &vref;
        first.block = block;
        VelkStatus st = AdaptCDRAndDFEInWindows(work, args, first);
        if (VELK_STATUS_IS_ERROR(st)) return st;
        // The second pass runs over the whole record from where the first
        // settled; it writes no position of its own.
        const double start = block->dSampleLocation > 0.0 ? block->dSampleLocation : 0.0;
        double second_position = start, recovered = 0.0;
        args.iterations = 0;
        args.gain_reduction = 0;
        args.start_taps = taps;
        // The start phase alone leaves the loop slipping whole UIs while its
        // integral path catches up with the spread at the record's start.
        args.acquire = true;
        CdrAdaptOutputs second;
        second.taps = taps;
        second.unit_interval = &recovered;
        second.position = &second_position;
        second.vref = &vref;
        second.positions_count = &out->positions_count;
        second.positions = &out->positions;
        second.positions_handle = out->positions_h.out();
        second.block = block;
        st = AdaptCDRAndDFEInWindows(work, args, second);
        if (VELK_STATUS_IS_ERROR(st)) return st;
        dfe->dUnitInterval = recovered;
        phase = start + 1.0;
    } else {
        CdrAdaptOutputs plain;
        plain.taps = taps;
        plain.position = &phase;
        plain.block = block;
        const VelkStatus st = AdaptCDRAndDFE(work, args, plain);
        if (VELK_STATUS_IS_ERROR(st)) return st;
        dfe->dUnitInterval = ui;
    }
    out->ran = true;
    results->fRecoveredCDRUI = static_cast<float>(dfe->dUnitInterval);
    std::copy(taps, taps + VELK_DFE_MAX_TAPS, dfe->afDFETapValues);
    if (write_phase) p->dDFEPhaseShift = phase;
    return Velk_SUCCESS;
}

VelkStatus ConditionWaveforms(VelkWaveform* data, VelkWaveform* negative,
                              const VelkCrossovers* reference_clock, VelkGenCompParams* p,
                              int32_t confirm, bool reads_clock_entries, VelkCompData* results,
                              RunState* run) {
    VelkStatus st = ConditionChannelAndCtle(data, negative, p, confirm, results, &run->work);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    VelkDFEFilterParams* dfe = p->psDFEFilterParams;
    if (dfe == nullptr) return st;

    Adaptation adapt;
    st = AdaptClockAndTaps(run->work.w, p, results, true, &adapt);
    if (VELK_STATUS_IS_ERROR(st)) return st;

    // The equalised record is read only by the debug dump; unasked, orders 1
    // to 3 drop it early, which lowers the run's peak (order 0 unasked would
    // equalise the working record in place).
    const bool want_eq = p->pcDebugWaveformBaseName != nullptr || p->iDFEOrderOfOperation == 0;
    VelkWaveform* eq = nullptr;
    OwnedHandle eq_h;
    // No step of either driver reads the crossings' two-part area (the clock
    // they convert to is the DFE's); the clock's entries only where asked.
    // The record's clock keeps its decisions apart (the eye fold, their one
    // reader, borrows them): its entries would hold 32 bytes a UI through
    // every later step.
    DfeHandOut hand_out;
    hand_out.crossings_two_part = false;
    hand_out.clock_entries = reads_clock_entries;
    DfeDecisions decisions;
    hand_out.decisions = &decisions;
    VelkHandle xo_h = 0, clock_h = 0;
    st = ApplyDfe(run->work.w, reference_clock, p, dfe, &run->crossovers, &xo_h,
                  &results->dMinCrossoverInterval, adapt.positions_count, adapt.positions,
                  &run->clock, &clock_h, want_eq ? &eq : nullptr, want_eq ? eq_h.out() : nullptr,
                  hand_out);
    *run->crossovers_h.out() = xo_h;
    *run->clock_h.out() = clock_h;
    if (decisions.handle != 0) run->dfe_decisions.Lend(dfe->psDFEClock, decisions);
    if (VELK_STATUS_IS_ERROR(st)) {
        run->crossovers = nullptr;
        run->clock = nullptr;
        return st;
    }
    results->iDFEApplied = 1;
    // The DFE acts on the results through the crossovers and the clock; the
    // working waveform stays the one before it.
    DumpDebugWave(*p, eq, "_DFE");
    return st;
}

namespace {

// The clock the data's crossings keep when no loop recovered one: the
// least-squares line through the crossing times against their UI numbers
// (each interval counted in whole UIs), so the clock's edges lie at the
// data's crossings whatever the capture's first edge, at the data's rate.
// False when the record holds too few crossings to fit.
bool FitClockToCrossings(const VelkWaveform* w, double nominal_ui, double* ui, double* first) {
    VelkCrossovers* xo = nullptr;
    OwnedHandle xo_h;
    double smallest = 0.0;
    const VelkStatus st =
        Velk_FIND_CROSSOVERS_EX(w, 0.0f, 1, 0, w->ulNumSamples - 1, nominal_ui, Velk_CROSSOVERS_ALL,
                                &xo, xo_h.out(), nullptr, nullptr, &smallest);
    if (VELK_STATUS_IS_ERROR(st) || xo == nullptr || xo->ulNumCrossovers < 2) return false;
    const uint32_t n = xo->ulNumCrossovers;
    const double* t = xo->pdCrossoverTimes;
    // The UI numbers as the data's clock counts them (large random jitter
    // miscounts intervals rounded one by one).
    int16_t* runs = nullptr;
    OwnedHandle runs_h;
    if (VELK_STATUS_IS_ERROR(VelkFIND_RUN_LENGTHS(xo, nominal_ui, &runs, runs_h.out())))
        return false;
    // Sums about the first crossing, in UI numbers and seconds from it.
    double k = 0.0, sk = 0.0, st_ = 0.0, skk = 0.0, skt = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        if (i > 0) k += double(runs[i - 1]);
        const double d = t[i] - t[0];
        sk += k;
        st_ += d;
        skk += k * k;
        skt += k * d;
    }
    const double dn = double(n);
    const double var = skk - sk * sk / dn;
    if (!(var > 0.0)) return false;
    const double slope = (skt - sk * st_ / dn) / var;
    if (!(slope > 0.5 * nominal_ui) || !(slope < 1.5 * nominal_ui)) return false;
    const double at_first = t[0] + (st_ - slope * sk) / dn;
    *ui = slope;
    // The first edge at or after the record's start.
    *first = at_first - std::floor(at_first / slope) * slope;
    return std::isfinite(*first);
}

// The straight clock Compute_Recovered_Clock_Apply_DFE lays without a loop:
// edges t0 + i UI from the phase shift (percent of a UI), whole UIs before
// the record's last sample, at most `capacity`.
VelkStatus StraightClock(const VelkWaveform* w, double shift, double ui, uint32_t capacity,
                         VelkCrossovers** clock, OwnedHandle* handle) {
    const double t0 = shift / 100.0 * ui;
    const double whole = std::trunc((double(w->ulNumSamples - 1) * w->dSampleInterval - t0) / ui);
    const uint32_t n = whole > 0.0 ? uint32_t(std::min(whole, double(capacity))) : 0;
    const VelkStatus st = AllocateCrossovers(n, 0, clock, handle->out());
    if (st != Velk_SUCCESS) return st;
    for (uint32_t i = 0; i < n; ++i) (*clock)->pdCrossoverTimes[i] = t0 + double(i) * ui;
    (*clock)->ulNumCrossovers = n;
    return Velk_SUCCESS;
}

}  // namespace

VelkStatus ConditionWaveformsTDCDR(VelkWaveform* data, VelkWaveform* negative, VelkGenCompParams* p,
                                   VelkCompData* results, RunState* run) {
    VelkStatus st = ConditionChannelAndCtle(data, negative, p, 1, results, &run->work);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    VelkDFEFilterParams* dfe = p->psDFEFilterParams;

    Adaptation adapt;
    st = AdaptClockAndTaps(run->work.w, p, results, p->iSSCMode == 0, &adapt);
    if (VELK_STATUS_IS_ERROR(st)) return st;

    const VelkWaveform* w = run->work.w;
    // Without a loop (orders 0 and 1) the clock is laid from the data's
    // crossings; the template's phase shift moves it from there.
    VelkGenCompParams laid = *p;
    double fitted_ui = 0.0, first = 0.0;
    bool tracks = false;
    if (!adapt.ran && p->iSSCMode == 0 && dfe->dUnitInterval > 0.0 && w->ulNumSamples >= 2 &&
        FitClockToCrossings(w, dfe->dUnitInterval, &fitted_ui, &first)) {
        dfe->dUnitInterval = fitted_ui;
        laid.dDFEPhaseShift = p->dDFEPhaseShift + 100.0 * first / fitted_ui;
        tracks = true;
    }
    const double span = double(w->ulNumSamples) * w->dSampleInterval / dfe->dUnitInterval;
    if (!(dfe->dUnitInterval > 0.0) || !std::isfinite(span) || span >= 4294967294.0) {
        SetStatusContext("DFE record");
        SetStatusCause(Velk_ERR_PARAM_RANGE, "the unit interval %g s does not fit the record",
                       dfe->dUnitInterval);
        return Velk_ERR_PARAM_RANGE;
    }
    // The general road's DFE step holds the taps to the record's limits;
    // this road's applier reads none, so they are held here, and the
    // record (which the report reads) keeps the taps applied.
    ClampTaps(dfe);
    uint32_t capacity = static_cast<uint32_t>(span) + 1;
    VelkWaveform* eq = nullptr;
    VelkHandle eq_h = 0;
    if (tracks) {
        // Without a loop the straight clock through the crossings stays the
        // one the jitter is measured against (the separation's filter takes
        // out what a receiver follows); the DFE and the eye follow the
        // clock that receiver keeps: on the straight line a legal spread or
        // slow wander moves the data many UIs off it and closes the eye.
        st = StraightClock(w, laid.dDFEPhaseShift, dfe->dUnitInterval, capacity, &run->line,
                           &run->line_h);
        if (VELK_STATUS_IS_ERROR(st)) return st;
        st = TrackedClock(w, p, dfe->dUnitInterval, &run->recovered, &run->recovered_h);
        if (VELK_STATUS_IS_ERROR(st)) {
            run->recovered = nullptr;
            return st;
        }
        OwnedHandle owned_eq;
        st = ApplyDfeAlongClock(w, dfe->dUnitInterval, dfe->iDFETapCount, dfe->afDFETapValues,
                                run->recovered->pdCrossoverTimes, run->recovered->ulNumCrossovers,
                                true, &eq, &owned_eq);
        if (VELK_STATUS_IS_ERROR(st)) return st;
        eq_h = owned_eq.release();
    } else {
        VelkHandle clock_h = 0;
        st = Compute_Recovered_Clock_Apply_DFE(
            w, &laid, dfe->dUnitInterval, dfe->iDFETapCount, dfe->afDFETapValues, dfe->afTapMin,
            dfe->afTapMax, &capacity, adapt.positions, &run->recovered, &clock_h, &eq, &eq_h);
        *run->recovered_h.out() = clock_h;
        if (VELK_STATUS_IS_ERROR(st)) {
            run->recovered = nullptr;
            return st;
        }
    }
    results->iDFEApplied = 1;
    DumpDebugWave(*p, eq, "_DFE");
    run->work.take(eq, eq_h);
    return st;
}

}  // namespace velk
