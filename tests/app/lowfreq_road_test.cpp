// The low-frequency templates on captures the burst search once refused:
// PWM prepares and stalls shorter than 1 us, LFPS pairs with noise on every
// leg. Each run is judged by its report row against the generator's truth.
#include <cmath>

#include "GenerateReport.hpp"
#include "road_fixture.hpp"
#include "siggen/siggen.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;

class LowFreqRoadTest : public ShippedRoadTest {
  protected:
    Row RunPair(const char* templ, const siggen::Capture& cap) {
        return RunTemplate(templ, Pair(data_, cap));
    }
};

// `corvane-siggen --mode pwm --pwm-bit 180n --high 0.18 --low -0.18
// --pwm-ratio 2.2 --bursts 3 --prepare P --stall S --pair --no-diff`.
siggen::Capture Pwm(double prepare, double stall) {
    siggen::PwmConfig c;
    c.bit_s = 180e-9;
    c.ratio = 2.2;
    c.prepare_s = prepare;
    c.stall_s = stall;
    c.bursts = 3;
    c.high_v = 0.18;
    c.low_v = -0.18;
    c.outputs = {false, true, false};
    return siggen::generate_pwm(c);
}

// Legal prepares from 0.2 us and stalls from 0.8 us pass, measured: the
// prepare to a sample (0.2 ns), the bits and ratio as generated.
TEST_F(LowFreqRoadTest, PwmShortPrepareAndStallPass) {
    const double cases[][2] = {{0.5e-6, 3e-6}, {0.2e-6, 3e-6}, {1.0e-6, 1.0e-6}, {0.3e-6, 0.8e-6}};
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << t[0] << " " << t[1]);
        const Row row = RunPair("MPHY/PWM_G1", Pwm(t[0], t[1]));
        EXPECT_EQ(row["Pass / Fail"], "Pass");
        EXPECT_NEAR(row.Num("Min Prepare Time (ns)"), t[0] * 1e9, 0.2);
        EXPECT_NEAR(row.Num("Max Prepare Time (ns)"), t[0] * 1e9, 0.2);
        EXPECT_NEAR(row.Num("Min Bit Duration (ns)"), 180.0, 0.2);
        EXPECT_NEAR(row.Num("Max Bit Duration (ns)"), 180.0, 0.2);
        EXPECT_NEAR(row.Num("Min Transmit Ratio"), 2.2, 0.01);
        // The row's DIFF DC is the span from the stall level to the prepare level.
        EXPECT_NEAR(row.Num("Min DIFF DC (V)"), 0.36, 0.004);
    }
}

// Stalls the search cannot tell from a bit, and a record cut inside a
// burst: the row says what was looked for, and where.
TEST_F(LowFreqRoadTest, PwmRefusalsNameTheLeastStall) {
    Row row = RunPair("MPHY/PWM_G1", Pwm(0.5e-6, 0.5e-6));
    EXPECT_TRUE(row["Pass / Fail"].starts_with("Not enough bursts")) << row["Pass / Fail"];
    EXPECT_NE(row["Pass / Fail"].find("held 667 ns or more"), std::string::npos)
        << row["Pass / Fail"];
    EXPECT_NE(row["Pass / Fail"].find("None found from 0.000 us"), std::string::npos)
        << row["Pass / Fail"];

    siggen::Capture cap = Pwm(0.5e-6, 1e-6);
    const auto cut = std::size_t((cap.truth.bursts[1].prepare_end_s + 1e-6) /
                                 cap.sample_interval_s);
    cap.pos.resize(cut);
    cap.neg.resize(cut);
    row = RunPair("MPHY/PWM_G1", cap);
    EXPECT_NE(row["Pass / Fail"].find("burst 2, from"), std::string::npos) << row["Pass / Fail"];
    EXPECT_NE(row["Pass / Fail"].find("stall"), std::string::npos) << row["Pass / Fail"];
}

// `corvane-siggen --mode lfps --lfps-period T --duty 0.5 --bursts 4 --high
// 0.45 --low -0.45 --burst 0.9u --idle 8u --noise N --seed S --pair
// --no-diff`: measured, never refused. Tolerances as the library's test:
// five times the spread noise gives a period's two crossings.
TEST_F(LowFreqRoadTest, LfpsNoisyPairsMeasuredAgainstTheTruth) {
    struct Case {
        double noise, period;
        std::uint64_t seed;
    } cases[] = {{0.02, 50e-9, 6}, {0.03, 50e-9, 6}, {0.03, 40e-9, 17}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.noise << " " << k.period << " " << k.seed);
        siggen::LfpsConfig c;
        c.period_s = k.period;
        c.burst_s = 0.9e-6;
        c.idle_s = 8e-6;
        c.bursts = 4;
        c.high_v = 0.45;
        c.low_v = -0.45;
        c.noise_rms_v = k.noise;
        c.outputs = {false, true, false};
        c.seed = k.seed;
        const siggen::Capture cap = siggen::generate_lfps(c);
        const Row row = RunPair("USB3/LFPS", cap);
        const std::string verdict = row["Pass / Fail"];
        EXPECT_TRUE(verdict == "Pass" || verdict == "Fail") << verdict;
        const double ramp = c.edge.rise_2080_s / 0.6;
        const double spread = std::sqrt(2.0) * k.noise * ramp / (c.high_v - c.low_v);
        const double two = 5 * std::sqrt(2.0) * spread;
        EXPECT_NEAR(row.Num("Min Period (ns)"), k.period * 1e9, two * 1e9);
        EXPECT_NEAR(row.Num("Max Period (ns)"), k.period * 1e9, two * 1e9);
        EXPECT_NEAR(row.Num("Min Duty Cycle"), 50.0, 100 * two / k.period);
        EXPECT_NEAR(row.Num("Max Duty Cycle"), 50.0, 100 * two / k.period);
        const auto& b = cap.truth.bursts;
        const double burst = b[0].end_s - b[0].start_s;  // threshold to threshold, within an edge
        EXPECT_NEAR(row.Num("Min Burst Time (us)"), burst * 1e6, (ramp + two) * 1e6);
        EXPECT_NEAR(row.Num("Max Burst Time (us)"), burst * 1e6, (ramp + two) * 1e6);
        EXPECT_NEAR(row.Num("Min Repeat time (us)"), (b[1].start_s - b[0].start_s) * 1e6,
                    (two + 2 * c.sample_interval_s) * 1e6);
    }
}

// Fewer LFPS bursts than the template asks: the row names what a burst is
// and the stretch of the record searched after the last one found.
TEST_F(LowFreqRoadTest, LfpsTooFewBurstsNamesWhereTheSearchRan) {
    siggen::LfpsConfig c;
    c.bursts = 3;
    c.high_v = 0.45;
    c.low_v = -0.45;
    c.outputs = {false, true, false};
    const Row row = RunPair("USB3/LFPS", siggen::generate_lfps(c));
    const std::string& why = row["Pass / Fail"];
    EXPECT_TRUE(why.starts_with("Not enough bursts")) << why;
    EXPECT_NE(why.find("3 found; the template asks for 4."), std::string::npos) << why;
    EXPECT_NE(why.find("ends at 50 ns below it"), std::string::npos) << why;
    EXPECT_NE(why.find("to the record's end at"), std::string::npos) << why;
}

}  // namespace
