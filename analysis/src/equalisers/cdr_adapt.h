// Time-domain clock recovery with DFE tap and Vref adaptation: the record is
// resampled to 10 points per UI and run in blocks of 32 UI, each upsampled to
// 100 points per UI (one column = 1 % of a UI). Shared with the drivers and
// the CTLE selection; the tests reach it through velk_internal.
#pragma once

#include <cstdint>

#include "qmx/resample.h"
#include "velk/velk.h"

namespace velk {

inline constexpr int kCdrBlockUis = 32;
inline constexpr int kCdrColumns = 100;
// The column of an eye row that its UI's decision sample is read from.
inline constexpr int kCdrSampleColumn = 51;
// The first block whose eye margins a scoring run measures (the loop has
// settled by then).
inline constexpr int kFirstScoredBlock = 2501;
inline constexpr float kMarginUnset = 3.4028235e38f;

// Carried from block to block within one run.
struct DFEAdaptState {
    float history[VELK_DFE_MAX_TAPS];  // newest first: +1, -1 or 0
    float accumulators[VELK_DFE_MAX_TAPS];
    float taps[VELK_DFE_MAX_TAPS];  // in use: quantised and clamped
    float vref_accumulator;
    float vref;  // in use: quantised, never negative
    float tap_step, vref_step;
    int32_t dfe_precision, vref_precision;
    float decisions[kCdrBlockUis];  // equalised decision sample of each UI of the block
    int32_t ui_index;
};

// One block: eye row u, column j = run[99 + 100 u + j] minus UI u's feedback.
struct CDRBlock {
    const float* run;
    float rows[kCdrBlockUis][kCdrColumns];
};

struct CDRPhaseState {
    int32_t mode;      // 1: transition votes; 2: widest eye column
    int32_t position;  // columns
    float phase;
    float quantised;
    int32_t precision_bits, proportional_bits, integral_bits;
    int32_t columns;
    int32_t gain_reduction;  // block index whose step gains are reduced (0: none)
    float gain, kp, ki, integrator;
    float start_integrator;  // mode 2's integral path at block 0 (columns a block)
};

// Settings of one block's adaptation.
struct DFEAdaptSettings {
    int32_t dfe_precision_bits, dfe_proportional_bits;
    int32_t vref_precision_bits, vref_proportional_bits;
    int32_t taps_count;  // 1..16
    const float* start_taps;
    float start_vref;
    const float* tap_min;
    const float* tap_max;
    int32_t clamp;
};

// Arguments of both runs, one member per argument of the run's list.
struct CdrAdaptArgs {
    int32_t order_of_operation = 2;  // 3: mode 1, else mode 2
    int32_t iterations = 0;          // 32-UI blocks; windowed 0: the whole record
    int32_t phase_precision_bits = 0, phase_proportional_bits = 0, phase_integral_bits = 0;
    int32_t dfe_precision_bits = 0, dfe_proportional_bits = 0;
    int32_t vref_precision_bits = 0, vref_proportional_bits = 0;
    int32_t keep_traces = 0;  // plain run only
    int32_t gain_reduction = 0;
    int32_t taps_count = 1;
    float final_percent = 0.0f;
    const float* tap_max = nullptr;  // 16 each
    const float* tap_min = nullptr;
    const float* start_taps = nullptr;
    int32_t clamp = 0;
    int32_t margins = 0;
    int32_t debug_print = 0;  // windowed run only
    // Windowed zero run, mode 2: start at the phase and rate the loop locks
    // to over the record's first blocks, not at the given position at rate 0.
    bool acquire = false;
    double unit_interval = 0.0;
};

// The parameter block's clock-recovery and adaptation settings with the DFE
// record's tap limits, seed taps and clamp, at unit interval ui; the
// members a caller's run sets itself keep their defaults.
CdrAdaptArgs CdrArgsOf(const VelkGenCompParams& p, const VelkDFEFilterParams& dfe, double ui);

// Outputs; each may be null. The margins are given all four or none.
struct CdrAdaptOutputs {
    float* left = nullptr;
    float* right = nullptr;
    float* top = nullptr;
    float* bottom = nullptr;
    float* taps = nullptr;                // 16; windowed: in, the start taps of a bare zero run
    double* unit_interval = nullptr;      // the UI the rate pair gives
    double* position = nullptr;           // percent of a UI; windowed: in, the zero run's start
    double* vref = nullptr;               // windowed: in, the bare zero run's start; out, the mean
    uint32_t* positions_count = nullptr;  // windowed zero run
    float** positions = nullptr;
    VelkHandle* positions_handle = nullptr;
    VelkCDRAdaptBlock* block = nullptr;
};

VelkStatus MeasureUnitInterval(const VelkWaveform* w, const VelkGenCompParams* params,
                               double nominal, double* measured);
VelkStatus AdaptCDRAndDFE(const VelkWaveform* w, const CdrAdaptArgs& args,
                          const CdrAdaptOutputs& out);
VelkStatus AdaptCDRAndDFEInWindows(const VelkWaveform* w, const CdrAdaptArgs& args,
                                   const CdrAdaptOutputs& out);
// Test and benchmark seam: the windowed run upsamples each block's whole
// window (632 UI, 63,200 points) instead of the slice its run reads; the
// previous choice. The results are the same bits either way.
bool UpsampleWholeWindows(bool whole);

// Inner steps.
VelkStatus AdaptDFEBlock(int32_t block_index, CDRBlock* block, const float* decision_samples,
                         DFEAdaptState* state, const DFEAdaptSettings& settings);
int32_t FindWidestEyeColumn(const CDRBlock& block);
int32_t StepPhaseProportional(int32_t column, CDRPhaseState* phase, int32_t block_index);
int32_t StepPhaseProportionalIntegral(int32_t column, CDRPhaseState* phase, int32_t block_index);
int32_t StepPhaseFromTransitions(const DFEAdaptState& state, CDRPhaseState* phase,
                                 int32_t block_index);
void ComputeEyeMargins(const CDRBlock& block, float* left, float* right, float* top, float* bottom);
// a and b scaled by one power of ten to integers up to 2^31 - 1; false when
// no power fits (a or b not positive and finite).
bool ToIntegerRatePair(double a, double b, int64_t* ia, int64_t* ib);
// n samples resampled by p/q into a new handle block; with `resampler` that
// object (built for q to p) is run instead of a new one.
VelkStatus ResampleByRatio(const float* samples, uint32_t n, int64_t q, int64_t p,
                           const qmx_resampler* resampler, float** out, VelkHandle* handle,
                           uint32_t* count);

// The final location from the last n quantised positions (n = 0: the last
// one); the last one alone when two neighbours differ by more than 50
// columns; exactly 1.0 counts as 101.
double FinalSampleLocation(const float* trace, uint32_t blocks, uint32_t n);

}  // namespace velk
