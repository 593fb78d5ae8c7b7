// Mixed-radix DFT on the plan of a qmx_dft_spec: complex data of m points
// and real data of odd length n.
//
// Decimation in time. Levels i = 0..S have radix r_i, input stride
// e_i = r_0..r_(i-1), sub-length d_i = m / (r_0..r_i) and produce transforms of
// L_i = r_i d_i points; the last factor c is done first, as c-point DFTs of
// inputs gathered through the digit-reversal table. Blocks longer than the
// limit (500 double, 2000 float) are cut recursively so each block that runs
// stage by stage stays in cache. Stage twiddles: row j of level i holds
// W^(k e_i j), W = exp(-2 pi i / m), for k = 1..r-1 (radix <= 5) or k = 0..r-1.
//
// Real odd lengths never widen to complex: every sub-spectrum is kept in the
// odd packed order (X_0, Re X_1, Im X_1, ...), and a level turns r of them into
// one, computing only the bins that order stores.
#pragma once

#include "qmx/detail/build.hpp"

#include "dft_butterfly.hpp"
#include "dft_spec.hpp"

namespace qmx::dft::inline QMX_BUILD {

// Entries of the table whose evaluated part the object keeps, the same bits
// as the stored tables copied from it.
template <class T>
struct SourceTwiddles {
    const T* values;
    int L;
    explicit SourceTwiddles(const qmx_dft_spec* s)
        : values(table<T>(s->twiddle_source)), L(s->twiddle_source_length) {}
    void operator()(std::int64_t k, T* out) const {
        reduced_entry(L, k, out, [v = values](std::int64_t u, T* o) {
            o[0] = v[2 * u];
            o[1] = v[2 * u + 1];
        });
    }
};

template <class T>
struct Level {
    int r, d, e, groups;
    const T* roots;
    const T* tw;
    // Without stored rows: the object's twiddle source, and the source
    // entry W^(e j) of the r d e-point table is at j * step.
    SourceTwiddles<T> source;
    std::int64_t step;
    int length() const { return r * d; }
    // Row j of the twiddles (k = 1..r-1 for radix <= 5, k = 0..r-1 above):
    // stored, or (radix <= 5) read from the source into buf of 8 values.
    const T* row(int j, T* buf) const {
        const int k0 = r <= 5 ? 1 : 0;
        if (tw) return tw + std::int64_t{2} * j * (r - k0);
        const std::int64_t at = step * j;
        for (int k = k0; k < r; ++k) source(at * k, buf + 2 * (k - k0));
        return buf;
    }
};

template <class T>
inline Level<T> level(const qmx_dft_spec* s, int i) {
    const auto& st = s->stages[i];
    const SourceTwiddles<T> source(s);
    const std::int64_t m = std::int64_t{st.factor} * st.remaining * st.stride;
    return {st.factor,
            st.remaining,
            st.stride,
            st.groups,
            table<T>(st.roots),
            table<T>(st.stage_twiddles),
            source,
            st.stage_twiddles ? 0 : source.L / m * st.stride};
}

// The roots of a radix: constants for R = 3 and 5, the plan's table otherwise.
template <int R, class T>
inline Roots<T, R> roots_of(const T* table, int r) {
    if constexpr (R)
        return {};
    else
        return {table, r};
}

// P_p and M_p (p = 1..(r-1)/2) of an odd butterfly: on the stack for the
// unrolled radices, in the caller's scratch for the generic one.
template <class E, int R>
struct Pairs {
    E local[R ? R : 1];
    E* P;
    E* M;
    Pairs(int r, void* scratch) : P(R ? local : static_cast<E*>(scratch)), M(P + (r - 1) / 2) {}
    Pairs(const Pairs&) = delete;
    Pairs& operator=(const Pairs&) = delete;
};

// ---- complex ----

// One level's twiddled butterflies over `groups` blocks of r d elements;
// in == out allowed (each column is read before it is written).
template <Direction Dir, int R, class T>
void complex_pass(const T* in, T* out, const Level<T>& L, int groups, T* scratch) {
    const int r = R ? R : L.r, d = L.d, k0 = r <= 5 ? 1 : 0;
    Pairs<Cx<T>, R> pm(r, scratch);
    Cx<T>*P = pm.P, *M = pm.M;
    const Roots<T, R> rt = roots_of<R>(L.roots, r);
    for (int g = 0; g < groups; ++g) {
        const T* b = in + std::int64_t{2} * g * r * d;
        T* o = out + std::int64_t{2} * g * r * d;
        for (int j = 0; j < d; ++j) {
            T buf[8];
            const T* w = L.row(j, buf);
            auto A = [&](int k) {
                const Cx<T> a = load(b, std::int64_t{k} * d + j);
                return (j == 0 || k == 0) ? a : twiddle<Dir>(a, load(w, k - k0));
            };
            auto put = [&](int q, Cx<T> x) { store(o, std::int64_t{q} * d + j, x); };
            if constexpr (R == 2) {
                const Cx<T> a0 = A(0), a1 = A(1);
                put(0, a0 + a1);
                put(1, a0 - a1);
            } else if constexpr (R == 4) {
                const Cx<T> a0 = A(0), a1 = A(1), a2 = A(2), a3 = A(3);
                const Cx<T> p = a0 + a2, q = a1 + a3, u = a0 - a2, v = rot<Dir>(a1 - a3);
                put(0, p + q);
                put(2, p - q);
                put(1, u - v);
                put(3, u + v);
            } else {
                const Cx<T> a0 = A(0);
                for (int p = 1; p <= (r - 1) / 2; ++p) {
                    const Cx<T> x = A(p), y = A(r - p);
                    P[p - 1] = x + y;
                    M[p - 1] = x - y;
                }
                odd_butterfly<Dir>(rt, a0, P, M, put);
            }
        }
    }
}

template <Direction Dir, class T>
void complex_pass_any(const T* in, T* out, const Level<T>& L, int groups, T* scratch) {
    switch (L.r) {
        case 2: complex_pass<Dir, 2>(in, out, L, groups, scratch); break;
        case 3: complex_pass<Dir, 3>(in, out, L, groups, scratch); break;
        case 4: complex_pass<Dir, 4>(in, out, L, groups, scratch); break;
        case 5: complex_pass<Dir, 5>(in, out, L, groups, scratch); break;
        default: {
            const std::int64_t len = 2 * std::int64_t{L.r} * L.d;
            for (int g = 0; g < groups; ++g)
                complex_pass<Dir, 0>(in + g * len, out + g * len, L, 1, scratch);
        }
    }
}

// Untwiddled c-point DFTs: for group g and u < count, the DFT of
// x[rev[g] + u e + t e count] goes to out[(g count + u) c + t].
template <Direction Dir, int R, class T>
void complex_first_pass(const T* x, int e, T* out, int c, int count, int groups, const int32_t* rev,
                        const T* roots, T* scratch) {
    const int r = R ? R : c;
    Pairs<Cx<T>, R> pm(r, scratch);
    Cx<T>*P = pm.P, *M = pm.M;
    const Roots<T, R> rt = roots_of<R>(roots, r);
    const std::int64_t step = std::int64_t{e} * count;
    for (int g = 0; g < groups; ++g)
        for (int u = 0; u < count; ++u) {
            const T* b = x + 2 * (rev[g] + std::int64_t{u} * e);
            T* o = out + std::int64_t{2} * (std::int64_t{g} * count + u) * r;
            for (int p = 1; p <= (r - 1) / 2; ++p) {
                const Cx<T> a = load(b, p * step), y = load(b, (r - p) * step);
                P[p - 1] = a + y;
                M[p - 1] = a - y;
            }
            auto put = [&](int q, Cx<T> v) { store(o, q, v); };
            odd_butterfly<Dir>(rt, load(b, 0), P, M, put);
        }
}

template <Direction Dir, class T>
struct ComplexMixedRadix {
    const qmx_dft_spec* s;
    T* dst;
    T* scratch;
    int S;

