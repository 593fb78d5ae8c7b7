// Choice of the CTLE entry on generator captures through a one-pole channel.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <siggen/siggen.hpp>

#include "dfe_record.hpp"
#include "analysis_fixture.hpp"
#include "crossings_fixture.hpp"
#include "qmx/alloc_seam.hpp"
#include "velk/velk.h"

namespace {

using crosstest::Wave;

class CtleSelectTest : public AnalysisTest {};

constexpr double kUi = 125e-12;  // 8 GT/s
constexpr double kPole = 1.5e9;  // the channel's pole

siggen::Capture Capture(double channel_pole_hz, std::size_t bits = 2400) {
    siggen::NrzConfig c;
    c.bits = bits;
    c.ui_s = kUi;
    c.sample_interval_s = kUi / 16;
    c.pattern.kind = siggen::PatternKind::prbs9;
    c.channel_pole1_hz = channel_pole_hz;
    c.edge.rise_2080_s = 25e-12;
    return siggen::generate_nrz(c);
}

// Zero at fz, poles far above the signal's band; the same gain above the
// zero for all (DC gain fz / fp1 of it), so only the shape differs.
VelkCTLEFilterParams Entry(float fz) {
    VelkCTLEFilterParams e{};
    e.fAdc = 0.5f * fz / float(kPole);
    e.fFz1 = fz;
    e.fFp1 = 6e10f;
    e.fFp2 = 8e10f;
    return e;
}
const VelkCTLEFilterParams kWeak = Entry(8e9f), kMatched = Entry(float(kPole)), kOver = Entry(3e8f);

struct Block {
    std::vector<VelkCTLEFilterParams> entries;
    VelkGenCompParams p{};
    explicit Block(std::vector<VelkCTLEFilterParams> e) : entries(std::move(e)) {
        p.iCTLEFilterParamsCount = int32_t(entries.size());
        p.psCTLEFilterParams = entries.data();
        p.iCTLEUICount = 2000;
        p.eCTLEOpt = OPT_EYE_RATIO;
        p.fCTLEBeginSampleWindow = 0.4f;
        p.fCTLEEndSampleWindow = 0.6f;
    }
};

int32_t Choose(const Wave& in, Block& b, VelkWaveform** out, VelkHandle* h) {
    int32_t chosen = -1;
    const VelkStatus st = VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(&in.w, &b.p, nullptr, kUi, 1,
                                                                      &chosen, out, h, nullptr);
    EXPECT_EQ(st, Velk_SUCCESS);
    return chosen;
}

TEST_F(CtleSelectTest, MatchedEntryWinsAndTiesKeepTheFirst) {
    const siggen::Capture cap = Capture(kPole);
    Wave in(cap.diff, cap.sample_interval_s);
    struct Case {
        std::vector<VelkCTLEFilterParams> entries;
        int32_t chosen;
    };
    const Case cases[] = {{{kWeak, kMatched, kOver}, 2},
                          {{kOver, kWeak, kMatched}, 3},
                          {{kWeak, kMatched, kMatched}, 2}};
    for (const Case& c : cases) {
        Block b(c.entries);
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        EXPECT_EQ(Choose(in, b, &out, &h), c.chosen);
        // The winner filtered the whole record.
        VelkWaveform* direct = nullptr;
        VelkHandle dh = 0;
        ASSERT_EQ(VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&in.w, c.entries[c.chosen - 1], nullptr,
                                                    &direct, &dh),
                  Velk_SUCCESS);
        ASSERT_EQ(out->ulNumSamples, direct->ulNumSamples);
        EXPECT_EQ(std::memcmp(out->pfData, direct->pfData, out->ulNumSamples * sizeof(float)), 0);
        Free(h);
        Free(dh);
    }
}

