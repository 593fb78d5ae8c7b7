// Transform exports against a naive long-double DFT, round trips, output
// bookkeeping and the release of every block on failure.
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "analysis_fixture.hpp"
#include "qmx/alloc_seam.hpp"

namespace {

using Transforms = AnalysisTest;
using CL = std::complex<long double>;

// X[k] = sum x[m] exp(sign 2 pi i k m / n), no scaling.
std::vector<CL> NaiveDft(const std::vector<CL>& x, int sign) {
    // Direct O(n²) sum in long double, used as the reference for the transform exports.
    const size_t n = x.size();
    std::vector<CL> out(n);
    for (size_t k = 0; k < n; ++k) {
        CL sum = 0;
        for (size_t m = 0; m < n; ++m) {
            // Reducing k·m modulo n keeps the angle inside one turn. Large products therefore add
            // no rounding to the angle, and the twiddles repeat exactly.
            const long double angle = sign * 2.0L * std::numbers::pi_v<long double> *
                                      static_cast<long double>((k * m) % n) / n;
            sum += x[m] * CL(std::cos(angle), std::sin(angle));
        }
        out[k] = sum;
    }
    return out;
}

// Deterministic uniform values in [-1, 1) from a seeded Mersenne twister, so each seed always
// gives the same signal.
std::vector<double> Signal(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = u(gen);
    return x;
}

// Length 1, powers of two, primes and composite lengths, so that each radix path and each odd/even
// length is exercised.
const int kSmallLengths[] = {1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 16, 17, 30, 31};

TEST_F(Transforms, RealForwardMatchesNaiveDft) {
    for (int n : kSmallLengths) {
        SCOPED_TRACE(n);
        // The seed is the length, so every length gets its own fixed signal.
        const std::vector<double> x = Signal(n, n);
        std::vector<CL> xl(x.begin(), x.end());
        const std::vector<CL> ref = NaiveDft(xl, -1);

        uint32_t bins = 0;
        double* spectrum = nullptr;
        double df = 0;
        int32_t odd = -1;
        VelkHandle h = 0;
        // Transforms samples 0..n-1 at 1 ps. The library allocates the interleaved re/im spectrum
        // and returns it through the handle.
        ASSERT_EQ(VelkFFT_REAL_DOUBLE(x.data(), 0, n - 1, 1e-12, &bins, &spectrum, &df, &odd, &h),
                  Velk_SUCCESS);
        // Bins are n/2 + 1: for example, n = 7 gives 4 and n = 8 gives 5. The odd flag records
        // which of the two lengths the bins came from.
        EXPECT_EQ(bins, uint32_t(n / 2 + 1));
        EXPECT_EQ(odd, n % 2);
        for (uint32_t k = 0; k < bins; ++k) {
            // The tolerance grows with n because the rounding error of each bin grows with the
            // number of terms summed.
            EXPECT_NEAR(spectrum[2 * k], double(ref[k].real()), 1e-13 * n);
            EXPECT_NEAR(spectrum[2 * k + 1], double(ref[k].imag()), 1e-13 * n);
        }
        Free(h);

        // Same samples narrowed to float; the float tolerance is 2e-6·n instead of 1e-13·n.
        std::vector<float> xf(x.begin(), x.end());
        float* fspectrum = nullptr;
        float fdf = 0;
        ASSERT_EQ(
            VelkFFT_REAL_FLOAT(xf.data(), 0, n - 1, 1e-12f, &bins, &fspectrum, &fdf, &odd, &h),
            Velk_SUCCESS);
        for (uint32_t k = 0; k < bins; ++k) {
            EXPECT_NEAR(fspectrum[2 * k], double(ref[k].real()), 2e-6 * n);
            EXPECT_NEAR(fspectrum[2 * k + 1], double(ref[k].imag()), 2e-6 * n);
        }
        Free(h);
    }
}

TEST_F(Transforms, ComplexBothWaysMatchNaiveDft) {
    for (int n : kSmallLengths) {
        SCOPED_TRACE(n);
        // Different seeds for the real and imaginary parts, so the two are not correlated.
        const std::vector<double> re = Signal(n, 100 + n), im = Signal(n, 200 + n);
        std::vector<CL> xl(n);
        std::vector<qmx_complex64> x(n);
        std::vector<qmx_complex32> xf(n);
        for (int i = 0; i < n; ++i) {
            xl[i] = CL(re[i], im[i]);
            x[i] = {re[i], im[i]};
            xf[i] = {float(re[i]), float(im[i])};
        }
        for (int sign : {-1, +1}) {
            const std::vector<CL> ref = NaiveDft(xl, sign);
            qmx_complex64* out = nullptr;
            qmx_complex32* fout = nullptr;
            double step = 0;
            VelkHandle h = 0, hf = 0;
            if (sign < 0) {
                // The forward step comes back as the passed 2.0 divided by n, for example 0.5 for
                // n = 4.
                ASSERT_EQ(VelkFFT_COMPLEX_DOUBLE(x.data(), 0, n - 1, 2.0, &out, &step, &h),
                          Velk_SUCCESS);
                EXPECT_DOUBLE_EQ(step, 2.0 / n);
                // The float forward export takes the step pointer before the output pointer, while
                // the float inverse takes them the other way round.
                ASSERT_EQ(VelkFFT_COMPLEX_FLOAT(xf.data(), 0, n - 1, 2.0, &step, &fout, &hf),
                          Velk_SUCCESS);
            } else {
                ASSERT_EQ(VelkIFFT_COMPLEX_DOUBLE(x.data(), 0, n - 1, 2.0, &out, &step, &h),
                          Velk_SUCCESS);
                // The inverse step is n divided by the passed value, for example 2 for n = 4.
                EXPECT_DOUBLE_EQ(step, n / 2.0);
                ASSERT_EQ(VelkIFFT_COMPLEX_FLOAT(xf.data(), 0, n - 1, 2.0, &fout, &step, &hf),
                          Velk_SUCCESS);
            }
            // Both directions are compared with the unscaled naive sum, so neither complex export
            // applies a 1/n scale.
            for (int k = 0; k < n; ++k) {
                EXPECT_NEAR(out[k].re, double(ref[k].real()), 1e-13 * n);
                EXPECT_NEAR(out[k].im, double(ref[k].imag()), 1e-13 * n);
                EXPECT_NEAR(fout[k].re, double(ref[k].real()), 3e-6 * n);
                EXPECT_NEAR(fout[k].im, double(ref[k].imag()), 3e-6 * n);
            }
            Free(h);
            Free(hf);
        }
    }
}

TEST_F(Transforms, RealRoundTripsAndBookkeeping) {
    struct Case {
        uint32_t n, bins;
        int32_t odd;
    };
    // Bin counts and odd flags: 1000 gives 501 bins with flag 0, 1001 gives 501 with flag 1, and
    // 997 gives 499 with flag 1. Without the flag, 1000 and 1001 would be indistinguishable from
    // their bins.
    for (const Case c : {Case{1000, 501, 0}, Case{1001, 501, 1}, Case{997, 499, 1}}) {
        SCOPED_TRACE(c.n);
        const std::vector<double> x = Signal(c.n, c.n);
        uint32_t bins = 0;
        double* spectrum = nullptr;
        double df = 0;
        int32_t odd = -1;
        VelkHandle hs = 0;
        ASSERT_EQ(
            VelkFFT_REAL_DOUBLE(x.data(), 0, c.n - 1, 1e-12, &bins, &spectrum, &df, &odd, &hs),
            Velk_SUCCESS);
        EXPECT_EQ(bins, c.bins);
        EXPECT_EQ(odd, c.odd);
        // df = 1/(n·dt); for 1000 samples at 1 ps that is 1e9 Hz.
        EXPECT_DOUBLE_EQ(df, 1.0 / (c.n * 1e-12));
        if (c.n == 1000) {
            EXPECT_DOUBLE_EQ(df, 1e9);
        }

        uint32_t n = 0;
        double* back = nullptr;
        double si = 0;
        VelkHandle hb = 0;
        ASSERT_EQ(
            VelkIFFT_REAL_DOUBLE(spectrum, 0, bins - 1, df, uint32_t(odd), &n, &back, &si, &hb),
            Velk_SUCCESS);
        EXPECT_EQ(n, c.n);
        EXPECT_DOUBLE_EQ(si, 1e-12);
        for (uint32_t i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], 1e-13) << i;
        Free(hs);
        Free(hb);
    }
}

