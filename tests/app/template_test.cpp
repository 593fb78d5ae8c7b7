// Template lists and the template reader.
#include <cmath>

#include "GenerateReport.hpp"
#include "app_fixture.hpp"
#include "corvane/ui/ui.hpp"
#include "jitterTemplatefile.hpp"
#include "ui/jitterMain.hpp"
#include "ui/WindowState.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;

// Fixture for the reader. After the base setup it starts the application. Read feeds a template
// through the same call the application uses: it writes the text to t.dat in the program folder
// and points the eye limits at that bare name. Read returns the reader's status, which these tests
// take as 0 for a clean read and -1 for a template refused over a bad value or count.
class TemplateTest : public AppTest {
  protected:
    // ASSERT in SetUp stops the test before its body if start-up fails, so no test reads templates
    // against a half-started application.
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_EQ(StartUp(), 0);
    }
    // Every call rewrites the same file, so one test can read several templates in turn. Each
    // result lands in the global settings that si() and the tests inspect.
    int Read(const std::string& text) {
        WriteFile(program_ / "t.dat", text);
        corvane::app::Settings().sLimits.TemplatePath = "t.dat";
        return get_limits_and_settings(corvane::app::Settings().sLimits,
                                       corvane::app::Settings().sTransitionLimits,
                                       corvane::app::Settings().setup_info);
    }
    // A reference into the global settings, not a copy: one taken before a later Read shows that
    // read's values.
    const SetupInfo& si() { return corvane::app::Settings().setup_info; }
};

