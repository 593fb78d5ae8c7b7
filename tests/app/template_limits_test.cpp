// Template limits and capture rates as the user meets them in the row, the
// page and the log: a maximum below 0 is no limit on every road and is
// logged; a value that does not convert refuses the run (a comment after a
// blank is no part of a value); repeated and unread keys are logged; a Q
// value that is no compliance target is refused; a capture at another rate is
// refused naming its rate; a page line that is not checked says so and a
// failing one names the limit it crossed; two captures of one stem keep
// their own pages.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "GenerateReport.hpp"
#include "Verdict.hpp"
#include "jitterTemplatefile.hpp"
#include "road_fixture.hpp"
#include "run_verdict_fixture.hpp"
#include "siggen/siggen.hpp"
#include "state.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;

class TemplateLimitTest : public RunVerdictTest {
  protected:
    // Runs the template text on a capture into a fresh report and log.
    std::vector<Row> RunText(const std::string& text, const std::string& capture) {
        AddTemplate("Custom", "T.dat", text);
        fs::remove(data_ / "r.txt");
        fs::remove(data_ / std::string(kErrorLogName));
        const int code = Batch({"/t", "Custom/T", "/s", capture});
        const std::vector<Row> rows = Rows();
        // A template the run refuses when it reads it refuses a silent line
        // (exit 3); a judged capture's line ran as written.
        bool judged = false;
        for (const Row& r : rows)
            judged |= r["Pass / Fail"] == "Pass" || r["Pass / Fail"] == "Fail";
        EXPECT_TRUE(code == 0 || (code == 3 && !judged)) << code;
        return rows;
    }
    void Lfps(const std::string& name) {
        siggen::LfpsConfig c;
        c.bursts = 5;
        c.high_v = 0.5;
        c.low_v = -0.5;
        const siggen::Capture cap = siggen::generate_lfps(c);
        siggen::write_swf((data_ / name).string(), cap.diff, cap.sample_interval_s);
    }
};

// 8 GT/s compliance pattern without de-emphasis: the base road's capture.
siggen::NrzConfig Base8G(double swing) {
    siggen::NrzConfig n = NominalNrz(125e-12);
    n.pattern.kind = siggen::PatternKind::compliance;
    n.bits = 8000;  // ten repeats of the 780-UI pattern, the least the base test takes
    n.eq = siggen::tx_eq_from_db(0, 0);
    n.swing_v = swing;
    return n;
}

// 5 Gb/s with more random jitter: Tj at 1e-12 about 14 x rj.
siggen::NrzConfig Jittery5G(double rj) {
    siggen::NrzConfig n = Nominal5G();
    n.jitter.rj_rms_s = rj;
    return n;
}

// ---- maxima below 0 -----------------------------------------------------------------

TEST_F(TemplateLimitTest, MaximumBelowZeroIsNoLimitOnEveryRoadAndIsLogged) {
    Capture("base.swf", Base8G(1.0));
    Capture("eye.swf", NominalNrz(400e-12));
    Capture("cap.swf");
    Lfps("lfps.swf");
    struct Case {
        const char *shipped, *section, *key, *value, *capture, *page, *line;
    } const cases[] = {
        {"PCIe_8GT/Base.dat", "common", "MaxMeanPeakTIEAtQLimit", "-3.125e-11", "base.swf",
         "base_base", "Uncorrelated TIE Tj Is Not Checked"},
        {"PCIe_8GT/Base.dat", "common", "DjDeltaDeltaTIELimit", "-1.2e-11", "base.swf", "base_base",
         "Uncorrelated TIE Dj_dd Is Not Checked"},
        {"PCIe_2.5GT/TX_Eye.dat", "TransitionTemplate", "MedianPeakJitterLimit", "-5e-12",
         "eye.swf", "eye", "Max Median to Peak Jitter Is Not Checked"},
        {"PCIe_5GT/TX_Jitter.dat", "common", "VelkMaxRjRMS", "-1e-13", "cap.swf", "cap",
         "Random Jitter (RMS) Is Not Checked"},
        {"USB3/LFPS.dat", "common", "LfMaxRiseFall", "-4e-09", "lfps.swf", "lfps_LFPS",
         "Rise Time Is Not Checked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const auto rows = RunText(Keyed(c.shipped, c.section, c.key, c.value).first, c.capture);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NE(
            Log().find(std::string(c.key) + " = " + c.value + " is below 0: the check is off."),
            std::string::npos)
            << Log();
        EXPECT_NE(Page(c.page).find(c.line), std::string::npos) << Page(c.page);
    }
    // The eye library counted no window against the negative limit: the
    // nominal capture passes, as with the shipped template.
    RunText(Keyed("PCIe_2.5GT/TX_Eye.dat", "TransitionTemplate", "MedianPeakJitterLimit", "-5e-12")
                .first,
            "eye.swf");
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0]["Pass / Fail"], "Pass");
}

