// The user's settings between runs: read into the program at start-up and
// written back at the end, without a window. The windows show them
// (ui/AppSettings.cpp) and write the person's changes back here.
#include "AppSettings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>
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

// The settings file as the start-up found it: what it could not take, each
// with the value used instead. A value the file lacks is no fault (a first
// run has none).
struct SavedFile {
    std::string path;
    ini::IniText ini;
    bool read = false;
};
// A single SavedFile for the whole program, built on first use. check_saved_file fills it and
// stored() reads it, so stored() only answers for the file that the latest check read.
SavedFile& saved_file() {
    static SavedFile f;
    return f;
}
// The notes gathered since the latest RestoreSettings cleared them. The read_* helpers, the index
// lambda and check_saved_file all append here, and SettingsFileNotes and TestSettingsInForce read
// the same list.
std::vector<std::string>& notes() {
    static std::vector<std::string> n;
    return n;
}

void note(std::string text) { notes().push_back(std::move(text)); }

// The value as the file holds it, for a note; empty when it holds none.
std::string stored(std::string_view name) {
    const SavedFile& f = saved_file();
    // Until the file has passed every check in check_saved_file, each name looks absent. A failed
    // read is then taken as a missing value and adds no note.
    if (!f.read) return {};
    const ini::IniText::Entry* e = f.ini.Find(kSettingsKey, name);
    return e ? e->value : std::string();
}

// Builds notes such as: SaveHtmlFile = "<text the file holds>" is outside 0 to 1: the default 1 is
// used. The index lambda in RestoreSettings depends on the closing " is used.".
void note_default(std::string_view name, std::string_view why, const std::string& def) {
    note(FormatC("%.*s = \"%s\" %.*s: the default %s is used.", int(name.size()), name.data(),
                 CleanCell(stored(name)).c_str(), int(why.size()), why.data(), def.c_str()));
}

// Ten significant digits, so a default of 2.5e-11 is written as "2.5e-11" and 0.25 as "0.25".
std::string number_text(double v) { return FormatC("%.10g", v); }

// A number of the file within [lo, hi], else the default, named when the file
// gave one it cannot take.
std::uint32_t read_number(std::string_view name, std::uint32_t def, std::uint32_t lo = 0,
                          std::uint32_t hi = std::numeric_limits<std::int32_t>::max()) {
    // The default is returned in three cases: the value is absent (no note), it reads but falls
    // outside [lo, hi], or the file holds text under the name that does not read as a number. The
    // default upper bound is the largest int32, so callers can cast the result to int.
    std::uint32_t v = def;
    if (reg::RegReadULong(kRoot, kSettingsKey, name, v) == reg::kSettingsOk) {
        if (v >= lo && v <= hi) return v;
        note_default(name, FormatC("is outside %u to %u", lo, hi), std::to_string(def));
    } else if (!stored(name).empty()) {
        note_default(name, "is no whole number (\"u\" and digits)", std::to_string(def));
    }
    return def;
}
double read_double(std::string_view name, double def, double lo, double hi) {
    double v = def;
    // Bounds are inclusive. A NaN or infinite value fails the isfinite test, gets a note and is
    // replaced by the default.
    if (reg::RegReadBinary(kRoot, kSettingsKey, name, v) == reg::kSettingsOk) {
        if (std::isfinite(v) && v >= lo && v <= hi) return v;
        note_default(name,
                     FormatC("holds %s, outside %s to %s", number_text(v).c_str(),
                             number_text(lo).c_str(), number_text(hi).c_str()),
                     number_text(def));
    } else if (!stored(name).empty()) {
        note_default(name, "is no number (\"b\" and 16 hexadecimal digits)", number_text(def));
    }
    return def;
}
std::string read_text(std::string_view name) {
    std::string v;
    // An absent value and one that cannot be read both give an empty string, so a caller cannot
    // tell them apart.
    if (reg::RegReadString(kRoot, kSettingsKey, name, v) == reg::kSettingsOk) return v;
    if (!stored(name).empty()) note_default(name, "is no text (\"s\" and a quoted text)", "\"\"");
    return {};
}
void write_number(std::string_view name, long long v) {
    // Negative values are stored as 0, because the settings layer keeps unsigned numbers.
    reg::RegWriteULong(kRoot, kSettingsKey, name, std::uint32_t(v < 0 ? 0 : v));
}

