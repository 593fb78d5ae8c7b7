// The renderer's segment raster against the plain per-column rule it
// replaced, byte for byte, guard rows and row padding included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "raster.hpp"

namespace {

using corvane::ui::model::SegmentRaster;

// Every column (row, when steep) computed afresh: the caps' columns from
// the end's value, the body's band edges stepped in 32.32 fixed point, each
// pixel clipped to the image.
void reference_segment(unsigned char* data, long stride, long w, long h, double half, double ax,
                       double ay, double bx, double by) {
    // A segment is steep when it rises more than it runs; then x and y are swapped. The loops
    // below then always walk the longer axis, with a slope between -1 and 1. A 45-degree segment
    // counts as not steep.
    const bool steep = std::abs(by - ay) > std::abs(bx - ax);
    if (steep) {
        std::swap(ax, ay);
        std::swap(bx, by);
    }
    // The ends are ordered so that ax <= bx and the walk runs towards larger indices.
    if (ax > bx) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    const long major = steep ? h : w, minor = steep ? w : h;
    // The run can be zero only when both ends coincide; that point gets slope 0, and only its caps
    // draw.
    const double run = bx - ax, slope = run > 0 ? (by - ay) / run : 0.0;
    // across is the half-width measured along the minor axis. For example, slope 1 with half 1
    // gives about 1.414.
    const double across = half * std::sqrt(1 + slope * slope);
    // The caps reach half a width past each end along the major axis, clipped to the image.
    const double lo = std::max(ax - half, 0.0), hi = std::min(bx + half, double(major));
    // The function returns early when no major index lies inside the image or the band lies wholly
    // above or below it.
    if (!(lo < hi) || std::max(ay, by) + across < 0 || std::min(ay, by) - across > minor) return;
    // The two factors map a (major, minor) pair to a byte. When steep, the major index walks rows
    // by stride and the minor index walks bytes.
    const long step = steep ? stride : 1, pitch = steep ? 1 : stride;
    // Pixel k is lit when its centre k+0.5 lies in [m-across, m+across). For example, m 7.4 with
    // across 0.5 gives from 6.4 and to 7.4, so only pixel 7 is lit.
    const auto column = [&](long i, double m) {
        const double from = std::max(m - across - 0.5, -1.0);
        const double to = std::min(m + across - 0.5, double(minor));
        if (!(from < to)) return;
        const long k0 = std::max(0L, long(std::ceil(from))), k1 = long(std::ceil(to));
        for (long k = k0; k < k1; ++k) data[i * step + k * pitch] = 0xFF;
    };
    // i starts at the first index whose centre is at or past lo.
    long i = long(std::ceil(lo - 0.5));
    // Cap columns before the first end all use that end's minor value, ay.
    for (; double(i) + 0.5 < std::min(ax, hi); ++i) column(i, ay);
    // Body columns run up to the first centre at or past min(bx, hi). Columns from there on are
    // end-cap columns using by.
    const long last = long(std::ceil(std::min(bx, hi) - 0.5));
    if (i < last) {
        constexpr double kOne = 4294967296.0;
        // m is the band's centre line at the centre of the first body column.
        const double m = ay + (double(i) + 0.5 - ax) * slope;
        // The band edges are held in 32.32 fixed point, kOne being 2^32, and advance by delta per
        // column.
        std::int64_t from = std::int64_t((m - across - 0.5) * kOne);
        std::int64_t to = std::int64_t((m + across - 0.5) * kOne);
        const std::int64_t delta = std::int64_t(slope * kOne);
        // ceiling turns a 32.32 value into the smallest whole number not below it.
        const auto ceiling = [](std::int64_t v) { return long((v + ((1LL << 32) - 1)) >> 32); };
        for (; i < last; ++i, from += delta, to += delta) {
            // Body pixels are clipped on both sides to [0, minor).
            const long k0 = std::max(0L, ceiling(from)), k1 = std::min(minor, ceiling(to));
            for (long k = k0; k < k1; ++k) data[i * step + k * pitch] = 0xFF;
        }
    }
    for (; double(i) + 0.5 < hi; ++i) column(i, by);
}

// A width of 37 lets rowBytes kW lay the rows back to back, with no padding.
constexpr long kW = 37, kH = 23;

// Masks holds two equal buffers, one drawn by SegmentRaster and one by the reference, plus the
// guard rows below the image.
struct Masks {
    std::vector<unsigned char> fast, plain;
    long stride;
    // Rows padded, or back to back (the guard rows alone catch what spills).
    explicit Masks(long rowBytes = 40)
        : fast(std::size_t((kH + SegmentRaster::kGuardRows) * rowBytes)),
          plain(fast.size()),
          stride(rowBytes) {}
    // SegmentRaster takes the full width, and the reference takes half of it.
    void draw(double width, double ax, double ay, double bx, double by) {
        SegmentRaster(fast.data(), stride, kW, kH, width).segment(ax, ay, bx, by);
        reference_segment(plain.data(), stride, kW, kH, width / 2, ax, ay, bx, by);
    }
    long lit() const { return long(std::count(plain.begin(), plain.end(), 0xFF)); }
};

struct Case {
    const char* name;
    double ax, ay, bx, by;
};

TEST(SegmentRaster, MatchesThePlainRuleOnEachKindOfSegment) {
    const Case cases[] = {
        {"vertical", 10.3, 2.2, 10.3, 19.7},
        {"vertical on a pixel edge", 12.0, 3.0, 12.0, 15.0},
        {"horizontal", 1.6, 7.4, 33.2, 7.4},
        {"horizontal through centres", 2.5, 9.5, 30.5, 9.5},
        {"steep", 4.1, 1.3, 9.8, 21.6},
        {"steep, going up", 20.7, 22.1, 15.2, 0.4},
        {"shallow", 0.7, 3.3, 35.9, 12.8},
        {"shallow, right to left", 35.9, 20.1, 1.2, 4.6},
        {"diagonal", 3.5, 3.5, 19.5, 19.5},
        {"zero length", 17.25, 11.75, 17.25, 11.75},
        {"zero length on a centre", 5.5, 5.5, 5.5, 5.5},
        {"one column", 8.2, 4.1, 8.7, 4.6},
        {"clipped left and right", -12.0, 4.0, 50.0, 18.0},
        {"clipped top and bottom", 14.0, -30.0, 22.0, 60.0},
        {"leaving through a corner", 30.0, 18.0, 45.0, 33.0},
        {"entirely above", 2.0, -9.0, 30.0, -4.0},
        {"entirely right", 40.0, 2.0, 60.0, 20.0},
        {"grazing the bottom edge", 1.0, 23.4, 30.0, 23.6},
        {"caps past both ends", 0.2, 0.1, 36.8, 22.9},
        {"along the last row to the right edge", 30.0, 22.6, 37.0, 22.6},
        {"down the last column to the bottom edge", 36.6, 10.0, 36.6, 23.0},
        {"far outside, crossing", -1e5, -2e4, 1e5, 2e4},
    };
    // Both row layouts and every width run each case on a fresh mask, so a failure names exactly
    // one combination.
    for (long rowBytes : {kW, 40L})
        for (double width : {0.0, 1.0, 2.0, 3.0, 6.0, 20.0})
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", width " << width << ", row " << rowBytes);
                Masks m(rowBytes);
                m.draw(width, c.ax, c.ay, c.bx, c.by);
                EXPECT_EQ(m.fast, m.plain);
            }
    // Drawing all cases at width 1 on one mask must light over 200 pixels.
    Masks m;  // the table draws something: the comparison is not of empty masks
    for (const Case& c : cases) m.draw(1.0, c.ax, c.ay, c.bx, c.by);
    EXPECT_GT(m.lit(), 200);
    EXPECT_EQ(m.fast, m.plain);
}

