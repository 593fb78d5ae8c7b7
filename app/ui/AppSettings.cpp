#include "AppSettings.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <string>
#include <sys/stat.h>

#include "GenerateReport.hpp"
#include "callbacks.hpp"
#include "corvane/settings.hpp"
#include "corvane/ui/ui.hpp"
#include "jitterTemplatefile.hpp"
#include "jitterUI.hpp"
#include "paths.hpp"
#include "state.hpp"
#include "ui/jitterMain.hpp"

namespace corvane::app {
namespace {

using namespace ui_main;
namespace ui = corvane::ui;
namespace reg = corvane::settings;
using ui::Attr;
using ui::Event;

constexpr reg::RootKey kRoot = reg::RootKey::LocalMachine;

std::uint32_t read_number(std::string_view name, std::uint32_t def) {
    std::uint32_t v = def;
    return reg::RegReadULong(kRoot, kSettingsKey, name, v) == reg::kSettingsOk ? v : def;
}
double read_double(std::string_view name, double def) {
    double v = def;
    return reg::RegReadBinary(kRoot, kSettingsKey, name, v) == reg::kSettingsOk ? v : def;
}
std::string read_text(std::string_view name) {
    std::string v;
    return reg::RegReadString(kRoot, kSettingsKey, name, v) == reg::kSettingsOk ? v : std::string();
}

int debug_panel() { return Windows().panels.TestSettingsPanel; }

void dim_debug(int control, bool dimmed) { dim_control(debug_panel(), control, dimmed); }

// A switch restored into its control and its field.
std::uint16_t restore_switch(std::string_view name, std::uint32_t def, int control) {
    const auto v = std::uint16_t(read_number(name, def));
    ui::SetCtrlVal(debug_panel(), control, v);
    return v;
}

template <class T>
T control_value(int panel, int control) {
    T v{};
    ui::GetCtrlVal(panel, control, v);
    return v;
}

void write_number(std::string_view name, long long v) {
    reg::RegWriteULong(kRoot, kSettingsKey, name, std::uint32_t(v < 0 ? 0 : v));
}

template <class Field>
int copy_control(int panel, int control, Event event, Field& field) {
    if (event != Event::Commit) return 0;
    const double v = control_value<double>(panel, control);
    if constexpr (std::is_integral_v<Field>) {
        // Saturate: a number beyond the field's range must not wrap.
        constexpr double lo = double(std::numeric_limits<Field>::min());
        constexpr double hi = double(std::numeric_limits<Field>::max());
        field = std::isnan(v) ? Field(0)
                : v <= lo     ? std::numeric_limits<Field>::min()
                : v >= hi     ? std::numeric_limits<Field>::max()
                              : Field(v);
    } else {
        field = Field(v);
    }
    return 0;
}

}  // namespace

void RestorePanelStates() {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    auto& windows = Windows();
    // A settings file the store refuses leaves every value at its default; say why.
    if (const std::string path = reg::SettingsFilePath(); !path.empty()) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && std::size_t(st.st_size) > ini::kMaxIniFileBytes) {
            const std::string message = TooLargeMessage("Settings file", path);
            std::fprintf(stderr, "%s\n", message.c_str());
            write_error_log(nullptr, "Corvane Settings", message, 1);
        }
    }
    auto& si = settings.setup_info;
    auto& app = settings.gsApplicationSettings;
    const int main = windows.panels.MainPanel, dbg = debug_panel();

    si.DataFormat = int(read_number("FileType", 2));
    set_file_format(si.DataFormat);
    set_main_filename();

    int tech = int(read_number("TechnologyIndex", 0));
    if (tech < 0 || tech >= si.TechnologyCount) tech = 0;
    si.TechnologyIndex = tech;
    ui::SetCtrlIndex(main, MAIN_TECHNOLOGY, tech);
    find_template_files();

    int tmpl = int(read_number("TemplateIndex", 0));
    if (tmpl < 0 || tmpl >= si.TemplateCount) tmpl = 0;
    si.TemplateIndex = tmpl;
    ui::SetCtrlIndex(main, MAIN_TEMPLATE, tmpl);

    double interval = read_double("SampleInterval", 2.5e-11);
    if (!std::isfinite(interval) || !(interval > 0)) interval = 2.5e-11;
    app.SampleInterval = capture.gdSampleInterval = record.gdAnalysedSampleInterval = interval;
    ui::SetCtrlVal(main, MAIN_SAMPLE_INTERVAL, interval * 1e12);

    app.LeftPlotWrapUI = read_double("LeftPlotWrapUI", 0.25);
    ui::SetCtrlVal(dbg, DEBUG_LEFT_PLOT_WRAP_UI, app.LeftPlotWrapUI);
    app.RightPlotWrapUI = read_double("RightPlotWrapUI", 0.25);
    ui::SetCtrlVal(dbg, DEBUG_RIGHT_PLOT_WRAP_UI, app.RightPlotWrapUI);
    app.AbortFailuresEnable = restore_switch("AbortFailuresEnable", 0, DEBUG_ABORT_TEST_ENABLE);
    app.AbortFailCount = int(read_number("AbortFailCount", 10));
    ui::SetCtrlVal(dbg, DEBUG_NUM_FAILS_FOR_ABORT, app.AbortFailCount);
    app.DerateDeemphasisJitter =
        restore_switch("DerateDeemphasisJitter", 0, DEBUG_DERATE_DEMPHASIS_JIT);
    app.SaveHtmlFile = restore_switch("SaveHtmlFile", 1, DEBUG_SAVE_HTML_FILE);
    app.PlotJitterHistogram = restore_switch("PlotJitterHistogram", 0, DEBUG_PLOT_JITTER_HISTOGRAM);
    int voltageDimmed = 0;
    ui::GetCtrlAttribute(dbg, DEBUG_PLOT_VOLTAGE_DATA, Attr::Dimmed, voltageDimmed);
    app.PlotVoltageData =
        voltageDimmed ? 0 : restore_switch("PlotVoltageData", 0, DEBUG_PLOT_VOLTAGE_DATA);
    if (voltageDimmed) ui::SetCtrlVal(dbg, DEBUG_PLOT_VOLTAGE_DATA, 0);
    app.CheckEyeVoltageInfo = restore_switch("CheckEyeVoltageInfo", 1, DEBUG_CHECK_EYE_VOLT_INFO);
    dim_debug(DEBUG_INDIVIDUAL_POINT_PASS, app.CheckEyeVoltageInfo == 0);
    app.CheckIndividualPointPassFail =
        restore_switch("CheckIndividualPointPassFail", 1, DEBUG_INDIVIDUAL_POINT_PASS);
    dim_debug(DEBUG_CHECK_VOLTAGE_MARGINS, app.CheckIndividualPointPassFail == 0);
    app.CheckVoltageMargins = restore_switch("CheckVoltageMargins", 1, DEBUG_CHECK_VOLTAGE_MARGINS);
    app.HeaderLinesToSkip = int(read_number("HeaderLinesToSkip", 40));
    ui::SetCtrlVal(dbg, DEBUG_CMD_NUM_HEADERLINE_SK, app.HeaderLinesToSkip);
    app.MaxPointsToRead = int(read_number("MaxPointsToRead", 64000000));
    ui::SetCtrlVal(dbg, DEBUG_MAX_POINTS, app.MaxPointsToRead);
    // A settings file without the key keeps the default name.
    if (std::string name = read_text("QSpaceSaveFilename"); !name.empty())
        settings.gsacQSpaceFileName = std::move(name);
    const bool qspace = read_number("QSpaceSaveState", 0) & 1;
    ui::SetCtrlVal(dbg, DEBUG_SAVE_QSPACE, qspace ? 1 : 0);
    settings.gsacDebugWavesPathName = read_text("DebugWaveSavePathname");
    const bool waves = read_number("DebugWaveSaveState", 0) & 1;
    ui::SetCtrlVal(dbg, DEBUG_SAVE_WAVES, waves ? 1 : 0);
    app.SaveFlags = std::uint8_t((qspace ? kSaveQSpace : 0) | (waves ? kSaveWaves : 0));
}

