// The windowed clock-recovery loop (SSCMode, DFE order 2) on a legal spread
// over long records, on both roads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "td_cdr_road.hpp"

namespace corvane_test {

// A legal down-spread: 5000 ppm, 30 to 33 kHz, triangular or sinusoidal.
struct Spread {
    double freq_hz = 31.5e3;
    siggen::SscShape shape = siggen::SscShape::triangular;
};

// The 8 GT/s compliance pattern behind 3 GHz with 1 ps RJ over `bits` UI,
// with a 5000 ppm down-spread (by default triangular at 31.5 kHz) or without;
// sampled every `dt_s` (0: the suite's 15.625 ps).
inline siggen::NrzConfig LongCompliance8G(std::size_t bits, std::uint64_t seed, bool spread,
                                          const Spread& s = {}, double dt_s = 0.0) {
    siggen::NrzConfig c = Compliance8G(0.0, seed);
    c.bits = bits;
    if (dt_s > 0.0) c.sample_interval_s = dt_s;
    c.jitter.rj_rms_s = 1e-12;
    if (spread) {
        c.jitter.ssc_shape = s.shape;
        c.jitter.ssc_ppm = 5000.0;
        c.jitter.ssc_freq_hz = s.freq_hz;
    }
    return c;
}

class SscSpreadLoopTest : public TdCdrRoadTest {
  protected:
    // Both roads pass each spread capture with TJ within 30 % of the same
    // capture's without spread (the same bits and random draws): the loop
    // follows the spread, which is then no jitter.
    void ExpectSpreadFollowed(std::size_t bits, std::uint64_t seed,
                              std::initializer_list<Spread> spreads = {Spread{}},
                              double dt_s = 0.0) {
        SCOPED_TRACE(testing::Message() << bits << " UI, seed " << seed);
        const char* const loop = "DFEOrderOfOperation = 2\nSSCMode = 1\n";
        const auto [general0, td0] = BothRoads(LongCompliance8G(bits, seed, false, {}, dt_s), loop);
        ASSERT_EQ(general0["Pass / Fail"], "Pass") << Cells(general0);
        ASSERT_EQ(td0["Pass / Fail"], "Pass") << Cells(td0);
        for (const Spread& s : spreads) {
            SCOPED_TRACE(testing::Message()
                         << "spread at " << s.freq_hz << " Hz"
                         << (s.shape == siggen::SscShape::sinusoidal ? ", sine" : ", triangle"));
            // Records under 50 us do not show the spread's top and trough,
            // which the unit interval's own tests judge: its slow bound is
            // off here, and what the loop follows is judged.
            const auto [general, td] =
                BothRoads(LongCompliance8G(bits, seed, true, s, dt_s),
                          std::string(loop) + "MaxAllowedUnitInterval = 0\n");
            const std::pair<const Row*, const Row*> roads[] = {{&general0, &general}, {&td0, &td}};
            for (const auto& [steady, spread] : roads) {
                EXPECT_EQ((*spread)["Pass / Fail"], "Pass") << Cells(*spread);
                if ((*spread)["Pass / Fail"] != "Pass") continue;  // a refusal has no figure
                EXPECT_NEAR(spread->Num("Tj@E-12"), steady->Num("Tj@E-12"),
                            0.3 * steady->Num("Tj@E-12"))
                    << Cells(*spread);
            }
        }
    }
};

}  // namespace corvane_test
