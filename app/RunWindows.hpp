// What the test road asks of the windows, by the event: the load and the
// test of a capture and the run's drawings (messages and the busy cursor are
// MainWindow.hpp's).
// Defined with the windows (ui/RunWindows.cpp and the views); a silent run
// opens only the eye views its images are drawn on, and the rest change nothing.
#pragma once

#include <cstdint>

#include "velk/velk.h"

namespace corvane::app {

// The unit intervals the loaded capture holds.
void ShowIntervalCount(std::uint32_t count);

// A load starts: what needs data waits, the capture drawn before goes.
void ShowLoadStarted();
// A capture was loaded (its interval shown by ShowSampleInterval, then its
// count): its samples when plotted, and what loaded data allows.
void ShowLoadedCapture(const VelkWaveform& waveform, bool plot);
// The load ended, loaded or not.
void ShowLoadEnded();

// A test starts: the drawings and results windows of the test before go.
void ShowTestStarted();
void ShowTestEnded();
// The eye controls as the full test leaves them.
void update_eye_controls_for_full_test();
// The run's eye diagrams, masks and the capture with its failing samples.
void ShowEyeDiagrams();
// The run ended: the view buttons of what it drew.
void OfferRunViews(int testType);

// The Rj and Rn prompts: 1 OK (compute flag and, in set mode, the value
// written back), 2 cancel (nothing written back), 0 no prompt could be shown.
int RjSelectPopup(int* computeRj, double* rjSeconds);
int RnSelectPopup(int* computeRn, double* rnVolts);

}  // namespace corvane::app
