// Single- and split-eye compliance runs: overlapping analysis windows, each
// with its own clock, time interval error, jitter figures, folded eyes,
// band and mask tests, margin bins and worst-eye bookkeeping.
#include "internal.hpp"

#include <algorithm>
#include <limits>

using namespace brellix;

namespace {

// Sizes in samples: the analysis window, the clock window around it, the margin on each side that
// centres one in the other, the step between windows, the number of windows, and the number of
// histogram slots.
struct Layout {
    uint64_t window = 0, clockWindow = 0, margin = 0, advance = 0, windows = 0, histogram = 0;
};

// Accepts the closed range 0 to 1; a NaN fails both comparisons.
bool fraction_ok(double f) { return f >= 0.0 && f <= 1.0; }

// Window layout in samples, in 64 bits; refuses layouts with no window.
BrellixStatus layout_for(const BrellixEyeParams& p, uint32_t n, double dt, Layout& out) {
    if (n == 0 || !positive_finite(dt) || !positive_finite(p.dTargetUnitInterval) ||
        p.iJitterAnalysisWindowSize <= 0 || p.iClockRecoveryWindowSize < 0 ||
        p.ulMinUIForTest == 0 || p.ulClockWindowAdvanceUI == 0)
        return Brellix_ERR_PARAM;
    // Samples per unit interval; for example, 10 for a 100 ps unit interval at 10 ps.
    const double s = p.dTargetUnitInterval / dt;
    const double limit = 4e18;  // keeps every product below in 64 bits
    // At 10 samples per UI, a 100 UI window is 1000 samples.
    const double w = round_half_away(p.iJitterAnalysisWindowSize * s);
    // A clock window size of 0 makes the clock window the analysis window itself, so the margin is
    // 0.
    const double wc =
        p.iClockRecoveryWindowSize ? round_half_away(p.iClockRecoveryWindowSize * s) : w;
    // The samples per UI are rounded before being multiplied, so every step is a whole multiple of
    // that rounding.
    const double a = round_half_away(s) * double(p.ulClockWindowAdvanceUI);
    // The record is measured in whole unit intervals: 10000 samples at 10 per UI are 1000 UI.
    if (round_half_away(double(n) / s) < double(p.ulMinUIForTest)) return Brellix_ERR_NOT_ENOUGH_UI;
    // Each window needs samples, a step forward, room inside the clock
    // window, and the first one must fit the record.
    if (!(w >= 1.0 && a >= 1.0 && wc >= w && wc < limit && a < limit && wc + 1.0 < double(n)))
        return Brellix_ERR_PARAM;
    out.window = uint64_t(w);
    out.clockWindow = uint64_t(wc);
    // Half of the extra samples go on each side; with an odd difference, the extra sample goes to
    // the right.
    out.margin = (out.clockWindow - out.window) / 2;
    // The step never passes the record length.
    out.advance = std::min<uint64_t>(uint64_t(a), n);
    const uint64_t lastStart = n - out.clockWindow - 1;  // starts below this
    // The number of starts 0, a, 2a, … that lie below lastStart. With lastStart 101 and advance 50
    // this is 3 (0, 50, 100), which matches where the run's window loop stops.
    out.windows = (lastStart - 1) / out.advance + 1;
    // Twice the record's length measured in advances, e.g. 10000 samples, 10 per UI and 10 UI per
    // advance give 200. It is never fewer than the window count, and too large a value falls back
    // to the window count.
    const double h = round_half_away(2.0 * double(n) / (double(p.ulClockWindowAdvanceUI) * s));
    out.histogram = std::max<uint64_t>(h < limit ? uint64_t(h) : out.windows, out.windows);
    return Brellix_SUCCESS;
}

// The run's one block: histogram arrays, worst-eye arrays, point codes.
struct RunBlock {
    HandleBlock block;
    // The worst eyes for each kind and slot; they point into the block and start empty.
    BrellixEyePoints worst[2][EYE_WORST_EYE_COUNT] = {};
    uint64_t eyeCapacity = 0;
    // Stays null unless point pass/fail codes were asked for.
    uint8_t* codes = nullptr;
    BrellixJitterHistogram histogram{};
};

// The parts of the run's block.
struct RunBlockSizes {
    uint64_t eyeCapacity, histDoubles, eyes, codeBytes;
    // Each point of a worst eye needs one double and one float; the codes take one byte per
    // sample.
    uint64_t bytes() const {
        return histDoubles * sizeof(double) +
               eyes * eyeCapacity * (sizeof(double) + sizeof(float)) + codeBytes;
    }
};

RunBlockSizes run_block_sizes(const BrellixEyeParams& p, uint32_t n, const Layout& layout,
                              int worstKinds) {
    // Room for every point of one folded analysis window.
    return RunBlockSizes{3 * (layout.window + 1), p.usJitterHistogram ? 3 * layout.histogram : 0,
                         uint64_t(worstKinds) * EYE_WORST_EYE_COUNT,
                         p.usPointPassFail ? uint64_t(n) : 0};
}

// Splits one zeroed block in this order: the histogram doubles, the worst eyes' x doubles, their y
// floats, then the codes. Going from the widest element to the narrowest keeps each part aligned
// for its type, given a start aligned for doubles.
BrellixStatus allocate_run(const BrellixEyeParams& p, uint32_t n, const Layout& layout,
                           int worstKinds, RunBlock& run) {
    const RunBlockSizes sizes = run_block_sizes(p, n, layout, worstKinds);
    run.eyeCapacity = sizes.eyeCapacity;
    const uint64_t histDoubles = sizes.histDoubles, eyes = sizes.eyes, codeBytes = sizes.codeBytes;
    // Histograms and codes start at zero: the whole block comes zeroed, so
    // pages of codes no point marks are never touched.
    if (BrellixStatus st = run.block.allocate(sizes.bytes(), true)) return st;
    double* d = run.block.as<double>();
    if (histDoubles) {
        // Three arrays of layout.histogram entries each; the window count starts at 0.
        run.histogram =
            BrellixJitterHistogram{0, d, d + layout.histogram, d + 2 * layout.histogram};
        d += histDoubles;
    }
    // The floats start after every worst eye's doubles.
    float* f = reinterpret_cast<float*>(d + eyes * run.eyeCapacity);
    for (int kind = 0; kind < worstKinds; ++kind)
        for (int slot = 0; slot < EYE_WORST_EYE_COUNT; ++slot) {
            run.worst[kind][slot] = BrellixEyePoints{0, d, f};
            d += run.eyeCapacity;
            f += run.eyeCapacity;
        }
    // The codes take the bytes after the last float.
    if (codeBytes) run.codes = reinterpret_cast<uint8_t*>(f);
    return Brellix_SUCCESS;
}

// Positions in the five-entry marks arrays. keep_worst reads marks by worst-eye slot, so each Mark
// also chooses which worst eye a window may replace.
enum Mark { kJitter, kHighRail, kLowRail, kTopMargin, kBottomMargin };

// State kept for the whole run: the record's crossings and counts, the results and margin bins
// built up over the windows, and the buffers that each window reuses.
struct Run {
    Run(const BrellixEyeParams& params, bool splitRun, int32_t type)
        : p(params), split(splitRun), eyeType(type) {}

