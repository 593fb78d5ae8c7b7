// Graph axes: where the plot area goes, which ticks an axis gets and how
// their labels read; and the one font of graphs, measured and drawn alike.
//
// Ticks sit at 1, 2 or 5 times a power of ten (decades on log axes). The
// finest step is taken whose labels keep at least one character of space
// between them and whose ticks are not crowded; a label has the fewest digits
// that tell it from its neighbours, with an SI prefix when the axis is far
// from 1 (0, 0.5n, 1n, 1.5n, 2n for 0 to 2 ns).
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "model.hpp"
#include "text.hpp"

namespace corvane::ui {
namespace model {
namespace {

// Metrics without hinting: a text measures the same on every surface and scale.
PangoContext* text_context() {
    static PangoContext* ctx = [] {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        pango_cairo_context_set_resolution(c, 96);
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(c, o);
        cairo_font_options_destroy(o);
        return c;
    }();
    return ctx;
}

struct Layout {
    PangoLayout* p;
    Layout(std::string_view s, bool bold, double limit) : p(pango_layout_new(text_context())) {
        static PangoFontDescription* const regular = pango_font_description_from_string("Sans 8");
        static PangoFontDescription* const heavy =
            pango_font_description_from_string("Sans Bold 8");
        pango_layout_set_font_description(p, bold ? heavy : regular);
        pango_layout_set_text(p, s.data(), int(s.size()));
        if (limit > 0) {
            pango_layout_set_width(p, int(limit * PANGO_SCALE));
            pango_layout_set_ellipsize(p, PANGO_ELLIPSIZE_END);
        }
    }
    ~Layout() { g_object_unref(p); }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;
    TextSize size() const {
        PangoRectangle logical;
        pango_layout_get_extents(p, nullptr, &logical);
        return {std::ceil(double(logical.width) / PANGO_SCALE),
                std::ceil(double(logical.height) / PANGO_SCALE)};
    }
};

double pow10(int e) { return std::pow(10.0, e); }

std::string fixed(double v, int decimals) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s(buf, r.ptr);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// A number already divided by 10^e, with the prefix of 10^e.
std::string with_prefix(std::string digits, int e) {
    static const char* const kPrefix[] = {"y", "z", "a", "f", "p", "n", "\u00b5", "m", "",
                                          "k", "M", "G", "T", "P", "E", "Z",      "Y"};
    if (digits == "0" || e == 0) return digits;
    if (e >= -24 && e <= 24) return digits + kPrefix[(e + 24) / 3];
    return digits + "e" + std::to_string(e);
}

// The power of ten (a multiple of 3) that the labels of a linear axis are
// given in: none when the axis is near 1.
int linear_exponent(double lo, double hi) {
    const double m = std::max(std::abs(lo), std::abs(hi));
    if (!(m > 0) || (m >= 1e-2 && m < 1e4)) return 0;
    return 3 * int(std::floor(std::log10(m) / 3));
}

std::string linear_label(double v, double step, int e) {
    if (std::abs(v) < step * 1e-6) return "0";
    const double scale = pow10(e);
    const int decimals = std::max(0, -int(std::floor(std::log10(step / scale) + 1e-9)));
    return with_prefix(fixed(v / scale, decimals), e);
}

// m x 10^k for a small integer m.
std::string log_label(int m, int k) {
    const int e = 3 * int(std::floor(k / 3.0));
    return with_prefix(fixed(m * pow10(k - e), 0), e);
}

struct Candidate {
    std::vector<double> major, minor;
    std::vector<std::string> text;
};

// Where an axis's labels may go, and how close they may come.
struct AxisBand {
    bool horizontal;
    double fixedEdge;      // x labels: their top; y labels: their right edge
    double lo, hi;         // the band along the axis that labels must stay in
    double minSpacing;     // pixels between neighbouring ticks
    double gap;            // pixels between neighbouring labels
    double origin, scale;  // pixel = origin + scale * (value - first unit)
    double unit0;
};

// Places the labels of a candidate; false when they do not fit.
bool place(const Candidate& c, const AxisBand& b, std::vector<PlacedText>& out) {
    out.clear();
    std::vector<double> pos;
    for (double t : c.major) pos.push_back(b.origin + b.scale * (t - b.unit0));
    for (std::size_t i = 1; i < pos.size(); ++i)
        if (std::abs(pos[i] - pos[i - 1]) < b.minSpacing) return false;
    for (std::size_t i = 0; i < c.major.size(); ++i) {
        const TextSize s = measure_text(c.text[i]);
        PlacedText t{c.text[i], 0, 0, s.w, s.h};
        const double along = b.horizontal ? s.w : s.h;
        if (along > b.hi - b.lo) return false;
        const double start = std::clamp(std::round(pos[i] - along / 2), b.lo, b.hi - along);
        if (b.horizontal) {
            t.x = start;
            t.y = b.fixedEdge;
        } else {
            t.x = b.fixedEdge - s.w;
            t.y = start;
        }
        out.push_back(std::move(t));
    }
    std::vector<std::pair<double, double>> spans;
    for (const PlacedText& t : out)
        spans.push_back(b.horizontal ? std::pair{t.x, t.x + t.w} : std::pair{t.y, t.y + t.h});
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first - spans[i - 1].second < b.gap) return false;
    return true;
}

Candidate linear_candidate(double lo, double hi, double step, int e) {
    Candidate c;
    const double k0 = std::ceil(lo / step - 1e-9), k1 = std::floor(hi / step + 1e-9);
    for (double k = k0; k <= k1 && c.major.size() < 1000; ++k) {
        c.major.push_back(k * step);
        c.text.push_back(linear_label(k * step, step, e));
    }
    return c;
}

// Decades every `every` decades, the others as minor ticks; with fine set,
// the 1, 2 and 5 multiples (or, finer still, every integer multiple).
Candidate log_candidate(double lo, double hi, int every, int fine) {
    Candidate c;
    const int k0 = int(std::floor(lo)) - 1, k1 = int(std::ceil(hi)) + 1;
    for (int k = k0; k <= k1; ++k)
        for (int m = 1; m <= 9; ++m) {
            const double at = k + std::log10(double(m));
            if (at < lo - 1e-9 || at > hi + 1e-9) continue;
            const bool major = fine == 2   ? true
                               : fine == 1 ? (m == 1 || m == 2 || m == 5)
                                           : (m == 1 && ((k % every) + every) % every == 0);
            if (major) {
                c.major.push_back(at);
                c.text.push_back(log_label(m, k));
            } else if (m == 1 || every == 1) {
                c.minor.push_back(at);
            }
        }
    return c;
}

AxisTicks choose_ticks(double lo, double hi, bool log, AxisBand band) {
    AxisTicks out;
    std::vector<Candidate> tried;
    auto accept = [&](Candidate c) {
        if (c.major.empty()) return false;
        if (!place(c, band, out.labels)) {
            tried.push_back(std::move(c));
            return false;
        }
        out.major = std::move(c.major);
        out.minor = std::move(c.minor);
        return true;
    };
    const double pixels = std::abs(band.scale) * (hi - lo);
    if (log) {
        // Decades are uneven ticks anyway: only the labels' own spacing holds them apart.
        band.minSpacing = std::min(band.minSpacing, 24.0);
        if (hi - lo < 2 &&
            (accept(log_candidate(lo, hi, 1, 2)) || accept(log_candidate(lo, hi, 1, 1))))
            return out;
        for (int every : {1, 2, 3, 5, 10, 20, 50, 100})
            if (every * std::abs(band.scale) >= band.minSpacing || every == 100)
                if (accept(log_candidate(lo, hi, every, 0))) return out;
    } else {
        const int e = linear_exponent(lo, hi);
        const int k = int(std::floor(std::log10((hi - lo) / std::max(pixels, 1.0))));
        for (int i = 0; i < 60; ++i) {
            const double step = (i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 5) * pow10(k + i / 3);
            if (step * std::abs(band.scale) < band.minSpacing) continue;
            if (step > 2 * (hi - lo) + std::abs(hi) + std::abs(lo)) break;
            if (accept(linear_candidate(lo, hi, step, e))) return out;
        }
    }
    // Nothing fits (a tiny graph): the coarsest ticks, unlabelled.
    out.labels.clear();
    if (!tried.empty()) {
        out.major = tried.back().major;
        out.minor = tried.back().minor;
    }
    return out;
}

}  // namespace

TextSize measure_text(std::string_view s, bool bold, double limit) {
    if (s.empty()) return {};
    return Layout(s, bold, limit).size();
}

void draw_text(cairo_t* cr, double x, double y, std::string_view s, double ax, double ay,
               bool vertical, bool bold, double maxWidth) {
    if (s.empty()) return;
    Layout l(s, bold, maxWidth);
    const TextSize size = l.size();
    cairo_save(cr);
    cairo_translate(cr, x, y);
    if (vertical) cairo_rotate(cr, -M_PI / 2);
    cairo_move_to(cr, -ax * size.w, -ay * size.h);
    pango_cairo_show_layout(cr, l.p);
    cairo_restore(cr);
}

GraphLayout layout_graph(const Graph& g, int w, int h) {
    const TextSize digit = measure_text("0");
    const double line = digit.h, gap = digit.w;
    const bool xTitle = !g.ax.name.empty(), yTitle = !g.ay.name.empty();
    const double top = std::ceil(line / 2) + 4;
    const double xTitleTop = h - 2 - line;
    const double xLabelTop = (xTitle ? xTitleTop - 2 : h - 2) - line;
    const double bottom = xLabelTop - 3;
    const double right = w - 14.0;

    // The y labels first: their widths decide where the plot area starts.
    GraphFrame probe(g, 0, top, 1, bottom);
    AxisBand yb{false, 0, 1, h - 1.0, 40, gap, bottom, -probe.sy, probe.y0};
    AxisTicks y = probe.valid() ? choose_ticks(probe.y0, probe.y1, probe.ylog, yb) : AxisTicks{};
    double labelsWidth = 0;
    for (const PlacedText& t : y.labels) labelsWidth = std::max(labelsWidth, t.w);
    const double yLabelRight = 2 + (yTitle ? line + 4 : 0) + labelsWidth;
    const double left = std::max(yLabelRight + 4, 10.0);
    for (PlacedText& t : y.labels) t.x = yLabelRight - t.w;

    GraphLayout out{GraphFrame(g, left, top, right, bottom), {}, std::move(y), {}, {}, {}, {}};
    const GraphFrame& f = out.frame;
    if (f.valid()) {
        // x labels keep out of the y labels' column.
        AxisBand xb{true, xLabelTop, yLabelRight + 1, w - 1.0, 60, gap, left, f.sx, f.x0};
        out.x = choose_ticks(f.x0, f.x1, f.xlog, xb);
    } else {
        out.y = {};
    }
    if (xTitle) {
        const double limit = w - 4.0;
        const TextSize s = measure_text(g.ax.name, false, limit);
        const double x = std::clamp(std::round((left + right - s.w) / 2), 2.0, w - 2 - s.w);
        out.xTitle = {g.ax.name, x, xTitleTop, s.w, s.h, false, limit};
    }
    if (yTitle) {
        const double limit = std::max(bottom - top, 1.0);
        const TextSize s = measure_text(g.ay.name, false, limit);
        const double y0 = std::clamp(std::round((top + bottom - s.w) / 2), top, bottom - s.w);
        out.yTitle = {g.ay.name, 2, y0, s.h, s.w, true, limit};
    }
    if (!f.valid()) return out;
    out.annotations = place_annotations(g, f);
    if (g.legend) {
        // Right-aligned in the plot area, as wide as its longest text.
        double textWidth = 0;
        int entries = 0;
        for (const Plot& p : g.plots)
            if (!p.legend.empty()) {
                textWidth = std::max(textWidth, measure_text(p.legend).w);
                ++entries;
            }
        if (entries > 0) {
            const double left =
                std::max(f.left + kLegendMargin,
                         f.right - kLegendMargin - kLegendSwatch - kLegendGap - textWidth);
            out.legend = {{},
                          left - 3,
                          f.top + 2,
                          f.right - kLegendMargin + 3 - (left - 3),
                          entries * kLegendLine + 4};
        }
    }
    return out;
}

}  // namespace model

