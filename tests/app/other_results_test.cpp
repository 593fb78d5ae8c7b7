// The base, low-frequency and SSC results panels.
#include "results_fixture.hpp"
#include "ui/LF_Results.hpp"
#include "ui/SSC_Profile_Results.hpp"
#include "ui/baseResults.hpp"
#include "ui/WindowState.hpp"

namespace {

using namespace corvane_test;
using namespace corvane::app;
using namespace corvane::app::ui_base;
using namespace corvane::app::ui_lf;
using namespace corvane::app::ui_ssc;
namespace ui = corvane::ui;

// Reads a control's value; returns -1 when GetCtrlVal leaves the local untouched, so a missing
// light cannot be mistaken for an unlit (0) one.
int Led(int panel, int ctrl) {
    int v = -1;
    ui::GetCtrlVal(panel, ctrl, v);
    return v;
}

// Builds one capture whose base-test figures all fall inside their limits, wired into the global
// settings, capture and record, so each test changes just the figure it probes.
class BaseResultsTest : public ResultsViewTest {
  protected:
    void SetUp() override {
        ResultsViewTest::SetUp();
        Fill();
    }
    // Rebuilt before every table case, because the cases write both to members and to the global
    // settings, and those writes would otherwise leak into the next case.
    void Fill() {
        SetUpState();
        base_ = VelkBaseCompData{};
        ddj_ = VelkDDjResult{};
        auto& settings = corvane::app::Settings();
        auto& capture = corvane::app::Capture();
        auto& record = corvane::app::Record();
        auto& si = settings.setup_info;
        si.MaxMeanPeakTIEAtQLimit = 100e-12;
        si.DjDeltaDeltaTIELimit = 40e-12;
        si.MaxMeanPeakPWJAtQLimit = 100e-12;
        si.DjDeltaDeltaPWJLimit = 40e-12;
        si.PS21TxRatio_dBLimit = -4;
        si.DDjPeakToPeakLimit = 20e-12f;
        si.EIEOSLimitFS = 0.25f;
        si.V_tx_no_eq_minLimit = 0.4f;
        si.V_tx_no_eq_maxLimit = 1.2f;
        si.V_ac_cm_LPLimit = 0.05f;
        si.V_ac_cm_BPLimit = 0.1f;
        base_.iPS21Count = 4;
        base_.fPS21Result = -3;
        base_.iEIEOSBlocks = 2;
        base_.fEIEOSHighLevel = 0.2f;
        base_.fEIEOSLowLevel = -0.2f;
        base_.iTargetHighRuns = base_.iTargetLowRuns = 3;
        base_.fTargetHighLevel = 0.4f;
        base_.fTargetLowLevel = -0.4f;
        base_.iACCommonModeMeasured = 1;
        base_.dACCommonMode = 0.01;
        base_.dACCommonModeDiff = 0.02;
        ddj_.fDDjPeakPeak = 10e-12f;
        // The record reaches these figures only through these pointers to members, so the members
        // must live as long as any judging call.
        base_.psDDjResult = &ddj_;
        record.gsVelkCompData.psBaseCompData = &base_;
        wave_.ulNumSamples = 1000;
        wave_.dSampleInterval = 1e-12;
        // 1000 samples at 1 ps make a 1 ns record; against the 400 ps target UI below, that gives
        // the UI count the display test expects.
        capture.gpWaveformData = &wave_;
        settings.gsVelkGenCompParams.dTargetUI = 400e-12;
    }
    void TearDown() override {
        // wave_ dies with the fixture, so the global pointer is cleared before the base TearDown
        // runs.
        corvane::app::Capture().gpWaveformData = nullptr;
        ResultsViewTest::TearDown();
    }
    // Slots 1 to 10 of base_test_results_data hold one ruling per figure, and 1 means passed; slot
    // 0 is the overall ruling, checked on its own.
    std::set<int> BaseCleared() {
        std::set<int> out;
        for (int k = 1; k < 11; ++k)
            if (corvane::app::Record().base_test_results_data[std::size_t(k)] != 1) out.insert(k);
        return out;
    }

