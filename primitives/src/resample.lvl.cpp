#include "qmx/detail/build.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "qmx/internal.h"
#include "qmx/memory.h"
#include "resample.hpp"

namespace qmx::QMX_BUILD {

namespace {

constexpr std::int64_t kMaxObjectBytes = 2147483646;

// Four double lanes as one vector (per-lane IEEE arithmetic, any level).
typedef double V4d __attribute__((vector_size(32)));
typedef float V4f __attribute__((vector_size(16)));

// Modified Bessel function of the first kind, order 0, by its power series;
// +inf once the sum overflows (x above about 713), where the series would
// otherwise never meet its stopping test.
double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1;; ++k) {
        const double t = (x * 0.5) / k;
        term = term * t * t;
        sum = sum + term;
        if (term < 1e-21 * sum || std::isinf(sum)) return sum;
    }
}

std::int64_t round_up(std::int64_t n, std::int64_t to) { return (n + to - 1) / to * to; }

// Byte offsets of the parts of one object block.
struct Layout {
    std::int64_t advance, pointers, slots, total;
};

Layout layout_of(std::int64_t up, std::int64_t slot_floats) {
    Layout l;
    l.advance = round_up(sizeof(qmx_resampler), 32);
    l.pointers = round_up(l.advance + up * std::int64_t{sizeof(std::int16_t)}, 32);
    l.slots = round_up(l.pointers + up * std::int64_t{sizeof(float*)}, 32);
    l.total = l.slots + up * slot_floats * std::int64_t{sizeof(float)};
    return l;
}

// The windowed-sinc prototype h(0 .. np-1), taps at multiples of g summing to
// one over the symmetric filter.
void build_prototype(double* h, int np, int g, double roll_off, double alpha) {
    const double step = M_PI / g;
    h[0] = roll_off;
    for (int u = 1; u < np; ++u) h[u] = std::sin(roll_off * step * u) / (step * u);
    const double i0_alpha = bessel_i0(alpha);
    for (int u = 0; u < np; ++u) {
        const double r = static_cast<double>(u) / (np - 1);
        const double arg = 1.0 - r * r;
        h[u] *= bessel_i0(alpha * (arg > 0 ? std::sqrt(arg) : 0.0)) / i0_alpha;
    }
    double s = 0;
    for (int u = g; u < np; u += g) s += h[u];
    l0::qmx_mul_const_inplace_f64(1.0 / (h[0] + 2 * s), h, np);
}

// Phase 0 is centred on a sample (2H + 1 taps), phase j lies j/up after one.
void fill_slots(qmx_resampler* r, const double* h, bool normalise_dc) {
    const int up = r->up, half = r->half_len;
    for (int phase = 0; phase < up; ++phase) {
        float* slot = r->phases[phase];
        const int taps = phase == 0 ? 2 * half + 1 : 2 * half;
        auto tap = [&](int m) {
            const std::int64_t u =
                phase == 0 ? std::int64_t{half - m} * up : phase + std::int64_t{half - 1 - m} * up;
            return h[u < 0 ? -u : u];
        };
        // Downsampling: every phase on its own gets DC gain down/up, which
        // the run's factor up/down turns into exactly one.
        double scale = 1.0;
        if (normalise_dc) {
            double sum = 0;
            for (int m = 0; m < taps; ++m) sum += tap(m);
            scale = static_cast<double>(r->down) / up / sum;
        }
        for (int m = 0; m < taps; ++m) slot[m] = static_cast<float>(tap(m) * scale);
        std::fill(slot + taps, slot + 2 * half + 4, 0.0f);
    }
}

void fill_advance(qmx_resampler* r) {
    const std::int64_t up = r->up, down = r->down;
    for (std::int64_t phase = 0; phase < up; ++phase)
        r->advance[phase] = static_cast<std::int16_t>((phase + down) / up + (phase == 0) -
                                                      ((phase + down) % up == 0));
}

