// The compliance drivers' eye mask and parameter block, shared by the driver
// tests and the driver benchmark so both run the same settings.
#pragma once

#include <vector>

#include "velk/velk.h"

// The eye mask: a diamond of +-0.1 V over 0.3..0.7 UI.
struct DriverMask {
    std::vector<double> x{0.3, 0.5, 0.7, 0.5};
    std::vector<float> y{0.0f, 0.1f, 0.0f, -0.1f};
    VelkEyeTemplate record{};
    VelkPassFailInfo info{};
    DriverMask() {
        record.ulArrayLength = 4;
        record.pdXArray = x.data();
        record.pfYArray = y.data();
        Velk_INIT_TEMPLATE_INFO_HELP(&record, &info);
    }
};

// A complete parameter block for a full test without equalisation at unit
// interval ui; the mask's records are copied in, its arrays stay the mask's.
inline VelkGenCompParams DriverParams(const DriverMask& mask, double ui) {
    VelkGenCompParams p{};
    p.dTargetUI = ui;
    p.eInterpMethod = Velk_INTERP_LINEAR;
    p.eFilterOrder = FIRST_ORDER;
    p.sFilterParams.dFc = 10e6;
    p.sFilterParams.dZ = 0.707;
    p.sNoiseFloorAlgParams = VELK_NOISE_FLOOR_PARAMS_INIT;
    p.dBrickFloor = VELK_BRICK_FLOOR;
    p.eCrossoverTypes = Velk_CROSSOVERS_ALL;
    p.dPointsToTrimPercent = VELK_POINTS_TO_TRIM_PERCENT;
    p.dPDFBinSize = 0.05e-12;
    p.dTargetBERQVal = -7.03;
    p.ulRemoveBinsNumPoints = 20;
    p.ulNumPointsToUseInCdfFit = 3;
    p.ulNumPointsToUseInRjFit = 20;
    p.ulMinUIForOfficialTest = 1000;
    p.eVoltageMarginType = Velk_RANGE_MAX;
    p.dEyeScanRangeXStart = 0.3;
    p.dEyeScanRangeXStop = 0.7;
    p.fVoltageHistBinSize = 0.001f;
    p.iVoltageHistTrimCount = 3;
    p.sTransTemplate = mask.record;
    p.sNonTransTemplate = mask.record;
    p.sTransPassFailInfo = mask.info;
    p.sNonTransPassFailInfo = mask.info;
    p.fTransitionHighVoltageRail = 10.0f;
    p.fTransitionLowVoltageRail = -10.0f;
    p.fNonTransitionHighVoltageRail = 10.0f;
    p.NonTransitionLowVoltageRail = -10.0f;
    p.ulEyeDiagramOffset = 5;
    p.dEyePlotWrapLeftValue = 0.25;
    p.dEyePlotWrapRightValue = 0.25;
    p.iCTLEUICount = 2000;
    return p;
}

// The adapting clock recovery's loop settings at their defaults, on the
// ideal UI, averaging the last 10 % of the iterations.
inline void SetDefaultLoop(VelkGenCompParams& p) {
    p.iUseIdealUnitIntervalInCDR = 1;
    p.iPhaseDetectorPrecisionBits = VELK_DEFAULT_PHASE_DETECTOR_PRECISION_BITS;
    p.iPhaseDetectorProportionalBits = VELK_DEFAULT_PHASE_DETECTOR_PROPORTIONAL_BITS;
    p.iPhaseDetectorIntegralBits = VELK_DEFAULT_PHASE_DETECTOR_INTEGRAL_BITS;
    p.iDFEPrecisionBits = VELK_DEFAULT_DFE_PRECISION_BITS;
    p.iDFEProportionalBits = VELK_DEFAULT_DFE_PROPORTIONAL_BITS;
    p.iVrefPrecisionBits = VELK_DEFAULT_VREF_PRECISION_BITS;
    p.iVrefProportionalBits = VELK_DEFAULT_VREF_PROPORTIONAL_BITS;
    p.fCDRFinalPercentNiters = 10.0f;
}
