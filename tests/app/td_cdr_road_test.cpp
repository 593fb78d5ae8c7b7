// The time-domain-CDR road (the template's efficient mode) against the
// general road on the same capture: with the same equaliser and loop
// settings both recover the same jitter, so RJ, TJ and the verdict agree,
// and no RMS exceeds half the peak-to-peak of the sequence it comes from.
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "td_cdr_road.hpp"

namespace {

using namespace corvane_test;

// The loop of order 2 on one CTLE; the shipped equaliser (seven CTLEs, DFE
// order 1); on a flat-topped eye, the loop's tap (near 8 mV) applied within
// limits of 5 mV, and held to the template's limits while it adapts (a
// clean eye: both Pass; once the loop sampled the first column of the flat
// top and the tap it adapted there pushed the eye into the mask); the
// windowed loop of orders 2 and 3 (SSC mode on a capture without spread).
// The loops' block counts fit the capture.
const RoadCase kRoads[] = {
    {"order 2", "CTLEFilterCount = 1\nDFEOrderOfOperation = 2\nCDRIterations = 150\n", 6000, true},
    {"shipped equaliser", "", 6000, true},
    {"order 2, taps within 5 mV",
     "CTLEFilterCount = 1\nDFEOrderOfOperation = 2\nCDRIterations = 150\n"
     "DFEFilterTap1Min = -0.005\nDFEFilterTap1Max = 0.005\n",
     6000, false},
    {"order 2, taps held to their limits, no channel",
     "CTLEFilterCount = 1\nDFEOrderOfOperation = 2\nCDRIterations = 150\nApplyMinMaxDFE = 1\n",
     6000, false},
    {"windowed order 2",
     "CTLEFilterCount = 1\nDFEOrderOfOperation = 2\nCDRIterations = 200\nSSCMode = 1\n", 8000,
     true},
    {"windowed order 3",
     "CTLEFilterCount = 1\nDFEOrderOfOperation = 3\nCDRIterations = 200\nSSCMode = 1\n", 8000,
     true},
};

TEST_F(TdCdrRoadTest, AgreesWithTheGeneralRoadOnTheSameCapture) {
    for (const RoadCase& c : kRoads) ExpectAgreement(c, &c == kRoads);
}

}  // namespace

