// The panel and control callbacks that the panel tables name.
#pragma once

#include "corvane/ui/ui.hpp"

namespace corvane::app {

// Spells out a control callback's full six-parameter signature. The header declarations use it,
// and they must match the hand-written definitions such as those in TestRunCallbacks.cpp.
#define CORVANE_CTRL_CALLBACK(name)                                                                \
    int name(int panel, int control, corvane::ui::Event event, void* callbackData, int eventData1, \
             int eventData2)
// A panel callback takes the same parameters as a control callback, minus the control id.
#define CORVANE_PANEL_CALLBACK(name)                                                  \
    int name(int panel, corvane::ui::Event event, void* callbackData, int eventData1, \
             int eventData2)

// MAIN
CORVANE_CTRL_CALLBACK(update_filename);
CORVANE_CTRL_CALLBACK(browse_data_callback);
CORVANE_CTRL_CALLBACK(browse_clock_callback);
CORVANE_CTRL_CALLBACK(data_format_callback);
CORVANE_CTRL_CALLBACK(ChangeTechnology);
CORVANE_CTRL_CALLBACK(ChangeTemplate);
CORVANE_CTRL_CALLBACK(ChangeSampleInterval);
CORVANE_CTRL_CALLBACK(EnablePTest_callback);
CORVANE_CTRL_CALLBACK(RunDebugPanel);
CORVANE_CTRL_CALLBACK(exit_program);
// The main window's close box (alt+F4 too) exits as Exit does; Escape there does nothing.
CORVANE_PANEL_CALLBACK(main_panel_callback);
CORVANE_CTRL_CALLBACK(preset_popup_callback);
// DATA
CORVANE_PANEL_CALLBACK(data_panel_callback);
// DEBUG (Test Settings)
CORVANE_CTRL_CALLBACK(RemoveDeemphasisJitterChange);
CORVANE_CTRL_CALLBACK(CreateHTMLResultsChange);
CORVANE_CTRL_CALLBACK(PlotJitterHistogramChange);
CORVANE_CTRL_CALLBACK(PlotVoltageData);
CORVANE_CTRL_CALLBACK(CheckVoltageInfo);
CORVANE_CTRL_CALLBACK(CheckIndividualPointPassFail);
CORVANE_CTRL_CALLBACK(CheckVoltageMargins);
CORVANE_CTRL_CALLBACK(AbortTestEnableChange);
CORVANE_CTRL_CALLBACK(HeaderLinesSkipChange);
CORVANE_CTRL_CALLBACK(LeftPlotWrapUIChange);
CORVANE_CTRL_CALLBACK(RightPlotWrapUIChange);
CORVANE_CTRL_CALLBACK(NumFailsForAbortChange);
CORVANE_CTRL_CALLBACK(max_points_callback);
CORVANE_CTRL_CALLBACK(PlotPDFChange);
CORVANE_CTRL_CALLBACK(PlotQSpaceChange);
CORVANE_CTRL_CALLBACK(PlotFilterChange);
CORVANE_CTRL_CALLBACK(save_callback);
CORVANE_CTRL_CALLBACK(ReturnToMainPanel);
// FILE VALUES
CORVANE_PANEL_CALLBACK(file_values_callback);
// FILE SELECT (the preset test's file panel)
CORVANE_CTRL_CALLBACK(fs_filename_callback);
CORVANE_CTRL_CALLBACK(fs_browse_callback);
CORVANE_CTRL_CALLBACK(fs_data_format_callback);
CORVANE_PANEL_CALLBACK(fs_panel_callback);

}  // namespace corvane::app
