// The command-line parser: switches, values, preset file lists, reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmdline.hpp"

namespace {

using corvane::app::CmdLine;
using corvane::app::ParseCommandLine;

CmdLine parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/opt/corvane/corvane");
    return ParseCommandLine(args);
}

TEST(CommandLine, UsageTextIsExact) {
    const std::string expected =
        "Usage: /opt/corvane/corvane\n\n"
        "    [/P or /P_PCIe3 do Gen3 Full Swing preset analysis]\n"
        "    [/P_PCIe3_RS do Gen3 Reduced Swing preset analysis]\n"
        "    [/P_PCIe4 do Gen4 Full Swing preset analysis]\n"
        "    [/P_PCIe4_RS do Gen4 Reduced Swing preset analysis]\n"
        "    [/P_TXEqUSB3.1 do TXEQ analysis for USB3.1]\n"
        "    [/SM silent mode]\n"
        "    [/Rj <Random jitter (in ps)>]\n"
        "    [/Rn <Random noise (in mV)>]\n"
        "    [/c <crossover_file_name>]\n"
        "    [/d <target_directory>]\n"
        "    [/f save results in HTML file]\n"
        "    [/nf do not save results in HTML file]\n"
        "    [/h <header_lines_to_skip>]\n"
        "    [/i <interval_file_name>]\n"
        "    [/p <positive_data_file_name>]\n"
        "    [/n <negative_data_file_name>]\n"
        "    [/pn <combined_pos_neg_data_file_name>]\n"
        "    [/s <differential_data_file_name>]\n"
        "    [/sc <combined_data_and_clock_file_name>]\n"
        "    [/cp <clock_positive_data_file_name>]\n"
        "    [/cn <clock_negative_data_file_name>]\n"
        "    [/cs <clock_differential_data_file_name>]\n"
        "    [/o <output_file_name>]\n"
        "    [/r <input_data_resolution>] (in ps)\n"
        "    [/t <template_file_name>]\n"
        "    [/si <sample_interval (in ps)>]\n"
        "    [/sp <sample_phase (in +/-ps)>]\n"
        "    [/ui <unit_interval (in ps)>]\n"
        "    [/C <CTLE_index>]\n"
        "    [/Dt1 <DFE_tap1_value (in mV)>]\n"
        "    [/QS <QSpace_output_file_name>]\n";
    const std::string usage = corvane::app::UsageText("/opt/corvane/corvane");
    EXPECT_EQ(usage.substr(0, expected.size()), expected);
    // Then what those lines leave out: every switch, what /t takes, an example.
    for (const char* said : {"[/Dt2 <DFE_tap2_value (in mV)>]", "[/ow <debug_waveforms_path_name>]",
                             "/e and /ne", "/t takes TECH/NAME",
                             "corvane /SM /f /d /data/captures /s capture.swf /t "
                             "PCIe_5GT/TX_Jitter /o report.txt",
                             "Relative names, /d's own included, are taken in the program's "
                             "folder"})
        EXPECT_NE(usage.find(said, expected.size()), std::string::npos) << said;
}

// An unknown switch is one line naming it (a report cell, a log line); the
// usage is what --help and -h print.
TEST(CommandLine, UnknownSwitchIsOneLineAndHelpAsksForTheUsage) {
    const CmdLine c = parse({"/x"});
    ASSERT_EQ(c.reports.size(), 1u);
    EXPECT_EQ(c.reports[0].text,
              "Unknown command-line option \"/x\". corvane --help lists the options.");
    EXPECT_EQ(c.reports[0].title, "Corvane Command Line Error");
    EXPECT_FALSE(c.help);
    for (const char* h : {"--help", "-h"}) {
        const CmdLine asked = parse({"/s", "a.csv", h});
        EXPECT_TRUE(asked.help) << h;
        EXPECT_TRUE(asked.reports.empty()) << h;
    }
}

