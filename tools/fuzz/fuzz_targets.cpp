// The readers over bytes held in an anonymous in-memory file.
#include "fuzz_targets.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

#include "filewriters/filewriters.hpp"
#include "filewriters/touchstone.hpp"
#include "frame/frame.h"
#include "velk/readers.h"
#include "velk/sparam.h"

namespace fuzz {
namespace {

// Writes the reason to stderr and aborts, so the fuzzing engine records the current input as a
// crash.
[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

// The bytes as a regular file reachable by path.
class MemoryFile {
  public:
    // Retries short writes until every byte is stored; a failed or zero-byte write aborts rather
    // than handing a reader a truncated file.
    MemoryFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz", MFD_CLOEXEC)) {
        if (fd_ < 0) Broken("memfd_create");
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0) Broken("write");
            done += size_t(n);
        }
        // The readers open this path themselves; 64 characters is enough for the fixed prefix plus
        // any int descriptor.
        std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
    }
    // Closing the descriptor releases the in-memory file, so each fuzz entry's files last only for
    // that call.
    ~MemoryFile() { ::close(fd_); }
    const char* path() const { return path_; }

  private:
    int fd_;
    char path_[64];
};

// A record a reader returned: every stored sample readable, the valid run
// inside the block, the counts as promised.
void CheckRecord(const VelkWaveform* w, uint32_t max_points, uint32_t limit) {
    // A reader that reports success must hand back at least one sample.
    if (w == nullptr || w->pfData == nullptr || w->ulNumSamples == 0) Broken("empty record");
    // The sum is done in 64 bits so three 32-bit counts cannot wrap. For example, 2 leading + 40
    // valid + 1 trailing gives 43 stored samples.
    const uint64_t stored = uint64_t{w->ulLeadingInvalid} + w->ulNumSamples + w->ulTrailingInvalid;
    // A limit of 0 means no limit.
    if (limit != 0 && stored > limit) Broken("limit exceeded");
    // The returned point count must equal either the valid run or the whole stored block, 40 or 43
    // in the example above.
    if (max_points != w->ulNumSamples && max_points != stored) Broken("max points");
    // The volatile sum forces a read of every stored sample, starting before pfData at the leading
    // invalid ones. An out-of-bounds block then shows up under the sanitizers.
    volatile float sum = 0;
    const float* base = w->pfData - w->ulLeadingInvalid;
    for (uint64_t i = 0; i < stored; ++i) sum = sum + base[i];
}

// Handle 0 stands for none returned; freeing any other handle must succeed.
void Release(VelkHandle h) {
    if (h != 0 && Velk_HANDLE_FREE(h) != Velk_SUCCESS) Broken("bad handle");
}

// Called after every returned handle has been released, so a nonzero count means a reader kept
// one, whether it succeeded or failed.
void ExpectNoHandles() {
    if (velk::HandlesInUse() != 0) Broken("handle leaked");
}

// The limits each reader is tried with: none, and a small one.
constexpr uint32_t kLimits[] = {0, 3};

using Single = VelkStatus (*)(const char*, double*, uint32_t*, VelkWaveform**, VelkHandle*);
using Pair = VelkStatus (*)(const char*, const char*, double*, uint32_t*, VelkWaveform**,
                            VelkHandle*, VelkWaveform**, VelkHandle*, float**, VelkHandle*);
using Files = VelkStatus (*)(const char*, const char*, double*, uint32_t*, VelkWaveform**,
                             VelkHandle*, float**, VelkHandle*);

