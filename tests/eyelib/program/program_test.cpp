// The library driven as the program drives it, through libbrellix.so only:
// a split run and a single run into handles it keeps, reading the worst
// eyes, releasing, and running again into the released slots.
#include <gtest/gtest.h>

#include <cmath>

#include "capture.hpp"

using namespace eyetest;

namespace {

struct Plots {
    BrellixEyeResults results{};
    BrellixMarginBins transitionBins{}, eyeBins{};
    BrellixEyePoints transitionEyes[5]{}, eyeEyes[5]{};
    int16_t pass = 0;
    uint8_t* codes = nullptr;
    BrellixJitterHistogram histogram{};
    BrellixHandle run = 0;

    Plots() {
        transitionBins.sEnable = eyeBins.sEnable = 1;
        transitionBins.dBinWidth = eyeBins.dBinWidth = 0.02;
    }
    // The single-eye road: the template has no transition eye.
    BrellixStatus single(const BrellixWaveform& wave, const BrellixEyeParams& block) {
        return Brellix_GENERAL_COMPLIANCE_SINGLE_EYE(EYE_BITS_ALL, wave, block, &results, &eyeBins,
                                                     eyeEyes, &pass, &codes, &histogram, &run);
    }
};

TEST(Program, SplitThenSingleRunFreeAndReuse) {
    siggen::NrzConfig cfg = nrz(4000);
    cfg.jitter.rj_rms_s = 0.5e-12;
    cfg.eq = siggen::tx_eq_from_db(0.0, -3.5);
    siggen::Capture capture = siggen::generate_nrz(cfg);
    const BrellixWaveform wave = wave_of(capture);
    BrellixEyeParams block = params();
    block.usJitterHistogram = 1;

    Plots split;
    ASSERT_EQ(Brellix_GENERAL_COMPLIANCE_SPLIT_EYE(wave, block, &split.results,
                                                   &split.transitionBins, &split.eyeBins,
                                                   split.transitionEyes, split.eyeEyes, &split.pass,
                                                   &split.codes, &split.histogram, &split.run),
              Brellix_SUCCESS);
    EXPECT_EQ(split.run, 1);
    EXPECT_EQ(split.pass, 1);
    EXPECT_GT(split.results.ulEdgeCount, 0u);
    EXPECT_EQ(split.histogram.ulWindowCount, split.results.ulPassingWindows);

    Plots single;
    ASSERT_EQ(single.single(wave, block), Brellix_SUCCESS);
    EXPECT_EQ(single.run, 2);

    // The plot records point into the run blocks: read them as the eye
    // view would.
    double sum = 0;
    for (const BrellixEyePoints& e : split.transitionEyes)
        for (uint32_t i = 0; i < e.ulCount; ++i) sum += e.pdX[i] + e.pfY[i];
    for (const BrellixEyePoints& e : single.eyeEyes)
        for (uint32_t i = 0; i < e.ulCount; ++i) sum += e.pdX[i] + e.pfY[i];
    EXPECT_TRUE(std::isfinite(sum));

    // The whole-record clock the program asks for afterwards.
    uint32_t count;
    double* crossings;
    double smallest;
    BrellixHandle crossingHandle = 0;
    ASSERT_EQ(
        Brellix_FIND_CROSSOVERS(0, wave, 0, wave.ulNumSamples - 1, block.dTargetUnitInterval,
                                EYE_EDGES_ALL, &count, &crossings, &smallest, &crossingHandle),
        Brellix_SUCCESS);
    double ui = 0;
    ASSERT_EQ(Brellix_RECOVER_CLOCK_FROM_CROSSOVERS(EYE_CLOCK_EDGE_TO_EDGE_AVERAGE, count,
                                                    crossings, nullptr, wave.dSampleInterval,
                                                    block.dTargetUnitInterval, 0, count - 1, &ui),
              Brellix_SUCCESS);
    EXPECT_NEAR(ui, 100e-12, 1e-15);
    EXPECT_EQ(Brellix_HANDLE_FREE(crossingHandle), Brellix_SUCCESS);

    // Before the next test the program releases the run it holds.
    EXPECT_EQ(Brellix_HANDLE_FREE(split.run), Brellix_SUCCESS);
    Plots again;
    ASSERT_EQ(again.single(wave, block), Brellix_SUCCESS);
    EXPECT_EQ(again.run, 1);  // the lowest free slot
    EXPECT_EQ(again.results.dMaxPeakPeak, single.results.dMaxPeakPeak);

    // A too-short record: the program's message path, nothing held.
    BrellixWaveform shortWave = wave;
    shortWave.ulNumSamples = 999 * 20;
    Plots none;
    EXPECT_EQ(none.single(shortWave, block), Brellix_ERR_NOT_ENOUGH_UI);
    EXPECT_EQ(none.run, 0);

    // At exit the program releases everything it still holds.
    EXPECT_EQ(Brellix_HANDLE_FREE(single.run), Brellix_SUCCESS);
    EXPECT_EQ(Brellix_HANDLE_FREE(again.run), Brellix_SUCCESS);
    EXPECT_EQ(Brellix_HANDLES_FREE(), Brellix_SUCCESS);
}

}  // namespace
