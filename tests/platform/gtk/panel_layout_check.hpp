// The layout of a panel as the GTK window shows it: each visible control
// fills its definition's rectangle (at the panel's one scale), and no control
// or label leaves the panel or lies on another. Frames may hold controls and
// labels, but no label crosses a frame's edge. Shared by every test binary
// whose panels are registered.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "corvane/ui/gtk.hpp"
#include "corvane/ui/panel_def.hpp"
#include "corvane/ui/ui.hpp"

namespace corvane::ui::testing {

inline bool intersects(const Rect& a, const Rect& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}
inline bool contains(const Rect& outer, const Rect& r) {
    return r.left >= outer.left && r.top >= outer.top &&
           r.left + r.width <= outer.left + outer.width &&
           r.top + r.height <= outer.top + outer.height;
}
inline std::string describe(const ScreenBox& b) {
    return std::string(b.label ? "label" : "control") + " " + std::to_string(b.control) + " \"" +
           b.text + "\" at " + std::to_string(b.rect.left) + "," + std::to_string(b.rect.top) +
           " " + std::to_string(b.rect.width) + "x" + std::to_string(b.rect.height);
}

// Pixels as the backend captures them (0xRRGGBB, row by row) into a PNG file.
inline void save_pixels_png(const std::vector<std::uint32_t>& px, int w, int h,
                            const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        std::memcpy(data + std::size_t(y) * stride, px.data() + std::size_t(y) * w,
                    std::size_t(w) * 4);
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

inline void save_panel_png(int p, const std::string& path) {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    if (GtkCapturePanel(p, px, w, h)) save_pixels_png(px, w, h, path);
}

// Shows a panel on its own and checks what the window made of it.
// CORVANE_KEEP_WINDOW_PNG names a folder to keep a picture of each panel in.
inline void check_panel_layout(const ResourceDef& r, const PanelDef& d,
                               double* scaleOut = nullptr) {
    SCOPED_TRACE(std::string(r.name) + " panel " + std::to_string(d.id));
    const int p = LoadPanel(0, r.name, d.id);
    ASSERT_GT(p, 0);
    ASSERT_EQ(DisplayPanel(p), kUiOk);
    double scale = 0;
    int w = 0, h = 0;
    std::vector<ScreenBox> boxes;
    for (int tries = 0; tries < 1500; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (GtkPanelBoxes(p, scale, w, h, boxes) && w >= d.width * scale - 1 && !boxes.empty() &&
            boxes.front().rect.width > 1)
            break;
    }
    ASSERT_GT(w, 0);
    if (scaleOut) *scaleOut = scale;
    const Rect panel{0, 0, h, w};
    EXPECT_NEAR(w, d.width * scale, 1);
    EXPECT_NEAR(h, d.height * scale, 1);
    for (const ScreenBox& b : boxes) {
        EXPECT_TRUE(contains(panel, b.rect)) << describe(b) << " leaves the panel";
        if (!b.label) {
            // Drawn in its definition's rectangle, at the panel's scale.
            for (const CtrlDef& c : d.controls)
                if (c.id == b.control) {
                    EXPECT_NEAR(b.rect.left, c.left * scale, 1) << describe(b);
                    EXPECT_NEAR(b.rect.top, c.top * scale, 1) << describe(b);
                    EXPECT_NEAR(b.rect.width, c.width * scale, 1) << describe(b);
                    EXPECT_NEAR(b.rect.height, c.height * scale, 1) << describe(b);
                }
        }
    }
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const ScreenBox &a = boxes[i], &b = boxes[j];
            if (a.frame || b.frame) {
                const ScreenBox& f = a.frame ? a : b;
                const ScreenBox& o = a.frame ? b : a;
                if (o.label && intersects(f.rect, o.rect)) {
                    EXPECT_TRUE(contains(f.rect, o.rect))
                        << describe(o) << " crosses the edge of " << describe(f);
                }
                continue;
            }
            EXPECT_FALSE(intersects(a.rect, b.rect)) << describe(a) << " overlaps " << describe(b);
        }
    if (const char* keep = std::getenv("CORVANE_KEEP_WINDOW_PNG"))
        save_panel_png(
            p, std::string(keep) + "/" + std::string(r.name) + "_" + std::to_string(d.id) + ".png");
    DiscardPanel(p);
}

// Checks every panel of every registered resource; returns how many.
inline std::size_t check_registered_panels() {
    std::size_t panels = 0;
    for (const ResourceDef& r : RegisteredResources())
        for (const PanelDef& d : r.panels) {
            check_panel_layout(r, d);
            ++panels;
        }
    return panels;
}

}  // namespace corvane::ui::testing