// twin: a second file of the same bytes (one file given as both legs is refused).
void Family(const char* path, const char* twin, Single single, Pair pair, Files files) {
    // The limit goes in through mp, and readers overwrite mp, so it is reset before each of the
    // three calls.
    for (uint32_t limit : kLimits) {
        double dt = 0;
        uint32_t mp = limit;
        VelkWaveform *a = nullptr, *b = nullptr;
        VelkHandle ha = 0, hb = 0, hc = 0;
        float* cm = nullptr;
        // The single reader's interval must also be finite and positive.
        if (single(path, &dt, &mp, &a, &ha) == Velk_SUCCESS) {
            CheckRecord(a, mp, limit);
            if (!(std::isfinite(dt) && dt > 0)) Broken("interval");
            Release(ha);
        }
        mp = limit;
        // The pair must share a sample count and return a common-mode array.
        if (pair(path, twin, &dt, &mp, &a, &ha, &b, &hb, &cm, &hc) == Velk_SUCCESS) {
            CheckRecord(a, mp, limit);
            CheckRecord(b, mp, limit);
            if (cm == nullptr || a->ulNumSamples != b->ulNumSamples) Broken("pair");
            Release(ha);
            Release(hb);
            Release(hc);
        }
        mp = limit;
        if (files(path, twin, &dt, &mp, &a, &ha, &cm, &hc) == Velk_SUCCESS) {
            CheckRecord(a, mp, limit);
            Release(ha);
            Release(hc);
        }
        // Checked once per limit, after all three readers.
        ExpectNoHandles();
    }
}

}  // namespace

void ReadText(const uint8_t* data, size_t size) {
    // g holds a copy of the same bytes and serves as the second leg.
    MemoryFile f(data, size), g(data, size);
    for (uint32_t limit : kLimits) {
        // Each limit is tried with header values 0 and 2, and the interval is fixed at 1e-11.
        for (int32_t header : {0, 2}) {
            uint32_t mp = limit;
            VelkWaveform* w = nullptr;
            VelkHandle h = 0, hc = 0;
            float* cm = nullptr;
            if (Velk_Read_Text_File(f.path(), header, 1e-11, &mp, &w, &h) == Velk_SUCCESS) {
                CheckRecord(w, mp, limit);
                Release(h);
            }
            mp = limit;
            if (Velk_Read_Single_Ended_Text_Files(f.path(), g.path(), header, 1e-11, &mp, &w, &h,
                                                  &cm, &hc) == Velk_SUCCESS) {
                CheckRecord(w, mp, limit);
                Release(h);
                Release(hc);
            }
            ExpectNoHandles();
        }
    }
}

void ReadSwf(const uint8_t* data, size_t size) {
    MemoryFile f(data, size), g(data, size);
    Family(f.path(), g.path(), Velk_Read_SWF_File, Velk_Read_Single_Ended_SWF_Two_Waveforms,
           Velk_Read_Single_Ended_SWF_Files);
}

void ReadBin(const uint8_t* data, size_t size) {
    MemoryFile f(data, size), g(data, size);
    Family(f.path(), g.path(), Velk_Read_BIN_File, Velk_Read_Single_Ended_BIN_Two_Waveforms,
           Velk_Read_Single_Ended_BIN_Files);
    // The combined BIN reader reports one count for record a. Record b is checked only against its
    // own length.
    double dt = 0;
    uint32_t count = 0;
    VelkWaveform *a = nullptr, *b = nullptr;
    VelkHandle ha = 0, hb = 0, hc = 0;
    float* cm = nullptr;
    if (Velk_Read_Combined_BIN_File(f.path(), &dt, &count, &a, &ha, &b, &hb) == Velk_SUCCESS) {
        CheckRecord(a, count, 0);
        CheckRecord(b, b->ulNumSamples, 0);
        Release(ha);
        Release(hb);
    }
    // mp is 0, so the single-ended combined read runs without a limit.
    uint32_t mp = 0;
    if (Velk_Read_Single_Ended_Combined_BIN_File(f.path(), &dt, &mp, &a, &ha, &cm, &hc) ==
        Velk_SUCCESS) {
        CheckRecord(a, mp, 0);
        Release(ha);
        Release(hc);
    }
    ExpectNoHandles();
}

