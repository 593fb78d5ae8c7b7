// Round-capped line segments of one width rasterised into a byte mask, for
// long lines of scattered points (an eye's traces).
#pragma once

namespace corvane::ui::model {

// Plots are drawn without antialiasing, so a pixel belongs to a stroke when
// its centre lies inside it; this applies that rule segment by segment. The
// band's edges are stepped in 32.32 fixed point, so the cost of a segment is
// the pixel columns (rows, when steep) it crosses.
class SegmentRaster {
  public:
    // Spare rows the caller leaves below the image: the inner loop writes a
    // fixed number of bytes per column, the unlit ones unchanged, and may
    // reach that far past the last row.
    static constexpr long kGuardRows = 8;

    // `data`: h rows of w bytes, `stride` apart, then kGuardRows more rows.
    SegmentRaster(unsigned char* data, long stride, long w, long h, double width);

    // Lights the pixels whose centres lie within width/2 of the segment a-b
    // (image coordinates: pixel k spans k..k+1).
    void segment(double ax, double ay, double bx, double by);

  private:
    double half_;
    unsigned char* data_;
    long stride_, w_, h_;
};

}  // namespace corvane::ui::model
