// Channel embedding: identity, delays, loss, the four paths against a
// long-double reference, grid independence, the generator's own channel,
// rate change, low-pass, trims, extrapolation and every failure path.
#include <unistd.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "filewriters/reader_fixture.hpp"
#include "filewriters/touchstone.hpp"
#include "qmx/alloc_seam.hpp"
#include "siggen/siggen.hpp"
#include "sparam/sparam.h"
#include "velk/sparam.h"

namespace {

namespace fw = filewriters;
using cd = std::complex<double>;
using Paths = std::array<cd, 16>;
using Channel = std::function<Paths(double f)>;

constexpr double kPi = std::numbers::pi;
constexpr int kS12 = 1, kS14 = 3, kS32 = 9, kS34 = 11;

Paths Through(cd h) {
    Paths s{};
    s[kS12] = h;
    s[kS34] = h;
    return s;
}

// Unit magnitude with phase −2πfτ: a pure delay of τ seconds with no loss.
cd Delay(double f, double tau) { return std::polar(1.0, -2 * kPi * f * tau); }

// Points are top·(k − offset)/count for k = 1..count. With top 100 and count 4 that gives 25, 50,
// 75, 100, with no 0 Hz point. A nonzero offset ends the loop short of top, so top is appended to
// keep the grid reaching it.
std::vector<double> Uniform(double top, int count, double offset = 0.0) {
    std::vector<double> f;
    for (int k = 1; k <= count; ++k) f.push_back(top * (k - offset) / count);
    if (offset != 0.0) f.push_back(top);
    return f;
}

// Band-limited noise-like signal with unit-order swing.
std::vector<float> Signal(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> x(n, 0.0);
    // Forty sines, each between 0.005 and 0.405 cycles per sample (below the 0.5 Nyquist limit),
    // with amplitude 0.04 to 0.12 and a random phase. A fixed seed gives the same signal on every
    // run.
    for (int t = 0; t < 40; ++t) {
        const double w = 2 * kPi * (0.005 + 0.4 * u(rng)), ph = 2 * kPi * u(rng);
        const double a = 0.08 * (0.5 + u(rng));
        for (size_t i = 0; i < n; ++i) x[i] += a * std::sin(w * double(i) + ph);
    }
    return {x.begin(), x.end()};
}

class SparamEmbedTest : public ReaderTest {
  protected:
    // A waveform together with the handle that owns it.
    struct Leg {
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
    };

    // Frees every handle that Make and Embed recorded, so each test can create waveforms without
    // releasing them itself.
    void TearDown() override {
        for (VelkHandle h : handles_) Velk_HANDLE_FREE(h);
        ReaderTest::TearDown();
    }

    // Handles are recorded even when the call fails, so TearDown frees whatever was created.
    VelkWaveform* Make(const std::vector<float>& v, double dt) {
        Leg l;
        EXPECT_EQ(Velk_Get_Waveform(uint32_t(v.size()), v.data(), dt, &l.w, &l.h), Velk_SUCCESS);
        handles_.push_back(l.h);
        return l.w;
    }

    // The channel written as a Touchstone file on `grid` and read back, with
    // the embedding's settings cleared.
    VelkSparamData* Load(const std::vector<double>& grid, const Channel& channel) {
        std::vector<fw::TouchstonePoint> pts;
        for (double f : grid) pts.push_back({f, channel(f)});
        fw::TouchstoneSpec s;
        s.format = fw::TsFormat::ri;
        s.unit = fw::TsUnit::hz;
        VelkSparamData* sp = nullptr;
        const std::string p = File("channel.s4p", fw::Touchstone(pts, s));
        EXPECT_EQ(Velk_Read_S4P_File(p.c_str(), &sp), Velk_SUCCESS);
        if (sp != nullptr) {
            sp->dFLowPass = 0.0;
            sp->dPercentToTrim = 0.0;
            sp->iFlags = 0;
        }
        return sp;
    }

