// DFE: the decision history, levels in a window, the appliers, and the DFE
// on generator captures with a known pulse response (the order-0 walk's own
// checks are in equalisers_dfe_walk_test.cpp, what it hands out in
// equalisers_dfe_handout_test.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <siggen/siggen.hpp>

#include "analysis_fixture.hpp"
#include "crossings_fixture.hpp"
#include "dfe_fixture.hpp"
#include "dfe_record.hpp"
#include "equalisers/dfe.h"
#include "equalisers/dfe_core.h"
#include "velk/velk.h"

namespace {

using crosstest::Wave;
using namespace dfetest;

TEST(DfeHistory, MovesAndPredictions) {
    const float taps[2] = {0.1f, 0.05f};
    velk::DFEHistoryInit(2, taps);
    struct Step {
        int n;
        float d, fb;
    };
    // Decisions after each step, newest last: see the comments.
    const Step steps[] = {
        {1, 1.0f, 0.1f},      // +1
        {3, -1.0f, -0.05f},   // +1 +1 +1 -1
        {0, 1.0f, 0.15f},     // +1 +1 +1 +1
        {-2, -1.0f, -0.05f},  // +1 -1 (back two)
    };
    for (const Step& s : steps) EXPECT_FLOAT_EQ(velk::DFEHistoryAdvance(s.n, s.d), s.fb) << s.n;
    EXPECT_FLOAT_EQ(velk::DFEHistoryPredict(1.0f), 0.1f - 0.05f);
    EXPECT_FLOAT_EQ(velk::DFEHistoryPredict(-1.0f), -0.1f - 0.05f);
}

TEST(DfeHistory, WrapsPastTheWindowLikeAFullHistory) {
    float taps[16];
    for (int i = 0; i < 16; ++i) taps[i] = 0.01f * float(i + 1);
    velk::DFEHistoryInit(16, taps);
    std::vector<float> full(15, 0.0f);  // the zero entries before the first decision
    uint64_t state = 7;
    for (int step = 0; step < 3 * velk::kDfeHistoryWindow; ++step) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const float d = (state >> 40) & 1 ? 1.0f : -1.0f;
        int n = 1 + int((state >> 20) % 3);
        if (step % 97 == 96) n = -int((state >> 30) % 5);  // back moves and overwrites
        if (n >= 1) {
            const float previous = full.back();
            for (int i = 1; i < n; ++i) full.push_back(previous);
            full.push_back(d);
        } else {
            full.resize(full.size() - size_t(-n));
            full.back() = d;
        }
        const float got = velk::DFEHistoryAdvance(n, d);
        float want = 0.0f;
        for (int i = 0; i < 16; ++i) want += taps[i] * full[full.size() - 1 - size_t(i)];
        ASSERT_FLOAT_EQ(got, want) << step;
    }
    // A run longer than the window.
    const float last = full.back();
    EXPECT_NEAR(velk::DFEHistoryAdvance(5000, -last), -last * 0.01f + last * (1.36f - 0.01f), 1e-5);
}

