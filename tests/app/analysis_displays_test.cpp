// The analysis displays as the test road opens, shows and hides them: each
// opens after a run only with its switch on, and only with the analysis
// library's results.
#include <vector>

#include "app_fixture.hpp"
#include "corvane/ui/graph.hpp"
#include "hooks.hpp"
#include "state.hpp"
#include "ui/jitterMain.hpp"
#include "views/CDRAdapt.hpp"
#include "views/FilterDisplay.hpp"
#include "views/ProbDisplay.hpp"
#include "ui/Qspace_display.hpp"
#include "views/QSpace.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;

class AnalysisDisplaysTest : public HeadlessAppTest {
  protected:
    void SetUp() override {
        HeadlessAppTest::SetUp();
        auto& cd = State().gsVelkCompData;
        cd.sJitterPdf = {-2e-12, 0.5e-12, 8, pdf_.data(), 0};
        cd.sEyeHeightPdfFirst = {-0.004, 0.001, 8, pdf_.data(), 0};
        auto& d = cd.sJitterDistribution;
        d.dQStart = -20e-12;
        d.dQBinWidth = 1e-12;
        d.ulNumQPoints = 8;
        d.dUnitInterval = 200e-12;
        d.pdQLeft = d.pdQRight = pdf_.data();
        State().gsVelkGenCompParams.dTargetBERQVal = 7.0;
    }
    void TearDown() override {
        State().gsVelkCompData = {};
        HeadlessAppTest::TearDown();
    }
    static bool Visible(int panel) {
        int v = 0;
        return panel > 0 && ui::GetPanelAttribute(panel, ui::PanelAttr::Visible, v) >= 0 && v;
    }
    static int Plots(int panel, int graph) {
        int n = -1;
        ui::GetNumPlots(panel, graph, n);
        return n;
    }
    std::vector<double> pdf_ = std::vector<double>(8, 0.125);
};

TEST_F(AnalysisDisplaysTest, SwitchesChooseTheDisplaysAfterARun) {
    auto& s = State();
    auto& app = s.gsApplicationSettings;
    // Switches off: nothing is loaded.
    ShowAnalysisDisplays();
    EXPECT_EQ(ProbDisplayHandle(), -1);
    EXPECT_EQ(QSpaceDisplayHandle(), -1);
    // On, but the eye-library road's results: still nothing.
    app.PlotPDF = app.PlotQSpace = 1;
    s.giVelkDataValid = 0;
    ShowAnalysisDisplays();
    EXPECT_EQ(ProbDisplayHandle(), -1);
    EXPECT_EQ(QSpaceDisplayHandle(), -1);
    // PDF alone: the probability display with the run's jitter set, shown.
    s.giVelkDataValid = 1;
    app.PlotQSpace = 0;
    ShowAnalysisDisplays();
    ASSERT_GT(ProbDisplayHandle(), 0);
    EXPECT_TRUE(Visible(ProbDisplayHandle()));
    EXPECT_EQ(Plots(ProbDisplayHandle(), 1), 1);
    int items = 0;
    ui::GetNumListItems(ProbDisplayHandle(), 2, items);
    EXPECT_EQ(items, 2);  // jitter and logic high
    EXPECT_EQ(QSpaceDisplayHandle(), -1);
    EXPECT_EQ(CDRAdaptHandle(), -1);
    // A silent run draws them without showing them; the CDR display needs
    // the time-domain CDR and its own switch.
    s.iHidePanelHandle = 0;
    HideAnalysisDisplays();
    app.PlotQSpace = 1;
    s.gsVelkGenCompParams.iDFEOrderOfOperation = 2;
    ShowAnalysisDisplays();
    EXPECT_EQ(CDRAdaptHandle(), -1);
    app.PlotCDRAdapt = 1;
    ShowAnalysisDisplays();
    ASSERT_GT(QSpaceDisplayHandle(), 0);
    ASSERT_GT(CDRAdaptHandle(), 0);
    EXPECT_EQ(Plots(QSpaceDisplayHandle(), 1), 5);
    using namespace ui_main;
    for (int p : {ProbDisplayHandle(), QSpaceDisplayHandle(), CDRAdaptHandle()})
        EXPECT_FALSE(Visible(p));
    // The view buttons show them; the test start hides them.
    for (int c : {MAIN_CMD_VIEW_PROB, MAIN_CMD_VIEW_QSPACE, MAIN_CMD_VIEW_DATA})
        ShowAnalysisView(c);
    for (int p : {ProbDisplayHandle(), QSpaceDisplayHandle(), CDRAdaptHandle()})
        EXPECT_TRUE(Visible(p));
    HideAnalysisDisplays();
    for (int p : {ProbDisplayHandle(), QSpaceDisplayHandle(), CDRAdaptHandle()})
        EXPECT_FALSE(Visible(p));
}

