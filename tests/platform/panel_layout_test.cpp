// Screen layout of panels without a display: where labels go, and when a
// panel is drawn larger.
#include <gtest/gtest.h>

#include <vector>

#include "panel_layout.hpp"

namespace {

using namespace corvane::ui;
using model::layout_panel;
using model::LayoutItem;

LayoutItem item(Rect r, int labelW = 0, int labelH = 0, int minW = 0, int minH = 0) {
    LayoutItem it;
    it.rect = r;
    it.labelWidth = labelW;
    it.labelHeight = labelH;
    it.minWidth = minW;
    it.minHeight = minH;
    return it;
}

TEST(PanelLayout, LabelsGoAboveThenLeftThenRightNeverOnAControl) {
    const std::vector<LayoutItem> items = {
        item({30, 10, 20, 80}, 40, 15),    // room above: above, left-aligned
        item({30, 110, 20, 80}, 120, 15),  // wider than its control: centred above
        item({52, 200, 20, 80}, 40, 15),   // above is taken by control 4: to the left
        item({30, 200, 20, 80}),
        item({52, 0, 20, 20}, 30, 15),  // above is taken, left leaves the panel: right
    };
    const model::PanelLayout l = layout_panel(300, 100, items);
    ASSERT_TRUE(l.fits);
    EXPECT_EQ(l.scale, 1);
    EXPECT_EQ(l.labels[0].top, 30 - 15 - 1);
    EXPECT_EQ(l.labels[0].left, 10);
    EXPECT_EQ(l.labels[1].left, 110 + (80 - 120) / 2);
    EXPECT_EQ(l.labels[2].left + l.labels[2].width, 200 - 3);
    EXPECT_EQ(l.labels[3].height, 0);  // no label
    EXPECT_EQ(l.labels[4].left, 20 + 3);
}

TEST(PanelLayout, FramesHoldLabelsWhollyOrNotAtAll) {
    LayoutItem frame = item({20, 5, 60, 200});
    frame.frame = true;
    // Above the table would cross the frame's top edge; left leaves the panel.
    const std::vector<LayoutItem> items = {frame, item({30, 10, 40, 100}, 40, 15)};
    const model::PanelLayout l = layout_panel(300, 100, items);
    ASSERT_TRUE(l.fits);
    EXPECT_EQ(l.labels[1].left, 10 + 100 + 3);  // to the right, inside the frame
}

TEST(PanelLayout, APanelThatCannotHoldItsWidgetsIsDrawnLargerAsAWhole) {
    // A widget needing 18 pixels in a 12-pixel rectangle: 1.5 is the first scale that holds it.
    const std::vector<LayoutItem> items = {item({14, 4, 12, 50}, 0, 0, 40, 18),
                                           item({14, 54, 12, 60})};
    const model::PanelLayout l = layout_panel(124, 46, items);
    ASSERT_TRUE(l.fits);
    EXPECT_EQ(l.scale, 1.5);
    // Edges scale, so controls touching in the definition still touch.
    EXPECT_EQ(l.controls[0].left + l.controls[0].width, l.controls[1].left);
    EXPECT_EQ(l.controls[0].height, 18);
    // Nothing fits at any scale: the largest scale, reported as not fitting.
    const std::vector<LayoutItem> hopeless = {item({0, 0, 1, 1}, 0, 0, 100, 100)};
    const model::PanelLayout h = layout_panel(10, 10, hopeless);
    EXPECT_FALSE(h.fits);
    EXPECT_EQ(h.scale, model::kPanelScales[std::size(model::kPanelScales) - 1]);
}

}  // namespace
