// Steps shared by the two compliance drivers: the working state of one run,
// the signal conditioning, the reference times, the jitter hand-over, the
// derived margins, the base voltages and the debug dumps.
#pragma once

#include <cstdint>
#include <string>

#include "equalisers/dfe.h"
#include "frame/frame.h"
#include "velk/velk.h"

namespace velk {

// A waveform the run works on: either a caller's record (no handle) or a
// library block the run owns.
struct Wave {
    VelkWaveform* w = nullptr;
    OwnedHandle h;

    void take(VelkWaveform* wave, VelkHandle handle) {
        h.reset();
        w = wave;
        *h.out() = handle;
    }
    void borrow(VelkWaveform* wave) {
        h.reset();
        w = wave;
    }
};

// Everything one driver run holds; the destructor releases what was not
// handed out.
struct RunState {
    Wave work;
    VelkCrossovers* crossovers = nullptr;
    OwnedHandle crossovers_h;
    int16_t* run_lengths = nullptr;
    OwnedHandle run_lengths_h;
    VelkCrossovers* clock = nullptr;
    OwnedHandle clock_h;
    VelkCrossovers* recovered = nullptr;  // time-domain-CDR road
    OwnedHandle recovered_h;
    // Time-domain-CDR road without a loop: the straight clock the jitter is
    // measured against, where `recovered` follows the data.
    VelkCrossovers* line = nullptr;
    OwnedHandle line_h;
    double* phase = nullptr;
    uint32_t phase_count = 0;
    OwnedHandle phase_h;
    uint32_t jitter_count = 0;
    double* jitter_block = nullptr;
    OwnedHandle jitter_h;
    uint32_t confirm = 3;
    // Orders 1 to 3: the DFE record clock's decisions, lent to the eye fold.
    DfeDecisionsLoan dfe_decisions;
};

// Drops the crossover record and the run lengths once only the clock is read
// (they are the largest blocks a run holds through the jitter separation).
inline void ReleaseCrossovers(RunState* run) {
    run->crossovers_h.reset();
    run->crossovers = nullptr;
    run->run_lengths_h.reset();
    run->run_lengths = nullptr;
}

// Samples a crossing must hold to count (at least 3); 0 for an unusable interval.
uint32_t ConfirmingSamples(double settling_time, double sample_interval);
// The sample location folded into [-50, 50); NaN stays NaN.
double FoldSampleLocation(double percent);

// "<base without its extension>_<suffix>.swf"; the extension is cut only in
// the last path component. Empty when the name cannot be built.
std::string MakeDebugWaveName(const char* base, const char* suffix);
// Writes the waveform under the debug name when the base name is set; a
// name or file the system refuses skips the dump.
void DumpDebugWave(const VelkGenCompParams& params, const VelkWaveform* w, const char* suffix);

// P - N (dumped as "_Diff") with a negative leg, else the data itself.
VelkStatus PairToDifferential(VelkWaveform* data, VelkWaveform* negative,
                              const VelkGenCompParams& params, Wave* work);

// The channel (embedding of the pair, or P - N, or the data itself), then
// the CTLE choice; confirm is passed to the multi-CTLE search.
VelkStatus ConditionChannelAndCtle(VelkWaveform* data, VelkWaveform* negative,
                                   VelkGenCompParams* params, int32_t confirm,
                                   VelkCompData* results, Wave* work);

// Output of the clock adaptation: the unit interval and phase it settled
// on, and the per-block positions of the windowed road (owned here).
// Why SSC mode cannot run with these settings (null when it can): only the
// windowed loop of DFE orders 2 and 3 follows the spread.
const char* SscOrderConflict(const VelkGenCompParams& params);
// Why the CTLE search cannot run with these settings (null when it can): on
// the loop of DFE orders 2 and 3 it scores each filter on the loop's blocks
// after the 2500th, which fewer CDRIterations never reach, whatever the
// record. Then SscOrderConflict's.
const char* SettingsConflict(const VelkGenCompParams& params);

struct Adaptation {
    bool ran = false;
    float* positions = nullptr;
    uint32_t positions_count = 0;
    OwnedHandle positions_h;
};
// The time-domain recovery of orders 2 and 3 (nothing for other orders).
// write_phase: the general road stores the sampling phase in dDFEPhaseShift.
VelkStatus AdaptClockAndTaps(const VelkWaveform* work, VelkGenCompParams* params,
                             VelkCompData* results, bool write_phase, Adaptation* out);

// reads_clock_entries: a later step reads the two-part entries of the clock
// the DFE step hands over (orders 1 to 3 build them only then).
VelkStatus ConditionWaveforms(VelkWaveform* data, VelkWaveform* negative,
                              const VelkCrossovers* reference_clock, VelkGenCompParams* params,
                              int32_t confirm, bool reads_clock_entries, VelkCompData* results,
                              RunState* run);
VelkStatus ConditionWaveformsTDCDR(VelkWaveform* data, VelkWaveform* negative,
                                   VelkGenCompParams* params, VelkCompData* results, RunState* run);

// First crossover time, sample reference time and the folded sample
// location (from the DFE record's phase when there is one).
VelkStatus SetReferenceTimes(const VelkGenCompParams& params, VelkCompData* results,
                             const VelkCrossovers& crossovers);

// A crossing record a driver can judge: at least two crossings, and, over a
// record of the least the template tests (ulMinUIForOfficialTest, at most
// 1000 UI; 1000 UI when it is 0) or more, a shortest interval below 1.5 UI and a unit interval of
// its own within 10 % of the template's. A capture at a fraction of the
// template's rate is a full-rate stream whose bits come in runs of two or
// more, which the clock recovery would accept at the template's UI; one at
// another rate fails later steps with messages that do not name the rate.
// min_interval is the crossing search's (seconds); stage names the driver in
// the message.
VelkStatus CheckCrossingRecord(const char* stage, const VelkWaveform& record,
                               const VelkCrossovers& crossings, double min_interval,
                               const VelkGenCompParams& params);

// The unit interval a list of crossing times runs at, over the first
// 200,001 crossings at most; 0 without an estimate. Two estimates, the one
// nearer `ui`: single UIs found up from the shortest interval, and pairs of
// single UIs found up from the shortest sum of two intervals in a row (a run
// of each level: duty-cycle distortion moves the edge between them, never
// their sum); each then counts every interval in its units. A pattern
// without two single runs in a row has no pair of two UIs; under duty-cycle
// distortion no single run lasts a UI.
// Intervals below kOwnUIFloor x ui take no part (a noisy edge's extra
// crossings); below that of the capture's own UI, when that comes out
// shorter than ui, so a capture at any multiple of the rate is named.
inline constexpr double kOwnUIFloor = 0.3;
double OwnUnitInterval(const double* times, uint32_t count, double ui);

// The jitter separation and the handle hand-over that follows it.
VelkStatus SeparateJitter(const VelkGenCompParams& params, VelkCompData* results, RunState* run);
// Jitter against a recovered clock with its mean (the clock's sampling
// phase) taken out.
VelkStatus TakeOutSamplingPhase(double* jitter, uint32_t count);

// Timing margins from the mean UI and Tj, eye heights from the composites
// and the extrapolated levels.
void SetDerivedMargins(VelkCompData* results);

// Hands the jitter output to the caller when the block pointer is given.
void HandOutJitter(RunState* run, uint32_t* count, double** block, VelkHandle* handle);

// The end of a successful run: extrapolated eye height when asked for,
// derived margins, the jitter hand-out and the result sets. `last` is the
// status of the step before.
VelkStatus FinishRun(const VelkGenCompParams& params, VelkCompData* results, RunState* run,
                     VelkStatus last, uint32_t* count, double** block, VelkHandle* handle);

// The DFE record's blocks, each distinct handle once (the driver's order-0
// clock is the same block as the record's).
void ReleaseDfeRecord(const VelkGenCompParams& params);

VelkStatus ComputePresetVoltages(const VelkWaveform* waveform, const VelkCrossovers* crossovers,
                                 uint32_t last, const int16_t* run_lengths,
                                 const VelkGenCompParams& params, VelkCompData* results);

// The caller's arguments of a driver that reach its eye step, and its
// jitter outputs. The time-domain-CDR road has no per-sample bytes.
struct EyeArgs {
    int32_t unused;
    uint8_t** sample_bytes;
    EyeTraceSlot* non_trans;
    EyeTraceSlot* trans;
    VelkEyeHistogram* histogram;
    VelkHandle* eye_handle;
    uint32_t* jitter_count;
    double** jitter_block;
    VelkHandle* jitter_handle;
};

// The extrapolated eye height over the jitter step's edges, and the eye
// scan of the time-domain-CDR road.
VelkStatus ExtrapolatedEyeHeight(const VelkGenCompParams& params, const VelkWaveform* w,
                                 const VelkCrossovers* clock, VelkCompData* results,
                                 const double* offsets);
VelkStatus EyeScanTDCDR(VelkCompData* results, const VelkGenCompParams* params,
                        const VelkWaveform* w, const VelkCrossovers* clock, const double* offsets,
                        EyeTraceSlot* non_trans, EyeTraceSlot* trans, VelkEyeHistogram* histogram,
                        VelkHandle* handle);

}  // namespace velk
