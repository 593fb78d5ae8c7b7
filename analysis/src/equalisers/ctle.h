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

// ApplyCtle for several entries on one record: the trim, the transform
// object and the forward transform are made once; each Filter gives the
// same record ApplyCtle would.
class CtleFilterer {
  public:
    CtleFilterer() = default;
    ~CtleFilterer();
    CtleFilterer(const CtleFilterer&) = delete;
    CtleFilterer& operator=(const CtleFilterer&) = delete;

    bool prepared() const { return ready_; }
    // ApplyCtle's statuses up to its forward transform; after a failure the
    // object is only destroyed.
    VelkStatus Prepare(const VelkWaveform* in);
    // A new record, the spectrum kept for the next entry; with `last` the
    // trimmed copy itself is filtered and handed out (no Filter after it).
    VelkStatus Filter(const CtleValues& v, bool last, VelkWaveform** out, VelkHandle* out_handle);

  private:
    VelkWaveform* copy_ = nullptr;
    OwnedHandle copy_handle_;
    qmx_dft_spec* spec_ = nullptr;
    float* spectrum_ = nullptr;
    float* scratch_ = nullptr;  // the spectrum an entry multiplies
    bool ready_ = false;
};

VelkStatus ApplyCtleEntry(const VelkWaveform* in, const VelkCTLEFilterParams& p,
                          int32_t* reference_switch, VelkWaveform** out, VelkHandle* out_handle);

}  // namespace velk
