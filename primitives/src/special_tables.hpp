// Tables and fitted coefficients of the logarithms and the inverse error
// function; defined in generated/special_tables.cpp (tools/coeffgen).
#pragma once

namespace qmx {

// An unevaluated sum hi + lo with |lo| <= ulp(hi)/2.
struct DoubleDouble {
    double hi;
    double lo;
};

extern const double qmx_log10_reduction_table[65][3];
extern const double qmx_erfinv_recip_table[512];
extern const DoubleDouble qmx_erfinv_log_table[256];
extern const DoubleDouble qmx_erfinv_sqrt_table[512];

}  // namespace qmx