    // Embeds the pair (x/2, -x/2) or (p, n); the output's samples.
    std::vector<float> Embed(VelkWaveform* p, VelkWaveform* n, const VelkSparamData* sp,
                             VelkWaveform** record = nullptr) {
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        EXPECT_EQ(VelkAPPLY_SPARAM_TO_WAVEFORM(p, n, sp, &out, &h), Velk_SUCCESS);
        // A null output yields an empty vector, so the callers' size assertions fail rather than
        // reading through null.
        if (out == nullptr) return {};
        handles_.push_back(h);
        if (record != nullptr) *record = out;
        return {out->pfData, out->pfData + out->ulNumSamples};
    }

    std::vector<VelkHandle> handles_;
};

std::vector<float> Scaled(const std::vector<float>& x, float a) {
    std::vector<float> y(x);
    for (float& v : y) v *= a;
    return y;
}

// Amplitude of the tone of `cycles` cycles per `window` samples over
// samples [start, start + window).
double ToneAmplitude(const std::vector<float>& y, size_t start, size_t window, double cycles) {
    // A single-bin DFT. For a sine of amplitude 1 with a whole number of cycles in the window,
    // |acc| is window/2, and the result is 1.
    cd acc = 0;
    for (size_t i = 0; i < window; ++i)
        acc +=
            double(y[start + i]) * std::polar(1.0, -2 * kPi * cycles * double(i) / double(window));
    return 2.0 * std::abs(acc) / double(window);
}

TEST_F(SparamEmbedTest, IdentityGivesTheDifference) {
    const double dt = 1e-11;
    // The grid runs up to the 50 GHz Nyquist frequency of dt = 10 ps, with an identity channel.
    VelkSparamData* sp = Load(Uniform(0.5 / dt, 100), [](double) { return Through(1.0); });
    ASSERT_NE(sp, nullptr);
    VelkWaveform* p = Make(Signal(1200, 1), dt);
    VelkWaveform* n = Make(Signal(1200, 2), dt);
    VelkWaveform* out = nullptr;
    const auto y = Embed(p, n, sp, &out);
    ASSERT_EQ(y.size(), p->ulNumSamples);
    // The output must keep the input's length, and that length must be odd, though 1200 values
    // were passed.
    EXPECT_EQ(p->ulNumSamples % 2, 1u);
    EXPECT_EQ(n->ulNumSamples, p->ulNumSamples);
    EXPECT_EQ(out->ulLeadingInvalid, p->ulLeadingInvalid);
    EXPECT_EQ(out->ulTrailingInvalid, p->ulTrailingInvalid);
    EXPECT_EQ(out->dSampleInterval, dt);
    for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], p->pfData[i] - n->pfData[i], 2e-6) << i;
}

TEST_F(SparamEmbedTest, DelaysShiftTheWaveform) {
    const double dt = 1e-11;
    // A whole-sample delay can be checked sample by sample, while 2.4 samples needs the
    // interpolated correlation below.
    for (double shift : {3.0, 2.4}) {
        SCOPED_TRACE(shift);
        VelkSparamData* sp =
            Load(Uniform(0.5 / dt, 200), [&](double f) { return Through(Delay(f, shift * dt)); });
        const auto x = Signal(1001, 3);
        VelkWaveform* p = Make(Scaled(x, 0.5f), dt);
        VelkWaveform* n = Make(Scaled(x, -0.5f), dt);
        const auto y = Embed(p, n, sp);
        const size_t m = y.size();
        ASSERT_EQ(m, p->ulNumSamples);
        std::vector<double> d(m);
        for (size_t i = 0; i < m; ++i) d[i] = double(p->pfData[i]) - n->pfData[i];
        if (shift == 3.0) {
            // The expected sample is d shifted circularly by three, so the delay wraps the end of
            // the record onto its start.
            for (size_t i = 0; i < m; ++i) ASSERT_NEAR(y[i], d[(i + m - 3) % m], 1e-5) << i;
            continue;
        }
        // The band-limited cross-correlation, searched finely around its peak.
        std::vector<cd> dy(m / 2 + 1);
        // dy[k] = Y[k]·conj(D[k]) is the cross spectrum. Reducing k·i modulo m keeps the angle
        // small and the twiddles accurate.
        for (size_t k = 0; k <= m / 2; ++k) {
            cd a = 0, b = 0;
            for (size_t i = 0; i < m; ++i) {
                const cd w = std::polar(1.0, -2 * kPi * double((k * i) % m) / double(m));
                a += double(y[i]) * w;
                b += d[i] * w;
            }
            dy[k] = a * std::conj(b);
        }
        double best = 0, best_lag = 0;
        // Evaluates the inverse real transform of the cross spectrum at fractional lags in
        // 0.001-sample steps, so the peak is found between samples.
        for (double lag = 1.5; lag <= 3.5; lag += 0.001) {
            double r = dy[0].real();
            for (size_t k = 1; k <= m / 2; ++k)
                r += 2 * (dy[k] * std::polar(1.0, 2 * kPi * double(k) * lag / double(m))).real();
            if (r > best) best = r, best_lag = lag;
        }
        EXPECT_NEAR(best_lag, 2.4, 0.05);
    }
}

