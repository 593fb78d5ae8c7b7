/*
 * Turns argv into a CmdLine without touching program state. A Parser walks the arguments from
 * index 1. Each known switch goes to its handler, which may consume the arguments after it. Any
 * other argument starts the preset file list or is reported as unknown. Every value is recorded by
 * the address of the field it fills, so a second value for the same setting becomes a note
 * (numbers) or a report (names). After the walk, a line without a preset is checked for data or
 * clock pairs given with one leg. CheckDataFolder is a separate step, run against the current
 * folder, that reports a /d naming no folder.
 */
#include "cmdline.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "corvane/ini.hpp"
#include "paths.hpp"
#include "state.hpp"

namespace corvane::app {
namespace {

// One usage line per switch, printed in this order by UsageText right after its "Usage:" header;
// kUsageMore follows them.
constexpr std::string_view kUsageLines[] = {
    "    [/P or /P_PCIe3 do Gen3 Full Swing preset analysis]\n",
    "    [/P_PCIe3_RS do Gen3 Reduced Swing preset analysis]\n",
    "    [/P_PCIe4 do Gen4 Full Swing preset analysis]\n",
    "    [/P_PCIe4_RS do Gen4 Reduced Swing preset analysis]\n",
    "    [/P_TXEqUSB3.1 do TXEQ analysis for USB3.1]\n",
    "    [/SM silent mode]\n",
    "    [/Rj <Random jitter (in ps)>]\n",
    "    [/Rn <Random noise (in mV)>]\n",
    "    [/c <crossover_file_name>]\n",
    "    [/d <target_directory>]\n",
    "    [/f save results in HTML file]\n",
    "    [/nf do not save results in HTML file]\n",
    "    [/h <header_lines_to_skip>]\n",
    "    [/i <interval_file_name>]\n",
    "    [/p <positive_data_file_name>]\n",
    "    [/n <negative_data_file_name>]\n",
    "    [/pn <combined_pos_neg_data_file_name>]\n",
    "    [/s <differential_data_file_name>]\n",
    "    [/sc <combined_data_and_clock_file_name>]\n",
    "    [/cp <clock_positive_data_file_name>]\n",
    "    [/cn <clock_negative_data_file_name>]\n",
    "    [/cs <clock_differential_data_file_name>]\n",
    "    [/o <output_file_name>]\n",
    "    [/r <input_data_resolution>] (in ps)\n",
    "    [/t <template_file_name>]\n",
    "    [/si <sample_interval (in ps)>]\n",
    "    [/sp <sample_phase (in +/-ps)>]\n",
    "    [/ui <unit_interval (in ps)>]\n",
    "    [/C <CTLE_index>]\n",
    "    [/Dt1 <DFE_tap1_value (in mV)>]\n",
    "    [/QS <QSpace_output_file_name>]\n",
};

// What the lines above leave out: the switches without a usage line, what /t
// takes, and a whole command.
constexpr std::string_view kUsageMore =
    "    [/Dt2 <DFE_tap2_value (in mV)>]\n"
    "    [/ow <debug_waveforms_path_name>]\n"
    "    [/e and /ne are accepted and do nothing]\n"
    "\n"
    "/t takes TECH/NAME, a template below the program's templates folder without its\n"
    "\".dat\" (PCIe_5GT/TX_Jitter), or the path of a .dat file. Without /t the template\n"
    "the saved settings selected is used, and the log names it.\n"
    "/d names the folder of the captures and of relative output names (/o, /QS, /ow).\n"
    "Relative names, /d's own included, are taken in the program's folder.\n"
    "\n"
    "Example (headless, one capture, an HTML page and a report row):\n"
    "    corvane /SM /f /d /data/captures /s capture.swf /t PCIe_5GT/TX_Jitter /o report.txt\n"
    "Under /SM a line the program cannot carry out (an unknown switch, a switch\n"
    "without its value, a template or capture that is not there) is written to\n"
    "stderr and the exit status is 3.\n";

// Every switch the parser knows: none of them is ever taken as a value or a file name.
constexpr std::string_view kSwitches[] = {
    "/P",  "/P_PCIe3", "/P_PCIe3_RS", "/P_PCIe4", "/P_PCIe4_RS", "/P_TXEqUSB3.1",
    "/SM", "/Rj",      "/Rn",         "/c",       "/d",          "/e",
    "/ne", "/f",       "/nf",         "/h",       "/i",          "/p",
    "/n",  "/pn",      "/s",          "/sc",      "/cp",         "/cn",
    "/cs", "/o",       "/r",          "/t",       "/si",         "/sp",
    "/ui", "/C",       "/Dt1",        "/Dt2",     "/QS",         "/ow",
};

// How a parsed number is checked: Above0 uses !(x > 0), so 0 is refused; AtLeast0 refuses only
// values below 0; Any keeps whatever the parse gives. integer() acts on AtLeast0 only.
enum class Need { Above0, AtLeast0, Any };

// Single use: run() moves its CmdLine out, and args_ is a reference, so the vector must outlive
// the Parser; ParseCommandLine keeps both within one expression.
class Parser {
  public:
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    // Handlers advance i_ past what they consume. Example: for "/d data /s x.swf", /d takes
    // "data", then /s takes "x.swf", and the loop ends.
    CmdLine run() {
        while (i_ < args_.size()) {
            const std::string& a = args_[i_++];
            if (!handle_switch(a)) other(a);
        }
        // Skipped on preset lines, whose files come from the preset list rather than the data and
        // clock legs.
        if (c_.presetMode == 0) half_pair();
        return std::move(c_);
    }