// The SSC profile's rate and df/dt are magnitudes: maxima below 0 are no
// limit; its frequency deviations are signed and judged as written.
TEST_F(TemplateLimitTest, SscMaximaBelowZeroAreNoLimitAndAreLogged) {
    ASSERT_EQ(StartUp(), 0);
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    settings.setup_info.DataFile.clear();
    fs::remove(program_ / std::string(kErrorLogName));
    SetupInfo& si = settings.setup_info;
    si.TestType = kTestSsc;
    si.SSCModRateMin = 30000;
    si.SSCModRateMax = -1;
    si.SSCFreqDevMinPeak1 = -300;
    si.SSCFreqDevMaxPeak1 = 300;
    si.SSCFreqDevMinTrough = -5300;
    si.SSCFreqDevMaxTrough = -3700;
    si.SSCDfDtMax = -1250;
    VelkCompData& vd = record.gsVelkCompData;
    vd.dSSCModulationRate = 31500;
    vd.dSSCFreqDevMinPeak = -100;
    vd.dSSCFreqDevMaxPeak = 100;
    vd.dSSCFreqDevMinTrough = -5000;
    vd.dSSCFreqDevMaxTrough = -4000;
    vd.dSSCDfDt = 2000;
    judge_results();
    EXPECT_TRUE(record.ssc_verdict.bRate);
    EXPECT_TRUE(record.ssc_verdict.bDfDt);
    EXPECT_TRUE(record.ssc_verdict.bPass);
    const std::string log = ReadFile(program_ / std::string(kErrorLogName));
    for (const char* said : {"SSCModRateMax = -1 is below 0: the check is off.",
                             "SSCDfDtMax = -1250 is below 0: the check is off."})
        EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
    // A signed deviation below its maximum of -3700 ppm still fails.
    vd.dSSCFreqDevMaxTrough = -3000;
    judge_results();
    EXPECT_FALSE(record.ssc_verdict.bTroughs);
}

// The shipped SSC template holds the profile's peak, the clock's own rate,
// to +/-300 ppm: a peak passes in either of two windows, so neither may be
// wider (the second window at -2300 to 1700 ppm passed a clock 1000 ppm
// slow), and a template that leaves the second window out gets the first.
// The trough is legal in every case.
TEST_F(TemplateLimitTest, ShippedSscTemplateHoldsThePeakToTheClocksRate) {
    ASSERT_EQ(StartUp(), 0);
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    // The shipped template, and a copy without the second window's keys.
    std::string text = ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "USB3/SSC.dat");
    for (const char* key : {"SSCFreqDevMinPeak2 = -300\n", "SSCFreqDevMaxPeak2 = 300\n"}) {
        const auto at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        text.erase(at, std::string(key).size());
    }
    const fs::path copy = data_ / "NoSecondWindow.dat";
    WriteFile(copy, text);
    for (const fs::path& file : {fs::path(CORVANE_APP_TEMPLATES) / "USB3/SSC.dat", copy}) {
        SCOPED_TRACE(file.string());
        settings.sLimits.TemplatePath = file.string();
        ASSERT_EQ(get_limits_and_settings(settings.sLimits, settings.sTransitionLimits,
                                          settings.setup_info),
                  0);
        ASSERT_EQ(settings.setup_info.TestType, kTestSsc);
        struct Case {
            double min_peak, max_peak;
            bool pass;
        } const cases[] = {{-1005, -995, false},  {995, 1005, false},  {1550, 1600, false},
                           {-2250, -2000, false}, {-350, -250, false}, {250, 320, false},
                           {-280, -250, true},    {-100, 280, true}};
        VelkCompData& vd = record.gsVelkCompData;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.min_peak) + " to " + std::to_string(c.max_peak));
            vd.dSSCModulationRate = 31800;
            vd.dSSCFreqDevMinPeak = c.min_peak;
            vd.dSSCFreqDevMaxPeak = c.max_peak;
            vd.dSSCFreqDevMinTrough = -4600;
            vd.dSSCFreqDevMaxTrough = -4500;
            vd.dSSCDfDt = 300;
            judge_results();
            EXPECT_EQ(record.ssc_verdict.bPeaks, c.pass);
            EXPECT_TRUE(record.ssc_verdict.bTroughs);
            EXPECT_EQ(record.ssc_verdict.bPass, c.pass);
        }
    }
}

// ---- values that do not convert, and comments after a value ---------------------------

TEST_F(TemplateLimitTest, ValueThatDoesNotConvertRefusesTheRunAndACommentIsNoPartOfIt) {
    // Tj about 70 ps against a 50 ps limit.
    Capture("wide.swf", Jittery5G(5e-12));
    struct Case {
        const char* value;
        bool refused;  // else judged against 50 ps: a Fail
    } const cases[] = {
        {"5e-11 ; T_TX-EYE", false}, {"5e-11\t# eye width", false},
        {"5e-11 ;", false},          {"50p", true},
        {"5e-11;x", true},           {"5e-11 x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto [text, line] = Keyed("PCIe_5GT/TX_Jitter.dat", "common", "VelkMaxTj", c.value);
        const auto rows = RunText(text, "wide.swf");
        ASSERT_EQ(rows.size(), 1u);
        const std::string& said = rows[0]["Pass / Fail"];
        if (c.refused)
            EXPECT_EQ(said, "Template file \"templates/Custom/T.dat\", line " +
                                std::to_string(line) + ": VelkMaxTj = " + c.value +
                                " does not convert to a number.");
        else
            EXPECT_EQ(said, "Fail");
    }
}

// A key that counts or switches, given a decimal spelling of a whole number
// (1.0, 2., 1e0) or a fraction: refused naming the whole number it takes,
// never "does not convert to a number". Every integer line of every shipped
// template, spelt "<n>.0", either reads as before (a key of real values) or
// is refused so.
TEST_F(TemplateLimitTest, WholeNumberKeyGivenAsADecimalIsRefusedNamingWhatItTakes) {
    Capture("cap.swf");
    struct Case {
        const char* value;
        const char* said;
    } const cases[] = {
        {"1.0", "takes a whole number written without a point or exponent: write 1."},
        {"1.", "takes a whole number written without a point or exponent: write 1."},
        {"1e0", "takes a whole number written without a point or exponent: write 1."},
        {"0.5", "is not a whole number, which this key takes."},
        {"one", "does not convert to a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto [text, line] =
            Keyed("PCIe_5GT/TX_Jitter.dat", "common", "DoCTLEFilter", c.value);
        const auto rows = RunText(text, "cap.swf");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["Pass / Fail"], "Template file \"templates/Custom/T.dat\", line " +
                                              std::to_string(line) + ": DoCTLEFilter = " +
                                              c.value + " " + c.said);
    }

    ASSERT_EQ(StartUp(), 0);
    auto& settings = corvane::app::Settings();
    const fs::path file = program_ / "templates" / "Custom" / "T.dat";
    int refused = 0;
    for (const auto& entry : fs::recursive_directory_iterator(CORVANE_APP_TEMPLATES)) {
        if (entry.path().extension() != ".dat") continue;
        const std::string shipped = ReadFile(entry.path());
        const std::vector<std::string> lines = Lines(shipped);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            const auto eq = l.find(" = ");
            if (eq == std::string::npos || l.starts_with(';')) continue;
            const std::string key = l.substr(0, eq), value = l.substr(eq + 3);
            if (value.empty() || value.find_first_not_of("-0123456789") != std::string::npos)
                continue;
            SCOPED_TRACE(entry.path().filename().string() + ": " + l);
            std::string text;
            for (std::size_t j = 0; j < lines.size(); ++j)
                text += (j == i ? key + " = " + value + ".0" : lines[j]) + "\n";
            WriteFile(file, text);
            fs::remove(program_ / std::string(kErrorLogName));
            settings.setup_info.DataFile.clear();
            settings.sLimits.TemplatePath = file.string();
            get_limits_and_settings(settings.sLimits, settings.sTransitionLimits,
                                    settings.setup_info);
            const std::string log = ReadFile(program_ / std::string(kErrorLogName));
            EXPECT_EQ(log.find("does not convert"), std::string::npos) << log;
            const std::string whole = key + " = " + value + ".0 takes a whole number written "
                                      "without a point or exponent: write " + value + ".";
            if (log.find(whole) != std::string::npos) ++refused;
        }
    }
    // The shipped templates switch roads and count filters with such keys.
    EXPECT_GT(refused, 10);
}

