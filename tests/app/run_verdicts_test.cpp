// What a run says about itself: no verdict without the template's channel,
// every row in the run's own report (none in the preset results file), lists
// read in double and checked, template values the reader changed named in the
// log, the messages a failing run gives, no figure of an earlier run left
// on a display, and verdicts that hold against the generator's truth.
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
#include "siggen/siggen.hpp"
#include "ui/LF_Results.hpp"
#include "ui/eye.hpp"
#include "ui/jitterMain.hpp"
#include "ui/results.hpp"
#include "views/results.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;
namespace fw = filewriters;

// 5 Gb/s at 8 samples a UI, 1 ps RJ: the shipped jitter template passes it.
siggen::NrzConfig Nominal5G() { return NominalNrz(200e-12); }

// A through channel: the same signal out as in.
std::string ThroughChannel() {
    std::vector<fw::TouchstonePoint> pts;
    for (int k = 0; k <= 40; ++k) {
        fw::TouchstonePoint p;
        p.f_hz = 0.5e9 * k;
        p.s[1] = p.s[4] = p.s[11] = p.s[14] = 1.0;  // S12, S21, S34, S43
        pts.push_back(p);
    }
    return fw::Touchstone(pts);
}

// The analysis library keeps working state after a first analysis, and the
// preset tables live to the end: the handle counts are the road tests' to check.
class RunVerdictTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        CopyShippedTemplates();
        data_ = root_ / "data";
        fs::create_directories(data_);
    }
    void Capture(const std::string& name, const siggen::NrzConfig& c = Nominal5G()) {
        const siggen::Capture cap = siggen::generate_nrz(c);
        siggen::write_swf((data_ / name).string(), cap.diff, cap.sample_interval_s);
    }
    // The shipped jitter template with extra keys in a technology of its own.
    void Template(const std::string& name, const std::string& extra) {
        AddTemplate("Custom", name + ".dat",
                    ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "PCIe_5GT" / "TX_Jitter.dat") +
                        "\n" + extra);
    }
    int Batch(std::vector<std::string> args) {
        std::vector<std::string> all = {"/SM", "/f", "/d", data_.string(), "/o", "r.txt"};
        all.insert(all.end(), args.begin(), args.end());
        ui::ResetRunTime();
        return Run(all);
    }
    void TearDown() override {
        PresetFreeTables();
        ReleaseLibraryBlocks();
        AppTest::TearDown();
    }
    std::vector<Row> Rows() const { return ReportRows(data_ / "r.txt"); }
    std::string Log() const { return ReadFile(data_ / std::string(kErrorLogName)); }
    std::string Page(const std::string& stem = "cap") const {
        return ReadFile(data_ / (stem + ".html"));
    }
    fs::path data_;
};

constexpr std::string_view kPagePass = "Overall Corvane Result: <span style=\"color:";

bool PageSaysPass(const std::string& page) {
    const auto at = page.find(kPagePass);
    return at != std::string::npos &&
           page.find(">Pass!<", at) == page.find('>', at + kPagePass.size());
}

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
    EXPECT_EQ(State().gpsSparamData, nullptr);

    // The plain stem after the interval's name (chan_20G.s4p) is missing.
    WriteFile(program_ / "chan.s4p", ThroughChannel());
    fs::remove(data_ / "r.txt");
    ASSERT_EQ(Batch({"/t", "Custom/Chan", "/s", "cap.swf"}), 0);
    rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["Pass / Fail"], "Pass");
    EXPECT_TRUE(PageSaysPass(Page())) << Page();
    EXPECT_NE(State().gsVelkGenCompParams.psSparamData, nullptr);
}

