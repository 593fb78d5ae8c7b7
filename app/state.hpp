// The program's state, by owner: the settings, the loaded capture and the
// run's record (the windows keep their own: ui/WindowState.hpp). One instance
// of each, owned by the program; nothing here crosses a library boundary
// except the library records themselves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brellix/brellix.h"
#include "velk/velk.h"
#include "LimitTable.hpp"
#include "Verdict.hpp"

namespace corvane::app {

// ---- codes ----------------------------------------------------------------
enum TestType : int {
    kTestFull = 0,
    kTestBase = 1,
    kTestLfps = 2,
    kTestPwm = 3,
    kTestSsc = 4,
    kTestPreset = 5,
};

// The main window's data formats (the stored FileType value too).
enum class DataFormat : int {
    SingleEnded = 0,
    SingleEndedCombined = 1,
    Differential = 2,
    DualPortSingleEnded = 4,
    DualPortDifferential = 6,
    DualPortCombined = 7,
    Crossover = 16,
    Interval = 32,
};
// The preset road's and the file-selection panel's data types.
enum class PresetDataType : int { SingleEnded = 0, Differential = 1, Combined = 7, None = 8 };
// The main window's file-type code by extension.
enum class FileTypeCode : int {
    Bin = 1,
    Csv = 2,
    Trc = 3,
    Spice = 4,
    Tsv = 5,
    Text = 6,
    Wfm = 7,
    Swf = 8
};
// The file-selection panel's file-type code by extension.
enum class FileSelectFileType : int {
    Bin = 1,
    Csv = 2,
    Swf = 3,
    Trc = 4,
    Spice = 5,
    Tsv = 6,
    Text = 7,
    Wfm = 8,
};
enum PresetKind : int {
    kPresetNone = -1,
    kPresetGen3 = 0,
    kPresetUsb31 = 1,
    kPresetGen3ReducedSwing = 2,
    kPresetGen4 = 3,
    kPresetGen4ReducedSwing = 4,
};

// What the command line (or a template) gave: bits of SetupInfo::OptionFlags.
inline constexpr std::uint8_t kOptSamplePhase = 0x01;     // /sp
inline constexpr std::uint8_t kOptRj = 0x02;              // /Rj or the template's Rj selection
inline constexpr std::uint8_t kOptRn = 0x04;              // /Rn or the template's Rn method 2
inline constexpr std::uint8_t kOptHeaderLines = 0x08;     // /h
inline constexpr std::uint8_t kOptSampleInterval = 0x10;  // /si
inline constexpr std::uint8_t kOptUnitInterval = 0x20;    // /ui
inline constexpr std::uint8_t kOptDfeTap1 = 0x40;         // /Dt1
inline constexpr std::uint8_t kOptDfeTap2 = 0x80;         // /Dt2

// ApplicationSettings::SaveFlags bits.
inline constexpr std::uint8_t kSaveParams = 0x01;
inline constexpr std::uint8_t kSaveQSpace = 0x02;
inline constexpr std::uint8_t kSaveWaves = 0x04;

inline constexpr int kMaxTechnologies = 50;
inline constexpr int kMaxListedTemplates = 64;
inline constexpr int kMaxTemplates = kMaxListedTemplates + 1;  // one more from the command line
inline constexpr int kMaxPatterns = 5;
inline constexpr int kPatternValues = 67;
inline constexpr int kMaxPatternLength = kPatternValues - 1;
inline constexpr int kMaskPoints = 6;
inline constexpr int kPllFilters = 9;

// ---- records --------------------------------------------------------------
struct EyeLimits {
    std::string TemplatePath;
    float Lower = 0, Upper = 0;
    std::array<double, kMaskPoints> PointUI{};
    std::array<float, kMaskPoints> PointVolts{};
    int PointCount = 0;
    // The vertex arrays handed on by address; after the transition fallback
    // they still refer to the non-transition record's arrays.
    const double* PointUIPtr = nullptr;
    const float* PointVoltsPtr = nullptr;
    double MedianPeakJitterLimit = 0, PeakPeakJitterLimit = 0, MeanPeakJitterLimit = 0;
};

struct PllFilter {
    double PllFrequency = 0, PllDamping = 0;
    double reserved[4] = {};
};

struct SetupInfo {
    std::string DataFile, DataFile2, ClockFile, ClockFile2;
    int TestType = kTestFull;
    int BaseDisableTimingTests = 0, DebugAll = 0, DebugPrintSampleLocation = 0,
        DebugPrintRunLengths = 0, DebugPrintCrossovers = 0, DebugPrintCDRRecoveredClock = 0,
        DebugPrintPhaseJitter = 0;
    double MaxMeanPeakTIEAtQLimit = 0, DjDeltaDeltaTIELimit = 0, MaxMeanPeakPWJAtQLimit = 0,
           DjDeltaDeltaPWJLimit = 0;
    float DDjPeakToPeakLimit = 0, PS21TxRatio_dBLimit = 0, EIEOSLimitFS = 0, EIEOSLimitRS = 0,
          V_tx_no_eq_maxLimit = 0, V_tx_no_eq_minLimit = 0, V_tx_rs_no_eq_maxLimit = 0,
          V_tx_rs_no_eq_minLimit = 0, V_ac_cm_LPLimit = 0, V_ac_cm_BPLimit = 0;
    int EIEOSRunLength = 0, DoBaseSRIS = 0, DDjHalfSlidingWindowSize = 0, RunEfficientMode = 0;
    double ACCommonModeLPFilterFreq = 0, ACCommonModeBPFilterLowFreq = 0,
           ACCommonModeBPFilterHighFreq = 0;
    int HasTransitionEye = 0;
    std::string TransitionEyeImageFile, EyeImageFile, HtmlReportFile;
    std::vector<std::string> TemplateNames;    // at most kMaxTemplates
    std::vector<std::string> TechnologyNames;  // at most kMaxTechnologies
    int TemplateCount = 0, TechnologyCount = 0, TemplateIndex = 0, TechnologyIndex = 0;
    double NominalRate = 0, SignalRateRange = 0;
    int DataFileType = 0, ClockFileType = 0;  // FileTypeCode values
    int DataFormat = 2;                       // DataFormat value
    double InputResolution = 1e-12;
    int PointsInTemplates = 0;
    int LfBurstNum = 0, LfGearCheck = 0, LfAmplitudeCheck = 0, LfTerminationCheck = 0,
        LfLineReadCheck = 0, LfKeepCM = 0;
    double LfMaxRiseFall = 0, LfMinDutyCycle = 0, LfMaxDutyCycle = 0, LfMinBurst = 0,
           LfMaxBurst = 0, LfMinRepeat = 0, LfMaxRepeat = 0, LfMinDiffVoltageDC = 0,
           LfMaxDiffVoltageDC = 0, LfMinDiffVoltagePP = 0, LfMaxDiffVoltagePP = 0,
           LfMinCommonMode = 0, LfMaxCommonMode = 0, LfMinPrepare = 0, LfMaxPrepare = 0,
           LfMinBitDuration = 0, LfNomBitDuration = 0, LfMaxBitDuration = 0,
           LfMinLrBitDurationTOL = 0, LfMaxLrBitDurationTOL = 0, LfMinBitDurationTOL = 0,
           LfMaxBitDurationTOL = 0, LfMinMinorDuration = 0, LfMaxMinorDuration = 0,
           LfMinTransmitRatio = 0, LfMaxTransmitRatio = 0, LfMaxNoise = 0;
    double SSCModRateMin = 0, SSCModRateMax = 0, SSCFreqDevMinPeak1 = 0, SSCFreqDevMaxPeak1 = 0,
           SSCFreqDevMinPeak2 = 0, SSCFreqDevMaxPeak2 = 0, SSCFreqDevMinTrough = 0,
           SSCFreqDevMaxTrough = 0, SSCDfDtMax = 0, SSCDfDtWindowSize = 0,
           SSCDfDtWindowSizeOutputMultiplier = 0;
    int JitterNormMethod = 0, InterpMethod = 0, PointsToInterp = 0, ClockRecovery = 0,
        ClockRecoveryWindowSize = 0, UseAllDataForUI = 0, JitterAnalysisWindowSize = 0,
        PreFilterMethod = 0, AmbiguousIntervalMethod = 0, MinUIForTest = 0,
        ClockWindowAdvanceUI = 0;
    double MinAllowedUnitInterval = 0, MaxAllowedUnitInterval = 0, MinTimeBetweenCrossovers = 0,
           TargetUnitInterval = 0, SettlingTime = 0;
    int GetWorstRailInfo = 0;
    double VoltageMarginBinSize = 0;
    float DeemphasisLevelForDerating = 0;
    int DeratingJitterMethod = 0;
    float NonDeemphasisLevelForDerating = 0;
    double RiseTimeForDerating = 0, VelkMaxTj = 0, VelkMaxDj_dd = 0, VelkMaxRjRMS = 0;
    int ComputeEyeViolationsFromMask = 0, EyeDrawCount = 0, OfferVelkSeparationOption = 0,
        EyeVoltageMarginType = 0, MaskViolations = 0;
    double EyeScanRangeXStart = 0, EyeScanRangeXStop = 0;
    float EyeMarginHistBinSize = 0;
    int EyeMarginHistTrimCount = 0;
    double EyeMarginHistTrimFactor = 0;
    int JitterFilterOrder = 0;
    double JitterCornerFreq = 0, JitterFilterDamp = 0, JitterFilterExtraPoleFreq = 0,
           JitterFilterDelay = 0, JitterFilterA = 0, JitterFilterB = 0;
    std::array<double, 5> Poles{}, Zeros{};
    int PhaseIntervalType = 0, SquelchSSC = 0;
    int iSSCSignalPresent = 0;
    double TargetQValue = 0, JitterPDFBinSize = 0;
    int RemoveBinsNumPointsBase = 0, RemoveBinsNumPointsCEM = 0;
    std::uint8_t OptionFlags = 0;
    double RjRMSInput = 0;
    // The template's own RjRMSInput and RnRMSInput (s, V): RjRMSInput and
    // RnRMSInput also keep what a prompt chose, for the next prompt to propose.
    double TemplateRjRMSInput = 0, TemplateRnRMSInput = 0;
    int UseDualPort = 0, ClockIsPLLOutput = 0, NumClockFiltersToApply = 0;
    std::array<PllFilter, kPllFilters> PllFilters{};
    int ClockCrossoversToUse = 0, MaxDelayIntervals = 0;
    double TargetClockUnitInterval = 0, ClockSettlingTime = 0;
    int FilterClock = 0;
    double DataToClockSkew = 0;
    int DoPatternCheck = 0;
    float EdgeDensityMin = 0, EdgeDensityMax = 0, PatternRatioMax = 0;
    int PatternCheckCount = 0;
    int PatternCount = 0;
    std::array<VelkPatDef, kMaxPatterns> Patterns{};
    // The template's CTLE filters; the list only grows and lives to the end.
    std::vector<VelkCTLEFilterParams> CTLEFilters;
    int CTLEFilterCount = 0, CTLEFiltersAllocated = 0, CTLEUICount = 0;
    float CTLESampleWindowStart = 0, CTLESampleWindowStop = 0;
    int CTLEAllowNoFilter = 0, CTLEFilterOpt = 0, CombineCTLE_DFE_Optimize = 0, DoDFEFilter = 0,
        DFEOrderOfOperation = 0, PhaseDetectorPrecisionBits = 0, PhaseDetectorProportionalBits = 0,
        PhaseDetectorIntegralBits = 0, DFEPrecisionBits = 0, DFEProportionalBits = 0,
        VrefPrecisionBits = 0, VrefProportionalBits = 0, SSCMode = 0, CDRIterations = 0,
        CDRGainReduction = 0, UseIdealUnitIntervalInCDR = 0;
    float CDRFinalPercentNiters = 0, DFEPhaseShift = 0;
    VelkDFEFilterParams DFERecord{};
    int DoSParmEmbed = 0, SParamEmbedFlags = 0;
    double SParamEmbedTrim = 0;
    int GetCompliancePatternData = 0;
    std::uint32_t CompliancePatternPacketCount = 0;
    int DoEHEx = 0, EHExMode = 0, EHExSeparateEye = 0, EHExRnMethod = 0, EHExTruncateBinCount = 0,
        EHExTailFitPoints = 0, EHExPtsForRnTailFit = 0;
    double EHExQValue = 0, EHExUIBegin = 0, EHExUIEnd = 0, EHExUIBinSize = 0, EHExVBinSize = 0,
           RnRMSInput = 0, EHExTnLimit = 0, EHExDn_ddLimit = 0, EHExRnRMSLimit = 0;
    int PresetTestType = -1, PresetTestMode = 1;
};

struct ApplicationSettings {
    double SampleInterval = 2.5e-11;
    std::uint16_t DerateDeemphasisJitter = 0, SaveHtmlFile = 0, PlotJitterHistogram = 0,
                  PlotPDF = 0, PlotQSpace = 0, PlotFilter = 0, PlotCDRAdapt = 0,
                  PlotVoltageData = 0, CheckEyeVoltageInfo = 0, CheckIndividualPointPassFail = 0,
                  CheckVoltageMargins = 0, AbortFailuresEnable = 0;
    int HeaderLinesToSkip = 0;
    double LeftPlotWrapUI = 0, RightPlotWrapUI = 0;
    int AbortFailCount = 0;
    int MaxPointsToRead = 0;
    std::uint8_t SaveFlags = 0;
};

struct CalcData {
    double dCMMax = -1.0, dCMMin = -1.0, dCMMean = -1.0;
    EyeTraceSlot sSingleWorstTraces[5]{};
    EyeTraceSlot sTransWorstTraces[5]{};
    EyeTraceSlot sNonTransWorstTraces[5]{};
    BrellixEyePoints asEyeWorst[5]{};
    BrellixEyePoints asEyeTransWorst[5]{};
    BrellixEyePoints asEyeNonTransWorst[5]{};
    BrellixHandle hEyeRunBlock = 0;
    std::uint8_t* pucSampleFailMarks = nullptr;
    BrellixEyeResults sEyeResults{};
    BrellixJitterHistogram sJitterHist{};
    BrellixMarginBins sTransMarginBins{};
    BrellixMarginBins sNonTransMarginBins{};
    // Samples of the eye-library road's record that are not finite, and the
    // first of them: named in the log and on the page.
    std::uint32_t ulNonFiniteSamples = 0, ulFirstNonFiniteSample = 0;
    int iRjRnCompute = 0;
};

// The analysis-library block and unit-interval count shown on the main panel.
struct ProcData {
    VelkHandle hBlock = 0;
    std::uint32_t ulNumUI = 0;
    int iHistogramSelection = 0;  // 0 peak-to-peak, 1 mean-to-peak, 2 median-to-peak
};

using FullTestPassFlags = std::array<int, 32>;
// Flag 11: the mean unit interval.
using BaseTestPassFlags = std::array<int, 12>;

// What the main and Test Settings windows show of the saved settings, kept
// here so that a run without windows reads and saves the same values. It can
// differ from what a run uses: /h and a template's keys change the run's
// values, not these; a run's wraps start at 0.25 whatever is shown.
struct ShownSettings {
    double SampleIntervalPs = 25;  // the main window's field, within its range
    int DataFormat = 0;  // the last data format chosen that is one (the list starts at its first)
    double LeftPlotWrapUI = 0.25, RightPlotWrapUI = 0.25;
    // The Test Settings switches (0 or 1) and counts (whole, not negative).
    int AbortFailuresEnable = 0, AbortFailCount = 10, DerateDeemphasisJitter = 0, SaveHtmlFile = 0,
        PlotJitterHistogram = 0, PlotVoltageData = 0, CheckEyeVoltageInfo = 0,
        CheckIndividualPointPassFail = 0, CheckVoltageMargins = 0, HeaderLinesToSkip = 40,
        MaxPointsToRead = 64000000, SaveQSpace = 0, SaveWaves = 0;
};

// ---- the program's variables, by owner ----------------------------------

// What the person, the command line and the template asked for (a batch
// names its report and marks itself unattended here too).
struct ProgramSettings {
    SetupInfo setup_info;
    EyeLimits sLimits, sTransitionLimits;
    // Where the template gave each limit of the table (the checks-off log).
    LimitSources sLimitSources;
    ApplicationSettings gsApplicationSettings;
    ShownSettings shown;
    std::string gsacCompParamsFileName = "GenCompParamsCorvane.txt";
    std::string gsacQSpaceFileName = "QSpaceDataCorvane.txt";
    std::string gsacDebugWavesPathName = "DebugWaveforms";
    // The page switch was given by the command line (/f, /nf) or a template
    // (SaveHTMLResults), not only by the saved Test Settings.
    bool gbSaveHtmlGiven = false;
    // Who set the read limit (MaxPointsToRead): a cut capture's log line names it.
    std::string gsMaxPointsSource = "MaxPointsToRead of the Test Settings";
    // The saved Q-space file and debug-waveform base (name, switch) while
    // this run's command line names its own (/QS, /ow): those are this run's
    // only, and the settings are saved with these. Empty when the line named none.
    std::optional<std::pair<std::string, int>> keptQSpace, keptWaves;

