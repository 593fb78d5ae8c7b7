// The Q-space (bathtub) display of the last analysis and the Q-space data
// files: a binary form (".qsp") and an appended tab-separated text form.
#pragma once

#include <cstdint>

#include "callbacks.hpp"
#include "velk/velk.h"

namespace corvane::app {

inline constexpr std::uint32_t kQSpaceTitleMax = 255;
inline constexpr std::uint32_t kQSpaceBinaryMaxPoints = 65535;

// One heap block: this header, then the four arrays of ulBinCount doubles.
struct QSpaceRecord {
    char acTitle[kQSpaceTitleMax + 1];
    double adLeftFit[5];   // slope, X1, Y1, X2, Y2
    double adRightFit[5];  // slope, X1, Y1, X2, Y2
    std::uint32_t ulBinCount;
    double* pdLeftX;
    double* pdLeftY;
    double* pdRightX;
    double* pdRightY;
};

// 0, or -3 when memory is short (*record is then null). The title keeps at
// most 255 bytes.
int QSpaceAlloc(QSpaceRecord** record, std::uint32_t binCount, const char* title);
void QSpaceFree(QSpaceRecord* record);
// Replaces the file: 0, -1 when it cannot be written, -5 without a record.
int QSpaceWrite(const QSpaceRecord* record, const char* path);
// Appends to the file: 0, or -1 when it cannot be written (or no record).
int QSpacePrint(const QSpaceRecord* record, const char* path);
// The record of a distribution (seconds or volts, as the library gives
// them); 0 or -3. Each tail array is read within its own count; cells past
// a shorter second tail are NaN.
int QSpaceFromDistribution(const VelkJitterDistribution& d, const char* title,
                           QSpaceRecord** record);

// Any record may be null; one without both Q arrays is left out. The
// records' arrays must stay valid while the display can redraw them.
void qspace_display(const VelkJitterDistribution* jitter,
                    const VelkJitterDistribution* pulseWidthJitter, double jitterTargetQ,
                    const VelkJitterDistribution* eyeHeight, double eyeHeightTargetQ);
// The data files the display writes (a /QS run), without the display: a
// silent run's.
void qspace_save(const VelkJitterDistribution* jitter,
                 const VelkJitterDistribution* pulseWidthJitter,
                 const VelkJitterDistribution* eyeHeight);
void qspace_show();
void qspace_hide();
// The loaded panel, -1 before the first display.
int QSpaceDisplayHandle();

CORVANE_CTRL_CALLBACK(qspace_close_callback);
CORVANE_CTRL_CALLBACK(qspace_select_callback);
CORVANE_CTRL_CALLBACK(qspace_toggle_callback);
CORVANE_PANEL_CALLBACK(qspace_display_callback);

}  // namespace corvane::app
