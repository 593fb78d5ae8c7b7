// Complex and real power-of-two transforms: oracle, scaling, in place, work
// buffers, statuses, and agreement between the processor builds.
#include <gtest/gtest.h>

#include <cstring>

#include "qmx/detail/cpu_select.hpp"
#include "qmx/detail/dispatch.hpp"
#include "fft_transform_check.hpp"
#include "qmx/alloc_seam.hpp"
#include "qmx/memory.h"

using namespace fft_test;

template <class A>
class FftKinds : public ::testing::Test {};
TYPED_TEST_SUITE(FftKinds, AllKinds);

constexpr int kFlags[] = {qmx_scale_forward, qmx_scale_inverse, qmx_scale_symmetric,
                          qmx_scale_none};

// Orders 0..16 cover every regime: kernels (0..5), the order-6 real path,
// radix-4 blocks (6..10), unsplit large orders and one and two split levels
// start at 11..13.
TYPED_TEST(FftKinds, MatchesLongDoubleOracle) {
    for (int m = 0; m <= 16; ++m)
        for (int flag : kFlags)
            for (bool inverse : {false, true})
                check_against_oracle<TypeParam>(m, flag, inverse, 17u * m + flag);
}

// Forward then inverse returns the input (flags 1, 2, 4) or n times it (8);
// Parseval relates the energies.
TYPED_TEST(FftKinds, RoundTripAndParseval) {
    using A = TypeParam;
    using T = typename A::Elem;
    for (int m : {0, 1, 5, 6, 7, 11, 12, 13, 15}) {
        const size_t n = size_t{1} << m;
        for (int flag : kFlags) {
            qmx_fft_spec* spec = nullptr;
            ASSERT_EQ(A::create(&spec, m, flag), qmxStsNoErr);
            const auto r = random_reals(reals<A>(n), m + 100);
            std::vector<T> x(r.begin(), r.end()), y(x.size()), z(x.size());
            ASSERT_EQ(A::forward(x.data(), y.data(), spec, nullptr), qmxStsNoErr);
            ASSERT_EQ(A::inverse(y.data(), z.data(), spec, nullptr), qmxStsNoErr);
            const long double k = flag == qmx_scale_none ? (long double)n : 1;
            long double err = 0, ex = 0, ey = 0;
            for (size_t i = 0; i < x.size(); ++i) {
                err = std::max(err, std::abs(z[i] - k * x[i]));
            }
            const auto X = as_complex<A>(x, false), Y = as_complex<A>(y, true);
            for (auto v : X) ex += std::norm(v);
            for (auto v : Y) ey += std::norm(v);
            EXPECT_LE(err, k * 2 * bound<T>(n)) << A::name << " order " << m;
            const long double s = flag_scale(flag, false, n);
            EXPECT_NEAR(double(ey / (s * s * n)), double(ex), double(ex * 4 * bound<T>(n)))
                << A::name << " order " << m << " flag " << flag;
            A::destroy(spec);
        }
    }
}

// In place equals out of place, and a null, an aligned and a misaligned work
// buffer give the same bits, at every order and in both directions.
TYPED_TEST(FftKinds, PlacementAndWorkBufferDoNotChangeBits) {
    using A = TypeParam;
    using T = typename A::Elem;
    for (int m = 0; m <= 16; ++m) {
        const size_t n = size_t{1} << m;
        qmx_fft_spec* spec = nullptr;
        ASSERT_EQ(A::create(&spec, m, qmx_scale_symmetric), qmxStsNoErr);
        int wsize = -1;
        ASSERT_EQ(A::work_size(spec, &wsize), qmxStsNoErr);
        std::vector<uint8_t> work(size_t(wsize) + 64);
        const auto r = random_reals(reals<A>(n), m);
        const std::vector<T> x(r.begin(), r.end());
        for (bool inverse : {false, true}) {
            auto run = [&](const T* s, T* d, uint8_t* w) {
                return inverse ? A::inverse(s, d, spec, w) : A::forward(s, d, spec, w);
            };
            std::vector<T> ref(x.size()), inplace = x, other(x.size());
            ASSERT_EQ(run(x.data(), ref.data(), nullptr), qmxStsNoErr);
            ASSERT_EQ(run(inplace.data(), inplace.data(), nullptr), qmxStsNoErr);
            EXPECT_EQ(0, std::memcmp(ref.data(), inplace.data(), x.size() * sizeof(T)))
                << A::name << " order " << m;
            ASSERT_EQ(run(x.data(), other.data(), wsize ? work.data() + 3 : nullptr), qmxStsNoErr);
            EXPECT_EQ(0, std::memcmp(ref.data(), other.data(), x.size() * sizeof(T)))
                << A::name << " order " << m;
        }
        A::destroy(spec);
    }
}

