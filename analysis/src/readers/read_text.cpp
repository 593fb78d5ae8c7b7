// Text waveform files: one or two numbers a line (the simple waveform file
// and the writer are in read_swf.cpp).
#include <algorithm>
#include <bit>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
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
    // A line ends at LF, CR LF, or a CR that no LF follows (old Mac files);
    // CRs before an LF stay in the line as trailing blanks.
    bool next(std::string_view& line) {
        for (;;) {
            // A byte order mark before the first line is no part of it.
            if (!started_ && (end_ >= 3 || eof_)) {
                started_ = true;
                if (end_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0) begin_ = 3;
            }
            const char* begin = buffer_.data() + begin_;
            const char* stop = buffer_.data() + end_;
            const char* nl = static_cast<const char*>(std::memchr(begin, '\n', end_ - begin_));
            const char* limit = nl != nullptr ? nl : stop;
            const bool full = begin_ == 0 && end_ == buffer_.size();
            // Most lines hold printable ASCII alone: no CR to look for.
            clean_ = Plain(begin, limit);
            if (!clean_) {
                const char* p = std::find(begin, limit, '\r');
                if (p < limit) {
                    const char* after = p;
                    while (after < stop && *after == '\r') ++after;
                    // What follows the CRs is not read yet: an LF or another line.
                    if (after == stop && !eof_ && !full) {
                        refill();
                        continue;
                    }
                    if (after == stop || *after != '\n') return take(line, begin, p);
                }
            }
            if (nl != nullptr) return take(line, begin, nl);
            if (eof_ || full) {
                if (begin_ == end_) return false;
                line = {begin, end_ - begin_};
                begin_ = end_;
                return true;
            }
            refill();
        }
    }
    // Whether the last line holds printable ASCII alone: no control byte,
    // tab, CR or byte of 0x80 and above.
    bool clean() const { return clean_; }
    bool failed() const { return failed_; }

  private:
    static constexpr size_t kChunk = size_t{1} << 20;

    bool take(std::string_view& line, const char* begin, const char* at) {
        line = {begin, static_cast<size_t>(at - begin)};
        begin_ += line.size() + 1;
        return true;
    }
    // No byte below 0x20 nor of 0x80 and above in [p, e), eight at a time: a
    // byte below 0x20 borrows into its top bit; a borrow from a lower byte
    // comes only from such a byte.
    static bool Plain(const char* p, const char* e) {
        constexpr uint64_t kOnes = 0x0101010101010101ull, kTop = 0x8080808080808080ull;
        const auto plain8 = [&](const char* at) {
            uint64_t x;
            std::memcpy(&x, at, 8);
            return (((x - 0x20 * kOnes) | x) & kTop) == 0;
        };
        if (e - p >= 8) {
            for (; e - p > 8; p += 8)
                if (!plain8(p)) return false;
            return plain8(e - 8);  // the last eight, read again in part
        }
        for (; p < e; ++p)
            if (static_cast<unsigned char>(*p) < 0x20 || static_cast<unsigned char>(*p) >= 0x80)
                return false;
        return true;
    }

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
    bool eof_ = false, failed_ = false, started_ = false, clean_ = false;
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
// `glued`: text stands against a number's last character ("0.2O", "1e-1x5",
// "1.6e-11s"): read as its leading number it would be another value.
// `damaged`: a byte of 0x80 or above before the first number of a line
// without a letter, where no text export writes one.
enum class Number { none, ok, out_of_range, not_finite, glued, damaged };

// A plain decimal number's digits as an integer and a power of ten, while
// the integer stays below 2^53.
struct Decimal {
    uint64_t m = 0;
    int64_t e = 0;
    bool negative = false, fits = true, exponent = false;
    bool trailing_zero = false;  // a zero printed last after the point ("%f", "%e" keep them)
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
    // Digits gather in a local: a store through `d` might alias the text,
    // and would be made again for every digit. Up to 19 significant digits
    // gather without overflow; whether they fit is judged once at the end.
    // Eight digits in a row are read at once, as one 64-bit word.
    constexpr uint64_t kLimit = uint64_t{1} << 53;
    uint64_t m = d.m;
    int64_t exponent = d.e;
    bool overflow = false;
    const auto digits = [&](int64_t scale) {
        const char* start = p;
        while (std::endian::native == std::endian::little && end - p >= 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            // Every byte '0'..'9': none below '0' nor above '9' (+0x46 carries).
            if ((((v + 0x4646464646464646ull) | (v - 0x3030303030303030ull)) &
                 0x8080808080808080ull) != 0 ||
                m >= 100000000000ull)
                break;
            v -= 0x3030303030303030ull;
            v = v * 10 + (v >> 8);  // pairs of digits
            v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
                 (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
                32;
            m = m * 100000000ull + (v & 0xFFFFFFFFull);
            p += 8;
        }
        for (; p < end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
            if (m < 1000000000000000000ull)
                m = m * 10 + uint64_t(*p - '0');
            else
                overflow = true;
        }
        exponent += scale * (p - start);
        return p != start;
    };
    d.negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) ++p;
    bool any = digits(0);
    if (p < end && *p == '.') {
        ++p;
        const char* start = p;
        any = digits(-1) || any;
        d.trailing_zero = p != start && p[-1] == '0';
    }
    d.m = m;
    d.e = exponent;
    // As 2^53 > m gathered a digit at a time would have it.
    d.fits = d.fits && !overflow && m < (kLimit / 10) * 10;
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
            d.exponent = true;
        }
    }
    return p;
}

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

// Significant digits a plain number was printed with (trailing zeros
// included), 0 for a printed zero or more digits than a double holds.
int PrintedDigits(const Decimal& d) {
    if (!d.fits || d.m == 0) return 0;
    static constexpr uint64_t kPow10[] = {1ull,
                                          10ull,
                                          100ull,
                                          1000ull,
                                          10000ull,
                                          100000ull,
                                          1000000ull,
                                          10000000ull,
                                          100000000ull,
                                          1000000000ull,
                                          10000000000ull,
                                          100000000000ull,
                                          1000000000000ull,
                                          10000000000000ull,
                                          100000000000000ull,
                                          1000000000000000ull,
                                          10000000000000000ull};
    // From the bit length, the digits within one; the table settles it.
    const int bits = 64 - __builtin_clzll(d.m);
    const int guess = (bits * 1233) >> 12;
    return guess + (d.m >= kPow10[guess] ? 1 : 0);
}

// Half a unit of the last digit a plain number was printed with: the most
// its printing may have moved it. A column that prints trailing zeros
// ("%f", "%e") ends each number at its rounding place; "%g" drops them
// ("1e-05" stands for 1.00000e-05), so there a number rounds at its column's
// D-th significant digit, D the most digits any of its numbers has shown. A
// printed zero is exact, but for a fixed-point one; so is a number of more
// digits than a double holds.
double PrintedRounding(const Decimal& d, int column_digits, bool zeros_kept) {
    static constexpr double kHalfPow10[] = {5e-23, 5e-22, 5e-21, 5e-20, 5e-19, 5e-18, 5e-17, 5e-16,
                                            5e-15, 5e-14, 5e-13, 5e-12, 5e-11, 5e-10, 5e-9,  5e-8,
                                            5e-7,  5e-6,  5e-5,  5e-4,  5e-3,  5e-2,  5e-1};
    const int digits = PrintedDigits(d);
    if (!d.fits) return 0.0;
    // "0" and "0.000000e+00" are exact; "0.000000000" (a fixed-point
    // column) is not.
    if (digits == 0) return d.e < 0 && !d.exponent ? 0.5 * std::pow(10.0, double(d.e)) : 0.0;
    int64_t e = d.e;
    if (!zeros_kept && column_digits > digits) e -= column_digits - digits;
    if (e >= -22 && e <= 0) return kHalfPow10[e + 22];
    return 0.5 * std::pow(10.0, double(e));
}

// What one line gave: its sample, and with two or more numbers the first (a
// time).
struct LineNumbers {
    int count = 0;  // numbers read: 0, 1, 2, 3, or 4 for four or more
    double time = 0.0;
    Decimal printed;                         // the time's digits; printed.fits false when not plain
    bool labelled = false;                   // a letter before the first number: a title's form
    const char* glued = nullptr;             // with Number::glued, the text against a number
    const char* at[2] = {nullptr, nullptr};  // where the sample's one or two numbers start
    // A word after each number ("0.5 mV"): its unit, judged by the reader.
    std::string_view unit[3];
    bool suffixed = false;
    const char* stray = nullptr;  // a second word after a number's unit
};

