// The complex power-of-two FFT over interleaved data (element type T), as one
// template for both precisions and directions. The inner loops (twiddled
// radix-4 stages, radix-2 passes) come from an Ops policy: ScalarOps here,
// the AVX2 one in fft_engine_avx2.hpp. Both compute every value with the
// same operations in the same order, so the builds agree bit for bit.
//
// Direction: the forward transform multiplies by the stored twiddles (cos,
// -sin) and by -i; the inverse by their conjugates and by +i.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "direction.hpp"
#include "fft_spec.hpp"
#include "qmx/detail/build.hpp"

namespace qmx::fft::inline QMX_BUILD {

// z * w (forward) or z * conj(w) (inverse), written the way the vector code
// forms it.
template <Direction Dir, class T>
inline void cmul(T zr, T zi, T wr, T wi, T& outr, T& outi) {
    if constexpr (Dir == Direction::inverse) {
        outr = zr * wr + zi * wi;
        outi = zi * wr - zr * wi;
    } else {
        outr = zr * wr - zi * wi;
        outi = zi * wr + zr * wi;
    }
}

// -i z (forward) or +i z (inverse)
template <Direction Dir, class T>
inline void rot(T zr, T zi, T& outr, T& outi) {
    if constexpr (Dir == Direction::inverse) {
        outr = -zi;
        outi = zr;
    } else {
        outr = zi;
        outi = -zr;
    }
}

struct ScalarOps {
    static constexpr bool kTiledBitReversal = false;  // the pair table's order
    static constexpr bool kFusedOuter = false;

    // 2 x 2 transpose of complex values: (lo0, lo1, hi0, hi1) -> d_lo = (lo0,
    // hi0), d_hi = (lo1, hi1); all four are read before any is written.
    template <class T>
    static void transpose2(const T* s_lo, const T* s_hi, T* d_lo, T* d_hi) {
        const T l0r = s_lo[0], l0i = s_lo[1], l1r = s_lo[2], l1i = s_lo[3];
        const T h0r = s_hi[0], h0i = s_hi[1], h1r = s_hi[2], h1i = s_hi[3];
        d_lo[0] = l0r, d_lo[1] = l0i, d_lo[2] = h0r, d_lo[3] = h0i;
        d_hi[0] = l1r, d_hi[1] = l1i, d_hi[2] = h1r, d_hi[3] = h1i;
    }

    // Split outer step: four columns u0..u0+3 of the a rows (n1 apart), times
    // their twiddles, into four rows of a values in work; and back.
    template <class T, Direction Dir>
    static void outer_gather(const T* x, int64_t n1, int64_t a, const T* tws, T* work) {
        for (int64_t j = 0; j < a; ++j) {
            const T* src = x + 2 * j * n1;
            const T* w = tws + 8 * j;
            for (int t = 0; t < 4; ++t) {
                cmul<Dir>(src[2 * t], src[2 * t + 1], w[2 * t], w[2 * t + 1], work[2 * (t * a + j)],
                          work[2 * (t * a + j) + 1]);
            }
        }
    }
    template <class T>
    static void outer_scatter(T* x, int64_t n1, int64_t a, const T* work) {
        for (int64_t v = 0; v < a; ++v) {
            T* dst = x + 2 * v * n1;
            for (int t = 0; t < 4; ++t) {
                dst[2 * t] = work[2 * (t * a + v)];
                dst[2 * t + 1] = work[2 * (t * a + v) + 1];
            }
        }
    }

    // Untwiddled radix-4 butterflies on groups of four: (a + c, b - i d,
    // a - c, b + i d), a, b = x0 +- x1, c, d = x2 +- x3.
    template <class T, Direction Dir>
    static void first_stage(T* x, int64_t n) {
        for (int64_t g = 0; g < n; g += 4) {
            T* p = x + 2 * g;
            const T ar = p[0] + p[2], ai = p[1] + p[3], br = p[0] - p[2], bi = p[1] - p[3];
            const T cr = p[4] + p[6], ci = p[5] + p[7], dr = p[4] - p[6], di = p[5] - p[7];
            T rr, ri;
            rot<Dir>(dr, di, rr, ri);
            p[0] = ar + cr, p[1] = ai + ci;
            p[2] = br + rr, p[3] = bi + ri;
            p[4] = ar - cr, p[5] = ai - ci;
            p[6] = br - rr, p[7] = bi - ri;
        }
    }

