// Every length 1..2048, all four kinds, both directions, against the
// long-double FFTW reference; then the long lengths the analysis meets.
#include <gtest/gtest.h>

#include "../dft_oracle.hpp"

using namespace dfttest;

TEST(DftSweep, EveryLengthTo2048) {
    for (int n = 1; n <= 2048; ++n)
        for (Kind k : kAllKinds)
            for (bool fwd : {true, false}) {
                const double err = check_against_reference(k, n, fwd, qmx_scale_none, n);
                ASSERT_LT(err, tolerance(k, n))
                    << name(k) << " n=" << n << (fwd ? " forward" : " inverse");
            }
}

TEST(DftSweep, LongLengths) {
    // 10^6 mixed radix, 999983 prime (Bluestein), 3 5^7 odd real mixed
    // radix, 2^20 + 1 = 17 x 61681 (split). Inputs are floats, so both
    // precisions transform the same values and share one reference.
    for (int n : {1000000, 999983, 3 * 78125, (1 << 20) + 1})
        for (Kind k64 : {Kind::c64, Kind::r64})
            for (bool fwd : {true, false}) {
                const Kind k32 = k64 == Kind::c64 ? Kind::c32 : Kind::r32;
                const Buf in32 = random_buf(k32, in_count(k32, n, fwd), 11);
                Buf in64(k64, in32.size());
                for (int i = 0; i < in32.size(); ++i) in64.set(i, in32.get(i));
                const std::vector<long double> want = reference(k64, n, fwd, in64);
                const Buf* inputs[] = {&in64, &in32};
                for (const Buf* in : inputs) {
                    const Kind k = in->kind;
                    qmx_dft_spec* s = nullptr;
                    ASSERT_EQ(create(k, &s, n, qmx_scale_none), 0);
                    Buf out(k, out_count(k, n, fwd));
                    ASSERT_EQ(run(k, fwd, const_cast<Buf*>(in)->data(), out.data(), s, nullptr), 0);
                    destroy(k, s);
                    EXPECT_LT(rel_error(out, want), tolerance(k, n))
                        << name(k) << " n=" << n << (fwd ? " forward" : " inverse");
                }
            }
}
