// Duty-cycle distortion on the base template's report row: a fixed offset of
// each edge position of the repeating compliance pattern, so the pattern's
// data-dependent jitter (DDj) takes it and the uncorrelated TIE and PWJ
// figures and the F/2 jitter do not see it.
#include <cmath>

#include "road_fixture.hpp"
#include "siggen/siggen.hpp"

namespace {

using namespace corvane_test;

class BaseDcdTest : public BaseTemplateTest {
  protected:
    Row RunBase(siggen::NrzConfig c, bool pair) {
        if (!pair) return RunBaseTemplate(Differential(data_, c));
        c.outputs.pair = true;
        c.outputs.differential = false;
        return RunBaseTemplate(Pair(data_, siggen::generate_nrz(c)));
    }
};

siggen::NrzConfig Compliance(double dcd) {
    siggen::NrzConfig c;
    c.ui_s = 125e-12;
    c.sample_interval_s = 6.25e-12;
    c.edge.rise_2080_s = 25e-12;
    c.bits = 8000;
    c.swing_v = 1.0;
    c.pattern.kind = siggen::PatternKind::compliance;
    c.jitter.rj_rms_s = 0.7e-12;
    c.jitter.dcd_s = dcd;
    return c;
}

// The same random draws with and without DCD: every uncorrelated figure of
// the distorted capture is that of the clean one, since the per-position
// means take each fixed offset out exactly (the ramp spans several samples,
// so the crossings keep the offsets to rounding). DDj is the clean capture's
// plus the DCD, within the spread of the per-position means (RJ of two edges
// over the repeats, six deviations for the peak over hundreds of positions).
TEST_F(BaseDcdTest, DcdGoesToDdjNotToUncorrelatedJitter) {
    const char* uncorrelated[] = {"Uncorrelated TIE Tj@E-12", "Uncorrelated TIE Dj_dd",
                                  "Uncorrelated PWJ Tj@E-12", "Uncorrelated PWJ Dj_dd",
                                  "TIE Rj (RMS)", "PWJ RJ (RMS)"};
    const double kRounding = 0.05;  // ps
    for (bool pair : {false, true}) {
        const Row clean = RunBase(Compliance(0.0), pair);
        ASSERT_EQ(clean.cells.count("DDj"), 1u);
        ASSERT_NE(clean["DDj"], "") << clean["Pass / Fail"];
        const double rj = Compliance(0.0).jitter.rj_rms_s * 1e12;
        const double spread = 6 * std::sqrt(2.0) * rj / std::sqrt(clean.Num("Pattern Repeat Count"));
        for (double dcd_ps : {5.0, 10.0, 20.0, 30.0}) {
            SCOPED_TRACE(testing::Message() << (pair ? "pair" : "differential") << ", DCD "
                                            << dcd_ps << " ps");
            const siggen::NrzConfig c = Compliance(dcd_ps * 1e-12);
            ASSERT_DOUBLE_EQ(siggen::plan_nrz(c).jitter.dcd_s, dcd_ps * 1e-12);
            const Row row = RunBase(c, pair);
            ASSERT_NE(row["DDj"], "") << row["Pass / Fail"];
            for (const char* figure : uncorrelated)
                EXPECT_NEAR(row.Num(figure), clean.Num(figure), kRounding) << figure;
            EXPECT_NEAR(row.Num("F/2 Jitter"), clean.Num("F/2 Jitter"), kRounding);
            EXPECT_NEAR(row.Num("DDj"), dcd_ps, spread);
        }
    }
}

}  // namespace
