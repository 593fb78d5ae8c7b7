// The margin steps fold the record once for the all-bit, transition and
// non-transition eyes together. Their results, envelopes and composite must be
// those of the three eyes measured one after another on their whole folds.
#include <cstring>
#include <random>
#include <vector>

#include "eyes_fixture.hpp"

namespace {

using velk::Envelope;

// One UI of 100 ps sampled every 5 ps gives 20 samples per UI.
constexpr double kUI = 100e-12;
constexpr double kInterval = 5e-12;

// Builds the capture once, then exposes it as a waveform view and two clocks over the same
// crossing times: a plain one and one that also carries per-UI DFE feedback and decisions.
struct Jittered {
    siggen::Capture cap;
    VelkWaveform wave{};
    std::vector<double> times;
    std::vector<double> offsets;
    VelkCrossovers clock{};
    // The same clock with DFE feedback and decisions per UI.
    std::vector<VelkTwoPartCrossover> two_part;
    VelkCrossovers dfe_clock{};
    Jittered() {
        cap = NoisyPrbs7(kUI, kInterval, 3000, 21);
        // The view points into cap.diff, so the capture must stay alive and unresized while the
        // view is used.
        wave = {uint32_t(cap.diff.size()), kInterval, cap.diff.data(), 0, 0};
        // An ideal clock on the first edge, with offsets of a few ps.
        const double first = 0.5 * kUI;
        // Offsets and then feedback values are drawn in that order from one fixed-seed generator,
        // so both are the same on every run.
        std::mt19937 rng(4);
        std::normal_distribution<double> q(0.0, 1.5e-12);
        // 2990 crossings at 0.5 UI plus whole UIs; the fixture's last UI, 2980, stays inside this
        // clock.
        for (int i = 0; i < 2990; ++i) {
            times.push_back(first + i * kUI);
            offsets.push_back(q(rng));
        }
        clock.ulNumCrossovers = uint32_t(times.size());
        clock.pdCrossoverTimes = times.data();
        // Feedback lies uniformly in plus or minus 0.03. The decision is -1 on every third UI and
        // +1 otherwise.
        std::uniform_real_distribution<float> fb(-0.03f, 0.03f);
        two_part.resize(times.size());
        for (size_t i = 0; i < times.size(); ++i) {
            two_part[i].fDFEFeedback = fb(rng);
            two_part[i].cDFEDecision = int8_t(i % 3 == 0 ? -1 : 1);
        }
        // Copies the crossing count and times pointer, so both clocks read the same times vector.
        dfe_clock = clock;
        dfe_clock.psTwoPartData = two_part.data();
        dfe_clock.ulTwoPartCount = uint32_t(two_part.size());
    }
};

// One static instance built on first use: every test shares it, and the raw pointers inside it
// keep pointing at its own vectors.
const Jittered& Capture() {
    static const Jittered j;
    return j;
}

struct Outcome {
    VelkStatus status = Velk_SUCCESS;
    VelkEyeMargins trans{}, non_trans{};
    std::vector<velk::EnvelopeEntry> env[6];
    int32_t composite = -1;
    double position = -1.0;
};

// The first four envelope arrays are copied with the all-bit bin count, and the last two with the
// non-transition count.
void Keep(Outcome* out, uint32_t bins_all, uint32_t bins_non_trans) {
    for (int a = 0; a < 6; ++a) {
        const auto* e = velk::EnvelopeArray(static_cast<Envelope>(a));
        out->env[a].assign(e, e + (a < 4 ? bins_all : bins_non_trans));
    }
    out->composite = velk::AllBitCompositeIndex();
    out->position = velk::AllBitCompositePosition();
}

// Margins are compared bytewise, so equal is exact, padding included. ASSERT_EQ on the sizes
// leaves the function before it indexes vectors of different length.
void ExpectSame(const Outcome& a, const Outcome& b, const char* what) {
    EXPECT_EQ(a.status, b.status) << what;
    EXPECT_EQ(std::memcmp(&a.trans, &b.trans, sizeof a.trans), 0) << what;
    EXPECT_EQ(std::memcmp(&a.non_trans, &b.non_trans, sizeof a.non_trans), 0) << what;
    EXPECT_EQ(a.composite, b.composite) << what;
    EXPECT_EQ(a.position, b.position) << what;
    for (int k = 0; k < 6; ++k) {
        ASSERT_EQ(a.env[k].size(), b.env[k].size()) << what;
        for (size_t g = 0; g < a.env[k].size(); ++g) {
            EXPECT_EQ(a.env[k][g].value, b.env[k][g].value) << what << " array " << k << " " << g;
            EXPECT_EQ(a.env[k][g].ui, b.env[k][g].ui) << what << " array " << k << " " << g;
        }
    }
}

class MarginsFold : public AnalysisTest {
  protected:
    // Hexagonal masks: the narrow one spans 0.3 to 0.7 UI, the wide one 0.2 to 0.8, so the wide
    // one can need a different bin count.
    TestMask narrow{{0.3, 0.45, 0.55, 0.7, 0.55, 0.45}, {0.0f, 0.36f, 0.36f, 0.0f, -0.36f, -0.36f}};
    TestMask wide{{0.2, 0.35, 0.65, 0.8, 0.65, 0.35}, {0.0f, 0.35f, 0.35f, 0.0f, -0.35f, -0.35f}};
    VelkGenCompParams params{};
    VelkDFEFilterParams dfe{};
    // UI range passed to every diagram and margin call.
    uint32_t b = 3, c = 2980;
    // Feedback from the eye clock's own entries: switching at the UI's
    // middle (order and shift set) or held through it.
    void UseFeedback(bool on, bool switching) {
        // The DFE fields are set even when feedback is off; only the pointer decides whether they
        // are used, and it also decides which clock Clock() returns.
        params.psDFEFilterParams = on ? &dfe : nullptr;
        dfe.iDFEEyeHeightClock = 1;
        dfe.iDFEHeightShiftLocation = switching ? 1 : 0;
        params.iDFEOrderOfOperation = 1;
    }
    const VelkCrossovers* Clock() const {
        return params.psDFEFilterParams != nullptr ? &Capture().dfe_clock : &Capture().clock;
    }
    void SetUp() override {
        AnalysisTest::SetUp();
        params.dTargetUI = kUI;
        params.dEyeScanRangeXStart = 0.3;
        params.dEyeScanRangeXStop = 0.7;
        params.fVoltageHistBinSize = 2e-3f;
        params.iVoltageHistTrimCount = 2;
        params.iMaskViolations = 1;
        Use(narrow, narrow);
    }
    void Use(const TestMask& t, const TestMask& n) {
        params.sTransTemplate = t.record;
        params.sTransPassFailInfo = t.info;
        params.sNonTransTemplate = n.record;
        params.sNonTransPassFailInfo = n.info;
    }

