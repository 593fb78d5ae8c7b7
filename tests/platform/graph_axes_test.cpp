// Graph axes as the PNG files show them: tick labels at nice steps, readable
// (no two touching, none outside the image or on the plot area), and the
// boxes the layout reports are where the file's text pixels are.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/ui/graph.hpp"
#include "support/demo_panel.hpp"

namespace {

using namespace corvane::ui;
namespace demo = corvane_test::demo;
constexpr int G = demo::MAIN_GRAPH;
// Outside the plot area, a pixel of any colour other than this one counts as text.
constexpr Color kBackground = 0xD8D8D8;

// One axis setup. Both ranges are set by hand, and xlog puts X on a log scale.
struct AxisCase {
    const char* name;
    double x0, x1;
    bool xlog;
    double y0, y1;
    std::vector<std::string> xLabels, yLabels;  // at 550 x 400; empty: not checked
};

// For example, 0 to 2 ns is expected at 550 x 400 as five labels in steps of 0.5n. The 1 s case
// has no expected labels and is checked only for readability.
const AxisCase kCases[] = {
    {"2 ns, +-0.4 V", 0, 2e-9, false, -0.4, 0.4, {"0", "0.5n", "1n", "1.5n", "2n"}, {}},
    {"200 us, +-4 mV",
     0,
     200e-6,
     false,
     -4e-3,
     4e-3,
     {},
     {"-4m", "-3m", "-2m", "-1m", "0", "1m", "2m", "3m", "4m"}},
    {"1 s, +-0.4 V", 0, 1, false, -0.4, 0.4, {}, {}},
    {"1 kHz to 10 GHz, +-4 mV",
     1e3,
     1e10,
     true,
     -4e-3,
     4e-3,
     {"1k", "10k", "100k", "1M", "10M", "100M", "1G", "10G"},
     {}},
    // Below femto the labels keep their prefixes: atto, not "100e-18".
    {"10 as to 100 fs, +-4 mV",
     1e-17,
     1e-13,
     true,
     -4e-3,
     4e-3,
     {"10a", "100a", "1f", "10f", "100f"},
     {}},
};

// Lets gtest name a failing case by its name instead of printing its bytes.
void PrintTo(const AxisCase& c, std::ostream* os) { *os << c.name; }

// The comparisons are strict, so boxes that only share an edge do not overlap: a box with left 0
// and width 10 next to one with left 10 gives 10 < 10, which is false.
bool overlap(const GraphTextBox& a, const GraphTextBox& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// Formats a box for failure messages, rounded to whole pixels; snprintf cuts off anything past 159
// characters.
std::string where(const GraphTextBox& b) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "\"%s\" at %.0f,%.0f %.0fx%.0f", b.text.c_str(), b.left, b.top,
                  b.width, b.height);
    return buf;
}

class GraphAxes : public ::testing::TestWithParam<AxisCase> {
  protected:
    void SetUp() override {
        // Each case gets a headless run time and a freshly loaded panel, and TearDown resets the
        // run time afterwards.
        InitRunTime(0, nullptr, UiMode::Headless);
        demo::register_resource();
        p_ = LoadPanel(0, "demo", demo::MAIN);
        ASSERT_GT(p_, 0);
        // The size the window shows the graph at: its definition's.
        GetCtrlAttribute(p_, G, Attr::Width, windowW_);
        GetCtrlAttribute(p_, G, Attr::Height, windowH_);
        const AxisCase& c = GetParam();
        SetCtrlAttribute(p_, G, Attr::XName, c.xlog ? "Frequency (Hz)" : "Time (s)");
        SetCtrlAttribute(p_, G, Attr::YName, "Voltage (V)");
        SetCtrlAttribute(p_, G, Attr::XLogScale, c.xlog ? 1 : 0);
        ASSERT_EQ(SetAxisScalingMode(p_, G, Axis::X, ScaleMode::Manual, c.x0, c.x1), kUiOk);
        ASSERT_EQ(SetAxisScalingMode(p_, G, Axis::Y, ScaleMode::Manual, c.y0, c.y1), kUiOk);
        // A line from one corner of the ranges to the other gives the graph some content; the
        // manual scaling, not these points, sets the axes.
        const std::vector<double> x = {c.x0, c.x1}, y = {c.y0, c.y1};
        PlotXY(p_, G, x, y, PlotStyle::ThinLine, PointStyle::None, LineStyle::Solid, 1, kGreen);
    }
    void TearDown() override { ResetRunTime(); }

    // Checks the layout at w x h against the PNG file of the graph at that size.
    void check(int w, int h) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // The layout and the bitmap below both come from the control at this size.
        SetCtrlAttribute(p_, G, Attr::Width, w);
        SetCtrlAttribute(p_, G, Attr::Height, h);
        GraphTextLayout l;
        ASSERT_EQ(GetGraphTextLayout(p_, G, l), kUiOk);
        EXPECT_GE(l.xTicks.size(), 3u);
        EXPECT_GE(l.yTicks.size(), 3u);

