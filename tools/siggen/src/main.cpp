// corvane-siggen: writes synthetic captures with a truth file beside them.
#include "siggen/siggen.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace siggen;

// Holds everything parsed from the command line. Each mode config keeps its own defaults, and
// after parsing apply_common copies the shared fields here into the chosen config.
struct Settings {
    std::string mode = "nrz";
    NrzConfig nrz;
    LfpsConfig lfps;
    PwmConfig pwm;
    std::string out = "capture";
    std::vector<std::string> formats = {"swf"};
    bool combined = false;
    bool crossings = false;
    bool output_crossings = false;
    bool interval_list = false;
    double dt = 0.0;  // 0: the mode's default
    double noise = 0.0;
    PairSpec pair;
    EdgeSpec edge{};
    // Only options the user gave override the mode config's edge settings, so lfps and pwm keep
    // their own rise time unless --rise is passed.
    bool edge_given = false;
    bool rise_given = false;
    // These are set independently; run rejects the case where both outputs end up off.
    bool pair_out = false;
    bool diff_out = true;
    std::uint64_t seed = 1;
    PatternSpec pattern;
    // --preset changes the pattern's preset only while this is false, so --preset-field wins in
    // either option order.
    bool preset_field_given = false;
    std::string preset_set;  // empty: one capture
};

// A number with an optional SI prefix: 100p, 2.5G, 1e-12, 3u.
double parse_number(std::string_view opt, std::string_view s) {
    double v = 0.0;
    // from_chars does not use the locale and accepts no leading '+' or whitespace.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // An empty string is rejected here as well, whatever from_chars reports for it.
    if (r.ec != std::errc() || s.empty())
        throw Error(std::string(opt) + ": not a number: " + std::string(s));
    std::string_view rest(r.ptr, static_cast<std::size_t>(s.data() + s.size() - r.ptr));
    if (rest.empty()) return v;
    static constexpr struct {
        char c;
        double m;
    } prefixes[] = {{'f', 1e-15}, {'p', 1e-12}, {'n', 1e-9}, {'u', 1e-6}, {'m', 1e-3},
                    {'k', 1e3},   {'M', 1e6},   {'G', 1e9},  {'T', 1e12}};
    // Exactly one suffix character from the table scales the value, so 2.5G gives 2.5e9 and 100p
    // gives 1e-10. Suffixes are case-sensitive, so m is milli and M is mega, and "ps" or "Hz" is
    // rejected.
    if (rest.size() == 1)
        for (auto p : prefixes)
            if (rest[0] == p.c) return v * p.m;
    throw Error(std::string(opt) + ": unknown unit suffix: " + std::string(rest));
}

// The whole string must be an integer within lo..hi. Input like "12abc", "1.5" and out-of-range
// values all throw, and the message gives the range.
long long parse_int(std::string_view opt, std::string_view s, long long lo, long long hi) {
    long long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi)
        throw Error(std::string(opt) + ": expected a whole number " + std::to_string(lo) + ".." +
                    std::to_string(hi));
    return v;
}

// A pattern name, or "bits:" and the bits of a user pattern.
PatternSpec parse_pattern(std::string_view s) {
    PatternSpec p;
    if (!s.starts_with("bits:")) {
        p.kind = pattern_from_name(s);
        // A bare name that maps to the user kind is refused, because user bits come only after
        // "bits:".
        if (p.kind == PatternKind::user) throw Error("--pattern: give user bits as bits:0110...");
        return p;
    }
    p.kind = PatternKind::user;
    // "bits:0110" gives {0, 1, 1, 0}. "bits:" with nothing after it gives an empty user pattern.
    for (char c : s.substr(5)) {
        if (c != '0' && c != '1') throw Error("--pattern bits: only 0 and 1 allowed");
        p.user_bits.push_back(static_cast<std::uint8_t>(c - '0'));
    }
    return p;
}

struct Option {
    const char* name;
    const char* arg;  // nullptr: a flag
    const char* help;
    // The setter receives the option's name so that parse errors quote the option the user typed.
    std::function<void(Settings&, std::string_view value, std::string_view name)> set;
};

// Builds a setter that parses one number, with an optional SI suffix, into the given Settings
// field.
#define NUM(field)                                                   \
    [](Settings& s, std::string_view v, std::string_view opt_name) { \
        s.field = parse_number(opt_name, v);                         \
    }

