/*
 * Runs the main panel's Load Data and Test sequences on the shared Settings(), Capture() and
 * Record() state, and releases the library handles the record holds. load_data drops the previous
 * run's blocks and loads through load_and_validate_data; only a loader result of 1 counts as
 * loaded, after which the unit intervals are recounted. run_test places setup_test and sig_check
 * between the windows' start and end notices.
 */
#include "TestRun.hpp"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "AppSettings.hpp"
#include "AnalysisDriver.hpp"
#include "CaptureChecks.hpp"
#include "DataLoad.hpp"
#include "GenerateReport.hpp"
#include "MainWindow.hpp"
#include "RunWindows.hpp"
#include "jitterUI.hpp"

namespace corvane::app {
namespace {

// Frees the run handles and empties the fail-mark pointer and the three worst-trace arrays;
// load_data calls it before each load.
void release_run_blocks() {
    auto& record = Record();
    free_run_handles();
    record.calc_data.pucSampleFailMarks = nullptr;
    std::fill(std::begin(record.calc_data.sSingleWorstTraces),
              std::end(record.calc_data.sSingleWorstTraces), EyeTraceSlot{});
    std::fill(std::begin(record.calc_data.sTransWorstTraces),
              std::end(record.calc_data.sTransWorstTraces), EyeTraceSlot{});
    std::fill(std::begin(record.calc_data.sNonTransWorstTraces),
              std::end(record.calc_data.sNonTransWorstTraces), EyeTraceSlot{});
}

// The crossover and interval lists' levels: the mask's extreme vertices and its rails.
void list_levels(double& high, double& low) {
    const EyeLimits& m = Settings().sLimits;
    // Only a 4- or 6-vertex mask counts; any other count leaves lo and hi at 0, so each level is
    // half its rail.
    const int n = m.PointCount == 4 || m.PointCount == 6 ? m.PointCount : 0;
    float lo = 0, hi = 0;
    for (int i = 0; i < n; ++i) {
        const float v = m.PointVolts[std::size_t(i)];
        if (i == 0 || v < lo) lo = v;
        if (i == 0 || v > hi) hi = v;
    }
    // Each level is halfway between the extreme vertex and its rail: vertices -0.1 to 0.1 with
    // rails 0.4 and -0.4 give 0.25 and -0.25.
    high = (double(hi) + m.Upper) / 2;
    low = (double(lo) + m.Lower) / 2;
}

}  // namespace

void free_run_handles() {
    auto& record = Record();
    // Each handle is freed only when nonzero and then zeroed, so a repeated call frees nothing.
    if (record.ghVelkPlotHandle) Velk_HANDLE_FREE(record.ghVelkPlotHandle);
    record.ghVelkPlotHandle = 0;
    if (record.calc_data.hEyeRunBlock) Brellix_HANDLE_FREE(record.calc_data.hEyeRunBlock);
    record.calc_data.hEyeRunBlock = 0;
}

void ReleaseLibraryBlocks() {
    auto& record = Record();
    free_globals();
    release_run_blocks();
    for (VelkHandle* h : {&record.proc_data.hBlock, &record.ghTjHandle,
                          &record.gsVelkCompData.sPatternDecode.hPacketData}) {
        if (*h) Velk_HANDLE_FREE(*h);
        *h = 0;
    }
    record.gpdTjData = nullptr;
    record.gulTjLength = 0;
    record.gsVelkCompData.sPatternDecode.pucPacketData = nullptr;
}

void update_num_ui() {
    auto& record = Record();
    std::uint32_t count = 0;
    // A failed count returns early, leaving ulNumUI at the 0 load_data just set and the shown
    // count unchanged.
    if (debug_get_num_ui(count) != 0) return;
    record.proc_data.ulNumUI = count;
    ShowIntervalCount(count);
}

int load_and_validate_data() {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& si = settings.setup_info;
    const int format = settings.shown.DataFormat;
    si.DataFormat = format;
    if (format == int(DataFormat::Crossover) || format == int(DataFormat::Interval)) {
        double high = 0, low = 0;
        list_levels(high, low);
        return get_cross_data(capture.gdSampleInterval, si, high, low);
    }
    // Every other format goes to get_data, which is given 1 only for the base test.
    return get_data(&capture.gdSampleInterval, si, format, si.TestType == kTestBase ? 1 : 0);
}

int load_data() {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    // Converts picoseconds to seconds, so 25 ps gives 2.5e-11 s.
    capture.gdSampleInterval = settings.shown.SampleIntervalPs * 1e-12;
    ShowLoadStarted();
    release_run_blocks();

    const int loaded = load_and_validate_data();
    if (loaded == 1) {
        const VelkWaveform* w = capture.gpWaveformData;
        ShowSampleInterval(w->dSampleInterval);
        // A new capture resets the processing block and its interval count before the count is
        // taken again.
        if (record.proc_data.hBlock) Velk_HANDLE_FREE(record.proc_data.hBlock);
        record.proc_data.hBlock = 0;
        record.proc_data.ulNumUI = 0;
        update_num_ui();
        ShowLoadedCapture(*w, settings.gsApplicationSettings.PlotVoltageData != 0);
    }
    ShowLoadEnded();
    // Any loader result other than 1 becomes 0.
    return loaded == 1 ? 1 : 0;
}

void run_test(const char* folder) {
    ShowTestStarted();
    setup_test(folder);
    sig_check(folder);
    ShowTestEnded();
}

}  // namespace corvane::app