// ---- repeated keys and keys no test reads ----------------------------------------------

TEST_F(TemplateLimitTest, RepeatedAndUnreadKeysAreLoggedWithTheirSectionAndLine) {
    ASSERT_EQ(StartUp(), 0);
    auto& settings = corvane::app::Settings();
    const fs::path file = program_ / "templates" / "Custom" / "T.dat";
    WriteFile(file,
              "[common]\n"                 // 1
              "VelkMaxTj = 5e-11\n"        // 2
              "VelkMaxTJJ = 1e-11\n"       // 3
              "[VelkSeparation]\n"         // 4
              "VelkMaxTj = 1e-11\n"        // 5
              "[common]\n"                 // 6
              "VelkMaxTj = 1\n"            // 7
              "velkmaxtj = 2 ; again\n");  // 8
    fs::remove(program_ / std::string(kErrorLogName));
    settings.sLimits.TemplatePath = file.string();
    ASSERT_EQ(
        get_limits_and_settings(settings.sLimits, settings.sTransitionLimits, settings.setup_info),
        0);
    EXPECT_DOUBLE_EQ(settings.setup_info.VelkMaxTj, 5e-11);
    const std::string log = ReadFile(program_ / std::string(kErrorLogName));
    const std::string at = "Template file \"" + file.string() + "\", line ";
    for (const std::string& said :
         {at + "3: VelkMaxTJJ = 1e-11 in [common] is not read by this template's test; it is "
               "ignored.",
          at + "5: VelkMaxTj = 1e-11 in [VelkSeparation] is not read by this template's test "
               "(it is read in [common]); it is ignored.",
          at + "7: VelkMaxTj = 1 in [common] repeats the key of line 2; the first line is used.",
          at + "8: velkmaxtj = 2 in [common] repeats the key of line 2; the first line is used."})
        EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
}

// ---- Q values ----------------------------------------------------------------------------

