// Processor identification, level selection and the floating-point control
// words, over the platform layer.
#include <cmath>
#include <cstring>
#include <iterator>

#include "qmx/detail/cpu_select.hpp"
#include "qmx/detail/dispatch.hpp"
#include "platform/cpu.hpp"
#include "qmx/dispatch.h"

namespace cpu = platform::cpu;

namespace {

// Written during the load notification only (and by the test seam).
std::uint64_t cached_mask = 0;
// Separates a mask not read yet from a mask that was read and came out 0.
bool mask_cached = false;

std::uint32_t bit(std::uint32_t word, int n) { return (word >> n) & 1u; }

// Packs eight leaf-1 feature bits into mask bits 0..7 in the order written; level_from_mask and
// qmx_cpu_feature_test read this packed layout through the qmx_feature_* constants.
std::uint64_t mask_from_leaf1(const cpu::Regs& r) {
    return std::uint64_t{bit(r.edx, 23)} << 0 | std::uint64_t{bit(r.edx, 25)} << 1 |
           std::uint64_t{bit(r.edx, 26)} << 2 | std::uint64_t{bit(r.ecx, 0)} << 3 |
           std::uint64_t{bit(r.ecx, 9)} << 4 | std::uint64_t{bit(r.ecx, 22)} << 5 |
           std::uint64_t{bit(r.ecx, 19)} << 6 | std::uint64_t{bit(r.ecx, 20)} << 7;
}

// The highest level found wins because the tests run from the top down: a mask holding both the
// sse2 and sse3 bits gives 2.
int level_from_mask(std::uint64_t mask) {
    if (mask & qmx_feature_sse41) return 4;
    if (mask & qmx_feature_ssse3) return 3;
    if (mask & qmx_feature_sse3) return 2;
    if (mask & qmx_feature_sse2) return 1;
    return 0;
}

}  // namespace

namespace qmx {
// After this the next qmx_cpu_feature_mask call executes cpuid again.
void reset_feature_cache() {
    cached_mask = 0;
    mask_cached = false;
}
}  // namespace qmx

