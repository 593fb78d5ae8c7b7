// Eye folding, band and mask test, margin bins, template information.
#include "fixtures.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>

#include "internal.hpp"

using namespace eyetest;

namespace {

using Eye = EyeLib;

constexpr double kDt = 1e-12;

struct Folded {
    BrellixStatus status;
    std::vector<double> x;
    std::vector<float> y;
    BrellixEyeVoltages v;
};

Folded fold(int32_t type, std::vector<float>& y, const std::vector<double>& crossings,
            double uiSamples, uint32_t start, uint32_t end, double pre, double post,
            double offset = 0.0) {
    const double clock = uiSamples * kDt;
    BrellixEyeVoltages v;
    BrellixEyePoints pts{5, nullptr, nullptr};
    BrellixHandle h = 0;
    BrellixStatus st =
        Brellix_SINGLE_DIAGRAM(type, wave_of(y, kDt), uint32_t(crossings.size()), crossings.data(),
                               0, &clock, start, end, offset, pre, post, &v, &pts, &h);
    Folded f{st, {}, {}, v};
    if (st == Brellix_SUCCESS) {
        f.x.assign(pts.pdX, pts.pdX + pts.ulCount);
        f.y.assign(pts.pfY, pts.pfY + pts.ulCount);
    } else {
        EXPECT_EQ(h, 0);
        EXPECT_EQ(pts.ulCount, 0u);
    }
    Brellix_HANDLE_FREE(h);
    return f;
}

std::vector<float> ramp(int n) {
    std::vector<float> y(n);
    for (int i = 0; i < n; ++i) y[i] = float(i);
    return y;
}

TEST_F(Eye, ARampPinsEveryFoldedPoint) {
    // On a ramp each point's voltage names its sample, so the fold can be
    // checked point by point: unit intervals at 10, 20, ... (10 samples),
    // spans from 0.25 UI before to 0.25 UI after.
    std::vector<float> y = ramp(64);
    Folded f = fold(EYE_BITS_ALL, y, {10, 20, 30, 40}, 10, 0, 60, 0.25, 0.25);
    ASSERT_EQ(f.status, Brellix_SUCCESS);
    std::vector<std::pair<double, float>> expected;
    for (int u = 10; u + 12.5 < 60; u += 10)
        for (int m = u - 2; m < u + 12.5; ++m) expected.push_back({(m - u) / 10.0, float(m)});
    ASSERT_EQ(f.x.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(f.x[i], expected[i].first) << i;
        EXPECT_EQ(f.y[i], expected[i].second) << i;
    }
    // A sample one after a boundary appears in both unit intervals.
    int seen = 0;
    for (size_t i = 0; i < f.x.size(); ++i)
        if (f.y[i] == 21.0f) {
            EXPECT_TRUE(f.x[i] == 1.1 || f.x[i] == 0.1);
            ++seen;
        }
    EXPECT_EQ(seen, 2);
}

TEST_F(Eye, OffsetMovesTheBoundariesAndTheyStepBackToTheRangeStart) {
    std::vector<float> y = ramp(64);
    // First crossing 34.5, offset 0.5: boundary 34, stepped back to 4.
    Folded f = fold(EYE_BITS_ALL, y, {34.5, 40, 50}, 10, 2, 40, 0.0, 0.0, 0.5);
    ASSERT_EQ(f.status, Brellix_SUCCESS);
    ASSERT_FALSE(f.y.empty());
    EXPECT_EQ(f.y.front(), 4.0f);
    EXPECT_EQ(f.x.front(), 0.0);
    EXPECT_EQ(f.y.back(), 33.0f);  // last span 24..34 ends before 40
}

TEST_F(Eye, TransitionSelectionAndVoltageExtremes) {
    // Boundaries 10, 20, 30, 40: crossings within half a UI of 10 (at it),
    // 20 (0.4 after) and 40 (0.4 before); 30's nearest is 0.6 away.
    std::vector<float> y = ramp(64);
    const std::vector<double> x{10, 24, 36, 60, 70};
    auto starts = [](const Folded& f) {
        std::set<int> u;
        for (size_t i = 0; i < f.x.size(); ++i) u.insert(int(std::lround(f.y[i] - f.x[i] * 10)));
        return u;
    };
    Folded t = fold(EYE_BITS_TRANSITION, y, x, 10, 0, 60, 0, 0);
    Folded n = fold(EYE_BITS_NON_TRANSITION, y, x, 10, 0, 60, 0, 0);
    EXPECT_EQ(starts(t), (std::set<int>{10, 20, 40}));
    EXPECT_EQ(starts(n), (std::set<int>{30}));
    EXPECT_EQ(n.v.fNonTransitionMin, 30.0f);
    EXPECT_EQ(n.v.fNonTransitionMax, 39.0f);
    EXPECT_EQ(n.v.fTransitionMin, 10.0f);
    EXPECT_EQ(n.v.fTransitionMax, 49.0f);
    // Another eye type selects nothing, but the extremes are still kept.
    Folded none = fold(9, y, x, 10, 0, 60, 0, 0);
    EXPECT_TRUE(none.x.empty());
    EXPECT_EQ(none.v.fTransitionMax, 49.0f);
}

TEST_F(Eye, FoldRefusals) {
    std::vector<float> y = ramp(64);
    EXPECT_EQ(fold(EYE_BITS_ALL, y, {10, 20}, 10, 0, 60, 0, 0).status,
              Brellix_ERR_PARAM);  // under 3 crossings
    EXPECT_EQ(fold(EYE_BITS_ALL, y, {10, 20, 30}, 10, 0, 64, 0, 0).status, Brellix_ERR_PARAM);
    EXPECT_EQ(fold(EYE_BITS_ALL, y, {10, 20, 30}, 10, 5, 5, 0, 0).status, Brellix_ERR_PARAM);
    EXPECT_EQ(fold(EYE_BITS_ALL, y, {10, 20, 30}, 10, 0, 60, 1.5, 0).status, Brellix_ERR_PARAM);
    EXPECT_EQ(fold(EYE_BITS_ALL, y, {10, 20, 30}, 10, 0, 60, 0, -0.1).status, Brellix_ERR_PARAM);
    EXPECT_EQ(fold(EYE_BITS_ALL, y, {10, 20, 30}, -10, 0, 60, 0, 0).status, Brellix_ERR_PARAM);
    EXPECT_EQ(fold(EYE_BITS_ALL, y, {10, 20, 30}, 1e-9, 0, 60, 0, 0).status, Brellix_ERR_PARAM);
    EXPECT_EQ(fold(EYE_BITS_ALL, y, {10, 20, 30}, 10, 0, 60, 0, 0, std::nan("")).status,
              Brellix_ERR_PARAM);
    // The first crossing at or after the start must not be the last one.
    EXPECT_EQ(fold(EYE_BITS_ALL, y, {1, 2, 30}, 10, 3, 60, 0, 0).status, Brellix_ERR_PARAM);

    // A clock array must ascend.
    const std::vector<double> x{10, 20, 30};
    const double badClock[] = {5, 15, 15, 35};
    BrellixEyeVoltages v;
    BrellixEyePoints pts;
    BrellixHandle h = 0;
    EXPECT_EQ(Brellix_SINGLE_DIAGRAM(1, wave_of(y, kDt), 3, x.data(), 4, badClock, 0, 60, 0, 0, 0,
                                     &v, &pts, &h),
              Brellix_ERR_PARAM);
    const double clock[] = {5, 15, 25, 35, 45, 55, 65};
    ASSERT_EQ(Brellix_SINGLE_DIAGRAM(1, wave_of(y, kDt), 3, x.data(), 7, clock, 0, 60, 0, 0, 0, &v,
                                     &pts, &h),
              Brellix_SUCCESS);
    EXPECT_EQ(pts.ulCount,
              40u);  // unit intervals from 10 to 50 by the clock edges, 10 samples each
    Brellix_HANDLE_FREE(h);
    // A first crossing before the first clock edge folds with the first
    // clock interval: unit intervals from 10 by 10 samples.
    const double later[] = {15, 25, 35, 45, 55, 65};
    ASSERT_EQ(Brellix_SINGLE_DIAGRAM(1, wave_of(y, kDt), 3, x.data(), 6, later, 0, 60, 0, 0, 0, &v,
                                     &pts, &h),
              Brellix_SUCCESS);
    ASSERT_EQ(pts.ulCount, 40u);
    EXPECT_EQ(pts.pdX[0], 0.0);
    EXPECT_EQ(pts.pfY[0], 10.0f);
    EXPECT_EQ(pts.pdX[39], 0.9);
    EXPECT_EQ(pts.pfY[39], 49.0f);
    Brellix_HANDLE_FREE(h);
    const double single[] = {15};
    EXPECT_EQ(Brellix_SINGLE_DIAGRAM(1, wave_of(y, kDt), 3, x.data(), 1, single, 0, 60, 0, 0, 0, &v,
                                     &pts, &h),
              Brellix_ERR_PARAM);
    const double atZero[] = {0, 10, 20};
    EXPECT_EQ(Brellix_SINGLE_DIAGRAM(1, wave_of(y, kDt), 3, x.data(), 3, atZero, 0, 60, 0, 0, 0, &v,
                                     &pts, &h),
              Brellix_ERR_PARAM);
}

// With clock edges the unit intervals wholly before the range are skipped as
// with a single clock value, not stepped through one by one: an offset of
// 10^9 samples (exact in doubles) folds the same eye as the single value
// of the same 10 samples, and one of 10^17 samples still ends. A clock
// whose last interval (repeated past its end) cannot step is refused.
TEST_F(Eye, ClockEdgesSkipUnitIntervalsBeforeTheRange) {
    std::vector<float> y = ramp(64);
    const std::vector<double> x{34.5, 40, 50};
    const double clock[] = {5, 15, 25, 35, 45, 55, 65};
    BrellixEyeVoltages v;
    BrellixEyePoints pts;
    BrellixHandle h = 0;
    for (double offset : {1e9, 1e17}) {
        SCOPED_TRACE(offset);
        const Folded single = fold(EYE_BITS_ALL, y, x, 10, 2, 40, 0, 0, offset);
        ASSERT_EQ(single.status, Brellix_SUCCESS);
        ASSERT_EQ(Brellix_SINGLE_DIAGRAM(EYE_BITS_ALL, wave_of(y, kDt), 3, x.data(), 7, clock, 2,
                                         40, offset, 0, 0, &v, &pts, &h),
                  Brellix_SUCCESS);
        ASSERT_GT(pts.ulCount, 0u);
        if (offset == 1e9) {
            EXPECT_EQ(std::vector<double>(pts.pdX, pts.pdX + pts.ulCount), single.x);
            EXPECT_EQ(std::vector<float>(pts.pfY, pts.pfY + pts.ulCount), single.y);
        }
        for (uint32_t i = 0; i < pts.ulCount; ++i) {
            EXPECT_GE(pts.pdX[i], 0.0);
            EXPECT_LT(pts.pdX[i], 1.0);
        }
        Brellix_HANDLE_FREE(h);
    }
    const double stalled[] = {5, 15, 25, 35, 45, 45.0000001};
    EXPECT_EQ(Brellix_SINGLE_DIAGRAM(EYE_BITS_ALL, wave_of(y, kDt), 3, x.data(), 6, stalled, 2, 60,
                                     0, 0, 0, &v, &pts, &h),
              Brellix_ERR_PARAM);
    EXPECT_EQ(h, 0);
}

// With one clock value a far offset folds as a near one of the same phase
// that puts the first boundary on the same side of the range start: offsets
// of whole unit intervals (exact here, 16 samples of 2^-40 s) fold as four
// unit intervals either way, however far, instead of stepping for ever
// where adding a unit interval no longer moves them.
TEST_F(Eye, OneClockValueFoldsAFarOffsetAsANearOne) {
    std::vector<float> y = ramp(64);
    const std::vector<double> x{10, 26, 42};
    const double dt = 0x1p-40, clock = 16 * dt;
    auto folded = [&](double offset) {
        BrellixEyeVoltages v;
        BrellixEyePoints pts;
        BrellixHandle h = 0;
        Folded f{Brellix_SINGLE_DIAGRAM(EYE_BITS_ALL, wave_of(y, dt), 3, x.data(), 0, &clock, 2, 60,
                                        offset, 0, 0, &v, &pts, &h),
                 {},
                 {},
                 v};
        if (f.status == Brellix_SUCCESS) {
            f.x.assign(pts.pdX, pts.pdX + pts.ulCount);
            f.y.assign(pts.pfY, pts.pfY + pts.ulCount);
        }
        Brellix_HANDLE_FREE(h);
        return f;
    };
    for (double offset : {0x1p60, -0x1p60, 0x1p80, 1e300, -1e300}) {
        SCOPED_TRACE(offset);
        const Folded near = folded(std::copysign(64.0, offset));
        ASSERT_EQ(near.status, Brellix_SUCCESS);
        ASSERT_FALSE(near.x.empty());
        const Folded far = folded(offset);
        ASSERT_EQ(far.status, Brellix_SUCCESS);
        EXPECT_EQ(far.x, near.x);
        EXPECT_EQ(far.y, near.y);
    }
}

// Diamond: left (0, 0), top (0.5, 0.1), right (1, 0), bottom (0.5, -0.1).
double kDiamondX[] = {0, 0.5, 1, 0.5};
float kDiamondY[] = {0, 0.1f, 0, -0.1f};
const BrellixTemplate kDiamond{4, kDiamondX, kDiamondY};

struct Verdict {
    BrellixStatus status;
    int16_t pass;
    int32_t violations;
};

Verdict test_points(std::vector<double> x, std::vector<float> y, const BrellixTemplate& mask,
                    int32_t type, BrellixMarginBins* bins = nullptr, uint8_t* codes = nullptr,
                    float upper = 0.4f, float lower = -0.4f) {
    Verdict v{0, -1, -1};
    v.status = Brellix_DIAGRAM_PASS_FAIL_EX(
        BrellixEyePoints{uint32_t(x.size()), x.data(), y.data()}, mask, upper, lower, type, nullptr,
        bins, &v.pass, &v.violations, codes);
    return v;
}

TEST_F(Eye, DiamondMaskAndVoltageBand) {
    struct Case {
        double x;
        float y;
        int violations;
    } cases[] = {
        {0.5, 0.0f, 1}, {0.5, 0.2f, 0}, {0.25, 0.04f, 1}, {0.25, 0.06f, 0}, {0.75, -0.04f, 1}};
    for (const Case& c : cases) {
        Verdict v = test_points({c.x}, {c.y}, kDiamond, EYE_TEST_MASK);
        EXPECT_EQ(v.violations, c.violations) << c.x << "," << c.y;
        EXPECT_EQ(v.pass, c.violations == 0);
    }
    uint8_t codes[3] = {9, 9, 9};
    Verdict band = test_points({1.2, 1.0, 0.5}, {0.5f, 0.5f, -0.5f}, kDiamond, EYE_TEST_LIMITS,
                               nullptr, codes);
    EXPECT_EQ(band.violations, 2);
    EXPECT_EQ(codes[0], 9);  // outside 0..1: not judged
    EXPECT_EQ(codes[1], EYE_POINT_ABOVE_UPPER);
    EXPECT_EQ(codes[2], EYE_POINT_BELOW_LOWER);
    uint8_t all[2] = {0, 0};
    Verdict both = test_points({0.5, 0.5}, {0.5f, 0.0f}, kDiamond, EYE_TEST_ALL, nullptr, all);
    EXPECT_EQ(both.violations, 2);
    EXPECT_EQ(all[0], EYE_POINT_ABOVE_UPPER);
    EXPECT_EQ(all[1], EYE_POINT_IN_MASK);

    Verdict empty = test_points({}, {}, kDiamond, EYE_TEST_ALL);
    EXPECT_EQ(empty.status, Brellix_SUCCESS);
    EXPECT_EQ(empty.pass, 1);
    EXPECT_EQ(empty.violations, 0);
}

TEST_F(Eye, VertexCountsAreCheckedOnlyWhereTheMaskIsUsed) {
    double px[7] = {0, 0.2, 0.4, 0.6, 0.8, 1.0, 0.5};
    float py[7] = {0, 0.1f, 0.1f, 0, -0.1f, -0.1f, 0};
    const BrellixTemplate five{5, px, py}, seven{7, px, py};
    EXPECT_EQ(test_points({0.5}, {0.0f}, five, EYE_TEST_MASK).status, Brellix_ERR_PARAM);
    EXPECT_EQ(test_points({0.5}, {0.9f}, five, EYE_TEST_LIMITS).violations, 1);
    BrellixTemplateInfo info;
    EXPECT_EQ(Brellix_INIT_TEMPLATE_INFO_HELP(seven, &info), Brellix_ERR_PARAM);
    ASSERT_EQ(Brellix_INIT_TEMPLATE_INFO_HELP(kDiamond, &info), Brellix_SUCCESS);
    EXPECT_EQ(info.dMinX, 0.0);
    EXPECT_EQ(info.dMaxX, 1.0);
    EXPECT_EQ(info.fMinY, -0.1f);
    EXPECT_EQ(info.fMaxY, 0.1f);
    EXPECT_NEAR(info.adSlope[0], 0.2, 1e-7);
    EXPECT_NEAR(info.adSlope[3], -0.2, 1e-7);  // closing edge, bottom back to left

    // A run block with an out-of-range count reads at most six vertices.
    BrellixEyeParams p{};
    p.usTransitionPointCount = 900;
    p.usTemplatePointCount = 0;
    BrellixTemplateInfo ti, ei;
    BrellixMarginBins bins{};
    BrellixEyeResults r;
    ASSERT_EQ(Brellix_COMPLIANCE_TEMPLATE_MARGIN_INIT(&p, &ti, &ei, &bins, nullptr, &r),
              Brellix_SUCCESS);
    EXPECT_EQ(bins.afUpperMargin[99], 1e6f);
    EXPECT_EQ(bins.fLargestLowerMargin, -1e6f);
    EXPECT_EQ(r.dMinUI, 1e6);
    EXPECT_EQ(r.dMaxUI, 0.0);
    EXPECT_EQ(r.dMinPeakPeak, 1e6);
}

TEST_F(Eye, MarginBins) {
    BrellixMarginBins bins{};
    brellix::reset_margin_bins(bins);
    bins.sEnable = 1;
    bins.dBinWidth = 0.1;
    // Upper side left of the top: height above the left edge (slope 0.2).
    ASSERT_EQ(test_points({0.25, 0.0}, {0.2f, 0.3f}, kDiamond, EYE_TEST_MASK, &bins).status,
              Brellix_SUCCESS);
    EXPECT_NEAR(bins.afUpperMargin[3], 0.2 - 0.05, 1e-6);
    EXPECT_NEAR(bins.afUpperMargin[0], 0.3, 1e-6);
    EXPECT_NEAR(bins.fSmallestUpperMargin, 0.15, 1e-6);
    // Lower side right of the top: measured from the right tip along the
    // edge to the bottom (slope 0.2).
    ASSERT_EQ(test_points({0.75, 0.6}, {-0.2f, -0.05f}, kDiamond, EYE_TEST_MASK, &bins).status,
              Brellix_SUCCESS);
    EXPECT_NEAR(bins.afLowerMargin[8], -0.2 - (0.75 - 1.0) * 0.2, 1e-6);
    EXPECT_NEAR(bins.afLowerMargin[6], -0.05 - (0.6 - 1.0) * 0.2, 1e-6);
    EXPECT_NEAR(bins.fLargestLowerMargin, 0.03, 1e-6);
    // Past the last bin: ignored, not an error.
    bins.dBinWidth = 0.001;
    EXPECT_EQ(test_points({0.5}, {0.5f}, kDiamond, EYE_TEST_MASK, &bins).status, Brellix_SUCCESS);
    EXPECT_NEAR(bins.fSmallestUpperMargin, 0.15, 1e-6);
    // Disabled bins are left alone.
    bins.sEnable = 0;
    bins.dBinWidth = 0.1;
    test_points({0.25}, {0.11f}, kDiamond, EYE_TEST_MASK, &bins);
    EXPECT_NEAR(bins.afUpperMargin[3], 0.15, 1e-6);
}

// The combined band and mask test, with the lanes' filter (road 0) and
// without it (road 1), against the band test and then the mask test of the
// same points (road 2): same verdicts, counts, margins and codes, bit for
// bit; hits asks for band and mask violations among them.
void ExpectCombinedIsBandThenMask(const std::vector<double>& x, const std::vector<float>& y,
                                  bool mapped, const BrellixTemplate& mask, int binning,
                                  double width, bool hits) {
    const uint32_t n = uint32_t(x.size());
    std::vector<uint32_t> sample(n);
    for (uint32_t i = 0; i < n; ++i) sample[i] = i / 2;  // pairs share a sample
    const uint32_t* map = mapped ? sample.data() : nullptr;
    BrellixTemplateInfo info;
    ASSERT_EQ(Brellix_INIT_TEMPLATE_INFO_HELP(mask, &info), Brellix_SUCCESS);
    constexpr int kRoads = 3;
    BrellixMarginBins bins[kRoads]{};
    std::vector<uint8_t> codes[kRoads];
    for (int road = 0; road < kRoads; ++road) {
        brellix::reset_margin_bins(bins[road]);
        bins[road].sEnable = binning == 1;
        bins[road].dBinWidth = width;
        codes[road].assign(n, 7);
    }
    const BrellixEyePoints points{n, const_cast<double*>(x.data()), const_cast<float*>(y.data())};
    brellix::EyeTestOutcome band[kRoads], inMask[kRoads];
    BrellixStatus st[kRoads];
    for (int road = 0; road < kRoads; ++road) {
        brellix::g_eye_lanes =
            road == 1 ? brellix::ClockLanes::baseline : brellix::ClockLanes::avx512;
        brellix::g_eye_window_reference = road == 2;
        st[road] = brellix::band_and_mask_test(
            points, map, mask, 0.6f, -0.6f, road == 2 ? &info : nullptr,
            binning ? &bins[road] : nullptr, band[road], inMask[road], codes[road].data());
    }
    brellix::g_eye_window_reference = false;
    brellix::g_eye_lanes = brellix::ClockLanes::avx512;
    ASSERT_EQ(st[2], Brellix_SUCCESS);
    for (int road = 0; road < 2; ++road) {
        SCOPED_TRACE(road ? "every point checked" : "points filtered in lanes");
        ASSERT_EQ(st[road], Brellix_SUCCESS);
        EXPECT_EQ(band[road].pass, band[2].pass);
        EXPECT_EQ(band[road].violations, band[2].violations);
        EXPECT_EQ(inMask[road].pass, inMask[2].pass);
        EXPECT_EQ(inMask[road].violations, inMask[2].violations);
        if (hits) {
            EXPECT_GT(band[road].violations, 0);
            EXPECT_GT(inMask[road].violations, 0);
        }
        EXPECT_EQ(std::memcmp(&bins[road], &bins[2], sizeof bins[0]), 0);
        EXPECT_EQ(codes[road], codes[2]);
    }
}

// Points on vertices, edges and summed bin edges as well as at random;
// pairs of points share a sample, so a band code and a mask code meet in
// one slot. Then points whose margins only a check in order finds: flat
// levels (after their first unit interval nothing changes), voltages beyond
// every mask's box closing in on it, each closer than the last, over the odd
// bins, points on the summed top edges of the even bins left empty, whose
// guess is the next bin, held tighter, and points just above each top edge.
// Counts leave 0 to 7 points after the last whole eight.
TEST_F(Eye, CombinedBandAndMaskTestIsBandThenMask) {
    double hexX[] = {0.125, 0.3, 0.7, 0.875, 0.7, 0.3};
    float hexY[] = {0, 0.25f, 0.25f, 0, -0.25f, -0.25f};
    // Lower vertices in the other order: the closing edge crosses the
    // polygon (the order a shipped template uses).
    double crossedX[] = {0.125, 0.3, 0.7, 0.875, 0.3, 0.7};
    float crossedY[] = {0, 0.4f, 0.4f, 0, -0.4f, -0.4f};
    // Upright edges (infinite slopes) and a flat top.
    double boxX[] = {0.2, 0.2, 0.8, 0.8};
    float boxY[] = {-0.2f, 0.2f, 0.2f, -0.2f};
    // Vertex 2 left of vertex 1: margin regions 0 and 2 meet, region 1 is empty.
    double backX[] = {0.125, 0.7, 0.3, 0.875};
    float backY[] = {0, 0.25f, -0.25f, 0};
    const BrellixTemplate masks[] = {kDiamond,
                                     {6, hexX, hexY},
                                     {6, crossedX, crossedY},
                                     {4, boxX, boxY},
                                     {4, backX, backY}};
    // 1 / 14.4: guesses up to 15, the last the filter holds in registers,
    // some of them a bin low; 1 / 15.5: up to 16.
    const double widths[] = {0.1, 0.05, 0.013, 1.0 / 3.0, 1.0 / 14.4, 1.0 / 15.5, 0.007, 0.0, -0.1};
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> ux(-0.4, 1.4), uy(-0.7, 0.7);
    for (const BrellixTemplate& mask : masks) {
        for (double width : widths) {
            for (int binning : {0, 1, 2}) {  // none, enabled, given but disabled
                for (bool mapped : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << mask.ulCount << " vertices from " << mask.pdX[0] << ", width "
                                 << width << ", bins " << binning << ", map " << mapped);
                    std::vector<double> x;
                    std::vector<float> y;
                    for (uint32_t v = 0; v < mask.ulCount; ++v) {
                        const uint32_t w = (v + 1) % mask.ulCount;
                        for (double t : {0.0, 0.5, 1.0}) {
                            x.push_back(mask.pdX[v] + t * (mask.pdX[w] - mask.pdX[v]));
                            y.push_back(float(mask.pfY[v] + t * (mask.pfY[w] - mask.pfY[v])));
                        }
                    }
                    double edge = 0.0;
                    for (int b = 0; b < 100; ++b, edge += width)
                        for (float at : {0.5f, 0.1f, -0.05f, -0.65f})
                            x.push_back(edge), y.push_back(at);
                    for (double at : {0.0, 1.0}) x.push_back(at), y.push_back(0.65f);
                    // Voltages that are not numbers or not finite, across
                    // the mask and the bins.
                    for (double at : {0.1, 0.3, 0.5, 0.85, 1.0})
                        for (float v : {std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity()})
                            x.push_back(at), y.push_back(v);
                    // A mask hit and a band hit of one sample, in both orders.
                    for (float band : {0.65f, -0.65f}) {
                        x.insert(x.end(), {0.5, 1.0, 0.0, 0.5});
                        y.insert(y.end(), {0.0f, band, band, 0.0f});
                    }
                    while (x.size() < 4000) x.push_back(ux(rng)), y.push_back(float(uy(rng)));
                    ExpectCombinedIsBandThenMask(x, y, mapped, mask, binning, width, true);

                    x.clear();
                    y.clear();
                    // Flat levels also part the approach from the points that
                    // need the margins it leaves (a filter may judge by the
                    // margins held when it starts, whatever tightened since).
                    const auto flat = [&] {
                        for (int k = 0; k < 40 * 16; ++k)
                            for (float level : {0.55f, -0.55f})
                                x.push_back(-0.25 + (k % 24) / 16.0), y.push_back(level);
                    };
                    flat();
                    for (int step = 0; step < 10; ++step)
                        for (int b = 1; width > 0.0 && b < 100 && b * width < 1.0; b += 2)
                            for (float side : {1.0f, -1.0f})
                                x.push_back((b - 0.5) * width),
                                    y.push_back(side * (0.59f - 0.015f * float(step)));
                    flat();
                    double top = width;
                    for (int b = 1; width > 0.0 && b < 100 && top < 1.0; ++b, top += width)
                        for (float side : {1.0f, -1.0f})
                            if (b % 2 == 0) x.push_back(top), y.push_back(side * 0.5f);
                    // Just above each top edge: the next bin's, guessed a bin
                    // low at some widths.
                    top = width;
                    for (int b = 1; width > 0.0 && b < 100 && top < 1.0; ++b, top += width)
                        for (float side : {1.0f, -1.0f})
                            x.push_back(std::nextafter(top, 2.0)), y.push_back(side * 0.49f);
                    while (x.size() % 8 != size_t(binning) * 3 + size_t(mapped))
                        x.push_back(0.5), y.push_back(0.55f);
                    ExpectCombinedIsBandThenMask(x, y, mapped, mask, binning, width, false);
                }
            }
        }
    }
    // No points: both pass, whatever the mask; a mask with five vertices
    // fails as the mask test alone does.
    brellix::EyeTestOutcome band, inMask;
    double fiveX[] = {0, 0.2, 0.5, 0.8, 1};
    float fiveY[] = {0, 0.1f, 0.1f, 0, -0.1f};
    EXPECT_EQ(brellix::band_and_mask_test(BrellixEyePoints{}, nullptr, {5, fiveX, fiveY}, 0.6f,
                                          -0.6f, nullptr, nullptr, band, inMask, nullptr),
              Brellix_SUCCESS);
    EXPECT_EQ(band.pass + inMask.pass, 2);
    double one = 0.5;
    float zero = 0;
    EXPECT_EQ(
        brellix::band_and_mask_test(BrellixEyePoints{1, &one, &zero}, nullptr, {5, fiveX, fiveY},
                                    0.6f, -0.6f, nullptr, nullptr, band, inMask, nullptr),
        Brellix_ERR_PARAM);
}

