// The jitter histogram: binning against a direct count, the bin-count control,
// both data roads, and the buttons that reach it.
#include <cmath>
#include <limits>
#include <vector>

#include "GenerateReport.hpp"
#include "app_fixture.hpp"
#include "corvane/ui/graph.hpp"
#include "ui/jitterHistogram.hpp"
#include "ui/jitterMain.hpp"
#include "views/JitterHistogram.hpp"
#include "ui/WindowState.hpp"

namespace {

using namespace corvane::app;
using namespace corvane::app::ui_jithist;
using namespace corvane_test;
namespace ui = corvane::ui;

// Quiet NaN and infinity build the non-finite inputs that binning must leave uncounted.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Independent oracle: the bin of v is floor(n (v - lo) / (hi - lo)) taken in
// long double, the maximum in the last bin.
std::vector<std::uint32_t> DirectCount(const std::vector<double>& v, int n) {
    // The bounds start at +inf and -inf, so the first finite value sets both. The case {-1e308, 0,
    // 1e308} has a span of 2e308, which is past double's maximum, so hi - lo is taken in long
    // double.
    long double lo = kInf, hi = -kInf;
    for (double x : v)
        if (std::isfinite(x)) lo = std::min<long double>(lo, x), hi = std::max<long double>(hi, x);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(n), 0);
    for (double x : v) {
        if (!std::isfinite(x)) continue;
        // Example, a ramp of 0..99 into 10 bins: x = 50 gives floor(10 * 50 / 99) = floor(5.05) =
        // bin 5. x = 99 gives 10, which the next line pulls into bin 9.
        long long i = static_cast<long long>(std::floor(n * (x - lo) / (hi - lo)));
        if (i >= n) i = n - 1;
        ++out[static_cast<std::size_t>(i)];
    }
    return out;
}

// Ramp(count, start, step) gives start, start + step, and so on, for count values; Ramp(11, 0, 1)
// is 0..10.
std::vector<double> Ramp(int count, double start, double step) {
    std::vector<double> v;
    for (int k = 0; k < count; ++k) v.push_back(start + k * step);
    return v;
}

