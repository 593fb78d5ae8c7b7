/*
 * Answers processor identification queries from the real processor or, after set_fake installs a
 * table, from that table for has_cpuid, cpuid and xgetbv. The AVX2 and AVX-512 tests are built
 * only on those three, so they follow the fake too. The MXCSR, x87 and time-stamp functions always
 * use the real processor.
 */
#include "platform/cpu.hpp"

#include <cpuid.h>
#include <immintrin.h>

namespace platform::cpu {

namespace {
const FakeCpu* fake_cpu = nullptr;

bool real_has_cpuid() {
    // Toggle the ID flag and see whether the change sticks.
    std::uint64_t before, after;
    // Saves the flags, loads them back with bit 21 flipped, reads them again, then restores the
    // saved value, so the ID flag is left as found.
    __asm__ volatile(
        "pushfq\n\t"
        "pop %0\n\t"
        "mov %0, %1\n\t"
        "xor $0x200000, %1\n\t"
        "push %1\n\t"
        "popfq\n\t"
        "pushfq\n\t"
        "pop %1\n\t"
        "push %0\n\t"
        "popfq"
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
    return ((before ^ after) & 0x200000) != 0;
}
}  // namespace

void set_fake(const FakeCpu* fake) { fake_cpu = fake; }

bool has_cpuid() { return fake_cpu ? fake_cpu->present : real_has_cpuid(); }

Regs cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    Regs r{0, 0, 0, 0};
    if (fake_cpu) {
        if (!fake_cpu->present) return r;
        // Linear search; the first entry with the same leaf and subleaf wins.
        for (int i = 0; i < fake_cpu->count; ++i)
            if (fake_cpu->leaves[i].leaf == leaf && fake_cpu->leaves[i].subleaf == subleaf)
                return fake_cpu->leaves[i].regs;
        return r;
    }
    if (!real_has_cpuid()) return r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

std::uint64_t xgetbv(std::uint32_t index) {
    constexpr std::uint32_t osxsave = 1u << 27;
    if (fake_cpu) return fake_cpu->xcr0;
    // XGETBV runs only when leaf 1 reports OSXSAVE; the fake returns xcr0 for every index.
    if (!(cpuid(1).ecx & osxsave)) return 0;
    std::uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
    return (std::uint64_t{hi} << 32) | lo;
}

bool has_avx2() {
    constexpr std::uint32_t osxsave = 1u << 27, leaf7_avx2 = 1u << 5;
    constexpr std::uint64_t xmm_ymm_state = 0x6;
    // Leaf 0 EAX is the highest leaf; below 7, leaf 7 is never asked.
    if (!has_cpuid() || cpuid(0).eax < 7) return false;
    if (!(cpuid(1).ecx & osxsave)) return false;
    if (!(cpuid(7, 0).ebx & leaf7_avx2)) return false;
    // 0x6 is XCR0 bits 1 and 2, and both must be set, so an XCR0 of 0x2 fails.
    return (xgetbv(0) & xmm_ymm_state) == xmm_ymm_state;
}

bool has_avx512f() {
    constexpr std::uint32_t osxsave = 1u << 27, popcnt = 1u << 23, leaf7_avx512f = 1u << 16;
    constexpr std::uint64_t zmm_states = 0xE6;  // XMM, YMM, opmask, ZMM halves
    if (!has_cpuid() || cpuid(0).eax < 7) return false;
    const Regs leaf1 = cpuid(1);
    if (!(leaf1.ecx & osxsave) || !(leaf1.ecx & popcnt)) return false;
    if (!(cpuid(7, 0).ebx & leaf7_avx512f)) return false;
    return (xgetbv(0) & zmm_states) == zmm_states;
}

std::uint32_t read_mxcsr() { return _mm_getcsr(); }
void write_mxcsr(std::uint32_t value) { _mm_setcsr(value); }

std::uint32_t mxcsr_mask() {
    // FXSAVE writes a 16-byte aligned 512-byte image. Bytes 28..31 are read little-endian, so FF
    // FF 00 00 gives 0xFFFF.
    alignas(16) unsigned char image[512] = {};
    __asm__ volatile("fxsave %0" : "=m"(image));
    std::uint32_t mask =
        image[28] | image[29] << 8 | image[30] << 16 | std::uint32_t(image[31]) << 24;
    return mask ? mask : 0xFFBF;
}

std::uint16_t read_x87_control() {
    std::uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void write_x87_control(std::uint16_t value) { __asm__ volatile("fldcw %0" : : "m"(value)); }

std::uint16_t read_x87_status() {
    std::uint16_t sw;
    __asm__ volatile("fnstsw %0" : "=m"(sw));
    return sw;
}

void clear_x87_exceptions() { __asm__ volatile("fnclex"); }

std::uint64_t read_tsc() { return __rdtsc(); }

}  // namespace platform::cpu
