// Plain loops, compiled with -O3 -march=native: what the compiler alone makes
// of each operation on this machine.
#pragma once

#include <cstdint>

#include "qmx/core.h"

namespace reference {
void add_f32(const float* a, const float* b, float* d, int n);
void sub_f64(const double* a, const double* b, double* d, int n);
void mul_f64(const double* a, const double* b, double* d, int n);
void add_inplace_f32(const float* s, float* sd, int n);
void mul_const_inplace_f64(double v, double* sd, int n);
void convert_f64_f32(const double* s, float* d, int n);
// offset and slope are float, while the ramp written to d is double.
void ramp_f64(double* d, int n, float offset, float slope);
void mul_c64(const qmx_complex64* a, const qmx_complex64* b, qmx_complex64* d, int n);
void magnitude_c32(const qmx_complex32* s, float* d, int n);
void square_f64(const double* s, double* d, int n);
void convert_f32_f64(const float* s, double* d, int n);
void copy_f64(const double* s, double* d, int n);
void fill_f64(double v, double* d, int n);
void add_c32(const qmx_complex32* a, const qmx_complex32* b, qmx_complex32* d, int n);
// The divisor comes first: d[i] = num[i] / den[i].
void div_c64(const qmx_complex64* den, const qmx_complex64* num, qmx_complex64* d, int n);
void from_polar_f32(const float* mag, const float* phase, float* re, float* im, int n);
double sum_f64(const double* s, int n);
float sum_f32(const float* s, int n);
double std_dev_f64(const double* s, int n);
// Needs n ≥ 1, since s[0] seeds both extremes. On ties, the indices of the first occurrences are
// reported.
void min_max_index_f64(const double* s, int n, double* mn, int* imn, double* mx, int* imx);
// Needs n ≥ 1; the result is always one of the inputs.
std::int16_t max_s16(const std::int16_t* s, int n);
// The total is widened to 64 bits, so no int count of 16-bit values can overflow it.
std::int64_t sum_s16(const std::int16_t* s, int n);
// Needs n ≥ 1 for the same seeding from s[0].
void min_max_f32(const float* s, int n, float* mn, float* mx);
}  // namespace reference
