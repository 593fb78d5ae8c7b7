/*
 * Reads a capture's files into the shared capture records through the reader family that the first
 * data file's type selects, or builds a waveform from a list of crossing times or intervals.
 * get_data checks that every file of the capture names one format and asks for header lines and a
 * sample interval when neither is given. It then reads the data and then the clock, reconciles a
 * text read's time column with the interval, logs cut or short captures, measures the common mode
 * and loads S-parameters. get_cross_data parses a list in double precision and draws a linear ramp
 * between two levels at each crossing. Readers report the interval and sample limit they settle on
 * back through ReadIo's pointers.
 */
#include "DataLoad.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "CaptureChecks.hpp"
#include "GenerateReport.hpp"
#include "MainWindow.hpp"
#include "hooks.hpp"
#include "jitterUI.hpp"
#include "velk/levels.h"
#include "velk/readers.h"
#include "velk/sparam.h"

namespace corvane::app {
namespace {

// Title of every read message and log entry written here.
constexpr std::string_view kReadTitle = "Corvane File Read";
// Cap on the entries a crossover or interval list may hold; get_cross_data also uses it as the
// record length cap when no read limit is set.
constexpr std::uint32_t kMaxListValues = 64000000;

// What every reader call takes besides its paths and outputs.
struct ReadIo {
    // Binary and SPICE readers take the interval by address, so what they write reaches get_data's
    // caller; text readers get a copy by value.
    double* dt;
    int headerLines;
    // The sample limit; get_data checks it after the read, and zero there is reported as an
    // invalid data file.
    std::uint32_t* max;
};
// Where a reader stores the waveform pointer and its handle; get_data points these at the shared
// capture records.
struct Outputs {
    VelkWaveform** w;
    VelkHandle* h;
};

using SingleFn = VelkStatus (*)(const char*, ReadIo&, Outputs);
using PairFn = VelkStatus (*)(const char*, const char*, ReadIo&, Outputs, Outputs, float**,
                              VelkHandle*);
using DiffFn = VelkStatus (*)(const char*, const char*, ReadIo&, Outputs);
using CombinedFn = VelkStatus (*)(const char*, ReadIo&, Outputs, Outputs);

// The interval by address (binary and SPICE readers) or by value with the
// header lines (text readers); the template picks the form the reader takes.
template <auto F>
VelkStatus single(const char* p, ReadIo& io, Outputs o) {
    // The requires-expression picks, at compile time, whichever of the two reader signatures F
    // accepts, so one table can hold readers of both forms.
    if constexpr (requires { F(p, io.headerLines, *io.dt, io.max, o.w, o.h); })
        return F(p, io.headerLines, *io.dt, io.max, o.w, o.h);
    else
        return F(p, io.dt, io.max, o.w, o.h);
}
// As single, for a reader of two legs that also fills a common-mode array and its handle.
template <auto F>
VelkStatus pair(const char* p, const char* n, ReadIo& io, Outputs a, Outputs b, float** cm,
                VelkHandle* cmh) {
    // Text and SPICE pair readers take header lines and the interval by value; the others take the
    // interval by address.
    if constexpr (requires {
                      F(p, n, io.headerLines, *io.dt, io.max, a.w, a.h, b.w, b.h, cm, cmh);
                  })
        return F(p, n, io.headerLines, *io.dt, io.max, a.w, a.h, b.w, b.h, cm, cmh);
    else
        return F(p, n, io.dt, io.max, a.w, a.h, b.w, b.h, cm, cmh);
}
// A pair of files read as one differential record; the two trailing outputs are passed null, so
// only the waveform is kept.
template <auto F>
VelkStatus diff(const char* p, const char* n, ReadIo& io, Outputs o) {
    if constexpr (requires { F(p, n, io.headerLines, *io.dt, io.max, o.w, o.h, nullptr, nullptr); })
        return F(p, n, io.headerLines, *io.dt, io.max, o.w, o.h, nullptr, nullptr);
    else
        return F(p, n, io.dt, io.max, o.w, o.h, nullptr, nullptr);
}
// A file holding both the data and the clock; these readers take no header lines, and only
// families that have one fill the Family slot.
template <auto F>
VelkStatus combined(const char* p, ReadIo& io, Outputs a, Outputs b) {
    return F(p, io.dt, io.max, a.w, a.h, b.w, b.h);
}
// Only the binary family reads two legs and a common mode from one file, so it is called directly
// rather than through the table.
VelkStatus combined_pair(const char* p, ReadIo& io, Outputs a, Outputs b, float** cm,
                         VelkHandle* cmh) {
    return Velk_Read_Single_Ended_Combined_BIN_Two_Waveforms(p, io.dt, io.max, a.w, a.h, b.w, b.h,
                                                             cm, cmh);
}

// The readers of one family, by the format each serves; a null slot or a false combinedPair leaves
// get_data's status at kUnsupported for that format.
struct Family {
    PairFn pairData;    // formats 0 and 4
    SingleFn single;    // formats 2 and 6 (and 6's clock)
    DiffFn clockPair;   // format 4's clock
    CombinedFn both;    // format 7
    bool combinedPair;  // format 1
};

// The tables are built once on first call; each entry is a template instance adapted to one reader
// signature.
const Family& family(ReaderFamily f) {
    static const Family kBin{pair<Velk_Read_Single_Ended_BIN_Two_Waveforms>,
                             single<Velk_Read_BIN_File>, diff<Velk_Read_Single_Ended_BIN_Files>,
                             combined<Velk_Read_Combined_BIN_File>, true};
    static const Family kTrc{pair<Velk_Read_Single_Ended_TRC_Two_Waveforms>,
                             single<Velk_Read_TRC_File>, diff<Velk_Read_Single_Ended_TRC_Files>,
                             combined<Velk_Read_Combined_TRC_File>, false};
    static const Family kSpice{
        pair<Velk_Read_Single_Ended_Spice_Two_Waveforms>, single<Velk_Read_Spice_File>,
        diff<Velk_Read_Single_Ended_Spice_Files>, combined<Velk_Read_Combined_Spice_File>, false};
    static const Family kWfm{pair<Velk_Read_Single_Ended_WFM_Two_Waveforms>,
                             single<Velk_Read_WFM_File>, diff<Velk_Read_Single_Ended_WFM_Files>,
                             combined<Velk_Read_Combined_WFM_File>, false};
    static const Family kSwf{pair<Velk_Read_Single_Ended_SWF_Two_Waveforms>,
                             single<Velk_Read_SWF_File>, diff<Velk_Read_Single_Ended_SWF_Files>,
                             nullptr, false};
    static const Family kText{pair<Velk_Read_Single_Ended_Text_Two_Waveforms>,
                              single<Velk_Read_Text_File>, diff<Velk_Read_Single_Ended_Text_Files>,
                              nullptr, false};
    switch (f) {
        case ReaderFamily::Bin: return kBin;
        case ReaderFamily::Trc: return kTrc;
        case ReaderFamily::Spice: return kSpice;
        case ReaderFamily::Wfm: return kWfm;
        case ReaderFamily::Swf: return kSwf;
        // Text breaks out of the switch, so it and any value not listed get the text readers.
        case ReaderFamily::Text: break;
    }
    return kText;
}

// Starting get_data's status at this value lets a format with no reader be reported as an unknown
// operation rather than a read failure.
constexpr VelkStatus kUnsupported = Velk_ERR_NOT_IMPLEMENTED;  // 0xA0000000

// With popup, the failure is shown and reported; without it, the title and text are stored in the
// shared record and an error report is written without a popup.
void report(std::string_view title, std::string_view text, bool popup = true) {
    auto& record = Record();
    const std::string none;
    if (popup) {
        ReportFailure(title, text, 1, nullptr);
        return;
    }
    record.MessageTitle = std::string(title);
    record.VelkStatusMsgReturnBuffer = std::string(text);
    generate_error_report(nullptr, record.MessageTitle, record.VelkStatusMsgReturnBuffer, 0);
}

// A relative name as the program uses it (taken from the program's folder):
// messages then say which file was meant.
std::string PathUsed(const std::string& path) {
    // Empty and absolute paths are kept; if the absolute form cannot be built, the name is kept as
    // given.
    if (path.empty() || path.front() == '/') return path;
    std::error_code ec;
    const std::string used = std::filesystem::absolute(path, ec).string();
    return ec ? path : used;
}

// True whenever stat succeeds, whatever the entry is, so a directory of that name counts too.
bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A crossover or interval list in double precision (single precision would
// round a 100 us time to picoseconds): the text rules of the waveform files,
// one or two numbers a line, the last one taken. Times must be finite, not
// negative and ascending; intervals finite and positive. False with the
// problem (file and line) when the file cannot be used.
bool read_list_values(const std::string& path, int headerLines, std::string_view kind,
                      std::vector<double>& out, std::string& problem) {
    // Binary mode keeps a trailing carriage return on each line; the separator rule below skips
    // it, so files with CRLF endings read the same.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = FormatC("Error: \"%s\" reading %s file \"%s\".", std::strerror(errno),
                          std::string(kind).c_str(), PathUsed(path).c_str());
        return false;
    }
    const bool intervals = kind == "interval";
    std::string line;
    long long number = 0;
    // Header lines are counted into number, so messages give the line's place in the file,
    // counting from 1.
    for (; number < headerLines && std::getline(in, line); ++number) {}
    // Lines past kMaxListValues are not read and no message says so.
    while (out.size() < kMaxListValues && std::getline(in, line)) {
        ++number;
        // A line holding no digit, sign or point (a blank or a comment) is skipped.
        const std::size_t first = line.find_first_of("+-.0123456789");
        if (first == std::string::npos) continue;
        // Text before the number (a label, a count) would be read as a crossing.
        if (line.find_first_not_of(" \t\r\v\f") < first) {
            problem = FormatC("Error in %s file \"%s\", line %lld: unexpected text before the "
                              "number.",
                              std::string(kind).c_str(), path.c_str(), number);
            return false;
        }
        const char* p = line.data() + first;
        const char* end = line.data() + line.size();
        // A comma anywhere after the first number makes commas separators for the whole line, as
        // in "1e-9,2e-9".
        const bool comma = line.find(',', first) != std::string::npos;
        double value = 0;
        int taken = 0;
        const auto separator = [&](char c) {
            return c == ' ' || c == '\t' || c == '\r' || (comma && c == ',');
        };
        // At most two numbers are read and value keeps the last, so an "index time" line yields
        // the time.
        while (taken < 2 && p < end) {
            if (*p == '+') ++p;  // from_chars takes no plus sign
            double v = 0;
            const auto r = std::from_chars(p, end, v);
            // If the first attempt fails (a lone "-" or "."), taken stays 0 and the line is
            // skipped below.
            if (r.ec == std::errc::invalid_argument) break;
            // Out of range reads as infinite: refused below.
            value = r.ec == std::errc::result_out_of_range ? HUGE_VAL : v;
            ++taken;
            p = r.ptr;
            while (p < end && separator(*p)) ++p;
        }
        if (taken == 0) continue;
        // Stray bytes after the numbers (a damaged line) would cut a number short.
        if (p != end) {
            problem = FormatC(
                "Error in %s file \"%s\", line %lld: unexpected text after the "
                "number.",
                std::string(kind).c_str(), path.c_str(), number);
            return false;
        }
        // Times must strictly increase, so a repeated time is refused; intervals must be above
        // zero.
        const bool bad =
            !std::isfinite(value) ||
            (intervals ? !(value > 0) : value < 0 || (!out.empty() && !(value > out.back())));
        if (bad) {
            problem = FormatC("Error in %s file \"%s\", line %lld: %s.", std::string(kind).c_str(),
                              path.c_str(), number,
                              intervals ? "an interval must be finite and positive"
                                        : "times must be finite, not negative and ascending");
            return false;
        }
        // The caller refuses an empty list, so reaching the end with nothing read still returns
        // true.
        out.push_back(value);
    }
    return true;
}

// The sample count a simple waveform file's header gives and the samples it
// holds; false when it has no header.
bool swf_counts(const std::string& path, std::uint32_t& count, std::uint64_t& held) {
    // The count is bytes 4 to 7 of the 12-byte header, low byte first; held is the bytes past the
    // header at 4 per sample, e.g. 4012 bytes hold 1000 samples.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char header[12];
    const bool ok = std::fread(header, 1, sizeof header, f) == sizeof header;
    std::fclose(f);
    struct stat st {};
    // The size comes from stat, so held counts every sample the file holds, whatever the header
    // says.
    if (!ok || ::stat(path.c_str(), &st) != 0) return false;
    count = std::uint32_t(header[4]) | std::uint32_t(header[5]) << 8 |
            std::uint32_t(header[6]) << 16 | std::uint32_t(header[7]) << 24;
    held = std::uint64_t(st.st_size - 12) / 4;
    return true;
}

// A capture that fills the read limit was cut there: the log says how much of
// it is analysed (the whole count only a simple waveform file's header gives).
void log_cut_capture(const std::string& path, ReaderFamily family, std::uint32_t read) {
    // Only the simple waveform header gives a total, so for that family the log is skipped when
    // the file held no more than was read; other families are always logged when called.
    std::uint32_t count = 0;
    std::uint64_t held = 0;
    std::string text;
    if (family == ReaderFamily::Swf) {
        if (!swf_counts(path, count, held) || std::min<std::uint64_t>(count, held) <= read) return;
        text = FormatC("The file \"%s\": %u of the %llu samples analysed (%s).", path.c_str(), read,
                       (unsigned long long)std::min<std::uint64_t>(count, held),
                       Settings().gsMaxPointsSource.c_str());
    } else {
        text = FormatC(
            "The file \"%s\": %u samples analysed, as many as %s "
            "allows; any further samples are not read.",
            path.c_str(), read, Settings().gsMaxPointsSource.c_str());
    }
    write_error_log(&path, kReadTitle, text, 0);
}

}  // namespace

