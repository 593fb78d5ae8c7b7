// The GTK window backend on a real (virtual) display: the demonstration
// panel with a graph is shown, captured from the screen, and is not blank.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "corvane/ui/graph.hpp"
#include "corvane/ui/gtk.hpp"
#include "app/gtk/x_input.hpp"
#include "display.hpp"
#include "support/demo_panel.hpp"
#include "window_check.hpp"

namespace {

using namespace corvane::ui;
namespace demo = corvane_test::demo;
namespace win = corvane::ui::testing;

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

// Windows without a place of their own: the first at the screen's corner, the
// next beside it or over its right part, no two at one corner; one placed
// beside another stands at its top; each whole on the screen, also when it
// grows taller than the screen.
TEST(GtkWindow, WindowsFindPlacesOnTheScreen) {
    CORVANE_REQUIRE_WINDOW();
    demo::register_resource();
    std::vector<int> panels;
    std::vector<Rect> frames;
    for (int k = 0; k < 4; ++k) {
        panels.push_back(LoadPanel(0, "demo", demo::MAIN));
        if (k == 3) SetPanelBeside(panels[3], panels[1], 20);
        ASSERT_EQ(DisplayPanel(panels.back()), kUiOk);
        frames.push_back(win::settled_window(panels.back()).frame);
    }
    const WindowBoxes first = win::settled_window(panels[0]);
    EXPECT_EQ(first.frame.left, first.screen.left);
    EXPECT_EQ(first.frame.top, first.screen.top);
    const Rect& home = frames[0];
    const bool room = home.width + frames[1].width + 8 <= first.screen.width;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(win::contains(first.screen, frames[i])) << win::describe(frames[i]);
        if (room) {
            EXPECT_GE(frames[i].left, home.left + home.width);
        } else {
            EXPECT_GE(frames[i].left, home.left + home.width / 2);
        }
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(frames[i].left == frames[j].left && frames[i].top == frames[j].top);
    }
    EXPECT_EQ(frames[3].top, frames[1].top);
    // Taller than the screen: the whole frame stays on it (the panel scrolls).
    SetPanelAttribute(panels[2], PanelAttr::Height, 3000);
    const WindowBoxes tall = win::settled_window(panels[2]);
    EXPECT_TRUE(win::contains(tall.screen, tall.frame)) << win::describe(tall.frame);
    for (int p : panels) DiscardPanel(p);
    GtkFlush();
}

// The window answers the program's own moves and sizes late: the answer to a
// move made before the panel grew comes after the larger size was asked.
// Neither that nor the room the window takes for a scroll bar is a person's
// resize: the panel keeps the size the program gave it.
TEST(GtkWindow, TheProgramsOwnSizingKeepsThePanelsSize) {
    CORVANE_REQUIRE_WINDOW();
    demo::register_resource();
    const int p = LoadPanel(0, "demo", demo::MAIN);
    ASSERT_EQ(DisplayPanel(p), kUiOk);
    win::settled_window(p);
    int width0 = 0, width = 0, height = 0;
    ASSERT_EQ(GetPanelAttribute(p, PanelAttr::Width, width0), kUiOk);
    for (const int grown : {700, 3000}) {
        SCOPED_TRACE(grown);
        ASSERT_TRUE(GtkMoveWindow(p, 100, 40));
        SetPanelAttribute(p, PanelAttr::Height, grown);
        const WindowBoxes w = win::settled_window(p);
        EXPECT_EQ(GetPanelAttribute(p, PanelAttr::Width, width), kUiOk);
        EXPECT_EQ(GetPanelAttribute(p, PanelAttr::Height, height), kUiOk);
        EXPECT_EQ(height, grown);
        EXPECT_EQ(width, width0);
        EXPECT_GE(w.viewWidth, w.contentWidth) << "a " << w.window.width << " wide window shows "
                                               << w.viewWidth << " of " << w.contentWidth;
    }
    DiscardPanel(p);
    GtkFlush();
}

}  // namespace

