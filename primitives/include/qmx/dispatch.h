/* Processor identification and the choice of the processor level through
 * which every dispatch entry continues. */
#ifndef QMX_DISPATCH_H
#define QMX_DISPATCH_H

#include <stdbool.h>
#include <stdint.h>

#include "qmx/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the identification instruction. */
typedef struct {
    uint32_t eax, ebx, ecx, edx;
} qmx_cpuid_regs;

/* Feature-mask bits, all from leaf 1. */
enum {
    qmx_feature_mmx = 1 << 0,   /* EDX 23 */
    qmx_feature_sse = 1 << 1,   /* EDX 25 */
    qmx_feature_sse2 = 1 << 2,  /* EDX 26 */
    qmx_feature_sse3 = 1 << 3,  /* ECX 0 */
    qmx_feature_ssse3 = 1 << 4, /* ECX 9 */
    qmx_feature_movbe = 1 << 5, /* ECX 22 */
    qmx_feature_sse41 = 1 << 6, /* ECX 19 */
    qmx_feature_sse42 = 1 << 7  /* ECX 20 */
};

/* Called once by the analysis library when it is loaded: stores the level
 * (SSE4.1: 4, SSSE3: 3, SSE3: 2, SSE2: 1, else 0) and returns 0, or
 * qmxStsNonOrvekCpu without the identification instruction or for another
 * vendor. The vendor never changes the level. */
QMX_API qmx_status qmx_dispatch_init(void);

/* qmxStsNotSupportedCpu without the identification instruction (tested
 * before the pointers; nothing written); qmxStsNullPtrErr for a null mask;
 * else stores the mask and, when leaf1 is not null, the raw leaf-1 words. */
QMX_API qmx_status qmx_get_cpu_features(uint64_t* mask, qmx_cpuid_regs* leaf1);
/* 1 after storing the cached feature mask (computed at the first request);
 * 0 without the identification instruction, *out untouched. */
QMX_API int qmx_cpu_feature_mask(uint64_t* out);
QMX_API bool qmx_has_cpuid(void);
/* True when the vendor string of leaf 0 is "GenuineOrvek". */
QMX_API bool qmx_check_cpu_vendor(void);
QMX_API void qmx_cpuid(qmx_cpuid_regs* out, uint32_t leaf, uint32_t subleaf);

/* Further processor routines; nothing in the system calls them. */

/* Always 1; the second also stores 1 through ready (when not null). */
QMX_API int qmx_cpu_ready(void);
QMX_API int qmx_cpu_ready_store(int* ready);

/* Sets the level from a processor-type code; qmxStsCpuMismatch for an
 * unknown code, leaving the level unchanged. */
QMX_API qmx_status qmx_set_level_from_cpu_type(int code);

/* Single leaf-1 feature bits. */
typedef enum {
    qmx_cpu_tsc,   /* EDX 4 */
    qmx_cpu_mmx,   /* EDX 23 */
    qmx_cpu_sse,   /* EDX 25 */
    qmx_cpu_sse2,  /* EDX 26 */
    qmx_cpu_sse3,  /* ECX 0 */
    qmx_cpu_ssse3, /* ECX 9 */
    qmx_cpu_sse41, /* ECX 19 */
    qmx_cpu_sse42, /* ECX 20 */
    qmx_cpu_movbe  /* ECX 22 */
} qmx_cpu_bit;

QMX_API uint32_t qmx_cpu_max_leaf(void);
QMX_API bool qmx_cpu_has(qmx_cpu_bit bit);
/* Leaf-1 EDX bit 28 set and more than one logical processor (EBX 16..23). */
QMX_API bool qmx_cpu_has_hyperthreading(void);
/* Leaf 4 EAX bits 26..31 plus 1; 1 when leaf 4 does not exist. */
QMX_API int qmx_cpu_cores_per_package(void);
/* Leaf 0x80000001 EDX bit 29. */
QMX_API bool qmx_cpu_has_long_mode(void);

typedef struct {
    int32_t stepping, model, family, type, extended_model, extended_family;
    uint32_t feature_edx, feature_ecx; /* leaf 1 */
    uint8_t descriptors[16];           /* leaf 2: EAX, EBX, ECX, EDX bytes */
} qmx_cpu_info;

/* qmxStsNullPtrErr for a null info, qmxStsNotSupportedCpu without the
 * identification instruction. */
QMX_API qmx_status qmx_cpu_get_info(qmx_cpu_info* info);
QMX_API uint64_t qmx_cpu_timestamp(void);

/* Cache size from the leaf-2 descriptors, looked up in a table ended by a
 * zero descriptor: the size of the first descriptor byte found, or -1 (also
 * when leaf 2 needs more than one call). */
typedef struct {
    int32_t descriptor, size;
} qmx_cache_descriptor;
QMX_API int qmx_cpu_cache_size(const qmx_cache_descriptor* table);

/* True when any of bits is set in the cached feature mask. */
QMX_API bool qmx_cpu_feature_test(uint64_t bits);

/* Floating-point control. The bits of mask are taken from value, the others
 * kept; the previous word is returned (mask 0 only reads). */
QMX_API uint16_t qmx_fp_x87_control(uint16_t value, uint16_t mask);
QMX_API uint32_t qmx_fp_mxcsr(uint32_t value, uint32_t mask);
/* The x87 status word, exception flags cleared afterwards when asked. */
QMX_API uint16_t qmx_fp_x87_status(bool clear);
/* MXCSR back to 0x1F80 (all exceptions masked, round to nearest). */
QMX_API uint32_t qmx_fp_reset_mxcsr(void);

/* The same in a processor-independent flag word: both units are set (the
 * precision and infinity bits concern the x87 only), the x87 state is
 * returned. */
enum {
    qmx_fp_mask_invalid = 1 << 0,
    qmx_fp_mask_denormal = 1 << 1,
    qmx_fp_mask_zero_divide = 1 << 2,
    qmx_fp_mask_overflow = 1 << 3,
    qmx_fp_mask_underflow = 1 << 4,
    qmx_fp_mask_inexact = 1 << 5,
    qmx_fp_mask_all = 0x3F,
    qmx_fp_round_down = 1 << 8,
    qmx_fp_round_up = 2 << 8,
    qmx_fp_round_zero = 3 << 8,
    qmx_fp_round_bits = 3 << 8,
    qmx_fp_precision_53 = 1 << 12,
    qmx_fp_precision_24 = 2 << 12,
    qmx_fp_precision_bits = 3 << 12,
    qmx_fp_infinity_affine = 1 << 16
};
QMX_API uint32_t qmx_fp_control(uint32_t flags, uint32_t mask);
/* Raised exceptions of both units, in the bit order of the masks above. */
QMX_API uint32_t qmx_fp_exceptions(bool clear);

QMX_API bool qmx_fp_is_nan(double x);
QMX_API bool qmx_fp_is_finite(double x);
/* Denormals-are-zero supported (bit 6 of the MXCSR mask). */
QMX_API bool qmx_cpu_has_daz(void);

#ifdef __cplusplus
}

namespace qmx {
// Test seam: forget the cached feature mask, so the next request reads the
// (possibly faked, see platform/cpu.hpp) processor again.
void reset_feature_cache();
}  // namespace qmx
#endif

#endif