void SavePanelStates() {
    auto& settings = Settings();
    auto& windows = Windows();
    const int main = windows.panels.MainPanel, dbg = debug_panel();
    reg::BeginGroupedWrite();
    int index = 0;
    ui::GetCtrlIndex(main, MAIN_TEMPLATE, index);
    write_number("TemplateIndex", index);
    ui::GetCtrlIndex(main, MAIN_TECHNOLOGY, index);
    write_number("TechnologyIndex", index);
    write_number("FileType", control_value<int>(main, MAIN_UI_MAIN_DATA_TYPE));
    write_number("AbortFailuresEnable", control_value<int>(dbg, DEBUG_ABORT_TEST_ENABLE));
    write_number("AbortFailCount", control_value<int>(dbg, DEBUG_NUM_FAILS_FOR_ABORT));
    reg::RegWriteBinary(kRoot, kSettingsKey, "SampleInterval",
                        control_value<double>(main, MAIN_SAMPLE_INTERVAL) * 1e-12);
    reg::RegWriteBinary(kRoot, kSettingsKey, "LeftPlotWrapUI",
                        control_value<double>(dbg, DEBUG_LEFT_PLOT_WRAP_UI));
    reg::RegWriteBinary(kRoot, kSettingsKey, "RightPlotWrapUI",
                        control_value<double>(dbg, DEBUG_RIGHT_PLOT_WRAP_UI));
    const std::pair<std::string_view, int> numbers[] = {
        {"DerateDeemphasisJitter", DEBUG_DERATE_DEMPHASIS_JIT},
        {"SaveHtmlFile", DEBUG_SAVE_HTML_FILE},
        {"PlotJitterHistogram", DEBUG_PLOT_JITTER_HISTOGRAM},
        {"PlotVoltageData", DEBUG_PLOT_VOLTAGE_DATA},
        {"CheckEyeVoltageInfo", DEBUG_CHECK_EYE_VOLT_INFO},
        {"CheckIndividualPointPassFail", DEBUG_INDIVIDUAL_POINT_PASS},
        {"CheckVoltageMargins", DEBUG_CHECK_VOLTAGE_MARGINS},
        {"HeaderLinesToSkip", DEBUG_CMD_NUM_HEADERLINE_SK},
        {"MaxPointsToRead", DEBUG_MAX_POINTS},
    };
    for (const auto& [name, control] : numbers)
        write_number(name, control_value<int>(dbg, control));
    reg::RegWriteString(kRoot, kSettingsKey, "QSpaceSaveFilename", settings.gsacQSpaceFileName);
    write_number("QSpaceSaveState", control_value<int>(dbg, DEBUG_SAVE_QSPACE));
    reg::RegWriteString(kRoot, kSettingsKey, "DebugWaveSavePathname",
                        settings.gsacDebugWavesPathName);
    write_number("DebugWaveSaveState", control_value<int>(dbg, DEBUG_SAVE_WAVES));
    reg::EndGroupedWrite();  // write failures are ignored
}

