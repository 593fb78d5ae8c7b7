// The CTLE's response and its application, shared by the selection.
#pragma once

#include <complex>
#include <cstdint>

#include "frame/frame.h"
#include "qmx/dft.h"
#include "velk/velk.h"

namespace velk {

// The reference values that replace an entry's gain, zero and first two
// poles when the caller's switch is set.
inline constexpr float kReferenceAdc = 0.5011872f;
inline constexpr float kReferenceFz = 1.002374464e9f;
inline constexpr float kReferenceFp1 = 2e9f;
inline constexpr float kReferenceFp2 = 1.6e10f;

struct CtleValues {
    bool four_pole = false;
    float adc = 0.0f, fz1 = 0.0f, fp1 = 0.0f, fp2 = 0.0f, fp3 = 0.0f, fp4 = 0.0f;
};

// H(j w) of the entry, w in rad/s; the four-pole form's second zero sits at
// the DC gain times the second pole.
qmx_complex64 CtleResponse(const CtleValues& v, double w);
// The interleaved spectrum's bins 0 .. bins-1, spaced dw rad/s, times H: the
// same response in real arithmetic, within rounding of CtleResponse.
void MultiplyByCtleResponse(const CtleValues& v, double dw, float* spectrum, uint32_t bins);

// The values an application uses. A switch at 1 or more loads the reference
// values and is cleared. Velk_ERR_PARAM_RANGE for a gain or frequency in use
// that is not a finite value above 0.
VelkStatus ResolveCtleValues(const VelkCTLEFilterParams& p, int32_t* reference_switch,
                             CtleValues* v);

// The trimmed, filtered copy of `in`, 3 samples shorter at each end.
VelkStatus ApplyCtle(const VelkWaveform* in, const CtleValues& v, VelkWaveform** out,
                     VelkHandle* out_handle);

// How a record is filtered: blocks of `length` points (a power of two),
// each writing all but `margin` points at either end; length 0: one
// transform of the whole record. Either gives the record's circular
// filtering, the blocks within the transforms' rounding of the whole.
struct CtleBlockShape {
    uint32_t length = 0, margin = 0;
};
CtleBlockShape CtleBlocksFor(const CtleValues& v, double dt, uint32_t n);
// Test and benchmark seam: every record through one transform of its
// length, the earlier road. Returns the previous choice.
bool CtleWholeRecord(bool whole);

// ApplyCtle for several entries on one record: the trim is made once, and
// the record's transform when an entry takes it; each Filter gives the same
// record ApplyCtle would. The input must outlive the object's Filter calls.
class CtleFilterer {
  public:
    CtleFilterer() = default;
    ~CtleFilterer();
    CtleFilterer(const CtleFilterer&) = delete;
    CtleFilterer& operator=(const CtleFilterer&) = delete;

    bool prepared() const { return ready_; }
    // ApplyCtle's statuses of the trim; after a failure the object is only
    // destroyed.
    VelkStatus Prepare(const VelkWaveform* in);
    // A new record; with `last` no Filter follows (the record's spectrum,
    // when one was made, is filtered in place).
    VelkStatus Filter(const CtleValues& v, bool last, VelkWaveform** out, VelkHandle* out_handle);

  private:
    VelkStatus PrepareWhole();
    VelkStatus Whole(const CtleValues& v, bool last, float* y);
    VelkStatus Blocks(const CtleValues& v, const CtleBlockShape& shape, float* y);

    VelkWaveform view_{};  // the input, trimmed
    qmx_dft_spec* spec_ = nullptr;
    float* spectrum_ = nullptr;
    float* scratch_ = nullptr;  // the spectrum an entry multiplies
    bool ready_ = false;
};

VelkStatus ApplyCtleEntry(const VelkWaveform* in, const VelkCTLEFilterParams& p,
                          int32_t* reference_switch, VelkWaveform** out, VelkHandle* out_handle);

}  // namespace velk