// Reading an empty template must leave each setting at its default. The derived figures follow
// from the default unit interval: 1.25e-10 s gives a nominal rate of 8e9 and a common-mode
// low-pass corner of half that, 4e9.
TEST_F(TemplateTest, EmptyTemplateGivesEveryDefault) {
    ASSERT_EQ(Read(""), 0);
    const SetupInfo& s = si();
    const auto& app = corvane::app::Settings().gsApplicationSettings;
    // Each row carries its field's name so a failed comparison says which default is off. Integer
    // and enum fields are widened to double to share one table.
    struct Row {
        const char* field;
        double value, expected;
    };
    // Expected values written with an f suffix keep float precision, so a value held as float
    // compares equal after widening; 0.105 as a double and 0.105f differ in their later digits.
    // DFE tap N sits at index N-1, so Tap16 is [15] and Tap1 is [0].
    const Row rows[] = {
        {"TestType", double(s.TestType), 0},
        {"OfferVelkSeparationOption", double(s.OfferVelkSeparationOption), 0},
        {"TargetUnitInterval", s.TargetUnitInterval, 1.25e-10},
        {"NominalRate", s.NominalRate, 8e9},
        {"ACCommonModeLPFilterFreq", s.ACCommonModeLPFilterFreq, 4e9},
        {"ACCommonModeBPFilterLowFreq", s.ACCommonModeBPFilterLowFreq, 30000},
        {"ACCommonModeBPFilterHighFreq", s.ACCommonModeBPFilterHighFreq, 5e8},
        {"MaxMeanPeakTIEAtQLimit", s.MaxMeanPeakTIEAtQLimit, 3.125e-11},
        {"DjDeltaDeltaTIELimit", s.DjDeltaDeltaTIELimit, 1.2e-11},
        {"MaxMeanPeakPWJAtQLimit", s.MaxMeanPeakPWJAtQLimit, 2.4e-11},
        {"DjDeltaDeltaPWJLimit", s.DjDeltaDeltaPWJLimit, 1e-11},
        {"DDjPeakToPeakLimit", s.DDjPeakToPeakLimit, 1.5e-11f},
        {"PS21TxRatio_dBLimit", s.PS21TxRatio_dBLimit, -4.0},
        {"EIEOSLimitFS", s.EIEOSLimitFS, 0.125},
        {"EIEOSLimitRS", s.EIEOSLimitRS, 0.105f},
        {"V_tx_no_eq_maxLimit", s.V_tx_no_eq_maxLimit, 1.2f},
        {"V_tx_no_eq_minLimit", s.V_tx_no_eq_minLimit, 0.8f},
        {"V_tx_rs_no_eq_minLimit", s.V_tx_rs_no_eq_minLimit, 0.4f},
        {"V_ac_cm_LPLimit", s.V_ac_cm_LPLimit, 0.15f},
        {"V_ac_cm_BPLimit", s.V_ac_cm_BPLimit, 0.05f},
        {"EIEOSRunLength", double(s.EIEOSRunLength), 8},
        {"TargetClockUnitInterval", s.TargetClockUnitInterval, 1e-8},
        {"TargetQValue", s.TargetQValue, -7.03},
        {"JitterPDFBinSize", s.JitterPDFBinSize, 1e-12},
        {"RemoveBinsNumPointsBase", double(s.RemoveBinsNumPointsBase), 3},
        {"RemoveBinsNumPointsCEM", double(s.RemoveBinsNumPointsCEM), 20},
        {"PhaseIntervalType", double(s.PhaseIntervalType), 1},
        {"MaxAllowedUnitInterval", s.MaxAllowedUnitInterval, 1.0},
        {"InterpMethod", double(s.InterpMethod), 3},
        {"PointsToInterp", double(s.PointsToInterp), 1},
        {"ClockRecovery", double(s.ClockRecovery), 2},
        {"JitterAnalysisWindowSize", double(s.JitterAnalysisWindowSize), 500},
        {"MinUIForTest", double(s.MinUIForTest), 1000},
        {"ClockWindowAdvanceUI", double(s.ClockWindowAdvanceUI), 100},
        {"InputResolution", s.InputResolution, 1e-12},
        {"EyeDrawCount", double(s.EyeDrawCount), 124},
        {"VoltageMarginBinSize", s.VoltageMarginBinSize, 0.1},
        {"DeemphasisLevelForDerating", s.DeemphasisLevelForDerating, 0.25},
        {"NonDeemphasisLevelForDerating", s.NonDeemphasisLevelForDerating, 0.5},
        {"RiseTimeForDerating", s.RiseTimeForDerating, 1.2e-11},
        {"EdgeDensityMin", s.EdgeDensityMin, 73.25},
        {"EdgeDensityMax", s.EdgeDensityMax, 73.55f},
        {"PatternRatioMax", s.PatternRatioMax, 0.085f},
        {"CTLEFilterCount", double(s.CTLEFilterCount), 0},
        {"DoDFEFilter", double(s.DoDFEFilter), 0},
        {"PhaseDetectorPrecisionBits", double(s.PhaseDetectorPrecisionBits), 6},
        {"PhaseDetectorProportionalBits", double(s.PhaseDetectorProportionalBits), 3},
        {"PhaseDetectorIntegralBits", double(s.PhaseDetectorIntegralBits), 4},
        {"DFEPrecisionBits", double(s.DFEPrecisionBits), 10},
        {"DFEProportionalBits", double(s.DFEProportionalBits), 3},
        {"VrefPrecisionBits", double(s.VrefPrecisionBits), 9},
        {"VrefProportionalBits", double(s.VrefProportionalBits), 4},
        {"CDRIterations", double(s.CDRIterations), 3000},
        {"DFETapCount", double(s.DFERecord.iDFETapCount), 1},
        {"DFEComputeTaps", double(s.DFERecord.iDFEComputeTaps), 1},
        {"DFEFilterTap16Min", s.DFERecord.afTapMin[15], -0.1f},
        {"DFEFilterTap1Max", s.DFERecord.afTapMax[0], 0.1f},
        {"DFEHeightType", double(s.DFERecord.eHeightType), 2},
        {"DFEWidthShiftLocation", double(s.DFERecord.iDFEWidthShiftLocation), 1},
        {"SParamEmbedFlags", double(s.SParamEmbedFlags), 0},
        {"CompliancePatternPacketCount", double(s.CompliancePatternPacketCount), 0},
        {"SSCModRateMin", s.SSCModRateMin, 30000},
        {"SSCModRateMax", s.SSCModRateMax, 33000},
        {"SSCFreqDevMinPeak1", s.SSCFreqDevMinPeak1, -300},
        {"SSCFreqDevMaxPeak1", s.SSCFreqDevMaxPeak1, 300},
        // The second peak window repeats the first.
        {"SSCFreqDevMinPeak2", s.SSCFreqDevMinPeak2, -300},
        {"SSCFreqDevMaxPeak2", s.SSCFreqDevMaxPeak2, 300},
        {"SSCFreqDevMinTrough", s.SSCFreqDevMinTrough, -5300},
        {"SSCFreqDevMaxTrough", s.SSCFreqDevMaxTrough, -3700},
        {"SSCDfDtMax", s.SSCDfDtMax, 1250},
        {"SSCDfDtWindowSize", s.SSCDfDtWindowSize, 5e-7},
        {"SSCDfDtWindowSizeOutputMultiplier", s.SSCDfDtWindowSizeOutputMultiplier, 0.5},
        {"LfGearCheck", double(s.LfGearCheck), -1},
        {"LfMaxBurst", s.LfMaxBurst, 0},
        {"PresetTestType", double(s.PresetTestType), 0},
        {"PresetTestMode", double(s.PresetTestMode), 1},
        {"DoEHEx", double(s.DoEHEx), 0},
        {"HasTransitionEye", double(s.HasTransitionEye), 0},
        {"PointCount", double(corvane::app::Settings().sLimits.PointCount), 4},
        {"MaxPointsToRead", double(app.MaxPointsToRead), 64000000},
        {"SaveHtmlFile", double(app.SaveHtmlFile), 1},
    };
    // EXPECT rather than ASSERT, so every row is checked and each mismatch is reported with its
    // field name.
    for (const Row& r : rows) EXPECT_DOUBLE_EQ(r.value, r.expected) << r.field;
    // Without a transition eye of its own, the transition record is the eye record.
    EXPECT_EQ(corvane::app::Settings().sTransitionLimits.TemplatePath, "t.dat");
}

