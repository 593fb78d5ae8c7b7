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
#include <emmintrin.h>
#include <immintrin.h>
#include <type_traits>
#include <xmmintrin.h>
#include <span>
#include <string>
#include <vector>

#include "frame/builds.h"
#include "readers/readers_io.h"

namespace {

using velk::io::Field;
using velk::io::InputFile;
using velk::io::Record;
using velk::io::Refuse;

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

// Where the four-row unpacking puts its rows, the last time so far, and
// whether every check has passed so far.
struct RowsOut {
    float *time, *first, *second;
    float last;
    bool ok;
};

// Whole single-precision little-endian rows of `variables` values (three or
// more) out of the `rows` at `payload`, four at a time; the rows taken.
uint64_t FourRows(const uint8_t* payload, uint64_t rows, uint64_t variables, RowsOut& out);
// The same for rows of a time and one signal (`second` unused).
uint64_t PairRows(const uint8_t* payload, uint64_t rows, RowsOut& out);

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
            if (first_bad || (variables_ > 2 && !(std::fabs(t.second[k]) <= double(FLT_MAX))))
                return Refuse(kRead, "time point %zu: value %g out of range", k + 1,
                              double(first_bad ? t.first[k] : t.second[k]));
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

// Uniform samples x_i = t[0] + i dt, linearly interpolated: each grid point
// takes the last time point at or before it (never the last one) and the
// next, a = clamp((x_i - t_k) / (t_k+1 - t_k), 0, 1).

// out[i] for one grid point: the definition, written out.
template <class T>
void Interpolate(const T* t, const T* v, size_t k, double x, float* out) {
    const double t0 = t[k], t1 = t[k + 1], v0 = v[k], v1 = v[k + 1];
    double a = (x - t0) / (t1 - t0);
    a = a < 0.0 ? 0.0 : a;
    a = 1.0 < a ? 1.0 : a;
    *out = static_cast<float>(v0 + a * (v1 - v0));
}

// Where the grid has got to among the time points: the interval of the
// last grid point and its end time.
template <class T>
struct Walk {
    const T* times;
    size_t k;
    double end;  // times[k + 1]
    // The interval of grid point x, not before the previous point's.
    void to(double x) {
        while (end <= x) end = times[++k + 1];
    }
};

// (p[a], p[b]) in one register, as doubles
inline __m128d Pair(const double* p, size_t a, size_t b) {
    return _mm_loadh_pd(_mm_load_sd(p + a), p + b);
}
inline __m128d Pair(const float* p, size_t a, size_t b) {
    return _mm_set_pd(double(p[b]), double(p[a]));
}

// (p[a], p[b], p[c], p[d]) in one wide register, as doubles
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d Quad(const double* p, size_t a, size_t b,
                                                                size_t c, size_t d) {
    return _mm256_setr_pd(p[a], p[b], p[c], p[d]);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d Quad(const float* p, size_t a, size_t b,
                                                                size_t c, size_t d) {
    return _mm256_cvtps_pd(_mm_setr_ps(p[a], p[b], p[c], p[d]));
}

// The grid points before `end_i`, four at a time in the wide registers (the
// same operations as for one point); the point it stopped at.
template <int kSignals, class T>
[[gnu::target("avx2")]] uint64_t QuadSteps(Walk<T>& w, const T* const signals[2],
                                           float* const outs[2], double start, double dt,
                                           uint64_t end_i) {
    // (held here: the stores could otherwise be taken to change them)
    const T* const v[2] = {signals[0], signals[kSignals - 1]};
    float* const out[2] = {outs[0], outs[kSignals - 1]};
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    const __m256d starts = _mm256_set1_pd(start), steps = _mm256_set1_pd(dt);
    const __m256d four = _mm256_set1_pd(4.0);
    __m256d index = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);  // exact below 2^53
    uint64_t i = 0;
    for (const uint64_t quads_end = end_i & ~uint64_t{3}; i != quads_end; i += 4) {
        const __m256d xs = _mm256_add_pd(starts, _mm256_mul_pd(index, steps));
        index = _mm256_add_pd(index, four);
        const __m128d x01 = _mm256_castpd256_pd128(xs), x23 = _mm256_extractf128_pd(xs, 1);
        w.to(_mm_cvtsd_f64(x01));
        const size_t k0 = w.k;
        const double e0 = w.end;
        w.to(_mm_cvtsd_f64(_mm_unpackhi_pd(x01, x01)));
        const size_t k1 = w.k;
        const double e1 = w.end;
        w.to(_mm_cvtsd_f64(x23));
        const size_t k2 = w.k;
        const double e2 = w.end;
        w.to(_mm_cvtsd_f64(_mm_unpackhi_pd(x23, x23)));
        const size_t k3 = w.k;
        const __m256d t_start = Quad(w.times, k0, k1, k2, k3);
        const __m256d t_end = _mm256_setr_pd(e0, e1, e2, w.end);
        __m256d a = _mm256_div_pd(_mm256_sub_pd(xs, t_start), _mm256_sub_pd(t_end, t_start));
        a = _mm256_max_pd(zero, a);  // a < 0 ? 0 : a
        a = _mm256_min_pd(one, a);   // 1 < a ? 1 : a
        for (int s = 0; s < kSignals; ++s) {
            const __m256d v0 = Quad(v[s], k0, k1, k2, k3);
            const __m256d v1 = Quad(v[s] + 1, k0, k1, k2, k3);
            const __m256d y = _mm256_add_pd(v0, _mm256_mul_pd(a, _mm256_sub_pd(v1, v0)));
            _mm_storeu_ps(out[s] + i, _mm256_cvtpd_ps(y));
        }
    }
    return i;
}

// One walk over the grid serves all signals; the interval moves on only when
// a grid point passes its end. The walk's branch follows the steps well, so
// it stays; grid points before the last time need no bound on it (the last
// time stops it), the few at or past it take the last interval directly.
// The grid and the arithmetic go two points at a time, four in the wide
// kernel (one packed division costs what a single one does), with the same
// operations in the same order as for one point, so the samples are the same
// bits.
template <int kSignals, bool kWide, class T>
[[gnu::always_inline]] inline void ResampleBody(std::span<const T> t, const T* const v[2],
                                                double dt, float* const out[2], uint64_t n) {
    const size_t last = t.size() - 2;  // the last interval
    const T* times = t.data();
    const double start = t[0], end = t[last + 1];
    const auto x = [&](uint64_t i) { return start + double(int64_t(i)) * dt; };
    // The grid points in an interval of width: all of them, unless the last
    // interval has none (then every point from its start takes its second
    // value); and of those, the ones before the last time.
    uint64_t inside = n;
    if (!(end > times[last]))
        while (inside > 0 && x(inside - 1) >= times[last]) --inside;
    uint64_t before_end = inside;
    while (before_end > 0 && x(before_end - 1) >= end) --before_end;

    Walk<T> w{times, 0, times[1]};
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    const __m128d starts = _mm_set1_pd(start), steps = _mm_set1_pd(dt), two = _mm_set1_pd(2.0);
    uint64_t i = 0;
    if constexpr (kWide) i = QuadSteps<kSignals, T>(w, v, out, start, dt, before_end);
    __m128d index = _mm_set_pd(double(i + 1), double(i));  // exact below 2^53
    float* const outs[2] = {out[0], out[kSignals - 1]};
    for (const uint64_t pairs_end = before_end & ~uint64_t{1}; i != pairs_end; i += 2) {
        const __m128d xs = _mm_add_pd(starts, _mm_mul_pd(index, steps));
        index = _mm_add_pd(index, two);
        w.to(_mm_cvtsd_f64(xs));
        const size_t k0 = w.k;
        const double end0 = w.end;
        w.to(_mm_cvtsd_f64(_mm_unpackhi_pd(xs, xs)));
        const size_t k1 = w.k;
        const __m128d t_start = Pair(times, k0, k1);
        const __m128d t_end = _mm_unpacklo_pd(_mm_set_sd(end0), _mm_set_sd(w.end));
        __m128d a = _mm_div_pd(_mm_sub_pd(xs, t_start), _mm_sub_pd(t_end, t_start));
        a = _mm_max_pd(zero, a);  // a < 0 ? 0 : a
        a = _mm_min_pd(one, a);   // 1 < a ? 1 : a
        for (int s = 0; s < kSignals; ++s) {
            const __m128d v0 = Pair(v[s], k0, k1);
            const __m128d y = _mm_add_pd(v0, _mm_mul_pd(a, _mm_sub_pd(Pair(v[s] + 1, k0, k1), v0)));
            _mm_store_sd(reinterpret_cast<double*>(outs[s] + i), _mm_castps_pd(_mm_cvtpd_ps(y)));
        }
    }
    for (; i < before_end; ++i) {
        const double xi = x(i);
        w.to(xi);
        for (int s = 0; s < kSignals; ++s) Interpolate(times, v[s], w.k, xi, out[s] + i);
    }
    for (; i < inside; ++i)
        for (int s = 0; s < kSignals; ++s) Interpolate(times, v[s], last, x(i), out[s] + i);
    for (int s = 0; s < kSignals; ++s)
        std::fill(out[s] + inside, out[s] + n, static_cast<float>(v[s][last + 1]));
}

// Four rows at a time: each row's first four values loaded, the four rows
// transposed, converted and stored; the times checked finite and in order,
// the two signals finite. Stops before a group holding a time that may be
// the end marker. The fourth row's load may take one value past its rows:
// the block's trailer, still in the file.
[[gnu::always_inline]] inline uint64_t FourRowsBody(const uint8_t* payload, uint64_t rows,
                                                    uint64_t variables, RowsOut& out) {
    const __m128 near_end = _mm_set1_ps(8e29f);  // below the marker
    const __m128 zero = _mm_setzero_ps();
    float *time = out.time, *first = out.first, *second = out.second;
    // Every time so far came from a float: exact as one.
    __m128 last = _mm_set1_ps(out.last);
    __m128 in_order = _mm_castsi128_ps(_mm_set1_epi32(-1));
    // Zero times a finite value is zero, times any other NaN: the sum stays
    // a zero while every value is finite.
    __m128 zeros = zero;
    uint64_t r = 0;
    for (; r + 4 <= rows; r += 4) {
        const auto row = [&](uint64_t j) {
            return _mm_loadu_ps(reinterpret_cast<const float*>(payload + (r + j) * variables * 4));
        };
        __m128 t0 = row(0), t1 = row(1), t2 = row(2), t3 = row(3);
        _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
        if (_mm_movemask_ps(_mm_cmpge_ps(t0, near_end)) != 0) break;
        // each time against the one before: (last, t0, t1, t2)
        const __m128 shifted = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(t0), 4));
        in_order = _mm_and_ps(in_order, _mm_cmpge_ps(t0, _mm_move_ss(shifted, last)));
        zeros =
            _mm_add_ps(zeros, _mm_add_ps(_mm_mul_ps(t0, zero),
                                         _mm_add_ps(_mm_mul_ps(t1, zero), _mm_mul_ps(t2, zero))));
        last = _mm_shuffle_ps(t0, t0, _MM_SHUFFLE(3, 3, 3, 3));
        _mm_storeu_ps(time + r, t0);
        _mm_storeu_ps(first + r, t1);
        _mm_storeu_ps(second + r, t2);
    }
    out.ok = out.ok && _mm_movemask_ps(_mm_and_ps(in_order, _mm_cmpord_ps(zeros, zeros))) == 15;
    out.last = _mm_cvtss_f32(last);
    return r;
}

