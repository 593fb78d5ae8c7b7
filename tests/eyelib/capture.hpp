// Synthetic captures and a settings block for the compliance-run tests.
#pragma once

#include <brellix/brellix.h>
#include <siggen/siggen.hpp>

namespace eyetest {

// PRBS7 NRZ, 100 ps UI, 20 samples per UI, +-0.4 V, straight edges whose
// two samples around each crossing lie on the ramp.
inline siggen::NrzConfig nrz(std::size_t bits) {
    siggen::NrzConfig c;
    c.ui_s = 100e-12;
    c.sample_interval_s = 5e-12;
    c.bits = bits;
    c.pattern.kind = siggen::PatternKind::prbs7;
    c.swing_v = 0.8;
    c.edge = siggen::EdgeSpec{siggen::EdgeShape::linear, 12e-12};  // 20 ps ramps
    return c;
}

inline BrellixWaveform wave_of(siggen::Capture& c) {
    // The waveform points into c.diff without copying it, so the capture must outlive the returned
    // waveform and must not be resized while the waveform is in use.
    return BrellixWaveform{uint32_t(c.diff.size()), c.sample_interval_s, c.diff.data()};
}

// A hexagon around the eye centre: 0.3..0.7 UI, +-0.1 V; band +-0.6 V.
inline void set_mask(BrellixEyeParams& p, double halfWidth, float halfHeight, float band) {
    // With halfWidth 0.2 the x points come out as 0.3, 0.35, 0.65, 0.7, 0.65, 0.35, traced
    // clockwise from the left tip.
    const double x[6] = {0.5 - halfWidth, 0.45 - halfWidth / 2, 0.55 + halfWidth / 2,
                         0.5 + halfWidth, 0.55 + halfWidth / 2, 0.45 - halfWidth / 2};
    const float y[6] = {0, halfHeight, halfHeight, 0, -halfHeight, -halfHeight};
    p.usTransitionPointCount = p.usTemplatePointCount = 6;
    for (int i = 0; i < 6; ++i) {
        // The same hexagon is written to both the transition mask and the template mask, so both
        // are checked against one shape.
        p.adTransitionX[i] = p.adTemplateX[i] = x[i];
        p.afTransitionY[i] = p.afTemplateY[i] = y[i];
    }
    p.fTransitionUpper = p.fTemplateUpper = band;
    p.fTransitionLower = p.fTemplateLower = -band;
}

inline BrellixEyeParams params(double ui = 100e-12) {
    // Value-initialised, so every field not set below starts at zero.
    BrellixEyeParams p{};
    p.dTargetUnitInterval = ui;
    p.iJitterNormMethod = EYE_JITTER_NORM_HALF_PEAK_PEAK;
    p.dEyePreFraction = 0.25;
    p.dEyePostFraction = 0.25;
    p.iInterpMethod = EYE_INTERP_NONE;
    p.iClockRecovery = EYE_CLOCK_LEAST_SQUARES;
    p.iJitterAnalysisWindowSize = 250;
    p.ulMinUIForTest = 1000;
    p.ulClockWindowAdvanceUI = 250;
    p.ucCheckEyeVoltage = 1;
    // Called with 0.2 UI, 0.1 V and 0.6 V, which gives the hexagon and band described above
    // set_mask.
    set_mask(p, 0.2, 0.1f, 0.6f);
    p.usPointPassFail = 1;
    p.usComputeMeans = 1;
    p.ulSettlingSamples = 1;
    return p;
}

// What a compliance run returned.
struct Outcome {
    BrellixStatus status = 0;
    BrellixEyeResults r{};
    BrellixMarginBins bins[2]{};
    BrellixEyePoints worst[2][5]{};
    // This starts at -1, so a value the call never writes is easy to spot.
    int16_t pass = -1;
    uint8_t* codes = nullptr;
    BrellixJitterHistogram hist{};
    // A nonzero handle is freed by the caller with Brellix_HANDLE_FREE, as the clock-selection
    // tests do.
    BrellixHandle handle = 0;
};

inline Outcome single(const BrellixWaveform& w, const BrellixEyeParams& p,
                      int32_t eyeType = EYE_BITS_ALL) {
    Outcome o;
    // Only the first margin-bin set and worst[0] are passed to the single-eye call; bins[1] and
    // worst[1] stay zeroed.
    o.bins[0].sEnable = 1;
    o.bins[0].dBinWidth = 0.05;
    o.status = Brellix_GENERAL_COMPLIANCE_SINGLE_EYE(eyeType, w, p, &o.r, &o.bins[0], o.worst[0],
                                                     &o.pass, &o.codes, &o.hist, &o.handle);
    return o;
}

inline Outcome single(siggen::Capture& c, const BrellixEyeParams& p,
                      int32_t eyeType = EYE_BITS_ALL) {
    return single(wave_of(c), p, eyeType);
}

inline Outcome split(siggen::Capture& c, const BrellixEyeParams& p) {
    Outcome o;
    // Both bin sets are enabled with a 0.05 bin width, one for each eye of the split run.
    for (auto& b : o.bins) b.sEnable = 1, b.dBinWidth = 0.05;
    o.status = Brellix_GENERAL_COMPLIANCE_SPLIT_EYE(wave_of(c), p, &o.r, &o.bins[0], &o.bins[1],
                                                    o.worst[0], o.worst[1], &o.pass, &o.codes,
                                                    &o.hist, &o.handle);
    return o;
}

}  // namespace eyetest