TEST(DfeLevels, FindLevelInWindowTable) {
    const std::vector<float> ramp = {0, 1, 2, 3, 2, 1, 0};
    const std::vector<float> inside = {1, 0.5f, 3, 1};
    struct Case {
        const char* what;
        const std::vector<float>* x;
        double t1, t2;
        float min, max, avg;
    };
    const Case cases[] = {
        {"one instant", &ramp, 1.5, 1.5, 1.5f, 1.5f, 1.5f},
        {"inside one segment", &ramp, 1.2, 1.8, 1.2f, 1.8f, 1.5f},
        {"ends join the candidates", &ramp, 0.5, 4.5, 0.5f, 3.0f, 1.75f},
        {"both extremes strictly inside", &inside, 0.5, 2.5, 0.5f, 3.0f, 1.75f},
        {"window past both ends", &ramp, -5.0, 100.0, 0.0f, 3.0f, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wave w(*c.x, 1.0);
        EXPECT_NEAR(velk::FindLevelInWindow(&w.w, Velk_FIND_MIN, c.t1, c.t2), c.min, 1e-6);
        EXPECT_NEAR(velk::FindLevelInWindow(&w.w, Velk_FIND_MAX, c.t1, c.t2), c.max, 1e-6);
        EXPECT_NEAR(velk::FindLevelInWindow(&w.w, Velk_FIND_AVG, c.t1, c.t2), c.avg, 1e-6);
    }
}

// The equalised record is written in one pass over fresh memory: the values
// equal copying the input and subtracting entry by entry, also where entries
// leave gaps, share a boundary sample, run backwards or reach past the end,
// into a new record and in place.
TEST(DfeLevels, EqualisedRecordEqualsCopyThenSubtract) {
    const double dt = 1.0;
    std::vector<float> x(40);
    for (size_t k = 0; k < x.size(); ++k) x[k] = 0.1f * float(k) - 1.3f;
    const auto entry = [](double a, double b, float fb) {
        VelkTwoPartCrossover e{};
        e.dFirstPartTime = a;
        e.dSecondPartTime = b;
        e.fDFEFeedback = fb;
        return e;
    };
    crosstest::Record clock({0.0});
    clock.set_two_part({entry(-3.0, 2.5, 0.25f), entry(2.5, 6.0, -0.5f),    // boundary at 6: twice
                        entry(6.0, 9.5, 0.125f), entry(12.2, 15.0, 0.75f),  // gap 10..12
                        entry(4.5, 13.0, 0.0625f),                          // backwards
                        entry(14.0, 13.5, 3.0f),                            // empty
                        entry(30.5, 80.0, -0.375f)});                       // past the end
    std::vector<float> want = x;
    for (const VelkTwoPartCrossover& e : clock.two_part)
        for (size_t k = 0; k < want.size(); ++k)
            if (double(k) >= e.dFirstPartTime && double(k) <= e.dSecondPartTime)
                want[k] -= e.fDFEFeedback;
    std::vector<float> out(x.size(), 9.0f);
    Wave target(out, dt);
    velk::BuildEqualisedWaveform(&clock.r, x.data(), &target.w);
    Wave in_place(x, dt);
    velk::BuildEqualisedWaveform(&clock.r, in_place.w.pfData, &in_place.w);
    for (size_t k = 0; k < x.size(); ++k) {
        EXPECT_EQ(target.store[k], want[k]) << k;
        EXPECT_EQ(in_place.store[k], want[k]) << k;
    }
}

// Records of several of the writer's blocks: entries of every width, gaps,
// and moves back into samples already sent out; out of place at every
// alignment and in place.
TEST(DfeLevels, LongEqualisedRecordEqualsCopyThenSubtract) {
    const size_t n = 9001;
    std::vector<float> x(n);
    uint64_t state = 11;
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 33;
    };
    for (float& v : x) v = float(int(next() % 2001) - 1000) * 1e-3f;
    crosstest::Record clock({0.0});
    double t = -2.5;
    while (t < double(n) + 20.0 && clock.two_part.size() < 4000) {
        const double width = 0.25 + double(next() % 400) / 10.0;
        VelkTwoPartCrossover e{};
        e.dFirstPartTime = t;
        e.dSecondPartTime = t + width;
        e.fDFEFeedback = float(int(next() % 201) - 100) * 1e-3f;
        clock.two_part.push_back(e);
        t += width;
        if (next() % 100 == 0) t -= double(next() % 2500);  // back over sent samples
        if (next() % 40 == 0) t += double(next() % 30);     // a gap
    }
    clock.set_two_part(clock.two_part);
    std::vector<float> want = x;
    for (const VelkTwoPartCrossover& e : clock.two_part)
        for (size_t k = 0; k < n; ++k)
            if (double(k) >= e.dFirstPartTime && double(k) <= e.dSecondPartTime)
                want[k] -= e.fDFEFeedback;
    for (uint32_t offset = 0; offset < 4; ++offset) {
        Wave target(std::vector<float>(n, 9.0f), 1.0, offset);
        velk::BuildEqualisedWaveform(&clock.r, x.data(), &target.w);
        ASSERT_EQ(std::memcmp(target.w.pfData, want.data(), n * sizeof(float)), 0) << offset;
    }
    Wave in_place(x, 1.0);
    velk::BuildEqualisedWaveform(&clock.r, in_place.w.pfData, &in_place.w);
    EXPECT_EQ(std::memcmp(in_place.store.data(), want.data(), n * sizeof(float)), 0);
}

// Bits 1 0 1 1 0 0 1 0 of 16 samples, each edge a ramp through 0 centred on
// its boundary, and a tap 1 of -0.25 (an over-equalised channel): after a
// short bit the feedback steps by 0.5 against the edge. Switched at the
// boundary, where the ramp crosses 0, the step took E back across 0 just
// after it crossed. Both integrating appliers keep one crossing an edge
// for every ramp that spans whole samples around the boundary or a fraction
// of one, and every clock phase within the ramp; the applier along the
// data's crossings puts it where the old feedback does (x = old feedback).
TEST_F(DfeTest, FeedbackSwitchedInsideAnEdgeCrossesOnce) {
    const int bits[] = {1, 0, 1, 1, 0, 0, 1, 0};
    const int ui = 16;
    const float taps[1] = {-0.25f};
    for (const double ramp : {2.0, 4.0, 7.0}) {
        for (const double phase : {-0.5, 0.0, 0.5}) {
            std::vector<float> x(8 * ui);
            for (size_t k = 0; k < x.size(); ++k) {
                const double t = double(k);
                const int i = std::min(int(std::floor(t / ui + 0.5)), 7);
                const double from = i > 0 ? bits[i - 1] - 0.5 : bits[0] - 0.5;
                const double to = bits[i] - 0.5;
                const double u = std::clamp((t - i * ui) / ramp + 0.5, 0.0, 1.0);
                x[k] = float(from + (to - from) * u);
            }
            Wave in(x, 1.0);
            std::vector<double> edges;
            for (int i = 0; i <= 8; ++i) edges.push_back(i * ui + phase);
            edges[0] = 0.0;
            for (const bool at_crossings : {false, true}) {
                SCOPED_TRACE(testing::Message() << "ramp " << ramp << " phase " << phase
                                                << (at_crossings ? " at crossings" : ""));
                std::vector<float> e_store(x.size());
                VelkWaveform e{uint32_t(x.size()), 1.0, e_store.data(), 0, 0};
                float feedback[8];
                ASSERT_EQ(velk::ApplyDFEIntegrating(&in.w, 1, taps, edges.data(), 9, &e, ui,
                                                    nullptr, feedback, at_crossings),
                          Velk_SUCCESS);
                int crossings = 0;
                for (size_t k = 1; k < x.size(); ++k) {
                    if ((e_store[k] > 0.0f) == (e_store[k - 1] > 0.0f)) continue;
                    ++crossings;
                    if (!at_crossings) continue;
                    // The old feedback on both samples of the crossing.
                    const int i = int(std::floor(double(k) / ui + 0.5));
                    EXPECT_EQ(e_store[k - 1], x[k - 1] - feedback[i - 1]) << k;
                    EXPECT_EQ(e_store[k], x[k] - feedback[i - 1]) << k;
                }
                EXPECT_EQ(crossings, 5);
            }
        }
    }
}

