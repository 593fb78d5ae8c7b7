/*
 * Holds the table of template limit keys and turns it, for one run's road, into log lines about
 * limits whose check is off or that the road does not judge. Each LimitKey carries its key and
 * section, a bit set of the roads that judge it, its bound kind, the rule by which a value
 * switches it off, and a function reading its value from SetupInfo and the two EyeLimits. RunRoad
 * maps the test type and library to one road bit. ChecksOffLines walks the table in order, using
 * each key's position as its index into LimitSources, and combines the road mask, switched_in and
 * LimitIsOff to give each key at most one line. The order of kKeys and the reader's LimitSources
 * vectors must therefore agree.
 */
#include "LimitTable.hpp"

#include <cmath>

#include "GenerateReport.hpp"
#include "state.hpp"

namespace corvane::app {
namespace {

using S = const SetupInfo&;
using L = const EyeLimits&;

// Keys judged on both low-frequency tests share this mask; keys such as LfMaxCommonMode or
// LfMinPrepare carry a single road instead.
constexpr unsigned kLf = kRoadLfps | kRoadPwm;
// The mean unit interval is judged by the full test on either library and by the base test.
constexpr unsigned kUiRoads = kRoadFull | kRoadBase;
// Names for the table's bound column, matching LimitKey::minimum: true is a minimum, false a
// maximum.
constexpr auto kMin = true, kMax = false;
// Short names for the three LimitOff rules, so each table row fits on a line or two.
constexpr auto kAt0 = LimitOff::AtOrBelowZero, kBelow0 = LimitOff::BelowZero,
               kNever = LimitOff::Never;

// Turns an expression over si, nl and tl into a captureless lambda, which converts to LimitKey's
// plain function pointer; the void casts keep every parameter used whichever one the expression
// reads, e.g. FIELD(si.EHExTnLimit * 1000) returns the template value times 1000.
#define FIELD(expr)                   \
    [](S si, L nl, L tl) -> double {  \
        (void)si, (void)nl, (void)tl; \
        return expr;                  \
    }

// A key's position here is its index into LimitSources.lines and elsewhere, so an insertion moves
// every later index. Names may repeat across sections ("Upper", "Lower"); the section tells them
// apart. Roads 0 marks a key read but judged by no test, and flag -1 with an empty sentence a key
// shown only in a report row.
const LimitKey kKeys[] = {
    // Full test (both libraries) and base test: the mean unit interval.
    {"MinAllowedUnitInterval", "common", kUiRoads, kMin, kAt0, 1, "Mean Unit Interval",
     FIELD(si.MinAllowedUnitInterval)},
    {"MaxAllowedUnitInterval", "common", kUiRoads, kMax, kAt0, 1, "Mean Unit Interval",
     FIELD(si.MaxAllowedUnitInterval)},
    // Full test, analysis library.
    {"VelkMaxTj", "common", kRoadAnalysis, kMax, kAt0, 24, "Total Jitter at BER of 10E-12",
     FIELD(si.VelkMaxTj)},
    {"VelkMaxDj_dd", "common", kRoadAnalysis, kMax, kAt0, 25, "Deterministic Jitter Delta-Delta",
     FIELD(si.VelkMaxDj_dd)},
    {"VelkMaxRjRMS", "common", kRoadAnalysis, kMax, kAt0, 26, "Random Jitter (RMS)",
     FIELD(si.VelkMaxRjRMS)},
    {"EHExTnLimit", "VelkSeparation", kRoadAnalysis, kMax, kAt0, 29, "Extrapolated Eye Height",
     FIELD(si.EHExTnLimit * 1000)},
    // Full test, eye library.
    {"MinTimeBetweenCrossovers", "common", kRoadEye, kMin, kAt0, 4, "Min Time Between Crossovers",
     FIELD(si.MinTimeBetweenCrossovers)},
    {"MedianPeakJitterLimit", "TransitionTemplate", kRoadEye, kMax, kAt0, 7,
     "Max Median to Peak Jitter", FIELD(tl.MedianPeakJitterLimit)},
    {"PeakPeakJitterLimit", "TransitionTemplate", kRoadEye, kMax, kAt0, 10,
     "Max Peak to Peak Jitter", FIELD(tl.PeakPeakJitterLimit)},
    {"MeanPeakJitterLimit", "TransitionTemplate", 0, kMax, kAt0, -1, "",
     FIELD(tl.MeanPeakJitterLimit)},
    // Full test, both libraries: the eye's rails.
    {"Upper", "template", kRoadFull, kMax, kNever, 14, "Maximum Non Transition Eye Voltage",
     FIELD(nl.Upper)},
    {"Lower", "template", kRoadFull, kMin, kNever, 13, "Minimum Non Transition Eye Voltage",
     FIELD(nl.Lower)},
    {"Upper", "TransitionTemplate", kRoadFull, kMax, kNever, 12, "Maximum Transition Eye Voltage",
     FIELD(tl.Upper)},
    {"Lower", "TransitionTemplate", kRoadFull, kMin, kNever, 11, "Minimum Transition Eye Voltage",
     FIELD(tl.Lower)},
    // Base test.
    {"MaxMeanPeakTIEAtQLimit", "common", kRoadBase, kMax, kAt0, 2, "Uncorrelated TIE Tj",
     FIELD(si.MaxMeanPeakTIEAtQLimit)},
    {"DjDeltaDeltaTIELimit", "common", kRoadBase, kMax, kAt0, 3, "Uncorrelated TIE Dj_dd",
     FIELD(si.DjDeltaDeltaTIELimit)},
    {"MaxMeanPeakPWJAtQLimit", "common", kRoadBase, kMax, kAt0, 4, "Uncorrelated PWJ Tj",
     FIELD(si.MaxMeanPeakPWJAtQLimit)},
    {"DjDeltaDeltaPWJLimit", "common", kRoadBase, kMax, kAt0, 5, "Uncorrelated PWJ Dj_dd",
     FIELD(si.DjDeltaDeltaPWJLimit)},
    {"DDjPeakToPeakLimit", "common", kRoadBase, kMax, kAt0, 1, "DDj", FIELD(si.DDjPeakToPeakLimit)},
    {"PS21TxRatio_dBLimit", "common", kRoadBase, kMin, kNever, 6, "PS21 Ratio",
     FIELD(si.PS21TxRatio_dBLimit)},
    {"EIEOSLimitFS", "common", kRoadBase, kMin, kAt0, 7, "EIEOS Min Voltage",
     FIELD(si.EIEOSLimitFS)},
    {"V_tx_no_eq_minLimit", "common", kRoadBase, kMin, kAt0, 8, "VTx Max Voltage",
     FIELD(si.V_tx_no_eq_minLimit)},
    {"V_tx_no_eq_maxLimit", "common", kRoadBase, kMax, kAt0, 8, "VTx Max Voltage",
     FIELD(si.V_tx_no_eq_maxLimit)},
    {"V_ac_cm_LPLimit", "common", kRoadBase, kMax, kAt0, 10, "AC Common Mode (below Nyquist)",
     FIELD(si.V_ac_cm_LPLimit)},
    {"V_ac_cm_BPLimit", "common", kRoadBase, kMax, kAt0, 9,
     "AC Common Mode (between 30KHz and 500MHz)", FIELD(si.V_ac_cm_BPLimit)},
    // Reduced-swing limits: read, judged by no test.
    {"EIEOSLimitRS", "common", 0, kMin, kAt0, -1, "", FIELD(si.EIEOSLimitRS)},
    {"V_tx_rs_no_eq_minLimit", "common", 0, kMin, kAt0, -1, "", FIELD(si.V_tx_rs_no_eq_minLimit)},
    {"V_tx_rs_no_eq_maxLimit", "common", 0, kMax, kAt0, -1, "", FIELD(si.V_tx_rs_no_eq_maxLimit)},
    // SSC profile (row only): the rate and df/dt are magnitudes, the deviations signed.
    {"SSCModRateMin", "common", kRoadSsc, kMin, kAt0, -1, "", FIELD(si.SSCModRateMin)},
    {"SSCModRateMax", "common", kRoadSsc, kMax, kBelow0, -1, "", FIELD(si.SSCModRateMax)},
    {"SSCFreqDevMinPeak1", "common", kRoadSsc, kMin, kNever, -1, "", FIELD(si.SSCFreqDevMinPeak1)},
    {"SSCFreqDevMaxPeak1", "common", kRoadSsc, kMax, kNever, -1, "", FIELD(si.SSCFreqDevMaxPeak1)},
    {"SSCFreqDevMinPeak2", "common", kRoadSsc, kMin, kNever, -1, "", FIELD(si.SSCFreqDevMinPeak2)},
    {"SSCFreqDevMaxPeak2", "common", kRoadSsc, kMax, kNever, -1, "", FIELD(si.SSCFreqDevMaxPeak2)},
    // On the full tests: the slow unit-interval bound of a capture that carries a spread.
    {"SSCFreqDevMinTrough", "common", kRoadSsc | kRoadFull, kMin, kNever, -1, "",
     FIELD(si.SSCFreqDevMinTrough)},
    {"SSCFreqDevMaxTrough", "common", kRoadSsc, kMax, kNever, -1, "",
     FIELD(si.SSCFreqDevMaxTrough)},
    {"SSCDfDtMax", "common", kRoadSsc, kMax, kBelow0, -1, "", FIELD(si.SSCDfDtMax)},
    // Low-frequency tests: a maximum of 0 is judged as written.
    {"LfMinDiffVoltagePP", "common", kLf, kMin, kAt0, -1, "Peak-Peak Min Voltage",
     FIELD(si.LfMinDiffVoltagePP)},
    {"LfMaxDiffVoltagePP", "common", kLf, kMax, kBelow0, -1, "Peak-Peak Max Voltage",
     FIELD(si.LfMaxDiffVoltagePP)},
    {"LfMaxCommonMode", "common", kRoadLfps, kMax, kBelow0, -1, "Common Mode Voltage",
     FIELD(si.LfMaxCommonMode)},
    {"LfMinBitDuration", "common", kLf, kMin, kAt0, -1, "Min Period", FIELD(si.LfMinBitDuration)},
    {"LfMaxBitDuration", "common", kLf, kMax, kBelow0, -1, "Max Period",
     FIELD(si.LfMaxBitDuration)},
    {"LfMinBurst", "common", kRoadLfps, kMin, kAt0, -1, "Min Burst Time", FIELD(si.LfMinBurst)},
    {"LfMaxBurst", "common", kRoadLfps, kMax, kBelow0, -1, "Max Burst Time", FIELD(si.LfMaxBurst)},
    {"LfMinRepeat", "common", kRoadLfps, kMin, kAt0, -1, "Min Repeat Time", FIELD(si.LfMinRepeat)},
    {"LfMaxRepeat", "common", kRoadLfps, kMax, kBelow0, -1, "Max Repeat Time",
     FIELD(si.LfMaxRepeat)},
    {"LfMinDutyCycle", "common", kRoadLfps, kMin, kAt0, -1, "Min Duty Cycle",
     FIELD(si.LfMinDutyCycle)},
    {"LfMaxDutyCycle", "common", kRoadLfps, kMax, kBelow0, -1, "Max Duty Cycle",
     FIELD(si.LfMaxDutyCycle)},
    {"LfMaxRiseFall", "common", kLf, kMax, kBelow0, -1, "Rise Time", FIELD(si.LfMaxRiseFall)},
    {"LfMinDiffVoltageDC", "common", kRoadPwm, kMin, kAt0, -1, "", FIELD(si.LfMinDiffVoltageDC)},
    {"LfMaxDiffVoltageDC", "common", kRoadPwm, kMax, kBelow0, -1, "", FIELD(si.LfMaxDiffVoltageDC)},
    {"LfMinPrepare", "common", kRoadPwm, kMin, kAt0, -1, "", FIELD(si.LfMinPrepare)},
    {"LfMaxPrepare", "common", kRoadPwm, kMax, kBelow0, -1, "", FIELD(si.LfMaxPrepare)},
    {"LfMinLrBitDurationTOL", "common", kRoadPwm, kMin, kAt0, -1, "",
     FIELD(si.LfMinLrBitDurationTOL)},
    {"LfMaxLrBitDurationTOL", "common", kRoadPwm, kMax, kBelow0, -1, "",
     FIELD(si.LfMaxLrBitDurationTOL)},
    {"LfMinBitDurationTOL", "common", kRoadPwm, kMin, kAt0, -1, "", FIELD(si.LfMinBitDurationTOL)},
    {"LfMaxBitDurationTOL", "common", kRoadPwm, kMax, kBelow0, -1, "",
     FIELD(si.LfMaxBitDurationTOL)},
    {"LfMinTransmitRatio", "common", kRoadPwm, kMin, kAt0, -1, "", FIELD(si.LfMinTransmitRatio)},
    {"LfMaxTransmitRatio", "common", kRoadPwm, kMax, kBelow0, -1, "", FIELD(si.LfMaxTransmitRatio)},
    {"LfMinMinorDuration", "common", kRoadPwm, kMin, kAt0, -1, "", FIELD(si.LfMinMinorDuration)},
    {"LfMaxMinorDuration", "common", kRoadPwm, kMax, kBelow0, -1, "", FIELD(si.LfMaxMinorDuration)},
};

#undef FIELD

// Compares the characters, not the pointers, so a key matches whatever string literal holds its
// name.
bool is(const LimitKey& k, const char* key) { return std::string_view(k.key) == key; }

// Keys whose judging depends on another switch of the template.
bool switched_in(const LimitKey& k, const SetupInfo& si) {
    // The extrapolated eye height counts as judged only while DoEHEx is nonzero.
    if (is(k, "EHExTnLimit")) return si.DoEHEx != 0;
    // The base road's timing figures are not measured with BaseDisableTimingTests.
    if (is(k, "MaxMeanPeakPWJAtQLimit") || is(k, "DjDeltaDeltaPWJLimit") ||
        is(k, "PS21TxRatio_dBLimit") || is(k, "EIEOSLimitFS"))
        return si.BaseDisableTimingTests == 0;
    // DDj needs the timing tests on and an EIEOS run length other than 16; at 16 it is not judged
    // even on the base road.
    if (is(k, "DDjPeakToPeakLimit"))
        return si.EIEOSRunLength != 16 && si.BaseDisableTimingTests == 0;
    // Line-read mode needs LfLineReadCheck to be exactly 2, so 1 selects the LR tolerances; any
    // nonzero LfGearCheck counts as gear mode.
    const bool lineRead = si.LfLineReadCheck == 2, gear = si.LfGearCheck != 0;
    // Each switch value brings one pair of keys in and its partner pair out, so exactly one pair
    // of each is judged.
    if (is(k, "LfMinBitDurationTOL") || is(k, "LfMaxBitDurationTOL")) return lineRead;
    if (is(k, "LfMinLrBitDurationTOL") || is(k, "LfMaxLrBitDurationTOL")) return !lineRead;
    if (is(k, "LfMinTransmitRatio") || is(k, "LfMaxTransmitRatio")) return gear;
    if (is(k, "LfMinMinorDuration") || is(k, "LfMaxMinorDuration")) return !gear;
    // Only the transition rails depend on HasTransitionEye; the [template] rails of the same names
    // fall through to true.
    if (std::string_view(k.section) == "TransitionTemplate" && (is(k, "Upper") || is(k, "Lower")))
        return si.HasTransitionEye != 0;
    // Every other key is judged whenever its road bit matches.
    return true;
}

// A limit no test judges, written out at the reader's default (as the shipped
// base template documents them), says nothing; any other value is named.
bool at_reader_default(const LimitKey& k, double v) {
    // Compared as float so a double parsed from text, such as 0.105, equals the float literal
    // despite the double's extra digits; any other key returns false and so is always named when
    // off-road.
    if (is(k, "EIEOSLimitRS")) return float(v) == 0.105f;
    if (is(k, "V_tx_rs_no_eq_minLimit")) return float(v) == 0.4f;
    if (is(k, "V_tx_rs_no_eq_maxLimit")) return float(v) == 1.2f;
    return false;
}

// Only a single road bit has a name; a combined mask, or the 0 that RunRoad gives the preset test,
// takes the generic phrase.
const char* road_name(unsigned road) {
    switch (road) {
        case kRoadAnalysis: return "the full test on the analysis library";
        case kRoadEye: return "the full test on the eye library";
        case kRoadBase: return "the base test";
        case kRoadSsc: return "the SSC profile test";
        case kRoadLfps: return "the LFPS test";
        case kRoadPwm: return "the PWM test";
        default: return "this template's test";
    }
}

}  // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const LimitKey> LimitKeys() { return kKeys; }

bool LimitIsOff(const LimitKey& k, double v) {
    switch (k.off) {
        // Written as !(v > 0) so a NaN also counts as off, as do 0 and negatives: 0 is off, 0.5 is
        // in force.
        case LimitOff::AtOrBelowZero: return !(v > 0);
        // Here 0 stays in force and only a negative value switches it off, e.g. LfMaxBurst = 0 is
        // judged as written.
        case LimitOff::BelowZero: return v < 0;
        case LimitOff::Never: return false;
    }
    // Reached only when off holds a value outside the enumerators.
    return false;
}

// analysisLibrary matters only in the default branch, the full test; every other named test type
// has its own road whatever the library.
unsigned RunRoad(const SetupInfo& si, bool analysisLibrary) {
    switch (si.TestType) {
        case kTestBase: return kRoadBase;
        case kTestSsc: return kRoadSsc;
        case kTestLfps: return kRoadLfps;
        case kTestPwm: return kRoadPwm;
        // With road 0 no key's roads mask matches, so no key counts as judged.
        case kTestPreset: return 0;
        default: return analysisLibrary ? kRoadAnalysis : kRoadEye;
    }
}

std::vector<std::string> ChecksOffLines(const SetupInfo& si, const EyeLimits& nl,
                                        const EyeLimits& tl, unsigned road,
                                        const LimitSources& sources, const std::string& path) {
    std::vector<std::string> out;
    // A single summary line stands for those five keys, since switched_in leaves them not judged
    // and their road bit still matches, which keeps the last per-key branch silent about them.
    if (road == kRoadBase && si.BaseDisableTimingTests != 0)
        out.push_back(FormatC(
            "Template file \"%s\": BaseDisableTimingTests = %d in [common]: the base test "
            "measures no pulse-width jitter, DDj, F/2 jitter, pattern repeat or EIEOS level, and "
            "its PS21 figure is the pattern's level, not its ratio in dB; "
            "MaxMeanPeakPWJAtQLimit, DjDeltaDeltaPWJLimit, DDjPeakToPeakLimit, "
            "PS21TxRatio_dBLimit and EIEOSLimitFS are not judged: each check is off.",
            path.c_str(), si.BaseDisableTimingTests));
    // The eye library's one eye of every bit is judged against the transition
    // mask: a capture whose de-emphasised bits meet only [template]'s fails it.
    if (road == kRoadEye && si.HasTransitionEye == 0 && tl.PointCount > 0 &&
        (tl.PointVolts != nl.PointVolts || tl.PointUI != nl.PointUI))
        out.push_back(FormatC(
            "Template file \"%s\": HasTransitionEye = %d in [common]: every bit, de-emphasised "
            "or not, is folded into one eye and judged against the [TransitionTemplate] mask; "
            "[template]'s vertices judge nothing, and a capture with de-emphasis fails the one "
            "eye (its margins show on the Non Transition lines).",
            path.c_str(), si.HasTransitionEye));
    const std::span<const LimitKey> keys = LimitKeys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const LimitKey& k = keys[i];
        // Every key's value is read, judged or not, because the off test and several messages both
        // use it.
        const double v = k.value(si, nl, tl);
        // Without a template read (a judge of a state set by hand) every key counts as given.
        const int line = sources.bRead && i < sources.lines.size() ? sources.lines[i] : -1;
        const bool given = line != 0;
        const std::string at = line > 0 ? FormatC(", line %d", line) : std::string();
        // Needs both the road bit and switched_in, e.g. LfMinTransmitRatio on the PWM road with
        // LfGearCheck 0 is not judged.
        const bool judged = (k.roads & road) != 0 && switched_in(k, si);
        const bool off = LimitIsOff(k, v);
        // Empty when the key stands in no other section or the index lies beyond elsewhere.
        const std::string& other = i < sources.elsewhere.size() ? sources.elsewhere[i] : "";
        // With VelkMaxTj = -1 the "below 0" line is written; VelkMaxTj = 0 writes nothing;
        // LfMinBurst = 0 on the LFPS road writes the line with its section.
        if (judged && off && given) {
            // A maximum of 0 is the documented "no limit" (the page says so),
            // except the unit interval's, whose 0 once took its minimum along;
            // a minimum of 0 bounds no positive figure and is named.
            if (v < 0)
                out.push_back(
                    FormatC("Template file \"%s\": %s = %.7g is below 0: the check is off.",
                            path.c_str(), k.key, v));
            else if (is(k, "MaxAllowedUnitInterval") || k.minimum)
                out.push_back(
                    FormatC("Template file \"%s\"%s: %s = %.7g in [%s]: the check is off.",
                            path.c_str(), at.c_str(), k.key, v, k.section));
        } else if (judged && !given && (!sources.bRead || !other.empty())) {
            // A key the template does not give at all takes its default
            // silently (the page, or the log's line of a road without one,
            // says "Is Not Checked" of a default that is off); one given
            // where it is not read (another section, a misspelling, a line
            // without "=") is named.
            const std::string where = other.empty() ? std::string() : " (" + other + ")";
            // The unit interval's maximum defaults to 1 s, which bounds nothing.
            if (off || (is(k, "MaxAllowedUnitInterval") && v >= 1.0))
                out.push_back(
                    FormatC("Template file \"%s\": %s is not given in [%s]%s: the check "
                            "is off.",
                            path.c_str(), k.key, k.section, where.c_str()));
            else
                out.push_back(
                    FormatC("Template file \"%s\": %s is not given in [%s]%s; its "
                            "default %.7g is used.",
                            path.c_str(), k.key, k.section, where.c_str(), v));
        } else if (!judged && !given && i < sources.elsewhere.size() &&
                   !sources.elsewhere[i].empty()) {
            // A key left out of this run by road or switch, placed by the template in another
            // section, is named with where it stands, whatever its value.
            out.push_back(FormatC(
                "Template file \"%s\": %s is not given in [%s] (%s) and is not "
                "judged by %s: the check is off.",
                path.c_str(), k.key, k.section, sources.elsewhere[i].c_str(), road_name(road)));
        } else if (!judged && (k.roads & road) == 0 && given && line > 0 && !off &&
                   !(k.roads == 0 && at_reader_default(k, v))) {
            // A key another switch of the template leaves out (LfLineReadCheck,
            // LfGearCheck, DoEHEx) is that switch's choice: only another road is named.
            out.push_back(FormatC(
                "Template file \"%s\"%s: %s = %.7g in [%s] is not judged by %s: the check is off.",
                path.c_str(), at.c_str(), k.key, v, k.section,
                k.roads == 0 ? "any test" : road_name(road)));
        }
    }
    // Lines come in table order after the one or two summary lines; sources.logged is neither read
    // nor written here.
    return out;
}

}  // namespace corvane::app
