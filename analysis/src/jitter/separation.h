// The separation's clock-recovery filtering, as the other steps take it.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "frame/qmx_services.h"

namespace velk {

// A parameter block's clock-recovery filter settings with its SRIS
// coefficients, as the separation takes them.
inline VelkSrisFilterParams SrisFilterOf(const VelkGenCompParams& p) {
    return {p.sFilterParams, p.dJitterFilterA, p.dJitterFilterB};
}

// VelkAPPLY_CDR_FIND_SEPARATION's filtered sequence alone (no noise floor,
// random part or display), the same bits, in blocks the caller lays out:
// `spectrum` holds n / 2 + 1 complex values and ends holding the filtered
// sequence in its first n doubles. Without a TransformScope the transform's
// work area is `work` (32-aligned) when its `work_bytes` suffice.
VelkStatus FilterSequenceInto(const double* seq, uint32_t n, double dt, VelkFilterOrder order,
                              double brick_floor, const VelkSrisFilterParams* filter,
                              const double* poles_zeros, const VelkGenCompParams* params,
                              qmx_complex64* spectrum, uint8_t* work, uint64_t work_bytes);

// What FilterSequenceInto would refuse for a sequence of n values at
// spacing dt, found by building and checking the responses alone.
VelkStatus CheckClockRecoveryFilter(uint32_t n, double dt, VelkFilterOrder order,
                                    double brick_floor, const VelkSrisFilterParams* filter,
                                    const double* poles_zeros, const VelkGenCompParams* params);

}  // namespace velk
