#include "raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The columns of one segment: caps [first, body), body [body, tail), caps
// [tail, end). A cap column lights the fixed span [k0, k1) of its end; a
// body column the band whose edges, in 32.32 fixed point, start at `from`
// and `to` and move by `delta` per column. Along the major axis a pixel is
// `step` bytes, across it `pitch`; `minor` pixels across.
struct Columns {
    unsigned char* data;
    long step, pitch, minor;
    long first, body, tail, end;
    long headK0, headK1, tailK0, tailK1;
    std::int64_t from, to, delta;
};

// Every column writes `run` bytes from its span's first pixel, the ones
// past its last rewritten unchanged: no branch depends on the data, and
// writes past the image land in the guard rows (or a row's padding). `run`
// bounds every span's length, so each lit pixel is among them.
template <int Run>
void fill_fixed(Columns c, long run = Run) {
    const long count = Run > 0 ? Run : run;
    const auto put = [&](long i, long k0, long k1) {
        unsigned char* q = c.data + i * c.step + k0 * c.pitch;
        for (long j = 0; j < count; ++j)
            q[j * c.pitch] |= static_cast<unsigned char>(-static_cast<int>(k0 + j < k1));
    };
    const auto body = [&] {
        for (long i = c.body; i < c.tail; ++i, c.from += c.delta, c.to += c.delta)
            put(i, std::clamp(fixed_ceil(c.from), 0L, c.minor),
                std::min(fixed_ceil(c.to), c.minor));
    };
    if (c.body - c.first <= 1 && c.end - c.tail <= 1) {
        // Thin lines: at most one cap column each end, written emptied when
        // there is none (column `first` or `tail` is at most one past the
        // image's last).
        put(c.first, c.headK0, c.body > c.first ? c.headK1 : c.headK0);
        body();
        put(c.tail, c.tailK0, c.end > c.tail ? c.tailK1 : c.tailK0);
        return;
    }
    for (long i = c.first; i < c.body; ++i) put(i, c.headK0, c.headK1);
    body();
    for (long i = c.tail; i < c.end; ++i) put(i, c.tailK0, c.tailK1);
}

// Spans longer than the guard rows (wide lines): each column's pixels.
void fill_spans(Columns c) {
    unsigned char* base = c.data + c.first * c.step;
    for (long i = c.first; i < c.end; ++i, base += c.step) {
        long k0 = std::max(0L, fixed_ceil(c.from)), k1 = std::min(c.minor, fixed_ceil(c.to));
        if (i < c.body) {
            k0 = c.headK0, k1 = c.headK1;
        } else {
            if (i >= c.tail) k0 = c.tailK0, k1 = c.tailK1;
            c.from += c.delta;
            c.to += c.delta;
        }
        unsigned char* q = base + k0 * c.pitch;
        for (long k = k0; k < k1; ++k, q += c.pitch) *q = 0xFF;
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

    Columns c{};
    c.data = data_;
    c.step = steep ? stride_ : 1;
    c.pitch = steep ? 1 : stride_;
    c.minor = minor;
    // Columns whose centre i + 0.5 lies before x: up to ceil(x - 0.5), which
    // is exact for x >= 0.5 (within the image) and at most 0 below it.
    c.first = ceil_of(lo - 0.5);
    c.body = std::max(c.first, ceil_of(std::min(ax, hi) - 0.5));
    c.tail = std::max(c.body, ceil_of(std::min(bx, hi) - 0.5));
    c.end = std::max(c.tail, ceil_of(hi - 0.5));
    // The caps' columns hold the end's value: centres k + 0.5 inside
    // [m - across, m + across), kept in the image.
    const auto cap = [&](double m, long& k0, long& k1) {
        const double from = std::max(m - across - 0.5, -1.0);
        const double to = std::min(m + across - 0.5, double(minor));
        k0 = k1 = 0;
        if (!(from < to)) return;
        k0 = std::max(ceil_of(from), 0L);
        k1 = std::max(ceil_of(to), k0);
    };
    cap(ay, c.headK0, c.headK1);
    cap(by, c.tailK0, c.tailK1);
    long widest = std::max(c.headK1 - c.headK0, c.tailK1 - c.tailK0);
    if (c.body < c.tail) {
        // Positions are within the far box (1e5 pixels), well inside 31
        // integer bits; truncation errs by 2^-32 of a pixel.
        const double m = ay + (double(c.body) + 0.5 - ax) * slope;
        c.from = std::int64_t((m - across - 0.5) * kOne);
        c.to = std::int64_t((m + across - 0.5) * kOne);
        c.delta = std::int64_t(slope * kOne);
        // At most this many pixels per column: ceil(a + d) <= ceil(a) + ceil(d).
        widest = std::max(widest, fixed_ceil(c.to - c.from));
    }
    switch (widest) {
        case 0: return;
        case 1: return fill_fixed<1>(c);
        case 2: return fill_fixed<2>(c);
        case 3: return fill_fixed<3>(c);
        default:
            if (widest <= kGuardRows) return fill_fixed<0>(c, widest);
            return fill_spans(c);
    }
}

}  // namespace corvane::ui::model
