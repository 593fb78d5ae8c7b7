// Where a panel's controls and their labels go on the screen. Widgets come
// in a compact style, but a definition made for smaller widgets may still
// not hold them: then the whole panel is drawn larger, by one factor, rather
// than controls or labels overlapping.
#pragma once

#include <span>
#include <vector>

#include "corvane/ui/ui.hpp"

namespace corvane::ui::model {

struct LayoutItem {
    Rect rect;                            // the definition's
    bool frame = false;                   // a decoration: controls may lie inside it
    int frameLabelHeight = 0;             // its own title along its top edge
    int minWidth = 0, minHeight = 0;      // what the widget needs at the panel's font
    int labelWidth = 0, labelHeight = 0;  // its separate label; 0: none
    bool labelBeside = false;             // the label goes to its right first
};

struct PanelLayout {
    double scale = 1;
    bool fits = false;           // false: even the largest scale left an overlap
    std::vector<Rect> controls;  // on the screen, one per item
    std::vector<Rect> labels;    // one per item; height 0: no label
};

// The scales tried, smallest first.
inline constexpr double kPanelScales[] = {1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4};

// The definition's rectangle at a scale: edges are scaled, so controls that
// touch or keep apart in the definition do so on the screen.
Rect scale_rect(const Rect& r, double s);

// Labels go above their control when there is room, else to its left, else
// to its right or below (a label asked beside its control tries the right first); never over a control or another label, and never
// across a frame's edge. Scales below minScale are not tried: a child panel
// is drawn at its parent's scale.
PanelLayout layout_panel(int width, int height, std::span<const LayoutItem> items,
                         double minScale = 1);

}  // namespace corvane::ui::model