TEST_F(TemplateLimitTest, QValueWhoseErrorRatioIsAboveOnePerThousandIsRefused) {
    Capture("cap.swf");
    struct Case {
        const char *section, *key, *value;
        const char* said;  // empty: the run is judged
    } const cases[] = {
        {"VelkSeparation", "TargetQValue", "-0.703", "gives a bit error ratio of 0.241"},
        {"VelkSeparation", "TargetQValue", "-3", "gives a bit error ratio of 0.00135"},
        {"VelkSeparation", "TargetQValue", "0", "gives a bit error ratio of 0.5"},
        {"VelkSeparation", "TargetQValue", "-3.2", ""},
        // A dropped decimal point: a ratio of 0 (or -inf in the row), no target.
        {"VelkSeparation", "TargetQValue", "-703", "is below -20: no bit error ratio"},
        {"VelkSeparation", "TargetQValue", "-1e300", "is below -20: no bit error ratio"},
        {"VelkSeparation", "TargetQValue", "-20.5", "is below -20: no bit error ratio"},
        {"VelkSeparation", "EHExQValue", "-2", "gives a bit error ratio of 0.0228"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        std::string text = Keyed("PCIe_5GT/TX_Jitter.dat", c.section, c.key, c.value).first;
        if (std::string(c.key) == "EHExQValue")
            text = Keyed("PCIe_5GT/TX_Jitter.dat", c.section, "DoEHEx", "1").first + "\n[" +
                   c.section + "]\n" + c.key + " = " + c.value + "\n";
        const auto rows = RunText(text, "cap.swf");
        ASSERT_EQ(rows.size(), 1u);
        const std::string& cell = rows[0]["Pass / Fail"];
        if (*c.said)
            EXPECT_NE(cell.find(std::string(c.key) + " = " + c.value + " " + c.said),
                      std::string::npos)
                << cell;
        else
            EXPECT_EQ(cell, "Pass");
    }
}

// A clock-recovery response no receiver has (an order outside 0 to 7 and
// 10, a second order without damping), a mask that folds no sample (a
// vertex outside the unit interval, every vertex at 0 V), a margin method
// or a count the analysis refuses are refused naming the key: once a good capture read Tj 219 ps at order -1 and 29,108 ps at
// damping 0 and failed unsaid, and the mask's margins passed whatever the eye.
TEST_F(TemplateLimitTest, ValuesTheRunCannotTestWithAreRefusedNamingTheKey) {
    Capture("cap.swf");
    const std::string tpl = "PCIe_5GT/TX_Jitter.dat";
    const std::string flat =
        KeyedText(Keyed(tpl, "template", "Point2", "0.5 0").first, "template", "Point4", "0.5 0")
            .first;
    struct Case {
        std::string text;
        const char* said;  // empty: the run is judged and passes
    } const cases[] = {
        {Keyed(tpl, "VelkSeparation", "JitterFilterOrder", "-1").first,
         "JitterFilterOrder = -1 is no clock-recovery response: the orders are 0"},
        {Keyed(tpl, "VelkSeparation", "JitterFilterOrder", "11").first,
         "JitterFilterOrder = 11 is no clock-recovery response"},
        {Keyed(tpl, "VelkSeparation", "JitterFilterDamp", "0").first,
         "JitterFilterDamp = 0 is no damping of the second-order response"},
        {Keyed(tpl, "VelkSeparation", "JitterFilterDamp", "-0.707").first,
         "JitterFilterDamp = -0.707 is no damping"},
        {Keyed(tpl, "VelkSeparation", "JitterFilterOrder", "1").first, ""},
        {Keyed(tpl, "template", "Point2", "50 0.2524").first,
         "Point2 = 50 0.2524 stands at 50 UI: a mask's vertex stands within the unit interval"},
        {Keyed(tpl, "TransitionTemplate", "Point1", "-0.125 0.0").first,
         "Point1 = -0.125 0.0 stands at -0.125 UI"},
        {flat, "Point1 = 0.125 0.0 and every other vertex of [template] stand at 0 V"},
        // Refused by the analysis naming no key, or a count the value wrapped to.
        {Keyed(tpl, "VelkSeparation", "EyeVoltageMarginType", "5").first,
         "EyeVoltageMarginType = 5 is no margin method"},
        {Keyed(tpl, "VelkSeparation", "EyeVoltageMarginType", "-1").first,
         "EyeVoltageMarginType = -1 is no margin method"},
        {Keyed(tpl, "VelkSeparation", "RemoveBinsNumPointsCEM", "-20").first,
         "RemoveBinsNumPointsCEM = -20 is below 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const auto rows = RunText(c.text, "cap.swf");
        ASSERT_EQ(rows.size(), 1u);
        const std::string& cell = rows[0]["Pass / Fail"];
        if (*c.said)
            EXPECT_NE(cell.find(c.said), std::string::npos) << cell;
        else
            EXPECT_EQ(cell, "Pass");
    }
}

// A target other than 1e-12 keeps the row's column (stored files read it by
// name) but the page and the log name the ratio the jitter is taken at.
TEST_F(TemplateLimitTest, PageNamesTheBitErrorRatioItsTotalJitterIsTakenAt) {
    Capture("cap.swf");
    struct Case {
        const char* q;
        const char* ratio;  // as the page prints it; empty: 1e-12
    } const cases[] = {{"-3.1", "0.000968"}, {"-4.75", "1.02e-06"}, {"-7.034", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        const auto rows =
            RunText(Keyed("PCIe_5GT/TX_Jitter.dat", "VelkSeparation", "TargetQValue", c.q).first,
                    "cap.swf");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_GT(rows[0].Num("Tj@E-12"), 0) << rows[0]["Pass / Fail"];
        const std::string page = Page("cap");
        const std::string log = fs::exists(data_ / std::string(kErrorLogName))
                                    ? ReadFile(data_ / std::string(kErrorLogName))
                                    : "";
        if (*c.ratio) {
            EXPECT_NE(page.find(std::string("Total Jitter at BER of ") + c.ratio + ":"),
                      std::string::npos)
                << page;
            EXPECT_EQ(page.find("Total Jitter at BER of 10E-12:"), std::string::npos);
            EXPECT_NE(log.find(std::string("TargetQValue = ") + c.q), std::string::npos) << log;
        } else {
            EXPECT_NE(page.find("Total Jitter at BER of 10E-12:"), std::string::npos) << page;
            EXPECT_EQ(log.find("TargetQValue"), std::string::npos) << log;
        }
    }
}

// ---- captures at another rate ------------------------------------------------------------

TEST_F(TemplateLimitTest, CaptureAtAnotherRateIsRefusedNamingItsRate) {
    struct Case {
        const char* shipped;
        double templateUI, captureUI;
        std::size_t bits;
        const char* extra;  // keys added to [common]
        bool shortest;      // refused for its shortest interval (1.5 UI or more)
        // Of the rate named. The capture's own UI is the mean of its intervals
        // counted in that UI: 1 ps RMS of jitter over thousands of intervals
        // moves it far less than 0.1 %. Behind the equaliser the crossing
        // search confirms crossings over samples counted in the template's UI,
        // so at twice its rate some single-UI pulses are dropped, and the
        // longer intervals that remain carry their edges' ISI: 2 %.
        double tolerance = 1e-3;
    } const cases[] = {
        {"PCIe_5GT/TX_Jitter.dat", 200e-12, 100e-12, 4000, "", false},           // 10 GT/s
        {"PCIe_5GT/TX_Jitter.dat", 200e-12, 250e-12, 4000, "", false},           // 4 GT/s
        {"PCIe_5GT/TX_Jitter.dat", 200e-12, 290e-12, 4000, "", false},           // 3.45 GT/s
        {"PCIe_8GT/TX_CTLE_DFE.dat", 125e-12, 62.5e-12, 8000, "", false, 2e-2},  // 16 GT/s
        {"PCIe_2.5GT/TX_Eye.dat", 400e-12, 200e-12, 8000, "", false},            // 5 GT/s
        {"PCIe_5GT/TX_Jitter.dat", 200e-12, 400e-12, 450, "MinUIForTest = 500\n", true},
        {"PCIe_5GT/TX_Jitter.dat", 200e-12, 400e-12, 490, "MinUIForTest = 500\n", true},
        {"PCIe_2.5GT/TX_Eye.dat", 400e-12, 800e-12, 480,
         "MinUIForTest = 500\nClockRecoveryWindowSize = 500\n", true},
        // At 3.3 times the template's rate and more the capture's single UIs
        // are under 0.3 of the template's: once they were passed over and
        // half the rate was named (4.64 Gb/s for 10, 7.4 for 16).
        {"PCIe_2.5GT/TX_Eye.dat", 400e-12, 121e-12, 12000, "", false},          // 3.3x
        {"PCIe_2.5GT/TX_Eye.dat", 400e-12, 100e-12, 12000, "", false},          // 10 GT/s
        {"PCIe_2.5GT/TX_Eye.dat", 400e-12, 62.5e-12, 12000, "", false},         // 16 GT/s
        {"PCIe_5GT/TX_Jitter.dat", 200e-12, 60e-12, 12000, "", false},          // 3.33x
        {"PCIe_5GT/TX_Jitter.dat", 200e-12, 31.25e-12, 20000, "", false},       // 32 GT/s
        {"PCIe_8GT/Base.dat", 125e-12, 31.25e-12, 20000, "", false},            // 32 GT/s
        {"PCIe_8GT/TX_CTLE_DFE.dat", 125e-12, 37.5e-12, 20000, "", false},      // 3.33x
        {"PCIe_8GT/TX_CTLE_DFE.dat", 125e-12, 250e-12, 8000, "", true},         // 4 GT/s
        {"PCIe_8GT/TX_CTLE_DFE.dat", 125e-12, 150e-12, 8000, "", false},        // 6.67 GT/s
        {"PCIe_8GT/TX_CTLE_DFE.dat", 125e-12, 100e-12, 8000, "", false},        // 10 GT/s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shipped) + " at " + std::to_string(c.captureUI * 1e12) + " ps");
        siggen::NrzConfig n = NominalNrz(c.captureUI);
        n.bits = c.bits;
        n.sample_interval_s = std::min(12.5e-12, c.captureUI / 8);
        n.edge.rise_2080_s = std::min(20e-12, c.captureUI / 4);
        Capture("rate.swf", n);
        std::string text = ReadFile(fs::path(CORVANE_APP_TEMPLATES) / c.shipped);
        text.insert(text.find("[common]\n") + 9, c.extra);
        const auto rows = RunText(text, "rate.swf");
        ASSERT_EQ(rows.size(), 1u);
        const std::string& said = rows[0]["Pass / Fail"];
        EXPECT_NE(said.find("the capture is not at the template's rate"), std::string::npos)
            << said;
        EXPECT_NE(said.find(FormatC("the template's %.6g ps", c.templateUI * 1e12)),
                  std::string::npos)
            << said;
        // The equalising road refuses a capture at another rate, slower or
        // faster, before it equalises (several times the rest of the run,
        // 6x its memory): in the capture's own words, not the crossing
        // search's behind the equaliser.
        if (std::string(c.shipped) == "PCIe_8GT/TX_CTLE_DFE.dat") {
            EXPECT_EQ(said.find("Invalid interval found while computing crossovers"),
                      std::string::npos)
                << said;
        }
        if (c.shortest) continue;
        const auto at = said.find("runs at ");
        ASSERT_NE(at, std::string::npos) << said;
        const double gbps = std::strtod(said.c_str() + at + 8, nullptr);
        EXPECT_NEAR(gbps, 1e-9 / c.captureUI, c.tolerance * 1e-9 / c.captureUI) << said;
    }
}

// Before the equaliser an eye closed by its channel, under noise, holds
// crossings at every sample near its edges and reads many times faster than
// it runs; its crossings keep the line of the template's rate. Such
// captures are equalised and judged, never refused for their rate; a faster
// stream behind the same channel and noise is refused before equalising.
TEST_F(TemplateLimitTest, EqualisingRoadTellsAClosedNoisyEyeFromAFasterCapture) {
    const std::string text =
        ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "PCIe_8GT/TX_CTLE_DFE.dat");
    struct Case {
        double ui, pole1, pole2, noise, sscPpm;
        std::uint64_t seed;
    } const cases[] = {
        {125e-12, 1.0e9, 0, 0.05, 0, 1},      {125e-12, 1.5e9, 0, 0.10, 0, 2},
        {125e-12, 1.5e9, 3e9, 0.06, 0, 3},    {125e-12, 0.8e9, 0, 0.03, 0, 4},
        {125e-12, 1.5e9, 0, 0.05, 5000, 5},   {62.5e-12, 5e9, 0, 0.05, 0, 6},
        {100e-12, 4e9, 0, 0.04, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ui * 1e12 << " ps, poles " << c.pole1 << " "
                                        << c.pole2 << ", noise " << c.noise << " V, SSC "
                                        << c.sscPpm);
        siggen::NrzConfig n = NominalNrz(c.ui, c.seed);
        n.sample_interval_s = 6.25e-12;
        n.bits = c.sscPpm > 0 ? 160000 : 12000;
        n.edge.rise_2080_s = 0.2 * c.ui;
        n.pattern.kind = siggen::PatternKind::compliance;
        n.eq = siggen::tx_eq_from_db(0, 0);
        n.channel_pole1_hz = c.pole1;
        n.channel_pole2_hz = c.pole2;
        n.noise_rms_v = c.noise;
        if (c.sscPpm > 0) {
            n.jitter.ssc_shape = siggen::SscShape::triangular;
            n.jitter.ssc_ppm = c.sscPpm;
        }
        Capture("eq.swf", n);
        const auto rows = RunText(text, "eq.swf");
        ASSERT_EQ(rows.size(), 1u);
        const std::string& said = rows[0]["Pass / Fail"];
        if (c.ui == 125e-12) {
            EXPECT_EQ(said.find("not at the template's rate"), std::string::npos) << said;
            continue;
        }
        EXPECT_NE(said.find("the capture is not at the template's rate"), std::string::npos)
            << said;
        EXPECT_EQ(said.find("Invalid interval found while computing crossovers"),
                  std::string::npos)
            << said;
        const auto at = said.find("runs at ");
        ASSERT_NE(at, std::string::npos) << said;
        EXPECT_NEAR(std::strtod(said.c_str() + at + 8, nullptr), 1e-9 / c.ui, 1e-3 * 1e-9 / c.ui)
            << said;
    }
}

// Peak-to-peak of a capture's data-dependent jitter (ISI, de-emphasis, the
// channel, duty-cycle distortion): its noise-free output crossings made
// without random jitter, against the nominal grid.
double DataDependentJitter(siggen::NrzConfig n) {
    n.jitter.rj_rms_s = 0.0;
    const std::vector<double>& t = siggen::generate_nrz(n).truth.edge_crossing_s;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const double x : t) {
        if (!std::isfinite(x)) continue;
        const double tie = std::remainder(x - t[0], n.ui_s);
        lo = std::min(lo, tie);
        hi = std::max(hi, tie);
    }
    return hi - lo;
}

// Duty-cycle distortion lengthens every run of ones and shortens every run
// of zeros by the same time: a capture at the template's rate whose single
// UIs read 0.7 and 1.3 UI. Its rate is judged from a run of each level
// together (the distortion cancels), so it is measured and judged, TJ
// within 30 % of the truth (the data-dependent jitter with the distortion,
// and 14.06 x the RJ). Once a third of a UI (30 ps at 8 GT/s) was refused as
// a capture at 9.4 Gb/s, and on the time-domain-CDR road from 10 ps. Each
// template's own pattern and transmitter: 8b/10b with -3.5 dB de-emphasis at
// 5 GT/s, the compliance pattern behind a 3 GHz pole at 8 GT/s.
TEST_F(TemplateLimitTest, DutyCycleDistortionIsJudgedNotTakenForAnotherRate) {
    struct Case {
        const char* shipped;
        const char* extra;  // keys added to [common]
        double ui;
        std::size_t bits;
    } const cases[] = {
        {"PCIe_5GT/TX_Jitter.dat", "", 200e-12, 8000},
        {"PCIe_8GT/TX_CTLE_DFE.dat", "", 125e-12, 40000},
        {"PCIe_8GT/TX_CTLE_DFE.dat", "RunEfficientMode = 1\n", 125e-12, 40000},
    };
    for (const Case& c : cases) {
        std::string text = ReadFile(fs::path(CORVANE_APP_TEMPLATES) / c.shipped);
        text.insert(text.find("[common]\n") + 9, c.extra);
        for (const double dcd : {0.1, 0.2, 0.3}) {
            SCOPED_TRACE(testing::Message()
                         << c.shipped << " " << c.extra << " DCD " << dcd << " UI");
            siggen::NrzConfig n;
            n.ui_s = c.ui;
            n.sample_interval_s = c.ui / 16;
            n.bits = c.bits;
            n.swing_v = 0.8;
            n.edge.rise_2080_s = 0.2 * c.ui;
            n.jitter.rj_rms_s = 1e-12;
            n.jitter.dcd_s = dcd * c.ui;
            if (c.ui > 125e-12) {
                n.pattern.kind = siggen::PatternKind::cp8b10b;
                n.eq = siggen::tx_eq_from_db(0, -3.5);
                n.swing_v = 1.0;
            } else {
                n.pattern.kind = siggen::PatternKind::compliance;
                n.channel_pole1_hz = 3e9;
            }
            Capture("dcd.swf", n);
            const auto rows = RunText(text, "dcd.swf");
            ASSERT_EQ(rows.size(), 1u);
            const std::string& said = rows[0]["Pass / Fail"];
            EXPECT_TRUE(said == "Pass" || said == "Fail") << said;
            const double truth = (DataDependentJitter(n) + 2 * 7.03 * n.jitter.rj_rms_s) * 1e12;
            EXPECT_NEAR(rows[0].Num("Tj@E-12"), truth, 0.3 * truth);
        }
    }
}

TEST_F(TemplateLimitTest, JitteryCaptureAtTheTemplatesRateIsJudged) {
    // Spread-spectrum and jitter stay far inside the rate check's 10 %.
    Capture("cap.swf", Jittery5G(5e-12));
    const auto rows =
        RunText(ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "PCIe_5GT/TX_Jitter.dat"), "cap.swf");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["Pass / Fail"], "Fail");  // on its Tj, judged
}

