// The Rj and Rn prompts: set and compute modes, cancel by button and by Esc,
// the headless end, and the lower bound of the value.
#include <gtest/gtest.h>

#include "ui/RjSelect.hpp"
#include "app_fixture.hpp"
#include "corvane/ui/ui.hpp"
#include "register.hpp"
#include "views/RjSelect.hpp"

namespace {

using namespace corvane::app;
using namespace corvane::app::ui_rjselect;
namespace ui = corvane::ui;

using RjSelectTest = corvane_test::HeadlessAppTest;

struct Case {
    const char* name;
    bool rn;
    int compute;
    double value;  // in s or V
    std::vector<ui::ScriptStep> steps;
    int result;
    int computeAfter;
    double valueAfter;
};

TEST_F(RjSelectTest, ModesButtonsAndEscape) {
    const ui::ScriptStep ok{.control = RJ_RN_OK}, cancel{.control = RJ_RN_CANCEL},
        set{.control = RJ_RN_SEL_SET, .value = 1},
        compute{.control = RJ_RN_SEL_COMPUTE, .value = 1};
    const std::vector<Case> cases = {
        {"rj set 3 ps", false, 0, 2e-12, {{.control = RJ_RN_VALUE, .value = 3.0}, ok}, 1, 0, 3e-12},
        {"rj cancel",
         false,
         0,
         2e-12,
         {{.control = RJ_RN_VALUE, .value = 3.0}, cancel},
         2,
         0,
         2e-12},
        {"rj compute to set",
         false,
         1,
         4e-12,
         {set, {.control = RJ_RN_VALUE, .value = 5.0}, ok},
         1,
         0,
         5e-12},
        {"rj set to compute", false, 0, 4e-12, {compute, ok}, 1, 1, 4e-12},
        {"rn compute ok", true, 1, 7e-6, {ok}, 1, 1, 7e-6},
        {"rn set 20 uV", true, 0, 7e-6, {{.control = RJ_RN_VALUE, .value = 20.0}, ok}, 1, 0, 20e-6},
        {"rn cancel keeps mode", true, 1, 7e-6, {set, cancel}, 2, 1, 7e-6},
        // A typed 0 is clamped to the smallest value, never taken as "compute".
        {"rj typed zero",
         false,
         0,
         2e-12,
         {{.control = RJ_RN_VALUE, .value = 0.0}, ok},
         1,
         0,
         kRjRnMinimumValue * 1e-12},
        {"rn typed negative",
         true,
         0,
         2e-6,
         {{.control = RJ_RN_VALUE, .value = -4.0}, ok},
         1,
         0,
         kRjRnMinimumValue * 1e-6},
        // Nobody at the display: the prompt ends as OK with the value shown.
        {"rj headless", false, 0, 6e-12, {}, 1, 0, 6e-12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& s : c.steps) ui::ScriptInput(s);
        int computeFlag = c.compute;
        double value = c.value;
        const int result =
            c.rn ? RnSelectPopup(&computeFlag, &value) : RjSelectPopup(&computeFlag, &value);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(computeFlag, c.computeAfter);
        EXPECT_NEAR(value, c.valueAfter, c.valueAfter * 1e-12);
    }
}

TEST_F(RjSelectTest, ShowsValueInUnitsDimsInComputeModeAndEscCancels) {
    // The panels stay loaded between prompts: what the last one showed stays readable.
    int computeFlag = 0;
    double rj = 2e-12;
    ui::ScriptInput({.control = RJ_RN_CANCEL});
    ASSERT_EQ(RjSelectPopup(&computeFlag, &rj), 2);
    const int rjPanel = RjRnPanelHandle(RJ_PANEL);
    ASSERT_GT(rjPanel, 0);
    double shown = 0;
    ui::GetCtrlVal(rjPanel, RJ_RN_VALUE, shown);
    EXPECT_DOUBLE_EQ(shown, 2.0);
    bool dimmed = true;
    ui::GetCtrlAttribute(rjPanel, RJ_RN_VALUE, ui::Attr::Dimmed, dimmed);
    EXPECT_FALSE(dimmed);

    // Rn in compute mode comes up with VALUE and its unit dimmed; OK leaves Rn alone.
    computeFlag = 1;
    double rn = 0;
    ASSERT_EQ(RnSelectPopup(&computeFlag, &rn), 1);
    EXPECT_EQ(rn, 0.0);
    const int rnPanel = RjRnPanelHandle(RN_PANEL);
    ASSERT_GT(rnPanel, 0);
    EXPECT_NE(rnPanel, rjPanel);
    bool labelDimmed = false;
    ui::GetCtrlAttribute(rnPanel, RJ_RN_VALUE, ui::Attr::Dimmed, dimmed);
    ui::GetCtrlAttribute(rnPanel, RJ_RN_VALUE_LAB, ui::Attr::Dimmed, labelDimmed);
    EXPECT_TRUE(dimmed);
    EXPECT_TRUE(labelDimmed);
    std::string unit;
    ui::GetCtrlVal(rnPanel, RJ_RN_VALUE_LAB, unit);
    EXPECT_EQ(unit, "µV");

    // Esc on the panel cancels like the button; each panel keeps its own mode.
    ui::SimulatePanelKey(rjPanel, ui::kKeyEscape);
    computeFlag = 0;
    rj = 9e-12;
    EXPECT_EQ(RjSelectPopup(&computeFlag, &rj), 2);
    EXPECT_EQ(rj, 9e-12);
    int on = 0;
    ui::GetCtrlVal(rnPanel, RJ_RN_SEL_COMPUTE, on);
    EXPECT_EQ(on, 1);
    ui::GetCtrlVal(rjPanel, RJ_RN_SEL_SET, on);
    EXPECT_EQ(on, 1);
}

TEST_F(RjSelectTest, MissingPanelReturnsZeroAndKeepsValues) {
    ui::ResetRunTime();
    DropPanelDefinitionForTest("RjSelect", RJ_PANEL);
    RegisterProgramPanels();
    int computeFlag = 0;
    double rj = 2e-12;
    EXPECT_EQ(RjSelectPopup(&computeFlag, &rj), 0);
    EXPECT_EQ(computeFlag, 0);
    EXPECT_EQ(rj, 2e-12);
}

}  // namespace
