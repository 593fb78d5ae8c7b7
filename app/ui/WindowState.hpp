// The windows' own state: their panels' handles and what they show. Only
// the windows and the views keep it; the program's core never reads it.
#pragma once

namespace corvane::app {

struct PanelHandles {
    int MainPanel = 0, TestSettingsPanel = 0, JitterHistogramPanel = 0, DataPanel = 0, EyePanel = 0,
        TransitionEyePanel = 0, FullTestResultsPanel = 0, FullTestEyeStatsPanel = 0,
        FullTestCompEyePanel = 0, FullTestEHExtPanel = 0, BaseTestResultsPanel = 0,
        LowFrequencyResultsPanel = 0, SSCProfileResultsPanel = 0, PatternWarningPanel = 0,
        SilentModeStatusPanel = 0;
};

struct WindowState {
    PanelHandles panels;  // 0: not loaded (a silent run loads only the eye views)
    int iEnablePTest = 0;
    int giShownResultsPanel = -1;
};

WindowState& Windows();

}  // namespace corvane::app
