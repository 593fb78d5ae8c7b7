// The data's jitter against the forwarded clock through each PLL response.
#include <algorithm>
#include <cmath>

#include "drivers/steps.h"
#include "dualport/dualport.h"
#include "frame/qmx_services.h"
#include "frame/results.h"
#include "jitter/transform.h"
#include "velk/dualport.h"

namespace velk {

namespace {

// Observer called from every jitter separation in FindTjForClockFilter; null means none is called.
// It is one process-wide pointer, set only through SetSeparationObserver.
SeparationObserver g_observer = nullptr;

// The caller's waveform record gets back the extent it had on entry when
// this goes out of scope, on every road.
class ExtentGuard {
  public:
    // Snapshots the four extent fields (data pointer, sample count, leading and trailing invalid
    // counts); the waveform must outlive the guard.
    explicit ExtentGuard(VelkWaveform* w)
        : w_(w),
          data_(w->pfData),
          count_(w->ulNumSamples),
          lead_(w->ulLeadingInvalid),
          trail_(w->ulTrailingInvalid) {}
    // Restores on every exit, early return or not. restore() may already have run; running it
    // again writes the same saved values.
    ~ExtentGuard() { restore(); }
    ExtentGuard(const ExtentGuard&) = delete;
    ExtentGuard& operator=(const ExtentGuard&) = delete;
    // Callable early, as ClockEdgesAtDataRate does once edges are found, so later steps see the
    // full clock record before the guard goes out of scope.
    void restore() {
        w_->pfData = data_;
        w_->ulNumSamples = count_;
        w_->ulLeadingInvalid = lead_;
        w_->ulTrailingInvalid = trail_;
    }

