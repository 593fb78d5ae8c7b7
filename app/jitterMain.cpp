#include "jitterMain.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "AppSettings.hpp"
#include "GenerateReport.hpp"
#include "cmdline.hpp"
#include "corvane/files.hpp"
#include "TestRun.hpp"
#include "Batch.hpp"
#include "hooks.hpp"
#include "jitterTemplatefile.hpp"
#include "jitterUI.hpp"
#include "MainWindow.hpp"
#include "paths.hpp"
#include "PresetTest.hpp"
#include "state.hpp"

namespace corvane::app {
namespace {

std::string& program_folder_seam() {
    static std::string folder;
    return folder;
}

// One command-line report: message, log line, popup when popups are on. Its
// row waits for the run's own report, whose folder is not known yet.
void command_line_report(const CmdReport& r) {
    auto& record = Record();
    BeginReportEvent();
    record.MessageTitle = r.title;
    record.VelkStatusMsgReturnBuffer = r.text;
    const std::string none;
    write_error_log(&none, record.MessageTitle, record.VelkStatusMsgReturnBuffer, 1);
    HoldReportRow(r.text);
    if (Settings().iHidePanelHandle)
        ShowMessagePopup(record.MessageTitle, record.VelkStatusMsgReturnBuffer);
}

void apply_command_line(const CmdLine& line) {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    auto& si = settings.setup_info;
    auto& app = settings.gsApplicationSettings;
    if (line.rj) settings.gsdCmdRjRMSInput = *line.rj;
    if (line.rn) settings.gsdCmdRnRMSInput = *line.rn;
    if (line.dataFormat) si.DataFormat = *line.dataFormat;
    if (line.saveHtml) app.SaveHtmlFile = std::uint16_t(*line.saveHtml);
    settings.gbSaveHtmlGiven = line.saveHtml.has_value();
    if (line.headerLines) app.HeaderLinesToSkip = *line.headerLines;
    if (line.outName) settings.gspcOutName = *line.outName;
    if (line.inputResolution) si.InputResolution = *line.inputResolution;
    for (const std::string& t : line.templates) {
        add_template_file(t);
        settings.gbTemplateNamed = true;
        settings.gusBatchMode = 1;
    }
    if (line.sampleInterval) capture.gdSampleInterval = *line.sampleInterval;
    if (line.dfePhaseShift) si.DFEPhaseShift = *line.dfePhaseShift;
    if (line.targetUI) si.TargetUnitInterval = *line.targetUI;
    if (line.ctleIndex) settings.giCmdCTLEIndex = *line.ctleIndex;
    if (line.dfeTap1) settings.gfCmdDFETap1 = *line.dfeTap1;
    if (line.dfeTap2) settings.gfCmdDFETap2 = *line.dfeTap2;
    // Named in the report's folder once the data file is known.
    if (line.qspaceName) {
        settings.keptQSpace = {settings.gsacQSpaceFileName, settings.shown.SaveQSpace};
        settings.gsacQSpaceFileName = *line.qspaceName;
        app.SaveFlags |= kSaveQSpace;
        ShowSavingQSpace();
    }
    if (line.wavesName) {
        settings.keptWaves = {settings.gsacDebugWavesPathName, settings.shown.SaveWaves};
        settings.gsacDebugWavesPathName = *line.wavesName;
        app.SaveFlags |= kSaveWaves;
        ShowSavingWaves();
    }
    si.OptionFlags |= line.optionFlags;
    // The preset road writes no report rows, not even the command line's.
    settings.gbPresetRoad = line.presetMode != 0;

    for (const std::string& note : line.notes) {
        const std::string none;
        write_error_log(&none, kCmdLineTitle, note, 1);
    }

    // A line the run cannot carry out as written: under /SM each report is a
    // line on stderr too, and the exit status says so.
    if (!line.reports.empty()) record.gbLineRefused = true;
    if (line.silent)
        for (const CmdReport& r : line.reports)
            std::fprintf(stderr, "%s: %s\n", r.title.c_str(), r.text.c_str());
    // Reports made before a /SM show their popup; silent mode then starts.
    for (const CmdReport& r : line.reports)
        if (!r.afterSilent) command_line_report(r);
    if (line.silent) Settings().iHidePanelHandle = 0;
    for (const CmdReport& r : line.reports)
        if (r.afterSilent) command_line_report(r);
}

int preset_road(const CmdLine& line) {
    auto& settings = Settings();
    settings.gbPresetRoad = true;
    if (settings.gspcOutName.empty()) settings.gspcOutName = "preset_results.txt";
    int code = kExitOk;
    if (settings.gbTemplateNamed) {
        BeginReportEvent();
        // Its results file takes no error rows: a template that cannot be read is not recorded.
        if (UpdateTemplateSettings({}, {}) < 0)
            code = kExitNotRecorded;
        else
            InitAnalysisParameters();
    }
    if (code == kExitOk) {
        if (line.reducedSwing) PresetSetReducedSwing(*line.reducedSwing ? 1 : 0);
        PresetSetUnitInterval(settings.setup_info.TargetUnitInterval);
        if (PresetDoTest(line.presetKind, line.presetDataType, settings.gsFolderText,
                         line.presetPos, line.presetNeg, line.presetCount, settings.gspcOutName,
                         Settings().iHidePanelHandle) < 0)
            code = kExitNotRecorded;
    }
    settings.gbPresetRoad = false;
    return code;
}

// /o naming a folder, or a place whose folder is not there (or is a file):
// refused before anything is read, said as every refused line is.
bool report_place_refused(bool silent) {
    auto& settings = Settings();
    auto& record = Record();
    const std::filesystem::path report = ReportPath(settings.gsFolderText);
    const std::filesystem::path parent = report.parent_path();
    std::error_code ec;
    std::string why;
    if (std::filesystem::is_directory(report, ec))
        why = "is a folder";
    else if (std::filesystem::exists(report, ec) && !std::filesystem::is_regular_file(report, ec))
        why = "is no regular file (a pipe or a device, which a run would wait on)";
    else if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
        why = "is in the folder \"" + parent.string() + "\", which " +
              (std::filesystem::exists(parent, ec) ? "is a file, not a folder" : "does not exist");
    if (why.empty()) return false;
    const CmdReport r{std::string(kCmdLineTitle),
                      "The report \"" + report.string() + "\" given with /o " + why +
                          "; nothing was tested. Name another report with /o.",
                      silent};
    if (silent) std::fprintf(stderr, "%s: %s\n", r.title.c_str(), r.text.c_str());
    const std::string none;
    write_error_log(&none, r.title, r.text, 1);
    if (Settings().iHidePanelHandle) ShowMessagePopup(r.title, r.text);
    record.gvHeldRows.clear();
    return true;
}

int batch_or_interactive_road(const CmdLine& line) {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    auto& si = settings.setup_info;
    si.UseDualPort = line.clockFlag ? 1 : 0;
    if (line.dataName) {
        si.DataFile = InFolder(settings.gsFolderText, *line.dataName);
        si.DataFile2 = line.dataNegName ? InFolder(settings.gsFolderText, *line.dataNegName) : "";
        si.ClockFile = line.clockName ? InFolder(settings.gsFolderText, *line.clockName) : "";
        if (line.clockName)
            si.ClockFile2 =
                line.clockNegName ? InFolder(settings.gsFolderText, *line.clockNegName) : "";
        ChooseDataFormat(si.DataFormat);
        set_main_filename();
    }
    // Relative output names are taken where the report's are.
    const std::string outputFolder = !settings.gsFolderText.empty()
                                         ? settings.gsFolderText
                                         : std::string(FolderPart(si.DataFile));
    if (line.qspaceName) settings.gsacQSpaceFileName = InFolder(outputFolder, *line.qspaceName);
    if (line.wavesName) settings.gsacDebugWavesPathName = InFolder(outputFolder, *line.wavesName);
    ShowSampleInterval(capture.gdSampleInterval);
    if (line.dataName) {
        // Every name is taken in the /d folder: without it nothing is read (reported).
        if (line.folderMissing) {
            WriteHeldReportRows();
            return kExitLineRefused;
        }
        std::error_code ec;
        // A report that cannot be opened would be found so only after every
        // capture is tested and its pages written.
        if (line.outName && report_place_refused(line.silent)) return kExitLineRefused;
        // A pipe or a device would hold the run on its first read; the log
        // beside a file of the log's name would take its lines.
        for (const std::string& file : {si.DataFile, si.DataFile2, si.ClockFile, si.ClockFile2}) {
            std::string why;
            if (!file.empty() && std::filesystem::exists(file, ec) &&
                !std::filesystem::is_regular_file(file, ec) &&
                !std::filesystem::is_directory(file, ec))
                why = "is no regular file (a pipe or a device, which a run would wait on)";
            else if (NamePart(file) == kErrorLogName)
                why = "is named as the error log, which takes the run's log lines beside it";
            if (!why.empty()) {
                const CmdReport r{std::string(kCmdLineTitle),
                                  "\"" + file + "\" " + why + ": nothing was read.", line.silent};
                if (line.silent) std::fprintf(stderr, "%s: %s\n", r.title.c_str(), r.text.c_str());
                command_line_report(r);
                WriteHeldReportRows();
                return kExitLineRefused;
            }
        }
        // A wildcard ("*", ".ext") names no one file; a folder is no capture,
        // nor is a forwarded clock that is not there.
        if (line.dataName->find_first_of("*?") == std::string::npos &&
            !line.dataName->starts_with('.') && !std::filesystem::is_regular_file(si.DataFile, ec))
            record.gbLineRefused = true;
        for (const std::string& clock : {si.ClockFile, si.ClockFile2})
            if (!clock.empty() && !std::filesystem::is_regular_file(clock, ec))
                record.gbLineRefused = true;
        // Without /t the template comes from the saved settings: say which.
        if (!settings.gbTemplateNamed) {
            RunTemplate t = RunTemplateNames();
            if (t.name.ends_with(".dat")) t.name.resize(t.name.size() - 4);
            const std::string text =
                "No template is named with /t: the template the saved "
                "settings selected, \"" +
                t.technology + "/" + t.name + "\", is used. /t TECH/NAME names the template.";
            const std::string none;
            write_error_log(&none, kCmdLineTitle, text, 1);
            if (line.silent) std::fprintf(stderr, "%s: %s\n", kCmdLineTitle.data(), text.c_str());
        }
    }
    // A silent line that names no capture would do nothing without a word.
    if (!line.dataName && line.silent) {
        const CmdReport r{std::string(kCmdLineTitle),
                          "No capture is named (/s, /p with /n, /pn, /sc, /c or /i): nothing was "
                          "tested.",
                          true};
        std::fprintf(stderr, "%s: %s\n", r.title.c_str(), r.text.c_str());
        command_line_report(r);
        record.gbLineRefused = true;
    }
    const bool batch = DoBatch(settings.gsFolderText, line.dataName.value_or("")) != 0;
    // A silent run has no window to wait on: with a display it would wait for good.
    if (!batch && !settings.gbSilentRun) RunWindows();
    WriteHeldReportRows();
    if (!settings.gusBatchMode) SaveSettings();
    if (batch && record.gbRecordFailed) return kExitNotRecorded;
    return line.silent && record.gbLineRefused ? kExitLineRefused : kExitOk;
}

}  // namespace

const char* main_get_version_string() { return kProgramVersion; }

void SetProgramFolderForTest(std::string folder) { program_folder_seam() = std::move(folder); }

void fix_startdir() {
    std::string folder = program_folder_seam();
    if (folder.empty()) files::GetProjectDir(folder);
    if (!folder.empty()) files::SetDir(folder);
}

int ProgramStartUp(int argc, char** argv, bool windows) {
    // 1. Fresh records.
    ResetState();
    auto& settings = Settings();
    auto& record = Record();
    settings.programPath = argc > 0 && argv[0] ? argv[0] : "corvane";
    settings.gbSilentRun = !windows;

    // 2, 3. The run time, and the program's folder as the current folder.
    StartWindowEngine(argc, argv);
    fix_startdir();

    // 4, 5. Panels and titles.
    if (!(windows ? OpenStartWindows() : OpenImageViews())) return kExitNoPanels;

    // 6, 7. Templates and settings.
    find_template_directories();
    find_template_files();
    RestoreSettings();
    auto& app = settings.gsApplicationSettings;
    app.LeftPlotWrapUI = app.RightPlotWrapUI = 0.25;
    app.PlotFilter = app.PlotCDRAdapt = 1;

    // 8. What needs data and a template waits for them.
    AwaitDataAndTemplate();
    record.proc_data.iHistogramSelection = 0;

    // 9. Reset for the run.
    record.proc_data.hBlock = 0;
    settings.setup_info.InputResolution = 1e-12;
    settings.setup_info.CTLEFilters.clear();
    settings.setup_info.CTLEFiltersAllocated = 0;
    settings.setup_info.OptionFlags &= std::uint8_t(~(kOptRj | kOptRn));

    // 10. The main panel.
    ShowMainWindow();
    return kExitOk;
}

int corvane_main(int argc, char** argv) {
    CmdLine line = ParseCommandLine(std::vector<std::string>(argv, argv + argc));
    // The usage alone, before any window opens.
    if (argc > 0 && line.help) {
        std::fputs(UsageText(argv[0] ? argv[0] : "corvane").c_str(), stdout);
        return kExitOk;
    }
    // A silent run opens no window.
    if (ProgramStartUp(argc, argv, !line.silent) != kExitOk) return kExitNoPanels;
    // Relative names are the program folder's, which is now the current one.
    CheckDataFolder(line);
    auto& settings = Settings();
    auto& app = settings.gsApplicationSettings;

    // 11. The command line.
    apply_command_line(line);

    // 12.
    ShowSaveHtmlFile(app.SaveHtmlFile);
    if (settings.setup_info.TargetUnitInterval <= 0)
        settings.setup_info.TargetUnitInterval = 1.25e-10;
    settings.gsFolderText = FolderText(line.folder.value_or(""));

    // 13, 14. Exactly one road.
    const int code = line.presetMode != 0 ? preset_road(line) : batch_or_interactive_road(line);

    // 15.
    ReleaseLibraryBlocks();
    CloseMainWindow();
    ClearPanelStates_Via_REMOVE_VALUE();
    return code;
}

}  // namespace corvane::app
