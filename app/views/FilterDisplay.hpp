// The phase-jitter filter display: the unfiltered and filtered phase-jitter
// spectra and the random or pulse-width jitter spectrum of the last analysis,
// with a cursor that snaps to bins and settable axis ranges.
#pragma once

#include "callbacks.hpp"
#include "velk/velk.h"

namespace corvane::app {

// The block must stay valid until the next analysis; the sample interval is
// not used.
void filter_display(const VelkJitterSpectrumBlock* block, double sampleInterval);
// Lets go of the spectra drawn and the block they came from (hidden, before
// the next run replaces both): the graph's copies are the record's size.
void filter_release();
void filter_show();
void filter_hide();
// The main panel, -1 before the first display.
int FilterDisplayHandle();
// Its children: the spectrum selection and the axis and cursor controls.
int FilterSelHandle();
int FilterCtrlHandle();
// Lays the panel out for a new size (the panel's own, in pixels).
void filter_set_size(int height, int width);

CORVANE_PANEL_CALLBACK(filter_panel_callback);
CORVANE_CTRL_CALLBACK(filter_display_callback);
CORVANE_CTRL_CALLBACK(display_select_callback);
CORVANE_CTRL_CALLBACK(set_axis_callback);
CORVANE_CTRL_CALLBACK(restore_callback);
CORVANE_CTRL_CALLBACK(crs_set_callback);
CORVANE_CTRL_CALLBACK(filter_close_callback);

}  // namespace corvane::app