// Dot product of `taps` coefficients with x[start ..]; samples outside
// x[0 .. len-1] read as zero when Bounded. Four double lanes in a fixed
// order, so both forms and every level give the same sum; float products are
// exact in double.
template <bool Bounded>
inline double dot(const float* coef, const float* x, std::int64_t start, std::int64_t len,
                  int taps) {
    auto at = [&](int m) -> double {
        if constexpr (Bounded) {
            const std::int64_t i = start + m;
            return i >= 0 && i < len ? x[i] : 0.0f;
        } else {
            return x[start + m];
        }
    };
    int m = 0;
    double s;
    if constexpr (Bounded) {
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (; m + 4 <= taps; m += 4) {
            s0 += at(m) * coef[m];
            s1 += at(m + 1) * coef[m + 1];
            s2 += at(m + 2) * coef[m + 2];
            s3 += at(m + 3) * coef[m + 3];
        }
        s = (s0 + s1) + (s2 + s3);
    } else {
        // The same four lanes as one vector: the same products and sums.
        V4d acc = {0, 0, 0, 0};
        for (; m + 4 <= taps; m += 4) {
            V4f xf, cf;
            std::memcpy(&xf, x + start + m, sizeof xf);
            std::memcpy(&cf, coef + m, sizeof cf);
            acc += __builtin_convertvector(xf, V4d) * __builtin_convertvector(cf, V4d);
        }
        s = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    }
    for (; m < taps; ++m) s += at(m) * coef[m];
    return s;
}

// Kaiser window I0(alpha sqrt(arg))/I0(alpha), continued smoothly past the
// window's end (arg < 0) by the same power series in alpha^2 arg / 4, so the
// interpolation stencils of the bank-free form never straddle a kink.
double kaiser(double arg, double alpha, double i0_alpha) {
    if (arg >= 0) return bessel_i0(alpha * std::sqrt(arg)) / i0_alpha;
    const double w = alpha * alpha * arg * 0.25;
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 400; ++k) {
        term = term * w / (static_cast<double>(k) * k);
        sum = sum + term;
        if (std::fabs(term) < 1e-21 * std::fabs(sum)) break;
    }
    return sum / i0_alpha;
}

// The windowed sinc at u (in 1/g units), before normalisation.
double windowed_sinc(double u, double g, double np1, double roll_off, double alpha,
                     double i0_alpha) {
    const double step = M_PI / g;
    const double sinc = u == 0 ? roll_off : std::sin(roll_off * step * u) / (step * u);
    const double r = u / np1;
    return sinc * kaiser(1.0 - r * r, alpha, i0_alpha);
}

// Bank-free form: the normalised prototype at u = i up / kResampleCells for
// i = -2 .. last, into proto[0 .. last + 2].
void fill_free_prototype(double* proto, std::int64_t last, std::int64_t up, std::int64_t down,
                         std::int64_t np, double roll_off, double alpha) {
    const double g = static_cast<double>(std::max(up, down));
    const double np1 = static_cast<double>(np - 1);
    const double i0_alpha = bessel_i0(alpha);
    double s = 0;
    for (std::int64_t u = std::max(up, down); u < np; u += std::max(up, down))
        s += windowed_sinc(static_cast<double>(u), g, np1, roll_off, alpha, i0_alpha);
    const double scale = 1.0 / (roll_off + 2 * s);
    for (std::int64_t i = -2; i <= last; ++i) {
        const double u = static_cast<double>(i < 0 ? -i : i) * static_cast<double>(up) /
                         static_cast<double>(kResampleCells);
        proto[i + 2] = windowed_sinc(u, g, np1, roll_off, alpha, i0_alpha) * scale;
    }
}

