// File access and the single/pair/differential scheme shared by every reader.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/qmx_services.h"
#include "readers/readers_io.h"

namespace velk::io {

// fd_ is still -1 when open failed before getting a descriptor, so nothing is closed then. A
// descriptor left open by a failed fstat in open is closed here.
InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

VelkStatus Refuse(VelkStatus code, const char* format, ...) {
    // Causes longer than 255 characters are cut short by vsnprintf rather than overflowing.
    char cause[256];
    va_list args;
    va_start(args, format);
    {
        // The CNumericScope lives only in this block, so it covers just the formatting of the
        // cause.
        const CNumericScope c_numbers;
        std::vsnprintf(cause, sizeof cause, format, args);
    }
    va_end(args);
    // The formatted cause is passed as a "%s" argument, so a percent sign inside it, such as one
    // in a path, is not read as a directive.
    SetStatusCause(code, "%s", cause);
    return code;
}

bool InputFile::open(const char* path) {
    // An empty name is refused before any system call, with its own cause.
    if (path == nullptr || path[0] == '\0') {
        SetStatusCause(Velk_ERR_FILE_READ, "no file name given");
        return false;
    }
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        SetStatusCause(Velk_ERR_FILE_READ, "cannot be opened (%s)", std::strerror(errno));
        return false;
    }
    struct stat st {};
    // The stat is taken on the opened descriptor, not the path. A directory or device opens
    // read-only but is refused here.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetStatusCause(Velk_ERR_FILE_READ, "not a regular file");
        return false;
    }
    // Every later read is checked against this size.
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
}

VelkStatus InputFile::need(uint64_t offset, void* dst, uint64_t n, const char* what) const {
    if (read_at(offset, dst, n)) return Velk_SUCCESS;
    const auto ull = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    // The check is written as n > size_ - offset so that offset + n cannot wrap. For example, size
    // 100, offset 96 and n 8 gives "file holds 100 bytes, header needs 104".
    if (offset > size_ || n > size_ - offset)
        return Refuse(Velk_ERR_FILE_READ, "file holds %llu bytes, %s needs %llu", ull(size_), what,
                      ull(offset + n));
    return Refuse(Velk_ERR_FILE_READ, "read error in %s (%s)", what, std::strerror(errno));
}

bool InputFile::read_at(uint64_t offset, void* dst, uint64_t n) const {
    // pread leaves the file offset alone, so reads at independent offsets need no seek and the
    // method stays const.
    if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
    auto* p = static_cast<char*>(dst);
    while (n > 0) {
        // Each call asks for at most 1 GiB. The loop then continues from wherever a short read
        // stopped.
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, 1u << 30));
        const ssize_t got = ::pread(fd_, p, chunk, static_cast<off_t>(offset));
        // A return of 0 means the file ended early. Like an error, it fails the whole read.
        if (got <= 0) return false;
        p += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<uint64_t>(got);
    }
    return true;
}

