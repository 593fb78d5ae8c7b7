// Test helpers for the DFT entries: one call of any kind and direction through
// the public API, and a long-double FFTW reference to compare it with.
#pragma once

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "qmx/dft.h"

namespace dfttest {

enum class Kind { c64, c32, r64, r32 };
inline const char* name(Kind k) {
    static const char* const names[] = {"c64", "c32", "r64", "r32"};
    return names[static_cast<int>(k)];
}
inline bool is_real(Kind k) { return k == Kind::r64 || k == Kind::r32; }
inline bool is_float(Kind k) { return k == Kind::c32 || k == Kind::r32; }
inline constexpr Kind kAllKinds[] = {Kind::c64, Kind::c32, Kind::r64, Kind::r32};

// Values a transform reads: 2n for complex kinds; n samples (forward) or the
// half spectrum (inverse) for real kinds.
inline int in_count(Kind k, int n, bool fwd) {
    return !is_real(k) ? 2 * n : fwd ? n : 2 * (n / 2 + 1);
}
inline int out_count(Kind k, int n, bool fwd) { return in_count(k, n, !fwd); }

inline qmx_status create(Kind k, qmx_dft_spec** s, int n, int flag, int hint = 0) {
    switch (k) {
        case Kind::c64: return qmx_dft_create_c64(s, n, flag, hint);
        case Kind::c32: return qmx_dft_create_c32(s, n, flag, hint);
        case Kind::r64: return qmx_dft_create_r64(s, n, flag, hint);
        default: return qmx_dft_create_r32(s, n, flag, hint);
    }
}
inline qmx_status destroy(Kind k, qmx_dft_spec* s) {
    switch (k) {
        case Kind::c64: return qmx_dft_destroy_c64(s);
        case Kind::c32: return qmx_dft_destroy_c32(s);
        case Kind::r64: return qmx_dft_destroy_r64(s);
        default: return qmx_dft_destroy_r32(s);
    }
}

// One transform on raw element arrays (doubles or floats by kind).
inline qmx_status run(Kind k, bool fwd, const void* src, void* dst, const qmx_dft_spec* s,
                      uint8_t* work) {
    switch (k) {
        case Kind::c64: {
            auto* a = static_cast<const qmx_complex64*>(src);
            auto* b = static_cast<qmx_complex64*>(dst);
            return fwd ? qmx_dft_forward_c64(a, b, s, work) : qmx_dft_inverse_c64(a, b, s, work);
        }
        case Kind::c32: {
            auto* a = static_cast<const qmx_complex32*>(src);
            auto* b = static_cast<qmx_complex32*>(dst);
            return fwd ? qmx_dft_forward_c32(a, b, s, work) : qmx_dft_inverse_c32(a, b, s, work);
        }
        case Kind::r64: {
            auto* a = static_cast<const double*>(src);
            auto* b = static_cast<double*>(dst);
            return fwd ? qmx_dft_forward_r64(a, b, s, work) : qmx_dft_inverse_r64(a, b, s, work);
        }
        default: {
            auto* a = static_cast<const float*>(src);
            auto* b = static_cast<float*>(dst);
            return fwd ? qmx_dft_forward_r32(a, b, s, work) : qmx_dft_inverse_r32(a, b, s, work);
        }
    }
}

// Element storage of either precision, read and written as long double.
struct Buf {
    Kind kind;
    std::vector<double> d;
    std::vector<float> f;
    Buf(Kind k, int count, double fill = 0) : kind(k) {
        if (is_float(k))
            f.assign(count, float(fill));
        else
            d.assign(count, fill);
    }
    int size() const { return is_float(kind) ? int(f.size()) : int(d.size()); }
    void* data() { return is_float(kind) ? static_cast<void*>(f.data()) : d.data(); }
    long double get(int i) const { return is_float(kind) ? f[i] : d[i]; }
    void set(int i, long double v) {
        if (is_float(kind))
            f[i] = float(v);
        else
            d[i] = double(v);
    }
    bool operator==(const Buf& o) const { return d == o.d && f == o.f; }
};

inline Buf random_buf(Kind k, int count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Buf b(k, count);
    for (int i = 0; i < count; ++i) b.set(i, u(gen));
    return b;
}

// The long-double transform's buffers and plans, kept from one call to the
// next: the sweeps take many transforms of one length, and fresh buffers of
// tens of megabytes cost their page faults every time.
struct ReferenceWorkspace {
    int n = 0;
    fftwl_complex *in = nullptr, *out = nullptr;
    fftwl_plan plans[2] = {nullptr, nullptr};  // backward, forward
    void release() {
        for (fftwl_plan& p : plans)
            if (p) fftwl_destroy_plan(p), p = nullptr;
        fftwl_free(in);
        fftwl_free(out);
        in = out = nullptr;
        n = 0;
    }
    // The buffers for length `len`; the plan of the direction once asked for.
    fftwl_plan plan(int len, bool fwd) {
        if (len != n) {
            release();
            in = fftwl_alloc_complex(len);
            out = fftwl_alloc_complex(len);
            n = len;
        }
        fftwl_plan& p = plans[fwd];
        if (!p) p = fftwl_plan_dft_1d(n, in, out, fwd ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
        return p;
    }
    ~ReferenceWorkspace() { release(); }
};
inline ReferenceWorkspace& reference_workspace() {
    static ReferenceWorkspace w;
    return w;
}

// The expected output values of one transform of `in`, unnormalised (sign -1
// forward), in the layout the entry writes.
inline std::vector<long double> reference(Kind k, int n, bool fwd, const Buf& in) {
    ReferenceWorkspace& w = reference_workspace();
    const fftwl_plan p = w.plan(n, fwd);
    const auto set = [&](int i, long double re, long double im) {
        w.in[i][0] = re;
        w.in[i][1] = im;
    };
    if (!is_real(k)) {
        for (int i = 0; i < n; ++i) set(i, in.get(2 * i), in.get(2 * i + 1));
    } else if (fwd) {
        for (int i = 0; i < n; ++i) set(i, in.get(i), 0);
    } else {  // Hermitian spectrum from the half spectrum; ignored slots dropped
        for (int k2 = 0; k2 <= n / 2; ++k2) {
            const long double re = in.get(2 * k2);
            const long double im = (k2 == 0 || 2 * k2 == n) ? 0 : in.get(2 * k2 + 1);
            set(k2, re, im);
            if (k2 > 0) set(n - k2, re, -im);
        }
    }
    fftwl_execute(p);
    std::vector<long double> out;
    if (!is_real(k) || fwd) {
        const int bins = is_real(k) ? n / 2 + 1 : n;
        out.reserve(2 * size_t(bins));
        for (int i = 0; i < bins; ++i) {
            out.push_back(w.out[i][0]);
            out.push_back(is_real(k) && (i == 0 || 2 * i == n) ? 0 : w.out[i][1]);
        }
    } else {
        out.reserve(size_t(n));
        for (int i = 0; i < n; ++i) out.push_back(w.out[i][0]);
    }
    return out;
}

// Relative L2 error of got against want (times factor).
inline double rel_error(const Buf& got, const std::vector<long double>& want,
                        long double factor = 1) {
    long double num = 0, den = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const long double w = want[i] * factor;
        num += (got.get(int(i)) - w) * (got.get(int(i)) - w);
        den += w * w;
    }
    return den == 0 ? double(std::sqrt(num)) : double(std::sqrt(num / den));
}

// The shared tolerance: C eps log2(n).
inline double tolerance(Kind k, int n) {
    const double eps = is_float(k) ? 1.1920929e-7 : 2.220446e-16;
    return 8 * eps * std::max(1.0, std::log2(double(n)));
}

inline long double flag_factor(int flag, int n, bool fwd) {
    switch (flag) {
        case qmx_scale_forward: return fwd ? 1.0L / n : 1;
        case qmx_scale_inverse: return fwd ? 1 : 1.0L / n;
        case qmx_scale_symmetric: return 1 / std::sqrt((long double)n);
        default: return 1;
    }
}

// Transform of random input against the reference; returns the relative error.
inline double check_against_reference(Kind k, int n, bool fwd, int flag, unsigned seed) {
    qmx_dft_spec* s = nullptr;
    EXPECT_EQ(create(k, &s, n, flag), 0) << name(k) << " n=" << n;
    if (!s) return 1;
    Buf in = random_buf(k, in_count(k, n, fwd), seed);
    Buf out(k, out_count(k, n, fwd));
    EXPECT_EQ(run(k, fwd, in.data(), out.data(), s, nullptr), 0);
    destroy(k, s);
    return rel_error(out, reference(k, n, fwd, in), flag_factor(flag, n, fwd));
}

}  // namespace dfttest
