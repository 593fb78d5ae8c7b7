/*
 * Builds one tab-separated report row per measurement event, plus an error log line per failure,
 * from the shared Record() and Settings() state, and groups failure popups. generate_output_report
 * picks a ReportVariant from the setup, builds the row from value_columns and values (which must
 * stay in the same order and count), and appends it. Column titles are written only when the
 * report's last titles differ from this variant's. Failures go through ReportFailure to the error
 * log and an error row. Their popups show at once, go to stderr, or are held between
 * HoldFailurePopups and ReleaseFailurePopups and merged by GroupedFailures. BeginReportEvent must
 * reset the per-event flag before each event, or later events write no row.
 */
#include "GenerateReport.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <ctime>
#include <locale.h>
#include <span>
#include <vector>

#include "jitterMain.hpp"
#include "PresetTest.hpp"
#include "jitterTemplatefile.hpp"
#include "MainWindow.hpp"
#include "Verdict.hpp"
#include "paths.hpp"
#include "state.hpp"

namespace corvane::app {
namespace {

// Opens for appending; reports on stderr when it cannot.
std::FILE* open_append(const std::string& path) {
    // Binary append mode: every write lands at the end of the file, whatever the stream position.
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) std::fprintf(stderr, "Can't open output file \"%s\" for append.\n", path.c_str());
    return f;
}

bool is_empty(std::FILE* f) {
    // Leaves the position at the end, so a caller's ftell right after gives the file size.
    std::fseek(f, 0, SEEK_END);
    return std::ftell(f) == 0;
}

// Both print 12 significant digits and keep trailing zeros and the point, e.g. 1.5 gives
// "1.50000000000"; the l length modifier makes no difference for %g.
std::string num(double v) { return FormatC("%#.12lg", v); }
std::string num_g(double v) { return FormatC("%#.12g", v); }
std::string integer(long long v) { return FormatC("%lld", v); }

// Each cell is cleaned first, so no cell can add a tab or line break and shift the columns; the
// row ends with a newline.
std::string join(const std::vector<std::string>& cells) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) out += '\t';
        out += CleanCell(cells[i]);
    }
    return out + "\n";
}

// The four closing cells (the date and time cell holds its own tab).
void closing(std::vector<std::string>& cells) {
    const RunTemplate t = RunTemplateNames();
    cells.push_back(kProgramVersion);
    cells.push_back(t.technology + " \\ " + t.name);
}

// The newline from join is removed so the date and time can be added outside CleanCell, which
// would turn their separating tab into a space.
std::string finish(std::vector<std::string> cells) {
    closing(cells);
    std::string row = join(cells);
    row.pop_back();
    return row + "\t" + ReportDateTime() + "\n";
}

// Prefers the base data the Velk block points to, when that pointer is set, over the record's own
// copy.
const VelkBaseCompData& base_data() {
    const auto& record = Record();
    return record.gsVelkCompData.psBaseCompData ? *record.gsVelkCompData.psBaseCompData
                                                : record.gsBaseCompData;
}

// Columns both full-test rows share.
constexpr const char* kVoltageColumns[] = {"Min Transition Voltage", "Max Transition Voltage",
                                           "Min Non Transition Voltage",
                                           "Max Non Transition Voltage"};
constexpr const char* kMarginColumns[] = {"Min Transition Top Margin",
                                          "Min Transition Bottom Margin",
                                          "Min Transition Eye Height",
                                          "Min Non Transition Top Margin",
                                          "Min Non Transition Bottom Margin",
                                          "Min Non Transition Eye Height",
                                          "Transition Eye Violations",
                                          "Non Transition Eye Violations",
                                          "Total Eye Violations"};

