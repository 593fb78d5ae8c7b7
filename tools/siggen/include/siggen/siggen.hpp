// Synthetic capture generator: waveforms whose timing and levels are known
// exactly, for tests, benchmarks and the sample captures of the build.
//
// Units everywhere: seconds, volts, hertz; jitter figures are seconds.
// Every random component is drawn from its own stream derived from `seed`,
// so switching one component on or off leaves the others unchanged.
// Bad settings throw siggen::Error (this is test infrastructure, not a
// library boundary).
//
//   siggen::NrzConfig c;                       // 10 Gb/s PRBS7, 10 ps sampling
//   c.bits = 10000;
//   c.jitter.rj_rms_s = 1e-12;
//   c.eq = siggen::tx_eq_from_preset(7);
//   c.outputs.pair = true;
//   const siggen::Capture cap = siggen::generate_nrz(c);
//   // cap.diff / cap.pos / cap.neg: float samples every cap.sample_interval_s;
//   // cap.truth.edge_times_s: where every transition was put.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace siggen {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------- patterns

enum class PatternKind {
    clock,       // 1010...
    prbs7,       // x^7 + x^6 + 1
    prbs9,       // x^9 + x^5 + 1
    prbs15,      // x^15 + x^14 + 1
    prbs23,      // x^23 + x^18 + 1
    prbs31,      // x^31 + x^28 + 1
    compliance,  // 128b/130b compliance pattern: long-run block, preset/lane block, data blocks
    cp8b10b,     // K28.5- D21.5 K28.5+ D10.2 (40 bits)
    eieos,       // alternating runs of `eieos_run` bits
    user,        // `user_bits`, repeated
};

struct PatternSpec {
    PatternKind kind = PatternKind::prbs7;
    std::vector<std::uint8_t> user_bits;  // 0 or 1 each; kind user
    int preset = 4;                       // compliance: 0..15, carried with its complement
    int lane = 0;                         // compliance: 0..15
    int data_blocks = 4;                  // compliance: PRBS data blocks per repetition (>= 1)
    int eieos_run = 16;                   // eieos: run length in bits (>= 1)
};

// "clock", "prbs7", ... "user": the names the tool and the truth file use.
std::string_view pattern_name(PatternKind kind);
// Throws on an unknown name.
PatternKind pattern_from_name(std::string_view name);

// One repetition of the pattern (PRBS: 2^n - 1 bits; prbs31 is capped at
// `max_bits`). Throws on a bad spec.
std::vector<std::uint8_t> pattern_period(const PatternSpec& spec, std::size_t max_bits = 1u << 24);

// `count` bits of the pattern from its start, repeating as needed.
std::vector<std::uint8_t> make_bits(const PatternSpec& spec, std::size_t count);

// Compliance pattern layout: blocks of 2 sync bits + 128 payload bits, payload
// bytes sent least significant bit first. Block 0 is 64 ones then 64 zeros,
// block 1 carries the preset code in byte 7 and the lane code in byte 8
// (value in the high nibble, its complement in the low one), then
// `data_blocks` blocks of PRBS15 bytes.
inline constexpr int kBlockPayloadBits = 128;
inline constexpr int kBlockSyncBits = 2;
inline constexpr int kPresetByte = 7;
inline constexpr int kLaneByte = 8;
// The payload bytes of one repetition, block after block (16 per block).
std::vector<std::uint8_t> compliance_payload(const PatternSpec& spec);

// ---------------------------------------------------------------- levels

// 3-tap transmitter FIR: c_pre and c_post are the magnitudes of the negative
// pre- and post-cursor taps, c_main = 1 - c_pre - c_post, so an isolated bit
// always reaches the full swing.
struct TxEq {
    double c_pre = 0.0;
    double c_post = 0.0;
    double c_main() const { return 1.0 - c_pre - c_post; }
    // Preshoot = 20 log10(Vc / Vb), de-emphasis = 20 log10(Vb / Va), where
    // Va is the first bit after a transition, Vb a bit inside a long run and
    // Vc the last bit before a transition.
    double preshoot_db() const;
    double deemphasis_db() const;
};
// Taps that give the preshoot (>= 0 dB) and de-emphasis (<= 0 dB) asked for.
TxEq tx_eq_from_db(double preshoot_db, double deemphasis_db);
// Transmitter presets P0..P10 (nominal preshoot / de-emphasis in dB).
struct PresetDb {
    double preshoot_db;
    double deemphasis_db;
};
PresetDb preset_db(int preset);
TxEq tx_eq_from_preset(int preset);

