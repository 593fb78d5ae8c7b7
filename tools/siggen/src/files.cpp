/*
 * Writes captures and their metadata to disk: binary .swf waveforms, delimited text columns,
 * one-value-per-line lists and key-value truth files. Each writer opens through open_for_writing,
 * which throws on failure, and ends with finish, which closes the stream and throws if any write
 * failed. The text writers fill a TextWriter inside an inner scope, so its destructor flushes the
 * buffer before finish closes the stream. Numbers are formatted with std::to_chars, so the output
 * does not depend on the locale.
 */
#include "siggen/siggen.hpp"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace siggen {
namespace {

// This lets unique_ptr close the stream on every exit path, including when an exception leaves a
// writer early.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_for_writing(const std::string& path, const char* mode) {
    File f(std::fopen(path.c_str(), mode));
    // The error text is built from errno right after fopen fails, so it names the reason the open
    // failed.
    if (!f) throw Error("cannot create " + path + ": " + std::strerror(errno));
    return f;
}

// finish takes the File by value, so the caller cannot use it afterwards. The error flag is read
// before closing because fclose's result alone would miss an earlier failed fwrite.
void finish(File f, const std::string& path) {
    const bool bad = std::ferror(f.get()) != 0;
    // release hands the pointer to fclose, so the unique_ptr does not close the stream a second
    // time.
    if (std::fclose(f.release()) != 0 || bad)
        throw Error("cannot write " + path + ": " + std::strerror(errno));
}

// Bytes are stored least significant first, whatever the host order, so 0x01020304 is stored as 04
// 03 02 01.
void put_u32(std::uint32_t v, unsigned char* p) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Buffered text output; numbers via to_chars, so no locale can change them.
class TextWriter {
  public:
    // The writer borrows the stream. The caller keeps the File and must destroy the writer before
    // closing it.
    explicit TextWriter(std::FILE* f) : f_(f) {}
    // The destructor flushes. A failing fwrite here throws nothing, but it sets the stream's error
    // flag, which finish then reports.
    ~TextWriter() { flush(); }
    void text(std::string_view s) {
        reserve(s.size());
        std::memcpy(buf_ + used_, s.data(), s.size());
        used_ += s.size();
    }
    void ch(char c) {
        reserve(1);
        buf_[used_++] = c;
    }
    template <class T>
    void number(T v) {
        // Reserving 64 bytes first leaves to_chars room to write at the fill point. The end
        // pointer it returns becomes the new fill level.
        reserve(64);
        used_ =
            static_cast<std::size_t>(std::to_chars(buf_ + used_, buf_ + sizeof buf_, v).ptr - buf_);
    }
    // Times: 12 significant digits are plenty for a sample clock.
    void time(double t) {
        // This uses general format with 12 significant digits, so trailing zeros are dropped. For
        // example, 3 * 1e-10 prints as 3e-10.
        reserve(64);
        used_ = static_cast<std::size_t>(
            std::to_chars(buf_ + used_, buf_ + sizeof buf_, t, std::chars_format::general, 12).ptr -
            buf_);
    }
    void flush() {
        if (used_) std::fwrite(buf_, 1, used_, f_);
        used_ = 0;
    }

  private:
    void reserve(std::size_t n) {
        // This flushes the whole buffer whenever the next piece would not fit in what is left.
        if (used_ + n > sizeof buf_) flush();
    }
    std::FILE* f_;
    std::size_t used_ = 0;
    // The buffer is 1 << 16 = 65536 bytes, so most files need only a few fwrite calls.
    char buf_[1 << 16];
};

}  // namespace

// Returns the shortest text that reads back as the same double, independent of the locale.
std::string format_number(double v) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The header is three little-endian 32-bit words: 0, the sample count, and the interval's bits as
// a float. Each sample follows as a little-endian float.
void write_swf(const std::string& path, std::span<const float> samples, double sample_interval_s) {
    // The count must fit the 32-bit header field that it is written into.
    if (samples.size() > 0xFFFFFFFFu) throw Error(path + ": too many samples for a .swf file");
    File f = open_for_writing(path, "wb");
    unsigned char header[12];
    put_u32(0, header);
    put_u32(static_cast<std::uint32_t>(samples.size()), header + 4);
    // The interval is narrowed to float. main generates on that float value when swf is requested,
    // so the header matches the data.
    put_u32(std::bit_cast<std::uint32_t>(static_cast<float>(sample_interval_s)), header + 8);
    std::fwrite(header, 1, sizeof header, f.get());
    // On little-endian hosts the float array already has the file's byte order and is written in
    // one call. Otherwise each float is reordered through put_u32.
    if constexpr (std::endian::native == std::endian::little) {
        if (!samples.empty()) std::fwrite(samples.data(), sizeof(float), samples.size(), f.get());
    } else {
        for (float v : samples) {
            unsigned char b[4];
            put_u32(std::bit_cast<std::uint32_t>(v), b);
            std::fwrite(b, 1, 4, f.get());
        }
    }
    finish(std::move(f), path);
}

