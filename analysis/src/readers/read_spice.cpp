// Binary SPICE transient files. The file is a chain of blocks (16-byte block
// header w0..w3, payload, 4-byte trailer) in either byte order: header text
// blocks up to the "$&%#    " marker, then data blocks of 4-byte floats
// (post-processing version 9601) or 8-byte doubles (2001). The values are
// stored per time point: the time, then every other variable; the variable
// count of the header includes the time. A value above 9e29 in the time slot
// ends the (first) sweep. Time steps are not uniform, so the first two
// signals are resampled linearly onto the caller's uniform grid.
#include <algorithm>
#include <cfloat>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "readers/readers_io.h"
#include "readers/spice_kernels.h"

namespace {

using velk::io::Field;
using velk::io::InputFile;
using velk::io::Record;
using velk::io::Refuse;
using velk::io::spice::FourRows;
using velk::io::spice::PairRows;
using velk::io::spice::Resample;
using velk::io::spice::RowsOut;

constexpr VelkStatus kRead = Velk_ERR_FILE_READ;

constexpr uint64_t kBlockHeader = 16;
constexpr uint64_t kBlockTrailer = 4;
constexpr size_t kMaxHeaderText = 8196;
constexpr size_t kHeaderFields = 264;  // through the sweep flag at 184..263
constexpr double kEndMarker = 9e29;

// The bytes of the file being read (one caller at a time).
std::vector<uint8_t> g_file;

// Time and the first two signals of the first sweep, in the file's own
// precision: the arrays are sized from the file before the data are read,
// the counts say what they hold.
template <class V>
struct Table {
    std::vector<V> time, first, second;
    size_t times = 0, firsts = 0, seconds = 0;
    size_t rows = 0;  // whole time points
};

// A decimal integer in text[pos, pos + len): blanks first, digits up to the
// first other character.
uint64_t HeaderNumber(const std::string& text, size_t pos, size_t len) {
    size_t i = pos;
    const size_t end = pos + len;
    while (i < end && text[i] == ' ') ++i;
    uint64_t v = 0;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + uint64_t(text[i] - '0');
    return v;
}

class Parser {
  public:
    explicit Parser(const InputFile& f) : f_(f) {}

    // The header; `signals`: 1 or 2 signals wanted after the time.
    VelkStatus parse_header(int signals) {
        // The whole file in one read (a call per block costs more than the
        // parsing), into a buffer kept between reads like the tables.
        if (f_.size() > g_file.max_size()) return Refuse(kRead, "file too large");
        g_file.resize(size_t(f_.size()));
        if (VelkStatus st = f_.need(0, g_file.data(), f_.size(), "file")) return st;
        std::string text;
        VelkStatus st = read_header_text(text);
        if (st != Velk_SUCCESS) return st;
        if (text.size() < kHeaderFields)
            return Refuse(kRead, "header text of %zu characters, fields need %zu", text.size(),
                          kHeaderFields);
        const std::string first_count = text.substr(12, 4) + text.substr(0, 4);
        const uint64_t variables = HeaderNumber(first_count, 0, 8) + HeaderNumber(text, 4, 4);
        const uint64_t version = HeaderNumber(text, 16, 8);
        if (version == 9601)
            value_size_ = 4;
        else if (version == 2001)
            value_size_ = 8;
        else
            return Refuse(kRead, "post-processing version %llu is not 9601 or 2001",
                          (unsigned long long)version);
        if (variables < uint64_t(signals) + 1) {
            const uint64_t stored = variables > 0 ? variables - 1 : 0;
            return Refuse(Velk_ERR_PARAM_RANGE, "file stores %llu signal%s, %d wanted",
                          (unsigned long long)stored, stored == 1 ? "" : "s", signals);
        }
        variables_ = variables;
        skip_ = HeaderNumber(text, 184, 80) != 0 ? HeaderNumber(text, 8, 4) : 0;
        return Velk_SUCCESS;
    }

    bool single_precision() const { return value_size_ == 4; }

  private:
    // One block header; the byte order is fixed by the first one.
    VelkStatus block_header(const uint8_t*& w) {
        if (offset_ > f_.size() || f_.size() - offset_ < kBlockHeader)
            return Refuse(kRead, "file holds %llu bytes, block header needs %llu",
                          (unsigned long long)f_.size(),
                          (unsigned long long)(offset_ + kBlockHeader));
        w = g_file.data() + offset_;
        if (!order_known_) {
            big_ = Field<int32_t>(w, 0) != 4;
            order_known_ = true;
        }
        if (Field<int32_t>(w, 0, big_) == 4) return Velk_SUCCESS;
        return Refuse(kRead, "block header at byte %llu does not begin with 4",
                      (unsigned long long)offset_);
    }

