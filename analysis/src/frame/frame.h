// Library frame shared by every analysis source file: the handle table's
// internal side, the status context and the allocation helpers that turn a
// 64-bit size computation into a handle block or Velk_ERR_MEMORY.
#pragma once

#include <clocale>
#include <cstdint>
#include <utility>

#include <locale.h>

#include "qmx/core.h"
#include "velk/velk.h"

// Copies text into the one status context that Velk_Status_Message puts in
// place of "%s" (truncated to 255 characters). A null or empty text becomes
// "Unspecified File": readers pass the path they failed on.
void SetStatusContext(const char* text);

// Why the operation behind the context failed with `code`, printf-style in
// the C locale; Velk_Status_Message(code) then ends with ": <cause>" (and
// names the context for texts that have no place for it). SetStatusContext
// clears it; so does the entry of every export (velk::ExportCall).
void SetStatusCause(VelkStatus code, const char* format, ...) __attribute__((format(printf, 2, 3)));

namespace velk {

// Opened first thing by every export that can refuse: the outermost one
// empties the status context and cause, so that a refusal's message names
// what its own call set (or nothing), never what an earlier call left.
// Exports called from inside another keep the outer call's text.
class ExportCall {
  public:
    ExportCall();
    ~ExportCall();
    ExportCall(const ExportCall&) = delete;
    ExportCall& operator=(const ExportCall&) = delete;
};

// Velk_ERR_PARAM_RANGE with a cause naming the setting, its value and its
// range when `value` lies outside lo..hi (or is not a number); else success.
VelkStatus CheckSetting(const char* field, double value, double lo, double hi);

// Test hook: slots of the handle table that hold a block.
int HandlesInUse();
// Test hook: Velk_HANDLE_FREE calls on a valid handle whose slot was empty
// (a second release of one block), counted since the process started.
int EmptySlotReleases();

// Registers a block of header_bytes + count * element_bytes, computed in 64
// bits. Above INT32_MAX (the table's size argument) or when the allocator or
// the table fails: handle 0 and *block null.
VelkHandle AllocateBlock(uint64_t header_bytes, uint64_t count, uint64_t element_bytes,
                         void** block);

// count elements of T in a new handle block; Velk_ERR_MEMORY on any failure.
template <class T>
VelkStatus AllocateArray(uint64_t count, T** array, VelkHandle* handle) {
    void* block = nullptr;
    VelkHandle h = AllocateBlock(0, count, sizeof(T), &block);
    if (h == 0) return Velk_ERR_MEMORY;
    *array = static_cast<T*>(block);
    *handle = h;
    return Velk_SUCCESS;
}

// A failed primitive: its text into the status context, the library's code out.
VelkStatus PrimitiveFailure(qmx_status status, VelkStatus code = Velk_ERR_COMPUTATION);

// Releases its handle on scope exit unless it was handed on with release().
class OwnedHandle {
  public:
    OwnedHandle() = default;
    explicit OwnedHandle(VelkHandle h) : handle_(h) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    VelkHandle* out() {
        reset();
        return &handle_;
    }
    VelkHandle get() const { return handle_; }
    VelkHandle release() { return std::exchange(handle_, 0); }
    void reset() {
        if (handle_ != 0) Velk_HANDLE_FREE(std::exchange(handle_, 0));
    }

  private:
    VelkHandle handle_ = 0;
};

// Numbers printed or parsed by the C library inside this scope use the C
// locale's decimal point, whatever locale the program's user interface set.
class CNumericScope {
  public:
    CNumericScope() : c_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {
        if (c_ != static_cast<locale_t>(0)) previous_ = uselocale(c_);
    }
    ~CNumericScope() {
        if (c_ != static_cast<locale_t>(0)) {
            uselocale(previous_);
            freelocale(c_);
        }
    }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

  private:
    locale_t c_;
    locale_t previous_ = static_cast<locale_t>(0);
};

// Maps the pages of a block the caller is about to write that the process
// has never touched, in one system call: a first-touch trap per page costs
// about as much as the kernel's clearing of it on a virtual machine. Pages
// already resident (a block the heap kept from an earlier run) are left
// alone, where asking again would cost what it saves. Only pages wholly
// inside the block; blocks under a megabyte are left alone. Advice only: a
// refusal changes nothing.
void PrefaultForWrite(void* p, uint64_t bytes);

// The one rule for non-finite samples: an export that transforms or
// summarises samples refuses a record that holds one, with
// Velk_ERR_PARAM_RANGE and a cause naming the first one's index ("what"
// names the record in the cause). A null array with a count of 0 passes.
// first_index: the record's index of samples[0], for a piece of one.
VelkStatus RefuseNonFiniteSamples(const float* samples, uint64_t count, const char* what,
                                  uint64_t first_index = 0);
inline VelkStatus RefuseNonFiniteSamples(const VelkWaveform* w, const char* what = "waveform") {
    return w == nullptr ? Velk_SUCCESS : RefuseNonFiniteSamples(w->pfData, w->ulNumSamples, what);
}
// The records a driver reads, each named in the cause; null ones are skipped.
inline VelkStatus RefuseNonFiniteRecords(const VelkWaveform* data, const VelkWaveform* negative,
                                         const VelkWaveform* clock = nullptr) {
    VelkStatus st = RefuseNonFiniteSamples(data, "data");
    if (st == Velk_SUCCESS) st = RefuseNonFiniteSamples(negative, "negative");
    if (st == Velk_SUCCESS) st = RefuseNonFiniteSamples(clock, "clock");
    return st;
}

// Histogram bin sizes from a caller or a template: above 0, finite, and
// giving at most max_bins bins over `range`; otherwise Velk_ERR_PARAM_RANGE
// with a cause naming `field` and its value. A dense histogram of counts
// stops at kDenseHistogramBins (a millionth of its span, far finer than any
// figure needs); the fits' sparse histograms at kSparseHistogramBins, which
// leaves room for the eye-height fit's default of 0.1 uV over a volt.
constexpr double kDenseHistogramBins = 1 << 20;
constexpr double kSparseHistogramBins = 1 << 24;
VelkStatus CheckBinSize(const char* field, double bin, double range, double max_bins);
// Largest minus smallest sample of a record (0 for an empty one).
double SampleSpan(const VelkWaveform* w);

// A range (start, end) of inclusive indices as the range exports take it.
inline uint64_t RangeLength(uint32_t start, uint32_t end) { return uint64_t{end} - start + 1; }

}  // namespace velk
