// The time-domain-CDR road without a loop (the shipped DFE order 1) on
// captures whose phase wanders slowly: a legal spread, or periodic jitter
// well under the clock recovery's 10 MHz corner. A receiver follows both,
// and the jitter step (whose filter is that receiver's) leaves them out.
// The road once folded the eye, and ran the DFE, along the straight line
// through the crossings, which such data leaves by many UIs: 5000 ppm at
// 31.5 kHz over 123,457 UI read margins of -17 mV, a composite eye height
// of 0.06 mV and TJ 39 % over the same capture without spread, failing a
// transmitter that the general road passes with 292 mV of margin.
#pragma once

#include <cmath>
#include <cstdint>

#include "td_cdr_road.hpp"

namespace corvane_test {

// 8 GT/s compliance pattern, 0.8 V, 25 ps edges at 20 samples a UI, 1 ps
// RJ: the capture without its wander.
inline siggen::NrzConfig Steady8G(std::size_t bits, std::uint64_t seed) {
    siggen::NrzConfig c;
    c.ui_s = 125e-12;
    c.sample_interval_s = 6.25e-12;
    c.bits = bits;
    c.pattern.kind = siggen::PatternKind::compliance;
    c.swing_v = 0.8;
    c.edge.rise_2080_s = 25e-12;
    c.jitter.rj_rms_s = 1e-12;
    c.seed = seed;
    return c;
}

struct Wander {
    const char* name;
    std::size_t bits;
    std::uint64_t seed;
    double ssc_ppm = 0.0;  // triangular down-spread
    double ssc_hz = 31.5e3;
    double pj_s = 0.0;  // zero to peak
    double pj_hz = 0.0;
};

inline siggen::NrzConfig Wandering(const Wander& w) {
    siggen::NrzConfig c = Steady8G(w.bits, w.seed);
    if (w.ssc_ppm > 0.0) {
        c.jitter.ssc_shape = siggen::SscShape::triangular;
        c.jitter.ssc_ppm = w.ssc_ppm;
        c.jitter.ssc_freq_hz = w.ssc_hz;
    }
    c.jitter.pj_amp_s = w.pj_s;
    c.jitter.pj_freq_hz = w.pj_hz;
    return c;
}

class TdCdrWanderTest : public TdCdrRoadTest {
  protected:
    // The wandering capture on both roads and the steady one (same bits,
    // same random draws) on the time-domain-CDR road, shipped settings.
    // The steady capture is the truth the wander must not move.
    void ExpectFollowed(const Wander& w) {
        SCOPED_TRACE(w.name);
        const siggen::NrzConfig steady = Steady8G(w.bits, w.seed);
        Differential(data_, steady);
        AddVariant("td_cdr", "RunEfficientMode = 1\n");
        const Row still = RunOn("PCIe_8GT/td_cdr");
        Rebaseline();
        // These records are too short to show a spread's top and trough,
        // which the unit interval's own tests judge: its slow bound is off
        // here, and the eye's figures are what is judged.
        const auto [general, td] =
            BothRoads(Wandering(w), w.ssc_ppm > 0 ? "MaxAllowedUnitInterval = 0\n" : "");
        ASSERT_EQ(still["Pass / Fail"], "Pass") << Cells(still);
        ASSERT_EQ(general["Pass / Fail"], "Pass") << Cells(general);
        EXPECT_EQ(td["Pass / Fail"], "Pass") << Cells(td);
        // The response passes next to nothing of a 30 kHz spread: TJ as
        // without it. Periodic jitter at 1 to 5 MHz passes 1 to 24 % of
        // its swing, jitter on both roads: TJ as the general road's (the
        // tolerance the roads agree to on any capture).
        if (w.pj_s == 0.0)
            EXPECT_NEAR(td.Num("Tj@E-12"), still.Num("Tj@E-12"), 0.3 * still.Num("Tj@E-12"))
                << Cells(td);
        EXPECT_NEAR(td.Num("Tj@E-12"), general.Num("Tj@E-12"), 0.25 * general.Num("Tj@E-12"))
            << Cells(td);
        // The eye the same receiver sees on either road (the margins the
        // template judges): the roads differ by where their DFE switches
        // and by the clock's place within the edges' spread, a few mV on
        // margins of 200 to 300.
        for (const char* margin :
             {"Min Non Transition Top Margin", "Min Non Transition Bottom Margin",
              "Min Transition Top Margin", "Min Transition Bottom Margin"})
            EXPECT_NEAR(td.Num(margin), general.Num(margin), 0.1 * std::fabs(general.Num(margin)))
                << margin;
    }
};

}  // namespace corvane_test