// The table is built once on first call. Its order is both the lookup order and the --help order.
const std::vector<Option>& options() {
    static const std::vector<Option> table = {
        {"--preset-set", "gen3|gen3rs|gen4|gen4rs|usb",
         "a preset run: one compliance-pattern capture per preset, BASE_P<n>_d_.EXT (with --pair "
         "BASE_P<n>_p_.EXT and BASE_P<n>_n_.EXT) and BASE_P<n>_truth.txt; --lane, --seed and --cm "
         "apply",
         [](Settings& s, std::string_view v, std::string_view) {
             // This call only checks the name, throwing if the set is unknown. The string is
             // stored and converted again in write_preset_set.
             preset_set_from_name(v);
             s.preset_set = v;
         }},
        {"--mode", "nrz|lfps|pwm", "what to generate (default nrz)",
         [](Settings& s, std::string_view v, std::string_view) {
             if (v != "nrz" && v != "lfps" && v != "pwm") throw Error("--mode: nrz, lfps or pwm");
             s.mode = v;
         }},
        {"--out", "BASE", "output path without extension (default capture)",
         [](Settings& s, std::string_view v, std::string_view) { s.out = v; }},
        {"--format", "LIST", "waveform file formats, comma-separated: swf, csv, tsv (default swf)",
         [](Settings& s, std::string_view v, std::string_view) {
             // A --format list replaces the default instead of adding to it.
             s.formats.clear();
             // The loop splits on commas with <= so that the piece after the last comma is also
             // read. For example, "swf,csv" gives swf and csv, while "swf," yields an empty piece,
             // which is rejected. Repeated names are kept.
             for (std::size_t start = 0; start <= v.size();) {
                 const std::size_t comma = std::min(v.find(',', start), v.size());
                 const std::string_view f = v.substr(start, comma - start);
                 if (f != "swf" && f != "csv" && f != "tsv")
                     throw Error("--format: swf, csv or tsv");
                 s.formats.emplace_back(f);
                 start = comma + 1;
             }
         }},
        {"--pair", nullptr, "also write the single-ended legs: BASE_p.EXT and BASE_n.EXT",
         [](Settings& s, std::string_view, std::string_view) { s.pair_out = true; }},
        {"--no-diff", nullptr, "do not write the differential BASE.EXT",
         [](Settings& s, std::string_view, std::string_view) { s.diff_out = false; }},
        {"--combined", nullptr, "text formats: both legs in one file BASE_pn.EXT (time, P, N)",
         [](Settings& s, std::string_view, std::string_view) { s.combined = true; }},
        {"--crossings", nullptr,
         "write the injected crossover times, one per line (s): BASE_crossings.txt",
         [](Settings& s, std::string_view, std::string_view) { s.crossings = true; }},
        {"--output-crossings", nullptr,
         "nrz: write each transition's level-0 crossing of the noise-free output, channel and "
         "FIR included, one per line (s): BASE_output_crossings.txt",
         [](Settings& s, std::string_view, std::string_view) { s.output_crossings = true; }},
        {"--intervals", nullptr, "write the intervals between crossovers (s): BASE_intervals.txt",
         [](Settings& s, std::string_view, std::string_view) { s.interval_list = true; }},
        {"--seed", "N", "seed of every random component (default 1)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             // The upper bound is the largest long long, since parse_int reads into that type.
             s.seed = static_cast<std::uint64_t>(parse_int(opt_name, v, 0, 0x7FFFFFFFFFFFFFFFll));
         }},
        {"--dt", "SECONDS", "sample interval (default nrz 10p, lfps 100p, pwm 200p)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             s.dt = parse_number(opt_name, v);
             // The negated test also rejects "nan", which from_chars accepts.
             if (!(s.dt > 0.0)) throw Error("--dt: must be above 0");
         }},
        {"--edge", "linear|smooth",
         "edge shape: exact linear ramp, or Gaussian band-limited (default linear)",
         [](Settings& s, std::string_view v, std::string_view) {
             if (v != "linear" && v != "smooth") throw Error("--edge: linear or smooth");
             s.edge.shape = v == "linear" ? EdgeShape::linear : EdgeShape::smooth;
             s.edge_given = true;
         }},
        {"--rise", "SECONDS", "20-80 % edge time (default nrz 20p, lfps and pwm 2n)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             s.edge.rise_2080_s = parse_number(opt_name, v);
             s.rise_given = true;
         }},
        {"--noise", "VOLTS", "additive Gaussian noise, RMS, per output", NUM(noise)},
        {"--cm", "VOLTS", "single-ended legs: DC common mode", NUM(pair.cm_dc_v)},
        {"--cm-ac", "VOLTS", "sinusoidal common mode, zero-to-peak", NUM(pair.cm_ac_v)},
        {"--cm-freq", "HZ", "frequency of the sinusoidal common mode", NUM(pair.cm_ac_freq_hz)},
        {"--skew", "SECONDS", "N leg later than P by this much", NUM(pair.skew_s)},
        // NRZ
        {"--ui", "SECONDS", "nrz: unit interval (default 100p)", NUM(nrz.ui_s)},
        {"--level-noise", "VOLTS",
         "nrz: Gaussian level offset drawn per bit, RMS (held through the bit)",
         NUM(nrz.level_noise_rms_v)},
        {"--bits", "N", "nrz: bits to cover (capture = first edge + N UI; default 4096)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             // Both bits and samples default to 0. run sets bits to 4096 only when neither was
             // given.
             s.nrz.bits = parse_int(opt_name, v, 1, 1000000000);
         }},
        {"--samples", "N", "nrz: sample count (takes precedence over --bits)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             s.nrz.samples = parse_int(opt_name, v, 2, 4294967295ll);
         }},
        {"--first-edge", "SECONDS", "nrz: jitter-free start of bit 0 (default UI/2)",
         NUM(nrz.first_edge_s)},
        {"--pattern", "NAME",
         "clock, prbs7, prbs9, prbs15, prbs23, prbs31, compliance, cp8b10b, eieos, bits:0110...",
         [](Settings& s, std::string_view v, std::string_view) {
             // Only the kind and user bits are copied, so preset, lane, data_blocks and eieos_run
             // set by other options survive whatever the order.
             PatternSpec p = parse_pattern(v);
             s.pattern.kind = p.kind;
             s.pattern.user_bits = std::move(p.user_bits);
         }},
        {"--preset-field", "N",
         "compliance pattern: preset number carried, 0..15 (default --preset, else 4)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             s.pattern.preset = static_cast<int>(parse_int(opt_name, v, 0, 15));
             s.preset_field_given = true;
         }},
        {"--lane", "N", "compliance pattern: lane number carried, 0..15 (default 0)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             s.pattern.lane = static_cast<int>(parse_int(opt_name, v, 0, 15));
         }},
        {"--data-blocks", "N", "compliance pattern: PRBS data blocks per repetition (default 4)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             s.pattern.data_blocks = static_cast<int>(parse_int(opt_name, v, 1, 4096));
         }},
        {"--eieos-run", "N", "eieos pattern: run length in bits (default 16)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             s.pattern.eieos_run = static_cast<int>(parse_int(opt_name, v, 1, 32767));
         }},
        {"--swing", "VOLTS",
         "nrz: peak-to-peak differential swing of an isolated bit (default 0.8)", NUM(nrz.swing_v)},
        {"--offset", "VOLTS", "nrz: differential DC offset", NUM(nrz.offset_v)},
        {"--preset", "N", "nrz: transmitter FIR of preset P0..P10 (sets preshoot and de-emphasis)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             // Sets the transmitter FIR from the preset table. Unless --preset-field was given, it
             // also sets the preset number the compliance pattern carries.
             const int p = static_cast<int>(parse_int(opt_name, v, 0, 10));
             s.nrz.eq = tx_eq_from_preset(p);
             if (!s.preset_field_given) s.pattern.preset = p;  // a transmitter announces its preset
         }},
        {"--eq", "PS_DB,DE_DB",
         "nrz: transmitter FIR from preshoot (>= 0 dB) and de-emphasis (<= 0 dB)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             // The value is split at the first comma. tx_eq_from_db then checks that preshoot is
             // 0..40 dB and de-emphasis is -40..0 dB.
             const auto comma = v.find(',');
             if (comma == std::string_view::npos)
                 throw Error("--eq: give PRESHOOT_DB,DEEMPHASIS_DB");
             s.nrz.eq = tx_eq_from_db(parse_number(opt_name, v.substr(0, comma)),
                                      parse_number(opt_name, v.substr(comma + 1)));
         }},
        {"--pole1", "HZ", "nrz: channel low-pass pole (0: no channel)", NUM(nrz.channel_pole1_hz)},
        {"--pole2", "HZ", "nrz: second channel pole (0: none)", NUM(nrz.channel_pole2_hz)},
        {"--rj", "SECONDS", "nrz: random jitter, RMS", NUM(nrz.jitter.rj_rms_s)},
        {"--pj", "SECONDS", "nrz: sinusoidal jitter, zero-to-peak", NUM(nrz.jitter.pj_amp_s)},
        {"--pj-freq", "HZ", "nrz: sinusoidal jitter frequency", NUM(nrz.jitter.pj_freq_hz)},
        {"--dcd", "SECONDS", "nrz: duty-cycle distortion (ones last UI + DCD)",
         NUM(nrz.jitter.dcd_s)},
        {"--dj", "SECONDS", "nrz: dual-Dirac jitter, peak-to-peak (each edge +-DJ/2)",
         NUM(nrz.jitter.dj_dd_s)},
        {"--ppm", "PPM", "nrz: bit-rate offset", NUM(nrz.jitter.freq_offset_ppm)},
        {"--ssc", "PPM", "nrz: spread-spectrum down-spread depth (0: off)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             // Giving a depth selects the triangular profile unless a shape is already set. An
             // --ssc-shape that comes later still overrides it.
             s.nrz.jitter.ssc_ppm = parse_number(opt_name, v);
             if (s.nrz.jitter.ssc_shape == SscShape::none)
                 s.nrz.jitter.ssc_shape = SscShape::triangular;
         }},
        {"--ssc-freq", "HZ", "nrz: spread-spectrum modulation frequency (default 33k)",
         NUM(nrz.jitter.ssc_freq_hz)},
        {"--ssc-shape", "tri|sine", "nrz: spread-spectrum profile (default tri)",
         [](Settings& s, std::string_view v, std::string_view) {
             if (v != "tri" && v != "sine") throw Error("--ssc-shape: tri or sine");
             s.nrz.jitter.ssc_shape = v == "tri" ? SscShape::triangular : SscShape::sinusoidal;
         }},
        {"--clock", "N",
         "nrz: also write a forwarded clock BASE_clk.EXT (with --pair BASE_clk_p/_n), one edge "
         "every N UI",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             // This also turns on the clock output. apply_common keeps this flag when it replaces
             // the outputs, and analog_of clears it for the burst modes.
             s.nrz.clock.ui_per_edge = static_cast<int>(parse_int(opt_name, v, 1, 1000000));
             s.nrz.outputs.clock = true;
         }},
        {"--clock-rj", "SECONDS", "nrz: forwarded clock's own random jitter, RMS",
         NUM(nrz.clock.rj_rms_s)},
        {"--clock-delay", "SECONDS", "nrz: forwarded clock later than the data",
         NUM(nrz.clock.delay_s)},
        {"--clock-swing", "VOLTS", "nrz: forwarded clock swing (default the data swing)",
         NUM(nrz.clock.swing_v)},
        // LFPS
        {"--lfps-period", "SECONDS", "lfps: period (default 50n)", NUM(lfps.period_s)},
        {"--duty", "FRACTION", "lfps: high part of a period, 0..1 (default 0.5)", NUM(lfps.duty)},
        {"--burst", "SECONDS", "lfps: burst length, rounded to whole periods (default 1u)",
         NUM(lfps.burst_s)},
        {"--idle", "SECONDS", "lfps: idle between bursts (default 10u)", NUM(lfps.idle_s)},
        {"--lfps-lead", "SECONDS",
         "lfps: idle before the first and after the last burst (default 1u)", NUM(lfps.lead_s)},
        {"--high", "VOLTS", "lfps, pwm: high differential level (default lfps 0.4, pwm 0.2)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             // One option sets both the lfps and pwm levels, so whichever mode runs sees the
             // value.
             s.lfps.high_v = s.pwm.high_v = parse_number(opt_name, v);
         }},
        {"--low", "VOLTS", "lfps, pwm: low differential level (default lfps -0.4, pwm -0.2)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             s.lfps.low_v = s.pwm.low_v = parse_number(opt_name, v);
         }},
        {"--idle-level", "VOLTS", "lfps: electrical idle level (default 0)", NUM(lfps.idle_v)},
        {"--bursts", "N", "lfps, pwm: number of bursts (default lfps 3, pwm 2)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             // The lfps and pwm burst counts share this option and this 1..100000 range, which
             // matches the generators' own checks.
             s.lfps.bursts = s.pwm.bursts = static_cast<int>(parse_int(opt_name, v, 1, 100000));
         }},
        // PWM
        {"--pwm-bit", "SECONDS", "pwm: bit duration (default 200n)", NUM(pwm.bit_s)},
        {"--pwm-ratio", "RATIO", "pwm: longer over shorter part of a bit, > 1 (default 2)",
         NUM(pwm.ratio)},
        {"--prepare", "SECONDS", "pwm: prepare time at the high level (default 2u)",
         NUM(pwm.prepare_s)},
        {"--stall", "SECONDS", "pwm: stall time at the low level (default 3u)", NUM(pwm.stall_s)},
        {"--pwm-bits", "N",
         "pwm: bits per burst (default 20; pattern from --pattern, default prbs7)",
         [](Settings& s, std::string_view v, std::string_view opt_name) {
             s.pwm.bits_per_burst = static_cast<int>(parse_int(opt_name, v, 1, 10000000));
         }},
    };
    return table;
}
#undef NUM

