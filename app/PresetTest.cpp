#include "PresetTest.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "CaptureChecks.hpp"
#include "DataLoad.hpp"
#include "FileSelect.hpp"
#include "GenerateReport.hpp"
#include "PresetModule.hpp"
#include "PresetWindow.hpp"
#include "MainWindow.hpp"
#include "jitterTemplatefile.hpp"
#include "jitterMain.hpp"
#include "paths.hpp"
#include "state.hpp"
#include "velk/crossings.h"
#include "velk/equalisers.h"
#include "velk/transmitter.h"

namespace corvane::app {
namespace preset {

VelkPresetEntry UsbEntry(int preshootRef, double psMax, double psMin, int deRef, double deMax,
                         double deMin) {
    VelkPresetEntry e{};
    e.iResult = 2;
    e.iPreshootRef = preshootRef;
    e.dPreshootMax = psMax;
    e.dPreshootMin = psMin;
    e.iDeemphasisRef = deRef;
    e.dDeemphasisMax = deMax;
    e.dDeemphasisMin = deMin;
    e.iSelected = 0;
    return e;
}
// CP15 (preshoot and de-emphasis), CP13 (preshoot), CP14 (de-emphasis).
const std::array<VelkPresetEntry, kUsbCount>& UsbPresets() {
    static const std::array<VelkPresetEntry, kUsbCount> t = {UsbEntry(2, 3.2, 1.2, 1, -2.1, -4.1),
                                                             UsbEntry(-1, 0, 0, -1, 0, 0),
                                                             UsbEntry(-1, 0, 0, -1, 0, 0)};
    return t;
}

PresetModule& pm() {
    static PresetModule m;
    return m;
}

bool pcie(int kind) { return kind != kPresetUsb31; }

// A row's label, and the file it names ("" outside the table).
std::string label_of_row(int row) {
    const auto& m = pm();
    if (row < 1 || row > m.count) return "";
    return std::string(pcie(m.kind) ? kPcieRowLabels[row - 1] : kUsbRowLabels[row - 1]);
}
std::string file_of_row(int row) {
    const auto& m = pm();
    return row < 1 || row > m.count ? std::string() : m.rowFile[std::size_t(row - 1)];
}

// Reduced swing leaves this preset out: no value, no row.
bool left_out(int preset) {
    const auto& m = pm();
    return m.reducedSwing == 1 && m.measured && m.measured[preset].iSelected == 0;
}

// The table whose CP fields the rows show.
const VelkPresetEntry* cp_table() {
    const auto& m = pm();
    const bool gen4 = m.kind == kPresetGen4 || m.kind == kPresetGen4ReducedSwing;
    if (gen4 && Settings().gsVelkGenCompParams.iDoPresetTestType == 1) return m.equalised;
    return m.measured;
}

void preset_set_kind(int kind) {
    auto& m = pm();
    m.kind = kind;
    const bool usb = kind == kPresetUsb31;
    m.count = usb ? kUsbCount : kPcieCount;
    for (int r = 0; r < m.count; ++r) {
        m.rowPreset[r] = usb ? r : kPresetPcieRowPreset[std::size_t(r)];
        m.presetRow[m.rowPreset[r]] = r + 1;
    }
}

void preset_show_status(const std::string* path, const std::string& message, const char* title,
                        double ownUI = 0) {
    PresetShowStatus(message);
    if (!title) return;
    if (Settings().iHidePanelHandle && HoldFailurePopup(message, path, ownUI))
        ShowMessagePopup(title, message);
    generate_error_report(path, title, message, 1);
}

VelkStatus reset_tables() {
    auto& m = pm();
    const int swing = m.swingSwitch;
    const VelkPresetEntry* source = m.kind == kPresetUsb31 ? UsbPresets().data() : nullptr;
    const int flag = swing == 0 ? 1 : 0;
    m.failure = {};
    m.failedFile = {};
    VelkStatus st = Velk_RESET_PRESETS(flag, m.count, source, &m.measured, &m.hMeasured);
    if (!VELK_STATUS_IS_ERROR(st))
        st = Velk_RESET_PRESETS(flag, m.count, source, &m.equalised, &m.hEqualised);
    return st;
}

void free_packets(VelkPresetEntry* table, int preset) {
    if (!table) return;
    auto& d = table[preset].sPatternDecode;
    if (d.hPacketData) Velk_HANDLE_FREE(d.hPacketData);
    d.hPacketData = 0;
    d.pucPacketData = nullptr;
}

// Vb of the waveform into the measured table, and on the equalised road also
// into the equalised table. 0, or the failing status.
VelkStatus measure(int preset, VelkWaveform* w) {
    auto& m = pm();
    const auto& gp = Settings().gsVelkGenCompParams;
    VelkStatus st =
        Velk_CALCULATE_Vb(&w, preset, m.unitInterval, kPresetTargetRun, kPresetLongestRun,
                          kPresetWindowStart, kPresetWindowEnd, m.measured);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    st = Velk_CALCULATE_PRESET_RESULTS(m.count, m.measured);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    if (gp.iDoPresetTestType != 1 || gp.iPresetTestMode != 2) return 0;
    VelkWaveform* eq = nullptr;
    VelkHandle heq = 0;
    st = PresetApplyCTLE(w, &eq, &heq);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    st = Velk_CALCULATE_Vb(&eq, preset, m.unitInterval, kPresetTargetRun, kPresetLongestRun,
                           kPresetWindowStart, kPresetWindowEnd, m.equalised);
    Velk_HANDLE_FREE(heq);
    return VELK_STATUS_IS_ERROR(st) ? st : 0;
}

// A capture more than this far off the rate is another rate: the spread a
// preset capture may carry moves its mean by at most 0.25 %.
constexpr double kPresetRateTolerance = 0.01;
// A run this long (in UI) and another after it start the compliance pattern.
constexpr double kPatternStartRun = 60.0;

// What a preset's capture says of itself before its levels are trusted: its
// rate, and (PCIe) a whole repetition of the compliance pattern, from one of
// its starts to the next. Empty when it may be measured.
std::string preset_capture_refusal(const VelkWaveform& w, double ui, bool compliance) {
    std::vector<double> t;
    try {
        t = CrossingTimes(w, 2000000);
    } catch (const std::bad_alloc&) {
        return {};  // the measurement's own steps judge the record
    }
    if (const double own = capture_unit_interval(t, ui);
        own > 0 && !(std::fabs(own / ui - 1) <= kPresetRateTolerance))
        return FormatC("The capture runs at a unit interval of %.5g ps, %+.1f %% off the %.6g ps "
                       "the preset test measures at: it is not at the template's rate.",
                       own * 1e12, (own / ui - 1) * 100, ui * 1e12);
    if (!compliance) return {};
    std::size_t starts = 0;
    for (std::size_t i = 2; i < t.size(); ++i)
        if (t[i - 1] - t[i - 2] >= kPatternStartRun * ui && t[i] - t[i - 1] >= kPatternStartRun * ui)
            ++starts;
    // No start at all is a capture without the pattern: measured, its CP cells 0xFF.
    if (starts != 1) return {};
    return FormatC("The record holds %.0f UI and one start of the compliance pattern (two runs "
                   "of 64 UI): the preset test measures one whole repetition, from a start to "
                   "the next.",
                   double(w.ulNumSamples) * w.dSampleInterval / ui);
}

// The preset and lane fields were decoded: the value and its complement were
// found in a packet the record holds whole.
bool pattern_decoded(const VelkPatternDecode& d) {
    return d.ucPreset <= 15 && d.ucLane <= 15 && d.ucPacketCount >= 2;
}

// The preset one leg of a pair carries, -1 where its pattern does not decode.
// The legs are cm + d / 2 and cm - d / 2; each alone (sign +1 for P, -1 for
// N, inverted) is d / 2 plus or minus the common mode's swing, which a pair
// of one capture does not have and legs of two captures do (half their
// difference): P7's N file beside P4's P file decodes as preset 7.
int leg_preset(const VelkWaveform& w, const float* cm, double sign, double ui) {
    const std::uint32_t n = w.ulNumSamples;
    if (!cm || n < 2) return -1;
    double mean = 0;
    for (std::uint32_t i = 0; i < n; ++i) mean += cm[i];
    mean /= n;
    std::vector<float> leg(n);
    for (std::uint32_t i = 0; i < n; ++i)
        leg[i] = float(0.5 * double(w.pfData[i]) + sign * (double(cm[i]) - mean));
    VelkWaveform lw{};
    lw.ulNumSamples = n;
    lw.dSampleInterval = w.dSampleInterval;
    lw.pfData = leg.data();
    VelkCrossovers* rec = nullptr;
    VelkHandle h = 0;
    double smallest = 0;
    int preset = -1;
    if (!VELK_STATUS_IS_ERROR(Velk_FIND_CROSSOVERS(&lw, 0, n - 1, ui, Velk_CROSSOVERS_ALL, &rec,
                                                   &h, nullptr, nullptr, &smallest)) &&
        rec && rec->ulNumCrossovers >= 2) {
        VelkPatternDecode d{};
        d.ucPacketCount = 2;
        if (!VELK_STATUS_IS_ERROR(Velk_Gen3Check(rec, ui, &d)) && pattern_decoded(d))
            preset = d.ucPreset;
        if (d.hPacketData) Velk_HANDLE_FREE(d.hPacketData);
    }
    if (h) Velk_HANDLE_FREE(h);
    return preset;
}
// A CP cell holds a figure when the fields were decoded, or 0xFF when the
// pattern has no start; a start whose fields do not check holds none.
bool cp_shown(const VelkPatternDecode& d) { return pattern_decoded(d) || d.ucPreset == 0xFF; }

// A preset's figure against a reference: measured only when both Vb are.
bool figure_measured(int preset, int reference) {
    const auto* t = pm().measured;
    return reference >= 0 && reference < pm().count && t[preset].dVb != 0 && t[reference].dVb != 0;
}

// A preset whose file gave no values: nothing of an earlier or partial
// measurement stays for it or for the presets measured against it.
void preset_forget(int preset, const std::string& file, const std::string& message) {
    auto& m = pm();
    m.failure[std::size_t(preset)] = message.empty() ? "Error reading data file." : message;
    m.failedFile[std::size_t(preset)] = file;
    for (VelkPresetEntry* t : {m.measured, m.equalised}) {
        if (!t) continue;
        free_packets(t, preset);
        VelkPresetEntry& e = t[preset];
        e.dVb = e.dPreshoot = e.dDeemphasis = 0;
        e.iResult = 2;
        e.sPatternDecode = VelkPatternDecode{};
    }
    Velk_CALCULATE_PRESET_RESULTS(m.count, m.measured);
    PresetShowForgotten(preset);
}

void preset_compute_results(int preset, const std::string& file, VelkWaveform* w) {
    auto& m = pm();
    const int row = m.presetRow[std::size_t(preset)];
    PresetShowMeasuring(preset, file);
    // An earlier measurement's packets would be lost otherwise.
    free_packets(m.measured, preset);
    free_packets(m.equalised, preset);
    m.measured[preset].sPatternDecode.ucPacketCount = kPacketsPerPreset;
    m.equalised[preset].sPatternDecode.ucPacketCount = kPacketsPerPreset;
    PresetShowStatus(FormatC("Calculating Vb for preset %d...", preset));

    const auto refuse = [&](const std::string& message) {
        // The rate the captures seem to run at, where it is not the one measured at.
        double own = w ? CaptureUnitInterval(*w, m.unitInterval) : 0;
        if (!(std::fabs(own / m.unitInterval - 1) > 0.1)) own = 0;
        preset_show_status(&file, message, "Preset Test", own);
        preset_forget(preset, file, message);
        PresetShowRowFailed(preset);
    };
    if (const std::string why = preset_capture_refusal(*w, m.unitInterval, pcie(m.kind));
        !why.empty())
        return refuse(why);
    if (const VelkStatus st = measure(preset, w); st != 0) {
        // A capture at another rate fails here: the rate it was measured at says so.
        return refuse(FormatC("%s. It was measured at a unit interval of %.6g ps.",
                              Velk_Status_Message(st), m.unitInterval * 1e12));
    }
    // The legs of a pair from two captures (one leg saved under another
    // preset's name): their difference is neither preset's, and may decode as
    // a third (the N legs of P2 and P5 swapped read preset 7 in both).
    if (pcie(m.kind) && FileSelectGetFormat(m.fs) == kPresetPair) {
        const std::vector<float>& cm = m.fs->commonMode;
        const float* cms = cm.size() == w->ulNumSamples ? cm.data() : nullptr;
        const int pos = leg_preset(*w, cms, 1, m.unitInterval);
        const int neg = leg_preset(*w, cms, -1, m.unitInterval);
        if (pos >= 0 && neg >= 0 && pos != neg)
            return refuse(FormatC("The P file's compliance pattern carries preset %d and the N "
                                  "file's (\"%s\") preset %d: the legs are not of one capture.",
                                  pos, m.fs->negativeFile.c_str(), neg));
    }
    // A file that holds another preset's capture (saved under the wrong name,
    // or swapped with another) would pass as this one's.
    if (const VelkPatternDecode& d = m.measured[preset].sPatternDecode;
        pcie(m.kind) && pattern_decoded(d) && d.ucPreset != preset)
        return refuse(FormatC("The file's compliance pattern carries preset %d, not P%d.",
                              int(d.ucPreset), preset));
    m.failure[std::size_t(preset)].clear();
    m.failedFile[std::size_t(preset)].clear();
    preset_show_row_packets(row);
    preset_show_results();
    const int n = FileSelectGetFileCount(m.fs);
    PresetShowStatus(
        FormatC("Computation complete, %d waveform%s processed.", n, n == 1 ? "" : "s"));
}

std::string code_message(int code, const std::string& arg, VelkStatus st) {
    switch (code) {
        case kFsNoPreset: return "No valid preset specified in file name.";
        case kFsBadType: return "Unknown or invalid data type selected.";
        case kFsNoCompanion:
            return FormatC("Couldn't find negative companion file \nfor \"%s\".", arg.c_str());
        case kFsAccessDenied: return "Access violation when attempting file read.";
        case kFsBadPath: return FormatC("File path \n\"%s\" not valid.", arg.c_str());
        case kFsOutOfMemory: return "Memory allocation error when attempting file read.";
        case kFsIoError: return "I/O error when attempting file read.";
        case kFsNoMatch: return FileSelectNoMatchMessage(pm().fs, arg);
        case kFsWrongKind: return FileSelectWrongKindMessage(pm().fs, arg);
        case kFsNoFolder:
            return "A valid folder must be specified before waveform files can be read.";
        default:
            return VELK_STATUS_IS_ERROR(st) ? FormatC("%s.", Velk_Status_Message(st))
                                            : std::string();
    }
}

// A file was read, or a bad file has its row: there is something to reset.
bool rows_shown() {
    const auto& m = pm();
    return FileSelectGetFileCount(m.fs) > 0 ||
           std::any_of(m.failure.begin(), m.failure.end(),
                       [](const std::string& f) { return !f.empty(); });
}

// Codes of a folder run that a file earned itself: the run goes on with the next file.
bool file_failed(int code, VelkStatus st) {
    return (code == kFsReadFailed && VELK_STATUS_IS_ERROR(st)) || code == kFsNoCompanion ||
           code == kFsNoPreset || code == kFsWrongKind;
}

// A file of a preset that gave no values: its name in its row, and the reason
// in its results row. The preset is the one its name carries, else the
// fallback (the row it was read for), else none.
void preset_mark_failed(const std::string& file, const std::string& message, int fallback) {
    auto& m = pm();
    int preset = FileSelectParseFilename(file, m.fs->presetOffset, nullptr, nullptr);
    if (preset < 0) preset = fallback;
    if (preset < 0 || preset >= m.count) return;
    preset_forget(preset, file, message);
    PresetShowFailedFile(preset, file);
}

// A capture cut short is measured as far as it goes; the log says so.
void log_short_capture(const std::string& file) {
    const auto* c = pm().fs;
    if (c->fileType != kFsSwf) return;
    log_short_swf(file, 1);
    if (FileSelectGetFormat(c) == kPresetPair) log_short_swf(c->negativeFile, 1);
}

void preset_read_waveforms(int mode, const char* title) {
    auto& m = pm();
    const int row = PresetReadStarted();
    int preset = m.rowPreset[std::size_t(row - 1)];
    const int dataType = FileSelectGetFormat(m.fs);
    PresetShowStatus("");
    ShowBusy(true);
    FileSelectDim(m.fs, 1);
    HoldFailurePopups();
    for (;;) {
        const std::string before = m.status;
        PresetShowStatus(FormatC("%s%sReading waveform file%s...", before.c_str(),
                           before.empty() ? "" : "  ", dataType == kPresetPair ? "s" : ""));
        std::string name, arg;
        VelkStatus st = 0;
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        const int code = FileSelectGetWaveform(m.fs, &preset, &name, &st, &arg, &w, &h);
        if (code == kFsRead || (code == kFsNoPreset && mode == kFsIndividualFiles)) {
            log_short_capture(name);
            preset_compute_results(preset, name, w);
            Velk_HANDLE_FREE(h);
            if (mode == kFsFolder) continue;
            break;
        }
        if (h) Velk_HANDLE_FREE(h);
        if (code == kFsNoMoreFiles) {
            PresetShowStatus(before);
        } else if (code == kFsCancelled) {
            PresetShowStatus("File read cancelled.");
        } else {
            const std::string message = code_message(code, arg, st);
            const bool named = code == kFsReadFailed || code == kFsNoPreset || code == kFsWrongKind;
            // A folder that holds no preset file has the log of the run.
            const std::string folder = m.fs->folder;
            std::error_code ec;
            const bool inFolder = code == kFsNoMatch && std::filesystem::is_directory(folder, ec);
            const std::string* path = named ? &name : inFolder ? &folder : nullptr;
            if (!message.empty()) preset_show_status(path, message, title);
            // One bad file costs its own row only, never the files after it.
            if (file_failed(code, st)) {
                preset_mark_failed(code == kFsNoCompanion ? m.fs->dataFile : name, message,
                                   mode == kFsFolder ? -1 : preset);
                if (mode == kFsFolder) continue;
            }
        }
        break;
    }
    for (const std::string& note : m.fs->notes) write_error_log(&m.fs->folder, title, note, 1);
    m.fs->notes.clear();
    ReleaseFailurePopups(title);
    FileSelectDim(m.fs, 0);
    ShowBusy(false);
    if (rows_shown()) PresetOfferReset();
}

void report_results_file_error(const std::string& path, int error) {
    const std::string message =
        FormatC("Can't open file \"%s\" for write: %s.", path.c_str(), std::strerror(error));
    // The log goes beside the program's data, not into a folder that may not exist;
    // stderr has it too, as the batch road's failures, when the log cannot be written.
    std::fprintf(stderr, "%s\n", message.c_str());
    generate_error_report(nullptr, "File Open Error", message, 1);
    if (Settings().iHidePanelHandle) ShowMessagePopup("File Open Error", message);
}

std::string row_label(int preset) { return label_of_row(pm().presetRow[std::size_t(preset)]); }

// Why a preset has no Vb: its file's failure, reduced swing, or the file that was not found.
std::string not_measured_why(int preset) {
    const auto& m = pm();
    const std::string& failure = m.failure[std::size_t(preset)];
    const std::string& file = m.failedFile[std::size_t(preset)];
    if (!failure.empty())
        return file.empty() || failure.find(file) != std::string::npos
                   ? failure
                   : FormatC("\"%s\": %s", file.c_str(), failure.c_str());
    if (left_out(preset)) return "reduced swing leaves it out";
    return FileSelectLookedFor(m.fs, preset);
}

struct Reference {
    const char* figure;
    int preset;
};
std::array<Reference, 2> references(int preset) {
    const VelkPresetEntry& e = pm().measured[preset];
    return {{{"preshoot", e.iPreshootRef}, {"de-emphasis", e.iDeemphasisRef}}};
}

// The figures of a measured preset that its unmeasured references cost it, with why.
std::string missing_references(int preset) {
    std::string text;
    for (const auto& ref : references(preset)) {
        if (ref.preset < 0 || figure_measured(preset, ref.preset)) continue;
        if (!text.empty()) text += "; ";
        text += FormatC("no %s: its reference %s was not measured (%s)", ref.figure,
                        row_label(ref.preset).c_str(), not_measured_why(ref.preset).c_str());
    }
    return text;
}

// One log line for each reference preset without Vb that measured presets need.
void log_missing_references() {
    const auto& m = pm();
    for (int ref = 0; ref < m.count; ++ref) {
        std::string dependents, file;
        for (int i = 0; i < m.count; ++i) {
            if (m.measured[i].dVb == 0 || left_out(i)) continue;
            for (const auto& r : references(i)) {
                if (r.preset != ref || figure_measured(i, ref)) continue;
                if (!dependents.empty()) dependents += ", ";
                dependents += row_label(i) + " (" + r.figure + ")";
                if (file.empty()) file = file_of_row(m.presetRow[std::size_t(i)]);
            }
        }
        if (dependents.empty()) continue;
        generate_error_report(
            &file, kReadTitleCommandLine,
            FormatC("%s was not measured (%s), so these figures are not measured: %s.",
                    row_label(ref).c_str(), not_measured_why(ref).c_str(), dependents.c_str()),
            1);
    }
}

// 0 written or nothing to write, -1 the file could not be written.
// The results file a run appends to, refused before anything is measured
// when it is a file the run reads or an existing file that is not a preset
// results file: appended rows would damage it (a capture given as /o). Says
// why on stderr and in the log beside it.
bool results_name_refused(const std::string& folder, const std::string& name,
                          std::span<const std::string> inputs) {
    std::string path;
    if (IsAbsolute(name))
        path = name;
    else if (!folder.empty())
        path = InFolder(folder, name);
    else if (!inputs.empty() && !inputs[0].empty())
        path = std::string(FolderPart(inputs[0])) + name;
    if (path.empty()) return false;
    const std::string why = AppendRefusal(path, inputs, kPresetResultsHeaderStart,
                                          "a preset results file", "results header");
    if (why.empty()) return false;
    const std::string message = FormatC(
        "The results file \"%s\" is %s: no row is appended to it and nothing was measured. "
        "Name another results file with /o.",
        path.c_str(), why.c_str());
    std::fprintf(stderr, "%s\n", message.c_str());
    write_error_log(&path, kReadTitleCommandLine, message, 0);
    if (Settings().iHidePanelHandle) ShowMessagePopup(kReadTitleCommandLine, message);
    return true;
}

int preset_write_results_file(const std::string& folder, const std::string& name) {
    auto& m = pm();
    if (!m.measured || name.empty() || !m.fs) return 0;
    std::string path;
    if (IsAbsolute(name))
        path = name;
    else if (!folder.empty())
        path = InFolder(folder, name);
    const std::string version = main_get_version_string();
    // The template whose values the measurement used, none when no template was read.
    const std::string templ =
        Settings().gsReadTemplate.empty() ? " \\ " : Settings().gsReadTemplate;
    const std::string when = ReportDateTime();
    const VelkPresetEntry* cp = cp_table();
    std::string rows;
    for (int r = 1; r <= m.count; ++r) {
        const std::string label = label_of_row(r), file = file_of_row(r);
        const int i = m.rowPreset[std::size_t(r - 1)];
        const VelkPresetEntry& e = m.measured[i];
        if (left_out(i)) continue;
        if (file.empty()) {
            rows += FormatC("\t%s\t%s\t\t\t\t\t\t%s\t%s\t%s\n", CleanCell(label).c_str(),
                            CleanCell("Not measured: " + not_measured_why(i)).c_str(),
                            version.c_str(), templ.c_str(), when.c_str());
            continue;
        }
        if (path.empty()) path = std::string(FolderPart(file)) + name;
        if (const std::string& failure = m.failure[std::size_t(i)]; !failure.empty()) {
            rows += FormatC("%s\t%s\t%s\t\t\t\t\t\t%s\t%s\t%s\n", CleanCell(file).c_str(),
                            CleanCell(label).c_str(), CleanCell(failure).c_str(), version.c_str(),
                            templ.c_str(), when.c_str());
            continue;
        }
        std::string verdict = e.iResult == 1 ? "Pass" : e.iResult == 0 ? "Fail" : "Incomplete";
        if (e.iResult != 0 && e.iResult != 1)
            if (const std::string why = missing_references(i); !why.empty()) verdict += ": " + why;
        const auto figure = [&](double value, int reference) {
            return figure_measured(i, reference) ? FormatC("%#.12lg", value) : std::string();
        };
        // Each figure's verdict apart, as the library judges it: the row's
        // one verdict does not say which of two limits failed.
        const auto log_limit = [&](const char* what, double value, double lo, double hi,
                                   int reference) {
            if (reference < 0 || !figure_measured(i, reference)) return;
            const bool pass = value >= lo && value <= hi;
            write_error_log(&file, "Limit",
                            CleanCell(label) + " " + what +
                                (pass ? " Passes Corvane Limits! "
                                      : " Fails Corvane Limits: ") +
                                FormatC("%.4f dB, limits %.4g to %.4g dB", value, lo, hi),
                            0);
        };
        log_limit("Preshoot", e.dPreshoot, e.dPreshootMin, e.dPreshootMax, e.iPreshootRef);
        log_limit("De-emphasis", e.dDeemphasis, e.dDeemphasisMin, e.dDeemphasisMax,
                  e.iDeemphasisRef);
        // A field the decode did not find is no number.
        const bool decoded = cp_shown(cp[i].sPatternDecode);
        const std::string cpPreset =
            !pcie(m.kind) ? std::string("N/A")
            : decoded     ? FormatC("%d", cp[i].sPatternDecode.ucPreset)
                          : std::string("not found");
        const std::string cpLane = !pcie(m.kind) ? std::string("N/A")
                                   : decoded     ? FormatC("%d", cp[i].sPatternDecode.ucLane)
                                                 : std::string("not found");
        rows +=
            FormatC("%s\t%s\t%s\t%#.12lg\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", CleanCell(file).c_str(),
                    CleanCell(label).c_str(), CleanCell(verdict).c_str(), e.dVb * 1000.0,
                    figure(e.dPreshoot, e.iPreshootRef).c_str(),
                    figure(e.dDeemphasis, e.iDeemphasisRef).c_str(), cpPreset.c_str(),
                    cpLane.c_str(), version.c_str(), templ.c_str(), when.c_str());
    }
    log_missing_references();
    if (path.empty()) return 0;
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f) {
        report_results_file_error(path, errno);
        return -1;
    }
    std::string text;
    if (std::ftell(f) == 0)
        text =
            "File Name\tPreset\tPass / Fail\tVb (mV)\tPreshoot (dB)\tDe-emphasis (dB)\tCP "
            "Preset\tCP Lane\tCorvane Version\tTemplate\tDate\tTime\n";
    text += rows;
    text += '\n';
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int error = written ? 0 : errno;
    if (std::fclose(f) != 0 && !error) error = errno ? errno : EIO;
    if (!written || error) {
        report_results_file_error(path, error ? error : EIO);
        return -1;
    }
    return 0;
}

}  // namespace preset