  private:
    bool has_next() const { return i_ < args_.size(); }
    // Only names in kSwitches stop a value: an unknown "/x" after /o is taken as the report name.
    bool next_is_value() const { return has_next() && !IsCommandLineSwitch(args_[i_]); }

    // A value switch: the next argument unless it is a switch itself or there
    // is none; then the switch has no value, which is reported, and the
    // setting stays.
    const std::string* value() {
        // run() has already stepped past the switch, so here args_[i_ - 1] is the switch itself.
        if (next_is_value()) return &args_[i_++];
        if (has_next())
            c_.reports.push_back({std::string(kCmdLineTitle),
                                  args_[i_ - 1] + " takes a value, and the argument after it, \"" +
                                      args_[i_] + "\", is a switch: " + args_[i_ - 1] +
                                      " is ignored.",
                                  c_.silent});
        else
            c_.reports.push_back({std::string(kCmdLineTitle),
                                  args_[i_ - 1] + " takes a value, and it is the last argument: " +
                                      args_[i_ - 1] + " is ignored.",
                                  c_.silent});
        return nullptr;
    }

    // One setting, one value. A later name (capture, report, template,
    // folder) would drop the earlier one without a word (two captures: one is
    // tested): a command-line error. A later number overrides an earlier one
    // (a line built from defaults and changes): logged. The later value is used.
    // `same`: the value equals the one set before, as a number for numbers.
    void once(const void* field, const std::string& value, bool same, bool name) {
        // Called after the value was consumed, so i_ - 2 is the switch and i_ - 1 its value.
        const std::string sw = args_[i_ - 2];
        // Keyed by the field's address, so /s, /p, /c, /i, /sc and /pn, which all fill dataName,
        // count as one setting.
        const auto [at, fresh] = given_.try_emplace(field, sw, value);
        if (fresh) return;
        const auto [firstSw, firstValue] = at->second;
        at->second = {sw, value};
        // A repeat of an equal value, e.g. "/Rj 2" then "/Rj 2.0" (the same scaled number), only
        // refreshes the record, with no note.
        if (same) return;
        const std::string what =
            firstSw == sw ? sw + " is given twice (\"" + firstValue + "\", then \"" + value + "\")"
                          : sw + " (\"" + value + "\") after " + firstSw + " (\"" + firstValue +
                                "\") sets the same thing";
        // Numbers: "/ui 100 /ui 80" leaves only the note "/ui is given twice ("100", then "80"):
        // "80" is used." and no report.
        if (!name) {
            c_.notes.push_back(what + ": \"" + value + "\" is used.");
            return;
        }
        c_.reports.push_back({std::string(kCmdLineTitle),
                              what + ": one run takes one; \"" + value + "\" is used.",
                              c_.silent});
    }
    // A leg without the other where the data format reads a pair (once an
    // "Unspecified File" row, or no run at all, and no switch named).
    void half_pair() {
        // Only format 0 (/p, /n) and format 4 (/cp, /cn) read legs as a pair; any other format, or
        // none, needs no check.
        if (!c_.dataFormat || (*c_.dataFormat != 0 && *c_.dataFormat != 4)) return;
        const auto report = [&](const char* has, const char* lacks, const char* what) {
            c_.reports.push_back({std::string(kCmdLineTitle),
                                  std::string(has) + " names one leg of the " + what + ", and no " +
                                      lacks + " names the other: the " + what + " is not read.",
                                  c_.silent});
        };
        const auto by = given_.find(&c_.dataName);
        // given_ has an entry whenever dataName is set, so the "/p" fallback applies only when no
        // data name was given.
        const std::string dataSwitch = by == given_.end() ? "/p" : by->second.first;
        // (A data switch other than /p with format 0: an /n without its value, reported.)
        if (c_.dataName && !c_.dataNegName && dataSwitch != "/p" && *c_.dataFormat == 4)
            c_.reports.push_back({std::string(kCmdLineTitle),
                                  dataSwitch + " names one data file, and a clock given with /cp "
                                               "or /cn reads the data as a pair: give its legs "
                                               "with /p and /n, or the clock with /cs.",
                                  c_.silent});
        else if (c_.dataName && !c_.dataNegName && dataSwitch == "/p")
            report("/p", "/n", "data pair");
        // An /n alone, e.g. "/n neg.bin" with no /p value, reports that the data pair is not read.
        if (!c_.dataName && c_.dataNegName) report("/n", "/p", "data pair");
        // Clock legs matter only when /cp or /cn set format 4; /cs reads one clock file as format
        // 6.
        if (*c_.dataFormat != 4) return;
        if (c_.clockName && !c_.clockNegName) report("/cp", "/cn", "clock pair");
        if (!c_.clockName && c_.clockNegName) report("/cn", "/cp", "clock pair");
    }