namespace {

// "time<sep>column..." lines after one title line without digits.
void write_columns(const std::string& path, std::span<const std::span<const float>> columns,
                   std::span<const std::string_view> titles, double sample_interval_s, char sep) {
    // Every column must match the length of the first one. columns[0] is read directly, so at
    // least one column is required.
    for (const auto& c : columns)
        if (c.size() != columns[0].size()) throw Error(path + ": the columns differ in length");
    File f = open_for_writing(path, "w");
    {
        // The scope ends before finish, so the writer's destructor flushes first.
        TextWriter w(f.get());
        w.text("Time (s)");
        for (auto t : titles) {
            w.ch(sep);
            w.text(t);
        }
        w.ch('\n');
        for (std::size_t i = 0; i < columns[0].size(); ++i) {
            // Row i's time is computed as i * interval rather than by accumulating, so rounding
            // does not build up over long captures.
            w.time(static_cast<double>(i) * sample_interval_s);
            for (const auto& c : columns) {
                w.ch(sep);
                // A float argument picks the float overload of to_chars, which prints the shortest
                // text that reads back as the same float.
                w.number(c[i]);
            }
            w.ch('\n');
        }
    }
    finish(std::move(f), path);
}

}  // namespace

void write_text(const std::string& path, std::span<const float> samples, double sample_interval_s,
                char sep) {
    // This is a single data column, so each line reads "time<sep>voltage".
    const std::span<const float> cols[] = {samples};
    const std::string_view titles[] = {"Voltage (V)"};
    write_columns(path, cols, titles, sample_interval_s, sep);
}

void write_text_pair(const std::string& path, std::span<const float> pos,
                     std::span<const float> neg, double sample_interval_s, char sep) {
    const std::span<const float> cols[] = {pos, neg};
    // The P column comes before N, in the same order the spans are passed.
    const std::string_view titles[] = {"P (V)", "N (V)"};
    write_columns(path, cols, titles, sample_interval_s, sep);
}

// Writes one shortest round-trip double per line, with no title line.
void write_values(const std::string& path, std::span<const double> values) {
    File f = open_for_writing(path, "w");
    {
        TextWriter w(f.get());
        for (double v : values) {
            w.number(v);
            w.ch('\n');
        }
    }
    finish(std::move(f), path);
}

// Computes the differences between consecutive times, so {1, 3, 7} gives {2, 4}. Fewer than two
// times gives an empty list.
std::vector<double> intervals(std::span<const double> times) {
    std::vector<double> out;
    if (times.size() < 2) return out;
    out.reserve(times.size() - 1);
    for (std::size_t i = 1; i < times.size(); ++i) out.push_back(times[i] - times[i - 1]);
    return out;
}

