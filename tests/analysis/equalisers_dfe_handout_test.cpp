// What the DFE hands out: the kept clock's decisions and feedback, the same
// blocks with and without the equalised record or the drivers' lean
// hand-out, and nothing left behind when an allocation fails.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <siggen/siggen.hpp>

#include "analysis_fixture.hpp"
#include "crossings_fixture.hpp"
#include "dfe_fixture.hpp"
#include "equalisers/dfe.h"
#include "equalisers/dfe_core.h"
#include "qmx/alloc_seam.hpp"
#include "velk/velk.h"

namespace {

using crosstest::Wave;
using namespace dfetest;

// Orders 1 to 3: the clock kept in the DFE record carries, entry by entry,
// the decision and feedback the applier gives along that clock's edges, and
// the equalised record is the applier's output.
VelkDFEFilterParams TwoGivenTaps(int applier) {
    VelkDFEFilterParams d = DfeRecord();
    // Taps are given rather than computed, so the DFE run and the applier rerun by hand below use
    // the same two tap values, the second fixed at -0.02.
    d.iDFEComputeTaps = 0;
    d.iDFETapCount = 2;
    d.afDFETapValues[0] = float(kH1);
    d.afDFETapValues[1] = -0.02f;
    // This picks the applier: the tests pass 1 for the integrating applier and 0 for the
    // centre-to-centre one, the same choice made when the applier is rerun by hand.
    d.iDFEWidthShiftLocation = applier;
    return d;
}

TEST_F(DfeTest, TheKeptClockCarriesTheAppliersDecisionsAndFeedback) {
    const siggen::Capture cap = PulseCapture(800);
    Wave in(cap.diff, cap.sample_interval_s);
    for (int order : {1, 2, 3}) {
        for (int applier : {1, 0}) {
            SCOPED_TRACE(testing::Message() << order << " " << applier);
            VelkGenCompParams p{};
            p.iDFEOrderOfOperation = order;
            p.dDFEPhaseShift = 10.0;
            VelkDFEFilterParams d = TwoGivenTaps(applier);
            VelkWaveform* out = nullptr;
            VelkHandle oh = 0;
            ASSERT_EQ(
                VelkAPPLY_DFE_FILTER_TO_WAVEFORM(&in.w, nullptr, &p, &d, nullptr, nullptr, nullptr,
                                                 0, nullptr, nullptr, nullptr, nullptr, &out, &oh),
                Velk_SUCCESS);
            // Every other output is null, so only the clock the record keeps and the out record
            // are checked.
            const VelkCrossovers* c = d.psDFEClock;
            ASSERT_NE(c, nullptr);
            const uint32_t edges = c->ulNumCrossovers;
            ASSERT_GT(edges, 700u);
            // Each two-part entry spans one pair of neighbouring edges, so n edges give n - 1
            // entries; for example, 701 edges give 700 entries.
            ASSERT_EQ(c->ulTwoPartCount, edges - 1);
            // The applier is rerun by hand along the kept clock's own edges, into a fresh record
            // of the same length and interval, so its decisions, feedback and output can be
            // compared exactly.
            std::vector<float> e_store(in.w.ulNumSamples);
            VelkWaveform e{in.w.ulNumSamples, in.w.dSampleInterval, e_store.data(), 0, 0};
            std::vector<int32_t> decisions(edges - 1);
            std::vector<float> feedback(edges - 1);
            // A nonzero applier means the integrating applier, as TwoGivenTaps recorded in
            // iDFEWidthShiftLocation; the count of 2 matches the two taps given.
            ASSERT_EQ(applier != 0 ? velk::ApplyDFEIntegrating(&in.w, 2, d.afDFETapValues,
                                                               c->pdCrossoverTimes, edges, &e, kUi,
                                                               decisions.data(), feedback.data())
                                   : velk::ApplyDFEBetweenCentres(
                                         &in.w, 2, d.afDFETapValues, c->pdCrossoverTimes, edges, &e,
                                         kUi, decisions.data(), feedback.data()),
                      Velk_SUCCESS);
            // Entry i must lie between edges i and i + 1 and carry the hand applier's decision and
            // feedback for that UI; the run count stays 0 on this clock.
            for (uint32_t i = 0; i + 1 < edges; ++i) {
                const VelkTwoPartCrossover& part = c->psTwoPartData[i];
                ASSERT_EQ(part.dFirstPartTime, c->pdCrossoverTimes[i]) << i;
                ASSERT_EQ(part.dSecondPartTime, c->pdCrossoverTimes[i + 1]) << i;
                ASSERT_EQ(part.cDFEDecision, decisions[i]) << i;
                ASSERT_EQ(part.fDFEFeedback, feedback[i]) << i;
                ASSERT_EQ(part.iDFERunUIsLeft, 0) << i;
            }
            // The equalised record is the applier's output sample for sample, compared with == and
            // no tolerance.
            ASSERT_EQ(out->ulNumSamples, in.w.ulNumSamples);
            for (uint32_t k = 0; k < in.w.ulNumSamples; ++k)
                ASSERT_EQ(out->pfData[k], e_store[k]) << k;
            Free(oh);
            // The out record is freed through its handle, while the record's kept blocks, its
            // clock and offsets among them, go through ReleaseDfeBlocks.
            velk::ReleaseDfeBlocks(&d);
        }
    }
}

// Times and flags of a crossing record, then (with `entries`) its two-part
// entries.
void Flatten(std::vector<double>* v, const VelkCrossovers* x, bool entries = true) {
    // The layout is the count, then a time and flag per crossing, then, with entries, the entry
    // count and five values per entry. Every value is widened to double so two runs compare with
    // one memcmp; 2 crossings without entries give 1 + 2 × 2 = 5 values.
    v->push_back(double(x->ulNumCrossovers));
    for (uint32_t i = 0; i < x->ulNumCrossovers; ++i)
        v->insert(v->end(), {x->pdCrossoverTimes[i], double(x->pucEdgeFlags[i])});
    if (!entries) return;
    v->push_back(double(x->ulTwoPartCount));
    // A null two-part area adds only its count, so a record whose area was left out still
    // flattens.
    for (uint32_t i = 0; x->psTwoPartData != nullptr && i < x->ulTwoPartCount; ++i) {
        const VelkTwoPartCrossover& e = x->psTwoPartData[i];
        v->insert(v->end(), {e.dFirstPartTime, e.dSecondPartTime, double(e.fDFEFeedback),
                             double(e.iDFERunUIsLeft), double(e.cDFEDecision)});
    }
}

// Two runs' flattened blocks: many values, the same bits.
void ExpectSameBits(const std::vector<double> (&runs)[2], int order) {
    // A floor of 7000 values keeps the comparison from passing on near-empty runs. The sizes must
    // match before memcmp, which reads runs[0].size() doubles from both vectors.
    ASSERT_GT(runs[0].size(), 7000u) << order;
    ASSERT_EQ(runs[0].size(), runs[1].size()) << order;
    // memcmp compares bits, so the two runs must agree even where == would not tell them apart,
    // such as 0.0 against -0.0.
    EXPECT_EQ(std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(double)), 0)
        << order;
}