// Bytes that part columns, by value: a table costs a load where the
// comparisons cost a branch each, on every byte between two numbers.
struct SeparatorTable {
    bool is[256] = {};
    constexpr SeparatorTable() {
        for (char c : {' ', '\t', '\r', '\v', '\f', ',', ';', '|', ':', '/'})
            is[static_cast<unsigned char>(c)] = true;
    }
};
constexpr SeparatorTable kSeparators;
inline bool IsSeparator(char c) { return kSeparators.is[static_cast<unsigned char>(c)]; }

// Between two columns: blanks and any run of ',', ';', '|', ':' or '/' (an
// empty column between two numbers is passed over).
const char* SkipSeparators(const char* q, const char* end) {
    while (q < end && IsSeparator(*q)) ++q;
    return q;
}

// The text before a line's first number: a letter makes the line a title's
// form; "nan" or "inf" alone is a time that is not finite.
enum class Prefix { none, labelled, not_finite, damaged };
Prefix ReadPrefix(const char* begin, const char* p) {
    const char* e = p;
    while (e > begin && IsSeparator(e[-1])) --e;
    const char* b = begin;
    while (b < e && IsBlank(*b)) ++b;
    const auto is = [&](std::string_view word) {
        if (size_t(e - b) != word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(b[i])) != word[i]) return false;
        return true;
    };
    if (is("nan") || is("inf") || is("infinity")) return Prefix::not_finite;
    bool high = false;
    for (const char* c = begin; c < p; ++c) {
        if (std::isalpha(static_cast<unsigned char>(*c))) return Prefix::labelled;
        high = high || static_cast<unsigned char>(*c) >= 0x80;
    }
    return high ? Prefix::damaged : Prefix::none;
}

inline bool StartsWord(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') || u >= 0x80;
}

struct Scale;
enum class UnitWord;
UnitWord ReadUnitWord(std::string_view word, bool& time, Scale& scale);
bool KnownUnitWord(std::string_view word);
bool UnitQualifier(std::string_view word);

// A word after a number, q past the separators after it: the number's unit
// ("0.5 mV", "1e-11 s", "0.5 m V", "0.5 mV pk"), kept in got.unit[i]; another
// word after it is stray. "nan" and "inf" are numbers. Returns where the
// next number may start.
const char* Suffix(const char* q, const char* end, LineNumbers& got, int i) {
    if (q >= end || !StartsWord(*q)) return q;
    const auto word_end = [&](const char* b) {
        while (b < end && !IsSeparator(*b)) ++b;
        return b;
    };
    const char* e = word_end(q);
    std::string_view word(q, size_t(e - q));
    float number;
    if (ParseNumber(q, end, number) != Number::none) return q;
    // "m V": a prefix a blank apart from its unit.
    const char* n = e;
    while (n < end && IsBlank(*n)) ++n;
    if (word.size() == 1 && n < end && StartsWord(*n)) {
        const char* ne = word_end(n);
        if (KnownUnitWord(std::string_view(q, size_t(ne - q)))) e = ne;
    }
    got.unit[i] = std::string_view(q, size_t(e - q));
    got.suffixed = true;
    e = SkipSeparators(e, end);
    if (e < end && StartsWord(*e) && UnitQualifier(std::string_view(e, size_t(word_end(e) - e))))
        e = SkipSeparators(word_end(e), end);
    if (e < end && StartsWord(*e)) got.stray = e;
    return e;
}

// Whether text stands against the number that ends at q: anything but a
// separator or the line's end. Sets got.glued to it.
bool Glued(const char* q, const char* end, LineNumbers& got) {
    if (q >= end || IsSeparator(*q)) return false;
    got.glued = q;
    return true;
}

// The sample of one line: the second number when there are two, the second
// less the third with three (time, P, N), else the only one. A line without
// a label whose number has text against it is Number::glued (a labelled
// line is a title or footer, read for its form only).
Number LineValue(std::string_view line, float& value, LineNumbers& got) {
    got.count = 0;
    got.labelled = false;
    got.glued = nullptr;
    got.printed = Decimal{};
    got.printed.fits = false;
    got.at[0] = got.at[1] = nullptr;
    if (got.suffixed) {
        got.unit[0] = got.unit[1] = got.unit[2] = {};
        got.suffixed = false;
        got.stray = nullptr;
    }
    const char* end = line.data() + line.size();
    const char* p = line.data();
    while (p < end && !StartsNumber(*p)) ++p;
    if (p == end) return Number::none;
    if (p != line.data()) {
        const Prefix prefix = ReadPrefix(line.data(), p);
        if (prefix == Prefix::not_finite) {
            const Number only = ParseNumber(p, end, value);
            if (only == Number::none) return only;
            got.count = 2;
            got.time = NAN;
            return only;
        }
        if (prefix == Prefix::damaged) {
            got.glued = line.data();
            return Number::damaged;
        }
        got.labelled = prefix == Prefix::labelled;
    }
    const bool strict = !got.labelled;
    // The first number is converted as a float only when no second number
    // follows; a time beyond the float range is never stored as a sample.
    float first;
    Decimal decimal;
    const char* q = SkipDecimal(p, end, decimal);
    const bool plain = q != nullptr;
    if (q == nullptr && ParseNumber(p, end, first, &q) == Number::none) q = nullptr;
    if (q == nullptr) return Number::none;
    const char* first_end = q;
    if (strict && Glued(first_end, end, got)) return Number::glued;
    q = SkipSeparators(q, end);
    if (strict && q < end && StartsWord(*q)) q = Suffix(q, end, got, 0);
    got.at[0] = q;
    const char* second_end = nullptr;
    const Number second = ParseNumber(q, end, value, &second_end);
    if (second != Number::none) {
        if (strict && Glued(second_end, end, got)) return Number::glued;
        got.count = 2;
        if (plain && decimal.Value(got.time)) {
            got.printed = decimal;
        } else {
            const char* t = p + (*p == '+' && first_end - p > 1 && p[1] != '-' ? 1 : 0);
            const auto r = std::from_chars(t, first_end, got.time, std::chars_format::general);
            if (r.ec != std::errc() || r.ptr != first_end) got.time = NAN;
        }
        const char* r = SkipSeparators(second_end, end);
        if (strict && r < end && StartsWord(*r)) r = Suffix(r, end, got, 1);
        float third;
        const char* third_end = nullptr;
        if (r == end) return second;
        const Number n = ParseNumber(r, end, third, &third_end);
        if (n == Number::none) return second;
        got.at[1] = r;
        if (strict && Glued(third_end, end, got)) return Number::glued;
        got.count = 3;
        const char* after = SkipSeparators(third_end, end);
        if (strict && after < end && StartsWord(*after)) after = Suffix(after, end, got, 2);
        if (after != end) {
            float fourth;
            if (ParseNumber(after, end, fourth) != Number::none) got.count = 4;
        }
        if (n != Number::ok) return n;
        value -= third;
        return second;
    }
    const Number only = ParseNumber(p, end, value);
    if (only != Number::none) got.count = 1;
    got.at[0] = p;
    return only;
}

bool BlankLine(std::string_view line) { return std::all_of(line.begin(), line.end(), IsBlank); }

// The first column of the data lines. Its step, the sample interval, is the
// slope of the least-squares line through every time against its line's
// place: a column printed to few digits far from 0 rounds each time by more
// than a step, and a step through the two ends alone keeps their rounding
// (six digits from 100 us at 16 ps read 525 ppm short that way).
//
// The damage checks judge against the step through the ends, which a
// damaged line in the middle does not move. Line k should hold t0 + k x step
// within half a step, that is (t - t0) / (k + 1/2) <= step <= (t - t0) /
// (k - 1/2): the tightest of those bounds decide at the end, without keeping
// the times. That misses a line lost near the middle, where the step
// through the ends takes up half of it, so each line must also follow the
// one before by a step, within both times' printed rounding and a tenth of a
// step: a lost line shows as a printed gap no intact pair has wherever the
// rounding is finer than about half a step. Every time may stand off by its
// own printed rounding (a time column printed to six digits at 10 us steps
// in tens of picoseconds).
class TimeColumn {
  public:
    // A time as printed: its rounding is known once the column has shown
    // its digits, so the first lines wait for the lines after them.
    void add(double t, const Decimal& printed, uint64_t line) {
        if (printed.fits) {
            digits_ = std::max(digits_, PrintedDigits(printed));
            zeros_kept_ = zeros_kept_ || printed.trailing_zero;
        }
        if (!settled_) {
            pending_.push_back({t, printed, line});
            if (pending_.size() >= kSettle) finish();
            return;
        }
        place(t, Rounding(printed), line);
    }
    // Every line added is placed.
    void finish() {
        if (settled_) return;
        settled_ = true;
        for (const Pending& p : pending_) place(p.t, Rounding(p.printed), p.line);
        std::vector<Pending>().swap(pending_);
    }

