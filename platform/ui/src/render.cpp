// Cairo renderer of graphs (and a plain face for other controls), bitmaps, PNG.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model.hpp"
#include "plot_walk.hpp"
#include "png_file.hpp"
#include "raster.hpp"
#include "text.hpp"

namespace corvane::ui {
namespace model {
namespace {

void set_color(cairo_t* cr, Color c) {
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                         (c & 0xFF) / 255.0);
}

// Relative luminance (sRGB weights, no gamma): enough to tell light from dark.
double luminance(Color c) {
    return (0.2126 * ((c >> 16) & 0xFF) + 0.7152 * ((c >> 8) & 0xFF) + 0.0722 * (c & 0xFF)) / 255.0;
}
// A text colour that reads on the background: its own when it stands out,
// else black on a light background and white on a dark one.
Color legible(Color c, Color background) {
    if (std::abs(luminance(c) - luminance(background)) >= 0.4) return c;
    return luminance(background) >= 0.5 ? kBlack : kWhite;
}

void text(cairo_t* cr, double x, double y, std::string_view s, double ax, double ay,
          bool vertical = false, bool bold = false) {
    draw_text(cr, x, y, s, ax, ay, vertical, bold);
}

void text(cairo_t* cr, const PlacedText& t) {
    draw_text(cr, t.x, t.y, t.text, t.vertical ? 1 : 0, 0, t.vertical, false, t.limit);
}

std::string number_text(double v, int precision = 4) {
    char buf[32];
    if (std::abs(v) < 1e-300) v = 0;
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
    return std::string(buf, r.ptr);
}

// Beyond this many pixels from the image, paths are cut: cairo's fixed point
// stays valid and what shows keeps its true edges.
constexpr double kFar = 1e5;

struct Pt {
    double x, y;
};

// A polygon cut at the far box, one side after the other.
std::vector<Pt> clip_to_far_box(std::vector<Pt> pts) {
    for (int side = 0; side < 4 && !pts.empty(); ++side) {
        const bool vertical = side >= 2;
        const double sign = side % 2 ? 1 : -1;
        auto coord = [&](const Pt& q) { return vertical ? q.y : q.x; };
        auto inside = [&](const Pt& q) { return sign * coord(q) <= kFar; };
        std::vector<Pt> out;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const Pt& a = pts[(i + pts.size() - 1) % pts.size()];
            const Pt& b = pts[i];
            if (inside(a) != inside(b)) {
                const double t = (sign * kFar - coord(a)) / (coord(b) - coord(a));
                out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
            }
            if (inside(b)) out.push_back(b);
        }
        pts = std::move(out);
    }
    return pts;
}

// Where a thinned line goes: a cairo path stroked in batches.
class CairoPath {
  public:
    explicit CairoPath(cairo_t* cr) : cr_(cr) {}
    void move_to(double x, double y) { cairo_move_to(cr_, x, y); }
    void line_to(double x, double y) { cairo_line_to(cr_, x, y); }
    void stroke() { cairo_stroke(cr_); }

  private:
    cairo_t* cr_;
};

// Where a thinned line goes when it is too long for cairo: its segments are
// rasterised into one mask of the plot area, painted at the end. Its cost is
// the pixels the line crosses, where cairo's grows with the overlapping
// pieces it strokes.
class PixelRaster {
  public:
    PixelRaster(const GraphFrame& f, double width) {
        x0_ = long(std::floor(f.left));
        y0_ = long(std::floor(f.top));
        const long w = long(std::ceil(f.right)) - x0_, h = long(std::ceil(f.bottom)) - y0_;
        if (w < 1 || h < 1 || w > 32767 || h > 32767) return;  // nothing is drawn
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, int(w));
        if (stride <= 0) return;
        data_.reset(static_cast<unsigned char*>(
            std::calloc(std::size_t(h + SegmentRaster::kGuardRows), std::size_t(stride))));
        if (!data_) return;
        mask_ = cairo_image_surface_create_for_data(data_.get(), CAIRO_FORMAT_A8, int(w), int(h),
                                                    stride);
        if (cairo_surface_status(mask_) != CAIRO_STATUS_SUCCESS) return;
        raster_.emplace(data_.get(), stride, w, h, width);
    }
    ~PixelRaster() { cairo_surface_destroy(mask_); }
    PixelRaster(const PixelRaster&) = delete;
    PixelRaster& operator=(const PixelRaster&) = delete;

