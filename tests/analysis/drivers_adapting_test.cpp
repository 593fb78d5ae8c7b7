// The adapting orders on the driver roads against the generator's truth:
// taps and unit interval converge on the channel and the rate, the recovered
// clock finds the bit boundaries wherever the capture starts, and the
// windowed loop tracks slow sinusoidal jitter and passes fast jitter.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "drivers/steps.h"
#include "drivers_fixture.hpp"

namespace {

constexpr double kH0 = 0.4, kH1 = 0.1;

class AdaptingDriver : public DriverTest {
  protected:
    static siggen::NrzConfig PostCursor(std::size_t bits) {
        siggen::NrzConfig c = Nrz(bits);
        c.pulse.main_v = kH0;
        c.pulse.post_v = {kH1};
        return c;
    }
    // Taps and Vref in steps of 2^-10 and 2^-9 per block, so that a few
    // hundred blocks settle them.
    void Adapting(VelkDFEFilterParams* dfe, int order) {
        *dfe = DfeRecord();
        AdaptingOrder(dfe, order, 200);
        params.iDFEProportionalBits = 0;
        params.iVrefProportionalBits = 0;
    }
    // Order 2 on the windowed (SSC) road.
    void Windowed(VelkDFEFilterParams* dfe) {
        params = BaseParams();
        Adapting(dfe, 2);
        params.iSSCMode = 1;
    }
    // The whole driver on the windowed road; the results are cleared.
    VelkStatus WindowedRun(VelkWaveform* w) {
        VelkDFEFilterParams dfe{};
        Windowed(&dfe);
        const VelkStatus st = TdCdr(w);
        ResetCompData(nullptr);
        return st;
    }
};

// Decisions of the integrating DFE along the recovered clock, each against
// the transmitted bit at its window's centre; the count of mismatches.
int WrongDecisions(const VelkWaveform& eq, const VelkCrossovers& clock, const siggen::Truth& truth,
                   double first_edge, int* decided) {
    const double dt = eq.dSampleInterval;
    int wrong = 0;
    *decided = 0;
    for (uint32_t i = 0; i + 1 < clock.ulNumCrossovers; ++i) {
        const double a = clock.pdCrossoverTimes[i], b = clock.pdCrossoverTimes[i + 1];
        const double lo = std::ceil(a / dt),
                     hi = std::min(std::floor(b / dt), eq.ulNumSamples - 1.0);
        if (hi < lo + 2) continue;
        double sum = 0.0;
        for (double k = lo + 1; k < hi; ++k) sum += eq.pfData[size_t(k)];
        const double bit = std::floor((0.5 * (a + b) - first_edge) / truth.ui_s);
        if (bit < 1 || bit >= double(truth.bit_levels_v.size())) continue;
        ++*decided;
        if ((sum >= 0.0) != (truth.bit_levels_v[size_t(bit)] > 0.0)) ++wrong;
    }
    return wrong;
}

// The plain adaptation's sampling position places the recovered clock on
// the bit boundaries: moving the capture's first edge by 0.37 UI leaves
// every DFE decision right and the timing margins within 2 % of a UI.
// Band-limited edges give the eye one widest column for the phase detector
// (a flat-topped eye of linear ramps ties, and the first column wins).
TEST_F(AdaptingDriver, FirstEdgeMovedByAFractionOfAUi) {
    VelkDFEFilterParams dfe{};
    VelkCompData runs[2][2]{};  // [shifted][order - 2]
    for (int shifted = 0; shifted < 2; ++shifted) {
        siggen::NrzConfig c = PostCursor(8000);
        c.edge.shape = siggen::EdgeShape::smooth;
        c.first_edge_s = (0.5 + 0.37 * shifted) * kUi;
        const siggen::Capture cap = siggen::generate_nrz(c);
        DriverWave w(cap.diff, kDt);
        for (int order : {2, 3}) {
            params = BaseParams();
            Adapting(&dfe, order);
            {
                VelkGenCompParams copy = params;
                VelkCompData r{};
                velk::RunState run;
                ASSERT_EQ(velk::ConditionWaveformsTDCDR(&w.record, nullptr, &copy, &r, &run),
                          Velk_SUCCESS);
                int decided = 0;
                EXPECT_EQ(WrongDecisions(*run.work.w, *run.recovered, cap.truth, c.first_edge_s,
                                         &decided),
                          0)
                    << "shift " << shifted << " order " << order;
                EXPECT_GT(decided, 7900);
                // The first clock edge lies on a bit boundary (within the ramp's
                // ISI shift), not at the capture's arbitrary start.
                const double boundary = c.first_edge_s / kUi;
                EXPECT_NEAR(
                    std::remainder(run.recovered->pdCrossoverTimes[0] / kUi - boundary, 1.0), 0.0,
                    0.1)
                    << "shift " << shifted << " order " << order;
                velk::ReleaseDfeRecord(copy);
            }
            ResetCompData(nullptr);
            Adapting(&dfe, order);
            const VelkStatus st = TdCdr(&w.record);
            ASSERT_EQ(st, Velk_SUCCESS) << Velk_Status_Message(st);
            runs[shifted][order - 2] = results;
            ResetCompData(nullptr);
        }
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(runs[1][k].fTMarginLeftBER, runs[0][k].fTMarginLeftBER, 0.02 * kUi) << k;
        EXPECT_NEAR(runs[1][k].fTMarginRightBER, runs[0][k].fTMarginRightBER, 0.02 * kUi) << k;
        // Post-cursor ISI and RJ leave most of the UI open.
        EXPECT_GT(runs[0][k].fTMarginLeftBER, 0.3 * kUi) << k;
        EXPECT_GT(runs[0][k].fTMarginRightBER, 0.3 * kUi) << k;
    }
}

// The windowed road's proportional-integral loop updates once per 32 UI
// (312.5 MHz) with kp = 100 / 2^9 and ki = 100 / 2^10 columns per column:
// a natural frequency of sqrt(ki) x 312.5 MHz / 2 pi, about 15 MHz.
// Sinusoidal jitter 15 times below it is followed by the recovered clock and
// leaves the phase jitter (residual (f / fn)^2 of it); 6.5 times above it
// stays whole. The plain road's clock is ideal and tracks nothing.
TEST_F(AdaptingDriver, SinusoidalJitterTrackedInsideTheLoopBandwidth) {
    const double amplitude = 0.1 * kUi;
    const auto phase_pp = [&](double f, int ssc) {
        siggen::NrzConfig c = Nrz(12000);
        c.edge.shape = siggen::EdgeShape::smooth;
        c.jitter.pj_amp_s = f > 0.0 ? amplitude : 0.0;
        c.jitter.pj_freq_hz = f;
        const siggen::Capture cap = siggen::generate_nrz(c);
        DriverWave w(cap.diff, kDt);
        VelkDFEFilterParams dfe{};
        params = BaseParams();
        Adapting(&dfe, 2);
        params.iSSCMode = ssc;
        const VelkStatus st = TdCdr(&w.record);
        EXPECT_EQ(st, Velk_SUCCESS) << f << " " << Velk_Status_Message(st);
        const double pp = results.dPhaseJitterPeakPeak;
        ResetCompData(nullptr);
        return pp;
    };
    // RJ tails and the clock's column steps, without any SJ.
    const double floor = phase_pp(0.0, 1);
    EXPECT_LT(floor, 0.15 * kUi);
    EXPECT_LT(phase_pp(1e6, 1), floor + 0.1 * 2 * amplitude);
    EXPECT_NEAR(phase_pp(100e6, 1), floor + 2 * amplitude, 0.2 * 2 * amplitude);
    EXPECT_NEAR(phase_pp(1e6, 0), 2 * amplitude, 0.2 * 2 * amplitude);
}

// Other orders adapt nothing on the time-domain-CDR road: the taps are the
// record's, as the program filled them, and the clock is laid from the
// data's crossings at the data's rate, not at a unit interval 20 ppm off it.
TEST_F(AdaptingDriver, OtherOrdersRunNoAdaptation) {
    const siggen::Capture cap = siggen::generate_nrz(PostCursor(4000));
    DriverWave w(cap.diff, kDt);
    for (int order : {0, 1, 4}) {
        VelkDFEFilterParams dfe{};
        params = BaseParams();
        Adapting(&dfe, order);
        const double filled = kUi * (1.0 + 2e-5);
        dfe.dUnitInterval = filled;
        dfe.afDFETapValues[0] = 0.0625f;
        ASSERT_EQ(TdCdr(&w.record), Velk_SUCCESS) << order;
        EXPECT_NEAR(dfe.dUnitInterval, kUi, 2e-6 * kUi) << order;
        EXPECT_EQ(dfe.afDFETapValues[0], 0.0625f) << order;
        EXPECT_EQ(results.fRecoveredCDRUI, 0.0f) << order;
        EXPECT_EQ(results.dMeanUI, dfe.dUnitInterval) << order;
        ResetCompData(nullptr);
    }
}

// Orders 2 and 3 converge on both roads: the adapted tap settles on the
// channel's post-cursor and the unit interval on the capture's bit rate.
// Taps move one step of 2^-10 per block once Vref (steps of 2^-9) has
// reached h0, so 600 blocks settle them; the kept tap is the mean of the
// last 10 %, within a few steps of h1.
TEST_F(AdaptingDriver, AdaptingOrdersConvergeOnTheChannelAndTheRate) {
    siggen::NrzConfig c = PostCursor(20000);
    c.jitter.freq_offset_ppm = 300.0;
    const double ui = kUi / (1.0 + 300e-6);
    const siggen::Capture cap = siggen::generate_nrz(c);
    DriverWave w(cap.diff, kDt);
    for (int order : {2, 3}) {
        for (bool td_cdr : {false, true}) {
            VelkDFEFilterParams dfe{};
            params = BaseParams();
            Adapting(&dfe, order);
            params.iUseIdealUnitIntervalInCDR = 0;
            params.iCDRIterations = 600;
            const VelkStatus st = td_cdr ? TdCdr(&w.record) : General(&w.record);
            ASSERT_EQ(st, Velk_SUCCESS) << order << " " << td_cdr << " " << Velk_Status_Message(st);
            EXPECT_NEAR(dfe.afDFETapValues[0], kH1, 4 * std::ldexp(1.0, -10)) << order << td_cdr;
            EXPECT_NEAR(results.fRecoveredCDRUI, ui, 1e-6 * ui) << order << td_cdr;
            // The time-domain-CDR road reports the recovered UI; the general
            // road's mean interval errs by its end edges' jitter (post-cursor
            // DDJ about 0.12 UI) over 20000 UI.
            EXPECT_NEAR(results.dMeanUI, ui, (td_cdr ? 1e-6 : 0.2 / 20000) * ui) << order << td_cdr;
            EXPECT_EQ(results.iDFEApplied, 1);
            ResetCompData(nullptr);
        }
    }
}

// Spread-spectrum clocking on the windowed road. Order 3's loop keeps its
// position within 1 to 100 columns, so a spread whose phase wanders across
// a UI makes it wrap; the SSC clock takes each change of position as the
// nearest one modulo a UI, so a wrap is a step, not a slip of one UI.
// Sinusoidal SSC of 300 ppm at 500 kHz leaves, around the mean rate,
// +-150 ppm: a phase excursion of 150e-6 / (2 pi 500 kHz) = 0.48 UI either
// way, across the wrap. Order 2's loop follows it to within a column or two
// of the eye's centre: its Tj stays within 2 % of a UI of the RJ's own
// (14.07 x 0.3 ps); taking the widest column of a rounded top as the centre
// read 9.4 ps, where that is 6.2. Order 3's bang-bang loop steps
// 100 / 2^(6 + 1) = 0.78 column a block, above the spread's 0.48 column a
// block, so it follows without a slip. At 5000 ppm (8 columns a block) order 3
// cannot follow at all, its clock slips against the data, and the run says
// so with the clock-recovery status instead of a Tj of several UI.
TEST_F(AdaptingDriver, SscClockFollowsItsPositionAcrossAWrapOrRefuses) {
    const auto capture = [&](double ppm) {
        siggen::NrzConfig c = Nrz(40000);
        c.edge.shape = siggen::EdgeShape::smooth;
        c.jitter.ssc_shape = siggen::SscShape::sinusoidal;
        c.jitter.ssc_ppm = ppm;
        c.jitter.ssc_freq_hz = 500e3;
        return siggen::generate_nrz(c);
    };
    const auto run = [&](DriverWave& w, int order, bool td_cdr, double* tj) {
        VelkDFEFilterParams dfe{};
        params = BaseParams();
        Adapting(&dfe, order);
        params.iSSCMode = 1;
        params.iUseIdealUnitIntervalInCDR = 0;
        if (order == 3) params.iPhaseDetectorProportionalBits = 1;
        const VelkStatus st = td_cdr ? TdCdr(&w.record) : General(&w.record);
        *tj = results.dTjAtBER;
        ResetCompData(nullptr);
        return st;
    };
    const siggen::Capture mild = capture(300.0);
    // The truth: the edges' phase around the mean rate spans most of a UI.
    const siggen::Truth& t = mild.truth;
    const double span_ui = double(t.edge_ui.back() - t.edge_ui.front());
    const double mean_ui = (t.edge_times_s.back() - t.edge_times_s.front()) / span_ui;
    double lo = 0.0, hi = 0.0;
    for (size_t j = 0; j < t.edge_times_s.size(); ++j) {
        const double phase =
            (t.edge_times_s[j] - t.edge_times_s[0]) / mean_ui - double(t.edge_ui[j] - t.edge_ui[0]);
        lo = std::min(lo, phase);
        hi = std::max(hi, phase);
    }
    EXPECT_GT(hi - lo, 0.9);
    DriverWave w(mild.diff, kDt);
    for (bool td_cdr : {false, true}) {
        double tj2 = 0.0, tj3 = 0.0;
        ASSERT_EQ(run(w, 2, td_cdr, &tj2), Velk_SUCCESS) << td_cdr;
        const VelkStatus st = run(w, 3, td_cdr, &tj3);
        ASSERT_EQ(st, Velk_SUCCESS) << td_cdr << " " << Velk_Status_Message(st);
        EXPECT_LT(tj2, 2.0 * 7.03 * 0.3e-12 + 0.02 * kUi) << td_cdr;
        // Well inside the UI: RJ of 0.3 ps and the bang-bang loop's lag.
        EXPECT_LT(tj3, 0.2 * kUi) << td_cdr;
    }

    const siggen::Capture steep = capture(5000.0);
    w.Set(steep.diff, kDt);
    for (bool td_cdr : {false, true}) {
        double tj = 0.0;
        ASSERT_EQ(run(w, 2, td_cdr, &tj), Velk_SUCCESS) << td_cdr;
        EXPECT_LT(tj, 0.2 * kUi) << td_cdr;
        const VelkStatus st = run(w, 3, td_cdr, &tj);
        EXPECT_EQ(st, Velk_ERR_CLOCK_RECOVERY) << td_cdr << " Tj " << tj;
        EXPECT_NE(std::string(Velk_Status_Message(st)).find("slipped"), std::string::npos)
            << Velk_Status_Message(st);
    }
}

}  // namespace
// Sinusoidal jitter at 200 MHz lies above half the windowed loop's 32-UI
// update rate: the loop cannot follow it, but the run completes. The last
// windows of the record are never adapted (a window would pass its end);
// the recovered clock holds the last position there at the recovered
// period, finite and increasing to the end, instead of reading positions
// nobody wrote.
TEST_F(AdaptingDriver, JitterAboveTheLoopUpdateRateKeepsTheClockWhole) {
    siggen::NrzConfig c = Nrz(12000);
    c.jitter.pj_amp_s = 0.05 * kUi;
    c.jitter.pj_freq_hz = 200e6;
    for (auto shape : {siggen::EdgeShape::smooth, siggen::EdgeShape::linear}) {
        c.edge.shape = shape;
        const siggen::Capture cap = siggen::generate_nrz(c);
        DriverWave w(cap.diff, kDt);
        VelkDFEFilterParams dfe{};
        Windowed(&dfe);
        {
            VelkGenCompParams copy = params;
            VelkCompData r{};
            velk::RunState run;
            ASSERT_EQ(velk::ConditionWaveformsTDCDR(&w.record, nullptr, &copy, &r, &run),
                      Velk_SUCCESS);
            const VelkCrossovers& clock = *run.recovered;
            const double ui = copy.psDFEFilterParams->dUnitInterval;
            const double end = w.record.ulNumSamples * kDt;
            ASSERT_GT(clock.ulNumCrossovers, 11900u);
            const double* t = clock.pdCrossoverTimes;
            for (uint32_t i = 0; i + 1 < clock.ulNumCrossovers; ++i)
                ASSERT_TRUE(t[i] > 0.0 && t[i] < t[i + 1] && t[i + 1] < end) << i;
            // Five windows before the end: no window ran there.
            for (uint32_t i = clock.ulNumCrossovers - 160; i + 1 < clock.ulNumCrossovers; ++i)
                EXPECT_NEAR(t[i + 1] - t[i], ui, 1e-9 * ui) << i;
            velk::ReleaseDfeRecord(copy);
        }
        ResetCompData(nullptr);
        const VelkStatus st = WindowedRun(&w.record);
        EXPECT_EQ(st, Velk_SUCCESS) << Velk_Status_Message(st);
    }
}

