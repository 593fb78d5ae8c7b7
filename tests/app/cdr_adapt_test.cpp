// The CDR-adaptation display on hand-made traces: the axis ranges it keeps,
// the traces it plots, the margins and their LEDs, and a panel that will not
// load.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "corvane/ui/graph.hpp"
#include "register.hpp"
#include "ui/CDR_Adapt_Disp.hpp"
#include "views/CDRAdapt.hpp"

namespace {

using namespace corvane::app;
using namespace corvane::app::ui_cdr;
using namespace corvane_test;
namespace ui = corvane::ui;

using CdrAdaptTest = HeadlessAppTest;

struct Axes {
    ui::ScaleMode xMode, yMode;
    double x0, x1, y0, y1;
};
Axes ReadAxes(int p, int graph) {
    Axes a{};
    ui::GetAxisScalingMode(p, graph, ui::Axis::X, a.xMode, a.x0, a.x1);
    ui::GetAxisScalingMode(p, graph, ui::Axis::Y, a.yMode, a.y0, a.y1);
    return a;
}

// Each case fills a record with three iterations and shows it, then checks all three graphs. An
// empty vector becomes an explicit nullptr, because data() of an empty vector is not promised to
// be null. In "spans", VREF runs from 0.25 to 0.75, a span of 0.5, so it widens by 0.25 each side
// to 0..1. LOC spans 20 and widens by 2 to 38..62.
TEST_F(CdrAdaptTest, RangesPerTrace) {
    constexpr int kGraphs[3] = {CDR_ADPT_VREF, CDR_ADPT_DFE, CDR_ADPT_SMPL_LOC};
    struct Case {
        const char* name;
        std::vector<float> vref, dfe, loc;  // empty: no trace (the range call fails)
        double expect[3][2];                // y ranges of VREF, DFE, SMPL_LOC
    };
    // The "error status" row matches default ranges of 0..0.5, 0..0.03 and 0..100, widened by
    // 0.25, 0.009 and 10.
    const Case cases[] = {
        // Widened by 0.5, 0.3 and 0.1 of each span on both sides.
        {"spans",
         {0.25f, 0.75f, 0.5f},
         {0.5f, 1.0f, 0.75f},
         {40, 60, 50},
         {{0.0, 1.0}, {0.35, 1.15}, {38, 62}}},
        // The defaults, widened the same way.
        {"error status", {}, {}, {}, {{-0.25, 0.75}, {-0.009, 0.039}, {-10, 110}}},
        // A flat trace: v -/+ |v|/10, and 0 becomes -1..1.
        {"zero span",
         {0.5f, 0.5f, 0.5f},
         {0, 0, 0},
         {-50, -50, -50},
         {{0.45, 0.55}, {-1, 1}, {-55, -45}}},
    };
    for (const Case& c : cases) {
        VelkCompData r{};
        r.sCDRAdaptBlock.ulIterations = 3;
        // All three vectors of a case are empty together, so the later plot count can test vref
        // alone.
        r.sCDRAdaptBlock.pfVrefTrace = c.vref.empty() ? nullptr : const_cast<float*>(c.vref.data());
        r.sCDRAdaptBlock.pfDFETapTrace = c.dfe.empty() ? nullptr : const_cast<float*>(c.dfe.data());
        r.sCDRAdaptBlock.pfSampleLocationTrace =
            c.loc.empty() ? nullptr : const_cast<float*>(c.loc.data());
        CDR_Adapt_display(r);
        const int p = CDRAdaptHandle();
        // ASSERT ends the test here, since every later read needs a live panel handle.
        ASSERT_GT(p, 0) << c.name;
        for (int g = 0; g < 3; ++g) {
            const Axes a = ReadAxes(p, kGraphs[g]);
            EXPECT_EQ(a.xMode, ui::ScaleMode::Manual) << c.name;
            // The X axis is manual from 0 to ulIterations, which is 3 in every case.
            EXPECT_EQ(a.x0, 0.0);
            EXPECT_EQ(a.x1, 3.0);
            EXPECT_NEAR(a.y0, c.expect[g][0], 1e-6) << c.name << " graph " << g;
            EXPECT_NEAR(a.y1, c.expect[g][1], 1e-6) << c.name << " graph " << g;
            int plots = -1;
            ui::GetNumPlots(p, kGraphs[g], plots);
            EXPECT_EQ(plots, c.vref.empty() ? 0 : 1) << c.name;
        }
    }
}

TEST_F(CdrAdaptTest, ZeroIterationsPlotNothingAndKeepTheAxes) {
    std::vector<float> t = {1.0f, 2.0f};
    VelkCompData r{};
    // The aggregate fills the block in declaration order: iterations first, here 0, so the
    // non-null traces hold nothing to plot.
    r.sCDRAdaptBlock = {0, 0.0, t.data(), 0, t.data(), 0, t.data(), 0};
    CDR_Adapt_display(r);
    const int p = CDRAdaptHandle();
    ASSERT_GT(p, 0);
    for (int g : {CDR_ADPT_VREF, CDR_ADPT_DFE, CDR_ADPT_SMPL_LOC}) {
        int plots = -1;
        ui::GetNumPlots(p, g, plots);
        EXPECT_EQ(plots, 0);
        // The Y axis still being Autoscale shows the display set no manual range when there were
        // no iterations.
        EXPECT_EQ(ReadAxes(p, g).yMode, ui::ScaleMode::Autoscale);
    }
}

// Time margins are given in seconds and read back in ps, so 12e-12 shows as 12. Eye heights are
// given in volts and read back in mV, so 1.5 shows as 1500.
TEST_F(CdrAdaptTest, TracesMarginsLedsAndExit) {
    std::vector<float> vref = {0.1f, 0.2f, 0.3f, 0.4f}, dfe = {0.01f, 0.02f, 0.02f, 0.02f},
                       loc = {50, 48, 47, 47};
    VelkCompData r{};
    r.sCDRAdaptBlock = {4, 47.0, vref.data(), 0, dfe.data(), 0, loc.data(), 0};
    r.fTMarginLeft = 12e-12f;
    r.fTMarginRight = -1e-12f;  // a negative margin fails
    r.fTMarginLeftBER = 5e-12f;
    r.fTMarginRightBER = 0.0f;
    r.fEyeHeightTop = 0.05f;
    r.fEyeHeightBottom = 1.5f;  // beyond the 1 V limit
    r.fEyeHeightTopBER = 0.02f;
    r.fEyeHeightBottomBER = -0.001f;
    // The steps that measure the eye heights ran.
    VelkEHExParams eh{};
    // These globals make the display treat eye heights as measured. They are cleared right after
    // the call because eh is a local and other tests share the settings.
    corvane::app::Settings().gsVelkGenCompParams.eVoltageMarginType = Velk_RANGE_MAX;
    corvane::app::Settings().gsVelkGenCompParams.psEHExParams = &eh;
    corvane::app::Record().full_verdict.bEHExMeasured = true;
    CDR_Adapt_display(r);
    corvane::app::Settings().gsVelkGenCompParams.psEHExParams = nullptr;
    corvane::app::Record().full_verdict = {};
    const int p = CDRAdaptHandle();
    ASSERT_GT(p, 0);
    struct Row {
        int value, led;
        double shown;
        int lit;
    };
    const Row rows[] = {
        {CDR_ADPT_T_MARGIN_L, CDR_ADPT_T_MARGIN_L_LED, 12.0, 1},
        {CDR_ADPT_T_MARGIN_R, CDR_ADPT_T_MARGIN_R_LED, -1.0, 0},
        {CDR_ADPT_T_MARGIN_L_BER, CDR_ADPT_T_MARGIN_L_BER_LED, 5.0, 1},
        {CDR_ADPT_T_MARGIN_R_BER, CDR_ADPT_T_MARGIN_R_BER_LED, 0.0, 1},
        {CDR_ADPT_EYE_HEIGHT_T, CDR_ADPT_EYE_HEIGHT_T_LED, 50.0, 1},
        {CDR_ADPT_EYE_HEIGHT_B, CDR_ADPT_EYE_HEIGHT_B_LED, 1500.0, 0},
        {CDR_ADPT_EYE_HEIGHT_T_BER, CDR_ADPT_EYE_HEIGHT_T_BER_LED, 20.0, 1},
        {CDR_ADPT_EYE_HEIGHT_B_BER, CDR_ADPT_EYE_HEIGHT_B_BER_LED, -1.0, 0},
    };
    for (const Row& row : rows) {
        double v = 0;
        int lit = -1;
        std::string text;  // the eye heights are texts: "not measured" when so
        // The eye-height controls hold text, so a text read is tried first. A negative return
        // falls back to a numeric read.
        if (ui::GetCtrlVal(p, row.value, text) >= 0)
            v = std::stod(text);
        else
            ui::GetCtrlVal(p, row.value, v);
        ui::GetCtrlVal(p, row.led, lit);
        // The tolerance is relative, 1e-4 times max(1, |shown|): 0.15 for 1500, but 1e-4 for 0 or
        // 5.
        EXPECT_NEAR(v, row.shown, 1e-4 * std::max(1.0, std::fabs(row.shown))) << row.value;
        EXPECT_EQ(lit, row.lit) << row.value;
    }
    // Each trace from x = 1 in steps of 1: its x range through autoscale.
    ui::SetAxisScalingMode(p, CDR_ADPT_VREF, ui::Axis::X, ui::ScaleMode::Autoscale, 0, 0);
    const Axes a = ReadAxes(p, CDR_ADPT_VREF);
    EXPECT_EQ(a.x0, 1.0);
    EXPECT_EQ(a.x1, 4.0);
    // A new display draws on the same panel, whose window keeps the size and
    // place the person gave it; EXIT hides it.
    CDR_Adapt_display(r);
    const int q = CDRAdaptHandle();
    ASSERT_GT(q, 0);
    // A second display call must reuse the loaded panel rather than load another, so the handle
    // stays the same.
    EXPECT_EQ(q, p);
    CDR_adapt_show();
    int visible = 0;
    ui::GetPanelAttribute(q, ui::PanelAttr::Visible, visible);
    EXPECT_EQ(visible, 1);
    // A simulated commit on EXIT runs its callback, which must leave the panel hidden.
    ui::SimulateCommit(q, CDR_ADPT_EXIT);
    ui::GetPanelAttribute(q, ui::PanelAttr::Visible, visible);
    EXPECT_EQ(visible, 0);
}

TEST_F(CdrAdaptTest, PanelThatWillNotLoadIsReported) {
    VelkCompData r{};
    // Dropping the definition and re-registering makes the next load fail. The handle then reads
    // -1 and one error popup is logged.
    DropPanelDefinitionForTest("CDR_Adapt_Disp", CDR_ADPT);
    RegisterProgramPanels();
    CDR_Adapt_display(r);
    EXPECT_EQ(CDRAdaptHandle(), -1);
    int popups = 0;
    for (const auto& p : ui::PopupLog())
        popups += p.title == "CDR Adapt Display Error" &&
                  p.text == "Error creating CDR filter display panel.";
    EXPECT_EQ(popups, 1);
    // An empty name and id 0 restore the definitions, and the same call then loads the panel
    // again.
    DropPanelDefinitionForTest("", 0);
    RegisterProgramPanels();
    CDR_Adapt_display(r);
    EXPECT_GT(CDRAdaptHandle(), 0);
}

}  // namespace