// Options print in table order, with the name and argument padded to 26 columns. --help is added
// last because run handles it outside the table.
void print_help() {
    std::printf(
        "usage: corvane-siggen [options]\n"
        "Writes a synthetic capture whose timing and levels are known, and BASE_truth.txt\n"
        "(every injected figure, key value lines). Numbers take an SI prefix: 100p = 1e-10.\n"
        "Times in seconds, levels in volts, frequencies in hertz.\n\n");
    for (const auto& o : options()) {
        std::string left = o.name;
        if (o.arg) left += std::string(" ") + o.arg;
        std::printf("  %-26s %s\n", left.c_str(), o.help);
    }
    std::printf("  %-26s %s\n", "--help", "this text");
}

bool wants(const Settings& s, std::string_view format) {
    return std::find(s.formats.begin(), s.formats.end(), format) != s.formats.end();
}

// A .swf header holds the interval in single precision: generate on exactly
// that interval, so that every file, its time base and the truth agree.
double sample_interval(const Settings& s, double mode_default) {
    // Each config passes its own default interval in. The interval is rounded to float only when
    // swf is among the formats, and the capture, text files and truth then all use that rounded
    // value.
    const double dt = s.dt > 0.0 ? s.dt : mode_default;
    return wants(s, "swf") ? static_cast<double>(static_cast<float>(dt)) : dt;
}

