/* DFT of any length n >= 1: complex and real, float and double.
 *
 * Create an object for one length and kind, optionally query the work size
 * (real float only) and pass a buffer of that many bytes, or pass null and let
 * the transform allocate one for the call; destroy the object afterwards.
 *
 * Real spectra are exchanged as the half spectrum: bins 0 .. n/2 as (re, im)
 * pairs, n + 2 values for even n and n + 1 for odd n. The forward transforms
 * write the zero imaginary parts of bin 0 and (even n) bin n/2; the inverse
 * transforms ignore them. A real forward transform needs the full half
 * spectrum size in dst even though it reads only n values of src.
 *
 * Every call returns a qmx_status; src may equal dst everywhere. */
#ifndef QMX_DFT_H
#define QMX_DFT_H

#include "qmx/core.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qmx_dft_spec qmx_dft_spec;

/* flag: qmx_scale_forward, qmx_scale_inverse, qmx_scale_symmetric or
 * qmx_scale_none; hint is stored and passed on. Statuses: -8 out null,
 * -6 n < 1 or too long, -9 out of memory, -16 bad flag, -15 a power-of-two
 * length beyond the FFT's orders. */
QMX_API qmx_status qmx_dft_create_c32(qmx_dft_spec** out, int n, int flag, int hint);
QMX_API qmx_status qmx_dft_create_c64(qmx_dft_spec** out, int n, int flag, int hint);
QMX_API qmx_status qmx_dft_create_r32(qmx_dft_spec** out, int n, int flag, int hint);
QMX_API qmx_status qmx_dft_create_r64(qmx_dft_spec** out, int n, int flag, int hint);

/* -8 null, -17 an object of another kind (left intact). */
QMX_API qmx_status qmx_dft_destroy_c32(qmx_dft_spec* spec);
QMX_API qmx_status qmx_dft_destroy_c64(qmx_dft_spec* spec);
QMX_API qmx_status qmx_dft_destroy_r32(qmx_dft_spec* spec);
QMX_API qmx_status qmx_dft_destroy_r64(qmx_dft_spec* spec);

/* Bytes of work buffer, 32 bytes of alignment slack included; 0: none. */
QMX_API qmx_status qmx_dft_work_size_r32(const qmx_dft_spec* spec, int* size);
QMX_API qmx_status qmx_dft_work_size_r64(const qmx_dft_spec* spec, int* size);

/* work: null, or at least the object's work size in bytes (used from its
 * first multiple of 32). -8 null, -17 wrong kind (tested before the data
 * pointers), -9 no memory for an internal work buffer. */
QMX_API qmx_status qmx_dft_forward_c32(const qmx_complex32* src, qmx_complex32* dst,
                                       const qmx_dft_spec* spec, uint8_t* work);
QMX_API qmx_status qmx_dft_inverse_c32(const qmx_complex32* src, qmx_complex32* dst,
                                       const qmx_dft_spec* spec, uint8_t* work);
QMX_API qmx_status qmx_dft_forward_c64(const qmx_complex64* src, qmx_complex64* dst,
                                       const qmx_dft_spec* spec, uint8_t* work);
QMX_API qmx_status qmx_dft_inverse_c64(const qmx_complex64* src, qmx_complex64* dst,
                                       const qmx_dft_spec* spec, uint8_t* work);
QMX_API qmx_status qmx_dft_forward_r32(const float* src, float* dst, const qmx_dft_spec* spec,
                                       uint8_t* work);
QMX_API qmx_status qmx_dft_inverse_r32(const float* src, float* dst, const qmx_dft_spec* spec,
                                       uint8_t* work);
QMX_API qmx_status qmx_dft_forward_r64(const double* src, double* dst, const qmx_dft_spec* spec,
                                       uint8_t* work);
QMX_API qmx_status qmx_dft_inverse_r64(const double* src, double* dst, const qmx_dft_spec* spec,
                                       uint8_t* work);

/* qmx_dft_inverse_r* that may use src as its own work area: src is left
 * undefined and must not overlap dst. The same values as qmx_dft_inverse_r*;
 * on even lengths whose transform is mixed-radix it touches only a small part
 * of the work buffer instead of a whole length of it. */
QMX_API qmx_status qmx_dft_inverse_overwriting_r32(float* src, float* dst, const qmx_dft_spec* spec,
                                                   uint8_t* work);
QMX_API qmx_status qmx_dft_inverse_overwriting_r64(double* src, double* dst,
                                                   const qmx_dft_spec* spec, uint8_t* work);

/* Two real inverse transforms on one object, as two qmx_dft_inverse_r* calls
 * (each srcK may equal its dstK; the pairs must not overlap otherwise). An
 * odd length on Bluestein's algorithm takes one complex transform for both,
 * about half the cost; results then agree with the single calls to rounding.
 * Both pairs are checked before anything is written. */
QMX_API qmx_status qmx_dft_inverse_pair_r32(const float* src1, const float* src2, float* dst1,
                                            float* dst2, const qmx_dft_spec* spec, uint8_t* work);
QMX_API qmx_status qmx_dft_inverse_pair_r64(const double* src1, const double* src2, double* dst1,
                                            double* dst2, const qmx_dft_spec* spec, uint8_t* work);

#ifdef __cplusplus
}
#endif

#endif