// Value column names by variant (without the two leading and four closing columns).
std::vector<std::string> value_columns(ReportVariant v) {
    // Each list must match, in count and order, what values() returns for the same variant;
    // ReportErrorRow also pads error rows to this count.
    switch (v) {
        case ReportVariant::Ssc:
            return {"SSC Modulation Rate (KHz)",
                    "SSC Frequency Deviation Min Peak (ppm)",
                    "SSC Frequency Deviation Max Peak (ppm)",
                    "SSC Frequency Deviation Min Trough (ppm)",
                    "SSC Frequency Deviation Max Trough (ppm)",
                    "SSC df/dt (ppm/us)"};
        case ReportVariant::Lfps:
            return {"Min Amplitude (V)",   "Max Amplitude (V)",    "Max CM AC (mV)",
                    "Min Period (ns)",     "Max Period (ns)",      "Min Burst Time (us)",
                    "Max Burst Time (us)", "Min Repeat time (us)", "Max Repeat time (us)",
                    "Min Duty Cycle",      "Max Duty Cycle",       "Rise Time (ps)",
                    "Fall Time (ps)"};
        case ReportVariant::Pwm:
            return {"Min Amplitude (V)",     "Max Amplitude (V)",     "Min DIFF DC (V)",
                    "Max DIFF DC (V)",       "Min Prepare Time (ns)", "Max Prepare Time (ns)",
                    "Min Bit Duration (ns)", "Max Bit Duration (ns)", "Min Bit Duration TOL",
                    "Max Bit Duration TOL",  "Min Transmit Ratio",    "Max Transmit Ratio",
                    "Rise Time (ps)",        "Fall Time (ps)"};
        // The common-mode titles carry the filter settings, e.g. 1e9 Hz low-pass gives "AC CM 1GHz
        // Vpp", and 30e3 to 500e6 Hz band-pass gives "AC CM 30kHz - 500MHz Vpp".
        case ReportVariant::Base: {
            const auto& si = Settings().setup_info;
            return {"Average UI",
                    "EIEOS Min Voltage",
                    "VTx no EQ",
                    FormatC("AC CM %1.0fGHz Vpp", si.ACCommonModeLPFilterFreq * 1e-9),
                    FormatC("AC CM %1.0fkHz - %1.0fMHz Vpp", si.ACCommonModeBPFilterLowFreq * 1e-3,
                            si.ACCommonModeBPFilterHighFreq * 1e-6),
                    "Uncorrelated TIE Tj@E-12",
                    "Uncorrelated TIE Dj_dd",
                    "TIE Rj (RMS)",
                    "Uncorrelated PWJ Tj@E-12",
                    "Uncorrelated PWJ Dj_dd",
                    "PWJ RJ (RMS)",
                    "DDj",
                    "PS21 Ratio",
                    "F/2 Jitter",
                    "Pattern Length (UI)",
                    "Pattern Repeat Count"};
        }
        case ReportVariant::FullVelk:
        case ReportVariant::FullVelkCdr: {
            std::vector<std::string> c = {"Max Peak-to-Peak Jitter",
                                          "Mean Recovered UI",
                                          "Tj@E-12",
                                          "Dj_dd",
                                          "Rj (RMS)",
                                          "Min Eye Width"};
            // The CDR road adds 11 titles, matching the 11 cells velk_values inserts when cdr is
            // true.
            if (v == ReportVariant::FullVelkCdr)
                c.insert(c.end(),
                         {"Sample Location", "SampleLocationCrossoverRef", "Recovered CDR UI",
                          "T-margin Left", "T-margin Right", "T-margin Left (BER)",
                          "T-margin Right (BER)", "Eye Height Top", "Eye Height Bottom",
                          "Eye Height Top (BER)", "Eye Height Bottom (BER)"});
            // Full Velk rows come to 37 value columns without CDR, and 48 with it.
            c.insert(c.end(), std::begin(kVoltageColumns), std::end(kVoltageColumns));
            c.insert(c.end(), {"Composite Eye Height", "Composit Location"});
            c.insert(c.end(), std::begin(kMarginColumns), std::end(kMarginColumns));
            c.insert(c.end(), {"Extrapolated Eye Height", "Extrapolated Random Noise (Ones (RMS))",
                               "Extrapolated Random Noise (Zeros (RMS))", "Ex EH R Sqr Adj",
                               "Min Time Between Crossovers", "Average Data Rate",
                               "Unfiltered Max Jitter (ps)",
                               "Unfiltered Max Jitter Frequency (MHz)", "Filtered Max Jitter (ps)",
                               "Filtered Max Jitter Frequency (MHz)", "CP Preset", "CP Lane",
                               "CTLE DC Gain", "CTLE Index", "DFE Tap1", "DFE Tap2"});
            return c;
        }
        case ReportVariant::FullEye: {
            std::vector<std::string> eye = {"Max Peak-to-Peak Jitter",
                                            "Max Median-to-Peak Jitter",
                                            "Max Mean-to-Peak Jitter",
                                            "Mean Peak-to-Peak Jitter",
                                            "Mean Median-to-Peak Jittter",
                                            "Mean Mean-to-Peak Jitter",
                                            "Min Peak-to-Peak Jitter",
                                            "Min Median-to-Peak Jittter",
                                            "Min Mean-to-Peak Jitter",
                                            "Max Recovered UI",
                                            "Min Recovered UI",
                                            "Mean Recovered UI",
                                            "Min Eye Width"};
            eye.insert(eye.end(), std::begin(kVoltageColumns), std::end(kVoltageColumns));
            eye.insert(eye.end(), std::begin(kMarginColumns), std::end(kMarginColumns));
            eye.insert(eye.end(),
                       {"RMS Jitter Per Edge", "Min Time Between Crossovers", "Average Data Rate"});
            return eye;
        }
    }
    // Reached only for a value outside the enum; it gives no value columns.
    return {};
}

// The verdict cell, as the judging step decided it.
const char* verdict_cell(ReportVariant v) {
    const auto& record = Record();
    switch (v) {
        // The SSC, base and full results are mapped to 1 only when they equal 1, and to 0
        // otherwise; the low-frequency overall result is passed to verdict_word as it is.
        case ReportVariant::Ssc: return verdict_word(record.giSSCVerdict == 1 ? 1 : 0);
        case ReportVariant::Lfps:
        case ReportVariant::Pwm: return verdict_word(record.lf_verdict.iOverallResult);
        case ReportVariant::Base:
            return verdict_word(record.base_test_results_data[0] == 1 ? 1 : 0);
        default: return verdict_word(record.full_test_results_data[0] == 1 ? 1 : 0);
    }
}

// The low-frequency cells: the judged values in the row's order.
std::vector<std::string> lf_values(std::span<const LfItem> items) {
    std::vector<std::string> c;
    const LfVerdict& v = Record().lf_verdict;
    // Cells follow the order of the item list given, which kLfpsRowItems or kPwmRowItems decide.
    for (LfItem item : items)
        // Common mode without its waveform is not measured: N/A, as the base rows say;
        // so is what the bursts found did not measure.
        c.push_back((item == LfItem::CommonMode && !v[item].bCounted) || !v[item].bMeasured
                        ? "N/A"
                        : num(v[item].dShown));
    return c;
}

