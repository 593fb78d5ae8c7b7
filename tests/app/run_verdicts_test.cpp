// What a run says about itself: no verdict without the template's channel,
// every row in the run's own report (none in the preset results file), lists
// read in double and checked, template values the reader changed named in the
// log, the messages a failing run gives, and no figure of an earlier run left
// on a display.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AnalysisDriver.hpp"
#include "DataLoad.hpp"
#include "GenerateReport.hpp"
#include "PresetTest.hpp"
#include "TestRun.hpp"
#include "analysis/filewriters/touchstone.hpp"
#include "cmdline.hpp"
#include "corvane/ui/graph.hpp"
#include "corvane/ui/ui.hpp"
#include "jitterTemplatefile.hpp"
#include "paths.hpp"
#include "road_fixture.hpp"
#include "run_verdict_fixture.hpp"
#include "siggen/siggen.hpp"
#include "ui/LF_Results.hpp"
#include "ui/eye.hpp"
#include "ui/jitterMain.hpp"
#include "ui/results.hpp"
#include "views/results.hpp"
#include "ui/WindowState.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;
namespace fw = filewriters;

// ---- the template's channel --------------------------------------------------

TEST_F(RunVerdictTest, ChannelIsReadWithTheTemplateAndItsFailureStopsTheTest) {
    Capture("cap.swf");
    Template("Chan", "[VelkSeparation]\nDoSParmEmbed = 1\nSParamFile = chan.s4p\n");
    // Missing: the read error is the row, and nothing says Pass.
    ASSERT_EQ(Batch({"/t", "Custom/Chan", "/s", "cap.swf"}), 0);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0]["Pass / Fail"].find("chan.s4p"), std::string::npos) << rows[0]["Pass / Fail"];
    EXPECT_FALSE(PageSaysPass(Page())) << Page();
    EXPECT_EQ(corvane::app::Settings().gpsSparamData, nullptr);

    // The plain stem after the interval's name (chan_20G.s4p) is missing.
    WriteFile(program_ / "chan.s4p", ThroughChannel());
    fs::remove(data_ / "r.txt");
    ASSERT_EQ(Batch({"/t", "Custom/Chan", "/s", "cap.swf"}), 0);
    rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["Pass / Fail"], "Pass");
    EXPECT_TRUE(PageSaysPass(Page())) << Page();
    EXPECT_NE(corvane::app::Settings().gsVelkGenCompParams.psSparamData, nullptr);
}

// With a waveform loaded the template read takes the channel; one that cannot
// be read fails the template and leaves no earlier channel in use.
TEST_F(RunVerdictTest, TemplateReadWithAWaveformReplacesOrDropsTheChannel) {
    Capture("cap.swf");
    WriteFile(program_ / "good.s4p", ThroughChannel());
    Template("Good", "[VelkSeparation]\nDoSParmEmbed = 1\nSParamFile = good.s4p\n");
    Template("Gone", "[VelkSeparation]\nDoSParmEmbed = 1\nSParamFile = gone.s4p\n");
    ASSERT_EQ(StartUp(), 0);
    auto& settings = corvane::app::Settings();
    auto& loaded = corvane::app::Capture();
    auto& record = corvane::app::Record();
    ReadBack capture(data_ / "cap.swf");
    ASSERT_FALSE(VELK_STATUS_IS_ERROR(capture.status));
    loaded.gpWaveformData = capture.w;  // released by the ReadBack
    settings.sLimits.TemplatePath = (program_ / "templates/Custom/Good.dat").string();
    EXPECT_EQ(
        get_limits_and_settings(settings.sLimits, settings.sTransitionLimits, settings.setup_info),
        0);
    EXPECT_NE(settings.gpsSparamData, nullptr);
    settings.sLimits.TemplatePath = (program_ / "templates/Custom/Gone.dat").string();
    EXPECT_LT(
        get_limits_and_settings(settings.sLimits, settings.sTransitionLimits, settings.setup_info),
        0);
    EXPECT_EQ(settings.gpsSparamData, nullptr);
    EXPECT_NE(record.VelkStatusMsgReturnBuffer.find("gone.s4p"), std::string::npos);
    loaded.gpWaveformData = nullptr;
}

