// The GTK window backend on a real (virtual) display: the demonstration
// panel with a graph is shown, captured from the screen, and is not blank.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "corvane/ui/graph.hpp"
#include "corvane/ui/gtk.hpp"
#include "support/demo_panel.hpp"
#include "display.hpp"

namespace {

using namespace corvane::ui;
namespace demo = corvane_test::demo;

TEST(GtkWindow, DemoPanelWithGraphReachesTheScreen) {
    CORVANE_REQUIRE_WINDOW();

    demo::register_resource();
    const int p = LoadPanel(0, "demo", demo::MAIN);
    ASSERT_GT(p, 0);
    const int g = demo::MAIN_GRAPH;
    SetAxisScalingMode(p, g, Axis::X, ScaleMode::Manual, 0, 1);
    SetAxisScalingMode(p, g, Axis::Y, ScaleMode::Manual, 0, 1);
    PlotRectangle(p, g, 0.2, 0.2, 0.8, 0.8, kRed, kRed);
    const std::vector<double> x = {0, 1}, y = {0.1, 0.9};
    PlotXY(p, g, x, y, PlotStyle::ThickLine, PointStyle::None, LineStyle::Solid, 1, kYellow);
    SetCtrlVal(p, demo::MAIN_MESSAGE, "Shown on screen");
    ASSERT_EQ(DisplayPanel(p), kUiOk);

    // The window manager-less X server maps the window after a few iterations;
    // a loaded machine (sanitizer builds in parallel) may take seconds.
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0, red = 0;
    for (int tries = 0; tries < 1000 && red < 1000; ++tries) {
        GtkFlush();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        red = 0;
        if (GtkCapturePanel(p, pixels, w, h))
            for (std::uint32_t px : pixels) red += px == 0xFF0000;
    }
    ASSERT_GT(w, 0);
    EXPECT_GT(red, 1000);  // the graph's filled rectangle
    std::set<std::uint32_t> colours(pixels.begin(), pixels.end());
    EXPECT_GT(colours.size(), 4u);  // widgets, text, plot area, plots: not a blank window

    // Input from the window goes through the model's callbacks.
    static int commits = 0;
    InstallCtrlCallback(
        p, demo::MAIN_RUN,
        [](int, int, Event e, void*, int, int) {
            commits += e == Event::Commit;
            return 0;
        },
        nullptr);
    SimulateCommit(p, demo::MAIN_RUN);
    EXPECT_EQ(commits, 1);
    DiscardPanel(p);
    GtkFlush();
}

}  // namespace