    void move_to(double x, double y) {
        cx_ = x - double(x0_);
        cy_ = y - double(y0_);
    }
    void line_to(double x, double y) {
        const double ax = cx_, ay = cy_;
        move_to(x, y);
        if (raster_) raster_->segment(ax, ay, cx_, cy_);
    }
    void stroke() {}
    void paint(cairo_t* cr) {
        if (!raster_) return;
        cairo_surface_mark_dirty(mask_);
        cairo_mask_surface(cr, mask_, double(x0_), double(y0_));
    }

  private:
    long x0_ = 0, y0_ = 0;
    std::unique_ptr<unsigned char, decltype(&std::free)> data_{nullptr, &std::free};
    cairo_surface_t* mask_ = nullptr;
    std::optional<SegmentRaster> raster_;
    double cx_ = 0, cy_ = 0;
};

// Emits a line through a run of points, merging runs that fall into one
// pixel column into first, min, max, last: the path stays a few points per
// column however long the data are.
template <class Sink>
class Thinner {
  public:
    Thinner(Sink& sink, double width) : sink_(sink), width_(width) {}
    // Segments are cut at the far box: a line from far outside keeps its slope.
    void point(double px, double py) {
        if (!std::isfinite(px) || !std::isfinite(py)) {
            break_path();
            has_prev_ = false;
            return;
        }
        px = std::clamp(px, -1e15, 1e15);
        py = std::clamp(py, -1e15, 1e15);
        const bool inside = std::abs(px) <= kFar && std::abs(py) <= kFar;
        if (!has_prev_ || (inside && prev_inside_)) {
            if (inside) add(px, py);
        } else {
            const double dx = px - prev_x_, dy = py - prev_y_;
            double t0 = 0, t1 = 1;
            if (!clip(prev_x_, prev_y_, dx, dy, t0, t1)) {
                break_path();
            } else {
                if (t0 > 0) {  // coming back in: a new stroke from where it enters
                    break_path();
                    add(prev_x_ + t0 * dx, prev_y_ + t0 * dy);
                }
                add(t1 < 1 ? prev_x_ + t1 * dx : px, t1 < 1 ? prev_y_ + t1 * dy : py);
            }
        }
        has_prev_ = true;
        prev_inside_ = inside;
        prev_x_ = px;
        prev_y_ = py;
    }
    void flush() {
        if (key_ == LONG_MIN) return;
        points_ += 4;
        if (open_)
            sink_.line_to(fx_, fy_);
        else
            sink_.move_to(fx_, fy_);
        open_ = true;
        if (count_ > 1) {
            if (count_ > 2) {
                sink_.line_to(fx_, lo_);
                sink_.line_to(fx_, hi_);
            }
            sink_.line_to(lx_, ly_);
        }
        key_ = LONG_MIN;
    }

  private:
    // Strokes are drawn in batches: cairo's cost for one path grows faster
    // than its length when its pieces overlap, as the traces of an eye do.
    void break_path() {
        flush();
        open_ = false;
        if (points_ >= kStrokeBatch) {
            sink_.stroke();
            points_ = 0;
        }
    }
    // The part t0..t1 of the segment (x, y) + t (dx, dy) inside the box; false when none.
    static bool clip(double x, double y, double dx, double dy, double& t0, double& t1) {
        const double p[4] = {-dx, dx, -dy, dy}, q[4] = {x + kFar, kFar - x, y + kFar, kFar - y};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0) {
                if (q[i] < 0) return false;
                continue;
            }
            const double r = q[i] / p[i];
            if (p[i] < 0)
                t0 = std::max(t0, r);
            else
                t1 = std::min(t1, r);
        }
        return t0 <= t1;
    }
    void add(double px, double py) {
        long key = long(std::floor(std::clamp(px, -2.0, width_ + 2)));
        if (key == key_) {
            lx_ = px;
            ly_ = py;
            lo_ = std::min(lo_, py);
            hi_ = std::max(hi_, py);
            ++count_;
            return;
        }
        flush();
        key_ = key;
        fx_ = lx_ = px;
        fy_ = ly_ = lo_ = hi_ = py;
        count_ = 1;
    }

    Sink& sink_;
    double width_;
    bool open_ = false, has_prev_ = false, prev_inside_ = false;
    double prev_x_ = 0, prev_y_ = 0;
    long key_ = LONG_MIN;
    double fx_ = 0, fy_ = 0, lx_ = 0, ly_ = 0, lo_ = 0, hi_ = 0;
    long count_ = 0;
    static constexpr long kStrokeBatch = 4096;
    long points_ = 0;
};

