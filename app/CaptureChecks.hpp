// What the loaded capture itself says before its figures are trusted: whether
// its rate is the template's, and whether its edges were sampled at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velk/velk.h"

namespace corvane::app {

struct SetupInfo;

// The eye-library road's rate check (the analysis library's drivers make the
// same one): over a record of the least the template tests (minUIForTest, at
// most 1000 UI) or more, a shortest interval between crossings of 1.5 UI or
// more is a stream at a fraction of the template's rate, and a unit interval
// of the capture's own more than 10 % off the template's is another rate.
// Returns 0, or 0x80000001 after reporting the refusal.
// beforeEqualiser: the eye may be closed, and its noise only shortens the
// intervals; a capture read as faster is refused only where its crossings
// hold a line at that rate and none at the template's.
int refuse_wrong_rate(const VelkWaveform& waveform, double unitInterval, int minUIForTest,
                      bool beforeEqualiser = false);
// Before an equaliser, of a capture given as a pair of legs (negative null:
// differential).
int refuse_wrong_rate_of_pair(const VelkWaveform& waveform, const VelkWaveform* negative,
                              double unitInterval, int minUIForTest);
// The unit interval a record's own crossings run at, found as the rate check
// finds it (near `unitInterval` where the record allows either); 0 when the
// record has too few crossings to tell.
double CaptureUnitInterval(const VelkWaveform& waveform, double unitInterval);

// The times of a record's crossings of zero (past 1 mV on the next sample,
// on the line between the two samples), at most `most` of them.
std::vector<double> CrossingTimes(const VelkWaveform& waveform, std::size_t most);
// The unit interval crossings run at, estimated as the rate check does, near
// `ui`; 0 when there are too few crossings to tell.
double capture_unit_interval(const std::vector<double>& times, double ui);

// Runs that measure jitter with the spread off: a full test whose template's
// jitter filter tracks nothing (the reader's defaults: no order, no corner),
// and every base test (it takes the pattern's data-dependent jitter out by
// averaging the unfiltered edges over the pattern's repeats, which a spread
// moves by nanoseconds). Empty when the run follows a spread.
std::string spread_off_reason(const SetupInfo& setup);
// A record's unit interval averaged over 2 us windows: its swing between the
// shortest and the longest window, relative to its mean (0 when the record
// holds too few edges or windows). Each edge counts once: a passage past a
// hysteresis of a tenth of the record's mean magnitude, and passages within
// 0.3 UI of each other as one. A swing of 1000 ppm or more is
// spread-spectrum clocking.
struct SpreadSurvey {
    double swing_ppm = 0;
    double shortest = 0, longest = 0;  // s
    bool spread() const { return swing_ppm >= 1000; }
};
SpreadSurvey survey_spread(const VelkWaveform& p, const VelkWaveform* n, double unitInterval);
// A record whose swing is limit_ppm or more carries spread-spectrum clocking:
// refused, naming the swing and the reason. Returns 0, or 0x80000001 after
// reporting the refusal.
int refuse_spread(const VelkWaveform& p, const VelkWaveform* n, double unitInterval,
                  const std::string& reason, double limit_ppm = 1000);
// The swing refused: 1000 ppm, and 500 on the base test, whose +-300 ppm
// mean unit interval a smaller spread would decide.
double spread_swing_limit(const SetupInfo& setup);
// The rate profile of a record's edges (noisy edges' bursts taken once):
// each block of 0.26 us's unit interval, smoothed over 1.3 us, in ppm of the
// template's rate (+ fast). top and trough are its fastest and slowest
// points, read by a fit through the blocks where shown (the profile falls
// from them on both sides within the record), else the smoothed extremes;
// without blocks enough to smooth, the record's mean.
struct SpreadProfile {
    bool measured = false;
    double span = 0, units = 0;  // s and UI, first edge to last
    double mean = 0, fastest = 0, slowest = 0, swing = 0, top = 0, trough = 0;
    bool topShown = false, troughShown = false;
};
SpreadProfile MeasureSpreadProfile(const std::vector<double>& edgeTimes, double unitInterval);
// The record that shows a legal spread's top and trough wherever it starts
// (one period of the slowest legal modulation and a quarter either side), s.
double spread_record_needed();
// Decided once per analysed full test of a template that admits a spread
// (SSCFreqDevMinTrough), after its road succeeded. A steady capture is held
// to the template's unit-interval bounds. A capture whose rate profile swings
// by 300 ppm or more carries a spread: its top (the carrier) is judged
// against the unit-interval bounds and its trough against the deepest legal
// one, and the mean's slow bound becomes that trough's (gsSpreadProfile,
// gdSpreadMaxUnitInterval, logged). A record too short to show the top and
// the trough, or a steady one too short to rule a spread out whose mean lies
// between the carrier's slow bound and the deepest trough, is refused naming
// the record needed, unless what it shows fails already. Returns 0, or
// 0x80000001 after reporting the refusal.
int DecideUnitIntervalWindow(const VelkWaveform* p, const VelkWaveform* n);

// The crossings of a record (p - n when n is given) and how many have no
// sample inside 20 to 80 % of the swing.
struct EdgeSampling {
    std::uint32_t crossings = 0;
    std::uint32_t unsampled = 0;
};
EdgeSampling SurveyEdgeSampling(const VelkWaveform& p, const VelkWaveform* n);

// The notices decided after a road all walk the record's crossings (from
// below -10 % of its swing to above +10 %, or back): one walk serves them
// all, each taking what it needs from it.
struct RecordWalk {
    struct Crossing {
        double t;  // s, on the line between the two samples either side of zero
        bool rising;
    };
    bool measured = false;    // false: no samples on one side of zero
    std::uint32_t count = 0;  // samples walked
    EdgeSampling edges;
    // The bits between the first and the last crossing, from the run lengths
    // in units of bits_ui (0: not asked for).
    double bits_ui = 0;
    std::vector<std::uint8_t> bits;
    std::vector<Crossing> crossings;  // the first ones, as many as asked for
    // With the bits: edges that start after a run of 5 UI or more, the sum of
    // the levels a UI before them (V) and of their slopes across zero (V/s).
    struct Settled {
        double level = 0, slope = 0;
        std::size_t edges = 0;
    } settled;
};
// bitsUi > 0: the bits too; mostCrossings: how many crossings to keep.
RecordWalk WalkRecord(const VelkWaveform& p, const VelkWaveform* n, double bitsUi,
                      std::size_t mostCrossings);
// The crossings the base test's harmonic notice reads.
constexpr std::size_t kBaseHarmonicCrossings = std::size_t{1} << 18;

// Decided once per analysed capture, after its road succeeded: when more
// than half of the crossings have no sample on the edge, timing jitter below
// about half a sample interval does not move them. The notice goes to the
// error log here; the results panels and the page read it.
void DecideEdgeSamplingNotice(const VelkWaveform* p, const VelkWaveform* n);
// The same from a walk of the record; dt its sample interval.
void DecideEdgeSamplingNotice(const RecordWalk& walk, double dt);
void ClearEdgeSamplingNotice();
// Empty when there is nothing to say.
const std::string& EdgeSamplingNotice();

// The record's pattern when its bits follow a maximum-length sequence's
// recurrence (PRBS7 to PRBS31): its name and period; the record's length in
// UI of `ui`. The name is empty when no such pattern was found.
struct RecordPattern {
    std::string name;
    std::uint64_t period_ui = 0;
    std::uint64_t record_ui = 0;
    // The shortest lag at which the record's bits repeat over two periods or
    // more (PRBS or not); 0 when they do not.
    std::uint64_t repeat_ui = 0;
};
RecordPattern SurveyPattern(const VelkWaveform& p, const VelkWaveform* n, double ui);

// Decided once per analysed capture on the roads whose random jitter is
// what the spectral separation leaves: a record shorter than two periods of
// its pattern gives the pattern's inter-symbol jitter no lines, so it is
// counted as random, and over fewer than 25 periods of a repeating pattern
// part of it is. The notice goes to the error log here; the results panels
// and the page read it.
void DecidePatternNotice(const VelkWaveform* p, const VelkWaveform* n, double ui);
// From a walk that gathered the bits in units of the UI (it names a lossy
// channel too).
void DecidePatternNotice(const RecordWalk& walk, double dt);
// The base test's road instead: the pattern's DDj is each position's mean
// over the repeats, so periodic jitter near a multiple of the repeat rate is
// taken out with it; when those means hold such a line, the notice names
// it, the rate and the band around each multiple.
void DecideBaseHarmonicNotice(const VelkWaveform* p, const VelkWaveform* n, double ui,
                              const VelkBaseCompData* base);
// From a walk that kept the first kBaseHarmonicCrossings crossings.
void DecideBaseHarmonicNotice(const RecordWalk& walk, double dt, double ui,
                              const VelkBaseCompData* base);
void ClearPatternNotice();
const std::string& PatternNotice();
// What reading the capture decided for the user to see: the sample
// interval of a capture without a time column and where it came from, legs
// of a pair whose time columns disagree. Set when a capture is read (the
// error log has it then); the results panels and the page read it.
void SetReadNotice(std::string text);
const std::string& ReadNotice();
// The notices, as the results panels show them; empty when none has
// anything to say.
std::string CaptureNotices();

}  // namespace corvane::app
