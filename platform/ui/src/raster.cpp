#include "raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace corvane::ui::model {
namespace {

constexpr double kOne = 4294967296.0;
constexpr std::int64_t kFrac = (std::int64_t(1) << 32) - 1;

long fixed_ceil(std::int64_t v) { return long((v + kFrac) >> 32); }

// std::ceil for values well inside the range of long, without a call.
long ceil_of(double v) {
    const long t = long(v);
    return t + (double(t) < v);
}

// Where the band's edges are, in 32.32 fixed point, at the first of `n`
// columns; they move by `delta` per column. Along the major axis a pixel is
// `step` bytes, across it `pitch`; `minor` pixels across.
struct Body {
    unsigned char* base;
    long step, pitch, minor, n;
    std::int64_t from, to, delta;
};

// Every column writes `run` bytes from the band's first pixel, the ones
// past its last rewritten unchanged: no branch depends on the data, and the
// writes past the image land in the guard rows. `run` bounds the band's
// pixels per column, so every lit pixel is among them.
template <int Run>
void body_fixed(Body b, long run = Run) {
    for (long c = 0; c < b.n; ++c, b.from += b.delta, b.to += b.delta, b.base += b.step) {
        const long k0 = std::clamp(fixed_ceil(b.from), 0L, b.minor);
        const long k1 = std::min(fixed_ceil(b.to), b.minor);
        unsigned char* q = b.base + k0 * b.pitch;
        const long count = Run > 0 ? Run : run;
        for (long j = 0; j < count; ++j)
            q[j * b.pitch] |= static_cast<unsigned char>(-static_cast<int>(k0 + j < k1));
    }
}

// Bands wider than the guard rows: each column's pixels, clipped.
void body_clipped(Body b) {
    for (long c = 0; c < b.n; ++c, b.from += b.delta, b.to += b.delta, b.base += b.step) {
        const long k0 = std::max(0L, fixed_ceil(b.from));
        const long k1 = std::min(b.minor, fixed_ceil(b.to));
        unsigned char* q = b.base + k0 * b.pitch;
        for (long k = k0; k < k1; ++k, q += b.pitch) *q = 0xFF;
    }
}

}  // namespace

SegmentRaster::SegmentRaster(unsigned char* data, long stride, long w, long h, double width)
    : half_(width / 2), data_(data), stride_(stride), w_(w), h_(h) {}

// The band of the segment, half the width either side, with the round caps
// (and so joins) reaching half the width past each end: for each pixel
// column (row, when steep) whose centre it spans, the pixels whose centres
// lie within the band across.
void SegmentRaster::segment(double ax, double ay, double bx, double by) {
    const bool steep = std::abs(by - ay) > std::abs(bx - ax);
    if (steep) {
        std::swap(ax, ay);
        std::swap(bx, by);
    }
    if (ax > bx) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    const long major = steep ? h_ : w_, minor = steep ? w_ : h_;
    const double run = bx - ax, slope = run > 0 ? (by - ay) / run : 0.0;
    const double across = half_ * std::sqrt(1 + slope * slope);
    const double lo = std::max(ax - half_, 0.0), hi = std::min(bx + half_, double(major));
    if (!(lo < hi) || std::max(ay, by) + across < 0 || std::min(ay, by) - across > minor) return;
    const long step = steep ? stride_ : 1, pitch = steep ? 1 : stride_;

    // The caps: columns before the start and after the end hold the end's
    // value, so one span serves them all.
    const auto caps = [&](long i, long end, double m) {
        // Centres k + 0.5 inside [m - across, m + across), kept in the image.
        const double from = std::max(m - across - 0.5, -1.0);
        const double to = std::min(m + across - 0.5, double(minor));
        if (!(from < to)) return;
        long k0 = long(from), k1 = long(to);
        k0 += double(k0) < from;  // ceilings of values at or above -1
        k1 += double(k1) < to;
        k0 = std::max(k0, 0L);
        if (k0 >= k1) return;
        for (; i < end; ++i) {
            unsigned char* p = data_ + i * step + k0 * pitch;
            if (pitch == 1) {
                std::memset(p, 0xFF, std::size_t(k1 - k0));
            } else {
                for (long k = k0; k < k1; ++k, p += pitch) *p = 0xFF;
            }
        }
    };
    long i = ceil_of(lo - 0.5);
    long end = i;
    while (double(end) + 0.5 < std::min(ax, hi)) ++end;
    caps(i, end, ay);
    i = end;
    // The body: the band's edges move by the slope per column, and a ceiling
    // is an add and a shift. Positions are within the far box (1e5 pixels),
    // well inside 31 integer bits.
    const long last = ceil_of(std::min(bx, hi) - 0.5);  // first column past the body
    if (i < last) {
        const double m = ay + (double(i) + 0.5 - ax) * slope;
        // Truncation errs by 2^-32 of a pixel.
        Body b{data_ + i * step,
               step,
               pitch,
               minor,
               last - i,
               std::int64_t((m - across - 0.5) * kOne),
               std::int64_t((m + across - 0.5) * kOne),
               std::int64_t(slope * kOne)};
        // At most this many pixels per column: ceil(a + d) <= ceil(a) + ceil(d).
        const long width = fixed_ceil(b.to - b.from);
        switch (width) {
            case 0: break;
            case 1: body_fixed<1>(b); break;
            case 2: body_fixed<2>(b); break;
            case 3: body_fixed<3>(b); break;
            case 4: body_fixed<4>(b); break;
            default:
                if (width <= kGuardRows)
                    body_fixed<0>(b, width);
                else
                    body_clipped(b);
        }
        i = last;
    }
    end = i;
    while (double(end) + 0.5 < hi) ++end;
    caps(i, end, by);
}

}  // namespace corvane::ui::model