void marker(cairo_t* cr, PointStyle s, double x, double y) {
    const double r = s == PointStyle::BoldX ? 4 : 3;
    switch (s) {
        case PointStyle::None: return;
        case PointStyle::Dot:
            cairo_rectangle(cr, x - 0.5, y - 0.5, 2, 2);
            cairo_fill(cr);
            return;
        case PointStyle::SolidSquare:
            cairo_rectangle(cr, x - r, y - r, 2 * r, 2 * r);
            cairo_fill(cr);
            return;
        case PointStyle::EmptySquare: cairo_rectangle(cr, x - r, y - r, 2 * r, 2 * r); break;
        case PointStyle::Cross:
            cairo_move_to(cr, x - r, y);
            cairo_line_to(cr, x + r, y);
            cairo_move_to(cr, x, y - r);
            cairo_line_to(cr, x, y + r);
            break;
        case PointStyle::X:
        case PointStyle::BoldX:
            cairo_move_to(cr, x - r, y - r);
            cairo_line_to(cr, x + r, y + r);
            cairo_move_to(cr, x - r, y + r);
            cairo_line_to(cr, x + r, y - r);
            break;
        case PointStyle::EmptyCircle: cairo_arc(cr, x, y, r, 0, 2 * M_PI); break;
        case PointStyle::SolidCircle:
            cairo_arc(cr, x, y, r, 0, 2 * M_PI);
            cairo_fill(cr);
            return;
    }
    cairo_save(cr);
    cairo_set_line_width(cr, s == PointStyle::BoldX ? 2.5 : 1);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void line_style(cairo_t* cr, const Plot& p) {
    double w = p.thickness * (p.style == PlotStyle::ThickLine ? 3.0 : 1.0);
    cairo_set_line_width(cr, w);
    // Round ends and joins light the pixel of every vertex, so a spike of one
    // sample (a reversal inside a thinned column) reaches the row of its value.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    static const double dash[] = {6, 4}, dot[] = {1, 3};
    if (p.line == LineStyle::Dash)
        cairo_set_dash(cr, dash, 2, 0);
    else if (p.line == LineStyle::Dot)
        cairo_set_dash(cr, dot, 2, 0);
    else
        cairo_set_dash(cr, nullptr, 0, 0);
}

std::size_t g_raster_points = kDefaultRasterPoints;

// Solid lines of scattered positions (an eye's traces): their thinned path
// stays as long as the data, which cairo strokes slowly. Evenly spaced data
// thin to a few points per column and stay with cairo.
bool rasterised(const Plot& p) {
    return p.line == LineStyle::Solid && !p.x.affine && p.x.n >= g_raster_points;
}

void draw_plot(cairo_t* cr, const GraphFrame& f, const Plot& p) {
    set_color(cr, p.color);
    line_style(cr, p);
    switch (p.kind) {
        case PlotKind::Rectangle:
        case PlotKind::Polygon: {
            bool any = false;
            if (p.kind == PlotKind::Rectangle) {
                double x1 = f.px(p.x.at(0)), y1 = f.py(p.y.at(0)), x2 = f.px(p.x.at(1)),
                       y2 = f.py(p.y.at(1));
                if (!std::isfinite(x1 + y1 + x2 + y2)) return;
                // Corners are pulled in before the size is taken, so a rectangle reaching far
                // outside still covers what it covers of the plot area.
                auto c = [](double v) { return std::clamp(v, -kFar, kFar); };
                x1 = c(x1), y1 = c(y1), x2 = c(x2), y2 = c(y2);
                cairo_rectangle(cr, std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1),
                                std::abs(y2 - y1));
                any = true;
            } else {
                std::vector<Pt> pts;
                for (std::size_t i = 0; i < p.x.n; ++i) {
                    const double x = f.px(p.x.at(i)), y = f.py(p.y.at(i));
                    if (std::isfinite(x + y))
                        pts.push_back({std::clamp(x, -1e15, 1e15), std::clamp(y, -1e15, 1e15)});
                }
                for (const Pt& pt : clip_to_far_box(std::move(pts))) {
                    if (any)
                        cairo_line_to(cr, pt.x, pt.y);
                    else
                        cairo_move_to(cr, pt.x, pt.y);
                    any = true;
                }
                cairo_close_path(cr);
            }
            if (!any) return;
            if (p.fill != kTransparent) {
                set_color(cr, p.fill);
                cairo_fill_preserve(cr);
                set_color(cr, p.color);
            }
            cairo_stroke(cr);
            return;
        }
        case PlotKind::Point:
            marker(cr, p.points == PointStyle::None ? PointStyle::Dot : p.points, f.px(p.x.at(0)),
                   f.py(p.y.at(0)));
            return;
        case PlotKind::Line:
        case PlotKind::Series: break;
    }
    const bool lines = p.kind == PlotKind::Line || p.style != PlotStyle::Scatter;
    if (lines) {
        auto trace = [&](auto& sink) {
            Thinner t(sink, f.right + 2);
            if (p.breakOnReverse) {
                double before = -INFINITY;
                walk(p, [&](double x, double y) {
                    if (x < before) t.point(NAN, NAN);
                    before = x;
                    t.point(f.px(x), f.py(y));
                });
            } else {
                walk(p, [&](double x, double y) { t.point(f.px(x), f.py(y)); });
            }
            t.flush();
        };
        if (rasterised(p) && cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE) {
            PixelRaster raster(f, p.thickness * (p.style == PlotStyle::ThickLine ? 3.0 : 1.0));
            trace(raster);
            raster.paint(cr);
        } else {
            CairoPath path(cr);
            trace(path);
            cairo_stroke(cr);
        }
    }
    PointStyle ps = p.points;
    if (ps == PointStyle::None && p.style != PlotStyle::ThinLine && p.style != PlotStyle::ThickLine)
        ps = PointStyle::Dot;
    if (ps == PointStyle::None || p.kind != PlotKind::Series) return;
    // One marker per pixel at most: a dense plot stays one pass.
    long last = LONG_MIN, k = 0;
    walk(p, [&](double x, double y) {
        if (k++ % p.pointFrequency) return;
        double px = f.px(x), py = f.py(y);
        if (!std::isfinite(px + py) || px < f.left - 8 || px > f.right + 8 || py < f.top - 8 ||
            py > f.bottom + 8)
            return;
        long key = long(px) * 65536 + long(py);
        if (key == last) return;
        last = key;
        marker(cr, ps, px, py);
    });
}

}  // namespace