// With a waveform loaded the template read takes the channel; one that cannot
// be read fails the template and leaves no earlier channel in use.
TEST_F(RunVerdictTest, TemplateReadWithAWaveformReplacesOrDropsTheChannel) {
    Capture("cap.swf");
    WriteFile(program_ / "good.s4p", ThroughChannel());
    Template("Good", "[VelkSeparation]\nDoSParmEmbed = 1\nSParamFile = good.s4p\n");
    Template("Gone", "[VelkSeparation]\nDoSParmEmbed = 1\nSParamFile = gone.s4p\n");
    ASSERT_EQ(StartUp(), 0);
    auto& s = State();
    ReadBack capture(data_ / "cap.swf");
    ASSERT_FALSE(VELK_STATUS_IS_ERROR(capture.status));
    s.gpWaveformData = capture.w;  // released by the ReadBack
    s.sLimits.TemplatePath = (program_ / "templates/Custom/Good.dat").string();
    EXPECT_EQ(get_limits_and_settings(s.sLimits, s.sTransitionLimits, s.setup_info), 0);
    EXPECT_NE(s.gpsSparamData, nullptr);
    s.sLimits.TemplatePath = (program_ / "templates/Custom/Gone.dat").string();
    EXPECT_LT(get_limits_and_settings(s.sLimits, s.sTransitionLimits, s.setup_info), 0);
    EXPECT_EQ(s.gpsSparamData, nullptr);
    EXPECT_NE(s.VelkStatusMsgReturnBuffer.find("gone.s4p"), std::string::npos);
    s.gpWaveformData = nullptr;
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
    auto& s = State();
    const int main = s.panels.MainPanel;
    const auto pick = [&](int index) {
        ui::SetCtrlIndex(main, MAIN_TEMPLATE, index);
        ui::SimulateEvent(main, MAIN_TEMPLATE, ui::Event::ValueChanged);
    };
    ui::SimulateCommit(main, MAIN_UI_MAIN_DATA_TYPE, 2);
    ui::ScriptFileSelect((data_ / "cap.swf").string());
    ui::SimulateCommit(main, MAIN_BROWSE_DATA);
    ui::SimulateCommit(main, MAIN_LOAD_DATA);
    pick(1);
    ASSERT_EQ(s.sLimits.TemplatePath, "templates/Custom/Good.dat");
    ui::SimulateCommit(main, MAIN_TEST);
    ASSERT_NE(s.gsVelkCompData.dTjAtBER, 0.0) << s.VelkStatusMsgReturnBuffer;
    ASSERT_NE(s.gpsSparamData, nullptr);

    pick(0);
    s.gsVelkCompData.dTjAtBER = -1;  // a run would replace it
    ui::SimulateCommit(main, MAIN_TEST);
    EXPECT_EQ(s.gsVelkCompData.dTjAtBER, -1.0);
    EXPECT_EQ(s.gpsSparamData, nullptr);
    EXPECT_NE(ReadFile(data_ / std::string(kErrorLogName)).find("gone.s4p"), std::string::npos);
}

// ---- rows in the run's own report ------------------------------------------------