TEST_F(DfeTest, IntegratingApplierSubtractsEachUisFeedback) {
    // Four UIs of 4 samples; dyadic values keep E - x exact.
    const std::vector<float> x = {0.5f,  0.5f,  0.5f,  0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f,
                                  -0.5f, -0.5f, -0.5f, 0.5f, 0.5f,  0.5f,  0.5f,  0.5f};
    Wave in(x, 1.0);
    std::vector<float> e_store(x.size());
    VelkWaveform e{uint32_t(x.size()), 1.0, e_store.data(), 0, 0};
    const float taps[2] = {0.125f, 0.0625f};
    const std::vector<double> edges = {0, 4, 8, 12, 16};
    int32_t decisions[4];
    float feedback[4];
    ASSERT_EQ(
        velk::ApplyDFEIntegrating(&in.w, 2, taps, edges.data(), 5, &e, 4.0, decisions, feedback),
        Velk_SUCCESS);
    const int want_d[4] = {1, -1, -1, 1};
    // UI 0: the first sample's sign x tap 1; then the taps over the decisions.
    const float want_f[4] = {0.125f, 0.125f, -0.125f + 0.0625f, -0.125f - 0.0625f};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(decisions[i], want_d[i]) << i;
        EXPECT_EQ(feedback[i], want_f[i]) << i;
        // A window's last sample is the next window's first.
        for (uint32_t k = 4 * i; k < 4 * i + (i < 3 ? 4 : 5); ++k)
            EXPECT_EQ(e_store[k] - x[k], -want_f[i]) << i << " " << k;
    }

    // The centre-to-centre applier: tap 1 only, windows between centres.
    ASSERT_EQ(
        velk::ApplyDFEBetweenCentres(&in.w, 2, taps, edges.data(), 5, &e, 4.0, decisions, feedback),
        Velk_SUCCESS);
    EXPECT_EQ(feedback[0], 0.125f);  // the first decision: x[0 + 2] is +0.5
    for (uint32_t k = 2; k <= 5; ++k) EXPECT_EQ(e_store[k] - x[k], -0.125f) << k;
    EXPECT_EQ(decisions[0], -1);  // sample 6 after the feedback
    EXPECT_EQ(e_store[0], x[0]);  // before the first centre: unchanged

    // Argument errors keep the applier's status.
    EXPECT_EQ(velk::ApplyDFEIntegrating(&in.w, 2, taps, edges.data(), 1, &e, 4.0, nullptr, nullptr),
              Velk_ERR_FILE_READ);
    EXPECT_EQ(velk::ApplyDFEIntegrating(&in.w, 2, taps, edges.data(), 5, &e, 0.0, nullptr, nullptr),
              Velk_ERR_FILE_READ);
    EXPECT_EQ(velk::ApplyDFEBetweenCentres(&in.w, 2, taps, nullptr, 5, &e, 4.0, nullptr, nullptr),
              Velk_ERR_FILE_READ);
    // A first decision index past the record stays inside it.
    const std::vector<double> late = {15.5, 16.0};  // first decision index 36
    EXPECT_EQ(
        velk::ApplyDFEBetweenCentres(&in.w, 1, taps, late.data(), 2, &e, 40.0, nullptr, nullptr),
        Velk_SUCCESS);
}