TEST_F(SparamEmbedTest, LossyLinePassesTonesWithItsGain) {
    const double dt = 1e-11, top = 0.5 / dt;
    // Linear in dB, from −1 dB at DC to −7 dB at top.
    const auto gain = [&](double f) { return std::pow(10.0, -(1.0 + 6.0 * f / top) / 20.0); };
    VelkSparamData* sp =
        Load(Uniform(top, 300), [&](double f) { return Through(gain(f) * Delay(f, 5 * dt)); });
    const size_t window = 500;
    // With 500-sample windows at 10 ps, these cycle counts give tones of 4, 18 and 34 GHz.
    for (double cycles : {20.0, 90.0, 170.0}) {
        SCOPED_TRACE(cycles);
        std::vector<float> x(2001);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = float(std::sin(2 * kPi * cycles * double(i) / double(window) + 0.3));
        VelkWaveform* p = Make(Scaled(x, 0.5f), dt);
        VelkWaveform* n = Make(Scaled(x, -0.5f), dt);
        const auto y = Embed(p, n, sp);
        ASSERT_GT(y.size(), 1500u);
        const double f = cycles / (double(window) * dt);
        // The window 600..1099 avoids both ends. Dividing by the table's gain at that tone should
        // leave 1 within 0.5 %.
        EXPECT_NEAR(ToneAmplitude(y, 600, window, cycles) / gain(f), 1.0, 0.005);
    }
}

TEST_F(SparamEmbedTest, FourPathsMatchALongDoubleReference) {
    // A P whose trim keeps all 1999 samples: it starts and ends on its peak.
    const size_t m = 1999;
    // df is the DFT bin spacing of the 1999-sample record.
    const double dt = 1e-11, df = 1.0 / (double(m) * dt);
    auto pv = Signal(m, 5);
    auto nv = Signal(m, 6);
    pv[0] = pv[m - 1] = 1.0f;
    pv[m - 2] = 0.9f;
    const Channel channel = [&](double f) {
        Paths s{};
        const double top = 0.5 / dt;
        s[kS12] = 0.9 * Delay(f, 2.3 * dt);
        s[kS14] = 0.1 * (f / top) * Delay(f, 7 * dt);
        s[kS32] = cd(0.05, 0.02) * Delay(f, 1.1 * dt);
        s[kS34] = 0.8 * Delay(f, 1.7 * dt) / cd(1.0, f / (0.3 * top));
        return s;
    };
    std::vector<double> grid;
    // The table points lie exactly on bins 0..999, so table entry k belongs to bin k. With m odd,
    // bin 999 falls just below Nyquist, and the 50 GHz top is appended after it.
    for (size_t k = 0; k <= m / 2; ++k) grid.push_back(double(k) * df);
    grid.push_back(0.5 / dt);
    VelkSparamData* sp = Load(grid, channel);
    VelkWaveform* p = Make(pv, dt);
    VelkWaveform* n = Make(nv, dt);
    const auto y = Embed(p, n, sp);
    ASSERT_EQ(p->ulNumSamples, m);
    ASSERT_EQ(y.size(), m);

    using ld = long double;
    using cl = std::complex<ld>;
    std::vector<cl> twiddle(m);
    for (size_t i = 0; i < m; ++i)
        twiddle[i] = std::polar(ld(1), -2 * std::numbers::pi_v<ld> * ld(i) / ld(m));
    const auto entry = [&](size_t k, int e) {
        // The reference uses the float values stored in the table, so the read's rounding does not
        // count as error.
        const qmx_complex32 v = sp->pspSArray[k][e / 4][e % 4];
        return cl(v.re, v.im);
    };
    std::vector<cl> spectrum(m / 2 + 1);
    for (size_t k = 0; k <= m / 2; ++k) {
        cl a = 0, b = 0;
        for (size_t i = 0; i < m; ++i) {
            a += ld(p->pfData[i]) * twiddle[(k * i) % m];
            b += ld(n->pfData[i]) * twiddle[(k * i) % m];
        }
        // Bin k of the output is ((S12 − S14)·P + (S32 − S34)·N)/m, computed in long double.
        spectrum[k] =
            ((entry(k, kS12) - entry(k, kS14)) * a + (entry(k, kS32) - entry(k, kS34)) * b) / ld(m);
    }
    // A real inverse transform: the DC term plus twice the real part of each positive bin. No
    // Nyquist bin exists because m is odd.
    for (size_t i = 0; i < m; ++i) {
        ld v = spectrum[0].real();
        for (size_t k = 1; k <= m / 2; ++k)
            v += 2 * (spectrum[k] * std::conj(twiddle[(k * i) % m])).real();
        ASSERT_NEAR(y[i], double(v), 2e-5) << i;
    }
}