// Per-UI pulse response of the link, in volts: the level of bit k is
// offset + main x b(k) + sum post[i] x b(k - 1 - i) + sum pre[i] x b(k + 1 + i)
// with b = +-1, before edge shaping. Any sign; used in place of the swing
// and the transmitter FIR when main_v is above 0.
struct PulseResponse {
    double main_v = 0.0;
    std::vector<double> post_v;  // up to 16 post-cursors: h1, h2, ...
    std::vector<double> pre_v;   // up to 4 pre-cursors: h-1, h-2, ...
    bool enabled() const { return main_v > 0.0; }
};
inline constexpr std::size_t kMaxPostCursors = 16;
inline constexpr std::size_t kMaxPreCursors = 4;

// ---------------------------------------------------------------- edges, jitter, outputs

enum class EdgeShape {
    linear,  // straight ramp: linear interpolation of two samples on it is exact
    smooth,  // Gaussian-filtered step (erf), band-limited, support +-4 sigma
};

struct EdgeSpec {
    EdgeShape shape = EdgeShape::linear;
    double rise_2080_s = 20e-12;  // 20-80 % transition time
};

enum class SscShape { none, triangular, sinusoidal };

struct JitterSpec {
    double rj_rms_s = 0.0;  // Gaussian random jitter, RMS
    double pj_amp_s = 0.0;  // sinusoidal jitter, zero-to-peak
    double pj_freq_hz = 0.0;
    double pj_phase_rad = 0.0;
    double dcd_s = 0.0;            // duty-cycle distortion: ones last UI + dcd, zeros UI - dcd
    double dj_dd_s = 0.0;          // dual-Dirac: each edge +-dj_dd/2 at random
    double freq_offset_ppm = 0.0;  // bit rate = (1 + ppm 1e-6) / ui
    SscShape ssc_shape = SscShape::none;
    double ssc_ppm = 0.0;       // down-spread depth (> 0): rate falls to (1 - ssc 1e-6) x nominal
    double ssc_freq_hz = 33e3;  // modulation frequency
};

struct PairSpec {
    double cm_dc_v = 0.0;  // common mode (P + N) / 2, DC part
    double cm_ac_v = 0.0;  // sinusoidal common mode, zero-to-peak
    double cm_ac_freq_hz = 0.0;
    double skew_s = 0.0;  // N leg later than P by this much
};

struct ClockSpec {
    int ui_per_edge = 1;    // forwarded clock: one transition every n data UIs
    double swing_v = 0.0;   // 0: the data swing
    double rj_rms_s = 0.0;  // clock's own random jitter (the rest is shared with the data)
    double delay_s = 0.0;   // clock edges later than the data boundaries
};

struct Outputs {
    bool differential = true;
    bool pair = false;
    bool clock = false;  // forwarded clock (NRZ only)
};

// NRZ data. Bit k (k >= 0) starts at first_edge_s + k UI (plus timing
// modulation and jitter); before bit 0 the line holds its complement, so the
// capture opens with a transition.
struct NrzConfig {
    double ui_s = 100e-12;
    double sample_interval_s = 10e-12;
    std::size_t bits = 0;        // bits to cover; 0: derive from samples
    std::size_t samples = 0;     // 0: derive from bits (first edge + bits x UI)
    double first_edge_s = -1.0;  // < 0: half a UI
    PatternSpec pattern;
    double swing_v = 0.8;   // peak-to-peak differential swing of an isolated bit
    double offset_v = 0.0;  // differential DC offset
    TxEq eq;
    PulseResponse pulse;            // replaces swing and eq when enabled
    double channel_pole1_hz = 0.0;  // one- or two-pole low-pass channel (0: off)
    double channel_pole2_hz = 0.0;
    EdgeSpec edge;
    JitterSpec jitter;
    double noise_rms_v = 0.0;  // additive Gaussian noise, per output
    // Gaussian offset drawn per bit, held through the bit and reached through
    // the edge ramp at the bit's start (a step even between equal bits).
    double level_noise_rms_v = 0.0;
    PairSpec pair;
    ClockSpec clock;
    Outputs outputs;
    std::uint64_t seed = 1;
};

