// Graphs without a window: plot kinds, axes, cursors, and the pixels of a
// 550 x 400 bitmap where the data-to-pixel map puts them.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "corvane/ui/graph.hpp"
#include "support/demo_panel.hpp"

namespace {

using namespace corvane::ui;
namespace demo = corvane_test::demo;
constexpr int G = demo::MAIN_GRAPH;
constexpr Color kMagenta = 0xFF00FF;

class GraphRender : public ::testing::Test {
  protected:
    void SetUp() override {
        InitRunTime(0, nullptr, UiMode::Headless);
        demo::register_resource();
        p_ = LoadPanel(0, "demo", demo::MAIN);  // stays hidden: bitmaps need no window
        ASSERT_GT(p_, 0);
        SetCtrlAttribute(p_, G, Attr::Width, 550);
        SetCtrlAttribute(p_, G, Attr::Height, 400);
    }
    void TearDown() override { ResetRunTime(); }

    void manual(double x0, double x1, double y0, double y1) {
        ASSERT_EQ(SetAxisScalingMode(p_, G, Axis::X, ScaleMode::Manual, x0, x1), kUiOk);
        ASSERT_EQ(SetAxisScalingMode(p_, G, Axis::Y, ScaleMode::Manual, y0, y1), kUiOk);
    }
    Bitmap shot() {
        Bitmap b;
        EXPECT_EQ(GetCtrlDisplayBitmap(p_, G, false, b), kUiOk);
        return b;
    }
    // The colour at a data point of a bitmap taken at the control's size.
    Color at(const Bitmap& b, double x, double y) {
        double px = 0, py = 0;
        EXPECT_EQ(GraphDataToPixel(p_, G, x, y, px, py), kUiOk);
        return b.pixel(int(std::floor(px)), int(std::floor(py)));
    }
    int p_ = 0;
};

TEST_F(GraphRender, EveryPlotKindLandsWhereTheMapSays) {
    manual(0, 10, 0, 10);
    SetCtrlAttribute(p_, G, Attr::XGrid, 0);  // nothing under the plots but the background
    SetCtrlAttribute(p_, G, Attr::YGrid, 0);
    const std::vector<float> flat = {5, 5, 5, 5, 5};
    const std::vector<double> xs = {6, 9}, ys = {7, 7};
    const std::vector<double> tx = {5, 9, 7}, ty = {1, 1, 3.5};
    const std::vector<double> back = {9.5, 9.5, 9.5};
    const int rect = PlotRectangle(p_, G, 1, 1, 3, 3, kRed, kRed);
    const int wave = PlotWaveform(p_, G, flat, 1, 0, 4, 1, PlotStyle::ThickLine, PointStyle::None,
                                  LineStyle::Solid, 1, kGreen);
    const int xy =
        PlotXY(p_, G, xs, ys, PlotStyle::ThickLine, PointStyle::None, LineStyle::Solid, 1, kBlue);
    const int line = PlotLine(p_, G, 1, 8, 3, 8, kYellow);
    const int poly = PlotPolygon(p_, G, tx, ty, kCyan, kCyan);
    const int point = PlotPoint(p_, G, 2, 5.5, PointStyle::BoldX, kMagenta);
    // A waveform drawn right to left (negative x step).
    const int rev = PlotWaveform(p_, G, back, 1, 0, 9, -0.5, PlotStyle::ThickLine, PointStyle::None,
                                 LineStyle::Solid, 1, kDarkRed);
    for (int id : {rect, wave, xy, line, poly, point, rev}) EXPECT_GT(id, 0);

    Bitmap b = shot();
    ASSERT_EQ(b.width(), 550);
    ASSERT_EQ(b.height(), 400);
    EXPECT_EQ(at(b, 2, 2), kRed);
    EXPECT_EQ(at(b, 6, 5), kGreen);
    EXPECT_EQ(at(b, 7.5, 7), kBlue);
    EXPECT_EQ(at(b, 2, 8), kYellow);
    EXPECT_EQ(at(b, 7, 2), kCyan);
    EXPECT_EQ(at(b, 2, 5.5), kMagenta);
    EXPECT_EQ(at(b, 8.5, 9.5), kDarkRed);
    EXPECT_EQ(at(b, 0.5, 0.5), kBlack);  // plot area background

    // Hiding and deleting plots; a cursor draws its cross.
    SetPlotAttribute(p_, G, wave, PlotAttr::Visible, 0);
    DeleteGraphPlot(p_, G, rect);
    SetCtrlAttribute(p_, G, Attr::NumCursors, 1);
    SetGraphCursor(p_, G, 1, 4.5, 0.5);
    SetCursorAttribute(p_, G, 1, CursorAttr::Color, kWhite);
    b = shot();
    EXPECT_EQ(at(b, 2, 2), kBlack);
    EXPECT_EQ(at(b, 6, 5), kBlack);
    EXPECT_EQ(at(b, 4.5, 9), kWhite);
    EXPECT_EQ(DeleteGraphPlot(p_, G, rect), kUiOutOfRange);
    EXPECT_EQ(DeleteGraphPlot(p_, G, -1), kUiOk);
    int n = -1;
    GetNumPlots(p_, G, n);
    EXPECT_EQ(n, 0);
}

// Zoomed far in: a rectangle whose corners lie far outside still fills the view.
TEST_F(GraphRender, RectangleReachingFarOutsideFillsWhatItCovers) {
    manual(0, 1, 0, 1);
    SetCtrlAttribute(p_, G, Attr::XGrid, 0);
    SetCtrlAttribute(p_, G, Attr::YGrid, 0);
    PlotRectangle(p_, G, -1e6, 0.25, 0.5, 0.75, kRed, kRed);
    PlotRectangle(p_, G, 0.75, -1e6, 0.9, 1e6, kBlue, kBlue);
    Bitmap b = shot();
    EXPECT_EQ(at(b, 0.1, 0.5), kRed);
    EXPECT_EQ(at(b, 0.4, 0.3), kRed);
    EXPECT_EQ(at(b, 0.6, 0.5), kBlack);
    EXPECT_EQ(at(b, 0.8, 0.05), kBlue);
    EXPECT_EQ(at(b, 0.8, 0.95), kBlue);
}

// Zoomed far in: a line from far outside keeps its slope where it crosses the view.
TEST_F(GraphRender, LineFromFarOutsideKeepsItsSlope) {
    manual(0, 1, 0, 1);
    SetCtrlAttribute(p_, G, Attr::XGrid, 0);
    SetCtrlAttribute(p_, G, Attr::YGrid, 0);
    const std::vector<double> x = {0.5 - 1000, 0.5 + 10}, y = {0.5 - 10, 0.5 + 0.1};  // slope 0.01
    PlotXY(p_, G, x, y, PlotStyle::ThickLine, PointStyle::None, LineStyle::Solid, 1, kGreen);
    const std::vector<double> far = {-1e7, 1e7}, level = {0.2, 0.2};  // both ends far outside
    PlotXY(p_, G, far, level, PlotStyle::ThickLine, PointStyle::None, LineStyle::Solid, 1, kBlue);
    Bitmap b = shot();
    for (double at_x : {0.05, 0.5, 0.95}) {
        SCOPED_TRACE(at_x);
        EXPECT_EQ(at(b, at_x, 0.5 + 0.01 * (at_x - 0.5)), kGreen);
        EXPECT_EQ(at(b, at_x, 0.2), kBlue);
        EXPECT_EQ(at(b, at_x, 0.6), kBlack);
    }
}

// A polygon with a vertex far outside keeps its true edges in the view.
TEST_F(GraphRender, PolygonFromFarOutsideKeepsItsEdges) {
    manual(0, 1, 0, 1);
    SetCtrlAttribute(p_, G, Attr::XGrid, 0);
    SetCtrlAttribute(p_, G, Attr::YGrid, 0);
    // Below the line y = 0.4 + 0.3 x, two of its corners far outside.
    const std::vector<double> x = {-1000, 1, 1}, y = {0.4 - 300, 0.7, -1e4};
    PlotPolygon(p_, G, x, y, kCyan, kCyan);
    Bitmap b = shot();
    for (double at_x : {0.05, 0.5, 0.9}) {
        SCOPED_TRACE(at_x);
        const double edge = 0.4 + 0.3 * at_x;
        EXPECT_EQ(at(b, at_x, edge - 0.02), kCyan);
        EXPECT_EQ(at(b, at_x, edge + 0.02), kBlack);
    }
}

TEST_F(GraphRender, PlotDataAreCopiedOnInsertion) {
    manual(0, 10, 0, 10);
    std::vector<double> x = {1, 9}, y = {5, 5};
    PlotXY(p_, G, x, y, PlotStyle::ThickLine, PointStyle::None, LineStyle::Solid, 1, kGreen);
    y = {1, 1};  // the caller reuses its arrays
    Bitmap b = shot();
    EXPECT_EQ(at(b, 5, 5), kGreen);
    EXPECT_EQ(at(b, 5, 1), kBlack);
}

// Every column of a plot far denser than the image shows its full swing:
// a line thinned to min and max per column, not a decimated one.
TEST_F(GraphRender, DenseLineKeepsEachColumnsExtremes) {
    std::vector<float> y(1 << 20);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = (i % 7 == 3) ? 1.0f : (i % 11 == 5 ? -1.0f : 0.0f);
    manual(0, double(y.size()), -2, 2.3);  // +-1 between pixel edges: no rounding ties
    PlotWaveform(p_, G, y, 1, 0, 0, 1, PlotStyle::ThinLine, PointStyle::None, LineStyle::Solid, 1,
                 kGreen);
    Bitmap b = shot();
    double left, right, top, bottom;
    GraphDataToPixel(p_, G, 0, 1, left, top);
    GraphDataToPixel(p_, G, double(y.size()), -1, right, bottom);
    for (int col = int(left) + 2; col < int(right) - 2; col += 37) {
        SCOPED_TRACE(col);
        EXPECT_EQ(b.pixel(col, int(std::floor(top))), kGreen);
        EXPECT_EQ(b.pixel(col, int(std::floor((top + bottom) / 2))), kGreen);
        EXPECT_EQ(b.pixel(col, int(std::floor(bottom))), kGreen);
    }
}

// A folded trace draws what the same points draw with a NaN point wherever
// the position goes back, by cairo and by the raster alike, including a
// decrease that rounding to float would hide.
TEST_F(GraphRender, FoldedTraceBreaksWhereThePositionGoesBack) {
    manual(0, 1, -1.2, 1.2);
    SetCtrlAttribute(p_, G, Attr::XGrid, 0);
    SetCtrlAttribute(p_, G, Attr::YGrid, 0);
    std::vector<double> x;
    std::vector<float> y;
    for (int k = 0; k < 3000; ++k) {  // 150 UI of 20 points, levels +-1
        const double u = k * 0.05 + 0.013 * std::sin(k * 0.7);
        x.push_back(u - std::floor(u));
        y.push_back(float(std::tanh(6 * std::sin(k * 0.157)) + 0.05 * std::cos(k * 1.3)));
    }
    // 0.5 + 1e-12 and 0.5 are one float: without the break, a line at x = 0.5
    // from -1 to 1.
    for (auto [px, py] : {std::pair{0.2, -1.0f}, {0.5 + 1e-12, -1.0f}, {0.5, 1.0f}, {0.8, 1.0f}}) {
        x.push_back(px);
        y.push_back(py);
    }
    std::vector<double> nx;
    std::vector<float> ny;
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (k > 0 && x[k] < x[k - 1]) {
            nx.push_back(NAN);
            ny.push_back(NAN);
        }
        nx.push_back(x[k]);
        ny.push_back(y[k]);
    }
    for (std::size_t rasterFrom : {std::size_t(0), std::size_t(-1)}) {
        SCOPED_TRACE(rasterFrom);
        const std::size_t previous = SetLineRasterPoints(rasterFrom);
        DeleteGraphPlot(p_, G, -1);
        ASSERT_GT(PlotXY(p_, G, nx, ny, PlotStyle::ThinLine, PointStyle::None, LineStyle::Solid, 1,
                         kGreen),
                  0);
        const Bitmap broken = shot();
        DeleteGraphPlot(p_, G, -1);
        ASSERT_GT(PlotFoldedTrace(p_, G, x, y, PlotStyle::ThinLine, PointStyle::None,
                                  LineStyle::Solid, 1, kGreen),
                  0);
        const Bitmap folded = shot();
        SetLineRasterPoints(previous);
        long green = 0, differ = 0;
        for (int py = 0; py < folded.height(); ++py)
            for (int px = 0; px < folded.width(); ++px) {
                green += folded.pixel(px, py) == kGreen;
                differ += folded.pixel(px, py) != broken.pixel(px, py);
            }
        EXPECT_GT(green, 5000);
        EXPECT_EQ(differ, 0);
        EXPECT_NE(at(folded, 0.5, 0.0), kGreen);
    }
    EXPECT_EQ(PlotFoldedTrace(p_, G, x, std::span<const float>(y).first(3), PlotStyle::ThinLine,
                              PointStyle::None, LineStyle::Solid, 1, kGreen),
              kUiOutOfRange);
}

