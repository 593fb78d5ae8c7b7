// Internal helpers shared by the jitter sources.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "frame/qmx_services.h"

namespace velk {

struct LineFit {
    double slope;
    double intercept;
    double quality;  // adjusted for n, the array length
    double r2;
};

// The quality of a line through d points of an array of n.
double AdjustedQuality(double r2, uint64_t n, uint64_t d);

// Least-squares line through points start..end, computed in two passes
// around the means. False for fewer than 2 points or x without spread.
bool FitLine(const double* x, const double* y, uint64_t n, uint64_t start, uint64_t end,
             LineFit& fit);

// The dual-Dirac fit as the jitter step calls it (no quality output).
VelkStatus FitDualDirac(const double* values, uint32_t count, uint32_t trim,
                        const VelkGenCompParams& p, double* rj, VelkCompData* results, double* dj,
                        double* tj);

// Velk_FIND_PHASE_JITTER's refusals of a clock (no times, fewer than two
// edges, a time that is not finite).
VelkStatus CheckPhaseJitterClock(const VelkCrossovers* clock, const VelkGenCompParams* params);
// Velk_FIND_PHASE_JITTER's values, the same bits, into p (room for the
// clock's edge count), with the measured UI and the mean removed; for a
// clock CheckPhaseJitterClock accepted.
VelkStatus PhaseJitterInto(const VelkCrossovers* clock, const VelkGenCompParams* params, double* p,
                           double* measured_ui, double* mean_offset);

// A parameter block's clock-recovery filter settings with its SRIS
// coefficients, as the separation takes them.
inline VelkSrisFilterParams SrisFilterOf(const VelkGenCompParams& p) {
    return {p.sFilterParams, p.dJitterFilterA, p.dJitterFilterB};
}

// VelkAPPLY_CDR_FIND_SEPARATION's filtered sequence alone (no noise floor,
// random part or display), the same bits, in blocks the caller lays out:
// `spectrum` holds n / 2 + 1 complex values and ends holding the filtered
// sequence in its first n doubles. Without a TransformScope the transform's
// work area is `work` (32-aligned) when its `work_bytes` suffice.
VelkStatus FilterSequenceInto(const double* seq, uint32_t n, double dt, VelkFilterOrder order,
                              double brick_floor, const VelkSrisFilterParams* filter,
                              const double* poles_zeros, const VelkGenCompParams* params,
                              qmx_complex64* spectrum, uint8_t* work, uint64_t work_bytes);

// What FilterSequenceInto would refuse for a sequence of n values at
// spacing dt, found by building and checking the responses alone.
VelkStatus CheckClockRecoveryFilter(uint32_t n, double dt, VelkFilterOrder order,
                                    double brick_floor, const VelkSrisFilterParams* filter,
                                    const double* poles_zeros, const VelkGenCompParams* params);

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

  private:
    VelkStatus Transform(const double* x, uint32_t n, double dt, Spectrum& s) const;
    qmx_dft_spec* spec_ = nullptr;
    uint8_t* work_ = nullptr;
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
