// The fast suite of the accuracy table: the whole jitter chain on generator
// captures against the reference model, |z| <= 5 on every figure.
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

}  // namespace