// ---- pages --------------------------------------------------------------------------------

TEST_F(TemplateLimitTest, PageLinesNameTheLimitCrossedOrSayTheyAreNotChecked) {
    Capture("base.swf", Base8G(0.6));
    Capture("wide.swf", Jittery5G(5e-12));
    struct Case {
        const char *shipped, *capture, *page, *said, *unsaid;
    } const cases[] = {
        {"PCIe_8GT/Base.dat", "base.swf", "base_base",
         "VTx Max Voltage Fails Corvane Limits: below the minimum of 800 mV.",
         "VTx Max Voltage Fails Corvane Limits!"},
        {"PCIe_5GT/TX_Jitter.dat", "wide.swf", "wide",
         "Total Jitter at BER of 10E-12 Fails Corvane Limits: above the maximum of 50 ps.",
         "Total Jitter at BER of 10E-12 Fails Corvane Limits!"},
        // VelkMaxDj_dd = 0: no limit.
        {"PCIe_5GT/TX_Jitter.dat", "wide.swf", "wide",
         "Deterministic Jitter Delta-Delta Is Not Checked (the template sets no limit)",
         "Deterministic Jitter Delta-Delta Passes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        RunText(ReadFile(fs::path(CORVANE_APP_TEMPLATES) / c.shipped), c.capture);
        const std::string page = Page(c.page);
        EXPECT_NE(page.find(c.said), std::string::npos) << page;
        EXPECT_EQ(page.find(c.unsaid), std::string::npos) << page;
    }
}

TEST_F(TemplateLimitTest, ClosedEyeIsZeroWideOnThePageAsInTheRow) {
    // 20 ps RMS of random jitter: Tj well beyond the 200 ps UI.
    Capture("closed.swf", Jittery5G(20e-12));
    const auto rows =
        RunText(ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "PCIe_5GT/TX_Jitter.dat"), "closed.swf");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_GT(rows[0].Num("Tj@E-12"), 200) << rows[0]["Pass / Fail"];
    EXPECT_EQ(rows[0].Num("Min Eye Width"), 0);
    const std::string page = Page("closed");
    EXPECT_NE(page.find("Minimum eye width: 0.000000 ps"), std::string::npos) << page;
    EXPECT_EQ(page.find("Minimum eye width: -"), std::string::npos) << page;
}