// Level 4 with AVX2 runs the vector build; it must give the baseline's bits,
// in place and out of place.
TYPED_TEST(FftKinds, VectorBuildEqualsBaseline) {
    using A = TypeParam;
    using T = typename A::Elem;
    if (!qmx::avx2_supported()) GTEST_SKIP() << "no AVX2";
    const bool saved_avx2 = qmx::force_avx2(true);
    const int saved_level = qmx_dispatch_level;
    for (int m = 6; m <= 17; ++m) {
        qmx_fft_spec* spec = nullptr;
        ASSERT_EQ(A::create(&spec, m, qmx_scale_forward), qmxStsNoErr);
        const auto r = random_reals(reals<A>(size_t{1} << m), m);
        const std::vector<T> x(r.begin(), r.end());
        for (bool inverse : {false, true}) {
            std::vector<T> base(x.size()), vec(x.size());
            qmx::force_level(0);
            inverse ? A::inverse(x.data(), base.data(), spec, nullptr)
                    : A::forward(x.data(), base.data(), spec, nullptr);
            qmx::force_level(4);
            inverse ? A::inverse(x.data(), vec.data(), spec, nullptr)
                    : A::forward(x.data(), vec.data(), spec, nullptr);
            EXPECT_EQ(0, std::memcmp(base.data(), vec.data(), x.size() * sizeof(T)))
                << A::name << " order " << m << (inverse ? " inverse" : " forward");
            std::vector<T> inplace = x;  // the vector build's in-place path too
            inverse ? A::inverse(inplace.data(), inplace.data(), spec, nullptr)
                    : A::forward(inplace.data(), inplace.data(), spec, nullptr);
            EXPECT_EQ(0, std::memcmp(base.data(), inplace.data(), x.size() * sizeof(T)))
                << A::name << " order " << m << " in place";
        }
        A::destroy(spec);
    }
    qmx::force_level(saved_level);
    qmx::force_avx2(saved_avx2);
}

// Checks in their order: object, its kind, then the arrays; -9 when the
// call's own work buffer cannot be had, with dst untouched.
TYPED_TEST(FftKinds, StatusesInCheckOrder) {
    using A = TypeParam;
    using T = typename A::Elem;
    using Other = Api<T, !A::real>;
    T buf[64] = {};
    EXPECT_EQ(A::forward(buf, buf, nullptr, nullptr), qmxStsNullPtrErr);
    qmx_fft_spec* other = nullptr;
    ASSERT_EQ(Other::create(&other, 3, qmx_scale_none), qmxStsNoErr);
    EXPECT_EQ(A::forward(nullptr, nullptr, other, nullptr), qmxStsContextMatchErr);
    EXPECT_EQ(A::inverse(nullptr, nullptr, other, nullptr), qmxStsContextMatchErr);
    Other::destroy(other);

    qmx_fft_spec* spec = nullptr;
    ASSERT_EQ(A::create(&spec, 3, qmx_scale_none), qmxStsNoErr);
    EXPECT_EQ(A::forward(nullptr, buf, spec, nullptr), qmxStsNullPtrErr);
    EXPECT_EQ(A::inverse(buf, nullptr, spec, nullptr), qmxStsNullPtrErr);
    A::destroy(spec);
    alignas(32) uint8_t block[1024];  // an object in the caller's block outlives destroy
    ASSERT_EQ(A::init(&spec, 3, qmx_scale_none, block, nullptr), qmxStsNoErr);
    A::destroy(spec);
    EXPECT_EQ(A::forward(buf, buf, spec, nullptr), qmxStsContextMatchErr) << "after destroy";

    // The smallest order with a work buffer: 13 (float) or 12 (double) for the
    // complex kinds, one more for the real ones.
    const int m = (sizeof(T) == 4 ? 13 : 12) + (A::real ? 1 : 0);
    ASSERT_EQ(A::create(&spec, m, qmx_scale_none), qmxStsNoErr);
    int w = 0;
    ASSERT_EQ(A::work_size(spec, &w), qmxStsNoErr);
    EXPECT_GT(w, 0);
    std::vector<T> x(reals<A>(size_t{1} << m), T(1)), y(x.size(), T(7));
    {
        qmx::AllocSeam seam(1);
        EXPECT_EQ(A::forward(x.data(), y.data(), spec, nullptr), qmxStsMemAllocErr);
        EXPECT_EQ(seam.live(), 0);
    }
    EXPECT_EQ(y[0], T(7));
    {
        qmx::AllocSeam seam;
        EXPECT_EQ(A::forward(x.data(), y.data(), spec, nullptr), qmxStsNoErr);
        EXPECT_EQ(seam.calls(), 1);
        EXPECT_EQ(seam.live(), 0);
    }
    A::destroy(spec);
}