// Rows of a time and one signal, four at a time: each pair of loads holds
// four rows, split into times and values and stored; checked as above.
[[gnu::always_inline]] inline uint64_t PairRowsBody(const uint8_t* payload, uint64_t rows,
                                                    RowsOut& out) {
    const __m128 near_end = _mm_set1_ps(8e29f);  // below the marker
    const __m128 zero = _mm_setzero_ps();
    const float* p = reinterpret_cast<const float*>(payload);
    float *time = out.time, *first = out.first;
    __m128 last = _mm_set1_ps(out.last);
    __m128 in_order = _mm_castsi128_ps(_mm_set1_epi32(-1));
    __m128 zeros = zero;  // as in FourRowsBody
    uint64_t r = 0;
    for (; r + 4 <= rows; r += 4) {
        const __m128 a = _mm_loadu_ps(p + 2 * r), b = _mm_loadu_ps(p + 2 * r + 4);
        const __m128 t = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 v = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        if (_mm_movemask_ps(_mm_cmpge_ps(t, near_end)) != 0) break;
        const __m128 shifted = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(t), 4));
        in_order = _mm_and_ps(in_order, _mm_cmpge_ps(t, _mm_move_ss(shifted, last)));
        zeros = _mm_add_ps(zeros, _mm_add_ps(_mm_mul_ps(t, zero), _mm_mul_ps(v, zero)));
        last = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 3, 3));
        _mm_storeu_ps(time + r, t);
        _mm_storeu_ps(first + r, v);
    }
    out.ok = out.ok && _mm_movemask_ps(_mm_and_ps(in_order, _mm_cmpord_ps(zeros, zeros))) == 15;
    out.last = _mm_cvtss_f32(last);
    return r;
}

