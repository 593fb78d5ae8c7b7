// A window as the program composes it: its panel with every shown child panel.
// One scale for all of them; every control and label inside the content and
// clear of the others (frames and child panels may hold them, no label crosses
// their edge, no control of a parent lies under a child); the window inside
// the screen, or the content scrollable to every control; and a resize
// applied once: the window's size after three like resize events is its size
// after the first.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include <optional>

#include "corvane/ui/gtk.hpp"
#include "display.hpp"
#include "panel_layout_check.hpp"

namespace corvane::ui::testing {

// Lets the display catch up: the window stops changing size and place (a
// window manager places a window shown again after it is mapped) and every
// widget shown has its place.
inline WindowBoxes settled_window(int panel) {
    // A widget just shown is laid out a while later (the toolkit's -1,-1 1x1 until then).
    auto unallocated = [](const WindowBox& b) {
        return b.rect.left == -1 && b.rect.top == -1 && b.rect.width == 1 && b.rect.height == 1;
    };
    WindowBoxes last, now;
    int same = 0;
    for (int tries = 0; tries < 300 && same < 5; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!GtkWindowBoxes(panel, now)) continue;
        const bool steady = now.window.width == last.window.width &&
                            now.window.height == last.window.height &&
                            now.contentWidth == last.contentWidth &&
                            now.contentHeight == last.contentHeight && now.window.width > 1 &&
                            now.frame.left == last.frame.left && now.frame.top == last.frame.top &&
                            std::none_of(now.boxes.begin(), now.boxes.end(), unallocated);
        same = steady ? same + 1 : 0;
        last = now;
    }
    return last;
}

// The window once `done` says so of it or, after about 3 s, as it stands: a
// window manager under load answers a move or a size a while after it is
// asked (or a window rightly keeps its place or size).
template <class Done>
WindowBoxes settled_until(int panel, Done done) {
    WindowBoxes w = settled_window(panel);
    for (int tries = 0; tries < 30 && !done(w); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        w = settled_window(panel);
    }
    return w;
}

// Where a window given the place (left, top) stands whole on the screen, its
// frame as wide and high as it is now: a border the window manager draws
// after the place was given moves the window in by that much.
inline int whole_left(const WindowBoxes& w, int left) {
    return std::min(left, w.screen.left + w.screen.width - w.frame.width);
}
inline int whole_top(const WindowBoxes& w, int top) {
    return std::min(top, w.screen.top + w.screen.height - w.frame.height);
}

// The window once its frame stands at (left, top), whole on the screen, and
// the program has heard so: a frame read early stands a border or a whole
// place off, and a window hidden before the program heard of its move would
// lose the move.
inline WindowBoxes settled_at(int panel, int left, std::optional<int> top = std::nullopt) {
    return settled_until(panel, [&](const WindowBoxes& w) {
        return w.frame.left == whole_left(w, left) && (!top || w.frame.top == whole_top(w, *top)) &&
               w.placeHeard;
    });
}

// Moves a window to (left, top) as a person drags it there, whole on the
// screen, and returns it settled. A border the window manager draws after the
// place was chosen widens the frame past the screen's edge, where no window
// is shown again: the window is then moved once more to stand whole, and
// left and top say where.
inline WindowBoxes moved_whole(int panel, int& left, int& top) {
    auto there = [&](const WindowBoxes& w) {
        return w.frame.left == left && w.frame.top == top && w.placeHeard;
    };
    if (!GtkMoveWindow(panel, left, top)) return {};
    WindowBoxes w = settled_until(panel, there);
    const int wholeLeft = whole_left(w, left), wholeTop = whole_top(w, top);
    if (wholeLeft == left && wholeTop == top) return w;
    left = wholeLeft;
    top = wholeTop;
    if (!GtkMoveWindow(panel, left, top)) return {};
    return settled_until(panel, there);
}

// The screen the test's virtual display has: CORVANE_SCREEN (WIDTHxHEIGHT),
// else 1280x1024.
inline Rect expected_screen() {
    int w = 1280, h = 1024;
    if (const char* s = std::getenv("CORVANE_SCREEN"); s && *s) std::sscanf(s, "%dx%d", &w, &h);
    return {0, 0, h, w};
}

inline std::string describe(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) +
           "x" + std::to_string(r.height);
}

inline std::string describe(const WindowBox& b) {
    if (!(b.frame && b.control == 0))
        return "panel " + std::to_string(b.panel) + " " + describe(ScreenBox(b));
    return "child panel " + std::to_string(b.panel) + " \"" + b.text + "\" at " +
           std::to_string(b.rect.left) + "," + std::to_string(b.rect.top) + " " +
           std::to_string(b.rect.width) + "x" + std::to_string(b.rect.height);
}

