// Large random jitter (a tenth of a UI) on short 8 GT/s records: each
// interval rounded to whole UIs on its own was miscounted where two
// neighbouring edges' jitter added past half a UI, mostly one way, so the
// mean unit interval drifted by 300 to 450 ppm and a capture at a legal rate
// failed on it. Both analysis roads of the equalised template now read it
// from the generator's rate, and the same captures still fail on Tj.
#include <cmath>
#include <string>

#include "CaptureChecks.hpp"
#include "td_cdr_road.hpp"

namespace {

using namespace corvane_test;

struct JitterCase {
    std::size_t bits;
    double dt_ps, rise_ps, first_edge_ps;
    std::uint64_t seed;
    double rj_ps, pj_ps, pj_hz, dcd_ps, dj_ps;
    double swing, pole_hz, noise_v, ppm;
};

siggen::NrzConfig Capture(const JitterCase& k) {
    siggen::NrzConfig c;
    c.ui_s = 125e-12;
    c.sample_interval_s = k.dt_ps * 1e-12;
    c.edge.rise_2080_s = k.rise_ps * 1e-12;
    c.first_edge_s = k.first_edge_ps * 1e-12;
    c.bits = k.bits;
    c.seed = k.seed;
    c.pattern.kind = siggen::PatternKind::compliance;
    c.jitter.rj_rms_s = k.rj_ps * 1e-12;
    c.jitter.pj_amp_s = k.pj_ps * 1e-12;
    c.jitter.pj_freq_hz = k.pj_hz;
    c.jitter.dcd_s = k.dcd_ps * 1e-12;
    c.jitter.dj_dd_s = k.dj_ps * 1e-12;
    c.jitter.freq_offset_ppm = k.ppm;
    c.swing_v = k.swing;
    c.channel_pole1_hz = k.pole_hz;
    c.noise_rms_v = k.noise_v;
    return c;
}

TEST_F(TdCdrRoadTest, MeanUnitIntervalUnderLargeRandomJitterOnShortRecords) {
    const JitterCase cases[] = {
        // The sweep's cells: 4,647 UI read 125.0392 ps (+314 ppm), and
        // 10,361 UI at -143 ppm read 125.0563 ps on the time-domain-CDR road.
        {4647, 6.57895, 26.17, 72.55, 91544, 12.37, 0, 0, 1.549, 0.637, 0.99, 5e9, 0, 0},
        {32211, 8.33333, 30.42, 60.43, 35207, 12.93, 11.53, 5.07117e6, 0, 0, 0.736, 2.09e9, 0,
         193},
        {2651, 5.20833, 29.29, 13.79, 47637, 12.51, 31.25, 112960, 0.009545, 0, 0.778, 2.18e9, 0,
         0},
        {10361, 3.90625, 32.97, 39.42, 82583, 13.87, 7.672, 8.39257e6, 0, 0, 0.94, 3.91e9,
         0.006811, -143},
        {3225, 4.03226, 38.59, 109.7, 60821, 12.86, 31.25, 429602, 4.951, 0, 0.657, 4.41e9, 0, 118},
        // Other seeds, lengths, levels and rates.
        {20011, 6.25, 28, 40, 5, 14, 0, 0, 2, 0, 0.8, 3e9, 0, -250},
        {6007, 7.8125, 25, 20, 9, 11, 5, 20e6, 0, 0, 0.9, 2.5e9, 0, 260},
    };
    for (const JitterCase& k : cases) {
        const siggen::NrzConfig c = Capture(k);
        SCOPED_TRACE(testing::Message() << k.bits << " UI, seed " << k.seed << ", RJ " << k.rj_ps
                                        << " ps, " << k.ppm << " ppm");
        const double truth = TruthMeanUiPs(siggen::generate_nrz(c).truth);
        // The record's mean UI from its end edges (or a fit through all):
        // off the truth by at most both ends' jitter over the span, random
        // to 4 sigma, the distortion, periodic jitter and a tenth of a UI of
        // residual inter-symbol jitter. One unit miscounted is 125 ps.
        const double ends = 2 * 4 * k.rj_ps + k.dcd_ps + k.dj_ps + 2 * k.pj_ps + 12.5;
        const double tolerance = ends / double(k.bits);
        Differential(data_, c);
        AddVariant("general", "");
        AddVariant("td_cdr", "RunEfficientMode = 1\n");
        for (const char* road : {"PCIe_8GT/general", "PCIe_8GT/td_cdr"}) {
            SCOPED_TRACE(road);
            const Row row = RunOn(road);
            Rebaseline();
            EXPECT_NEAR(row.Num("Mean Recovered UI"), truth, tolerance) << Cells(row);
            // The UI limit is +/-300 ppm: the page's line says it passes,
            // and Tj (over 2 x 7.03 x 11 ps) fails.
            const std::string page = ReadFile(data_ / "cap.html");
            EXPECT_NE(page.find("Mean Unit Interval Passes Corvane Limits!"), std::string::npos);
            EXPECT_EQ(row["Pass / Fail"], "Fail");
            EXPECT_GT(row.Num("Tj@E-12"), 83.75);
        }
    }
    corvane::app::ClearPatternNotice();
}

}  // namespace