TEST_F(TemplateTest, EdgeCases) {
    // The rate follows the unit interval, not the NominalRate key: 1 / 6.25e-11 s = 1.6e10. The
    // low-pass corner is half of it, 8e9.
    ASSERT_EQ(Read("[common]\nTargetUnitInterval = 6.25e-11\nNominalRate = 1e9\n"), 0);
    EXPECT_DOUBLE_EQ(si().NominalRate, 1.6e10);
    EXPECT_DOUBLE_EQ(si().ACCommonModeLPFilterFreq, 8e9);

    // With both the base and LFPS selections set, the base test wins, and it brings a finer PDF
    // bin: 1e-13 instead of the default 1e-12.
    ASSERT_EQ(Read("[common]\nDoBaseTest = 1\nLfTypeCheck = 1\n"), 0);
    EXPECT_EQ(si().TestType, kTestBase);
    EXPECT_DOUBLE_EQ(si().JitterPDFBinSize, 1e-13);

    struct Selection {
        const char* text;
        int type;
    };
    // Each selection key alone, read into an otherwise empty [common], picks its test type. A
    // preset type of 0 picks the preset test and -1 the full test.
    for (const Selection& c :
         {Selection{"LfTypeCheck = 1\nLfBurstNum = 4", kTestLfps},
          Selection{"PWMTypeCheck = 1\nLfBurstNum = 2", kTestPwm},
          Selection{"SSCProfileTest = 1", kTestSsc}, Selection{"DoPresetTestType = 0", kTestPreset},
          Selection{"DoPresetTestType = -1", kTestFull}}) {
        ASSERT_EQ(Read(std::string("[common]\n") + c.text + "\n"), 0);
        EXPECT_EQ(si().TestType, c.type) << c.text;
    }
    // The last case leaves PresetTestType at the -1 it was given; a negative value is stored but
    // does not select the preset test.
    EXPECT_EQ(si().PresetTestType, -1);

    // The polygon runs Point1 .. Point4, Point6, Point5: a hexagon around the centre.
    ASSERT_EQ(Read("[common]\nPointsInTemplates = 6\n[template]\nPoint1 = 0.1 0\n"
                   "Point2 = 0.3 0.2\nPoint3 = 0.7 0.2\nPoint4 = 0.9 0\n"
                   "Point5 = 0.3 -0.1\nPoint6 = 0.7 -0.1\n"),
              0);
    const EyeLimits& m = corvane::app::Settings().sLimits;
    EXPECT_EQ(m.PointCount, 6);
    EXPECT_DOUBLE_EQ(m.PointUI[4], 0.7);
    EXPECT_DOUBLE_EQ(m.PointUI[5], 0.3);
    EXPECT_FLOAT_EQ(m.PointVolts[4], -0.1f);
    // After a read the UI pointer refers to the limits' own array.
    EXPECT_EQ(m.PointUIPtr, m.PointUI.data());

    // A transition section of its own is kept even without a transition eye.
    ASSERT_EQ(Read("[template]\nUpper = 0.5\n[TransitionTemplate]\nUpper = 0.3\n"), 0);
    // The eye template's Upper of 0.5 does not overwrite the transition's 0.3.
    EXPECT_FLOAT_EQ(corvane::app::Settings().sTransitionLimits.Upper, 0.3f);

    ASSERT_EQ(Read("[common]\nEyeDrawCount = 1000\nCDRFinalPercentNiters = 150\n"
                   "DFEHeightType = 5\nGetCompliancePatternData = 1\n"
                   "CompliancePatternPacketCount = 300\nDFEOrderOfOperation = 2\n"
                   "CTLEFilterCount = -3\nDoCTLEFilter = 1\n"),
              0);
    // Out-of-range values are not all handled alike. A draw count of 1000 is clamped to 499, a
    // CDRFinalPercentNiters of 150 falls to 0 rather than 100, an unknown DFEHeightType of 5
    // reverts to the default 2, and 300 packets clamp to 255.
    EXPECT_EQ(si().EyeDrawCount, 499);
    EXPECT_FLOAT_EQ(si().CDRFinalPercentNiters, 0);
    EXPECT_EQ(si().DFERecord.eHeightType, 2);
    EXPECT_EQ(si().CompliancePatternPacketCount, 255u);
    // DFEOrderOfOperation 2 turns the DFE filter on without a DoDFEFilter key. A negative CTLE
    // count becomes 0 even with CTLE filtering asked for.
    EXPECT_EQ(si().DoDFEFilter, 1);
    EXPECT_EQ(si().CTLEFilterCount, 0);
    // Zero and negative draw counts both give 0.
    for (const char* draw : {"0", "-7"}) {
        ASSERT_EQ(Read(std::string("[common]\nEyeDrawCount = ") + draw + "\n"), 0);
        EXPECT_EQ(si().EyeDrawCount, 0) << draw;
    }
    // A value that does not convert (nan) refuses the template; the others saturate.
    ASSERT_EQ(Read("[common]\nDoPresetTestType = 1e300\nPresetTestMode = -1e300\n"
                   "ComputeEyeViolationsFromMask = nan\n"),
              -1);
    // 1e300 saturates to INT_MAX. The minimum is written as -2147483647 - 1 because 2147483648
    // does not fit an int, so its negation is not an int literal.
    EXPECT_EQ(si().PresetTestType, 2147483647);
    EXPECT_EQ(si().PresetTestMode, -2147483647 - 1);
    // The key whose value fails to convert keeps 0.
    EXPECT_EQ(si().ComputeEyeViolationsFromMask, 0);
    // A negative count is clamped, never wrapped to the largest.
    ASSERT_EQ(Read("[common]\nGetCompliancePatternData = 1\nCompliancePatternPacketCount = -1\n"),
              0);
    EXPECT_EQ(si().CompliancePatternPacketCount, 0u);
}