  private:
    VelkWaveform* w_;
    float* data_;
    uint32_t count_, lead_, trail_;
};

}  // namespace

// Pass nullptr to stop observing.
void SetSeparationObserver(SeparationObserver observer) { g_observer = observer; }

// Per case, the jitter is the running sum of (data interval − filtered clock interval) over a
// trimmed window, centred on its mean and handed to the no-eye compliance step. The largest
// dTjAtBER across the delay cases wins.
VelkStatus FindTjForClockFilter(const ClockSpectrum& spectrum, const double* a, uint32_t data_count,
                                double mean_clock_ui, VelkGenCompParams params,
                                VelkDualPortParams d, VelkClockFilter filter, VelkCompData* out,
                                double global_worst, double** sequence, uint32_t* sequence_count,
                                VelkHandle* sequence_handle) {
    VelkBaseCompData* const base = out->psBaseCompData;
    // All three sequence outputs are cleared first, so every early return leaves them empty.
    const bool asked = sequence != nullptr;
    if (asked) {
        *sequence = nullptr;
        *sequence_count = 0;
        *sequence_handle = 0;
    }
    const VelkStatus checked = CheckDualPort(params, d);
    if (checked != Velk_SUCCESS) return checked;
    // R is how many data UIs fit in one clock UI, truncated: a 4 ns clock UI over a 1 ns data UI
    // gives R = 4. The test below also refuses NaN, before the int64 conversion.
    const double r_ratio = std::trunc(d.dTargetClockUnitInterval / params.dTargetUI);
    if (!(r_ratio < 2147483647.0)) return Velk_ERR_PARAM_RANGE;
    const int64_t R = int64_t(r_ratio);

    // Filtered clock time-interval error.
    OwnedHandle filtered_handle;
    const qmx_complex64* bins = spectrum.bins;
    // A clock that is not already a PLL output gets the PLL response multiplied into its spectrum
    // here. Otherwise the raw bins are inverted as they are.
    if (d.iClockIsPLLOutput == 0) {
        qmx_complex64* h = nullptr;
        OwnedHandle h_handle;
        VelkStatus st = VelkGENERATE_PLL_FILTER(spectrum.df, spectrum.count, filter.dPllFrequency,
                                                float(filter.dPllDamping), &h, h_handle.out());
        if (st != Velk_SUCCESS) return st;
        qmx_complex64* product = nullptr;
        // The product spans bins 0..count−1 and is owned by filtered_handle until the inverse
        // below no longer needs it.
        st = VelkMULTIPLY_COMPLEX_DOUBLE_ARRAY(h, spectrum.bins, 0, spectrum.count - 1, &product,
                                               filtered_handle.out());
        if (st != Velk_SUCCESS) return st;
        bins = product;
    }
    double* x = nullptr;
    uint32_t n = 0;
    double spacing = 0.0;
    OwnedHandle x_handle;
    VelkStatus st = InverseSpectrum(bins, spectrum.count, spectrum.odd, spectrum.df, &x, &n,
                                    &spacing, x_handle.out());
    if (st != Velk_SUCCESS) return st;
    // The filtered spectrum is released once the time-domain TIE x exists.
    filtered_handle.reset();
    // Capping n at data_count keeps every a[] read in range, since a has data_count entries.
    n = std::min(n, data_count);

    // Trim T at each end, e.g. n = 1000 and 0.05 gives T = 50. A negative trim percent gives T < 0
    // and is refused just below.
    const int64_t T = int64_t(std::trunc(double(n) * params.dPointsToTrimPercent));
    const int64_t D = d.iMaxDelayIntervals;
    // k runs from T to n - D - T - R; every read a[k + D], c[k + D] must stay
    // below n, which a zero trim and a clock faster than the data would break.
    const int64_t last = std::min<int64_t>(int64_t(n) - D - T - R, int64_t(n) - 1 - D);
    // Worked: n = 1000, T = 10, D = 2, R = 2 gives last = min(986, 997) = 986 and C = 977 compared
    // intervals.
    const int64_t C = last - T + 1;
    if (C < 1 || T < 0) {
        SetStatusCause(Velk_ERR_NOT_ENOUGH_UI, "%lld compared intervals", (long long)C);
        return Velk_ERR_NOT_ENOUGH_UI;
    }

    // Filtered clock intervals.
    double* c = nullptr;
    OwnedHandle c_handle;
    double* diff = nullptr;
    OwnedHandle diff_handle;
    // c holds n filtered clock intervals; diff holds the C compared differences and is reused by
    // every delay case.
    if (AllocateArray(n, &c, c_handle.out()) != Velk_SUCCESS ||
        AllocateArray(uint64_t(C), &diff, diff_handle.out()) != Velk_SUCCESS)
        return Velk_ERR_MEMORY;
    // Filtered interval k is x[k] − x[k−1] plus the mean clock interval; before the first sample x
    // counts as zero.
    c[0] = x[0] + mean_clock_ui;
    for (uint32_t k = 1; k < n; ++k) c[k] = x[k] - x[k - 1] + mean_clock_ui;
    x_handle.reset();

    struct Case {
        int64_t data_offset, clock_offset;
        int32_t delay;
    };
    // Case 0 aligns edge k with edge k. Case 1 reads the clock D intervals later (delay +D). Case
    // 2 reads the data D intervals later (delay −D).
    const Case cases[3] = {{0, 0, 0}, {0, D, int32_t(D)}, {D, 0, -int32_t(D)}};
    // With D = 0 all three cases are identical, so only one runs.
    const int case_count = D != 0 ? 3 : 1;

    VelkCompData worst{};
    bool have_worst = false;
    double w = 0.0;
    OwnedHandle kept;
    double* kept_sequence = nullptr;
    uint32_t kept_count = 0;
    for (int i = 0; i < case_count; ++i) {
        const Case& cs = cases[i];
        // Index k + offset reaches at most last + D ≤ n − 1.
        for (int64_t k = T; k <= last; ++k)
            diff[k - T] = a[k + cs.data_offset] - c[k + cs.clock_offset];
        double* s = nullptr;
        OwnedHandle s_handle;
        // The running sum turns interval differences into a phase-jitter sequence of C points.
        // Subtracting its mean centres it on zero.
        st = VelkACCUMULATE_ARRAY(diff, 0, uint32_t(C - 1), &s, s_handle.out());
        if (st != Velk_SUCCESS) return st;
        double mean = 0.0;
        st = VelkFIND_MEAN_DOUBLE(s, 0, uint32_t(C - 1), &mean);
        if (st != Velk_SUCCESS) return st;
        for (int64_t k = 0; k < C; ++k) s[k] -= mean;

        // A fresh record per case carries only the mean UI and the shared base record into the
        // separation.
        VelkCompData record{};
        record.dMeanUI = mean_clock_ui;
        record.psBaseCompData = base;
        // The observer sees the centred jitter before separation, with the record as just set up.
        if (g_observer != nullptr) g_observer(params, s, uint32_t(C), record);
        uint32_t seq_count = 0;
        double* seq = nullptr;
        OwnedHandle seq_handle;
        st = Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(
            nullptr, nullptr, s, uint32_t(C), params, &record, asked ? &seq_count : nullptr,
            asked ? &seq : nullptr, asked ? seq_handle.out() : nullptr);
        if (st != Velk_SUCCESS) return st;

        // The first case is taken as it is; later ones only when worse.
        if (!have_worst || record.dTjAtBER > w) {
            have_worst = true;
            w = record.dTjAtBER;
            if (asked) {
                // The previously kept sequence is freed before the better case's handle is taken
                // over.
                kept.reset();
                kept_sequence = seq;
                kept_count = seq_count;
                *kept.out() = seq_handle.release();
            }
            worst = record;
            // Separation indices count from the trimmed window. Adding T maps them back to
            // interval indices; the trim bounds also add the clock offset, so they index clock
            // intervals.
            worst.iJitterMaxIndex += int32_t(T);
            worst.iJitterMinIndex += int32_t(T);
            worst.iFirstEdge += int32_t(T);
            worst.iLastEdge += int32_t(T);
            worst.iTrimStart += int32_t(T + cs.clock_offset);
            worst.iTrimEnd += int32_t(T + cs.clock_offset);
            worst.iWorstClockDelay = cs.delay;
            // Result sets are refreshed only when this case beats every earlier filter too. This
            // keeps the delivered sets matched to the reported worst.
            if (record.dTjAtBER > global_worst) KeepResultSets();
        }
    }
    *out = worst;
    if (asked) {
        *sequence = kept_sequence;
        *sequence_count = kept_count;
        *sequence_handle = kept.release();
    }
    return Velk_SUCCESS;
}

VelkStatus ForwardedClockJitter(VelkWaveform* clock, const VelkGenCompParams& params,
                                const VelkDualPortParams& dual_port, VelkClockStats* stats,
                                VelkCompData* results, RunState* run) {
    // Held handles are passed through so the export reuses the run's crossovers and data clock. A
    // zero handle makes it build them.
    VelkHandle crossovers_h = run->crossovers_h.get();
    VelkHandle clock_h = run->clock_h.get();
    VelkHandle jitter_h = 0;
    // The 5e9 argument fills a parameter the export leaves unnamed and never reads.
    const VelkStatus st = Velk_DUAL_PORT_FIND_TJ(
        run->work.w, clock, &params, &dual_port, 5e9, &run->crossovers, &crossovers_h, &run->clock,
        &clock_h, &run->jitter_block, &jitter_h, &run->jitter_count, results, stats);
    // Built pairs come back with their handles; held ones are unchanged.
    if (run->crossovers_h.get() == 0) *run->crossovers_h.out() = crossovers_h;
    if (run->clock_h.get() == 0) *run->clock_h.out() = clock_h;
    *run->jitter_h.out() = jitter_h;
    return st;
}

namespace {

// The forwarded clock's edges at the data rate, searched on the span it
// shares with the data (the data stays trimmed to it, the clock gets its
// extent back), with the data unit interval and the data's confirming
// sample count.
VelkStatus ClockEdgesAtDataRate(VelkWaveform* data, VelkWaveform* clock,
                                const VelkGenCompParams& params, const VelkDualPortParams& d,
                                VelkClockStats* clock_stats, double* ui, uint32_t* confirm,
                                VelkCrossovers** edges, OwnedHandle& edges_handle) {
    // Whatever FilterClock and AlignRecords do to the clock's extent is undone on every road.
    ExtentGuard clock_extent(clock);
    VelkStatus st = FilterClock(clock, d);
    if (st != Velk_SUCCESS) return st;
    // The data UI comes from the clock before alignment; the clock's crossover record is not kept
    // here.
    st = MeasureDataUIFromClock(clock, params, d, clock_stats, ui, nullptr, nullptr);
    if (st != Velk_SUCCESS) return st;
    *confirm = ConfirmingSamples(params.dSettlingTime, data->dSampleInterval);
    // Zero confirming samples means the settling time is below one sample interval, or unusable;
    // that is a range error.
    if (*confirm == 0) return Velk_ERR_PARAM_RANGE;
    PrintGenCompParams(&params);

    // Alignment trims the data in place for the rest of the call. Only the clock is restored.
    st = AlignRecords(data, clock);
    if (st != Velk_SUCCESS) return st;
    VelkCrossovers* crossings = nullptr;
    OwnedHandle crossings_handle;
    st = FindEdges(clock, 0.001f, *confirm, d.dTargetClockUnitInterval, d.iClockCrossoversToUse,
                   &crossings, crossings_handle, &clock_stats->dMinClockInterval);
    // Restored before the status check, so the clock is whole on failure too.
    clock_extent.restore();
    if (st != Velk_SUCCESS) return st;

    *edges = crossings;
    // A non-PLL clock's crossings are re-expressed as a clock at the data UI and the raw record is
    // released. A PLL-output clock's crossings are used as they are, with ownership moved to
    // edges_handle.
    if (d.iClockIsPLLOutput == 0) {
        st = ConvertToClock(crossings, *ui, edges, edges_handle);
        if (st != Velk_SUCCESS) return st;
        crossings_handle.reset();
    } else {
        *edges_handle.out() = crossings_handle.release();
    }
    return Velk_SUCCESS;
}

// The data's crossovers and its clock: the caller's when it holds them,
// built here otherwise (then owned by xo_built and dclk_built).
VelkStatus DataEdges(const VelkWaveform* data, const VelkGenCompParams& params, double ui,
                     uint32_t confirm, bool xo_held, bool dclk_held, VelkCompData* results,
                     VelkCrossovers** xo, OwnedHandle& xo_built, VelkCrossovers** dclk,
                     OwnedHandle& dclk_built) {
    VelkStatus st = Velk_SUCCESS;
    // When the caller holds crossovers they are used as given, but a held handle with a null
    // pointer is refused.
    if (!xo_held) {
        st = FindEdges(data, 0.001f, confirm, ui, params.eCrossoverTypes, xo, xo_built,
                       &results->dMinCrossoverInterval);
        if (st != Velk_SUCCESS) return st;
    } else if (*xo == nullptr) {
        return Velk_ERR_PARAM_INVALID;
    }
    // Held and built records both go through the same check before use.
    st = CheckCrossingRecord("Dual-port jitter", *data, **xo, results->dMinCrossoverInterval,
                             params);
    if (st != Velk_SUCCESS) return st;
    // Pattern decoding runs only when enabled. A non-error status from it, such as a warning, does
    // not stop the run.
    if (results->sPatternDecode.ucDecodeEnable == 1) {
        st = Velk_Gen3Check(*xo, ui, &results->sPatternDecode);
        if (VELK_STATUS_IS_ERROR(st)) return st;
    }
    // The first crossing time is recorded for the results before any clock conversion.
    results->dFirstCrossoverTime = (*xo)->pdCrossoverTimes[0];

    if (!dclk_held) {
        (*xo)->psPatChkData = params.psPatChkData;
        st = ConvertToClock(*xo, ui, dclk, dclk_built);
        if (st != Velk_SUCCESS) return st;
    } else if (*dclk == nullptr) {
        return Velk_ERR_PARAM_INVALID;
    }
    return Velk_SUCCESS;
}

// The data clock and the clock's edges cut to the edge count they share.
VelkStatus MatchEdgeCounts(const VelkGenCompParams& params, VelkCrossovers* dclk,
                           VelkCrossovers* clock_edges) {
    // Both records need at least the official-test minimum and two edges, i.e. one interval.
    if (dclk->ulNumCrossovers < params.ulMinUIForOfficialTest ||
        clock_edges->ulNumCrossovers < params.ulMinUIForOfficialTest || dclk->ulNumCrossovers < 2 ||
        clock_edges->ulNumCrossovers < 2)
        return Velk_ERR_NOT_ENOUGH_UI;
    // Only the counts are cut, e.g. 1002 and 998 both become 998. Trailing entries stay in the
    // arrays, unused.
    const uint32_t edges = std::min(dclk->ulNumCrossovers, clock_edges->ulNumCrossovers);
    dclk->ulNumCrossovers = edges;
    clock_edges->ulNumCrossovers = edges;
    return Velk_SUCCESS;
}

// The clock's time-interval error, accumulated over its intervals, and its
// mean interval (also into clock_stats); the clock's edges are released.
VelkStatus ClockTimeIntervalError(const VelkCrossovers* clock_edges,
                                  OwnedHandle& clock_edges_handle, VelkClockStats* clock_stats,
                                  double* mean_clock_ui, double** tie, uint32_t* tie_count,
                                  OwnedHandle& tie_handle) {
    uint32_t clock_count = 0;
    double* clock_intervals = nullptr;
    OwnedHandle clock_intervals_handle;
    VelkStatus st =
        IntervalsOf(clock_edges, &clock_count, &clock_intervals, clock_intervals_handle);
    if (st != Velk_SUCCESS) return st;
    // The clock edges are released as soon as their intervals exist.
    clock_stats->ulNumClockIntervals = clock_count;
    clock_edges_handle.reset();

    double m2 = 0.0;
    // The mean interval m2 is the reference the interval errors are measured against.
    const qmx_status q = qmx_mean_f64(clock_intervals, int(clock_count), &m2);
    if (q != 0) return PrimitiveFailure(q);
    uint32_t error_count = 0;
    double* errors = nullptr;
    OwnedHandle errors_handle;
    st = Velk_FIND_INTERVAL_ERROR(clock_intervals, clock_count, 0, clock_count - 1, m2,
                                  &error_count, &errors, errors_handle.out());
    if (st != Velk_SUCCESS) return st;
    *mean_clock_ui = clock_intervals[0] - errors[0];
    clock_stats->dMeanClockUI = *mean_clock_ui;
    clock_intervals_handle.reset();
    // Accumulating the per-interval errors gives the clock's time-interval error, one value per
    // interval.
    st = VelkACCUMULATE_ARRAY(errors, 0, error_count - 1, tie, tie_handle.out());
    if (st != Velk_SUCCESS) return st;
    *tie_count = error_count;
    return Velk_SUCCESS;
}

// Every PLL response in turn: the worst one's record and, kept, its filtered
// jitter sequence.
VelkStatus WorstClockFilter(const ClockSpectrum& cs, const double* data_intervals,
                            uint32_t data_count, double mean_clock_ui,
                            const VelkGenCompParams& params, const VelkDualPortParams& d,
                            VelkBaseCompData* base, VelkCompData* worst, double** kept_sequence,
                            uint32_t* kept_count, OwnedHandle& kept) {
    VelkCompData per_filter{};
    per_filter.psBaseCompData = base;
    // Starting at −1.0 gives FindTjForClockFilter the negative global worst it expects before the
    // first case.
    double w = -1.0;
    for (uint32_t f = 0; f < d.ulNumClockFiltersToApply; ++f) {
        double* seq = nullptr;
        uint32_t seq_count = 0;
        OwnedHandle seq_handle;
        const VelkStatus st = FindTjForClockFilter(cs, data_intervals, data_count, mean_clock_ui,
                                                   params, d, d.psClockFilters[f], &per_filter, w,
                                                   &seq, &seq_count, seq_handle.out());
        if (st != Velk_SUCCESS) return st;
        // The first filter is always taken; later ones only when strictly worse. Ties keep the
        // earlier filter index.
        if (f == 0 || per_filter.dTjAtBER > w) {
            w = per_filter.dTjAtBER;
            *worst = per_filter;
            worst->iWorstClockFilter = int32_t(f);
            // The old kept sequence is freed before the new one's handle is adopted. A losing
            // filter's sequence is freed when seq_handle leaves scope.
            kept.reset();
            *kept_sequence = seq;
            *kept_count = seq_count;
            *kept.out() = seq_handle.release();
        }
        // Cleared so no field from one filter's run leaks into the next; the base pointer is
        // re-attached.
        per_filter = VelkCompData{};
        per_filter.psBaseCompData = base;
    }
    return Velk_SUCCESS;
}

// The worst filter's record becomes the results; the fields the
// conditioning and the crossover steps own keep their values, and the
// delivered result sets are attached.
void DeliverWorst(VelkCompData worst, uint32_t data_count, const VelkGenCompParams& params,
                  VelkCompData* results) {
    // These fields were set by conditioning, crossover search or pattern decode, not by the
    // separation, so they overwrite the worst record's copies.
    worst.ulNumDataIntervals = data_count;
    worst.dFirstCrossoverTime = results->dFirstCrossoverTime;
    worst.dMinCrossoverInterval = results->dMinCrossoverInterval;
    worst.iCTLEIndex = results->iCTLEIndex;
    worst.iDFEApplied = results->iDFEApplied;
    worst.sPatternDecode = results->sPatternDecode;
    worst.psBaseCompData = results->psBaseCompData;
    *results = worst;
    // Edge density and pattern result come from the pattern-check block, only when one was
    // supplied.
    if (params.psPatChkData != nullptr) {
        results->dEdgeDensity = params.psPatChkData->dEdgeDensity;
        results->ePatChkResult = params.psPatChkData->ePatChkResult;
    }
    // The delivered sets are the ones saved by the last KeepResultSets, i.e. the worst case's.
    const ResultSets& delivered = Kept().delivered;
    results->sJitterPdf = delivered.main.pdf;
    results->sJitterDistribution = delivered.main.distribution;
    results->sFilterBlock = delivered.spectrum;
    results->sCDRAdaptBlock = delivered.cdr;
}

}  // namespace

}  // namespace velk