// On the main panel: a second template whose channel is missing does not run
// with the first template's channel.
TEST_F(RunVerdictTest, InteractiveTemplateChangeNeverKeepsTheEarlierChannel) {
    using namespace ui_main;
    Capture("cap.swf");
    WriteFile(program_ / "good.s4p", ThroughChannel());
    // "Custom" is the first technology; its templates in name order: Gone, Good.
    Template("Good", "[VelkSeparation]\nDoSParmEmbed = 1\nSParamFile = good.s4p\n");
    Template("Gone", "[VelkSeparation]\nDoSParmEmbed = 1\nSParamFile = gone.s4p\n");
    ASSERT_EQ(StartUp(), 0);
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    auto& windows = corvane::app::Windows();
    const int main = windows.panels.MainPanel;
    const auto pick = [&](int index) {
        ui::SetCtrlIndex(main, MAIN_TEMPLATE, index);
        ui::SimulateEvent(main, MAIN_TEMPLATE, ui::Event::ValueChanged);
    };
    ui::SimulateCommit(main, MAIN_UI_MAIN_DATA_TYPE, 2);
    ui::ScriptFileSelect((data_ / "cap.swf").string());
    ui::SimulateCommit(main, MAIN_BROWSE_DATA);
    ui::SimulateCommit(main, MAIN_LOAD_DATA);
    pick(1);
    ASSERT_EQ(settings.sLimits.TemplatePath, "templates/Custom/Good.dat");
    ui::SimulateCommit(main, MAIN_TEST);
    ASSERT_NE(record.gsVelkCompData.dTjAtBER, 0.0) << record.VelkStatusMsgReturnBuffer;
    ASSERT_NE(settings.gpsSparamData, nullptr);

    pick(0);
    record.gsVelkCompData.dTjAtBER = -1;  // a run would replace it
    ui::SimulateCommit(main, MAIN_TEST);
    EXPECT_EQ(record.gsVelkCompData.dTjAtBER, -1.0);
    EXPECT_EQ(settings.gpsSparamData, nullptr);
    EXPECT_NE(ReadFile(data_ / std::string(kErrorLogName)).find("gone.s4p"), std::string::npos);
}

// ---- rows in the run's own report ------------------------------------------------

TEST_F(RunVerdictTest, CommandLineRowsGoIntoTheRunsOwnReport) {
    Capture("cap.swf");
    ASSERT_EQ(Batch({"/x", "/t", "PCIe_5GT/TX_Jitter", "/s", "cap.swf"}), 3);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u) << ReadFile(data_ / "r.txt");
    EXPECT_TRUE(rows[0]["Pass / Fail"].starts_with("Unknown command-line option \"/x\"."));
    EXPECT_EQ(rows[1]["Pass / Fail"], "Pass");
    EXPECT_FALSE(fs::exists(program_ / "r.txt"));
    // The log line stays in the program's folder.
    EXPECT_NE(ReadFile(program_ / std::string(kErrorLogName)).find("/x"), std::string::npos);

    // A program folder that cannot be written: the run's report was written;
    // the unknown switch exits 3.
    fs::remove(data_ / "r.txt");
    fs::remove(program_ / std::string(kErrorLogName));
    fs::permissions(program_, fs::perms::owner_write, fs::perm_options::remove);
    const int code = Batch({"/x", "/t", "PCIe_5GT/TX_Jitter", "/s", "cap.swf"});
    fs::permissions(program_, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(RunVerdictTest, PresetRoadWritesNoCommandLineRows) {
    const fs::path results = data_ / "res.txt";
    ui::ResetRunTime();
    Run({"/SM", "/x", "/P", "/d", data_.string(), "/o", results.string(), "/s"});
    const std::string text = ReadFile(results);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("File Name\tPass / Fail"), std::string::npos) << text;
    EXPECT_EQ(text.find("/x"), std::string::npos) << text;
}