    void block(int l, const T* x, T* Y) const {
        const Level<T> last = level<T>(s, S);
        const int c = s->stages[S + 1].factor;
        const int32_t* rev = s->digit_reversal;
        const T* croots = table<T>(s->stages[S + 1].roots);
        if (c == 3)
            complex_first_pass<Dir, 3>(x, last.e, Y, c, last.r, last.groups, rev, croots, scratch);
        else if (c == 5)
            complex_first_pass<Dir, 5>(x, last.e, Y, c, last.r, last.groups, rev, croots, scratch);
        else
            for (int j = 0; j < last.groups; ++j)
                complex_first_pass<Dir, 0>(x, last.e, Y + std::int64_t{2} * j * last.r * c, c,
                                           last.r, 1, rev + j, croots, scratch);
        for (int i = S; i >= l; --i) {
            const Level<T> L = level<T>(s, i);
            complex_pass_any<Dir>(Y, i == 0 ? dst : Y, L, L.groups, scratch);
        }
    }

    void call(int l, const T* x, T* Y) const {
        const Level<T> L = level<T>(s, l);
        if (l == S || L.length() <= kBlockLimit<T>) return block(l, x, Y);
        for (int k = 0; k < L.r; ++k)
            call(l + 1, x + std::int64_t{2} * k * L.e, Y + std::int64_t{2} * k * L.d);
        complex_pass_any<Dir>(Y, l == 0 ? dst : Y, L, 1, scratch);
    }
};

// m-point complex DFT (m = n, or n/2 for even real lengths); work aligned to
// 32 and of the object's work size. src may equal dst.
template <Direction Dir, class T>
void mixed_radix_complex(const qmx_dft_spec* s, int m, const T* src, T* dst, std::uint8_t* work) {
    T* X = dst;
    T* scratch = reinterpret_cast<T*>(work);
    if (src == dst) {  // src is read by the first stage to the end: stage in work
        X = scratch;
        scratch = reinterpret_cast<T*>(align32(work + std::int64_t{m} * kComplexBytes<T>));
    }
    ComplexMixedRadix<Dir, T>{s, dst, scratch, s->last_stage}.call(0, src, X);
}

// ---- real, odd lengths ----

// Real c-point DFTs of gathered inputs into odd packed spectra of c values.
template <int R, class T>
void real_first_pass(const T* x, int e, T* out, int c, int count, int groups, const int32_t* rev,
                     const T* roots, T* scratch) {
    const int r = R ? R : c, h = (r - 1) / 2;
    Pairs<T, R> pm(r, scratch);
    T *P = pm.P, *M = pm.M;
    const Roots<T, R> rt = roots_of<R>(roots, r);
    const std::int64_t step = std::int64_t{e} * count;
    for (int g = 0; g < groups; ++g)
        for (int u = 0; u < count; ++u) {
            const T* b = x + rev[g] + std::int64_t{u} * e;
            T* o = out + (std::int64_t{g} * count + u) * r;
            for (int p = 1; p <= h; ++p) {
                P[p - 1] = b[p * step] + b[(r - p) * step];
                M[p - 1] = b[p * step] - b[(r - p) * step];
            }
            auto put = [&](int q, T re, T im) {
                if (q == 0) {
                    o[0] = re;
                } else {
                    o[2 * q - 1] = re;
                    o[2 * q] = im;
                }
            };
            real_odd_forward(rt, b[0], P, M, put);
        }
}

// Inverse real c-point DFTs, the c reals scattered to out[rev[g] + u e + t e count].
template <int R, class T>
void real_last_pass(const T* in, int e, T* out, int c, int count, int groups, const int32_t* rev,
                    const T* roots, T* scratch) {
    const int r = R ? R : c, h = (r - 1) / 2;
    Pairs<T, R> uv(r, scratch);
    T *U = uv.P, *V = uv.M;
    const Roots<T, R> rt = roots_of<R>(roots, r);
    const std::int64_t step = std::int64_t{e} * count;
    for (int g = 0; g < groups; ++g)
        for (int u = 0; u < count; ++u) {
            const T* b = in + (std::int64_t{g} * count + u) * r;
            T* o = out + rev[g] + std::int64_t{u} * e;
            for (int p = 1; p <= h; ++p) {
                U[p - 1] = b[2 * p - 1] + b[2 * p - 1];
                V[p - 1] = b[2 * p] + b[2 * p];
            }
            auto put = [&](int t, T v) { o[t * step] = v; };
            real_odd_inverse(rt, b[0], U, V, put);
        }
}

// Bin k of an odd packed spectrum (k <= (len-1)/2).
template <class T>
inline Cx<T> bin(const T* p, std::int64_t k) {
    return {p[2 * k - 1], p[2 * k]};
}
template <class T>
inline void put_bin(T* p, std::int64_t k, Cx<T> v) {
    p[2 * k - 1] = v.re;
    p[2 * k] = v.im;
}

// Forward level pass: r odd packed sub-spectra of length d (sub-spectrum k at
// in + k d) into one of length r d; out != in.
template <int R, class T>
void real_forward_pass(const T* in, T* out, const Level<T>& L, int groups, T* scratch) {
    const int r = R ? R : L.r, h = (r - 1) / 2, d = L.d;
    const int k0 = r <= 5 ? 1 : 0;
    Pairs<Cx<T>, R> pm(r, scratch);
    Cx<T>*P = pm.P, *M = pm.M;
    T* Pr = reinterpret_cast<T*>(P);  // column 0 is real: the same room as reals
    T* Mr = Pr + h;
    const Roots<T, R> rt = roots_of<R>(L.roots, r);
    for (int g = 0; g < groups; ++g) {
        const T* b = in + std::int64_t{g} * r * d;
        T* o = out + std::int64_t{g} * r * d;
        // Column 0: the real r-point DFT of the sub-spectra's X_0.
        for (int p = 1; p <= h; ++p) {
            Pr[p - 1] = b[std::int64_t{p} * d] + b[std::int64_t{r - p} * d];
            Mr[p - 1] = b[std::int64_t{p} * d] - b[std::int64_t{r - p} * d];
        }
        real_odd_forward(rt, b[0], Pr, Mr, [&](int q, T re, T im) {
            if (q == 0)
                o[0] = re;
            else
                put_bin(o, std::int64_t{q} * d, Cx<T>{re, im});
        });
        for (int j = 1; j <= (d - 1) / 2; ++j) {
            T buf[8];
            const T* w = L.row(j, buf);
            auto A = [&](int k) {
                const Cx<T> a = bin(b + std::int64_t{k} * d, j);
                return k == 0 ? a : twiddle<Direction::forward>(a, load(w, k - k0));
            };
            for (int p = 1; p <= h; ++p) {
                const Cx<T> x = A(p), y = A(r - p);
                P[p - 1] = x + y;
                M[p - 1] = x - y;
            }
            // Bins above the middle are stored as the conjugate of their mirror.
            odd_butterfly<Direction::forward>(rt, A(0), P, M, [&](int q, Cx<T> x) {
                if (q <= h)
                    put_bin(o, j + std::int64_t{q} * d, x);
                else
                    put_bin(o, (d - j) + std::int64_t{r - 1 - q} * d, Cx<T>{x.re, -x.im});
            });
        }
    }
}

// Inverse level pass: one odd packed spectrum of length r d into r of length d.
template <int R, class T>
void real_inverse_pass(const T* in, T* out, const Level<T>& L, int groups, T* scratch) {
    const int r = R ? R : L.r, h = (r - 1) / 2, d = L.d;
    const int k0 = r <= 5 ? 1 : 0;
    Pairs<Cx<T>, R> pm(r, scratch);
    Cx<T>*P = pm.P, *M = pm.M;
    T* U = reinterpret_cast<T*>(P);  // column 0 is real: the same room as reals
    T* V = U + h;
    const Roots<T, R> rt = roots_of<R>(L.roots, r);
    for (int g = 0; g < groups; ++g) {
        const T* b = in + std::int64_t{g} * r * d;
        T* o = out + std::int64_t{g} * r * d;
        for (int q = 1; q <= h; ++q) {
            const Cx<T> x = bin(b, std::int64_t{q} * d);
            U[q - 1] = x.re + x.re;
            V[q - 1] = x.im + x.im;
        }
        real_odd_inverse(rt, b[0], U, V, [&](int k, T v) { o[std::int64_t{k} * d] = v; });
        for (int j = 1; j <= (d - 1) / 2; ++j) {
            auto X = [&](int q) {
                if (q <= h) return bin(b, j + std::int64_t{q} * d);
                const Cx<T> m = bin(b, (d - j) + std::int64_t{r - 1 - q} * d);
                return Cx<T>{m.re, -m.im};
            };
            for (int p = 1; p <= h; ++p) {
                const Cx<T> x = X(p), y = X(r - p);
                P[p - 1] = x + y;
                M[p - 1] = x - y;
            }
            T buf[8];
            const T* w = L.row(j, buf);
            odd_butterfly<Direction::inverse>(rt, X(0), P, M, [&](int k, Cx<T> a) {
                put_bin(o + std::int64_t{k} * d, j,
                        k == 0 ? a : twiddle<Direction::inverse>(a, load(w, k - k0)));
            });
        }
    }
}

template <Direction Dir, class T>
void real_pass_any(const T* in, T* out, const Level<T>& L, int groups, T* scratch) {
    auto run = [&]<int R>(const T* i, T* o, int g) {
        if constexpr (Dir == Direction::forward)
            real_forward_pass<R>(i, o, L, g, scratch);
        else
            real_inverse_pass<R>(i, o, L, g, scratch);
    };
    if (L.r == 3) return run.template operator()<3>(in, out, groups);
    if (L.r == 5) return run.template operator()<5>(in, out, groups);
    const std::int64_t len = std::int64_t{L.r} * L.d;
    for (int g = 0; g < groups; ++g) run.template operator()<0>(in + g * len, out + g * len, 1);
}

template <class T>
struct RealMixedRadix {
    const qmx_dft_spec* s;
    int S;
    int c;
    Level<T> last;
    const T* croots;

