// Text waveform files (one or two numbers a line), the simple waveform file
// (.swf: u32 version 0, u32 count, f32 interval, f32 samples, little-endian)
// and the waveform writer.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "readers/readers_io.h"

namespace {

using velk::io::InputFile;
using velk::io::Record;

// ------------------------------------------------------------------ text

// Physical lines of a file read in large chunks; a line longer than the
// chunk comes out in chunk-sized pieces.
class LineReader {
  public:
    explicit LineReader(const InputFile& file)
        : file_(file), buffer_(std::min<uint64_t>(kChunk, file.size() + 1)) {}

    // False at the end of the file or on a read error (see failed()).
    bool next(std::string_view& line) {
        for (;;) {
            const char* begin = buffer_.data() + begin_;
            const char* nl = static_cast<const char*>(std::memchr(begin, '\n', end_ - begin_));
            if (nl != nullptr) {
                line = {begin, static_cast<size_t>(nl - begin)};
                begin_ += line.size() + 1;
                return true;
            }
            const bool full = begin_ == 0 && end_ == buffer_.size();
            if (eof_ || full) {
                if (begin_ == end_) return false;
                line = {begin, end_ - begin_};
                begin_ = end_;
                return true;
            }
            refill();
        }
    }
    bool failed() const { return failed_; }

  private:
    static constexpr size_t kChunk = size_t{1} << 20;

    void refill() {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        const uint64_t want = std::min<uint64_t>(buffer_.size() - end_, file_.size() - offset_);
        if (want == 0 || !file_.read_at(offset_, buffer_.data() + end_, want)) {
            failed_ = want != 0;
            eof_ = true;
            return;
        }
        offset_ += want;
        end_ += want;
    }

    const InputFile& file_;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;
    uint64_t offset_ = 0;
    bool eof_ = false, failed_ = false;
};

bool StartsNumber(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Whether the decimal text [p, end) (sign, digits, point, exponent) has a
// magnitude below one; meant for texts far outside the double range.
bool BelowOne(const char* p, const char* end) {
    if (p < end && (*p == '+' || *p == '-')) ++p;
    int64_t leading = 0, zeros = 0;
    bool point = false, significant = false;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = true;
        } else if (*p != '0' || significant) {
            significant = true;
            if (!point) ++leading;
        } else if (point) {
            ++zeros;
        }
    }
    int64_t exponent = 0;
    if (p < end) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-')) ++p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), int64_t{1} << 40);
        if (negative) exponent = -exponent;
    }
    return exponent + (leading > 0 ? leading : -zeros) <= 0;
}

// What a number's text gave.
enum class Number { none, ok, out_of_range, not_finite };

// One number as the C library's "%f" reads it (leading blanks, optional
// sign), in the C locale whatever the process locale. "nan" is NaN. A
// magnitude below the float range becomes the nearest float (subnormal or
// signed zero); one above it is out of range, and an infinity not finite.
// `next` is set past any number read, refused or not.
Number ParseNumber(const char* p, const char* end, float& value, const char** next = nullptr) {
    while (p < end && IsBlank(*p)) ++p;
    if (p < end && *p == '+') {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) return Number::none;
    }
    auto r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Which side of the range: the double of the same text tells, and
        // rounds an underflow to the nearest float.
        double d = 0.0;
        r = std::from_chars(p, end, d, std::chars_format::general);
        if (r.ec == std::errc() && std::fabs(d) < double(FLT_MIN)) {
            value = static_cast<float>(d);
        } else if (r.ec == std::errc::result_out_of_range && BelowOne(p, r.ptr)) {
            value = p < end && *p == '-' ? -0.0f : 0.0f;
        } else {
            if (next != nullptr) *next = r.ptr;
            return Number::out_of_range;
        }
    } else if (r.ec != std::errc()) {
        return Number::none;
    }
    if (next != nullptr) *next = r.ptr;
    return std::isinf(value) ? Number::not_finite : Number::ok;
}

// A plain decimal number's digits as an integer and a power of ten, while
// the integer stays below 2^53.
struct Decimal {
    uint64_t m = 0;
    int64_t e = 0;
    bool negative = false, fits = true;
    // The value rounded once, as from_chars rounds it: the integer and the
    // power (within 10^-22..10^22) are exact doubles. False when they are not.
    bool Value(double& out) const {
        static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        if (!fits) return false;
        uint64_t mm = m;
        int64_t ee = e;
        while (mm != 0 && ee < 0 && mm % 10 == 0) {
            mm /= 10;
            ++ee;
        }
        if (ee < -22 || ee > 22) return false;
        const double v = ee < 0 ? double(mm) / kPow10[-ee] : double(mm) * kPow10[ee];
        out = negative ? -v : v;
        return true;
    }
};