// A pattern slot with length 0 is skipped, so Pattern2 is stored in Patterns[0] and only one
// pattern is counted.
TEST_F(TemplateTest, PatternsFillSlotsInOrderAndClampTheirLength) {
    ASSERT_EQ(Read("[common]\nPatternLength1 = 0\nPatternLength2 = 10\n"
                   "Pattern2 = 1, 2.5 -3 4e1 x7\n"),
              0);
    EXPECT_EQ(si().PatternCount, 1);
    const VelkPatDef& p = si().Patterns[0];
    EXPECT_EQ(p.ulPatDefLength, 10u);
    // The five numbers read fill the first slots of the declared 10, and the sixth is 0. Commas,
    // spaces and letters all separate numbers, so "x7" reads as 7.
    ASSERT_NE(p.pdExpectedCounts, nullptr);
    // A minus sign is not part of a number.
    const double expected[] = {1, 2.5, 3, 40, 7, 0};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(p.pdExpectedCounts[i], expected[i]) << i;

    // Eighty values, each equal to its position, against a declared length of 80.
    std::string many = "[common]\nPatternLength1 = 80\nPattern1 =";
    for (int i = 0; i < 80; ++i) many += " " + std::to_string(i);
    ASSERT_EQ(Read(many + "\n"), 0);
    // The length is clamped to 66 and the clamp is logged, yet index 66 still holds the 67th value
    // read, 66.
    EXPECT_EQ(si().Patterns[0].ulPatDefLength, 66u);
    EXPECT_DOUBLE_EQ(si().Patterns[0].pdExpectedCounts[66], 66);
    const std::string log = ReadFile(program_ / kErrorLogName);
    EXPECT_NE(log.find("PatternLength1 of 80 is above 66; 66 values are used."), std::string::npos);
}