using namespace preset;

double PresetKindUnitInterval(int kind) {
    switch (kind) {
        case kPresetUsb31: return 1e-10;
        case kPresetGen4:
        case kPresetGen4ReducedSwing: return 6.25e-11;
        default: return 1.25e-10;
    }
}

int PresetSetUnitInterval(double unitInterval) {
    auto& m = pm();
    m.unitInterval = unitInterval == 1.0 ? PresetKindUnitInterval(m.kind) : unitInterval;
    PresetShowUnitInterval(m.unitInterval);
    return 0;
}

int PresetSetReducedSwing(int flag) { return pm().reducedSwing = flag ? 1 : 0; }

VelkStatus PresetApplyCTLE(const VelkWaveform* w, VelkWaveform** equalised, VelkHandle* handle) {
    auto& settings = Settings();
    auto& record = Record();
    VelkGenCompParams& gp = settings.gsVelkGenCompParams;
    VelkCompData& vd = record.gsVelkCompData;
    if (!w || !equalised || !handle || !(w->dSampleInterval > 0)) return Velk_ERR_PARAM_INVALID;
    const double dt = w->dSampleInterval;
    const int confirm = 3 * dt > gp.dSettlingTime ? 3 : int(std::ceil(gp.dSettlingTime / dt));
    VelkDFEFilterParams* dfe = vd.iDFEApplied ? gp.psDFEFilterParams : nullptr;
    const int points = gp.psDFEFilterParams ? gp.psDFEFilterParams->iPtsAboveThresh : confirm;
    *equalised = nullptr;
    *handle = 0;
    const VelkStatus st = VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(
        w, &gp, dfe, gp.dTargetUI, points, &vd.iCTLEIndex, equalised, handle, nullptr);
    if (VELK_STATUS_IS_ERROR(st) && *handle) {
        Velk_HANDLE_FREE(*handle);
        *handle = 0;
        *equalised = nullptr;
    }
    return st;
}