    // Pattern values, one array per slot; SetupInfo::Patterns point into them.
    std::array<std::array<double, kPatternValues>, kMaxPatterns> gadPatternValues{};
    // The template's channel file and its data.
    std::string gacSParamName;
    VelkSparamData* gpsSparamData = nullptr;

    // The analysis library's parameters, filled from the template.
    VelkGenCompParams gsVelkGenCompParams{};
    VelkDFEFilterParams gsVelkDFEFilterParams{};
    // Constant SSC squelch settings.
    VelkSSCSquelchParams gsVelkSSCSquelchParams{30000, 35000, 1e-15, 10000, 6000, 20000, 21};
    VelkEHExParams sEHExParams{};
    VelkGen3BaseCompParameters sGen3BaseCompParameters{};

    // Command line.
    double gsdCmdRjRMSInput = 0, gsdCmdRnRMSInput = 0;
    std::string gspcOutName;  // empty: no output report
    bool gbOutNameGiven = false;
    int giCmdCTLEIndex = 0;
    float gfCmdDFETap1 = 0, gfCmdDFETap2 = 0;
    std::string gsFolderText;  // the /d folder with its final '/', or empty
    // Two flags where there was one: a template named on the command line
    // (path rule, preset road's template read), and an unattended batch (no
    // settings save, no prompts), set by /t and by a wildcard batch.
    bool gbTemplateNamed = false;
    int giCmdTemplateIndex = -1;  // the list entry that /t added
    std::uint16_t gusBatchMode = 0;
    // Pages and images of this data file carry its extension (a batch holds
    // another file of the same stem).
    bool gbOutputNamesWithExtension = false;
    // The template whose values were last read, as the Template cell names it
    // ("technology \ name"); empty before the first read and after a failed one.
    std::string gsReadTemplate;
    // The preset road runs (command line or popup): no report rows.
    bool gbPresetRoad = false;
    std::string gpcBrowseFileSpec = "*.bin;*.csv;*.swf;*.trc;*.tr0;*.tsv;*.txt;*.wfm";
    std::string programPath;  // argv[0]
    // 1: messages pop up; 0: a silent run, with nobody to answer them.
    int iHidePanelHandle = 1;
    // A silent run (/SM) opens no window.
    bool gbSilentRun = false;
};

// The capture as loaded: its waveforms and their sample interval.
struct LoadedCapture {
    VelkWaveform* gpWaveformData = nullptr;
    VelkHandle ghWaveformHandle = 0;
    VelkWaveform* gpWaveformNegData = nullptr;
    VelkHandle ghWaveformNegHandle = 0;
    VelkWaveform* gpClockData = nullptr;
    VelkHandle ghClockHandle = 0;
    float* gpfCMData = nullptr;
    VelkHandle ghCMHandle = 0;
    // Sample interval of the data (seconds).
    double gdSampleInterval = 2.5e-11;
};

// What a run found and decided: its figures, each limit's verdict, its
// messages and report rows. The report row, the pages and the results
// windows render this and nothing else.
struct RunRecord {
    CalcData calc_data;
    ProcData proc_data;