TEST_F(AnalysisDisplaysTest, FilterDisplayOnlyWithSpectra) {
    ASSERT_EQ(StartUp(), 0);  // the main panel and its view buttons
    auto& s = State();
    s.gsApplicationSettings.PlotFilter = 1;
    const int main = s.panels.MainPanel;
    auto dimmed = [&] {
        int d = -1;
        ui::GetCtrlAttribute(main, ui_main::MAIN_CMD_VIEW_FILTER_PLOT, ui::Attr::Dimmed, d);
        return d;
    };
    // No spectra: the button is dimmed and nothing opens.
    ShowAnalysisDisplays();
    EXPECT_EQ(dimmed(), 1);
    EXPECT_EQ(FilterDisplayHandle(), -1);
    // Spectra: the display opens with them and the button is usable.
    auto& f = s.gsVelkCompData.sFilterBlock;
    f.ulNumBins = 8;
    f.dFreqStep = 1e6;
    f.pdSpectrum2 = pdf_.data();
    f.dSpectrum1Min = 1.0;
    f.dSpectrum2Min = f.dSpectrum2Max = 0.125;
    ShowAnalysisDisplays();
    EXPECT_EQ(dimmed(), 0);
    ASSERT_GT(FilterDisplayHandle(), 0);
    EXPECT_EQ(Plots(FilterDisplayHandle(), 1), 1);
    EXPECT_TRUE(Visible(FilterDisplayHandle()));
    HideAnalysisDisplays();
    EXPECT_FALSE(Visible(FilterDisplayHandle()));
    ShowAnalysisView(ui_main::MAIN_CMD_VIEW_FILTER_PLOT);
    EXPECT_TRUE(Visible(FilterDisplayHandle()));
}

TEST_F(AnalysisDisplaysTest, EyeHeightTargetQComesFromItsParameters) {
    auto& s = State();
    s.gsApplicationSettings.PlotQSpace = 1;
    auto& eh = s.gsVelkCompData.sEyeHeightDistribution;
    eh = s.gsVelkCompData.sJitterDistribution;
    s.gsVelkCompData.sJitterDistribution.pdQLeft = nullptr;  // eye height alone
    // The eye-height fit's lines at x = 10 mV + 2 mV Q on the right, mirrored left.
    for (int k = 0; k < 2; ++k) {
        eh.adLeftLineQ[k] = eh.adRightLineQ[k] = 4.0 * k;
        eh.adLeftLineX[k] = eh.adRightLineX[k] = 0.010 + 0.002 * 4.0 * k;
    }
    s.sEHExParams.dEHExQValue = 5.0;
    for (const bool inUse : {false, true}) {
        s.gsVelkGenCompParams.psEHExParams = inUse ? &s.sEHExParams : nullptr;
        ShowAnalysisDisplays();
        const int p = QSpaceDisplayHandle();
        ASSERT_GT(p, 0);
        ui::SimulateCommit(p, ui_qspace::QSPAC_DISP_TOGGLEBUTTON);
        double tnRight = 0;
        ui::GetCtrlVal(p, ui_qspace::QSPAC_DISP_TJ_RIGHT, tnRight);
        // Target Q 0 when the parameters are not in use, else theirs.
        EXPECT_NEAR(tnRight, inUse ? 20.0 : 10.0, 1e-9) << inUse;
        ui::SimulateCommit(p, ui_qspace::QSPAC_DISP_TOGGLEBUTTON);
    }
}

}  // namespace