// Values up to decimalUpTo print as decimal, larger ones as two-digit hex; with a limit of 10, 10
// gives "10" and 11 gives "0x0B".
std::string hex_or_decimal(unsigned v, unsigned decimalUpTo) {
    return v <= decimalUpTo ? FormatC("%0d", int(v)) : FormatC("0x%02X", v);
}

}  // namespace

CdrEyeHeightsMeasured cdr_eye_heights_measured() {
    // The eye heights are the range-max composite's and the extrapolated levels'.
    const auto& settings = Settings();
    const auto& record = Record();
    const VelkGenCompParams& p = settings.gsVelkGenCompParams;
    // The composite heights count as measured only in range-max voltage margin mode; the
    // extrapolated ones need both the extrapolation parameters and the verdict's measured flag.
    return {p.eVoltageMarginType == Velk_RANGE_MAX,
            p.psEHExParams != nullptr && record.full_verdict.bEHExMeasured};
}

namespace {

std::vector<std::string> velk_values(bool cdr) {
    const auto& settings = Settings();
    const auto& record = Record();
    const VelkCompData& d = record.gsVelkCompData;
    const VelkGenCompParams& p = settings.gsVelkGenCompParams;
    std::vector<std::string> c;
    // The eye width is the target UI minus Tj at BER, scaled by 1e12 and clamped at 0; e.g.
    // 200e-12 minus 50e-12 gives 150.
    const double width = (p.dTargetUI - d.dTjAtBER) * 1e12;
    c = {num(d.dMaxPeakPeakJitter * 1e12), num(d.dMeanUI * 1e12), num(d.dTjAtBER * 1e12),
         num(d.dDjDeltaDelta * 1e12),      num(d.dRjRMS * 1e12),  num(width > 0 ? width : 0)};
    if (cdr) {
        // Without the steps that measure them a 0 would read as a closed eye.
        const auto [composite, extrapolated] = cdr_eye_heights_measured();
        // Unmeasured heights print "not measured" rather than a number.
        const auto height = [](bool measured, float v) {
            return measured ? num_g(v) : std::string("not measured");
        };
        c.insert(c.end(),
                 {num(d.sCDRAdaptBlock.dSampleLocation), num(d.fSampleLocationCrossoverRef),
                  num_g(d.fRecoveredCDRUI * 1e12), num_g(d.fTMarginLeft * 1e12),
                  num_g(d.fTMarginRight * 1e12), num_g(d.fTMarginLeftBER * 1e12),
                  num_g(d.fTMarginRightBER * 1e12), height(composite, d.fEyeHeightTop),
                  height(composite, d.fEyeHeightBottom), height(extrapolated, d.fEyeHeightTopBER),
                  height(extrapolated, d.fEyeHeightBottomBER)});
    }
    // Each violation count adds top, bottom and rail violations; the total column is their sum.
    const int transViol =
        d.sTransMargins.iTopViolations + d.sTransMargins.iBottomViolations + d.iTransRailViolations;
    const int nonTransViol = d.sNonTransMargins.iTopViolations +
                             d.sNonTransMargins.iBottomViolations + d.iNonTransRailViolations;
    c.insert(c.end(),
             {num(d.fMinTransVoltage), num(d.fMaxTransVoltage), num(d.fMinNonTransVoltage),
              num(d.fMaxNonTransVoltage),
              num(record.gfCompositeEyeHeight > 0 ? record.gfCompositeEyeHeight : 0),
              num(record.gfCompositeEyeLocation), num(d.sTransMargins.fMinTopMargin),
              num(d.sTransMargins.fMinBottomMargin), num(record.gfMinTransEyeHeight),
              num(d.sNonTransMargins.fMinTopMargin), num(d.sNonTransMargins.fMinBottomMargin),
              num(record.gfMinNonTransEyeHeight), integer(transViol), integer(nonTransViol),
              integer(transViol + nonTransViol)});
    // The four extrapolation cells read "no" when extrapolation is not configured, and "not
    // measured" when it was configured but the verdict did not measure it.
    if (!p.psEHExParams) {
        c.insert(c.end(), {"no", "no", "no", "no"});
    } else if (!record.full_verdict.bEHExMeasured) {
        c.insert(c.end(), 4, "not measured");
    } else {
        const VelkEHExResults& e = d.sEHExResults;
        // The eye height is taken from the logic-high left and logic-low right figures, negated
        // and summed, then clamped at 0.
        const double eh = -e.sLogicHigh.dTnLeft - e.sLogicLow.dTnRight;
        c.push_back(num(eh > 0 ? eh : 0));
        c.push_back(num(e.sLogicHigh.dRn));
        c.push_back(num(e.sLogicLow.dRn));
        // The fit quality shows as the mean of the high and low fits, but only when the high fit
        // is positive; otherwise it reads "no".
        c.push_back(e.sLogicHigh.dFitQuality > 0
                        ? num((e.sLogicHigh.dFitQuality + e.sLogicLow.dFitQuality) / 2)
                        : "no");
    }
    c.push_back(num(d.dMinCrossoverInterval * 1e12));
    // Average data rate is 1/(mean UI in ns); e.g. a mean UI of 100e-12 gives 1/0.1 = 10.
    c.push_back(num(1 / (d.dMeanUI * 1e9)));
    const VelkJitterSpectrumBlock& f = d.sFilterBlock;
    c.insert(c.end(), {num(f.dSpectrum1Max * 1e12), num(f.dSpectrum1PeakFreq * 1e-6),
                       num(f.dSpectrum2Max * 1e12), num(f.dSpectrum2PeakFreq * 1e-6)});
    c.push_back(hex_or_decimal(d.sPatternDecode.ucPreset, 10));
    c.push_back(hex_or_decimal(d.sPatternDecode.ucLane, 7));
    // CTLE gain falls back to 0 when no CTLE parameters are set.
    c.push_back(num(p.psCTLEFilterParams ? p.psCTLEFilterParams->fAdc : 0));
    // A negative index reads "no", 0 reads "unused", and anything else prints as an integer.
    c.push_back(d.iCTLEIndex < 0 ? "no" : d.iCTLEIndex == 0 ? "unused" : integer(d.iCTLEIndex));
    for (int tap = 0; tap < 2; ++tap) {
        const VelkDFEFilterParams* dfe = p.psDFEFilterParams;
        // A tap reads "no" when DFE was not applied, has no parameters, or has both limits at 0;
        // otherwise its value is scaled by 1000 to one decimal, e.g. 0.0125 gives "12.5".
        if (d.iDFEApplied == 0 || !dfe || (dfe->afTapMax[tap] == 0 && dfe->afTapMin[tap] == 0))
            c.push_back("no");
        else
            c.push_back(FormatC("%3.1f", dfe->afDFETapValues[tap] * 1000.0));
    }
    return c;
}

std::vector<std::string> eye_values() {
    const auto& record = Record();
    const BrellixEyeResults& r = record.calc_data.sEyeResults;
    // The eye library's jitter figures are in samples of the record it analysed.
    const double ps = record.gdAnalysedSampleInterval * 1e12;
    const auto& tb = record.calc_data.sTransMarginBins;
    const auto& nb = record.calc_data.sNonTransMarginBins;
    // Casting the first operand makes the addition happen in long long, not in the counters'
    // unsigned type.
    const long long transViol =
        (long long)r.ulTransitionMaskViolations + r.ulTransitionLimitViolations;
    const long long nonTransViol =
        (long long)r.ulNonTransitionMaskViolations + r.ulNonTransitionLimitViolations;
    // As judged: a closed eye is 0 wide, as on the page and the other road's row.
    const double width = record.full_verdict.dMinEyeWidth * 1e12;
    // The order must match the FullEye titles in value_columns: 29 cells.
    return {num(r.dMaxPeakPeak * ps),
            num(r.dMaxMedianPeak * ps),
            num(r.dMaxMeanPeak * ps),
            num(r.dMeanPeakPeak * ps),
            num(r.dMeanMedianPeak * ps),
            num(r.dMeanMeanPeak * ps),
            num(r.dMinPeakPeak * ps),
            num(r.dMinMedianPeak * ps),
            num(r.dMinMeanPeak * ps),
            num(r.dMaxUI * 1e12),
            num(r.dMinUI * 1e12),
            num(r.dMeanUI * 1e12),
            num(width),
            num(r.fTransitionMinV),
            num(r.fTransitionMaxV),
            num(r.fNonTransitionMinV),
            num(r.fNonTransitionMaxV),
            num(tb.fSmallestUpperMargin),
            num(tb.fLargestLowerMargin),
            num(record.gfMinTransEyeHeight),
            num(nb.fSmallestUpperMargin),
            num(nb.fLargestLowerMargin),
            num(record.gfMinNonTransEyeHeight),
            integer(transViol),
            integer(nonTransViol),
            integer(transViol + nonTransViol),
            num(r.dRmsJitter * ps),
            num(r.dMinCrossingInterval),
            num(1 / (r.dMeanUI * 1e9))};
}

std::vector<std::string> values(ReportVariant v) {
    const auto& record = Record();
    const VelkCompData& d = record.gsVelkCompData;
    switch (v) {
        case ReportVariant::Ssc:
            return {num(d.dSSCModulationRate * 1e-3), num(d.dSSCFreqDevMinPeak),
                    num(d.dSSCFreqDevMaxPeak),        num(d.dSSCFreqDevMinTrough),
                    num(d.dSSCFreqDevMaxTrough),      num(d.dSSCDfDt)};
        case ReportVariant::Lfps: return lf_values(kLfpsRowItems);
        case ReportVariant::Pwm: return lf_values(kPwmRowItems);
        case ReportVariant::Base: {
            const VelkBaseCompData& b = base_data();
            // Common mode counts as measured when the flag is nonzero, and both common-mode cells
            // share that test.
            const bool cm = b.iACCommonModeMeasured != 0;
            // Without a DDj result the DDj cell shows 0, or N/A when timing was not measured.
            const double ddj = b.psDDjResult ? b.psDDjResult->fDDjPeakPeak : 0.0;
            // Figures the run did not measure (BaseDisableTimingTests) are no 0.
            const bool timing = BaseTimingMeasured(Settings().setup_info);
            const auto timed = [&](double v) { return timing ? num(v) : std::string("N/A"); };
            // EIEOS voltage needs at least one EIEOS block, and VTx needs both high and low runs;
            // otherwise each reads N/A rather than a misleading difference.
            return {num(b.dMeasuredUI * 1e12),
                    b.iEIEOSBlocks == 0 ? "N/A" : num(b.fEIEOSHighLevel - b.fEIEOSLowLevel),
                    b.iTargetHighRuns == 0 || b.iTargetLowRuns == 0
                        ? "N/A"
                        : num(b.fTargetHighLevel - b.fTargetLowLevel),
                    cm ? num(b.dACCommonMode) : "N/A",
                    cm ? num(b.dACCommonModeDiff) : "N/A",
                    num(d.dTjAtBER * 1e12),
                    num(d.dDjDeltaDelta * 1e12),
                    num(d.dRjRMS * 1e12),
                    timed(b.dPwjTjAtBER * 1e12),
                    timed(b.dPwjDjDeltaDelta * 1e12),
                    timed(b.dPwjRjRMS * 1e12),
                    timed(ddj * 1e12),
                    b.iPS21Count == 0 || !timing ? "N/A" : num(b.fPS21Result),
                    timed(b.fF2Jitter * 1e12),
                    timing ? num(b.ulPatternLengthUI) : "N/A",
                    timing ? FormatC("%d", int(b.ulPatternRepeats)) : "N/A"};
        }
        case ReportVariant::FullVelk: return velk_values(false);
        case ReportVariant::FullVelkCdr: return velk_values(true);
        case ReportVariant::FullEye: return eye_values();
    }
    return {};
}

}  // namespace