// A simple waveform file cut short is read as far as it goes; the log says so.
void log_short_swf(const std::string& path, int noTemplate) {
    // Logged only when the file holds fewer samples than its header gives; a complete or longer
    // file says nothing.
    std::uint32_t count = 0;
    std::uint64_t held = 0;
    if (!swf_counts(path, count, held) || held >= count) return;
    write_error_log(&path, kReadTitle,
                    FormatC("The file \"%s\" holds %llu of the %u samples its header gives.",
                            path.c_str(), (unsigned long long)held, count),
                    noTemplate);
}

namespace {

// The records of a text read take the interval its time column gives; what
// the read passed over or took apart is logged. False with the refusal.
// Where the interval of a capture without a time column came from.
enum class IntervalSource { CommandLine, Window, Settings };

// Logs what the last text read noted about each file, then reconciles the interval with the time
// column. Each non-null record gets the result. False, with refusal filled, when the column cannot
// give an interval.
bool take_time_column(bool siGiven, double& interval, const std::string& first,
                      const std::string& second, std::initializer_list<VelkWaveform*> records,
                      int headerLines, std::string& refusal,
                      IntervalSource source = IntervalSource::Settings) {
    // If the notes are not available, nothing is logged, but the interval is still reconciled
    // below.
    VelkTextReadNotes notes{};
    if (!VELK_STATUS_IS_ERROR(Velk_Get_Text_Read_Notes(&notes))) {
        std::string notice;
        // A capture without a time column is read at an interval it does
        // not carry: say which and whence, as the row's figures depend on it.
        const bool bare = notes.columns[0] == 1 || (!second.empty() && notes.columns[1] == 1);
        // An interval given with /si needs no notice; one from the window or the settings is
        // named, since the user may not know it is in use.
        if (bare && interval > 0 && source != IntervalSource::CommandLine) {
            // Indexed by the IntervalSource value: the order must stay CommandLine, Window,
            // Settings.
            static constexpr const char* kWhence[] = {
                "given with /si",
                "given in the File Values window",
                "kept in the settings from an earlier run (give /si to set it)",
            };
            // When both files lack a time column, the first is named.
            notice = FormatC(
                "\"%s\" holds no time column: its samples are read %g ps apart, the "
                "sample interval %s.",
                notes.columns[0] == 1 ? first.c_str() : second.c_str(), interval * 1e12,
                kWhence[int(source)]);
        }
        // Legs of a pair are subtracted sample by sample: time columns that
        // start apart, or files of different lengths, pair other samples
        // than the columns say.
        if (!second.empty() && notes.columns[0] >= 2 && notes.columns[1] >= 2) {
            double a = 0, b = 0;
            Velk_Get_Text_Time_Steps(&a, &b);
            // Positive when the second file's column starts later; e.g. a 10 ps step with a 0.5 ps
            // skew is 0.05 samples, past the 1 % threshold, so it is noted.
            const double skew = notes.first_time[1] - notes.first_time[0];
            if (a > 0 && std::fabs(skew) > 0.01 * a)
                notice +=
                    std::string(notice.empty() ? "" : " ") +
                    FormatC(
                        "The time columns of \"%s\" and \"%s\" start %g ps apart "
                        "(%.3g samples); the legs are paired line by line, so the "
                        "second leg is taken %g ps %s than its column says.",
                        first.c_str(), second.c_str(), std::fabs(skew) * 1e12, std::fabs(skew) / a,
                        std::fabs(skew) * 1e12, skew > 0 ? "earlier" : "later");
        }
        // Noted only when both counts are known (above zero) and differ.
        if (!second.empty() && notes.samples[0] != notes.samples[1] && notes.samples[0] > 0 &&
            notes.samples[1] > 0)
            notice += std::string(notice.empty() ? "" : " ") +
                      FormatC(
                          "\"%s\" holds %u samples and \"%s\" %u: the pair is cut to the "
                          "shorter, %u samples.",
                          first.c_str(), notes.samples[0], second.c_str(), notes.samples[1],
                          std::min(notes.samples[0], notes.samples[1]));
        // The notice is appended to ReadNotice, so the data read and the clock read both add to
        // it; get_data clears it before reading.
        if (!notice.empty()) {
            write_error_log(nullptr, kReadTitle, notice, 0);
            SetReadNotice(ReadNotice().empty() ? notice : ReadNotice() + " " + notice);
        }
        // The second file is optional; an empty name is skipped.
        const std::string* files[] = {&first, &second};
        for (int i = 0; i < 2; ++i) {
            const std::string& file = *files[i];
            if (file.empty()) continue;
            if (notes.header_alike[i] > 0)
                write_error_log(
                    nullptr, kReadTitle,
                    FormatC("%u of the %d header lines skipped in \"%s\" hold numbers as its "
                            "data lines do; they are not read (/h or the Test Settings' header "
                            "lines set how many lines are skipped).",
                            notes.header_alike[i], headerLines, file.c_str()),
                    0);
            if (notes.titles[i] > 0)
                write_error_log(nullptr, kReadTitle,
                                FormatC("%u numbered lines before the data of \"%s\" are passed "
                                        "over as titles.",
                                        notes.titles[i], file.c_str()),
                                0);
            // The analysis counts samples; a user finds the line.
            if (notes.nan_line[i] > 0)
                write_error_log(nullptr, kReadTitle,
                                FormatC("The first sample of \"%s\" that is not a number (nan) "
                                        "is on line %llu.",
                                        file.c_str(), (unsigned long long)notes.nan_line[i]),
                                0);
            if (notes.columns[i] == 3)
                write_error_log(nullptr, kReadTitle,
                                FormatC("\"%s\" holds three columns (time, P, N): P - N is "
                                        "analysed as the differential.",
                                        file.c_str()),
                                0);
            // Numbers read in the title's units rather than volts and seconds.
            if (notes.unit_line[i] > 0) {
                // Names a scale with its prefix when it matches one within a part in 1e9 (1e-9
                // gives "ns"); any other scale prints as a number before the unit, e.g. "0.01 s".
                const auto unit = [](double per, const char* base) {
                    static constexpr struct {
                        double per;
                        const char* prefix;
                    } kPrefixes[] = {{1e3, "k"}, {1.0, ""}, {1e-3, "m"}, {1e-6, "u"},
                                     {1e-9, "n"}, {1e-12, "p"}};
                    for (const auto& k : kPrefixes)
                        if (std::fabs(per / k.per - 1) < 1e-9) return std::string(k.prefix) + base;
                    return FormatC("%g %s", per, base);
                };
                // Time units are mentioned only for a file that has a time column.
                const std::string times =
                    notes.columns[i] >= 2 ? "times in " + unit(notes.time_unit[i], "s") + " and its "
                                          : std::string();
                write_error_log(nullptr, kReadTitle,
                                FormatC("The title on line %llu of \"%s\" gives its units: its "
                                        "%ssamples in %s are read so.",
                                        (unsigned long long)notes.unit_line[i], file.c_str(),
                                        times.c_str(), unit(notes.value_unit[i], "V").c_str()),
                                0);
            }
        }
    }
    // With a refusal buffer, a coarse or far-off column refuses the capture here instead of being
    // logged and passed over.
    interval = TextTimeColumnInterval(siGiven, interval, first, second, nullptr, &refusal);
    if (!refusal.empty()) return false;
    // The records are already read, so the reconciled interval is written into each.
    for (VelkWaveform* w : records)
        if (w) w->dSampleInterval = interval;
    return true;
}

}  // namespace

