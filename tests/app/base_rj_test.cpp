// The base template's uncorrelated TIE and PWJ RJ in the report row against
// the generator's injected random jitter: linear in it, with the pattern's
// deterministic jitter taken out, over the whole record.
#include <cmath>

#include "road_fixture.hpp"
#include "siggen/siggen.hpp"

namespace {

using namespace corvane_test;

class BaseRjTest : public BaseTemplateTest {
  protected:
    Row RunBase(const siggen::NrzConfig& c) { return RunBaseTemplate(Differential(data_, c)); }
};

// The edges' ramp over three samples: the samples carry the crossing's
// position. (The preset captures put the whole ramp between two samples for
// their level windows; there, jitter under a quarter of a sample moves no
// sample, and the capture holds almost none of the injected RJ.)
siggen::NrzConfig Sampled(siggen::NrzConfig c) {
    c.edge.rise_2080_s = 3 * c.sample_interval_s;
    return c;
}

// The RMS a row should show and its tolerance: RJ less the per-position means
// of `patterns` whole repetitions, from `edges` edges (TIE: s / sqrt(2 n)
// for an RMS of n values; the pulse widths share an edge with each
// neighbour, which raises their variance by half). Four standard errors.
struct Expected {
    double tie, tie_tol, pwj, pwj_tol;
};
Expected Expect(double rj, double patterns, double edges) {
    const double tie = rj * std::sqrt((patterns - 1) / patterns);
    const double used = 0.8 * edges;  // 10 % trimmed at each end
    const double se = 1 / std::sqrt(2 * used);
    return {tie, 4 * se * tie, std::sqrt(2.0) * tie, 4 * std::sqrt(1.5) * se * std::sqrt(2.0) * tie};
}

// The Gen3 compliance pattern at P4, 12 repetitions: RJ alone, with
// periodic jitter (cut at the noise floor), and TIE with the DDj of a
// channel and the P7 equaliser (removed by the per-position means; the
// channel correlates neighbouring edges, so the pulse widths are not judged).
TEST_F(BaseRjTest, ComplianceRjFromHalfToFivePicoseconds) {
    enum class Dj { none, periodic, pattern };
    for (Dj dj : {Dj::none, Dj::periodic, Dj::pattern}) {
        for (double rj : {0.5e-12, 1e-12, 2e-12, 3e-12, 5e-12}) {
            SCOPED_TRACE(testing::Message() << "dj " << int(dj) << " rj " << rj);
            siggen::PresetRunSpec spec;
            siggen::NrzConfig c = Sampled(siggen::preset_config(siggen::PresetSet::gen3, 4, spec));
            c.jitter.rj_rms_s = rj;
            if (dj == Dj::periodic) {
                c.jitter.pj_amp_s = 2.5e-12;
                c.jitter.pj_freq_hz = 23e6;
            } else if (dj == Dj::pattern) {
                c.eq = siggen::tx_eq_from_preset(7);
                c.channel_pole1_hz = 4e9;
            }
            const siggen::Truth t = siggen::plan_nrz(c);
            // The last repetition has no closing edge: the pattern means come
            // from the 11 whole ones (its own edges lie in the trimmed tail).
            const Expected e = Expect(rj * 1e12, spec.repetitions - 1, double(t.edge_times_s.size()));
            const Row row = RunBase(c);
            ASSERT_EQ(row.cells.count("TIE Rj (RMS)"), 1u);
            ASSERT_NE(row["TIE Rj (RMS)"], "") << row["Pass / Fail"];
            EXPECT_NEAR(row.Num("TIE Rj (RMS)"), e.tie, e.tie_tol);
            if (dj != Dj::pattern) {
                EXPECT_NEAR(row.Num("PWJ RJ (RMS)"), e.pwj, e.pwj_tol);
            }
        }
    }
}

// A pattern with an edge in one UI of five: RJ comes from the whole record,
// not from the part of it that holds as many entries as it has edges (which
// left too few edges to measure and refused the run).
TEST_F(BaseRjTest, ScarceEdgesStillGiveTheRecordsRj) {
    siggen::NrzConfig c;
    c.ui_s = 125e-12;
    c.sample_interval_s = c.ui_s / 8;
    c.edge.rise_2080_s = 3 * c.sample_interval_s;
    c.bits = 20000;
    c.pattern.kind = siggen::PatternKind::user;
    c.pattern.user_bits = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    c.jitter.rj_rms_s = 2e-12;
    const siggen::Truth t = siggen::plan_nrz(c);
    const Expected e = Expect(2.0, double(c.bits / 20 - 1), double(t.edge_times_s.size()));
    const Row row = RunBase(c);
    ASSERT_NE(row["TIE Rj (RMS)"], "") << row["Pass / Fail"];
    EXPECT_NEAR(row.Num("TIE Rj (RMS)"), e.tie, e.tie_tol);
    EXPECT_NEAR(row.Num("PWJ RJ (RMS)"), e.pwj, e.pwj_tol);
}

}  // namespace