void ReadTrc(const uint8_t* data, size_t size) {
    MemoryFile f(data, size), g(data, size);
    Family(f.path(), g.path(), Velk_Read_TRC_File, Velk_Read_Single_Ended_TRC_Two_Waveforms,
           Velk_Read_Single_Ended_TRC_Files);
}

void ReadWfm(const uint8_t* data, size_t size) {
    MemoryFile f(data, size), g(data, size);
    Family(f.path(), g.path(), Velk_Read_WFM_File, Velk_Read_Single_Ended_WFM_Two_Waveforms,
           Velk_Read_Single_Ended_WFM_Files);
}

void ReadSpice(const uint8_t* data, size_t size) {
    MemoryFile f(data, size), g(data, size);
    // The step is 2^-30 s, the same unit the seeds' time axis uses.
    const double dt = 1.0 / 1073741824.0;
    // The resampled length follows the simulated time span, not the file's
    // size: a bounded limit keeps each run short.
    for (uint32_t limit : {uint32_t{1} << 16, uint32_t{3}}) {
        uint32_t mp = limit;
        VelkWaveform *a = nullptr, *b = nullptr;
        VelkHandle ha = 0, hb = 0, hc = 0;
        float* cm = nullptr;
        // Both combined records must honour the same returned point count.
        if (Velk_Read_Combined_Spice_File(f.path(), &dt, &mp, &a, &ha, &b, &hb) == Velk_SUCCESS) {
            CheckRecord(a, mp, limit);
            CheckRecord(b, mp, limit);
            Release(ha);
            Release(hb);
        }
        mp = limit;
        if (Velk_Read_Single_Ended_Spice_Files(f.path(), g.path(), &dt, &mp, &a, &ha, &cm, &hc) ==
            Velk_SUCCESS) {
            CheckRecord(a, mp, limit);
            Release(ha);
            Release(hc);
        }
        ExpectNoHandles();
    }
}

void ReadTouchstone(const uint8_t* data, size_t size) {
    MemoryFile f(data, size);
    VelkSparamData* r = nullptr;
    // A failed read must leave the output pointer null.
    if (Velk_Read_S4P_File(f.path(), &r) != Velk_SUCCESS) {
        if (r != nullptr) Broken("output on failure");
        return;
    }
    // pdSfreq[0] must be 0, and the frequencies follow from index 1. A length of 3 reads
    // pdSfreq[1] through pdSfreq[3].
    if (r == nullptr || r->ulSArrayLength == 0 || r->pdSfreq[0] != 0.0) Broken("empty record");
    for (uint32_t k = 0; k < r->ulSArrayLength; ++k) {
        const double f = r->pdSfreq[k + 1];
        // Each frequency must be finite, non-negative and strictly above the one before it.
        if (!std::isfinite(f) || f < 0.0 || (k > 0 && f <= r->pdSfreq[k])) Broken("frequency");
        // Sixteen values per point cover a 4×4 matrix: e = 6 reads row 1, column 2.
        for (int e = 0; e < 16; ++e) {
            const qmx_complex32 v = r->pspSArray[k][e / 4][e % 4];
            if (!std::isfinite(v.re) || !std::isfinite(v.im)) Broken("value");
        }
    }
    ExpectNoHandles();
}

