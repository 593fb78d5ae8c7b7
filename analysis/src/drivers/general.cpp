// The general compliance driver.
#include "frame/frame.h"
#include "velk/drivers.h"

extern "C" {

VELK_API VelkStatus Velk_GENERAL_COMPLIANCE(
    VelkWaveform* /*data*/, VelkWaveform* /*clock_waveform*/, VelkWaveform* /*negative*/,
    VelkGenCompParams /*params*/, VelkDualPortParams /*dual_port*/, VelkCompData* /*results*/,
    VelkClockStats* /*clock_stats*/, int32_t /*unused*/, uint8_t** /*sample_bytes*/,
    EyeTraceSlot* /*non_trans*/, EyeTraceSlot* /*trans*/, VelkEyeHistogram* /*histogram*/,
    VelkHandle* /*eye_handle*/, uint32_t* /*jitter_count*/, double** /*jitter_block*/,
    VelkHandle* /*jitter_handle*/) {
    return Velk_ERR_NOT_IMPLEMENTED;
}

}  // extern "C"
