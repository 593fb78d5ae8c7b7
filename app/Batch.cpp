#include "Batch.hpp"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "GenerateReport.hpp"
#include "MainWindow.hpp"
#include "OutputNames.hpp"
#include "TestRun.hpp"
#include "cmdline.hpp"
#include "corvane/files.hpp"
#include "jitterMain.hpp"
#include "jitterTemplatefile.hpp"
#include "jitterUI.hpp"
#include "paths.hpp"
#include "state.hpp"

namespace corvane::app {

namespace {

std::function<void(const std::string&)>& batch_file_hook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// This run's own report and log, which a wildcard never takes as data.
bool is_this_runs_output(const std::string& name) {
    return name == NamePart(Settings().gspcOutName) || name == kErrorLogName;
}

bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

// What this program writes elsewhere: pages and images by their extension, the
// reports, preset results and logs of earlier runs by their first line.
const char* earlier_output(const std::string& folder, const std::string& name) {
    const std::string_view ext = corvane::files::ExtensionOf(name);
    if (ieq(ext, "html")) return "a results page";
    if (ieq(ext, "png")) return "an eye image";
    char head[64] = {};
    if (std::FILE* f = std::fopen(InFolder(folder, name).c_str(), "rb")) {
        (void)!std::fread(head, 1, sizeof head - 1, f);
        std::fclose(f);
    }
    const std::string_view first(head);
    if (first.starts_with(kReportHeaderStart)) return "a report";
    if (first.starts_with(kPresetResultsHeaderStart)) return "a preset results file";
    if (first.starts_with(kErrorLogHeaderStart)) return "an error log";
    return nullptr;
}

// The report a batch appends its rows to, refused before anything is
// written when it is a file the run reads, or an existing file that is not
// this program's report: appended rows would damage it (a capture given as
// /o). Says why on stderr and in the error log.
bool report_name_refused(const std::string& folder) {
    auto& settings = Settings();
    auto& record = Record();
    const SetupInfo& si = settings.setup_info;
    const std::string report = ReportPath(folder);
    // The run's own other outputs, whether they exist yet or not: its pages and
    // images (written over the report later, its rows lost) and the error log
    // (log lines and rows in one file).
    std::string why;
    const std::string_view ext = corvane::files::ExtensionOf(NamePart(report));
    if (ieq(ext, "html"))
        why = "named like this program's results pages (.html), which a run writes over it";
    else if (ieq(ext, "png"))
        why = "named like this program's eye images (.png), which a run writes over it";
    else if (ieq(NamePart(report), kErrorLogName))
        why = "the error log, which takes the run's log lines";
    // The files the program keeps between runs, which need not be there yet.
    if (why.empty()) why = KeptFileRole(report);
    if (why.empty()) {
        const std::string inputs[] = {si.DataFile, si.DataFile2, si.ClockFile, si.ClockFile2};
        why = AppendRefusal(report, inputs, kReportHeaderStart, "a report of this program",
                            "report header");
    }
    if (why.empty()) return false;
    const std::string message = FormatC(
        "The report \"%s\" is %s: no row is appended to it and nothing was tested. Name "
        "another report with /o.",
        report.c_str(), why.c_str());
    std::fprintf(stderr, "%s\n", message.c_str());
    write_error_log(nullptr, "Corvane Batch", message, 0);
    for (const std::string& held : record.gvHeldRows) std::fprintf(stderr, "%s\n", held.c_str());
    record.gvHeldRows.clear();
    record.gbRecordFailed = true;
    return true;
}

// /C names one of the template's CTLE filters (0: the template's search
// over them all); any other number would be reported as a filter never used.
bool ctle_index_refused() {
    auto& settings = Settings();
    const int index = settings.giCmdCTLEIndex, count = settings.setup_info.CTLEFilterCount;
    if (index <= count || index <= 0) return false;
    const std::string message =
        count > 0 ? FormatC(
                        "/C %d names no CTLE filter of the template, which has %d (/C 1 to %d "
                        "chooses one, 0 searches them): nothing was tested.",
                        index, count, count)
                  : FormatC(
                        "/C %d names a CTLE filter, and the template has none: nothing was "
                        "tested.",
                        index);
    if (settings.gbSilentRun)
        std::fprintf(stderr, "%s: %s\n", kCmdLineTitle.data(), message.c_str());
    generate_error_report(nullptr, kCmdLineTitle, message, 0);
    Record().gbLineRefused = true;
    return true;
}

}  // namespace

std::string ReportPath(const std::string& folder) {
    auto& settings = Settings();
    const std::string base =
        !folder.empty() ? folder : std::string(FolderPart(settings.setup_info.DataFile));
    return InFolder(base, settings.gspcOutName);
}

void SetBatchFileHookForTest(std::function<void(const std::string&)> hook) {
    batch_file_hook() = std::move(hook);
}

int DoAFile(const std::string& folder, const std::string& outName) {
    BeginReportEvent();
    if (load_data() == 1) {
        run_test(folder.empty() ? nullptr : folder.c_str());
        return 0;
    }
    // The loader's own message is the row; this one only when there is none.
    return generate_output_report(folder, outName, "Error reading data file.");
}

int DoBatch(const std::string& folder, const std::string& givenName) {
    if (givenName.empty()) return 0;
    auto& settings = Settings();
    auto& si = settings.setup_info;
    if (settings.gspcOutName.empty()) settings.gspcOutName = "corvane_out.txt";
    std::string name = givenName;
    bool wildcard = false, general = false;
    if (si.DataFormat & 0x02) {
        // "*", "*.ext" and ".ext": every file, or those of one extension.
        const bool byExtension =
            name == "*" || ((name.starts_with("*.") || name.starts_with('.')) &&
                            name.find_first_of("*?/", 1) == std::string::npos);
        if (byExtension) {
            name.erase(0, name.find_first_not_of("*."));
            wildcard = true;
        } else {
            // Any other '*' or '?' in the file name makes a pattern ("lane*.swf",
            // "sub/*_P?.swf"), matched in its own folder.
            general = wildcard = NamePart(name).find_first_of("*?") != std::string::npos;
        }
    }
    if (wildcard) settings.gusBatchMode = 1;
    if (report_name_refused(folder)) return 1;
    if (OutputNamesRefused(settings.gbSilentRun, true, settings.keptQSpace.has_value(),
                           settings.keptWaves.has_value()))
        return 1;
    ShowBusy(true);
    BeginReportEvent();
    const bool read = load_template_file(folder, settings.gspcOutName) >= 0;
    // A template that does not run: the line cannot be carried out as written.
    if (!read) Record().gbLineRefused = true;
    if (read && ctle_index_refused()) {
        ShowBusy(false);
        return 1;
    }
    if (read) {
        if (wildcard) {
            const std::string pattern = general        ? InFolder(folder, name)
                                        : name.empty() ? folder + "*"
                                                       : folder + "*." + name;
            // The snapshot is taken before the first file is tested.
            std::vector<std::string> files;
            std::string file;
            corvane::files::FolderScan scan;
            for (auto st = scan.First(pattern, {}, file); st == corvane::files::ScanStatus::Ok;
                 st = scan.Next(file)) {
                if (is_this_runs_output(file)) continue;
                if (general) file = std::string(FolderPart(givenName)) + file;
                if (const char* what = earlier_output(folder, file)) {
                    const std::string path = InFolder(folder, file);
                    write_error_log(&path, "Corvane Batch",
                                    FormatC("\"%s\" is %s of this program, not a capture; it is "
                                            "passed over.",
                                            path.c_str(), what),
                                    0);
                    continue;
                }
                files.push_back(file);
            }
            if (files.empty()) {
                // The line named files that are not there.
                Record().gbLineRefused = true;
                generate_output_report(folder, settings.gspcOutName,
                                       FormatC("Error accessing files \"%s\".\n", pattern.c_str()));
            }
            // Files that share a stem (good2.csv, good2.swf) name their
            // pages and images with their extensions, so none overwrites another's.
            std::map<std::string, int> stems;
            for (const std::string& f : files) ++stems[CutExtension(f)];
            HoldFailurePopups();  // one message for the set, not one a file
            for (const std::string& f : files) {
                si.DataFile = InFolder(folder, f);
                settings.gbOutputNamesWithExtension = stems[CutExtension(f)] > 1;
                set_main_filename();
                if (batch_file_hook()) batch_file_hook()(f);
                DoAFile(folder, settings.gspcOutName);
            }
            ReleaseFailurePopups("Corvane Batch");
            settings.gbOutputNamesWithExtension = false;
        } else {
            DoAFile(folder, settings.gspcOutName);
        }
    }
    ShowBusy(false);
    return 1;
}

}  // namespace corvane::app