TEST_F(Transforms, ComplexRoundTrip) {
    for (uint32_t n : {1000u, 1001u, 997u}) {
        const std::vector<double> re = Signal(n, n), im = Signal(n, n + 1);
        std::vector<qmx_complex64> x(n);
        for (uint32_t i = 0; i < n; ++i) x[i] = {re[i], im[i]};
        qmx_complex64 *spectrum, *back;
        double step;
        VelkHandle hs, hb;
        ASSERT_EQ(VelkFFT_COMPLEX_DOUBLE(x.data(), 0, n - 1, 1.0, &spectrum, &step, &hs),
                  Velk_SUCCESS);
        ASSERT_EQ(VelkIFFT_COMPLEX_DOUBLE(spectrum, 0, n - 1, 1.0, &back, &step, &hb),
                  Velk_SUCCESS);
        for (uint32_t i = 0; i < n; ++i) {
            // The complex forward/inverse pair scales by n overall, so the round trip is divided
            // by n before comparing.
            ASSERT_NEAR(back[i].re / n, x[i].re, 1e-13);
            ASSERT_NEAR(back[i].im / n, x[i].im, 1e-13);
        }
        Free(hs);
        Free(hb);
    }
}

TEST_F(Transforms, CallerBufferRangesAndRefusals) {
    const std::vector<double> x = Signal(20, 7);
    // The caller's buffer: no handle, the spectrum lands there.
    std::vector<double> buffer(12, -1.0);
    double* spectrum = buffer.data();
    uint32_t bins;
    double df;
    int32_t odd;
    // A non-zero handle, to see it set to 0 when the caller's buffer is used.
    VelkHandle h = 99;
    // Samples 4..13 are 10 values, giving 10/2 + 1 = 6 bins.
    ASSERT_EQ(VelkFFT_REAL_DOUBLE(x.data(), 4, 13, 1e-12, &bins, &spectrum, &df, &odd, &h),
              Velk_SUCCESS);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(spectrum, buffer.data());
    EXPECT_EQ(bins, 6u);
    double sum = 0;
    for (int i = 4; i <= 13; ++i) sum += x[i];
    // Bin 0 is the plain sum of the transformed samples, the zero-frequency term.
    EXPECT_NEAR(buffer[0], sum, 1e-14);

    // A backwards range transforms the single element at end.
    spectrum = nullptr;
    ASSERT_EQ(VelkFFT_REAL_DOUBLE(x.data(), 9, 3, 1e-12, &bins, &spectrum, &df, &odd, &h),
              Velk_SUCCESS);
    EXPECT_EQ(bins, 1u);
    EXPECT_EQ(spectrum[0], x[3]);
    // With a null spectrum pointer the library allocated the output, so this handle must be
    // released.
    Free(h);

    spectrum = nullptr;
    // A null input is invalid, a zero sample interval is out of range, and a negative step for the
    // complex transform is out of range.
    EXPECT_EQ(VelkFFT_REAL_DOUBLE(nullptr, 0, 9, 1e-12, &bins, &spectrum, &df, &odd, &h),
              Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(VelkFFT_REAL_DOUBLE(x.data(), 0, 9, 0.0, &bins, &spectrum, &df, &odd, &h),
              Velk_ERR_PARAM_RANGE);
    float* fs = nullptr;
    float fdf;
    EXPECT_EQ(VelkFFT_REAL_FLOAT(nullptr, 0, 9, 1e-12f, &bins, &fs, &fdf, &odd, &h),
              Velk_ERR_PARAM_INVALID);
    qmx_complex64* c = nullptr;
    double step;
    const qmx_complex64 cx[2] = {{1, 0}, {0, 1}};
    EXPECT_EQ(VelkFFT_COMPLEX_DOUBLE(cx, 0, 1, -1.0, &c, &step, &h), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(VelkIFFT_COMPLEX_DOUBLE(nullptr, 0, 1, 1.0, &c, &step, &h), Velk_ERR_PARAM_INVALID);

    // An odd flag above 1 would read past the caller's last bin.
    uint32_t n;
    double* back;
    double si;
    // With 6 bins, flag 2 would imply more samples than the bins can supply, so it is refused as
    // invalid. A zero df is refused as out of range.
    EXPECT_EQ(VelkIFFT_REAL_DOUBLE(buffer.data(), 0, 5, 1e9, 2, &n, &back, &si, &h),
              Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(VelkIFFT_REAL_DOUBLE(buffer.data(), 0, 5, 0.0, 1, &n, &back, &si, &h),
              Velk_ERR_PARAM_RANGE);
    // No samples at all: the transform object is refused, with its text.
    EXPECT_EQ(VelkIFFT_REAL_DOUBLE(buffer.data(), 2, 2, 1e9, 0, &n, &back, &si, &h),
              Velk_ERR_FFT_DESCRIPTOR);
    EXPECT_EQ(std::string(Velk_Status_Message(Velk_ERR_FFT_DESCRIPTOR)),
              std::string("Error with FFT descriptor: ") + qmx_status_text(qmxStsSizeErr));
    // Lengths beyond the 32-bit transform sizes never reach the engine.
    spectrum = nullptr;
    EXPECT_EQ(VelkFFT_REAL_DOUBLE(x.data(), 0, UINT32_MAX, 1e-12, &bins, &spectrum, &df, &odd, &h),
              Velk_ERR_FFT_DESCRIPTOR);
    EXPECT_EQ(VelkIFFT_REAL_DOUBLE(buffer.data(), 0, UINT32_MAX, 1e9, 1, &n, &back, &si, &h),
              Velk_ERR_FFT_DESCRIPTOR);
}

// Every allocation on the way of every transform export failing in turn: a
// status, and nothing left.
TEST_F(Transforms, EveryFailedAllocationReleasesEverything) {
    // 997 is prime, so each export goes through its non-power-of-two path.
    const std::vector<double> x = Signal(997, 3);
    const std::vector<float> xf(x.begin(), x.end());
    std::vector<qmx_complex64> cd(x.size());
    std::vector<qmx_complex32> cf(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        cd[i] = {x[i], -x[i]};
        cf[i] = {float(x[i]), float(-x[i])};
    }
    const uint32_t last = uint32_t(x.size() - 1);
    // 1994 doubles. The inverse reads bins 0..498, that is 998 doubles, and with flag 1 rebuilds
    // 997 samples.
    std::vector<double> spectrum(x);  // interleaved bins, room to spare
    spectrum.insert(spectrum.end(), x.begin(), x.end());
    struct Export {
        const char* name;
        std::function<VelkStatus(VelkHandle*)> call;
    };
    const Export exports[] = {
        {"VelkFFT_REAL_DOUBLE",
         [&](VelkHandle* h) {
             uint32_t bins;
             double *out = nullptr, df;
             int32_t odd;
             return VelkFFT_REAL_DOUBLE(x.data(), 0, last, 1e-12, &bins, &out, &df, &odd, h);
         }},
        {"VelkFFT_REAL_FLOAT",
         [&](VelkHandle* h) {
             uint32_t bins;
             float *out = nullptr, df;
             int32_t odd;
             return VelkFFT_REAL_FLOAT(xf.data(), 0, last, 1e-12f, &bins, &out, &df, &odd, h);
         }},
        {"VelkIFFT_REAL_DOUBLE",
         [&](VelkHandle* h) {
             uint32_t n;
             double *out = nullptr, si;
             return VelkIFFT_REAL_DOUBLE(spectrum.data(), 0, 498, 1e9, 1, &n, &out, &si, h);
         }},
        {"VelkFFT_COMPLEX_FLOAT",
         [&](VelkHandle* h) {
             qmx_complex32* out = nullptr;
             double step;
             return VelkFFT_COMPLEX_FLOAT(cf.data(), 0, last, 1.0, &step, &out, h);
         }},
        {"VelkFFT_COMPLEX_DOUBLE",
         [&](VelkHandle* h) {
             qmx_complex64* out = nullptr;
             double step;
             return VelkFFT_COMPLEX_DOUBLE(cd.data(), 0, last, 1.0, &out, &step, h);
         }},
        {"VelkIFFT_COMPLEX_FLOAT",
         [&](VelkHandle* h) {
             qmx_complex32* out = nullptr;
             double step;
             return VelkIFFT_COMPLEX_FLOAT(cf.data(), 0, last, 1.0, &out, &step, h);
         }},
        {"VelkIFFT_COMPLEX_DOUBLE",
         [&](VelkHandle* h) {
             qmx_complex64* out = nullptr;
             double step;
             return VelkIFFT_COMPLEX_DOUBLE(cd.data(), 0, last, 1.0, &out, &step, h);
         }},
    };
    for (const Export& e : exports) {
        SCOPED_TRACE(e.name);
        // The seam makes the k-th allocation fail. Once a call makes fewer than k allocations,
        // every allocation has had its turn to fail and the loop ends.
        for (int k = 1;; ++k) {
            qmx::AllocSeam seam(k);
            VelkHandle h = 0;
            const VelkStatus st = e.call(&h);
            // A call that never reached the failing allocation succeeds, and its output must be
            // released before the leak checks.
            if (st == Velk_SUCCESS) {
                Velk_HANDLE_FREE(h);
            } else {
                EXPECT_TRUE(st == Velk_ERR_FFT_DESCRIPTOR || st == Velk_ERR_FFT_COMPUTE ||
                            st == Velk_ERR_MEMORY)
                    << std::hex << st;
            }
            // After each attempt, no allocation may still be held and no handle may still be in
            // use, whether the call failed or succeeded.
            EXPECT_EQ(seam.live(), 0) << k;
            EXPECT_EQ(velk::HandlesInUse(), 0) << k;
            if (seam.calls() < k) break;
        }
    }
}

}  // namespace