    // An empty argument names nothing: the switch is ignored, as one without its value.
    bool empty_value(const std::string& v) {
        if (!v.empty()) return false;
        c_.reports.push_back({std::string(kCmdLineTitle),
                              args_[i_ - 2] + " is given an empty value: " + args_[i_ - 2] +
                                  " is ignored.",
                              c_.silent});
        return true;
    }

    void bad_value(const std::string& v, std::string_view sw) {
        c_.reports.push_back({std::string(kCmdLineTitle),
                              "Invalid value \"" + v + "\" for " + std::string(sw) + ".",
                              c_.silent});
    }

    // A number switch: value x scale into the setting when it is valid.
    template <class T>
    void number(std::string_view sw, double scale, Need need, std::optional<T>& out,
                std::uint8_t flag = 0) {
        const std::string* v = value();
        if (!v) return;
        // Example: "/Rj 2" stores 2 × 1e-12 = 2e-12 s in rj and sets kOptRj. "/r 0" fails Above0
        // and is reported as an invalid value, keeping any earlier /r.
        auto x = ini::ParseDouble(*v);
        if (!x || (need == Need::Above0 && !(*x > 0)) || (need == Need::AtLeast0 && *x < 0))
            return bad_value(*v, sw);
        // same compares the scaled, cast values, so a repeat that differs only in how it is
        // written stays silent.
        once(&out, *v, out && *out == static_cast<T>(*x * scale), false);
        out = static_cast<T>(*x * scale);
        c_.optionFlags |= flag;
    }
    void integer(std::string_view sw, Need need, std::optional<int>& out, std::uint8_t flag = 0) {
        const std::string* v = value();
        if (!v) return;
        auto x = ini::ParseInt(*v);
        if (!x || (need == Need::AtLeast0 && *x < 0)) return bad_value(*v, sw);
        once(&out, *v, out && *out == *x, false);
        out = *x;
        c_.optionFlags |= flag;
    }
    // False when the switch is ignored: it then changes nothing, not the data format either.
    bool text(std::optional<std::string>& out) {
        const std::string* v = value();
        // On false the caller returns before touching clockFlag or the data format.
        if (!v || empty_value(*v)) return false;
        once(&out, *v, out == *v, true);
        out = *v;
        return true;
    }
    // [v]: the next argument when one follows and is no switch.
    void optional_text(std::optional<std::string>& out) {
        // /p, /s and /pn may stand alone: without a value they still set their preset data type
        // and format.
        if (!next_is_value()) return;
        const std::string& v = args_[i_++];
        if (empty_value(v)) return;
        once(&out, v, out == v, true);
        out = v;
    }