// LFPS: bursts of a square wave separated by electrical idle.
struct LfpsConfig {
    double sample_interval_s = 100e-12;
    double period_s = 50e-9;
    double duty = 0.5;      // high fraction of a period, (0, 1)
    double burst_s = 1e-6;  // rounded to whole periods
    double idle_s = 10e-6;  // from a burst's end to the next burst's start
    double lead_s = 1e-6;   // idle before the first burst (and after the last)
    int bursts = 3;
    // Optional per-burst period and duty (empty, or one value per burst):
    // burst b uses them in place of period_s and duty.
    std::vector<double> burst_period_s;
    std::vector<double> burst_duty;
    double high_v = 0.4;  // differential levels
    double low_v = -0.4;
    double idle_v = 0.0;
    EdgeSpec edge{EdgeShape::linear, 2e-9};
    double noise_rms_v = 0.0;
    PairSpec pair;
    Outputs outputs;
    std::uint64_t seed = 1;
};

// PWM bursts: stall (low level), prepare (high level), PWM bits, stall.
// A bit is a low part then a high part; a one has the long high part.
struct PwmConfig {
    double sample_interval_s = 200e-12;
    double bit_s = 200e-9;
    double ratio = 2.0;  // longer part / shorter part of each bit (> 1)
    double prepare_s = 2e-6;
    double stall_s = 3e-6;
    double lead_s = 0.5e-6;  // high level before the first stall
    int bits_per_burst = 20;
    int bursts = 2;
    // Optional per-bit duration scale: bit k of the capture (counted over all
    // bursts) lasts bit_s x bit_scale[k % size], both of its parts scaled.
    std::vector<double> bit_scale;
    PatternSpec pattern;  // default prbs7
    double high_v = 0.2;
    double low_v = -0.2;
    EdgeSpec edge{EdgeShape::linear, 2e-9};
    double noise_rms_v = 0.0;
    PairSpec pair;
    Outputs outputs;
    std::uint64_t seed = 1;
};

struct Burst {
    double start_s;         // first transition out of idle (LFPS) / prepare start (PWM)
    double end_s;           // last transition (back to idle / into stall)
    double prepare_end_s;   // PWM: first bit's falling edge; LFPS: equals start_s
    int transitions;        // edges inside the burst
    double period_s = 0.0;  // LFPS: the burst's period
    double duty = 0.0;      // LFPS: the burst's duty cycle
};

// Everything injected, for tests to compare against.
struct Truth {
    std::string kind;     // "nrz", "lfps", "pwm"
    std::string pattern;  // pattern name (NRZ, PWM)
    double ui_s = 0.0;    // nominal UI (NRZ), period (LFPS), bit time (PWM)
    double sample_interval_s = 0.0;
    std::size_t samples = 0;
    std::size_t bits = 0;
    std::uint64_t seed = 0;
    EdgeSpec edge;
    JitterSpec jitter;
    TxEq eq;
    PulseResponse pulse;
    double swing_v = 0.0;
    double offset_v = 0.0;
    double channel_pole1_hz = 0.0;
    double channel_pole2_hz = 0.0;
    double noise_rms_v = 0.0;
    double level_noise_rms_v = 0.0;
    PairSpec pair;
    // Bit-centre levels of the differential signal (no channel, no noise).
    double level_high_v = 0.0;  // steady level inside a long run of ones
    double level_low_v = 0.0;
    double peak_high_v = 0.0;  // highest / lowest bit level
    double peak_low_v = 0.0;
    double eye_height_v = 0.0;  // lowest one level - highest zero level
    double eye_width_s = 0.0;   // UI - peak-to-peak of the bounded jitter
    double tie_rms_s = 0.0;     // of the injected jitter over all transitions
    double tie_pp_s = 0.0;
    // Transitions of the data: ramp centres at the transmitter, direction +1
    // rising / -1 falling, injected jitter per edge. A ramp centre is the
    // level-0 crossing when the two levels are symmetric about 0 (no offset,
    // no FIR step across the edge); a channel delays and reshapes crossings.
    std::vector<double> edge_times_s;
    std::vector<std::int8_t> edge_dirs;
    std::vector<double> edge_jitter_s;
    std::vector<double> edge_rj_s;       // the random-jitter draw inside edge_jitter_s
    std::vector<std::uint32_t> edge_ui;  // index of the bit that starts at the edge
    // Level of every bit that starts inside the capture, at its centre: FIR,
    // offset and per-bit level noise (no channel, no additive noise).
    std::vector<double> bit_levels_v;
    // Each transition's level-0 crossing of the noise-free differential
    // output (FIR, offset and channel included), by linear interpolation
    // between the two samples around it; NaN when it falls outside the
    // capture. Filled by generate_nrz (not by plan_nrz).
    std::vector<double> edge_crossing_s;
    std::vector<double> clock_edge_times_s;
    ClockSpec clock;  // when a forwarded clock was made
    // Compliance pattern contents.
    int preset = -1;
    int lane = -1;
    std::vector<std::uint8_t> payload;
    // LFPS / PWM.
    double duty = 0.0;
    double ratio = 0.0;
    std::vector<Burst> bursts;
    std::vector<double> bit_durations_s;  // PWM: every bit, in order
};