  private:
    struct Pending {
        double t;
        Decimal printed;
        uint64_t line;
    };
    double Rounding(const Decimal& d) const {
        return d.fits ? PrintedRounding(d, digits_, zeros_kept_) : 0.0;
    }
    void place(double t, double rounding, uint64_t line) {
        const Time now{t, rounding, line, count_};
        if (count_ == 0) first_ = now;
        const double k = double(count_);
        if (count_ > 0) {
            const double span = t - first_.t, slack = rounding + first_.r;
            TightenEnds(low_, span - slack, k + 0.5, now, true);
            TightenEnds(high_, span + slack, k - 0.5, now, false);
            const double gap = t - last_.t, near = rounding + last_.r;
            Tighten(longest_, gap - near, 1.0, now, true);
            Tighten(shortest_, gap + near, 1.0, now, false);
            if (gap < 0.0) ++backward_;
            last_gap_ = gap;
            last_near_ = near;
            gaps_[count_ <= kGaps ? count_ - 1 : kGaps + count_ % kGaps] = gap;
        }
        // The least-squares sums, gathered by blocks of lines from the
        // block's first time and folded into the column's centred sums a
        // block at a time, so that long columns lose no digits and no line
        // waits for a division.
        if (block_n_ == 0) block_t0_ = t;
        const double u = t - block_t0_;
        block_su_ += u;
        block_sku_ += double(block_n_) * u;
        if (++block_n_ == kBlock) Fold();
        const double r2 = rounding * rounding;
        r_[0] += r2;
        r_[1] += k * r2;
        r_[2] += k * k * r2;
        r_most_ = std::max(r_most_, rounding);
        if (count_ < kEnds) first_lines_[count_] = now;
        last_lines_[count_ % kEnds] = now;
        if (count_ < 3) head_[count_] = now;
        // The last three lines in turn; the newest is last_.
        tail_[count_ % 3] = now;
        last_ = now;
        ++count_;
    }

  public:
    // The first time, or 0 without one.
    double first() const { return count_ > 0 ? first_.t : 0.0; }
    // The step, or 0 without two timed lines. Roundings that do not spread
    // evenly (more digits past a power of ten, halves rounded one way) can
    // pull the line off the steps the printed ends allow: it is kept in them.
    // The step through the ends where it agrees with that line within the
    // line's uncertainty: exact for a column printed exactly.
    double step() const {
        Fold();
        if (count_ < 2 || !(s_kk_ > 0)) return 0.0;
        double line = s_ku_ / s_kk_;
        const auto [low, high] = printed_steps();
        if (high > low) line = std::clamp(line, low, high);
        const double ends = ends_step();
        const bool printed = !(high > low) || (ends >= low && ends <= high);
        return printed && std::fabs(ends - line) <= tolerance_at(line) ? ends : line;
    }
    // How far the step may stand off through the printed rounding of the
    // times: three standard deviations of the slope for roundings spread
    // evenly over their half units, and the bias of a staircase (a time
    // printed alike on many lines in a row) on top.
    // Where the roundings do not spread (a step that is a round number of
    // the printed digits' units), every step that keeps the times printed
    // as they are is as likely: half the range of steps through the first
    // and last lines' printed intervals counts too.
    double step_tolerance() const { return tolerance_at(step()); }
    double tolerance_at(double step) const {
        Fold();
        if (count_ < 2 || !(s_kk_ > 0)) return 0.0;
        const double kb = mean_k_;
        const double spread = std::max(0.0, r_[2] - 2.0 * kb * r_[1] + kb * kb * r_[0]) / 3.0;
        const double n = double(count_), dt = std::fabs(step);
        const double staircase = dt > 0 ? 12.0 * r_most_ * r_most_ / (dt * n * n) : 0.0;
        return std::max(3.0 * std::sqrt(spread) / s_kk_ + staircase, printed_range());
    }
    // Success, or a refusal naming the line whose time is off its place.
    VelkStatus check() const {
        if (count_ < 2) return Velk_SUCCESS;
        // A damaged first or last line moves the step through the ends: each
        // is judged first against the step of the lines within.
        if (count_ >= 6) {
            const Time& t0 = tail_[count_ % 3];  // oldest of the last three
            const Time& t1 = tail_[(count_ + 1) % 3];
            const Time& t2 = tail_[(count_ + 2) % 3];
            const double inner = (t1.t - head_[1].t) / double(count_ - 3);
            if (inner > 0.0) {
                // A line lost after the first leaves it two steps before
                // the second: the second is named.
                if (!Follows(head_[0], head_[1], inner) && Follows(head_[1], head_[2], inner))
                    return Whole(head_[0], head_[1], inner)
                               ? Refuse(head_[1], inner, Apart(head_[0], head_[1], inner))
                               : Refuse(head_[0], inner, "");
                if (!Follows(t1, t2, inner) && Follows(t0, t1, inner)) return Refuse(t2, inner, "");
            }
        }
        const double dt = ends_step();
        if (!(dt > 0.0) || !std::isfinite(dt)) {
            const Time& second = head_[1];
            if (dt < 0.0 && 2 * backward_ > count_ - 1)
                return velk::io::Refuse(Velk_ERR_FILE_READ,
                                        "line %llu: time %.9g is below the time before it "
                                        "(%.9g): the time column descends; it must ascend",
                                        static_cast<unsigned long long>(second.line), second.t,
                                        head_[0].t);
            if (dt == 0.0 && backward_ == 0)
                return velk::io::Refuse(Velk_ERR_FILE_READ,
                                        "line %llu: time %.9g is the time before it: the time "
                                        "column does not advance",
                                        static_cast<unsigned long long>(second.line), second.t);
            return Refuse(shortest_.at, dt, "");
        }
        // Of two lines too near or too far apart, the one further off its place.
        // Where a tenth or more of the lines are lost in one gap, the step
        // through the ends is that much long: the lines' own step judges and
        // names the gap.
        const double step = LinesStep(dt);
        const double allowed = 0.1 * step + ends_tolerance();
        // A step too long first: a jump or a lost line is the commoner
        // damage, and a column that bends is named where it bends.
        const Bound* pair = longest_.num > step + allowed    ? &longest_
                            : shortest_.num < step - allowed ? &shortest_
                                                             : nullptr;
        if (pair != nullptr) {
            // A line off its place is out of step with both neighbours, the
            // gaps either side off the step in opposite ways; a jump or a
            // lost line leaves one gap off: the line after it is named.
            const auto off = [&](double gap, double near) {
                return gap - near > step + allowed ? 1 : gap + near < step - allowed ? -1 : 0;
            };
            const int here = off(pair->at.t - pair->before.t, pair->at.r + pair->before.r);
            if (std::isfinite(pair->gap_before) &&
                off(pair->gap_before, pair->near_before) == -here)
                return Refuse(pair->before, step,
                              pair->gap_before == 0.0 ? kNotAdvancing : std::string());
            return Refuse(pair->at, step, Apart(pair->before, pair->at, step));
        }
        // The step through the ends stands off by their rounding.
        const double ends = ends_tolerance();
        if ((dt + ends) * low_.den < low_.num) return Refuse(low_.at, dt, "");
        if ((dt - ends) * high_.den > high_.num) return Refuse(high_.at, dt, "");
        return Velk_SUCCESS;
    }

