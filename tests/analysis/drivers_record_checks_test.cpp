// What the data drivers refuse before they measure: a record with fewer than
// two crossings, and a capture at a fraction of the template's rate (a
// full-rate stream whose bits come in pairs, which the clock recovery would
// take at the template's unit interval).
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "drivers_fixture.hpp"

namespace {

// The general road, and the time-domain-CDR road with a one-tap DFE at the
// capture's own unit interval.
enum class Road { kGeneral, kTdCdr };

class RecordChecks : public DriverTest, public ::testing::WithParamInterface<Road> {
  protected:
    VelkDFEFilterParams dfe{};
    VelkStatus RunRoad(VelkWaveform* w) {
        if (GetParam() == Road::kGeneral) return General(w);
        dfe = DfeRecord();
        params.psDFEFilterParams = &dfe;
        params.iDFEOrderOfOperation = 0;
        return TdCdr(w);
    }
    // The number the message gives after `before`.
    static double After(const std::string& message, const std::string& before) {
        const auto at = message.find(before);
        if (at == std::string::npos) return -1;
        return std::strtod(message.c_str() + at + before.size(), nullptr);
    }
};

TEST_P(RecordChecks, CaptureAtHalfTheTemplatesRateIsRefusedNamingItsShortestInterval) {
    // 2000 UI of the capture are 4000 of a template at twice its rate.
    const siggen::Capture cap = siggen::generate_nrz(Nrz(2000));
    DriverWave w(cap.diff, kDt);
    params.dTargetUI = kUi / 2;
    ASSERT_EQ(RunRoad(&w.record), Velk_ERR_INTERVAL);
    const std::string message = Velk_Status_Message(Velk_ERR_INTERVAL);
    // The shortest interval is one UI of the capture, give or take its jitter
    // (0.3 ps RMS on each of two edges).
    EXPECT_NEAR(After(message, "the shortest interval between crossings is "), kUi * 1e12, 3)
        << message;
    EXPECT_NEAR(After(message, "ps ("), 2.0, 0.06) << message;
    EXPECT_DOUBLE_EQ(After(message, "template's "), kUi / 2 * 1e12) << message;
}

TEST_P(RecordChecks, TheRateCheckStartsAtTheRecordTheTemplateAsksFor) {
    // 499 UI of the capture: 998 of the template's. Without a least record
    // the check starts at 1000 UI; from 500 when the template tests from 500.
    const siggen::Capture cap = siggen::generate_nrz(Nrz(499));
    for (const auto& [least, refused] : {std::pair{0u, false}, std::pair{500u, true}}) {
        SCOPED_TRACE(least);
        DriverWave w(cap.diff, kDt);
        w.Set(std::vector<float>(cap.diff.begin(), cap.diff.begin() + 499 * 8), kDt);
        params = BaseParams();
        params.dTargetUI = kUi / 2;
        params.ulMinUIForOfficialTest = least;
        EXPECT_EQ(RunRoad(&w.record) == Velk_ERR_INTERVAL, refused);
        ResetCompData(nullptr);
    }
}

TEST_P(RecordChecks, CaptureAtAnotherRateIsRefusedNamingItsRate) {
    // A capture 1.25 and 1.45 times slower than its template, and twice as
    // fast: none has an interval of 1.5 of the template's UI or more.
    const siggen::Capture cap = siggen::generate_nrz(Nrz(2000));
    for (const double ratio : {1 / 1.25, 1 / 1.45, 2.0}) {
        SCOPED_TRACE(ratio);
        DriverWave w(cap.diff, kDt);
        params = BaseParams();
        params.dTargetUI = kUi * ratio;
        ASSERT_EQ(RunRoad(&w.record), Velk_ERR_INTERVAL);
        const std::string message = Velk_Status_Message(Velk_ERR_INTERVAL);
        // The capture's UI from the mean of 2000 intervals counted in it: its
        // 0.3 ps RMS edge jitter moves it by far less than 0.1 %.
        EXPECT_NEAR(After(message, "a unit interval of "), kUi * 1e12, kUi * 1e9) << message;
        EXPECT_NEAR(After(message, "the capture runs at "), 1e-9 / kUi, 1e-12 / kUi) << message;
        ResetCompData(nullptr);
    }
}

TEST_P(RecordChecks, FewerThanTwoCrossingsAreNamed) {
    struct Case {
        std::size_t edges;
        const char* said;
    };
    for (const Case c : {Case{0, "the record holds 0 crossings, fewer than two"},
                         Case{1, "the record holds 1 crossing, fewer than two"}}) {
        std::vector<float> v(4000, -0.4f);
        if (c.edges == 1) std::fill(v.begin() + 2000, v.end(), 0.4f);
        DriverWave w(v, kDt);
        params = BaseParams();
        ASSERT_EQ(RunRoad(&w.record), Velk_ERR_NOT_ENOUGH_UI) << c.edges;
        const std::string message = Velk_Status_Message(Velk_ERR_NOT_ENOUGH_UI);
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
        ResetCompData(nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, RecordChecks, ::testing::Values(Road::kGeneral, Road::kTdCdr),
                         [](const auto& info) {
                             return info.param == Road::kGeneral ? "General" : "TdCdr";
                         });

}  // namespace