TEST_F(RunVerdictTest, CommandLineRowsGoIntoTheRunsOwnReport) {
    Capture("cap.swf");
    ASSERT_EQ(Batch({"/x", "/t", "PCIe_5GT/TX_Jitter", "/s", "cap.swf"}), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u) << ReadFile(data_ / "r.txt");
    EXPECT_TRUE(rows[0]["Pass / Fail"].starts_with("Unknown command-line option \"/x\"."));
    EXPECT_EQ(rows[1]["Pass / Fail"], "Pass");
    EXPECT_FALSE(fs::exists(program_ / "r.txt"));
    // The log line stays in the program's folder.
    EXPECT_NE(ReadFile(program_ / std::string(kErrorLogName)).find("/x"), std::string::npos);

    // A program folder that cannot be written: the run's report was written, exit 0.
    fs::remove(data_ / "r.txt");
    fs::remove(program_ / std::string(kErrorLogName));
    fs::permissions(program_, fs::perms::owner_write, fs::perm_options::remove);
    const int code = Batch({"/x", "/t", "PCIe_5GT/TX_Jitter", "/s", "cap.swf"});
    fs::permissions(program_, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(code, 0);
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
    auto& s = State();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        // The key alone, in a [common] with the CTLE on for the filter counts.
        const fs::path file = program_ / "templates" / "Custom" / "T.dat";
        WriteFile(file, std::string("[common]\nDoCTLEFilter = 1\n") + c.extra);
        fs::remove(program_ / std::string(kErrorLogName));
        s.setup_info.DataFile.clear();
        s.sLimits.TemplatePath = file.string();
        get_limits_and_settings(s.sLimits, s.sTransitionLimits, s.setup_info);
        const std::string log = ReadFile(program_ / std::string(kErrorLogName));
        EXPECT_NE(log.find("Template file \"" + file.string() + "\": " + c.logged),
                  std::string::npos)
            << log;
    }
    // Clamped, never wrapped; stored templates keep their defaults.
    EXPECT_EQ(s.setup_info.CompliancePatternPacketCount, 0u);
    WriteFile(program_ / "templates/Custom/T.dat",
              "[common]\nClockWindowAdvanceUI = -100\nTargetUnitInterval = 0.4ns\n");
    get_limits_and_settings(s.sLimits, s.sTransitionLimits, s.setup_info);
    EXPECT_EQ(s.setup_info.ClockWindowAdvanceUI, 1);
    EXPECT_EQ(s.setup_info.TargetUnitInterval, 1.25e-10);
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
         "TargetQValue = 7.03 is not below 0", true},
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
        ASSERT_EQ(Batch({"/t", "Custom/T", "/s", c.capture}), 0);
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
    ASSERT_EQ(Batch({"/t", "Custom/T", "/s", "cap.swf"}), 0);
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

// ---- no figures of an earlier run --------------------------------------------------

TEST_F(RunVerdictTest, QSpaceFileNameKeepsItsDefaultWithoutTheKey) {
    WriteFile(config_ / "corvane" / "settings.ini",
              "[Software\\Orvek\\Corvane]\nTemplateIndex = 0\n");
    ASSERT_EQ(StartUp(), 0);
    EXPECT_EQ(State().gsacQSpaceFileName, "QSpaceDataCorvane.txt");
}

TEST_F(RunVerdictTest, ResultsOfAnEyeRunKeepNoSampleLocation) {
    ASSERT_EQ(StartUp(), 0);
    auto& s = State();
    const int full = s.panels.FullTestResultsPanel;
    s.giVelkDataValid = 1;
    s.gsVelkCompData.sCDRAdaptBlock.dSampleLocation = 42.5;
    judge_full_test();
    update_full_test_results();
    std::string text;
    ui::GetCtrlVal(full, ui_results::FUL_RESULT_SAMPLE_LOCATION, text);
    ASSERT_EQ(text, "42.5");
    s.giVelkDataValid = 0;
    judge_full_test();
    update_full_test_results();
    ui::GetCtrlVal(full, ui_results::FUL_RESULT_SAMPLE_LOCATION, text);
    EXPECT_EQ(text, "");
}

TEST_F(RunVerdictTest, TemplateChangeClearsTheEyePlots) {
    ASSERT_EQ(StartUp(), 0);
    auto& s = State();
    const double x[2] = {0, 1};
    const double y[2] = {0, 1};
    ui::PlotXY(s.panels.EyePanel, ui_eye::EYE_EYEGRAPH, std::span<const double>(x),
               std::span<const double>(y), ui::PlotStyle::ThinLine, ui::PointStyle::None,
               ui::LineStyle::Solid, 1, ui::kRed);
    int plots = 0;
    ui::GetNumPlots(s.panels.EyePanel, ui_eye::EYE_EYEGRAPH, plots);
    ASSERT_GT(plots, 0);
    UpdateTemplateSettings({}, {});
    ui::GetNumPlots(s.panels.EyePanel, ui_eye::EYE_EYEGRAPH, plots);
    EXPECT_EQ(plots, 0);
}

