// Upper layer of the base-test measurements: record checks, the
// lower-layer call and the status and context text of each outcome.
#include <algorithm>
#include <cmath>

#include "frame/frame.h"
#include "velk/transmitter.h"

namespace {

using velk::OwnedHandle;

// A waveform passes only with a data pointer, at least one sample and a sample interval that is
// positive and finite; the `> 0.0` test alone would let NaN fail but +infinity through, hence the
// extra finiteness test.
bool WaveformUsable(const VelkWaveform* w) {
    return w != nullptr && w->pfData != nullptr && w->ulNumSamples > 0 &&
           w->dSampleInterval > 0.0 && std::isfinite(w->dSampleInterval);
}

// The range needs at least two crossovers (first < last), and last must index the array, so every
// interval first..last-1 has both ends; with 10 crossovers, last may be at most 9.
bool RangeUsable(const VelkCrossovers* c, uint32_t first, uint32_t last) {
    return c != nullptr && c->pdCrossoverTimes != nullptr && first < last &&
           last < c->ulNumCrossovers;
}

// Checked before the narrowing `uint16_t(...)` casts below, so 70000 is refused instead of
// reaching the lower layer wrapped to 4464.
bool FitsU16(int32_t v) { return v >= 0 && v <= 65535; }

// Sets the message as the status context and returns the code: a lower-layer failure by default,
// or a sharper code when the measurement ran but found nothing usable.
VelkStatus Failed(const char* text, VelkStatus st = Velk_ERR_COMPUTATION) {
    SetStatusContext(text);
    return st;
}

// Only the pointer type changes, so a negative run length reaches the lower layer as a large count
// (-1 reads as 65535).
const uint16_t* AsUnsigned(const int16_t* runs) { return reinterpret_cast<const uint16_t*>(runs); }

}  // namespace

