// The one-tap DFE record the equaliser and driver tests start from: taps
// free to move within +-0.3, the first estimated, eye height averaged.
#pragma once

#include "velk/velk.h"

inline VelkDFEFilterParams OneTapDfeRecord(double unit_interval) {
    VelkDFEFilterParams d{};
    d.dUnitInterval = unit_interval;
    for (int i = 0; i < VELK_DFE_MAX_TAPS; ++i) {
        d.afTapMin[i] = -0.3f;
        d.afTapMax[i] = 0.3f;
    }
    d.iDFETapCount = 1;
    d.iDFEComputeTaps = 1;
    d.iPtsAboveThresh = 1;
    d.eOptValue = OPT_EYE_HEIGHT;
    d.eHeightType = Velk_FIND_AVG;
    d.iDFEWidthShiftLocation = 1;
    return d;
}