// Straight ramps without a band limit leave the eye's top flat: tens of
// columns open alike but for the upsampler's ripple. The windowed loop
// once took the first of them (and then the widest of the ripple), an
// error of up to 49 columns, and walked out of its window on a clean
// capture (the clock-recovery status). It takes the middle of the flat top
// and locks, as on band-limited edges.
TEST_F(AdaptingDriver, FlatEyeTopKeepsTheWindowedClock) {
    for (auto shape : {siggen::EdgeShape::linear, siggen::EdgeShape::smooth}) {
        SCOPED_TRACE(shape == siggen::EdgeShape::linear ? "linear" : "smooth");
        siggen::NrzConfig c = Nrz(12000);
        c.edge.shape = shape;
        const siggen::Capture cap = siggen::generate_nrz(c);
        DriverWave w(cap.diff, kDt);
        VelkDFEFilterParams dfe{};
        Windowed(&dfe);
        const VelkStatus st = TdCdr(&w.record);
        EXPECT_EQ(st, Velk_SUCCESS) << Velk_Status_Message(st);
        // The RJ's own Tj (14.07 x 0.3 ps) and the loop's wander of a few
        // columns, under a tenth of a UI; a lost clock reads none.
        EXPECT_LT(results.dTjAtBER, 2.0 * 7.03 * 0.3e-12 + 0.1 * kUi);
        ResetCompData(nullptr);
    }
}

