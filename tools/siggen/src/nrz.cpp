/*
 * Builds a two-level serial test signal and a record of what it should measure as. The code checks
 * the configuration, sizes the capture and walks the bit stream. For each bit it computes a
 * jittered boundary time and an equalised or pulse-response level. Each level change becomes a
 * step event, and each in-capture bit and edge is logged into the Truth record, whose summary
 * figures are filled at the end. generate_nrz renders those events into the capture's data
 * buffers, reads crossings from a noise-free differential rendering, and renders the forwarded
 * clock's events without the channel poles; plan_nrz stops after the Truth record.
 */
#include "random.hpp"
#include "render.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace siggen {
namespace {

using detail::Event;
using detail::Random;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Step events store a time and a level change, not an absolute level, so a renderer starts from
// initial (or clock_initial) and adds each change in turn.
struct NrzPlan {
    std::vector<Event> events;
    double initial = 0.0;
    std::vector<Event> clock_events;
    double clock_initial = 0.0;
    detail::AnalogSpec analog{};
};

// Resets a truth record but keeps its arrays' storage for the next capture.
void reset_truth(Truth& t) {
    // Every field other than the seven moved arrays returns to its default, including the bit
    // counter that plan increments from zero and bit_levels_v.
    Truth fresh;
    fresh.edge_times_s = std::move(t.edge_times_s);
    fresh.edge_dirs = std::move(t.edge_dirs);
    fresh.edge_jitter_s = std::move(t.edge_jitter_s);
    fresh.edge_rj_s = std::move(t.edge_rj_s);
    fresh.edge_crossing_s = std::move(t.edge_crossing_s);
    fresh.edge_ui = std::move(t.edge_ui);
    fresh.clock_edge_times_s = std::move(t.clock_edge_times_s);
    fresh.edge_times_s.clear();
    fresh.edge_dirs.clear();
    fresh.edge_jitter_s.clear();
    fresh.edge_rj_s.clear();
    fresh.edge_crossing_s.clear();
    fresh.edge_ui.clear();
    fresh.clock_edge_times_s.clear();
    t = std::move(fresh);
}

bool finite(double v) { return std::isfinite(v); }
bool nonneg(double v) { return std::isfinite(v) && v >= 0.0; }

// Throws Error at the first rule that fails; the !(v > 0.0) form also rejects NaN, which fails
// every comparison.
void check_config(const NrzConfig& c) {
    if (!(c.ui_s > 0.0) || !finite(c.ui_s)) throw Error("ui must be above 0");
    // A nonzero sample count overrides the bit count when plan sizes the capture.
    if (c.bits == 0 && c.samples == 0) throw Error("give a bit count or a sample count");
    if (!(c.swing_v > 0.0) || !finite(c.swing_v)) throw Error("swing must be above 0");
    if (!finite(c.offset_v) || !finite(c.first_edge_s))
        throw Error("offset and first edge must be finite");
    if (!nonneg(c.eq.c_pre) || !nonneg(c.eq.c_post) || !(c.eq.c_main() > 0.0))
        throw Error("equaliser taps: pre and post 0 or above, main above 0");
    const JitterSpec& j = c.jitter;
    if (!nonneg(j.rj_rms_s) || !nonneg(j.pj_amp_s) || !nonneg(j.pj_freq_hz) ||
        !finite(j.pj_phase_rad) || !nonneg(j.dcd_s) || !nonneg(j.dj_dd_s))
        throw Error("jitter figures must be 0 or above");
    // Keeping the offset under 100000 ppm keeps 1 + ppm * 1e-6 between 0.9 and 1.1, so the
    // effective unit interval stays positive.
    if (!finite(j.freq_offset_ppm) || std::fabs(j.freq_offset_ppm) >= 1e5)
        throw Error("frequency offset must be within +-100000 ppm");
    if (j.ssc_shape != SscShape::none) {
        // A depth under 100000 ppm keeps the period divisor 1 - depth * fraction at 0.9 or above.
        if (!(j.ssc_ppm >= 0.0 && j.ssc_ppm < 1e5)) throw Error("ssc depth must be 0..100000 ppm");
        if (!(j.ssc_freq_hz > 0.0) || !finite(j.ssc_freq_hz))
            throw Error("ssc frequency must be above 0");
    }
    // ui_per_edge is used as a modulus when placing clock edges, so it must be at least 1.
    if (c.clock.ui_per_edge < 1) throw Error("clock: ui per edge must be 1 or more");
    const PulseResponse& h = c.pulse;
    if (!finite(h.main_v) || h.main_v < 0.0) throw Error("pulse: main cursor must be 0 or above");
    if (h.post_v.size() > kMaxPostCursors || h.pre_v.size() > kMaxPreCursors)
        throw Error("pulse: at most 16 post-cursors and 4 pre-cursors");
    for (const auto* v : {&h.post_v, &h.pre_v})
        for (double x : *v)
            if (!finite(x)) throw Error("pulse: cursors must be finite");
    if (!h.enabled() && (!h.post_v.empty() || !h.pre_v.empty()))
        throw Error("pulse: cursors need a main cursor above 0");
    // level() uses either the pulse response or the taps, never both, so giving both is rejected.
    if (h.enabled() && (c.eq.c_pre != 0.0 || c.eq.c_post != 0.0))
        throw Error("pulse: give either a pulse response or transmitter taps");
    if (!(c.level_noise_rms_v >= 0.0) || !finite(c.level_noise_rms_v))
        throw Error("level noise must be 0 or above");
    // A clock swing of 0 means the clock uses the data swing.
    if (!nonneg(c.clock.swing_v) || !nonneg(c.clock.rj_rms_s) || !finite(c.clock.delay_s))
        throw Error("clock: swing and jitter 0 or above, delay finite");
}

// Fraction of the down-spread depth in force at time t, 0..1.
double ssc_fraction(const JitterSpec& j, double t) {
    // Any shape other than none or sinusoidal is treated as a triangle: p is the fraction through
    // the current cycle, so p = 0.25 and p = 0.75 both give 0.5, and p = 0.5 gives the full depth.
    if (j.ssc_shape == SscShape::none || j.ssc_ppm == 0.0) return 0.0;
    const double cycles = t * j.ssc_freq_hz;
    if (j.ssc_shape == SscShape::sinusoidal) return 0.5 * (1.0 - std::cos(kTwoPi * cycles));
    const double p = cycles - std::floor(cycles);
    return p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p;
}

// check_samples applies the analog sample limits; plan_nrz passes false and generate_nrz passes
// true.
NrzPlan plan(const NrzConfig& c, bool check_samples, Truth& T) {
    check_config(c);
    NrzPlan P;
    detail::AnalogSpec& a = P.analog;
    a.sample_interval_s = c.sample_interval_s;
    a.edge = c.edge;
    a.pole1_hz = c.channel_pole1_hz;
    a.pole2_hz = c.channel_pole2_hz;
    a.noise_rms_v = c.noise_rms_v;
    a.pair = c.pair;
    a.outputs = c.outputs;
    a.seed = c.seed;
    const JitterSpec& j = c.jitter;
    // A positive offset shortens the interval: 100 ps at +100 ppm becomes 100 / 1.0001, about
    // 99.99 ps.
    const double ui_eff = c.ui_s / (1.0 + j.freq_offset_ppm * 1e-6);
    // A negative first edge places the first boundary half a nominal unit interval in.
    const double first = c.first_edge_s < 0.0 ? c.ui_s / 2.0 : c.first_edge_s;
    const double dt = c.sample_interval_s;
    if (!(dt > 0.0) || !finite(dt)) throw Error("sample interval must be above 0");
    if (c.samples != 0) {
        a.samples = c.samples;
    } else {
        // Rounding (of the quotient, or of a single-precision interval) must
        // not add a sample for an exact fit.
        const double n =
            std::ceil((first + static_cast<double>(c.bits) * ui_eff) / dt * (1.0 - 1e-7));
        // Also rejects NaN, since the comparison is then false.
        if (!(n < 4294967295.0))
            throw Error("too many samples for the bit count and sample interval");
        a.samples = static_cast<std::size_t>(n);
    }
    if (check_samples) detail::check_analog(a);
    const double duration = static_cast<double>(a.samples - 1) * dt;
    const detail::EdgeProfile profile(c.edge);

    // Boundaries past the end cannot reach the capture once beyond the
    // largest jitter plus an edge's half-width.
    const double reach = profile.half_width() + ui_eff * c.clock.ui_per_edge +
                         7.0 * (j.rj_rms_s + c.clock.rj_rms_s) + j.pj_amp_s + j.dcd_s + j.dj_dd_s +
                         std::fabs(c.clock.delay_s);
    // An upper bound on bits; the loop usually breaks earlier, once a bit start passes duration +
    // reach.
    const double n_bits_d = std::ceil((duration + reach) / ui_eff) + 3.0;
    if (!(n_bits_d < 1e9))
        throw Error("too many bits: raise the unit interval or shorten the capture");
    const auto n_bits = static_cast<std::size_t>(n_bits_d);
    // The pre tap reads x(k + 1) and the pre-cursors read up to x(k + pre count), so the last bit
    // needs this many look-ahead bits.
    const std::vector<std::uint8_t> bits = make_bits(c.pattern, n_bits + 1 + c.pulse.pre_v.size());

    const double half = c.swing_v / 2.0;
    const double cp = c.eq.c_pre, cm = c.eq.c_main(), cq = c.eq.c_post;
    const auto x = [&](std::ptrdiff_t k) -> double {
        // Since x(-1) is always -x(0), bit 0 always makes an edge.
        if (k < 0) return bits[0] ? -1.0 : 1.0;  // the line holds the complement of bit 0
        return bits[static_cast<std::size_t>(k)] ? 1.0 : -1.0;
    };
    const PulseResponse& pulse = c.pulse;
    // With taps, the pre tap weighs the next bit and the post tap the previous one; with half 0.5,
    // cm 0.75 and cq 0.25, a bit after a change gives 0.5 * (0.75 + 0.25) = 0.5 and a repeated bit
    // gives 0.25.
    const auto level = [&](std::ptrdiff_t k) {
        if (!pulse.enabled())
            return c.offset_v + half * (-cp * x(k + 1) + cm * x(k) - cq * x(k - 1));
        double v = c.offset_v + pulse.main_v * x(k);
        for (std::size_t i = 0; i < pulse.post_v.size(); ++i)
            v += pulse.post_v[i] * x(k - 1 - std::ptrdiff_t(i));
        for (std::size_t i = 0; i < pulse.pre_v.size(); ++i)
            v += pulse.pre_v[i] * x(k + 1 + std::ptrdiff_t(i));
        return v;
    };

    reset_truth(T);
    T.kind = "nrz";
    T.pattern = pattern_name(c.pattern.kind);
    if (c.outputs.clock) T.clock = c.clock;
    T.ui_s = c.ui_s;
    T.sample_interval_s = dt;
    T.samples = a.samples;
    T.seed = c.seed;
    T.edge = c.edge;
    T.jitter = j;
    T.eq = c.eq;
    T.pulse = c.pulse;
    T.swing_v = c.swing_v;
    T.offset_v = c.offset_v;
    T.channel_pole1_hz = c.channel_pole1_hz;
    T.channel_pole2_hz = c.channel_pole2_hz;
    T.noise_rms_v = c.noise_rms_v;
    T.level_noise_rms_v = c.level_noise_rms_v;
    T.pair = c.pair;
    // Level during a long run of equal bits, so high and low lie symmetric about the offset.
    double steady = half * (cm - cp - cq);
    if (pulse.enabled()) {
        steady = pulse.main_v;
        for (double v : pulse.post_v) steady += v;
        for (double v : pulse.pre_v) steady += v;
    }
    T.level_high_v = c.offset_v + steady;
    T.level_low_v = c.offset_v - steady;
    // Subtracts the bounded jitter terms only; random jitter is not included.
    T.eye_width_s = c.ui_s - (2.0 * j.pj_amp_s + j.dcd_s + j.dj_dd_s);
    if (c.pattern.kind == PatternKind::compliance) {
        T.preset = c.pattern.preset;
        T.lane = c.pattern.lane;
        T.payload = compliance_payload(c.pattern);
    }

    // Each effect draws from its own stream, and draws are only taken when that effect is nonzero,
    // so enabling one effect leaves the others' sequences unchanged.
    Random rj(c.seed, detail::kStreamRj);
    Random dd(c.seed, detail::kStreamDualDirac);
    Random crj(c.seed, detail::kStreamClockRj);
    Random lvl(c.seed, detail::kStreamLevelNoise);
    P.events.reserve(n_bits);
    P.initial = level(-1);
    const double clock_swing = c.clock.swing_v > 0.0 ? c.clock.swing_v : c.swing_v;
    const bool want_clock = c.outputs.clock;
    // The clock starts low and each clock event toggles it by the full clock swing.
    P.clock_initial = -clock_swing / 2.0;
    double clock_level = P.clock_initial;

    // min_one tracks the lowest level of a 1 bit and max_zero the highest level of a 0 bit; their
    // difference is the eye height.
    double min_one = std::numeric_limits<double>::infinity();
    double max_zero = -min_one;
    double peak_hi = -min_one, peak_lo = min_one;
    double sum2 = 0.0, jmin = min_one, jmax = -min_one;
    double ck = first;  // jitter-free start of bit k
    double prev_level = P.initial;
    for (std::size_t k = 0; k < n_bits; ++k) {
        const auto sk = static_cast<std::ptrdiff_t>(k);
        // Periodic jitter is evaluated at the jitter-free bit start.
        const double pj = j.pj_amp_s != 0.0
                              ? j.pj_amp_s * std::sin(kTwoPi * j.pj_freq_hz * ck + j.pj_phase_rad)
                              : 0.0;
        // Jitter is also applied when the bit repeats; its time matters only if ISI or level noise
        // still changes the level.
        double jit = pj;
        const double rj_draw = j.rj_rms_s != 0.0 ? j.rj_rms_s * rj.normal() : 0.0;
        jit += rj_draw;
        if (j.dj_dd_s != 0.0) jit += dd.coin() ? 0.5 * j.dj_dd_s : -0.5 * j.dj_dd_s;
        const double xk = x(sk), xp = x(sk - 1);
        const int dir = xk == xp ? 0 : (xk > 0.0 ? 1 : -1);
        // Rising edges move early and falling edges late by dcd/2 each, so high bits lengthen by
        // dcd_s.
        if (dir != 0) jit += dir > 0 ? -0.5 * j.dcd_s : 0.5 * j.dcd_s;
        const double t = ck + jit;
        double lk = level(sk);
        if (c.level_noise_rms_v != 0.0) lk += c.level_noise_rms_v * lvl.normal();
        // Repeated bits with no level change add no event.
        if (lk != prev_level) P.events.push_back({t, lk - prev_level});
        prev_level = lk;
        // Bits whose jitter-free start lies in the capture are counted and logged.
        if (ck <= duration) {
            ++T.bits;
            T.bit_levels_v.push_back(lk);
            if (xk > 0.0)
                min_one = std::min(min_one, lk);
            else
                max_zero = std::max(max_zero, lk);
            peak_hi = std::max(peak_hi, lk);
            peak_lo = std::min(peak_lo, lk);
        }
        // Only real transitions whose jittered time lands in the capture are logged; edge_ui holds
        // the bit index.
        if (dir != 0 && t >= 0.0 && t <= duration) {
            T.edge_times_s.push_back(t);
            T.edge_dirs.push_back(static_cast<std::int8_t>(dir));
            T.edge_jitter_s.push_back(jit);
            T.edge_rj_s.push_back(rj_draw);
            T.edge_ui.push_back(static_cast<std::uint32_t>(k));
            sum2 += jit * jit;
            jmin = std::min(jmin, jit);
            jmax = std::max(jmax, jit);
        }
        // One clock edge every ui_per_edge bits from bit 0: with 2, edges fall at bits 0, 2, 4,
        // giving a clock period of 4 unit intervals.
        if (want_clock && k % static_cast<std::size_t>(c.clock.ui_per_edge) == 0) {
            // The forwarded clock shares the transmitter's timing (ppm, SSC,
            // periodic jitter), not the data's own random and data-dependent parts.
            double tc = ck + pj + c.clock.delay_s;
            if (c.clock.rj_rms_s != 0.0) tc += c.clock.rj_rms_s * crj.normal();
            const double dv = clock_level < 0.0 ? clock_swing : -clock_swing;
            clock_level += dv;
            P.clock_events.push_back({tc, dv});
            if (tc >= 0.0 && tc <= duration) T.clock_edge_times_s.push_back(tc);
        }
        // Down-spread lengthens the bit, evaluated at mid-bit: 5000 ppm at full fraction gives
        // ui_eff / 0.995, about 1.005 ui_eff.
        const double period =
            ui_eff / (1.0 - j.ssc_ppm * 1e-6 * ssc_fraction(j, ck + 0.5 * ui_eff));
        ck += period;
        if (ck - reach > duration) break;
    }
    // The eye height needs at least one 1 bit and one 0 bit in the capture.
    if (T.bits > 0) {
        T.peak_high_v = peak_hi;
        T.peak_low_v = peak_lo;
        if (std::isfinite(min_one) && std::isfinite(max_zero)) T.eye_height_v = min_one - max_zero;
    }
    if (!T.edge_jitter_s.empty()) {
        // Jitter is measured against the jitter-free bit start, so this is the time interval error
        // over logged edges only.
        T.tie_rms_s = std::sqrt(sum2 / static_cast<double>(T.edge_jitter_s.size()));
        T.tie_pp_s = jmax - jmin;
    }
    return P;
}

}  // namespace