std::string FormatC(const char* format, ...) {
    // The C locale is created once per process and switched in per thread with uselocale, so
    // decimal points are always '.'; the previous locale is restored before returning.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const locale_t previous = uselocale(c_locale);
    va_list args;
    va_start(args, format);
    va_list again;
    // The arguments are consumed twice, once to measure and once to write, so a copy is kept for
    // the second pass.
    va_copy(again, args);
    // A null buffer with size 0 returns the length needed; a negative result gives an empty
    // string.
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out(n > 0 ? std::size_t(n) : 0, '\0');
    // The size + 1 lets vsnprintf put its closing NUL on the string's own terminator.
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
    va_end(again);
    uselocale(previous);
    return out;
}

std::string ReportDateTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[64];
    // The date and time are joined by a tab, so they fill the Date and Time columns as two cells.
    std::strftime(buf, sizeof buf, "%m/%d/%y\t%H:%M:%S", &local);
    return buf;
}

// Each run of CR, LF or tab becomes one space, then spaces at both ends are trimmed; e.g. "
// a\t\r\nb " gives "a b", and text of only blanks gives "".
std::string CleanCell(std::string_view text) {
    std::string out;
    bool inRun = false;
    for (char ch : text) {
        const bool brk = ch == '\r' || ch == '\n' || ch == '\t';
        if (brk) {
            if (!inRun) out += ' ';
            inRun = true;
        } else {
            out += ch;
            inRun = false;
        }
    }
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// Clears the message buffers and the one-row-per-event flag; without this, generate_output_report
// skips every later event.
void BeginReportEvent() {
    auto& record = Record();
    record.MessageTitle.clear();
    record.VelkStatusMsgReturnBuffer.clear();
    record.gbEventRowWritten = false;
}

ReportVariant CurrentReportVariant() {
    const auto& settings = Settings();
    switch (settings.setup_info.TestType) {
        case kTestSsc: return ReportVariant::Ssc;
        case kTestLfps: return ReportVariant::Lfps;
        case kTestPwm: return ReportVariant::Pwm;
        default: break;
    }
    // The road the template selects, which a run follows: a failure before
    // any analysis then gets the columns of the header it lands under.
    const SetupInfo& si = settings.setup_info;
    // Checks run in order: SSC, LFPS and PWM first, then the eye road when neither Velk separation
    // nor dual port is offered, then base, then CDR or not by DFE order.
    if (!si.OfferVelkSeparationOption && !si.UseDualPort) return ReportVariant::FullEye;
    if (si.TestType == kTestBase) return ReportVariant::Base;
    return si.DFEOrderOfOperation != 0 ? ReportVariant::FullVelkCdr : ReportVariant::FullVelk;
}

// The titles are the file name and verdict, the variant's value titles, then the four closing
// titles; join ends the line.
std::string ReportHeader(ReportVariant v) {
    std::vector<std::string> cells = {"File Name", "Pass / Fail"};
    for (auto& c : value_columns(v)) cells.push_back(std::move(c));
    cells.insert(cells.end(), {"Corvane Version", "Template", "Date", "Time"});
    return join(cells);
}

std::string ReportDataRow(ReportVariant v) {
    // The data file name comes first, then the verdict word, then the values.
    std::vector<std::string> cells = {Settings().setup_info.DataFile, verdict_cell(v)};
    for (auto& c : values(v)) cells.push_back(std::move(c));
    return finish(std::move(cells));
}

std::string ReportErrorRow(ReportVariant v, std::string_view message) {
    // An error row puts its message in the verdict column and leaves every value cell empty, so
    // the closing cells still line up under their titles.
    std::vector<std::string> cells = {Settings().setup_info.DataFile, std::string(message)};
    cells.resize(cells.size() + value_columns(v).size());
    return finish(std::move(cells));
}

namespace {

// Every row of a run lands in one report: the given folder, else the /d
// folder, else next to the data file.
std::FILE* open_report(std::string_view folder, std::string_view name, std::string* path) {
    auto& settings = Settings();
    auto& record = Record();
    // The folder argument wins, then the configured folder text, then the data file's own folder.
    const std::string base = !folder.empty() ? std::string(folder)
                             : !settings.gsFolderText.empty()
                                 ? settings.gsFolderText
                                 : std::string(FolderPart(settings.setup_info.DataFile));
    *path = InFolder(base, name);
    std::FILE* f = open_append(*path);
    // A report that cannot be opened marks the record as failed.
    if (!f) record.gbRecordFailed = true;
    return f;
}

// The report this process last appended to, its size then and the titles its
// rows went under: a batch's later rows need not read the report again.
struct LastAppend {
    std::string path, titles;
    // Starts at -1, which no open non-empty report's size equals.
    long size = -1;
};
LastAppend g_lastAppend;

// The column titles to write before this run's rows: in an empty report, and
// where the report's last titles are another road's (a run refused before
// its template was read, or a run of another template, wrote them).
std::string titles_before_rows(std::FILE* f, const std::string& path, ReportVariant v) {
    std::string titles = ReportHeader(v);
    // The is_empty check also leaves the position at the end, so the ftell below is the current
    // size.
    if (is_empty(f)) return titles;
    const long size = std::ftell(f);
    // If this process made the last append and the file has not grown since, its last titles are
    // these, so the file need not be read.
    if (g_lastAppend.path == path && g_lastAppend.size == size && g_lastAppend.titles == titles)
        return {};
    std::string text;
    if (std::FILE* r = std::fopen(path.c_str(), "rb")) {
        // The whole report is read in 64 KiB chunks to find its last title line.
        char buf[1 << 16];
        for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, r)) > 0;) text.append(buf, got);
        std::fclose(r);
    }
    // Cells hold no tab, so a line that starts so is a header.
    std::size_t at = text.rfind("\n" + std::string(kReportHeaderStart));
    // After a match following a newline, at moves past the newline; with no such match, only a
    // title line at the very start of the file counts.
    at = at == std::string::npos ? (text.starts_with(kReportHeaderStart) ? 0 : at) : at + 1;
    // Titles are written again unless the last title line equals this variant's exactly.
    if (at != std::string::npos && text.compare(at, titles.size(), titles) == 0) return {};
    return titles;
}