namespace {

uint64_t Stored(const VelkWaveform* w) {
    // The sum is taken in 64 bits, so three 32-bit counts cannot wrap.
    return uint64_t{w->ulLeadingInvalid} + w->ulNumSamples + w->ulTrailingInvalid;
}

// Narrows a record's valid run to stored indices [start, end).
void Window(VelkWaveform* w, uint32_t start, uint32_t end) {
    // base is the first stored sample, and start and end count from it. For example, leading 2,
    // samples 10 and trailing 3 stores 15. Window(4, 9) then gives pfData = base + 4, leading 4,
    // samples 5 and trailing 6.
    float* base = w->pfData - w->ulLeadingInvalid;
    const uint64_t stored = Stored(w);
    w->pfData = base + start;
    w->ulLeadingInvalid = start;
    w->ulNumSamples = end - start;
    w->ulTrailingInvalid = static_cast<uint32_t>(stored - end);
}

// Both legs sampled on one clock: sample i of P pairs with sample i of N, so
// the pair keeps only the stored indices valid in both.
VelkStatus AlignPair(VelkWaveform* p, VelkWaveform* n) {
    // The intervals must be bit-for-bit equal; no tolerance is applied.
    if (p->dSampleInterval != n->dSampleInterval)
        return Refuse(Velk_ERR_SAMPLE_INTERVAL, "positive %.9g s, negative %.9g s",
                      p->dSampleInterval, n->dSampleInterval);
    // For example, P valid over [2, 12) and N valid over [5, 25) give start 5 and end 12. Both
    // records are then windowed to 7 samples.
    const uint32_t start = std::max(p->ulLeadingInvalid, n->ulLeadingInvalid);
    const uint64_t end = std::min(uint64_t{p->ulLeadingInvalid} + p->ulNumSamples,
                                  uint64_t{n->ulLeadingInvalid} + n->ulNumSamples);
    if (end <= start)
        return Refuse(Velk_ERR_FILE_READ, "the two files have no valid samples in common");
    Window(p, start, static_cast<uint32_t>(end));
    Window(n, start, static_cast<uint32_t>(end));
    return Velk_SUCCESS;
}

bool WantsCommonMode(const PairOutputs& out) {
    // Both pointers are needed. If only one is given, no common mode is made and no error is
    // raised.
    return out.common_mode != nullptr && out.common_mode_handle != nullptr;
}

// (P + N) / 2 in a new block.
VelkStatus MakeCommonModeArray(const VelkWaveform* p, const VelkWaveform* n, float** cm,
                               VelkHandle* cm_handle) {
    float* array = nullptr;
    OwnedHandle owned;
    // The array stays owned by `owned` until the end, so a primitive failure releases it. On
    // failure, *cm and *cm_handle are left untouched.
    const VelkStatus st = AllocateArray(p->ulNumSamples, &array, owned.out());
    if (st != Velk_SUCCESS) return st;
    const int len = static_cast<int>(p->ulNumSamples);
    qmx_status q = qmx_add_f32(p->pfData, n->pfData, array, len);
    if (q >= 0) q = qmx_mul_const_inplace_f32(0.5f, array, len);
    if (q < 0) return PrimitiveFailure(q);
    *cm = array;
    *cm_handle = owned.release();
    return Velk_SUCCESS;
}

// One file given as both legs reads P - N as zero everywhere: no crossing,
// and no word of why. The same file by any name (a link, "./x") counts.
VelkStatus RefuseOneFileTwice(const char* positive_path, const char* negative_path) {
    struct stat p{}, n{};
    if (positive_path == nullptr || negative_path == nullptr) return Velk_SUCCESS;
    // If a path cannot be stat'ed, this check passes. The read that follows then refuses the file
    // with its own cause.
    if (stat(positive_path, &p) != 0 || stat(negative_path, &n) != 0) return Velk_SUCCESS;
    if (p.st_dev != n.st_dev || p.st_ino != n.st_ino) return Velk_SUCCESS;
    return Refuse(Velk_ERR_FILE_READ,
                  "the P leg \"%s\" and the N leg \"%s\" are the same file: P - N would be 0 "
                  "throughout; give the two legs' own files",
                  positive_path, negative_path);
}

VelkStatus ReadBoth(const ReadOne& read, const char* positive_path, const char* negative_path,
                    bool first_negative, uint32_t limit, Record& pos, Record& neg) {
    // The same-file check runs before either read, so no block is allocated for a refused pair.
    if (VelkStatus st = RefuseOneFileTwice(positive_path, negative_path)) return st;
    auto one = [&](const char* path, Record& r) {
        // Each read sets the context to its own path, so a refusal names the file that caused it.
        SetStatusContext(path);
        return read(path, limit, r);
    };
    VelkStatus st = first_negative ? one(negative_path, neg) : one(positive_path, pos);
    // The second file is read only if the first succeeded. On failure, whichever records were made
    // stay in the caller's Records and are released there.
    if (st == Velk_SUCCESS) st = first_negative ? one(positive_path, pos) : one(negative_path, neg);
    return st;
}

void WriteCounts(const PairOutputs& out, const VelkWaveform* w) {
    if (out.sample_interval != nullptr) *out.sample_interval = w->dSampleInterval;
    *out.max_points = w->ulNumSamples;
}

}  // namespace

bool PairArgumentsValid(const PairOutputs& out, const void* a, const void* b) {
    return out.max_points != nullptr && a != nullptr && b != nullptr;
}

VelkStatus ReadSingle(const ReadOne& read, const char* path, double* sample_interval,
                      uint32_t* max_points, VelkWaveform** waveform, VelkHandle* handle) {
    // The context is set before the argument check, so even that refusal names the path.
    SetStatusContext(path);
    if (max_points == nullptr || waveform == nullptr || handle == nullptr)
        return Refuse(Velk_ERR_PARAM_INVALID, "an output argument is null");
    Record r;
    // *max_points is read as the caller's limit here. It is overwritten only once the read has
    // succeeded.
    const VelkStatus st = read(path, *max_points, r);
    if (st != Velk_SUCCESS) return st;
    if (sample_interval != nullptr) *sample_interval = r.w->dSampleInterval;
    *max_points = static_cast<uint32_t>(Stored(r.w));
    r.hand_over(waveform, handle);
    return Velk_SUCCESS;
}

