/*
 * Implements the main panel's Load Data, Test and view button callbacks. Each one acts only on
 * Commit and always returns 0. Load and Test both take the selected template and read it first.
 * Test also hides old result windows and validates the data. It stops if the template read fails
 * or OutputNamesRefused refuses. The view callbacks show a panel or an analysis view, and
 * view_html resolves the report path and reports any failure in a popup.
 */
#include "ui/TestRunCallbacks.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unistd.h>

#include "GenerateReport.hpp"
#include "OutputNames.hpp"
#include "TestRun.hpp"
#include "corvane/files.hpp"
#include "corvane/ui/ui.hpp"
#include "jitterTemplatefile.hpp"
#include "jitterUI.hpp"
#include "paths.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
#include "ui/jitterMain.hpp"
#include "views/AnalysisDisplays.hpp"

namespace corvane::app {

namespace ui = corvane::ui;
using namespace ui_main;

// The wait cursor covers both the template read and the data load.
int load_data_file_callback(int, int, ui::Event event, void*, int, int) {
    if (event != ui::Event::Commit) return 0;
    auto& settings = Settings();
    BeginReportEvent();
    ui::SetWaitCursor(true);
    take_selected_template();
    load_template_file({}, settings.gspcOutName);
    load_data();
    ui::SetWaitCursor(false);
    return 0;
}

int test_callback(int, int, ui::Event event, void*, int, int) {
    if (event != ui::Event::Commit) return 0;
    auto& settings = Settings();
    BeginReportEvent();
    hide_results_windows();
    load_and_validate_data();
    update_num_ui();
    take_selected_template();
    // A negative result from load_template_file stops the test with a failure report, passing one
    // empty string as its detail.
    if (load_template_file({}, settings.gspcOutName) < 0) {
        const std::string none;
        ReportFailure("Run Compliance Test", "Error reading template file.", 1, &none);
        return 0;
    }
    // The last two flags tell whether Q-space and waveform output are kept; on refusal nothing
    // runs and the wait cursor is never set.
    if (OutputNamesRefused(false, false, settings.keptQSpace.has_value(),
                           settings.keptWaves.has_value()))
        return 0;
    ui::SetWaitCursor(true);
    run_test(nullptr);
    ui::SetWaitCursor(false);
    return 0;
}

int view_worst_non_transition_eye(int, int, ui::Event event, void*, int, int) {
    if (event == ui::Event::Commit) ui::DisplayPanel(Windows().panels.EyePanel);
    return 0;
}

int view_worst_transition_eye(int, int, ui::Event event, void*, int, int) {
    if (event == ui::Event::Commit) ui::DisplayPanel(Windows().panels.TransitionEyePanel);
    return 0;
}

int view_results(int, int, ui::Event event, void*, int, int) {
    const int p = Windows().giShownResultsPanel;
    // giShownResultsPanel starts at -1, so before any results are displayed this button does
    // nothing.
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
    constexpr std::string_view kTitle = "View HTML Report";
    const std::string& page = Settings().setup_info.HtmlReportFile;
    if (page.empty()) {
        ui::MessagePopup(kTitle, "This test wrote no HTML report to open.");
        return 0;
    }
    std::string path = page;
    // A relative report path is joined to the working directory. getcwd with a null buffer
    // allocates the result, which must be released with free. If getcwd fails, here stays empty.
    if (!IsAbsolute(path)) {
        std::string here;
        if (char* cwd = ::getcwd(nullptr, 0)) {
            here = cwd;
            std::free(cwd);
        }
        path = InFolder(here, page);
    }
    // A page that cannot be opened says why: the button never does nothing.
    std::error_code ec;
    // Passing ec keeps is_regular_file from throwing; any error there counts as a missing file.
    if (!std::filesystem::is_regular_file(path, ec))
        ui::MessagePopup(kTitle, "The HTML report " + path + " is not there: it cannot be opened.");
    else if (corvane::files::OpenDocumentInDefaultViewer(path) != 0)
        ui::MessagePopup(kTitle, "The HTML report " + path +
                                     " cannot be opened: xdg-open, which opens it in the "
                                     "desktop's browser, could not be started (is xdg-utils "
                                     "installed?). Open the file in a browser by hand.");
    return 0;
}

}  // namespace corvane::app