    // Takes the time-domain CDR path without offsets, or the plain path with the per-UI offsets.
    // Callers keep h alive for as long as they read the returned slot.
    EyeTraceSlot Fold(VelkEyeKind kind, bool td_cdr, velk::OwnedHandle* h) {
        const Jittered& j = Capture();
        EyeTraceSlot eye{};
        const VelkStatus st =
            td_cdr ? Velk_SINGLE_DIAGRAM_TD_CDR_SSC(kind, 1, &params, &j.wave, b, c, Clock(), 0.0,
                                                    0.0, &eye, h->out())
                   : Velk_SINGLE_DIAGRAM(kind, 1, &params, &j.wave, b, c, Clock(), 0,
                                         j.offsets.data(), 0.0, 0.0, &eye, h->out());
        EXPECT_EQ(st, Velk_SUCCESS);
        return eye;
    }

    void CopyComposite(VelkEyeMargins* m) {
        const int32_t p = velk::AllBitCompositeIndex();
        // No composite was found, so the margin's composite fields keep their values.
        if (p < 0) return;
        m->dCompositeLocation = velk::AllBitCompositePosition();
        // Reads the all-bit arrays, not the per-eye ones, so each eye reports the all-bit
        // composite.
        m->fCompositeTop = float(velk::EnvelopeArray(Envelope::kAllUpper)[p].value);
        m->fCompositeBottom = float(velk::EnvelopeArray(Envelope::kAllLower)[p].value);
    }