  private:
    struct Time {
        double t = 0.0, r = 0.0;
        uint64_t line = 0, k = 0;
    };
    // The bound num / den (den > 0) kept as a fraction: lines compare by
    // multiplying, which costs less than a division per line.
    struct Bound {
        double num = 0.0, den = 0.0;
        Time at, before;
        double gap_before = NAN, near_before = 0.0;  // before the line before
    };
    // Half the range of steps of lines that pass through every pair of a
    // first and a last line's printed intervals.
    double printed_range() const {
        const auto [low, high] = printed_steps();
        return high > low && std::isfinite(high - low) ? 0.5 * (high - low) : 0.0;
    }
    // The least and greatest such steps (low > high when no line passes).
    std::pair<double, double> printed_steps() const {
        if (steps_of_ == count_) return printed_steps_;
        steps_of_ = count_;
        printed_steps_ = {-INFINITY, INFINITY};
        auto& [low, high] = printed_steps_;
        const uint64_t m = std::min<uint64_t>(count_, kEnds);
        // The ends' bounds in arrays of their own: the pairs' loop (a
        // million of them) then runs without a branch.
        std::vector<double> b_low(m), b_high(m), b_k(m);
        for (uint64_t j = 0; j < m; ++j) {
            b_low[j] = last_lines_[j].t - last_lines_[j].r;
            b_high[j] = last_lines_[j].t + last_lines_[j].r;
            b_k[j] = double(last_lines_[j].k);
        }
        const bool apart = count_ >= 2 * kEnds;  // every last line after every first one
        for (uint64_t i = 0; i < m; ++i) {
            const Time& a = first_lines_[i];
            const double a_high = a.t + a.r, a_low = a.t - a.r, a_k = double(a.k);
            if (apart) {
                double lo = low, hi = high;
                for (uint64_t j = 0; j < m; ++j) {
                    const double steps = b_k[j] - a_k;
                    const double l = (b_low[j] - a_high) / steps, h = (b_high[j] - a_low) / steps;
                    lo = l > lo ? l : lo;
                    hi = h < hi ? h : hi;
                }
                low = lo;
                high = hi;
                continue;
            }
            for (uint64_t j = 0; j < m; ++j) {
                const Time& b = last_lines_[j];
                if (b.k <= a.k) continue;
                const double steps = double(b.k - a.k);
                low = std::max(low, (b.t - b.r - (a.t + a.r)) / steps);
                high = std::min(high, (b.t + b.r - (a.t - a.r)) / steps);
            }
        }
        return printed_steps_;
    }
    double ends_step() const {
        return count_ > 1 ? (last_.t - first_.t) / double(count_ - 1) : 0.0;
    }
    double ends_tolerance() const {
        return count_ > 1 ? (first_.r + last_.r) / double(count_ - 1) : 0.0;
    }
    // The bounds through the first line move on most lines of a good
    // column: only their line is kept, not the pair before it.
    static void TightenEnds(Bound& b, double num, double den, const Time& now, bool up) {
        const double a = num * b.den, c = b.num * den;
        if (b.at.line == 0 || (up ? a > c : a < c)) {
            b.num = num;
            b.den = den;
            b.at = now;
        }
    }
    void Tighten(Bound& b, double num, double den, const Time& now, bool up) const {
        const double a = num * b.den, c = b.num * den;
        if (b.at.line == 0 || (up ? a > c : a < c))
            b = {num, den, now, last_, count_ > 1 ? last_gap_ : NAN, last_near_};
    }
    // Whether b follows a by two steps: one line lost between them.
    static bool Whole(const Time& a, const Time& b, double dt) {
        const double steps = (b.t - a.t) / dt, slack = (a.r + b.r) / dt + 0.1;
        return std::fabs(steps - 2.0) <= slack;
    }
    static bool Follows(const Time& a, const Time& b, double dt) {
        const double gap = b.t - a.t, near = a.r + b.r;
        return gap + near >= 0.5 * dt && gap - near <= 1.5 * dt;
    }
    // How far line x follows the line before it, in steps.
    static std::string Apart(const Time& before, const Time& x, double dt) {
        if (x.t == before.t) return kNotAdvancing;
        char text[160];
        std::snprintf(text, sizeof text, ": %.3g steps after line %llu's time %.9g",
                      (x.t - before.t) / dt, static_cast<unsigned long long>(before.line),
                      before.t);
        return text;
    }
    // A time repeated inside a column that advances elsewhere.
    static constexpr const char* kNotAdvancing =
        ": the time of the line before it: the time column does not advance there";
    static VelkStatus Refuse(const Time& x, double dt, const std::string& detail) {
        return velk::io::Refuse(Velk_ERR_FILE_READ,
                                "line %llu: time %.9g is out of step with the time column "
                                "(step %.6g)%s",
                                static_cast<unsigned long long>(x.line), x.t, dt, detail.c_str());
    }
    // The median gap between neighbours of the first and last lines kept,
    // where the printing resolves it well and one long gap alone keeps the
    // step through the ends from it; else that step.
    double LinesStep(double ends) const {
        const uint64_t n = std::min<uint64_t>(count_ - 1, 2 * kGaps);
        if (n < 16) return ends;
        double kept[2 * kGaps];
        std::copy(gaps_, gaps_ + n, kept);
        std::nth_element(kept, kept + n / 2, kept + n);
        const double typical = kept[n / 2];
        if (!(typical > 0.0) || r_most_ > 0.05 * typical ||
            std::fabs(ends - typical) <= 0.01 * typical)
            return ends;
        // Only where one gap makes the difference: without it the ends step
        // as the lines do (a column that bends is judged by its ends).
        const double gap = longest_.num + longest_.at.r + longest_.before.r;
        const double rest = (last_.t - first_.t - gap) / double(count_ - 2);
        return gap > 2.0 * typical && std::fabs(rest - typical) <= 0.01 * typical ? typical : ends;
    }
    static constexpr uint64_t kGaps = 64;  // gaps kept of each end
    double gaps_[2 * kGaps] = {};
    static constexpr uint64_t kEnds = 1024;      // lines of each end kept for printed_steps()
    static constexpr size_t kSettle = 1u << 16;  // lines that wait for the column's digits
    std::vector<Pending> pending_;
    bool settled_ = false;
    int digits_ = 0;           // the most significant digits a time showed
    bool zeros_kept_ = false;  // a time printed a trailing zero after its point
    uint64_t count_ = 0, backward_ = 0;
    double last_gap_ = NAN, last_near_ = 0.0;  // between the last two lines
    Time first_, last_, head_[3], tail_[3];
    Time first_lines_[kEnds], last_lines_[kEnds];
    mutable uint64_t steps_of_ = ~uint64_t{0};  // the count printed_steps_ was found for
    mutable std::pair<double, double> printed_steps_;
    Bound low_, high_, longest_, shortest_;
    // The lines' places k are 0, 1, 2...: their mean and centred sum of
    // squares are (n - 1) / 2 and n (n^2 - 1) / 12 of the n lines folded.
    // Each block's times count from its first; its centred sums join the
    // column's as two groups' do.
    void Fold() const {
        if (block_n_ == 0) return;
        const double nb = double(block_n_), n = double(folded_), total = n + nb;
        const double block_k = 0.5 * (nb - 1.0);
        const double mean_ub = block_su_ / nb;
        const double c_ku = block_sku_ - block_k * block_su_;
        const double mean_kb = n + block_k;
        const double du = (block_t0_ - first_.t) + mean_ub - mean_u_;
        const double dk = mean_kb - mean_k_;
        mean_u_ += du * nb / total;
        s_ku_ += c_ku + dk * du * n * nb / total;
        folded_ += block_n_;
        mean_k_ = 0.5 * (total - 1.0);
        s_kk_ = total * (total * total - 1.0) / 12.0;
        block_n_ = 0;
        block_su_ = block_sku_ = 0.0;
    }
    static constexpr uint32_t kBlock = 256;  // lines a block
    mutable uint32_t block_n_ = 0;
    mutable uint64_t folded_ = 0;
    mutable double block_t0_ = 0.0, block_su_ = 0.0, block_sku_ = 0.0;
    mutable double mean_k_ = 0.0, mean_u_ = 0.0, s_kk_ = 0.0, s_ku_ = 0.0;
    double r_[3] = {0.0, 0.0, 0.0}, r_most_ = 0.0;
};

// What the last text export found beside the samples, for each file read in
// the order read.
struct TextNotes {
    double step[2] = {0.0, 0.0};  // the time column's step; 0 without one
    double step_tolerance[2] = {0.0, 0.0};
    uint32_t titles[2] = {0, 0};        // numbered lines before the data passed over
    uint32_t header_alike[2] = {0, 0};  // skipped lines holding numbers as the data lines do
    int32_t columns[2] = {0, 0};
    double first_time[2] = {0.0, 0.0};
    uint32_t samples[2] = {0, 0};
    uint64_t nan_line[2] = {0, 0};
    uint64_t unit_line[2] = {0, 0};
    double time_unit[2] = {1.0, 1.0}, value_unit[2] = {1.0, 1.0};
    int files = 0;
};
TextNotes& LastNotes() {
    static TextNotes notes;
    return notes;
}
// A text export's status; a failed read leaves no notes behind.
VelkStatus KeepNotes(VelkStatus st) {
    if (VELK_STATUS_IS_ERROR(st)) LastNotes() = {};
    return st;
}

