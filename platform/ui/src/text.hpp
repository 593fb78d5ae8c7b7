// The one font of graphs and drawn controls, measured and drawn through the
// same pango context, so that a layout computed without a surface matches
// the pixels a surface later gets.
#pragma once

#include <string_view>

typedef struct _cairo cairo_t;

namespace corvane::ui::model {

struct TextSize {
    double w = 0, h = 0;
};
TextSize measure_text(std::string_view s, bool bold = false, double limit = 0);
// ax, ay: which point of the text box lands on (x, y), as fractions. A
// vertical text reads bottom to top. maxWidth > 0 ellipsizes longer texts.
void draw_text(cairo_t* cr, double x, double y, std::string_view s, double ax, double ay,
               bool vertical = false, bool bold = false, double maxWidth = 0);

}  // namespace corvane::ui::model
