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

void log_limit(const std::string& name, bool pass, const std::string& detail) {
    write_error_log(nullptr, kLimitTitle,
                    name + (pass ? " Passes Corvane Limits! " : " Fails Corvane Limits: ") + detail,
                    0);
}

std::string range_text(double value, double lo, double hi, const char* unit) {
    return FormatC("%.6g%s, limits %.6g to %.6g%s", value, unit, lo, hi, unit);
}

void log_ssc_limits() {
    const auto& settings = Settings();
    const auto& record = Record();
    const SetupInfo& si = settings.setup_info;
    const VelkCompData& vd = record.gsVelkCompData;
    const SscVerdict& v = record.ssc_verdict;
    log_limit("SSC Modulation Rate", v.bRate,
              range_text(vd.dSSCModulationRate, si.SSCModRateMin, si.SSCModRateMax, " Hz"));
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

void log_pwm_limits() {
    static constexpr const char* kNames[] = {
        "Min Amplitude",      "Max Amplitude",      "Min DIFF DC",        "Max DIFF DC",
        "Min Prepare Time",   "Max Prepare Time",   "Min Bit Duration",   "Max Bit Duration",
        "Min Bit Duration TOL", "Max Bit Duration TOL", "Min Transmit Ratio", "Max Transmit Ratio",
        "Rise Time",          "Fall Time"};
    static_assert(std::size(kNames) == std::size(kPwmRowItems));
    const LfVerdict& v = Record().lf_verdict;
    for (std::size_t k = 0; k < std::size(kNames); ++k) {
        const LfJudgement& j = v[kPwmRowItems[k]];
        if (!j.bCounted || !j.bChecked || !j.bMeasured) continue;
        log_limit(kNames[k], j.bPass,
                  FormatC("%.6g, %s %.6g", j.dShown, j.bMinimum ? "minimum" : "maximum",
                          j.dLimit));
    }
}

}  // namespace

void log_limit_verdicts() {
    switch (Settings().setup_info.TestType) {
        case kTestSsc: log_ssc_limits(); break;
        case kTestPwm: log_pwm_limits(); break;
        default: break;
    }
}

}  // namespace corvane::app
