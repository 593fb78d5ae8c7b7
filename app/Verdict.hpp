// The judging step of a run: every measured value against its template limit,
// once. It keeps the verdict, the pass flag of each limit and the figures
// derived from the measurements; the results panels, the HTML pages and the
// report row read what it kept and judge nothing themselves, so they cannot
// disagree.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "velk/velk.h"

namespace corvane::app {

struct EyeLimits;

struct SetupInfo;

// Between two bounds. A check switch of 0 passes, and so does a maximum of 0
// or below (a limit left at 0 is no limit); a value that compares unordered fails.
bool within_limits(double value, double minimum, double maximum, int check);
// The same with 32-bit floats and integers, where a zero maximum is an
// ordinary bound.
bool within_limits_float(float value, float minimum, float maximum, int check);
bool within_limits_int(int value, int minimum, int maximum, int check);
// A maximum limit: only a value above it fails (a NaN fails). A measured
// figure below 0 (a dual-Dirac Dj of a nearly Gaussian record) is within it.
// A limit of 0 or below is no limit.
bool below_maximum(double value, double limit);
// The template bounds the mean unit interval (its keys are not at their
// defaults, 0 and 1 s, which bound nothing).
bool bounds_unit_interval(const SetupInfo& si);
// A maximum as it is judged: one below 0 is no limit (0).
inline double limit_in_force(double maximum) { return maximum > 0 ? maximum : 0; }

// How a judged value met its limits, for the lines that print the judgement:
// whether a limit was in force, and the bound a failing value crossed.
struct LimitNote {
    bool bChecked = true;
    int iCrossed = 0;          // -1 below its minimum, 1 above its maximum, 0 within
    double dBound = 0;         // the bound crossed, in the unit the value was judged in
    double dValue = kNoValue;  // the value judged, in the same unit
    static constexpr double kNoValue = __builtin_nan("");
};
// The note of a value judged between lo and hi (either may be off: NaN).
LimitNote limit_note(double value, double lo, double hi);
inline constexpr double kNoBound = __builtin_nan("");

// What the full test's judging keeps beyond its pass flags, the minimum and
// composite eye heights and the composite location (those stay where the
// reports have always read them).
struct FullTestVerdict {
    bool bPass = true;
    // Results of values whose flag two rows share or whose result counts on
    // one road only: each lights its own LED.
    bool bMeanUI = true, bDataRate = true, bMinCrossTime = true, bMaxPeakPeak = true;
    // The margins and minimum eye heights are judged (all three check switches on).
    bool bMarginsJudged = false;
    // The composite eye (analysis road, range-max margins): its lower bound.
    bool bCompositeShown = false;
    float fCompositeMinimum = 0;
    // The extrapolated eye height: run, judged against its limit, measured.
    bool bEHExShown = false, bEHExJudged = false, bEHExMeasured = false;
    double dEHExHeight = 0;        // volts, clamped at 0; 0 when not measured
    std::string sEHExNotMeasured;  // why it was not measured, or empty
    double dMinEyeWidth = 0;       // seconds, 0 when not positive
    double dTransViolations = 0, dNonTransViolations = 0;
    std::array<LimitNote, 32> notes{};  // by pass flag
};

// The base test's notes, by pass flag.
struct BaseVerdict {
    std::array<LimitNote, 12> notes{};
};

// With BaseDisableTimingTests the base road measures no pulse-width jitter,
// DDj, F/2 jitter, pattern repeat or EIEOS level, and its PS21 figure is the
// two-pass level (1000 x volts), no ratio in dB: none of them is a figure
// of the capture to show or judge.
bool BaseTimingMeasured(const SetupInfo& si);
inline constexpr const char* kBaseTimingOffText = "not measured: BaseDisableTimingTests is set";

// The SSC profile's four judgements.
struct SscVerdict {
    bool bRate = true, bPeaks = true, bTroughs = true, bDfDt = true, bPass = true;
};

// The measured values of the low-frequency tests: the LFPS row's and page's
// in their order, then those of the PWM test alone.
enum class LfItem : int {
    VppMin,
    VppMax,
    CommonMode,
    PeriodMin,
    PeriodMax,
    BurstTimeMin,
    BurstTimeMax,
    RepeatTimeMin,
    RepeatTimeMax,
    DutyCycleMin,
    DutyCycleMax,
    RiseTime,
    FallTime,
    AmplitudeMin,
    AmplitudeMax,
    DiffDCMin,
    DiffDCMax,
    PrepareTimeMin,
    PrepareTimeMax,
    BitDurationTolMin,
    BitDurationTolMax,
    TransmitRatioMin,
    TransmitRatioMax,
    MinorDurationMin,
    MinorDurationMax,
    Count
};
inline constexpr std::size_t kLfItemCount = std::size_t(LfItem::Count);

struct LfJudgement {
    double dMeasured = 0;   // as the library gave it
    double dShown = 0;      // in the unit shown (ns, us, mV, V, %)
    bool bPass = true;      // against its limit, judged or not
    bool bCounted = false;  // part of this test type's verdict
    bool bChecked = true;   // a limit is in force (a maximum below 0 is none)
    double dLimit = 0;      // the limit, in the unit shown
    bool bMinimum = false;  // the limit is a minimum
    bool bMeasured = true;  // false where the bursts found did not measure it
};

struct LfVerdict {
    std::array<LfJudgement, kLfItemCount> items{};
    int iOverallResult = 0;  // 1 pass, 0 fail, -1 incomplete (no common-mode waveform)
    int iBurstsFound = 0, iBurstsNeeded = 0;
    // Fewer bursts than the template asks for is no valid test: it fails.
    bool enough_bursts() const { return iBurstsFound >= iBurstsNeeded; }
    // A figure the test counts, other than the common mode, not measured.
    bool incomplete_beyond_common_mode() const {
        for (std::size_t k = 0; k < items.size(); ++k)
            if (LfItem(k) != LfItem::CommonMode && items[k].bCounted && !items[k].bMeasured)
                return true;
        return false;
    }
    const LfJudgement& operator[](LfItem item) const { return items[std::size_t(item)]; }
};

// The row's cells in order.
inline constexpr LfItem kLfpsRowItems[] = {
    LfItem::VppMin,        LfItem::VppMax,       LfItem::CommonMode,   LfItem::PeriodMin,
    LfItem::PeriodMax,     LfItem::BurstTimeMin, LfItem::BurstTimeMax, LfItem::RepeatTimeMin,
    LfItem::RepeatTimeMax, LfItem::DutyCycleMin, LfItem::DutyCycleMax, LfItem::RiseTime,
    LfItem::FallTime};
inline constexpr LfItem kPwmRowItems[] = {
    LfItem::AmplitudeMin,      LfItem::AmplitudeMax,     LfItem::DiffDCMin,
    LfItem::DiffDCMax,         LfItem::PrepareTimeMin,   LfItem::PrepareTimeMax,
    LfItem::PeriodMin,         LfItem::PeriodMax,        LfItem::BitDurationTolMin,
    LfItem::BitDurationTolMax, LfItem::TransmitRatioMin, LfItem::TransmitRatioMax,
    LfItem::RiseTime,          LfItem::FallTime};

// The verdict word of a row: "Pass", "Fail", or "Incomplete" for a verdict
// of -1 (a test that could not judge every value it needs).
const char* verdict_word(int verdict);

// Why the extrapolated eye height of these results is no measurement (a fit
// with no noise to fit), or empty when it is one.
std::string extrapolation_not_measured(const VelkEHExResults& results);

// The low-frequency judgements of one record (test type from the setup).
LfVerdict judge_low_frequency(const LfResults& results, const LfData& data, bool commonModeTested,
                              const SetupInfo& setup);

// The log's, the row's and the page's text for fewer bursts than asked.
std::string not_enough_bursts_text(int found, int needed);

// The mask's height: highest minus lowest vertex voltage over its vertices.
float mask_eye_height(const EyeLimits& limits);

// The full, base and SSC tests' judgements of the program's state, kept there.
void judge_full_test();
void judge_base_test();
void judge_ssc_test();

// The template's limits whose check is off on the run's road (below 0, 0,
// or not given), and limits it gives that the road does not judge: each
// logged with its key and value (the limit table, LimitTable.hpp).
void log_checks_off();

// The step: judges the run in the program's state by its test type and keeps
// the result there; a figure that could not be measured and a maximum below 0
// are named in the log.
void judge_results();

// The roads without a page (SSC, PWM): one log line per judged limit,
// "<limit> Passes Corvane Limits!" or "<limit> Fails Corvane Limits: ...".
void log_limit_verdicts();

}  // namespace corvane::app