// E searched piece by piece has the crossings of the whole E searched at
// once, with the same decisions and feedback, for both appliers and any
// piece (down to one sample, shorter than a window: the block grows); also
// where crossings are dense enough to fill the record (both searches stop
// at the same one) and where a sample is not finite (the same refusal,
// naming the same index). Edges on whole samples make each window's last
// sample the next one's first, and put the windows' ends on the capture's
// crossings (edges from 0 for the integrating applier, from 32 for the one
// between centres): a piece searched before a window rewrites its first
// sample shows.
TEST_F(DfeTest, SearchedEHasTheWholeSearchsCrossings) {
    const siggen::Capture cap = PulseCapture(400);
    std::vector<float> capture(cap.diff.begin(), cap.diff.end());
    std::vector<float> dense(capture.size());
    for (size_t k = 0; k < dense.size(); ++k)
        dense[k] = float(std::sin(2.0 * std::numbers::pi * double(k) / 24.0));
    std::vector<float> poisoned = capture;
    poisoned[20000] = std::numeric_limits<float>::quiet_NaN();
    const double ui = 64.0;  // samples of 1 s
    const float taps[2] = {float(kH1), -0.02f};
    for (const std::vector<float>* x : {&capture, &dense, &poisoned}) {
        Wave in(*x, 1.0);
        const uint32_t n = in.w.ulNumSamples;
        for (const double first : {0.0, 32.0}) {
            // The second search ends short of the record, as one limited to
            // a count of UIs does.
            const uint32_t last = first == 0.0 ? n - 1 : n - 1001;
            std::vector<double> edges;
            for (double t = first; t < double(n); t += ui) edges.push_back(t);
            const uint32_t count = uint32_t(edges.size());
            for (const velk::DfeApplier applier :
                 {velk::DfeApplier::integrating, velk::DfeApplier::integrating_at_crossings,
                  velk::DfeApplier::between_centres}) {
                std::vector<float> e_store(n);
                VelkWaveform e{n, 1.0, e_store.data(), 0, 0};
                std::vector<int8_t> d1(count - 1);
                std::vector<float> f1(count - 1);
                const velk::DfeUiArrays a1{d1.data(), f1.data()};
                ASSERT_EQ(velk::ApplyDFE(applier, &in.w, 2, taps, edges.data(), count, ui, nullptr,
                                         a1, &e),
                          Velk_SUCCESS);
                VelkCrossovers* whole = nullptr;
                velk::OwnedHandle whole_h;
                const VelkStatus want =
                    velk::SearchCrossings(&e, 0.0f, 2, last, ui, Velk_CROSSOVERS_RISE_FALL, &whole,
                                          &whole_h, nullptr, false);
                const std::string cause = Velk_Status_Message(want);
                if (x == &dense) {
                    ASSERT_EQ(whole->ulNumCrossovers, uint32_t(last / ui * 1.25));
                }
                for (const uint64_t piece : {uint64_t{1}, uint64_t{7}, uint64_t{64}, uint64_t{1000},
                                             velk::SearchedE::kPiece}) {
                    SCOPED_TRACE(testing::Message() << (x == &capture ? "capture"
                                                        : x == &dense ? "dense"
                                                                      : "poisoned")
                                                    << " " << int(applier) << " " << piece);
                    velk::SearchedE searched;
                    ASSERT_EQ(searched.Begin(&in.w, 2, last, ui, Velk_CROSSOVERS_RISE_FALL, piece),
                              Velk_SUCCESS);
                    std::vector<int8_t> d2(count - 1);
                    std::vector<float> f2(count - 1);
                    VelkStatus st = velk::ApplyDFESearched(
                        applier, &in.w, 2, taps, edges.data(), count, ui, nullptr,
                        velk::DfeUiArrays{d2.data(), f2.data()}, searched);
                    VelkCrossovers* pieces = nullptr;
                    velk::OwnedHandle pieces_h;
                    if (st == Velk_SUCCESS)
                        st = searched.Finish(in.w.pfData, n, &pieces, &pieces_h);
                    ASSERT_EQ(st, want);
                    if (want != Velk_SUCCESS) {
                        EXPECT_EQ(Velk_Status_Message(want), cause);
                        continue;
                    }
                    EXPECT_EQ(d2, d1);
                    EXPECT_EQ(std::memcmp(f2.data(), f1.data(), f1.size() * sizeof(float)), 0);
                    ASSERT_EQ(pieces->ulNumCrossovers, whole->ulNumCrossovers);
                    ASSERT_GT(pieces->ulNumCrossovers, 100u);
                    EXPECT_EQ(std::memcmp(pieces->pdCrossoverTimes, whole->pdCrossoverTimes,
                                          whole->ulNumCrossovers * sizeof(double)),
                              0);
                    EXPECT_EQ(std::memcmp(pieces->pucEdgeFlags, whole->pucEdgeFlags,
                                          whole->ulNumCrossovers),
                              0);
                }
            }
        }
    }
    EXPECT_NE(
        std::string(Velk_Status_Message(Velk_ERR_PARAM_RANGE)).find("sample 20000 is not finite"),
        std::string::npos);
}

TEST(DfeClock, SscClockFollowsThePositions) {
    const double ui = 100e-12;
    const float positions[] = {10.0f, 10.0f, 42.0f};
    std::vector<double> edges(200);
    const uint32_t n = velk::SscClockEdges(positions, 3, ui, 1.0, 200, edges.data());
    EXPECT_EQ(n, 96u);  // three windows of 32, then no positions remain
    EXPECT_NEAR(edges[0], 0.1 * ui, 1e-20);
    EXPECT_NEAR(edges[32] - edges[31], ui, 1e-20);
    EXPECT_NEAR(edges[63] - edges[62], ui, 1e-20);
    EXPECT_NEAR(edges[64] - edges[63], 1.01 * ui, 1e-20);
    const float negative[] = {-150.0f};
    ASSERT_EQ(velk::SscClockEdges(negative, 1, ui, 1.0, 10, edges.data()), 10u);
    EXPECT_NEAR(edges[0], 0.5 * ui, 1e-20);  // raised by whole UIs above 0
}

// --------------------------------------------------------------- captures

siggen::PatternSpec Prbs9() {
    siggen::PatternSpec spec;
    spec.kind = siggen::PatternKind::prbs9;
    return spec;
}

struct Eye {
    VelkStatus status;
    double lo, hi, score;
    float top, bottom;
};

Eye FindTap(const Wave& in, const VelkGenCompParams& p, VelkDFEFilterParams* d) {
    Eye e{};
    e.status = VelkFIND_DFE_TAP(&in.w, &p, d, nullptr, &e.lo, &e.hi, &e.top, &e.bottom, nullptr,
                                nullptr, nullptr, nullptr, &e.score);
    return e;
}