using namespace model;

static const Control* graph_control(int panel, int control, int& st) {
    const Control* c = model::control(panel, control, st);
    if (c && !c->graph) {
        st = kUiBadAttribute;
        return nullptr;
    }
    return c;
}

// Runs map(frame) with the graph's frame at the control's size; a graph
// whose axes give no mapping is out of range.
template <class Map>
static int with_frame(int panel, int control, Map&& map) {
    int st;
    const Control* c = graph_control(panel, control, st);
    if (!c) return st;
    const GraphFrame f = layout_graph(*c->graph, c->geom.width, c->geom.height).frame;
    return f.valid() && map(f) ? kUiOk : kUiOutOfRange;
}

int GraphDataToPixel(int panel, int control, double x, double y, double& px, double& py) {
    return with_frame(panel, control, [&](const GraphFrame& f) {
        const double a = f.px(x), b = f.py(y);
        if (!std::isfinite(a) || !std::isfinite(b)) return false;
        px = a;
        py = b;
        return true;
    });
}

int GraphPixelToData(int panel, int control, double px, double py, double& x, double& y) {
    return with_frame(panel, control, [&](const GraphFrame& f) {
        x = f.dx(px);
        y = f.dy(py);
        return true;
    });
}

int GetGraphTextLayout(int panel, int control, GraphTextLayout& out) {
    int st;
    const Control* c = graph_control(panel, control, st);
    if (!c) return st;
    const GraphLayout l = layout_graph(*c->graph, c->geom.width, c->geom.height);
    auto box = [](const PlacedText& t) { return GraphTextBox{t.text, t.x, t.y, t.w, t.h}; };
    out = {};
    out.plot = {"", l.frame.left, l.frame.top, l.frame.right - l.frame.left,
                l.frame.bottom - l.frame.top};
    for (const PlacedText& t : l.x.labels) out.xTicks.push_back(box(t));
    for (const PlacedText& t : l.y.labels) out.yTicks.push_back(box(t));
    if (!l.xTitle.text.empty()) out.xTitle = box(l.xTitle);
    if (!l.yTitle.text.empty()) out.yTitle = box(l.yTitle);
    for (const PlacedText& t : l.annotations)
        if (!t.text.empty()) out.annotations.push_back(box(t));
    if (l.legend.w > 0) out.legend = box(l.legend);
    return kUiOk;
}

}  // namespace corvane::ui