    void preset(std::string_view sw, int mode, int kind, std::optional<bool> reduced) {
        c_.presetMode = mode;
        // PCI Express presets take up to kMaxPresetFiles (11) entries; the USB 3.1 preset takes 3.
        c_.maxPresetFiles = mode == 1 ? kMaxPresetFiles : 3;
        // A later switch with fewer files drops those listed beyond its count.
        for (int i = c_.maxPresetFiles; i < c_.presetCount; ++i) {
            const auto k = std::size_t(i);
            c_.notes.push_back(
                "Preset file \"" + c_.presetPos[k] + "\"" +
                (c_.presetNeg[k].empty() ? "" : " with \"" + c_.presetNeg[k] + "\"") +
                " is dropped: " + std::string(sw) + " takes " + std::to_string(c_.maxPresetFiles) +
                " files.");
            c_.presetPos[k].clear();
            c_.presetNeg[k].clear();
        }
        c_.presetCount = std::min(c_.presetCount, c_.maxPresetFiles);
        c_.presetKind = kind;
        // /P_TXEqUSB3.1 passes no value, so a reduced-swing choice made by an earlier /P switch is
        // kept.
        if (reduced) c_.reducedSwing = reduced;
    }
    void data_format(int format, bool unlessClock) {
        // With unlessClock, a clock already given keeps its format: "/cp c1 /cn c2 /p d1 /n d2"
        // stays at 4. "/p d1 /cp c1" also ends at 4, because the clock switch sets the format
        // unconditionally.
        if (!unlessClock || !c_.clockFlag) c_.dataFormat = format;
    }

