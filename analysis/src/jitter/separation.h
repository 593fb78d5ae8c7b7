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

// A clock recovery (a response of some order, not the brick wall) whose
// corner lies at least 100 bins of the record's spectrum up tracks a steady
// frequency offset over the record, so the line through a jitter record's
// two ends is no jitter it passes. Taken out before the transform, it closes
// the jump between the record's last and first values that the transform's
// wrap would otherwise pass as a broadband step: a record with
// spread-spectrum clocking ends nanoseconds from where it began. n values
// spaced dt.
bool TracksRamp(VelkFilterOrder order, const VelkSrisFilterParams* filter, uint32_t n, double dt);
// Takes that line out in place; each end is the mean of its 16 outermost
// values, so that one edge's random jitter does not tilt it. Records of
// fewer than 64 values are left as they are.
void TakeOutEndLine(double* seq, uint32_t n);

// VelkAPPLY_CDR_FIND_SEPARATION of the sequence with that line taken out,
// the same bits as on a copy taken out by TakeOutEndLine, without the copy:
// the line comes out as the transform loads its input. The sequence is left
// as it is.
VelkStatus SeparateWithoutEndLine(const double* sequence, uint32_t count, double dt,
                                  VelkFilterOrder order, double brick_floor,
                                  const VelkSrisFilterParams* filter, const double* poles_zeros,
                                  double** filtered, uint32_t* filtered_count, double* filtered_dt,
                                  VelkHandle* filtered_handle,
                                  const VelkNoiseFloorAlgParams* noise_floor, double** random,
                                  uint32_t* random_count, double* random_dt,
                                  VelkHandle* random_handle, VelkJitterSpectrumBlock* display,
                                  const VelkGenCompParams* params);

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
