// Lengths with a smooth part and a rough remainder of large primes: which
// take the split road, their accuracy against the long-double reference in
// every kind and direction, in-place use and work buffers, allocation
// failures, and every processor build.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dft_oracle.hpp"
#include "dft_spec.hpp"
#include "qmx/alloc_seam.hpp"
#include "qmx/detail/dispatch.hpp"
#include "qmx/dft.h"

#define QMX_ENTRY QMX_DECLARE_BUILDS
#include "dft.entries"
#undef QMX_ENTRY

using namespace dfttest;

namespace {

struct Case {
    Kind kind;
    int n;
    int smooth;  // the split's smooth factor; 0: not split
};

// 32771 and 1031 are prime, as are 151 and 211. Even real lengths split
// their half length.
const Case kCases[] = {
    {Kind::c64, 3 * 32771, 3},           // smooth x prime
    {Kind::c32, 3 * 32771, 3},           //
    {Kind::r64, 3 * 32771, 3},           // odd real
    {Kind::r32, 3 * 32771, 3},           //
    {Kind::r64, 2 * 3 * 32771, 3},       // even real: half length 3 x 32771
    {Kind::r32, 2 * 3 * 32771, 3},       //
    {Kind::c64, 64 * 1031, 64},          // power-of-two smooth part
    {Kind::r64, 5 * 151 * 211, 5},       // two large primes
    {Kind::c32, 5 * 151 * 211, 5},       //
    {Kind::r64, 2187 * 151, 2187},       // smooth part longer than the rough one
    {Kind::c64, 3 * 7 * 31 * 151, 651},  // smooth part with a generic radix
    {Kind::r32, 32771, 0},               // a large prime alone: Bluestein
    {Kind::c64, 32771, 0},               //
    {Kind::c64, 3 * 10909, 0},           // below the split's length: Bluestein
};

qmx_dft_spec* make(Kind k, int n, int flag = qmx_scale_none) {
    qmx_dft_spec* s = nullptr;
    EXPECT_EQ(create(k, &s, n, flag), 0) << name(k) << " n=" << n;
    return s;
}

}  // namespace

TEST(DftSplit, PlanChoice) {
    for (const Case& c : kCases) {
        qmx_dft_spec* s = make(c.kind, c.n);
        ASSERT_NE(s, nullptr);
        const std::string where = std::string(name(c.kind)) + " n=" + std::to_string(c.n);
        if (c.smooth == 0) {
            EXPECT_EQ(s->split_rough, nullptr) << where;
            EXPECT_NE(s->bluestein_length, 0) << where;
        } else {
            const int m = is_real(c.kind) && c.n % 2 == 0 ? c.n / 2 : c.n;
            ASSERT_NE(s->split_smooth, nullptr) << where;
            ASSERT_NE(s->split_rough, nullptr) << where;
            EXPECT_EQ(s->split_smooth->length, c.smooth) << where;
            EXPECT_EQ(s->split_rough->length, m / c.smooth) << where;
            EXPECT_EQ(s->bluestein_length, 0) << where;
            EXPECT_EQ(s->mixed_radix, 0) << where;
            // Below the whole length's Bluestein work area (two convolutions
            // of at least 2m - 1 points).
            const std::int64_t complex_bytes = is_float(c.kind) ? 8 : 16;
            EXPECT_LT(s->work_size, 2 * (2 * std::int64_t{m}) * complex_bytes) << where;
        }
        destroy(c.kind, s);
    }
}

TEST(DftSplit, MatchesTheReference) {
    for (const Case& c : kCases)
        for (bool fwd : {true, false})
            for (int flag : {qmx_scale_none, qmx_scale_inverse})
                EXPECT_LT(check_against_reference(c.kind, c.n, fwd, flag, unsigned(c.n) + fwd),
                          tolerance(c.kind, c.n))
                    << name(c.kind) << " n=" << c.n << (fwd ? " forward" : " inverse");
}

