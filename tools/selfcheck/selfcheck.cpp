// Demonstration until the program exists: selects the processor level as the
// analysis library will, runs a few primitives on 1M-element vectors, checks
// their results against closed forms and prints the timings.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "qmx/detail/cpu_select.hpp"
#include "qmx/qmx.h"

namespace {

// 2^20 = 1048576 elements, small enough that the ramp's values, sum and doubled values below stay
// exact in double and float.
constexpr int kLen = 1 << 20;

// Best of five runs, in microseconds.
double time_us(const std::function<void()>& op) {
    // Starts huge so the first run always replaces it. Each op runs five times, so every op must
    // give the same result when repeated.
    double best = 1e300;
    for (int r = 0; r < 5; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        op();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    return best;
}

// Counted by report and turned into the exit status at the end.
int failures = 0;

void report(const char* what, bool ok, double us) {
    std::printf("  %-44s %-4s %9.1f us\n", what, ok ? "ok" : "FAIL", us);
    if (!ok) ++failures;
}

}  // namespace

int main() {
    // The selection status is only printed; a failed selection does not stop the checks.
    const qmx_status init = qmx_dispatch_init();
    std::uint64_t mask = 0;
    qmx_cpu_feature_mask(&mask);
    std::printf("corvane self-check\n");
    std::printf("  processor level: %d (feature mask 0x%02llx)\n", int(qmx_dispatch_level),
                static_cast<unsigned long long>(mask));
    std::printf("  selection status: %s\n", qmx_status_text(init));
    std::printf("  AVX2 build: %s\n", qmx::avx2_enabled ? "in use" : "not available");
    std::printf("primitives on %d elements:\n", kLen);

    double* a = qmx_alloc_f64(kLen);
    double* b = qmx_alloc_f64(kLen);
    float* f = qmx_alloc_f32(kLen);
    auto* z = static_cast<qmx_complex64*>(qmx_alloc_bytes(kLen * int(sizeof(qmx_complex64))));
    auto* w = static_cast<qmx_complex64*>(qmx_alloc_bytes(kLen * int(sizeof(qmx_complex64))));
    double* m = qmx_alloc_f64(kLen);
    if (!a || !b || !f || !z || !w || !m) {
        std::printf("  allocation failed\n");
        return 1;
    }

    double us = time_us([&] { qmx_ramp_f64(a, kLen, 0.0f, 1.0f); });
    report("ramp 0, 1, 2, ...", a[kLen - 1] == kLen - 1, us);

    double sum = 0;
    us = time_us([&] { qmx_sum_f64(a, kLen, &sum); });
    // n(n-1)/2 = 549755289600 is below 2^53, so exact equality is a fair test.
    report("sum of the ramp = n(n-1)/2", sum == double(kLen) * (kLen - 1) / 2, us);

    us = time_us([&] {
        // The fill sits inside the timed op because the multiply writes into b. Repeating the
        // multiply alone would give 2a, then 2a², and so on.
        qmx_fill_f64(2.0, b, kLen);
        qmx_mul_f64(a, b, b, kLen);
    });
    report("fill 2, multiply by the ramp", b[1000] == 2000.0, us);

    us = time_us([&] { qmx_convert_f64_f32(b, f, kLen); });
    // 2(n-1) = 2097150 fits float's 24-bit mantissa, so the comparison is exact.
    report("convert to float", f[kLen - 1] == float(2.0 * (kLen - 1)), us);

    double sd = 0;
    us = time_us([&] { qmx_std_dev_f64(a, kLen, &sd); });
    // sqrt(n(n+1)/12) is the n-1 (sample) standard deviation of 0..n-1, so the check expects that
    // divisor.
    const double n = kLen, expect_sd = std::sqrt(n * (n + 1) / 12);
    report("standard deviation of the ramp", std::fabs(sd - expect_sd) < 1e-9 * expect_sd, us);

    double lo, hi;
    int ilo, ihi;
    us = time_us([&] { qmx_min_max_index_f64(b, kLen, &lo, &ilo, &hi, &ihi); });
    // b is 0, 2, 4, ... ascending, so the minimum is at index 0 and the maximum is last.
    report("extrema and their indices", ilo == 0 && ihi == kLen - 1, us);

    us = time_us([&] { qmx_make_complex_f64(nullptr, a, z, kLen); });
    report("complex from imaginary parts", z[7].re == 0 && z[7].im == 7, us);

    us = time_us([&] { qmx_mul_const_c64(z, qmx_complex64{0, 1}, w, kLen); });
    // (0 + 7i) times i gives -7 + 0i.
    report("rotate by i", w[7].re == -7 && w[7].im == 0, us);

    us = time_us([&] { qmx_magnitude_c64(w, m, kLen); });
    report("magnitudes", m[kLen - 1] == kLen - 1, us);

    qmx_free(a);
    qmx_free(b);
    qmx_free(f);
    qmx_free(z);
    qmx_free(w);
    qmx_free(m);
    std::printf("%s\n", failures ? "self-check FAILED" : "self-check passed");
    return failures ? 1 : 0;
}