// The field of a shown numeric control (empty when it is not shown).
inline std::string shown_value(const WindowBoxes& w, int panel, int control) {
    for (const WindowBox& b : w.boxes)
        if (b.panel == panel && b.control == control && !b.label) return b.shown;
    return {};
}

// A numeric field shows its value: not a non-zero value as zero, and
// rounded to the digits it shows, not cut.
inline void expect_shown_as_value(const WindowBox& b) {
    double value = 0;
    if (!b.shown.empty() && GetCtrlVal(b.panel, b.control, value) >= 0 && value != 0) {
        double read = 0;
        const auto r = std::from_chars(b.shown.data(), b.shown.data() + b.shown.size(), read);
        EXPECT_TRUE(r.ec == std::errc() && read != 0 &&
                    std::abs(read - value) <= 1e-3 * std::abs(value) + 5e-4)
            << describe(b) << " shows \"" << b.shown << "\" for " << value;
        // Rounded to the digits it shows, not cut: within half its last digit.
        const std::string& t = b.shown;
        const std::size_t e = t.find_first_of("eE"), dot = t.find('.');
        const std::size_t end = e == std::string::npos ? t.size() : e;
        const int decimals = dot == std::string::npos || dot > end ? 0 : int(end - dot - 1);
        const int exponent = e == std::string::npos ? 0 : std::atoi(t.c_str() + e + 1);
        const double half = 0.5 * std::pow(10.0, exponent - decimals);
        EXPECT_LE(std::abs(read - value), half * (1 + 1e-9))
            << describe(b) << " shows \"" << t << "\" for " << value << ": not rounded";
    }
}