// Appends the titles the rows need, then the rows.
void append_rows(std::FILE* f, const std::string& path, ReportVariant v, std::string rows) {
    // Titles and rows go out in one write.
    const std::string text = titles_before_rows(f, path, v) + rows;
    std::fwrite(text.data(), 1, text.size(), f);
    // The size is taken before closing, while the stream still gives its position.
    g_lastAppend = {path, ReportHeader(v), std::ftell(f)};
    if (std::fclose(f) != 0) {
        Record().gbRecordFailed = true;
        // After a failed close the cache is dropped, so the next append reads the file again
        // rather than trusting a size that may be wrong.
        g_lastAppend = {};
    }
}

// The rows held back until the run's report was known, under its header.
std::string held_rows() {
    auto& record = Record();
    std::string text;
    for (const std::string& m : record.gvHeldRows)
        text += ReportErrorRow(CurrentReportVariant(), m);
    // Cleared so each held row is written only once.
    record.gvHeldRows.clear();
    return text;
}

}  // namespace

int generate_output_report(std::string_view folder, std::string_view name,
                           std::string_view message) {
    auto& record = Record();
    // With no output name no report is kept, and the call returns 0 as success.
    if (name.empty()) return 0;
    // One row per event: its first error row carries the most specific message.
    if (record.gbEventRowWritten) return message.empty() ? 0 : 1;
    std::string path;
    std::FILE* f = open_report(folder, name, &path);
    // Returns 1 when the report cannot be opened; the held rows stay queued.
    if (!f) return 1;
    const ReportVariant v = CurrentReportVariant();
    std::string text = held_rows();
    // The return value is 0 for a data row and 1 for an error row.
    text += message.empty() ? ReportDataRow(v) : ReportErrorRow(v, message);
    append_rows(f, path, v, std::move(text));
    record.gbEventRowWritten = true;
    return message.empty() ? 0 : 1;
}