// In place equals out of place bit for bit, the source is not written, a
// caller's misaligned work buffer equals none, and the real inverse ignores
// the imaginary part of bin 0 (and of bin n/2).
TEST(DftSplit, InPlaceSourceAndWork) {
    for (const Case& c : kCases) {
        if (c.smooth == 0) continue;
        const Kind k = c.kind;
        const int n = c.n;
        qmx_dft_spec* s = make(k, n, qmx_scale_symmetric);
        ASSERT_NE(s, nullptr);
        for (bool fwd : {true, false}) {
            const std::string where =
                std::string(name(k)) + " n=" + std::to_string(n) + (fwd ? " forward" : " inverse");
            const int ni = in_count(k, n, fwd), no = out_count(k, n, fwd);
            const Buf src = random_buf(k, std::max(ni, no), 3);
            Buf in = src, out(k, no);
            ASSERT_EQ(run(k, fwd, in.data(), out.data(), s, nullptr), 0);
            EXPECT_TRUE(in == src) << where;
            Buf inplace = src;
            ASSERT_EQ(run(k, fwd, inplace.data(), inplace.data(), s, nullptr), 0);
            bool same = true;
            for (int i = 0; i < no; ++i) same = same && inplace.get(i) == out.get(i);
            EXPECT_TRUE(same) << where;
            std::vector<uint8_t> work(s->work_size + 1);
            Buf viawork(k, no);
            ASSERT_EQ(run(k, fwd, in.data(), viawork.data(), s, work.data() + 1), 0);
            EXPECT_TRUE(viawork == out) << where;
            if (is_real(k) && !fwd) {
                Buf noisy = src;
                noisy.set(1, 99);
                if (n % 2 == 0) noisy.set(n + 1, -99);
                Buf y(k, no);
                ASSERT_EQ(run(k, fwd, noisy.data(), y.data(), s, nullptr), 0);
                EXPECT_TRUE(y == out) << where;
            }
        }
        destroy(k, s);
    }
}

// Real odd lengths run their rough rows in the rough part's Bluestein work
// area: the same bits as with a row buffer of their own, in a smaller work
// area.
TEST(DftSplit, RoughRowsInTheRoughWorkChangeNoBit) {
    struct RowBuffer {
        RowBuffer() { qmx::g_rough_rows_in_work = false; }
        ~RowBuffer() { qmx::g_rough_rows_in_work = true; }
    };
    for (const Case& c : kCases) {
        if (c.smooth == 0 || !is_real(c.kind) || c.n % 2 == 0) continue;
        const Kind k = c.kind;
        const int n = c.n;
        qmx_dft_spec* s = make(k, n, qmx_scale_inverse);
        qmx_dft_spec* own = nullptr;
        {
            const RowBuffer buffered;
            own = make(k, n, qmx_scale_inverse);
        }
        ASSERT_NE(s, nullptr);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(s->split_rows_in_rough_work, 1);
        EXPECT_EQ(own->split_rows_in_rough_work, 0);
        const int rough = n / c.smooth;
        if (rough > c.smooth) {
            EXPECT_LE(s->work_size, own->work_size - (rough - c.smooth) * (is_float(k) ? 8 : 16));
        }
        for (bool fwd : {true, false}) {
            Buf src = random_buf(k, std::max(in_count(k, n, fwd), out_count(k, n, fwd)), 5);
            Buf a(k, out_count(k, n, fwd)), b(k, out_count(k, n, fwd));
            ASSERT_EQ(run(k, fwd, src.data(), a.data(), s, nullptr), 0);
            ASSERT_EQ(run(k, fwd, src.data(), b.data(), own, nullptr), 0);
            EXPECT_TRUE(a == b) << name(k) << " n=" << n << (fwd ? " forward" : " inverse");
        }
        destroy(k, s);
        destroy(k, own);
    }
}