    // Radix-2 stage on groups of eight for odd orders: x[j] +- v_j x[j + 4],
    // v = 1, c(1 - i), -i, -c(1 + i) forward (conjugates inverse), c = cos(pi/4).
    template <class T, Direction Dir>
    static void radix2_stage(T* x, int64_t n, T c) {
        for (int64_t g = 0; g < n; g += 8) {
            T* p = x + 2 * g;
            for (int j = 0; j < 4; ++j) {
                const T zr = p[2 * j + 8], zi = p[2 * j + 9];
                T vr, vi;
                switch (j) {
                    case 0: vr = zr, vi = zi; break;
                    case 1: cmul<Dir>(zr, zi, c, -c, vr, vi); break;
                    case 2: rot<Dir>(zr, zi, vr, vi); break;
                    default: cmul<Dir>(zr, zi, -c, -c, vr, vi); break;
                }
                const T ur = p[2 * j], ui = p[2 * j + 1];
                p[2 * j] = ur + vr, p[2 * j + 1] = ui + vi;
                p[2 * j + 8] = ur - vr, p[2 * j + 9] = ui - vi;
            }
        }
    }

    // One twiddled radix-4 stage of span L over n points (see radix4_block).
    template <class T, Direction Dir>
    static void radix4_stage(T* x, int64_t n, int64_t L, const T* tw) {
        const int64_t stride = n / (4 * L);
        for (int64_t g = 0; g < n; g += 4 * L) {
            T* b0 = x + 2 * g;
            T* b1 = b0 + 2 * L;
            T* b2 = b1 + 2 * L;
            T* b3 = b2 + 2 * L;
            for (int64_t j = 0; j < L; ++j) {
                const T* w = tw + 6 * j * stride;
                T p1r, p1i, p2r, p2i, p3r, p3i;
                cmul<Dir>(b1[2 * j], b1[2 * j + 1], w[2], w[3], p1r, p1i);
                cmul<Dir>(b2[2 * j], b2[2 * j + 1], w[0], w[1], p2r, p2i);
                cmul<Dir>(b3[2 * j], b3[2 * j + 1], w[4], w[5], p3r, p3i);
                const T x0r = b0[2 * j], x0i = b0[2 * j + 1];
                const T ar = x0r + p1r, ai = x0i + p1i, br = x0r - p1r, bi = x0i - p1i;
                const T cr = p2r + p3r, ci = p2i + p3i, dr = p2r - p3r, di = p2i - p3i;
                T rr, ri;
                rot<Dir>(dr, di, rr, ri);
                b0[2 * j] = ar + cr;
                b0[2 * j + 1] = ai + ci;
                b1[2 * j] = br + rr;
                b1[2 * j + 1] = bi + ri;
                b2[2 * j] = ar - cr;
                b2[2 * j + 1] = ai - ci;
                b3[2 * j] = br - rr;
                b3[2 * j + 1] = bi - ri;
            }
        }
    }

    // Butterflies j in [j0, j1) of every group of 2L points: A + t B, A - t B,
    // t the pass twiddle of entry (j - base) * stride, times -i when upper.
    template <class T, Direction Dir>
    static void pass_chunk(T* x, int64_t N, int64_t L, int64_t j0, int64_t j1, bool upper,
                           const T* tw, int64_t stride) {
        const int64_t base = upper ? L / 2 : 0;
        for (int64_t g = 0; g < N; g += 2 * L) {
            T* a = x + 2 * g;
            T* b = a + 2 * L;
            for (int64_t j = j0; j < j1; ++j) {
                const T* w = tw + 2 * (j - base) * stride;
                T wr = w[0], wi = w[1];
                if (upper) {  // -i w; its conjugate is +i conj(w)
                    const T t = wr;
                    wr = wi;
                    wi = -t;
                }
                T pr, pi;
                cmul<Dir>(b[2 * j], b[2 * j + 1], wr, wi, pr, pi);
                const T ar = a[2 * j], ai = a[2 * j + 1];
                a[2 * j] = ar + pr;
                a[2 * j + 1] = ai + pi;
                b[2 * j] = ar - pr;
                b[2 * j + 1] = ai - pi;
            }
        }
    }
};

template <class T, Direction Dir, class Ops>
struct Engine {
    static constexpr int64_t kOuterSpare = 8192 / sizeof(T);  // reals, split's stack area
    static void scale(T* x, int64_t count, T s) {
        for (int64_t i = 0; i < count; ++i) x[i] *= s;
    }