        // Ticks come first and the two titles last, so an index here is also an index into inked.
        std::vector<GraphTextBox> all = l.xTicks;
        all.insert(all.end(), l.yTicks.begin(), l.yTicks.end());
        all.push_back(l.xTitle);
        all.push_back(l.yTitle);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const GraphTextBox& a = all[i];
            // A box with no width could never catch a pixel in the file check.
            EXPECT_GT(a.width, 0) << where(a);
            EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.left + a.width <= w && a.top + a.height <= h)
                << where(a) << " leaves the image";
            EXPECT_FALSE(overlap(a, l.plot)) << where(a) << " is on the plot area";
            for (std::size_t j = i + 1; j < all.size(); ++j)
                EXPECT_FALSE(overlap(a, all[j])) << where(a) << " overlaps " << where(all[j]);
        }
        // Neighbouring labels keep a character's space (a digit is 5 pixels or more).
        for (std::size_t i = 1; i < l.xTicks.size(); ++i)
            EXPECT_GE(l.xTicks[i].left - (l.xTicks[i - 1].left + l.xTicks[i - 1].width), 5)
                << where(l.xTicks[i - 1]) << " and " << where(l.xTicks[i]);
        // The formula takes each tick as lying above the one before it, so y ticks come bottom to
        // top. For example, top 300 and the next at top 280 with height 12 leave 300 - 292 = 8
        // pixels.
        for (std::size_t i = 1; i < l.yTicks.size(); ++i)
            EXPECT_GE(l.yTicks[i - 1].top - (l.yTicks[i].top + l.yTicks[i].height), 5)
                << where(l.yTicks[i - 1]) << " and " << where(l.yTicks[i]);

        // The file: outside the plot area, every text pixel lies in a reported box,
        // and every box holds text.
        Bitmap b;
        ASSERT_EQ(GetCtrlDisplayBitmap(p_, G, false, b), kUiOk);
        // ctest runs each case in a process of its own, side by side: one file each.
        const std::string path = ::testing::TempDir() + "corvane_axes_" +
                                 std::to_string(::getpid()) + "_" + std::to_string(w) + ".png";
        // The bitmap is written and read back with cairo, so the pixels checked are the ones in
        // the file.
        ASSERT_EQ(SaveBitmapToPNGFile(b, path), kUiOk);
        cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
        ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(png), w);
        // Flushed before the raw data is read.
        cairo_surface_flush(png);
        const unsigned char* data = cairo_image_surface_get_data(png);
        // A row can be longer than 4 * w bytes, so rows are found with the stride.
        const int stride = cairo_image_surface_get_stride(png);
        // Reads one 32-bit pixel in native order and keeps the low 24 colour bits, dropping the
        // top byte (alpha or unused).
        auto pixel = [&](int x, int y) {
            std::uint32_t v;
            std::memcpy(&v, data + std::size_t(y) * stride + std::size_t(x) * 4, 4);
            return Color(v & 0xFFFFFF);
        };
        // Pixel x covers [x, x + 1). Box left 10, width 20, slack 1 catches pixels 9 to 30.
        auto inside = [](const GraphTextBox& t, int x, int y, double slack) {
            return x + 1 > t.left - slack && x < t.left + t.width + slack &&
                   y + 1 > t.top - slack && y < t.top + t.height + slack;
        };
        std::vector<int> inked(all.size(), 0);
        // Every stray pixel is counted, but only the first three are reported.
        int stray = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The plot area plus 2 pixels is skipped, since its frame, grid and line are not
                // text.
                if (inside(l.plot, x, y, 2) || pixel(x, y) == kBackground) continue;
                bool found = false;
                // Where two boxes' slack areas meet, a pixel counts for both.
                for (std::size_t i = 0; i < all.size(); ++i)
                    if (inside(all[i], x, y, 1)) {
                        found = true;
                        ++inked[i];
                    }
                if (!found && ++stray <= 3)
                    ADD_FAILURE() << "text pixel outside every box at " << x << "," << y;
            }
        EXPECT_EQ(stray, 0);
        for (std::size_t i = 0; i < all.size(); ++i)
            EXPECT_GT(inked[i], 0) << where(all[i]) << " has no text in the file";
        cairo_surface_destroy(png);
        // With this variable set, the file is kept in that folder under the case's name and width;
        // otherwise it is deleted.
        if (const char* keep = std::getenv("CORVANE_KEEP_AXES_PNG")) {
            std::string name =
                std::string(keep) + "/" + GetParam().name + " " + std::to_string(w) + ".png";
            std::rename(path.c_str(), name.c_str());
        } else {
            std::remove(path.c_str());
        }
    }

    // The window size is read in SetUp, before check resizes the control.
    int p_ = 0, windowW_ = 0, windowH_ = 0;
};

