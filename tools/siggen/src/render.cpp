/*
 * Implements the analog stage. Events are swept into samples through an edge profile, then passed
 * through up to two single-pole smoothing filters and given common mode and Gaussian noise.
 * render_outputs runs this sequence for the differential leg and for the P and N legs, each with
 * its own noise stream. find_crossings locates level-0 crossings for the truth record, and
 * channel_response gives the frequency response of the same filters. One EdgeProfile is built per
 * render and is read by render_events for every sample.
 */
#include "render.hpp"

#include "random.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace siggen::detail {
namespace {

constexpr double kZ80 = 0.8416212335729143;  // standard normal quantile of 0.8
constexpr double kSmoothSigmas = 4.0;
constexpr std::size_t kSmoothTable = 4096;

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }

// One real pole of the channel, discretised as exponential smoothing: a step
// keeps its final value and the state starts settled on the first sample.
void apply_channel(std::span<float> x, double dt, double pole_hz) {
    if (pole_hz <= 0.0 || x.empty()) return;
    // a = 1 - e^(-2π f dt) matches the pole's step response at each sample. A pole of 0 leaves the
    // samples untouched, and starting y at x[0] avoids a settling transient at the start.
    const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * pole_hz * dt);
    double y = x[0];
    for (auto& v : x) {
        y += a * (static_cast<double>(v) - y);
        v = static_cast<float>(y);
    }
}

// The sinusoid by rotation, re-anchored on exact values every block: a sine
// call per sample would cost more than the rest of the rendering.
void add_common_mode(std::span<float> x, double dt, const PairSpec& p) {
    constexpr std::size_t kBlock = 4096;
    const double w = 2.0 * std::numbers::pi * p.cm_ac_freq_hz * dt;
    const double cw = std::cos(w), sw = std::sin(w);
    for (std::size_t b = 0; b < x.size(); b += kBlock) {
        // Recomputing the exact cosine and sine at each block's first sample limits the rotation's
        // rounding drift to at most 4096 steps.
        double c = std::cos(w * static_cast<double>(b)), s = std::sin(w * static_cast<double>(b));
        const std::size_t end = std::min(x.size(), b + kBlock);
        for (std::size_t i = b; i < end; ++i) {
            x[i] = static_cast<float>(static_cast<double>(x[i]) + p.cm_dc_v + p.cm_ac_v * s);
            const double c2 = c * cw - s * sw;
            s = s * cw + c * sw;
            c = c2;
        }
    }
}

void add_noise(std::span<float> x, double rms, Random rng) {
    if (rms <= 0.0) return;
    // rng is passed by value, so each leg's draws depend only on its own seed and stream number.
    for (auto& v : x) v = static_cast<float>(static_cast<double>(v) + rms * rng.normal());
}

bool finite_nonneg(double v) { return std::isfinite(v) && v >= 0.0; }

}  // namespace

EdgeProfile::EdgeProfile(const EdgeSpec& spec) : shape_(spec.shape) {
    if (!(spec.rise_2080_s > 0.0) || !std::isfinite(spec.rise_2080_s))
        throw Error("edge: 20-80 % time must be above 0");
    if (shape_ == EdgeShape::linear) {
        // A linear ramp spends 60 % of its width between the 20 % and 80 % levels, so a 30 ps rise
        // gives a 50 ps ramp with a half-width of 25 ps.
        const double width = spec.rise_2080_s / 0.6;
        half_ = width / 2.0;
        inv_width_ = 1.0 / width;
        return;
    }
    // A Gaussian step's 20-80 % time is 2 × kZ80 sigma. The profile is cut off at ±4 sigma and
    // rescaled so that it reaches exactly 0 and 1.
    const double sigma = spec.rise_2080_s / (2.0 * kZ80);
    half_ = kSmoothSigmas * sigma;
    table_scale_ = static_cast<double>(kSmoothTable) / (2.0 * half_);
    table_.resize(kSmoothTable + 2);
    const double lo = normal_cdf(-kSmoothSigmas);
    const double span = normal_cdf(kSmoothSigmas) - lo;
    for (std::size_t j = 0; j <= kSmoothTable; ++j) {
        const double x =
            -kSmoothSigmas + 2.0 * kSmoothSigmas * static_cast<double>(j) / kSmoothTable;
        table_[j] = (normal_cdf(x) - lo) / span;  // ends exactly at 0 and 1
    }
    // The extra 1.0 entry keeps table_[j + 1] in range if rounding lands u on kSmoothTable.
    table_[kSmoothTable + 1] = 1.0;
}

void render_events(std::span<const Event> events, double initial, const EdgeProfile& profile,
                   double dt, double scale, double shift_s, std::span<float> out) {
    const double hw = profile.half_width();
    const std::size_t n_events = events.size();
    std::size_t done = 0;  // events whose transition has finished, folded into base
    std::size_t next = 0;  // events whose transition has not started yet
    double base = initial;
    // Two indices sweep the sorted events. Events in [done, next) overlap the current time and are
    // evaluated through the profile, while earlier events are already summed into base. Each
    // sample therefore costs only the edges that overlap it.
    for (std::size_t i = 0; i < out.size(); ++i) {
        // shift_s delays this output: sample i shows the signal at i dt - shift_s.
        const double t = static_cast<double>(i) * dt - shift_s;
        while (next < n_events && events[next].t - hw < t) ++next;
        while (done < next && events[done].t + hw <= t) base += events[done++].dv;
        double v = base;
        for (std::size_t j = done; j < next; ++j)
            v += events[j].dv * profile.fraction(t - events[j].t);
        out[i] = static_cast<float>(scale * v);
    }
}