// Orders 1 to 3 search E as it is made when the caller does not take it
// (over more than one piece here); every block handed out is the same bits
// either way, with either applier.
TEST_F(DfeTest, RunsWithoutTheEqualisedRecordHandOutTheSameBlocks) {
    const siggen::Capture cap = PulseCapture(1200);
    Wave in(cap.diff, cap.sample_interval_s);
    // The capture must be longer than one search piece, so the run that does not take E searches
    // it over more than one piece.
    ASSERT_GT(in.w.ulNumSamples, velk::SearchedE::kPiece);
    const auto flatten = [](std::vector<double>* v, const VelkCrossovers* x) { Flatten(v, x); };
    for (int order : {1, 2, 3})
        for (int applier : {1, 0}) {
            // runs[1] is filled by the run that takes E and runs[0] by the one that does not; both
            // are filled before ExpectSameBits compares them.
            std::vector<double> runs[2];
            for (int take_e : {1, 0}) {
                SCOPED_TRACE(testing::Message() << order << " " << applier << " " << take_e);
                VelkGenCompParams p{};
                p.iDFEOrderOfOperation = order;
                p.dDFEPhaseShift = 10.0;
                VelkDFEFilterParams d = TwoGivenTaps(applier);
                VelkCrossovers *edges = nullptr, *clock = nullptr;
                VelkHandle edges_h = 0, clock_h = 0, out_h = 0;
                VelkWaveform* out = nullptr;
                double min_interval = 0.0;
                // Null out pointers tell the DFE not to hand E out. The next check requires an out
                // handle exactly when E was asked for.
                ASSERT_EQ(VelkAPPLY_DFE_FILTER_TO_WAVEFORM(
                              &in.w, nullptr, &p, &d, &edges, &edges_h, &min_interval, 0, nullptr,
                              nullptr, &clock, &clock_h, take_e ? &out : nullptr,
                              take_e ? &out_h : nullptr),
                          Velk_SUCCESS);
                EXPECT_EQ(out_h != 0, take_e != 0);
                std::vector<double>& v = runs[take_e];
                // The values go in the same order in both runs: the minimum interval, the
                // crossings, the clock handed out, the record's clock, then one offset per
                // record-clock edge.
                v.push_back(min_interval);
                flatten(&v, edges);
                flatten(&v, clock);
                flatten(&v, d.psDFEClock);
                v.insert(v.end(), d.pdDFEClockOffsets,
                         d.pdDFEClockOffsets + d.psDFEClock->ulNumCrossovers);
                Free(edges_h);
                Free(clock_h);
                if (take_e) Free(out_h);
                velk::ReleaseDfeBlocks(&d);
            }
            ExpectSameBits(runs, order);
        }
}