    VelkStatus payload_missing(int64_t bytes) const {
        return Refuse(kRead, "file holds %llu bytes, block at %llu needs %lld more",
                      (unsigned long long)f_.size(), (unsigned long long)offset_,
                      (long long)(bytes + int64_t(kBlockHeader + kBlockTrailer)));
    }

    // The block's payload of `bytes` must lie wholly in the file, trailer too.
    bool payload_fits(int64_t bytes) const {
        const uint64_t after = offset_ + kBlockHeader;
        return bytes >= 0 && after <= f_.size() &&
               uint64_t(bytes) + kBlockTrailer <= f_.size() - after;
    }

    VelkStatus read_header_text(std::string& text) {
        static const std::string kMarker = "$&%#    ";
        for (;;) {
            const uint8_t* w = nullptr;
            const VelkStatus st = block_header(w);
            if (st != Velk_SUCCESS) return st;
            const int32_t length = Field<int32_t>(w, 12, big_);
            if (!payload_fits(length)) return payload_missing(length);
            if (text.size() + size_t(length) > kMaxHeaderText)
                return Refuse(kRead, "header text longer than %zu characters", kMaxHeaderText);
            text.append(reinterpret_cast<const char*>(w + kBlockHeader), size_t(length));
            offset_ += kBlockHeader + uint64_t(length) + kBlockTrailer;
            if (text.size() >= kMarker.size() &&
                text.compare(text.size() - kMarker.size(), kMarker.size(), kMarker) == 0)
                return Velk_SUCCESS;
        }
    }

    double value(const uint8_t* p) const {
        return value_size_ == 4 ? double(Field<float>(p, 0, big_)) : Field<double>(p, 0, big_);
    }

    template <class V>
    static double Value(const uint8_t* p, bool big) {
        return double(Field<V>(p, 0, big));
    }

    // The values of one block into the table; false once the end marker of
    // the first sweep is met.
    template <class V>
    bool take(const uint8_t* payload, uint64_t count, Table<V>& t) {
        return big_ ? take<V, true>(payload, count, t) : take<V, false>(payload, count, t);
    }

    // Stored values are checked as they are stored: every time finite and
    // none going back, every signal value within the float range (beyond
    // it, it would be stored as another number). `valid_` only tells that
    // all passed; the rows are walked to name a bad one.
    template <class V, bool kBig>
    bool take(const uint8_t* payload, uint64_t count, Table<V>& t) {
        uint64_t i = 0;
        for (; i < count && skipped_ < skip_; ++i) ++skipped_;
        const uint64_t variables = variables_;
        uint64_t column = column_;
        size_t times = t.times, firsts = t.firsts, seconds = t.seconds;
        V *time = t.time.data(), *first = t.first.data(), *second = t.second.data();
        double before = last_time_;
        bool valid = valid_;
        const auto in_range = [](double v) { return std::fabs(v) <= double(FLT_MAX); };
        const auto next_time = [&](double v) {
            valid &= std::fabs(v) <= DBL_MAX && v >= before;
            before = v;
            time[times++] = V(v);
        };
        // One value into its column; false at the end marker.
        const auto one = [&](uint64_t at) {
            const double v = Value<V>(payload + at * sizeof(V), kBig);
            if (column == 0) {
                if (v > kEndMarker) return false;
                next_time(v);
            } else if (column == 1) {
                valid &= in_range(v);
                first[firsts++] = V(v);
            } else if (column == 2) {
                valid &= in_range(v);
                second[seconds++] = V(v);
            }
            if (++column == variables) column = 0;
            return true;
        };
        bool more = true;
        // The rest of a time point the previous block began.
        for (; more && i < count && column != 0; ++i) more = one(i);
        // Whole time points of two or more variables: single-precision
        // little-endian rows four at a time, then (three or more) a row at a
        // time.
        if constexpr (std::is_same_v<V, float> && !kBig) {
            if (more && variables >= 2) {
                RowsOut out{time + times, first + firsts, second + seconds, float(before), valid};
                const uint8_t* rest = payload + i * sizeof(V);
                const uint64_t whole = (count - i) / variables;
                const uint64_t rows = variables == 2 ? PairRows(rest, whole, out)
                                                     : FourRows(rest, whole, variables, out);
                i += rows * variables;
                times += rows, firsts += rows;
                if (variables >= 3) seconds += rows;
                valid = out.ok;
                if (times != 0) before = time[times - 1];
            }
        }
        if (variables >= 3) {
            for (; more && i + variables <= count; i += variables) {
                const uint8_t* row = payload + i * sizeof(V);
                const double v = Value<V>(row, kBig);
                if (v > kEndMarker) {
                    more = false;
                    break;
                }
                next_time(v);
                const double a = Value<V>(row + sizeof(V), kBig);
                const double b = Value<V>(row + 2 * sizeof(V), kBig);
                valid &= in_range(a) && in_range(b);
                first[firsts++] = V(a);
                second[seconds++] = V(b);
            }
        }
        for (; more && i < count; ++i) more = one(i);
        column_ = column;
        last_time_ = before;
        valid_ = valid;
        t.times = times;
        t.firsts = firsts;
        t.seconds = seconds;
        return more;
    }

