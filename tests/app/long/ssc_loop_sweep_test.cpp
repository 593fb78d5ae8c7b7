// The windowed clock-recovery loop (SSCMode, DFE orders 2 and 3) on the
// 8 GT/s compliance pattern over the 104,000 UI its default 3000 blocks
// need, on both analysis roads: every rate offset the standard allows
// (+-300 ppm) is measured and passes, with the generator's mean unit
// interval; order 2 follows a legal spread; a rate past the template's
// unit-interval limits fails on its mean unit interval, named on the page,
// and a loop that cannot follow (order 3's single phase step a block
// against a spread) is refused with the rate it lost the data at.
#include <string>
#include <vector>

#include "ssc_loop.hpp"

namespace {

using namespace corvane_test;

const char* const kOrder2 = "DFEOrderOfOperation = 2\nSSCMode = 1\n";
const char* const kOrder3 = "DFEOrderOfOperation = 3\nSSCMode = 1\n";

class SscLoopSweepTest : public TdCdrRoadTest {
  protected:
    // `c` as the data folder's capture (both loops read it); the generator's mean UI.
    double Write(const siggen::NrzConfig& c) {
        const siggen::Capture cap = siggen::generate_nrz(c);
        siggen::write_swf((data_ / "cap.swf").string(), cap.diff, cap.sample_interval_s);
        return TruthMeanUiPs(cap.truth);
    }
    std::string Page() { return ReadFile(data_ / "cap.html"); }
};

TEST_F(SscLoopSweepTest, EveryLegalRateOffsetIsMeasuredOnBothRoads) {
    for (int ppm = -300; ppm <= 300; ppm += 50) {
        const siggen::NrzConfig c = Compliance8G(ppm);
        const double truth = Write(c);
        for (const char* settings : {kOrder2, kOrder3}) {
            SCOPED_TRACE(testing::Message() << settings << ppm << " ppm");
            const auto [general, td] = BothRoadsOnTheCapture(settings, {"/f"});
            for (const Row* row : {&general, &td}) {
                ASSERT_EQ((*row)["Pass / Fail"], "Pass") << Cells(*row);
                // The fit over 104,000 UI with 3.5 ps RJ: about 1e-6 ps.
                EXPECT_NEAR(row->Num("Mean Recovered UI"), truth, 1e-5);
                EXPECT_LT(row->Num("Tj@E-12"), LoopTjBoundPs(c));
            }
        }
    }
}

// A legal spread: down to 5000 ppm below the rate at 31.5 and 33 kHz, the
// transmitter within its +-300 ppm. Order 2's proportional-integral loop
// follows it; order 3 steps its phase by 100 / 2^9 columns a block of 32
// UI, at most 61 ppm off the recovered rate, against a spread running
// about 2000 ppm either side of it: refused, naming that rate.
TEST_F(SscLoopSweepTest, LegalSpreadIsFollowedByOrder2AndRefusedWithItsRateByOrder3) {
    const struct { double ppm, freq; } spreads[] = {{0.0, 31.5e3}, {300.0, 31.5e3}, {-300.0, 33e3}};
    for (const auto& s : spreads) {
        SCOPED_TRACE(testing::Message() << s.ppm << " ppm, spread at " << s.freq << " Hz");
        siggen::NrzConfig c = Compliance8G(s.ppm);
        c.jitter.ssc_shape = siggen::SscShape::triangular;
        c.jitter.ssc_ppm = 5000.0;
        c.jitter.ssc_freq_hz = s.freq;
        Write(c);  // no single line through a curved phase: no truth to hold the mean to
        // 13 us do not show the spread's top and trough, which the unit
        // interval's own tests judge: its slow bound is off here.
        const auto [general, td] =
            BothRoadsOnTheCapture(std::string(kOrder2) + "MaxAllowedUnitInterval = 0\n", {"/f"});
        const double top = c.ui_s * 1e12 / (1.0 + 1e-6 * s.ppm);
        const double bottom = top / (1.0 - 1e-6 * c.jitter.ssc_ppm);
        for (const Row* row : {&general, &td}) {
            ASSERT_EQ((*row)["Pass / Fail"], "Pass") << Cells(*row);
            // The mean over part of a spread period depends on how the
            // line through the curved phase weighs it: within the UIs the
            // spread runs between, at its top and its bottom rate.
            EXPECT_GT(row->Num("Mean Recovered UI"), top);
            EXPECT_LT(row->Num("Mean Recovered UI"), bottom);
            EXPECT_LT(row->Num("Tj@E-12"), LoopTjBoundPs(c));
        }
        const auto [general3, td3] = BothRoadsOnTheCapture(kOrder3, {"/f"});
        for (const Row* row : {&general3, &td3}) {
            const std::string& verdict = (*row)["Pass / Fail"];
            EXPECT_NE(verdict.find("Unable to recover clock"), std::string::npos) << verdict;
            EXPECT_NE(verdict.find(" ppm off the recovered clock"), std::string::npos) << verdict;
        }
    }
}

// Rates past the template's limits (124.9625 to 125.666 ps): 400 and 1500
// ppm fast fail on the mean unit interval on both loops and roads; 8000 ppm
// slow fails so on order 2, while order 3's loop, left about 1000 ppm off
// by the unit interval it starts from, either fails so too or is refused
// naming that rate.
TEST_F(SscLoopSweepTest, RatesPastTheLimitsFailOnTheirMeanUnitInterval) {
    for (const double ppm : {400.0, 1500.0, -8000.0}) {
        Write(Compliance8G(ppm));
        for (const char* settings : {kOrder2, kOrder3}) {
            SCOPED_TRACE(testing::Message() << settings << ppm << " ppm");
            AddVariant("general", settings);
            AddVariant("td_cdr", std::string("RunEfficientMode = 1\n") + settings);
            for (const char* road : {"PCIe_8GT/general", "PCIe_8GT/td_cdr"}) {
                fs::remove(data_ / "cap.html");
                const Row row = RunOn(road, {"/f"});
                Rebaseline();  // the library's working state after an analysis
                const std::string& verdict = row["Pass / Fail"];
                if (verdict == "Fail") {
                    EXPECT_NE(Page().find("Mean Unit Interval Fails"), std::string::npos) << road;
                } else {
                    EXPECT_EQ(settings, kOrder3) << verdict;
                    EXPECT_EQ(ppm, -8000.0) << verdict;
                    EXPECT_NE(verdict.find(" ppm off the recovered clock"), std::string::npos)
                        << verdict;
                }
            }
        }
    }
}

// A legal spread over records past the 104,000 UI of the loop's first
// pass: the data runs hundreds of UIs behind the nominal grid, and the loop
// once lost it when its position left the window it upsamples around each
// block ("Unable to recover clock with given equalization", no figure) from
// about 120,000 UI on, on both roads. It follows the data however far it
// runs off the grid.
TEST_F(SscSpreadLoopTest, WindowedLoopFollowsALegalSpreadOverEveryLength) {
    for (const std::size_t bits : {130001, 160000, 250000})
        for (const std::uint64_t seed : {1, 5}) ExpectSpreadFollowed(bits, seed);
}

// The loop's second pass started its integral path at rate 0 where the data
// ran thousands of ppm off the record's mean unit interval (the spread's
// start against its mean): before the integrator caught up it slipped 2 to
// 14 UI in the first blocks, or locked to a false rate, and the capture was
// refused ("the SSC clock slipped against the data ... 2.44 UI", seed 2 at
// 33 kHz over 200,001 UI; 15.2 UI at 31.5 kHz) on both roads. It now starts
// at the rate of the data's first crossings and the phase and rate it locks
// to over the first blocks.
TEST_F(SscSpreadLoopTest, WindowedLoopLocksOnALegalSpreadFromTheFirstBlocks) {
    using siggen::SscShape;
    const double dt = 6.25e-12;  // 20 samples a UI, as the captures it was refused on
    ExpectSpreadFollowed(200001, 2, {{33e3, SscShape::triangular}, {31.5e3, SscShape::triangular}},
                         dt);
    ExpectSpreadFollowed(200001, 9, {{31.5e3, SscShape::sinusoidal}}, dt);
}

}  // namespace
