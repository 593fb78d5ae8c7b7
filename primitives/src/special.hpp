// Internal pieces shared by the level builds of the special functions.
#pragma once

#include <cstdint>

namespace qmx {

// Raises the floating-point flag matching a special element's status:
// qmxStsDomain invalid, qmxStsSingularity divide-by-zero, 12 overflow,
// 17 underflow; other codes nothing. Only `status` is used.
void qmx_math_error_hook(int32_t status, int32_t index, const void* src, const void* src_again,
                         void* dst, void* dst_again, void* context);

// The library-global word passed to the hook as its context.
void* math_error_context_word();

}  // namespace qmx
