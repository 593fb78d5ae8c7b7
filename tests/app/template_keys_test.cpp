// Template keys that are no limits, as the user meets them in the row, the
// page and the log: a mask is a closed shape around the eye's centre within
// its rails, or the template is refused naming its vertex; a base test with
// its timing steps off shows what it did not measure as not measured, never
// as a passing 0; a transmitter exactly at the mask passes and every Fail
// names its failing line on the page and in the log; a key whose value
// would change what a figure means is refused naming it; a template saved
// with CR line ends is read line by line.
#include <cstdint>
#include <string>
#include <vector>

#include "GenerateReport.hpp"
#include "run_verdict_fixture.hpp"
#include "siggen/siggen.hpp"

namespace {

using namespace corvane_test;

class TemplateKeyTest : public RunVerdictTest {
  protected:
    // The template text run on a capture into a fresh report and log.
    Row RunKeys(const std::string& text, const std::string& capture) {
        AddTemplate("Custom", "K.dat", text);
        fs::remove(data_ / "r.txt");
        fs::remove(data_ / std::string(corvane::app::kErrorLogName));
        const int status = Batch({"/t", "Custom/K", "/s", capture});
        const auto rows = Rows();
        EXPECT_EQ(rows.size(), 1u);
        const Row row = rows.empty() ? Row{} : rows[0];
        // A template refused as it is read ends a silent line with 3; a run
        // it could read reports its row with 0, a capture it cannot test too.
        const auto verdict = row.cells.find("Pass / Fail");
        const bool judged =
            verdict != row.cells.end() && (verdict->second == "Pass" || verdict->second == "Fail");
        const bool refusedAsRead = !judged && Has(Log(), "Read Template File");
        EXPECT_EQ(status, refusedAsRead ? 3 : 0);
        return row;
    }
    // A shipped template with several keys set, each "section|key|value".
    static std::string WithKeys(const std::string& shipped, const std::vector<std::string>& keys) {
        std::string text = ReadFile(fs::path(CORVANE_APP_TEMPLATES) / shipped);
        for (const std::string& k : keys) {
            const auto a = k.find('|'), b = k.find('|', a + 1);
            text =
                KeyedText(text, k.substr(0, a), k.substr(a + 1, b - a - 1), k.substr(b + 1)).first;
        }
        return text;
    }
    static bool Has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

// 2.5 GT/s PRBS7 with -3.5 dB de-emphasis: the shipped eye template passes it
// at 1 V and fails it at 0.7 V (the transition bits 50 mV into the mask).
siggen::NrzConfig Eye2G5(double swing) {
    siggen::NrzConfig n = NominalNrz(400e-12);
    n.sample_interval_s = 25e-12;
    n.edge.rise_2080_s = 60e-12;
    n.bits = 20000;
    n.swing_v = swing;
    n.eq = siggen::tx_eq_from_db(0, -3.5);
    n.jitter.rj_rms_s = 2e-12;
    return n;
}

// 5 GT/s 8b/10b compliance pattern, -3.5 dB, at a given swing: the
// transition bits settle at half the swing, the mask's vertex at 0.8 V.
siggen::NrzConfig Jitter5G(double swing, std::uint64_t seed) {
    siggen::NrzConfig n = NominalNrz(200e-12);
    n.sample_interval_s = 10e-12;
    n.edge.rise_2080_s = 40e-12;
    n.bits = 40001;
    n.pattern.kind = siggen::PatternKind::cp8b10b;
    n.seed = seed;
    n.jitter.rj_rms_s = 1e-12;
    n.swing_v = swing;
    n.eq = siggen::tx_eq_from_db(0, -3.5);
    return n;
}

// ---- mask vertices ------------------------------------------------------------------

// A vertex whose voltage has the wrong sign folds the mask onto itself: half
// of it was gone (a capture 50 mV into its top passed that side), or it
// failed with no line saying why. Every vertex is named where it is.
TEST_F(TemplateKeyTest, MaskThatIsNoClosedShapeAroundTheCentreIsRefusedNamingItsVertex) {
    Capture("low.swf", Eye2G5(0.7));
    Capture("good5.swf", Jitter5G(1.0, 1));
    const std::string eye = "PCIe_2.5GT/TX_Eye.dat", jit = "PCIe_5GT/TX_Jitter.dat";
    struct Case {
        std::string text, capture;
        std::vector<std::string> said;
    } const cases[] = {
        {WithKeys(eye, {"template|Point2|0.3 -0.2525", "template|Point3|0.7 -0.2525"}),
         "low.swf",
         {"Point2 = 0.3 -0.2525 stands where Point5 = 0.3 -0.2525 stands",
          "no closed shape around the eye's centre"}},
        {WithKeys(eye, {"TransitionTemplate|Point6|0.7 0.4"}),
         "low.swf",
         {"Point3 = 0.7 0.4 stands where Point6 = 0.7 0.4 stands"}},
        {WithKeys(jit, {"template|Point2|0.5 -0.2524"}),
         "good5.swf",
         {"Point2 = 0.5 -0.2524 stands where Point4 = 0.5 -0.2524 stands"}},
        // Positions swapped: the top edge crosses the sides.
        {WithKeys(eye, {"template|Point2|0.7 0.2525", "template|Point3|0.3 0.2525"}),
         "low.swf",
         {"Point1 = 0.125 0.0 begins an edge (Point1 to Point2) that crosses the edge from "
          "Point3 to Point4"}},
        // A closed shape all above 0 V leaves the centre out.
        {WithKeys(jit, {"template|Point1|0.125 0.1", "template|Point3|0.875 0.1",
                        "template|Point4|0.5 0.05"}),
         "good5.swf",
         {"Point1 = 0.125 0.1 and the other vertices of [template] (0.05 to 0.2524 V) leave "
          "the eye's centre outside the mask"}},
        // The float range and the rails.
        {WithKeys(jit, {"template|Point2|0.3 1e39"}),
         "good5.swf",
         {"Point2 = 0.3 1e39 gives a voltage of 1e+39 V, beyond the largest a vertex holds"}},
        {WithKeys(jit, {"template|Point2|0.5 3e38"}),
         "good5.swf",
         {"Point2 = 0.5 3e38 stands at 3e+38 V, outside [template]'s rails (Lower = -0.6 to "
          "Upper = 0.6 V)"}},
        {WithKeys(jit, {"TransitionTemplate|Point4|0.5 -0.7"}),
         "good5.swf",
         {"Point4 = 0.5 -0.7 stands at -0.7 V, outside [TransitionTemplate]'s rails"}},
        // A rail beyond the float range is refused like a vertex.
        {WithKeys(jit, {"template|Upper|1e39"}),
         "good5.swf",
         {"Upper = 1e39 is beyond the largest"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said[0]);
        const Row row = RunKeys(c.text, c.capture);
        for (const std::string& s : c.said)
            EXPECT_TRUE(Has(row["Pass / Fail"], s)) << row["Pass / Fail"];
        EXPECT_TRUE(Has(Log(), c.said[0]));
    }
    // The shipped masks stand: the low capture fails its transition margins,
    // the good one passes.
    EXPECT_EQ(RunKeys(WithKeys(eye, {}), "low.swf")["Pass / Fail"], "Fail");
    EXPECT_EQ(RunKeys(WithKeys(jit, {}), "good5.swf")["Pass / Fail"], "Pass");
}

// ---- the base test with its timing steps off ----------------------------------------

// 8 GT/s compliance pattern without de-emphasis, the base road's capture; a
// duty-cycle distortion of 16 ps fails its TIE Dj_dd (12 ps at most).
siggen::NrzConfig BaseCapture(double dcd) {
    siggen::NrzConfig n = NominalNrz(125e-12);
    n.sample_interval_s = 6.25e-12;
    n.edge.rise_2080_s = 25e-12;
    n.pattern.kind = siggen::PatternKind::compliance;
    n.bits = 40000;
    n.eq = siggen::tx_eq_from_db(0, 0);
    n.jitter.rj_rms_s = 0.7e-12;
    n.jitter.dcd_s = dcd;
    return n;
}

// BaseDisableTimingTests measures no pulse-width jitter, DDj or PS21 ratio:
// a good capture failed "PS21 Ratio (dB): 500" (a level in mV judged as dB)
// and the PWJ and DDj lines passed at 0. Not measured is N/A, not judged,
// and said so; what is measured keeps its verdict.
TEST_F(TemplateKeyTest, BaseTimingStepsOffLeaveTheirFiguresNotMeasuredAndNotJudged) {
    Capture("base.swf", BaseCapture(3e-12));
    Capture("wide.swf", BaseCapture(16e-12));
    const std::string off = WithKeys("PCIe_8GT/Base.dat", {"common|BaseDisableTimingTests|1"});
    for (const char* cap : {"base.swf", "wide.swf"}) {
        SCOPED_TRACE(cap);
        const bool good = std::string(cap) == "base.swf";
        Row row = RunKeys(off, cap);
        EXPECT_EQ(row["Pass / Fail"], good ? "Pass" : "Fail");
        for (const char* cell : {"Uncorrelated PWJ Tj@E-12", "Uncorrelated PWJ Dj_dd",
                                 "PWJ RJ (RMS)", "DDj", "PS21 Ratio"})
            EXPECT_EQ(row[cell], "N/A") << cell;
        EXPECT_NE(row["Uncorrelated TIE Tj@E-12"], "N/A");
        const std::string page = Page(std::string(cap).substr(0, 4) + "_base");
        for (const char* line :
             {"Uncorrelated PWJ Tj Is Not Checked", "Uncorrelated PWJ Dj_dd Is Not Checked",
              "DDj Is Not Checked", "PS21 Ratio Is Not Checked"})
            EXPECT_TRUE(Has(page, line)) << line;
        for (const char* line : {"PWJ Tj Passes", "PWJ Dj_dd Passes", "DDj Passes",
                                 "PS21 Ratio Passes", "PS21 Ratio Fails"})
            EXPECT_FALSE(Has(page, line)) << line;
        EXPECT_TRUE(Has(Log(),
                        "BaseDisableTimingTests = 1 in [common]: the base test measures no "
                        "pulse-width jitter"));
        EXPECT_EQ(Has(page,
                      "Uncorrelated TIE Dj_dd Fails Corvane Limits: above the maximum of "
                      "12 ps."),
                  !good);
        EXPECT_EQ(Has(Log(), "Uncorrelated TIE Dj_dd Fails Corvane Limits"), !good);
    }
}

// ---- a transmitter at its tolerance, and a Fail that names its line -----------------

// At exactly the least swing every transition bit touches the mask's vertex
// (margin 0): it failed with 24,001 violations while every page line said
// "Passes". At the tolerance it passes; below it, the failing lines are on
// the page and in the log, violations included.
TEST_F(TemplateKeyTest, TransmitterAtTheMaskPassesAndAFailNamesItsLines) {
    const std::string jit = WithKeys("PCIe_5GT/TX_Jitter.dat", {});
    for (std::uint64_t seed : {7081u, 7082u}) {
        SCOPED_TRACE(seed);
        Capture("at.swf", Jitter5G(0.80, seed));
        Row row = RunKeys(jit, "at.swf");
        EXPECT_EQ(row["Pass / Fail"], "Pass");
        EXPECT_EQ(row["Transition Eye Violations"], "0");
        EXPECT_TRUE(Has(Page("at"), "Transition Eye Violations Passes Corvane Limits!"));
        EXPECT_EQ(Log(), "");
    }
    Capture("below.swf", Jitter5G(0.79, 7081));
    Row row = RunKeys(jit, "below.swf");
    EXPECT_EQ(row["Pass / Fail"], "Fail");
    for (const char* line :
         {"Transition Eye Violations Fails Corvane Limits",
          "Minimum Transition Eye Voltage Margin Above Eye Fails Corvane Limits"}) {
        EXPECT_TRUE(Has(Page("below"), line)) << line;
        EXPECT_TRUE(Has(Log(), line)) << line;
    }
}

// Without a transition eye the eye library folds every bit into one eye
// judged against the transition mask: a good de-emphasised capture fails
// it. It failed with every page line "Passes"; now its failing lines and the
// key that changed the judging are named.
TEST_F(TemplateKeyTest, OneEyeOfEveryBitNamesItsFailingLinesAndTheKey) {
    Capture("good.swf", Eye2G5(1.0));
    const Row row =
        RunKeys(WithKeys("PCIe_2.5GT/TX_Eye.dat", {"common|HasTransitionEye|0"}), "good.swf");
    EXPECT_EQ(row["Pass / Fail"], "Fail");
    EXPECT_NE(row["Transition Eye Violations"], "0");
    const std::string page = Page("good");
    EXPECT_TRUE(
        Has(page, "Transition Eye Violations Fails Corvane Limits: above the maximum of 0."));
    EXPECT_TRUE(Has(Log(), "Limit\tTransition Eye Violations Fails Corvane Limits: "));
    EXPECT_TRUE(Has(Log(),
                    "HasTransitionEye = 0 in [common]: every bit, de-emphasised or not, is "
                    "folded into one eye and judged against the [TransitionTemplate] mask"));
    // The shipped template passes it and logs nothing.
    EXPECT_EQ(RunKeys(WithKeys("PCIe_2.5GT/TX_Eye.dat", {}), "good.swf")["Pass / Fail"], "Pass");
    EXPECT_EQ(Log(), "");
}

// ---- keys that would change what a figure means -------------------------------------

// Each was taken without a word (a filter that filtered nothing, a df/dt
// over no window, a duty cycle in the wrong unit) or refused later by a
// library naming no key; each is refused naming the key.
TEST_F(TemplateKeyTest, KeysThatChangeAFiguresMeaningAreRefusedNamingTheKey) {
    Capture("good5.swf", Jitter5G(1.0, 1));
    Capture("good.swf", Eye2G5(1.0));
    Capture("base.swf", BaseCapture(3e-12));
    siggen::NrzConfig ssc = Jitter5G(0.8, 1);
    ssc.bits = 400000;
    ssc.eq = siggen::tx_eq_from_db(0, 0);
    ssc.jitter.ssc_shape = siggen::SscShape::triangular;
    ssc.jitter.ssc_ppm = 5000;
    ssc.jitter.ssc_freq_hz = 31.5e3;
    Capture("ssc.swf", ssc);
    const std::string jit = "PCIe_5GT/TX_Jitter.dat", eye = "PCIe_2.5GT/TX_Eye.dat",
                      sscT = "USB3/SSC.dat", ctle = "PCIe_8GT/TX_CTLE_DFE.dat";
    struct Case {
        std::string text, capture, said;
    } const cases[] = {
        {WithKeys(jit, {"VelkSeparation|JitterFilterOrder|3"}), "good5.swf",
         "JitterFilterOrder = 3 is the third-order response of Pole1, Pole2 and Pole3"},
        {WithKeys(jit, {"VelkSeparation|JitterCornerFreq|0"}), "good5.swf",
         "JitterCornerFreq = 0 is no corner of the response JitterFilterOrder = 2 selects"},
        {WithKeys(eye, {"common|InterpMethod|99"}), "good.swf", "InterpMethod = 99 is none of"},
        {WithKeys(eye, {"common|JitterNormMethod|5"}), "good.swf",
         "JitterNormMethod = 5 is none of"},
        {WithKeys(eye, {"common|ClockRecovery|7"}), "good.swf", "ClockRecovery = 7 is none of"},
        {WithKeys(eye, {"common|AmbiguousIntervalMethod|-1"}), "good.swf",
         "AmbiguousIntervalMethod = -1 is none of"},
        {WithKeys(eye, {"common|HasTransitionEye|2"}), "good.swf",
         "HasTransitionEye = 2 is none of 0 (one eye of every bit) and 1"},
        {WithKeys(eye, {"common|JitterAnalysisWindowSize|0"}), "good.swf",
         "JitterAnalysisWindowSize = 0 is below 1"},
        {WithKeys("PCIe_8GT/Base.dat", {"VelkSeparation|RemoveBinsNumPointsBase|-3"}), "base.swf",
         "RemoveBinsNumPointsBase = -3 is below 0"},
        {WithKeys(sscT, {"common|SSCDfDtWindowSize|0"}), "ssc.swf",
         "SSCDfDtWindowSize = 0 is no window"},
        {WithKeys(sscT, {"common|SSCDfDtWindowSize|5e-6"}), "ssc.swf",
         "SSCDfDtWindowSizeOutputMultiplier = 0.5 divides the change over SSCDfDtWindowSize = "
         "5e-06 s"},
        {WithKeys(sscT,
                  {"common|SSCDfDtWindowSize|1", "common|SSCDfDtWindowSizeOutputMultiplier|1e6"}),
         "ssc.swf", "SSCDfDtWindowSize = 1 s is no shorter than the record"},
        {WithKeys("USB3/LFPS.dat", {"common|LfMinDutyCycle|0.4"}), "good.swf",
         "LfMinDutyCycle = 0.4 is in percent (40 for 40 %)"},
        {WithKeys("USB3/LFPS.dat", {"common|LfMinBurst|6e-7"}), "good.swf",
         "LfMinBurst = 6e-7 is in us"},
        {WithKeys("USB3/LFPS.dat", {"common|LfMaxRiseFall|4"}), "good.swf",
         "LfMaxRiseFall = 4 is in seconds"},
        // Refused later by a library naming no key ("One or more input
        // parameters out of range", "Not enough Unit Intervals"), or taken
        // with its figures moved and no word.
        {WithKeys(jit, {"VelkSeparation|JitterPDFBinSize|0"}), "good5.swf",
         "JitterPDFBinSize = 0 is no histogram bin of the jitter's tail fit"},
        {WithKeys(jit, {"VelkSeparation|JitterPDFBinSize|1e-9"}), "good5.swf",
         "JitterPDFBinSize = 1e-9 is no histogram bin"},
        {WithKeys("PCIe_8GT/Base.dat", {"VelkSeparation|JitterPDFBinSize|1e-15"}), "base.swf",
         "JitterPDFBinSize = 1e-15 is no histogram bin"},
        {WithKeys(ctle, {"common|CTLEFilter1Adc|0"}), "good5.swf",
         "CTLEFilter1Adc = 0 is no filter: it is the DC gain as a ratio"},
        {WithKeys(ctle, {"common|CTLEFilter1Adc|501.187"}), "good5.swf",
         "CTLEFilter1Adc = 501.187 is the DC gain as a ratio, 1 or below"},
        {WithKeys(ctle, {"common|CTLEFilter4Fz|-7.096268e+08"}), "good5.swf",
         "CTLEFilter4Fz = -7.096268e+08 is no filter: it is the zero in Hz"},
        {WithKeys(ctle, {"common|CTLEFilter1Fp2|0"}), "good5.swf",
         "CTLEFilter1Fp2 = 0 is no filter"},
        {WithKeys(ctle, {"common|CTLEFilter7FunctionSelect|1"}), "good5.swf",
         "CTLEFilter7Fp3 = 0 is no filter: it is the third pole"},
        {WithKeys("USB3/LFPS.dat", {"common|LfBurstNum|0"}), "good.swf",
         "LfBurstNum = 0 is no count of bursts to measure: 1 to 5"},
        {WithKeys("MPHY/PWM_G1.dat", {"common|LfBurstNum|2000"}), "good.swf",
         "LfBurstNum = 2000 is no count of bursts"},
        {WithKeys(jit, {"common|TargetUnitInterval|2e-07"}), "good5.swf",
         "TargetUnitInterval = 2e-07 is the unit interval in seconds: it lies far outside the "
         "allowed MinAllowedUnitInterval"},
        {WithKeys(ctle, {"common|TargetUnitInterval|1.25e-13"}), "good5.swf",
         "TargetUnitInterval = 1.25e-13 is the unit interval in seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const Row row = RunKeys(c.text, c.capture);
        EXPECT_TRUE(Has(row["Pass / Fail"], c.said)) << row["Pass / Fail"];
    }
    // What these keys take runs: a third order with its poles (named on the
    // page), a df/dt window with its own divisor.
    const Row poles =
        RunKeys(WithKeys(jit, {"VelkSeparation|JitterFilterOrder|3", "VelkSeparation|Pole1|1e6",
                               "VelkSeparation|Pole2|1e6", "VelkSeparation|Pole3|1e6"}),
                "good5.swf");
    EXPECT_EQ(poles["Pass / Fail"], "Pass");
    EXPECT_TRUE(Has(Page("good5"), "corners 1e+06, 1e+06 and 1e+06 Hz (JitterFilterOrder 3"));
    EXPECT_EQ(RunKeys(WithKeys(sscT, {"common|SSCDfDtWindowSize|1e-6",
                                      "common|SSCDfDtWindowSizeOutputMultiplier|1"}),
                      "ssc.swf")["Pass / Fail"],
              "Pass");
}

// Keys that choose how a figure is measured (the interpolation between
// samples, the CTLE filters chosen among, the DFE tap bounds) moved Max
// Peak-to-Peak Jitter by a quarter, or doubled the least time between
// crossings, with no word: the page names each with the value measured with.
TEST_F(TemplateKeyTest, KeysThatMoveFiguresAreNamedOnThePage) {
    Capture("good.swf", Eye2G5(1.0));
    Capture("cap8.swf", Equalised8G(siggen::PatternKind::prbs7, 1e-12));
    const std::string eye = "PCIe_2.5GT/TX_Eye.dat", ctle = "PCIe_8GT/TX_CTLE_DFE.dat";
    struct Case {
        std::string text, capture, stem;
        std::vector<std::string> said;
    } const cases[] = {
        {WithKeys(eye, {"common|InterpMethod|0"}),
         "good.swf",
         "good",
         {"Interpolation Between Samples: InterpMethod = 0 (linear), PointsToInterp = "}},
        {WithKeys(eye, {}),
         "good.swf",
         "good",
         {"Interpolation Between Samples: InterpMethod = 3 (none)"}},
        {WithKeys(ctle, {"common|CTLEFilter1Fp1|2e12", "common|CTLEUICount|4000"}),
         "cap8.swf",
         "cap8",
         {"CTLE filter 1: CTLEFilter1Adc = 0.501187, CTLEFilter1Fz = 1.00237e+09 Hz, "
          "CTLEFilter1Fp1 = 2e+12 Hz, CTLEFilter1Fp2 = 8e+09 Hz",
          "CTLE filter 7: CTLEFilter7Adc = 0.251189",
          "CTLE chosen over CTLEUICount = 4000 unit intervals"}},
        {WithKeys(ctle, {"common|DFEFilterTap1Min|0"}),
         "cap8.swf",
         "cap8",
         {"DFE Tap 1 bounds (V): DFEFilterTap1Min = 0, DFEFilterTap1Max = "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said[0]);
        const Row row = RunKeys(c.text, c.capture);
        EXPECT_TRUE(row["Pass / Fail"] == "Pass" || row["Pass / Fail"] == "Fail")
            << row["Pass / Fail"];
        const std::string page = Page(c.stem);
        for (const std::string& s : c.said) EXPECT_TRUE(Has(page, s)) << s;
    }
}

// A limit key left out takes its default; a default that leaves the check
// off says so: on the page, or in the log's line on a road without a page
// (a failing PWM transmit ratio passed without a word).
TEST_F(TemplateKeyTest, LimitLeftOutWhoseDefaultIsOffIsNamed) {
    siggen::PwmConfig c;
    c.ratio = 1.2;
    const siggen::Capture cap = siggen::generate_pwm(c);
    siggen::write_swf((data_ / "pwm.swf").string(), cap.diff, cap.sample_interval_s);
    const std::string pwm = ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "MPHY/PWM_G1.dat");
    const std::string line = "LfMinTransmitRatio = 1.5\n";
    std::string without = pwm;
    without.erase(without.find(line), line.size());
    RunKeys(without, "pwm.swf");
    EXPECT_TRUE(Has(Log(), "Min Transmit Ratio Is Not Checked (the template sets no limit)"));
    // Given, it fails the capture and its log line says so.
    EXPECT_EQ(RunKeys(pwm, "pwm.swf")["Pass / Fail"], "Fail");
    EXPECT_TRUE(Has(Log(), "Min Transmit Ratio Fails Corvane Limits"));
}

// A template saved with CR alone between lines was one comment line: every
// key took its default, nothing was logged, and good captures failed.
TEST_F(TemplateKeyTest, TemplateWithAnyLineEndsReadsTheSame) {
    Capture("good5.swf", Jitter5G(1.0, 1));
    const std::string lf = WithKeys("PCIe_5GT/TX_Jitter.dat", {"common|VelkMaxTj|1e-11"});
    for (const char* end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(end[0] == '\r' && end[1] ? "CRLF" : end[0] == '\r' ? "CR" : "LF");
        std::string text;
        for (char ch : lf) text += ch == '\n' ? std::string(end) : std::string(1, ch);
        const Row row = RunKeys(text, "good5.swf");
        // The tightened Tj limit is read: the run fails on it, nothing else.
        EXPECT_EQ(row["Pass / Fail"], "Fail");
        EXPECT_TRUE(Has(Page("good5"),
                        "Total Jitter at BER of 10E-12 Fails Corvane Limits: above the maximum of "
                        "10 ps."));
        EXPECT_TRUE(Has(Log(), "Total Jitter at BER of 10E-12 Fails"));
        EXPECT_FALSE(Has(Log(), "Read Template File"));
    }
}

}  // namespace
