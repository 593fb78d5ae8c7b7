// Sweep of the crossover search over UIs, sample intervals, sampling phases
// and jitter on linear-ramp captures: every crossing on its injected edge
// time, every edge found, the run lengths the generator's bit counts.
#include <cmath>
#include <vector>

#include "crossings_fixture.hpp"
#include "velk/crossings.h"

namespace {

class CrossingsSweep : public AnalysisTest {};

// Five sample rates, four sampling phases and three jitter levels give 60 captures of 4000 PRBS15
// bits, each with its own seed from 1 to 60.
TEST_F(CrossingsSweep, RampEdgesAcrossRatesPhasesAndJitter) {
    int cases = 0;
    for (double samples_per_ui : {8.0, 12.5, 16.0, 20.0, 31.7}) {
        for (double phase : {0.0, 0.13, 0.5, 0.77}) {
            for (double rj_ui : {0.0, 0.004, 0.01}) {
                // The trace packs the case's sample rate, phase and jitter into one number for the
                // failure message.
                SCOPED_TRACE(samples_per_ui * 1000 + phase * 100 + rj_ui);
                const double ui = 100e-12, dt = ui / samples_per_ui;
                auto cfg = crosstest::Ramp(ui, dt, 4000, siggen::PatternKind::prbs15);
                // The first edge sits half a UI in, moved by a fraction of a sample so that
                // crossings fall at varying points between samples.
                cfg.first_edge_s = ui / 2 + phase * dt;
                cfg.jitter.rj_rms_s = rj_ui * ui;
                // The periodic jitter is 11 MHz at twice the random jitter's amplitude, so rj_ui =
                // 0 leaves every edge on the UI grid.
                cfg.jitter.pj_amp_s = 2 * rj_ui * ui;
                cfg.jitter.pj_freq_hz = 11e6;
                cfg.seed = uint64_t(++cases);
                const siggen::Capture cap = siggen::generate_nrz(cfg);
                crosstest::Wave w(cap.diff, dt, 3, 5);
                VelkCrossovers* rec = nullptr;
                VelkHandle h = 0;
                double min_interval = 0;
                ASSERT_EQ(Velk_FIND_CROSSOVERS(&w.w, 0, w.last(), ui, Velk_CROSSOVERS_ALL, &rec, &h,
                                               nullptr, nullptr, &min_interval),
                          Velk_SUCCESS);
                const auto& T = cap.truth;
                // Only edges after time zero and more than four samples before the record's last
                // sample are expected to be found, in order.
                std::vector<size_t> inside;
                for (size_t i = 0; i < T.edge_times_s.size(); ++i)
                    if (T.edge_times_s[i] > 0 && T.edge_times_s[i] < (w.last() - 4) * dt)
                        inside.push_back(i);
                ASSERT_EQ(rec->ulNumCrossovers, inside.size());
                for (size_t j = 0; j < inside.size(); ++j)
                    ASSERT_NEAR(rec->pdCrossoverTimes[j], T.edge_times_s[inside[j]], 1e-6 * dt);
                int16_t* runs = nullptr;
                VelkHandle rh = 0;
                ASSERT_EQ(VelkFIND_RUN_LENGTHS(rec, ui, &runs, &rh), Velk_SUCCESS);
                // Run lengths must equal the whole-UI gaps between consecutive expected edges,
                // read from the generator's per-edge UI numbers.
                for (size_t j = 0; j + 1 < inside.size(); ++j)
                    ASSERT_EQ(runs[j], int(T.edge_ui[inside[j + 1]] - T.edge_ui[inside[j]]));
                Free(rh);
                Free(h);
            }
        }
    }
}

}  // namespace