// Folding both eyes in one pass gives each eye the points and voltages of
// its own fold, and the counted span the points of the sample-by-sample
// one: clocks given as one value or as edges, fractions from 0 to 1, eyes
// too small for every point, lowest voltages of zero whose sign is that of
// the first zero met, and extremes met once.
TEST_F(Eye, OnePassFoldsAreTheSeparateFolds) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> jitter(0.0, 0.6);
    std::vector<float> y(6000);
    std::vector<double> crossings;
    double level = 1.0, t = 3.0;
    std::bernoulli_distribution flip(0.5);
    for (size_t m = 0; m < y.size(); ++m) {
        if (double(m) >= t) {
            if (flip(rng)) {
                level = -level;
                crossings.push_back(t);
            }
            t += 12.5 + jitter(rng);
        }
        y[m] = float(level * (0.3 + 0.01 * double(m % 17)));
    }
    std::vector<double> edges;
    for (double e = 0.5; e < 6000; e += 12.5 + 0.3 * jitter(rng)) edges.push_back(e);
    // The same samples made non-negative, zeros of either sign among them.
    std::vector<float> zeros(y.size());
    for (size_t m = 0; m < y.size(); ++m)
        zeros[m] = m % 7 ? std::fabs(y[m]) : flip(rng) ? -0.0f : 0.0f;
    // Levels growing with time: every extreme is met once, in whichever lane.
    std::vector<float> ramp(y.size());
    for (size_t m = 0; m < y.size(); ++m) ramp[m] = std::copysign(0.3f + 1e-5f * float(m), y[m]);
    for (std::vector<float>* samples : {&y, &zeros, &ramp}) {
        const BrellixWaveform wave{uint32_t(samples->size()), kDt, samples->data()};
        const double single[] = {12.5 * kDt};
        struct Fold {
            std::vector<double> x;
            std::vector<float> y;
            std::vector<uint32_t> s;
            brellix::FoldedEye eye;
            explicit Fold(uint64_t capacity) : x(capacity), y(capacity), s(capacity) {
                eye = brellix::FoldedEye{x.data(), y.data(), s.data(), capacity};
            }
            bool operator==(const Fold& o) const {
                return eye.count == o.eye.count &&
                       std::memcmp(x.data(), o.x.data(), eye.count * sizeof(double)) == 0 &&
                       std::memcmp(this->y.data(), o.y.data(), eye.count * sizeof(float)) == 0 &&
                       std::equal(s.begin(), s.begin() + eye.count, o.s.begin());
            }
        };
        for (bool edgeClock : {false, true}) {
            for (double fraction : {0.0, 0.25, 0.5, 1.0}) {
                // Sixteen starts: the first zero meets each lane of the wide
                // extremes.
                for (uint32_t start = 1000; start < 1016; ++start)
                    for (uint64_t capacity : {uint64_t(150), uint64_t(3 * 4001)}) {
                        SCOPED_TRACE(testing::Message()
                                     << "start " << start << ", edges " << edgeClock
                                     << ", fraction " << fraction << ", capacity " << capacity);
                        const uint32_t clocks = edgeClock ? uint32_t(edges.size()) : 0;
                        const double* clock = edgeClock ? edges.data() : single;
                        auto fold = [&](int32_t type, Fold& f) {
                            return brellix::fold_eye(type, wave, uint32_t(crossings.size()),
                                                     crossings.data(), clocks, clock, start, 5000,
                                                     0.3, fraction, fraction, f.eye);
                        };
                        // One pass, then each eye alone, by each road: the
                        // counted spans in the widest lanes and in the
                        // baseline's, and sample by sample.
                        Fold nearEye(capacity), farEye(capacity);
                        BrellixEyeVoltages volts;
                        ASSERT_EQ(
                            brellix::fold_eyes(wave, uint32_t(crossings.size()), crossings.data(),
                                               clocks, clock, start, 5000, 0.3, fraction, fraction,
                                               volts, &nearEye.eye, &farEye.eye),
                            Brellix_SUCCESS);
                        EXPECT_GT(nearEye.eye.count, 0u);
                        EXPECT_GT(farEye.eye.count, 0u);
                        for (int road = 0; road < 3; ++road) {
                            SCOPED_TRACE(testing::Message() << "road " << road);
                            brellix::g_eye_lanes = road == 1 ? brellix::ClockLanes::baseline
                                                             : brellix::ClockLanes::avx512;
                            brellix::g_eye_window_reference = road == 2;
                            for (int32_t type :
                                 {int32_t(EYE_BITS_ALL), int32_t(EYE_BITS_TRANSITION),
                                  int32_t(EYE_BITS_NON_TRANSITION), int32_t(4)}) {
                                Fold alone(capacity);
                                ASSERT_EQ(fold(type, alone), Brellix_SUCCESS);
                                EXPECT_EQ(std::memcmp(&alone.eye.volts, &volts, sizeof volts), 0);
                                switch (type) {
                                    case EYE_BITS_TRANSITION: EXPECT_TRUE(alone == nearEye); break;
                                    case EYE_BITS_NON_TRANSITION:
                                        EXPECT_TRUE(alone == farEye);
                                        break;
                                    case EYE_BITS_ALL: {
                                        // The sample-by-sample fold of every point
                                        // (the counted one's for that road).
                                        Fold other(capacity);
                                        brellix::g_eye_window_reference = road != 2;
                                        ASSERT_EQ(fold(type, other), Brellix_SUCCESS);
                                        brellix::g_eye_window_reference = road == 2;
                                        EXPECT_TRUE(alone == other);
                                        EXPECT_EQ(alone.eye.count == capacity, capacity == 150);
                                        break;
                                    }
                                    default: EXPECT_EQ(alone.eye.count, 0u);
                                }
                            }
                        }
                        brellix::g_eye_window_reference = false;
                        brellix::g_eye_lanes = brellix::ClockLanes::avx512;
                        if (samples == &zeros) {
                            EXPECT_EQ(volts.fNonTransitionMin, 0.0f);
                        }
                    }
            }
        }
    }
}

}  // namespace