TEST_F(DfeTest, FirstTapFromBitStatisticsAndTheEyeItOpens) {
    const siggen::Capture cap = PulseCapture();
    Wave in(cap.diff, cap.sample_interval_s);
    VelkGenCompParams p{};
    VelkDFEFilterParams d = DfeRecord();
    const Eye computed = FindTap(in, p, &d);
    ASSERT_EQ(computed.status, Velk_SUCCESS);
    EXPECT_NEAR(d.afDFETapValues[0], kH1, 0.02 * kH1);
    EXPECT_EQ(d.hDFEClock, 0);  // order 0 released its clock

    // Without a tap the eye's outer levels are h0 - h1; with tap h1 both
    // kinds of bit reach h0: the height rises by 2 h1.
    d.iDFEComputeTaps = 0;
    d.afDFETapValues[0] = 0.0f;
    const Eye plain = FindTap(in, p, &d);
    ASSERT_EQ(plain.status, Velk_SUCCESS);
    EXPECT_NEAR(plain.score, 2 * (kH0 - kH1), 1e-3);
    d.afDFETapValues[0] = float(kH1);
    const Eye equalised = FindTap(in, p, &d);
    EXPECT_NEAR(equalised.score - plain.score, 2 * kH1, 2e-3);
    EXPECT_NEAR(equalised.top, kH0, 1e-3);
    EXPECT_NEAR(equalised.lo, kUi, 0.01 * kUi);

    // Clamps: computed and given taps alike.
    d.afTapMax[0] = 0.05f;
    d.iDFEComputeTaps = 1;
    ASSERT_EQ(FindTap(in, p, &d).status, Velk_SUCCESS);
    EXPECT_EQ(d.afDFETapValues[0], 0.05f);
    d.iDFEComputeTaps = 0;
    d.afTapMax[0] = 0.3f;
    d.afTapMin[0] = 0.2f;
    d.afDFETapValues[0] = 0.0f;
    ASSERT_EQ(FindTap(in, p, &d).status, Velk_SUCCESS);
    EXPECT_EQ(d.afDFETapValues[0], 0.2f);
}

TEST_F(DfeTest, TapsFromStepResponses) {
    siggen::NrzConfig c;
    c.bits = 600;
    c.ui_s = kUi;
    c.sample_interval_s = kUi / 16;
    // Steps of 8 ones into 8 zeros between shorter runs.
    c.pattern.kind = siggen::PatternKind::user;
    c.pattern.user_bits = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0};
    c.edge.rise_2080_s = 2e-12;
    c.pulse.main_v = kH0;
    c.pulse.post_v = {0.1, 0.05, -0.03};
    const siggen::Capture cap = siggen::generate_nrz(c);
    Wave in(cap.diff, cap.sample_interval_s);
    float taps[VELK_DFE_MAX_TAPS];
    // Runs of 6 bits and more: the response settles within the copy.
    ASSERT_EQ(velk::EstimateTapsFromSteps(&in.w, 3, 6, 4, 0.0f, taps, kUi), Velk_SUCCESS);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(taps[k], c.pulse.post_v[size_t(k)], 0.05 * kH0) << k;
    EXPECT_EQ(taps[3], 0.0f);

    // No run long enough: Velk_ERR_PATTERN and the taps at 0.
    std::fill(std::begin(taps), std::end(taps), 1.0f);
    EXPECT_EQ(velk::EstimateTapsFromSteps(&in.w, 3, 40, 1, 0.0f, taps, kUi), Velk_ERR_PATTERN);
    for (float t : taps) EXPECT_EQ(t, 0.0f);
    // Argument errors.
    struct Bad {
        int32_t t, bits, steps;
        float offset;
        double ui;
    };
    const Bad bad[] = {{0, 1, 1, 0, kUi}, {17, 1, 1, 0, kUi},   {1, 0, 1, 0, kUi},
                       {1, 1, 0, 0, kUi}, {1, 1, 1, 1.5f, kUi}, {1, 1, 1, 0, 0.0}};
    for (const Bad& b : bad)
        EXPECT_EQ(velk::EstimateTapsFromSteps(&in.w, b.t, b.bits, b.steps, b.offset, taps, b.ui),
                  Velk_ERR_FILE_READ);
    // Through the DFE record: method 1 on a record without such runs keeps
    // the taps at 0 and the run goes on.
    VelkGenCompParams p{};
    VelkDFEFilterParams d = DfeRecord();
    d.iDFETapSelectionMethod = 1;
    d.iDFENumBitsInStep = 40;
    d.iDFENumStepsUsed = 1;
    d.iDFETapCount = 3;
    d.afDFETapValues[0] = 0.2f;
    EXPECT_EQ(FindTap(in, p, &d).status, Velk_SUCCESS);
    EXPECT_EQ(d.afDFETapValues[0], 0.0f);
}

