// HTML reports and eye images: well-formed pages checked by html5lib, their
// items against the expected table, names, escaping and failed writes.
#include <algorithm>
#include <clocale>
#include <cstdio>

#include "results_fixture.hpp"
#include "support/comma_locale.hpp"
#include "views/jitterHTMLfile.hpp"
#include "ui/WindowState.hpp"

namespace {

using namespace corvane_test;
using namespace corvane::app;
namespace ui = corvane::ui;

// Outcome of one checker run. status stays -1 when the checker cannot be started, so Check's
// expectation of 0 fails instead of reading nothing; problems holds whatever the checker wrote to
// stderr.
struct Checked {
    int status = -1;
    std::vector<std::string> items;
    std::string problems;
};

// Runs the page checker; items are the list items' texts ("\n" for <br>).
Checked CheckPages(const std::vector<std::string>& pages, const fs::path& scratch) {
    // The checker path is a string macro pasted into the literal. Each page is wrapped in single
    // quotes for the shell, and each quote inside it becomes '\'' (close, escaped quote, reopen),
    // so a page a'b is passed as 'a'\''b'.
    std::string cmd = "/usr/bin/python3 '" CORVANE_CHECK_HTML "'";
    for (const auto& p : pages) {
        std::string quoted;
        for (char c : p) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += " '" + quoted + "'";
    }
    // stderr goes to a file in the scratch folder rather than the pipe, so the items read from
    // stdout never mix with the checker's complaints.
    const fs::path err = scratch / "checker.err";
    cmd += " 2>'" + err.string() + "'";
    Checked out;
    std::FILE* f = ::popen(cmd.c_str(), "r");
    // popen failed: status -1, no items, no problems.
    if (!f) return out;
    std::string text;
    char buf[4096];
    // Reads stdout to its end in 4096-byte chunks; fread returning 0 ends the loop.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    // pclose gives the shell's wait status, which is 0 only when the checker exited with 0.
    out.status = ::pclose(f);
    for (auto& line : Lines(text)) {
        std::string item;
        for (std::size_t k = 0; k < line.size(); ++k) {
            if (line[k] == '\\' && k + 1 < line.size() && line[k + 1] == 'n') {
                item += '\n';
                ++k;
            } else {
                item += line[k];
            }
        }
        out.items.push_back(item);
    }
    // Read after pclose, when the shell has finished writing the file.
    out.problems = ReadFile(err);
    return out;
}

// Fixture for the report tests. The data file is data_/run1.bin, so a report given no folder lands
// in data_ as run1.html, and one given Folder() lands in out_. The template and rate settings feed
// the "Template File" and "Nominal Data Rate" items every page shows.
class HtmlReportTest : public ResultsViewTest {
  protected:
    void SetUp() override {
        ResultsViewTest::SetUp();
        auto& si = corvane::app::Settings().setup_info;
        data_ = root_ / "data";
        out_ = root_ / "out";
        fs::create_directories(data_);
        fs::create_directories(out_);
        si.DataFile = (data_ / "run1.bin").string();
        si.TechnologyNames = {"PCIe_2.5GT"};
        si.TemplateNames = {"TX_Eye.dat"};
        si.NominalRate = 2.5e9;
    }
    // The trailing slash is kept because the tests expect the report files to land directly inside
    // out_.
    std::string Folder() const { return out_.string() + "/"; }
    // Checks one page and requires both a zero exit and an empty stderr, then returns the items
    // for exact comparison.
    Checked Check(const std::string& page) {
        auto c = CheckPages({page}, root_);
        EXPECT_EQ(c.status, 0) << c.problems;
        EXPECT_EQ(c.problems, "");
        return c;
    }
    fs::path data_, out_;
};

// Eye road, since giVelkDataValid is 0, with a transition eye and a pattern check. The max UI of
// 415 ps is above the 410 ps limit (4.1e-10 s), which alone turns the overall result to Fail. Edge
// density 0.5 prints as 50%, and result 3 gives both the ZERO and the RATIO lines.
TEST_F(HtmlReportTest, EyeRoadWithTransitionEyeMarginsAndPattern) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    record.giVelkDataValid = 0;
    settings.setup_info.HasTransitionEye = 1;
    settings.gsVelkGenCompParams.psPatChkData = &patChk_;
    record.gsVelkCompData.dEdgeDensity = 0.5;
    record.gsVelkCompData.ePatChkResult = 3;
    record.calc_data.sEyeResults.dMaxUI = 415e-12;  // one failing item
    judge_full_test();
    update_full_test_results();
    save_graphs_to_file(Folder().c_str());
    generate_html_report(Folder().c_str());
    // A folder was passed, so the page is written to out_ and its path is stored in
    // HtmlReportFile.
    const std::string page = out_ / "run1.html";
    ASSERT_EQ(settings.setup_info.HtmlReportFile, page);
    EXPECT_TRUE(fs::exists(out_ / "run1Eye.png"));
    // The transition-eye image is written only because HasTransitionEye is 1; the composite road
    // below has no such file.
    EXPECT_TRUE(fs::exists(out_ / "run1TransitionEye.png"));
    const Checked c = Check(page);
    const std::vector<std::string> expected = {
        "Overall Corvane Result: Fail!",
        "Mean Unit Interval (ps): 400.000000\nMean Unit Interval Passes Corvane Limits!",
        "Max Unit Interval (ps): 415.000000\nMax Unit Interval Fails Corvane Limits: above the "
        "maximum of 410 ps.",
        "Min Unit Interval (ps): 395.000000\nMin Unit Interval Passes Corvane Limits!",
        "Min Time Between Crossovers (ps): 350.000000\nMin Time Between Crossovers Passes "
        "Corvane Limits!",
        "Data Rate (Gb/s): 2.500000",
        "Per Edge RMS Jitter (ps): 5.000000",
        "Mean Median to Peak Jitter: 15.000000 ps\nMean Median to Peak Jitter Passes Corvane "
        "Limits!",
        "Max Median to Peak Jitter: 20.000000 ps\nMax Median to Peak Jitter Passes Corvane Limits!",
        "Min Median to Peak Jitter: 10.000000 ps\nMin Median to Peak Jitter Passes Corvane Limits!",
        "Mean Peak to Peak Jitter: 40.000000 ps\nMean Peak to Peak Jitter Passes Corvane Limits!",
        "Max Peak to Peak Jitter: 60.000000 ps\nMax Peak to Peak Jitter Passes Corvane Limits!",
        "Minimum eye width: 340.000000 ps",
        "Min Peak to Peak Jitter: 30.000000 ps\nMin Peak to Peak Jitter Passes Corvane Limits!",
        "Pattern Edge Density: 50.000000%\nPattern Edge Density Within Corvane Limits!",
        "Pattern Did Not Pass Interval ZERO Test!\nPattern Did Not Pass Interval RATIO Test!",
        "Minimum Transition Eye Voltage: -0.500000 volts\nMinimum Transition Eye Voltage Passes "
        "Corvane Limits!",
        "Maximum Transition Eye Voltage: 0.500000 volts\nMaximum Transition Eye Voltage Passes "
        "Corvane Limits!",
        "Minimum Non Transition Eye Voltage: -0.400000 volts\nMinimum Non Transition Eye Voltage "
        "Passes Corvane Limits!",
        "Maximum Non Transition Eye Voltage: 0.400000 volts\nMaximum Non Transition Eye Voltage "
        "Passes Corvane Limits!",
        "Composite Eye Height: 0.300000",
        "Composite Eye Location: 0.500000",
        "Minimum Transition Eye Voltage Margin Above Eye: 0.100000 volts\nMinimum Transition Eye "
        "Voltage Margin Above Eye Passes Corvane Limits!",
        "Minimum Transition Eye Voltage Margin Below Eye: -0.100000 volts\nMinimum Transition Eye "
        "Voltage Margin Below Eye Passes Corvane Limits!",
        "Minimum Transition Eye Height: 0.400000 volts",
        "Minimum Non Transition Eye Voltage Margin Above Eye: 0.050000 volts\nMinimum Non "
        "Transition Eye Voltage Margin Above Eye Passes Corvane Limits!",
        "Minimum Non Transition Eye Voltage Margin Below Eye: -0.050000 volts\nMinimum Non "
        "Transition Eye Voltage Margin Below Eye Passes Corvane Limits!",
        "Minimum Non Transition Eye Height: 0.300000 volts",
        "Transition Eye Violations: 0\nTransition Eye Violations Passes Corvane Limits!",
        "Non Transition Eye Violations: 0\nNon Transition Eye Violations Passes Corvane Limits!",
        "Failing Eye Windows: 0\nFailing Eye Windows Passes Corvane Limits!",
        "Template File: PCIe_2.5GT \\ TX_Eye",
        "Nominal Data Rate (bits/sec): 2500000000.000000",
        "Target Unit Interval (s): 4e-10",
        "Minimum Allowed Recovered Unit Interval (s): 3.9e-10",
        "Maximum Allowed Recovered Unit Interval (s): 4.1e-10",
        "Minimum Time Allowed Between Crossovers (s): 3e-10",
        "Method For Normalizing Jitter: EYE_JITTER_NORM_MEDIAN (0)",
        "Clock Recovery Method: EYE_CLOCK_EDGE_TO_EDGE_AVERAGE (0)",
        "Clock Recovery Window Size (UI): 0",
        "Jitter Analysis Window Size (UI): 0",
        "Window Advance (UI): 0",
        "Interpolation Between Samples: InterpMethod = 0 (linear), PointsToInterp = 0",
        "Minimum Data For Testing (UI): 0",
        "Ambiguous UI Resolution Method: EYE_AMBIGUOUS_NONE (0)",
        "Median to Peak Jitter Limit (s): 5e-11",
        "Peak to Peak Jitter Limit (s): 1e-10",
    };
    // The comparison is exact, so order matters: a new, missing or moved item fails here.
    EXPECT_EQ(c.items, expected);
    // Raw-markup checks that the parsed items cannot see: the failing text and the verdict sit in
    // the red span, images use ./ relative sources, and a version paragraph is present.
    const std::string html = ReadFile(page);
    EXPECT_NE(html.find("<span style=\"color:#CC0033\">Max Unit Interval Fails Corvane "
                        "Limits: above the maximum of 410 ps.</span>"),
              std::string::npos);
    EXPECT_NE(html.find("<span style=\"color:#CC0033\">Fail!</span>"), std::string::npos);
    EXPECT_NE(html.find("<img src=\"./run1Eye.png\""), std::string::npos);
    EXPECT_NE(html.find("<img src=\"./run1TransitionEye.png\""), std::string::npos);
    EXPECT_NE(html.find("<p>Corvane Version: "), std::string::npos);
}