// Per cell offset ip (0 .. kResampleCells - 1) of a phase, the four table
// entries each of the 2H taps interpolates from: stencil[(ip 4 + k) 2H + m],
// k = 0 .. 3 matching the weights of offsets -1, 0, 1, 2 from the tap's own
// position, so one output's taps come from contiguous memory.
void fill_free_stencils(double* stencil, const double* proto, std::int64_t half) {
    const std::int64_t len = 2 * half, cells = kResampleCells;
    const double* t = proto + 2;
    for (std::int64_t ip = 0; ip < cells; ++ip)
        for (std::int64_t k = 0; k < 4; ++k)
            for (std::int64_t m = 0; m < len; ++m) {
                // Taps before the centre sit ip cells past a whole sample;
                // the mirrored ones ip cells before one, read backwards.
                const std::int64_t i = m < half ? ip + (half - 1 - m) * cells - 1 + k
                                                : (m - half + 1) * cells - ip + 1 - k;
                stencil[(ip * 4 + k) * len + m] = t[i];
            }
}

typedef std::int32_t V4i __attribute__((vector_size(16)));

// Dot product and tap sum of one output on the centre phase (2H + 1 taps
// straight from the prototype).
template <bool Bounded>
void centre_output(const qmx_resampler* r, const float* x, std::int64_t len, std::int64_t q,
                   double* acc_out, double* sum_out) {
    const std::int64_t half = r->half_len, cells = kResampleCells;
    const double* t = r->proto + 2;
    double acc = 0, sum = 0;
    const std::int64_t w = q - half;
    for (std::int64_t m = 0; m <= 2 * half; ++m) {
        const std::int64_t i = w + m;
        const double xi = !Bounded || (i >= 0 && i < len) ? x[i] : 0.0f;
        const double tap = t[(half > m ? half - m : m - half) * cells];
        acc += xi * tap;
        sum += tap;
    }
    *acc_out = acc;
    *sum_out = sum;
}

// Dot product and tap sum of one output between samples: every tap is the
// prototype interpolated (cubic, four entries from the stencil `s`) with the
// weights the taps of one output share.
template <bool Bounded>
void offset_output(const qmx_resampler* r, const float* x, std::int64_t len, std::int64_t q,
                   const double* s, double wm, double w0, double w1, double w2, double* acc_out,
                   double* sum_out) {
    const std::int64_t half = r->half_len, taps = 2 * half;
    auto at = [&](std::int64_t i) -> double { return i >= 0 && i < len ? x[i] : 0.0f; };
    const std::int64_t w = q - half + 1;
    V4d vacc = {0, 0, 0, 0}, vsum = {0, 0, 0, 0};
    for (std::int64_t m = 0; m < taps; m += 4) {  // 2H is a multiple of 4
        V4d a0, a1, a2, a3;
        std::memcpy(&a0, s + m, sizeof a0);
        std::memcpy(&a1, s + taps + m, sizeof a1);
        std::memcpy(&a2, s + 2 * taps + m, sizeof a2);
        std::memcpy(&a3, s + 3 * taps + m, sizeof a3);
        const V4d tap = a0 * wm + a1 * w0 + a2 * w1 + a3 * w2;
        V4d xv;
        if constexpr (Bounded) {
            xv = V4d{at(w + m), at(w + m + 1), at(w + m + 2), at(w + m + 3)};
        } else {
            V4f xf;
            std::memcpy(&xf, x + w + m, sizeof xf);
            xv = __builtin_convertvector(xf, V4d);
        }
        vacc += xv * tap;
        vsum += tap;
    }
    *acc_out = (vacc[0] + vacc[1]) + (vacc[2] + vacc[3]);
    *sum_out = (vsum[0] + vsum[1]) + (vsum[2] + vsum[3]);
}