std::string AppendRefusal(const std::string& path, std::span<const std::string> inputs,
                          std::string_view header, std::string_view what,
                          std::string_view headerName) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A path that does not exist can be created, so appending needs no refusal; an empty string
    // means no refusal.
    if (!fs::exists(path, ec)) return {};
    for (const std::string& input : inputs)
        if (!input.empty() && fs::exists(input, ec) && fs::equivalent(path, input, ec))
            return FormatC("the capture \"%s\" this run reads", input.c_str());
    if (!fs::is_regular_file(path, ec)) return {};
    // Only the first 63 bytes are read; the zeroed last byte keeps the buffer terminated.
    char head[64] = {};
    std::size_t got = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head - 1, f);
        std::fclose(f);
    }
    // An empty or unreadable file, or one that starts with the expected header, is accepted.
    if (got == 0 || std::string_view(head, got).starts_with(header)) return {};
    // The precision form prints string_views, which need not be NUL-terminated.
    return FormatC("an existing file that is not %.*s (its first line is no %.*s)",
                   int(what.size()), what.data(), int(headerName.size()), headerName.data());
}

int write_error_log(const std::string* path, std::string_view title, std::string_view message,
                    int noTemplate) {
    auto& settings = Settings();
    const std::string dataPath = path ? *path : settings.setup_info.DataFile;
    // The log is kept in the data file's folder.
    const std::string logPath = std::string(FolderPart(dataPath)) + std::string(kErrorLogName);
    std::FILE* f = open_append(logPath);
    if (!f) return 1;
    // The column titles are written only into an empty log.
    std::string text = is_empty(f) ? "FileName\tTechnologyFolder\tTemplateName\t"
                                     "ErrorMessageTitle\tErrorMessage\tDate\tTime\n"
                                   : std::string();
    // Every line of a preset run names the template it measures with.
    const RunTemplate t = settings.gbPresetRoad ? PresetRunTemplate()
                          : noTemplate          ? RunTemplate{}
                                                : RunTemplateNames();
    std::string line =
        join({dataPath, t.technology, t.name, std::string(title), std::string(message)});
    line.pop_back();
    text += line + "\t" + ReportDateTime() + "\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return 0;
}