TEST_F(TemplateTest, CtleAndDfeKeys) {
    ASSERT_EQ(Read("[common]\nDoCTLEFilter = 1\nCTLEFilterCount = 1\nCTLEFilter1Adc = 0.5\n"
                   "CTLEFilter1Fz = 1e9\nCTLEFilter1Fp1 = 2e9\nCTLEFilter1Fp2 = 8e9\n"),
              0);
    // Numbered keys fill filter N at index N-1; the Fz key fills fFz1.
    ASSERT_EQ(si().CTLEFilterCount, 1);
    EXPECT_FLOAT_EQ(si().CTLEFilters[0].fAdc, 0.5f);
    EXPECT_FLOAT_EQ(si().CTLEFilters[0].fFp1, 2e9f);
    // With no count, the unnumbered keys fill the first filter.
    ASSERT_EQ(Read("[common]\nDoCTLEFilter = 1\nCTLEFilterAdc = 0.25\nCTLEFilterFz = 5e8\n"
                   "CTLEFilterFp1 = 2e9\nCTLEFilterFp2 = 8e9\n"),
              0);
    EXPECT_FLOAT_EQ(si().CTLEFilters[0].fAdc, 0.25f);
    EXPECT_FLOAT_EQ(si().CTLEFilters[0].fFz1, 5e8f);
    // A count no template can describe is refused like a failed allocation.
    EXPECT_EQ(Read("[common]\nDoCTLEFilter = 1\nCTLEFilterCount = 2000000000\n"), -1);
    // The refused count is not kept: the count stays 0.
    EXPECT_EQ(si().CTLEFilterCount, 0);

    // DFE tap keys count from 1. Tap2 lands at index 1, TempTap3 in the template tap values at 2,
    // and SeedValueTap4 in the seed values at 3. A UI count of 12.7 truncates to 12.
    ASSERT_EQ(Read("[common]\nDFEFilterTap2Min = -0.03\nDFEFilterTap2Max = 0.02\n"
                   "DFETempTap3 = 0.01\nDFESeedValueTap4 = 0.005\nDFEUICount = 12.7\n"),
              0);
    EXPECT_FLOAT_EQ(si().DFERecord.afTapMin[1], -0.03f);
    EXPECT_FLOAT_EQ(si().DFERecord.afTapMax[1], 0.02f);
    EXPECT_FLOAT_EQ(si().DFERecord.afTemplateTapValues[2], 0.01f);
    EXPECT_FLOAT_EQ(si().DFERecord.afSeedTapValues[3], 0.005f);
    EXPECT_EQ(si().DFERecord.iUICount, 12);
}

// The extension is matched without regard to case, so .S4P is accepted and stripped. A bare name
// is taken as it is. A .s2p file refuses the template with an "Invalid S-Parameter File" title.
// With embedding off, the name is cleared even when a file is given.
TEST_F(TemplateTest, SParameterNames) {
    ASSERT_EQ(Read("[VelkSeparation]\nDoSParmEmbed = 1\nSParamFile = chan.S4P\n"), 0);
    EXPECT_EQ(corvane::app::Settings().gacSParamName, "chan");
    ASSERT_EQ(Read("[VelkSeparation]\nDoSParmEmbed = 1\nSParamFile = chan\n"), 0);
    EXPECT_EQ(corvane::app::Settings().gacSParamName, "chan");
    EXPECT_EQ(Read("[VelkSeparation]\nDoSParmEmbed = 1\nSParamFile = chan.s2p\n"), -1);
    EXPECT_EQ(corvane::app::Record().MessageTitle, "Invalid S-Parameter File");
    ASSERT_EQ(Read("[VelkSeparation]\nDoSParmEmbed = 0\nSParamFile = chan.s4p\n"), 0);
    EXPECT_EQ(corvane::app::Settings().gacSParamName, "");
}

