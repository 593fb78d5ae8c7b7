// Spectral separation, noise floor, line limiting, display block, clean-up
// filter and the positive/negative split.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "analysis_fixture.hpp"
#include "frame/results.h"
#include "jitter/separation.h"
#include "jitter/transform.h"
#include "qmx/alloc_seam.hpp"
#include "velk/velk.h"

namespace {

using cd = std::complex<double>;
constexpr double kPi = std::numbers::pi;

class Separation : public AnalysisTest {
  protected:
    void TearDown() override {
        ResetCompData(nullptr);
        AnalysisTest::TearDown();
    }
};

struct Result {
    VelkStatus status = 0;
    std::vector<double> filtered, random;
    VelkHandle fh = -1, rh = -1;
    double* random_ptr = reinterpret_cast<double*>(1);
    uint32_t random_count = 99;
    double random_dt = -1;
};

// without_end_line: velk::SeparateWithoutEndLine in place of the export.
Result Separate(const std::vector<double>& x, double dt, const VelkGenCompParams& p, bool filter,
                bool floor, VelkJitterSpectrumBlock* display = nullptr,
                bool without_end_line = false) {
    Result r;
    double* f = nullptr;
    uint32_t fc = 0;
    double fdt = 0;
    const VelkSrisFilterParams* sris = filter ? VELK_SRIS_FILTER_OF(&p) : nullptr;
    const VelkNoiseFloorAlgParams* nf = floor ? &p.sNoiseFloorAlgParams : nullptr;
    r.status = without_end_line
                   ? velk::SeparateWithoutEndLine(x.data(), uint32_t(x.size()), dt, p.eFilterOrder,
                                                  p.dBrickFloor, sris, p.pdJitterFilterPolesZeros,
                                                  &f, &fc, &fdt, &r.fh, nf, &r.random_ptr,
                                                  &r.random_count, &r.random_dt, &r.rh, display, &p)
                   : VelkAPPLY_CDR_FIND_SEPARATION(
                         x.data(), uint32_t(x.size()), dt, 0, p.eFilterOrder, p.dBrickFloor, sris,
                         p.pdJitterFilterPolesZeros, &f, &fc, &fdt, &r.fh, nf, &r.random_ptr,
                         &r.random_count, &r.random_dt, &r.rh, display, &p);
    if (r.status == Velk_SUCCESS) {
        if (filter) {
            r.filtered.assign(f, f + fc);
            Velk_HANDLE_FREE(r.fh);
        }
        if (floor) {
            r.random.assign(r.random_ptr, r.random_ptr + r.random_count);
            Velk_HANDLE_FREE(r.rh);
        }
    }
    return r;
}

// Noise-floor blocks of 256 bins everywhere.
VelkGenCompParams Params(double dt, uint32_t n, double fc) {
    VelkGenCompParams p{};
    p.eFilterOrder = FIRST_ORDER;
    p.dBrickFloor = 0.001;
    p.sFilterParams.dFc = fc;
    p.sFilterParams.dZ = 0.707;
    const double df = 1.0 / (n * dt);
    p.sNoiseFloorAlgParams = {3.0f, 3.0f, 1e30, 2e30, 256 * df, 256 * df, 256 * df};
    return p;
}

cd Tone(const std::vector<double>& y, uint32_t k) {
    cd s = 0;
    const size_t n = y.size();
    for (size_t i = 0; i < n; ++i) s += y[i] * std::polar(1.0, -2 * kPi * double(k) * i / n);
    return s * (2.0 / double(n));
}

cd HighPass1(double f, double fc) { return cd(0, f) / cd(fc, f); }

TEST_F(Separation, TransferBelowAndAboveTheCorner) {
    const uint32_t n = 8192;
    const double dt = 125e-12, df = 1.0 / (n * dt), fc = 10e6;
    for (uint32_t k0 : {3u, 300u}) {  // 2.9 MHz and 293 MHz
        std::vector<double> x(n);
        for (uint32_t i = 0; i < n; ++i) x[i] = 2e-12 * std::sin(2 * kPi * k0 * i / n + 0.3);
        const Result r = Separate(x, dt, Params(dt, n, fc), true, false);
        ASSERT_EQ(r.status, Velk_SUCCESS);
        const cd want = Tone(x, k0) * HighPass1(k0 * df, fc);
        const cd got = Tone(r.filtered, k0);
        EXPECT_NEAR(std::abs(got - want) / std::abs(want), 0.0, 1e-9) << "f = " << k0 * df;
    }
}

TEST_F(Separation, WhiteRandomJitterKeepsTheModelsShare) {
    const uint32_t n = 65536;
    const double dt = 125e-12, sigma = 1e-12;
    std::mt19937_64 rng(21);
    std::normal_distribution<double> g(0.0, sigma);
    std::vector<double> x(n);
    for (double& v : x) v = g(rng);
    const Result r = Separate(x, dt, Params(dt, n, 10e6), false, true);
    ASSERT_EQ(r.status, Velk_SUCCESS);
    double s2 = 0;
    for (double v : r.random) s2 += v * v;
    const double rms = std::sqrt(s2 / n);
    // The floor sits at 3.11 Rayleigh scales: 0.785 % of the noise power
    // is clipped, an RMS factor of 0.996.
    const double model = 0.996 * sigma, se = model / std::sqrt(2.0 * n);
    EXPECT_LT(std::fabs(rms - model), 5 * se) << rms;
}

TEST_F(Separation, PeriodicLineIsCutFromTheRandomPartAndShown) {
    const uint32_t n = 16384;
    const double dt = 125e-12, df = 1.0 / (n * dt), fc = 10e6, a = 5e-12;
    const uint32_t k0 = 164;  // about 10 MHz
    std::mt19937_64 rng(5);
    std::normal_distribution<double> g(0.0, 1e-17);
    std::vector<double> x(n);
    for (uint32_t i = 0; i < n; ++i) x[i] = a * std::sin(2 * kPi * k0 * i / n) + g(rng);
    VelkJitterSpectrumBlock& block = velk::Kept().kept.spectrum;
    const VelkGenCompParams p = Params(dt, n, fc);
    const Result r = Separate(x, dt, p, true, true, &block);
    ASSERT_EQ(r.status, Velk_SUCCESS);
    EXPECT_LT(std::abs(Tone(r.random, k0)), 1e-3 * a);
    EXPECT_NEAR(std::abs(Tone(r.filtered, k0)), a * std::abs(HighPass1(k0 * df, fc)), 1e-4 * a);
    const double shown = double(n) / (n + 2);
    EXPECT_NEAR(block.dSpectrum1Max, a * shown, 1e-5 * a);
    EXPECT_EQ(block.dSpectrum1PeakFreq, k0 * df);
    EXPECT_NEAR(block.dSpectrum2Max, a * std::abs(HighPass1(k0 * df, fc)) * shown, 1e-5 * a);
    EXPECT_EQ(block.ulNumBins, n / 2 + 1);
    EXPECT_EQ(block.pdSpectrum3, nullptr);  // kind 0: no spectrum 3
}

TEST_F(Separation, DutyCycleLineAloneInTheLastBlockIsStillCut) {
    const uint32_t n = 4096;  // 2049 bins: eight blocks of 256 and the Nyquist bin
    const double dt = 125e-12;
    std::mt19937_64 rng(8);
    std::normal_distribution<double> g(0.0, 1e-12);
    std::vector<double> x(n);
    for (uint32_t i = 0; i < n; ++i) x[i] = (i % 2 ? 3e-12 : -3e-12) + g(rng);
    const Result r = Separate(x, dt, Params(dt, n, 10e6), false, true);
    ASSERT_EQ(r.status, Velk_SUCCESS);
    double alt = 0;
    for (uint32_t i = 0; i < n; ++i) alt += (i % 2 ? 1 : -1) * r.random[i];
    EXPECT_LT(std::fabs(alt / n), 0.2e-12);
}

TEST_F(Separation, AbsentParameterBlocks) {
    std::vector<double> x(64);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(double(i)) * 1e-12;
    VelkGenCompParams p = Params(1e-10, 64, 1e7);
    // No filter: the filtered outputs are not written.
    double* f = reinterpret_cast<double*>(8);
    uint32_t fc = 77;
    double fdt = -2;
    VelkHandle fh = -3;
    double* r = nullptr;
    uint32_t rc = 0;
    double rdt = 0;
    VelkHandle rh = 0;
    ASSERT_EQ(VelkAPPLY_CDR_FIND_SEPARATION(x.data(), 64, 1e-10, 0, FIRST_ORDER, 0.001, nullptr,
                                            nullptr, &f, &fc, &fdt, &fh, &p.sNoiseFloorAlgParams,
                                            &r, &rc, &rdt, &rh, nullptr, nullptr),
              Velk_SUCCESS);
    EXPECT_EQ(f, reinterpret_cast<double*>(8));
    EXPECT_EQ(fc, 77u);
    EXPECT_EQ(fdt, -2);
    EXPECT_EQ(fh, -3);
    EXPECT_EQ(rc, 64u);
    EXPECT_EQ(rdt, 1e-10);
    Free(rh);
    // No floor: random outputs null, 0, 0.0, 0.
    const Result none = Separate(x, 1e-10, p, true, false);
    ASSERT_EQ(none.status, Velk_SUCCESS);
    EXPECT_EQ(none.random_ptr, nullptr);
    EXPECT_EQ(none.random_count, 0u);
    EXPECT_EQ(none.random_dt, 0.0);
    EXPECT_EQ(none.rh, 0);
}

TEST_F(Separation, RefusalsHandOutNothing) {
    std::vector<double> x(64, 1e-12);
    VelkGenCompParams zero_corner = Params(1e-10, 64, 0.0);  // 0/0 at bin 0
    VelkGenCompParams sris = zero_corner;
    sris.eFilterOrder = VELK_SRIS_FILTER_ORDER;
    for (const VelkGenCompParams* p : {&zero_corner, &sris}) {
        const Result r = Separate(x, 1e-10, *p, true, true);
        EXPECT_EQ(r.status, Velk_ERR_PARAM_RANGE);
        EXPECT_EQ(r.fh, -1);
        EXPECT_EQ(r.rh, -1);
    }
    const VelkGenCompParams p = Params(1e-10, 64, 1e7);
    EXPECT_EQ(Separate(x, 0.0, p, true, true).status, Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Separate({}, 1e-10, p, true, true).status, Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

// The sequence back from its forward spectrum (empty on a failure).
std::vector<double> RoundTrip(const std::vector<double>& x) {
    velk::Spectrum s;
    if (velk::ForwardSpectrum(x.data(), uint32_t(x.size()), 1e-10, s) != Velk_SUCCESS) return {};
    double* y = nullptr;
    uint32_t count = 0;
    double dt = 0.0;
    velk::OwnedHandle h;
    if (velk::InverseSpectrum(s.bins, s, &y, &count, &dt, h.out()) != Velk_SUCCESS) return {};
    return std::vector<double>(y, y + count);
}

// A transform scope reuses objects by length and changes no bit: lengths on
// every road (even and odd Bluestein, mixed radix, the even split road), more
// lengths than the scope keeps, and a kept length met again after them.
TEST_F(Separation, TransformScopeChangesNoBit) {
    const uint32_t lengths[] = {2018, 1009, 1000, 66022, 2018, 1009};
    std::mt19937_64 g(7);
    std::normal_distribution<double> noise(0.0, 1e-12);
    std::vector<std::vector<double>> inputs;
    std::vector<Result> alone;
    std::vector<std::vector<double>> inverse_alone;
    for (uint32_t n : lengths) {
        std::vector<double> x(n);
        for (uint32_t i = 0; i < n; ++i) x[i] = noise(g) + 2e-12 * std::sin(0.01 * i);
        const VelkGenCompParams p = Params(1e-10, n, 1e7);
        alone.push_back(Separate(x, 1e-10, p, true, true));
        inverse_alone.push_back(RoundTrip(x));
        ASSERT_EQ(inverse_alone.back().size(), n);
        inputs.push_back(std::move(x));
    }
    {
        const velk::TransformScope scope;
        for (size_t c = 0; c < inputs.size(); ++c) {
            const std::vector<double>& x = inputs[c];
            const uint32_t n = uint32_t(x.size());
            const Result kept = Separate(x, 1e-10, Params(1e-10, n, 1e7), true, true);
            ASSERT_EQ(kept.status, Velk_SUCCESS) << n;
            EXPECT_EQ(kept.filtered, alone[c].filtered) << n;
            EXPECT_EQ(kept.random, alone[c].random) << n;
            EXPECT_EQ(RoundTrip(x), inverse_alone[c]) << n;
        }
    }
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

// Without a floor or a display the spectrum is filtered in its own block:
// the filtered sequence is the one the full separation gives (even lengths,
// whose paired inverse is two single ones).
TEST_F(Separation, FilterAloneGivesTheFullSeparationsSequence) {
    for (uint32_t n : {2018u, 1000u, 66022u}) {
        std::vector<double> x(n);
        for (uint32_t i = 0; i < n; ++i) x[i] = 1e-12 * std::sin(0.37 * i * i / n);
        const VelkGenCompParams p = Params(1e-10, n, 1e7);
        const Result full = Separate(x, 1e-10, p, true, true);
        const Result alone = Separate(x, 1e-10, p, true, false);
        ASSERT_EQ(alone.status, Velk_SUCCESS);
        EXPECT_EQ(alone.filtered, full.filtered) << n;
    }
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

// The filtering into the caller's blocks (the DFE's road) gives the export's
// filtered sequence bit for bit: lengths on every plan (direct, power of two,
// mixed radix, Bluestein, split; odd and even), the responses of each kind,
// with a lent work area too small, large enough, and under a scope (which
// keeps its own).
TEST_F(Separation, FilterIntoCallersBlocksMatchesTheExport) {
    struct Response {
        VelkFilterOrder order;
        int32_t ssc;
    };
    const Response responses[] = {{FIRST_ORDER, 0},
                                  {BRICK_WALL, 0},
                                  {SECOND_ORDER, 2},
                                  {VelkFilterOrder(VELK_SRIS_FILTER_ORDER), 0}};
    std::mt19937_64 g(11);
    std::normal_distribution<double> noise(0.0, 1e-12);
    for (uint32_t n : {15u, 1000u, 1009u, 2018u, 4096u, 66022u}) {
        std::vector<double> x(n);
        for (uint32_t i = 0; i < n; ++i) x[i] = noise(g) + 3e-12 * std::sin(0.02 * i);
        for (const Response& r : responses) {
            VelkGenCompParams p = Params(1e-10, n, 2e7);
            p.eFilterOrder = r.order;
            p.iSSCSignalPresent = r.ssc;
            p.dJitterFilterA = 1e6;
            p.dJitterFilterB = 3e6;
            const Result expected = Separate(x, 1e-10, p, true, false);
            ASSERT_EQ(expected.status, Velk_SUCCESS) << n;
            int allocations[4] = {};
            for (int lend = 0; lend < 4; ++lend) {
                const std::optional<velk::TransformScope> scope =
                    lend == 3 ? std::optional<velk::TransformScope>(std::in_place) : std::nullopt;
                // 32-aligned work: 8 doubles per value cover every plan's.
                std::vector<double> work(lend == 0 ? 0 : lend == 1 ? 4 : 8 * size_t{n} + 64);
                auto* at = reinterpret_cast<uint8_t*>(work.data());
                at += (32 - reinterpret_cast<uintptr_t>(at) % 32) % 32;
                const uint64_t bytes = work.empty() ? 0 : work.size() * sizeof(double) - 32;
                std::vector<qmx_complex64> spectrum(n / 2 + 1);
                const qmx::AllocSeam seam;
                ASSERT_EQ(
                    velk::FilterSequenceInto(x.data(), n, 1e-10, p.eFilterOrder, p.dBrickFloor,
                                             VELK_SRIS_FILTER_OF(&p), nullptr, &p, spectrum.data(),
                                             work.empty() ? nullptr : at, bytes),
                    Velk_SUCCESS);
                allocations[lend] = seam.calls();
                const auto* y = reinterpret_cast<const double*>(spectrum.data());
                EXPECT_EQ(std::vector<double>(y, y + n), expected.filtered)
                    << n << " order " << r.order << " lend " << lend;
            }
            // Lent work large enough is used; too small, the object takes its own
            // (the shortest and the power-of-two plans need none).
            if (n > 16 && (n & (n - 1)) != 0) {
                EXPECT_EQ(allocations[2], allocations[0] - 1) << n;
            }
            EXPECT_EQ(allocations[1], allocations[0]) << n;
        }
    }
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

// The line through the ends taken out as the transform loads its input gives
// the bits of the export on a copy taken out beforehand: filtered and random
// sequences, spacings and the display's spectra, on every plan's lengths
// (direct, power of two, mixed radix, Bluestein, split; odd and even; too
// short to be touched), alone and under a scope; the input is left as it was.
TEST_F(Separation, EndLineTakenOutOnLoadingMatchesACopy) {
    std::mt19937_64 g(23);
    std::normal_distribution<double> noise(0.0, 1e-12);
    for (uint32_t n : {40u, 1000u, 1009u, 2018u, 4096u, 66022u, 15015u})
        for (bool scoped : {false, true}) {
            const std::optional<velk::TransformScope> scope =
                scoped ? std::optional<velk::TransformScope>(std::in_place) : std::nullopt;
            std::vector<double> x(n);
            // A ramp with an offset: the record's ends lie far apart.
            for (uint32_t i = 0; i < n; ++i)
                x[i] = 5e-12 + 4e-11 * i / n + noise(g) + 3e-12 * std::sin(0.02 * i);
            std::vector<double> levelled = x;
            velk::TakeOutEndLine(levelled.data(), n);
            const std::vector<double> input = x;
            VelkGenCompParams p = Params(1e-10, n, 2e7);
            p.eFilterOrder = SECOND_ORDER;
            for (auto [filter, floor] : {std::pair{true, true}, {true, false}, {false, true}}) {
                VelkJitterSpectrumBlock shown{}, expected_shown{};
                shown.iSpectrum3Kind = expected_shown.iSpectrum3Kind = 2;
                const Result expected =
                    Separate(levelled, 1e-10, p, filter, floor, filter ? &expected_shown : nullptr);
                const Result got =
                    Separate(x, 1e-10, p, filter, floor, filter ? &shown : nullptr, true);
                ASSERT_EQ(expected.status, Velk_SUCCESS) << n;
                ASSERT_EQ(got.status, Velk_SUCCESS) << n;
                EXPECT_EQ(got.filtered, expected.filtered) << n << " scoped " << scoped;
                EXPECT_EQ(got.random, expected.random) << n << " scoped " << scoped;
                EXPECT_EQ(got.random_dt, expected.random_dt) << n;
                EXPECT_EQ(x, input) << n;
                if (filter) {
                    ASSERT_EQ(shown.ulNumBins, expected_shown.ulNumBins) << n;
                    const uint32_t bins = shown.ulNumBins;
                    for (auto [a, b] : {std::pair{shown.pdSpectrum1, expected_shown.pdSpectrum1},
                                        {shown.pdSpectrum2, expected_shown.pdSpectrum2}}) {
                        ASSERT_NE(a, nullptr);
                        EXPECT_EQ(std::vector<double>(a, a + bins),
                                  std::vector<double>(b, b + bins))
                            << n;
                    }
                    ASSERT_EQ(shown.ulNumBins3, expected_shown.ulNumBins3) << n;
                    if (shown.pdSpectrum3 != nullptr) {
                        const uint32_t bins3 = shown.ulNumBins3;
                        EXPECT_EQ(std::vector<double>(shown.pdSpectrum3, shown.pdSpectrum3 + bins3),
                                  std::vector<double>(expected_shown.pdSpectrum3,
                                                      expected_shown.pdSpectrum3 + bins3))
                            << n;
                    }
                    for (VelkJitterSpectrumBlock* b : {&shown, &expected_shown}) {
                        Free(b->hSpectra12);
                        if (floor) Free(b->hSpectrum3);
                    }
                }
            }
        }
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

// Real responses (brick wall, orders beyond 3) scale the bins in place: the
// sequence is the one the generator's complex response gives, bit for bit.
TEST_F(Separation, RealResponsesAsTheGeneratorsProduct) {
    struct Case {
        VelkFilterOrder order;
        double fc;
    };
    const Case cases[] = {
        {BRICK_WALL, 0.0}, {BRICK_WALL, 3e8}, {VelkFilterOrder(5), 3e8}, {VelkFilterOrder(7), 1e7}};
    const double dt = 1e-10;
    for (uint32_t n : {2018u, 1009u}) {
        std::vector<double> x(n);
        for (uint32_t i = 0; i < n; ++i) x[i] = 1e-12 * std::sin(0.37 * i * i / n);
        for (const Case& c : cases) {
            VelkGenCompParams p = Params(dt, n, c.fc);
            p.eFilterOrder = c.order;
            const Result got = Separate(x, dt, p, true, false);
            ASSERT_EQ(got.status, Velk_SUCCESS) << n << " " << c.order;

            velk::Spectrum s;
            ASSERT_EQ(velk::ForwardSpectrum(x.data(), n, dt, s), Velk_SUCCESS);
            qmx_complex64* h = nullptr;
            VelkHandle hh = 0;
            ASSERT_EQ(
                VelkGENERATE_SIMPLE_FILTER(s.df, s.count, 1, c.order, nullptr, float(p.dBrickFloor),
                                           c.fc, float(p.sFilterParams.dZ), &h, &hh),
                Velk_SUCCESS);
            ASSERT_EQ(qmx_mul_inplace_c64(h, s.bins, int(s.count)), 0);
            Free(hh);
            double* y = nullptr;
            uint32_t count = 0;
            double ydt = 0.0;
            velk::OwnedHandle yh;
            ASSERT_EQ(velk::InverseSpectrum(s.bins, s, &y, &count, &ydt, yh.out()), Velk_SUCCESS);
            EXPECT_EQ(got.filtered, std::vector<double>(y, y + count)) << n << " " << c.order;
        }
    }
    // A stop band at a value that is not finite is refused; an empty stop
    // band never reads it.
    std::vector<double> x(1000, 0.0);
    x[3] = 1e-12;
    VelkGenCompParams p = Params(dt, 1000, 3e8);
    p.eFilterOrder = BRICK_WALL;
    p.dBrickFloor = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Separate(x, dt, p, true, false).status, Velk_ERR_PARAM_RANGE);
    p.sFilterParams.dFc = 0.0;
    EXPECT_EQ(Separate(x, dt, p, true, false).status, Velk_SUCCESS);
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

// ------------------------------------------------------------- noise floor

// Median + k sample SDs of m[lo, lo + n), over the values below mult x
// median when mult is not 0 and at least two remain.
double WantFloor(const std::vector<double>& all, size_t lo, size_t n, double k, double mult) {
    const auto stats = [k](std::vector<double> m) {
        std::sort(m.begin(), m.end());
        const size_t c = m.size();
        const double median = c % 2 ? m[c / 2] : (m[c / 2 - 1] + m[c / 2]) / 2;
        long double mean = 0, ss = 0;
        for (double v : m) mean += v;
        mean /= c;
        for (double v : m) ss += (v - mean) * (v - mean);
        return std::pair{median, double(median + k * std::sqrt(ss / (c - 1)))};
    };
    const std::vector<double> m(all.begin() + lo, all.begin() + lo + n);
    const auto [median, floor] = stats(m);
    if (mult == 0) return floor;
    std::vector<double> kept;
    for (double v : m)
        if (v < mult * median) kept.push_back(v);
    return kept.size() >= 2 ? stats(kept).second : floor;
}

std::vector<double> Floor(const std::vector<double>& m, float k, float mult, double cut1,
                          double cut2, double r1, double r2, double r3) {
    const uint32_t bins = uint32_t(m.size());
    std::vector<qmx_complex64> x(bins);
    for (uint32_t i = 0; i < bins; ++i) x[i] = {m[i], 0.0};
    const double dt = 1.0 / (2.0 * bins - 2.0);  // df = 1 Hz
    double* floor = nullptr;
    VelkHandle h = 0;
    EXPECT_EQ(VelkFIND_NOISE_FLOOR(x.data(), bins, k, mult, cut1, cut2, r1, r2, r3, dt, &floor, &h),
              Velk_SUCCESS);
    std::vector<double> out(floor, floor + bins);
    if (h != 0) Velk_HANDLE_FREE(h);
    return out;
}

// Floors of hand-made spectra against an independent walk of the blocks:
// blocks of 16 bins or more take their own statistics.
TEST_F(Separation, NoiseFloorBandsAndSwitchPoints) {
    const uint32_t bins = 120;
    std::vector<double> m(bins);
    for (uint32_t k = 0; k < bins; ++k) m[k] = double((k * 7) % 5 + k);
    // Widths 16 below bin 40, then 17 up to bin 80, then 18; the last block
    // of 2 bins takes its statistics from the last 16, and the lower of that
    // floor and the block before it (below).
    struct Block {
        uint32_t begin, end, lo, n;
    };
    const Block blocks[] = {{0, 16, 0, 16},      {16, 32, 16, 16},   {32, 48, 32, 16},
                            {48, 65, 48, 17},    {65, 82, 65, 17},   {82, 100, 82, 18},
                            {100, 118, 100, 18}, {118, 120, 104, 16}};
    const std::vector<double> floor = Floor(m, 2.0f, 0.0f, 40.0, 80.0, 16.0, 17.0, 18.0);
    for (const Block& bl : blocks) {
        double want = WantFloor(m, bl.lo, bl.n, 2.0, 0.0);
        if (bl.begin == 118) want = std::min(want, WantFloor(m, 100, 18, 2.0, 0.0));
        for (uint32_t k = bl.begin; k < bl.end; ++k)
            EXPECT_NEAR(floor[k], want, 1e-12) << "bin " << k;
    }
}

// A block narrower than 16 bins borrows its neighbours' bins for its
// statistics, centred on it and kept inside the spectrum; its floor is its
// own. A band of two bins once took the floor of its two values, which lies
// above a line in it: the line was never cut.
TEST_F(Separation, NarrowBlocksBorrowTheirNeighboursBins) {
    const uint32_t bins = 64;
    std::vector<double> m(bins);
    for (uint32_t k = 0; k < bins; ++k) m[k] = 1.0 + 0.1 * double((k * 7) % 5);
    m[31] = 50.0;  // a line, alone in its block [30, 32) with bands of 2 bins
    m[9] = 30.0;
    for (const float mult : {3.0f, 0.0f}) {
        SCOPED_TRACE(mult);
        const std::vector<double> floor = Floor(m, 3.0f, mult, 1e9, 1e9, 2.0, 2.0, 2.0);
        for (uint32_t b = 0; b < bins; b += 2) {
            const uint32_t lo = std::min(b >= 7 ? b - 7 : 0, bins - 16);
            const double want = WantFloor(m, lo, 16, 3.0, mult);
            EXPECT_NEAR(floor[b], want, 1e-12) << "bin " << b;
            EXPECT_EQ(floor[b + 1], floor[b]) << "bin " << b + 1;
        }
        // Both lines stand above their floors, trimmed or not (16 bins > 3^2).
        EXPECT_LT(floor[31], m[31]);
        EXPECT_LT(floor[9], m[9]);
    }
    // Blocks of one bin: each its own window.
    const std::vector<double> single = Floor(m, 3.0f, 3.0f, 1e9, 1e9, 1.0, 1.0, 1.0);
    for (uint32_t b = 0; b < bins; ++b) {
        const uint32_t lo = std::min(b >= 7 ? b - 7 : 0, bins - 16);
        EXPECT_NEAR(single[b], WantFloor(m, lo, 16, 3.0, 3.0), 1e-12) << "bin " << b;
    }
    EXPECT_LT(single[31], m[31]);
    // Narrow blocks beside wide ones take the lower of their own window's
    // floor and the nearest wide block's: the leakage of a line at bin 5.5
    // fills every window near it. Blocks of one bin up to bin 20, then 16.
    std::vector<double> leak(bins);
    for (uint32_t k = 0; k < bins; ++k)
        leak[k] = 1.0 + 0.1 * double((k * 7) % 5) + (k < 20 ? 100.0 / std::fabs(k - 5.5) : 0.0);
    const std::vector<double> mixed = Floor(leak, 3.0f, 3.0f, 20.0, 1e9, 1.0, 16.0, 16.0);
    const double wide1 = WantFloor(leak, 21, 16, 3.0, 3.0),
                 wide2 = WantFloor(leak, 37, 16, 3.0, 3.0);
    for (uint32_t b = 0; b <= 20; ++b) {
        const double local = WantFloor(leak, b >= 7 ? b - 7 : 0, 16, 3.0, 3.0);
        EXPECT_NEAR(mixed[b], std::min(local, wide1), 1e-12) << "bin " << b;
    }
    EXPECT_LT(mixed[8], 0.2 * WantFloor(leak, 1, 16, 3.0, 3.0));  // the leakage is cut
    for (uint32_t b = 21; b < 37; ++b) EXPECT_NEAR(mixed[b], wide1, 1e-12) << "bin " << b;
    for (uint32_t b = 53; b < bins; ++b)  // the last block, 11 bins, after [37, 53)
        EXPECT_NEAR(mixed[b], std::min(wide2, WantFloor(leak, 48, 16, 3.0, 3.0)), 1e-12) << b;
    // More SDs need more bins: 5 SDs a window of 26.
    const std::vector<double> wide = Floor(m, 5.0f, 0.0f, 1e9, 1e9, 2.0, 2.0, 2.0);
    EXPECT_NEAR(wide[30], WantFloor(m, 30 - 12, 26, 5.0, 0.0), 1e-12);
}

TEST_F(Separation, NoiseFloorTrimmingAndShortSpectra) {
    const uint32_t bins = 9;
    const double dt = 1.0 / 16.0;
    std::vector<qmx_complex64> x = {{5, 0}, {1, 0}, {1, 0}, {2, 0},  {40, 0},
                                    {3, 0}, {3, 0}, {5, 0}, {100, 0}};
    std::vector<double> m;
    for (const qmx_complex64& v : x) m.push_back(v.re);
    // Fewer bins than a floor needs: every block takes the whole spectrum's
    // statistics. Trimmed below 3 x median (3) keeps {1, 1, 2, 3, 3, 5, 5}.
    double* floor = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(
        VelkFIND_NOISE_FLOOR(x.data(), bins, 0.0f, 3.0f, 0.0, 1e9, 1.0, 4.0, 4.0, dt, &floor, &h),
        Velk_SUCCESS);
    for (uint32_t k = 0; k < bins; ++k) EXPECT_EQ(floor[k], 3.0) << "bin " << k;
    Free(h);
    // Trimming off: the spikes are part of the statistics.
    floor = nullptr;
    ASSERT_EQ(
        VelkFIND_NOISE_FLOOR(x.data(), bins, 3.0f, 0.0f, 0.0, 1e9, 1.0, 4.0, 4.0, dt, &floor, &h),
        Velk_SUCCESS);
    for (uint32_t k = 0; k < bins; ++k)
        EXPECT_NEAR(floor[k], WantFloor(m, 0, bins, 3.0, 0.0), 1e-12) << "bin " << k;
    Free(h);
    // A single bin has no deviation: nothing is limited.
    floor = nullptr;
    ASSERT_EQ(
        VelkFIND_NOISE_FLOOR(x.data(), 1, 3.0f, 3.0f, 1e9, 1e9, 1.0, 1.0, 1.0, dt, &floor, &h),
        Velk_SUCCESS);
    EXPECT_EQ(floor[0], 5.0);
    Free(h);
    EXPECT_EQ(VelkFIND_NOISE_FLOOR(nullptr, 3, 3, 3, 1, 1, 1, 1, 1, 1, &floor, &h),
              Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(VelkFIND_NOISE_FLOOR(x.data(), 0, 3, 3, 1, 1, 1, 1, 1, 1, &floor, &h),
              Velk_ERR_PARAM_RANGE);
}

TEST_F(Separation, LineLimitingKeepsPhaseAndBinZero) {
    const std::vector<qmx_complex64> x = {{10, 0}, {3, 4}, {0.6, 0.8}, {-6, 8}};
    const double floor[] = {1, 2, 2, 5};
    qmx_complex64* out = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(VelkFIND_SPIKES_ABOVE_NOISE_FLOOR(x.data(), floor, 4, 0.5, &out, &h), Velk_SUCCESS);
    EXPECT_EQ(out[0].re, 10.0);  // bin 0 untouched
    EXPECT_DOUBLE_EQ(out[1].re, 3 * 1.5 / 5);
    EXPECT_DOUBLE_EQ(out[1].im, 4 * 1.5 / 5);
    EXPECT_EQ(out[2].re, 0.6);  // below the floor
    EXPECT_DOUBLE_EQ(out[3].re, -6 * 4.5 / 10);
    EXPECT_DOUBLE_EQ(out[3].im, 8 * 4.5 / 10);
    Free(h);
}

TEST_F(Separation, DisplayBlock) {
    const std::vector<qmx_complex64> s = {{9, 0}, {0, 8}, {3, 4}, {0, -1}, {6, 8}};
    VelkJitterSpectrumBlock b{};
    ASSERT_EQ(Velk_PHASE_JITTER_DISPLAY(4, 5, nullptr, s.data(), 2.0, 5, s.data(), 3.0, &b),
              Velk_SUCCESS);
    EXPECT_EQ(b.pdSpectrum1, nullptr);
    EXPECT_EQ(b.dSpectrum1Min, 1.0);
    EXPECT_EQ(b.dSpectrum1Max, 0.0);
    ASSERT_NE(b.pdSpectrum2, nullptr);
    EXPECT_DOUBLE_EQ(b.pdSpectrum2[1], 8.0 / 5);
    EXPECT_DOUBLE_EQ(b.dSpectrum2Min, 1.0 / 5);  // bins 2 to the end
    EXPECT_DOUBLE_EQ(b.dSpectrum2Max, 10.0 / 5);
    EXPECT_EQ(b.dSpectrum2PeakFreq, 4 * 2.0);
    EXPECT_EQ(b.iSpectrum3Kind, 4);
    EXPECT_EQ(b.dSpectrum3PeakFreq, 4 * 3.0);
    Free(b.hSpectra12);
    Free(b.hSpectrum3);
    // Fewer than 3 bins: extremes as for an absent spectrum.
    VelkJitterSpectrumBlock small{};
    ASSERT_EQ(Velk_PHASE_JITTER_DISPLAY(0, 2, s.data(), nullptr, 1.0, 0, nullptr, 0, &small),
              Velk_SUCCESS);
    EXPECT_EQ(small.dSpectrum1Min, 1.0);
    EXPECT_EQ(small.dSpectrum1Max, 0.0);
    EXPECT_EQ(small.dSpectrum1PeakFreq, 0.0);
    Free(small.hSpectra12);
    // A failure clears the block.
    VelkJitterSpectrumBlock bad{};
    bad.ulNumBins = 9;
    EXPECT_EQ(Velk_PHASE_JITTER_DISPLAY(0, 0, s.data(), nullptr, 1.0, 0, nullptr, 0, &bad),
              Velk_ERR_MEMORY);
    EXPECT_EQ(bad.ulNumBins, 0u);
    EXPECT_EQ(bad.dSpectrum2Min, 1.0);
}

// The display takes its quotients a piece at a time: the same bits as one
// quotient and one magnitude over every bin.
TEST_F(Separation, DisplayOfManyBinsIsTheWholeQuotientsMagnitude) {
    for (uint32_t bins : {4095u, 4096u, 4097u, 10001u}) {
        std::mt19937_64 g(bins);
        std::normal_distribution<double> v(0.0, 3.0);
        std::vector<qmx_complex64> s(bins);
        for (auto& c : s) c = {v(g), v(g)};
        std::vector<qmx_complex64> q(bins);
        std::vector<double> whole(bins);
        ASSERT_EQ(qmx_div_const_c64(s.data(), {double(bins), 0.0}, q.data(), int(bins)), 0);
        ASSERT_EQ(qmx_magnitude_c64(q.data(), whole.data(), int(bins)), 0);
        VelkJitterSpectrumBlock b{};
        ASSERT_EQ(
            Velk_PHASE_JITTER_DISPLAY(1, bins, s.data(), s.data(), 1.0, bins, s.data(), 1.0, &b),
            Velk_SUCCESS);
        for (const double* shown : {b.pdSpectrum1, b.pdSpectrum2, b.pdSpectrum3})
            EXPECT_EQ(std::vector<double>(shown, shown + bins), whole) << bins;
        EXPECT_EQ(b.dSpectrum1Max, *std::max_element(whole.begin() + 2, whole.end()));
        Free(b.hSpectra12);
        Free(b.hSpectrum3);
    }
}

TEST_F(Separation, CleanupFilterIsTheProductOfItsResponses) {
    const uint32_t n = 512;
    const double dt = 125e-12;
    std::vector<double> x(n);
    for (uint32_t i = 0; i < n; ++i)
        x[i] = 1e-12 * std::sin(0.37 * i) + 0.5e-12 * std::cos(2.1 * i);
    VelkGenCompParams p = Params(dt, n, 4e6);
    p.sFilterParams.dZ = 0.5;
    p.dJitterFilterA = 1e6;
    p.dJitterFilterB = 1e12;
    double* out = nullptr;
    uint32_t count = 0;
    double odt = 0;
    VelkHandle h = 0;
    ASSERT_EQ(VelkAPPLY_CLEANUP_FILTER(x.data(), n, dt, 0, 0, 0.001, VELK_SRIS_FILTER_OF(&p),
                                       nullptr, &out, &count, &odt, &h, 0, 0, 0, 0, 0, nullptr),
              Velk_SUCCESS);
    ASSERT_EQ(count, n);
    // Reference: the three responses multiplied by hand.
    const double df = 1.0 / (n * dt);
    qmx_complex64 *r1 = nullptr, *r2 = nullptr, *r3 = nullptr;
    VelkHandle h1 = 0, h2 = 0, h3 = 0;
    ASSERT_EQ(VelkGENERATE_SRIS_FILTER(df, n / 2 + 1, 4e6, 1e6, 1e12, 0.5, 1.0, &r1, &h1), 0u);
    ASSERT_EQ(VelkGENERATE_FIRST_ORDER_FILTER(df, n / 2 + 1, 0, 8.5e9, &r2, &h2), 0u);
    ASSERT_EQ(VelkGENERATE_FIRST_ORDER_FILTER(df, n / 2 + 1, 1, 1e7, &r3, &h3), 0u);
    for (uint32_t k : {1u, 7u, 100u}) {
        const cd h = cd(r1[k].re, r1[k].im) * cd(r2[k].re, r2[k].im) * cd(r3[k].re, r3[k].im);
        const cd want = Tone(x, k) * h, got = Tone(std::vector<double>(out, out + n), k);
        EXPECT_NEAR(std::abs(got - want), 0.0, 1e-9 * (std::abs(want) + 1e-15)) << k;
    }
    Free(h1);
    Free(h2);
    Free(h3);
    Free(h);
    // Without filter parameters nothing is handed out.
    out = nullptr;
    EXPECT_EQ(VelkAPPLY_CLEANUP_FILTER(x.data(), n, dt, 0, 0, 0.001, nullptr, nullptr, &out, &count,
                                       &odt, &h, 0, 0, 0, 0, 0, nullptr),
              Velk_SUCCESS);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Separation, PositiveAndNegativeLayout) {
    const double v[] = {9, 1, -2, 0, 3, 0, -4, 0};
    uint32_t pc = 0, nc = 0;
    double *pos = nullptr, *neg = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(VelkFIND_POSITIVE_AND_NEGATIVE_VALUES(v, 1, 7, &pc, &pos, &nc, &neg, &h),
              Velk_SUCCESS);
    // Block of 7: [1 3 | 0 0 0 | -4 -2]; one zero to each list, the middle
    // one to neither.
    ASSERT_EQ(pc, 3u);
    ASSERT_EQ(nc, 3u);
    EXPECT_EQ(pos[0], 1);
    EXPECT_EQ(pos[1], 3);
    EXPECT_EQ(pos[2], 0);
    EXPECT_EQ(neg, pos + 4);
    EXPECT_EQ(neg[0], 0);
    EXPECT_EQ(neg[1], -4);
    EXPECT_EQ(neg[2], -2);
    Free(h);
    EXPECT_EQ(VelkFIND_POSITIVE_AND_NEGATIVE_VALUES(v, 3, 3, &pc, &pos, &nc, &neg, &h),
              Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(VelkFIND_POSITIVE_AND_NEGATIVE_VALUES(nullptr, 0, 3, &pc, &pos, &nc, &neg, &h),
              Velk_ERR_PARAM_INVALID);
}

}  // namespace