// Fills only the Truth record, without the analog sample limits and without rendering; the
// returned events are discarded.
Truth plan_nrz(const NrzConfig& cfg) {
    Truth t;
    plan(cfg, false, t);
    return t;
}

Capture generate_nrz(const NrzConfig& cfg) {
    Capture cap;
    generate_nrz(cfg, cap);
    return cap;
}

void generate_nrz(const NrzConfig& cfg, Capture& cap) {
    // The Truth record is written straight into the capture.
    NrzPlan P = plan(cfg, true, cap.truth);
    cap.sample_interval_s = cfg.sample_interval_s;
    detail::render_outputs(P.events, P.initial, P.analog, {cap.diff, cap.pos, cap.neg});
    // Crossings are read from the noise-free differential signal: the
    // rendered one when it is that, else a separate rendering.
    if (P.analog.outputs.differential && P.analog.noise_rms_v == 0.0) {
        detail::find_crossings(cap.diff, cap.truth, P.analog.sample_interval_s);
    } else {
        // A second, differential-only rendering with noise off; the single-ended buffers are
        // thrown away.
        std::vector<float> clean, unused_pos, unused_neg;
        detail::AnalogSpec quiet = P.analog;
        quiet.noise_rms_v = 0.0;
        quiet.outputs = Outputs{true, false, false};
        detail::render_outputs(P.events, P.initial, quiet, {clean, unused_pos, unused_neg});
        detail::find_crossings(clean, cap.truth, P.analog.sample_interval_s);
    }
    // The clock takes the data's outputs and common mode, without the channel.
    detail::AnalogSpec clk = P.analog;
    clk.pole1_hz = clk.pole2_hz = 0.0;
    // The clock's noise comes from its own stream constant, separate from the data's.
    clk.noise_streams = detail::kStreamNoiseClock;
    // With no clock requested, every clock output is turned off; there are no clock events then
    // either.
    if (!cfg.outputs.clock) clk.outputs = Outputs{false, false, false};
    detail::render_outputs(P.clock_events, P.clock_initial, clk,
                           {cap.clock, cap.clock_pos, cap.clock_neg});
}

}  // namespace siggen