TEST(JitterHistogramBins, CountsEqualADirectCount) {
    struct Case {
        const char* name;
        std::vector<double> values;
        int bins;
    };
    std::vector<double> skewed = {3.25, -1.5, 7.0, 7.0, 2.0, 0.1, 6.99, -1.49, 4.4};
    std::vector<double> withNonFinite = {1.0, kNaN, 2.0, kInf, 3.0, -kInf, 4.0};
    const Case cases[] = {
        {"ramp of 100 into 10", Ramp(100, 0.0, 1.0), 10},
        {"ramp into 7", Ramp(50, -12.5, 0.75), 7},
        {"skewed into 4", skewed, 4},
        {"non-finite skipped", withNonFinite, 3},
        {"span beyond double range", {-1e308, 0.0, 1e308}, 2},
        {"one bin", skewed, 1},
        {"hundred bins", Ramp(1000, 5.0, 0.013), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // jit_hist_bin takes a pointer, a 32-bit count and the requested number of bins, and
        // returns the counts plus the bars' minimum and width.
        const HistBins h = jit_hist_bin(c.values.data(), std::uint32_t(c.values.size()), c.bins);
        EXPECT_EQ(h.counts, DirectCount(c.values, c.bins));
        // Each finite value must land in exactly one bin and no non-finite value in any, so the
        // bin total equals the finite count.
        std::uint32_t finite = 0;
        for (double x : c.values) finite += std::isfinite(x);
        std::uint32_t total = 0;
        for (auto n : h.counts) total += n;
        EXPECT_EQ(total, finite);
    }
}

TEST(JitterHistogramBins, MaximumEdgesAndDegenerateData) {
    // The maximum lands in the last bin, not past it; the bars span min..max.
    const auto ramp = Ramp(11, 0.0, 1.0);
    // With 0..10 into 10 bins the width is 1. Value 9 falls in bin 9, and value 10 computes to bin
    // 10, which is clamped to bin 9, so the last bin holds 2.
    HistBins h = jit_hist_bin(ramp.data(), 11, 10);
    ASSERT_EQ(h.counts.size(), 10u);
    EXPECT_EQ(h.counts.back(), 2u);
    EXPECT_DOUBLE_EQ(h.minimum, 0.0);
    // The bars cover min..max exactly: 0 + 10 * 1 = 10.
    EXPECT_DOUBLE_EQ(h.minimum + 10 * h.width, 10.0);

    // Equal values: one bar of width 1 centred on them; a NaN is not counted.
    const double equal[] = {4.0, 4.0, kNaN, 4.0};
    // The three finite values have zero span, so the 10 requested bins collapse to one bar of
    // width 1 centred on 4, with minimum 4 - 0.5 = 3.5.
    h = jit_hist_bin(equal, 4, 10);
    ASSERT_EQ(h.counts.size(), 1u);
    EXPECT_EQ(h.counts[0], 3u);
    EXPECT_DOUBLE_EQ(h.minimum, 3.5);
    EXPECT_DOUBLE_EQ(h.width, 1.0);

    // Nothing to count: no bars.
    const double nans[] = {kNaN, kNaN};
    // A null pointer, a zero count and an all-NaN array each yield no bars.
    EXPECT_TRUE(jit_hist_bin(nullptr, 5, 10).counts.empty());
    EXPECT_TRUE(jit_hist_bin(equal, 0, 10).counts.empty());
    EXPECT_TRUE(jit_hist_bin(nans, 2, 10).counts.empty());

    // Bin counts outside 1..100 are clamped.
    EXPECT_EQ(jit_hist_bin(ramp.data(), 11, 0).counts.size(), 1u);
    EXPECT_EQ(jit_hist_bin(ramp.data(), 11, -3).counts.size(), 1u);
    EXPECT_EQ(jit_hist_bin(ramp.data(), 11, 250).counts.size(), 100u);
}

class JitterHistogramTest : public AppTest {
  protected:
    // StartUp must return 0 before the panel handle can be read. The capture path is placed under
    // the program folder the test has moved into.
    void SetUp() override {
        AppTest::SetUp();
        AddTemplate("Tech", "a.dat", "");
        fs::current_path(program_);
        ASSERT_EQ(StartUp(), 0);
        panel_ = corvane::app::Windows().panels.JitterHistogramPanel;
        ASSERT_GT(panel_, 0);
        corvane::app::Settings().setup_info.DataFile = (program_ / "capture.bin").string();
    }
    // The tests point gpdTjData at their own local vectors, so the record is cleared here.
    // Otherwise it would keep a pointer to a destroyed vector, and sJitterHist would keep pointers
    // too.
    void TearDown() override {
        auto& record = corvane::app::Record();
        record.gpdTjData = nullptr;
        record.gulTjLength = 0;
        record.calc_data.sJitterHist = {};
        AppTest::TearDown();
    }
    int Plots() const {
        // n starts at -1, so a call that leaves it unwritten cannot pass for a count of 0 plots.
        int n = -1;
        ui::GetNumPlots(panel_, JIT_HIST_JIT_HISTOGRAM, n);
        return n;
    }
    int Bins() const {
        int n = 0;
        ui::GetCtrlVal(panel_, JIT_HIST_NUM_HIST_BINS, n);
        return n;
    }
    // Reads an integer attribute of a control and treats any nonzero value as set.
    bool Flag(int control, ui::Attr a) const {
        int v = 0;
        ui::GetCtrlAttribute(panel_, control, a, v);
        return v != 0;
    }
    bool Visible() const {
        int v = 0;
        ui::GetPanelAttribute(panel_, ui::PanelAttr::Visible, v);
        return v != 0;
    }
    int panel_ = 0;
};

TEST_F(JitterHistogramTest, BinCountControlDrawsTheTjValues) {
    // 400 Tj values from 10.0 to 29.95, drawn because giVelkDataValid is 1.
    std::vector<double> tj = Ramp(400, 10.0, 0.05);
    auto& record = corvane::app::Record();
    record.giVelkDataValid = 1;
    record.gpdTjData = tj.data();
    record.gulTjLength = std::uint32_t(tj.size());
    EXPECT_EQ(Bins(), kDefaultHistBins);

    struct Case {
        double typed;
        int shown;
    };
    // Typed counts are clamped into 1..100 as in jit_hist_bin. Each bin is one plot, so the
    // control value and the plot count match: 250 gives 100, 0 and -4 give 1, and 37 stays 37.
    for (const Case c : {Case{250, 100}, Case{0, 1}, Case{-4, 1}, Case{37, 37}}) {
        SCOPED_TRACE(c.typed);
        ui::SimulateCommit(panel_, JIT_HIST_NUM_HIST_BINS, c.typed);
        EXPECT_EQ(Bins(), c.shown);
        EXPECT_EQ(Plots(), c.shown);
    }
    // The statistic buttons belong to the eye road only.
    for (int c :
         {JIT_HIST_CMD_PP_JIT_HIST, JIT_HIST_CMD_MeanP_JIT_HIST, JIT_HIST_CMD_MedP_JIT_HIST})
        EXPECT_FALSE(Flag(c, ui::Attr::Visible));
}

// Tj data is marked valid, but TearDown left no data (null, length 0). The panel still opens with
// no plots, exactly one popup, and a title-tab-text line in the error log.
TEST_F(JitterHistogramTest, MainButtonShowsItAndReportsMissingTjData) {
    auto& record = corvane::app::Record();
    auto& windows = corvane::app::Windows();
    record.giVelkDataValid = 1;
    const int main = windows.panels.MainPanel;
    ui::SetCtrlAttribute(main, ui_main::MAIN_CMD_VIEW_JIT_HIST, ui::Attr::Dimmed, 0);
    ui::SimulateCommit(main, ui_main::MAIN_CMD_VIEW_JIT_HIST);

    EXPECT_TRUE(Visible());
    EXPECT_EQ(Plots(), 0);
    int popups = 0;
    for (const auto& p : ui::PopupLog())
        popups += p.title == "Jitter Histogram Plot" && p.text == "No Tj data available to plot.";
    EXPECT_EQ(popups, 1);
    const std::string log = ReadFile(program_ / std::string(kErrorLogName));
    EXPECT_NE(log.find("Jitter Histogram Plot\tNo Tj data available to plot."), std::string::npos)
        << log;

    // The window's close box hides it.
    ui::SimulateClosePanel(panel_);
    EXPECT_FALSE(Visible());
}

// Pp spans 20..49, mean 8..22.5, and median is all 5.0, so the median collapses to one bar like
// the equal-values case above.
TEST_F(JitterHistogramTest, EyeRoadButtonsChooseTheStatistic) {
    // Three statistics with different spreads, so each draws its own bars.
    std::vector<double> pp = Ramp(30, 20.0, 1.0), mean = Ramp(30, 8.0, 0.5),
                        median = {5.0, 5.0, 5.0};
    // All three arrays hold 30 values, matching the count given to sJitterHist.
    median.resize(30, 5.0);
    auto& record = corvane::app::Record();
    auto& windows = corvane::app::Windows();
    record.giVelkDataValid = 0;
    // giVelkDataValid 0 picks the eye road. The struct takes a count, then pp, mean and median,
    // whose positions match statistic indices 0, 1 and 2.
    record.calc_data.sJitterHist = {30, pp.data(), mean.data(), median.data()};
    // Every case below is drawn with 6 bins.
    ui::SimulateCommit(panel_, JIT_HIST_NUM_HIST_BINS, 6);

    struct Case {
        int panel, control;
        int statistic, bars;
    };
    const int main = windows.panels.MainPanel;
    ui::SetCtrlAttribute(main, ui_main::MAIN_CMD_VIEW_JIT_HIST, ui::Attr::Dimmed, 0);
    const Case cases[] = {
        {panel_, JIT_HIST_CMD_MeanP_JIT_HIST, 1, 6},
        {panel_, JIT_HIST_CMD_MedP_JIT_HIST, 2, 1},  // equal values: one bar
        {panel_, JIT_HIST_CMD_PP_JIT_HIST, 0, 6},
        {panel_, JIT_HIST_CMD_MedP_JIT_HIST, 2, 1},
        {main, ui_main::MAIN_CMD_VIEW_JIT_HIST, 0, 6},  // the main button shows peak-to-peak
    };
    const int buttons[] = {JIT_HIST_CMD_PP_JIT_HIST, JIT_HIST_CMD_MeanP_JIT_HIST,
                           JIT_HIST_CMD_MedP_JIT_HIST};
    // Each commit sets iHistogramSelection and redraws. All three buttons are shown, and only the
    // button of the current statistic is dimmed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        ui::SimulateCommit(c.panel, c.control);
        EXPECT_EQ(record.proc_data.iHistogramSelection, c.statistic);
        EXPECT_TRUE(Visible());
        EXPECT_EQ(Plots(), c.bars);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(Flag(buttons[i], ui::Attr::Visible));
            EXPECT_EQ(Flag(buttons[i], ui::Attr::Dimmed), i == c.statistic) << i;
        }
    }

    // No windows draw nothing.
    record.calc_data.sJitterHist = {};
    ui::SimulateCommit(panel_, JIT_HIST_CMD_MeanP_JIT_HIST);
    EXPECT_EQ(Plots(), 0);
}

}  // namespace
