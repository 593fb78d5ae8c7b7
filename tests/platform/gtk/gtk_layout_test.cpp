// The layout check over every registered panel (the demonstration resource
// here; the program's panels are checked by the program's own GTK tests).
#include <gtest/gtest.h>

#include "corvane/ui/panel_def.hpp"
#include "support/demo_panel.hpp"
#include "display.hpp"
#include "panel_layout_check.hpp"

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

}  // namespace
