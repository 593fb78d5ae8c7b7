// Oscilloscope waveform files: BIN ("AG", one or more float waveforms),
// TRC (a WAVEDESC descriptor and 8- or 16-bit codes) and WFM (versions 1 to 3,
// either byte order, seven sample types, NaN for invalid samples). Every
// header field is decoded at its fixed offset; every count is cut to what the
// file holds before a block is allocated.
#include <algorithm>
#include <cfloat>
#include <vector>

#include "readers/readers_io.h"

namespace {

using velk::io::CappedCount;
using velk::io::Field;
using velk::io::InputFile;
using velk::io::Record;
using velk::io::Refuse;

constexpr VelkStatus kRead = Velk_ERR_FILE_READ;

// Bytes of the file from `offset` on, as a count of `size`-byte items.
uint64_t ItemsFrom(const InputFile& f, uint64_t offset, uint64_t size) {
    // Integer division drops a trailing partial item, and an offset at or past the end gives 0
    // instead of wrapping the unsigned subtraction. For example, a 1000-byte file read from offset
    // 12 in 4-byte items gives 988 / 4 = 247.
    return offset < f.size() ? (f.size() - offset) / size : 0;
}

// Converts n stored items starting at `offset` in chunks, `convert(bytes,
// count, first_index)` writing the samples.
template <class Convert>
bool ReadChunked(const InputFile& f, uint64_t offset, uint64_t n, uint64_t item_size,
                 Convert&& convert) {
    // A chunk is 64 KiB of stored items. Each caller refuses n == 0 before calling, so n here is
    // at least 1.
    constexpr uint64_t kChunkBytes = 1 << 16;
    // The clamp keeps at least one item per chunk and never more than n. Two-byte codes give 32768
    // items per read, and the single buffer is reused for every chunk.
    const uint64_t per_chunk = std::clamp<uint64_t>(kChunkBytes / item_size, 1, n);
    std::vector<uint8_t> bytes(per_chunk * item_size);
    // The last chunk takes the remainder. For example, n = 70000 two-byte codes are read as 32768,
    // 32768 and 4464.
    for (uint64_t i = 0; i < n; i += per_chunk) {
        const uint64_t count = std::min(per_chunk, n - i);
        // A failed read returns false at once. Samples already converted stay in the caller's
        // block, and the caller turns the false into a refusal.
        if (!f.read_at(offset + i * item_size, bytes.data(), count * item_size)) return false;
        // `i` is the index of the chunk's first item, so the converter writes to dst[first + k]
        // and every chunk lands in place.
        convert(bytes.data(), count, i);
    }
    return true;
}

// ------------------------------------------------------------------- BIN

constexpr uint64_t kBinFileHeader = 12;
constexpr int32_t kBinWaveformFields = 40;  // through the f64 x increment at 32
constexpr int32_t kBinDataFields = 12;      // through the i32 buffer size at 8

// The parsed position of one waveform. `next` lets ReadBinTwo find the second waveform header
// directly after the first waveform's sample buffer.
struct BinWaveform {
    uint64_t points = 0;
    double dt = 0.0;
    uint64_t data = 0;  // first sample
    uint64_t next = 0;  // the next waveform header
};

// The waveform whose header starts at `offset`; FILE_READ for any header that
// cannot describe single-precision samples the reader may take.
VelkStatus ParseBinWaveform(const InputFile& f, uint64_t offset, BinWaveform& w) {
    // Only the fields used are read into fixed buffers. The stored header sizes, which may be
    // larger, only move the offsets that follow.
    uint8_t wh[kBinWaveformFields], dh[kBinDataFields];
    if (VelkStatus st = f.need(offset, wh, sizeof wh, "waveform header")) return st;
    const int32_t header = Field<int32_t>(wh, 0);
    const int32_t points = Field<int32_t>(wh, 12);
    // A stored size smaller than the fields just read would put the data header inside them.
    if (header < kBinWaveformFields)
        return Refuse(kRead, "waveform header size %d is below %d", header, kBinWaveformFields);
    if (points < 0) return Refuse(kRead, "number of points %d is negative", points);
    // The data header starts at the stored waveform header size, not at 40.
    const uint64_t data_header = offset + uint64_t(header);
    if (VelkStatus st = f.need(data_header, dh, sizeof dh, "data header")) return st;
    const int32_t size = Field<int32_t>(dh, 0);
    const int16_t type = Field<int16_t>(dh, 4);
    const int16_t bytes_per_point = Field<int16_t>(dh, 6);
    const int32_t buffer = Field<int32_t>(dh, 8);
    if (size < kBinDataFields)
        return Refuse(kRead, "data header size %d is below %d", size, kBinDataFields);
    // Buffer types 1 to 3 are the float waveforms taken. Any other type is refused before any
    // samples are read.
    if (type < 1 || type > 3)
        return Refuse(kRead, "unsupported record type: buffer type %d is not a float waveform",
                      type);
    if (bytes_per_point != 4)
        return Refuse(kRead, "bytes per point %d, float samples need 4", bytes_per_point);
    if (buffer < 0) return Refuse(kRead, "buffer size %d is negative", buffer);
    // Exactly the header's points: a larger buffer would be misread as the
    // next waveform, a smaller one would read the next header as samples.
    if (uint64_t(buffer) / 4 != uint64_t(points))
        return Refuse(kRead, "buffer of %d bytes does not hold the header's %d points", buffer,
                      points);
    // Because of the integer division, 1000 points pass with a 4000- to 4003-byte buffer. `next`
    // then skips the whole stored buffer, including any extra bytes.
    w.points = uint64_t(points);
    w.dt = Field<double>(wh, 32);
    // The samples follow the data header at its stored size.
    w.data = data_header + uint64_t(size);
    w.next = w.data + uint64_t(buffer);
    // When this refusal is returned, `w` is already partly filled, but every caller stops on a
    // non-success status.
    if (!velk::io::UsableInterval(w.dt))
        return Refuse(Velk_ERR_SAMPLE_INTERVAL, "x increment %g is not a positive time", w.dt);
    return Velk_SUCCESS;
}

// The file header; `waveforms` receives its waveform count.
VelkStatus OpenBin(InputFile& f, const char* path, int32_t& waveforms) {
    uint8_t fh[kBinFileHeader];
    // A failed open returns the plain read status without a message.
    if (!f.open(path)) return kRead;
    if (VelkStatus st = f.need(0, fh, sizeof fh, "file header")) return st;
    // The first two bytes must be the letters A and G; the file header's other fields are not
    // checked.
    if (fh[0] != 'A' || fh[1] != 'G') return Refuse(kRead, "file does not begin with \"AG\"");
    // Only ReadBinTwo checks the waveform count. ReadBin reads the first waveform whatever the
    // count says.
    waveforms = Field<int32_t>(fh, 8);
    return Velk_SUCCESS;
}

VelkStatus ReadBinSamples(const InputFile& f, const BinWaveform& w, uint32_t limit, Record& out) {
    // The sample count comes from the header's points, the whole 4-byte items stored after w.data,
    // and the caller's limit.
    const uint64_t n = CappedCount(w.points, ItemsFrom(f, w.data, 4), limit);
    // A zero-point header and a file that ends before its samples get different messages, so each
    // names its cause.
    if (n == 0)
        return w.points == 0 ? Refuse(kRead, "waveform holds no points")
                             : Refuse(kRead, "file holds %llu bytes, samples start at %llu",
                                      (unsigned long long)f.size(), (unsigned long long)w.data);
    const VelkStatus st = out.make(n, w.dt, false);
    if (st != Velk_SUCCESS) return st;
    // The samples are read straight into the record's float array in one call: n * 4 bytes
    // starting at w.data.
    return f.need(w.data, out.w->pfData, n * 4, "samples");
}

VelkStatus ReadBin(const char* path, uint32_t limit, Record& out) {
    InputFile f;
    int32_t waveforms = 0;
    BinWaveform w;
    VelkStatus st = OpenBin(f, path, waveforms);
    // The first waveform header sits right after the 12-byte file header. Each step runs only if
    // the one before it succeeded.
    if (st == Velk_SUCCESS) st = ParseBinWaveform(f, kBinFileHeader, w);
    if (st == Velk_SUCCESS) st = ReadBinSamples(f, w, limit, out);
    return st;
}

// The first two waveforms of one file.
VelkStatus ReadBinTwo(const char* path, uint32_t limit, Record& first, Record& second) {
    // Sets the status context to this path before opening; ReadBin leaves this call to its
    // callers.
    SetStatusContext(path);
    InputFile f;
    int32_t waveforms = 0;
    BinWaveform a, b;
    VelkStatus st = OpenBin(f, path, waveforms);
    if (st != Velk_SUCCESS) return st;
    // The count is checked before any waveform is parsed, so a one-waveform file gets
    // WAVEFORM_COUNT rather than a read error. With 1 the message reads "1 waveform", otherwise
    // "waveforms".
    if (waveforms < 2)
        return Refuse(Velk_ERR_WAVEFORM_COUNT, "file header counts %d waveform%s, 2 needed",
                      waveforms, waveforms == 1 ? "" : "s");
    st = ParseBinWaveform(f, kBinFileHeader, a);
    // Both headers are parsed before either record is allocated. A bad second header therefore
    // costs no sample block.
    if (st == Velk_SUCCESS) st = ParseBinWaveform(f, a.next, b);
    // Both reads use the same limit. The two records can still differ in length when their headers
    // give different point counts.
    if (st == Velk_SUCCESS) st = ReadBinSamples(f, a, limit, first);
    if (st == Velk_SUCCESS) st = ReadBinSamples(f, b, limit, second);
    return st;
}

// ------------------------------------------------------------------- TRC

constexpr uint64_t kTrcDescriptor = 346;

// "#n" and n digits before the descriptor ("#0": two bytes).
uint64_t TrcPrefix(const InputFile& f) {
    uint8_t p[2];
    // If the first two bytes cannot be read, or the first is not '#', there is no prefix and the
    // descriptor is read from byte 0.
    if (!f.read_at(0, p, 2) || p[0] != '#') return 0;
    // A digit d after '#' is followed by d more digits. For example, "#9" plus nine digits is 11
    // bytes before the descriptor.
    if (p[1] >= '1' && p[1] <= '9') return uint64_t(p[1] - '0') + 2;
    return p[1] == '0' ? 2 : 0;
}

VelkStatus ReadTrc(const char* path, uint32_t limit, Record& out) {
    InputFile f;
    uint8_t d[kTrcDescriptor];
    if (!f.open(path)) return kRead;
    const uint64_t prefix = TrcPrefix(f);
    // The descriptor is read right after the prefix, and every later offset adds the prefix.
    if (VelkStatus st = f.need(prefix, d, sizeof d, "descriptor")) return st;
    if (std::memcmp(d, "WAVEDESC", 8) != 0) return Refuse(kRead, "no \"WAVEDESC\" descriptor");
    const uint16_t comm_type = Field<uint16_t>(d, 32);
    const uint16_t comm_order = Field<uint16_t>(d, 34);
    const int32_t descriptor = Field<int32_t>(d, 36);
    const int32_t user_text = Field<int32_t>(d, 40);
    const int32_t trigger_times = Field<int32_t>(d, 48);
    const int32_t ris_times = Field<int32_t>(d, 52);
    const int32_t data = Field<int32_t>(d, 60);
    const int32_t segments = Field<int32_t>(d, 144);
    // COMM_TYPE 0 is one-byte codes and 1 is two-byte codes, which sets code_size below.
    if (comm_type > 1) return Refuse(kRead, "COMM_TYPE %u is neither byte nor word", comm_type);
    if (comm_order != 1) return Refuse(kRead, "COMM_ORDER %u is not low byte first", comm_order);
    // The descriptor must cover at least the 346 bytes decoded here. The 65536 upper bounds keep a
    // corrupt length from pointing far past the header.
    if (descriptor < int32_t(kTrcDescriptor) || descriptor >= 65536)
        return Refuse(kRead, "descriptor length %d out of range", descriptor);
    if (user_text < 0 || user_text >= 65536)
        return Refuse(kRead, "user text length %d out of range", user_text);
    if (trigger_times < 0 || ris_times < 0)
        return Refuse(kRead, "trigger time (%d) or RIS (%d) array length negative", trigger_times,
                      ris_times);
    if (data < 0) return Refuse(kRead, "data array length %d is negative", data);
    // Sequence captures put trigger times (and RIS captures offsets) between
    // the user text and the samples.
    const uint64_t start = prefix + uint64_t(descriptor) + uint64_t(user_text) +
                           uint64_t(trigger_times) + uint64_t(ris_times);
    // Comparing start with the size before subtracting keeps the check from wrapping. For example,
    // with prefix 11, descriptor 346 and no user text, trigger times or RIS, the data array starts
    // at byte 357 and must end within the file.
    if (start > f.size() || uint64_t(data) > f.size() - start)
        return Refuse(kRead, "file holds %llu bytes, header needs %llu",
                      (unsigned long long)f.size(), (unsigned long long)(start + uint64_t(data)));
    // The horizontal interval is stored as a float and widened to double.
    const double dt = Field<float>(d, 176);
    if (!velk::io::UsableInterval(dt))
        return Refuse(Velk_ERR_SAMPLE_INTERVAL, "horizontal interval %g is not a positive time",
                      dt);
    const double gain = Field<float>(d, 156);
    const double offset = Field<float>(d, 160);
    const uint64_t code_size = comm_type == 1 ? 2 : 1;
    // 32768 is the largest code magnitude, for 16-bit words. The negated comparison also refuses a
    // NaN gain or offset, because every comparison with NaN is false.
    if (!(std::fabs(gain) * 32768.0 + std::fabs(offset) <= double(FLT_MAX)))
        return Refuse(kRead, "vertical gain %g and offset %g give volts beyond float range", gain,
                      offset);
    // A sequence capture stores its segments one after the other; only the
    // first is one continuous record (the jumps between segments would read
    // as edges).
    const uint64_t codes = uint64_t(data) / code_size / uint64_t(segments > 1 ? segments : 1);
    // For example, 20000 data bytes of words in 4 segments give 10000 codes and 2500 codes per
    // segment. The file bound is UINT64_MAX because the whole data array was already checked
    // against the file size.
    const uint64_t n = CappedCount(codes, UINT64_MAX, limit);
    if (n == 0) return Refuse(kRead, "data array holds no samples");
    // Every sample is written below, or the read fails and the block goes.
    const VelkStatus st = out.make(n, dt, false);
    if (st != Velk_SUCCESS) return st;
    float* dst = out.w->pfData;
    const bool ok =
        ReadChunked(f, start, n, code_size, [&](const uint8_t* b, uint64_t count, uint64_t first) {
            for (uint64_t i = 0; i < count; ++i) {
                // Words are signed 16-bit values at 2 * i in the chunk; byte codes are read as
                // signed 8-bit values.
                const double code =
                    code_size == 2 ? double(Field<int16_t>(b, 2 * i)) : double(int8_t(b[i]));
                // For example, gain 0.001, code 200 and offset 0.05 give 0.2 - 0.05 = 0.15.
                dst[first + i] = static_cast<float>(gain * code - offset);
            }
        });
    return ok ? Velk_SUCCESS : Refuse(kRead, "read error in the samples");
}

// ------------------------------------------------------------------- WFM

// Field offsets of one static-header version.
struct WfmLayout {
    // The byte positions of the fixed header length and of the scale, offset, format, interval,
    // curve start and curve end fields, one set per version.
    uint64_t header, scale, offset, format, interval, start, end;
};
// The table is indexed by the version digit minus '1'. `header` is how many bytes to read, and
// 838, the largest, is the size of the buffer in ReadWfm.
constexpr WfmLayout kWfmLayouts[3] = {
    {820, 166, 174, 238, 478, 804, 808},
    {822, 168, 176, 240, 480, 806, 810},
    {838, 168, 176, 240, 488, 822, 826},
};

// The waveform header's data type, the same offset in every version; this
// value marks samples that are bit patterns, not levels.
constexpr uint64_t kWfmDataType = 122;
constexpr int32_t kWfmDigital = 6;

// Bytes of a sample of each format; 0 for formats the reader refuses.
constexpr int kWfmFormatSizes[8] = {2, 4, 4, 0, 4, 8, 1, 1};

// Turns one stored sample of `format` into a double. Formats 6 and 7 are single bytes, so they
// take no byte order. The default case is format 7, because format 3 has size 0 and is refused
// before any sample is read.
double WfmRaw(const uint8_t* p, int32_t format, bool big) {
    switch (format) {
        case 0: return Field<int16_t>(p, 0, big);
        case 1: return Field<int32_t>(p, 0, big);
        case 2: return Field<uint32_t>(p, 0, big);
        case 4: return Field<float>(p, 0, big);
        case 5: return Field<double>(p, 0, big);
        case 6: return Field<uint8_t>(p, 0);
        default: return Field<int8_t>(p, 0);
    }
}

VelkStatus ReadWfm(const char* path, uint32_t limit, Record& out) {
    InputFile f;
    // The buffer is sized for the largest header, the version 3 layout.
    uint8_t h[838];
    if (!f.open(path)) return kRead;
    // Only ten bytes are read first, because the version digit at byte 9 decides how many header
    // bytes the version has.
    if (VelkStatus st = f.need(0, h, 10, "version text")) return st;
    if (h[9] < '1' || h[9] > '3')
        return Refuse(kRead, "version digit '%c' is not 1, 2 or 3",
                      h[9] >= 32 && h[9] < 127 ? char(h[9]) : '?');
    const WfmLayout& at = kWfmLayouts[h[9] - '1'];
    // The same buffer is read again from byte 0, now for the version's full header length.
    if (VelkStatus st = f.need(0, h, at.header, "header")) return st;
    const uint16_t mark = Field<uint16_t>(h, 0);
    // Each accepted mark has two equal bytes, so it reads the same in either byte order. Its value
    // alone picks the order.
    if (mark != 0x0F0F && mark != 0xF0F0)
        return Refuse(kRead, "byte order mark 0x%04X is not 0x0F0F", mark);
    // 0xF0F0 makes every later multi-byte field be read big-endian.
    const bool big = mark == 0xF0F0;
    const int32_t data_type = Field<int32_t>(h, kWfmDataType, big);
    if (data_type == kWfmDigital)
        return Refuse(kRead, "unsupported record type: data type %d is a digital record",
                      data_type);
    const int32_t format = Field<int32_t>(h, at.format, big);
    // The stored size is a signed byte, so it takes no byte order. A zero or negative size becomes
    // 0, which matches no format size and is refused below.
    const int8_t stored_size = Field<int8_t>(h, 15);
    const uint64_t bytes_per_point = stored_size > 0 ? uint64_t(stored_size) : 0;
    const uint32_t start = Field<uint32_t>(h, at.start, big);
    const uint32_t end = Field<uint32_t>(h, at.end, big);
    // Formats outside 0..7 are refused, and so is any format whose table size is 0 (format 3).
    if (format < 0 || format > 7 || kWfmFormatSizes[format] == 0)
        return Refuse(kRead, "sample format %d is not supported", format);
    if (bytes_per_point != uint64_t(kWfmFormatSizes[format]))
        return Refuse(kRead, "bytes per point %d does not match sample format %d", stored_size,
                      format);
    // This check keeps the unsigned end - start below from wrapping.
    if (end < start) return Refuse(kRead, "curve data end %u is before its start %u", end, start);
    const double dt = Field<double>(h, at.interval, big);
    if (!velk::io::UsableInterval(dt))
        return Refuse(Velk_ERR_SAMPLE_INTERVAL, "horizontal scale %g is not a positive time", dt);
    const double scale = Field<double>(h, at.scale, big);
    const double offset = Field<double>(h, at.offset, big);
    // The samples start at the data offset stored at byte 16 plus the curve start.
    const uint64_t data = uint64_t(Field<uint32_t>(h, 16, big)) + start;
    // A trailing partial sample is dropped. For example, 1002 bytes of 4-byte samples give 250.
    const uint64_t wanted = (end - start) / bytes_per_point;
    const uint64_t n = CappedCount(wanted, ItemsFrom(f, data, bytes_per_point), limit);
    if (n == 0)
        return wanted == 0 ? Refuse(kRead, "curve holds no samples")
                           : Refuse(kRead, "file holds %llu bytes, samples start at %llu",
                                    (unsigned long long)f.size(), (unsigned long long)data);
    // Every sample is written below, or the read fails and the block goes.
    VelkStatus st = out.make(n, dt, false);
    if (st != Velk_SUCCESS) return st;

    // Invalid samples before the first valid one lead, those after the last
    // valid one trail (both stored as 0); one between valid samples holds the
    // previous value so that it adds no false edge.
    float* dst = out.w->pfData;
    // A value of n means "none seen yet" for first_valid and overflow.
    uint64_t first_valid = n, last_valid = 0, overflow = n;
    // `held` starts at 0, so NaN samples before the first valid one are stored as 0.
    float held = 0.0f;
    const bool ok = ReadChunked(
        f, data, n, bytes_per_point, [&](const uint8_t* b, uint64_t count, uint64_t first) {
            for (uint64_t i = 0; i < count; ++i) {
                const float v = static_cast<float>(
                    offset + scale * WfmRaw(b + i * bytes_per_point, format, big));
                if (std::isnan(v)) {
                    dst[first + i] = held;
                    continue;
                }
                // Only the first infinite result is kept, for the message. Reading goes on, and
                // the refusal comes after the loop.
                if (std::isinf(v) && overflow == n) overflow = first + i;
                dst[first + i] = held = v;
                if (first_valid == n) first_valid = first + i;
                last_valid = first + i;
            }
        });
    if (!ok) return Refuse(kRead, "read error in the samples");
    // A single infinite value refuses the whole record, even though it was already written to the
    // block.
    if (overflow != n)
        return Refuse(kRead, "sample %llu: value out of range", (unsigned long long)overflow);
    if (first_valid == n) return Refuse(kRead, "every sample is invalid (NaN)");
    // Trailing invalid samples were given the last valid value, so they are set back to 0 here.
    std::fill(dst + last_valid + 1, dst + n, 0.0f);
    // pfData now points inside the block, past the leading invalid samples. For example, n = 10
    // with valid samples at 2..7 gives 2 leading, 6 samples and 2 trailing.
    out.w->pfData = dst + first_valid;
    out.w->ulLeadingInvalid = static_cast<uint32_t>(first_valid);
    out.w->ulNumSamples = static_cast<uint32_t>(last_valid + 1 - first_valid);
    out.w->ulTrailingInvalid = static_cast<uint32_t>(n - 1 - last_valid);
    return Velk_SUCCESS;
}

// Each family wraps one single-file reader, and the exported single, pair and differential entry
// points below call it.
constexpr velk::io::FileFamily kBin{ReadBin}, kTrc{ReadTrc}, kWfm{ReadWfm};

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_Read_BIN_File(const char* path, double* sample_interval,
                                       uint32_t* max_points, VelkWaveform** waveform,
                                       VelkHandle* handle) {
    const velk::ExportCall export_call;
    // Reads the first waveform of one BIN file through ReadBin.
    return kBin.single(path, sample_interval, max_points, waveform, handle);
}

VELK_API VelkStatus Velk_Read_Single_Ended_BIN_Two_Waveforms(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** positive, VelkHandle* positive_handle,
    VelkWaveform** negative, VelkHandle* negative_handle, float** common_mode,
    VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    // Reads two files, one waveform from each, and lets the family combine them into the positive,
    // negative and common-mode outputs.
    return kBin.pair(positive_path, negative_path, sample_interval, max_points, positive,
                     positive_handle, negative, negative_handle, common_mode, common_mode_handle);
}

VELK_API VelkStatus Velk_Read_Single_Ended_BIN_Files(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** differential, VelkHandle* differential_handle,
    float** common_mode, VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    // Reads two files and returns their difference plus a common-mode array.
    return kBin.differential(positive_path, negative_path, sample_interval, max_points,
                             differential, differential_handle, common_mode, common_mode_handle);
}

VELK_API VelkStatus Velk_Read_TRC_File(const char* path, double* sample_interval,
                                       uint32_t* max_points, VelkWaveform** waveform,
                                       VelkHandle* handle) {
    const velk::ExportCall export_call;
    // Reads one TRC file through ReadTrc; the sequence-capture rule means only the first segment
    // is read.
    return kTrc.single(path, sample_interval, max_points, waveform, handle);
}

VELK_API VelkStatus Velk_Read_Single_Ended_TRC_Two_Waveforms(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** positive, VelkHandle* positive_handle,
    VelkWaveform** negative, VelkHandle* negative_handle, float** common_mode,
    VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    return kTrc.pair(positive_path, negative_path, sample_interval, max_points, positive,
                     positive_handle, negative, negative_handle, common_mode, common_mode_handle);
}

VELK_API VelkStatus Velk_Read_Single_Ended_TRC_Files(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** differential, VelkHandle* differential_handle,
    float** common_mode, VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    return kTrc.differential(positive_path, negative_path, sample_interval, max_points,
                             differential, differential_handle, common_mode, common_mode_handle);
}

VELK_API VelkStatus Velk_Read_WFM_File(const char* path, double* sample_interval,
                                       uint32_t* max_points, VelkWaveform** waveform,
                                       VelkHandle* handle) {
    const velk::ExportCall export_call;
    // Reads one WFM file through ReadWfm. Leading and trailing invalid counts are set on the
    // waveform.
    return kWfm.single(path, sample_interval, max_points, waveform, handle);
}

VELK_API VelkStatus Velk_Read_Single_Ended_WFM_Two_Waveforms(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** positive, VelkHandle* positive_handle,
    VelkWaveform** negative, VelkHandle* negative_handle, float** common_mode,
    VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    return kWfm.pair(positive_path, negative_path, sample_interval, max_points, positive,
                     positive_handle, negative, negative_handle, common_mode, common_mode_handle);
}

VELK_API VelkStatus Velk_Read_Single_Ended_WFM_Files(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** differential, VelkHandle* differential_handle,
    float** common_mode, VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    return kWfm.differential(positive_path, negative_path, sample_interval, max_points,
                             differential, differential_handle, common_mode, common_mode_handle);
}

VELK_API VelkStatus Velk_Read_Combined_BIN_File(const char* path, double* sample_interval,
                                                uint32_t* count, VelkWaveform** first,
                                                VelkHandle* first_handle, VelkWaveform** second,
                                                VelkHandle* second_handle) {
    const velk::ExportCall export_call;
    // The argument checks, the read and the hand-over all run inside Guarded, after the path is
    // set as the status context.
    return velk::io::Guarded([&] {
        SetStatusContext(path);
        if (sample_interval == nullptr || count == nullptr || first == nullptr ||
            first_handle == nullptr || second == nullptr || second_handle == nullptr)
            return Velk_ERR_PARAM_INVALID;
        Record a, b;
        // This call passes 0 as the limit, while the other combined BIN readers pass *max_points.
        const VelkStatus st = ReadBinTwo(path, 0, a, b);
        if (st != Velk_SUCCESS) return st;
        *sample_interval = a.w->dSampleInterval;
        *count = a.w->ulNumSamples;
        // Records are handed over only after both reads succeed, so a failure leaves both outputs
        // untouched.
        a.hand_over(first, first_handle);
        b.hand_over(second, second_handle);
        return Velk_SUCCESS;
    });
}

VELK_API VelkStatus Velk_Read_Combined_TRC_File(const char*, double*, uint32_t*, VelkWaveform**,
                                                VelkHandle*, VelkWaveform**, VelkHandle*) {
    const velk::ExportCall export_call;
    // Always returns NOT_IMPLEMENTED without reading its arguments.
    return Velk_ERR_NOT_IMPLEMENTED;
}

VELK_API VelkStatus Velk_Read_Combined_WFM_File(const char*, double*, uint32_t*, VelkWaveform**,
                                                VelkHandle*, VelkWaveform**, VelkHandle*) {
    const velk::ExportCall export_call;
    return Velk_ERR_NOT_IMPLEMENTED;
}

VELK_API VelkStatus Velk_Read_Single_Ended_Combined_BIN_Two_Waveforms(
    const char* path, double* sample_interval, uint32_t* max_points, VelkWaveform** positive,
    VelkHandle* positive_handle, VelkWaveform** negative, VelkHandle* negative_handle,
    float** common_mode, VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    return velk::io::Guarded([&] {
        const velk::io::PairOutputs out{sample_interval, max_points, common_mode,
                                        common_mode_handle};
        SetStatusContext(path);
        // Both outputs are checked together with the shared outputs before the file is read.
        if (!velk::io::PairArgumentsValid(out, positive, positive_handle) ||
            !velk::io::PairArgumentsValid(out, negative, negative_handle))
            return Velk_ERR_PARAM_INVALID;
        Record a, b;
        // The limit is read from *max_points only after the argument checks. Both waveforms come
        // from one file, found through the first waveform's `next`.
        const VelkStatus st = ReadBinTwo(path, *max_points, a, b);
        if (st != Velk_SUCCESS) return st;
        // FinishPair receives both records together with the shared interval, count and
        // common-mode outputs.
        return velk::io::FinishPair(a, b, out, positive, positive_handle, negative,
                                    negative_handle);
    });
}

VELK_API VelkStatus Velk_Read_Single_Ended_Combined_BIN_File(
    const char* path, double* sample_interval, uint32_t* max_points, VelkWaveform** differential,
    VelkHandle* differential_handle, float** common_mode, VelkHandle* common_mode_handle) {
    const velk::ExportCall export_call;
    return velk::io::Guarded([&] {
        const velk::io::PairOutputs out{sample_interval, max_points, common_mode,
                                        common_mode_handle};
        SetStatusContext(path);
        if (!velk::io::PairArgumentsValid(out, differential, differential_handle))
            return Velk_ERR_PARAM_INVALID;
        Record a, b;
        const VelkStatus st = ReadBinTwo(path, *max_points, a, b);
        if (st != Velk_SUCCESS) return st;
        // FinishDifferential receives both records and fills the single differential output.
        return velk::io::FinishDifferential(a, b, out, differential, differential_handle);
    });
}

}  // extern "C"