inline void check_window(int panel, const std::string& name) {
    SCOPED_TRACE(name);
    // Where the program heard the frame stands: a window it has just moved
    // or narrowed for a place stands at the old place a while under load.
    const WindowBoxes w = settled_until(panel, [](const WindowBoxes& b) { return b.placeHeard; });
    ASSERT_GT(w.window.width, 1) << "not shown";
    ASSERT_FALSE(w.boxes.empty());
    const double scale = w.boxes.front().scale;
    const Rect content{0, 0, w.contentHeight, w.contentWidth};
    if (display_required()) {  // the virtual display of the test runs
        EXPECT_EQ(w.screen.width, expected_screen().width);
        EXPECT_EQ(w.screen.height, expected_screen().height);
    }
    EXPECT_TRUE(contains(w.screen, w.window))
        << "window at " << w.window.left << "," << w.window.top << " " << w.window.width << "x"
        << w.window.height << " on a " << w.screen.width << "x" << w.screen.height << " screen";
    EXPECT_TRUE(contains(w.screen, w.frame))
        << "window's frame at " << describe(w.frame) << " on a " << describe(w.screen) << " screen";
    if (!w.scrolls) {
        EXPECT_LE(w.contentWidth, w.window.width + 1);
        EXPECT_LE(w.contentHeight, w.window.height + 1);
    }
    // A window that could be larger does not hide part of its content: a
    // scroll bar one way takes its own room, not the content's other way. A
    // window that reaches the screen's edge was narrowed to stay on it.
    if (w.frame.left + w.frame.width < w.screen.left + w.screen.width) {
        EXPECT_GE(w.viewWidth, w.contentWidth)
            << "a " << w.window.width << " wide window shows " << w.viewWidth << " of "
            << w.contentWidth << " (its frame at " << describe(w.frame) << ")";
    }
    if (w.frame.top + w.frame.height < w.screen.top + w.screen.height) {
        EXPECT_GE(w.viewHeight, w.contentHeight)
            << "a " << w.window.height << " high window shows " << w.viewHeight << " of "
            << w.contentHeight << " (its frame at " << describe(w.frame) << ")";
    }
    for (const WindowBox& b : w.boxes) {
        EXPECT_EQ(b.scale, scale) << describe(b) << " is not at its window's scale";
        expect_shown_as_value(b);
        EXPECT_TRUE(contains(content, b.rect)) << describe(b) << " leaves the " << w.contentWidth
                                               << "x" << w.contentHeight << " content";
        EXPECT_LE(b.tableWidth, b.rect.width) << describe(b) << ": its last column is cut off";
        // Headings stand apart: each within its column, with room to spare.
        for (const TableHeading& h : b.headings)
            EXPECT_GE(h.columnWidth, h.textWidth + 6)
                << describe(b) << ": heading \"" << h.text << "\" needs " << h.textWidth
                << " of its column's " << h.columnWidth;
    }
    for (std::size_t i = 0; i < w.boxes.size(); ++i)
        for (std::size_t j = i + 1; j < w.boxes.size(); ++j) {
            const WindowBox &a = w.boxes[i], &b = w.boxes[j];
            if (!intersects(a.rect, b.rect)) continue;
            const bool childA = a.frame && a.control == 0, childB = b.frame && b.control == 0;
            if (childA || childB) {
                // A child panel holds its own boxes (and its children's) wholly.
                const WindowBox& f = childA ? a : b;
                const WindowBox& o = childA ? b : a;
                // A frame of the parent may hold the child panel.
                if (o.frame && !o.label && o.panel != f.panel && contains(o.rect, f.rect)) continue;
                const bool inside = contains(f.rect, o.rect);
                EXPECT_TRUE(inside && o.panel != panel)
                    << describe(o) << " lies across or under " << describe(f);
                continue;
            }
            if (a.frame || b.frame) {
                const WindowBox& f = a.frame ? a : b;
                const WindowBox& o = a.frame ? b : a;
                if (o.label) {
                    EXPECT_TRUE(contains(f.rect, o.rect))
                        << describe(o) << " crosses the edge of " << describe(f);
                }
                continue;
            }
            EXPECT_TRUE(false) << describe(a) << " overlaps " << describe(b);
        }
    if (const char* keep = std::getenv("CORVANE_KEEP_WINDOW_PNG")) {
        std::vector<std::uint32_t> pixels;
        int pw = 0, ph = 0;
        GtkCapturePanel(panel, pixels, pw, ph);  // raises it over the program's other windows
        for (int k = 0; k < 20; ++k) {
            GtkFlush();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        save_panel_png(panel, std::string(keep) + "/window_" + name + ".png");
    }
    // A label stands nearer its own control than any other of its panel, so
    // that it does not read as another value's label.
    auto gap = [](const Rect& a, const Rect& b) {
        const int dx = std::max({0, a.left - (b.left + b.width), b.left - (a.left + a.width)});
        const int dy = std::max({0, a.top - (b.top + b.height), b.top - (a.top + a.height)});
        return dx + dy;
    };
    for (const WindowBox& l : w.boxes) {
        if (!l.label) continue;
        const WindowBox* own = nullptr;
        for (const WindowBox& b : w.boxes)
            if (!b.label && b.panel == l.panel && b.control == l.control) own = &b;
        if (!own) continue;
        // Other values: the controls with labels of their own (texts are not values).
        auto labelled = [&](const WindowBox& b) {
            for (const WindowBox& o : w.boxes)
                if (o.label && o.panel == b.panel && o.control == b.control) return true;
            return false;
        };
        for (const WindowBox& b : w.boxes)
            if (!b.label && !b.frame && b.panel == l.panel && &b != own && labelled(b)) {
                EXPECT_LE(gap(l.rect, own->rect), gap(l.rect, b.rect))
                    << describe(l) << " stands nearer " << describe(b) << " than its own control";
                // Below its own control and just above another: it reads as the other's.
                const bool below = l.rect.top >= own->rect.top + own->rect.height;
                const bool over = b.rect.left < l.rect.left + l.rect.width &&
                                  l.rect.left < b.rect.left + b.rect.width &&
                                  b.rect.top >= l.rect.top + l.rect.height &&
                                  b.rect.top - (l.rect.top + l.rect.height) < 2 * l.rect.height;
                EXPECT_FALSE(below && over)
                    << describe(l) << " lies under its control and over " << describe(b);
            }
    }
    // A person drags the corner three times to the same size.
    const int width = w.window.width + 40, height = std::min(w.window.height + 30, w.screen.height);
    ASSERT_TRUE(GtkResizeWindow(panel, width, height));
    // The first drag's answer is waited for until the size moves.
    const WindowBoxes first = settled_until(panel, [&](const WindowBoxes& f) {
        return f.window.width != w.window.width || f.window.height != w.window.height;
    });
    WindowBoxes third;
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(GtkResizeWindow(panel, width, height));
        third = settled_window(panel);
    }
    EXPECT_EQ(third.window.width, first.window.width);
    EXPECT_EQ(third.window.height, first.window.height);
    EXPECT_TRUE(contains(third.screen, third.window))
        << "after resizing: " << third.window.width << "x" << third.window.height;
}

}  // namespace corvane::ui::testing
