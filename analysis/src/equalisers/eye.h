// Internals shared by the CTLE and DFE sources: the trim before a transform,
// the eye measurement that scores an equalised record, and the figures of
// merit of a selection.
#pragma once

#include <cstdint>

#include "velk/velk.h"

namespace velk {

// The record cut so that both ends sit at comparable settled levels. In
// place when out is null, else into a new record (out, out_handle) holding
// the input's whole stored block. Velk_ERR_PARAM_RANGE for a record that is
// constant, never leaves its middle band or keeps fewer than 7 samples.
VelkStatus TrimWaveformForFFT(VelkWaveform* w, VelkWaveform** out, VelkHandle* out_handle);

// What a new record over another's block starts with.
enum class RecordFill {
    copy,     // every stored sample copied
    zeros,    // every stored sample 0
    to_write  // only the invalid samples copied; the caller writes every valid one
};

// A record over `in`'s whole stored block (invalid samples included) with
// the same sample interval and valid window.
VelkStatus RecordLike(const VelkWaveform* in, RecordFill fill, VelkWaveform** out,
                      VelkHandle* out_handle);

// Levels and interval extremes of one eye measurement.
struct EyeLevels {
    double min_interval = 0.0;
    double max_interval = 0.0;
    float top = 0.0f;
    float bottom = 0.0f;
    float transition_top = 0.0f;
    float transition_bottom = 0.0f;
    float plain_top = 0.0f;     // non-transition
    float plain_bottom = 0.0f;  // non-transition
    double score = 0.0;
};

// Sweeps the sampling phase from `first` to past `last` (fractions of each
// clock interval). With want_score the phase of the largest score wins,
// otherwise the one of the smallest opening (the worst case). A clock with
// two-part entries subtracts each entry's feedback from its UI's sample.
// Velk_ERR_PARAM_RANGE for a window outside [0, 1] or first > last, or a
// clock of fewer than 2 edges.
VelkStatus FindBestSamplingPhase(const VelkWaveform* w, const VelkCrossovers* clock, float first,
                                 float last, bool want_score, EyeLevels* levels);

// Crossovers (type 3, no hysteresis), one edge per UI, then the worst phase
// of the window.
VelkStatus MeasureEyeOpening(const VelkWaveform* w, int32_t confirm, float first, float last,
                             double unit_interval, EyeLevels* levels);

double ComputeEyeOptValue(VelkOptValue opt, float transition_top, float transition_bottom,
                          float plain_top, float plain_bottom, double unit_interval,
                          double min_interval, double max_interval);

float ComputeMarginOptValue(VelkOptValue opt, float left, float right, float top, float bottom,
                            double unit_interval);

inline float InterpolateSampleValue(double fraction, float a, float b) {
    return static_cast<float>(a + fraction * (b - a));
}

}  // namespace velk
