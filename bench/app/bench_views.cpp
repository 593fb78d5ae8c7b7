// The eye image and the HTML page, in process and headless. The eye image
// (limits, one folded trace of every UI of a 10^7-sample capture, both PNGs
// written) is timed against plotting the same 10^7 values as a waveform on
// the same graph and saving that bitmap as a PNG, in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvane/ui/graph.hpp"
#include "corvane/ui/ui.hpp"
#include "ui/WindowState.hpp"
#include "support/peak_rss.hpp"
#include "jitterMain.hpp"
#include "state.hpp"
#include "ui/eye.hpp"
#include "views/jitterEyeView.hpp"
#include "views/jitterHTMLfile.hpp"

namespace {

namespace fs = std::filesystem;
namespace ui = corvane::ui;
using namespace corvane::app;

constexpr std::size_t kSamples = 10'000'000;
constexpr double kSampleUi = 62.5e-12;  // the large sample's generator UI

struct Fixture {
    fs::path folder =
        fs::temp_directory_path() / ("corvane_bench_views_" + std::to_string(::getpid()));
    std::vector<double> x;
    std::vector<float> y;
    Fixture() {
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The build's large sample (siggen_samples_large): SWF, a u32 version,
        // a u32 count, an f32 interval, then the samples.
        std::ifstream in(CORVANE_LARGE_SAMPLE, std::ios::binary);
        std::uint32_t head[2] = {};
        float interval = 0;
        in.read(reinterpret_cast<char*>(head), sizeof head);
        in.read(reinterpret_cast<char*>(&interval), sizeof interval);
        if (!in || head[1] < kSamples) std::abort();
        y.resize(kSamples);
        in.read(reinterpret_cast<char*>(y.data()), std::streamsize(kSamples * sizeof(float)));
        if (!in) std::abort();
        x.resize(y.size());
        // Folded on the generator's UI: one trace that restarts every UI.
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double u = double(i) * double(interval) / kSampleUi;
            x[i] = u - std::floor(u);
        }
        // The program started without a display, in a scratch program folder.
        ::unsetenv("DISPLAY");
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        fs::create_directories(folder / "program");
        SetProgramFolderForTest((folder / "program").string());
        std::string name = "corvane";
        char* argv[] = {name.data(), nullptr};
        if (ProgramStartUp(1, argv) != 0) std::abort();
        auto& settings = Settings();
        auto& record = Record();
        auto& si = settings.setup_info;
        si.DataFile = (folder / "cap.swf").string();
        si.HasTransitionEye = 1;
        for (EyeLimits* m : {&settings.sLimits, &settings.sTransitionLimits}) {
            m->PointCount = 6;
            m->PointUI = {0.3, 0.4, 0.6, 0.7, 0.6, 0.4};
            m->PointVolts = {0.0f, 0.1f, 0.1f, 0.0f, -0.1f, -0.1f};
            m->Lower = -0.6f;
            m->Upper = 0.6f;
        }
        EyeTraceSlot trace{};
        trace.ulNumPoints = std::uint32_t(x.size());
        trace.pdX = x.data();
        trace.pfY = y.data();
        trace.dMarkerX = -1;
        for (auto* set : {record.calc_data.sSingleWorstTraces, record.calc_data.sTransWorstTraces,
                          record.calc_data.sNonTransWorstTraces})
            for (int k = 0; k < 5; ++k) set[k] = trace;
        record.giVelkDataValid = 1;
    }
    ~Fixture() {
        auto& cd = Record().calc_data;
        for (auto* set : {cd.sSingleWorstTraces, cd.sTransWorstTraces, cd.sNonTransWorstTraces})
            for (int k = 0; k < 5; ++k) set[k] = EyeTraceSlot{};
        fs::remove_all(folder);
    }
    std::string dir() const { return folder.string() + "/"; }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Points plotted: the argument, out of the capture's 10^7.
void use_points(std::size_t n) {
    auto& cd = Record().calc_data;
    for (auto* set : {cd.sSingleWorstTraces, cd.sTransWorstTraces, cd.sNonTransWorstTraces})
        for (int k = 0; k < 5; ++k) set[k].ulNumPoints = std::uint32_t(n);
}

void BM_EyeImage(benchmark::State& state) {
    Fixture& f = fixture();
    const auto& panels = Windows().panels;
    use_points(std::size_t(state.range(0)));
    for (auto _ : state) {
        plot_limits(1, 1, 1, panels.EyePanel, panels.TransitionEyePanel);
        plot_eye_diagram(6, panels.EyePanel, ui_eye::EYE_EYEGRAPH);
        save_graphs_to_file(f.dir().c_str());
        if (Settings().setup_info.EyeImageFile.empty()) state.SkipWithError("no eye image");
    }
    state.counters["peak_rss_mb"] = bench::PeakRssMb();
}

// The same image with the trace stroked by cairo, as before the renderer
// drew long scattered lines itself.
void BM_EyeImageStroked(benchmark::State& state) {
    const std::size_t previous = ui::SetLineRasterPoints(std::size_t(-1));
    BM_EyeImage(state);
    ui::SetLineRasterPoints(previous);
}

void BM_WaveformReference(benchmark::State& state) {
    Fixture& f = fixture();
    const int panel = Windows().panels.EyePanel;
    const std::string png = f.dir() + "reference.png";
    for (auto _ : state) {
        ui::DeleteGraphPlot(panel, ui_eye::EYE_EYEGRAPH, -1);
        const std::span<const float> y(f.y.data(), std::size_t(state.range(0)));
        ui::PlotWaveform(panel, ui_eye::EYE_EYEGRAPH, y, 1.0, 0.0, 0.0, 1.0,
                         ui::PlotStyle::ThinLine, ui::PointStyle::None, ui::LineStyle::Solid, 1,
                         ui::kBlue);
        ui::Bitmap bitmap;
        if (ui::GetCtrlDisplayBitmap(panel, ui_eye::EYE_EYEGRAPH, false, bitmap) < 0 ||
            ui::SaveBitmapToPNGFile(bitmap, png) < 0)
            state.SkipWithError("reference image failed");
    }
    state.counters["peak_rss_mb"] = bench::PeakRssMb();
}

void BM_HtmlPage(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        generate_html_report(f.dir().c_str());
        if (Settings().setup_info.HtmlReportFile.empty()) state.SkipWithError("no page");
    }
}

}  // namespace

BENCHMARK(BM_EyeImage)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(kSamples);
BENCHMARK(BM_EyeImageStroked)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Arg(100'000)
    ->Arg(1'000'000);
BENCHMARK(BM_WaveformReference)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(kSamples);
BENCHMARK(BM_HtmlPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