TEST_F(GraphRender, AutoscaleAndLogAxesFollowTheirRules) {
    double lo, hi;
    ScaleMode mode;
    // No plots: a defined default.
    GetAxisScalingMode(p_, G, Axis::X, mode, lo, hi);
    EXPECT_EQ(mode, ScaleMode::Autoscale);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 10);
    const std::vector<double> y = {-2, 3, 1, 7};
    PlotWaveform(p_, G, y, 2, 1, -1, 0.5, PlotStyle::ThinLine, PointStyle::None, LineStyle::Solid,
                 1, kGreen);
    GetAxisScalingMode(p_, G, Axis::X, mode, lo, hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 0.5);
    GetAxisScalingMode(p_, G, Axis::Y, mode, lo, hi);
    EXPECT_EQ(lo, -3);  // gain and offset applied
    EXPECT_EQ(hi, 15);
    // A single value is widened; so is a zero.
    DeleteGraphPlot(p_, G, -1);
    PlotPoint(p_, G, 0, 4, PointStyle::Dot, kWhite);
    GetAxisScalingMode(p_, G, Axis::X, mode, lo, hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 1);
    GetAxisScalingMode(p_, G, Axis::Y, mode, lo, hi);
    EXPECT_DOUBLE_EQ(lo, 3.6);
    EXPECT_DOUBLE_EQ(hi, 4.4);

    // Log axis: decades are equally wide; non-positive ranges stay drawable.
    SetCtrlAttribute(p_, G, Attr::XLogScale, 1);
    SetAxisScalingMode(p_, G, Axis::X, ScaleMode::Manual, 1e6, 1e9);
    double a, b, c, py;
    GraphDataToPixel(p_, G, 1e6, 4, a, py);
    GraphDataToPixel(p_, G, 1e7, 4, b, py);
    GraphDataToPixel(p_, G, 1e8, 4, c, py);
    EXPECT_NEAR(b - a, c - b, 1e-9);
    EXPECT_EQ(GraphDataToPixel(p_, G, 0, 4, a, py), kUiOutOfRange);
    SetAxisScalingMode(p_, G, Axis::X, ScaleMode::Manual, -5, 100);
    GetAxisScalingMode(p_, G, Axis::X, mode, lo, hi);
    EXPECT_DOUBLE_EQ(lo, 0.1);
    EXPECT_EQ(hi, 100);
    SetAxisScalingMode(p_, G, Axis::X, ScaleMode::Manual, -5, -1);
    GetAxisScalingMode(p_, G, Axis::X, mode, lo, hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 10);
    // A log plot with zeros and negatives still renders.
    const std::vector<double> mixed = {0, -1, 10, 100, NAN, 1000};
    PlotWaveform(p_, G, mixed, 1, 0, 1e6, 1e6, PlotStyle::ThinLine, PointStyle::None,
                 LineStyle::Dash, 1, kGreen);
    SetCtrlAttribute(p_, G, Attr::YLogScale, 1);
    SetAxisScalingMode(p_, G, Axis::Y, ScaleMode::Autoscale, 0, 0);
    GetAxisScalingMode(p_, G, Axis::Y, mode, lo, hi);
    EXPECT_EQ(lo, 4);  // the smallest positive value of all plots
    EXPECT_EQ(hi, 1000);
    // A log x axis over a falling ramp through zero starts at its smallest positive x.
    DeleteGraphPlot(p_, G, -1);
    const std::vector<double> ten(10, 1.0);
    PlotWaveform(p_, G, ten, 1, 0, 5, -1, PlotStyle::ThinLine, PointStyle::None, LineStyle::Solid,
                 1, kGreen);
    SetAxisScalingMode(p_, G, Axis::X, ScaleMode::Autoscale, 0, 0);
    GetAxisScalingMode(p_, G, Axis::X, mode, lo, hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 5);
    Bitmap bm = shot();
    EXPECT_EQ(bm.width(), 550);
}