    bool handle_switch(const std::string& a) {
        if (a == "/P" || a == "/P_PCIe3")
            preset(a, 1, kPresetGen3, false);
        else if (a == "/P_PCIe3_RS")
            preset(a, 1, kPresetGen3ReducedSwing, true);
        else if (a == "/P_PCIe4")
            preset(a, 1, kPresetGen4, false);
        else if (a == "/P_PCIe4_RS")
            preset(a, 1, kPresetGen4ReducedSwing, true);
        else if (a == "/P_TXEqUSB3.1")
            preset(a, 2, kPresetUsb31, std::nullopt);
        else if (a == "/SM")
            c_.silent = true;
        else if (a == "/Rj")
            number(a, 1e-12, Need::AtLeast0, c_.rj, kOptRj);
        else if (a == "/Rn")
            number(a, 0.001, Need::AtLeast0, c_.rn, kOptRn);
        else if (a == "/c") {
            // An ignored /c (no or empty value) leaves clockFlag and the format as they were; /i,
            // /n, /sc and the clock switches return early the same way.
            if (!text(c_.dataName)) return true;
            c_.clockFlag = false;
            data_format(16, false);
        } else if (a == "/d")
            text(c_.folder);
        else if (a == "/e" || a == "/ne") {
        } else if (a == "/f")
            c_.saveHtml = 1;
        else if (a == "/nf")
            c_.saveHtml = 0;
        else if (a == "/h")
            integer(a, Need::AtLeast0, c_.headerLines, kOptHeaderLines);
        else if (a == "/i") {
            if (!text(c_.dataName)) return true;
            c_.clockFlag = false;
            data_format(32, false);
        } else if (a == "/p") {
            // Set even when /p has no value; 0 makes other() read preset entries as positive and
            // negative pairs.
            c_.presetDataType = 0;
            optional_text(c_.dataName);
            data_format(0, true);
        } else if (a == "/n") {
            if (!text(c_.dataNegName)) return true;
            data_format(0, true);
        } else if (a == "/pn") {
            c_.presetDataType = 7;
            optional_text(c_.dataName);
            c_.clockFlag = false;
            data_format(1, false);
        } else if (a == "/s") {
            c_.presetDataType = 1;
            optional_text(c_.dataName);
            data_format(2, true);
        } else if (a == "/sc") {
            if (!text(c_.dataName)) return true;
            data_format(7, false);
        } else if (a == "/cp" || a == "/cn" || a == "/cs") {
            // /cn fills the negative clock leg, /cp and /cs the clock name; all three mark the
            // clock as given.
            if (!text(a == "/cn" ? c_.clockNegName : c_.clockName)) return true;
            c_.clockFlag = true;
            data_format(a == "/cs" ? 6 : 4, false);
        } else if (a == "/o")
            text(c_.outName);
        else if (a == "/r")
            number(a, 1e-12, Need::Above0, c_.inputResolution);
        else if (a == "/t") {
            const std::string* v = value();
            if (v && !empty_value(*v)) {
                // Every /t is appended, repeats included; only a different later name is reported.
                once(&c_.templates, *v, !c_.templates.empty() && c_.templates.back() == *v, true);
                c_.templates.push_back(*v);
            }
        } else if (a == "/si")
            number(a, 1e-12, Need::Above0, c_.sampleInterval, kOptSampleInterval);
        else if (a == "/sp")
            number(a, 1e-12, Need::Any, c_.dfePhaseShift, kOptSamplePhase);
        else if (a == "/ui")
            number(a, 1e-12, Need::Any, c_.targetUI, kOptUnitInterval);
        else if (a == "/C")
            integer(a, Need::AtLeast0, c_.ctleIndex);
        else if (a == "/Dt1")
            number(a, 0.001, Need::Any, c_.dfeTap1, kOptDfeTap1);
        else if (a == "/Dt2")
            number(a, 0.001, Need::Any, c_.dfeTap2, kOptDfeTap2);
        else if (a == "--help" || a == "-h")
            c_.help = true;
        else if (a == "/QS")
            text(c_.qspaceName);
        else if (a == "/ow")
            text(c_.wavesName);
        else
            return false;
        return true;
    }