TEST_F(RunVerdictTest, TemplateWarningsGoToTheLogOnly) {
    Capture("cap.swf");
    Capture("cap2.swf");
    Template("Long", "[common]\nPatternLength1 = 80\nPattern1 = 1 2 3\n");
    // One file and a wildcard batch: each file keeps its own data row.
    for (const std::string files : {"cap.swf", "*.swf"}) {
        SCOPED_TRACE(files);
        fs::remove(data_ / "r.txt");
        fs::remove(data_ / std::string(kErrorLogName));
        ASSERT_EQ(Batch({"/t", "Custom/Long", "/s", files}), 0);
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), files == "cap.swf" ? 1u : 2u) << ReadFile(data_ / "r.txt");
        for (const Row& r : rows) {
            EXPECT_EQ(r["Pass / Fail"], "Pass");
            EXPECT_EQ(NamePart(r["File Name"]).substr(0, 3), "cap");
        }
        EXPECT_NE(Log().find("PatternLength1 of 80 is above 66; 66 values are used."),
                  std::string::npos)
            << Log() << ReadFile(program_ / std::string(kErrorLogName));
    }
}

TEST_F(RunVerdictTest, UnwritablePresetResultsFileReachesStderr) {
    const std::string results = (root_ / "no" / "such" / "res.txt").string();
    ui::ResetRunTime();
    ::testing::internal::CaptureStderr();
    const int code = Run({"/SM", "/P", "/d", data_.string(), "/o", results, "/s"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 2);
    EXPECT_NE(err.find(results), std::string::npos) << err;
    EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
}

TEST_F(RunVerdictTest, AbsolutePresetNamesStartTheList) {
    std::vector<std::string> names;
    siggen::PresetRunSpec spec;
    spec.presets = {4, 5, 6};
    for (const auto& c : siggen::preset_captures(siggen::PresetSet::gen3, spec)) {
        names.push_back((data_ / ("tx_P" + std::to_string(c.preset) + "_d_.swf")).string());
        siggen::write_swf(names.back(), c.capture.diff, c.capture.sample_interval_s);
    }
    ui::ResetRunTime();
    ASSERT_EQ(
        Run({"/SM", "/P", "/o", (data_ / "res.txt").string(), "/s", names[0], names[1], names[2]}),
        0);
    EXPECT_EQ(ReadFile(program_ / std::string(kErrorLogName)).find("Unknown"), std::string::npos);
    const std::string text = ReadFile(data_ / "res.txt");
    for (const auto& n : names) EXPECT_NE(text.find(NamePart(n)), std::string::npos) << n;
    // Parsing alone: a "/" name that is no file is still a switch.
    const CmdLine line = ParseCommandLine({"corvane", "/P", "/s", names[0], names[1], "/nofile"});
    EXPECT_EQ(line.presetCount, 3);
    EXPECT_EQ(line.presetPos[1], names[1]);
}

TEST_F(RunVerdictTest, DroppedPresetFilesAreLogged) {
    std::vector<std::string> args = {"/SM", "/P", "/d", data_.string(), "/s"};
    for (int i = 0; i < 11; ++i) args.push_back("f" + std::to_string(i) + ".swf");
    args.push_back("/P_TXEqUSB3.1");
    const CmdLine line = ParseCommandLine([&] {
        auto all = args;
        all.insert(all.begin(), "corvane");
        return all;
    }());
    EXPECT_EQ(line.presetCount, 3);
    ui::ResetRunTime();
    Run(args);
    const std::string log = ReadFile(program_ / std::string(kErrorLogName));
    for (int i = 3; i < 11; ++i)
        EXPECT_NE(log.find("\"f" + std::to_string(i) + ".swf\" is dropped"), std::string::npos)
            << i << log;
    EXPECT_EQ(log.find("\"f2.swf\" is dropped"), std::string::npos);
}

// ---- messages of a failing run -----------------------------------------------------

TEST_F(RunVerdictTest, EyeLibraryFailureShowsItsContext) {
    // A flat record: the eye library finds no edges.
    siggen::write_swf((data_ / "cap.swf").string(), std::vector<float>(200000, 0.1f), 25e-12);
    ASSERT_EQ(Batch({"/t", "PCIe_2.5GT/TX_Eye", "/s", "cap.swf"}), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    const std::string& m = rows[0]["Pass / Fail"];
    EXPECT_TRUE(m.starts_with("Eye library compliance run failed (status 0x")) << m;
    EXPECT_NE(m.find("): "), std::string::npos) << m;
    EXPECT_GT(m.size(), m.find("): ") + 4) << m;
}

TEST_F(RunVerdictTest, ForwardedClockNeedsADualPortTemplate) {
    siggen::NrzConfig c = Nominal5G();
    c.outputs.clock = true;
    const siggen::Capture cap = siggen::generate_nrz(c);
    siggen::write_swf((data_ / "cap.swf").string(), cap.diff, cap.sample_interval_s);
    siggen::write_swf((data_ / "clk.swf").string(), cap.clock, cap.sample_interval_s);
    ASSERT_EQ(Batch({"/t", "PCIe_5GT/TX_Jitter", "/s", "cap.swf", "/cs", "clk.swf"}), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["Pass / Fail"], "A forwarded clock needs a dual-port template.");
}

TEST_F(RunVerdictTest, ShortCaptureIsReadAndLogged) {
    siggen::NrzConfig c = Nominal5G();
    c.bits = 8000;
    Capture("cap.swf", c);
    const auto full = fs::file_size(data_ / "cap.swf");
    const std::uint64_t count = (full - 12) / 4;
    const std::uint64_t kept = count * 59 / 100;
    fs::resize_file(data_ / "cap.swf", 12 + kept * 4);
    ASSERT_EQ(Batch({"/t", "PCIe_5GT/TX_Jitter", "/s", "cap.swf"}), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["Pass / Fail"], "Pass");  // 4720 unit intervals are enough
    EXPECT_NE(Log().find("holds " + std::to_string(kept) + " of the " + std::to_string(count) +
                         " samples its header gives."),
              std::string::npos)
        << Log();
}

TEST_F(RunVerdictTest, TemplateCellNamesTheTemplateThatRan) {
    Capture("cap.swf");
    ASSERT_EQ(Batch({"/t", "PCIe_5GT/TX_Jitter", "/s", "cap.swf"}), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["Template"], "PCIe_5GT \\ TX_Jitter.dat");
    EXPECT_NE(Page().find("Template File: PCIe_5GT \\ TX_Jitter</li>"), std::string::npos);
}

// Samples that are not finite on the eye-library road: those in the clock
// margins of TX_Eye's windows (its first analysis window starts 1625 UI in)
// are never folded, so the log and the page name every one; a clean capture
// gets no such line.
TEST_F(RunVerdictTest, EyeRoadNamesEverySampleThatIsNotFinite) {
    const siggen::Capture clean = siggen::generate_nrz(NominalNrz(400e-12));
    struct Case {
        const char* what;
        std::vector<std::size_t> at;
        float value;
        const char* text;
    } cases[] = {
        {"clean", {}, 0, nullptr},
        {"400 NaN in the first clock margin",
         {},
         NAN,
         "holds 400 samples that are not finite "
         "(NaN or infinite), the first at sample 10000"},
        {"+inf at sample 0",
         {0},
         INFINITY,
         "holds 1 samples that are not finite (NaN or "
         "infinite), the first at sample 0"},
    };
    for (std::size_t i = 10000; i < 10400; ++i) cases[1].at.push_back(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> y = clean.diff;
        for (std::size_t i : c.at) y[i] = c.value;
        fs::remove(data_ / "r.txt");
        fs::remove(data_ / std::string(kErrorLogName));
        siggen::write_swf((data_ / "cap.swf").string(), y, clean.sample_interval_s);
        ASSERT_EQ(Batch({"/t", "PCIe_2.5GT/TX_Eye", "/s", "cap.swf"}), 0);
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows[0]["Pass / Fail"] == "Pass" || rows[0]["Pass / Fail"] == "Fail");
        const std::string log = fs::exists(data_ / std::string(kErrorLogName)) ? Log() : "";
        if (!c.text) {
            EXPECT_EQ(log.find("not finite"), std::string::npos) << log;
            EXPECT_EQ(Page().find("not finite"), std::string::npos);
            continue;
        }
        EXPECT_NE(log.find(c.text), std::string::npos) << log;
        EXPECT_NE(Page().find(c.text), std::string::npos);
    }
}

// A fixed derating takes its level as seconds: TX_Eye with method 2 and a
// level of 1 would move crossings by 1 s. The run is refused with the cause
// in the row, not a bare status.
TEST_F(RunVerdictTest, FixedDeratingBeyondAUnitIntervalIsRefusedWithItsCause) {
    std::string eye = ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "PCIe_2.5GT" / "TX_Eye.dat");
    for (auto [key, value] :
         {std::pair{"DeratingJitterMethod = 0", "DeratingJitterMethod = 2"},
          {"DeemphasisLevelForDerating = 0.25", "DeemphasisLevelForDerating = 1"}}) {
        const auto at = eye.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        eye.replace(at, std::string(key).size(), value);
    }
    AddTemplate("Custom", "FixedDerate.dat", eye);
    WriteFile(config_ / "corvane" / "settings.ini",
              "[Software\\Orvek\\Corvane]\nDerateDeemphasisJitter = u 1\n");
    Capture("cap.swf", NominalNrz(400e-12));
    ASSERT_EQ(Batch({"/t", "Custom/FixedDerate", "/s", "cap.swf"}), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    const std::string& m = rows[0]["Pass / Fail"];
    EXPECT_NE(m.find("derating method 2 would move crossings by 2.5e+09 unit intervals"),
              std::string::npos)
        << m;
}

// ---- numbers of lists and templates ------------------------------------------------

// A 100 us crossover list with 1 ps of RJ: the list and the interval list of
// the same edges give the RJ the waveform of those edges gives (their ramps
// cross where the edges are), and that is the generator's within the
// estimator's spread. Single-precision times gave 1.76 ps.
TEST_F(RunVerdictTest, LongCrossoverListKeepsItsJitter) {
    siggen::NrzConfig c = Nominal5G();
    c.bits = 501000;
    c.jitter.rj_rms_s = 1e-12;
    const siggen::Capture cap = siggen::generate_nrz(c);
    const std::vector<double>& edges = cap.truth.edge_times_s;
    ASSERT_GE(edges.back(), 100e-6);
    siggen::write_swf((data_ / "cap.swf").string(), cap.diff, cap.sample_interval_s);
    siggen::write_values((data_ / "cross.txt").string(), edges);
    siggen::write_values((data_ / "iv.txt").string(), siggen::intervals(edges));
    const auto rj = [&](std::vector<std::string> files) {
        fs::remove(data_ / "r.txt");
        files.insert(files.begin(), {"/nf", "/h", "0", "/si", "10", "/t", "PCIe_5GT/TX_Jitter"});
        EXPECT_EQ(Batch(files), 0);
        const auto rows = Rows();
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? 0.0 : rows[0].Num("Rj (RMS)");
    };
    const double wave = rj({"/s", "cap.swf"});
    // 250 000 edges: the separation's RJ is the injected 1 ps less what the
    // template's clock recovery follows, within 15 %.
    EXPECT_NEAR(wave, 1.0, 0.15);
    EXPECT_NEAR(rj({"/c", "cross.txt"}), wave, 0.01);
    EXPECT_NEAR(rj({"/i", "iv.txt"}), wave, 0.01);
}

TEST_F(RunVerdictTest, ListsThatAreNotFiniteAndAscendingAreRefused) {
    struct Case {
        const char* sw;
        const char* text;
        int line;
    } const cases[] = {
        {"/c", "1e-9\n2e-9\n1.5e-9\n3e-9\n", 3},
        {"/c", "-1e-9\n1e-9\n", 1},
        {"/c", "1e-9\n-inf\n", 2},
        {"/c", "1e-9\n2e-9\n1e400\n", 3},
        {"/i", "1e-10\n0\n", 2},
        {"/i", "1e-10\n-1e-10\n", 2},
        {"/i", "1e-10\n1e-10\n-nan\n", 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        WriteFile(data_ / "list.txt", k.text);
        fs::remove(data_ / "r.txt");
        ASSERT_EQ(
            Batch({"/nf", "/h", "0", "/si", "5", "/t", "PCIe_5GT/TX_Jitter", k.sw, "list.txt"}), 0);
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 1u);
        const std::string& m = rows[0]["Pass / Fail"];
        EXPECT_NE(m.find((data_ / "list.txt").string() + "\", line " + std::to_string(k.line)),
                  std::string::npos)
            << m;
    }
}

TEST_F(RunVerdictTest, TemplateValuesTheReaderChangedAreLogged) {
    struct Case {
        const char* key;
        const char* extra;
        const char* logged;
    } const cases[] = {
        {"TargetUnitInterval", "[common]\nTargetUnitInterval = 0.4ns\n",
         "TargetUnitInterval = 0.4ns does not convert"},
        {"Point2", "[template]\nPoint2 = 0.3 1e400\n", "Point2 = 0.3 1e400 does not hold"},
        {"Upper", "[template]\nUpper = 1e400\n", "Upper = 1e400 does not convert"},
        {"ClockWindowAdvanceUI", "[common]\nClockWindowAdvanceUI = -100\n",
         "ClockWindowAdvanceUI = -100 is out of range; 1 is used."},
        {"CTLEFilterCount", "[common]\nCTLEFilterCount = -3\n",
         "CTLEFilterCount = -3 is out of range; 0 is used."},
        {"CTLEFilterCount", "[common]\nCTLEFilterCount = 5000\n",
         "CTLEFilterCount = 5000 is above 4096"},
        {"DFEHeightType", "[common]\nDFEHeightType = 5\n", "DFEHeightType = 5 is out of range"},
        {"CompliancePatternPacketCount",
         "[common]\nGetCompliancePatternData = 1\nCompliancePatternPacketCount = -3\n",
         "CompliancePatternPacketCount = -3 is out of range; 0 is used."},
    };
    ASSERT_EQ(StartUp(), 0);
    auto& settings = corvane::app::Settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        // The key alone, in a [common] with the CTLE on for the filter counts.
        const fs::path file = program_ / "templates" / "Custom" / "T.dat";
        WriteFile(file, std::string("[common]\nDoCTLEFilter = 1\n") + c.extra);
        fs::remove(program_ / std::string(kErrorLogName));
        settings.setup_info.DataFile.clear();
        settings.sLimits.TemplatePath = file.string();
        get_limits_and_settings(settings.sLimits, settings.sTransitionLimits, settings.setup_info);
        const std::string log = ReadFile(program_ / std::string(kErrorLogName));
        // A value that does not convert is refused, naming its line too.
        EXPECT_NE(log.find("Template file \"" + file.string() + "\""), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    // Clamped, never wrapped; stored templates keep their defaults.
    EXPECT_EQ(settings.setup_info.CompliancePatternPacketCount, 0u);
    WriteFile(program_ / "templates/Custom/T.dat",
              "[common]\nClockWindowAdvanceUI = -100\nTargetUnitInterval = 0.4ns\n");
    get_limits_and_settings(settings.sLimits, settings.sTransitionLimits, settings.setup_info);
    EXPECT_EQ(settings.setup_info.ClockWindowAdvanceUI, 1);
    EXPECT_EQ(settings.setup_info.TargetUnitInterval, 1.25e-10);
}

// A shipped template with one key set: its line replaced, or added to [common].
std::string WithKey(const std::string& shipped, const std::string& key, const std::string& value) {
    std::string text = ReadFile(fs::path(CORVANE_APP_TEMPLATES) / shipped);
    const std::string line = key + " = " + value + "\n";
    const auto at = text.find("\n" + key + " =");
    if (at != std::string::npos) return text.replace(at + 1, text.find('\n', at + 1) - at, line);
    const auto common = text.find("[common]\n");
    return text.insert(common + 9, line);
}

// Template values that would change a verdict unseen: a negative maximum is
// logged as a check turned off; a Q value at or above 0, a negative interval,
// a settling time the record cannot hold and a file over the size limit are
// refused naming what is wrong; a capture cut at the read limit is logged.
TEST_F(RunVerdictTest, TemplateValuesThatWouldMisleadAreNamed) {
    Capture("cap.swf");
    Capture("eye.swf", NominalNrz(400e-12));
    struct Case {
        const char *shipped, *key, *value, *capture;
        std::string said;  // in the row's Pass / Fail cell, or else in the log
        bool inRow;
    } const cases[] = {
        {"PCIe_5GT/TX_Jitter.dat", "VelkMaxTj", "-5e-11", "cap.swf",
         "VelkMaxTj = -5e-11 is below 0: the check is off.", false},
        {"PCIe_5GT/TX_Jitter.dat", "TargetQValue", "7.03", "cap.swf",
         "TargetQValue = 7.03 gives a bit error ratio of 1, above 1e-3", true},
        {"PCIe_5GT/TX_Jitter.dat", "TargetUnitInterval", "-2e-10", "cap.swf",
         "TargetUnitInterval = -2e-10 is below 0.", true},
        {"PCIe_2.5GT/TX_Eye.dat", "SettlingTime", "1", "eye.swf",
         "The template's SettlingTime (1 s) does not fit the record", true},
        {"PCIe_5GT/TX_Jitter.dat", "MaxDataPointsToRead", "20000", "cap.swf",
         "\"" + (data_ / "cap.swf").string() + "\": 20000 of the " +
             std::to_string((fs::file_size(data_ / "cap.swf") - 12) / 4) +
             " samples analysed (MaxDataPointsToRead).",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        AddTemplate("Custom", "T.dat", WithKey(c.shipped, c.key, c.value));
        fs::remove(data_ / "r.txt");
        fs::remove(data_ / std::string(kErrorLogName));
        // A template refused when it is read refuses the silent line (exit
        // 3); a settling time is refused against the capture's record, in its row.
        const bool whenRead = c.inRow && std::string(c.key) != "SettlingTime";
        ASSERT_EQ(Batch({"/t", "Custom/T", "/s", c.capture}), whenRead ? 3 : 0);
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 1u);
        if (c.inRow)
            EXPECT_NE(rows[0]["Pass / Fail"].find(c.said), std::string::npos)
                << rows[0]["Pass / Fail"];
        else
            EXPECT_NE(Log().find(c.said), std::string::npos) << Log();
    }

    // Over the reader's size limit: the size and the limit, for a template and for the settings.
    fs::resize_file(program_ / "templates" / "Custom" / "T.dat", 17u << 20);
    fs::remove(data_ / "r.txt");
    ASSERT_EQ(Batch({"/t", "Custom/T", "/s", "cap.swf"}), 3);
    const std::string sizes = " is 17825792 bytes, above the limit of 16777216 bytes";
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0]["Pass / Fail"],
              "Template file \"templates/Custom/T.dat\"" + sizes + "; it is not read.");
    const fs::path settings = config_ / "corvane" / "settings.ini";
    fs::create_directories(settings.parent_path());
    WriteFile(settings, "");
    fs::resize_file(settings, 17u << 20);
    ASSERT_EQ(Batch({"/t", "PCIe_5GT/TX_Jitter", "/s", "cap.swf"}), 0);
    EXPECT_NE(ReadFile(program_ / std::string(kErrorLogName))
                  .find("Settings file \"" + settings.string() + "\"" + sizes),
              std::string::npos);
}

