// Periodic jitter against the record length: the noise floor's bands hold
// from one bin to hundreds as the length changes, and a line must be cut
// from the random part at every length, whatever its band's width.
#include "analysis_fixture.hpp"
#include "floor_record_length.hpp"
#include "frame/results.h"

namespace {

using floor_sweep::ExpectLineCutAtEveryLength;
using floor_sweep::Sweep;

class FloorRecordLength : public AnalysisTest {
  protected:
    void TearDown() override {
        ResetCompData(nullptr);
        AnalysisTest::TearDown();
    }
};

// Tj within 30 % of 2 |Qt| RJ + the sinusoid's peak-to-peak, and Rj within
// 30 % of the injected RMS, at every length and frequency. Before, a line
// in a band of two bins (5 Gb/s, 8000 UI, 50 MHz: bands of 1 MHz on a
// 625 kHz grid) stayed in the random part: Rj 4.9 ps, Tj 65 ps against 26.
TEST_F(FloorRecordLength, LineIsCutAtEveryLength) {
    const Sweep sweeps[] = {
        // 5 Gb/s, 6 ps at frequencies on and off the bins of every length.
        {200e-12,
         1e-12,
         6e-12,
         {20e6, 50e6, 137e6, 300e6},
         {4000, 5000, 6000, 8000, 10000, 12000, 16000, 20000, 32000}},
        // 8 Gb/s, 10 ps at 1 MHz, in the narrow bands below 5 MHz.
        {125e-12, 1e-12, 10e-12, {1e6, 2.7e6}, {100000, 130000, 160000, 200000, 240000}},
    };
    for (const Sweep& s : sweeps) ExpectLineCutAtEveryLength(s);
}

}  // namespace
