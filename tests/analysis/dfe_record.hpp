// The one-tap DFE record the equaliser and driver tests start from: taps
// free to move within +-0.3, the first estimated, eye height averaged; and
// the clock-recovery scoring settings of the CTLE selection's tests and
// benchmark.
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

// The selection scores by clock recovery (order 2: widest-column phase
// steps) at the ideal UI, with the loop's and the adaptation's usual
// precisions and gains, averaging the last 20 % of the blocks.
inline void UseClockRecoveryScoring(VelkGenCompParams& p, double unit_interval) {
    p.iDFEOrderOfOperation = 2;
    p.eCTLEOpt = OPT_EYE_HEIGHT;
    p.iUseIdealUnitIntervalInCDR = 1;
    p.dTargetUI = unit_interval;
    p.iPhaseDetectorPrecisionBits = 4;
    p.iPhaseDetectorProportionalBits = 4;
    p.iPhaseDetectorIntegralBits = 10;
    p.iDFEPrecisionBits = 7;
    p.iDFEProportionalBits = 2;
    p.iVrefPrecisionBits = 7;
    p.iVrefProportionalBits = 2;
    p.fCDRFinalPercentNiters = 20.0f;
}
