// The shared records: enumeration values, shared leading fields, and a
// parameter block that keeps its pointers when it is passed by value.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>

#include "velk/velk.h"

#if __has_include("brellix/brellix.h")
#include "brellix/brellix.h"
static_assert(offsetof(VelkWaveform, ulNumSamples) == offsetof(BrellixWaveform, ulNumSamples));
static_assert(offsetof(VelkWaveform, dSampleInterval) ==
              offsetof(BrellixWaveform, dSampleInterval));
static_assert(offsetof(VelkWaveform, pfData) == offsetof(BrellixWaveform, pfData));
#endif

namespace {

static_assert(sizeof(VelkStatus) == 4 && sizeof(VelkHandle) == 4);
static_assert(Velk_INTERP_LINEAR == 0 && Velk_INTERP_SINC == 1 && Velk_INTERP_POLY == 2 &&
              Velk_INTERP_NONE == 3);
static_assert(BRICK_WALL == 0 && FIRST_ORDER == 1 && SECOND_ORDER == 2 && THIRD_ORDER == 3 &&
              FOURTH_ORDER == 4 && FIFTH_ORDER == 5 && SIXTH_ORDER == 6 && SEVENTH_ORDER == 7);
static_assert(Velk_CROSSOVERS_ALL == 0 && Velk_CROSSOVERS_RISING == 1 &&
              Velk_CROSSOVERS_FALLING == 2 && Velk_CROSSOVERS_RISE_FALL == 3 &&
              Velk_CROSSOVER_2PART_RISING == 17 && Velk_CROSSOVER_2PART_FALLING == 18 &&
              Velk_CROSSOVER_2PART_RISE_FALL == 19);
static_assert(PATCHK_OK == 0 && PATCHK_ZERO == 1 && PATCHK_RATIO == 2 && PATCHK_RATIO_ZERO == 3);
static_assert(OPT_EYE_WIDTH == 0 && OPT_EYE_HEIGHT == 1 && OPT_EYE_AREA == 2 && OPT_EYE_RATIO == 3);
static_assert(Velk_FIND_MIN == 0 && Velk_FIND_MAX == 1 && Velk_FIND_AVG == 2);
static_assert(Velk_PHASE_ERROR_MEAN == 0 && Velk_PHASE_ERROR_LEAST_SQUARES == 1);
static_assert(Velk_CENTER_MIN == 0 && Velk_RANGE_MAX == 1);
static_assert(Velk_EYE_ALL_BITS == 1 && Velk_EYE_TRANSITION_BITS == 2 &&
              Velk_EYE_NON_TRANSITION_BITS == 3);
static_assert(VELK_EDGE_RISING == 1 && VELK_EDGE_FALLING == 2 && VELK_EDGE_LONG_RUN == 4 &&
              VELK_EDGE_VIRTUAL == 8);
static_assert(Velk_ERR_MEMORY == 0xA0020000u && Velk_ERR_DFE_INTERVAL == 0xA000000Fu &&
              Velk_WARN_LF_BURSTS == 0x20000001u);
static_assert(VELK_STATUS_IS_ERROR(Velk_ERR_NOT_IMPLEMENTED) &&
              !VELK_STATUS_IS_ERROR(Velk_WARN_CROSSOVER_MEMORY));
// Fixed-size arrays the library and the program index alike.
static_assert(sizeof(VelkDFEFilterParams::afTapMin) == 16 * sizeof(float));
static_assert(sizeof(VelkPassFailInfo::adSlopes) == 6 * sizeof(double));
static_assert(sizeof(VelkGenCompParams::acDataFolder) == 500);
static_assert(sizeof(VelkEHExResults) == 20 * sizeof(double));
// The base road leaves the pulse-width jitter figures in the base results,
// where the base-test panel reads them.
static_assert(sizeof(VelkBaseCompData::dPwjTjAtBER) == sizeof(double) &&
              sizeof(VelkBaseCompData::dPwjDjDeltaDelta) == sizeof(double) &&
              sizeof(VelkBaseCompData::dPwjRjRMS) == sizeof(double));

// Stands for a driver that takes the block by value, as the compliance
// drivers do: it reads through every pointer and writes back through some.
[[gnu::noinline]] void DriverByValue(VelkGenCompParams p, const VelkGenCompParams* original) {
    EXPECT_NE(&p, original);
    const void* const copied[] = {p.pdJitterFilterPolesZeros,
                                  p.psSSCSquelchParams,
                                  p.psPatChkData,
                                  p.psCTLEFilterParams,
                                  p.psDFEFilterParams,
                                  p.sNonTransTemplate.pdXArray,
                                  p.sNonTransTemplate.pfYArray,
                                  p.sNonTransTemplate.aulIntervalIdxArray,
                                  p.sTransTemplate.pdXArray,
                                  p.sTransTemplate.pfYArray,
                                  p.sTransTemplate.aulIntervalIdxArray,
                                  p.psGen3BaseCompParameters,
                                  p.psSparamData,
                                  p.pcCompParamsFileName,
                                  p.pcDebugWaveformBaseName,
                                  p.psEHExParams};
    const void* const given[] = {original->pdJitterFilterPolesZeros,
                                 original->psSSCSquelchParams,
                                 original->psPatChkData,
                                 original->psCTLEFilterParams,
                                 original->psDFEFilterParams,
                                 original->sNonTransTemplate.pdXArray,
                                 original->sNonTransTemplate.pfYArray,
                                 original->sNonTransTemplate.aulIntervalIdxArray,
                                 original->sTransTemplate.pdXArray,
                                 original->sTransTemplate.pfYArray,
                                 original->sTransTemplate.aulIntervalIdxArray,
                                 original->psGen3BaseCompParameters,
                                 original->psSparamData,
                                 original->pcCompParamsFileName,
                                 original->pcDebugWaveformBaseName,
                                 original->psEHExParams};
    for (size_t i = 0; i < std::size(copied); ++i) {
        EXPECT_NE(copied[i], nullptr) << i;
        EXPECT_EQ(copied[i], given[i]) << i;
    }
    p.psPatChkData->dEdgeDensity = 0.5;
    p.psPatChkData->ePatChkResult = PATCHK_RATIO;
    p.psDFEFilterParams->afDFETapValues[1] = -0.02f;
    p.psSparamData->dFLowPass = 1.6e10;
    p.psEHExParams->dRnRMSInput = 1e-3;
    p.psCTLEFilterParams[1].fAdc = 0.25f;
    p.pdJitterFilterPolesZeros[9] = 7.0;
    p.sNonTransTemplate.pfYArray[2] = 0.125f;
    // By-value fields change only this copy.
    p.dDFEPhaseShift = 42.0;
    p.iSSCSignalPresent = 0;
}

TEST(Records, ParameterBlockByValueKeepsItsPointers) {
    VelkPatDef def{};
    VelkPatChkData patchk{};
    patchk.psPatDefArray = &def;
    VelkCTLEFilterParams ctle[2]{};
    VelkDFEFilterParams dfe{};
    VelkSparamData sparam{};
    VelkEHExParams ehex{};
    VelkSSCSquelchParams squelch{};
    VelkGen3BaseCompParameters base{};
    double poles_zeros[10]{};
    double x[6]{}, tx[6]{};
    float y[6]{}, ty[6]{};
    uint32_t idx[6]{}, tidx[6]{};
    char dump_name[] = "dump.txt";
    char wave_name[] = "waves";

    VelkGenCompParams p{};
    p.psPatChkData = &patchk;
    p.psCTLEFilterParams = ctle;
    p.iCTLEFilterParamsCount = 2;
    p.psDFEFilterParams = &dfe;
    p.psSparamData = &sparam;
    p.psEHExParams = &ehex;
    p.psSSCSquelchParams = &squelch;
    p.psGen3BaseCompParameters = &base;
    p.pdJitterFilterPolesZeros = poles_zeros;
    p.sNonTransTemplate.pdXArray = x;
    p.sNonTransTemplate.pfYArray = y;
    p.sNonTransTemplate.aulIntervalIdxArray = idx;
    p.sTransTemplate = {4, tx, ty, tidx, 0.0, 0.0f};
    p.pcCompParamsFileName = dump_name;
    p.pcDebugWaveformBaseName = wave_name;
    p.dDFEPhaseShift = 10.0;
    p.iSSCSignalPresent = 1;

    DriverByValue(p, &p);

    EXPECT_EQ(patchk.dEdgeDensity, 0.5);
    EXPECT_EQ(patchk.ePatChkResult, PATCHK_RATIO);
    EXPECT_EQ(dfe.afDFETapValues[1], -0.02f);
    EXPECT_EQ(sparam.dFLowPass, 1.6e10);
    EXPECT_EQ(ehex.dRnRMSInput, 1e-3);
    EXPECT_EQ(ctle[1].fAdc, 0.25f);
    EXPECT_EQ(poles_zeros[9], 7.0);
    EXPECT_EQ(y[2], 0.125f);
    EXPECT_EQ(p.dDFEPhaseShift, 10.0);
    EXPECT_EQ(p.iSSCSignalPresent, 1);
    EXPECT_EQ(p.psSSCSquelchParams, &squelch);
    EXPECT_EQ(p.psGen3BaseCompParameters, &base);
    EXPECT_EQ(p.pcCompParamsFileName, dump_name);
    EXPECT_EQ(p.pcDebugWaveformBaseName, wave_name);
}

}  // namespace

namespace {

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
