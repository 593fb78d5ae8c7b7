// Forwarded-clock captures from the generator and the parameter blocks the
// dual-port tests share.
#pragma once

#include <cmath>
#include <vector>

#include <siggen/siggen.hpp>

#include "analysis_fixture.hpp"
#include "dualport/dualport.h"
#include "frame/results.h"
#include "velk/velk.h"

namespace dualport_test {

constexpr double kUi = 200e-12;  // 5 GT/s
constexpr double kDt = 20e-12;   // 10 samples per UI

// Wraps the vector's storage without copying it and marks no leading or trailing invalid samples,
// so the vector must outlive the record and must not be resized while the record is in use.
inline VelkWaveform Wave(std::vector<float>& v, double dt) {
    return VelkWaveform{uint32_t(v.size()), dt, v.data(), 0, 0};
}

// Baseline block that the tests start from and then override field by field; everything not set
// here stays zero from the value-initialisation.
inline VelkGenCompParams Params() {
    VelkGenCompParams p{};
    p.dTargetUI = kUi;
    p.eFilterOrder = FIRST_ORDER;
    p.sFilterParams.dFc = 1e3;  // jitter filter: first-order high-pass
    p.sFilterParams.dZ = 0.707;
    p.sNoiseFloorAlgParams = VELK_NOISE_FLOOR_PARAMS_INIT;
    p.dBrickFloor = VELK_BRICK_FLOOR;
    p.dPointsToTrimPercent = VELK_POINTS_TO_TRIM_PERCENT;
    p.dPDFBinSize = 0.02e-12;
    p.dTargetBERQVal = -7.03;
    p.ulRemoveBinsNumPoints = 20;
    p.ulNumPointsToUseInCdfFit = 3;
    p.eCrossoverTypes = Velk_CROSSOVERS_ALL;
    p.ulMinUIForOfficialTest = 100;
    return p;
}

// The clock's target interval is one data UI times ui_per_edge, e.g. 2 gives 400 ps for a clock
// edge every two data bits. The record keeps filters.data(), so the vector must outlive the
// parameters.
inline VelkDualPortParams DualPort(std::vector<VelkClockFilter>& filters, int ui_per_edge = 1) {
    VelkDualPortParams d{};
    d.dTargetClockUnitInterval = kUi * ui_per_edge;
    d.iClockCrossoversToUse = Velk_CROSSOVERS_ALL;
    d.ulNumClockFiltersToApply = uint32_t(filters.size());
    d.psClockFilters = filters.data();
    return d;
}

// Sets only the PLL 3-dB frequency and damping; every other filter field stays zero.
inline VelkClockFilter Pll(double f3, double zeta = 0.707) {
    VelkClockFilter f{};
    f.dPllFrequency = f3;
    f.dPllDamping = zeta;
    return f;
}

// Data and a forwarded clock sharing sinusoidal jitter.
inline siggen::Capture ClockCapture(std::size_t bits, double sj_amp, double sj_freq,
                                    int ui_per_edge = 1, double ppm = 0.0,
                                    siggen::PatternKind kind = siggen::PatternKind::prbs7,
                                    double clock_delay = 0.0, double rj = 0.02e-12) {
    siggen::NrzConfig c;
    c.ui_s = kUi;
    c.sample_interval_s = kDt;
    c.bits = bits;
    c.pattern.kind = kind;
    c.edge.rise_2080_s = 80e-12;  // ramps over several samples: exact crossings
    c.jitter.rj_rms_s = rj;
    c.jitter.pj_amp_s = sj_amp;
    c.jitter.pj_freq_hz = sj_freq;
    c.jitter.freq_offset_ppm = ppm;
    c.clock.ui_per_edge = ui_per_edge;
    c.clock.delay_s = clock_delay;
    c.outputs.clock = true;
    return siggen::generate_nrz(c);
}

// |1 - H| of the PLL response at f, wn from the 3-dB frequency.
inline double PllResidual(double f, double f3, double zeta) {
    // wn is derived from the 3-dB frequency. With zeta 0.707, a is about 2.0 and the root is about
    // 2.058, so f3 = 4 MHz gives wn/2pi of about 1.94 MHz.
    const double a = 1 + 2 * zeta * zeta;
    const double wn = 2 * M_PI * f3 / std::sqrt(a + std::sqrt(a * a + 1));
    const double w = 2 * M_PI * f;
    // 1 - H = s^2 / (s^2 + 2 zeta wn s + wn^2), s = jw.
    const double re = wn * wn - w * w, im = 2 * zeta * wn * w;
    // |(jw)^2| is w^2. At 1 MHz: w/wn is about 0.514, giving 0.265 / hypot(0.735, 0.727), or about
    // 0.256. Well above f3 the ratio tends to 1.
    return w * w / std::hypot(re, im);
}

// Counts the separations and keeps their phase-jitter peak-to-peak and the
// iSSCSignalPresent each saw.
struct Separations {
    // These vectors are static, so the observer function can reach them, and every instance shares
    // them; each constructor clears them.
    static inline std::vector<double> peak_peak;
    static inline std::vector<int32_t> ssc_present;
    static inline std::vector<const VelkCrossovers*> base_clock;
    // Reads s[0] before the loop, so n must be at least 1. It records one entry per separation in
    // each of the three vectors, keeping their lengths equal.
    static void Observe(const VelkGenCompParams& p, const double* s, uint32_t n,
                        const VelkCompData& record) {
        base_clock.push_back(record.psBaseCompData != nullptr ? record.psBaseCompData->psClock
                                                              : nullptr);
        double lo = s[0], hi = s[0];
        for (uint32_t i = 1; i < n; ++i) lo = std::fmin(lo, s[i]), hi = std::fmax(hi, s[i]);
        peak_peak.push_back(hi - lo);
        ssc_present.push_back(p.iSSCSignalPresent);
    }
    // Installs the observer only for this object's lifetime; the destructor removes it, so
    // separations outside a Separations scope are not recorded.
    Separations() {
        peak_peak.clear();
        ssc_present.clear();
        base_clock.clear();
        velk::SetSeparationObserver(&Observe);
    }
    ~Separations() { velk::SetSeparationObserver(nullptr); }
};

class DualPortTest : public AnalysisTest {
  protected:
    // Resets the shared result state before the base teardown runs.
    void TearDown() override {
        ResetCompData(nullptr);
        AnalysisTest::TearDown();
    }
};

// Outputs of one Velk_DUAL_PORT_FIND_TJ call, released with the object.
struct FindTj {
    VelkCrossovers* crossovers = nullptr;
    VelkHandle crossovers_handle = 0;
    VelkCrossovers* data_clock = nullptr;
    VelkHandle data_clock_handle = 0;
    double* tj = nullptr;
    VelkHandle tj_handle = 0;
    uint32_t tj_count = 0;
    VelkCompData results{};
    VelkClockStats stats{};

    // Passes the addresses of the members, so every output and handle lands in this object and
    // Release can find it.
    VelkStatus Run(VelkWaveform* data, VelkWaveform* clock, const VelkGenCompParams& p,
                   const VelkDualPortParams& d) {
        return Velk_DUAL_PORT_FIND_TJ(data, clock, &p, &d, 5e9, &crossovers, &crossovers_handle,
                                      &data_clock, &data_clock_handle, &tj, &tj_handle, &tj_count,
                                      &results, &stats);
    }
    // Each nonzero handle is freed and then zeroed, so an explicit Release followed by the
    // destructor frees each handle once.
    void Release() {
        for (VelkHandle* h : {&crossovers_handle, &data_clock_handle, &tj_handle}) {
            if (*h != 0) Velk_HANDLE_FREE(*h);
            *h = 0;
        }
    }
    ~FindTj() { Release(); }
};

}  // namespace dualport_test
