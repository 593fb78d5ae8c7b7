// The FFT strategies of the convolution (shared by every build) and the
// packed spectrum product they use: one zero-padded product when the sources have
// comparable lengths, overlap-save when one is at least three times the other.
#include "convolve.hpp"

#include <algorithm>
#include <cstdint>

#include "qmx/convolve.h"
#include "qmx/fft.h"
#include "qmx/internal.h"
#include "qmx/memory.h"

namespace qmx {
namespace {

constexpr int kMaxFftOrder = 27;  // the real float transform's limit

// Returns the smallest m with 2^m >= n. Example: n 100 gives 7; any n of 1 or less gives 0.
int order_at_least(int64_t n) {
    int m = 0;
    while ((int64_t{1} << m) < n) ++m;
    return m;
}

// Releases the object and the working block whatever way the call ends.
struct FftResources {
    qmx_fft_spec* spec = nullptr;
    float* block = nullptr;
    // Runs on every early return below. The object is destroyed only if creation set it.
    ~FftResources() {
        qmx_free(block);
        if (spec) qmx_fft_destroy_r32(spec);
    }
};

}  // namespace

qmx_status convolve_fft_f32(const float* l, int nl, const float* s, int ns, int out_len,
                            float* dst) {
    // Example: nl 1000 with ns 100 takes overlap-save; nl 200 with ns 100 takes one product.
    const bool overlap_save = int64_t{nl} >= 3 * int64_t{ns};
    // Example for overlap-save: ns 100 gives m 9, n 512 and 413 outputs per block. The single
    // product needs n >= out_len so nothing wraps, and at least 4 points.
    const int m = overlap_save ? order_at_least(ns) + 2 : std::max(2, order_at_least(out_len));
    if (m > kMaxFftOrder) return qmxStsSizeErr;
    const int64_t n = int64_t{1} << m;

    FftResources res;
    if (qmx_status st = qmx_fft_create_r32(&res.spec, m, qmx_scale_inverse, 0)) return st;
    int w = 0;
    if (qmx_status st = qmx_fft_work_size_r32(res.spec, &w)) return st;
    // The block holds x at 0, y at n, and the work area after 2n floats, plus one more float for
    // overlap-save.
    const int64_t work_at = 2 * n + (overlap_save ? 1 : 0);
    // Work bytes are rounded up to whole floats; for example, 10 bytes take 3 floats.
    const int64_t floats = work_at + (int64_t{w} + 3) / 4;
    if (floats * int64_t(sizeof(float)) > INT32_MAX) return qmxStsSizeErr;
    res.block = qmx_alloc_f32(int(floats));
    if (!res.block) return qmxStsMemAllocErr;
    float* x = res.block;
    float* y = x + n;
    auto* work = w > 0 ? reinterpret_cast<uint8_t*>(x + work_at) : nullptr;
    const int ni = int(n);

    if (!overlap_save) {
        l0::qmx_copy_f32(l, x, nl);
        std::fill(x + nl, x + n, 0.0f);
        l0::qmx_copy_f32(s, y, ns);
        std::fill(y + ns, y + n, 0.0f);
        if (qmx_status st = qmx_fft_forward_r32(x, x, res.spec, work)) return st;
        if (qmx_status st = qmx_fft_forward_r32(y, y, res.spec, work)) return st;
        qmx_mul_packed_f32(x, y, ni);
        // qmx_scale_inverse applies 1/n here, so y holds the linear convolution.
        if (qmx_status st = qmx_fft_inverse_r32(y, y, res.spec, work)) return st;
        l0::qmx_copy_f32(y, dst, out_len);
        return qmxStsNoErr;
    }

    const int k = ni - ns + 1;  // outputs per block
    // The short source's spectrum is computed once and reused for every block.
    l0::qmx_copy_f32(s, x, ns);
    std::fill(x + ns, x + n, 0.0f);
    if (qmx_status st = qmx_fft_forward_r32(x, x, res.spec, work)) return st;
    for (int64_t pos = 0; pos < out_len; pos += k) {
        const int cnt = int(std::min<int64_t>(k, out_len - pos));
        const int d = pos == 0 ? 0 : ns - 1;  // wrapped-around head to discard
        // Example with nl 1000, ns 100 and k 413: the block at pos 413 reads 512 inputs, and the
        // one at pos 826 reads 273.
        const int c = int(std::min<int64_t>(d + k, nl - pos + d));
        l0::qmx_copy_f32(l + (pos - d), y, c);
        std::fill(y + c, y + n, 0.0f);
        if (qmx_status st = qmx_fft_forward_r32(y, y, res.spec, work)) return st;
        qmx_mul_packed_f32(x, y, ni);
        if (qmx_status st = qmx_fft_inverse_r32(y, y, res.spec, work)) return st;
        // The first d outputs of a block are circular wrap-around and are skipped.
        l0::qmx_copy_f32(y + d, dst + pos, cnt);
    }
    return qmxStsNoErr;
}

}  // namespace qmx

extern "C" qmx_status qmx_mul_packed_f32(const float* src, float* srcdst, int len) {
    if (!src || !srcdst) return qmxStsNullPtrErr;
    if (len < 1) return qmxStsSizeErr;
    // R0 and, for even len, R(n/2) are real and multiply alone. Each product is formed in double
    // and then rounded.
    srcdst[0] = float(double(srcdst[0]) * double(src[0]));
    int i = 1;
    if (len % 2 == 0) {
        srcdst[1] = float(double(srcdst[1]) * double(src[1]));
        i = 2;
    }
    // Each remaining pair is multiplied as (a + bi)(c + di).
    for (; i + 1 < len; i += 2) {
        const double a = srcdst[i], b = srcdst[i + 1], c = src[i], d = src[i + 1];
        srcdst[i] = float(a * c - b * d);
        srcdst[i + 1] = float(a * d + b * c);
    }
    return qmxStsNoErr;
}