    // Held by reference, so the parameters must outlive the Run.
    const BrellixEyeParams& p;
    bool split;
    int32_t eyeType;
    BrellixWaveform wave{};  // the analysed record
    Layout layout;
    const double* x = nullptr;
    uint32_t crossings = 0;
    // The passing-path counts, or null when each gap is counted from the crossings.
    const int32_t* counts = nullptr;
    const int32_t* clockCounts = nullptr;  // counts at the target UI for the window clocks
    const int64_t* clockSums = nullptr;    // their running sums, or null
    double unitInterval = 0.0;  // the run's, before any window clock
    // Built up over all windows; the means are divided out only after the last one.
    BrellixEyeResults results{};
    // The total number of error values over all windows, which is the divisor for the RMS.
    uint64_t edges = 0;
    BrellixTemplate templates[2]{};  // transition, eye
    BrellixTemplateInfo infos[2]{};
    // Copies of the caller's bins; the test updates them, and they are copied back only when the
    // run succeeds.
    BrellixMarginBins bins[2]{};
    bool binsGiven[2] = {false, false};
    RunBlock block;
    // Each is sized to every crossing, so any window's range fits.
    Buf<double> tie, normalised;
    // The window's eyes: the transition (or single) eye and, in a split
    // run, the non-transition eye.
    FoldedEye eyes[2];
    Buf<double> eyeX[2];
    Buf<float> eyeY[2];
    Buf<uint32_t> eyeSample[2];