TEST_F(SparamEmbedTest, TheGridDoesNotMatter) {
    const double dt = 1e-11, top = 0.5 / dt;
    // A delayed one-pole response. The cross paths carry a tenth of it, delayed by two more
    // samples.
    const auto h = [&](double f) { return 0.7 * Delay(f, 4.3 * dt) / cd(1.0, f / (0.2 * top)); };
    const Channel channel = [&](double f) {
        Paths s = Through(h(f));
        s[kS14] = s[kS32] = 0.1 * h(f) * Delay(f, 2 * dt);
        return s;
    };
    std::vector<double> segmented;
    // The segmented grid has 120 points up to 0.3·top and 150 above it, so its spacing changes
    // partway.
    for (int k = 1; k <= 120; ++k) segmented.push_back(0.3 * top * k / 120);
    for (int k = 1; k <= 150; ++k) segmented.push_back(0.3 * top + 0.7 * top * k / 150);
    // Uniform grid with an explicit 0 Hz point put in front.
    std::vector<double> from_dc = Uniform(top, 250);
    from_dc.insert(from_dc.begin(), 0.0);
    // The first grid is the baseline. The offset grid's last point is the appended top.
    const std::vector<std::vector<double>> grids = {Uniform(top, 250), segmented, from_dc,
                                                    Uniform(top, 230, 0.37)};
    const auto x = Signal(1500, 7);
    std::vector<std::vector<float>> outputs;
    for (const auto& grid : grids) {
        VelkSparamData* sp = Load(grid, channel);
        outputs.push_back(Embed(Make(Scaled(x, 0.5f), dt), Make(Scaled(x, -0.5f), dt), sp));
    }
    for (size_t g = 1; g < grids.size(); ++g) {
        ASSERT_EQ(outputs[g].size(), outputs[0].size());
        // Each grid must give the baseline output within 1e-3.
        for (size_t i = 0; i < outputs[0].size(); ++i)
            ASSERT_NEAR(outputs[g][i], outputs[0][i], 1e-3) << "grid " << g << " sample " << i;
    }
}

TEST_F(SparamEmbedTest, ReproducesTheGeneratorsChannel) {
    siggen::NrzConfig c;
    c.ui_s = 100e-12;
    c.sample_interval_s = 10e-12;
    c.bits = 400;
    c.swing_v = 0.8;
    c.outputs.differential = false;
    c.outputs.pair = true;
    // Both captures use the same configuration except for the two channel poles, so only the
    // channel separates them.
    const siggen::Capture clean = siggen::generate_nrz(c);
    c.channel_pole1_hz = 3e9;
    c.channel_pole2_hz = 8e9;
    const siggen::Capture through = siggen::generate_nrz(c);
    const double dt = c.sample_interval_s;
    VelkSparamData* sp = Load(Uniform(0.5 / dt, 1000),
                              [&](double f) { return Through(siggen::channel_response(c, f)); });
    VelkWaveform* p = Make(clean.pos, dt);
    VelkWaveform* n = Make(clean.neg, dt);
    VelkWaveform* out = nullptr;
    const auto y = Embed(p, n, sp, &out);
    ASSERT_GT(y.size(), clean.pos.size() / 2);
    // Output sample i lines up with capture sample first + i, since the output begins after the
    // leading invalid samples.
    const size_t first = out->ulLeadingInvalid;
    // Only the middle 80 % is compared, and the tolerance is 0.1 % of the swing.
    for (size_t i = y.size() / 10; i < y.size() * 9 / 10; ++i)
        ASSERT_NEAR(y[i], through.pos[first + i] - through.neg[first + i], 1e-3 * c.swing_v) << i;
}

