// The full-test results panel: LED rules, flags, texts, stacking and rulings.
#include "results_fixture.hpp"
#include "ui/PatternDecode.hpp"
#include "views/PatternDecode.hpp"
#include "ui/WindowState.hpp"

namespace {

using namespace corvane_test;
using namespace corvane::app;
using namespace corvane::app::ui_results;
namespace ui = corvane::ui;

// Each row calls an LED helper with the arguments (panel, value control, LED, value, scale, min,
// max, check). The helper returns the verdict, the LED is lit to match, and the value control
// shows value times scale: for example, 2.5 with scale 1000 shows 2500.
TEST_F(ResultsViewTest, LedFunctionsTable) {
    const int p = H().FullTestCompEyePanel;
    const int v = COMP_EYE_EYE_HEIGHT, led = COMP_EYE_EYE_HEIGHT_LED;
    struct D {
        double value, min, max;
        int check, pass;
    };
    // A zero maximum switches the double test off entirely, so both 5 and -5 pass even against a
    // minimum of 1. Bounds are inclusive: 1 and 2 pass in [1, 2]. Check 0 passes anything. A NaN
    // fails only when it is checked against a non-zero maximum.
    const D doubles[] = {
        {5, 1, 0, 1, 1},  // zero maximum: no test, the minimum neither
        {-5, 1, 0, 1, 1},   {1, 1, 2, 1, 1},   {2, 1, 2, 1, 1},
        {2.5, 1, 2, 1, 0},  {0.5, 1, 2, 1, 0}, {2.5, 1, 2, 0, 1},  // check switch 0
        {kNaN, 1, 2, 1, 0},                                        // NaN fails
        {kNaN, 1, 0, 1, 1},  // ... but the zero maximum still exempts
        {kNaN, 1, 2, 0, 1},
    };
    for (const D& d : doubles) {
        EXPECT_EQ(
            help_display_result_set_led_double(p, v, led, d.value, 1000, d.min, d.max, d.check),
            d.pass)
            << d.value << " " << d.min << " " << d.max << " " << d.check;
        int lit = -1;
        ui::GetCtrlVal(p, led, lit);
        EXPECT_EQ(lit, d.pass);
        // NaN never compares equal, not even to itself, so the shown value is compared only for
        // real numbers.
        if (!std::isnan(d.value)) {
            EXPECT_DOUBLE_EQ(Num(p, v), d.value * 1000);
        }
    }
    struct F {
        float value, min, max;
        int check, pass;
    };
    // Unlike the double helper, the float helper treats a zero maximum as a real bound. 0.001
    // fails against it, and 0 passes because the bounds are inclusive.
    const F floats[] = {
        {0.0f, -0.5f, 0.0f, 1, 1},    // bottom margin of 0 passes
        {0.001f, -0.5f, 0.0f, 1, 0},  // zero maximum is a plain bound here
        {float(kNaN), -1, 1, 1, 0},  {float(kNaN), -1, 1, 0, 1}, {2, -1, 1, 0, 1},
    };
    for (const F& f : floats)
        EXPECT_EQ(help_display_result_set_led_float(p, v, led, f.value, 1, f.min, f.max, f.check),
                  f.pass)
            << f.value << " " << f.max;
    struct I {
        int value, min, max, check, pass;
    };
    // For ints, -3 lies inside [-5, -1], while 0 and -6 fall outside. In [0, 0], the value 0
    // passes and 1 fails, so a zero maximum is a bound here too. Check 0 still passes 1.
    const I ints[] = {{-3, -5, -1, 1, 1}, {0, -5, -1, 1, 0}, {-6, -5, -1, 1, 0},
                      {0, 0, 0, 1, 1},    {1, 0, 0, 1, 0},   {1, 0, 0, 0, 1}};
    for (const I& i : ints)
        EXPECT_EQ(help_display_result_set_led_int(p, v, led, i.value, 2, i.min, i.max, i.check),
                  i.pass)
            << i.value;
    // Value control -1 leaves the display alone.
    ui::SetCtrlVal(p, v, 7.0);
    // 99 is above the maximum of 1, so the call reports 0. What matters here is that value control
    // -1 leaves the display at 7.
    EXPECT_EQ(help_display_result_set_led_double(p, -1, led, 99, 1, 0, 1, 1), 0);
    EXPECT_DOUBLE_EQ(Num(p, v), 7.0);
    int off = 0;
    ui::GetCtrlAttribute(p, led, ui::Attr::OffColor, off);
    EXPECT_EQ(off, 0x800000);
}

TEST(MaskEyeHeight, VertexCountRules) {
    EyeLimits m;
    m.PointVolts = {0.0f, 0.2f, 0.2f, 0.0f, -0.3f, -0.1f};
    m.PointCount = 6;
    // Results match the highest minus the lowest of the counted volts. With six vertices that is
    // 0.2 - (-0.3) = 0.5. With the first four it is 0.2 - 0 = 0.2.
    EXPECT_FLOAT_EQ(mask_eye_height(m), 0.5f);
    m.PointCount = 4;
    EXPECT_FLOAT_EQ(mask_eye_height(m), 0.2f);
    m.PointCount = 0;
    EXPECT_FLOAT_EQ(mask_eye_height(m), 0.0f);
    m.PointCount = 40;  // never past the stored vertices
    // 40 is clamped to the six stored vertices, so the result is 0.5 again.
    EXPECT_FLOAT_EQ(mask_eye_height(m), 0.5f);
}

// For each case, the fixture is rebuilt, the road is picked through giVelkDataValid and one value
// is broken. The test then expects exactly the listed flags to clear. For example, mean UI 420 ps
// is above the 410 ps maximum and clears flag 1 on both roads. A violation count clears its own
// flag plus flag 22.
TEST_F(ResultsViewTest, EachFlagIsClearedByExactlyItsLimit) {
    using Mut = std::function<void(RunRecord&)>;
    struct Case {
        int road;  // 0 eye library, 1 analysis library
        Mut mutate;
        std::set<int> cleared;
    };
    auto& r = corvane::app::Record().calc_data.sEyeResults;
    (void)r;
    // The cases turn fixture values into failures: median-peak 60 samples is 60 ps, above 50 ps;
    // peak-peak 120 is above 100; a crossing interval of 250 is below 300.
    const Case cases[] = {
        {0, [](RunRecord&) {}, {}},
        {1, [](RunRecord&) {}, {}},
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.dMeanUI = 420e-12; }, {1}},
        {1, [](RunRecord& s) { s.calc_data.sEyeResults.dMeanUI = 420e-12; }, {1}},
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.dMaxUI = 415e-12; }, {2}},
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.dMinUI = 385e-12; }, {3}},
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.dMinCrossingInterval = 250; }, {4}},
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.dMeanMedianPeak = 60; }, {5}},
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.dMinMedianPeak = 60; }, {6}},
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.dMaxMedianPeak = 60; }, {7}},
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.dMeanPeakPeak = 120; }, {8}},
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.dMinPeakPeak = 120; }, {9}},
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.dMaxPeakPeak = 120; }, {10}},
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.fTransitionMinV = -0.9f; }, {11}},
        {1, [](RunRecord& s) { s.calc_data.sEyeResults.fTransitionMaxV = 0.9f; }, {12}},
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.fNonTransitionMinV = -0.7f; }, {13}},
        {1, [](RunRecord& s) { s.calc_data.sEyeResults.fNonTransitionMaxV = 0.7f; }, {14}},
        {0, [](RunRecord& s) { s.calc_data.sTransMarginBins.fSmallestUpperMargin = -0.01f; }, {16}},
        {1, [](RunRecord& s) { s.calc_data.sTransMarginBins.fLargestLowerMargin = 0.001f; }, {17}},
        {0,
         [](RunRecord& s) { s.calc_data.sNonTransMarginBins.fSmallestUpperMargin = 0.7f; },
         {18}},
        {1,
         [](RunRecord& s) { s.calc_data.sNonTransMarginBins.fLargestLowerMargin = -0.7f; },
         {19}},
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.ulTransitionMaskViolations = 1; }, {20, 22}},
        {1,
         [](RunRecord& s) { s.calc_data.sEyeResults.ulNonTransitionLimitViolations = 2; },
         {21, 22}},
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.ulFailingWindows = 1; }, {23}},
        {1, [](RunRecord& s) { s.gsVelkCompData.dTjAtBER = 150e-12; }, {24}},
        {1, [](RunRecord& s) { s.gsVelkCompData.dDjDeltaDelta = 50e-12; }, {25}},
        {1, [](RunRecord& s) { s.gsVelkCompData.dRjRMS = 6e-12; }, {26}},
        {1,
         [](RunRecord& s) {
             // This writes to settings directly rather than through the record the case receives.
             // The next SetUpState resets it.
             corvane::app::Settings().gsVelkGenCompParams.eVoltageMarginType = Velk_RANGE_MAX;
             // Top minus bottom gives a composite height of 0.05, and that is enough to clear flag
             // 15.
             s.gsVelkCompData.sTransMargins.fCompositeTop = 0.05f;
             s.gsVelkCompData.sTransMargins.fCompositeBottom = 0.0f;
         },
         {15}},
        // Road-only limits are not judged on the other road.
        {1,
         [](RunRecord& s) {
             // Every eye-road-only limit is broken here. On road 0 these changes would clear flags
             // 2 to 10 and 23, but road 1 judges none of them.
             auto& e = s.calc_data.sEyeResults;
             e.dMaxUI = 415e-12, e.dMinUI = 385e-12, e.dMinCrossingInterval = 250;
             e.dMeanMedianPeak = e.dMinMedianPeak = e.dMaxMedianPeak = 60;
             e.dMeanPeakPeak = e.dMinPeakPeak = e.dMaxPeakPeak = 120;
             e.ulFailingWindows = 3;
         },
         {}},
        {0,
         [](RunRecord& s) {
             // The mirror case: TJ, RJ and the composite block are broken, yet road 0 judges none
             // of them.
             s.gsVelkCompData.dTjAtBER = 150e-12;
             s.gsVelkCompData.dRjRMS = 6e-12;
             corvane::app::Settings().gsVelkGenCompParams.eVoltageMarginType = Velk_RANGE_MAX;
             s.gsVelkCompData.sTransMargins.fCompositeTop = 0;
         },
         {}},
        // A NaN measurement fails its limit.
        {0, [](RunRecord& s) { s.calc_data.sEyeResults.dMeanMedianPeak = kNaN; }, {5}},
        {1, [](RunRecord& s) { s.gsVelkCompData.dTjAtBER = kNaN; }, {24}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SetUpState();
        // The road is set after SetUpState because SetUpState leaves giVelkDataValid alone.
        corvane::app::Record().giVelkDataValid = c.road;
        c.mutate(Record());
        // Every test here runs the judging step before the display update, and only then reads
        // flags and texts.
        judge_full_test();
        update_full_test_results();
        EXPECT_EQ(Cleared(), c.cleared) << "case " << n;
        // The overall verdict is 1 exactly when no flag in 1 to 31 was cleared.
        EXPECT_EQ(corvane::app::Record().full_test_results_data[0], c.cleared.empty() ? 1 : 0)
            << "case " << n;
        EXPECT_EQ(Text(H().FullTestResultsPanel, FUL_RESULT_FULL_TEST_PASS_FAIL),
                  c.cleared.empty() ? "Pass!" : "Fail!")
            << "case " << n;
        ++n;
    }
}

