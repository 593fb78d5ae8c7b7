// The layout check over every panel resource of the program, as the GTK
// window shows it.
#include <gtest/gtest.h>

#include "display.hpp"
#include "panel_layout_check.hpp"
#include "register.hpp"

namespace {

class AppLayout : public ::testing::Test {
  protected:
    void SetUp() override { CORVANE_REQUIRE_WINDOW(); }
    void TearDown() override { corvane::ui::ResetRunTime(); }
};

TEST_F(AppLayout, EveryProgramPanelKeepsItsControlsAndLabelsApart) {
    corvane::app::RegisterProgramPanels();
    EXPECT_GT(corvane::ui::testing::check_registered_panels(), 0u);
}

}  // namespace