// The end of a plain decimal number ([+-]digits[.digits][e[+-]digits]) that
// starts at p, or null for any other form (left to ParseNumber); its digits
// into d on the way.
const char* SkipDecimal(const char* p, const char* end, Decimal& d) {
    constexpr uint64_t kLimit = uint64_t{1} << 53;
    auto digits = [&](const char*& q, int64_t scale) {
        const char* start = q;
        for (; q < end && *q >= '0' && *q <= '9'; ++q) {
            if (d.m >= kLimit / 10) {
                d.fits = false;
                continue;
            }
            d.m = d.m * 10 + uint64_t(*q - '0');
            d.e += scale;
        }
        return q != start;
    };
    d.negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    bool any = digits(p, 0);
    if (p < end && *p == '.') {
        ++p;
        any = digits(p, -1) || any;
    }
    if (!any) return nullptr;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* e = p + 1;
        const bool down = e < end && *e == '-';
        if (e < end && (*e == '+' || *e == '-')) ++e;
        int64_t x = 0;
        const char* start = e;
        for (; e < end && *e >= '0' && *e <= '9'; ++e)
            x = std::min<int64_t>(x * 10 + (*e - '0'), 1000);
        if (e != start) {
            p = e;
            d.e += down ? -x : x;
        }
    }
    return p;
}

// What one line gave: its sample, and with two numbers the first (a time).
struct LineNumbers {
    int count = 0;  // 0 (none read), 1 or 2
    double time = 0.0;
};

// The sample of one line: the second number when there are two (comma
// separated when the line holds a comma), else the only one.
Number LineValue(std::string_view line, float& value, LineNumbers& got) {
    got.count = 0;
    const char* end = line.data() + line.size();
    const char* p = line.data();
    while (p < end && !StartsNumber(*p)) ++p;
    if (p == end) return Number::none;
    const bool comma = std::memchr(p, ',', end - p) != nullptr;
    // The first number is converted as a float only when no second number
    // follows; a time beyond the float range is never stored as a sample.
    float first;
    Decimal decimal;
    const char* q = SkipDecimal(p, end, decimal);
    const bool plain = q != nullptr;
    if (q == nullptr && ParseNumber(p, end, first, &q) == Number::none) q = nullptr;
    if (q == nullptr) return Number::none;
    const char* first_end = q;
    if (comma) {
        while (q < end && IsBlank(*q)) ++q;
        if (q < end && *q == ',')
            ++q;
        else
            q = end;
    }
    const Number second = ParseNumber(q, end, value);
    if (second != Number::none) {
        got.count = 2;
        if (!plain || !decimal.Value(got.time)) {
            const char* t = p + (*p == '+' && first_end - p > 1 && p[1] != '-' ? 1 : 0);
            const auto r = std::from_chars(t, first_end, got.time, std::chars_format::general);
            if (r.ec != std::errc() || r.ptr != first_end) got.time = NAN;
        }
        return second;
    }
    const Number only = ParseNumber(p, end, value);
    if (only != Number::none) got.count = 1;
    return only;
}

bool BlankLine(std::string_view line) { return std::all_of(line.begin(), line.end(), IsBlank); }

// The first column of the lines that hold two numbers, from the first such
// line on, against its step = (last - t0) / (count - 1). Line k should hold
// t0 + k x step within half a step, that is (t - t0) / (k + 1/2) <= step <=
// (t - t0) / (k - 1/2): the tightest of those bounds decide at the end,
// without keeping the times. That misses a line lost near the middle, where
// the step through the ends takes up half of it, so each line must also
// follow the one before by half a step to one and a half.
class TimeColumn {
  public:
    void add(double t, uint64_t line) {
        if (count_ == 0) first_ = t;
        const double k = double(count_++), span = t - first_;
        if (k > 0) {
            Tighten(low_, span, k + 0.5, t, line, true);
            Tighten(high_, span, k - 0.5, t, line, false);
            Tighten(longest_, t - last_, 1.0, t, line, true);
            Tighten(shortest_, t - last_, 1.0, t, line, false);
        }
        last_ = t;
    }
    // The step, or 0 without two timed lines.
    double step() const { return count_ > 1 ? (last_ - first_) / double(count_ - 1) : 0.0; }
    // Success, or a refusal naming a line whose time is off its place.
    VelkStatus check() const {
        if (count_ < 2) return Velk_SUCCESS;
        const double dt = step();
        const Bound* off = !(dt > 0.0) || !std::isfinite(dt) ? &shortest_
                           : shortest_.num < 0.5 * dt        ? &shortest_
                           : longest_.num > 1.5 * dt         ? &longest_
                           : dt * low_.den < low_.num        ? &low_
                           : dt * high_.den > high_.num      ? &high_
                                                             : nullptr;
        if (off == nullptr) return Velk_SUCCESS;
        return velk::io::Refuse(Velk_ERR_FILE_READ,
                                "line %llu: time %.9g is out of step with the time column "
                                "(step %.6g)",
                                static_cast<unsigned long long>(off->line), off->time, dt);
    }