// Analysis road with a null folder, so the page goes next to the data file. Range-max voltage
// margins, DFE and extrapolated eye-height parameters come from the fixture's ehex_ and dfe_.
TEST_F(HtmlReportTest, CompositeAnalysisRoad) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    record.giVelkDataValid = 1;
    settings.gsVelkGenCompParams.eVoltageMarginType = Velk_RANGE_MAX;
    settings.gsVelkGenCompParams.psEHExParams = &ehex_;
    settings.gsVelkGenCompParams.psDFEFilterParams = &dfe_;
    // Tap value 0.02 is printed as 20.000000, and the tap bounds -0.1 and 0 as set, as the
    // expected list shows.
    dfe_.afTapMin[0] = -0.1f;
    dfe_.afDFETapValues[0] = 0.02f;
    record.gsVelkCompData.iDFEApplied = 1;
    // With iCTLEIndex 0 the page reports that CTLE did not improve the eye.
    record.gsVelkCompData.iCTLEIndex = 0;
    record.gsVelkCompData.sPatternDecode.ucDecodeEnable = 1;
    // Preset 255 is printed in hex as 0xFF; lane 3 is printed as is.
    record.gsVelkCompData.sPatternDecode.ucPreset = 255;
    record.gsVelkCompData.sPatternDecode.ucLane = 3;
    judge_full_test();
    update_full_test_results();
    save_graphs_to_file(nullptr);
    generate_html_report(nullptr);
    const std::string page = data_ / "run1.html";
    ASSERT_EQ(settings.setup_info.HtmlReportFile, page);
    EXPECT_FALSE(fs::exists(data_ / "run1TransitionEye.png"));
    const Checked c = Check(page);
    const std::vector<std::string> expected = {
        "Overall Corvane Result: Pass!",
        // The fixture's template bounds the unit interval: judged on this road too.
        "Mean Unit Interval (ps): 400.000000\nMean Unit Interval Passes Corvane Limits!",
        "Min Time Between Crossovers (ps): 350.000000",
        "Data Rate (Gb/s): 2.500000",
        "Max Peak to Peak Jitter: 60.000000 ps",
        "Total Jitter at BER of 10E-12: 50.000000 ps\nTotal Jitter at BER of 10E-12 Passes "
        "Corvane Limits!",
        "Minimum eye width: 350.000000 ps",
        "Deterministic Jitter Delta-Delta: 20.000000 ps\nDeterministic Jitter Delta-Delta Passes "
        "Corvane Limits!",
        "Random Jitter (RMS): 3.000000 ps\nRandom Jitter (RMS) Passes Corvane Limits!",
        "Minimum Transition Eye Voltage: -0.500000 volts\nMinimum Transition Eye Voltage Passes "
        "Corvane Limits!",
        "Maximum Transition Eye Voltage: 0.500000 volts\nMaximum Transition Eye Voltage Passes "
        "Corvane Limits!",
        "Composite Eye Height: 0.600000",
        "Composite Eye Location: 0.450000\nComposite Eye Height Passes Corvane Limits!",
        "Extrapolated Eye Height: 0.600000 volts\nExtrapolated Eye Height Passes Corvane Limits!",
        "Minimum Transition Eye Voltage Margin Above Eye: 0.100000 volts\nMinimum Transition Eye "
        "Voltage Margin Above Eye Passes Corvane Limits!",
        "Minimum Transition Eye Voltage Margin Below Eye: -0.100000 volts\nMinimum Transition Eye "
        "Voltage Margin Below Eye Passes Corvane Limits!",
        "Minimum Transition Eye Height: 0.400000 volts",
        "Transition Eye Violations: 0\nTransition Eye Violations Passes Corvane Limits!",
        "Template File: PCIe_2.5GT \\ TX_Eye",
        "Nominal Data Rate (bits/sec): 2500000000.000000",
        "Target Unit Interval (s): 4e-10",
        "Minimum Allowed Recovered Unit Interval (s): 3.9e-10",
        "Maximum Allowed Recovered Unit Interval (s): 4.1e-10",
        "Minimum Time Allowed Between Crossovers (s): 3e-10",
        "Minimum Data For Testing (UI): 0",
        "Ambiguous UI Resolution Method: EYE_AMBIGUOUS_NONE (0)",
        "Tj@E-12 Peak to Peak Jitter Limit (s): 1e-10",
        "Dj_dd Peak to Peak Jitter Limit (s): 4e-11",
        "Rj (RMS) Jitter Limit (s): 5e-12",
        "CTLE equalization did not improve eye parameters",
        "DFE equalization: Tap 1 = 20.000000, Tap 2 unused",
        "DFE Tap 1 bounds (V): DFEFilterTap1Min = -0.1, DFEFilterTap1Max = 0",
        "Compliance pattern preset = 0xFF",
        "Compliance pattern lane = 3",
    };
    EXPECT_EQ(c.items, expected);
}