// Decides which interval a text read uses, checked in order: /si always wins; a column too coarse
// to give its step is refused; an agreeing step keeps the interval; a step off by a power of 1000
// keeps it; a step 1e4 times off is refused; otherwise the column's step is used. With a null
// refusal, each refusal is logged and the interval asked for is returned.
double TextTimeColumnInterval(bool siGiven, double interval, const std::string& first,
                              const std::string& second, const std::string* logBeside,
                              std::string* refusal) {
    double a = 0, b = 0;
    // With no text read to ask about, the interval is returned unchanged.
    if (VELK_STATUS_IS_ERROR(Velk_Get_Text_Time_Steps(&a, &b))) return interval;
    VelkTextReadNotes notes{};
    Velk_Get_Text_Read_Notes(&notes);
    // The first file's step and rounding tolerance unless it has none, then the second's; file
    // names the one they came from.
    const double step = a > 0 ? a : b;
    const double tolerance = notes.step_tolerance[a > 0 ? 0 : 1];
    const std::string& file = a > 0 ? first : second;
    if (!(step > 0) || !(interval > 0)) return interval;
    const double apart = std::fabs(step / interval - 1);
    // Even with /si the step is compared, and logged when it is more than 1 % away from the
    // interval given.
    if (siGiven) {
        if (apart > 0.01)
            write_error_log(logBeside, kReadTitle,
                            FormatC("The time column of \"%s\" steps %g ps; the sample interval "
                                    "%g ps of /si is used.",
                                    file.c_str(), step * 1e12, interval * 1e12),
                            0);
        return interval;
    }
    // A column printed too coarsely to tell its step within 1 %: the
    // interval is not guessed.
    const double ppm = tolerance / step * 1e6;
    if (ppm > 1e4) {
        const std::string text = FormatC(
            "The time column of \"%s\" is printed too coarsely to give the sample interval: its "
            "step %g is uncertain by %.3g %%. Give the sample interval with /si; the capture was "
            "not read.",
            file.c_str(), step, ppm / 1e4);
        if (refusal != nullptr) {
            *refusal = text;
            return interval;
        }
        write_error_log(logBeside, kReadTitle, text + FormatC(" %g ps is used.", interval * 1e12),
                        0);
        return interval;
    }
    // Agreeing to the digits a column prints: the interval asked for stays.
    if (apart <= 1e-6 || std::fabs(step - interval) <= tolerance) {
        if (ppm > 50)
            write_error_log(logBeside, kReadTitle,
                            FormatC("The time column of \"%s\" steps %.9g ps, uncertain by %.3g "
                                    "ppm through its printed rounding; the sample interval %g ps "
                                    "asked for agrees with it and is used.",
                                    file.c_str(), step * 1e12, ppm, interval * 1e12),
                            0);
        return interval;
    }
    // A column counted in ns or us rather than seconds agrees with the
    // interval asked for up to a power of 1000: that interval stays.
    for (int k = -4; k <= 4; ++k) {
        const double unit = std::pow(1000.0, k);
        if (k == 0 || std::fabs(step * unit / interval - 1) > 0.01) continue;
        write_error_log(logBeside, kReadTitle,
                        FormatC("The time column of \"%s\" steps %g, the sample interval %g ps "
                                "in another unit; %g ps is used.",
                                file.c_str(), step, interval * 1e12, interval * 1e12),
                        0);
        return interval;
    }
    // Ten thousand times the interval asked for, or a ten-thousandth of it,
    // is no step in seconds: a column in another unit, not to be guessed.
    if (step > 1e4 * interval || step < 1e-4 * interval) {
        std::string text = FormatC(
            "The time column of \"%s\" steps %g: taken as seconds, that is a sample interval "
            "of %g ps, against the %g ps asked for",
            file.c_str(), step, step * 1e12, interval * 1e12);
        // The unit that brings the step nearest the interval asked for.
        static constexpr std::pair<double, const char*> kUnits[] = {
            {1e-3, "ms"}, {1e-6, "us"}, {1e-9, "ns"}, {1e-12, "ps"}, {1e-15, "fs"}};
        // Strict comparison keeps the earlier unit on a tie; for the step of 25, ps gives 25 ps,
        // nearest 10 ps.
        const auto* best = &kUnits[0];
        for (const auto& u : kUnits)
            if (std::fabs(std::log(step * u.first / interval)) <
                std::fabs(std::log(step * best->first / interval)))
                best = &u;
        // The hint is added only when the best unit brings the step within a factor of 100 of the
        // interval asked for.
        if (std::fabs(std::log(step * best->first / interval)) < std::log(100.0))
            text += FormatC(" (%g ps if the column counts %s)", step * best->first * 1e12,
                            best->second);
        text += ". Give the sample interval with /si; the capture was not read.";
        if (refusal != nullptr) {
            *refusal = text;
            return interval;
        }
        write_error_log(logBeside, kReadTitle, text + FormatC(" %g ps is used.", interval * 1e12),
                        0);
        return interval;
    }
    // A column printed to few digits far from 0 leaves its step uncertain:
    // past 50 ppm the figure is given, as the unit-interval limits feel it.
    write_error_log(logBeside, kReadTitle,
                    FormatC("The sample interval %.9g ps is taken from the time column of "
                            "\"%s\" in place of %g ps.",
                            step * 1e12, file.c_str(), interval * 1e12) +
                        (ppm > 50 ? FormatC(" The column's printed rounding leaves it uncertain "
                                            "by %.3g ppm.",
                                            ppm)
                                  : std::string()),
                    0);
    return step;
}

