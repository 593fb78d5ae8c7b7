#include "TestRun.hpp"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "AnalysisDriver.hpp"
#include "CaptureChecks.hpp"
#include "DataLoad.hpp"
#include "GenerateReport.hpp"
#include "corvane/files.hpp"
#include "corvane/ui/graph.hpp"
#include "corvane/ui/ui.hpp"
#include "hooks.hpp"
#include "jitterTemplatefile.hpp"
#include "jitterUI.hpp"
#include "paths.hpp"
#include "ui/baseResults.hpp"
#include "ui/data.hpp"
#include "ui/LF_Results.hpp"
#include "ui/jitterMain.hpp"
#include "ui/results.hpp"
#include "views/PatternDecode.hpp"
#include "views/results.hpp"

namespace corvane::app {
namespace {

namespace ui = corvane::ui;
using namespace ui_main;

int main_panel() { return State().panels.MainPanel; }
void release_run_blocks() {
    auto& s = State();
    free_run_handles();
    s.calc_data.pucSampleFailMarks = nullptr;
    std::fill(std::begin(s.calc_data.sSingleWorstTraces), std::end(s.calc_data.sSingleWorstTraces),
              EyeTraceSlot{});
    std::fill(std::begin(s.calc_data.sTransWorstTraces), std::end(s.calc_data.sTransWorstTraces),
              EyeTraceSlot{});
    std::fill(std::begin(s.calc_data.sNonTransWorstTraces),
              std::end(s.calc_data.sNonTransWorstTraces), EyeTraceSlot{});
}

// The crossover and interval lists' levels: the mask's extreme vertices and its rails.
// Every window that shows one test's results: a test shows again the one it
// fills, so none keeps an earlier capture's values beside this one's.
void hide_results_windows() {
    const auto& h = State().panels;
    for (int p : {h.BaseTestResultsPanel, h.FullTestResultsPanel, h.LowFrequencyResultsPanel,
                  h.SSCProfileResultsPanel})
        ui::HidePanel(p);
    PatternDecodeHide();
}

void list_levels(double& high, double& low) {
    const EyeLimits& m = State().sLimits;
    const int n = m.PointCount == 4 || m.PointCount == 6 ? m.PointCount : 0;
    float lo = 0, hi = 0;
    for (int i = 0; i < n; ++i) {
        const float v = m.PointVolts[std::size_t(i)];
        if (i == 0 || v < lo) lo = v;
        if (i == 0 || v > hi) hi = v;
    }
    high = (double(hi) + m.Upper) / 2;
    low = (double(lo) + m.Lower) / 2;
}

}  // namespace

void free_run_handles() {
    auto& s = State();
    if (s.ghVelkPlotHandle) Velk_HANDLE_FREE(s.ghVelkPlotHandle);
    s.ghVelkPlotHandle = 0;
    if (s.calc_data.hEyeRunBlock) Brellix_HANDLE_FREE(s.calc_data.hEyeRunBlock);
    s.calc_data.hEyeRunBlock = 0;
}

void ReleaseLibraryBlocks() {
    auto& s = State();
    free_globals();
    release_run_blocks();
    for (VelkHandle* h :
         {&s.proc_data.hBlock, &s.ghTjHandle, &s.gsVelkCompData.sPatternDecode.hPacketData}) {
        if (*h) Velk_HANDLE_FREE(*h);
        *h = 0;
    }
    s.gpdTjData = nullptr;
    s.gulTjLength = 0;
    s.gsVelkCompData.sPatternDecode.pucPacketData = nullptr;
}

void update_num_ui() {
    auto& s = State();
    std::uint32_t count = 0;
    if (debug_get_num_ui(count) != 0) return;
    s.proc_data.ulNumUI = count;
    ui::SetCtrlVal(main_panel(), MAIN_NUM_UI_IN_FILE, count);
}

int load_and_validate_data() {
    auto& s = State();
    auto& si = s.setup_info;
    int format = si.DataFormat;
    ui::GetCtrlVal(main_panel(), MAIN_UI_MAIN_DATA_TYPE, format);
    si.DataFormat = format;
    if (format == int(DataFormat::Crossover) || format == int(DataFormat::Interval)) {
        double high = 0, low = 0;
        list_levels(high, low);
        return get_cross_data(s.gdSampleInterval, si, high, low);
    }
    return get_data(&s.gdSampleInterval, si, format, si.TestType == kTestBase ? 1 : 0);
}

int load_data() {
    auto& s = State();
    const int dataPanel = s.panels.DataPanel;
    dim_test_controls(true);
    double ps = 0;
    ui::GetCtrlVal(main_panel(), MAIN_SAMPLE_INTERVAL, ps);
    s.gdSampleInterval = ps * 1e-12;
    dim_main_control(MAIN_LOAD_DATA, true);
    ui::DeleteGraphPlot(dataPanel, ui_data::DATA_DATAGRAPH, -1);
    release_run_blocks();

    const int loaded = load_and_validate_data();
    if (loaded == 1) {
        const VelkWaveform* w = s.gpWaveformData;
        ui::SetCtrlVal(main_panel(), MAIN_SAMPLE_INTERVAL, w->dSampleInterval * 1e12);
        if (s.proc_data.hBlock) Velk_HANDLE_FREE(s.proc_data.hBlock);
        s.proc_data.hBlock = 0;
        s.proc_data.ulNumUI = 0;
        update_num_ui();
        const bool plot = s.gsApplicationSettings.PlotVoltageData != 0;
        if (w->ulNumSamples > 0 && plot) {
            double* times = nullptr;
            VelkHandle th = 0;
            if (!VELK_STATUS_IS_ERROR(
                    Velk_CREATE_TIME_DATA(w->ulNumSamples, w->dSampleInterval, &times, &th))) {
                ui::PlotXY(dataPanel, ui_data::DATA_DATAGRAPH,
                           std::span<const double>(times, w->ulNumSamples),
                           std::span<const float>(w->pfData, w->ulNumSamples),
                           ui::PlotStyle::ThinLine, ui::PointStyle::None, ui::LineStyle::Solid, 1,
                           ui::kDarkBlue);
                Velk_HANDLE_FREE(th);
            }
        }
        for (int c : {MAIN_TEST, MAIN_TEMPLATE, MAIN_TECHNOLOGY, MAIN_SAMPLE_INTERVAL,
                      MAIN_NUM_UI_IN_FILE, MAIN_NUM_UI_LAB})
            dim_main_control(c, false);
        if (!plot) ui::DeleteGraphPlot(dataPanel, ui_data::DATA_DATAGRAPH, -1);
        dim_main_control(MAIN_CMD_VIEW_DATA, !plot);
    }
    dim_main_control(MAIN_LOAD_DATA, false);
    dim_run_views();
    return loaded == 1 ? 1 : 0;
}

void run_test(const char* folder) {
    auto& s = State();
    const auto& h = s.panels;
    dim_main_control(MAIN_TEST, true);
    clear_plots();
    for (int p : {h.EyePanel, h.TransitionEyePanel, h.PatternWarningPanel, h.JitterHistogramPanel})
        ui::HidePanel(p);
    HideAnalysisDisplays();
    hide_results_windows();
    setup_test(folder);
    sig_check(folder);
    dim_main_control(MAIN_TEST, false);
}

void display_results() {
    auto& s = State();
    const auto& h = s.panels;
    const int html = s.gsApplicationSettings.SaveHtmlFile ? 0 : 1;
    ui::SetCtrlAttribute(h.FullTestEyeStatsPanel, ui_results::EYE_STATS_VIEW_HTML, ui::Attr::Dimmed,
                         html);
    ui::SetCtrlAttribute(h.BaseTestResultsPanel, ui_base::BASE_RES_VIEW_HTML, ui::Attr::Dimmed,
                         html);
    ui::SetCtrlAttribute(h.LowFrequencyResultsPanel, ui_lf::LF_RESULTS_VIEW_HTML, ui::Attr::Dimmed,
                         html);
    int panel = h.FullTestResultsPanel;
    switch (s.setup_info.TestType) {
        case kTestLfps:
        case kTestPwm:
            lf_results_visuals(s.sLfData, s.gpfCMData ? 1 : 0, s.sLfResults);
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
    if (s.iHidePanelHandle) {
        ui::DisplayPanel(panel);
        s.giShownResultsPanel = panel;
    }
}

// ---- callbacks ------------------------------------------------------------------

int load_data_file_callback(int, int, ui::Event event, void*, int, int) {
    if (event != ui::Event::Commit) return 0;
    auto& s = State();
    BeginReportEvent();
    ui::SetWaitCursor(true);
    load_template_file({}, s.gspcOutName);
    load_data();
    ui::SetWaitCursor(false);
    return 0;
}

int test_callback(int, int, ui::Event event, void*, int, int) {
    if (event != ui::Event::Commit) return 0;
    auto& s = State();
    BeginReportEvent();
    hide_results_windows();
    load_and_validate_data();
    update_num_ui();
    if (load_template_file({}, s.gspcOutName) < 0) {
        const std::string none;
        ReportFailure("Run Compliance Test", "Error reading template file.", 1, &none);
        return 0;
    }
    ui::SetWaitCursor(true);
    run_test(nullptr);
    ui::SetWaitCursor(false);
    return 0;
}

int view_worst_non_transition_eye(int, int, ui::Event event, void*, int, int) {
    if (event == ui::Event::Commit) ui::DisplayPanel(State().panels.EyePanel);
    return 0;
}

int view_worst_transition_eye(int, int, ui::Event event, void*, int, int) {
    if (event == ui::Event::Commit) ui::DisplayPanel(State().panels.TransitionEyePanel);
    return 0;
}

int view_results(int, int, ui::Event event, void*, int, int) {
    const int p = State().giShownResultsPanel;
    if (event == ui::Event::Commit && p > 0) ui::DisplayPanel(p);
    return 0;
}

int view_data(int, int, ui::Event event, void*, int, int) {
    if (event == ui::Event::Commit) ShowAnalysisView(MAIN_CMD_VIEW_DATA);
    return 0;
}
int view_probability(int, int, ui::Event event, void*, int, int) {
    if (event == ui::Event::Commit) ShowAnalysisView(MAIN_CMD_VIEW_PROB);
    return 0;
}
int view_qspace(int, int, ui::Event event, void*, int, int) {
    if (event == ui::Event::Commit) ShowAnalysisView(MAIN_CMD_VIEW_QSPACE);
    return 0;
}
int view_filter_plot(int, int, ui::Event event, void*, int, int) {
    if (event == ui::Event::Commit) ShowAnalysisView(MAIN_CMD_VIEW_FILTER_PLOT);
    return 0;
}

int view_html(int, int, ui::Event event, void*, int, int) {
    if (event != ui::Event::Commit) return 0;
    const std::string& page = State().setup_info.HtmlReportFile;
    if (page.empty()) return 0;
    std::string path = page;
    if (!IsAbsolute(path)) {
        std::string here;
        if (char* cwd = ::getcwd(nullptr, 0)) {
            here = cwd;
            std::free(cwd);
        }
        path = InFolder(here, page);
    }
    corvane::files::OpenDocumentInDefaultViewer(path);
    return 0;
}

}  // namespace corvane::app
