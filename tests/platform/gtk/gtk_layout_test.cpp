// The layout of every registered panel as the GTK window shows it: each
// visible control fills its definition's rectangle (at the panel's one
// scale), and no control or label leaves the panel or lies on another.
// Frames may hold controls and labels, but no label crosses a frame's edge.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "corvane/ui/gtk.hpp"
#include "corvane/ui/panel_def.hpp"
#include "demo_panel.hpp"
#include "display.hpp"

namespace {

using namespace corvane::ui;
namespace demo = corvane::app::demo;

bool intersects(const Rect& a, const Rect& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}
bool contains(const Rect& outer, const Rect& r) {
    return r.left >= outer.left && r.top >= outer.top &&
           r.left + r.width <= outer.left + outer.width &&
           r.top + r.height <= outer.top + outer.height;
}
std::string describe(const ScreenBox& b) {
    return std::string(b.label ? "label" : "control") + " " + std::to_string(b.control) + " \"" +
           b.text + "\" at " + std::to_string(b.rect.left) + "," + std::to_string(b.rect.top) +
           " " + std::to_string(b.rect.width) + "x" + std::to_string(b.rect.height);
}

// A crowded panel: controls too small for a readable font, and labels that
// fit only when the panel is drawn larger.
constexpr ItemDef kItems[] = {{.label = "First Choice", .value = 0},
                              {.label = "Second", .value = 1}};
constexpr CtrlDef kCrowdedCtrls[] = {
    {.id = 1,
     .kind = CtrlKind::Numeric,
     .label = "Amplitude",
     .top = 14,
     .left = 4,
     .height = 12,
     .width = 50},
    {.id = 2,
     .kind = CtrlKind::Ring,
     .label = "Mode",
     .top = 14,
     .left = 60,
     .height = 12,
     .width = 60,
     .type = DataType::Int,
     .items = kItems},
    {.id = 3,
     .kind = CtrlKind::CommandButton,
     .label = "Start the Test",
     .top = 30,
     .left = 4,
     .height = 12,
     .width = 50},
    {.id = 4,
     .kind = CtrlKind::Led,
     .label = "Pass",
     .top = 30,
     .left = 60,
     .height = 12,
     .width = 12},
};
constexpr PanelDef kCrowded[] = {
    {.id = 1, .title = "Crowded", .height = 46, .width = 124, .controls = kCrowdedCtrls}};

class GtkLayout : public ::testing::Test {
  protected:
    void SetUp() override { CORVANE_REQUIRE_WINDOW(); }
    void TearDown() override { ResetRunTime(); }

    // Shows a panel on its own and checks what the window made of it.
    void check(const ResourceDef& r, const PanelDef& d, double* scaleOut = nullptr) {
        SCOPED_TRACE(std::string(r.name) + " panel " + std::to_string(d.id));
        const int p = LoadPanel(0, r.name, d.id);
        ASSERT_GT(p, 0);
        ASSERT_EQ(DisplayPanel(p), kUiOk);
        double scale = 0;
        int w = 0, h = 0;
        std::vector<ScreenBox> boxes;
        for (int tries = 0; tries < 1500; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (GtkPanelBoxes(p, scale, w, h, boxes) && w >= d.width * scale - 1 &&
                !boxes.empty() && boxes.front().rect.width > 1)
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
                EXPECT_FALSE(intersects(a.rect, b.rect))
                    << describe(a) << " overlaps " << describe(b);
            }
        if (const char* keep = std::getenv("CORVANE_KEEP_WINDOW_PNG"))
            save(p, std::string(keep) + "/" + std::string(r.name) + "_" + std::to_string(d.id) +
                        ".png");
        DiscardPanel(p);
    }

    static void save(int p, const std::string& path) {
        std::vector<std::uint32_t> px;
        int w = 0, h = 0;
        if (!GtkCapturePanel(p, px, w, h)) return;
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
};

TEST_F(GtkLayout, EveryRegisteredPanelKeepsItsControlsAndLabelsApart) {
    demo::register_resource();
    std::size_t panels = 0;
    for (const ResourceDef& r : RegisteredResources())
        for (const PanelDef& d : r.panels) {
            check(r, d);
            ++panels;
        }
    EXPECT_GE(panels, 3u);  // the demonstration resource at least
}

TEST_F(GtkLayout, ACrowdedPanelIsDrawnLargerRatherThanOverlapping) {
    const ResourceDef crowded{.name = "layout-crowded", .panels = kCrowded};
    RegisterResource(crowded);
    double scale = 0;
    check(crowded, kCrowded[0], &scale);
    EXPECT_GT(scale, 1);
}

}  // namespace