// ---- verdicts a user can trust ------------------------------------------------------
// The SSC peak is a frequency deviation against the truth, a maximum limit
// passes a measured Dj below 0, a level fit with no noise to fit gives no
// extrapolated eye height, and a low-frequency test without its common-mode
// waveform is incomplete, not failed; the row, the page and the panel agree.

class JudgedVerdictTest : public RunVerdictTest {
  protected:
    // One run into a fresh report; its only row.
    Row RunOnce(std::vector<std::string> args) {
        fs::remove(data_ / "r.txt");
        EXPECT_EQ(Batch(std::move(args)), 0);
        const auto rows = Rows();
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? Row{} : rows[0];
    }
    static std::vector<std::string> With(const std::string& templ, std::vector<std::string> files) {
        files.insert(files.begin(), {"/t", templ});
        return files;
    }
    // A shipped template with one line replaced, in a technology of its own.
    void Variant(const std::string& name, const std::string& shipped, const std::string& line,
                 const std::string& replacement) {
        std::string text = ReadFile(fs::path(CORVANE_APP_TEMPLATES) / shipped);
        const auto at = text.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        text.replace(at, line.size(), replacement);
        AddTemplate("Custom", name + ".dat", text);
    }
};

// The frequency deviations from the nominal rate at the fastest and the
// slowest bit of a clock pattern, from the truth's edges (ppm).
struct Deviation {
    double peak, trough;
};
Deviation TruthDeviation(const siggen::Truth& t) {
    double shortest = INFINITY, longest = 0;
    for (std::size_t k = 0; k + 1 < t.edge_times_s.size(); ++k) {
        const double period = t.edge_times_s[k + 1] - t.edge_times_s[k];
        shortest = std::min(shortest, period);
        longest = std::max(longest, period);
    }
    return {(t.ui_s / shortest - 1) * 1e6, (t.ui_s / longest - 1) * 1e6};
}

TEST_F(JudgedVerdictTest, SscPeakIsAFrequencyDeviationLikeTheTrough) {
    // 5 Gb/s clock pattern, triangular down-spread at 31.5 kHz over three
    // periods, the whole profile moved by a frequency offset. The template's
    // peak windows are -300..300 and -2300..1700 ppm, its trough window
    // -5300..-3700 ppm.
    struct Case {
        double offset_ppm, spread_ppm;
        const char* verdict;
        bool peaks;
    };
    const Case cases[] = {
        {-1900, 2000, "Pass", true},  // peak -1900 in the second window
        {-200, 5000, "Pass", true},  {0, 5000, "Pass", true},
        {200, 5000, "Pass", true},   {1900, 5700, "Fail", false},  // peak +1900 above both windows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset_ppm);
        siggen::NrzConfig n;
        n.ui_s = 200e-12;
        n.sample_interval_s = 20e-12;
        n.bits = 476190;
        n.pattern.kind = siggen::PatternKind::clock;
        n.swing_v = 0.8;
        n.edge.rise_2080_s = 50e-12;
        n.jitter.ssc_shape = siggen::SscShape::triangular;
        n.jitter.ssc_freq_hz = 31.5e3;
        n.jitter.ssc_ppm = c.spread_ppm;
        n.jitter.freq_offset_ppm = c.offset_ppm;
        const siggen::Capture cap = siggen::generate_nrz(n);
        siggen::write_swf((data_ / "ssc.swf").string(), cap.diff, cap.sample_interval_s);
        const Deviation truth = TruthDeviation(cap.truth);
        const Row r = RunOnce({"/t", "USB3/SSC", "/s", "ssc.swf"});
        // Within the 100 ppm the profile's low-pass takes off the triangle's corners.
        EXPECT_NEAR(r.Num("SSC Frequency Deviation Max Peak (ppm)"), truth.peak, 100);
        EXPECT_NEAR(r.Num("SSC Frequency Deviation Min Peak (ppm)"), truth.peak, 100);
        EXPECT_NEAR(r.Num("SSC Frequency Deviation Min Trough (ppm)"), truth.trough, 100);
        EXPECT_NEAR(r.Num("SSC Frequency Deviation Max Trough (ppm)"), truth.trough, 100);
        EXPECT_EQ(r["Pass / Fail"], c.verdict);
        // A failing capture fails on the peak windows alone.
        const SscVerdict& v = State().ssc_verdict;
        EXPECT_EQ(v.bPeaks, c.peaks);
        EXPECT_TRUE(v.bRate && v.bTroughs && v.bDfDt);
    }
}