TEST_F(ResultsViewTest, EqualisationAndSampleTexts) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    record.giVelkDataValid = 1;
    const int full = H().FullTestResultsPanel;
    struct Case {
        int ctle;
        double location;
        std::string ctleText, locText;
        bool ctleDim, locDim;
    };
    // A CTLE index of 0 reads "unused", and a negative index gives blank, dimmed text. Locations
    // 50, 100 and 12.5 are shown, while 150 and -5 are blanked and dimmed, so in-range locations
    // appear as given.
    const Case cases[] = {
        {0, 0, "unused", "unused", false, false},
        {3, 50, "3", "50", false, false},
        {-1, 150, "", "", true, true},
        {1, 100, "1", "100", false, false},
        {2, -5, "2", "", false, true},
        {2, 12.5, "2", "12.5", false, false},
    };
    for (const Case& c : cases) {
        record.gsVelkCompData.iCTLEIndex = c.ctle;
        record.gsVelkCompData.sCDRAdaptBlock.dSampleLocation = c.location;
        judge_full_test();
        update_full_test_results();
        EXPECT_EQ(Text(full, FUL_RESULT_EQ_CTLE), c.ctleText);
        EXPECT_EQ(Text(full, FUL_RESULT_SAMPLE_LOCATION), c.locText);
        EXPECT_EQ(Attr(full, FUL_RESULT_EQ_CTLE, ui::Attr::Dimmed), c.ctleDim);
        EXPECT_EQ(Attr(full, FUL_RESULT_SAMPLE_LOCATION, ui::Attr::Dimmed), c.locDim);
        // On the analysis road, the equalisation label stays visible whatever the values.
        EXPECT_EQ(Attr(full, FUL_RESULT_EQ_LABEL, ui::Attr::Visible), 1);
    }
    // Taps: tap 1 bounded, tap 2 unused; a null DFE record gives empty taps.
    record.gsVelkCompData.iDFEApplied = 1;
    // Tap 1 has a maximum of 0.1, so -0.0123 shows as "-12.3", i.e. times 1000. Tap 2's maximum
    // stays 0, so its text is empty and its label dimmed even though it has a value.
    dfe_.afTapMax[0] = 0.1f;
    dfe_.afDFETapValues[0] = -0.0123f;
    dfe_.afDFETapValues[1] = 0.05f;
    settings.gsVelkGenCompParams.psDFEFilterParams = &dfe_;
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(Text(full, FUL_RESULT_EQ_TAP1), "-12.3");
    EXPECT_EQ(Text(full, FUL_RESULT_EQ_TAP2), "");
    EXPECT_EQ(Attr(full, FUL_RESULT_EQ_TAP2_LAB, ui::Attr::Dimmed), 1);
    EXPECT_EQ(Attr(full, FUL_RESULT_EQ_DFE_LAB, ui::Attr::Dimmed), 0);
    // With no DFE record, the taps are blanked and the DFE label is dimmed.
    settings.gsVelkGenCompParams.psDFEFilterParams = nullptr;
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(Text(full, FUL_RESULT_EQ_TAP1), "");
    EXPECT_EQ(Attr(full, FUL_RESULT_EQ_DFE_LAB, ui::Attr::Dimmed), 1);
    // The eye road hides the equalisation block and dims the analysis values.
    record.giVelkDataValid = 0;
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(Attr(full, FUL_RESULT_EQ_CTLE, ui::Attr::Visible), 0);
    EXPECT_EQ(Attr(full, FUL_RESULT_TJ_E_12, ui::Attr::Dimmed), 1);
    EXPECT_EQ(Attr(full, FUL_RESULT_MAX_UI, ui::Attr::Dimmed), 0);
    EXPECT_EQ(Attr(full, FUL_RESULT_QVAL, ui::Attr::Visible), 0);
    EXPECT_EQ(Attr(full, FUL_RESULT_MIN_CROSS_TIME_LED, ui::Attr::Visible), 1);
    // Samples are counted on the analysed record's interval.
    EXPECT_DOUBLE_EQ(Num(full, FUL_RESULT_RMS_PER_EDGE_JIT), 5.0);
    EXPECT_NEAR(Num(full, FUL_RESULT_MIN_EYE_WIDTH), 340.0, 1e-9);
}