TEST_F(DfeTest, OrderZeroDecisionsWidthsAndRunCounts) {
    const siggen::Capture cap = PulseCapture(1500);
    Wave in(cap.diff, cap.sample_interval_s, 2, 3);
    VelkGenCompParams p{};
    VelkDFEFilterParams d = DfeRecord();
    d.iDFEComputeTaps = 0;
    d.afDFETapValues[0] = float(kH1);
    VelkCrossovers *edges = nullptr, *clock = nullptr;
    VelkHandle edges_h = 0, clock_h = 0, out_h = 0;
    VelkWaveform* out = nullptr;
    double min_interval = 0.0;
    ASSERT_EQ(
        VelkAPPLY_DFE_FILTER_TO_WAVEFORM(&in.w, nullptr, &p, &d, &edges, &edges_h, &min_interval, 0,
                                         nullptr, nullptr, &clock, &clock_h, &out, &out_h),
        Velk_SUCCESS);
    EXPECT_EQ(clock, d.psDFEClock);  // one block
    EXPECT_EQ(out->ulLeadingInvalid, 2u);
    EXPECT_EQ(out->ulTrailingInvalid, 3u);
    const siggen::Truth& t = cap.truth;
    const std::vector<std::uint8_t> bits = siggen::make_bits(Prbs9(), 1600);
    const uint32_t first_bit = t.edge_ui[0];
    const uint32_t entries = clock->ulTwoPartCount;
    ASSERT_GT(entries, 1400u);
    uint32_t checked = 0;
    for (uint32_t j = 0; j < entries; ++j) {
        const VelkTwoPartCrossover& e = clock->psTwoPartData[j];
        if (e.iDFERunUIsLeft == int32_t(entries - j)) break;  // the open last run
        ASSERT_EQ(e.cDFEDecision, bits[first_bit + j] ? 1 : -1) << j;
        ASSERT_NEAR(e.dSecondPartTime - e.dFirstPartTime, kUi, 0.01 * kUi) << j;
        if (j + 1 < entries && e.iDFERunUIsLeft > 1) {
            ASSERT_EQ(clock->psTwoPartData[j + 1].iDFERunUIsLeft, e.iDFERunUIsLeft - 1) << j;
        }
        ++checked;
    }
    EXPECT_GT(checked, 1400u);
    // The equalised record: the feedback is gone at every bit centre.
    for (uint32_t j = 10; j < 1400; ++j) {
        const VelkTwoPartCrossover& e = clock->psTwoPartData[j];
        const auto k =
            uint32_t(0.5 * (e.dFirstPartTime + e.dSecondPartTime) / cap.sample_interval_s);
        ASSERT_NEAR(std::fabs(out->pfData[k]), kH0, 5e-3) << j;
    }
    // The release leaves the clock the caller holds.
    velk::ReleaseDfeBlocks(&d);
    EXPECT_EQ(d.psDFEClock, nullptr);
    EXPECT_EQ(d.hDFEClock, 0);
    Free(clock_h);
    Free(edges_h);
    Free(out_h);
}

TEST_F(DfeTest, RecoveredClockWritesTheUiCountBack) {
    const siggen::Capture cap = PulseCapture(400);
    Wave in(cap.diff, cap.sample_interval_s);
    VelkGenCompParams p{};
    p.dDFEPhaseShift = 50.0;
    const float taps[1] = {float(kH1)};
    uint32_t n = 100000;
    VelkCrossovers* clock = nullptr;
    VelkWaveform* out = nullptr;
    VelkHandle ch = 0, oh = 0;
    ASSERT_EQ(Compute_Recovered_Clock_Apply_DFE(&in.w, &p, kUi, 1, taps, nullptr, nullptr, &n,
                                                nullptr, &clock, &ch, &out, &oh),
              Velk_SUCCESS);
    const double span = double(in.w.ulNumSamples - 1) * cap.sample_interval_s;
    EXPECT_EQ(n, uint32_t((span - 0.5 * kUi) / kUi));
    EXPECT_EQ(clock->ulNumCrossovers, n);
    EXPECT_NEAR(clock->pdCrossoverTimes[0], 0.5 * kUi, 1e-20);
    Free(ch);
    Free(oh);
    // A smaller capacity is kept and not written.
    n = 10;
    ASSERT_EQ(Compute_Recovered_Clock_Apply_DFE(&in.w, &p, kUi, 1, taps, nullptr, nullptr, &n,
                                                nullptr, &clock, &ch, &out, &oh),
              Velk_SUCCESS);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(clock->ulNumCrossovers, 10u);
    Free(ch);
    Free(oh);
    // SSC without positions.
    p.iSSCMode = 1;
    EXPECT_EQ(Compute_Recovered_Clock_Apply_DFE(&in.w, &p, kUi, 1, taps, nullptr, nullptr, &n,
                                                nullptr, &clock, &ch, &out, &oh),
              Velk_ERR_PARAM_INVALID);
}

