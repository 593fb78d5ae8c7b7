// Touchstone version 1 four-port reader and the library's one S-parameter
// record. The file is a stream of whitespace-separated numbers with '!'
// comments; a record is a frequency and 16 pairs in row-major order, split
// over any number of lines, its frequency first on its line.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "readers/readers_io.h"
#include "sparam/sparam.h"
#include "velk/sparam.h"

namespace velk::sparam {
namespace {

struct Tables {
    std::vector<Matrix> matrices;
    std::vector<double> frequencies{0.0};  // [0] is 0 Hz
    std::string path;
};

Tables& Held() {
    static Tables t;
    return t;
}

}  // namespace

VelkSparamData& Record() {
    static VelkSparamData record = [] {
        VelkSparamData r{};
        r.pdSfreq = Held().frequencies.data();
        return r;
    }();
    return record;
}

const char* ChannelPath(const VelkSparamData* sp) {
    return sp == &Record() && !Held().path.empty() ? Held().path.c_str() : nullptr;
}

namespace {

constexpr uint64_t kChunk = uint64_t{1} << 20;

}  // namespace

uint64_t ReadBufferBytes(uint64_t file_bytes) { return std::min(kChunk, file_bytes); }

namespace {

enum class Format { ri, ma, db };

// One whitespace-separated token of the file, with where it stands.
struct Token {
    std::string text;
    uint64_t line = 0;
    bool first = false;     // the first token of its line
    bool too_long = false;  // cut at kMaxToken bytes
};

// Tokens of the file read in chunks; '!' to the end of the line is skipped.
// A token longer than kMaxToken keeps its first kMaxToken bytes and is
// marked: no number anyone writes is that long.
class Scanner {
  public:
    // A small file's buffer is its own size: nothing else is cleared.
    explicit Scanner(const io::InputFile& file)
        : file_(file), buffer_(ReadBufferBytes(file.size())) {}

    // False at the end of the file or on a read error (see failed()).
    bool next(Token& t) {
        t.text.clear();
        t.too_long = false;
        bool comment = false;
        for (;;) {
            if (pos_ == end_ && !refill()) break;
            const char c = buffer_[pos_];
            if (c == '\n') {
                if (!t.text.empty()) break;
                ++line_;
                line_has_token_ = false;
                comment = false;
            } else if (comment) {
                // skipped, whatever its bytes
            } else if (c == '!') {
                if (!t.text.empty()) break;
                comment = true;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
                if (!t.text.empty()) break;
            } else {
                if (t.text.empty()) {
                    t.line = line_;
                    t.first = !line_has_token_;
                    line_has_token_ = true;
                }
                if (t.text.size() < kMaxToken)
                    t.text.push_back(c);
                else
                    t.too_long = true;
            }
            ++pos_;
        }
        return !t.text.empty();
    }
    bool failed() const { return failed_; }
    uint64_t line() const { return line_; }

  private:
    static constexpr size_t kMaxToken = 64;

    bool refill() {
        const uint64_t want = std::min<uint64_t>(buffer_.size(), file_.size() - offset_);
        if (want == 0) return false;
        if (!file_.read_at(offset_, buffer_.data(), want)) {
            failed_ = true;
            return false;
        }
        offset_ += want;
        pos_ = 0;
        end_ = want;
        return true;
    }

    const io::InputFile& file_;
    std::vector<char> buffer_;
    uint64_t offset_ = 0;
    size_t pos_ = 0, end_ = 0;
    uint64_t line_ = 1;
    bool line_has_token_ = false;
    bool failed_ = false;
};

// The token as a number in the C locale (a leading '+' accepted), or false.
// Magnitudes beyond the double range come out infinite, below it as 0.
bool ParseDouble(const std::string& s, double& v) {
    const char* p = s.data();
    const char* end = p + s.size();
    if (p < end && *p == '+') {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) return false;
    }
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ptr != end) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // strtod gives the rounded extreme: HUGE_VAL or a tiny value / 0.
        v = std::strtod(std::string(p, end).c_str(), nullptr);
        return true;
    }
    return r.ec == std::errc();
}