// Lines of short segments, as the traces of an eye, each on a fresh mask.
TEST(SegmentRaster, MatchesThePlainRuleOnRandomPolylines) {
    // The fixed seed makes every run draw the same polylines.
    std::mt19937_64 rng(7);
    // Points may start up to 6 pixels outside the image, and each step moves at most 4 pixels per
    // axis.
    std::uniform_real_distribution<double> x(-6, kW + 6), y(-6, kH + 6), d(-4, 4);
    for (double width : {1.0, 3.0, 9.0}) {
        SCOPED_TRACE(width);
        long drawn = 0, differ = 0;
        for (int line = 0; line < 400; ++line) {
            // Every other line on a quarter-pixel grid: ends on centres and edges.
            const auto grid = [&](double v) { return line % 2 ? std::round(v * 4) / 4 : v; };
            Masks m;
            double px = grid(x(rng)), py = grid(y(rng));
            for (int k = 0; k < 20; ++k) {
                const double qx = grid(px + d(rng)), qy = grid(py + d(rng));
                m.draw(width, px, py, qx, qy);
                px = qx, py = qy;
            }
            // drawn counts the polylines that lit anything, and differ counts those whose masks
            // disagree.
            drawn += m.lit() > 0;
            differ += m.fast != m.plain;
        }
        EXPECT_GT(drawn, 300);
        EXPECT_EQ(differ, 0);
    }
}

}  // namespace
