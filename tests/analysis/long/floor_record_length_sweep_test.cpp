// The noise floor's record-length sweep, wide: lengths in steps of a
// quarter over twenty times the shortest, periodic jitter from 1 to 600 MHz,
// on and off the bins. At 8 Gb/s the lengths stop where the bands below
// 5 MHz reach 16 bins (1.46 million UI): there an off-grid line's leakage
// fills its own band and is not all cut (the README's Limits).
#include <cmath>
#include <vector>

#include "analysis_fixture.hpp"
#include "floor_record_length.hpp"
#include "frame/results.h"

namespace {

using floor_sweep::ExpectLineCutAtEveryLength;
using floor_sweep::Sweep;

class FloorRecordLengthSweep : public AnalysisTest {
  protected:
    void TearDown() override {
        ResetCompData(nullptr);
        AnalysisTest::TearDown();
    }
};

std::vector<uint32_t> Lengths(uint32_t from, uint32_t to) {
    std::vector<uint32_t> n;
    for (double v = from; v <= to; v *= 1.25) n.push_back(uint32_t(std::lround(v)));
    return n;
}

TEST_F(FloorRecordLengthSweep, LineIsCutAtEveryLengthAndFrequency) {
    const Sweep sweeps[] = {
        {200e-12, 1e-12, 6e-12, {10e6, 23e6, 50e6, 97e6, 137e6, 300e6, 611e6},
         Lengths(3000, 60000)},
        {200e-12, 2e-12, 3e-12, {10e6, 50e6, 300e6}, Lengths(3000, 60000)},
        {125e-12, 1e-12, 10e-12, {1e6, 2.7e6, 4.4e6}, Lengths(80000, 1200000)},
    };
    for (const Sweep& s : sweeps) ExpectLineCutAtEveryLength(s);
}

}  // namespace
