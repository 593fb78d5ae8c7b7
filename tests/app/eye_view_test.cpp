// Eye plots in the model: bands, masks, traces, markers, buttons and images.
#include <cmath>

#include "corvane/ui/graph.hpp"
#include "results_fixture.hpp"
#include "siggen/siggen.hpp"
#include "ui/eye.hpp"
#include "views/jitterEyeView.hpp"
#include "views/jitterHTMLfile.hpp"
#include "ui/WindowState.hpp"

namespace {

using namespace corvane_test;
using namespace corvane::app;
using namespace corvane::app::ui_eye;
namespace ui = corvane::ui;

int Plots(int panel) {
    int n = -1;
    EXPECT_EQ(ui::GetNumPlots(panel, EYE_EYEGRAPH, n), 0);
    return n;
}

class EyeViewTest : public ResultsViewTest {
  protected:
    void SetUp() override {
        ResultsViewTest::SetUp();
        // A ramp trace: 0.1 .. 1.2 then -0.2 .. 1.1 (two unit intervals).
        for (int k = 0; k < 12; ++k) x_.push_back(0.1 + 0.1 * k), y_.push_back(-0.3f + 0.05f * k);
        for (int k = 0; k < 14; ++k) x_.push_back(-0.2 + 0.1 * k), y_.push_back(0.3f - 0.04f * k);
        trace_.ulNumPoints = std::uint32_t(x_.size());
        trace_.pdX = x_.data();
        trace_.pfY = y_.data();
        trace_.dMarkerX = 0.5;
        trace_.fMarkerY = 0.2f;
        auto& settings = corvane::app::Settings();
        auto& record = corvane::app::Record();
        settings.setup_info.HasTransitionEye = 0;
        record.giVelkDataValid = 1;
        for (auto& t : record.calc_data.sSingleWorstTraces) t = trace_;
        settings.gsApplicationSettings.LeftPlotWrapUI = 0.5;
        settings.gsApplicationSettings.RightPlotWrapUI = 0.5;
    }
    std::vector<double> x_;
    std::vector<float> y_;
    EyeTraceSlot trace_{};
};

TEST_F(EyeViewTest, TopMarginButtonLeavesBandsMaskAndOneTrace) {
    const int eye = corvane::app::Windows().panels.EyePanel;
    ASSERT_EQ(ui::SimulateCommit(eye, EYE_VIEW_NTRANS_TMARG), 0);
    // Two bands, the mask's two height bars (the analysis road's default),
    // one trace (its two runs in one plot), two marker lines.
    EXPECT_EQ(Plots(eye), 7);
    corvane::app::Record().calc_data.sSingleWorstTraces[3].dMarkerX = -1;
    ASSERT_EQ(ui::SimulateCommit(eye, EYE_VIEW_NTRANS_TMARG), 0);
    EXPECT_EQ(Plots(eye), 5);
    ASSERT_EQ(ui::SimulateCommit(eye, EYE_VIEW_ALL_NTRANS_EYES), 0);
    EXPECT_EQ(Plots(eye), 4 + 5 + 2);  // the bottom-margin trace keeps its marker
    double lo = 0, hi = 0;
    ui::ScaleMode mode{};
    ui::GetAxisScalingMode(eye, EYE_EYEGRAPH, ui::Axis::X, mode, lo, hi);
    EXPECT_EQ(mode, ui::ScaleMode::Manual);
    EXPECT_DOUBLE_EQ(lo, -0.5);
    EXPECT_DOUBLE_EQ(hi, 1.5);
    // Without a transition eye the transition panel keeps bands and mask only.
    const int trans = corvane::app::Windows().panels.TransitionEyePanel;
    ASSERT_EQ(ui::SimulateCommit(trans, EYE2_TRANS_VIEW_ALL_TRANS_EYES), 0);
    EXPECT_EQ(Plots(trans), 4);
}

TEST_F(EyeViewTest, HeightOnlyBarsAndToggle) {
    EyeLimits m;
    m.PointUI = {0.2, 0.4, 0.6, 0.8, 0.6, 0.4};
    m.PointVolts = {0.0f, 0.1f, 0.12f, 0.0f, -0.11f, -0.1f};
    m.PointCount = 6;
    const HeightBars six = height_only_bars(m);
    const std::vector<double> topX = {0.4 - 0.025, 0.4, 0.6, 0.6 + 0.025, 0.6, 0.4};
    const std::vector<double> topY = {double(0.1f) - 0.025,   double(0.1f),
                                      double(0.12f),          double(0.12f) - 0.025,
                                      double(0.12f) - 0.0125, double(0.1f) - 0.0125};
    const std::vector<double> botX = {0.4 - 0.025, 0.4, 0.6, 0.6 + 0.025, 0.6, 0.4};
    const std::vector<double> botY = {double(-0.1f) + 0.025,   double(-0.1f),
                                      double(-0.11f),          double(-0.11f) + 0.025,
                                      double(-0.11f) + 0.0125, double(-0.1f) + 0.0125};
    EXPECT_EQ(six.topX, topX);
    EXPECT_EQ(six.topY, topY);
    EXPECT_EQ(six.bottomX, botX);
    EXPECT_EQ(six.bottomY, botY);
    m.PointCount = 4;
    const HeightBars four = height_only_bars(m);
    EXPECT_EQ(four.topX, (std::vector<double>{0.4 - 0.025, 0.4, 0.4 + 0.025, 0.4}));
    EXPECT_EQ(four.bottomX, (std::vector<double>{0.8 - 0.025, 0.8, 0.8 + 0.025, 0.8}));
    EXPECT_EQ(four.bottomY, (std::vector<double>{0.025, 0.0, 0.025, 0.0125}));
    m.PointCount = 0;  // no vertices: no bars, no polygon
    EXPECT_TRUE(height_only_bars(m).topX.empty());

    // A hidden panel's toggle follows the road; a shown one keeps the user's.
    auto& windows = corvane::app::Windows();
    const int eye = windows.panels.EyePanel;
    const auto& h = windows.panels;
    plot_limits(1, 1, 1, h.EyePanel, h.TransitionEyePanel);
    int toggle = -1;
    ui::GetCtrlVal(eye, EYE_TOGGLE_TEMPLATE, toggle);
    EXPECT_EQ(toggle, 1);
    EXPECT_EQ(Plots(eye), 4);  // bands and two bars
    plot_limits(0, 1, 1, h.EyePanel, h.TransitionEyePanel);
    ui::GetCtrlVal(eye, EYE_TOGGLE_TEMPLATE, toggle);
    EXPECT_EQ(toggle, 0);
    EXPECT_EQ(Plots(eye), 3);  // bands and the polygon
    ui::DisplayPanel(eye);
    ASSERT_EQ(ui::SimulateCommit(eye, EYE_TOGGLE_TEMPLATE, 1), 0);
    EXPECT_EQ(Plots(eye), 4);
    plot_limits(0, 0, 1, h.EyePanel, h.TransitionEyePanel);
    ui::GetCtrlVal(eye, EYE_TOGGLE_TEMPLATE, toggle);
    EXPECT_EQ(toggle, 1);
    ASSERT_EQ(ui::SimulateClosePanel(eye), 0);
    EXPECT_EQ(PanelAttr(eye, ui::PanelAttr::Visible), 0);
}

TEST_F(EyeViewTest, NoTraceAfterTheRunBlockOrTheNextTest) {
    auto& record = corvane::app::Record();
    auto& windows = corvane::app::Windows();
    const int eye = windows.panels.EyePanel;
    record.giVelkDataValid = 0;  // eye-library road, run block released
    record.calc_data.hEyeRunBlock = 0;
    ASSERT_EQ(ui::SimulateCommit(eye, EYE_VIEW_NTRANS_JITTER), 0);
    EXPECT_EQ(Plots(eye), 3);
    record.calc_data.hEyeRunBlock = 5;
    ASSERT_EQ(ui::SimulateCommit(eye, EYE_VIEW_NTRANS_JITTER), 0);
    EXPECT_EQ(Plots(eye), 4);
    ui::SetCtrlAttribute(eye, EYE_VIEW_NTRANS_JITTER, ui::Attr::Dimmed, 1);
    update_eye_controls_for_full_test();
    EXPECT_EQ(Attr(eye, EYE_VIEW_NTRANS_JITTER, ui::Attr::Dimmed), 0);
    x_.assign(x_.size(), 0.0);  // the old block is gone; nothing may read it
    x_.clear();
    x_.shrink_to_fit();
    ASSERT_EQ(ui::SimulateCommit(eye, EYE_VIEW_ALL_NTRANS_EYES), 0);
    EXPECT_EQ(Plots(eye), 3);
    record.calc_data.hEyeRunBlock = 0;
}

TEST_F(EyeViewTest, ImagePixelsShowBandsMaskAndTrace) {
    auto& settings = corvane::app::Settings();
    auto& windows = corvane::app::Windows();
    const int eye = windows.panels.EyePanel;
    const auto& h = windows.panels;
    settings.setup_info.DataFile = (root_ / "run1.bin").string();
    plot_limits(0, 1, 1, h.EyePanel, h.TransitionEyePanel);
    plot_eye_diagram(6, eye, EYE_EYEGRAPH);
    int w0 = 0, h0 = 0;
    ui::GetCtrlAttribute(eye, EYE_EYEGRAPH, ui::Attr::Width, w0);
    ui::GetCtrlAttribute(eye, EYE_EYEGRAPH, ui::Attr::Height, h0);
    save_graphs_to_file(nullptr);
    ASSERT_EQ(settings.setup_info.EyeImageFile, (root_ / "run1Eye.png").string());
    EXPECT_TRUE(fs::exists(root_ / "run1Eye.png"));
    EXPECT_FALSE(fs::exists(root_ / "run1TransitionEye.png"));
    int w1 = 0, h1 = 0;
    ui::GetCtrlAttribute(eye, EYE_EYEGRAPH, ui::Attr::Width, w1);
    ui::GetCtrlAttribute(eye, EYE_EYEGRAPH, ui::Attr::Height, h1);
    EXPECT_EQ(w1, w0);
    EXPECT_EQ(h1, h0);
    // The same rendering at the image's size, read pixel by pixel.
    ui::SetCtrlAttribute(eye, EYE_EYEGRAPH, ui::Attr::Width, 550);
    ui::SetCtrlAttribute(eye, EYE_EYEGRAPH, ui::Attr::Height, 400);
    ui::Bitmap bmp;
    ASSERT_EQ(ui::GetCtrlDisplayBitmap(eye, EYE_EYEGRAPH, false, bmp), 0);
    EXPECT_EQ(bmp.width(), 550);
    EXPECT_EQ(bmp.height(), 400);
    const auto pixel = [&](double x, double y) {
        double px = 0, py = 0;
        ui::GraphDataToPixel(eye, EYE_EYEGRAPH, x, y, px, py);
        return bmp.pixel(int(px), int(py));
    };
    EXPECT_EQ(pixel(0.5, 0.6 + 0.0125), ui::kRed);   // upper band
    EXPECT_EQ(pixel(0.5, -0.6 - 0.0125), ui::kRed);  // lower band
    EXPECT_EQ(pixel(0.5, 0.0), ui::kRed);            // mask fill under "All"
    int blue = 0;
    for (int k = 2; k < 10; ++k)
        if (pixel(x_[std::size_t(k)], y_[std::size_t(k)]) == ui::kDarkBlue) ++blue;
    EXPECT_GE(blue, 6);
    ui::SetCtrlAttribute(eye, EYE_EYEGRAPH, ui::Attr::Width, w0);
    ui::SetCtrlAttribute(eye, EYE_EYEGRAPH, ui::Attr::Height, h0);
}

// A dense eye (20000 UIs of a jittered, noisy capture in one trace) drawn by
// the renderer's own raster looks as cairo's strokes draw it: the plots are
// drawn without antialiasing, so a pixel is either the trace's or not, and
// the two ways differ only where a pixel centre grazes the line's edge.
TEST_F(EyeViewTest, DenseEyeRasterMatchesTheStrokedImage) {
    siggen::NrzConfig c;
    c.samples = 200'000;
    c.jitter.rj_rms_s = 2e-12;
    c.noise_rms_v = 0.01;
    siggen::Capture cap = siggen::generate_nrz(c);
    std::vector<double> x(cap.diff.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double u = double(i) * cap.sample_interval_s / c.ui_s;
        x[i] = u - std::floor(u);
    }
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    auto& windows = corvane::app::Windows();
    EyeTraceSlot dense{};
    dense.ulNumPoints = std::uint32_t(x.size());
    dense.pdX = x.data();
    dense.pfY = cap.diff.data();
    dense.dMarkerX = -1;
    for (auto& t : record.calc_data.sSingleWorstTraces) t = dense;
    settings.sLimits.Upper = 0.6f;
    settings.sLimits.Lower = -0.6f;
    const int eye = windows.panels.EyePanel;
    plot_limits(0, 0, 1, eye, windows.panels.TransitionEyePanel);
    plot_eye_diagram(6, eye, EYE_EYEGRAPH);
    ui::SetCtrlAttribute(eye, EYE_EYEGRAPH, ui::Attr::Width, 550);
    ui::SetCtrlAttribute(eye, EYE_EYEGRAPH, ui::Attr::Height, 400);
    const auto shot = [&](std::size_t rasterFrom) {
        const std::size_t previous = ui::SetLineRasterPoints(rasterFrom);
        ui::Bitmap b;
        EXPECT_EQ(ui::GetCtrlDisplayBitmap(eye, EYE_EYEGRAPH, false, b), 0);
        ui::SetLineRasterPoints(previous);
        return b;
    };
    const ui::Bitmap stroked = shot(std::size_t(-1)), raster = shot(0);
    ASSERT_EQ(raster.width(), 550);
    ASSERT_EQ(raster.height(), 400);
    long blue = 0, differ = 0;
    for (int py = 0; py < 400; ++py)
        for (int px = 0; px < 550; ++px) {
            const ui::Color a = stroked.pixel(px, py), b = raster.pixel(px, py);
            blue += a == ui::kDarkBlue;
            differ += a != b;
        }
    ASSERT_GT(blue, 5000);  // a real eye, not a few lines
    // Grazing pixels: well under one in a hundred of the eye's.
    EXPECT_LT(double(differ), 0.01 * double(blue)) << differ << " of " << blue;
    for (auto& t : record.calc_data.sSingleWorstTraces) t = EyeTraceSlot{};
}

}  // namespace