std::string Upper(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// A token as the message shows it: printable bytes, at most 24.
std::string Shown(const std::string& s) {
    std::string out;
    for (char c : s.substr(0, 24)) out.push_back(c >= 0x20 && c <= 0x7E ? c : '?');
    if (s.size() > 24) out += "...";
    return out;
}

class Parser {
  public:
    explicit Parser(const io::InputFile& file) : scan_(file) {}

    VelkStatus run(Tables& out) {
        Token t;
        bool header = true, options_seen = false;
        int position = 0;  // numbers of the current record read so far
        double values[33];
        uint64_t record_line = 0;
        double previous = -1.0;
        bool have_token = scan_.next(t);
        while (have_token) {
            const bool hash = t.first && t.text[0] == '#';
            if (header && hash) {
                VelkStatus st = Velk_SUCCESS;
                if (!options_seen)
                    st = options(t, have_token);
                else
                    skip_line(t, have_token);
                if (st != Velk_SUCCESS) return st;
                options_seen = true;
                continue;
            }
            if (header && t.first && t.text[0] == '[')
                return refuse(Velk_ERR_FILE_READ, t.line,
                              "keyword line '%s' (Touchstone 2) not supported",
                              Shown(t.text).c_str());
            header = false;
            if (hash) return refuse(Velk_ERR_FILE_READ, t.line, "option line after the data");
            if (position == 0 && !t.first)
                return refuse(Velk_ERR_FILE_READ, t.line,
                              "wrong count of numbers: a record does not start its line");
            double v;
            if (t.too_long || !ParseDouble(t.text, v))
                return refuse(Velk_ERR_FILE_READ, t.line, "'%s' is not a number",
                              Shown(t.text).c_str());
            if (position == 0) {
                v *= multiplier_;
                if (!std::isfinite(v) || v < 0.0)
                    return refuse(Velk_ERR_FILE_READ, t.line, "frequency %s is %s",
                                  Shown(t.text).c_str(),
                                  std::isfinite(v) ? "negative" : "not finite");
                // The embedding takes the top frequency in single precision.
                if (v != 0.0 && !(v >= double(FLT_MIN) && v <= double(FLT_MAX)))
                    return refuse(Velk_ERR_FILE_READ, t.line,
                                  "frequency %s is beyond the single-precision range",
                                  Shown(t.text).c_str());
                if (v <= previous)
                    return refuse(Velk_ERR_FILE_READ, t.line,
                                  "frequency %s is not above the one before",
                                  Shown(t.text).c_str());
                previous = v;
                record_line = t.line;
            } else if (!std::isfinite(v)) {
                return refuse(Velk_ERR_FILE_READ, t.line, "value %s is not finite",
                              Shown(t.text).c_str());
            }
            values[position++] = v;
            if (position == 33) {
                if (out.matrices.size() >= kMaxFrequencies)
                    return refuse(Velk_ERR_FILE_READ, t.line, "more than %u frequencies",
                                  unsigned{kMaxFrequencies});
                if (!store(values, out))
                    return refuse(Velk_ERR_FILE_READ, record_line,
                                  "a value of this record is beyond the single-precision range");
                position = 0;
            }
            have_token = scan_.next(t);
        }
        if (scan_.failed())
            return refuse(Velk_ERR_FILE_READ, scan_.line(), "read error (%s)",
                          std::strerror(errno));
        if (position != 0)
            return refuse(Velk_ERR_FILE_EOF, record_line,
                          "file ends inside this record (%d of 33 numbers)", position);
        if (out.matrices.empty())
            return refuse(Velk_ERR_FILE_EOF, scan_.line(), "no frequency in the file");
        return Velk_SUCCESS;
    }

  private:
    // "line <n>: <reason>" as the cause, after the path the context holds,
    // as every reader gives it. Reasons hold strings and integers only, so
    // the locale does not matter.
    template <class... Args>
    VelkStatus refuse(VelkStatus code, uint64_t line, const char* reason, Args... args) {
        std::string text = "line " + std::to_string(line) + ": ";
        if constexpr (sizeof...(Args) == 0) {
            text += reason;
        } else {
            char buffer[160];
            std::snprintf(buffer, sizeof buffer, reason, args...);
            text += buffer;
        }
        SetStatusCause(code, "%s", text.c_str());
        return code;
    }

    void skip_line(Token& t, bool& have_token) {
        do have_token = scan_.next(t);
        while (have_token && !t.first);
    }

    // The option line: '#', then unit, parameter, format and "R <number>" in
    // any order and case; missing ones keep GHz, S, MA, R 50.
    VelkStatus options(Token& t, bool& have_token) {
        const uint64_t line = t.line;
        std::string word = t.text.substr(1);
        bool more = true;
        if (word.empty()) {
            have_token = scan_.next(t);
            more = have_token && !t.first;
            word = more ? t.text : "";
        }
        while (more) {
            const std::string u = Upper(word);
            if (u == "HZ" || u == "KHZ" || u == "MHZ" || u == "GHZ") {
                multiplier_ = u == "HZ" ? 1.0 : u == "KHZ" ? 1e3 : u == "MHZ" ? 1e6 : 1e9;
            } else if (u == "S") {
            } else if (u == "Y" || u == "Z" || u == "G" || u == "H") {
                return refuse(Velk_ERR_FILE_READ, line,
                              "parameter %s not supported (S-parameters only)", u.c_str());
            } else if (u == "DB" || u == "MA" || u == "RI") {
                format_ = u == "DB" ? Format::db : u == "MA" ? Format::ma : Format::ri;
            } else if (u == "R") {
                have_token = scan_.next(t);
                double r = 0.0;
                if (!have_token || t.first)
                    return refuse(Velk_ERR_FILE_READ, line, "R without a resistance");
                if (!ParseDouble(t.text, r))
                    return refuse(Velk_ERR_FILE_READ, line, "resistance '%s' is not a number",
                                  Shown(t.text).c_str());
                // Another reference would need the matrices renormalised.
                if (r != 50.0)
                    return refuse(Velk_ERR_FILE_READ, line,
                                  "reference resistance %s not supported (50 ohm only)",
                                  Shown(t.text).c_str());
            } else {
                return refuse(Velk_ERR_FILE_READ, line, "unknown option '%s'", Shown(word).c_str());
            }
            have_token = scan_.next(t);
            more = have_token && !t.first;
            if (more) word = t.text;
        }
        return Velk_SUCCESS;
    }

    // False when a converted value does not fit a float.
    bool store(const double* v, Tables& out) {
        constexpr double kDegree = 0.017453292519943295;
        Matrix m;
        for (int e = 0; e < 16; ++e) {
            const double a = v[1 + 2 * e], b = v[2 + 2 * e];
            double re = a, im = b;
            if (format_ != Format::ri) {
                const double magnitude = format_ == Format::db ? std::pow(10.0, a / 20.0) : a;
                re = magnitude * std::cos(b * kDegree);
                im = magnitude * std::sin(b * kDegree);
            }
            m.s[e] = qmx_complex32{static_cast<float>(re), static_cast<float>(im)};
            if (!std::isfinite(m.s[e].re) || !std::isfinite(m.s[e].im)) return false;
        }
        out.matrices.push_back(m);
        out.frequencies.push_back(v[0]);
        return true;
    }

    Scanner scan_;
    double multiplier_ = 1e9;
    Format format_ = Format::ma;
};

}  // namespace