// With margin checks off, fLargestLowerMargin 0.2 leaves flag 17 at 1 and the overall verdict at
// 1. The margin shows as 0, and its LED is dimmed but lit. Turning the checks back on makes the
// same value clear flag 17.
TEST_F(ResultsViewTest, MarginsOffShowZeroDimmedAndCannotFail) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    record.giVelkDataValid = 0;
    record.calc_data.sTransMarginBins.fLargestLowerMargin = 0.2f;  // would fail
    settings.gsApplicationSettings.CheckVoltageMargins = 0;
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(record.full_test_results_data[17], 1);
    EXPECT_EQ(record.full_test_results_data[0], 1);
    const int es = H().FullTestEyeStatsPanel;
    EXPECT_EQ(Num(es, EYE_STATS_MIN_TRANS_BMARG), 0.0);
    EXPECT_EQ(Num(es, EYE_STATS_TRANS_EYE_HEIGHT), 0.0);
    EXPECT_EQ(Attr(es, EYE_STATS_MIN_TRANS_BMARG_LED, ui::Attr::Dimmed), 1);
    int lit = 0;
    ui::GetCtrlVal(es, EYE_STATS_MIN_TRANS_BMARG_LED, lit);
    EXPECT_EQ(lit, 1);
    settings.gsApplicationSettings.CheckVoltageMargins = 1;
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(record.full_test_results_data[17], 0);
    EXPECT_EQ(Attr(es, EYE_STATS_MIN_TRANS_BMARG, ui::Attr::Dimmed), 0);
    // Eye heights: mask height 0.2 plus top minus bottom margin.
    EXPECT_FLOAT_EQ(record.gfMinTransEyeHeight, 0.2f + 0.1f - 0.2f);
    EXPECT_FLOAT_EQ(record.gfMinNonTransEyeHeight, 0.2f + 0.05f + 0.05f);
}