extern "C" {

bool qmx_has_cpuid(void) { return cpu::has_cpuid(); }

void qmx_cpuid(qmx_cpuid_regs* out, uint32_t leaf, uint32_t subleaf) {
    const cpu::Regs r = cpu::cpuid(leaf, subleaf);
    *out = {r.eax, r.ebx, r.ecx, r.edx};
}

// The vendor string sits in EBX, EDX, ECX in that order, so the 12 bytes are assembled in that
// order before the comparison.
bool qmx_check_cpu_vendor(void) {
    if (!cpu::has_cpuid()) return false;
    const cpu::Regs r = cpu::cpuid(0);
    char vendor[12];
    std::memcpy(vendor, &r.ebx, 4);
    std::memcpy(vendor + 4, &r.edx, 4);
    std::memcpy(vendor + 8, &r.ecx, 4);
    return std::memcmp(vendor, "GenuineOrvek", 12) == 0;
}

// Without cpuid this returns 0 and leaves *out untouched; the first successful read is cached, and
// later calls return that cache.
int qmx_cpu_feature_mask(uint64_t* out) {
    if (!mask_cached) {
        if (!cpu::has_cpuid()) return 0;
        cached_mask = mask_from_leaf1(cpu::cpuid(1));
        mask_cached = true;
    }
    *out = cached_mask;
    return 1;
}

qmx_status qmx_get_cpu_features(uint64_t* mask, qmx_cpuid_regs* leaf1) {
    // The cpuid test comes before the null test, so a null mask on a processor without cpuid still
    // gives qmxStsNotSupportedCpu; leaf1 may be null.
    if (!cpu::has_cpuid()) return qmxStsNotSupportedCpu;
    if (!mask) return qmxStsNullPtrErr;
    qmx_cpu_feature_mask(mask);
    if (leaf1) qmx_cpuid(leaf1, 1, 0);
    return qmxStsNoErr;
}

// The level and the avx2 flag are set before the vendor test, so a processor from another vendor
// still gets a level picked from its features; the vendor status is returned afterward, and failed
// identification gives level 0.
qmx_status qmx_dispatch_init(void) {
    std::uint64_t mask = 0;
    qmx_cpuid_regs leaf1;
    const bool identified = qmx_get_cpu_features(&mask, &leaf1) == qmxStsNoErr;
    qmx_dispatch_level = identified ? level_from_mask(mask) : 0;
    qmx::avx2_enabled = qmx::avx2_supported();
    if (!qmx_has_cpuid() || !qmx_check_cpu_vendor()) return qmxStsNonOrvekCpu;
    return qmxStsNoErr;
}

int qmx_cpu_ready(void) { return 1; }

int qmx_cpu_ready_store(int* ready) {
    if (ready) *ready = 1;
    return 1;
}

// Each known code maps to a level from 0 to 4; an unknown code leaves qmx_dispatch_level unchanged
// and returns qmxStsCpuMismatch.
qmx_status qmx_set_level_from_cpu_type(int code) {
    int level;
    switch (code) {
        case -1:
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 16:
        case 64: level = 0; break;
        case 6:
        case 7:
        case 9:
        case 17:
        case 65: level = 1; break;
        case 8:
        case 10:
        case 11:
        case 32:
        case 66: level = 2; break;
        case 33:
        case 34:
        case 36:
        case 67: level = 3; break;
        case 35:
        case 37:
        case 38:
        case 68:
        case 69: level = 4; break;
        default: return qmxStsCpuMismatch;
    }
    qmx_dispatch_level = level;
    return qmxStsNoErr;
}

uint32_t qmx_cpu_max_leaf(void) { return cpu::cpuid(0).eax; }

// Each row names the leaf-1 register and the bit for one qmx_cpu_bit value, so which = 1 reads EDX
// bit 23; the unsigned cast sends negative values to the false branch.
bool qmx_cpu_has(qmx_cpu_bit which) {
    static constexpr struct {
        bool in_edx;
        int n;
    } where[] = {{true, 4},  {true, 23},  {true, 25},  {true, 26}, {false, 0},
                 {false, 9}, {false, 19}, {false, 20}, {false, 22}};
    if (unsigned(which) >= std::size(where)) return false;
    const cpu::Regs r = cpu::cpuid(1);
    return bit(where[which].in_edx ? r.edx : r.ecx, where[which].n);
}

// Needs both EDX bit 28 and a logical-processor count above 1 in EBX bits 16..23.
bool qmx_cpu_has_hyperthreading(void) {
    const cpu::Regs r = cpu::cpuid(1);
    return bit(r.edx, 28) && ((r.ebx >> 16) & 0xFF) > 1;
}

// Example: EAX bits 26..31 holding 3 gives 4; the result is 1 when leaf 4 is beyond the maximum
// leaf.
int qmx_cpu_cores_per_package(void) {
    if (qmx_cpu_max_leaf() < 4) return 1;
    return int(cpu::cpuid(4, 0).eax >> 26) + 1;
}

// The extended maximum leaf is checked first, so leaf 0x80000001 is read only when it exists.
bool qmx_cpu_has_long_mode(void) {
    if (cpu::cpuid(0x80000000u).eax < 0x80000001u) return false;
    return bit(cpu::cpuid(0x80000001u).edx, 29);
}

qmx_status qmx_cpu_get_info(qmx_cpu_info* info) {
    if (!info) return qmxStsNullPtrErr;
    if (!cpu::has_cpuid()) return qmxStsNotSupportedCpu;
    const cpu::Regs r = cpu::cpuid(1);
    *info = {};
    info->stepping = r.eax & 0xF;
    info->model = (r.eax >> 4) & 0xF;
    info->family = (r.eax >> 8) & 0xF;
    info->type = (r.eax >> 12) & 0x3;
    info->extended_model = (r.eax >> 16) & 0xF;
    info->extended_family = (r.eax >> 20) & 0xFF;
    info->feature_edx = r.edx;
    info->feature_ecx = r.ecx;
    if (qmx_cpu_max_leaf() >= 2) {
        const cpu::Regs d = cpu::cpuid(2);
        const std::uint32_t words[] = {d.eax, d.ebx, d.ecx, d.edx};
        std::memcpy(info->descriptors, words, sizeof words);
    }
    return qmxStsNoErr;
}

uint64_t qmx_cpu_timestamp(void) { return cpu::read_tsc(); }

// The table ends at a row whose descriptor is 0. Leaf 2 is used only when the low byte of EAX is
// 1, and that byte is masked off so it is never read as a descriptor. The bytes are scanned EAX to
// EDX, low byte first, and the first nonzero byte that matches a row returns that row's size; -1
// when none matches.
int qmx_cpu_cache_size(const qmx_cache_descriptor* table) {
    if (!table || qmx_cpu_max_leaf() < 2) return -1;
    const cpu::Regs d = cpu::cpuid(2);
    if ((d.eax & 0xFF) != 1) return -1;
    const std::uint32_t words[] = {d.eax & ~0xFFu, d.ebx, d.ecx, d.edx};
    for (std::uint32_t w : words) {
        if (w & 0x80000000u) continue;  // register holds no descriptors
        for (int b = 0; b < 4; ++b) {
            const int descriptor = (w >> (8 * b)) & 0xFF;
            if (!descriptor) continue;
            for (const qmx_cache_descriptor* row = table; row->descriptor; ++row)
                if (row->descriptor == descriptor) return row->size;
        }
    }
    return -1;
}

// True when any one of the given bits is set; false when there is no cpuid.
bool qmx_cpu_feature_test(uint64_t bits) {
    std::uint64_t mask;
    return qmx_cpu_feature_mask(&mask) && (mask & bits) != 0;
}

// Only the bits in mask change. Example: old 0x0300, mask 0x0C00 and value 0x0400 give 0x0700; a
// mask of 0 only reads.
uint16_t qmx_fp_x87_control(uint16_t value, uint16_t mask) {
    const std::uint16_t old = cpu::read_x87_control();
    if (mask) cpu::write_x87_control(std::uint16_t((old & ~mask) | (value & mask)));
    return old;
}

uint32_t qmx_fp_mxcsr(uint32_t value, uint32_t mask) {
    const std::uint32_t old = cpu::read_mxcsr();
    if (mask) cpu::write_mxcsr((old & ~mask) | (value & mask));
    return old;
}

uint16_t qmx_fp_x87_status(bool clear) {
    const std::uint16_t sw = cpu::read_x87_status();
    if (clear) cpu::clear_x87_exceptions();
    return sw;
}

// Writes a fixed control value whatever the current state and returns the previous one.
uint32_t qmx_fp_reset_mxcsr(void) {
    const std::uint32_t old = cpu::read_mxcsr();
    cpu::write_mxcsr(0x1F80);
    return old;
}

}  // extern "C"