// A /d folder that does not exist: said on its own, with the path looked
// for and the capture that was not read.
TEST(CommandLine, FolderThatDoesNotExist) {
    const struct {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"/d", "/no/such/folder", "/s", "cap.csv"},
         "The folder \"/no/such/folder\" given with /d does not exist; the capture "
         "\"cap.csv\" was not read."},
        {{"/d", "no-such-folder-here", "/s", "cap.csv"},
         "The folder \"no-such-folder-here\" given with /d does not exist (looked for \"" +
             (std::filesystem::current_path() / "no-such-folder-here").string() +
             "\"); the capture \"cap.csv\" was not read."},
        {{"/d", "/no/such/folder"},
         "The folder \"/no/such/folder\" given with /d does not exist; no capture in it can be "
         "read."},
    };
    const auto checked = [](std::vector<std::string> args) {
        CmdLine line = parse(std::move(args));
        corvane::app::CheckDataFolder(line);
        return line;
    };
    for (const auto& c : cases) {
        const CmdLine line = checked(c.args);
        ASSERT_EQ(line.reports.size(), 1u);
        EXPECT_EQ(line.reports[0].text, c.text);
    }
    EXPECT_TRUE(checked({"/d", "/tmp", "/s", "cap.csv"}).reports.empty());
    // A file given as the folder is named so (once "does not exist").
    const CmdLine file = checked({"/d", "/proc/self/status", "/s", "cap.csv"});
    ASSERT_EQ(file.reports.size(), 1u);
    EXPECT_EQ(file.reports[0].text,
              "The folder \"/proc/self/status\" given with /d is a file, not a folder; the "
              "capture \"cap.csv\" was not read.");
}



TEST(CommandLine, UnknownSwitchPositionAgainstSilentMode) {
    // /x before /SM: popups still on; after it: off. Following non-switches are skipped.
    CmdLine a = parse({"/x", "junk", "more", "/SM"});
    ASSERT_EQ(a.reports.size(), 1u);
    EXPECT_FALSE(a.reports[0].afterSilent);
    EXPECT_TRUE(a.silent);
    CmdLine b = parse({"/SM", "/x", "/y"});
    ASSERT_EQ(b.reports.size(), 2u);
    EXPECT_TRUE(b.reports[0].afterSilent);
    EXPECT_NE(b.reports[1].text.find("\"/y\""), std::string::npos);
}

TEST(CommandLine, DataFormatsAndClockFlag) {
    struct Case {
        std::vector<std::string> args;
        int format;
        bool clock;
    };
    const Case cases[] = {
        {{"/p", "a.csv", "/n", "b.csv", "/t", "T", "/o", "out.txt"}, 0, false},
        {{"/cs", "clk.csv", "/s", "d.csv"}, 6, true},
        {{"/s", "d.csv", "/cs", "clk.csv"}, 6, true},
        {{"/cp", "c.csv", "/c", "x.lst"}, 16, false},
        {{"/cn", "c.csv", "/i", "x.int"}, 32, false},
        {{"/cp", "c.csv", "/pn", "x.csv"}, 1, false},
        {{"/cp", "c.csv", "/sc", "x.csv"}, 7, true},
        {{"/cp", "c.csv", "/cn", "d.csv", "/p", "x.csv", "/n", "y.csv"}, 4, true},
        {{"/pn"}, 1, false},
    };
    for (const auto& c : cases) {
        const CmdLine l = parse(c.args);
        ASSERT_TRUE(l.dataFormat) << c.args[0];
        EXPECT_EQ(*l.dataFormat, c.format) << c.args[0];
        EXPECT_EQ(l.clockFlag, c.clock) << c.args[0];
        EXPECT_TRUE(l.reports.empty());
    }
    const CmdLine pn = parse({"/pn"});
    EXPECT_EQ(pn.presetDataType, 7);
    EXPECT_FALSE(pn.dataName);
    const CmdLine t = parse({"/p", "a.csv", "/n", "b.csv", "/t", "T", "/o", "out.txt"});
    EXPECT_EQ(*t.dataName, "a.csv");
    EXPECT_EQ(*t.dataNegName, "b.csv");
    EXPECT_EQ(t.templates, std::vector<std::string>{"T"});
    EXPECT_EQ(*t.outName, "out.txt");
}

