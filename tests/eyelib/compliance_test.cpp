// Compliance runs on synthetic captures with known unit interval, jitter,
// levels and de-emphasis.
#include "fixtures.hpp"
#include "capture.hpp"

#include <algorithm>
#include <cmath>

using namespace eyetest;

namespace {

// Gathers every output of one compliance call. Index 0 of bins and worst is the transition eye and
// index 1 the non-transition eye of a split run. A single-eye run fills only index 0. pass starts
// at -1, so a run that never sets it stands apart from 0 and 1.
struct Outcome {
    BrellixStatus status = 0;
    BrellixEyeResults r{};
    // Each bins entry must be enabled with a bin width before the call, or no margins are
    // produced.
    BrellixMarginBins bins[2]{};
    BrellixEyePoints worst[2][5]{};
    int16_t pass = -1;
    uint8_t* codes = nullptr;
    // codes and the histogram arrays belong to handle, and one free releases them.
    BrellixJitterHistogram hist{};
    BrellixHandle handle = 0;
};

// Single-eye run over all bits by default; only the first margin set is enabled, with 0.05-wide
// bins.
Outcome single(siggen::Capture& c, const BrellixEyeParams& p, int32_t eyeType = EYE_BITS_ALL) {
    Outcome o;
    o.bins[0].sEnable = 1;
    o.bins[0].dBinWidth = 0.05;
    o.status =
        Brellix_GENERAL_COMPLIANCE_SINGLE_EYE(eyeType, wave_of(c), p, &o.r, &o.bins[0], o.worst[0],
                                              &o.pass, &o.codes, &o.hist, &o.handle);
    return o;
}

// Split run: both margin sets are enabled, transition results go to index 0 and non-transition
// results to index 1.
Outcome split(siggen::Capture& c, const BrellixEyeParams& p) {
    Outcome o;
    for (auto& b : o.bins) b.sEnable = 1, b.dBinWidth = 0.05;
    o.status = Brellix_GENERAL_COMPLIANCE_SPLIT_EYE(wave_of(c), p, &o.r, &o.bins[0], &o.bins[1],
                                                    o.worst[0], o.worst[1], &o.pass, &o.codes,
                                                    &o.hist, &o.handle);
    return o;
}

// Windows the layout gives a record of n samples (S samples per UI).
uint32_t windows(size_t n, uint64_t window, uint64_t advance) {
    // For example, 60000 samples with a 5000-sample window and advance give (60000 - 5002) / 5000
    // + 1 = 11 windows.
    return uint32_t((n - window - 2) / advance + 1);
}

using Compliance = EyeLib;

// Crossing positions come back in samples; multiplied by the sample interval they must match the
// generator's edge times to 1e-16 s.
TEST_F(Compliance, CrossingsAndPassingPathMatchTheGenerator) {
    siggen::NrzConfig cfg = nrz(1500);
    cfg.jitter.rj_rms_s = 1.5e-12;
    cfg.jitter.pj_amp_s = 4e-12;
    cfg.jitter.pj_freq_hz = 50e6;
    siggen::Capture c = siggen::generate_nrz(cfg);
    uint32_t count;
    double* x;
    double smallest;
    BrellixHandle h = 0;
    // Searches the whole record with the target UI in seconds; h is reused for each search, so
    // every block is freed before the next call.
    ASSERT_EQ(Brellix_FIND_CROSSOVERS(0, wave_of(c), 0, uint32_t(c.diff.size() - 1), cfg.ui_s, 0,
                                      &count, &x, &smallest, &h),
              Brellix_SUCCESS);
    const auto& truth = c.truth.edge_times_s;
    ASSERT_EQ(count, truth.size());
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_NEAR(x[i] * cfg.sample_interval_s, truth[i], 1e-16) << i;

    Brellix_HANDLE_FREE(h);

    // The passing path counts each interval's unit intervals as generated
    // (8b/10b: runs of at most five bits, the longest it resolves).
    cfg.pattern.kind = siggen::PatternKind::cp8b10b;
    siggen::Capture k = siggen::generate_nrz(cfg);
    ASSERT_EQ(Brellix_FIND_CROSSOVERS(0, wave_of(k), 0, uint32_t(k.diff.size() - 1), cfg.ui_s, 0,
                                      &count, &x, &smallest, &h),
              Brellix_SUCCESS);
    ASSERT_EQ(count, k.truth.edge_ui.size());
    int32_t* runs;
    BrellixHandle hr = 0;
    // Here the passing path takes the sample interval and UI in seconds, not scaled by a test
    // constant.
    ASSERT_EQ(Brellix_RESOLVE_UI_PASSING_PATH(count, x, cfg.sample_interval_s, cfg.ui_s, 0,
                                              count - 1, {}, &runs, &hr),
              Brellix_SUCCESS);
    // The first crossing has no interval before it, so its count is 0.
    EXPECT_EQ(runs[0], 0);
    for (uint32_t i = 1; i < count; ++i)
        ASSERT_EQ(runs[i], int32_t(k.truth.edge_ui[i] - k.truth.edge_ui[i - 1])) << i;
    Brellix_HANDLE_FREE(hr);
    Brellix_HANDLE_FREE(h);

    // A longer run is beyond the five-UI candidates.
    ASSERT_EQ(Brellix_FIND_CROSSOVERS(0, wave_of(c), 0, uint32_t(c.diff.size() - 1), cfg.ui_s, 0,
                                      &count, &x, &smallest, &h),
              Brellix_SUCCESS);
    EXPECT_EQ(Brellix_RESOLVE_UI_PASSING_PATH(count, x, cfg.sample_interval_s, cfg.ui_s, 0,
                                              count - 1, {}, &runs, &hr),
              Brellix_ERR_NO_PASSING_PATH);
    Brellix_HANDLE_FREE(h);
}

TEST_F(Compliance, CleanCapturePassesWithItsUnitIntervalAndLevels) {
    // The layout asserted below uses 5000-sample windows and advance, matching the layout checked
    // in AllocInitLaysOutTheWindows.
    siggen::Capture c = siggen::generate_nrz(nrz(3000));
    Outcome o = single(c, params());
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    EXPECT_EQ(o.pass, 1);
    const uint32_t total = windows(c.diff.size(), 5000, 5000);
    // All windows pass; none fail.
    EXPECT_EQ(o.r.ulPassingWindows, total);
    EXPECT_EQ(o.r.ulFailingWindows, 0u);
    EXPECT_NEAR(o.r.dMeanUI, 100e-12, 1e-18);
    // dMinCrossingInterval is in samples: one UI of 100 ps is 20 samples here.
    EXPECT_NEAR(o.r.dMinCrossingInterval, 20.0, 1e-3);
    EXPECT_LT(o.r.dMaxPeakPeak, 1e-3);
    EXPECT_NEAR(o.r.fTransitionMaxV, 0.4f, 1e-6);
    EXPECT_NEAR(o.r.fTransitionMinV, -0.4f, 1e-6);
    EXPECT_EQ(o.r.ulTransitionMaskViolations + o.r.ulTransitionLimitViolations, 0u);
    ASSERT_NE(o.codes, nullptr);
    // No sample carries a violation code.
    EXPECT_TRUE(std::all_of(o.codes, o.codes + c.diff.size(), [](uint8_t v) { return v == 0; }));
    // The eye is open by 0.3 V above the mask's top edge (0.1 V).
    EXPECT_NEAR(o.bins[0].fSmallestUpperMargin, 0.3f, 1e-3);
    EXPECT_NEAR(o.bins[0].fLargestLowerMargin, -0.3f, 1e-3);
    // Worst eyes: high rail kept, inside the window's point budget.
    EXPECT_GT(o.worst[0][1].ulCount, 0u);
    EXPECT_LE(o.worst[0][1].ulCount, 3u * 5001u);
    // Freeing must succeed, so the run returned a live handle.
    EXPECT_EQ(Brellix_HANDLE_FREE(o.handle), Brellix_SUCCESS);
}

TEST_F(Compliance, InjectedJitterIsMeasuredAndJudgedOnEveryWindow) {
    siggen::NrzConfig cfg = nrz(3000);
    // A ±2 ps swing gives 4 ps peak-peak in every window and, since every edge sits at ±2 ps, an
    // RMS of 2 ps.
    cfg.jitter.dj_dd_s = 4e-12;  // every edge +-2 ps
    siggen::Capture c = siggen::generate_nrz(cfg);
    BrellixEyeParams p = params();
    p.usJitterHistogram = 1;
    Outcome o = single(c, p);
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    const double dt = cfg.sample_interval_s;
    // Jitter results are in samples; multiplying by dt gives seconds.
    EXPECT_NEAR(o.r.dMaxPeakPeak * dt, 4e-12, 0.05e-12);
    EXPECT_NEAR(o.r.dMinPeakPeak * dt, 4e-12, 0.05e-12);
    EXPECT_NEAR(o.r.dRmsJitter * dt, 2e-12, 0.05e-12);
    EXPECT_EQ(o.pass, 1);
    // With the histogram on, it holds one entry per window, and all windows passed here.
    ASSERT_EQ(o.hist.ulWindowCount, o.r.ulPassingWindows);
    for (uint32_t k = 0; k < o.hist.ulWindowCount; ++k)
        EXPECT_NEAR(o.hist.pdPeakPeak[k] * dt, 4e-12, 0.05e-12);
    Brellix_HANDLE_FREE(o.handle);

    // 3 ps limit: every window exceeds it, not only those with a new maximum.
    p.dPeakPeakJitterLimit = 3e-12;
    o = single(c, p);
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    EXPECT_EQ(o.pass, 0);
    EXPECT_EQ(o.r.ulPassingWindows, 0u);
    EXPECT_GT(o.r.ulFailingWindows, 1u);
    EXPECT_GT(o.worst[0][0].ulCount, 0u);  // the worst-jitter eye is kept
    Brellix_HANDLE_FREE(o.handle);

    // Aborting after more than two failing windows.
    p.usAbortOnFailures = 1;
    p.iAbortFailCount = 2;
    o = single(c, p);
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    EXPECT_EQ(o.r.ulFailingWindows, 3u);
    EXPECT_EQ(o.hist.ulWindowCount, 3u);
    Brellix_HANDLE_FREE(o.handle);
}

TEST_F(Compliance, MaskAndBandViolationsPlacedOnPurposeAreFound) {
    siggen::Capture c = siggen::generate_nrz(nrz(3000));
    BrellixEyeParams p = params();
    // The mask reaches past the ±0.4 V rails and the band sits inside them, so the same run breaks
    // both rules.
    set_mask(p, 0.2, 0.45f, 0.35f);  // mask over the rails, band inside them
    Outcome o = single(c, p);
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    EXPECT_EQ(o.pass, 0);
    EXPECT_EQ(o.r.ulPassingWindows, 0u);
    EXPECT_GT(o.r.ulTransitionMaskViolations, 0u);
    EXPECT_GT(o.r.ulTransitionLimitViolations, 0u);
    size_t inMask = 0, above = 0, below = 0;
    for (size_t i = 0; i < c.diff.size(); ++i) {
        inMask += o.codes[i] == EYE_POINT_IN_MASK;
        above += o.codes[i] == EYE_POINT_ABOVE_UPPER;
        below += o.codes[i] == EYE_POINT_BELOW_LOWER;
        // Every sample coded above the band must lie above 0.35 V, and every sample coded below it
        // under -0.35 V.
        if (o.codes[i] == EYE_POINT_ABOVE_UPPER) {
            ASSERT_GT(c.diff[i], 0.35f) << i;
        } else if (o.codes[i] == EYE_POINT_BELOW_LOWER) {
            ASSERT_LT(c.diff[i], -0.35f) << i;
        }
    }
    EXPECT_GT(inMask, 0u);
    EXPECT_GT(above, 0u);
    EXPECT_GT(below, 0u);
    EXPECT_LT(o.bins[0].fSmallestUpperMargin, 0.0f);
    Brellix_HANDLE_FREE(o.handle);

    // A failing mask with the voltage check off is never judged.
    p.ucCheckEyeVoltage = 0;
    p.usTransitionPointCount = 5;  // not even a usable polygon
    o = single(c, p);
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    EXPECT_EQ(o.pass, 1);
    Brellix_HANDLE_FREE(o.handle);
    p.ucCheckEyeVoltage = 1;
    EXPECT_EQ(single(c, p).status, Brellix_ERR_PARAM);
}

TEST_F(Compliance, CrossingsOnSamplesKeepPointCodesInsideTheRecord) {
    // Edges and unit-interval boundaries fall exactly on samples, so folded
    // points land on 0 and 1 UI; every violating sample is marked once per
    // sample, never past the record (checked by the sanitizer build).
    siggen::NrzConfig cfg = nrz(1200);
    // At 20 samples per UI, 50 ps is 10 samples, so edges and UI boundaries fall on whole samples.
    cfg.first_edge_s = 50e-12;
    siggen::Capture c = siggen::generate_nrz(cfg);
    BrellixEyeParams p = params();
    set_mask(p, 0.45, 0.45f, 0.3f);
    // 1.0 is the largest fraction allowed; 1.5 is refused among the failure cases below.
    p.dEyePreFraction = p.dEyePostFraction = 1.0;
    p.ulClockWindowAdvanceUI = 7;
    p.iJitterAnalysisWindowSize = 200;
    p.ulMinUIForTest = 1000;
    Outcome o = split(c, p);
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    EXPECT_EQ(o.pass, 0);
    size_t marked = 0;
    for (size_t i = 0; i < c.diff.size(); ++i) marked += o.codes[i] != EYE_POINT_PASS;
    // More than half of the samples must be marked.
    EXPECT_GT(marked, c.diff.size() / 2);
    Brellix_HANDLE_FREE(o.handle);
}

TEST_F(Compliance, SplitRunSeparatesDeemphasisedBitsAndDerates) {
    siggen::NrzConfig cfg = nrz(3000);
    // -6 dB of de-emphasis makes the first bit after a transition reach peak_high_v, while later
    // bits of a run settle at the lower level_high_v.
    cfg.eq = siggen::tx_eq_from_db(0.0, -6.0);
    siggen::Capture c = siggen::generate_nrz(cfg);
    const double va = c.truth.peak_high_v, vb = c.truth.level_high_v;
    ASSERT_GT(va - vb, 0.1);
    BrellixEyeParams p = params();
    set_mask(p, 0.2, 0.05f, 0.6f);
    Outcome o = split(c, p);
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    // The transition extremes follow the full-swing peak, not the settled level.
    EXPECT_NEAR(o.r.fTransitionMaxV, va, 1e-5);
    EXPECT_NEAR(o.r.fTransitionMinV, -va, 1e-5);
    // Bit centres: the first bit after a transition at full swing, the
    // others de-emphasised.
    for (int kind = 0; kind < 2; ++kind) {
        // Worst-eye set 1 of each eye keeps its rail points. Points between 0.3 and 0.7 UI are bit
        // centres: at va for the transition eye and vb for the other.
        const BrellixEyePoints& e = o.worst[kind][1];
        ASSERT_GT(e.ulCount, 0u);
        int centre = 0;
        for (uint32_t i = 0; i < e.ulCount; ++i)
            if (e.pdX[i] > 0.3 && e.pdX[i] < 0.7) {
                ASSERT_NEAR(std::fabs(e.pfY[i]), kind ? vb : va, 1e-5) << kind << " " << e.pdX[i];
                ++centre;
            }
        EXPECT_GT(centre, 100) << kind;
    }
    // Crossings after long runs start from the lower level and come early
    // (by a sixth of the ramp, 0.67 samples).
    EXPECT_NEAR(o.r.dMinPeakPeak, 2.0 / 3.0, 0.01);
    EXPECT_EQ(o.pass, 1);
    Brellix_HANDLE_FREE(o.handle);

    // An eye template taller than the de-emphasised level but below the
    // full one: only the non-transition eye, tested against it, violates.
    BrellixEyeParams tall = p;
    // set_mask made the template 0.05 tall, so scaling by (va + vb) / 2 / 0.05 puts its top midway
    // between the two levels. Only the de-emphasised non-transition eye reaches into it.
    for (float& y : tall.afTemplateY) y *= float((va + vb) / 2 / 0.05);
    o = split(c, tall);
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    EXPECT_EQ(o.pass, 0);
    EXPECT_EQ(o.r.ulTransitionMaskViolations, 0u);
    EXPECT_GT(o.r.ulNonTransitionMaskViolations, 0u);
    EXPECT_EQ(o.r.ulNonTransitionLimitViolations + o.r.ulTransitionLimitViolations, 0u);
    EXPECT_GT(o.worst[1][3].ulCount, 0u);  // its top-margin eye
    EXPECT_LT(o.bins[1].fSmallestUpperMargin, 0.0f);
    EXPECT_GT(o.bins[0].fSmallestUpperMargin, 0.0f);
    Brellix_HANDLE_FREE(o.handle);

    // Rise-time derating with the measured levels and the full 20 ps ramp moves long-run crossings
    // back in line, so almost no jitter remains.
    p.usDerate = 1;
    p.iDeratingJitterMethod = EYE_DERATE_RISE_TIME;
    p.fDeemphasisLevelForDerating = float(vb);
    p.fNonDeemphasisLevelForDerating = float(va);
    p.dRiseTimeForDerating = 20e-12;  // the whole ramp
    o = split(c, p);
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    EXPECT_LT(o.r.dMinPeakPeak, 1e-3);  // only the capture's first edge has no run before it
    Brellix_HANDLE_FREE(o.handle);
}

TEST_F(Compliance, UnitIntervalChoice) {
    // Captured 1% slower than the target: the recovered clock is not
    // trusted, every window uses the target.
    siggen::NrzConfig cfg = nrz(3000);
    // A 101 ps capture judged against the 100 ps target gives min and max UI both exactly at the
    // target.
    cfg.ui_s = 101e-12;
    siggen::Capture slow = siggen::generate_nrz(cfg);
    Outcome o = single(slow, params());
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    EXPECT_EQ(o.r.dMinUI, 100e-12);
    EXPECT_EQ(o.r.dMaxUI, 100e-12);
    Brellix_HANDLE_FREE(o.handle);

    // A clock per window recovers the true interval in each.
    cfg.pattern.kind = siggen::PatternKind::cp8b10b;
    slow = siggen::generate_nrz(cfg);
    BrellixEyeParams p = params();
    p.iClockRecoveryWindowSize = 500;
    p.iClockRecovery = EYE_CLOCK_MINIMIZE_DEVIATION;
    p.iAmbiguousIntervalMethod = EYE_AMBIGUOUS_PASSING_PATH;
    o = single(slow, p);
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    EXPECT_NEAR(o.r.dMinUI, 101e-12, 1e-17);
    EXPECT_NEAR(o.r.dMaxUI, 101e-12, 1e-17);
    EXPECT_LT(o.r.dMaxPeakPeak, 0.01);
    Brellix_HANDLE_FREE(o.handle);

    // Without means the minima and sums stay as initialised.
    siggen::Capture c = siggen::generate_nrz(nrz(3000));
    p = params();
    // With means off, dMinPeakPeak keeps its starting 1e6 and the mean stays 0, while dMeanUI is
    // still filled.
    p.usComputeMeans = 0;
    o = single(c, p);
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    EXPECT_EQ(o.r.dMinPeakPeak, 1e6);
    EXPECT_EQ(o.r.dMeanPeakPeak, 0.0);
    EXPECT_NEAR(o.r.dMeanUI, 100e-12, 1e-18);
    EXPECT_LT(o.r.dRmsJitter, 1e-4);  // a plain sum of squares
    Brellix_HANDLE_FREE(o.handle);
}

TEST_F(Compliance, UpsampledRunsMeasureTheSameSignal) {
    siggen::NrzConfig cfg = nrz(1100);
    // 12.5 ps samples give 8 per UI; one interpolated point per gap halves the spacing, so a
    // one-UI interval reads about 16.
    cfg.sample_interval_s = 12.5e-12;  // 8 samples per UI
    cfg.edge.rise_2080_s = 24e-12;
    siggen::Capture c = siggen::generate_nrz(cfg);
    BrellixEyeParams p = params();
    for (int32_t method : {EYE_INTERP_LINEAR, EYE_INTERP_SINC}) {
        p.iInterpMethod = method;
        p.iPointsToInterp = 1;
        Outcome o = single(c, p);
        ASSERT_EQ(o.status, Brellix_SUCCESS) << method;
        EXPECT_NEAR(o.r.dMinCrossingInterval, 16.0, 0.2) << method;  // half-size samples
        EXPECT_NEAR(o.r.dMeanUI, 100e-12, 0.2e-12) << method;
        EXPECT_EQ(o.pass, 1) << method;
        Brellix_HANDLE_FREE(o.handle);
    }
    // A negative interpolation count is refused.
    p.iPointsToInterp = -1;
    EXPECT_EQ(single(c, p).status, Brellix_ERR_PARAM);
}

TEST_F(Compliance, FailuresResetOutputsAndKeepTheCallersBlocks) {
    siggen::Capture c = siggen::generate_nrz(nrz(999));
    // The capture is cut to 999 UI, which the run refuses as too few.
    c.diff.resize(999 * 20);  // exactly 999 unit intervals
    // The caller's variable holds a block from before: it is not released.
    double* mine;
    BrellixHandle held = 0;
    // A block made before the call sits in the handle variable. The failed run sets the variable
    // to 0 without freeing the block: one handle stays in use and mine is still writable.
    ASSERT_EQ(Brellix_CREATE_X_DATA(8, 1.0, &mine, &held), Brellix_SUCCESS);
    Outcome o;
    o.handle = held;
    // Seeded with 77 to show that a failure clears the results.
    o.r.ulEdgeCount = 77;
    o.status =
        Brellix_GENERAL_COMPLIANCE_SINGLE_EYE(EYE_BITS_ALL, wave_of(c), params(), &o.r, &o.bins[0],
                                              o.worst[0], &o.pass, &o.codes, &o.hist, &o.handle);
    EXPECT_EQ(o.status, Brellix_ERR_NOT_ENOUGH_UI);
    EXPECT_EQ(o.handle, 0);
    EXPECT_EQ(o.r.ulEdgeCount, 0u);
    EXPECT_EQ(o.codes, nullptr);
    EXPECT_EQ(handles_in_use(), 1);
    mine[7] = 1.0;  // still ours
    Brellix_HANDLE_FREE(held);

    // Each case changes the parameters or the samples of a fresh copy of good, and names the
    // status the run must return.
    struct Case {
        const char* what;
        void (*change)(BrellixEyeParams&, std::vector<float>&);
        BrellixStatus status;
    } cases[] = {
        {"flat record",
         [](BrellixEyeParams&, std::vector<float>& y) { std::fill(y.begin(), y.end(), 0.1f); },
         Brellix_ERR_NOT_ENOUGH_UI},
        {"clock window past the record",
         [](BrellixEyeParams& p, std::vector<float>&) { p.iClockRecoveryWindowSize = 5000; },
         Brellix_ERR_PARAM},
        {"clock window inside the analysis window",
         [](BrellixEyeParams& p, std::vector<float>&) { p.iClockRecoveryWindowSize = 100; },
         Brellix_ERR_PARAM},
        {"infinite unit interval",
         [](BrellixEyeParams& p, std::vector<float>&) { p.dTargetUnitInterval = 1.0 / 0.0; },
         Brellix_ERR_PARAM},
        {"zero advance",
         [](BrellixEyeParams& p, std::vector<float>&) { p.ulClockWindowAdvanceUI = 0; },
         Brellix_ERR_PARAM},
        {"fraction above 1",
         [](BrellixEyeParams& p, std::vector<float>&) { p.dEyePostFraction = 1.5; },
         Brellix_ERR_PARAM},
        {"histogram without its record",
         [](BrellixEyeParams& p, std::vector<float>&) { p.usJitterHistogram = 1; },
         Brellix_ERR_PARAM},
        {"crossings too close",
         [](BrellixEyeParams& p, std::vector<float>&) {
             // One-UI intervals of 20 samples fall under the first limit of 30 more often than the
             // three tolerated.
             p.sIntervalLimits = BrellixIntervalLimits{30.0, 0.0, 3, 0};
         },
         Brellix_ERR_INTERVAL},
        {"passing path over PRBS7 runs of more than five bits",
         [](BrellixEyeParams& p, std::vector<float>&) {
             // The default PRBS7 pattern has runs longer than the five UI the passing path counts.
             p.iAmbiguousIntervalMethod = EYE_AMBIGUOUS_PASSING_PATH;
         },
         Brellix_ERR_UI_RESOLUTION},
        {"unknown interpolation method",
         [](BrellixEyeParams& p, std::vector<float>&) {
             p.iInterpMethod = 7;
             p.iPointsToInterp = 1;
         },
         Brellix_ERR_INTERPOLATION},
    };
    siggen::Capture good = siggen::generate_nrz(nrz(3000));
    for (const Case& k : cases) {
        std::vector<float> y = good.diff;
        BrellixEyeParams p = params();
        k.change(p, y);
        Outcome f;
        // Seeded with 5.0: a failure must reset the margin to 1e6.
        f.bins[0].afUpperMargin[3] = 5.0f;
        // Built from the changed copy y, so the flat-record case takes effect.
        BrellixWaveform w{uint32_t(y.size()), good.sample_interval_s, y.data()};
        f.status =
            Brellix_GENERAL_COMPLIANCE_SINGLE_EYE(EYE_BITS_ALL, w, p, &f.r, &f.bins[0], f.worst[0],
                                                  &f.pass, &f.codes, nullptr, &f.handle);
        EXPECT_EQ(f.status, k.status) << k.what;
        EXPECT_EQ(f.handle, 0) << k.what;
        EXPECT_EQ(f.worst[0][1].pdX, nullptr) << k.what;
        EXPECT_EQ(f.bins[0].afUpperMargin[3], 1e6f) << k.what;
        EXPECT_EQ(handles_in_use(), 0) << k.what;
    }
}

TEST_F(Compliance, UnitIntervalUnderASampleEndsWithoutHanging) {
    siggen::Capture c = siggen::generate_nrz(nrz(3000));
    // params(4e-12) sets a 4 ps UI, 0.8 samples at 5 ps; any success or negative status is
    // accepted as long as the run returns.
    BrellixEyeParams p = params(4e-12);  // 0.8 samples per UI
    p.ulMinUIForTest = 1;
    p.iJitterAnalysisWindowSize = 2000;
    p.ulClockWindowAdvanceUI = 4000;
    Outcome o = single(c, p);
    EXPECT_TRUE(o.status == Brellix_SUCCESS || o.status < 0);
    Brellix_HANDLE_FREE(o.handle);
}

TEST_F(Compliance, RunsDoNotDependOnEarlierRuns) {
    siggen::NrzConfig cfg = nrz(3000);
    cfg.jitter.rj_rms_s = 1e-12;
    siggen::Capture c = siggen::generate_nrz(cfg);
    // The lambda builds a 103 ps capture in place.
    siggen::Capture slow = siggen::generate_nrz([] {
        siggen::NrzConfig s = nrz(3000);
        s.ui_s = 103e-12;
        return s;
    }());
    Outcome first = single(c, params());
    Brellix_HANDLE_FREE(first.handle);
    BrellixEyeParams other = params(103e-12);
    other.dTargetUnitInterval = 90e-12;  // far from the capture: its tolerance must not carry over
    Outcome between = split(slow, other);
    Brellix_HANDLE_FREE(between.handle);
    Outcome again = single(c, params());
    ASSERT_EQ(again.status, Brellix_SUCCESS);
    // Exact equality: nothing from the split run in between may change the second run on c.
    EXPECT_EQ(again.r.dMeanUI, first.r.dMeanUI);
    EXPECT_EQ(again.r.dMaxPeakPeak, first.r.dMaxPeakPeak);
    EXPECT_EQ(again.r.dRmsJitter, first.r.dRmsJitter);
    Brellix_HANDLE_FREE(again.handle);
}

TEST_F(Compliance, AllocInitLaysOutTheWindows) {
    BrellixEyeParams p = params();
    // With 20 samples per UI, the 300-UI clock window becomes the 6000 samples checked below.
    p.iClockRecoveryWindowSize = 300;
    p.usJitterHistogram = 1;
    uint32_t w, wc, m, a;
    BrellixEyePoints first[5], second[5];
    uint8_t* codes;
    BrellixJitterHistogram hist;
    BrellixHandle h = 0;
    ASSERT_EQ(
        Brellix_ALLOC_INIT(&p, 60000, 5e-12, &w, &wc, &m, &a, first, second, &codes, &hist, &h),
        Brellix_SUCCESS);
    EXPECT_EQ(w, 5000u);
    EXPECT_EQ(wc, 6000u);
    EXPECT_EQ(m, 500u);
    EXPECT_EQ(a, 5000u);
    EXPECT_EQ(first[4].ulCount, 0u);
    EXPECT_NE(second[0].pdX, nullptr);
    // These writes probe the last slot of each block: 3 × 5000 + 1 points per eye set, one code
    // for each of the 60000 samples, and 24 histogram entries.
    second[4].pdX[3 * 5000] = 1.0;  // room for every point of a window
    codes[59999] = 1;
    hist.pdMedianPeak[23] = 1.0;  // 2N / (advance x S) = 24 entries
    Brellix_HANDLE_FREE(h);
    // 999 UI of samples are refused, and h is set to 0.
    EXPECT_EQ(
        Brellix_ALLOC_INIT(&p, 20 * 999, 5e-12, &w, &wc, &m, &a, first, second, &codes, &hist, &h),
        Brellix_ERR_NOT_ENOUGH_UI);
    EXPECT_EQ(h, 0);
}

}  // namespace