// The bank-free form, outputs from position p0 (in 1/up units) on. Each
// output's taps are the prototype interpolated at its exact phase. The work
// goes in blocks of outputs: positions, then the cells and interpolation
// weights four outputs at a time, then the dot products, then the scaling
// four at a time. Every lane does one output's own arithmetic in the same
// order, so blocking changes no bit.
void run_bank_free(const qmx_resampler* r, const float* x, std::int64_t len, float* dst,
                   std::int64_t p0, std::int64_t count, double c, bool keep_double) {
    const std::int64_t up = r->up, down = r->down, half = r->half_len, taps = 2 * half;
    const std::int64_t cells = kResampleCells;
    // 64-bit positions: q whole input samples plus j/up (j < up < 2^31).
    const std::int64_t step_q = down / up, step_j = down % up;
    std::int64_t q = p0 / up, j = p0 % up;
    // Downsampling normalises each output's taps to DC gain down/up.
    const double dc_gain = up < down ? static_cast<double>(down) / static_cast<double>(up) : 0.0;
    // The tap's position in cells, j cells / up, without a division.
    const double cell_scale = static_cast<double>(cells) / static_cast<double>(up);
    const double sixth = 1.0 / 6.0;
    const std::int32_t lc = static_cast<std::int32_t>(cells - 1);
    const V4i last_cell = {lc, lc, lc, lc};
    constexpr int kBlock = 64;
    std::int64_t qs[kBlock] = {};
    alignas(32) std::int32_t js[kBlock] = {}, ips[kBlock] = {};
    alignas(32) double wm[kBlock], w0[kBlock], w1[kBlock], w2[kBlock];
    alignas(32) double acc[kBlock] = {}, sum[kBlock];
    std::fill(sum, sum + kBlock, 1.0);
    for (std::int64_t k0 = 0; k0 < count; k0 += kBlock) {
        const int nb = static_cast<int>(std::min<std::int64_t>(kBlock, count - k0));
        for (int b = 0; b < nb; ++b) {
            qs[b] = q;
            js[b] = static_cast<std::int32_t>(j);
            j += step_j;
            const bool wrap = j >= up;
            j -= wrap ? up : 0;
            q += step_q + wrap;
        }
        for (int b = 0; b < kBlock; b += 4) {
            V4i jv;
            std::memcpy(&jv, js + b, sizeof jv);
            const V4d cell = __builtin_convertvector(jv, V4d) * cell_scale;
            V4i ip = __builtin_convertvector(cell, V4i);
            ip = ip > last_cell ? last_cell : ip;
            const V4d f = cell - __builtin_convertvector(ip, V4d);
            const V4d vm = -f * (f - 1.0) * (f - 2.0) * sixth,
                      v0 = (f + 1.0) * (f - 1.0) * (f - 2.0) * 0.5,
                      v1 = -(f + 1.0) * f * (f - 2.0) * 0.5, v2 = (f + 1.0) * f * (f - 1.0) * sixth;
            std::memcpy(ips + b, &ip, sizeof ip);
            std::memcpy(wm + b, &vm, sizeof vm);
            std::memcpy(w0 + b, &v0, sizeof v0);
            std::memcpy(w1 + b, &v1, sizeof v1);
            std::memcpy(w2 + b, &v2, sizeof v2);
        }
        for (int b = 0; b < nb; ++b) {
            const std::int64_t qb = qs[b];
            const std::int64_t first = qb - half + (js[b] != 0);
            const bool inside = first >= 0 && first + taps + 1 <= len;
            if (js[b] == 0) {
                if (inside)
                    centre_output<false>(r, x, len, qb, acc + b, sum + b);
                else
                    centre_output<true>(r, x, len, qb, acc + b, sum + b);
                continue;
            }
            const double* s = r->stencils + std::int64_t{ips[b]} * 4 * taps;
            if (inside)
                offset_output<false>(r, x, len, qb, s, wm[b], w0[b], w1[b], w2[b], acc + b,
                                     sum + b);
            else
                offset_output<true>(r, x, len, qb, s, wm[b], w0[b], w1[b], w2[b], acc + b, sum + b);
        }
        for (int b = 0; b < kBlock; b += 4) {
            V4d a, sm;
            std::memcpy(&a, acc + b, sizeof a);
            std::memcpy(&sm, sum + b, sizeof sm);
            if (dc_gain != 0.0) a = a * (dc_gain / sm);
            if (!keep_double) a = __builtin_convertvector(__builtin_convertvector(a, V4f), V4d);
            const V4f out = __builtin_convertvector(a * c, V4f);
            if (b + 4 <= nb) {
                std::memcpy(dst + k0 + b, &out, sizeof out);
            } else {
                for (int l = 0; b + l < nb; ++l) dst[k0 + b + l] = out[l];
                break;
            }
        }
    }
}

