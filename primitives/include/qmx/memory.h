/* Aligned memory blocks. A block pointer p is a multiple of 32; the word just
 * below p holds the raw address of the underlying allocation of nbytes + 36
 * bytes. Contents are not cleared. Release a block only with qmx_free. */
#ifndef QMX_MEMORY_H
#define QMX_MEMORY_H

#include <stddef.h>

#include "qmx/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Null when n < 1, when n elements do not fit in a 32-bit byte count, or when
 * memory is exhausted. Each is a dispatch entry. */
QMX_API void* qmx_alloc_bytes(int n);
QMX_API float* qmx_alloc_f32(int n);
QMX_API double* qmx_alloc_f64(int n);
QMX_API qmx_complex32* qmx_alloc_c32(int n);
/* A null p is ignored. */
QMX_API void qmx_free(void* p);

/* The routines behind every block, in this order. They start as the C run
 * time's; only tests replace them (see qmx/alloc_seam.hpp). */
typedef struct {
    void* (*allocate)(size_t size);
    void* (*allocate_zeroed)(size_t count, size_t size);
    void* (*reallocate)(void* p, size_t size);
    void (*release)(void* p);
} qmx_alloc_hooks_t;

extern qmx_alloc_hooks_t qmx_alloc_hooks;

/* Internal (not exported): what the allocate entries and the transform code
 * call directly. nbytes < 1 or nbytes + 36 above INT32_MAX gives null. */
void* qmx_aligned_alloc(int nbytes);
void qmx_aligned_free(void* p);

/* Internal: maps in one call the pages of [p, p + bytes) that the process
 * has never touched (or that are not resident), for a caller about to write
 * all of them: a page fault each would cost more. Resident pages are left
 * alone (asking for them again costs as much as it saves). Does nothing
 * below 1 MiB or where the system offers no such call. */
void qmx_prefault_fresh(void* p, size_t bytes);

#ifdef __cplusplus
}
#endif

#endif