    // dst[rev(x)] = src[x] by the pair table of order log2 n (see
    // fft_spec.cpp): entry 4k stands for the elements 2k, 2k + 1, h + 2k,
    // h + 2k + 1, which go transposed to the places of the partner entry.
    static void bitrev_copy(const T* src, T* dst, int64_t n, const int32_t* table) {
        const int64_t h = n;  // in reals: n/2 complex values
        int i = 0;
        for (; table[i] != 0; i += 2) {
            const int64_t a = table[i], b = table[i + 1];  // 4k = reals of element 2k
            Ops::transpose2(src + a, src + h + a, dst + b, dst + h + b);
            Ops::transpose2(src + b, src + h + b, dst + a, dst + h + a);
        }
        for (bool first = true; first || table[i] != 0; first = false, ++i) {
            const int64_t a = table[i];
            Ops::transpose2(src + a, src + h + a, dst + a, dst + h + a);
        }
    }

    // The same permutation in 8 x 8 tiles: with x = h 2^(r-3) + m 2^3 + l,
    // rev(x) = rev3(l) 2^(r-3) + rev(m) 2^3 + rev3(h), so each tile reads 8
    // runs of 8 neighbours and writes 8 runs of 8: whole cache lines both ways.
    static void bitrev_copy_tiled(const T* src, T* dst, int r) {
        constexpr int rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        const int mid = r - 6;
        const int64_t row = int64_t{1} << (r - 3);
        // Up to 1 MiB of data the tiles go in output order: the stores stream,
        // the loads (which never hold up the stores behind them) jump. Larger
        // arrays measured faster in input order.
        const bool out_order = (int64_t{2} << r) * int64_t(sizeof(T)) <= (int64_t{1} << 20);
        for (int64_t t = 0; t < (int64_t{1} << mid); ++t) {
            int64_t rt = 0;
            for (int i = 0; i < mid; ++i) rt |= ((t >> i) & 1) << (mid - 1 - i);
            const int64_t m = out_order ? rt : t, rm = out_order ? t : rt;
            // rows h and h + 4 meet in 2 x 2 transposes: rev3(h + 4) = rev3(h) + 1
            const T* in = src + 2 * 8 * m;
            T* out = dst + 2 * 8 * rm;
            for (int h = 0; h < 4; ++h)
                for (int l = 0; l < 8; l += 2)
                    Ops::transpose2(in + 2 * (h * row + l), in + 2 * ((h + 4) * row + l),
                                    out + 2 * (rev3[l] * row + rev3[h]),
                                    out + 2 * (rev3[l + 1] * row + rev3[h]));
        }
    }

    static void bitrev_inplace(T* x, int64_t n, const int32_t* table) {
        const int64_t h = n;
        int i = 0;
        for (; table[i] != 0; i += 2) {
            const int64_t a = table[i], b = table[i + 1];
            T qa[8], qb[8];  // both quads saved as they are, then written transposed
            std::copy(x + a, x + a + 4, qa), std::copy(x + h + a, x + h + a + 4, qa + 4);
            std::copy(x + b, x + b + 4, qb), std::copy(x + h + b, x + h + b + 4, qb + 4);
            Ops::transpose2(qa, qa + 4, x + b, x + h + b);
            Ops::transpose2(qb, qb + 4, x + a, x + h + a);
        }
        for (bool first = true; first || table[i] != 0; first = false, ++i) {
            const int64_t a = table[i];
            Ops::transpose2(x + a, x + h + a, x + a, x + h + a);
        }
    }

    // In place: bit-reversed input of n = 16..1024 points, natural-order
    // output; tw: radix-4 table of order log2 n, entry k = (w^k, w^2k, w^3k).
    static void radix4_block(T* x, int64_t n, const T* tw) {
        Ops::template first_stage<T, Dir>(x, n);
        int r = 0;
        while ((int64_t{1} << r) < n) ++r;
        int64_t L = 4;
        if (r & 1) {
            Ops::template radix2_stage<T, Dir>(x, n, tw[6 * (n / 8)]);
            L = 8;
        }
        for (; 4 * L <= n; L *= 4) Ops::template radix4_stage<T, Dir>(x, n, L, tw);
    }

