/* Signal primitives: status codes, element types and the dispatch frame.
 * Every primitive returns a qmx_status: 0 success, negative error (nothing
 * written), positive warning (the whole vector was processed). */
#ifndef QMX_CORE_H
#define QMX_CORE_H

#include <stdint.h>

/* Marks the library's exports; everything else is hidden. */
#define QMX_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t qmx_status;

enum {
    qmxStsNoErr = 0,
    qmxStsBadArgErr = -5,
    qmxStsSizeErr = -6,
    qmxStsNullPtrErr = -8,
    qmxStsMemAllocErr = -9,
    qmxStsDivByZeroErr = -10,
    qmxStsFftOrderErr = -15,
    qmxStsFftFlagErr = -16,
    qmxStsContextMatchErr = -17,
    qmxStsNotPosDefErr = -179,
    qmxStsStrideMatrixErr = -182,
    qmxStsSizeMatchMatrixErr = -204,
    qmxStsUnknownStatusCodeErr = -216,
    qmxStsDivByZero = 6,
    qmxStsLnZeroArg = 7,
    qmxStsLnNegArg = 8,
    qmxStsSingularity = 18,
    qmxStsDomain = 19,
    qmxStsNonOrvekCpu = 20,
    qmxStsCpuMismatch = 21,
    qmxStsNotSupportedCpu = 36
};

/* Complex values: real part first; complex vectors are plain arrays of them. */
typedef struct {
    float re;
    float im;
} qmx_complex32;
typedef struct {
    double re;
    double im;
} qmx_complex64;

/* Normalisation flags of the transform-object creates. */
enum { qmx_scale_forward = 1, qmx_scale_inverse = 2, qmx_scale_symmetric = 4, qmx_scale_none = 8 };

/* Processor level 0..4 chosen once by qmx_dispatch_init; read by every
 * dispatch entry. */
extern QMX_API int32_t qmx_dispatch_level;

/* Constant "name: message" text of a status; never null. A code that is not
 * in the table gives the text of qmxStsUnknownStatusCodeErr. */
QMX_API const char* qmx_status_text(qmx_status code);

#ifdef __cplusplus
}
#endif

#endif
