// The power-of-two FFT object and the engine pieces its transforms share.
//
// Complex data and twiddle tables are interleaved (re, im) arrays of the
// element type T; a twiddle w^e of an N-point table is (cos, -sin) of 2 pi e/N.
#pragma once

#include <cstdint>

#include "qmx/fft.h"

enum : int32_t { kFftC32 = 4, kFftR32 = 6, kFftC64 = 7, kFftR64 = 9 };

struct qmx_fft_spec {
    int32_t id;             // kind, 0 after destroy or a rejected flag
    int32_t order;          // m, n = 2^m
    int32_t scale_forward;  // 1: forward results times scale
    int32_t scale_inverse;  // 1: inverse results times scale
    union {
        float f32;
        double f64;
    } scale;  // 1/n or 1/sqrt(n) in the kind's element type; 0 when unscaled
    int32_t hint;
    int32_t work_size;      // bytes of work buffer without the 32 of slack; 0: none
    int32_t library_owned;  // 1: the block came from create
    int32_t* bitrev_table;  // pairs of order m (complex) or m - 1 (real), orders 6 and up
    void* radix4_twiddles;  // radix-4 block table (the 1024-point one for large orders)
    void* pass_twiddles;    // radix-2 passes of unsplit large orders
    void* real_forward_table;
    void* real_inverse_table;
    void* split_radix4_twiddles[3];  // per split level, 0 outermost
    void* split_twiddles[3];
};

namespace qmx::fft {

// Outer bits of a split transform of order m (0: not split); read for m > 10.
int split_order(bool is_double, int m);

template <class T>
inline T scale_of(const qmx_fft_spec* s) {
    if constexpr (sizeof(T) == sizeof(float)) {
        return s->scale.f32;
    } else {
        return s->scale.f64;
    }
}

// Work buffer of one transform call: the caller's aligned up to 32, or one
// block allocated for the call and released by the destructor.
class WorkBuffer {
  public:
    WorkBuffer(const qmx_fft_spec* spec, uint8_t* work);
    ~WorkBuffer();
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    bool failed() const { return failed_; }
    void* get() const { return ptr_; }

  private:
    void* ptr_ = nullptr;
    void* owned_ = nullptr;
    bool failed_ = false;
};

}  // namespace qmx::fft