void ClearPanelStates_Via_REMOVE_VALUE() {
    reg::BeginGroupedWrite();
    for (std::string_view name : {"DataFile", "DataFile2", "ClockFile", "ClockFile2"})
        reg::RegRemoveValue(kRoot, kSettingsKey, name);
    reg::EndGroupedWrite();
}

// ---- Test Settings callbacks ------------------------------------------------

int RemoveDeemphasisJitterChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event,
                        Settings().gsApplicationSettings.DerateDeemphasisJitter);
}
int CreateHTMLResultsChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.SaveHtmlFile);
}
int PlotJitterHistogramChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event,
                        Settings().gsApplicationSettings.PlotJitterHistogram);
}
int PlotVoltageData(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.PlotVoltageData);
}
int CheckVoltageInfo(int panel, int control, Event event, void*, int, int) {
    auto& app = Settings().gsApplicationSettings;
    copy_control(panel, control, event, app.CheckEyeVoltageInfo);
    if (event == Event::Commit)
        dim_debug(DEBUG_INDIVIDUAL_POINT_PASS, app.CheckEyeVoltageInfo == 0);
    return 0;
}
int CheckIndividualPointPassFail(int panel, int control, Event event, void*, int, int) {
    auto& app = Settings().gsApplicationSettings;
    copy_control(panel, control, event, app.CheckIndividualPointPassFail);
    if (event == Event::Commit)
        dim_debug(DEBUG_CHECK_VOLTAGE_MARGINS, app.CheckIndividualPointPassFail == 0);
    return 0;
}
int CheckVoltageMargins(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event,
                        Settings().gsApplicationSettings.CheckVoltageMargins);
}
int AbortTestEnableChange(int panel, int control, Event event, void*, int, int) {
    auto& app = Settings().gsApplicationSettings;
    copy_control(panel, control, event, app.AbortFailuresEnable);
    if (event == Event::Commit) dim_debug(DEBUG_NUM_FAILS_FOR_ABORT, app.AbortFailuresEnable == 0);
    return 0;
}
int HeaderLinesSkipChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.HeaderLinesToSkip);
}
int LeftPlotWrapUIChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.LeftPlotWrapUI);
}
int RightPlotWrapUIChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.RightPlotWrapUI);
}
int NumFailsForAbortChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.AbortFailCount);
}
int max_points_callback(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.MaxPointsToRead);
}
int PlotPDFChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.PlotPDF);
}
int PlotQSpaceChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.PlotQSpace);
}
int PlotFilterChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.PlotFilter);
}