// The DFE-combined road: every candidate's DFE blocks are released, and the
// taps written back are the winner's, as its own DFE search finds them on
// the scored stretch. (Which entry wins depends on the DFE's figure of merit,
// which reads the eye's outer levels, so no winner is asserted.)
TEST_F(CtleSelectTest, DfeRoadWritesBackTheWinnersTaps) {
    const siggen::Capture cap = Capture(kPole);
    Wave in(cap.diff, cap.sample_interval_s);
    Block b({kWeak, kMatched, kOver});
    b.p.iCTLEUICount = 1000;
    VelkDFEFilterParams dfe = OneTapDfeRecord(kUi);
    dfe.iDFEWidthShiftLocation = 0;
    for (int i = 0; i < VELK_DFE_MAX_TAPS; ++i) {
        dfe.afTapMin[i] = -0.5f;
        dfe.afTapMax[i] = 0.5f;
    }
    b.p.psDFEFilterParams = &dfe;
    VelkWaveform* out = nullptr;
    VelkHandle h = 0;
    int32_t chosen = -1;
    ASSERT_EQ(VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(&in.w, &b.p, &dfe, kUi, 1, &chosen, &out,
                                                          &h, nullptr),
              Velk_SUCCESS);
    ASSERT_GE(chosen, 1);
    EXPECT_EQ(dfe.hDFEClock, 0);
    EXPECT_EQ(dfe.psDFEClock, nullptr);
    const float written = dfe.afDFETapValues[0];
    Free(h);

    // With the unequalised baseline scored as well, nothing is left in the
    // record either.
    Block base({kWeak, kMatched});
    base.p.iCTLEUICount = 1000;
    base.p.iAllowNoCTLE = 1;
    base.p.psDFEFilterParams = &dfe;
    ASSERT_EQ(VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(&in.w, &base.p, &dfe, kUi, 1, nullptr,
                                                          &out, &h, nullptr),
              Velk_SUCCESS);
    EXPECT_EQ(dfe.hDFEClock, 0);
    Free(h);
    dfe.afDFETapValues[0] = written;

    // The winner's own search on the scored stretch.
    const uint32_t count = uint32_t(std::ceil(1.02 * 1000 * kUi / cap.sample_interval_s));
    Wave stretch(std::vector<float>(cap.diff.begin(), cap.diff.begin() + count),
                 cap.sample_interval_s);
    VelkWaveform* f = nullptr;
    VelkHandle fh = 0;
    ASSERT_EQ(VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&stretch.w, b.entries[size_t(chosen - 1)], nullptr,
                                                &f, &fh),
              Velk_SUCCESS);
    double lo = 0, hi = 0;
    float top = 0, bottom = 0;
    ASSERT_EQ(VelkFIND_DFE_TAP(f, &b.p, &dfe, nullptr, &lo, &hi, &top, &bottom, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              Velk_SUCCESS);
    EXPECT_EQ(dfe.afDFETapValues[0], written);
    EXPECT_NE(written, 0.0f);
    Free(fh);
}

TEST_F(CtleSelectTest, UnequalisedRecordKeptWhenNothingBeatsIt) {
    const siggen::Capture cap = Capture(0.0);  // no channel: a perfect eye
    Wave in(cap.diff, cap.sample_interval_s, 3, 2);
    for (bool allow_none : {true, false}) {
        Block b({kWeak, kOver});
        b.p.iAllowNoCTLE = allow_none ? 1 : 0;
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        const int32_t chosen = Choose(in, b, &out, &h);
        if (allow_none) {
            EXPECT_EQ(chosen, 0);
            EXPECT_EQ(out->ulNumSamples, in.w.ulNumSamples);
            EXPECT_EQ(out->ulLeadingInvalid, 3u);
            EXPECT_EQ(out->ulTrailingInvalid, 2u);
            EXPECT_EQ(std::memcmp(out->pfData - 3, in.store.data(), in.store.size() * 4), 0);
        } else {
            EXPECT_NE(chosen, 0);  // the first candidate is taken without a baseline
        }
        Free(h);
    }
    Block none({});
    VelkWaveform* out = nullptr;
    VelkHandle h = 0;
    EXPECT_EQ(Choose(in, none, &out, &h), 0);
    EXPECT_EQ(std::memcmp(out->pfData, in.w.pfData, in.w.ulNumSamples * 4), 0);
    Free(h);
}