// A switch as its field and as its check box: 0 or 1.
std::uint16_t restore_switch(std::string_view name, std::uint32_t def, int& shown) {
    // The range 0 to 1 makes the uint16 cast lossless. A stored 2 gets a note and becomes the
    // default.
    const auto v = std::uint16_t(read_number(name, def, 0, 1));
    shown = SwitchShown(v);
    return v;
}

// The names the program writes, and those it removes at every exit.
constexpr std::string_view kKnownNames[] = {"FileType",
                                            "TechnologyIndex",
                                            "TemplateIndex",
                                            "SampleInterval",
                                            "LeftPlotWrapUI",
                                            "RightPlotWrapUI",
                                            "AbortFailuresEnable",
                                            "AbortFailCount",
                                            "DerateDeemphasisJitter",
                                            "SaveHtmlFile",
                                            "PlotJitterHistogram",
                                            "PlotVoltageData",
                                            "CheckEyeVoltageInfo",
                                            "CheckIndividualPointPassFail",
                                            "CheckVoltageMargins",
                                            "HeaderLinesToSkip",
                                            "MaxPointsToRead",
                                            "QSpaceSaveFilename",
                                            "QSpaceSaveState",
                                            "DebugWaveSavePathname",
                                            "DebugWaveSaveState",
                                            "DataFile",
                                            "DataFile2",
                                            "ClockFile",
                                            "ClockFile2"};

// Reads the file once and names what in it no setting can take: bytes that
// are no text, lines that are no setting, names the program does not keep.
void check_saved_file() {
    SavedFile& f = saved_file();
    // Reset first, so a second start-up check keeps no path, text or read flag from the one
    // before.
    f = SavedFile{};
    f.path = reg::SettingsFilePath();
    struct stat st {};
    // A missing path or file returns quietly with read still false. A first run has no file, and
    // that is not a fault.
    if (f.path.empty() || ::stat(f.path.c_str(), &st) != 0) return;
    // A file over the ini size limit is noted and never parsed. Every later stored() then returns
    // empty.
    if (std::size_t(st.st_size) > ini::kMaxIniFileBytes) {
        note(TooLargeMessage("Settings file", f.path));
        return;
    }
    std::string text;
    if (std::FILE* in = std::fopen(f.path.c_str(), "rb")) {
        char buf[4096];
        // Reads 4096-byte chunks until fread returns 0, whether at end of file or on a read error.
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
        std::fclose(in);
    } else {
        note("The settings file cannot be read: every setting takes its default.");
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Any control byte other than tab, CR or LF rejects the whole file at its first offset.
        // read stays false, so no per-setting notes follow.
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') {
            note(
                FormatC("The settings file holds a byte 0x%02X at offset %zu: it is no text "
                        "file, and every setting takes its default.",
                        c, i));
            return;
        }
    }
    f.ini.ReadFromString(text);
    f.read = true;
    for (const auto& s : f.ini.Strays())
        note(FormatC("Line %d of the settings file, \"%s\", is no setting: passed over.", s.line,
                     CleanCell(s.key).c_str()));
    // Repeated names are noted only inside the settings section. Repeats in other sections are
    // reported once, by the section check below.
    for (const auto& e : f.ini.Repeats())
        if (ini::SameName(e.section, kSettingsKey))
            note(FormatC("Line %d of the settings file gives %s again: the first is used.", e.line,
                         CleanCell(e.key).c_str()));
    for (const auto& e : f.ini.Entries()) {
        // An entry under a different section is noted and skipped, so its name is never checked
        // against kKnownNames.
        if (!ini::SameName(e.section, kSettingsKey)) {
            note(
                FormatC("Line %d of the settings file gives %s under [%s], not under [%.*s]: "
                        "passed over.",
                        e.line, CleanCell(e.key).c_str(), CleanCell(e.section).c_str(),
                        int(kSettingsKey.size()), kSettingsKey.data()));
            continue;
        }
        bool known = false;
        for (std::string_view k : kKnownNames) known |= ini::SameName(e.key, k);
        if (!known)
            note(
                FormatC("Line %d of the settings file names %s, which is no setting: passed "
                        "over.",
                        e.line, CleanCell(e.key).c_str()));
    }
}

}  // namespace

const std::vector<std::string>& SettingsFileNotes() { return notes(); }