// ---- Dj below 0 -------------------------------------------------------------------

TEST_F(JudgedVerdictTest, DjBelowZeroIsWithinItsMaximum) {
    // The Gen3 compliance pattern with 1 ps of RJ and nothing else: the
    // dual-Dirac fit of a nearly Gaussian record puts Dj a little below 0.
    for (const std::uint64_t seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        siggen::PresetRunSpec spec;
        siggen::NrzConfig c = siggen::preset_config(siggen::PresetSet::gen3, 4, spec);
        c.edge.rise_2080_s = 3 * c.sample_interval_s;
        c.jitter.rj_rms_s = 1e-12;
        c.seed = seed;
        const Row r = RunOnce(With("PCIe_8GT/Base", Differential(data_, c)));
        const double tieDj = r.Num("Uncorrelated TIE Dj_dd"),
                     pwjDj = r.Num("Uncorrelated PWJ Dj_dd");
        EXPECT_LT(std::min(tieDj, pwjDj), 0);  // the case this test is about
        // Shown as measured, and every limit passes.
        EXPECT_NEAR(tieDj, State().gsVelkCompData.dDjDeltaDelta * 1e12, 1e-9);
        EXPECT_EQ(r["Pass / Fail"], "Pass");
        for (int k = 0; k < 11; ++k) EXPECT_EQ(State().base_test_results_data[k], 1) << k;
        const std::string page = Page("cap_base");
        EXPECT_NE(page.find("Uncorrelated PWJ Dj_dd Passes Corvane Limits!"), std::string::npos);
        EXPECT_NE(page.find("Uncorrelated TIE Dj_dd Passes Corvane Limits!"), std::string::npos);
    }

    // The full road with a Dj limit, on its own nominal capture.
    Variant("CtleDfeDj", "PCIe_8GT/TX_CTLE_DFE.dat", "VelkMaxDj_dd = 0", "VelkMaxDj_dd = 1e-11");
    siggen::NrzConfig c;
    c.ui_s = 125e-12;
    c.sample_interval_s = 125e-12 / 8;
    c.bits = 6000;
    c.swing_v = 0.8;
    c.edge.rise_2080_s = 125e-12 / 4;
    c.jitter.rj_rms_s = 0.5e-12;
    c.pattern.kind = siggen::PatternKind::prbs15;
    c.channel_pole1_hz = 3e9;
    const Row r = RunOnce(With("Custom/CtleDfeDj", Differential(data_, c)));
    const double dj = State().gsVelkCompData.dDjDeltaDelta;
    EXPECT_LT(dj, 0);
    EXPECT_EQ(r["Pass / Fail"], "Pass");
    EXPECT_NEAR(r.Num("Dj_dd"), dj * 1e12, 1e-9);
    double shown = 0;
    ui::GetCtrlVal(State().panels.FullTestResultsPanel, ui_results::FUL_RESULT_DJ_DELTA_DELTA,
                   shown);
    EXPECT_NEAR(shown, dj * 1e12, 1e-9);
    EXPECT_NE(Page("cap").find("Deterministic Jitter Delta-Delta Passes Corvane Limits!"),
              std::string::npos);
}

// ---- the extrapolated eye height --------------------------------------------------------