namespace {

using namespace corvane_test;

using TdCdrEyeTest = TdCdrRoadTest;

// The shipped template judges its eye at the mask's centre (centre-min
// margins) and its voltages against its rails. The time-domain-CDR road
// measures both as the general road does on the same capture: a 10 mV
// swing leaves an eye far below the 34 mV mask, and swings of 2.2 and 3 V
// put the transition voltages beyond the 0.65 V rails. Both roads fail all
// three; once the road read the mask's own height and voltages of 0, and
// passed them. The two roads' voltages differ by the DFE's feedback (a few
// mV at the taps' 30 mV limit) and their eye heights by the place of the
// clock within the edges' spread.
TEST_F(TdCdrEyeTest, ShippedMarginTypeMeasuresTheEyeTheTemplateJudges) {
    const char* const kVoltages[] = {"Min Transition Voltage", "Max Transition Voltage",
                                     "Min Non Transition Voltage", "Max Non Transition Voltage"};
    const char* const kHeights[] = {"Min Transition Eye Height", "Min Non Transition Eye Height"};
    for (const double swing : {0.01, 2.2, 3.0}) {
        SCOPED_TRACE(testing::Message() << "swing " << swing << " V");
        siggen::NrzConfig c = Capture8G(6000, true);
        c.swing_v = swing;
        const auto [general, td] = BothRoads(c);
        EXPECT_EQ(general["Pass / Fail"], "Fail") << Cells(general);
        EXPECT_EQ(td["Pass / Fail"], "Fail") << Cells(td);
        for (const char* v : kVoltages) {
            EXPECT_NE(td.Num(v), 0.0) << v;
            EXPECT_NEAR(td.Num(v), general.Num(v), 0.03 + 0.05 * std::fabs(general.Num(v))) << v;
        }
        for (const char* h : kHeights) {
            // An eye is never taller than the swing that makes it.
            EXPECT_LT(td.Num(h), swing) << h;
            EXPECT_NEAR(td.Num(h), general.Num(h), 0.1 * general.Num(h)) << h;
        }
        if (swing < 0.034) {
            EXPECT_NE(td["Total Eye Violations"], "0");
        } else {
            EXPECT_GT(td.Num("Max Transition Voltage"), 0.65);
            EXPECT_LT(td.Num("Min Transition Voltage"), -0.65);
        }
    }
}

// Where the capture starts against its bits moves nothing on either road:
// the time-domain-CDR road lays its clock from the data's crossings. Over
// first edges across a UI the shipped template's verdict is one, and TJ
// stays within 10 % (the CTLE search's tap moves by a few mV with the
// start, and the feedback moves the equalised crossings with it). Once
// the clock was laid from t = 0 and TJ ran from 61 to 88 ps, failing at a
// first edge of 40 ps.
TEST_F(TdCdrEyeTest, VerdictDoesNotDependOnWhereTheCaptureStarts) {
    std::vector<double> tj[2];
    std::set<std::string> verdicts;
    for (const double first_edge : {10e-12, 40e-12, 62.5e-12, 90e-12, 120e-12}) {
        SCOPED_TRACE(testing::Message() << "first edge " << first_edge * 1e12 << " ps");
        siggen::NrzConfig c = Capture8G(6000, true);
        c.jitter.rj_rms_s = 3.5e-12;
        c.first_edge_s = first_edge;
        const auto [general, td] = BothRoads(c);
        tj[0].push_back(general.Num("Tj@E-12"));
        tj[1].push_back(td.Num("Tj@E-12"));
        verdicts.insert(general["Pass / Fail"]);
        verdicts.insert(td["Pass / Fail"]);
        // RJ 3.5 ps alone gives 14.07 x 3.5 = 49 ps; the channel adds ISI.
        EXPECT_GT(td.Num("Tj@E-12"), 49.0) << Cells(td);
    }
    EXPECT_EQ(verdicts, std::set<std::string>{"Pass"});
    for (const auto& road : tj) {
        const auto [lo, hi] = std::minmax_element(road.begin(), road.end());
        EXPECT_LE(*hi, 1.10 * *lo) << "TJ from " << *lo << " to " << *hi << " ps";
    }
}

// An over-equalising CTLE (the shipped third) leaves tap 1 near its -30 mV
// limit: the shipped DFE of order 1 (the loop of order 2: the long suite).
TEST_F(TdCdrEyeTest, FeedbackAgainstTheEdgeReadsOneTjAtEverySampleInterval) {
    ExpectOneTjAtEverySampleInterval("", 6000, {8, 15, 18, 20, 32});
}

// SSC mode follows the spread only with the windowed loop of DFE orders 2
// and 3; with the shipped order 1 both roads refuse the run and say why.
// Once the time-domain-CDR road named nothing and the general road ran
// without following the spread.
TEST_F(TdCdrEyeTest, SscModeWithoutTheWindowedLoopIsRefusedByName) {
    const auto [general, td] = BothRoads(Capture8G(6000, true), "SSCMode = 1\n");
    for (const Row* row : {&general, &td}) {
        const std::string& cell = (*row)["Pass / Fail"];
        EXPECT_NE(cell.find("SSCMode needs DFEOrderOfOperation 2 or 3"), std::string::npos) << cell;
        EXPECT_NE(cell.find("not 1"), std::string::npos) << cell;
    }
}

// The CTLE search scores each filter on the loop's blocks after the 2500th:
// with fewer CDRIterations no record of any length could be scored, so
// both roads refuse the settings by their keys before reading the record
// (once every record, 140,000 UI included, was refused as too short).
TEST_F(TdCdrEyeTest, CtleSearchWithTooFewLoopBlocksIsRefusedByItsKeys) {
    const struct {
        const char* keys;
        const char* named;
    } cases[] = {
        {"DFEOrderOfOperation = 2\nCDRIterations = 200\n",
         "CDRIterations = 200 cannot go with the CTLE search (CTLEFilterCount = 7) on "
         "DFEOrderOfOperation = 2"},
        {"DFEOrderOfOperation = 3\nSSCMode = 1\nCDRIterations = 2500\n",
         "CDRIterations = 2500 cannot go with the CTLE search (CTLEFilterCount = 7) on "
         "DFEOrderOfOperation = 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        const auto [general, td] = BothRoads(Capture8G(6000, true), c.keys);
        for (const Row* row : {&general, &td}) {
            const std::string& cell = (*row)["Pass / Fail"];
            EXPECT_NE(cell.find(c.named), std::string::npos) << cell;
            EXPECT_NE(cell.find("CDRIterations must be 2501 or more"), std::string::npos) << cell;
            EXPECT_EQ(cell.find("the record holds"), std::string::npos) << cell;
        }
    }
}

// With the shipped seven CTLEs the loop of order 2 scores every filter on
// its own blocks (3000 of 32 UI): a record shorter than they need is
// refused naming both lengths; a longer one runs (the long suite).
TEST_F(TdCdrEyeTest, ShortCaptureRefusalNamesTheUnitIntervalsTheLoopNeeds) {
    const auto [general, td] = BothRoads(Capture8G(6000, true), "DFEOrderOfOperation = 2\n");
    for (const Row* row : {&general, &td}) {
        const std::string& cell = (*row)["Pass / Fail"];
        EXPECT_NE(cell.find("Not enough UI for Time Domain CDR: 3000 blocks of 32 UI "
                            "(CDRIterations) need 96960 UI; the record holds 6000"),
                  std::string::npos)
            << cell;
    }
}

}  // namespace
