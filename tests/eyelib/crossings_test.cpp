// Crossing search and derating on hand-made records whose crossings sit at
// exactly representable positions.
#include "fixtures.hpp"
#include "internal.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace eyetest;

namespace {

struct Found {
    BrellixStatus status;
    std::vector<double> x;
    double smallest;
};

Found search(std::vector<float>& y, double h, double level, uint32_t n,
             const BrellixIntervalLimits* limits, uint32_t start, uint32_t end, double ui,
             int32_t edges, double dt = 1e-12) {
    uint32_t count = 0;
    double* x = nullptr;
    double smallest = -1;
    BrellixHandle handle = 0;
    BrellixStatus st = Brellix_FIND_CROSSOVERS_FILT(0, wave_of(y, dt), h, level, n, limits, start,
                                                    end, ui, edges, &count, &x, &smallest, &handle);
    Found f{st, {}, smallest};
    if (st == Brellix_SUCCESS)
        f.x.assign(x, x + count);
    else
        EXPECT_EQ(handle, 0);
    Brellix_HANDLE_FREE(handle);
    return f;
}

// Square wave of period 2 * half samples, each edge one straight segment
// from -0.25 to 0.75 so the crossing lies a quarter sample after its start.
std::vector<float> square(int edges, int half) {
    std::vector<float> y;
    float level = -1.0f;
    for (int e = 0; e < edges; ++e) {
        for (int i = 0; i < half - 2; ++i) y.push_back(level);
        y.push_back(level * 0.25f);
        level = -level;
        y.push_back(level * 0.75f);
    }
    for (int i = 0; i < half; ++i) y.push_back(level);
    return y;
}

using Crossings = EyeLib;

TEST_F(Crossings, RampEdgesGiveExactPositionsAndSmallestInterval) {
    std::vector<float> y = square(6, 10);
    Found f = search(y, 0.0, 0.0, 1, nullptr, 0, uint32_t(y.size() - 1), 20e-12, EYE_EDGES_ALL);
    ASSERT_EQ(f.status, Brellix_SUCCESS);
    ASSERT_EQ(f.x.size(), 6u);
    for (int e = 0; e < 6; ++e) EXPECT_EQ(f.x[e], 10.0 * e + 8.25) << e;
    EXPECT_EQ(f.smallest, 10.0);
}

TEST_F(Crossings, BoundariesOfTheRangeAndTheBands) {
    std::vector<float> y{-1, 1, -1, 1};
    Found two = search(y, 0, 0, 1, nullptr, 1, 2, 1e-11, EYE_EDGES_ALL);
    ASSERT_EQ(two.status, Brellix_SUCCESS);
    EXPECT_TRUE(two.x.empty());
    EXPECT_EQ(two.smallest, 1e12);

    // A sample equal to the upper bound starts a rising crossing; one that
    // only reaches it does not.
    std::vector<float> at{0.5f, 0.5f, 1.0f, 1.0f};
    Found f = search(at, 0.5, 0.0, 1, nullptr, 0, 3, 1e-11, EYE_EDGES_ALL);
    ASSERT_EQ(f.x.size(), 1u);
    EXPECT_EQ(f.x[0], 1.0 - 0.5 / 0.5);
    std::vector<float> reach{0.0f, 0.5f, 0.5f, 0.5f};
    EXPECT_TRUE(search(reach, 0.5, 0.0, 1, nullptr, 0, 3, 1e-11, EYE_EDGES_ALL).x.empty());

    // The level decides where a crossing is, its position is that of 0 V.
    std::vector<float> shifted{0.05f, 0.05f, 0.15f, 0.15f};
    f = search(shifted, 0.0, 0.1, 1, nullptr, 0, 3, 1e-11, EYE_EDGES_ALL);
    ASSERT_EQ(f.x.size(), 1u);
    EXPECT_NEAR(f.x[0], 0.5, 1e-6);
}

TEST_F(Crossings, PersistenceNeedsConfirmingSamplesInsideTheRange) {
    std::vector<float> once{-1, 1, -1, -1, -1, -1};
    EXPECT_TRUE(search(once, 0, 0, 3, nullptr, 0, 5, 1e-11, EYE_EDGES_ALL).x.size() ==
                1u);  // the falling one
    std::vector<float> held{-1, 1, 1, 1, 1, 1};
    Found f = search(held, 0, 0, 3, nullptr, 0, 5, 1e-11, EYE_EDGES_ALL);
    ASSERT_EQ(f.x.size(), 1u);
    EXPECT_EQ(f.x[0], 0.5);
    // The confirmation would need sample 4, past end + 1 = 3.
    EXPECT_TRUE(search(held, 0, 0, 4, nullptr, 0, 2, 1e-11, EYE_EDGES_ALL).x.empty());
}

TEST_F(Crossings, IntervalLimitsTolerateTheirCountThenFail) {
    std::vector<float> y = square(4, 5);  // intervals of 5 samples
    BrellixIntervalLimits limits{10.0, 0.0, 2, 0};
    EXPECT_EQ(search(y, 0, 0, 1, &limits, 0, uint32_t(y.size() - 1), 1e-11, 0).status,
              Brellix_ERR_INTERVAL);
    limits.ulShortTolerated = 3;
    EXPECT_EQ(search(y, 0, 0, 1, &limits, 0, uint32_t(y.size() - 1), 1e-11, 0).status,
              Brellix_SUCCESS);
    BrellixIntervalLimits longLimit{0.0, 4.0, 0, 2};
    EXPECT_EQ(search(y, 0, 0, 1, &longLimit, 0, uint32_t(y.size() - 1), 1e-11, 0).status,
              Brellix_ERR_INTERVAL);
}

TEST_F(Crossings, EdgeSelectionFollowsEachCrossingsDirection) {
    std::vector<float> y = square(6, 10);  // starts low: rising first
    const uint32_t end = uint32_t(y.size() - 1);
    Found rising = search(y, 0, 0, 1, nullptr, 0, end, 20e-12, EYE_EDGES_RISING);
    Found falling = search(y, 0, 0, 1, nullptr, 0, end, 20e-12, EYE_EDGES_FALLING);
    EXPECT_EQ(rising.x, (std::vector<double>{8.25, 28.25, 48.25}));
    EXPECT_EQ(falling.x, (std::vector<double>{18.25, 38.25, 58.25}));
    EXPECT_EQ(search(y, 0, 0, 1, nullptr, 0, end, 20e-12, 7).x.size(), 6u);

    // With hysteresis two rising crossings can follow each other: the dip
    // to 0 V never passes the lower bound, so no falling crossing between.
    std::vector<float> h{-1, 1, 1, 0, 1, 1, -1, -1};
    Found r = search(h, 0.5, 0, 1, nullptr, 0, 7, 1e-11, EYE_EDGES_RISING);
    EXPECT_EQ(r.x, (std::vector<double>{0.5, 3.0}));
    Found fa = search(h, 0.5, 0, 1, nullptr, 0, 7, 1e-11, EYE_EDGES_FALLING);
    EXPECT_EQ(fa.x, (std::vector<double>{5.5}));
}

// The search that visits only the samples its lanes' filter passes on finds
// what the sample-by-sample one finds, bit for bit, statuses too: noisy
// records with NaN and infinite samples, every level, hysteresis,
// persistence, interval limits and edge choice, ranges ending at each lane.
TEST_F(Crossings, FilteredSearchIsTheSampleBySampleOne) {
    std::mt19937_64 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.15f);
    std::uniform_int_distribution<int> odd(0, 97);
    std::vector<float> y(3000);
    float level = 1.0f;
    for (size_t m = 0; m < y.size(); ++m) {
        if (m % 9 == 0 && odd(rng) < 50) level = -level;
        y[m] = level * 0.5f + noise(rng);
        const int o = odd(rng);
        if (o == 0) y[m] = std::numeric_limits<float>::quiet_NaN();
        if (o == 1) y[m] = std::numeric_limits<float>::infinity();
        if (o == 2) y[m] = -std::numeric_limits<float>::infinity();
        if (o == 3) y[m] = 0.0f;
    }
    const BrellixIntervalLimits limits{2.0, 30.0, 40, 40};
    for (double hysteresis : {0.0, 0.2})
        for (double at : {0.0, 0.1, -0.3})
            for (uint32_t persistence : {1u, 3u})
                for (const BrellixIntervalLimits* l :
                     {(const BrellixIntervalLimits*)nullptr, &limits})
                    for (int32_t edges : {int32_t(EYE_EDGES_ALL), int32_t(EYE_EDGES_RISING)})
                        for (uint32_t end = 2980; end < 2990; ++end) {
                            SCOPED_TRACE(testing::Message()
                                         << "hysteresis " << hysteresis << ", level " << at
                                         << ", persistence " << persistence << ", limits "
                                         << (l != nullptr) << ", edges " << edges << ", end "
                                         << end);
                            Found f[2];
                            for (int road = 0; road < 2; ++road) {
                                brellix::g_eye_lanes = road ? brellix::ClockLanes::baseline
                                                            : brellix::ClockLanes::avx512;
                                f[road] =
                                    search(y, hysteresis, at, persistence, l, 3, end, 1e-11, edges);
                            }
                            brellix::g_eye_lanes = brellix::ClockLanes::avx512;
                            EXPECT_EQ(f[0].status, f[1].status);
                            EXPECT_EQ(f[0].x, f[1].x);
                            EXPECT_EQ(std::memcmp(&f[0].smallest, &f[1].smallest, sizeof(double)),
                                      0);
                        }
}

