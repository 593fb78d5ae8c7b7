/* Power-of-two FFT: objects of n = 2^order points, complex and real, float
 * and double; not exported (the DFT entries and the convolution build on it).
 *
 * Kinds (first word of the object): 4 complex float (_c32), 6 real float
 * (_r32), 7 complex double (_c64), 9 real double (_r64). Orders 0..27 for the
 * float kinds, 0..26 for the double kinds.
 *
 * Lifecycle: create (or get_size + init in a caller's block), optional
 * work_size query, any number of transforms, destroy. An object is read-only
 * while transforms run, so threads may share it when each passes its own work
 * buffer or null (the transform then allocates one for the call).
 *
 * flag: qmx_scale_forward (forward results times 1/n), qmx_scale_inverse,
 * qmx_scale_symmetric (both times 1/sqrt(n)) or qmx_scale_none; hint is kept
 * and unused.
 *
 * Real spectra are packed: R0, R(n/2), Re X1, Im X1, ..., Re X(n/2-1),
 * Im X(n/2-1): exactly n values (n = 1: R0; n = 2: R0, R1).
 *
 * Every call returns a qmx_status; src may equal dst, otherwise they must not
 * overlap. */
#ifndef QMX_FFT_H
#define QMX_FFT_H

#include <stdint.h>

#include "qmx/core.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qmx_fft_spec qmx_fft_spec;

/* Bytes of the object block, of the init scratch and of the work buffer
 * (alignment slack included). -15 order, -8 null out pointer, -16 flag. */
qmx_status qmx_fft_get_size_c32(int order, int flag, int hint, int* spec_size, int* init_size,
                                int* work_size);
qmx_status qmx_fft_get_size_c64(int order, int flag, int hint, int* spec_size, int* init_size,
                                int* work_size);
qmx_status qmx_fft_get_size_r32(int order, int flag, int hint, int* spec_size, int* init_size,
                                int* work_size);
qmx_status qmx_fft_get_size_r64(int order, int flag, int hint, int* spec_size, int* init_size,
                                int* work_size);
/* Builds the object at the first multiple of 32 in spec_block, using
 * init_buffer (null allowed when init_size is 0) as scratch. */
qmx_status qmx_fft_init_c32(qmx_fft_spec** out, int order, int flag, int hint, uint8_t* spec_block,
                            uint8_t* init_buffer);
qmx_status qmx_fft_init_c64(qmx_fft_spec** out, int order, int flag, int hint, uint8_t* spec_block,
                            uint8_t* init_buffer);
qmx_status qmx_fft_init_r32(qmx_fft_spec** out, int order, int flag, int hint, uint8_t* spec_block,
                            uint8_t* init_buffer);
qmx_status qmx_fft_init_r64(qmx_fft_spec** out, int order, int flag, int hint, uint8_t* spec_block,
                            uint8_t* init_buffer);
/* get_size + allocation + init; a failure leaves nothing allocated. */
qmx_status qmx_fft_create_c32(qmx_fft_spec** out, int order, int flag, int hint);
qmx_status qmx_fft_create_c64(qmx_fft_spec** out, int order, int flag, int hint);
qmx_status qmx_fft_create_r32(qmx_fft_spec** out, int order, int flag, int hint);
qmx_status qmx_fft_create_r64(qmx_fft_spec** out, int order, int flag, int hint);
/* Bytes a caller's work buffer needs (32 slack included); 0: none. */
qmx_status qmx_fft_work_size_c32(const qmx_fft_spec* spec, int* size);
qmx_status qmx_fft_work_size_c64(const qmx_fft_spec* spec, int* size);
qmx_status qmx_fft_work_size_r32(const qmx_fft_spec* spec, int* size);
qmx_status qmx_fft_work_size_r64(const qmx_fft_spec* spec, int* size);
/* Marks the object dead (later use gives -17) and frees a created block. */
qmx_status qmx_fft_destroy_c32(qmx_fft_spec* spec);
qmx_status qmx_fft_destroy_c64(qmx_fft_spec* spec);
qmx_status qmx_fft_destroy_r32(qmx_fft_spec* spec);
qmx_status qmx_fft_destroy_r64(qmx_fft_spec* spec);

/* Complex transforms: forward exp(-2 pi i jk/n), inverse exp(+2 pi i jk/n),
 * scaled when the object's switch for the direction is on. work: null or at
 * least the work-size result. -8 null spec, -17 wrong kind, -8 null data,
 * -9 no memory for the call's own work buffer; dst untouched on failure. */
qmx_status qmx_fft_forward_c32(const qmx_complex32* src, qmx_complex32* dst,
                               const qmx_fft_spec* spec, uint8_t* work);
qmx_status qmx_fft_inverse_c32(const qmx_complex32* src, qmx_complex32* dst,
                               const qmx_fft_spec* spec, uint8_t* work);
qmx_status qmx_fft_forward_c64(const qmx_complex64* src, qmx_complex64* dst,
                               const qmx_fft_spec* spec, uint8_t* work);
qmx_status qmx_fft_inverse_c64(const qmx_complex64* src, qmx_complex64* dst,
                               const qmx_fft_spec* spec, uint8_t* work);

/* Real transforms: n samples <-> packed spectrum, same statuses. */
qmx_status qmx_fft_forward_r32(const float* src, float* dst, const qmx_fft_spec* spec,
                               uint8_t* work);
qmx_status qmx_fft_inverse_r32(const float* src, float* dst, const qmx_fft_spec* spec,
                               uint8_t* work);
qmx_status qmx_fft_forward_r64(const double* src, double* dst, const qmx_fft_spec* spec,
                               uint8_t* work);
qmx_status qmx_fft_inverse_r64(const double* src, double* dst, const qmx_fft_spec* spec,
                               uint8_t* work);

/* srcdst = srcdst x src, spectrum by spectrum: packed layout for even len, the
 * odd packed order (R0, Re X1, Im X1, ...) for odd len. -8 null, -6 len < 1. */
qmx_status qmx_mul_packed_f32(const float* src, float* srcdst, int len);

#ifdef __cplusplus
}
#endif

#endif