int generate_error_report(const std::string* path, std::string_view title, std::string_view message,
                          int noTemplate) {
    auto& settings = Settings();
    // The return reflects only the error log; the output report's result is not used.
    const int result = write_error_log(path, title, message, noTemplate);
    // The preset road's output name is its results file: no error rows there.
    if (!settings.gbPresetRoad)
        generate_output_report(settings.gsFolderText, settings.gspcOutName, message);
    return result;
}

void HoldReportRow(std::string message) {
    // On the preset road rows are dropped, not held.
    auto& settings = Settings();
    auto& record = Record();
    if (!settings.gbPresetRoad) record.gvHeldRows.push_back(std::move(message));
}

void WriteHeldReportRows() {
    auto& settings = Settings();
    auto& record = Record();
    // Does nothing when there are no held rows or no output name.
    if (record.gvHeldRows.empty() || settings.gspcOutName.empty()) return;
    std::string path;
    if (std::FILE* f = open_report(settings.gsFolderText, settings.gspcOutName, &path))
        append_rows(f, path, CurrentReportVariant(), held_rows());
}

std::string CutExtension(std::string_view path) {
    // A dot counts only inside the last path part, so "a/b.c.d" gives "a/b.c", while "dir.x/file"
    // stays as it is.
    const std::size_t nameStart = FolderPart(path).size();
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < nameStart) return std::string(path);
    return std::string(path.substr(0, dot));
}

void ReportFailure(std::string_view title, std::string_view message, int noTemplate,
                   const std::string* path) {
    auto& settings = Settings();
    auto& record = Record();
    // The title and message are stored in the record before the error report reads them back.
    record.MessageTitle = std::string(title);
    record.VelkStatusMsgReturnBuffer = std::string(message);
    generate_error_report(path, record.MessageTitle, record.VelkStatusMsgReturnBuffer, noTemplate);
    if (!Settings().iHidePanelHandle)  // silent: nobody sees a popup, so the failure goes to stderr
        std::fprintf(stderr, "%s: %s\n", record.MessageTitle.c_str(),
                     record.VelkStatusMsgReturnBuffer.c_str());
    else if (HoldFailurePopup(record.VelkStatusMsgReturnBuffer,
                              path ? path : &settings.setup_info.DataFile))
        ShowMessagePopup(record.MessageTitle, record.VelkStatusMsgReturnBuffer);
}