    // The three eyes one after another, each on its whole fold.
    Outcome OneByOne(bool td_cdr) {
        Outcome out;
        VelkCompData r{};
        // The all-bit eye uses the transition mask's bin count.
        EXPECT_EQ(velk::EnsureEyeBins(params.sTransPassFailInfo), Velk_SUCCESS);
        const uint32_t bins_all = velk::EyeBinCount();
        // Cleared first so that envelopes and a composite left by an earlier case cannot reach
        // this one.
        velk::ResetEnvelope(velk::EnvelopeArray(Envelope::kAllUpper),
                            velk::EnvelopeArray(Envelope::kAllLower));
        velk::ResetAllBitComposite();
        // Only range-max measures the all-bit eye; its margins go to the non-transition slot.
        if (params.eVoltageMarginType == Velk_RANGE_MAX) {
            velk::OwnedHandle h;
            const EyeTraceSlot eye = Fold(Velk_EYE_ALL_BITS, td_cdr, &h);
            int32_t p = -1;
            EXPECT_EQ(
                velk::RangeMaxMargins(params, params.sNonTransPassFailInfo, &r.sNonTransMargins,
                                      velk::EnvelopeArray(Envelope::kAllUpper),
                                      velk::EnvelopeArray(Envelope::kAllLower), &p, eye),
                Velk_SUCCESS);
            if (p >= 0) {
                // Grid position of bin p: with 201 bins over 0.3 to 0.7 the step is 0.002, so p =
                // 100 gives 0.5 UI.
                const double step = (params.dEyeScanRangeXStop - params.dEyeScanRangeXStart) /
                                    (velk::EyeBinCount() - 1);
                velk::SetAllBitComposite(p, params.dEyeScanRangeXStart + p * step);
            }
            // Crossings are counted once, on the all-bit eye, and split between the transition and
            // non-transition margins.
            if (params.iMaskViolations != 0) {
                EXPECT_EQ(
                    velk::CountMaskCrossings(eye, params.sTransTemplate, params.sTransPassFailInfo,
                                             &r.sTransMargins, &r.sNonTransMargins),
                    Velk_SUCCESS);
            }
        }
        uint32_t bins_non_trans = bins_all;
        if (td_cdr) {
            // This path folds no transition or non-transition eye, so both slots carry the all-bit
            // result.
            r.sTransMargins = r.sNonTransMargins;
        } else {
            for (const VelkEyeKind kind :
                 {Velk_EYE_TRANSITION_BITS, Velk_EYE_NON_TRANSITION_BITS}) {
                const bool trans = kind == Velk_EYE_TRANSITION_BITS;
                const VelkPassFailInfo& info =
                    trans ? params.sTransPassFailInfo : params.sNonTransPassFailInfo;
                VelkEyeMargins* m = trans ? &r.sTransMargins : &r.sNonTransMargins;
                velk::OwnedHandle h;
                const EyeTraceSlot eye = Fold(kind, false, &h);
                if (!trans) {
                    // Re-sized for the non-transition mask, whose width can change the bin count
                    // recorded for the last two envelopes.
                    EXPECT_EQ(velk::EnsureEyeBins(info), Velk_SUCCESS);
                    bins_non_trans = velk::EyeBinCount();
                }
                auto* up =
                    velk::EnvelopeArray(trans ? Envelope::kTransUpper : Envelope::kNonTransUpper);
                auto* lo =
                    velk::EnvelopeArray(trans ? Envelope::kTransLower : Envelope::kNonTransLower);
                // Only this eye's envelopes are cleared; the all-bit ones keep the composite that
                // CopyComposite reads.
                velk::ResetEnvelope(up, lo);
                if (params.eVoltageMarginType == Velk_CENTER_MIN) {
                    velk::CenterMinMargins(eye, info, m);
                } else {
                    int32_t p = -1;
                    EXPECT_EQ(velk::RangeMaxMargins(params, info, m, up, lo, &p, eye),
                              Velk_SUCCESS);
                    CopyComposite(m);
                }
            }
        }
        out.trans = r.sTransMargins;
        out.non_trans = r.sNonTransMargins;
        Keep(&out, bins_all, bins_non_trans);
        return out;
    }