TEST(CommandLine, ValuesScaleAndSetFlags) {
    const CmdLine c = parse({"/Rj", "2.5", "/Rn", "3",     "/h",  "12",     "/si", "10", "/sp",
                             "-4",  "/ui", "100", "/Dt1",  "20",  "/Dt2",   "-5",  "/C", "3",
                             "/r",  "0.5", "/QS", "q.txt", "/ow", "/waves", "/f",  "/e", "/ne"});
    EXPECT_TRUE(c.reports.empty());
    EXPECT_DOUBLE_EQ(*c.rj, 2.5e-12);
    EXPECT_DOUBLE_EQ(*c.rn, 3e-3);
    EXPECT_EQ(*c.headerLines, 12);
    EXPECT_DOUBLE_EQ(*c.sampleInterval, 10e-12);
    EXPECT_FLOAT_EQ(*c.dfePhaseShift, -4e-12f);
    EXPECT_DOUBLE_EQ(*c.targetUI, 100e-12);
    EXPECT_FLOAT_EQ(*c.dfeTap1, 0.02f);
    EXPECT_FLOAT_EQ(*c.dfeTap2, -0.005f);
    EXPECT_EQ(*c.ctleIndex, 3);
    EXPECT_DOUBLE_EQ(*c.inputResolution, 0.5e-12);
    EXPECT_EQ(*c.qspaceName, "q.txt");
    EXPECT_EQ(*c.wavesName, "/waves");  // a value switch takes the next argument as it is
    EXPECT_EQ(*c.saveHtml, 1);
    EXPECT_EQ(c.optionFlags, 0xFF);
    EXPECT_EQ(*parse({"/f", "/nf"}).saveHtml, 0);
}

TEST(CommandLine, BadValuesAreReportedAndIgnored) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"/si", "abc"}, "Invalid value \"abc\" for /si."},
        {{"/si", "0"}, "Invalid value \"0\" for /si."},
        {{"/si", "-5"}, "Invalid value \"-5\" for /si."},
        {{"/si", "10ps"}, "Invalid value \"10ps\" for /si."},
        {{"/si", "nan"}, "Invalid value \"nan\" for /si."},
        {{"/si", "inf"}, "Invalid value \"inf\" for /si."},
        {{"/r", "0"}, "Invalid value \"0\" for /r."},
        {{"/h", "-1"}, "Invalid value \"-1\" for /h."},
        {{"/h", "2.5"}, "Invalid value \"2.5\" for /h."},
        {{"/h", "4294967296"}, "Invalid value \"4294967296\" for /h."},
        {{"/Rj", "-1"}, "Invalid value \"-1\" for /Rj."},
        {{"/Rn", "x"}, "Invalid value \"x\" for /Rn."},
        {{"/C", "1e3"}, "Invalid value \"1e3\" for /C."},
        {{"/C", "-1"}, "Invalid value \"-1\" for /C."},
    };
    for (const auto& c : cases) {
        const CmdLine l = parse(c.args);
        ASSERT_EQ(l.reports.size(), 1u) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(l.reports[0].text, c.message);
        EXPECT_FALSE(l.sampleInterval || l.inputResolution || l.headerLines || l.rj || l.rn ||
                     l.ctleIndex);
        EXPECT_EQ(l.optionFlags, 0) << c.args[0];
    }
    // Zero is a valid Rj, Rn and header count.
    EXPECT_TRUE(parse({"/Rj", "0", "/Rn", "0", "/h", "0"}).reports.empty());
}

