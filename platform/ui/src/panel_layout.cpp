// Panel layout on the screen: one scale per panel, labels placed where they fit.
#include "panel_layout.hpp"

#include <cmath>
#include <iterator>

namespace corvane::ui::model {
namespace {

constexpr int kLabelGap = 6;

bool intersects(const Rect& a, const Rect& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

bool contains(const Rect& outer, const Rect& r) {
    return r.left >= outer.left && r.top >= outer.top &&
           r.left + r.width <= outer.left + outer.width &&
           r.top + r.height <= outer.top + outer.height;
}

// A label keeps clear of controls, of labels already placed, and of the
// edges of frames: it lies wholly inside a frame's inner area or outside it.
bool free_at(const Rect& r, const Rect& panel, std::span<const LayoutItem> items,
             const std::vector<Rect>& controls, const std::vector<Rect>& labels) {
    if (!contains(panel, r)) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Rect& c = controls[i];
        if (!items[i].frame) {
            if (intersects(r, c)) return false;
            continue;
        }
        const int inset = 2, title = items[i].frameLabelHeight;
        const Rect inner{c.top + std::max(inset, title), c.left + inset,
                         c.height - inset - std::max(inset, title), c.width - 2 * inset};
        if (intersects(r, c) && !contains(inner, r)) return false;
    }
    // Labels side by side keep a character's space, so that they do not read as one.
    const Rect wide{r.top, r.left - kLabelGap, r.height, r.width + 2 * kLabelGap};
    for (const Rect& l : labels)
        if (l.height > 0 && intersects(wide, l)) return false;
    return true;
}

}  // namespace

Rect scale_rect(const Rect& r, double s) {
    const int left = int(std::lround(r.left * s)), top = int(std::lround(r.top * s));
    const int right = int(std::lround((r.left + r.width) * s));
    const int bottom = int(std::lround((r.top + r.height) * s));
    return {top, left, bottom - top, right - left};
}

PanelLayout layout_panel(int width, int height, std::span<const LayoutItem> items,
                         double minScale) {
    PanelLayout out;
    for (double s : kPanelScales) {
        if (s < minScale && s != kPanelScales[std::size(kPanelScales) - 1]) continue;
        out = {};
        out.scale = s;
        out.fits = true;
        // A label keeps a gap from the panel's sides, as from another label.
        const Rect whole = scale_rect({0, 0, height, width}, s);
        const Rect panel{whole.top, whole.left + kLabelGap, whole.height,
                         whole.width - 2 * kLabelGap};
        for (const LayoutItem& it : items) {
            const Rect r = scale_rect(it.rect, s);
            out.controls.push_back(r);
            if (!it.frame && (it.minWidth > r.width || it.minHeight > r.height)) out.fits = false;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            const LayoutItem& it = items[i];
            const Rect& c = out.controls[i];
            const int w = it.labelWidth, h = it.labelHeight;
            out.labels.push_back({});
            if (w <= 0 || h <= 0) continue;
            const int above = c.top - h - 1, middle = c.top + (c.height - h) / 2;
            const int centred = c.left + (c.width - w) / 2;
            // Over the control's own column first: a wider label is centred on it.
            const Rect tries[] = {
                {above, w <= c.width ? c.left : centred, h, w},
                {above, w <= c.width ? centred : c.left, h, w},
                {above, c.left + c.width - w, h, w},
                {middle, c.left - w - 3, h, w},
                {middle, c.left + c.width + 3, h, w},
                {c.top + c.height + 1, c.left, h, w},
            };
            bool placed = false;
            const Rect beside{middle, c.left + c.width + 3, h, w};
            if (it.labelBeside && free_at(beside, panel, items, out.controls, out.labels)) {
                out.labels.back() = beside;
                continue;
            }
            for (const Rect& t : tries)
                if (free_at(t, panel, items, out.controls, out.labels)) {
                    out.labels.back() = t;
                    placed = true;
                    break;
                }
            if (!placed) {
                out.fits = false;
                out.labels.back() = tries[0];
            }
        }
        if (out.fits) return out;
    }
    return out;  // the largest scale, as well as it goes
}

}  // namespace corvane::ui::model
