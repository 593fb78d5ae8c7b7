// Kept result sets, debug print files and the parameter dump.
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "analysis_fixture.hpp"
#include "frame/results.h"
#include "support/comma_locale.hpp"

namespace {

namespace fs = std::filesystem;

// Opened in binary mode so line endings are compared as written; a missing file reads as empty
// text.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the test body in a fresh temporary folder (the debug files go into
// the current folder).
class InTempFolder : public AnalysisTest {
  protected:
    // The base fixture is set up first, and the previous folder is saved before any change so
    // TearDown can return to it.
    void SetUp() override {
        AnalysisTest::SetUp();
        previous_ = fs::current_path();
        // The process id and test name make the folder unique across test runs and across the
        // tests that use this fixture.
        folder_ = fs::temp_directory_path() /
                  ("velk_results_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers from an earlier crashed run are removed so the files seen by a test come only
        // from that test.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::current_path(folder_);
    }
    void TearDown() override {
        // The process leaves the folder before removing it, so later tests never run inside a
        // deleted current folder.
        fs::current_path(previous_);
        fs::remove_all(folder_);
        AnalysisTest::TearDown();
    }
    fs::path previous_, folder_;
};

// ------------------------------------------------------------ kept sets

// The drivers call these inside their exports: nothing may throw out of them.
static_assert(
    noexcept(ResetCompData(nullptr)) && noexcept(KeepResultSets()) && noexcept(DeliverResultSets(nullptr)) && noexcept(
        StoreDualDiracFitSet(
            0,
            0.0)) && noexcept(PrintGenCompParams(nullptr)) && noexcept(WriteDoubleArrayDebugFile(nullptr,
                                                                                                 0,
                                                                                                 nullptr)));

// Kept result sets live in shared state, so each test starts and ends with a reset, and handles
// left by one test are never counted in the next.
class KeptSets : public AnalysisTest {
  protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        // A null record resets only the shared kept state, with no delivered record to clear.
        ResetCompData(nullptr);
    }
    void TearDown() override {
        ResetCompData(nullptr);
        AnalysisTest::TearDown();
    }
    // What a dual-Dirac fit leaves in the working set: two blocks whose
    // first value is `tag`.
    static void Fit(double tag) {
        // Fills the shared working set directly, the same place a real fit leaves its arrays.
        velk::FitSet& w = velk::Kept().working;
        double* pdf = nullptr;
        double* q = nullptr;
        // An ASSERT in this helper returns from the helper only; the calling test keeps running
        // and fails later on the missing arrays.
        ASSERT_EQ(velk::AllocateArray(8, &pdf, &w.pdf.hPdf), Velk_SUCCESS);
        ASSERT_EQ(velk::AllocateArray(8, &q, &w.distribution.hQ), Velk_SUCCESS);
        // The tag goes into the first PDF value and the first value of each Q half, so every
        // delivered block shows which fit it came from.
        pdf[0] = q[0] = q[4] = tag;
        w.pdf.pdPdf = pdf;
        w.pdf.dPdfStart = -tag;
        w.pdf.dPdfBinWidth = 1e-12;
        w.pdf.ulNumPdfBins = 8;
        VelkJitterDistribution& d = w.distribution;
        d.dQStart = -tag;
        d.dQBinWidth = 2e-12;
        d.ulNumQPoints = 4;
        // The eight-value Q array is split in two: the right side uses q[0..3] and the left side
        // q[4..7], which matches ulNumQPoints of 4.
        d.pdQRight = q;
        d.pdQLeft = q + 4;
        d.adLeftLineX[0] = tag + 1;
        d.adLeftLineX[1] = tag + 2;
        d.adRightLineX[0] = tag + 3;
        d.adRightLineX[1] = tag + 4;
        // Distinct Q values for the two lines show whether the merge swaps the left and right
        // lines.
        d.adLeftLineQ[1] = -7.0;
        d.adRightLineQ[1] = -7.5;
    }
};

// Reset zeroes the result blocks but leaves dTjAtBER, the pattern decode settings, the base record
// pointer and the extended results as they were.
TEST_F(KeptSets, ResetClearsResultBlocksOnly) {
    VelkCompData cd{};
    VelkBaseCompData base{};
    cd.dTjAtBER = 3.0;
    cd.sJitterPdf.ulNumPdfBins = 5;
    cd.sFilterBlock.dSpectrum1Min = 4.0;
    cd.sCDRAdaptBlock.dSampleLocation = 12.0;
    cd.sPwjDistribution.dRjUsed = 1.0;
    cd.sEyeHeightDistributionCopy.hQ = 77;
    cd.sPatternDecode.ucDecodeEnable = 1;
    cd.sPatternDecode.ucPacketCount = 4;
    cd.psBaseCompData = &base;
    cd.sEHExResults.sLogicLow.dTn = 9.0;
    ResetCompData(&cd);
    EXPECT_EQ(cd.dTjAtBER, 3.0);
    EXPECT_EQ(cd.sJitterPdf.ulNumPdfBins, 0u);
    EXPECT_EQ(cd.sFilterBlock.dSpectrum1Min, 0.0);
    EXPECT_EQ(cd.sCDRAdaptBlock.dSampleLocation, 0.0);
    EXPECT_EQ(cd.sPwjDistribution.dRjUsed, 0.0);
    EXPECT_EQ(cd.sEyeHeightDistributionCopy.hQ, 0);
    EXPECT_EQ(cd.sPatternDecode.ucDecodeEnable, 1);
    EXPECT_EQ(cd.sPatternDecode.ucPacketCount, 4);
    EXPECT_EQ(cd.psBaseCompData, &base);
    EXPECT_EQ(cd.sEHExResults.sLogicLow.dTn, 9.0);
    // The working spectrum block is in its reset state.
    const VelkJitterSpectrumBlock& s = velk::Kept().kept.spectrum;
    EXPECT_EQ(s.dSpectrum1Min, 1.0);
    EXPECT_EQ(s.dSpectrum2Min, 1.0);
    EXPECT_EQ(s.dSpectrum3Min, 1.0);
    EXPECT_EQ(s.pdSpectrum1, nullptr);
}

// Handle count 7 comes from three fits of two arrays each, plus one Vref trace array.
TEST_F(KeptSets, RunDeliversMergedEyeHeightAndResetReleases) {
    velk::KeptResults& k = velk::Kept();
    Fit(1.0);
    velk::MoveWorkingInto(k.kept.main);
    Fit(10.0);
    // Fit(10) is stored as the first eye-height set (index 1, level 0.4) and Fit(20) as the second
    // (index 0, level -0.4).
    StoreDualDiracFitSet(1, 0.4);
    Fit(20.0);
    StoreDualDiracFitSet(0, -0.4);
    // Storing hands the working arrays over, which leaves the working handles at zero.
    ASSERT_EQ(k.working.pdf.hPdf, 0);
    ASSERT_EQ(velk::AllocateArray(3, &k.kept.cdr.pfVrefTrace, &k.kept.cdr.hVrefTrace),
              Velk_SUCCESS);
    EXPECT_EQ(velk::HandlesInUse(), 7);

    KeepResultSets();
    VelkCompData cd{};
    DeliverResultSets(&cd);
    // The main set comes from Fit(1), moved in before the eye-height fits.
    EXPECT_EQ(cd.sJitterPdf.pdPdf[0], 1.0);
    EXPECT_EQ(cd.sEyeHeightPdfFirst.pdPdf[0], 10.0);
    EXPECT_EQ(cd.sEyeHeightPdfFirst.dPdfBinWidth, 1e-12) << "the level does not replace the width";
    EXPECT_EQ(cd.sEyeHeightPdfSecond.pdPdf[0], 20.0);
    // The Vref trace handle reaches the delivered record unchanged.
    EXPECT_EQ(cd.sCDRAdaptBlock.hVrefTrace, k.kept.cdr.hVrefTrace);

    // Worked merge: the left line is the negated right line of Fit(20), so 20+3 gives -23 and 20+4
    // gives -24; the right line is the negated left line of Fit(10), so 10+1 gives -11 and 10+2
    // gives -12; each Q value follows its line.
    const VelkJitterDistribution& m = cd.sEyeHeightDistribution;
    EXPECT_EQ(m.dQStart, -20.0);     // the second fit's
    EXPECT_EQ(m.dQBinWidth, 2e-12);  // stays a width
    EXPECT_EQ(m.ulNumQPoints, 4u);
    EXPECT_EQ(m.dQStartSecond, -10.0);    // the first fit's origin
    EXPECT_EQ(m.ulNumQPointsSecond, 4u);  // and point count
    EXPECT_EQ(m.dUnitInterval, -0.4);     // the second level
    EXPECT_EQ(m.adLeftLineX[0], -23.0);   // minus the second fit's right line
    EXPECT_EQ(m.adLeftLineX[1], -24.0);
    EXPECT_EQ(m.adLeftLineQ[1], -7.5);
    EXPECT_EQ(m.adRightLineX[0], -11.0);  // minus the first fit's left line
    EXPECT_EQ(m.adRightLineX[1], -12.0);
    EXPECT_EQ(m.adRightLineQ[1], -7.0);
    EXPECT_EQ(m.pdQLeft[0], 10.0);   // the first fit's left Q
    EXPECT_EQ(m.pdQRight[0], 20.0);  // the second fit's right Q
    // The copy of the distribution carries the same origin for the second fit.
    EXPECT_EQ(cd.sEyeHeightDistributionCopy.dQStartSecond, -10.0);

    // Resetting with the delivered record releases all seven handles and clears the delivered
    // pointers.
    ResetCompData(&cd);
    EXPECT_EQ(velk::HandlesInUse(), 0);
    EXPECT_EQ(cd.sEyeHeightDistribution.pdQLeft, nullptr);
}

TEST_F(KeptSets, BaseRunThenFullRunLeavesNoPulseWidthSet) {
    Fit(5.0);
    velk::MoveWorkingInto(velk::Kept().kept.pulse_width);
    KeepResultSets();
    VelkCompData cd{};
    DeliverResultSets(&cd);
    // A base run delivers the pulse-width distribution.
    EXPECT_NE(cd.sPwjDistribution.hQ, 0);

    // Resetting between runs must drop the pulse-width set, so the full run that follows delivers
    // none.
    ResetCompData(&cd);  // the next (full) run
    Fit(6.0);
    velk::MoveWorkingInto(velk::Kept().kept.main);
    KeepResultSets();
    DeliverResultSets(&cd);
    const VelkJitterDistribution zero{};
    // Every byte of the pulse-width block must be zero, and only the main fit's two arrays stay
    // allocated.
    EXPECT_EQ(std::memcmp(&cd.sPwjDistribution, &zero, sizeof zero), 0);
    EXPECT_EQ(velk::HandlesInUse(), 2);
}

// The dual-port road fits once per clock filter and alignment, and may
// deliver after each worst case: the table must not fill over many runs, and
// delivered arrays stay readable until the next reset.
TEST_F(KeptSets, ManyDualPortRunsKeepTheHandleCountBounded) {
    VelkCompData cd{};
    // 2000 runs make a leak of even one handle per run cross the bound quickly.
    for (int run = 0; run < 2000; ++run) {
        ResetCompData(&cd);
        for (int fit = 0; fit < 9; ++fit) {
            Fit(fit);
            velk::MoveWorkingInto(velk::Kept().kept.main);
            // Fits 0, 4 and 8 each deliver, so delivered arrays are replaced several times in one
            // run.
            if (fit % 4 == 0) {  // a new worst case is delivered
                KeepResultSets();
                DeliverResultSets(&cd);
            }
        }
        Fit(100);
        StoreDualDiracFitSet(1, 0.3);
        Fit(200);
        StoreDualDiracFitSet(0, -0.3);
        KeepResultSets();
        DeliverResultSets(&cd);
        // The last main fit in each run is fit 8, so its tag starts the delivered PDF; the left Q
        // comes from the index-1 fit tagged 100.
        ASSERT_EQ(cd.sJitterPdf.pdPdf[0], 8.0);
        ASSERT_EQ(cd.sEyeHeightDistribution.pdQLeft[0], 100.0);
        // ASSERT rather than EXPECT stops at the first run over the bound, and that run's number
        // is reported.
        ASSERT_LE(velk::HandlesInUse(), 12) << "run " << run;
    }
    ResetCompData(&cd);
}

// ------------------------------------------------------------ debug files

using DebugFiles = InTempFolder;

TEST_F(DebugFiles, OneNumberALine) {
    // The run lengths include a negative value and the int16_t maximum, to show that they are
    // printed as signed values in full.
    const int16_t runs[] = {1, 2, -3, 32767};
    const double times[] = {0.5, 0x1p-30};
    const float locations[] = {0.1f};
    EXPECT_EQ(WriteRunLengthsDebugFile(runs, 4), 0);
    // The caller's name gets ".txt" appended, the same as the fixed names of the other two files.
    EXPECT_EQ(WriteDoubleArrayDebugFile(times, 2, "Debug_Print_Crossovers"), 0);
    EXPECT_EQ(WriteSampleLocationDebugFile(locations, 1), 0);
    EXPECT_EQ(ReadFile("Debug_Print_Run_Lengths.txt"), "1\n2\n-3\n32767\n");
    // Doubles are printed to 32 decimal places: 2^-30 is exactly 0.000000000931322574615478515625,
    // and the float 0.1f widens to its exact binary value 0.100000001490116119384765625.
    EXPECT_EQ(ReadFile("Debug_Print_Crossovers.txt"),
              "0.50000000000000000000000000000000\n0.00000000093132257461547851562500\n");
    EXPECT_EQ(ReadFile("Debug_Print_Sample_Location.txt"), "0.10000000149011611938476562500000\n");
    // Rewritten by each run.
    EXPECT_EQ(WriteRunLengthsDebugFile(runs, 1), 0);
    EXPECT_EQ(ReadFile("Debug_Print_Run_Lengths.txt"), "1\n");
    // A file that cannot be created is skipped.
    EXPECT_EQ(WriteDoubleArrayDebugFile(times, 2, "no_such_folder/Debug_Print_Phasejitter"), 0);
}

// ------------------------------------------------------------ parameter dump

// Every pointer set, two CTLE entries, three DFE taps, one pattern, masks with
// and without interval indices, two S-parameter frequencies.
struct FullBlock {
    // Only the first three counts are printed, because the pattern definition gives a length of 3.
    double expected_counts[4] = {0.5, 10, 4, 2};
    // Members are set up in declaration order, so each record is declared after the arrays it
    // points to, and p comes last; a FullBlock holds pointers into itself, so a copy would still
    // point at the original's members.
    VelkPatDef def{3, expected_counts};
    VelkPatChkData patchk{2, 1, 0.25, &def, 0.75, PATCHK_ZERO};
    // Positional initialiser in field order; each value matches one psSSCSquelchParams line of the
    // full dump.
    VelkSSCSquelchParams squelch{30000, 35000, 1e-15, 10000, 6000, 20000, 21};
    VelkCTLEFilterParams ctle[2] = {{0, 0.5f, 1e9f, 0, 2e9f, 1.6e10f, 0, 0},
                                    {1, 0.25f, 5e8f, 0, 1e9f, 8e9f, 0, 0}};
    VelkDFEFilterParams dfe{};
    qmx_complex32 matrices[2][4][4]{};
    double freqs[3] = {0, 1e8, 2e8};
    VelkSparamData sparam{};
    VelkGen3BaseCompParameters base{};
    // The mask arrays hold six entries with only four set, so a clamped length of 1000 prints six
    // points, the last two as zeros.
    double x1[6] = {0.3, 0.5, 0.7, 0.5};
    float y1[6] = {0, 0.1f, 0, -0.1f};
    // The non-transition mask has interval indices, which print in parentheses after each point.
    uint32_t idx[6] = {1, 2, 3, 4};
    double x2[6] = {0.25, 0.5, 0.75, 0.5};
    float y2[6] = {0, 0.2f, 0, -0.2f};
    std::string file;
    VelkGenCompParams p{};