TEST_F(TemplateTest, RjAndRnFromTheCommandLineWin) {
    corvane::app::Settings().gsdCmdRjRMSInput = 2.5e-12;
    corvane::app::Settings().setup_info.OptionFlags = kOptRj;
    ASSERT_EQ(Read("[VelkSeparation]\nGetRjSelection = 0\nRjRMSInput = 9\n"), 0);
    EXPECT_TRUE(si().OptionFlags & kOptRj);
    EXPECT_DOUBLE_EQ(si().RjRMSInput, 0);

    // With no command-line value the template's 9 is taken in picoseconds, 9e-12 s.
    corvane::app::Settings().gsdCmdRjRMSInput = 0;
    // With a command-line Rj, kOptRj set and GetRjSelection 0, the flag stays set and the
    // template's RjRMSInput of 9 is not taken: the field reads 0.
    ASSERT_EQ(Read("[VelkSeparation]\nGetRjSelection = 1\nRjRMSInput = 9\n"), 0);
    EXPECT_DOUBLE_EQ(si().RjRMSInput, 9e-12);
    // The Rn method bit is sticky: method 2 once, method 2 after.
    ASSERT_EQ(Read("[VelkSeparation]\nDoEHEx = 1\nEHExRnMethod = 2\n"), 0);
    EXPECT_TRUE(si().OptionFlags & kOptRn);
    ASSERT_EQ(Read("[VelkSeparation]\nDoEHEx = 1\nEHExRnMethod = 0\nEHExVBinSize = 0.2\n"), 0);
    EXPECT_EQ(si().EHExRnMethod, 2);
    // The voltage bin size is taken in millivolts: 0.2 becomes 0.2e-3.
    EXPECT_DOUBLE_EQ(si().EHExVBinSize, 0.2e-3);
}

// The text opens with a UTF-8 byte order mark and ends its lines with CR LF. MinUIForTest has a
// word for its value, Point2 has one coordinate and Point3 has two words.
TEST_F(TemplateTest, LineEndsByteOrderMarkAndMalformedValues) {
    const std::string text =
        "\xEF\xBB\xBF[common]\r\nTargetUnitInterval = 2e-10\r\nMinUIForTest = lots\r\n"
        "[template]\r\nPoint1 = 0.2 0.1\r\nPoint2 = 0.4\r\nPoint3 = a b\r\n";
    // Values that do not convert refuse the template; the keys are still read.
    ASSERT_EQ(Read(text), -1);
    // The mark and the carriage returns are stripped, so the first key is found under [common].
    // Its derived corner is 1 / (2 x 2e-10 s) = 2.5e9.
    EXPECT_DOUBLE_EQ(si().TargetUnitInterval, 2e-10);
    EXPECT_DOUBLE_EQ(si().ACCommonModeLPFilterFreq, 2.5e9);
    // The unconvertible MinUIForTest keeps its default of 1000.
    EXPECT_EQ(si().MinUIForTest, 1000);
    EXPECT_DOUBLE_EQ(corvane::app::Settings().sLimits.PointUI[0], 0.2);
    // Malformed or missing points are (0, 0), never the previous template's.
    corvane::app::Settings().sLimits.PointUI[1] = 9;
    // A second read after planting 9 in PointUI[1] shows three points reset to 0: Point2 with one
    // coordinate, Point3 with words and the absent Point4.
    ASSERT_EQ(Read(text), -1);
    EXPECT_DOUBLE_EQ(corvane::app::Settings().sLimits.PointUI[1], 0);
    EXPECT_DOUBLE_EQ(corvane::app::Settings().sLimits.PointUI[2], 0);
    EXPECT_DOUBLE_EQ(corvane::app::Settings().sLimits.PointUI[3], 0);
}