int save_callback(int panel, int control, Event event, void*, int, int) {
    if (event != Event::Commit) return 0;
    auto& settings = Settings();
    std::string_view title, types;
    std::string* name = nullptr;
    std::uint8_t bit = 0;
    switch (control) {
        case DEBUG_SAVE_PARAMS:
            title = "Compliance Parameters Output File";
            name = &settings.gsacCompParamsFileName;
            types = "*.txt";
            bit = kSaveParams;
            break;
        case DEBUG_SAVE_QSPACE:
            title = "Q-Space Data Output File";
            name = &settings.gsacQSpaceFileName;
            types = "*.txt; *.qsp";
            bit = kSaveQSpace;
            break;
        case DEBUG_SAVE_WAVES:
            title = "Waveform Output Path";
            name = &settings.gsacDebugWavesPathName;
            types = "*.txt; *.swf";
            bit = kSaveWaves;
            break;
        default: return 0;
    }
    int on = control_value<int>(panel, control);
    if (on) {
        if (bit == kSaveWaves) {
            const std::string& data = settings.setup_info.DataFile;
            const auto dot = NamePart(data).rfind('.');
            *name = dot == std::string_view::npos ? data
                                                  : data.substr(0, FolderPart(data).size() + dot);
        }
        std::string path;
        if (ui::FileSelectPopup(FolderPart(*name), NamePart(*name), types, title,
                                ui::FileDialog::Save, path) == 1) {
            *name = path;
        } else {
            on = 0;
            ui::SetCtrlVal(panel, control, 0);
        }
    }
    auto& flags = settings.gsApplicationSettings.SaveFlags;
    flags = std::uint8_t(on ? flags | bit : flags & ~bit);
    return 0;
}

int ReturnToMainPanel(int, int, Event event, void*, int, int) {
    if (event != Event::Commit) return 0;
    ui::DisplayPanel(Windows().panels.MainPanel);
    ui::HidePanel(debug_panel());
    return 0;
}

}  // namespace corvane::app