// Against the recovered clock every data edge carries the loop's sampling
// phase, a constant that is no jitter. Without a jitter filter (a brick wall
// at 0 Hz passes everything) the time-domain-CDR road's figures are those of
// the general road, whose ideal clock is fitted to the data: the plain
// loop's clock is ideal too, so both see the same edges against the same
// rate and their RJ agrees within 1 % (the clock's unit interval against the
// fitted one, over 8000 UI). TJ adds the dual-Dirac fit's DJ, which the two
// roads' equalised edges (the integrating DFE against the general road's)
// move by a few ps: within a quarter. The filtered jitter handed out is
// centred, and the random part's RMS lies within half its range. The first
// edge is moved by 0.37 UI, so that the sampling phase is far from the
// capture's grid.
TEST_F(AdaptingDriver, SamplingPhaseOfTheRecoveredClockIsNoJitter) {
    siggen::NrzConfig c = PostCursor(8000);
    c.edge.shape = siggen::EdgeShape::smooth;
    c.first_edge_s = 0.87 * kUi;
    const siggen::Capture cap = siggen::generate_nrz(c);
    DriverWave w(cap.diff, kDt);
    for (int order : {2, 3}) {
        VelkDFEFilterParams dfe{};
        params = BaseParams();
        params.eFilterOrder = BRICK_WALL;
        params.sFilterParams.dFc = 0.0;
        Adapting(&dfe, order);
        const VelkGenCompParams settings = params;
        ASSERT_EQ(General(&w.record), Velk_SUCCESS) << order;
        const VelkCompData general = results;
        ResetCompData(nullptr);

        params = settings;
        if (eye_handle != 0) Free(std::exchange(eye_handle, 0));
        uint32_t n = 0;
        double* filtered = nullptr;
        VelkHandle filtered_h = 0;
        const VelkStatus st = Velk_GENERAL_COMPLIANCE_CEM_TD_CDR_MODE(
            &w.record, nullptr, nullptr, params, &results, non_trans, trans, nullptr, &eye_handle,
            &n, &filtered, &filtered_h);
        ASSERT_EQ(st, Velk_SUCCESS) << order << " " << Velk_Status_Message(st);
        ASSERT_GT(n, 7000u);
        double sum = 0.0, sum2 = 0.0;
        double lo = filtered[0], hi = filtered[0];
        for (uint32_t i = 0; i < n; ++i) {
            sum += filtered[i];
            sum2 += filtered[i] * filtered[i];
            lo = std::min(lo, filtered[i]);
            hi = std::max(hi, filtered[i]);
        }
        Velk_HANDLE_FREE(filtered_h);
        const double rms = std::sqrt(sum2 / n);
        EXPECT_LT(std::fabs(sum / n), 1e-3 * rms) << order;
        EXPECT_LE(results.dRjRMS, (hi - lo) / 2) << order;
        EXPECT_NEAR(results.dRjRMS, general.dRjRMS, 0.01 * general.dRjRMS) << order;
        EXPECT_NEAR(results.dTjAtBER, general.dTjAtBER, 0.25 * general.dTjAtBER) << order;
        ResetCompData(nullptr);
    }
}