// A mask given in part: a vertex left out stood at (0, 0) and a capture the
// mask fails passed without a word.
TEST_F(RunVerdictTest, MaskVertexLeftOutRefusesTheTemplate) {
    Capture("cap.swf");
    const std::string shipped =
        ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "PCIe_5GT" / "TX_Jitter.dat");
    const std::string top = "Point2 = 0.5 0.2524\n";
    ASSERT_NE(shipped.find(top), std::string::npos);
    struct Case {
        std::string from, to;
        const char* said;
    } const cases[] = {
        // The non-transition eye reaches about 0.44 V: a top vertex at 0.45 V fails it.
        {top, "Point2 = 0.5 0.45\n", "Fail"},
        {top, "", "Point2 is not given in [template], whose mask needs Point1 to Point4"},
        {top, "Piont2 = 0.5 0.45\n", "Point2 is not given in [template]"},
        {top, "Point2 0.5 0.45\n", "Point2 is not given in [template]"},
        {top, "Point2: 0.5 0.45\n", "Point2 is not given in [template]"},
        {"PointsInTemplates = 4", "PointsInTemplates = 6",
         "Point5 is not given in [template], whose mask needs Point1 to Point6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = shipped;
        text.replace(text.find(c.from), c.from.size(), c.to);
        AddTemplate("Custom", "T.dat", text);
        fs::remove(data_ / "r.txt");
        ASSERT_EQ(Batch({"/t", "Custom/T", "/s", "cap.swf"}),
                  std::string_view(c.said) == "Fail" ? 0 : 3);
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NE(rows[0]["Pass / Fail"].find(c.said), std::string::npos)
            << rows[0]["Pass / Fail"];
    }
}