double NumberShown(double x, double lo, double hi, bool whole) {
    // nearbyint follows the current rounding mode. Under the default mode, 2.5 rounds to 2 and 3.5
    // to 4. The clamp comes after the rounding.
    if (whole) x = std::nearbyint(x);
    return std::min(std::max(x, lo), hi);
}
// The range is 0 to hi, rounded to a whole number. For example, CountShown(-3.6, 100) rounds to -4
// and clamps to 0.
int CountShown(double x, double hi) { return int(NumberShown(x, 0, hi, true)); }
// Any nonzero value, NaN included, shows as 1.
int SwitchShown(double x) { return x != 0.0 ? 1 : 0; }

void ShowSampleInterval(double seconds) {
    // The field holds picoseconds: 2.5e-11 s × 1e12 gives 25 ps, then the value is clamped to the
    // picosecond limits.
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
    // The shown format changes only when the format is valid, but set_file_format always receives
    // the value as given.
    if (IsDataFormat(format)) Settings().shown.DataFormat = format;
    set_file_format(format);
}

void RestoreSettings() {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    auto& shown = settings.shown;
    // The notes are cleared before check_saved_file, so this start's notes cover only the file as
    // it is now.
    notes().clear();
    check_saved_file();
    auto& si = settings.setup_info;
    auto& app = settings.gsApplicationSettings;

    // A data format that is none is said by the main panel's own check.
    si.DataFormat = int(read_number("FileType", 2, 0, 0xFFFFFFFFu));
    // FileType was read over the whole uint32 range, so read_number never notes it. Whether the
    // format is valid is left to ChooseDataFormat and the main panel.
    ChooseDataFormat(si.DataFormat);
    set_main_filename();

    // An index past the lists is the first entry, named as the default.
    const auto index = [](std::string_view name, int count, const std::vector<std::string>& names) {
        // With an empty list the only accepted index is 0. A note is made only if read_number
        // added one, and then " (first name)" goes in front of the last 9 characters, " is used.".
        // For example, "...the default 0 is used." becomes "...the default 0 (First) is used."
        const std::uint32_t hi = count > 0 ? std::uint32_t(count - 1) : 0;
        const std::size_t before = notes().size();
        const int v = int(read_number(name, 0, 0, hi));
        if (notes().size() > before && !names.empty() && notes().back().ends_with(" is used."))
            notes().back().insert(notes().back().size() - 9, " (" + names.front() + ")");
        return v;
    };
    const std::size_t beforeTechnology = notes().size();
    si.TechnologyIndex = index("TechnologyIndex", si.TechnologyCount, si.TechnologyNames);
    // A template index counts in its technology: with the technology's
    // default it would pick some other template, so it takes its default too.
    const bool technologyDefaulted = notes().size() > beforeTechnology;
    ShowTechnologySelected(si.TechnologyIndex);
    // Called after the technology is shown and before TemplateNames and TemplateCount are read
    // below.
    find_template_files();

    std::vector<std::string> templates;
    for (const auto& t : si.TemplateNames) templates.push_back(CutExtension(t));
    si.TemplateIndex =
        technologyDefaulted ? 0 : index("TemplateIndex", si.TemplateCount, templates);
    // When the technology was reset, the stored template index is read again over the whole range
    // only to learn whether it was nonzero. That read adds no range note of its own.
    if (technologyDefaulted && read_number("TemplateIndex", 0, 0, 0xFFFFFFFFu) != 0)
        note(
            FormatC("TemplateIndex = \"%s\" counts in the technology TechnologyIndex no longer "
                    "names: the default 0 (%s) is used.",
                    CleanCell(stored("TemplateIndex")).c_str(),
                    templates.empty() ? "none" : templates.front().c_str()));
    ShowTemplateSelected(si.TemplateIndex);

    // The default is 2.5e-11 s (25 ps). The limits convert the picosecond constants to seconds,
    // matching what ShowSampleInterval converts back.
    const double interval = read_double("SampleInterval", 2.5e-11, kSampleIntervalPsMin * 1e-12,
                                        kSampleIntervalPsMax * 1e-12);
    // The one interval goes to the application settings, the capture and the record's analysed
    // interval.
    app.SampleInterval = capture.gdSampleInterval = record.gdAnalysedSampleInterval = interval;
    ShowSampleInterval(interval);

    // The wrap fractions must lie between 0 and 1 inclusive and default to 0.25. The shown field
    // and the application field take the same value.
    shown.LeftPlotWrapUI = app.LeftPlotWrapUI = read_double("LeftPlotWrapUI", 0.25, 0, 1);
    shown.RightPlotWrapUI = app.RightPlotWrapUI = read_double("RightPlotWrapUI", 0.25, 0, 1);
    app.AbortFailuresEnable = restore_switch("AbortFailuresEnable", 0, shown.AbortFailuresEnable);
    // The range is 0 to kAbortFailCountMax, with a default of 10. The shown count goes through
    // CountShown with the same limit.
    app.AbortFailCount =
        int(read_number("AbortFailCount", 10, 0, std::uint32_t(kAbortFailCountMax)));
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
    shown.HeaderLinesToSkip = app.HeaderLinesToSkip = int(read_number("HeaderLinesToSkip", 40));
    // A capture of no sample is none: at least one.
    shown.MaxPointsToRead = app.MaxPointsToRead = int(read_number("MaxPointsToRead", 64000000, 1));
    // A settings file without the key keeps the default name.
    if (std::string name = read_text("QSpaceSaveFilename"); !name.empty())
        settings.gsacQSpaceFileName = std::move(name);
    // The save states are their bit 0, as the file has always kept them.
    shown.SaveQSpace = int(read_number("QSpaceSaveState", 0, 0, 0xFFFFFFFFu) & 1);
    // Unlike the Q-space name, an absent or unreadable path replaces the current one with an empty
    // string.
    settings.gsacDebugWavesPathName = read_text("DebugWaveSavePathname");
    shown.SaveWaves = int(read_number("DebugWaveSaveState", 0, 0, 0xFFFFFFFFu) & 1);
    // The shown Q-space and wave switches become the two save flag bits.
    app.SaveFlags =
        std::uint8_t((shown.SaveQSpace ? kSaveQSpace : 0) | (shown.SaveWaves ? kSaveWaves : 0));
    // Called once, after every field is set, so all controls refresh from the values just
    // restored.
    ShowSettingShown(Shown::All);
    // Said at once (a run may test nothing), and again in each test's log and page.
    for (const std::string& n : notes()) {
        // Each note goes to stderr and to the error log as soon as the settings are restored.
        std::fprintf(stderr, "Corvane Settings: %s\n", n.c_str());
        write_error_log(nullptr, "Corvane Settings", n, 1);
    }
}

