// Long Bluestein lengths on a 2^a 3^b 5^c convolution, and the paired real
// inverse transform: both against the long-double reference, the pair also
// against two single inverse calls, in place and with its argument checks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dft_oracle.hpp"
#include "dft_spec.hpp"
#include "qmx/dft.h"

using namespace dfttest;

namespace {

qmx_status inverse_pair(Kind k, Buf& a, Buf& b, Buf& ya, Buf& yb, const qmx_dft_spec* s) {
    if (is_float(k))
        return qmx_dft_inverse_pair_r32(a.f.data(), b.f.data(), ya.f.data(), yb.f.data(), s,
                                        nullptr);
    return qmx_dft_inverse_pair_r64(a.d.data(), b.d.data(), ya.d.data(), yb.d.data(), s, nullptr);
}

}  // namespace

// A prime length whose power-of-two convolution would be 2^17 takes the
// smallest 2^a 3^b 5^c one at or above 2m - 1 and keeps the accuracy.
TEST(DftBluestein, LongLengthsTakeASmoothConvolution) {
    struct Case {
        Kind kind;
        int n;
        int convolution;
    };
    // 65541 = 2 x 32771 - 1 -> 65610 = 2 3^8 5; 2 x 32771 real even: the
    // half length 32771. 45007 (prime): 90013 -> 91125 = 3^6 5^3, an odd
    // convolution length. 16381: below the switch, a power of two.
    for (const Case& c : {Case{Kind::c64, 32771, 65610}, Case{Kind::c32, 32771, 65610},
                          Case{Kind::r64, 32771, 65610}, Case{Kind::r32, 32771, 65610},
                          Case{Kind::r64, 2 * 32771, 65610}, Case{Kind::r32, 2 * 32771, 65610},
                          Case{Kind::c64, 45007, 91125}, Case{Kind::r32, 45007, 91125},
                          Case{Kind::c64, 16381, 32768}}) {
        qmx_dft_spec* s = nullptr;
        ASSERT_EQ(create(c.kind, &s, c.n, qmx_scale_none), 0);
        EXPECT_EQ(s->bluestein_length, c.convolution) << name(c.kind) << " n=" << c.n;
        EXPECT_EQ(s->bluestein_smooth != nullptr, c.convolution != 32768);
        destroy(c.kind, s);
        for (bool fwd : {true, false})
            EXPECT_LT(check_against_reference(c.kind, c.n, fwd, qmx_scale_inverse, 5),
                      tolerance(c.kind, c.n))
                << name(c.kind) << " n=" << c.n << (fwd ? " forward" : " inverse");
    }
}

// Every plan kind of real length: odd Bluestein (one transform for both),
// and the others (two calls). Results match the reference, and on the
// two-call plans the single inverse bit for bit; in place equals out of place.
TEST(DftPair, MatchesTheReferenceAndTheSingleInverse) {
    for (Kind k : {Kind::r64, Kind::r32})
        for (int n : {7, 17, 105, 181, 211, 302, 1009, 1043})
            for (int flag : {qmx_scale_none, qmx_scale_inverse}) {
                qmx_dft_spec* s = nullptr;
                ASSERT_EQ(create(k, &s, n, flag), 0);
                Buf a = random_buf(k, in_count(k, n, false), 11);
                Buf b = random_buf(k, in_count(k, n, false), 12);
                Buf ya(k, n), yb(k, n), sa(k, n), sb(k, n);
                ASSERT_EQ(inverse_pair(k, a, b, ya, yb, s), 0);
                ASSERT_EQ(run(k, false, a.data(), sa.data(), s, nullptr), 0);
                ASSERT_EQ(run(k, false, b.data(), sb.data(), s, nullptr), 0);
                const long double f = flag_factor(flag, n, false);
                EXPECT_LT(rel_error(ya, reference(k, n, false, a), f), 2 * tolerance(k, n))
                    << name(k) << " n=" << n;
                EXPECT_LT(rel_error(yb, reference(k, n, false, b), f), 2 * tolerance(k, n))
                    << name(k) << " n=" << n;
                const bool paired = n % 2 == 1 && s->bluestein_length != 0;
                if (!paired) {
                    EXPECT_TRUE(ya == sa && yb == sb) << name(k) << " n=" << n;
                }
                // In place: the spectra's own buffers become the sequences.
                Buf ia = a, ib = b;
                ASSERT_EQ(inverse_pair(k, ia, ib, ia, ib, s), 0);
                for (int i = 0; i < n; ++i) {
                    EXPECT_EQ(ia.get(i), ya.get(i)) << name(k) << " n=" << n << " i=" << i;
                    EXPECT_EQ(ib.get(i), yb.get(i)) << name(k) << " n=" << n << " i=" << i;
                }
                destroy(k, s);
            }
}

