// A program with its panels loaded and a full-test fixture that passes every
// limit on both roads; tests change what they need.
#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "app_fixture.hpp"
#include "ui/results.hpp"
#include "views/results.hpp"
#include "ui/WindowState.hpp"

namespace corvane_test {

namespace ui = corvane::ui;
using namespace corvane::app;
using namespace corvane::app::ui_results;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reads a numeric control through the UI layer. A non-zero status is recorded as a non-fatal test
// failure, and the reader then gets the initial 0.
inline double Num(int panel, int ctrl) {
    double v = 0;
    EXPECT_EQ(ui::GetCtrlVal(panel, ctrl, v), 0);
    return v;
}
// This is the text counterpart of Num. On a failed read it returns an empty string, so text
// comparisons fail as well.
inline std::string Text(int panel, int ctrl) {
    std::string v;
    EXPECT_EQ(ui::GetCtrlVal(panel, ctrl, v), 0);
    return v;
}
// Starts from -1, so a failed read can't pass for an attribute value of 0 or 1.
inline int Attr(int panel, int ctrl, ui::Attr a) {
    int v = -1;
    EXPECT_EQ(ui::GetCtrlAttribute(panel, ctrl, a, v), 0);
    return v;
}
inline int PanelAttr(int panel, ui::PanelAttr a) {
    int v = -1;
    EXPECT_EQ(ui::GetPanelAttribute(panel, a, v), 0);
    return v;
}

// Gives the mask four vertices whose volts run from 0.1 down to -0.1. mask_eye_height therefore
// reads 0.2, which the margin tests use as the mask height. The two unused slots stay zero and lie
// past PointCount.
inline void SetMask(EyeLimits& m, float lower, float upper) {
    m.Lower = lower;
    m.Upper = upper;
    m.PointCount = 4;
    m.PointUI = {0.3, 0.5, 0.7, 0.5, 0, 0};
    m.PointVolts = {0.0f, 0.1f, 0.0f, -0.1f, 0, 0};
}

class ResultsViewTest : public AppTest {
  protected:
    // StartUp must return 0, or ASSERT_EQ ends the test before any panel handle is used.
    // SetUpState runs last, so every test starts from the passing fixture.
    void SetUp() override {
        AppTest::SetUp();
        ResetState();
        ASSERT_EQ(StartUp(), 0);
        SetUpState();
    }
    // A fixture that passes every limit on both roads.
    void SetUpState() {
        // Each record is value-initialised before it is filled. This lets the flag test call
        // SetUpState once per case without one case's changes leaking into the next. It also
        // resets eVoltageMarginType and nulls every pointer field of gsVelkGenCompParams, which
        // undoes what a case set directly.
        auto& settings = corvane::app::Settings();
        auto& capture = corvane::app::Capture();
        auto& record = corvane::app::Record();
        record.calc_data = CalcData{};
        record.gsVelkCompData = VelkCompData{};
        settings.gsVelkGenCompParams = VelkGenCompParams{};
        settings.setup_info = SetupInfo{};
        settings.sLimits = EyeLimits{};
        settings.sTransitionLimits = EyeLimits{};
        // The transition mask (±0.8) is wider than the non-transition mask (±0.6). The fixture's
        // transition voltages (±0.5) and non-transition voltages (±0.4) sit inside their own mask.
        SetMask(settings.sLimits, -0.6f, 0.6f);
        SetMask(settings.sTransitionLimits, -0.8f, 0.8f);
        settings.sTransitionLimits.MedianPeakJitterLimit = 50e-12;
        settings.sTransitionLimits.PeakPeakJitterLimit = 100e-12;
        auto& si = settings.setup_info;
        // Mean, min and max UI (400, 395 and 405 ps) all lie inside the 390–410 ps window.
        si.MinAllowedUnitInterval = 390e-12;
        si.MaxAllowedUnitInterval = 410e-12;
        si.MinTimeBetweenCrossovers = 300e-12;
        si.TargetUnitInterval = 400e-12;
        si.EdgeDensityMin = 40;
        si.EdgeDensityMax = 60;
        record.gdAnalysedSampleInterval = 1e-12;  // samples read as picoseconds
        capture.gdSampleInterval = 2e-12;         // differs: must not be used
        auto& r = record.calc_data.sEyeResults;
        r.dMeanUI = 400e-12;
        r.dMinUI = 395e-12;
        r.dMaxUI = 405e-12;
        r.fTransitionMinV = -0.5f;
        r.fTransitionMaxV = 0.5f;
        r.fNonTransitionMinV = -0.4f;
        r.fNonTransitionMaxV = 0.4f;
        // Jitter values are counted in samples. At 1 ps each, median-peak reaches at most 20 ps
        // against the 50 ps limit, and peak-peak reaches at most 60 ps against the 100 ps limit.
        r.dMinMedianPeak = 10, r.dMeanMedianPeak = 15, r.dMaxMedianPeak = 20;
        r.dMinPeakPeak = 30, r.dMeanPeakPeak = 40, r.dMaxPeakPeak = 60;
        r.dRmsJitter = 5;
        // 350 samples are 350 ps, which is above the 300 ps minimum time between crossovers.
        r.dMinCrossingInterval = 350;
        r.ulPassingWindows = 10;
        auto& cd = record.calc_data;
        cd.sTransMarginBins.fSmallestUpperMargin = 0.1f;
        cd.sTransMarginBins.fLargestLowerMargin = -0.1f;
        cd.sNonTransMarginBins.fSmallestUpperMargin = 0.05f;
        cd.sNonTransMarginBins.fLargestLowerMargin = -0.05f;
        auto& app = settings.gsApplicationSettings;
        // The chained assignment turns on all three check switches at once.
        app.CheckEyeVoltageInfo = app.CheckIndividualPointPassFail = app.CheckVoltageMargins = 1;
        auto& gp = settings.gsVelkGenCompParams;
        // Analysis-road measurements sit under their limits: TJ 50 ps against 100 ps, DJ 20 ps
        // against 40 ps, RJ 3 ps against 5 ps.
        gp.dTjPeakPeakJitterLimit = 100e-12;
        gp.dDjDeltaDeltaJitterLimit = 40e-12;
        gp.dRjRMSMaxJitterLimit = 5e-12;
        gp.dTargetBERQVal = -7.03;
        auto& vd = record.gsVelkCompData;
        vd.dTjAtBER = 50e-12;
        vd.dDjDeltaDelta = 20e-12;
        vd.dRjRMS = 3e-12;
        // The composite margins only come into play when a test sets eVoltageMarginType to
        // Velk_RANGE_MAX, because the reset above leaves it 0.
        vd.sTransMargins.fCompositeTop = 0.3f;
        vd.sTransMargins.fCompositeBottom = -0.3f;
        vd.sTransMargins.dCompositeLocation = 0.45;
        vd.sEHExResults.sLogicHigh.dTnLeft = -0.3;
        vd.sEHExResults.sLogicLow.dTnRight = -0.3;
        vd.sEHExResults.sLogicHigh.dMeanLevel = 0.4;
        vd.sEHExResults.sLogicLow.dMeanLevel = -0.4;
        // ehex_ is read only after a test points psEHExParams at it.
        ehex_.dEHExTnLimit = 0.1;
        ehex_.dEHExQValue = -7.0;
    }
    const PanelHandles& H() { return corvane::app::Windows().panels; }
    // Slot 0 holds the overall verdict, so only slots 1 to 31 are scanned. Any slot not equal to 1
    // counts as cleared.
    std::set<int> Cleared() {
        std::set<int> out;
        for (int k = 1; k < 32; ++k)
            if (corvane::app::Record().full_test_results_data[std::size_t(k)] != 1) out.insert(k);
        return out;
    }
    // These records are owned by the fixture. Tests hand their addresses to the pointer fields of
    // settings, and SetUpState nulls those fields again.
    VelkEHExParams ehex_{};
    VelkPatChkData patChk_{};
    VelkDFEFilterParams dfe_{};
};

}  // namespace corvane_test