VelkStatus FinishPair(Record& pos, Record& neg, const PairOutputs& out, VelkWaveform** positive,
                      VelkHandle* positive_handle, VelkWaveform** negative,
                      VelkHandle* negative_handle) {
    // The common mode is made before either record is handed over. If it fails, both records are
    // still owned here and are released.
    VelkStatus st = AlignPair(pos.w, neg.w);
    if (st != Velk_SUCCESS) return st;
    float* cm = nullptr;
    VelkHandle cm_handle = 0;
    if (WantsCommonMode(out)) {
        st = MakeCommonModeArray(pos.w, neg.w, &cm, &cm_handle);
        if (st != Velk_SUCCESS) return st;
        *out.common_mode = cm;
        *out.common_mode_handle = cm_handle;
    }
    WriteCounts(out, pos.w);
    pos.hand_over(positive, positive_handle);
    neg.hand_over(negative, negative_handle);
    return Velk_SUCCESS;
}

VelkStatus FinishDifferential(Record& pos, Record& neg, const PairOutputs& out,
                              VelkWaveform** differential, VelkHandle* differential_handle) {
    const VelkStatus st = AlignPair(pos.w, neg.w);
    if (st != Velk_SUCCESS) return st;
    float* p = pos.w->pfData;
    float* n = neg.w->pfData;
    const int len = static_cast<int>(pos.w->ulNumSamples);
    // This leaves P - N in p, and N untouched in n.
    qmx_status q = qmx_sub_inplace_f32(n, p, len);
    // (P + N) / 2 from P - N and N, in N's own block.
    if (q >= 0 && WantsCommonMode(out)) {
        // For example, with P = 3 and N = 1, p holds 2. Then n becomes 2, then 2 + 2 = 4, then 4 /
        // 2 = 2, which is (3 + 1) / 2.
        q = qmx_mul_const_inplace_f32(2.0f, n, len);
        if (q >= 0) q = qmx_add_inplace_f32(p, n, len);
        if (q >= 0) q = qmx_div_const_inplace_f32(2.0f, n, len);
    }
    if (q < 0) return PrimitiveFailure(q);
    // The common-mode pointer is N's windowed data, inside N's block. It is handed out with that
    // block's handle. Without a common mode, the negative block is released with neg.
    if (WantsCommonMode(out)) {
        *out.common_mode = n;
        *out.common_mode_handle = neg.h.release();
    }
    WriteCounts(out, pos.w);
    pos.hand_over(differential, differential_handle);
    return Velk_SUCCESS;
}

VelkStatus ReadPair(const ReadOne& read, const char* positive_path, const char* negative_path,
                    bool first_negative, const PairOutputs& out, VelkWaveform** positive,
                    VelkHandle* positive_handle, VelkWaveform** negative,
                    VelkHandle* negative_handle) {
    // The context names the file read first, before the argument check. An argument failure
    // returns PARAM_INVALID without setting a cause.
    SetStatusContext(first_negative ? negative_path : positive_path);
    if (!PairArgumentsValid(out, positive, positive_handle) ||
        !PairArgumentsValid(out, negative, negative_handle))
        return Velk_ERR_PARAM_INVALID;
    Record pos, neg;
    const VelkStatus st =
        ReadBoth(read, positive_path, negative_path, first_negative, *out.max_points, pos, neg);
    if (st != Velk_SUCCESS) return st;
    return FinishPair(pos, neg, out, positive, positive_handle, negative, negative_handle);
}

VelkStatus ReadDifferential(const ReadOne& read, const char* positive_path,
                            const char* negative_path, bool first_negative, const PairOutputs& out,
                            VelkWaveform** differential, VelkHandle* differential_handle) {
    SetStatusContext(first_negative ? negative_path : positive_path);
    // Only the differential outputs are required. The negative record never reaches the caller
    // except as the common mode.
    if (!PairArgumentsValid(out, differential, differential_handle)) return Velk_ERR_PARAM_INVALID;
    Record pos, neg;
    const VelkStatus st =
        ReadBoth(read, positive_path, negative_path, first_negative, *out.max_points, pos, neg);
    if (st != Velk_SUCCESS) return st;
    return FinishDifferential(pos, neg, out, differential, differential_handle);
}

}  // namespace velk::io
