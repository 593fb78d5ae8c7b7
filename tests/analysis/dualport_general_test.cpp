// The general driver's base test against a forwarded clock: base results,
// the forwarded-clock jitter, the clock in the base record only during the
// run, and the refusals.
#include <cstring>
#include <vector>

#include "drivers_fixture.hpp"
#include "dualport_fixture.hpp"

namespace {

class ForwardedClockBase : public DriverTest {
  protected:
    VelkGen3BaseCompParameters g{};
    VelkBaseCompData base{};
    VelkDDjResult ddj{};
    std::vector<VelkClockFilter> filters{dualport_test::Pll(4e6)};
    VelkDualPortParams dual_port{};
    VelkClockStats stats{};
    void SetUp() override {
        DriverTest::SetUp();
        base.psDDjResult = &ddj;
        // The compliance pattern's 64-UI runs.
        g.iPS21RunLength = g.iTargetRunLength = 64;
        g.iPS21RunLengthMax = g.iTargetRunLengthMax = 65;
        g.iPS21WindowStart = g.iTargetWindowStart = 57;
        g.iPS21WindowEnd = g.iTargetWindowEnd = 62;
        g.dTargetMargin = 0.02;
        params.psGen3BaseCompParameters = &g;
        params.iBaseDisableTimingTests = 1;
        results.psBaseCompData = &base;
        dual_port.dTargetClockUnitInterval = kUi;
        dual_port.iClockCrossoversToUse = Velk_CROSSOVERS_ALL;
        dual_port.ulNumClockFiltersToApply = 1;
        dual_port.psClockFilters = filters.data();
    }
    VelkStatus Mode2(VelkWaveform* data, VelkWaveform* clock, VelkClockStats* s) {
        return Velk_GENERAL_COMPLIANCE(data, clock, nullptr, params, dual_port, &results, s, 0,
                                       nullptr, non_trans, trans, nullptr, &eye_handle, nullptr,
                                       nullptr, nullptr);
    }
    static siggen::Capture Capture(std::size_t bits) {
        siggen::NrzConfig c = Nrz(bits);
        c.pattern.kind = siggen::PatternKind::compliance;
        c.jitter.pj_amp_s = 5e-12;
        c.jitter.pj_freq_hz = 20e6;
        c.outputs.clock = true;
        return siggen::generate_nrz(c);
    }
};

TEST_F(ForwardedClockBase, BaseResultsAndTheForwardedClockJitter) {
    const siggen::Capture cap = Capture(8000);
    DriverWave data(cap.diff, kDt), clock(cap.clock, kDt);
    dualport_test::Separations seen;
    ASSERT_EQ(Mode2(&data.record, &clock.record, &stats), Velk_SUCCESS);
    // The jitter of the forwarded-clock step.
    EXPECT_GT(results.dTjAtBER, 0.0);
    EXPECT_EQ(results.dMeanUI, stats.dMeanClockUI);
    EXPECT_NEAR(stats.dMeanClockUI, kUi, 1e-15);
    EXPECT_EQ(results.iWorstClockFilter, 0);
    EXPECT_GT(results.ulNumDataIntervals, 7000u);
    // Shared jitter at 20 MHz is barely tracked by a 4 MHz PLL.
    EXPECT_NEAR(results.dMaxPeakPeakJitter,
                2 * 5e-12 * dualport_test::PllResidual(20e6, 4e6, 0.707), 1.5e-12);
    // The base figures: levels of the long runs.
    EXPECT_NEAR(base.fTargetHighLevel, cap.truth.level_high_v, 1e-3);
    EXPECT_NEAR(base.fTargetLowLevel, cap.truth.level_low_v, 1e-3);
    // The data clock was in the base record while the jitter step ran, and
    // is cleared after the run.
    ASSERT_EQ(dualport_test::Separations::base_clock.size(), 1u);
    EXPECT_NE(dualport_test::Separations::base_clock[0], nullptr);
    EXPECT_EQ(base.psClock, nullptr);
    EXPECT_EQ(base.psRunLengths, nullptr);
}

TEST_F(ForwardedClockBase, ShortCaptureAndRefusals) {
    const siggen::Capture cap = Capture(3000);
    DriverWave data(cap.diff, kDt), clock(cap.clock, kDt);
    params.ulMinUIForOfficialTest = 100000;
    EXPECT_EQ(Mode2(&data.record, &clock.record, &stats), Velk_ERR_NOT_ENOUGH_UI);
    EXPECT_EQ(base.psClock, nullptr);
    EXPECT_EQ(velk::HandlesInUse(), 0);

    // Refused before the reset: no statistics record, no clock filter.
    params.ulMinUIForOfficialTest = 1000;
    for (int c = 0; c < 2; ++c) {
        std::memset(&results, 0x5A, sizeof results);
        results.psBaseCompData = &base;
        VelkCompData before;
        std::memcpy(&before, &results, sizeof results);
        dual_port.ulNumClockFiltersToApply = c == 1 ? 0 : 1;
        EXPECT_EQ(Mode2(&data.record, &clock.record, c == 0 ? nullptr : &stats),
                  Velk_ERR_PARAM_INVALID);
        EXPECT_EQ(std::memcmp(&before, &results, sizeof results), 0) << c;
    }
}

}  // namespace
