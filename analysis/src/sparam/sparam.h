// Internals of the S-parameter family shared by the reader and the embedding.
#pragma once

#include <complex>
#include <cstdint>

#include "velk/velk.h"

namespace velk::sparam {

// One 4 x 4 matrix as the record's table stores it, entries row-major.
struct Matrix {
    qmx_complex32 s[16];
};
static_assert(sizeof(Matrix) == sizeof(VelkSMatrix));

// The process-wide record the reader fills and hands out.
VelkSparamData& Record();

VelkStatus ReadS4P(const char* path, VelkSparamData** sparam);

// The file the record was read from, when sp is the library's record and a
// read succeeded; otherwise null.
const char* ChannelPath(const VelkSparamData* sp);

// Frequencies a file may hold: a read stops with a refusal past this many.
constexpr uint32_t kMaxFrequencies = 100000;

// Bytes of the reader's buffer for a file of `file_bytes`: a chunk of a
// megabyte, or the whole file when it is smaller.
uint64_t ReadBufferBytes(uint64_t file_bytes);

// The channel path `entry` (4 x row + column) at bins k x df, k < bins.
void EvaluatePath(const VelkSparamData& sp, int entry, double df, uint64_t bins,
                  std::complex<double>* out);

// Two integers p, q with p / q = a / b as nearly as 31-bit integers allow;
// factors of 10 common to both are removed.
void RationalRateRatio(float a, float b, int* p, int* q);

}  // namespace velk::sparam
