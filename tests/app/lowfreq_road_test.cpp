// The low-frequency templates on captures the burst search once refused:
// PWM prepares and stalls shorter than 1 us, LFPS pairs with noise on every
// leg. Each run is judged by its report row against the generator's truth.
#include <algorithm>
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

// `corvane-siggen --mode pwm --pwm-bit B --pwm-ratio R --high H --low -H
// --rise T --bursts N --prepare P --stall S --noise V --seed K --pair
// --no-diff`: noise on every leg once took a noisy edge's second crossing of
// 0 for a boundary (a stall one sample long, read near 0 V) and a dip inside
// the prepare for its end (a prepare of a few ns). Legal transmitters pass,
// their levels and prepares measured. Tolerances from the noise: five
// standard deviations of the mean over the shortest level's window, and of a
// prepare's two noisy crossings on the edges' slope.
TEST_F(LowFreqRoadTest, PwmNoisyPairsReadTheirLevelsAndPrepares) {
    struct Case {
        double bit_ns, ratio, high, rise_ns, prepare_us, stall_us, noise;
        std::uint64_t seed;
        int bursts;
    } cases[] = {
        {244.5, 2.0, 0.172, 2.0, 2.0, 3.0, 0.01, 1, 2},
        {244.5, 2.0, 0.172, 2.0, 2.0, 3.0, 0.01, 2, 2},
        {244.5, 2.0, 0.172, 2.0, 2.0, 3.0, 0.005, 64767, 2},
        {242.3, 2.0, 0.184, 3.26, 2.0, 3.0, 0.005, 29167, 3},
        {251.0, 2.91, 0.174, 4.15, 2.0, 3.0, 0.00497, 95234, 4},
        {243.0, 1.82, 0.193, 3.46, 0.353, 0.78, 0.005, 34518, 2},
        {231.3, 3.15, 0.189, 3.4, 0.27, 3.0, 0.01, 47860, 4},
        {163.9, 3.05, 0.184, 2.47, 2.0, 3.0, 0.01, 59149, 4},
        {238.5, 1.84, 0.173, 2.29, 2.0, 3.0, 0.02, 38044, 3},
        {212.0, 2.01, 0.175, 2.88, 2.26, 3.12, 0.03, 6511, 4},
        {207.8, 2.17, 0.185, 1.99, 2.0, 3.0, 0.03, 699, 4},
        {120.0, 3.5, 0.2, 1.5, 0.2, 0.7, 0.03, 11, 3},
        {200.0, 2.0, 0.11, 2.0, 2.0, 3.0, 0.03, 2, 2},
        {200.0, 2.0, 0.13, 2.0, 2.0, 3.0, 0.03, 2, 3},
        {330.0, 1.6, 0.24, 4.0, 1.0, 4.0, 0.002, 12, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "bit " << k.bit_ns << " ns, noise " << k.noise
                                        << ", seed " << k.seed);
        siggen::PwmConfig c;
        c.bit_s = k.bit_ns * 1e-9;
        c.ratio = k.ratio;
        c.high_v = k.high;
        c.low_v = -k.high;
        c.edge.rise_2080_s = k.rise_ns * 1e-9;
        c.prepare_s = k.prepare_us * 1e-6;
        c.stall_s = k.stall_us * 1e-6;
        c.noise_rms_v = k.noise;
        c.seed = k.seed;
        c.bursts = k.bursts;
        c.outputs = {false, true, false};
        const siggen::Capture cap = siggen::generate_pwm(c);
        const Row row = RunPair("MPHY/PWM_G1", cap);
        EXPECT_EQ(row["Pass / Fail"], "Pass");
        // The row's DIFF DC spans the stall level to the prepare level. Each
        // level is a mean inside 200 ns guards, or of a short level's middle half.
        const double sigma = std::sqrt(2.0) * k.noise;  // differential
        const double shortest = std::min(c.prepare_s, c.stall_s);
        const double window = std::max(shortest - 400e-9, shortest / 2);
        const double level = 5 * 2 * sigma / std::sqrt(window / c.sample_interval_s);
        for (const char* col : {"Min DIFF DC (V)", "Max DIFF DC (V)"})
            EXPECT_NEAR(row.Num(col), 2 * k.high, level + 1e-4) << col;
        const double slope = 2 * k.high / (c.edge.rise_2080_s / 0.6);
        const double prepare = 5 * std::sqrt(2.0) * sigma / slope + c.sample_interval_s;
        const auto& b = cap.truth.bursts;
        for (const char* col : {"Min Prepare Time (ns)", "Max Prepare Time (ns)"})
            EXPECT_NEAR(row.Num(col), (b[0].prepare_end_s - b[0].start_s) * 1e9, prepare * 1e9)
                << col;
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