int PresetDoTest(int kind, int dataType, const std::string& folder,
                 std::span<const std::string> positives, std::span<const std::string> negatives,
                 int count, const std::string& resultsName, int showPanel) {
    auto& settings = Settings();
    if (dataType == kPresetNoDataType) {
        const std::string message = "Invalid file format specified.";
        generate_error_report(nullptr, kReadTitleCommandLine, message, 1);
        if (Settings().iHidePanelHandle) ShowMessagePopup(kReadTitleCommandLine, message);
        return -1;
    }
    count = std::clamp(count, 0, int(std::min(positives.size(), negatives.size())));
    std::vector<std::string> inputs;
    for (int i = 0; i < count; ++i)
        for (const std::string& f : {positives[std::size_t(i)], negatives[std::size_t(i)]})
            if (!f.empty()) inputs.push_back(InFolder(folder, f));
    if (results_name_refused(folder, resultsName, inputs)) return -3;
    if (preset_panel_init(kind) < 0) {
        preset_panel_close();
        return -2;
    }
    auto& m = pm();
    // A capture is measured at its kind's rate unless /ui or a template set one.
    if (!(settings.setup_info.OptionFlags & kOptUnitInterval) && !settings.gbTemplateNamed)
        PresetSetUnitInterval(PresetKindUnitInterval(kind));
    FileSelectSetFormat(m.fs, dataType, 1);
    FileSelectSetDefaultFolder(m.fs, folder);
    HoldFailurePopups();  // the files named one by one are one run too
    if (count > 0) {
        FileSelectSetMode(m.fs, kFsIndividualFiles, 1);
        if (showPanel) PresetWindowShow();
        for (int i = 0; i < count && i < m.count; ++i) {
            FileSelectSetFileNames(m.fs, positives[std::size_t(i)], negatives[std::size_t(i)]);
            PresetChooseRow(m.presetRow[std::size_t(i)]);
            preset_read_waveforms(kFsIndividualFiles, kReadTitleCommandLine);
        }
    } else {
        FileSelectSetMode(m.fs, kFsFolder, 1);
        if (showPanel) PresetWindowShow();
        preset_read_waveforms(kFsFolder, kReadTitleCommandLine);
    }
    ReleaseFailurePopups(kReadTitleCommandLine);
    PresetShowStatus("Generating results file");
    const int written = preset_write_results_file(folder, resultsName);
    PresetWindowHide();
    preset_panel_close();
    return written < 0 ? -3 : 0;
}

