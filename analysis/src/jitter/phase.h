// The phase jitter of a clock, as the other steps take it.
#pragma once

#include "frame/frame.h"

namespace velk {

// Velk_FIND_PHASE_JITTER's refusals of a clock (no times, fewer than two
// edges, a time that is not finite).
VelkStatus CheckPhaseJitterClock(const VelkCrossovers* clock, const VelkGenCompParams* params);
// Velk_FIND_PHASE_JITTER's values, the same bits, into p (room for the
// clock's edge count), with the measured UI and the mean removed; for a
// clock CheckPhaseJitterClock accepted.
VelkStatus PhaseJitterInto(const VelkCrossovers* clock, const VelkGenCompParams* params, double* p,
                           double* measured_ui, double* mean_offset);

}  // namespace velk