// With CheckEyeVoltageInfo 0 every margin, composite and non-transition item must be absent from
// the list.
TEST_F(HtmlReportTest, AnalysisRoadMarginsOffNoTransitionEye) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    record.giVelkDataValid = 1;
    settings.gsApplicationSettings.CheckEyeVoltageInfo = 0;
    judge_full_test();
    update_full_test_results();
    save_graphs_to_file(Folder().c_str());
    generate_html_report(Folder().c_str());
    const Checked c = Check((out_ / "run1.html").string());
    // At least ten items are required, so the loop below cannot pass vacuously on an empty page.
    ASSERT_GE(c.items.size(), 10u);
    for (const auto& item : c.items) {
        EXPECT_EQ(item.find("Margin"), std::string::npos) << item;
        EXPECT_EQ(item.find("Composite"), std::string::npos) << item;
        EXPECT_EQ(item.find("Non Transition"), std::string::npos) << item;
    }
    // Even with those items gone, the non-transition eye heading stays in the page and the
    // transition one does not.
    const std::string html = ReadFile(out_ / "run1.html");
    EXPECT_EQ(html.find("Worst Transition Signal Eye"), std::string::npos);
    EXPECT_NE(html.find("Worst Non Transition Signal Eye"), std::string::npos);
}

// Base page. Its name gets the _base suffix, and missing measurements print as "Data not
// available" rather than as zeros.
TEST_F(HtmlReportTest, BasePageAvailabilityAndDDj) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    VelkBaseCompData base{};
    VelkDDjResult ddj{};
    ddj.fDDjPeakPeak = 12e-12f;
    base.psDDjResult = &ddj;
    // High runs 3 with low runs 0 leaves VTx without data, so that item prints "Data not
    // available".
    base.iTargetHighRuns = 3;  // low runs 0: VTx missing
    base.fTargetHighLevel = 0.5f;
    base.ulPatternRepeats = 7;
    base.dPwjTjAtBER = 30e-12;
    record.gsVelkCompData.psBaseCompData = &base;
    settings.setup_info.EIEOSRunLength = 16;
    // 50 ps Tj against a 40 ps limit fails, which makes the overall verdict Fail. Limits left at 0
    // are reported as not checked.
    settings.setup_info.MaxMeanPeakTIEAtQLimit = 40e-12;
    record.gsVelkCompData.dTjAtBER = 50e-12;  // fails
    judge_base_test();
    update_base_test_results();
    generate_base_html_report(nullptr);
    const std::string page = data_ / "run1_base.html";
    ASSERT_EQ(settings.setup_info.HtmlReportFile, page);
    const Checked c = Check(page);
    const std::vector<std::string> expected = {
        "Overall Corvane Result: Fail!",
        "EIEOS Minimum Voltage (mV): Data not available",
        "VTx (no EQ) Maximum Voltage (mV): Data not available",
        "AC Common Mode (below Nyquist) Vpp (mV): Data not available",
        "AC Common Mode (between 30KHz and 500MHz) Vpp (mV): Data not available",
        // The limit crossed, and limits left at 0 (no limit) not checked.
        "Uncorrelated TIE Tj@E-12 (ps): 50.000000\nUncorrelated TIE Tj Fails Corvane Limits: "
        "above the maximum of 40 ps.",
        "Uncorrelated TIE Dj_dd (ps): 20.000000\nUncorrelated TIE Dj_dd Is Not Checked (the "
        "template sets no limit)",
        "Uncorrelated TIE Rj (RMS) (ps): 3.000000",
        "Uncorrelated PWJ Tj@E-12 (ps): 30.000000\nUncorrelated PWJ Tj Is Not Checked (the "
        "template sets no limit)",
        "Uncorrelated PWJ Dj_dd (ps): 0.000000\nUncorrelated PWJ Dj_dd Is Not Checked (the "
        "template sets no limit)",
        "Uncorrelated PWJ Rj (RMS) (ps): 0.000000",
        "Data Dependent Jitter DDj (ps): 12.000000",
        "PS21 Ratio (dB): Data not available",
        "F/2 Jitter (ps): 0.000000",
        "Pattern Repeat Count: 7",
        "Template File: PCIe_2.5GT \\ TX_Eye",
    };
    EXPECT_EQ(c.items, expected);
    // A null base record: nothing of it judged, no dereference.
    record.gsVelkCompData.psBaseCompData = nullptr;
    judge_base_test();
    update_base_test_results();
    generate_base_html_report(nullptr);
    const Checked none = Check(page);
    ASSERT_EQ(none.items.size(), expected.size());
    EXPECT_EQ(none.items[8], "Uncorrelated PWJ Tj@E-12 (ps): Data not available");
    EXPECT_EQ(none.items[14], "Pattern Repeat Count: Data not available");
}