// Every allocation of a split create fails in turn: a status and nothing left.
TEST(DftSplit, EveryAllocationOfTheCreate) {
    for (const Case& c : {kCases[0], kCases[3], kCases[5], kCases[6]})
        for (int fail = 1;; ++fail) {
            qmx::AllocSeam seam(fail);
            qmx_dft_spec* s = nullptr;
            const qmx_status st = create(c.kind, &s, c.n, qmx_scale_inverse);
            if (seam.calls() < fail) {
                ASSERT_EQ(st, 0);
                destroy(c.kind, s);
                EXPECT_EQ(seam.live(), 0);
                break;
            }
            EXPECT_EQ(st, qmxStsMemAllocErr) << name(c.kind) << " n=" << c.n << " fail=" << fail;
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(seam.live(), 0) << name(c.kind) << " n=" << c.n << " fail=" << fail;
        }
}

namespace {

// Forward then inverse through one build's entries; the spectrum followed by
// the round trip.
template <class E, class D, class Tables>
std::vector<E> through_build(const Tables& t, int b, const std::vector<E>& in, int n,
                             int spectrum) {
    const auto& [create, destroy, forward, inverse] = t;
    qmx_dft_spec* s = nullptr;
    std::vector<E> out(spectrum + in.size());
    EXPECT_EQ(create[b](&s, n, qmx_scale_inverse, 0), 0);
    EXPECT_EQ(forward[b](reinterpret_cast<const D*>(in.data()), reinterpret_cast<D*>(out.data()), s,
                         nullptr),
              0);
    EXPECT_EQ(inverse[b](reinterpret_cast<const D*>(out.data()),
                         reinterpret_cast<D*>(out.data() + spectrum), s, nullptr),
              0);
    EXPECT_EQ(destroy[b](s), 0);
    return out;
}

template <class E, class D, class Tables>
void expect_builds_agree(const Tables& t, bool real, int n) {
    const int builds = qmx::avx2_supported() ? qmx::kBuildCount : qmx::kLevelCount;
    const int count = real ? n : 2 * n, spectrum = real ? n + 2 : 2 * n;
    std::vector<E> in(count);
    std::mt19937 gen(n);
    std::uniform_real_distribution<double> u(-1, 1);
    for (E& v : in) v = E(u(gen));
    const auto base = through_build<E, D>(t, 0, in, n, spectrum);
    for (int b = 1; b < builds; ++b) {
        const auto got = through_build<E, D>(t, b, in, n, spectrum);
        EXPECT_EQ(std::memcmp(got.data(), base.data(), base.size() * sizeof(E)), 0)
            << "build " << b << " n=" << n << " real " << real;
    }
}

}  // namespace

// The split road gives the same bits in every build (five levels, AVX2).
TEST(DftSplit, EveryBuildMatchesTheBaseline) {
    expect_builds_agree<double, qmx_complex64>(
        std::tuple{QMX_BUILD_TABLE(qmx_dft_create_c64), QMX_BUILD_TABLE(qmx_dft_destroy_c64),
                   QMX_BUILD_TABLE(qmx_dft_forward_c64), QMX_BUILD_TABLE(qmx_dft_inverse_c64)},
        false, 3 * 32771);
    expect_builds_agree<float, qmx_complex32>(
        std::tuple{QMX_BUILD_TABLE(qmx_dft_create_c32), QMX_BUILD_TABLE(qmx_dft_destroy_c32),
                   QMX_BUILD_TABLE(qmx_dft_forward_c32), QMX_BUILD_TABLE(qmx_dft_inverse_c32)},
        false, 64 * 1031);
    expect_builds_agree<double, double>(
        std::tuple{QMX_BUILD_TABLE(qmx_dft_create_r64), QMX_BUILD_TABLE(qmx_dft_destroy_r64),
                   QMX_BUILD_TABLE(qmx_dft_forward_r64), QMX_BUILD_TABLE(qmx_dft_inverse_r64)},
        true, 5 * 151 * 211);
    expect_builds_agree<float, float>(
        std::tuple{QMX_BUILD_TABLE(qmx_dft_create_r32), QMX_BUILD_TABLE(qmx_dft_destroy_r32),
                   QMX_BUILD_TABLE(qmx_dft_forward_r32), QMX_BUILD_TABLE(qmx_dft_inverse_r32)},
        true, 2 * 3 * 32771);
}
