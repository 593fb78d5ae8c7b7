// The user's settings between runs: read into the program at start-up and
// written back at the end, without a window. The windows show them
// (ui/AppSettings.cpp) and write the person's changes back here.
#include "AppSettings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "GenerateReport.hpp"
#include "MainWindow.hpp"
#include "corvane/ini.hpp"
#include "corvane/settings.hpp"
#include "jitterTemplatefile.hpp"
#include "jitterUI.hpp"
#include "state.hpp"

namespace corvane::app {
namespace {

namespace reg = corvane::settings;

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
void write_number(std::string_view name, long long v) {
    reg::RegWriteULong(kRoot, kSettingsKey, name, std::uint32_t(v < 0 ? 0 : v));
}

// A switch as its field and as its check box.
std::uint16_t restore_switch(std::string_view name, std::uint32_t def, int& shown) {
    const auto v = std::uint16_t(read_number(name, def));
    shown = SwitchShown(v);
    return v;
}

}  // namespace

double NumberShown(double x, double lo, double hi, bool whole) {
    if (whole) x = std::nearbyint(x);
    return std::min(std::max(x, lo), hi);
}
int CountShown(double x, double hi) { return int(NumberShown(x, 0, hi, true)); }
int SwitchShown(double x) { return x != 0.0 ? 1 : 0; }

void ShowSampleInterval(double seconds) {
    Settings().shown.SampleIntervalPs =
        NumberShown(seconds * 1e12, kSampleIntervalPsMin, kSampleIntervalPsMax);
    ShowSettingShown(Shown::SampleInterval);
}
void ShowSaveHtmlFile(std::uint16_t on) {
    Settings().shown.SaveHtmlFile = SwitchShown(on);
    ShowSettingShown(Shown::SaveHtmlFile);
}
void ShowMaxPointsToRead(int count) {
    Settings().shown.MaxPointsToRead = CountShown(count);
    ShowSettingShown(Shown::MaxPointsToRead);
}
void ShowSavingQSpace() {
    Settings().shown.SaveQSpace = 1;
    ShowSettingShown(Shown::SaveQSpace);
}
void ShowSavingWaves() {
    Settings().shown.SaveWaves = 1;
    ShowSettingShown(Shown::SaveWaves);
}
void ChooseDataFormat(int format) {
    if (IsDataFormat(format)) Settings().shown.DataFormat = format;
    set_file_format(format);
}

void RestoreSettings() {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    auto& shown = settings.shown;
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

    si.DataFormat = int(read_number("FileType", 2));
    ChooseDataFormat(si.DataFormat);
    set_main_filename();

    int tech = int(read_number("TechnologyIndex", 0));
    if (tech < 0 || tech >= si.TechnologyCount) tech = 0;
    si.TechnologyIndex = tech;
    ShowTechnologySelected(tech);
    find_template_files();

    int tmpl = int(read_number("TemplateIndex", 0));
    if (tmpl < 0 || tmpl >= si.TemplateCount) tmpl = 0;
    si.TemplateIndex = tmpl;
    ShowTemplateSelected(tmpl);

    double interval = read_double("SampleInterval", 2.5e-11);
    if (!std::isfinite(interval) || !(interval > 0)) interval = 2.5e-11;
    app.SampleInterval = capture.gdSampleInterval = record.gdAnalysedSampleInterval = interval;
    ShowSampleInterval(interval);

    shown.LeftPlotWrapUI = app.LeftPlotWrapUI = read_double("LeftPlotWrapUI", 0.25);
    shown.RightPlotWrapUI = app.RightPlotWrapUI = read_double("RightPlotWrapUI", 0.25);
    app.AbortFailuresEnable = restore_switch("AbortFailuresEnable", 0, shown.AbortFailuresEnable);
    app.AbortFailCount = int(read_number("AbortFailCount", 10));
    shown.AbortFailCount = CountShown(app.AbortFailCount, kAbortFailCountMax);
    app.DerateDeemphasisJitter =
        restore_switch("DerateDeemphasisJitter", 0, shown.DerateDeemphasisJitter);
    app.SaveHtmlFile = restore_switch("SaveHtmlFile", 1, shown.SaveHtmlFile);
    app.PlotJitterHistogram = restore_switch("PlotJitterHistogram", 0, shown.PlotJitterHistogram);
    // Plotting the capture as loaded is not offered: its switch stays off.
    app.PlotVoltageData = 0;
    shown.PlotVoltageData = 0;
    app.CheckEyeVoltageInfo = restore_switch("CheckEyeVoltageInfo", 1, shown.CheckEyeVoltageInfo);
    app.CheckIndividualPointPassFail =
        restore_switch("CheckIndividualPointPassFail", 1, shown.CheckIndividualPointPassFail);
    app.CheckVoltageMargins = restore_switch("CheckVoltageMargins", 1, shown.CheckVoltageMargins);
    // The run reads its counts as their fields keep them: whole, not negative.
    shown.HeaderLinesToSkip = app.HeaderLinesToSkip =
        CountShown(int(read_number("HeaderLinesToSkip", 40)));
    shown.MaxPointsToRead = app.MaxPointsToRead =
        CountShown(int(read_number("MaxPointsToRead", 64000000)));
    // A settings file without the key keeps the default name.
    if (std::string name = read_text("QSpaceSaveFilename"); !name.empty())
        settings.gsacQSpaceFileName = std::move(name);
    shown.SaveQSpace = read_number("QSpaceSaveState", 0) & 1;
    settings.gsacDebugWavesPathName = read_text("DebugWaveSavePathname");
    shown.SaveWaves = read_number("DebugWaveSaveState", 0) & 1;
    app.SaveFlags =
        std::uint8_t((shown.SaveQSpace ? kSaveQSpace : 0) | (shown.SaveWaves ? kSaveWaves : 0));
    ShowSettingShown(Shown::All);
}

void SaveSettings() {
    const auto& settings = Settings();
    const auto& si = settings.setup_info;
    const auto& shown = settings.shown;
    reg::BeginGroupedWrite();
    write_number("TemplateIndex", si.TemplateIndex);
    write_number("TechnologyIndex", si.TechnologyIndex);
    write_number("FileType", shown.DataFormat);
    write_number("AbortFailuresEnable", shown.AbortFailuresEnable);
    write_number("AbortFailCount", shown.AbortFailCount);
    reg::RegWriteBinary(kRoot, kSettingsKey, "SampleInterval", shown.SampleIntervalPs * 1e-12);
    reg::RegWriteBinary(kRoot, kSettingsKey, "LeftPlotWrapUI", shown.LeftPlotWrapUI);
    reg::RegWriteBinary(kRoot, kSettingsKey, "RightPlotWrapUI", shown.RightPlotWrapUI);
    const std::pair<std::string_view, int> numbers[] = {
        {"DerateDeemphasisJitter", shown.DerateDeemphasisJitter},
        {"SaveHtmlFile", shown.SaveHtmlFile},
        {"PlotJitterHistogram", shown.PlotJitterHistogram},
        {"PlotVoltageData", shown.PlotVoltageData},
        {"CheckEyeVoltageInfo", shown.CheckEyeVoltageInfo},
        {"CheckIndividualPointPassFail", shown.CheckIndividualPointPassFail},
        {"CheckVoltageMargins", shown.CheckVoltageMargins},
        {"HeaderLinesToSkip", shown.HeaderLinesToSkip},
        {"MaxPointsToRead", shown.MaxPointsToRead},
    };
    for (const auto& [name, value] : numbers) write_number(name, value);
    // What the command line named was this run's only.
    const auto [qspaceName, qspaceOn] =
        settings.keptQSpace.value_or(std::pair{settings.gsacQSpaceFileName, shown.SaveQSpace});
    const auto [wavesName, wavesOn] =
        settings.keptWaves.value_or(std::pair{settings.gsacDebugWavesPathName, shown.SaveWaves});
    reg::RegWriteString(kRoot, kSettingsKey, "QSpaceSaveFilename", qspaceName);
    write_number("QSpaceSaveState", qspaceOn);
    reg::RegWriteString(kRoot, kSettingsKey, "DebugWaveSavePathname", wavesName);
    write_number("DebugWaveSaveState", wavesOn);
    reg::EndGroupedWrite();  // write failures are ignored
}

void ClearPanelStates_Via_REMOVE_VALUE() {
    reg::BeginGroupedWrite();
    for (std::string_view name : {"DataFile", "DataFile2", "ClockFile", "ClockFile2"})
        reg::RegRemoveValue(kRoot, kSettingsKey, name);
    reg::EndGroupedWrite();
}

}  // namespace corvane::app