namespace {
// x87 control word <-> flag word. Exception masks share bits 0..5; the x87
// rounding field (bits 10..11) uses the flag word's encoding; the precision
// field (bits 8..9) is 3 for 64 bits, 2 for 53, 0 for 24.
std::uint32_t flags_from_x87(std::uint16_t cw) {
    // The precision field maps 2 to precision_53 and 0 to precision_24; 3 and 1 add no precision
    // flag.
    std::uint32_t f = cw & qmx_fp_mask_all;
    f |= std::uint32_t((cw >> 10) & 3) << 8;
    switch ((cw >> 8) & 3) {
        case 2: f |= qmx_fp_precision_53; break;
        case 0: f |= qmx_fp_precision_24; break;
        default: break;
    }
    if (cw & 0x1000) f |= qmx_fp_infinity_affine;
    return f;
}

std::uint16_t x87_from_flags(std::uint32_t f) {
    std::uint16_t cw = f & qmx_fp_mask_all;
    cw |= std::uint16_t(((f & qmx_fp_round_bits) >> 8) << 10);
    // Any flag word naming neither 53 nor 24 bits, one naming none included, sets the field to 3.
    switch (f & qmx_fp_precision_bits) {
        case qmx_fp_precision_53: cw |= 2 << 8; break;
        case qmx_fp_precision_24: break;
        default: cw |= 3 << 8; break;
    }
    if (f & qmx_fp_infinity_affine) cw |= 0x1000;
    return cw;
}

// MXCSR: exception masks at bits 7..12, rounding at bits 13..14.
std::uint32_t mxcsr_from_flags(std::uint32_t f) {
    // Example: flag mask bit 0 lands on MXCSR bit 7, and the two rounding bits at 8..9 land on
    // bits 13..14.
    return (f & qmx_fp_mask_all) << 7 | ((f & qmx_fp_round_bits) >> 8) << 13;
}

// Fields of each unit touched by a flag-word mask.
std::uint16_t x87_fields(std::uint32_t mask) {
    // Write masks cover only the fields named by mask, so other fields keep their current bits;
    // precision and infinity have no MXCSR field.
    return std::uint16_t((mask & qmx_fp_mask_all) | ((mask & qmx_fp_round_bits) ? 0xC00 : 0) |
                         ((mask & qmx_fp_precision_bits) ? 0x300 : 0) |
                         ((mask & qmx_fp_infinity_affine) ? 0x1000 : 0));
}
std::uint32_t mxcsr_fields(std::uint32_t mask) {
    return (mask & qmx_fp_mask_all) << 7 | ((mask & qmx_fp_round_bits) ? 0x6000u : 0u);
}
}  // namespace

extern "C" {

// Only the previous x87 state is returned as flags; the previous MXCSR is read and modified but
// not reported.
uint32_t qmx_fp_control(uint32_t flags, uint32_t mask) {
    const std::uint16_t old = cpu::read_x87_control();
    if (mask) {
        const std::uint16_t x87_mask = x87_fields(mask);
        cpu::write_x87_control(
            std::uint16_t((old & ~x87_mask) | (x87_from_flags(flags) & x87_mask)));
        const std::uint32_t csr = cpu::read_mxcsr(), m = mxcsr_fields(mask);
        cpu::write_mxcsr((csr & ~m) | (mxcsr_from_flags(flags) & m));
    }
    return flags_from_x87(old);
}

uint32_t qmx_fp_exceptions(bool clear) {
    // The exception bits of both units are ORed, so a flag raised in either one is reported.
    const std::uint32_t raised = (cpu::read_x87_status() | cpu::read_mxcsr()) & qmx_fp_mask_all;
    if (clear) {
        cpu::clear_x87_exceptions();
        cpu::write_mxcsr(cpu::read_mxcsr() & ~std::uint32_t{qmx_fp_mask_all});
    }
    return raised;
}

bool qmx_fp_is_nan(double x) { return std::isnan(x); }
bool qmx_fp_is_finite(double x) { return std::isfinite(x); }

// Reads bit 6 of the MXCSR mask reported by the platform layer.
bool qmx_cpu_has_daz(void) { return (cpu::mxcsr_mask() >> 6) & 1u; }

}  // extern "C"