TEST(CommandLine, PresetFileLists) {
    // /p takes a1; a2 starts the list as its negative file.
    CmdLine a = parse({"/P", "/p", "a1", "a2", "b1", "b2"});
    EXPECT_EQ(a.presetMode, 1);
    EXPECT_EQ(a.presetKind, 0);
    EXPECT_EQ(a.presetDataType, 0);
    ASSERT_EQ(a.presetCount, 2);
    EXPECT_EQ(a.presetPos[0], "a1");
    EXPECT_EQ(a.presetNeg[0], "a2");
    EXPECT_EQ(a.presetPos[1], "b1");
    EXPECT_EQ(a.presetNeg[1], "b2");
    EXPECT_TRUE(a.reports.empty());

    // USB 3.1: three pairs, then d1 is an unknown switch.
    CmdLine u = parse({"/P_TXEqUSB3.1", "/p", "a1", "a2", "b1", "b2", "c1", "c2", "d1"});
    EXPECT_EQ(u.presetKind, 1);
    EXPECT_EQ(u.presetCount, 3);
    ASSERT_EQ(u.reports.size(), 1u);
    EXPECT_NE(u.reports[0].text.find("\"d1\""), std::string::npos);

    // Types 1 and 7: the argument that starts the list is the first file of the rest.
    for (const char* sw : {"/s", "/pn"}) {
        CmdLine d = parse({"/P_PCIe4", sw, "x0", "x1", "x2"});
        ASSERT_EQ(d.presetCount, 3) << sw;
        EXPECT_EQ(d.presetPos[0], "x0");
        EXPECT_EQ(d.presetPos[1], "x1");
        EXPECT_EQ(d.presetPos[2], "x2");
        EXPECT_TRUE(d.presetNeg[1].empty());
    }
    // In the list, arguments that begin with '/' are file names too.
    CmdLine s = parse({"/P_PCIe3_RS", "/s", "x0", "x1", "/abs/x2"});
    EXPECT_EQ(s.presetCount, 3);
    EXPECT_EQ(s.presetPos[2], "/abs/x2");
    EXPECT_EQ(s.reducedSwing, true);

    // Without a preset switch first, a bare argument is an unknown switch.
    CmdLine n = parse({"/s", "x0", "x1", "/P"});
    EXPECT_EQ(n.presetCount, 0);
    EXPECT_EQ(n.reports.size(), 1u);
    EXPECT_EQ(n.presetMode, 1);  // a preset switch anywhere selects the preset road
}

// A value switch at the end of the line has no value: reported naming it
// (once ignored without a word), the setting stays. An optional-value
// switch at the end takes none, silently.
TEST(CommandLine, ValueSwitchAtTheEndIsReported) {
    for (const char* sw :
         {"/Rj", "/Rn", "/c", "/d",  "/h",  "/i",  "/n", "/sc",  "/cp",  "/cn", "/cs",
          "/o",  "/r",  "/t", "/si", "/sp", "/ui", "/C", "/Dt1", "/Dt2", "/QS", "/ow"}) {
        SCOPED_TRACE(sw);
        const CmdLine l = parse({"/s", "cap.swf", sw});
        ASSERT_EQ(l.reports.size(), 1u);
        EXPECT_EQ(l.reports[0].text, std::string(sw) +
                                         " takes a value, and it is the last "
                                         "argument: " +
                                         sw + " is ignored.");
        EXPECT_TRUE(l.templates.empty());
        EXPECT_FALSE(l.outName || l.folder || l.sampleInterval || l.qspaceName);
        EXPECT_EQ(*l.dataName, "cap.swf");
    }
    for (const char* sw : {"/p", "/pn", "/s"}) EXPECT_TRUE(parse({sw}).reports.empty()) << sw;
}

// A later switch that sets what an earlier one set: the later value, reported
// (two data switches name one data file).
TEST(CommandLine, SettingGivenTwiceIsReported) {
    const CmdLine l = parse({"/s", "cap.swf", "/c", "list.txt", "/Rj", "1", "/Rj", "1.0", "/h",
                             "1", "/h", "0"});
    ASSERT_EQ(l.reports.size(), 1u);
    EXPECT_EQ(l.reports[0].text,
              "/c (\"list.txt\") after /s (\"cap.swf\") sets the same thing: one run takes one; "
              "\"list.txt\" is used.");
    EXPECT_EQ(*l.dataName, "list.txt");
    EXPECT_DOUBLE_EQ(*l.rj, 1e-12);
    // A number given again overrides the earlier one: logged only.
    EXPECT_EQ(l.notes, std::vector<std::string>{"/h is given twice (\"1\", then \"0\"): \"0\" is used."});
    EXPECT_EQ(*l.headerLines, 0);
}