TEST_F(DfeTest, OrdersTwoAndThreeRunAlongTheIdealClock) {
    const siggen::Capture cap = PulseCapture(800);
    Wave in(cap.diff, cap.sample_interval_s);
    for (int order : {2, 3}) {
        for (int applier : {1, 0}) {
            SCOPED_TRACE(testing::Message() << order << " " << applier);
            VelkGenCompParams p{};
            p.iDFEOrderOfOperation = order;
            p.dDFEPhaseShift = 0.0;
            VelkDFEFilterParams d = DfeRecord();
            d.iDFEComputeTaps = 0;
            d.afDFETapValues[0] = float(kH1);
            d.iDFEWidthShiftLocation = applier;
            VelkWaveform* out = nullptr;
            VelkHandle oh = 0;
            ASSERT_EQ(
                VelkAPPLY_DFE_FILTER_TO_WAVEFORM(&in.w, nullptr, &p, &d, nullptr, nullptr, nullptr,
                                                 0, nullptr, nullptr, nullptr, nullptr, &out, &oh),
                Velk_SUCCESS);
            ASSERT_NE(d.psDFEClock, nullptr);
            ASSERT_NE(d.pdDFEClockOffsets, nullptr);
            EXPECT_GT(d.psDFEClock->ulNumCrossovers, 700u);
            Free(oh);
            // A second run over blocks the record still holds releases them
            // first (the fixture sees no handle left).
            ASSERT_EQ(
                VelkAPPLY_DFE_FILTER_TO_WAVEFORM(&in.w, nullptr, &p, &d, nullptr, nullptr, nullptr,
                                                 0, nullptr, nullptr, nullptr, nullptr, &out, &oh),
                Velk_SUCCESS);
            Free(oh);
            // SSC without positions fails clearly.
            p.iSSCMode = 1;
            EXPECT_EQ(
                VelkAPPLY_DFE_FILTER_TO_WAVEFORM(&in.w, nullptr, &p, &d, nullptr, nullptr, nullptr,
                                                 0, nullptr, nullptr, nullptr, nullptr, &out, &oh),
                Velk_ERR_PARAM_INVALID);
            velk::ReleaseDfeBlocks(&d);
            velk::ReleaseDfeBlocks(&d);  // a second release finds nothing
        }
    }
}

// Orders 1 to 3 filter the raw clock's phase jitter (order 2 and 3 only
// check the settings): a setting the filter refuses fails them and leaves
// order 0 alone. The clock the record keeps carries flag 0 on every edge
// (its block is not cleared).
TEST_F(DfeTest, JitterFilterRefusalsFailOrdersOneToThreeAndClockFlagsAreWritten) {
    const siggen::Capture cap = PulseCapture(800);
    Wave in(cap.diff, cap.sample_interval_s);
    // Garbage in the blocks the clocks will reuse.
    for (int i = 0; i < 4; ++i) {
        void* block = nullptr;
        const VelkHandle h = Velk_Handle_and_Memory_Allocate(1 << 20, &block);
        ASSERT_NE(h, 0);
        std::memset(block, 0x5a, 1 << 20);
        Free(h);
    }
    for (int order : {0, 1, 2, 3, -2, -3}) {
        SCOPED_TRACE(order);
        VelkGenCompParams p{};
        p.iDFEOrderOfOperation = std::abs(order);
        p.eFilterOrder = THIRD_ORDER;  // without its poles: refused
        p.pdJitterFilterPolesZeros = nullptr;
        if (order < 0) {  // a filter that is accepted
            p.eFilterOrder = FIRST_ORDER;
            p.sFilterParams.dFc = 4e6;
            p.sFilterParams.dZ = 0.7;
        }
        VelkDFEFilterParams d = DfeRecord();
        d.iDFEComputeTaps = 0;
        d.afDFETapValues[0] = float(kH1);
        VelkCrossovers* clock = nullptr;
        VelkHandle ch = 0, oh = 0;
        VelkWaveform* out = nullptr;
        const VelkStatus st =
            VelkAPPLY_DFE_FILTER_TO_WAVEFORM(&in.w, nullptr, &p, &d, nullptr, nullptr, nullptr, 0,
                                             nullptr, nullptr, &clock, &ch, &out, &oh);
        if (order > 0) {
            EXPECT_EQ(st, Velk_ERR_PARAM_INVALID);
            EXPECT_EQ(ch, 0);
            EXPECT_EQ(oh, 0);
            continue;
        }
        ASSERT_EQ(st, Velk_SUCCESS);
        Free(oh);
        // The record's clock: for order 0 the clock handed out as well.
        const VelkCrossovers* k = d.psDFEClock;
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(order == 0, k == clock);
        for (uint32_t i = 0; i < k->ulNumCrossovers; ++i) ASSERT_EQ(k->pucEdgeFlags[i], 0) << i;
        if (order != 0) Free(ch);
        velk::ReleaseDfeBlocks(&d);
        if (order == 0) Free(ch);
    }
}

// Order 1 runs along the raw clock moved by its filtered phase jitter; the
// phase shift is a percentage of the UI, so 50 moves every edge by half a UI.
TEST_F(DfeTest, OrderOneShiftMovesTheClockByHalfAUi) {
    const siggen::Capture cap = PulseCapture(800);
    Wave in(cap.diff, cap.sample_interval_s);
    std::vector<double> edges[2];
    for (int k = 0; k < 2; ++k) {
        VelkGenCompParams p{};
        p.iDFEOrderOfOperation = 1;
        p.dDFEPhaseShift = k == 0 ? 0.0 : 50.0;
        VelkDFEFilterParams d = DfeRecord();
        d.iDFEComputeTaps = 0;
        d.afDFETapValues[0] = float(kH1);
        VelkWaveform* out = nullptr;
        VelkHandle oh = 0;
        ASSERT_EQ(
            VelkAPPLY_DFE_FILTER_TO_WAVEFORM(&in.w, nullptr, &p, &d, nullptr, nullptr, nullptr, 0,
                                             nullptr, nullptr, nullptr, nullptr, &out, &oh),
            Velk_SUCCESS);
        ASSERT_NE(d.psDFEClock, nullptr);
        ASSERT_NE(d.pdDFEClockOffsets, nullptr);
        edges[k].assign(d.psDFEClock->pdCrossoverTimes,
                        d.psDFEClock->pdCrossoverTimes + d.psDFEClock->ulNumCrossovers);
        Free(oh);
        velk::ReleaseDfeBlocks(&d);
    }
    ASSERT_EQ(edges[0].size(), edges[1].size());
    ASSERT_GT(edges[0].size(), 700u);
    for (std::size_t i = 0; i < edges[0].size(); ++i)
        ASSERT_NEAR(edges[1][i] - edges[0][i], 0.5 * kUi, 1e-18) << i;
}

