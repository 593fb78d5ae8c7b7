// The shared records: enumeration values, shared leading fields, array sizes,
// and the program's positional initialisers landing in the fields they name.
#include <gtest/gtest.h>

#include <cstddef>

#include "brellix/brellix.h"
#include "velk/velk.h"

// The two waveform records must keep their sample count, sample interval and data pointer at equal
// offsets, so code reading these leading fields through either type finds them in the same place;
// reordering either header fails the build here.
static_assert(offsetof(VelkWaveform, ulNumSamples) == offsetof(BrellixWaveform, ulNumSamples));
static_assert(offsetof(VelkWaveform, dSampleInterval) ==
              offsetof(BrellixWaveform, dSampleInterval));
static_assert(offsetof(VelkWaveform, pfData) == offsetof(BrellixWaveform, pfData));

namespace {

// Status and handle values must stay four bytes wide, whatever integer types the header uses for
// them.
static_assert(sizeof(VelkStatus) == 4 && sizeof(VelkHandle) == 4);
// Each enumerator is pinned to an exact number, not only kept distinct, so reordering an
// enumeration fails the build instead of quietly changing the stored values.
static_assert(Velk_INTERP_LINEAR == 0 && Velk_INTERP_SINC == 1 && Velk_INTERP_POLY == 2 &&
              Velk_INTERP_NONE == 3);
static_assert(BRICK_WALL == 0 && FIRST_ORDER == 1 && SECOND_ORDER == 2 && THIRD_ORDER == 3 &&
              FOURTH_ORDER == 4 && FIFTH_ORDER == 5 && SIXTH_ORDER == 6 && SEVENTH_ORDER == 7);
// The crossover types skip from 3 to 17; the parameter dump test depends on 17 to 19 being the
// two-part types.
static_assert(Velk_CROSSOVERS_ALL == 0 && Velk_CROSSOVERS_RISING == 1 &&
              Velk_CROSSOVERS_FALLING == 2 && Velk_CROSSOVERS_RISE_FALL == 3 &&
              Velk_CROSSOVER_2PART_RISING == 17 && Velk_CROSSOVER_2PART_FALLING == 18 &&
              Velk_CROSSOVER_2PART_RISE_FALL == 19);
static_assert(PATCHK_OK == 0 && PATCHK_ZERO == 1 && PATCHK_RATIO == 2 && PATCHK_RATIO_ZERO == 3);
static_assert(OPT_EYE_WIDTH == 0 && OPT_EYE_HEIGHT == 1 && OPT_EYE_AREA == 2 && OPT_EYE_RATIO == 3);
static_assert(Velk_FIND_MIN == 0 && Velk_FIND_MAX == 1 && Velk_FIND_AVG == 2);
static_assert(Velk_PHASE_ERROR_MEAN == 0 && Velk_PHASE_ERROR_LEAST_SQUARES == 1);
static_assert(Velk_CENTER_MIN == 0 && Velk_RANGE_MAX == 1);
// The eye bit selections start at 1, so a zero-filled record selects none of them.
static_assert(Velk_EYE_ALL_BITS == 1 && Velk_EYE_TRANSITION_BITS == 2 &&
              Velk_EYE_NON_TRANSITION_BITS == 3);
// The edge flags are separate single bits, so several can be combined with OR in one value.
static_assert(VELK_EDGE_RISING == 1 && VELK_EDGE_FALLING == 2 && VELK_EDGE_LONG_RUN == 4 &&
              VELK_EDGE_VIRTUAL == 8);
// These codes are compared as exact 32-bit values, not just by their error or warning class.
static_assert(Velk_ERR_MEMORY == 0xA0020000u && Velk_ERR_DFE_INTERVAL == 0xA000000Fu &&
              Velk_WARN_LF_BURSTS == 0x20000001u);
// The error test must tell the not-implemented error from the crossover-memory warning.
static_assert(VELK_STATUS_IS_ERROR(Velk_ERR_NOT_IMPLEMENTED) &&
              !VELK_STATUS_IS_ERROR(Velk_WARN_CROSSOVER_MEMORY));
// Fixed-size arrays the library and the program index alike.
static_assert(sizeof(VelkDFEFilterParams::afTapMin) == 16 * sizeof(float));
static_assert(sizeof(VelkPassFailInfo::adSlopes) == 6 * sizeof(double));
static_assert(sizeof(VelkGenCompParams::acDataFolder) == 500);
// The results record is exactly twenty doubles, with no other members and no padding.
static_assert(sizeof(VelkEHExResults) == 20 * sizeof(double));
// The base road leaves the pulse-width jitter figures in the base results,
// where the base-test panel reads them.
static_assert(sizeof(VelkBaseCompData::dPwjTjAtBER) == sizeof(double) &&
              sizeof(VelkBaseCompData::dPwjDjDeltaDelta) == sizeof(double) &&
              sizeof(VelkBaseCompData::dPwjRjRMS) == sizeof(double));

// The INIT macros fill their records by position, so each check ties one initialiser slot to the
// field it must land in; swapping two fields of the same type would pass compilation but fail
// here.
TEST(Records, ProgramConstantsFillTheirRecords) {
    const VelkSSCSquelchParams squelch = VELK_SSC_SQUELCH_PARAMS_INIT;
    const VelkNoiseFloorAlgParams noise = VELK_NOISE_FLOOR_PARAMS_INIT;
    EXPECT_EQ(squelch.dSSC_min_freq, 30000.0);
    EXPECT_EQ(squelch.dSSC_look_range, 20000.0);
    EXPECT_EQ(squelch.iSSC_max_harmonic, 21);
    EXPECT_EQ(noise.fMultFromMedianToIgnore, 3.0f);
    EXPECT_EQ(noise.dNoiseFloorCutoff2, 1e8);
    EXPECT_EQ(noise.dNoiseFreqRange3, 4e7);
}

}  // namespace