// The settings every mode shares.
template <class Config>
void apply_common(const Settings& s, Outputs outs, Config& c) {
    c.sample_interval_s = sample_interval(s, c.sample_interval_s);
    if (s.edge_given) c.edge.shape = s.edge.shape;
    if (s.rise_given) c.edge.rise_2080_s = s.edge.rise_2080_s;
    c.noise_rms_v = s.noise;
    c.pair = s.pair;
    c.seed = s.seed;
    // This keeps the clock flag already in the config, set by --clock, because outs always arrives
    // with clock false.
    outs.clock = c.outputs.clock;
    c.outputs = outs;
}

// Every format other than csv gets a tab. swf never reaches the text path.
char separator(const std::string& format) { return format == "csv" ? ',' : '\t'; }

void write_wave(const Settings& s, const std::string& suffix, const std::vector<float>& v,
                double dt) {
    // Writes one file per requested format. For example, suffix "_p" with formats swf,csv writes
    // BASE_p.swf and BASE_p.csv.
    for (const auto& f : s.formats) {
        const std::string path = s.out + suffix + "." + f;
        if (f == "swf")
            write_swf(path, v, dt);
        else
            write_text(path, v, dt, separator(f));
    }
}

// The captures of a preset run, each under its preset's name.
int write_preset_set(const Settings& s) {
    // Of the waveform settings, only lane, pair output, DC common mode, seed and the sample
    // interval apply in a preset run. Every other option is ignored.
    PresetRunSpec spec;
    spec.lane = s.pattern.lane;
    spec.pair = s.pair_out;
    spec.cm_dc_v = s.pair.cm_dc_v;
    spec.seed = s.seed;
    const PresetSet set = preset_set_from_name(s.preset_set);
    // The usb set has 3 presets (P0..P2), and every other set has 11 (P0..P10).
    const int count = set == PresetSet::usb ? 3 : 11;
    for (int preset = 0; preset < count; ++preset) {
        NrzConfig c = preset_config(set, preset, spec);
        // Each preset config supplies its own default interval, which is rounded to float when swf
        // is requested.
        c.sample_interval_s = sample_interval(s, c.sample_interval_s);
        const Capture cap = generate_nrz(c);
        // With csv and preset 3, the differential file is BASE_P3_d_.csv.
        const std::string base = "_P" + std::to_string(preset);
        if (s.diff_out) write_wave(s, base + "_d_", cap.diff, cap.sample_interval_s);
        if (s.pair_out) {
            write_wave(s, base + "_p_", cap.pos, cap.sample_interval_s);
            write_wave(s, base + "_n_", cap.neg, cap.sample_interval_s);
        }
        write_truth(s.out + base + "_truth.txt", cap.truth);
    }
    return 0;
}

