// Graph model: plots, axes, cursors, annotations.
#include <algorithm>
#include <cmath>

#include "model.hpp"

namespace corvane::ui {

namespace model {

// Copies a float or double span. An evenly spaced span of at least 3 elements becomes a ramp with
// no storage. The step comes from the first and last elements. Example: [0, 0.5, 1.0] gives step
// 0.5, and each element matches within 5e-7, so it is a ramp. A constant span (step 0), one with
// non-finite ends, and spans of 1 or 2 elements are always copied.
Series Series::copy(const Samples& s) {
    return std::visit(
        [](auto span) {
            const std::size_t n = span.size();
            // An evenly spaced array (a time axis) is kept as start and step: every
            // element lies within a millionth of a step of the rule, far below a pixel.
            if (n >= 3) {
                const double a = span[0], step = (double(span[n - 1]) - a) / double(n - 1);
                bool even = std::isfinite(a) && std::isfinite(step) && step != 0;
                const double tol = std::abs(step) * 1e-6;
                for (std::size_t i = 1; even && i < n; ++i)
                    even = std::abs(double(span[i]) - (a + step * double(i))) <= tol;
                if (even) return ramp(a, step, n);
            }
            Series out;
            out.n = n;
            // Float input is stored in `f` and double input in `d`; `at()` reads `f` whenever it
            // is non-empty.
            if constexpr (std::is_same_v<std::remove_const_t<typename decltype(span)::element_type>,
                                         float>)
                out.f.assign(span.begin(), span.end());
            else
                out.d.assign(span.begin(), span.end());
            return out;
        },
        s);
}

// Builds a small stored series from literal values, always as doubles.
Series Series::of(std::initializer_list<double> v) {
    Series s;
    s.d.assign(v);
    s.n = s.d.size();
    return s;
}

// A ramp stores only its rule and count; `at(i)` computes start + step*i.
Series Series::ramp(double start, double step, std::size_t n) {
    Series s;
    s.affine = true;
    s.start = start;
    s.step = step;
    s.n = n;
    return s;
}

// Linear search by id. The pointer is invalidated when `plots` grows or an element is erased.
Plot* Graph::find(int id) {
    for (auto& p : plots)
        if (p.id == id) return &p;
    return nullptr;
}

namespace {

// Widens lo and hi over the finite values after gain and offset, and tracks the smallest positive
// value in `pos`. When no value is finite, lo stays above hi, which `range` treats as an empty
// plot.
void extent(const Series& s, double gain, double offset, double& lo, double& hi, double& pos) {
    auto take = [&](double v) {
        v = v * gain + offset;
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        if (v > 0) pos = std::min(pos, v);
    };
    if (s.affine) {
        if (s.n == 0) return;
        take(s.start);
        // A ramp is monotonic, so its two ends bound it.
        take(s.start + s.step * double(s.n - 1));
        // The smallest positive value of a ramp through zero.
        if (s.step != 0) {
            const double q = -s.start / s.step;
            // Example with start -2.5, step 1 and n 5: q is 2.5 and k is 3, giving 0.5. Example
            // with start 2.5 and step -1: k is ceil(2.5)-1 = 2, also giving 0.5.
            const double k = s.step > 0 ? std::floor(q) + 1 : std::ceil(q) - 1;
            if (k > 0 && k < double(s.n)) take(s.start + s.step * k);
        }
    } else if (!s.f.empty()) {
        for (float v : s.f) take(v);
    } else {
        for (double v : s.d) take(v);
    }
}

// Opens a zero-width range. 0..0 becomes -1..1, 5..5 becomes 4.5..5.5, and -20..-20 becomes
// -22..-18.
void widen(double& lo, double& hi) {
    if (lo < hi) return;
    double d = lo == 0 ? 1.0 : std::abs(lo) / 10;
    lo -= d;
    hi += d;
}

// Extents are computed once, here, with the plot's gain and offset. Ids come from `nextPlot` and
// are never reused after a delete. Returns the new id or a status.
int add_plot(int panel, int control, Plot p) {
    int st;
    Control* c = model::control(panel, control, st);
    if (!c) return st;
    if (!c->graph) return kUiBadAttribute;
    if (p.x.n != p.y.n) return kUiOutOfRange;
    extent(p.x, 1, 0, p.minX, p.maxX, p.posMinX);
    extent(p.y, p.yGain, p.yOffset, p.minY, p.maxY, p.posMinY);
    p.id = c->graph->nextPlot++;
    int id = p.id;
    c->graph->plots.push_back(std::move(p));
    changed(panel, c);
    return id;
}

Graph* graph_of(int panel, int control, int& st) {
    Control* c = model::control(panel, control, st);
    if (!c) return nullptr;
    if (!c->graph) {
        st = kUiBadAttribute;
        return nullptr;
    }
    return c->graph.get();
}

void notify(int panel, int control) {
    int st;
    // Looks the control up again so that `changed` can check the graph's refresh flag.
    changed(panel, model::control(panel, control, st));
}

}  // namespace

// Manual limits are ordered. Autoscale takes the union of the visible plots, using their smallest
// positive values on a log axis. Plots with no finite data are skipped. With no data the range is
// 0..10, or 1..10 on a log axis.
void Graph::range(Axis a, double& lo, double& hi) const {
    const AxisState& ax = a == Axis::X ? this->ax : ay;
    if (ax.mode == ScaleMode::Manual) {
        lo = std::min(ax.min, ax.max);
        hi = std::max(ax.min, ax.max);
    } else {
        lo = INFINITY;
        hi = -INFINITY;
        for (const Plot& p : plots) {
            if (!p.visible) continue;
            double pl = a == Axis::X ? p.minX : p.minY, ph = a == Axis::X ? p.maxX : p.maxY;
            if (ax.log) pl = a == Axis::X ? p.posMinX : p.posMinY;
            if (pl > ph) continue;
            lo = std::min(lo, pl);
            hi = std::max(hi, ph);
        }
        if (lo > hi) {
            lo = ax.log ? 1 : 0;
            hi = 10;
        }
    }
    if (ax.log && lo <= 0) {
        // A log axis cannot reach 0 or below. Manual -5..100 becomes 0.1..100.
        if (hi > 0)
            lo = hi / 1000;
        else {
            lo = 1;
            hi = 10;
        }
    }
    // A collapsed log range gets a decade on each side, so 5..5 becomes 0.5..50.
    if (ax.log && lo >= hi) {
        lo /= 10;
        hi *= 10;
    }
    widen(lo, hi);
}

// Log axes are held in decades. Example: a log range of 1..1000 over 300 pixels gives x0 0, x1 3
// and sx 100.
GraphFrame::GraphFrame(const Graph& g, double l, double t, double r, double b)
    : left(l), top(t), right(r), bottom(b), xlog(g.ax.log), ylog(g.ay.log) {
    g.range(Axis::X, x0, x1);
    g.range(Axis::Y, y0, y1);
    if (xlog) {
        x0 = std::log10(x0);
        x1 = std::log10(x1);
    }
    if (ylog) {
        y0 = std::log10(y0);
        y1 = std::log10(y1);
    }
    sx = (right - left) / (x1 - x0);
    sy = (bottom - top) / (y1 - y0);
}

// False for an empty plot area or a range of zero or non-finite width. In that case `sx` and `sy`
// cannot map points.
bool GraphFrame::valid() const {
    return right > left && bottom > top && x1 > x0 && y1 > y0 && std::isfinite(x1 - x0) &&
           std::isfinite(y1 - y0);
}

// Inverse of `px`: a pixel column back to data, undoing the decades on a log axis.
double GraphFrame::dx(double p) const {
    double v = x0 + (p - left) * (x1 - x0) / (right - left);
    return xlog ? std::pow(10.0, v) : v;
}
double GraphFrame::dy(double p) const {
    // Pixel rows grow downward, so `bottom` maps to y0.
    double v = y0 + (bottom - p) * (y1 - y0) / (bottom - top);
    return ylog ? std::pow(10.0, v) : v;
}

}  // namespace model

using namespace model;

// Runs a plot-making step; a copy that finds no memory is a status, not an exception.
template <class F>
static int guarded(F&& make) {
    // Only `bad_alloc` is turned into a status; other exceptions pass through.
    try {
        return make();
    } catch (const std::bad_alloc&) {
        return kUiOutOfMemory;
    }
}

static int line_plot(int panel, int control, Series x, Series y, double yGain, double yOffset,
                     PlotStyle style, PointStyle points, LineStyle line, int pointFrequency,
                     Color color, bool breakOnReverse = false) {
    Plot p;
    p.breakOnReverse = breakOnReverse;
    p.x = std::move(x);
    p.y = std::move(y);
    p.yGain = yGain;
    p.yOffset = yOffset;
    p.style = style;
    p.points = points;
    p.line = line;
    // A point frequency below 1 is raised to 1.
    p.pointFrequency = std::max(pointFrequency, 1);
    p.color = color;
    return add_plot(panel, control, std::move(p));
}

int PlotWaveform(int panel, int control, Samples y, double yGain, double yOffset, double initialX,
                 double xIncrement, PlotStyle style, PointStyle points, LineStyle line,
                 int pointFrequency, Color color) {
    return guarded([&] {
        Series sy = Series::copy(y);
        // The x ramp is sized from y, so the counts always match.
        Series sx = Series::ramp(initialX, xIncrement, sy.n);
        return line_plot(panel, control, std::move(sx), std::move(sy), yGain, yOffset, style,
                         points, line, pointFrequency, color);
    });
}

int PlotXY(int panel, int control, Samples x, Samples y, PlotStyle style, PointStyle points,
           LineStyle line, int pointFrequency, Color color) {
    return guarded([&] {
        // Unequal counts are refused by `add_plot`.
        return line_plot(panel, control, Series::copy(x), Series::copy(y), 1, 0, style, points,
                         line, pointFrequency, color);
    });
}

int PlotFoldedTrace(int panel, int control, std::span<const double> x, std::span<const float> y,
                    PlotStyle style, PointStyle points, LineStyle line, int pointFrequency,
                    Color color) {
    return guarded([&] {
        // x and y must have the same count.
        if (x.size() != y.size()) return int(kUiOutOfRange);
        const std::size_t n = x.size();
        Series sx, sy;
        sx.n = sy.n = n;
        sx.f.resize(n);
        sy.f.assign(y.begin(), y.end());
        for (std::size_t k = 0; k < n; ++k) {
            float v = float(x[k]);
            // Narrowing to float can erase a small decrease. Example: 1.00000001 then 1.0 both
            // become 1.0f. That value is then moved one float below its predecessor so that
            // `breakOnReverse` still sees x going back.
            if (k > 0 && x[k] < x[k - 1] && !(v < sx.f[k - 1]))
                v = std::nextafter(sx.f[k - 1], -INFINITY);
            sx.f[k] = v;
        }
        return line_plot(panel, control, std::move(sx), std::move(sy), 1, 0, style, points, line,
                         pointFrequency, color, true);
    });
}

static int plot_shape(int panel, int control, PlotKind kind, Series x, Series y, Color color,
                      Color fill, PointStyle points = PointStyle::None) {
    Plot p;
    p.kind = kind;
    p.x = std::move(x);
    p.y = std::move(y);
    p.color = color;
    p.fill = fill;
    p.points = points;
    return add_plot(panel, control, std::move(p));
}

int PlotLine(int panel, int control, double x1, double y1, double x2, double y2, Color color) {
    // A line segment and a rectangle are each stored as two corner points.
    return plot_shape(panel, control, PlotKind::Line, Series::of({x1, x2}), Series::of({y1, y2}),
                      color, kTransparent);
}

int PlotRectangle(int panel, int control, double x1, double y1, double x2, double y2, Color color,
                  Color fillColor) {
    return plot_shape(panel, control, PlotKind::Rectangle, Series::of({x1, x2}),
                      Series::of({y1, y2}), color, fillColor);
}

int PlotPolygon(int panel, int control, Samples x, Samples y, Color color, Color fillColor) {
    return guarded([&] {
        Series sx = Series::copy(x), sy = Series::copy(y);
        // A polygon needs at least two points; unequal counts are refused in `add_plot`.
        if (sx.n < 2) return int(kUiOutOfRange);
        return plot_shape(panel, control, PlotKind::Polygon, std::move(sx), std::move(sy), color,
                          fillColor);
    });
}

int PlotPoint(int panel, int control, double x, double y, PointStyle style, Color color) {
    return plot_shape(panel, control, PlotKind::Point, Series::of({x}), Series::of({y}), color,
                      kTransparent, style);
}

int DeleteGraphPlot(int panel, int control, int plot) {
    int st;
    Graph* g = graph_of(panel, control, st);
    if (!g) return st;
    // -1 deletes every plot. Remaining plots keep their ids, and `nextPlot` is not reset.
    if (plot == -1) {
        g->plots.clear();
    } else {
        auto it = std::find_if(g->plots.begin(), g->plots.end(),
                               [&](const Plot& p) { return p.id == plot; });
        if (it == g->plots.end()) return kUiOutOfRange;
        g->plots.erase(it);
    }
    notify(panel, control);
    return kUiOk;
}

int GetNumPlots(int panel, int control, int& count) {
    int st;
    Graph* g = graph_of(panel, control, st);
    if (g) count = int(g->plots.size());
    return g ? kUiOk : st;
}

int SetPlotAttribute(int panel, int control, int plot, PlotAttr a, const Value& v) {
    int st;
    Graph* g = graph_of(panel, control, st);
    if (!g) return st;
    Plot* p = g->find(plot);
    if (!p) return kUiOutOfRange;
    if ((a == PlotAttr::LegendText) != v.is_text()) return kUiTypeMismatch;
    int n = int(v.number());
    switch (a) {
        case PlotAttr::Color: p->color = n; break;
        case PlotAttr::FillColor: p->fill = n; break;
        case PlotAttr::Visible: p->visible = n != 0; break;
        // Numbers outside an enum's range are clamped to its ends, so a style of 7 becomes 3.
        case PlotAttr::Style: p->style = static_cast<PlotStyle>(std::clamp(n, 0, 3)); break;
        case PlotAttr::PointStyle: p->points = static_cast<PointStyle>(std::clamp(n, 0, 8)); break;
        case PlotAttr::LineStyle: p->line = static_cast<LineStyle>(std::clamp(n, 0, 2)); break;
        case PlotAttr::Thickness: p->thickness = std::clamp(n, 1, 10); break;
        case PlotAttr::LegendText: p->legend = v.text(); break;
    }
    notify(panel, control);
    return kUiOk;
}

int GetPlotAttribute(int panel, int control, int plot, PlotAttr a, Value& out) {
    int st;
    Graph* g = graph_of(panel, control, st);
    if (!g) return st;
    Plot* p = g->find(plot);
    if (!p) return kUiOutOfRange;
    switch (a) {
        case PlotAttr::Color: out = p->color; break;
        case PlotAttr::FillColor: out = p->fill; break;
        case PlotAttr::Visible: out = p->visible; break;
        case PlotAttr::Style: out = int(p->style); break;
        case PlotAttr::PointStyle: out = int(p->points); break;
        case PlotAttr::LineStyle: out = int(p->line); break;
        case PlotAttr::Thickness: out = p->thickness; break;
        case PlotAttr::LegendText: out = p->legend; break;
    }
    return kUiOk;
}

int SetAxisScalingMode(int panel, int control, Axis axis, ScaleMode mode, double min, double max) {
    int st;
    Graph* g = graph_of(panel, control, st);
    if (!g) return st;
    AxisState& a = axis == Axis::X ? g->ax : g->ay;
    a.mode = mode;
    if (mode == ScaleMode::Manual) {
        if (!std::isfinite(min) || !std::isfinite(max)) return kUiOutOfRange;
        a.min = min;
        a.max = max;
    }
    notify(panel, control);
    return kUiOk;
}

int GetAxisScalingMode(int panel, int control, Axis axis, ScaleMode& mode, double& min,
                       double& max) {
    int st;
    Graph* g = graph_of(panel, control, st);
    if (!g) return st;
    mode = (axis == Axis::X ? g->ax : g->ay).mode;
    // Reports the range in use, which under autoscale comes from the data rather than the stored
    // limits.
    g->range(axis, min, max);
    return kUiOk;
}

static Cursor* cursor_of(int panel, int control, int cursor, int& st) {
    Graph* g = graph_of(panel, control, st);
    if (!g) return nullptr;
    // Cursors are numbered from 1.
    if (cursor < 1 || cursor > int(g->cursors.size())) {
        st = kUiOutOfRange;
        return nullptr;
    }
    return &g->cursors[std::size_t(cursor - 1)];
}

int SetGraphCursor(int panel, int control, int cursor, double x, double y) {
    int st;
    Cursor* c = cursor_of(panel, control, cursor, st);
    if (!c) return st;
    c->x = x;
    c->y = y;
    notify(panel, control);
    return kUiOk;
}

int GetGraphCursor(int panel, int control, int cursor, double& x, double& y) {
    int st;
    Cursor* c = cursor_of(panel, control, cursor, st);
    if (!c) return st;
    x = c->x;
    y = c->y;
    return kUiOk;
}

int SetCursorAttribute(int panel, int control, int cursor, CursorAttr a, const Value& v) {
    int st;
    Cursor* c = cursor_of(panel, control, cursor, st);
    if (!c) return st;
    if (v.is_text()) return kUiTypeMismatch;
    if (a == CursorAttr::Color)
        c->color = int(v.number());
    else
        c->visible = v.number() != 0;
    notify(panel, control);
    return kUiOk;
}

int GetCursorAttribute(int panel, int control, int cursor, CursorAttr a, Value& out) {
    int st;
    Cursor* c = cursor_of(panel, control, cursor, st);
    if (!c) return st;
    if (a == CursorAttr::Color)
        out = c->color;
    else
        out = c->visible;
    return kUiOk;
}

int SetActiveGraphCursor(int panel, int control, int cursor) {
    // Goes through SetCtrlAttribute for its range check and notification.
    return SetCtrlAttribute(panel, control, Attr::ActiveCursor, cursor);
}

int GetActiveGraphCursor(int panel, int control, int& cursor) {
    return GetCtrlAttribute(panel, control, Attr::ActiveCursor, cursor);
}

int AddGraphAnnotation(int panel, int control, double x, double y, std::string_view caption) {
    int st;
    Graph* g = graph_of(panel, control, st);
    if (!g) return st;
    // New annotations are visible and yellow. The return value is the new 1-based index, which
    // stays valid only until annotations are removed.
    g->annotations.push_back({x, y, std::string(caption), true, kYellow});
    notify(panel, control);
    return int(g->annotations.size());
}

static Annotation* annotation_of(int panel, int control, int i, int& st) {
    Graph* g = graph_of(panel, control, st);
    if (!g) return nullptr;
    if (i < 1 || i > int(g->annotations.size())) {
        st = kUiOutOfRange;
        return nullptr;
    }
    return &g->annotations[std::size_t(i - 1)];
}

int SetAnnotationAttribute(int panel, int control, int i, AnnotationAttr a, const Value& v) {
    int st;
    Annotation* an = annotation_of(panel, control, i, st);
    if (!an) return st;
    // Caption needs text; X, Y, Visible and Color need numbers.
    if ((a == AnnotationAttr::Caption) != v.is_text()) return kUiTypeMismatch;
    switch (a) {
        case AnnotationAttr::Caption: an->caption = v.text(); break;
        case AnnotationAttr::Visible: an->visible = v.number() != 0; break;
        case AnnotationAttr::X: an->x = v.number(); break;
        case AnnotationAttr::Y: an->y = v.number(); break;
        case AnnotationAttr::Color: an->color = int(v.number()); break;
    }
    notify(panel, control);
    return kUiOk;
}

int GetAnnotationAttribute(int panel, int control, int i, AnnotationAttr a, Value& out) {
    int st;
    Annotation* an = annotation_of(panel, control, i, st);
    if (!an) return st;
    switch (a) {
        case AnnotationAttr::Caption: out = an->caption; break;
        case AnnotationAttr::Visible: out = an->visible; break;
        case AnnotationAttr::X: out = an->x; break;
        case AnnotationAttr::Y: out = an->y; break;
        case AnnotationAttr::Color: out = an->color; break;
    }
    return kUiOk;
}

}  // namespace corvane::ui