TEST_F(Crossings, BufferHoldsExactlyItsCapacity) {
    // UI of 8004 samples: capacity (2000 * 2 + 2) / 4002 + 1000 = 1001.
    auto toggling = [](int changes) {
        std::vector<float> y(2001);
        for (int i = 0; i < 2001; ++i) y[i] = (std::min(i, changes) % 2) ? 1.0f : -1.0f;
        return y;
    };
    std::vector<float> fits = toggling(1001), over = toggling(1002);
    Found f = search(fits, 0, 0, 1, nullptr, 0, 2000, 8004.0, 0, 1.0);
    ASSERT_EQ(f.status, Brellix_SUCCESS);
    EXPECT_EQ(f.x.size(), 1001u);
    EXPECT_EQ(search(over, 0, 0, 1, nullptr, 0, 2000, 8004.0, 0, 1.0).status,
              Brellix_ERR_CROSSOVER_MEMORY);
    // A unit interval under two samples holds the per-UI size at one sample.
    Found tiny = search(over, 0, 0, 1, nullptr, 0, 2000, 1.5, 0, 1.0);
    ASSERT_EQ(tiny.status, Brellix_SUCCESS);
    EXPECT_EQ(tiny.x.size(), 1002u);
}

TEST_F(Crossings, RefusedArguments) {
    std::vector<float> y{-1, 1, -1, 1};
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(search(y, 0, 0, 1, nullptr, 2, 2, 1e-11, 0).status, Brellix_ERR_PARAM);
    EXPECT_EQ(search(y, 0, 0, 1, nullptr, 0, 4, 1e-11, 0).status, Brellix_ERR_PARAM);
    EXPECT_EQ(search(y, 0, 0, 1, nullptr, 0, 3, 0.0, 0).status, Brellix_ERR_PARAM);
    EXPECT_EQ(search(y, 0, 0, 1, nullptr, 0, 3, inf, 0).status, Brellix_ERR_PARAM);
    EXPECT_EQ(search(y, 0, 0, 1, nullptr, 0, 3, std::nan(""), 0).status, Brellix_ERR_PARAM);
    EXPECT_EQ(search(y, 0, 0, 1, nullptr, 0, 3, 1e-11, 0, 0.0).status, Brellix_ERR_PARAM);
    std::vector<float> none;
    EXPECT_EQ(search(none, 0, 0, 1, nullptr, 0, 0, 1e-11, 0).status, Brellix_ERR_PARAM);
    // The simple entries are the full search with fixed settings.
    uint32_t count;
    double* x;
    double smallest;
    BrellixHandle h = 0;
    ASSERT_EQ(Brellix_FIND_CROSSOVERS(0, wave_of(y), 0, 3, 1e-11, 0, &count, &x, &smallest, &h),
              Brellix_SUCCESS);
    EXPECT_EQ(count, 2u);
    Brellix_HANDLE_FREE(h);
    ASSERT_EQ(Brellix_FIND_CROSSOVERS_EX(0, wave_of(y), 0.0, 0.0, 2, 0, 3, 1e-11, 0, &count, &x,
                                         &smallest, &h),
              Brellix_SUCCESS);
    EXPECT_EQ(count, 0u);  // no crossing is held for two samples
    Brellix_HANDLE_FREE(h);
}