TEST_F(JudgedVerdictTest, LevelsWithoutNoiseGiveNoExtrapolatedEyeHeight) {
    // The 5 GT/s jitter template with range-max margins and the extrapolation,
    // on a compliance pattern at preset 7, lane 3, with smooth 30 ps edges.
    Variant("EHEx", "PCIe_5GT/TX_Jitter.dat", "EyeVoltageMarginType = 0",
            "EyeVoltageMarginType = 1\nDoEHEx = 1");
    siggen::NrzConfig c = NominalNrz(200e-12);
    c.pattern.kind = siggen::PatternKind::compliance;
    c.pattern.preset = 7;
    c.pattern.lane = 3;
    c.eq = siggen::tx_eq_from_preset(7);
    c.edge.shape = siggen::EdgeShape::smooth;
    c.edge.rise_2080_s = 30e-12;
    c.jitter.rj_rms_s = 0;
    const char* cells[] = {"Extrapolated Eye Height", "Extrapolated Random Noise (Ones (RMS))",
                           "Extrapolated Random Noise (Zeros (RMS))", "Ex EH R Sqr Adj"};

    const Row quiet = RunOnce(With("Custom/EHEx", Differential(data_, c)));
    for (const char* cell : cells) EXPECT_EQ(quiet[cell], "not measured") << cell;
    EXPECT_NE(Log().find("Extrapolated eye height not measured: "), std::string::npos) << Log();
    EXPECT_NE(Page("cap").find("Extrapolated Eye Height: not measured ("), std::string::npos);
    const int ehx = State().panels.FullTestEHExtPanel;
    std::string label;
    ui::GetCtrlAttribute(ehx, ui_results::EH_EXT_EX_EYE_HEIGHT, ui::Attr::LabelText, label);
    EXPECT_EQ(label, "Eye Height (mV): not measured");
    double rn = -1;
    ui::GetCtrlVal(ehx, ui_results::EH_EXT_ONE_RN, rn);
    EXPECT_EQ(rn, 0.0);

    // 5 mV of noise: a figure, inside the noise-free eye of the truth, from
    // noise a few millivolts wide.
    c.noise_rms_v = 5e-3;
    const siggen::Capture cap = siggen::generate_nrz(c);
    const Row noisy = RunOnce(With("Custom/EHEx", Differential(data_, c)));
    const double eh = noisy.Num("Extrapolated Eye Height");
    EXPECT_GT(eh, 0);
    EXPECT_LT(eh, cap.truth.eye_height_v);
    for (const char* cell : {cells[1], cells[2]}) {
        EXPECT_GT(noisy.Num(cell), 0) << cell;
        EXPECT_LT(noisy.Num(cell), 4 * c.noise_rms_v) << cell;
    }
    label.clear();
    ui::GetCtrlAttribute(State().panels.FullTestEHExtPanel, ui_results::EH_EXT_EX_EYE_HEIGHT,
                         ui::Attr::LabelText, label);
    EXPECT_EQ(label, "Eye Height (mV)");
}

// ---- low frequency without a common-mode waveform ---------------------------------------

TEST_F(JudgedVerdictTest, LfpsWithoutCommonModeIsIncompleteEverywhere) {
    siggen::LfpsConfig c;
    c.bursts = 5;
    c.period_s = 50e-9;
    c.high_v = 0.5;
    c.low_v = -0.5;
    const siggen::Capture cap = siggen::generate_lfps(c);
    siggen::write_swf((data_ / "lfps.swf").string(), cap.diff, cap.sample_interval_s);
    const Row r = RunOnce({"/t", "USB3/LFPS", "/s", "lfps.swf"});
    // Every judged limit passes; the row, the page and the panel agree.
    for (const LfJudgement& j : State().lf_verdict.items) {
        if (j.bCounted) {
            EXPECT_TRUE(j.bPass);
        }
    }
    EXPECT_EQ(r["Pass / Fail"], "Incomplete");
    EXPECT_NE(Page("lfps_LFPS").find(">INCOMPLETE!<"), std::string::npos);
    std::string word;
    ui::GetCtrlVal(State().panels.LowFrequencyResultsPanel, ui_lf::LF_RESULTS_FULL_TEST_PASS_FAIL,
                   word);
    EXPECT_EQ(word, "Common Mode Not Tested !");
}

}  // namespace
