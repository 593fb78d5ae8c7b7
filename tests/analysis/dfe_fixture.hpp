// The DFE tests' fixture: a generator capture with a known pulse response
// (main cursor h0, one post-cursor h1) at 8 GT/s, 64 samples a UI, and the
// one-tap DFE record at its UI.
#pragma once

#include <cstddef>

#include <siggen/siggen.hpp>

#include "analysis_fixture.hpp"
#include "dfe_record.hpp"

namespace dfetest {

class DfeTest : public AnalysisTest {};

inline constexpr double kUi = 125e-12;
inline constexpr double kH0 = 0.4, kH1 = 0.1;

inline siggen::Capture PulseCapture(std::size_t bits = 3000) {
    siggen::NrzConfig c;
    c.bits = bits;
    c.ui_s = kUi;
    c.sample_interval_s = kUi / 64;
    c.pattern.kind = siggen::PatternKind::prbs9;
    c.edge.rise_2080_s = 2e-12;  // short against the UI: crossings barely move with the threshold
    c.pulse.main_v = kH0;
    c.pulse.post_v = {kH1};
    return siggen::generate_nrz(c);
}

inline VelkDFEFilterParams DfeRecord() { return OneTapDfeRecord(kUi); }

}  // namespace dfetest