// The record's clock C of the lean hand-out (orders 1 to 3), flattened as
// the export's C with its entries: C's edges and the decisions handed apart.
void FlattenWithDecisions(std::vector<double>* v, const VelkCrossovers* c,
                          const velk::DfeDecisions& d) {
    // The record clock's times and flags come first without entries, then the decisions in
    // Flatten's entry layout: both edge times, feedback, a run count of 0 and the decision. A lean
    // run therefore gives the same doubles as a full run whose entries hold these values.
    Flatten(v, c, false);
    v->push_back(double(d.count));
    // Entry i reads edges i and i + 1, so count may be at most the edge count minus one, as the
    // lean checks require.
    for (uint32_t i = 0; i < d.count; ++i)
        v->insert(v->end(), {c->pdCrossoverTimes[i], c->pdCrossoverTimes[i + 1],
                             double(d.feedback[i]), 0.0, double(d.decision[i])});
}

// The drivers' hand-out leaves out the crossings' two-part area (cleared,
// never written) and, for orders 1 to 3, the entries of E's clock, and hands
// the record clock's decisions and feedback apart from its edges; every
// block is the export's bits.
TEST_F(DfeTest, LeanHandOutLeavesOutOnlyTheUnreadParts) {
    const siggen::Capture cap = PulseCapture(800);
    Wave in(cap.diff, cap.sample_interval_s);
    // Order 0 is included because its clock keeps its entries even in the lean hand-out, so no
    // decisions are handed apart for it.
    for (int order : {0, 1, 2, 3}) {
        std::vector<double> runs[2];
        for (int lean : {0, 1}) {
            SCOPED_TRACE(testing::Message() << order << " " << lean);
            VelkGenCompParams p{};
            p.iDFEOrderOfOperation = order;
            p.dDFEPhaseShift = 10.0;
            VelkDFEFilterParams d = TwoGivenTaps(1);
            // A default hand-out is the full one; only the lean run clears both two-part flags and
            // asks for the decisions apart.
            velk::DfeHandOut hand_out;
            velk::DfeDecisions decisions;
            if (lean != 0) {
                hand_out.crossings_two_part = false;
                hand_out.clock_entries = false;
                hand_out.decisions = &decisions;
            }
            VelkCrossovers *edges = nullptr, *clock = nullptr;
            VelkHandle edges_h = 0, clock_h = 0, out_h = 0;
            VelkWaveform* out = nullptr;
            double min_interval = 0.0;
            // Order 0 with no out record would equalise the input itself.
            const bool take_e = order == 0;
            ASSERT_EQ(velk::ApplyDfe(&in.w, nullptr, &p, &d, &edges, &edges_h, &min_interval, 0,
                                     nullptr, &clock, &clock_h, take_e ? &out : nullptr,
                                     take_e ? &out_h : nullptr, hand_out),
                      Velk_SUCCESS);
            if (lean != 0) {
                EXPECT_EQ(edges->psTwoPartData, nullptr);
                EXPECT_EQ(edges->ulTwoPartCount, 0u);
                if (order != 0) {
                    EXPECT_EQ(clock->psTwoPartData, nullptr);
                    EXPECT_EQ(clock->ulTwoPartCount, 0u);
                    EXPECT_EQ(d.psDFEClock->psTwoPartData, nullptr);
                    EXPECT_EQ(d.psDFEClock->ulTwoPartCount, 0u);
                    ASSERT_NE(decisions.handle, 0);
                    EXPECT_EQ(decisions.count, d.psDFEClock->ulNumCrossovers - 1);
                } else {
                    EXPECT_EQ(decisions.handle, 0);  // order 0's clock keeps its entries
                }
            } else {
                ASSERT_NE(edges->psTwoPartData, nullptr);
                // In the full hand-out the crossings' two-part area exists but holds only zero
                // bytes, so flattening the crossings without entries loses nothing the lean run
                // leaves out.
                const auto* bytes = reinterpret_cast<const unsigned char*>(edges->psTwoPartData);
                const std::size_t size = edges->ulTwoPartCount * sizeof(VelkTwoPartCrossover);
                EXPECT_TRUE(
                    std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; }));
                ASSERT_NE(clock->psTwoPartData, nullptr);
            }
            std::vector<double>& v = runs[lean];
            v.push_back(min_interval);
            Flatten(&v, edges, false);
            // The handed-out clock's entries are flattened only for order 0, the one case where
            // the lean run keeps them, so both runs produce the same layout.
            Flatten(&v, clock, order == 0);
            // A decisions handle appears only for lean orders 1 to 3; otherwise the record's clock
            // still carries its entries and flattens directly.
            if (decisions.handle != 0) {
                FlattenWithDecisions(&v, d.psDFEClock, decisions);
            } else {
                ASSERT_NE(d.psDFEClock->psTwoPartData, nullptr);
                Flatten(&v, d.psDFEClock);
            }
            // Offsets are appended only when the record holds them.
            if (d.pdDFEClockOffsets != nullptr)
                v.insert(v.end(), d.pdDFEClockOffsets,
                         d.pdDFEClockOffsets + d.psDFEClock->ulNumCrossovers);
            // E is taken, and so compared, only for order 0.
            if (take_e) v.insert(v.end(), out->pfData, out->pfData + out->ulNumSamples);
            Free(edges_h);
            Free(clock_h);
            if (take_e) Free(out_h);
            if (decisions.handle != 0) Free(decisions.handle);
            velk::ReleaseDfeBlocks(&d);
        }
        ExpectSameBits(runs, order);
    }
}

