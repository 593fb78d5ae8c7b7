// What the loaded capture itself says before its figures are trusted: whether
// its rate is the template's, and whether its edges were sampled at all.
#pragma once

#include <cstdint>
#include <string>

#include "velk/velk.h"

namespace corvane::app {

struct SetupInfo;

// The eye-library road's rate check (the analysis library's drivers make the
// same one): over a record of the least the template tests (minUIForTest, at
// most 1000 UI) or more, a shortest interval between crossings of 1.5 UI or
// more is a stream at a fraction of the template's rate, and a unit interval
// of the capture's own more than 10 % off the template's is another rate.
// Returns 0, or 0x80000001 after reporting the refusal.
int refuse_wrong_rate(const VelkWaveform& waveform, double unitInterval, int minUIForTest);
// The unit interval a record's own crossings run at, found as the rate check
// finds it (near `unitInterval` where the record allows either); 0 when the
// record has too few crossings to tell.
double CaptureUnitInterval(const VelkWaveform& waveform, double unitInterval);

// Runs that measure jitter with the spread off: a full test whose template's
// jitter filter tracks nothing (the reader's defaults: no order, no corner),
// and every base test (it takes the pattern's data-dependent jitter out by
// averaging the unfiltered edges over the pattern's repeats, which a spread
// moves by nanoseconds). Empty when the run follows a spread.
std::string spread_off_reason(const SetupInfo& setup);
// A record whose unit interval, averaged over 2 us windows, swings by 1000
// ppm or more carries spread-spectrum clocking: refused, naming the swing and
// the reason. Returns 0, or 0x80000001 after reporting the refusal.
int refuse_spread(const VelkWaveform& p, const VelkWaveform* n, double unitInterval,
                  const std::string& reason);

// The crossings of a record (p - n when n is given) and how many have no
// sample inside 20 to 80 % of the swing.
struct EdgeSampling {
    std::uint32_t crossings = 0;
    std::uint32_t unsampled = 0;
};
EdgeSampling SurveyEdgeSampling(const VelkWaveform& p, const VelkWaveform* n);

// Decided once per analysed capture, after its road succeeded: when more
// than half of the crossings have no sample on the edge, timing jitter below
// about half a sample interval does not move them. The notice goes to the
// error log here; the results panels and the page read it.
void DecideEdgeSamplingNotice(const VelkWaveform* p, const VelkWaveform* n);
void ClearEdgeSamplingNotice();
// Empty when there is nothing to say.
const std::string& EdgeSamplingNotice();
// Shows the notices (or hides them) on the full and base results panels.
void ShowEdgeSamplingNotice();

// The record's pattern when its bits follow a maximum-length sequence's
// recurrence (PRBS7 to PRBS31): its name and period; the record's length in
// UI of `ui`. The name is empty when no such pattern was found.
struct RecordPattern {
    std::string name;
    std::uint64_t period_ui = 0;
    std::uint64_t record_ui = 0;
};
RecordPattern SurveyPattern(const VelkWaveform& p, const VelkWaveform* n, double ui);

// Decided once per analysed capture on the roads whose random jitter is
// what the spectral separation leaves: a record shorter than two periods of
// its pattern gives the pattern's inter-symbol jitter no lines, so it is
// counted as random. The notice goes to the error log here; the results
// panels and the page read it.
void DecidePatternNotice(const VelkWaveform* p, const VelkWaveform* n, double ui);
void ClearPatternNotice();
const std::string& PatternNotice();
// Both notices, as the results panels show them; empty when neither has
// anything to say.
std::string CaptureNotices();

}  // namespace corvane::app