    explicit FullBlock(const std::string& name) : file(name) {
        dfe.iDFETapCount = 3;
        dfe.dUnitInterval = 1.25e-10;
        const float mins[3] = {-0.1f, -0.05f, -0.025f};
        // Entries past the tap count are 9.0, so printing more than iDFETapCount entries would
        // show up; the maximum is the negated minimum and the tap value is half the minimum.
        for (int i = 0; i < 16; ++i) {
            dfe.afTapMin[i] = i < 3 ? mins[i] : 9.0f;
            dfe.afTapMax[i] = -dfe.afTapMin[i];
            dfe.afDFETapValues[i] = 0.5f * dfe.afTapMin[i];
            dfe.afTemplateTapValues[i] = 0.0f;
        }
        dfe.iDFEComputeTaps = 1;
        dfe.iDFENumStepsUsed = 2;
        dfe.fStepSize = 0.5f;
        dfe.iPtsAboveThresh = 1;
        dfe.iUICount = 100;
        dfe.iRunLength = 10;
        dfe.iStepCnt = 120;
        dfe.eOptValue = OPT_EYE_AREA;
        dfe.eHeightType = Velk_FIND_AVG;
        // The real part marks the matrix (0.5 for the first, 1 for the second) and the imaginary
        // part the row-major position 4r+c, so each printed pair shows which element landed where.
        for (int k = 0; k < 2; ++k)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    matrices[k][r][c] = {float(k + 1) * 0.5f, float(4 * r + c)};
        // Fields in order: array length 2, matrix table, frequency table, low-pass 1.28e10, trim
        // 0.1 and flags 1, which print as 0x1.
        sparam = {2, matrices, freqs, 1.28e10, 0.1, 1};

        p.dTargetUI = 1.25e-10;
        p.dSettlingTime = 2e-11;
        p.eInterpMethod = Velk_INTERP_LINEAR;
        p.eFilterOrder = SECOND_ORDER;
        p.sFilterParams = {1e7, 0.707, 0, 1e-9};
        p.iSSCSquelch = 1;
        p.psSSCSquelchParams = &squelch;
        // Seven values in field order: two standard-deviation multipliers, two cutoffs and three
        // frequency ranges.
        p.sNoiseFloorAlgParams = {3, 3, 5e6, 1e8, 1e5, 1e6, 4e7};
        p.dBrickFloor = 0.001;
        p.sCrossoverLimits = {1e-11, 2e-9, 3, 4};
        p.eCrossoverTypes = Velk_CROSSOVERS_ALL;
        p.psPatChkData = &patchk;
        p.iCTLEFilterParamsCount = 2;
        p.psCTLEFilterParams = ctle;
        p.iCTLEUICount = 1000;
        p.eCTLEOpt = OPT_EYE_HEIGHT;
        p.fCTLEBeginSampleWindow = 0.25f;
        p.fCTLEEndSampleWindow = 0.75f;
        p.iAllowNoCTLE = 1;
        p.iCombineCTLE_DFE_Optimize = 0;
        p.psDFEFilterParams = &dfe;
        p.ulMinUIForOfficialTest = 10000;
        p.ePhaseErrorIntervalType = Velk_PHASE_ERROR_LEAST_SQUARES;
        p.eVoltageMarginType = Velk_RANGE_MAX;
        p.fVoltageHistBinSize = 1.0f;
        p.iVoltageHistTrimCount = 2;
        p.dVoltageHistTrimFactor = 0.5;
        p.fTransitionHighVoltageRail = 0.6f;
        p.fTransitionLowVoltageRail = -0.6f;
        p.sNonTransTemplate = {4, x1, y1, idx, 0.05, 0.01f};
        p.sNonTransPassFailInfo.fEyeYMin = -0.1f;
        p.sNonTransPassFailInfo.fEyeYMax = 0.1f;
        p.sNonTransPassFailInfo.dEyeXMin = 0.3;
        p.sNonTransPassFailInfo.dEyeXMax = 0.7;
        for (int i = 0; i < 6; ++i) p.sNonTransPassFailInfo.adSlopes[i] = 0.5 * i;
        p.fNonTransitionHighVoltageRail = 0.5f;
        p.NonTransitionLowVoltageRail = -0.5f;
        // The transition mask has no interval indices, so its dump prints a NULL index line and
        // points without parentheses.
        p.sTransTemplate = {4, x2, y2, nullptr, 0, 0};
        p.dEyePlotWrapLeftValue = 0.25;
        p.dEyePlotWrapRightValue = 0.25;
        p.ulEyeDiagramOffset = 124;
        p.dPeakPeakJitterLimit = 5e-11;
        p.dTjPeakPeakJitterLimit = 4e-11;
        p.dDjDeltaDeltaJitterLimit = 2e-11;
        p.dRjRMSMaxJitterLimit = 1.5e-12;
        p.dPointsToTrimPercent = 0.05;
        p.dPDFBinSize = 1e-13;
        p.dTargetBERQVal = -7.03;
        p.dRjRMSInput = 0;
        p.ulRemoveBinsNumPoints = 20;
        p.ulNumPointsToUseInCdfFit = 3;
        p.ulHistogramBinSizeUI = 0;
        p.usIndividualPointInfo = 1;
        p.usGetJitterHistogramData = 0;
        p.usDerateDeemphasisJitter = 0;
        p.psGen3BaseCompParameters = &base;
        p.psSparamData = &sparam;
        // The name points into file, which lives as long as the block does.
        p.pcCompParamsFileName = file.data();
    }
};

// The whole file is compared against this text byte for byte, so any change to the dump's format
// or order must be made here too; the locale test reuses it unchanged.
const char kFullDump[] =
    "dTargetUI = 1.25e-10\n"
    "dSettlingTime = 2e-11\n"
    "eInterpMethod = Velk_INTERP_LINEAR\n"
    "eFilterOrder = SECOND_ORDER\n"
    "sFilterParams.dFc = 10000000\n"
    "ssFilterParams.dZ = 0.707\n"
    "sFilterParams.dFp = 0\n"
    "sFilterParams.dDel = 1e-09\n"
    "iSSCSquelch = 1\n"
    "psSSCSquelchParams->dSSC_min_freq = 30000\n"
    "psSSCSquelchParams->->dSSC_max_freq = 35000\n"
    "psSSCSquelchParams->dSSC_min_fund_mag = 1e-15\n"
    "psSSCSquelchParams->dSSC_fund_squelch_range = 10000\n"
    "psSSCSquelchParams->dSSC_squelch_range = 6000\n"
    "psSSCSquelchParams->dSSC_look_range = 20000\n"
    "psSSCSquelchParams->iSSC_max_harmonic = 21\n"
    "sNoiseFloorAlgParams.fNumStandardDeviations = 3\n"
    "sNoiseFloorAlgParams.fMultFromMedianToIgnore = 3\n"
    "sNoiseFloorAlgParams.dNoiseFloorCutoff1 = 5000000\n"
    "sNoiseFloorAlgParams.dNoiseFloorCutoff2 = 100000000\n"
    "sNoiseFloorAlgParams.dNoiseFreqRange1 = 100000\n"
    "sNoiseFloorAlgParams.dNoiseFreqRange2 = 1000000\n"
    "sNoiseFloorAlgParams.dNoiseFreqRange3 = 40000000\n"
    "dBrickFloor = 0.001\n"
    "sCrossoverLimits.dMinWidth = 1e-11\n"
    "sCrossoverLimits.dMaxWidth = 2e-09\n"
    "sCrossoverLimits.ulMinLimit = 3\n"
    "sCrossoverLimits.ulMaxLimit = 4\n"
    "eCrossoverTypes = Velk_CROSSOVERS_ALL\n"
    "psPatChkData->ulPatChkCount = 2\n"
    "psPatChkData->ulPatDefCount = 1\n"
    "psPatChkData->dPatRatioMax = 0.25\n"
    "psPatChkData->psPatDefArray[0].ulPatDefLength = 3\n"
    "\t   0.5\t    10\t     4\n"
    "psPatChkData->dEdgeDensity =   0.75\n"
    "psPatChkData->ePatChkResult = PATCHK_ZERO\n"
    "iCTLEFilterParamsCount = 2\n"
    "psCTLEFilterParams[0].fAdc = 0.5\n"
    "psCTLEFilterParams[0].fFz1 = 1e+09\n"
    "psCTLEFilterParams[0].fFp1 = 2e+09\n"
    "psCTLEFilterParams[0].fFp2 = 1.6e+10\n"
    "psCTLEFilterParams[1].fAdc = 0.25\n"
    "psCTLEFilterParams[1].fFz1 = 5e+08\n"
    "psCTLEFilterParams[1].fFp1 = 1e+09\n"
    "psCTLEFilterParams[1].fFp2 = 8e+09\n"
    "iCTLEUICount = 1000\n"
    "eCTLEOpt = OPT_EYE_HEIGHT\n"
    "fCTLEBeginSampleWindow = 0.25\n"
    "fCTLEEndSampleWindow = 0.75\n"
    "iAllowNoCTLE = 1\n"
    "iCombineCTLE_DFE_Optimize = 0\n"
    "psDFEFilterParams->iDFETapCount = 3\n"
    "psDFEFilterParams->dUnitInterval = 1.25e-10\n"
    "psDFEFilterParams->afTapMin = [-0.1, -0.05, -0.025]\n"
    "psDFEFilterParams->afTapMax = [0.1, 0.05, 0.025]\n"
    "psDFEFilterParams->afDFETapValues = [-0.05, -0.025, -0.0125]\n"
    "psDFEFilterParams->afTemplateTapValues = [0, 0, 0]\n"
    "psDFEFilterParams->iDFEComputeTaps = 1\n"
    "psDFEFilterParams->iDFENumStepsUsed = 2\n"
    "psDFEFilterParams->fStepSize = 0.5\n"
    "psDFEFilterParams->iPtsAboveThresh = 1\n"
    "psDFEFilterParams->iUICount = 100\n"
    "psDFEFilterParams->iRunLength = 10\n"
    "psDFEFilterParams->iStepCnt = 120\n"
    "psDFEFilterParams->eOptValue = OPT_EYE_AREA\n"
    "psDFEFilterParams->eHeightType = Velk_FIND_AVG\n"
    "ulMinUIForOfficialTest = 10000\n"
    "ePhaseErrorIntervalType = Velk_PHASE_ERROR_LEAST_SQUARES\n"
    "eVoltageMarginType = Velk_RANGE_MAX\n"
    "fVoltageHistBinSize = 1\n"
    "iVoltageHistTrimCount = 2\n"
    "dVoltageHistTrimFactor = 0.5\n"
    "fTransitionHighVoltageRail = 0.6\n"
    "fTransitionLowVoltageRail = -0.6\n"
    "sNonTransTemplate.ulArrayLength = 4\n"
    "\t0.3, 0 (1)\t0.5, 0.1 (2)\t0.7, 0 (3)\t0.5, -0.1 (4)\n"
    "sNonTransTemplate.dXMargin = 0.05\n"
    "sNonTransTemplate.fYMargin = 0.01\n"
    "sNonTransPassFailInfo.fEyeYMin = -0.1\n"
    "sNonTransPassFailInfo.fEyeYMax = 0.1\n"
    "sNonTransPassFailInfo.dEyeXMin = 0.3\n"
    "sNonTransPassFailInfo.dEyeXMax = 0.7\n"
    "sNonTransPassFailInfo.adSlopes\t0\t0.5\t1\t1.5\t2\t2.5\n"
    "fNonTransitionHighVoltageRail = 0.5\n"
    "NonTransitionLowVoltageRail = -0.5\n"
    "sTransTemplate.ulArrayLength = 4\n"
    "sTransTemplate.aulIntervalIdxArray = NULL\n"
    "\t0.25, 0\t0.5, 0.2\t0.75, 0\t0.5, -0.2\n"
    "sTransTemplate.dXMargin = 0\n"
    "sTransTemplate.fYMargin = 0\n"
    "sTransPassFailInfo.fEyeYMin = 0\n"
    "sTransPassFailInfo.fEyeYMax = 0\n"
    "sTransPassFailInfo.dEyeXMin = 0\n"
    "sTransPassFailInfo.dEyeXMax = 0\n"
    "sTransPassFailInfo.adSlopes\t0\t0\t0\t0\t0\t0\n"
    "dEyePlotWrapLeftValue = 0.25\n"
    "dEyePlotWrapRightValue = 0.25\n"
    "ulEyeDiagramOffset = 124\n"
    "dPeakPeakJitterLimit = 5e-11\n"
    "dTjPeakPeakJitterLimit = 4e-11\n"
    "dDjDeltaDeltaJitterLimit = 2e-11\n"
    "dDjDeltaDeltaJitterLimit = 2e-11\n"
    "dRjRMSMaxJitterLimit = 1.5e-12\n"
    "dPointsToTrimPercent = 0.05\n"
    "dPDFBinSize = 1e-13\n"
    "dTargetBERQVal = -7.03\n"
    "dRjRMSInput = 0\n"
    "ulRemoveBinsNumPoints = 20\n"
    "ulNumPointsToUseInCdfFit = 3\n"
    "ulHistogramBinSizeUI = 0\n"
    "usIndividualPointInfo = 1\n"
    "usGetJitterHistogramData = 0\n"
    "usDerateDeemphasisJitter = 0\n"
    "psSparamData->ulSArrayLength = 2\n"
    "psSparamData->pdSfreq[0] = 0\n"
    "psSparamData->pdSfreq[1] = 100000000\n"
    "\tpsSparamData->pspSArray[1][0][0] = (0.5, 0), \tpsSparamData->pspSArray[1][0][1] = (0.5, 1), "
    "\tpsSparamData->pspSArray[1][0][2] = (0.5, 2), \tpsSparamData->pspSArray[1][0][3] = (0.5, 3), "
    "\n"
    "\tpsSparamData->pspSArray[1][1][0] = (0.5, 4), \tpsSparamData->pspSArray[1][1][1] = (0.5, 5), "
    "\tpsSparamData->pspSArray[1][1][2] = (0.5, 6), \tpsSparamData->pspSArray[1][1][3] = (0.5, 7), "
    "\n"
    "\tpsSparamData->pspSArray[1][2][0] = (0.5, 8), \tpsSparamData->pspSArray[1][2][1] = (0.5, 9), "
    "\tpsSparamData->pspSArray[1][2][2] = (0.5, 10), \tpsSparamData->pspSArray[1][2][3] = (0.5, "
    "11), \n"
    "\tpsSparamData->pspSArray[1][3][0] = (0.5, 12), \tpsSparamData->pspSArray[1][3][1] = (0.5, "
    "13), "
    "\tpsSparamData->pspSArray[1][3][2] = (0.5, 14), \tpsSparamData->pspSArray[1][3][3] = (0.5, "
    "15), \n"
    "\n"
    "psSparamData->pdSfreq[2] = 200000000\n"
    "\tpsSparamData->pspSArray[2][0][0] = (1, 0), \tpsSparamData->pspSArray[2][0][1] = (1, 1), "
    "\tpsSparamData->pspSArray[2][0][2] = (1, 2), \tpsSparamData->pspSArray[2][0][3] = (1, 3), \n"
    "\tpsSparamData->pspSArray[2][1][0] = (1, 4), \tpsSparamData->pspSArray[2][1][1] = (1, 5), "
    "\tpsSparamData->pspSArray[2][1][2] = (1, 6), \tpsSparamData->pspSArray[2][1][3] = (1, 7), \n"
    "\tpsSparamData->pspSArray[2][2][0] = (1, 8), \tpsSparamData->pspSArray[2][2][1] = (1, 9), "
    "\tpsSparamData->pspSArray[2][2][2] = (1, 10), \tpsSparamData->pspSArray[2][2][3] = (1, 11), \n"
    "\tpsSparamData->pspSArray[2][3][0] = (1, 12), \tpsSparamData->pspSArray[2][3][1] = (1, 13), "
    "\tpsSparamData->pspSArray[2][3][2] = (1, 14), \tpsSparamData->pspSArray[2][3][3] = (1, 15), \n"
    "\n"
    "psSparamData->dFLowPass = 12800000000\n"
    "psSparamData->dPercentToTrim = 0.1\n"
    "psSparamData->iFlags = 0x1\n";

// Only the file name set: every record pointer prints as NULL.
const char kNullDump[] =
    "dTargetUI = 0\n"
    "dSettlingTime = 0\n"
    "eInterpMethod = Velk_INTERP_LINEAR\n"
    "eFilterOrder = BRICK_WALL\n"
    "sFilterParams.dFc = 0\n"
    "ssFilterParams.dZ = 0\n"
    "sFilterParams.dFp = 0\n"
    "sFilterParams.dDel = 0\n"
    "iSSCSquelch = 0\n"
    "psSSCSquelchParams-> = NULL\n"
    "sNoiseFloorAlgParams.fNumStandardDeviations = 0\n"
    "sNoiseFloorAlgParams.fMultFromMedianToIgnore = 0\n"
    "sNoiseFloorAlgParams.dNoiseFloorCutoff1 = 0\n"
    "sNoiseFloorAlgParams.dNoiseFloorCutoff2 = 0\n"
    "sNoiseFloorAlgParams.dNoiseFreqRange1 = 0\n"
    "sNoiseFloorAlgParams.dNoiseFreqRange2 = 0\n"
    "sNoiseFloorAlgParams.dNoiseFreqRange3 = 0\n"
    "dBrickFloor = 0\n"
    "sCrossoverLimits.dMinWidth = 0\n"
    "sCrossoverLimits.dMaxWidth = 0\n"
    "sCrossoverLimits.ulMinLimit = 0\n"
    "sCrossoverLimits.ulMaxLimit = 0\n"
    "eCrossoverTypes = Velk_CROSSOVERS_ALL\n"
    "psPatChkData-> = NULL\n"
    "iCTLEFilterParamsCount = 0\n"
    "psCTLEFilterParams-> = NULL\n"
    "iCTLEUICount = 0\n"
    "eCTLEOpt = OPT_EYE_WIDTH\n"
    "fCTLEBeginSampleWindow = 0\n"
    "fCTLEEndSampleWindow = 0\n"
    "iAllowNoCTLE = 0\n"
    "iCombineCTLE_DFE_Optimize = 0\n"
    "psDFEFilterParams-> = NULL\n"
    "ulMinUIForOfficialTest = 0\n"
    "ePhaseErrorIntervalType = Velk_PHASE_ERROR_MEAN\n"
    "eVoltageMarginType = Velk_CENTER_MIN\n"
    "fVoltageHistBinSize = 0\n"
    "iVoltageHistTrimCount = 0\n"
    "dVoltageHistTrimFactor = 0\n"
    "fTransitionHighVoltageRail = 0\n"
    "fTransitionLowVoltageRail = 0\n"
    "sNonTransTemplate.ulArrayLength = 0\n"
    "sNonTransTemplate.aulIntervalIdxArray = NULL\n"
    "\n"
    "sNonTransTemplate.dXMargin = 0\n"
    "sNonTransTemplate.fYMargin = 0\n"
    "sNonTransPassFailInfo.fEyeYMin = 0\n"
    "sNonTransPassFailInfo.fEyeYMax = 0\n"
    "sNonTransPassFailInfo.dEyeXMin = 0\n"
    "sNonTransPassFailInfo.dEyeXMax = 0\n"
    "sNonTransPassFailInfo.adSlopes\t0\t0\t0\t0\t0\t0\n"
    "fNonTransitionHighVoltageRail = 0\n"
    "NonTransitionLowVoltageRail = 0\n"
    "sTransTemplate.ulArrayLength = 0\n"
    "sTransTemplate.aulIntervalIdxArray = NULL\n"
    "\n"
    "sTransTemplate.dXMargin = 0\n"
    "sTransTemplate.fYMargin = 0\n"
    "sTransPassFailInfo.fEyeYMin = 0\n"
    "sTransPassFailInfo.fEyeYMax = 0\n"
    "sTransPassFailInfo.dEyeXMin = 0\n"
    "sTransPassFailInfo.dEyeXMax = 0\n"
    "sTransPassFailInfo.adSlopes\t0\t0\t0\t0\t0\t0\n"
    "dEyePlotWrapLeftValue = 0\n"
    "dEyePlotWrapRightValue = 0\n"
    "ulEyeDiagramOffset = 0\n"
    "dPeakPeakJitterLimit = 0\n"
    "dTjPeakPeakJitterLimit = 0\n"
    "dDjDeltaDeltaJitterLimit = 0\n"
    "dDjDeltaDeltaJitterLimit = 0\n"
    "dRjRMSMaxJitterLimit = 0\n"
    "dPointsToTrimPercent = 0\n"
    "dPDFBinSize = 0\n"
    "dTargetBERQVal = 0\n"
    "dRjRMSInput = 0\n"
    "ulRemoveBinsNumPoints = 0\n"
    "ulNumPointsToUseInCdfFit = 0\n"
    "ulHistogramBinSizeUI = 0\n"
    "usIndividualPointInfo = 0\n"
    "usGetJitterHistogramData = 0\n"
    "usDerateDeemphasisJitter = 0\n"
    "psGen3BaseCompParameters-> = NULL\n"
    "psSparamData-> = NULL\n";

using ParameterDump = InTempFolder;

// Each test runs in its own empty folder, so the file holds exactly one dump.
TEST_F(ParameterDump, FullyPopulatedBlock) {
    FullBlock b("params.txt");
    PrintGenCompParams(&b.p);
    EXPECT_EQ(ReadFile("params.txt"), kFullDump);
}

// With only the file name set, each record pointer prints a single NULL line, and each zero
// enumeration prints the name for value 0.
TEST_F(ParameterDump, EveryPointerNull) {
    std::string name = "params.txt";
    VelkGenCompParams p{};
    p.pcCompParamsFileName = name.data();
    PrintGenCompParams(&p);
    EXPECT_EQ(ReadFile("params.txt"), kNullDump);
}

// The dump appends, so two calls write two full copies one after the other.
TEST_F(ParameterDump, TwoRunsAppendTwoDumps) {
    FullBlock b("params.txt");
    PrintGenCompParams(&b.p);
    PrintGenCompParams(&b.p);
    EXPECT_EQ(ReadFile("params.txt"), std::string(kFullDump) + kFullDump);
}

// An unnamed enumeration value prints UNKNOWN with its number, while crossover values 5 and 16
// print INVALID with a name; the tap count 40 is cut to the 16-entry arrays, which gives 15
// commas, and the mask length 1000 is cut to the six stored points.
TEST_F(ParameterDump, UnknownEnumerationValuesAndClampedCounts) {
    FullBlock b("params.txt");
    b.p.eInterpMethod = 7;
    b.p.eFilterOrder = -1;
    b.p.eCrossoverTypes = 5;
    b.p.eCTLEOpt = 4;
    b.p.eVoltageMarginType = 2;
    b.dfe.iDFETapCount = 40;  // beyond the 16-entry arrays
    b.dfe.eHeightType = 3;
    b.patchk.ePatChkResult = 9;
    b.p.sNonTransTemplate.ulArrayLength = 1000;  // beyond the mask arrays
    // With no Y array the transition mask prints no points, only an empty line before its margin.
    b.p.sTransTemplate.pfYArray = nullptr;
    PrintGenCompParams(&b.p);
    const std::string dump = ReadFile("params.txt");
    for (const char* line :
         {"eInterpMethod = UNKNOWN (7)\n", "eFilterOrder = UNKNOWN (-1)\n",
          "eCrossoverTypes = INVALID (CROSSOVER_DEEMPH_RISE)\n", "eCTLEOpt = UNKNOWN (4)\n",
          "eVoltageMarginType = UNKNOWN (2)\n", "psDFEFilterParams->eHeightType = UNKNOWN (3)\n",
          "psPatChkData->ePatChkResult = UNKNOWN (9)\n",
          "sNonTransTemplate.ulArrayLength = 1000\n"
          "\t0.3, 0 (1)\t0.5, 0.1 (2)\t0.7, 0 (3)\t0.5, -0.1 (4)\t0, 0 (0)\t0, 0 (0)\n",
          "sTransTemplate.aulIntervalIdxArray = NULL\n\nsTransTemplate.dXMargin"})
        EXPECT_NE(dump.find(line), std::string::npos) << line;
    const std::string taps = "psDFEFilterParams->afTapMin = [-0.1, -0.05, -0.025";
    const size_t at = dump.find(taps);
    ASSERT_NE(at, std::string::npos);
    const std::string tap_line = dump.substr(at, dump.find('\n', at) - at);
    EXPECT_EQ(std::count(tap_line.begin(), tap_line.end(), ','), 15);

    // Each value gets a fresh block and file, because the dump appends and a search could
    // otherwise match an earlier value's line.
    for (int32_t value : {17, 18, 19, 16, 20, -3}) {
        FullBlock c("types.txt");
        c.p.eCrossoverTypes = value;
        fs::remove("types.txt");
        PrintGenCompParams(&c.p);
        const std::string text = ReadFile("types.txt");
        const char* expected = value == 17   ? "eCrossoverTypes = Velk_CROSSOVER_2PART_RISING\n"
                               : value == 18 ? "eCrossoverTypes = Velk_CROSSOVER_2PART_FALLING\n"
                               : value == 19 ? "eCrossoverTypes = Velk_CROSSOVER_2PART_RISE_FALL\n"
                               : value == 16 ? "eCrossoverTypes = INVALID (CROSSOVER_2PART)\n"
                               : value == 20 ? "eCrossoverTypes = UNKNOWN (20)\n"
                                             : "eCrossoverTypes = UNKNOWN (-3)\n";
        EXPECT_NE(text.find(expected), std::string::npos) << value;
    }
}

// The smaller shapes of the CTLE and S-parameter records, and missing arrays
// behind a non-null record.
TEST_F(ParameterDump, SingleCtleEntryAndPartialSparamRecords) {
    // Each case changes one field of a full block, and checks only the slice of the dump that the
    // change affects.
    struct Case {
        const char* name;
        void (*change)(FullBlock&);
        const char* expected;
    };
    const Case cases[] = {
        {"one CTLE entry", [](FullBlock& b) { b.p.iCTLEFilterParamsCount = 1; },
         "iCTLEFilterParamsCount = 1\n"
         "psCTLEFilterParams->fAdc = 0.5\npsCTLEFilterParams->fFz1 = 1e+09\n"
         "psCTLEFilterParams->fFp1 = 2e+09\npsCTLEFilterParams->fFp2 = 1.6e+10\n"
         "iCTLEUICount = 1000\n"},
        {"no frequencies read", [](FullBlock& b) { b.sparam.ulSArrayLength = 0; },
         "psSparamData->ulSArrayLength = 0\npsSparamData->dFLowPass = 12800000000\n"},
        {"no matrix table",
         [](FullBlock& b) {
             // A non-null frequency table with no matrix table prints the first frequency and then
             // a NULL line.
             b.sparam.ulSArrayLength = 5;
             b.sparam.pspSArray = nullptr;
         },
         "psSparamData->ulSArrayLength = 5\npsSparamData->pdSfreq[0] = 0\n"
         "psSparamData->pspSArray = NULL\npsSparamData->dFLowPass"},
        {"no frequency table",
         [](FullBlock& b) {
             b.sparam.ulSArrayLength = 1;
             b.sparam.pdSfreq = nullptr;
         },
         "psSparamData->pdSfreq = NULL\n\tpsSparamData->pspSArray[1][0][0] = (0.5, 0), "},
        {"no pattern definitions", [](FullBlock& b) { b.patchk.psPatDefArray = nullptr; },
         "psPatChkData->psPatDefArray = NULL\npsPatChkData->dEdgeDensity"},
        {"negative DFE tap count", [](FullBlock& b) { b.dfe.iDFETapCount = -2; },
         "psDFEFilterParams->iDFETapCount = -2\npsDFEFilterParams->dUnitInterval = 1.25e-10\n"
         "psDFEFilterParams->afTapMin = []\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed first because the dump appends to it.
        fs::remove("params.txt");
        FullBlock b("params.txt");
        c.change(b);
        PrintGenCompParams(&b.p);
        EXPECT_NE(ReadFile("params.txt").find(c.expected), std::string::npos);
    }
}

// A null file name or a null block writes no file; an unopenable path is skipped without returning
// an error.
TEST_F(ParameterDump, NoFileNoDump) {
    FullBlock b("params.txt");
    b.p.pcCompParamsFileName = nullptr;
    PrintGenCompParams(&b.p);
    PrintGenCompParams(nullptr);
    EXPECT_FALSE(fs::exists("params.txt"));
    std::string bad = "no_such_folder/params.txt";
    b.p.pcCompParamsFileName = bad.data();
    PrintGenCompParams(&b.p);  // skipped silently
}

TEST_F(ParameterDump, NumbersIgnoreTheProcessLocale) {
    // The decimal-comma locale stays active while the dump is written, and the dump must still use
    // points.
    corvane_test::CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "no locale with a decimal comma could be made";
    FullBlock b("params.txt");
    PrintGenCompParams(&b.p);
    char text[16];
    // Formatted before restore, so this proves the dump ran under a locale that really writes a
    // comma.
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    comma.restore();
    EXPECT_STREQ(text, "0,5") << "the locale really uses a comma";
    EXPECT_EQ(ReadFile("params.txt"), kFullDump);
}

}  // namespace