// What one file gave besides its values.
struct FileNotes {
    double step = 0.0, step_tolerance = 0.0;
    uint32_t titles = 0, header_alike = 0;
    int32_t columns = 0;
    double first_time = 0.0;
    uint64_t nan_line = 0;
    uint64_t unit_line = 0;  // the title whose units were applied
    double time_unit = 1.0, value_unit = 1.0;
};

constexpr const char* kCountWords[] = {"none", "one", "two", "three", "four or more"};
const char* NumbersWord(int count) {
    static constexpr const char* kWords[] = {"no number", "one number", "two numbers",
                                             "three numbers", "four or more numbers"};
    return kWords[std::clamp(count, 0, 4)];
}

// A binary file (an image, a scope's own format) given a text name: its
// bytes would read as stray numbers. Its start holds control bytes that no
// text export writes.
VelkStatus RefuseBinary(const InputFile& file) {
    unsigned char head[4096];
    const uint64_t n = std::min<uint64_t>(sizeof head, file.size());
    if (!file.read_at(0, head, n)) return Velk_SUCCESS;  // the line reader reports it
    uint64_t line = 1, line_start = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const unsigned char c = head[i];
        if (c < 0x20 && c != '\n' && !IsBlank(char(c)))
            return velk::io::Refuse(Velk_ERR_FILE_READ,
                                    "not a text file: byte %llu is 0x%02X, which no text holds; "
                                    "line %llu: %s at column %llu",
                                    static_cast<unsigned long long>(i + 1), c,
                                    static_cast<unsigned long long>(line),
                                    c == 0 ? "a NUL byte" : "a control byte",
                                    static_cast<unsigned long long>(i - line_start + 1));
        // Line ends as the line reader counts them: CRs before an LF are
        // part of its line end.
        uint64_t j = i;
        while (c == '\r' && j < n && head[j] == '\r') ++j;
        if (c == '\n' || (c == '\r' && (j == n || head[j] != '\n'))) {
            ++line;
            line_start = i + 1;
        }
    }
    return Velk_SUCCESS;
}

// A control byte inside a line (a NUL past the file's start, where a copy
// or a disk went wrong): no text export writes one, and read as a separator
// or glued text it would hide the damage. Names the line and the byte.
VelkStatus RefuseControlByte(std::string_view line, uint64_t number) {
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 && !IsBlank(char(c)))
            return velk::io::Refuse(Velk_ERR_FILE_READ,
                                    "line %llu: %s (0x%02X) at column %zu, which no text holds: "
                                    "the file is damaged",
                                    static_cast<unsigned long long>(number),
                                    c == 0 ? "a NUL byte" : "a control byte", c, i + 1);
    }
    return Velk_SUCCESS;
}

// A line whose number has text glued to it ("0.2O", "1e-1x5", "1.6e-11s"):
// read as its leading number it would give another value, so it is damage
// wherever it stands. Names the line and the word holding the number.
VelkStatus RefuseGlued(std::string_view line, const char* glued, uint64_t number) {
    const char* begin = line.data();
    const char* end = begin + line.size();
    const char* b = glued;
    while (b > begin && !IsSeparator(b[-1])) --b;
    const char* e = glued;
    while (e < end && !IsSeparator(*e)) ++e;
    const int shown = static_cast<int>(std::min<std::ptrdiff_t>(e - b, 40));
    return velk::io::Refuse(Velk_ERR_FILE_READ,
                            "line %llu: \"%.*s\" is a number with text glued to it; a data "
                            "line holds numbers apart by blanks, ',', ';', '|', ':' or '/'",
                            static_cast<unsigned long long>(number), shown, b);
}

// A unit a column title gives: numbers in it are divided by `factor`
// (mV: 1000), or multiplied by it for a larger unit (kV).
struct Scale {
    double factor = 1.0;
    bool divide = true;
    double apply(double x) const { return divide ? x / factor : x * factor; }
    bool none() const { return factor == 1.0; }
};

// What a word says as a unit: none for an ordinary word ("Time", "CH1",
// "probe"), known with its kind and scale, or unknown for a volt or second
// with a prefix no capture is given in (MV, ks).
enum class UnitWord { none, known, unknown };

// Case is not told apart but for the one-letter prefixes m and M ("MilliVolts"
// is milli, "MV" mega). The micro sign in UTF-8 (U+00B5 or U+03BC) reads as u.
UnitWord ReadUnitWord(std::string_view word, bool& time, Scale& scale) {
    std::string u;
    for (char c : word)
        if (!IsBlank(c)) u += c;
    for (const char* micro : {"\xC2\xB5", "\xCE\xBC"})
        if (u.starts_with(micro)) u.replace(0, 2, "u");
    const bool mega_letter = u.size() > 1 && u[0] == 'M';
    for (char& c : u) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const struct {
        const char* name;
        bool time;
    } kBases[] = {{"v", false},  {"volt", false}, {"volts", false}, {"s", true},
                  {"sec", true}, {"secs", true},  {"second", true}, {"seconds", true}};
    static const struct {
        const char* name;
        Scale scale;
    } kPrefixes[] = {{"", {1.0, true}},      {"p", {1e12, true}},    {"n", {1e9, true}},
                     {"u", {1e6, true}},     {"m", {1e3, true}},     {"k", {1e3, false}},
                     {"pico", {1e12, true}}, {"nano", {1e9, true}},  {"micro", {1e6, true}},
                     {"milli", {1e3, true}}, {"kilo", {1e3, false}}, {"mega", {1e6, false}}};
    for (const auto& base : kBases) {
        const std::string_view b(base.name);
        if (u.size() < b.size() || std::string_view(u).substr(u.size() - b.size()) != b) continue;
        const std::string_view prefix = std::string_view(u).substr(0, u.size() - b.size());
        for (const auto& x : kPrefixes) {
            if (prefix != x.name) continue;
            time = base.time;
            scale = x.scale;
            const bool mega = (prefix == "m" && mega_letter) || prefix == "mega";
            // A capture's samples are never in megavolts nor its times in
            // kiloseconds: such a word is a slip, not a scale.
            if (mega || (time && !scale.divide)) return UnitWord::unknown;
            return UnitWord::known;
        }
    }
    return UnitWord::none;
}

bool KnownUnitWord(std::string_view word) {
    bool time = false;
    Scale scale;
    return ReadUnitWord(word, time, scale) == UnitWord::known;
}

// Words a unit may stand with in a bracket ("(mV pk)", "[V rms]").
bool UnitQualifier(std::string_view word) {
    std::string w(word);
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* q : {"pk", "peak", "pp", "p-p", "pk-pk", "rms", "diff", "avg"})
        if (w == q) return true;
    return false;
}

bool IsWordByte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '.' || c == '%' || c == '-' || u >= 0x80;
}

// One unit a line gave, for the refusals to name.
struct UnitSeen {
    std::string word;
    uint64_t line = 0;
};

// Where a unit was named, by kind: the time column's and the samples'.
struct TitleUnits {
    Scale time, volts;
    bool time_named = false, volts_named = false;
    UnitSeen time_unit, volts_unit;
};

// Keeps one unit of a kind: another that differs refuses the file, naming
// both and their lines.
VelkStatus KeepUnit(TitleUnits& units, bool time, const Scale& scale, std::string_view word,
                    std::string_view line_text, uint64_t line) {
    bool& named = time ? units.time_named : units.volts_named;
    Scale& kept = time ? units.time : units.volts;
    UnitSeen& seen = time ? units.time_unit : units.volts_unit;
    const int shown = static_cast<int>(std::min<size_t>(line_text.size(), 60));
    if (named && (kept.factor != scale.factor || kept.divide != scale.divide)) {
        if (seen.line == line)
            return velk::io::Refuse(Velk_ERR_FILE_READ,
                                    "line %llu: the title \"%.*s\" gives two %s units, \"%s\" and "
                                    "\"%.*s\"; the reader takes one for its %s",
                                    static_cast<unsigned long long>(line), shown, line_text.data(),
                                    time ? "time" : "voltage", seen.word.c_str(),
                                    static_cast<int>(word.size()), word.data(),
                                    time ? "time column" : "sample columns");
        return velk::io::Refuse(Velk_ERR_FILE_READ,
                                "line %llu: \"%.*s\" gives the %s unit \"%.*s\" where line %llu "
                                "gave \"%s\"; the reader takes one unit for its %s",
                                static_cast<unsigned long long>(line), shown, line_text.data(),
                                time ? "time" : "voltage", static_cast<int>(word.size()),
                                word.data(), static_cast<unsigned long long>(seen.line),
                                seen.word.c_str(), time ? "time column" : "sample columns");
    }
    if (!named) seen = {std::string(word), line};
    named = true;
    kept = scale;
    return Velk_SUCCESS;
}