// LFPS page, named with the _LFPS suffix.
TEST_F(HtmlReportTest, LfpsPage) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    auto& si = settings.setup_info;
    si.TestType = kTestLfps;
    si.LfMinDiffVoltagePP = 0.8;
    si.LfMaxDiffVoltagePP = 1.2;
    // The limit is kept in microseconds while the measurement is in seconds: 0.6 us against 0.6e-6
    // s, and a value equal to its limit passes.
    si.LfMinBurst = 0.6;  // us, as shown
    auto& r = record.sLfResults;
    r.dVppMin = 0.9;
    // A zero maximum counts as not measured, so its item prints "Data not available".
    r.dVppMax = 0;             // not measured
    r.dBurstTimeMin = 0.6e-6;  // equal to its limit
    // NaN prints as "nan" and is judged a fail.
    r.dRiseTime = std::numeric_limits<double>::quiet_NaN();
    judge_results();
    // Set after judge_results so it replaces that verdict. A value that is neither pass nor fail
    // shows as INCOMPLETE, still in the red span.
    record.lf_verdict.iOverallResult = 2;         // neither a pass nor a fail
    generate_lfps_html_report(Folder().c_str());  // the driver passes none; any folder works
    const std::string page = out_ / "run1_LFPS.html";
    ASSERT_EQ(si.HtmlReportFile, page);
    const Checked c = Check(page);
    // The LFPS page has 15 items.
    ASSERT_EQ(c.items.size(), 15u);
    EXPECT_EQ(c.items[0], "Overall Corvane Result: INCOMPLETE!");
    EXPECT_EQ(c.items[1],
              "Peak-Peak Minimum Voltage (V): 0.900000\nPeak-Peak Min Voltage Passes "
              "Corvane Limits!");
    EXPECT_EQ(c.items[2], "Peak-Peak Maximum Voltage (V): Data not available");
    EXPECT_EQ(c.items[6],
              "Minimum Burst Time (us): 0.600000\nMin Burst Time Passes Corvane "
              "Limits!");
    EXPECT_EQ(c.items[12], "Rise Time (ps): nan\nRise Time Fails Corvane Limits!");
    EXPECT_EQ(c.items[14], "Template File: PCIe_2.5GT \\ TX_Eye");
    EXPECT_NE(ReadFile(page).find("<span style=\"color:#CC0033\">INCOMPLETE!</span>"),
              std::string::npos);
}

