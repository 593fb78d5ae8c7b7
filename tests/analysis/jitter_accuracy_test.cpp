// The fast suite of the accuracy table: the whole jitter chain on generator
// captures against the reference model, |z| <= 5 on every figure.
#include <cmath>
#include <string>

#include "accuracy.hpp"
#include "analysis_fixture.hpp"
#include "jitter_accuracy_check.hpp"
#include "frame/results.h"

namespace {

class JitterAccuracy : public AnalysisTest {
  protected:
    void TearDown() override {
        ResetCompData(nullptr);
        AnalysisTest::TearDown();
    }
    static accuracy::Settings Fast() {
        accuracy::Settings s;
        s.ui_count = 65536;
        s.samples_per_ui = 8;
        return s;
    }
    static void Check(const accuracy::Row& r) { accuracy_check::WithinFiveSe(r); }
};

TEST_F(JitterAccuracy, RandomJitter) { Check(accuracy::RunCase(accuracy::FastGrid()[0], Fast())); }

TEST_F(JitterAccuracy, PeriodicJitter) {
    Check(accuracy::RunCase(accuracy::FastGrid()[1], Fast()));
}

TEST_F(JitterAccuracy, DutyCycleDistortion) {
    Check(accuracy::RunCase(accuracy::FastGrid()[2], Fast()));
}

TEST_F(JitterAccuracy, InterSymbolInterference) {
    Check(accuracy::RunCase(accuracy::FastGrid()[3], Fast()));
}

// Bins wider than the whole jitter (RJ 0.1 ps against 1 ps bins) leave the
// tail fit fewer than 3 bins: the row carries the library's refusal and n/a
// figures, from the model as from the library, instead of a crash.
TEST_F(JitterAccuracy, BinsWiderThanTheJitterGiveARefusalRow) {
    accuracy::Case c = accuracy::FastGrid()[0];
    c.name = "RJ 0.1 ps";
    c.config.jitter.rj_rms_s = 0.1e-12;
    ASSERT_EQ(c.bin_s, 1e-12);
    const accuracy::Row r = accuracy::RunCase(c, Fast());
    EXPECT_NE(r.status.find("histogram bin"), std::string::npos) << r.status;
    for (const accuracy::Figure* f : {&r.dj, &r.tj}) {
        EXPECT_TRUE(std::isnan(f->expected));
        EXPECT_TRUE(std::isnan(f->capture));
        EXPECT_TRUE(std::isnan(f->exact));
    }
    const std::string doc = accuracy::Document({r}, Fast(), "test");
    EXPECT_NE(doc.find("| n/a |"), std::string::npos);
    EXPECT_EQ(doc.find("nan"), std::string::npos);
}

}  // namespace