TEST_F(GraphRender, AttributesCursorsAndAnnotations) {
    const std::vector<double> y = {1, 2};
    const int id = PlotWaveform(p_, G, y, 1, 0, 0, 1, PlotStyle::ThinLine, PointStyle::None,
                                LineStyle::Solid, 1, kGreen);
    EXPECT_EQ(SetPlotAttribute(p_, G, id, PlotAttr::LegendText, "Filtered Phase Jitter"), kUiOk);
    EXPECT_EQ(SetPlotAttribute(p_, G, id, PlotAttr::LineStyle, int(LineStyle::Dash)), kUiOk);
    EXPECT_EQ(SetPlotAttribute(p_, G, id + 5, PlotAttr::Color, kRed), kUiOutOfRange);
    std::string legend;
    Value v;
    GetPlotAttribute(p_, G, id, PlotAttr::LegendText, v);
    EXPECT_EQ(v, Value("Filtered Phase Jitter"));

    EXPECT_EQ(SetGraphCursor(p_, G, 1, 0, 0), kUiOutOfRange);  // no cursors yet
    SetCtrlAttribute(p_, G, Attr::NumCursors, 2);
    EXPECT_EQ(SetActiveGraphCursor(p_, G, 2), kUiOk);
    int active = 0;
    GetActiveGraphCursor(p_, G, active);
    EXPECT_EQ(active, 2);
    SetGraphCursor(p_, G, 2, 0.5, 1.5);
    double x, yy;
    GetGraphCursor(p_, G, 2, x, yy);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(yy, 1.5);

    const int ann = AddGraphAnnotation(p_, G, 0.5, 1.5, "Dj Left");
    EXPECT_EQ(ann, 1);
    EXPECT_EQ(SetAnnotationAttribute(p_, G, ann, AnnotationAttr::Caption, "Dn Left"), kUiOk);
    EXPECT_EQ(SetAnnotationAttribute(p_, G, ann, AnnotationAttr::Visible, 0), kUiOk);
    EXPECT_EQ(SetAnnotationAttribute(p_, G, 2, AnnotationAttr::Visible, 0), kUiOutOfRange);
    GetAnnotationAttribute(p_, G, ann, AnnotationAttr::Caption, v);
    EXPECT_EQ(v, Value("Dn Left"));
    SetCtrlAttribute(p_, G, Attr::LegendVisible, 1);
    SetCtrlAttribute(p_, G, Attr::PlotBgColor, kWhite);
    SetCtrlAttribute(p_, G, Attr::RefreshGraph, 0);
    Bitmap b = shot();
    EXPECT_EQ(at(b, 1.0 / 3.0, 1.9), kWhite);
    EXPECT_EQ(PlotLine(p_, demo::MAIN_RUN, 0, 0, 1, 1, kRed), kUiBadAttribute);  // not a graph
}