// Each case is a data path, whether a folder is passed, and the expected page, image and img src.
// A path with no extension keeps its whole name, and a dot in a folder name (run.v2) is not taken
// as an extension.
TEST_F(HtmlReportTest, NamesEscapingAndSources) {
    auto& si = corvane::app::Settings().setup_info;
    struct Case {
        std::string data;  // relative to root_
        bool folder;       // the /d folder out/
        std::string page, png, src;
    };
    // In the last case the file names keep the raw bytes, but the src percent-encodes them: '<'
    // becomes %3C, a space %20, a tab %09, byte 0xFF %FF. '.' is left as is.
    const Case cases[] = {
        {"data/run1.bin", false, "data/run1.html", "data/run1Eye.png", "./run1Eye.png"},
        {"data/run1.bin", true, "out/run1.html", "out/run1Eye.png", "./run1Eye.png"},
        {"data/run1", false, "data/run1.html", "data/run1Eye.png", "./run1Eye.png"},
        {"run.v2/capture", false, "run.v2/capture.html", "run.v2/captureEye.png",
         "./captureEye.png"},
        {"data/a<b&c\"d'e#f?g%h:i j\tk\xff.bin", true, "out/a<b&c\"d'e#f?g%h:i j\tk\xff.html",
         "out/a<b&c\"d'e#f?g%h:i j\tk\xff"
         "Eye.png",
         "./a%3Cb%26c%22d%27e%23f%3Fg%25h%3Ai%20j%09k%FFEye.png"},
    };
    for (const Case& c : cases) {
        fs::create_directories((root_ / c.data).parent_path());
        si.DataFile = (root_ / c.data).string();
        // Markup characters in the technology name must come back unchanged from the parser, which
        // is only possible if the page escapes them. "x.y.dat" loses only its last extension.
        si.TechnologyNames = {"T<&>"};
        si.TemplateNames = {"x.y.dat"};
        corvane::app::Record().giVelkDataValid = 0;
        judge_full_test();
        update_full_test_results();
        // An empty string acts as no folder, like the nullptr passed elsewhere.
        const std::string folder = c.folder ? Folder() : std::string();
        save_graphs_to_file(folder.c_str());
        generate_html_report(folder.c_str());
        EXPECT_EQ(si.HtmlReportFile, (root_ / c.page).string()) << c.data;
        EXPECT_EQ(si.EyeImageFile, (root_ / c.png).string()) << c.data;
        EXPECT_EQ(HtmlImageSrc(si.EyeImageFile), c.src) << c.data;
        const std::string html = ReadFile(root_ / c.page);
        EXPECT_NE(html.find("<img src=\"" + c.src + "\""), std::string::npos) << c.data;
        const Checked checked = Check(si.HtmlReportFile);
        // The parsed page reads the names as they are, markup characters included.
        EXPECT_NE(
            std::find(checked.items.begin(), checked.items.end(), "Template File: T<&> \\ x.y"),
            checked.items.end());
    }
    // The escaped heading carries the path without its extension.
    const std::string html = ReadFile(si.HtmlReportFile);
    EXPECT_NE(html.find("a&lt;b&amp;c&quot;d&#39;e#f?g%h:i j\tk\xEF\xBF\xBD</h1>"),
              std::string::npos);
    EXPECT_NE(html.find("Template File: T&lt;&amp;&gt; \\ x.y</li>"), std::string::npos);
}

