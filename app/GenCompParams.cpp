// The analysis-library parameter blocks, filled from the template, the
// settings and the command line.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "AnalysisDriver.hpp"
#include "paths.hpp"
#include "velk/eyes.h"

namespace corvane::app {
namespace {

// The masks' vertex counts (4 or 6), never PointsInTemplates.
std::uint32_t vertices(const EyeLimits& m) {
    // Only a count of 4 or 6 passes through; any other PointCount gives 0 vertices, so the library
    // sees an empty mask (e.g. a PointCount of 5 yields 0).
    return m.PointCount == 4 || m.PointCount == 6 ? std::uint32_t(m.PointCount) : 0u;
}

// Clears the template, then points its arrays straight at the limits' PointUI and PointVolts
// storage rather than copying them, so m must stay alive and unresized while the library uses t.
// The filled template and info then go to the library's helper.
void mask(VelkEyeTemplate& t, VelkPassFailInfo& info, EyeLimits& m) {
    t = {};
    t.ulArrayLength = vertices(m);
    t.pdXArray = m.PointUI.data();
    t.pfYArray = m.PointVolts.data();
    t.aulIntervalIdxArray = nullptr;
    Velk_INIT_TEMPLATE_INFO_HELP(&t, &info);
}

// What both variants share.
void common(VelkGenCompParams& p) {
    // Fills the fields that both init_Velk_Gen_Comp and init_Velk_Gen_Comp_Base need, from the
    // global settings; each variant calls it after setting its own timing fields.
    auto& settings = Settings();
    auto& si = settings.setup_info;
    p.iDFEOrderOfOperation = si.DFEOrderOfOperation;
    // The template and /sp give seconds; the library reads percent of a UI.
    p.dDFEPhaseShift =
        si.TargetUnitInterval > 0 ? double(si.DFEPhaseShift) / si.TargetUnitInterval * 100 : 0;
    p.iSSCSignalPresent = si.iSSCSignalPresent;
    p.eFilterOrder = VelkFilterOrder(si.JitterFilterOrder);
    p.sFilterParams.dFc = si.JitterCornerFreq;
    p.sFilterParams.dZ = si.JitterFilterDamp;
    p.sFilterParams.dFp = si.JitterFilterExtraPoleFreq;
    p.sFilterParams.dDel = si.JitterFilterDelay;
    p.dJitterFilterA = si.JitterFilterA;
    p.dJitterFilterB = si.JitterFilterB;
    // Pole1..Pole5 then Zero1..Zero5, one array of ten.
    static double polesZeros[10];
    // Poles fill slots 0 to 4, and Zeros start at slot 5.
    std::copy(si.Poles.begin(), si.Poles.end(), polesZeros);
    std::copy(si.Zeros.begin(), si.Zeros.end(), polesZeros + 5);
    p.pdJitterFilterPolesZeros = polesZeros;
    // Fixed noise-floor algorithm parameters, taken from no setting.
    p.sNoiseFloorAlgParams = {3.0f, 3.0f, 5e6, 1e8, 1e5, 1e6, 4e7};
    p.dBrickFloor = 0.001;
    p.iCTLEFilterParamsCount = si.CTLEFilterCount;
    if (si.CTLEFilterCount > 0 && !si.CTLEFilters.empty()) {
        // Uses no more filters than the vector holds. Example: a count of 4 with 3 stored gives 3;
        // a command-line index of 2 then picks only CTLEFilters[1].
        const int count = std::min<int>(si.CTLEFilterCount, int(si.CTLEFilters.size()));
        if (settings.giCmdCTLEIndex >= 1 && settings.giCmdCTLEIndex <= count) {
            p.iCTLEFilterParamsCount = 1;
            p.psCTLEFilterParams = &si.CTLEFilters[std::size_t(settings.giCmdCTLEIndex - 1)];
        } else {
            p.iCTLEFilterParamsCount = count;
            p.psCTLEFilterParams = si.CTLEFilters.data();
        }
        p.iCTLEUICount = si.CTLEUICount;
        p.eCTLEOpt = VelkOptValue(si.CTLEFilterOpt);
        p.fCTLEBeginSampleWindow = si.CTLESampleWindowStart;
        p.fCTLEEndSampleWindow = si.CTLESampleWindowStop;
        p.iAllowNoCTLE = si.CTLEAllowNoFilter;
        p.iCombineCTLE_DFE_Optimize = si.CombineCTLE_DFE_Optimize;
    } else {
        // With no CTLE filters, the count is zeroed even if the setting was positive, so the
        // library never reads a null array with a nonzero count.
        p.iCTLEFilterParamsCount = 0;
        p.psCTLEFilterParams = nullptr;
    }
    p.dPointsToTrimPercent = 0.05;
    p.dPDFBinSize = si.JitterPDFBinSize;
    p.dTargetBERQVal = si.TargetQValue;
    p.dRjRMSInput = si.RjRMSInput;
    // Any nonzero PhaseIntervalType maps to interval type 1.
    p.ePhaseErrorIntervalType = VelkPhaseErrorIntervalType(si.PhaseIntervalType ? 1 : 0);
    // A debug waveform base name is passed only when the kSaveWaves flag is set; the pointer
    // refers to the settings' own buffer.
    p.pcDebugWaveformBaseName = (settings.gsApplicationSettings.SaveFlags & kSaveWaves)
                                    ? settings.gsacDebugWavesPathName.data()
                                    : nullptr;
}

}  // namespace

// Builds the clock-port block by value. Passing false forces iFilterClock to 0 whatever the
// setting says.
VelkDualPortParams DualPortParams(bool filterClock) {
    auto& si = Settings().setup_info;
    VelkDualPortParams d{};
    d.dTargetClockUnitInterval = si.TargetClockUnitInterval;
    d.dClockSettlingTime = si.ClockSettlingTime;
    d.iFilterClock = filterClock ? si.FilterClock : 0;
    d.iClockIsPLLOutput = si.ClockIsPLLOutput;
    d.iClockCrossoversToUse = VelkCrossoverType(si.ClockCrossoversToUse);
    d.iMaxDelayIntervals = si.MaxDelayIntervals;
    // At least one clock filter is always applied: a setting of 0 or below becomes 1.
    d.ulNumClockFiltersToApply = std::uint32_t(std::max(si.NumClockFiltersToApply, 1));
    static_assert(sizeof(PllFilter) == sizeof(VelkClockFilter));
    // Reinterprets the PLL filters in place; the static_assert checks only that the two types have
    // the same size.
    d.psClockFilters = reinterpret_cast<VelkClockFilter*>(si.PllFilters.data());
    return d;
}

// Fills p for the main compliance run from the settings and the record, and marks the record's
// analysis data valid. It chooses which worst-trace slots the caller gets, and it leaves p's base
// block and r's base data null.
void init_Velk_Gen_Comp(VelkGenCompParams& p, VelkCompData& r, EyeTraceSlot** nonTrans,
                        EyeTraceSlot** trans) {
    auto& settings = Settings();
    auto& record = Record();
    auto& si = settings.setup_info;
    auto& app = settings.gsApplicationSettings;
    record.giVelkDataValid = 1;
    p.eVoltageMarginType = VelkVoltageMarginType(si.EyeVoltageMarginType);
    p.iMaskViolations = si.MaskViolations;
    p.fVoltageHistBinSize = si.EyeMarginHistBinSize;
    p.iVoltageHistTrimCount = si.EyeMarginHistTrimCount;
    p.dVoltageHistTrimFactor = si.EyeMarginHistTrimFactor;
    p.dEyeScanRangeXStart = si.EyeScanRangeXStart;
    p.dEyeScanRangeXStop = si.EyeScanRangeXStop;
    // A transition eye needs two worst-trace slots, one non-transition and one transition.
    // Otherwise the single-eye slot is used and trans is null.
    if (si.HasTransitionEye) {
        *nonTrans = record.calc_data.sNonTransWorstTraces;
        *trans = record.calc_data.sTransWorstTraces;
    } else {
        *nonTrans = record.calc_data.sSingleWorstTraces;
        *trans = nullptr;
    }
    p.iDebugPrintSampleLocation = si.DebugPrintSampleLocation;
    p.iDebugPrintRunLengths = si.DebugPrintRunLengths;
    p.iDebugPrintCrossovers = si.DebugPrintCrossovers;
    p.iDebugPrintPhaseJitter = si.DebugPrintPhaseJitter;
    p.iDebugPrintCDRRecoveredClock = si.DebugPrintCDRRecoveredClock;
    p.iRunEfficientMode = si.RunEfficientMode;
    p.dTargetUI = si.TargetUnitInterval;
    p.dSettlingTime = si.SettlingTime;
    p.eInterpMethod = VelkInterpMethod(0);
    p.dEyePlotWrapLeftValue = app.LeftPlotWrapUI;
    p.dEyePlotWrapRightValue = app.RightPlotWrapUI;
    common(p);
    // Without DoPatternCheck, psPatChkData is not touched and keeps whatever p already held.
    if (si.DoPatternCheck) {
        auto& pc = record.gsVelkPatChkData;
        pc.ulPatChkCount = std::uint32_t(si.PatternCheckCount);
        pc.ulPatDefCount = std::uint32_t(si.PatternCount);
        pc.dPatRatioMax = si.PatternRatioMax;
        pc.psPatDefArray = si.Patterns.data();
        p.psPatChkData = &pc;
    }
    p.iPhaseDetectorPrecisionBits = si.PhaseDetectorPrecisionBits;
    p.iPhaseDetectorProportionalBits = si.PhaseDetectorProportionalBits;
    p.iPhaseDetectorIntegralBits = si.PhaseDetectorIntegralBits;
    p.iDFEPrecisionBits = si.DFEPrecisionBits;
    p.iDFEProportionalBits = si.DFEProportionalBits;
    p.iVrefPrecisionBits = si.VrefPrecisionBits;
    p.iVrefProportionalBits = si.VrefProportionalBits;
    p.dSSCModRateMin = si.SSCModRateMin;
    // A maximum below 0 is no limit; the library still needs a rate to look
    // for (the window's centre): the minimum alone.
    p.dSSCModRateMax = si.SSCModRateMax < 0 ? si.SSCModRateMin : si.SSCModRateMax;
    p.dSSCDfDtWindowSize = si.SSCDfDtWindowSize;
    p.dSSCDfDtWindowSizeOutputMultiplier = si.SSCDfDtWindowSizeOutputMultiplier;
    p.iSSCMode = si.SSCMode;
    p.iCDRIterations = si.CDRIterations;
    p.iCDRGainReduction = si.CDRGainReduction;
    p.fCDRFinalPercentNiters = si.CDRFinalPercentNiters;
    p.iUseIdealUnitIntervalInCDR = si.UseIdealUnitIntervalInCDR;
    // The working DFE params start as a copy of the template's record. A command-line tap
    // overrides both the copy and the record itself, so the override persists, and it turns off
    // tap computation.
    if (si.DoDFEFilter) {
        auto& d = settings.gsVelkDFEFilterParams;
        d = si.DFERecord;
        if (si.OptionFlags & kOptDfeTap1) {
            d.afTemplateTapValues[0] = si.DFERecord.afTemplateTapValues[0] = settings.gfCmdDFETap1;
            d.iDFEComputeTaps = 0;
        }
        if (si.OptionFlags & kOptDfeTap2) {
            d.afTemplateTapValues[1] = si.DFERecord.afTemplateTapValues[1] = settings.gfCmdDFETap2;
            d.iDFEComputeTaps = 0;
        }
        // The working taps start from the template taps, including any command-line overrides.
        std::copy(std::begin(d.afTemplateTapValues), std::end(d.afTemplateTapValues),
                  d.afDFETapValues);
        d.dUnitInterval = si.TargetUnitInterval;
        d.iPtsAboveThresh = 1;
        d.iRunLength = 10;
        d.iStepCnt = 120;
        p.psDFEFilterParams = &d;
    }
    p.sCrossoverLimits = {};
    p.eCrossoverTypes = VelkCrossoverType(0);
    p.ulMinUIForOfficialTest = std::uint32_t(si.MinUIForTest);
    p.dPeakPeakJitterLimit = settings.sTransitionLimits.PeakPeakJitterLimit;
    p.dTjPeakPeakJitterLimit = si.VelkMaxTj;
    p.dDjDeltaDeltaJitterLimit = si.VelkMaxDj_dd;
    p.dRjRMSMaxJitterLimit = si.VelkMaxRjRMS;
    p.ulEyeDiagramOffset = std::uint32_t(si.EyeDrawCount);
    p.ulComputeEyeViolationsFromMask = std::uint32_t(si.ComputeEyeViolationsFromMask);
    p.iSSCSquelch = si.SquelchSSC;
    p.psSSCSquelchParams = &settings.gsVelkSSCSquelchParams;
    p.ulRemoveBinsNumPoints = std::uint32_t(si.RemoveBinsNumPointsCEM);
    p.ulNumPointsToUseInCdfFit = 3;
    p.usIndividualPointInfo = app.CheckIndividualPointPassFail;
    p.usGetJitterHistogramData = 0;
    p.ulHistogramBinSizeUI = 0;
    p.usDerateDeemphasisJitter = 0;
    p.fNonTransitionHighVoltageRail = settings.sLimits.Upper;
    p.NonTransitionLowVoltageRail = settings.sLimits.Lower;
    // Each eye's template points into its own limits, sLimits or sTransitionLimits, which live in
    // the settings.
    mask(p.sNonTransTemplate, p.sNonTransPassFailInfo, settings.sLimits);
    p.fTransitionHighVoltageRail = settings.sTransitionLimits.Upper;
    p.fTransitionLowVoltageRail = settings.sTransitionLimits.Lower;
    mask(p.sTransTemplate, p.sTransPassFailInfo, settings.sTransitionLimits);
    // Resets the worst clock filter and delay indices before the run.
    r.iWorstClockFilter = r.iWorstClockDelay = 0;
    const std::string folder(FolderPart(si.DataFile));
    // snprintf truncates a folder path that is too long for acDataFolder and always terminates it.
    std::snprintf(p.acDataFolder, sizeof p.acDataFolder, "%s", folder.c_str());
    p.psSparamData = nullptr;
    if (si.DoSParmEmbed && settings.gpsSparamData) {
        p.psSparamData = settings.gpsSparamData;
        // Low-pass corner at 1.6 divided by the UI. Example: a UI of 1e-10 s gives 1.6e10.
        p.psSparamData->dFLowPass = 1.6 / si.TargetUnitInterval;
        p.psSparamData->dPercentToTrim = si.SParamEmbedTrim;
        p.psSparamData->iFlags = si.SParamEmbedFlags;
    }
    p.pcCompParamsFileName =
        (app.SaveFlags & kSaveParams) ? settings.gsacCompParamsFileName.data() : nullptr;
    p.psEHExParams = nullptr;
    if (si.DoEHEx) {
        // An out-of-range EHEx mode is reset to 0 in the settings themselves, so the correction
        // persists.
        if (si.EHExMode < 0 || si.EHExMode > 4) si.EHExMode = 0;
        // The block is built inside the settings, so the pointer stored in p outlives this call.
        settings.sEHExParams = {
            si.EHExMode,          si.EHExSeparateEye,     si.EHExRnMethod,  si.EHExTruncateBinCount,
            si.EHExTailFitPoints, si.EHExPtsForRnTailFit, si.EHExUIBinSize, si.EHExQValue,
            si.EHExUIBegin,       si.EHExUIEnd,           si.EHExVBinSize,  si.RnRMSInput,
            si.EHExTnLimit,       si.EHExDn_ddLimit,      si.EHExRnRMSLimit};
        p.psEHExParams = &settings.sEHExParams;
    }
    auto& pd = r.sPatternDecode;
    // Frees the packet handle left by an earlier call before clearing it; clearing without freeing
    // would lose that handle.
    if (pd.hPacketData) Velk_HANDLE_FREE(pd.hPacketData);
    pd.hPacketData = 0;
    pd.pucPacketData = nullptr;
    // Only the low byte is kept. Example: 0x103 becomes 0x03.
    pd.ucDecodeEnable = std::uint8_t(si.GetCompliancePatternData & 0xFF);
    pd.ucPreset = 0;
    pd.ucLane = 0;
    pd.ucPacketCount = std::uint8_t(si.CompliancePatternPacketCount & 0xFF);
    // Clears the base block; calling this after init_Velk_Gen_Comp_Base would drop what that
    // function set.
    p.psGen3BaseCompParameters = nullptr;
    r.psBaseCompData = nullptr;
    p.iDoPresetTestType = si.PresetTestType;
    p.iPresetTestMode = si.PresetTestMode;
}

// Sets only the fields the base test needs and does not clear p, so every other field keeps its
// earlier value. It then attaches the base parameter block and the record's base result storage.
void init_Velk_Gen_Comp_Base(VelkGenCompParams& p, VelkCompData& r) {
    auto& settings = Settings();
    auto& record = Record();
    auto& si = settings.setup_info;
    p.iBaseDisableTimingTests = si.BaseDisableTimingTests;
    p.eVoltageMarginType = VelkVoltageMarginType(0);
    p.iMaskViolations = si.MaskViolations;
    p.dTargetUI = si.TargetUnitInterval;
    p.dSettlingTime = 0.0;
    p.eInterpMethod = VelkInterpMethod(0);
    common(p);
    p.ulRemoveBinsNumPoints = std::uint32_t(si.RemoveBinsNumPointsBase);
    p.ulNumPointsToUseInCdfFit = 3;

    auto& b = settings.sGen3BaseCompParameters;
    b.iDDjSlopeMode = si.DoBaseSRIS;
    b.iDDjSlopeWindow = si.DDjHalfSlidingWindowSize;
    // Run lengths other than 8, 16 or 32 leave the EIEOS window as it was, while the run length
    // itself is still stored.
    switch (si.EIEOSRunLength) {
        case 8: b.iEIEOSWindowStart = 3, b.iEIEOSWindowEnd = 7; break;
        case 16: b.iEIEOSWindowStart = 6, b.iEIEOSWindowEnd = 14; break;
        case 32: b.iEIEOSWindowStart = 12, b.iEIEOSWindowEnd = 28; break;
        default: break;
    }
    b.iEIEOSRunLength = si.EIEOSRunLength;
    b.iPS21RunLength = 64;
    b.iPS21RunLengthMax = 65;
    b.iPS21WindowStart = 57;
    b.iPS21WindowEnd = 62;
    b.iPS21MinToggles = 55;
    b.iPS21CheckStart = 49;
    b.iPS21CheckEnd = 54;
    b.iTargetRunLengthMax = 65;
    b.iTargetRunLength = 64;
    b.iTargetWindowStart = 57;
    b.iTargetWindowEnd = 62;
    b.dTargetMargin = 0.02;
    b.adBaseLimits[0] = si.MaxMeanPeakTIEAtQLimit;
    b.adBaseLimits[1] = si.DjDeltaDeltaTIELimit;
    b.adBaseLimits[2] = si.MaxMeanPeakPWJAtQLimit;
    b.adBaseLimits[3] = si.DjDeltaDeltaPWJLimit;
    // The float limits, in their order, as the record's program area holds them.
    const float limits[10] = {si.PS21TxRatio_dBLimit,    si.DDjPeakToPeakLimit,
                              si.EIEOSLimitFS,           si.EIEOSLimitRS,
                              si.V_tx_no_eq_maxLimit,    si.V_tx_no_eq_minLimit,
                              si.V_tx_rs_no_eq_maxLimit, si.V_tx_rs_no_eq_minLimit,
                              si.V_ac_cm_LPLimit,        si.V_ac_cm_BPLimit};
    // The first float limit goes to fBaseLimit. The other nine are copied bit for bit into
    // aiBaseSettings, whose size the static_assert pins to exactly nine floats.
    b.fBaseLimit = limits[0];
    static_assert(sizeof b.aiBaseSettings == 9 * sizeof(float));
    std::memcpy(b.aiBaseSettings, limits + 1, sizeof b.aiBaseSettings);
    p.psGen3BaseCompParameters = &b;
    // Links the record's DDj result into its base data before r is pointed at that data.
    record.gsBaseCompData.psDDjResult = &record.gsDDjResult;
    r.psBaseCompData = &record.gsBaseCompData;
    r.dMinCrossoverInterval = 0;
}

}  // namespace corvane::app
