// The analysis displays as the test road opens, shows and hides them: each
// opens after a run only with its switch on, and only with the analysis
// library's results.
#include <algorithm>
#include <vector>

#include "AnalysisDriver.hpp"
#include "app_fixture.hpp"
#include "jitterTemplatefile.hpp"
#include "jitterUI.hpp"
#include "paths.hpp"
#include "siggen/siggen.hpp"
#include "corvane/ui/graph.hpp"
#include "Batch.hpp"
#include "hooks.hpp"
#include "views/AnalysisDisplays.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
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

int Plots(int panel, int graph) {
    int n = -1;
    ui::GetNumPlots(panel, graph, n);
    return n;
}

class AnalysisDisplaysTest : public HeadlessAppTest {
  protected:
    void SetUp() override {
        HeadlessAppTest::SetUp();
        auto& cd = corvane::app::Record().gsVelkCompData;
        cd.sJitterPdf = {-2e-12, 0.5e-12, 8, pdf_.data(), 0};
        cd.sEyeHeightPdfFirst = {-0.004, 0.001, 8, pdf_.data(), 0};
        auto& d = cd.sJitterDistribution;
        d.dQStart = -20e-12;
        d.dQBinWidth = 1e-12;
        d.ulNumQPoints = 8;
        d.dUnitInterval = 200e-12;
        d.pdQLeft = d.pdQRight = pdf_.data();
        corvane::app::Settings().gsVelkGenCompParams.dTargetBERQVal = 7.0;
    }
    void TearDown() override {
        corvane::app::Record().gsVelkCompData = {};
        HeadlessAppTest::TearDown();
    }
    static bool Visible(int panel) {
        int v = 0;
        return panel > 0 && ui::GetPanelAttribute(panel, ui::PanelAttr::Visible, v) >= 0 && v;
    }
    std::vector<double> pdf_ = std::vector<double>(8, 0.125);
    std::vector<float> trace_ = {0.1f, 0.2f, 0.3f};
};

TEST_F(AnalysisDisplaysTest, SwitchesChooseTheDisplaysAfterARun) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    auto& app = settings.gsApplicationSettings;
    // Switches off: nothing is loaded.
    ShowAnalysisDisplays();
    EXPECT_EQ(ProbDisplayHandle(), -1);
    EXPECT_EQ(QSpaceDisplayHandle(), -1);
    // On, but the eye-library road's results: still nothing.
    app.PlotPDF = app.PlotQSpace = 1;
    record.giVelkDataValid = 0;
    ShowAnalysisDisplays();
    EXPECT_EQ(ProbDisplayHandle(), -1);
    EXPECT_EQ(QSpaceDisplayHandle(), -1);
    // PDF alone: the probability display with the run's jitter set, shown.
    record.giVelkDataValid = 1;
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
    // the adaptation traces (the loop of DFE orders 2 and 3) and its own switch.
    corvane::app::Settings().iHidePanelHandle = 0;
    HideAnalysisDisplays();
    app.PlotQSpace = 1;
    settings.gsVelkGenCompParams.iDFEOrderOfOperation = 2;
    app.PlotCDRAdapt = 1;
    ShowAnalysisDisplays();
    EXPECT_EQ(CDRAdaptHandle(), -1) << "drawn without traces";
    record.gsVelkCompData.sCDRAdaptBlock = {
        3, 50.0, trace_.data(), 0, trace_.data(), 0, trace_.data(), 0};
    app.PlotCDRAdapt = 0;
    ShowAnalysisDisplays();
    EXPECT_EQ(CDRAdaptHandle(), -1) << "drawn with its switch off";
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
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    auto& windows = corvane::app::Windows();
    settings.gsApplicationSettings.PlotFilter = 1;
    const int main = windows.panels.MainPanel;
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
    auto& f = record.gsVelkCompData.sFilterBlock;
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
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    settings.gsApplicationSettings.PlotQSpace = 1;
    auto& eh = record.gsVelkCompData.sEyeHeightDistribution;
    eh = record.gsVelkCompData.sJitterDistribution;
    record.gsVelkCompData.sJitterDistribution.pdQLeft = nullptr;  // eye height alone
    // The eye-height fit's lines at x = 10 mV + 2 mV Q on the right, mirrored left.
    for (int k = 0; k < 2; ++k) {
        eh.adLeftLineQ[k] = eh.adRightLineQ[k] = 4.0 * k;
        eh.adLeftLineX[k] = eh.adRightLineX[k] = 0.010 + 0.002 * 4.0 * k;
    }
    settings.sEHExParams.dEHExQValue = 5.0;
    record.gsVelkCompData.sEHExResults.sLogicHigh.dMeanLevel = 0.4;  // two levels apart
    record.gsVelkCompData.sEHExResults.sLogicLow.dMeanLevel = -0.4;
    for (const bool inUse : {false, true}) {
        settings.gsVelkGenCompParams.psEHExParams = inUse ? &settings.sEHExParams : nullptr;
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

// ---- a whole analysis-library run --------------------------------------------------

namespace {

class AnalysisDisplaysRunTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        CopyShippedTemplates();
        fs::create_directories(root_ / "data");
        ASSERT_EQ(StartUp(), 0);
    }
    void TearDown() override {
        free_globals();
        AppTest::TearDown();
    }
};