int SaveSettings() {
    const auto& settings = Settings();
    const auto& si = settings.setup_info;
    const auto& shown = settings.shown;
    // Every write up to EndGroupedWrite belongs to one group, and only EndGroupedWrite reports a
    // status.
    reg::BeginGroupedWrite();
    // The template and technology indices come from setup_info. Every other value is written as
    // the controls show it.
    write_number("TemplateIndex", si.TemplateIndex);
    write_number("TechnologyIndex", si.TechnologyIndex);
    write_number("FileType", shown.DataFormat);
    write_number("AbortFailuresEnable", shown.AbortFailuresEnable);
    write_number("AbortFailCount", shown.AbortFailCount);
    // The picoseconds are converted back to seconds, the unit read_double checks for
    // SampleInterval.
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
    // A failure is both reported and returned. With no settings path the message names HOME and
    // XDG_CONFIG_HOME, and kSettingsBadName adds its own remark.
    const int status = reg::EndGroupedWrite();
    if (status != reg::kSettingsOk) {
        const std::string path = reg::SettingsFilePath();
        const std::string message =
            path.empty()
                ? std::string(
                      "The settings were not saved: no configuration folder "
                      "(HOME or XDG_CONFIG_HOME) is known.")
                : FormatC("The settings were not saved: \"%s\" could not be written%s.",
                          path.c_str(),
                          status == reg::kSettingsBadName ? " (a name it cannot hold)" : "");
        std::fprintf(stderr, "Corvane Settings: %s\n", message.c_str());
        write_error_log(nullptr, "Corvane Settings", message, 1);
    }
    return status;
}

// Removes the four file names in one grouped write and ignores the write's status. These names
// stay in kKnownNames, so a file that still holds them raises no note.
void ClearPanelStates_Via_REMOVE_VALUE() {
    reg::BeginGroupedWrite();
    for (std::string_view name : {"DataFile", "DataFile2", "ClockFile", "ClockFile2"})
        reg::RegRemoveValue(kRoot, kSettingsKey, name);
    reg::EndGroupedWrite();
}

}  // namespace corvane::app