namespace {

// A point inside a control's box on the screen (fx, fy: where across it).
std::pair<int, int> ControlPoint(const WindowBoxes& w, int control, double fx, double fy) {
    for (const WindowBox& b : w.boxes)
        if (b.control == control && !b.label)
            return {w.window.left + b.rect.left + int(b.rect.width * fx),
                    w.window.top + b.rect.top + int(b.rect.height * fy)};
    ADD_FAILURE() << "control " << control << " not shown";
    return {0, 0};
}

}  // namespace

// A click on anything of a window that cannot take the keyboard itself (a
// light, a table cell, a text, a frame, a graph, a read-only or dimmed
// number, the panel between controls) takes it from the field edited
// before: keys typed next change no field. A click on a field gives it back.
TEST(GtkWindow, KeysTypedAfterAClickOnWhatTakesNoKeysReachNoField) {
    CORVANE_REQUIRE_WINDOW();
    demo::register_resource();
    const int p = LoadPanel(0, "demo", demo::MAIN);
    ASSERT_GT(p, 0);
    SetCtrlAttribute(p, demo::MAIN_INTERVAL, Attr::Indicator, 1);
    for (int r = 1; r <= 3; ++r) {
        SetTableCellVal(p, demo::MAIN_TABLE, MakePoint(1, r), 100.0 * r);
        SetTableCellVal(p, demo::MAIN_TABLE, MakePoint(2, r), std::string("tx_P") + char('0' + r));
    }
    ASSERT_EQ(DisplayPanel(p), kUiOk);
    const WindowBoxes w = win::settled_window(p);
    ASSERT_GT(w.window.width, 1);
    const struct {
        const char* name;
        std::pair<int, int> at;
        bool dim;  // the read-only number dimmed first
    } targets[] = {
        {"light", ControlPoint(w, demo::MAIN_LED, 0.5, 0.5), false},
        {"table cell", ControlPoint(w, demo::MAIN_TABLE, 0.45, 0.75), false},
        {"text", ControlPoint(w, demo::MAIN_MESSAGE, 0.2, 0.5), false},
        {"frame", ControlPoint(w, demo::MAIN_FRAME, 0.97, 0.5), false},
        {"graph", ControlPoint(w, demo::MAIN_GRAPH, 0.5, 0.5), false},
        {"read-only number", ControlPoint(w, demo::MAIN_INTERVAL, 0.3, 0.5), false},
        {"dimmed number", ControlPoint(w, demo::MAIN_INTERVAL, 0.3, 0.5), true},
        {"panel", {w.window.left + 2, w.window.top + 2}, false},
    };
    for (const int field : {demo::MAIN_NAME, demo::MAIN_COUNT}) {
        for (const auto& t : targets) {
            SCOPED_TRACE(std::string(t.name) + " after field " + std::to_string(field));
            SetCtrlAttribute(p, demo::MAIN_INTERVAL, Attr::Dimmed, t.dim ? 1 : 0);
            const std::string before = win::shown_value(win::settled_window(p), p, field);
            const auto [fx, fy] = ControlPoint(win::settled_window(p), field, 0.3, 0.5);
            ASSERT_TRUE(corvane_test::XClick(fx, fy));
            ASSERT_TRUE(corvane_test::XClick(t.at.first, t.at.second));
            ASSERT_TRUE(corvane_test::XType("7"));
            EXPECT_EQ(win::shown_value(win::settled_window(p), p, field), before);
            // Nor does Return commit anything (a number past its range is not
            // brought back to the shown one).
            Value value, after;
            GetCtrlVal(p, field, value);
            ASSERT_TRUE(corvane_test::XKey("Return"));
            GetCtrlVal(p, field, after);
            EXPECT_EQ(after.is_text() ? after.text() : std::to_string(after.number()),
                      value.is_text() ? value.text() : std::to_string(value.number()));
        }
        // Typed into the field clicked, the keys reach it.
        const std::string before = win::shown_value(win::settled_window(p), p, field);
        const auto [fx, fy] = ControlPoint(win::settled_window(p), field, 0.3, 0.5);
        ASSERT_TRUE(corvane_test::XClick(fx, fy));
        ASSERT_TRUE(corvane_test::XType("7"));
        EXPECT_NE(win::shown_value(win::settled_window(p), p, field), before) << field;
    }
    DiscardPanel(p);
    GtkFlush();
}
