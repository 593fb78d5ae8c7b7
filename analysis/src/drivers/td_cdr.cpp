// The time-domain-CDR compliance driver.
#include "frame/frame.h"
#include "velk/drivers.h"

extern "C" {

VELK_API VelkStatus Velk_GENERAL_COMPLIANCE_CEM_TD_CDR_MODE(
    VelkWaveform* /*data*/, VelkWaveform* /*ignored*/, VelkWaveform* /*negative*/,
    VelkGenCompParams /*params*/, VelkCompData* /*results*/, EyeTraceSlot* /*non_trans*/,
    EyeTraceSlot* /*trans*/, VelkEyeHistogram* /*histogram*/, VelkHandle* /*eye_handle*/,
    uint32_t* /*jitter_count*/, double** /*jitter_block*/, VelkHandle* /*jitter_handle*/) {
    return Velk_ERR_NOT_IMPLEMENTED;
}

}  // extern "C"
