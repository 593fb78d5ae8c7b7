#include "qmx/detail/build.hpp"

#include <cstdint>

#include "qmx/memory.h"

namespace qmx::QMX_BUILD {

namespace {
// n elements of `size` bytes, or null when n < 1 or the byte count does not
// fit the allocator's 32-bit size (checked in 64 bits).
void* alloc_elements(int n, int size) {
    if (n < 1) return nullptr;
    const std::int64_t nbytes = std::int64_t{n} * size;
    if (nbytes > INT32_MAX) return nullptr;
    return qmx_aligned_alloc(static_cast<int>(nbytes));
}
}  // namespace

void* qmx_alloc_bytes(int n) { return alloc_elements(n, 1); }
float* qmx_alloc_f32(int n) { return static_cast<float*>(alloc_elements(n, sizeof(float))); }
double* qmx_alloc_f64(int n) { return static_cast<double*>(alloc_elements(n, sizeof(double))); }
qmx_complex32* qmx_alloc_c32(int n) {
    return static_cast<qmx_complex32*>(alloc_elements(n, sizeof(qmx_complex32)));
}
void qmx_free(void* p) { qmx_aligned_free(p); }

}  // namespace qmx::QMX_BUILD