// Returns well-formed files built by the test writers; an unknown target gives an empty list.
std::vector<std::vector<uint8_t>> Seeds(const std::string& target) {
    namespace fw = filewriters;
    const auto v = fw::KnownWaveform(40);
    std::vector<fw::Bytes> out;
    if (target == "text") {
        // One text file has a two-line header, commas and the header flag set; the other has no
        // header and uses tabs.
        const std::string a = fw::Text(v, 1e-11, {{"Time,Volt", "Record Length,40"}, ',', true});
        const std::string b = fw::Text(v, 1e-11, {{}, '\t', false});
        out = {fw::Bytes(a.begin(), a.end()), fw::Bytes(b.begin(), b.end())};
    } else if (target == "swf") {
        // The second SWF file holds only the first five samples, with the extra argument {0, 9}.
        out = {fw::Swf(v, 1e-11f), fw::Swf(std::span(v).first(5), 1e-11f, {0, 9})};
    } else if (target == "bin") {
        // One BIN file holds a single record; the other holds three, the last at twice the
        // interval.
        out = {fw::Bin({{v, 1e-11}}), fw::Bin({{v, 1e-11}, {v, 1e-11}, {v, 2e-11}})};
    } else if (target == "trc") {
        fw::TrcSpec s;
        // Samples are scaled by 30000 into 16-bit codes.
        for (float x : v) s.codes.push_back(int16_t(x * 30000));
        out.push_back(fw::Trc(s));
        s.words = false;
        s.prefix = 9;
        s.user_text = "probe";
        s.trigger_bytes = 16;
        // The second TRC file stores bytes rather than words, with a 9-byte prefix, user text and
        // 16 trigger bytes. Its codes are divided by 256, so 30000 becomes 117.
        for (auto& c : s.codes) c = int16_t(c / 256);
        out.push_back(fw::Trc(s));
    } else if (target == "wfm") {
        for (int version : {1, 3}) {
            fw::WfmSpec s;
            s.version = version;
            // Version 3 is big-endian in format 0, with values times 1000 and scale 1e-3, which
            // restores the original volts. Version 1 stores raw floats in format 4 and starts with
            // a NaN.
            s.big = version == 3;
            s.format = version == 3 ? 0 : 4;
            // The curve starts right after the header size from the layout table, indexed by
            // version − 1.
            s.curve_offset = uint32_t(fw::kWfmLayouts[version - 1].header);
            for (float x : v) s.raw.push_back(s.format == 0 ? x * 1000 : x);
            s.scale = s.format == 0 ? 1e-3 : 1.0;
            s.raw[0] = s.format == 4 ? NAN : s.raw[0];
            out.push_back(fw::Wfm(s));
        }
    } else if (target == "touchstone") {
        std::vector<fw::TouchstonePoint> pts(3);
        for (size_t k = 0; k < pts.size(); ++k) {
            // Three points at 0, 1 and 2 GHz; entry e at point k is 0.01·e − 0.02·k·i.
            pts[k].f_hz = 1e9 * double(k);
            for (size_t e = 0; e < 16; ++e) pts[k].s[e] = {0.01 * double(e), -0.02 * double(k)};
        }
        fw::TouchstoneSpec s;
        s.digits = 6;
        const auto add = [&](const std::string& text) {
            out.emplace_back(text.begin(), text.end());
        };
        add(fw::Touchstone(pts, s));
        // The second file uses dB format, extra option tokens, all 16 pairs on one line, comments,
        // blank lines and CRLF endings.
        s.format = fw::TsFormat::db;
        s.option = {"R", "format", "unit"};
        s.pairs_per_line = 16;
        s.comments = s.blank_lines = s.crlf = true;
        add(fw::Touchstone(pts, s));
    } else if (target == "spice") {
        fw::SpiceSpec s;
        s.signals.resize(2);
        double t = 0;
        // k is incremented before t advances, so the steps alternate 1.5 and 1 units of 2^-30 s
        // (times 0, 1.5, 2.5, 4 …). The axis is therefore uneven. The second signal is the first
        // negated.
        for (int k = 0; k < 12; ++k, t += (1.0 + 0.5 * (k % 2)) / 1073741824.0) {
            s.time.push_back(t);
            s.signals[0].push_back(v[k]);
            s.signals[1].push_back(-v[k]);
        }
        // Values are written in blocks of 9.
        s.values_per_block = 9;
        out.push_back(fw::Spice(s));
        // The second SPICE file is big-endian, stores doubles and holds two sweeps.
        s.big = true;
        s.doubles = true;
        s.sweep_values = {1.0};
        s.sweeps = 2;
        out.push_back(fw::Spice(s));
    }
    return out;
}

}  // namespace fuzz