    VelkCompData gsVelkCompData{};
    VelkBaseCompData gsBaseCompData{};
    VelkDDjResult gsDDjResult{};  // the program's DDj pair
    VelkPatChkData gsVelkPatChkData{};
    LfData sLfData{};
    LfResults sLfResults{};
    // 1: the analysis library's road; 0: the eye library's.
    int giVelkDataValid = 1;
    VelkHandle ghVelkPlotHandle = 0;
    // Total-jitter values for the jitter histogram, delivered by the analysis library.
    VelkHandle ghTjHandle = 0;
    double* gpdTjData = nullptr;
    std::uint32_t gulTjLength = 0;

    // The interval of the record the eye library analysed (the data's,
    // divided when it interpolates); the data's until a run sets it.
    double gdAnalysedSampleInterval = 2.5e-11;
    // The slow bound of the unit interval the run's figures are judged
    // against: the template's, or, when the capture's unit interval swings
    // as a spread does, the spread's (0: the template's). Decided once per
    // analysed capture.
    double gdSpreadMaxUnitInterval = 0;
    // A spread's profile, judged on its own where the capture carries one:
    // its top (the carrier, the fastest rate) against the template's
    // unit-interval window, its trough against the deepest legal one. ppm of
    // the template's rate, + fast. A side that the record does not show
    // (its turning point outside the record) is judged only where what it
    // shows already fails.
    struct SpreadProfileVerdict {
        bool bJudged = false;
        double dTop = 0, dTrough = 0;
        bool bTopJudged = false, bTroughJudged = false;
        double dTopMin = 0, dTopMax = 0, dTroughMin = 0;
    } gsSpreadProfile;