// Any code that is not one of the listed types reads as text.
ReaderFamily FamilyOf(int code) {
    switch (FileTypeCode(code)) {
        case FileTypeCode::Bin: return ReaderFamily::Bin;
        case FileTypeCode::Trc: return ReaderFamily::Trc;
        case FileTypeCode::Spice: return ReaderFamily::Spice;
        case FileTypeCode::Wfm: return ReaderFamily::Wfm;
        case FileTypeCode::Swf: return ReaderFamily::Swf;
        default: return ReaderFamily::Text;
    }
}

// Returns 1 when the capture is read, or 0 after reporting why not; *sampleInterval holds the
// interval the read settled on.
int get_data(double* sampleInterval, SetupInfo setup, int format, int baseTest) {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    auto& app = settings.gsApplicationSettings;
    free_globals();
    // A limit of zero or below becomes 0; readLimit keeps the limit asked for, because a reader
    // may write a new value to maxPoints.
    std::uint32_t maxPoints = std::uint32_t(app.MaxPointsToRead > 0 ? app.MaxPointsToRead : 0);
    const std::uint32_t readLimit = maxPoints;

    // Header lines and intervals the file does not carry.
    const ReaderFamily fam = FamilyOf(setup.DataFileType);
    // Formats 4 and 6 carry a clock beside the data.
    const bool clockToo = format == 4 || format == 6;
    // Every file of one capture goes through the first data file's reader: a
    // leg or clock whose name gives another format would be read as that one
    // (a .csv leg beside a .swf leg read its "Time" as an SWF version).
    {
        // Format 0 and 4 add a second leg; 4 and 6 add a clock; 4 adds a second clock leg.
        std::vector<const std::string*> others;
        if (format == 0 || format == 4) others.push_back(&setup.DataFile2);
        if (clockToo) others.push_back(&setup.ClockFile);
        if (format == 4) others.push_back(&setup.ClockFile2);
        // get_file_type overwrites the browse spec, so it is saved here and put back after the
        // checks.
        const std::string browse = settings.gpcBrowseFileSpec;  // get_file_type sets it
        const ReaderFamily named = FamilyOf(int(get_file_type(setup.DataFile)));
        const std::string* other = nullptr;
        // Empty names are skipped; only the first file of another format is reported.
        for (const std::string* o : others)
            if (!o->empty() && FamilyOf(int(get_file_type(*o))) != named) {
                other = o;
                break;
            }
        settings.gpcBrowseFileSpec = browse;
        if (other) {
            report(kReadTitle,
                   FormatC("\"%s\" is not of the format of \"%s\", as their names say: the "
                           "files of one capture are read in the first data file's format; "
                           "give them all in one format.",
                           PathUsed(*other).c_str(), PathUsed(setup.DataFile).c_str()));
            return 0;
        }
    }
    // Cleared before any read, so the notice holds only this capture's read.
    SetReadNotice({});
    IntervalSource source = setup.OptionFlags & kOptSampleInterval ? IntervalSource::CommandLine
                                                                   : IntervalSource::Settings;
    // The clock starts with the data's interval and no header lines unless its own window sets
    // them.
    int clockHeaderLines = 0;
    double clockInterval = *sampleInterval;
    // Only SPICE and text files are asked; the window appears only when neither /h nor /si was
    // given, and only a text file's header lines are asked for.
    if (fam == ReaderFamily::Spice || fam == ReaderFamily::Text) {
        const bool text = fam == ReaderFamily::Text;
        if (!(setup.OptionFlags & (kOptHeaderLines | kOptSampleInterval))) {
            ShowBusy(false);
            int cancelled = 0;
            const int popup =
                FileValuesPopup(text ? &app.HeaderLinesToSkip : nullptr, sampleInterval);
            // The window returns 2 when cancelled and 1 when its values were taken; only the data
            // window's 1 changes the source.
            if (popup == 2) cancelled = 1;
            if (popup == 1) source = IntervalSource::Window;
            clockInterval = *sampleInterval;
            if (!cancelled && clockToo &&
                FileValuesPopup(text ? &clockHeaderLines : nullptr, &clockInterval) == 2)
                cancelled = 1;
            // The busy indicator is turned off while the windows wait for input and back on after.
            ShowBusy(true);
            if (cancelled) {
                report(kReadTitle, "File read cancelled.");
                return 0;
            }
        }
    }

    const Family& f = family(fam);
    ReadIo io{sampleInterval, app.HeaderLinesToSkip, &maxPoints};
    Outputs data{&capture.gpWaveformData, &capture.ghWaveformHandle};
    Outputs neg{&capture.gpWaveformNegData, &capture.ghWaveformNegHandle};
    Outputs clock{&capture.gpClockData, &capture.ghClockHandle};
    // d1 and d2 point into p1 and p2, which outlive every read below.
    const std::string p1 = PathUsed(setup.DataFile), p2 = PathUsed(setup.DataFile2);
    const char* d1 = p1.c_str();
    const char* d2 = p2.c_str();
    VelkStatus st = kUnsupported;
    // Formats 0 and 4 read two legs, 1 reads two legs from one file, 2 and 6 read one file, and 7
    // reads data and clock from one file; any other format keeps kUnsupported.
    switch (format) {
        case 0:
        case 4:
            st = f.pairData(d1, d2, io, data, neg, &capture.gpfCMData, &capture.ghCMHandle);
            break;
        case 1:
            if (f.combinedPair)
                st = combined_pair(d1, io, data, neg, &capture.gpfCMData, &capture.ghCMHandle);
            break;
        case 2:
        case 6: st = f.single(d1, io, data); break;
        case 7:
            if (f.both) st = f.both(d1, io, data, clock);
            break;
        default: break;
    }
    const bool siGiven = setup.OptionFlags & kOptSampleInterval;
    std::string refusal;
    // Only text reads are reconciled with their time column; a refusal frees what was read and
    // reports it.
    if (fam == ReaderFamily::Text && !VELK_STATUS_IS_ERROR(st) &&
        !take_time_column(siGiven, *sampleInterval, setup.DataFile, setup.DataFile2,
                          {capture.gpWaveformData, capture.gpWaveformNegData},
                          app.HeaderLinesToSkip, refusal, source)) {
        free_globals();
        report(kReadTitle, refusal);
        return 0;
    }
    // The clock after the data, at most as long as the data.
    if (!VELK_STATUS_IS_ERROR(st) && clockToo) {
        std::uint32_t clockMax = maxPoints;
        ReadIo cio{fam == ReaderFamily::Spice || fam == ReaderFamily::Text ? &clockInterval
                                                                           : sampleInterval,
                   clockHeaderLines, &clockMax};
        if (fam == ReaderFamily::Text &&
            (setup.OptionFlags & (kOptHeaderLines | kOptSampleInterval)))
            cio.headerLines = 0;
        const std::string c1 = PathUsed(setup.ClockFile), c2 = PathUsed(setup.ClockFile2);
        // Format 4's clock is a pair read as one differential record; format 6's clock is a single
        // file.
        st = format == 4 ? f.clockPair(c1.c_str(), c2.c_str(), cio, clock)
                         : f.single(c1.c_str(), cio, clock);
        if (fam == ReaderFamily::Text && !VELK_STATUS_IS_ERROR(st) &&
            !take_time_column(siGiven, clockInterval, setup.ClockFile, setup.ClockFile2,
                              {capture.gpClockData}, cio.headerLines, refusal, source)) {
            free_globals();
            report(kReadTitle, refusal);
            return 0;
        }
        // For SPICE and text reads, the clock's interval is what the caller gets back.
        if (fam == ReaderFamily::Spice || fam == ReaderFamily::Text)
            *sampleInterval = clockInterval;
    }
    // A failed clock read and a failed data read are both reported here, since the clock is not
    // read after a data failure.
    if (VELK_STATUS_IS_ERROR(st)) {
        report(kReadTitle, st == kUnsupported
                               ? FormatC("Unknown file read operation %d specified.\n", format)
                               : std::string(Velk_Status_Message(st)));
        return 0;
    }

    // A record exactly as long as the limit counts as cut; e.g. a limit of 1000000 and 1000000
    // samples read.
    if (readLimit > 0 && capture.gpWaveformData &&
        capture.gpWaveformData->ulNumSamples == readLimit)
        log_cut_capture(setup.DataFile, fam, readLimit);
    if (fam == ReaderFamily::Swf) {
        log_short_swf(setup.DataFile);
        if (format == 0 || format == 4) log_short_swf(setup.DataFile2);
        if (clockToo) log_short_swf(setup.ClockFile);
    }

    // Common mode of a single-ended pair.
    auto& cd = record.calc_data;
    // -1 marks the common-mode figures as not measured until the calculations below succeed.
    cd.dCMMax = cd.dCMMin = cd.dCMMean = -1.0;
    record.gsBaseCompData.dACCommonMode = record.gsBaseCompData.dACCommonModeDiff = -1.0;
    record.gsBaseCompData.iACCommonModeMeasured = 0;
    const std::uint32_t n = capture.gpWaveformData ? capture.gpWaveformData->ulNumSamples : 0;
    // The DC common mode is taken over all n samples of a pair that has a common-mode array; the
    // AC common mode only on a base test and only after the DC step succeeds.
    if (capture.gpfCMData && n > 0 &&
        !VELK_STATUS_IS_ERROR(Velk_DC_COMMON_MODE(n, capture.gpfCMData, 0, n - 1, &cd.dCMMax,
                                                  &cd.dCMMin, &cd.dCMMean)) &&
        baseTest) {
        const VelkStatus ac = Velk_AC_COMMON_MODE_VOLTAGE(
            capture.gpfCMData, n, 0.1f, setup.ACCommonModeBPFilterLowFreq,
            setup.ACCommonModeBPFilterHighFreq, setup.ACCommonModeLPFilterFreq,
            capture.gpWaveformData->dSampleInterval, &record.gsBaseCompData.dACCommonModeDiff,
            &record.gsBaseCompData.dACCommonMode);
        // Measured only when it succeeded: otherwise the report shows N/A.
        if (!VELK_STATUS_IS_ERROR(ac)) record.gsBaseCompData.iACCommonModeMeasured = 1;
    }

    // A limit left at zero or a record with no samples is reported as an invalid data file.
    if (maxPoints == 0 || n == 0) {
        record.MessageTitle = "Corvane";
        record.VelkStatusMsgReturnBuffer =
            "Invalid Data File\nPlease verify parameters when \nexporting scope data.\n";
        // The popup is shown only when iHidePanelHandle is set; the error report is written either
        // way.
        if (Settings().iHidePanelHandle)
            ShowMessagePopup(record.MessageTitle, record.VelkStatusMsgReturnBuffer);
        generate_error_report(nullptr, record.MessageTitle,
                              "Invalid Data File please verify parameters when exporting scope "
                              "data",
                              0);
        return 0;
    }
    // The S-parameters are loaded at the final interval; a failed load is reported there, but the
    // capture still counts as read.
    if (SParam_name_set()) load_SParam_data(*sampleInterval);
    return 1;
}