qmx_status create_bank_free(qmx_resampler** out, std::int64_t up, std::int64_t down,
                            std::int64_t lf, std::int64_t np, float roll_off, float alpha,
                            int hint) {
    const std::int64_t half = lf / 2;
    if (lf > kResampleMaxFreeLen) return qmxStsBadArgErr;
    const std::int64_t last = half * kResampleCells + 2;
    const std::int64_t head = round_up(sizeof(qmx_resampler), 32);
    const std::int64_t stencils_at = head + round_up((last + 3) * std::int64_t{sizeof(double)}, 32);
    const std::int64_t total = stencils_at + kResampleCells * 4 * lf * std::int64_t{sizeof(double)};
    auto* block = static_cast<char*>(qmx_alloc_bytes(static_cast<int>(total)));
    if (!block) return qmxStsMemAllocErr;
    auto* r = reinterpret_cast<qmx_resampler*>(block);
    auto* proto = reinterpret_cast<double*>(block + head);
    fill_free_prototype(proto, last, up, down, np, roll_off, alpha);
    auto* stencils = reinterpret_cast<double*>(block + stencils_at);
    fill_free_stencils(stencils, proto, half);
    r->down = static_cast<std::int32_t>(down);
    r->up = static_cast<std::int32_t>(up);
    r->gain = 1.0f;
    r->half_len = static_cast<std::int32_t>(half);
    r->flags = hint == 2 ? kResampleKeepDouble : kResampleRoundFloat;
    r->advance = nullptr;
    r->phases = nullptr;
    r->proto = proto;
    r->stencils = stencils;
    *out = r;
    return qmxStsNoErr;
}

}  // namespace

qmx_status qmx_resampler_create(qmx_resampler** out, int inRate, int outRate, int filterLen,
                                float rollOff, float alpha, int hint) {
    if (!out) return qmxStsNullPtrErr;
    if (inRate < 1 || outRate < 1 || filterLen < 1) return qmxStsSizeErr;
    if (!(rollOff > 0.0f && rollOff <= 1.0f) || !(alpha >= 1.0f)) return qmxStsBadArgErr;
    if (std::isinf(bessel_i0(alpha))) return qmxStsBadArgErr;  // no window for so large an alpha
    const int g0 = std::gcd(inRate, outRate);
    const std::int64_t down = inRate / g0, up = outRate / g0;
    const std::int64_t lf = (std::int64_t{filterLen} + 3) / 4 * 4;
    const std::int64_t half = lf / 2;
    // A bank needs every phase's slot and an advance that fits 16 bits; past
    // that the object keeps only the prototype, whatever the rates.
    const bool bank = up <= resample_bank_phase_limit && (up - 1 + down) / up + 1 <= INT16_MAX;
    if (bank && up > kMaxObjectBytes / ((lf + 4) * std::int64_t{sizeof(float)}))
        return qmxStsBadArgErr;
    // Prototype length as single-precision arithmetic gives it, but never
    // shorter than the H*up + 1 taps the slots read.
    const float single_np1 =
        up >= down ? ((static_cast<float>(lf) + 0.00001f) * 0.5f) * static_cast<float>(up)
                   : ((static_cast<float>(lf) * static_cast<float>(up) / static_cast<float>(down) +
                       0.00001f) *
                      0.5f) *
                         static_cast<float>(down);
    const std::int64_t np =
        std::max<std::int64_t>(static_cast<std::int64_t>(single_np1), half * up) + 1;
    if (!bank) return create_bank_free(out, up, down, lf, np, rollOff, alpha, hint);
    const Layout lay = layout_of(up, lf + 4);
    if (np + 1 > INT32_MAX / 8 || lay.total + np * std::int64_t{sizeof(double)} > kMaxObjectBytes)
        return qmxStsBadArgErr;

    double* h = qmx_alloc_f64(static_cast<int>(np + 1));
    if (!h) return qmxStsMemAllocErr;
    auto* block = static_cast<char*>(qmx_alloc_bytes(static_cast<int>(lay.total)));
    if (!block) {
        qmx_free(h);
        return qmxStsMemAllocErr;
    }
    build_prototype(h, static_cast<int>(np), static_cast<int>(std::max(up, down)), rollOff, alpha);

    auto* r = reinterpret_cast<qmx_resampler*>(block);
    r->down = static_cast<std::int32_t>(down);
    r->up = static_cast<std::int32_t>(up);
    r->gain = 1.0f;
    r->half_len = static_cast<std::int32_t>(half);
    r->advance = reinterpret_cast<std::int16_t*>(block + lay.advance);
    r->phases = reinterpret_cast<float**>(block + lay.pointers);
    auto* slots = reinterpret_cast<float*>(block + lay.slots);
    for (std::int64_t phase = 0; phase < up; ++phase) r->phases[phase] = slots + phase * (lf + 4);
    fill_advance(r);
    fill_slots(r, h, up < down);
    qmx_free(h);
    r->flags = hint == 2 ? kResampleKeepDouble : kResampleRoundFloat;
    r->proto = nullptr;
    r->stencils = nullptr;
    *out = r;
    return qmxStsNoErr;
}

