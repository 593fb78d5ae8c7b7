/* Operations the primitives and the FFT engine call directly, without a
 * dispatch entry. Not exported from the libraries. */
#ifndef QMX_INTERNAL_H
#define QMX_INTERNAL_H

#include <stdint.h>

#include "qmx/core.h"
#include "qmx/memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copies nbytes forward and returns dst; nothing when nbytes < 1 or
 * src == dst. */
void* qmx_copy_bytes(const void* src, void* dst, int nbytes);
/* Sets nbytes bytes to zero; nothing when nbytes < 1. */
void qmx_zero_memory(void* p, int nbytes);
/* Store value count times; nothing when count < 1. */
void qmx_fill_4byte(uint32_t value, void* dst, int count);
void qmx_fill_8byte(uint64_t value, void* dst, int count);

/* Checked forms: qmxStsNullPtrErr, then qmxStsSizeErr for n < 1 or a byte
 * count above INT32_MAX. */
qmx_status qmx_zero_u8(uint8_t* p, int n);
qmx_status qmx_zero_f32(float* p, int n);
qmx_status qmx_zero_f64(double* p, int n);
qmx_status qmx_copy_8byte(const void* src, void* dst, int len);
/* qmxStsDivByZeroErr for val == 0, else dst = src * (1/val rounded to float). */
qmx_status qmx_div_const_f32(const float* src, float val, float* dst, int len);

#ifdef __cplusplus
}

/* Baseline builds of dispatch entries, for direct calls inside the library. */
namespace qmx::l0 {
qmx_status qmx_copy_f32(const float* src, float* dst, int len);
qmx_status qmx_copy_f64(const double* src, double* dst, int len);
qmx_status qmx_mul_const_f32(const float* src, float val, float* dst, int len);
qmx_status qmx_mul_const_inplace_f32(float val, float* srcdst, int len);
qmx_status qmx_mul_const_inplace_f64(double val, double* srcdst, int len);
qmx_status qmx_add_f32(const float* src1, const float* src2, float* dst, int len);
qmx_status qmx_sub_f32(const float* src1, const float* src2, float* dst, int len);
}  // namespace qmx::l0
#endif

#endif
