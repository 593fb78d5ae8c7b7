// The SSC and PWM roads write no page: each judged limit's verdict goes to
// the error log instead, one line each, from the verdict the row shows.
#include <cmath>
#include <string>

#include "GenerateReport.hpp"
#include "Verdict.hpp"
#include "state.hpp"

namespace corvane::app {

namespace {

constexpr const char* kLimitTitle = "Limit";

// Writes one error-log line under the title "Limit": the name, then the pass or fail wording, then
// the detail. A pass ends its wording with a space and a fail with a colon and a space, so the
// detail always follows directly.
void log_limit(const std::string& name, bool pass, const std::string& detail) {
    write_error_log(nullptr, kLimitTitle,
                    name + (pass ? " Passes Corvane Limits! " : " Fails Corvane Limits: ") + detail,
                    0);
}

// Puts the unit after the value and after the upper bound only. For example, 33000, 30000, 33000
// and " Hz" give "33000 Hz, limits 30000 to 33000 Hz".
std::string range_text(double value, double lo, double hi, const char* unit) {
    return FormatC("%.6g%s, limits %.6g to %.6g%s", value, unit, lo, hi, unit);
}

// Judges nothing itself: each pass flag comes from the SSC verdict already kept in the record. The
// values and limits beside it come from the measured data and the setup.
void log_ssc_limits() {
    const auto& settings = Settings();
    const auto& record = Record();
    const SetupInfo& si = settings.setup_info;
    const VelkCompData& vd = record.gsVelkCompData;
    const SscVerdict& v = record.ssc_verdict;
    log_limit("SSC Modulation Rate", v.bRate,
              range_text(vd.dSSCModulationRate, si.SSCModRateMin, si.SSCModRateMax, " Hz"));
    // The peak line prints both template windows, since one verdict covers the minimum and maximum
    // peak against the two ranges.
    log_limit("SSC Frequency Deviation Peak", v.bPeaks,
              FormatC("%.6g to %.6g ppm, windows %.6g to %.6g and %.6g to %.6g ppm",
                      vd.dSSCFreqDevMinPeak, vd.dSSCFreqDevMaxPeak, si.SSCFreqDevMinPeak1,
                      si.SSCFreqDevMaxPeak1, si.SSCFreqDevMinPeak2, si.SSCFreqDevMaxPeak2));
    log_limit("SSC Frequency Deviation Trough", v.bTroughs,
              FormatC("%.6g to %.6g ppm, limits %.6g to %.6g ppm", vd.dSSCFreqDevMinTrough,
                      vd.dSSCFreqDevMaxTrough, si.SSCFreqDevMinTrough, si.SSCFreqDevMaxTrough));
    log_limit("SSC df/dt", v.bDfDt,
              FormatC("%.6g ppm/us, maximum %.6g ppm/us", vd.dSSCDfDt, si.SSCDfDtMax));
}

// kNames runs parallel to kPwmRowItems by index. "Min Bit Duration" at index 6 is the PeriodMin
// judgement, so reordering either array mislabels the log.
void log_pwm_limits() {
    static constexpr const char* kNames[] = {
        "Min Amplitude",      "Max Amplitude",      "Min DIFF DC",        "Max DIFF DC",
        "Min Prepare Time",   "Max Prepare Time",   "Min Bit Duration",   "Max Bit Duration",
        "Min Bit Duration TOL", "Max Bit Duration TOL", "Min Transmit Ratio", "Max Transmit Ratio",
        "Rise Time",          "Fall Time"};
    // Keeps the two arrays the same length, so a new PWM item cannot index past kNames.
    static_assert(std::size(kNames) == std::size(kPwmRowItems));
    const LfVerdict& v = Record().lf_verdict;
    for (std::size_t k = 0; k < std::size(kNames); ++k) {
        const LfJudgement& j = v[kPwmRowItems[k]];
        // A figure outside the PWM verdict, or one the bursts did not measure, gets no line at
        // all, not even a fail.
        if (!j.bCounted || !j.bMeasured) continue;
        // A limit the template leaves off says so, as a page's line does.
        if (!j.bChecked) {
            // A limit with no check in force prints only its shown value, with no pass or fail
            // wording.
            write_error_log(
                nullptr, kLimitTitle,
                std::string(kNames[k]) +
                    " Is Not Checked (the template sets no limit): " + FormatC("%.6g", j.dShown),
                0);
            continue;
        }
        // For example, Max Amplitude with a shown value of 120 and a maximum of 150 gives "Max
        // Amplitude Passes Corvane Limits! 120, maximum 150". The shown value may pass or fail.
        log_limit(kNames[k], j.bPass,
                  FormatC("%.6g, %s %.6g", j.dShown, j.bMinimum ? "minimum" : "maximum", j.dLimit));
    }
}

// A judged line of a page: its name, and the scale and unit its value is shown in.
struct PageLine {
    // Index into both the results' flag array and the verdict's notes, which are kept by pass
    // flag.
    int flag;
    const char* name;
    // Multiplies both the judged value and the crossed bound before printing, so notes kept in
    // seconds or volts print in ps or mV.
    double scale;
    const char* unit;
};

// The roads with a page log each failing line as well: a Fail the log
// carries names its cause there too (a mask's violations included).
template <std::size_t N, std::size_t M>
void log_failing_lines(const PageLine (&lines)[N], const std::array<int, M>& flags,
                       const std::array<LimitNote, M>& notes) {
    // Lines log in the table's order, not the flags' order; for example, flag 7 comes before flag
    // 6.
    for (const PageLine& l : lines) {
        const std::size_t k = std::size_t(l.flag);
        // Skips a flag past the array's end, and logs only lines whose flag is 0.
        if (k >= M || flags[k] != 0) continue;
        const LimitNote& n = notes[k];
        std::string detail;
        // A note with no value (NaN) leaves the value out of the detail.
        if (!std::isnan(n.dValue)) detail = FormatC("%.6g%s", n.dValue * l.scale, l.unit);
        // For example, a value of 2.5e-11, a bound of 2e-11, iCrossed 1 and a scale of kPs give
        // "25 ps, above the maximum of 20 ps".
        if (n.iCrossed != 0)
            detail += FormatC("%s%s the %s of %.6g%s", detail.empty() ? "" : ", ",
                              n.iCrossed < 0 ? "below" : "above",
                              n.iCrossed < 0 ? "minimum" : "maximum", n.dBound * l.scale, l.unit);
        // Used when a note has neither a value nor a crossed bound, so the fail line is never left
        // bare.
        log_limit(l.name, false, detail.empty() ? std::string("outside its limits") : detail);
    }
}

// Turns seconds into picoseconds.
constexpr double kPs = 1e12;

void log_full_failures() {
    // Each flag number indexes the 32-entry notes and full_test_results_data.
    static constexpr PageLine kLines[] = {
        {1, "Mean Unit Interval", kPs, " ps"},
        {2, "Max Unit Interval", kPs, " ps"},
        {3, "Min Unit Interval", kPs, " ps"},
        {4, "Min Time Between Crossovers", kPs, " ps"},
        {5, "Mean Median to Peak Jitter", kPs, " ps"},
        {7, "Max Median to Peak Jitter", kPs, " ps"},
        {6, "Min Median to Peak Jitter", kPs, " ps"},
        {8, "Mean Peak to Peak Jitter", kPs, " ps"},
        {10, "Max Peak to Peak Jitter", kPs, " ps"},
        {9, "Min Peak to Peak Jitter", kPs, " ps"},
        {24, "Total Jitter at BER of 10E-12", kPs, " ps"},
        {25, "Deterministic Jitter Delta-Delta", kPs, " ps"},
        {26, "Random Jitter (RMS)", kPs, " ps"},
        {11, "Minimum Transition Eye Voltage", 1, " V"},
        {12, "Maximum Transition Eye Voltage", 1, " V"},
        {13, "Minimum Non Transition Eye Voltage", 1, " V"},
        {14, "Maximum Non Transition Eye Voltage", 1, " V"},
        {15, "Composite Eye Height", 1, " V"},
        {29, "Extrapolated Eye Height", 1, " V"},
        {16, "Minimum Transition Eye Voltage Margin Above Eye", 1, " V"},
        {17, "Minimum Transition Eye Voltage Margin Below Eye", 1, " V"},
        {18, "Minimum Non Transition Eye Voltage Margin Above Eye", 1, " V"},
        {19, "Minimum Non Transition Eye Voltage Margin Below Eye", 1, " V"},
        {20, "Transition Eye Violations", 1, ""},
        {21, "Non Transition Eye Violations", 1, ""},
        {23, "Failing Eye Windows", 1, ""},
    };
    const RunRecord& record = Record();
    log_failing_lines(kLines, record.full_test_results_data, record.full_verdict.notes);
}

void log_base_failures() {
    // Flags here index the 12-entry base notes. Voltages are scaled by 1000 to mV, and PS21 prints
    // at a scale of 1 in dB.
    static constexpr PageLine kLines[] = {
        {11, "Mean Unit Interval", kPs, " ps"},
        {7, "EIEOS Min Voltage", 1000, " mV"},
        {8, "VTx Max Voltage", 1000, " mV"},
        {10, "AC Common Mode (below Nyquist)", 1000, " mV"},
        {9, "AC Common Mode (between 30KHz and 500MHz)", 1000, " mV"},
        {2, "Uncorrelated TIE Tj", kPs, " ps"},
        {3, "Uncorrelated TIE Dj_dd", kPs, " ps"},
        {4, "Uncorrelated PWJ Tj", kPs, " ps"},
        {5, "Uncorrelated PWJ Dj_dd", kPs, " ps"},
        {1, "DDj", kPs, " ps"},
        {6, "PS21 Ratio", 1, " dB"},
    };
    const RunRecord& record = Record();
    log_failing_lines(kLines, record.base_test_results_data, record.base_verdict.notes);
}

}  // namespace

// LFPS and Preset runs log nothing here, and any test type not listed takes the full test's lines.
void log_limit_verdicts() {
    switch (Settings().setup_info.TestType) {
        case kTestSsc: log_ssc_limits(); break;
        case kTestPwm: log_pwm_limits(); break;
        case kTestLfps: break;
        case kTestBase: log_base_failures(); break;
        case kTestPreset: break;
        default: log_full_failures(); break;
    }
}

}  // namespace corvane::app
