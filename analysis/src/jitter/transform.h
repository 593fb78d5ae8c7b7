// Real transforms of whole sequences, kept by length under a scope.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "frame/qmx_services.h"

namespace velk {

// Forward real transform of a whole sequence; the spectrum as complex bins.
struct Spectrum {
    qmx_complex64* bins = nullptr;
    uint32_t count = 0;
    double df = 0.0;
    int32_t odd = 0;
    OwnedHandle block;
};
VelkStatus ForwardSpectrum(const double* x, uint32_t n, double dt, Spectrum& s);

// While one is alive on the calling thread, the real transform objects (plan
// and work area) of the separations are kept and reused by length, and
// released when it ends: a driver that separates several sequences of one
// length builds the plan once. Results are the same bits as without it. An
// inner scope leaves the outer one in charge.
class TransformScope {
  public:
    TransformScope();
    ~TransformScope();
    TransformScope(const TransformScope&) = delete;
    TransformScope& operator=(const TransformScope&) = delete;

  private:
    bool owner_ = false;
};

// One real transform object for a sequence's length, for a forward transform
// and any number of inverse ones in place (a transform object costs about as
// much as a transform). Its work area is allocated once and shared by every
// transform: fresh pages for a large one cost as much as the transform. Under
// a TransformScope the object and work area are the scope's.
class RealTransform {
  public:
    RealTransform() = default;
    ~RealTransform();
    RealTransform(const RealTransform&) = delete;
    RealTransform& operator=(const RealTransform&) = delete;
    VelkStatus Forward(const double* x, uint32_t n, double dt, Spectrum& s);
    // The same after `adjust` has changed the input: x is copied into the
    // spectrum's own block, adjusted there and transformed in place (the
    // same bits as an adjusted copy transformed out of place, without the
    // copy's block).
    VelkStatus ForwardAdjusted(const double* x, uint32_t n, double dt,
                               void (*adjust)(double*, uint32_t), Spectrum& s);
    // The same into the caller's n / 2 + 1 bins (s.block stays empty); the
    // work area is `work` when no scope has the object and it is large enough.
    VelkStatus ForwardInto(const double* x, uint32_t n, double dt, qmx_complex64* bins,
                           uint8_t* work, uint64_t work_bytes, Spectrum& s);
    // The spectrum's own block becomes the sequence of its length.
    VelkStatus InverseInPlace(qmx_complex64* bins) const;
    // Two spectra of the length at once (one transform for both on odd
    // lengths without a mixed-radix plan).
    VelkStatus InversePairInPlace(qmx_complex64* first, qmx_complex64* second) const;

    // The object of n points, the scope's or its own; its own takes `lent`
    // as its work area when that holds enough bytes.
    VelkStatus Acquire(uint32_t n, uint8_t* lent = nullptr, uint64_t lent_bytes = 0);

    // The work area as scratch for count values of T between transforms
    // (the next transform overwrites it), or null when it is smaller.
    template <class T>
    T* IdleWork(uint64_t count) const {
        return work_ != nullptr && count <= work_bytes_ / sizeof(T) ? reinterpret_cast<T*>(work_)
                                                                    : nullptr;
    }

  private:
    VelkStatus Transform(const double* x, uint32_t n, double dt, Spectrum& s) const;
    qmx_dft_spec* spec_ = nullptr;
    uint8_t* work_ = nullptr;
    uint64_t work_bytes_ = 0;
    bool borrowed_ = false;   // the scope's: not released here
    bool work_lent_ = false;  // the caller's: not released here
};
// Inverse of ForwardSpectrum's layout: the sequence, its spacing and block.
// Under a TransformScope the block holds two values more than the sequence.
VelkStatus InverseSpectrum(const qmx_complex64* bins, const Spectrum& like, double** x,
                           uint32_t* count, double* dt, VelkHandle* handle);
// The same from a spectrum's bin count, odd flag and bin spacing.
VelkStatus InverseSpectrum(const qmx_complex64* bins, uint32_t bin_count, int32_t odd, double df,
                           double** x, uint32_t* count, double* dt, VelkHandle* handle);

}  // namespace velk