  public:
    // The data blocks into `t`, of the file's precision.
    template <class V>
    VelkStatus read_data(Table<V>& t) {
        // No more time points than the file has room for: sized once.
        const uint64_t rows = f_.size() / value_size_ / variables_ + 1;
        for (auto* v : {&t.time, &t.first, &t.second})
            if (v->size() < rows) v->resize(rows);
        t.times = t.firsts = t.seconds = 0;
        bool more = true;
        while (more && offset_ < f_.size()) {
            const uint8_t* w = g_file.data() + offset_;
            if (f_.size() - offset_ < kBlockHeader)
                return Refuse(kRead, "file holds %llu bytes, block header at %llu needs %llu",
                              (unsigned long long)f_.size(), (unsigned long long)offset_,
                              (unsigned long long)(offset_ + kBlockHeader));
            if (Field<int32_t>(w, 0, big_) != 4)
                return Refuse(kRead, "block header at byte %llu does not begin with 4",
                              (unsigned long long)offset_);
            const int32_t count = Field<int32_t>(w, 4, big_);
            if (count < 0) return Refuse(kRead, "data block of %d values", count);
            const int64_t bytes = int64_t(count) * int64_t(value_size_);
            if (!payload_fits(bytes)) return payload_missing(bytes);
            offset_ += kBlockHeader + uint64_t(bytes) + kBlockTrailer;
            more = take<V>(w + kBlockHeader, uint64_t(count), t);
        }
        if (skip_ != 0 && skipped_ < skip_)
            return Refuse(kRead, "file ends within its %llu sweep values",
                          (unsigned long long)skip_);
        // Only whole time points count; a point cut short by the file's end
        // is dropped.
        const size_t rows_read =
            t.times - (t.firsts < t.times || (variables_ > 2 && t.seconds < t.times));
        if (rows_read == 0) return Refuse(kRead, "no data values");
        t.rows = rows_read;
        if (valid_) return Velk_SUCCESS;
        // Which one, for the message (none when only a dropped partial time
        // point was bad).
        for (size_t k = 0; k < rows_read; ++k) {
            if (!std::isfinite(t.time[k]) || (k > 0 && t.time[k] < t.time[k - 1]))
                return Refuse(kRead, "time point %zu: time %g not finite or going back", k + 1,
                              double(t.time[k]));
            // A value beyond the float range would be stored as another number.
            const bool first_bad = !(std::fabs(t.first[k]) <= double(FLT_MAX));
            if (first_bad || (variables_ > 2 && !(std::fabs(t.second[k]) <= double(FLT_MAX)))) {
                const double v = first_bad ? t.first[k] : t.second[k];
                // Worded as the text reader words it.
                if (!std::isfinite(v))
                    return Refuse(kRead, "time point %zu: value not finite", k + 1);
                return Refuse(kRead, "time point %zu: value %g out of range", k + 1, v);
            }
        }
        return Velk_SUCCESS;
    }

