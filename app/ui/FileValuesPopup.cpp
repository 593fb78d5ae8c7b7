// The FileValues prompt: the header lines and sample interval of a text or
// SPICE capture, asked of the person.
#include "DataLoad.hpp"

#include <limits>

#include "AppSettings.hpp"
#include "callbacks.hpp"
#include "corvane/ui/ui.hpp"
#include "state.hpp"
#include "ui/FileValues.hpp"

namespace corvane::app {
namespace {

namespace ui = corvane::ui;
using namespace ui_filevalues;

// The popup's remembered values.
struct FileValuesMemory {
    int headerLines = 22;
    double intervalPs = 25.0;
    int panel = 0;
};
FileValuesMemory& memory() {
    static FileValuesMemory m;
    return m;
}

// The values given take the place of those remembered.
void remember(const int* headerLines, const double* sampleInterval) {
    auto& m = memory();
    if (headerLines && *headerLines >= 0) m.headerLines = *headerLines;
    if (sampleInterval && *sampleInterval > 0) m.intervalPs = *sampleInterval / 1e-12;
}

// A silent run opens no prompt: its answer is the one a prompt nobody can
// answer gives, OK with the values it would show, as their fields keep them.
int unanswered(int* headerLines, double* sampleInterval) {
    auto& m = memory();
    remember(headerLines, sampleInterval);
    if (Settings().setup_info.OptionFlags & kOptHeaderLines) return 0;
    m.headerLines = CountShown(m.headerLines);
    m.intervalPs =
        NumberShown(m.intervalPs, kIntervalPsMin, std::numeric_limits<double>::infinity());
    if (headerLines) *headerLines = m.headerLines;
    if (sampleInterval) *sampleInterval = m.intervalPs * 1e-12;
    return 1;
}

}  // namespace

int FileValuesPopup(int* headerLines, double* sampleInterval) {
    auto& settings = Settings();
    auto& m = memory();
    if (settings.gbSilentRun) return unanswered(headerLines, sampleInterval);
    // Loaded once; a run-time reset (tests) discards it, so look again.
    ui::Value title;
    if (m.panel <= 0 || ui::GetPanelAttribute(m.panel, ui::PanelAttr::Title, title) < 0) {
        m.panel = ui::LoadPanel(0, "FileValues", FILE_VAL);
        if (m.panel <= 0) {
            m.panel = 0;
            return 0;
        }
    }
    remember(headerLines, sampleInterval);
    ui::SetCtrlVal(m.panel, FILE_VAL_HEADER_LINES, m.headerLines);
    ui::SetCtrlVal(m.panel, FILE_VAL_SMP_INT, m.intervalPs);
    for (int c : {FILE_VAL_HEADER_LINES, FILE_VAL_HEADER_TEXT})
        ui::SetCtrlAttribute(m.panel, c, ui::Attr::Dimmed, headerLines ? 0 : 1);
    for (int c : {FILE_VAL_SMP_INT, FILE_VAL_SMP_INT_UNIT})
        ui::SetCtrlAttribute(m.panel, c, ui::Attr::Dimmed, sampleInterval ? 0 : 1);
    if (settings.setup_info.OptionFlags & kOptHeaderLines) return 0;

    ui::InstallPopup(m.panel);
    int result = 0;
    while (result == 0) {
        int panel = 0, control = 0;
        const int event = ui::GetUserEvent(true, panel, control);
        if (event <= 0) break;  // the run time ended
        if (panel != m.panel) continue;
        if (control == FILE_VAL_OK) {
            ui::GetCtrlVal(m.panel, FILE_VAL_HEADER_LINES, m.headerLines);
            ui::GetCtrlVal(m.panel, FILE_VAL_SMP_INT, m.intervalPs);
            if (headerLines) *headerLines = m.headerLines;
            if (sampleInterval) *sampleInterval = m.intervalPs * 1e-12;
            result = 1;
        } else if (control == FILE_VAL_CANCEL) {
            result = 2;
        }
    }
    ui::RemovePopup();
    return result;
}

int file_values_callback(int panel, ui::Event event, void*, int key, int) {
    if (event == ui::Event::KeyPress && key == ui::kKeyEnter)
        ui::QueueUserEvent(ui::kFirstUserEvent, panel, FILE_VAL_OK);
    if (event == ui::Event::KeyPress && key == ui::kKeyEscape) {
        ui::QueueUserEvent(ui::kFirstUserEvent, panel, FILE_VAL_CANCEL);
        return 1;  // the prompt's Cancel, not its OK
    }
    return 0;
}

}  // namespace corvane::app
