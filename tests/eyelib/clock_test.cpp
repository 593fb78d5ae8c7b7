// Clock recovery, time interval error, normalisation, statistics and the
// passing-path resolution.
#include "fixtures.hpp"

#include <cmath>
#include <string>

using namespace eyetest;

namespace {

using Clock = EyeLib;

// Crossing positions are in samples and the library takes times in seconds, so every sample count
// is scaled by this interval; dividing a returned unit interval by kDt turns it back into samples.
constexpr double kDt = 1e-12;

// Wraps clock recovery over the crossing range start..end, turning samplesPerUI into seconds;
// counts may be null, and ui is written only on success (RecoveryRefusals checks this).
BrellixStatus recover(int32_t method, const std::vector<double>& x, const int32_t* counts,
                      double samplesPerUI, double& ui, uint32_t start = 0, uint32_t end = ~0u) {
    // The ~0u default is replaced by the last crossing index, so by default every crossing in x is
    // used.
    if (end == ~0u) end = uint32_t(x.size() - 1);
    return Brellix_RECOVER_CLOCK_FROM_CROSSOVERS(method, uint32_t(x.size()), x.data(), counts, kDt,
                                                 samplesPerUI * kDt, start, end, &ui);
}

// Returns the time interval error of every crossing in x, in samples, using the full index range.
std::vector<double> tie(const std::vector<double>& x, const int32_t* counts, double samplesPerUI) {
    double* v = nullptr;
    BrellixHandle h = 0;
    // The argument order differs from clock recovery: the unit interval in seconds comes before
    // the sample interval here.
    EXPECT_EQ(Brellix_JITTER_VALUES(uint32_t(x.size()), x.data(), counts, 0, uint32_t(x.size() - 1),
                                    samplesPerUI * kDt, kDt, &v, &h),
              Brellix_SUCCESS);
    // The values live in the block owned by h, so they are copied out before the handle is freed.
    std::vector<double> out(v, v + x.size());
    Brellix_HANDLE_FREE(h);
    return out;
}

// Crossings every 10 samples at 10 samples per UI give exactly 10 from each of the three method
// codes.
TEST_F(Clock, EvenCrossingsGiveTheNominalUnitIntervalByEveryMethod) {
    std::vector<double> x{0, 10, 20, 30};
    for (int32_t method : {0, 1, 2}) {
        double ui = 0;
        ASSERT_EQ(recover(method, x, nullptr, 10, ui), Brellix_SUCCESS);
        EXPECT_NEAR(ui / kDt, 10.0, 1e-6) << method;
    }
    // The crossing at 10 is missing, so the 20-sample interval counts as two UI: 30 samples over 3
    // UI still gives 10, and every crossing stays on the ideal grid, so each error is 0.
    std::vector<double> gap{0, 20, 30};
    double ui = 0;
    ASSERT_EQ(recover(EYE_CLOCK_EDGE_TO_EDGE_AVERAGE, gap, nullptr, 10, ui), Brellix_SUCCESS);
    EXPECT_DOUBLE_EQ(ui / kDt, 10.0);
    EXPECT_EQ(tie(gap, nullptr, 10), (std::vector<double>{0, 0, 0}));
}

// Crossings at n = 0..20 sit 10 samples apart, and only the last one is moved 8 samples late, so
// the three methods disagree.
TEST_F(Clock, AnOutlierSeparatesLeastSquaresFromMinimumDeviation) {
    std::vector<double> x(21);
    std::vector<int32_t> counts(21, 1);
    for (int i = 0; i < 21; ++i) x[i] = 10.0 * i;
    // Least squares: the mean of n is 10 and the sum of (n - 10)^2 is 770, so the outlier adds 8 *
    // 10 / 770 to the slope. Minimum deviation ignores it, and edge-to-edge averaging gives 208 /
    // 20 = 10.4.
    x[20] += 8.0;
    double ls = 0, md = 0, e2e = 0;
    ASSERT_EQ(recover(EYE_CLOCK_LEAST_SQUARES, x, counts.data(), 10, ls), Brellix_SUCCESS);
    ASSERT_EQ(recover(EYE_CLOCK_MINIMIZE_DEVIATION, x, counts.data(), 10, md), Brellix_SUCCESS);
    ASSERT_EQ(recover(EYE_CLOCK_EDGE_TO_EDGE_AVERAGE, x, counts.data(), 10, e2e), Brellix_SUCCESS);
    EXPECT_NEAR(ls / kDt, 10.0 + 80.0 / 770.0, 1e-9);  // the closed-form slope
    EXPECT_NEAR(md / kDt, 10.0, 1e-6);
    EXPECT_NEAR(e2e / kDt, 208.0 / 20.0, 1e-9);
}

TEST_F(Clock, CountsOfZero) {
    // 0.3 UI apart: the error advances one UI, the cumulative count none.
    std::vector<double> x{0, 3, 10, 20};
    // Each interval moves the ideal grid forward by at least one UI: 3 - 10 = -7, 10 - 20 = -10,
    // 20 - 30 = -10.
    EXPECT_EQ(tie(x, nullptr, 10), (std::vector<double>{0, -7, -10, -10}));
    double ui = 0;
    // The mean of n is 0.75, so the numerator is 25.25 over 2.75, about 9.18 samples.
    ASSERT_EQ(recover(EYE_CLOCK_LEAST_SQUARES, x, nullptr, 10, ui), Brellix_SUCCESS);
    // n = 0, 0, 1, 2: slope of x over n.
    EXPECT_NEAR(ui / kDt,
                (0 * -0.75 + 3 * -0.75 + 10 * 0.25 + 20 * 1.25) / (0.5625 * 2 + 0.0625 + 1.5625),
                1e-12);
    // Nothing to measure when every count is zero.
    std::vector<int32_t> zeros(4, 0);
    for (int32_t method : {0, 1, 2})
        EXPECT_EQ(recover(method, x, zeros.data(), 10, ui), Brellix_ERR_PARAM);
}

// Each refused call must leave ui at its preset -1.
TEST_F(Clock, RecoveryRefusals) {
    std::vector<double> x{0, 10, 20};
    double ui = -1;
    // start == end leaves no interval; the next call asks for index 3 of a three-crossing record.
    EXPECT_EQ(recover(0, x, nullptr, 10, ui, 1, 1), Brellix_ERR_PARAM);
    EXPECT_EQ(recover(0, x, nullptr, 10, ui, 0, 3), Brellix_ERR_PARAM);
    // Method codes run 0..2, so 3 is unknown; a zero samples-per-UI value is refused as well.
    EXPECT_EQ(recover(3, x, nullptr, 10, ui), Brellix_ERR_PARAM);
    EXPECT_EQ(recover(0, x, nullptr, 0, ui), Brellix_ERR_PARAM);
    EXPECT_EQ(ui, -1);  // untouched on failure
    // A single interval (crossings 1..2) is enough to recover a clock.
    EXPECT_EQ(recover(0, x, nullptr, 10, ui, 1, 2), Brellix_SUCCESS);
}

// A count computed from an interval must be a 32-bit count: an interval of
// 1e11 unit intervals (or a NaN crossing) is refused by both exports with a
// cause; 2e9 unit intervals still count, and the clock and TIE see them.
TEST_F(Clock, CountsBeyondThirtyTwoBitsAreRefused) {
    // what names the case in the trace; x holds crossing positions in samples; fits says whether
    // the middle interval's UI count fits in 32 bits.
    struct Case {
        const char* what;
        std::vector<double> x;
        bool fits;
    } cases[] = {
        {"1e11 UI", {0, 10, 10 + 1e12}, false},
        {"-1e11 UI", {0, 10, 10 - 1e12}, false},
        {"NaN crossing", {0, NAN, 20}, false},
        {"2e9 UI", {0, 10, 10 + 2e10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double ui = -1;
        double* v = nullptr;
        BrellixHandle h = 0;
        // The error call runs once per case before branching, over crossings 0..2 at 10 samples
        // per UI; its status is checked in both branches.
        const BrellixStatus tieStatus = Brellix_JITTER_VALUES(uint32_t(c.x.size()), c.x.data(),
                                                              nullptr, 0, 2, 10 * kDt, kDt, &v, &h);
        if (!c.fits) {
            EXPECT_EQ(recover(EYE_CLOCK_EDGE_TO_EDGE_AVERAGE, c.x, nullptr, 10, ui),
                      Brellix_ERR_PARAM);
            EXPECT_EQ(ui, -1);
            EXPECT_EQ(tieStatus, Brellix_ERR_PARAM);
            EXPECT_EQ(h, 0);
            // The context read here comes from the clock call just before, the last call made.
            EXPECT_NE(std::string(Brellix_STATUS_CONTEXT()).find("more than a count can hold"),
                      std::string::npos)
                << Brellix_STATUS_CONTEXT();
            continue;
        }
        // 2e10 samples is 2e9 UI, under the 32-bit signed maximum: 10 + 2e10 samples over 1 + 2e9
        // UI is exactly 10, and the last crossing lands on the grid with an error of 0.
        ASSERT_EQ(recover(EYE_CLOCK_EDGE_TO_EDGE_AVERAGE, c.x, nullptr, 10, ui), Brellix_SUCCESS);
        EXPECT_EQ(ui, 10 * kDt);
        ASSERT_EQ(tieStatus, Brellix_SUCCESS);
        EXPECT_EQ(v[2], 0.0);
        Brellix_HANDLE_FREE(h);
    }
}

// Twelve crossings are spaced by runs of 1 to 5 UI at 12.5 samples per UI, each shifted by a known
// offset. The measured error must equal each offset less the first one, since the grid is anchored
// at the first crossing.
TEST_F(Clock, TimeIntervalErrorRecoversInjectedJitter) {
    const double s = 12.5;
    const int runs[] = {1, 3, 1, 2, 5, 1, 1, 4, 2, 1, 3};
    std::vector<double> x, injected;
    double t = 7.0;
    for (int i = 0; i <= 11; ++i) {
        // |j| is at most 1.1 samples, so two offsets differ by at most 2.2, well below half the
        // 12.5-sample UI.
        const double j = 0.8 * std::sin(0.7 * i) + (i % 3 == 0 ? 0.3 : -0.2);
        x.push_back(t + j);
        injected.push_back(j);
        // runs has 11 entries because the last crossing starts no further run.
        if (i < 11) t += runs[i] * s;
    }
    std::vector<double> v = tie(x, nullptr, s);
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(v[i], injected[i] - injected[0], 1e-12) << i;
}

// The ranges are inclusive indices into v.
TEST_F(Clock, OffsetsAndStatistics) {
    const std::vector<double> v{5, -1, 0, 3, 9};
    double off = 0;
    // Median of {-1, 0, 3} is 0.
    ASSERT_EQ(Brellix_NORMALIZED_JITTER_OFFSET(EYE_JITTER_NORM_MEDIAN, v.data(), 1, 3, &off),
              Brellix_SUCCESS);
    EXPECT_EQ(off, 0.0);
    // With four values {-1, 0, 3, 9}, the median is the average of the middle two: (0 + 3) / 2 =
    // 1.5.
    ASSERT_EQ(Brellix_NORMALIZED_JITTER_OFFSET(EYE_JITTER_NORM_MEDIAN, v.data(), 1, 4, &off),
              Brellix_SUCCESS);
    EXPECT_EQ(off, 1.5);
    ASSERT_EQ(Brellix_NORMALIZED_JITTER_OFFSET(EYE_JITTER_NORM_MEAN, v.data(), 1, 3, &off),
              Brellix_SUCCESS);
    EXPECT_DOUBLE_EQ(off, 2.0 / 3.0);
    // Half peak-peak gives the midpoint of the extremes over the whole array: (9 + -1) / 2 = 4.
    ASSERT_EQ(
        Brellix_NORMALIZED_JITTER_OFFSET(EYE_JITTER_NORM_HALF_PEAK_PEAK, v.data(), 0, 4, &off),
        Brellix_SUCCESS);
    EXPECT_EQ(off, 4.0);
    EXPECT_EQ(Brellix_NORMALIZED_JITTER_OFFSET(3, v.data(), 0, 4, &off), Brellix_ERR_PARAM);
    // start 3 after end 2 is refused, whatever the method.
    EXPECT_EQ(Brellix_NORMALIZED_JITTER_OFFSET(0, v.data(), 3, 2, &off), Brellix_ERR_PARAM);

    double* out = nullptr;
    BrellixHandle h = 0;
    // The normalised copy lives in the block owned by h; subtracting the median 0 leaves {-1, 0,
    // 3}.
    ASSERT_EQ(Brellix_NORMALIZE_JITTER(EYE_JITTER_NORM_MEDIAN, v.data(), 1, 3, &out, &h),
              Brellix_SUCCESS);
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{-1, 0, 3}));
    Brellix_HANDLE_FREE(h);
    // A refused call leaves h at 0, so there is nothing to free.
    EXPECT_EQ(Brellix_NORMALIZE_JITTER(3, v.data(), 1, 3, &out, &h), Brellix_ERR_PARAM);
    EXPECT_EQ(h, 0);

    // squares starts at 1.0 and comes back as 11 = 1 + (1 + 0 + 9), so the call adds the range's
    // squares to the value passed in.
    double pp, medp, meanp, squares = 1.0;
    ASSERT_EQ(Brellix_JITTER_STATS(v.data(), 1, 3, &pp, &medp, &meanp, &squares), Brellix_SUCCESS);
    // Over {-1, 0, 3}: peak-peak is 3 - -1 = 4; the 3.0 and 7/3 match the top value 3 less the
    // median 0 and less the mean 2/3.
    EXPECT_EQ(pp, 4.0);
    EXPECT_EQ(medp, 3.0);
    EXPECT_DOUBLE_EQ(meanp, 7.0 / 3.0);
    EXPECT_EQ(squares, 11.0);
    EXPECT_EQ(Brellix_JITTER_STATS(v.data(), 3, 1, &pp, &medp, &meanp, &squares),
              Brellix_ERR_PARAM);
}

using PassingPath = EyeLib;

// Holds the status, plus the per-crossing UI counts, which stay empty unless the call succeeds.
struct Resolved {
    BrellixStatus status;
    std::vector<int32_t> counts;
};

// Resolves UI counts over every crossing at s samples per UI; a failing call must leave the handle
// at 0.
Resolved resolve(const std::vector<double>& x, double s, BrellixPathOptions opt = {}) {
    int32_t* c = nullptr;
    BrellixHandle h = 0;
    BrellixStatus st = Brellix_RESOLVE_UI_PASSING_PATH(uint32_t(x.size()), x.data(), kDt, s * kDt,
                                                       0, uint32_t(x.size() - 1), opt, &c, &h);
    Resolved r{st, {}};
    if (st == Brellix_SUCCESS)
        r.counts.assign(c, c + x.size());
    else
        EXPECT_EQ(h, 0);
    Brellix_HANDLE_FREE(h);
    return r;
}

TEST_F(PassingPath, WholeIntervalsAndTheirLimits) {
    // Intervals of 10, 20 and 30 samples give 1, 2 and 3 UI; the first crossing has no interval
    // before it and gets 0.
    EXPECT_EQ(resolve({0, 10, 30, 60}, 10).counts, (std::vector<int32_t>{0, 1, 2, 3}));
    // 0.9 UI still resolves to one UI.
    EXPECT_EQ(resolve({0, 9}, 10).counts, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(resolve({0, 63}, 10).status,
              Brellix_ERR_NO_PASSING_PATH);  // 5 counted, 1.3 UI left over
    // A single crossing resolves to the one count 0.
    EXPECT_EQ(resolve({4}, 10).counts, (std::vector<int32_t>{0}));
}

TEST_F(PassingPath, AmbiguousHalvesFollowThePhase) {
    // Phase 0, window +-5: 25 samples is +5 as 2 UI or -5 as 3 UI; the tie
    // goes to 3.
    EXPECT_EQ(resolve({0, 10, 35}, 10).counts, (std::vector<int32_t>{0, 1, 3}));
    // 24 samples: -6 as 3 UI leaves the window.
    EXPECT_EQ(resolve({0, 10, 34}, 10).counts, (std::vector<int32_t>{0, 1, 2}));
    // After a late crossing (+2) the window is -4..6 around the average of
    // 1: 25 samples as 2 UI would reach phase 7.
    EXPECT_EQ(resolve({0, 10, 22, 47}, 10).counts, (std::vector<int32_t>{0, 1, 1, 3}));
    // A wider tolerance keeps both and prefers the smaller residual.
    BrellixPathOptions wide{8e-12, 0, 0, {}};
    // The first option, 8e-12 s, is 8 samples at kDt. For 34 samples, 2 UI leaves +4 and 3 UI
    // leaves -6; both fit, and the smaller residual picks 2.
    EXPECT_EQ(resolve({0, 10, 34}, 10, wide).counts, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(PassingPath, RefusalsAndThePhaseClockEntry) {
    std::vector<double> x{0, 10, 20};
    // Non-null sentinels show whether each call writes its outputs.
    int32_t* c = reinterpret_cast<int32_t*>(8);
    BrellixHandle h = 5;
    // end 3 is past the last index 2; the next two calls put start after end and pass a zero
    // sample interval. Each refusal sets h to 0.
    EXPECT_EQ(Brellix_RESOLVE_UI_PASSING_PATH(3, x.data(), kDt, 10 * kDt, 0, 3, {}, &c, &h),
              Brellix_ERR_PARAM);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(Brellix_RESOLVE_UI_PASSING_PATH(3, x.data(), kDt, 10 * kDt, 2, 1, {}, &c, &h),
              Brellix_ERR_PARAM);
    EXPECT_EQ(Brellix_RESOLVE_UI_PASSING_PATH(3, x.data(), 0.0, 10 * kDt, 0, 2, {}, &c, &h),
              Brellix_ERR_PARAM);
    c = reinterpret_cast<int32_t*>(8);
    h = 5;
    // With these inputs this entry reports success but writes neither output, so both sentinels
    // survive.
    EXPECT_EQ(Brellix_RESOLVE_UI_LARGEST_PHASE_CLOCK(3, x.data(), kDt, 10 * kDt, 0, 2, {}, &c, &h),
              Brellix_SUCCESS);
    EXPECT_EQ(c, reinterpret_cast<int32_t*>(8));
    EXPECT_EQ(h, 5);
}

}  // namespace