    Outcome Together(bool td_cdr) {
        const Jittered& j = Capture();
        Outcome out;
        VelkCompData r{};
        out.status =
            td_cdr
                ? VelkFIND_MARGINS_TD_CDR_SSC(&params, &j.wave, b, c, Clock(), nullptr, nullptr, &r)
                : VelkFIND_MARGINS(&params, &j.wave, b, c, Clock(), 0, j.offsets.data(), &r);
        out.trans = r.sTransMargins;
        out.non_trans = r.sNonTransMargins;
        // The bin counts are recomputed after the call, in the same order OneByOne uses, so Keep
        // copies arrays of matching length.
        VelkPassFailInfo t = params.sTransPassFailInfo, n = params.sNonTransPassFailInfo;
        EXPECT_EQ(velk::EnsureEyeBins(t), Velk_SUCCESS);
        const uint32_t bins_all = velk::EyeBinCount();
        // The time-domain CDR path has no non-transition eye, so the transition mask sizes both
        // groups.
        EXPECT_EQ(velk::EnsureEyeBins(td_cdr ? t : n), Velk_SUCCESS);
        Keep(&out, bins_all, velk::EyeBinCount());
        return out;
    }
};

TEST_F(MarginsFold, OneFoldGivesTheResultsOfThreeWholeFolds) {
    struct Case {
        const char* name;
        VelkVoltageMarginType type;
        bool wide_non_trans;
        int32_t crossings;
        int32_t trim_count;
        int feedback;  // 0 none, 1 held through the UI, 2 switching at its middle
    } cases[] = {
        {"range-max", Velk_RANGE_MAX, false, 1, 2, 0},
        {"range-max, wider non-transition mask", Velk_RANGE_MAX, true, 1, 2, 0},
        {"range-max, trim factor, no crossings", Velk_RANGE_MAX, false, 0, 0, 0},
        {"range-max, feedback held", Velk_RANGE_MAX, true, 1, 2, 1},
        {"range-max, feedback switching", Velk_RANGE_MAX, false, 1, 2, 2},
        {"centre", Velk_CENTER_MIN, true, 1, 2, 0},
        {"centre, no crossings", Velk_CENTER_MIN, false, 0, 2, 0},
    };
    // Each case sets every field it varies, so settings from one case cannot leak into the next.
    for (const Case& k : cases) {
        params.eVoltageMarginType = k.type;
        Use(narrow, k.wide_non_trans ? wide : narrow);
        params.iMaskViolations = k.crossings;
        params.iVoltageHistTrimCount = k.trim_count;
        params.dVoltageHistTrimFactor = 0.002;
        UseFeedback(k.feedback != 0, k.feedback == 2);
        const Outcome ref = OneByOne(false);
        const Outcome got = Together(false);
        ExpectSame(ref, got, k.name);
        // Nonzero margins ensure the two results do not agree only because both stayed zero.
        EXPECT_NE(got.trans.fMinTopMargin, 0.0f) << k.name;
        EXPECT_NE(got.non_trans.fMinBottomMargin, 0.0f) << k.name;
        if (k.crossings != 0) {
            EXPECT_GT(got.trans.iTopViolations, 0) << k.name;
        }
    }
    // Feedback is turned off so Clock() returns the plain clock for the time-domain CDR
    // comparison.
    UseFeedback(false, false);
    // The time-domain-CDR road's margins: the all-bit eye alone.
    params.eVoltageMarginType = Velk_RANGE_MAX;
    Use(narrow, wide);
    ExpectSame(OneByOne(true), Together(true), "time-domain CDR");
}

}  // namespace