    explicit RealMixedRadix(const qmx_dft_spec* spec)
        : s(spec),
          S(spec->last_stage),
          c(spec->stages[S + 1].factor),
          last(level<T>(spec, S)),
          croots(table<T>(spec->stages[S + 1].roots)) {}

    Level<T> lv(int i) const { return level<T>(s, i); }

    void first_stage(const T* x, T* Y, int groups, const int32_t* rev, T* scratch) const {
        if (c == 3)
            return real_first_pass<3>(x, last.e, Y, c, last.r, groups, rev, croots, scratch);
        if (c == 5)
            return real_first_pass<5>(x, last.e, Y, c, last.r, groups, rev, croots, scratch);
        for (int j = 0; j < groups; ++j)
            real_first_pass<0>(x, last.e, Y + std::int64_t{j} * last.r * c, c, last.r, 1, rev + j,
                               croots, scratch);
    }
    void last_stage(const T* Y, T* q, int groups, const int32_t* rev, T* scratch) const {
        if (c == 3) return real_last_pass<3>(Y, last.e, q, c, last.r, groups, rev, croots, scratch);
        if (c == 5) return real_last_pass<5>(Y, last.e, q, c, last.r, groups, rev, croots, scratch);
        for (int j = 0; j < groups; ++j)
            real_last_pass<0>(Y + std::int64_t{j} * last.r * c, last.e, q, c, last.r, 1, rev + j,
                              croots, scratch);
    }
    // Stage by stage over levels S..l: the first stage writes `a`, the passes
    // alternate so that the pass of level l writes `out`.
    void forward_stages(int l, const T* x, T* a, T* b, T* out, T* scratch) const {
        first_stage(x, a, last.groups, s->digit_reversal, scratch);
        for (int i = S; i >= l; --i) {
            const Level<T> L = lv(i);
            real_pass_any<Direction::forward>(a, i == l ? out : b, L, L.groups, scratch);
            std::swap(a, b);
        }
    }
    void forward_call(int l, const T* x, T* Y, T* Z) const {
        const Level<T> L = lv(l);
        if (l == S || L.length() <= kBlockLimit<T>) {
            T* scratch = Z + L.length();
            if ((S - l) % 2)
                forward_stages(l, x, Y, Z, Y, scratch);
            else
                forward_stages(l, x, Z, Y, Y, scratch);
            return;
        }
        for (int k = 0; k < L.r; ++k)
            forward_call(l + 1, x + std::int64_t{k} * L.e, Z + std::int64_t{k} * L.d,
                         Z + L.length());
        real_pass_any<Direction::forward>(Z, Y, L, 1, Z + L.length());
    }
    // Passes of levels l..S alternating from p, then the last stage into q.
    void inverse_stages(int l, const T* p, T* a, T* b, T* q, T* scratch) const {
        const T* in = p;
        for (int i = l; i <= S; ++i) {
            const Level<T> L = lv(i);
            real_pass_any<Direction::inverse>(in, a, L, L.groups, scratch);
            in = a;
            std::swap(a, b);
        }
        last_stage(in, q, last.groups, s->digit_reversal, scratch);
    }
    void inverse_call(int l, T* p, T* q, T* Z) const {
        const Level<T> L = lv(l);
        T* scratch = Z + L.length();
        if (L.length() > kBlockLimit<T> || l == S) {
            real_pass_any<Direction::inverse>(p, Z, L, 1, scratch);
            if (l == S) return last_stage(Z, q, 1, s->digit_reversal, scratch);
            for (int k = 0; k < L.r; ++k)
                inverse_call(l + 1, Z + std::int64_t{k} * L.d, q + std::int64_t{k} * L.e, scratch);
            return;
        }
        inverse_stages(l, p, Z, p, q, scratch);
    }
};

// n real values to their odd packed spectrum; src may equal dst.
template <class T>
void mixed_radix_real_forward(const qmx_dft_spec* s, const T* src, T* dst, std::uint8_t* work) {
    const int n = s->length;
    const RealMixedRadix<T> mr(s);
    const int S = mr.S;
    T* W1 = reinterpret_cast<T*>(work);
    T* W2 = W1 + n;
    T* scratch = reinterpret_cast<T*>(align32(reinterpret_cast<std::uint8_t*>(W2 + n)));
    if (n <= kBlockLimit<T> && S >= 1) {
        if (S % 2 == 0)
            mr.forward_stages(0, src, W1, dst, dst, scratch);
        else if (src != dst)
            mr.forward_stages(0, src, dst, W1, dst, scratch);
        else
            mr.forward_stages(0, src, W2, W1, dst, scratch);
    } else if (S == 0) {
        mr.forward_stages(0, src, W1, dst, dst, scratch);
    } else {
        const Level<T> L0 = mr.lv(0);
        for (int k = 0; k < L0.r; ++k) mr.forward_call(1, src + k, W1 + std::int64_t{k} * L0.d, W2);
        real_pass_any<Direction::forward>(W1, dst, L0, 1, W2);
    }
}

// Odd packed spectrum to n reals (unnormalised); src may equal dst.
template <class T>
void mixed_radix_real_inverse(const qmx_dft_spec* s, const T* src, T* dst, std::uint8_t* work) {
    const int n = s->length;
    const RealMixedRadix<T> mr(s);
    const int S = mr.S;
    T* W1 = reinterpret_cast<T*>(work);
    T* W2 = W1 + n;
    T* scratch = reinterpret_cast<T*>(align32(reinterpret_cast<std::uint8_t*>(W2 + n)));
    if (n <= kBlockLimit<T> && S >= 1) {
        // The pass of level S must land in W1: pick the first target by parity.
        if (S % 2 == 0)
            mr.inverse_stages(0, src, W1, dst, dst, scratch);
        else if (src != dst)
            mr.inverse_stages(0, src, dst, W1, dst, scratch);
        else
            mr.inverse_stages(0, src, W2, W1, dst, scratch);
        return;
    }
    const Level<T> L0 = mr.lv(0);
    real_pass_any<Direction::inverse>(src, W1, L0, 1, scratch);
    if (S == 0) return mr.last_stage(W1, dst, 1, s->digit_reversal, scratch);
    for (int k = 0; k < L0.r; ++k) mr.inverse_call(1, W1 + std::int64_t{k} * L0.d, dst + k, W2);
}

}  // namespace qmx::dft::inline QMX_BUILD