    // Message of the failure being reported, and whether the current event
    // (load, template read, test, batch step) has written its report row.
    std::string MessageTitle;
    std::string VelkStatusMsgReturnBuffer;
    bool gbEventRowWritten = false;
    // What the saved settings and remembered values changed in this test (the
    // settings file's faults, Test Settings switches, an Rj not measured):
    // logged, and listed at the top of the page.
    std::vector<std::string> gvSettingsNotes;
    // Error rows waiting for the run's report (command-line reports).
    std::vector<std::string> gvHeldRows;
    // A batch or preset run could not record (a report would not open).
    bool gbRecordFailed = false;
    // The line named something that is not there (a switch's value, the
    // template, the capture): a silent run exits with kExitLineRefused.
    bool gbLineRefused = false;

    // What the judging step keeps for the panels, pages and reports.
    FullTestPassFlags full_test_results_data{};
    BaseTestPassFlags base_test_results_data{};
    float gfMinTransEyeHeight = 0, gfMinNonTransEyeHeight = 0;
    float gfCompositeEyeHeight = 0, gfCompositeEyeLocation = 0;
    int giSSCVerdict = 0;  // 1 pass, 0 fail
    FullTestVerdict full_verdict;
    BaseVerdict base_verdict;
    SscVerdict ssc_verdict;
    LfVerdict lf_verdict;
};

ProgramSettings& Settings();
LoadedCapture& Capture();
RunRecord& Record();
// Back to the state of a freshly started program (tests run many programs in one process).
void ResetState();

}  // namespace corvane::app
