// Our own thin layer over the x86-64 processor: identification (CPUID,
// XGETBV), the floating-point control and status words (x87, MXCSR) and the
// time-stamp counter. Everything above it reaches the processor only here, so
// tests can stand in a fake processor.
#pragma once

#include <cstdint>

namespace platform::cpu {

struct Regs {
    std::uint32_t eax, ebx, ecx, edx;
};

// True when bit 21 of the flags register can be toggled.
bool has_cpuid();
// Zeros when there is no identification instruction.
Regs cpuid(std::uint32_t leaf, std::uint32_t subleaf = 0);
// Extended control register `index`; 0 unless leaf 1 reports OSXSAVE.
std::uint64_t xgetbv(std::uint32_t index);
// AVX2 usable: CPUID leaf 7 reports it, OSXSAVE is set and XGETBV shows the
// YMM state enabled (not cached).
bool has_avx2();
// AVX-512 Foundation and POPCNT usable: CPUID reports them and XGETBV shows
// the opmask and ZMM states enabled beside the YMM state.
bool has_avx512f();

std::uint32_t read_mxcsr();
void write_mxcsr(std::uint32_t value);
// MXCSR bits the processor supports (from the FXSAVE image; 0xFFBF if the
// image leaves the field 0, as the processor manuals prescribe).
std::uint32_t mxcsr_mask();

std::uint16_t read_x87_control();
void write_x87_control(std::uint16_t value);
std::uint16_t read_x87_status();
void clear_x87_exceptions();

std::uint64_t read_tsc();

// Test seam: answer CPUID and XGETBV from a table instead of the processor.
// Leaves not in the table read as zeros; present == false acts as a processor
// without the identification instruction. Pass nullptr to restore the real
// processor. The table must outlive its use.
struct FakeLeaf {
    std::uint32_t leaf, subleaf;
    Regs regs;
};
struct FakeCpu {
    bool present;
    const FakeLeaf* leaves;
    int count;
    std::uint64_t xcr0;
};
void set_fake(const FakeCpu* fake);

}  // namespace platform::cpu