// The export with E and the clock; the drivers' lean hand-out with the
// crossings and the clock (E only for order 0, as the driver asks).
TEST_F(DfeTest, EveryAllocationFailureReleasesEverything) {
    // A short capture keeps each pass small, since the DFE is rerun once for every value of k.
    const siggen::Capture cap = PulseCapture(300);
    Wave in(cap.diff, cap.sample_interval_s);
    for (int lean : {0, 1}) {
        for (int order : {0, 1, 2, 3}) {
            // Each pass gives the seam the next k. The loop ends only once the seam reports fewer
            // calls than k.
            for (int k = 1;; ++k) {
                VelkGenCompParams p{};
                p.iDFEOrderOfOperation = order;
                VelkDFEFilterParams d = DfeRecord();
                qmx::AllocSeam seam(k);
                VelkWaveform* out = nullptr;
                VelkHandle oh = 0;
                VelkCrossovers *clock = nullptr, *edges = nullptr;
                VelkHandle ch = 0, eh = 0;
                double min_interval = 0.0;
                VelkStatus st;
                velk::DfeDecisions decisions;
                if (lean == 0) {
                    st = VelkAPPLY_DFE_FILTER_TO_WAVEFORM(&in.w, nullptr, &p, &d, nullptr, nullptr,
                                                          nullptr, 0, nullptr, nullptr, &clock, &ch,
                                                          &out, &oh);
                } else {
                    const bool take_e = order == 0;
                    st = velk::ApplyDfe(&in.w, nullptr, &p, &d, &edges, &eh, &min_interval, 0,
                                        nullptr, &clock, &ch, take_e ? &out : nullptr,
                                        take_e ? &oh : nullptr,
                                        velk::DfeHandOut{false, false, &decisions});
                }
                // On success every handle handed out is freed. On failure the decisions handle
                // must still be 0, so nothing was handed apart.
                if (st == Velk_SUCCESS) {
                    Velk_HANDLE_FREE(oh);
                    Velk_HANDLE_FREE(ch);
                    Velk_HANDLE_FREE(eh);
                    Velk_HANDLE_FREE(decisions.handle);
                } else {
                    EXPECT_EQ(decisions.handle, 0);
                }
                // The record's blocks are released whether the run succeeded or failed, before the
                // leak checks.
                velk::ReleaseDfeBlocks(&d);
                SCOPED_TRACE(testing::Message() << lean << " " << order << " " << k);
                // Nothing may stay allocated through the seam, and no handle may stay in use,
                // after any pass.
                EXPECT_EQ(seam.live(), 0);
                EXPECT_EQ(velk::HandlesInUse(), 0);
                if (seam.calls() < k) {
                    // A break at k of 3 or less fails the test.
                    EXPECT_GT(k, 3);  // the seam saw the operation's allocations
                    break;
                }
            }
        }
    }
}

}  // namespace
