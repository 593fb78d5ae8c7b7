/*
 * Keeps the main window and the result windows in step with a load and a test. Paired
 * Show…Started/Ended calls dim and undim main-panel controls, hide stale windows and clear or
 * redraw the data graph. After a run, ShowEyeDiagrams draws the eye graphs, OfferRunViews decides
 * which view buttons stay live, and display_results fills and shows the results panel for the test
 * type. Panel handles come from the shared WindowState, and settings, capture and record come from
 * the program state. The only window state written here is giShownResultsPanel.
 */
#include "RunWindows.hpp"

#include <span>
#include <string>

#include "AnalysisDriver.hpp"
#include "CaptureChecks.hpp"
#include "TestRun.hpp"
#include "corvane/ui/graph.hpp"
#include "corvane/ui/ui.hpp"
#include "hooks.hpp"
#include "jitterUI.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
#include "ui/LF_Results.hpp"
#include "ui/TestRunCallbacks.hpp"
#include "ui/baseResults.hpp"
#include "ui/data.hpp"
#include "ui/eye.hpp"
#include "ui/jitterMain.hpp"
#include "ui/results.hpp"
#include "views/PatternDecode.hpp"
#include "views/jitterEyeView.hpp"
#include "views/results.hpp"

namespace corvane::app {

namespace ui = corvane::ui;
using namespace ui_main;

namespace {

int main_panel() { return Windows().panels.MainPanel; }

}  // namespace

void ShowIntervalCount(std::uint32_t count) {
    ui::SetCtrlVal(main_panel(), MAIN_NUM_UI_IN_FILE, count);
}

// While a load runs, the test controls and Load Data are dimmed and the data graph is cleared.
void ShowLoadStarted() {
    dim_test_controls(true);
    dim_main_control(MAIN_LOAD_DATA, true);
    ui::DeleteGraphPlot(Windows().panels.DataPanel, ui_data::DATA_DATAGRAPH, -1);
}

void ShowLoadedCapture(const VelkWaveform& waveform, bool plot) {
    const VelkWaveform* w = &waveform;
    const int dataPanel = Windows().panels.DataPanel;
    // Plots only when asked and there are samples. The time axis comes from Velk_CREATE_TIME_DATA
    // using the sample count and interval, and its handle is freed once the plot is drawn. If that
    // call fails, the plot is skipped but the controls below are still undimmed.
    if (w->ulNumSamples > 0 && plot) {
        double* times = nullptr;
        VelkHandle th = 0;
        if (!VELK_STATUS_IS_ERROR(
                Velk_CREATE_TIME_DATA(w->ulNumSamples, w->dSampleInterval, &times, &th))) {
            ui::PlotXY(dataPanel, ui_data::DATA_DATAGRAPH,
                       std::span<const double>(times, w->ulNumSamples),
                       std::span<const float>(w->pfData, w->ulNumSamples), ui::PlotStyle::ThinLine,
                       ui::PointStyle::None, ui::LineStyle::Solid, 1, ui::kDarkBlue);
            Velk_HANDLE_FREE(th);
        }
    }
    for (int c : {MAIN_TEST, MAIN_TEMPLATE, MAIN_TECHNOLOGY, MAIN_SAMPLE_INTERVAL,
                  MAIN_NUM_UI_IN_FILE, MAIN_NUM_UI_LAB})
        dim_main_control(c, false);
    // Without a plot the graph is cleared and View Data stays dimmed, so that button never opens
    // an empty graph.
    if (!plot) ui::DeleteGraphPlot(dataPanel, ui_data::DATA_DATAGRAPH, -1);
    dim_main_control(MAIN_CMD_VIEW_DATA, !plot);
}

void ShowLoadEnded() {
    dim_main_control(MAIN_LOAD_DATA, false);
    dim_run_views();
}

void ShowTestStarted() {
    const auto& h = Windows().panels;
    dim_main_control(MAIN_TEST, true);
    clear_plots();
    // The eye, transition eye, pattern warning and histogram panels are hidden, so none shows the
    // previous run while this one runs.
    for (int p : {h.EyePanel, h.TransitionEyePanel, h.PatternWarningPanel, h.JitterHistogramPanel})
        ui::HidePanel(p);
    HideAnalysisDisplays();
    hide_results_windows();
}

void ShowTestEnded() { dim_main_control(MAIN_TEST, false); }

// Every window that shows one test's results: a test shows again the one it
// fills, so none keeps an earlier capture's values beside this one's.
void hide_results_windows() {
    const auto& h = Windows().panels;
    for (int p : {h.BaseTestResultsPanel, h.FullTestResultsPanel, h.LowFrequencyResultsPanel,
                  h.SSCProfileResultsPanel})
        ui::HidePanel(p);
    PatternDecodeHide();
}

void ShowEyeDiagrams() {
    auto& settings = Settings();
    auto& record = Record();
    auto& windows = Windows();
    const auto& si = settings.setup_info;
    replot_data_with_pass_fail_info();
    const int eye = windows.panels.EyePanel, trans = windows.panels.TransitionEyePanel;
    plot_limits(record.giVelkDataValid, 1, 1, eye, trans);
    // With a transition eye, plots 0 to 4 go to the transition graph and the main eye's title
    // names nontransition bits; plots 6 to 10 always go to the main eye graph.
    if (si.HasTransitionEye) {
        for (int k = 0; k <= 4; ++k)
            plot_eye_diagram(k, trans, ui_eye::EYE2_TRANS_EYEGRAPH_TRANSITION);
        ui::SetPanelAttribute(eye, ui::PanelAttr::Title,
                              std::string("Eye Graph - Nontransition Bits"));
    } else {
        ui::SetPanelAttribute(eye, ui::PanelAttr::Title, std::string("Eye Graph"));
    }
    for (int k = 6; k <= 10; ++k) plot_eye_diagram(k, eye, ui_eye::EYE_EYEGRAPH);
}

void OfferRunViews(int type) {
    auto& settings = Settings();
    auto& record = Record();
    const auto& app = settings.gsApplicationSettings;
    // A view button opens its display again only where the run filled it.
    const DisplaysFilled filled =
        record.giVelkDataValid == 1 ? AnalysisDisplaysFilled() : DisplaysFilled{};
    // When giVelkDataValid is 1, the PDF, Q-space and filter buttons are set only if their setting
    // is on, and stay dimmed unless the run filled that display. Otherwise only the histogram
    // button is set, and it is live just for a full test.
    if (record.giVelkDataValid == 1) {
        if (app.PlotPDF) dim_main_control(MAIN_CMD_VIEW_PROB, !filled.pdfs);
        if (app.PlotQSpace) dim_main_control(MAIN_CMD_VIEW_QSPACE, !filled.fits);
        if (app.PlotFilter) dim_main_control(MAIN_CMD_VIEW_FILTER_PLOT, !filled.spectra);
    } else if (app.PlotJitterHistogram) {
        dim_main_control(MAIN_CMD_VIEW_JIT_HIST, type != kTestFull);
    }
    dim_main_control(MAIN_CMD_VIEW_RESULTS, false);
    dim_main_control(MAIN_CMD_VIEW_NTRANS_EYE, type != kTestFull);
    // View Data needs both the CDR adaptation setting and a filled adaptation display; without
    // valid data, filled keeps DisplaysFilled's defaults.
    dim_main_control(MAIN_CMD_VIEW_DATA, !(app.PlotCDRAdapt && filled.adaptation));
    if (settings.setup_info.HasTransitionEye)
        dim_main_control(MAIN_CMD_VIEW_TRANS_EYE, type != kTestFull);
}

namespace {

// Shows the notices (or hides them) on the full and base results panels.
void ShowEdgeSamplingNotice() {
    const auto& h = Windows().panels;
    const struct {
        int panel, ctrl;
    } places[] = {{h.FullTestResultsPanel, ui_results::FUL_RESULT_EDGE_NOTICE},
                  {h.BaseTestResultsPanel, ui_base::BASE_RES_EDGE_NOTICE}};
    for (const auto& at : places) {
        // The text is asked for once per panel; an empty text hides the control, so a capture with
        // no notices shows nothing there.
        const std::string text = CaptureNotices();
        ui::SetCtrlVal(at.panel, at.ctrl, text);
        ui::SetCtrlAttribute(at.panel, at.ctrl, ui::Attr::Visible, text.empty() ? 0 : 1);
    }
}

}  // namespace

void display_results() {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    auto& windows = Windows();
    const auto& h = windows.panels;
    // html is 1 when no HTML file is saved, and it becomes the Dimmed attribute of all three View
    // HTML buttons.
    const int html = settings.gsApplicationSettings.SaveHtmlFile ? 0 : 1;
    ui::SetCtrlAttribute(h.FullTestEyeStatsPanel, ui_results::EYE_STATS_VIEW_HTML, ui::Attr::Dimmed,
                         html);
    ui::SetCtrlAttribute(h.BaseTestResultsPanel, ui_base::BASE_RES_VIEW_HTML, ui::Attr::Dimmed,
                         html);
    ui::SetCtrlAttribute(h.LowFrequencyResultsPanel, ui_lf::LF_RESULTS_VIEW_HTML, ui::Attr::Dimmed,
                         html);
    int panel = h.FullTestResultsPanel;
    // LFPS and PWM tests fill the low-frequency panel, passing 1 when gpfCMData is non-null. SSC
    // and base tests fill their own panels. Any other type fills the full results panel that panel
    // already holds.
    switch (settings.setup_info.TestType) {
        case kTestLfps:
        case kTestPwm:
            lf_results_visuals(record.sLfData, capture.gpfCMData ? 1 : 0, record.sLfResults);
            panel = h.LowFrequencyResultsPanel;
            break;
        case kTestSsc:
            update_ssc_test_results();
            panel = h.SSCProfileResultsPanel;
            break;
        case kTestBase:
            update_base_test_results();
            panel = h.BaseTestResultsPanel;
            break;
        default: update_full_test_results(); break;
    }
    ShowEdgeSamplingNotice();
    // The panel is shown and remembered for View Results only when iHidePanelHandle is nonzero;
    // otherwise giShownResultsPanel keeps its earlier value.
    if (Settings().iHidePanelHandle) {
        ui::DisplayPanel(panel);
        windows.giShownResultsPanel = panel;
    }
}

void replot_data_with_pass_fail_info() {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    auto& windows = Windows();
    const VelkWaveform* w = capture.gpWaveformData;
    // Replots only with fail marks, a waveform holding samples, and the voltage plot setting on.
    if (!record.calc_data.pucSampleFailMarks || !w || w->ulNumSamples == 0 ||
        !settings.gsApplicationSettings.PlotVoltageData)
        return;
    double* times = nullptr;
    VelkHandle th = 0;
    if (VELK_STATUS_IS_ERROR(
            Velk_CREATE_TIME_DATA(w->ulNumSamples, w->dSampleInterval, &times, &th)))
        return;
    const int p = windows.panels.DataPanel;
    const std::size_t n = w->ulNumSamples;
    ui::PlotXY(p, ui_data::DATA_DATAGRAPH, std::span<const double>(times, n),
               std::span<const float>(w->pfData, n), ui::PlotStyle::ThinLine, ui::PointStyle::None,
               ui::LineStyle::Solid, 1, ui::kDarkBlue);
    // The marks are per analysed sample: only a run on the loaded samples maps onto them.
    if (settings.gsApplicationSettings.CheckIndividualPointPassFail &&
        record.gdAnalysedSampleInterval == w->dSampleInterval)
        for (std::size_t i = 0; i < n; ++i)
            if (record.calc_data.pucSampleFailMarks[i])
                ui::PlotPoint(p, ui_data::DATA_DATAGRAPH, times[i], w->pfData[i],
                              ui::PointStyle::BoldX, ui::kRed);
    // Reached on every path that created the time data, so its handle is always freed.
    Velk_HANDLE_FREE(th);
}

// Removes every plot from both eye graphs; a test start calls this before new eyes are drawn.
void clear_plots() {
    auto& windows = Windows();
    ui::DeleteGraphPlot(windows.panels.EyePanel, ui_eye::EYE_EYEGRAPH, -1);
    ui::DeleteGraphPlot(windows.panels.TransitionEyePanel, ui_eye::EYE2_TRANS_EYEGRAPH_TRANSITION,
                        -1);
}

}  // namespace corvane::app
