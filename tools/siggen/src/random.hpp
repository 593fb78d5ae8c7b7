// Small deterministic random streams: the same seed gives the same numbers on
// every platform and standard library (std::normal_distribution does not).
#pragma once

#include <cmath>
#include <cstdint>

namespace siggen::detail {

inline std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Layers of the ziggurat for the standard normal (128 layers, Doornik's
// formulation): layer i spans [0, x[i]), and a draw inside x[i + 1] needs no
// further test.
struct NormalZiggurat {
    static constexpr int kLayers = 128;
    static constexpr double kR = 3.442619855899;       // start of the tail
    static constexpr double kV = 9.91256303526217e-3;  // area of each layer
    double x[kLayers + 1];
    double ratio[kLayers];
    NormalZiggurat() {
        double f = std::exp(-0.5 * kR * kR);
        x[0] = kV / f;
        x[1] = kR;
        x[kLayers] = 0.0;
        for (int i = 2; i < kLayers; ++i) {
            x[i] = std::sqrt(-2.0 * std::log(kV / x[i - 1] + f));
            f = std::exp(-0.5 * x[i] * x[i]);
        }
        for (int i = 0; i < kLayers; ++i) ratio[i] = x[i + 1] / x[i];
    }
};

inline const NormalZiggurat& ziggurat() {
    static const NormalZiggurat z;
    return z;
}

// xoshiro256** with ziggurat normals; one stream per random component.
class Random {
  public:
    Random(std::uint64_t seed, std::uint64_t stream) : z_(ziggurat()) {
        std::uint64_t sm = seed ^ (stream * 0xD1B54A32D192ED03ull);
        for (auto& w : s_) w = splitmix64(sm);
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    // Uniform in (0, 1].
    double uniform() { return (static_cast<double>(next() >> 11) + 1.0) * 0x1.0p-53; }

    bool coin() { return (next() >> 63) != 0; }

    // Standard normal.
    double normal() {
        for (;;) {
            const std::uint64_t r = next();
            const int i = static_cast<int>(r & (NormalZiggurat::kLayers - 1));
            const double u = 2.0 * (static_cast<double>(r >> 11) * 0x1.0p-53) - 1.0;  // [-1, 1)
            if (std::fabs(u) < z_.ratio[i]) return u * z_.x[i];
            if (i == 0) return u < 0.0 ? -tail() : tail();
            const double xx = u * z_.x[i];
            const double f0 = std::exp(-0.5 * (z_.x[i] * z_.x[i] - xx * xx));
            const double f1 = std::exp(-0.5 * (z_.x[i + 1] * z_.x[i + 1] - xx * xx));
            if (f1 + uniform() * (f0 - f1) < 1.0) return xx;
        }
    }

  private:
    // Beyond kR (Marsaglia's exponential rejection).
    double tail() {
        double x, y;
        do {
            x = std::log(uniform()) / NormalZiggurat::kR;
            y = std::log(uniform());
        } while (-2.0 * y < x * x);
        return NormalZiggurat::kR - x;
    }
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    const NormalZiggurat& z_;
    std::uint64_t s_[4];
};

// Stream numbers: fixed, so a component's numbers never depend on others.
enum Stream : std::uint64_t {
    kStreamRj = 1,
    kStreamDualDirac = 2,
    kStreamClockRj = 3,
    kStreamNoiseData = 4,   // differential, then P and N: 4, 5, 6
    kStreamNoiseClock = 7,  // 7, 8, 9
    kStreamLevelNoise = 10,
};

}  // namespace siggen::detail