TEST_P(GraphAxes, TickLabelsAreReadableAtBothSizes) {
    check(550, 400);
    // The second size is the definition's, which the first check has already overwritten on the
    // control.
    check(windowW_, windowH_);
}

// Compares only label texts: x from left to right, y from bottom to top.
TEST_P(GraphAxes, LabelsReadAsEngineeringNumbers) {
    SetCtrlAttribute(p_, G, Attr::Width, 550);
    SetCtrlAttribute(p_, G, Attr::Height, 400);
    GraphTextLayout l;
    ASSERT_EQ(GetGraphTextLayout(p_, G, l), kUiOk);
    auto texts = [](const std::vector<GraphTextBox>& v) {
        std::vector<std::string> out;
        for (const GraphTextBox& b : v) out.push_back(b.text);
        return out;
    };
    if (!GetParam().xLabels.empty()) {
        EXPECT_EQ(texts(l.xTicks), GetParam().xLabels);
    }
    if (!GetParam().yLabels.empty()) {
        EXPECT_EQ(texts(l.yTicks), GetParam().yLabels);
    }
}

// Captions at the plot's corners and two at one point: each whole inside the
// plot area, none on another, none on the thick line when there is room.
TEST(GraphAnnotations, CaptionsInsideThePlotApartAndOffTheLine) {
    // Builds its own run time, not the fixture's.
    InitRunTime(0, nullptr, UiMode::Headless);
    demo::register_resource();
    const int p = LoadPanel(0, "demo", demo::MAIN);
    ASSERT_GT(p, 0);
    SetCtrlAttribute(p, G, Attr::PlotBgColor, kWhite);
    ASSERT_EQ(SetAxisScalingMode(p, G, Axis::X, ScaleMode::Manual, 0, 10), kUiOk);
    ASSERT_EQ(SetAxisScalingMode(p, G, Axis::Y, ScaleMode::Manual, 0, 10), kUiOk);
    const std::vector<double> x = {0, 10}, y = {0, 10};
    // A thick diagonal from (0, 0) to (10, 10) passes through (5, 5), where two captions share one
    // anchor.
    PlotXY(p, G, x, y, PlotStyle::ThickLine, PointStyle::None, LineStyle::Solid, 1, kBlue);
    const struct {
        double x, y;
        const char* caption;
    } marks[] = {{0, 0, "Lower Left"},   {10, 10, "Upper Right"}, {0, 10, "Upper Left"},
                 {10, 0, "Lower Right"}, {5, 5, "Middle One"},    {5, 5, "Middle Two"}};
    for (const auto& m : marks) AddGraphAnnotation(p, G, m.x, m.y, m.caption);
    GraphTextLayout l;
    ASSERT_EQ(GetGraphTextLayout(p, G, l), kUiOk);
    // One box per caption, in the order they were added, so index i matches marks[i].
    ASSERT_EQ(l.annotations.size(), std::size(marks));
    Bitmap image;
    ASSERT_EQ(GetCtrlDisplayBitmap(p, G, false, image), kUiOk);
    for (std::size_t i = 0; i < l.annotations.size(); ++i) {
        const GraphTextBox& a = l.annotations[i];
        EXPECT_EQ(a.text, marks[i].caption);
        // For a caption anchored at a corner to fit, it has to be placed toward the inside.
        EXPECT_TRUE(a.left >= l.plot.left && a.top >= l.plot.top &&
                    a.left + a.width <= l.plot.left + l.plot.width &&
                    a.top + a.height <= l.plot.top + l.plot.height)
            << where(a) << " leaves the plot area " << where(l.plot);
        for (std::size_t j = i + 1; j < l.annotations.size(); ++j)
            EXPECT_FALSE(overlap(a, l.annotations[j]))
                << where(a) << " on " << where(l.annotations[j]);
        // Counts the line's blue pixels inside the caption's box; the white background keeps them
        // distinct.
        int crossed = 0;
        for (int py = int(a.top); py < int(a.top + a.height); ++py)
            for (int px = int(a.left); px < int(a.left + a.width); ++px)
                crossed += image.pixel(px, py) == kBlue;
        EXPECT_EQ(crossed, 0) << "the line crosses " << where(a);
    }
    ResetRunTime();
}

// Test names may not hold the spaces and signs in the case names, so cases are named by index.
INSTANTIATE_TEST_SUITE_P(Axes, GraphAxes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AxisCase>& i) {
                             return "case" + std::to_string(i.index);
                         });

}  // namespace
