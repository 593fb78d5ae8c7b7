// Shared side of the file readers: bounded file access, fixed-width field
// decoding, and the single/pair/differential scheme every format follows.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

#include "frame/frame.h"
#include "velk/readers.h"

namespace velk::io {

// A regular file opened read-only; directories and other kinds fail to open.
// Reads are positioned and exact: a short read is a failure, never garbage.
class InputFile {
  public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False with the cause already in the status context.
    bool open(const char* path);
    uint64_t size() const { return size_; }
    // Exactly n bytes at offset, or false.
    bool read_at(uint64_t offset, void* dst, uint64_t n) const;
    // read_at, or Velk_ERR_FILE_READ naming what was cut short.
    VelkStatus need(uint64_t offset, void* dst, uint64_t n, const char* what) const;

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Fixed-width field at `offset` of a header held in memory, little-endian
// unless `big`.
template <class T>
T Field(const uint8_t* bytes, size_t offset, bool big = false) {
    using U = std::conditional_t<
        sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t,
                           std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    U raw;
    std::memcpy(&raw, bytes + offset, sizeof raw);
    if (big) {
        if constexpr (sizeof(U) == 2) raw = __builtin_bswap16(raw);
        if constexpr (sizeof(U) == 4) raw = __builtin_bswap32(raw);
        if constexpr (sizeof(U) == 8) raw = __builtin_bswap64(raw);
    }
    return std::bit_cast<T>(raw);
}

// A refusal: the cause into the status context after the path, `code` out.
VelkStatus Refuse(VelkStatus code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A sample interval a file gives must be a finite positive number.
inline bool UsableInterval(double dt) { return std::isfinite(dt) && dt > 0.0; }

// Samples to read: the header's count cut to what the file holds and to the
// caller's limit (0: none).
inline uint64_t CappedCount(uint64_t header_count, uint64_t file_holds, uint32_t limit) {
    uint64_t n = header_count < file_holds ? header_count : file_holds;
    if (limit != 0 && limit < n) n = limit;
    return n;
}

// A record being built, released unless handed to the caller.
struct Record {
    VelkWaveform* w = nullptr;
    OwnedHandle h;
    // `zeroed` false: the caller writes every sample, so the block is not
    // cleared first, and its fresh pages are mapped in one call.
    VelkStatus make(uint64_t count, double dt, bool zeroed = true) {
        VelkStatus st = Velk_ERR_MEMORY;
        if (count <= UINT32_MAX && zeroed) {
            st = Velk_Get_Waveform(static_cast<uint32_t>(count), nullptr, dt, &w, h.out());
        } else if (count <= UINT32_MAX) {
            void* block = nullptr;
            *h.out() = AllocateBlock(sizeof(VelkWaveform), count, sizeof(float), &block);
            if (block != nullptr) {
                w = static_cast<VelkWaveform*>(block);
                *w = VelkWaveform{};
                w->ulNumSamples = static_cast<uint32_t>(count);
                w->dSampleInterval = dt;
                w->pfData = reinterpret_cast<float*>(w + 1);
                PrefaultForWrite(w->pfData, count * sizeof(float));
                st = Velk_SUCCESS;
            }
        }
        if (st == Velk_ERR_MEMORY)
            SetStatusCause(st, "no block for %llu samples", static_cast<unsigned long long>(count));
        return st;
    }
    void hand_over(VelkWaveform** out, VelkHandle* out_handle) {
        *out = w;
        *out_handle = h.release();
    }
};

// Reads one waveform of a file into `out` (context already set to the path).
using ReadOne = std::function<VelkStatus(const char* path, uint32_t limit, Record& out)>;

struct PairOutputs {
    double* sample_interval;  // may be null (text, SPICE: the caller's)
    uint32_t* max_points;
    float** common_mode;
    VelkHandle* common_mode_handle;
};

// Sets the status context and reads one file (the single-file readers).
VelkStatus ReadSingle(const ReadOne& read, const char* path, double* sample_interval,
                      uint32_t* max_points, VelkWaveform** waveform, VelkHandle* handle);

// Both legs: `first_negative` picks which file is read first. Equal sample
// intervals, then both records cut to their common valid window.
VelkStatus ReadPair(const ReadOne& read, const char* positive_path, const char* negative_path,
                    bool first_negative, const PairOutputs& out, VelkWaveform** positive,
                    VelkHandle* positive_handle, VelkWaveform** negative,
                    VelkHandle* negative_handle);

// The pair turned into P - N; the common mode, when asked, lives in the
// negative record's block.
VelkStatus ReadDifferential(const ReadOne& read, const char* positive_path,
                            const char* negative_path, bool first_negative, const PairOutputs& out,
                            VelkWaveform** differential, VelkHandle* differential_handle);

// Two records already read: equal intervals, common window, common mode and
// outputs (the combined BIN and SPICE readers read both from one file).
VelkStatus FinishPair(Record& pos, Record& neg, const PairOutputs& out, VelkWaveform** positive,
                      VelkHandle* positive_handle, VelkWaveform** negative,
                      VelkHandle* negative_handle);

// P - N in place in `pos`; common mode into `neg`'s block when asked.
VelkStatus FinishDifferential(Record& pos, Record& neg, const PairOutputs& out,
                              VelkWaveform** differential, VelkHandle* differential_handle);

bool PairArgumentsValid(const PairOutputs& out, const void* a, const void* b);

// The body of an export: no exception leaves the library.
template <class F>
VelkStatus Guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    } catch (...) {
        return Velk_ERR_PARAM_INVALID;
    }
}

// One binary format's single, pair and differential readers (the sample
// interval the file's own), given the format's single-file reader.
struct FileFamily {
    VelkStatus (*read)(const char*, uint32_t, Record&);

    VelkStatus single(const char* path, double* sample_interval, uint32_t* max_points,
                      VelkWaveform** waveform, VelkHandle* handle) const {
        return Guarded(
            [&] { return ReadSingle(read, path, sample_interval, max_points, waveform, handle); });
    }
    VelkStatus pair(const char* positive_path, const char* negative_path, double* sample_interval,
                    uint32_t* max_points, VelkWaveform** positive, VelkHandle* positive_handle,
                    VelkWaveform** negative, VelkHandle* negative_handle, float** common_mode,
                    VelkHandle* common_mode_handle) const {
        return Guarded([&] {
            return ReadPair(read, positive_path, negative_path, true,
                            {sample_interval, max_points, common_mode, common_mode_handle},
                            positive, positive_handle, negative, negative_handle);
        });
    }
    VelkStatus differential(const char* positive_path, const char* negative_path,
                            double* sample_interval, uint32_t* max_points,
                            VelkWaveform** differential, VelkHandle* differential_handle,
                            float** common_mode, VelkHandle* common_mode_handle) const {
        return Guarded([&] {
            return ReadDifferential(read, positive_path, negative_path, true,
                                    {sample_interval, max_points, common_mode, common_mode_handle},
                                    differential, differential_handle);
        });
    }
};

}  // namespace velk::io
