/* Full linear convolution of two float vectors. */
#ifndef QMX_CONVOLVE_H
#define QMX_CONVOLVE_H

#include "qmx/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* dst[k] = sum over j of src1[j] src2[k - j], k = 0 .. len1 + len2 - 2; dst
 * holds len1 + len2 - 1 floats and overlaps neither source. Short work
 * (fewer than 150 outputs or a source shorter than 32) runs a direct loop in
 * double precision, rounding each output after every addition; the rest runs
 * through real FFTs (one zero-padded product, or overlap-save when one source
 * is at least three times the other). Exchanging two sources of different
 * lengths gives the same bits.
 * -8 a null pointer; -6 a length below 1, or an output or transform too large;
 * -9 no memory for the transform or its buffers. */
QMX_API qmx_status qmx_convolve_f32(const float* src1, int len1, const float* src2, int len2,
                                    float* dst);

#ifdef __cplusplus
}
#endif

#endif
