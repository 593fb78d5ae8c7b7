// Large orders against FFTW's long-double transform (normalisation flags
// taken in turn): orders 17..20 in both directions for every kind, 21 and 22
// in one direction each, and complex float order 23, which runs two split
// levels (8 outer bits over 15, then 7 over 8).
#include <gtest/gtest.h>

#include "fft_transform_check.hpp"

using namespace fft_test;

template <class A>
class FftLarge : public ::testing::Test {};
TYPED_TEST_SUITE(FftLarge, AllKinds);

TYPED_TEST(FftLarge, MatchesLongDoubleOracle) {
    using A = TypeParam;
    constexpr int flags[] = {qmx_scale_forward, qmx_scale_inverse, qmx_scale_symmetric,
                             qmx_scale_none};
    for (int m = 17; m <= 20; ++m)
        for (bool inverse : {false, true})
            check_against_oracle<A>(m, flags[(m + inverse) % 4], inverse, 5u * m);
    check_against_oracle<A>(21, qmx_scale_inverse, A::real, 21);
    check_against_oracle<A>(22, qmx_scale_symmetric, !A::real, 22);
    if (sizeof(typename A::Elem) == sizeof(float) && !A::real)
        check_against_oracle<A>(23, qmx_scale_forward, false, 23);
}