// (x0 x1 x4 x5 | x2 x3 x6 x7) in row order, by 64-bit lanes
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 InRows(__m256 x) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(x), _MM_SHUFFLE(3, 1, 2, 0)));
}

// Eight rows at a time in the wide registers: within each half the shuffle
// gives rows 0, 1, 4, 5 and 2, 3, 6, 7, put in order by 64-bit lanes; the
// rest four at a time.
[[gnu::target("avx2")]] uint64_t PairRowsWide(const uint8_t* payload, uint64_t rows, RowsOut& out) {
    const __m256 near_end = _mm256_set1_ps(8e29f);  // below the marker
    const __m256 zero = _mm256_setzero_ps();
    const __m256i before_each = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const float* p = reinterpret_cast<const float*>(payload);
    float *time = out.time, *first = out.first;
    __m256 last = _mm256_set1_ps(out.last);
    __m256 in_order = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    __m256 zeros = zero;  // as in FourRowsBody
    uint64_t r = 0;
    for (; r + 8 <= rows; r += 8) {
        const __m256 a = _mm256_loadu_ps(p + 2 * r), b = _mm256_loadu_ps(p + 2 * r + 8);
        const __m256 t = InRows(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256 v = InRows(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        if (_mm256_movemask_ps(_mm256_cmp_ps(t, near_end, _CMP_GE_OQ)) != 0) break;
        const __m256 previous = _mm256_blend_ps(_mm256_permutevar8x32_ps(t, before_each), last, 1);
        in_order = _mm256_and_ps(in_order, _mm256_cmp_ps(t, previous, _CMP_GE_OS));
        zeros = _mm256_add_ps(zeros, _mm256_add_ps(_mm256_mul_ps(t, zero), _mm256_mul_ps(v, zero)));
        last = _mm256_permutevar8x32_ps(t, _mm256_set1_epi32(7));
        _mm256_storeu_ps(time + r, t);
        _mm256_storeu_ps(first + r, v);
    }
    const __m256 passed = _mm256_and_ps(in_order, _mm256_cmp_ps(zeros, zeros, _CMP_ORD_Q));
    out.ok = out.ok && _mm256_movemask_ps(passed) == 255;
    out.last = _mm256_cvtss_f32(last);
    RowsOut rest{time + r, first + r, out.second, out.last, out.ok};
    const uint64_t taken = r + PairRowsBody(payload + r * 8, rows - r, rest);
    out.ok = rest.ok;
    out.last = rest.last;
    return taken;
}

template <class T>
using ResampleFn = void (*)(std::span<const T>, const T* const[2], double, float* const[2],
                            uint64_t);

// The kernels in every build of the dispatch (see frame/builds.h): the
// levels run the two-wide bodies in their registers, the AVX2 build the same
// operations in the wider instruction set (no FMA: the same bits).
#define SPICE_LEVEL(build, target)                                                              \
    target uint64_t FourRows_##build(const uint8_t* payload, uint64_t rows, uint64_t variables, \
                                     RowsOut& out) {                                            \
        return FourRowsBody(payload, rows, variables, out);                                     \
    }                                                                                           \
    target uint64_t PairRows_##build(const uint8_t* payload, uint64_t rows, RowsOut& out) {     \
        return PairRowsBody(payload, rows, out);                                                \
    }                                                                                           \
    template <int kSignals, class T>                                                            \
    target void Resample_##build(std::span<const T> t, const T* const v[2], double dt,          \
                                 float* const out[2], uint64_t n) {                             \
        ResampleBody<kSignals, false>(t, v, dt, out, n);                                        \
    }