  private:
    // The bound num / den (den > 0) kept as a fraction: lines compare by
    // multiplying, which costs less than a division per line.
    struct Bound {
        double num = 0.0, den = 0.0, time = 0.0;
        uint64_t line = 0;
    };
    static void Tighten(Bound& b, double num, double den, double t, uint64_t line, bool up) {
        const double a = num * b.den, c = b.num * den;
        if (b.line == 0 || (up ? a > c : a < c)) b = {num, den, t, line};
    }
    uint64_t count_ = 0;
    double first_ = 0.0, last_ = 0.0;
    Bound low_, high_, longest_, shortest_;
};

// The time column's step of each text file the last text export read, in
// the order read; 0 for a file without one.
struct TimeSteps {
    double step[2] = {0.0, 0.0};
    int files = 0;
};
TimeSteps& LastTimeSteps() {
    static TimeSteps steps;
    return steps;
}
// A text export's status; a failed read leaves no step behind.
VelkStatus KeepSteps(VelkStatus st) {
    if (VELK_STATUS_IS_ERROR(st)) LastTimeSteps() = {};
    return st;
}

VelkStatus ReadTextValues(const char* path, int32_t header_lines, uint32_t limit,
                          std::vector<float>& values, double& step) {
    using velk::io::Refuse;
    InputFile file;
    if (!file.open(path)) return Velk_ERR_FILE_READ;
    LineReader lines(file);
    std::string_view line;
    for (int32_t i = 0; i < header_lines; ++i)
        if (!lines.next(line))
            return lines.failed() ? Refuse(Velk_ERR_FILE_READ, "line %d: read error", i + 1)
                                  : Refuse(Velk_ERR_FILE_EOF,
                                           "file ends within its %d header lines", header_lines);
    float v;
    uint64_t number = header_lines > 0 ? uint64_t(header_lines) : 0;
    // Damage inside the data moves every later sample: a line without a
    // sample between two samples, a single number where the lines hold
    // two, or a time off its sample's place refuse the file. Titles before
    // the data and blank lines or a footer after it are passed over.
    uint64_t gap = 0;
    bool two_columns = false;
    TimeColumn times;
    LineNumbers numbers;
    while ((limit == 0 || values.size() < limit) && lines.next(line)) {
        ++number;
        const Number got = LineValue(line, v, numbers);
        if (got == Number::out_of_range || got == Number::not_finite)
            return Refuse(Velk_ERR_FILE_READ, "line %llu: value %s",
                          static_cast<unsigned long long>(number),
                          got == Number::not_finite ? "not finite" : "out of range");
        if (got != Number::ok) {
            if (gap == 0 && !values.empty() && !BlankLine(line)) gap = number;
            continue;
        }
        if (gap != 0)
            return Refuse(Velk_ERR_FILE_READ, "line %llu: no sample between two samples",
                          static_cast<unsigned long long>(gap));
        if (numbers.count == 2) {
            if (!std::isfinite(numbers.time))
                return Refuse(Velk_ERR_FILE_READ, "line %llu: time not finite",
                              static_cast<unsigned long long>(number));
            two_columns = true;
            times.add(numbers.time, number);
        } else if (two_columns) {
            return Refuse(Velk_ERR_FILE_READ, "line %llu: one number where the lines hold two",
                          static_cast<unsigned long long>(number));
        }
        values.push_back(v);
    }
    if (lines.failed())
        return Refuse(Velk_ERR_FILE_READ, "line %llu: read error",
                      static_cast<unsigned long long>(number + 1));
    if (values.empty()) return Refuse(Velk_ERR_FILE_EOF, "no values after the header lines");
    if (VelkStatus st = times.check()) return st;
    step = times.step();
    return Velk_SUCCESS;
}