TEST_F(ResultsViewTest, CompositeAndExtrapolatedBlocks) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    record.giVelkDataValid = 1;
    const int comp = H().FullTestCompEyePanel, ehx = H().FullTestEHExtPanel;
    // With eVoltageMarginType 0 and no EHEx record, both blocks stay hidden and the composite
    // values read as 0.
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(PanelAttr(comp, ui::PanelAttr::Visible), 0);
    EXPECT_EQ(PanelAttr(ehx, ui::PanelAttr::Visible), 0);
    float height = 1, location = 1;
    get_composit_eye_values(&height, &location);
    EXPECT_EQ(height, 0.0f);
    EXPECT_EQ(location, 0.0f);

    // Velk_RANGE_MAX shows the composite block. An inverted top and bottom give -0.1 - 0.1 = -0.2,
    // which fails flag 15. The location comes from dCompositeLocation.
    settings.gsVelkGenCompParams.eVoltageMarginType = Velk_RANGE_MAX;
    record.gsVelkCompData.sTransMargins.fCompositeTop = -0.1f;
    record.gsVelkCompData.sTransMargins.fCompositeBottom = 0.1f;
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(PanelAttr(comp, ui::PanelAttr::Visible), 1);
    EXPECT_EQ(Num(comp, COMP_EYE_EYE_HEIGHT), 0.0);  // shown as 0
    get_composit_eye_values(&height, &location);
    EXPECT_FLOAT_EQ(height, -0.2f);  // kept negative
    EXPECT_FLOAT_EQ(location, 0.45f);
    EXPECT_EQ(record.full_test_results_data[15], 0);

    // The eye library's road never shows the composite block.
    record.giVelkDataValid = 0;
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(PanelAttr(comp, ui::PanelAttr::Visible), 0);

    record.giVelkDataValid = 1;
    // The margin type is reset to 0 so that only the extrapolated block is shown.
    settings.gsVelkGenCompParams.eVoltageMarginType = 0;
    settings.gsVelkGenCompParams.psEHExParams = &ehex_;
    record.gsVelkCompData.sEHExResults.sLogicHigh.dRn = 0.002;
    record.gsVelkCompData.sEHExResults.sLogicLow.dRn = 0.004;
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(PanelAttr(ehx, ui::PanelAttr::Visible), 1);
    EXPECT_NEAR(Num(ehx, EH_EXT_EX_EYE_HEIGHT), 600.0, 1e-9);
    EXPECT_NEAR(Num(ehx, EH_EXT_EX_RND_NOISE), 3.0, 1e-9);
    // The Q value shown is the EHEx record's -7.0, not the target BER Q of -7.03.
    EXPECT_DOUBLE_EQ(Num(ehx, EH_EXT_QVAL), -7.0);
    EXPECT_EQ(Attr(ehx, EH_EXT_EX_EYE_HEIGHT_LED, ui::Attr::Visible), 1);
    record.gsVelkCompData.sEHExResults.sLogicHigh.dTnLeft = 0.4;  // height clamps to 0
    judge_full_test();
    update_full_test_results();
    // A clamped height of 0 fails its limit and clears flag 29.
    EXPECT_EQ(record.full_test_results_data[29], 0);
    EXPECT_EQ(Num(ehx, EH_EXT_EX_EYE_HEIGHT), 0.0);
    ehex_.dEHExTnLimit = 0;  // no limit: LED hidden, never judged
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(record.full_test_results_data[29], 1);
    EXPECT_EQ(record.full_test_results_data[0], 1);
    EXPECT_EQ(Attr(ehx, EH_EXT_EX_EYE_HEIGHT_LED, ui::Attr::Visible), 0);
}