TEST_F(CtleSelectTest, WinnerIsAppliedWithTheValuesItWasScoredWith) {
    const siggen::Capture cap = Capture(kPole);
    Wave in(cap.diff, cap.sample_interval_s);
    // Entry 1's own values are invalid; the switch scores it with the
    // reference values, and it wins on a ratio against a weak entry.
    Block b({Entry(0.0f), kWeak});
    b.p.iSSCSignalPresent = 2;
    VelkWaveform* out = nullptr;
    VelkHandle h = 0;
    int32_t chosen = -1;
    ASSERT_EQ(VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(&in.w, &b.p, nullptr, kUi, 1, &chosen,
                                                          &out, &h, nullptr),
              Velk_SUCCESS);
    EXPECT_EQ(b.p.iSSCSignalPresent, 0);
    ASSERT_EQ(chosen, 1);
    int32_t sw = 1;
    VelkWaveform* ref = nullptr;
    VelkHandle rh = 0;
    ASSERT_EQ(VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(&in.w, b.entries[0], &sw, &ref, &rh), Velk_SUCCESS);
    ASSERT_EQ(out->ulNumSamples, ref->ulNumSamples);
    EXPECT_EQ(std::memcmp(out->pfData, ref->pfData, out->ulNumSamples * 4), 0);
    Free(h);
    Free(rh);
}

TEST_F(CtleSelectTest, BadInputs) {
    const siggen::Capture cap = Capture(kPole, 300);
    Wave in(cap.diff, cap.sample_interval_s);
    VelkWaveform* out = nullptr;
    VelkHandle h = 0;
    struct Case {
        const char* what;
        void (*edit)(Block&);
        double ui;
        VelkStatus status;
    };
    const Case cases[] = {
        {"UI count 0", [](Block& b) { b.p.iCTLEUICount = 0; }, kUi, Velk_ERR_PARAM_RANGE},
        {"UI 0", [](Block&) {}, 0.0, Velk_ERR_PARAM_RANGE},
        {"negative UI", [](Block&) {}, -kUi, Velk_ERR_PARAM_RANGE},
        {"clock-recovery road without a DFE record", [](Block& b) { b.p.iDFEOrderOfOperation = 2; },
         kUi, Velk_ERR_PARAM_INVALID},
        {"entries without an array", [](Block& b) { b.p.psCTLEFilterParams = nullptr; }, kUi,
         Velk_ERR_PARAM_INVALID},
        {"a bad entry", [](Block& b) { b.entries[0].fFp2 = -1.0f; }, kUi, Velk_ERR_PARAM_RANGE},
        {"a window past the UI", [](Block& b) { b.p.fCTLEEndSampleWindow = 1.5f; }, kUi,
         Velk_ERR_PARAM_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block b({kMatched});
        c.edit(b);
        EXPECT_EQ(VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(&in.w, &b.p, nullptr, c.ui, 1,
                                                              nullptr, &out, &h, nullptr),
                  c.status);
        EXPECT_EQ(velk::HandlesInUse(), 0);
    }
    Block b({kMatched});
    EXPECT_EQ(VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(nullptr, &b.p, nullptr, kUi, 1, nullptr,
                                                          &out, &h, nullptr),
              Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(&in.w, nullptr, nullptr, kUi, 1, nullptr,
                                                          &out, &h, nullptr),
              Velk_ERR_PARAM_INVALID);
}

TEST_F(CtleSelectTest, EveryAllocationFailureReleasesEverything) {
    const siggen::Capture cap = Capture(kPole, 600);
    Wave in(cap.diff, cap.sample_interval_s);
    for (int k = 1;; ++k) {
        Block b({kWeak, kMatched});
        b.p.iCTLEUICount = 500;
        b.p.iAllowNoCTLE = 1;
        qmx::AllocSeam seam(k);
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        const VelkStatus st = VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(
            &in.w, &b.p, nullptr, kUi, 1, nullptr, &out, &h, nullptr);
        // The crossover search may report a failed allocation its own way.
        if (st == Velk_SUCCESS) {
            Velk_HANDLE_FREE(h);
        } else {
            EXPECT_TRUE(VELK_STATUS_IS_ERROR(st)) << k;
        }
        EXPECT_EQ(seam.live(), 0) << k;
        EXPECT_EQ(velk::HandlesInUse(), 0) << k;
        if (seam.calls() < k) {
            EXPECT_GT(k, 3);  // the seam saw the operation's allocations
            break;
        }
    }
}

}  // namespace