VelkStatus ReadS4P(const char* path, VelkSparamData** sparam) {
    SetStatusContext(path);
    if (sparam == nullptr) return Velk_ERR_PARAM_INVALID;
    io::InputFile file;
    if (!file.open(path)) return Velk_ERR_FILE_READ;
    Tables fresh;
    VelkStatus st;
    try {
        st = Parser(file).run(fresh);
        if (st == Velk_SUCCESS) fresh.path = path;
    } catch (const std::bad_alloc&) {
        SetStatusCause(Velk_ERR_MEMORY, "no memory for the tables");
        return Velk_ERR_MEMORY;
    }
    if (st != Velk_SUCCESS) return st;
    // Committed only now: a failed read leaves the record as it was.
    Tables& held = Held();
    std::swap(held, fresh);
    VelkSparamData& r = Record();
    r.ulSArrayLength = static_cast<uint32_t>(held.matrices.size());
    r.pspSArray = reinterpret_cast<VelkSMatrix*>(held.matrices.data());
    r.pdSfreq = held.frequencies.data();
    *sparam = &r;
    return Velk_SUCCESS;
}

}  // namespace velk::sparam

extern "C" VelkStatus Velk_Read_S4P_File(const char* path, VelkSparamData** sparam) {
    const velk::ExportCall export_call;
    return velk::sparam::ReadS4P(path, sparam);
}
