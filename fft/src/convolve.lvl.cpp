// Linear convolution: direct loop, one zero-padded FFT product, or
// overlap-save, chosen by the lengths. Sizes are formed in 64 bits so that no
// length can wrap negative. The FFT strategies are shared by every level
// (convolve.cpp); the transforms pick their own build.
#include "qmx/detail/build.hpp"

#include <algorithm>
#include <cstdint>

#include "convolve.hpp"

namespace qmx::QMX_BUILD {
namespace {

// Each step rounds the output to float: dst[i + j] += l[j] s[i] in double.
void accumulate(const float* l, int n, const float* s, int ns, float* dst) {
    for (int i = 0; i < ns; ++i) {
        const double si = s[i];
        float* d = dst + i;
        for (int j = 0; j < n; ++j) d[j] = float(double(d[j]) + double(l[j]) * si);
    }
}

void direct(const float* l, int nl, const float* s, int ns, float* dst) {
    constexpr int kBlock = 4096;  // keeps the touched part of dst small
    if (nl < kBlock) {
        std::fill(dst, dst + (nl + ns - 1), 0.0f);
        accumulate(l, nl, s, ns, dst);
        return;
    }
    std::fill(dst, dst + (ns - 1), 0.0f);
    for (int b = 0; b < nl; b += kBlock) {
        const int n = std::min(kBlock, nl - b);
        std::fill(dst + b + ns - 1, dst + b + ns - 1 + n, 0.0f);
        accumulate(l + b, n, s, ns, dst + b);
    }
}

}  // namespace

qmx_status qmx_convolve_f32(const float* src1, int len1, const float* src2, int len2, float* dst) {
    if (!src1 || !src2 || !dst) return qmxStsNullPtrErr;
    if (len1 < 1 || len2 < 1) return qmxStsSizeErr;
    const float* l = src1;
    const float* s = src2;
    int nl = len1, ns = len2;
    if (len1 < len2) {
        std::swap(l, s);
        std::swap(nl, ns);
    }
    const int64_t out_len = int64_t{nl} + ns - 1;
    if (out_len > INT32_MAX) return qmxStsSizeErr;
    if (out_len < 150 || ns < 32) {
        direct(l, nl, s, ns, dst);
        return qmxStsNoErr;
    }
    return convolve_fft_f32(l, nl, s, ns, int(out_len), dst);
}

}  // namespace qmx::QMX_BUILD
