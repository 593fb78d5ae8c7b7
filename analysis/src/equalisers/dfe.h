// Decision-feedback equaliser internals shared with the CTLE selection.
#pragma once

#include <cstdint>

#include "equalisers/eye.h"
#include "velk/velk.h"

namespace velk {

// Eye of a DFE-equalised record: levels, interval extremes and score.
struct DfeEye {
    EyeLevels levels;
};

// Taps (when computed) into dfe, and the eye of the DFE-equalised record
// (the unequalised samples minus each UI's feedback), swept over 0.4..0.6.
VelkStatus FindDfeTap(const VelkWaveform* w, const VelkGenCompParams* p, VelkDFEFilterParams* dfe,
                      DfeEye* eye);

// What a caller of the DFE reads of the blocks it is handed. The export's
// callers get every part; a driver that never reads a part is spared it
// (25 MB and 20 MB of a run's peak at 10^7 samples).
struct DfeHandOut {
    // The crossings record with its two-part area (laid out, cleared).
    bool crossings_two_part = true;
    // Orders 1 to 3: E's clock C2 with one two-part entry per UI; without,
    // its edges and flags only.
    bool clock_entries = true;
};

// VelkAPPLY_DFE_FILTER_TO_WAVEFORM's work, handing out what `hand_out` asks
// for; every block handed out is the export's bits.
VelkStatus ApplyDfe(const VelkWaveform* w, const VelkCrossovers* reference,
                    const VelkGenCompParams* p, VelkDFEFilterParams* dfe,
                    VelkCrossovers** crossovers, VelkHandle* crossovers_handle,
                    double* min_interval, uint32_t positions_count, const float* positions,
                    VelkCrossovers** clock_out, VelkHandle* clock_handle_out,
                    VelkWaveform** equalised, VelkHandle* equalised_handle, DfeHandOut hand_out);

// Releases the clock and offset blocks the record holds, each once, and
// zeroes their pointers and handles. An order-0 clock handed to a caller
// through an out-argument left the record with its handle 0: the caller's,
// and not freed here. Null is accepted.
void ReleaseDfeBlocks(VelkDFEFilterParams* dfe);

// Velk_ERR_PARAM_RANGE, naming the first, when a position is not finite.
VelkStatus CheckSscPositions(const float* positions, uint32_t count);

// Up to `capacity` SSC clock edges before `end`: t0 from positions[0]
// (percent of a UI, raised by whole UIs above 0), the period updated every
// 32 edges from consecutive positions while they remain.
// Velk_ERR_CLOCK_RECOVERY with its cause when the data's crossings wander a
// whole UI or more against the clock's edges (a slipped clock).
VelkStatus RefuseSlippedClock(const VelkCrossovers& data, const double* clock, uint32_t edges);
uint32_t SscClockEdges(const float* positions, uint32_t positions_count, double ui, double end,
                       uint32_t capacity, double* edges);

}  // namespace velk