qmx_status qmx_resample_f32(const qmx_resampler* state, const float* src, int len, float* dst,
                            float norm, double* time, int* outLen) {
    if (!state || !src || !dst || !outLen || !time) return qmxStsNullPtrErr;
    if (len < 1) return qmxStsSizeErr;
    const double t0 = *time;
    if (!(t0 >= 0.0 && t0 < 0x1p31)) return qmxStsBadArgErr;
    const std::int64_t up = state->up, down = state->down, half = state->half_len;
    const std::int64_t e = static_cast<std::int64_t>(t0);
    const double frac = t0 - static_cast<double>(e);
    const std::int64_t start_phase =
        static_cast<std::int64_t>(frac * static_cast<double>(up) + 0.5);
    const std::int64_t p0 = up * e + start_phase;
    const std::int64_t end = up * (e + len);
    const std::int64_t count = p0 < end ? (end - p0 + down - 1) / down : 0;
    if (count > INT32_MAX) return qmxStsBadArgErr;

    const double c = std::min(static_cast<double>(up) / static_cast<double>(down), 1.0) *
                     static_cast<double>(state->gain) * static_cast<double>(norm);
    const bool keep_double = state->flags & kResampleKeepDouble;
    if (state->proto) {
        run_bank_free(state, src, len, dst, p0, count, c, keep_double);
        *outLen = static_cast<int>(count);
        *time =
            static_cast<double>(p0 + count * down - start_phase) / static_cast<double>(up) + frac;
        return qmxStsNoErr;
    }
    const std::int64_t down_mod = down % up;
    std::int64_t phase = p0 % up;
    std::int64_t window = p0 / up - half + 1 - (phase == 0);  // first input sample of the window
    for (std::int64_t k = 0; k < count; ++k) {
        const int taps = static_cast<int>(2 * half + (phase == 0));
        const float* coef = state->phases[phase];
        double d = window >= 0 && window + taps <= len ? dot<false>(coef, src, window, len, taps)
                                                       : dot<true>(coef, src, window, len, taps);
        if (!keep_double) d = static_cast<float>(d);
        dst[k] = static_cast<float>(d * c);
        window += state->advance[phase];
        phase += down_mod;
        if (phase >= up) phase -= up;
    }
    *outLen = static_cast<int>(count);
    *time = static_cast<double>(p0 + count * down - start_phase) / static_cast<double>(up) + frac;
    return qmxStsNoErr;
}

qmx_status qmx_resampler_destroy(qmx_resampler* state) {
    if (!state) return qmxStsNullPtrErr;
    qmx_free(state);
    return qmxStsNoErr;
}

}  // namespace qmx::QMX_BUILD