VELK_EACH_LEVEL(SPICE_LEVEL)
#undef SPICE_LEVEL

// Rows j and j + 4 of eight, their first four values, in one wide register.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 RowPair(const uint8_t* p, size_t stride,
                                                                  size_t j) {
    const __m128 lower = _mm_loadu_ps(reinterpret_cast<const float*>(p + j * stride));
    const __m128 upper = _mm_loadu_ps(reinterpret_cast<const float*>(p + (j + 4) * stride));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lower), upper, 1);
}

// The same checks and values eight rows at a time in the wide registers
// (rows 0 to 3 in the lower half, 4 to 7 in the upper; the eighth row's load
// may take one value past, as above), the rest four at a time.
[[gnu::target("avx2")]] uint64_t FourRowsWide(const uint8_t* payload, uint64_t rows,
                                              uint64_t variables, RowsOut& out) {
    const __m256 near_end = _mm256_set1_ps(8e29f);  // below the marker
    const __m256 zero = _mm256_setzero_ps();
    const __m256i before_each = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    float *time = out.time, *first = out.first, *second = out.second;
    __m256 last = _mm256_set1_ps(out.last);
    __m256 in_order = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    __m256 zeros = zero;  // as in FourRowsBody
    const size_t stride = variables * 4;
    uint64_t r = 0;
    for (; r + 8 <= rows; r += 8) {
        const uint8_t* p = payload + r * stride;
        const __m256 a = RowPair(p, stride, 0), b = RowPair(p, stride, 1),
                     c = RowPair(p, stride, 2), d = RowPair(p, stride, 3);
        const __m256d ab_low = _mm256_castps_pd(_mm256_unpacklo_ps(a, b));
        const __m256d cd_low = _mm256_castps_pd(_mm256_unpacklo_ps(c, d));
        const __m256d ab_high = _mm256_castps_pd(_mm256_unpackhi_ps(a, b));
        const __m256d cd_high = _mm256_castps_pd(_mm256_unpackhi_ps(c, d));
        const __m256 t0 = _mm256_castpd_ps(_mm256_unpacklo_pd(ab_low, cd_low));
        const __m256 t1 = _mm256_castpd_ps(_mm256_unpackhi_pd(ab_low, cd_low));
        const __m256 t2 = _mm256_castpd_ps(_mm256_unpacklo_pd(ab_high, cd_high));
        if (_mm256_movemask_ps(_mm256_cmp_ps(t0, near_end, _CMP_GE_OQ)) != 0) break;
        const __m256 previous = _mm256_blend_ps(_mm256_permutevar8x32_ps(t0, before_each), last, 1);
        in_order = _mm256_and_ps(in_order, _mm256_cmp_ps(t0, previous, _CMP_GE_OS));
        zeros = _mm256_add_ps(
            zeros, _mm256_add_ps(_mm256_mul_ps(t0, zero),
                                 _mm256_add_ps(_mm256_mul_ps(t1, zero), _mm256_mul_ps(t2, zero))));
        last = _mm256_permutevar8x32_ps(t0, _mm256_set1_epi32(7));
        _mm256_storeu_ps(time + r, t0);
        _mm256_storeu_ps(first + r, t1);
        _mm256_storeu_ps(second + r, t2);
    }
    const __m256 passed = _mm256_and_ps(in_order, _mm256_cmp_ps(zeros, zeros, _CMP_ORD_Q));
    out.ok = out.ok && _mm256_movemask_ps(passed) == 255;
    out.last = _mm256_cvtss_f32(last);
    RowsOut rest{time + r, first + r, second + r, out.last, out.ok};
    const uint64_t taken = r + FourRowsBody(payload + r * stride, rows - r, variables, rest);
    out.ok = rest.ok;
    out.last = rest.last;
    return taken;
}
template <int kSignals, class T>
[[gnu::target("avx2")]] void ResampleWide(std::span<const T> t, const T* const v[2], double dt,
                                          float* const out[2], uint64_t n) {
    ResampleBody<kSignals, true>(t, v, dt, out, n);
}