// Child panels stack below the mean peak-peak control, 6 units under its bottom edge. They go in
// the order composite, eye stats, extrapolated, and each shown child adds its height. The results
// panel's height ends at the running total; for example, a control ending at 320 puts the first
// child at 326.
TEST_F(ResultsViewTest, ChildPanelsStackInEveryCombination) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    record.giVelkDataValid = 1;
    const int full = H().FullTestResultsPanel, es = H().FullTestEyeStatsPanel,
              comp = H().FullTestCompEyePanel, ehx = H().FullTestEHExtPanel;
    const int top0 = Attr(full, FUL_RESULT_MEAN_PP_JIT, ui::Attr::Top) +
                     Attr(full, FUL_RESULT_MEAN_PP_JIT, ui::Attr::Height) + 6;
    const int hComp = PanelAttr(comp, ui::PanelAttr::Height),
              hEs = PanelAttr(es, ui::PanelAttr::Height),
              hEh = PanelAttr(ehx, ui::PanelAttr::Height);
    // The button and decoration geometry is read once, before the loop, as fixed references.
    const int buttonTop = Attr(es, EYE_STATS_VIEW_HTML, ui::Attr::Top);
    const int buttonBottom = buttonTop + Attr(es, EYE_STATS_VIEW_HTML, ui::Attr::Height);
    const int decoTop = Attr(es, EYE_STATS_DECORATION_4, ui::Attr::Top);
    for (int compOn = 0; compOn < 2; ++compOn)
        for (int ehOn = 0; ehOn < 2; ++ehOn) {
            settings.gsVelkGenCompParams.eVoltageMarginType = compOn ? Velk_RANGE_MAX : 0;
            settings.gsVelkGenCompParams.psEHExParams = ehOn ? &ehex_ : nullptr;
            judge_full_test();
            update_full_test_results();
            int top = top0;
            if (compOn) {
                EXPECT_EQ(PanelAttr(comp, ui::PanelAttr::Top), top);
                EXPECT_EQ(PanelAttr(comp, ui::PanelAttr::Left), 0);
                top += hComp;
            }
            EXPECT_EQ(PanelAttr(es, ui::PanelAttr::Top), top);
            top += hEs;
            if (ehOn) {
                EXPECT_EQ(PanelAttr(ehx, ui::PanelAttr::Top), top);
                top += hEh;
            }
            EXPECT_EQ(PanelAttr(full, ui::PanelAttr::Height), top);
            EXPECT_EQ(Attr(es, EYE_STATS_VIEW_HTML, ui::Attr::Visible), ehOn ? 0 : 1);
            // With the extrapolated block shown, the button is hidden and the decoration ends 2
            // units above the button's bottom. Otherwise the decoration ends at the button's top.
            EXPECT_EQ(decoTop + Attr(es, EYE_STATS_DECORATION_4, ui::Attr::Height),
                      ehOn ? buttonBottom - 2 : buttonTop);
        }
}

