#include "qmx/detail/cpu_select.hpp"

#include "platform/cpu.hpp"

namespace qmx {

bool avx2_enabled = false;

bool avx2_supported() {
    namespace cpu = platform::cpu;
    constexpr std::uint32_t osxsave = 1u << 27, leaf7_avx2 = 1u << 5;
    constexpr std::uint64_t xmm_ymm_state = 0x6;
    if (!cpu::has_cpuid() || cpu::cpuid(0).eax < 7) return false;
    if (!(cpu::cpuid(1).ecx & osxsave)) return false;
    if (!(cpu::cpuid(7, 0).ebx & leaf7_avx2)) return false;
    return (cpu::xgetbv(0) & xmm_ymm_state) == xmm_ymm_state;
}

bool force_avx2(bool allow) {
    const bool before = avx2_enabled;
    avx2_enabled = allow && avx2_supported();
    return before;
}

}  // namespace qmx
