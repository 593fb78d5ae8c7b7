/*
 * Decides whether a run's extra outputs may be written, and refuses the run before anything is
 * written when one may not. These outputs are the Q-space data file and the four debug waveforms
 * made from one base name. OutputNamesRefused first drops the saved outputs that a command-line
 * run did not ask for. It then passes each remaining name to OutputNameRefusal, which compares it
 * by file identity (same_file) with the run's inputs, the kept files, the report, the error log
 * and the other output, then judges an existing file by its content. The first refusal is logged,
 * marks the Record line refused and ends the checks; otherwise the chosen names are logged.
 */
#include "OutputNames.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "AnalysisDriver.hpp"
#include "Batch.hpp"
#include "GenerateReport.hpp"
#include "MainWindow.hpp"
#include "corvane/files.hpp"
#include "corvane/settings.hpp"
#include "jitterTemplatefile.hpp"
#include "paths.hpp"
#include "state.hpp"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOutputTitle = "Corvane Output Files";

// Compares byte by byte after tolower, so only single-byte letters fold; strings of different
// length never match.
bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

// One file by two names: the same file when both are there, else the same
// place once "." and ".." and links of the folders are resolved.
bool same_file(const std::string& a, const std::string& b) {
    // An empty name names no file, so unset entries such as a missing second leg never match
    // anything.
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    // When both exist, the filesystem decides, so two spellings of one file or a hard link still
    // match.
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    // Otherwise the names are compared as resolved paths: "out/../a.qsp" and "a.qsp" match in the
    // same working folder, and an empty result from a failed call never counts.
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return !ca.empty() && ca == cb;
}

// Returns at most `bytes` bytes from the start of the file, fewer for a short file, none when it
// cannot be opened; callers check the length they got.
std::string head_of(const std::string& path, std::size_t bytes) {
    std::string head(bytes, '\0');
    std::size_t got = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(head.data(), 1, bytes, f);
        std::fclose(f);
    }
    head.resize(got);
    return head;
}

// The Q-space data files this program writes: the text form appends blocks
// that start with a title line and the fit's column titles; the binary form
// (".qsp") is one record whose size its header gives.
bool holds_qspace_data(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return false;
    // An empty file is one the data may be appended to.
    if (size == 0) return true;
    if (ieq(files::ExtensionOf(NamePart(path)), "qsp")) {
        const std::string h = head_of(path, 4);
        if (h.size() < 4 || h[0] != 0) return false;
        // The first byte must be 0. The second byte stores len negated modulo 256 (0xFB gives 5, 0
        // gives 0), and the third and fourth bytes hold the point count, low byte first.
        const std::size_t len = std::size_t((256 - std::uint8_t(h[1])) % 256);
        const std::size_t points = std::uint8_t(h[2]) | std::size_t(std::uint8_t(h[3])) << 8;
        // The size must match exactly, with len padded up to a multiple of 8: len 5 with 2 points
        // needs 84 + 8 + 64 = 156 bytes.
        return size == 84 + (len + 7) / 8 * 8 + 32 * points;
    }
    const std::string h = head_of(path, 64);
    // The text form is recognised only by its first 64 bytes starting with a known title, a
    // newline, "Left Slope" and a tab.
    for (std::string_view title : {"Jitter", "Pulse Width Jitter", "Eye Height"})
        if (h.starts_with(std::string(title) + "\nLeft Slope\t")) return true;
    return false;
}