// Order 1's offsets are the phase jitter of the record's clock through the
// separation's clock-recovery filter, as the exports give them, plus the
// shift; each edge of the kept clock is the raw edge moved by its offset. At
// 1.7 samples per UI the equalised record is too small to hold the jitter
// and the transform's work, which then take blocks of their own.
TEST_F(DfeTest, OrderOneOffsetsAreTheExportsFilteredPhaseJitter) {
    siggen::NrzConfig coarse;
    coarse.bits = 3000;
    coarse.ui_s = kUi;
    coarse.sample_interval_s = kUi / 1.7;
    coarse.pattern.kind = siggen::PatternKind::prbs9;
    coarse.channel_pole1_hz = 3e9;
    coarse.jitter.rj_rms_s = 2e-12;
    const siggen::Capture captures[] = {PulseCapture(800), siggen::generate_nrz(coarse)};
    for (const siggen::Capture& cap : captures) {
        Wave in(cap.diff, cap.sample_interval_s);
        const double dt = in.w.dSampleInterval;
        const uint32_t n = in.w.ulNumSamples;
        VelkGenCompParams p{};
        p.iDFEOrderOfOperation = 1;
        p.dDFEPhaseShift = 12.5;
        p.eFilterOrder = FIRST_ORDER;
        p.sFilterParams.dFc = 4e6;
        p.sFilterParams.dZ = 0.7;
        VelkDFEFilterParams d = DfeRecord();
        d.iDFEComputeTaps = 0;
        d.afDFETapValues[0] = float(kH1);

        // The exports' road: crossings, clock, phase jitter, separation.
        const double ui_count = std::floor(double(n) * dt / kUi);
        const uint32_t last =
            uint32_t(std::min(std::ceil(ui_count * kUi / dt) + 1.0, double(n - 1)));
        VelkCrossovers *rec = nullptr, *raw = nullptr;
        VelkHandle rh = 0, wh = 0, jh = 0, fh = 0, xh = 0;
        double lo = 0, est = 0, mean = 0, fdt = 0, xdt = 0;
        ASSERT_EQ(
            Velk_FIND_CROSSOVERS_EX(&in.w, 0.0f, uint32_t(d.iPtsAboveThresh), 0, last, kUi,
                                    Velk_CROSSOVERS_RISE_FALL, &rec, &rh, nullptr, nullptr, &lo),
            Velk_SUCCESS);
        ASSERT_EQ(Velk_CONVERT_CROSSOVER_TO_CLOCK(rec, 0, rec->ulNumCrossovers - 1, kUi, nullptr,
                                                  &raw, &wh),
                  Velk_SUCCESS);
        double *jitter = nullptr, *filtered = nullptr, *random = nullptr;
        uint32_t jn = 0, fn = 0, xn = 0;
        ASSERT_EQ(Velk_FIND_PHASE_JITTER(raw, &p, nullptr, &est, &mean, &jitter, &jn, &jh),
                  Velk_SUCCESS);
        ASSERT_EQ(
            VelkAPPLY_CDR_FIND_SEPARATION(jitter, jn, kUi, 0, p.eFilterOrder, p.dBrickFloor,
                                          VELK_SRIS_FILTER_OF(&p), nullptr, &filtered, &fn, &fdt,
                                          &fh, nullptr, &random, &xn, &xdt, &xh, nullptr, &p),
            Velk_SUCCESS);
        ASSERT_EQ(fn, raw->ulNumCrossovers);

        VelkWaveform* out = nullptr;
        VelkHandle oh = 0;
        ASSERT_EQ(
            VelkAPPLY_DFE_FILTER_TO_WAVEFORM(&in.w, nullptr, &p, &d, nullptr, nullptr, nullptr, 0,
                                             nullptr, nullptr, nullptr, nullptr, &out, &oh),
            Velk_SUCCESS);
        const VelkCrossovers* c = d.psDFEClock;
        ASSERT_EQ(c->ulNumCrossovers, fn);
        const double shift = 12.5 / 100.0 * kUi;
        for (uint32_t i = 0; i < fn; ++i) {
            ASSERT_EQ(d.pdDFEClockOffsets[i], filtered[i] + shift) << i;
            ASSERT_EQ(c->pdCrossoverTimes[i], raw->pdCrossoverTimes[i] + d.pdDFEClockOffsets[i])
                << i;
        }
        EXPECT_EQ(xh, 0);  // no noise floor: no random part
        for (VelkHandle h : {rh, wh, jh, fh, oh}) Free(h);
        velk::ReleaseDfeBlocks(&d);
    }
}

}  // namespace