struct Kernels {
    uint64_t (*rows)(const uint8_t*, uint64_t, uint64_t, RowsOut&);
    uint64_t (*pairs)(const uint8_t*, uint64_t, RowsOut&);
    ResampleFn<float> singles[2];  // one signal, two
    ResampleFn<double> doubles[2];
};

#define SPICE_ENTRY(build, target)                                      \
    Kernels{&FourRows_##build,                                          \
            &PairRows_##build,                                          \
            {&Resample_##build<1, float>, &Resample_##build<2, float>}, \
            {&Resample_##build<1, double>, &Resample_##build<2, double>}},
constexpr Kernels kKernels[qmx::kBuildCount] = {
    VELK_EACH_LEVEL(SPICE_ENTRY) Kernels{&FourRowsWide,
                                         &PairRowsWide,
                                         {&ResampleWide<1, float>, &ResampleWide<2, float>},
                                         {&ResampleWide<1, double>, &ResampleWide<2, double>}}};
#undef SPICE_ENTRY

uint64_t FourRows(const uint8_t* payload, uint64_t rows, uint64_t variables, RowsOut& out) {
    return velk::CurrentBuild(kKernels).rows(payload, rows, variables, out);
}

uint64_t PairRows(const uint8_t* payload, uint64_t rows, RowsOut& out) {
    return velk::CurrentBuild(kKernels).pairs(payload, rows, out);
}

// `v[2]`, `out[2]`: the signals and their grids; the second may be absent.
template <class T>
void Resample(std::span<const T> t, const T* const v[2], double dt, float* const out[2],
              uint64_t n) {
    const int signals = v[1] != nullptr ? 2 : 1;
    if (t.size() < 2) {  // one time point: its value throughout
        for (int s = 0; s < signals; ++s) std::fill_n(out[s], n, static_cast<float>(v[s][0]));
        return;
    }
    if constexpr (std::is_same_v<T, float>)
        velk::CurrentBuild(kKernels).singles[signals - 1](t, v, dt, out, n);
    else
        velk::CurrentBuild(kKernels).doubles[signals - 1](t, v, dt, out, n);
}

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
