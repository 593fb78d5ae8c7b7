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