// The paired inverse on a long odd length (a smooth convolution): against the
// reference, and bit for bit in place.
TEST(DftPair, LongLengthOnASmoothConvolution) {
    for (Kind k : {Kind::r64, Kind::r32}) {
        const int n = 32771;
        qmx_dft_spec* s = nullptr;
        ASSERT_EQ(create(k, &s, n, qmx_scale_inverse), 0);
        ASSERT_NE(s->bluestein_smooth, nullptr);
        Buf a = random_buf(k, in_count(k, n, false), 21);
        Buf b = random_buf(k, in_count(k, n, false), 22);
        Buf ya(k, n), yb(k, n);
        ASSERT_EQ(inverse_pair(k, a, b, ya, yb, s), 0);
        const long double f = flag_factor(qmx_scale_inverse, n, false);
        EXPECT_LT(rel_error(ya, reference(k, n, false, a), f), 2 * tolerance(k, n)) << name(k);
        EXPECT_LT(rel_error(yb, reference(k, n, false, b), f), 2 * tolerance(k, n)) << name(k);
        Buf ia = a, ib = b;
        ASSERT_EQ(inverse_pair(k, ia, ib, ia, ib, s), 0);
        int differ = 0;
        for (int i = 0; i < n; ++i) differ += ia.get(i) != ya.get(i) || ib.get(i) != yb.get(i);
        EXPECT_EQ(differ, 0) << name(k);
        destroy(k, s);
    }
}

// Null pointers and a wrong kind: a status, nothing written.
TEST(DftPair, ChecksBothPairsFirst) {
    qmx_dft_spec* r = nullptr;
    qmx_dft_spec* c = nullptr;
    ASSERT_EQ(qmx_dft_create_r64(&r, 1009, qmx_scale_inverse, 0), 0);
    ASSERT_EQ(qmx_dft_create_c64(&c, 1009, qmx_scale_inverse, 0), 0);
    std::vector<double> a(1010, 1.0), b(1010, 2.0), ya(1009, 7.0), yb(1009, 7.0);
    EXPECT_EQ(qmx_dft_inverse_pair_r64(a.data(), b.data(), ya.data(), yb.data(), nullptr, nullptr),
              qmxStsNullPtrErr);
    EXPECT_EQ(qmx_dft_inverse_pair_r64(a.data(), b.data(), ya.data(), yb.data(), c, nullptr),
              qmxStsContextMatchErr);
    EXPECT_EQ(qmx_dft_inverse_pair_r64(a.data(), nullptr, ya.data(), yb.data(), r, nullptr),
              qmxStsNullPtrErr);
    EXPECT_EQ(qmx_dft_inverse_pair_r64(a.data(), b.data(), ya.data(), nullptr, r, nullptr),
              qmxStsNullPtrErr);
    EXPECT_EQ(qmx_dft_inverse_pair_r64(nullptr, b.data(), ya.data(), yb.data(), r, nullptr),
              qmxStsNullPtrErr);
    for (size_t i = 0; i < ya.size(); ++i) {
        EXPECT_EQ(ya[i], 7.0);
        EXPECT_EQ(yb[i], 7.0);
    }
    qmx_dft_destroy_r64(r);
    qmx_dft_destroy_c64(c);
}