// A first clean read sets a base test and a 2e-10 unit interval. A report event is begun so the
// later failure is recorded for the report. Then the path is pointed at a file that does not
// exist.
TEST_F(TemplateTest, UnreadableTemplateChangesNothing) {
    ASSERT_EQ(Read("[common]\nTargetUnitInterval = 2e-10\nDoBaseTest = 1\n"), 0);
    corvane::app::Settings().gspcOutName = "out.txt";
    BeginReportEvent();
    corvane::app::Settings().sLimits.TemplatePath = "missing.dat";
    const int before = si().TestType;
    // Only a negative status is required here, not a specific one.
    EXPECT_LT(get_limits_and_settings(corvane::app::Settings().sLimits,
                                      corvane::app::Settings().sTransitionLimits,
                                      corvane::app::Settings().setup_info),
              0);
    // The failed read leaves the earlier template's settings in place.
    EXPECT_EQ(si().TestType, before);
    EXPECT_DOUBLE_EQ(si().TargetUnitInterval, 2e-10);
    EXPECT_EQ(corvane::app::Record().MessageTitle, "Read Template File");
    // The message names both the path as given and the full path looked for, built from the
    // current directory.
    const std::string message = "Error accessing template file \"missing.dat\": no such file; "
                                "looked for \"" +
                                (fs::current_path() / "missing.dat").string() + "\".";
    EXPECT_EQ(corvane::app::Record().VelkStatusMsgReturnBuffer, message);
    // The error log holds two lines; the second is this failure's row, whose fourth cell is the
    // message title.
    const auto log = Lines(ReadFile(program_ / kErrorLogName));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(Cells(log[1])[3], "Read Template File");
    // One row for the failure: the most specific message, not the summary.
    generate_output_report("", "out.txt", "Error reading template file.");
    const auto rows = Lines(ReadFile(program_ / "out.txt"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Cells(rows[1])[1], message);
}

// No start-up in SetUp, so each test can lay out its template folders before StartUp scans them.
class TemplateListTest : public AppTest {};

// The layout holds 52 technology folders and, in T00, a.dat, 66 x files and notes.txt. This
// exceeds both the 50-folder and the 64-template limit.
TEST_F(TemplateListTest, ListsAreSortedAndLimited) {
    for (int t = 0; t < 52; ++t) {
        char name[16];
        std::snprintf(name, sizeof name, "T%02d", t);
        AddTemplate(name, "a.dat", "");
    }
    for (int n = 0; n < 66; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "x%02d.dat", n);
        AddTemplate("T00", name, "");
    }
    AddTemplate("T00", "notes.txt", "");
    ASSERT_EQ(StartUp(), 0);
    const SetupInfo& s = corvane::app::Settings().setup_info;
    // Folders and templates are listed in sorted order, so a.dat comes before x00.dat. The panel
    // label drops the .dat extension.
    EXPECT_EQ(s.TechnologyCount, 50);
    EXPECT_EQ(s.TechnologyNames[0], "T00");
    EXPECT_EQ(s.TemplateCount, 64);
    EXPECT_EQ(s.TemplateNames[0], "a.dat");
    EXPECT_EQ(s.TemplateNames[1], "x00.dat");
    std::string label;
    ui::GetLabelFromIndex(corvane::app::Windows().panels.MainPanel, ui_main::MAIN_TEMPLATE, 1,
                          label);
    EXPECT_EQ(label, "x00");
    const std::string log = ReadFile(program_ / kErrorLogName);
    EXPECT_NE(log.find("Only the first 50 technology folders are listed."), std::string::npos);
    EXPECT_NE(log.find("Only the first 64 templates of \"T00\" are listed."), std::string::npos);
    // One more from the command line, then no more.
    EXPECT_EQ(add_template_file("cmd"), 1);
    EXPECT_EQ(s.TemplateIndex, 64);
    EXPECT_EQ(add_template_file("again"), -1);
}

// Command-line names are resolved against the templates folder unless absolute.
TEST_F(TemplateListTest, CommandLineTemplateNames) {
    AddTemplate("Tech", "a.dat", "");
    ASSERT_EQ(StartUp(), 0);
    auto& settings = corvane::app::Settings();
    struct Case {
        std::string name, path;
    };
    const Case cases[] = {
        {"T", "templates/T.dat"},
        {"y.ini", "templates/y.ini"},
        {"sub/z", "templates/sub/z.dat"},
        {"/abs/dir.v2/x", "/abs/dir.v2/x.dat"},
        {"C:\\T\\x", "templates/C:\\T\\x.dat"},
        {"dir.d/x", "templates/dir.d/x.dat"},
    };
    // Resetting TemplateCount to 1 before each add puts every case in the same slot instead of
    // filling the list. A .dat is added only where the last path part has no extension; a dot in a
    // folder name does not count. A backslash path is taken as relative.
    settings.gbTemplateNamed = true;
    for (const Case& c : cases) {
        settings.setup_info.TemplateCount = 1;
        add_template_file(c.name);
        EXPECT_EQ(SelectedTemplatePath(), c.path) << c.name;
    }
    // A listed template keeps its technology folder.
    settings.setup_info.TemplateIndex = 0;
    // With the named flag still set, selecting a listed index gives that template's path under its
    // technology folder.
    EXPECT_EQ(SelectedTemplatePath(), "templates/Tech/a.dat");
}