TEST_F(SparamEmbedTest, RateChangeKeepsToneFrequencies) {
    // The table ends at 31.25 GHz, below the input's 50 GHz Nyquist limit, so the output is
    // expected at 0.5/r = 16 ps.
    const double dt = 1e-11, r = 0.625 * 0.5 / dt;  // 31.25 GHz
    VelkSparamData* sp = Load(Uniform(r, 200), [](double) { return Through(1.0); });
    const double f0 = 5e9;
    std::vector<float> x(4000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(2 * kPi * f0 * double(i) * dt));
    VelkWaveform* out = nullptr;
    const auto y = Embed(Make(Scaled(x, 0.5f), dt), Make(Scaled(x, -0.5f), dt), sp, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_NEAR(out->dSampleInterval, 0.5 / r, 1e-7 * 0.5 / r);
    // Rising zero crossings over the middle give the tone's frequency.
    std::vector<double> crossings;
    // Linear interpolation between the two samples places each crossing at a fraction of an
    // interval. The span divided by (count − 1) crossings gives one period.
    for (size_t i = y.size() / 5; i + 1 < y.size() * 4 / 5; ++i)
        if (y[i] < 0 && y[i + 1] >= 0)
            crossings.push_back((double(i) + y[i] / (y[i] - y[i + 1])) * out->dSampleInterval);
    ASSERT_GT(crossings.size(), 10u);
    const double f = double(crossings.size() - 1) / (crossings.back() - crossings.front());
    EXPECT_NEAR(f / f0, 1.0, 1e-4);
    // 20 cycles of 5 GHz at 16 ps is 250 samples.
    const size_t window = size_t(std::lround(20 / (f0 * out->dSampleInterval)));  // 20 cycles
    // The rate change's short interpolation filter droops by about 1 %.
    EXPECT_NEAR(ToneAmplitude(y, y.size() / 3, window, 20.0), 1.0, 0.03);
}

TEST_F(SparamEmbedTest, LowPassCornerAndEndTrim) {
    const double dt = 1e-11;
    VelkSparamData* sp = Load(Uniform(0.5 / dt, 100), [](double) { return Through(1.0); });
    // The corner shows at twice dFLowPass in the signal.
    const size_t window = 500;
    // 50 cycles per 500 samples at 10 ps is f0 = 10 GHz.
    const double cycles = 50.0, f0 = cycles / (double(window) * dt);
    std::vector<float> x(2001);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(std::sin(2 * kPi * cycles * double(i) / double(window)));
    // Per the comment above, a 5 GHz setting puts the corner at 10 GHz, so this tone should sit at
    // −3 dB.
    sp->dFLowPass = f0 / 2;
    const auto y = Embed(Make(Scaled(x, 0.5f), dt), Make(Scaled(x, -0.5f), dt), sp);
    EXPECT_NEAR(20 * std::log10(ToneAmplitude(y, 700, window, cycles)), -3.0, 0.1);

    // 1001 samples that the transform trim keeps whole; 100 off each end.
    sp->dFLowPass = 0.0;
    // A tenth of 1001 is 100.1, and 100 samples come off each end, leaving 801.
    sp->dPercentToTrim = 0.1;
    std::vector<float> c(1001);
    for (size_t i = 0; i < c.size(); ++i) c[i] = float(std::cos(2 * kPi * 10.0 * double(i) / 1000));
    VelkWaveform* out = nullptr;
    const auto t = Embed(Make(Scaled(c, 0.5f), dt), Make(Scaled(c, -0.5f), dt), sp, &out);
    EXPECT_EQ(t.size(), 801u);
    EXPECT_EQ(out->ulLeadingInvalid, 100u);
    EXPECT_EQ(out->ulTrailingInvalid, 100u);
    // With the identity channel the first kept sample is the input's sample 100.
    EXPECT_NEAR(t[0], c[100], 1e-5);
}

TEST_F(SparamEmbedTest, TableRulesAtTheBins) {
    // Three points from 1 GHz; the phase crosses 180 degrees between the
    // last two. DC comes from the ten-point fit (seven points at 0 Hz, 0).
    const double deg = kPi / 180;
    // Three S12 values are built in memory and passed through a hand-filled record instead of a
    // file, so EvaluatePath is tested directly.
    std::vector<velk::sparam::Matrix> m(3);
    const double mags[] = {0.9, 0.8, 0.7}, phases[] = {150 * deg, 170 * deg, -160 * deg};
    for (int k = 0; k < 3; ++k) {
        const cd v = std::polar(mags[k], phases[k]);
        m[size_t(k)].s[kS12] = {float(v.real()), float(v.imag())};
    }
    // The array holds ulSArrayLength + 1 values. By the comment above, the three points sit at 1,
    // 2 and 3 GHz.
    double freqs[] = {0.0, 1e9, 2e9, 3e9};
    VelkSparamData sp{};
    sp.ulSArrayLength = 3;
    sp.pspSArray = reinterpret_cast<VelkSMatrix*>(m.data());
    sp.pdSfreq = freqs;
    std::vector<cd> h(25);
    // 25 bins spaced 0.25 GHz apart, so bin k is k/4 GHz: bin 2 is 0.5 GHz, bin 10 is 2.5 GHz and
    // bin 20 is 5 GHz.
    velk::sparam::EvaluatePath(sp, kS12, 0.25e9, h.size(), h.data());
    // Least squares through (0,0) x 7, (1,.9), (2,.8), (3,.7), f in GHz.
    const double sf = 6, sm = 2.4, sff = 14, sfm = 4.6, det = 10 * sff - sf * sf;
    // The intercept is (33.6 − 27.6)/104 = 6/104, about 0.058.
    const double dc = (sm * sff - sf * sfm) / det;
    const auto expect = [&](size_t k, double mag, double phase) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(std::abs(h[k]), mag, 1e-6);
        // The phase is compared through the angle of h·e^(−i·phase), so 200° and −160° count as
        // the same.
        EXPECT_NEAR(std::abs(std::arg(h[k] * std::polar(1.0, -phase))), 0.0, 1e-6);
    };
    expect(0, dc, 0.0);
    // 0.5 GHz lies midway between DC and 1 GHz, so magnitude and phase are both averaged: 0° and
    // 150° give 75°.
    expect(2, (dc + 0.9) / 2, 75 * deg);
    expect(6, 0.85, 160 * deg);
    // −160° is unwrapped to 200°, so the midpoint of 170° and 200° is 185°.
    expect(10, 0.75, 185 * deg);  // across +-180: unwrapped, not through 0
    expect(12, 0.7, 200 * deg);
    // 5 GHz is 2 GHz past the top point. The last segment's slope of 30° per GHz continues, giving
    // 260°.
    expect(20, 0.7, 200 * deg + 2 * 30 * deg);  // beyond: held magnitude, same delay

    // A table starting at 0 Hz uses that point as DC.
    double from_dc[] = {0.0, 0.0, 1e9, 2e9};
    sp.pdSfreq = from_dc;
    velk::sparam::EvaluatePath(sp, kS12, 0.25e9, h.size(), h.data());
    expect(0, 0.9, 150 * deg);
    expect(2, 0.85, 160 * deg);
    expect(12, 0.7, 200 * deg + 30 * deg);
}

