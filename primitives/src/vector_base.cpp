// Zero, fill and copy helpers that every build and the FFT engine share.
#include <cstring>

#include "checks.hpp"
#include "qmx/internal.h"

using qmx::check_args;
using qmx::scaled_count;

namespace {
// Stores whole elements, 32 bytes at a time where possible; bit patterns
// (NaN payloads included) are copied, never converted.
template <class U>
void fill_pattern(U value, void* dst, int count) {
    constexpr int per_block = 32 / sizeof(U);
    U block[per_block];
    for (U& b : block) b = value;
    auto* d = static_cast<unsigned char*>(dst);
    int i = 0;
    for (; i + per_block <= count; i += per_block)
        std::memcpy(d + sizeof(U) * size_t(i), block, sizeof block);
    for (; i < count; ++i) std::memcpy(d + sizeof(U) * size_t(i), &value, sizeof value);
}
}  // namespace

extern "C" {

void* qmx_copy_bytes(const void* src, void* dst, int nbytes) {
    // Callers may pass the same buffer as source and destination.
    if (nbytes > 0 && src != dst) std::memmove(dst, src, static_cast<size_t>(nbytes));
    return dst;
}

void qmx_zero_memory(void* p, int nbytes) {
    if (nbytes > 0) std::memset(p, 0, static_cast<size_t>(nbytes));
}

void qmx_fill_4byte(uint32_t value, void* dst, int count) { fill_pattern(value, dst, count); }
void qmx_fill_8byte(uint64_t value, void* dst, int count) { fill_pattern(value, dst, count); }

namespace {
qmx_status zero_elements(void* p, int n, int size) {
    if (auto st = check_args({p}, n)) return st;
    const int nbytes = scaled_count(n, size);
    if (nbytes < 0) return qmxStsSizeErr;
    qmx_zero_memory(p, nbytes);
    return qmxStsNoErr;
}
}  // namespace

qmx_status qmx_zero_u8(uint8_t* p, int n) { return zero_elements(p, n, 1); }
qmx_status qmx_zero_f32(float* p, int n) { return zero_elements(p, n, 4); }
qmx_status qmx_zero_f64(double* p, int n) { return zero_elements(p, n, 8); }

qmx_status qmx_copy_8byte(const void* src, void* dst, int len) {
    if (auto st = check_args({src, dst}, len)) return st;
    const int nbytes = scaled_count(len, 8);
    if (nbytes < 0) return qmxStsSizeErr;
    qmx_copy_bytes(src, dst, nbytes);
    return qmxStsNoErr;
}

qmx_status qmx_div_const_f32(const float* src, float val, float* dst, int len) {
    if (auto st = check_args({src, dst}, len)) return st;
    if (val == 0.0f) return qmxStsDivByZeroErr;
    return qmx::l0::qmx_mul_const_f32(src, 1.0f / val, dst, len);
}

}  // extern "C"
