// Writers of every waveform file kind the analysis library reads, built from
// the formats' field layouts, so that tests, fuzz seeds and benchmarks make
// their fixtures at run time. Each writer returns the file's bytes; the spec
// structs default to a well-formed file and expose every field a malformed
// case needs to change.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace filewriters {

using Bytes = std::vector<uint8_t>;

// ----------------------------------------------------------- byte helpers

template <class T>
void Put(Bytes& b, size_t offset, T value, bool big = false) {
    if (b.size() < offset + sizeof(T)) b.resize(offset + sizeof(T));
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) b[offset + i] = raw[big ? sizeof(T) - 1 - i : i];
}

template <class T>
void Append(Bytes& b, T value, bool big = false) {
    Put(b, b.size(), value, big);
}

// Resize and copy rather than a range insert, which GCC 12 misreads as an
// overflow when the vector starts empty.
inline void AppendText(Bytes& b, const std::string& s) {
    const size_t at = b.size();
    b.resize(at + s.size());
    std::memcpy(b.data() + at, s.data(), s.size());
}

inline bool WriteFile(const std::string& path, const Bytes& b) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = b.empty() || std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

inline bool WriteFile(const std::string& path, const std::string& s) {
    return WriteFile(path, Bytes(s.begin(), s.end()));
}

// ------------------------------------------------------------------ text

struct TextSpec {
    std::vector<std::string> header;  // lines before the samples
    char separator = ',';             // 0: value only, no time column
    bool crlf = false;
};

// "time<sep>value" lines in the C locale (shortest round-trip form).
inline std::string Text(std::span<const float> samples, double dt, const TextSpec& spec = {}) {
    std::string out;
    const char* eol = spec.crlf ? "\r\n" : "\n";
    for (const auto& h : spec.header) out += h + eol;
    char buf[64];
    for (size_t i = 0; i < samples.size(); ++i) {
        if (spec.separator != 0) {
            std::snprintf(buf, sizeof buf, "%.12g%c", double(i) * dt, spec.separator);
            out += buf;
        }
        std::snprintf(buf, sizeof buf, "%.9g", double(samples[i]));
        out += buf;
        out += eol;
    }
    return out;
}

// ------------------------------------------------------------------- swf

struct SwfSpec {
    uint32_t version = 0;
    std::optional<uint32_t> count;  // default: the samples given
};

inline Bytes Swf(std::span<const float> samples, float dt, const SwfSpec& spec = {}) {
    Bytes b;
    Append(b, spec.version);
    Append(b, spec.count.value_or(uint32_t(samples.size())));
    Append(b, dt);
    for (float v : samples) Append(b, v);
    return b;
}

// ------------------------------------------------------------------- BIN

struct BinWaveform {
    std::vector<float> samples;
    double dt = 1e-11;
    int32_t header_size = 140;  // waveform header, >= 40
    int32_t data_header_size = 12;
    int16_t buffer_type = 1;
    int16_t bytes_per_point = 4;
    std::optional<int32_t> points{};       // default: samples
    std::optional<int32_t> buffer_size{};  // default: 4 x samples
};

inline Bytes Bin(const std::vector<BinWaveform>& waves, std::optional<int32_t> count = {}) {
    Bytes b;
    AppendText(b, "AG10");
    Append(b, int32_t(0));  // file size, not read
    Append(b, count.value_or(int32_t(waves.size())));
    for (const auto& w : waves) {
        const size_t h = b.size();
        const int32_t points = w.points.value_or(int32_t(w.samples.size()));
        Put(b, h + 0, w.header_size);
        Put(b, h + 4, int32_t(2));  // waveform type
        Put(b, h + 8, int32_t(1));  // buffers
        Put(b, h + 12, points);
        Put(b, h + 24, double(0));  // x display range
        Put(b, h + 32, w.dt);
        b.resize(h + size_t(std::max(w.header_size, 40)));
        const size_t d = b.size();
        Put(b, d + 0, w.data_header_size);
        Put(b, d + 4, w.buffer_type);
        Put(b, d + 6, w.bytes_per_point);
        Put(b, d + 8, w.buffer_size.value_or(int32_t(4 * w.samples.size())));
        b.resize(d + size_t(std::max(w.data_header_size, 12)));
        for (float v : w.samples) Append(b, v);
    }
    return b;
}

// ------------------------------------------------------------------- TRC