namespace {

// depth counts nested holds; failures gather until the outermost release.
struct Held {
    int depth = 0;
    std::vector<HeldFailure> failures;
};
Held& held() {
    static Held h;
    return h;
}

// Keeps the part after the last backslash, slash or colon, e.g. "C:\\x\\cap.swf" gives "cap.swf".
std::string file_part(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

namespace {

// A cause as its words and its figures: files refused for one reason differ
// only in the figures their messages give.
struct CauseShape {
    std::vector<std::string> words;    // around the figures, one more than them
    std::vector<std::string> figures;  // as written
};

// Letters, digits and underscore join a number to a name.
bool figure_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

CauseShape cause_shape(const std::string& cause) {
    CauseShape shape;
    std::string words;
    std::size_t k = 0;
    while (k < cause.size()) {
        // A figure stands alone: not part of a name such as cap0.swf, 1.swf or 30KHz.
        const bool alone = k == 0 || (!figure_char(cause[k - 1]) && cause[k - 1] != '.' &&
                                      cause[k - 1] != '/' && cause[k - 1] != '\\');
        std::size_t end = k;
        // A sign belongs to the figure only at a standalone start, e.g. "-3".
        if (alone && (cause[end] == '-' || cause[end] == '+')) ++end;
        const std::size_t digits = end;
        while (end < cause.size() && std::isdigit(static_cast<unsigned char>(cause[end]))) ++end;
        if (alone && end > digits) {
            // An optional fraction needs a digit after the point, so "1." followed by text keeps
            // the point out of the figure.
            if (end + 1 < cause.size() && cause[end] == '.' &&
                std::isdigit(static_cast<unsigned char>(cause[end + 1]))) {
                ++end;
                while (end < cause.size() && std::isdigit(static_cast<unsigned char>(cause[end])))
                    ++end;
            }
            // An optional exponent, e.g. "1e-6", is taken only if digits follow its optional sign.
            if (end + 1 < cause.size() && (cause[end] == 'e' || cause[end] == 'E')) {
                std::size_t x = end + 1;
                if (x < cause.size() && (cause[x] == '-' || cause[x] == '+')) ++x;
                if (x < cause.size() && std::isdigit(static_cast<unsigned char>(cause[x]))) {
                    while (x < cause.size() && std::isdigit(static_cast<unsigned char>(cause[x])))
                        ++x;
                    end = x;
                }
            }
            // A point followed by a letter marks a file name such as 1.swf, so that figure stays
            // in the words.
            const bool named = end + 1 < cause.size() && cause[end] == '.' &&
                               std::isalpha(static_cast<unsigned char>(cause[end + 1]));
            // For example, "width 12.5 ps" gives words "width " and " ps" and figure "12.5"; words
            // always has one entry more than figures.
            if (end == cause.size() || (!figure_char(cause[end]) && !named)) {
                shape.words.push_back(std::move(words));
                words.clear();
                shape.figures.push_back(cause.substr(k, end - k));
                k = end;
                continue;
            }
        }
        // Anything that is not a standalone figure is kept, one character at a time, in the
        // current words.
        words += cause[k++];
    }
    shape.words.push_back(std::move(words));
    return shape;
}

double figure_value(const std::string& text) {
    double v = 0;
    // from_chars does not accept a leading '+', so it is skipped; unparsable text leaves the value
    // at 0.
    const char* first = text.data() + (text.starts_with('+') ? 1 : 0);
    std::from_chars(first, text.data() + text.size(), v);
    return v;
}

// The cause once for files whose figures differ: each figure that differs
// as the range the files gave.
std::string merged_cause(const std::vector<CauseShape>& shapes) {
    // shapes must be non-empty and share their words, so every shape has as many figures as the
    // first.
    const CauseShape& first = shapes.front();
    std::string out;
    for (std::size_t k = 0; k < first.figures.size(); ++k) {
        out += first.words[k];
        const std::string* low = &first.figures[k];
        const std::string* high = low;
        for (const CauseShape& s : shapes) {
            const std::string& f = s.figures[k];
            // The figure texts are kept as written, and only compared by value.
            if (figure_value(f) < figure_value(*low)) low = &f;
            if (figure_value(f) > figure_value(*high)) high = &f;
        }
        // Equal values print once; e.g. "width 9 ps" and "width 12 ps" merge to "width 9 to 12
        // ps".
        out += figure_value(*low) == figure_value(*high) ? *low : *low + " to " + *high;
    }
    return out + first.words.back();
}

}  // namespace

std::string GroupedFailures(const std::vector<HeldFailure>& failures) {
    // Causes in the order first met; one cause for those alike but in their figures.
    std::vector<std::vector<std::string>> causes;
    std::vector<std::vector<CauseShape>> shapes;
    std::vector<std::size_t> causeOf;
    for (const auto& h : failures) {
        CauseShape shape = cause_shape(h.cause);
        std::size_t at = 0;
        while (at < shapes.size() && shapes[at].front().words != shape.words) ++at;
        if (at == shapes.size()) {
            causes.emplace_back();
            shapes.emplace_back();
        }
        // Identical cause texts are kept once per group, while each failure is still mapped to its
        // group below.
        if (std::find(causes[at].begin(), causes[at].end(), h.cause) == causes[at].end()) {
            causes[at].push_back(h.cause);
            shapes[at].push_back(std::move(shape));
        }
        causeOf.push_back(at);
    }
    std::string out;
    for (std::size_t c = 0; c < causes.size(); ++c) {
        std::vector<std::string> files;
        double low = 0, high = 0;
        for (std::size_t k = 0; k < failures.size(); ++k) {
            const HeldFailure& h = failures[k];
            if (causeOf[k] != c) continue;
            if (!h.file.empty()) files.push_back(file_part(h.file));
            // Only positive UIs count: low takes the first positive value, then the smaller ones.
            if (h.ownUI > 0) {
                low = low > 0 ? std::min(low, h.ownUI) : h.ownUI;
                high = std::max(high, h.ownUI);
            }
        }
        if (!out.empty()) out += "\n\n";
        // A group with one distinct text prints it as it is; otherwise the figures are merged into
        // ranges.
        out += causes[c].size() == 1 ? causes[c].front() : merged_cause(shapes[c]);
        if (!files.empty()) {
            out += FormatC("\n%zu file%s gave no results: ", files.size(),
                           files.size() == 1 ? "" : "s");
            for (std::size_t k = 0; k < files.size(); ++k) out += (k ? ", " : "") + files[k];
            out += ".";
        }
        // Within 1% is one UI, e.g. 100e-12 and 100.5e-12 give "100 ps"; a wider spread prints as
        // a range.
        if (low > 0 && high <= low * 1.01)
            out += FormatC("\nThe captures seem to run at a unit interval of %.4g ps.", low * 1e12);
        else if (low > 0)
            out += FormatC("\nThe captures seem to run at unit intervals of %.4g to %.4g ps.",
                           low * 1e12, high * 1e12);
    }
    return out;
}

void HoldFailurePopups() {
    // Only the outermost hold clears the list; nested holds add to the same list.
    if (held().depth++ == 0) held().failures.clear();
}

bool HoldFailurePopup(const std::string& cause, const std::string* file, double ownUI) {
    // With no hold active, the caller should show the popup itself.
    if (held().depth == 0) return true;
    held().failures.push_back({cause, file ? *file : std::string(), ownUI});
    return false;
}

bool FailurePopupsHeld() { return held().depth > 0; }

void ReleaseFailurePopups(std::string_view title) {
    Held& h = held();
    // Inner releases just unwind the depth; only the last one shows anything.
    if (h.depth == 0 || --h.depth > 0) return;
    const std::vector<HeldFailure> failures = std::move(h.failures);
    // The list is cleared explicitly, since a moved-from vector's contents are not specified.
    h.failures.clear();
    // The grouped popup shows only when the panel handle setting is nonzero and something was
    // held.
    if (!failures.empty() && Settings().iHidePanelHandle)
        ShowMessagePopup(title, GroupedFailures(failures));
}

}  // namespace corvane::app