    // Radix-2 passes from span L0 to N/2 over blocks already transformed.
    static void passes(T* x, int64_t N, int64_t L0, const T* tw) {
        const int64_t chunk = sizeof(T) == sizeof(float) ? 128 : 64;
        for (int64_t L = L0; L <= N / 2; L *= 2) {
            const int64_t stride = N / (2 * L);
            for (int64_t c0 = 0; c0 < L / 2; c0 += chunk) {
                const int64_t c1 = std::min(c0 + chunk, L / 2);
                Ops::template pass_chunk<T, Dir>(x, N, L, c0, c1, false, tw, stride);
                Ops::template pass_chunk<T, Dir>(x, N, L, c0 + L / 2, c1 + L / 2, true, tw, stride);
            }
        }
    }

    // Unsplit large order r: 1024-point blocks (scaled), then the passes.
    static void blocks_and_passes(const qmx_fft_spec* s, T* x, int r, bool scaled) {
        const int64_t n = int64_t{1} << r;
        const T* tw = static_cast<const T*>(s->radix4_twiddles);
        for (int64_t b = 0; b < n; b += 1024) {
            radix4_block(x + 2 * b, 1024, tw);
            if (scaled) scale(x + 2 * b, 2048, scale_of<T>(s));
        }
        passes(x, n, 1024, static_cast<const T*>(s->pass_twiddles));
    }

    // Split transform of order r at level d, data in bit-reversed order.
    static void split(const qmx_fft_spec* s, T* x, int r, int d, T* work, bool scaled) {
        const bool dbl = sizeof(T) == sizeof(double);
        const int k = split_order(dbl, r), c = r - k;
        const int64_t a = int64_t{1} << k, n1 = int64_t{1} << c;
        for (int64_t b = 0; b < a; ++b) {
            T* blk = x + 2 * b * n1;
            if (c <= 10) {
                radix4_block(blk, n1, static_cast<const T*>(s->radix4_twiddles));
                if (scaled) scale(blk, 2 * n1, scale_of<T>(s));
            } else if (split_order(dbl, c) != 0) {
                split(s, blk, c, d + 1, work, scaled);
            } else {
                blocks_and_passes(s, blk, c, scaled);
            }
        }
        const T* tws = static_cast<const T*>(s->split_twiddles[d]);
        const T* r4 = static_cast<const T*>(s->split_radix4_twiddles[d]);
        // Vector build: the write-back of four columns and the gather of the
        // next four share one walk over the rows (a second work area on the
        // stack), so the rows, which fight over a few cache sets, are fetched
        // once per step instead of twice. Same values, other order of steps.
        if constexpr (Ops::kFusedOuter) {
            if (8 * a <= kOuterSpare) {
                alignas(32) T spare[kOuterSpare];
                T* cur = work;
                T* nxt = spare;
                Ops::template outer_gather<T, Dir>(x, n1, a, tws, cur);
                for (int64_t u0 = 0; u0 < n1; u0 += 4, tws += 8 * a) {
                    for (int t = 0; t < 4; ++t) radix4_block(cur + 2 * t * a, a, r4);
                    Ops::template outer_scatter_gather<T, Dir>(x + 2 * u0, n1, a, cur, tws + 8 * a,
                                                               u0 + 4 < n1 ? nxt : nullptr,
                                                               (u0 / 4) & 1);
                    std::swap(cur, nxt);
                }
                return;
            }
        }
        for (int64_t u0 = 0; u0 < n1; u0 += 4, tws += 8 * a) {
            Ops::template outer_gather<T, Dir>(x + 2 * u0, n1, a, tws, work);
            for (int t = 0; t < 4; ++t) radix4_block(work + 2 * t * a, a, r4);
            Ops::outer_scatter(x + 2 * u0, n1, a, work);
        }
    }

    // Bit reversal then the block, unsplit or split transform of order r >= 6.
    static void run(const qmx_fft_spec* s, const T* src, T* dst, int r, void* work, bool scaled) {
        const int64_t n = int64_t{1} << r;
        if (src == dst) {
            bitrev_inplace(dst, n, s->bitrev_table);
        } else if (Ops::kTiledBitReversal && r > 10) {
            bitrev_copy_tiled(src, dst, r);
        } else {
            bitrev_copy(src, dst, n, s->bitrev_table);
        }
        if (r <= 10) {
            radix4_block(dst, n, static_cast<const T*>(s->radix4_twiddles));
            if (scaled) scale(dst, 2 * n, scale_of<T>(s));
        } else if (split_order(sizeof(T) == sizeof(double), r) != 0) {
            split(s, dst, r, 0, static_cast<T*>(work), scaled);
        } else {
            blocks_and_passes(s, dst, r, scaled);
        }
    }
};

}  // namespace qmx::fft::inline QMX_BUILD