namespace {

// The clock-recovery roads score each entry by the adaptation's margins,
// which come from blocks after the 2500th only.
struct CdrBlock : Block {
    VelkDFEFilterParams dfe{};
    explicit CdrBlock(std::vector<VelkCTLEFilterParams> e) : Block(std::move(e)) {
        UseClockRecoveryScoring(p, kUi);
        p.iCDRIterations = 2520;
        p.iCTLEUICount = 82000;
        dfe.dUnitInterval = kUi;
        dfe.iDFETapCount = 1;
        for (int i = 0; i < VELK_DFE_MAX_TAPS; ++i) {
            dfe.afTapMin[i] = -0.5f;
            dfe.afTapMax[i] = 0.5f;
        }
        p.psDFEFilterParams = &dfe;
    }
};

TEST_F(CtleSelectTest, ClockRecoveryRoadsScoreByTheMargins) {
    const siggen::Capture cap = Capture(kPole, 84000);
    Wave in(cap.diff, cap.sample_interval_s);
    // Width, not height: a weaker entry keeps more of the low-frequency gain
    // and the DFE takes out its first post-cursor, so its voltage margins
    // are larger; the over-equalised entry closes the eye in time.
    CdrBlock b({kOver, kMatched});
    b.p.eCTLEOpt = OPT_EYE_WIDTH;
    VelkCDRAdaptBlock cdr{};
    VelkWaveform* out = nullptr;
    VelkHandle h = 0;
    int32_t chosen = -1;
    ASSERT_EQ(VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(&in.w, &b.p, nullptr, kUi, 1, &chosen,
                                                          &out, &h, &cdr),
              Velk_SUCCESS);
    EXPECT_EQ(chosen, 2);
    // The last entry's adaptation is what the records keep.
    EXPECT_EQ(b.dfe.dUnitInterval, kUi);
    EXPECT_GT(b.p.dDFEPhaseShift, 0.0);
    EXPECT_LE(b.p.dDFEPhaseShift, 100.0);
    EXPECT_EQ(cdr.hVrefTrace, 0);  // traces not kept while scoring
    Free(h);

    // The stretch each entry is scored on holds the loop's blocks whatever
    // the UI count (once the default 2000 UI refused every record, however
    // long): the windowed and the plain road both score.
    for (const int ssc : {1, 0}) {
        SCOPED_TRACE(ssc);
        CdrBlock w({kOver, kMatched});
        w.p.eCTLEOpt = OPT_EYE_WIDTH;
        w.p.iSSCMode = ssc;
        w.p.iCTLEUICount = 2000;
        ASSERT_EQ(VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(&in.w, &w.p, nullptr, kUi, 1, &chosen,
                                                              &out, &h, &cdr),
                  Velk_SUCCESS);
        EXPECT_EQ(chosen, 2);
        Free(h);
    }
    // What is refused is named: too few blocks to score any, and more
    // blocks than the record holds.
    const struct {
        int iterations;
        const char* cause;
    } refused[] = {{2500, "blocks after the 2500th; CDRIterations leaves none"},
                   {2700, "2700 blocks of 32 UI (CDRIterations) need 87264 UI; the record holds"}};
    for (const auto& c : refused) {
        CdrBlock s({kMatched});
        s.p.iCDRIterations = c.iterations;
        const VelkStatus st = VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(
            &in.w, &s.p, nullptr, kUi, 1, &chosen, &out, &h, &cdr);
        EXPECT_EQ(st, Velk_ERR_TD_CDR_UI) << c.iterations;
        EXPECT_NE(std::string(Velk_Status_Message(st)).find(c.cause), std::string::npos)
            << Velk_Status_Message(st);
    }
    // The windowed road's baseline with a joint DFE has no positions: a
    // clear status.
    CdrBlock j({kMatched});
    j.p.iSSCMode = 1;
    j.p.iAllowNoCTLE = 1;
    j.p.iCTLEUICount = 2000;
    EXPECT_EQ(VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(&in.w, &j.p, &j.dfe, kUi, 1, &chosen,
                                                          &out, &h, &cdr),
              Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

}  // namespace