using velk::OwnedHandle;

extern "C" {

VELK_API VelkStatus
Velk_DUAL_PORT_FIND_TJ(VelkWaveform* data, VelkWaveform* clock, const VelkGenCompParams* params,
                       const VelkDualPortParams* dual_port, double, VelkCrossovers** crossovers,
                       VelkHandle* crossovers_handle, VelkCrossovers** data_clock,
                       VelkHandle* data_clock_handle, double** tj_data, VelkHandle* tj_handle,
                       uint32_t* tj_count, VelkCompData* results, VelkClockStats* clock_stats) {
    const velk::ExportCall export_call;
    // The whole filter list is required: zero filters or a null list is invalid.
    if (data == nullptr || clock == nullptr || params == nullptr || dual_port == nullptr ||
        crossovers == nullptr || crossovers_handle == nullptr || data_clock == nullptr ||
        data_clock_handle == nullptr || results == nullptr || clock_stats == nullptr ||
        dual_port->ulNumClockFiltersToApply == 0 || dual_port->psClockFilters == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteRecords(data, nullptr, clock);
        bad != Velk_SUCCESS)
        return bad;
    VelkStatus st = velk::CheckDualPort(*params, *dual_port);
    if (st != Velk_SUCCESS) return st;
    // Written as negated comparisons so NaN sample intervals are refused too.
    if (!(data->dSampleInterval > 0.0) || !(clock->dSampleInterval > 0.0))
        return Velk_ERR_SAMPLE_INTERVAL;
    // Jitter outputs are cleared up front, so a failure returns none.
    if (tj_data != nullptr) *tj_data = nullptr;
    if (tj_handle != nullptr) *tj_handle = 0;
    if (tj_count != nullptr) *tj_count = 0;

    double ui = 0.0;
    uint32_t confirm = 0;
    VelkCrossovers* clock_edges = nullptr;
    OwnedHandle clock_edges_handle;
    // After this the data waveform is trimmed to the span it shares with the clock.
    st = velk::ClockEdgesAtDataRate(data, clock, *params, *dual_port, clock_stats, &ui, &confirm,
                                    &clock_edges, clock_edges_handle);
    if (st != Velk_SUCCESS) return st;

    // In/out pairs: a non-zero handle is the caller's; a built one is ours
    // until it is handed back at the end.
    VelkCrossovers* xo = *crossovers;
    OwnedHandle xo_built;
    VelkCrossovers* dclk = *data_clock;
    OwnedHandle dclk_built;
    // A non-zero handle marks a pair as held by the caller. A zero handle lets DataEdges build the
    // pair into xo_built and dclk_built.
    st = velk::DataEdges(data, *params, ui, confirm, *crossovers_handle != 0,
                         *data_clock_handle != 0, results, &xo, xo_built, &dclk, dclk_built);
    if (st != Velk_SUCCESS) return st;
    st = velk::MatchEdgeCounts(*params, dclk, clock_edges);
    if (st != Velk_SUCCESS) return st;

    uint32_t data_count = 0;
    double* data_intervals = nullptr;
    OwnedHandle data_intervals_handle;
    st = velk::IntervalsOf(dclk, &data_count, &data_intervals, data_intervals_handle);
    if (st != Velk_SUCCESS) return st;
    double mean_clock_ui = 0.0;
    double* tie = nullptr;
    uint32_t tie_count = 0;
    OwnedHandle tie_handle;
    st = velk::ClockTimeIntervalError(clock_edges, clock_edges_handle, clock_stats, &mean_clock_ui,
                                      &tie, &tie_count, tie_handle);
    if (st != Velk_SUCCESS) return st;
    // The clock's spectrum and each filter's inverse share one transform
    // object, and the filters' and delay cases' separations another.
    const velk::TransformScope transforms;
    velk::Spectrum spectrum;
    st = velk::ForwardSpectrum(tie, tie_count, mean_clock_ui, spectrum);
    if (st != Velk_SUCCESS) return st;
    // The TIE array is freed once its spectrum exists.
    tie_handle.reset();

    // The base record points at the data clock while the filters run.
    if (results->psBaseCompData != nullptr) results->psBaseCompData->psClock = dclk;
    // A data clock built here dies with a failure: the base record must not
    // keep pointing at it.
    struct BaseClockGuard {
        VelkBaseCompData* base;
        const OwnedHandle& built;
        // Clears the base's clock pointer only while dclk_built still owns a clock, i.e. on
        // failure; a caller-held clock or one handed back below is left in place.
        ~BaseClockGuard() {
            if (base != nullptr && built.get() != 0) base->psClock = nullptr;
        }
    } base_clock_guard{results->psBaseCompData, dclk_built};

    const velk::ClockSpectrum cs{spectrum.bins, spectrum.count, spectrum.odd, spectrum.df};
    VelkCompData worst{};
    OwnedHandle kept;
    double* kept_sequence = nullptr;
    uint32_t kept_count = 0;
    st = velk::WorstClockFilter(cs, data_intervals, data_count, mean_clock_ui, *params, *dual_port,
                                results->psBaseCompData, &worst, &kept_sequence, &kept_count, kept);
    if (st != Velk_SUCCESS) return st;
    velk::DeliverWorst(worst, data_count, *params, results);

    // The worst sequence is handed out only when all three outputs are present. Otherwise kept
    // frees it on return.
    if (tj_handle != nullptr && tj_data != nullptr && tj_count != nullptr) {
        *tj_data = kept_sequence;
        *tj_count = kept_count;
        *tj_handle = kept.release();
    }
    // Built pairs go back to the caller only when it passed a zero handle; held pairs are left
    // untouched.
    if (*crossovers_handle == 0) {
        *crossovers = xo;
        *crossovers_handle = xo_built.release();
    }
    if (*data_clock_handle == 0) {
        *data_clock = dclk;
        *data_clock_handle = dclk_built.release();
    }
    return Velk_SUCCESS;
}

}  // extern "C"
