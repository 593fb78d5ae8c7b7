// Internal side of the eye family: the mask geometry, the margin passes and
// the library-wide envelope state that the eye-height measurement reads.
#pragma once

#include <cstdint>

#include "frame/frame.h"

namespace velk {

// (y_vertex - y) / (x_vertex - x) in double; a vertex straight above or below
// the point gives +-infinity, the vertex itself NaN (compares false).
double SlopeToVertex(double x_vertex, double y_vertex, double x, double y);

// Strictly inside the polygon (a point on its boundary is not). A template
// without vertices has no mask.
bool PointInsideMask(const VelkEyeTemplate& mask, const VelkPassFailInfo& info, double x, double y);

void DiagramPassFailCore(const EyeTraceSlot& points, const VelkEyeTemplate& mask, float upper,
                         float lower, int32_t test_type, const VelkPassFailInfo* info,
                         int16_t* pass, int32_t* violations);

// One envelope entry: value and the UI it came from.
struct EnvelopeEntry {
    double value;
    int32_t ui;
};

// Which of the six envelope arrays.
enum class Envelope {
    kAllUpper,
    kAllLower,
    kTransUpper,
    kTransLower,
    kNonTransUpper,
    kNonTransLower
};

// Grid size from the mask's width; grows the envelope arrays (contents kept).
VelkStatus EnsureEyeBins(const VelkPassFailInfo& info);
uint32_t EyeBinCount();
EnvelopeEntry* EnvelopeArray(Envelope which);
// Upper entries 1000.0, lower -1000.0, UI -1 over the current grid.
void ResetEnvelope(EnvelopeEntry* upper, EnvelopeEntry* lower);

// The all-bit eye's composite index and position (-1, -1.0 after a reset).
int32_t AllBitCompositeIndex();
double AllBitCompositePosition();
void ResetAllBitComposite();
void SetAllBitComposite(int32_t index, double position);

void CenterMinMargins(const EyeTraceSlot& eye, const VelkPassFailInfo& info,
                      VelkEyeMargins* margins);
VelkStatus RangeMaxMargins(const VelkGenCompParams& params, const VelkPassFailInfo& info,
                           VelkEyeMargins* margins, EnvelopeEntry* upper, EnvelopeEntry* lower,
                           int32_t* composite, const EyeTraceSlot& eye);
VelkStatus CountMaskCrossings(const EyeTraceSlot& eye, const VelkEyeTemplate& mask,
                              const VelkPassFailInfo& info, VelkEyeMargins* trans,
                              VelkEyeMargins* non_trans);

// Window of UIs around centre u, half-width h, within s..e (u = -1: none).
void EyeWindowRange(int64_t u, uint32_t h, uint32_t s, uint32_t e, uint32_t* first, uint32_t* last);

// The drivers' eye step.
VelkStatus ComputeEyeResults(VelkCompData* results, const VelkGenCompParams* params,
                             const VelkWaveform* waveform, const VelkCrossovers* clock,
                             int32_t unused, uint8_t** sample_bytes, const double* offsets,
                             EyeTraceSlot* non_trans, EyeTraceSlot* trans,
                             VelkEyeHistogram* histogram, VelkHandle* handle);

}  // namespace velk