  public:
    VelkBaseCompData base_{};
    VelkDDjResult ddj_{};
    VelkWaveform wave_{};
};

TEST_F(BaseResultsTest, LimitsAndRulings) {
    auto& record = corvane::app::Record();
    auto& windows = corvane::app::Windows();
    const int p = windows.panels.BaseTestResultsPanel;
    struct Case {
        std::function<void(BaseResultsTest&)> mutate;
        std::set<int> cleared;
    };
    // Slot map as these cases show it: 1 DDj, 2 TIE Tj at BER, 3 TIE Dj delta-delta, 4 PWJ Tj, 5
    // PWJ Dj delta-delta, 6 PS21, 7 EIEOS levels, 8 target levels, 9 band-pass AC common mode, 10
    // low-pass AC common mode. PS21 fails at -5, 0.5 and NaN, but passes at exactly the -4 limit.
    const Case cases[] = {
        {[](BaseResultsTest&) {}, {}},
        {[](BaseResultsTest& t) { t.base_.fPS21Result = -5; }, {6}},
        {[](BaseResultsTest& t) { t.base_.fPS21Result = 0.5f; }, {6}},
        {[](BaseResultsTest& t) { t.base_.fPS21Result = -4; }, {}},  // equal to the limit
        {[](BaseResultsTest& t) { t.base_.fPS21Result = std::nanf(""); }, {6}},
        {[](BaseResultsTest& t) { t.base_.dACCommonMode = 0.06; }, {10}},
        {[](BaseResultsTest& t) { t.base_.dACCommonModeDiff = 0.2; }, {9}},
        {[](BaseResultsTest& t) {
             t.base_.dACCommonMode = 5;
             corvane::app::Settings().setup_info.V_ac_cm_LPLimit = 0;  // zero maximum: no test
         },
         {}},
        {[](BaseResultsTest& t) { t.ddj_.fDDjPeakPeak = 30e-12f; }, {1}},
        {[](BaseResultsTest& t) {
             // DDj of 30 ps is over the 20 ps limit, but with EIEOSRunLength at 16 it is not
             // ruled, so nothing fails.
             t.ddj_.fDDjPeakPeak = 30e-12f;
             corvane::app::Settings().setup_info.EIEOSRunLength = 16;
         },
         {}},
        {[](BaseResultsTest& t) { t.base_.fEIEOSLowLevel = 0.0f; }, {7}},
        {[](BaseResultsTest& t) { t.base_.fTargetHighLevel = 0.9f; }, {8}},
        {[](BaseResultsTest&) { corvane::app::Record().gsVelkCompData.dTjAtBER = 150e-12; }, {2}},
        {[](BaseResultsTest&) { corvane::app::Record().gsVelkCompData.dDjDeltaDelta = 50e-12; },
         {3}},
        {[](BaseResultsTest& t) { t.base_.dPwjTjAtBER = 150e-12; }, {4}},
        {[](BaseResultsTest& t) { t.base_.dPwjDjDeltaDelta = 50e-12; }, {5}},
        // Missing measurements are not judged.
        {[](BaseResultsTest& t) {
             // Each zeroed count stops its figure from being judged, even though the value beside
             // it (PS21 9, EIEOS low 0.2, target high 9, common mode 9) would fail.
             t.base_.iPS21Count = 0;
             t.base_.fPS21Result = 9;
             t.base_.iEIEOSBlocks = 0;
             t.base_.fEIEOSLowLevel = 0.2f;
             t.base_.iTargetLowRuns = 0;
             t.base_.fTargetHighLevel = 9;
             t.base_.iACCommonModeMeasured = 0;
             t.base_.dACCommonMode = 9;
         },
         {}},
        {[](BaseResultsTest&) { corvane::app::Record().gsVelkCompData.psBaseCompData = nullptr; },
         {}},
    };
    // Case index, used only to label failure messages.
    int n = 0;
    for (const Case& c : cases) {
        Fill();
        c.mutate(*this);
        // The rulings are judged first, then the panel is refreshed; the checks then read both the
        // record's slots and the panel text.
        judge_base_test();
        update_base_test_results();
        EXPECT_EQ(BaseCleared(), c.cleared) << "case " << n;
        // The overall slot is 1 only when no figure slot was cleared. This holds even with no base
        // data at all (the last case), which reads as a pass.
        EXPECT_EQ(record.base_test_results_data[0], c.cleared.empty() ? 1 : 0) << "case " << n;
        EXPECT_EQ(Text(p, BASE_RES_FULL_TEST_PASS_FAIL), c.cleared.empty() ? "Pass!" : "Fail!");
        ++n;
    }
}

TEST_F(BaseResultsTest, DisplaysAvailabilityAndCounts) {
    auto& settings = corvane::app::Settings();
    auto& windows = corvane::app::Windows();
    const int p = windows.panels.BaseTestResultsPanel;
    judge_base_test();
    update_base_test_results();
    EXPECT_DOUBLE_EQ(Num(p, BASE_RES_SAMPLE_NUM_RES), 1000);
    EXPECT_DOUBLE_EQ(Num(p, BASE_RES_UI_NUM_RES), 2);  // 1 ns / 400 ps, truncated
    // With PS21 measured, its 'pattern not in waveform' note stays hidden.
    EXPECT_NEAR(Num(p, BASE_RES_PS21_RATIO), -3, 1e-6);
    EXPECT_EQ(Attr(p, BASE_RES_PS21_PNIW, ui::Attr::Visible), 0);
    EXPECT_EQ(Attr(p, BASE_RES_DDJ_LED, ui::Attr::Dimmed), 0);
    // The next capture misses PS21 and common mode: texts say why, values
    // show 0 and not the previous capture's.
    base_.iPS21Count = 0;
    base_.iACCommonModeMeasured = 0;
    // A zero target UI must show 0 UIs instead of dividing by zero.
    settings.gsVelkGenCompParams.dTargetUI = 0;
    // The run length of 16 greys the DDj light, yet the DDj value stays visible, shown in ps
    // (10e-12 s reads 10).
    settings.setup_info.EIEOSRunLength = 16;
    judge_base_test();
    update_base_test_results();
    EXPECT_EQ(Attr(p, BASE_RES_PS21_PNIW, ui::Attr::Visible), 1);
    EXPECT_EQ(Attr(p, BASE_RES_PS21_RATIO_LED, ui::Attr::Dimmed), 1);
    // The display is reset to 0 rather than keeping the earlier capture's -3.
    EXPECT_EQ(Num(p, BASE_RES_PS21_RATIO), 0.0);
    EXPECT_EQ(Attr(p, BASE_RES_AC_CM_LP_PNIW, ui::Attr::Visible), 1);
    EXPECT_EQ(Attr(p, BASE_RES_AC_CM_BP_PNIW, ui::Attr::Visible), 1);
    EXPECT_EQ(Text(p, BASE_RES_AC_CM_BP_PNIW), "Not single ended data");
    EXPECT_EQ(Text(p, BASE_RES_PS21_PNIW), "Pattern not in waveform");
    EXPECT_EQ(Num(p, BASE_RES_UI_NUM_RES), 0.0);
    EXPECT_EQ(Attr(p, BASE_RES_DDJ_LED, ui::Attr::Dimmed), 1);
    EXPECT_EQ(Attr(p, BASE_RES_DDJ, ui::Attr::Visible), 1);
    EXPECT_NEAR(Num(p, BASE_RES_DDJ), 10, 1e-4);
}

// Low-frequency results in seconds and volts, judged against limits entered in us or ns where the
// comments say so; 1e-6 s of burst is checked against 0.6 to 1.4 us.
class LfResultsTest : public ResultsViewTest {
  protected:
    void SetUp() override {
        ResultsViewTest::SetUp();
        Fill();
    }
    void Fill() {
        SetUpState();
        auto& si = corvane::app::Settings().setup_info;
        si.LfMinBurst = 0.6, si.LfMaxBurst = 1.4;  // us
        si.LfMinRepeat = 6, si.LfMaxRepeat = 14;   // us
        si.LfMinDiffVoltagePP = 0.8, si.LfMaxDiffVoltagePP = 1.2;
        si.LfMinDutyCycle = 40, si.LfMaxDutyCycle = 60;
        si.LfMaxCommonMode = 0.05;
        si.LfMinBitDuration = 20, si.LfMaxBitDuration = 100;  // ns
        si.LfMaxRiseFall = 4e-9;
        si.LfMinPrepare = 10, si.LfMaxPrepare = 100;  // ns
        si.LfMinBitDurationTOL = 0.9, si.LfMaxBitDurationTOL = 1.1;
        si.LfMinLrBitDurationTOL = 0.5, si.LfMaxLrBitDurationTOL = 1.5;
        si.LfMinMinorDuration = 1, si.LfMaxMinorDuration = 2;  // us
        si.LfMinTransmitRatio = 0.6, si.LfMaxTransmitRatio = 0.7;
        si.LfMinDiffVoltageDC = 0.2, si.LfMaxDiffVoltageDC = 0.4;
        r_ = LfResults{};
        r_.dBurstTimeMin = 1e-6, r_.dBurstTimeMax = 1e-6;
        r_.dRepeatTimeMin = r_.dRepeatTimeMax = 10e-6;
        r_.dVppMin = r_.dVppMax = 1.0;
        r_.dAmplitudeMin = r_.dAmplitudeMax = 1.0;
        r_.dDutyCycleMin = r_.dDutyCycleMax = 50;
        r_.dCommonModePkPk = 0.01;
        r_.dPeriodMin = r_.dPeriodMax = 50e-9;
        r_.dRiseTime = r_.dFallTime = 1e-9;
        r_.dPrepareTimeMin = r_.dPrepareTimeMax = 50e-9;
        r_.dBitDurationTolMin = r_.dBitDurationTolMax = 1.0;
        r_.dMinorDurationMin = r_.dMinorDurationMax = 1.5e-6;
        r_.dTransmitRatioMin = r_.dTransmitRatioMax = 0.65;
        r_.dDiffDCMin = r_.dDiffDCMax = 0.15;
        d_ = LfData{};
        wave_.dSampleInterval = 1e-9;
        corvane::app::Capture().gpWaveformData = &wave_;
    }
    void TearDown() override {
        corvane::app::Capture().gpWaveformData = nullptr;
        ResultsViewTest::TearDown();
    }
    // cm nonzero means a common-mode waveform exists. The verdict is stored in the record before
    // the panel is drawn from r_. The return is r_.iOverallResult: 1 pass, 0 fail, -1 not complete
    // or common mode not tested.
    int Run(int type, int cm) {
        corvane::app::Settings().setup_info.TestType = type;
        corvane::app::Record().lf_verdict =
            judge_low_frequency(r_, d_, cm != 0, corvane::app::Settings().setup_info);
        lf_results_visuals(d_, cm, r_);
        return r_.iOverallResult;
    }
    int P() { return corvane::app::Windows().panels.LowFrequencyResultsPanel; }
    LfResults r_{};
    LfData d_{};
    VelkWaveform wave_{};
};

TEST_F(LfResultsTest, VerdictsAndCommonMode) {
    EXPECT_EQ(Run(kTestLfps, 1), 1);
    EXPECT_EQ(Text(P(), LF_RESULTS_FULL_TEST_PASS_FAIL), "Pass!");
    EXPECT_EQ(Attr(P(), LF_RESULTS_MAX_CM_MSG, ui::Attr::Dimmed), 0);
    // With no common-mode waveform the overall result is -1, never a pass, for LFPS and PWM alike.
    EXPECT_EQ(Run(kTestLfps, 0), -1);
    EXPECT_EQ(Text(P(), LF_RESULTS_FULL_TEST_PASS_FAIL), "Common Mode Not Tested !");
    EXPECT_EQ(Attr(P(), LF_RESULTS_MAX_CM_MSG, ui::Attr::Dimmed), 1);
    EXPECT_EQ(Run(kTestPwm, 0), -1);
    EXPECT_EQ(Text(P(), LF_RESULTS_PROTOCOL_DISPLAY), "MIPI (PWM) Result");
    r_.dCommonModePkPk = 1;  // a common-mode failure counts only with a waveform
    EXPECT_EQ(Run(kTestLfps, 0), -1);
    EXPECT_EQ(Run(kTestLfps, 1), 0);
}

// A figure the bursts did not measure (the library leaves it at 0) is not
// judged: its field blank, its light unlit and greyed, the test Incomplete
// unless another figure fails. A flat common mode is a measured 0.
TEST_F(LfResultsTest, NotMeasuredIsNotJudgedAndAFlatCommonModeIsMeasured) {
    using namespace corvane::app::ui_lf;
    // A zero rise time counts as not measured: the result is Incomplete (-1) and not a fail, while
    // a NaN rise time in the edge table fails.
    r_.dRiseTime = 0;
    EXPECT_EQ(Run(kTestLfps, 1), -1);
    EXPECT_EQ(Text(P(), LF_RESULTS_FULL_TEST_PASS_FAIL), "Incomplete: not all measured");
    EXPECT_TRUE(std::isnan(Num(P(), LF_RESULTS_RISE_MSG)));
    EXPECT_EQ(Num(P(), LF_RESULTS_LIGHT15), 0);
    EXPECT_EQ(Attr(P(), LF_RESULTS_LIGHT15, ui::Attr::Dimmed), 1);
    EXPECT_EQ(Attr(P(), LF_RESULTS_FALL_MSG, ui::Attr::Dimmed), 0);
    r_.dBurstTimeMin = 0.59e-6;  // a failure still fails
    EXPECT_EQ(Run(kTestLfps, 1), 0);
    // Fill resets r_, so the rise time is measured again for the flat common-mode check.
    Fill();
    // Zero common mode is a real reading. It passes the 0.05 limit, shows 0 and lights LIGHT10
    // normally.
    r_.dCommonModePkPk = 0;
    EXPECT_EQ(Run(kTestLfps, 1), 1);
    EXPECT_EQ(Num(P(), LF_RESULTS_MAX_CM_MSG), 0.0);
    EXPECT_EQ(Num(P(), LF_RESULTS_LIGHT10), 1);
    EXPECT_EQ(Attr(P(), LF_RESULTS_LIGHT10, ui::Attr::Dimmed), 0);
    // Without its waveform it is not tested, as before.
    EXPECT_EQ(Run(kTestLfps, 0), -1);
    EXPECT_EQ(Text(P(), LF_RESULTS_FULL_TEST_PASS_FAIL), "Common Mode Not Tested !");
}

TEST_F(LfResultsTest, LimitEdgesAndNaN) {
    struct Case {
        int type;
        std::function<void(LfResults&)> mutate;
        int verdict;
    };
    const Case cases[] = {
        {kTestLfps, [](LfResults& r) { r.dBurstTimeMin = 0.6e-6; }, 1},  // equal passes
        {kTestLfps, [](LfResults& r) { r.dBurstTimeMin = 0.59e-6; }, 0},
        {kTestLfps, [](LfResults& r) { r.dVppMax = std::nan(""); }, 0},
        {kTestLfps, [](LfResults& r) { r.dRiseTime = std::nan(""); }, 0},
        {kTestLfps, [](LfResults& r) { r.dDutyCycleMax = 61; }, 0},
        {kTestPwm, [](LfResults& r) { r.dPrepareTimeMin = 5e-9; }, 0},
        {kTestPwm, [](LfResults& r) { r.dDiffDCMin = 0.09; }, 0},
        {kTestPwm, [](LfResults& r) { r.dDiffDCMax = 0.21; }, 0},
        {kTestPwm, [](LfResults& r) { r.dPeriodMax = 101e-9; }, 0},
    };
    // Fill runs before each mutation, so only one figure is off its baseline per case. The 0.15
    // differential DC baseline is shown doubled (0.3) and judged against 0.2 to 0.4. That is why
    // 0.09 (0.18) and 0.21 (0.42) fail.
    int n = 0;
    for (const Case& c : cases) {
        Fill();
        c.mutate(r_);
        EXPECT_EQ(Run(c.type, 1), c.verdict) << "case " << n++;
    }
}

TEST_F(LfResultsTest, GearAndLineReadChecks) {
    auto& si = corvane::app::Settings().setup_info;
    si.LfGearCheck = 0;
    // A transmit ratio of 5 is far over the 0.7 maximum, so it shows whether the gear check rules
    // the ratio.
    r_.dTransmitRatioMax = 5;  // not judged with the gear check off
    EXPECT_EQ(Run(kTestPwm, 1), 1);
    EXPECT_EQ(Attr(P(), LF_RESULTS_MIN_TX_RATIO_MSG, ui::Attr::Dimmed), 1);
    EXPECT_EQ(Attr(P(), LF_RESULTS_MIN_MINOR_MSG, ui::Attr::Dimmed), 0);
    // With the gear check off, the minor duration is shown in us (1.5e-6 s reads 1.5) and not
    // greyed. With it on, the transmit ratio takes its place and the minor duration greys.
    EXPECT_NEAR(Num(P(), LF_RESULTS_MIN_MINOR_MSG), 1.5, 1e-9);
    si.LfGearCheck = 1;
    EXPECT_EQ(Run(kTestPwm, 1), 0);
    EXPECT_EQ(Attr(P(), LF_RESULTS_MIN_TX_RATIO_MSG, ui::Attr::Dimmed), 0);
    EXPECT_EQ(Attr(P(), LF_RESULTS_MIN_MINOR_MSG, ui::Attr::Dimmed), 1);
    EXPECT_EQ(Led(P(), LF_RESULTS_LIGHT13), 0);
    r_.dTransmitRatioMax = 0.65;
    // 0.7 is outside the 0.9 to 1.1 bit-duration tolerance but inside the 0.5 to 1.5 line-read
    // tolerance. LfLineReadCheck 2 judges it and fails; 0 lets it pass.
    r_.dBitDurationTolMin = 0.7;  // fails the line-read limits, passes the others
    si.LfLineReadCheck = 2;
    EXPECT_EQ(Run(kTestPwm, 1), 0);
    si.LfLineReadCheck = 0;
    EXPECT_EQ(Run(kTestPwm, 1), 1);
    EXPECT_NEAR(Num(P(), LF_RESULTS_MIN_DIFF_DC_MSG), 0.3, 1e-12);
}

TEST_F(LfResultsTest, BurstRows) {
    // Only the first iBurstsFound bound pairs are listed. A pair whose end comes before its start
    // shows 0, as does any pair past the count.
    d_.iBurstsFound = 2;
    d_.aiBurstBounds[0] = 100, d_.aiBurstBounds[1] = 1100;  // 1000 samples of 1 ns
    d_.aiBurstBounds[2] = 500, d_.aiBurstBounds[3] = 400;   // reversed
    d_.aiBurstBounds[4] = 0, d_.aiBurstBounds[5] = 900;     // beyond the bursts found
    d_.dAveragePeriod = 50e-9;
    Run(kTestLfps, 1);
    // Bounds 100 and 1100 at 1 ns per sample give 1000 ns, shown in us as 1.0.
    EXPECT_NEAR(Num(P(), LF_RESULTS_BURST_LEN1), 1.0, 1e-12);
    EXPECT_EQ(Num(P(), LF_RESULTS_BURST_LEN2), 0.0);
    EXPECT_EQ(Num(P(), LF_RESULTS_BURST_LEN3), 0.0);
    // The average period is shown in ns: 50e-9 s reads 50.
    EXPECT_NEAR(Num(P(), LF_RESULTS_AVE_PERIOD), 50, 1e-9);
    EXPECT_EQ(Num(P(), LF_RESULTS_NUM_BURSTS), 2);
}

TEST_F(ResultsViewTest, SscWindowsAndStoredVerdict) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    auto& windows = corvane::app::Windows();
    auto& si = settings.setup_info;
    si.SSCModRateMin = 30e3, si.SSCModRateMax = 33e3;
    // Two deviation windows: peak 1 from -5300 to -4700 ppm, the wider peak 2 from -5600 to -4400.
    // The minimum and maximum peaks pass only when both fall inside one window.
    si.SSCFreqDevMinPeak1 = -5300, si.SSCFreqDevMaxPeak1 = -4700;
    si.SSCFreqDevMinPeak2 = -5600, si.SSCFreqDevMaxPeak2 = -4400;
    si.SSCFreqDevMinTrough = -300, si.SSCFreqDevMaxTrough = 300;
    si.SSCDfDtMax = 1250;
    struct Case {
        double rate, minPeak, maxPeak, dfdt;
        int verdict;
    };
    const Case cases[] = {
        {31.5e3, -5200, -4800, 1000, 1},  // window 1
        {31.5e3, -5500, -4500, 1000, 1},  // window 2
        {31.5e3, -5200, -4500, 1000, 1},  // both inside window 2
        {31.5e3, -5200, -4300, 1000, 0},  // max outside both
        {31.5e3, -5500, -4800, 1000, 1},  // both in window 2
        {31.5e3, -5700, -4800, 1000, 0}, {34e3, -5200, -4800, 1000, 0},
        {31.5e3, -5200, -4800, 1300, 0}, {31.5e3, -5200, -4800, std::nan(""), 0},
    };
    const int p = windows.panels.SSCProfileResultsPanel;
    for (const Case& c : cases) {
        auto& vd = record.gsVelkCompData;
        vd.dSSCModulationRate = c.rate;
        vd.dSSCFreqDevMinPeak = c.minPeak;
        vd.dSSCFreqDevMaxPeak = c.maxPeak;
        // Trough deviations of ±100 stay inside the ±300 window in every case, so only the varied
        // figures decide the verdict.
        vd.dSSCFreqDevMinTrough = -100, vd.dSSCFreqDevMaxTrough = 100;
        vd.dSSCDfDt = c.dfdt;
        // Seeded with -5, a value no case expects, so a stored verdict of 0 or 1 proves the
        // judging call wrote it.
        record.giSSCVerdict = -5;
        judge_ssc_test();
        update_ssc_test_results();
        EXPECT_EQ(record.giSSCVerdict, c.verdict) << c.minPeak << " " << c.maxPeak;
        EXPECT_EQ(Text(p, SP_RESULTS_FULL_TEST_PASS_FAIL), c.verdict ? "Pass!" : "Fail!");
    }
    // The modulation rate is shown in kHz: 31.5e3 Hz reads 31.5.
    EXPECT_NEAR(Num(p, SP_RESULTS_MOD_RATE_MSG), 31.5, 1e-9);
}

}  // namespace
