// The jitter separation's length on the 10^7-sample driver capture,
// 1249995 = 15 x 83333 (83333 = 167 x 499): the split road in every kind
// and direction against the long-double FFTW reference.
#include <gtest/gtest.h>

#include "../dft_oracle.hpp"
#include "dft_spec.hpp"

using namespace dfttest;

TEST(DftSplitLong, SeparationLength) {
    const int n = 1249995;
    for (Kind k : kAllKinds) {
        qmx_dft_spec* s = nullptr;
        ASSERT_EQ(create(k, &s, n, qmx_scale_none), 0);
        ASSERT_NE(s->split_rough, nullptr) << name(k);
        EXPECT_EQ(s->split_smooth->length, 15) << name(k);
        destroy(k, s);
        for (bool fwd : {true, false})
            EXPECT_LT(check_against_reference(k, n, fwd, qmx_scale_inverse, 7), tolerance(k, n))
                << name(k) << (fwd ? " forward" : " inverse");
    }
}