  private:
    const InputFile& f_;
    uint64_t offset_ = 0;
    bool order_known_ = false, big_ = false;
    uint64_t value_size_ = 4, variables_ = 1, skip_ = 0, skipped_ = 0, column_ = 0;
    double last_time_ = -INFINITY;
    bool valid_ = true;
};

// The data of the file whose header `parser` has read, resampled.
template <class V>
VelkStatus ReadTable(Parser& parser, Table<V>& t, uint32_t limit, double dt, Record& first,
                     Record* second) {
    VelkStatus st = parser.read_data(t);
    if (st != Velk_SUCCESS) return st;
    // A grid point within rounding (1e-9 of the interval) of the last time
    // is part of the record: 0.01 / 1e-5 is 999.9999999999999, not 1000.
    const double span = (double(t.time[t.rows - 1]) - double(t.time[0])) / dt + 1e-9;
    uint64_t n = span < double(UINT32_MAX) ? uint64_t(span) + 1 : UINT32_MAX;
    if (limit != 0 && limit < n) n = limit;
    st = first.make(n, dt, false);
    if (st == Velk_SUCCESS && second != nullptr) st = second->make(n, dt, false);
    if (st != Velk_SUCCESS) return st;
    const V* const values[2] = {t.first.data(), second != nullptr ? t.second.data() : nullptr};
    float* const outs[2] = {first.w->pfData, second != nullptr ? second->w->pfData : nullptr};
    Resample<V>({t.time.data(), t.rows}, values, dt, outs, n);
    return Velk_SUCCESS;
}

VelkStatus ReadSpice(const char* path, uint32_t limit, const double* sample_interval, Record& first,
                     Record* second) {
    if (sample_interval == nullptr)
        return Refuse(Velk_ERR_PARAM_INVALID, "no sample interval given");
    const double dt = *sample_interval;
    if (!velk::io::UsableInterval(dt))
        return Refuse(Velk_ERR_PARAM_RANGE, "sample interval %g is not a positive time", dt);
    InputFile f;
    if (!f.open(path)) return kRead;
    // Kept between reads (one caller at a time): sized once from the file,
    // reused by the next small file, released after a large one.
    static Table<float> singles;
    static Table<double> doubles;
    struct Release {
        ~Release() {
            if (singles.time.capacity() > (size_t{1} << 23)) singles = Table<float>();
            if (doubles.time.capacity() > (size_t{1} << 22)) doubles = Table<double>();
            if (g_file.capacity() > (size_t{1} << 25)) std::vector<uint8_t>().swap(g_file);
        }
    } release;
    Parser parser(f);
    const VelkStatus st = parser.parse_header(second != nullptr ? 2 : 1);
    if (st != Velk_SUCCESS) return st;
    return parser.single_precision() ? ReadTable(parser, singles, limit, dt, first, second)
                                     : ReadTable(parser, doubles, limit, dt, first, second);
}

velk::io::ReadOne SpiceReader(const double* sample_interval) {
    return [=](const char* path, uint32_t limit, Record& out) {
        return ReadSpice(path, limit, sample_interval, out, nullptr);
    };
}

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_Read_Spice_File(const char* path, const double* sample_interval,
                                         uint32_t* max_points, VelkWaveform** waveform,
                                         VelkHandle* handle) {
    const velk::ExportCall export_call;
    return velk::io::Guarded([&] {
        return velk::io::ReadSingle(SpiceReader(sample_interval), path, nullptr, max_points,
                                    waveform, handle);
    });
}

VELK_API VelkStatus Velk_Read_Combined_Spice_File(const char* path, const double* sample_interval,
                                                  uint32_t* max_points, VelkWaveform** first,
                                                  VelkHandle* first_handle, VelkWaveform** second,
                                                  VelkHandle* second_handle) {
    const velk::ExportCall export_call;
    return velk::io::Guarded([&] {
        SetStatusContext(path);
        if (max_points == nullptr || first == nullptr || first_handle == nullptr ||
            second == nullptr || second_handle == nullptr)
            return Velk_ERR_PARAM_INVALID;
        Record a, b;
        const VelkStatus st = ReadSpice(path, *max_points, sample_interval, a, &b);
        if (st != Velk_SUCCESS) return st;
        *max_points = a.w->ulNumSamples;
        a.hand_over(first, first_handle);
        b.hand_over(second, second_handle);
        return Velk_SUCCESS;
    });
}

VELK_API VelkStatus Velk_Read_Single_Ended_Spice_Two_Waveforms(
    const char* positive_path, const char* negative_path, const double* sample_interval,
    uint32_t* max_points, VelkWaveform** positive, VelkHandle* positive_handle,
    VelkWaveform** negative, VelkHandle* negative_handle, float** common_mode,
    VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    return velk::io::Guarded([&] {
        return velk::io::ReadPair(SpiceReader(sample_interval), positive_path, negative_path, true,
                                  {nullptr, max_points, common_mode, common_mode_handle}, positive,
                                  positive_handle, negative, negative_handle);
    });
}

VELK_API VelkStatus Velk_Read_Single_Ended_Spice_Files(
    const char* positive_path, const char* negative_path, const double* sample_interval,
    uint32_t* max_points, VelkWaveform** differential, VelkHandle* differential_handle,
    float** common_mode, VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    return velk::io::Guarded([&] {
        return velk::io::ReadDifferential(SpiceReader(sample_interval), positive_path,
                                          negative_path, true,
                                          {nullptr, max_points, common_mode, common_mode_handle},
                                          differential, differential_handle);
    });
}

}  // extern "C"