// How far from its point a caption reads as its own without a line to it.
constexpr double kCaptionReach = 12;

void render_graph(const Graph& g, cairo_t* cr, int w, int h) {
    cairo_save(cr);
    set_color(cr, 0xD8D8D8);
    cairo_paint(cr);
    const GraphLayout layout = layout_graph(g, w, h);
    const GraphFrame& f = layout.frame;
    if (!f.valid()) {
        cairo_restore(cr);
        return;
    }
    const double pw = f.right - f.left, ph = f.bottom - f.top;
    set_color(cr, g.plotBg);
    cairo_rectangle(cr, f.left, f.top, pw, ph);
    cairo_fill(cr);

    // Grid at the major ticks; minor ticks as short marks on the frame.
    cairo_set_line_width(cr, 1);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    set_color(cr, g.grid);
    const double tick = 4;
    for (double t : layout.x.major) {
        const double x = std::floor(f.left + (t - f.x0) * f.sx) + 0.5;
        if (!g.ax.grid) continue;
        cairo_move_to(cr, x, f.top);
        cairo_line_to(cr, x, f.bottom);
    }
    for (double t : layout.y.major) {
        const double y = std::floor(f.bottom - (t - f.y0) * f.sy) + 0.5;
        if (!g.ay.grid) continue;
        cairo_move_to(cr, f.left, y);
        cairo_line_to(cr, f.right, y);
    }
    if (g.ax.grid)
        for (double t : layout.x.minor) {
            const double x = std::floor(f.left + (t - f.x0) * f.sx) + 0.5;
            cairo_move_to(cr, x, f.bottom);
            cairo_line_to(cr, x, f.bottom - tick);
            cairo_move_to(cr, x, f.top);
            cairo_line_to(cr, x, f.top + tick);
        }
    if (g.ay.grid)
        for (double t : layout.y.minor) {
            const double y = std::floor(f.bottom - (t - f.y0) * f.sy) + 0.5;
            cairo_move_to(cr, f.left, y);
            cairo_line_to(cr, f.left + tick, y);
            cairo_move_to(cr, f.right, y);
            cairo_line_to(cr, f.right - tick, y);
        }
    cairo_stroke(cr);
    set_color(cr, kBlack);
    for (const PlacedText& t : layout.x.labels) text(cr, t);
    for (const PlacedText& t : layout.y.labels) text(cr, t);
    text(cr, layout.xTitle);
    text(cr, layout.yTitle);

    // Plots, cursors and annotations, clipped to the plot area.
    cairo_save(cr);
    cairo_rectangle(cr, f.left, f.top, pw, ph);
    cairo_clip(cr);
    for (const Plot& p : g.plots)
        if (p.visible) draw_plot(cr, f, p);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_line_width(cr, 1);
    for (const Cursor& c : g.cursors) {
        double x = f.px(c.x), y = f.py(c.y);
        if (!c.visible || !std::isfinite(x + y)) continue;
        set_color(cr, c.color);
        cairo_move_to(cr, std::floor(x) + 0.5, f.top);
        cairo_line_to(cr, std::floor(x) + 0.5, f.bottom);
        cairo_move_to(cr, f.left, std::floor(y) + 0.5);
        cairo_line_to(cr, f.right, std::floor(y) + 0.5);
        cairo_stroke(cr);
    }
    for (std::size_t i = 0; i < g.annotations.size(); ++i) {
        const Annotation& a = g.annotations[i];
        const double x = f.px(a.x), y = f.py(a.y);
        if (!a.visible || !std::isfinite(x + y)) continue;
        set_color(cr, legible(a.color, g.plotBg));
        cairo_arc(cr, x, y, 2.5, 0, 2 * M_PI);
        cairo_fill(cr);
        if (i >= layout.annotations.size() || layout.annotations[i].text.empty()) continue;
        const PlacedText& t = layout.annotations[i];
        // A caption moved away from its point is tied to it by a thin line.
        const double nx = std::clamp(x, t.x, t.x + t.w), ny = std::clamp(y, t.y, t.y + t.h);
        if (std::hypot(nx - x, ny - y) > kCaptionReach) {
            cairo_set_line_width(cr, 1);
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, nx, ny);
            cairo_stroke(cr);
        }
        text(cr, t);
    }
    cairo_restore(cr);

    if (const PlacedText& box = layout.legend; box.w > 0) {
        // On its own ground: the grid and the cursors pass under it.
        set_color(cr, g.plotBg);
        cairo_rectangle(cr, box.x, box.y, box.w, box.h);
        cairo_fill_preserve(cr);
        set_color(cr, g.grid);
        cairo_stroke(cr);
        const double left = box.x + 3;
        double y = box.y + 2;
        for (const Plot& p : g.plots) {
            if (p.legend.empty()) continue;
            set_color(cr, p.color);
            cairo_rectangle(cr, left, y + 4, kLegendSwatch, 3);
            cairo_fill(cr);
            set_color(cr, legible(kWhite, g.plotBg));
            draw_text(cr, left + kLegendSwatch + kLegendGap, y, p.legend, 0, 0, false, false,
                      f.right - kLegendMargin - (left + kLegendSwatch + kLegendGap));
            y += kLegendLine;
        }
    }
    set_color(cr, kBlack);
    cairo_rectangle(cr, f.left - 0.5, f.top - 0.5, pw + 1, ph + 1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

constexpr Color kDimmedLed = 0xB4B4B4;

void render_plain_control(const Control& c, cairo_t* cr, int w, int h) {
    set_color(cr, 0xE0E0E0);
    cairo_paint(cr);
    set_color(cr, kGray);
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    cairo_stroke(cr);
    set_color(cr, c.dimmed ? kGray : c.textColor);
    // A NaN is no figure: the field stays blank.
    std::string face = c.value.is_text()              ? c.value.text()
                       : std::isnan(c.value.number()) ? std::string()
                                                      : number_text(c.value.number(), 10);
    if (c.kind == CtrlKind::Led) {
        // A dimmed LED judges nothing: it shows neither its on nor its off colour.
        set_color(cr, c.dimmed ? kDimmedLed : c.value.number() != 0 ? c.onColor : c.offColor);
        cairo_arc(cr, w / 2.0, h / 2.0, std::min(w, h) / 2.0 - 2, 0, 2 * M_PI);
        cairo_fill(cr);
        return;
    }
    if (c.kind == CtrlKind::Ring && c.index >= 0) face = c.items[std::size_t(c.index)].label;
    if (c.kind == CtrlKind::CommandButton || c.kind == CtrlKind::Decoration) face = c.label;
    text(cr, 4, h / 2.0, face, 0, 0.5, false, c.bold);
}

}  // namespace model