TEST_F(Crossings, DeratingShiftsLaterAfterLongRuns) {
    // U / t = 10 samples; intervals 10, 30, 10 (only the 30 is a long run).
    const double base[] = {0.0, 10.0, 40.0, 50.0};
    struct Case {
        int32_t method;
        double d, e, rise, shift;
    } cases[] = {
        {EYE_DERATE_LEVEL_RATIO, 0.5, 0.0, 0.0, 10.0 / 12.0},  // 1/12 UI
        {EYE_DERATE_RISE_TIME, 0.25, 0.75, 4e-12, 1.0},        // (e - d) R / (2 (d + e)) / t
        {EYE_DERATE_FIXED, 3e-12, 0.0, 0.0, 3.0},
    };
    for (const Case& c : cases) {
        double x[4];
        std::copy(base, base + 4, x);
        ASSERT_EQ(Brellix_DERATE_DEMPHASIS_CROSSOVERS(4, 0, 3, 1e-12, 10e-12, c.d, c.e, c.rise,
                                                      c.method, x),
                  Brellix_SUCCESS);
        EXPECT_EQ(x[1], 10.0);
        EXPECT_NEAR(x[2], 40.0 + c.shift, 1e-12) << c.method;
        EXPECT_EQ(x[3], 50.0);
    }
    // The shifted crossing is the start of the next interval: 20 - 6 = 14
    // samples is no longer a long run.
    double chain[] = {0.0, 20.0, 40.0};
    ASSERT_EQ(Brellix_DERATE_DEMPHASIS_CROSSOVERS(3, 0, 2, 1e-12, 10e-12, 6e-12, 0, 0,
                                                  EYE_DERATE_FIXED, chain),
              Brellix_SUCCESS);
    EXPECT_EQ(chain[1], 26.0);
    EXPECT_EQ(chain[2], 40.0);
    // The index range is checked.
    EXPECT_EQ(Brellix_DERATE_DEMPHASIS_CROSSOVERS(3, 0, 3, 1e-12, 1e-11, 0.5, 0, 0, 0, chain),
              Brellix_ERR_PARAM);
    EXPECT_EQ(Brellix_DERATE_DEMPHASIS_CROSSOVERS(3, 2, 1, 1e-12, 1e-11, 0.5, 0, 0, 0, chain),
              Brellix_ERR_PARAM);
    EXPECT_EQ(Brellix_DERATE_DEMPHASIS_CROSSOVERS(0, 0, 0, 1e-12, 1e-11, 0.5, 0, 0, 0, chain),
              Brellix_ERR_PARAM);
    EXPECT_EQ(Brellix_DERATE_DEMPHASIS_CROSSOVERS(3, 0, 2, 1e-12, 1e-11, 0.5, 0, 0, 0, nullptr),
              Brellix_ERR_PARAM);
}