TEST_F(TemplateLimitTest, CapturesOfOneStemInABatchKeepTheirOwnPagesAndImages) {
    const siggen::Capture cap = siggen::generate_nrz(Nominal5G());
    siggen::write_swf((data_ / "good2.swf").string(), cap.diff, cap.sample_interval_s);
    siggen::write_text((data_ / "good2.csv").string(), cap.diff, cap.sample_interval_s, ',');
    siggen::write_swf((data_ / "other.swf").string(), cap.diff, cap.sample_interval_s);
    ASSERT_EQ(Batch({"/t", "PCIe_5GT/TX_Jitter", "/s", "*"}), 0);
    ASSERT_EQ(Rows().size(), 3u);
    for (const char* page : {"good2_csv.html", "good2_swf.html", "other.html"})
        EXPECT_TRUE(fs::exists(data_ / page)) << page;
    EXPECT_FALSE(fs::exists(data_ / "good2.html"));
    // Each page shows its own image.
    EXPECT_NE(ReadFile(data_ / "good2_csv.html").find("./good2_csvEye.png"), std::string::npos);
    EXPECT_NE(ReadFile(data_ / "good2_swf.html").find("./good2_swfEye.png"), std::string::npos);
}

}  // namespace

namespace {

// ---- checks off: every limit a template leaves off is named ------------------------------

// A capture faster than the template's unit interval allows (1500 ppm) fails
// its minimum whatever the maximum says: a maximum of 0 or below is no
// maximum, and the log names it. Once it switched the minimum off too on
// both full-test roads (a Pass, the page "the template sets no limit").
TEST_F(TemplateLimitTest, MaximumUnitIntervalOffKeepsTheMinimumAndIsLogged) {
    siggen::NrzConfig fast5 = Nominal5G();
    fast5.jitter.freq_offset_ppm = 1500;
    Capture("fast5.swf", fast5);
    siggen::NrzConfig fast25 = NominalNrz(400e-12);
    fast25.bits = 8000;
    fast25.jitter.freq_offset_ppm = 1500;
    Capture("fast25.swf", fast25);
    struct Case {
        const char *shipped, *value, *capture, *page, *logged;
    } const cases[] = {
        {"PCIe_5GT/TX_Jitter.dat", "0", "fast5.swf", "fast5",
         "MaxAllowedUnitInterval = 0 in [common]: the check is off."},
        {"PCIe_5GT/TX_Jitter.dat", "-1e-10", "fast5.swf", "fast5",
         "MaxAllowedUnitInterval = -1e-10 is below 0: the check is off."},
        {"PCIe_2.5GT/TX_Eye.dat", "0", "fast25.swf", "fast25",
         "MaxAllowedUnitInterval = 0 in [common]: the check is off."},
        {"PCIe_2.5GT/TX_Eye.dat", "-4e-10", "fast25.swf", "fast25",
         "MaxAllowedUnitInterval = -4e-10 is below 0: the check is off."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shipped) + " MaxAllowedUnitInterval = " + c.value);
        const auto rows =
            RunText(Keyed(c.shipped, "common", "MaxAllowedUnitInterval", c.value).first, c.capture);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["Pass / Fail"], "Fail");
        EXPECT_NE(Page(c.page).find("Mean Unit Interval Fails Corvane Limits: below the minimum"),
                  std::string::npos)
            << Page(c.page);
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
}

