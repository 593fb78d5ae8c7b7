// The minimum-deviation search's window and the predicted road's passes
// over it (min_deviation_bands.cpp), shared by the bisection
// (min_deviation.cpp).
#pragma once

#include "internal.hpp"

namespace brellix::min_dev {

struct Blocks;

// What the bisection needs of D(m) at one slope m: its sign.
struct Window {
    const double* x;
    const double* n;
    double* work;
    size_t count;
    const int64_t* counts;  // n as integers, or null: no sign is decided early
    int64_t weight;         // their sum
    double reach;           // every |x| and |n| at most
    uint32_t* band = nullptr;  // with the counts: room for count indices
    const Blocks* blocks = nullptr;  // with the band: bounds per block
};

// A bracket and its guarded widening: residuals beyond the latter are sure.
struct Limits {
    double low, high, sure_low, sure_high;
};

// A pass: the residuals below and above the bracket, the summed counts of
// the sure ones, and the indices of the band between the sure ones.
struct Band {
    size_t below = 0, above = 0, gathered = 0;
    int64_t sure_below = 0, sure_above = 0;
};

// Bounds of the residuals per block of crossings, taken once at the
// window's nominal slope s: r = x - m n is (x - s n) - (m - s) n, so a
// block's residuals at m lie within its bounds at s moved by -(m - s) n over
// the block's n. Far from the slope the residuals fall in the order of n, and
// whole blocks at the window's ends lie beyond the sure limits: the pass
// counts them from their sums and reads only the blocks between.
constexpr size_t kBlock = 64;

struct Blocks {
    double s = 0.0;
    size_t count = 0;                    // blocks
    Buf<double> low, high, nLow, nHigh;  // per block: x - s n and n, least and most
    Buf<int64_t> weight;                 // per block: the summed counts
    bool take(const Window& w, double nominal);
};

// The residuals' band pass over the window at slope m: the blocks at either
// end that lie beyond the sure limits counted from their sums, the rest read
// in the widest lanes the processor has (as far as the test hook allows).
Band band_pass(const Window& w, double m, const Limits& l);

}  // namespace brellix::min_dev