VelkStatus RefuseUnitWord(std::string_view line_text, std::string_view word, uint64_t line) {
    const int shown = static_cast<int>(std::min<size_t>(line_text.size(), 60));
    return velk::io::Refuse(Velk_ERR_FILE_READ,
                            "line %llu: the title \"%.*s\" gives the unit \"%.*s\", which the "
                            "reader does not know: a title may give V, mV, uV, nV, pV or kV and "
                            "s, ms, us, ns or ps (without one, volts and seconds)",
                            static_cast<unsigned long long>(line), shown, line_text.data(),
                            static_cast<int>(word.size()), word.data());
}

// Whether a word of the line is a number alone ("Record Length,4000"; not
// "CH1").
bool HoldsNumber(std::string_view line) {
    const char* end = line.data() + line.size();
    for (const char* p = line.data(); p < end;) {
        while (p < end && !IsWordByte(*p)) ++p;
        const char* w = p;
        while (p < end && IsWordByte(*p)) ++p;
        Decimal d;
        if (w < p && SkipDecimal(w, p, d) == p) return true;
    }
    return false;
}

// "m V": a one-letter prefix a blank apart from its unit. The end of the
// unit the word [w, we) begins, or we for a word of its own.
const char* PrefixApart(const char* w, const char* we, const char* end) {
    if (we - w != 1) return we;
    const char* n = we;
    while (n < end && *n == ' ') ++n;
    const char* ne = n;
    while (ne < end && IsWordByte(*ne)) ++ne;
    bool time = false;
    Scale scale;
    if (ne == n || ReadUnitWord({n, size_t(ne - n)}, time, scale) != UnitWord::known ||
        !scale.none())
        return we;
    return ReadUnitWord({w, size_t(ne - w)}, time, scale) != UnitWord::none ? ne : we;
}

// The units a line before the data gives its columns, wherever they stand:
// in a bracket ("Voltage (mV)", "Time [ns]", "{mV}", "<mV>"), after '_', '/',
// ',' or " in " ("Voltage_mV", "U/mV", "Voltage in mV"), alone ("Volts"),
// prefix and unit apart ("(m V)"). A word after a number is that figure's
// unit ("Sample Interval,25 ps"), not a column's. A bracket of a unit's form
// the reader does not take ("(a.u.)", "[div]", "(mV/div)") on the column
// title (`column_title`: the last line of words alone before the data; on
// other lines such a bracket is a setting's, "Coupling (DC)"), a volt or second
// of a prefix it does not take, or two units of one kind that differ, refuse
// the file naming the unit and the line: its numbers would be read as
// seconds and volts, another value. `after_data`: the line follows lines of
// data among the skipped header lines, and names no column of the data read.
VelkStatus ReadTitleUnits(std::string_view title, uint64_t line, TitleUnits& units,
                          bool after_data = false, bool column_title = false) {
    const char* begin = title.data();
    const char* end = begin + title.size();
    // A line that holds a number is a figure's ("Horizontal Scale (ns/div),1e-9")
    // or a numbered title's: a bracket the reader does not take there is the
    // figure's unit, passed over with every word in it.
    const bool numbered = HoldsNumber(title);
    std::vector<std::pair<const char*, const char*>> figures;
    // Brackets of a unit's form: every word a unit or its qualifier.
    for (const char* p = begin; p < end; ++p) {
        const char close = *p == '('   ? ')'
                           : *p == '[' ? ']'
                           : *p == '{' ? '}'
                           : *p == '<' ? '>'
                                       : 0;
        if (close == 0) continue;
        const char* b = p + 1;
        const char* e = std::find(b, end, close);
        if (e == end) break;
        while (b < e && IsBlank(*b)) ++b;
        const char* c = e;
        while (c > b && IsBlank(c[-1])) --c;
        const std::string_view inside(b, size_t(c - b));
        const bool unit_like = !inside.empty() && inside.size() <= 12 &&
                               std::all_of(inside.begin(), inside.end(), [](char ch) {
                                   const unsigned char u = static_cast<unsigned char>(ch);
                                   return std::isalpha(u) || ch == '.' || ch == '%' || ch == '/' ||
                                          ch == ' ' || ch == '-' || u >= 0x80;
                               });
        p = e;
        if (!unit_like) continue;
        bool any = false, stray = false;
        for (const char* w = inside.data(); w < c;) {
            while (w < c && !IsWordByte(*w)) ++w;
            const char* we = w;
            while (we < c && IsWordByte(*we)) ++we;
            if (w == we) break;
            we = PrefixApart(w, we, c);
            const std::string_view word(w, size_t(we - w));
            bool t = false;
            Scale s;
            const UnitWord got = ReadUnitWord(word, t, s);
            any = any || got == UnitWord::known;
            stray = stray || got == UnitWord::unknown ||
                    (got == UnitWord::none && !UnitQualifier(word));
            w = we;
        }
        if (!any || stray) {
            if (!numbered && column_title) return RefuseUnitWord(title, inside, line);
            figures.emplace_back(b, c);
        }
    }
    // Every word: a unit after a name is a column's.
    bool after_number = false;
    for (const char* p = begin; p < end;) {
        while (p < end && !IsWordByte(*p)) ++p;
        const char* w = p;
        while (p < end && IsWordByte(*p)) ++p;
        if (w == p) break;
        std::string_view word(w, size_t(p - w));
        Decimal d;
        if (SkipDecimal(w, p, d) == p) {
            after_number = true;
            continue;
        }
        if (std::any_of(figures.begin(), figures.end(),
                        [&](const auto& f) { return w >= f.first && w < f.second; }))
            continue;
        // "mV/div": a scale per division, a figure's unit.
        if (end - p >= 4 && p[0] == '/' && std::tolower(static_cast<unsigned char>(p[1])) == 'd' &&
            std::tolower(static_cast<unsigned char>(p[2])) == 'i' &&
            std::tolower(static_cast<unsigned char>(p[3])) == 'v') {
            after_number = false;
            continue;
        }
        // A word after a number (blanks or separators between) is its unit.
        const bool figure = after_number;
        after_number = false;
        bool t = false;
        Scale s;
        p = PrefixApart(w, p, end);
        word = std::string_view(w, size_t(p - w));
        const UnitWord got = ReadUnitWord(word, t, s);
        if (got == UnitWord::none || figure) continue;
        if (got == UnitWord::unknown) return RefuseUnitWord(title, word, line);
        if (after_data)
            return velk::io::Refuse(
                Velk_ERR_FILE_READ,
                "line %llu: \"%.*s\" gives the unit \"%.*s\" after lines of data among the skipped "
                "header lines: which columns it names is not known",
                static_cast<unsigned long long>(line),
                static_cast<int>(std::min<size_t>(title.size(), 60)), title.data(),
                static_cast<int>(word.size()), word.data());
        if (VelkStatus st = KeepUnit(units, t, s, word, title, line)) return st;
    }
    return Velk_SUCCESS;
}

// The units the first data line's values carry ("1e-11 s,0.5 mV"): each a
// unit of its column's kind, and the title's where it gives one.
VelkStatus ReadValueUnits(std::string_view line, uint64_t number, const LineNumbers& got,
                          TitleUnits& units) {
    const int shown = static_cast<int>(std::min<size_t>(line.size(), 60));
    for (int i = 0; i < 3; ++i) {
        const std::string_view word = got.unit[i];
        if (word.empty()) continue;
        const bool time_column = got.count >= 2 && i == 0;
        bool time = false;
        Scale scale;
        const UnitWord kind = ReadUnitWord(word, time, scale);
        if (kind != UnitWord::known || time != time_column)
            return velk::io::Refuse(
                Velk_ERR_FILE_READ,
                "line %llu: \"%.*s\": the %s carries the word \"%.*s\", which "
                "the reader does not take as its unit: a %s may carry %s",
                static_cast<unsigned long long>(number), shown, line.data(),
                time_column ? "time" : "value", static_cast<int>(word.size()), word.data(),
                time_column ? "time" : "value",
                time_column ? "s, ms, us, ns or ps" : "V, mV, uV, nV, pV or kV");
        if (VelkStatus st = KeepUnit(units, time, scale, word, line, number)) return st;
    }
    return Velk_SUCCESS;
}