extern "C" {

// Validates every argument, runs the lower layer with t0 0 and tolerances 0.99 and 0.02, then
// copies levels and run counts out before judging them, so the caller sees the levels even when
// the result is a pattern or not-enough-UI status.
VELK_API VelkStatus VelkCOMPUTE_TARGET_RUNLENGTH_AVERAGE_VOLTAGE(
    const VelkWaveform* waveform, const VelkCrossovers* crossovers, uint32_t first, uint32_t last,
    double unit_interval, int32_t target_run, int32_t longest_run, int32_t window_start,
    int32_t window_end, double margin, float* high_level, float* low_level, int32_t* high_runs,
    int32_t* low_runs) {
    const velk::ExportCall export_call;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    // The window must sit inside the target run: 2 <= window_start < window_end <= target_run <=
    // longest_run <= 65535. The sample interval may be at most 0.32 UI (UI 1e-10 allows up to
    // 3.2e-11), and the `!(x >= y)` forms also refuse NaN.
    if (!WaveformUsable(waveform) || !RangeUsable(crossovers, first, last) ||
        high_level == nullptr || low_level == nullptr || high_runs == nullptr ||
        low_runs == nullptr || window_start >= window_end || window_end > target_run ||
        target_run > longest_run || target_run < 2 || target_run < window_end - window_start ||
        window_start < 2 || !FitsU16(longest_run) || !(unit_interval >= 2e-11) ||
        !(waveform->dSampleInterval >= 1e-15) ||
        !(waveform->dSampleInterval <= 0.32 * unit_interval) || !(margin >= 1e-4) ||
        !(margin <= 1.0))
        return Velk_ERR_PARAM_INVALID;
    // Results land in locals first, so nothing is written to the caller when the lower layer
    // fails.
    int32_t pass = 0;
    float hi = 0.0f, lo = 0.0f;
    int32_t hn = 0, ln = 0;
    // The lower layer takes the low outputs before the high ones, the reverse of this function's
    // parameter order.
    if (FindTargetRunLen_Then_AverageAmplitudes_wPassFail(
            waveform->pfData, waveform->ulNumSamples, 0.0, waveform->dSampleInterval,
            crossovers->pdCrossoverTimes, first, last, unit_interval, 0.99f, 0.02f,
            uint16_t(target_run), uint16_t(longest_run), uint16_t(window_start),
            uint16_t(window_end), margin, &pass, &lo, &hi, &ln, &hn) != 0)
        return Failed("Error computing run length average voltage.");
    *high_level = hi;
    *low_level = lo;
    *high_runs = hn;
    *low_runs = ln;
    // No run of one polarity means the record lacks usable target runs at all.
    if (hn == 0 || ln == 0)
        return Failed("Error computing run length average voltage.", Velk_ERR_PATTERN);
    // A zero pass means the level gap scaled by margin did not exceed twice the spread of one
    // side: more runs are needed.
    if (pass == 0)
        return Failed("Error computing run length average voltage.", Velk_ERR_NOT_ENOUGH_UI);
    return Velk_SUCCESS;
}

VELK_API VelkStatus VelkCOMPUTE_EIEOS_AVERAGE_VOLTAGE(
    const VelkWaveform* waveform, const VelkCrossovers* crossovers, uint32_t first, uint32_t last,
    int32_t eieos_run_length, const int16_t* run_lengths, double unit_interval,
    int32_t window_start, int32_t window_end, float* high_level, float* low_level,
    int32_t* blocks) {
    const velk::ExportCall export_call;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    // The window bounds are only checked to fit 16 bits, because the lower layer substitutes its
    // own defaults for a window outside the run.
    if (!WaveformUsable(waveform) || !RangeUsable(crossovers, first, last) ||
        run_lengths == nullptr || high_level == nullptr || low_level == nullptr ||
        blocks == nullptr ||
        (eieos_run_length != 8 && eieos_run_length != 16 && eieos_run_length != 32) ||
        !FitsU16(window_start) || !FitsU16(window_end) || !(unit_interval > 0.0))
        return Velk_ERR_PARAM_INVALID;
    float hi = 0.0f, lo = 0.0f;
    int32_t n = 0;
    // The lower layer also refuses a UI below 2e-11, which then surfaces here as a computation
    // error rather than a parameter error.
    if (Meas_VTxDiffPkPk_EIEOS(waveform->pfData, waveform->ulNumSamples, 0.0,
                               waveform->dSampleInterval, crossovers->pdCrossoverTimes, first, last,
                               unit_interval, 0.99f, 0.2f, uint16_t(window_start),
                               uint16_t(window_end), uint16_t(eieos_run_length), &lo, &hi, &n) != 0)
        return Failed("Error computing EIEOS average voltage.");
    *high_level = hi;
    *low_level = lo;
    *blocks = n;
    // Zero blocks is reported after the outputs are written, so levels stay at whatever the lower
    // layer left.
    if (n == 0) return Failed("Error computing EIEOS average voltage.", Velk_ERR_PATTERN);
    return Velk_SUCCESS;
}

VELK_API VelkStatus VelkCOMPUTE_PS21_AVERAGE_VOLTAGE(
    const VelkWaveform* waveform, const VelkCrossovers* crossovers, uint32_t first, uint32_t last,
    const int16_t* run_lengths, double unit_interval, int32_t run_length, int32_t run_length_max,
    int32_t min_toggles, int32_t window_start, int32_t window_end, int32_t check_start,
    int32_t check_end, float* result_db, int32_t* count) {
    const velk::ExportCall export_call;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    // The check span check_start..check_end must be odd and end within min_toggles, which must be
    // 32..65535. The lower layer additionally requires the sample interval to be at most 0.21 UI,
    // so a coarser record comes back as a computation error.
    if (!WaveformUsable(waveform) || !RangeUsable(crossovers, first, last) ||
        run_lengths == nullptr || result_db == nullptr || count == nullptr || run_length < 1 ||
        !FitsU16(run_length) || run_length_max < run_length || min_toggles <= 31 ||
        !FitsU16(min_toggles) || window_start >= window_end || window_end > run_length ||
        check_start >= check_end || (check_end - check_start) % 2 == 0 || check_end > min_toggles ||
        !(unit_interval > 0.0))
        return Velk_ERR_PARAM_INVALID;
    float ratio = 0.0f;
    int32_t n = 0;
    // A null stats pointer skips the lower layer's min/max table; window and check bounds are only
    // validated here, not passed on.
    if (Meas_VTxDiff_PS21_wMinMax(waveform->pfData, waveform->ulNumSamples, 0.0,
                                  waveform->dSampleInterval, crossovers->pdCrossoverTimes, first,
                                  last, unit_interval, 0.99f, 0.2f, uint16_t(run_length),
                                  uint16_t(min_toggles), &ratio, nullptr, &n) != 0)
        return Failed("Error computing PS21 average voltage.");
    *count = n;
    // The ratio stays 0 when no pattern was measured, and this test also keeps log10 off zero; a
    // ratio of 0.5 gives 20 x log10(0.5) ≈ -6.02 dB.
    if (!(ratio > 0.0f)) return Failed("Error computing PS21 average voltage.", Velk_ERR_PATTERN);
    *result_db = float(20.0 * std::log10(double(ratio)));
    return Velk_SUCCESS;
}

VELK_API VelkStatus VelkCOMPUTE_PS21_AVERAGE_VOLTAGE_2Pass(
    const VelkWaveform* waveform, const VelkCrossovers* crossovers, uint32_t first, uint32_t last,
    double unit_interval, int32_t run_length, int32_t longest_run, int32_t window_start,
    int32_t window_end, float* result, int32_t* count) {
    const velk::ExportCall export_call;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    // window_start must be non-negative because it is cast to uint16_t; window_end <= run_length
    // then keeps it within 16 bits as well.
    if (!WaveformUsable(waveform) || !RangeUsable(crossovers, first, last) || result == nullptr ||
        count == nullptr || run_length < 1 || !FitsU16(run_length) || longest_run < run_length ||
        window_start < 0 || window_start >= window_end || window_end > run_length ||
        !(unit_interval > 0.0))
        return Velk_ERR_PARAM_INVALID;
    float level = 0.0f;
    int32_t n = 0;
    // No start time is passed: the two-pass lower layer counts sample indices from time 0.
    if (Meas_VTxDiff_PS21_wMinMax_2pass(
            waveform->pfData, waveform->ulNumSamples, waveform->dSampleInterval,
            crossovers->pdCrossoverTimes, first, last, unit_interval, uint16_t(run_length),
            uint16_t(window_start), uint16_t(window_end), &level, &n) != 0)
        return Failed("Error computing PS21 average voltage.");
    *count = n;
    // A level of 0 means no interval was measured; otherwise the result is scaled by 1000, so 0.45
    // becomes 450.
    if (!(level > 0.0f)) return Failed("Error computing PS21 average voltage.", Velk_ERR_PATTERN);
    *result = 1000.0f * level;
    return Velk_SUCCESS;
}

VELK_API VelkStatus VelkFIND_REPEAT_PATTERN_LENGTH(const int16_t* run_lengths, uint32_t count,
                                                   VelkBaseCompData* base) {
    const velk::ExportCall export_call;
    // Fewer than three run lengths are refused before the search.
    if (run_lengths == nullptr || base == nullptr || count < 3) return Velk_ERR_PARAM_INVALID;
    uint32_t repeats = 0, ui = 0, runs = 0;
    if (FindRepeatPatternLength(AsUnsigned(run_lengths), count, &repeats, &ui, &runs) != 0)
        return Failed("Error finding pattern repeat length.");
    // A search that succeeds but finds no repeat gets its own message, still as a computation
    // error.
    if (repeats == 0) return Failed("No repeating pattern found.");
    // An odd UI count repeats with inverted polarity: the true period is two.
    if (ui % 2 == 1) {
        // Example: repeats 10, UI 5, runs 3 become 5, 10, 6; an odd repeat count loses one, as 9
        // becomes 4.
        repeats /= 2;
        ui *= 2;
        runs *= 2;
    }
    // The base record is written only on success.
    base->ulPatternRepeats = repeats;
    base->ulPatternLengthUI = ui;
    base->ulPatternLengthRuns = runs;
    return Velk_SUCCESS;
}

VELK_API VelkStatus VelkF_OVER2_Dj(const VelkCrossovers* crossovers, uint32_t first, uint32_t last,
                                   const int16_t* run_lengths, float* f2) {
    const velk::ExportCall export_call;
    // At least three crossovers are required (last - first >= 2), and last must index the array.
    if (crossovers == nullptr || crossovers->pdCrossoverTimes == nullptr || f2 == nullptr ||
        first > last || last >= crossovers->ulNumCrossovers || last - first <= 1)
        return Velk_ERR_PARAM_INVALID;
    float value = 0.0f;
    if (Meas_Tx_Dj_FOver2(crossovers->pdCrossoverTimes, AsUnsigned(run_lengths), first,
                          last - first + 1, 1, &value, nullptr, nullptr, nullptr) != 0)
        return Failed("Error computing F/2 jitter.");
    *f2 = value;
    return Velk_SUCCESS;
}

VELK_API VelkStatus VelkREMOVE_REPEAT_PATTERN_DDj(VelkCrossovers* crossovers, uint32_t first,
                                                  uint32_t last, const int16_t* run_lengths,
                                                  int32_t slope_mode, int32_t slope_window,
                                                  VelkBaseCompData* base) {
    const velk::ExportCall export_call;
    if (base == nullptr || base->psDDjResult == nullptr || crossovers == nullptr ||
        crossovers->pdCrossoverTimes == nullptr || first >= last ||
        last >= crossovers->ulNumCrossovers)
        return Velk_ERR_PARAM_INVALID;
    // P comes from the base record, as VelkFIND_REPEAT_PATTERN_LENGTH stores it; it must be even,
    // at least 2, and fit in the range, so P = 6 needs last - first >= 6; a slope window is needed
    // only when slope_mode is nonzero.
    const uint32_t P = base->ulPatternLengthRuns;
    if (last - first < 2 || last - first < P || P < 2 || P % 2 != 0 ||
        (slope_mode != 0 && slope_window < 1))
        return Velk_ERR_PARAM_RANGE;
    double* times = crossovers->pdCrossoverTimes;
    const uint16_t* runs = AsUnsigned(run_lengths);
    // Crossovers counted inclusively: first 10, last 20 gives 11.
    const uint32_t n = last - first + 1;
    // The work area first: a failure then leaves the crossovers as they were.
    double* corrections = nullptr;
    OwnedHandle corrections_handle;
    // The work area holds P values, one per pattern position.
    VelkStatus st = velk::AllocateArray(P, &corrections, corrections_handle.out());
    if (st != Velk_SUCCESS) return st;
    // An F/2 jitter of exactly 0 counts as not yet measured; once measured it is stored in the
    // base record and later calls reuse it.
    if (base->fF2Jitter == 0.0f) {
        st = VelkF_OVER2_Dj(crossovers, first, last, run_lengths, &base->fF2Jitter);
        if (st != Velk_SUCCESS) return st;
    }
    // From here the crossover times change in place: a failure in the DDj steps below returns with
    // the F/2 jitter already removed.
    if (Modify_Dj_FOver2_Inplace_OnlyCrsOvrs(times, runs, first, n, 1, base->fF2Jitter) != 0)
        return Failed("Error when attempting to remove F/2 jitter.");
    int32_t repeats = 0;
    float pp = 0.0f;
    if (Meas_Tx_PattDDj_Unfiltered(times, runs, first, n, 1, P, slope_mode, slope_window, &repeats,
                                   nullptr, nullptr, nullptr, &pp, corrections) != 0)
        return Failed("Error when attempting to remove DDj from pattern.");
    // The longest run over intervals first..last-1; with no run lengths every run counts as 1.
    uint32_t longest = 1;
    for (uint32_t j = first; j < last; ++j)
        longest = std::max<uint32_t>(longest, runs != nullptr ? runs[j] : 1);
    // Corrections are applied only when some run spans two UI or more; otherwise the times keep
    // just the F/2 removal.
    if (longest >= 2 && Modify_PattDDj_Inplace(times, runs, first, n, P, corrections) != 0)
        return Failed("Error when attempting to remove DDj from pattern.");
    // The DDj results are stored only after every step succeeded.
    base->psDDjResult->fDDjPeakPeak = pp;
    base->psDDjResult->iPatternRepeats = repeats;
    return Velk_SUCCESS;
}

}  // extern "C"