// HtmlText escapes the five markup characters and keeps tab. Other control bytes such as 0x01 and
// 0x7f become U+FFFD. Invalid UTF-8 gets one replacement per byte, so an overlong pair gives two
// and a surrogate triple gives three, while a well-formed C1 control gives a single replacement.
TEST(HtmlText, EscapesAndReplaces) {
    EXPECT_EQ(HtmlText("a&<>\"'b"), "a&amp;&lt;&gt;&quot;&#39;b");
    EXPECT_EQ(HtmlText("t\tx\x01y\x7f"), "t\tx\xEF\xBF\xBDy\xEF\xBF\xBD");
    EXPECT_EQ(HtmlText("\xC3\xA9\xE2\x82\xAC"), "\xC3\xA9\xE2\x82\xAC");          // kept
    EXPECT_EQ(HtmlText("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
    EXPECT_EQ(HtmlText("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(HtmlText("\xC2\x85"), "\xEF\xBF\xBD");                              // C1 control
    EXPECT_EQ(HtmlText("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // truncated
    // A dot that is only in a folder name is not cut.
    EXPECT_EQ(CutExtension("/data/run.v2/capture"), "/data/run.v2/capture");
    EXPECT_EQ(CutExtension("/data/run1.bin"), "/data/run1");
    EXPECT_EQ(CutExtension("x.y.dat"), "x.y");
}

// For PWM and SSC tests neither the page nor the eye image is written, and HtmlReportFile stays
// empty.
TEST_F(HtmlReportTest, TypesThreeAndFourWriteNothing) {
    auto& si = corvane::app::Settings().setup_info;
    for (int type : {kTestPwm, kTestSsc}) {
        si.TestType = type;
        si.HtmlReportFile.clear();
        save_graphs_to_file(nullptr);
        generate_html_report(nullptr);
        EXPECT_TRUE(si.HtmlReportFile.empty());
        EXPECT_FALSE(fs::exists(data_ / "run1.html"));
        EXPECT_FALSE(fs::exists(data_ / "run1Eye.png"));
    }
}

// Under a decimal-comma locale the report still prints the decimal point; the test is skipped when
// no such locale exists.
TEST_F(HtmlReportTest, DecimalCommaLocaleKeepsThePoint) {
    CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale";
    corvane::app::Record().giVelkDataValid = 0;
    judge_full_test();
    update_full_test_results();
    generate_html_report(nullptr);
    EXPECT_NE(ReadFile(data_ / "run1.html").find("Composite Eye Location: 0.500000"),
              std::string::npos);
}

// A folder that does not exist makes both writes fail. Each failure says on stderr what could not
// be written and why, and both stored names are left empty.
TEST_F(HtmlReportTest, FailedWritesSayWhyAndLeaveNoName) {
    auto& si = corvane::app::Settings().setup_info;
    corvane::app::Record().giVelkDataValid = 0;
    judge_full_test();
    update_full_test_results();
    const std::string folder = (root_ / "missing").string() + "/";
    ::testing::internal::CaptureStderr();
    save_graphs_to_file(folder.c_str());
    generate_html_report(folder.c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(si.HtmlReportFile.empty());
    EXPECT_TRUE(si.EyeImageFile.empty());
    EXPECT_NE(err.find("Could not write \"" + folder + "run1Eye.png\": "), std::string::npos)
        << err;
    // The HTML failure includes the system's error text and ends with a period.
    EXPECT_NE(err.find("Could not write \"" + folder + "run1.html\": No such file or directory."),
              std::string::npos)
        << err;
    // The graph keeps its size after the image.
    int w = 0, h = 0;
    // Control 1 of the eye panel must be back at 520 by 360 after the image attempt, even though
    // the write failed.
    ui::GetCtrlAttribute(corvane::app::Windows().panels.EyePanel, 1, ui::Attr::Width, w);
    ui::GetCtrlAttribute(corvane::app::Windows().panels.EyePanel, 1, ui::Attr::Height, h);
    EXPECT_EQ(w, 520);
    EXPECT_EQ(h, 360);
}

}  // namespace