int SParam_name_set() { return Settings().gacSParamName.empty() ? 0 : 1; }

// Names the file by the Nyquist frequency 0.5/dt; e.g. dt 25 ps gives 20e9, so "stem_20G.s4p"; dt
// 30 ps gives 16.67G, which prints as "17G".
std::string SParamFileName(const std::string& stem, double dt) {
    if (!(std::isfinite(dt) && dt > 0)) return {};
    static constexpr const char* kUnits[] = {"", "k", "M", "G", "T"};
    double f = 0.5 / dt;
    int unit = 0;
    // Scaling stops at T, so a higher frequency keeps a larger number before that prefix.
    while (f >= 1000 && unit < 4) {
        f /= 1000;
        ++unit;
    }
    return stem + "_" + FormatC("%1.0lf", f) + kUnits[unit] + ".s4p";
}

// Returns 0 when a file was read and -1 after reporting a failure; gpsSparamData is set only by a
// successful read.
int load_SParam_data(double sampleInterval) {
    auto& settings = Settings();
    constexpr std::string_view kTitle = "Invalid S-Parameter File";
    // A failed read never leaves an earlier channel in use.
    settings.gpsSparamData = nullptr;
    if (settings.gacSParamName.empty()) {
        // No name is reported without a popup; the failures below show one.
        report(kTitle, "Error: No file specified for S-Parameter data.", false);
        return -1;
    }
    std::string name = SParamFileName(settings.gacSParamName, sampleInterval);
    if (name.empty()) {
        ReportFailure(kTitle,
                      FormatC("Error: \"%s\" reading S-Param file \"%s\".",
                              "Invalid sample interval", settings.gacSParamName.c_str()),
                      1);
        return -1;
    }
    // The plain stem only when the interval's name does not exist.
    if (!file_exists(name)) name = settings.gacSParamName + ".s4p";
    const VelkStatus st = Velk_Read_S4P_File(name.c_str(), &settings.gpsSparamData);
    if (VELK_STATUS_IS_ERROR(st)) {
        settings.gpsSparamData = nullptr;
        // When neither name exists, the message names the missing file instead of the library's
        // status.
        const char* cause = file_exists(name) ? Velk_Status_Message(st) : std::strerror(ENOENT);
        ReportFailure(
            kTitle, FormatC("Error: \"%s\" reading S-Param file \"%s\".", cause, name.c_str()), 1);
        return -1;
    }
    return 0;
}

