// The simple waveform file (.swf: u32 version 0, u32 count, f32 interval,
// f32 samples, little-endian), and the waveform writer (.swf, or text lines
// as the text reader reads them).
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "readers/readers_io.h"

namespace {

using velk::io::InputFile;
using velk::io::Record;

// ------------------------------------------------------------------ .swf

constexpr uint64_t kSwfHeader = 12;

// Reads the 12-byte header, refuses any version but 0 and an unusable interval, then loads n
// samples straight into the record's buffer. n comes from CappedCount, given the header count, the
// whole floats after the header and limit.
VelkStatus ReadSwf(const char* path, uint32_t limit, Record& out) {
    InputFile file;
    uint8_t header[kSwfHeader];
    if (!file.open(path)) return Velk_ERR_FILE_READ;
    if (VelkStatus st = file.need(0, header, kSwfHeader, "header")) return st;
    // The version is the u32 at offset 0. The refusal also prints its four raw bytes, so a file of
    // another layout shows what it holds there.
    if (const uint32_t version = velk::io::Field<uint32_t>(header, 0); version != 0)
        return velk::io::Refuse(Velk_ERR_FILE_READ,
                                "Simple Waveform file version mismatch: the file gives version "
                                "%u (bytes %02X %02X %02X %02X), the reader reads version 0",
                                version, header[0], header[1], header[2], header[3]);
    // The interval is the f32 at offset 8, widened to double before UsableInterval judges it.
    const double dt = velk::io::Field<float>(header, 8);
    if (!velk::io::UsableInterval(dt))
        return velk::io::Refuse(Velk_ERR_SAMPLE_INTERVAL,
                                "sample interval %g is not a positive time", dt);
    const uint32_t count = velk::io::Field<uint32_t>(header, 4);
    // file.need has already read 12 bytes, so the subtraction cannot wrap. Integer division drops
    // a trailing partial float: a 414-byte file holds (414 - 12) / 4 = 100 samples.
    const uint64_t n =
        velk::io::CappedCount(count, (file.size() - kSwfHeader) / sizeof(float), limit);
    // Zero samples is refused, with both the header count and the samples the file holds in the
    // message.
    if (n == 0)
        return velk::io::Refuse(Velk_ERR_FILE_READ, "header count %u, file holds %llu samples",
                                count,
                                (unsigned long long)((file.size() - kSwfHeader) / sizeof(float)));
    VelkStatus st = out.make(n, dt, false);
    if (st != Velk_SUCCESS) return st;
    // The samples are copied as raw bytes from offset 12, with no byte swapping.
    return file.need(kSwfHeader, out.w->pfData, n * sizeof(float), "samples");
}

// ----------------------------------------------------------------- write

// The extension of the file name (not of a folder), lower-cased; "txt" when
// the name has none.
std::string FileExtension(std::string_view path) {
    // Only '/' parts folders. So "a.b/c" takes the name "c", finds no dot and gives "txt".
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A name ending in '.' gives an empty extension, not "txt", and is written as text.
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
        // to_chars ignores the locale. Twelve significant digits in general form match "%.12lg": t
        // = 2.5e-9 gives "2.5e-09", padded with six spaces to width 13.
        const auto tr = std::to_chars(time, time + sizeof time, t, std::chars_format::general, 12);
        // Scientific with six digits after the point: 0.5 gives "5.000000e-01".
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
        // The time is a running sum, so its rounding error grows with the line index rather than
        // being rounded once as i times the interval.
        t += w->dSampleInterval;
    }
    // The final flush. With no samples it writes zero bytes, which fwrite returns as 0, and that
    // counts as success.
    return std::fwrite(out.data(), 1, out.size(), f) == out.size();
}

bool WriteSwf(std::FILE* f, const VelkWaveform* w) {
    // Zero-filled, so bytes 0..3 give version 0. Count and interval are copied in host byte order,
    // and the interval is narrowed to float.
    uint8_t header[kSwfHeader] = {};
    const uint32_t count = w->ulNumSamples;
    const float dt = static_cast<float>(w->dSampleInterval);
    std::memcpy(header + 4, &count, 4);
    std::memcpy(header + 8, &dt, 4);
    return std::fwrite(header, 1, kSwfHeader, f) == kSwfHeader &&
           std::fwrite(w->pfData, sizeof(float), count, f) == count;
}

// Binds ReadSwf to the shared family whose single, pair and differential entries the exports below
// call.
constexpr velk::io::FileFamily kSwf{ReadSwf};

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_Read_SWF_File(const char* path, double* sample_interval,
                                       uint32_t* max_points, VelkWaveform** waveform,
                                       VelkHandle* handle) {
    const velk::ExportCall export_call;
    return kSwf.single(path, sample_interval, max_points, waveform, handle);
}

VELK_API VelkStatus Velk_Read_Single_Ended_SWF_Two_Waveforms(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** positive, VelkHandle* positive_handle,
    VelkWaveform** negative, VelkHandle* negative_handle, float** common_mode,
    VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    return kSwf.pair(positive_path, negative_path, sample_interval, max_points, positive,
                     positive_handle, negative, negative_handle, common_mode, common_mode_handle);
}

VELK_API VelkStatus Velk_Read_Single_Ended_SWF_Files(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** differential, VelkHandle* differential_handle,
    float** common_mode, VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    return kSwf.differential(positive_path, negative_path, sample_interval, max_points,
                             differential, differential_handle, common_mode, common_mode_handle);
}

VELK_API VelkStatus Velk_Write_File(const char* path, const VelkWaveform* waveform) {
    const velk::ExportCall export_call;
    return velk::io::Guarded([&] {
        SetStatusContext(path);
        // A null waveform, or samples without data, is a parameter error. Zero samples with null
        // data is allowed.
        if (waveform == nullptr || (waveform->ulNumSamples != 0 && waveform->pfData == nullptr))
            return Velk_ERR_PARAM_INVALID;
        if (path == nullptr || path[0] == '\0') return Velk_ERR_FILE_READ;
        const bool swf = FileExtension(path) == "swf";
        // .swf opens in binary mode; text opens in text mode.
        std::FILE* f = std::fopen(path, swf ? "wb" : "w");
        if (f == nullptr) return Velk_ERR_FILE_READ;
        const bool written = swf ? WriteSwf(f, waveform) : WriteTextLines(f, waveform);
        // fclose runs even after a failed write. Its own failure, such as a late buffered flush,
        // also fails the call.
        const bool closed = std::fclose(f) == 0;
        return written && closed ? Velk_SUCCESS : Velk_ERR_FILE_READ;
    });
}

}  // extern "C"
