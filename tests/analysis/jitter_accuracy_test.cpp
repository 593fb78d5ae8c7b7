// The fast suite of the accuracy table: the whole jitter chain on generator
// captures against the reference model, |z| <= 5 on every figure.
#include <cmath>

#include "accuracy.hpp"
#include "analysis_fixture.hpp"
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
    static void Check(const accuracy::Row& r) {
        ASSERT_TRUE(r.status.empty()) << r.name << ": " << r.status;
        for (auto [name, f] : {std::pair{"RJ", &r.rj}, {"DJ", &r.dj}, {"TJ", &r.tj}}) {
            ASSERT_GT(f->se, 0.0) << r.name << " " << name;
            EXPECT_LE(std::fabs(f->z_capture()), 5.0)
                << r.name << " " << name << ": capture " << f->capture << ", expected "
                << f->expected << ", SE " << f->se;
            EXPECT_LE(std::fabs(f->z_exact()), 5.0)
                << r.name << " " << name << ": exact " << f->exact << ", expected " << f->expected
                << ", SE " << f->se;
        }
    }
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