    BrellixStatus mask_test(int32_t type, int kind, bool& pass, bool& top, bool& bottom);
    void keep_worst(int kind, const bool marks[5]);
    BrellixStatus window(uint64_t k, bool& pass);
};

// Band then mask test of the current eye against the template of its type;
// kind 0 is the transition (or single) eye, 1 the non-transition eye.
BrellixStatus Run::mask_test(int32_t type, int kind, bool& pass, bool& top, bool& bottom) {
    // A single run's only mask is the transition template, whatever its eye type.
    const int t = split && type == EYE_BITS_NON_TRANSITION ? 1 : 0;
    // The non-transition template has its own band limits; every other case uses the transition
    // limits.
    const float upper = t ? p.fTemplateUpper : p.fTransitionUpper;
    const float lower = t ? p.fTemplateLower : p.fTransitionLower;
    const FoldedEye& eye = eyes[kind];
    const BrellixEyePoints points{eye.count, eye.x, eye.y};
    // Bins are updated only when point pass/fail is on and the caller gave bins of this kind.
    BrellixMarginBins* marginBins = p.usPointPassFail && binsGiven[kind] ? &bins[kind] : nullptr;
    uint8_t* codes = p.usPointPassFail ? block.codes : nullptr;
    // The margins before the test, so the code can tell whether this window set a new extreme.
    const float smallestUpper = marginBins ? marginBins->fSmallestUpperMargin : 0.0f;
    const float largestLower = marginBins ? marginBins->fLargestLowerMargin : 0.0f;
    uint32_t& bandField =
        kind ? results.ulNonTransitionLimitViolations : results.ulTransitionLimitViolations;
    uint32_t& maskField =
        kind ? results.ulNonTransitionMaskViolations : results.ulTransitionMaskViolations;
    EyeTestOutcome band, inMask;
    if (BrellixStatus st = band_and_mask_test(points, eye.sample, templates[t], upper, lower,
                                              &infos[t], marginBins, band, inMask, codes))
        return st;
    // Keeps the largest violation count of any failing window, not their sum.
    if (!band.pass) bandField = std::max(bandField, uint32_t(band.violations));
    if (!inMask.pass) maskField = std::max(maskField, uint32_t(inMask.violations));
    // A smaller upper margin or a larger lower margin marks this window for the top or bottom
    // worst-margin eye; without bins, top and bottom are left as they were.
    if (marginBins) {
        top = marginBins->fSmallestUpperMargin < smallestUpper;
        bottom = marginBins->fLargestLowerMargin > largestLower;
    }
    pass = pass && band.pass && inMask.pass;
    return Brellix_SUCCESS;
}

void Run::keep_worst(int kind, const bool marks[5]) {
    const FoldedEye& eye = eyes[kind];
    for (int slot = 0; slot < EYE_WORST_EYE_COUNT; ++slot) {
        if (!marks[slot]) continue;
        BrellixEyePoints& w = block.worst[kind][slot];
        // An eye with more points than a worst-eye slot holds keeps only its first eyeCapacity
        // points.
        w.ulCount = uint32_t(std::min<uint64_t>(eye.count, block.eyeCapacity));
        std::copy(eye.x, eye.x + w.ulCount, w.pdX);
        std::copy(eye.y, eye.y + w.ulCount, w.pfY);
    }
}

// Window k starts at sample k·advance; the analysis part runs from a0 to a1 inside a clock window
// that ends at clockEnd. Each window's result is added into the run, and the window fails if its
// jitter limits, band or mask fail.
BrellixStatus Run::window(uint64_t k, bool& pass) {
    pass = true;
    const double dt = wave.dSampleInterval;
    const uint64_t s = k * layout.advance;
    const uint64_t a0 = s + layout.margin, a1 = a0 + layout.window,
                   clockEnd = s + layout.clockWindow;
    const double* end = x + crossings;
    // off, c and lAbove are the first crossings at or after the window start, a0 and a1, found by
    // binary search over the sorted positions.
    const double* off = std::lower_bound(x, end, double(s));
    const double* c = std::lower_bound(x, end, double(a0));
    const double* lAbove = std::lower_bound(x, end, double(a1));
    const bool clockPerWindow = p.iClockRecoveryWindowSize != 0;
    // The window needs a crossing after its start, one before a1, and, with a clock per window,
    // one at or after a0.
    if (off == end || (c == end && clockPerWindow) || lAbove == x) {
        set_context("no edges found in an analysis window");
        return Brellix_ERR_PARAM;
    }
    const uint32_t l = uint32_t(lAbove - x) - 1;
    // If no crossing lies in [a0, a1), first is clamped to l, and the error is taken over that
    // single crossing.
    const uint32_t first = std::min<uint32_t>(l, uint32_t(c - x));
    const double* eAbove = std::lower_bound(x, end, double(clockEnd));

    double ui = unitInterval;
    if (clockPerWindow) {
        const uint32_t o = uint32_t(off - x);
        // The clock needs at least two crossings, from off up to the last one before clockEnd.
        if (eAbove == x || uint32_t(eAbove - x) - 1 <= o) return Brellix_ERR_PARAM;
        if (BrellixStatus st =
                recover_clock(p.iClockRecovery, x, clockCounts, dt, p.dTargetUnitInterval, o,
                              uint32_t(eAbove - x) - 1, ui, clockSums))
            return st;
    }
    if (ui < results.dMinUI) {
        results.dMinUI = ui;
        // The extremes are recorded together with the start sample of their window.
        results.ulMinUIWindow = uint32_t(s);
    }
    if (ui > results.dMaxUI) {
        results.dMaxUI = ui;
        results.ulMaxUIWindow = uint32_t(s);
    }
    results.dMeanUI += ui;

    // Time interval error against this window's clock, normalised.
    const uint32_t n = l - first + 1;
    // The error is measured against this window's clock, with ui/dt samples per UI, using the
    // run's counts and not the target-UI clock counts.
    tie_values(x, counts, first, l, ui / dt, tie.get());
    double offset;
    if (BrellixStatus st =
            jitter_offset(p.iJitterNormMethod, std::span<const double>(tie.get(), n), offset))
        return st;
    for (uint32_t i = 0; i < n; ++i) normalised[i] = tie[i] - offset;
    double pp, medp, meanp;
    // The sum of squares goes straight into dRmsJitter, which collects squares from every window
    // until the end.
    if (BrellixStatus st = jitter_stats(std::span<const double>(normalised.get(), n), pp, medp,
                                        meanp, results.dRmsJitter))
        return st;
    edges += n;
    // Windows beyond the histogram's slots are left out of it.
    if (p.usJitterHistogram && k < layout.histogram) {
        block.histogram.pdPeakPeak[k] = pp;
        block.histogram.pdMedianPeak[k] = medp;
        block.histogram.pdMeanPeak[k] = meanp;
    }

    // Jitter verdict: every window is judged against the limits; the
    // maxima only decide which window is kept as the worst.
    bool marks[5] = {};
    const double app = std::fabs(pp), amedp = std::fabs(medp), ameanp = std::fabs(meanp);
    // A new maximum marks the window for the jitter worst eye only when that figure has a limit;
    // mean-peak never marks.
    if (app > results.dMaxPeakPeak) {
        results.dMaxPeakPeak = app;
        if (p.dPeakPeakJitterLimit != 0.0) marks[kJitter] = true;
    }
    if (amedp > results.dMaxMedianPeak) {
        results.dMaxMedianPeak = amedp;
        if (p.dMedianPeakJitterLimit != 0.0) marks[kJitter] = true;
    }
    if (ameanp > results.dMaxMeanPeak) results.dMaxMeanPeak = ameanp;
    // The figures are in samples and the limits in seconds, so app·dt is compared: 3 samples at 1
    // ps is 3 ps. A limit of 0 turns the test off.
    if (p.dPeakPeakJitterLimit != 0.0) pass = pass && app * dt <= p.dPeakPeakJitterLimit;
    if (p.dMedianPeakJitterLimit != 0.0) pass = pass && amedp * dt <= p.dMedianPeakJitterLimit;
    if (p.dMeanPeakJitterLimit != 0.0 && ameanp * dt > p.dMeanPeakJitterLimit) pass = false;
    // Sums only; run_compliance divides them by the window count at the end.
    if (p.usComputeMeans) {
        results.dMinPeakPeak = std::min(results.dMinPeakPeak, app);
        results.dMinMedianPeak = std::min(results.dMinMedianPeak, amedp);
        results.dMinMeanPeak = std::min(results.dMinMeanPeak, ameanp);
        results.dMeanPeakPeak += app;
        results.dMeanMedianPeak += amedp;
        results.dMeanMeanPeak += ameanp;
    }

    // The eye, its ideal clock placed where the normalised error is zero.
    const int32_t type = split ? EYE_BITS_TRANSITION : eyeType;
    // This equals minus the normalisation offset, so the folded eye's clock edge sits where the
    // normalised error is zero.
    const double eyeOffset = normalised[0] - tie[0];
    const double clockValue[1] = {ui};
    // A split run that tests or bins its non-transition eye needs it in any
    // case: both eyes come from one pass over the window.
    const bool bothEyes = split && (p.ucCheckEyeVoltage == 1 || (binsGiven[1] && bins[1].sEnable));
    if (BrellixStatus st =
            bothEyes ? fold_eyes(wave, crossings, x, 0, clockValue, uint32_t(a0), uint32_t(a1),
                                 eyeOffset, p.dEyePreFraction, p.dEyePostFraction, eyes[0].volts,
                                 &eyes[0], &eyes[1])
                     : fold_eye(type, wave, crossings, x, 0, clockValue, uint32_t(a0), uint32_t(a1),
                                eyeOffset, p.dEyePreFraction, p.dEyePostFraction, eyes[0]))
        return st;
    // A new rail extreme records the analysis start a0 of its window and marks the window for the
    // high-rail or low-rail worst eye.
    auto rails = [&](float mx, float mn, float& resultMax, float& resultMin, uint32_t& winMax,
                     uint32_t& winMin) {
        if (mx > resultMax) {
            resultMax = mx;
            winMax = uint32_t(a0);
            marks[kHighRail] = true;
        }
        if (mn < resultMin) {
            resultMin = mn;
            winMin = uint32_t(a0);
            marks[kLowRail] = true;
        }
    };
    const BrellixEyeVoltages volts = eyes[0].volts;
    // A single non-transition eye has no transition rails to track, and a single transition eye
    // has no non-transition ones.
    if (split || type != EYE_BITS_NON_TRANSITION)
        rails(volts.fTransitionMax, volts.fTransitionMin, results.fTransitionMaxV,
              results.fTransitionMinV, results.ulTransitionMaxVWindow,
              results.ulTransitionMinVWindow);
    if (split || type != EYE_BITS_TRANSITION)
        rails(volts.fNonTransitionMax, volts.fNonTransitionMin, results.fNonTransitionMaxV,
              results.fNonTransitionMinV, results.ulNonTransitionMaxVWindow,
              results.ulNonTransitionMinVWindow);

    // The transition eye's margin marks go into a copy. The non-transition eye's margin marks then
    // go into marks, so they stay separate, while jitter and rail marks are shared by both eyes.
    bool transitionMarks[5];
    std::copy(marks, marks + 5, transitionMarks);
    if (p.ucCheckEyeVoltage == 1)
        if (BrellixStatus st = mask_test(type, 0, pass, transitionMarks[kTopMargin],
                                         transitionMarks[kBottomMargin]))
            return st;
    keep_worst(0, transitionMarks);

    if (split) {
        // The non-transition eye is folded only if it is tested or binned, or if this window
        // already replaces some worst eye.
        const bool anyMark =
            std::find(transitionMarks, transitionMarks + 5, true) != transitionMarks + 5;
        if (bothEyes || anyMark) {
            if (!bothEyes)
                if (BrellixStatus st = fold_eye(EYE_BITS_NON_TRANSITION, wave, crossings, x, 0,
                                                clockValue, uint32_t(a0), uint32_t(a1), eyeOffset,
                                                p.dEyePreFraction, p.dEyePostFraction, eyes[1]))
                    return st;
            if (p.ucCheckEyeVoltage == 1)
                if (BrellixStatus st = mask_test(EYE_BITS_NON_TRANSITION, 1, pass,
                                                 marks[kTopMargin], marks[kBottomMargin]))
                    return st;
            keep_worst(1, marks);
        }
    }
    return Brellix_SUCCESS;
}

struct Outputs {
    BrellixEyeResults* results;
    BrellixMarginBins* bins[2];
    BrellixEyePoints* worst[2];
    int16_t* pass;
    uint8_t** codes;
    BrellixJitterHistogram* histogram;
    BrellixHandle* handle;

