// log10 of every positive finite float against the correctly rounded value.
// The reference is the double log10 rounded to float; where that double lies
// too close to a rounding midpoint to decide, quad precision decides.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "qmx/special.h"

namespace {

// The float next to finite r toward +inf (up) or -inf, as std::nextafter
// gives it, from the bit pattern: the call was an eighth of the sweep.
float next_float(float r, bool up) {
    constexpr float tiny = std::numeric_limits<float>::denorm_min();
    if (r == 0) return up ? tiny : -tiny;
    const std::uint32_t b = std::bit_cast<std::uint32_t>(r);
    return std::bit_cast<float>((r > 0) == up ? b + 1 : b - 1);
}

float correctly_rounded_log10(float x) {
    const double d = std::log10(static_cast<double>(x));
    const float r = static_cast<float>(d);
    const double up = (static_cast<double>(r) + next_float(r, true)) / 2;
    const double down = (static_cast<double>(r) + next_float(r, false)) / 2;
    // glibc's log10 is within a few double ulps; 2^-40 leaves ample margin.
    const double margin = std::fabs(d) * 0x1p-40 + 0x1p-1000;
    if (std::fabs(d - up) > margin && std::fabs(d - down) > margin) return r;
    return static_cast<float>(log10q(static_cast<__float128>(x)));
}

struct Mismatch {
    std::uint32_t bits;
    float got, want;
};

TEST(Log10Sweep, EveryPositiveFiniteFloatWithinOneUlpOfCorrectlyRounded) {
    constexpr std::uint32_t first = 1, last = 0x7F7FFFFFu;  // smallest subnormal .. FLT_MAX
    constexpr std::uint32_t chunk = 1u << 16;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<Mismatch> mismatches;
    std::uint64_t count = 0;
    int worst = 0;
    std::mutex lock;
    auto work = [&](unsigned id) {
        std::vector<float> x(chunk), y(chunk);
        std::vector<Mismatch> local;
        int local_worst = 0;
        for (std::uint64_t base = first + std::uint64_t{id} * chunk; base <= last;
             base += std::uint64_t{threads} * chunk) {
            const int n = static_cast<int>(std::min<std::uint64_t>(chunk, last - base + 1));
            for (int i = 0; i < n; ++i)
                x[i] = std::bit_cast<float>(static_cast<std::uint32_t>(base + i));
            if (qmx_log10_f32(x.data(), y.data(), n) != qmxStsNoErr) {
                local.push_back({static_cast<std::uint32_t>(base), NAN, NAN});
                local_worst = 1 << 30;
                continue;
            }
            for (int i = 0; i < n; ++i) {
                const float want = correctly_rounded_log10(x[i]);
                if (std::bit_cast<std::uint32_t>(y[i]) == std::bit_cast<std::uint32_t>(want))
                    continue;
                // Same sign: the distance of the bit patterns counts ulps.
                const std::int64_t ulps =
                    std::signbit(y[i]) != std::signbit(want)
                        ? std::int64_t{1} << 30
                        : std::abs(std::int64_t{std::bit_cast<std::uint32_t>(y[i])} -
                                   std::int64_t{std::bit_cast<std::uint32_t>(want)});
                local_worst = std::max(local_worst, static_cast<int>(ulps));
                local.push_back({std::bit_cast<std::uint32_t>(x[i]), y[i], want});
            }
        }
        std::lock_guard<std::mutex> g(lock);
        worst = std::max(worst, local_worst);
        count += local.size();
        mismatches.insert(mismatches.end(), local.begin(), local.end());
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, t);
    for (auto& t : pool) t.join();

    std::sort(mismatches.begin(), mismatches.end(),
              [](auto& a, auto& b) { return a.bits < b.bits; });
    std::printf("log10 sweep: %llu mismatches, worst %d ulp\n",
                static_cast<unsigned long long>(count), worst);
    for (std::size_t i = 0; i < mismatches.size() && i < 200; ++i)
        std::printf("  x = %a (0x%08x): got %a, correctly rounded %a\n",
                    static_cast<double>(std::bit_cast<float>(mismatches[i].bits)),
                    mismatches[i].bits, static_cast<double>(mismatches[i].got),
                    static_cast<double>(mismatches[i].want));
    EXPECT_LE(worst, 1);
}

}  // namespace