velk::io::ReadOne TextReader(int32_t header_lines, double sample_interval) {
    return [=](const char* path, uint32_t limit, Record& out) {
        // Kept between reads (one caller at a time): fresh pages cost more
        // than the parsing when the same long captures are loaded again.
        static std::vector<float> values;
        constexpr size_t kKeptValues = size_t{64} << 20;
        values.clear();
        double step = 0.0;
        VelkStatus st = ReadTextValues(path, header_lines, limit, values, step);
        // The legs of a pair are subtracted sample by sample: their time
        // columns must agree, as a .swf pair's intervals must.
        TimeSteps& steps = LastTimeSteps();
        const double other = steps.files == 1 ? steps.step[0] : 0.0;
        if (st == Velk_SUCCESS && other > 0 && step > 0 && std::fabs(step / other - 1) > 0.01)
            st = velk::io::Refuse(Velk_ERR_SAMPLE_INTERVAL,
                                  "the time column steps %.6g, the other file's %.6g", step, other);
        if (st == Velk_SUCCESS) st = out.make(values.size(), sample_interval, false);
        if (st == Velk_SUCCESS && steps.files < 2) steps.step[steps.files++] = step;
        if (st == Velk_SUCCESS) std::copy(values.begin(), values.end(), out.w->pfData);
        if (values.capacity() > kKeptValues) std::vector<float>().swap(values);
        return st;
    };
}

// ------------------------------------------------------------------ .swf

constexpr uint64_t kSwfHeader = 12;

VelkStatus ReadSwf(const char* path, uint32_t limit, Record& out) {
    InputFile file;
    uint8_t header[kSwfHeader];
    if (!file.open(path)) return Velk_ERR_FILE_READ;
    if (VelkStatus st = file.need(0, header, kSwfHeader, "header")) return st;
    if (velk::io::Field<uint32_t>(header, 0) != 0) {
        SetStatusContext("Simple Waveform file version mismatch");
        return Velk_ERR_COMPUTATION;
    }
    const double dt = velk::io::Field<float>(header, 8);
    if (!velk::io::UsableInterval(dt))
        return velk::io::Refuse(Velk_ERR_SAMPLE_INTERVAL,
                                "sample interval %g is not a positive time", dt);
    const uint32_t count = velk::io::Field<uint32_t>(header, 4);
    const uint64_t n =
        velk::io::CappedCount(count, (file.size() - kSwfHeader) / sizeof(float), limit);
    if (n == 0)
        return velk::io::Refuse(Velk_ERR_FILE_READ, "header count %u, file holds %llu samples",
                                count,
                                (unsigned long long)((file.size() - kSwfHeader) / sizeof(float)));
    VelkStatus st = out.make(n, dt, false);
    if (st != Velk_SUCCESS) return st;
    return file.need(kSwfHeader, out.w->pfData, n * sizeof(float), "samples");
}

// ----------------------------------------------------------------- write