RunTemplate PresetRunTemplate() {
    const auto& settings = Settings();
    if (settings.gbTemplateNamed || !settings.gsReadTemplate.empty()) return RunTemplateNames();
    const char* kind = nullptr;
    switch (pm().kind) {
        case kPresetGen3: kind = "PCIe Gen3 Full Swing"; break;
        case kPresetGen3ReducedSwing: kind = "PCIe Gen3 Reduced Swing"; break;
        case kPresetGen4: kind = "PCIe Gen4 Full Swing"; break;
        case kPresetGen4ReducedSwing: kind = "PCIe Gen4 Reduced Swing"; break;
        case kPresetUsb31: kind = "USB3.1 TXEQ"; break;
        default: return {"", "none"};
    }
    return {"", FormatC("none (the built-in %s preset limits)", kind)};
}

const VelkPresetEntry* PresetMeasuredTable() { return pm().measured; }
const VelkPresetEntry* PresetEqualisedTable() { return pm().equalised; }
int PresetTableSize() { return pm().measured ? pm().count : 0; }

double PresetUnitInterval() { return pm().unitInterval; }

void PresetFreeTables() {
    auto& m = pm();
    if (m.measured) Velk_FREE_PRESETS(m.measured, m.hMeasured);
    if (m.equalised) Velk_FREE_PRESETS(m.equalised, m.hEqualised);
    m.measured = m.equalised = nullptr;
    m.hMeasured = m.hEqualised = 0;
}

}  // namespace corvane::app
