#include "special.hpp"

#include <cstdint>

#include "qmx/core.h"

namespace {
// Codes the hook knows beyond those of core.h.
constexpr int32_t kStsOverflow = 12;
constexpr int32_t kStsUnderflow = 17;
// Handed to the hook; nothing reads it.
int32_t math_error_context = 0;
}  // namespace

namespace qmx {

// volatile keeps each operation at run time, where it raises its flag.
void qmx_math_error_hook(int32_t status, int32_t, const void*, const void*, void*, void*, void*) {
    volatile double a, b, r;
    switch (status) {
        case qmxStsDomain:
            a = 0.0;
            b = 0.0;
            r = a / b;
            break;
        case qmxStsSingularity:
            a = 1.0;
            b = 0.0;
            r = a / b;
            break;
        case kStsOverflow:
            a = 0x1.fffffffffffffp+1023;
            r = a * a;
            break;
        case kStsUnderflow:
            a = 0x1.0000000000001p-1022;
            r = a * a;
            break;
        default: return;
    }
    (void)r;
}

void* math_error_context_word() { return &math_error_context; }

}  // namespace qmx