// A shift of a whole unit interval or more moves a crossing into another
// one: refused with a cause, the crossings untouched. The fixed method takes
// its level as seconds, so a level meant as 0.22 would move crossings by
// 0.22 s. U / t = 10 samples.
TEST_F(Crossings, DeratingRefusesShiftsOfAUnitIntervalOrMore) {
    struct Case {
        int32_t method;
        double d, e, rise;
        bool accepted;
    } cases[] = {
        {EYE_DERATE_FIXED, 0.22, 0, 0, false},
        {EYE_DERATE_FIXED, 9e-12, 0, 0, true},  // 0.9 UI
        {EYE_DERATE_FIXED, -10e-12, 0, 0, false},
        {EYE_DERATE_LEVEL_RATIO, -0.9, 0, 0, false},        // (1 + 18) / 4 UI
        {EYE_DERATE_RISE_TIME, 0.25, 0.75, 40e-12, false},  // 1 UI
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.d);
        double x[] = {0.0, 10.0, 40.0, 50.0};
        const BrellixStatus st = Brellix_DERATE_DEMPHASIS_CROSSOVERS(4, 0, 3, 1e-12, 10e-12, c.d,
                                                                     c.e, c.rise, c.method, x);
        if (c.accepted) {
            EXPECT_EQ(st, Brellix_SUCCESS);
            EXPECT_EQ(x[2], 49.0);
            continue;
        }
        EXPECT_EQ(st, Brellix_ERR_PARAM);
        EXPECT_EQ(x[2], 40.0);
        EXPECT_NE(std::string(Brellix_STATUS_CONTEXT()).find("a whole unit interval or more"),
                  std::string::npos)
            << Brellix_STATUS_CONTEXT();
    }
}

}  // namespace
