// Straight-line fits and the dual-Dirac fit of the jitter sources.
#pragma once

#include <cstdint>

#include "frame/frame.h"

namespace velk {

struct LineFit {
    double slope;
    double intercept;
    double quality;  // adjusted for n, the array length
    double r2;
};

// The quality of a line through d points of an array of n.
double AdjustedQuality(double r2, uint64_t n, uint64_t d);

// Least-squares line through points start..end, computed in two passes
// around the means. False for fewer than 2 points or x without spread.
bool FitLine(const double* x, const double* y, uint64_t n, uint64_t start, uint64_t end,
             LineFit& fit);

// The dual-Dirac fit as the jitter step calls it (no quality output).
VelkStatus FitDualDirac(const double* values, uint32_t count, uint32_t trim,
                        const VelkGenCompParams& p, double* rj, VelkCompData* results, double* dj,
                        double* tj);

}  // namespace velk