// The extension of the file name (not of a folder), lower-cased; "txt" when
// the name has none.
std::string FileExtension(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return "txt";
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// "%13.12lg\t%7.6e\n" in the C locale: the time a running sum of intervals.
bool WriteTextLines(std::FILE* f, const VelkWaveform* w) {
    std::vector<char> out;
    out.reserve(1 << 16);
    double t = 0.0;
    for (uint32_t i = 0; i < w->ulNumSamples; ++i) {
        char time[32], value[32];
        const auto tr = std::to_chars(time, time + sizeof time, t, std::chars_format::general, 12);
        const auto vr = std::to_chars(value, value + sizeof value, double(w->pfData[i]),
                                      std::chars_format::scientific, 6);
        const size_t tlen = tr.ptr - time;
        if (tlen < 13) out.insert(out.end(), 13 - tlen, ' ');
        out.insert(out.end(), time, tr.ptr);
        out.push_back('\t');
        out.insert(out.end(), value, vr.ptr);
        out.push_back('\n');
        if (out.size() > (1 << 16) - 128) {
            if (std::fwrite(out.data(), 1, out.size(), f) != out.size()) return false;
            out.clear();
        }
        t += w->dSampleInterval;
    }
    return std::fwrite(out.data(), 1, out.size(), f) == out.size();
}

bool WriteSwf(std::FILE* f, const VelkWaveform* w) {
    uint8_t header[kSwfHeader] = {};
    const uint32_t count = w->ulNumSamples;
    const float dt = static_cast<float>(w->dSampleInterval);
    std::memcpy(header + 4, &count, 4);
    std::memcpy(header + 8, &dt, 4);
    return std::fwrite(header, 1, kSwfHeader, f) == kSwfHeader &&
           std::fwrite(w->pfData, sizeof(float), count, f) == count;
}

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_Read_Text_File(const char* path, int32_t header_lines,
                                        double sample_interval, uint32_t* max_points,
                                        VelkWaveform** waveform, VelkHandle* handle) {
    const velk::ExportCall export_call;
    LastTimeSteps() = {};
    return KeepSteps(velk::io::Guarded([&] {
        return velk::io::ReadSingle(TextReader(header_lines, sample_interval), path, nullptr,
                                    max_points, waveform, handle);
    }));
}

VELK_API VelkStatus Velk_Read_Single_Ended_Text_Two_Waveforms(
    const char* positive_path, const char* negative_path, int32_t header_lines,
    double sample_interval, uint32_t* max_points, VelkWaveform** positive,
    VelkHandle* positive_handle, VelkWaveform** negative, VelkHandle* negative_handle,
    float** common_mode, VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    LastTimeSteps() = {};
    return KeepSteps(velk::io::Guarded([&] {
        return velk::io::ReadPair(TextReader(header_lines, sample_interval), positive_path,
                                  negative_path, false,
                                  {nullptr, max_points, common_mode, common_mode_handle}, positive,
                                  positive_handle, negative, negative_handle);
    }));
}

VELK_API VelkStatus Velk_Read_Single_Ended_Text_Files(
    const char* positive_path, const char* negative_path, int32_t header_lines,
    double sample_interval, uint32_t* max_points, VelkWaveform** differential,
    VelkHandle* differential_handle, float** common_mode, VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    LastTimeSteps() = {};
    return KeepSteps(velk::io::Guarded([&] {
        return velk::io::ReadDifferential(TextReader(header_lines, sample_interval), positive_path,
                                          negative_path, false,
                                          {nullptr, max_points, common_mode, common_mode_handle},
                                          differential, differential_handle);
    }));
}

VELK_API VelkStatus Velk_Get_Text_Time_Steps(double* first, double* second) {
    const velk::ExportCall export_call;
    if (first == nullptr) return Velk_ERR_PARAM_INVALID;
    const TimeSteps& steps = LastTimeSteps();
    *first = steps.step[0];
    if (second != nullptr) *second = steps.step[1];
    return Velk_SUCCESS;
}

VELK_API VelkStatus Velk_Read_SWF_File(const char* path, double* sample_interval,
                                       uint32_t* max_points, VelkWaveform** waveform,
                                       VelkHandle* handle) {
    const velk::ExportCall export_call;
    return velk::io::Guarded([&] {
        return velk::io::ReadSingle(ReadSwf, path, sample_interval, max_points, waveform, handle);
    });
}

VELK_API VelkStatus Velk_Read_Single_Ended_SWF_Two_Waveforms(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** positive, VelkHandle* positive_handle,
    VelkWaveform** negative, VelkHandle* negative_handle, float** common_mode,
    VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    return velk::io::Guarded([&] {
        return velk::io::ReadPair(ReadSwf, positive_path, negative_path, true,
                                  {sample_interval, max_points, common_mode, common_mode_handle},
                                  positive, positive_handle, negative, negative_handle);
    });
}

VELK_API VelkStatus Velk_Read_Single_Ended_SWF_Files(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** differential, VelkHandle* differential_handle,
    float** common_mode, VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    return velk::io::Guarded([&] {
        return velk::io::ReadDifferential(
            ReadSwf, positive_path, negative_path, true,
            {sample_interval, max_points, common_mode, common_mode_handle}, differential,
            differential_handle);
    });
}

VELK_API VelkStatus Velk_Write_File(const char* path, const VelkWaveform* waveform) {
    const velk::ExportCall export_call;
    return velk::io::Guarded([&] {
        SetStatusContext(path);
        if (waveform == nullptr || (waveform->ulNumSamples != 0 && waveform->pfData == nullptr))
            return Velk_ERR_PARAM_INVALID;
        if (path == nullptr || path[0] == '\0') return Velk_ERR_FILE_READ;
        const bool swf = FileExtension(path) == "swf";
        std::FILE* f = std::fopen(path, swf ? "wb" : "w");
        if (f == nullptr) return Velk_ERR_FILE_READ;
        const bool written = swf ? WriteSwf(f, waveform) : WriteTextLines(f, waveform);
        const bool closed = std::fclose(f) == 0;
        return written && closed ? Velk_SUCCESS : Velk_ERR_FILE_READ;
    });
}

}  // extern "C"
