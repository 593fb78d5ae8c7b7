// The main panel: what it shows of the files, formats and templates, and its callbacks.
#include "jitterUI.hpp"

#include <cstdio>
#include <iterator>
#include <span>

#include "AppSettings.hpp"
#include "GenerateReport.hpp"
#include "callbacks.hpp"
#include "corvane/ui/ui.hpp"
#include "hooks.hpp"
#include "PresetTest.hpp"
#include "TestRun.hpp"
#include "jitterTemplatefile.hpp"
#include "paths.hpp"
#include "ui/data.hpp"
#include "ui/jitterMain.hpp"
#include "ui/WindowState.hpp"

namespace corvane::app {
namespace {

using namespace ui_main;
namespace ui = corvane::ui;
using ui::Attr;
using ui::Event;

// Filter patterns for the data and clock dialogs; the crossover patterns are used only for format
// 16.
constexpr std::string_view kDataPatterns = "*.bin;*.csv;*.swf;*.trc;*.tr0;*.tsv;*.txt;*.wfm";
constexpr std::string_view kCrossoverPatterns = "*.lst;*.crs";
constexpr std::string_view kMismatch = "Warning: Single ended file types don't agree.";

int main_panel() { return Windows().panels.MainPanel; }

// The view buttons: what a run draws, then the data view.
constexpr int kViewButtons[] = {MAIN_CMD_VIEW_PROB,      MAIN_CMD_VIEW_QSPACE,
                                MAIN_CMD_VIEW_RESULTS,   MAIN_CMD_VIEW_FILTER_PLOT,
                                MAIN_CMD_VIEW_TRANS_EYE, MAIN_CMD_VIEW_NTRANS_EYE,
                                MAIN_CMD_VIEW_JIT_HIST,  MAIN_CMD_VIEW_DATA};
// Every view button except the last one, MAIN_CMD_VIEW_DATA; this relies on the data view staying
// last in kViewButtons.
constexpr std::span<const int> kRunViewButtons(kViewButtons, std::size(kViewButtons) - 1);

void invalid_format_popup() {
    constexpr const char* kTitle = "Data Format Selection";
    constexpr const char* kText = "Incorrect Data Type passed, please try again...";
    // Says nothing when iHidePanelHandle is 0.
    if (!Settings().iHidePanelHandle) return;
    // A silent run's start-up (its saved settings) comes before /SM silences
    // messages, and it has no window to show one over: it says it on stderr,
    // as a message with no display to show it does.
    if (Settings().gbSilentRun)
        std::fprintf(stderr, "%s: %s\n", kTitle, kText);
    else
        ui::MessagePopup(kTitle, kText);
}

void warn_mismatch(std::string_view title, const std::string& path) {
    // The path passed is the one logged with the warning; the 0 is passed unchanged to
    // ReportFailure.
    ReportFailure(title, kMismatch, 0, &path);
}

// Unit intervals at the new unit interval; 0 when they cannot be counted.
void recount_ui() {
    std::uint32_t count = 0;
    // Any nonzero return from debug_get_num_ui counts as failure, so the field shows 0.
    if (debug_get_num_ui(count) != 0) count = 0;
    ui::SetCtrlVal(main_panel(), MAIN_NUM_UI_IN_FILE, count);
}

// What a new template or technology does next.
void after_template_change() {
    auto& windows = Windows();
    // Once the preset test is enabled, a new template re-initialises the analysis parameters and
    // undims the preset popup, and no unit-interval recount happens.
    if (windows.iEnablePTest) {
        InitAnalysisParameters();
        dim_main_control(MAIN_PRESET_POPUP, false);
    } else {
        recount_ui();
    }
}

// The data or the clock fields of the main panel and SetupInfo.
struct FilePair {
    int panel, positiveCtrl, negativeCtrl;
    // These are references to SetupInfo fields, so take_browsed writes straight into the settings.
    // A FilePair is built as a temporary inside each call.
    std::string &positive, &negative;
    int& positiveType;
    std::string_view mismatchTitle;
};

// A chosen file goes straight into its field; a negative file of another
// type than its positive one warns (logged with the dialog's start folder).
void take_browsed(const FilePair& f, const std::string& path, bool negative,
                  const std::string& start) {
    // The field is written before any check. A negative path whose file type differs from the
    // stored positive type is kept but warns. A positive path also refreshes the stored type used
    // by later comparisons.
    ui::SetCtrlVal(f.panel, negative ? f.negativeCtrl : f.positiveCtrl, path);
    if (negative) {
        f.negative = path;
        if (int(get_file_type(path)) != f.positiveType) warn_mismatch(f.mismatchTitle, start);
    } else {
        f.positive = path;
        f.positiveType = int(get_file_type(path));
    }
}

int main_data_format() {
    // Returns the value read into format, which starts at -1.
    int format = -1;
    ui::GetCtrlVal(main_panel(), MAIN_UI_MAIN_DATA_TYPE, format);
    return format;
}

}  // namespace

void take_selected_template() {
    int index = -1;
    // An index below 0 leaves TemplateIndex as it was.
    ui::GetCtrlIndex(main_panel(), MAIN_TEMPLATE, index);
    if (index >= 0) Settings().setup_info.TemplateIndex = index;
}

void dim_control(int panel, int control, bool dimmed) {
    ui::SetCtrlAttribute(panel, control, Attr::Dimmed, dimmed ? 1 : 0);
}

void dim_main_control(int control, bool dimmed) { dim_control(main_panel(), control, dimmed); }

// Only dims, never undims: the test button, every view button and both UI counts, plus the
// technology and template rings when withTemplate is true.
void dim_test_controls(bool withTemplate) {
    dim_main_control(MAIN_TEST, true);
    if (withTemplate) {
        dim_main_control(MAIN_TECHNOLOGY, true);
        dim_main_control(MAIN_TEMPLATE, true);
    }
    for (int c : kViewButtons) dim_main_control(c, true);
    dim_main_control(MAIN_NUM_UI_IN_FILE, true);
    dim_main_control(MAIN_NUM_UI_LAB, true);
}

void dim_run_views() {
    for (int c : kRunViewButtons) dim_main_control(c, true);
}

void set_file_format(int format) {
    // An invalid format shows the message but still relabels and dims as the default case does;
    // only the ring write is skipped.
    if (!IsDataFormat(format)) invalid_format_popup();
    std::string_view dataLabel = "Data File", clockLabel = "Clock File";
    bool negative = false, clock = false;
    // Format 0 is a positive and negative data pair, 1 a combined file, 4 data and clock pairs, 6
    // data with one clock file, 16 crossover and 32 interval. Any other format has one data file
    // and no clock.
    switch (format) {
        case 0:
            dataLabel = "Data File Pos";
            negative = true;
            break;
        case 1: dataLabel = "Combined File"; break;
        case 4:
            dataLabel = "Data File Pos";
            clockLabel = "Clock File Pos";
            negative = clock = true;
            break;
        case 6: clock = true; break;
        case 16: dataLabel = "Crossover File"; break;
        case 32: dataLabel = "Interval File"; break;
        default: break;
    }
    const int p = main_panel();
    if (IsDataFormat(format)) ui::SetCtrlVal(p, MAIN_UI_MAIN_DATA_TYPE, format);
    ui::SetCtrlAttribute(p, MAIN_DATA_FILE, Attr::LabelText, dataLabel);
    ui::SetCtrlAttribute(p, MAIN_DATA_FILE_NEG, Attr::LabelText, "Data File Neg");
    ui::SetCtrlAttribute(p, MAIN_CLOCK_FILE, Attr::LabelText, clockLabel);
    ui::SetCtrlAttribute(p, MAIN_CLOCK_FILE_NEG, Attr::LabelText, "Clock File Neg");
    dim_main_control(MAIN_DATA_FILE_NEG, !negative);
    dim_main_control(MAIN_BROWSE_DATA_NEG, !negative);
    dim_main_control(MAIN_CLOCK_FILE, !clock);
    dim_main_control(MAIN_BROWSE_CLOCK, !clock);
    // The negative clock controls are enabled only when a format has both negatives and a clock,
    // which here means format 4.
    dim_main_control(MAIN_CLOCK_FILE_NEG, !(negative && clock));
    dim_main_control(MAIN_BROWSE_CLOCK_NEG, !(negative && clock));
    std::string load;
    ui::GetCtrlAttribute(p, MAIN_LOAD_DATA, Attr::LabelText, load);
    // Example: format 4 adds a trailing 's' to the load button's label if it has none; format 1
    // removes one if present.
    const bool plural = negative || clock;
    if (plural && !load.ends_with('s')) load += 's';
    if (!plural && load.ends_with('s')) load.pop_back();
    ui::SetCtrlAttribute(p, MAIN_LOAD_DATA, Attr::LabelText, load);
}

// Copies the four paths from SetupInfo into their fields and recomputes the types of the two
// positive files only.
void set_main_filename() {
    auto& si = Settings().setup_info;
    const int p = main_panel();
    ui::SetCtrlVal(p, MAIN_DATA_FILE, si.DataFile);
    ui::SetCtrlVal(p, MAIN_DATA_FILE_NEG, si.DataFile2);
    ui::SetCtrlVal(p, MAIN_CLOCK_FILE, si.ClockFile);
    ui::SetCtrlVal(p, MAIN_CLOCK_FILE_NEG, si.ClockFile2);
    si.DataFileType = int(get_file_type(si.DataFile));
    si.ClockFileType = int(get_file_type(si.ClockFile));
}

void main_set_eye_display_select() {
    auto& settings = Settings();
    auto& windows = Windows();
    const bool transition = settings.setup_info.HasTransitionEye != 0;
    const int p = windows.panels.MainPanel;
    ui::SetCtrlAttribute(p, MAIN_CMD_VIEW_NTRANS_EYE, Attr::LabelText,
                         transition ? "Worst Non\n Transition Eyes" : "Worst Eyes");
    if (!transition) ui::HidePanel(windows.panels.TransitionEyePanel);
    int dimmed = 0;
    ui::GetCtrlAttribute(p, MAIN_CMD_VIEW_NTRANS_EYE, Attr::Dimmed, dimmed);
    // The transition-eye button follows the transition setting only while the worst-eyes button is
    // undimmed, so while the run views are dimmed both stay dimmed.
    if (!dimmed) dim_main_control(MAIN_CMD_VIEW_TRANS_EYE, !transition);
}

void enable_preset_test_controls() {
    auto& capture = Capture();
    dim_test_controls(true);
    // The shown value is in picoseconds, so 25 becomes 2.5e-11 s.
    capture.gdSampleInterval = Settings().shown.SampleIntervalPs * 1e-12;
    dim_main_control(MAIN_SAMPLE_INTERVAL, true);
    dim_main_control(MAIN_LOAD_DATA, false);
    // The preset popup stays dimmed until after_template_change undims it on the next template or
    // technology change.
    dim_main_control(MAIN_PRESET_POPUP, true);
    dim_main_control(MAIN_TECHNOLOGY, false);
    dim_main_control(MAIN_TEMPLATE, false);
    ui::SetWaitCursor(false);
}

// ---- callbacks --------------------------------------------------------------

int update_filename(int panel, int control, Event event, void*, int, int) {
    // Positive files store their type as well as their path. Negative files are compared against
    // the stored positive type but do not store a type of their own.
    if (event != Event::Commit) return 0;
    auto& si = Settings().setup_info;
    std::string text;
    ui::GetCtrlVal(panel, control, text);
    switch (control) {
        case MAIN_DATA_FILE:
            si.DataFile = text;
            si.DataFileType = int(get_file_type(text));
            break;
        case MAIN_CLOCK_FILE:
            si.ClockFile = text;
            si.ClockFileType = int(get_file_type(text));
            break;
        case MAIN_DATA_FILE_NEG:
            si.DataFile2 = text;
            if (int(get_file_type(text)) != si.DataFileType)
                warn_mismatch("Select Negative Data File", text);
            break;
        case MAIN_CLOCK_FILE_NEG:
            si.ClockFile2 = text;
            if (int(get_file_type(text)) != si.ClockFileType)
                warn_mismatch("Select Negative Clock File", text);
            break;
        default: break;
    }
    return 0;
}

int browse_data_callback(int panel, int control, Event event, void*, int, int) {
    if (event != Event::Commit) return 0;
    auto& settings = Settings();
    auto& record = Record();
    auto& si = settings.setup_info;
    // The test controls are dimmed before the dialog opens, so a cancelled dialog leaves them
    // dimmed too.
    dim_test_controls(true);
    const int format = main_data_format();
    // An invalid format is logged and reported, and the dialog still opens with the default title.
    if (!IsDataFormat(format)) {
        record.MessageTitle = "Data Format Selection";
        record.VelkStatusMsgReturnBuffer = "Incorrect Data Type passed, please try again...";
        generate_error_report(&si.DataFile, record.MessageTitle, record.VelkStatusMsgReturnBuffer,
                              0);
        invalid_format_popup();
    }
    const bool negative = control == MAIN_BROWSE_DATA_NEG;
    std::string_view title = "Select Data File";
    switch (format) {
        case 0:
        case 4: title = negative ? "Select Negative Data File" : "Select Positive Data File"; break;
        case 1: title = "Select Combined Positive and Negative Data File"; break;
        case 7: title = "Select Dual Port Combined Data and Clock File"; break;
        case 16: title = "Select Crossover File"; break;
        case 32: title = "Select Interval File"; break;
        default: break;
    }
    // Formats with bit 4 set (4, 6 or 7) start in the clock file's folder; for example, 6 & 4 is
    // 4. Any other format starts in the data file's folder.
    const std::string start(FolderPart((format & 4) ? si.ClockFile : si.DataFile));
    std::string path;
    if (ui::FileSelectPopup(start, settings.gpcBrowseFileSpec,
                            format == 16 ? kCrossoverPatterns : kDataPatterns, title,
                            ui::FileDialog::Load, path) != 1)
        return 0;
    take_browsed({panel, MAIN_DATA_FILE, MAIN_DATA_FILE_NEG, si.DataFile, si.DataFile2,
                  si.DataFileType, "Select Negative Data File"},
                 path, negative, start);
    return 0;
}

int browse_clock_callback(int panel, int control, Event event, void*, int, int) {
    if (event != Event::Commit) return 0;
    auto& settings = Settings();
    auto& si = settings.setup_info;
    const int format = main_data_format();
    const bool negative = control == MAIN_BROWSE_CLOCK_NEG;
    std::string_view title = "Select Clock File";
    if (format == 4) title = negative ? "Select Negative Clock File" : "Select Positive Clock File";
    // Mirrors the data browse: bit 4 set starts the dialog in the data file's folder, otherwise in
    // the clock file's folder.
    const std::string start(FolderPart((format & 4) ? si.DataFile : si.ClockFile));
    std::string path;
    if (ui::FileSelectPopup(start, settings.gpcBrowseFileSpec, kDataPatterns, title,
                            ui::FileDialog::Load, path) != 1)
        return 0;
    take_browsed({panel, MAIN_CLOCK_FILE, MAIN_CLOCK_FILE_NEG, si.ClockFile, si.ClockFile2,
                  si.ClockFileType, "Select Negative Clock File"},
                 path, negative, start);
    return 0;
}

int data_format_callback(int panel, int control, Event event, void*, int, int) {
    if (event != Event::Commit) return 0;
    int format = 0;
    ui::GetCtrlVal(panel, control, format);
    // ChooseDataFormat receives the ring's value unchecked.
    ChooseDataFormat(format);
    return 0;
}

// The order matters: the technology is stored, its templates are found, the template is reset to
// index 0 in both the settings and the ring, and only then are that template's settings applied.
int ChangeTechnology(int panel, int control, Event event, void*, int, int) {
    if (event != Event::Commit) return 0;
    auto& settings = Settings();
    BeginReportEvent();
    int index = 0;
    ui::GetCtrlVal(panel, control, index);
    settings.setup_info.TechnologyIndex = index;
    find_template_files();
    settings.setup_info.TemplateIndex = 0;
    ui::SetCtrlIndex(panel, MAIN_TEMPLATE, 0);
    UpdateTemplateSettings({}, settings.gspcOutName);
    after_template_change();
    return 0;
}

int ChangeTemplate(int, int, Event event, void*, int, int) {
    // Unlike most callbacks here, this one acts on ValueChanged rather than Commit.
    if (event != Event::ValueChanged) return 0;
    BeginReportEvent();
    take_selected_template();
    load_template_file({}, Settings().gspcOutName);
    after_template_change();
    return 0;
}

int ChangeSampleInterval(int panel, int control, Event event, void*, int, int) {
    if (event != Event::Commit) return 0;
    auto& settings = Settings();
    auto& capture = Capture();
    double ps = 0;
    ui::GetCtrlVal(panel, control, ps);
    settings.shown.SampleIntervalPs = ps;
    // Example: 25 ps stores 2.5e-11 s in both the capture and the application settings. UI is
    // recounted only when waveform data is loaded.
    capture.gdSampleInterval = settings.gsApplicationSettings.SampleInterval = ps * 1e-12;
    if (capture.gpWaveformData) recount_ui();
    return 0;
}

int EnablePTest_callback(int, int, Event event, void*, int, int) {
    auto& settings = Settings();
    auto& windows = Windows();
    // iEnablePTest is set for any event, before the Commit check.
    windows.iEnablePTest = 1;
    if (event != Event::Commit) return 0;
    BeginReportEvent();
    ui::SetWaitCursor(true);
    take_selected_template();
    load_template_file({}, settings.gspcOutName);
    enable_preset_test_controls();
    return 0;
}

int RunDebugPanel(int, int, Event event, void*, int, int) {
    if (event != Event::Commit) return 0;
    ui::DisplayPanel(Windows().panels.TestSettingsPanel);
    ui::HidePanel(main_panel());
    return 0;
}

int data_panel_callback(int panel, Event event, void*, int, int) {
    // Closing hides the panel rather than discarding it.
    if (event == Event::Close) ui::HidePanel(panel);
    return 0;
}

int exit_program(int, int, Event event, void*, int, int) {
    // Globals and run handles are freed before the UI loop is told to quit.
    if (event != Event::Commit) return 0;
    free_globals();
    free_run_handles();
    ui::QuitUserInterface(0);
    ClearPanelStates_Via_REMOVE_VALUE();
    return 0;
}

int main_panel_callback(int panel, Event event, void*, int key, int) {
    // Escape returns 1. Closing acts as a commit of MAIN_EXIT.
    if (event == Event::KeyPress && key == ui::kKeyEscape) return 1;
    if (event == Event::Close) ui::SimulateCommit(panel, ui_main::MAIN_EXIT);
    return 0;
}

int preset_popup_callback(int panel, int control, Event event, void*, int, int) {
    if (event != Event::Commit) return 0;
    auto& settings = Settings();
    int kind = kPresetNone;
    ui::GetCtrlVal(panel, control, kind);
    double unitInterval = 0;
    switch (kind) {
        case kPresetNone: break;
        case kPresetGen3:
        // Unit intervals in seconds: Gen3 is 125 ps, Gen4 62.5 ps and USB 3.1 100 ps.
        case kPresetGen3ReducedSwing: unitInterval = 1.25e-10; break;
        case kPresetGen4:
        case kPresetGen4ReducedSwing: unitInterval = 6.25e-11; break;
        case kPresetUsb31: unitInterval = 1e-10; break;
        default: {
            const std::string none;
            ReportFailure("Internal Error", "Invalid Preset Test Selection", 0, &none);
            break;
        }
    }
    // gbPresetRoad is true only while the preset popup runs. An invalid kind reports a failure and
    // opens nothing.
    if (unitInterval > 0) {
        settings.gbPresetRoad = true;
        PresetSetUnitInterval(unitInterval);
        PresetTestPopup(kind);
        settings.gbPresetRoad = false;
    }
    // The ring returns to none, so picking the same preset again commits anew.
    ui::SetCtrlVal(panel, control, int(kPresetNone));
    return 0;
}

}  // namespace corvane::app
