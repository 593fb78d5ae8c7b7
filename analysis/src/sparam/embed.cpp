// Channel embedding of a waveform pair.
#include "velk/sparam.h"

extern "C" VelkStatus VelkAPPLY_SPARAM_TO_WAVEFORM(VelkWaveform* positive, VelkWaveform* negative,
                                                   const VelkSparamData* sparam,
                                                   VelkWaveform** differential,
                                                   VelkHandle* handle) {
    (void)positive;
    (void)negative;
    (void)sparam;
    (void)differential;
    (void)handle;
    return Velk_ERR_NOT_IMPLEMENTED;
}