// The files this run reads, by what the message calls them.
std::vector<std::pair<std::string, std::string>> run_inputs() {
    const SetupInfo& si = Settings().setup_info;
    // The data file is described as the P leg only when a second leg is set.
    std::vector<std::pair<std::string, std::string>> in = {
        {si.DataFile,
         si.DataFile2.empty() ? "the capture this run reads" : "the P leg this run reads"},
        {si.DataFile2, "the N leg this run reads"},
        {si.ClockFile, "the clock this run reads"},
        {si.ClockFile2, "the clock's N leg this run reads"},
        {SelectedTemplatePath(), "the template this run reads"},
        {corvane::settings::SettingsFilePath(), "the settings file"},
        {RememberedRjRnPath(), "the file that keeps the Rj and Rn between runs"},
    };
    // A wildcard names no one file.
    if (si.DataFile.find_first_of("*?") != std::string::npos || NamePart(si.DataFile).empty())
        in.erase(in.begin());
    return in;
}

std::string error_log_path() {
    // The log name is appended straight to the folder part, so a data file with no folder gives
    // the bare log name.
    return std::string(FolderPart(Settings().setup_info.DataFile)) + std::string(kErrorLogName);
}

// A line of the error log beside the data file (stderr too under /SM when refused).
void say(bool silent, const std::string& text, bool refused = false) {
    // stderr gets only refusals of a silent run; every line goes to the error log.
    if (silent && refused) std::fprintf(stderr, "%s: %s\n", kOutputTitle.data(), text.c_str());
    write_error_log(nullptr, kOutputTitle, text, 1);
}

}  // namespace

std::string KeptFileRole(const std::string& path) {
    // The settings file is tested first, so a path that is both files is reported as the settings
    // file.
    if (same_file(path, corvane::settings::SettingsFilePath())) return "the settings file";
    if (same_file(path, RememberedRjRnPath()))
        return "the file that keeps the Rj and Rn between runs";
    return {};
}

std::vector<std::string> DebugWaveNames(const std::string& base) {
    std::string stem = base;
    const std::size_t slash = stem.find_last_of('/');
    const std::size_t dot = stem.find_last_of('.');
    // The extension is cut only when its dot follows the last '/': "out/run.v2/wave" gives
    // "out/run.v2/wave_Diff.swf", "out/w.swf" gives "out/w_Diff.swf".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.erase(dot);
    std::vector<std::string> out;
    for (const char* suffix : {"_Diff", "_Embed", "_CTLE", "_DFE"})
        out.push_back(stem + suffix + ".swf");
    return out;
}

std::string OutputNameRefusal(const std::string& path, bool qspace,
                              const std::string& reportFolder) {
    const auto& settings = Settings();
    std::error_code ec;
    // Checks run in a fixed order and the first reason wins, so a name that is both an input and
    // an existing file is reported as the input.
    if (fs::is_directory(path, ec)) return "is a folder";
    const std::string folder(FolderPart(path));
    // A name without a folder part skips this check and resolves against the working folder.
    if (!folder.empty() && !fs::is_directory(folder, ec))
        return "is in the folder \"" + folder + "\", which " +
               (fs::exists(folder, ec) ? "is a file, not a folder" : "does not exist");
    for (const auto& [input, what] : run_inputs())
        if (same_file(path, input)) return "is " + std::string(what);
    // The report is compared only when a report name is set.
    if (!settings.gspcOutName.empty() && same_file(path, ReportPath(reportFolder)))
        return "is this run's report";
    const std::string_view name = NamePart(path);
    // The error log's name is refused in any folder, ignoring case, as well as at the log's own
    // path.
    if (ieq(name, kErrorLogName) || same_file(path, error_log_path()))
        return "is named as the error log, which takes the run's log lines";
    const std::string_view ext = files::ExtensionOf(name);
    if (ieq(ext, "html") || ieq(ext, "png"))
        return "is named like this program's results pages and eye images (.html, .png), which "
               "a run writes";
    // The other output of the run.
    if (qspace && (settings.gsApplicationSettings.SaveFlags & kSaveWaves))
        for (const std::string& wave : DebugWaveNames(settings.gsacDebugWavesPathName))
            if (same_file(path, wave)) return "is a debug waveform this run writes";
    // The two outputs may not collide: a Q-space name is checked against the four waveform names,
    // a waveform name against the Q-space file, each only while that other save is on.
    if (!qspace && (settings.gsApplicationSettings.SaveFlags & kSaveQSpace) &&
        same_file(path, settings.gsacQSpaceFileName))
        return "is the Q-space data file this run writes";
    // A name that does not exist yet passes every remaining check.
    if (!fs::exists(path, ec)) return {};
    // The data are appended, so an existing file passes only when holds_qspace_data accepts it (an
    // empty file does).
    if (qspace && !holds_qspace_data(path))
        return "is an existing file that holds no Q-space data of this program, which the data "
               "would be appended to";
    // A debug waveform replaces its file, so any existing file of that name is refused.
    if (!qspace) return "is an existing file, which the debug waveform would replace";
    return {};
}