// The files of one capture are read in the first data file's format: a leg
// or clock of another format was read as that one (a .csv leg beside a .swf
// leg: "version mismatch" of the bytes "Time").
TEST_F(RunVerdictTest, FilesOfOneCaptureInTwoFormatsAreRefusedNamingBoth) {
    siggen::NrzConfig c = Nominal5G();
    c.outputs.pair = true;
    const siggen::Capture cap = siggen::generate_nrz(c);
    siggen::write_swf((data_ / "p.swf").string(), cap.pos, cap.sample_interval_s);
    siggen::write_swf((data_ / "n.swf").string(), cap.neg, cap.sample_interval_s);
    siggen::write_text((data_ / "n.csv").string(), cap.neg, cap.sample_interval_s, ',');
    siggen::write_text((data_ / "p.csv").string(), cap.pos, cap.sample_interval_s, ',');
    siggen::write_swf((data_ / "d.swf").string(), cap.diff, cap.sample_interval_s);
    const struct {
        std::vector<std::string> args;
        const char *other, *first;
    } cases[] = {
        {{"/p", "p.swf", "/n", "n.csv"}, "n.csv", "p.swf"},
        {{"/p", "p.csv", "/n", "n.swf"}, "n.swf", "p.csv"},
        {{"/s", "d.swf", "/cs", "p.csv"}, "p.csv", "d.swf"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.other);
        fs::remove(data_ / "r.txt");
        std::vector<std::string> args = {"/nf", "/h", "1", "/t", "PCIe_5GT/TX_Jitter"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        Batch(args);
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NE(rows[0]["Pass / Fail"].find("\"" + (data_ / k.other).string() +
                                              "\" is not of the format of \"" +
                                              (data_ / k.first).string() + "\""),
                  std::string::npos)
            << rows[0]["Pass / Fail"];
    }
    // One format: read and judged.
    fs::remove(data_ / "r.txt");
    Batch({"/nf", "/t", "PCIe_5GT/TX_Jitter", "/p", "p.swf", "/n", "n.swf"});
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0]["Pass / Fail"], "Pass");
}