    // Not a switch: the start of the preset file list, or an unknown switch.
    void other(const std::string& a) {
        // presetDataType 0 (from /p) means each preset entry is a positive and a negative file;
        // the default 8 means one file per entry.
        const bool dataType0 = c_.presetDataType == 0;
        // An existing file is a name whatever its first character (absolute names).
        std::error_code ec;
        // A name starting with '/' counts as a file only when it exists as a regular file; with an
        // error code the check gives false instead of throwing.
        const bool name = !a.starts_with('/') || std::filesystem::is_regular_file(a, ec);
        if (c_.presetMode != 0 && name && c_.presetCount < c_.maxPresetFiles) {
            std::size_t next = i_ - 1;  // this argument
            // A data name from an earlier /p or /s becomes the first preset's positive file. Under
            // /p this argument is that entry's negative leg, and the list resumes after it.
            if (c_.presetCount == 0 && c_.dataName) {
                c_.presetPos[0] = *c_.dataName;
                if (dataType0) {
                    c_.presetNeg[0] = a;
                    next = i_;
                }
                c_.presetCount = 1;
            }
            const auto file = [&] {
                return next < args_.size() && !IsCommandLineSwitch(args_[next]);
            };
            // Example: "/P /p a b c d": /p takes a as dataName; b arrives here, giving pos[0]=a
            // and neg[0]=b; the loop adds pos[1]=c and neg[1]=d; presetCount ends at 2.
            while (c_.presetCount < c_.maxPresetFiles && file()) {
                c_.presetPos[std::size_t(c_.presetCount)] = args_[next++];
                // A trailing positive file with no argument after it leaves that presetNeg entry
                // empty.
                if (dataType0 && file()) c_.presetNeg[std::size_t(c_.presetCount)] = args_[next++];
                ++c_.presetCount;
            }
            // run() resumes after everything taken here; once the list is full, further non-switch
            // arguments reach this function again and are reported as unknown.
            i_ = next;
            return;
        }
        // Reported, and the arguments after it that do not start with '/' are skipped as its
        // values, so they raise no further reports.
        c_.reports.push_back({std::string(kCmdLineTitle),
                              UnknownSwitchMessage(a, args_.empty() ? "" : args_[0]), c_.silent});
        while (has_next() && !args_[i_].starts_with('/')) ++i_;
    }

    const std::vector<std::string>& args_;
    // Each setting a value switch gave: the switch and its value as written.
    std::map<const void*, std::pair<std::string, std::string>> given_;
    // Starts at 1: args_[0] is the program path and is never parsed.
    std::size_t i_ = 1;
    CmdLine c_;
};

}  // namespace

bool IsCommandLineSwitch(std::string_view arg) {
    // Exact, case-sensitive linear match; a switch left out of kSwitches would be taken as a value
    // by next_is_value.
    return std::find(std::begin(kSwitches), std::end(kSwitches), arg) != std::end(kSwitches);
}

std::string UnknownSwitchMessage(std::string_view arg, std::string_view programPath) {
    // The hint uses NamePart of the program path rather than the whole path given in argv[0].
    return "Unknown command-line option \"" + std::string(arg) + "\". " +
           std::string(NamePart(programPath)) + " --help lists the options.";
}

std::string UsageText(std::string_view programPath) {
    std::string text = "Usage: " + std::string(programPath) + "\n\n";
    for (std::string_view line : kUsageLines) text += line;
    return text + std::string(kUsageMore);
}

CmdLine ParseCommandLine(const std::vector<std::string>& args) { return Parser(args).run(); }

void CheckDataFolder(CmdLine& c) {
    // Every name is taken in the /d folder: without it nothing is read.
    std::error_code ec;
    // A relative folder is checked against the current folder, so this must run after the program
    // folder is made current; an error in the check counts as no folder.
    if (!c.folder || c.folder->empty() || std::filesystem::is_directory(*c.folder, ec)) return;
    // Used only in the message: when it differs from the name given (a relative name), the
    // absolute form is appended.
    const std::string used = std::filesystem::absolute(*c.folder, ec).string();
    // A file of that name is named so: "does not exist" sends the user looking for it.
    const bool file = std::filesystem::exists(*c.folder, ec);
    std::string text = "The folder \"" + *c.folder + "\" given with /d " +
                       (file ? "is a file, not a folder" : "does not exist");
    if (used != *c.folder) text += " (looked for \"" + used + "\")";
    text += c.dataName ? "; the capture \"" + *c.dataName + "\" was not read."
                       : "; no capture in it can be read.";
    c.reports.push_back({std::string(kCmdLineTitle), text, c.silent});
    // folderMissing is what the batch road checks before reading any capture.
    c.folderMissing = true;
}

}  // namespace corvane::app
