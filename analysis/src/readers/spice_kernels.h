// The SPICE reader's kernels: whole rows of single-precision little-endian
// values unpacked four or more at a time, and the time points resampled onto
// the uniform grid; each built for every build of the dispatch, with the same
// bits.
#pragma once

#include <cstdint>
#include <span>

namespace velk::io::spice {

// Where the four-row unpacking puts its rows, the last time so far, and
// whether every check has passed so far.
struct RowsOut {
    float *time, *first, *second;
    float last;
    bool ok;
};

// Whole single-precision little-endian rows of `variables` values (three or
// more) out of the `rows` at `payload`, four at a time; the rows taken.
uint64_t FourRows(const uint8_t* payload, uint64_t rows, uint64_t variables, RowsOut& out);
// The same for rows of a time and one signal (`second` unused).
uint64_t PairRows(const uint8_t* payload, uint64_t rows, RowsOut& out);

// Uniform samples x_i = t[0] + i dt of v[0] and v[1] (which may be null)
// into out[0] and out[1], linearly interpolated; T is float or double.
template <class T>
void Resample(std::span<const T> t, const T* const v[2], double dt, float* const out[2],
              uint64_t n);

}  // namespace velk::io::spice