// ---- no figures of an earlier run --------------------------------------------------

TEST_F(RunVerdictTest, QSpaceFileNameKeepsItsDefaultWithoutTheKey) {
    WriteFile(config_ / "corvane" / "settings.ini",
              "[Software\\Orvek\\Corvane]\nTemplateIndex = 0\n");
    ASSERT_EQ(StartUp(), 0);
    EXPECT_EQ(corvane::app::Settings().gsacQSpaceFileName, "QSpaceDataCorvane.txt");
}

TEST_F(RunVerdictTest, ResultsOfAnEyeRunKeepNoSampleLocation) {
    ASSERT_EQ(StartUp(), 0);
    auto& record = corvane::app::Record();
    auto& windows = corvane::app::Windows();
    const int full = windows.panels.FullTestResultsPanel;
    record.giVelkDataValid = 1;
    record.gsVelkCompData.sCDRAdaptBlock.dSampleLocation = 42.5;
    judge_full_test();
    update_full_test_results();
    std::string text;
    ui::GetCtrlVal(full, ui_results::FUL_RESULT_SAMPLE_LOCATION, text);
    ASSERT_EQ(text, "42.5");
    record.giVelkDataValid = 0;
    judge_full_test();
    update_full_test_results();
    ui::GetCtrlVal(full, ui_results::FUL_RESULT_SAMPLE_LOCATION, text);
    EXPECT_EQ(text, "");
}

TEST_F(RunVerdictTest, TemplateChangeClearsTheEyePlots) {
    ASSERT_EQ(StartUp(), 0);
    auto& windows = corvane::app::Windows();
    const double x[2] = {0, 1};
    const double y[2] = {0, 1};
    ui::PlotXY(windows.panels.EyePanel, ui_eye::EYE_EYEGRAPH, std::span<const double>(x),
               std::span<const double>(y), ui::PlotStyle::ThinLine, ui::PointStyle::None,
               ui::LineStyle::Solid, 1, ui::kRed);
    int plots = 0;
    ui::GetNumPlots(windows.panels.EyePanel, ui_eye::EYE_EYEGRAPH, plots);
    ASSERT_GT(plots, 0);
    UpdateTemplateSettings({}, {});
    ui::GetNumPlots(windows.panels.EyePanel, ui_eye::EYE_EYEGRAPH, plots);
    EXPECT_EQ(plots, 0);
}

}  // namespace
