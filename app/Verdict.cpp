#include "Verdict.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "GenerateReport.hpp"
#include "jitterTemplatefile.hpp"
#include "state.hpp"

namespace corvane::app {

float mask_eye_height(const EyeLimits& limits) {
    // The record's own vertex count (4 or 6) rules; the template's
    // PointsInTemplates may be 0 or larger than the vertices stored.
    const int n = std::clamp(limits.PointCount, 0, kMaskPoints);
    if (n == 0) return 0.0f;
    float lo = limits.PointVolts[0], hi = limits.PointVolts[0];
    for (int k = 1; k < n; ++k) {
        lo = std::min(lo, limits.PointVolts[std::size_t(k)]);
        hi = std::max(hi, limits.PointVolts[std::size_t(k)]);
    }
    return hi - lo;
}

bool within_limits(double value, double minimum, double maximum, int check) {
    // NaN compares false and so fails; a maximum of 0 or below and the check switch exempt.
    return check == 0 || !(maximum > 0) || (minimum <= value && value <= maximum);
}

bool within_limits_float(float value, float minimum, float maximum, int check) {
    return check == 0 || (minimum <= value && value <= maximum);
}

bool within_limits_int(int value, int minimum, int maximum, int check) {
    return check == 0 || (minimum <= value && value <= maximum);
}

bool below_maximum(double value, double limit) { return !(limit > 0) || value <= limit; }

bool BaseTimingMeasured(const SetupInfo& si) { return si.BaseDisableTimingTests == 0; }

bool bounds_unit_interval(const SetupInfo& si) {
    return si.MinAllowedUnitInterval > 0 || si.MaxAllowedUnitInterval < 1.0;
}

LimitNote limit_note(double value, double lo, double hi) {
    LimitNote n;
    n.dValue = value;
    if (value > hi) {
        n.iCrossed = 1;
        n.dBound = hi;
    } else if (!(value >= lo) && !std::isnan(lo)) {
        n.iCrossed = -1;
        n.dBound = lo;
    } else if (std::isnan(value)) {
        n.iCrossed = std::isnan(hi) ? -1 : 1;
        n.dBound = std::isnan(hi) ? lo : hi;
    }
    return n;
}

const char* verdict_word(int verdict) {
    return verdict == 1 ? "Pass" : verdict == 0 ? "Fail" : "Incomplete";
}

std::string extrapolation_not_measured(const VelkEHExResults& e) {
    const VelkEHExLevelResults* levels[] = {&e.sLogicHigh, &e.sLogicLow};
    for (const VelkEHExLevelResults* l : levels)
        for (double v : {l->dTn, l->dDn, l->dRn, l->dTnLeft, l->dTnRight, l->dMeanLevel})
            if (!std::isfinite(v)) return "the level fits gave a figure that is not finite";
    const double swing = e.sLogicHigh.dMeanLevel - e.sLogicLow.dMeanLevel;
    if (!(swing > 0)) return "the capture has no separate logic-high and logic-low levels";
    // Fits that cross are an eye closed at the target Q: a height of 0.
    return {};
}

void judge_full_test() {
    auto& settings = Settings();
    auto& record = Record();
    const SetupInfo& si = settings.setup_info;
    const BrellixEyeResults& r = record.calc_data.sEyeResults;
    const VelkCompData& vd = record.gsVelkCompData;
    const VelkGenCompParams& gp = settings.gsVelkGenCompParams;
    const EyeLimits& tl = settings.sTransitionLimits;
    const EyeLimits& nl = settings.sLimits;
    const ApplicationSettings& app = settings.gsApplicationSettings;
    const bool velk = record.giVelkDataValid != 0;
    const bool eye = !velk;
    const double dt = record.gdAnalysedSampleInterval;

    FullTestPassFlags& flags = record.full_test_results_data;
    flags.fill(1);
    FullTestVerdict v;
    const auto apply = [&](int flag, bool pass) {
        if (pass) return;
        flags[std::size_t(flag)] = 0;
        v.bPass = false;
    };
    // What the page says of a flag's line: off, or the bound crossed.
    const auto note = [&](int flag, double value, double lo, double hi, bool checked = true) {
        LimitNote& n = v.notes[std::size_t(flag)];
        n = checked ? limit_note(value, lo, hi) : LimitNote{};
        n.bChecked = checked;
    };
    const auto note_max = [&](int flag, double value, double limit) {
        note(flag, value, kNoBound, limit, limit > 0);
    };
    record.gfCompositeEyeHeight = 0;
    record.gfCompositeEyeLocation = 0;

    // Minimum eye heights: the mask's height widened by the worst margins.
    const float transMask = mask_eye_height(tl), nonTransMask = mask_eye_height(nl);
    v.fCompositeMinimum = std::max(transMask, nonTransMask);
    const float tTop = record.calc_data.sTransMarginBins.fSmallestUpperMargin;
    const float tBot = record.calc_data.sTransMarginBins.fLargestLowerMargin;
    const float nTop = record.calc_data.sNonTransMarginBins.fSmallestUpperMargin;
    const float nBot = record.calc_data.sNonTransMarginBins.fLargestLowerMargin;
    record.gfMinTransEyeHeight = transMask + tTop - tBot;
    record.gfMinNonTransEyeHeight = nonTransMask + nTop - nBot;

    // The composite eye: kept as measured, judged clamped at 0.
    v.bCompositeShown = velk && gp.eVoltageMarginType == Velk_RANGE_MAX;
    if (v.bCompositeShown) {
        const float height = vd.sTransMargins.fCompositeTop - vd.sTransMargins.fCompositeBottom;
        record.gfCompositeEyeHeight = height;
        record.gfCompositeEyeLocation = float(vd.sTransMargins.dCompositeLocation);
        const float upper = std::min(tl.Upper - tl.Lower, nl.Upper - nl.Lower);
        apply(15, within_limits_float(std::max(height, 0.0f), v.fCompositeMinimum, upper, 1));
    }

    // The extrapolated eye height. A limit that needs a figure the fits could
    // not give fails: nothing shows the eye open at the target Q.
    if (const VelkEHExParams* eh = gp.psEHExParams) {
        v.bEHExShown = true;
        v.bEHExJudged = eh->dEHExTnLimit > 0;
        v.sEHExNotMeasured = extrapolation_not_measured(vd.sEHExResults);
        v.bEHExMeasured = v.sEHExNotMeasured.empty();
        if (v.bEHExMeasured) {
            const VelkEHExResults& e = vd.sEHExResults;
            v.dEHExHeight = std::max(-e.sLogicHigh.dTnLeft - e.sLogicLow.dTnRight, 0.0);
        }
        if (v.bEHExJudged)
            apply(29, v.bEHExMeasured &&
                          within_limits(v.dEHExHeight, nonTransMask, nl.Upper - nl.Lower, 1));
        note(29, v.dEHExHeight, nonTransMask, nl.Upper - nl.Lower, v.bEHExJudged);
    }

    // Both roads' main values; some count on the eye-library road only.
    const double minCross = si.MinTimeBetweenCrossovers;
    v.bMinCrossTime =
        within_limits(r.dMinCrossingInterval * dt, minCross, minCross == 0 ? 0.0 : DBL_MAX, 1);
    if (eye) apply(4, v.bMinCrossTime);
    note(4, r.dMinCrossingInterval * dt, minCross, kNoBound, minCross > 0);
    const double width =
        eye ? si.TargetUnitInterval - r.dMaxPeakPeak * dt : r.dMeanUI - vd.dTjAtBER;
    v.dMinEyeWidth = width > 0 ? width : 0;
    v.bMaxPeakPeak = below_maximum(r.dMaxPeakPeak * dt, tl.PeakPeakJitterLimit);
    if (eye) apply(10, v.bMaxPeakPeak);
    note_max(10, r.dMaxPeakPeak * dt, tl.PeakPeakJitterLimit);
    const double totalViolations =
        double(r.ulTransitionMaskViolations) + double(r.ulTransitionLimitViolations) +
        double(r.ulNonTransitionMaskViolations) + double(r.ulNonTransitionLimitViolations);
    apply(22, totalViolations == 0);
    // Each bound of the unit interval on its own: a maximum of 0 or below
    // leaves the minimum in force, and the other way round.
    const double uiLo = si.MinAllowedUnitInterval > 0 ? si.MinAllowedUnitInterval : kNoBound;
    // The slow bound is the spread's only where the capture carries one.
    const double maxUI = record.gdSpreadMaxUnitInterval > 0 ? record.gdSpreadMaxUnitInterval
                                                            : si.MaxAllowedUnitInterval;
    const double uiHi = maxUI > 0 ? maxUI : kNoBound;
    const bool uiChecked = !std::isnan(uiLo) || !std::isnan(uiHi);
    const auto ui_within = [&](double value) {
        return !uiChecked || limit_note(value, uiLo, uiHi).iCrossed == 0;
    };
    v.bMeanUI = ui_within(r.dMeanUI);
    apply(1, v.bMeanUI);
    note(1, r.dMeanUI, uiLo, uiHi, uiChecked);
    // The rate from the same bounds: a bound that is off bounds nothing.
    const double rate = 1.0 / r.dMeanUI;
    v.bDataRate = !uiChecked || ((std::isnan(uiHi) || rate >= 1.0 / uiHi) &&
                                 (std::isnan(uiLo) || rate <= 1.0 / uiLo));
    apply(1, v.bDataRate);
    // A spread's top (its carrier) and trough, each on its own line: a
    // spread's mean says nothing of the carrier.
    if (const auto& sp = record.gsSpreadProfile; sp.bJudged) {
        if (sp.bTopJudged) apply(30, sp.dTop >= sp.dTopMin && sp.dTop <= sp.dTopMax);
        note(30, sp.dTop, sp.dTopMin, sp.dTopMax, sp.bTopJudged);
        if (sp.bTroughJudged) apply(31, sp.dTrough >= sp.dTroughMin);
        note(31, sp.dTrough, sp.dTroughMin, kNoBound, sp.bTroughJudged);
    }

    // Eye voltages; margins only with all three check switches on.
    for (const auto& [flag, value, lim] :
         {std::tuple{11, r.fTransitionMinV, &tl}, std::tuple{12, r.fTransitionMaxV, &tl},
          std::tuple{13, r.fNonTransitionMinV, &nl}, std::tuple{14, r.fNonTransitionMaxV, &nl}}) {
        apply(flag, within_limits_float(value, lim->Lower, lim->Upper, 1));
        note(flag, value, lim->Lower, lim->Upper);
    }
    v.bMarginsJudged =
        app.CheckEyeVoltageInfo && app.CheckIndividualPointPassFail && app.CheckVoltageMargins;
    if (v.bMarginsJudged) {
        apply(16, within_limits_float(tTop, 0, tl.Upper, 1));
        apply(17, within_limits_float(tBot, tl.Lower, 0, 1));
        apply(18, within_limits_float(nTop, 0, nl.Upper, 1));
        apply(19, within_limits_float(nBot, nl.Lower, 0, 1));
        // The bound a failing margin crossed, for its page line.
        note(16, tTop, 0, tl.Upper);
        note(17, tBot, tl.Lower, 0);
        note(18, nTop, 0, nl.Upper);
        note(19, nBot, nl.Lower, 0);
    }

    // The road's own values.
    if (eye) {
        apply(23, within_limits_int(int(std::min<std::uint32_t>(r.ulFailingWindows, INT32_MAX)), 0,
                                    0, 1));
        for (const auto& [flag, value] : {std::pair{2, r.dMaxUI}, std::pair{3, r.dMinUI}}) {
            apply(flag, ui_within(value));
            note(flag, value, uiLo, uiHi, uiChecked);
        }
        const double med = tl.MedianPeakJitterLimit, pp = tl.PeakPeakJitterLimit;
        for (const auto& [flag, value, limit] :
             {std::tuple{5, r.dMeanMedianPeak, med}, std::tuple{7, r.dMaxMedianPeak, med},
              std::tuple{6, r.dMinMedianPeak, med}, std::tuple{8, r.dMeanPeakPeak, pp},
              std::tuple{9, r.dMinPeakPeak, pp}}) {
            apply(flag, below_maximum(value * dt, limit));
            note_max(flag, value * dt, limit);
        }
    } else {
        for (const auto& [flag, value, limit] :
             {std::tuple{24, vd.dTjAtBER, gp.dTjPeakPeakJitterLimit},
              std::tuple{25, vd.dDjDeltaDelta, gp.dDjDeltaDeltaJitterLimit},
              std::tuple{26, vd.dRjRMS, gp.dRjRMSMaxJitterLimit}}) {
            apply(flag, below_maximum(value, limit));
            note_max(flag, value, limit);
        }
    }

    v.dTransViolations = double(r.ulTransitionMaskViolations) + r.ulTransitionLimitViolations;
    v.dNonTransViolations =
        double(r.ulNonTransitionMaskViolations) + r.ulNonTransitionLimitViolations;
    apply(20, v.dTransViolations == 0);
    apply(21, v.dNonTransViolations == 0);
    // Samples inside a mask or beyond its rails fail with a line of their own.
    note(20, v.dTransViolations, kNoBound, 0);
    note(21, v.dNonTransViolations, kNoBound, 0);
    note(22, totalViolations, kNoBound, 0);
    if (eye) note(23, double(r.ulFailingWindows), kNoBound, 0);
    flags[0] = v.bPass ? 1 : 0;

    // The pattern check warns; it never changes the verdict.
    if (gp.psPatChkData) {
        flags[27] =
            within_limits(vd.dEdgeDensity * 100.0, si.EdgeDensityMin, si.EdgeDensityMax, 1) ? 1 : 0;
        flags[28] = vd.ePatChkResult == 0 ? 1 : 0;
    }
    record.full_verdict = std::move(v);
}

void judge_base_test() {
    auto& settings = Settings();
    auto& record = Record();
    const SetupInfo& si = settings.setup_info;
    const VelkCompData& vd = record.gsVelkCompData;
    const VelkBaseCompData* b = vd.psBaseCompData;
    BaseTestPassFlags& flags = record.base_test_results_data;
    flags.fill(1);
    BaseVerdict v;
    bool pass = true;
    const auto apply = [&](int flag, bool ok) {
        if (ok) return;
        flags[std::size_t(flag)] = 0;
        pass = false;
    };
    // Between lo and hi (NaN: no such bound); a bound of 0 or below is no
    // limit (every figure judged here is positive).
    const auto judge = [&](int flag, double value, double lo, double hi) {
        LimitNote& n = v.notes[std::size_t(flag)];
        if (!(hi > 0)) hi = kNoBound;
        if (!(lo > 0)) lo = kNoBound;
        if (std::isnan(hi) && std::isnan(lo)) {
            n.bChecked = false;
            return;
        }
        n = limit_note(value, lo, hi);
        apply(flag, n.iCrossed == 0);
    };
    judge(2, vd.dTjAtBER, kNoBound, si.MaxMeanPeakTIEAtQLimit);
    judge(3, vd.dDjDeltaDelta, kNoBound, si.DjDeltaDeltaTIELimit);
    // Without a base record nothing of it is judged.
    if (b) {
        // A forwarded-clock run measures no unit interval of its own.
        if (b->dMeasuredUI > 0)
            judge(11, b->dMeasuredUI, si.MinAllowedUnitInterval, si.MaxAllowedUnitInterval);
        // A figure the run did not measure is not judged (its 0 passed).
        const bool timing = BaseTimingMeasured(si);
        for (int flag : {4, 5, 1, 6}) v.notes[std::size_t(flag)].bChecked = timing;
        if (timing) {
            judge(4, b->dPwjTjAtBER, kNoBound, si.MaxMeanPeakPWJAtQLimit);
            judge(5, b->dPwjDjDeltaDelta, kNoBound, si.DjDeltaDeltaPWJLimit);
        }
        if (timing && si.EIEOSRunLength != 16) {
            const double ddj = b->psDDjResult ? double(b->psDDjResult->fDDjPeakPeak) : 0.0;
            judge(1, ddj, kNoBound, si.DDjPeakToPeakLimit);
        }
        // A measurement that is missing is not judged.
        if (timing && b->iPS21Count) {
            apply(6, within_limits_float(b->fPS21Result, float(si.PS21TxRatio_dBLimit), 0, 1));
            v.notes[6] = limit_note(b->fPS21Result, double(float(si.PS21TxRatio_dBLimit)), 0);
        }
        if (b->iEIEOSBlocks)
            judge(7, double(b->fEIEOSHighLevel) - double(b->fEIEOSLowLevel), si.EIEOSLimitFS,
                  kNoBound);
        if (b->iTargetHighRuns && b->iTargetLowRuns)
            judge(8, double(b->fTargetHighLevel) - double(b->fTargetLowLevel),
                  si.V_tx_no_eq_minLimit, si.V_tx_no_eq_maxLimit);
        if (b->iACCommonModeMeasured) {
            judge(10, b->dACCommonMode, kNoBound, si.V_ac_cm_LPLimit);
            judge(9, b->dACCommonModeDiff, kNoBound, si.V_ac_cm_BPLimit);
        }
    }
    flags[0] = pass ? 1 : 0;
    record.base_verdict = v;
}

void judge_ssc_test() {
    auto& settings = Settings();
    auto& record = Record();
    const SetupInfo& si = settings.setup_info;
    const VelkCompData& vd = record.gsVelkCompData;
    SscVerdict v;
    // The rate and df/dt are magnitudes: a maximum below 0 is no limit.
    v.bRate = si.SSCModRateMin <= vd.dSSCModulationRate &&
              (si.SSCModRateMax < 0 || vd.dSSCModulationRate <= si.SSCModRateMax);
    // Both peaks must lie in the same window.
    v.bPeaks = (si.SSCFreqDevMinPeak1 <= vd.dSSCFreqDevMinPeak &&
                vd.dSSCFreqDevMaxPeak <= si.SSCFreqDevMaxPeak1) ||
               (si.SSCFreqDevMinPeak2 <= vd.dSSCFreqDevMinPeak &&
                vd.dSSCFreqDevMaxPeak <= si.SSCFreqDevMaxPeak2);
    v.bTroughs = si.SSCFreqDevMinTrough <= vd.dSSCFreqDevMinTrough &&
                 vd.dSSCFreqDevMaxTrough <= si.SSCFreqDevMaxTrough;
    v.bDfDt = si.SSCDfDtMax < 0 || vd.dSSCDfDt <= si.SSCDfDtMax;
    v.bPass = v.bRate && v.bPeaks && v.bTroughs && v.bDfDt;
    record.ssc_verdict = v;
    record.giSSCVerdict = v.bPass ? 1 : 0;
}

LfVerdict judge_low_frequency(const LfResults& r, const LfData& d, bool commonModeTested,
                              const SetupInfo& si) {
    LfVerdict v;
    v.iBurstsFound = d.iBurstsFound;
    v.iBurstsNeeded = d.iBurstsRequested;
    const bool pwm = si.TestType == kTestPwm;
    // A limit check: equal passes, NaN fails. Templates give each limit in
    // the unit the row shows (ns, us, %), except the rise/fall limit
    // (seconds), the common-mode limit (volts) and the DC limits (volts,
    // against half the shown figure).
    enum Compare { kShown, kMeasured };
    const auto item = [&](LfItem id, double measured, double scale, bool isMin, double limit,
                          Compare compare = kShown) {
        LfJudgement& j = v.items[std::size_t(id)];
        j.dMeasured = measured;
        j.dShown = measured * scale;
        j.dLimit = compare == kMeasured ? limit * scale : limit;
        j.bMinimum = isMin;
        // A maximum below 0 is no limit, and so is a minimum of 0 or below
        // (every figure judged here is positive).
        j.bChecked = isMin ? limit > 0 : !(limit < 0);
        const double value = compare == kMeasured ? measured : j.dShown;
        // The library leaves a figure no burst measured at 0 (a NaN is
        // measured, and fails): not measured is not judged.
        j.bMeasured = measured != 0;
        j.bPass = !j.bMeasured || !j.bChecked || (isMin ? value >= limit : value <= limit);
    };
    item(LfItem::VppMin, r.dVppMin, 1, true, si.LfMinDiffVoltagePP);
    item(LfItem::VppMax, r.dVppMax, 1, false, si.LfMaxDiffVoltagePP);
    item(LfItem::CommonMode, r.dCommonModePkPk, 1000, false, si.LfMaxCommonMode, kMeasured);
    // The common mode is measured over every burst found whenever its
    // waveform is there: a flat one is a measured 0, judged.
    if (commonModeTested) {
        LfJudgement& cm = v.items[std::size_t(LfItem::CommonMode)];
        cm.bMeasured = true;
        cm.bPass = !cm.bChecked || cm.dMeasured <= si.LfMaxCommonMode;
    }
    item(LfItem::PeriodMin, r.dPeriodMin, 1e9, true, si.LfMinBitDuration);
    item(LfItem::PeriodMax, r.dPeriodMax, 1e9, false, si.LfMaxBitDuration);
    item(LfItem::BurstTimeMin, r.dBurstTimeMin, 1e6, true, si.LfMinBurst);
    item(LfItem::BurstTimeMax, r.dBurstTimeMax, 1e6, false, si.LfMaxBurst);
    item(LfItem::RepeatTimeMin, r.dRepeatTimeMin, 1e6, true, si.LfMinRepeat);
    item(LfItem::RepeatTimeMax, r.dRepeatTimeMax, 1e6, false, si.LfMaxRepeat);
    item(LfItem::DutyCycleMin, r.dDutyCycleMin, 1, true, si.LfMinDutyCycle);
    item(LfItem::DutyCycleMax, r.dDutyCycleMax, 1, false, si.LfMaxDutyCycle);
    item(LfItem::RiseTime, r.dRiseTime, 1e12, false, si.LfMaxRiseFall, kMeasured);
    item(LfItem::FallTime, r.dFallTime, 1e12, false, si.LfMaxRiseFall, kMeasured);
    item(LfItem::AmplitudeMin, r.dAmplitudeMin, 1, true, si.LfMinDiffVoltagePP);
    item(LfItem::AmplitudeMax, r.dAmplitudeMax, 1, false, si.LfMaxDiffVoltagePP);
    item(LfItem::DiffDCMin, r.dDiffDCMin, 2, true, si.LfMinDiffVoltageDC / 2, kMeasured);
    item(LfItem::DiffDCMax, r.dDiffDCMax, 2, false, si.LfMaxDiffVoltageDC / 2, kMeasured);
    item(LfItem::PrepareTimeMin, r.dPrepareTimeMin, 1e9, true, si.LfMinPrepare);
    item(LfItem::PrepareTimeMax, r.dPrepareTimeMax, 1e9, false, si.LfMaxPrepare);
    const bool lineRead = si.LfLineReadCheck == 2;
    item(LfItem::BitDurationTolMin, r.dBitDurationTolMin, 1, true,
         lineRead ? si.LfMinBitDurationTOL : si.LfMinLrBitDurationTOL);
    item(LfItem::BitDurationTolMax, r.dBitDurationTolMax, 1, false,
         lineRead ? si.LfMaxBitDurationTOL : si.LfMaxLrBitDurationTOL);
    item(LfItem::TransmitRatioMin, r.dTransmitRatioMin, 1, true, si.LfMinTransmitRatio);
    item(LfItem::TransmitRatioMax, r.dTransmitRatioMax, 1, false, si.LfMaxTransmitRatio);
    item(LfItem::MinorDurationMin, r.dMinorDurationMin, 1e6, true, si.LfMinMinorDuration);
    item(LfItem::MinorDurationMax, r.dMinorDurationMax, 1e6, false, si.LfMaxMinorDuration);

    // What each test type counts.
    static constexpr LfItem kLfpsCounted[] = {
        LfItem::BurstTimeMin, LfItem::BurstTimeMax, LfItem::RepeatTimeMin, LfItem::RepeatTimeMax,
        LfItem::VppMin,       LfItem::VppMax,       LfItem::DutyCycleMin,  LfItem::DutyCycleMax,
        LfItem::PeriodMin,    LfItem::PeriodMax,    LfItem::RiseTime,      LfItem::FallTime};
    static constexpr LfItem kPwmCounted[] = {
        LfItem::PrepareTimeMin, LfItem::PrepareTimeMax,    LfItem::AmplitudeMin,
        LfItem::AmplitudeMax,   LfItem::BitDurationTolMin, LfItem::BitDurationTolMax,
        LfItem::DiffDCMin,      LfItem::DiffDCMax,         LfItem::PeriodMin,
        LfItem::PeriodMax,      LfItem::RiseTime,          LfItem::FallTime};
    const auto count = [&](LfItem id, bool counted = true) {
        v.items[std::size_t(id)].bCounted = counted;
    };
    if (!pwm) {
        for (LfItem id : kLfpsCounted) count(id);
        count(LfItem::CommonMode, commonModeTested);
    } else {
        for (LfItem id : kPwmCounted) count(id);
        const bool gear = si.LfGearCheck != 0;
        count(LfItem::TransmitRatioMin, gear);
        count(LfItem::TransmitRatioMax, gear);
        count(LfItem::MinorDurationMin, !gear);
        count(LfItem::MinorDurationMax, !gear);
    }

    // Too few bursts: without one nothing was measured, with one no repeat
    // time. Not measured is not judged: too few bursts fail the test anyway.
    if (!v.enough_bursts()) {
        for (LfJudgement& j : v.items) j.bMeasured = j.bMeasured && d.iBurstsFound > 0;
        for (LfItem id : {LfItem::RepeatTimeMin, LfItem::RepeatTimeMax})
            v.items[std::size_t(id)].bMeasured =
                v.items[std::size_t(id)].bMeasured && d.iBurstsFound > 1;
        for (LfJudgement& j : v.items)
            if (!j.bMeasured) j.bPass = true;
    }

    bool pass = true;
    for (const LfJudgement& j : v.items)
        if (j.bCounted && !j.bPass) pass = false;
    pass = pass && v.enough_bursts();
    // Without a common-mode waveform, or with a counted figure not measured,
    // a pass is not a complete test.
    const LfJudgement& cm = v[LfItem::CommonMode];
    const bool complete =
        commonModeTested && !v.incomplete_beyond_common_mode() && (!cm.bCounted || cm.bMeasured);
    v.iOverallResult = pass && !complete ? -1 : pass ? 1 : 0;
    return v;
}

std::string not_enough_bursts_text(int found, int needed) {
    return FormatC(
        "Not enough bursts in waveform for a valid compliance test. %d found; the template "
        "asks for %d.",
        found, needed);
}

void log_checks_off() {
    auto& settings = Settings();
    auto& record = Record();
    const unsigned road = RunRoad(settings.setup_info, record.giVelkDataValid != 0);
    std::vector<std::string>& logged = settings.sLimitSources.logged;
    for (std::string& line :
         ChecksOffLines(settings.setup_info, settings.sLimits, settings.sTransitionLimits, road,
                        settings.sLimitSources, settings.sLimits.TemplatePath)) {
        // The template read named most of them already, on the road it expected.
        if (std::find(logged.begin(), logged.end(), line) != logged.end()) continue;
        write_error_log(nullptr, kReadTemplateTitle, line, 1);
        logged.push_back(std::move(line));
    }
}

void judge_results() {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    log_checks_off();
    switch (settings.setup_info.TestType) {
        case kTestLfps:
        case kTestPwm:
            record.lf_verdict =
                judge_low_frequency(record.sLfResults, record.sLfData, capture.gpfCMData != nullptr,
                                    settings.setup_info);
            record.sLfResults.iOverallResult = record.lf_verdict.iOverallResult;
            break;
        case kTestSsc: judge_ssc_test(); break;
        case kTestBase: judge_base_test(); break;
        default:
            judge_full_test();
            if (!record.full_verdict.sEHExNotMeasured.empty())
                write_error_log(nullptr, "Extrapolated Eye Height",
                                "Extrapolated eye height not measured: " +
                                    record.full_verdict.sEHExNotMeasured + ".",
                                0);
            break;
    }
}

}  // namespace corvane::app