// Arguments are parsed in order, and a later option overwrites an earlier one. run then checks the
// combinations, dispatches to the preset run or to one generator, and writes every requested file.
// Errors are thrown as exceptions, which main turns into exit code 2.
int run(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // --help returns at once without generating anything, but options before it have already
        // been applied and may have thrown.
        if (a == "--help" || a == "-h") {
            print_help();
            return 0;
        }
        const Option* found = nullptr;
        // Matching is exact, with no abbreviations and no --name=value form.
        for (const auto& o : options())
            if (a == o.name) found = &o;
        if (!found) throw Error("unknown option " + std::string(a) + " (see --help)");
        std::string_view value;
        if (found->arg) {
            // The value is the next argument taken verbatim, even if it starts with "--".
            if (i + 1 >= argc) throw Error(std::string(a) + " needs a value");
            value = argv[++i];
        }
        found->set(s, value, found->name);
    }
    // The combined P/N layout exists only in text formats.
    if (s.combined && !wants(s, "csv") && !wants(s, "tsv"))
        throw Error("--combined needs --format csv or tsv");
    // The legs are rendered when either --pair or --combined asks for them. apply_common fills in
    // the clock flag.
    Outputs outs{s.diff_out, s.pair_out || s.combined, false};
    if (!outs.differential && !outs.pair) throw Error("nothing to write: --no-diff without --pair");
    // A preset run ignores --mode and the crossing and interval files, and writes only its own
    // set.
    if (!s.preset_set.empty()) return write_preset_set(s);

    Capture cap;
    if (s.mode == "nrz") {
        if (s.nrz.bits == 0 && s.nrz.samples == 0) s.nrz.bits = 4096;
        // lfps takes no pattern, so only nrz and pwm receive it.
        s.nrz.pattern = s.pattern;
        apply_common(s, outs, s.nrz);
        cap = generate_nrz(s.nrz);
    } else if (s.mode == "lfps") {
        apply_common(s, outs, s.lfps);
        cap = generate_lfps(s.lfps);
    } else {
        s.pwm.pattern = s.pattern;
        apply_common(s, outs, s.pwm);
        cap = generate_pwm(s.pwm);
    }

    // This is the capture's own interval, the float-rounded value when swf is requested.
    const double dt = cap.sample_interval_s;
    if (outs.differential) write_wave(s, "", cap.diff, dt);
    // --combined alone renders the legs but writes them only to the _pn file. Separate leg files
    // need --pair.
    if (s.pair_out) {
        write_wave(s, "_p", cap.pos, dt);
        write_wave(s, "_n", cap.neg, dt);
    }
    if (s.combined)
        for (const auto& f : s.formats)
            if (f != "swf") write_text_pair(s.out + "_pn." + f, cap.pos, cap.neg, dt, separator(f));
    // Clock files are written only when the capture holds clock samples.
    if (!cap.clock.empty()) write_wave(s, "_clk", cap.clock, dt);
    if (!cap.clock_pos.empty()) {
        write_wave(s, "_clk_p", cap.clock_pos, dt);
        write_wave(s, "_clk_n", cap.clock_neg, dt);
    }
    // These are the truth's edge times, one per line.
    if (s.crossings) write_values(s.out + "_crossings.txt", cap.truth.edge_times_s);
    if (s.output_crossings) {
        // A crossing outside the capture has none to give.
        std::vector<double> inside;
        // The order is kept, and only NaN or infinite entries drop out.
        for (double t : cap.truth.edge_crossing_s)
            if (std::isfinite(t)) inside.push_back(t);
        write_values(s.out + "_output_crossings.txt", inside);
    }
    // N edge times give N - 1 interval lines.
    if (s.interval_list) write_values(s.out + "_intervals.txt", intervals(cap.truth.edge_times_s));
    // The truth file is always written, whichever other outputs were requested.
    write_truth(s.out + "_truth.txt", cap.truth);
    return 0;
}

}  // namespace

// Any std::exception is printed with the program's name as a prefix and gives exit code 2. A
// successful run and --help give 0.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane-siggen: %s\n", e.what());
        return 2;
    }
}
