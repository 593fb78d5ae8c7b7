// The layout check over every registered panel (the demonstration resource
// here; the program's panels are checked by the program's own GTK tests).
#include <gtest/gtest.h>

#include "corvane/ui/panel_def.hpp"
#include "support/demo_panel.hpp"
#include "display.hpp"
#include "panel_layout_check.hpp"
#include "window_check.hpp"

namespace {

using namespace corvane::ui;
namespace demo = corvane_test::demo;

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

// A window taller and wider than the screen, with a crowded child that
// needs a larger scale than its parent, and a button at its far corner.
constexpr CtrlDef kHugeCtrls[] = {
    {.id = 1,
     .kind = CtrlKind::Numeric,
     .label = "First Value",
     .top = 30,
     .left = 10,
     .height = 20,
     .width = 100},
    {.id = 2,
     .kind = CtrlKind::CommandButton,
     .label = "Far Corner",
     .top = 1370,
     .left = 1480,
     .height = 24,
     .width = 100},
};
constexpr PanelDef kHuge[] = {
    {.id = 1, .title = "Huge", .height = 1400, .width = 1600, .controls = kHugeCtrls},
    {.id = 2, .title = "Crowded child", .height = 46, .width = 124, .controls = kCrowdedCtrls}};

class GtkLayout : public ::testing::Test {
  protected:
    void SetUp() override { CORVANE_REQUIRE_WINDOW(); }
    void TearDown() override { ResetRunTime(); }
};

TEST_F(GtkLayout, EveryRegisteredPanelKeepsItsControlsAndLabelsApart) {
    demo::register_resource();
    EXPECT_GE(corvane::ui::testing::check_registered_panels(),
              3u);  // the demonstration resource at least
}

TEST_F(GtkLayout, ACrowdedPanelIsDrawnLargerRatherThanOverlapping) {
    const ResourceDef crowded{.name = "layout-crowded", .panels = kCrowded};
    RegisterResource(crowded);
    double scale = 0;
    corvane::ui::testing::check_panel_layout(crowded, kCrowded[0], &scale);
    EXPECT_GT(scale, 1);
}

// It scrolls to every control, its child at its own scale, and sits on the
// screen wherever its panel's place is.
TEST_F(GtkLayout, AWindowLargerThanTheScreenScrollsAndStaysOnIt) {
    RegisterResource({.name = "layout-huge", .panels = kHuge});
    const int p = LoadPanel(0, "layout-huge", 1);
    const int child = LoadPanel(p, "layout-huge", 2);
    ASSERT_GT(child, 0);
    SetPanelPos(child, 100, 200);
    SetPanelPos(p, 3000, 5000);
    ASSERT_EQ(DisplayPanel(child), kUiOk);
    ASSERT_EQ(DisplayPanel(p), kUiOk);
    corvane::ui::testing::check_window(p, "huge");
    const WindowBoxes w = corvane::ui::testing::settled_window(p);
    EXPECT_TRUE(w.scrolls);
    EXPECT_GT(w.boxes.front().scale, 1);  // the child's need, for the parent too
}

}  // namespace
