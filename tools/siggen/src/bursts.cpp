/*
 * Builds the "lfps" and "pwm" burst captures. Each generator checks its configuration, adds up the
 * total duration so analog_of can size the sampling, and then walks time forward, emitting level
 * steps through Steps. Steps also records each zero crossing into a local Truth. finish copies the
 * analog settings into that Truth and passes the step events to detail::render_outputs, which
 * fills the differential and single-ended sample vectors. The Truth is moved into the Capture only
 * after finish, because Steps points at it until then.
 */
#include "render.hpp"

#include <algorithm>
#include <cmath>

namespace siggen {
namespace {

using detail::Event;

// This is true only for finite values strictly above zero, so NaN and infinity are rejected along
// with zero and negatives.
bool positive(double v) { return std::isfinite(v) && v > 0.0; }

// The analog settings of a burst configuration covering `duration`.
template <class Config>
detail::AnalogSpec analog_of(const Config& c, double duration) {
    if (!positive(c.sample_interval_s)) throw Error("sample interval must be above 0");
    // There is one sample per interval, plus one so that the last sample reaches the end. For
    // example, a duration of 5 s at a 2 s interval gives ceil(2.5) + 1 = 4 samples.
    const double n = std::ceil(duration / c.sample_interval_s) + 1.0;
    // The test is written as a negated comparison so that a NaN or infinite count, for example
    // from an infinite duration, is also rejected before the size_t cast.
    if (!(n < 4294967295.0)) throw Error("too many samples: raise the sample interval");
    detail::AnalogSpec a{};
    a.sample_interval_s = c.sample_interval_s;
    a.samples = static_cast<std::size_t>(n);
    a.edge = c.edge;
    a.noise_rms_v = c.noise_rms_v;
    a.pair = c.pair;
    a.outputs = c.outputs;
    // The clock output is always cleared here, so burst captures never ask for a forwarded clock,
    // whatever the config's outputs hold.
    a.outputs.clock = false;
    a.seed = c.seed;
    detail::check_analog(a);
    return a;
}

// This seeds a Truth for a two-level signal. The swing is high minus low, and both the settled and
// the peak levels are set to the config's high and low levels.
template <class Config>
Truth two_level_truth(const char* kind, double ui, const Config& c) {
    Truth t;
    t.kind = kind;
    t.ui_s = ui;
    t.seed = c.seed;
    t.swing_v = c.high_v - c.low_v;
    t.level_high_v = t.peak_high_v = c.high_v;
    t.level_low_v = t.peak_low_v = c.low_v;
    return t;
}

// Adds a step to `to` at t and records the transition when it crosses 0.
struct Steps {
    // Each event holds a time and a level change (the new level minus the old one). The rendered
    // waveform is therefore correct only when it starts from the same initial level that is given
    // to finish.
    std::vector<Event> events;
    // This is not owned. It points at the caller's local Truth, which must outlive the Steps.
    Truth* truth;
    // This is the current level. It must start at the value later passed to finish as `initial`.
    double level;
    void go(double t, double to) {
        // A step to the current level emits nothing. For example, with idle_v equal to low_v, the
        // return to idle at the end of an LFPS burst adds no event.
        if (to == level) return;
        const int dir = to > level ? 1 : -1;
        events.push_back({t, to - level});
        // Only a strict sign change counts as a transition, so steps to or from exactly 0 V are
        // not recorded. With idle at 0, a 20-period LFPS burst records 2*20 - 1 = 39 transitions,
        // because the rise out of idle and the fall back to idle are not counted.
        if ((level < 0.0 && to > 0.0) || (level > 0.0 && to < 0.0)) {
            truth->edge_times_s.push_back(t);
            truth->edge_dirs.push_back(static_cast<std::int8_t>(dir));
        }
        level = to;
    }
};

// Callers must move their Truth into cap.truth afterwards, because s.truth points at their local
// object.
Capture finish(Steps& s, double initial, const detail::AnalogSpec& a) {
    Capture cap;
    s.truth->sample_interval_s = a.sample_interval_s;
    s.truth->samples = a.samples;
    s.truth->edge = a.edge;
    s.truth->noise_rms_v = a.noise_rms_v;
    s.truth->pair = a.pair;
    cap.sample_interval_s = a.sample_interval_s;
    detail::render_outputs(s.events, initial, a, {cap.diff, cap.pos, cap.neg});
    return cap;
}

}  // namespace

Capture generate_lfps(const LfpsConfig& c) {
    // std::max keeps a negative burst count from wrapping in the size_t cast, since the range
    // check on bursts comes later.
    if (!c.burst_period_s.empty() && c.burst_period_s.size() != std::size_t(std::max(c.bursts, 0)))
        throw Error("lfps: burst periods must be empty or one per burst");
    if (!c.burst_duty.empty() && c.burst_duty.size() != std::size_t(std::max(c.bursts, 0)))
        throw Error("lfps: burst duty cycles must be empty or one per burst");
    for (double p : c.burst_period_s)
        if (!positive(p)) throw Error("lfps: period must be above 0");
    for (double d : c.burst_duty)
        if (!(d > 0.0 && d < 1.0)) throw Error("lfps: duty cycle must lie between 0 and 1");
    if (!positive(c.period_s)) throw Error("lfps: period must be above 0");
    if (!(c.duty > 0.0 && c.duty < 1.0)) throw Error("lfps: duty cycle must lie between 0 and 1");
    // The negated test also rejects a NaN lead, and isfinite rejects an infinite one.
    if (!positive(c.burst_s) || !positive(c.idle_s) || !(c.lead_s >= 0.0) ||
        !std::isfinite(c.lead_s))
        throw Error("lfps: burst and idle times must be above 0, lead 0 or above");
    if (c.bursts < 1 || c.bursts > 100000) throw Error("lfps: bursts must be 1..100000");
    if (!std::isfinite(c.high_v) || !std::isfinite(c.low_v) || !std::isfinite(c.idle_v) ||
        !(c.high_v > c.low_v))
        throw Error("lfps: high level must lie above low level");
    auto period_of = [&](int b) {
        return c.burst_period_s.empty() ? c.period_s : c.burst_period_s[b];
    };
    auto duty_of = [&](int b) { return c.burst_duty.empty() ? c.duty : c.burst_duty[b]; };
    // Whole periods per burst, the burst length rounded to them.
    std::vector<int> periods(static_cast<std::size_t>(c.bursts));
    // The fixed part of the duration is a lead before and after, plus one idle between each pair
    // of bursts. With 3 bursts, a 1u lead and a 10u idle, that is 2u + 20u; the loop adds each
    // burst's rounded length.
    double duration = 2.0 * c.lead_s + (c.bursts - 1) * c.idle_s;
    std::size_t edges = 0;
    for (int b = 0; b < c.bursts; ++b) {
        // The burst length is rounded to whole periods, with at least one. A 1u burst at a 50n
        // period gives 20 periods, and 1u at 3u rounds to 0 and is raised to 1.
        const double periods_d = std::max(1.0, std::round(c.burst_s / period_of(b)));
        if (periods_d > 1e7) throw Error("lfps: too many periods in a burst");
        periods[b] = static_cast<int>(periods_d);
        duration += periods[b] * period_of(b);
        // This is an upper bound for reserve: two steps per period plus the return to idle.
        edges += 2 * static_cast<std::size_t>(periods[b]) + 1;
    }
    const auto a = analog_of(c, duration);

    // ui_s and duty report period_s and duty even when per-burst lists override them. The values
    // actually used go into each bursts entry.
    Truth T = two_level_truth("lfps", c.period_s, c);
    T.duty = c.duty;
    // Generation starts at the idle level, the same initial level that is handed to finish.
    Steps s{{}, &T, c.idle_v};
    s.events.reserve(edges);
    double t = c.lead_s;
    for (int b = 0; b < c.bursts; ++b) {
        const double period = period_of(b);
        const double duty = duty_of(b);
        // The real burst length comes from the rounded period count, not from burst_s.
        const double burst = periods[b] * period;
        const std::size_t before = T.edge_times_s.size();
        for (int p = 0; p < periods[b]; ++p) {
            // Each period steps high at its start and low after duty * period. For example, a 50n
            // period at duty 0.5 steps at tp and at tp + 25n.
            const double tp = t + p * period;
            s.go(tp, c.high_v);
            s.go(tp + duty * period, c.low_v);
        }
        s.go(t + burst, c.idle_v);
        // The transition count is the growth in recorded edges during this burst. The entry also
        // keeps the period and duty this burst used.
        T.bursts.push_back(
            {t, t + burst, t, static_cast<int>(T.edge_times_s.size() - before), period, duty});
        t += burst + c.idle_s;
    }
    Capture cap = finish(s, c.idle_v, a);
    cap.truth = std::move(T);
    return cap;
}

// After each burst's stall and prepare phases, each bit is a low part followed by a high part, and
// a 1 has the shorter low part. A closing step low ends the capture.
Capture generate_pwm(const PwmConfig& c) {
    if (!positive(c.bit_s)) throw Error("pwm: bit time must be above 0");
    if (!(c.ratio > 1.0) || !std::isfinite(c.ratio)) throw Error("pwm: ratio must be above 1");
    if (!positive(c.prepare_s) || !positive(c.stall_s) || !(c.lead_s >= 0.0) ||
        !std::isfinite(c.lead_s))
        throw Error("pwm: prepare and stall times must be above 0, lead 0 or above");
    if (c.bits_per_burst < 1 || c.bits_per_burst > 10000000)
        throw Error("pwm: bits per burst must be 1..10^7");
    if (c.bursts < 1 || c.bursts > 100000) throw Error("pwm: bursts must be 1..100000");
    // The product is taken in double so that bursts * bits_per_burst cannot overflow int before
    // the limit check.
    if (static_cast<double>(c.bursts) * c.bits_per_burst > 1e8)
        throw Error("pwm: at most 10^8 bits in all");
    // High must be above 0 and low below 0 so that every step between them crosses 0 and Steps
    // records it as a transition.
    if (!std::isfinite(c.high_v) || !std::isfinite(c.low_v) || !(c.high_v > 0.0 && c.low_v < 0.0))
        throw Error("pwm: high level must be above 0 and low level below 0");
    for (double f : c.bit_scale)
        if (!positive(f) || f > 1e3) throw Error("pwm: bit scales must lie in (0, 1000]");
    const std::size_t total_bits = static_cast<std::size_t>(c.bursts) * c.bits_per_burst;
    // Bit k lasts bit_s scaled by bit_scale, cycling over k. With scales {1, 1.1} and a 200n bit,
    // bits alternate between 200n and 220n.
    auto bit_of = [&](std::size_t k) {
        return c.bit_scale.empty() ? c.bit_s : c.bit_s * c.bit_scale[k % c.bit_scale.size()];
    };
    double bit_total = 0.0;
    for (std::size_t k = 0; k < total_bits; ++k) bit_total += bit_of(k);
    // The duration is the lead, then a stall and a prepare per burst, then all the bits, then one
    // closing stall after the last bit.
    const double duration = c.lead_s + c.bursts * (c.stall_s + c.prepare_s) + bit_total + c.stall_s;
    const auto a = analog_of(c, duration);
    const auto bits = make_bits(c.pattern, static_cast<std::size_t>(c.bursts) * c.bits_per_burst);

    Truth T = two_level_truth("pwm", c.bit_s, c);
    T.pattern = pattern_name(c.pattern.kind);
    T.ratio = c.ratio;
    // Generation starts high, matching the initial level given to finish, so each burst's stall
    // begins with a falling transition.
    Steps s{{}, &T, c.high_v};
    s.events.reserve(bits.size() * 2 + 4 * static_cast<std::size_t>(c.bursts) + 2);
    double t = c.lead_s;
    std::size_t k = 0;
    for (int b = 0; b < c.bursts; ++b) {
        s.go(t, c.low_v);  // stall
        const double prepare = t + c.stall_s;
        const std::size_t before = T.edge_times_s.size();
        s.go(prepare, c.high_v);
        double tb = prepare + c.prepare_s;
        for (int i = 0; i < c.bits_per_burst; ++i, ++k) {
            const double bit = bit_of(k);
            // The bit is split in the given ratio. A 200n bit at ratio 2 gives a short part of
            // about 66.7n and a long part of about 133.3n.
            const double shorter = bit / (1.0 + c.ratio);
            // Every bit starts with a fall, because the previous bit or the prepare phase ended
            // high.
            s.go(tb, c.low_v);
            // A 1 stays low for the shorter part and a 0 for the longer part. The step back high
            // fills the rest of the bit.
            s.go(tb + (bits[k] ? shorter : bit - shorter), c.high_v);
            T.bit_durations_s.push_back(bit);
            tb += bit;
        }
        // A burst runs from the end of the stall to the end of its last bit. Its count includes
        // the prepare rise but not the stall fall, because `before` was taken after the stall
        // step.
        T.bursts.push_back(
            {prepare, tb, prepare + c.prepare_s, static_cast<int>(T.edge_times_s.size() - before)});
        T.bits += static_cast<std::size_t>(c.bits_per_burst);
        // The next burst's stall starts exactly where this burst's last bit ends.
        t = tb;
    }
    s.go(t, c.low_v);  // final stall
    Capture cap = finish(s, c.high_v, a);
    cap.truth = std::move(T);
    return cap;
}

}  // namespace siggen