void check_analog(const AnalogSpec& s) {
    if (!(s.sample_interval_s > 0.0) || !std::isfinite(s.sample_interval_s))
        throw Error("sample interval must be above 0");
    if (s.samples < 2) throw Error("a capture needs at least 2 samples");
    // The sample count must fit in 32 bits.
    if (s.samples > (std::size_t{1} << 32) - 1)
        throw Error("a capture holds at most 2^32-1 samples");
    if (!finite_nonneg(s.pole1_hz) || !finite_nonneg(s.pole2_hz))
        throw Error("channel poles must be 0 (off) or above");
    if (!finite_nonneg(s.noise_rms_v)) throw Error("noise must be 0 or above");
    if (!finite_nonneg(s.pair.cm_ac_freq_hz) || !std::isfinite(s.pair.cm_dc_v) ||
        !std::isfinite(s.pair.cm_ac_v) || !std::isfinite(s.pair.skew_s))
        throw Error("common mode and skew must be finite, frequency 0 or above");
    if (!s.outputs.differential && !s.outputs.pair) throw Error("no output asked for");
}

void render_outputs(std::vector<Event>& events, double initial, const AnalogSpec& s, Targets out) {
    const auto by_time = [](const Event& a, const Event& b) { return a.t < b.t; };
    if (!std::is_sorted(events.begin(), events.end(), by_time))
        std::stable_sort(events.begin(), events.end(), by_time);
    const EdgeProfile profile(s.edge);
    const double dt = s.sample_interval_s;
    const auto leg = [&](std::vector<float>& v, double scale, double shift, std::uint64_t stream,
                         bool common_mode) {
        v.resize(s.samples);
        render_events(events, initial, profile, dt, scale, shift, v);
        apply_channel(v, dt, s.pole1_hz);
        apply_channel(v, dt, s.pole2_hz);
        if (common_mode) add_common_mode(v, dt, s.pair);
        add_noise(v, s.noise_rms_v, Random(s.seed, stream));
    };
    if (s.outputs.differential)
        leg(out.diff, 1.0, 0.0, s.noise_streams, false);
    else
        out.diff.clear();
    if (s.outputs.pair) {
        // The P and N legs each carry half the swing, with opposite signs, and N is delayed by the
        // skew. Only these legs get common mode, and they use the two noise streams that follow
        // the differential one.
        leg(out.pos, 0.5, 0.0, s.noise_streams + 1, true);
        leg(out.neg, -0.5, s.pair.skew_s, s.noise_streams + 2, true);
    } else {
        out.pos.clear();
        out.neg.clear();
    }
}

void find_crossings(std::span<const float> y, Truth& t, double dt) {
    t.edge_crossing_s.assign(t.edge_times_s.size(), std::numeric_limits<double>::quiet_NaN());
    std::size_t from = 0;  // no crossing before the previous one
    for (std::size_t e = 0; e < t.edge_times_s.size(); ++e) {
        // The search starts one UI before the edge's nominal time, but never before the sample
        // after the previous crossing. This keeps crossings in order and stops one crossing from
        // being assigned to two edges.
        const double start = std::floor((t.edge_times_s[e] - t.ui_s) / dt);
        std::size_t j = start > 0.0 ? static_cast<std::size_t>(start) : 0;
        j = std::max(j, from);
        const bool rising = t.edge_dirs[e] > 0;
        for (; j + 1 < y.size(); ++j) {
            const double a = y[j], b = y[j + 1];
            if (rising ? (a < 0.0 && b >= 0.0) : (a > 0.0 && b <= 0.0)) break;
        }
        // If no crossing is left, this edge and every later edge stay NaN.
        if (j + 1 >= y.size()) break;
        const double a = y[j], b = y[j + 1];
        // Interpolates linearly between samples j and j + 1: a = -0.2 and b = 0.6 give j + 0.25
        // samples.
        t.edge_crossing_s[e] = (static_cast<double>(j) + a / (a - b)) * dt;
        from = j + 1;
    }
}

}  // namespace siggen::detail

namespace siggen {

// Evaluates a / (1 - (1 - a) z^-1) at frequency f, with z^-1 = e^(-j2π f dt), for each pole above
// 0. This is the single-pole filter apply_channel uses, and with both poles off the result is 1.
std::complex<double> channel_response(const NrzConfig& cfg, double f) {
    const double dt = cfg.sample_interval_s;
    const std::complex<double> z_inv = std::polar(1.0, -2.0 * std::numbers::pi * f * dt);
    std::complex<double> h = 1.0;
    for (double pole : {cfg.channel_pole1_hz, cfg.channel_pole2_hz}) {
        if (pole <= 0.0) continue;
        const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * pole * dt);
        h *= a / (1.0 - (1.0 - a) * z_inv);
    }
    return h;
}

}  // namespace siggen