struct TrcSpec {
    std::vector<int16_t> codes;
    bool words = true;  // COMM_TYPE 1 (16-bit codes), else 8-bit
    float gain = 1e-4f, offset = 0.0f, dt = 1e-11f;
    int prefix = -1;  // -1 none; n: "#n" and n digits
    std::string user_text;
    uint32_t trigger_bytes = 0, ris_bytes = 0;  // arrays before the samples
    int32_t descriptor = 346;
    uint16_t comm_type_override = 0xFFFF, comm_order = 1;
    std::optional<int32_t> data_length;
    int32_t segments = 0;  // SUBARRAY_COUNT of a sequence capture
};

inline Bytes Trc(const TrcSpec& s) {
    Bytes b;
    if (s.prefix >= 0) {
        b.push_back('#');
        b.push_back(uint8_t('0' + s.prefix));
        for (int i = 0; i < s.prefix; ++i) b.push_back('0');
    }
    const size_t d = b.size();
    const size_t code_size = s.words ? 2 : 1;
    AppendText(b, "WAVEDESC");
    AppendText(b, "LECROY_2_3");
    Put(b, d + 32, s.comm_type_override != 0xFFFF ? s.comm_type_override : uint16_t(s.words));
    Put(b, d + 34, s.comm_order);
    Put(b, d + 36, s.descriptor);
    Put(b, d + 40, int32_t(s.user_text.size()));
    Put(b, d + 48, int32_t(s.trigger_bytes));
    Put(b, d + 52, int32_t(s.ris_bytes));
    Put(b, d + 60, s.data_length.value_or(int32_t(s.codes.size() * code_size)));
    Put(b, d + 144, s.segments);
    Put(b, d + 156, s.gain);
    Put(b, d + 160, s.offset);
    Put(b, d + 176, s.dt);
    b.resize(d + size_t(std::max(s.descriptor, 0)));
    AppendText(b, s.user_text);
    // Trigger times and RIS offsets: doubles far from any sample value.
    for (uint32_t i = 0; i < s.trigger_bytes + s.ris_bytes; ++i) b.push_back(0x7F);
    for (int16_t c : s.codes) {
        if (s.words)
            Append(b, c);
        else
            b.push_back(uint8_t(int8_t(c)));
    }
    return b;
}

// ------------------------------------------------------------------- WFM

struct WfmLayout {
    size_t header, scale, offset, format, interval, start, end;
};
inline constexpr WfmLayout kWfmLayouts[3] = {
    {820, 166, 174, 238, 478, 804, 808},
    {822, 168, 176, 240, 480, 806, 810},
    {838, 168, 176, 240, 488, 822, 826},
};

// Sample formats: 0 i16, 1 i32, 2 u32, 4 f32, 5 f64, 6 u8, 7 i8.
inline int WfmFormatSize(int32_t format) {
    constexpr int sizes[8] = {2, 4, 4, 8, 4, 8, 1, 1};
    return format >= 0 && format < 8 ? sizes[format] : 4;
}

struct WfmSpec {
    int version = 3;
    bool big = false;
    int32_t format = 4;
    std::vector<double> raw;  // stored values (NaN allowed for 4 and 5)
    double scale = 1.0, offset = 0.0, dt = 1e-11;
    uint32_t curve_offset = 900;  // at or past the header
    uint32_t start = 16;          // pre-charge bytes before the first sample
    std::optional<int8_t> bytes_per_point;
    std::optional<uint32_t> end;
    int32_t data_type = 2;  // waveform header's data type: 2 vector, 6 digital
};

inline Bytes Wfm(const WfmSpec& s) {
    const WfmLayout& at = kWfmLayouts[s.version - 1];
    const int size = WfmFormatSize(s.format);
    const int8_t bpp = s.bytes_per_point.value_or(int8_t(size));
    Bytes b(at.header, 0);
    Put(b, 0, uint16_t(s.big ? 0xF0F0 : 0x0F0F));  // the order mark, not a swapped 0x0F0F
    const std::string version = ":WFM#00" + std::to_string(s.version);
    std::memcpy(b.data() + 2, version.data(), 8);
    b[15] = uint8_t(bpp);
    Put(b, 16, s.curve_offset, s.big);
    Put(b, at.scale, s.scale, s.big);
    Put(b, at.offset, s.offset, s.big);
    Put(b, at.format, s.format, s.big);
    Put(b, 122, s.data_type, s.big);
    Put(b, at.interval, s.dt, s.big);
    Put(b, at.start, s.start, s.big);
    Put(b, at.end, s.end.value_or(s.start + uint32_t(s.raw.size()) * uint32_t(size)), s.big);
    b.resize(size_t(s.curve_offset) + s.start, 0);
    for (double v : s.raw) {
        switch (s.format) {
            case 0: Append(b, int16_t(v), s.big); break;
            case 1: Append(b, int32_t(v), s.big); break;
            case 2: Append(b, uint32_t(v), s.big); break;
            case 4: Append(b, float(v), s.big); break;
            case 5: Append(b, v, s.big); break;
            case 6: Append(b, uint8_t(v)); break;
            case 7: Append(b, int8_t(v)); break;
            default: Append(b, uint64_t(v), s.big); break;
        }
    }
    return b;
}