// A limit line the reader does not take, or takes and the road never
// judges, is named with its key and "the check is off": a line without "="
// (once dropped without a word), a key in a misspelt section, a limit of the
// analysis library on the eye library's road (once silent), a maximum of 0.
TEST_F(TemplateLimitTest, LimitThatIsNotReadOrNotJudgedIsNamedInTheLog) {
    Capture("cap.swf");
    const std::string shipped =
        ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "PCIe_5GT/TX_Jitter.dat");
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = shipped;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // The shipped template's own line of a key, as the log names it.
    const auto line = [&](const std::string& key) {
        const auto at = shipped.begin() + std::ptrdiff_t(shipped.find(key + " ="));
        return std::to_string(1 + std::count(shipped.begin(), at, '\n'));
    };
    const std::string tj = line("VelkMaxTj");
    struct Case {
        std::string text;
        std::vector<std::string> said;
    } const cases[] = {
        {replaced("VelkMaxTj = 5e-11", "VelkMaxTj 5e-11"),
         {"\"VelkMaxTj 5e-11\" in [common] has no \"=\": the line is not read. VelkMaxTj is not "
          "set by it.",
          "VelkMaxTj is not given in [common] (line " + tj + " has it without \"=\"): the check is off."}},
        {replaced("VelkMaxTj = 5e-11", "VelkMaxTj: 5e-11"),
         {"\"VelkMaxTj: 5e-11\" in [common] has no \"=\": the line is not read. VelkMaxTj is not "
          "set by it.",
          "VelkMaxTj is not given in [common] (line " + tj + " has it without \"=\"): the check is off."}},
        {replaced("VelkMaxTj = 5e-11", "VelkMaxjT = 5e-11"),
         {"VelkMaxTj is not given in [common] (line " + tj +
          " has VelkMaxjT, which no test reads): the check is off."}},
        // Characters that do not show (a file pasted together, a copied key):
        // once only "not read ... ignored", never that the check is off.
        {replaced("VelkMaxTj = 5e-11", "\xEF\xBB\xBFVelkMaxTj = 5e-11"),
         {"VelkMaxTj is not given in [common] (line " + tj +
          " has \xEF\xBB\xBFVelkMaxTj (with a character that does not show), which no test "
          "reads): the check is off."}},
        {replaced("VelkMaxTj = 5e-11", "VelkMaxTj\xE2\x80\x8B = 5e-11"),
         {"VelkMaxTj is not given in [common] (line " + tj +
          " has VelkMaxTj\xE2\x80\x8B (with a character that does not show), which no test "
          "reads): the check is off."}},
        {replaced("[common]", "[commn]"),
         {"VelkMaxTj is not given in [common] (line " + tj +
              " has it in [commn], where it is not read): the check is off.",
          "MinAllowedUnitInterval is not given in [common] (line " +
              line("MinAllowedUnitInterval") +
              " has it in [commn], where it is not read): the check is off.",
          "MaxAllowedUnitInterval is not given in [common] (line " +
              line("MaxAllowedUnitInterval") +
              " has it in [commn], where it is not read): the check is off."}},
        {replaced("OfferVelkSeparationOption = 1", "OfferVelkSeparationOption = 0"),
         {"VelkMaxTj = 5e-11 in [common] is not judged by the full test on the eye library: the "
          "check is off."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said[0]);
        RunText(c.text, "cap.swf");
        for (const std::string& said : c.said)
            EXPECT_NE(Log().find(said), std::string::npos) << said << "\n" << Log();
    }
    // A limit of 0 is the documented "no limit", said on the page; a key the
    // template does not give takes its default: the shipped template logs nothing.
    RunText(shipped, "cap.swf");
    EXPECT_EQ(Log(), "");
}