TEST(CommandLine, FolderTextKeptAsGiven) {
    EXPECT_EQ(*parse({"/d", "/data"}).folder, "/data");
    EXPECT_EQ(*parse({"/d", "/data/"}).folder, "/data/");
}

// A switch is never a value nor a file name: a value switch followed by a
// switch has no value (reported, the setting stays), an optional-value switch
// takes none, and a preset file list ends at the first switch.
TEST(CommandLine, SwitchIsNeverAValue) {
    const char* const valueSwitches[] = {"/Rj", "/Rn", "/c",   "/d",   "/h",  "/i", "/n",  "/sc",
                                         "/cp", "/cn", "/cs",  "/o",   "/r",  "/t", "/si", "/sp",
                                         "/ui", "/C",  "/Dt1", "/Dt2", "/QS", "/ow"};
    for (const char* sw : valueSwitches)
        for (const char* next : {"/t", "/SM", "/P", "/s", "/d"}) {
            SCOPED_TRACE(std::string(sw) + " " + next);
            const CmdLine l = parse({sw, next, "X"});
            ASSERT_FALSE(l.reports.empty());
            EXPECT_EQ(l.reports[0].text, std::string(sw) +
                                             " takes a value, and the argument after it, \"" +
                                             next + "\", is a switch: " + sw + " is ignored.");
            EXPECT_FALSE(l.rj || l.rn || l.headerLines || l.dataNegName || l.clockName ||
                         l.clockNegName || l.outName || l.inputResolution || l.sampleInterval ||
                         l.dfePhaseShift || l.targetUI || l.ctleIndex || l.dfeTap1 || l.dfeTap2 ||
                         l.qspaceName || l.wavesName);
            // The switch that follows is itself, with its own value.
            const std::string n = next;
            EXPECT_EQ(l.templates,
                      n == "/t" ? std::vector<std::string>{"X"} : std::vector<std::string>{});
            EXPECT_EQ(l.folder, n == "/d" ? std::optional<std::string>("X") : std::nullopt);
            EXPECT_EQ(l.silent, n == "/SM");
            EXPECT_EQ(l.presetMode, n == "/P" ? 1 : 0);
        }
    // A folder that exists: a missing one is reported on its own.
    const std::string dir = std::filesystem::temp_directory_path().string();
    for (const char* sw : {"/p", "/pn", "/s"}) {
        SCOPED_TRACE(sw);
        const CmdLine l = parse({"/SM", "/P", "/d", dir, sw, "/t", "PCIe_8GT/Presets"});
        EXPECT_TRUE(l.reports.empty());
        EXPECT_FALSE(l.dataName);
        EXPECT_EQ(l.presetCount, 0);
        EXPECT_EQ(l.templates, std::vector<std::string>{"PCIe_8GT/Presets"});
        EXPECT_EQ(l.folder, dir);
    }
    // A list of files ends at a switch; absolute names stay names.
    const CmdLine a = parse({"/P", "/s", "x0", "x1", "/abs/x2", "/t", "T"});
    EXPECT_EQ(a.presetCount, 3);
    EXPECT_EQ(a.presetPos[2], "/abs/x2");
    EXPECT_EQ(a.templates, std::vector<std::string>{"T"});
    const CmdLine b = parse({"/P", "/p", "a1", "a2", "b1", "/o", "out.txt"});
    EXPECT_EQ(b.presetCount, 2);
    EXPECT_EQ(b.presetPos[1], "b1");
    EXPECT_EQ(b.presetNeg[1], "");
    EXPECT_EQ(b.outName, "out.txt");
}

}  // namespace