// Texts in the plot area read on its background, whatever their colour, and
// the legend keeps its longest text inside the plot area.
TEST_F(GraphRender, AnnotationsAndLegendReadOnTheirBackground) {
    struct Case {
        Color background, textExpected;
    };
    for (const Case c : {Case{kWhite, kBlack}, Case{kBlack, kYellow}}) {
        SCOPED_TRACE(c.background);
        DeleteGraphPlot(p_, G, -1);
        manual(0, 10, 0, 10);
        SetCtrlAttribute(p_, G, Attr::XGrid, 0);
        SetCtrlAttribute(p_, G, Attr::YGrid, 0);
        SetCtrlAttribute(p_, G, Attr::PlotBgColor, c.background);
        const int id = PlotLine(p_, G, 0, 1, 1, 1, kRed);
        SetPlotAttribute(p_, G, id, PlotAttr::LegendText, "Unfiltered Phase Jitter, the longest");
        SetCtrlAttribute(p_, G, Attr::LegendVisible, 1);
        const int ann = AddGraphAnnotation(p_, G, 2, 5, "Tj Left");  // yellow by default
        ASSERT_GT(ann, 0);
        const Bitmap b = shot();
        double left = 0, top = 0, right = 0, bottom = 0;
        ASSERT_EQ(GraphDataToPixel(p_, G, 0, 10, left, top), kUiOk);
        ASSERT_EQ(GraphDataToPixel(p_, G, 10, 0, right, bottom), kUiOk);
        // The annotation's mark and caption in the expected colour.
        double ax = 0, ay = 0;
        GraphDataToPixel(p_, G, 2, 5, ax, ay);
        int caption = 0;
        for (int y = int(ay) - 16; y <= int(ay) + 3; ++y)
            for (int x = int(ax); x < int(ax) + 60; ++x) caption += b.pixel(x, y) == c.textExpected;
        EXPECT_GT(caption, 10);
        // The legend's text: drawn, and wholly inside the plot area.
        int inside = 0, beyond = 0;
        const Color legendText = c.background == kWhite ? kBlack : kWhite;
        auto near = [](Color a, Color b) {
            for (int shift : {0, 8, 16})
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 96)
                    return false;
            return true;
        };
        for (int y = int(top) + 2; y < int(top) + 20; ++y)
            for (int x = int(left) + 1; x < b.width(); ++x) {
                // Past the plot area's frame, the margin is the same all the way down.
                if (x > int(right) + 2) beyond += b.pixel(x, y) != b.pixel(x, int(bottom) - 5);
                if (x < int(right) - 1 && near(b.pixel(x, y), legendText)) ++inside;
            }
        EXPECT_GT(inside, 20);
        EXPECT_EQ(beyond, 0);
        SetCtrlAttribute(p_, G, Attr::LegendVisible, 0);
    }
}