// A data line whose values carry other units than the first data line's:
// read under one scale, some would be another value.
VelkStatus RefuseUnitChange(std::string_view line, uint64_t number, std::string_view unit,
                            const std::string& first, uint64_t first_line) {
    const int shown = static_cast<int>(std::min<size_t>(line.size(), 60));
    const std::string now = unit.empty() ? "no unit" : "\"" + std::string(unit) + "\"";
    const std::string was = first.empty() ? "none" : "\"" + first + "\"";
    return velk::io::Refuse(Velk_ERR_FILE_READ,
                            "line %llu: \"%.*s\" carries %s where line %llu's value carried %s; "
                            "the reader takes one unit a column",
                            static_cast<unsigned long long>(number), shown, line.data(),
                            now.c_str(), static_cast<unsigned long long>(first_line), was.c_str());
}

// A second word after a number's unit ("0.5 mV pk x").
VelkStatus RefuseStray(std::string_view line, const char* stray, uint64_t number) {
    const char* end = line.data() + line.size();
    const char* e = stray;
    while (e < end && !IsSeparator(*e)) ++e;
    return velk::io::Refuse(Velk_ERR_FILE_READ,
                            "line %llu: the word \"%.*s\" follows a value's unit; a data line "
                            "holds numbers, each with at most its unit",
                            static_cast<unsigned long long>(number),
                            static_cast<int>(std::min<std::ptrdiff_t>(e - stray, 40)), stray);
}

// A byte of 0x80 or above before a data line's first number, where no
// letter makes the line a title: the line is damaged, as it is wherever
// else such a byte stands against its numbers.
VelkStatus RefuseHighByte(std::string_view line, uint64_t number) {
    size_t i = 0;
    while (i < line.size() && static_cast<unsigned char>(line[i]) < 0x80) ++i;
    return velk::io::Refuse(Velk_ERR_FILE_READ,
                            "line %llu: a byte 0x%02X at column %zu, before the line's first "
                            "number: the line is damaged",
                            static_cast<unsigned long long>(number),
                            i < line.size() ? static_cast<unsigned char>(line[i]) : 0u, i + 1);
}

// A number of a data line in double, for a title's unit to scale before
// the float is rounded (so "123.456" in mV gives the float 0.123456 V does).
double ColumnNumber(const char* p, const char* end) {
    while (p < end && IsBlank(*p)) ++p;
    if (p < end && *p == '+') ++p;
    double d = 0.0;
    std::from_chars(p, end, d, std::chars_format::general);
    return d;
}

// Numbered lines before the data that are titles rather than samples: at
// most this many, and fewer than the data lines after them.
constexpr size_t kMostTitles = 64;

VelkStatus ReadTextValues(const char* path, int32_t header_lines, uint32_t limit, bool pair,
                          std::vector<float>& values, FileNotes& notes) {
    using velk::io::Refuse;
    InputFile file;
    if (!file.open(path)) return Velk_ERR_FILE_READ;
    if (VelkStatus st = RefuseBinary(file)) return st;
    LineReader lines(file);
    std::string_view line;
    float v;
    LineNumbers numbers;
    // Skipped lines by how many numbers they hold: the log tells how many
    // looked like the data.
    uint32_t skipped_alike[5] = {};
    // The units the lines before the data give the columns, and the last
    // line of words alone before the data: the column title.
    TitleUnits units;
    std::string title;
    uint64_t title_line = 0;
    bool header_data = false;  // a skipped line holds a row of the data's form
    for (int32_t i = 0; i < header_lines; ++i) {
        if (!lines.next(line))
            return lines.failed() ? Refuse(Velk_ERR_FILE_READ, "line %d: read error", i + 1)
                                  : Refuse(Velk_ERR_FILE_EOF,
                                           "file ends within its %d header lines", header_lines);
        if (VelkStatus st = RefuseControlByte(line, uint64_t(i) + 1)) return st;
        const Number got = LineValue(line, v, numbers);
        if (got == Number::ok && !numbers.labelled) ++skipped_alike[numbers.count];
        if (std::any_of(line.begin(), line.end(), StartsWord)) {
            if (VelkStatus st = ReadTitleUnits(line, uint64_t(i) + 1, units, header_data))
                return st;
            if (!HoldsNumber(line)) {
                title.assign(line);
                title_line = uint64_t(i) + 1;
            }
        }
        if (got == Number::ok && !numbers.labelled && numbers.count >= 2 && !numbers.suffixed)
            header_data = true;
    }
    uint64_t number = header_lines > 0 ? uint64_t(header_lines) : 0;
    // Damage inside the data moves every later sample: a line without a
    // sample between two samples, a line of another number of columns, or a
    // time off its sample's place refuse the file. Titles before the data
    // (lines of a label and a number, or of fewer numbers than the data
    // lines) and blank lines or a footer after it are passed over.
    uint64_t gap = 0;
    int columns = 0;
    bool data = false;    // a line of the data's form has been read
    size_t labelled = 0;  // leading values of labelled lines, before the data
    size_t titles = 0;    // leading values taken as titles when the data began
    uint64_t first_data_line = 0, titles_line = 0;
    TimeColumn times;
    std::string first_label;
    bool named_figures = false;
    // The units the first data line's values carry ("0.5 mV"): every data
    // line carries the same.
    std::string line_unit[3];
    uint64_t line_unit_at = 0;
    bool line_units = false;
    while ((limit == 0 || values.size() - titles < limit) && lines.next(line)) {
        ++number;
        if (!lines.clean())
            if (VelkStatus st = RefuseControlByte(line, number)) return st;
        const Number got = LineValue(line, v, numbers);
        if (got == Number::glued) return RefuseGlued(line, numbers.glued, number);
        if (got == Number::damaged) return RefuseHighByte(line, number);
        if (!data && (numbers.labelled || got == Number::none) &&
            std::any_of(line.begin(), line.end(), StartsWord)) {
            if (VelkStatus st = ReadTitleUnits(line, number, units)) return st;
            if (!HoldsNumber(line)) {
                title.assign(line);
                title_line = number;
            }
        }
        // A labelled line after the data is a footer, whatever it holds.
        if (data && numbers.labelled && got != Number::none) {
            if (gap == 0) gap = number;
            continue;
        }
        if (got == Number::out_of_range || got == Number::not_finite)
            return Refuse(Velk_ERR_FILE_READ, "line %llu: value %s",
                          static_cast<unsigned long long>(number),
                          got == Number::not_finite ? "not finite" : "out of range");
        if (numbers.count >= 2 && !std::isfinite(numbers.time))
            return Refuse(Velk_ERR_FILE_READ, "line %llu: time not finite",
                          static_cast<unsigned long long>(number));
        if (got != Number::ok) {
            if (gap == 0 && data && !BlankLine(line)) gap = number;
            continue;
        }
        if (!data && numbers.labelled) {
            // A label of its own on each line is a list of named figures
            // (a settings or truth file), no record of samples; labels that
            // differ in a count alone ("Sample1", "Sample2") name samples.
            const std::string_view label = line.substr(0, line.find_first_of(" \t,;=:0123456789"));
            if (labelled == 0)
                first_label.assign(label);
            else if (label != first_label)
                named_figures = true;
            values.push_back(v);
            ++labelled;
            continue;
        }
        // Lines of one number before the first line of more are titles.
        if (numbers.count > columns && columns == 1 && values.size() <= kMostTitles) {
            columns = 0;
            gap = 0;
            data = false;
            labelled = values.size();
            titles_line = first_data_line;
        }
        if (!data) {
            data = true;
            titles = labelled;
            first_data_line = number;
            if (title_line != 0)
                if (VelkStatus st = ReadTitleUnits(title, title_line, units, false, true))
                    return st;
            if (numbers.suffixed) {
                if (VelkStatus st = ReadValueUnits(line, number, numbers, units)) return st;
                for (int i = 0; i < 3; ++i) line_unit[i].assign(numbers.unit[i]);
                line_unit_at = number;
                line_units = true;
            }
        }
        if (numbers.suffixed || line_units) {
            if (numbers.stray != nullptr) return RefuseStray(line, numbers.stray, number);
            for (int i = 0; i < 3; ++i)
                if (numbers.unit[i] != line_unit[i])
                    return RefuseUnitChange(line, number, numbers.unit[i], line_unit[i],
                                            line_unit_at);
        }
        if (gap != 0)
            return Refuse(Velk_ERR_FILE_READ, "line %llu: no sample between two samples",
                          static_cast<unsigned long long>(gap));
        if (columns == 0) {
            columns = numbers.count;
            if (columns == 4)
                return Refuse(Velk_ERR_FILE_READ,
                              "line %llu: four or more numbers a line; the reader takes a value, "
                              "a time and a value, or a time, P and N",
                              static_cast<unsigned long long>(number));
            if (pair && columns == 3)
                return Refuse(Velk_ERR_FILE_READ,
                              "line %llu: three numbers a line (time, P, N); a leg of a pair "
                              "holds a time and a value: give such a file alone as the "
                              "differential, which reads P - N",
                              static_cast<unsigned long long>(number));
        } else if (numbers.count != columns) {
            return Refuse(Velk_ERR_FILE_READ, "line %llu: %s where the lines hold %s",
                          static_cast<unsigned long long>(number), NumbersWord(numbers.count),
                          kCountWords[std::clamp(columns, 0, 4)]);
        }
        if (columns >= 2) times.add(numbers.time, numbers.printed, number);
        if (!units.volts.none() && numbers.at[0] != nullptr) {
            const char* end = line.data() + line.size();
            const double a = units.volts.apply(ColumnNumber(numbers.at[0], end));
            const double b = columns == 3 && numbers.at[1] != nullptr
                                 ? units.volts.apply(ColumnNumber(numbers.at[1], end))
                                 : 0.0;
            // The range is judged in volts: a value in kV may leave it.
            if (std::fabs(a) > FLT_MAX || std::fabs(b) > FLT_MAX)
                return Refuse(Velk_ERR_FILE_READ,
                              "line %llu: value %.9g %s is %.3g V, beyond the range of the "
                              "samples (%.3g V)",
                              static_cast<unsigned long long>(number),
                              ColumnNumber(numbers.at[std::fabs(a) > FLT_MAX ? 0 : 1], end),
                              units.volts_unit.word.c_str(), std::fabs(a) > FLT_MAX ? a : b,
                              double(FLT_MAX));
            v = static_cast<float>(a) - static_cast<float>(b);
        }
        if (std::isnan(v) && notes.nan_line == 0) notes.nan_line = number;
        values.push_back(v);
    }
    if (lines.failed())
        return Refuse(Velk_ERR_FILE_READ, "line %llu: read error",
                      static_cast<unsigned long long>(number + 1));
    // Labelled lines only: they are the data.
    if (!data && named_figures)
        return Refuse(Velk_ERR_FILE_READ,
                      "the file holds no samples: each of the %zu lines read names a figure of its "
                      "own (\"%.40s\" first), as a settings or truth file does",
                      values.size(), first_label.c_str());
    if (!data) titles = 0;
    if (values.size() == titles)
        return Refuse(Velk_ERR_FILE_EOF, "no values after the header lines");
    // Titles outnumbering the data after them are no titles.
    if (titles > 0 && titles >= values.size() - titles && titles_line != 0)
        return Refuse(Velk_ERR_FILE_READ, "line %llu: %s where the lines above hold one",
                      static_cast<unsigned long long>(first_data_line), NumbersWord(columns));
    times.finish();
    if (VelkStatus st = times.check()) return st;
    if (titles > 0) values.erase(values.begin(), values.begin() + std::ptrdiff_t(titles));
    // The checks above judged the times as printed; the interval is in seconds.
    const Scale per = columns >= 2 ? units.time : Scale{};
    notes.step = per.apply(times.step());
    notes.step_tolerance = per.apply(times.step_tolerance());
    notes.titles = static_cast<uint32_t>(titles);
    notes.header_alike = skipped_alike[std::clamp(columns, 0, 4)];
    notes.columns = columns;
    notes.first_time = per.apply(times.first());
    if (!per.none() || !units.volts.none()) {
        notes.unit_line = !units.volts.none() ? units.volts_unit.line : units.time_unit.line;
        notes.time_unit = per.apply(1.0);
        notes.value_unit = units.volts.apply(1.0);
    }
    return Velk_SUCCESS;
}