bool OutputNamesRefused(bool silent, bool fromCommandLine, bool qspaceGiven, bool wavesGiven) {
    auto& settings = Settings();
    auto& flags = settings.gsApplicationSettings.SaveFlags;
    const std::string& folder = settings.gsFolderText;
    // A run from the command line writes only where its own line asks: a
    // name an earlier run saved would be written without a word.
    if (fromCommandLine && !qspaceGiven && (flags & kSaveQSpace)) {
        // Clearing the flag in the settings means neither the checks below nor the run write that
        // saved output.
        flags &= std::uint8_t(~kSaveQSpace);
        say(false, "The saved settings save Q-space data to \"" + settings.gsacQSpaceFileName +
                       "\"; a run whose capture the command line names writes them only where "
                       "/QS names: none are written.");
    }
    if (fromCommandLine && !wavesGiven && (flags & kSaveWaves)) {
        flags &= std::uint8_t(~kSaveWaves);
        say(false, "The saved settings save debug waveforms as \"" +
                       settings.gsacDebugWavesPathName +
                       "\"; a run whose capture the command line names writes them only where "
                       "/ow names: none are written.");
    }
    // sw says where the name came from, a switch or a saved setting, and its leading '/' picks the
    // advice in the message.
    struct Output {
        std::string sw, path;
        bool qspace;
    };
    std::vector<Output> outputs;
    if (flags & kSaveQSpace)
        outputs.push_back({qspaceGiven ? "/QS" : "The saved Q-space data file",
                           settings.gsacQSpaceFileName, true});
    if (flags & kSaveWaves)
        for (const std::string& wave : DebugWaveNames(settings.gsacDebugWavesPathName))
            outputs.push_back({wavesGiven ? "/ow" : "The saved debug waveform", wave, false});
    // Only the first refused name is reported; the names after it are not checked.
    for (const Output& o : outputs) {
        const std::string why = OutputNameRefusal(o.path, o.qspace, folder);
        if (why.empty()) continue;
        const std::string text =
            o.sw + " \"" + o.path + "\" " + why + ": nothing was tested or written. " +
            (o.sw.starts_with('/') ? "Name another file with " + o.sw + "."
                                   : std::string("Choose another in the debug saves of the Test "
                                                 "Settings, or turn the save off."));
        say(silent, text, true);
        // Besides the log lines, a popup is shown only when iHidePanelHandle is set.
        if (settings.iHidePanelHandle) ShowMessagePopup(kOutputTitle, text);
        // The Record line is marked refused before true is returned, and the caller then tests and
        // writes nothing.
        Record().gbLineRefused = true;
        return true;
    }
    if (qspaceGiven && (flags & kSaveQSpace))
        say(false, "Q-space data of this run are appended to \"" + settings.gsacQSpaceFileName +
                       "\" (/QS).");
    if (wavesGiven && (flags & kSaveWaves))
        say(false, "Debug waveforms of this run are written as \"" +
                       settings.gsacDebugWavesPathName + "\" (/ow): " +
                       DebugWaveNames(settings.gsacDebugWavesPathName)[2] + " and the like.");
    return false;
}

}  // namespace corvane::app