struct Capture {
    double sample_interval_s = 0.0;
    std::vector<float> diff;  // differential (when asked); the P/N skew is not applied to it
    std::vector<float> pos;   // single-ended legs (when asked): cm + diff / 2, cm - diff / 2
    std::vector<float> neg;
    std::vector<float> clock;  // forwarded clock (when asked), with the data's outputs
    std::vector<float> clock_pos;
    std::vector<float> clock_neg;
    Truth truth;
};

Capture generate_nrz(const NrzConfig& cfg);
// The same into an existing capture, reusing its storage: repeated captures
// of one size allocate only the edge list.
void generate_nrz(const NrzConfig& cfg, Capture& out);
Capture generate_lfps(const LfpsConfig& cfg);
Capture generate_pwm(const PwmConfig& cfg);

// The truth of an NRZ configuration without rendering any sample (timing
// only, for jitter statistics over many edges).
Truth plan_nrz(const NrzConfig& cfg);

// The complex response at f (Hz) of the channel poles generate_nrz applies
// at the configuration's sample interval (1 without poles): each pole is the
// recursive smoothing a / (1 - (1 - a) z^-1), z = exp(j 2 pi f dt).
std::complex<double> channel_response(const NrzConfig& cfg, double f);

// ---------------------------------------------------------------- files

// Simple waveform file: u32 version 0, u32 count, f32 sample interval, f32
// samples, little-endian.
void write_swf(const std::string& path, std::span<const float> samples, double sample_interval_s);
// Text capture, one sample a line: "time<sep>value" (sep ',' or '\t'),
// after one title line without digits.
void write_text(const std::string& path, std::span<const float> samples, double sample_interval_s,
                char sep);
// Both legs in one text file: "time<sep>P<sep>N".
void write_text_pair(const std::string& path, std::span<const float> pos,
                     std::span<const float> neg, double sample_interval_s, char sep);
// One value per line (seconds): crossover times, or the intervals between them.
void write_values(const std::string& path, std::span<const double> values);
std::vector<double> intervals(std::span<const double> times);
// "key value" lines, C locale.
void write_truth(const std::string& path, const Truth& truth);

// Number formatting independent of the process locale (shortest round trip).
std::string format_number(double v);

}  // namespace siggen

namespace siggen {

// ---------------------------------------------------------------- preset runs

// The captures of a transmitter preset run: one compliance-pattern capture per
// preset. PCI Express sets hold P0..P10 (Gen3 125 ps, Gen4 62.5 ps UI; reduced
// swing halves the swing); the USB set holds CP15, CP13 and CP14 (2.2 dB
// preshoot and -3.1 dB de-emphasis together, preshoot alone, de-emphasis
// alone) at 100 ps, numbered 0, 1, 2.
enum class PresetSet { gen3, gen3rs, gen4, gen4rs, usb };
// "gen3", "gen3rs", "gen4", "gen4rs", "usb"; throws on another name.
PresetSet preset_set_from_name(std::string_view name);

struct PresetRunSpec {
    int lane = 0;          // carried in every capture's lane field
    bool pair = false;     // single-ended legs as well
    int repetitions = 12;  // compliance-pattern repetitions (each has two 64-UI runs)
    int samples_per_ui = 8;
    double cm_dc_v = 0.25;     // common mode of the legs
    std::vector<int> presets;  // empty: the whole set
    std::uint64_t seed = 1;
};

struct PresetCapture {
    int preset = 0;   // P number, or 0..2 for the USB patterns
    Capture capture;  // truth: preset, lane, payload, level_high_v / level_low_v (Vb)
};

// The NRZ configuration of one preset of a set (tests change it further).
NrzConfig preset_config(PresetSet set, int preset, const PresetRunSpec& spec);
std::vector<PresetCapture> preset_captures(PresetSet set, const PresetRunSpec& spec = {});

}  // namespace siggen