// The base road: a maximum unit interval of 0 is named in the log (once
// silent), and a minimum of 0 is no limit: its line says it is not checked.
TEST_F(TemplateLimitTest, BaseLimitsOffAreLoggedAndNotShownAsPassing) {
    Capture("base.swf", Base8G(1.0));
    RunText(KeyedText(Keyed("PCIe_8GT/Base.dat", "common", "MaxAllowedUnitInterval", "0").first,
                      "common", "EIEOSLimitFS", "0")
                .first,
            "base.swf");
    EXPECT_NE(Log().find("MaxAllowedUnitInterval = 0 in [common]: the check is off."),
              std::string::npos)
        << Log();
    EXPECT_EQ(Page("base_base").find("EIEOS Min Voltage Passes"), std::string::npos)
        << Page("base_base");
}

// The SSC profile's rate maximum below 0 is no limit: the profile is still
// measured (at the minimum's rate) and judged. Once the run was refused with
// "One or more input parameters out of range", naming no key.
TEST_F(TemplateLimitTest, SscRateMaximumBelowZeroIsMeasuredAndJudged) {
    // A 5 Gb/s clock pattern with a 4500 ppm down-spread at 31.5 kHz, three periods.
    siggen::NrzConfig n = Nominal5G();
    n.sample_interval_s = 20e-12;
    n.bits = std::size_t(3.0 / 31.5e3 / 200e-12);
    n.swing_v = 0.8;
    n.edge.rise_2080_s = 40e-12;
    n.eq = siggen::tx_eq_from_db(0, 0);
    n.pattern.kind = siggen::PatternKind::clock;
    n.jitter.ssc_shape = siggen::SscShape::triangular;
    n.jitter.ssc_ppm = 4500;
    n.jitter.ssc_freq_hz = 31.5e3;
    Capture("ssc.swf", n);
    for (const char* value : {"-1", "-33000"}) {
        SCOPED_TRACE(value);
        const auto rows =
            RunText(Keyed("USB3/SSC.dat", "common", "SSCModRateMax", value).first, "ssc.swf");
        ASSERT_EQ(rows.size(), 1u);
        const std::string& said = rows[0]["Pass / Fail"];
        EXPECT_TRUE(said == "Pass" || said == "Fail") << said;
        EXPECT_NEAR(rows[0].Num("SSC Modulation Rate (KHz)"), 31.5, 1.0);
        EXPECT_NE(
            Log().find(std::string("SSCModRateMax = ") + value + " is below 0: the check is off."),
            std::string::npos)
            << Log();
    }
    // Both bounds give no rate to look for: refused, naming both keys.
    const auto rows =
        RunText(KeyedText(Keyed("USB3/SSC.dat", "common", "SSCModRateMax", "-1").first, "common",
                          "SSCModRateMin", "-5")
                    .first,
                "ssc.swf");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0]["Pass / Fail"].find("SSCModRateMin = -5 and SSCModRateMax = -1"),
              std::string::npos)
        << rows[0]["Pass / Fail"];
}

}  // namespace
