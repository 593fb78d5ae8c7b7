/*
 * Holds the AVX2 switch that level-4 kernels read; force_avx2 sets it only on processors
 * supporting AVX2.
 */
#include "qmx/detail/cpu_select.hpp"

#include "platform/cpu.hpp"

namespace qmx {

bool avx2_enabled = false;

bool avx2_supported() { return platform::cpu::has_avx2(); }

bool force_avx2(bool allow) {
    const bool before = avx2_enabled;
    avx2_enabled = allow && avx2_supported();
    return before;
}

}  // namespace qmx