// Closed forms: an impulse at 0 gives all ones (1/n with forward scaling).
TEST(FftClosedForm, ImpulseOrder6) {
    qmx_fft_spec* spec = nullptr;
    ASSERT_EQ(qmx_fft_create_c32(&spec, 6, qmx_scale_forward, 0), qmxStsNoErr);
    std::vector<qmx_complex32> x(64, {0, 0}), y(64);
    x[0] = {1, 0};
    ASSERT_EQ(qmx_fft_forward_c32(x.data(), y.data(), spec, nullptr), qmxStsNoErr);
    for (auto v : y) {
        EXPECT_EQ(v.re, 1.0f / 64);
        EXPECT_EQ(v.im, 0.0f);
    }
    qmx_fft_destroy_c32(spec);

    ASSERT_EQ(qmx_fft_create_r64(&spec, 1, qmx_scale_none, 0), qmxStsNoErr);
    double r[2] = {3, 5}, p[2];
    ASSERT_EQ(qmx_fft_forward_r64(r, p, spec, nullptr), qmxStsNoErr);
    EXPECT_EQ(p[0], 8);
    EXPECT_EQ(p[1], -2);
    qmx_fft_destroy_r64(spec);
}

TEST(FftMulPacked, ProductsAndStatuses) {
    float a[5] = {2, 3, 1, 2, 4}, b[5] = {5, 7, 3, 1, -1};
    float even[4] = {5, 7, 3, 1};
    ASSERT_EQ(qmx_mul_packed_f32(a, even, 4), qmxStsNoErr);  // R0, R(n/2), one pair
    EXPECT_EQ(even[0], 10);
    EXPECT_EQ(even[1], 21);
    EXPECT_EQ(even[2], 3 * 1 - 1 * 2);
    EXPECT_EQ(even[3], 3 * 2 + 1 * 1);
    ASSERT_EQ(qmx_mul_packed_f32(a, b, 5), qmxStsNoErr);  // odd: R0, two pairs
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(b[1], 7 * 3 - 3 * 1);
    EXPECT_EQ(b[2], 7 * 1 + 3 * 3);
    EXPECT_EQ(b[3], 1 * 4 - (-1) * 2);
    EXPECT_EQ(b[4], 1 * 4 + (-1) * 2);
    float one = 3;
    ASSERT_EQ(qmx_mul_packed_f32(a, &one, 1), qmxStsNoErr);
    EXPECT_EQ(one, 6);
    EXPECT_EQ(qmx_mul_packed_f32(a, b, 0), qmxStsSizeErr);
    EXPECT_EQ(qmx_mul_packed_f32(nullptr, b, 0), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_mul_packed_f32(a, nullptr, 2), qmxStsNullPtrErr);
}