    // A failed run leaves nothing that points into freed memory.
    void reset() const {
        // Each output is cleared only if the caller gave it.
        if (results) reset_results(*results);
        for (int kind = 0; kind < 2; ++kind) {
            if (bins[kind]) reset_margin_bins(*bins[kind]);
            if (worst[kind])
                std::fill(worst[kind], worst[kind] + EYE_WORST_EYE_COUNT, BrellixEyePoints{});
        }
        if (pass) *pass = 0;
        if (codes) *codes = nullptr;
        if (histogram) *histogram = BrellixJitterHistogram{};
        if (handle) *handle = 0;
    }
};

// The order is: check the inputs, check the memory budget, upsample if asked, find the crossings
// and derate them, count the gaps, recover the clock, then run the windows in turn. The caller's
// outputs are written only after every window has succeeded.
BrellixStatus run_compliance(bool split, int32_t eyeType, const BrellixWaveform& input,
                             const BrellixEyeParams& p, const Outputs& out) {
    const int kinds = split ? 2 : 1;
    clear_context();
    if (!out.results || !out.pass || !out.codes || !out.handle || !out.bins[0] ||
        (split && !out.bins[1]) || input.ulNumSamples == 0 || !input.pfData ||
        !positive_finite(input.dSampleInterval) || !positive_finite(p.dTargetUnitInterval) ||
        !fraction_ok(p.dEyePreFraction) || !fraction_ok(p.dEyePostFraction) ||
        p.iJitterAnalysisWindowSize == 0 || p.ulMinUIForTest == 0 ||
        p.ulClockWindowAdvanceUI == 0 || (p.usJitterHistogram && !out.histogram) ||
        (p.iInterpMethod != EYE_INTERP_NONE && p.iPointsToInterp < 0))
        return Brellix_ERR_PARAM;

    Run run(p, split, eyeType);
    // templates[0] is the transition template and templates[1] the eye template, matching the
    // index that mask_test chooses.
    run.templates[0] =
        BrellixTemplate{p.usTransitionPointCount, const_cast<double*>(p.adTransitionX),
                        const_cast<float*>(p.afTransitionY)};
    run.templates[1] = BrellixTemplate{p.usTemplatePointCount, const_cast<double*>(p.adTemplateX),
                                       const_cast<float*>(p.afTemplateY)};
    // The caller's bins are copied in, and their kinds are marked as given, before the init sets
    // up the infos, bins and results.
    for (int kind = 0; kind < kinds; ++kind) {
        run.bins[kind] = *out.bins[kind];
        run.binsGiven[kind] = true;
    }
    Brellix_COMPLIANCE_TEMPLATE_MARGIN_INIT(&p, &run.infos[0], split ? &run.infos[1] : nullptr,
                                            &run.bins[0], split ? &run.bins[1] : nullptr,
                                            &run.results);

    // The analysed record's size, and what the run will hold, before
    // anything is allocated: a run past the budget fails at once instead of
    // after gigabytes of work.
    const bool upsample = p.iInterpMethod != EYE_INTERP_NONE;
    uint64_t m = input.ulNumSamples, analysed = m;
    double dt = input.dSampleInterval;
    if (upsample) {
        if (input.ulNumSamples < 3 || p.iInterpMethod < EYE_INTERP_LINEAR ||
            p.iInterpMethod > EYE_INTERP_NONE)
            return Brellix_ERR_INTERPOLATION;
        m = interp_block_count(p.iInterpMethod, p.iPointsToInterp, 0, input.ulNumSamples - 1, true);
        if (m == 0) return Brellix_ERR_INTERPOLATION;
        analysed = p.iInterpMethod == EYE_INTERP_SINC ? m - 20 : m;
        // With 3 points inserted between samples, the sample interval is a quarter of the input's.
        dt = input.dSampleInterval / (double(p.iPointsToInterp) + 1.0);
    }
    const uint64_t record = upsample ? m * sizeof(float) : 0;
    const uint64_t interpolating =
        record + (upsample ? interp_scratch_bytes(p.iInterpMethod, 0, input.ulNumSamples - 1) : 0);
    // An analysed record longer than 32 bits returns whatever check_memory reports for the
    // interpolation alone.
    if (analysed > std::numeric_limits<uint32_t>::max()) return check_memory(interpolating, m);
    const uint32_t n = uint32_t(analysed);
    if (BrellixStatus st = layout_for(p, n, dt, run.layout)) return st;
    const uint64_t capacity = crossing_capacity(0, n - 1, p.dTargetUnitInterval, dt);
    // Then the run's block, the crossings with their TIE and normalised
    // values (and unit-interval counts), a window's eye, and the largest
    // scratch of a clock or a median.
    const bool counted = p.iAmbiguousIntervalMethod == EYE_AMBIGUOUS_PASSING_PATH;
    const uint64_t perCrossing =
        3 * sizeof(double) + (counted ? sizeof(int32_t) : 0) + 3 * sizeof(double);
    const uint64_t analysing = record + run_block_sizes(p, n, run.layout, kinds).bytes() +
                               capacity * perCrossing +
                               kinds * fold_capacity(0, uint32_t(run.layout.window)) *
                                   (sizeof(double) + sizeof(float) + sizeof(uint32_t));
    // Interpolating and analysing are checked separately, and the larger of the two is checked
    // against the budget.
    if (BrellixStatus st = check_memory(std::max(interpolating, analysing), m)) return st;

    Buf<float> upsampled;
    run.wave = input;
    if (upsample) {
        upsampled = alloc_buf<float>(m);
        if (!upsampled) {
            set_context("no memory for the upsampled record");
            return Brellix_ERR_MEMORY;
        }
        if (BrellixStatus st = interpolate(p.iInterpMethod, input, p.iPointsToInterp, 0,
                                           input.ulNumSamples - 1, true, upsampled.get(), run.wave))
            return st == Brellix_ERR_MEMORY ? st : Brellix_ERR_INTERPOLATION;
    }
    if (BrellixStatus st = allocate_run(p, n, run.layout, kinds, run.block)) return st;

    // Crossings of the whole analysed record.
    Buf<double> crossingBuf = alloc_buf<double>(capacity);
    if (!crossingBuf) return Brellix_ERR_MEMORY;
    double smallest = 0.0;
    // At least one settling sample is always used. smallest receives the shortest interval between
    // crossings.
    if (find_crossings(run.wave, 0.0, 0.0, p.ulSettlingSamples ? p.ulSettlingSamples : 1,
                       &p.sIntervalLimits, 0, n - 1, EYE_EDGES_ALL, crossingBuf.get(), capacity,
                       run.crossings, smallest))
        return Brellix_ERR_INTERVAL;
    // Folding needs three crossings. A record without them is flat (or all
    // invalid), not short: say so rather than ask for more unit intervals.
    if (run.crossings < 3) {
        set_context(run.crossings == 0 ? "no edges found in the record"
                                       : "no edges found in the record (fewer than 3 crossings)");
        return Brellix_ERR_PARAM;
    }
    run.x = crossingBuf.get();
    run.results.dMinCrossingInterval = smallest;
    const uint32_t lastCrossing = run.crossings - 1;

    if (split && p.usDerate)
        if (BrellixStatus st = Brellix_DERATE_DEMPHASIS_CROSSOVERS(
                run.crossings, 0, lastCrossing, dt, p.dTargetUnitInterval,
                p.fDeemphasisLevelForDerating, p.fNonDeemphasisLevelForDerating,
                p.dRiseTimeForDerating, p.iDeratingJitterMethod, crossingBuf.get()))
            return st;
    // Counts of the target unit interval between crossings must fit their
    // 32 bits (a record of a few samples per unit interval can hold more).
    if (p.iAmbiguousIntervalMethod != EYE_AMBIGUOUS_PASSING_PATH &&
        !counts_fit(run.x, 0, lastCrossing, p.dTargetUnitInterval / dt))
        return Brellix_ERR_INTERVAL;

    Buf<int32_t> counts;
    // With passing-path resolution each gap gets its own count, and a failure to resolve ends the
    // run.
    if (p.iAmbiguousIntervalMethod == EYE_AMBIGUOUS_PASSING_PATH) {
        counts = alloc_buf<int32_t>(run.crossings);
        if (!counts) return Brellix_ERR_MEMORY;
        if (resolve_passing_path(run.x, dt, p.dTargetUnitInterval, 0, lastCrossing,
                                 BrellixPathOptions{}, counts.get()))
            return Brellix_ERR_UI_RESOLUTION;
        run.counts = counts.get();
    }

    // Every window's clock counts the same intervals at the target UI: count
    // them once (without the memory, each window counts its own).
    Buf<int32_t> clockCounts;
    run.clockCounts = run.counts;
    // If this allocation fails, clockCounts stays null and each window counts its own gaps.
    if (!run.counts && p.iClockRecoveryWindowSize != 0) {
        clockCounts = alloc_buf<int32_t>(run.crossings);
        const double s = p.dTargetUnitInterval / run.wave.dSampleInterval;
        if (clockCounts) clockCounts[0] = 0;
        for (uint32_t j = 1; clockCounts && j < run.crossings; ++j)
            clockCounts[j] = interval_count(run.x, nullptr, j, s);
        run.clockCounts = clockCounts.get();
    }
    // Their running sums, once, for the minimum-deviation windows' whole
    // counts (without the memory, or past 2^62, each window sums its own).
    Buf<int64_t> clockSums;
    // Running sums are kept only for a clock per window that uses minimum deviation and has counts
    // to sum.
    if (run.clockCounts && p.iClockRecoveryWindowSize != 0 &&
        p.iClockRecovery == EYE_CLOCK_MINIMIZE_DEVIATION)
        clockSums = alloc_buf<int64_t>(run.crossings);
    if (clockSums) {
        constexpr int64_t kReach = int64_t{1} << 62;
        int64_t sum = 0;
        clockSums[0] = 0;
        for (uint32_t j = 1; clockSums && j < run.crossings; ++j) {
            sum += run.clockCounts[j];
            clockSums[j] = sum;
            // A sum past ±2^62 frees the buffer, which ends the loop; run.clockSums is then null.
            if (sum > kReach || sum < -kReach) clockSums.reset();
        }
        run.clockSums = clockSums.get();
    }

    // One clock for the whole record unless every window recovers its own;
    // a recovered clock too far from the target is not trusted.
    double ui = p.dTargetUnitInterval;
    // If this recovery fails, ui keeps the target value, because recover_clock writes its result
    // only on success.
    if (p.iClockRecoveryWindowSize == 0)
        recover_clock(p.iClockRecovery, run.x, run.counts, dt, p.dTargetUnitInterval, 0,
                      lastCrossing, ui);
    // 0.5% of the target: for 100 ps, a recovered 100.6 ps is replaced by 100 ps.
    const double tolerance = 0.005 * p.dTargetUnitInterval;
    run.unitInterval =
        std::fabs(ui - p.dTargetUnitInterval) >= tolerance ? p.dTargetUnitInterval : ui;

    const uint64_t eyeCapacity = fold_capacity(0, uint32_t(run.layout.window));
    run.tie = alloc_buf<double>(run.crossings);
    run.normalised = alloc_buf<double>(run.crossings);
    if (!run.tie || !run.normalised) return Brellix_ERR_MEMORY;
    for (int kind = 0; kind < kinds; ++kind) {
        run.eyeX[kind] = alloc_buf<double>(eyeCapacity);
        run.eyeY[kind] = alloc_buf<float>(eyeCapacity);
        run.eyeSample[kind] = alloc_buf<uint32_t>(eyeCapacity);
        if (!run.eyeX[kind] || !run.eyeY[kind] || !run.eyeSample[kind]) return Brellix_ERR_MEMORY;
        run.eyes[kind] = FoldedEye{run.eyeX[kind].get(), run.eyeY[kind].get(),
                                   run.eyeSample[kind].get(), eyeCapacity};
    }

    uint32_t failing = 0, passing = 0;
    BrellixStatus status = Brellix_SUCCESS;
    const uint64_t lastStart = n - run.layout.clockWindow - 1;
    // The loop stops on an error, on one failure more than iAbortFailCount when aborting is on, or
    // once the next start reaches lastStart. A window that returns an error is still counted
    // before the loop stops.
    for (uint64_t k = 0;; ++k) {
        bool pass = true;
        status = run.window(k, pass);
        ++(pass ? passing : failing);
        if (p.usAbortOnFailures && int64_t(failing) > int64_t(p.iAbortFailCount)) break;
        if (status < 0 || (k + 1) * run.layout.advance >= lastStart) break;
    }
    if (status < 0) return status;

    BrellixEyeResults& r = run.results;
    const uint32_t total = failing + passing;
    // A run with no windows or no error values has nothing to average.
    if (total == 0 || run.edges == 0) return Brellix_ERR_NOT_ENOUGH_UI;
    if (p.usJitterHistogram) run.block.histogram.ulWindowCount = total;
    if (p.usComputeMeans) {
        r.dMeanPeakPeak /= total;
        r.dMeanMedianPeak /= total;
        r.dMeanMeanPeak /= total;
        // The root of the mean square error over every edge of every window.
        r.dRmsJitter = std::sqrt(r.dRmsJitter / double(run.edges));
    }
    r.dMeanUI /= total;
    // The edge count is clamped to 32 bits, not wrapped.
    r.ulEdgeCount = uint32_t(std::min<uint64_t>(run.edges, std::numeric_limits<uint32_t>::max()));
    r.ulFailingWindows = failing;
    r.ulPassingWindows = passing;

    *out.results = r;
    for (int kind = 0; kind < kinds; ++kind) {
        *out.bins[kind] = run.bins[kind];
        if (out.worst[kind])
            std::copy_n(run.block.worst[kind], EYE_WORST_EYE_COUNT, out.worst[kind]);
    }
    if (p.usJitterHistogram) *out.histogram = run.block.histogram;
    *out.codes = p.usPointPassFail ? run.block.codes : nullptr;
    *out.pass = failing == 0;
    *out.handle = run.block.block.release();
    return Brellix_SUCCESS;
}

}  // namespace

