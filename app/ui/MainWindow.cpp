// The main and Test Settings windows as the program's core asks for them:
// the start-up panels, the values shown, the template lists and popups.
#include "MainWindow.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "../jitterMain.hpp"
#include "AppSettings.hpp"
#include "corvane/ui/ui.hpp"
#include "jitterUI.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
#include "ui/LF_Results.hpp"
#include "ui/SSC_Profile_Results.hpp"
#include "ui/SilentModePanel.hpp"
#include "ui/baseResults.hpp"
#include "ui/data.hpp"
#include "ui/eye.hpp"
#include "ui/jitterHistogram.hpp"
#include "ui/jitterMain.hpp"
#include "ui/register.hpp"
#include "ui/results.hpp"

namespace corvane::app {
namespace {

namespace ui = corvane::ui;
using namespace ui_main;

// OpenStartWindows fills this once through results_title, and main_get_results_title hands it out.
// It is 32 bytes, so it holds at most 31 characters plus the terminator.
char gacResultsTitle[32];
char gacBaseResultsTitle[32];

// The panels that stay loaded from start-up to the end, in loading order.
struct StartPanel {
    std::string_view resource;
    int panel;
    // This is the PanelHandles field that receives the loaded handle. OpenImageViews also finds
    // entries by comparing this member pointer.
    int PanelHandles::*handle;
    // This field is read from PanelHandles when the entry loads, so a child entry must come after
    // its parent in kStartPanels.
    int PanelHandles::*parent;  // null: top level
};
// load_start_panels loads these from top to bottom. The eye statistics, composite eye and EH
// extension panels load inside FullTestResultsPanel, whose handle must already be set by then.
const StartPanel kStartPanels[] = {
    {"jitterMain", ui_main::MAIN, &PanelHandles::MainPanel, nullptr},
    {"jitterMain", ui_main::DEBUG, &PanelHandles::TestSettingsPanel, nullptr},
    {"jitterHistogram", ui_jithist::JIT_HIST, &PanelHandles::JitterHistogramPanel, nullptr},
    {"data", ui_data::DATA, &PanelHandles::DataPanel, nullptr},
    {"eye", ui_eye::EYE, &PanelHandles::EyePanel, nullptr},
    {"eye", ui_eye::EYE2_TRANS, &PanelHandles::TransitionEyePanel, nullptr},
    {"results", ui_results::FUL_RESULT, &PanelHandles::FullTestResultsPanel, nullptr},
    {"results", ui_results::EYE_STATS, &PanelHandles::FullTestEyeStatsPanel,
     &PanelHandles::FullTestResultsPanel},
    {"results", ui_results::COMP_EYE, &PanelHandles::FullTestCompEyePanel,
     &PanelHandles::FullTestResultsPanel},
    {"results", ui_results::EH_EXT, &PanelHandles::FullTestEHExtPanel,
     &PanelHandles::FullTestResultsPanel},
    {"baseResults", ui_base::BASE_RES, &PanelHandles::BaseTestResultsPanel, nullptr},
    {"LF_Results", ui_lf::LF_RESULTS, &PanelHandles::LowFrequencyResultsPanel, nullptr},
    {"SSC_Profile_Results", ui_ssc::SP_RESULTS, &PanelHandles::SSCProfileResultsPanel, nullptr},
    {"results", ui_results::PAT_WARN, &PanelHandles::PatternWarningPanel, nullptr},
    {"SilentModePanel", ui_silent::SM_PANEL, &PanelHandles::SilentModeStatusPanel, nullptr},
};

// Stops at the first handle of zero or below and returns false. Handles loaded before that point
// stay set, and the later fields are left as they were.
bool load_start_panels() {
    PanelHandles& h = Windows().panels;
    for (const StartPanel& p : kStartPanels) {
        const int handle = ui::LoadPanel(p.parent ? h.*(p.parent) : 0, p.resource, p.panel);
        if (handle <= 0) return false;
        h.*(p.handle) = handle;
    }
    return true;
}

// A results title: the panel's own, or the fixed one when it would not fit.
void results_title(int panel, std::string_view fallback, char (&out)[32]) {
    std::string title;
    ui::GetPanelAttribute(panel, ui::PanelAttr::Title, title);
    // A title needs its size plus one byte for the terminator. So a 31-character title is kept,
    // and a 32-character one gives way to the fallback. The conditional yields a temporary string,
    // and the reference keeps it alive.
    const std::string& chosen = title.size() >= sizeof out ? std::string(fallback) : title;
    std::snprintf(out, sizeof out, "%s", chosen.c_str());
}

int main_panel() { return Windows().panels.MainPanel; }
// The DEBUG panel of jitterMain is stored as TestSettingsPanel, so this returns the Test Settings
// window.
int debug_panel() { return Windows().panels.TestSettingsPanel; }

}  // namespace

const char* main_get_results_title() { return gacResultsTitle; }
const char* main_get_base_results_title() { return gacBaseResultsTitle; }

void StartWindowEngine(int argc, char** argv) { ui::InitRunTime(argc, argv, ui::UiMode::Auto); }

// Loads only the eye and transition eye panels, as top-level panels, taking each one's resource
// and id from its kStartPanels entry. Returns false at the first failed load.
bool OpenImageViews() {
    RegisterProgramPanels();
    PanelHandles& h = Windows().panels;
    for (int PanelHandles::*view : {&PanelHandles::EyePanel, &PanelHandles::TransitionEyePanel}) {
        // Both members are listed in kStartPanels, so find_if cannot reach the end here.
        const auto p = std::find_if(std::begin(kStartPanels), std::end(kStartPanels),
                                    [&](const StartPanel& s) { return s.handle == view; });
        if ((h.*view = ui::LoadPanel(0, p->resource, p->panel)) <= 0) return false;
    }
    return true;
}

// Registers the resources before loading anything. After loading, it titles the main panel with
// the version and copies the two results titles, which are read from panels that must already be
// loaded.
bool OpenStartWindows() {
    RegisterProgramPanels();
    if (!load_start_panels()) return false;
    PanelHandles& h = Windows().panels;
    ui::SetPanelAttribute(h.MainPanel, ui::PanelAttr::Title,
                          std::string("Corvane ") + main_get_version_string());
    results_title(h.FullTestResultsPanel, "Full Test Results", gacResultsTitle);
    results_title(h.BaseTestResultsPanel, "Base Test Results", gacBaseResultsTitle);
    return true;
}

// Dims the test controls, the preset popup and the PP histogram command. It passes false for the
// mean and median histogram commands.
void AwaitDataAndTemplate() {
    PanelHandles& h = Windows().panels;
    dim_test_controls(true);
    dim_control(h.MainPanel, MAIN_PRESET_POPUP, true);
    dim_control(h.JitterHistogramPanel, ui_jithist::JIT_HIST_CMD_PP_JIT_HIST, true);
    dim_control(h.JitterHistogramPanel, ui_jithist::JIT_HIST_CMD_MeanP_JIT_HIST, false);
    dim_control(h.JitterHistogramPanel, ui_jithist::JIT_HIST_CMD_MedP_JIT_HIST, false);
}

void ShowMainWindow() { ui::DisplayPanel(main_panel()); }
void RunWindows() { ui::RunUserInterface(); }
// Returns true only when the run is not silent and the UI mode is not headless.
bool SomeoneCanAnswer() {
    return !Settings().gbSilentRun && ui::CurrentUiMode() != ui::UiMode::Headless;
}
void CloseMainWindow() { ui::DiscardPanel(main_panel()); }

// With Shown::All, every control below is written. With any single value, only its one matching
// control is written. A value other than those five writes nothing and returns.
void ShowSettingShown(Shown which) {
    const ShownSettings& shown = Settings().shown;
    const int dbg = debug_panel();
    const auto show = [&](Shown one, int panel, int control, double value) {
        // The sample interval goes to the main panel, and the other four go to Test Settings.
        if (which == Shown::All || which == one) ui::SetCtrlVal(panel, control, value);
    };
    show(Shown::SampleInterval, main_panel(), MAIN_SAMPLE_INTERVAL, shown.SampleIntervalPs);
    show(Shown::SaveHtmlFile, dbg, DEBUG_SAVE_HTML_FILE, shown.SaveHtmlFile);
    show(Shown::MaxPointsToRead, dbg, DEBUG_MAX_POINTS, shown.MaxPointsToRead);
    show(Shown::SaveQSpace, dbg, DEBUG_SAVE_QSPACE, shown.SaveQSpace);
    show(Shown::SaveWaves, dbg, DEBUG_SAVE_WAVES, shown.SaveWaves);
    if (which != Shown::All) return;
    // These settings are written only on a full refresh. Every value, whether a flag or a count,
    // is passed as a double.
    const std::pair<int, double> values[] = {
        {DEBUG_LEFT_PLOT_WRAP_UI, shown.LeftPlotWrapUI},
        {DEBUG_RIGHT_PLOT_WRAP_UI, shown.RightPlotWrapUI},
        {DEBUG_ABORT_TEST_ENABLE, shown.AbortFailuresEnable},
        {DEBUG_NUM_FAILS_FOR_ABORT, shown.AbortFailCount},
        {DEBUG_DERATE_DEMPHASIS_JIT, shown.DerateDeemphasisJitter},
        {DEBUG_PLOT_JITTER_HISTOGRAM, shown.PlotJitterHistogram},
        {DEBUG_PLOT_VOLTAGE_DATA, shown.PlotVoltageData},
        {DEBUG_CHECK_EYE_VOLT_INFO, shown.CheckEyeVoltageInfo},
        {DEBUG_INDIVIDUAL_POINT_PASS, shown.CheckIndividualPointPassFail},
        {DEBUG_CHECK_VOLTAGE_MARGINS, shown.CheckVoltageMargins},
        {DEBUG_CMD_NUM_HEADERLINE_SK, shown.HeaderLinesToSkip},
    };
    for (const auto& [control, value] : values) ui::SetCtrlVal(dbg, control, value);
    // These checks form a chain. The individual-point check is dimmed while the eye voltage check
    // is 0, and the voltage margins check is dimmed while the individual-point check is 0.
    dim_control(dbg, DEBUG_INDIVIDUAL_POINT_PASS, shown.CheckEyeVoltageInfo == 0);
    dim_control(dbg, DEBUG_CHECK_VOLTAGE_MARGINS, shown.CheckIndividualPointPassFail == 0);
}

void ShowTechnologyListed(const std::string& name, int index) {
    ui::InsertListItem(main_panel(), MAIN_TECHNOLOGY, -1, name, index);
}
void ClearTemplateList() { ui::ClearListCtrl(main_panel(), MAIN_TEMPLATE); }
void ShowTemplateListed(const std::string& label, int index) {
    ui::InsertListItem(main_panel(), MAIN_TEMPLATE, -1, label, index);
}
void ShowTemplateSelected(int index) { ui::SetCtrlIndex(main_panel(), MAIN_TEMPLATE, index); }
void ShowTechnologySelected(int index) { ui::SetCtrlIndex(main_panel(), MAIN_TECHNOLOGY, index); }

void ShowMessagePopup(std::string_view title, std::string_view text) {
    ui::MessagePopup(title, text);
}
void ShowBusy(bool busy) { ui::SetWaitCursor(busy); }

}  // namespace corvane::app
