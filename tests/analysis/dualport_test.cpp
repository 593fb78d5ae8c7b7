// Forwarded-clock jitter: alignment, the data UI from the clock, the clock
// at the data rate, PLL tracking, the worst filter and delay case, refusals.
#include <cstring>
#include <string>
#include <vector>

#include "alloc_failures.hpp"
#include "dualport_fixture.hpp"

namespace {

using namespace dualport_test;

// A snapshot of a waveform's pointer, sample count and invalid counts, compared field by field
// through the defaulted equality.
struct Extent {
    float* data;
    uint32_t count, lead, trail;
    static Extent Of(const VelkWaveform& w) {
        return {w.pfData, w.ulNumSamples, w.ulLeadingInvalid, w.ulTrailingInvalid};
    }
    bool operator==(const Extent&) const = default;
};

// The skip comes from the start times. In "data later", 26 leading samples at 1 ps put the data 26
// ps in, which is 2.6 clock samples of 10 ps, and the clock skips 3. The skips and drops only move
// samples between the valid span and the invalid counts.
TEST_F(DualPortTest, AlignmentSkipsTheLaterStartAndTrimsTheLongerEnd) {
    struct Case {
        const char* name;
        double data_dt, clock_dt;
        uint32_t data_lead, clock_lead, data_count, clock_count;
        uint32_t data_skip, clock_skip, data_drop, clock_drop;
    };
    // One record starts 2.6 samples of the other later (3 skipped there);
    // the other is then 2.9 of its samples longer (2 dropped at its end).
    const Case cases[] = {
        {"data later", 1e-12, 10e-12, 26, 0, 1001, 106, 0, 3, 0, 2},
        {"clock later", 10e-12, 1e-12, 0, 26, 106, 1001, 3, 0, 2, 0},
        {"same start, data longer", 10e-12, 10e-12, 4, 4, 110, 100, 0, 0, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Five spare floats after each record back the trailing invalid count of 5 given to both
        // waveforms.
        std::vector<float> d(c.data_lead + c.data_count + 5), k(c.clock_lead + c.clock_count + 5);
        VelkWaveform data{c.data_count, c.data_dt, d.data() + c.data_lead, c.data_lead, 5};
        VelkWaveform clock{c.clock_count, c.clock_dt, k.data() + c.clock_lead, c.clock_lead, 5};
        ASSERT_EQ(velk::AlignRecords(&data, &clock), Velk_SUCCESS);
        EXPECT_EQ(data.pfData, d.data() + c.data_lead + c.data_skip);
        EXPECT_EQ(data.ulLeadingInvalid, c.data_lead + c.data_skip);
        EXPECT_EQ(data.ulNumSamples, c.data_count - c.data_skip - c.data_drop);
        EXPECT_EQ(data.ulTrailingInvalid, 5 + c.data_drop);
        EXPECT_EQ(clock.pfData, k.data() + c.clock_lead + c.clock_skip);
        EXPECT_EQ(clock.ulLeadingInvalid, c.clock_lead + c.clock_skip);
        EXPECT_EQ(clock.ulNumSamples, c.clock_count - c.clock_skip - c.clock_drop);
        EXPECT_EQ(clock.ulTrailingInvalid, 5 + c.clock_drop);
    }
    // No shared span: the clock ends before the data starts.
    std::vector<float> d(200), k(200);
    // The data starts at sample 100 (1000 ps), while the clock's 50 samples end at 500 ps, so no
    // span is shared.
    VelkWaveform data{100, 10e-12, d.data() + 100, 100, 0};
    VelkWaveform clock{50, 10e-12, k.data(), 0, 150};
    EXPECT_EQ(velk::AlignRecords(&data, &clock), Velk_ERR_NOT_ENOUGH_UI);
}

// With no jitter, every clock interval is two data UIs, so the minimum interval is 2u. The
// crossing count is one more than the interval count and must match the generator's clock edges to
// within one.
TEST_F(DualPortTest, DataUnitIntervalFromAnOffsetClockAndTheMultipliedClock) {
    // A clock edge every 2 data UIs, 300 ppm fast: U = UI / (1 + 3e-4).
    siggen::Capture cap = ClockCapture(4000, 0.0, 0.0, 2, 300.0);
    std::vector<VelkClockFilter> filters{Pll(4e6)};
    const VelkGenCompParams p = Params();
    VelkDualPortParams d = DualPort(filters, 2);
    VelkWaveform clock = Wave(cap.clock, kDt);
    VelkClockStats stats{};
    double u = 0.0;
    ASSERT_EQ(velk::MeasureDataUIFromClock(&clock, p, d, &stats, &u, nullptr, nullptr),
              Velk_SUCCESS);
    EXPECT_NEAR(u, kUi / (1 + 300e-6), 1e-9 * kUi);
    EXPECT_NEAR(stats.dMinClockInterval, 2 * kUi / (1 + 300e-6), 1e-15);
    const uint32_t crossings = stats.ulNumClockIntervals + 1;
    EXPECT_NEAR(double(crossings), double(cap.truth.clock_edge_times_s.size()), 1.0);

    for (int pll_output : {0, 1}) {
        SCOPED_TRACE(pll_output);
        // As a PLL output the crossings are kept as they are. Otherwise one edge is added between
        // each pair, so c crossings become 2(c - 1) + 1, e.g. 2000 become 3999.
        d.iClockIsPLLOutput = pll_output;
        VelkCrossovers* rec = nullptr;
        VelkHandle h = 0;
        ASSERT_EQ(Velk_DUAL_PORT_MULTIPLY_CLOCK(&clock, &p, &d, &rec, &h, &stats), Velk_SUCCESS);
        if (pll_output) {
            ASSERT_EQ(rec->ulNumCrossovers, crossings);
        } else {
            // One edge per data UI between the first and the last crossing.
            ASSERT_EQ(rec->ulNumCrossovers, 2 * (crossings - 1) + 1);
            // Every 97th interval is sampled and must equal the measured data UI to 1 fs.
            for (uint32_t i = 1; i < rec->ulNumCrossovers; i += 97)
                EXPECT_NEAR(rec->pdCrossoverTimes[i] - rec->pdCrossoverTimes[i - 1], u, 1e-15);
        }
        Free(h);
    }
}

TEST_F(DualPortTest, ClockIsFilteredOnceInPlace) {
    siggen::Capture cap = ClockCapture(2000, 5e-12, 20e6, 2);
    std::vector<float> once = cap.clock;
    VelkWaveform reference = Wave(once, kDt);
    // The reference is filtered exactly once; both paths must leave the clock byte-equal to it, so
    // filtering twice or not at all makes the memcmp fail.
    ASSERT_EQ(VelkStatus(VelkAPPLY_CLOCK_FILTER_TO_WAVEFORM(&reference, 5e9)), Velk_SUCCESS);
    std::vector<VelkClockFilter> filters{Pll(4e6)};
    VelkDualPortParams d = DualPort(filters, 2);
    d.iFilterClock = 1;
    const VelkGenCompParams p = Params();
    for (bool driver : {false, true}) {
        SCOPED_TRACE(driver ? "driver" : "multiplication");
        std::vector<float> k = cap.clock;
        VelkWaveform data = Wave(cap.diff, kDt), clock = Wave(k, kDt);
        VelkClockStats stats{};
        if (driver) {
            // Without eye settings the run ends in the eye step, after the
            // jitter step has read the clock.
            VelkCompData r{};
            // The status is not checked: the run is expected to stop in the eye step, and only the
            // clock samples it left behind are compared.
            Velk_DUAL_PORT_COMPLIANCE(&data, &clock, nullptr, p, d, &r, &stats, 0, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            ResetCompData(nullptr);
        } else {
            VelkCrossovers* rec = nullptr;
            VelkHandle h = 0;
            ASSERT_EQ(Velk_DUAL_PORT_MULTIPLY_CLOCK(&clock, &p, &d, &rec, &h, &stats),
                      Velk_SUCCESS);
            Free(h);
        }
        EXPECT_EQ(std::memcmp(k.data(), once.data(), once.size() * sizeof(float)), 0);
    }
}

TEST_F(DualPortTest, ClockKeepsItsExtentAndDataStaysTrimmed) {
    siggen::Capture cap = ClockCapture(3000, 0.0, 0.0, 2);
    std::vector<VelkClockFilter> filters{Pll(4e6)};
    const VelkDualPortParams d = DualPort(filters, 2);
    // The data record starts 37 samples later: the clock is aligned to it
    // during the call.
    VelkWaveform data{uint32_t(cap.diff.size() - 37), kDt, cap.diff.data() + 37, 37, 0};
    VelkWaveform clock = Wave(cap.clock, kDt);
    const Extent clock_before = Extent::Of(clock);
    const Extent data_before = Extent::Of(data);
    // A minimum of 1000000 UI can never be met, so the run fails after the alignment. The clock's
    // extent must still be restored and the data must stay as it was.
    for (uint32_t min_ui : {100u, 1000000u}) {  // success, then a failure after the alignment
        SCOPED_TRACE(min_ui);
        VelkGenCompParams p = Params();
        p.ulMinUIForOfficialTest = min_ui;
        FindTj run;
        const VelkStatus st = run.Run(&data, &clock, p, d);
        EXPECT_EQ(st, min_ui == 100u ? Velk_SUCCESS : Velk_ERR_NOT_ENOUGH_UI);
        EXPECT_EQ(Extent::Of(clock), clock_before);
        EXPECT_EQ(data.pfData, data_before.data);
        EXPECT_EQ(data.ulNumSamples, data_before.count);  // equal spans after the skip
        if (st == Velk_SUCCESS) {
            EXPECT_EQ(run.results.iWorstClockFilter, 0);
            EXPECT_EQ(run.results.iWorstClockDelay, 0);
            EXPECT_EQ(run.results.dMeanUI, run.stats.dMeanClockUI);
            EXPECT_GT(run.results.ulNumDataIntervals, 2900u);
        }
        run.Release();
        ResetCompData(nullptr);
    }
    // Data longer than the clock: the data keeps the shared span only.
    VelkWaveform short_clock{uint32_t(cap.clock.size() - 500), kDt, cap.clock.data(), 0, 500};
    VelkWaveform full_data = Wave(cap.diff, kDt);
    FindTj run;
    ASSERT_EQ(run.Run(&full_data, &short_clock, Params(), d), Velk_SUCCESS);
    EXPECT_EQ(full_data.ulNumSamples, cap.diff.size() - 500);
    EXPECT_EQ(full_data.ulTrailingInvalid, 500u);
    EXPECT_EQ(short_clock.ulNumSamples, cap.clock.size() - 500);
}

TEST_F(DualPortTest, PllTracksTheSharedJitter) {
    const double a = 20e-12;
    struct Case {
        double f;
        double residual;  // |1 - H| at f for f3 = 4 MHz, damping 0.707
    };
    // The expected peak-to-peak is 2a|1 - H|: 40 ps x 0.256, or about 10.2 ps, at 1 MHz, and
    // nearly the full 40 ps at 20 MHz, with a 10 % tolerance.
    for (const Case c : {Case{1e6, 0.256}, Case{4e6, 0.973}, Case{20e6, 1.0}}) {
        SCOPED_TRACE(c.f);
        EXPECT_NEAR(PllResidual(c.f, 4e6, 0.707), c.residual, 0.002);
        siggen::Capture cap = ClockCapture(20000, a, c.f, 2);
        std::vector<VelkClockFilter> filters{Pll(4e6, 0.707)};
        VelkWaveform data = Wave(cap.diff, kDt), clock = Wave(cap.clock, kDt);
        FindTj run;
        ASSERT_EQ(run.Run(&data, &clock, Params(), DualPort(filters, 2)), Velk_SUCCESS);
        EXPECT_NEAR(run.results.dMaxPeakPeakJitter, 2 * a * c.residual, 0.1 * 2 * a * c.residual);
    }
    // The clock as a PLL output: its crossings are compared as they are.
    siggen::Capture cap = ClockCapture(20000, a, 1e6, 1);
    std::vector<VelkClockFilter> filters{Pll(4e6, 0.707)};
    VelkDualPortParams d = DualPort(filters, 1);
    d.iClockIsPLLOutput = 1;
    VelkWaveform data = Wave(cap.diff, kDt), clock = Wave(cap.clock, kDt);
    FindTj run;
    ASSERT_EQ(run.Run(&data, &clock, Params(), d), Velk_SUCCESS);
    EXPECT_LT(run.results.dMaxPeakPeakJitter, 0.02 * a);
}

TEST_F(DualPortTest, WorstFilterAndDelayCase) {
    const double a = 20e-12, f = 200e6;
    const int D = 2;
    // The clock runs D UI ahead in pattern: its edge j carries the jitter of
    // data edge j + D. Case 0 compares edges D apart, case +D 2D apart, case
    // -D the same edges.
    siggen::Capture cap = ClockCapture(6000, a, f, 1, 0.0, siggen::PatternKind::clock, -D * kUi);
    std::vector<VelkClockFilter> one{Pll(4e6)};
    VelkDualPortParams d = DualPort(one, 1);
    d.iClockIsPLLOutput = 1;

    {  // One filter, no delay: one separation.
        Separations seen;
        VelkWaveform data = Wave(cap.diff, kDt), clock = Wave(cap.clock, kDt);
        FindTj run;
        ASSERT_EQ(run.Run(&data, &clock, Params(), d), Velk_SUCCESS);
        EXPECT_EQ(Separations::peak_peak.size(), 1u);
        EXPECT_EQ(run.results.iWorstClockFilter, 0);
        EXPECT_EQ(run.results.iWorstClockDelay, 0);
        run.Release();
        ResetCompData(nullptr);
    }
    {  // Three alignments against their closed forms; the largest is reported.
        Separations seen;
        d.iMaxDelayIntervals = D;
        VelkWaveform data = Wave(cap.diff, kDt), clock = Wave(cap.clock, kDt);
        FindTj run;
        ASSERT_EQ(run.Run(&data, &clock, Params(), d), Velk_SUCCESS);
        ASSERT_EQ(Separations::peak_peak.size(), 3u);
        // A sine of amplitude a, differenced over edges k UI apart, has a peak-to-peak of 4a
        // sin(wk/2), with w = 2pi x 200 MHz x 200 ps, about 0.251 rad. D apart gives about 19.9
        // ps, 2D apart about 38.5 ps, and the same edges 0, so delay +D is the worst.
        const double w = 2 * M_PI * f * kUi;
        const double expected[3] = {4 * a * std::sin(w * D / 2), 4 * a * std::sin(w * D), 0.0};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(Separations::peak_peak[i], expected[i], 0.03 * 4 * a) << "case " << i;
        EXPECT_EQ(run.results.iWorstClockDelay, D);
        run.Release();
        ResetCompData(nullptr);
    }
    {  // Two identical filters: the first stays.
        Separations seen;
        // Equal filters give equal results, so the tie must keep index 0 rather than the later
        // entry.
        std::vector<VelkClockFilter> two{Pll(4e6), Pll(4e6)};
        VelkDualPortParams d2 = DualPort(two, 1);
        VelkWaveform data = Wave(cap.diff, kDt), clock = Wave(cap.clock, kDt);
        FindTj run;
        ASSERT_EQ(run.Run(&data, &clock, Params(), d2), Velk_SUCCESS);
        EXPECT_EQ(Separations::peak_peak.size(), 2u);
        EXPECT_EQ(run.results.iWorstClockFilter, 0);
        run.Release();
        ResetCompData(nullptr);
    }
}

// Copies of a delivered PDF set's values.
std::vector<double> PdfValues(const VelkJitterPdf& pdf) {
    return std::vector<double>(pdf.pdPdf, pdf.pdPdf + pdf.ulNumPdfBins);
}

// Against 1 MHz shared jitter the 0.5 MHz PLL leaves more residual than the 8 MHz one, so it stays
// the worst filter. Adding the second filter must leave the delivered PDF, its axis and the total
// jitter identical to the run with that filter alone.
TEST_F(DualPortTest, DeliveredSetsDescribeTheReportedFilter) {
    // Shared jitter at 1 MHz: the narrower PLL tracks less of it.
    siggen::Capture cap = ClockCapture(20000, 20e-12, 1e6, 2);
    std::vector<double> alone, both;
    VelkJitterPdf alone_pdf{}, both_pdf{};
    double alone_tj = 0.0;
    for (bool second : {false, true}) {
        std::vector<VelkClockFilter> filters{Pll(0.5e6)};
        if (second) filters.push_back(Pll(8e6));
        std::vector<float> d = cap.diff, k = cap.clock;
        VelkWaveform data = Wave(d, kDt), clock = Wave(k, kDt);
        FindTj run;
        ASSERT_EQ(run.Run(&data, &clock, Params(), DualPort(filters, 2)), Velk_SUCCESS);
        EXPECT_EQ(run.results.iWorstClockFilter, 0);
        ASSERT_NE(run.results.sJitterPdf.pdPdf, nullptr);
        (second ? both : alone) = PdfValues(run.results.sJitterPdf);
        (second ? both_pdf : alone_pdf) = run.results.sJitterPdf;
        if (second)
            EXPECT_EQ(run.results.dTjAtBER, alone_tj);
        else
            alone_tj = run.results.dTjAtBER;
        run.Release();
        ResetCompData(nullptr);
    }
    EXPECT_EQ(both_pdf.dPdfStart, alone_pdf.dPdfStart);
    EXPECT_EQ(both_pdf.dPdfBinWidth, alone_pdf.dPdfBinWidth);
    ASSERT_EQ(both.size(), alone.size());
    EXPECT_EQ(std::memcmp(both.data(), alone.data(), both.size() * sizeof(double)), 0);
}

TEST_F(DualPortTest, RefusalsLeaveTheResultsAlone) {
    siggen::Capture cap = ClockCapture(2000, 0.0, 0.0, 2);
    std::vector<VelkClockFilter> filters{Pll(4e6)};
    VelkWaveform data = Wave(cap.diff, kDt), clock = Wave(cap.clock, kDt);
    struct Case {
        const char* name;
        VelkStatus expected;
        void (*edit)(VelkGenCompParams&, VelkDualPortParams&, bool& null_clock, bool& null_stats);
    };
    const Case cases[] = {
        {"no filters", Velk_ERR_PARAM_INVALID,
         [](VelkGenCompParams&, VelkDualPortParams& d, bool&, bool&) {
             d.ulNumClockFiltersToApply = 0;
         }},
        {"negative delay", Velk_ERR_PARAM_RANGE,
         [](VelkGenCompParams&, VelkDualPortParams& d, bool&, bool&) {
             d.iMaxDelayIntervals = -1;
         }},
        {"zero target UI", Velk_ERR_PARAM_RANGE,
         [](VelkGenCompParams& p, VelkDualPortParams&, bool&, bool&) { p.dTargetUI = 0.0; }},
        {"clock UI not finite", Velk_ERR_PARAM_RANGE,
         [](VelkGenCompParams&, VelkDualPortParams& d, bool&, bool&) {
             d.dTargetClockUnitInterval = INFINITY;
         }},
        {"null clock", Velk_ERR_PARAM_INVALID,
         [](VelkGenCompParams&, VelkDualPortParams&, bool& c, bool&) { c = true; }},
        {"null statistics", Velk_ERR_PARAM_INVALID,
         [](VelkGenCompParams&, VelkDualPortParams&, bool&, bool& s) { s = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VelkGenCompParams p = Params();
        VelkDualPortParams d = DualPort(filters, 2);
        bool null_clock = false, null_stats = false;
        c.edit(p, d, null_clock, null_stats);
        // The record is filled with 0x5A and must come back byte-identical after each refusal. The
        // base pointer is cleared so the record holds no garbage pointer.
        VelkCompData r;
        std::memset(&r, 0x5A, sizeof r);
        r.psBaseCompData = nullptr;
        VelkCompData before;
        std::memcpy(&before, &r, sizeof r);
        VelkClockStats stats{};
        VelkCrossovers *xo = nullptr, *dc = nullptr;
        VelkHandle hx = 0, hd = 0, ht = 0;
        double* tj = nullptr;
        uint32_t n = 0;
        EXPECT_EQ(
            Velk_DUAL_PORT_FIND_TJ(&data, null_clock ? nullptr : &clock, &p, &d, 5e9, &xo, &hx, &dc,
                                   &hd, &tj, &ht, &n, &r, null_stats ? nullptr : &stats),
            c.expected);
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
        // The multiplication step refuses only a null clock or null statistics: without filters it
        // still succeeds, and then its handle is freed.
        if (c.expected == Velk_ERR_PARAM_INVALID) {
            VelkCrossovers* rec = nullptr;
            VelkHandle h = 0;
            EXPECT_EQ(Velk_DUAL_PORT_MULTIPLY_CLOCK(null_clock ? nullptr : &clock, &p, &d, &rec, &h,
                                                    null_stats ? nullptr : &stats),
                      null_clock || null_stats ? Velk_ERR_PARAM_INVALID : Velk_SUCCESS);
            if (h != 0) Free(h);
        }
    }
    // Too few compared intervals once the trim is taken.
    VelkGenCompParams p = Params();
    // A trim of 0.5 leaves too few compared intervals and is refused as a UI shortfall rather than
    // a range error.
    p.dPointsToTrimPercent = 0.5;
    FindTj run;
    EXPECT_EQ(run.Run(&data, &clock, p, DualPort(filters, 2)), Velk_ERR_NOT_ENOUGH_UI);
    run.Release();
    ResetCompData(nullptr);
    // A trim or a delay that no interval count holds, named in the refusal.
    const struct {
        double trim;
        int32_t delay;
        const char* named;
    } counts[] = {{std::nan(""), 0, "dPointsToTrimPercent nan"},
                  {-0.1, 0, "dPointsToTrimPercent -0.1"},
                  {1e300, 0, "dPointsToTrimPercent 1e+300"},
                  {0.05, -1, "iMaxDelayIntervals -1"}};
    // Each bad trim or delay must be refused with a message that names the parameter and its value
    // as printed, e.g. 1e300 appears as 1e+300.
    for (const auto& c : counts) {
        p.dPointsToTrimPercent = c.trim;
        VelkDualPortParams d = DualPort(filters, 2);
        d.iMaxDelayIntervals = c.delay;
        FindTj bad;
        const VelkStatus st = bad.Run(&data, &clock, p, d);
        EXPECT_EQ(st, Velk_ERR_PARAM_RANGE) << c.named;
        EXPECT_NE(std::string(Velk_Status_Message(st)).find(c.named), std::string::npos)
            << Velk_Status_Message(st);
        bad.Release();
        ResetCompData(nullptr);
    }
    // No shared span.
    VelkWaveform late{data.ulNumSamples - 3000, kDt, data.pfData + 3000, 3000, 0};
    VelkWaveform early{2000, kDt, clock.pfData, 0, clock.ulNumSamples - 2000};
    FindTj none;
    EXPECT_EQ(none.Run(&late, &early, Params(), DualPort(filters, 2)), Velk_ERR_NOT_ENOUGH_UI);
}

TEST_F(DualPortTest, EveryAllocationFailureIsReleased) {
    siggen::Capture cap = ClockCapture(3000, 5e-12, 20e6, 2);
    std::vector<VelkClockFilter> filters{Pll(4e6), Pll(8e6)};
    VelkDualPortParams d = DualPort(filters, 2);
    d.iMaxDelayIntervals = 1;
    const VelkGenCompParams p = Params();
    const int calls = ExpectAllocationFailuresReleased(
        [&] {
            // Each attempt works on fresh copies of the samples and fresh records, so it starts
            // from the same input whatever an earlier failed attempt left behind.
            std::vector<float> dd = cap.diff, kk = cap.clock;
            VelkWaveform data = Wave(dd, kDt), clock = Wave(kk, kDt);
            FindTj run;
            const VelkStatus st = run.Run(&data, &clock, p, d);
            run.Release();
            ResetCompData(nullptr);
            return st;
        },
        0);
    // More than ten allocation points must have been exercised.
    EXPECT_GT(calls, 10);
    ExpectAllocationFailuresReleased(
        [&] {
            std::vector<float> kk = cap.clock;
            VelkWaveform clock = Wave(kk, kDt);
            VelkClockStats stats{};
            VelkCrossovers* rec = nullptr;
            VelkHandle h = 0;
            // Only a nonzero handle is freed, since a failed call may leave none.
            const VelkStatus st = Velk_DUAL_PORT_MULTIPLY_CLOCK(&clock, &p, &d, &rec, &h, &stats);
            if (h != 0) Velk_HANDLE_FREE(h);
            return st;
        },
        0);
}

}  // namespace
