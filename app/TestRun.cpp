#include "TestRun.hpp"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "AnalysisDriver.hpp"
#include "CaptureChecks.hpp"
#include "DataLoad.hpp"
#include "GenerateReport.hpp"
#include "MainWindow.hpp"
#include "RunWindows.hpp"
#include "jitterUI.hpp"

namespace corvane::app {
namespace {

void release_run_blocks() {
    auto& s = State();
    free_run_handles();
    s.calc_data.pucSampleFailMarks = nullptr;
    std::fill(std::begin(s.calc_data.sSingleWorstTraces), std::end(s.calc_data.sSingleWorstTraces),
              EyeTraceSlot{});
    std::fill(std::begin(s.calc_data.sTransWorstTraces), std::end(s.calc_data.sTransWorstTraces),
              EyeTraceSlot{});
    std::fill(std::begin(s.calc_data.sNonTransWorstTraces),
              std::end(s.calc_data.sNonTransWorstTraces), EyeTraceSlot{});
}

// The crossover and interval lists' levels: the mask's extreme vertices and its rails.
void list_levels(double& high, double& low) {
    const EyeLimits& m = State().sLimits;
    const int n = m.PointCount == 4 || m.PointCount == 6 ? m.PointCount : 0;
    float lo = 0, hi = 0;
    for (int i = 0; i < n; ++i) {
        const float v = m.PointVolts[std::size_t(i)];
        if (i == 0 || v < lo) lo = v;
        if (i == 0 || v > hi) hi = v;
    }
    high = (double(hi) + m.Upper) / 2;
    low = (double(lo) + m.Lower) / 2;
}

}  // namespace

void free_run_handles() {
    auto& s = State();
    if (s.ghVelkPlotHandle) Velk_HANDLE_FREE(s.ghVelkPlotHandle);
    s.ghVelkPlotHandle = 0;
    if (s.calc_data.hEyeRunBlock) Brellix_HANDLE_FREE(s.calc_data.hEyeRunBlock);
    s.calc_data.hEyeRunBlock = 0;
}

void ReleaseLibraryBlocks() {
    auto& s = State();
    free_globals();
    release_run_blocks();
    for (VelkHandle* h :
         {&s.proc_data.hBlock, &s.ghTjHandle, &s.gsVelkCompData.sPatternDecode.hPacketData}) {
        if (*h) Velk_HANDLE_FREE(*h);
        *h = 0;
    }
    s.gpdTjData = nullptr;
    s.gulTjLength = 0;
    s.gsVelkCompData.sPatternDecode.pucPacketData = nullptr;
}

void update_num_ui() {
    auto& s = State();
    std::uint32_t count = 0;
    if (debug_get_num_ui(count) != 0) return;
    s.proc_data.ulNumUI = count;
    ShowIntervalCount(count);
}

int load_and_validate_data() {
    auto& s = State();
    auto& si = s.setup_info;
    const int format = ChosenDataFormat(si.DataFormat);
    si.DataFormat = format;
    if (format == int(DataFormat::Crossover) || format == int(DataFormat::Interval)) {
        double high = 0, low = 0;
        list_levels(high, low);
        return get_cross_data(s.gdSampleInterval, si, high, low);
    }
    return get_data(&s.gdSampleInterval, si, format, si.TestType == kTestBase ? 1 : 0);
}

int load_data() {
    auto& s = State();
    double ps = 0;
    EnteredSampleInterval(ps);
    s.gdSampleInterval = ps * 1e-12;
    ShowLoadStarted();
    release_run_blocks();

    const int loaded = load_and_validate_data();
    if (loaded == 1) {
        const VelkWaveform* w = s.gpWaveformData;
        ShowSampleInterval(w->dSampleInterval);
        if (s.proc_data.hBlock) Velk_HANDLE_FREE(s.proc_data.hBlock);
        s.proc_data.hBlock = 0;
        s.proc_data.ulNumUI = 0;
        update_num_ui();
        ShowLoadedCapture(*w, s.gsApplicationSettings.PlotVoltageData != 0);
    }
    ShowLoadEnded();
    return loaded == 1 ? 1 : 0;
}

void run_test(const char* folder) {
    ShowTestStarted();
    setup_test(folder);
    sig_check(folder);
    ShowTestEnded();
}

}  // namespace corvane::app
