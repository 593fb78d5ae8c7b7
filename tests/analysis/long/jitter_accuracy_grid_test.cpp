// The accuracy table at the document's settings: every row of the grid within
// 5 SE of the model, the committed document current, and the SE checked
// against the spread of the recovered figures over seeds.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "accuracy.hpp"
#include "analysis_fixture.hpp"
#include "frame/results.h"
#include "jitter_accuracy_check.hpp"

namespace {

class JitterAccuracyGrid : public AnalysisTest {
  protected:
    void TearDown() override {
        ResetCompData(nullptr);
        AnalysisTest::TearDown();
    }
};

std::string ReadAll(const char* path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(JitterAccuracyGrid, EveryRowWithinFiveSeAndDocumentCurrent) {
    const accuracy::Settings s;
    std::vector<accuracy::Row> rows;
    for (const accuracy::Case& c : accuracy::FullGrid()) {
        rows.push_back(accuracy::RunCase(c, s));
        accuracy_check::WithinFiveSe(rows.back());
    }
    // The limits: Rj as the model gives it; Dj and Tj stand where the table says.
    for (const accuracy::Case& c : accuracy::LimitGrid()) {
        rows.push_back(accuracy::RunCase(c, s));
        const accuracy::Row& r = rows.back();
        ASSERT_TRUE(r.status.empty()) << r.name << ": " << r.status;
        EXPECT_LE(std::fabs(r.rj.z_capture()), 5.0) << r.name;
        EXPECT_LE(std::fabs(r.rj.z_exact()), 5.0) << r.name;
    }
    const std::string doc = accuracy::Document(rows, s, "corvane-jitter-accuracy");
    std::ofstream(JITTER_ACCURACY_REGENERATED, std::ios::binary) << doc;
    EXPECT_TRUE(ReadAll(JITTER_ACCURACY_COMMITTED) == doc)
        << JITTER_ACCURACY_COMMITTED << " is not current: compare with "
        << JITTER_ACCURACY_REGENERATED << " (build target jitter_accuracy_doc regenerates it)";
}

// Over 8 seeds at the fast suite's settings, the spread of the figures
// recovered on the capture against the mean SE, for rows of random,
// periodic and inter-symbol jitter. Rj's SE agrees within a factor 2. The
// tail SE of Dj and Tj is conservative (the bin-origin term alone exceeds
// the spread seen): it is held to bound the spread, not to match it.
TEST_F(JitterAccuracyGrid, StandardErrorAgainstSpreadOverSeeds) {
    constexpr int kSeeds = 8;
    const std::vector<accuracy::Case> grid = accuracy::FastGrid();
    for (size_t row : {size_t(0), size_t(1), size_t(3)}) {
        const accuracy::Case& c = grid[row];
        struct Stats {
            const char* name;
            std::vector<double> recovered;
            double se = 0;
        } stats[3] = {{"RJ", {}, 0}, {"DJ", {}, 0}, {"TJ", {}, 0}};
        for (int seed = 1; seed <= kSeeds; ++seed) {
            accuracy::Settings s;
            s.ui_count = 65536;
            s.samples_per_ui = 8;
            s.seed = uint64_t(100 + seed);
            const accuracy::Row r = accuracy::RunCase(c, s);
            ASSERT_TRUE(r.status.empty()) << c.name << ", seed " << s.seed << ": " << r.status;
            const accuracy::Figure* f[3] = {&r.rj, &r.dj, &r.tj};
            for (int i = 0; i < 3; ++i) {
                stats[i].recovered.push_back(f[i]->capture);
                stats[i].se += f[i]->se / kSeeds;
            }
        }
        for (const Stats& st : stats) {
            double mean = 0, ss = 0;
            for (double v : st.recovered) mean += v / kSeeds;
            for (double v : st.recovered) ss += (v - mean) * (v - mean);
            const double spread = std::sqrt(ss / (kSeeds - 1));
            EXPECT_LE(spread, 2 * st.se) << c.name << " " << st.name << ": SE " << st.se;
            if (st.name[0] == 'R') {
                EXPECT_GE(spread, st.se / 2) << c.name << " " << st.name << ": SE " << st.se;
            }
        }
    }
}

}  // namespace
