// Crossover search, run lengths, clock, intervals and interval errors.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "crossings/record.h"
#include "crossings_fixture.hpp"
#include "velk/crossings.h"

namespace {

using crosstest::Record;
using crosstest::Wave;

// Fixture around the crossover search: each test calls Search, which hands back the record, the
// slope block, their handles, the status and the smallest interval in one Found. Every handle the
// tests obtain goes into held_ and is released at teardown.
class Crossings : public AnalysisTest {
  protected:
    // Outputs of one search. rec and slopes are only meaningful when status is success;
    // min_interval starts at -1.0, and the tests below expect the search to overwrite it, with
    // 1e12 when no pair of crossings exists.
    struct Found {
        VelkStatus status = 0;
        VelkCrossovers* rec = nullptr;
        VelkHandle handle = 0;
        double* slopes = nullptr;
        VelkHandle slopes_handle = 0;
        double min_interval = -1.0;
        // Copies ulNumCrossovers times out of the record, so rec must be non-null; call it only
        // after a successful search.
        std::vector<double> times() const {
            return {rec->pdCrossoverTimes, rec->pdCrossoverTimes + rec->ulNumCrossovers};
        }
        // Widened to int so the result compares directly with the tests' int tables (1 rising, 2
        // falling, +4 long run).
        std::vector<int> flags() const {
            return {rec->pucEdgeFlags, rec->pucEdgeFlags + rec->ulNumCrossovers};
        }
    };
    // Collects both handles of every Search and the handles of run-length, clock and interval
    // calls, so tests can return early from an ASSERT without leaking blocks.
    std::vector<VelkHandle> held_;
    // Frees the collected handles before the base fixture's own teardown runs.
    void TearDown() override {
        for (VelkHandle h : held_) Velk_HANDLE_FREE(h);
        AnalysisTest::TearDown();
    }
    // Arguments go to the export in its order: hysteresis h, confirmation count, optional limits,
    // sample window start..end, UI, edge types. The slope output is passed only when slopes is
    // true, otherwise nullptr.
    Found Search(const VelkWaveform& w, float h, uint32_t confirm, uint32_t start, uint32_t end,
                 double ui, VelkCrossoverType types, const VelkCrossoverLimits* limits = nullptr,
                 bool slopes = false) {
        Found f;
        f.status = Velk_FIND_CROSSOVERS_FILT(&w, h, confirm, limits, start, end, ui, types, &f.rec,
                                             &f.handle, slopes ? &f.slopes : nullptr,
                                             &f.slopes_handle, &f.min_interval);
        // Both handles are kept whatever the status, including the slope handle of a search that
        // asked for no slopes.
        held_.push_back(f.handle);
        held_.push_back(f.slopes_handle);
        return f;
    }
};

// Linear ramps: interpolation of two samples on a ramp is exact, so every
// crossing lands on the generator's edge time up to float rounding of the
// samples (a few 1e-8 of a sample).
TEST_F(Crossings, LinearRampsMatchTheGeneratorsEdgeTimes) {
    // One generator setup: UI, sample interval, first edge time, RJ RMS, PJ amplitude and pattern,
    // all in seconds.
    struct Case {
        double ui, dt, first_edge, rj, pj;
        siggen::PatternKind kind;
    };
    // Samples per UI run 20, 20, 20, 16 and about 17.1 (125 / 7.3), so crossings fall at different
    // offsets from the sample grid; the first case has no jitter at all.
    const Case cases[] = {
        {100e-12, 5e-12, 50e-12, 0.0, 0.0, siggen::PatternKind::prbs7},
        {100e-12, 5e-12, 51.37e-12, 1e-12, 3e-12, siggen::PatternKind::prbs7},
        {62.5e-12, 3.125e-12, 30.9e-12, 0.5e-12, 2e-12, siggen::PatternKind::prbs9},
        {200e-12, 12.5e-12, 97.3e-12, 2e-12, 0.0, siggen::PatternKind::prbs15},
        {125e-12, 7.3e-12, 64.1e-12, 1e-12, 4e-12, siggen::PatternKind::clock},
    };
    for (const Case& c : cases) {
        // Labels a failure with samples per UI, e.g. 20 for the first case.
        SCOPED_TRACE(c.ui / c.dt);
        auto cfg = crosstest::Ramp(c.ui, c.dt, 3000, c.kind);
        cfg.first_edge_s = c.first_edge;
        cfg.jitter.rj_rms_s = c.rj;
        cfg.jitter.pj_amp_s = c.pj;
        // Used only by the cases with a nonzero PJ amplitude.
        cfg.jitter.pj_freq_hz = 7e6;
        const siggen::Capture cap = siggen::generate_nrz(cfg);
        Wave w(cap.diff, cap.sample_interval_s, 7, 3);
        // A 1 mV band, three confirming samples, the whole record and both directions.
        const Found f = Search(w.w, 0.001f, 3, 0, w.last(), c.ui, Velk_CROSSOVERS_ALL);
        ASSERT_EQ(f.status, Velk_SUCCESS);

        // Truth edges whose confirming samples lie inside the record.
        const auto& T = cap.truth;
        // Edges in the last few samples lack the three confirming samples the search needs, so
        // only truth edges before last - 4 samples are expected.
        std::vector<size_t> inside;
        for (size_t i = 0; i < T.edge_times_s.size(); ++i)
            if (T.edge_times_s[i] > 0 && T.edge_times_s[i] < (w.last() - 4) * c.dt)
                inside.push_back(i);
        ASSERT_EQ(f.rec->ulNumCrossovers, inside.size());
        // Same starting value the search uses when fewer than two crossings exist.
        double truth_min = 1e12;
        for (size_t j = 0; j < inside.size(); ++j) {
            const size_t i = inside[j];
            // Tolerance is 1e-6 of a sample, e.g. 5e-18 s for dt = 5 ps.
            ASSERT_NEAR(f.rec->pdCrossoverTimes[j], T.edge_times_s[i], 1e-6 * c.dt) << j;
            int flag = T.edge_dirs[i] > 0 ? VELK_EDGE_RISING : VELK_EDGE_FALLING;
            if (j > 0) {
                const double d = T.edge_times_s[i] - T.edge_times_s[inside[j - 1]];
                truth_min = std::min(truth_min, d);
                // The long-run flag needs a preceding crossing, so the first found crossing never
                // carries it; with UI = 100 ps a gap of 150 ps or more sets it.
                if (d >= 1.5 * c.ui) flag |= VELK_EDGE_LONG_RUN;
            }
            ASSERT_EQ(f.rec->pucEdgeFlags[j], flag) << j;
        }
        EXPECT_NEAR(f.min_interval, truth_min, 2e-6 * c.dt);
        // A plain search of all edges attaches neither two-part entries nor pattern-check data.
        EXPECT_EQ(f.rec->psTwoPartData, nullptr);
        EXPECT_EQ(f.rec->psPatChkData, nullptr);
    }
}

// Small arrays, dt = 1 s, so positions read as sample indices.
TEST_F(Crossings, HysteresisAndConfirmationTable) {
    struct Case {
        const char* what;
        std::vector<float> v;
        uint32_t confirm;
        int end_offset;  // window end = last sample - end_offset
        std::vector<double> times;
        std::vector<int> flags;
    };
    // The line through (1, 0.0005) and (2, 0.5) reaches 0 at 1 - 0.0005 / 0.4995, about 0.999: the
    // position lies just before the sample where the level left the band.
    const double below_k = 1.0 - 0.0005 / 0.4995;
    // Worked cases: {-1, 1, -1, 1} crosses at the midpoints 0.5, 1.5, 2.5, but each excursion
    // lasts one sample, so n = 3 confirms none. In the fall-back case the line from -1 to 0.5 hits
    // 0 at 1 / 1.5; 0.0005 and 0 then return into the band, so with n = 3 only the rise from 0 at
    // sample 3 survives. In the last case, with UI 2 the long-run limit is 3 s: 0.5 to 6.5 and 6.5
    // to 9.5 both reach it.
    const Case cases[] = {
        {"n = 1 confirms every candidate", {-1, 1, -1, 1}, 1, 0, {0.5, 1.5, 2.5}, {1, 2, 1}},
        {"n = 3 drops them all", {-1, 1, -1, 1}, 3, 0, {}, {}},
        {"falling back into the band is dropped",
         {-1, 0.5f, 0.0005f, 0.0f, 1, 1, 1},
         3,
         0,
         {3.0},
         {1}},
        {"the same with n = 1 keeps the first",
         {-1, 0.5f, 0.0005f, 0.0f, 1, 1, 1},
         1,
         0,
         {1.0 / 1.5, 3.0},
         {1, 1}},
        {"level-0 position before k", {-1, 0.0005f, 0.5f, 1, 1}, 3, 0, {below_k}, {1}},
        {"v[start] = 0 rising", {0, 1, 1, 1}, 3, 0, {0.0}, {1}},
        {"v[start] = 0 falling", {0, -1, -1, -1}, 3, 0, {0.0}, {2}},
        {"inside the band both ways", {0.001f, -0.001f, 0.0009f, 0.0f}, 1, 0, {}, {}},
        {"confirmation past the record counts as not beyond", {-1, -1, 1, 1}, 3, 0, {}, {}},
        {"confirmation may read the sample after the window", {-1, -1, 1, 1}, 3, 1, {1.5}, {1}},
        {"long run flag from 1.5 UI",
         {-1, 1, 1, 1, 1, 1, 1, -1, -1, -1, 1},
         1,
         0,
         {0.5, 6.5, 9.5},
         {1, 2 + 4, 1 + 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // dt = 1 s so crossing times equal fractional sample indices.
        Wave w(c.v, 1.0, 2, 2);
        // UI 2 s puts the long-run threshold at 3 s; end_offset shortens the window while the
        // record keeps its samples.
        const Found f =
            Search(w.w, 0.001f, c.confirm, 0, w.last() - c.end_offset, 2.0, Velk_CROSSOVERS_ALL);
        ASSERT_EQ(f.status, Velk_SUCCESS);
        ASSERT_EQ(f.times().size(), c.times.size());
        for (size_t i = 0; i < c.times.size(); ++i) EXPECT_NEAR(f.times()[i], c.times[i], 1e-7);
        EXPECT_EQ(f.flags(), c.flags);
    }
}

TEST_F(Crossings, SlopesAndSmallestInterval) {
    // dt = 2 s. Crossings: 0.5 sample (1 s) with slope 2 / 2 = 1, 3 + 1 / 1.5 samples (7.33 s)
    // with slope -1.5 / 2 = -0.75, and 6.5 samples (13 s) with slope 1; intervals 6.33 and 5.67 s.
    Wave w({-1, 1, 1, 1, -0.5f, -1, -1, 1}, 2.0);
    // Confirmation 1 and slopes requested, so f.slopes holds one value per crossing.
    const Found f = Search(w.w, 0.001f, 1, 0, w.last(), 4.0, Velk_CROSSOVERS_ALL, nullptr, true);
    ASSERT_EQ(f.status, Velk_SUCCESS);
    ASSERT_EQ(f.times().size(), 3u);
    EXPECT_DOUBLE_EQ(f.slopes[0], 1.0);
    EXPECT_DOUBLE_EQ(f.slopes[1], -0.75);
    EXPECT_DOUBLE_EQ(f.slopes[2], 1.0);
    // Crossings at 1, 7.33 and 13 s.
    EXPECT_DOUBLE_EQ(f.min_interval, f.times()[2] - f.times()[1]);
    // No pair of crossings: the starting value stays.
    const Found one = Search(w.w, 0.001f, 1, 0, 2, 4.0, Velk_CROSSOVERS_ALL);
    EXPECT_EQ(one.times().size(), 1u);
    EXPECT_EQ(one.min_interval, 1e12);
}

// A clock pattern has one crossing per UI: asking with a UI ten times too
// large leaves room for 1.25 x window / UI crossings (doubled unless both
// directions are asked for by RISE_FALL), and the record is the search's
// prefix.
TEST_F(Crossings, CapacityAndFullBufferWarning) {
    const double ui = 100e-12, dt = 5e-12;
    const siggen::Capture cap =
        siggen::generate_nrz(crosstest::Ramp(ui, dt, 2000, siggen::PatternKind::clock));
    Wave w(cap.diff, dt);
    // Reference search at the true UI, which the test expects to fit, so its record holds every
    // crossing in order.
    const Found all = Search(w.w, 0.001f, 3, 0, w.last(), ui, Velk_CROSSOVERS_RISE_FALL);
    ASSERT_EQ(all.status, Velk_SUCCESS);
    // Window length in seconds from the sample count, as the capacity formula below uses it.
    const double window = double(w.w.ulNumSamples) * dt;
    struct Case {
        VelkCrossoverType type;
        bool doubled;
    };
    for (Case c : {Case{Velk_CROSSOVERS_ALL, true}, Case{Velk_CROSSOVERS_RISE_FALL, false},
                   Case{Velk_CROSSOVER_2PART_RISE_FALL, false}, Case{Velk_CROSSOVERS_RISING, true},
                   Case{Velk_CROSSOVER_2PART_FALLING, true}}) {
        SCOPED_TRACE(c.type);
        // For example a 200 ns window at 10 UI = 1 ns gives trunc(200 × 1.25) = 250 slots, 500
        // when doubled.
        const size_t capacity = size_t(std::trunc(window / (10 * ui) * 1.25)) * (c.doubled ? 2 : 1);
        // The UI is ten times too large, so the capacity falls short of the crossings present and
        // the search must warn.
        const Found f = Search(w.w, 0.001f, 3, 0, w.last(), 10 * ui, c.type);
        ASSERT_EQ(f.status, Velk_WARN_CROSSOVER_MEMORY);
        std::vector<double> prefix;
        // Low two bits 1 or 2 ask for one direction; 3 (RISE_FALL) keeps both. The expected record
        // is the wanted direction among the first capacity crossings of the reference, so capacity
        // bounds crossings scanned, not only those kept.
        const bool select = (c.type & 3) == 1 || (c.type & 3) == 2;
        for (size_t i = 0; i < capacity; ++i)
            if (!select || (all.rec->pucEdgeFlags[i] & 3) == (c.type & 3))
                prefix.push_back(all.rec->pdCrossoverTimes[i]);
        EXPECT_EQ(f.times(), prefix);
        // Bit 16 marks the two-part types, which attach one entry per kept crossing.
        if (c.type & 16) {
            ASSERT_NE(f.rec->psTwoPartData, nullptr);
            EXPECT_EQ(f.rec->ulTwoPartCount, capacity);
            // The last entry has no second part filled in.
            EXPECT_EQ(f.rec->psTwoPartData[capacity - 1].dSecondPartTime, 0.0);
            EXPECT_EQ(f.rec->psTwoPartData[0].cDFEDecision, 0);
        } else {
            EXPECT_EQ(f.rec->psTwoPartData, nullptr);
            EXPECT_EQ(f.rec->ulTwoPartCount, 0u);
        }
    }
    // A window under 0.8 UI still holds one crossing (and is then full).
    Wave tiny({-1, 1, 1, 1}, 1.0);
    // UI 100 s over a 2 s window gives trunc(0.025) = 0, yet one slot is kept and filled.
    const Found t = Search(tiny.w, 0.001f, 1, 0, 2, 100.0, Velk_CROSSOVERS_RISE_FALL);
    EXPECT_EQ(t.status, Velk_WARN_CROSSOVER_MEMORY);
    EXPECT_EQ(t.times().size(), 1u);
}

// Intervals 4, 1, 4, 1, 4, 1 (dt = 1): short-interval limits count them.
TEST_F(Crossings, IntervalLimits) {
    std::vector<float> v;
    float level = -1;
    // Runs 3, 4, 1, 4, 1, 4, 1, 4 samples put crossings at 2.5, 6.5, 7.5, 11.5, 12.5, 16.5, 17.5:
    // seven crossings, three intervals of 4 and three of 1.
    for (int run : {3, 4, 1, 4, 1, 4, 1, 4}) {
        v.insert(v.end(), size_t(run), level);
        level = -level;
    }
    Wave w(v, 1.0);
    // Reorders the arguments into the struct's field order: both widths first, then both counts.
    auto limits = [](double min_w, uint32_t min_n, double max_w, uint32_t max_n) {
        return VelkCrossoverLimits{min_w, max_w, min_n, max_n};
    };
    struct Case {
        VelkCrossoverLimits l;
        VelkStatus status;
        size_t count;
    };
    // With minimum width 2, three intervals of 1 are short: an allowance of 0 or 2 fails, 3
    // passes. With a 3.5 maximum the three intervals of 4 are long: an allowance of 0 fails, 3
    // passes.
    const Case cases[] = {
        {limits(2.0, 0, 0, 0), Velk_ERR_INTERVAL, 0},  // first short interval
        {limits(2.0, 2, 0, 0), Velk_ERR_INTERVAL, 0},  // the third one
        {limits(2.0, 3, 0, 0), Velk_SUCCESS, 7},
        {limits(0.5, 0, 0, 0), Velk_SUCCESS, 7},
        {limits(0, 0, 3.5, 0), Velk_ERR_INTERVAL, 0},  // first long interval
        {limits(0, 0, 3.5, 3), Velk_SUCCESS, 7},
        {limits(0, 0, 0, 0), Velk_SUCCESS, 7},  // default long width, no limit counted
    };
    for (const Case& c : cases) {
        // Sentinel outputs: non-null pointers and negative handles that a failing call must leave
        // as they were; the failure branch only compares them and never dereferences them.
        VelkCrossovers* rec = reinterpret_cast<VelkCrossovers*>(0x1);
        VelkHandle h = -7, sh = -8;
        double* slopes = reinterpret_cast<double*>(0x2);
        double min_interval = -3;
        const VelkStatus st =
            Velk_FIND_CROSSOVERS_FILT(&w.w, 0.001f, 1, &c.l, 0, w.last(), 4.0, Velk_CROSSOVERS_ALL,
                                      &rec, &h, &slopes, &sh, &min_interval);
        ASSERT_EQ(st, c.status);
        if (st == Velk_SUCCESS) {
            EXPECT_EQ(rec->ulNumCrossovers, c.count);
            // Freed here rather than through held_, so the next case's count of handles in use
            // starts from none.
            Free(h);
            Free(sh);
        } else {
            // Both blocks released, nothing written.
            EXPECT_EQ(velk::HandlesInUse(), 0);
            EXPECT_EQ(h, -7);
            EXPECT_EQ(sh, -8);
            EXPECT_EQ(min_interval, -3);
            EXPECT_EQ(rec, reinterpret_cast<VelkCrossovers*>(0x1));
        }
    }
    // A crossing interpolated far before its sample (the line through 1 and
    // 1.1 mV): its interval to the next exceeds the window (5 s), which only
    // a given long width counts.
    Wave far({0.001f, 0.0011f, 1, 1, -1, -1}, 1.0);
    // Zero widths and counts: the default long width applies and no interval is counted as long.
    const VelkCrossoverLimits none{0, 0, 0, 0};
    // The line through (0, 0.001) and (1, 0.0011) reaches 0 at -10 s; the falling crossing follows
    // at 3.5 s.
    const Found f = Search(far.w, 0.001f, 1, 0, far.last(), 2.0, Velk_CROSSOVERS_ALL, &none);
    ASSERT_EQ(f.status, Velk_SUCCESS);
    ASSERT_EQ(f.times().size(), 2u);
    EXPECT_GT(f.times()[1] - f.times()[0], 5.0);
    // A given long width of 10 s counts the interval of about 13.5 s and fails the search.
    const VelkCrossoverLimits given{0, 10.0, 0, 0};
    EXPECT_EQ(Search(far.w, 0.001f, 1, 0, far.last(), 2.0, Velk_CROSSOVERS_ALL, &given).status,
              Velk_ERR_INTERVAL);
}

TEST_F(Crossings, EdgeSelectionByStoredDirection) {
    // Alternating crossings: half of them, the wanted direction.
    const siggen::Capture cap =
        siggen::generate_nrz(crosstest::Ramp(100e-12, 5e-12, 500, siggen::PatternKind::prbs7));
    Wave w(cap.diff, 5e-12);
    // Reference of all edges; each selected search must equal its wanted direction's subsequence.
    const Found all = Search(w.w, 0.001f, 3, 0, w.last(), 100e-12, Velk_CROSSOVERS_ALL);
    for (VelkCrossoverType type : {Velk_CROSSOVERS_RISING, Velk_CROSSOVERS_FALLING,
                                   Velk_CROSSOVER_2PART_RISING, Velk_CROSSOVER_2PART_FALLING}) {
        const Found f = Search(w.w, 0.001f, 3, 0, w.last(), 100e-12, type);
        ASSERT_EQ(f.status, Velk_SUCCESS);
        std::vector<double> expect;
        for (uint32_t i = 0; i < all.rec->ulNumCrossovers; ++i)
            if ((all.rec->pucEdgeFlags[i] & 3) == (type & 3))
                expect.push_back(all.rec->pdCrossoverTimes[i]);
        EXPECT_EQ(f.times(), expect);
        // The smallest interval is over all crossings, before the selection.
        EXPECT_EQ(f.min_interval, all.min_interval);
    }
    // A glitch back into the band and up again: two rising crossings in a
    // row. Every rising one is kept, and the falling ones after it.
    std::vector<float> g = {-1, -1, -1, 1, 1, 1, 0, 1, 1, 1, -1, -1, -1, 1, 1, 1, -1, -1, -1};
    Wave gw(g, 1.0);
    // UI 3 s with confirmation 1.
    const Found gall = Search(gw.w, 0.001f, 1, 0, gw.last(), 3.0, Velk_CROSSOVERS_ALL);
    EXPECT_EQ(gall.flags(), (std::vector<int>{1, 1, 2, 1, 2}));
    const Found rise = Search(gw.w, 0.001f, 1, 0, gw.last(), 3.0, Velk_CROSSOVERS_RISING);
    EXPECT_EQ(rise.times(), (std::vector<double>{2.5, 6.0, 12.5}));
    const Found fall = Search(gw.w, 0.001f, 1, 0, gw.last(), 3.0, Velk_CROSSOVERS_FALLING);
    EXPECT_EQ(fall.times(), (std::vector<double>{9.5, 15.5}));
}

// Reuses the search helper and handle bookkeeping for the run-length, clock and interval tests.
class RunsAndClock : public Crossings {};

// PRBS7 without jitter: runs of 1..7 UI, 32, 16, 8, 4, 2, 1, 1 per period.
TEST_F(RunsAndClock, Prbs7RunLengthsAndClock) {
    const double ui = 100e-12, dt = 5e-12;
    const siggen::Capture cap =
        siggen::generate_nrz(crosstest::Ramp(ui, dt, 127 * 12, siggen::PatternKind::prbs7));
    Wave w(cap.diff, dt);
    const Found f = Search(w.w, 0.001f, 3, 0, w.last(), ui, Velk_CROSSOVERS_ALL);
    ASSERT_EQ(f.status, Velk_SUCCESS);
    const uint32_t n = f.rec->ulNumCrossovers;
    int16_t* r = nullptr;
    VelkHandle rh = 0;
    // An empty output pointer makes the call allocate the run lengths under a handle.
    ASSERT_EQ(VelkFIND_RUN_LENGTHS(f.rec, ui, &r, &rh), Velk_SUCCESS);
    held_.push_back(rh);
    // Every run is the truth's bit count between the two edges.
    const auto& T = cap.truth;
    // Skips truth edges more than half a UI before the first found crossing, so truth index first
    // + i matches found crossing i.
    size_t first = 0;
    while (T.edge_times_s[first] < f.rec->pdCrossoverTimes[0] - ui / 2) ++first;
    for (uint32_t i = 0; i + 1 < n; ++i)
        ASSERT_EQ(r[i], int(T.edge_ui[first + i + 1] - T.edge_ui[first + i])) << i;
    // One PRBS7 period holds 64 runs (32 + 16 + 8 + 4 + 2 + 1 + 1), so 640 runs are ten periods
    // and each count is ten times the period's; every run must lie in 1..7 to index the histogram.
    int hist[8] = {};
    for (uint32_t i = 0; i < 64 * 10; ++i) ++hist[r[i]];
    EXPECT_EQ(std::vector<int>(hist + 1, hist + 8),
              (std::vector<int>{320, 160, 80, 40, 20, 10, 10}));

    // The clock: S + 1 edges, one per UI, inserted edges spaced interval / L.
    VelkPatChkData chk{};
    // Attached so the conversion fills the pattern-check results; detached right after, so the
    // record never keeps a pointer to a local.
    f.rec->psPatChkData = &chk;
    VelkCrossovers* clock = nullptr;
    VelkHandle ch = 0;
    // No run lengths given, so the conversion derives its own from the record and the UI.
    ASSERT_EQ(Velk_CONVERT_CROSSOVER_TO_CLOCK(f.rec, 0, n - 1, ui, nullptr, &clock, &ch),
              Velk_SUCCESS);
    held_.push_back(ch);
    f.rec->psPatChkData = nullptr;
    long S = 0;
    for (uint32_t i = 0; i + 1 < n; ++i) S += r[i];
    // Each of the n - 1 runs of r[i] UI contributes r[i] edges, and the last crossing one more.
    ASSERT_EQ(clock->ulNumCrossovers, uint32_t(S + 1));
    const double span = f.rec->pdCrossoverTimes[n - 1] - f.rec->pdCrossoverTimes[0];
    EXPECT_EQ(clock->ulNumCrossovers, 1 + uint32_t(std::lround(span / ui)));
    // Real crossings over clock edges: n - 1 against S + 1.
    EXPECT_DOUBLE_EQ(chk.dEdgeDensity, double(n - 1) / double(S + 1));
    EXPECT_EQ(chk.ePatChkResult, PATCHK_OK);  // no definitions: nothing to fail
    // k walks the clock: each real crossing is copied with its flags, then r[i] - 1 virtual edges
    // follow at equal steps; a 3 UI run over 300 ps inserts two edges 100 ps apart.
    uint32_t k = 0;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const double t0 = f.rec->pdCrossoverTimes[i], t1 = f.rec->pdCrossoverTimes[i + 1];
        ASSERT_EQ(clock->pdCrossoverTimes[k], t0);
        ASSERT_EQ(clock->pucEdgeFlags[k], f.rec->pucEdgeFlags[i]);
        ++k;
        for (int j = 1; j < r[i]; ++j, ++k) {
            ASSERT_EQ(clock->pucEdgeFlags[k], VELK_EDGE_VIRTUAL);
            ASSERT_NEAR(clock->pdCrossoverTimes[k] - clock->pdCrossoverTimes[k - 1],
                        (t1 - t0) / r[i], 1e-9 * dt);
        }
    }
    EXPECT_EQ(clock->pdCrossoverTimes[k], f.rec->pdCrossoverTimes[n - 1]);
    EXPECT_EQ(clock->psTwoPartData, nullptr);
    EXPECT_EQ(clock->psPatChkData, nullptr);

    // A window of the record with the caller's run lengths.
    VelkCrossovers* part = nullptr;
    VelkHandle ph = 0;
    // Window of crossings 5..9 with the caller's array, indexed by the record's crossing index, so
    // r[5]..r[8] are the window's runs.
    ASSERT_EQ(Velk_CONVERT_CROSSOVER_TO_CLOCK(f.rec, 5, 9, ui, r, &part, &ph), Velk_SUCCESS);
    held_.push_back(ph);
    EXPECT_EQ(part->ulNumCrossovers, uint32_t(1 + r[5] + r[6] + r[7] + r[8]));
    EXPECT_EQ(part->pdCrossoverTimes[0], f.rec->pdCrossoverTimes[5]);
    EXPECT_EQ(part->pdCrossoverTimes[part->ulNumCrossovers - 1], f.rec->pdCrossoverTimes[9]);
}

// Every run of a clock pattern is one UI, so the clock holds the crossings exactly and inserts
// nothing.
TEST_F(RunsAndClock, ClockPatternHasNoInsertedEdges) {
    const double ui = 80e-12, dt = 4e-12;
    auto cfg = crosstest::Ramp(ui, dt, 400, siggen::PatternKind::clock);
    cfg.jitter.rj_rms_s = 1e-12;
    const siggen::Capture cap = siggen::generate_nrz(cfg);
    Wave w(cap.diff, dt);
    const Found f = Search(w.w, 0.001f, 3, 0, w.last(), ui, Velk_CROSSOVERS_ALL);
    VelkCrossovers* clock = nullptr;
    VelkHandle ch = 0;
    ASSERT_EQ(Velk_CONVERT_CROSSOVER_TO_CLOCK(f.rec, 0, f.rec->ulNumCrossovers - 1, ui, nullptr,
                                              &clock, &ch),
              Velk_SUCCESS);
    held_.push_back(ch);
    EXPECT_EQ(f.times(), std::vector<double>(clock->pdCrossoverTimes,
                                             clock->pdCrossoverTimes + clock->ulNumCrossovers));
    for (uint32_t i = 0; i < clock->ulNumCrossovers; ++i)
        EXPECT_NE(clock->pucEdgeFlags[i], VELK_EDGE_VIRTUAL);
}

// A run of 5 UI: one flag-4 crossing, four inserted edges a fifth apart; the
// two-part entries and their count travel with the clock.
TEST_F(RunsAndClock, LongRunAndTwoPartCopy) {
    // Runs 1, 5 and 1 UI at UI = 1 s: 1 + 1 + 5 + 1 = 8 edges.
    Record rec({0.0, 1.0, 6.0, 7.0});
    rec.flags = {1, 2, 1 + 4, 2};
    // Entries {first part, second part, feedback, ..., decision}; the clock must copy them
    // unchanged.
    rec.set_two_part({{0.0, 1.0, 0.5f, 3, 1}, {1.0, 2.0, -0.25f, 2, -1}});
    VelkCrossovers* clock = nullptr;
    VelkHandle ch = 0;
    ASSERT_EQ(Velk_CONVERT_CROSSOVER_TO_CLOCK(&rec.r, 0, 3, 1.0, nullptr, &clock, &ch),
              Velk_SUCCESS);
    held_.push_back(ch);
    ASSERT_EQ(clock->ulNumCrossovers, 8u);
    EXPECT_EQ(std::vector<double>(clock->pdCrossoverTimes, clock->pdCrossoverTimes + 8),
              (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(std::vector<int>(clock->pucEdgeFlags, clock->pucEdgeFlags + 8),
              (std::vector<int>{1, 2, 8, 8, 8, 8, 5, 2}));
    ASSERT_EQ(clock->ulTwoPartCount, 2u);
    EXPECT_EQ(clock->psTwoPartData[1].dSecondPartTime, 2.0);
    EXPECT_EQ(clock->psTwoPartData[1].fDFEFeedback, -0.25f);
    EXPECT_EQ(clock->psTwoPartData[1].cDFEDecision, -1);
}

// The conversion into a caller's block gives the export's clock bit for bit,
// in exactly edges() slots (ASan sees a write past them), with the export's
// statuses: glitches (two crossings of one direction, a fraction of a UI
// apart), short records, long runs, short runs at the very end, a jittered
// capture's record, and a record with a pattern check.
TEST_F(RunsAndClock, ConversionIntoCallersBlockMatchesTheExport) {
    const double ui = 100e-12, dt = 5e-12;
    auto cfg = crosstest::Ramp(ui, dt, 2000, siggen::PatternKind::prbs7);
    cfg.jitter.rj_rms_s = 3e-12;
    const siggen::Capture cap = siggen::generate_nrz(cfg);
    Wave w(cap.diff, dt);
    // Confirmation 1, so the jittered record is taken as found rather than filtered further.
    const Found found = Search(w.w, 0.001f, 1, 0, w.last(), ui, Velk_CROSSOVERS_ALL);
    ASSERT_EQ(found.status, Velk_SUCCESS);

    std::vector<Record> table;
    // Assigning may move the vector's storage, so the record's flag pointer is reset to the new
    // data.
    const auto set_flags = [](Record& rec, const std::vector<int>& flags) {
        rec.flags.assign(flags.begin(), flags.end());
        rec.r.pucEdgeFlags = rec.flags.data();
    };
    table.emplace_back(found.times());
    set_flags(table.back(), found.flags());
    table.emplace_back(std::vector<double>{0.0, 1.0});       // one UI
    // 3.2 UI rounds to one run of 3.
    table.emplace_back(std::vector<double>{0.0, 3.2});       // one run of 3
    // Runs 7.4 and 1.0 UI round to 7 and 1.
    table.emplace_back(std::vector<double>{0.0, 7.4, 8.4});  // long, then short at the end
    // Two falling crossings 0.2 UI apart form the glitch.
    table.emplace_back(std::vector<double>{0.0, 1.0, 1.2, 2.0, 6.9});  // a glitch
    set_flags(table.back(), {1, 2, 2, 1, 2});
    table.emplace_back(std::vector<double>{0.0, 0.1, 0.2, 5.0, 6.0, 7.0, 8.0});
    table.emplace_back(std::vector<double>{0.0, 40.0, 41.0, 42.0});  // a long run
    VelkPatChkData chk_export{}, chk_into{};
    // One pass more than the table: the extra pass reruns record 0 with a pattern check attached.
    for (size_t c = 0; c < table.size() + 1; ++c) {
        const bool pattern = c == table.size();
        Record& rec = table[pattern ? 0 : c];
        // The capture's record is in seconds at the true UI; the hand-made ones use UI = 1.
        const double u = pattern || c == 0 ? ui : 1.0;
        rec.r.psPatChkData = pattern ? &chk_export : nullptr;
        VelkCrossovers* clock = nullptr;
        VelkHandle ch = 0;
        ASSERT_EQ(Velk_CONVERT_CROSSOVER_TO_CLOCK(&rec.r, 0, rec.r.ulNumCrossovers - 1, u, nullptr,
                                                  &clock, &ch),
                  Velk_SUCCESS)
            << c;
        held_.push_back(ch);
        // Each path gets its own pattern-check block so their results can be compared after the
        // loop.
        rec.r.psPatChkData = pattern ? &chk_into : nullptr;
        // Plan sizes the clock and returns the export's status; Write then fills exactly edges()
        // slots.
        velk::ClockConversion conversion;
        ASSERT_EQ(conversion.Plan(&rec.r, u), Velk_SUCCESS) << c;
        rec.r.psPatChkData = nullptr;
        ASSERT_EQ(conversion.edges(), clock->ulNumCrossovers) << c;
        // Sized to edges() exactly, so a write past the planned count lands outside the vectors.
        std::vector<double> times(conversion.edges());
        std::vector<uint8_t> flags(conversion.edges());
        conversion.Write(times.data(), flags.data());
        EXPECT_EQ(times, std::vector<double>(clock->pdCrossoverTimes,
                                             clock->pdCrossoverTimes + clock->ulNumCrossovers))
            << c;
        EXPECT_EQ(flags, std::vector<uint8_t>(clock->pucEdgeFlags,
                                              clock->pucEdgeFlags + clock->ulNumCrossovers))
            << c;
    }
    EXPECT_EQ(chk_into.dEdgeDensity, chk_export.dEdgeDensity);
    EXPECT_EQ(chk_into.ePatChkResult, chk_export.ePatChkResult);

    // Refusals: one crossing, a NaN time, a run past 16 bits, no flags.
    Record one({1.0}), nan({0.0, std::nan(""), 2.0}), too_long({0.0, 40000.0}),
        no_flags({0.0, 1.0});
    no_flags.r.pucEdgeFlags = nullptr;
    for (Record* rec : {&one, &nan, &too_long, &no_flags}) {
        VelkCrossovers* clock = nullptr;
        VelkHandle ch = 0;
        // Guards the unsigned subtraction for a record with no crossings.
        const uint32_t last = rec->r.ulNumCrossovers > 0 ? rec->r.ulNumCrossovers - 1 : 0;
        const VelkStatus expected =
            Velk_CONVERT_CROSSOVER_TO_CLOCK(&rec->r, 0, last, 1.0, nullptr, &clock, &ch);
        EXPECT_NE(expected, Velk_SUCCESS);
        velk::ClockConversion conversion;
        // A refused plan reports the export's status and plans no edges.
        EXPECT_EQ(conversion.Plan(&rec->r, 1.0), expected);
        EXPECT_EQ(conversion.edges(), 0u);
    }
}

TEST_F(RunsAndClock, RunLengthEdgeCases) {
    // Rounding: 0.375 UI gives 1, 1.484375 gives 1, 1.5 gives 2.
    Record rec({0.0, 0.375, 1.859375, 3.359375});
    int16_t r[3] = {-1, -1, -1};
    // A non-null pointer means the caller's array is written in place and no block is allocated.
    int16_t* p = r;
    VelkHandle h = 99;
    ASSERT_EQ(VelkFIND_RUN_LENGTHS(&rec.r, 1.0, &p, &h), Velk_SUCCESS);
    EXPECT_EQ(h, 99);  // a caller's array: the handle is untouched
    EXPECT_EQ(std::vector<int>(r, r + 3), (std::vector<int>{1, 1, 2}));
    // Fewer than two crossovers: nothing with a caller's array, no block.
    for (uint32_t count : {0u, 1u}) {
        Record small({5.0});
        // Forces the count to 0 or 1 on a record with one stored time.
        small.r.ulNumCrossovers = count;
        int16_t one[1] = {-9};
        p = one;
        EXPECT_EQ(VelkFIND_RUN_LENGTHS(&small.r, 1.0, &p, &h), Velk_SUCCESS);
        EXPECT_EQ(one[0], -9);
        // Allocating: refused as too few crossings, not as a failed allocation.
        int16_t* none = nullptr;
        EXPECT_EQ(VelkFIND_RUN_LENGTHS(&small.r, 1.0, &none, &h), Velk_ERR_NOT_ENOUGH_UI);
        EXPECT_NE(std::string(Velk_Status_Message(Velk_ERR_NOT_ENOUGH_UI))
                      .find(count == 1 ? "holds 1 crossing, fewer than two"
                                       : "holds 0 crossings, fewer than two"),
                  std::string::npos)
            << Velk_Status_Message(Velk_ERR_NOT_ENOUGH_UI);
        EXPECT_EQ(none, nullptr);
    }
    // The longest 16-bit run, and one UI more.
    Record longest({0.0, 32767.0});
    p = r;
    ASSERT_EQ(VelkFIND_RUN_LENGTHS(&longest.r, 1.0, &p, &h), Velk_SUCCESS);
    EXPECT_EQ(r[0], 32767);
    // The second run is 32768 UI, one past int16_t; nothing is written, not even the first run of
    // 1, and no array is allocated.
    Record too_long({0.0, 1.0, 32769.0});
    r[0] = r[1] = -1;
    int16_t* fresh = nullptr;
    EXPECT_EQ(VelkFIND_RUN_LENGTHS(&too_long.r, 1.0, &p, &h), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(VelkFIND_RUN_LENGTHS(&too_long.r, 1.0, &fresh, &h), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(r[0], -1);
    EXPECT_EQ(fresh, nullptr);
}

TEST_F(RunsAndClock, IntervalsAndErrorsAreExact) {
    Record rec({1.0, 1.25, 2.0, 2.5, 4.0});
    uint32_t m = 0;
    double* iv = nullptr;
    VelkHandle h = 0;
    // Crossings 1..4: intervals 1.25 - 1.0, 2.0 - 1.25, 2.5 - 2.0, then 4.0 - 2.5, of which the
    // window gives 0.75, 0.5, 1.5.
    ASSERT_EQ(Velk_CONVERT_CROSSOVER_TO_INTERVAL(&rec.r, 1, 4, &m, &iv, &h), Velk_SUCCESS);
    held_.push_back(h);
    EXPECT_EQ(std::vector<double>(iv, iv + m), (std::vector<double>{0.75, 0.5, 1.5}));
    uint32_t ne = 0;
    double* err = nullptr;
    VelkHandle eh = 0;
    // Each interval from index 0 to 2 less 0.5: 0.25, 0.0, 1.0, exact binary fractions.
    ASSERT_EQ(Velk_FIND_INTERVAL_ERROR(iv, m, 0, 2, 0.5, &ne, &err, &eh), Velk_SUCCESS);
    held_.push_back(eh);
    EXPECT_EQ(std::vector<double>(err, err + ne), (std::vector<double>{0.25, 0.0, 1.0}));
    // Starting at index 1 drops the first error; the new handle is kept as well.
    ASSERT_EQ(Velk_FIND_INTERVAL_ERROR(iv, m, 1, 2, 0.5, &ne, &err, &eh), Velk_SUCCESS);
    held_.push_back(eh);
    EXPECT_EQ(std::vector<double>(err, err + ne), (std::vector<double>{0.0, 1.0}));
}

// Two-part entries at [k, k + 1): the window is the entries nearest to the
// first crossover (by their first part) and to the last (by their second).
TEST_F(RunsAndClock, TwoPartWindowTable) {
    std::vector<VelkTwoPartCrossover> e;
    // Entry k spans from k to k + 1 + 0.25k, so its interval is 1 + 0.25k, which the success cases
    // check.
    for (int k = 0; k < 10; ++k) e.push_back({double(k), double(k) + 1.0 + 0.25 * k, 0, 0, 0});
    struct Case {
        double t_start, t_end;
        VelkStatus status;
        uint32_t first, last;
    };
    const Case cases[] = {
        // Second parts 1, 2.25, 3.5, 4.75, 6, 7.25, 8.5, 9.75, 11, 12.25.
        {2.0, 6.0, Velk_SUCCESS, 2, 4},            // exact hits
        {2.25, 6.5, Velk_SUCCESS, 2, 4},           // steps back: 2 strictly nearer than 3
        {2.75, 7.0, Velk_SUCCESS, 3, 5},           // steps forward: 7.25 strictly nearer than 6
        {2.5, 6.625, Velk_SUCCESS, 3, 4},          // ties stay on the entries found
        {-5.0, 100.0, Velk_SUCCESS, 0, 9},         // beyond both ends
        {8.9, 9.5, Velk_ERR_PARAM_RANGE, 0, 0},    // last (7) before first (9)
        {2.0, 0.0, Velk_ERR_PARAM_INVALID, 0, 0},  // t[end] not above 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t_start);
        Record rec({c.t_start, c.t_end});
        rec.set_two_part(e);
        // Sentinel that a failing call must leave unchanged.
        uint32_t m = 77;
        double* iv = nullptr;
        VelkHandle h = 0;
        ASSERT_EQ(Velk_CONVERT_CROSSOVER_TO_INTERVAL(&rec.r, 0, 1, &m, &iv, &h), c.status);
        if (c.status != Velk_SUCCESS) {
            EXPECT_EQ(m, 77u);
            continue;
        }
        held_.push_back(h);
        ASSERT_EQ(m, c.last - c.first + 1);
        for (uint32_t i = 0; i < m; ++i) EXPECT_EQ(iv[i], 1.0 + 0.25 * (c.first + i));
    }
    Record empty({1.0, 2.0});
    empty.set_two_part(e);
    // Entries are present but their count is zero, which the call refuses.
    empty.r.ulTwoPartCount = 0;
    uint32_t m = 0;
    double* iv = nullptr;
    VelkHandle h = 0;
    EXPECT_EQ(Velk_CONVERT_CROSSOVER_TO_INTERVAL(&empty.r, 0, 1, &m, &iv, &h),
              Velk_ERR_PARAM_INVALID);
}

}  // namespace