// The warning panel appears once psPatChkData is set. An edge density of 0.2 shows as 20 against
// [40, 60] and clears flags 27 and 28 together with a pattern result of 2, yet the overall verdict
// stays 1. Result 2 lights the zero LED, not the ratio LED.
TEST_F(ResultsViewTest, PatternWarningNeverChangesTheVerdict) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    record.giVelkDataValid = 1;
    const int pw = H().PatternWarningPanel;
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(PanelAttr(pw, ui::PanelAttr::Visible), 0);
    settings.gsVelkGenCompParams.psPatChkData = &patChk_;
    record.gsVelkCompData.dEdgeDensity = 0.2;  // 20 % against [40, 60]
    record.gsVelkCompData.ePatChkResult = 2;
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(PanelAttr(pw, ui::PanelAttr::Visible), 1);
    EXPECT_EQ(record.full_test_results_data[27], 0);
    EXPECT_EQ(record.full_test_results_data[28], 0);
    EXPECT_EQ(record.full_test_results_data[0], 1);
    EXPECT_DOUBLE_EQ(Num(pw, PAT_WARN_EDGE_DENS_VAL), 20.0);
    int zero = -1, ratio = -1;
    ui::GetCtrlVal(pw, PAT_WARN_PAT_ZERO_LED, zero);
    ui::GetCtrlVal(pw, PAT_WARN_PAT_RATIO_LED, ratio);
    EXPECT_EQ(zero, 1);
    EXPECT_EQ(ratio, 0);
    // As with the double LED helper, a zero maximum disables the density test. With result 0 as
    // well, both flags return to 1.
    settings.setup_info.EdgeDensityMax = 0;  // double test: no maximum, no test
    record.gsVelkCompData.ePatChkResult = 0;
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(record.full_test_results_data[27], 1);
    EXPECT_EQ(record.full_test_results_data[28], 1);
    // Committing the panel's button hides the warning panel.
    ASSERT_EQ(ui::SimulateCommit(pw, PAT_WARN_COMMANDBUTTON), 0);
    EXPECT_EQ(PanelAttr(pw, ui::PanelAttr::Visible), 0);
}