extern "C" {

// Works out the layout and allocates one block with room for a worst-eye set for each non-null
// array given. It returns the window sizes in samples, and the block's ownership through
// outHandle.
BrellixStatus Brellix_ALLOC_INIT(const BrellixEyeParams* params, uint32_t sampleCount,
                                 double sampleInterval, uint32_t* outWindowSamples,
                                 uint32_t* outClockWindowSamples, uint32_t* outClockMarginSamples,
                                 uint32_t* outAdvanceSamples, BrellixEyePoints* firstWorstEyes,
                                 BrellixEyePoints* secondWorstEyes, uint8_t** outCodes,
                                 BrellixJitterHistogram* histogram, BrellixHandle* outHandle) {
    if (!outHandle) return Brellix_ERR_PARAM;
    *outHandle = 0;
    if (!params || !outWindowSamples || !outClockWindowSamples || !outClockMarginSamples ||
        !outAdvanceSamples || !outCodes || (params->usJitterHistogram && !histogram))
        return Brellix_ERR_PARAM;
    Layout layout;
    if (BrellixStatus st = layout_for(*params, sampleCount, sampleInterval, layout)) return st;
    RunBlock run;
    BrellixEyePoints* worst[2] = {firstWorstEyes, secondWorstEyes};
    // kinds counts only the arrays given, so the block holds no eyes for a missing one.
    const int kinds = (firstWorstEyes ? 1 : 0) + (secondWorstEyes ? 1 : 0);
    if (BrellixStatus st = allocate_run(*params, sampleCount, layout, kinds, run)) return st;
    // used steps through the block's sets, so a lone second array gets the first set.
    for (int kind = 0, used = 0; kind < 2; ++kind)
        if (worst[kind]) std::copy_n(run.worst[used++], EYE_WORST_EYE_COUNT, worst[kind]);
    if (params->usJitterHistogram) *histogram = run.histogram;
    *outCodes = run.codes;
    *outWindowSamples = uint32_t(layout.window);
    *outClockWindowSamples = uint32_t(layout.clockWindow);
    *outClockMarginSamples = uint32_t(layout.margin);
    *outAdvanceSamples = uint32_t(layout.advance);
    *outHandle = run.block.release();
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_GENERAL_COMPLIANCE_SINGLE_EYE(
    int32_t eyeType, BrellixWaveform wave, BrellixEyeParams params, BrellixEyeResults* outResults,
    BrellixMarginBins* bins, BrellixEyePoints* worstEyes, int16_t* outPass, uint8_t** outCodes,
    BrellixJitterHistogram* histogram, BrellixHandle* outHandle) {
    const Outputs out{outResults, {bins, nullptr}, {worstEyes, nullptr}, outPass, outCodes,
                      histogram,  outHandle};
    BrellixStatus st = run_compliance(false, eyeType, wave, params, out);
    // On failure, every output the caller gave is cleared, so nothing is left pointing into a
    // freed block.
    if (st != Brellix_SUCCESS) out.reset();
    return st;
}

BrellixStatus Brellix_GENERAL_COMPLIANCE_SPLIT_EYE(
    BrellixWaveform wave, BrellixEyeParams params, BrellixEyeResults* outResults,
    BrellixMarginBins* transitionBins, BrellixMarginBins* nonTransitionBins,
    BrellixEyePoints* worstTransitionEyes, BrellixEyePoints* worstNonTransitionEyes,
    int16_t* outPass, uint8_t** outCodes, BrellixJitterHistogram* histogram,
    BrellixHandle* outHandle) {
    const Outputs out{outResults,
                      {transitionBins, nonTransitionBins},
                      {worstTransitionEyes, worstNonTransitionEyes},
                      outPass,
                      outCodes,
                      histogram,
                      outHandle};
    // A split run always folds its first eye as the transition eye.
    BrellixStatus st = run_compliance(true, EYE_BITS_TRANSITION, wave, params, out);
    if (st != Brellix_SUCCESS) out.reset();
    return st;
}

}  // extern "C"
