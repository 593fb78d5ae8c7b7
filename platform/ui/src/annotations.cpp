// Where a graph's annotation captions go: beside their points, wholly inside
// the plot area, clear of one another and, where the plot leaves room, of
// the plotted lines.
#include <algorithm>
#include <cmath>
#include <vector>

#include "model.hpp"
#include "plot_walk.hpp"
#include "text.hpp"

namespace corvane::ui::model {
namespace {

struct Box {
    double left, top, right, bottom;
};

bool overlaps(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

struct Segment {
    double x0, y0, x1, y1;
};

// Whether the segment passes through the box (Liang-Barsky clipping).
bool crosses(const Segment& s, const Box& b) {
    double t0 = 0, t1 = 1;
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {s.x0 - b.left, b.right - s.x0, s.y0 - b.top, b.bottom - s.y0};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

// The drawn lines in pixels, at most this many segments a plot: a caption
// needs to know where lines run, not every point of a long record.
constexpr std::size_t kSegmentsPerPlot = 4096;

std::vector<Segment> plotted_segments(const Graph& g, const GraphFrame& f) {
    std::vector<Segment> out;
    for (const Plot& p : g.plots) {
        if (!p.visible || p.y.n < 2) continue;
        if (p.kind == PlotKind::Series && p.style == PlotStyle::Scatter) continue;
        if (p.kind != PlotKind::Series && p.kind != PlotKind::Line) continue;
        const std::size_t stride = std::max<std::size_t>(1, p.y.n / kSegmentsPerPlot);
        std::size_t k = 0;
        double lx = NAN, ly = NAN;
        walk(p, [&](double x, double y) {
            const bool last = k + 1 == p.y.n;
            if (k++ % stride && !last) return;
            const double px = f.px(x), py = f.py(y);
            if (std::isfinite(lx + ly + px + py)) out.push_back({lx, ly, px, py});
            lx = px;
            ly = py;
        });
    }
    return out;
}

}  // namespace

std::vector<PlacedText> place_annotations(const Graph& g, const GraphFrame& f) {
    std::vector<PlacedText> out(g.annotations.size());
    if (!f.valid()) return out;
    const double inset = 2;
    const double areaW = f.right - f.left - 2 * inset, areaH = f.bottom - f.top - 2 * inset;
    if (areaW < 4 || areaH < 4) return out;
    std::vector<Segment> lines;
    bool linesFound = false;
    // Markers of every shown annotation, so that no caption covers another's point.
    std::vector<Box> marks;
    for (const Annotation& a : g.annotations) {
        const double x = f.px(a.x), y = f.py(a.y);
        if (a.visible && std::isfinite(x + y)) marks.push_back({x - 3, y - 3, x + 3, y + 3});
    }
    std::vector<Box> placed;
    for (std::size_t i = 0; i < g.annotations.size(); ++i) {
        const Annotation& a = g.annotations[i];
        const double px = f.px(a.x), py = f.py(a.y);
        if (!a.visible || a.caption.empty() || !std::isfinite(px + py)) continue;
        if (!linesFound) {
            lines = plotted_segments(g, f);
            linesFound = true;
        }
        const double limit = areaW;
        const TextSize s = measure_text(a.caption, false, limit);
        const double w = std::min(s.w, areaW), h = std::min(s.h, areaH);
        // Beside the point, then stepping away from it a line at a time; a
        // point at an edge or corner of the plot keeps its caption inside.
        Box best{};
        double bestScore = INFINITY;
        for (int step = 0; step < 8; ++step) {
            const double up = py - 3 - h - step * (h + 1), down = py + 3 + step * (h + 1);
            const double right = px + 5, left = px - 5 - w;
            const double tries[4][2] = {{right, up}, {left, up}, {right, down}, {left, down}};
            for (const auto& t : tries) {
                const double l = std::clamp(t[0], f.left + inset, f.right - inset - w);
                const double tp = std::clamp(t[1], f.top + inset, f.bottom - inset - h);
                const Box b{l, tp, l + w, tp + h};
                double score = 0;
                for (const Box& o : placed) score += overlaps(b, o) ? 1e6 : 0;
                for (const Box& m : marks) score += overlaps(b, m) ? 1e4 : 0;
                for (const Segment& sg : lines) score += crosses(sg, b) ? 1e2 : 0;
                score += std::hypot((l + w / 2) - px, (tp + h / 2) - py);
                if (score < bestScore) {
                    bestScore = score;
                    best = b;
                }
            }
        }
        placed.push_back(best);
        out[i] = {a.caption, best.left, best.top, w, h, false, s.w > w ? limit : 0};
    }
    return out;
}

}  // namespace corvane::ui::model