velk::io::ReadOne TextReader(int32_t header_lines, double sample_interval, bool pair) {
    return [=](const char* path, uint32_t limit, Record& out) {
        // Kept between reads (one caller at a time): fresh pages cost more
        // than the parsing when the same long captures are loaded again.
        static std::vector<float> values;
        constexpr size_t kKeptValues = size_t{64} << 20;
        values.clear();
        FileNotes got;
        VelkStatus st = ReadTextValues(path, header_lines, limit, pair, values, got);
        // The legs of a pair are subtracted sample by sample: their time
        // columns must agree, as a .swf pair's intervals must.
        TextNotes& notes = LastNotes();
        const double other = notes.files == 1 ? notes.step[0] : 0.0;
        if (st == Velk_SUCCESS && other > 0 && got.step > 0 &&
            std::fabs(got.step / other - 1) > 0.01)
            st = velk::io::Refuse(Velk_ERR_SAMPLE_INTERVAL,
                                  "the time column steps %.6g, the other file's %.6g", got.step,
                                  other);
        if (st == Velk_SUCCESS) st = out.make(values.size(), sample_interval, false);
        if (st == Velk_SUCCESS && notes.files < 2) {
            const int i = notes.files++;
            notes.step[i] = got.step;
            notes.step_tolerance[i] = got.step_tolerance;
            notes.titles[i] = got.titles;
            notes.header_alike[i] = got.header_alike;
            notes.columns[i] = got.columns;
            notes.first_time[i] = got.first_time;
            notes.samples[i] = static_cast<uint32_t>(values.size());
            notes.nan_line[i] = got.nan_line;
            notes.unit_line[i] = got.unit_line;
            notes.time_unit[i] = got.time_unit;
            notes.value_unit[i] = got.value_unit;
        }
        if (st == Velk_SUCCESS) std::copy(values.begin(), values.end(), out.w->pfData);
        if (values.capacity() > kKeptValues) std::vector<float>().swap(values);
        return st;
    };
}

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_Read_Text_File(const char* path, int32_t header_lines,
                                        double sample_interval, uint32_t* max_points,
                                        VelkWaveform** waveform, VelkHandle* handle) {
    const velk::ExportCall export_call;
    LastNotes() = {};
    return KeepNotes(velk::io::Guarded([&] {
        return velk::io::ReadSingle(TextReader(header_lines, sample_interval, false), path, nullptr,
                                    max_points, waveform, handle);
    }));
}

VELK_API VelkStatus Velk_Read_Single_Ended_Text_Two_Waveforms(
    const char* positive_path, const char* negative_path, int32_t header_lines,
    double sample_interval, uint32_t* max_points, VelkWaveform** positive,
    VelkHandle* positive_handle, VelkWaveform** negative, VelkHandle* negative_handle,
    float** common_mode, VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    LastNotes() = {};
    return KeepNotes(velk::io::Guarded([&] {
        return velk::io::ReadPair(TextReader(header_lines, sample_interval, true), positive_path,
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
    LastNotes() = {};
    return KeepNotes(velk::io::Guarded([&] {
        return velk::io::ReadDifferential(TextReader(header_lines, sample_interval, true),
                                          positive_path, negative_path, false,
                                          {nullptr, max_points, common_mode, common_mode_handle},
                                          differential, differential_handle);
    }));
}

VELK_API VelkStatus Velk_Get_Text_Time_Steps(double* first, double* second) {
    const velk::ExportCall export_call;
    if (first == nullptr) return Velk_ERR_PARAM_INVALID;
    const TextNotes& notes = LastNotes();
    *first = notes.step[0];
    if (second != nullptr) *second = notes.step[1];
    return Velk_SUCCESS;
}

VELK_API VelkStatus Velk_Get_Text_Read_Notes(VelkTextReadNotes* notes) {
    const velk::ExportCall export_call;
    if (notes == nullptr) return Velk_ERR_PARAM_INVALID;
    const TextNotes& last = LastNotes();
    for (int i = 0; i < 2; ++i) {
        notes->step_tolerance[i] = last.step_tolerance[i];
        notes->titles[i] = last.titles[i];
        notes->header_alike[i] = last.header_alike[i];
        notes->columns[i] = last.columns[i];
        notes->first_time[i] = last.first_time[i];
        notes->samples[i] = last.samples[i];
        notes->nan_line[i] = last.nan_line[i];
        notes->unit_line[i] = last.unit_line[i];
        notes->time_unit[i] = last.time_unit[i];
        notes->value_unit[i] = last.value_unit[i];
    }
    return Velk_SUCCESS;
}

}  // extern "C"