// ----------------------------------------------------------------- SPICE

struct SpiceSpec {
    bool big = false;
    bool doubles = false;      // version "00002001" (8-byte values), else "9601    "
    std::vector<double> time;  // non-uniform steps allowed
    std::vector<std::vector<double>> signals;
    std::vector<double> sweep_values;  // written before the data, sweep flag set
    int sweeps = 1;                    // copies of the table, each with its end marker
    size_t values_per_block = 1000;
    size_t header_blocks = 1;      // the header text split over this many blocks
    std::optional<int> variables;  // default: 1 + signals
};

namespace detail {
inline void SpiceBlock(Bytes& b, bool big, int32_t values, int32_t text_bytes,
                       const Bytes& payload) {
    Append(b, int32_t(4), big);
    Append(b, values, big);
    Append(b, int32_t(4), big);
    Append(b, text_bytes, big);
    b.insert(b.end(), payload.begin(), payload.end());
    Append(b, int32_t(payload.size()), big);
}

inline std::string Field(long v, size_t width) {
    std::string s = std::to_string(v);
    return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}
}  // namespace detail

inline std::string SpiceHeaderText(const SpiceSpec& s) {
    const int variables = s.variables.value_or(int(s.signals.size()) + 1);
    // First count split over characters 12..15 (high digits) and 0..3.
    const std::string first = detail::Field(variables, 8);
    std::string h = first.substr(4, 4);                  // 0..3
    h += detail::Field(0, 4);                            // 4..7 second count
    h += detail::Field(long(s.sweep_values.size()), 4);  // 8..11
    h += first.substr(0, 4);                             // 12..15
    h += s.doubles ? "00002001" : "9601    ";            // 16..23
    h.resize(184, ' ');
    h += detail::Field(s.sweep_values.empty() ? 0 : 1, 80);  // 184..263
    h += " TIME v(p) v(n)";
    h.resize(((h.size() + 7) / 8) * 8 + 8, ' ');
    h += "$&%#    ";
    return h;
}

inline Bytes Spice(const SpiceSpec& s) {
    Bytes b;
    const std::string text = SpiceHeaderText(s);
    const size_t piece = (text.size() + s.header_blocks - 1) / s.header_blocks;
    for (size_t at = 0; at < text.size(); at += piece) {
        const std::string part = text.substr(at, piece);
        detail::SpiceBlock(b, s.big, 1, int32_t(part.size()), Bytes(part.begin(), part.end()));
    }
    std::vector<double> values;
    for (int sweep = 0; sweep < s.sweeps; ++sweep) {
        values.insert(values.end(), s.sweep_values.begin(), s.sweep_values.end());
        for (size_t k = 0; k < s.time.size(); ++k) {
            values.push_back(s.time[k]);
            for (const auto& sig : s.signals) values.push_back(sig[k]);
        }
        values.push_back(1e30);
    }
    const size_t size = s.doubles ? 8 : 4;
    for (size_t at = 0; at < values.size(); at += s.values_per_block) {
        const size_t n = std::min(s.values_per_block, values.size() - at);
        Bytes payload;
        for (size_t i = 0; i < n; ++i) {
            if (s.doubles)
                Append(payload, values[at + i], s.big);
            else
                Append(payload, float(values[at + i]), s.big);
        }
        detail::SpiceBlock(b, s.big, int32_t(n), int32_t(n * size), payload);
    }
    return b;
}

// ------------------------------------------------------- known waveform

// A band-limited test signal with exact float values in +-0.5 V.
inline std::vector<float> KnownWaveform(size_t n, double phase = 0.0) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = float(0.4 * std::sin(0.05 * double(i) + phase) + 0.05 * std::cos(0.31 * double(i)));
    return v;
}

}  // namespace filewriters