namespace corvane::app {

std::vector<std::string> TestSettingsInForce() {
    const auto& settings = Settings();
    const auto& si = settings.setup_info;
    const auto& app = settings.gsApplicationSettings;
    // The start-up notes come first, then one line for each test switch that changes this test.
    std::vector<std::string> out = notes();
    // The eye's checks are the full test's; the eye library's road has its own switches.
    if (si.TestType == kTestFull) {
        // The eye road is the one with neither the analysis-library separation option nor dual
        // port. Its messages list more skipped checks.
        const bool eyeRoad = !si.OfferVelkSeparationOption && !si.UseDualPort;
        // This is an else-if chain, so only the first switch that is off is reported. With
        // CheckEyeVoltageInfo off, the other two are not mentioned.
        if (!app.CheckEyeVoltageInfo)
            out.push_back(eyeRoad ? "Check Eye Voltage Info is off in the Test Settings "
                                    "(CheckEyeVoltageInfo = 0): the eye mask, the eye's points "
                                    "and its voltage margins are not checked."
                                  : "Check Eye Voltage Info is off in the Test Settings "
                                    "(CheckEyeVoltageInfo = 0): the eye's voltage margins are "
                                    "not judged.");
        else if (!app.CheckIndividualPointPassFail)
            out.push_back(eyeRoad ? "Check Individual Point Pass / Fail is off in the Test "
                                    "Settings (CheckIndividualPointPassFail = 0): the eye's "
                                    "voltage margins are not measured nor judged, nor its "
                                    "failing points marked."
                                  : "Check Individual Point Pass / Fail is off in the Test "
                                    "Settings (CheckIndividualPointPassFail = 0): the eye's "
                                    "voltage margins are not judged.");
        else if (!app.CheckVoltageMargins)
            out.push_back(
                "Check Voltage Margins is off in the Test Settings (CheckVoltageMargins = 0): "
                "the eye's voltage margins are not judged.");
        if (eyeRoad && app.DerateDeemphasisJitter && si.HasTransitionEye) {
            const double d = si.DeemphasisLevelForDerating, e = si.NonDeemphasisLevelForDerating;
            // The shift is in seconds. For method 0 with d = 0.5 and a 200 ps unit interval: 1 −
            // 1/1.5 = 0.333, times 0.25 times 200 ps, gives 16.67 ps. For method 1 with e = 1, d =
            // 0.5 and a 40 ps rise: 0.5 × 40 / 3 = 6.67 ps. Any other method uses d itself as the
            // shift.
            const double shift = si.DeratingJitterMethod == 0
                                     ? (1.0 - 2.0 * d / (d + 1.0)) * 0.25 * si.TargetUnitInterval
                                 : si.DeratingJitterMethod == 1
                                     ? (e - d) * si.RiseTimeForDerating / (2.0 * (d + e))
                                     : d;
            out.push_back(FormatC(
                "Remove De-emphasis Jitter is on in the Test Settings (DerateDeemphasisJitter = "
                "1): every crossing after a run of two or more bits is moved by %.2f ps "
                "(DeratingJitterMethod %d, DeemphasisLevelForDerating %g, "
                "NonDeemphasisLevelForDerating %g, RiseTimeForDerating %g s) before the jitter "
                "is measured.",
                shift * 1e12, si.DeratingJitterMethod, d, e, si.RiseTimeForDerating));
        }
        // The stated limit is AbortFailCount + 1, so a count of 10 reads "stops after 11 failing
        // windows". The 1LL keeps the sum from overflowing int.
        if (eyeRoad && app.AbortFailuresEnable)
            out.push_back(
                FormatC("Abort after failing eyes is on in the Test Settings "
                        "(AbortFailuresEnable = 1, AbortFailCount = %d): the analysis "
                        "stops after %lld failing windows, and the figures are those "
                        "of the windows analysed.",
                        app.AbortFailCount, app.AbortFailCount + 1LL));
    }
    // The PWM road writes no page whatever the switch says; a page the command
    // line or the template turned off was asked for.
    if (!app.SaveHtmlFile && si.TestType != kTestPwm && !settings.gbSaveHtmlGiven)
        out.push_back(
            "Create HTML Results is off in the Test Settings (SaveHtmlFile = 0): no "
            "page is written.");
    return out;
}

}  // namespace corvane::app