using namespace model;

struct Bitmap::Impl {
    cairo_surface_t* surface = nullptr;
    ~Impl() {
        if (surface) cairo_surface_destroy(surface);
    }
};

Bitmap::Bitmap() = default;
Bitmap::Bitmap(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Bitmap::~Bitmap() = default;
Bitmap::Bitmap(Bitmap&&) noexcept = default;
Bitmap& Bitmap::operator=(Bitmap&&) noexcept = default;
int Bitmap::width() const { return impl_ ? cairo_image_surface_get_width(impl_->surface) : 0; }
int Bitmap::height() const { return impl_ ? cairo_image_surface_get_height(impl_->surface) : 0; }

Color Bitmap::pixel(int x, int y) const {
    if (!impl_ || x < 0 || y < 0 || x >= width() || y >= height()) return -1;
    cairo_surface_flush(impl_->surface);
    const unsigned char* row =
        cairo_image_surface_get_data(impl_->surface) +
        std::size_t(y) * std::size_t(cairo_image_surface_get_stride(impl_->surface));
    std::uint32_t argb;
    std::memcpy(&argb, row + 4 * x, 4);
    return Color(argb & 0xFFFFFF);
}

std::size_t SetLineRasterPoints(std::size_t points) {
    return std::exchange(g_raster_points, points);
}

int RenderControl(int panel, int control, cairo_t* cr) {
    int st;
    Control* c = model::control(panel, control, st);
    if (!c) return st;
    if (c->graph)
        render_graph(*c->graph, cr, c->geom.width, c->geom.height);
    else
        render_plain_control(*c, cr, c->geom.width, c->geom.height);
    return kUiOk;
}

int GetCtrlDisplayBitmap(int panel, int control, bool includeLabel, Bitmap& out) {
    int st;
    Control* c = model::control(panel, control, st);
    if (!c) return st;
    const int label = includeLabel && !c->label.empty() ? 18 : 0;
    const int w = c->geom.width, h = c->geom.height;
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return kUiOutOfRange;
    auto impl = std::make_unique<Bitmap::Impl>();
    impl->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h + label);
    if (cairo_surface_status(impl->surface) != CAIRO_STATUS_SUCCESS) return kUiOutOfRange;
    cairo_t* cr = cairo_create(impl->surface);
    set_color(cr, 0xD8D8D8);
    cairo_paint(cr);
    if (label) {
        set_color(cr, kBlack);
        text(cr, w / 2.0, 2, c->label, 0.5, 0);
        cairo_translate(cr, 0, label);
    }
    RenderControl(panel, control, cr);
    cairo_destroy(cr);
    out = Bitmap(std::move(impl));
    return kUiOk;
}

int SaveBitmapToPNGFile(const Bitmap& bitmap, std::string_view path) {
    if (!bitmap.impl()) return kUiOutOfRange;
    cairo_surface_t* s = bitmap.impl()->surface;
    cairo_surface_flush(s);
    const std::string p(path);
    const bool ok = write_png_rgb24(
        p.c_str(), cairo_image_surface_get_data(s), cairo_image_surface_get_width(s),
        cairo_image_surface_get_height(s), cairo_image_surface_get_stride(s));
    return ok ? kUiOk : kUiFileError;
}

}  // namespace corvane::ui