TEST_F(SparamEmbedTest, RefusalsMoveNothing) {
    const double dt = 1e-11;
    VelkSparamData* sp = Load(Uniform(0.5 / dt, 50), [](double) { return Through(1.0); });
    const auto x = Signal(600, 9);
    // Each case breaks one input and names the status it must produce.
    struct Case {
        const char* name;
        std::function<void(VelkWaveform*, VelkWaveform*, VelkSparamData*)> change;
        VelkStatus status;
    } cases[] = {
        {"trim 0.5", [](auto, auto, auto s) { s->dPercentToTrim = 0.5; }, Velk_ERR_PARAM_RANGE},
        {"trim NaN", [](auto, auto, auto s) { s->dPercentToTrim = NAN; }, Velk_ERR_PARAM_RANGE},
        {"low-pass inf", [](auto, auto, auto s) { s->dFLowPass = INFINITY; }, Velk_ERR_PARAM_RANGE},
        {"N interval", [](auto, auto n, auto) { n->dSampleInterval *= 2; },
         Velk_ERR_SAMPLE_INTERVAL},
        {"N leading",
         [](auto, auto n, auto) {
             // Moves N's data start one sample later while the count of its leading invalid
             // samples grows, so the legs no longer line up.
             ++n->ulLeadingInvalid;
             ++n->pfData;
             --n->ulNumSamples;
         },
         Velk_ERR_PARAM_RANGE},
        {"N count",
         [](auto, auto n, auto) {
             --n->ulNumSamples;
             ++n->ulTrailingInvalid;
         },
         Velk_ERR_PARAM_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VelkWaveform* p = Make(Scaled(x, 0.5f), dt);
        VelkWaveform* n = Make(Scaled(x, -0.5f), dt);
        // The channel record is restored after every case so one refusal cannot leak into the
        // next.
        VelkSparamData saved = *sp;
        c.change(p, n, sp);
        // Snapshots are taken after the change, so the refused call must leave the broken inputs
        // exactly as it received them.
        const VelkWaveform p0 = *p, n0 = *n;
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        // A refusal must create no handle and set none, checked through the global handle count.
        const int in_use = velk::HandlesInUse();
        EXPECT_EQ(VelkAPPLY_SPARAM_TO_WAVEFORM(p, n, sp, &out, &h), c.status);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(velk::HandlesInUse(), in_use);
        EXPECT_EQ(std::memcmp(p, &p0, sizeof p0), 0);
        EXPECT_EQ(std::memcmp(n, &n0, sizeof n0), 0);
        *sp = saved;
    }
    VelkWaveform* out = nullptr;
    VelkHandle h = 0;
    VelkWaveform* p = Make(x, dt);
    EXPECT_EQ(VelkAPPLY_SPARAM_TO_WAVEFORM(p, nullptr, sp, &out, &h), Velk_ERR_PARAM_INVALID);
    // The same waveform is passed as both legs here, so only the missing channel record can cause
    // the refusal.
    EXPECT_EQ(VelkAPPLY_SPARAM_TO_WAVEFORM(p, p, nullptr, &out, &h), Velk_ERR_PARAM_INVALID);
}

// A channel whose top frequency lies far above the pair's Nyquist frequency
// (a two-line file is enough) spent seconds and hundreds of megabytes before
// a later refusal, or reached an infinity-to-integer conversion: refused at
// once, naming the file and the sizes.
TEST_F(SparamEmbedTest, ChannelRatesBeyondThePairAreRefusedFirst) {
    const double dt = 1e-11;  // Nyquist 50 GHz
    const auto x = Signal(257, 3);
    struct Case {
        double top;
        bool allowed;
    } cases[] = {{64 * 0.5 / dt * 0.99, true}, {1000 * 0.5 / dt, false}, {1e6 * 0.5 / dt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        // A one-point table whose only frequency is its top.
        VelkSparamData* sp = Load({c.top}, [](double) { return Through(1.0); });
        ASSERT_NE(sp, nullptr);
        VelkWaveform* p = Make(Scaled(x, 0.5f), dt);
        VelkWaveform* n = Make(Scaled(x, -0.5f), dt);
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        const VelkStatus st = VelkAPPLY_SPARAM_TO_WAVEFORM(p, n, sp, &out, &h);
        if (c.allowed) {
            EXPECT_EQ(st, Velk_SUCCESS);
            // The allowed case's output handle is recorded so TearDown frees it.
            if (h != 0) handles_.push_back(h);
            continue;
        }
        EXPECT_EQ(st, Velk_ERR_PARAM_RANGE);
        EXPECT_EQ(h, 0);
        const std::string message = Velk_Status_Message(st);
        EXPECT_NE(message.find(Path("channel.s4p")), std::string::npos) << message;
        // The message must name both the file and the leg's sample count.
        EXPECT_NE(message.find("samples a leg from 257"), std::string::npos) << message;
    }
    // A record filled by the caller may hold a top frequency beyond a float.
    VelkSparamData* sp = Load(Uniform(0.5 / dt, 4), [](double) { return Through(1.0); });
    ASSERT_NE(sp, nullptr);
    VelkSparamData own = *sp;
    // A private copy of the frequency array, so changing its last value leaves sp's own array
    // untouched.
    std::vector<double> f(sp->pdSfreq, sp->pdSfreq + sp->ulSArrayLength + 1);
    own.pdSfreq = f.data();
    // 1e39 is above the largest float, and 1e-50 is below the smallest float above zero.
    for (const double top : {1e39, 1e-50}) {
        f.back() = top;
        VelkWaveform* p = Make(Scaled(x, 0.5f), dt);
        VelkWaveform* n = Make(Scaled(x, -0.5f), dt);
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        EXPECT_EQ(VelkAPPLY_SPARAM_TO_WAVEFORM(p, n, &own, &out, &h), Velk_ERR_PARAM_RANGE) << top;
        EXPECT_NE(std::string(Velk_Status_Message(Velk_ERR_PARAM_RANGE)).find("single-precision"),
                  std::string::npos);
    }
}

TEST_F(SparamEmbedTest, FlagWritesTheOutputFileOnly) {
    const double dt = 1e-11;
    VelkSparamData* sp = Load(Uniform(0.5 / dt, 50), [](double) { return Through(1.0); });
    const auto x = Signal(600, 11);
    const auto cwd = std::filesystem::current_path();
    // The output file is written under a relative name, so the working directory is moved into the
    // test directory.
    std::filesystem::current_path(dir_);
    const std::filesystem::path file = dir_ / "EmbedWaveDiffOut.txt";
    // With N all zero the difference is x itself.
    Embed(Make(x, dt), Make(Scaled(x, 0.0f), dt), sp);
    const bool written_without = std::filesystem::exists(file);
    sp->iFlags = 1;
    const auto y = Embed(Make(x, dt), Make(Scaled(x, 0.0f), dt), sp);
    sp->iFlags = 0;
    // The directory is restored before the checks, so later tests do not run inside dir_.
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(written_without);
    std::ifstream in(file);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    // The file holds one line per output sample.
    EXPECT_EQ(lines, y.size());
}

TEST_F(SparamEmbedTest, EveryAllocationFailureIsReported) {
    const double dt = 1e-11;
    const auto x = Signal(800, 13);
    for (bool rate_change : {false, true}) {
        SCOPED_TRACE(rate_change);
        // The 0.625 top forces the rate change, as in RateChangeKeepsToneFrequencies, so its
        // allocations are also covered.
        VelkSparamData* sp = Load(Uniform((rate_change ? 0.625 : 1.0) * 0.5 / dt, 60),
                                  [](double f) { return Through(Delay(f, 1e-11)); });
        // Turning on the low-pass and the trim adds their allocations to the count.
        sp->dFLowPass = 5e9;
        sp->dPercentToTrim = 0.05;
        // The loop treats seam(k) as failing the k-th allocation. Once the call makes fewer than k
        // allocations, none was failed, the call must succeed, and the loop ends.
        for (int k = 1;; ++k) {
            VelkWaveform* p = Make(Scaled(x, 0.5f), dt);
            VelkWaveform* n = Make(Scaled(x, -0.5f), dt);
            const int in_use = velk::HandlesInUse();
            VelkWaveform* out = nullptr;
            VelkHandle h = 0;
            qmx::AllocSeam seam(k);
            const VelkStatus st = VelkAPPLY_SPARAM_TO_WAVEFORM(p, n, sp, &out, &h);
            if (seam.calls() < k) {
                EXPECT_EQ(st, Velk_SUCCESS);
                Free(h);
                EXPECT_EQ(seam.live(), 0);
                break;
            }
            // Every earlier failure must report a memory error, set no handle, add none to the
            // count and leave no allocation live.
            EXPECT_EQ(st, Velk_ERR_MEMORY) << "allocation " << k;
            EXPECT_EQ(h, 0);
            EXPECT_EQ(velk::HandlesInUse(), in_use) << "allocation " << k;
            EXPECT_EQ(seam.live(), 0) << "allocation " << k;
        }
    }
}

}  // namespace
