// The probability-density display on hand-made distributions: the selector,
// the axis names and scales, the buttons, and a panel that will not load.
#include <vector>

#include "app_fixture.hpp"
#include "corvane/ui/graph.hpp"
#include "register.hpp"
#include "ui/prob_display.hpp"
#include "views/ProbDisplay.hpp"

namespace {

using namespace corvane::app;
using namespace corvane::app::ui_prob;
using namespace corvane_test;
namespace ui = corvane::ui;

using ProbDisplayTest = HeadlessAppTest;

// Expected x-axis name whenever a time set is shown (ring values 0 and 1). The two eye-height sets
// use their own mV names instead.
constexpr const char* kTimeName = "Deviation from Target UI (ps)";

// Builds a VelkJitterPdf whose value pointer aims into the Fixture's own vector, so the Fixture
// must outlive every display call that reads it.
struct Fixture {
    std::vector<double> values;
    VelkJitterPdf pdf{};
    Fixture(double start, double width, std::size_t n) : values(n, 0.0) {
        // The values rise linearly and are never zero. For n = 4 they are 0.25, 0.5, 0.75 and 1.0,
        // as (k + 1) / n for k = 0..3.
        for (std::size_t k = 0; k < n; ++k) values[k] = double(k + 1) / double(n);
        pdf = {start, width, std::uint32_t(n), values.data(), 0};
    }
};

// A snapshot of the selector ring: each item's label and numeric value in index order, plus
// whether the ring is shown.
struct Ring {
    std::vector<std::string> labels;
    std::vector<int> values;
    bool visible;
};
// Walks the ring by index, reading each label and value, then reads the Visible attribute into an
// int and turns it into a bool.
Ring ReadRing(int p) {
    Ring r{};
    int n = 0;
    ui::GetNumListItems(p, PROB_DISP_SELECT, n);
    for (int i = 0; i < n; ++i) {
        std::string l;
        ui::GetLabelFromIndex(p, PROB_DISP_SELECT, i, l);
        ui::Value v;
        ui::GetValueFromIndex(p, PROB_DISP_SELECT, i, v);
        r.labels.push_back(l);
        r.values.push_back(int(v.number()));
    }
    int vis = 0;
    ui::GetCtrlAttribute(p, PROB_DISP_SELECT, ui::Attr::Visible, vis);
    r.visible = vis != 0;
    return r;
}
std::string XName(int p) {
    std::string n;
    ui::GetCtrlAttribute(p, PROB_DISP_PROB_DISP, ui::Attr::XName, n);
    return n;
}
// n starts at -1, so a query that leaves it unwritten cannot pass for a graph with zero plots.
int Plots(int p) {
    int n = -1;
    ui::GetNumPlots(p, PROB_DISP_PROB_DISP, n);
    return n;
}
// The x range of the plotted data.
std::pair<double, double> XRange(int p) {
    // Autoscale is set first, so the limits read back follow the plotted data rather than a fixed
    // range left from an earlier draw.
    ui::SetAxisScalingMode(p, PROB_DISP_PROB_DISP, ui::Axis::X, ui::ScaleMode::Autoscale, 0, 0);
    ui::ScaleMode mode;
    double lo = 0, hi = 0;
    ui::GetAxisScalingMode(p, PROB_DISP_PROB_DISP, ui::Axis::X, mode, lo, hi);
    return {lo, hi};
}

TEST_F(ProbDisplayTest, RingItemsVisibilityAndAxisNames) {
    Fixture jit(-3e-12, 0.5e-12, 5), pwj(-2e-12, 1e-12, 4), high(-0.002, 0.001, 3),
        low(-0.004, 0.002, 3);
    // A copy of the jitter set with its value pointer cleared; the last case expects such a set to
    // get no ring item.
    VelkJitterPdf noValues = jit.pdf;
    noValues.pdPdf = nullptr;
    struct Case {
        const char* name;
        const VelkJitterPdf *j, *w, *h, *l;
        Ring ring;
        std::string xName;
    };
    // The ring values map 0 to Jitter, 1 to Pulse Width Jitter, 2 to Eye Height One and 3 to Eye
    // Height Zero. The ring is visible only when two or more sets are listed. The x name follows
    // the first listed set: pulse width plus low gives the time name.
    const Case cases[] = {
        {"jitter alone", &jit.pdf, nullptr, nullptr, nullptr, {{"Jitter"}, {0}, false}, kTimeName},
        {"logic high alone",
         nullptr,
         nullptr,
         &high.pdf,
         nullptr,
         {{"Eye Height One"}, {2}, false},
         "Deviation of Logic High (mV)"},
        {"all four",
         &jit.pdf,
         &pwj.pdf,
         &high.pdf,
         &low.pdf,
         {{"Jitter", "Pulse Width Jitter", "Eye Height One", "Eye Height Zero"},
          {0, 1, 2, 3},
          true},
         kTimeName},
        {"pulse width and low",
         nullptr,
         &pwj.pdf,
         nullptr,
         &low.pdf,
         {{"Pulse Width Jitter", "Eye Height Zero"}, {1, 3}, true},
         kTimeName},
        {"a set without values is left out",
         &noValues,
         nullptr,
         nullptr,
         &low.pdf,
         {{"Eye Height Zero"}, {3}, false},
         "Deviation of Logic Low (mV)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prob_display(c.j, c.w, c.h, c.l);
        const int p = ProbDisplayHandle();
        ASSERT_GT(p, 0);
        const Ring r = ReadRing(p);
        EXPECT_EQ(r.labels, c.ring.labels);
        EXPECT_EQ(r.values, c.ring.values);
        EXPECT_EQ(r.visible, c.ring.visible);
        EXPECT_EQ(XName(p), c.xName);
        // Whatever the mix, only the selected set is drawn.
        EXPECT_EQ(Plots(p), 1);
    }
    // Nothing to show: an empty graph.
    prob_display(nullptr, nullptr, nullptr, nullptr);
    // With all four arguments null, both the graph and the ring are left empty.
    EXPECT_EQ(Plots(ProbDisplayHandle()), 0);
    EXPECT_TRUE(ReadRing(ProbDisplayHandle()).labels.empty());
}

TEST_F(ProbDisplayTest, SelectionPlotsScaledXAndButtonsShowAndHide) {
    // Binary fractions keep the scaled ends exact.
    Fixture jit(-0.25, 0.125, 5), pwj(0.5, 0.25, 3), high(-2.0, 0.5, 9), low(1.0, 0.5, 2);
    // No display has run yet, so the handle is still -1 after the call.
    prob_show();  // before a display: nothing to show
    EXPECT_EQ(ProbDisplayHandle(), -1);
    prob_display(&jit.pdf, &pwj.pdf, &high.pdf, &low.pdf);
    const int p = ProbDisplayHandle();

    struct Case {
        int select;
        std::string xName;
        double lo, hi;  // scale x (start) and scale x (start + (n - 1) width)
    };
    // Worked ends: jitter runs from -0.25 to -0.25 + 4 × 0.125 = 0.25 s, shown ×1e12. Eye high
    // runs from -2.0 to -2.0 + 8 × 0.5 = 2.0 V, shown ×1000 as ±2000. Eye low runs from 1.0 to
    // 1.5, giving 1000 to 1500.
    const Case cases[] = {
        {-1, kTimeName, -0.25e12, 0.25e12},  // as drawn: the first set
        {1, kTimeName, 0.5e12, 1.0e12},
        {2, "Deviation of Logic High (mV)", -2000, 2000},
        {3, "Deviation of Logic Low (mV)", 1000, 1500},
        {0, kTimeName, -0.25e12, 0.25e12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        // A select of -1 commits nothing, so the first row checks the set drawn by prob_display
        // itself.
        if (c.select >= 0) ui::SimulateCommit(p, PROB_DISP_SELECT, c.select);
        EXPECT_EQ(XName(p), c.xName);
        EXPECT_EQ(Plots(p), 1);
        const auto [lo, hi] = XRange(p);
        EXPECT_DOUBLE_EQ(lo, c.lo);
        EXPECT_DOUBLE_EQ(hi, c.hi);
    }

    int visible = 0;
    // prob_show on a loaded panel makes it visible, and the Close button hides it again.
    prob_show();
    ui::GetPanelAttribute(p, ui::PanelAttr::Visible, visible);
    EXPECT_EQ(visible, 1);
    ui::SimulateCommit(p, PROB_DISP_CMD_CLOSE);
    ui::GetPanelAttribute(p, ui::PanelAttr::Visible, visible);
    EXPECT_EQ(visible, 0);
}

TEST_F(ProbDisplayTest, PanelThatWillNotLoadIsReportedAndRetried) {
    Fixture jit(-1e-12, 0.5e-12, 4);
    // Makes the next panel load fail. Re-registering applies the drop before the display call.
    DropPanelDefinitionForTest("prob_display", PROB_DISP);
    RegisterProgramPanels();
    prob_display(&jit.pdf, nullptr, nullptr, nullptr);
    EXPECT_EQ(ProbDisplayHandle(), -1);
    int popups = 0;
    for (const auto& r : ui::PopupLog())
        popups += r.title == "Probability Display Error" &&
                  r.text == "Error creating probability display panel.";
    // The failure is reported by exactly one popup, and the handle stays -1.
    EXPECT_EQ(popups, 1);

    // With the drop cleared and the panels registered again, the next call loads the panel, so one
    // failed load does not stick.
    DropPanelDefinitionForTest("", 0);
    RegisterProgramPanels();
    prob_display(&jit.pdf, nullptr, nullptr, nullptr);
    EXPECT_GT(ProbDisplayHandle(), 0);
    EXPECT_EQ(Plots(ProbDisplayHandle()), 1);
}

}  // namespace
