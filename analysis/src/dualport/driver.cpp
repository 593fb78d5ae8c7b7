// The dual-port compliance driver: conditioning, forwarded-clock jitter,
// eyes and the extrapolated eye height.
#include "velk/dualport.h"

extern "C" {

VELK_API VelkStatus Velk_DUAL_PORT_COMPLIANCE(VelkWaveform*, VelkWaveform*, VelkWaveform*,
                                              VelkGenCompParams, VelkDualPortParams, VelkCompData*,
                                              VelkClockStats*, int16_t*, uint8_t**, EyeTraceSlot*,
                                              EyeTraceSlot*, VelkEyeHistogram*, VelkHandle*,
                                              uint32_t*, double**, VelkHandle*) {
    return Velk_ERR_NOT_IMPLEMENTED;
}

}  // extern "C"