TEST_F(GraphRender, PngFileOfTheGraph) {
    manual(0, 1, 0, 1);
    SetCtrlAttribute(p_, G, Attr::XGrid, 0);
    SetCtrlAttribute(p_, G, Attr::YGrid, 0);
    PlotRectangle(p_, G, 0.25, 0.25, 0.75, 0.75, kRed, kRed);
    Bitmap b;
    ASSERT_EQ(GetCtrlDisplayBitmap(p_, G, true, b), kUiOk);
    EXPECT_EQ(b.height(), 418);  // with its label strip
    ASSERT_EQ(GetCtrlDisplayBitmap(p_, G, false, b), kUiOk);
    const std::string path = ::testing::TempDir() + "corvane_eye.png";
    ASSERT_EQ(SaveBitmapToPNGFile(b, path), kUiOk);
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    ASSERT_TRUE(in);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head + 1), 3), "PNG");
    auto be32 = [&](int at) {
        return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3];
    };
    EXPECT_EQ(be32(16), 550);
    EXPECT_EQ(be32(20), 400);
    // The file's own pixels: the rectangle where the map puts it, the plot area around it.
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    auto file_pixel = [&](double x, double y) {
        double px = 0, py = 0;
        EXPECT_EQ(GraphDataToPixel(p_, G, x, y, px, py), kUiOk);
        std::uint32_t v;
        std::memcpy(&v, data + int(std::floor(py)) * stride + int(std::floor(px)) * 4, 4);
        return Color(v & 0xFFFFFF);
    };
    EXPECT_EQ(cairo_image_surface_get_width(png), 550);
    EXPECT_EQ(file_pixel(0.5, 0.5), kRed);
    EXPECT_EQ(file_pixel(0.3, 0.7), kRed);
    EXPECT_EQ(file_pixel(0.1, 0.1), kBlack);
    EXPECT_EQ(file_pixel(0.9, 0.6), kBlack);
    cairo_surface_destroy(png);
    std::remove(path.c_str());
    EXPECT_EQ(SaveBitmapToPNGFile(b, "/nonexistent-folder/x.png"), kUiFileError);
    EXPECT_EQ(SaveBitmapToPNGFile(Bitmap(), path), kUiOutOfRange);
}

}  // namespace