// Builds the capture from a list of crossings: every crossing becomes a linear ramp between low
// and high, the first one rising, at sample interval dt. Returns 1, or 0 after reporting a
// failure.
int get_cross_data(double dt, SetupInfo setup, double high, double low) {
    auto& settings = Settings();
    auto& capture = Capture();
    free_globals();
    const bool intervals = setup.DataFormat == int(DataFormat::Interval);
    const std::string_view title =
        intervals ? "Corvane Interval File Read" : "Corvane Crossover File Read";
    if (!(std::isfinite(dt) && dt > 0)) {
        ReportFailure(title, "Invalid sample interval.", 1);
        return 0;
    }
    const std::string_view kind = intervals ? "interval" : "crossover";
    std::vector<double> values;
    std::string problem;
    if (!read_list_values(setup.DataFile, settings.gsApplicationSettings.HeaderLinesToSkip, kind,
                          values, problem)) {
        ReportFailure(title, problem, 1);
        return 0;
    }
    if (values.empty()) {
        ReportFailure(title,
                      FormatC("Error in %s file \"%s\", no data read.", std::string(kind).c_str(),
                              setup.DataFile.c_str()),
                      1);
        return 0;
    }
    // Crossing times in seconds.
    std::vector<double> times;
    // Intervals become times starting at 3 dt; e.g. dt 10 ps and intervals of 100 and 100 ps give
    // crossings at 30, 130 and 230 ps.
    if (intervals) {
        times.reserve(values.size() + 1);
        double t = 3 * dt;
        times.push_back(t);
        for (double v : values) times.push_back(t += v);
    } else {
        times = std::move(values);
    }

    // Long lists are cut as the readers cut long captures.
    const double last = times.back();
    // Enough samples to reach the last crossing, plus 4; e.g. a last crossing at 230 ps with dt 10
    // ps gives 23 + 4 = 27.
    const double wanted = std::ceil(last / dt) + 4;
    const std::uint32_t cap = settings.gsApplicationSettings.MaxPointsToRead > 0
                                  ? std::uint32_t(settings.gsApplicationSettings.MaxPointsToRead)
                                  : kMaxListValues;
    // A last crossing within one sample interval of the start leaves at most 5 samples and is
    // refused.
    if (!(wanted > 5)) {
        ReportFailure(title, "Insufficient crossover data, check for correct input resolution.", 1);
        return 0;
    }
    // With the record cut to the cap, crossings past its end are never drawn.
    const std::uint32_t n = wanted > double(cap) ? cap : std::uint32_t(wanted);
    const VelkStatus st =
        Velk_Get_Waveform(n, nullptr, dt, &capture.gpWaveformData, &capture.ghWaveformHandle);
    if (VELK_STATUS_IS_ERROR(st)) {
        // On failure, the record pointer and handle are cleared before reporting.
        capture.gpWaveformData = nullptr;
        capture.ghWaveformHandle = 0;
        ReportFailure(title, Velk_Status_Message(st), 1);
        return 0;
    }
    float* out = capture.gpWaveformData->pfData;
    // Each ramp is 2.5 samples wide (h is half of it) and spans the full swing; level starts high
    // with direction -1, so the first toggle below makes the first ramp rise from low.
    const double h = 1.25 * dt, slope = (high - low) / (2 * h);
    double level = high, direction = -1, rampStart = 0, rampEnd = 0;
    std::size_t k = 0, merged = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double t = i * dt;
        // Every crossing whose ramp has ended by this sample is taken, so
        // crossings closer than a sample cancel in pairs instead of pushing
        // the later ones along the record.
        for (bool first = true; t >= rampEnd; first = false) {
            if (!first) ++merged;
            if (k < times.size()) {
                const double c = times[k++];
                rampStart = c - h;
                rampEnd = c + h;
                // A ramp that the next crossing's ramp would overlap ends at the midpoint between
                // the two; e.g. crossings at 100 and 110 ps with dt 10 ps (h 12.5 ps) end the
                // first ramp at 105 ps.
                if (k < times.size() && times[k] - h < rampEnd) rampEnd = (c + times[k]) / 2;
            } else {
                // Past the last crossing, the ramp is placed at the record's end so the level
                // stays flat to the end.
                rampStart = rampEnd = n * dt;
            }
            if (direction > 0) {
                level = high;
                direction = -1;
            } else {
                level = low;
                direction = 1;
            }
        }
        // Before its ramp starts, a sample holds the level that ramp leaves from, which is where
        // the previous ramp ended.
        out[i] = float(t > rampStart ? level + (t - rampStart) * slope * direction : level);
    }
    // Merged crossings are only logged; the waveform is kept.
    if (merged > 0)
        write_error_log(nullptr, title,
                        FormatC("%zu crossings of \"%s\" lie within one sample interval (%g ps) of "
                                "the one before and are merged into it.",
                                merged, setup.DataFile.c_str(), dt * 1e12),
                        0);
    return 1;
}

}  // namespace corvane::app