// Writes one "key value" line per field, in a fixed order. Optional groups appear only when their
// condition holds.
void write_truth(const std::string& path, const Truth& t) {
    File f = open_for_writing(path, "w");
    {
        TextWriter w(f.get());
        // This is a generic lambda, so integers and doubles each go through the matching to_chars
        // overload. A temporary std::string key lives until the call ends.
        const auto kv = [&](std::string_view key, auto v) {
            w.text(key);
            w.ch(' ');
            w.number(v);
            w.ch('\n');
        };
        const auto ks = [&](std::string_view key, std::string_view v) {
            w.text(key);
            w.ch(' ');
            w.text(v);
            w.ch('\n');
        };
        ks("kind", t.kind);
        if (!t.pattern.empty()) ks("pattern", t.pattern);
        kv("ui_s", t.ui_s);
        kv("sample_interval_s", t.sample_interval_s);
        kv("samples", t.samples);
        kv("bits", t.bits);
        kv("seed", t.seed);
        // Every shape other than linear is written as "smooth".
        ks("edge_shape", t.edge.shape == EdgeShape::linear ? "linear" : "smooth");
        kv("rise_2080_s", t.edge.rise_2080_s);
        kv("rj_rms_s", t.jitter.rj_rms_s);
        kv("pj_amp_s", t.jitter.pj_amp_s);
        kv("pj_freq_hz", t.jitter.pj_freq_hz);
        kv("dcd_s", t.jitter.dcd_s);
        kv("dj_dd_s", t.jitter.dj_dd_s);
        kv("freq_offset_ppm", t.jitter.freq_offset_ppm);
        // Every shape that is neither none nor triangular is written as "sinusoidal".
        ks("ssc_shape", t.jitter.ssc_shape == SscShape::none         ? "none"
                        : t.jitter.ssc_shape == SscShape::triangular ? "triangular"
                                                                     : "sinusoidal");
        kv("ssc_ppm", t.jitter.ssc_ppm);
        kv("ssc_freq_hz", t.jitter.ssc_freq_hz);
        kv("eq_c_pre", t.eq.c_pre);
        kv("eq_c_main", t.eq.c_main());
        kv("eq_c_post", t.eq.c_post);
        kv("preshoot_db", t.eq.preshoot_db());
        kv("deemphasis_db", t.eq.deemphasis_db());
        if (t.pulse.enabled()) {
            kv("pulse_main_v", t.pulse.main_v);
            // Keys are numbered from 1, so post_v[0] is written as pulse_post1_v.
            for (std::size_t i = 0; i < t.pulse.post_v.size(); ++i)
                kv("pulse_post" + std::to_string(i + 1) + "_v", t.pulse.post_v[i]);
            for (std::size_t i = 0; i < t.pulse.pre_v.size(); ++i)
                kv("pulse_pre" + std::to_string(i + 1) + "_v", t.pulse.pre_v[i]);
        }
        kv("swing_v", t.swing_v);
        kv("offset_v", t.offset_v);
        kv("channel_pole1_hz", t.channel_pole1_hz);
        kv("channel_pole2_hz", t.channel_pole2_hz);
        kv("noise_rms_v", t.noise_rms_v);
        kv("level_noise_rms_v", t.level_noise_rms_v);
        kv("cm_dc_v", t.pair.cm_dc_v);
        kv("cm_ac_v", t.pair.cm_ac_v);
        kv("cm_ac_freq_hz", t.pair.cm_ac_freq_hz);
        kv("skew_s", t.pair.skew_s);
        kv("level_high_v", t.level_high_v);
        kv("level_low_v", t.level_low_v);
        kv("peak_high_v", t.peak_high_v);
        kv("peak_low_v", t.peak_low_v);
        kv("eye_height_v", t.eye_height_v);
        kv("eye_width_s", t.eye_width_s);
        kv("tie_rms_s", t.tie_rms_s);
        kv("tie_pp_s", t.tie_pp_s);
        kv("edges", t.edge_times_s.size());
        // first_edge_s is written only when at least one edge exists, because front() needs a
        // non-empty list.
        if (!t.edge_times_s.empty()) kv("first_edge_s", t.edge_times_s.front());
        kv("clock_edges", t.clock_edge_times_s.size());
        if (!t.clock_edge_times_s.empty()) {
            kv("clock_ui_per_edge", t.clock.ui_per_edge);
            kv("clock_rj_rms_s", t.clock.rj_rms_s);
            kv("clock_delay_s", t.clock.delay_s);
        }
        // A negative preset or lane means it was not set, and no line is written.
        if (t.preset >= 0) kv("preset", t.preset);
        if (t.lane >= 0) kv("lane", t.lane);
        // The burst fields appear for every kind except "nrz". Keys are numbered from 0, as in
        // burst0_start_s.
        if (t.kind != "nrz") {
            kv("duty", t.duty);
            kv("ratio", t.ratio);
            kv("bursts", t.bursts.size());
            for (std::size_t i = 0; i < t.bursts.size(); ++i) {
                const std::string p = "burst" + std::to_string(i) + "_";
                kv(p + "start_s", t.bursts[i].start_s);
                kv(p + "prepare_end_s", t.bursts[i].prepare_end_s);
                kv(p + "end_s", t.bursts[i].end_s);
                kv(p + "transitions", t.bursts[i].transitions);
            }
        }
    }
    finish(std::move(f), path);
}

}  // namespace siggen
