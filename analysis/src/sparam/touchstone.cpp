// Touchstone 4-port reader and the library's one S-parameter record.
#include "velk/sparam.h"

extern "C" VelkStatus Velk_Read_S4P_File(const char* path, VelkSparamData** sparam) {
    (void)path;
    (void)sparam;
    return Velk_ERR_NOT_IMPLEMENTED;
}