TEST_F(ResultsViewTest, PatternDecodeShowsBesideTheResults) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    const int full = H().FullTestResultsPanel;
    ui::SetPanelPos(full, 40, 60);
    std::uint8_t bytes[32] = {0x12};
    auto& d = record.gsVelkCompData.sPatternDecode;
    // The second and third values show up as PSET number 7 and lane 3.
    d = VelkPatternDecode{1, 7, 3, 2, bytes, 0};
    settings.setup_info.DataFile = "/data/run7.bin";
    judge_full_test();
    update_full_test_results();
    const int pd = PatternDecodePanel();
    ASSERT_GT(pd, 0);
    EXPECT_EQ(PanelAttr(pd, ui::PanelAttr::Visible), 1);
    EXPECT_EQ(PanelAttr(pd, ui::PanelAttr::Top), 40);
    // The decode panel sits at the results panel's top, 20 units to the right of its right edge.
    // At left 60 with width 500 that is 580.
    EXPECT_EQ(PanelAttr(pd, ui::PanelAttr::Left), 60 + PanelAttr(full, ui::PanelAttr::Width) + 20);
    EXPECT_EQ(Num(pd, ui_patdecode::PAT_DECODE_PSET_NUM), 7);
    EXPECT_EQ(Num(pd, ui_patdecode::PAT_DECODE_LANE), 3);
    // Shown with its packet table folded away.
    EXPECT_EQ(Attr(pd, ui_patdecode::PAT_DECODE_PKT_TABLE, ui::Attr::Visible), 0);
    EXPECT_EQ(Attr(pd, ui_patdecode::PAT_DECODE_DISP_PKT, ui::Attr::Dimmed), 0);
    // No decode on the next test: the panel goes.
    d.ucDecodeEnable = 0;
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(PatternDecodePanel(), -1);
}

TEST_F(ResultsViewTest, DataRateRowFollowsTheUnitIntervalTests) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    auto& windows = corvane::app::Windows();
    record.giVelkDataValid = 0;
    // A zero maximum UI turns off both the rate and the UI tests, so an absurd mean UI of 1e-3
    // still passes flag 1.
    settings.setup_info.MaxAllowedUnitInterval = 0;  // rate and UI tests off
    record.calc_data.sEyeResults.dMeanUI = 1e-3;
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(record.full_test_results_data[1], 1);
    EXPECT_EQ(record.full_test_results_data[0], 1);
    settings.setup_info.MinAllowedUnitInterval = 0;  // template defaults
    settings.setup_info.MaxAllowedUnitInterval = 1.0;
    judge_full_test();
    update_full_test_results();
    EXPECT_EQ(record.full_test_results_data[1], 1);
    EXPECT_DOUBLE_EQ(Num(windows.panels.FullTestResultsPanel, FUL_RESULT_DATA_RATE), 1e-6);
}

// Closing the results panel hides it: its handle is read again afterwards, and Visible is 0.
TEST_F(ResultsViewTest, PanelCallbacksHideOnClose) {
    const int full = H().FullTestResultsPanel;
    ui::DisplayPanel(full);
    ASSERT_EQ(ui::SimulateClosePanel(full), 0);
    EXPECT_EQ(PanelAttr(full, ui::PanelAttr::Visible), 0);
}

}  // namespace
