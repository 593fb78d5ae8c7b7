// What the loaded capture itself says before its figures are trusted: whether
// its rate is the template's, and whether its edges were sampled at all.
#pragma once

#include <cstdint>
#include <string>

#include "velk/velk.h"

namespace corvane::app {

// The eye-library road's rate check (the analysis library's drivers make the
// same one): over a record of the least the template tests (minUIForTest, at
// most 1000 UI) or more, a shortest interval between crossings of 1.5 UI or
// more is a stream at a fraction of the template's rate, and a unit interval
// of the capture's own more than 10 % off the template's is another rate.
// Returns 0, or 0x80000001 after reporting the refusal.
int refuse_wrong_rate(const VelkWaveform& waveform, double unitInterval, int minUIForTest);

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
// Shows the notice (or hides it) on the full and base results panels.
void ShowEdgeSamplingNotice();

}  // namespace corvane::app
