// The straight-line fit the phase jitter and the distribution fits use.
#include <cmath>
#include <limits>

#include "jitter/fit.h"

namespace velk {

bool FitLine(const double* x, const double* y, uint64_t n, uint64_t start, uint64_t end,
             LineFit& fit) {
    if (end < start || end >= n) return false;
    const uint64_t d = end - start + 1;
    if (d < 2) return false;
    double sx = 0.0, sy = 0.0;
    for (uint64_t i = start; i <= end; ++i) {
        sx += x[i];
        sy += y[i];
    }
    const double mx = sx / double(d), my = sy / double(d);
    // Centred sums: the same Sxx, Sxy, Syy without the cancellation of
    // sum(x^2) - d mx^2 on large abscissae such as edge times.
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    for (uint64_t i = start; i <= end; ++i) {
        const double dx = x[i] - mx, dy = y[i] - my;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    if (!(sxx > 0.0) || !std::isfinite(sxx)) return false;
    fit.slope = sxy / sxx;
    fit.intercept = my - fit.slope * mx;
    fit.r2 = syy == 0.0 ? 1.0 : sxy * sxy / (syy * sxx);
    fit.quality = AdjustedQuality(fit.r2, n, d);
    return true;
}

double AdjustedQuality(double r2, uint64_t n, uint64_t d) {
    const double df = double(n) - double(d) - 1.0;
    if (df == 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (r2 == 1.0) return 1.0;
    return 1.0 - (1.0 - r2) * (double(n) - 1.0) / df;
}

}  // namespace velk