TEST_F(AnalysisDisplaysRunTest, SwitchesOnFillTheDisplaysAndTheQSpaceFile) {
    siggen::NrzConfig c;
    c.ui_s = 200e-12;
    c.sample_interval_s = 10e-12;
    c.bits = 4000;
    c.jitter.rj_rms_s = 1e-12;
    const siggen::Capture cap = siggen::generate_nrz(c);
    siggen::write_swf((root_ / "data" / "cap.swf").string(), cap.diff, cap.sample_interval_s);
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    auto& app = settings.gsApplicationSettings;
    app.PlotPDF = app.PlotQSpace = app.PlotFilter = 1;
    app.SaveHtmlFile = 0;
    // As /QS names it (the saved name kept aside).
    app.SaveFlags |= kSaveQSpace;
    settings.keptQSpace = std::pair{std::string(), 0};
    settings.gsacQSpaceFileName = (root_ / "q.txt").string();
    corvane::app::Settings().iHidePanelHandle = 0;
    ASSERT_GE(add_template_file("PCIe_5GT/TX_Jitter"), 0);
    settings.gbTemplateNamed = true;
    settings.gusBatchMode = 1;
    settings.gspcOutName = "r.txt";
    settings.gsFolderText = FolderText((root_ / "data").string());
    settings.setup_info.DataFile = InFolder(settings.gsFolderText, "cap.swf");
    set_main_filename();
    ASSERT_EQ(DoBatch(settings.gsFolderText, "cap.swf"), 1);
    ASSERT_EQ(record.giVelkDataValid, 1) << record.VelkStatusMsgReturnBuffer;
    // The Q-space file: a titled block per record the run gave, each with
    // its header lines and an empty last line.
    const std::string text = ReadFile(root_ / "q.txt");
    const auto lines = Lines(text);
    ASSERT_FALSE(lines.empty()) << record.VelkStatusMsgReturnBuffer;
    EXPECT_EQ(lines[0], "Jitter");
    EXPECT_EQ(lines[1], "Left Slope\tX1\tY1\tX2\tY2\tRight Slope\tX1\tY1\tX2\tY2\tBin Count");
    const auto& d = record.gsVelkCompData.sJitterDistribution;
    EXPECT_EQ(Cells(lines[2]).back(), std::to_string(d.ulNumQPoints));
    EXPECT_EQ(lines.size() >= d.ulNumQPoints + 5, true);
    // The displays hold the run's data.
    ASSERT_GT(QSpaceDisplayHandle(), 0);
    ASSERT_GT(ProbDisplayHandle(), 0);
    EXPECT_EQ(Plots(ProbDisplayHandle(), 1), 1);
    EXPECT_GE(Plots(QSpaceDisplayHandle(), 1), 5);
    // One block per record with both tails, each ending with an empty line.
    const auto& cd = record.gsVelkCompData;
    int records = 0;
    for (const auto* r :
         {&cd.sJitterDistribution, &cd.sPwjDistribution, &cd.sEyeHeightDistribution})
        records += r->pdQLeft && r->pdQRight;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string()), records);
    ASSERT_TRUE(cd.sFilterBlock.pdSpectrum1);
    ASSERT_GT(FilterDisplayHandle(), 0);
    EXPECT_GE(Plots(FilterDisplayHandle(), 1), 2);
}

}  // namespace