// Each shipped template is read with the error log compared before and after, so a template that
// reads but logs a warning also fails. The table records its test type and whether it offers the
// analysis library.
TEST_F(TemplateListTest, EveryShippedTemplateReads) {
    CopyShippedTemplates();
    ASSERT_EQ(StartUp(), 0);
    struct Shipped {
        const char* technology;
        const char* name;
        int testType;
        int separation;  // 1: analysis library
    };
    const Shipped shipped[] = {
        {"PCIe_2.5GT", "TX_Eye.dat", kTestFull, 0},
        {"PCIe_5GT", "TX_Jitter.dat", kTestFull, 1},
        {"PCIe_8GT", "TX_CTLE_DFE.dat", kTestFull, 1},
        {"PCIe_8GT", "Base.dat", kTestBase, 1},
        {"PCIe_8GT", "Presets.dat", kTestPreset, 1},
        {"USB3", "SSC.dat", kTestSsc, 1},
        {"USB3", "LFPS.dat", kTestLfps, 0},
        {"MPHY", "PWM_G1.dat", kTestPwm, 0},
    };
    auto& settings = corvane::app::Settings();
    for (const Shipped& t : shipped) {
        settings.sLimits.TemplatePath = std::string("templates/") + t.technology + "/" + t.name;
        // The log is read before the call, so the comparison after it shows the read added
        // nothing.
        const std::string log = ReadFile(program_ / kErrorLogName);
        ASSERT_EQ(get_limits_and_settings(settings.sLimits, settings.sTransitionLimits,
                                          settings.setup_info),
                  0)
            << t.name;
        EXPECT_EQ(ReadFile(program_ / kErrorLogName), log) << t.name;
        EXPECT_EQ(settings.setup_info.TestType, t.testType) << t.name;
        EXPECT_EQ(settings.setup_info.OfferVelkSeparationOption, t.separation) << t.name;
    }
    // The split-eye template: eye library, transition eye, six-point masks.
    settings.sLimits.TemplatePath = "templates/PCIe_2.5GT/TX_Eye.dat";
    ASSERT_EQ(
        get_limits_and_settings(settings.sLimits, settings.sTransitionLimits, settings.setup_info),
        0);
    EXPECT_EQ(settings.setup_info.UseDualPort, 0);
    EXPECT_EQ(settings.setup_info.HasTransitionEye, 1);
    EXPECT_EQ(settings.sLimits.PointCount, 6);
    EXPECT_EQ(settings.sTransitionLimits.PointCount, 6);
    EXPECT_DOUBLE_EQ(settings.setup_info.TargetUnitInterval, 4e-10);
    EXPECT_EQ(settings.setup_info.ClockRecoveryWindowSize, 3500);
    EXPECT_EQ(settings.setup_info.JitterAnalysisWindowSize, 250);
    EXPECT_EQ(settings.setup_info.MinUIForTest, 3500);
    EXPECT_DOUBLE_EQ(settings.sTransitionLimits.MedianPeakJitterLimit, 5e-11);
    // The equalised template: seven CTLE filters and a DFE.
    settings.sLimits.TemplatePath = "templates/PCIe_8GT/TX_CTLE_DFE.dat";
    ASSERT_EQ(
        get_limits_and_settings(settings.sLimits, settings.sTransitionLimits, settings.setup_info),
        0);
    EXPECT_EQ(settings.setup_info.CTLEFilterCount, 7);
    // fAdc is stored as a linear gain: 20 log10 of it gives -12 dB for the seventh filter.
    EXPECT_NEAR(20 * std::log10(settings.setup_info.CTLEFilters[6].fAdc), -12, 1e-4);
    EXPECT_NE(settings.setup_info.DFEOrderOfOperation, 0);
    EXPECT_FLOAT_EQ(settings.setup_info.DFERecord.afTapMax[0], 0.03f);
    // The preset template selects the raw preset road.
    settings.sLimits.TemplatePath = "templates/PCIe_8GT/Presets.dat";
    ASSERT_EQ(
        get_limits_and_settings(settings.sLimits, settings.sTransitionLimits, settings.setup_info),
        0);
    // PresetTestType 0, as in the selection cases, picks the preset test.
    EXPECT_EQ(settings.setup_info.PresetTestType, 0);
}

}  // namespace
